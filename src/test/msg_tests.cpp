// The peer-message dispatch, the handshake, address exchange, pings, filters, alerts and
// rejects, driven by a scripted peer over a socket pair.

#include "test/msg_peer.h"

#include "addrman.h"
#include "alert.h"
#include "bloom.h"
#include "chainparams.h"
#include "clientversion.h"
#include "key.h"
#include "main.h"
#include "net.h"
#include "timedata.h"
#include "util.h"
#include "utilstrencodings.h"
#include "utiltime.h"
#include "validationstate.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <algorithm>
#include <atomic>
#include <thread>

namespace {

// The key SignedAlert signs with, 32 bytes in hexadecimal. The alert tests rely on the node
// accepting its signatures under the parameters SetUp selects.
const char* const pszTestAlertPrivKey = "196ad7f95ab46d7d89988660e400e04efd9743dbf3b0883dacb4088d34aedc5f";

/** Unit-test network, the chain side's handlers on the hub, and the process state put back afterwards. */
class MsgTest : public ::testing::Test
{
protected:
    // These hold the globals as SetUp found them. mapMultiArgs and fAlerts are not among them, so
    // a test that changes either must put it back itself, as the "-debug" and alert tests do.
    std::map<std::string, std::string> mapArgsSaved;
    bool fDebugSaved = false;
    bool fPrintToConsoleSaved = false;
    uint64_t nLocalServicesSaved = 0;

    // The network comes first because frames take their magic and peers their port from Params().
    // Without the registered handlers Pump() would find no message handler, report true through
    // value_or and leave each message unhandled.
    void SetUp() override
    {
        SelectParams(CBaseChainParams::UNITTEST);
        mapArgsSaved = mapArgs;
        fDebugSaved = fDebug;
        fPrintToConsoleSaved = fPrintToConsole;
        nLocalServicesSaved = nLocalServices;
        RegisterNodeSignals(GetNodeSignals());
        ResetAddrman();
        LOCK(cs_mapAlerts);
        mapAlerts.clear();
    }
    // Runs after the test body, so the peers declared there are already out of vNodes and deleted
    // while the handlers were still registered. A new test that changes further global state has
    // to extend this list or clean up at its own end.
    void TearDown() override
    {
        UnregisterNodeSignals(GetNodeSignals());
        ResetAddrman();
        {
            LOCK(cs_mapAlerts);
            mapAlerts.clear();
        }
        mapArgs = mapArgsSaved;
        fDebug = fDebugSaved;
        fPrintToConsole = fPrintToConsoleSaved;
        nLocalServices = nLocalServicesSaved;
        SetReachable(NET_IPV4, false);
        SetMockTime(0);
        // Every handshake gave a clock sample.
        ClearTimeData();
    }

    // Empties the global address manager by serializing a freshly constructed one and reading it
    // over the old contents, so addresses learned in one test, or in one round of a loop, do not
    // count in the next.
    static void ResetAddrman()
    {
        CDataStream ss(SER_DISK, CLIENT_VERSION);
        ss << CAddrMan();
        ss >> addrman;
    }

    // Reads the misbehaviour score under cs_main. A node without state gives -1, which cannot be
    // mistaken for the 0 that tests expect of a peer that did nothing wrong.
    static int Score(CNode* pnode)
    {
        LOCK(cs_main);
        CNodeState* state = State(pnode->GetId());
        return state ? state->nMisbehaviorScore : -1;
    }

