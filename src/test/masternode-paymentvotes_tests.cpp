// Payment votes on a harness chain with a list of masternodes and scripted peers: which votes
// are taken, what their senders pay for the others, this node's own vote, the answer to "mnget",
// and received blocks checked against the tallies with the enforcing spork set by a signed
// message.

#include "masternode-payments.h"

#include "activemasternode.h"
#include "chain_harness.h"
#include "hash.h"
#include "main.h"
#include "masternode-sync.h"
#include "masternode.h"
#include "masternodeman.h"
#include "msg_peer.h"
#include "net.h"
#include "pow.h"
#include "script/standard.h"
#include "spork.h"
#include "streams.h"
#include "sync.h"
#include "util.h"
#include "utilstrencodings.h"
#include "utiltime.h"
#include "veilmix.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

// The private half of the spork key built into the regression-test network.
const char* const pszTestSporkPrivKey = "7484ea42d209664383246983cbcdb75d83b70e222b3e701ff9d1c7956ed0d715";

// Holds both private keys of a listed masternode, so a test can sign as it. Votes are signed with
// keyMasternode and carry vin as the voter's identity, while Payee() derives from the collateral
// key.
struct CTestMasternode {
    CKey keyCollateral;
    CKey keyMasternode;
    CTxIn vin;
    CScript Payee() const { return GetScriptForDestination(keyCollateral.GetPubKey().GetID()); }
};

/**
 * A regression-test chain of 40 blocks, the clock a minute after its tip (so the chain counts as
 * synced), 25 enabled masternodes of the current protocol, and two scripted peers. Every vote
 * height of the tests lies at most 101 blocks above the tip, so all ranks are taken at the tip.
 */
class masternode_paymentvotes_tests : public ::testing::Test
{
protected:
    static constexpr int NUM_MASTERNODES = 25;
    std::unique_ptr<CChainHarness> harness;
    // ByRank() hands out pointers into this vector, so it must not be resized once SetUp has
    // filled it.
    std::vector<CTestMasternode> vMasternodes;
    std::unique_ptr<CScriptedPeer> peer, other;
    // Height at the end of SetUp, 40. It does not follow blocks mined later, which is why the
    // enforcement test reads harness->Tip() instead.
    int nTip = 0;

    void SetUp() override
    {
        harness.reset(new CChainHarness());
        SetMockTime(1600000000);
        for (int i = 0; i < 40; i++)
            ASSERT_TRUE(harness->MineBlock());
        nTip = harness->Tip()->nHeight;
        SetMockTime(harness->Tip()->GetBlockTime() + 60);
        masternodeSync.ResetForTest();
        ClearStore();

        vMasternodes.resize(NUM_MASTERNODES);
        for (int i = 0; i < NUM_MASTERNODES; i++) {
            CTestMasternode& t = vMasternodes[i];
            t.keyCollateral.MakeNewKey(true);
            t.keyMasternode.MakeNewKey(true);
            // The txid is the hash of the counter's own bytes, not a transaction of the chain,
            // which gives each entry a distinct outpoint that is the same in every test. Having no
            // real input behind it, the entry gets fSkipInputCheck and a preset input age below.
            t.vin = CTxIn(COutPoint(Hash(&i, &i + 1), (uint32_t)i % 3));
            CMasternode mn;
            mn.vin = t.vin;
            mn.pubKeyCollateralAddress = t.keyCollateral.GetPubKey();
            mn.pubKeyMasternode = t.keyMasternode.GetPubKey();
            mn.nProtocolVersion = PROTOCOL_VERSION;
            // Signed 100000 seconds (almost 28 hours) ago and one second apart, so no two entries
            // share a signing time; entry 24 is the oldest.
            mn.sigTime = GetAdjustedTime() - 100000 - i;
            mn.fSkipInputCheck = true;
            mn.nCachedInputAge = 1000;
            mn.nCachedInputAgeHeight = nTip;
            mn.lastPing.vin = mn.vin;
            mn.lastPing.sigTime = GetAdjustedTime();
            ASSERT_TRUE(mnodeman.Add(mn));
        }

        // Must precede the handshakes: message handling for a peer is reached through these
        // signals.
        RegisterNodeSignals(GetNodeSignals());
        peer.reset(new CScriptedPeer("127.0.0.2", true));
        peer->Handshake();
        other.reset(new CScriptedPeer("127.0.0.3", true));
        other->Handshake();
    }

