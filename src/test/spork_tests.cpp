/*
 * Tests sporks, signed messages that override built-in values, from lookup and signing up to
 * handling by a node with a mined chain. SignedSpork builds messages, Deliver hands them to
 * ProcessSpork as if a peer had sent them, and the results are read back from the spork maps, the
 * peer's queued inventory, its misbehaviour score, the chain tip and the captured log. The spork
 * maps, mock clock, selected network, lite mode flag and rejected block map are process-wide
 * state, so tests that change them must put them back for those that follow.
 */
#include "spork.h"

#include "base58.h"
#include "chain_harness.h"
#include "crypto/quark.h"
#include "main.h"
#include "msg_peer.h"
#include "net.h"
#include "streams.h"
#include "sync.h"
#include "util.h"
#include "utilstrencodings.h"
#include "utiltime.h"
#include "validationstate.h"
#include "veilmix.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace {

// The private half of the spork key built into the regression-test and unit-test networks.
const char* const pszTestSporkPrivKey = "7484ea42d209664383246983cbcdb75d83b70e222b3e701ff9d1c7956ed0d715";

// The mock time lies between the built-in spork times: 1530295200 is already past and 4070908800
// is still to come. Moving it beyond either would flip the expected active flags in
// built_in_defaults.
const int64_t NOW = 1600000000;

CKey TestSporkKey()
{
    const std::vector<unsigned char> vch = ParseHex(pszTestSporkPrivKey);
    CKey key;
    key.SetFromBytes(vch.begin(), vch.end(), false);
    return key;
}

/** A message signed with key (the tests' spork key by default) over the signed text. */
CSporkMessage SignedSpork(int nID, int64_t nValue, int64_t nSignTime, const CKey* pkey = nullptr)
{
    CSporkMessage spork(nID, nValue, nSignTime);
    // The numbers are joined in decimal with nothing between them, so 10007, -5 and 1234567890
    // become "10007-51234567890". This is built by hand rather than through GetSignatureMessage,
    // so that a change to the signed text makes verification fail here.
    const std::string strText = std::to_string(nID) + std::to_string(nValue) + std::to_string(nSignTime);
    CHashWriter ss(SER_GETHASH, 0);
    ss << strMessageMagic << strText;
    EXPECT_TRUE((pkey ? *pkey : TestSporkKey()).SignCompact(ss.GetHash(), spork.vchSig));
    return spork;
}

// Runs f and returns what it logged, by sending the log to standard output while googletest
// captures that stream. Calls can't be nested, since googletest allows one capture of standard
// output at a time, and fPrintToConsole is left false whatever it was before.
std::string CaptureLog(const std::function<void()>& f)
{
    fPrintToConsole = true;
    ::testing::internal::CaptureStdout();
    f();
    std::string strLog = ::testing::internal::GetCapturedStdout();
    fPrintToConsole = false;
    return strLog;
}

// Both maps have to go together: mapSporks holds accepted messages by hash, mapSporksActive the
// current one by spork id. A hash left in the first would make a later test's identical message
// look already seen.
void ClearSporks()
{
    LOCK(cs_mapSporks);
    mapSporks.clear();
    mapSporksActive.clear();
}

// Gives each test the fixed clock and empty spork maps, and clears them again afterwards so that
// tests without this fixture don't inherit them.
class spork_tests : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SetMockTime(NOW);
        ClearSporks();
    }
    void TearDown() override
    {
        // Zero ends the mock time, so later code sees the real clock again.
        SetMockTime(0);
        ClearSporks();
    }
};

