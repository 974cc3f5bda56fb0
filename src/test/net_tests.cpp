/*
 * Checks message framing, the table of local addresses and the announcing of addresses without
 * opening a connection: bytes come from memory and peers are CNode objects built on
 * INVALID_SOCKET. The framing tests build wire bytes with WireMessage, pass them through the
 * readHeader and readData methods of CNetMessage and compare the result with the input. The other
 * tests work on process-wide state such as mapLocalHost, the limited and reachable flags, fListen,
 * fDiscover and mapArgs, which the fixture resets around them. Inside a test, later steps often
 * build on the state left by earlier ones, so their order matters.
 */
#include "net.h"

#include "chainparams.h"
#include "hash.h"
#include "random.h"
#include "streams.h"
#include "timedata.h"
#include "util.h"
#include "utiltime.h"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <map>
#include <string>
#include <vector>

namespace {

/** Main network selected, and the process-wide local-address state reset around each test. */
class NetTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SelectParams(CBaseChainParams::MAIN);
        // Copied before a test can set entries such as "-port"; a port left behind would change
        // what GetListenPort returns in later tests.
        mapArgsSaved = mapArgs;
        ResetLocalState();
    }
    void TearDown() override
    {
        ResetLocalState();
        mapArgs = mapArgsSaved;
        // Zero turns the mocked clock off. Doing it here also covers a test that ends early at a
        // failed ASSERT.
        SetMockTime(0);
        SelectParams(CBaseChainParams::UNITTEST);
    }

    // Also called in the middle of a test to begin a new case. It leaves mapArgs and the mocked
    // clock alone, so a "-port" set earlier in the test stays in force.
    static void ResetLocalState()
    {
        {
            LOCK(cs_mapLocalHost);
            mapLocalHost.clear();
        }
        for (int n = 0; n < NET_MAX; n++) {
            SetLimited((Network)n, false);
            SetReachable((Network)n, false);
        }
        // Both must be true for the usual paths: GetLocal finds nothing while fListen is false,
        // and AddLocal refuses interface and UPnP addresses while fDiscover is false.
        fListen = true;
        fDiscover = true;
        nLocalServices = NODE_NETWORK;
    }

private:
    std::map<std::string, std::string> mapArgsSaved;
};

/** A whole message on the wire: header with size and checksum, then the payload. */
std::vector<char> WireMessage(const char* pszCommand, const std::vector<char>& vPayload)
{
    CMessageHeader hdr(pszCommand, vPayload.size());
    uint256 hash = Hash(vPayload.begin(), vPayload.end());
    // The checksum is the first CHECKSUM_SIZE bytes of the payload's hash, copied raw. An empty
    // payload has one too, taken from the hash of no bytes.
    std::memcpy(&hdr.nChecksum, hash.begin(), CMessageHeader::CHECKSUM_SIZE);
    CDataStream ss(SER_NETWORK, PROTOCOL_VERSION);
    ss << hdr;
    std::vector<char> v(ss.begin(), ss.end());
    v.insert(v.end(), vPayload.begin(), vPayload.end());
    return v;
}

/**
 * Feeds bytes the way the peer's receive path does: a new message after each complete one, the
 * header first, then the payload. False when a header is refused.
 */
bool Feed(std::deque<CNetMessage>& vRecvMsg, const char* pch, unsigned int nBytes)
{
    while (nBytes > 0) {
        // An empty payload makes a message complete with its header, so the next byte already
        // opens a new message.
        if (vRecvMsg.empty() || vRecvMsg.back().complete())
            vRecvMsg.push_back(CNetMessage(SER_NETWORK, PROTOCOL_VERSION));
        CNetMessage& msg = vRecvMsg.back();
        // Each call may take less than it is offered. For a 32-byte "ping" fed whole, readHeader
        // takes 24 and sets in_data, then readData takes the other 8. The loop ends because a call
        // on an incomplete message takes at least one byte.
        int handled = msg.in_data ? msg.readData(pch, nBytes) : msg.readHeader(pch, nBytes);
        if (handled < 0)
            return false;
        pch += handled;
        nBytes -= handled;
    }
    return true;
}

