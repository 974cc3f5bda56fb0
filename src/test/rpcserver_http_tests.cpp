#include "rpcserver.h"

#include "chainparams.h"
#include "json/json_spirit_reader.h"
#include "json/json_spirit_writer.h"
#include "ui_interface.h"
#include "util.h"
#include "utilstrencodings.h"
#include "shutdown.h"

#include <gtest/gtest.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/filesystem.hpp>

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

int FreeLoopbackPort()
{
    boost::asio::io_context io;
    boost::asio::ip::tcp::acceptor acceptor(io, boost::asio::ip::tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), 0));
    return acceptor.local_endpoint().port();
}

struct CReply {
    int nStatus = 0;
    std::string strHead;
    std::string strBody;
    bool HasHeader(const std::string& line) const { return strHead.find("\r\n" + line + "\r\n") != std::string::npos; }
};

/**
 * A blocking HTTP client on a plain socket (optionally TLS) whose every read and write gives up
 * after five seconds, so no test can hang on a server that stays silent.
 */
class CTestClient
{
public:
    explicit CTestClient(int nPort, bool fTLS = false, int nMaxTLSVersion = 0, const char* pszTo = "127.0.0.1",
                         const char* pszFrom = nullptr)
        : fd(-1), ctx(nullptr), ssl(nullptr)
    {
        fd = socket(AF_INET, SOCK_STREAM, 0);
        struct timeval tv = {5, 0};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
        setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof(tv));
        if (pszFrom) {
            struct sockaddr_in from = {};
            from.sin_family = AF_INET;
            inet_pton(AF_INET, pszFrom, &from.sin_addr);
            bind(fd, (struct sockaddr*)&from, sizeof(from));
        }
        struct sockaddr_in addr = {};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(nPort);
        inet_pton(AF_INET, pszTo, &addr.sin_addr);
        fConnected = connect(fd, (struct sockaddr*)&addr, sizeof(addr)) == 0;
        if (fConnected && fTLS) {
            ctx = SSL_CTX_new(TLS_client_method());
            if (nMaxTLSVersion) {
                SSL_CTX_set_security_level(ctx, 0);
                SSL_CTX_set_min_proto_version(ctx, 0);
                SSL_CTX_set_max_proto_version(ctx, nMaxTLSVersion);
            }
            ssl = SSL_new(ctx);
            SSL_set_fd(ssl, fd);
            fConnected = SSL_connect(ssl) == 1;
        }
    }
    ~CTestClient()
    {
        if (ssl)
            SSL_free(ssl);
        if (ctx)
            SSL_CTX_free(ctx);
        if (fd >= 0)
            ::close(fd);
    }
    CTestClient(const CTestClient&) = delete;
    CTestClient& operator=(const CTestClient&) = delete;

    bool Send(const std::string& str)
    {
        if (ssl)
            return SSL_write(ssl, str.data(), str.size()) == int(str.size());
        return ::send(fd, str.data(), str.size(), MSG_NOSIGNAL) == ssize_t(str.size());
    }

    /** The next reply, or status 0 when the connection closes or stays silent first. */
    CReply Read()
    {
        CReply reply;
        size_t nEnd;
        while ((nEnd = strBuffer.find("\r\n\r\n")) == std::string::npos)
            if (!Fill())
                return reply;
        reply.strHead = strBuffer.substr(0, nEnd + 2);
        strBuffer.erase(0, nEnd + 4);
        reply.nStatus = atoi(reply.strHead.substr(9, 3).c_str());
        size_t nLen = 0;
        const size_t nPos = reply.strHead.find("Content-Length: ");
        if (nPos != std::string::npos)
            nLen = atoi(reply.strHead.c_str() + nPos + 16);
        while (strBuffer.size() < nLen)
            if (!Fill())
                return CReply();
        reply.strBody = strBuffer.substr(0, nLen);
        strBuffer.erase(0, nLen);
        return reply;
    }

    /** Ends the sending side, so the server reads the end of the stream. */
    void ShutdownWrite() { ::shutdown(fd, SHUT_WR); }

    /** Whether the server closed the connection (rather than sending more or staying silent). */
    bool Closed()
    {
        char c;
        const int n = ssl ? SSL_read(ssl, &c, 1) : int(::recv(fd, &c, 1, 0));
        return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
    }

    bool fConnected;

private:
    int fd;
    SSL_CTX* ctx;
    SSL* ssl;
    std::string strBuffer;

    bool Fill()
    {
        char buf[65536];
        const int n = ssl ? SSL_read(ssl, buf, sizeof(buf)) : int(::recv(fd, buf, sizeof(buf), 0));
        if (n <= 0)
            return false;
        strBuffer.append(buf, n);
        return true;
    }
};

std::string Request(const std::string& strBody, const std::string& strUserPass = "user:secret",
                    const std::string& strExtra = "", const std::string& strLine = "POST / HTTP/1.1")
{
    std::string str = strLine + "\r\nHost: 127.0.0.1\r\n";
    if (!strUserPass.empty())
        str += "Authorization: Basic " + EncodeBase64(strUserPass) + "\r\n";
    return str + strExtra + strprintf("Content-Length: %u\r\n\r\n", strBody.size()) + strBody;
}

const char* const HELP_STOP = R"({"method":"help","params":["stop"],"id":7})";
const char* const HELP_STOP_REPLY = "{\"result\":\"stop\\n\\nStop TLX server.\",\"error\":null,\"id\":7}\n";

class rpcserver_http_tests : public ::testing::Test
{
public:
    std::map<std::string, std::string> mapArgsSaved;
    std::map<std::string, std::vector<std::string>> mapMultiArgsSaved;
    boost::filesystem::path pathTemp;
    boost::signals2::connection connMessageBox;
    std::vector<std::pair<std::string, unsigned int>> vMessages;
    bool fWasInWarmup;
    int nPort;

