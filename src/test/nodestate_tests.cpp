/*
 * Checks the state kept for each peer: its life with the peer, misbehaviour scores, the choice of
 * blocks to download, requests in flight, announcements and the fork found from a locator. The
 * tests run on index entries made in memory, with status bits and work set by hand, and call the
 * functions directly instead of sending messages. Creating and destroying a CNode fires the node
 * signals, so SetUp connects the handlers before a test makes its peers. Peers are locals of the
 * test bodies and are gone before TearDown disconnects the handlers again.
 */
#include "main.h"

#include "addrman.h"
#include "chain.h"
#include "chainparams.h"
#include "clientversion.h"
#include "net.h"
#include "streams.h"
#include "util.h"
#include "version.h"

#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

/**
 * A synthetic block index: a main line of headers whose first blocks are stored and form the
 * active chain, plus optional side branches. Peers are real peer objects (without sockets), so
 * the node signals create and drop their state. Restores the active chain, the index entries it
 * added, the options and the address book.
 */
class NodeStateTest : public ::testing::Test
{
protected:
    // Heights run to 2999, past the best known height 2000 used below and the last height in the
    // download window, 10 + 1024 = 1034.
    static constexpr int MAIN_LENGTH = 3000;
    static constexpr int ACTIVE_TIP = 10;

    // Index entries point at these hashes and at each other. A deque leaves its elements in place
    // when it grows at the end; a vector would move them and leave the pointers dangling.
    std::deque<uint256> vHashes;
    std::deque<CBlockIndex> vIndex;
    std::vector<CBlockIndex*> vMain;
    // TearDown must erase these, because the map holds pointers into vIndex, which dies with the
    // fixture.
    std::vector<uint256> vIndexed; // hashes this test put into mapBlockIndex
    CChain chainSaved;
    std::map<std::string, std::string> mapArgsSaved;

    void SetUp() override
    {
        SelectParams(CBaseChainParams::REGTEST);
        mapArgsSaved = mapArgs;
        RegisterNodeSignals(GetNodeSignals());
        for (int i = 0; i < MAIN_LENGTH; i++)
            vMain.push_back(Add(i == 0 ? nullptr : vMain.back(), i <= ACTIVE_TIP));
        LOCK(cs_main);
        chainSaved = chainActive;
        chainActive.SetTip(vMain[ACTIVE_TIP]);
    }

    void TearDown() override
    {
        {
            // chainActive also points into vIndex, so the saved chain has to be back before the
            // entries are destroyed.
            LOCK(cs_main);
            chainActive = chainSaved;
            for (const uint256& hash : vIndexed)
                mapBlockIndex.erase(hash);
        }
        UnregisterNodeSignals(GetNodeSignals());
        // An empty book read back empties the process-wide one.
        CAddrMan empty;
        CDataStream ss(SER_DISK, CLIENT_VERSION);
        ss << empty;
        ss >> addrman;
        mapArgs = mapArgsSaved;
        SelectParams(CBaseChainParams::UNITTEST);
    }

    /** A header on pprev with one unit of work more; stored (with its chain complete) or header only. */
    CBlockIndex* Add(CBlockIndex* pprev, bool fStored)
    {
        // The first hash is 1 shifted left by 128 bits, the next 2, and so on: distinct, never
        // null, and never equal to small values such as 77 that stand for unknown hashes.
        vHashes.push_back(uint256(vHashes.size() + 1) << 128);
        vIndex.emplace_back();
        CBlockIndex* pindex = &vIndex.back();
        pindex->phashBlock = &vHashes.back();
        pindex->pprev = pprev;
        pindex->nHeight = pprev ? pprev->nHeight + 1 : 0;
        // Work follows height alone, so more work means a greater height, also between branches:
        // height 5 has work 6, the tip at height 10 has 11.
        pindex->nChainWork = uint256(pindex->nHeight + 1);
        pindex->nStatus = fStored ? (BLOCK_VALID_TRANSACTIONS | BLOCK_HAVE_DATA) : BLOCK_VALID_LINKED;
        // A non-zero nChainTx says that the block and all its ancestors have their transactions;
        // with one counted per block it is the height plus one.
        pindex->nChainTx = fStored ? pindex->nHeight + 1 : 0;
        // Needs pprev and nHeight, so it comes after both are set.
        pindex->BuildSkip();
        return pindex;
    }

