#ifndef TOLVA_NET_H
#define TOLVA_NET_H

// The peer-to-peer connection layer: received-message assembly, this node's own addresses and
// the reachability of each network, the peer object with the process-wide peer list, bans and
// whitelist, and the signals through which the chain side answers.

#include "addrman.h"
#include "compat.h"
#include "limitedhashset.h"
#include "limitedmap.h"
#include "mruset.h"
#include "netbase.h"
#include "protocol.h"
#include "streams.h"
#include "sync.h"

#include <boost/signals2/signal.hpp>
#include <boost/thread/thread.hpp>

#include <atomic>
#include <cassert>
#include <cstdint>
#include <deque>
#include <map>
#include <set>
#include <string>
#include <vector>

/** The largest payload the peer object accepts (the header may announce up to MAX_SIZE). */
static const unsigned int MAX_PROTOCOL_MESSAGE_LENGTH = 2 * 1024 * 1024;
/** New requests for a peer are refused while more than this many are scheduled for it. */
static const unsigned int MAX_ASKFOR_ENTRIES = 50000;
/** Size limit of mapAlreadyAskedFor. */
static const unsigned int MAX_ALREADY_ASKED = 50000;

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

/** A peer's id, unique within the process; -1 for none. */
typedef int NodeId;

class CNode;
class CBloomFilter;

/**
 * The chain side's hooks into the connection layer. Each signal returns the last connected
 * handler's answer (empty when none is connected). Handlers run on the raising thread.
 */
struct CNodeSignals {
    /** The best height announced in "version". */
    boost::signals2::signal<int()> GetHeight;
    /** Handles the peer's received messages; false asks for its disconnection. */
    boost::signals2::signal<bool(CNode*)> ProcessMessages;
    /** Sends what is due to the peer; called with its cs_vSend held. */
    boost::signals2::signal<bool(CNode*, bool)> SendMessages;
    /** A peer object was created, from inside its constructor. */
    boost::signals2::signal<void(NodeId, const CNode*)> InitializeNode;
    /** A peer object is being destroyed, from inside its destructor. */
    boost::signals2::signal<void(NodeId)> FinalizeNode;
};

/** The one hub of the process. */
CNodeSignals& GetNodeSignals();

/** Total bytes a peer's received queue may hold before its socket is no longer read: 1000 x -maxreceivebuffer. */
unsigned int ReceiveFloodSize();
/** Bytes queued for a peer above which its messages are no longer processed: 1000 x -maxsendbuffer. */
unsigned int SendBufferSize();

/** The connection's statistics, for the RPC peer list and the peer table. */
class CNodeStats
{
public:
    NodeId nodeid;
    uint64_t nServices;
    int64_t nLastSend;
    int64_t nLastRecv;
    int64_t nTimeConnected;
    std::string addrName;
    int nVersion;
    std::string cleanSubVer;
    bool fInbound;
    int nStartingHeight;
    uint64_t nSendBytes;
    uint64_t nRecvBytes;
    bool fWhitelisted;
    double dPingTime;
    double dPingWait;
    std::string addrLocal;
};

/** Parentless blocks remembered per peer as already asked for ("getblocks" towards them). */
static const size_t MAX_BLOCKS_REQUESTED = 1000;

/**
 * One peer connection: its socket, the outgoing queue and the message being assembled, the
 * received messages, the peer's announced version data, the protocol flags, the relay sets, the
 * bloom filter, the ping state and a reference count.
 *
 * Thread-safety: any thread may push messages (cs_vSend is held from BeginMessage to EndMessage
 * or AbortMessage). The receive queue belongs to whoever holds cs_vRecvMsg: the socket thread
 * feeds it, the message thread drains it. cs_inventory guards the inventory sets, cs_filter the
 * filter, cs_userAgent the two user-agent strings. Flags and counters read by other threads are
 * atomics. Fields without a lock or atomic belong to the message thread once the object is
 * listed in vNodes. A thread that works on a peer outside cs_vNodes holds a reference
 * (AddRef/Release); only the socket thread deletes peers, once no reference is left.
 *
 * Never construct or destroy one while holding cs_vNodes: the constructor and the destructor
 * raise the node signals, whose handlers take cs_main.
 */