    void SetUp() override
    {
        mapArgsSaved = mapArgs;
        mapMultiArgsSaved = mapMultiArgs;
        fWasInWarmup = RPCIsInWarmup();
        if (fWasInWarmup)
            SetRPCWarmupFinished();
        SelectParams(CBaseChainParams::REGTEST);
        pathTemp = boost::filesystem::temp_directory_path() / boost::filesystem::unique_path("tolva_rpc_%%%%-%%%%-%%%%");
        boost::filesystem::create_directories(pathTemp);
        mapArgs["-datadir"] = pathTemp.string();
        ClearDatadirCache();
        nPort = FreeLoopbackPort();
        SetArg("-rpcport", std::to_string(nPort));
        SetArg("-rpcuser", "user");
        SetArg("-rpcpassword", "secret");
        SetRPCRequestTimeout(5000);
        connMessageBox = uiInterface.ThreadSafeMessageBox.connect(
            [this](const std::string& message, const std::string&, unsigned int style) {
                vMessages.push_back(std::make_pair(message, style));
                return false;
            });
    }

    void TearDown() override
    {
        StopRPCThreads();
        connMessageBox.disconnect();
        SetRPCRequestTimeout(30000);
        if (fWasInWarmup && !RPCIsInWarmup())
            SetRPCWarmupStarted("RPC server started");
        if (!fWasInWarmup && RPCIsInWarmup())
            SetRPCWarmupFinished();
        mapArgs = mapArgsSaved;
        mapMultiArgs = mapMultiArgsSaved;
        ClearDatadirCache();
        SelectParams(CBaseChainParams::UNITTEST);
        boost::system::error_code ec;
        boost::filesystem::remove_all(pathTemp, ec);
    }

    void SetArg(const std::string& strArg, const std::string& strValue)
    {
        mapArgs[strArg] = strValue;
        mapMultiArgs[strArg] = {strValue};
    }

    /** Starts the server and expects it to run. */
    void Start()
    {
        StartRPCThreads();
        ASSERT_TRUE(IsRPCRunning()) << (vMessages.empty() ? "" : vMessages.back().first);
    }

    /**
     * Expects the start to refuse with one error box containing strText (secure when fSecure)
     * and a shutdown request. The shutdown request cannot be undone, so this runs in a child.
     */
    void ExpectStartRefused(const std::string& strText, bool fSecure = false)
    {
        EXPECT_EXIT(
            {
                StartRPCThreads();
                const bool fOk = !IsRPCRunning() && ShutdownRequested() && vMessages.size() == 1 &&
                                 vMessages[0].first.find(strText) != std::string::npos &&
                                 (vMessages[0].second & CClientUIInterface::STYLE_ICON_ERROR) &&
                                 bool(vMessages[0].second & CClientUIInterface::STYLE_SECURE) == fSecure;
                std::fprintf(stderr, "checked %s\n", vMessages.empty() ? "" : vMessages[0].first.c_str());
                std::exit(fOk ? 0 : 1);
            },
            ::testing::ExitedWithCode(0), "checked")
            << strText;
    }

    CReply Call(const std::string& strRequest)
    {
        CTestClient client(nPort);
        EXPECT_TRUE(client.Send(strRequest));
        CReply reply = client.Read();
        EXPECT_TRUE(reply.HasHeader("Connection: keep-alive") || client.Closed());
        return reply;
    }
};

} // namespace

TEST_F(rpcserver_http_tests, call_and_error_replies)
{
    Start();
    CReply reply = Call(Request(HELP_STOP));
    EXPECT_EQ(200, reply.nStatus);
    EXPECT_TRUE(reply.HasHeader("Content-Type: application/json"));
    EXPECT_EQ(HELP_STOP_REPLY, reply.strBody);

    struct Case {
        std::string body;
        int nStatus;
        std::string strReply;
    };
    const Case cases[] = {
        {"{bad", 500, R"({"result":null,"error":{"code":-32700,"message":"Parse error"},"id":null})"},
        {R"({"method":"help"} x)", 500, R"({"result":null,"error":{"code":-32700,"message":"Parse error"},"id":null})"},
        {"5", 500, R"({"result":null,"error":{"code":-32700,"message":"Top-level object parse error"},"id":null})"},
        {R"({"method":5,"id":2})", 400, R"({"result":null,"error":{"code":-32600,"message":"Method must be a string"},"id":2})"},
        {R"({"method":"nosuchcommand","id":"x"})", 404, R"({"result":null,"error":{"code":-32601,"message":"Method not found"},"id":"x"})"},
    };
    for (const Case& c : cases) {
        CTestClient client(nPort);
        ASSERT_TRUE(client.Send(Request(c.body)));
        CReply r = client.Read();
        EXPECT_EQ(c.nStatus, r.nStatus) << c.body;
        EXPECT_EQ(c.strReply + "\n", r.strBody) << c.body;
        // An error reply always ends the connection.
        EXPECT_TRUE(r.HasHeader("Connection: close"));
        EXPECT_TRUE(client.Closed());
    }
}

TEST_F(rpcserver_http_tests, batch)
{
    Start();
    CReply reply = Call(Request(std::string("[") + HELP_STOP + R"(,5,{"method":"nosuchcommand","id":3},{"method":"help","params":[1,2],"id":4}])"));
    EXPECT_EQ(200, reply.nStatus);
    json_spirit::Value v;
    ASSERT_TRUE(json_spirit::read_string(reply.strBody, v));
    const json_spirit::Array& a = v.get_array();
    ASSERT_EQ(4u, a.size());
    EXPECT_EQ(std::string(HELP_STOP_REPLY), json_spirit::write_string(a[0]) + "\n");
    EXPECT_EQ(R"({"result":null,"error":{"code":-32600,"message":"Invalid Request object"},"id":null})", json_spirit::write_string(a[1]));
    EXPECT_EQ(-32601, json_spirit::find_value(json_spirit::find_value(a[2].get_obj(), "error").get_obj(), "code").get_int());
    EXPECT_EQ(3, json_spirit::find_value(a[2].get_obj(), "id").get_int());
    EXPECT_FALSE(json_spirit::find_value(a[3].get_obj(), "error").is_null());
    EXPECT_EQ("[]\n", Call(Request("[]")).strBody);
}

std::string RepeatedBatch(const std::string& strCall, size_t nCalls)
{
    std::string str = "[";
    for (size_t i = 0; i < nCalls; i++)
        str += (i ? "," : "") + strCall;
    return str + "]";
}

