/*
 * Carries JSON-RPC over HTTP: it reads a request's head and body, takes the JSON envelope apart
 * and builds the replies. From a stream, ReadHTTPRequestLine comes first and ReadHTTPMessage after
 * it; ScanHTTPRequestHead instead measures a head held in a buffer, under the same size limits.
 * JSONRequest::parse fills in id, strMethod and params, and throws a JSONRPCError object on a
 * malformed envelope. JSONRPCReply makes the body of an answer and HTTPReply puts the header
 * before it. Apart from cached date and version texts, no state is kept between calls.
 */
#include "rpcprotocol.h"

#include "clientversion.h"
#include "json/json_spirit_writer.h"
#include "tinyformat.h"
#include "util.h"
#include "utilstrencodings.h"
#include "utiltime.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdint>
#include <cstring>
#include <vector>

using namespace json_spirit;

Object JSONRPCError(int code, const std::string& message)
{
    Object error;
    error.push_back(Pair("code", code));
    error.push_back(Pair("message", message));
    return error;
}

// Writes all three members in every case. A non-null error wins: the result is then replaced by
// null, so a reply cannot carry both.
Object JSONRPCReplyObj(const Value& result, const Value& error, const Value& id)
{
    Object reply;
    reply.push_back(Pair("result", error.is_null() ? result : Value()));
    reply.push_back(Pair("error", error));
    reply.push_back(Pair("id", id));
    return reply;
}

// Counts a batch's elements from the raw text, without building JSON values or validating it. Text
// that is not an array gives 0, and nLimit + 1 means more than nLimit. "[[1,2],3]" gives 2, as the
// inner comma lies at depth 2. With nLimit 2, "[1,2,3]" stops at the second comma and gives 3.
size_t CountTopLevelArrayElements(const std::string& strBody, size_t nLimit)
{
    size_t i = strBody.find_first_not_of(" \t\n\r");
    if (i == std::string::npos || strBody[i] != '[') return 0;
    // Elements are the commas at the top level plus one, when anything stands between the brackets.
    size_t nCommas = 0;
    bool fAny = false;
    int nDepth = 1;
    bool fInString = false;
    for (i++; i < strBody.size(); i++) {
        const char c = strBody[i];
        if (fInString) {
            // The string ends at the next quote after an even run of backslashes; found with
            // memchr, since a batch may carry a text of megabytes.
            while (true) {
                const void* pQuote = std::memchr(strBody.data() + i, '"', strBody.size() - i);
                if (!pQuote) return fAny ? nCommas + 1 : 0;
                i = static_cast<const char*>(pQuote) - strBody.data();
                // One backslash escapes the quote; two are an escaped backslash and leave the
                // quote as the string's end. The walk back needs no bound, as it stops at the
                // opening quote at the latest.
                size_t nBackslashes = 0;
                while (strBody[i - 1 - nBackslashes] == '\\') nBackslashes++;
                if (nBackslashes % 2 == 0) break;
                i++;
            }
            fInString = false;
            continue;
        }
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r') continue;
        if (c == ']' || c == '}') {
            // Leaves the loop before fAny is set, so "[]" gives 0. Brackets and braces share one
            // depth; whether they pair up is not checked.
            if (--nDepth == 0) break;
        } else if (c == '[' || c == '{') {
            nDepth++;
        } else if (c == '"') {
            fInString = true;
        } else if (c == ',' && nDepth == 1) {
            if (++nCommas >= nLimit) return nLimit + 1;
        }
        fAny = true;
    }
    return fAny ? nCommas + 1 : 0;
}

// The closing newline belongs to the body, so HTTPReply counts it in Content-Length.
std::string JSONRPCReply(const Value& result, const Value& error, const Value& id)
{
    return write_string(Value(JSONRPCReplyObj(result, error, id))) + "\n";
}

//
// HTTP and the JSON-RPC envelope
//

