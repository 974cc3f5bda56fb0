#include "net.h"

#include "addrdb.h"
#include "blockcheck.h"
#include "bloom.h"
#include "cachefile.h"
#include "chainparams.h"
#include "clientversion.h"
#include "hash.h"
#include "logratelimit.h"
#include "primitives/transaction.h"
#include "random.h"
#include "timedata.h"
#include "ui_interface.h"
#include "util.h"
#include "utilstrencodings.h"
#include "utiltime.h"
#include "validationstate.h"

#include <miniupnpc/miniupnpc.h>
#include <miniupnpc/upnpcommands.h>
#include <miniupnpc/upnperrors.h>

#include <boost/bind/bind.hpp>
#include <boost/thread.hpp>

#include <algorithm>
#include <cstring>
#include <list>

// The payload buffer never runs further ahead of the received bytes than this.
static const unsigned int RECV_BUFFER_STEP = 256 * 1024;

bool fDiscover = true;
bool fListen = true;
uint64_t nLocalServices = NODE_NETWORK;

CCriticalSection cs_mapLocalHost;
std::map<CNetAddr, LocalServiceInfo> mapLocalHost;
static bool vfReachable[NET_MAX] = {};
static bool vfLimited[NET_MAX] = {};

unsigned short GetListenPort()
{
    return (unsigned short)(GetArg("-port", (int64_t)Params().GetDefaultPort()));
}

CNetMessage::CNetMessage(int nTypeIn, int nVersionIn)
    : in_data(false), hdrbuf(nTypeIn, nVersionIn), nHdrPos(0), vRecv(nTypeIn, nVersionIn), nDataPos(0), nTime(0)
{
    hdrbuf.resize(CMessageHeader::HEADER_SIZE);
}

int CNetMessage::readHeader(const char* pch, unsigned int nBytes)
{
    unsigned int nRemaining = CMessageHeader::HEADER_SIZE - nHdrPos;
    unsigned int nCopy = std::min(nRemaining, nBytes);

    std::memcpy(&hdrbuf[nHdrPos], pch, nCopy);
    nHdrPos += nCopy;

    if (nHdrPos < CMessageHeader::HEADER_SIZE)
        return nCopy;

    try {
        hdrbuf >> hdr;
    } catch (const std::exception&) {
        return -1;
    }

    if (hdr.nMessageSize > MAX_SIZE)
        return -1;

    in_data = true;
    return nCopy;
}

int CNetMessage::readData(const char* pch, unsigned int nBytes)
{
    unsigned int nRemaining = hdr.nMessageSize - nDataPos;
    unsigned int nCopy = std::min(nRemaining, nBytes);

    if (vRecv.size() < nDataPos + nCopy) {
        // Reserved exactly: the usual growth by doubling would let a peer's announced size buy
        // twice the memory it has actually sent.
        const unsigned int nNewSize = std::min(hdr.nMessageSize, nDataPos + nCopy + RECV_BUFFER_STEP);
        vRecv.reserve(nNewSize);
        vRecv.resize(nNewSize);
    }

    if (nCopy != 0)
        std::memcpy(&vRecv[nDataPos], pch, nCopy);
    nDataPos += nCopy;

    return nCopy;
}

void SetLimited(enum Network net, bool fLimited)
{
    if (net == NET_UNROUTABLE)
        return;
    LOCK(cs_mapLocalHost);
    vfLimited[net] = fLimited;
}

bool IsLimited(enum Network net)
{
    LOCK(cs_mapLocalHost);
    return vfLimited[net];
}

bool IsLimited(const CNetAddr& addr)
{
    return IsLimited(addr.GetNetwork());
}

bool AddLocal(const CService& addr, int nScore)
{
    if (!addr.IsRoutable())
        return false;

    if (!fDiscover && nScore < LOCAL_SRC_MANUAL)
        return false;

    if (IsLimited(addr))
        return false;

    LogPrintf("AddLocal(%s,%i)\n", addr.ToString(), nScore);

    {
        LOCK(cs_mapLocalHost);
        std::map<CNetAddr, LocalServiceInfo>::iterator it = mapLocalHost.find(addr);
        if (it == mapLocalHost.end()) {
            LocalServiceInfo& info = mapLocalHost[addr];
            info.nScore = nScore;
            info.nPort = addr.GetPort();
        } else if (nScore >= it->second.nScore) {
            it->second.nScore = nScore + 1;
            it->second.nPort = addr.GetPort();
        }
        SetReachable(addr.GetNetwork());
    }

    return true;
}

bool AddLocal(const CNetAddr& addr, int nScore)
{
    return AddLocal(CService(addr, GetListenPort()), nScore);
}

bool SeenLocal(const CService& addr)
{
    LOCK(cs_mapLocalHost);
    std::map<CNetAddr, LocalServiceInfo>::iterator it = mapLocalHost.find(addr);
    if (it == mapLocalHost.end())
        return false;
    it->second.nScore++;
    return true;
}

bool IsLocal(const CService& addr)
{
    LOCK(cs_mapLocalHost);
    return mapLocalHost.count(addr) > 0;
}

int GetnScore(const CService& addr)
{
    LOCK(cs_mapLocalHost);
    std::map<CNetAddr, LocalServiceInfo>::const_iterator it = mapLocalHost.find(addr);
    if (it == mapLocalHost.end())
        return 0;
    return it->second.nScore;
}

bool GetLocal(CService& addr, const CNetAddr* paddrPeer)
{
    if (!fListen)
        return false;

    bool fFound = false;
    int nBestScore = -1;
    int nBestReachability = -1;
    {
        LOCK(cs_mapLocalHost);
        for (std::map<CNetAddr, LocalServiceInfo>::const_iterator it = mapLocalHost.begin(); it != mapLocalHost.end(); ++it) {
            int nScore = it->second.nScore;
            int nReachability = it->first.GetReachabilityFrom(paddrPeer);
            if (nReachability > nBestReachability || (nReachability == nBestReachability && nScore > nBestScore)) {
                addr = CService(it->first, (unsigned short)it->second.nPort);
                nBestReachability = nReachability;
                nBestScore = nScore;
                fFound = true;
            }
        }
    }
    return fFound;
}

void SetReachable(enum Network net, bool fFlag)
{
    LOCK(cs_mapLocalHost);
    vfReachable[net] = fFlag;
    if (net == NET_IPV6 && fFlag)
        vfReachable[NET_IPV4] = true;
}

bool IsReachable(enum Network net)
{
    LOCK(cs_mapLocalHost);
    return vfReachable[net] && !vfLimited[net];
}

bool IsReachable(const CNetAddr& addr)
{
    return IsReachable(addr.GetNetwork());
}

CAddress GetLocalAddress(const CNetAddr* paddrPeer)
{
    CAddress ret(CService("0.0.0.0", GetListenPort()), 0);
    CService addr;
    if (GetLocal(addr, paddrPeer))
        ret = CAddress(addr);
    ret.nServices = nLocalServices;
    ret.nTime = (unsigned int)GetAdjustedTime();
    return ret;
}

//
// Process-wide state of the connection layer
//

CAddrMan addrman;
std::vector<CNode*> vNodes;
CCriticalSection cs_vNodes;
std::atomic<uint64_t> nLocalHostNonce(0);
limitedmap<CInv, int64_t> mapAlreadyAskedFor(MAX_ALREADY_ASKED);
boost::condition_variable messageHandlerCondition;
// A wake-up raised while the handler is busy is kept until its next wait, never lost.
static boost::mutex mutexMessageHandlerWake;
static bool fMessageHandlerWake = false;

void WakeMessageHandler()
{
    {
        boost::lock_guard<boost::mutex> lock(mutexMessageHandlerWake);
        fMessageHandlerWake = true;
    }
    messageHandlerCondition.notify_one();
}

bool WaitForMessageHandlerWake(int64_t nMillis)
{
    boost::unique_lock<boost::mutex> lock(mutexMessageHandlerWake);
    if (!fMessageHandlerWake && nMillis > 0) {
        const boost::posix_time::ptime deadline =
            boost::posix_time::microsec_clock::universal_time() + boost::posix_time::milliseconds(nMillis);
        while (!fMessageHandlerWake && messageHandlerCondition.timed_wait(lock, deadline)) {
        }
    }
    const bool fWoken = fMessageHandlerWake;
    fMessageHandlerWake = false;
    return fWoken;
}

static NodeId nLastNodeId = 0;
static CCriticalSection cs_nLastNodeId;

std::map<CNetAddr, int64_t> CNode::setBanned;
CCriticalSection CNode::cs_setBanned;
std::vector<CSubNet> CNode::vWhitelistedRange;
CCriticalSection CNode::cs_vWhitelistedRange;
uint64_t CNode::nTotalBytesRecv = 0;
uint64_t CNode::nTotalBytesSent = 0;
CCriticalSection CNode::cs_totalBytesRecv;
CCriticalSection CNode::cs_totalBytesSent;

static CNodeSignals g_signals;
CNodeSignals& GetNodeSignals() { return g_signals; }

unsigned int ReceiveFloodSize() { return 1000 * (unsigned int)GetArg("-maxreceivebuffer", (int64_t)5 * 1000); }
unsigned int SendBufferSize() { return 1000 * (unsigned int)GetArg("-maxsendbuffer", (int64_t)1 * 1000); }

//
// The peer object
//