    /** Runs f on a fresh thread, so that the log categories are read from the options as they are now. */
    template <typename F>
    static std::string LoggedOnFreshThread(F f)
    {
        // Log lines have to go to stdout for the capture to see them. The flag ends as false
        // whatever it was before; TearDown restores the value from before the test.
        fPrintToConsole = true;
        testing::internal::CaptureStdout();
        std::thread t(f);
        // Join before taking the captured text, or lines still being written would be lost. The
        // callers' lambdas also borrow local variables by reference, so the thread must not
        // outlive this call.
        t.join();
        std::string strLog = testing::internal::GetCapturedStdout();
        fPrintToConsole = false;
        return strLog;
    }
};

// The leading fields of a "reject" payload: the refused command, the code and the reason.
struct CReject {
    std::string strMessage;
    unsigned char chCode = 0;
    std::string strReason;
};

// Reads the fields in wire order. LIMITED_STRING throws when a string is longer than its limit,
// here 12 characters for the command and 111 for the reason, so an oversized reject from the node
// fails the test. Data after the reason stays unread.
CReject ReadReject(const CSentMessage& msg)
{
    CReject r;
    CDataStream ss = msg.Stream();
    ss >> LIMITED_STRING(r.strMessage, 12) >> r.chCode >> LIMITED_STRING(r.strReason, 111);
    return r;
}

TEST_F(MsgTest, MessageBeforeVersionScoresOneAndIsNotAnswered)
{
    CScriptedPeer peer("127.0.0.2", true);
    peer.Send("ping", (uint64_t)7);
    peer.Pump();
    // The early "ping" costs one point and gets no "pong", yet the connection stays usable, as the
    // rest of the test shows.
    EXPECT_EQ(Score(peer.pnode), 1);
    EXPECT_TRUE(peer.TakeCommands().empty());

    // A later "version" is handled as usual: an inbound peer hears the node's version after its own.
    peer.SendRaw(CScriptedPeer::Frame("version", CScriptedPeer::VersionPayload(PROTOCOL_VERSION, 99, 5)));
    peer.Pump();
    EXPECT_EQ(peer.TakeCommands(), (std::vector<std::string>{"version", "verack"}));
    EXPECT_EQ(peer.pnode->nVersion, PROTOCOL_VERSION);
    EXPECT_EQ(peer.pnode->nStartingHeight, 5);
    EXPECT_TRUE(peer.pnode->fSuccessfullyConnected);
    EXPECT_TRUE(peer.pnode->fRelayTxes);
    {
        LOCK(peer.pnode->cs_userAgent);
        EXPECT_EQ(peer.pnode->cleanSubVer, "/Scripted:1.0/");
    }
    // Still the one point from the early "ping": the valid "version" neither adds to the score nor
    // clears it.
    EXPECT_EQ(Score(peer.pnode), 1);
}

TEST_F(MsgTest, SecondVersionIsRejectedAsDuplicate)
{
    CScriptedPeer peer("127.0.0.2", true);
    peer.Handshake();
    peer.SendRaw(CScriptedPeer::Frame("version", CScriptedPeer::VersionPayload(PROTOCOL_VERSION, 99)));
    peer.Pump();
    std::vector<CSentMessage> v = peer.Take();
    // Handshake() threw away the answers to the first "version", so this single message can only
    // be the reaction to the second one.
    ASSERT_EQ(v.size(), 1u);
    EXPECT_EQ(v[0].strCommand, "reject");
    CReject r = ReadReject(v[0]);
    EXPECT_EQ(r.strMessage, "version");
    // The protocol's reject code for a duplicate. The tests below meet two more: 0x11 for an
    // obsolete version and 0x01 for a malformed message.
    EXPECT_EQ(r.chCode, 0x12);
    EXPECT_EQ(r.strReason, "Duplicate version message");
    EXPECT_EQ(Score(peer.pnode), 1);
}

TEST_F(MsgTest, ObsoleteVersionIsRejectedAndDropped)
{
    // The new-protocol spork is on by default: 70719 is required.
    CScriptedPeer peer("127.0.0.2", true);
    // One below the required version, so the test pins the exact boundary.
    peer.SendRaw(CScriptedPeer::Frame("version", CScriptedPeer::VersionPayload(70718, 99)));
    peer.Pump();
    std::vector<CSentMessage> v = peer.Take();
    ASSERT_EQ(v.size(), 1u);
    EXPECT_EQ(v[0].strCommand, "reject");
    CReject r = ReadReject(v[0]);
    EXPECT_EQ(r.strMessage, "version");
    EXPECT_EQ(r.chCode, 0x11);
    EXPECT_EQ(r.strReason, "Version must be 70719 or greater");
    // The handler only sets a flag. Pump() still flushes the node's send queue afterwards, which
    // is why the reject above reached the peer although the connection is to be dropped.
    EXPECT_TRUE(peer.pnode->fDisconnect);
}

TEST_F(MsgTest, ShortVersionCountsAsRelayingPeerWithUnknownHeight)
{
    CScriptedPeer peer("127.0.0.2", true);
    // With fFull false the payload stops after the first address: 4 + 8 + 8 + 26 = 46 bytes. The
    // nonce and height passed here are never written, so the height of -1 below is the node's own
    // default and not something the peer said.
    peer.SendRaw(CScriptedPeer::Frame("version", CScriptedPeer::VersionPayload(PROTOCOL_VERSION, 0, 0, false)));
    peer.Pump();
    EXPECT_EQ(peer.TakeCommands(), (std::vector<std::string>{"version", "verack"}));
    EXPECT_TRUE(peer.pnode->fRelayTxes);
    EXPECT_EQ(peer.pnode->nStartingHeight, -1);
    EXPECT_FALSE(peer.pnode->fDisconnect);
}

TEST_F(MsgTest, ConnectionToSelfIsDropped)
{
    // An outbound peer is sent the node's version at once; echoing its nonce is a connection to itself.
    CScriptedPeer peer("127.0.0.2", false);
    peer.Pump();
    std::vector<CSentMessage> v = peer.Take();
    ASSERT_EQ(v.size(), 1u);
    ASSERT_EQ(v[0].strCommand, "version");
    // Up to and including the nonce the fields take 4 + 8 + 8 + 26 + 26 + 8 = 80 bytes. The other
    // 22 hold what follows, the user agent among it, so a user agent of another length changes
    // this number.
    EXPECT_EQ(v[0].vchPayload.size(), 102u);
    // The addresses in a "version" carry no time. Read with a newer stream version, each would be
    // expected to start with four more bytes, and the nonce would be taken from the wrong place.
    CDataStream ss = v[0].Stream(INIT_PROTO_VERSION);
    int nVersion;
    uint64_t nServices, nNonce;
    int64_t nTime;
    CAddress addrYou, addrMe;
    ss >> nVersion >> nServices >> nTime >> addrYou >> addrMe >> nNonce;
    EXPECT_EQ(nNonce, (uint64_t)nLocalHostNonce);

    peer.SendRaw(CScriptedPeer::Frame("version", CScriptedPeer::VersionPayload(PROTOCOL_VERSION, nNonce)));
    peer.Pump();
    EXPECT_TRUE(peer.pnode->fDisconnect);
    // Nor does the send pass put anything on it: a "ping" would reach our own other end before
    // any "version" and score there.
    peer.Pump(false, true);
    EXPECT_TRUE(peer.TakeCommands().empty());
}

TEST_F(MsgTest, BadChecksumAndBadHeaderAreSkippedInThePassThatHandlesTheNextMessage)
{
    CScriptedPeer peer("127.0.0.2", true);
    peer.Handshake();
    std::vector<unsigned char> vchPing(8, 0x11);
    std::vector<unsigned char> vch = CScriptedPeer::Frame("ping", vchPing, nullptr, true);
    // The length is given explicitly and the name contains a control byte, which makes the command
    // invalid while size and checksum remain correct. The two bad frames thus fail for different
    // reasons.
    std::vector<unsigned char> vchBadName = CScriptedPeer::Frame(std::string("pi\x01g", 4), vchPing);
    std::vector<unsigned char> vchGood = CScriptedPeer::Frame("ping", vchPing);
    vch.insert(vch.end(), vchBadName.begin(), vchBadName.end());
    vch.insert(vch.end(), vchGood.begin(), vchGood.end());
    peer.SendRaw(vch);
    // One pass steps over both bad frames and still answers the good one. If a skipped frame used
    // up the pass, no "pong" would be there yet.
    EXPECT_TRUE(peer.Pump());
    std::vector<CSentMessage> v = peer.Take();
    ASSERT_EQ(v.size(), 1u);
    EXPECT_EQ(v[0].strCommand, "pong");
    EXPECT_EQ(v[0].vchPayload, vchPing);
    EXPECT_EQ(Score(peer.pnode), 0);
    // The receive queue may only be looked at under this lock. Its being empty shows that the
    // skipped frames were removed and not left for a later pass.
    LOCK(peer.pnode->cs_vRecvMsg);
    EXPECT_TRUE(peer.pnode->vRecvMsg.empty());
}

TEST_F(MsgTest, WrongMagicEndsTheCallAndLeavesLaterFramesAlone)
{
    CScriptedPeer peer("127.0.0.2", true);
    peer.Handshake();
    // The regression-test network's magic on a unit-test (main-like) connection.
    const unsigned char magicOther[4] = {0x14, 0x54, 0x95, 0x64};
    std::vector<unsigned char> vch = CScriptedPeer::Frame("ping", std::vector<unsigned char>(8, 1), magicOther);
    // A valid "ping" directly behind the foreign frame: a "pong" would show that handling went on
    // past the wrong magic.
    std::vector<unsigned char> vchGood = CScriptedPeer::Frame("ping", std::vector<unsigned char>(8, 2));
    vch.insert(vch.end(), vchGood.begin(), vchGood.end());
    peer.SendRaw(vch);
    EXPECT_FALSE(peer.Pump());
    EXPECT_TRUE(peer.TakeCommands().empty());
}

TEST_F(MsgTest, OneMessagePerPass)
{
    CScriptedPeer peer("127.0.0.2", true);
    peer.Handshake();
    for (uint64_t n = 1; n <= 3; n++)
        peer.Send("ping", n);
    // The first Pump() already moves all three pings into the node's queue, so the single answer
    // per round comes from the handler's limit and not from late delivery. The nonces also show
    // that the order is kept.
    for (uint64_t n = 1; n <= 3; n++) {
        peer.Pump();
        std::vector<CSentMessage> v = peer.Take();
        ASSERT_EQ(v.size(), 1u);
        uint64_t nNonce = 0;
        v[0].Stream() >> nNonce;
        EXPECT_EQ(nNonce, n);
    }
}

TEST_F(MsgTest, TruncatedPayloadIsAnsweredWithMalformedReject)
{
    CScriptedPeer peer("127.0.0.2", true);
    peer.Handshake();
    // A "ping" nonce needs eight bytes. Frame() computes size and checksum for the three that are
    // sent, so the frame itself is accepted and the failure arises only when the payload is
    // parsed.
    peer.SendRaw(CScriptedPeer::Frame("ping", std::vector<unsigned char>(3, 0)));
    // No debug category is switched on here, so the pass can run on this thread, unlike in the
    // tests that use LoggedOnFreshThread.
    fPrintToConsole = true;
    testing::internal::CaptureStdout();
    peer.Pump();
    const std::string strLog = testing::internal::GetCapturedStdout();
    fPrintToConsole = false;
    std::vector<CSentMessage> v = peer.Take();
    ASSERT_EQ(v.size(), 1u);
    EXPECT_EQ(v[0].strCommand, "reject");
    CReject r = ReadReject(v[0]);
    EXPECT_EQ(r.strMessage, "ping");
    EXPECT_EQ(r.chCode, 0x01);
    EXPECT_EQ(r.strReason, "error parsing message");
    EXPECT_NE(strLog.find("normally caused by a message being shorter than its stated length"), std::string::npos);
    EXPECT_NE(strLog.find("ProcessMessage(ping, 3 bytes) FAILED"), std::string::npos);

    // The peer goes on: the next message is handled.
    peer.Send("ping", (uint64_t)5);
    peer.Pump();
    EXPECT_EQ(peer.TakeCommands(), std::vector<std::string>{"pong"});
}

TEST_F(MsgTest, PingIsAnsweredOnlyAboveVersion60000)
{
    for (int nVersion : {60000, 60001}) {
        SCOPED_TRACE(nVersion);
        CScriptedPeer peer("127.0.0.2", true);
        // Accept such old peers for this case: the spork is not consulted for the ping rule.
        peer.SendRaw(CScriptedPeer::Frame("version", CScriptedPeer::VersionPayload(PROTOCOL_VERSION, 9)));
        peer.Pump();
        peer.Take();
        // Overwritten after a handshake with the current version, because a "version" announcing
        // 60000 would be rejected as obsolete before any ping could be tried. The peer's own
        // stream version is lowered to match.
        peer.pnode->nVersion = nVersion;
        peer.nSendVersion = nVersion;
        peer.Send("ping", (uint64_t)0x0102030405060708ULL);
        peer.Pump();
        std::vector<CSentMessage> v = peer.Take();
        if (nVersion == 60000) {
            EXPECT_TRUE(v.empty());
        } else {
            ASSERT_EQ(v.size(), 1u);
            EXPECT_EQ(v[0].strCommand, "pong");
            // The nonce returns byte for byte as sent. Integers travel with the lowest byte first,
            // so 0x0102030405060708 appears as 08 07 06 05 04 03 02 01.
            EXPECT_EQ(HexStr(v[0].vchPayload), "0807060504030201");
        }
    }
}

// The peer table reads addrLocal on another thread: the handshake writes it under the lock that
// reader takes, also for a "version" without a user agent.
TEST_F(MsgTest, AddrLocalIsWrittenUnderTheLockItsReadersTake)
{
    CScriptedPeer peer("127.0.0.2", true);
    peer.SendRaw(CScriptedPeer::Frame("version", CScriptedPeer::VersionPayload(PROTOCOL_VERSION, 12345, 0, false)));
    std::atomic<bool> fHandled(false);
    std::thread thread;
    {
        LOCK(peer.pnode->cs_userAgent);
        // The whole pass runs on a second thread while this one holds cs_userAgent, so the handler
        // can get no further than the point where it asks for that lock.
        thread = std::thread([&] {
            peer.Pump();
            fHandled = true;
        });
        // A bounded wait: the handler must still be waiting for the lock afterwards.
        MilliSleep(300);
        // fHandled still false means that the handler is blocked; the invalid address in the next
        // check means that it had not written addrLocal before asking for the lock.
        EXPECT_FALSE(fHandled);
        EXPECT_FALSE(peer.pnode->addrLocal.IsValid());
    }
    // Must come after the block above has released the lock. Joining inside it would deadlock: the
    // handler would wait for the lock and this thread for the handler.
    thread.join();
    // The address that VersionPayload() names as the receiver, which the node takes as its own
    // address as this peer sees it.
    EXPECT_EQ(peer.pnode->addrLocal.ToString(), CService("127.0.0.1", Params().GetDefaultPort()).ToString());
    CNodeStats stats;
    peer.pnode->copyStats(stats);
    EXPECT_EQ(stats.addrLocal, peer.pnode->addrLocal.ToString());
}

TEST_F(MsgTest, PongFinishesOrKeepsThePing)
{
    // Each row sets the ping state by hand, delivers one "pong" and checks three things: whether
    // the ping is still open, whether a round trip was timed, and what was logged. Only a full,
    // nonzero nonce that differs keeps the ping open: the bytes ab cd 00 00 00 00 00 90 are read
    // as 0x900000000000cdab.
    const struct {
        const char* pszName;
        uint64_t nSent;
        std::vector<unsigned char> vchPong;
        int64_t nStartOffset; // start time relative to now, microseconds
        uint64_t nSentAfter;
        bool fTimed;
        const char* pszProblem;
    } cases[] = {
        {"answer", 42, {42, 0, 0, 0, 0, 0, 0, 0}, -5000000, 0, true, nullptr},
        // Both nonces in hexadecimal, then the payload size in decimal.
        {"short payload", 42, {42, 0, 0, 0}, -5000000, 0, false, "Short payload, 2a expected, 0 received, 4 bytes\n"},
        {"nonce zero", 42, {0, 0, 0, 0, 0, 0, 0, 0}, -5000000, 0, false, "Nonce zero, 2a expected, 0 received, 8 bytes\n"},
        {"nonce mismatch", 0x1f2e3d4c5b6a7988ULL, {0xab, 0xcd, 0, 0, 0, 0, 0, 0x90}, -5000000, 0x1f2e3d4c5b6a7988ULL, false,
         "Nonce mismatch, 1f2e3d4c5b6a7988 expected, 900000000000cdab received, 8 bytes\n"},
        {"unsolicited", 0, {42, 0, 0, 0, 0, 0, 0, 0}, -5000000, 0, false, "Unsolicited pong without ping, 0 expected, 2a received, 8 bytes\n"},
        {"timing mishap", 42, {42, 0, 0, 0, 0, 0, 0, 0}, 3600000000LL, 0, false, "Timing mishap, 2a expected, 2a received, 8 bytes\n"},
    };
    mapMultiArgs["-debug"] = {"net"};
    fDebug = true;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszName);
        CScriptedPeer peer("127.0.0.2", true);
        peer.Handshake();
        peer.pnode->nPingNonceSent = c.nSent;
        // An offset of -5000000 puts the ping five seconds in the past. The offset of 3600000000
        // puts it an hour ahead, so the computed round trip is negative and must not be recorded.
        peer.pnode->nPingUsecStart = GetTimeMicros() + c.nStartOffset;
        peer.pnode->nPingUsecTime = 0;
        peer.SendRaw(CScriptedPeer::Frame("pong", c.vchPong));
        const std::string strLog = LoggedOnFreshThread([&] { peer.Pump(); });
        EXPECT_EQ((uint64_t)peer.pnode->nPingNonceSent, c.nSentAfter);
        EXPECT_EQ(peer.pnode->nPingUsecTime > 0, c.fTimed);
        if (c.pszProblem)
            EXPECT_NE(strLog.find(strprintf("pong peer=%d %s: %s", peer.pnode->GetId(), peer.pnode->cleanSubVer, c.pszProblem)),
                      std::string::npos)
                << strLog;
        else
            EXPECT_EQ(strLog.find("pong peer="), std::string::npos) << strLog;
        EXPECT_TRUE(peer.TakeCommands().empty());
    }
    mapMultiArgs.erase("-debug");
}