class CNode
{
public:
    // socket
    std::atomic<uint64_t> nServices;
    SOCKET hSocket; // under cs_hSocket once other threads can see the peer
    CDataStream ssSend;
    std::atomic<size_t> nSendSize; // written under cs_vSend
    size_t nSendOffset;
    std::atomic<uint64_t> nSendBytes;
    std::deque<CSerializeData> vSendMsg;
    CCriticalSection cs_vSend;

    std::deque<CInv> vRecvGetData;
    // Entries of received "inv" lists not yet looked at; handled a slice per pass.
    std::deque<CInv> vRecvInv;
    // Whether the receive queue ends with a message of which only a part has arrived.
    std::atomic<bool> fRecvPartial{false};
    std::deque<CNetMessage> vRecvMsg;
    CCriticalSection cs_vRecvMsg;
    std::atomic<uint64_t> nRecvBytes;
    int nRecvVersion;

    std::atomic<int64_t> nLastSend;
    std::atomic<int64_t> nLastRecv;
    std::atomic<int64_t> nTimeConnected;
    CAddress addr;
    std::string addrName;
    // This node's address as the peer sees it; written under cs_userAgent, which other threads
    // take to read it (the message thread reads it without).
    CService addrLocal;
    std::atomic<int> nVersion;
    // The user agent as received, and sanitized for display; both under cs_userAgent.
    std::string strSubVer, cleanSubVer;
    CCriticalSection cs_userAgent;
    std::atomic<bool> fWhitelisted;
    std::atomic<bool> fOneShot;
    std::atomic<bool> fClient;
    bool fInbound;
    std::atomic<bool> fNetworkNode;
    std::atomic<bool> fSuccessfullyConnected;
    // Set by whoever wants the peer gone; never cleared.
    std::atomic<bool> fDisconnect;
    std::atomic<bool> fRelayTxes;
    std::atomic<bool> fVeilmixMaster;
    CSemaphoreGrant grantOutbound;
    CCriticalSection cs_filter;
    CBloomFilter* pfilter; // owned, never null
protected:
    std::atomic<int> nRefCount;
    NodeId id;

public:
    std::vector<std::string> vecRequestsFulfilled;
    uint256 hashContinue;
    std::atomic<int> nStartingHeight;

    // flood relay
    std::vector<CAddress> vAddrToSend;
    mruset<CAddress> setAddrKnown;
    bool fGetAddr;
    std::set<uint256> setKnown;

    // inventory based relay
    mruset<CInv> setInventoryKnown;
    std::vector<CInv> vInventoryToSend;
    CCriticalSection cs_inventory;
    std::multimap<int64_t, CInv> mapAskFor;
    limitedhashset<uint256, Uint256LowHasher> vBlockRequested{MAX_BLOCKS_REQUESTED};

    // ping time measurement
    std::atomic<uint64_t> nPingNonceSent;
    std::atomic<int64_t> nPingUsecStart;
    std::atomic<int64_t> nPingUsecTime;
    std::atomic<bool> fPingQueued;

    /**
     * Takes ownership of hSocketIn, which may be INVALID_SOCKET (an object without a connection).
     * A connected outbound peer is sent this node's "version" at once. Raises InitializeNode.
     */
    CNode(SOCKET hSocketIn, CAddress addrIn, std::string addrNameIn = "", bool fInboundIn = false);
    /** Closes the socket, frees the filter and raises FinalizeNode. */
    ~CNode();

    CNode(const CNode&) = delete;
    CNode& operator=(const CNode&) = delete;

    // Guards hSocket against a close on one thread while another reads or writes the socket. A
    // leaf lock: nothing else is taken while it is held.
    CCriticalSection cs_hSocket;

private:
    static CCriticalSection cs_totalBytesRecv;
    static CCriticalSection cs_totalBytesSent;
    static uint64_t nTotalBytesRecv;
    static uint64_t nTotalBytesSent;

    void Fuzz(int nChance);

protected:
    // Banned addresses (address bytes only) and the time each ban ends; expired entries stay.
    static std::map<CNetAddr, int64_t> setBanned;
    static CCriticalSection cs_setBanned;

    static std::vector<CSubNet> vWhitelistedRange;
    static CCriticalSection cs_vWhitelistedRange;

public:
    NodeId GetId() const { return id; }

    int GetRefCount()
    {
        assert(nRefCount >= 0);
        return nRefCount;
    }

    CNode* AddRef()
    {
        nRefCount++;
        return this;
    }

    void Release() { nRefCount--; }

