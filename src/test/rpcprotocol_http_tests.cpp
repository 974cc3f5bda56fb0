#include "rpcprotocol.h"

#include "clientversion.h"
#include "json/json_spirit_reader.h"
#include "json/json_spirit_writer.h"
#include "tinyformat.h"
#include "utiltime.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>

using namespace json_spirit;

namespace {

struct CMockTime {
    explicit CMockTime(int64_t n) { SetMockTime(n); }
    ~CMockTime() { SetMockTime(0); }
};

Value Parse(const std::string& str)
{
    Value v;
    EXPECT_TRUE(read_string(str, v)) << str;
    return v;
}

} // namespace

TEST(rpcprotocol_http_tests, request_line)
{
    struct Case {
        const char* line;
        bool fOk;
        const char* method;
        const char* uri;
        int proto;
    };
    const Case cases[] = {
        {"POST / HTTP/1.1\r\n", true, "POST", "/", 1},
        {"GET /rest/tx/ab.json HTTP/1.0\r\n", true, "GET", "/rest/tx/ab.json", 0},
        {"POST /\n", true, "POST", "/", 0},
        {"POST / HTTP/2.0\r\n", true, "POST", "/", 0},
        {"POST / HTTP/1.12\r\n", true, "POST", "/", 12},
        {"POST  / HTTP/1.1\r\n", false, "", "", 0}, // two blanks: the URI word is empty
        {"PUT / HTTP/1.1\r\n", false, "", "", 0},
        {"post / HTTP/1.1\r\n", false, "", "", 0},
        {"POST x HTTP/1.1\r\n", false, "", "", 0},
        {"POST\r\n", false, "", "", 0},
        {"", false, "", "", 0},
    };
    for (const Case& c : cases) {
        std::istringstream in(c.line);
        int proto = -1;
        std::string method, uri;
        EXPECT_EQ(c.fOk, ReadHTTPRequestLine(in, proto, method, uri)) << c.line;
        if (c.fOk) {
            EXPECT_EQ(c.method, method);
            EXPECT_EQ(c.uri, uri);
            EXPECT_EQ(c.proto, proto) << c.line;
        }
    }
    // An endless request line is refused once it passes the cap, without reading on.
    std::istringstream in("GET /" + std::string(MAX_HTTP_HEADER_BYTES, 'a') + " HTTP/1.1\r\n");
    int proto;
    std::string method, uri;
    EXPECT_FALSE(ReadHTTPRequestLine(in, proto, method, uri));
}

TEST(rpcprotocol_http_tests, headers)
{
    std::istringstream in("Content-Length: 12\r\n"
                          "  X-Thing  :  a value \r\n"
                          "no colon here\r\n"
                          "x-thing: second\r\n"
                          "CONTENT-LENGTH: 5\r\n"
                          "\r\n"
                          "body");
    std::map<std::string, std::string> headers;
    EXPECT_EQ(5, ReadHTTPHeaders(in, headers));
    EXPECT_FALSE(in.fail());
    EXPECT_EQ(2u, headers.size());
    EXPECT_EQ("second", headers["x-thing"]);
    EXPECT_EQ("5", headers["content-length"]);
    std::string rest;
    std::getline(in, rest);
    EXPECT_EQ("body", rest);

    const std::pair<const char*, int> lengths[] = {{"abc", 0}, {"-7", -7}, {"+9x", 9}, {"", 0}, {"99999999999", 2147483647}};
    for (const auto& l : lengths) {
        std::istringstream s(std::string("Content-Length: ") + l.first + "\r\n\r\n");
        std::map<std::string, std::string> h;
        EXPECT_EQ(l.second, ReadHTTPHeaders(s, h)) << l.first;
    }
}

TEST(rpcprotocol_http_tests, header_caps_fail_the_stream)
{
    std::string strMany;
    for (int i = 0; i <= MAX_HTTP_HEADER_LINES; i++)
        strMany += "x-h" + std::to_string(i) + ": v\r\n";
    strMany += "\r\n";
    const std::string strLong = "x-long: " + std::string(MAX_HTTP_HEADER_BYTES, 'v') + "\r\n\r\n";
    std::string strManyBytes;
    for (int i = 0; i < 8; i++)
        strManyBytes += "x-h" + std::to_string(i) + ": " + std::string(MAX_HTTP_HEADER_BYTES / 8, 'v') + "\r\n";
    strManyBytes += "\r\n";
    for (const std::string& str : {strMany, strLong, strManyBytes}) {
        std::istringstream in(str);
        std::map<std::string, std::string> headers;
        ReadHTTPHeaders(in, headers);
        EXPECT_TRUE(in.fail());
    }
}