std::vector<CAddress> RoutableAddresses(int n, int64_t nTime)
{
    std::vector<CAddress> v;
    for (int i = 0; i < n; i++) {
        CAddress addr(CService(strprintf("%d.%d.%d.%d", 20 + i % 50, i / 50, 3, 7), 14444));
        addr.nTime = nTime;
        v.push_back(addr);
    }
    return v;
}

TEST_F(MsgTest, AddrCountLimitsAndStorage)
{
    SetReachable(NET_IPV4, true);
    const int64_t nNow = GetAdjustedTime();
    for (int nCount : {1001, 1000}) {
        SCOPED_TRACE(nCount);
        ResetAddrman();
        CScriptedPeer peer("127.0.0.2", false);
        peer.Pump();
        peer.SendRaw(CScriptedPeer::Frame("version", CScriptedPeer::VersionPayload(PROTOCOL_VERSION, 9)));
        peer.Pump();
        peer.SendRaw(CScriptedPeer::Frame("verack", {}));
        peer.Pump();
        peer.nSendVersion = PROTOCOL_VERSION;
        // An outbound peer is asked for addresses.
        EXPECT_TRUE(peer.pnode->fGetAddr);
        peer.Take();
        // Counted after the handshake, so that anything the handshake itself stored is not
        // credited to the "addr" message.
        const size_t nBefore = addrman.size();
        peer.Send("addr", RoutableAddresses(nCount, nNow - 60));
        peer.Pump();
        if (nCount == 1001) {
            // One address over the limit condemns the whole message: 20 points, a disconnect, and
            // not even the first 1000 are stored.
            EXPECT_EQ(Score(peer.pnode), 20);
            EXPECT_TRUE(peer.pnode->fDisconnect);
            EXPECT_EQ(addrman.size(), nBefore);
        } else {
            EXPECT_EQ(Score(peer.pnode), 0);
            // The address manager places entries by hash and may not keep all of them when places
            // collide, so the test asks for more than half of the 1000 and not for an exact
            // number.
            EXPECT_GT(addrman.size(), nBefore + 500) << addrman.size();
            // A full answer may be followed by more: the request stays open.
            EXPECT_TRUE(peer.pnode->fGetAddr);
        }
    }
}

