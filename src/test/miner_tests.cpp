#include "miner.h"
#include "txaccept.h"

#include "amount.h"
#include "blockcheck.h"
#include "chain.h"
#include "chainparams.h"
#include "coins.h"
#include "main.h"
#include "masternode-payments.h"
#include "pow.h"
#include "primitives/block.h"
#include "primitives/transaction.h"
#include "script/script.h"
#include "txmempool.h"
#include "txdb.h"
#include "txverify.h"
#include "util.h"
#include "utiltime.h"
#include "wallet.h"
#include "walletdb_env.h"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>
#include <boost/thread.hpp>

#include <algorithm>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

const int64_t CHAIN_START_TIME = 1600000000;
const int CHAIN_HEIGHT = 100;

/**
 * A regression-test chain of header entries (no block data) with a coin set on an empty view.
 * Funding coins are put straight into the tip's coin set; pool transactions spend them.
 */
class MinerTest : public ::testing::Test
{
protected:
    // Keys for the coinbase come from the wallet's key pool, which lives in its file.
    MockWalletDBEnv walletdbEnv;
    CCoinsView viewEmpty;
    std::vector<uint256> vHashes;
    std::map<std::string, std::string> mapArgsSaved;
    int nFunding = 0;

    void SetUp() override
    {
        SelectParams(CBaseChainParams::REGTEST);
        mapArgsSaved = mapArgs;
        mapArgs["-keypool"] = "2";
        SetMockTime(CHAIN_START_TIME + 60 * (CHAIN_HEIGHT + 1));
        LOCK(cs_main);
        pcoinsTip = new CCoinsViewCache(&viewEmpty);
        CBlockIndex* pprev = nullptr;
        for (int nHeight = 0; nHeight <= CHAIN_HEIGHT; nHeight++)
            pprev = AddEntry(pprev, CHAIN_START_TIME + 60 * nHeight);
        chainActive.SetTip(pprev);
        pcoinsTip->SetBestBlock(pprev->GetBlockHash());
    }

    void TearDown() override
    {
        {
            LOCK2(cs_main, mempool.cs);
            std::list<CTransaction> removed;
            std::vector<CTransaction> vtx;
            for (const auto& entry : mempool.mapTx)
                vtx.push_back(entry.second.GetTx());
            for (const CTransaction& tx : vtx)
                mempool.remove(tx, removed, true);
            // Clears every structure that refers to entries (dirty set, candidates) before freeing them.
            UnloadBlockIndex();
            delete pcoinsTip;
            pcoinsTip = nullptr;
        }
        mapArgs = mapArgsSaved;
        SetMockTime(0);
    }

    CBlockIndex* AddEntry(CBlockIndex* pprev, int64_t nTime)
    {
        const int nHeight = pprev ? pprev->nHeight + 1 : 0;
        const uint256 hash(uint64_t(nTime) * 1000 + nHeight);
        CBlockIndex* pindex = new CBlockIndex();
        BlockMap::iterator it = mapBlockIndex.insert(std::make_pair(hash, pindex)).first;
        pindex->phashBlock = &it->first;
        pindex->pprev = pprev;
        pindex->nHeight = nHeight;
        pindex->nTime = (unsigned int)nTime;
        pindex->nBits = Params().ProofOfWorkLimit().GetCompact();
        pindex->BuildSkip();
        return pindex;
    }

    /** A coin of nValue at nHeight paying scriptPubKey (OP_TRUE by default). */
    COutPoint Fund(CAmount nValue, int nHeight, const CScript& scriptPubKey = CScript() << OP_TRUE)
    {
        CMutableTransaction tx;
        tx.vin.resize(1);
        tx.vin[0].prevout = COutPoint(uint256(0xF00D0000ULL + (uint64_t)nFunding++), 0);
        tx.vout.push_back(CTxOut(nValue, scriptPubKey));
        const CTransaction txFund(tx);
        LOCK(cs_main);
        pcoinsTip->ModifyCoins(txFund.GetHash())->FromTx(txFund, nHeight);
        return COutPoint(txFund.GetHash(), 0);
    }

    /** Spends prevout to one OP_TRUE output of nValueOut and puts it in the pool. */
    CTransaction AddToPool(const COutPoint& prevout, CAmount nValueOut)
    {
        CMutableTransaction tx;
        tx.vin.push_back(CTxIn(prevout));
        tx.vout.push_back(CTxOut(nValueOut, CScript() << OP_TRUE));
        const CTransaction txPool(tx);
        mempool.addUnchecked(txPool.GetHash(), CTxMemPoolEntry(txPool, 0, GetTime(), 0, CHAIN_HEIGHT));
        return txPool;
    }

