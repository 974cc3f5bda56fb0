#ifndef TOLVA_NET_H
#define TOLVA_NET_H

// The peer-to-peer connection layer: received-message assembly, this node's own addresses and
// the reachability of each network, and the peer object.

#include "compat.h"
#include "mruset.h"
#include "netbase.h"
#include "protocol.h"
#include "streams.h"
#include "sync.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

/** The largest payload the peer object accepts (the header may announce up to MAX_SIZE). */
static const unsigned int MAX_PROTOCOL_MESSAGE_LENGTH = 2 * 1024 * 1024;

/** Options -listen and -discover (both default true), set at network start-up. */
extern bool fListen;
extern bool fDiscover;
/** The service bits this node announces. */
extern uint64_t nLocalServices;

/** The -port option, default the selected network's port; read at each call. */
unsigned short GetListenPort();

/**
 * One received message under assembly: the 24 header bytes, then the payload. Fed only by the
 * peer's receive path, which holds the peer's receive lock. The payload buffer grows with the
 * bytes received, never ahead of them by more than 256 KiB, so an announced size alone makes the
 * node reserve nothing. Buffers are wiped when freed.
 */
class CNetMessage
{
public:
    bool in_data; // the header is parsed

    CDataStream hdrbuf;
    CMessageHeader hdr;
    unsigned int nHdrPos;

    CDataStream vRecv;
    unsigned int nDataPos;

    int64_t nTime; // completion time in microseconds; 0 while incomplete

    CNetMessage(int nTypeIn, int nVersionIn);

    /** The header is parsed and every announced payload byte has arrived. */
    bool complete() const
    {
        if (!in_data)
            return false;
        return (hdr.nMessageSize == nDataPos);
    }

    /** Sets the version of both streams. */
    void SetVersion(int nVersionIn)
    {
        hdrbuf.SetVersion(nVersionIn);
        vRecv.SetVersion(nVersionIn);
    }

    /**
     * Take up to nBytes of header bytes; returns the count taken, or -1 when the completed header
     * does not parse or announces more than MAX_SIZE (the peer is then dropped).
     */
    int readHeader(const char* pch, unsigned int nBytes);
    /** Take up to nBytes of payload bytes; returns the count taken. The header must be parsed. */
    int readData(const char* pch, unsigned int nBytes);
};

/** How a local address was learnt, as the score AddLocal is called with. */
enum {
    LOCAL_SRC_NONE,      // not recorded
    LOCAL_SRC_INTERFACE, // an address of a network interface
    LOCAL_SRC_BIND,      // a routable address the node listens on
    LOCAL_SRC_UPNP,      // the external address reported by the UPnP router
    LOCAL_SRC_MANUAL,    // given with -externalip
    LOCAL_SRC_MAX,
};

struct LocalServiceInfo {
    int nScore;
    int nPort; // the port advertised with the address
};

/** This node's own addresses by address bytes (the port plays no part in look-ups). */
extern CCriticalSection cs_mapLocalHost;
extern std::map<CNetAddr, LocalServiceInfo> mapLocalHost;

/** Limited: excluded by -onlynet. Does nothing for NET_UNROUTABLE. */
void SetLimited(enum Network net, bool fLimited = true);
bool IsLimited(enum Network net);
bool IsLimited(const CNetAddr& addr);
/**
 * Records a routable local address, or raises a recorded one to nScore + 1 when nScore is at
 * least its score. Refused (false) when the address is not routable, its network is limited, or
 * discovery is off and the score is below LOCAL_SRC_MANUAL. Marks the address's network reachable.
 */
bool AddLocal(const CService& addr, int nScore = LOCAL_SRC_NONE);
/** As above with the listening port. */
bool AddLocal(const CNetAddr& addr, int nScore = LOCAL_SRC_NONE);
/** A peer reports seeing this node at addr: a recorded address gains 1 point (true). */
bool SeenLocal(const CService& addr);
/** Whether the address (any port) is one of this node's. */
bool IsLocal(const CService& addr);
/** The recorded score of the address; 0 when not recorded. */
int GetnScore(const CService& addr);
/**
 * The best local address for the peer (paddrPeer may be null): highest reachability from the
 * peer, then highest score, then lowest address. False when not listening or none is recorded.
 */
bool GetLocal(CService& addr, const CNetAddr* paddrPeer = nullptr);
/** Reachable: this node has a way into the network. Setting IPv6 also sets IPv4. */
void SetReachable(enum Network net, bool fFlag = true);
/** Reachable and not limited. */
bool IsReachable(enum Network net);
bool IsReachable(const CNetAddr& addr);
/**
 * The address record to advertise to the peer: the best local address (or 0.0.0.0 with the
 * listening port), this node's services and the adjusted time.
 */
CAddress GetLocalAddress(const CNetAddr* paddrPeer = nullptr);

/**
 * One peer connection. This is the part the advertisement of this node's own address needs: the
 * peer's address, the address it sees this node at, the handshake flag and the address queue.
 * Not copyable; the address fields are used from the message thread only.
 */
class CNode
{
public:
    SOCKET hSocket;
    CAddress addr;
    std::string addrName;
    // This node's address as the peer reported it.
    CService addrLocal;
    bool fInbound;
    // The peer's "version" has been processed.
    bool fSuccessfullyConnected;

    // Addresses queued for the next "addr" (at most 1000), and those the peer is known to have.
    std::vector<CAddress> vAddrToSend;
    mruset<CAddress> setAddrKnown;

    /** Takes ownership of hSocketIn (may be INVALID_SOCKET: a peer object without a connection). */
    CNode(SOCKET hSocketIn, CAddress addrIn, std::string addrNameIn = "", bool fInboundIn = false);
    /** Closes the socket. */
    ~CNode();

    CNode(const CNode&) = delete;
    CNode& operator=(const CNode&) = delete;

    /**
     * Queues an address for the peer unless it is invalid or known to the peer; with 1000 queued
     * it replaces a random queued one. Message thread only.
     */
    void PushAddress(const CAddress& addrIn);
};

/** Discovery is on, and the peer's address and the address it sees this node at are routable, the latter in a network that is not limited. */
bool IsPeerAddrLocalGood(CNode* pnode);
/**
 * Pushes this node's address to a peer that has completed its handshake, using the address the
 * peer sees this node at when that one is good and a random draw (or a non-routable local
 * address) says so. Nothing when not listening.
 */
void AdvertizeLocal(CNode* pnode);

#endif // TOLVA_NET_H