TEST_F(MsgTest, FewFreshAddressesAreRelayedAndOldTimesAreFixed)
{
    SetReachable(NET_IPV4, true);
    // A fixed clock keeps the ages exact: an address dated 1600000000 - 60 is one minute old
    // however slowly the test runs.
    SetMockTime(1600000000);
    CScriptedPeer source("127.0.0.2", true);
    CScriptedPeer other1("127.0.0.3", true);
    CScriptedPeer other2("127.0.0.4", true);
    for (CScriptedPeer* p : {&source, &other1, &other2})
        p->Handshake();
    // Counts what is queued for the two other peers and empties both queues, so each call covers
    // only what was queued since the previous one. Pump() runs without the send pass here, so the
    // addresses stay in the queues.
    auto queued = [&]() {
        size_t n = 0;
        for (CScriptedPeer* p : {&other1, &other2}) {
            n += p->pnode->vAddrToSend.size();
            p->pnode->vAddrToSend.clear();
        }
        return n;
    };

    // Eleven fresh addresses: none relayed.
    source.Send("addr", RoutableAddresses(11, 1600000000 - 60));
    source.Pump();
    EXPECT_EQ(queued(), 0u);

    // Ten: each to at most two peers, and here at least one (two other peers are eligible; the
    // source itself may be picked too).
    std::vector<CAddress> vAddr = RoutableAddresses(10, 1600000000 - 60);
    // The same IPs as in the first batch; the new port makes them addresses that no peer has seen
    // yet.
    for (CAddress& addr : vAddr)
        addr.SetPort(15000);
    source.Send("addr", vAddr);
    source.Pump();
    const size_t nQueued = queued();
    EXPECT_GE(nQueued, 5u);
    // The upper bound is ten addresses times two receivers.
    EXPECT_LE(nQueued, 20u);

    // An address dated 100000000 or eleven minutes ahead is stored as five days old.
    std::vector<CAddress> vOdd = RoutableAddresses(2, 100000000);
    vOdd[0].SetPort(16000);
    vOdd[1].SetPort(16001);
    vOdd[1].nTime = 1600000000 + 11 * 60;
    source.Send("addr", vOdd);
    source.Pump();
    EXPECT_EQ(queued(), 0u); // too old to be relayed once fixed
    for (CAddress& addr : vOdd) {
        // Being marked as known to the source shows that the message was processed, so the empty
        // queues above are not the result of its having been thrown away.
        EXPECT_TRUE(source.pnode->setAddrKnown.count(addr));
    }
}

