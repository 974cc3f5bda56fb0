/*
 * Checks the REST interface at three depths: RESTReplyForPath() alone, HTTPReq_REST() writing to
 * an in-memory connection, and the running RPC server over a loopback socket. A harness chain
 * supplies a known block, and the expected bodies of successful replies come from the RPC table,
 * from TxToJSON() or from serializing that block, so the REST output must agree with them byte for
 * byte. Warm-up state and mapArgs are shared by the whole process, so the tests that change them
 * put them back.
 */
#include "test/chain_harness.h"

#include "json/json_spirit_writer.h"
#include "main.h"
#include "rest.h"
#include "rpcprotocol.h"
#include "rpcserver.h"
#include "streams.h"
#include "utilstrencodings.h"
#include "version.h"

#include <gtest/gtest.h>

#include <boost/asio/ip/tcp.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <sstream>
#include <string>

using namespace json_spirit;

namespace {

// Runs a method through the RPC table without a server. A null b is left out, so the method sees a
// single argument; a null second argument therefore cannot be passed through here.
Value Call(const std::string& method, const Value& a, const Value& b = Value())
{
    Array params;
    params.push_back(a);
    if (!b.is_null())
        params.push_back(b);
    return tableRPC.execute(method, params);
}

// The block is created and submitted in separate steps so that the test keeps its contents to
// compare with. It is the last one added, on top of one mined block, and strHash is its hash as
// used in the paths.
class RESTTest : public ::testing::Test
{
protected:
    CChainHarness node;
    CBlock block;
    std::string strHash;

    void SetUp() override
    {
        ASSERT_TRUE(node.MineBlock());
        block = node.CreateBlock();
        ASSERT_TRUE(node.ProcessBlock(block));
        strHash = block.GetHash().GetHex();
    }
};

} // namespace

TEST_F(RESTTest, BlockFormatsMatchTheRPCAnswers)
{
    // Text and JSON bodies are the RPC answer plus one newline; the binary body below is the bare
    // serialization with nothing added.
    const CRESTReply hex = RESTReplyForPath("/rest/block/" + strHash + ".hex");
    EXPECT_EQ(hex.nStatus, 200);
    EXPECT_EQ(hex.strContentType, "text/plain");
    EXPECT_EQ(hex.strBody, Call("getblock", strHash, false).get_str() + "\n");

    const CRESTReply bin = RESTReplyForPath("/rest/block/notxdetails/" + strHash + ".bin");
    EXPECT_EQ(bin.nStatus, 200);
    EXPECT_EQ(bin.strContentType, "application/octet-stream");
    CDataStream ss(SER_NETWORK, PROTOCOL_VERSION);
    ss << block;
    EXPECT_EQ(bin.strBody, std::string(ss.begin(), ss.end()));

    const CRESTReply json = RESTReplyForPath("/rest/block/notxdetails/" + strHash + ".json");
    EXPECT_EQ(json.nStatus, 200);
    EXPECT_EQ(json.strContentType, "application/json");
    EXPECT_EQ(json.strBody, write_string(Call("getblock", strHash)) + "\n");

    // The full form carries the transaction objects in place of their ids.
    Object expected = Call("getblock", strHash).get_obj();
    Array vTx;
    // These objects are built with a null block hash, unlike the single-transaction reply in
    // TransactionFormats, which is built with the real one.
    for (const CTransaction& tx : block.vtx) {
        Object objTx;
        TxToJSON(tx, uint256(), objTx);
        vTx.push_back(objTx);
    }
    // A json_spirit Object is a list of pairs written in order, so the value is replaced in place:
    // removing "tx" and adding it again could move it and change the text.
    for (Pair& pair : expected) {
        if (pair.name_ == "tx")
            pair.value_ = vTx;
    }
    EXPECT_EQ(RESTReplyForPath("/rest/block/" + strHash + ".json").strBody, write_string(Value(expected)) + "\n");

    // Upper-case digits name the same block; a second extension is ignored.
    std::string strUpper = strHash;
    std::transform(strUpper.begin(), strUpper.end(), strUpper.begin(), [](char c) { return char(std::toupper((unsigned char)c)); });
    EXPECT_EQ(RESTReplyForPath("/rest/block/" + strUpper + ".hex").strBody, hex.strBody);
    EXPECT_EQ(RESTReplyForPath("/rest/block/notxdetails/" + strHash + ".json.bin").strBody, json.strBody);
}

