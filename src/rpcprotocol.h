#ifndef TOLVA_RPCPROTOCOL_H
#define TOLVA_RPCPROTOCOL_H

/**
 * The JSON-RPC envelope: the error codes every command and the server share, the error object
 * that handlers throw, and the reply object. Pure functions over JSON values; any thread.
 */

#include "json/json_spirit_value.h"

#include <cstddef>
#include <iostream>
#include <map>
#include <string>

/** The error codes of the RPC interface. */
enum JSONRPCErrorCode {
    // Standard JSON-RPC 2.0 errors.
    RPCERR_INVALID_REQUEST = -32600,
    RPCERR_METHOD_NOT_FOUND = -32601,
    RPCERR_INTERNAL = -32603,
    RPCERR_PARSE = -32700,

    // General application errors.
    RPCERR_MISC = -1,                      //! a plain error escaping a handler
    RPCERR_FORBIDDEN_BY_SAFE_MODE = -2,    //! safe mode is on and the command is not allowed in it
    RPCERR_TYPE = -3,                      //! wrong JSON kind, missing member, invalid amount
    RPCERR_INVALID_ADDRESS_OR_KEY = -5,    //! invalid address or key; transaction or block not found
    RPCERR_OUT_OF_MEMORY = -7,             //! no block template could be built
    RPCERR_INVALID_PARAMETER = -8,         //! invalid, missing or out-of-range parameter
    RPCERR_DATABASE = -20,                 //! database or block-index failure
    RPCERR_DESERIALIZATION = -22,          //! a transaction or block failed to decode
    RPCERR_TRANSACTION = -25,              //! verification failure without a reject code
    RPCERR_TRANSACTION_REJECTED = -26,     //! rejected by the memory pool
    RPCERR_ALREADY_IN_CHAIN = -27,         //! transaction already in the block chain
    RPCERR_IN_WARMUP = -28,                //! the server is still starting

    // Peer-to-peer client errors.
    RPCERR_CLIENT_NOT_CONNECTED = -9,        //! no peers, or shutting down
    RPCERR_CLIENT_IN_INITIAL_DOWNLOAD = -10, //! still downloading blocks
    RPCERR_NODE_ALREADY_ADDED = -23,         //! node already added
    RPCERR_NODE_NOT_ADDED = -24,             //! node not added

    // Wallet errors.
    RPCERR_WALLET = -4,                  //! wallet failure
    RPCERR_INSUFFICIENT_FUNDS = -6,      //! insufficient funds or commit failure
    RPCERR_INVALID_ACCOUNT_NAME = -11,   //! invalid account name
    RPCERR_KEYPOOL_RAN_OUT = -12,        //! key pool empty
    RPCERR_UNLOCK_NEEDED = -13,          //! the wallet must be unlocked first
    RPCERR_PASSPHRASE_INCORRECT = -14,   //! wrong passphrase
    RPCERR_WRONG_ENC_STATE = -15,        //! not valid in the wallet's encryption state
    RPCERR_ENCRYPTION_FAILED = -16,      //! encryption failed
    RPCERR_ALREADY_UNLOCKED = -17,       //! wallet already unlocked
};

/**
 * The error object: exactly the members "code" and "message", in that order. Handlers and the
 * server throw this object itself; dispatch and the server catch it as json_spirit::Object.
 */
json_spirit::Object JSONRPCError(int code, const std::string& message);

/**
 * The reply object: "result", "error" and "id", in that order. "result" is null whenever error
 * is not null.
 */
json_spirit::Object JSONRPCReplyObj(const json_spirit::Value& result, const json_spirit::Value& error,
                                    const json_spirit::Value& id);

/** The reply object written as compact JSON, followed by "\n". */
std::string JSONRPCReply(const json_spirit::Value& result, const json_spirit::Value& error,
                         const json_spirit::Value& id);

//
// HTTP and the JSON-RPC envelope
//
// A small subset of HTTP/1.x: requests follow one another on a connection, each with a body of
// the declared Content-Length; no chunked encoding, no header continuation lines. The readers
// work on any std::istream and never read more than they are allowed to, so an outsider cannot
// make them buffer more than the limits below.
//

/** The HTTP statuses the server and REST answer with. */
enum HTTPStatusCode {
    HTTP_STATUS_OK = 200,
    HTTP_STATUS_BAD_REQUEST = 400,
    HTTP_STATUS_UNAUTHORIZED = 401,
    HTTP_STATUS_FORBIDDEN = 403,
    HTTP_STATUS_NOT_FOUND = 404,
    HTTP_STATUS_REQUEST_ENTITY_TOO_LARGE = 413,
    HTTP_STATUS_INTERNAL_SERVER_ERROR = 500,
    HTTP_STATUS_SERVICE_UNAVAILABLE = 503,
};

/** The most calls one JSON-RPC batch may hold; a larger batch is refused before any call runs. */
static const size_t MAX_BATCH_CALLS = 10000;
/**
 * The reply size in bytes past which a batch runs no further call: the calls after the one that
 * crossed it are answered with an error instead.
 */
static const size_t MAX_BATCH_REPLY_SIZE = 16777216;

/**
 * The number of elements of the JSON array that strBody holds at its top level, counting no
 * further than nLimit + 1; 0 when the body is no array. Reads the text without building values,
 * so a huge batch costs no memory to refuse; a malformed array may be miscounted (its parse
 * fails later in any case).
 */
