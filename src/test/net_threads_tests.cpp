#include "net.h"

#include "addrman.h"
#include "chainparams.h"
#include "clientversion.h"
#include "streams.h"
#include "test/test_tolva.h"
#include "ui_interface.h"
#include "util.h"
#include "utiltime.h"

#include <boost/filesystem.hpp>
#include <boost/thread.hpp>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

/** Waits up to nMillis for the condition, polling every 10 ms. */
bool WaitFor(const std::function<bool()>& cond, int nMillis = 5000)
{
    return WaitForCondition(cond, nMillis, 10);
}

/** A TCP socket of the test, closed when it goes. */
struct TestSocket {
    int fd = -1;
    TestSocket() = default;
    explicit TestSocket(int fdIn) : fd(fdIn) {}
    TestSocket(TestSocket&& other) : fd(other.fd) { other.fd = -1; }
    TestSocket(const TestSocket&) = delete;
    TestSocket& operator=(const TestSocket&) = delete;
    ~TestSocket()
    {
        if (fd >= 0)
            close(fd);
    }

    /** Whether the other side closed the connection within nMillis (data read on the way is dropped). */
    bool ClosedByPeer(int nMillis = 5000)
    {
        for (int i = 0; i < nMillis / 10; i++) {
            struct pollfd p = {fd, POLLIN, 0};
            if (poll(&p, 1, 10) > 0) {
                char buf[4096];
                ssize_t n = recv(fd, buf, sizeof(buf), MSG_DONTWAIT);
                if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK))
                    return true;
            }
        }
        return false;
    }

    /** Reads exactly nBytes within nMillis; fewer when the time runs out or the connection ends. */
    std::vector<unsigned char> Read(size_t nBytes, int nMillis = 5000)
    {
        std::vector<unsigned char> v;
        for (int i = 0; i < nMillis / 10 && v.size() < nBytes; i++) {
            struct pollfd p = {fd, POLLIN, 0};
            if (poll(&p, 1, 10) <= 0)
                continue;
            unsigned char buf[4096];
            ssize_t n = recv(fd, buf, std::min(sizeof(buf), nBytes - v.size()), MSG_DONTWAIT);
            if (n <= 0)
                break;
            v.insert(v.end(), buf, buf + n);
        }
        return v;
    }

    bool Send(const std::vector<char>& v) { return send(fd, v.data(), v.size(), MSG_NOSIGNAL) == (ssize_t)v.size(); }
};

sockaddr_in SockAddr(const char* pszIp, unsigned short nPort)
{
    sockaddr_in sa;
    std::memset(&sa, 0, sizeof(sa));
    sa.sin_family = AF_INET;
    sa.sin_port = htons(nPort);
    inet_pton(AF_INET, pszIp, &sa.sin_addr);
    return sa;
}

/** A port free on the address at the moment of asking. */
unsigned short FreePort(const char* pszIp)
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa = SockAddr(pszIp, 0);
    EXPECT_EQ(0, bind(fd, (sockaddr*)&sa, sizeof(sa)));
    socklen_t len = sizeof(sa);
    getsockname(fd, (sockaddr*)&sa, &len);
    close(fd);
    return ntohs(sa.sin_port);
}

/** A connection from pszFrom (any port) to pszTo:nPort. */
TestSocket ConnectFrom(const char* pszFrom, const char* pszTo, unsigned short nPort)
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in from = SockAddr(pszFrom, 0);
    EXPECT_EQ(0, bind(fd, (sockaddr*)&from, sizeof(from)));
    sockaddr_in to = SockAddr(pszTo, nPort);
    EXPECT_EQ(0, connect(fd, (sockaddr*)&to, sizeof(to))) << strerror(errno);
    return TestSocket(fd);
}