    void TearDown() override
    {
        // The peers go first, while the node signals are still connected, and the harness goes
        // last because the steps before it clear globals that refer to its chain.
        peer.reset();
        other.reset();
        UnregisterNodeSignals(GetNodeSignals());
        // These globals are reset here and not at the end of the test that sets them, because
        // TearDown also runs after a failed ASSERT.
        fMasterNode = false;
        activeMasternode.vin = CTxIn();
        activeMasternode.keyMasternode = CKey();
        activeMasternode.pubKeyMasternode = CPubKey();
        mnodeman.Clear();
        ClearStore();
        masternodeSync.ResetForTest();
        {
            // A spork left active would enforce payments in whichever test runs next in this
            // process.
            LOCK(cs_mapSporks);
            mapSporks.clear();
            mapSporksActive.clear();
        }
        harness.reset();
        SetMockTime(0);
    }

    // The store is a global, and the voters' outpoints repeat from test to test. A leftover voter
    // entry could make a fresh vote look like a second one for its height, and a leftover
    // nLastVotedHeight would make ProcessBlock refuse heights at or below it.
    static void ClearStore()
    {
        masternodePayments.Clear();
        LOCK(masternodePayments.cs_mapMasternodePayeeVotes);
        masternodePayments.mapVoterHeights.clear();
        masternodePayments.nLastVotedHeight = 0;
    }

    /** The masternode of each rank at the tip (index 0 unused). */
    std::vector<const CTestMasternode*> ByRank()
    {
        // Slots 1 to 25 are filled from the manager's ranking. The height passed is -160 with the
        // tip at 40; the tests rely on it giving the same order by which votes for heights 7 to 61
        // are judged.
        std::vector<const CTestMasternode*> v(NUM_MASTERNODES + 1, nullptr);
        for (const CTestMasternode& t : vMasternodes) {
            const int nRank = mnodeman.GetMasternodeRank(t.vin, nTip - 200, ActiveProtocol());
            // EXPECT, because an ASSERT cannot be used in a function that returns a value. A rank
            // out of range fails the test but is not written, so its slot stays null.
            EXPECT_GE(nRank, 1);
            if (nRank >= 1 && nRank <= NUM_MASTERNODES) v[nRank] = &t;
        }
        return v;
    }

    // Builds a vote signed by the voter's own masternode key, or by pkeySigner to forge one.
    // Height and payee have to be set before signing, since the signed message is taken from the
    // filled-in vote.
    static CMasternodePaymentWinner Vote(const CTestMasternode& voter, int nHeight, const CScript& payee,
                                         const CKey* pkeySigner = nullptr)
    {
        CMasternodePaymentWinner winner(voter.vin);
        winner.nHeight = nHeight;
        winner.payee = payee;
        std::string strError;
        EXPECT_TRUE(VeilmixSigner.SignMessage(winner.GetSignatureMessage(), strError, winner.vchSig,
                                              pkeySigner ? *pkeySigner : voter.keyMasternode));
        return winner;
    }

    // The message is handled before this returns, so callers can read the store, the score and the
    // queued inventory right away.
    void Deliver(CScriptedPeer& p, const CMasternodePaymentWinner& winner)
    {
        p.Send("mnw", winner);
        p.PumpAll();
    }

    // With a null stream GetSeenVote just reports whether the vote is held; given a stream it also
    // writes the vote to it.
    static bool Stored(const CMasternodePaymentWinner& winner) { return masternodePayments.GetSeenVote(winner.GetHash(), nullptr); }

    // Returns 0 both for a height without a tally and for a payee without votes. It uses find(),
    // as operator[] would insert an empty tally and change the block count the tests compare.
    static int Votes(int nHeight, const CScript& payee)
    {
        LOCK2(masternodePayments.cs_mapMasternodeBlocks, cs_vecPayments);
        std::map<int, CMasternodeBlockPayees>::const_iterator it = masternodePayments.mapMasternodeBlocks.find(nHeight);
        if (it == masternodePayments.mapMasternodeBlocks.end()) return 0;
        for (const CMasternodePayee& p : it->second.vecPayments)
            if (p.payeeScript == payee) return p.nVoteCount;
        return 0;
    }

