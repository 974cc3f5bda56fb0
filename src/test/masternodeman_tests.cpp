/*
 * Drives the masternode list through its network messages and its cache file: scripted peers send
 * announcements, pings and list requests, and the tests then check the sender's misbehavior score,
 * what was queued for a second peer and what mnodeman holds. The fixture mines a chain with one
 * mature collateral, the helpers build messages signed with its keys, and Deliver sends a message
 * and has it processed before returning. The list, the network parameters, the sporks and the mock
 * clock are process-wide, so a test that changes one by hand must restore it or set it again
 * before relying on it. The clock stands still between explicit moves, and both Connect and
 * Announcement put it back to a minute after the tip. The last tests write, damage and reread the
 * cache file, comparing lists by serialized bytes or by size.
 */
#include "masternodeman.h"

#include "masternode.h"
#include "masternode-payments.h"
#include "masternode-sync.h"
#include "masternode_fixture.h"
#include "msg_peer.h"
#include "net.h"
#include "script/standard.h"
#include "spork.h"
#include "streams.h"
#include "sync.h"
#include "utiltime.h"
#include "veilmix.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <utility>
#include <string>
#include <vector>

namespace {

/**
 * A collateral of 1000 TLX paid to the collateral key with 15 confirmations, a masternode key,
 * and scripted peers connected to the node. The clock stands a minute after the tip, so the
 * chain counts as synced.
 */
class masternodeman_tests : public CMasternodeChainFixture
{
protected:
    // Two separate keys: keyCollateral owns the 1000 TLX output and signs announcements, while
    // keyMasternode signs pings.
    CKey keyCollateral, keyMasternode;
    CTxIn vinCollateral;
    // By convention peer sends what is under test and other stands by to show what was relayed,
    // though a few tests let other send as well.
    std::unique_ptr<CScriptedPeer> peer, other;

    void SetUp() override
    {
        CMasternodeChainFixture::SetUp();
        keyCollateral.MakeNewKey(true);
        keyMasternode.MakeNewKey(true);
        vinCollateral = NewCollateral(keyCollateral);
        // NewCollateral leaves its output with 1 confirmation, so 14 more blocks make exactly the
        // 15 an announcement needs.
        for (int i = 0; i < 14; i++)
            ASSERT_TRUE(harness->MineBlock());
        // Registered before the first Connect, so that the peers below are set up and served
        // through these signals.
        RegisterNodeSignals(GetNodeSignals());
        peer = Connect("127.0.0.2");
        other = Connect("127.0.0.3");
    }
    void TearDown() override
    {
        // The reverse order of SetUp: the peers go while the node signals are still registered and
        // the chain still exists.
        peer.reset();
        other.reset();
        UnregisterNodeSignals(GetNodeSignals());
        CMasternodeChainFixture::TearDown();
    }

    // Sets an absolute time rather than advancing the clock: calling it twice on the same tip
    // changes nothing, and calling it after SetMockTime may move the clock back.
    void SetClockAfterTip(int64_t nSeconds = 60) { SetMockTime(harness->Tip()->GetBlockTime() + nSeconds); }

    std::unique_ptr<CScriptedPeer> Connect(const std::string& strIP)
    {
        // Every new connection resets the clock, so a test that needs another time has to set it
        // after connecting, as the ping cases do.
        SetClockAfterTip();
        std::unique_ptr<CScriptedPeer> p(new CScriptedPeer(strIP, true));
        p->Handshake();
        return p;
    }

    // Spends premine coins into a block of its own, so the output starts at 1 confirmation and
    // every older collateral gains one. The returned input points at output 0 and has an empty
    // scriptSig, as an announcement requires.
    CTxIn NewCollateral(const CKey& key, CAmount nValue = 1000 * COIN)
    {
        const CTransaction tx = SpendPremine({CTxOut(nValue, GetScriptForDestination(key.GetPubKey().GetID()))});
        return CTxIn(COutPoint(tx.GetHash(), 0));
    }

    // Signs with keyColl without checking that it owns vin. Tests use this to build an
    // announcement that is correctly signed but claims somebody else's collateral. The masternode
    // key is the fixture's in every case, even when several collaterals are announced.
    CMasternodeBroadcast Announcement(const CTxIn& vin, const CKey& keyColl,
                                      const CService& addr = CService("127.0.0.9", 55700))
    {
        SetClockAfterTip();
        CMasternodeBroadcast mnb;
        std::string strError;
        EXPECT_TRUE(CMasternodeBroadcast::Create(vin, addr, keyColl, keyColl.GetPubKey(), keyMasternode,
                                                 keyMasternode.GetPubKey(), strError, mnb))
            << strError;
        return mnb;
    }

    /** The entries' announcement hashes and the count of the "ssc" a whole-list request got. */
    std::pair<std::set<uint256>, int> AskWholeList(CScriptedPeer& p)
    {
        // Both queues are emptied first, so that everything collected below is the answer to this
        // one request.
        TakeInv(p, MSG_MN_ANNOUNCE);
        p.Take();
        // An empty input asks for the whole list; a filled one asks for that single entry.
        Deliver(p, "vmeg", CTxIn());
        p.Pump(false);
        const std::vector<uint256> vInv = TakeInv(p, MSG_MN_ANNOUNCE);
        // Stays -1 when no "ssc" arrives, which tells an unanswered request from an answered one
        // that served 0 entries.
        int nCount = -1;
        for (const CSentMessage& msg : p.Take()) {
            if (msg.strCommand != "ssc") continue;
            int nItem = 0;
            msg.Stream() >> nItem >> nCount;
            EXPECT_EQ(SYNC_LIST, nItem);
        }
        return {std::set<uint256>(vInv.begin(), vInv.end()), nCount};
    }

    /** Signs without stamping the time, so a test can choose it. */
    static void Resign(CMasternodeBroadcast& mnb, const CKey& key)
    {
        std::string strError;
        // The message is built from the current field values, so this has to come after the last
        // change to a signed field. Otherwise a case meant to fail for its port or protocol would
        // fail for its signature instead.
        ASSERT_TRUE(VeilmixSigner.SignMessage(mnb.GetSignatureMessage(), strError, mnb.vchSig, key));
    }
    static void Resign(CMasternodePing& mnp, const CKey& key)
    {
        std::string strError;
        ASSERT_TRUE(VeilmixSigner.SignMessage(mnp.GetSignatureMessage(), strError, mnp.vchSig, key));
    }