/** A scripted peer listening on its own loopback address. */
struct TestListener {
    TestSocket sock;
    unsigned short nPort = 0;
    std::string strAddr;
    explicit TestListener(const char* pszIp) : strAddr(pszIp)
    {
        sock.fd = socket(AF_INET, SOCK_STREAM, 0);
        int nOne = 1;
        setsockopt(sock.fd, SOL_SOCKET, SO_REUSEADDR, &nOne, sizeof(nOne));
        sockaddr_in sa = SockAddr(pszIp, 0);
        EXPECT_EQ(0, bind(sock.fd, (sockaddr*)&sa, sizeof(sa)));
        EXPECT_EQ(0, listen(sock.fd, 16));
        socklen_t len = sizeof(sa);
        getsockname(sock.fd, (sockaddr*)&sa, &len);
        nPort = ntohs(sa.sin_port);
    }
    std::string Dest() const { return strAddr + ":" + std::to_string(nPort); }
    /** The next incoming connection within nMillis, or an empty socket. */
    TestSocket Accept(int nMillis = 5000)
    {
        struct pollfd p = {sock.fd, POLLIN, 0};
        if (poll(&p, 1, nMillis) <= 0)
            return TestSocket();
        return TestSocket(accept(sock.fd, nullptr, nullptr));
    }
};

std::vector<char> Framed(const char* pszCommand, const std::vector<char>& vPayload)
{
    CMessageHeader hdr(pszCommand, vPayload.size());
    const uint256 hash = Hash(vPayload.begin(), vPayload.end());
    std::memcpy(&hdr.nChecksum, hash.begin(), 4);
    CDataStream ss(SER_NETWORK, PROTOCOL_VERSION);
    ss << hdr;
    std::vector<char> v(ss.begin(), ss.end());
    v.insert(v.end(), vPayload.begin(), vPayload.end());
    return v;
}

/** Reaches the whitelist, to restore it. */
class CNodeTables : public CNode
{
public:
    static void ClearWhitelist()
    {
        LOCK(cs_vWhitelistedRange);
        vWhitelistedRange.clear();
    }
};

/** Sets the version of every listed peer, as its "version" message would. */
void SetPeerVersions(int nVersion)
{
    LOCK(cs_vNodes);
    for (CNode* pnode : vNodes)
        pnode->nVersion = nVersion;
}

size_t PeerCount()
{
    LOCK(cs_vNodes);
    return vNodes.size();
}

std::atomic<int> nStakeMinterRuns(0);
void StakeMinterStub()
{
    nStakeMinterRuns++;
    while (true)
        MilliSleep(50);
}

/**
 * The network of one node started on the regression-test network in a temporary data directory,
 * with stub message handlers that drain received messages and note their commands. Tear-down
 * stops the network, joins the threads, frees the peers and the sockets and restores every
 * process-wide setting the test touched.
 */
class NetThreadsTest : public ::testing::Test
{
protected:
    boost::thread_group threadGroup;
    bool fStarted = false;
    boost::filesystem::path pathTemp;
    std::map<std::string, std::string> mapArgsSaved;
    std::map<std::string, std::vector<std::string>> mapMultiArgsSaved;
    int nMaxConnectionsSaved;
    bool fDiscoverSaved;
    boost::signals2::connection connProcess;
    CCriticalSection cs_commands;
    std::multiset<std::string> setCommands;
    std::atomic<bool> fDrain{true}; // the stub handler takes the received messages
    std::string strRefuse;           // a command the stub handler refuses (set before Start)

    void SetUp() override
    {
        SelectParams(CBaseChainParams::REGTEST);
        mapArgsSaved = mapArgs;
        mapMultiArgsSaved = mapMultiArgs;
        nMaxConnectionsSaved = nMaxConnections;
        fDiscoverSaved = fDiscover;
        fDiscover = false; // no interface addresses into the local table
        pathTemp = boost::filesystem::temp_directory_path() / boost::filesystem::unique_path("tolva_net_%%%%-%%%%-%%%%");
        boost::filesystem::create_directories(pathTemp);
        mapArgs["-datadir"] = pathTemp.string();
        ClearDatadirCache();
        boost::filesystem::create_directories(GetDataDir());
        mapArgs["-dnsseed"] = "0";
        mapArgs["-staking"] = "0";
        connProcess = GetNodeSignals().ProcessMessages.connect([this](CNode* pnode) {
            while (fDrain && !pnode->vRecvMsg.empty() && pnode->vRecvMsg.front().complete()) {
                const std::string strCommand = pnode->vRecvMsg.front().hdr.GetCommand();
                {
                    LOCK(cs_commands);
                    setCommands.insert(strCommand);
                }
                pnode->vRecvMsg.pop_front();
                if (!strRefuse.empty() && strCommand == strRefuse)
                    return false;
            }
            return true;
        });
    }