// Byte i is cSeed + 7 * i cut to a char, so seed 1 gives 1, 8, 15. The pattern repeats only after
// 256 bytes, which makes a lost or shifted byte show up. The same arguments give the same bytes,
// so a test can rebuild the expected payload.
std::vector<char> Payload(size_t nSize, char cSeed)
{
    std::vector<char> v(nSize);
    for (size_t i = 0; i < nSize; i++)
        v[i] = (char)(cSeed + i * 7);
    return v;
}

} // namespace

TEST_F(NetTest, MessagesAssembleFromAnySplitOfTheStream)
{
    struct Msg {
        const char* pszCommand;
        std::vector<char> vPayload;
    };
    // The twelve-letter command fills the header's command field and leaves no zero to end it.
    // Empty payloads stand both between other messages and at the very end, where no further byte
    // arrives to close the message. The stream is 6 * 24 header bytes plus 1147 payload bytes,
    // 1291 in all.
    const std::vector<Msg> msgs = {
        {"version", Payload(102, 1)},
        {"verack", {}},
        {"inv", Payload(37, 2)},
        {"ping", Payload(8, 3)},
        {"abcdefghijkl", Payload(1000, 4)},
        {"getaddr", {}},
    };
    std::vector<char> vStream;
    for (const Msg& m : msgs) {
        std::vector<char> v = WireMessage(m.pszCommand, m.vPayload);
        vStream.insert(vStream.end(), v.begin(), v.end());
    }

    // Chunk sizes: everything at once, single bytes, sizes around the header, and seeded random splits.
    std::vector<std::vector<unsigned int>> vSplits = {{(unsigned int)vStream.size()}, {1}, {23}, {24}, {25}, {7, 17}};
    // A fixed seed repeats the same splits in each run, so a failure can be reproduced.
    seed_insecure_rand(true);
    for (int i = 0; i < 20; i++) {
        std::vector<unsigned int> v;
        for (int j = 0; j < 30; j++)
            v.push_back(1 + insecure_rand() % 200);
        vSplits.push_back(v);
    }

    for (size_t s = 0; s < vSplits.size(); s++) {
        // Indexes 0 to 5 are the fixed splits, 6 to 25 the random ones.
        SCOPED_TRACE(s);
        std::deque<CNetMessage> vRecvMsg;
        size_t nPos = 0, nChunk = 0;
        while (nPos < vStream.size()) {
            // The sizes repeat until the stream ends: {7, 17} gives 7, 17, 7, 17, so the first
            // header arrives in two pieces that add up to 24.
            unsigned int n = vSplits[s][nChunk++ % vSplits[s].size()];
            // The last chunk is cut to what is left: with size 25, 51 full chunks cover 1275 bytes
            // and the last one has 16.
            n = std::min<size_t>(n, vStream.size() - nPos);
            ASSERT_TRUE(Feed(vRecvMsg, &vStream[nPos], n));
            nPos += n;
        }
        ASSERT_EQ(vRecvMsg.size(), msgs.size());
        for (size_t i = 0; i < msgs.size(); i++) {
            const CNetMessage& msg = vRecvMsg[i];
            EXPECT_TRUE(msg.complete());
            EXPECT_TRUE(msg.hdr.IsValid());
            EXPECT_EQ(msg.hdr.GetCommand(), msgs[i].pszCommand);
            EXPECT_EQ(std::vector<char>(msg.vRecv.begin(), msg.vRecv.end()), msgs[i].vPayload);
            uint256 hash = Hash(msg.vRecv.begin(), msg.vRecv.end());
            EXPECT_EQ(std::memcmp(hash.begin(), &msg.hdr.nChecksum, CMessageHeader::CHECKSUM_SIZE), 0);
        }
    }
}

