#include "wallet_stake.h"

#include "blockcheck.h"
#include "chain.h"
#include "chainparams.h"
#include "crypto/common.h"
#include "hash.h"
#include "kernel.h"
#include "main.h"
#include "masternode-payments.h"
#include "primitives/transaction.h"
#include "script/sign.h"
#include "script/standard.h"
#include "serialize.h"
#include "streams.h"
#include "sync.h"
#include "timedata.h"
#include "txmempool.h"
#include "util.h"
#include "utilmoneystr.h"
#include "utiltime.h"
#include "wallet.h"

#include <boost/thread.hpp>

#include <chrono>
#include <cstring>
#include <limits>
#include <thread>
#include <vector>

namespace {

/** Depth an ordinary output needs before it may stake; coin-stake outputs need the maturity. */
const int STAKE_MIN_DEPTH = 10;

/** Coins looked up per hold of cs_main and the wallet lock while the candidates are gathered. */
const size_t STAKE_SNAPSHOT_BATCH = 256;

/**
 * The coins tried as stake, kept between attempts and refilled every nStakeSetUpdateTime seconds
 * or after a stake. Held as outpoints so that a wallet transaction dropped meanwhile is skipped
 * rather than followed; the wallet they were selected from refills them when another asks.
 */
CCriticalSection cs_stakeSet;
std::vector<COutPoint> vStakeCoins;
int64_t nLastStakeSetUpdate = 0;
const CWallet* pwalletStakeSet = nullptr;

/** Walks started again, when the chain or the wallet keeps changing, before one is done in one hold. */
const int STAKE_WALK_RESTARTS = 3;

/**
 * Lets a thread waiting for cs_main take it between two holds of at most budget: released and
 * at once taken again, the locks would mostly stay with the thread that just released them. A
 * waiter woken on another core of a busy machine needs a while before it runs, so the pause is
 * as long as a hold, up to a millisecond.
 *
 * Also a thread interruption point: the staking thread runs at the lowest priority, and on a
 * loaded machine a walk over a large wallet can take it minutes of waiting for a core, all of
 * which a stop would otherwise wait out.
 */
void YieldLocks(std::chrono::microseconds budget)
{
    boost::this_thread::interruption_point();
    std::this_thread::sleep_for(std::min(budget, std::chrono::microseconds(1000)));
}

/** What the kernel search needs of one coin, read under the locks and searched without them. */
struct CStakeCandidate {
    COutPoint prevout;
    CAmount nValue;
    CBlockHeader headerFrom;
    uint64_t nStakeModifier;
};

} // namespace

CStakeKernelHasher::CStakeKernelHasher(uint64_t nStakeModifier, unsigned int nTimeBlockFrom, const COutPoint& prevout,
                                       CAmount nValue, unsigned int nBits)
{
    WriteLE64(vchKernel, nStakeModifier);
    WriteLE32(vchKernel + 8, nTimeBlockFrom);
    WriteLE32(vchKernel + 12, prevout.n);
    memcpy(vchKernel + 16, prevout.hash.begin(), 32);
    WriteLE32(vchKernel + 48, 0);
    uint256 bnTargetPerCoinDay;
    bnTargetPerCoinDay.SetCompact(nBits);
    // As the kernel check weighs it: the product wraps modulo 2^256.
    bnWeightedTarget = uint256((uint64_t)nValue) / 100;
    bnWeightedTarget *= bnTargetPerCoinDay;
}

uint256 CStakeKernelHasher::Hash(unsigned int nTimeTx)
{
    WriteLE32(vchKernel + 48, nTimeTx);
    uint256 hash;
    CHash256().Write(vchKernel, sizeof(vchKernel)).Finalize((unsigned char*)&hash);
    return hash;
}

bool SearchKernelTime(CStakeKernelHasher& hasher, unsigned int nTimeStart, unsigned int nDrift, unsigned int& nTimeHit)
{
    for (unsigned int i = 0; i < nDrift; i++) {
        const unsigned int nTryTime = nTimeStart + nDrift - i;
        if (hasher.Hit(nTryTime)) {
            nTimeHit = nTryTime;
            return true;
        }
    }
    return false;
}

bool StakeSearchWaitsForClock(int64_t nAdjustedNow, int64_t nTipTime, const uint256& hashTip,
                              const uint256& hashServedTip)
{
    return nAdjustedNow <= nTipTime && hashTip != hashServedTip;
}

