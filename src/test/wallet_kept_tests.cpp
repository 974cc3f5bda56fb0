// The wallet's kept answers (the balance's sum, the history's order, the coin list) against the
// plain computation of each, through reorganisations, pool drops, maturity crossings, reloads
// and imports: fixed reproductions, and seeded random steps compared after every step.

#include "chain_harness.h"

#include "key.h"
#include "keystore.h"
#include "main.h"
#include "random.h"
#include "script/sign.h"
#include "script/standard.h"
#include "txaccept.h"
#include "txmempool.h"
#include "txverify.h"
#include "util.h"
#include "validationinterface.h"
#include "validationstate.h"
#include "wallet.h"
#include "walletdb.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

namespace
{

void ClearPool()
{
    std::vector<uint256> vHashes;
    mempool.queryHashes(vHashes);
    for (const uint256& hash : vHashes) {
        CTransaction tx;
        std::list<CTransaction> removed;
        if (mempool.lookup(hash, tx))
            mempool.remove(tx, removed, true);
    }
}

/** The pool's transactions, each after those of the pool it spends. */
std::vector<CMutableTransaction> PoolInOrder()
{
    std::vector<uint256> vHashes;
    mempool.queryHashes(vHashes);
    std::vector<CTransaction> vLeft;
    for (const uint256& hash : vHashes) {
        CTransaction tx;
        if (mempool.lookup(hash, tx))
            vLeft.push_back(tx);
    }
    std::vector<CMutableTransaction> vOut;
    std::set<uint256> setLeft(vHashes.begin(), vHashes.end());
    while (!vLeft.empty()) {
        std::vector<CTransaction> vNext;
        for (const CTransaction& tx : vLeft) {
            bool fReady = true;
            for (const CTxIn& txin : tx.vin)
                fReady = fReady && !setLeft.count(txin.prevout.hash);
            if (fReady)
                vOut.push_back(CMutableTransaction(tx));
            else
                vNext.push_back(tx);
        }
        for (const CMutableTransaction& mtx : vOut)
            setLeft.erase(CTransaction(mtx).GetHash());
        if (vNext.size() == vLeft.size())
            break;
        vLeft.swap(vNext);
    }
    return vOut;
}

/** A chain harness with a file-backed wallet listening to it. */
class WalletKeptTest : public ::testing::Test
{
public:
    std::unique_ptr<CChainHarness> harness;
    std::unique_ptr<CWallet> wallet;
    std::map<std::string, std::string> mapArgsSaved;
    /** Mature-able coinbases of the harness (OP_TRUE, one coin each) by height. */
    std::deque<std::pair<int, CTransaction>> vCoinbases;
    CKey keyForeign;
    CBasicKeyStore foreign;
    /** A key others pay that the wallet imports later without a rescan. */
    CKey keyLate;
    /** Coins of keyLate that were there before its import: unknown to the wallet until a rescan shows them. */
    std::set<COutPoint> setUnshown;
    /** The blocks read so far, by hash: a block never changes. */
    mutable std::map<uint256, CBlock> mapBlocksRead;
    /** Why the last Mine or Send failed. */
    std::string strLastError;

    void SetUp() override
    {
        mapArgsSaved = mapArgs;
        harness.reset(new CChainHarness());
        OpenWallet();
        keyForeign.MakeNewKey(true);
        foreign.AddKey(keyForeign);
        keyLate.MakeNewKey(true);
        for (int i = 0; i < Params().CoinbaseMaturity() + 4; i++)
            Mine();
    }

    void TearDown() override
    {
        CloseWallet();
        ClearPool();
        bitdb.Flush(true);
        bitdb.Close();
        harness.reset();
        mapArgs = mapArgsSaved;
    }

    void OpenWallet()
    {
        wallet.reset(new CWallet("wallet.dat"));
        bool fFirstRun = false;
        ASSERT_EQ(wallet->LoadWallet(fFirstRun), WALLET_LOAD_OK);
        RegisterValidationInterface(wallet.get());
    }

    void CloseWallet()
    {
        if (!wallet)
            return;
        UnregisterValidationInterface(wallet.get());
        wallet.reset();
        bitdb.Flush(false);
    }

    /** Closes and loads the wallet again, as a restart does (the pool kept, as a peer would hand it back). */
    void Restart()
    {
        CloseWallet();
        OpenWallet();
        wallet->ReacceptWalletTransactions();
    }

    CScript NewWalletScript()
    {
        LOCK(wallet->cs_wallet);
        return GetScriptForDestination(wallet->GenerateNewKey().GetID());
    }

    CScript ForeignScript() const { return GetScriptForDestination(keyForeign.GetPubKey().GetID()); }
    CScript LateScript() const { return GetScriptForDestination(keyLate.GetPubKey().GetID()); }

    /** Mines a block with txs on the tip, its coinbase paying pscript or OP_TRUE (kept for Fund). */
    bool Mine(const std::vector<CMutableTransaction>& txs = {}, const CScript* pscript = nullptr)
    {
        harness->scriptCoinbase = pscript ? *pscript : CScript();
        CBlock block = harness->CreateBlock(txs);
        harness->scriptCoinbase = CScript();
        CValidationState state;
        const CBlockIndex* pindexParent = harness->Tip();
        const bool fProcessed = harness->ProcessBlock(block, &state);
        if (!fProcessed || harness->Tip()->GetBlockHash() != block.GetHash()) {
            BlockMap::iterator mi = mapBlockIndex.find(block.GetHash());
            strLastError = strprintf("block refused (%d): %s; parent %d, tip %d, status %x", fProcessed, state.GetReason(),
                                     pindexParent->nHeight, harness->Tip()->nHeight,
                                     mi != mapBlockIndex.end() ? mi->second->nStatus : 0u);
            LOCK(cs_main);
            std::set<COutPoint> setSpent;
            for (const CMutableTransaction& mtx : txs) {
                const CTransaction tx(mtx);
                for (const CTxIn& txin : tx.vin) {
                    if (!setSpent.insert(txin.prevout).second)
                        strLastError += "; double spend " + txin.prevout.ToString();
                    const CCoins* coins = pcoinsTip->AccessCoins(txin.prevout.hash);
                    if (coins == nullptr || !coins->IsAvailable(txin.prevout.n))
                        strLastError += "; missing input of " + tx.GetHash().ToString() + " " + txin.prevout.ToString();
                    else if ((coins->fCoinBase || coins->fCoinStake) &&
                             pindexParent->nHeight + 1 - coins->nHeight < Params().CoinbaseMaturity())
                        strLastError += "; immature input of " + tx.GetHash().ToString() + " " + txin.prevout.ToString();
                }
                if (wallet->GetWalletTx(tx.GetHash()))
                    strLastError += " (a wallet transaction)";
            }
            return false;
        }
        if (!pscript)
            vCoinbases.push_back(std::make_pair(harness->Tip()->nHeight, block.vtx[0]));
        return true;
    }