TEST_F(RESTTest, TransactionFormats)
{
    const CTransaction& tx = block.vtx[0];
    const std::string strTx = tx.GetHash().GetHex();
    const CRESTReply json = RESTReplyForPath("/rest/tx/" + strTx + ".json");
    ASSERT_EQ(json.nStatus, 200) << json.strBody;
    Object expected;
    {
        LOCK(cs_main);
        TxToJSON(tx, block.GetHash(), expected);
    }
    EXPECT_EQ(json.strBody, write_string(Value(expected)) + "\n");
    // Nothing is mined after SetUp(), so the block itself is the one confirmation.
    EXPECT_EQ(find_value(expected, "confirmations"), Value(1));

    CDataStream ss(SER_NETWORK, PROTOCOL_VERSION);
    ss << tx;
    EXPECT_EQ(RESTReplyForPath("/rest/tx/" + strTx + ".bin").strBody, std::string(ss.begin(), ss.end()));
    EXPECT_EQ(RESTReplyForPath("/rest/tx/" + strTx + ".hex").strBody, HexStr(ss.begin(), ss.end()) + "\n");
}

TEST_F(RESTTest, Errors)
{
    const std::string strFormats = "output format not found (available: .bin, .hex, .json)\r\n";
    // 64 hex digits make a well-formed hash, so these paths get past the hash check and fail at
    // the lookup.
    const std::string strUnknown(64, 'e');
    // The cases fix the order of the checks: route, hash, lookup, format. A 63-digit or 65-digit
    // hash, or one of the right length with a "g" in it, gives 400 before any lookup. Without a
    // slash after it, "notxdetails" is itself taken as a hash. Only a missing route gives a body
    // without a line end.
    const struct {
        std::string strPath;
        int nStatus;
        std::string strBody;
    } vCases[] = {
        {"/rest/block/" + strHash, 404, strFormats},
        {"/rest/block/" + strHash + ".xml", 404, strFormats},
        {"/rest/block/" + strHash + "..json", 404, strFormats},
        {"/rest/tx/" + block.vtx[0].GetHash().GetHex(), 404, strFormats},
        {"/rest/tx/" + block.vtx[0].GetHash().GetHex() + ".xml", 404, strFormats},
        // The object is looked up before the format.
        {"/rest/block/" + strUnknown + ".xml", 404, strUnknown + " not found\r\n"},
        {"/rest/block/" + strUnknown + ".json", 404, strUnknown + " not found\r\n"},
        {"/rest/tx/" + strUnknown + ".json", 404, strUnknown + " not found\r\n"},
        {"/rest/block/" + strHash.substr(1) + ".json", 400, "Invalid hash: " + strHash.substr(1) + "\r\n"},
        {"/rest/block/" + strHash + "0.json", 400, "Invalid hash: " + strHash + "0\r\n"},
        {"/rest/tx/" + strHash.substr(1) + "g.hex", 400, "Invalid hash: " + strHash.substr(1) + "g\r\n"},
        {"/rest/tx/.json", 400, "Invalid hash: \r\n"},
        {"/rest/block/notxdetails", 400, "Invalid hash: notxdetails\r\n"},
        {"/rest/", 404, "Not Found"},
        {"/rest/blocks/" + strHash + ".json", 404, "Not Found"},
        {"/rest/tx", 404, "Not Found"},
    };
    for (const auto& test : vCases) {
        const CRESTReply reply = RESTReplyForPath(test.strPath);
        EXPECT_EQ(reply.nStatus, test.nStatus) << test.strPath;
        EXPECT_EQ(reply.strBody, test.strBody) << test.strPath;
        EXPECT_EQ(reply.strContentType, "text/plain") << test.strPath;
        EXPECT_EQ(reply.fNoRoute, test.strBody == "Not Found") << test.strPath;
    }
    EXPECT_EQ(AvailableDataFormatsString(), ".bin, .hex, .json");
}