// A batch holds at most MAX_BATCH_CALLS calls: one more is refused before any call runs, with an
// error that names the limit; a batch at the limit is answered whole on a kept-alive connection.
TEST_F(rpcserver_http_tests, batch_call_limit)
{
    Start();
    CTestClient client(nPort);
    ASSERT_TRUE(client.Send(Request(RepeatedBatch(HELP_STOP, MAX_BATCH_CALLS))));
    CReply reply = client.Read();
    ASSERT_EQ(200, reply.nStatus);
    EXPECT_TRUE(reply.HasHeader("Connection: keep-alive"));
    EXPECT_EQ(RepeatedBatch(std::string(HELP_STOP_REPLY).substr(0, strlen(HELP_STOP_REPLY) - 1), MAX_BATCH_CALLS) + "\n",
              reply.strBody);

    const std::string strRefusal = strprintf(R"({"result":null,"error":{"code":-32600,"message":"Batch too large: more than )"
                                             R"(%u calls, the limit of a batch; send the calls in several batches"},"id":null})",
                                             MAX_BATCH_CALLS) + "\n";
    ASSERT_TRUE(client.Send(Request(RepeatedBatch(HELP_STOP, MAX_BATCH_CALLS + 1))));
    reply = client.Read();
    EXPECT_EQ(400, reply.nStatus);
    EXPECT_EQ(strRefusal, reply.strBody);
    EXPECT_TRUE(client.Closed());
    // Also when the calls are not even valid, and with nested arrays and strings holding commas.
    EXPECT_EQ(strRefusal, Call(Request(RepeatedBatch(R"([1,[2,3],"a,b"])", MAX_BATCH_CALLS + 1))).strBody);
}

// Once a batch's reply passes MAX_BATCH_REPLY_SIZE, the calls after the one that crossed it are
// not run: each is answered with an error that names the limit and keeps its id.
TEST_F(rpcserver_http_tests, batch_reply_limit)
{
    // "help" about an unknown command repeats its name: a large result from a cheap call.
    const auto helpCall = [](int64_t nId) {
        json_spirit::Object req;
        req.push_back(json_spirit::Pair("method", "help"));
        req.push_back(json_spirit::Pair("params", json_spirit::Array{json_spirit::Value(std::string(4000, 'x'))}));
        req.push_back(json_spirit::Pair("id", nId));
        return json_spirit::Value(req);
    };
    const std::string strOne = JSONRPCExecBatch(json_spirit::Array{helpCall(0)});
    // The reply object of one call, as a batch holds it ("[", the object, "]\n").
    const std::string strHelpReply = strOne.substr(1, strOne.size() - 3);
    ASSERT_GT(strHelpReply.size(), 4000u);
    // Enough calls for twice the limit, within the batch's call limit.
    const size_t nCalls = 2 * MAX_BATCH_REPLY_SIZE / strHelpReply.size();
    ASSERT_LE(nCalls, MAX_BATCH_CALLS);
    json_spirit::Array vReq;
    for (size_t i = 0; i < nCalls; i++)
        vReq.push_back(helpCall(i));
    const std::string strReply = JSONRPCExecBatch(vReq);
    json_spirit::Value v;
    ASSERT_TRUE(json_spirit::read_string(strReply, v));
    const json_spirit::Array& a = v.get_array();
    ASSERT_EQ(nCalls, a.size());
    // The calls run while the text, "[" and a comma before each reply, is within the limit.
    size_t nRun = 0;
    for (size_t nSize = 1; nSize + (nRun ? 1 : 0) <= MAX_BATCH_REPLY_SIZE; nRun++)
        nSize += (nRun ? 1 : 0) + strHelpReply.size() - 1 + std::to_string(nRun).size();
    const std::string strNotRun = strprintf(
        "Not run: the batch's reply reached its limit of %u bytes; send this call again in a later batch", MAX_BATCH_REPLY_SIZE);
    for (size_t i = 0; i < nCalls; i++) {
        const json_spirit::Object& obj = a[i].get_obj();
        ASSERT_EQ((int64_t)i, json_spirit::find_value(obj, "id").get_int64());
        const json_spirit::Value& error = json_spirit::find_value(obj, "error");
        if (i < nRun) {
            ASSERT_TRUE(error.is_null()) << i;
        } else {
            ASSERT_FALSE(error.is_null()) << i;
            EXPECT_EQ(-32600, json_spirit::find_value(error.get_obj(), "code").get_int());
            EXPECT_EQ(strNotRun, json_spirit::find_value(error.get_obj(), "message").get_str());
        }
    }
    EXPECT_LE(strReply.size(), MAX_BATCH_REPLY_SIZE + strHelpReply.size() + (nCalls - nRun) * 200);

    // A non-object past the limit gets the same error with a null id.
    vReq.push_back(json_spirit::Value(5));
    const std::string strLast = JSONRPCExecBatch(vReq);
    EXPECT_EQ(strLast.substr(strLast.rfind(",{")),
              ",{\"result\":null,\"error\":{\"code\":-32600,\"message\":\"" + strNotRun + "\"},\"id\":null}]\n");
}

TEST_F(rpcserver_http_tests, credentials)
{
    Start();
    const std::pair<std::string, std::string> refused[] = {
        {"", ""},                                                              // no authorization header
        {"Authorization: Basic " + EncodeBase64("user:wrong") + "\r\n", ""},   // wrong password
        {"Authorization: Basic " + EncodeBase64("user:secretx") + "\r\n", ""}, // longer
        {"Authorization: Basic " + EncodeBase64("user:secre") + "\r\n", ""},   // shorter
        {"Authorization: basic " + EncodeBase64("user:secret") + "\r\n", ""},  // scheme case
        {"Authorization: Bearer x\r\n", ""},
    };
    for (const auto& r : refused) {
        CTestClient client(nPort);
        ASSERT_TRUE(client.Send(Request(HELP_STOP, "", r.first)));
        CReply reply = client.Read();
        EXPECT_EQ(401, reply.nStatus) << r.first;
        EXPECT_EQ(0u, reply.strHead.find("HTTP/1.0 401 Authorization Required\r\n"));
        EXPECT_EQ(296u, reply.strBody.size());
        EXPECT_TRUE(client.Closed());
    }
    // Blanks around the encoded text are allowed.
    EXPECT_EQ(200, Call(Request(HELP_STOP, "", "Authorization: Basic   " + EncodeBase64("user:secret") + "  \r\n")).nStatus);
}