CNode::CNode(SOCKET hSocketIn, CAddress addrIn, std::string addrNameIn, bool fInboundIn)
    : nServices(0), hSocket(hSocketIn), ssSend(SER_NETWORK, INIT_PROTO_VERSION), nSendSize(0), nSendOffset(0),
      nSendBytes(0), nRecvBytes(0), nRecvVersion(INIT_PROTO_VERSION), nLastSend(0), nLastRecv(0),
      nTimeConnected(GetTime()), addr(addrIn), addrName(addrNameIn.empty() ? addrIn.ToStringIPPort() : addrNameIn),
      nVersion(0), fWhitelisted(false), fOneShot(false), fClient(false), fInbound(fInboundIn), fNetworkNode(false),
      fSuccessfullyConnected(false), fDisconnect(false), fRelayTxes(false), fVeilmixMaster(false),
      pfilter(new CBloomFilter()), nRefCount(0), nStartingHeight(-1), setAddrKnown(5000), fGetAddr(false),
      setInventoryKnown(SendBufferSize() / 1000), nPingNonceSent(0), nPingUsecStart(0), nPingUsecTime(0),
      fPingQueued(false)
{
    {
        LOCK(cs_nLastNodeId);
        id = nLastNodeId++;
    }

    if (fLogIPs)
        LogPrint("net", "Added connection to %s peer=%d\n", addrName, id);
    else
        LogPrint("net", "Added connection peer=%d\n", id);

    // An inbound peer hears this node's version only after its own has arrived.
    if (hSocket != INVALID_SOCKET && !fInbound)
        PushVersion();

    GetNodeSignals().InitializeNode(GetId(), this);
}

CNode::~CNode()
{
    {
        LOCK(cs_hSocket);
        CloseSocket(hSocket);
    }
    delete pfilter;
    pfilter = nullptr;
    GetNodeSignals().FinalizeNode(GetId());
}

void CNode::PushVersion()
{
    const int nBestHeight = GetNodeSignals().GetHeight().get_value_or(0);
    const int64_t nTime = (fInbound ? GetAdjustedTime() : GetTime());
    const CAddress addrYou = (addr.IsRoutable() && !IsProxy(addr) ? addr : CAddress(CService("0.0.0.0", 0)));
    const CAddress addrMe = GetLocalAddress(&addr);
    uint64_t nNonce = 0;
    GetRandBytes((unsigned char*)&nNonce, sizeof(nNonce));
    nLocalHostNonce = nNonce;
    if (fLogIPs)
        LogPrint("net", "send version message: version %d, blocks=%d, us=%s, them=%s, peer=%d\n", PROTOCOL_VERSION,
                 nBestHeight, addrMe.ToString(), addrYou.ToString(), id);
    else
        LogPrint("net", "send version message: version %d, blocks=%d, us=%s, peer=%d\n", PROTOCOL_VERSION, nBestHeight,
                 addrMe.ToString(), id);

    BeginMessage("version");
    try {
        WriteVersionPayload(ssSend, nLocalServices, nTime, addrYou, addrMe, nNonce, nBestHeight);
    } catch (...) {
        AbortMessage();
        throw;
    }
    EndMessage();
}

void CNode::BeginMessage(const char* pszCommand)
{
    // Held until EndMessage or AbortMessage.
    cs_vSend.lock();
    assert(ssSend.size() == 0);
    ssSend << CMessageHeader(pszCommand, 0);
    LogPrint("net", "sending: %s ", SanitizeString(pszCommand));
}

void CNode::AbortMessage()
{
    ssSend.clear();
    cs_vSend.unlock();
    LogPrint("net", "(aborted)\n");
}

void CNode::EndMessage()
{
    if (mapArgs.count("-dropmessagestest") && GetRand(GetArg("-dropmessagestest", (int64_t)2)) == 0) {
        LogPrint("net", "dropmessages DROPPING SEND MESSAGE\n");
        AbortMessage();
        return;
    }
    if (mapArgs.count("-fuzzmessagestest"))
        Fuzz((int)GetArg("-fuzzmessagestest", (int64_t)10));

    if (ssSend.size() < CMessageHeader::HEADER_SIZE) {
        // Only the fuzzing option can cut into the header; such a message is not worth sending.
        AbortMessage();
        return;
    }

    const unsigned int nSize = ssSend.size() - CMessageHeader::HEADER_SIZE;
    for (unsigned int i = 0; i < CMessageHeader::MESSAGE_SIZE_SIZE; i++)
        ssSend[CMessageHeader::MESSAGE_SIZE_OFFSET + i] = (char)((nSize >> (8 * i)) & 0xff);

    const uint256 hash = Hash(ssSend.begin() + CMessageHeader::HEADER_SIZE, ssSend.end());
    unsigned int nChecksum = 0;
    assert(ssSend.size() >= CMessageHeader::CHECKSUM_OFFSET + sizeof(nChecksum));
    std::memcpy(&ssSend[CMessageHeader::CHECKSUM_OFFSET], hash.begin(), CMessageHeader::CHECKSUM_SIZE);

    LogPrint("net", "(%d bytes) peer=%d\n", nSize, id);

    std::deque<CSerializeData>::iterator it = vSendMsg.insert(vSendMsg.end(), CSerializeData(ssSend.begin(), ssSend.end()));
    ssSend.clear();
    nSendSize += it->size();

    // Optimistic write: with nothing ahead of it the message need not wait for the socket thread.
    if (it == vSendMsg.begin())
        SocketSendData(this);

    cs_vSend.unlock();
}

void CNode::Fuzz(int nChance)
{
    if (!fSuccessfullyConnected)
        return; // the handshake is never corrupted
    if (GetRand(nChance) != 0)
        return;

    CSerializeData vch(ssSend.begin(), ssSend.end());
    switch (GetRand(3)) {
    case 0:
        if (!vch.empty())
            vch[GetRand(vch.size())] ^= (char)GetRand(256);
        break;
    case 1:
        if (!vch.empty())
            vch.erase(vch.begin() + GetRand(vch.size()));
        break;
    case 2:
        vch.insert(vch.begin() + GetRand(vch.size()), (char)GetRand(256));
        break;
    }
    ssSend.clear();
    if (!vch.empty())
        ssSend.write(vch.data(), vch.size());

    // Further changes follow with probability 1/2 each.
    Fuzz(2);
}

/**
 * Peers get their messages as soon as they are written: the messages of a request and its answer
 * (getblocks, inv, getdata, a run of blocks) are small writes, and with Nagle's algorithm each one
 * after the first waited for the acknowledgement of the one before, which the other side delays
 * by up to 40 ms. The send queue already hands the socket whole messages.
 */
static void SetSocketNoDelay(SOCKET hSocket)
{
    int nOne = 1;
    if (setsockopt(hSocket, IPPROTO_TCP, TCP_NODELAY, (const char*)&nOne, sizeof(nOne)) == SOCKET_ERROR)
        LogPrint("net", "setsockopt(TCP_NODELAY) failed: %s\n", NetworkErrorString(errno));
}

void SocketSendData(CNode* pnode)
{
    std::deque<CSerializeData>::iterator it = pnode->vSendMsg.begin();
    const size_t nLimit = SendBufferSize();
    const bool fWasFull = pnode->nSendSize >= nLimit;

    while (it != pnode->vSendMsg.end()) {
        const CSerializeData& data = *it;
        assert(data.size() > pnode->nSendOffset);
        ssize_t nBytes;
        int nErr = 0;
        {
            LOCK(pnode->cs_hSocket);
            if (pnode->hSocket == INVALID_SOCKET)
                break;
            nBytes = send(pnode->hSocket, &data[pnode->nSendOffset], data.size() - pnode->nSendOffset,
                          MSG_NOSIGNAL | MSG_DONTWAIT);
            if (nBytes < 0)
                nErr = errno;
        }
        if (nBytes > 0) {
            pnode->nLastSend = GetTime();
            pnode->nSendBytes += nBytes;
            pnode->nSendOffset += nBytes;
            CNode::RecordBytesSent(nBytes);
            if (pnode->nSendOffset == data.size()) {
                pnode->nSendOffset = 0;
                pnode->nSendSize -= data.size();
                it++;
            } else {
                // The socket is full.
                break;
            }
        } else {
            if (nBytes < 0) {
                if (nErr != EAGAIN && nErr != EWOULDBLOCK && nErr != EMSGSIZE && nErr != EINTR && nErr != EINPROGRESS) {
                    // The socket stays open until the socket thread drops the peer: writes queued
                    // meanwhile fail again, and only the first failure is worth a line. A peer
                    // that resets its connections makes one of these each time.
                    if (!pnode->fDisconnect) {
                        CPeerLogScope scopeLog(pnode->GetId(), pnode->addr, "socket");
                        LogPeerPrintf("net", "socket send error %s\n", NetworkErrorString(nErr));
                    }
                    // Any thread that queues a message sends here, while the socket thread may be
                    // waiting on this descriptor: only that thread closes it (see
                    // CloseSocketDisconnect), once the peer is out of its sets.
                    pnode->fDisconnect = true;
                }
            }
            break;
        }
    }

    if (it == pnode->vSendMsg.end()) {
        assert(pnode->nSendOffset == 0);
        assert(pnode->nSendSize == 0);
    }
    pnode->vSendMsg.erase(pnode->vSendMsg.begin(), it);

    // A full send buffer holds back the peer's requests and messages (the message handler skips
    // them and waits); with room again they go on now, not after the handler's idle wait.
    if (fWasFull && pnode->nSendSize < nLimit)
        WakeMessageHandler();
}