    static int Score(CScriptedPeer& p)
    {
        // cs_main guards the node states. The result -1 means the node has no state, so an
        // expected 0 also proves that the peer is still known.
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
        // Items of the other types are dropped too, so take the type you need first. Clearing
        // setInventoryKnown matters as much: an item the peer is believed to know would not be
        // queued again, and a later check that nothing was relayed would pass for the wrong
        // reason.
        p.pnode->vInventoryToSend.clear();
        p.pnode->setInventoryKnown.clear();
        return v;
    }

    template <typename T>
    void Deliver(CScriptedPeer& p, const std::string& strCommand, const T& obj)
    {
        // On return the message has been handled, so scores, the list and the inventory queues can
        // be checked right away. Replies to the peer may still need a Pump before Take sees them.
        p.Send(strCommand, obj);
        p.PumpAll();
    }

    bool Listed(const CTxIn& vin)
    {
        CMasternode mn;
        return mnodeman.Get(vin, mn);
    }
};

TEST_F(masternodeman_tests, announcement_is_accepted_relayed_and_served)
{
    const CMasternodeBroadcast mnb = Announcement(vinCollateral, keyCollateral);
    Deliver(*peer, "mnb", mnb);
    EXPECT_EQ(0, Score(*peer));
    CMasternode mn;
    ASSERT_TRUE(mnodeman.Get(vinCollateral, mn));
    EXPECT_TRUE(mn.IsEnabled());
    EXPECT_EQ(keyMasternode.GetPubKey(), mn.pubKeyMasternode);
    EXPECT_EQ(std::vector<uint256>{mnb.GetHash()}, TakeInv(*other, MSG_MN_ANNOUNCE));

    // Served on request, in its wire form.
    other->Take();
    // The request is put straight into the node's queue and processed by hand, so the reply
    // depends on the serving code alone and not on the handling of a "getdata" message.
    other->pnode->vRecvGetData.push_back(CInv(MSG_MN_ANNOUNCE, mnb.GetHash()));
    ProcessGetData(other->pnode);
    other->Pump(false);
    const std::vector<CSentMessage> vSent = other->Take();
    ASSERT_EQ(1u, vSent.size());
    EXPECT_EQ("mnb", vSent[0].strCommand);
    CMasternodeBroadcast mnbServed;
    vSent[0].Stream() >> mnbServed;
    // The signature is compared because the hash would not do: two announcements with different
    // addresses and signatures can share one hash, as the forgery test below shows.
    EXPECT_EQ(mnb.vchSig, mnbServed.vchSig);

    // A repeat is seen already: not examined, not relayed again.
    Deliver(*peer, "mnb", mnb);
    EXPECT_EQ(0, Score(*peer));
    EXPECT_TRUE(TakeInv(*other, MSG_MN_ANNOUNCE).empty());
    EXPECT_EQ(1, mnodeman.size());
}

TEST_F(masternodeman_tests, refused_announcements_and_their_scores)
{
    CKey keyStranger;
    keyStranger.MakeNewKey(true);
    const CTxIn vinStranger = NewCollateral(keyStranger);
    CKey keyYoung;
    keyYoung.MakeNewKey(true);
    for (int i = 0; i < 13; i++)
        ASSERT_TRUE(harness->MineBlock());
    // The block that holds this output is also the 15th confirmation of vinStranger, after its own
    // block and the 13 above.
    const CTxIn vinYoung = NewCollateral(keyYoung); // 1 confirmation
    CKey keyOdd;
    keyOdd.MakeNewKey(true);
    // One unit above 1000 TLX: the amount has to match exactly, not merely reach the minimum.
    const CTxIn vinOdd = NewCollateral(keyOdd, 1000 * COIN + 1);
    // When the cases run, vinYoung has 4 confirmations (its own block, the one of vinOdd and these
    // two) and vinOdd has 3, both well short of 15.
    for (int i = 0; i < 2; i++)
        ASSERT_TRUE(harness->MineBlock());

    CMasternodeBroadcast badSig = Announcement(vinCollateral, keyCollateral);
    // One flipped bit leaves the length and all other fields intact, so the signature is the sole
    // ground for refusal.
    badSig.vchSig[10] ^= 1;
    // Signed by the collateral key of another collateral.
    CMasternodeBroadcast wrongCollateral = Announcement(vinCollateral, keyStranger);
    CMasternodeBroadcast oddAmount = Announcement(vinOdd, keyOdd);
    CMasternodeBroadcast young = Announcement(vinYoung, keyYoung);
    CMasternodeBroadcast future = Announcement(vinCollateral, keyCollateral);
    // One second past the hour allowed. Like the cases after it, it is signed again after the
    // change, so that its signature is valid and the changed field alone decides.
    future.sigTime = GetAdjustedTime() + 3601;
    Resign(future, keyCollateral);
    CMasternodeBroadcast oldProtocol = Announcement(vinCollateral, keyCollateral);
    oldProtocol.nProtocolVersion = 70716;
    Resign(oldProtocol, keyCollateral);
    CMasternodeBroadcast mainPort = Announcement(vinCollateral, keyCollateral);
    mainPort.addr = CService("127.0.0.9", 14440);
    Resign(mainPort, keyCollateral);
    CMasternodeBroadcast scriptSig = Announcement(vinCollateral, keyCollateral);
    scriptSig.vin.scriptSig = CScript() << OP_TRUE;
    Resign(scriptSig, keyCollateral);

    // Each row holds a reference to one of the announcements above, so those locals must outlive
    // the table. A score of 0 marks a refusal that an honest sender could run into. The odd amount
    // costs 33 although its collateral is also too young, so the amount counts even before the
    // collateral is deep enough.
    const struct {
        const char* pszCase;
        const CMasternodeBroadcast& mnb;
        int nScore;
    } cases[] = {
        {"bad signature", badSig, 100},
        {"collateral of another key", wrongCollateral, 33},
        {"collateral of 1000.00000001 TLX", oddAmount, 33},
        {"one confirmation", young, 0},
        {"signed more than an hour ahead", future, 1},
        {"old protocol", oldProtocol, 0},
        {"main network port elsewhere", mainPort, 0},
        {"input script not empty", scriptSig, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszCase);
        // A new connection per case starts from score 0, so the rows do not add up.
        std::unique_ptr<CScriptedPeer> sender = Connect("127.0.0.20");
        Deliver(*sender, "mnb", c.mnb);
        EXPECT_EQ(c.nScore, Score(*sender));
        EXPECT_EQ(0, mnodeman.size());
        // A refused announcement must not be remembered as seen, or a later valid one with the
        // same hash would be ignored as a repeat.
        EXPECT_FALSE(mnodeman.GetSeenItem(MSG_MN_ANNOUNCE, c.mnb.GetHash(), nullptr));
        EXPECT_TRUE(TakeInv(*other, MSG_MN_ANNOUNCE).empty());
    }

    // Too few confirmations is not final: the same announcement is taken once the collateral has
    // 15, provided it was not signed before the 15th.
    for (int i = 0; i < 14; i++)
        ASSERT_TRUE(harness->MineBlock());
    // The 14 blocks lift vinYoung from 4 to 18 confirmations, and the 15th came with the 11th of
    // them. Depth no longer stands in the way, so the refusal that follows is about the signing
    // time.
    SetClockAfterTip();
    Deliver(*peer, "mnb", young);
    EXPECT_FALSE(Listed(vinYoung));
    // Signed before the block that gave the collateral its 15th confirmation.
    const CMasternodeBroadcast youngNow = Announcement(vinYoung, keyYoung);
    Deliver(*peer, "mnb", youngNow);
    EXPECT_TRUE(Listed(vinYoung));
    EXPECT_EQ(0, Score(*peer));
}

TEST_F(masternodeman_tests, forged_announcement_does_not_shadow_the_genuine_one)
{
    const CMasternodeBroadcast genuine = Announcement(vinCollateral, keyCollateral);
    CMasternodeBroadcast forged = genuine;
    forged.addr = CService("127.0.0.66", 55700);
    forged.vchSig.assign(65, 0x1f);
    // The premise of the test: the hash covers neither the address nor the signature, so anyone
    // can make a different announcement under the genuine hash.
    ASSERT_EQ(genuine.GetHash(), forged.GetHash());

    Deliver(*other, "mnb", forged);
    EXPECT_EQ(100, Score(*other));
    // Had the forgery been recorded under the shared hash, the genuine announcement would be taken
    // for a repeat and never examined.
    EXPECT_FALSE(mnodeman.GetSeenItem(MSG_MN_ANNOUNCE, genuine.GetHash(), nullptr));

    Deliver(*peer, "mnb", genuine);
    CMasternode mn;
    ASSERT_TRUE(mnodeman.Get(vinCollateral, mn));
    // Both the entry and the copy served to others have to be the genuine ones, so the address is
    // checked here and the signature of the stored copy below.
    EXPECT_EQ(genuine.addr, mn.addr);
    CDataStream ss(SER_NETWORK, PROTOCOL_VERSION);
    ASSERT_TRUE(mnodeman.GetSeenItem(MSG_MN_ANNOUNCE, genuine.GetHash(), &ss));
    CMasternodeBroadcast served;
    ss >> served;
    EXPECT_EQ(genuine.vchSig, served.vchSig);

    // The forged copy again: refused unexamined, no further score.
    std::unique_ptr<CScriptedPeer> third = Connect("127.0.0.4");
    // The hash is now known from the genuine announcement, so this copy is dropped before its
    // signature is looked at. That is why it costs 0 here and 100 above.
    Deliver(*third, "mnb", forged);
    EXPECT_EQ(0, Score(*third));
}

TEST_F(masternodeman_tests, pings_inside_and_outside_their_windows)
{
    const CMasternodeBroadcast mnb = Announcement(vinCollateral, keyCollateral);
    Deliver(*peer, "mnb", mnb);
    ASSERT_TRUE(Listed(vinCollateral));
    // Empties the queue of other, the relayed announcement included, so that the first case starts
    // clean.
    TakeInv(*other, MSG_MN_PING);
    const int64_t t0 = mnb.lastPing.sigTime;
    // The two sides of the limit on block age: a ping may name a block up to 24 below the tip, and
    // 25 is too old.
    const uint256 hashRecent = harness->Tip()->GetAncestor(harness->Tip()->nHeight - 24)->GetBlockHash();
    const uint256 hashOld = harness->Tip()->GetAncestor(harness->Tip()->nHeight - 25)->GetBlockHash();

    auto Ping = [&](int64_t nTime, const uint256& hashBlock, const CKey& key) {
        CMasternodePing mnp;
        mnp.vin = vinCollateral;
        mnp.blockHash = hashBlock;
        mnp.sigTime = nTime;
        Resign(mnp, key);
        return mnp;
    };
    CKey keyOther;
    keyOther.MakeNewKey(true);

    // With the clock at t0 + 600 a ping of t0 + 540 is a minute old, and the one an hour old
    // carries t0 - 3000, earlier than the announcement's own ping.
    SetMockTime(t0 + 600);
    // The order of the rows matters. The accepted ping moves the entry's last ping to t0 + 540, so
    // any row with that time placed after it would be measured against the new ping, and the
    // comparison of times at the end of the loop would match for a refused ping.
    const struct {
        const char* pszCase;
        CMasternodePing mnp;
        int nScore;
        bool fAccepted;
    } cases[] = {
        {"539 s after the last", Ping(t0 + 539, hashRecent, keyMasternode), 0, false},
        {"block 25 below the tip", Ping(t0 + 540, hashOld, keyMasternode), 0, false},
        {"unknown block", Ping(t0 + 540, uint256(std::string("5151")), keyMasternode), 0, false},
        {"signed by another key", Ping(t0 + 540, hashRecent, keyOther), 33, false},
        {"more than an hour ahead", Ping(t0 + 600 + 3601, hashRecent, keyMasternode), 1, false},
        {"540 s after the last, block 24 below", Ping(t0 + 540, hashRecent, keyMasternode), 0, true},
        // Refused, but not held against the sender: we may have asked for it long ago.
        {"an hour old", Ping(t0 + 600 - 3600, hashRecent, keyMasternode), 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszCase);
        std::unique_ptr<CScriptedPeer> sender = Connect("127.0.0.21");
        // Connect has just put the clock back to a minute after the tip, so the time the cases
        // were computed for is set again.
        SetMockTime(t0 + 600);
        Deliver(*sender, "mnp", c.mnp);
        EXPECT_EQ(c.nScore, Score(*sender));
        EXPECT_EQ(c.fAccepted, mnodeman.GetSeenItem(MSG_MN_PING, c.mnp.GetHash(), nullptr));
        EXPECT_EQ(c.fAccepted ? std::vector<uint256>{c.mnp.GetHash()} : std::vector<uint256>{},
                  TakeInv(*other, MSG_MN_PING));
        CMasternode mn;
        ASSERT_TRUE(mnodeman.Get(vinCollateral, mn));
        // Refused pings must leave the entry's last ping as it was; an accepted one must replace
        // it.
        EXPECT_EQ(c.fAccepted, mn.lastPing.sigTime == c.mnp.sigTime);
    }

    // A ping for a collateral the list does not know asks the sender for the entry, once per 600 s.
    CMasternodePing mnpUnknown = Ping(t0 + 600, hashRecent, keyMasternode);
    // The ping is not signed again for the new input. With no entry there is no masternode key to
    // check a signature against, so the request for the entry goes out regardless.
    mnpUnknown.vin = CTxIn(COutPoint(uint256(std::string("abab")), 1));
    peer->Take();
    Deliver(*peer, "mnp", mnpUnknown);
    peer->Pump(false);
    EXPECT_EQ(std::vector<std::string>{"vmeg"}, peer->TakeCommands());
    // A different ping for the same unknown input, with the clock unmoved: the silence comes from
    // the 600 s limit on asking and not from the sameness of the message.
    mnpUnknown.sigTime++;
    Deliver(*peer, "mnp", mnpUnknown);
    peer->Pump(false);
    EXPECT_TRUE(peer->TakeCommands().empty());
}

TEST_F(masternodeman_tests, list_request_once_per_peer)
{
    const CMasternodeBroadcast mnb = Announcement(vinCollateral, keyCollateral);
    Deliver(*peer, "mnb", mnb);
    ASSERT_TRUE(Listed(vinCollateral));
    TakeInv(*other, MSG_MN_ANNOUNCE);
    other->Take();

    Deliver(*other, "vmeg", CTxIn());
    other->Pump(false);
    EXPECT_EQ(std::vector<uint256>{mnb.GetHash()}, TakeInv(*other, MSG_MN_ANNOUNCE));
    std::vector<CSentMessage> vSent = other->Take();
    ASSERT_EQ(1u, vSent.size());
    EXPECT_EQ("ssc", vSent[0].strCommand);
    int nItem = 0, nCount = 0;
    vSent[0].Stream() >> nItem >> nCount;
    // The literal fixes the value sent on the wire, where AskWholeList compares with the name
    // SYNC_LIST.
    EXPECT_EQ(2, nItem);
    EXPECT_EQ(1, nCount);

    // The same connection again: not answered twice. Off the main network (and from a loopback
    // address) an honest node re-asks when its sync starts over, so it costs the peer nothing.
    Deliver(*other, "vmeg", CTxIn());
    other->Pump(false);
    EXPECT_EQ(0, Score(*other));
    EXPECT_TRUE(TakeInv(*other, MSG_MN_ANNOUNCE).empty());
    EXPECT_TRUE(other->Take().empty());

    // One entry may still be asked for; an unknown one gets nothing.
    Deliver(*other, "vmeg", vinCollateral);
    other->Pump(false);
    EXPECT_EQ(std::vector<uint256>{mnb.GetHash()}, TakeInv(*other, MSG_MN_ANNOUNCE));
    Deliver(*other, "vmeg", CTxIn(COutPoint(uint256(std::string("abab")), 1)));
    other->Pump(false);
    EXPECT_TRUE(TakeInv(*other, MSG_MN_ANNOUNCE).empty());
    EXPECT_TRUE(other->Take().empty());
}

/** Switches the network for one scope; the tests' own network comes back whatever happens. */
class CNetworkScope
{
public:
    // Changes the selected parameters alone. The mined chain and the masternode list stay as they
    // are, so one list can be asked for under each network's rules.
    explicit CNetworkScope(CBaseChainParams::Network network) { SelectParams(network); }
    // Also runs when a failed ASSERT returns from the test early, so a failure cannot leave the
    // next test on the wrong network.
    ~CNetworkScope() { SelectParams(CBaseChainParams::REGTEST); }
};

const char* NetworkName(CBaseChainParams::Network network)
{
    return network == CBaseChainParams::MAIN ? "main" : network == CBaseChainParams::TESTNET ? "test" : "regtest";
}

// Announcements with private addresses are relayed on the regression-test network, so a node
// joining there later must be able to learn them from the whole list too; elsewhere they stay
// out of it.
TEST_F(masternodeman_tests, whole_list_serves_private_entries_where_they_are_relayed)
{
    // The first three lie in the private ranges 10/8, 192.168/16 and 172.16/12. The last is
    // loopback, which is not one of them and therefore is served on every network tested.
    const char* const apszAddr[] = {"10.4.0.1", "192.168.7.8", "172.20.1.1", "127.0.0.9"};
    std::map<std::string, uint256> mapHash;
    std::vector<CKey> vKeys(4);
    std::vector<CTxIn> vVins;
    for (CKey& key : vKeys) {
        key.MakeNewKey(true);
        vVins.push_back(NewCollateral(key));
    }
    // Mined once for all four: the collaterals were made one block apart, so the newest ends with
    // 16 confirmations and the oldest with 19.
    for (int i = 0; i < 15; i++)
        ASSERT_TRUE(harness->MineBlock());
    for (size_t i = 0; i < vKeys.size(); i++) {
        const CMasternodeBroadcast mnb = Announcement(vVins[i], vKeys[i], CService(apszAddr[i], 55700));
        Deliver(*peer, "mnb", mnb);
        ASSERT_TRUE(Listed(vVins[i])) << apszAddr[i];
        mapHash[apszAddr[i]] = mnb.GetHash();
    }
    // Relayed as they came, the private ones included.
    EXPECT_EQ(4u, TakeInv(*other, MSG_MN_ANNOUNCE).size());

    const std::set<uint256> setAll = {mapHash["10.4.0.1"], mapHash["192.168.7.8"], mapHash["172.20.1.1"],
                                      mapHash["127.0.0.9"]};
    const std::set<uint256> setPublic = {mapHash["127.0.0.9"]};
    const struct {
        CBaseChainParams::Network network;
        std::set<uint256> setServed;
    } cases[] = {
        {CBaseChainParams::REGTEST, setAll},
        {CBaseChainParams::TESTNET, setPublic},
        {CBaseChainParams::MAIN, setPublic},
    };
    int nPeer = 30;
    for (const auto& c : cases) {
        SCOPED_TRACE(NetworkName(c.network));
        // Declared before the peer, so the peer is destroyed first, while the case's network is
        // still selected.
        CNetworkScope scope(c.network);
        std::unique_ptr<CScriptedPeer> late = Connect("127.0.0." + std::to_string(nPeer++));
        const std::pair<std::set<uint256>, int> reply = AskWholeList(*late);
        EXPECT_EQ(c.setServed, reply.first);
        // The announced count is that of the entries served, not of the entries held: 4 on the
        // regression-test network, 1 on the others although the list still holds 4.
        EXPECT_EQ((int)c.setServed.size(), reply.second);

        // One entry: served on the same terms.
        Deliver(*late, "vmeg", vVins[0]);
        late->Pump(false);
        EXPECT_EQ(c.network == CBaseChainParams::REGTEST ? std::vector<uint256>{mapHash["10.4.0.1"]} : std::vector<uint256>{},
                  TakeInv(*late, MSG_MN_ANNOUNCE));
    }
}

// A repeated whole-list ("vmeg") or payment-vote ("mnget") request costs the peer a score only
// on the main network and only from a public address; elsewhere the repeat of the list is just
// not answered on the same connection, and the votes are answered again off the main network.
TEST_F(masternodeman_tests, repeated_list_requests_are_scored_by_network_and_address)
{
    const CMasternodeBroadcast mnb = Announcement(vinCollateral, keyCollateral);
    Deliver(*peer, "mnb", mnb);
    ASSERT_TRUE(Listed(vinCollateral));

    enum Address { PUBLIC, PRIVATE, LOOPBACK };
    // Each list score is the total of its own connection. In the first row the first request is
    // free and the second costs 34; a new connection from that address pays 34 for its first
    // request, as the address is remembered. From a private address on the main network the new
    // connection is served, while repeated votes go unanswered at no cost.
    const struct {
        CBaseChainParams::Network network;
        Address address;
        int nListScore;       // the list asked twice on one connection
        int nListAgainScore;  // the list asked again on a new connection from the address
        bool fListAgainServed;
        int nVotesScore;      // the votes asked twice on one connection
        bool fVotesServedTwice;
    } cases[] = {
        {CBaseChainParams::MAIN, PUBLIC, 34, 34, false, 20, false},
        {CBaseChainParams::MAIN, PRIVATE, 0, 0, true, 0, false},
        {CBaseChainParams::MAIN, LOOPBACK, 0, 0, true, 0, false},
        {CBaseChainParams::TESTNET, PUBLIC, 0, 0, true, 0, true},
        {CBaseChainParams::TESTNET, PRIVATE, 0, 0, true, 0, true},
        {CBaseChainParams::TESTNET, LOOPBACK, 0, 0, true, 0, true},
        {CBaseChainParams::REGTEST, PUBLIC, 0, 0, true, 0, true},
        {CBaseChainParams::REGTEST, PRIVATE, 0, 0, true, 0, true},
        {CBaseChainParams::REGTEST, LOOPBACK, 0, 0, true, 0, true},
    };
    int nCase = 0;
    for (const auto& c : cases) {
        nCase++;
        const std::string strIP = c.address == PUBLIC ? "1.2.3." + std::to_string(nCase) :
                                  c.address == PRIVATE ? "10.9.0." + std::to_string(nCase) :
                                                         "127.0.1." + std::to_string(nCase);
        SCOPED_TRACE(std::string(NetworkName(c.network)) + " " + strIP);
        CNetworkScope scope(c.network);

        std::unique_ptr<CScriptedPeer> asker = Connect(strIP);
        EXPECT_EQ(1, AskWholeList(*asker).second);
        EXPECT_EQ(0, Score(*asker));
        // The repeat gets no "ssc" on any network; the networks and addresses differ in the score
        // alone.
        EXPECT_EQ(-1, AskWholeList(*asker).second);
        EXPECT_EQ(c.nListScore, Score(*asker));

        // Connected while asker still is, with a score of its own, so whatever it is charged comes
        // from this single request.
        std::unique_ptr<CScriptedPeer> again = Connect(strIP);
        EXPECT_EQ(c.fListAgainServed ? 1 : -1, AskWholeList(*again).second);
        EXPECT_EQ(c.nListAgainScore, Score(*again));

        // A third connection keeps the score for votes apart from the one for the list.
        std::unique_ptr<CScriptedPeer> voter = Connect(strIP);
        for (int nAsk = 0; nAsk < 2; nAsk++) {
            voter->Take();
            Deliver(*voter, "mnget", (int32_t)10);
            voter->Pump(false);
            const std::vector<std::string> vCommands = voter->TakeCommands();
            // Whether the votes were answered is read from the closing "ssc", so no vote has to
            // exist.
            const bool fAnswered = std::find(vCommands.begin(), vCommands.end(), "ssc") != vCommands.end();
            // The first request is answered in every row, the second where the row says so.
            EXPECT_EQ(nAsk == 0 || c.fVotesServedTwice, fAnswered) << nAsk;
        }
        EXPECT_EQ(c.nVotesScore, Score(*voter));
    }
}

// An announcement dropped for a passing reason (here its collateral one block short of 15
// confirmations) is asked for again as soon as another peer offers it, rather than two minutes
// after the first request: the list fills within seconds of the block that makes it acceptable.
TEST_F(masternodeman_tests, dropped_announcement_is_asked_again_from_the_next_peer_at_once)
{
    CKey keyYoung;
    keyYoung.MakeNewKey(true);
    const CTxIn vinYoung = NewCollateral(keyYoung);
    // One confirmation from its own block and 13 more make 14, one short of what is needed.
    for (int i = 0; i < 13; i++)
        ASSERT_TRUE(harness->MineBlock());
    CMasternodeBroadcast mnb = Announcement(vinYoung, keyYoung);
    // Not before the block that will give the collateral its 15th confirmation.
    mnb.sigTime = harness->Tip()->GetBlockTime() + 2 * Params().TargetSpacing();
    Resign(mnb, keyYoung);
    const std::vector<CInv> vInv{CInv(MSG_MN_ANNOUNCE, mnb.GetHash())};

    // Offers the hash and counts the "getdata" messages that come back: 1 means the node wants the
    // announcement, 0 that it has it or has put the request off.
    auto Offer = [&](CScriptedPeer& p) {
        p.Take();
        Deliver(p, "inv", vInv);
        p.Pump(false, true);
        const std::vector<std::string> vCommands = p.TakeCommands();
        return std::count(vCommands.begin(), vCommands.end(), "getdata");
    };
    ASSERT_EQ(1, Offer(*peer));
    Deliver(*peer, "mnb", mnb);
    EXPECT_FALSE(Listed(vinYoung));
    EXPECT_EQ(0, Score(*peer));

    // The 15th confirmation. The identical announcement, signature and all, becomes acceptable
    // through this block alone.
    ASSERT_TRUE(harness->MineBlock());
    SetClockAfterTip();
    EXPECT_EQ(1, Offer(*other));
    Deliver(*other, "mnb", mnb);
    EXPECT_TRUE(Listed(vinYoung));

    // Listed now: a third offer is not asked for.
    std::unique_ptr<CScriptedPeer> third = Connect("127.0.0.4");
    EXPECT_EQ(0, Offer(*third));
}

TEST_F(masternodeman_tests, entries_expire_and_go)
{
    const CMasternodeBroadcast mnb = Announcement(vinCollateral, keyCollateral);
    Deliver(*peer, "mnb", mnb);
    ASSERT_TRUE(Listed(vinCollateral));
    const int64_t t0 = mnb.lastPing.sigTime;

    // The state kept in the entry changes only when a check runs. Here one runs at 7199 s, the
    // next call at 7203 s comes 4 s later and is skipped, and the one at 7205 s, 6 s after the
    // first, finds the entry expired.
    SetMockTime(t0 + 7199);
    mnodeman.CheckAndRemove();
    CMasternode mn;
    ASSERT_TRUE(mnodeman.Get(vinCollateral, mn));
    EXPECT_EQ(MASTERNODE_ENABLED, mn.nState);

    // Checks of one entry are at least 5 s apart.
    SetMockTime(t0 + 7203);
    mnodeman.CheckAndRemove();
    ASSERT_TRUE(mnodeman.Get(vinCollateral, mn));
    EXPECT_EQ(MASTERNODE_ENABLED, mn.nState);
    SetMockTime(t0 + 7205);
    mnodeman.CheckAndRemove();
    ASSERT_TRUE(mnodeman.Get(vinCollateral, mn));
    EXPECT_EQ(MASTERNODE_EXPIRED, mn.nState);
    EXPECT_EQ(0, mnodeman.CountEnabled());
    // Forced, expired entries go too.
    mnodeman.CheckAndRemove(true);
    EXPECT_FALSE(Listed(vinCollateral));
    // With the entry its announcement is forgotten, so it would be examined afresh.
    EXPECT_FALSE(mnodeman.GetSeenItem(MSG_MN_ANNOUNCE, mnb.GetHash(), nullptr));

    // The old announcement is taken in again although its ping is 7205 s old. At 7800 s the entry
    // is old enough for an unforced call to remove it.
    Deliver(*peer, "mnb", mnb);
    ASSERT_TRUE(Listed(vinCollateral));
    SetMockTime(t0 + 7800);
    mnodeman.CheckAndRemove();
    EXPECT_FALSE(Listed(vinCollateral));
    EXPECT_EQ(0, Score(*peer));
}

/** A legacy announcement's fields, signed with the collateral key. */
struct CLegacyAnnouncement {
    CTxIn vin;
    CService addr{"127.0.0.9", 55700};
    std::vector<unsigned char> vchSig;
    int64_t sigTime = 0;
    // The collateral public key and the masternode public key, in this order both in the signed
    // text and on the wire.
    CPubKey pubkey, pubkey2;
    // These two and lastUpdated are sent but are not part of the signed text, so changing them
    // needs no new signature.
    int count = -1, current = 0;
    int64_t lastUpdated = 0;
    int protocolVersion = PROTOCOL_VERSION;
    CScript donationAddress;
    int donationPercentage = 0;