    // Makes an entry from Add findable by hash. Some tests call this with cs_main already held,
    // which works only because the lock is recursive.
    void Index(CBlockIndex* pindex)
    {
        LOCK(cs_main);
        mapBlockIndex[pindex->GetBlockHash()] = pindex;
        vIndexed.push_back(pindex->GetBlockHash());
    }

    // With an empty name the peer is known by its address and port. Destroying the returned
    // pointer is what drops the peer's state.
    std::unique_ptr<CNode> NewPeer(const char* pszAddr = "1.2.3.4")
    {
        return std::unique_ptr<CNode>(new CNode(INVALID_SOCKET, CAddress(CService(pszAddr, 14444)), "", false));
    }

    static std::vector<int> Heights(const std::vector<CBlockIndex*>& v)
    {
        std::vector<int> vHeights;
        for (const CBlockIndex* pindex : v)
            vHeights.push_back(pindex->nHeight);
        return vHeights;
    }

    // Both ends are included: Range(11, 26) is 16 heights.
    static std::vector<int> Range(int nFirst, int nLast)
    {
        std::vector<int> v;
        for (int i = nFirst; i <= nLast; i++)
            v.push_back(i);
        return v;
    }
};

} // namespace

TEST_F(NodeStateTest, StateLivesAndDiesWithThePeer)
{
    NodeId id;
    {
        std::unique_ptr<CNode> peer = NewPeer();
        id = peer->GetId();
        // Declared after peer, so the lock is released before the peer is destroyed at the end of
        // the block. The state pointer must not be used after that.
        LOCK(cs_main);
        CNodeState* state = State(id);
        ASSERT_NE(nullptr, state);
        EXPECT_EQ("1.2.3.4:14444", state->strName);
        EXPECT_EQ(CService("1.2.3.4", 14444), state->addrPeer);
        EXPECT_EQ(0, state->nMisbehaviorScore);
        EXPECT_EQ(nullptr, state->pindexBestKnown);
    }
    LOCK(cs_main);
    EXPECT_EQ(nullptr, State(id));
    CNodeStateStats stats;
    EXPECT_FALSE(GetNodeStateStats(id, stats));
}

TEST_F(NodeStateTest, MisbehavingFlagsTheBanOnceWhenTheThresholdIsCrossed)
{
    std::unique_ptr<CNode> peer = NewPeer();
    const NodeId id = peer->GetId();
    struct Step {
        int nAmount;
        int nScoreAfter;
        bool fBanFlagged; // on this call
    };
    // Only the step that takes the score from 50 to 100 raises the flag. Going on from 100 to 120
    // adds to the score but does not flag again.
    const std::vector<Step> steps = {{0, 0, false}, {50, 50, false}, {50, 100, true}, {20, 120, false}, {0, 120, false}};
    for (size_t i = 0; i < steps.size(); i++) {
        SCOPED_TRACE(i);
        Misbehaving(id, steps[i].nAmount);
        LOCK(cs_main);
        CNodeState* state = State(id);
        EXPECT_EQ(steps[i].nScoreAfter, state->nMisbehaviorScore);
        EXPECT_EQ(steps[i].fBanFlagged, state->fBanPending);
        // The send pass clears the flag once it has acted on it.
        state->fBanPending = false;
    }

    // The threshold is read at each call.
    mapArgs["-banscore"] = "10";
    std::unique_ptr<CNode> other = NewPeer("1.2.3.5");
    // 9 + 1 = 10 equals the new threshold, and reaching it is enough.
    Misbehaving(other->GetId(), 9);
    Misbehaving(other->GetId(), 1);
    {
        LOCK(cs_main);
        EXPECT_TRUE(State(other->GetId())->fBanPending);
    }
    // A peer that is gone is ignored.
    Misbehaving(other->GetId() + 1000, 100);
    // The call for the unknown id must not be charged to this peer: its score is still 10, not
    // 110.
    CNodeStateStats stats;
    ASSERT_TRUE(GetNodeStateStats(other->GetId(), stats));
    EXPECT_EQ(10, stats.nMisbehaviorScore);
}