ssize_t CNode::RecvSocket(char* pchBuf, size_t nBufSize)
{
    LOCK(cs_hSocket);
    if (hSocket == INVALID_SOCKET) {
        errno = EBADF;
        return -1;
    }
    return recv(hSocket, pchBuf, nBufSize, MSG_DONTWAIT);
}

bool CNode::ReceiveMsgBytes(const char* pch, unsigned int nBytes)
{
    while (nBytes > 0) {
        if (vRecvMsg.empty() || vRecvMsg.back().complete())
            vRecvMsg.emplace_back(SER_NETWORK, nRecvVersion);

        CNetMessage& msg = vRecvMsg.back();

        int handled;
        if (!msg.in_data)
            handled = msg.readHeader(pch, nBytes);
        else
            handled = msg.readData(pch, nBytes);

        if (handled < 0) {
            vRecvMsg.pop_back();
            return false;
        }

        if (msg.in_data && msg.hdr.nMessageSize > MAX_PROTOCOL_MESSAGE_LENGTH) {
            LogPrint("net", "Oversized message from peer=%i, disconnecting", GetId());
            vRecvMsg.pop_back();
            return false;
        }

        pch += handled;
        nBytes -= handled;

        if (msg.complete()) {
            msg.nTime = GetTimeMicros();
            WakeMessageHandler();
        }
    }
    fRecvPartial = !vRecvMsg.empty() && !vRecvMsg.back().complete();

    return true;
}

// The socket thread's alone, called when it takes the peer out of the list: it is the thread that
// waits on every peer's descriptor, and a number closed while it is in that thread's sets fails
// the wait or, taken meanwhile by a new connection, is read and written for the wrong peer. Every
// other thread (and the socket thread within a pass) only sets fDisconnect.
void CNode::CloseSocketDisconnect()
{
    fDisconnect = true;
    {
        LOCK(cs_hSocket);
        if (hSocket != INVALID_SOCKET) {
            LogPrint("net", "disconnecting peer=%d\n", id);
            CloseSocket(hSocket);
        }
    }
    // The received queue is not emptied here: the caller may be the message handler walking it
    // (the recursive lock would let this thread in). The socket thread empties it when it takes
    // the peer out of the list, and the queue dies with the object in any case.
}

bool CNode::DisconnectOldProtocol(int nVersionRequired, std::string strLastCommand)
{
    // fDisconnect is only ever set: another thread may have marked the peer at the same moment.
    if (nVersion < nVersionRequired) {
        LogPeerPrintf("net", "%s : peer=%d using obsolete version %i; disconnecting\n", "DisconnectOldProtocol", id,
                  nVersion.load());
        PushMessage("reject", strLastCommand, REJECT_OUTDATED,
                    strprintf("Version must be %d or greater", ActiveProtocol()));
        fDisconnect = true;
        return true;
    }
    return false;
}

void CNode::PushAddress(const CAddress& addrIn)
{
    // Only saves queue space: the periodic sender filters known addresses again.
    if (addrIn.IsValid() && !setAddrKnown.count(addrIn)) {
        if (vAddrToSend.size() >= 1000)
            vAddrToSend[insecure_rand() % vAddrToSend.size()] = addrIn;
        else
            vAddrToSend.push_back(addrIn);
    }
}

void CNode::AskFor(const CInv& inv, bool fLog)
{
    if (mapAskFor.size() > MAX_ASKFOR_ENTRIES)
        return;

    // The last request time handed out; every call gets a later one.
    static int64_t nLastTime = 0;

    limitedmap<CInv, int64_t>::const_iterator it = mapAlreadyAskedFor.find(inv);
    int64_t nRequestTime = (it != mapAlreadyAskedFor.end()) ? it->second : 0;
    if (fLog)
        LogPrint("net", "askfor %s  %d (%s) peer=%d\n", inv.ToString(), nRequestTime,
                 DateTimeStrFormat("%H:%M:%S", nRequestTime / 1000000), id);

    int64_t nNow = std::max(GetTimeMicros() - 1000000, nLastTime + 1);
    nLastTime = nNow;

    // An item scheduled with another peer is asked again from this one only after the retry delay.
    nRequestTime = std::max(nRequestTime + 2 * 60 * 1000000, nNow);
    if (it != mapAlreadyAskedFor.end())
        mapAlreadyAskedFor.update(it, nRequestTime);
    else
        mapAlreadyAskedFor.insert(std::make_pair(inv, nRequestTime));
    mapAskFor.insert(std::make_pair(nRequestTime, inv));
}

void CNode::copyStats(CNodeStats& stats)
{
    stats.nodeid = this->GetId();
    stats.nServices = nServices;
    stats.nLastSend = nLastSend;
    stats.nLastRecv = nLastRecv;
    stats.nTimeConnected = nTimeConnected;
    stats.addrName = addrName;
    stats.nVersion = nVersion;
    {
        LOCK(cs_userAgent);
        stats.cleanSubVer = cleanSubVer;
        stats.addrLocal = addrLocal.IsValid() ? addrLocal.ToString() : "";
    }
    stats.fInbound = fInbound;
    stats.nStartingHeight = nStartingHeight;
    stats.nSendBytes = nSendBytes;
    stats.nRecvBytes = nRecvBytes;
    stats.fWhitelisted = fWhitelisted;

    stats.dPingTime = ((double)nPingUsecTime) / 1e6;
    // A ping still outstanding shows how long it has been waiting.
    const int64_t nStart = nPingUsecStart;
    if (nPingNonceSent != 0 && nStart != 0)
        stats.dPingWait = ((double)(GetTimeMicros() - nStart)) / 1e6;
    else
        stats.dPingWait = 0;
}

//
// Bans and whitelisted subnets
//

bool CNode::Ban(const CNetAddr& addr)
{
    const int64_t banTime = GetTime() + GetArg("-bantime", (int64_t)60 * 60 * 24);
    LOCK(cs_setBanned);
    std::map<CNetAddr, int64_t>::iterator it = setBanned.find(addr);
    if (it == setBanned.end())
        setBanned.insert(std::make_pair(CNetAddr(addr), banTime));
    else if (it->second < banTime)
        it->second = banTime;
    return true;
}

bool CNode::IsBanned(const CNetAddr& ip)
{
    LOCK(cs_setBanned);
    std::map<CNetAddr, int64_t>::const_iterator it = setBanned.find(ip);
    return it != setBanned.end() && GetTime() < it->second;
}

void CNode::ClearBanned()
{
    LOCK(cs_setBanned);
    setBanned.clear();
}

bool CNode::IsWhitelistedRange(const CNetAddr& addr)
{
    LOCK(cs_vWhitelistedRange);
    for (const CSubNet& subnet : vWhitelistedRange) {
        if (subnet.Match(addr))
            return true;
    }
    return false;
}

void CNode::AddWhitelistedRange(const CSubNet& subnet)
{
    LOCK(cs_vWhitelistedRange);
    vWhitelistedRange.push_back(subnet);
}

//
// Byte totals
//

void CNode::RecordBytesRecv(uint64_t bytes)
{
    LOCK(cs_totalBytesRecv);
    nTotalBytesRecv += bytes;
}

void CNode::RecordBytesSent(uint64_t bytes)
{
    LOCK(cs_totalBytesSent);
    nTotalBytesSent += bytes;
}

uint64_t CNode::GetTotalBytesRecv()
{
    LOCK(cs_totalBytesRecv);
    return nTotalBytesRecv;
}

uint64_t CNode::GetTotalBytesSent()
{
    LOCK(cs_totalBytesSent);
    return nTotalBytesSent;
}

//
// Look-ups in the peer list
//

CNode* FindNode(const CNetAddr& ip)
{
    LOCK(cs_vNodes);
    for (CNode* pnode : vNodes)
        if ((CNetAddr)pnode->addr == ip)
            return pnode;
    return nullptr;
}

CNode* FindNode(const std::string& addrName)
{
    LOCK(cs_vNodes);
    for (CNode* pnode : vNodes)
        if (pnode->addrName == addrName)
            return pnode;
    return nullptr;
}

CNode* FindNode(const CService& addr)
{
    // On the regression-test network each test node has an address of its own, so the address
    // alone identifies it.
    const bool fAddressOnly = Params().NetworkID() == CBaseChainParams::REGTEST;
    LOCK(cs_vNodes);
    for (CNode* pnode : vNodes) {
        if (fAddressOnly) {
            if ((CNetAddr)pnode->addr == (CNetAddr)addr)
                return pnode;
        } else if ((CService)pnode->addr == addr) {
            return pnode;
        }
    }
    return nullptr;
}

bool IsPeerAddrLocalGood(CNode* pnode)
{
    return fDiscover && pnode->addr.IsRoutable() && pnode->addrLocal.IsRoutable() &&
           !IsLimited(pnode->addrLocal.GetNetwork());
}

void AdvertizeLocal(CNode* pnode)
{
    if (!fListen || !pnode->fSuccessfullyConnected)
        return;

    CAddress addrLocal = GetLocalAddress(&pnode->addr);
    // The peer's view of this node may be better than anything recorded (behind NAT, say);
    // try it now and then, more rarely when the recorded address has proven itself.
    if (IsPeerAddrLocalGood(pnode) &&
        (!addrLocal.IsRoutable() || GetRand((GetnScore(addrLocal) > LOCAL_SRC_MANUAL) ? 8 : 2) == 0)) {
        addrLocal.SetIP(pnode->addrLocal);
    }
    if (addrLocal.IsRoutable())
        pnode->PushAddress(addrLocal);
}
//
// Network start, stop, listening and the network threads
//