    /** Mines a block holding the whole pool. */
    bool MinePool(const CScript* pscript = nullptr) { return Mine(PoolInOrder(), pscript); }

    /** A transaction paying vout from a harness coinbase that is mature on the tip now (one coin). */
    bool Fund(const std::vector<CTxOut>& vout, CMutableTransaction& mtx)
    {
        const int nNext = harness->Tip()->nHeight + 1;
        for (size_t i = 0; i < vCoinbases.size(); i++) {
            const int nHeight = vCoinbases[i].first;
            if (nHeight > harness->Tip()->nHeight || nNext - nHeight < Params().CoinbaseMaturity())
                continue;
            CBlockIndex* pindex = chainActive[nHeight];
            if (pindex == nullptr || vCoinbases[i].second.GetHash() != ReadCoinbaseHash(pindex))
                continue;
            mtx = CMutableTransaction();
            mtx.vin.resize(1);
            mtx.vin[0].prevout = COutPoint(vCoinbases[i].second.GetHash(), 0);
            mtx.vout = vout;
            vCoinbases.erase(vCoinbases.begin() + i);
            return true;
        }
        return false;
    }

    static uint256 ReadCoinbaseHash(const CBlockIndex* pindex)
    {
        CBlock block;
        if (!ReadBlockFromDisk(block, pindex))
            return uint256();
        return block.vtx[0].GetHash();
    }

    static bool ToPool(const CMutableTransaction& mtx)
    {
        LOCK(cs_main);
        CValidationState state;
        return AcceptToMemoryPool(mempool, state, CTransaction(mtx), false, nullptr);
    }

    /** A send of the wallet's through the real road; false when it could not be made or taken. */
    bool Send(const CScript& script, CAmount nValue, uint256* phash = nullptr)
    {
        CWalletTx wtx;
        CReserveKey reservekey(wallet.get());
        CAmount nFee = 0;
        std::string strError;
        if (!wallet->CreateTransaction(script, nValue, wtx, reservekey, nFee, strError)) {
            strLastError = strError;
            return false;
        }
        if (!wallet->CommitTransaction(wtx, reservekey)) {
            strLastError = "not committed";
            return false;
        }
        if (phash)
            *phash = wtx.GetHash();
        return true;
    }

    /** invalidateblock of the block nBack blocks below the tip (0: the tip). */
    CBlockIndex* Invalidate(int nBack)
    {
        CValidationState state;
        CBlockIndex* pindex;
        {
            LOCK(cs_main);
            pindex = chainActive[chainActive.Height() - nBack];
            EXPECT_TRUE(InvalidateBlock(state, pindex));
        }
        EXPECT_TRUE(ActivateBestChain(state));
        return pindex;
    }

    void Reconsider(CBlockIndex* pindex)
    {
        CValidationState state;
        {
            LOCK(cs_main);
            EXPECT_TRUE(ReconsiderBlock(state, pindex));
        }
        EXPECT_TRUE(ActivateBestChain(state));
    }

    //
    // The plain computations: a walk over every transaction with nothing cached.
    //

    CAmount PlainAvailableCredit(const uint256& hash, const CWalletTx& wtx) const
    {
        if ((wtx.IsCoinBase() || wtx.IsCoinStake()) && wtx.GetBlocksToMaturity() > 0)
            return 0;
        CAmount n = 0;
        for (unsigned int i = 0; i < wtx.vout.size(); i++) {
            if (wallet->IsMine(wtx.vout[i]) & OWNED_SPENDABLE) {
                if (!wallet->IsSpent(hash, i))
                    n += wtx.vout[i].nValue;
            }
        }
        return n;
    }

    /** The balance, the unconfirmed and the immature balance, plainly. */
    std::tuple<CAmount, CAmount, CAmount> PlainBalances() const
    {
        LOCK2(cs_main, wallet->cs_wallet);
        CAmount nBalance = 0, nUnconfirmed = 0, nImmature = 0;
        for (const auto& item : wallet->mapWallet) {
            const CWalletTx& wtx = item.second;
            const bool fTrusted = wtx.IsTrusted();
            if (fTrusted)
                nBalance += PlainAvailableCredit(item.first, wtx);
            if (!IsFinalTx(wtx) || (!fTrusted && wtx.GetDepthInMainChain() == 0))
                nUnconfirmed += PlainAvailableCredit(item.first, wtx);
            if ((wtx.IsCoinBase() || wtx.IsCoinStake()) && wtx.GetBlocksToMaturity() > 0 && wtx.IsInMainChain()) {
                for (const CTxOut& txout : wtx.vout) {
                    if (wallet->IsMine(txout) & OWNED_SPENDABLE)
                        nImmature += txout.nValue;
                }
            }
        }
        return std::make_tuple(nBalance, nUnconfirmed, nImmature);
    }

    typedef std::set<std::tuple<uint256, int, int, bool>> CoinSet;

    static CoinSet CoinsOf(const std::vector<COutput>& vCoins)
    {
        CoinSet set;
        for (const COutput& out : vCoins)
            set.insert(std::make_tuple(out.tx->GetHash(), out.i, out.nDepth, out.fSpendable));
        return set;
    }