    void Sign(const CKey& key)
    {
        // The text has to match, byte for byte, the one the receiver rebuilds: the keys go in as
        // raw bytes, the numbers in decimal, with no separators. The input is not part of it. Call
        // this after the last change to a signed field.
        const std::string strMessage = addr.ToString() + std::to_string(sigTime) +
                                       std::string(pubkey.begin(), pubkey.end()) + std::string(pubkey2.begin(), pubkey2.end()) +
                                       std::to_string(protocolVersion) + donationAddress.ToString() +
                                       std::to_string(donationPercentage);
        std::string strError;
        ASSERT_TRUE(VeilmixSigner.SignMessage(strMessage, strError, vchSig, key));
    }
    void SendTo(CScriptedPeer& p) const
    {
        // The arguments are written one after another in the order the receiver reads them, so
        // their order and types are the wire format.
        p.Send("vmee", vin, addr, vchSig, sigTime, pubkey, pubkey2, count, current, lastUpdated, protocolVersion,
               donationAddress, donationPercentage);
        p.PumpAll();
    }
};

TEST_F(masternodeman_tests, legacy_announcements_and_pings)
{
    CKey keyOther;
    keyOther.MakeNewKey(true);
    // Takes the signing key as a parameter so that a case can sign with the wrong one; the public
    // keys inside remain the right ones.
    auto Legacy = [&](const CKey& keySign) {
        CLegacyAnnouncement a;
        a.vin = vinCollateral;
        a.sigTime = GetAdjustedTime();
        a.pubkey = keyCollateral.GetPubKey();
        a.pubkey2 = keyMasternode.GetPubKey();
        a.Sign(keySign);
        return a;
    };
    SetClockAfterTip();
    CLegacyAnnouncement ahead = Legacy(keyCollateral);
    ahead.sigTime += 3601;
    ahead.Sign(keyCollateral);
    CLegacyAnnouncement oldProtocol = Legacy(keyCollateral);
    oldProtocol.protocolVersion = 70076;
    oldProtocol.Sign(keyCollateral);
    CLegacyAnnouncement scriptSig = Legacy(keyCollateral);
    // No new signature is needed, as the input is not in the signed text. The score of 100 is
    // therefore for the script and not for a bad signature.
    scriptSig.vin.scriptSig = CScript() << OP_TRUE;
    const struct {
        const char* pszCase;
        CLegacyAnnouncement a;
        int nScore;
    } cases[] = {
        {"signed more than an hour ahead", ahead, 1},
        {"protocol below the payment minimum", oldProtocol, 1},
        {"input script not empty", scriptSig, 100},
        {"bad signature", Legacy(keyOther), 100},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszCase);
        std::unique_ptr<CScriptedPeer> sender = Connect("127.0.0.22");
        c.a.SendTo(*sender);
        EXPECT_EQ(c.nScore, Score(*sender));
    }

