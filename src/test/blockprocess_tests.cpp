/*
 * Runs blocks through the node's acceptance and activation code and checks which block becomes the
 * tip, what the index records and what the coin set holds afterwards. Each test builds a
 * CChainHarness, creates blocks or whole branches with it without submitting them, and then feeds
 * them to ProcessBlock or calls the lower-level functions directly. The chain state behind a
 * harness is global, as mapBlockIndex and chainActive are, so index lookups go around the harness
 * under cs_main, and one harness has to be gone before the next is built.
 */
#include "test/chain_harness.h"

#include "chain.h"
#include "main.h"
#include "validationinterface.h"
#include "validationstate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace {

// Returns null for a hash the index does not know. It uses find, since operator[] would insert an
// empty entry and make the block look known. The lock is released on return, so callers rely on
// the entry staying in the map.
CBlockIndex* LookUp(const uint256& hash)
{
    LOCK(cs_main);
    BlockMap::iterator it = mapBlockIndex.find(hash);
    return it == mapBlockIndex.end() ? nullptr : it->second;
}

// A node that only ever saw the winning chain: its coin set is what a reorganisation must leave.
CCoinsStats StatsOfFreshNode(const std::vector<CBlock>& vChain)
{
    CChainHarness fresh;
    for (CBlock block : vChain)
        EXPECT_TRUE(fresh.ProcessBlock(block));
    return fresh.CoinStats();
}

} // namespace

TEST(blockprocess_tests, GenesisIsTheTipOfANewDataDirectory)
{
    CChainHarness node;
    ASSERT_NE(node.Tip(), nullptr);
    EXPECT_EQ(node.Tip()->GetBlockHash(), Params().HashGenesisBlock());
    EXPECT_EQ(node.Tip()->nHeight, 0);
    // Stored in the first block file right after its 8-byte record header.
    EXPECT_EQ(node.Tip()->nFileNum, 0);
    EXPECT_EQ(node.Tip()->nDataOffset, 8u);
    EXPECT_EQ(node.Tip()->nChainTx, 1u);
}

TEST(blockprocess_tests, BlocksExtendTheTipAndStoredBlocksAreNotStoredAgain)
{
    CChainHarness node;
    for (int i = 0; i < 5; i++)
        ASSERT_TRUE(node.MineBlock());
    EXPECT_EQ(node.Tip()->nHeight, 5);
    EXPECT_EQ(node.Tip()->nChainTx, 6u);

    CBlock block = node.CreateBlock();
    ASSERT_TRUE(node.ProcessBlock(block));
    CBlockIndex* pindex = LookUp(block.GetHash());
    ASSERT_NE(pindex, nullptr);
    // Offset and file size are both kept for comparison: a second copy appended to the file would
    // raise nSize even if the index entry still pointed at the first.
    const unsigned int nOffset = pindex->nDataOffset;
    unsigned int nSizeBefore;
    {
        LOCK(cs_LastBlockFile);
        nSizeBefore = vinfoBlockFile[nLastBlockFile].nSize;
    }
    ASSERT_TRUE(node.ProcessBlock(block));
    EXPECT_EQ(pindex->nDataOffset, nOffset);
    LOCK(cs_LastBlockFile);
    EXPECT_EQ(vinfoBlockFile[nLastBlockFile].nSize, nSizeBefore);
}

TEST(blockprocess_tests, BlocksFedInAnyOrderEndOnTheMostWorkChain)
{
    // A fixed seed makes the order repeatable with the same standard library, and the failure
    // message names the seed to run again.
    for (unsigned int nSeed = 1; nSeed <= 3; nSeed++) {
        CChainHarness node;
        const CBlockIndex* pgenesis = node.Tip();
        std::vector<CBlock> vShort = node.CreateBranch(pgenesis, 3);
        std::vector<CBlock> vLong = node.CreateBranch(pgenesis, 6);
        std::vector<CBlock> vAll(vShort);
        vAll.insert(vAll.end(), vLong.begin(), vLong.end());
        std::mt19937 rng(nSeed);
        std::shuffle(vAll.begin(), vAll.end(), rng);

        // Blocks whose parent is unknown are refused; feed until nothing new is taken.
        bool fProgress = true;
        // Each pass takes the blocks whose parent is known by then, and LookUp makes later passes
        // skip what is stored. If the six long-branch blocks lie in reverse order, each pass
        // stores one of them, which makes six passes and a seventh that finds nothing new.
        while (fProgress) {
            fProgress = false;
            for (CBlock& block : vAll) {
                if (LookUp(block.GetHash()) != nullptr)
                    continue;
                if (LookUp(block.hashPrevBlock) == nullptr)
                    continue;
                EXPECT_TRUE(node.ProcessBlock(block));
                fProgress = true;
            }
        }
        ASSERT_NE(node.Tip(), nullptr);
        EXPECT_EQ(node.Tip()->GetBlockHash(), vLong.back().GetHash()) << "seed " << nSeed;
        EXPECT_EQ(node.Tip()->nHeight, 6);
    }
}