    /** Positions of the given transactions in the block, -1 when absent. */
    static std::vector<int> Positions(const CBlock& block, const std::vector<CTransaction>& vtx)
    {
        std::vector<int> vPos;
        for (const CTransaction& tx : vtx) {
            int nPos = -1;
            for (size_t i = 0; i < block.vtx.size(); i++)
                if (block.vtx[i].GetHash() == tx.GetHash())
                    nPos = (int)i;
            vPos.push_back(nPos);
        }
        return vPos;
    }

    static CScript PayScript() { return CScript() << OP_TRUE; }
};

} // namespace

TEST_F(MinerTest, FreeTransactionsNeedThePoolsFreePriority)
{
    // Free spends above, just below and far below the free-relay priority of the pool. The one
    // above is taken by priority; the first one below ends the priority area (and is still
    // taken, as the switch happens after it was chosen); the last one has no fee and stays out.
    const int nAge = 10;
    const CTransaction txProbe = AddToPool(Fund(COIN, CHAIN_HEIGHT + 1 - nAge), COIN);
    const unsigned int nSize = ::GetSerializeSize(txProbe, SER_NETWORK, PROTOCOL_VERSION);
    const double dPerQuib = txProbe.ComputePriority((double)nAge, nSize);
    {
        LOCK(mempool.cs);
        std::list<CTransaction> removed;
        mempool.remove(txProbe, removed, true);
    }
    const CAmount nBelow = (CAmount)(FREE_PRIORITY_THRESHOLD * 0.9 / dPerQuib);
    const CAmount nAbove = (CAmount)(FREE_PRIORITY_THRESHOLD * 1.1 / dPerQuib);
    const CTransaction txBelow = AddToPool(Fund(nBelow, CHAIN_HEIGHT + 1 - nAge), nBelow);
    const CTransaction txAbove = AddToPool(Fund(nAbove, CHAIN_HEIGHT + 1 - nAge), nAbove);
    const CTransaction txLow = AddToPool(Fund(nBelow / 2, CHAIN_HEIGHT + 1 - nAge), nBelow / 2);
    ASSERT_GT(txLow.ComputePriority((double)(nBelow / 2) * nAge, nSize), 57600000.0);
    ASSERT_GT(txBelow.ComputePriority((double)nBelow * nAge, nSize), 57600000.0);
    mapArgs["-blockprioritysize"] = "50000";
    std::unique_ptr<CBlockTemplate> pblocktemplate(CreateNewBlock(PayScript(), nullptr, false));
    ASSERT_TRUE(pblocktemplate);
    EXPECT_EQ(Positions(pblocktemplate->block, {txAbove, txBelow, txLow}), (std::vector<int>{1, 2, -1}));
}

TEST_F(MinerTest, PriorityThenFeeOrder)
{
    // Two high-priority free spends of big old coins, then three low-priority ones paying fees;
    // the last pays none and stays out once fee order is in force.
    const CTransaction txP1 = AddToPool(Fund(1000 * COIN, 1), 1000 * COIN);
    const CTransaction txP2 = AddToPool(Fund(2000 * COIN, 1), 2000 * COIN);
    const CTransaction txF1 = AddToPool(Fund(1 * COIN, CHAIN_HEIGHT), COIN - COIN / 10);
    const CTransaction txF2 = AddToPool(Fund(1 * COIN, CHAIN_HEIGHT), COIN - COIN / 20);
    const CTransaction txF3 = AddToPool(Fund(1 * COIN, CHAIN_HEIGHT), COIN);
    const std::vector<CTransaction> vtx = {txP1, txP2, txF1, txF2, txF3};

    const struct {
        std::string strPrioritySize;
        std::vector<int> vExpected;
    } cases[] = {
        // Priority first: P2, P1; the first low-priority one switches to fee order and is taken.
        {"50000", {2, 1, 3, 4, -1}},
        // Fee order from the start: the free ones have no priority adjustment and stay out.
        {"0", {-1, -1, 1, 2, -1}},
    };
    for (const auto& c : cases) {
        mapArgs["-blockprioritysize"] = c.strPrioritySize;
        std::unique_ptr<CBlockTemplate> pblocktemplate(CreateNewBlock(PayScript(), nullptr, false));
        ASSERT_TRUE(pblocktemplate) << c.strPrioritySize;
        EXPECT_EQ(Positions(pblocktemplate->block, vtx), c.vExpected) << c.strPrioritySize;

        // Fee entries follow the block; the coinbase's is minus the total.
        const std::vector<CAmount>& vFees = pblocktemplate->vTxFees;
        ASSERT_EQ(vFees.size(), pblocktemplate->block.vtx.size());
        CAmount nTotal = 0;
        for (size_t i = 1; i < vFees.size(); i++)
            nTotal += vFees[i];
        EXPECT_EQ(vFees[0], -nTotal);
        EXPECT_EQ(pblocktemplate->vTxSigOps.size(), pblocktemplate->block.vtx.size());
    }
}