    void TearDown() override
    {
        Stop();
        CExplicitNetCleanup::callCleanup();
        connProcess.disconnect();
        CNode::ClearBanned();
        CNodeTables::ClearWhitelist();
        SetMockTime(0);
        {
            LOCK(cs_vAddedNodes);
            vAddedNodes.clear();
        }
        CAddrMan empty;
        CDataStream ss(SER_DISK, CLIENT_VERSION);
        ss << empty;
        ss >> addrman;
        pfnThreadStakeMinter = nullptr;
        nMaxConnections = nMaxConnectionsSaved;
        fDiscover = fDiscoverSaved;
        mapArgs = mapArgsSaved;
        mapMultiArgs = mapMultiArgsSaved;
        ClearDatadirCache();
        boost::system::error_code ec;
        boost::filesystem::remove_all(pathTemp, ec);
        SelectParams(CBaseChainParams::UNITTEST);
    }

    /** Binds the node's listening socket on a free port of pszIp and returns the port. */
    unsigned short Listen(const char* pszIp, bool fWhitelisted = false)
    {
        const unsigned short nPort = FreePort(pszIp);
        std::string strError;
        EXPECT_TRUE(BindListenPort(CService(pszIp, nPort), strError, fWhitelisted)) << strError;
        return nPort;
    }

    void Start()
    {
        StartNode(threadGroup);
        fStarted = true;
    }

    /** StopNode, then interrupt and join; false when the threads are not all done within 10 s. */
    bool Stop()
    {
        if (!fStarted)
            return true;
        fStarted = false;
        StopNode();
        threadGroup.interrupt_all();
        std::atomic<bool> fJoined(false);
        std::thread joiner([&]() {
            threadGroup.join_all();
            fJoined = true;
        });
        const bool fInTime = WaitFor([&]() { return fJoined.load(); }, 10000);
        joiner.join();
        CExplicitNetCleanup::callCleanup();
        return fInTime;
    }

    int CommandCount(const std::string& strCommand)
    {
        LOCK(cs_commands);
        return setCommands.count(strCommand);
    }
};

} // namespace

TEST_F(NetThreadsTest, InboundPeersAreAcceptedUpToTheLimit)
{
    // 18 connections leave room for 2 inbound peers.
    nMaxConnections = 18;
    const unsigned short nPort = Listen("127.0.0.1");
    std::atomic<int> nAnnounced(-1);
    boost::signals2::scoped_connection conn =
        uiInterface.NotifyNumConnectionsChanged.connect([&](int n) { nAnnounced = n; });
    Start();

    TestSocket a = ConnectFrom("127.0.0.2", "127.0.0.1", nPort);
    TestSocket b = ConnectFrom("127.0.0.3", "127.0.0.1", nPort);
    ASSERT_TRUE(WaitFor([]() { return PeerCount() == 2; }));
    // Both have sent "version": nobody can be dropped to make room.
    SetPeerVersions(PROTOCOL_VERSION);
    TestSocket c = ConnectFrom("127.0.0.4", "127.0.0.1", nPort);
    EXPECT_TRUE(c.ClosedByPeer());
    EXPECT_EQ(2u, PeerCount());
    EXPECT_FALSE(a.ClosedByPeer(200));
    EXPECT_TRUE(WaitFor([&]() { return nAnnounced == 2; }));
    {
        LOCK(cs_vNodes);
        for (CNode* pnode : vNodes) {
            EXPECT_TRUE(pnode->fInbound);
            EXPECT_FALSE(pnode->fWhitelisted);
        }
    }

    // A peer that talks has its messages handed to the message handler.
    EXPECT_TRUE(a.Send(Framed("ping", std::vector<char>(8, 1))));
    EXPECT_TRUE(WaitFor([&]() { return CommandCount("ping") == 1; }));

    // A peer that leaves is freed, and its slot can be used again.
    { TestSocket gone(std::move(b)); }
    EXPECT_TRUE(WaitFor([]() { return PeerCount() == 1; }));
    TestSocket d = ConnectFrom("127.0.0.5", "127.0.0.1", nPort);
    EXPECT_TRUE(WaitFor([]() { return PeerCount() == 2; }));
    EXPECT_FALSE(d.ClosedByPeer(200));

    // Full again, but d never sent "version": a newcomer takes its place, a stays.
    TestSocket e = ConnectFrom("127.0.0.6", "127.0.0.1", nPort);
    EXPECT_TRUE(d.ClosedByPeer());
    EXPECT_FALSE(e.ClosedByPeer(200));
    EXPECT_FALSE(a.ClosedByPeer(200));
    EXPECT_TRUE(WaitFor([]() { return PeerCount() == 2; }));
}