TEST(blockprocess_tests, UnknownParentIsRefusedWithoutStoring)
{
    CChainHarness node;
    std::vector<CBlock> vBranch = node.CreateBranch(node.Tip(), 2);
    CValidationState state;
    EXPECT_FALSE(node.ProcessBlock(vBranch[1], &state));
    EXPECT_EQ(state.GetReason(), "bad-prevblk");
    // Starts at -1 so that the 0 expected below must have been written by IsRejected.
    int nScore = -1;
    EXPECT_TRUE(state.IsRejected(nScore));
    EXPECT_EQ(nScore, 0);
    EXPECT_EQ(LookUp(vBranch[1].GetHash()), nullptr);
}

TEST(blockprocess_tests, ReorganisationLeavesTheSameCoinSetAsTheWinningChainAlone)
{
    // Depth 1 replaces just the tip; depth 10 takes back ten blocks in one reorganisation. In that
    // case the losing tip stands at height 2 + 10 = 12 and the winning one at 13.
    const int vDepths[] = {1, 10};
    for (int nDepth : vDepths) {
        std::vector<CBlock> vWinning;
        CCoinsStats statsReorged;
        {
            // This scope ends the first harness before StatsOfFreshNode builds another, since both
            // would work on the same global chain state. The results needed later are copied to
            // variables declared outside it.
            CChainHarness node;
            const CBlockIndex* pgenesis = node.Tip();
            std::vector<CBlock> vCommon = node.CreateBranch(pgenesis, 2);
            for (CBlock& block : vCommon)
                ASSERT_TRUE(node.ProcessBlock(block));
            const CBlockIndex* pfork = node.Tip();
            std::vector<CBlock> vLosing = node.CreateBranch(pfork, nDepth);
            for (CBlock& block : vLosing)
                ASSERT_TRUE(node.ProcessBlock(block));
            ASSERT_EQ(node.Tip()->GetBlockHash(), vLosing.back().GetHash());

            std::vector<CBlock> vBetter = node.CreateBranch(pfork, nDepth + 1);
            for (CBlock& block : vBetter)
                ASSERT_TRUE(node.ProcessBlock(block));
            ASSERT_EQ(node.Tip()->GetBlockHash(), vBetter.back().GetHash()) << "depth " << nDepth;
            statsReorged = node.CoinStats();
            vWinning = vCommon;
            vWinning.insert(vWinning.end(), vBetter.begin(), vBetter.end());
        }
        CCoinsStats statsFresh = StatsOfFreshNode(vWinning);
        EXPECT_EQ(statsReorged.hashBlock, statsFresh.hashBlock) << "depth " << nDepth;
        EXPECT_EQ(statsReorged.nTransactionOutputs, statsFresh.nTransactionOutputs) << "depth " << nDepth;
        // Compares the contents too: two sets can have as many outputs and still differ in one of
        // them.
        EXPECT_EQ(statsReorged.hashSerialized, statsFresh.hashSerialized) << "depth " << nDepth;
    }
}

TEST(blockprocess_tests, EqualWorkKeepsTheFirstArrival)
{
    CChainHarness node;
    const CBlockIndex* pgenesis = node.Tip();
    std::vector<CBlock> vFirst = node.CreateBranch(pgenesis, 2);
    std::vector<CBlock> vSecond = node.CreateBranch(pgenesis, 2);
    for (CBlock& block : vFirst)
        ASSERT_TRUE(node.ProcessBlock(block));
    // A true result means the block was accepted, not that it became the tip: the second branch
    // reaches the same height 2 and leaves the first active.
    for (CBlock& block : vSecond)
        ASSERT_TRUE(node.ProcessBlock(block));
    EXPECT_EQ(node.Tip()->GetBlockHash(), vFirst.back().GetHash());
}