TEST_F(rpcserver_http_tests, warmup_answers_minus_28)
{
    Start();
    SetRPCWarmupStarted("Loading block index...");
    CReply reply = Call(Request(HELP_STOP));
    EXPECT_EQ(500, reply.nStatus);
    EXPECT_EQ("{\"result\":null,\"error\":{\"code\":-28,\"message\":\"Loading block index...\"},\"id\":null}\n", reply.strBody);
    // Not JSON at all: the parse error comes first.
    EXPECT_NE(std::string::npos, Call(Request("{")).strBody.find("-32700"));
    std::string strStatus;
    EXPECT_TRUE(RPCIsInWarmup(&strStatus));
    EXPECT_EQ("Loading block index...", strStatus);
    SetRPCWarmupFinished();
    EXPECT_EQ(200, Call(Request(HELP_STOP)).nStatus);
}

TEST_F(rpcserver_http_tests, other_uris_get_404)
{
    SetArg("-rest", "1");
    Start();
    for (const char* line : {"GET /foo HTTP/1.1", "POST /wallet HTTP/1.1", "GET /rest/tx/00.json HTTP/1.1"}) {
        CTestClient client(nPort);
        ASSERT_TRUE(client.Send(Request("", "", "", line)));
        CReply reply = client.Read();
        EXPECT_EQ(404, reply.nStatus) << line;
        EXPECT_EQ("Not Found", reply.strBody);
        EXPECT_TRUE(client.Closed());
    }
    // An unusable request line is closed without a reply.
    CTestClient client(nPort);
    ASSERT_TRUE(client.Send("PUT / HTTP/1.1\r\n\r\n"));
    EXPECT_EQ(0, client.Read().nStatus);
}

// A REST entry, once installed, gets "/rest/" paths without credentials while -rest is set.
TEST_F(rpcserver_http_tests, rest_hook)
{
    SetRPCRESTHandler([](AcceptedConnection* conn, const std::string& strURI, const std::map<std::string, std::string>&, bool fKeepAlive) {
        conn->stream() << HTTPReply(200, strURI, fKeepAlive, false, "text/plain") << std::flush;
        return true;
    });
    SetArg("-rest", "1");
    Start();
    CTestClient client(nPort);
    ASSERT_TRUE(client.Send(Request("", "", "", "GET /rest/tx/ab.hex HTTP/1.1") + Request("", "", "", "GET /rest/block/cd.hex HTTP/1.1")));
    EXPECT_EQ("/rest/tx/ab.hex", client.Read().strBody);
    EXPECT_EQ("/rest/block/cd.hex", client.Read().strBody);
    SetArg("-rest", "0");
    EXPECT_EQ(404, Call(Request("", "", "", "GET /rest/tx/ab.hex HTTP/1.1")).nStatus);
    SetRPCRESTHandler(nullptr);
}

TEST_F(rpcserver_http_tests, keep_alive)
{
    Start();
    {
        CTestClient client(nPort);
        for (int i = 0; i < 5; i++) {
            ASSERT_TRUE(client.Send(Request(HELP_STOP)));
            CReply reply = client.Read();
            EXPECT_EQ(200, reply.nStatus);
            EXPECT_TRUE(reply.HasHeader("Connection: keep-alive"));
            EXPECT_EQ(HELP_STOP_REPLY, reply.strBody);
        }
        // Two requests in one write are answered in order.
        ASSERT_TRUE(client.Send(Request(HELP_STOP) + Request(HELP_STOP, "user:secret", "Connection: close\r\n")));
        EXPECT_TRUE(client.Read().HasHeader("Connection: keep-alive"));
        EXPECT_TRUE(client.Read().HasHeader("Connection: close"));
        EXPECT_TRUE(client.Closed());
    }
    // HTTP/1.0 without a connection header closes.
    CReply reply = Call(Request(HELP_STOP, "user:secret", "", "POST / HTTP/1.0"));
    EXPECT_TRUE(reply.HasHeader("Connection: close"));

    SetArg("-rpckeepalive", "0");
    CTestClient client(nPort);
    ASSERT_TRUE(client.Send(Request(HELP_STOP)));
    EXPECT_TRUE(client.Read().HasHeader("Connection: close"));
    EXPECT_TRUE(client.Closed());
}

namespace {
int64_t MillisSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
}
} // namespace

// With one worker, clients that stall in their headers, stay silent or idle on a kept-alive
// connection hold no worker: another client is answered at once, and the stalled ones are
// dropped at the request deadline.
TEST_F(rpcserver_http_tests, slow_client_is_dropped)
{
    SetArg("-rpcthreads", "1");
    SetRPCRequestTimeout(1500);
    Start();
    const auto start = std::chrono::steady_clock::now();
    CTestClient slow(nPort);
    ASSERT_TRUE(slow.Send("POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthori"));
    CTestClient silent(nPort);
    CTestClient idle(nPort);
    ASSERT_TRUE(idle.Send(Request(HELP_STOP)));
    EXPECT_EQ(200, idle.Read().nStatus);

    const auto callStart = std::chrono::steady_clock::now();
    CTestClient other(nPort);
    ASSERT_TRUE(other.Send(Request(HELP_STOP)));
    EXPECT_EQ(HELP_STOP_REPLY, other.Read().strBody);
    EXPECT_LT(MillisSince(callStart), 1000);

    EXPECT_TRUE(slow.Closed());
    EXPECT_TRUE(silent.Closed());
    EXPECT_TRUE(idle.Closed());
    EXPECT_GE(MillisSince(start), 1400);
}