TEST_F(NetThreadsTest, PeerWithoutVersionOrWithAHalfSentMessageIsDroppedAfterAMinute)
{
    const unsigned short nPort = Listen("127.0.0.1");
    Start();
    struct Case {
        const char* pszFrom;
        bool fVersion;  // the peer's "version" has been handled
        bool fHalf;     // its last message stopped half-way
        bool fDropped;
    };
    const std::vector<Case> cases = {
        {"127.0.0.2", false, false, true}, // talks, but never sends "version"
        {"127.0.0.3", true, true, true},   // announced a payload, sent half of it
        {"127.0.0.4", true, false, false}, // handshaken, its messages complete
    };
    std::vector<TestSocket> vSockets;
    for (const Case& c : cases) {
        vSockets.push_back(ConnectFrom(c.pszFrom, "127.0.0.1", nPort));
        ASSERT_TRUE(WaitFor([&]() { return PeerCount() == vSockets.size(); }));
        std::vector<char> v = Framed("ping", std::vector<char>(8, 1));
        if (c.fHalf)
            v.resize(v.size() - 4);
        ASSERT_TRUE(vSockets.back().Send(v));
    }
    ASSERT_TRUE(WaitFor([]() {
        LOCK(cs_vNodes);
        for (CNode* pnode : vNodes)
            if (pnode->nRecvBytes == 0)
                return false;
        return true;
    }));
    {
        LOCK(cs_vNodes);
        for (CNode* pnode : vNodes) {
            // As if the node had answered: the silence rule of the first minute does not apply.
            pnode->nLastSend = GetTime();
            for (const Case& c : cases)
                if (c.fVersion && pnode->addr.ToStringIP() == c.pszFrom)
                    pnode->nVersion = PROTOCOL_VERSION;
        }
    }
    for (size_t i = 0; i < cases.size(); i++)
        EXPECT_FALSE(vSockets[i].ClosedByPeer(100)) << cases[i].pszFrom;

    SetMockTime(GetTime() + 61);
    for (size_t i = 0; i < cases.size(); i++)
        EXPECT_EQ(cases[i].fDropped, vSockets[i].ClosedByPeer(cases[i].fDropped ? 5000 : 300)) << cases[i].pszFrom;
}

TEST_F(NetThreadsTest, BannedAddressesAreRefusedUnlessWhitelisted)
{
    const unsigned short nPort = Listen("127.0.0.1");
    const unsigned short nWhitePort = Listen("127.0.0.1", true);
    mapArgs["-bantime"] = "3600";
    CNode::Ban(CNetAddr("127.0.0.2"));
    CNode::Ban(CNetAddr("127.0.0.3"));
    CNode::AddWhitelistedRange(CSubNet("127.0.0.3/32"));
    Start();

    struct Case {
        const char* pszFrom;
        unsigned short nPort;
        bool fAccepted;
    };
    const std::vector<Case> cases = {
        {"127.0.0.2", nPort, false},     // banned
        {"127.0.0.3", nPort, true},      // banned, but from a whitelisted subnet
        {"127.0.0.2", nWhitePort, true}, // banned, but on a whitelisted listening socket
        {"127.0.0.4", nPort, true},      // not banned
    };
    std::vector<TestSocket> vKeep;
    size_t nWant = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.pszFrom) + ":" + std::to_string(c.nPort));
        TestSocket s = ConnectFrom(c.pszFrom, "127.0.0.1", c.nPort);
        if (c.fAccepted) {
            nWant++;
            EXPECT_TRUE(WaitFor([&]() { return PeerCount() == nWant; }));
            EXPECT_FALSE(s.ClosedByPeer(100));
            vKeep.push_back(std::move(s));
        } else {
            EXPECT_TRUE(s.ClosedByPeer());
            EXPECT_EQ(nWant, PeerCount());
        }
    }
    LOCK(cs_vNodes);
    int nWhitelisted = 0;
    for (CNode* pnode : vNodes)
        nWhitelisted += pnode->fWhitelisted;
    EXPECT_EQ(2, nWhitelisted);
}