namespace {

/** One listening socket; peers accepted on a whitelisted one are whitelisted. */
struct ListenSocket {
    SOCKET socket;
    bool whitelisted;
    ListenSocket(SOCKET socketIn, bool whitelistedIn) : socket(socketIn), whitelisted(whitelistedIn) {}
};

} // namespace

int nMaxConnections = 125;
std::vector<std::string> vAddedNodes;
CCriticalSection cs_vAddedNodes;
void (*pfnThreadStakeMinter)() = nullptr;

static CNode* pnodeLocalHost = nullptr;
static std::vector<ListenSocket> vhListenSocket;
static std::list<CNode*> vNodesDisconnected;
static std::deque<std::string> vOneShots;
static CCriticalSection cs_vOneShots;
static CSemaphore* semOutbound = nullptr;
static std::atomic<bool> fAddressesInitialized(false);
// The port-mapping thread lives outside the node's thread group.
static boost::thread* upnp_thread = nullptr;
static CCriticalSection cs_upnpThread;

// The outbound connections the connection threads keep, at most.
static const int MAX_OUTBOUND_CONNECTIONS = 16;
// Bytes read from a socket at a time.
static const size_t RECV_CHUNK_SIZE = 65536;
// Seconds without a byte sent or received (or a ping answered) after which a peer is dropped.
static const int64_t INACTIVITY_TIMEOUT = 20 * 60;
// Peers up to this version answer pings without a nonce and may stay silent longer.
static const int PING_NONCE_VERSION = 60000;
static const int64_t OLD_PEER_RECV_TIMEOUT = 90 * 60;
// Seconds between writes of peers.dat, and between passes over the added nodes.
static const int64_t DUMP_ADDRESSES_INTERVAL = 15 * 60;
static const int64_t ADDED_NODES_INTERVAL = 120;
// Seconds a connection has to send "version"; an honest peer sends it at once.
static const int64_t HANDSHAKE_TIMEOUT = 60;
// Seconds a message may stay half received without another byte arriving.
static const int64_t PARTIAL_MESSAGE_TIMEOUT = 60;
// Inbound connections one outside address may hold, and one /16 (IPv4) or /32 (IPv6) group.
// Whitelisted peers and connections from this machine are not counted.
static const int MAX_INBOUND_PER_ADDRESS = 4;
static const int MAX_INBOUND_PER_GROUP = 12;

/** The group an inbound address is counted in: its /16 for IPv4, else the address book's group
 * for routable addresses and the /32 for the rest (a private network is not one group). */
static std::vector<unsigned char> InboundGroup(const CNetAddr& addr)
{
    if (addr.IsIPv4())
        return std::vector<unsigned char>{(unsigned char)NET_IPV4, (unsigned char)addr.GetByte(3),
                                          (unsigned char)addr.GetByte(2)};
    if (addr.IsRoutable())
        return addr.GetGroup();
    return std::vector<unsigned char>{(unsigned char)NET_IPV6, (unsigned char)addr.GetByte(15),
                                      (unsigned char)addr.GetByte(14), (unsigned char)addr.GetByte(13),
                                      (unsigned char)addr.GetByte(12)};
}

/**
 * Whether a new inbound connection from addr may be taken. Refuses it when its address or group
 * holds its share already; when every inbound slot is taken, makes room by marking for
 * disconnection the longest-connected peer that has not sent "version", taken from the group
 * holding the most connections. strWhy gets the reason of a refusal. Takes cs_vNodes.
 */
static bool MakeRoomForInbound(const CAddress& addr, bool fWhitelisted, std::string& strWhy)
{
    const bool fCounted = !fWhitelisted && !addr.IsLocal();
    const std::vector<unsigned char> vchGroup = InboundGroup(addr);
    LOCK(cs_vNodes);
    int nInbound = 0, nSameAddress = 0, nSameGroup = 0;
    std::map<std::vector<unsigned char>, int> mapGroupCount;
    std::vector<CNode*> vIdle;
    for (CNode* pnode : vNodes) {
        // A peer on its way out has given its slot back already.
        if (!pnode->fInbound || pnode->fDisconnect)
            continue;
        nInbound++;
        if (pnode->fWhitelisted || pnode->addr.IsLocal()) {
            if (!pnode->fWhitelisted && pnode->nVersion == 0)
                vIdle.push_back(pnode);
            continue;
        }
        const std::vector<unsigned char> vchPeerGroup = InboundGroup(pnode->addr);
        mapGroupCount[vchPeerGroup]++;
        if (fCounted && (CNetAddr)pnode->addr == (CNetAddr)addr)
            nSameAddress++;
        if (fCounted && vchPeerGroup == vchGroup)
            nSameGroup++;
        if (pnode->nVersion == 0)
            vIdle.push_back(pnode);
    }
    if (nSameAddress >= MAX_INBOUND_PER_ADDRESS) {
        strWhy = "too many from this address";
        return false;
    }
    if (nSameGroup >= MAX_INBOUND_PER_GROUP) {
        strWhy = "too many from this network";
        return false;
    }
    if (nInbound < nMaxConnections - MAX_OUTBOUND_CONNECTIONS)
        return true;

    CNode* pnodeEvict = nullptr;
    int nEvictGroupCount = -1;
    for (CNode* pnode : vIdle) {
        const bool fCountedPeer = !pnode->addr.IsLocal();
        const int nGroupCount = fCountedPeer ? mapGroupCount[InboundGroup(pnode->addr)] : 0;
        if (pnodeEvict == nullptr || nGroupCount > nEvictGroupCount ||
            (nGroupCount == nEvictGroupCount && pnode->nTimeConnected < pnodeEvict->nTimeConnected)) {
            pnodeEvict = pnode;
            nEvictGroupCount = nGroupCount;
        }
    }
    if (pnodeEvict == nullptr) {
        strWhy = "full";
        return false;
    }
    LogPrint("net", "evicting peer=%d, connected %ds without \"version\", to make room\n", pnodeEvict->GetId(),
             GetTime() - pnodeEvict->nTimeConnected);
    pnodeEvict->fDisconnect = true;
    return true;
}

/** The values of a repeatable option, read without inserting: several threads read the table at once. */
static std::vector<std::string> MultiArgValues(const std::string& strArg)
{
    std::map<std::string, std::vector<std::string>>::const_iterator it = mapMultiArgs.find(strArg);
    return it == mapMultiArgs.end() ? std::vector<std::string>() : it->second;
}

void AddOneShot(const std::string& strDest)
{
    LOCK(cs_vOneShots);
    vOneShots.push_back(strDest);
}

static void ProcessOneShot()
{
    std::string strDest;
    {
        LOCK(cs_vOneShots);
        if (vOneShots.empty())
            return;
        strDest = vOneShots.front();
        vOneShots.pop_front();
    }
    CAddress addr;
    CSemaphoreGrant grant(*semOutbound, true);
    if (grant) {
        if (!OpenNetworkConnection(addr, &grant, strDest.c_str(), true))
            AddOneShot(strDest);
    }
}

bool BindListenPort(const CService& addrBind, std::string& strError, bool fWhitelisted)
{
    strError = "";
    int nOne = 1;

    struct sockaddr_storage sockaddr;
    socklen_t len = sizeof(sockaddr);
    if (!addrBind.GetSockAddr((struct sockaddr*)&sockaddr, &len)) {
        strError = strprintf("Error: Bind address family for %s not supported", addrBind.ToString());
        LogPrintf("%s\n", strError);
        return false;
    }

    SOCKET hListenSocket = socket(((struct sockaddr*)&sockaddr)->sa_family, SOCK_STREAM, IPPROTO_TCP);
    if (hListenSocket == INVALID_SOCKET) {
        strError = strprintf("Error: Couldn't open socket for incoming connections (socket returned error %s)",
                             NetworkErrorString(errno));
        LogPrintf("%s\n", strError);
        return false;
    }
    if (!IsSelectableSocket(hListenSocket)) {
        strError = "Error: Couldn't create a listenable socket for incoming connections";
        LogPrintf("%s\n", strError);
        CloseSocket(hListenSocket);
        return false;
    }

    setsockopt(hListenSocket, SOL_SOCKET, SO_REUSEADDR, (void*)&nOne, sizeof(int));

    if (!SetSocketNonBlocking(hListenSocket, true)) {
        // SetSocketNonBlocking has closed the socket.
        strError = strprintf("BindListenPort: Setting listening socket to non-blocking failed, error %s\n",
                             NetworkErrorString(errno));
        LogPrintf("%s\n", strError);
        return false;
    }

    // Separate sockets for IPv4 and IPv6: an IPv6 socket takes no IPv4 connections.
    if (addrBind.IsIPv6())
        setsockopt(hListenSocket, IPPROTO_IPV6, IPV6_V6ONLY, (void*)&nOne, sizeof(int));

    if (::bind(hListenSocket, (struct sockaddr*)&sockaddr, len) == SOCKET_ERROR) {
        const int nErr = errno;
        if (nErr == EADDRINUSE)
            strError = strprintf(_("Unable to bind to %s on this computer. TLX Core is probably already running."),
                                 addrBind.ToString());
        else
            strError = strprintf(_("Unable to bind to %s on this computer (bind returned error %s)"),
                                 addrBind.ToString(), NetworkErrorString(nErr));
        LogPrintf("%s\n", strError);
        CloseSocket(hListenSocket);
        return false;
    }
    LogPrintf("Bound to %s\n", addrBind.ToString());

    if (listen(hListenSocket, 128) == SOCKET_ERROR) {
        strError = strprintf(_("Error: Listening for incoming connections failed (listen returned error %s)"),
                             NetworkErrorString(errno));
        LogPrintf("%s\n", strError);
        CloseSocket(hListenSocket);
        return false;
    }

    vhListenSocket.push_back(ListenSocket(hListenSocket, fWhitelisted));

    if (addrBind.IsRoutable() && fDiscover && !fWhitelisted)
        AddLocal(addrBind, LOCAL_SRC_BIND);

    return true;
}