namespace {
/**
 * Reads up to "\n" (dropped) into line. False at the end of the stream before any byte, or when
 * nMax bytes come without a newline (the stream is then failed).
 */
bool ReadHTTPLine(std::istream& stream, std::string& line, size_t nMax)
{
    line.clear();
    // Reading from the buffer directly bypasses the stream's own bookkeeping, so its state bits
    // are set by hand below.
    std::streambuf* buf = stream.rdbuf();
    if (!stream.good() || !buf) {
        stream.setstate(std::ios::failbit);
        return false;
    }
    while (true) {
        const int c = buf->sbumpc();
        if (c == std::char_traits<char>::eof()) {
            // A last line without a newline is still returned, with eofbit alone. An end before
            // any byte also sets failbit. A line that is too long sets failbit without eofbit,
            // which is how ReadHTTPHeaders recognises it.
            stream.setstate(line.empty() ? (std::ios::eofbit | std::ios::failbit) : std::ios::eofbit);
            return !line.empty();
        }
        if (c == '\n')
            return true;
        // Tested after the newline, so a line of exactly nMax bytes is accepted.
        if (line.size() >= nMax) {
            stream.setstate(std::ios::failbit);
            return false;
        }
        line.push_back(char(c));
    }
}

std::string TrimWhitespace(const std::string& str)
{
    const char* ws = " \t\r\n\f\v";
    const size_t nBegin = str.find_first_not_of(ws);
    if (nBegin == std::string::npos)
        return "";
    const size_t nEnd = str.find_last_not_of(ws);
    return str.substr(nBegin, nEnd - nBegin + 1);
}

/** An optional sign and the leading digits; no digits give 0. Saturates instead of overflowing. */
int ParseLeadingInt(const std::string& str)
{
    size_t i = 0;
    while (i < str.size() && isspace((unsigned char)str[i]))
        i++;
    bool fNegative = false;
    if (i < str.size() && (str[i] == '+' || str[i] == '-')) {
        fNegative = str[i] == '-';
        i++;
    }
    int64_t n = 0;
    for (; i < str.size() && str[i] >= '0' && str[i] <= '9'; i++) {
        n = n * 10 + (str[i] - '0');
        // Clamping in each round keeps n * 10 well inside int64_t however many digits follow. The
        // bound is one above INT_MAX so that both ends fit: 2147483648 gives INT_MIN after a minus
        // sign and INT_MAX without one.
        if (n > int64_t(INT_MAX) + 1)
            n = int64_t(INT_MAX) + 1;
    }
    if (fNegative)
        return n > INT_MAX ? INT_MIN : -int(n);
    return n > INT_MAX ? INT_MAX : int(n);
}

/** The Date header's text of the current (possibly mocked) second; formatted once per second per thread. */
std::string HTTPDate()
{
    static thread_local int64_t nCachedTime = -1;
    static thread_local std::string strCached;
    const int64_t nTime = GetTime();
    // Tested for inequality, so a mocked clock that is set back refreshes the text too. Both
    // variables are per thread and need no lock.
    if (nTime != nCachedTime) {
        strCached = DateTimeStrFormat("%a, %d %b %Y %H:%M:%S +0000", nTime);
        nCachedTime = nTime;
    }
    return strCached;
}

const std::string& ServerVersion()
{
    static const std::string strVersion = FormatFullVersion();
    return strVersion;
}
} // namespace

// HTTPError also sends this text as the body. A status not listed gives an empty string; 401 is
// not listed, as HTTPError writes that reply whole.
std::string HTTPStatusText(int nStatus)
{
    switch (nStatus) {
    case HTTP_STATUS_OK: return "OK";
    case HTTP_STATUS_BAD_REQUEST: return "Bad Request";
    case HTTP_STATUS_FORBIDDEN: return "Forbidden";
    case HTTP_STATUS_NOT_FOUND: return "Not Found";
    case HTTP_STATUS_REQUEST_ENTITY_TOO_LARGE: return "Request Entity Too Large";
    case HTTP_STATUS_INTERNAL_SERVER_ERROR: return "Internal Server Error";
    default: return "";
    }
}