TEST_F(spork_tests, built_in_defaults)
{
    // A spork is active when its value is earlier than the current time, whatever the value is
    // meant for. Hence 0, 1000 and 1500 read as active at NOW, 4070908800 does not, and the -1
    // returned for an id without a default counts as off.
    const struct {
        int nID;
        int64_t nValue;
        bool fActive;
    } cases[] = {
        {SPORK_2_FLASHLOCK, 978307200, true},
        {SPORK_3_FLASHLOCK_BLOCK_FILTERING, 1424217600, true},
        {SPORK_5_MAX_VALUE, 1000, true},
        {SPORK_7_MASTERNODE_SCANNING, 4070908800, false},
        {SPORK_8_MASTERNODE_PAYMENT_ENFORCEMENT, 4070908800, false},
        {SPORK_9_MASTERNODE_BUDGET_ENFORCEMENT, 4070908800, false},
        {SPORK_10_MASTERNODE_PAY_UPDATED_NODES, 4070908800, false},
        {SPORK_11_RESET_BUDGET, 0, true},
        {SPORK_12_RECONSIDER_BLOCKS, 0, true},
        {SPORK_13_ENABLE_SUPERBLOCKS, 4070908800, false},
        {SPORK_14_NEW_PROTOCOL_ENFORCEMENT, 4070908800, false},
        {SPORK_15_NEW_PROTOCOL_ENFORCEMENT_2, 1530295200, true},
        {SPORK_16_MN_WINNER_MINIMUM_AGE, 1500, true},
        {10003, -1, false},
        {10005, -1, false},
        {0, -1, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.nValue, GetSporkValue(c.nID)) << c.nID;
        EXPECT_EQ(c.fActive, IsSporkActive(c.nID)) << c.nID;
    }
    // An id without default or message says so in the log, for either query.
    EXPECT_NE(CaptureLog([] { GetSporkValue(10003); }).find("GetSpork::Unknown Spork 10003\n"), std::string::npos);
    EXPECT_NE(CaptureLog([] { IsSporkActive(10003); }).find("GetSpork::Unknown Spork 10003\n"), std::string::npos);
}

TEST_F(spork_tests, newest_message_overrides_the_default)
{
    {
        // The messages go straight into the active map, unsigned, so only the lookup is tested
        // here. The value 0 switches on a spork whose default of 4070908800 leaves it off, and the
        // value NOW switches off one whose default is on.
        LOCK(cs_mapSporks);
        mapSporksActive[SPORK_8_MASTERNODE_PAYMENT_ENFORCEMENT] =
            CSporkMessage(SPORK_8_MASTERNODE_PAYMENT_ENFORCEMENT, 0, NOW - 1000);
        mapSporksActive[SPORK_2_FLASHLOCK] = CSporkMessage(SPORK_2_FLASHLOCK, NOW, NOW - 1000);
        mapSporksActive[SPORK_9_MASTERNODE_BUDGET_ENFORCEMENT] =
            CSporkMessage(SPORK_9_MASTERNODE_BUDGET_ENFORCEMENT, -1, NOW - 1000);
        mapSporksActive[10003] = CSporkMessage(10003, 1, NOW - 1000);
    }
    EXPECT_TRUE(IsSporkActive(SPORK_8_MASTERNODE_PAYMENT_ENFORCEMENT));
    // A time equal to now is not yet earlier than now.
    EXPECT_FALSE(IsSporkActive(SPORK_2_FLASHLOCK));
    // -1 is the raw value but counts as off.
    EXPECT_EQ(-1, GetSporkValue(SPORK_9_MASTERNODE_BUDGET_ENFORCEMENT));
    EXPECT_FALSE(IsSporkActive(SPORK_9_MASTERNODE_BUDGET_ENFORCEMENT));
    // An id outside the table uses what was received, without a log line.
    EXPECT_EQ(CaptureLog([] {
                  EXPECT_EQ(1, GetSporkValue(10003));
                  EXPECT_TRUE(IsSporkActive(10003));
              }).find("Unknown Spork"),
              std::string::npos);
}

TEST_F(spork_tests, names_and_ids)
{
    EXPECT_EQ(SPORK_2_FLASHLOCK, CSporkManager::GetSporkIDByName("SPORK_2_FLASHLOCK"));
    EXPECT_EQ(SPORK_16_MN_WINNER_MINIMUM_AGE, CSporkManager::GetSporkIDByName("SPORK_16_MN_WINNER_MINIMUM_AGE"));
    // Names are matched with their case, and -1 stands for no match; the other direction answers
    // "Unknown" instead.
    EXPECT_EQ(-1, CSporkManager::GetSporkIDByName("spork_2_flashlock"));
    EXPECT_EQ(-1, CSporkManager::GetSporkIDByName(""));
    EXPECT_EQ("SPORK_12_RECONSIDER_BLOCKS", CSporkManager::GetSporkNameByID(SPORK_12_RECONSIDER_BLOCKS));
    EXPECT_EQ("Unknown", CSporkManager::GetSporkNameByID(10003));
    // Every name maps back to its id.
    for (int nID = 10000; nID <= 10016; nID++) {
        // Ids in the range that have no name are passed over, so the loop needs no change when the
        // table has gaps.
        const std::string strName = CSporkManager::GetSporkNameByID(nID);
        if (strName != "Unknown") EXPECT_EQ(nID, CSporkManager::GetSporkIDByName(strName));
    }
}

