/*
 * Checks block index entries, the chain that lists them by height, their ordering by work and
 * their disk positions, without a database or any mined block. Tests that need ancestry build it
 * in a CTestBlockTree, which owns the entries and hands out raw pointers; the position of a
 * pointer in the returned vector then tells its height, and expected answers come from those
 * positions, from literal tables or from a plain recomputation beside the call. Entries must
 * therefore not be used after their tree is gone. The super-majority tests also change a window
 * size in the global chain parameters and put the previous value back when they end.
 */
#include "chain.h"

#include "chainparams.h"
#include "streams.h"
#include "utilstrencodings.h"
#include "clientversion.h"
#include "tinyformat.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <memory>
#include <vector>

namespace {

/**
 * Block-index entries with hashes of their own, built as a tree: each entry is created on top
 * of a parent (or as a genesis), with its height, skip pointer and a distinct hash.
 */
class CTestBlockTree
{
public:
    CTestBlockTree() = default;
    // Each entry points at a hash and a parent stored in this same tree, so a copy would need
    // every one of those pointers redirected; copying is ruled out instead.
    CTestBlockTree(const CTestBlockTree&) = delete;
    CTestBlockTree& operator=(const CTestBlockTree&) = delete;

    // The tree keeps ownership of the returned entry. A null pprev starts another genesis at
    // height 0, so one tree can hold several unrelated chains.
    CBlockIndex* Add(CBlockIndex* pprev, unsigned int nTime = 0)
    {
        // The counter is raised before use, so the first hash is 1 and no entry gets the zero
        // hash, which stands for "no previous block" in a genesis header. Hashes are distinct
        // within one tree but repeat from one tree to the next.
        hashes.push_back(uint256(++nNextHash));
        entries.emplace_back(new CBlockIndex());
        CBlockIndex* pindex = entries.back().get();
        // The entry borrows its hash by address. This is why the hashes must not move when more
        // are added, as they could in a vector.
        pindex->phashBlock = &hashes.back();
        pindex->pprev = pprev;
        pindex->nHeight = pprev ? pprev->nHeight + 1 : 0;
        pindex->nTime = nTime;
        // Comes after the parent and the height are set, because the skip target is derived from
        // both.
        pindex->BuildSkip();
        return pindex;
    }

    /** A chain of nLength entries on top of pprev (a new genesis when null); returns them by height offset. */
    std::vector<CBlockIndex*> Extend(CBlockIndex* pprev, int nLength)
    {
        // Element i has the height of pprev plus 1 plus i: on top of height 50000, element 0 is
        // height 50001, which is the offset the tests subtract. From a null parent the index
        // equals the height.
        std::vector<CBlockIndex*> v;
        for (int i = 0; i < nLength; i++) {
            pprev = Add(pprev);
            v.push_back(pprev);
        }
        return v;
    }

private:
    // Deques keep the addresses of their elements when they grow at the end.
    std::deque<uint256> hashes;
    // Declared after the hashes and so destroyed before them: no entry outlives the hash it points
    // at.
    std::deque<std::unique_ptr<CBlockIndex>> entries;
    uint64_t nNextHash = 0;
};

} // namespace

TEST(ChainTests, SkipHeights)
{
    CTestBlockTree tree;
    // Heights 0 to 100001, so that the last row of the table below still has an entry.
    std::vector<CBlockIndex*> chain = tree.Extend(nullptr, 100002);

    // Even heights in the table skip to themselves with the lowest set bit cleared: 12 is 1100 in
    // binary and gives 1000, or 8. Odd heights above 1 clear the two lowest set bits of the height
    // less one and add one back: for 101, 100 becomes 96, then 64, and the answer is 65. Height 1
    // can only skip to genesis.
    struct {
        int nHeight;
        int nSkipHeight;
    } const cases[] = {
        {1, 0}, {2, 0}, {3, 1}, {4, 0}, {5, 1}, {6, 4}, {7, 1}, {10, 8}, {12, 8}, {13, 1},
        {100, 96}, {101, 65}, {1000, 992}, {1001, 961}, {4096, 0}, {100000, 99968}, {100001, 99841},
    };
    EXPECT_EQ(chain[0]->pskip, nullptr);
    for (const auto& c : cases) {
        // An assertion that ends the test, since the next lines dereference the skip pointer.
        ASSERT_NE(chain[c.nHeight]->pskip, nullptr) << c.nHeight;
        EXPECT_EQ(chain[c.nHeight]->pskip->nHeight, c.nSkipHeight) << c.nHeight;
        // Comparing the pointer as well as the height shows that the skip leads to this chain's
        // own entry and not just to one of equal height.
        EXPECT_EQ(chain[c.nHeight]->pskip, chain[c.nSkipHeight]) << c.nHeight;
    }
    // Every skip points strictly lower, to an ancestor.
    for (int h = 1; h < (int)chain.size(); h++) {
        ASSERT_LT(chain[h]->pskip->nHeight, h);
        ASSERT_EQ(chain[h]->pskip, chain[chain[h]->pskip->nHeight]);
    }
}