TEST_F(MinerTest, ParentsBeforeChildrenAndSkippedParentsDropChildren)
{
    // The child pays a far higher fee rate than its parent and is reached only through it.
    const CTransaction txParent = AddToPool(Fund(1 * COIN, CHAIN_HEIGHT), COIN - COIN / 100);
    const CTransaction txChild = AddToPool(COutPoint(txParent.GetHash(), 0), COIN / 2);
    const CTransaction txGrandchild = AddToPool(COutPoint(txChild.GetHash(), 0), COIN / 4);

    // A parent whose script fails is skipped, and so is everything waiting for it.
    const CTransaction txBadParent = AddToPool(Fund(1 * COIN, CHAIN_HEIGHT, CScript() << OP_FALSE), COIN / 2);
    const CTransaction txOrphaned = AddToPool(COutPoint(txBadParent.GetHash(), 0), COIN / 4);

    mapArgs["-blockprioritysize"] = "0";
    std::unique_ptr<CBlockTemplate> pblocktemplate(CreateNewBlock(PayScript(), nullptr, false));
    ASSERT_TRUE(pblocktemplate);
    const std::vector<int> vPos =
        Positions(pblocktemplate->block, {txParent, txChild, txGrandchild, txBadParent, txOrphaned});
    EXPECT_EQ(vPos, (std::vector<int>{1, 2, 3, -1, -1}));
}

TEST_F(MinerTest, SizeLimitStopsSelection)
{
    std::vector<CTransaction> vtx;
    for (int i = 0; i < 40; i++)
        vtx.push_back(AddToPool(Fund(1000 * COIN + i * COIN, 1), 1000 * COIN + i * COIN));
    const unsigned int nTxSize = ::GetSerializeSize(vtx[0], SER_NETWORK, PROTOCOL_VERSION);

    const struct {
        std::string strMaxSize;
        unsigned int nEffectiveMax;
    } cases[] = {
        {"500", 1000},  // clamped up: no room beyond the reserved 1,000 bytes
        {"1000", 1000},
        {"2000", 2000},
        {"3000", 3000},
        {"3000000", 999000},  // clamped down: everything fits
    };
    for (const auto& c : cases) {
        mapArgs["-blockmaxsize"] = c.strMaxSize;
        std::unique_ptr<CBlockTemplate> pblocktemplate(CreateNewBlock(PayScript(), nullptr, false));
        ASSERT_TRUE(pblocktemplate) << c.strMaxSize;
        // Every pool transaction has the same size; one fits while the total stays below the maximum.
        const unsigned int nRoom = c.nEffectiveMax > 1000 ? c.nEffectiveMax - 1000 - 1 : 0;
        const unsigned int nFit = std::min<unsigned int>(vtx.size(), nRoom / nTxSize);
        EXPECT_EQ(pblocktemplate->block.vtx.size(), 1 + nFit) << c.strMaxSize;
        EXPECT_EQ(nLastBlockTx, nFit);
        EXPECT_EQ(nLastBlockSize, 1000 + nFit * nTxSize);
    }
}