    // Returns -1 when the node keeps no state for the peer, which tells that apart from a clean
    // score of 0.
    static int Score(CScriptedPeer& p)
    {
        LOCK(cs_main);
        CNodeState* state = State(p.pnode->GetId());
        return state ? state->nMisbehaviorScore : -1;
    }

    /** Inventory items of the type queued for p since the last call. */
    static std::vector<uint256> TakeInv(CScriptedPeer& p, int nType)
    {
        std::vector<uint256> v;
        LOCK(p.pnode->cs_inventory);
        for (const CInv& inv : p.pnode->vInventoryToSend)
            if (inv.type == nType) v.push_back(inv.hash);
        // Empties the whole queue, items of other types included. The known set goes too, because
        // an item listed there would not be queued again and a second announcement would go
        // unnoticed.
        p.pnode->vInventoryToSend.clear();
        p.pnode->setInventoryKnown.clear();
        return v;
    }

    /** A spork message signed with the regression-test spork key, delivered by the peer. */
    void SendSpork(int nID, int64_t nValue)
    {
        // Static and increasing, so a later message is newer than the one it has to replace, as
        // when enforcement is switched on and then off in one test.
        static int64_t nSignTime = 1500000000;
        CSporkMessage spork(nID, nValue, ++nSignTime);
        const std::vector<unsigned char> vch = ParseHex(pszTestSporkPrivKey);
        CKey key;
        key.SetFromBytes(vch.begin(), vch.end(), false);
        std::string strError;
        ASSERT_TRUE(VeilmixSigner.SignMessage(spork.GetSignatureMessage(), strError, spork.vchSig, key));
        other->Send("spork", spork);
        other->PumpAll();
        LOCK(cs_mapSporks);
        // Confirms that the signed message took effect. A failed ASSERT leaves this helper but
        // does not stop the calling test.
        ASSERT_EQ(nValue, mapSporksActive[nID].nValue);
    }

    /** A work block on the tip whose coinbase pays nothing, and (when given) 0 to payee. */
    CBlock BlockPaying(const CScript* pPayee)
    {
        CBlock block = harness->CreateBlock();
        CMutableTransaction coinbase(block.vtx[0]);
        coinbase.vout[0].nValue = 0;
        if (pPayee != nullptr) coinbase.vout.push_back(CTxOut(0, *pPayee));
        block.vtx[0] = CTransaction(coinbase);
        // The changed coinbase has a new txid, so the merkle root has to be rebuilt before the
        // nonce search, which hashes the header containing it.
        block.hashMerkleRoot = block.BuildMerkleTree();
        uint256 bnTarget;
        bnTarget.SetCompact(block.nBits);
        // Stops at the first nonce whose hash does not exceed the target. The cap bounds the loop;
        // if it were reached, the block would come back without valid work.
        for (block.nNonce = 0; block.GetHash() > bnTarget && block.nNonce < 100000; block.nNonce++) {
        }
        return block;
    }
};

