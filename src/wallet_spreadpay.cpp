// Spreadpay (sharing out matured rewards) and dust combining, and the worker thread that runs
// them after each block.

#include "wallet_spreadpay.h"

#include "base58.h"
#include "blockcheck.h"
#include "chainparams.h"
#include "main.h"
#include "txverify.h"
#include "util.h"
#include "utilmoneystr.h"
#include "wallet.h"
#include "walletdb.h"

#include <chrono>
#include <memory>

namespace {

/** Both sends leave this much above the trial's fee, so that the real creation can pay its own. */
const CAmount SEND_FEE_MARGIN = 500;

} // namespace

bool CWallet::Spreadpay(int nBlockHeight)
{
    if (IsInitialBlockDownload() || (IsCrypted() && IsLocked())) {
        LogPrintf("Spreadpay: the wallet is locked or the chain sync is not complete, nothing sent\n");
        return false;
    }

    int nTipHeight = 0;
    {
        LOCK(cs_main);
        nTipHeight = chainActive.Height();
    }
    if (nBlockHeight < 0)
        nBlockHeight = nTipHeight;
    if (nBlockHeight > nTipHeight) {
        // The block left the active chain before its turn came.
        LogPrintf("Spreadpay: block height %d is above the tip %d, nothing sent\n", nBlockHeight, nTipHeight);
        return false;
    }
    {
        LOCK(cs_wallet);
        if (nLastSpreadpayHeight >= nBlockHeight) {
            LogPrintf("Spreadpay: lastspreadpayheight is higher than current best height\n");
            return false;
        }
    }

    std::vector<COutput> vCoins;
    AvailableCoins(vCoins, true, nullptr, false, ALL_SPENDABLE_COINS, false);

    // Depths are judged as they were when the block at nBlockHeight became the tip.
    const int nBlocksSince = nTipHeight - nBlockHeight;
    const int nSplitDepth = Params().CoinbaseMaturity() + 1;
    bool fStakeSent = false;
    bool fMasternodeSent = false;
    for (const COutput& out : vCoins) {
        const CWalletTx* pwtx = out.tx;
        int nDepth = 0;
        CAmount nReward = 0;
        bool fSplitStake = false;
        bool fSplitMasternode = false;
        std::vector<std::pair<std::string, int>> vShares;
        std::vector<std::string> vDisabled;
        {
            LOCK2(cs_main, cs_wallet);
            nDepth = pwtx->GetDepthInMainChain(true);
            if (nDepth - nBlocksSince != nSplitDepth)
                continue;
            fSplitMasternode = fSpreadpayMasternodeReward && COutPoint(pwtx->GetHash(), out.i).IsMasternodeReward(pwtx);
            fSplitStake = fSpreadpayStake && pwtx->IsCoinStake() && !fSplitMasternode;
            nReward = pwtx->GetCredit(OWNED_SPENDABLE) - pwtx->GetDebit(OWNED_SPENDABLE);
            vShares = vSpreadpay;
            vDisabled = vDisabledAddresses;
        }
        if (!fSplitStake && !fSplitMasternode)
            continue;
        // One reward of each kind a run: a split stake's second output carries the same reward.
        if ((fSplitStake && fStakeSent) || (fSplitMasternode && fMasternodeSent))
            continue;

        CTxDestination dest;
        if (!ExtractDestination(pwtx->vout[out.i].scriptPubKey, dest)) {
            LogPrintf("Spreadpay: failed to extract destination\n");
            continue;
        }
        const std::string strAddress = CNorvaneAddress(dest).ToString();
        for (const std::string& strDisabled : vDisabled) {
            if (strDisabled == strAddress) {
                LogPrintf("Spreadpay: disabled address preventing spreadpay\n");
                return false;
            }
        }

        CCoinControl coinControl;
        coinControl.Select(COutPoint(pwtx->GetHash(), out.i));
        coinControl.destChange = dest;
        CReserveKey reservekey(this);

        std::vector<std::pair<CScript, CAmount>> vecSend;
        for (const std::pair<std::string, int>& share : vShares) {
            const CNorvaneAddress address(share.first);
            if (!address.IsValid()) {
                // Paying an empty script would burn the share.
                LogPrintf("Spreadpay: %s is not a valid address; correct the Spreadpay list\n", share.first);
                return false;
            }
            vecSend.push_back(std::make_pair(GetScriptForDestination(address.Get()), nReward * share.second / 100));
        }
        if (vecSend.empty()) {
            LogPrintf("Spreadpay: no recipients are set, nothing sent\n");
            return false;
        }

        CAmount nFee = 0;
        std::string strFailReason;
        {
            // Only the fee the trial settles on is used.
            CWalletTx wtxTrial;
            CreateTransaction(vecSend, wtxTrial, reservekey, nFee, strFailReason, &coinControl, ALL_SPENDABLE_COINS,
                              false, 0);
        }
        if (vecSend.back().second < nFee + SEND_FEE_MARGIN) {
            LogPrintf("%s: fee of %s is too large to insert into last output\n", "Spreadpay", FormatMoney(nFee));
            return false;
        }
        vecSend.back().second -= nFee + SEND_FEE_MARGIN;

        CWalletTx wtx;
        if (!CreateTransaction(vecSend, wtx, reservekey, nFee, strFailReason, &coinControl, ALL_SPENDABLE_COINS, false,
                               0)) {
            LogPrintf("Spreadpay createtransaction failed\n");
            return false;
        }

        // The height is on disk before anything is sent: a crash after the send cannot let the
        // same block's run pay again.
        {
            LOCK(cs_wallet);
            const int nPrevHeight = nLastSpreadpayHeight;
            nLastSpreadpayHeight = nBlockHeight;
            if (fFileBacked) {
                CWalletDB walletdb(strWalletFile);
                if (!walletdb.WriteSPSettings(fSpreadpayStake, fSpreadpayMasternodeReward, nLastSpreadpayHeight)) {
                    LogPrintf("Failed to write Spreadpay setting to DB\n");
                    nLastSpreadpayHeight = nPrevHeight;
                    return false;
                }
            }
        }

        if (!CommitTransaction(wtx, reservekey, "tx")) {
            LogPrintf("Spreadpay transaction commit failed\n");
            return false;
        }
        {
            LOCK(cs_wallet);
            fSpreadpayNotify = true;
        }
        LogPrintf("Spreadpay successfully sent\n");

        if (fSplitStake)
            fStakeSent = true;
        else
            fMasternodeSent = true;
        bool fStakeWanted = false;
        bool fMasternodeWanted = false;
        {
            LOCK(cs_wallet);
            fStakeWanted = fSpreadpayStake;
            fMasternodeWanted = fSpreadpayMasternodeReward;
        }
        if ((fStakeSent && fMasternodeSent) || (fStakeSent && !fMasternodeWanted) ||
            (fMasternodeSent && !fStakeWanted))
            return true;
    }
    return true;
}

