#ifndef TOLVA_REST_H
#define TOLVA_REST_H

/**
 * The REST interface: blocks and transactions by hash, as raw bytes, hex text or JSON, without
 * authentication. The answer of one request path is built here, independent of the connection
 * it goes out on; the server writes it. Any thread: the chain is read under cs_main.
 */

#include <map>
#include <string>

class AcceptedConnection;

/** The answer to one REST request path. */
struct CRESTReply {
    /** The HTTP status: 200, or the error's status. */
    int nStatus = 200;
    /** The body: the object in its format, or the error message with its "\r\n". */
    std::string strBody;
    /** "application/octet-stream", "text/plain" or "application/json". */
    std::string strContentType = "text/plain";
    /** The path matched no REST prefix; the server answers with its plain 404 page. */
    bool fNoRoute = false;

    bool IsOk() const { return nStatus == 200; }
};

/** The extensions of the formats, as error texts list them: ".bin, .hex, .json". */
std::string AvailableDataFormatsString();

/**
 * The answer to a path under "/rest/" (the whole path, prefix included). Does not look at the
 * warm-up state: the caller answers 503 first while the node starts.
 */
CRESTReply RESTReplyForPath(const std::string& strURIPath);

/**
 * The server's REST entry (install it with SetRPCRESTHandler before the server starts): answers
 * strURI on the connection, 503 with the start-up status while the node warms up. Success
 * replies carry the connection's keep-alive decision; error replies say "close" and return false,
 * after which the server closes the connection.
 */
bool HTTPReq_REST(AcceptedConnection* conn, const std::string& strURI,
                  const std::map<std::string, std::string>& mapHeaders, bool fKeepAlive);

#endif // TOLVA_REST_H