TEST(blockprocess_tests, ChildStoredBeforeItsParentsDataWaitsUnlinked)
{
    CChainHarness node;
    std::vector<CBlock> vBranch = node.CreateBranch(node.Tip(), 2);
    LOCK(cs_main);
    // Headers first, then the child's data, then the parent's.
    CValidationState state;
    CBlockIndex* pindexParent = nullptr;
    CBlockIndex* pindexChild = nullptr;
    ASSERT_TRUE(AcceptBlockHeader(vBranch[0], state, &pindexParent));
    ASSERT_TRUE(AcceptBlock(vBranch[1], state, &pindexChild, nullptr));
    // A zero nChainTx says that some ancestor's transactions are still missing. The child has its
    // data on disk, but it waits in mapBlocksUnlinked under its parent and is no candidate for the
    // tip.
    EXPECT_EQ(pindexChild->nChainTx, 0u);
    EXPECT_EQ(pindexChild->nSequenceId, 0u);
    EXPECT_EQ(mapBlocksUnlinked.count(pindexParent), 1u);
    EXPECT_EQ(setBlockIndexCandidates.count(pindexChild), 0u);

    ASSERT_TRUE(AcceptBlock(vBranch[0], state, &pindexParent, nullptr));
    // The parent's data completes the count for both: genesis 1, parent 2, child 3. The child is
    // linked in the same call, right after its parent, so it gets the next sequence number.
    EXPECT_EQ(pindexParent->nChainTx, 2u);
    EXPECT_EQ(pindexChild->nChainTx, 3u);
    EXPECT_EQ(pindexChild->nSequenceId, pindexParent->nSequenceId + 1);
    EXPECT_EQ(mapBlocksUnlinked.count(pindexParent), 0u);
    EXPECT_EQ(setBlockIndexCandidates.count(pindexChild), 1u);
}

TEST(blockprocess_tests, InvalidBlockIsMarkedAndItsDescendantsNeverBecomeTheTip)
{
    CChainHarness node;
    ASSERT_TRUE(node.MineBlock());
    const CBlockIndex* pfork = node.Tip();

    // A transaction spending an output that does not exist passes the checks in itself and fails on connection.
    CMutableTransaction spend;
    spend.vin.resize(1);
    spend.vin[0].prevout = COutPoint(uint256(12345), 0);
    spend.vout.resize(1);
    spend.vout[0].scriptPubKey = CChainHarness::CoinbaseScript();
    spend.vout[0].nValue = 1 * COIN;
    CBlock bad = node.CreateBlock({spend}, pfork);
    // Accepted by the block road; the failure shows when it is connected.
    EXPECT_TRUE(node.ProcessBlock(bad));
    EXPECT_EQ(node.Tip(), pfork);
    CBlockIndex* pindexBad = LookUp(bad.GetHash());
    ASSERT_NE(pindexBad, nullptr);
    EXPECT_TRUE(pindexBad->nStatus & BLOCK_FAILED_SELF);

    // A child of the failed block is refused as a child of an invalid parent.
    {
        CBlock child = node.CreateBlock({}, pindexBad);
        CValidationState state;
        EXPECT_FALSE(node.ProcessBlock(child, &state));
        // The reason text is the same as for an unknown parent, but the score tells them apart: 0
        // there, 100 here.
        int nScore = 0;
        EXPECT_TRUE(state.IsRejected(nScore));
        EXPECT_EQ(nScore, 100);
        EXPECT_EQ(state.GetReason(), "bad-prevblk");
    }
    // The header of the failed block is a "duplicate".
    {
        LOCK(cs_main);
        CValidationState state;
        CBlockIndex* pindex = nullptr;
        EXPECT_FALSE(AcceptBlockHeader(bad, state, &pindex));
        EXPECT_EQ(state.GetReason(), "duplicate");
        EXPECT_EQ(pindex, pindexBad);
    }
    // The chain goes on from the good tip.
    ASSERT_TRUE(node.MineBlock());
    EXPECT_EQ(node.Tip()->pprev, pfork);
}