    // A valid one of the current protocol for a new entry is relayed but not listed.
    other->Take();
    Legacy(keyCollateral).SendTo(*peer);
    other->Pump(false);
    // Legacy announcements are passed on whole and not offered by hash, so the relay shows among
    // the commands sent rather than in the inventory.
    EXPECT_EQ(std::vector<std::string>{"vmee"}, other->TakeCommands());
    EXPECT_EQ(0, Score(*peer));
    EXPECT_FALSE(Listed(vinCollateral));
    // Seen once for that collateral and key: a repeat goes no further.
    Legacy(keyCollateral).SendTo(*peer);
    other->Pump(false);
    EXPECT_TRUE(other->TakeCommands().empty());

    // A legacy ping an hour old is refused; one for an unknown entry asks for it.
    CTxIn vinUnknown(COutPoint(uint256(std::string("abab")), 2));
    std::unique_ptr<CScriptedPeer> sender = Connect("127.0.0.23");
    // The signature is filler, which does not matter: the age is judged first, and an unknown
    // entry offers no key to check it with. The two pings mark the limit: 3600 s old is refused
    // and scored, 3599 s old is still handled.
    sender->Send("vmeep", vinUnknown, std::vector<unsigned char>(65, 1), GetAdjustedTime() - 3600, false);
    sender->PumpAll();
    EXPECT_EQ(1, Score(*sender));
    sender->Take();
    sender->Send("vmeep", vinUnknown, std::vector<unsigned char>(65, 1), GetAdjustedTime() - 3599, false);
    sender->PumpAll();
    sender->Pump(false);
    EXPECT_EQ(std::vector<std::string>{"vmeg"}, sender->TakeCommands());
    // Still the 1 from the first ping: the second added nothing.
    EXPECT_EQ(1, Score(*sender));