// The head scan stops waiting exactly where the stream readers would stop reading.
TEST(rpcprotocol_http_tests, request_head_scan)
{
    const std::string strLong(MAX_HTTP_HEADER_BYTES, 'x');
    std::string strManyLines = "GET / HTTP/1.1\r\n";
    for (int i = 0; i < MAX_HTTP_HEADER_LINES; i++)
        strManyLines += "X-A: 1\r\n";
    const struct {
        std::string text;
        HTTPHeadScan scan;
        size_t nHeadEnd;
    } cases[] = {
        {"", HTTPHeadScan::INCOMPLETE, 0},
        {"POST / HTTP/1.1\r\nContent-Length: 2\r", HTTPHeadScan::INCOMPLETE, 0},
        {"POST / HTTP/1.1\r\nContent-Length: 2\r\n\r\n{}", HTTPHeadScan::COMPLETE, 38},
        {"POST / HTTP/1.0\n\n", HTTPHeadScan::COMPLETE, 17},
        {"GET / HTTP/1.1\r\n\r\nGET / HTTP/1.1\r\n\r\n", HTTPHeadScan::COMPLETE, 18},
        {"GET /" + strLong, HTTPHeadScan::LINE_TOO_LONG, 0},
        {strLong + "\n\n", HTTPHeadScan::COMPLETE, MAX_HTTP_HEADER_BYTES + 2},
        {"GET / HTTP/1.1\r\nX: " + strLong + "\r\n\r\n", HTTPHeadScan::HEADERS_TOO_LARGE, 0},
        {"GET / HTTP/1.1\r\nX: " + strLong, HTTPHeadScan::HEADERS_TOO_LARGE, 0},
        {strManyLines, HTTPHeadScan::HEADERS_TOO_LARGE, 0},
        {strManyLines.substr(0, strManyLines.size() - 8) + "\r\n", HTTPHeadScan::COMPLETE, strManyLines.size() - 6},
    };
    for (const auto& c : cases) {
        size_t nHeadEnd = 0;
        EXPECT_EQ(int(c.scan), int(ScanHTTPRequestHead(c.text, nHeadEnd))) << c.text.substr(0, 60);
        if (c.scan != HTTPHeadScan::COMPLETE)
            continue;
        EXPECT_EQ(c.nHeadEnd, nHeadEnd) << c.text.substr(0, 60);
        // The head reads in full from a stream without tripping a limit.
        std::istringstream in(c.text.substr(0, nHeadEnd));
        int proto = 0;
        std::string method, uri;
        ReadHTTPRequestLine(in, proto, method, uri);
        std::map<std::string, std::string> headers;
        ReadHTTPHeaders(in, headers);
        EXPECT_FALSE(in.fail()) << c.text.substr(0, 60);
    }
}

TEST(rpcprotocol_http_tests, message_body_and_connection)
{
    struct Case {
        std::string text;
        int proto;
        size_t maxSize;
        int nStatus;
        std::string body;
        std::string connection;
    };
    const Case cases[] = {
        {"Content-Length: 4\r\n\r\nabcdEXTRA", 1, 100, 200, "abcd", "keep-alive"},
        {"\r\n", 1, 100, 200, "", "keep-alive"},
        {"Connection: Close\r\n\r\n", 1, 100, 200, "", "keep-alive"},
        {"Connection: close\r\n\r\n", 1, 100, 200, "", "close"},
        {"\r\n", 0, 100, 200, "", "close"},
        {"Connection: keep-alive\r\n\r\n", 0, 100, 200, "", "keep-alive"},
        {"Content-Length: 10\r\n\r\nshort", 1, 100, 500, "", ""},
        {"Content-Length: -1\r\n\r\n", 1, 100, 400, "", ""},
        {"Content-Length: 101\r\n\r\n" + std::string(101, 'x'), 1, 100, 413, "", ""},
        {"Content-Length: 33554433\r\n\r\n", 1, MAX_HTTP_BODY_SIZE, 413, "", ""},
    };
    for (const Case& c : cases) {
        std::istringstream in(c.text);
        std::map<std::string, std::string> headers;
        std::string body = "old";
        EXPECT_EQ(c.nStatus, ReadHTTPMessage(in, headers, body, c.proto, c.maxSize)) << c.text;
        EXPECT_EQ(c.body, body);
        if (!c.connection.empty()) {
            EXPECT_EQ(c.connection, headers["connection"]) << c.text;
        }
    }
}