// Accepts GET or POST with a target that begins with '/'. The method and target are set after
// those checks, so a refused line leaves them unchanged. proto receives the minor version:
// HTTP/1.1 gives 1, while HTTP/1.0 or no version gives 0.
bool ReadHTTPRequestLine(std::istream& stream, int& proto, std::string& http_method, std::string& http_uri)
{
    std::string str;
    if (!ReadHTTPLine(stream, str, MAX_HTTP_HEADER_BYTES) && str.empty())
        return false;
    // Catches an overlong line, which leaves text in str. fail() does not react to eofbit alone,
    // so a final line without a newline passes.
    if (stream.fail())
        return false;

    std::vector<std::string> vWords;
    size_t nStart = 0;
    while (true) {
        const size_t nBlank = str.find(' ', nStart);
        // Splits at single blanks: two in a row yield an empty word, and an empty target is
        // refused below.
        vWords.push_back(str.substr(nStart, nBlank == std::string::npos ? std::string::npos : nBlank - nStart));
        if (nBlank == std::string::npos)
            break;
        nStart = nBlank + 1;
    }
    if (vWords.size() < 2)
        return false;
    if (vWords[0] != "GET" && vWords[0] != "POST")
        return false;
    if (vWords[1].empty() || vWords[1][0] != '/')
        return false;
    http_method = vWords[0];
    http_uri = vWords[1];

    proto = 0;
    if (vWords.size() > 2) {
        const std::string& strProto = vWords[2];
        const size_t nPos = strProto.find("HTTP/1.");
        // Skips the seven characters of "HTTP/1."; a carriage return left at the end of the word
        // ends the number.
        if (nPos != std::string::npos)
            proto = ParseLeadingInt(strProto.substr(nPos + 7));
    }
    return true;
}

// Returns the Content-Length, or 0 without one, and stores headers under lower-case names. If a
// header is repeated the last value counts, for the length as well. A block over the limits is
// marked by failbit on the stream, not by the return value.
int ReadHTTPHeaders(std::istream& stream, std::map<std::string, std::string>& mapHeadersRet)
{
    int nLen = 0;
    size_t nBytesLeft = MAX_HTTP_HEADER_BYTES;
    for (int nLines = 0;; nLines++) {
        if (nLines >= MAX_HTTP_HEADER_LINES) {
            stream.setstate(std::ios::failbit);
            return nLen;
        }
        std::string str;
        const bool fLine = ReadHTTPLine(stream, str, nBytesLeft);
        if (stream.fail() && !stream.eof())
            return nLen; // too long
        if (!fLine || str.empty() || str == "\r")
            break;
        // The dropped newline is charged too. A line may use up nBytesLeft exactly, and the min
        // then keeps the unsigned count from wrapping. Lines without a colon are charged before
        // they are skipped.
        nBytesLeft -= std::min(nBytesLeft, str.size() + 1);
        const size_t nColon = str.find(':');
        if (nColon == std::string::npos)
            continue;
        std::string strHeader = TrimWhitespace(str.substr(0, nColon));
        std::transform(strHeader.begin(), strHeader.end(), strHeader.begin(), [](unsigned char c) { return char(tolower(c)); });
        const std::string strValue = TrimWhitespace(str.substr(nColon + 1));
        mapHeadersRet[strHeader] = strValue;
        if (strHeader == "content-length")
            nLen = ParseLeadingInt(strValue);
    }
    return nLen;
}

// Tells from the bytes received so far whether the head is complete. Its limits must stay in step
// with ReadHTTPLine and ReadHTTPHeaders, or the two would disagree on a request. nHeadEnd is set
// for COMPLETE alone and is the index of the first body byte: a 16-byte request line, a 6-byte
// header line and a 2-byte blank line give 24.
HTTPHeadScan ScanHTTPRequestHead(const std::string& str, size_t& nHeadEnd)
{
    const size_t nLineEnd = str.find('\n');
    if (nLineEnd == std::string::npos)
        return str.size() > MAX_HTTP_HEADER_BYTES ? HTTPHeadScan::LINE_TOO_LONG : HTTPHeadScan::INCOMPLETE;
    if (nLineEnd > MAX_HTTP_HEADER_BYTES)
        return HTTPHeadScan::LINE_TOO_LONG;
    size_t nPos = nLineEnd + 1;
    size_t nBytesLeft = MAX_HTTP_HEADER_BYTES;
    for (int nLines = 0;; nLines++) {
        if (nLines >= MAX_HTTP_HEADER_LINES)
            return HTTPHeadScan::HEADERS_TOO_LARGE;
        const size_t nEnd = str.find('\n', nPos);
        const size_t nLen = (nEnd == std::string::npos ? str.size() : nEnd) - nPos;
        // Tested before the missing newline, so a line without an end is refused once it exceeds
        // the budget, instead of being reported as incomplete.
        if (nLen > nBytesLeft)
            return HTTPHeadScan::HEADERS_TOO_LARGE;
        if (nEnd == std::string::npos)
            return HTTPHeadScan::INCOMPLETE;
        if (nLen == 0 || (nLen == 1 && str[nPos] == '\r')) {
            nHeadEnd = nEnd + 1;
            return HTTPHeadScan::COMPLETE;
        }
        nBytesLeft -= std::min(nBytesLeft, nLen + 1);
        nPos = nEnd + 1;
    }
}