/** Records the addresses of the system's interfaces (loopback excepted) as local addresses. */
static void Discover()
{
    if (!fDiscover)
        return;

    struct ifaddrs* myaddrs;
    if (getifaddrs(&myaddrs) == 0) {
        for (struct ifaddrs* ifa = myaddrs; ifa != nullptr; ifa = ifa->ifa_next) {
            if (ifa->ifa_addr == nullptr) continue;
            if ((ifa->ifa_flags & IFF_UP) == 0) continue;
            if (strcmp(ifa->ifa_name, "lo") == 0) continue;
            if (strcmp(ifa->ifa_name, "lo0") == 0) continue;
            if (ifa->ifa_addr->sa_family == AF_INET) {
                struct sockaddr_in* s4 = (struct sockaddr_in*)(ifa->ifa_addr);
                CNetAddr addr(s4->sin_addr);
                if (AddLocal(addr, LOCAL_SRC_INTERFACE))
                    LogPrintf("%s: IPv4 %s: %s\n", "Discover", ifa->ifa_name, addr.ToString());
            } else if (ifa->ifa_addr->sa_family == AF_INET6) {
                struct sockaddr_in6* s6 = (struct sockaddr_in6*)(ifa->ifa_addr);
                CNetAddr addr(s6->sin6_addr);
                if (AddLocal(addr, LOCAL_SRC_INTERFACE))
                    LogPrintf("%s: IPv6 %s: %s\n", "Discover", ifa->ifa_name, addr.ToString());
            }
        }
        freeifaddrs(myaddrs);
    }
}

void DumpAddresses()
{
    const int64_t nStart = GetTimeMillis();

    CAddrDB adb;
    adb.Write(addrman);

    LogPrint("net", "Flushed %d addresses to peers.dat  %dms\n", addrman.size(), GetTimeMillis() - nStart);
}

void StartNode(boost::thread_group& threadGroup)
{
    uiInterface.InitMessage(_("Loading addresses..."));
    const int64_t nStart = GetTimeMillis();
    {
        CAddrDB adb;
        int nResult = CACHE_READ_OK;
        if (!adb.Read(addrman, nResult)) {
            LogPrintf("Invalid or missing peers.dat; recreating\n");
            // Another network's book, or a directory, is kept under another name for the user
            // to look at; the book written later takes its place.
            const std::string strAside = SetCacheFileAsideAtStart(adb.GetPath(), nResult);
            if (!strAside.empty())
                uiInterface.ThreadSafeMessageBox(strAside, "", CClientUIInterface::STYLE_WARNING);
        }
    }
    LogPrintf("Loaded %i addresses from peers.dat  %dms\n", addrman.size(), GetTimeMillis() - nStart);
    fAddressesInitialized = true;

    if (semOutbound == nullptr) {
        // Outbound connections are bounded by the semaphore.
        int nMaxOutbound = std::min(MAX_OUTBOUND_CONNECTIONS, nMaxConnections);
        semOutbound = new CSemaphore(nMaxOutbound);
    }

    if (pnodeLocalHost == nullptr)
        pnodeLocalHost = new CNode(INVALID_SOCKET, CAddress(CService("127.0.0.1", 0), nLocalServices));

    Discover();

    if (!GetBoolArg("-dnsseed", true))
        LogPrintf("DNS seeding disabled\n");
    else
        threadGroup.create_thread(boost::bind(&TraceThread<void (*)()>, "dnsseed", &ThreadDNSAddressSeed));

    MapPort(GetBoolArg("-upnp", false));

    threadGroup.create_thread(boost::bind(&TraceThread<void (*)()>, "net", &ThreadSocketHandler));
    threadGroup.create_thread(boost::bind(&TraceThread<void (*)()>, "addcon", &ThreadOpenAddedConnections));
    threadGroup.create_thread(boost::bind(&TraceThread<void (*)()>, "opencon", &ThreadOpenConnections));
    threadGroup.create_thread(boost::bind(&TraceThread<void (*)()>, "msghand", &ThreadMessageHandler));

    threadGroup.create_thread(boost::bind(&LoopForever<void (*)()>, "dumpaddr", &DumpAddresses, DUMP_ADDRESSES_INTERVAL * 1000));

    // The staking loop lives in the wallet library, above this one; start-up hands it over.
    if (GetBoolArg("-staking", true) && pfnThreadStakeMinter != nullptr)
        threadGroup.create_thread(boost::bind(&TraceThread<void (*)()>, "stakemint", pfnThreadStakeMinter));
}

bool StopNode()
{
    LogPrintf("StopNode()\n");
    MapPort(false);
    if (semOutbound)
        for (int i = 0; i < MAX_OUTBOUND_CONNECTIONS; i++)
            semOutbound->post();

    if (fAddressesInitialized) {
        DumpAddresses();
        fAddressesInitialized = false;
    }

    return true;
}

namespace {

class CNetCleanup
{
public:
    CNetCleanup() {}

    ~CNetCleanup()
    {
        for (CNode* pnode : vNodes) {
            LOCK(pnode->cs_hSocket);
            if (pnode->hSocket != INVALID_SOCKET)
                CloseSocket(pnode->hSocket);
        }
        for (ListenSocket& hListenSocket : vhListenSocket)
            if (hListenSocket.socket != INVALID_SOCKET)
                if (!CloseSocket(hListenSocket.socket))
                    LogPrintf("CloseSocket(hListenSocket) failed with error %s\n", NetworkErrorString(errno));

        for (CNode* pnode : vNodes)
            delete pnode;
        for (CNode* pnode : vNodesDisconnected)
            delete pnode;
        vNodes.clear();
        vNodesDisconnected.clear();
        vhListenSocket.clear();
        delete semOutbound;
        semOutbound = nullptr;
        delete pnodeLocalHost;
        pnodeLocalHost = nullptr;
    }
};

// Closes the sockets and frees the peers at process exit.
CNetCleanup instance_of_cnetcleanup;

} // namespace

void CExplicitNetCleanup::callCleanup()
{
    // A temporary of its own, so that the static one finds nothing left at exit.
    CNetCleanup* tmp = new CNetCleanup();
    delete tmp;
}

//
// The socket thread
//

void CheckPeerInactivity(CNode* pnode, int64_t nTime, int64_t nTimeMicros)
{
    if (nTime - pnode->nTimeConnected <= 60) return;
    // Peers that connect and go quiet, again and again, cost one line each.
    CPeerLogScope scopeLog(pnode->GetId(), pnode->addr, "inactivity");
    const int64_t nLastRecv = pnode->nLastRecv, nLastSend = pnode->nLastSend;
    if (nLastRecv == 0 || nLastSend == 0) {
        LogPrint("net", "socket no message in first 60 seconds, %d %d from %d\n", nLastRecv != 0, nLastSend != 0,
                 pnode->GetId());
        pnode->fDisconnect = true;
    } else if (pnode->nVersion == 0 && nTime - pnode->nTimeConnected > HANDSHAKE_TIMEOUT) {
        // An idle connection would hold its slot for ever.
        LogPrint("net", "socket no version in first %d seconds from %d\n", (int)HANDSHAKE_TIMEOUT, pnode->GetId());
        pnode->fDisconnect = true;
    } else if (nTime - nLastRecv > PARTIAL_MESSAGE_TIMEOUT && pnode->fRecvPartial) {
        // The rest of an announced payload never came: its buffer would stay taken.
        LogPrint("net", "socket message half received, silent for %ds, from %d\n", nTime - nLastRecv, pnode->GetId());
        pnode->fDisconnect = true;
    } else if (nTime - nLastSend > INACTIVITY_TIMEOUT) {
        LogPeerPrintf("net", "socket sending timeout: %is\n", nTime - nLastSend);
        pnode->fDisconnect = true;
    } else if (nTime - nLastRecv > (pnode->nVersion > PING_NONCE_VERSION ? INACTIVITY_TIMEOUT : OLD_PEER_RECV_TIMEOUT)) {
        LogPeerPrintf("net", "socket receive timeout: %is\n", nTime - nLastRecv);
        pnode->fDisconnect = true;
    } else if (pnode->nPingNonceSent && pnode->nPingUsecStart + INACTIVITY_TIMEOUT * 1000000 < nTimeMicros) {
        LogPeerPrintf("net", "ping timeout: %fs\n", 0.000001 * (nTimeMicros - pnode->nPingUsecStart));
        pnode->fDisconnect = true;
    }
}