namespace {

/** A connection whose stream is a string buffer. */
class CStringConnection : public AcceptedConnection
{
public:
    // Code under test writes here through stream(), and the tests read it back with ss.str().
    // Since close() does nothing, the text stays available.
    std::stringstream ss;
    std::iostream& stream() override { return ss; }
    std::string peer_address_to_string() const override { return "127.0.0.1"; }
    void close() override {}
};

struct CWrittenReply {
    // Keeps its trailing '\r', because std::getline() splits at '\n' alone; the expected status
    // lines include it.
    std::string strStatusLine;
    std::map<std::string, std::string> mapHeaders;
    std::string strBody;
};

CWrittenReply ParseWritten(const std::string& str)
{
    CWrittenReply reply;
    const size_t nEnd = str.find("\r\n\r\n");
    EXPECT_NE(nEnd, std::string::npos);
    std::istringstream head(str.substr(0, nEnd));
    std::string strLine;
    std::getline(head, reply.strStatusLine);
    while (std::getline(head, strLine)) {
        const size_t nColon = strLine.find(": ");
        reply.mapHeaders[strLine.substr(0, nColon)] = strLine.substr(nColon + 2, strLine.size() - nColon - 3);
    }
    reply.strBody = str.substr(nEnd + 4);
    return reply;
}

/** Ends the start-up state for the test and puts it back afterwards. */
class RESTEntryTest : public RESTTest
{
protected:
    bool fWasInWarmup = false;

    void SetUp() override
    {
        RESTTest::SetUp();
        // An ASSERT failing in the base SetUp() returns from that function alone, so the state is
        // still recorded here for TearDown().
        fWasInWarmup = RPCIsInWarmup();
    }

    // Works in both directions, since a test may have ended the warm-up or started it. If the
    // state already matches, neither branch runs.
    void TearDown() override
    {
        if (fWasInWarmup && !RPCIsInWarmup())
            SetRPCWarmupStarted("RPC server started");
        if (!fWasInWarmup && RPCIsInWarmup())
            SetRPCWarmupFinished();
    }
};

} // namespace

TEST_F(RESTEntryTest, RepliesOnTheConnection)
{
    // Both a good path and one without a route get 503, so warm-up is checked before the path is
    // examined.
    SetRPCWarmupStarted("Loading block index...");
    for (const std::string& strPath : {"/rest/block/" + strHash + ".hex", std::string("/rest/nothing")}) {
        CStringConnection conn;
        EXPECT_FALSE(HTTPReq_REST(&conn, strPath, {}, true));
        const CWrittenReply reply = ParseWritten(conn.ss.str());
        // No reason phrase is written for 503, which leaves the space before the '\r'.
        EXPECT_EQ(reply.strStatusLine, "HTTP/1.1 503 \r");
        EXPECT_EQ(reply.strBody, "Service temporarily unavailable: Loading block index...\r\n");
        EXPECT_EQ(reply.mapHeaders.at("Connection"), "close");
    }
    SetRPCWarmupFinished();

    {
        CStringConnection conn;
        EXPECT_TRUE(HTTPReq_REST(&conn, "/rest/block/" + strHash + ".bin", {}, true));
        const CWrittenReply reply = ParseWritten(conn.ss.str());
        EXPECT_EQ(reply.strStatusLine, "HTTP/1.1 200 OK\r");
        EXPECT_EQ(reply.mapHeaders.at("Connection"), "keep-alive");
        EXPECT_EQ(reply.mapHeaders.at("Content-Type"), "application/octet-stream");
        EXPECT_EQ(reply.strBody, RESTReplyForPath("/rest/block/" + strHash + ".bin").strBody);
        // On a connection that stays open the client has only this length to find the end of the
        // body.
        EXPECT_EQ(reply.mapHeaders.at("Content-Length"), std::to_string(reply.strBody.size()));
    }
    {
        CStringConnection conn;
        // The result is still true although the connection will close: it reports a successful
        // reply, while the header carries the caller's wish.
        EXPECT_TRUE(HTTPReq_REST(&conn, "/rest/block/" + strHash + ".json", {}, false));
        const CWrittenReply reply = ParseWritten(conn.ss.str());
        EXPECT_EQ(reply.mapHeaders.at("Connection"), "close");
        EXPECT_EQ(reply.mapHeaders.at("Content-Type"), "application/json");
        EXPECT_EQ(reply.strBody.back(), '\n');
    }
    {
        // Errors close the connection whatever it asked for.
        CStringConnection conn;
        EXPECT_FALSE(HTTPReq_REST(&conn, "/rest/block/" + strHash + ".xml", {}, true));
        const CWrittenReply reply = ParseWritten(conn.ss.str());
        EXPECT_EQ(reply.strStatusLine, "HTTP/1.1 404 Not Found\r");
        EXPECT_EQ(reply.mapHeaders.at("Connection"), "close");
        EXPECT_EQ(reply.mapHeaders.at("Content-Type"), "text/plain");
        EXPECT_EQ(reply.strBody, "output format not found (available: .bin, .hex, .json)\r\n");
    }
    {
        CStringConnection conn;
        EXPECT_FALSE(HTTPReq_REST(&conn, "/rest/", {}, true));
        const CWrittenReply reply = ParseWritten(conn.ss.str());
        EXPECT_EQ(reply.strStatusLine, "HTTP/1.1 404 Not Found\r");
        EXPECT_EQ(reply.strBody, "Not Found");
        EXPECT_EQ(reply.mapHeaders.at("Connection"), "close");
    }
}