// The cases share one store and run in order: the first loop fills height 45 with ten votes, and
// later cases depend on what earlier ones left there.
TEST_F(masternode_paymentvotes_tests, vote_table)
{
    const std::vector<const CTestMasternode*> vRank = ByRank();
    const CScript payee = vMasternodes[0].Payee();
    const int nHeight = nTip + 5;

    // The top 10 are taken, counted in the tally and relayed.
    for (int nRank = 1; nRank <= 10; nRank++) {
        SCOPED_TRACE(nRank);
        const CMasternodePaymentWinner winner = Vote(*vRank[nRank], nHeight, payee);
        Deliver(*peer, winner);
        EXPECT_TRUE(Stored(winner));
        // Each accepted vote adds one for the same payee, so after rank 3 the tally is 3.
        EXPECT_EQ(nRank, Votes(nHeight, payee));
        // Exactly one announcement goes to the peer that did not send the vote; reading it also
        // empties the queue for the next round.
        EXPECT_EQ(std::vector<uint256>{winner.GetHash()}, TakeInv(*other, MSG_MN_WINNER));
    }
    EXPECT_EQ(0, Score(*peer));

    const CScript payeeOther = vMasternodes[1].Payee();
    CKey keyWrong;
    keyWrong.MakeNewKey(true);
    // nFirstBlock = trunc(40 - 25 x 1.25) = 8.
    const struct {
        // With the tip at 40 the accepted heights run from 8 to 60, so 7 and 61 are the first ones
        // outside. The order matters near the end: the genuine vote for height 46 must follow the
        // forged ones to show that they did not use up the voter's turn, and rank 3 has already
        // voted for height 45.
        const char* pszCase;
        CMasternodePaymentWinner winner;
        bool fSynced;
        bool fStored;
        // The points this one vote adds, not the total. The score accumulates: rank 25 adds 20 and
        // the bad signature another 20, so the peer ends the table at 40.
        int nScore;
    } cases[] = {
        {"rank 11", Vote(*vRank[11], nHeight, payee), true, false, 0},
        {"rank 20", Vote(*vRank[20], nHeight, payee), true, false, 0},
        {"rank 21 before the sync is complete", Vote(*vRank[21], nHeight, payee), false, false, 0},
        {"rank 25", Vote(*vRank[25], nHeight, payee), true, false, 20},
        {"the first height of the window", Vote(*vRank[1], 8, payee), true, true, 0},
        {"below the window", Vote(*vRank[1], 7, payee), true, false, 0},
        {"the last height of the window", Vote(*vRank[1], nTip + 20, payee), true, true, 0},
        {"above the window", Vote(*vRank[1], nTip + 21, payee), true, false, 0},
        {"a bad signature before the sync is complete", Vote(*vRank[2], nHeight + 1, payee, &keyWrong), false, false, 0},
        {"a bad signature", Vote(*vRank[2], nHeight + 1, payee, &keyWrong), true, false, 20},
        {"the genuine vote after the forged ones", Vote(*vRank[2], nHeight + 1, payee), true, true, 0},
        {"the same voter and height, another payee", Vote(*vRank[3], nHeight, payeeOther), true, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszCase);
        // SYNC_LIST stands for any unfinished stage; the same kind of vote that costs 20 points
        // after the sync costs nothing during it.
        masternodeSync.RequestedMasternodeAssets = c.fSynced ? SYNC_FINISHED : SYNC_LIST;
        const int nScoreBefore = Score(*peer);
        Deliver(*peer, c.winner);
        EXPECT_EQ(c.fStored, Stored(c.winner));
        EXPECT_EQ(c.nScore, Score(*peer) - nScoreBefore);
        EXPECT_EQ(c.fStored ? 1u : 0u, TakeInv(*other, MSG_MN_WINNER).size());
    }

    // A repeat is known: not counted twice, not relayed again.
    masternodeSync.RequestedMasternodeAssets = SYNC_FINISHED;
    // Clears what peer is known to have, as it sent these votes itself. Otherwise the empty check
    // below could pass just because the announcement was suppressed.
    TakeInv(*peer, MSG_MN_WINNER);
    // Built again from the same fields, this is the vote already stored in the first loop, now
    // arriving from the other peer.
    Deliver(*other, Vote(*vRank[1], nHeight, payee));
    EXPECT_EQ(10, Votes(nHeight, payee));
    EXPECT_EQ(0, Votes(nHeight, payeeOther));
    EXPECT_TRUE(TakeInv(*peer, MSG_MN_WINNER).empty());

    // A voter not in the list: refused, and the sender is asked for its entry.
    CTestMasternode stranger;
    // The collateral key stays unset; Vote() needs just the outpoint and the masternode key.
    stranger.keyMasternode.MakeNewKey(true);
    stranger.vin = CTxIn(COutPoint(uint256(std::string("5555")), 0));
    // Drops earlier traffic, so that a "vmeg" found below was sent in response to this vote.
    peer->Take();
    const CMasternodePaymentWinner winnerStranger = Vote(stranger, nHeight, payee);
    Deliver(*peer, winnerStranger);
    EXPECT_FALSE(Stored(winnerStranger));
    const std::vector<std::string> vCommands = peer->TakeCommands();
    EXPECT_NE(vCommands.end(), std::find(vCommands.begin(), vCommands.end(), "vmeg"));

    // The served vote is the stored one in its "mnw" form.
    CDataStream ss(SER_NETWORK, PROTOCOL_VERSION);
    const CMasternodePaymentWinner winnerFirst = Vote(*vRank[1], nHeight, payee);
    ASSERT_TRUE(masternodePayments.GetSeenVote(winnerFirst.GetHash(), &ss));
    CMasternodePaymentWinner served;
    ss >> served;
    EXPECT_EQ(winnerFirst.GetHash(), served.GetHash());
    // Beyond the hash, the signature must survive the round trip too, or a node receiving the
    // served vote could not verify it.
    EXPECT_TRUE(served.SignatureValid());
}