TEST_F(MinerTest, WorkTemplateHeaderAndCoinbase)
{
    std::unique_ptr<CBlockTemplate> pblocktemplate(CreateNewBlock(PayScript(), nullptr, false));
    ASSERT_TRUE(pblocktemplate);
    const CBlock& block = pblocktemplate->block;
    LOCK(cs_main);
    EXPECT_EQ(block.hashPrevBlock, chainActive.Tip()->GetBlockHash());
    EXPECT_EQ(block.nVersion, 5);
    EXPECT_EQ(block.nNonce, 0u);
    EXPECT_EQ(block.nBits, GetNextWorkRequired(chainActive.Tip(), &block));
    ASSERT_EQ(block.vtx.size(), 1u);
    // The coinbase is the payee-filled draft, with no input script until the extra nonce.
    EXPECT_TRUE(block.vtx[0].IsCoinBase());
    EXPECT_TRUE(block.vtx[0].vin[0].scriptSig.empty());
    CMutableTransaction txDraft;
    txDraft.vin.resize(1);
    txDraft.vin[0].prevout.SetNull();
    txDraft.vout.push_back(CTxOut(GetBlockValue(CHAIN_HEIGHT), PayScript()));
    FillBlockPayee(txDraft, 0, false);
    EXPECT_EQ(block.vtx[0].vout, txDraft.vout);
    EXPECT_EQ(pblocktemplate->vTxFees[0], 0);
    EXPECT_EQ(pblocktemplate->vTxSigOps[0], (int64_t)GetLegacySigOpCount(block.vtx[0]));

    mapArgs["-blockversion"] = "7";
    std::unique_ptr<CBlockTemplate> pversioned(CreateNewBlock(PayScript(), nullptr, false));
    ASSERT_TRUE(pversioned);
    EXPECT_EQ(pversioned->block.nVersion, 7);
}

TEST_F(MinerTest, ExtraNonceRestartsWithEachParent)
{
    std::unique_ptr<CBlockTemplate> pblocktemplate(CreateNewBlock(PayScript(), nullptr, false));
    ASSERT_TRUE(pblocktemplate);
    CBlock& block = pblocktemplate->block;
    CBlockIndex* pindexPrev = chainActive.Tip();

    // Another parent first, so that the static parent hash differs whatever ran before.
    CBlock blockOther = block;
    blockOther.hashPrevBlock = uint256(12345);
    unsigned int nExtraNonce = 77;
    IncrementExtraNonce(&blockOther, pindexPrev, nExtraNonce);
    EXPECT_EQ(nExtraNonce, 1u);

    const struct {
        CBlock* pblock;
        unsigned int nExpected;
    } cases[] = {{&block, 1}, {&block, 2}, {&block, 3}, {&blockOther, 1}, {&blockOther, 2}};
    for (const auto& c : cases) {
        IncrementExtraNonce(c.pblock, pindexPrev, nExtraNonce);
        EXPECT_EQ(nExtraNonce, c.nExpected);
        const CScript scriptExpected = CScript() << (CHAIN_HEIGHT + 1) << CScriptNum(c.nExpected);
        EXPECT_EQ(c.pblock->vtx[0].vin[0].scriptSig, scriptExpected);
        EXPECT_EQ(c.pblock->hashMerkleRoot, c.pblock->BuildMerkleTree());
    }

    // A nonce whose top byte bit is set gets a 0x00 byte so that it stays positive.
    nExtraNonce = 127;
    IncrementExtraNonce(&blockOther, pindexPrev, nExtraNonce);
    const CScript& scriptSig = blockOther.vtx[0].vin[0].scriptSig;
    const std::vector<unsigned char> vchTail(scriptSig.end() - 3, scriptSig.end());
    EXPECT_EQ(vchTail, (std::vector<unsigned char>{0x02, 0x80, 0x00}));
}

TEST_F(MinerTest, UpdateTimeTakesTheLaterOfMedianAndClock)
{
    CBlockIndex* pindexPrev = chainActive.Tip();
    const int64_t nMedian = pindexPrev->GetMedianTimePast();
    const struct {
        int64_t nNow;
        int64_t nExpected;
    } cases[] = {
        {nMedian + 1000, nMedian + 1000},
        {nMedian + 1, nMedian + 1},
        {nMedian, nMedian + 1},
        {nMedian - 5000, nMedian + 1},
    };
    for (const auto& c : cases) {
        SetMockTime(c.nNow);
        CBlockHeader header;
        header.nBits = 0;
        UpdateTime(&header, pindexPrev);
        EXPECT_EQ((int64_t)header.nTime, c.nExpected);
        // The regression-test network lets the bits follow the time.
        EXPECT_EQ(header.nBits, GetNextWorkRequired(pindexPrev, &header));
    }
}