TEST(ChainTests, GetAncestorOnLongChainAndForks)
{
    CTestBlockTree tree;
    std::vector<CBlockIndex*> chain = tree.Extend(nullptr, 100000);
    // A fork from height 50000 and a fork of that fork from 70000.
    std::vector<CBlockIndex*> fork = tree.Extend(chain[50000], 30000);
    // Index 19999 of the first fork is height 70000, so this second fork covers heights 70001 to
    // 80000, while the first runs from 50001 to 80000.
    std::vector<CBlockIndex*> fork2 = tree.Extend(fork[70000 - 50001], 10000);

    // The strides here and below are odd, so the targets alternate between even and odd heights,
    // which have different skip rules.
    for (int h = 0; h < 100000; h += 97)
        ASSERT_EQ(chain.back()->GetAncestor(h), chain[h]) << h;
    for (int h = 0; h <= 50000; h += 113)
        ASSERT_EQ(fork.back()->GetAncestor(h), chain[h]) << h;
    for (int h = 50001; h < 80001; h += 7)
        ASSERT_EQ(fork.back()->GetAncestor(h), fork[h - 50001]) << h;
    for (int h = 0; h < 80001; h += 101) {
        // The expected entry changes owner twice on the way up: the trunk through height 50000,
        // the first fork through 70000, then the second. Height 70001, for example, is element 0
        // of the second fork.
        const CBlockIndex* pexpected = h <= 50000 ? chain[h] : h <= 70000 ? fork[h - 50001] : fork2[h - 70001];
        ASSERT_EQ(fork2.back()->GetAncestor(h), pexpected) << h;
    }
    // From every starting height to a spread of targets, each answer is the entry the parents lead to.
    for (int nFrom = 1; nFrom < 100000; nFrom += 9973) {
        // The stride grows with the starting height to keep the work bounded: from 9974 it is 200,
        // which gives 50 targets, while from 1 both heights are tried.
        for (int h = 0; h <= nFrom; h += 1 + nFrom / 50)
            ASSERT_EQ(chain[nFrom]->GetAncestor(h), chain[h]) << nFrom << " " << h;
    }

    // The lookup also works through a pointer to const. An entry is its own ancestor at its own
    // height; a negative height or one above the entry gives null.
    const CBlockIndex* pconst = chain[1234];
    EXPECT_EQ(pconst->GetAncestor(1234), chain[1234]);
    EXPECT_EQ(pconst->GetAncestor(0), chain[0]);
    EXPECT_EQ(pconst->GetAncestor(-1), nullptr);
    EXPECT_EQ(pconst->GetAncestor(1235), nullptr);
    EXPECT_EQ(chain[0]->GetAncestor(0), chain[0]);
    EXPECT_EQ(chain[0]->GetAncestor(1), nullptr);
}

TEST(ChainTests, GetAncestorWithoutSkipPointers)
{
    // Entries whose skip was never built still answer through their parents.
    CTestBlockTree tree;
    std::vector<CBlockIndex*> chain = tree.Extend(nullptr, 300);
    // Clears pointers that the tree did build, leaving pprev as the only way down.
    for (CBlockIndex* pindex : chain)
        pindex->pskip = nullptr;
    for (int h = 0; h < 300; h++)
        ASSERT_EQ(chain.back()->GetAncestor(h), chain[h]);
}

TEST(ChainTests, MedianTimePast)
{
    CTestBlockTree tree;
    // Times out of order so that the median differs from the middle entry's own time.
    const unsigned int vTimes[] = {1000, 1500, 900, 1200, 3000, 50, 2000, 1800, 1700, 1100, 4000, 10, 2500, 1300};
    // Entries are added in the order of the times above, so index h in the array, in this vector
    // and in the chain all mean the same height.
    std::vector<CBlockIndex*> chain;
    CBlockIndex* pprev = nullptr;
    for (unsigned int nTime : vTimes) {
        pprev = tree.Add(pprev, nTime);
        chain.push_back(pprev);
    }

    for (size_t h = 0; h < chain.size(); h++) {
        std::vector<int64_t> vWindow;
        // The window is the entry and up to ten before it. The test on h comes first because h is
        // unsigned and h - 10 would wrap around below height 10.
        for (size_t i = (h >= 10 ? h - 10 : 0); i <= h; i++)
            vWindow.push_back(vTimes[i]);
        std::sort(vWindow.begin(), vWindow.end());
        // Integer division picks the upper of the two middle values when the window has an even
        // size.
        EXPECT_EQ(chain[h]->GetMedianTimePast(), vWindow[vWindow.size() / 2]) << h;
    }
    EXPECT_EQ(chain[0]->GetMedianTimePast(), 1000);
    // Height 3: the sorted four times are 900, 1000, 1200, 1500; index 2.
    EXPECT_EQ(chain[3]->GetMedianTimePast(), 1200);
    // Height 10 and on: the sixth smallest of eleven.
    EXPECT_EQ(chain[10]->GetMedianTimePast(), 1500);
    // The window has moved to heights 3 to 13, so the first three times no longer count. Sorted,
    // it begins 10, 50, 1100, 1200, 1300, 1700, and the sixth value is the median.
    EXPECT_EQ(chain[13]->GetMedianTimePast(), 1700);
}