TEST(blockprocess_tests, InvalidateAndReconsider)
{
    CChainHarness node;
    for (int i = 0; i < 4; i++)
        ASSERT_TRUE(node.MineBlock());
    CBlockIndex* pindexTip = node.Tip();
    CBlockIndex* pindexMid = pindexTip->pprev->pprev; // height 2
    const CCoinsStats statsBefore = node.CoinStats();

    {
        LOCK(cs_main);
        CValidationState state;
        // Takes the chain back from height 4 to height 1. The block itself gets the SELF flag and
        // the old tip above it the ANCESTOR flag, so the cause can be told from its consequences.
        ASSERT_TRUE(InvalidateBlock(state, pindexMid));
        EXPECT_EQ(chainActive.Tip(), pindexMid->pprev);
        EXPECT_TRUE(pindexMid->nStatus & BLOCK_FAILED_SELF);
        EXPECT_TRUE(pindexTip->nStatus & BLOCK_FAILED_ANCESTOR);
    }
    {
        CValidationState state;
        // Runs after cs_main has been released. The invalidated blocks still have more work than
        // the tip, so the tip staying at height 1 shows that the failure flags keep them out.
        ASSERT_TRUE(ActivateBestChain(state));
        EXPECT_EQ(node.Tip(), pindexMid->pprev);
        CheckBlockIndex();
    }
    // A new block on the parent wins now.
    ASSERT_TRUE(node.MineBlock());
    EXPECT_EQ(node.Tip()->nHeight, 2);
    EXPECT_NE(node.Tip(), pindexMid);

    {
        LOCK(cs_main);
        CValidationState state;
        ASSERT_TRUE(ReconsiderBlock(state, pindexMid));
        EXPECT_EQ(pindexMid->nStatus & BLOCK_FAILED_MASK, 0u);
        EXPECT_EQ(pindexTip->nStatus & BLOCK_FAILED_MASK, 0u);
    }
    {
        CValidationState state;
        // With the flags cleared, the old branch of height 4 beats the replacement block at height
        // 2 and becomes active again.
        ASSERT_TRUE(ActivateBestChain(state));
    }
    EXPECT_EQ(node.Tip(), pindexTip);
    const CCoinsStats statsAfter = node.CoinStats();
    EXPECT_EQ(statsAfter.hashSerialized, statsBefore.hashSerialized);
    CheckBlockIndex();
}

TEST(blockprocess_tests, BadBlockSignatureCostsTheSenderAndIsNotStored)
{
    CChainHarness node;
    CBlock block = node.CreateBlock();
    // A proof-of-work block carries no signature.
    block.vchBlockSig.push_back(0x30);
    CValidationState state;
    EXPECT_FALSE(node.ProcessBlock(block, &state));
    int nScore = 0;
    EXPECT_TRUE(state.IsRejected(nScore));
    EXPECT_EQ(nScore, 100);
    EXPECT_EQ(state.GetCode(), REJECT_BROKEN_RULE);
    EXPECT_EQ(state.GetReason(), "bad-blk-signature");
    // A refusal leaves no index entry behind, so the corrected block can still be taken below.
    EXPECT_EQ(LookUp(block.GetHash()), nullptr);

    // The same block without the stray signature is fine.
    block.vchBlockSig.clear();
    EXPECT_TRUE(node.ProcessBlock(block));
    EXPECT_EQ(node.Tip()->GetBlockHash(), block.GetHash());
}

namespace {

// Records the tips in the order they are announced. The stored pointers belong to the block index,
// so they are read while the harness still exists.
struct CTipListener : public CValidationInterface {
    std::vector<const CBlockIndex*> vTips;
    void UpdatedBlockTip(const CBlockIndex* pindexNew) override { vTips.push_back(pindexNew); }
};

} // namespace

TEST(blockprocess_tests, ListenersHearEveryMoveOfTheTipOnce)
{
    CChainHarness node;
    CTipListener listener;
    RegisterValidationInterface(&listener);
    ASSERT_TRUE(node.MineBlock());
    const CBlockIndex* pindexFirst = node.Tip();
    ASSERT_TRUE(node.MineBlock());
    // A block already stored does not move the tip again.
    CBlock block = node.CreateBlock();
    ASSERT_TRUE(node.ProcessBlock(block));
    ASSERT_TRUE(node.ProcessBlock(block));
    UnregisterValidationInterface(&listener);
    // Two mined blocks and the first submission of the third block make three; its second
    // submission adds nothing.
    ASSERT_EQ(listener.vTips.size(), 3u);
    EXPECT_EQ(listener.vTips[0], pindexFirst);
    EXPECT_EQ(listener.vTips[2], node.Tip());
}