    CoinSet PlainCoins() const
    {
        LOCK2(cs_main, wallet->cs_wallet);
        std::vector<COutput> vCoins;
        for (const auto& item : wallet->mapWallet)
            wallet->AvailableCoinsOf(item.first, item.second, vCoins, true, nullptr, false, ALL_SPENDABLE_COINS, false);
        return CoinsOf(vCoins);
    }

    CoinSet KeptCoins() const
    {
        std::vector<COutput> vCoins;
        wallet->AvailableCoins(vCoins, true, nullptr, false, ALL_SPENDABLE_COINS, false);
        return CoinsOf(vCoins);
    }

    /** The history newest first, plainly (a sort of every transaction by position) and kept. */
    std::vector<uint256> PlainOrder() const
    {
        LOCK2(cs_main, wallet->cs_wallet);
        std::list<CAccountingEntry> entries;
        CWallet::TxItems items = wallet->OrderedTxItems(entries);
        std::vector<uint256> v;
        for (CWallet::TxItems::reverse_iterator it = items.rbegin(); it != items.rend(); ++it) {
            if (it->second.first)
                v.push_back(it->second.first->GetHash());
        }
        return v;
    }

    std::vector<uint256> KeptOrder() const
    {
        LOCK2(cs_main, wallet->cs_wallet);
        std::list<CAccountingEntry> entries;
        std::vector<uint256> v;
        wallet->ForEachTxItemNewestFirst(entries, "", [&](CWalletTx* pwtx, CAccountingEntry*) {
            if (pwtx)
                v.push_back(pwtx->GetHash());
            return true;
        });
        return v;
    }

    /** The wallet's transactions in neither a block nor the pool that the pool takes now. */
    std::vector<uint256> LeftOutButValid() const
    {
        LOCK2(cs_main, wallet->cs_wallet);
        std::vector<uint256> v;
        for (auto& item : wallet->mapWallet) {
            CWalletTx& wtx = item.second;
            if (wtx.IsCoinBase() || wtx.IsCoinStake() || wtx.GetDepthInMainChain(false) >= 0)
                continue;
            if (wtx.AcceptToMemoryPool(false, true, false))
                v.push_back(item.first);
        }
        return v;
    }

    /**
     * The balance, the unconfirmed and the immature balance from the chain alone: the wallet's
     * scripts (its keys, nothing of its transactions) among the outputs of the active chain's
     * blocks, unspent in the chain's coin set, and among the pool's transactions. A coinbase or
     * coin stake is young while the next block may not spend it, as the pool and the chain rule.
     */
    std::tuple<CAmount, CAmount, CAmount> ChainBalances() const
    {
        // The pool read first: the key store is not to be locked under the pool's lock.
        std::map<uint256, CTransaction> mapPool;
        std::set<COutPoint> setPoolSpent;
        {
            LOCK(mempool.cs);
            for (const auto& entry : mempool.mapTx)
                mapPool[entry.first] = entry.second.GetTx();
            for (const auto& next : mempool.mapNextTx)
                setPoolSpent.insert(next.first);
        }
        LOCK2(cs_main, wallet->cs_wallet);
        const int nNext = chainActive.Height() + 1;
        CAmount nBalance = 0, nUnconfirmed = 0, nImmature = 0;
        auto counted = [&](const uint256& hash, unsigned int n, const CTxOut& txout) {
            if (!(wallet->IsMine(txout) & OWNED_SPENDABLE))
                return false;
            // Never shown to the wallet (imported without a rescan): not the wallet's to count.
            return !(setUnshown.count(COutPoint(hash, n)) && !wallet->mapWallet.count(hash));
        };
        for (int nHeight = 1; nHeight <= chainActive.Height(); nHeight++) {
            const uint256 hashBlock = chainActive[nHeight]->GetBlockHash();
            std::map<uint256, CBlock>::iterator itBlock = mapBlocksRead.find(hashBlock);
            if (itBlock == mapBlocksRead.end()) {
                CBlock block;
                if (!ReadBlockFromDisk(block, chainActive[nHeight]))
                    throw std::runtime_error("block " + std::to_string(nHeight) + " unreadable");
                itBlock = mapBlocksRead.emplace(hashBlock, block).first;
            }
            for (const CTransaction& tx : itBlock->second.vtx) {
                const uint256 hash = tx.GetHash();
                const bool fYoung = (tx.IsCoinBase() || tx.IsCoinStake()) && nNext - nHeight < Params().CoinbaseMaturity();
                const CCoins* coins = pcoinsTip->AccessCoins(hash);
                for (unsigned int i = 0; i < tx.vout.size(); i++) {
                    if (!counted(hash, i, tx.vout[i]))
                        continue;
                    if (fYoung)
                        nImmature += tx.vout[i].nValue;
                    else if (coins != nullptr && coins->IsAvailable(i) && !setPoolSpent.count(COutPoint(hash, i)))
                        nBalance += tx.vout[i].nValue;
                }
            }
        }
        for (const auto& entry : mapPool) {
            const CTransaction& tx = entry.second;
            // Trusted unconfirmed: every coin it spends is the wallet's.
            bool fTrusted = true;
            for (const CTxIn& txin : tx.vin) {
                const CTxOut* pprev = nullptr;
                const CCoins* coins = pcoinsTip->AccessCoins(txin.prevout.hash);
                const std::map<uint256, CTransaction>::const_iterator itPrev = mapPool.find(txin.prevout.hash);
                if (coins != nullptr && coins->IsAvailable(txin.prevout.n))
                    pprev = &coins->vout[txin.prevout.n];
                else if (itPrev != mapPool.end() && txin.prevout.n < itPrev->second.vout.size())
                    pprev = &itPrev->second.vout[txin.prevout.n];
                fTrusted = fTrusted && pprev != nullptr && counted(txin.prevout.hash, txin.prevout.n, *pprev) &&
                           wallet->IsMine(*pprev) == OWNED_SPENDABLE;
            }
            for (unsigned int i = 0; i < tx.vout.size(); i++) {
                if (!counted(tx.GetHash(), i, tx.vout[i]) || setPoolSpent.count(COutPoint(tx.GetHash(), i)))
                    continue;
                (fTrusted ? nBalance : nUnconfirmed) += tx.vout[i].nValue;
            }
        }
        return std::make_tuple(nBalance, nUnconfirmed, nImmature);
    }