TEST_F(masternode_paymentvotes_tests, votes_are_ignored_while_the_chain_is_not_synced)
{
    // The vote itself is acceptable, from rank 1 and for a height inside the window, so the state
    // of the chain is what keeps it out.
    const std::vector<const CTestMasternode*> vRank = ByRank();
    const CMasternodePaymentWinner winner = Vote(*vRank[1], nTip + 5, vMasternodes[0].Payee());
    // Hours after the tip the chain is not synced.
    SetMockTime(harness->Tip()->GetBlockTime() + 4 * 60 * 60);
    // Reset after the clock has moved, to drop sync state built up under the earlier time.
    masternodeSync.ResetForTest();
    Deliver(*peer, winner);
    EXPECT_FALSE(Stored(winner));
}

TEST_F(masternode_paymentvotes_tests, this_masternode_votes_once_per_height_for_the_queue)
{
    const std::vector<const CTestMasternode*> vRank = ByRank();
    const int nHeight = nTip + 10;
    EXPECT_FALSE(masternodePayments.ProcessBlock(nHeight)); // not a masternode

    fMasterNode = true;
    // Outpoint and keys are switched together: the outpoint decides the rank, and the keys have to
    // belong to that list entry for the vote to be signed properly.
    activeMasternode.vin = vRank[11]->vin;
    activeMasternode.keyMasternode = vRank[11]->keyMasternode;
    activeMasternode.pubKeyMasternode = vRank[11]->keyMasternode.GetPubKey();
    EXPECT_FALSE(masternodePayments.ProcessBlock(nHeight)); // ranked 11
    // The two refused attempts left neither a vote nor an empty tally behind.
    EXPECT_EQ("Votes: 0, Blocks: 0", masternodePayments.ToString());

    activeMasternode.vin = vRank[4]->vin;
    activeMasternode.keyMasternode = vRank[4]->keyMasternode;
    activeMasternode.pubKeyMasternode = vRank[4]->keyMasternode.GetPubKey();
    CScript expected;
    {
        // The returned pointer leads into the manager's list, so the lock is held until the script
        // has been copied out. The queue is asked before ProcessBlock, while no vote exists that
        // could influence the choice.
        LOCK(mnodeman.cs);
        int nCount = 0;
        const CMasternode* pmn = mnodeman.GetNextMasternodeInQueueForPayment(nHeight, true, nCount);
        ASSERT_NE(nullptr, pmn);
        expected = GetScriptForDestination(pmn->pubKeyCollateralAddress.GetID());
    }
    ASSERT_TRUE(masternodePayments.ProcessBlock(nHeight));
    EXPECT_EQ(1, Votes(nHeight, expected));
    EXPECT_EQ(nHeight, masternodePayments.nLastVotedHeight);
    EXPECT_EQ(1u, TakeInv(*peer, MSG_MN_WINNER).size());
    CScript payee;
    // A single vote is enough for its payee to be reported for the height.
    EXPECT_TRUE(masternodePayments.GetBlockPayee(nHeight, payee));
    EXPECT_EQ(expected, payee);

    // Once per height, and never for a height at or below the last one.
    EXPECT_FALSE(masternodePayments.ProcessBlock(nHeight));
    EXPECT_FALSE(masternodePayments.ProcessBlock(nHeight - 1));
    EXPECT_TRUE(masternodePayments.ProcessBlock(nHeight + 1));
    EXPECT_EQ("Votes: 2, Blocks: 2", masternodePayments.ToString());

    // Its vote, sent back by a peer, is known.
    masternodeSync.RequestedMasternodeAssets = SYNC_FINISHED;
    // Same voter, height and payee as the vote ProcessBlock made, so it must be recognised rather
    // than raise the tally to 2.
    CMasternodePaymentWinner own(activeMasternode.vin);
    own.nHeight = nHeight;
    own.payee = expected;
    EXPECT_TRUE(own.Sign(activeMasternode.keyMasternode, activeMasternode.pubKeyMasternode));
    Deliver(*peer, own);
    EXPECT_EQ(1, Votes(nHeight, expected));
    EXPECT_EQ(0, Score(*peer));

    // A masternode leading a tally of the next 8 blocks is scheduled, except for that height.
    ASSERT_TRUE(masternodePayments.AddWinningMasternode(Vote(vMasternodes[0], nTip + 3, vMasternodes[7].Payee())));
    CMasternode mnScheduled;
    ASSERT_TRUE(mnodeman.Get(vMasternodes[7].vin, mnScheduled));
    // The vote added above is for height 43. Asked for 45, it lies within heights 41 to 48 and
    // counts; asked for 43 itself, it is left out. The votes at 50 and 51 are beyond that range.
    EXPECT_TRUE(masternodePayments.IsScheduled(mnScheduled, nTip + 5));
    EXPECT_FALSE(masternodePayments.IsScheduled(mnScheduled, nTip + 3));
}