void CWallet::AutoCombineDust(const std::function<bool()>& fnBeforeAddress)
{
    if (IsInitialBlockDownload() || (IsCrypted() && IsLocked()))
        return;

    CAmount nThreshold = 0;
    {
        LOCK(cs_wallet);
        // Whole coins; a threshold beyond all money combines everything.
        nThreshold = nAutoCombineThreshold > MaxMoneyOut() / COIN ? MaxMoneyOut() : nAutoCombineThreshold * COIN;
    }

    std::map<CNorvaneAddress, std::vector<COutput>> mapCoinsByAddress = AvailableCoinsByAddress(true, 0);
    for (const auto& item : mapCoinsByAddress) {
        if (fnBeforeAddress && !fnBeforeAddress())
            return;

        CCoinControl coinControl;
        CAmount nTotal = 0;
        size_t nSelected = 0;
        for (const COutput& out : item.second) {
            int nDepth = 0;
            {
                LOCK2(cs_main, cs_wallet);
                nDepth = out.tx->GetDepthInMainChain(true);
            }
            if (out.tx->IsCoinStake() && nDepth <= Params().CoinbaseMaturity())
                continue;
            if (out.Value() > nThreshold)
                continue;
            coinControl.Select(COutPoint(out.tx->GetHash(), out.i));
            nTotal += out.Value();
            nSelected++;
        }
        if (nSelected <= 1)
            continue;

        std::vector<std::pair<CScript, CAmount>> vecSend;
        vecSend.push_back(std::make_pair(GetScriptForDestination(item.first.Get()), nTotal));

        CReserveKey reservekey(this);
        CAmount nFee = 0;
        std::string strFailReason;
        {
            CWalletTx wtxTrial;
            CreateTransaction(vecSend, wtxTrial, reservekey, nFee, strFailReason, &coinControl, ALL_SPENDABLE_COINS,
                              false, 0);
        }
        vecSend[0].second = nTotal - nFee - SEND_FEE_MARGIN;

        CWalletTx wtx;
        if (!CreateTransaction(vecSend, wtx, reservekey, nFee, strFailReason, &coinControl, ALL_SPENDABLE_COINS, false,
                               0)) {
            LogPrintf("AutoCombineDust createtransaction failed, reason: %s\n", strFailReason);
            continue;
        }
        if (!CommitTransaction(wtx, reservekey, "tx")) {
            LogPrintf("AutoCombineDust transaction commit failed\n");
            continue;
        }
        LogPrintf("AutoCombineDust sent transaction\n");
    }
}