// A body larger than one read step arrives whole.
TEST(rpcprotocol_http_tests, body_over_several_steps)
{
    std::string strBody(HTTP_BODY_READ_STEP * 2 + 17, 'q');
    strBody[HTTP_BODY_READ_STEP] = 'Z';
    std::istringstream in(strBody);
    std::string body;
    EXPECT_EQ(200, ReadHTTPMessageBody(in, strBody.size(), body));
    EXPECT_EQ(strBody, body);
}

TEST(rpcprotocol_http_tests, reply_texts)
{
    CMockTime mock(1600000000);
    const std::string strServer = "Server: tolva-json-rpc/" + FormatFullVersion() + "\r\n";
    EXPECT_EQ("HTTP/1.1 200 OK\r\n"
              "Date: Sun, 13 Sep 2020 12:26:40 +0000\r\n"
              "Connection: keep-alive\r\n"
              "Content-Length: 3\r\n"
              "Content-Type: application/json\r\n" +
                  strServer + "\r\n{}\n",
              HTTPReply(200, "{}\n", true));
    EXPECT_EQ("HTTP/1.1 503 \r\n"
              "Date: Sun, 13 Sep 2020 12:26:40 +0000\r\n"
              "Connection: close\r\n"
              "Content-Length: 0\r\n"
              "Content-Type: text/plain\r\n" +
                  strServer + "\r\n",
              HTTPReply(503, "ignored", false, true, "text/plain"));

    const std::pair<int, const char*> pages[] = {{400, "Bad Request"}, {403, "Forbidden"}, {404, "Not Found"},
                                                 {413, "Request Entity Too Large"}, {500, "Internal Server Error"}};
    for (const auto& page : pages) {
        const std::string str = HTTPError(page.first, true);
        EXPECT_EQ(0u, str.find(strprintf("HTTP/1.1 %d %s\r\n", page.first, page.second)));
        EXPECT_NE(std::string::npos, str.find("Content-Type: text/plain\r\n"));
        EXPECT_NE(std::string::npos, str.find("Connection: keep-alive\r\n"));
        EXPECT_EQ(std::string("\r\n\r\n") + page.second, str.substr(str.size() - strlen(page.second) - 4));
    }
}

TEST(rpcprotocol_http_tests, unauthorized_page_is_fixed)
{
    CMockTime mock(1600000000);
    for (bool fKeepAlive : {false, true}) {
        const std::string str = HTTPError(401, fKeepAlive, true);
        EXPECT_EQ(0u, str.find("HTTP/1.0 401 Authorization Required\r\n"
                               "Date: Sun, 13 Sep 2020 12:26:40 +0000\r\n"));
        EXPECT_NE(std::string::npos, str.find("WWW-Authenticate: Basic realm=\"jsonrpc\"\r\n"));
        EXPECT_NE(std::string::npos, str.find("Content-Length: 296\r\n"));
        EXPECT_EQ(std::string::npos, str.find("Connection:"));
        const size_t nBody = str.find("\r\n\r\n") + 4;
        EXPECT_EQ(296u, str.size() - nBody);
        EXPECT_EQ("</HTML>\r\n", str.substr(str.size() - 9));
    }
}