TEST_F(spork_tests, hash_and_signed_text)
{
    CSporkMessage spork(10007, -5, 1234567890);
    // Quark over nID, four zero bytes, nValue and nSignTime, little-endian.
    const unsigned char vch[24] = {0x17, 0x27, 0, 0, 0, 0, 0, 0, 0xfb, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
                                   0xd2, 0x02, 0x96, 0x49, 0, 0, 0, 0};
    // The hash runs over 24 bytes although only 20 go over the wire ahead of the signature: the
    // four zero bytes after nID are hashed but not sent. 10007 is 0x2717, hence 17 27 at the
    // start, and -5 is fb followed by seven ff. Dropping the padding would change every spork hash
    // that peers exchange.
    EXPECT_EQ(HashQuark(vch, vch + 24), spork.GetHash());
    EXPECT_EQ("10007-51234567890", spork.GetSignatureMessage());

    // The signature is not covered; every other field is.
    CSporkMessage other = spork;
    other.vchSig.assign(65, 7);
    EXPECT_EQ(spork.GetHash(), other.GetHash());
    other = spork;
    other.nSignTime++;
    EXPECT_NE(spork.GetHash(), other.GetHash());

    // The wire form: 4 + 8 + 8 bytes, then the signature with its length.
    CDataStream ss(SER_NETWORK, PROTOCOL_VERSION);
    ss << SignedSpork(10007, -5, 1234567890);
    // The signature's length, 65, fits in a single byte, which makes 86 bytes in all.
    EXPECT_EQ(ss.size(), 20u + 1 + 65);
}

// The other tests rely on this: the test key can sign for the regression-test and unit-test
// networks, but not for the main one, and the test network has an empty key.
TEST_F(spork_tests, network_keys)
{
    const CPubKey pubkeyTest = TestSporkKey().GetPubKey();
    EXPECT_EQ(pubkeyTest, CPubKey(ParseHex(Params(CBaseChainParams::REGTEST).SporkKey())));
    EXPECT_EQ(pubkeyTest, CPubKey(ParseHex(Params(CBaseChainParams::UNITTEST).SporkKey())));
    EXPECT_NE(pubkeyTest, CPubKey(ParseHex(Params(CBaseChainParams::MAIN).SporkKey())));
    EXPECT_TRUE(Params(CBaseChainParams::TESTNET).SporkKey().empty());
}

TEST_F(spork_tests, signer_key_must_match_the_network)
{
    SelectParams(CBaseChainParams::REGTEST);
    // The key is encoded after the network is selected, and encoded afresh for the test network
    // below, so that a refusal there can't come from text made for another network.
    const std::string strSecret = CNorvaneSecret(TestSporkKey()).ToString();
    CKey keyOther;
    keyOther.MakeNewKey(false);

    {
        CSporkManager manager;
        // Two different refusals: text that is no key at all, then a well-formed key whose public
        // half isn't the network's spork key. Neither may leave a key behind in the manager.
        EXPECT_FALSE(manager.SetPrivKey("not a key"));
        EXPECT_FALSE(manager.HaveKey());
        EXPECT_FALSE(manager.SetPrivKey(CNorvaneSecret(keyOther).ToString()));
    }
    {
        CSporkManager manager;
        EXPECT_TRUE(manager.SetPrivKey(strSecret));
        CSporkMessage spork(SPORK_8_MASTERNODE_PAYMENT_ENFORCEMENT, 0, NOW);
        ASSERT_TRUE(manager.Sign(spork));
        EXPECT_TRUE(manager.CheckSignature(spork));
        // The global manager is given no private key in this test: checking a signature takes only
        // the network's public key.
        EXPECT_TRUE(sporkManager.CheckSignature(SignedSpork(10001, 1, 2)));
        EXPECT_FALSE(sporkManager.CheckSignature(SignedSpork(10001, 1, 2, &keyOther)));
    }
    // The test network has no spork key: nothing verifies there.
    SelectParams(CBaseChainParams::TESTNET);
    {
        CSporkManager manager;
        EXPECT_FALSE(manager.SetPrivKey(CNorvaneSecret(TestSporkKey()).ToString()));
        EXPECT_FALSE(manager.CheckSignature(SignedSpork(10001, 1, 2)));
    }
    // The selected network is global, so the unit-test one is chosen again for the tests that
    // follow.
    SelectParams(CBaseChainParams::UNITTEST);
}