TEST_F(MsgTest, AnAddressIsRelayedToTwoPeersTheSameAllDay)
{
    SetMockTime(1600000000);
    std::vector<std::unique_ptr<CScriptedPeer>> vPeers;
    for (int i = 0; i < 5; i++) {
        vPeers.emplace_back(new CScriptedPeer(strprintf("127.0.0.%d", i + 2), true));
        vPeers.back()->Handshake();
    }
    // An old peer is never picked.
    vPeers[4]->pnode->nVersion = CADDR_TIME_VERSION - 1;
    // Returns the indexes of the peers that have addr queued and resets all peers for the next
    // relay. The known addresses are cleared as well, because an address a peer already knows
    // would not be queued for it again.
    auto Receivers = [&](const CAddress& addr) {
        std::set<int> setIndex;
        for (int i = 0; i < (int)vPeers.size(); i++) {
            std::vector<CAddress>& vQueue = vPeers[i]->pnode->vAddrToSend;
            if (std::find(vQueue.begin(), vQueue.end(), addr) != vQueue.end()) setIndex.insert(i);
            vQueue.clear();
            vPeers[i]->pnode->setAddrKnown.clear();
        }
        return setIndex;
    };
    for (const CAddress& addr : RoutableAddresses(20, 1600000000 - 60)) {
        SCOPED_TRACE(addr.ToString());
        RelayAddress(addr, true);
        const std::set<int> setTwo = Receivers(addr);
        EXPECT_EQ(setTwo.size(), 2u);
        EXPECT_EQ(setTwo.count(4), 0u);
        // Another moment of the same day (the day of an address starts at a time of its own): the same two.
        const uint64_t nHash = addr.GetHash();
        // The day changes when (time + hash) / 86400 does. 1600000000 lies 44800 seconds into a
        // day for a hash of 0, so an hour later is still the same day. A hash that shifts this to
        // 84800 would cross over at 88400, so an hour earlier, 81200, is used. A day is far longer
        // than two hours, so one of the two always fits.
        const int64_t nOther = (1600000000 + nHash) / 86400 == (1600000000 + 3600 + nHash) / 86400 ? 1600000000 + 3600
                                                                                                   : 1600000000 - 3600;
        SetMockTime(nOther);
        RelayAddress(addr, true);
        EXPECT_EQ(Receivers(addr), setTwo);
        // Back to the first moment, for the unreachable case and for the next address in the loop.
        SetMockTime(1600000000);
        // Unreachable for this node: one peer only.
        RelayAddress(addr, false);
        const std::set<int> setOne = Receivers(addr);
        EXPECT_EQ(setOne.size(), 1u);
        EXPECT_EQ(setOne.count(4), 0u);
    }
}

