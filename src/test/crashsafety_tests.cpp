// What a restart finds after the process died at an awkward moment: blocks connected since the
// last flush, statistics that lag the index, a damaged index directory, ties at the tip.

#include "test/chain_harness.h"

#include "blockstore.h"
#include "chain.h"
#include "main.h"
#include "pow.h"
#include "random.h"
#include "txdb.h"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

namespace {

// Every block of the active chain reads back from its file and hashes to its entry.
void ExpectActiveChainReadable()
{
    LOCK(cs_main);
    for (CBlockIndex* pindex = chainActive.Tip(); pindex != nullptr && pindex->pprev != nullptr; pindex = pindex->pprev) {
        CBlock block;
        ASSERT_TRUE(ReadBlockFromDisk(block, pindex)) << "height " << pindex->nHeight;
        EXPECT_EQ(block.GetHash(), pindex->GetBlockHash()) << "height " << pindex->nHeight;
    }
}

bool VerifyFull()
{
    LOCK(cs_main);
    return CVerifyDB().VerifyDB(pcoinsTip, 4, 0);
}

} // namespace

TEST(crashsafety_tests, BlocksConnectedSinceTheLastFlushAreNeverOverwritten)
{
    CChainHarness node;
    for (int i = 0; i < 5; i++)
        ASSERT_TRUE(node.MineBlock());
    node.CoinStats(); // flushed at height 5
    for (int i = 0; i < 5; i++)
        ASSERT_TRUE(node.MineBlock()); // stored and connected, not flushed
    ASSERT_TRUE(node.RestartAfterCrash());
    const int nHeightAfterCrash = node.Tip()->nHeight;
    EXPECT_GE(nHeightAfterCrash, 5);
    // New blocks go to the block file after everything the index refers to.
    for (int i = 0; i < 6; i++)
        ASSERT_TRUE(node.MineBlock());
    ASSERT_TRUE(node.Restart());
    EXPECT_EQ(node.Tip()->nHeight, nHeightAfterCrash + 6);
    ExpectActiveChainReadable();
    EXPECT_TRUE(VerifyFull());
}

TEST(crashsafety_tests, StaleFileStatisticsAreRaisedToCoverStoredBlocks)
{
    CChainHarness node;
    for (int i = 0; i < 6; i++)
        ASSERT_TRUE(node.MineBlock());
    node.CoinStats();
    CBlockFileInfo infoTrue;
    {
        LOCK(cs_LastBlockFile);
        infoTrue = vinfoBlockFile[0];
    }
    // Statistics as an older run could leave them: behind the entries that point into the file.
    CBlockFileInfo infoStale = infoTrue;
    infoStale.nSize = infoTrue.nSize / 2;
    infoStale.nUndoSize = infoTrue.nUndoSize / 2;
    infoStale.nHeightLast = 2;
    ASSERT_TRUE(pblocktree->WriteBlockFileInfo(0, infoStale));
    ASSERT_TRUE(pblocktree->Sync());
    ASSERT_TRUE(node.RestartAfterCrash());
    {
        LOCK(cs_LastBlockFile);
        EXPECT_EQ(vinfoBlockFile[0].nSize, infoTrue.nSize);
        EXPECT_EQ(vinfoBlockFile[0].nUndoSize, infoTrue.nUndoSize);
        EXPECT_EQ(vinfoBlockFile[0].nHeightLast, infoTrue.nHeightLast);
    }
    for (int i = 0; i < 3; i++)
        ASSERT_TRUE(node.MineBlock());
    ExpectActiveChainReadable();
    EXPECT_TRUE(VerifyFull());
}

TEST(crashsafety_tests, UncleanStopAfterInvalidateBlockStartsWithoutRepair)
{
    CChainHarness node;
    for (int i = 0; i < 6; i++)
        ASSERT_TRUE(node.MineBlock());
    CBlockIndex* pindexBad = nullptr;
    {
        LOCK(cs_main);
        pindexBad = chainActive[4];
        CValidationState state;
        ASSERT_TRUE(InvalidateBlock(state, pindexBad));
        ASSERT_TRUE(ActivateBestChain(state));
    }
    EXPECT_EQ(node.Tip()->nHeight, 3);
    node.CoinStats();
    ASSERT_TRUE(node.RestartAfterCrash());
    EXPECT_EQ(node.Tip()->nHeight, 3);
    CheckBlockIndex();
}