size_t CountTopLevelArrayElements(const std::string& strBody, size_t nLimit);

/** The largest request body the server accepts (the serialization layer's size limit). */
static const int MAX_HTTP_BODY_SIZE = 33554432;
/** Bodies are read in steps of this many bytes, so memory grows only as bytes arrive. */
static const int HTTP_BODY_READ_STEP = 262144;
/** At most this many bytes for the request line, and again for all header lines of a request. */
static const size_t MAX_HTTP_HEADER_BYTES = 65536;
/** At most this many header lines per request. */
static const int MAX_HTTP_HEADER_LINES = 128;

/** The reason text of a status line ("OK", "Bad Request", ...); empty for 401, 503 and unknown ones. */
std::string HTTPStatusText(int nStatus);

/**
 * Reads the request line. True when it holds "GET" or "POST" and a URI beginning with "/"; proto
 * is then the minor version after "HTTP/1." of a third word, else 0. A line longer than
 * MAX_HTTP_HEADER_BYTES fails the stream and returns false.
 */
bool ReadHTTPRequestLine(std::istream& stream, int& proto, std::string& http_method, std::string& http_uri);

/**
 * Reads header lines up to an empty line (or the end of the stream) into mapHeadersRet: names
 * trimmed and lower-cased, values trimmed, a repeated name keeping its last value. Returns the
 * last "content-length" read as a decimal integer (0 without one). More than
 * MAX_HTTP_HEADER_LINES lines or MAX_HTTP_HEADER_BYTES bytes fail the stream (check fail()).
 */
int ReadHTTPHeaders(std::istream& stream, std::map<std::string, std::string>& mapHeadersRet);

/** How far the bytes received on a connection so far hold a request head. */
enum class HTTPHeadScan {
    INCOMPLETE,        //! more bytes are needed
    COMPLETE,          //! the head (request line, header lines, empty line) ends at nHeadEnd
    LINE_TOO_LONG,     //! the request line is over MAX_HTTP_HEADER_BYTES
    HEADERS_TOO_LARGE, //! the header lines are over MAX_HTTP_HEADER_LINES or MAX_HTTP_HEADER_BYTES
};

/**
 * Finds the end of the request head at the start of str with the limits of ReadHTTPRequestLine
 * and ReadHTTPHeaders, so that a server reading without blocking knows when to stop waiting: a
 * head found COMPLETE (nHeadEnd just past its empty line) reads with those functions as it
 * would from the connection, and a client is never waited for beyond a limit.
 */
HTTPHeadScan ScanHTTPRequestHead(const std::string& str, size_t& nHeadEnd);

/**
 * Reads a body of nLen bytes (0 < nLen <= maxSize, checked by the caller) in steps of
 * HTTP_BODY_READ_STEP. Returns 200, or 500 with strMessageRet empty when the stream ends first.
 */
int ReadHTTPMessageBody(std::istream& stream, int nLen, std::string& strMessageRet);

/**
 * Sets "connection" to "keep-alive" (proto >= 1) or "close" (proto 0) unless it is exactly one of
 * those already.
 */
void NormaliseHTTPConnectionHeader(std::map<std::string, std::string>& mapHeaders, int proto);

/**
 * Reads the headers and the body of a request. Returns 200; 400 with the body left unread and
 * empty when the declared length is negative; 413 likewise when it exceeds maxSize; 500 with an
 * empty body when the stream ends early (then the stream is not at a request boundary any more).
 */
int ReadHTTPMessage(std::istream& stream, std::map<std::string, std::string>& mapHeadersRet,
                    std::string& strMessageRet, int nProto, size_t maxSize);

/** The header block of a reply (status line, Date, Connection, Content-Length, Content-Type, Server). */
std::string HTTPReplyHeader(int nStatus, bool keepalive, size_t contentLength,
                            const char* contentType = "application/json");

/** A whole reply: the header and the body, or with headersOnly the header with length 0. */
std::string HTTPReply(int nStatus, const std::string& strMsg, bool keepalive, bool headersOnly = false,
                      const char* contentType = "application/json");

/** An error reply: the fixed 401 page for 401, else the status text as a plain-text body. */
std::string HTTPError(int nStatus, bool keepalive, bool headersOnly = false);

/** A parsed JSON-RPC request. */
class JSONRequest
{
public:
    json_spirit::Value id;
    std::string strMethod;
    json_spirit::Array params;

    JSONRequest() : id(json_spirit::Value::null) {}
    /**
     * Fills the request from a parsed value. Throws a JSON-RPC error object (-32600) for a value
     * that is not an object, a missing or non-string method, or params that are not an array;
     * id is stored first, so the error reply can carry it.
     */
    void parse(const json_spirit::Value& valRequest);
    /** The same, moving the params out of valRequest instead of copying them. */
    void parse(json_spirit::Value&& valRequest);

private:
    /** Checks valRequest and fills id and strMethod; returns its params (null or an array). */
    const json_spirit::Value& ParseEnvelope(const json_spirit::Value& valRequest);
};

/** The HTTP status of a JSON-RPC error code: 400 for -32600, 404 for -32601, else 500. */
int HTTPStatusFromRPCError(int nCode);

/** Writes a complete error reply ("Connection: close") for the error object and flushes it. */
void ErrorReply(std::ostream& stream, const json_spirit::Object& objError, const json_spirit::Value& id);

#endif // TOLVA_RPCPROTOCOL_H
