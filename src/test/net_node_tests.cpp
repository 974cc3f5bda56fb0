/*
 * Exercises the peer object and the networking functions around it, comparing what they do with
 * bytes and times worked out in the tests. Sending is checked through a local socket pair: the
 * peer writes to one end and the test reads the other, so both sides run on one thread. Receiving
 * is checked without a socket, by handing framed bytes straight to the peer. Options, mock time,
 * bans, the chosen network and the node list are process-wide, so the fixture or the test itself
 * puts them back. Fields shared with network threads are mostly touched under the lock the peer
 * keeps for them.
 */
#include "net.h"

#include "chainparams.h"
#include "hash.h"
#include "main.h"
#include "random.h"
#include "streams.h"
#include "util.h"
#include "utilstrencodings.h"
#include "utiltime.h"
#include "version.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

/** Reaches the process-wide ban and whitelist tables, to check and restore them. */
class CNodeTables : public CNode
{
public:
    // Counts stored entries whether or not they have run out, which a lookup through IsBanned
    // cannot tell apart from an absent entry.
    static size_t BanEntries()
    {
        LOCK(cs_setBanned);
        return setBanned.size();
    }
    static void ClearWhitelist()
    {
        LOCK(cs_vWhitelistedRange);
        vWhitelistedRange.clear();
    }
};

/** The main network, the options and mock time restored, and the peer tables emptied around each test. */
class NetNodeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SelectParams(CBaseChainParams::MAIN);
        // A full copy, so a test may add or overwrite options freely and TearDown can put the
        // whole map back by assignment.
        mapArgsSaved = mapArgs;
    }
    void TearDown() override
    {
        CNode::ClearBanned();
        CNodeTables::ClearWhitelist();
        mapArgs = mapArgsSaved;
        // Zero turns mocking off and returns to the real clock. A leftover fixed time would freeze
        // the clock for the tests that run afterwards.
        SetMockTime(0);
        SelectParams(CBaseChainParams::UNITTEST);
    }

private:
    std::map<std::string, std::string> mapArgsSaved;
};

/** A connected pair of non-blocking local stream sockets; the test end is closed at the end. */
struct SocketPair {
    int fdNode = -1; // handed to the peer object, which closes it
    int fdTest = -1;
    // With nBuffer at 0 the system's default sizes stay. A positive value shrinks the two buffers
    // on the path from peer to test, so that a large message cannot be written in one go. The
    // kernel may round or enlarge the request, so tests must not count on an exact capacity.
    explicit SocketPair(int nBuffer = 0)
    {
        int sv[2];
        // A fatal gtest assertion returns from the enclosing function and so cannot be used in a
        // constructor; a failure here is recorded and execution goes on.
        EXPECT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM, 0, sv));
        fdNode = sv[0];
        fdTest = sv[1];
        if (nBuffer > 0) {
            setsockopt(fdNode, SOL_SOCKET, SO_SNDBUF, &nBuffer, sizeof(nBuffer));
            setsockopt(fdTest, SOL_SOCKET, SO_RCVBUF, &nBuffer, sizeof(nBuffer));
        }
        // One thread plays both ends, so a write that waited for room would wait for a reader that
        // never gets its turn.
        SOCKET s = (SOCKET)fdNode;
        SetSocketNonBlocking(s, true);
        SOCKET t = (SOCKET)fdTest;
        SetSocketNonBlocking(t, true);
    }
    ~SocketPair()
    {
        // A test that closes its end early sets fdTest to -1. Closing the old number again could
        // hit an unrelated descriptor that has since been given the same number.
        if (fdTest >= 0)
            close(fdTest);
    }
    /** Everything readable now, without waiting. */
    std::vector<unsigned char> ReadAvailable()
    {
        std::vector<unsigned char> v;
        unsigned char buf[65536];
        while (true) {
            // Zero means the peer's end was closed and -1 that nothing is waiting or the read
            // failed. Both end the loop, so callers see just the bytes gathered so far, possibly
            // none.
            ssize_t n = recv(fdTest, buf, sizeof(buf), MSG_DONTWAIT);
            if (n <= 0)
                break;
            v.insert(v.end(), buf, buf + n);
        }
        return v;
    }
};

CAddress TestAddress(const char* psz)
{
    return CAddress(CService(psz, 14440));
}

std::vector<unsigned char> Bytes(const std::string& hex)
{
    return ParseHex(hex);
}

/** Message start, command, size and checksum of a framed message, checked against the payload that follows. */
void ExpectFrame(const std::vector<unsigned char>& v, size_t nPos, const char* pszCommand, size_t nPayload)
{
    // The header takes 24 bytes: 4 of message start, 12 of command, 4 of size and 4 of checksum. A
    // failure here leaves only this function; the calling test goes on.
    ASSERT_GE(v.size(), nPos + 24 + nPayload);
    const unsigned char* p = &v[nPos];
    EXPECT_EQ(0, std::memcmp(p, Params().MessageStart(), 4));
    // Comparing the full 12 bytes checks the padding as well: "ping" has to be followed by eight
    // zeros.
    char command[12] = {};
    std::memcpy(command, pszCommand, std::min<size_t>(12, std::strlen(pszCommand)));
    EXPECT_EQ(0, std::memcmp(p + 4, command, 12)) << pszCommand;
    // The size travels low byte first, so 102 arrives as 66 00 00 00 in hex. The last byte is
    // widened to unsigned before the shift because a value of 0x80 or more would not fit a signed
    // int.
    const uint32_t nSize = p[16] | (p[17] << 8) | (p[18] << 16) | ((uint32_t)p[19] << 24);
    EXPECT_EQ(nPayload, nSize) << pszCommand;
    const uint256 hash = Hash(p + 24, p + 24 + nPayload);
    EXPECT_EQ(0, std::memcmp(p + 20, hash.begin(), 4)) << pszCommand;
}

} // namespace