TEST(ChainTests, SetTipContainsNextAndHeight)
{
    CTestBlockTree tree;
    std::vector<CBlockIndex*> main = tree.Extend(nullptr, 20);
    std::vector<CBlockIndex*> fork = tree.Extend(main[9], 15); // heights 10..24

    CChain chain;
    // An empty chain reports height -1 and answers lookups with null, so callers can ask before
    // any tip is set.
    EXPECT_EQ(chain.Height(), -1);
    EXPECT_EQ(chain.Tip(), nullptr);
    EXPECT_EQ(chain.Genesis(), nullptr);
    EXPECT_EQ(chain[0], nullptr);
    EXPECT_FALSE(chain.Contains(main[0]));

    chain.SetTip(main.back());
    EXPECT_EQ(chain.Height(), 19);
    EXPECT_EQ(chain.Tip(), main.back());
    EXPECT_EQ(chain.Genesis(), main[0]);
    for (int h = 0; h < 20; h++) {
        EXPECT_EQ(chain[h], main[h]);
        EXPECT_TRUE(chain.Contains(main[h]));
        // The tip has no successor, hence null at height 19.
        EXPECT_EQ(chain.Next(main[h]), h < 19 ? main[h + 1] : nullptr);
    }
    EXPECT_EQ(chain[-1], nullptr);
    EXPECT_EQ(chain[20], nullptr);
    // This entry has height 10, which the chain also covers, but with a different entry:
    // membership is decided by identity, not by height.
    EXPECT_FALSE(chain.Contains(fork[0]));
    EXPECT_EQ(chain.Next(fork[0]), nullptr);

    // Onto the fork: the shared part stays, the heights above the fork point change, the chain grows.
    chain.SetTip(fork.back());
    EXPECT_EQ(chain.Height(), 24);
    for (int h = 0; h <= 9; h++)
        EXPECT_EQ(chain[h], main[h]);
    for (int h = 10; h <= 24; h++)
        EXPECT_EQ(chain[h], fork[h - 10]);
    EXPECT_FALSE(chain.Contains(main[10]));
    // Both branches share this entry as parent; the answer follows whichever branch is active and
    // was main[10] before the switch.
    EXPECT_EQ(chain.Next(main[9]), fork[0]);

    // Back to a lower entry: the vector is cut there.
    chain.SetTip(main[5]);
    EXPECT_EQ(chain.Height(), 5);
    EXPECT_EQ(chain.Tip(), main[5]);
    EXPECT_EQ(chain[6], nullptr);
    EXPECT_EQ(chain.Next(main[5]), nullptr);

    // A null tip empties the chain again, back to the state it had when constructed.
    chain.SetTip(nullptr);
    EXPECT_EQ(chain.Height(), -1);
    EXPECT_EQ(chain.Tip(), nullptr);
}

TEST(ChainTests, TipOfProofOfStake)
{
    CTestBlockTree tree;
    std::vector<CBlockIndex*> blocks = tree.Extend(nullptr, 10);
    CChain chain;
    chain.SetTip(blocks.back());
    // All proof of work above genesis: the genesis entry.
    EXPECT_EQ(chain.Tip(true), blocks[0]);
    EXPECT_EQ(chain.Tip(false), blocks[9]);

    // The flags are set on the entries after the tip was. The chain holds pointers to them, so the
    // next question sees the change without another SetTip.
    blocks[4]->nStakeFlags |= BLOCK_IS_STAKE;
    blocks[6]->nStakeFlags |= BLOCK_IS_STAKE;
    // The highest stake entry wins over the one at height 4, and the work entries at 7 to 9 above
    // it are passed over.
    EXPECT_EQ(chain.Tip(true), blocks[6]);
    blocks[9]->nStakeFlags |= BLOCK_IS_STAKE;
    EXPECT_EQ(chain.Tip(true), blocks[9]);
}

namespace {
// Turns a locator's hashes back into heights by searching the given entries. A hash that none of
// them has becomes -1, which no expected list contains, so a foreign entry shows up as a mismatch.
std::vector<int> LocatorHeights(const CBlockLocator& locator, const std::vector<CBlockIndex*>& blocks)
{
    std::vector<int> vHeights;
    for (const uint256& hash : locator.vHave) {
        int nFound = -1;
        for (const CBlockIndex* pindex : blocks) {
            if (pindex->GetBlockHash() == hash) nFound = pindex->nHeight;
        }
        vHeights.push_back(nFound);
    }
    return vHeights;
}

// Computes the locator's shape from the tip height alone, without entries, as a second opinion on
// GetLocator.
std::vector<int> ExpectedLocatorHeights(int nTip)
{
    std::vector<int> v;
    int nStep = 1;
    int h = nTip;
    while (true) {
        v.push_back(h);
        if (h == 0) break;
        // The clamp makes genesis the last height however large the step has become. From 999, the
        // eleventh height is 989; the step to 988 is still 1, and the steps after it are 2, 4, 8
        // and so on.
        const int nNext = std::max(h - nStep, 0);
        // The step doubles only after it was used.
        if (v.size() > 10) nStep *= 2;
        h = nNext;
    }
    return v;
}
} // namespace