    // With SPORK_10 on both are left unread: a truncated one costs nothing.
    {
        LOCK(cs_mapSporks);
        mapSporksActive[SPORK_10_MASTERNODE_PAY_UPDATED_NODES] =
            CSporkMessage(SPORK_10_MASTERNODE_PAY_UPDATED_NODES, 0, GetTime());
    }
    std::unique_ptr<CScriptedPeer> quiet = Connect("127.0.0.24");
    // Both messages stop long before their last field, so any attempt to decode them would fail.
    // The score of 0 shows they were not read at all.
    quiet->Send("vmee", vinUnknown);
    quiet->Send("vmeep", (int64_t)GetAdjustedTime() + 100000);
    quiet->PumpAll();
    EXPECT_EQ(0, Score(*quiet));
    LOCK(cs_mapSporks);
    // The sporks outlive the test, so the one set above is removed before another test can run
    // under it.
    mapSporksActive.clear();
}

} // namespace

namespace {

// A file that cannot be opened gives the same empty result as an empty file, so callers that care
// have to check its size or existence themselves.
std::vector<unsigned char> FileBytes(const boost::filesystem::path& path)
{
    std::vector<unsigned char> v;
    FILE* file = fopen(path.string().c_str(), "rb");
    if (!file) return v;
    unsigned char buf[4096];
    for (size_t n; (n = fread(buf, 1, sizeof(buf), file)) > 0;)
        v.insert(v.end(), buf, buf + n);
    fclose(file);
    return v;
}

void PutFileBytes(const boost::filesystem::path& path, const std::vector<unsigned char>& v)
{
    FILE* file = fopen(path.string().c_str(), "wb");
    ASSERT_NE(file, nullptr);
    // Opening with "wb" has already emptied the file, so an empty vector needs no write, and &v[0]
    // would not be valid for it.
    if (!v.empty()) ASSERT_EQ(fwrite(&v[0], 1, v.size(), file), v.size());
    fclose(file);
}

// Two lists with equal bytes agree in everything that is saved, the request records and counters
// included, which saves comparing them field by field.
std::vector<unsigned char> ListBytes(const CMasternodeMan& man)
{
    CDataStream ss(SER_DISK, CACHE_FILE_VERSION);
    ss << man;
    return std::vector<unsigned char>(ss.begin(), ss.end());
}

} // namespace