/** A harness chain and a scripted peer the spork messages come from. */
class spork_peer_tests : public spork_tests
{
protected:
    std::unique_ptr<CChainHarness> harness;
    std::unique_ptr<CScriptedPeer> peer;

    void SetUp() override
    {
        // The base class goes first, so the clock is already at NOW when the chain is built and
        // its first block mined. That block puts the tip at height 1, which the heights in the
        // tests below count from.
        spork_tests::SetUp();
        harness.reset(new CChainHarness());
        ASSERT_TRUE(harness->MineBlock());
        RegisterNodeSignals(GetNodeSignals());
        peer.reset(new CScriptedPeer("127.0.0.2", true));
        // Relays go to peers of the current protocol only.
        peer->pnode->nVersion = PROTOCOL_VERSION;
    }
    void TearDown() override
    {
        // Reverse order of SetUp: the peer goes while the node signals are still registered and
        // the chain still exists.
        peer.reset();
        UnregisterNodeSignals(GetNodeSignals());
        harness.reset();
        spork_tests::TearDown();
    }

    // Calls the spork handler directly with a serialized message. Without pspork the payload is
    // empty, as for "getsporks".
    void Deliver(const std::string& strCommandIn, const CSporkMessage* pspork = nullptr)
    {
        CDataStream ss(SER_NETWORK, PROTOCOL_VERSION);
        if (pspork) ss << *pspork;
        std::string strCommand = strCommandIn;
        ProcessSpork(peer->pnode, strCommand, ss);
    }

    // The peer's misbehaviour score, or -1 if the node keeps no state for it, so that a missing
    // peer can't pass for one with a score of 0.
    int Score()
    {
        LOCK(cs_main);
        CNodeState* state = State(peer->pnode->GetId());
        return state ? state->nMisbehaviorScore : -1;
    }

    /** Spork inventories queued for the peer since the last call. */
    std::vector<uint256> TakeRelayed()
    {
        std::vector<uint256> v;
        LOCK(peer->pnode->cs_inventory);
        for (const CInv& inv : peer->pnode->vInventoryToSend)
            if (inv.type == MSG_SPORK) v.push_back(inv.hash);
        // The whole queue is emptied, other inventory types included, so the next call reports
        // only what was queued after this one.
        peer->pnode->vInventoryToSend.clear();
        return v;
    }
};