bool BalanceAboveReserve(CAmount nBalance, CAmount nReserve)
{
    return nBalance > nReserve;
}

bool CWallet::HasBalanceAboveReserve() const
{
    return BalanceAboveReserve(GetBalanceInShortHolds(), nReserveBalance.load());
}

bool IsStakeSplit(CAmount nKernelValue, CAmount nReward, uint64_t nStakeSplitThreshold)
{
    // A threshold beyond what 64 bits of quibs can hold is never exceeded.
    if (nStakeSplitThreshold > std::numeric_limits<uint64_t>::max() / (uint64_t)COIN)
        return false;
    const uint64_t nHalf = ((uint64_t)nKernelValue + (uint64_t)nReward) / 2;
    return nHalf > nStakeSplitThreshold * (uint64_t)COIN;
}

bool SetCoinStakeFee(CMutableTransaction& txNew, CAmount nCredit, CAmount& nFeeRet)
{
    nFeeRet = 0;
    while (true) {
        if (txNew.vout.size() == 3) {
            txNew.vout[1].nValue = ((nCredit - nFeeRet) / 2 / CENT) * CENT;
            txNew.vout[2].nValue = nCredit - nFeeRet - txNew.vout[1].nValue;
        } else {
            txNew.vout[1].nValue = nCredit - nFeeRet;
        }

        const unsigned int nBytes = ::GetSerializeSize(txNew, SER_NETWORK, COINSTAKE_SIZE_VERSION);
        if (nBytes >= MAX_COINSTAKE_SIZE)
            return error("CreateCoinStake : exceeded coinstake size limit");

        const CAmount nFeeNeeded = CWallet::GetMinimumFee(nBytes, nTxConfirmTarget, mempool);
        if (nFeeRet < nFeeNeeded) {
            nFeeRet = nFeeNeeded;
            continue;
        }
        if (fDebug)
            LogPrintf("CreateCoinStake : fee for coinstake %s\n", FormatMoney(nFeeRet));
        return true;
    }
}

void CWallet::ForEachTxInShortHolds(const std::function<void()>& reset,
                                    const std::function<void(const uint256&, const CWalletTx&)>& fn) const
{
    // What a change between two holds would alter: the chain, the pool's transactions (which
    // decide the depth 0 coins and the spends not yet in a block) and the wallet's own.
    struct CStamp {
        uint256 hashTip;
        unsigned int nPoolUpdates;
        uint64_t nWalletChanges;
        bool operator==(const CStamp& other) const
        {
            return hashTip == other.hashTip && nPoolUpdates == other.nPoolUpdates && nWalletChanges == other.nWalletChanges;
        }
    };
    // The caller holds cs_main and cs_wallet.
    auto stampNow = [this]() {
        return CStamp{chainActive.Tip() ? chainActive.Tip()->GetBlockHash() : uint256(), mempool.GetTransactionsUpdated(),
                      nTxChanges};
    };

    const std::chrono::microseconds budget(nStakeHoldMicros);
    for (int nAttempt = 0; nAttempt < STAKE_WALK_RESTARTS; nAttempt++) {
        reset();
        std::vector<uint256> vTxids;
        CStamp stampStart;
        {
            LOCK2(cs_main, cs_wallet);
            stampStart = stampNow();
            vTxids.reserve(mapWallet.size());
            for (const std::pair<const uint256, CWalletTx>& item : mapWallet)
                vTxids.push_back(item.first);
        }
        bool fChanged = false;
        size_t nNext = 0;
        while (nNext < vTxids.size() && !fChanged) {
            YieldLocks(budget);
            LOCK2(cs_main, cs_wallet);
            if (!(stampNow() == stampStart)) {
                fChanged = true;
                break;
            }
            const auto tStart = std::chrono::steady_clock::now();
            for (size_t n = 0; nNext < vTxids.size(); n++) {
                if (n > 0 && std::chrono::steady_clock::now() - tStart >= budget)
                    break;
                const uint256& wtxid = vTxids[nNext++];
                std::map<uint256, CWalletTx>::const_iterator it = mapWallet.find(wtxid);
                if (it != mapWallet.end())
                    fn(it->first, it->second);
            }
        }
        if (!fChanged)
            return;
    }

    // Changing all along: once in one hold, as it was read before.
    reset();
    LOCK2(cs_main, cs_wallet);
    for (const std::pair<const uint256, CWalletTx>& item : mapWallet)
        fn(item.first, item.second);
}