TEST_F(NodeStateTest, ChoosesTheBlocksAfterTheLastCommonBlock)
{
    std::unique_ptr<CNode> peer = NewPeer();
    const NodeId id = peer->GetId();
    LOCK(cs_main);
    // Set directly, as if the peer had announced this block, so the main line need not be in
    // mapBlockIndex.
    State(id)->pindexBestKnown = vMain[2000];

    std::vector<CBlockIndex*> vBlocks;
    NodeId staller = -1;
    FindNextBlocksToDownload(id, 16, vBlocks, staller);
    EXPECT_EQ(Range(11, 26), Heights(vBlocks));
    EXPECT_EQ(-1, staller);
    // The peer's chain contains the whole active chain, so the last block in common is the tip.
    EXPECT_EQ(vMain[ACTIVE_TIP], State(id)->pindexLastCommon);

    // Never beyond the window of 1024 blocks after the last common block.
    vBlocks.clear();
    FindNextBlocksToDownload(id, 5000, vBlocks, staller);
    EXPECT_EQ(Range(11, ACTIVE_TIP + 1024), Heights(vBlocks));
    // The window ends this walk, but no block in it is in flight from another peer, so there is no
    // staller to name.
    EXPECT_EQ(-1, staller);

    // Nothing for a count of 0.
    vBlocks.clear();
    FindNextBlocksToDownload(id, 0, vBlocks, staller);
    EXPECT_TRUE(vBlocks.empty());
}

TEST_F(NodeStateTest, DownloadChoiceCases)
{
    struct Case {
        const char* pszName;
        int nBestKnown;
        int nInFlightFirst, nInFlightLast; // in flight from the other peer (0 = none)
        int nFailed;                       // height marked failed (0 = none)
        int nStoredUpTo;                   // stored past the tip with complete chains (0 = none)
        std::vector<int> vWant;
        bool fStallerIsOther;
        // -1 means that pindexLastCommon is still null.
        int nLastCommon;
    };
    // With 11 to 20 requested elsewhere, the next 16 are 21 to 36. With all of 11 to 1034
    // requested elsewhere, nothing is left in the window and the other peer is the staller. With
    // 11 to 15 stored, the common block moves from 10 to 15 and the choice starts at 16. A peer at
    // height 5 has work 6 against the tip's 11, so it is asked for nothing.
    const std::vector<Case> cases = {
        {"some in flight elsewhere", 2000, 11, 20, 0, 0, Range(21, 36), false, ACTIVE_TIP},
        {"window held up by the other peer", 2000, 11, ACTIVE_TIP + 1024, 0, 0, {}, true, ACTIVE_TIP},
        {"failed block ends the walk", 2000, 0, 0, 15, 0, Range(11, 14), false, ACTIVE_TIP},
        {"stored blocks move the common block", 2000, 0, 0, 0, 15, Range(16, 31), false, 15},
        {"less work than the tip", 5, 0, 0, 0, 0, {}, false, -1},
        {"peer's best is near", 13, 0, 0, 0, 0, Range(11, 13), false, ACTIVE_TIP},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        std::unique_ptr<CNode> peer = NewPeer("1.2.3.4");
        std::unique_ptr<CNode> other = NewPeer("1.2.3.5");
        LOCK(cs_main);
        State(peer->GetId())->pindexBestKnown = vMain[c.nBestKnown];
        if (c.nInFlightFirst)
            for (int h = c.nInFlightFirst; h <= c.nInFlightLast; h++)
                MarkBlockAsInFlight(other->GetId(), vMain[h]->GetBlockHash(), vMain[h]);
        if (c.nFailed)
            vMain[c.nFailed]->nStatus |= BLOCK_FAILED_SELF;
        for (int h = ACTIVE_TIP + 1; h <= c.nStoredUpTo; h++) {
            // The active chain stays at height 10: these blocks are stored but not connected.
            vMain[h]->nStatus |= BLOCK_HAVE_DATA;
            vMain[h]->nChainTx = h + 1;
        }

        std::vector<CBlockIndex*> vBlocks;
        NodeId staller = -1;
        FindNextBlocksToDownload(peer->GetId(), 16, vBlocks, staller);
        EXPECT_EQ(c.vWant, Heights(vBlocks));
        EXPECT_EQ(c.fStallerIsOther ? other->GetId() : -1, staller);
        const CBlockIndex* pindexCommon = State(peer->GetId())->pindexLastCommon;
        EXPECT_EQ(c.nLastCommon, pindexCommon ? pindexCommon->nHeight : -1);

        // A peer is never named as its own staller.
        if (c.fStallerIsOther) {
            // Gives the other peer the same best block, so that its empty result comes from its
            // own requests filling the window and not from having no known block.
            State(other->GetId())->pindexBestKnown = vMain[c.nBestKnown];
            std::vector<CBlockIndex*> vOther;
            NodeId stallerOther = -1;
            FindNextBlocksToDownload(other->GetId(), 16, vOther, stallerOther);
            EXPECT_TRUE(vOther.empty());
            EXPECT_EQ(-1, stallerOther);
        }

        // The entries are shared by the cases. A failed block left at 15 would end the walks of
        // later cases at 14.
        if (c.nFailed)
            vMain[c.nFailed]->nStatus &= ~BLOCK_FAILED_SELF;
        // Left as stored, heights 11 to 13 would not be chosen in the last case.
        for (int h = ACTIVE_TIP + 1; h <= c.nStoredUpTo; h++) {
            vMain[h]->nStatus &= ~BLOCK_HAVE_DATA;
            vMain[h]->nChainTx = 0;
        }
    }
    // The peers of each case were destroyed at the end of its round, which must have removed their
    // requests and lowered the counter.
    LOCK(cs_main);
    EXPECT_TRUE(mapBlocksInFlight.empty());
    EXPECT_EQ(0, nQueuedValidatedHeaders);
}