TEST_F(NetTest, HeaderSplitAndEmptyPayload)
{
    std::vector<char> v = WireMessage("verack", {});
    ASSERT_EQ(v.size(), 24u);

    CNetMessage msg(SER_NETWORK, INIT_PROTO_VERSION);
    EXPECT_FALSE(msg.complete());
    // One byte short of a header: the bytes are kept, but in_data stays false until the last one
    // arrives.
    EXPECT_EQ(msg.readHeader(&v[0], 23), 23);
    EXPECT_FALSE(msg.in_data);
    EXPECT_FALSE(msg.complete());
    EXPECT_EQ(msg.readHeader(&v[23], 1), 1);
    EXPECT_TRUE(msg.in_data);
    // Nothing follows an empty payload: complete with the header.
    EXPECT_TRUE(msg.complete());
    EXPECT_EQ(msg.hdr.GetCommand(), "verack");
    // Neither the constructor nor readHeader sets the receive time.
    EXPECT_EQ(msg.nTime, 0);

    // The header reader takes only what the header lacks.
    std::vector<char> v2 = WireMessage("ping", Payload(8, 0));
    CNetMessage msg2(SER_NETWORK, INIT_PROTO_VERSION);
    EXPECT_EQ(msg2.readHeader(&v2[0], 10), 10);
    // 22 bytes are offered and 14 taken, which leaves the 8 payload bytes for readData.
    EXPECT_EQ(msg2.readHeader(&v2[10], v2.size() - 10), 14);
    EXPECT_FALSE(msg2.complete());
    EXPECT_EQ(msg2.readData(&v2[24], 8), 8);
    EXPECT_TRUE(msg2.complete());
}

TEST_F(NetTest, VersionReachesBothStreams)
{
    CNetMessage msg(SER_NETWORK, INIT_PROTO_VERSION);
    EXPECT_EQ(msg.hdrbuf.GetVersion(), INIT_PROTO_VERSION);
    EXPECT_EQ(msg.vRecv.GetType(), SER_NETWORK);
    // Both buffers have to change together, or header and payload would be read under different
    // protocol versions.
    msg.SetVersion(PROTOCOL_VERSION);
    EXPECT_EQ(msg.hdrbuf.GetVersion(), PROTOCOL_VERSION);
    EXPECT_EQ(msg.vRecv.GetVersion(), PROTOCOL_VERSION);
}

// A 24-byte header can announce a payload of up to MAX_SIZE, so memory has to follow the bytes
// received and not the size announced.
TEST_F(NetTest, AnnouncedSizeReservesNothingAhead)
{
    // Above MAX_SIZE the header is refused outright.
    {
        CMessageHeader hdr("block", MAX_SIZE + 1);
        CDataStream ss(SER_NETWORK, PROTOCOL_VERSION);
        ss << hdr;
        CNetMessage msg(SER_NETWORK, PROTOCOL_VERSION);
        // This negative result is what makes Feed return false.
        EXPECT_EQ(msg.readHeader(&ss[0], ss.size()), -1);
        EXPECT_FALSE(msg.in_data);
    }
    // At MAX_SIZE it is taken, but the payload buffer stays empty until bytes come.
    {
        CMessageHeader hdr("block", MAX_SIZE);
        CDataStream ss(SER_NETWORK, PROTOCOL_VERSION);
        ss << hdr;
        CNetMessage msg(SER_NETWORK, PROTOCOL_VERSION);
        EXPECT_EQ(msg.readHeader(&ss[0], ss.size()), 24);
        EXPECT_TRUE(msg.in_data);
        EXPECT_EQ(msg.vRecv.size(), 0u);
        char c = 'x';
        EXPECT_EQ(msg.readData(&c, 1), 1);
        EXPECT_LE(msg.vRecv.size(), 1u + 256 * 1024);
    }
}