TEST(ChainTests, Locators)
{
    CTestBlockTree tree;
    std::vector<CBlockIndex*> blocks = tree.Extend(nullptr, 1000);
    CChain chain;

    // With no tip there is nothing to start from, and the locator is empty instead of failing.
    EXPECT_TRUE(chain.GetLocator().vHave.empty());

    chain.SetTip(blocks[11]);
    const std::vector<int> vEleven = LocatorHeights(chain.GetLocator(), blocks);
    // Twelve heights with no gap: the step first doubles after the one from 1 to 0 was chosen, so
    // a chain this short is listed whole.
    EXPECT_EQ(vEleven, (std::vector<int>{11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0}));

    chain.SetTip(blocks.back());
    const std::vector<int> vLong = LocatorHeights(chain.GetLocator(), blocks);
    EXPECT_EQ(vLong, ExpectedLocatorHeights(999));
    // The documented shape: dense for twelve, then doubling gaps, then genesis.
    const std::vector<int> vPrefix(vLong.begin(), vLong.begin() + 16);
    EXPECT_EQ(vPrefix, (std::vector<int>{999, 998, 997, 996, 995, 994, 993, 992, 991, 990, 989, 988, 986, 982, 974, 958}));
    // After 958 come 926, 862, 734 and 478; the next step of 512 would pass below zero and lands
    // on genesis.
    EXPECT_EQ(vLong.back(), 0);

    // From an entry given explicitly, on the chain.
    EXPECT_EQ(LocatorHeights(chain.GetLocator(blocks[500]), blocks), ExpectedLocatorHeights(500));
    EXPECT_EQ(LocatorHeights(chain.GetLocator(blocks[0]), blocks), (std::vector<int>{0}));

    // From an entry off the chain: its own ancestry through the skip pointers.
    std::vector<CBlockIndex*> fork = tree.Extend(blocks[700], 100);
    std::vector<CBlockIndex*> all = blocks;
    // Both sets are needed to name the heights, since the locator starts on the fork and continues
    // on the trunk below height 701.
    all.insert(all.end(), fork.begin(), fork.end());
    const CBlockLocator forkLocator = chain.GetLocator(fork.back());
    EXPECT_EQ(LocatorHeights(forkLocator, all), ExpectedLocatorHeights(800));
    // Heights alone cannot tell the fork from the trunk, which has entries at 701 to 800 too; the
    // hashes can. In the loop below, the listed heights from 800 down to 727 belong to the fork,
    // and from 663 down to the trunk.
    EXPECT_EQ(forkLocator.vHave[0], fork.back()->GetBlockHash());
    EXPECT_EQ(forkLocator.vHave[1], fork[fork.size() - 2]->GetBlockHash());
    for (size_t i = 0; i < forkLocator.vHave.size(); i++) {
        const int h = ExpectedLocatorHeights(800)[i];
        EXPECT_EQ(forkLocator.vHave[i], fork.back()->GetAncestor(h)->GetBlockHash()) << h;
    }
}

TEST(ChainTests, FindFork)
{
    CTestBlockTree tree;
    std::vector<CBlockIndex*> blocks = tree.Extend(nullptr, 500);
    std::vector<CBlockIndex*> fork = tree.Extend(blocks[300], 400); // up to height 700
    std::vector<CBlockIndex*> other = tree.Extend(nullptr, 50);     // another genesis

    CChain chain;
    EXPECT_EQ(chain.FindFork(blocks[10]), nullptr);

    chain.SetTip(blocks.back());
    // For an entry that is on the chain, the fork point is the entry itself.
    EXPECT_EQ(chain.FindFork(blocks[123]), blocks[123]);
    EXPECT_EQ(chain.FindFork(blocks.back()), blocks.back());
    // Higher than the chain and branching below it.
    EXPECT_EQ(chain.FindFork(fork.back()), blocks[300]);
    // Lower than the tip, on the fork.
    EXPECT_EQ(chain.FindFork(fork[50]), blocks[300]);
    // The two trees of ancestors never meet, not even at genesis, so there is no fork point.
    EXPECT_EQ(chain.FindFork(other.back()), nullptr);

    // A chain shorter than the entry's branch point.
    chain.SetTip(blocks[200]);
    // Both entries descend from the tip at height 200, so the tip itself is the last common entry,
    // although the fork leaves the trunk only at 300.
    EXPECT_EQ(chain.FindFork(fork.back()), blocks[200]);
    EXPECT_EQ(chain.FindFork(blocks[450]), blocks[200]);
}