    /** Sum over the received queue of each message's payload buffer plus its 24 header bytes. Caller holds cs_vRecvMsg. */
    unsigned int GetTotalRecvSize()
    {
        unsigned int total = 0;
        for (const CNetMessage& msg : vRecvMsg)
            total += msg.vRecv.size() + CMessageHeader::HEADER_SIZE;
        return total;
    }

    /**
     * Feeds bytes read from the socket into the received queue. False when they cannot belong to
     * a valid message (a header that does not parse, or a payload announced above MAX_SIZE or
     * MAX_PROTOCOL_MESSAGE_LENGTH); the caller then disconnects the peer. Wakes the message
     * thread for each message completed. Caller holds cs_vRecvMsg.
     */
    bool ReceiveMsgBytes(const char* pch, unsigned int nBytes);

    /** The serialization version of received payloads, also for messages already queued. Caller holds cs_vRecvMsg. */
    void SetRecvVersion(int nVersionIn)
    {
        nRecvVersion = nVersionIn;
        for (CNetMessage& msg : vRecvMsg)
            msg.SetVersion(nVersionIn);
    }

    /** Copies the statistics; the caller holds cs_vNodes. */
    void copyStats(CNodeStats& stats);

    /** Records that the peer has the item; under cs_inventory. */
    void AddInventoryKnown(const CInv& inv)
    {
        LOCK(cs_inventory);
        setInventoryKnown.insert(inv);
    }

    /** Queues the item for the next "inv" unless the peer is known to have it; under cs_inventory. */
    void PushInventory(const CInv& inv)
    {
        LOCK(cs_inventory);
        if (!setInventoryKnown.count(inv))
            vInventoryToSend.push_back(inv);
    }

    /**
     * Queues an address for the peer unless it is invalid or known to the peer; with 1000 queued
     * it replaces a random queued one. Message thread only.
     */
    void PushAddress(const CAddress& addrIn);

    /**
     * Schedules a "getdata" for the item: one second in the past when nobody asked for it lately,
     * else 120 s after the last time it was scheduled with any peer. Nothing while more than 50000
     * requests are scheduled for this peer. Caller holds cs_main (it guards mapAlreadyAskedFor).
     */
    void AskFor(const CInv& inv, bool fLog = true);

    /** Takes cs_vSend and starts a message with its 24-byte header (size and checksum still 0). */
    void BeginMessage(const char* pszCommand);
    /** Drops the message being assembled and releases cs_vSend. */
    void AbortMessage();
    /**
     * Completes the header (size, checksum), queues the message and releases cs_vSend. A message
     * queued behind an empty queue is written at once on this thread, as far as the socket takes.
     */
    void EndMessage();

    /** Sends this node's "version". */
    void PushVersion();

    /**
     * A whole message: the command, then each argument serialized in order with the send stream's
     * type and version (a CDataStream argument contributes its unread bytes). A serialization
     * error drops the message (nothing of it is queued) and propagates.
     */
    template <typename... Args>
    void PushMessage(const char* pszCommand, const Args&... args)
    {
        BeginMessage(pszCommand);
        try {
            (WriteArg(ssSend, args), ...);
        } catch (...) {
            AbortMessage();
            throw;
        }
        EndMessage();
    }

    /** Marks the peer for disconnection and closes its socket; empties the received queue when its lock is free. */
    void CloseSocketDisconnect();

    /**
     * For a peer below nVersionRequired: sends "reject" (obsolete), marks it for disconnection and
     * returns true. Otherwise false and nothing is sent.
     */
    bool DisconnectOldProtocol(int nVersionRequired, std::string strLastCommand = "");

    /** Names of one-time requests answered for this peer (masternode services); message thread only. */
    bool HasFulfilledRequest(const std::string& strRequest) const
    {
        for (const std::string& s : vecRequestsFulfilled)
            if (s == strRequest) return true;
        return false;
    }
    void ClearFulfilledRequest(const std::string& strRequest)
    {
        for (std::vector<std::string>::iterator it = vecRequestsFulfilled.begin(); it != vecRequestsFulfilled.end(); ++it)
            if (*it == strRequest) {
                vecRequestsFulfilled.erase(it);
                return;
            }
    }
    void FulfilledRequest(const std::string& strRequest)
    {
        if (HasFulfilledRequest(strRequest)) return;
        vecRequestsFulfilled.push_back(strRequest);
    }

    // Bans and whitelisted subnets, process-wide.