TEST_F(MsgTest, GetaddrOnlyFromInboundPeers)
{
    SetReachable(NET_IPV4, true);
    addrman.Add(RoutableAddresses(50, GetAdjustedTime() - 60), CNetAddr("1.2.3.4"));
    for (bool fInbound : {true, false}) {
        SCOPED_TRACE(fInbound);
        CScriptedPeer peer("127.0.0.2", fInbound);
        peer.Handshake();
        // Drops whatever the handshake queued, so that the count below reflects the "getaddr"
        // alone.
        peer.pnode->vAddrToSend.clear();
        peer.Send("getaddr");
        peer.Pump();
        // The answer is looked for in the queue because Pump() without its send pass does not
        // write it out. An outbound peer's request is ignored without costing it any points.
        if (fInbound)
            EXPECT_GT(peer.pnode->vAddrToSend.size(), 0u);
        else
            EXPECT_EQ(peer.pnode->vAddrToSend.size(), 0u);
        EXPECT_EQ(Score(peer.pnode), 0);
    }
}

TEST_F(MsgTest, UnknownCommandsAndHeadersReachTheServicesSilently)
{
    CScriptedPeer peer("127.0.0.2", true);
    peer.Handshake();
    fPrintToConsole = true;
    testing::internal::CaptureStdout();
    for (const char* psz : {"headers", "nosuchcmd", "mnget"}) {
        // The same arbitrary three bytes serve as payload each time. A pass must return true, log
        // no failure, send no reject and add no score, whether or not the command is known.
        peer.SendRaw(CScriptedPeer::Frame(psz, {1, 2, 3}));
        EXPECT_TRUE(peer.Pump());
    }
    const std::string strLog = testing::internal::GetCapturedStdout();
    fPrintToConsole = false;
    EXPECT_EQ(strLog.find("FAILED"), std::string::npos) << strLog;
    EXPECT_EQ(Score(peer.pnode), 0);
    EXPECT_TRUE(peer.TakeCommands().empty());
}

TEST_F(MsgTest, DropMessagesTestDropsEveryMessageWithOne)
{
    CScriptedPeer peer("127.0.0.2", true);
    peer.Handshake();
    // The option drops one message in N at random; with N = 1 every draw hits, which makes the
    // result predictable. It is set after the handshake, since "version" would otherwise be
    // dropped too.
    mapArgs["-dropmessagestest"] = "1";
    peer.Send("ping", (uint64_t)1);
    peer.Pump();
    mapArgs.erase("-dropmessagestest");
    EXPECT_TRUE(peer.TakeCommands().empty());
}