TEST_F(NetThreadsTest, PeerIsNotReadWhileItsReceivedMessagesWait)
{
    // Room for 10,000 received bytes while the handler is not taking them.
    mapArgs["-maxreceivebuffer"] = "10";
    const unsigned short nPort = Listen("127.0.0.1");
    fDrain = false;
    Start();
    TestSocket s = ConnectFrom("127.0.0.2", "127.0.0.1", nPort);
    ASSERT_TRUE(WaitFor([]() { return PeerCount() == 1; }));

    std::vector<char> vAll;
    const int nMessages = 40;
    for (int i = 0; i < nMessages; i++) {
        std::vector<char> v = Framed("tx", std::vector<char>(5000, (char)i));
        vAll.insert(vAll.end(), v.begin(), v.end());
    }
    ASSERT_TRUE(s.Send(vAll));

    auto RecvBytes = []() {
        LOCK(cs_vNodes);
        return vNodes.empty() ? (uint64_t)0 : vNodes[0]->nRecvBytes.load();
    };
    ASSERT_TRUE(WaitFor([&]() { return RecvBytes() > 0; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    // One read went past the allowance; no further read while the first message waits.
    EXPECT_LE(RecvBytes(), 65536u);
    EXPECT_EQ(0, CommandCount("tx"));

    fDrain = true;
    EXPECT_TRUE(WaitFor([&]() { return CommandCount("tx") == nMessages; }));
    EXPECT_EQ(vAll.size(), RecvBytes());
    EXPECT_EQ(1u, PeerCount());
}

TEST_F(NetThreadsTest, SilentPeerIsDroppedAfterTheGracePeriod)
{
    const unsigned short nPort = Listen("127.0.0.1");
    Start();
    TestSocket s = ConnectFrom("127.0.0.2", "127.0.0.1", nPort);
    ASSERT_TRUE(WaitFor([]() { return PeerCount() == 1; }));
    EXPECT_FALSE(s.ClosedByPeer(300));

    // One minute later it has still sent nothing.
    SetMockTime(GetTime() + 61);
    EXPECT_TRUE(s.ClosedByPeer());
    EXPECT_TRUE(WaitFor([]() { return PeerCount() == 0; }));
}

TEST_F(NetThreadsTest, ConnectOptionReachesAListener)
{
    TestListener listener("127.0.0.2");
    mapArgs["-connect"] = listener.Dest();
    mapMultiArgs["-connect"] = {listener.Dest()};
    Start();

    TestSocket s = listener.Accept();
    ASSERT_GE(s.fd, 0);
    // The outbound peer speaks first: its "version".
    std::vector<unsigned char> v = s.Read(24 + 102);
    ASSERT_EQ(24u + 102u, v.size());
    EXPECT_EQ(0, std::memcmp(v.data(), Params().MessageStart(), 4));
    EXPECT_EQ(0, std::memcmp(v.data() + 4, "version\0\0\0\0\0", 12));

    ASSERT_TRUE(WaitFor([]() { return PeerCount() == 1; }));
    {
        LOCK(cs_vNodes);
        EXPECT_TRUE(vNodes[0]->fNetworkNode);
        EXPECT_FALSE(vNodes[0]->fInbound);
        EXPECT_EQ(listener.Dest(), vNodes[0]->addrName);
    }
    // Connected already: the next passes leave it at one connection.
    EXPECT_FALSE(listener.Accept(1500).fd >= 0);
    EXPECT_EQ(1u, PeerCount());
}

TEST_F(NetThreadsTest, PeerSocketsWriteSmallMessagesWithoutDelay)
{
    // One inbound peer and one outbound peer; each socket the node made writes without Nagle's
    // delay (a request after a small message would wait for its acknowledgement).
    const unsigned short nPort = Listen("127.0.0.1");
    TestListener listener("127.0.0.3");
    mapArgs["-connect"] = listener.Dest();
    mapMultiArgs["-connect"] = {listener.Dest()};
    Start();
    TestSocket sIn = ConnectFrom("127.0.0.2", "127.0.0.1", nPort);
    TestSocket sOut = listener.Accept();
    ASSERT_GE(sOut.fd, 0);
    ASSERT_TRUE(WaitFor([]() { return PeerCount() == 2; }));

    LOCK(cs_vNodes);
    int nInbound = 0;
    for (CNode* pnode : vNodes) {
        SCOPED_TRACE(pnode->fInbound ? "inbound" : "outbound");
        nInbound += pnode->fInbound;
        int nNoDelay = 0;
        socklen_t nLen = sizeof(nNoDelay);
        LOCK(pnode->cs_hSocket);
        ASSERT_EQ(0, getsockopt(pnode->hSocket, IPPROTO_TCP, TCP_NODELAY, &nNoDelay, &nLen));
        EXPECT_NE(0, nNoDelay);
    }
    EXPECT_EQ(1, nInbound);
}

TEST_F(NetThreadsTest, AddedNodesAreBoundByTheOutboundSlots)
{
    // Three outbound slots for five added nodes.
    nMaxConnections = 3;
    std::vector<std::unique_ptr<TestListener>> vListeners;
    for (int i = 2; i <= 6; i++) {
        vListeners.emplace_back(new TestListener(("127.0.0." + std::to_string(i)).c_str()));
        mapMultiArgs["-addnode"].push_back(vListeners.back()->Dest());
    }
    Start();

    auto Connected = []() {
        LOCK(cs_vNodes);
        size_t n = 0;
        for (CNode* pnode : vNodes)
            n += pnode->fNetworkNode && !pnode->fInbound;
        return n;
    };
    EXPECT_TRUE(WaitFor([&]() { return Connected() == 3; }, 8000));
    // The others wait for a slot that does not come.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_EQ(3u, Connected());
    EXPECT_EQ(3u, PeerCount());
    {
        LOCK(cs_vAddedNodes);
        EXPECT_EQ(5u, vAddedNodes.size());
    }
}

TEST_F(NetThreadsTest, StopJoinsEveryThreadAndWritesTheAddressFile)
{
    const unsigned short nPort = Listen("127.0.0.1");
    TestListener listener("127.0.0.2");
    mapArgs["-connect"] = listener.Dest();
    mapMultiArgs["-connect"] = {listener.Dest()};
    pfnThreadStakeMinter = &StakeMinterStub;
    mapArgs["-staking"] = "1";
    nStakeMinterRuns = 0;
    Start();

    TestSocket in = ConnectFrom("127.0.0.3", "127.0.0.1", nPort);
    TestSocket out = listener.Accept();
    ASSERT_GE(out.fd, 0);
    ASSERT_TRUE(WaitFor([]() { return PeerCount() == 2; }));
    EXPECT_TRUE(WaitFor([]() { return nStakeMinterRuns == 1; }));

    const boost::filesystem::path pathPeers = GetDataDir() / "peers.dat";
    EXPECT_FALSE(boost::filesystem::exists(pathPeers));
    EXPECT_TRUE(Stop());
    EXPECT_TRUE(boost::filesystem::exists(pathPeers));
    // An empty book writes a file of the empty book's size.
    EXPECT_EQ(4178u, boost::filesystem::file_size(pathPeers));

    // The peers are gone with the clean-up; both connections end.
    EXPECT_EQ(0u, PeerCount());
    EXPECT_TRUE(in.ClosedByPeer());
    EXPECT_TRUE(out.ClosedByPeer());
}

TEST_F(NetThreadsTest, StakingThreadOnlyWhenAskedFor)
{
    pfnThreadStakeMinter = &StakeMinterStub;
    nStakeMinterRuns = 0;
    mapArgs["-staking"] = "0";
    Start();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(0, nStakeMinterRuns.load());
    EXPECT_TRUE(Stop());
}

TEST_F(NetThreadsTest, BindReportsAPortInUse)
{
    const unsigned short nPort = Listen("127.0.0.1");
    std::string strError;
    EXPECT_FALSE(BindListenPort(CService("127.0.0.1", nPort), strError, false));
    EXPECT_EQ(strprintf("Unable to bind to %s on this computer. TLX Core is probably already running.",
                        CService("127.0.0.1", nPort).ToString()),
              strError);
    EXPECT_FALSE(BindListenPort(CService("pg6mmjiyjmcrsslp.onion", nPort), strError, false));
    EXPECT_EQ(0u, strError.find("Error: Bind address family for "));
    // Sockets bound without a start are freed by the clean-up.
    CExplicitNetCleanup::callCleanup();
    EXPECT_TRUE(BindListenPort(CService("127.0.0.1", nPort), strError, false)) << strError;
    CExplicitNetCleanup::callCleanup();
}

TEST_F(NetThreadsTest, StopBeforeStartOnlyLogs)
{
    EXPECT_TRUE(StopNode());
    EXPECT_FALSE(boost::filesystem::exists(GetDataDir() / "peers.dat"));
    // No mapping thread runs: stopping it again does nothing.
    MapPort(false);
}

TEST_F(NetThreadsTest, ReconnectChurnNeverClosesADescriptorTheSocketThreadWaitsOn)
{
    // Peers dropped by each thread that can drop one, all at once and over and over: the
    // message handler refusing a message, a send from another thread into a reset connection,
    // the socket thread seeing a reset or an end of stream. No descriptor may go from under the
    // socket thread's wait.
    nMaxConnections = 125;
    const unsigned short nPort = Listen("127.0.0.1");
    strRefuse = "bad";
    // A listed peer's descriptor is in the socket thread's sets: it must still be open. Looked
    // at by the message thread (right after it handled the peer's messages) and by the writer.
    std::atomic<int> nClosedWhileListed(0);
    auto CheckListedSockets = [&nClosedWhileListed]() {
        LOCK(cs_vNodes);
        for (CNode* pnode : vNodes) {
            LOCK(pnode->cs_hSocket);
            if (pnode->hSocket == INVALID_SOCKET)
                nClosedWhileListed++;
        }
    };
    boost::signals2::scoped_connection connSend =
        GetNodeSignals().SendMessages.connect([&](CNode*, bool) {
            CheckListedSockets();
            return true;
        });
    fPrintToConsole = true;
    ::testing::internal::CaptureStdout();
    Start();

    const auto tEnd = std::chrono::steady_clock::now() + std::chrono::seconds(4);
    std::atomic<int> nConnections(0);
    std::vector<std::thread> vClients;
    for (int nClient = 0; nClient < 6; nClient++) {
        vClients.emplace_back([&, nClient]() {
            const std::vector<char> vBad = Framed("bad", std::vector<char>(8, 'x'));
            const std::vector<char> vOther = Framed("other", std::vector<char>(8, 'y'));
            const std::string strFrom = "127.0.1." + std::to_string(nClient + 1);
            for (int i = 0; i < 5000 && std::chrono::steady_clock::now() < tEnd; i++) {
                TestSocket s = ConnectFrom(strFrom.c_str(), "127.0.0.1", nPort);
                if (s.fd < 0)
                    continue;
                nConnections++;
                switch (i % 3) {
                case 0: // refused by the message handler
                    s.Send(vBad);
                    s.ClosedByPeer(200);
                    break;
                case 1: { // reset while the node writes to it
                    s.Send(vOther);
                    std::this_thread::sleep_for(std::chrono::milliseconds(i % 7));
                    struct linger lingerReset = {1, 0};
                    setsockopt(s.fd, SOL_SOCKET, SO_LINGER, &lingerReset, sizeof(lingerReset));
                    break;
                }
                default: // closed at once
                    break;
                }
            }
        });
    }
    // Writes to every peer from outside the network threads, as an RPC command would.
    std::thread pusher([&]() {
        for (int i = 0; i < 100000 && std::chrono::steady_clock::now() < tEnd; i++) {
            std::vector<CNode*> vCopy;
            {
                LOCK(cs_vNodes);
                vCopy = vNodes;
                for (CNode* pnode : vCopy)
                    pnode->AddRef();
            }
            for (CNode* pnode : vCopy)
                pnode->PushMessage("ping", (uint64_t)i);
            CheckListedSockets();
            {
                LOCK(cs_vNodes);
                for (CNode* pnode : vCopy)
                    pnode->Release();
            }
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    for (std::thread& t : vClients)
        t.join();
    pusher.join();

    // Every dropped peer goes, and a new one is still served.
    EXPECT_TRUE(WaitFor([]() { return PeerCount() == 0; }, 10000));
    TestSocket s = ConnectFrom("127.0.0.2", "127.0.0.1", nPort);
    EXPECT_TRUE(WaitFor([]() { return PeerCount() == 1; }));
    EXPECT_TRUE(Stop());
    const std::string strLog = ::testing::internal::GetCapturedStdout();
    fPrintToConsole = false;

    EXPECT_GT(nConnections.load(), 100);
    EXPECT_GT(CommandCount("bad"), 0);
    EXPECT_EQ(0, nClosedWhileListed.load());
    EXPECT_EQ(std::string::npos, strLog.find("socket select error")) << strLog.substr(0, 4000);
    EXPECT_EQ(std::string::npos, strLog.find("Bad file descriptor")) << strLog.substr(0, 4000);
}
