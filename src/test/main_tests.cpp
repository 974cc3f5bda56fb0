#include "main.h"

#include "blockstore.h"
#include "chain.h"
#include "chainparams.h"
#include "pow.h"
#include "util.h"

#include <gtest/gtest.h>

#include <deque>

namespace {
// Counters that only grow once blocks arrive, as the program starts with them; read before any
// test runs (both are constant-initialized, so this sees their initial values).
const int32_t nBlockSequenceIdAtStart = nBlockSequenceId;
const int64_t nTimeBestReceivedAtStart = nTimeBestReceived;
} // namespace

TEST(MainTests, InitialValues)
{
    EXPECT_EQ(chainActive.Height(), -1);
    EXPECT_EQ(chainActive.Tip(), nullptr);
    EXPECT_EQ(pindexBestHeader, nullptr);
    EXPECT_EQ(pindexBestInvalid, nullptr);
    EXPECT_TRUE(mapBlockIndex.empty());
    EXPECT_TRUE(setBlockIndexCandidates.empty());
    EXPECT_TRUE(mapBlocksUnlinked.empty());
    EXPECT_TRUE(setDirtyBlockIndex.empty());
    EXPECT_EQ(nBlockSequenceIdAtStart, 1);
    EXPECT_EQ(nTimeBestReceivedAtStart, 0);
    EXPECT_EQ(nLastBlockFile, 0);
    EXPECT_EQ(pblocktree, nullptr);
    EXPECT_EQ(pcoinsTip, nullptr);
    EXPECT_EQ(nCoinCacheSize, 5000u);
    EXPECT_EQ(minRelayTxFee, CFeeRate(10000));
    EXPECT_EQ(nStakeMinAge, 86400u);
    EXPECT_EQ(nReserveBalance.load(), 0);
    EXPECT_EQ(mapStakeModifierCheckpoints, (std::map<int, unsigned int>{{0, 0u}}));
    EXPECT_TRUE(mapRejectedBlocks.empty());
    EXPECT_FALSE(fImporting);
    EXPECT_FALSE(fReindex);
    EXPECT_TRUE(fTxIndex);
    EXPECT_TRUE(fIsBareMultisigStd);
    EXPECT_FALSE(fCheckBlockIndex);
    EXPECT_EQ(nScriptCheckThreads, 0);
    EXPECT_TRUE(fAlerts);
    EXPECT_TRUE(COINBASE_FLAGS.empty());
    EXPECT_EQ(strMessageMagic, "TLX Signed Message:\n");
}

TEST(MainTests, BlockHasherUsesTheLowBits)
{
    BlockHasher hasher;
    EXPECT_EQ(hasher(uint256(0x1234567890abcdefULL)), (size_t)0x1234567890abcdefULL);
    EXPECT_EQ(hasher(uint256(std::string("ffffffffffffffff0000000000000000000000000000000000000000000000005"))),
              (size_t)5);
}

namespace {

/**
 * A consistent block index in the global state on the regression-test network: the genesis
 * block, a main chain and side branches, each entry with the fields the consistency walk
 * checks. Unloaded again after each test.
 */
class BlockIndexTests : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The walk's reports go nowhere near a real data directory.
        fDebugLogBefore = fPrintToDebugLog;
        fPrintToDebugLog = false;
        SelectParams(CBaseChainParams::REGTEST);
        fCheckBlockIndex = true;
        nSequence = 1;
        pgenesis = Add(Params().HashGenesisBlock(), nullptr, true, BLOCK_VALID_SCRIPTS);
    }
    void TearDown() override
    {
        fCheckBlockIndex = false;
        UnloadBlockIndex();
        fPrintToDebugLog = fDebugLogBefore;
    }

    CBlockIndex* Add(const uint256& hash, CBlockIndex* pprev, bool fData, BlockStatus nLevel)
    {
        CBlockIndex* pindex = new CBlockIndex();
        BlockMap::iterator mi = mapBlockIndex.insert(std::make_pair(hash, pindex)).first;
        pindex->phashBlock = &mi->first;
        pindex->pprev = pprev;
        pindex->nHeight = pprev ? pprev->nHeight + 1 : 0;
        pindex->nBits = 0x207fffff;
        pindex->BuildSkip();
        pindex->nChainWork = (pprev ? pprev->nChainWork : uint256()) + GetBlockProof(*pindex);
        pindex->nStatus = nLevel;
        if (fData) {
            pindex->nStatus |= BLOCK_HAVE_DATA;
            pindex->nTx = 1;
            if (!pprev || pprev->nChainTx) {
                pindex->nChainTx = (pprev ? pprev->nChainTx : 0) + 1;
                pindex->nSequenceId = nSequence++;
            } else {
                mapBlocksUnlinked.insert(std::make_pair(pprev, pindex));
            }
        }
        return pindex;
    }

    /** nLength connected entries on top of pprev. */
    CBlockIndex* Chain(CBlockIndex* pprev, int nLength, bool fData, BlockStatus nLevel)
    {
        for (int i = 0; i < nLength; i++)
            pprev = Add(uint256(++nNextHash), pprev, fData, nLevel);
        return pprev;
    }

    /** Makes pindex the active tip with the candidates the walk expects. */
    void Activate(CBlockIndex* pindex)
    {
        chainActive.SetTip(pindex);
        setBlockIndexCandidates.insert(pindex);
    }

    CBlockIndex* pgenesis = nullptr;
    bool fDebugLogBefore = true;
    uint32_t nSequence = 1;
    uint64_t nNextHash = 1000;
};

} // namespace