    /** Bans the address (any port) for -bantime seconds (default 86400) from now; never shortens a ban. */
    static bool Ban(const CNetAddr& ip);
    /** Whether a ban of the address is still running. */
    static bool IsBanned(const CNetAddr& ip);
    static void ClearBanned();
    static bool IsWhitelistedRange(const CNetAddr& ip);
    static void AddWhitelistedRange(const CSubNet& subnet);

    // Byte totals of all peers since start.
    static void RecordBytesRecv(uint64_t bytes);
    static void RecordBytesSent(uint64_t bytes);
    static uint64_t GetTotalBytesRecv();
    static uint64_t GetTotalBytesSent();

    /** recv() without blocking on the peer's socket under its socket lock; -1 with EBADF once the socket is closed. */
    ssize_t RecvSocket(char* pchBuf, size_t nBufSize);

private:
    template <typename T>
    static void WriteArg(CDataStream& s, const T& obj)
    {
        s << obj;
    }
    static void WriteArg(CDataStream& s, const CDataStream& ss)
    {
        if (!ss.empty())
            s.write(&*ss.begin(), ss.size());
    }
};

/**
 * Writes as much of the peer's send queue as the socket takes, resuming inside a partly written
 * message. A send error other than would-block, EMSGSIZE, EINTR and EINPROGRESS disconnects the
 * peer. When it brings a full send queue (SendBufferSize) below the limit it wakes the message
 * handler, which holds back a peer's requests while its queue is full. Caller holds
 * pnode->cs_vSend.
 */
void SocketSendData(CNode* pnode);

/** The address book of the process. */
extern CAddrMan addrman;

/** The peer list and its lock. cs_vNodes may be held while a peer lock is tried, never waited for. */
extern std::vector<CNode*> vNodes;
extern CCriticalSection cs_vNodes;

/** The nonce of the last "version" this node sent; a peer echoing it is this node itself. */
extern std::atomic<uint64_t> nLocalHostNonce;

/** When each inventory item was last scheduled for a request from any peer (microseconds); under cs_main. */
extern limitedmap<CInv, int64_t> mapAlreadyAskedFor;

/** Woken whenever a received message is complete; the message thread waits on it. */
extern boost::condition_variable messageHandlerCondition;
/**
 * Ends the message handler's idle wait at once (or makes its next one return at once): there is
 * something to send that should not wait for the next pass, such as a new tip to announce.
 */
void WakeMessageHandler();
/**
 * The message handler's wait between passes: returns at once when a wake-up is pending, else
 * after a wake-up or nMillis (0: never waits). Takes the pending wake-up either way; true when
 * there was one. Any thread may call it, but the wake-up it takes is then lost to the handler.
 */
bool WaitForMessageHandlerWake(int64_t nMillis);

/** The -maxconnections limit (default 125); inbound peers get all but 16 of it. */
extern int nMaxConnections;

/** The -addnode destinations, also changed by the "addnode" command. */
extern std::vector<std::string> vAddedNodes;
extern CCriticalSection cs_vAddedNodes;

/**
 * The staking loop, run on the "stakemint" thread when -staking is on (the default). It lives in
 * the wallet library, above this one, so start-up sets it; no staking thread while it is null.
 */
extern void (*pfnThreadStakeMinter)();

/**
 * Opens one listening socket (IPv6 sockets take IPv6 only). False with the text for the user in
 * strError; a routable address not whitelisted becomes a local address when discovery is on.
 */
bool BindListenPort(const CService& bindAddr, std::string& strError, bool fWhitelisted = false);
/**
 * Loads peers.dat, prepares the outbound semaphore and the local-host peer, discovers the local
 * addresses and starts the network threads (and the staking thread) into threadGroup.
 */
void StartNode(boost::thread_group& threadGroup);
/**
 * Stops port mapping, wakes a connection thread waiting for an outbound slot and writes
 * peers.dat. The threads themselves are interrupted and joined through the thread group.
 */
bool StopNode();
/** Writes peers.dat; a failure is only logged. */
void DumpAddresses();
/** Queues a destination to connect to once, for addresses (-seednode, seeds behind a name proxy). */
void AddOneShot(const std::string& strDest);
/** Starts (again) or stops the UPnP port-mapping thread. */
void MapPort(bool fUseUPnP);