    /**
     * Every kept answer against its plain computation, and the balances against the chain's
     * unless fChain is false (a stake recorded without its block); the failures' text, empty
     * when all agree.
     */
    std::string Compare(bool fPoolSettled, bool fChain = true) const
    {
        std::ostringstream os;
        const std::tuple<CAmount, CAmount, CAmount> plain = PlainBalances();
        const CAmount nBalance = wallet->GetBalance(), nUnconfirmed = wallet->GetUnconfirmedBalance(),
                      nImmature = wallet->GetImmatureBalance();
        if (nBalance != std::get<0>(plain))
            os << " balance " << nBalance << " against " << std::get<0>(plain) << ";";
        if (nUnconfirmed != std::get<1>(plain))
            os << " unconfirmed " << nUnconfirmed << " against " << std::get<1>(plain) << ";";
        if (nImmature != std::get<2>(plain))
            os << " immature " << nImmature << " against " << std::get<2>(plain) << ";";
        if (KeptCoins() != PlainCoins())
            os << " coin list " << KeptCoins().size() << " coins against " << PlainCoins().size() << ";";
        if (KeptOrder() != PlainOrder())
            os << " history order differs;";
        if (fPoolSettled) {
            const std::vector<uint256> vLeft = LeftOutButValid();
            if (!vLeft.empty())
                os << " " << vLeft.size() << " valid transaction(s) left out of the pool, " << vLeft[0].ToString() << ";";
        }
        // The chain and the pool alone give the same figures: a wallet that lost or kept a wrong
        // state of its own transactions differs here even where its walks agree with its sums.
        if (!fChain)
            return os.str();
        const std::tuple<CAmount, CAmount, CAmount> chain = ChainBalances();
        if (nBalance != std::get<0>(chain))
            os << " balance " << nBalance << " against the chain's " << std::get<0>(chain) << ";";
        if (nUnconfirmed != std::get<1>(chain))
            os << " unconfirmed " << nUnconfirmed << " against the chain's " << std::get<1>(chain) << ";";
        if (nImmature != std::get<2>(chain))
            os << " immature " << nImmature << " against the chain's " << std::get<2>(chain) << ";";
        return os.str();
    }
};

TEST_F(WalletKeptTest, ASpentCoinbaseCountsAgainWhenItsSpendLeavesTheChainAndThePool)
{
    // The wallet's coinbase matures; the wallet spends it; the spend is mined.
    const CScript scriptMine = NewWalletScript();
    ASSERT_TRUE(Mine({}, &scriptMine));
    const int nCoinbaseHeight = harness->Tip()->nHeight;
    const CAmount nCoinbase = 1 * COIN;
    for (int i = 0; i < Params().CoinbaseMaturity(); i++)
        ASSERT_TRUE(Mine());
    ASSERT_EQ(wallet->GetBalance(), nCoinbase);
    uint256 hashSend;
    ASSERT_TRUE(Send(ForeignScript(), 10 * CENT, &hashSend));
    ASSERT_TRUE(MinePool());
    ASSERT_EQ(Compare(true), "");
    const CAmount nAfterSend = wallet->GetBalance();
    ASSERT_LT(nAfterSend, 90 * CENT);

    // Back to a tip on which the coinbase is too young to be spent: the spend leaves the chain
    // and cannot stay in the pool.
    const int nBack = harness->Tip()->nHeight - (nCoinbaseHeight + Params().CoinbaseMaturity() - 2);
    Invalidate(nBack);
    ASSERT_FALSE(mempool.exists(hashSend));
    EXPECT_EQ(Compare(false), "");
    EXPECT_EQ(wallet->GetBalance(), 0);
    EXPECT_EQ(wallet->GetImmatureBalance(), nCoinbase);

    // Blocks on the shorter chain: the coinbase matures again, and the spend is valid again and
    // back in the pool, as a restart would put it.
    bool fBack = false;
    for (int i = 0; i < 6 && !fBack; i++) {
        ASSERT_TRUE(Mine());
        EXPECT_EQ(Compare(true), "") << "after block " << i;
        fBack = mempool.exists(hashSend);
    }
    EXPECT_TRUE(fBack);
    ASSERT_TRUE(MinePool());
    EXPECT_EQ(wallet->GetBalance(), nAfterSend);
    const uint256 hashCoinbase = ReadCoinbaseHash(chainActive[nCoinbaseHeight]);
    std::vector<COutput> vCoins;
    wallet->AvailableCoins(vCoins);
    for (const COutput& out : vCoins)
        EXPECT_NE(out.tx->GetHash(), hashCoinbase) << "the spent coinbase is offered";
    Restart();
    EXPECT_EQ(wallet->GetBalance(), nAfterSend);
    EXPECT_EQ(Compare(true), "");
}

TEST_F(WalletKeptTest, AShorterChainTakesAMaturedCoinbaseOutOfTheBalanceAgain)
{
    // A coinbase of the wallet's that matures exactly at the tip (the next block may spend it),
    // taken into the kept sum.
    const CScript scriptMine = NewWalletScript();
    ASSERT_TRUE(Mine({}, &scriptMine));
    for (int i = 0; i < Params().CoinbaseMaturity() - 1; i++)
        ASSERT_TRUE(Mine());
    const CAmount nCoinbase = 1 * COIN;
    ASSERT_EQ(wallet->GetBalance(), nCoinbase);
    ASSERT_EQ(wallet->GetImmatureBalance(), 0);

    // One block down, and then a few: below the fork, but by less than the maturity depth, the
    // coinbase is young again.
    for (int nBack : {0, 2}) {
        CBlockIndex* pindex = Invalidate(nBack);
        EXPECT_EQ(wallet->GetBalance(), 0) << nBack;
        EXPECT_EQ(wallet->GetImmatureBalance(), nCoinbase) << nBack;
        EXPECT_EQ(Compare(false), "") << nBack;
        Reconsider(pindex);
        EXPECT_EQ(wallet->GetBalance(), nCoinbase) << nBack;
        EXPECT_EQ(Compare(true), "") << nBack;
    }
}

TEST_F(WalletKeptTest, ADroppedSpendGoesBackToThePoolOnALongerChain)
{
    // The wallet's coinbase, spent as soon as it matures; another node's longer chain from
    // before its maturity holds neither the spend nor anything in its place.
    const CScript scriptMine = NewWalletScript();
    ASSERT_TRUE(Mine({}, &scriptMine));
    for (int i = 0; i < Params().CoinbaseMaturity(); i++)
        ASSERT_TRUE(Mine());
    uint256 hashSend;
    ASSERT_TRUE(Send(ForeignScript(), 25 * CENT, &hashSend));
    ASSERT_TRUE(MinePool());
    const CAmount nAfterSend = wallet->GetBalance();

    const CBlockIndex* pindexFork = chainActive[chainActive.Height() - 4];
    std::vector<CBlock> vOther = harness->CreateBranch(pindexFork, 8);
    for (CBlock& block : vOther)
        ASSERT_TRUE(harness->ProcessBlock(block));
    ASSERT_EQ(harness->Tip()->GetBlockHash(), vOther.back().GetHash());
    EXPECT_TRUE(mempool.exists(hashSend));
    EXPECT_EQ(wallet->GetBalance(), nAfterSend);
    EXPECT_EQ(Compare(true), "");
}

TEST_F(WalletKeptTest, ADroppedChildBeforeItsParentInTheHistoryGoesBackToThePoolWithIt)
{
    // A send, and a second one spending its change; the child is placed before its parent in
    // the history, as a zapped send that comes back takes its old place while the rescan gives
    // its parent a new one.
    const CScript scriptMine = NewWalletScript();
    CMutableTransaction fund;
    ASSERT_TRUE(Fund({CTxOut(40 * CENT, scriptMine)}, fund));
    ASSERT_TRUE(Mine({fund}));
    uint256 hashParent, hashChild;
    ASSERT_TRUE(Send(ForeignScript(), 10 * CENT, &hashParent)) << strLastError;
    ASSERT_TRUE(Send(ForeignScript(), 5 * CENT, &hashChild)) << strLastError;
    CTransaction txParent, txChild;
    ASSERT_TRUE(mempool.lookup(hashParent, txParent));
    ASSERT_TRUE(mempool.lookup(hashChild, txChild));
    ASSERT_TRUE(std::any_of(txChild.vin.begin(), txChild.vin.end(),
                            [&](const CTxIn& in) { return in.prevout.hash == hashParent; }));
    {
        LOCK(wallet->cs_wallet);
        wallet->mapWallet[hashChild].nOrderPos = wallet->mapWallet[hashParent].nOrderPos - 1;
    }
    const std::tuple<CAmount, CAmount, CAmount> before = ChainBalances();

    // Both dropped from the pool, then offered again by each path that offers the wallet's
    // transactions: at the next tip after hearing of the drop, and at start-up.
    const struct {
        const char* name;
        std::function<void(CWallet&)> reoffer;
    } paths[] = {
        {"at the next tip", [&](CWallet& w) {
             w.SyncTransaction(txChild, nullptr);
             w.SyncTransaction(txParent, nullptr);
             EXPECT_TRUE(w.ReacceptPending());
         }},
        {"at start-up", [](CWallet& w) { w.ReacceptWalletTransactions(); }},
    };
    for (const auto& path : paths) {
        {
            LOCK(cs_main);
            std::list<CTransaction> removed;
            mempool.remove(txParent, removed, true);
            ASSERT_EQ(removed.size(), 2u) << path.name;
        }
        path.reoffer(*wallet);
        EXPECT_TRUE(mempool.exists(hashParent)) << path.name;
        EXPECT_TRUE(mempool.exists(hashChild)) << path.name;
        const std::tuple<CAmount, CAmount, CAmount> chain = ChainBalances();
        EXPECT_EQ(chain, before) << path.name;
        EXPECT_EQ(wallet->GetBalance(), std::get<0>(chain)) << path.name;
        EXPECT_EQ(wallet->GetUnconfirmedBalance(), std::get<1>(chain)) << path.name;
        // Last: it offers what was left out to the pool.
        EXPECT_TRUE(LeftOutButValid().empty()) << path.name;
    }
}

TEST_F(WalletKeptTest, AStakedCoinLeavesTheCoinListAtOnce)
{
    const CScript scriptMine = NewWalletScript();
    CMutableTransaction fund;
    ASSERT_TRUE(Fund({CTxOut(80 * CENT, scriptMine)}, fund));
    ASSERT_TRUE(Mine({fund}));
    ASSERT_TRUE(Mine());
    const COutPoint coin(CTransaction(fund).GetHash(), 0);
    auto offered = [&]() {
        std::vector<COutput> vCoins;
        wallet->AvailableCoins(vCoins);
        for (const COutput& out : vCoins) {
            if (COutPoint(out.tx->GetHash(), out.i) == coin)
                return true;
        }
        return false;
    };
    // Kept in the coin list: in a block, mature, unspent.
    ASSERT_TRUE(offered());
    ASSERT_TRUE(offered());

    // A stake block of the wallet spends it (a work chain holds no stake blocks: the stake is
    // recorded as the tip's second transaction, as the stake block's arrival records it).
    CMutableTransaction stake;
    stake.vin.resize(1);
    stake.vin[0].prevout = coin;
    stake.vout = {CTxOut(0, CScript()), CTxOut(81 * CENT, scriptMine)};
    ASSERT_TRUE(SignSignature(*wallet, CTransaction(fund), stake, 0, SIGHASH_ALL));
    ASSERT_TRUE(CTransaction(stake).IsCoinStake());
    ASSERT_TRUE(Mine());
    {
        LOCK2(cs_main, wallet->cs_wallet);
        CWalletTx wtx(wallet.get(), CTransaction(stake));
        wtx.hashBlock = harness->Tip()->GetBlockHash();
        wtx.nIndex = 1;
        wtx.fMerkleVerified = true;
        ASSERT_TRUE(wallet->AddToWallet(wtx));
    }
    EXPECT_FALSE(offered());
    EXPECT_EQ(wallet->GetBalance(), 0);
    EXPECT_EQ(wallet->GetImmatureBalance(), 81 * CENT);
    EXPECT_EQ(Compare(false, false), "");
}

TEST_F(WalletKeptTest, AWalletThatLostItsOwnStateDiffersFromTheChain)
{
    // Two payments to the wallet, mined; one spent by a send waiting in the pool.
    const CScript scriptMine = NewWalletScript();
    CMutableTransaction fund1, fund2;
    ASSERT_TRUE(Fund({CTxOut(40 * CENT, scriptMine)}, fund1));
    ASSERT_TRUE(Fund({CTxOut(30 * CENT, scriptMine)}, fund2));
    ASSERT_TRUE(Mine({fund1, fund2}));
    uint256 hashSend;
    ASSERT_TRUE(Send(ForeignScript(), 10 * CENT, &hashSend));
    ASSERT_EQ(Compare(true), "");

    // Each corruption of the wallet's own records leaves its walks and its sums alike, but not
    // the chain's coin set: a payment lost, a spend lost.
    const struct {
        const char* name;
        std::function<void(CWallet&)> corrupt;
    } cases[] = {
        {"a payment gone", [&](CWallet& w) { w.mapWallet.erase(CTransaction(fund2).GetHash()); }},
        {"the send gone", [&](CWallet& w) { w.mapWallet.erase(hashSend); }},
    };
    for (const auto& c : cases) {
        Restart();
        ASSERT_EQ(Compare(true), "") << c.name;
        {
            LOCK2(cs_main, wallet->cs_wallet);
            c.corrupt(*wallet);
            wallet->MarkDirty();
        }
        const std::string strDiff = Compare(false);
        EXPECT_NE(strDiff.find("against the chain's"), std::string::npos) << c.name << ":" << strDiff;
        // Reloaded from the file, which the corruption did not reach.
        Restart();
    }
}

TEST_F(WalletKeptTest, AZappedSendThatComesBackKeepsItsPlaceInTheHistory)
{
    const CScript scriptMine = NewWalletScript();
    CMutableTransaction fund;
    ASSERT_TRUE(Fund({CTxOut(40 * CENT, scriptMine), CTxOut(40 * CENT, scriptMine)}, fund));
    ASSERT_TRUE(Mine({fund}));
    uint256 hashFirst;
    ASSERT_TRUE(Send(ForeignScript(), 10 * CENT, &hashFirst));
    CTransaction txFirst;
    ASSERT_TRUE(mempool.lookup(hashFirst, txFirst));
    int64_t nPosFirst;
    {
        LOCK(wallet->cs_wallet);
        nPosFirst = wallet->mapWallet[hashFirst].nOrderPos;
        wallet->mapWallet[hashFirst].mapValue["comment"] = "first";
        ASSERT_TRUE(wallet->mapWallet[hashFirst].WriteToDisk());
    }

    // A start-up with -zapwallettxes=1: the send is in no block, so the rescan finds it not;
    // another node's pool still holds it (here: this pool, emptied of it for the start).
    CloseWallet();
    std::vector<CWalletTx> vZapped;
    {
        CWallet walletZap("wallet.dat");
        ASSERT_EQ(walletZap.ZapWalletTx(vZapped), WALLET_LOAD_OK);
    }
    bitdb.Flush(false);
    {
        LOCK(cs_main);
        std::list<CTransaction> removed;
        mempool.remove(txFirst, removed, true);
    }
    OpenWallet();
    // The harness's blocks are dated long before this wallet's keys: the rescan reads them all.
    wallet->nTimeFirstKey = 0;
    wallet->ScanForWalletTransactions(chainActive.Genesis(), true);
    wallet->KeepZappedUnfound(vZapped);
    ASSERT_EQ(wallet->GetWalletTx(hashFirst), nullptr);

    // The peer relays it back, then a second send, then a block holding both.
    ASSERT_TRUE(ToPool(CMutableTransaction(txFirst)));
    ASSERT_NE(wallet->GetWalletTx(hashFirst), nullptr);
    uint256 hashSecond;
    ASSERT_TRUE(Send(ForeignScript(), 5 * CENT, &hashSecond)) << strLastError;
    ASSERT_TRUE(MinePool());
    {
        LOCK(wallet->cs_wallet);
        EXPECT_EQ(wallet->mapWallet[hashFirst].nOrderPos, nPosFirst);
        EXPECT_EQ(wallet->mapWallet[hashFirst].mapValue["comment"], "first");
        EXPECT_LT(wallet->mapWallet[hashFirst].nOrderPos, wallet->mapWallet[hashSecond].nOrderPos);
    }
    std::vector<uint256> vOrder = KeptOrder();
    const size_t nFirst = std::find(vOrder.begin(), vOrder.end(), hashFirst) - vOrder.begin();
    const size_t nSecond = std::find(vOrder.begin(), vOrder.end(), hashSecond) - vOrder.begin();
    ASSERT_LT(nFirst, vOrder.size());
    EXPECT_LT(nSecond, nFirst) << "newest first: the second send before the first";
    EXPECT_EQ(Compare(true), "");
    // As stored: a reload lists them alike.
    Restart();
    EXPECT_EQ(KeptOrder(), vOrder);
}

/** One random run: steps drawn from seed, every kept answer compared after each. */
void RunSteps(WalletKeptTest& t, uint64_t nSeed, int nSteps)
{
    std::mt19937_64 gen(nSeed);
    struct {
        std::mt19937_64* pgen;
        uint64_t randrange(uint64_t n) { return (*pgen)() % n; }
        bool randbool() { return ((*pgen)() & 1) != 0; }
    } rng{&gen};
    std::vector<std::string> vSteps;
    std::vector<CScript> vMine;
    for (int i = 0; i < 4; i++)
        vMine.push_back(t.NewWalletScript());
    std::vector<CBlockIndex*> vInvalidated;
    // Another node's longer chain, empty, from nBack blocks below the tip; the step's name.
    auto LongerChainFrom = [&](int nBack) {
        const CBlockIndex* pindexFork = chainActive[chainActive.Height() - nBack];
        for (CBlock& block : t.harness->CreateBranch(pindexFork, nBack + 1))
            t.harness->ProcessBlock(block);
        return "longer chain from " + std::to_string(nBack) + " down";
    };
    bool fImported = false;
    // After an invalidation alone no new tip is announced: what became valid again waits for one.
    bool fTipAnnounced = true;
    auto fail = [&](const std::string& strWhat) {
        std::ostringstream os;
        os << "seed " << nSeed << ", step " << vSteps.size() << ":" << strWhat << "\nsteps:";
        for (const std::string& s : vSteps)
            os << " " << s << ";";
        return os.str();
    };
    // The regression-test network's block value ends at height 100: the chain stays below it,
    // a step that would grow it past that taking blocks off instead.
    auto room = [&](int nBlocks) { return t.harness->Tip()->nHeight + nBlocks < 100; };
    bool fLateImported = false, fEncrypted = false;
    const SecureString strPass("kept figures");
    for (int nStep = 0; nStep < nSteps; nStep++) {
        int nKind = rng.randrange(112);
        if (nKind >= 109 && !room(1))
            nKind = 62;
        if (((nKind >= 34 && nKind < 62) || (nKind >= 78 && nKind < 86)) && !room(Params().CoinbaseMaturity() + 1))
            nKind = 62;
        std::string strStep;
        if (nKind < 18) {
            // A payment to the wallet, in the pool or mined at once.
            CMutableTransaction mtx;
            const CAmount nValue = (5 + rng.randrange(60)) * CENT;
            const CScript scriptOther = rng.randbool() ? t.ForeignScript() : t.LateScript();
            if (t.Fund({CTxOut(nValue, vMine[rng.randrange(vMine.size())]), CTxOut(5 * CENT, scriptOther)}, mtx)) {
                t.ToPool(mtx);
                strStep = "receive " + std::to_string(nValue);
            } else {
                strStep = "receive (no coin)";
            }
        } else if (nKind < 34) {
            // A send: to somebody else or to the wallet itself.
            const bool fSelf = rng.randbool();
            const CAmount nValue = (1 + rng.randrange(40)) * CENT;
            const bool fSent = t.Send(fSelf ? vMine[rng.randrange(vMine.size())] : t.ForeignScript(), nValue);
            strStep = std::string(fSelf ? "send to self " : "send ") + std::to_string(nValue) + (fSent ? "" : " (refused)");
        } else if (nKind < 54) {
            // Blocks holding the pool, now and then paying the wallet's coinbase.
            const int nBlocks = 1 + rng.randrange(3);
            for (int i = 0; i < nBlocks && room(1); i++) {
                const bool fToWallet = rng.randrange(4) == 0;
                const CScript& script = vMine[rng.randrange(vMine.size())];
                if (!t.MinePool(fToWallet ? &script : nullptr))
                    return void(ADD_FAILURE() << fail(" " + t.strLastError));
            }
            strStep = "mine " + std::to_string(nBlocks);
            fTipAnnounced = true;
        } else if (nKind < 62) {
            // Empty blocks, crossing maturities.
            const int nBlocks = 1 + rng.randrange(Params().CoinbaseMaturity());
            for (int i = 0; i < nBlocks && room(1); i++)
                t.Mine();
            strStep = "mine empty " + std::to_string(nBlocks);
            fTipAnnounced = true;
        } else if (nKind < 72) {
            // invalidateblock of 1 to 12 blocks (13 to 24 near the top).
            const int nBack = (int)rng.randrange(12) + (room(Params().CoinbaseMaturity() + 1) ? 0 : 12);
            if (t.harness->Tip()->nHeight - nBack > Params().CoinbaseMaturity() + 4) {
                vInvalidated.push_back(t.Invalidate(nBack));
                fTipAnnounced = false;
                strStep = "invalidate " + std::to_string(nBack + 1);
            } else {
                strStep = "invalidate (too low)";
            }
        } else if (nKind < 78) {
            // reconsiderblock of the last invalidated block.
            if (!vInvalidated.empty()) {
                const CBlockIndex* pindexTip = t.harness->Tip();
                t.Reconsider(vInvalidated.back());
                vInvalidated.pop_back();
                strStep = "reconsider";
                fTipAnnounced = fTipAnnounced || t.harness->Tip() != pindexTip;
            } else {
                strStep = "reconsider (none)";
            }
        } else if (nKind < 86) {
            // Another node's longer chain from 1 to 12 blocks below the tip, empty.
            const int nBack = 1 + rng.randrange(12);
            if (t.harness->Tip()->nHeight - nBack > Params().CoinbaseMaturity() + 4) {
                strStep = LongerChainFrom(nBack);
                fTipAnnounced = true;
            } else {
                strStep = "longer chain (too low)";
            }
        } else if (nKind < 94) {
            t.Restart();
            strStep = "restart";
            fTipAnnounced = true;
        } else if (nKind >= 100 && nKind < 103) {
            // The late key imported without a rescan, as importprivkey with rescan false does:
            // the coins it already had stay unknown until a rescan.
            if (!fLateImported) {
                std::vector<uint256> vPool;
                mempool.queryHashes(vPool);
                LOCK2(cs_main, t.wallet->cs_wallet);
                const CScript scriptLate = t.LateScript();
                for (int nHeight = 1; nHeight <= chainActive.Height(); nHeight++) {
                    CBlock block;
                    if (!ReadBlockFromDisk(block, chainActive[nHeight]))
                        return void(ADD_FAILURE() << fail(" block unreadable"));
                    for (const CTransaction& tx : block.vtx)
                        for (unsigned int i = 0; i < tx.vout.size(); i++)
                            if (tx.vout[i].scriptPubKey == scriptLate)
                                t.setUnshown.insert(COutPoint(tx.GetHash(), i));
                }
                for (const uint256& hash : vPool) {
                    CTransaction tx;
                    if (!mempool.lookup(hash, tx))
                        continue;
                    for (unsigned int i = 0; i < tx.vout.size(); i++)
                        if (tx.vout[i].scriptPubKey == scriptLate)
                            t.setUnshown.insert(COutPoint(hash, i));
                }
                t.wallet->MarkDirty();
                t.wallet->AddKeyPubKey(t.keyLate, t.keyLate.GetPubKey());
                fLateImported = true;
                strStep = "import without rescan (" + std::to_string(t.setUnshown.size()) + " coins before)";
            } else {
                strStep = "import without rescan (done)";
            }
        } else if (nKind >= 103 && nKind < 105) {
            // Encryption once, then the wallet locked or unlocked: a locked wallet refuses sends.
            if (!fEncrypted) {
                mapArgs["-keypool"] = "5";
                if (!t.wallet->EncryptWallet(strPass))
                    return void(ADD_FAILURE() << fail(" encryption failed"));
                fEncrypted = true;
                strStep = "encrypt";
            } else if (t.wallet->IsLocked()) {
                if (!t.wallet->Unlock(strPass))
                    return void(ADD_FAILURE() << fail(" unlock failed"));
                strStep = "unlock";
            } else {
                t.wallet->Lock();
                strStep = "lock";
            }
        } else if (nKind >= 105 && nKind < 107) {
            // A start-up with -zapwallettxes=1: the transactions dropped, the chain read again and
            // the unconfirmed ones the rescan did not find kept aside; the node starts with an
            // empty pool, which the peers then fill again.
            const std::vector<CMutableTransaction> vPool = PoolInOrder();
            ClearPool();
            t.CloseWallet();
            std::vector<CWalletTx> vZapped;
            {
                CWallet walletZap("wallet.dat");
                if (walletZap.ZapWalletTx(vZapped) != WALLET_LOAD_OK)
                    return void(ADD_FAILURE() << fail(" zap failed"));
            }
            bitdb.Flush(false);
            t.OpenWallet();
            t.wallet->nTimeFirstKey = 0;
            t.wallet->ScanForWalletTransactions(chainActive.Genesis(), true);
            t.wallet->KeepZappedUnfound(vZapped);
            t.wallet->ReacceptWalletTransactions();
            for (const CMutableTransaction& mtx : vPool)
                t.ToPool(mtx);
            fTipAnnounced = true;
            strStep = "zap " + std::to_string(vZapped.size());
        } else if (nKind >= 107 && nKind < 109) {
            // Another node mines a spend conflicting with one of the wallet's in the pool.
            CMutableTransaction conflict;
            bool fFound = false;
            {
                std::vector<uint256> vPool;
                mempool.queryHashes(vPool);
                std::sort(vPool.begin(), vPool.end());
                LOCK2(cs_main, t.wallet->cs_wallet);
                for (const uint256& hashPool : vPool) {
                    CTransaction tx;
                    if (!mempool.lookup(hashPool, tx))
                        continue;
                    const CWalletTx* pwtx = t.wallet->GetWalletTx(tx.GetHash());
                    if (pwtx == nullptr || !t.wallet->IsFromMe(tx))
                        continue;
                    const COutPoint prevout = tx.vin[0].prevout;
                    const CWalletTx* pprev = t.wallet->GetWalletTx(prevout.hash);
                    const CCoins* coins = pcoinsTip->AccessCoins(prevout.hash);
                    if (pprev == nullptr || coins == nullptr || !coins->IsAvailable(prevout.n) ||
                        prevout.n >= pprev->vout.size() || pprev->vout[prevout.n].nValue <= CENT)
                        continue;
                    conflict.vin.push_back(CTxIn(prevout));
                    conflict.vout.push_back(CTxOut(pprev->vout[prevout.n].nValue - CENT, t.ForeignScript()));
                    if (!SignSignature(*t.wallet, *pprev, conflict, 0, SIGHASH_ALL)) {
                        conflict = CMutableTransaction();
                        continue;
                    }
                    fFound = true;
                    break;
                }
            }
            if (fFound) {
                CBlock block = t.harness->CreateBlock({conflict});
                if (!t.harness->ProcessBlock(block) || t.harness->Tip()->GetBlockHash() != block.GetHash())
                    return void(ADD_FAILURE() << fail(" the conflicting block was refused"));
                strStep = "conflicting spend mined";
                fTipAnnounced = true;
            } else {
                strStep = "conflicting spend (none to conflict with, or locked)";
            }
        } else if (nKind >= 109) {
            // Another node's longer chain from deeper than the maturity, empty.
            const int nBack = Params().CoinbaseMaturity() + 1 + (int)rng.randrange(8);
            if (t.harness->Tip()->nHeight - nBack > 4) {
                strStep = LongerChainFrom(nBack);
                fTipAnnounced = true;
            } else {
                strStep = "longer chain from below the maturity (too low)";
            }
        } else if (!fImported) {
            // The foreign key imported, with a rescan, as importprivkey does.
            {
                LOCK2(cs_main, t.wallet->cs_wallet);
                t.wallet->MarkDirty();
                t.wallet->AddKeyPubKey(t.keyForeign, t.keyForeign.GetPubKey());
                // The harness's blocks are dated long before the keys: the rescan reads them all.
                t.wallet->nTimeFirstKey = 0;
            }
            t.wallet->ScanForWalletTransactions(chainActive.Genesis(), true);
            t.wallet->ReacceptWalletTransactions();
            fImported = true;
            fTipAnnounced = true;
            strStep = "import";
        } else {
            strStep = "nothing";
        }
        vSteps.push_back(strStep);
        const std::string strDiff = t.Compare(fTipAnnounced);
        if (!strDiff.empty())
            return void(ADD_FAILURE() << fail(strDiff));
    }
}

TEST_F(WalletKeptTest, KeptAnswersEqualThePlainOnesThroughRandomSteps)
{
    // TOLVA_KEPT_SEED and TOLVA_KEPT_STEPS run one chosen seed, or a longer run.
    const char* pszSeed = std::getenv("TOLVA_KEPT_SEED");
    const char* pszSteps = std::getenv("TOLVA_KEPT_STEPS");
    const int nSteps = pszSteps ? std::atoi(pszSteps) : 250;
    const uint64_t nSeed = pszSeed ? std::strtoull(pszSeed, nullptr, 10) : GetRand(1000000);
    if (std::getenv("TOLVA_KEPT_LOG"))
        fPrintToConsole = true;
    RunSteps(*this, nSeed, nSteps);
}

} // namespace