TEST_F(NetNodeTest, PushedMessagesAreFramedOnTheWire)
{
    SocketPair sp;
    CNode node((SOCKET)sp.fdNode, TestAddress("1.2.3.4"), "", true);

    // The empty payload's checksum is the first four bytes of the double SHA-256 of nothing.
    node.PushMessage("verack");
    // No separate send call is needed: with an empty queue and room in the socket, PushMessage has
    // already written the message when it returns.
    std::vector<unsigned char> v = sp.ReadAvailable();
    ASSERT_EQ(24u, v.size());
    EXPECT_EQ(Bytes("94041514" "76657261636b000000000000" "00000000" "5df6e0e2"), v);

    struct Case {
        const char* pszCommand;
        std::function<void(CNode&)> push;
        std::string strPayloadHex;
    };
    // Integers go out low byte first, and strings and vectors start with their length. The reject
    // payload is therefore 02 and the two letters of "tx", the code 10, then 03 and the three
    // letters of "bad". An empty vector still costs one byte, the zero count, so getdata does not
    // have an empty payload.
    const std::vector<Case> cases = {
        {"ping", [](CNode& n) { n.PushMessage("ping", (uint64_t)0x0102030405060708ULL); }, "0807060504030201"},
        {"inv",
         [](CNode& n) { n.PushMessage("inv", std::vector<CInv>{CInv(MSG_TX, uint256(5))}); },
         "01" "01000000" "05000000000000000000000000000000" "00000000000000000000000000000000"},
        {"reject",
         [](CNode& n) { n.PushMessage("reject", std::string("tx"), (unsigned char)0x10, std::string("bad")); },
         "027478" "10" "03626164"},
        {"getdata",
         [](CNode& n) { n.PushMessage("getdata", std::vector<CInv>()); },
         "00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszCommand);
        c.push(node);
        v = sp.ReadAvailable();
        const std::vector<unsigned char> vPayload = Bytes(c.strPayloadHex);
        ExpectFrame(v, 0, c.pszCommand, vPayload.size());
        ASSERT_EQ(24 + vPayload.size(), v.size());
        EXPECT_EQ(vPayload, std::vector<unsigned char>(v.begin() + 24, v.end()));
    }

    // A pre-serialized stream contributes only its unread bytes.
    CDataStream ss(SER_NETWORK, PROTOCOL_VERSION);
    // Two four-byte numbers go in and one is read back, so 4 of the 8 bytes remain and only the 9
    // may reach the wire.
    ss << (uint32_t)7 << (uint32_t)9;
    uint32_t nSkipped;
    ss >> nSkipped;
    node.PushMessage("tx", ss);
    v = sp.ReadAvailable();
    ExpectFrame(v, 0, "tx", 4);
    EXPECT_EQ(Bytes("09000000"), std::vector<unsigned char>(v.begin() + 24, v.end()));

    // The socket had room for each message in full, so nothing may be left behind in the queue,
    // while the byte counter and the time of the last send must have moved.
    EXPECT_EQ(0u, node.nSendSize.load());
    EXPECT_TRUE(node.vSendMsg.empty());
    EXPECT_GT(node.nSendBytes.load(), 0u);
    EXPECT_GT(node.nLastSend.load(), 0);
}

TEST_F(NetNodeTest, OutboundPeerIsSentVersionAtOnce)
{
    SocketPair sp;
    // The last argument makes the peer outbound. The constructor itself queues and writes the
    // version message, so the bytes can be read without any push by the test.
    CNode node((SOCKET)sp.fdNode, TestAddress("1.2.3.4"), "", false);
    std::vector<unsigned char> v = sp.ReadAvailable();
    // "/TLX Core:1.1.0/" makes a 102-byte payload.
    ExpectFrame(v, 0, "version", 102);
    EXPECT_EQ(24u + 102u, v.size());
    uint64_t nNonce;
    // The nonce follows the 24-byte header, the version (4), the services (8), the time (8) and
    // two addresses of 26 bytes each, so it starts at byte 96. It has to be this process's own
    // nonce, the value by which a node can recognise a connection to itself.
    std::memcpy(&nNonce, &v[24 + 4 + 8 + 8 + 26 + 26], 8);
    EXPECT_EQ(nLocalHostNonce.load(), nNonce);

    // An inbound peer and a peer without a socket are sent nothing.
    SocketPair sp2;
    CNode inbound((SOCKET)sp2.fdNode, TestAddress("1.2.3.5"), "", true);
    EXPECT_TRUE(sp2.ReadAvailable().empty());
    CNode placeholder(INVALID_SOCKET, TestAddress("1.2.3.6"));
    EXPECT_TRUE(placeholder.vSendMsg.empty());
}

TEST_F(NetNodeTest, PartialWritesResumeWhereTheyStopped)
{
    // Each message is about 60 KB against a requested buffer of 4 KB, which forces many partial
    // writes per message.
    SocketPair sp(4096);
    CNode node((SOCKET)sp.fdNode, TestAddress("1.2.3.4"), "", true);

    std::vector<unsigned char> vExpected;
    const int nMessages = 4;
    for (int i = 0; i < nMessages; i++) {
        // Length and fill byte differ from message to message, so bytes that are swapped, lost or
        // repeated around a message boundary change the received stream.
        std::vector<unsigned char> vData(60000 + i * 1000, (unsigned char)(i + 1));
        node.PushMessage("block", vData);
        // The expected stream is built apart from the send path. Serializing the vector puts its
        // length in front: 60000 takes 3 bytes, so the first payload is 60003 bytes and the framed
        // message 60027.
        CDataStream ss(SER_NETWORK, PROTOCOL_VERSION);
        ss << vData;
        std::vector<unsigned char> vPayload(ss.begin(), ss.end());
        CMessageHeader hdr("block", vPayload.size());
        const uint256 hash = Hash(vPayload.begin(), vPayload.end());
        std::memcpy(&hdr.nChecksum, hash.begin(), 4);
        CDataStream ssHdr(SER_NETWORK, PROTOCOL_VERSION);
        ssHdr << hdr;
        vExpected.insert(vExpected.end(), ssHdr.begin(), ssHdr.end());
        vExpected.insert(vExpected.end(), vPayload.begin(), vPayload.end());
    }

    // The queue's invariant, to be checked with cs_vSend held. nSendSize counts queued messages
    // whole, including the part of the front one that is already written: with 5000 of 60027 bytes
    // gone, the front still counts as 60027. nSendOffset stays below the front message's size,
    // because a message written to its end leaves the queue and the offset starts again at zero.
    auto CheckQueue = [&]() {
        size_t nTotal = 0;
        for (const CSerializeData& msg : node.vSendMsg)
            nTotal += msg.size();
        EXPECT_EQ(nTotal, node.nSendSize.load());
        if (!node.vSendMsg.empty()) {
            EXPECT_LT(node.nSendOffset, node.vSendMsg.front().size());
        }
    };

    {
        LOCK(node.cs_vSend);
        // The socket took only part of the first message; the others queued behind it.
        ASSERT_EQ((size_t)nMessages, node.vSendMsg.size());
        EXPECT_GT(node.nSendOffset, 0u);
        CheckQueue();
    }

    std::vector<unsigned char> vReceived;
    bool fSawMidMessageResume = false;
    // Reading first makes the room that the following write needs. The pass limit turns a stalled
    // queue into failed checks after the loop instead of an endless test.
    for (int nPass = 0; nPass < 100000 && vReceived.size() < vExpected.size(); nPass++) {
        std::vector<unsigned char> v = sp.ReadAvailable();
        vReceived.insert(vReceived.end(), v.begin(), v.end());
        LOCK(node.cs_vSend);
        // An offset above zero before the call means this write has to start inside a message. The
        // flag proves that the case really came up, as the final comparison alone would not show
        // it.
        if (node.nSendOffset > 0)
            fSawMidMessageResume = true;
        SocketSendData(&node);
        CheckQueue();
        EXPECT_FALSE(node.fDisconnect);
    }
    // The loop stops once the expected number of bytes is in. This extra read picks up a surplus,
    // such as a part sent twice, which would then break the comparison below.
    std::vector<unsigned char> v = sp.ReadAvailable();
    vReceived.insert(vReceived.end(), v.begin(), v.end());

    EXPECT_TRUE(fSawMidMessageResume);
    EXPECT_TRUE(node.vSendMsg.empty());
    EXPECT_EQ(0u, node.nSendSize.load());
    EXPECT_EQ(0u, node.nSendOffset);
    // Counts bytes the socket accepted, headers included, so a message written in many pieces adds
    // its length just once.
    EXPECT_EQ(vExpected.size(), node.nSendBytes.load());
    EXPECT_TRUE(vReceived == vExpected);
}

TEST_F(NetNodeTest, SendErrorDisconnectsButWouldBlockDoesNot)
{
    SocketPair sp(4096);
    CNode node((SOCKET)sp.fdNode, TestAddress("1.2.3.4"), "", true);
    // Fill the socket: the rest waits, the peer stays.
    node.PushMessage("block", std::vector<unsigned char>(200000, 1));
    {
        LOCK(node.cs_vSend);
        SocketSendData(&node);
        EXPECT_FALSE(node.fDisconnect);
        EXPECT_NE(INVALID_SOCKET, node.hSocket);
    }
    // The other end goes away: the next write fails for good.
    close(sp.fdTest);
    // Keeps the destructor from closing the same descriptor number a second time.
    sp.fdTest = -1;
    // Sends the log to standard output, where gtest can capture it, so the error lines can be
    // counted. It has to stay on until both failing writes are done.
    fPrintToConsole = true;
    ::testing::internal::CaptureStdout();
    {
        LOCK(node.cs_vSend);
        SocketSendData(&node);
    }
    EXPECT_TRUE(node.fDisconnect);
    // The descriptor stays the peer's: the socket thread may be waiting on it, and only that
    // thread closes it, once the peer is out of its sets.
    {
        LOCK(node.cs_hSocket);
        EXPECT_EQ((SOCKET)sp.fdNode, node.hSocket);
        // Asks the kernel instead of the peer: F_GETFD gives -1 for a closed descriptor, so this
        // tells a socket that is still open from one whose number is merely still stored.
        EXPECT_NE(-1, fcntl(sp.fdNode, F_GETFD));
    }
    // Later writes to the marked peer fail too, without a line each.
    node.PushMessage("ping", (uint64_t)1);
    {
        LOCK(node.cs_vSend);
        SocketSendData(&node);
    }
    const std::string strLog = ::testing::internal::GetCapturedStdout();
    fPrintToConsole = false;
    EXPECT_TRUE(node.fDisconnect);
    size_t nErrors = 0;
    // Each search resumes one character past the last hit, so every occurrence is counted once and
    // the loop ends when none is left.
    for (size_t nPos = strLog.find("socket send error"); nPos != std::string::npos;
         nPos = strLog.find("socket send error", nPos + 1))
        nErrors++;
    EXPECT_EQ(1u, nErrors) << strLog;

    // The socket thread's close when it drops the peer.
    node.CloseSocketDisconnect();
    EXPECT_EQ(INVALID_SOCKET, node.hSocket);
    // Holds only while nothing opens another descriptor after the close, since the system may hand
    // out the same number again.
    EXPECT_EQ(-1, fcntl(sp.fdNode, F_GETFD));
}

namespace {

// Builds header and payload as they would arrive, with a valid checksum. The payload is raw,
// without a length in front. Its bytes step by 13 and wrap within a char, so a fill of 1 gives 1,
// 14, 27 and so on; a piece put together at a wrong offset therefore rarely matches.
std::vector<char> FramedMessage(const char* pszCommand, size_t nPayload, char cFill)
{
    std::vector<char> vPayload(nPayload);
    for (size_t i = 0; i < nPayload; i++)
        vPayload[i] = (char)(cFill + i * 13);
    CMessageHeader hdr(pszCommand, nPayload);
    const uint256 hash = Hash(vPayload.begin(), vPayload.end());
    std::memcpy(&hdr.nChecksum, hash.begin(), 4);
    CDataStream ss(SER_NETWORK, PROTOCOL_VERSION);
    ss << hdr;
    std::vector<char> v(ss.begin(), ss.end());
    v.insert(v.end(), vPayload.begin(), vPayload.end());
    return v;
}

// Returns the 24 header bytes alone, so a huge size can be announced without building a payload.
// The checksum is not filled in here.
std::vector<char> HeaderAnnouncing(uint32_t nSize)
{
    CMessageHeader hdr("block", nSize);
    CDataStream ss(SER_NETWORK, PROTOCOL_VERSION);
    ss << hdr;
    return std::vector<char>(ss.begin(), ss.end());
}

} // namespace

TEST_F(NetNodeTest, ReceivedBytesAssembleOverRandomSplits)
{
    struct Msg {
        const char* pszCommand;
        size_t nPayload;
    };
    // The empty messages are complete as soon as their header is, so the next header may begin
    // within the same chunk. The 600000-byte block cannot fit in one chunk and has to be gathered
    // over several.
    const std::vector<Msg> msgs = {{"verack", 0}, {"ping", 8}, {"block", 600000}, {"getaddr", 0}, {"inv", 37}};
    std::vector<char> vStream;
    for (size_t i = 0; i < msgs.size(); i++) {
        std::vector<char> v = FramedMessage(msgs[i].pszCommand, msgs[i].nPayload, (char)i);
        vStream.insert(vStream.end(), v.begin(), v.end());
    }
    // A trailing message that has not fully arrived.
    std::vector<char> vPartial = FramedMessage("tx", 100, 9);
    // Thirty bytes are the full header and 6 of the 100 payload bytes, which leaves the last
    // message begun but incomplete.
    vStream.insert(vStream.end(), vPartial.begin(), vPartial.begin() + 30);

    for (unsigned int nSeed = 1; nSeed <= 12; nSeed++) {
        SCOPED_TRACE(nSeed);
        // A fixed seed per round makes the same splits come up again when a failure is rerun.
        std::mt19937 rng(nSeed);
        // Small chunks for some seeds, reads of up to 64 KiB for others.
        std::uniform_int_distribution<unsigned int> dist(1, nSeed % 2 ? 40 : 65536);
        CNode node(INVALID_SOCKET, TestAddress("1.2.3.4"), "", true);
        LOCK(node.cs_vRecvMsg);
        size_t nPos = 0;
        for (int nChunks = 0; nPos < vStream.size() && nChunks < 10000000; nChunks++) {
            unsigned int n = std::min<size_t>(dist(rng), vStream.size() - nPos);
            ASSERT_TRUE(node.ReceiveMsgBytes(&vStream[nPos], n));
            nPos += n;
        }
        // The five whole messages and the begun one; a header read at a wrong position would
        // change this count.
        ASSERT_EQ(msgs.size() + 1, node.vRecvMsg.size());
        size_t nTotal = 0;
        for (size_t i = 0; i < msgs.size(); i++) {
            const CNetMessage& msg = node.vRecvMsg[i];
            EXPECT_TRUE(msg.complete());
            EXPECT_GT(msg.nTime, 0);
            EXPECT_EQ(msgs[i].pszCommand, msg.hdr.GetCommand());
            std::vector<char> vWant = FramedMessage(msgs[i].pszCommand, msgs[i].nPayload, (char)i);
            EXPECT_TRUE(std::vector<char>(msg.vRecv.begin(), msg.vRecv.end()) ==
                        std::vector<char>(vWant.begin() + 24, vWant.end()));
            nTotal += msg.vRecv.size() + 24;
        }
        EXPECT_FALSE(node.vRecvMsg.back().complete());
        // The unfinished message counts too, with its header and the current size of its receive
        // buffer. That size is read from the buffer, not assumed to be the 6 bytes that arrived.
        EXPECT_EQ(nTotal + node.vRecvMsg.back().vRecv.size() + 24, node.GetTotalRecvSize());
    }
}

TEST_F(NetNodeTest, ReceiveRefusesOversizedAndUnreadableHeaders)
{
    struct Case {
        uint32_t nAnnounced;
        bool fAccepted;
    };
    const std::vector<Case> cases = {
        {MAX_PROTOCOL_MESSAGE_LENGTH, true},      // exactly 2 MiB
        {MAX_PROTOCOL_MESSAGE_LENGTH + 1, false}, // one byte more
        {MAX_SIZE, false},
        {MAX_SIZE + 1, false}, // beyond what a header may announce at all
    };
    for (const Case& c : cases) {
        // The 25 bytes arrive as 24 and 1, as 10, 10 and 5, or one at a time. The header thus ends
        // exactly at a chunk's end, or in the middle of a chunk that already carries payload.
        for (unsigned int nSplit : {24u, 10u, 1u}) {
            SCOPED_TRACE(std::to_string(c.nAnnounced) + " split " + std::to_string(nSplit));
            CNode node(INVALID_SOCKET, TestAddress("1.2.3.4"), "", true);
            LOCK(node.cs_vRecvMsg);
            std::vector<char> v = HeaderAnnouncing(c.nAnnounced);
            // One payload byte after the header: an accepted message has then begun its data and
            // must still be incomplete.
            v.push_back('x');
            bool fResult = true;
            // Stops at the first refusal, so no bytes are fed to the peer after it has reported
            // failure.
            for (size_t nPos = 0; nPos < v.size() && fResult; nPos += nSplit)
                fResult = node.ReceiveMsgBytes(&v[nPos], std::min<size_t>(nSplit, v.size() - nPos));
            EXPECT_EQ(c.fAccepted, fResult);
            if (c.fAccepted) {
                ASSERT_EQ(1u, node.vRecvMsg.size());
                EXPECT_FALSE(node.vRecvMsg.front().complete());
            } else {
                // Nothing of the refused message is left to process.
                EXPECT_TRUE(node.vRecvMsg.empty());
            }
        }
    }
}

TEST_F(NetNodeTest, RecvVersionReachesQueuedMessages)
{
    CNode node(INVALID_SOCKET, TestAddress("1.2.3.4"), "", true);
    LOCK(node.cs_vRecvMsg);
    std::vector<char> v = FramedMessage("ping", 8, 1);
    ASSERT_TRUE(node.ReceiveMsgBytes(v.data(), v.size()));
    // Ten bytes are less than a header, so the queue now holds one finished message and one still
    // collecting its header. SetRecvVersion has to reach both.
    ASSERT_TRUE(node.ReceiveMsgBytes(v.data(), 10));
    EXPECT_EQ(INIT_PROTO_VERSION, node.vRecvMsg[0].vRecv.GetVersion());
    node.SetRecvVersion(PROTOCOL_VERSION);
    for (const CNetMessage& msg : node.vRecvMsg) {
        EXPECT_EQ(PROTOCOL_VERSION, msg.vRecv.GetVersion());
        EXPECT_EQ(PROTOCOL_VERSION, msg.hdrbuf.GetVersion());
    }
    ASSERT_TRUE(node.ReceiveMsgBytes(v.data() + 10, v.size() - 10));
    // This byte opens a third message, created after the version was set, which has to take over
    // the new version by itself.
    ASSERT_TRUE(node.ReceiveMsgBytes(v.data(), 1));
    EXPECT_EQ(PROTOCOL_VERSION, node.vRecvMsg.back().vRecv.GetVersion());
}

TEST_F(NetNodeTest, BansRunOutAndAreNeverShortened)
{
    const int64_t nNow = 1700000000;
    SetMockTime(nNow);
    const CNetAddr addr("1.2.3.4");

    // The length is read from the option when Ban is called, so this ban ends at nNow + 100, while
    // the second one would end at nNow + 10.
    mapArgs["-bantime"] = "100";
    EXPECT_TRUE(CNode::Ban(addr));
    // A shorter second ban leaves the first one's end.
    mapArgs["-bantime"] = "10";
    EXPECT_TRUE(CNode::Ban(CService("1.2.3.4", 9999)));

    struct Case {
        int64_t nOffset;
        const char* pszAddr;
        bool fBanned;
    };
    // At 50 the second ban's end has passed but the first one's has not, so the address must still
    // be banned. The pair 99 and 100 fixes the edge: the end itself no longer counts as banned.
    const std::vector<Case> cases = {
        {0, "1.2.3.4", true},
        {50, "1.2.3.4", true},
        {99, "1.2.3.4", true},
        {100, "1.2.3.4", false},
        {0, "1.2.3.5", false},
        {0, "::ffff:1.2.3.4", true}, // the same address bytes
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.pszAddr) + " +" + std::to_string(c.nOffset));
        SetMockTime(nNow + c.nOffset);
        EXPECT_EQ(c.fBanned, CNode::IsBanned(CNetAddr(c.pszAddr)));
        // Any port of the address.
        EXPECT_EQ(c.fBanned, CNode::IsBanned(CService(c.pszAddr, 14440)));
    }
    // An expired ban stays in the table; a longer one replaces it.
    SetMockTime(nNow + 200);
    // Also shows that the two bans above share one entry, as the port given with the second is not
    // part of the key.
    EXPECT_EQ(1u, CNodeTables::BanEntries());
    mapArgs["-bantime"] = "1000";
    CNode::Ban(addr);
    EXPECT_TRUE(CNode::IsBanned(addr));
    CNode::ClearBanned();
    EXPECT_FALSE(CNode::IsBanned(addr));
    EXPECT_EQ(0u, CNodeTables::BanEntries());
}