TEST_F(NetTest, PayloadBufferStaysWithin256KiBOfReceivedBytes)
{
    // Four times the 256 KiB allowance, so the buffer has to grow several times on the way.
    const unsigned int nSize = 1024 * 1024;
    std::vector<char> v = WireMessage("block", Payload(nSize, 9));

    CNetMessage msg(SER_NETWORK, PROTOCOL_VERSION);
    ASSERT_EQ(msg.readHeader(&v[0], 24), 24);
    size_t nPos = 24;
    while (nPos < v.size()) {
        unsigned int n = std::min<size_t>(1000, v.size() - nPos);
        ASSERT_EQ(msg.readData(&v[nPos], n), (int)n);
        nPos += n;
        // After the first read nDataPos is 1000, so the buffer may hold at most 263144 bytes.
        ASSERT_LE(msg.vRecv.size(), msg.nDataPos + 256 * 1024);
        // Near the end the allowance would reach past the payload; the announced size caps it, so
        // no surplus bytes are left behind the data.
        ASSERT_LE(msg.vRecv.size(), nSize);
    }
    EXPECT_TRUE(msg.complete());
    EXPECT_EQ(msg.vRecv.size(), nSize);
    EXPECT_EQ(std::vector<char>(msg.vRecv.begin(), msg.vRecv.end()), Payload(nSize, 9));
    // Extra bytes belong to the next message.
    EXPECT_EQ(msg.readData(&v[24], 10), 0);
}

TEST_F(NetTest, ReachabilityFlags)
{
    for (int n = 0; n < NET_MAX; n++)
        EXPECT_FALSE(IsReachable((Network)n)) << n;

    SetReachable(NET_IPV6);
    EXPECT_TRUE(IsReachable(NET_IPV6));
    EXPECT_TRUE(IsReachable(NET_IPV4));
    EXPECT_TRUE(IsReachable(CNetAddr("1.2.3.4")));
    // Setting IPv6 sets IPv4 as well, but clearing IPv6 does not clear IPv4, which needs its own
    // call below.
    SetReachable(NET_IPV6, false);
    EXPECT_FALSE(IsReachable(NET_IPV6));
    EXPECT_TRUE(IsReachable(NET_IPV4));
    SetReachable(NET_IPV4, false);

    SetReachable(NET_TOR);
    EXPECT_TRUE(IsReachable(NET_TOR));
    EXPECT_FALSE(IsReachable(NET_IPV4));

    // Limited wins over reachable.
    SetLimited(NET_TOR);
    EXPECT_TRUE(IsLimited(NET_TOR));
    EXPECT_FALSE(IsReachable(NET_TOR));
    // The limit only hides the reachable flag, so lifting it brings the network back without
    // another SetReachable.
    SetLimited(NET_TOR, false);
    EXPECT_TRUE(IsReachable(NET_TOR));

    // This network cannot be limited: the call has no effect.
    SetLimited(NET_UNROUTABLE, true);
    EXPECT_FALSE(IsLimited(NET_UNROUTABLE));
    EXPECT_FALSE(IsLimited(CNetAddr("8.8.8.8")));
    SetLimited(NET_IPV4);
    EXPECT_TRUE(IsLimited(CNetAddr("8.8.8.8")));
}