TEST_F(MinerTest, StakeTemplateWithoutStakeIsNull)
{
    CWallet wallet("wallet.dat");
    std::unique_ptr<CBlockTemplate> pblocktemplate(CreateNewBlock(PayScript(), &wallet, true));
    EXPECT_FALSE(pblocktemplate);

    CReserveKey reservekey(&wallet);
    std::unique_ptr<CBlockTemplate> pkeyed(CreateNewBlockWithKey(reservekey, &wallet, false));
    ASSERT_TRUE(pkeyed);
    CPubKey pubkey;
    ASSERT_TRUE(reservekey.GetReservedKey(pubkey));
    EXPECT_EQ(pkeyed->block.vtx[0].vout[0].scriptPubKey, CScript() << ToByteVector(pubkey) << OP_CHECKSIG);
}

TEST_F(MinerTest, StakingWaitsForItsConditions)
{
    CWallet wallet("wallet.dat");
    // Tip time before the staking start.
    EXPECT_FALSE(StakingConditionsMet(&wallet));
    {
        LOCK(cs_main);
        CBlockIndex* pindex = AddEntry(chainActive.Tip(), 1471482000);
        chainActive.SetTip(pindex);
    }
    // Past the tip time, the remaining conditions (a peer, mintable coins, a balance above the
    // reserve, a finished sync) still hold it back.
    EXPECT_FALSE(StakingConditionsMet(&wallet));
}

TEST_F(MinerTest, StakingLoopWaitsInterruptiblyAndReportsNoSearch)
{
    CWallet wallet("wallet.dat");
    CWallet* pwalletSaved = pwalletMain;
    pwalletMain = &wallet;

    const struct {
        bool fAboveLastWorkBlock;
        int64_t nExpectedInterval;
    } cases[] = {
        // Below the last work block it only sleeps: the search interval is left alone.
        {false, 99},
        // Above it, waiting for its conditions reports no search.
        {true, 0},
    };
    for (const auto& c : cases) {
        if (c.fAboveLastWorkBlock) {
            LOCK(cs_main);
            CBlockIndex* pindex = chainActive.Tip();
            while (pindex->nHeight < Params().LastPOWBlock())
                pindex = AddEntry(pindex, pindex->GetBlockTime() + 60);
            chainActive.SetTip(pindex);
        }
        nLastCoinStakeSearchInterval = 99;
        boost::thread threadStake(&ThreadStakeMinter);
        for (int i = 0; i < 20 && nLastCoinStakeSearchInterval != c.nExpectedInterval; i++)
            MilliSleep(50);
        MilliSleep(100);
        EXPECT_EQ(nLastCoinStakeSearchInterval, c.nExpectedInterval);
        threadStake.interrupt();
        threadStake.join();
    }
    pwalletMain = pwalletSaved;
}

TEST_F(MinerTest, StakingThreadStopLogsAStopNotAnError)
{
    CWallet wallet("wallet.dat");
    CWallet* pwalletSaved = pwalletMain;
    pwalletMain = &wallet;
    // Interrupted while it waits (before the last work block) and at once after it started.
    for (int nWaitMillis : {300, 0}) {
        fPrintToConsole = true;
        ::testing::internal::CaptureStdout();
        boost::thread threadStake([]() { TraceThread("stakemint", &ThreadStakeMinter); });
        MilliSleep(nWaitMillis);
        threadStake.interrupt();
        threadStake.join();
        const std::string strLog = ::testing::internal::GetCapturedStdout();
        fPrintToConsole = false;
        SCOPED_TRACE(nWaitMillis);
        EXPECT_EQ(std::string::npos, strLog.find("ThreadStakeMinter() error")) << strLog;
        EXPECT_EQ(std::string::npos, strLog.find("ThreadStakeMinter() exception")) << strLog;
        EXPECT_NE(std::string::npos, strLog.find("stakemint thread interrupt\n")) << strLog;
        EXPECT_EQ(std::string::npos, strLog.find("stakemint thread exit")) << strLog;
    }
    pwalletMain = pwalletSaved;
}

TEST_F(MinerTest, MinerThreadsStopWhenSwitchedOff)
{
    CWallet wallet("wallet.dat");
    // Regression tests: every hash meets the target and each thread ends after its block. Main
    // network: no peers, so the threads keep rebuilding templates until they are interrupted.
    const CBaseChainParams::Network networks[] = {CBaseChainParams::REGTEST, CBaseChainParams::MAIN};
    for (CBaseChainParams::Network network : networks) {
        SelectParams(network);
        GenerateNorvanes(true, &wallet, 2);
        EXPECT_TRUE(fGenerateNorvanes);
        MilliSleep(200);
        GenerateNorvanes(false, nullptr, 0);
        EXPECT_FALSE(fGenerateNorvanes);
        // Stopping again, with nothing running, is harmless.
        GenerateNorvanes(false, nullptr, 0);
    }
}