// The rows run in order against the same maps and the same peer, so each expectation includes the
// effect of the rows before it. Reordering them or adding one in the middle changes what the later
// rows should see.
TEST_F(spork_peer_tests, messages_table)
{
    CKey keyOther;
    keyOther.MakeNewKey(false);
    const CSporkMessage first = SignedSpork(SPORK_8_MASTERNODE_PAYMENT_ENFORCEMENT, 0, NOW - 100);
    const CSporkMessage same = SignedSpork(SPORK_8_MASTERNODE_PAYMENT_ENFORCEMENT, 4070908800, NOW - 100);
    const CSporkMessage older = SignedSpork(SPORK_8_MASTERNODE_PAYMENT_ENFORCEMENT, 4070908800, NOW - 200);
    // One second later than the first message is enough to replace it; an equal or earlier sign
    // time is not.
    const CSporkMessage newer = SignedSpork(SPORK_8_MASTERNODE_PAYMENT_ENFORCEMENT, 4070908800, NOW - 99);
    const CSporkMessage forged = SignedSpork(SPORK_8_MASTERNODE_PAYMENT_ENFORCEMENT, 0, NOW, &keyOther);
    // Dropped as already seen before its signature is looked at: it costs the sender nothing.
    const CSporkMessage forgedSame = SignedSpork(SPORK_8_MASTERNODE_PAYMENT_ENFORCEMENT, 4070908800, NOW - 100, &keyOther);
    const CSporkMessage unknown = SignedSpork(10003, 77, NOW - 100);

    // nScore is the running total, not the row's own penalty: the forged message adds 100, and the
    // unknown id after it adds nothing. fRelayed also tells whether the message must be stored,
    // since the two go together.
    const struct {
        const char* pszCase;
        const CSporkMessage& spork;
        bool fRelayed;
        int nScore;
        int64_t nValueAfter; // of SPORK_8
        bool fActiveAfter;
    } cases[] = {
        {"valid and new", first, true, 0, 0, true},
        {"same sign time", same, false, 0, 0, true},
        {"same sign time, bad signature", forgedSame, false, 0, 0, true},
        {"older", older, false, 0, 0, true},
        {"newer", newer, true, 0, 4070908800, false},
        {"bad signature", forged, false, 100, 4070908800, false},
        {"unknown id", unknown, true, 100, 4070908800, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszCase);
        Deliver("spork", &c.spork);
        const std::vector<uint256> vRelayed = TakeRelayed();
        EXPECT_EQ(c.fRelayed ? std::vector<uint256>{c.spork.GetHash()} : std::vector<uint256>{}, vRelayed);
        EXPECT_EQ(c.nScore, Score());
        EXPECT_EQ(c.nValueAfter, GetSporkValue(SPORK_8_MASTERNODE_PAYMENT_ENFORCEMENT));
        EXPECT_EQ(c.fActiveAfter, IsSporkActive(SPORK_8_MASTERNODE_PAYMENT_ENFORCEMENT));
        LOCK(cs_mapSporks);
        EXPECT_EQ(c.fRelayed, mapSporks.count(c.spork.GetHash()) == 1);
    }
    EXPECT_EQ(77, GetSporkValue(10003));
    LOCK(cs_mapSporks);
    // Every accepted message stays served; the active one per id is the newest.
    EXPECT_EQ(3u, mapSporks.size());
    // The three stored messages are first, newer and unknown. first was replaced as the active one
    // but can still be found by its hash.
    EXPECT_EQ(newer.nSignTime, mapSporksActive[SPORK_8_MASTERNODE_PAYMENT_ENFORCEMENT].nSignTime);
}

TEST_F(spork_peer_tests, dropped_without_a_tip_and_in_lite_mode)
{
    const CSporkMessage spork = SignedSpork(SPORK_8_MASTERNODE_PAYMENT_ENFORCEMENT, 0, NOW);
    // Had the message been handled, its value 0 would have turned on a spork that is off by
    // default. The flag is global and is cleared before the checks, so that a failing one can't
    // leave it set.
    fLiteMode = true;
    Deliver("spork", &spork);
    Deliver("getsporks");
    fLiteMode = false;
    EXPECT_FALSE(IsSporkActive(SPORK_8_MASTERNODE_PAYMENT_ENFORCEMENT));
    EXPECT_TRUE(TakeRelayed().empty());
    EXPECT_EQ(0, Score());
}

TEST_F(spork_peer_tests, getsporks_answers_every_newest_message_in_id_order)
{
    // With no message received there is nothing to send: built-in defaults are not announced.
    Deliver("getsporks");
    peer->Pump(false);
    EXPECT_TRUE(peer->Take().empty());

    const CSporkMessage spork8 = SignedSpork(SPORK_8_MASTERNODE_PAYMENT_ENFORCEMENT, 0, NOW);
    const CSporkMessage spork2old = SignedSpork(SPORK_2_FLASHLOCK, 1, NOW - 10);
    const CSporkMessage spork2 = SignedSpork(SPORK_2_FLASHLOCK, 2, NOW);
    for (const CSporkMessage* p : {&spork8, &spork2old, &spork2})
        Deliver("spork", p);
    Deliver("getsporks");
    peer->Pump(false);
    const std::vector<CSentMessage> vSent = peer->Take();
    // Three messages were accepted but they cover two ids, and the older one for SPORK_2 has been
    // replaced. The answer follows id order, so SPORK_2 comes first although SPORK_8 arrived
    // before it.
    ASSERT_EQ(2u, vSent.size());
    for (const CSentMessage& msg : vSent)
        EXPECT_EQ("spork", msg.strCommand);
    CSporkMessage a, b;
    vSent[0].Stream() >> a;
    vSent[1].Stream() >> b;
    EXPECT_EQ(spork2.GetHash(), a.GetHash());
    // Compared on its own because the hash does not cover the signature.
    EXPECT_EQ(spork2.vchSig, a.vchSig);
    EXPECT_EQ(spork8.GetHash(), b.GetHash());
}