void ThreadSocketHandler()
{
    unsigned int nPrevNodeCount = 0;
    std::vector<char> vchBuf(RECV_CHUNK_SIZE);
    while (true) {
        //
        // Take the peers that are done out of the list
        //
        {
            LOCK(cs_vNodes);
            std::vector<CNode*> vNodesCopy = vNodes;
            for (CNode* pnode : vNodesCopy) {
                bool fRemove = pnode->fDisconnect;
                if (!fRemove && pnode->GetRefCount() <= 0) {
                    // Nobody holds it: it goes once nothing is queued either way.
                    TRY_LOCK(pnode->cs_vRecvMsg, lockRecv);
                    TRY_LOCK(pnode->cs_vSend, lockSend);
                    fRemove = lockRecv && lockSend && pnode->vRecvMsg.empty() && pnode->nSendSize == 0 &&
                              pnode->ssSend.empty();
                }
                if (!fRemove)
                    continue;

                vNodes.erase(std::remove(vNodes.begin(), vNodes.end(), pnode), vNodes.end());

                // The outbound slot is free again at once.
                pnode->grantOutbound.Release();

                pnode->CloseSocketDisconnect();
                {
                    TRY_LOCK(pnode->cs_vRecvMsg, lockRecv);
                    if (lockRecv)
                        pnode->vRecvMsg.clear();
                }

                // The list's own reference; other creators release theirs themselves.
                if (pnode->fNetworkNode || pnode->fInbound)
                    pnode->Release();
                vNodesDisconnected.push_back(pnode);
            }
        }
        {
            // Delete the peers that nobody refers to any more, outside cs_vNodes: the destructor
            // raises FinalizeNode, whose handler takes cs_main.
            std::list<CNode*> vNodesDisconnectedCopy = vNodesDisconnected;
            for (CNode* pnode : vNodesDisconnectedCopy) {
                if (pnode->GetRefCount() > 0)
                    continue;
                bool fDelete = false;
                {
                    TRY_LOCK(pnode->cs_vSend, lockSend);
                    if (lockSend) {
                        TRY_LOCK(pnode->cs_vRecvMsg, lockRecv);
                        if (lockRecv) {
                            TRY_LOCK(pnode->cs_inventory, lockInv);
                            if (lockInv)
                                fDelete = true;
                        }
                    }
                }
                if (fDelete) {
                    vNodesDisconnected.remove(pnode);
                    delete pnode;
                }
            }
        }
        size_t nNodeCount;
        {
            LOCK(cs_vNodes);
            nNodeCount = vNodes.size();
        }
        if (nNodeCount != nPrevNodeCount) {
            nPrevNodeCount = nNodeCount;
            uiInterface.NotifyNumConnectionsChanged((int)nNodeCount);
        }

        //
        // Find which sockets have something to do
        //
        struct timeval timeout;
        timeout.tv_sec = 0;
        timeout.tv_usec = 50000; // frequency to poll pnode->vSend

        fd_set fdsetRecv;
        fd_set fdsetSend;
        fd_set fdsetError;
        FD_ZERO(&fdsetRecv);
        FD_ZERO(&fdsetSend);
        FD_ZERO(&fdsetError);
        SOCKET hSocketMax = 0;
        bool have_fds = false;

        for (const ListenSocket& hListenSocket : vhListenSocket) {
            if (!IsSelectableSocket(hListenSocket.socket))
                continue;
            FD_SET(hListenSocket.socket, &fdsetRecv);
            hSocketMax = std::max(hSocketMax, hListenSocket.socket);
            have_fds = true;
        }

        {
            LOCK(cs_vNodes);
            for (CNode* pnode : vNodes) {
                SOCKET hSocket;
                {
                    LOCK(pnode->cs_hSocket);
                    hSocket = pnode->hSocket;
                }
                if (hSocket == INVALID_SOCKET || !IsSelectableSocket(hSocket))
                    continue;
                FD_SET(hSocket, &fdsetError);
                hSocketMax = std::max(hSocketMax, hSocket);
                have_fds = true;

                // A peer with data waiting to go out is written, not read: received data is not
                // queued for a peer that does not read its own.
                {
                    TRY_LOCK(pnode->cs_vSend, lockSend);
                    if (lockSend && !pnode->vSendMsg.empty()) {
                        FD_SET(hSocket, &fdsetSend);
                        continue;
                    }
                }
                {
                    TRY_LOCK(pnode->cs_vRecvMsg, lockRecv);
                    if (lockRecv && (pnode->vRecvMsg.empty() || !pnode->vRecvMsg.front().complete() ||
                                     pnode->GetTotalRecvSize() <= ReceiveFloodSize()))
                        FD_SET(hSocket, &fdsetRecv);
                    // The message handler is working on this peer's messages: look again soon,
                    // or the peer's next message (a block being relayed) waits out the poll.
                    if (!lockRecv) timeout.tv_usec = std::min<long>(timeout.tv_usec, 2000);
                }
            }
        }

        int nSelect = select(have_fds ? hSocketMax + 1 : 0, &fdsetRecv, &fdsetSend, &fdsetError, &timeout);
        boost::this_thread::interruption_point();

        if (nSelect == SOCKET_ERROR) {
            if (have_fds) {
                int nErr = errno;
                LogPrintf("socket select error %s\n", NetworkErrorString(nErr));
                for (unsigned int i = 0; i <= hSocketMax; i++)
                    FD_SET(i, &fdsetRecv);
            }
            FD_ZERO(&fdsetSend);
            FD_ZERO(&fdsetError);
            MilliSleep(timeout.tv_usec / 1000);
        }

        //
        // Accept new connections
        //
        for (const ListenSocket& hListenSocket : vhListenSocket) {
            if (hListenSocket.socket == INVALID_SOCKET || !FD_ISSET(hListenSocket.socket, &fdsetRecv))
                continue;
            struct sockaddr_storage sockaddr;
            socklen_t len = sizeof(sockaddr);
            SOCKET hSocket = accept(hListenSocket.socket, (struct sockaddr*)&sockaddr, &len);
            CAddress addr;

            if (hSocket != INVALID_SOCKET)
                if (!addr.SetSockAddr((const struct sockaddr*)&sockaddr))
                    LogPrintf("Warning: Unknown socket family\n");

            const bool whitelisted = hListenSocket.whitelisted || CNode::IsWhitelistedRange(addr);
            std::string strWhy;

            if (hSocket == INVALID_SOCKET) {
                int nErr = errno;
                if (nErr != EWOULDBLOCK && nErr != EAGAIN)
                    LogPrintf("socket error accept failed: %s\n", NetworkErrorString(nErr));
            } else if (!IsSelectableSocket(hSocket)) {
                LogPrintf("connection from %s dropped: non-selectable socket\n", addr.ToString());
                CloseSocket(hSocket);
            } else if (CNode::IsBanned(addr) && !whitelisted) {
                // A banned peer may come back as often as it likes.
                CPeerLogScope scopeLog(-1, addr, "banned");
                LogPeerPrintf("net", "connection from %s dropped (banned)\n", addr.ToString());
                CloseSocket(hSocket);
            } else if (!MakeRoomForInbound(addr, whitelisted, strWhy)) {
                LogPrint("net", "connection from %s dropped (%s)\n", addr.ToString(), strWhy);
                CloseSocket(hSocket);
            } else {
                SetSocketNoDelay(hSocket);
                // Made outside cs_vNodes: the constructor raises InitializeNode.
                CNode* pnode = new CNode(hSocket, addr, "", true);
                pnode->AddRef();
                pnode->fWhitelisted = whitelisted;

                LOCK(cs_vNodes);
                vNodes.push_back(pnode);
            }
        }

        //
        // Service each socket
        //
        std::vector<CNode*> vNodesCopy;
        {
            LOCK(cs_vNodes);
            vNodesCopy = vNodes;
            for (CNode* pnode : vNodesCopy)
                pnode->AddRef();
        }
        for (CNode* pnode : vNodesCopy) {
            boost::this_thread::interruption_point();

            // Set when this pass's read ends the connection: nothing more is done for the peer.
            bool fDropped = false;
            SOCKET hSocket;
            {
                LOCK(pnode->cs_hSocket);
                hSocket = pnode->hSocket;
            }
            if (hSocket == INVALID_SOCKET || !IsSelectableSocket(hSocket))
                continue;

            //
            // Receive
            //
            if (FD_ISSET(hSocket, &fdsetRecv) || FD_ISSET(hSocket, &fdsetError)) {
                TRY_LOCK(pnode->cs_vRecvMsg, lockRecv);
                if (lockRecv) {
                    const ssize_t nBytes = pnode->RecvSocket(vchBuf.data(), vchBuf.size());
                    const int nErr = errno;
                    // A peer to drop is only marked here: the descriptor stays this peer's until
                    // the next pass takes the peer out of the list and closes it, so no number
                    // in this pass's sets can meanwhile be closed and handed to a new socket.
                    if (nBytes > 0) {
                        if (!pnode->ReceiveMsgBytes(vchBuf.data(), (unsigned int)nBytes)) {
                            pnode->fDisconnect = true;
                            fDropped = true;
                        }
                        pnode->nLastRecv = GetTime();
                        pnode->nRecvBytes += nBytes;
                        CNode::RecordBytesRecv(nBytes);
                    } else if (nBytes == 0) {
                        // The peer closed its side.
                        if (!pnode->fDisconnect)
                            LogPrint("net", "socket closed\n");
                        pnode->fDisconnect = true;
                        fDropped = true;
                    } else {
                        if (nErr != EWOULDBLOCK && nErr != EAGAIN && nErr != EMSGSIZE && nErr != EINTR &&
                            nErr != EINPROGRESS) {
                            if (!pnode->fDisconnect) {
                                // A peer that resets its connections makes one of these each time.
                                CPeerLogScope scopeLog(pnode->GetId(), pnode->addr, "socket");
                                LogPeerPrintf("net", "socket recv error %s\n", NetworkErrorString(nErr));
                            }
                            pnode->fDisconnect = true;
                            fDropped = true;
                        }
                    }
                }
            }

            if (fDropped)
                continue;

            //
            // Send
            //
            if (FD_ISSET(hSocket, &fdsetSend)) {
                TRY_LOCK(pnode->cs_vSend, lockSend);
                if (lockSend)
                    SocketSendData(pnode);
            }

            //
            // Inactivity checks
            //
            CheckPeerInactivity(pnode, GetTime(), GetTimeMicros());
        }
        {
            LOCK(cs_vNodes);
            for (CNode* pnode : vNodesCopy)
                pnode->Release();
        }
    }
}