TEST_F(MsgTest, FilterCommandsAndTheirLimits)
{
    // Without NODE_BLOOM any filter command scores 100, as the next test shows, which would hide
    // the limits tested here.
    nLocalServices = NODE_NETWORK | NODE_BLOOM;
    const struct {
        const char* pszName;
        std::string strCommand;
        std::vector<unsigned char> vchPayload;
        int nScore;
    } cases[] = {
        {"filter of 36000 bytes", "filterload",
         [] {
             // A "filterload" payload written field by field: length, filter bytes, number of hash
             // functions, tweak and flags. CBloomFilter's constructor caps its sizes, so it could
             // not produce the oversized cases. This row takes both maxima at once, 36000 bytes
             // and 50 functions.
             CDataStream ss(SER_NETWORK, PROTOCOL_VERSION);
             WriteCompactSize(ss, 36000);
             ss.write(std::string(36000, '\0').data(), 36000);
             ss << (uint32_t)50 << (uint32_t)0 << (unsigned char)0;
             return std::vector<unsigned char>(ss.begin(), ss.end());
         }(),
         0},
        {"filter of 36001 bytes", "filterload",
         [] {
             CDataStream ss(SER_NETWORK, PROTOCOL_VERSION);
             WriteCompactSize(ss, 36001);
             ss.write(std::string(36001, '\0').data(), 36001);
             // A single hash function, so that the one byte too many is the only thing wrong.
             ss << (uint32_t)1 << (uint32_t)0 << (unsigned char)0;
             return std::vector<unsigned char>(ss.begin(), ss.end());
         }(),
         100},
        {"51 hash functions", "filterload",
         [] {
             CDataStream ss(SER_NETWORK, PROTOCOL_VERSION);
             WriteCompactSize(ss, 10);
             ss.write(std::string(10, '\0').data(), 10);
             // The ten filter bytes are well within the limit; only the count of 51 breaks a rule.
             ss << (uint32_t)51 << (uint32_t)0 << (unsigned char)0;
             return std::vector<unsigned char>(ss.begin(), ss.end());
         }(),
         100},
        {"element of 520 bytes", "filteradd",
         [] {
             CDataStream ss(SER_NETWORK, PROTOCOL_VERSION);
             ss << std::vector<unsigned char>(520, 1);
             return std::vector<unsigned char>(ss.begin(), ss.end());
         }(),
         0},
        {"element of 521 bytes", "filteradd",
         [] {
             CDataStream ss(SER_NETWORK, PROTOCOL_VERSION);
             ss << std::vector<unsigned char>(521, 1);
             return std::vector<unsigned char>(ss.begin(), ss.end());
         }(),
         100},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszName);
        CScriptedPeer peer("127.0.0.2", true);
        // The last argument tells the node not to relay transactions. That makes fRelayTxes start
        // as false, so its being true later can only come from "filterload".
        peer.SendRaw(CScriptedPeer::Frame("version", CScriptedPeer::VersionPayload(PROTOCOL_VERSION, 9, 0, true, false)));
        peer.Pump();
        peer.Take();
        EXPECT_FALSE(peer.pnode->fRelayTxes);
        // Serializes the node's current filter for comparison. It is first called before any
        // filter was loaded, so it relies on pfilter being set from the start.
        auto filterBytes = [&] {
            LOCK(peer.pnode->cs_filter);
            CDataStream ss(SER_NETWORK, PROTOCOL_VERSION);
            ss << *peer.pnode->pfilter;
            return std::vector<unsigned char>(ss.begin(), ss.end());
        };
        const std::vector<unsigned char> vchBefore = filterBytes();
        peer.SendRaw(CScriptedPeer::Frame(c.strCommand, c.vchPayload));
        peer.Pump();
        EXPECT_EQ(Score(peer.pnode), c.nScore);
        if (c.strCommand == "filterload") {
            // The peer wants transactions from now on, whatever became of its filter.
            EXPECT_TRUE(peer.pnode->fRelayTxes);
            // A refused filter must leave the previous one untouched to the byte, and an accepted
            // one must read back exactly as it was sent.
            EXPECT_EQ(filterBytes(), c.nScore != 0 ? vchBefore : c.vchPayload);
        }
    }
}

TEST_F(MsgTest, FilterCommandsWithoutBloomServiceScoreHundred)
{
    nLocalServices = NODE_NETWORK;
    CScriptedPeer peer("127.0.0.2", true);
    peer.Handshake();
    // A well-formed command with an empty payload, so the full 100 points come from the missing
    // service alone.
    peer.Send("filterclear");
    peer.Pump();
    EXPECT_EQ(Score(peer.pnode), 100);
}

TEST_F(MsgTest, FilterClearMatchesEverythingAgain)
{
    nLocalServices = NODE_NETWORK | NODE_BLOOM;
    CScriptedPeer peer("127.0.0.2", true);
    peer.Handshake();
    // The filter holds only the bytes 1, 2, 3, while the transaction's output script pushes 9, 9,
    // 9. The fixed tweak of 5 makes the outcome the same on every run, so a chance match cannot
    // make the test flaky.
    CBloomFilter filter(10, 0.000001, 5, BLOOM_UPDATE_ALL);
    filter.insert(std::vector<unsigned char>{1, 2, 3});
    peer.Send("filterload", filter);
    peer.Pump();
    CMutableTransaction mtx;
    mtx.vout.resize(1);
    mtx.vout[0].scriptPubKey = CScript() << std::vector<unsigned char>{9, 9, 9};
    const CTransaction tx(mtx);
    {
        LOCK(peer.pnode->cs_filter);
        EXPECT_FALSE(peer.pnode->pfilter->IsRelevantAndUpdate(tx));
    }
    peer.Send("filterclear");
    peer.Pump();
    LOCK(peer.pnode->cs_filter);
    EXPECT_TRUE(peer.pnode->pfilter->IsRelevantAndUpdate(tx));
    EXPECT_EQ(Score(peer.pnode), 0);
}