TEST_F(spork_peer_tests, update_spork_signs_relays_and_stores)
{
    CSporkManager manager;
    // Without a private key the manager can't sign, so the update is refused.
    EXPECT_FALSE(manager.UpdateSpork(SPORK_8_MASTERNODE_PAYMENT_ENFORCEMENT, 0));
    ASSERT_TRUE(manager.SetPrivKey(CNorvaneSecret(TestSporkKey()).ToString()));
    ASSERT_TRUE(manager.UpdateSpork(SPORK_8_MASTERNODE_PAYMENT_ENFORCEMENT, 0));
    EXPECT_TRUE(IsSporkActive(SPORK_8_MASTERNODE_PAYMENT_ENFORCEMENT));
    CSporkMessage spork;
    {
        LOCK(cs_mapSporks);
        spork = mapSporksActive[SPORK_8_MASTERNODE_PAYMENT_ENFORCEMENT];
    }
    // The sign time is taken from the current clock, here the mock one.
    EXPECT_EQ(NOW, spork.nSignTime);
    EXPECT_TRUE(manager.CheckSignature(spork));
    EXPECT_EQ(std::vector<uint256>{spork.GetHash()}, TakeRelayed());
}

TEST_F(spork_peer_tests, reset_budget_runs_for_value_one_on_every_newer_message)
{
    // Sign times rise by a second per row, as a message no newer than the active one would be
    // dropped before it could run. The second row with value 1 shows that repeating a value runs
    // the reset again.
    const struct {
        int64_t nValue;
        int64_t nSignTime;
        bool fCleared;
    } cases[] = {{2, NOW - 3, false}, {1, NOW - 2, true}, {1, NOW - 1, true}, {0, NOW, false}};
    for (const auto& c : cases) {
        const CSporkMessage spork = SignedSpork(SPORK_11_RESET_BUDGET, c.nValue, c.nSignTime);
        const std::string strLog = CaptureLog([&] { Deliver("spork", &spork); });
        EXPECT_EQ(c.fCleared, strLog.find("Budget object cleared\n") != std::string::npos) << c.nValue;
    }
}

TEST_F(spork_peer_tests, reconsider_blocks_replays_the_tip)
{
    for (int i = 0; i < 9; i++)
        ASSERT_TRUE(harness->MineBlock());
    // Block index entries outlive a disconnect, so comparing this pointer later proves that the
    // very same block is the tip again, not another at its height.
    CBlockIndex* pindexTip = harness->Tip();
    ASSERT_EQ(10, pindexTip->nHeight);
    {
        LOCK(cs_main);
        CValidationState state;
        // Marks the tip invalid, which takes the chain back to height 9. Only a reconsidered
        // rejection can bring the block back.
        ASSERT_TRUE(InvalidateBlock(state, pindexTip));
        // Rejected 1499 s ago: inside the window of a value of 5 (5 × 300 s).
        mapRejectedBlocks[pindexTip->GetBlockHash()] = NOW - 1499;
    }
    ASSERT_EQ(9, harness->Tip()->nHeight);

    // Value 0 does nothing.
    const CSporkMessage spork0 = SignedSpork(SPORK_12_RECONSIDER_BLOCKS, 0, NOW - 1);
    Deliver("spork", &spork0);
    EXPECT_EQ(9, harness->Tip()->nHeight);

    // Signed a second after the message with value 0, since an equal sign time would be dropped as
    // already seen.
    const CSporkMessage spork5 = SignedSpork(SPORK_12_RECONSIDER_BLOCKS, 5, NOW);
    const std::string strLog = CaptureLog([&] { Deliver("spork", &spork5); });
    EXPECT_NE(strLog.find("Spork::ExecuteSpork -- Reconsider Last 5 Blocks\n"), std::string::npos);
    EXPECT_NE(strLog.find("ReprocessBlocks - " + pindexTip->GetBlockHash().ToString() + "\n"), std::string::npos);
    EXPECT_NE(strLog.find("Got command to replay 5 blocks"), std::string::npos);
    EXPECT_EQ(pindexTip, harness->Tip());
    LOCK(cs_main);
    // The map is global, and an entry left here could be reconsidered by a later test.
    mapRejectedBlocks.clear();
}