//
// The message thread
//

void ThreadMessageHandler()
{
    // A nice value of 2: message handling yields to the socket thread and validation.
    SetThreadPriority(2);
    while (true) {
        std::vector<CNode*> vNodesCopy;
        {
            LOCK(cs_vNodes);
            vNodesCopy = vNodes;
            for (CNode* pnode : vNodesCopy)
                pnode->AddRef();
        }

        // Counts of peers' suppressed log lines come out once their minute is over.
        LogPeerSweep();

        // The periodic inventory goes to one random peer per pass.
        CNode* pnodeTrickle = nullptr;
        if (!vNodesCopy.empty())
            pnodeTrickle = vNodesCopy[GetRand(vNodesCopy.size())];

        bool fSleep = true;
        // Some peer's work waited for a lock another thread held: come back after a short
        // wait rather than the idle one, without spinning while that thread keeps the lock.
        bool fPostponed = false;

        for (CNode* pnode : vNodesCopy) {
            if (pnode->fDisconnect)
                continue;

            // Receive messages
            {
                TRY_LOCK(pnode->cs_vRecvMsg, lockRecv);
                // The socket thread holds the lock only while it appends bytes; a message it
                // completes meanwhile is taken on an immediate next pass, not after the idle wait.
                if (!lockRecv) fPostponed = true;
                if (lockRecv) {
                    const boost::optional<bool> fProcessed = GetNodeSignals().ProcessMessages(pnode);
                    // Marked only: the socket thread closes the socket when it drops the peer.
                    if (fProcessed && !*fProcessed)
                        pnode->fDisconnect = true;

                    if (pnode->nSendSize < SendBufferSize()) {
                        if (!pnode->vRecvGetData.empty() || !pnode->vRecvInv.empty() ||
                            (!pnode->vRecvMsg.empty() && pnode->vRecvMsg[0].complete()))
                            fSleep = false;
                    }
                }
            }
            boost::this_thread::interruption_point();

            // Send messages
            {
                TRY_LOCK(pnode->cs_vSend, lockSend);
                if (lockSend) {
                    const boost::optional<bool> fSent =
                        GetNodeSignals().SendMessages(pnode, pnode == pnodeTrickle || pnode->fWhitelisted);
                    if (fSent && !*fSent) fPostponed = true;
                } else {
                    fPostponed = true;
                }
            }
            boost::this_thread::interruption_point();
        }

        {
            LOCK(cs_vNodes);
            for (CNode* pnode : vNodesCopy)
                pnode->Release();
        }

        WaitForMessageHandlerWake(fSleep ? (fPostponed ? 2 : 100) : 0);
        boost::this_thread::interruption_point();
    }
}

//
// Outbound connections
//

void ThreadOpenConnections()
{
    // Only the given addresses, when there are any.
    const std::vector<std::string> vConnect = MultiArgValues("-connect");
    if (mapArgs.count("-connect") && vConnect.size() > 0) {
        for (int64_t nLoop = 0;; nLoop++) {
            ProcessOneShot();
            for (const std::string& strAddr : vConnect) {
                CAddress addr;
                OpenNetworkConnection(addr, nullptr, strAddr.c_str());
                for (int i = 0; i < 10 && i < nLoop; i++)
                    MilliSleep(500);
            }
            MilliSleep(500);
        }
    }

    // Keep the outbound slots filled from the address book.
    const int64_t nStart = GetTime();
    while (true) {
        ProcessOneShot();

        MilliSleep(500);

        CSemaphoreGrant grant(*semOutbound);
        boost::this_thread::interruption_point();

        // The fixed seeds, once, when the DNS seeds gave nothing for a minute.
        static bool fDone = false;
        if (addrman.size() == 0 && (GetTime() - nStart > 60) && !fDone) {
            LogPrintf("Adding fixed seed nodes as DNS doesn't seem to be available.\n");
            addrman.Add(Params().FixedSeeds(), CNetAddr("127.0.0.1"));
            fDone = true;
        }

        // One outbound connection per address group at most.
        std::set<std::vector<unsigned char>> setConnected;
        {
            LOCK(cs_vNodes);
            for (CNode* pnode : vNodes)
                if (!pnode->fInbound)
                    setConnected.insert(pnode->addr.GetGroup());
        }

        const int64_t nANow = GetAdjustedTime();

        CAddress addrConnect;
        int nTries = 0;
        while (true) {
            CAddress addr = addrman.Select();

            // Connected groups, own addresses and an exhausted search end the pass.
            if (!addr.IsValid() || setConnected.count(addr.GetGroup()) || IsLocal(addr))
                break;
            if (nTries >= 100)
                break;
            nTries++;

            if (IsLimited(addr))
                continue;

            // Recently tried addresses wait unless the search is getting long.
            if (nANow - addr.nLastTry < 600 && nTries < 30)
                continue;

            // Other ports only after 50 picks.
            if (addr.GetPort() != Params().GetDefaultPort() && nTries < 50)
                continue;

            addrConnect = addr;
            break;
        }

        if (addrConnect.IsValid())
            OpenNetworkConnection(addrConnect, &grant);
    }
}

void ThreadOpenAddedConnections()
{
    {
        LOCK(cs_vAddedNodes);
        vAddedNodes = MultiArgValues("-addnode");
    }

    if (HaveNameProxy()) {
        while (true) {
            std::list<std::string> lAddresses(0);
            {
                LOCK(cs_vAddedNodes);
                for (const std::string& strAddNode : vAddedNodes)
                    lAddresses.push_back(strAddNode);
            }
            for (const std::string& strAddNode : lAddresses) {
                CAddress addr;
                CSemaphoreGrant grant(*semOutbound);
                OpenNetworkConnection(addr, &grant, strAddNode.c_str());
                MilliSleep(500);
            }
            MilliSleep(ADDED_NODES_INTERVAL * 1000);
        }
    }

    for (unsigned int i = 0; true; i++) {
        std::list<std::string> lAddresses(0);
        {
            LOCK(cs_vAddedNodes);
            for (const std::string& strAddNode : vAddedNodes)
                lAddresses.push_back(strAddNode);
        }

        std::list<std::vector<CService>> lservAddressesToAdd(0);
        for (const std::string& strAddNode : lAddresses) {
            std::vector<CService> vservNode(0);
            if (Lookup(strAddNode.c_str(), vservNode, Params().GetDefaultPort(), fNameLookup, 0))
                lservAddressesToAdd.push_back(vservNode);
        }

        // Nodes already connected on one of their addresses are left alone.
        {
            LOCK(cs_vNodes);
            for (CNode* pnode : vNodes)
                for (std::list<std::vector<CService>>::iterator it = lservAddressesToAdd.begin(); it != lservAddressesToAdd.end();) {
                    bool fConnected = false;
                    for (const CService& addrNode : *it)
                        if ((CService)pnode->addr == addrNode) {
                            fConnected = true;
                            break;
                        }
                    if (fConnected)
                        it = lservAddressesToAdd.erase(it);
                    else
                        ++it;
                }
        }
        for (const std::vector<CService>& vserv : lservAddressesToAdd) {
            CSemaphoreGrant grant(*semOutbound);
            // A different address of the node in each pass, until one connects.
            OpenNetworkConnection(CAddress(vserv[i % vserv.size()]), &grant);
            MilliSleep(500);
        }
        MilliSleep(ADDED_NODES_INTERVAL * 1000);
    }
}

bool OpenNetworkConnection(const CAddress& addrConnect, CSemaphoreGrant* grantOutbound, const char* pszDest, bool fOneShot)
{
    boost::this_thread::interruption_point();
    if (!pszDest) {
        if (IsLocal(addrConnect) || FindNode((CNetAddr)addrConnect) || CNode::IsBanned(addrConnect) ||
            FindNode(addrConnect.ToStringIPPort()))
            return false;
    } else if (FindNode(std::string(pszDest)))
        return false;

    CNode* pnode = ConnectNode(addrConnect, pszDest);
    boost::this_thread::interruption_point();

    if (!pnode)
        return false;
    if (grantOutbound)
        grantOutbound->MoveTo(pnode->grantOutbound);
    pnode->fNetworkNode = true;
    if (fOneShot)
        pnode->fOneShot = true;

    return true;
}