TEST_F(MsgTest, RejectIsLoggedOnlyWithDebug)
{
    CScriptedPeer peer("127.0.0.2", true);
    peer.Handshake();
    uint256 hash;
    hash.SetHex("00000000000000000000000000000000000000000000000000000000deadbeef");
    // Sends one reject that parses and one that does not: "thirteenchars" has 13 characters and
    // the command field allows 12. The control byte in the first reason checks the clean-up before
    // logging; the expected line shows that the hyphen goes as well, "bad-txns" becoming
    // "badtxns".
    auto sendRejects = [&] {
        peer.Send("reject", std::string("tx"), (unsigned char)16, std::string("bad-txns\x01"), hash);
        peer.Pump();
        peer.Send("reject", std::string("thirteenchars"), (unsigned char)16, std::string("x"));
        peer.Pump();
    };

    fDebug = false;
    mapMultiArgs.erase("-debug");
    // Each run gets a fresh thread because the categories are read once per thread; a second run
    // on the same thread would not notice that "-debug" had changed.
    std::string strLog = LoggedOnFreshThread(sendRejects);
    EXPECT_EQ(strLog.find("Reject"), std::string::npos) << strLog;
    EXPECT_EQ(strLog.find("Unparseable"), std::string::npos) << strLog;

    fDebug = true;
    mapMultiArgs["-debug"] = {"net"};
    strLog = LoggedOnFreshThread(sendRejects);
    mapMultiArgs.erase("-debug");
    EXPECT_NE(strLog.find("Reject tx code 16: badtxns: hash " + hash.ToString() + "\n"), std::string::npos) << "[" << strLog << "]";
    EXPECT_NE(strLog.find("Unparseable reject message received\n"), std::string::npos) << strLog;
    // A broken reject is never answered.
    EXPECT_TRUE(peer.TakeCommands().empty());
    EXPECT_EQ(Score(peer.pnode), 0);
}

// Builds an alert that differs between calls only in ID and expiry. The caller makes it valid or
// expired through nExpiration, which also serves as the relay limit.
CAlert SignedAlert(int nID, int64_t nExpiration)
{
    CUnsignedAlert content;
    content.nRelayUntil = nExpiration;
    content.nExpiration = nExpiration;
    content.nID = nID;
    content.nMaxVer = 999999;
    content.nPriority = 1;
    content.strStatusBar = "test alert";
    CAlert alert;
    CDataStream ss(SER_NETWORK, PROTOCOL_VERSION);
    ss << content;
    // The content has to be in vchMsg before signing, because the hash that is signed is taken
    // from these bytes.
    alert.vchMsg.assign(ss.begin(), ss.end());
    const std::vector<unsigned char> vchKey = ParseHex(pszTestAlertPrivKey);
    CKey key;
    key.SetFromBytes(vchKey.begin(), vchKey.end(), false);
    EXPECT_TRUE(key.Sign(alert.GetHash(), alert.vchSig));
    return alert;
}

TEST_F(MsgTest, AlertsAreStoredRelayedOnceAndBadOnesScoreTen)
{
    CScriptedPeer source("127.0.0.2", true);
    CScriptedPeer other("127.0.0.3", true);
    CScriptedPeer fresh("127.0.0.4", true); // no "version" yet
    source.Handshake();
    other.Handshake();

    const CAlert alert = SignedAlert(1, GetAdjustedTime() + 3600);
    source.Send("alert", alert);
    source.Pump();
    // Moves bytes without handling messages: the node already wrote the relayed alert while it
    // processed the source's message, so it only has to be collected.
    other.Pump(false);
    fresh.Pump(false);
    {
        LOCK(cs_mapAlerts);
        EXPECT_EQ(mapAlerts.size(), 1u);
    }
    EXPECT_EQ(other.TakeCommands(), std::vector<std::string>{"alert"});
    EXPECT_TRUE(fresh.TakeCommands().empty());
    // The skipped peer must not be marked as knowing the alert, or it would not be offered it
    // after its handshake below.
    EXPECT_EQ(fresh.pnode->setKnown.count(alert.GetHash()), 0u);
    EXPECT_TRUE(source.TakeCommands().empty());

    // The same alert again from the same peer is ignored; from the other it is relayed to no one new.
    source.Send("alert", alert);
    source.Pump();
    EXPECT_EQ(Score(source.pnode), 0);

    // A peer that completes its handshake later is offered the alert in force.
    fresh.Handshake();
    fresh.Pump(false);
    // (Handshake drops what the node answered; the alert came with it.)
    EXPECT_EQ(fresh.pnode->setKnown.count(alert.GetHash()), 1u);

    // An expired alert is refused and scores 10.
    source.Send("alert", SignedAlert(2, GetAdjustedTime() - 1));
    source.Pump();
    EXPECT_EQ(Score(source.pnode), 10);
    CAlert forged = SignedAlert(3, GetAdjustedTime() + 3600);
    // One flipped bit spoils the signature while the content stays valid for an hour, so the
    // refusal rests on the signature alone. The score goes from the expired alert's 10 to 20.
    forged.vchSig[10] ^= 1;
    source.Send("alert", forged);
    source.Pump();
    EXPECT_EQ(Score(source.pnode), 20);
}

TEST_F(MsgTest, AlertsAreIgnoredWhenSwitchedOff)
{
    CScriptedPeer source("127.0.0.2", true);
    source.Handshake();
    // The alert sent next is correctly signed and in force, so only this switch can keep it out of
    // mapAlerts. It is turned on again below because TearDown does not restore it.
    fAlerts = false;
    source.Send("alert", SignedAlert(1, GetAdjustedTime() + 3600));
    source.Pump();
    fAlerts = true;
    LOCK(cs_mapAlerts);
    EXPECT_TRUE(mapAlerts.empty());
}

} // namespace