// Slowloris clients, silent sockets and idle kept-alive clients together do not delay an
// honest client's calls, on fresh connections or on one kept alive.
TEST_F(rpcserver_http_tests, stalled_connections_hold_no_worker)
{
    SetRPCRequestTimeout(30000);
    Start();
    std::vector<std::unique_ptr<CTestClient>> vStalled;
    const char* const pszSlowFrom[] = {"127.0.0.2", "127.0.0.3", "127.0.0.4", "127.0.0.5"};
    for (int i = 0; i < 100; i++) {
        vStalled.emplace_back(new CTestClient(nPort, false, 0, "127.0.0.1", pszSlowFrom[i % 4]));
        ASSERT_TRUE(vStalled.back()->fConnected);
        ASSERT_TRUE(vStalled.back()->Send("POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: "));
    }
    for (int i = 0; i < 32; i++) {
        vStalled.emplace_back(new CTestClient(nPort, false, 0, "127.0.0.1", "127.0.0.6"));
        ASSERT_TRUE(vStalled.back()->fConnected);
    }
    for (int i = 0; i < 4; i++) {
        vStalled.emplace_back(new CTestClient(nPort, false, 0, "127.0.0.1", "127.0.0.7"));
        ASSERT_TRUE(vStalled.back()->Send(Request(HELP_STOP)));
        ASSERT_EQ(200, vStalled.back()->Read().nStatus);
    }
    // A slowloris client keeps trickling header bytes.
    for (int i = 0; i < 100; i++)
        ASSERT_TRUE(vStalled[i]->Send("x"));

    CTestClient kept(nPort);
    for (int i = 0; i < 100; i++) {
        const auto start = std::chrono::steady_clock::now();
        CReply reply;
        if (i % 2 == 0) {
            CTestClient client(nPort);
            ASSERT_TRUE(client.Send(Request(HELP_STOP)));
            reply = client.Read();
        } else {
            ASSERT_TRUE(kept.Send(Request(HELP_STOP)));
            reply = kept.Read();
        }
        ASSERT_EQ(HELP_STOP_REPLY, reply.strBody) << "call " << i;
        ASSERT_LT(MillisSince(start), 1000) << "call " << i;
    }
}

// An address at its cap makes room for a newcomer: the connection of that address that has waited
// longest for a whole request is closed, never one whose request is being answered; only when
// every one of them is answering is the newcomer closed. Other addresses are not touched.
namespace {
/** Until it is ready, REST requests for "/rest/hold" stay in progress (up to ten seconds). */
std::shared_future<void> futureHoldReleased;
} // namespace

TEST_F(rpcserver_http_tests, address_at_its_cap_makes_room)
{
    std::promise<void> release;
    futureHoldReleased = release.get_future().share();
    SetRPCRESTHandler([](AcceptedConnection* conn, const std::string& strURI, const std::map<std::string, std::string>&,
                         bool fKeepAlive) {
        if (strURI == "/rest/hold")
            futureHoldReleased.wait_for(std::chrono::seconds(10));
        conn->stream() << HTTPReply(200, strURI, fKeepAlive, false, "text/plain") << std::flush;
        return true;
    });
    SetArg("-rest", "1");
    const int nCap = 6;
    SetRPCConnectionsPerAddress(nCap);
    Start();

    const char* const pszFrom = "127.0.0.8";
    std::vector<std::unique_ptr<CTestClient>> vOpen;
    for (int i = 0; i < nCap; i++) {
        vOpen.emplace_back(new CTestClient(nPort, false, 0, "127.0.0.1", pszFrom));
        ASSERT_TRUE(vOpen.back()->fConnected);
        // The order of their waits is the order they were served in.
        ASSERT_TRUE(vOpen.back()->Send(Request(HELP_STOP)));
        ASSERT_EQ(HELP_STOP_REPLY, vOpen.back()->Read().strBody);
    }
    // The oldest two are busy with a request; the third sent half of one.
    for (int i = 0; i < 2; i++)
        ASSERT_TRUE(vOpen[i]->Send(Request("", "", "", "GET /rest/hold HTTP/1.1")));
    ASSERT_TRUE(vOpen[2]->Send("POST / HTTP/1.1\r\nHost: 127.0.0.1\r\n"));
    MilliSleep(200);

    // Each newcomer is served in the place of the next one waiting longest: 2, 3, 4, 5, then
    // the newcomers themselves in their order.
    std::vector<std::unique_ptr<CTestClient>> vNew;
    for (int i = 0; i < 6; i++) {
        vNew.emplace_back(new CTestClient(nPort, false, 0, "127.0.0.1", pszFrom));
        ASSERT_TRUE(vNew.back()->Send(Request(HELP_STOP))) << "newcomer " << i;
        ASSERT_EQ(HELP_STOP_REPLY, vNew.back()->Read().strBody) << "newcomer " << i;
    }
    for (int i = 2; i < nCap; i++)
        EXPECT_TRUE(vOpen[i]->Closed()) << "connection " << i;
    for (int i = 0; i < 2; i++)
        EXPECT_TRUE(vNew[i]->Closed()) << "newcomer " << i;
    // Another address is not touched.
    CTestClient other(nPort, false, 0, "127.0.0.1", "127.0.0.9");
    ASSERT_TRUE(other.Send(Request(HELP_STOP)));
    EXPECT_EQ(HELP_STOP_REPLY, other.Read().strBody);

    // Every connection of the address busy: the newcomer is the one closed.
    for (int i = 2; i < 6; i++)
        ASSERT_TRUE(vNew[i]->Send(Request("", "", "", "GET /rest/hold HTTP/1.1")));
    MilliSleep(200);
    CTestClient over(nPort, false, 0, "127.0.0.1", pszFrom);
    over.Send(Request(HELP_STOP));
    EXPECT_EQ(0, over.Read().nStatus);

    // The requests in progress are all answered.
    release.set_value();
    for (int i = 0; i < 2; i++)
        EXPECT_EQ("/rest/hold", vOpen[i]->Read().strBody) << "connection " << i;
    for (int i = 2; i < 6; i++)
        EXPECT_EQ("/rest/hold", vNew[i]->Read().strBody) << "newcomer " << i;

    StopRPCThreads();
    SetRPCConnectionsPerAddress(MAX_RPC_CONNECTIONS_PER_ADDRESS);
    SetArg("-rest", "0");
    SetRPCRESTHandler(nullptr);
}