TEST_F(NetNodeTest, WhitelistedRangesMatchTheirSubnets)
{
    CNode::AddWhitelistedRange(CSubNet("10.0.0.0/8"));
    CNode::AddWhitelistedRange(CSubNet("192.168.1.7"));
    CNode::AddWhitelistedRange(CSubNet("2001:470::/32"));
    const std::vector<std::pair<const char*, bool>> cases = {
        {"10.0.0.1", true},  {"10.255.255.255", true}, {"11.0.0.1", false},      {"192.168.1.7", true},
        {"192.168.1.8", false}, {"2001:470::1", true}, {"2001:471::1", false}, {"127.0.0.1", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.second, CNode::IsWhitelistedRange(CNetAddr(c.first))) << c.first;
}

TEST_F(NetNodeTest, FindNodeByAddressNameAndService)
{
    // The node list holds plain pointers, so the test owns both peers and must take them out of
    // the list before deleting them. Without a socket, these outbound peers send no version
    // message.
    CNode* pA = new CNode(INVALID_SOCKET, TestAddress("1.2.3.4"), "", false);
    CNode* pB = new CNode(INVALID_SOCKET, CAddress(CService("1.2.3.5", 9000)), "seed.example:9000", false);
    {
        LOCK(cs_vNodes);
        vNodes.push_back(pA);
        vNodes.push_back(pB);
    }

    // A bare address matches whatever the port, and a string is compared with the peer's name. The
    // second peer was given a name of its own, so the text of its address does not find it.
    EXPECT_EQ(pA, FindNode(CNetAddr("1.2.3.4")));
    EXPECT_EQ(nullptr, FindNode(CNetAddr("1.2.3.6")));
    EXPECT_EQ(pA, FindNode(std::string("1.2.3.4:14440")));
    EXPECT_EQ(pB, FindNode(std::string("seed.example:9000")));
    EXPECT_EQ(nullptr, FindNode(std::string("1.2.3.5:9000")));

    struct Case {
        CBaseChainParams::Network net;
        const char* pszService;
        CNode* pWant;
    };
    const std::vector<Case> cases = {
        {CBaseChainParams::MAIN, "1.2.3.4:14440", pA},
        {CBaseChainParams::MAIN, "1.2.3.4:14441", nullptr},
        {CBaseChainParams::MAIN, "1.2.3.5:9000", pB},
        {CBaseChainParams::TESTNET, "1.2.3.4:1", nullptr},
        {CBaseChainParams::REGTEST, "1.2.3.4:1", pA}, // the port plays no part there
        {CBaseChainParams::REGTEST, "1.2.3.7:14440", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszService);
        // The lookup by service depends on the selected network, so it is switched for each row;
        // TearDown selects the final one.
        SelectParams(c.net);
        EXPECT_EQ(c.pWant, FindNode(CService(c.pszService)));
    }

    {
        LOCK(cs_vNodes);
        // Removes by pointer and leaves other entries alone. The checks above are non-fatal, so
        // this cleanup is reached even when one of them fails.
        vNodes.erase(std::remove(vNodes.begin(), vNodes.end(), pA), vNodes.end());
        vNodes.erase(std::remove(vNodes.begin(), vNodes.end(), pB), vNodes.end());
    }
    delete pA;
    delete pB;
}

TEST_F(NetNodeTest, ReferenceCountsAndIds)
{
    CNode a(INVALID_SOCKET, TestAddress("1.2.3.4"));
    CNode b(INVALID_SOCKET, TestAddress("1.2.3.5"));
    // Ids are handed out in order of construction, so this holds only if no other peer is created
    // between the two.
    EXPECT_EQ(a.GetId() + 1, b.GetId());
    EXPECT_EQ(0, a.GetRefCount());
    EXPECT_EQ(&a, a.AddRef());
    a.AddRef();
    EXPECT_EQ(2, a.GetRefCount());
    a.Release();
    a.Release();
    // Reaching zero does not destroy the peer. These objects live on the stack and stay usable
    // after the last Release.
    EXPECT_EQ(0, a.GetRefCount());
    EXPECT_EQ("1.2.3.4:14440", a.addrName);
    EXPECT_EQ(-1, a.nStartingHeight.load());
    // The inventory set follows the send buffer: 1000 by default.
    EXPECT_EQ(1000u, a.setInventoryKnown.max_size());
    // Has to be set before the next peer is built, as the constructor sizes the set. The address
    // set keeps its 5000 entries whatever this option says.
    mapArgs["-maxsendbuffer"] = "3000";
    CNode c(INVALID_SOCKET, TestAddress("1.2.3.6"));
    EXPECT_EQ(3000u, c.setInventoryKnown.max_size());
    EXPECT_EQ(5000u, c.setAddrKnown.max_size());
}

TEST_F(NetNodeTest, InventoryKnownToThePeerIsNotQueued)
{
    CNode node(INVALID_SOCKET, TestAddress("1.2.3.4"));
    // Both items share a hash and differ in type alone, so the test also shows that knowing a
    // transaction does not hide a block with the same hash.
    const CInv inv1(MSG_TX, uint256(1)), inv2(MSG_BLOCK, uint256(1));
    node.AddInventoryKnown(inv1);
    node.PushInventory(inv1);
    node.PushInventory(inv2);
    LOCK(node.cs_inventory);
    ASSERT_EQ(1u, node.vInventoryToSend.size());
    EXPECT_EQ(MSG_BLOCK, node.vInventoryToSend[0].type);
}

TEST_F(NetNodeTest, AddressQueueKeepsAThousand)
{
    CNode node(INVALID_SOCKET, TestAddress("1.2.3.4"));
    for (int i = 0; i < 1000; i++)
        node.PushAddress(CAddress(CService(CNetAddr(strprintf("10.0.%d.%d", i / 250, i % 250 + 1)), 14440)));
    ASSERT_EQ(1000u, node.vAddrToSend.size());
    const CAddress addrNew(CService("20.0.0.1", 14440));
    node.PushAddress(addrNew);
    // A full queue does not grow; the new address takes the place of one already there, and it has
    // to be present exactly once.
    EXPECT_EQ(1000u, node.vAddrToSend.size());
    EXPECT_EQ(1, std::count(node.vAddrToSend.begin(), node.vAddrToSend.end(), addrNew));

    // Known to the peer, or not valid: not queued at all.
    CNode other(INVALID_SOCKET, TestAddress("1.2.3.5"));
    other.setAddrKnown.insert(addrNew);
    other.PushAddress(addrNew);
    other.PushAddress(CAddress(CService("0.0.0.0", 14440)));
    EXPECT_TRUE(other.vAddrToSend.empty());
}

TEST_F(NetNodeTest, OldProtocolIsRejectedAndTheDisconnectStays)
{
    SocketPair sp;
    CNode node((SOCKET)sp.fdNode, TestAddress("1.2.3.4"), "", true);
    // The peer's version equals the required one, which is enough: only a lower version is
    // refused.
    node.nVersion = 70719;
    EXPECT_FALSE(node.DisconnectOldProtocol(70719, "version"));
    EXPECT_TRUE(sp.ReadAvailable().empty());
    EXPECT_FALSE(node.fDisconnect);

    // A disconnection made elsewhere is never undone.
    node.fDisconnect = true;
    EXPECT_FALSE(node.DisconnectOldProtocol(70719, "version"));
    EXPECT_TRUE(node.fDisconnect);

    SocketPair sp2;
    CNode oldPeer((SOCKET)sp2.fdNode, TestAddress("1.2.3.6"), "", true);
    oldPeer.nVersion = 70000;
    EXPECT_TRUE(oldPeer.DisconnectOldProtocol(70719, "version"));
    EXPECT_TRUE(oldPeer.fDisconnect);
    std::vector<unsigned char> v = sp2.ReadAvailable();
    ASSERT_GE(v.size(), 24u + 8u + 1u);
    // The payload length is taken from what arrived, because the wording of the reason is not
    // fixed here.
    ExpectFrame(v, 0, "reject", v.size() - 24);
    // "version", code 0x11, then the reason.
    EXPECT_EQ(Bytes("0776657273696f6e11"), std::vector<unsigned char>(v.begin() + 24, v.begin() + 24 + 9));
    // Skips the 8 bytes of the length-prefixed "version", the code, and the one byte giving the
    // reason's length.
    const std::string strReason(v.begin() + 24 + 10, v.end());
    EXPECT_EQ(0u, strReason.find("Version must be "));
    EXPECT_NE(std::string::npos, strReason.find(" or greater"));
}

TEST_F(NetNodeTest, StatsCopyThePeer)
{
    CNode node(INVALID_SOCKET, TestAddress("1.2.3.4"), "peer.example:14440", true);
    node.nVersion = 70719;
    {
        LOCK(node.cs_userAgent);
        node.cleanSubVer = "/TLX Core:1.1.0/";
    }
    // Stored in microseconds and reported in seconds, so 250000 becomes 0.25.
    node.nPingUsecTime = 250000;
    CNodeStats stats;
    node.copyStats(stats);
    EXPECT_EQ(node.GetId(), stats.nodeid);
    EXPECT_EQ("peer.example:14440", stats.addrName);
    EXPECT_EQ(70719, stats.nVersion);
    EXPECT_EQ("/TLX Core:1.1.0/", stats.cleanSubVer);
    EXPECT_TRUE(stats.fInbound);
    EXPECT_DOUBLE_EQ(0.25, stats.dPingTime);
    EXPECT_EQ(0.0, stats.dPingWait);
    EXPECT_EQ("", stats.addrLocal);

    // An outstanding ping shows its wait; a valid local address its text.
    node.nPingNonceSent = 5;
    // The wait is measured from this start while the nonce is not zero. Three seconds back gives
    // at least 3.0, and the loose upper bound leaves room for a slow machine.
    node.nPingUsecStart = GetTimeMicros() - 3000000;
    node.addrLocal = CService("5.6.7.8", 14440);
    node.copyStats(stats);
    EXPECT_GE(stats.dPingWait, 3.0);
    EXPECT_LT(stats.dPingWait, 60.0);
    EXPECT_EQ("5.6.7.8:14440", stats.addrLocal);
}

TEST_F(NetNodeTest, InactivityTimeOutsAndTheirEdges)
{
    const int64_t nNow = 1700000000;
    const int64_t nMicros = nNow * 1000000;
    // Times are given as ages before nNow. The rows come in pairs around the limits: 1200 s of
    // silence is still allowed and 1201 s is not, while the older protocol version is allowed 1201
    // s without being heard and is dropped at 5401 s.
    const struct {
        const char* pszName;
        int64_t nConnectedAgo, nRecvAgo, nSendAgo;
        int nVersion;
        uint64_t nPingNonce;
        int64_t nPingStartedAgoMicros;
        bool fDisconnect;
    } cases[] = {
        {"quiet but young", 60, 0, 0, 70719, 0, 0, false},
        {"silent after 60 s", 61, -1, 5, 70719, 0, 0, true},
        {"busy peer", 5000, 5, 5, 70719, 0, 0, false},
        {"nothing sent for 1200 s", 5000, 5, 1200, 70719, 0, 0, false},
        {"nothing sent for 1201 s", 5000, 5, 1201, 70719, 0, 0, true},
        {"nothing heard for 1201 s", 5000, 1201, 5, 70719, 0, 0, true},
        {"old peer heard 1201 s ago", 9000, 1201, 5, 60000, 0, 0, false},
        {"old peer heard 5401 s ago", 9000, 5401, 5, 60000, 0, 0, true},
        // The ping time-out: 1,200 s for the pong, to the microsecond.
        {"pong awaited 1200 s", 5000, 5, 5, 70719, 7, 1200 * 1000000LL, false},
        {"pong awaited 1200 s and 1 us", 5000, 5, 5, 70719, 7, 1200 * 1000000LL + 1, true},
        {"no ping outstanding", 5000, 5, 5, 70719, 0, 3000 * 1000000LL, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszName);
        CNode node(INVALID_SOCKET, TestAddress("1.2.3.4"), "", true);
        node.nTimeConnected = nNow - c.nConnectedAgo;
        // A negative age stands for a peer never heard from, which is stored as zero. An age of 0
        // is different: it means heard at nNow.
        node.nLastRecv = c.nRecvAgo < 0 ? 0 : nNow - c.nRecvAgo;
        node.nLastSend = nNow - c.nSendAgo;
        node.nVersion = c.nVersion;
        node.nPingNonceSent = c.nPingNonce;
        // Filled in even when the nonce is zero. The last row relies on this: a start 3000 s ago
        // must not count while no ping is outstanding.
        node.nPingUsecStart = nMicros - c.nPingStartedAgoMicros;
        CheckPeerInactivity(&node, nNow, nMicros);
        EXPECT_EQ((bool)node.fDisconnect, c.fDisconnect);
    }
}

TEST_F(NetNodeTest, AskForSpacesRequestsOfOneItemAcrossPeers)
{
    CNode a(INVALID_SOCKET, TestAddress("1.2.3.4"));
    CNode b(INVALID_SOCKET, TestAddress("1.2.3.5"));
    const CInv inv(MSG_TX, uint256(0x5a5a));
    // Held throughout, because the requests and the checks share mapAlreadyAskedFor, which spans
    // peers.
    LOCK(cs_main);
    const int64_t nBefore = GetTimeMicros();
    a.AskFor(inv);
    b.AskFor(inv);
    ASSERT_EQ(1u, a.mapAskFor.size());
    ASSERT_EQ(1u, b.mapAskFor.size());
    const int64_t nFirst = a.mapAskFor.begin()->first;
    // One second in the past for the first peer, the retry delay later for the second.
    EXPECT_LT(nFirst, GetTimeMicros());
    EXPECT_GE(nFirst, nBefore - 1000000);
    // The delay is 120 s in microseconds. The second peer's request is placed after the time the
    // first one left in the shared map, so the two differ by exactly that amount.
    EXPECT_EQ(nFirst + 120 * 1000000, b.mapAskFor.begin()->first);
    EXPECT_EQ(nFirst + 120 * 1000000, mapAlreadyAskedFor.find(inv)->second);

    // Distinct items get distinct, increasing times.
    const CInv inv2(MSG_TX, uint256(0x5a5b));
    a.AskFor(inv2);
    EXPECT_GT(mapAlreadyAskedFor.find(inv2)->second, nFirst);
    // The shared map outlives both peers and the fixture does not reset it, so the test removes
    // its own entries.
    mapAlreadyAskedFor.erase(inv);
    mapAlreadyAskedFor.erase(inv2);
}

TEST_F(NetNodeTest, BufferLimitsFollowTheOptions)
{
    EXPECT_EQ(5000000u, ReceiveFloodSize());
    EXPECT_EQ(1000000u, SendBufferSize());
    // The options count thousands of bytes, so "10" gives 10000. They are read at each call, and a
    // change takes effect at once.
    mapArgs["-maxreceivebuffer"] = "10";
    mapArgs["-maxsendbuffer"] = "20";
    EXPECT_EQ(10000u, ReceiveFloodSize());
    EXPECT_EQ(20000u, SendBufferSize());
}

TEST_F(NetNodeTest, DrainingAFullSendQueueWakesTheMessageHandler)
{
    // A 10 KB send queue in front of a socket that holds only a few KB.
    mapArgs["-maxsendbuffer"] = "10";
    const size_t nLimit = SendBufferSize();
    SocketPair sp(4096);
    CNode node((SOCKET)sp.fdNode, TestAddress("1.2.3.4"), "", true);

    struct Case {
        const char* pszName;
        size_t nQueued;     // payload bytes pushed while the peer reads nothing
        size_t nPeerReads;  // bytes the peer then reads before the next write (0: all)
        bool fWake;
    };
    // The limit is 10000 bytes. Pushing goes in steps of 2000, so the rows queue 15, 2 and 60
    // messages; the second row's 4000 payload bytes stay well below the limit even with headers.
    const Case cases[] = {
        {"a full queue that drains below the limit", 3 * nLimit, 0, true},
        {"a queue below the limit that drains", nLimit / 4, 0, false},
        {"a full queue that stays full, then drains", 12 * nLimit, 1000, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        for (size_t nPushed = 0; nPushed < c.nQueued; nPushed += 2000)
            node.PushMessage("block", std::vector<unsigned char>(2000, 0x5a));
        ASSERT_EQ(c.nQueued > nLimit, node.nSendSize >= nLimit) << node.nSendSize;

        WaitForMessageHandlerWake(0); // whatever an earlier step raised
        if (c.nPeerReads > 0) {
            std::vector<unsigned char> buf(c.nPeerReads);
            // A single bounded read, as ReadAvailable would empty the socket. Room for about 1000
            // bytes leaves the queue above the limit, so this write must not raise a wake-up.
            ASSERT_GT(recv(sp.fdTest, buf.data(), buf.size(), MSG_DONTWAIT), 0);
            LOCK(node.cs_vSend);
            SocketSendData(&node);
            ASSERT_GE(node.nSendSize, nLimit);
            EXPECT_FALSE(WaitForMessageHandlerWake(0));
        }
        // The rest goes out as the peer reads: the wake-up comes with the write that crosses the
        // limit, and only then.
        bool fWoken = false;
        for (int nPass = 0; nPass < 100000 && node.nSendSize > 0; nPass++) {
            sp.ReadAvailable();
            LOCK(node.cs_vSend);
            // Taken under the same lock just before the write, so a change from full to below the
            // limit can only come from that write.
            const bool fWasFull = node.nSendSize >= nLimit;
            SocketSendData(&node);
            // A wait of zero polls and also takes the wake-up, so each pass sees only what its own
            // write raised.
            const bool fWake = WaitForMessageHandlerWake(0);
            EXPECT_EQ(fWasFull && node.nSendSize < nLimit, fWake) << node.nSendSize;
            fWoken |= fWake;
        }
        // Empties the socket of the last written bytes, so the next row starts with its full
        // capacity.
        sp.ReadAvailable();
        EXPECT_EQ(0u, node.nSendSize.load());
        EXPECT_EQ(c.fWake, fWoken);
    }
}

TEST(MessageHandlerWakeTest, AWakeUpIsKeptUntilTakenAndTakenOnce)
{
    // Takes a wake-up that an earlier test may have left, since the flag is process-wide.
    WaitForMessageHandlerWake(0);
    EXPECT_FALSE(WaitForMessageHandlerWake(0));
    WakeMessageHandler();
    // Wake-ups are not counted: two raised before a wait satisfy one wait, and the next one finds
    // nothing.
    WakeMessageHandler();
    // Raised before the wait: the wait returns at once (a lost wake-up would take the full minute).
    EXPECT_TRUE(WaitForMessageHandlerWake(60000));
    EXPECT_FALSE(WaitForMessageHandlerWake(0));
    EXPECT_FALSE(WaitForMessageHandlerWake(1));

    // Raised during the wait by another thread.
    std::thread waker([]() {
        // The pause gives the main thread time to start waiting. Should it be late, the wake-up is
        // kept for it and the result is the same.
        MilliSleep(20);
        WakeMessageHandler();
    });
    EXPECT_TRUE(WaitForMessageHandlerWake(60000));
    // Needed before the thread object goes out of scope, as destroying a std::thread that is still
    // joinable ends the program.
    waker.join();
    EXPECT_FALSE(WaitForMessageHandlerWake(0));
}