TEST_F(BlockIndexTests, OffChainBlocksAreServedUpToTheReorganizationDepth)
{
    ASSERT_EQ(Params().MaxReorganizationDepth(), 100);
    CBlockIndex* ptip = Chain(pgenesis, 200, true, BLOCK_VALID_SCRIPTS);
    Activate(ptip);
    CBlockIndex* pindexBestHeaderSaved = pindexBestHeader;
    pindexBestHeader = ptip;
    LOCK(cs_main);
    // A side branch of one block at each height, from 95 to 105 below the tip.
    for (int nDepth = 95; nDepth <= 105; nDepth++) {
        SCOPED_TRACE(nDepth);
        CBlockIndex* pside = Add(uint256(++nNextHash), ptip->GetAncestor(200 - nDepth - 1), true, BLOCK_VALID_SCRIPTS);
        ASSERT_EQ(pside->nHeight, 200 - nDepth);
        ASSERT_FALSE(chainActive.Contains(pside));
        EXPECT_EQ(CanServeBlock(pside), nDepth < 100);
        // One that was never fully valid is not served at any depth.
        CBlockIndex* pweak = Add(uint256(++nNextHash), ptip->GetAncestor(200 - nDepth - 1), true, BLOCK_VALID_TRANSACTIONS);
        EXPECT_FALSE(CanServeBlock(pweak));
        // The active chain is served at every depth.
        EXPECT_TRUE(CanServeBlock(ptip->GetAncestor(200 - nDepth)));
    }
    EXPECT_TRUE(CanServeBlock(pgenesis));
    pindexBestHeader = pindexBestHeaderSaved;
}

TEST_F(BlockIndexTests, ConsistentIndexPasses)
{
    CBlockIndex* ptip = Chain(pgenesis, 20, true, BLOCK_VALID_SCRIPTS);
    Activate(ptip);
    // Headers only on a side branch.
    Chain(pgenesis->GetAncestor(0), 5, false, BLOCK_VALID_LINKED);
    CBlockIndex* pfork = ptip->GetAncestor(10);
    // A branch with all data and more work than the tip: a candidate.
    CBlockIndex* pbetter = Chain(pfork, 11, true, BLOCK_VALID_TRANSACTIONS);
    setBlockIndexCandidates.insert(pbetter);
    for (CBlockIndex* p = pbetter; p != pfork; p = p->pprev) {
        if (!CBlockIndexWorkComparator()(p, ptip))
            setBlockIndexCandidates.insert(p);
    }
    // A branch whose first block has no data, then blocks with data waiting in the unlinked map.
    CBlockIndex* pgap = Add(uint256(1), ptip->GetAncestor(15), false, BLOCK_VALID_LINKED);
    Chain(pgap, 3, true, BLOCK_VALID_TRANSACTIONS);
    // A failed branch: the failure and what descends from it.
    CBlockIndex* pfailed = Add(uint256(2), ptip->GetAncestor(5), true, BLOCK_VALID_TRANSACTIONS);
    pfailed->nStatus |= BLOCK_FAILED_SELF;
    CBlockIndex* pchild = Add(uint256(3), pfailed, true, BLOCK_VALID_TRANSACTIONS);
    pchild->nStatus |= BLOCK_FAILED_ANCESTOR;

    CheckBlockIndex();

    // Switched off, even a broken index is not examined.
    fCheckBlockIndex = false;
    ptip->nHeight = 1000;
    CheckBlockIndex();
    ptip->nHeight = 20;
}

TEST_F(BlockIndexTests, EmptyChainAllowsOnlyTheGenesisEntry)
{
    CheckBlockIndex();
}

