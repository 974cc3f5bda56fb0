#ifndef TOLVA_PROTOCOL_H
#define TOLVA_PROTOCOL_H

// The records of the peer-to-peer wire protocol: the message header, a peer address with
// services and time, an inventory item, and the payload of the opening "version" message.
// Integers are little-endian on the wire, except the port inside an address (big-endian).

#include "netbase.h"
#include "serialize.h"
#include "uint256.h"
#include "version.h"

#include <cstdint>
#include <string>

class CDataStream;

/**
 * The 24-byte header in front of every message: the network's message-start bytes, the command
 * (printable ASCII padded with NUL; 12 characters leave no terminator), the payload size and the
 * first 4 bytes of the payload's double SHA-256. A plain value. The constructors read the selected
 * network's chain parameters.
 */
class CMessageHeader
{
public:
    static constexpr unsigned int MESSAGE_START_SIZE = 4;
    static constexpr unsigned int COMMAND_SIZE = 12;
    static constexpr unsigned int MESSAGE_SIZE_SIZE = 4;
    static constexpr unsigned int CHECKSUM_SIZE = 4;
    static constexpr unsigned int MESSAGE_SIZE_OFFSET = MESSAGE_START_SIZE + COMMAND_SIZE;
    static constexpr unsigned int CHECKSUM_OFFSET = MESSAGE_SIZE_OFFSET + MESSAGE_SIZE_SIZE;
    static constexpr unsigned int HEADER_SIZE = CHECKSUM_OFFSET + CHECKSUM_SIZE;

    /** The network's message start, an all-NUL command, size 0xFFFFFFFF, checksum 0. */
    CMessageHeader();
    /** The network's message start, the command (cut at 12 characters), the size, checksum 0. */
    CMessageHeader(const char* pszCommand, unsigned int nMessageSizeIn);

    /** The command up to its first NUL, at most 12 characters. */
    std::string GetCommand() const;
    /**
     * True when the message start is the selected network's, the command is printable ASCII
     * followed only by NUL padding, and the size is at most MAX_SIZE (the last case is logged).
     * The checksum is not examined here.
     */
    bool IsValid() const;

    ADD_SERIALIZE_METHODS;

    template <typename Stream, typename Operation>
    inline void SerializationOp(Stream& s, Operation ser_action, int nType, int nVersion)
    {
        READWRITE(FLATDATA(pchMessageStart));
        READWRITE(FLATDATA(pchCommand));
        READWRITE(nMessageSize);
        READWRITE(nChecksum);
    }

    char pchMessageStart[MESSAGE_START_SIZE];
    char pchCommand[COMMAND_SIZE];
    unsigned int nMessageSize;
    /** The first 4 hash bytes read as a little-endian number. */
    unsigned int nChecksum;
};

/** Service bits a node announces. */
enum {
    // A full node: it can serve the whole block chain.
    NODE_NETWORK = (1 << 0),
    // It accepts bloom filters from light peers and serves filtered blocks.
    NODE_BLOOM = (1 << 2),
};

/**
 * A peer address with the services it offers and when it was last seen. nLastTry (the last
 * connection attempt) is kept in memory only. Its serialized size depends on the stream: 34 bytes
 * on disk (the writer's version first), 30 bytes to peers of CADDR_TIME_VERSION or later, 26 bytes
 * to older peers and in every hash.
 */
class CAddress : public CService
{
public:
    CAddress();
    explicit CAddress(CService ipIn, uint64_t nServicesIn = NODE_NETWORK);

    /** Back to the defaults: full-node services, last seen at 100000000, never tried. */
    void Init();

    ADD_SERIALIZE_METHODS;

    template <typename Stream, typename Operation>
    inline void SerializationOp(Stream& s, Operation ser_action, int nType, int nVersion)
    {
        if (ser_action.ForRead())
            Init();
        // A file carries its writer's version, which a reader consumes and drops.
        int nStreamVersion = nVersion;
        if (nType & SER_DISK)
            READWRITE(nStreamVersion);
        if ((nType & SER_DISK) || (nVersion >= CADDR_TIME_VERSION && !(nType & SER_GETHASH)))
            READWRITE(nTime);
        READWRITE(nServices);
        READWRITE(*(CService*)this);
    }

    uint64_t nServices;

    // Disk and network only.
    unsigned int nTime;

    // Memory only.
    int64_t nLastTry;
};

/** Inventory item types; the names are in CInv's table. */
enum {
    MSG_TX = 1,
    MSG_BLOCK,
    // Answered as a merkle block; not announced in "inv".
    MSG_FILTERED_BLOCK,
    MSG_TX_LOCK_REQUEST,
    MSG_TX_LOCK_VOTE,
    MSG_SPORK,
    MSG_MN_WINNER,
    MSG_MN_SCAN_ERROR,
    MSG_MN_BUDGET_VOTE,
    MSG_MN_BUDGET_PROPOSAL,
    MSG_MN_BUDGET_FINALIZED,
    MSG_MN_BUDGET_FINALIZED_VOTE,
    MSG_MN_QUORUM,
    MSG_MN_ANNOUNCE,
    MSG_MN_PING,
    MSG_VMTX,
};

/**
 * An inventory item: a type and a hash, 36 bytes on the wire. The type usually comes from a peer,
 * so nothing here trusts it: names of types outside the table are a fixed text.
 */
class CInv
{
public:
    /** Type 0 ("ERROR"), zero hash. */
    CInv();
    CInv(int typeIn, const uint256& hashIn);
    /** The type whose name is strType; an unknown name is logged and gives type 0. */
    CInv(const std::string& strType, const uint256& hashIn);

    ADD_SERIALIZE_METHODS;

    template <typename Stream, typename Operation>
    inline void SerializationOp(Stream& s, Operation ser_action, int nType, int nVersion)
    {
        READWRITE(type);
        READWRITE(hash);
    }

    /** By type, then by hash. */
    friend bool operator<(const CInv& a, const CInv& b);

    /** Types 1 to 16. */
    bool IsKnownType() const;
    /** Types above MSG_TX_LOCK_VOTE: the masternode, budget and mixing items. */
    bool IsMasterNodeType() const;
    /** The type's name; for a type outside 1 to 16 the line is logged, and outside 0 to 16 the name is "unknown". */
    const char* GetCommand() const;
    /** The name and the hash in hex: "block 0000...". */
    std::string ToString() const;

    int type;
    uint256 hash;
};

/**
 * Writes the "version" payload into s in its wire order: version PROTOCOL_VERSION, services, time,
 * the receiver's and this node's address (in s's address form: 26 bytes at the initial protocol
 * version), the nonce, the user agent "/TLX Core:1.1.0/", the best height and the relay flag 1.
 */
void WriteVersionPayload(CDataStream& s, uint64_t nServices, int64_t nTime, const CAddress& addrYou,
                         const CAddress& addrMe, uint64_t nNonce, int nBestHeight);

#endif // TOLVA_PROTOCOL_H