TEST_F(NetTest, AddLocalRefusalsAndReachability)
{
    struct Case {
        const char* pszAddr;
        int nScore;
        bool fDiscoverOn;
        bool fAccepted;
    };
    // With discovery off, only the manually given address is still accepted; a manual source does
    // not help an address that is not routable.
    const Case cases[] = {
        {"8.8.8.8:1000", LOCAL_SRC_INTERFACE, true, true},
        {"127.0.0.1:1000", LOCAL_SRC_MANUAL, true, false}, // not routable
        {"10.0.0.1:1000", LOCAL_SRC_MANUAL, true, false},
        {"0.0.0.0:1000", LOCAL_SRC_MANUAL, true, false},
        {"8.8.4.4:1000", LOCAL_SRC_INTERFACE, false, false},
        {"8.8.4.4:1000", LOCAL_SRC_UPNP, false, false},
        {"8.8.4.4:1000", LOCAL_SRC_MANUAL, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.pszAddr << " " << c.nScore << " " << c.fDiscoverOn);
        // An accepted case leaves IPv4 reachable, which would fail the IsReachable check of a
        // refused case after it. The reset also sets fDiscover to true, so the case's own value
        // has to be assigned afterwards.
        ResetLocalState();
        fDiscover = c.fDiscoverOn;
        CService addr(c.pszAddr);
        EXPECT_EQ(AddLocal(addr, c.nScore), c.fAccepted);
        EXPECT_EQ(IsLocal(addr), c.fAccepted);
        EXPECT_EQ(IsReachable(NET_IPV4), c.fAccepted);
        EXPECT_EQ(GetnScore(addr), c.fAccepted ? c.nScore : 0);
    }

    ResetLocalState();
    SetLimited(NET_IPV4);
    // A limited network refuses even a routable address given manually.
    EXPECT_FALSE(AddLocal(CService("8.8.8.8:1000"), LOCAL_SRC_MANUAL));
    SetLimited(NET_IPV4, false);

    // An IPv6 address makes IPv4 reachable too.
    ResetLocalState();
    EXPECT_TRUE(AddLocal(CService("[2001:4860::1]:1000"), LOCAL_SRC_BIND));
    EXPECT_TRUE(IsReachable(NET_IPV6));
    EXPECT_TRUE(IsReachable(NET_IPV4));
}

// The table holds one entry per address, whatever the port. A new score at least equal to the
// recorded one replaces the port and is stored plus one; a lower score leaves the entry as it is.
TEST_F(NetTest, LocalAddressScores)
{
    CService addr("8.8.8.8:1000");
    ASSERT_TRUE(AddLocal(addr, LOCAL_SRC_MANUAL));
    EXPECT_EQ(GetnScore(addr), 4);
    ASSERT_TRUE(AddLocal(addr, LOCAL_SRC_MANUAL)); // equal: raised past it
    EXPECT_EQ(GetnScore(addr), 5);

    // Lower score, other port: nothing changes, yet the call succeeds.
    EXPECT_TRUE(AddLocal(CService("8.8.8.8:2000"), 4));
    EXPECT_EQ(GetnScore(addr), 5);
    CService addrOut;
    ASSERT_TRUE(GetLocal(addrOut));
    EXPECT_EQ(addrOut.GetPort(), 1000);

    // Equal to the recorded 5, so port 2000 takes over and the score becomes 6. The lookup through
    // port 1000 sees it too.
    EXPECT_TRUE(AddLocal(CService("8.8.8.8:2000"), 5));
    EXPECT_EQ(GetnScore(addr), 6);
    ASSERT_TRUE(GetLocal(addrOut));
    EXPECT_EQ(addrOut.GetPort(), 2000);

    // Peers' reports raise it without bound; any port counts.
    EXPECT_TRUE(SeenLocal(CService("8.8.8.8:3000")));
    EXPECT_TRUE(SeenLocal(addr));
    // Two reports, one of them with another port, add one each: 6 + 2 = 8.
    EXPECT_EQ(GetnScore(addr), 8);
    EXPECT_TRUE(IsLocal(CService("8.8.8.8:9")));
    // A report about an address not in the table is refused and does not add it.
    EXPECT_FALSE(SeenLocal(CService("8.8.4.4:1000")));
    EXPECT_FALSE(IsLocal(CService("8.8.4.4:1000")));
    EXPECT_EQ(GetnScore(CService("8.8.4.4:1000")), 0);

    // The listening port is used for an address without one.
    mapArgs["-port"] = "4321";
    ASSERT_TRUE(AddLocal(CNetAddr("8.8.4.4"), LOCAL_SRC_BIND));
    // The table is read directly here, so the test takes its lock itself. Indexing would create a
    // missing entry, hence the ASSERT on AddLocal first.
    LOCK(cs_mapLocalHost);
    EXPECT_EQ(mapLocalHost[CNetAddr("8.8.4.4")].nPort, 4321);
    EXPECT_EQ(mapLocalHost[CNetAddr("8.8.4.4")].nScore, 2);
}