// Idle and slowloris sockets from the honest client's own address, more than its cap, do not
// keep the client out: calls on new connections and on one kept alive are all answered.
TEST_F(rpcserver_http_tests, idle_and_slow_sockets_from_the_same_address)
{
    SetRPCRequestTimeout(30000);
    SetRPCConnectionsPerAddress(64);
    Start();
    std::vector<std::unique_ptr<CTestClient>> vHostile;
    for (int i = 0; i < 32; i++) {
        vHostile.emplace_back(new CTestClient(nPort));
        ASSERT_TRUE(vHostile.back()->fConnected);
    }
    for (int i = 0; i < 100; i++) {
        vHostile.emplace_back(new CTestClient(nPort));
        ASSERT_TRUE(vHostile.back()->fConnected);
        // Closed already when a later one took its place; the sends then just fail.
        vHostile.back()->Send("POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: ");
    }
    for (int i = 32; i < 132; i++)
        vHostile[i]->Send("x");

    CTestClient kept(nPort);
    for (int i = 0; i < 40; i++) {
        CReply reply;
        if (i % 2 == 0) {
            CTestClient client(nPort);
            ASSERT_TRUE(client.Send(Request(HELP_STOP))) << "call " << i;
            reply = client.Read();
        } else {
            ASSERT_TRUE(kept.Send(Request(HELP_STOP))) << "call " << i;
            reply = kept.Read();
        }
        ASSERT_EQ(HELP_STOP_REPLY, reply.strBody) << "call " << i;
    }
    StopRPCThreads();
    SetRPCConnectionsPerAddress(MAX_RPC_CONNECTIONS_PER_ADDRESS);
}

namespace {
/**
 * With the descriptor limit lowered so that the server cannot accept, clients connect; true
 * when the process spends little CPU time meanwhile and a client is served after the limit is
 * restored.
 */
bool AcceptFailureIsCalm(int nPort)
{
    StartRPCThreads();
    std::vector<int> vFds;
    for (int i = 0; i < 8; i++)
        vFds.push_back(socket(AF_INET, SOCK_STREAM, 0));
    struct rlimit limitOld;
    getrlimit(RLIMIT_NOFILE, &limitOld);
    int nHighest = 0;
    for (int fd = 0; fd < 65536; fd++)
        if (fcntl(fd, F_GETFD) != -1)
            nHighest = fd;
    struct rlimit limit = limitOld;
    limit.rlim_cur = nHighest + 1;
    setrlimit(RLIMIT_NOFILE, &limit);
    // Every free descriptor below the limit taken too.
    std::vector<int> vFillers;
    for (int fd; vFillers.size() < 65536 && (fd = dup(0)) >= 0;)
        vFillers.push_back(fd);
    struct sockaddr_in addr = {};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(nPort);
    inet_pton(AF_INET, "127.0.0.1", &addr.sin_addr);
    for (int fd : vFds)
        connect(fd, (struct sockaddr*)&addr, sizeof(addr));
    struct rusage usageStart;
    struct rusage usageEnd;
    getrusage(RUSAGE_SELF, &usageStart);
    MilliSleep(1000);
    getrusage(RUSAGE_SELF, &usageEnd);
    const int64_t nCPUMicros = (usageEnd.ru_utime.tv_sec - usageStart.ru_utime.tv_sec) * 1000000 +
                               (usageEnd.ru_utime.tv_usec - usageStart.ru_utime.tv_usec) +
                               (usageEnd.ru_stime.tv_sec - usageStart.ru_stime.tv_sec) * 1000000 +
                               (usageEnd.ru_stime.tv_usec - usageStart.ru_stime.tv_usec);
    for (int fd : vFds)
        ::close(fd);
    for (int fd : vFillers)
        ::close(fd);
    setrlimit(RLIMIT_NOFILE, &limitOld);
    CTestClient client(nPort);
    client.Send(Request(HELP_STOP));
    const bool fServed = client.Read().strBody == HELP_STOP_REPLY;
    std::fprintf(stderr, "checked cpu %lld us, served %d\n", (long long)nCPUMicros, int(fServed));
    StopRPCThreads();
    return nCPUMicros < 300000 && fServed;
}
} // namespace

// Out of descriptors, the server keeps trying to accept without spinning, and serves again once
// descriptors are free. The limit is the process's, so this runs in a child.
TEST_F(rpcserver_http_tests, accept_failure_does_not_spin)
{
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizers' runtime opens descriptors of its own to check memory it reads (a type check
    // of every virtual call among it), and with none left it reports valid objects as invalid.
    GTEST_SKIP() << "needs every descriptor, which the sanitizers' runtime cannot do without";
#endif
    EXPECT_EXIT(std::exit(AcceptFailureIsCalm(nPort) ? 0 : 1), ::testing::ExitedWithCode(0), "checked");
}

// A wrong password still costs its sender the pause, but guessers in numbers do not slow an
// honest caller.
TEST_F(rpcserver_http_tests, wrong_passwords_delay_only_the_guesser)
{
    Start();
    std::atomic<bool> fDone(false);
    std::atomic<int> nGuesses(0);
    std::atomic<int> nBadReplies(0);
    std::atomic<int64_t> nFastestGuess(INT64_MAX);
    std::vector<std::thread> vGuessers;
    for (int t = 0; t < 50; t++) {
        vGuessers.emplace_back([&, t] {
            const std::string strFrom = "127.0.1." + std::to_string(1 + t % 10);
            for (int i = 0; i < 200 && !fDone; i++) {
                const auto start = std::chrono::steady_clock::now();
                CTestClient guesser(nPort, false, 0, "127.0.0.1", strFrom.c_str());
                if (!guesser.Send(Request(HELP_STOP, "user:guess" + std::to_string(i))) || guesser.Read().nStatus != 401) {
                    nBadReplies++;
                    continue;
                }
                const int64_t nMillis = MillisSince(start);
                int64_t nFastest = nFastestGuess;
                while (nMillis < nFastest && !nFastestGuess.compare_exchange_weak(nFastest, nMillis)) {}
                nGuesses++;
            }
        });
    }
    for (int i = 0; i < 200 && nGuesses < 50; i++)
        MilliSleep(10);
    for (int i = 0; i < 20; i++) {
        const auto start = std::chrono::steady_clock::now();
        CTestClient client(nPort);
        ASSERT_TRUE(client.Send(Request(HELP_STOP)));
        EXPECT_EQ(HELP_STOP_REPLY, client.Read().strBody) << "call " << i;
        EXPECT_LT(MillisSince(start), 1000) << "call " << i;
    }
    fDone = true;
    for (std::thread& thread : vGuessers)
        thread.join();
    EXPECT_GE(nGuesses, 50);
    EXPECT_EQ(0, nBadReplies);
    EXPECT_GE(nFastestGuess, 240);
}

