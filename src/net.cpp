#include "net.h"

#include "chainparams.h"
#include "random.h"
#include "timedata.h"
#include "util.h"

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

CNode::CNode(SOCKET hSocketIn, CAddress addrIn, std::string addrNameIn, bool fInboundIn)
    : hSocket(hSocketIn), addr(addrIn), addrName(addrNameIn.empty() ? addrIn.ToStringIPPort() : addrNameIn),
      fInbound(fInboundIn), fSuccessfullyConnected(false), setAddrKnown(5000)
{
}

CNode::~CNode()
{
    CloseSocket(hSocket);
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