TEST_F(NodeStateTest, ForkOfThePeerIsFollowedFromWhereTheChainsMeet)
{
    // A side branch from height 8 that outgrows the active chain.
    std::vector<CBlockIndex*> vSide;
    // The branch takes heights 9 to 48, so vSide[i] has height 9 + i and its end has work 49
    // against the tip's 11.
    CBlockIndex* pprev = vMain[8];
    for (int i = 0; i < 40; i++)
        vSide.push_back(pprev = Add(pprev, false));
    std::unique_ptr<CNode> peer = NewPeer();
    LOCK(cs_main);
    State(peer->GetId())->pindexBestKnown = vSide.back();
    std::vector<CBlockIndex*> vBlocks;
    NodeId staller = -1;
    FindNextBlocksToDownload(peer->GetId(), 4, vBlocks, staller);
    // The common block lies below the tip: active blocks 9 and 10 are not on the peer's branch, so
    // its own blocks at those heights are chosen too.
    EXPECT_EQ(vMain[8], State(peer->GetId())->pindexLastCommon);
    ASSERT_EQ(4u, vBlocks.size());
    for (size_t i = 0; i < vBlocks.size(); i++)
        EXPECT_EQ(vSide[i], vBlocks[i]);
    EXPECT_EQ(vMain[8], LastCommonAncestor(vSide.back(), vMain[2000]));
    // When one block is an ancestor of the other, the answer is that block itself.
    EXPECT_EQ(vMain[5], LastCommonAncestor(vMain[5], vSide[3]));
}