//
// The worker
//

CWalletBlockSteps::CWalletBlockSteps(CWallet& walletIn, int64_t nPauseMillisIn)
    : wallet(walletIn), nPauseMillis(nPauseMillisIn)
{
    thread = std::thread(&CWalletBlockSteps::Run, this);
}

CWalletBlockSteps::~CWalletBlockSteps()
{
    Stop();
}

void CWalletBlockSteps::Push(int nHeight)
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (fStop)
            return;
        if (queHeights.size() >= MAX_QUEUED_BLOCKS) {
            LogPrintf("%s: %u blocks wait for the wallet's after-block steps; the oldest, at height %d, is "
                      "skipped\n",
                      "CWalletBlockSteps", (unsigned int)queHeights.size(), queHeights.front());
            queHeights.pop_front();
        }
        queHeights.push_back(nHeight);
    }
    cond.notify_all();
}

void CWalletBlockSteps::Drain()
{
    std::unique_lock<std::mutex> lock(mutex);
    cond.wait(lock, [this] { return fStop || (queHeights.empty() && !fBusy); });
}

void CWalletBlockSteps::Stop()
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        fStop = true;
        queHeights.clear();
    }
    cond.notify_all();
    if (thread.joinable() && thread.get_id() != std::this_thread::get_id())
        thread.join();
}

bool CWalletBlockSteps::Pause()
{
    std::unique_lock<std::mutex> lock(mutex);
    cond.wait_for(lock, std::chrono::milliseconds(nPauseMillis), [this] { return fStop; });
    return !fStop;
}

void CWalletBlockSteps::Run()
{
    RenameThread("tolva-walletstep");
    while (true) {
        std::deque<int> queRun;
        {
            std::unique_lock<std::mutex> lock(mutex);
            cond.wait(lock, [this] { return fStop || !queHeights.empty(); });
            if (fStop)
                break;
            queRun.swap(queHeights);
            fBusy = true;
        }
        try {
            bool fSplit = false;
            bool fCombine = false;
            {
                LOCK(wallet.cs_wallet);
                fSplit = wallet.fSpreadpayStake || wallet.fSpreadpayMasternodeReward;
                fCombine = wallet.fCombineDust;
            }
            // Spreadpay looks at each block, since a reward is split only by the block that
            // matures it; one combining after the latest of them does what several would.
            if (fSplit) {
                for (int nHeight : queRun)
                    wallet.Spreadpay(nHeight);
            }
            if (fCombine)
                wallet.AutoCombineDust([this] { return Pause(); });
        } catch (const std::exception& e) {
            LogPrintf("%s: %s\n", "CWalletBlockSteps", e.what());
        }
        {
            std::lock_guard<std::mutex> lock(mutex);
            fBusy = false;
        }
        cond.notify_all();
    }
    {
        std::lock_guard<std::mutex> lock(mutex);
        fBusy = false;
    }
    cond.notify_all();
}

namespace {

std::mutex csNodeSteps;
std::unique_ptr<CWalletBlockSteps> pNodeSteps;

} // namespace

void StartWalletBlockSteps(CWallet* pwallet)
{
    std::unique_ptr<CWalletBlockSteps> pOld;
    std::lock_guard<std::mutex> lock(csNodeSteps);
    pOld.swap(pNodeSteps);
    if (pOld)
        pOld->Stop();
    if (pwallet)
        pNodeSteps.reset(new CWalletBlockSteps(*pwallet));
}

void QueueWalletBlockSteps(int nHeight)
{
    std::lock_guard<std::mutex> lock(csNodeSteps);
    if (pNodeSteps)
        pNodeSteps->Push(nHeight);
}

void StopWalletBlockSteps()
{
    std::unique_ptr<CWalletBlockSteps> pOld;
    {
        std::lock_guard<std::mutex> lock(csNodeSteps);
        pOld.swap(pNodeSteps);
    }
    if (pOld)
        pOld->Stop();
}