TEST_F(BlockIndexTests, EveryEntryIsFreedOnUnload)
{
    CBlockIndex* ptip = Chain(pgenesis, 50, true, BLOCK_VALID_SCRIPTS);
    Activate(ptip);
    pindexBestHeader = ptip;
    pindexBestInvalid = ptip->GetAncestor(3);
    pindexBestForkTip = ptip;
    pindexBestForkBase = ptip->GetAncestor(10);
    setDirtyBlockIndex.insert(ptip);
    mapBlocksUnlinked.insert(std::make_pair(ptip->pprev, ptip));
    nLastBlockFile = 4;
    vinfoBlockFile.resize(5);
    setDirtyFileInfo.insert(4);
    setStakeSeen.insert(std::make_pair(COutPoint(uint256(1), 0), 100u));
    mapProofOfStake[ptip->GetBlockHash()] = uint256(7);

    UnloadBlockIndex();

    EXPECT_TRUE(mapBlockIndex.empty());
    EXPECT_EQ(chainActive.Height(), -1);
    EXPECT_TRUE(setBlockIndexCandidates.empty());
    EXPECT_EQ(pindexBestHeader, nullptr);
    EXPECT_EQ(pindexBestInvalid, nullptr);
    EXPECT_EQ(pindexBestForkTip, nullptr);
    EXPECT_EQ(pindexBestForkBase, nullptr);
    EXPECT_TRUE(setDirtyBlockIndex.empty());
    EXPECT_TRUE(mapBlocksUnlinked.empty());
    EXPECT_EQ(nLastBlockFile, 0);
    EXPECT_TRUE(vinfoBlockFile.empty());
    EXPECT_TRUE(setDirtyFileInfo.empty());
    EXPECT_TRUE(setStakeSeen.empty());
    EXPECT_TRUE(mapProofOfStake.empty());

    // A fresh index can be built at once; the fixture unloads it again.
    pgenesis = Add(Params().HashGenesisBlock(), nullptr, true, BLOCK_VALID_SCRIPTS);
    Activate(pgenesis);
    CheckBlockIndex();
}

using BlockIndexDeathTest = BlockIndexTests;

TEST_F(BlockIndexDeathTest, BrokenInvariantsEndTheProcess)
{
    CBlockIndex* ptip = Chain(pgenesis, 20, true, BLOCK_VALID_SCRIPTS);
    Activate(ptip);
    CBlockIndex* pmid = ptip->GetAncestor(10);
    CBlockIndex* pheaders = Chain(pmid, 3, false, BLOCK_VALID_LINKED);

    EXPECT_DEATH(
        {
            pmid->nTx = 0;
            CheckBlockIndex();
        },
        "inconsistent");
    EXPECT_DEATH(
        {
            pmid->nHeight = 9;
            CheckBlockIndex();
        },
        "nHeight == nHeight");
    EXPECT_DEATH(
        {
            setBlockIndexCandidates.erase(ptip);
            CheckBlockIndex();
        },
        "setBlockIndexCandidates.count");
    EXPECT_DEATH(
        {
            setBlockIndexCandidates.insert(pmid);
            CheckBlockIndex();
        },
        "setBlockIndexCandidates.count");
    EXPECT_DEATH(
        {
            mapBlocksUnlinked.insert(std::make_pair(pheaders->pprev, pheaders));
            CheckBlockIndex();
        },
        "fFoundInUnlinked");
    EXPECT_DEATH(
        {
            pmid->nChainWork = uint256();
            CheckBlockIndex();
        },
        "nChainWork");
    EXPECT_DEATH(
        {
            pmid->pskip = nullptr;
            CheckBlockIndex();
        },
        "pskip");
    EXPECT_DEATH(
        {
            pheaders->nStatus = BLOCK_VALID_NONE;
            CheckBlockIndex();
        },
        "pindexFirstNotLinkedValid");
    EXPECT_DEATH(
        {
            pmid->nStatus |= BLOCK_FAILED_ANCESTOR;
            CheckBlockIndex();
        },
        "BLOCK_FAILED_MASK");
    EXPECT_DEATH(
        {
            // Scripts checked above an entry whose scripts were not.
            pmid->nStatus = (pmid->nStatus & ~(unsigned int)BLOCK_VALID_MASK) | BLOCK_VALID_SPENDS;
            CheckBlockIndex();
        },
        "pindexFirstNotScriptsValid");
    EXPECT_DEATH(
        {
            // A second root.
            Add(uint256(9), nullptr, false, BLOCK_VALID_NONE);
            CheckBlockIndex();
        },
        "rangeGenesis");
    EXPECT_DEATH(
        {
            chainActive.SetTip(nullptr);
            CheckBlockIndex();
        },
        "mapBlockIndex.size");
}