TEST_F(NodeStateTest, InFlightBookkeepingFollowsRequestsArrivalsAndDisconnections)
{
    std::unique_ptr<CNode> a = NewPeer("1.2.3.4");
    std::unique_ptr<CNode> b = NewPeer("1.2.3.5");
    const uint256 hash11 = vMain[11]->GetBlockHash(), hash12 = vMain[12]->GetBlockHash();
    {
        LOCK(cs_main);
        MarkBlockAsInFlight(a->GetId(), hash11, vMain[11]);
        MarkBlockAsInFlight(a->GetId(), hash12, vMain[12]);
        // An arbitrary non-zero value, so that the reset to 0 below can be seen.
        State(a->GetId())->nStallStartMicros = 12345;
        EXPECT_EQ(2, State(a->GetId())->nInFlight);
        EXPECT_EQ(2, nQueuedValidatedHeaders);
        // One block with a known header, 11, was already queued from this peer when 12 was
        // requested.
        EXPECT_EQ(1, State(a->GetId())->listInFlight.back().nValidatedBefore);

        // Asked again from b: it leaves a's list and a's stall clock.
        MarkBlockAsInFlight(b->GetId(), hash11, vMain[11]);
        EXPECT_EQ(1, State(a->GetId())->nInFlight);
        EXPECT_EQ(1u, State(a->GetId())->listInFlight.size());
        EXPECT_EQ(0, State(a->GetId())->nStallStartMicros);
        EXPECT_EQ(1, State(b->GetId())->nInFlight);
        EXPECT_EQ(b->GetId(), mapBlocksInFlight[hash11].first);
        // The request moved from one peer to the other, so the total stays at 2.
        EXPECT_EQ(2, nQueuedValidatedHeaders);
    }
    CNodeStateStats stats;
    ASSERT_TRUE(GetNodeStateStats(a->GetId(), stats));
    EXPECT_EQ(std::vector<int>{12}, stats.vHeightInFlight);
    // Requesting a block sets neither the best known nor the common block; -1 reports that each is
    // unset.
    EXPECT_EQ(-1, stats.nSyncHeight);
    EXPECT_EQ(-1, stats.nCommonHeight);
    {
        LOCK(cs_main);
        MarkBlockAsReceived(hash12);
        MarkBlockAsReceived(hash12); // a second arrival changes nothing
        EXPECT_EQ(0, State(a->GetId())->nInFlight);
        // Block 11 is still in flight from b. Counting the second arrival too would have brought
        // this to 0.
        EXPECT_EQ(1, nQueuedValidatedHeaders);
    }
    // A peer that goes with blocks in flight takes them with it.
    b.reset();
    LOCK(cs_main);
    EXPECT_TRUE(mapBlocksInFlight.empty());
    EXPECT_EQ(0, nQueuedValidatedHeaders);
}

TEST_F(NodeStateTest, AnnouncementsOfUnknownBlocksCountOnceIndexed)
{
    std::unique_ptr<CNode> peer = NewPeer();
    const NodeId id = peer->GetId();
    Index(vMain[300]);
    LOCK(cs_main);
    UpdateBlockAvailability(id, vMain[300]->GetBlockHash());
    EXPECT_EQ(vMain[300], State(id)->pindexBestKnown);

    // Not in the index yet: remembered, then used once it is.
    UpdateBlockAvailability(id, vMain[500]->GetBlockHash());
    EXPECT_EQ(vMain[300], State(id)->pindexBestKnown);
    EXPECT_EQ(vMain[500]->GetBlockHash(), State(id)->hashLastUnknown);
    // Trying again while the hash is still not indexed must neither lose it nor change the best
    // block.
    ProcessBlockAvailability(id);
    EXPECT_EQ(vMain[300], State(id)->pindexBestKnown);
    Index(vMain[500]);
    ProcessBlockAvailability(id);
    EXPECT_EQ(vMain[500], State(id)->pindexBestKnown);
    EXPECT_TRUE(State(id)->hashLastUnknown == 0);

    // A block with less work does not replace the best known one.
    Index(vMain[400]);
    // Work 401 is less than the 501 of block 500.
    UpdateBlockAvailability(id, vMain[400]->GetBlockHash());
    EXPECT_EQ(vMain[500], State(id)->pindexBestKnown);
}