TEST_F(masternode_paymentvotes_tests, mnget_announces_the_recent_votes)
{
    const std::vector<const CTestMasternode*> vRank = ByRank();
    const CScript payee = vMasternodes[0].Payee();
    std::vector<uint256> vInWindow;
    // Heights 10, 35 and 60. Ten blocks back from 40 starts at 30, which leaves out the first; 31
    // blocks back starts at 9 and takes in all three.
    for (int nHeight : {nTip - 30, nTip - 5, nTip + 20}) {
        const CMasternodePaymentWinner winner = Vote(*vRank[1], nHeight, payee);
        ASSERT_TRUE(masternodePayments.AddWinningMasternode(winner));
        if (nHeight >= nTip - 10) vInWindow.push_back(winner.GetHash());
    }
    // Both sides are sorted because the comparison is about which votes are announced, not in what
    // order.
    std::sort(vInWindow.begin(), vInWindow.end());

    auto Ask = [&](int32_t nCount) {
        peer->Take();
        // Without emptying the known set here, votes announced by one request would not be queued
        // for the next.
        TakeInv(*peer, MSG_MN_WINNER);
        peer->Send("mnget", nCount);
        peer->PumpAll();
        std::vector<uint256> vInv = TakeInv(*peer, MSG_MN_WINNER);
        std::sort(vInv.begin(), vInv.end());
        // Neither value is a valid answer, so a missing "ssc" reply fails the checks below even
        // when no vote is announced.
        int32_t nItem = -1, nAnnounced = -1;
        for (const CSentMessage& msg : peer->Take()) {
            if (msg.strCommand != "ssc") continue;
            CDataStream ss = msg.Stream();
            ss >> nItem >> nAnnounced;
        }
        EXPECT_EQ(SYNC_WINNERS, nItem);
        EXPECT_EQ((int)vInv.size(), nAnnounced);
        return vInv;
    };
    // Ten blocks back; asked again, the regression-test network answers again.
    EXPECT_EQ(vInWindow, Ask(10));
    EXPECT_EQ(vInWindow, Ask(10));
    // At most 1.25 x 25 = 31 blocks back.
    EXPECT_EQ(3u, Ask(1000).size());
    // Taken as blocks back, -21 points to height 61, just past the highest vote at 60.
    EXPECT_TRUE(Ask(-21).empty());
    // Subtracting this from the tip height does not fit in 32 bits, so the extreme value has to be
    // handled without wrapping into a valid range.
    EXPECT_TRUE(Ask(std::numeric_limits<int32_t>::min()).empty());
    EXPECT_EQ(0, Score(*peer));
}