// A negative length is a bad request; a client that asks for leave to send its body gets it.
TEST_F(rpcserver_http_tests, bad_length_and_expect_continue)
{
    Start();
    {
        CTestClient client(nPort);
        ASSERT_TRUE(client.Send("POST / HTTP/1.1\r\nAuthorization: Basic " + EncodeBase64("user:secret") +
                                "\r\nContent-Length: -1\r\n\r\n"));
        CReply reply = client.Read();
        EXPECT_EQ(400, reply.nStatus);
        EXPECT_EQ("Bad Request", reply.strBody);
        EXPECT_TRUE(client.Closed());
    }

    const std::string strRequest = Request(HELP_STOP, "user:secret", "Expect: 100-continue\r\n");
    const size_t nHeadEnd = strRequest.find("\r\n\r\n") + 4;
    {
        CTestClient client(nPort);
        ASSERT_TRUE(client.Send(strRequest.substr(0, nHeadEnd)));
        CReply reply = client.Read();
        EXPECT_EQ(100, reply.nStatus);
        EXPECT_EQ("HTTP/1.1 100 Continue\r\n", reply.strHead);
        ASSERT_TRUE(client.Send(strRequest.substr(nHeadEnd)));
        reply = client.Read();
        EXPECT_EQ(200, reply.nStatus);
        EXPECT_EQ(HELP_STOP_REPLY, reply.strBody);
    }
    {
        // Sent along with the head, the body needs no leave.
        CTestClient client(nPort);
        ASSERT_TRUE(client.Send(strRequest));
        EXPECT_EQ(200, client.Read().nStatus);
    }
    {
        // Refused credentials get the 401 page, not the leave.
        CTestClient client(nPort);
        const std::string strWrong = Request(HELP_STOP, "user:wrong", "Expect: 100-continue\r\n");
        ASSERT_TRUE(client.Send(strWrong.substr(0, strWrong.find("\r\n\r\n") + 4)));
        EXPECT_EQ(401, client.Read().nStatus);
    }
}

TEST_F(rpcserver_http_tests, oversized_body_refused_before_reading)
{
    Start();
    const std::string strHead = "POST / HTTP/1.1\r\nContent-Length: 33554433\r\n";
    {
        CTestClient client(nPort);
        ASSERT_TRUE(client.Send(strHead + "Authorization: Basic " + EncodeBase64("user:secret") + "\r\n\r\n{"));
        CReply reply = client.Read();
        EXPECT_EQ(413, reply.nStatus);
        EXPECT_TRUE(client.Closed());
    }
    {
        // Credentials are checked first.
        CTestClient client(nPort);
        ASSERT_TRUE(client.Send(strHead + "\r\n{"));
        EXPECT_EQ(401, client.Read().nStatus);
    }
    {
        // A body cut short by the end of the stream is answered as a parse error.
        CTestClient client(nPort);
        std::string str = Request("{\"method\":\"help\"}");
        str.replace(str.find("Content-Length: 17"), 18, "Content-Length: 99");
        ASSERT_TRUE(client.Send(str));
        client.ShutdownWrite();
        CReply reply = client.Read();
        EXPECT_EQ(500, reply.nStatus);
        EXPECT_NE(std::string::npos, reply.strBody.find("\"code\":-32700,\"message\":\"Parse error\""));
    }
    {
        // Too many header lines.
        std::string str = "POST / HTTP/1.1\r\n";
        for (int i = 0; i < 200; i++)
            str += "X-Filler: " + std::to_string(i) + "\r\n";
        CTestClient client(nPort);
        ASSERT_TRUE(client.Send(str + "\r\n"));
        EXPECT_EQ(400, client.Read().nStatus);
        EXPECT_TRUE(client.Closed());
    }
}