TEST_F(NetTest, GetLocalPicksReachabilityThenScoreThenLowestAddress)
{
    CService addrOut;
    EXPECT_FALSE(GetLocal(addrOut));

    ASSERT_TRUE(AddLocal(CService("8.8.8.9:1"), LOCAL_SRC_BIND));
    // Added second but expected first: insertion order does not settle a tie.
    ASSERT_TRUE(AddLocal(CService("8.8.8.8:2"), LOCAL_SRC_BIND));
    ASSERT_TRUE(GetLocal(addrOut));
    EXPECT_EQ(addrOut.ToStringIPPort(), "8.8.8.8:2"); // tie: lower address bytes

    ASSERT_TRUE(AddLocal(CService("8.8.8.9:1"), LOCAL_SRC_UPNP));
    ASSERT_TRUE(GetLocal(addrOut));
    EXPECT_EQ(addrOut.ToStringIPPort(), "8.8.8.9:1"); // higher score

    // An IPv6 peer is best reached at an IPv6 address, even one of lower score.
    ASSERT_TRUE(AddLocal(CService("[2001:4860::1]:3"), LOCAL_SRC_INTERFACE));
    CNetAddr peer6("2001:4860::99");
    CNetAddr peer4("9.9.9.9");
    ASSERT_TRUE(GetLocal(addrOut, &peer6));
    EXPECT_EQ(addrOut.ToStringIPPort(), "[2001:4860::1]:3");
    ASSERT_TRUE(GetLocal(addrOut, &peer4));
    EXPECT_EQ(addrOut.ToStringIPPort(), "8.8.8.9:1");

    fListen = false;
    EXPECT_FALSE(GetLocal(addrOut, &peer4));
}

TEST_F(NetTest, GetLocalAddressRecord)
{
    SetMockTime(1500000000);
    nLocalServices = NODE_NETWORK | NODE_BLOOM;

    CAddress addr = GetLocalAddress(nullptr);
    EXPECT_EQ(addr.ToStringIPPort(), "0.0.0.0:14440"); // the main network's port
    // NODE_NETWORK is 1 and NODE_BLOOM is 4, together 5.
    EXPECT_EQ(addr.nServices, 5u);
    EXPECT_EQ((int64_t)addr.nTime, GetAdjustedTime());
    EXPECT_FALSE(addr.IsRoutable());

    mapArgs["-port"] = "5555";
    EXPECT_EQ(GetListenPort(), 5555);
    EXPECT_EQ(GetLocalAddress(nullptr).GetPort(), 5555);

    ASSERT_TRUE(AddLocal(CService("8.8.8.8:1000"), LOCAL_SRC_MANUAL));
    addr = GetLocalAddress(nullptr);
    // The recorded port wins over the "-port" value of 5555, which serves only when no address is
    // recorded.
    EXPECT_EQ(addr.ToStringIPPort(), "8.8.8.8:1000");
    EXPECT_EQ(addr.nServices, 5u);
    EXPECT_EQ(addr.nTime, 1500000000u + GetTimeOffset());
}