namespace {

int FreePort()
{
    // Binding to port 0 lets the system choose a free port. The acceptor is destroyed on return,
    // which releases the port for the server to bind.
    boost::asio::io_context io;
    boost::asio::ip::tcp::acceptor acceptor(io, boost::asio::ip::tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), 0));
    return acceptor.local_endpoint().port();
}

/** One HTTP/1.0 GET on a fresh connection; the whole answer, read until the server closes (5 s at most). */
std::string Get(int nPort, const std::string& strPath)
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return "";
    // The five seconds limit each single send or receive call, not the exchange as a whole.
    timeval tv{5, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof(tv));
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(nPort);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string strAnswer;
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0) {
        const std::string strRequest = "GET " + strPath + " HTTP/1.0\r\n\r\n";
        if (send(fd, strRequest.data(), strRequest.size(), 0) == ssize_t(strRequest.size())) {
            char buf[65536];
            // Zero from recv() means the server closed, and a negative value an error or timeout;
            // both end the loop and keep what has arrived. The count caps the reads at 1000, so a
            // server that keeps sending cannot hold the test forever.
            for (int i = 0; i < 1000; i++) {
                const ssize_t n = recv(fd, buf, sizeof(buf), 0);
                if (n <= 0)
                    break;
                strAnswer.append(buf, n);
            }
        }
    }
    close(fd);
    return strAnswer;
}

} // namespace

TEST_F(RESTEntryTest, ServedOnlyWithTheOption)
{
    if (RPCIsInWarmup())
        SetRPCWarmupFinished();
    const std::map<std::string, std::string> mapArgsSaved = mapArgs;
    const int nPort = FreePort();
    mapArgs["-rpcport"] = std::to_string(nPort);
    mapArgs["-rpcuser"] = "user";
    mapArgs["-rpcpassword"] = "secret";
    mapArgs["-rest"] = "1";
    // Registered before the threads start, so the first request already finds the handler.
    SetRPCRESTHandler(&HTTPReq_REST);
    StartRPCThreads();
    ASSERT_TRUE(IsRPCRunning());

    const CWrittenReply hex = ParseWritten(Get(nPort, "/rest/block/" + strHash + ".hex"));
    EXPECT_EQ(hex.strStatusLine, "HTTP/1.1 200 OK\r");
    EXPECT_EQ(hex.strBody, Call("getblock", strHash, false).get_str() + "\n");
    const CWrittenReply json = ParseWritten(Get(nPort, "/rest/block/notxdetails/" + strHash + ".json"));
    EXPECT_EQ(json.strBody, write_string(Call("getblock", strHash)) + "\n");

    // The server keeps running, so the option must be read for each request. The path that just
    // gave 200 now gets the same status and body as a path without a route.
    mapArgs["-rest"] = "0";
    const CWrittenReply refused = ParseWritten(Get(nPort, "/rest/block/" + strHash + ".hex"));
    EXPECT_EQ(refused.strStatusLine, "HTTP/1.1 404 Not Found\r");
    EXPECT_EQ(refused.strBody, "Not Found");

    // The threads stop first, because while they run they may still use the handler and the
    // arguments that are reset next.
    StopRPCThreads();
    SetRPCRESTHandler(nullptr);
    mapArgs = mapArgsSaved;
}
