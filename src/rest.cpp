/*
 * Turns a REST path into a block or transaction reply and writes it to the connection.
 * HTTPReq_REST() turns requests away during warm-up, then RESTReplyForPath() picks a handler by
 * prefix and hands it the rest of the path: a hash, a dot and a format name. The handler looks the
 * object up, serializes it and leaves the output form to FormatReply(). Failures on the way are
 * thrown as RestErr and become replies in RESTReplyForPath(), so no handler touches the
 * connection.
 */
#include "rest.h"

#include "blockstore.h"
#include "chain.h"
#include "json/json_spirit_writer.h"
#include "main.h"
#include "primitives/block.h"
#include "primitives/transaction.h"
#include "rpcprotocol.h"
#include "rpcserver.h"
#include "streams.h"
#include "sync.h"
#include "utilstrencodings.h"
#include "version.h"

#include <vector>

using namespace json_spirit;

namespace {

enum RestFormat {
    RF_UNDEF,
    RF_BINARY,
    RF_HEX,
    RF_JSON,
};

const struct {
    RestFormat rf;
    const char* name;
} rf_names[] = {
    {RF_UNDEF, ""},
    {RF_BINARY, "bin"},
    {RF_HEX, "hex"},
    {RF_JSON, "json"},
};

/** A failure of a request, carried to the entry point. */
struct RestErr {
    int status;
    std::string message;
};

RestErr RESTERR(int status, const std::string& message)
{
    return RestErr{status, message};
}

// Splits at each dot and takes the format from the second piece alone: "ab.json" gives {"ab",
// "json"} and RF_JSON, "ab.hex.json" gives RF_HEX. The loop pushes a piece before it tests for the
// end, so params[0] exists for every request and the handlers can read it without a test.
RestFormat ParseDataFormat(std::vector<std::string>& params, const std::string& strReq)
{
    params.clear();
    size_t nStart = 0;
    while (true) {
        const size_t nDot = strReq.find('.', nStart);
        params.push_back(strReq.substr(nStart, nDot == std::string::npos ? std::string::npos : nDot - nStart));
        if (nDot == std::string::npos)
            break;
        nStart = nDot + 1;
    }
    if (params.size() < 2)
        return RF_UNDEF;
    for (const auto& format : rf_names) {
        if (params[1] == format.name)
            return format.rf;
    }
    return RF_UNDEF;
}

/** Exactly 64 hex digits, in display order. */
bool ParseHashStr(const std::string& strReq, uint256& v)
{
    if (!IsHex(strReq) || strReq.size() != 64)
        return false;
    v.SetHex(strReq);
    return true;
}

/** The reply of an object in the requested format: its network bytes, or its JSON. */
CRESTReply FormatReply(RestFormat rf, const std::vector<unsigned char>& vchData, const Object& objJSON)
{
    CRESTReply reply;
    switch (rf) {
    case RF_BINARY:
        reply.strBody.assign(vchData.begin(), vchData.end());
        reply.strContentType = "application/octet-stream";
        return reply;
    case RF_HEX:
        reply.strBody = HexStr(vchData) + "\n";
        reply.strContentType = "text/plain";
        return reply;
    case RF_JSON:
        reply.strBody = write_string(Value(objJSON)) + "\n";
        reply.strContentType = "application/json";
        return reply;
    case RF_UNDEF:
        break;
    }
    // Reached only for RF_UNDEF. The handlers call this after their lookup, so a missing object is
    // reported before an unknown format.
    throw RESTERR(404, "output format not found (available: " + AvailableDataFormatsString() + ")");
}

CRESTReply rest_block(const std::string& strReq, bool showTxDetails)
{
    std::vector<std::string> params;
    const RestFormat rf = ParseDataFormat(params, strReq);
    const std::string& hashStr = params[0];
    uint256 hash;
    if (!ParseHashStr(hashStr, hash))
        throw RESTERR(400, "Invalid hash: " + hashStr);

    // Held until the function returns, so the index entry, the disk read and what blockToJSON()
    // takes from chainActive belong to one chain state.
    LOCK(cs_main);
    const BlockMap::const_iterator mi = mapBlockIndex.find(hash);
    if (mi == mapBlockIndex.end() || mi->second == nullptr)
        throw RESTERR(404, hashStr + " not found");
    const CBlockIndex* pblockindex = mi->second;
    CBlock block;
    if (!ReadBlockFromDisk(block, pblockindex))
        throw RESTERR(404, hashStr + " not found");

    CDataStream ssBlock(SER_NETWORK, PROTOCOL_VERSION);
    ssBlock << block;
    const std::vector<unsigned char> vchData(ssBlock.begin(), ssBlock.end());
    Object objBlock;
    // Built only when it will be sent; for the other formats FormatReply() does not read it.
    if (rf == RF_JSON)
        objBlock = blockToJSON(block, pblockindex, showTxDetails);
    return FormatReply(rf, vchData, objBlock);
}

CRESTReply rest_block_extended(const std::string& strReq)
{
    return rest_block(strReq, true);
}

CRESTReply rest_block_notxdetails(const std::string& strReq)
{
    return rest_block(strReq, false);
}

CRESTReply rest_tx(const std::string& strReq)
{
    std::vector<std::string> params;
    const RestFormat rf = ParseDataFormat(params, strReq);
    const std::string& hashStr = params[0];
    uint256 hash;
    if (!ParseHashStr(hashStr, hash))
        throw RESTERR(400, "Invalid hash: " + hashStr);

    CTransaction tx;
    uint256 hashBlock;
    if (!GetTransaction(hash, tx, hashBlock, true))
        throw RESTERR(404, hashStr + " not found");

    CDataStream ssTx(SER_NETWORK, PROTOCOL_VERSION);
    ssTx << tx;
    const std::vector<unsigned char> vchData(ssTx.begin(), ssTx.end());
    Object objTx;
    if (rf == RF_JSON) {
        // The block fields read the index and the active chain.
        LOCK(cs_main);
        TxToJSON(tx, hashBlock, objTx);
    }
    return FormatReply(rf, vchData, objTx);
}

// The first matching prefix wins, so a longer prefix must stand before a shorter one that it
// begins with. With "/rest/block/" first, "notxdetails/" plus the hash would reach
// rest_block_extended() and fail there as an invalid hash.
const struct {
    const char* prefix;
    CRESTReply (*handler)(const std::string& strReq);
} uri_prefixes[] = {
    {"/rest/tx/", rest_tx},
    {"/rest/block/notxdetails/", rest_block_notxdetails},
    {"/rest/block/", rest_block_extended},
};

} // namespace