CNode* ConnectNode(CAddress addrConnect, const char* pszDest, bool fVeilmixMaster)
{
    if (pszDest == nullptr) {
        // A mixing connection to an own address may be wanted (a local masternode).
        if (IsLocal(addrConnect) && !fVeilmixMaster)
            return nullptr;

        // Look for an existing connection; the reference is taken before the list lock is let go.
        LOCK(cs_vNodes);
        CNode* pnode = FindNode((CService)addrConnect);
        if (pnode) {
            pnode->fVeilmixMaster = fVeilmixMaster;
            pnode->AddRef();
            return pnode;
        }
    }

    LogPrint("net", "trying connection %s lastseen=%.1fhrs\n", pszDest ? pszDest : addrConnect.ToString(),
             pszDest ? 0.0 : (double)(GetAdjustedTime() - addrConnect.nTime) / 3600.0);

    // Connect
    SOCKET hSocket;
    bool proxyConnectionFailed = false;
    if (pszDest ? ConnectSocketByName(addrConnect, hSocket, pszDest, Params().GetDefaultPort(), nConnectTimeout,
                                      &proxyConnectionFailed)
                : ConnectSocket(addrConnect, hSocket, nConnectTimeout, &proxyConnectionFailed)) {
        if (!IsSelectableSocket(hSocket)) {
            LogPrintf("Cannot create connection: non-selectable socket created (fd >= FD_SETSIZE ?)\n");
            CloseSocket(hSocket);
            return nullptr;
        }

        addrman.Attempt(addrConnect);
        SetSocketNoDelay(hSocket);

        // Made outside cs_vNodes: the constructor raises InitializeNode and sends "version".
        CNode* pnode = new CNode(hSocket, addrConnect, pszDest ? pszDest : "", false);
        pnode->AddRef();

        {
            LOCK(cs_vNodes);
            vNodes.push_back(pnode);
        }

        pnode->nTimeConnected = GetTime();
        if (fVeilmixMaster)
            pnode->fVeilmixMaster = true;

        return pnode;
    } else if (!proxyConnectionFailed) {
        // Only a failure of the destination itself counts against the address.
        addrman.Attempt(addrConnect);
    }

    return nullptr;
}

//
// DNS seeds
//

void ThreadDNSAddressSeed()
{
    // With an address book and a couple of peers, asking the seeds gains nothing.
    if ((addrman.size() > 0) && (!GetBoolArg("-forcednsseed", false))) {
        MilliSleep(11 * 1000);

        LOCK(cs_vNodes);
        if (vNodes.size() >= 2) {
            LogPrintf("P2P peers available. Skipped DNS seeding.\n");
            return;
        }
    }

    const std::vector<CDNSSeedData>& vSeeds = Params().DNSSeeds();
    int found = 0;

    LogPrintf("Loading addresses from DNS seeds (could take a while)\n");

    for (const CDNSSeedData& seed : vSeeds) {
        if (HaveNameProxy()) {
            AddOneShot(seed.host);
        } else {
            std::vector<CNetAddr> vIPs;
            std::vector<CAddress> vAdd;
            if (LookupHost(seed.host.c_str(), vIPs, 0, true)) {
                for (const CNetAddr& ip : vIPs) {
                    const int nOneDay = 24 * 3600;
                    CAddress addr = CAddress(CService(ip, Params().GetDefaultPort()));
                    // An age of three to seven days, so that these rank below addresses seen live.
                    addr.nTime = GetTime() - 3 * nOneDay - GetRand(4 * nOneDay);
                    vAdd.push_back(addr);
                    found++;
                }
            }
            std::vector<CNetAddr> vSource;
            CNetAddr addrSource;
            if (LookupHost(seed.name.c_str(), vSource, 1, true) && !vSource.empty())
                addrSource = vSource[0];
            addrman.Add(vAdd, addrSource);
        }
    }

    LogPrintf("%d addresses found from DNS seeds\n", found);
}

//
// Port mapping
//

static void ThreadMapPort()
{
    const std::string port = strprintf("%u", GetListenPort());
    const char* multicastif = nullptr;
    const char* minissdpdpath = nullptr;
    struct UPNPDev* devlist = nullptr;
    char lanaddr[64];

    int error = 0;
    devlist = upnpDiscover(2000, multicastif, minissdpdpath, 0, 0, 2, &error);

    struct UPNPUrls urls;
    struct IGDdatas data;
    int r;

    r = UPNP_GetValidIGD(devlist, &urls, &data, lanaddr, sizeof(lanaddr));
    if (r == 1) {
        if (fDiscover) {
            char externalIPAddress[40];
            r = UPNP_GetExternalIPAddress(urls.controlURL, data.first.servicetype, externalIPAddress);
            if (r != UPNPCOMMAND_SUCCESS)
                LogPrintf("UPnP: GetExternalIPAddress() returned %d\n", r);
            else {
                if (externalIPAddress[0]) {
                    LogPrintf("UPnP: ExternalIPAddress = %s\n", externalIPAddress);
                    AddLocal(CNetAddr(externalIPAddress), LOCAL_SRC_UPNP);
                } else
                    LogPrintf("UPnP: GetExternalIPAddress failed.\n");
            }
        }

        const std::string strDesc = "TLX " + FormatFullVersion();

        try {
            while (true) {
                r = UPNP_AddPortMapping(urls.controlURL, data.first.servicetype, port.c_str(), port.c_str(), lanaddr,
                                        strDesc.c_str(), "TCP", nullptr, "0");

                if (r != UPNPCOMMAND_SUCCESS)
                    LogPrintf("AddPortMapping(%s, %s, %s) failed with code %d (%s)\n", port, port, lanaddr, r,
                              strupnperror(r));
                else
                    LogPrintf("UPnP Port Mapping successful.\n");

                MilliSleep(20 * 60 * 1000); // refresh every 20 minutes
            }
        } catch (const boost::thread_interrupted&) {
            r = UPNP_DeletePortMapping(urls.controlURL, data.first.servicetype, port.c_str(), "TCP", nullptr);
            LogPrintf("UPNP_DeletePortMapping() returned : %d\n", r);
            freeUPNPDevlist(devlist);
            devlist = nullptr;
            FreeUPNPUrls(&urls);
            throw;
        }
    } else {
        LogPrintf("No valid UPnP IGDs found\n");
        freeUPNPDevlist(devlist);
        devlist = nullptr;
        if (r != 0)
            FreeUPNPUrls(&urls);
    }
}

void MapPort(bool fUseUPnP)
{
    LOCK(cs_upnpThread);
    if (upnp_thread) {
        upnp_thread->interrupt();
        upnp_thread->join();
        delete upnp_thread;
        upnp_thread = nullptr;
    }
    if (fUseUPnP)
        upnp_thread = new boost::thread(boost::bind(&TraceThread<void (*)()>, "upnp", &ThreadMapPort));
}

//
// Relaying transactions and inventory to every peer
//

std::map<CInv, CDataStream> mapRelay;
std::deque<std::pair<int64_t, CInv>> vRelayExpiration;
CCriticalSection cs_mapRelay;

// Seconds a relayed transaction stays servable from the relay map.
static const int64_t RELAY_MAP_EXPIRY = 15 * 60;

CPeerListCopy::CPeerListCopy()
{
    LOCK(cs_vNodes);
    vPeers = vNodes;
    for (CNode* pnode : vPeers)
        pnode->AddRef();
}

CPeerListCopy::~CPeerListCopy()
{
    LOCK(cs_vNodes);
    for (CNode* pnode : vPeers)
        pnode->Release();
}

void RelayTransaction(const CTransaction& tx)
{
    CDataStream ss(SER_NETWORK, PROTOCOL_VERSION);
    ss.reserve(10000);
    ss << tx;
    RelayTransaction(tx, ss);
}

void RelayTransaction(const CTransaction& tx, const CDataStream& ss)
{
    CInv inv(MSG_TX, tx.GetHash());
    {
        LOCK(cs_mapRelay);
        // Expiry happens here rather than on a timer: an idle node keeps its last entries.
        while (!vRelayExpiration.empty() && vRelayExpiration.front().first < GetTime()) {
            mapRelay.erase(vRelayExpiration.front().second);
            vRelayExpiration.pop_front();
        }

        mapRelay.insert(std::make_pair(inv, ss));
        vRelayExpiration.push_back(std::make_pair(GetTime() + RELAY_MAP_EXPIRY, inv));
    }

    CPeerListCopy peers;
    for (CNode* pnode : peers.vPeers) {
        if (!pnode->fRelayTxes)
            continue;
        LOCK(pnode->cs_filter);
        if (pnode->pfilter) {
            if (pnode->pfilter->IsRelevantAndUpdate(tx))
                pnode->PushInventory(inv);
        } else
            pnode->PushInventory(inv);
    }
}

void RelayInv(const CInv& inv)
{
    const int nMinVersion = ActiveProtocol();
    CPeerListCopy peers;
    for (CNode* pnode : peers.vPeers) {
        // Peers announcing only this service bit do not take masternode data.
        if (pnode->nServices == 16 && inv.IsMasterNodeType())
            continue;
        if (pnode->nVersion >= nMinVersion)
            pnode->PushInventory(inv);
    }
}

void RelayTransactionLockReq(const CTransaction& tx, bool fRelayToAll)
{
    CPeerListCopy peers;
    for (CNode* pnode : peers.vPeers) {
        if (!fRelayToAll && !pnode->fRelayTxes)
            continue;
        pnode->PushMessage("fl", tx);
    }
}
