#include "net.h"

#include "blockcheck.h"
#include "bloom.h"
#include "chainparams.h"
#include "hash.h"
#include "random.h"
#include "timedata.h"
#include "util.h"
#include "utilstrencodings.h"
#include "utiltime.h"
#include "validationstate.h"

#include <algorithm>
#include <cstring>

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

void SocketSendData(CNode* pnode)
{
    std::deque<CSerializeData>::iterator it = pnode->vSendMsg.begin();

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
                    LogPrintf("socket send error %s\n", NetworkErrorString(nErr));
                    pnode->CloseSocketDisconnect();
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
            messageHandlerCondition.notify_one();
        }
    }

    return true;
}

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
        LogPrintf("%s : peer=%d using obsolete version %i; disconnecting\n", "DisconnectOldProtocol", id,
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

void CNode::AskFor(const CInv& inv)
{
    if (mapAskFor.size() > MAX_ASKFOR_ENTRIES)
        return;

    // The last request time handed out; every call gets a later one.
    static int64_t nLastTime = 0;

    limitedmap<CInv, int64_t>::const_iterator it = mapAlreadyAskedFor.find(inv);
    int64_t nRequestTime = (it != mapAlreadyAskedFor.end()) ? it->second : 0;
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

    stats.addrLocal = addrLocal.IsValid() ? addrLocal.ToString() : "";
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