TEST(ChainTests, EntryFromBlock)
{
    CBlock block;
    block.nVersion = 3;
    block.hashMerkleRoot = uint256(0xabcdef);
    block.nTime = 1600000000;
    block.nBits = 0x1e0fffff;
    block.nNonce = 42;

    CMutableTransaction coinbase;
    coinbase.vin.resize(1);
    coinbase.vout.push_back(CTxOut(5, CScript() << OP_TRUE));

    // One transaction: proof of work.
    block.vtx.push_back(CTransaction(coinbase));
    CBlockIndex powOne(block);
    EXPECT_EQ(powOne.nVersion, 3);
    EXPECT_EQ(powOne.hashMerkleRoot, uint256(0xabcdef));
    EXPECT_EQ(powOne.nTime, 1600000000u);
    EXPECT_EQ(powOne.nBits, 0x1e0fffffu);
    EXPECT_EQ(powOne.nNonce, 42u);
    EXPECT_EQ(powOne.nStakeFlags, 0u);
    EXPECT_TRUE(powOne.stakePrevout.IsNull());
    EXPECT_EQ(powOne.nTimeStake, 0u);
    EXPECT_TRUE(powOne.IsProofOfWork());
    EXPECT_EQ(powOne.nStatus, 0u);
    // Building an entry from a block copies the header fields and the stake data only: the
    // transaction count and the status stay zero although the block holds a transaction.
    EXPECT_EQ(powOne.nTx, 0u);

    // A second transaction that is not a coin stake: still proof of work.
    CMutableTransaction spend;
    spend.vin.push_back(CTxIn(COutPoint(uint256(7), 1)));
    spend.vout.push_back(CTxOut(1, CScript() << OP_TRUE));
    block.vtx.push_back(CTransaction(spend));
    CBlockIndex powTwo(block);
    EXPECT_EQ(powTwo.nStakeFlags, 0u);
    EXPECT_TRUE(powTwo.stakePrevout.IsNull());
    EXPECT_EQ(powTwo.nTimeStake, 0u);

    // A coin stake second: the stake's outpoint and the block time.
    CMutableTransaction stake;
    stake.vin.push_back(CTxIn(COutPoint(uint256(99), 3)));
    // An empty first output followed by a paying one is what sets this transaction apart from the
    // plain spend above.
    stake.vout.push_back(CTxOut(0, CScript()));
    stake.vout.push_back(CTxOut(10, CScript() << OP_TRUE));
    block.vtx[1] = CTransaction(stake);
    CBlockIndex pos(block);
    // Compared for equality, so the constructor must set the stake flag and no other; the entropy
    // and modifier flags have setters of their own.
    EXPECT_EQ(pos.nStakeFlags, (unsigned int)BLOCK_IS_STAKE);
    EXPECT_TRUE(pos.IsProofOfStake());
    EXPECT_EQ(pos.stakePrevout, COutPoint(uint256(99), 3));
    EXPECT_EQ(pos.nTimeStake, 1600000000u);
}

TEST(ChainTests, DefaultEntry)
{
    CBlockIndex index;
    EXPECT_EQ(index.phashBlock, nullptr);
    EXPECT_EQ(index.pprev, nullptr);
    EXPECT_EQ(index.pskip, nullptr);
    EXPECT_TRUE(index.stakePrevout.IsNull());
    EXPECT_EQ(index.stakePrevout.n, 0xFFFFFFFFu);
    EXPECT_EQ(index.nChainWork, uint256());
    // File number 0 is a real file, as the serialization cases of DiskPositions show, so it cannot
    // mark a missing position. The null positions below come from the status bits being clear.
    EXPECT_EQ(index.nFileNum, 0);
    EXPECT_EQ(index.nSequenceId, 0u);
    EXPECT_TRUE(index.DataPos().IsNull());
    EXPECT_TRUE(index.UndoPos().IsNull());
}

TEST(ChainTests, ValidityLevels)
{
    // Each row gives a starting status, the level asked about, the two expected answers and the
    // status afterwards. In the second row the level rises from linked to transactions while the
    // data bit survives. Either failure flag makes both answers false and leaves the status as it
    // was, even when the level reached is high enough.
    struct {
        unsigned int nStatus;
        BlockStatus nUpTo;
        bool fValid;
        bool fRaised;
        unsigned int nStatusAfter;
    } const cases[] = {
        {0, BLOCK_VALID_LINKED, false, true, BLOCK_VALID_LINKED},
        {BLOCK_VALID_LINKED | BLOCK_HAVE_DATA, BLOCK_VALID_TRANSACTIONS, false, true, BLOCK_VALID_TRANSACTIONS | BLOCK_HAVE_DATA},
        {BLOCK_VALID_TRANSACTIONS | BLOCK_HAVE_MASK, BLOCK_VALID_SCRIPTS, false, true, BLOCK_VALID_SCRIPTS | BLOCK_HAVE_MASK},
        {BLOCK_VALID_SCRIPTS, BLOCK_VALID_SCRIPTS, true, false, BLOCK_VALID_SCRIPTS},
        {BLOCK_VALID_SCRIPTS, BLOCK_VALID_LINKED, true, false, BLOCK_VALID_SCRIPTS},
        {BLOCK_VALID_TRANSACTIONS | BLOCK_FAILED_ANCESTOR, BLOCK_VALID_SCRIPTS, false, false,
         BLOCK_VALID_TRANSACTIONS | BLOCK_FAILED_ANCESTOR},
        {BLOCK_VALID_SCRIPTS | BLOCK_FAILED_SELF, BLOCK_VALID_LINKED, false, false, BLOCK_VALID_SCRIPTS | BLOCK_FAILED_SELF},
        {BLOCK_VALID_LINKED, BLOCK_VALID_NONE, true, false, BLOCK_VALID_LINKED},
    };
    for (const auto& c : cases) {
        CBlockIndex index;
        index.nStatus = c.nStatus;
        // Asked before RaiseValidity, which may change the status that this answer depends on.
        EXPECT_EQ(index.IsValid(c.nUpTo), c.fValid) << c.nStatus << " " << c.nUpTo;
        EXPECT_EQ(index.RaiseValidity(c.nUpTo), c.fRaised) << c.nStatus << " " << c.nUpTo;
        EXPECT_EQ(index.nStatus, c.nStatusAfter) << c.nStatus << " " << c.nUpTo;
    }
}