namespace {

/** A regression-test node state on a data directory of its own: databases in memory, genesis written. */
class MinerChainTest : public ::testing::Test
{
protected:
    MockWalletDBEnv walletdbEnv;
    boost::filesystem::path pathTemp;
    std::unique_ptr<CCoinsViewDB> pcoinsdbview;
    std::map<std::string, std::string> mapArgsSaved;

    void SetUp() override
    {
        SelectParams(CBaseChainParams::REGTEST);
        mapArgsSaved = mapArgs;
        mapArgs["-keypool"] = "2";
        pathTemp = boost::filesystem::temp_directory_path() /
                   boost::filesystem::unique_path("tolva-miner-test-%%%%-%%%%-%%%%");
        boost::filesystem::create_directories(pathTemp);
        mapArgs["-datadir"] = pathTemp.string();
        ClearDatadirCache();
        pblocktree = new CBlockTreeDB(1 << 20, true, false);
        pcoinsdbview.reset(new CCoinsViewDB(1 << 20, true, false));
        pcoinsTip = new CCoinsViewCache(pcoinsdbview.get());
        ASSERT_TRUE(InitBlockIndex());
        ASSERT_EQ(chainActive.Height(), 0);
    }

    void TearDown() override
    {
        GenerateNorvanes(false, nullptr, 0);
        {
            LOCK(mempool.cs);
            std::list<CTransaction> removed;
            std::vector<CTransaction> vtx;
            for (const auto& entry : mempool.mapTx)
                vtx.push_back(entry.second.GetTx());
            for (const CTransaction& tx : vtx)
                mempool.remove(tx, removed, true);
        }
        UnloadBlockIndex();
        delete pcoinsTip;
        pcoinsTip = nullptr;
        pcoinsdbview.reset();
        delete pblocktree;
        pblocktree = nullptr;
        mapArgs = mapArgsSaved;
        ClearDatadirCache();
        boost::system::error_code ec;
        boost::filesystem::remove_all(pathTemp, ec);
    }

    static int Height()
    {
        LOCK(cs_main);
        return chainActive.Height();
    }
};

} // namespace

TEST_F(MinerChainTest, WorkBlockOnEasyTargetIsAccepted)
{
    CWallet wallet("wallet.dat");
    CReserveKey reservekey(&wallet);
    std::unique_ptr<CBlockTemplate> pblocktemplate(CreateNewBlockWithKey(reservekey, &wallet, false));
    ASSERT_TRUE(pblocktemplate);
    CBlock* pblock = &pblocktemplate->block;
    unsigned int nExtraNonce = 0;
    {
        LOCK(cs_main);
        IncrementExtraNonce(pblock, chainActive.Tip(), nExtraNonce);
    }
    uint256 hashTarget;
    hashTarget.SetCompact(pblock->nBits);
    while (pblock->GetHash() > hashTarget)
        ++pblock->nNonce;

    EXPECT_TRUE(ProcessBlockFound(pblock, wallet, reservekey));
    EXPECT_EQ(Height(), 1);
    {
        LOCK(cs_main);
        EXPECT_EQ(chainActive.Tip()->GetBlockHash(), pblock->GetHash());
    }
    // The same block again is stale: its parent is no longer the tip.
    EXPECT_FALSE(ProcessBlockFound(pblock, wallet, reservekey));
    EXPECT_EQ(wallet.mapRequestCount.count(pblock->GetHash()), 1u);
}

TEST_F(MinerChainTest, MinerThreadMakesOneBlockOnRegtest)
{
    CWallet wallet("wallet.dat");
    GenerateNorvanes(true, &wallet, 1);
    for (int i = 0; i < 300 && Height() < 1; i++)
        MilliSleep(100);
    ASSERT_EQ(Height(), 1);
    // The thread ended after its block: no second one follows.
    MilliSleep(500);
    EXPECT_EQ(Height(), 1);
    GenerateNorvanes(false, nullptr, 0);
    EXPECT_EQ(Height(), 1);
}