CAmount CWallet::GetBalanceInShortHolds() const
{
    CAmount nTotal = 0;
    ForEachTxInShortHolds([&nTotal]() { nTotal = 0; },
                          [&nTotal](const uint256&, const CWalletTx& wtx) {
                              if (wtx.IsTrusted())
                                  nTotal += wtx.GetAvailableCredit();
                          });
    return nTotal;
}

void CWallet::AvailableStakeCoinsInShortHolds(std::vector<COutput>& vCoins) const
{
    ForEachTxInShortHolds([&vCoins]() { vCoins.clear(); },
                          [this, &vCoins](const uint256& wtxid, const CWalletTx& wtx) {
                              AvailableCoinsOf(wtxid, wtx, vCoins, true, nullptr, false, ALL_SPENDABLE_COINS, false);
                          });
}

bool CWallet::SelectStakeCoins(std::set<CSelectedCoin>& setCoins, CAmount nTargetAmount) const
{
    std::vector<COutput> vCoins;
    AvailableStakeCoinsInShortHolds(vCoins);
    const int64_t nNow = GetTime();
    CAmount nAmountSelected = 0;
    for (const COutput& out : vCoins) {
        // A watched coin cannot sign its coin stake.
        if (!out.fSpendable)
            continue;
        if (nAmountSelected + out.Value() > nTargetAmount)
            continue;
        if (nNow - out.tx->GetTxTime() < nStakeMinAge)
            continue;
        const int nRequiredDepth = out.tx->IsCoinStake() ? Params().CoinbaseMaturity() : STAKE_MIN_DEPTH;
        if (out.nDepth < nRequiredDepth)
            continue;
        setCoins.insert(std::make_pair(out.tx, (unsigned int)out.i));
        nAmountSelected += out.Value();
    }
    return true;
}

bool CWallet::MintableCoins()
{
    if (!HasBalanceAboveReserve())
        return false;

    std::vector<COutput> vCoins;
    AvailableStakeCoinsInShortHolds(vCoins);
    const int64_t nNow = GetTime();
    for (const COutput& out : vCoins) {
        if (out.fSpendable && nNow - out.tx->GetTxTime() > nStakeMinAge)
            return true;
    }
    return false;
}