TEST(ChainTestsDeathTest, ValidityTakesOnlyALevel)
{
    CBlockIndex index;
    // The level argument must lie within the validity mask; a data or failure flag trips an
    // assertion, whose text is matched here. The call runs in a child process, so the test itself
    // goes on.
    EXPECT_DEATH(index.IsValid(BLOCK_HAVE_DATA), "nUpTo & ~BLOCK_VALID_MASK");
    EXPECT_DEATH(index.RaiseValidity(BLOCK_FAILED_SELF), "nUpTo & ~BLOCK_VALID_MASK");
}

TEST(ChainTests, DiskPositions)
{
    CBlockIndex index;
    index.nFileNum = 3;
    index.nDataOffset = 1000;
    index.nUndoOffset = 2000;
    // File and offsets are filled in but no status bit is set, so both positions are still null.
    EXPECT_TRUE(index.DataPos().IsNull());
    EXPECT_TRUE(index.UndoPos().IsNull());
    index.nStatus = BLOCK_HAVE_DATA;
    EXPECT_EQ(index.DataPos(), CDiskBlockPos(3, 1000));
    EXPECT_TRUE(index.UndoPos().IsNull());
    index.nStatus = BLOCK_HAVE_DATA | BLOCK_HAVE_UNDO;
    // Block data and undo data share one file number and differ only in the offset and in the
    // status bit that makes each visible.
    EXPECT_EQ(index.UndoPos(), CDiskBlockPos(3, 2000));

    CDiskBlockPos pos;
    EXPECT_TRUE(pos.IsNull());
    EXPECT_EQ(pos.nFileNum, -1);
    EXPECT_EQ(pos.nOffset, 0u);

    // Both numbers are written in a variable length of seven bits per byte, with the high bit set
    // on all but the last. One is subtracted for each further byte: 300 is 2 * 128 + 44, stored as
    // 81 2c, where the 1 stands for 2. 127 is the largest value that fits in one byte.
    struct {
        int nFileNum;
        unsigned int nOffset;
        const char* pszHex;
    } const cases[] = {
        {0, 0, "0000"},
        {1, 8, "0108"},
        {127, 128, "7f8000"},
        {300, 16384, "812cff00"},
    };
    for (const auto& c : cases) {
        CDataStream ss(SER_DISK, CLIENT_VERSION);
        ss << CDiskBlockPos(c.nFileNum, c.nOffset);
        EXPECT_EQ(HexStr(ss.begin(), ss.end()), c.pszHex);
        CDiskBlockPos back;
        ss >> back;
        EXPECT_EQ(back, CDiskBlockPos(c.nFileNum, c.nOffset));
    }
}

TEST(ChainTests, WorkComparator)
{
    // One array, so that the addresses compared in the tie-break below have a defined order.
    CBlockIndex entries[4];
    CBlockIndexWorkComparator less;

    // Less work sorts first.
    entries[0].nChainWork = uint256(10);
    entries[1].nChainWork = uint256(20);
    entries[0].nSequenceId = 1;
    entries[1].nSequenceId = 100;
    // Work decides first: entry 1 ranks higher although it arrived much later.
    EXPECT_TRUE(less(&entries[0], &entries[1]));
    EXPECT_FALSE(less(&entries[1], &entries[0]));

    // Equal work: the earlier arrival ranks higher (sorts later).
    entries[2].nChainWork = uint256(20);
    entries[2].nSequenceId = 5;
    EXPECT_TRUE(less(&entries[1], &entries[2]));
    EXPECT_FALSE(less(&entries[2], &entries[1]));

    // Equal work and arrival: the lower address ranks higher.
    entries[3].nChainWork = uint256(20);
    entries[3].nSequenceId = 5;
    EXPECT_TRUE(less(&entries[3], &entries[2]));
    EXPECT_FALSE(less(&entries[2], &entries[3]));

    // Not before itself.
    EXPECT_FALSE(less(&entries[2], &entries[2]));

    // Arrival numbers compare unsigned.
    entries[0].nChainWork = entries[1].nChainWork = uint256(5);
    // Read as a signed number this would be negative and count as the earliest arrival, which
    // would reverse the result below.
    entries[0].nSequenceId = 0x80000000u;
    entries[1].nSequenceId = 1;
    EXPECT_TRUE(less(&entries[0], &entries[1]));
}