TEST(rpcprotocol_http_tests, request_object)
{
    struct Case {
        const char* json;
        int nCode; // 0: parses
        const char* message;
        const char* id;
    };
    const Case cases[] = {
        {R"({"method":"getinfo","params":[],"id":7})", 0, "", "7"},
        {R"({"jsonrpc":"1.0","method":"getinfo","id":"x"})", 0, "", "\"x\""},
        {R"({"method":"getinfo","params":null,"id":{"a":1}})", 0, "", "{\"a\":1}"},
        {R"({"method":"getinfo"})", 0, "", "null"},
        {R"([1])", -32600, "Invalid Request object", "null"},
        {R"({"id":3})", -32600, "Missing method", "3"},
        {R"({"method":null,"id":3})", -32600, "Missing method", "3"},
        {R"({"method":5,"id":4})", -32600, "Method must be a string", "4"},
        {R"({"method":"x","params":{},"id":5})", -32600, "Params must be an array", "5"},
    };
    for (const Case& c : cases) {
        JSONRequest jreq;
        try {
            jreq.parse(Parse(c.json));
            EXPECT_EQ(0, c.nCode) << c.json;
            EXPECT_EQ("getinfo", jreq.strMethod);
        } catch (const Object& err) {
            EXPECT_EQ(c.nCode, find_value(err, "code").get_int()) << c.json;
            EXPECT_EQ(c.message, find_value(err, "message").get_str());
        }
        EXPECT_EQ(c.id, write_string(jreq.id)) << c.json;
    }
    JSONRequest jreq;
    jreq.parse(Parse(R"({"method":"m","params":[1,"two"],"id":1})"));
    EXPECT_EQ("[1,\"two\"]", write_string(Value(jreq.params)));
    // Parsed from a value given up, the params are the same, and taken rather than copied.
    Value valGiven = Parse(R"({"method":"m","params":[1,"two"],"id":1})");
    JSONRequest jreqMoved;
    jreqMoved.parse(std::move(valGiven));
    EXPECT_EQ("m", jreqMoved.strMethod);
    EXPECT_EQ("1", write_string(jreqMoved.id));
    EXPECT_EQ("[1,\"two\"]", write_string(Value(jreqMoved.params)));
    JSONRequest jreqNoParams;
    jreqNoParams.parse(Parse(R"({"method":"m","id":2})"));
    EXPECT_TRUE(jreqNoParams.params.empty());
}

// The calls of a batch are counted on its text, before it is parsed: strings and nested values
// hide their commas and brackets, and counting stops one past the limit.
TEST(rpcprotocol_http_tests, top_level_array_elements)
{
    const struct {
        const char* pszBody;
        size_t nLimit;
        size_t nCount;
    } cases[] = {
        {"", 10, 0},
        {"{\"method\":\"help\"}", 10, 0},
        {"5", 10, 0},
        {"[]", 10, 0},
        {" \r\n\t[ \n ]", 10, 0},
        {"[1]", 10, 1},
        {"[1,2,3]", 10, 3},
        {"  [{\"a\":[1,2],\"b\":{\"c\":3,\"d\":4}},[5,6]]", 10, 2},
        {"[\"a,b]\",\"c\\\",d\",\"\\\\\",7]", 10, 4},
        // Runs of backslashes before a quote: an odd run escapes it, an even one does not.
        {"[\"\\\\\\\",]\",1]", 10, 2},
        {"[\"\\\\\\\\\",1,2]", 10, 3},
        {"[\"x,\\\\\\\\\\\"\",9]", 10, 2},
        {"[1,\"unterminated, ]", 10, 2},
        {"[1,2,3,4]", 3, 4},
        {"[1,2,3,4,5,6,7]", 3, 4},
        {"[1,2,3]", 3, 3},
        {"[1,2", 10, 2},
        {"[1,2]]]]", 10, 2},
        {"[,,]", 10, 3},
        {"[1]x", 10, 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CountTopLevelArrayElements(c.pszBody, c.nLimit), c.nCount) << c.pszBody;
}

TEST(rpcprotocol_http_tests, replies)
{
    EXPECT_EQ("{\"result\":5,\"error\":null,\"id\":7}\n", JSONRPCReply(5, Value::null, 7));
    const Object err = JSONRPCError(-32601, "Method not found");
    EXPECT_EQ("{\"result\":null,\"error\":{\"code\":-32601,\"message\":\"Method not found\"},\"id\":\"a\"}\n",
              JSONRPCReply(5, err, "a"));

    const std::pair<int, int> statuses[] = {{-32600, 400}, {-32601, 404}, {-28, 500}, {-32700, 500}, {-1, 500}, {-5, 500}};
    for (const auto& s : statuses) {
        std::ostringstream out;
        ErrorReply(out, JSONRPCError(s.first, "m"), 1);
        const std::string str = out.str();
        EXPECT_EQ(0u, str.find(strprintf("HTTP/1.1 %d ", s.second))) << s.first;
        EXPECT_NE(std::string::npos, str.find("Connection: close\r\n"));
        EXPECT_EQ(strprintf("{\"result\":null,\"error\":{\"code\":%d,\"message\":\"m\"},\"id\":1}\n", s.first),
                  str.substr(str.find("\r\n\r\n") + 4));
    }
}