TEST_F(NetTest, PushAddressQueuesOnlyNewValidAddresses)
{
    CNode node(INVALID_SOCKET, CAddress(CService("9.9.9.9:14440")));
    EXPECT_EQ(node.addrName, "9.9.9.9:14440");
    EXPECT_FALSE(node.fSuccessfullyConnected);

    node.PushAddress(CAddress());
    EXPECT_TRUE(node.vAddrToSend.empty());
    CAddress addrKnown(CService("1.1.1.1:1"));
    node.setAddrKnown.insert(addrKnown);
    node.PushAddress(addrKnown);
    EXPECT_TRUE(node.vAddrToSend.empty());
    node.PushAddress(CAddress(CService("1.1.1.1:2"))); // another port is another address
    EXPECT_EQ(node.vAddrToSend.size(), 1u);

    // One address is queued already, so i = 0 to 998 fill the queue to 1000 and the 201 from 999
    // on each overwrite an entry.
    for (int i = 0; i < 1200; i++)
        node.PushAddress(CAddress(CService(strprintf("2.2.%d.%d:1", i / 256, i % 256))));
    EXPECT_EQ(node.vAddrToSend.size(), 1000u);
    // The later ones replaced random earlier entries.
    int nLate = 0;
    for (const CAddress& a : node.vAddrToSend)
        nLate += (a.GetByte(1) * 256 + a.GetByte(0) >= 999);
    EXPECT_GT(nLate, 0);
}

TEST_F(NetTest, AdvertizeLocal)
{
    CNode node(INVALID_SOCKET, CAddress(CService("9.9.9.9:14440")), "peer");
    EXPECT_EQ(node.addrName, "peer");

    // Before the handshake nothing is advertised.
    node.addrLocal = CService("7.7.7.7:14440");
    AdvertizeLocal(&node);
    EXPECT_TRUE(node.vAddrToSend.empty());

    // Nothing recorded: the peer's view of this node, with the listening port.
    node.fSuccessfullyConnected = true;
    mapArgs["-port"] = "14440";
    AdvertizeLocal(&node);
    ASSERT_EQ(node.vAddrToSend.size(), 1u);
    EXPECT_EQ(node.vAddrToSend[0].ToStringIPPort(), "7.7.7.7:14440");
    EXPECT_EQ(node.vAddrToSend[0].nServices, nLocalServices);

    // The peer's view is not good: a routable recorded address is used as it stands.
    node.vAddrToSend.clear();
    ASSERT_TRUE(AddLocal(CService("8.8.8.8:1000"), LOCAL_SRC_MANUAL));
    // Switching discovery off rules out the peer's view but keeps the table, so the recorded
    // address goes out with its own port 1000.
    fDiscover = false;
    AdvertizeLocal(&node);
    ASSERT_EQ(node.vAddrToSend.size(), 1u);
    EXPECT_EQ(node.vAddrToSend[0].ToStringIPPort(), "8.8.8.8:1000");

    // Nothing routable at all: nothing pushed.
    node.vAddrToSend.clear();
    {
        LOCK(cs_mapLocalHost);
        mapLocalHost.clear();
    }
    AdvertizeLocal(&node);
    EXPECT_TRUE(node.vAddrToSend.empty());

    // Not listening: nothing.
    fDiscover = true;
    fListen = false;
    AdvertizeLocal(&node);
    EXPECT_TRUE(node.vAddrToSend.empty());

    // A good peer view replaces the recorded address now and then, keeping the port.
    fListen = true;
    ASSERT_TRUE(AddLocal(CService("8.8.8.8:1000"), LOCAL_SRC_MANUAL));
    std::map<std::string, int> mapSeen;
    // The choice is random, so it is repeated until both outcomes are practically certain to
    // appear. Clearing the queue each round keeps it to the one address just pushed.
    for (int i = 0; i < 200; i++) {
        node.vAddrToSend.clear();
        AdvertizeLocal(&node);
        ASSERT_EQ(node.vAddrToSend.size(), 1u);
        mapSeen[node.vAddrToSend[0].ToStringIPPort()]++;
    }
    EXPECT_EQ(mapSeen.size(), 2u);
    EXPECT_GT(mapSeen["7.7.7.7:1000"], 0);
    EXPECT_GT(mapSeen["8.8.8.8:1000"], 0);
}
