#include "protocol.h"

#include "chainparams.h"
#include "clientversion.h"
#include "streams.h"
#include "util.h"

#include <cstring>

// Indexed by inventory type; only ever read through CInv::GetCommand's bounds check.
static const char* ppszTypeName[] = {
    "ERROR",
    "tx",
    "block",
    "filtered block",
    "tx lock request",
    "tx lock vote",
    "spork",
    "mn winner",
    "mn scan error",
    "mn budget vote",
    "mn budget proposal",
    "mn budget finalized",
    "mn budget finalized vote",
    "mn quorum",
    "mn announce",
    "mn ping",
    "vmtx",
};
static const int nTypeNames = (int)(sizeof(ppszTypeName) / sizeof(ppszTypeName[0]));

CMessageHeader::CMessageHeader()
{
    std::memcpy(pchMessageStart, Params().MessageStart(), MESSAGE_START_SIZE);
    std::memset(pchCommand, 0, sizeof(pchCommand));
    nMessageSize = -1;
    nChecksum = 0;
}

CMessageHeader::CMessageHeader(const char* pszCommand, unsigned int nMessageSizeIn)
{
    std::memcpy(pchMessageStart, Params().MessageStart(), MESSAGE_START_SIZE);
    std::memset(pchCommand, 0, sizeof(pchCommand));
    // A 12-character command fills the field with no terminator.
    std::memcpy(pchCommand, pszCommand, strnlen(pszCommand, COMMAND_SIZE));
    nMessageSize = nMessageSizeIn;
    nChecksum = 0;
}

std::string CMessageHeader::GetCommand() const
{
    const char* pchEnd = (const char*)std::memchr(pchCommand, 0, COMMAND_SIZE);
    return std::string(pchCommand, pchEnd ? pchEnd : pchCommand + COMMAND_SIZE);
}

bool CMessageHeader::IsValid() const
{
    if (std::memcmp(pchMessageStart, Params().MessageStart(), MESSAGE_START_SIZE) != 0)
        return false;

    for (const char* p1 = pchCommand; p1 < pchCommand + COMMAND_SIZE; p1++) {
        if (*p1 == 0) {
            // Only NUL padding may follow the first NUL.
            for (; p1 < pchCommand + COMMAND_SIZE; p1++)
                if (*p1 != 0)
                    return false;
        } else if (*p1 < ' ' || *p1 > 0x7E) {
            return false;
        }
    }

    if (nMessageSize > MAX_SIZE) {
        LogPrintf("CMessageHeader::IsValid() : (%s, %u bytes) nMessageSize > MAX_SIZE\n", GetCommand(), nMessageSize);
        return false;
    }
    return true;
}

CAddress::CAddress() : CService()
{
    Init();
}

CAddress::CAddress(CService ipIn, uint64_t nServicesIn) : CService(ipIn)
{
    Init();
    nServices = nServicesIn;
}

void CAddress::Init()
{
    nServices = NODE_NETWORK;
    nTime = 100000000;
    nLastTry = 0;
}

CInv::CInv() : type(0)
{
}

CInv::CInv(int typeIn, const uint256& hashIn) : type(typeIn), hash(hashIn)
{
}

CInv::CInv(const std::string& strType, const uint256& hashIn) : type(0), hash(hashIn)
{
    int i;
    for (i = 1; i < nTypeNames; i++) {
        if (strType == ppszTypeName[i]) {
            type = i;
            break;
        }
    }
    if (i == nTypeNames)
        LogPrint("net", "CInv::CInv(string, uint256) : unknown type '%s'", strType);
}

bool operator<(const CInv& a, const CInv& b)
{
    return (a.type < b.type || (a.type == b.type && a.hash < b.hash));
}

bool CInv::IsKnownType() const
{
    return (type >= 1 && type < nTypeNames);
}

bool CInv::IsMasterNodeType() const
{
    return (type > MSG_TX_LOCK_VOTE);
}

const char* CInv::GetCommand() const
{
    if (!IsKnownType())
        LogPrint("net", "CInv::GetCommand() : type=%d unknown type", type);
    // The type is the peer's: the table is indexed only after the range check.
    if (type < 0 || type >= nTypeNames)
        return "unknown";
    return ppszTypeName[type];
}

std::string CInv::ToString() const
{
    return strprintf("%s %s", GetCommand(), hash.ToString());
}

void WriteVersionPayload(CDataStream& s, uint64_t nServices, int64_t nTime, const CAddress& addrYou,
                         const CAddress& addrMe, uint64_t nNonce, int nBestHeight)
{
    const std::string strSubVersion = FormatSubVersion(CLIENT_NAME, CLIENT_VERSION, std::vector<std::string>());
    const bool fRelay = true;
    s << PROTOCOL_VERSION << nServices << nTime << addrYou << addrMe << nNonce << strSubVersion << nBestHeight << fRelay;
}