bool CWallet::CreateCoinStake(const CKeyStore& keystore, unsigned int nBits, int64_t /*nSearchInterval*/,
                              CMutableTransaction& txNew, unsigned int& nTxNewTime)
{
    txNew.vin.clear();
    txNew.vout.clear();
    txNew.vout.push_back(CTxOut(0, CScript()));

    // One read of each, so the coins selected below are those the test allowed.
    const CAmount nBalance = GetBalanceInShortHolds();
    const CAmount nReserve = nReserveBalance.load();
    if (!BalanceAboveReserve(nBalance, nReserve))
        return false;

    // The stake set, refilled when it is due or was filled for another wallet.
    std::vector<COutPoint> vCoins;
    {
        LOCK(cs_stakeSet);
        if (pwalletStakeSet != this || GetTime() - nLastStakeSetUpdate > nStakeSetUpdateTime) {
            std::set<CSelectedCoin> setStakeCoins;
            SelectStakeCoins(setStakeCoins, nBalance - nReserve);
            vStakeCoins.clear();
            for (const CSelectedCoin& coin : setStakeCoins)
                vStakeCoins.push_back(COutPoint(coin.first->GetHash(), coin.second));
            nLastStakeSetUpdate = GetTime();
            pwalletStakeSet = this;
        }
        vCoins = vStakeCoins;
    }
    if (vCoins.empty())
        return false;

    uint256 hashTip;
    int nTipHeight = 0;
    int64_t nTipTime = 0;
    int64_t nMedianTimePast = 0;
    {
        LOCK(cs_main);
        const CBlockIndex* pindexTip = chainActive.Tip();
        if (pindexTip == nullptr)
            return false;
        hashTip = pindexTip->GetBlockHash();
        nTipHeight = pindexTip->nHeight;
        nTipTime = pindexTip->GetBlockTime();
        nMedianTimePast = pindexTip->GetMedianTimePast();
    }
    // No lock is held here: a block arriving meanwhile is processed. A block that arrived
    // while this search waited on the previous tip ends that wait's round (the template is for
    // the old tip), and the search on the new tip follows straight away.
    if (StakeSearchWaitsForClock(GetAdjustedTime(), nTipTime, hashTip, hashStakeWaitServedTip)) {
        if (fnStakeClockWait)
            fnStakeClockWait(STAKE_CLOCK_WAIT_MILLIS);
        else
            MilliSleep(STAKE_CLOCK_WAIT_MILLIS);
        LOCK(cs_main);
        if (chainActive.Tip() != nullptr && chainActive.Tip()->GetBlockHash() != hashTip) {
            hashStakeWaitServedTip = chainActive.Tip()->GetBlockHash();
            LogPrint("staking", "CreateCoinStake : the tip moved while waiting; searching on the new tip next\n");
            return false;
        }
    }

    // Gather what the search needs in short holds of the locks, so that block processing and
    // the RPC commands are not kept waiting for a search over every coin.
    std::vector<CStakeCandidate> vCandidates;
    vCandidates.reserve(vCoins.size());
    const int64_t nSelectionInterval = GetStakeModifierSelectionInterval();
    const std::chrono::microseconds budget(nStakeHoldMicros);
    for (size_t nNext = 0; nNext < vCoins.size();) {
        // A thread waiting for the locks gets them between two batches.
        if (nNext > 0)
            YieldLocks(budget);
        LOCK2(cs_main, cs_wallet);
        if (chainActive.Tip() == nullptr || chainActive.Tip()->GetBlockHash() != hashTip)
            return false;
        const int64_t nTipBlockTime = chainActive.Tip()->GetBlockTime();
        const auto tStart = std::chrono::steady_clock::now();
        const size_t nBatchStart = nNext;
        const size_t nEnd = std::min(vCoins.size(), nNext + STAKE_SNAPSHOT_BATCH);
        while (nNext < nEnd) {
            // A slow machine ends the batch early rather than hold the locks longer.
            if (nNext > nBatchStart && std::chrono::steady_clock::now() - tStart >= budget)
                break;
            const COutPoint& prevout = vCoins[nNext++];
            std::map<uint256, CWalletTx>::const_iterator itTx = mapWallet.find(prevout.hash);
            if (itTx == mapWallet.end() || prevout.n >= itTx->second.vout.size() || IsSpent(prevout.hash, prevout.n))
                continue;
            const CWalletTx& wtx = itTx->second;
            BlockMap::const_iterator itIndex = mapBlockIndex.find(wtx.hashBlock);
            if (itIndex == mapBlockIndex.end() || itIndex->second == nullptr) {
                if (fDebug)
                    LogPrintf("CreateCoinStake() failed to find block index \n");
                continue;
            }
            const CBlockIndex* pindexFrom = itIndex->second;
            // Left by a reorganisation, or too young for its modifier to exist yet.
            if (!chainActive.Contains(pindexFrom) || nTipBlockTime < pindexFrom->GetBlockTime() + nSelectionInterval)
                continue;
            uint64_t nStakeModifier = 0;
            int nModifierHeight = 0;
            int64_t nModifierTime = 0;
            if (!GetKernelStakeModifier(pindexFrom->GetBlockHash(), nStakeModifier, nModifierHeight, nModifierTime, false))
                continue;
            vCandidates.push_back(
                CStakeCandidate{prevout, wtx.vout[prevout.n].nValue, pindexFrom->GetBlockHeader(), nStakeModifier});
        }
    }

    // The search itself, without any lock.
    const unsigned int nDrift = (unsigned int)std::max(nHashDrift, 0);
    const CStakeCandidate* pkernel = nullptr;
    for (const CStakeCandidate& candidate : vCandidates) {
        boost::this_thread::interruption_point();
        const unsigned int nTimeBlockFrom = candidate.headerFrom.nTime;
        const unsigned int nTimeStart = (unsigned int)GetAdjustedTime();
        if (nTimeStart < nTimeBlockFrom || nTimeStart < nTimeBlockFrom + nStakeMinAge)
            continue;
        CStakeKernelHasher hasher(candidate.nStakeModifier, nTimeBlockFrom, candidate.prevout, candidate.nValue, nBits);
        unsigned int nTimeHit = 0;
        if (!SearchKernelTime(hasher, nTimeStart, nDrift, nTimeHit))
            continue;
        if ((int64_t)nTimeHit <= nMedianTimePast) {
            LogPrintf("CreateCoinStake() : kernel found, but it is too far in the past \n");
            continue;
        }
        nTxNewTime = nTimeHit;
        pkernel = &candidate;
        break;
    }

    // The staking loop reads when this tip was last searched.
    {
        LOCK(cs_main);
        mapHashedBlocks.clear();
        if (chainActive.Tip())
            mapHashedBlocks[chainActive.Tip()->nHeight] = GetTime();
    }
    if (pkernel == nullptr)
        return false;
    if (fnStakeKernelFound)
        fnStakeKernelFound(pkernel->prevout);

    // The kernel again under the locks, on the same tip and with the coin still unspent: the
    // search ran without them, so a block or a spend may have come meanwhile.
    CTransaction txPrev;
    {
        LOCK2(cs_main, cs_wallet);
        if (chainActive.Tip() == nullptr || chainActive.Tip()->GetBlockHash() != hashTip)
            return false;
        std::map<uint256, CWalletTx>::const_iterator itTx = mapWallet.find(pkernel->prevout.hash);
        if (itTx == mapWallet.end() || IsSpent(pkernel->prevout.hash, pkernel->prevout.n))
            return false;
        txPrev = CTransaction(itTx->second);
        unsigned int nTimeCheck = nTxNewTime;
        uint256 hashProof;
        if (!CheckStakeKernelHash(nBits, CBlock(pkernel->headerFrom), txPrev, pkernel->prevout, nTimeCheck, 0, true,
                                  hashProof))
            return false;
    }

    const bool fPrintCoinStake = fDebug && GetBoolArg("-printcoinstake", false);
    if (fPrintCoinStake)
        LogPrintf("CreateCoinStake : kernel found\n");

    const CScript& scriptKernel = txPrev.vout[pkernel->prevout.n].scriptPubKey;
    std::vector<std::vector<unsigned char>> vSolutions;
    txnouttype whichType;
    if (!Solver(scriptKernel, whichType, vSolutions)) {
        LogPrintf("CreateCoinStake : failed to parse kernel\n");
        return false;
    }
    if (fPrintCoinStake)
        LogPrintf("CreateCoinStake : parsed kernel type=%d\n", whichType);
    if (whichType != TXOUT_PUBKEY && whichType != TXOUT_PUBKEYHASH) {
        if (fPrintCoinStake)
            LogPrintf("CreateCoinStake : no support for kernel type=%d\n", whichType);
        return false;
    }
    // The stake output pays to a public key, so that the block's signature can be checked.
    CScript scriptStake;
    if (whichType == TXOUT_PUBKEYHASH) {
        CKey key;
        if (!keystore.GetKey(CKeyID(uint160(vSolutions[0])), key)) {
            if (fPrintCoinStake)
                LogPrintf("CreateCoinStake : failed to get key for kernel type=%d\n", whichType);
            return false;
        }
        scriptStake << ToByteVector(key.GetPubKey()) << OP_CHECKSIG;
    } else {
        scriptStake = scriptKernel;
    }

    txNew.vin.push_back(CTxIn(pkernel->prevout.hash, pkernel->prevout.n));
    CAmount nCredit = pkernel->nValue;
    txNew.vout.push_back(CTxOut(0, scriptStake));

    const CAmount nReward = GetBlockValue(nTipHeight);
    if (IsStakeSplit(nCredit, nReward, nStakeSplitThreshold))
        txNew.vout.push_back(CTxOut(0, scriptStake));
    if (fPrintCoinStake)
        LogPrintf("CreateCoinStake : added kernel type=%d\n", whichType);

    if (nCredit == 0 || nCredit > nBalance - nReserve)
        return false;
    nCredit += nReward;

    CAmount nFee = 0;
    if (!SetCoinStakeFee(txNew, nCredit, nFee))
        return false;

    {
        LOCK(cs_main);
        if (chainActive.Tip() == nullptr || chainActive.Tip()->GetBlockHash() != hashTip)
            return false;
        FillBlockPayee(txNew, nFee, true);
    }
    // The payees are paid out of the last stake output; one too small for them spoils the block.
    for (const CTxOut& txout : txNew.vout) {
        if (txout.nValue < 0) {
            LogPrintf("CreateCoinStake : the stake outputs do not cover the payee outputs\n");
            return false;
        }
    }

    for (unsigned int nIn = 0; nIn < txNew.vin.size(); nIn++) {
        if (!SignSignature(keystore, txPrev, txNew, nIn, SIGHASH_ALL))
            return error("CreateCoinStake : failed to sign coinstake");
    }

    {
        LOCK(cs_stakeSet);
        nLastStakeSetUpdate = 0;
    }
    return true;
}