TEST(ChainTests, StakeEntropyBit)
{
    SelectParams(CBaseChainParams::UNITTEST);
    // The expected bit is the lowest bit of the hash, found in the last hex digit: d is 13, odd,
    // and gives 1, while 2 gives 0. The leading digits of the last two rows have no influence.
    struct {
        const char* pszHash;
        unsigned int nBit;
    } const cases[] = {
        {"0000000000000000000000000000000000000000000000000000000000000001", 1},
        {"00000000000000000000000000000000000000000000000000000000000000f2", 0},
        {"ff00000000000000000000000000000000000000000000000000000000000000", 0},
        {"8000000000000000000000000000000000000000000000000000000000000abd", 1},
    };
    for (const auto& c : cases) {
        uint256 hash(std::string(c.pszHash));
        CBlockIndex index;
        index.phashBlock = &hash;
        EXPECT_EQ(index.GetStakeEntropyBit(), c.nBit) << c.pszHash;
    }

    CBlockIndex index;
    // Only 0 and 1 are accepted; anything larger is refused and the flags stay untouched.
    EXPECT_FALSE(index.SetStakeEntropyBit(2));
    EXPECT_EQ(index.nStakeFlags, 0u);
    EXPECT_TRUE(index.SetStakeEntropyBit(0));
    EXPECT_EQ(index.nStakeFlags, 0u);
    EXPECT_TRUE(index.SetStakeEntropyBit(1));
    EXPECT_EQ(index.nStakeFlags, (unsigned int)BLOCK_ENTROPY_BIT);

    index.SetStakeModifier(0x0123456789abcdefULL, false);
    EXPECT_EQ(index.nStakeModifier, 0x0123456789abcdefULL);
    EXPECT_FALSE(index.GeneratedStakeModifier());
    index.SetStakeModifier(7, true);
    EXPECT_TRUE(index.GeneratedStakeModifier());
    // Storing a modifier adds its own flag and leaves the entropy bit set earlier in place.
    EXPECT_EQ(index.nStakeFlags, (unsigned int)(BLOCK_ENTROPY_BIT | BLOCK_NEW_MODIFIER));
}

TEST(ChainTests, SuperMajority)
{
    SelectParams(CBaseChainParams::UNITTEST);
    // The parameters outlive this test, so the window size is remembered here and restored on the
    // last line. The checks in between are of the kind that lets the test continue to that line
    // after a failure.
    const int nToCheckBefore = Params().ToCheckBlockUpgradeMajority();
    ModifiableParams()->setToCheckBlockUpgradeMajority(10);

    CTestBlockTree tree;
    std::vector<CBlockIndex*> blocks = tree.Extend(nullptr, 30);
    // Versions from the tip back: heights 29..20 alternate 4 and 2; below that all 4.
    for (CBlockIndex* pindex : blocks)
        pindex->nVersion = (pindex->nHeight >= 20 && pindex->nHeight % 2 == 0) ? 2 : 4;

    // With no entry at all, a requirement of zero is met and any other is not.
    EXPECT_TRUE(CBlockIndex::IsSuperMajority(4, nullptr, 0));
    EXPECT_FALSE(CBlockIndex::IsSuperMajority(4, nullptr, 1));
    // Only the last ten are examined: five of them have version 4.
    EXPECT_TRUE(CBlockIndex::IsSuperMajority(4, blocks[29], 5));
    EXPECT_FALSE(CBlockIndex::IsSuperMajority(4, blocks[29], 6));
    // The version is a minimum, so the entries of version 4 count here as well and all ten
    // qualify.
    EXPECT_TRUE(CBlockIndex::IsSuperMajority(2, blocks[29], 10));
    EXPECT_TRUE(CBlockIndex::IsSuperMajority(4, blocks[19], 10));
    // Near genesis fewer entries exist.
    EXPECT_TRUE(CBlockIndex::IsSuperMajority(4, blocks[2], 3));
    // Only heights 0 to 2 exist, and the missing entries count as not found.
    EXPECT_FALSE(CBlockIndex::IsSuperMajority(4, blocks[2], 4));

    ModifiableParams()->setToCheckBlockUpgradeMajority(0);
    EXPECT_FALSE(CBlockIndex::IsSuperMajority(2, blocks[29], 1));
    EXPECT_TRUE(CBlockIndex::IsSuperMajority(2, blocks[29], 0));
    ModifiableParams()->setToCheckBlockUpgradeMajority(nToCheckBefore);
}