TEST_F(spork_peer_tests, reconsider_blocks_is_bounded)
{
    for (int i = 0; i < 4; i++)
        ASSERT_TRUE(harness->MineBlock());
    CBlockIndex* pindexTip = harness->Tip();
    ASSERT_EQ(5, pindexTip->nHeight);
    // A huge value neither runs past genesis nor stalls: the replay is cut to the tip height - 1,
    // which takes the chain down to genesis and back.
    const std::string strLog = CaptureLog([] { ExecuteSpork(SPORK_12_RECONSIDER_BLOCKS, 2000000000); });
    // The tip is at height 5, so the replay is cut to 5 - 1 = 4 blocks. One more block than that
    // is disconnected, which ends exactly at genesis.
    EXPECT_NE(strLog.find("Got command to replay 4 blocks"), std::string::npos) << strLog;
    EXPECT_EQ(pindexTip, harness->Tip());
}

TEST(spork_reprocess_tests, replay_on_a_chain_longer_than_the_limit_stops_at_it)
{
    CChainHarness harness;
    // Past height 99 the block reward is the schedule's, no longer any amount.
    harness.fPayBlockValue = true;
    // The clock follows the blocks, which may not run ahead of it by more than two hours.
    for (int i = 0; i < MAX_REPROCESS_BLOCKS + 5; i++) {
        // Each block gets a clock 60 seconds past the one before it.
        SetMockTime(harness.Tip()->GetBlockTime() + 60);
        ASSERT_TRUE(harness.MineBlock());
    }
    CBlockIndex* pindexTip = harness.Tip();
    ASSERT_EQ(MAX_REPROCESS_BLOCKS + 5, pindexTip->nHeight);
    // The height alone would allow MAX_REPROCESS_BLOCKS + 4 blocks here, so it is the fixed limit
    // that cuts the replay. The three requests sit at the limit, one past it and far beyond it,
    // and all must replay the same number.
    for (int nAsked : {MAX_REPROCESS_BLOCKS, MAX_REPROCESS_BLOCKS + 1, 2000000000}) {
        const std::string strLog = CaptureLog([nAsked] { ReprocessBlocks(nAsked); });
        EXPECT_NE(strLog.find("Got command to replay " + std::to_string(MAX_REPROCESS_BLOCKS) + " blocks"), std::string::npos)
            << nAsked << strLog;
        EXPECT_EQ(pindexTip, harness.Tip()) << nAsked;
    }
    SetMockTime(0);
}

TEST(spork_reprocess_tests, reconsiders_recent_rejections_and_replays_the_tip)
{
    CChainHarness harness;
    for (int i = 0; i < 5; i++)
        ASSERT_TRUE(harness.MineBlock());
    CBlockIndex* pindexTip = harness.Tip();
    ASSERT_EQ(5, pindexTip->nHeight);

    // Disconnected blocks + 1 and connected again: the same tip.
    ReprocessBlocks(1);
    EXPECT_EQ(pindexTip, harness.Tip());

    // A block this node refused recently is reconsidered and becomes the tip again; one refused
    // before the window is not.
    {
        LOCK(cs_main);
        CValidationState state;
        ASSERT_TRUE(InvalidateBlock(state, pindexTip));
    }
    ASSERT_EQ(4, harness.Tip()->nHeight);
    {
        LOCK(cs_main);
        // Asking for 1 block gives a window of 1 × 300 seconds. A rejection 301 seconds old falls
        // outside it, so the block stays invalid and the tip stays at 4; the one 299 seconds old
        // below falls inside and is restored.
        mapRejectedBlocks[pindexTip->GetBlockHash()] = GetTime() - 301;
    }
    ReprocessBlocks(1);
    EXPECT_EQ(4, harness.Tip()->nHeight);
    {
        LOCK(cs_main);
        mapRejectedBlocks[pindexTip->GetBlockHash()] = GetTime() - 299;
    }
    ReprocessBlocks(1);
    EXPECT_EQ(pindexTip, harness.Tip());
    LOCK(cs_main);
    mapRejectedBlocks.clear();
}

} // namespace