std::string AvailableDataFormatsString()
{
    std::string formats;
    for (const auto& format : rf_names) {
        if (format.name[0] != '\0')
            formats += std::string(".") + format.name + ", ";
    }
    // Cuts the last ", ": 19 characters become the 17 of ".bin, .hex, .json". Without the size
    // test an empty list would make the unsigned subtraction wrap to a huge length.
    if (formats.size() > 0)
        formats.resize(formats.size() - 2);
    return formats;
}

CRESTReply RESTReplyForPath(const std::string& strURIPath)
{
    try {
        for (const auto& uri_prefix : uri_prefixes) {
            const std::string strPrefix = uri_prefix.prefix;
            // compare() looks at no more characters than the path has, so a path shorter than the
            // prefix is simply unequal.
            if (strURIPath.compare(0, strPrefix.size(), strPrefix) == 0)
                return uri_prefix.handler(strURIPath.substr(strPrefix.size()));
        }
    } catch (const RestErr& re) {
        CRESTReply reply;
        reply.nStatus = re.status;
        reply.strBody = re.message + "\r\n";
        reply.strContentType = "text/plain";
        return reply;
    }
    CRESTReply reply;
    reply.nStatus = 404;
    reply.strBody = "Not Found";
    reply.fNoRoute = true;
    return reply;
}

bool HTTPReq_REST(AcceptedConnection* conn, const std::string& strURI,
                  const std::map<std::string, std::string>& /* mapHeaders */, bool fKeepAlive)
{
    CRESTReply reply;
    std::string strStatus;
    if (RPCIsInWarmup(&strStatus)) {
        reply.nStatus = HTTP_STATUS_SERVICE_UNAVAILABLE;
        reply.strBody = "Service temporarily unavailable: " + strStatus + "\r\n";
    } else {
        reply = RESTReplyForPath(strURI);
    }

    std::iostream& stream = conn->stream();
    // Must come before the IsOk() test: this reply has status 404 too and would otherwise go out
    // as a plain text error like a handler's own 404.
    if (reply.fNoRoute) {
        stream << HTTPError(HTTP_STATUS_NOT_FOUND, false) << std::flush;
        return false;
    }
    if (!reply.IsOk()) {
        stream << HTTPReply(reply.nStatus, reply.strBody, false, false, "text/plain") << std::flush;
        return false;
    }
    stream << HTTPReply(HTTP_STATUS_OK, reply.strBody, fKeepAlive, false, reply.strContentType.c_str()) << std::flush;
    return true;
}