TEST_F(masternode_paymentvotes_tests, blocks_are_checked_against_the_tallies_when_enforced)
{
    const CScript payee = vMasternodes[5].Payee();
    const CScript payeeWrong = vMasternodes[6].Payee();
    masternodeSync.RequestedMasternodeAssets = SYNC_FINISHED;
    // Gives the block after the current tip six votes for payee. The height is read on each call
    // because accepted blocks move the tip, and the votes go straight into the store, so the
    // voters' ranks do not matter.
    auto Tally = [&]() {
        const int nHeight = harness->Tip()->nHeight + 1;
        for (int i = 0; i < 6; i++)
            ASSERT_TRUE(masternodePayments.AddWinningMasternode(Vote(vMasternodes[i], nHeight, payee)));
    };
    // A block counts as accepted when it has become the tip; a refused one leaves the tip where it
    // was.
    auto Accepted = [&](CBlock block) {
        harness->ProcessBlock(block);
        return harness->Tip()->GetBlockHash() == block.GetHash();
    };

    // Enforcement off: the wrong payee is accepted, with the log line only.
    Tally();
    EXPECT_TRUE(Accepted(BlockPaying(&payeeWrong)));

    // On, by a message signed with the network's spork key: refused and recorded as rejected.
    SendSpork(SPORK_8_MASTERNODE_PAYMENT_ENFORCEMENT, 0);
    // The spork's value is a time from which it applies: 0 has passed, while 4070908800, used
    // further down, lies far ahead of the mocked clock and so switches it off.
    ASSERT_TRUE(IsSporkActive(SPORK_8_MASTERNODE_PAYMENT_ENFORCEMENT));
    Tally();
    const CBlock blockWrong = BlockPaying(&payeeWrong);
    EXPECT_FALSE(Accepted(blockWrong));
    EXPECT_FALSE(Accepted(BlockPaying(nullptr)));
    {
        LOCK(cs_main);
        EXPECT_EQ(1u, mapRejectedBlocks.count(blockWrong.GetHash()));
    }
    // Same height, 42, and same tally as the two refused blocks, so the payee output is what made
    // the difference. An amount of 0 is enough here.
    EXPECT_TRUE(Accepted(BlockPaying(&payee)));

    // A height without a tally requires nothing.
    EXPECT_TRUE(Accepted(BlockPaying(nullptr)));

    // Off again: the wrong payee passes.
    SendSpork(SPORK_8_MASTERNODE_PAYMENT_ENFORCEMENT, 4070908800);
    // The tip is now 43, so this tally is for 44; without it the wrong payee would pass for lack
    // of votes, whatever the spork said.
    Tally();
    EXPECT_TRUE(Accepted(BlockPaying(&payeeWrong)));
}

TEST_F(masternode_paymentvotes_tests, without_votes_the_best_scoring_masternode_is_paid)
{
    CScript expected;
    {
        LOCK(mnodeman.cs);
        const CMasternode* pmn = mnodeman.GetCurrentMasterNode(1, 0, 0);
        ASSERT_NE(nullptr, pmn);
        expected = GetScriptForDestination(pmn->pubKeyCollateralAddress.GetID());
    }
    // Taken after the block above has released mnodeman.cs, so this test never acquires cs_main
    // while holding the manager's lock.
    LOCK(cs_main);
    CMutableTransaction tx;
    // One output stands in for the block reward; FillBlockPayee appends the masternode's output at
    // index 1 and the developer's at index 2.
    tx.vout.resize(1);
    FillBlockPayee(tx, 0, false);
    // ASSERT, since the lines below index into the outputs.
    ASSERT_EQ(3u, tx.vout.size());
    EXPECT_EQ(expected, tx.vout[1].scriptPubKey);
    EXPECT_TRUE(tx.vout[2].scriptPubKey.empty()); // the developer address does not decode here
}

} // namespace