TEST(crashsafety_tests, UncleanStopWithAFailedSideBranchAboveTheTipStarts)
{
    CChainHarness node;
    for (int i = 0; i < 4; i++)
        ASSERT_TRUE(node.MineBlock());
    const uint256 hashTip = node.Tip()->GetBlockHash();
    // A side branch from height 2 whose first block spends a coin that never existed: stored, tried when
    // its branch has more work, refused when connected. Its blocks reach height 5, above the tip.
    CBlockIndex* pindexFork = nullptr;
    {
        LOCK(cs_main);
        pindexFork = chainActive[2];
    }
    CMutableTransaction spendOfNothing;
    spendOfNothing.vin.resize(1);
    spendOfNothing.vin[0].prevout = COutPoint(GetRandHash(), 0);
    spendOfNothing.vin[0].scriptSig = CScript() << OP_TRUE;
    spendOfNothing.vout.resize(1);
    spendOfNothing.vout[0].nValue = COIN;
    spendOfNothing.vout[0].scriptPubKey = CScript() << OP_TRUE;
    CBlock bad = node.CreateBlock({spendOfNothing}, pindexFork);
    node.ProcessBlock(bad);
    CBlockIndex* pindexBad = nullptr;
    {
        LOCK(cs_main);
        ASSERT_EQ(mapBlockIndex.count(bad.GetHash()), 1u);
        pindexBad = mapBlockIndex[bad.GetHash()];
    }
    std::vector<CBlock> vSide = node.CreateBranch(pindexBad, 2);
    for (CBlock& block : vSide)
        node.ProcessBlock(block);
    ASSERT_EQ(node.Tip()->GetBlockHash(), hashTip);
    node.CoinStats();
    ASSERT_TRUE(node.RestartAfterCrash());
    EXPECT_EQ(node.Tip()->GetBlockHash(), hashTip);
    CheckBlockIndex();
}

TEST(crashsafety_tests, StoredButUnconnectedBlocksAreConnectedAfterAnUncleanStop)
{
    CChainHarness node;
    for (int i = 0; i < 3; i++)
        ASSERT_TRUE(node.MineBlock());
    node.CoinStats();
    // Two blocks reach the block files and the index but not the coin set.
    std::vector<CBlock> vBlocks = node.CreateBranch(nullptr, 2);
    {
        LOCK(cs_main);
        for (CBlock& block : vBlocks) {
            CValidationState state;
            CBlockIndex* pindex = nullptr;
            ASSERT_TRUE(AcceptBlock(block, state, &pindex, nullptr));
        }
        CValidationState state;
        ASSERT_TRUE(FlushStateToDisk(state, FLUSH_ALWAYS));
    }
    ASSERT_TRUE(node.RestartAfterCrash());
    EXPECT_EQ(node.Tip()->GetBlockHash(), vBlocks.back().GetHash());
    EXPECT_EQ(pcoinsTip->GetBestBlock(), vBlocks.back().GetHash());
    CheckBlockIndex();
}

TEST(crashsafety_tests, AnIndexWithoutItsCurrentFileFailsTheLoad)
{
    CChainHarness node;
    for (int i = 0; i < 3; i++)
        ASSERT_TRUE(node.MineBlock());
    node.CoinStats();
    // Close the databases, damage the index directory, and load again.
    const boost::filesystem::path pathCurrent = node.DataDir() / "regtest" / "blocks" / "index" / "CURRENT";
    // Reopened once, so the records move from the log into table files that only the lost
    // CURRENT file leads to.
    delete pblocktree;
    pblocktree = new CBlockTreeDB(1 << 20, false, false);
    delete pblocktree;
    pblocktree = nullptr;
    ASSERT_TRUE(boost::filesystem::exists(pathCurrent)) << pathCurrent.string();
    boost::filesystem::remove(pathCurrent);
    pblocktree = new CBlockTreeDB(1 << 20, false, false);
    UnloadBlockIndex();
    EXPECT_FALSE(LoadBlockIndex());
}

TEST(crashsafety_tests, RestartKeepsTheTipAgainstAnEqualWorkSibling)
{
    // Either arrival order: the block the coin set was at stays the tip.
    for (int nOrder = 0; nOrder < 4; nOrder++) {
        CChainHarness node;
        for (int i = 0; i < 3; i++)
            ASSERT_TRUE(node.MineBlock());
        std::vector<CBlock> vA = node.CreateBranch(nullptr, 1);
        std::vector<CBlock> vB = node.CreateBranch(nullptr, 1);
        CBlock& first = (nOrder % 2 == 0) ? vA[0] : vB[0];
        CBlock& second = (nOrder % 2 == 0) ? vB[0] : vA[0];
        ASSERT_TRUE(node.ProcessBlock(first));
        ASSERT_TRUE(node.ProcessBlock(second));
        ASSERT_EQ(node.Tip()->GetBlockHash(), first.GetHash());
        ASSERT_TRUE(node.Restart());
        {
            // As start-up does after loading.
            CValidationState state;
            ASSERT_TRUE(ActivateBestChain(state));
        }
        EXPECT_EQ(node.Tip()->GetBlockHash(), first.GetHash()) << "order " << nOrder;
        CheckBlockIndex();
    }
}