/**
 * The socket thread's time-outs for one peer at the given time (seconds, and microseconds for
 * the ping): sets fDisconnect on a peer silent since its first 60 seconds, one not sent to or
 * heard from for 20 minutes (90 for old versions' receive side), or one whose ping has waited
 * 20 minutes for its pong.
 */
void CheckPeerInactivity(CNode* pnode, int64_t nTime, int64_t nTimeMicros);

/** Thread bodies; each returns only by thread interruption (the DNS seed pass also by itself). */
void ThreadSocketHandler();
void ThreadMessageHandler();
void ThreadOpenConnections();
void ThreadOpenAddedConnections();
void ThreadDNSAddressSeed();

/**
 * Opens an outbound connection to addrConnect, or to the destination text pszDest when given,
 * unless one exists; the new peer takes the grant (when given) and is marked as a network peer.
 */
bool OpenNetworkConnection(const CAddress& addrConnect, CSemaphoreGrant* grantOutbound = nullptr,
                           const char* pszDest = nullptr, bool fOneShot = false);
/**
 * The connected peer for the address, or a new connection to it (or to pszDest); null on
 * failure. One reference is taken for the caller. Must not be called with cs_vNodes held.
 */
CNode* ConnectNode(CAddress addrConnect, const char* pszDest = nullptr, bool fVeilmixMaster = false);

/** Closes every socket and frees every peer now, before the program starts the core again. */
class CExplicitNetCleanup
{
public:
    static void callCleanup();
};

/**
 * Look-ups in vNodes under cs_vNodes; the first match or null. A caller that keeps the pointer
 * takes a reference. By address bytes (any port); by connection name; by address and port, the
 * port ignored on the regression-test network.
 */
CNode* FindNode(const CNetAddr& ip);
CNode* FindNode(const std::string& addrName);
CNode* FindNode(const CService& addr);

/** Discovery is on, and the peer's address and the address it sees this node at are routable, the latter in a network that is not limited. */
bool IsPeerAddrLocalGood(CNode* pnode);
/**
 * Pushes this node's address to a peer that has completed its handshake, using the address the
 * peer sees this node at when that one is good and a random draw (or a non-routable local
 * address) says so. Nothing when not listening.
 */
void AdvertizeLocal(CNode* pnode);

//
// Relaying transactions and inventory to every peer
//

class CTransaction;

/**
 * Transactions announced in the last fifteen minutes, serialized, so that the peers' requests
 * are answered from memory; an entry is dropped by the first relay after its expiry. Only
 * (MSG_TX, hash) items are stored. Both containers are guarded by cs_mapRelay, a leaf lock that
 * is never held while cs_vNodes is taken.
 */
extern std::map<CInv, CDataStream> mapRelay;
/** (expiry time in seconds, item) in insertion order, which is also expiry order. */
extern std::deque<std::pair<int64_t, CInv>> vRelayExpiration;
extern CCriticalSection cs_mapRelay;

/**
 * The peers listed in vNodes when it was made, each held by a reference until it is destroyed.
 * Pushing to every peer goes through one, so that cs_vNodes is never held while a peer's send
 * lock is waited for (the message thread holds a send lock while it takes cs_vNodes).
 */
class CPeerListCopy
{
public:
    std::vector<CNode*> vPeers;

    CPeerListCopy();
    ~CPeerListCopy();

    CPeerListCopy(const CPeerListCopy&) = delete;
    CPeerListCopy& operator=(const CPeerListCopy&) = delete;
};

/** Serializes tx for the relay map (network form, PROTOCOL_VERSION) and relays it. */
void RelayTransaction(const CTransaction& tx);
/**
 * Keeps ss as the transaction's served form (an existing entry keeps its form) and queues its
 * inventory for every peer that takes transactions and whose bloom filter matches it (the
 * match may add outputs to the filter). Callers may hold cs_main.
 */
void RelayTransaction(const CTransaction& tx, const CDataStream& ss);
/**
 * Queues the item for every peer whose version reaches the active minimum protocol; masternode
 * items skip peers announcing exactly the services 16.
 */
void RelayInv(const CInv& inv);
/**
 * Sends the lock request "fl" carrying tx at once to every peer, or with fRelayToAll false only
 * to peers that take transactions. Nothing is stored or queued. The peer list is copied first,
 * so no peer's send lock is waited for while cs_vNodes is held.
 */
void RelayTransactionLockReq(const CTransaction& tx, bool fRelayToAll = false);

#endif // TOLVA_NET_H