// The remembered counts must give the plain walk's answer whatever the order of the questions:
// climbing a chain one block at a time (each answer from the parent's), descending, at random,
// with three thresholds taking turns in two slots, and on a side branch of a counted chain.
TEST(ChainTests, SuperMajorityAgreesWithTheWalkInEveryQueryOrder)
{
    SelectParams(CBaseChainParams::UNITTEST);
    const int nToCheckBefore = Params().ToCheckBlockUpgradeMajority();
    // The reference answer: counts from the entry towards genesis, stopping at the window's end,
    // at genesis or once enough are found.
    auto walk = [](int minVersion, const CBlockIndex* p, unsigned int nToCheck, unsigned int nRequired) {
        unsigned int nFound = 0;
        for (unsigned int i = 0; i < nToCheck && nFound < nRequired && p; i++, p = p->pprev)
            if (p->nVersion >= minVersion) nFound++;
        return nFound >= nRequired;
    };
    struct Case {
        const char* name;
        unsigned int nToCheck;
        int nOrder; // 0 climbing, 1 descending, 2 random
    } cases[] = {
        {"window 1, climbing", 1, 0},     {"window 7, climbing", 7, 0},     {"window 100, climbing", 100, 0},
        {"window 100, descending", 100, 1}, {"window 1000, random", 1000, 2}, {"window 40, random", 40, 2},
    };
    uint32_t nSeed = 12345;
    // A fixed seed and a plain generator give the same versions and query order on each run. The
    // shift drops the low bits, which repeat with short periods in a generator of this kind.
    auto next = [&nSeed]() { nSeed = nSeed * 1103515245u + 12345u; return nSeed >> 16; };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ModifiableParams()->setToCheckBlockUpgradeMajority((int)c.nToCheck);
        CTestBlockTree tree;
        std::vector<CBlockIndex*> blocks = tree.Extend(nullptr, 400);
        std::vector<CBlockIndex*> branch = tree.Extend(blocks[250], 60);
        // Versions run from 1 to 5, so each of the minimum versions 2, 3 and 4 is met by some
        // entries and missed by others. They are set before the first question, since later
        // answers may build on counts remembered from earlier ones.
        for (CBlockIndex* p : blocks) p->nVersion = 1 + (int)(next() % 5);
        for (CBlockIndex* p : branch) p->nVersion = 1 + (int)(next() % 5);
        std::vector<const CBlockIndex*> vQueries(blocks.begin(), blocks.end());
        if (c.nOrder == 1) std::reverse(vQueries.begin(), vQueries.end());
        if (c.nOrder == 2)
            for (size_t i = vQueries.size(); i > 1; i--) std::swap(vQueries[i - 1], vQueries[next() % i]);
        // The branch is asked about last, when its parent at height 250 has already been counted
        // as part of the trunk.
        vQueries.insert(vQueries.end(), branch.begin(), branch.end());
        int nMismatches = 0;
        for (const CBlockIndex* p : vQueries) {
            for (int minVersion : {2, 3, 4}) {
                // For a window of 100 these are 1, 50, 75, 100 and 101. The last can never be met,
                // and for a window of 1 the halves round down to 0, which is met at once.
                for (unsigned int nRequired : {1u, c.nToCheck / 2, c.nToCheck * 3 / 4, c.nToCheck, c.nToCheck + 1}) {
                    if (CBlockIndex::IsSuperMajority(minVersion, p, nRequired) != walk(minVersion, p, c.nToCheck, nRequired))
                        nMismatches++;
                }
            }
        }
        EXPECT_EQ(nMismatches, 0);
    }
    ModifiableParams()->setToCheckBlockUpgradeMajority(nToCheckBefore);
}

TEST(ChainTests, ToStringAndHeader)
{
    CTestBlockTree tree;
    CBlockIndex* genesis = tree.Add(nullptr);
    CBlockIndex* child = tree.Add(genesis, 77);
    child->nVersion = 5;
    child->hashMerkleRoot = uint256(0x1234);
    child->nBits = 0x1d00ffff;
    child->nNonce = 9;

    const std::string str = child->ToString();
    EXPECT_EQ(str, strprintf("CBlockIndex(pprev=%p, nHeight=1, merkle=%s, hashBlock=%s)", (const void*)genesis,
                             uint256(0x1234).ToString(), child->GetBlockHash().ToString()));

    const CBlockHeader header = child->GetBlockHeader();
    EXPECT_EQ(header.nVersion, 5);
    // An entry stores no previous hash; the header takes it from the parent entry, and a genesis
    // without a parent yields the zero hash, as checked at the end.
    EXPECT_EQ(header.hashPrevBlock, genesis->GetBlockHash());
    EXPECT_EQ(header.hashMerkleRoot, uint256(0x1234));
    EXPECT_EQ(header.nTime, 77u);
    EXPECT_EQ(header.nBits, 0x1d00ffffu);
    EXPECT_EQ(header.nNonce, 9u);
    EXPECT_EQ(genesis->GetBlockHeader().hashPrevBlock, uint256());
}