TEST_F(masternodeman_tests, cache_file_keeps_the_whole_list)
{
    const CMasternodeBroadcast mnb = Announcement(vinCollateral, keyCollateral);
    Deliver(*peer, "mnb", mnb);
    ASSERT_TRUE(Listed(vinCollateral));
    {
        LOCK(mnodeman.cs);
        // Records are kept until the time they hold, so these outlive the clean-up after the read.
        mnodeman.mapAskedUsForList[CNetAddr("127.0.0.5")] = GetTime() + 1234;
        mnodeman.mapWeAskedForList[CNetAddr("127.0.0.6")] = GetTime() + 5678;
        mnodeman.mapWeAskedForEntry[COutPoint(uint256(std::string("ab")), 3)] = GetTime() + 91011;
        mnodeman.nVmqCount = 7;
        mnodeman.AddSeenPing(mnb.lastPing);
    }
    const std::vector<unsigned char> vchBefore = ListBytes(mnodeman);

    CMasternodeDB mndb;
    EXPECT_EQ(mndb.pathCacheFile, GetDataDir() / "mncache.dat");
    EXPECT_EQ(mndb.Read(mnodeman, true), CACHE_READ_FILE_MISSING);
    DumpMasternodes();
    // Emptied after the dump, so that whatever the list holds after the read must have come from
    // the file.
    mnodeman.Clear();
    ASSERT_EQ(mndb.Read(mnodeman), CACHE_READ_OK);
    EXPECT_EQ(ListBytes(mnodeman), vchBefore);
    EXPECT_TRUE(Listed(vinCollateral));
    EXPECT_TRUE(mnodeman.GetSeenItem(MSG_MN_ANNOUNCE, mnb.GetHash(), nullptr));
    EXPECT_TRUE(mnodeman.GetSeenItem(MSG_MN_PING, mnb.lastPing.GetHash(), nullptr));
    // A restored entry keeps serving its announcement to a peer that asks.
    EXPECT_EQ(1, mnodeman.CountEnabled());
}