TEST_F(NodeStateTest, OutboundPeerThatBehavedIsReportedConnected)
{
    const CService addrGood("8.8.4.4", 14444);
    // In seconds, more than a day ago. A refreshed time lies near nOld + 100000, so the limit of
    // nOld + 50000 below separates old from new clearly.
    const int64_t nOld = GetAdjustedTime() - 100000;
    CAddress addr(addrGood);
    addr.nTime = nOld;
    ASSERT_TRUE(addrman.Add(addr, CNetAddr("8.8.8.8")));

    struct Case {
        bool fConnected;
        int nScore;
        bool fReported;
    };
    // The reported case must come last: once the time is refreshed it stays new, and later cases
    // that expect an old one would fail.
    for (const Case& c : std::vector<Case>{{false, 0, false}, {true, 5, false}, {true, 0, true}}) {
        {
            // The report is made when the peer is destroyed, so the scope ends before the address
            // book is read.
            std::unique_ptr<CNode> peer(new CNode(INVALID_SOCKET, CAddress(addrGood), "", false));
            LOCK(cs_main);
            State(peer->GetId())->fConnected = c.fConnected;
            State(peer->GetId())->nMisbehaviorScore = c.nScore;
        }
        // Relies on the book holding no other address, since Select picks among its entries.
        const CAddress addrSeen = addrman.Select();
        EXPECT_EQ(c.fReported, addrSeen.nTime > nOld + 50000) << c.fConnected << " " << c.nScore;
    }
}

TEST_F(NodeStateTest, ForkInTheIndexFromALocator)
{
    std::vector<CBlockIndex*> vSide;
    // The branch has stored blocks at heights 6 to 8 that are not in the active chain.
    CBlockIndex* pprev = vMain[5];
    for (int i = 0; i < 3; i++)
        vSide.push_back(pprev = Add(pprev, true));
    for (int h = 0; h <= ACTIVE_TIP; h++)
        Index(vMain[h]);
    for (CBlockIndex* pindex : vSide)
        Index(pindex);

    struct Case {
        const char* pszName;
        std::vector<uint256> vHave;
        CBlockIndex* pWant;
    };
    // Hashes are tried in the order given and the first one on the active chain wins, so 7 is
    // found before 3. When none is on it, the answer is the genesis block.
    const std::vector<Case> cases = {
        {"unknown hashes", {uint256(77), uint256(78)}, vMain[0]},
        {"side branch only", {vSide[2]->GetBlockHash(), vSide[0]->GetBlockHash()}, vMain[0]},
        {"first hash on the chain", {uint256(77), vSide[1]->GetBlockHash(), vMain[7]->GetBlockHash(), vMain[3]->GetBlockHash()}, vMain[7]},
        {"header beyond the tip", {vMain[20]->GetBlockHash(), vMain[9]->GetBlockHash()}, vMain[9]},
        {"empty locator", {}, vMain[0]},
    };
    // Indexed so that this hash is passed over for lying beyond the tip, not for being unknown.
    Index(vMain[20]);
    LOCK(cs_main);
    for (const Case& c : cases)
        EXPECT_EQ(c.pWant, FindForkInGlobalIndex(chainActive, CBlockLocator(c.vHave))) << c.pszName;
    CChain empty;
    // The hash is indexed, but an empty chain has no genesis block to fall back on.
    EXPECT_EQ(nullptr, FindForkInGlobalIndex(empty, CBlockLocator(std::vector<uint256>{vMain[3]->GetBlockHash()})));
}

TEST_F(NodeStateTest, HeightSignalAnswersWithTheActiveChain)
{
    // -5 can't be a height, so it would show that no handler answered.
    EXPECT_EQ(ACTIVE_TIP, GetNodeSignals().GetHeight().get_value_or(-5));
    UnregisterNodeSignals(GetNodeSignals());
    EXPECT_FALSE(GetNodeSignals().GetHeight());
    // Peers made while the handlers are disconnected get no state.
    std::unique_ptr<CNode> peer = NewPeer();
    {
        LOCK(cs_main);
        EXPECT_EQ(nullptr, State(peer->GetId()));
    }
    // Destroyed before the handlers are connected again, so none is called for a peer that has no
    // state.
    peer.reset();
    // Puts back what SetUp did, for TearDown to undo.
    RegisterNodeSignals(GetNodeSignals());
}