// nLen must not be negative, as the cast to size_t would make it huge; ReadHTTPMessage checks this
// first. A short read clears the message, so no partial body is returned.
int ReadHTTPMessageBody(std::istream& stream, int nLen, std::string& strMessageRet)
{
    strMessageRet.clear();
    size_t nRead = 0;
    while (nRead < size_t(nLen)) {
        const size_t nStep = std::min(size_t(nLen) - nRead, size_t(HTTP_BODY_READ_STEP));
        // Growing in steps ties the memory used to the bytes that arrive, not to the length the
        // client declared. A declared length of 2.5 steps is read as two full steps and a half
        // one.
        strMessageRet.resize(nRead + nStep);
        stream.read(&strMessageRet[nRead], nStep);
        if (!stream || size_t(stream.gcount()) != nStep) {
            strMessageRet.clear();
            return HTTP_STATUS_INTERNAL_SERVER_ERROR;
        }
        nRead += nStep;
    }
    return HTTP_STATUS_OK;
}

// Leaves the connection entry as exactly "close" or "keep-alive". A missing or other value becomes
// the protocol's default: keep-alive for a minor version of 1 or more, close for 0.
void NormaliseHTTPConnectionHeader(std::map<std::string, std::string>& mapHeaders, int proto)
{
    const std::string strConnection = mapHeaders.count("connection") ? mapHeaders["connection"] : "";
    if (strConnection != "close" && strConnection != "keep-alive")
        mapHeaders["connection"] = proto >= 1 ? "keep-alive" : "close";
}

int ReadHTTPMessage(std::istream& stream, std::map<std::string, std::string>& mapHeadersRet,
                    std::string& strMessageRet, int nProto, size_t maxSize)
{
    mapHeadersRet.clear();
    strMessageRet.clear();

    const int nLen = ReadHTTPHeaders(stream, mapHeadersRet);
    // Must precede the size test: cast to size_t, -1 would be huge and be reported as too large
    // rather than as a bad request.
    if (nLen < 0)
        return HTTP_STATUS_BAD_REQUEST;
    if (size_t(nLen) > maxSize)
        return HTTP_STATUS_REQUEST_ENTITY_TOO_LARGE;
    if (nLen > 0 && ReadHTTPMessageBody(stream, nLen, strMessageRet) != HTTP_STATUS_OK)
        return HTTP_STATUS_INTERNAL_SERVER_ERROR;

    NormaliseHTTPConnectionHeader(mapHeadersRet, nProto);
    return HTTP_STATUS_OK;
}

// Ends with the blank line, so the body can be appended directly. contentLength must be the body's
// size in bytes, as a client on a kept connection finds the end of the reply by it.
std::string HTTPReplyHeader(int nStatus, bool keepalive, size_t contentLength, const char* contentType)
{
    // Built by hand: this runs for every reply, and a formatting stream costs more than the rest.
    std::string str;
    str.reserve(256);
    str += "HTTP/1.1 ";
    str += std::to_string(nStatus);
    str += ' ';
    str += HTTPStatusText(nStatus);
    str += "\r\nDate: ";
    str += HTTPDate();
    str += "\r\nConnection: ";
    str += keepalive ? "keep-alive" : "close";
    str += "\r\nContent-Length: ";
    str += std::to_string(contentLength);
    str += "\r\nContent-Type: ";
    str += contentType;
    str += "\r\nServer: tolva-json-rpc/";
    str += ServerVersion();
    str += "\r\n\r\n";
    return str;
}

std::string HTTPReply(int nStatus, const std::string& strMsg, bool keepalive, bool headersOnly, const char* contentType)
{
    if (headersOnly)
        return HTTPReplyHeader(nStatus, keepalive, 0, contentType);
    return HTTPReplyHeader(nStatus, keepalive, strMsg.size(), contentType) + strMsg;
}