TEST_F(rpcserver_http_tests, address_filter)
{
    SetArg("-rpcallowip", "10.0.0.0/8");
    mapMultiArgs["-rpcallowip"].push_back("2a00:1450::/32");
    SetArg("-rpcbind", "127.0.0.1");
    Start();
    const std::pair<const char*, bool> cases[] = {
        {"127.0.0.1", true}, {"127.200.3.4", true}, {"::1", true}, {"10.9.8.7", true},
        {"::ffff:10.1.1.1", true}, {"::ffff:127.0.0.1", true}, {"::127.0.0.1", true}, {"2a00:1450::5", true},
        {"11.0.0.1", false}, {"192.168.1.1", false}, {"::ffff:192.168.1.1", false}, {"::2", false},
        {"2a00:1451::5", false}, {"fe80::1", false}, {"::", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.second, ClientAllowed(boost::asio::ip::make_address(c.first))) << c.first;
    // Bound to the -rpcbind address only.
    EXPECT_EQ(200, Call(Request(HELP_STOP)).nStatus);
}

namespace {
/** Writes text to a /proc file of this process; false when it cannot. */
bool WriteProcFile(const char* path, const std::string& str)
{
    const int fd = open(path, O_WRONLY);
    if (fd < 0)
        return false;
    const bool fOk = write(fd, str.data(), str.size()) == ssize_t(str.size());
    close(fd);
    return fOk;
}

/**
 * Moves this (single-threaded) process into a network namespace of its own whose loopback
 * device is up and also carries 10.11.12.13: an address that is not loopback, reachable only
 * from inside.
 */
bool EnterPrivateNetwork()
{
    const uid_t uid = getuid();
    const gid_t gid = getgid();
    if (unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0)
        return false;
    WriteProcFile("/proc/self/setgroups", "deny");
    WriteProcFile("/proc/self/uid_map", strprintf("0 %d 1", uid));
    WriteProcFile("/proc/self/gid_map", strprintf("0 %d 1", gid));
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    struct ifreq ifr = {};
    strncpy(ifr.ifr_name, "lo", IFNAMSIZ - 1);
    if (ioctl(fd, SIOCGIFFLAGS, &ifr) != 0)
        return false;
    ifr.ifr_flags |= IFF_UP;
    if (ioctl(fd, SIOCSIFFLAGS, &ifr) != 0)
        return false;
    struct ifreq ifa = {};
    strncpy(ifa.ifr_name, "lo:1", IFNAMSIZ - 1);
    struct sockaddr_in* addr = (struct sockaddr_in*)&ifa.ifr_addr;
    addr->sin_family = AF_INET;
    inet_pton(AF_INET, "10.11.12.13", &addr->sin_addr);
    const bool fOk = ioctl(fd, SIOCSIFADDR, &ifa) == 0;
    close(fd);
    return fOk;
}

/** Whether this system lets a process make such a namespace (probed in a throw-away child). */
bool PrivateNetworkAvailable()
{
    const pid_t pid = fork();
    if (pid == 0)
        _exit(EnterPrivateNetwork() ? 0 : 1);
    int status = 0;
    return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}
} // namespace

// End to end in a network namespace of the test's own: a client at a non-loopback address
// outside the allowed subnets gets 403, a loopback client on the same listener is served.
TEST_F(rpcserver_http_tests, forbidden_address_end_to_end)
{
    if (!PrivateNetworkAvailable())
        GTEST_SKIP() << "no private network namespace on this system";
    SetArg("-rpcallowip", "192.0.2.0/24");
    SetArg("-rpcbind", "10.11.12.13");
    EXPECT_EXIT(
        {
            bool fOk = EnterPrivateNetwork();
            StartRPCThreads();
            fOk = fOk && IsRPCRunning();
            CTestClient outsider(nPort, false, 0, "10.11.12.13", "10.11.12.13");
            fOk = fOk && outsider.Send(Request(HELP_STOP));
            const CReply forbidden = outsider.Read();
            fOk = fOk && forbidden.nStatus == 403 && forbidden.strBody == "Forbidden" &&
                  forbidden.HasHeader("Connection: close") && outsider.Closed();
            CTestClient local(nPort, false, 0, "10.11.12.13", "127.0.0.1");
            fOk = fOk && local.Send(Request(HELP_STOP)) && local.Read().strBody == HELP_STOP_REPLY;
            StopRPCThreads();
            std::fprintf(stderr, "checked %d\n", forbidden.nStatus);
            std::exit(fOk ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "checked");
}

TEST_F(rpcserver_http_tests, configuration_refusals)
{
    struct Case {
        std::map<std::string, std::string> args;
        CBaseChainParams::Network network;
        std::string strText;
    };
    const Case cases[] = {
        {{{"-rpcallowip", "10.0.0.0/abc"}}, CBaseChainParams::REGTEST, "Invalid -rpcallowip subnet: 10.0.0.0/abc. Valid are a single IP"},
        {{{"-rpcallowip", "10.0.0.0/8"}, {"-rpcbind", "localhost"}}, CBaseChainParams::REGTEST, "Could not parse -rpcbind value localhost as network address"},
        {{{"-rpcthreads", "0"}}, CBaseChainParams::REGTEST, "-rpcthreads"},
        {{{"-rpcpassword", ""}}, CBaseChainParams::MAIN, "rpcuser=tolvarpc\nrpcpassword="},
        {{{"-rpcpassword", "user"}}, CBaseChainParams::TESTNET, "The username and password MUST NOT be the same."},
        {{{"-rpcssl", "1"}}, CBaseChainParams::REGTEST, "server.cert"},
    };
    for (const Case& c : cases) {
        for (const auto& arg : c.args)
            SetArg(arg.first, arg.second);
        SelectParams(c.network);
        const bool fSecure = c.network != CBaseChainParams::REGTEST;
        ExpectStartRefused(c.strText, fSecure);
        if (fSecure)
            ExpectStartRefused(GetConfigFile().string(), true);
        for (const auto& arg : c.args) {
            mapArgs.erase(arg.first);
            mapMultiArgs.erase(arg.first);
        }
        SetArg("-rpcpassword", "secret");
        SelectParams(CBaseChainParams::REGTEST);
    }
    // On the regression-test network weak credentials are accepted.
    SetArg("-rpcpassword", "");
    Start();
    EXPECT_EQ(200, Call(Request(HELP_STOP, "user:")).nStatus);
}

TEST_F(rpcserver_http_tests, https)
{
    const std::string strCert = (pathTemp / "regtest" / "server.cert").string();
    const std::string strKey = (pathTemp / "regtest" / "server.pem").string();
    boost::filesystem::create_directories(pathTemp / "regtest");
    const std::string strCommand = "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 1 -subj /CN=127.0.0.1 -keyout '" +
                                   strKey + "' -out '" + strCert + "' >/dev/null 2>&1";
    ASSERT_EQ(0, system(strCommand.c_str()));

    // The key is missing: refused.
    SetArg("-rpcssl", "1");
    SetArg("-rpcsslprivatekeyfile", "absent.pem");
    ExpectStartRefused("absent.pem");

    SetArg("-rpcsslprivatekeyfile", "server.pem");
    Start();
    {
        CTestClient client(nPort, true);
        ASSERT_TRUE(client.fConnected);
        for (int i = 0; i < 2; i++) {
            ASSERT_TRUE(client.Send(Request(HELP_STOP)));
            EXPECT_EQ(HELP_STOP_REPLY, client.Read().strBody);
        }
    }
    // TLS 1.1 and plain HTTP are refused.
    CTestClient old(nPort, true, TLS1_1_VERSION);
    EXPECT_FALSE(old.fConnected);
    CTestClient plain(nPort);
    ASSERT_TRUE(plain.Send(Request(HELP_STOP)));
    EXPECT_EQ(0, plain.Read().nStatus);
}

TEST_F(rpcserver_http_tests, dummy_worker_and_stop)
{
    StartDummyRPCThread();
    EXPECT_TRUE(IsRPCRunning());
    // The named timers run while the dummy worker does.
    std::promise<void> promise;
    ASSERT_TRUE(RPCRunLater("dummytest", [&] { promise.set_value(); }, 0));
    EXPECT_EQ(std::future_status::ready, promise.get_future().wait_for(std::chrono::seconds(5)));
    StopRPCThreads();
    EXPECT_FALSE(IsRPCRunning());
    EXPECT_FALSE(RPCRunLater("dummytest", [] {}, 0));

    // The stop does not wait for idle kept-alive clients to time out.
    SetRPCRequestTimeout(60000);
    Start();
    CTestClient idle(nPort);
    ASSERT_TRUE(idle.Send(Request(HELP_STOP)));
    EXPECT_EQ(200, idle.Read().nStatus);
    std::future<void> stopped = std::async(std::launch::async, [] { StopRPCThreads(); });
    EXPECT_EQ(std::future_status::ready, stopped.wait_for(std::chrono::seconds(10)));
    EXPECT_TRUE(idle.Closed());
}