TEST_F(masternodeman_tests, cache_file_damage_and_what_shutdown_does_with_it)
{
    const CMasternodeBroadcast mnb = Announcement(vinCollateral, keyCollateral);
    Deliver(*peer, "mnb", mnb);
    ASSERT_TRUE(Listed(vinCollateral));
    CMasternodeDB mndb;
    ASSERT_TRUE(mndb.Write(mnodeman));
    const std::vector<unsigned char> vchGood = FileBytes(mndb.pathCacheFile);
    // Makes sure that the cuts used below, to 31 bytes and by 40 bytes, leave a file that is
    // really shorter.
    ASSERT_GT(vchGood.size(), 100u);

    // The object of a valid file cut short, with its checksum made to fit.
    CDataStream ssObject(SER_DISK, CACHE_FILE_VERSION);
    ssObject << mnodeman;
    // Half of the object is wrapped as a proper cache file, so the checksum, magic and network all
    // pass and decoding is the step that fails.
    CDataStream ssCut(std::vector<unsigned char>(ssObject.begin(), ssObject.begin() + ssObject.size() / 2), SER_DISK, CACHE_FILE_VERSION);
    const boost::filesystem::path pathScratch = mndb.pathCacheFile.string() + ".scratch";
    ASSERT_TRUE(WriteCacheFileImage(pathScratch, "MasternodeCache", ssCut));
    const std::vector<unsigned char> vchCutObject = FileBytes(pathScratch);
    ASSERT_TRUE(WriteCacheFile(pathScratch, "MasternodePayments", mnodeman));
    const std::vector<unsigned char> vchOtherMagic = FileBytes(pathScratch);
    // The file is marked with the network selected while it is written, so switching around this
    // one write is enough to get a file of another network.
    SelectParams(CBaseChainParams::TESTNET);
    ASSERT_TRUE(WriteCacheFile(pathScratch, "MasternodeCache", mnodeman));
    SelectParams(CBaseChainParams::REGTEST);
    const std::vector<unsigned char> vchOtherNetwork = FileBytes(pathScratch);
    std::vector<unsigned char> vchFlipped = vchGood;
    // One bit in the middle of the file. The result is a checksum error and not a format error, as
    // the checksum is verified before the object is decoded.
    vchFlipped[vchFlipped.size() / 2] ^= 0x01;

    // The rows follow the order in which a file is judged: length, checksum, magic, network,
    // object. 31 bytes cannot hold the 32-byte checksum; 32 bytes can, but then the checksum does
    // not fit. Only the last row reaches decoding, and only there is the list emptied.
    const struct {
        const char* pszName;
        std::vector<unsigned char> vchFile;
        int nResult;
        bool fListCleared;
        bool fReplaced;
    } cases[] = {
        {"empty file", {}, CACHE_READ_HASH_ERROR, false, true},
        {"shorter than a checksum", std::vector<unsigned char>(vchGood.begin(), vchGood.begin() + 31), CACHE_READ_HASH_ERROR, false, true},
        {"exactly a checksum of junk", std::vector<unsigned char>(32, 0x5a), CACHE_READ_BAD_CHECKSUM, false, true},
        {"truncated", std::vector<unsigned char>(vchGood.begin(), vchGood.end() - 40), CACHE_READ_BAD_CHECKSUM, false, true},
        {"one flipped byte", vchFlipped, CACHE_READ_BAD_CHECKSUM, false, true},
        {"another magic", vchOtherMagic, CACHE_READ_BAD_MAGIC, false, true},
        {"another network", vchOtherNetwork, CACHE_READ_BAD_NETWORK, false, true},
        {"object cut short", vchCutObject, CACHE_READ_BAD_FORMAT, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszName);
        // Makes sure the list holds the entry before the read; without it, an untouched list could
        // not be told from an emptied one.
        Deliver(*peer, "mnb", mnb);
        ASSERT_TRUE(Listed(vinCollateral));
        PutFileBytes(mndb.pathCacheFile, c.vchFile);
        EXPECT_EQ(mndb.Read(mnodeman), c.nResult);
        // A refused file never half-loads: the list is untouched, or emptied when decoding failed.
        EXPECT_EQ(Listed(vinCollateral), !c.fListCleared);
        if (c.fListCleared) EXPECT_EQ(0, mnodeman.size());

        // Needed after the row that empties the list, so that the dump below has an entry to
        // write. In the other rows it is a repeat and changes nothing.
        Deliver(*peer, "mnb", mnb);
        ASSERT_TRUE(Listed(vinCollateral));
        DumpMasternodes();
        if (c.fReplaced) {
            // Read into a separate list, so the check of the new file does not disturb mnodeman.
            CMasternodeMan scratch;
            EXPECT_EQ(mndb.Read(scratch, true), CACHE_READ_OK);
            EXPECT_EQ(scratch.size(), 1);
        } else {
            EXPECT_EQ(FileBytes(mndb.pathCacheFile), c.vchFile);
        }
        // Another kind's or network's file is kept under another name.
        const boost::filesystem::path pathAside = mndb.pathCacheFile.string() + ".bad";
        const bool fForeign = c.nResult == CACHE_READ_BAD_MAGIC || c.nResult == CACHE_READ_BAD_NETWORK;
        EXPECT_EQ(boost::filesystem::exists(pathAside), fForeign);
        if (boost::filesystem::exists(pathAside)) {
            EXPECT_EQ(FileBytes(pathAside), c.vchFile);
            // Removed so that the next row's check for this file starts from none.
            boost::filesystem::remove(pathAside);
        }
    }
}

TEST_F(masternodeman_tests, full_cache_read_drops_expired_entries_dry_run_keeps_them)
{
    const CMasternodeBroadcast mnb = Announcement(vinCollateral, keyCollateral);
    Deliver(*peer, "mnb", mnb);
    ASSERT_TRUE(Listed(vinCollateral));
    CMasternodeDB mndb;
    ASSERT_TRUE(mndb.Write(mnodeman));
    mnodeman.Clear();

    // The saved ping is now 10 s past its expiry, so both reads meet the same expired entry and
    // differ in the dry-run flag alone.
    SetMockTime(mnb.lastPing.sigTime + MASTERNODE_EXPIRATION_SECONDS + 10);
    CMasternodeMan scratch;
    ASSERT_EQ(mndb.Read(scratch, true), CACHE_READ_OK);
    EXPECT_EQ(scratch.size(), 1);
    // The full read succeeds and still ends with an empty list: the entry is loaded and then
    // dropped by the clean-up, which the dry run leaves out. A result of CACHE_READ_OK therefore
    // does not promise any entries.
    ASSERT_EQ(mndb.Read(mnodeman), CACHE_READ_OK);
    EXPECT_EQ(mnodeman.size(), 0);
}