std::string HTTPError(int nStatus, bool keepalive, bool headersOnly)
{
    if (nStatus == HTTP_STATUS_UNAUTHORIZED) {
        // This reply is fixed and ignores keepalive and headersOnly. 296 is the byte count of the
        // HTML including its line ends, so a change to that text must change the number.
        return strprintf("HTTP/1.0 401 Authorization Required\r\n"
                         "Date: %s\r\n"
                         "Server: tolva-json-rpc/%s\r\n"
                         "WWW-Authenticate: Basic realm=\"jsonrpc\"\r\n"
                         "Content-Type: text/html\r\n"
                         "Content-Length: 296\r\n"
                         "\r\n"
                         "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\"\r\n"
                         "\"http://www.w3.org/TR/1999/REC-html401-19991224/loose.dtd\">\r\n"
                         "<HTML>\r\n"
                         "<HEAD>\r\n"
                         "<TITLE>Error</TITLE>\r\n"
                         "<META HTTP-EQUIV='Content-Type' CONTENT='text/html; charset=ISO-8859-1'>\r\n"
                         "</HEAD>\r\n"
                         "<BODY><H1>401 Unauthorized.</H1></BODY>\r\n"
                         "</HTML>\r\n",
                         HTTPDate(), ServerVersion());
    }
    return HTTPReply(nStatus, HTTPStatusText(nStatus), keepalive, headersOnly, "text/plain");
}

// Sets id and strMethod and hands back params by reference, so valRequest must outlive the use of
// it. Missing params come back as null, which both parse overloads turn into an empty array.
const json_spirit::Value& JSONRequest::ParseEnvelope(const json_spirit::Value& valRequest)
{
    if (valRequest.type() != json_spirit::obj_type)
        throw JSONRPCError(RPCERR_INVALID_REQUEST, "Invalid Request object");
    const json_spirit::Object& request = valRequest.get_obj();

    // Stored before the method and params are checked, so an error thrown there can still be
    // answered with the request's id.
    id = json_spirit::find_value(request, "id");

    const json_spirit::Value& valMethod = json_spirit::find_value(request, "method");
    if (valMethod.type() == json_spirit::null_type)
        throw JSONRPCError(RPCERR_INVALID_REQUEST, "Missing method");
    if (valMethod.type() != json_spirit::str_type)
        throw JSONRPCError(RPCERR_INVALID_REQUEST, "Method must be a string");
    strMethod = valMethod.get_str();
    if (strMethod != "getblocktemplate")
        LogPrint("rpc", "ThreadRPCServer method=%s\n", SanitizeString(strMethod));

    const json_spirit::Value& valParams = json_spirit::find_value(request, "params");
    if (valParams.type() != json_spirit::array_type && valParams.type() != json_spirit::null_type)
        throw JSONRPCError(RPCERR_INVALID_REQUEST, "Params must be an array");
    return valParams;
}

void JSONRequest::parse(const json_spirit::Value& valRequest)
{
    const json_spirit::Value& valParams = ParseEnvelope(valRequest);
    params = valParams.type() == json_spirit::array_type ? valParams.get_array() : json_spirit::Array();
}

void JSONRequest::parse(json_spirit::Value&& valRequest)
{
    // The params lie inside valRequest, which the caller gave up: they may be moved.
    json_spirit::Value& valParams = const_cast<json_spirit::Value&>(ParseEnvelope(valRequest));
    // Only an array is moved from. Null may stand for params that are absent from valRequest, so
    // it is left untouched despite the cast.
    if (valParams.type() == json_spirit::array_type)
        params = std::move(valParams.get_array());
    else
        params = json_spirit::Array();
}

int HTTPStatusFromRPCError(int nCode)
{
    if (nCode == RPCERR_INVALID_REQUEST)
        return HTTP_STATUS_BAD_REQUEST;
    if (nCode == RPCERR_METHOD_NOT_FOUND)
        return HTTP_STATUS_NOT_FOUND;
    return HTTP_STATUS_INTERNAL_SERVER_ERROR;
}

void ErrorReply(std::ostream& stream, const json_spirit::Object& objError, const json_spirit::Value& id)
{
    const json_spirit::Value& valCode = json_spirit::find_value(objError, "code");
    // A missing or non-integer code falls back to RPCERR_MISC for choosing the HTTP status; the
    // error object itself is sent unchanged.
    const int nCode = valCode.type() == json_spirit::int_type ? valCode.get_int() : RPCERR_MISC;
    const int nStatus = HTTPStatusFromRPCError(nCode);
    const std::string strReply = JSONRPCReply(json_spirit::Value::null, objError, id);
    // The false is keepalive, so the client is told that the connection closes after this reply.
    stream << HTTPReply(nStatus, strReply, false) << std::flush;
}
