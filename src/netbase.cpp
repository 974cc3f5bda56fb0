/*
 * Turns host names, numeric texts and socket address structures into network addresses, and opens
 * outgoing TCP connections to them, either directly or through a SOCKS5 proxy. Texts are split
 * into host and port, tried as onion names and numeric addresses, and go to the asynchronous
 * resolver only after that. An address is 16 bytes whatever its network, and its leading bytes
 * decide how it is classified, printed, grouped and routed. The network class in turn selects the
 * proxy, read from a table shared by all threads under one lock. Waits on the resolver and on
 * sockets are cut into short slices so that a boost thread interruption gets through, and the code
 * that owns the request or socket then releases it.
 */
#include "netbase.h"

#include "crypto/common.h"
#include "crypto/sha256.h"
#include "sync.h"
#include "util.h"
#include "utilstrencodings.h"
#include "utiltime.h"

#include <boost/thread.hpp>

#include <algorithm>
#include <string.h>
#include <sys/time.h>

int nConnectTimeout = DEFAULT_CONNECT_TIMEOUT;
// While this is false, ConnectSocketByName does not let a host name reach the resolver; numeric
// and onion texts still work.
bool fNameLookup = false;

namespace {

// Guards proxyInfo and nameProxy.
CCriticalSection cs_proxyInfos;
// Indexed by Network. An entry that is not IsValid means that no proxy is set for that network,
// which is also the state a default-constructed CService starts in.
CService proxyInfo[NET_MAX];
CService nameProxy;

// These tables are compared with the leading bytes of an address, so their lengths matter as much
// as their contents: this one covers 12 bytes and leaves exactly 4 for the IPv4 address.
const unsigned char pchIPv4[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
// Six bytes of prefix leave ten for the onion name itself; SetSpecial, ToStringIP and GetGroup all
// depend on that split.
const unsigned char pchOnionCat[] = {0xFD, 0x87, 0xD8, 0x7E, 0xEB, 0x43};
const unsigned char pchRFC6052[] = {0, 0x64, 0xFF, 0x9B, 0, 0, 0, 0, 0, 0, 0, 0};
const unsigned char pchRFC6145[] = {0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0, 0};
const unsigned char pchRFC4862[] = {0xFE, 0x80, 0, 0, 0, 0, 0, 0};
const unsigned char pchLocal[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};

// The two extra networks that only the reachability rule distinguishes.
const int NET_UNKNOWN = NET_MAX + 0;
// Both extra values lie at or beyond NET_MAX, so they must never be used as an index into
// proxyInfo.
const int NET_TEREDO = NET_MAX + 1;

// GetReachabilityFrom returns these as plain int, running from 0 for REACH_UNREACHABLE to 6 for
// REACH_PRIVATE. Reordering them changes the numbers its callers receive.
enum Reachability {
    REACH_UNREACHABLE,
    REACH_DEFAULT,
    REACH_TEREDO,
    REACH_IPV6_WEAK,
    REACH_IPV4,
    REACH_IPV6_STRONG,
    REACH_PRIVATE,
};

// Resolver polling interval: short enough that a stopping thread is not held up for long.
const int RESOLVER_POLL_SECONDS = 2;
// A SOCKS5 reply must arrive in full within this time.
const int SOCKS5_RECV_TIMEOUT_MS = 20 * 1000;
// Longest single wait on a socket, so that thread interruption is honoured in between.
const int64_t MAX_WAIT_SLICE_MS = 1000;

int GetExtNetwork(const CNetAddr* addr)
{
    // A null partner is allowed and selects the general rule in GetReachabilityFrom.
    if (addr == nullptr)
        return NET_UNKNOWN;
    // Teredo has to be tested first, because GetNetwork reports such an address as plain NET_IPV6.
    if (addr->IsRFC4380())
        return NET_TEREDO;
    return addr->GetNetwork();
}

struct timeval MillisToTimeval(int64_t nTimeout)
{
    // Splits milliseconds into the two fields select expects: 1500 becomes 1 second and 500000
    // microseconds.
    struct timeval timeout;
    timeout.tv_sec = nTimeout / 1000;
    timeout.tv_usec = (nTimeout % 1000) * 1000;
    return timeout;
}

/**
 * Owns one getaddrinfo_a request. The resolver thread writes into the request until it is done,
 * so the request must not go out of scope while it is running: on early exit (a thread
 * interruption) it is cancelled, or waited for when it can no longer be cancelled.
 */
class CAsyncLookup
{
public:
    // The name is copied because the resolver thread reads it through a pointer after the caller
    // has moved on.
    CAsyncLookup(const char* pszName, bool fAllowLookup) : strName(pszName)
    {
        memset(&aiHint, 0, sizeof(aiHint));
        aiHint.ai_family = AF_UNSPEC;
        aiHint.ai_socktype = SOCK_STREAM;
        aiHint.ai_protocol = IPPROTO_TCP;
        // Without look-up a name must never reach the resolver.
        aiHint.ai_flags = fAllowLookup ? AI_ADDRCONFIG : AI_NUMERICHOST;
        memset(&request, 0, sizeof(request));
        // The request now points into this object, at strName and aiHint, so the object must stay
        // where it is; that is why copying is deleted.
        request.ar_name = strName.c_str();
        request.ar_request = &aiHint;
    }
    CAsyncLookup(const CAsyncLookup&) = delete;
    CAsyncLookup& operator=(const CAsyncLookup&) = delete;

    ~CAsyncLookup()
    {
        // A request that was never queued has nothing to cancel, hence the test of fStarted first.
        if (fStarted && gai_error(&request) == EAI_INPROGRESS) {
            if (gai_cancel(&request) == EAI_NOTCANCELED) {
                struct gaicb* list[1] = {&request};
                // The wait has no time limit: leaving earlier would let the resolver thread write
                // into memory that no longer belongs to this object. gai_suspend can return early,
                // for instance on a signal, so the state is checked again each time.
                while (gai_error(&request) == EAI_INPROGRESS)
                    gai_suspend(list, 1, nullptr);
            }
        }
        // The result list belongs to this object, so callers must copy what they need from
        // Result() before it is destroyed.
        if (request.ar_result)
            freeaddrinfo(request.ar_result);
    }

    // Queues the request and returns at once. On false nothing is running, and the destructor only
    // has to look for a result.
    bool Start()
    {
        struct gaicb* list[1] = {&request};
        fStarted = getaddrinfo_a(GAI_NOWAIT, list, 1, nullptr) == 0;
        return fStarted;
    }

    /** Waits for the outcome; a pending thread interruption is honoured every poll. */
    int Wait()
    {
        struct gaicb* list[1] = {&request};
        int nErr;
        do {
            // gai_suspend returns as soon as the request finishes, so the two seconds are an upper
            // bound for one round and not a delay added to each look-up.
            struct timespec ts = {RESOLVER_POLL_SECONDS, 0};
            gai_suspend(list, 1, &ts);
            // This may throw; the destructor then cancels the request or waits for it while the
            // stack unwinds.
            boost::this_thread::interruption_point();
            nErr = gai_error(&request);
        } while (nErr == EAI_INPROGRESS);
        // Zero means success; anything else is an EAI_ error code, and there is then no list to
        // walk.
        return nErr;
    }

    const struct addrinfo* Result() const { return request.ar_result; }

private:
    std::string strName;
    struct addrinfo aiHint;
    struct gaicb request;
    bool fStarted = false;
};

// Fills vIP with the addresses for one host, without port or brackets. True means at least one
// address was found, which lets callers use vIP[0] unchecked. nMaxSolutions limits only the
// resolver's answers, and 0 means no limit.
bool LookupIntern(const char* pszName, std::vector<CNetAddr>& vIP, unsigned int nMaxSolutions, bool fAllowLookup)
{
    vIP.clear();

    {
        CNetAddr addr;
        // Onion names are tried first because they are decoded locally into an address and have no
        // meaning to the ordinary resolver.
        if (addr.SetSpecial(std::string(pszName))) {
            vIP.push_back(addr);
            return true;
        }
    }

    // Numeric texts need neither the resolver nor its thread.
    struct in_addr ipv4Addr;
    if (inet_pton(AF_INET, pszName, &ipv4Addr) == 1) {
        vIP.push_back(CNetAddr(ipv4Addr));
        return true;
    }
    struct in6_addr ipv6Addr;
    if (inet_pton(AF_INET6, pszName, &ipv6Addr) == 1) {
        vIP.push_back(CNetAddr(ipv6Addr));
        return true;
    }

    // What gets here is a host name or a numeric form that inet_pton refuses, such as the
    // shorthand 127.1. With look-up disallowed, AI_NUMERICHOST still lets the resolver parse the
    // latter but makes it reject the former.
    CAsyncLookup lookup(pszName, fAllowLookup);
    if (!lookup.Start())
        return false;
    if (lookup.Wait() != 0)
        return false;

    for (const struct addrinfo* aiTrav = lookup.Result(); aiTrav != nullptr; aiTrav = aiTrav->ai_next) {
        if (nMaxSolutions > 0 && vIP.size() >= nMaxSolutions)
            break;
        if (aiTrav->ai_family == AF_INET) {
            assert(aiTrav->ai_addrlen >= sizeof(sockaddr_in));
            vIP.push_back(CNetAddr(((const struct sockaddr_in*)aiTrav->ai_addr)->sin_addr));
        }
        if (aiTrav->ai_family == AF_INET6) {
            assert(aiTrav->ai_addrlen >= sizeof(sockaddr_in6));
            vIP.push_back(CNetAddr(((const struct sockaddr_in6*)aiTrav->ai_addr)->sin6_addr));
        }
    }

    return vIP.size() > 0;
}

/**
 * Reads exactly len bytes within nTimeout milliseconds from a non-blocking socket.
 * A thread interruption is honoured between waits.
 */
bool InterruptibleRecv(char* data, size_t len, int nTimeout, SOCKET& hSocket)
{
    int64_t nCurTime = GetTimeMillis();
    // The deadline is fixed once for the whole read, so data trickling in byte by byte does not
    // extend it.
    const int64_t nEndTime = nCurTime + nTimeout;
    // With len 0 the loop is skipped and the result is true; the SOCKS5 code meets this when a
    // proxy reports an empty domain name.
    while (len > 0 && nCurTime < nEndTime) {
        ssize_t ret = recv(hSocket, data, len, 0);
        if (ret > 0) {
            len -= ret;
            data += ret;
        } else if (ret == 0) {
            return false; // the other side closed
        } else {
            int nErr = errno;
            if (nErr == EINPROGRESS || nErr == EWOULDBLOCK || nErr == EAGAIN || nErr == EINVAL || nErr == EINTR) {
                // FD_SET on a descriptor of FD_SETSIZE or more would write outside the set, so
                // this check has to come before it.
                if (!IsSelectableSocket(hSocket))
                    return false;
                // Waits for the rest of the time or one second, whichever is shorter. A slice that
                // runs out is not an error: the loop checks for interruption, reads the clock and
                // tries recv again.
                struct timeval tval = MillisToTimeval(std::min(nEndTime - nCurTime, MAX_WAIT_SLICE_MS));
                fd_set fdset;
                FD_ZERO(&fdset);
                FD_SET(hSocket, &fdset);
                int nRet = select(hSocket + 1, &fdset, nullptr, nullptr, &tval);
                if (nRet == SOCKET_ERROR && errno != EINTR)
                    return false;
            } else {
                return false;
            }
        }
        boost::this_thread::interruption_point();
        nCurTime = GetTimeMillis();
    }
    // Bytes left over here mean that the time ran out; data then holds only part of the message.
    return len == 0;
}

/** Closes the socket, logs the reason as an error and returns false. */
bool Socks5Fail(SOCKET& hSocket, const std::string& strReason)
{
    // The socket is passed by reference through all the SOCKS5 functions, so this also sets the
    // variable of the outermost caller to INVALID_SOCKET.
    CloseSocket(hSocket);
    return error("%s", strReason);
}

// Called only for a nonzero reply code, since 0 means success.
std::string Socks5ReplyText(unsigned char nCode)
{
    switch (nCode) {
    case 0x01: return "Proxy error: general failure";
    case 0x02: return "Proxy error: connection not allowed";
    case 0x03: return "Proxy error: network unreachable";
    case 0x04: return "Proxy error: host unreachable";
    case 0x05: return "Proxy error: connection refused";
    case 0x06: return "Proxy error: TTL expired";
    case 0x07: return "Proxy error: protocol error";
    case 0x08: return "Proxy error: address type not supported";
    default: return "Proxy error: unknown";
    }
}

bool SendAll(SOCKET hSocket, const std::string& strData)
{
    // MSG_NOSIGNAL turns a closed connection into an error return instead of a SIGPIPE that could
    // end the process. The messages sent here are at most 262 bytes (4 + 1 + 255 + 2), and a
    // partial send counts as failure.
    ssize_t ret = send(hSocket, strData.data(), strData.size(), MSG_NOSIGNAL);
    return ret == (ssize_t)strData.size();
}

/**
 * SOCKS5 (RFC 1928) CONNECT by domain name without authentication over an open connection to
 * the proxy. Every failure closes the socket.
 */
bool Socks5Body(const std::string& strDest, int port, SOCKET& hSocket)
{
    LogPrintf("SOCKS5 connecting %s\n", strDest);
    // The protocol carries the length of the name in a single byte.
    if (strDest.size() > 255)
        return Socks5Fail(hSocket, "Hostname too long");

    // Greeting: version 5, one method, "no authentication".
    if (!SendAll(hSocket, std::string("\x05\x01\x00", 3)))
        return Socks5Fail(hSocket, "Error sending to proxy");

    // The reply holds the version and the method the proxy chose. Any method other than 0,
    // including 0xFF for "none acceptable", ends the attempt.
    char pchRet1[2];
    if (!InterruptibleRecv(pchRet1, 2, SOCKS5_RECV_TIMEOUT_MS, hSocket))
        return Socks5Fail(hSocket, "Error reading proxy response");
    if (pchRet1[0] != 0x05 || pchRet1[1] != 0x00)
        return Socks5Fail(hSocket, "Proxy failed to initialize");

    // The length is given explicitly because the text contains a zero byte that would otherwise
    // end it. The bytes are version 5, CONNECT, reserved, and address type 3 for a domain name.
    // For host "ab.c" and port 8333 the whole request is 05 01 00 03 04, then "ab.c", then 20 8D.
    std::string strSocks5("\x05\x01\x00\x03", 4);
    strSocks5 += static_cast<char>(strDest.size());
    strSocks5 += strDest;
    strSocks5 += static_cast<char>((port >> 8) & 0xFF);
    strSocks5 += static_cast<char>((port >> 0) & 0xFF);
    if (!SendAll(hSocket, strSocks5))
        return Socks5Fail(hSocket, "Error sending to proxy");

    // Holds version, reply code, a reserved zero and the type of the address that follows. The
    // proxy's refusal in the second byte is reported before the later bytes are looked at.
    unsigned char pchRet2[4];
    if (!InterruptibleRecv((char*)pchRet2, 4, SOCKS5_RECV_TIMEOUT_MS, hSocket))
        return Socks5Fail(hSocket, "Error reading proxy response");
    if (pchRet2[0] != 0x05)
        return Socks5Fail(hSocket, "Proxy failed to accept request");
    if (pchRet2[1] != 0x00)
        return Socks5Fail(hSocket, Socks5ReplyText(pchRet2[1]));
    if (pchRet2[2] != 0x00)
        return Socks5Fail(hSocket, "Error: malformed proxy response");

    // The bound address and port follow; they are read and discarded.
    char pchRet3[256];
    // The address type decides how many bytes follow: 4, 16, or one length byte and then that
    // many. A length byte cannot exceed 255, so the 256-byte buffer is large enough.
    bool fRead = false;
    switch (pchRet2[3]) {
    case 0x01: fRead = InterruptibleRecv(pchRet3, 4, SOCKS5_RECV_TIMEOUT_MS, hSocket); break;
    case 0x04: fRead = InterruptibleRecv(pchRet3, 16, SOCKS5_RECV_TIMEOUT_MS, hSocket); break;
    case 0x03: {
        fRead = InterruptibleRecv(pchRet3, 1, SOCKS5_RECV_TIMEOUT_MS, hSocket);
        if (fRead) {
            // The cast matters where char is signed: without it a length of 200 would turn
            // negative and then into a huge size_t.
            size_t nLen = (unsigned char)pchRet3[0];
            fRead = InterruptibleRecv(pchRet3, nLen, SOCKS5_RECV_TIMEOUT_MS, hSocket);
        }
        break;
    }
    default:
        return Socks5Fail(hSocket, "Error: malformed proxy response");
    }
    if (!fRead)
        return Socks5Fail(hSocket, "Error reading from proxy");
    // The two port bytes have to be taken off the stream as well, or the caller would read them as
    // the first data from the destination.
    if (!InterruptibleRecv(pchRet3, 2, SOCKS5_RECV_TIMEOUT_MS, hSocket))
        return Socks5Fail(hSocket, "Error reading from proxy");

    LogPrintf("SOCKS5 connected %s\n", strDest);
    return true;
}

// Runs the negotiation and makes sure that an interrupted thread does not leak the descriptor. On
// true the socket is open and stands for the destination; on false or an exception it is closed.
bool Socks5(const std::string& strDest, int port, SOCKET& hSocket)
{
    try {
        return Socks5Body(strDest, port, hSocket);
    } catch (const boost::thread_interrupted&) {
        CloseSocket(hSocket);
        // The interruption has to travel on, otherwise the thread would not stop.
        throw;
    }
}

/** Waits until a connecting socket is writable or nTimeout ms pass: 1 ready, 0 time-out, -1 error. */
int WaitWritable(SOCKET hSocket, int nTimeout)
{
    int64_t nCurTime = GetTimeMillis();
    // A negative time-out counts as 0, which still gives one select call to look at the present
    // state.
    const int64_t nEndTime = nCurTime + std::max(nTimeout, 0);
    while (true) {
        // A time-out of 2500 ms is waited for in slices of 1000, 1000 and about 500 ms. The lower
        // bound of 0 keeps a passed deadline from giving select a negative time.
        struct timeval timeout = MillisToTimeval(std::min(std::max(nEndTime - nCurTime, (int64_t)0), MAX_WAIT_SLICE_MS));
        fd_set fdset;
        FD_ZERO(&fdset);
        FD_SET(hSocket, &fdset);
        int nRet = select(hSocket + 1, nullptr, &fdset, nullptr, &timeout);
        if (nRet > 0)
            return 1;
        // A signal that interrupts select is not a failure; the loop goes on with the time that
        // remains.
        if (nRet == SOCKET_ERROR && errno != EINTR)
            return -1;
        boost::this_thread::interruption_point();
        nCurTime = GetTimeMillis();
        if (nCurTime >= nEndTime)
            return 0;
    }
}

/** Connects the non-blocking socket; the caller closes it on failure. */
bool ConnectNonBlocking(const CService& addrConnect, const struct sockaddr_storage& sockaddr, socklen_t len, SOCKET hSocket, int nTimeout)
{
    if (connect(hSocket, (const struct sockaddr*)&sockaddr, len) != SOCKET_ERROR)
        return true;

    // errno is saved at once, because later calls, logging included, may overwrite it.
    int nErr = errno;
    // On a non-blocking socket connect normally returns before the connection exists, and
    // EINPROGRESS only says that the attempt is under way.
    if (nErr == EINPROGRESS || nErr == EWOULDBLOCK || nErr == EINVAL) {
        int nRet = WaitWritable(hSocket, nTimeout);
        if (nRet == 0) {
            LogPrint("net", "connection to %s timeout\n", addrConnect.ToString());
            return false;
        }
        if (nRet == SOCKET_ERROR) {
            LogPrintf("select() for %s failed: %s\n", addrConnect.ToString(), NetworkErrorString(errno));
            return false;
        }
        // A socket also becomes writable when the attempt has failed, so writability alone proves
        // nothing. SO_ERROR gives the real outcome, 0 meaning connected.
        int nSockErr = 0;
        socklen_t nSockErrLen = sizeof(nSockErr);
        if (getsockopt(hSocket, SOL_SOCKET, SO_ERROR, &nSockErr, &nSockErrLen) == SOCKET_ERROR) {
            LogPrintf("getsockopt() for %s failed: %s\n", addrConnect.ToString(), NetworkErrorString(errno));
            return false;
        }
        if (nSockErr != 0) {
            LogPrintf("connect() to %s failed after select(): %s\n", addrConnect.ToString(), NetworkErrorString(nSockErr));
            return false;
        }
        return true;
    }
    LogPrintf("connect() to %s failed: %s\n", addrConnect.ToString(), NetworkErrorString(nErr));
    return false;
}

// Opens a TCP connection without any proxy. On true the caller owns hSocketRet and must close it,
// and the socket is still in non-blocking mode. In every other case hSocketRet is INVALID_SOCKET.
bool ConnectSocketDirectly(const CService& addrConnect, SOCKET& hSocketRet, int nTimeout)
{
    hSocketRet = INVALID_SOCKET;

    struct sockaddr_storage sockaddr;
    socklen_t len = sizeof(sockaddr);
    // An onion address has no socket address form, so it ends here; it can be reached only by
    // giving its name to a proxy.
    if (!addrConnect.GetSockAddr((struct sockaddr*)&sockaddr, &len)) {
        LogPrintf("Cannot connect to %s: unsupported network\n", addrConnect.ToString());
        return false;
    }

    SOCKET hSocket = socket(((struct sockaddr*)&sockaddr)->sa_family, SOCK_STREAM, IPPROTO_TCP);
    if (hSocket == INVALID_SOCKET)
        return false;
    // Checked before the descriptor ever goes into an fd_set.
    if (!IsSelectableSocket(hSocket)) {
        LogPrintf("Cannot create connection: non-selectable socket created (fd >= FD_SETSIZE ?)\n");
        CloseSocket(hSocket);
        return false;
    }

    // SetSocketNonBlocking closes the socket itself when it fails, so there is nothing left to
    // close on this path.
    if (!SetSocketNonBlocking(hSocket, true))
        return error("ConnectSocketDirectly: Setting socket to non-blocking failed, error %s", NetworkErrorString(errno));

    bool fOk;
    try {
        fOk = ConnectNonBlocking(addrConnect, sockaddr, len, hSocket, nTimeout);
    } catch (const boost::thread_interrupted&) {
        // hSocket is a plain descriptor without a destructor, so an exception has to be caught
        // here to close it.
        CloseSocket(hSocket);
        throw;
    }
    if (!fOk) {
        CloseSocket(hSocket);
        return false;
    }
    // The output is set only after everything has succeeded, so an exception leaves the caller
    // with INVALID_SOCKET.
    hSocketRet = hSocket;
    return true;
}

// strerror_r comes in a GNU form (returns the text) and an XSI form (fills the buffer).
[[maybe_unused]] const char* StrerrorResult(int, const char* buf) { return buf; }
// The return type of strerror_r, int or char*, picks the overload at compile time; the other one
// stays unused, hence the attribute.
[[maybe_unused]] const char* StrerrorResult(const char* s, const char*) { return s; }

} // namespace

// Ignores the case of ASCII letters, so "Tor" and "ONION" both give NET_TOR. An unknown name gives
// NET_UNROUTABLE, which callers have to treat as "not recognised".
enum Network ParseNetwork(std::string net)
{
    for (char& c : net)
        if (c >= 'A' && c <= 'Z') c = c - 'A' + 'a';
    if (net == "ipv4") return NET_IPV4;
    if (net == "ipv6") return NET_IPV6;
    if (net == "tor" || net == "onion") return NET_TOR;
    return NET_UNROUTABLE;
}

// Each name returned, apart from the empty text for other networks, is read back by ParseNetwork
// to the same value.
std::string GetNetworkName(enum Network net)
{
    switch (net) {
    case NET_IPV4: return "ipv4";
    case NET_IPV6: return "ipv6";
    case NET_TOR: return "onion";
    default: return "";
    }
}

void SplitHostPort(std::string in, int& portOut, std::string& hostOut)
{
    size_t colon = in.find_last_of(':');
    if (colon != std::string::npos) {
        bool fBracketed = colon > 0 && in[0] == '[' && in[colon - 1] == ']';
        // A second colon without brackets marks a bare IPv6 address, whose last group must not be
        // mistaken for a port.
        bool fMultiColon = colon > 0 && in.find_last_of(':', colon - 1) != std::string::npos;
        if (colon == 0 || fBracketed || !fMultiColon) {
            int32_t n;
            // Ports run from 1 to 65535. With any other suffix nothing is cut off: "host:0"
            // remains the host text "host:0" and the default port stands.
            if (ParseInt32(in.substr(colon + 1), &n) && n > 0 && n < 0x10000) {
                in = in.substr(0, colon);
                portOut = n;
            }
        }
    }
    if (in.size() > 0 && in[0] == '[' && in[in.size() - 1] == ']')
        hostOut = in.substr(1, in.size() - 2);
    else
        hostOut = in;
}

// Resolves a host that carries no port, with or without square brackets. pszName must not be null.
// For an empty name vIP is left as it was, while other failures leave it empty.
bool LookupHost(const char* pszName, std::vector<CNetAddr>& vIP, unsigned int nMaxSolutions, bool fAllowLookup)
{
    std::string strHost(pszName);
    if (strHost.empty())
        return false;
    if (strHost.front() == '[' && strHost.back() == ']')
        strHost = strHost.substr(1, strHost.size() - 2);
    return LookupIntern(strHost.c_str(), vIP, nMaxSolutions, fAllowLookup);
}

// Resolves "host" or "host:port" and gives the same port to each address found. vAddr is changed
// only on success.
bool Lookup(const char* pszName, std::vector<CService>& vAddr, int portDefault, bool fAllowLookup, unsigned int nMaxSolutions)
{
    if (pszName[0] == 0)
        return false;
    int port = portDefault;
    std::string hostname;
    SplitHostPort(std::string(pszName), port, hostname);

    std::vector<CNetAddr> vIP;
    if (!LookupIntern(hostname.c_str(), vIP, nMaxSolutions, fAllowLookup))
        return false;
    vAddr.resize(vIP.size());
    for (unsigned int i = 0; i < vIP.size(); i++)
        vAddr[i] = CService(vIP[i], port);
    return true;
}

// Takes just the first address; addr keeps its old value when the look-up fails.
bool Lookup(const char* pszName, CService& addr, int portDefault, bool fAllowLookup)
{
    std::vector<CService> vService;
    bool fRet = Lookup(pszName, vService, portDefault, fAllowLookup, 1);
    if (!fRet)
        return false;
    // Element 0 exists because a successful look-up has at least one address.
    addr = vService[0];
    return true;
}

// Accepts what can be decoded without a name query: numeric addresses and onion names.
bool LookupNumeric(const char* pszName, CService& addr, int portDefault)
{
    return Lookup(pszName, addr, portDefault, false);
}

// Refuses an invalid address, so this cannot be used to remove a proxy; ResetProxies does that for
// all networks at once.
bool SetProxy(enum Network net, const CService& addrProxy)
{
    // The range check protects the array index, since an enum can hold values outside its named
    // ones.
    if (net < 0 || net >= NET_MAX)
        return false;
    if (!addrProxy.IsValid())
        return false;
    LOCK(cs_proxyInfos);
    proxyInfo[net] = addrProxy;
    return true;
}

// Copies the entry out under the lock, so that the caller can spend a long time connecting without
// holding it. On false proxyInfoOut is unchanged.
bool GetProxy(enum Network net, CService& proxyInfoOut)
{
    if (net < 0 || net >= NET_MAX)
        return false;
    LOCK(cs_proxyInfos);
    if (!proxyInfo[net].IsValid())
        return false;
    proxyInfoOut = proxyInfo[net];
    return true;
}

// The name proxy is separate from the per-network table: it serves destinations whose address is
// not known, where no network can be chosen.
bool SetNameProxy(const CService& addrProxy)
{
    if (!addrProxy.IsValid())
        return false;
    LOCK(cs_proxyInfos);
    nameProxy = addrProxy;
    return true;
}

void ResetProxies()
{
    LOCK(cs_proxyInfos);
    for (int i = 0; i < NET_MAX; i++)
        proxyInfo[i] = CService();
    // Cleared under the same lock as the table, so no other thread sees only half of the proxies
    // removed.
    nameProxy = CService();
}

bool GetNameProxy(CService& nameProxyOut)
{
    LOCK(cs_proxyInfos);
    if (!nameProxy.IsValid())
        return false;
    nameProxyOut = nameProxy;
    return true;
}

bool HaveNameProxy()
{
    LOCK(cs_proxyInfos);
    return nameProxy.IsValid();
}

// Compares addresses only; the port of the proxy plays no part.
bool IsProxy(const CNetAddr& addr)
{
    LOCK(cs_proxyInfos);
    for (int i = 0; i < NET_MAX; i++) {
        if (addr == (const CNetAddr&)proxyInfo[i])
            return true;
    }
    return false;
}

// Connects to a known address, through the proxy of its network if one is set. On true the caller
// owns the socket.
bool ConnectSocket(const CService& addrDest, SOCKET& hSocketRet, int nTimeout, bool* outProxyConnectionFailed)
{
    hSocketRet = INVALID_SOCKET;
    if (outProxyConnectionFailed)
        *outProxyConnectionFailed = false;

    CService proxy;
    if (!GetProxy(addrDest.GetNetwork(), proxy))
        return ConnectSocketDirectly(addrDest, hSocketRet, nTimeout);

    SOCKET hSocket = INVALID_SOCKET;
    if (!ConnectSocketDirectly(proxy, hSocket, nTimeout)) {
        // The flag tells "the proxy could not be reached" from "the proxy could not reach the
        // destination"; a failed SOCKS5 negotiation leaves it false.
        if (outProxyConnectionFailed)
            *outProxyConnectionFailed = true;
        return false;
    }
    // The destination goes to the proxy as text, which is what makes onion addresses reachable.
    // Socks5 has already closed the socket when it returns false.
    if (!Socks5(addrDest.ToStringIP(), addrDest.GetPort(), hSocket))
        return false;

    hSocketRet = hSocket;
    return true;
}

// Connects to a destination given as text. If it can be turned into an address here, that address
// is returned in addr and the usual proxy rules apply; otherwise the name itself is handed to the
// name proxy.
bool ConnectSocketByName(CService& addr, SOCKET& hSocketRet, const char* pszDest, int portDefault, int nTimeout, bool* outProxyConnectionFailed)
{
    hSocketRet = INVALID_SOCKET;
    if (outProxyConnectionFailed)
        *outProxyConnectionFailed = false;

    std::string strDest;
    int port = portDefault;
    SplitHostPort(std::string(pszDest), port, strDest);

    CService nameProxyAddr;
    bool fHaveNameProxy = GetNameProxy(nameProxyAddr);

    // With a name proxy set, a host name is not looked up locally even if fNameLookup is true, so
    // the proxy does the resolving and no query leaves this host. Numeric and onion texts are
    // still decoded.
    CService addrResolved(CNetAddr(strDest, fNameLookup && !fHaveNameProxy), port);
    if (addrResolved.IsValid()) {
        addr = addrResolved;
        return ConnectSocket(addr, hSocketRet, nTimeout);
    }

    addr = CService();
    LookupNumeric("0.0.0.0", addr, 0);

    if (!fHaveNameProxy)
        return false;

    SOCKET hSocket = INVALID_SOCKET;
    if (!ConnectSocketDirectly(nameProxyAddr, hSocket, nTimeout)) {
        if (outProxyConnectionFailed)
            *outProxyConnectionFailed = true;
        return false;
    }
    if (!Socks5(strDest, port, hSocket))
        return false;

    hSocketRet = hSocket;
    return true;
}

std::string NetworkErrorString(int err)
{
    char buf[256];
    // Gives a defined, empty text if strerror_r writes nothing into the buffer.
    buf[0] = 0;
    const char* s = StrerrorResult(strerror_r(err, buf, sizeof(buf)), buf);
    return strprintf("%s (%d)", s, err);
}

// Returns false if the socket was already INVALID_SOCKET or close reported an error.
bool CloseSocket(SOCKET& hSocket)
{
    if (hSocket == INVALID_SOCKET)
        return false;
    int ret = close(hSocket);
    // Reset even when close fails. A second call then does nothing, instead of closing a
    // descriptor number that may by now belong to another connection.
    hSocket = INVALID_SOCKET;
    return ret != SOCKET_ERROR;
}

// On failure the socket is closed and set to INVALID_SOCKET, so the caller must not go on using
// it.
bool SetSocketNonBlocking(SOCKET& hSocket, bool fNonBlocking)
{
    int fFlags = fcntl(hSocket, F_GETFL, 0);
    if (fFlags == SOCKET_ERROR) {
        CloseSocket(hSocket);
        return false;
    }
    // Changes one bit of the flags just read, so that the other status flags survive.
    fFlags = fNonBlocking ? (fFlags | O_NONBLOCK) : (fFlags & ~O_NONBLOCK);
    if (fcntl(hSocket, F_SETFL, fFlags) == SOCKET_ERROR) {
        CloseSocket(hSocket);
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------
// CNetAddr

CNetAddr::CNetAddr()
{
    Init();
}

CNetAddr::CNetAddr(const struct in_addr& ipv4Addr)
{
    SetRaw(NET_IPV4, (const uint8_t*)&ipv4Addr);
}

CNetAddr::CNetAddr(const struct in6_addr& ipv6Addr)
{
    SetRaw(NET_IPV6, (const uint8_t*)&ipv6Addr);
}

// If the look-up fails the address stays all zero, which IsValid rejects; there is no other sign
// of failure.
CNetAddr::CNetAddr(const char* pszIp, bool fAllowLookup)
{
    Init();
    std::vector<CNetAddr> vIP;
    if (LookupHost(pszIp, vIP, 1, fAllowLookup))
        *this = vIP[0];
}

CNetAddr::CNetAddr(const std::string& strIp, bool fAllowLookup)
    : CNetAddr(strIp.c_str(), fAllowLookup)
{
}

void CNetAddr::Init()
{
    memset(ip, 0, sizeof(ip));
}

void CNetAddr::SetIP(const CNetAddr& ipIn)
{
    memcpy(ip, ipIn.ip, sizeof(ip));
}

// Expects bytes in network order, 4 for IPv4 and 16 for IPv6. The network is not stored anywhere:
// an IPv6 input that begins with the IPv4 or onion prefix is from then on an IPv4 or onion
// address.
void CNetAddr::SetRaw(Network network, const uint8_t* data)
{
    switch (network) {
    case NET_IPV4:
        memcpy(ip, pchIPv4, 12);
        memcpy(ip + 12, data, 4);
        break;
    case NET_IPV6:
        memcpy(ip, data, 16);
        break;
    default:
        assert(!"invalid network");
    }
}

// Decodes an onion name into this address; on false the address is unchanged. The suffix has to be
// lower case and something must stand before it.
bool CNetAddr::SetSpecial(const std::string& strName)
{
    if (strName.size() > 6 && strName.substr(strName.size() - 6, 6) == ".onion") {
        std::vector<unsigned char> vchAddr = DecodeBase32(strName.substr(0, strName.size() - 6).c_str());
        // Ten bytes are needed to fill the address behind the six-byte prefix. That is 80 bits, or
        // 16 base32 characters at 5 bits each.
        if (vchAddr.size() != 16 - sizeof(pchOnionCat))
            return false;
        memcpy(ip, pchOnionCat, sizeof(pchOnionCat));
        for (unsigned int i = 0; i < 16 - sizeof(pchOnionCat); i++)
            ip[i + sizeof(pchOnionCat)] = vchAddr[i];
        return true;
    }
    return false;
}

unsigned int CNetAddr::GetByte(int n) const
{
    return ip[15 - n];
}

bool CNetAddr::IsIPv4() const
{
    return memcmp(ip, pchIPv4, sizeof(pchIPv4)) == 0;
}

// Means only "neither IPv4 nor onion", so tunnel forms such as 6to4 and Teredo are included.
bool CNetAddr::IsIPv6() const
{
    return !IsIPv4() && !IsTor();
}

bool CNetAddr::IsRFC1918() const
{
    return IsIPv4() && (GetByte(3) == 10 ||
                        (GetByte(3) == 192 && GetByte(2) == 168) ||
                        (GetByte(3) == 172 && (GetByte(2) >= 16 && GetByte(2) <= 31)));
}

bool CNetAddr::IsRFC2544() const
{
    return IsIPv4() && GetByte(3) == 198 && (GetByte(2) == 18 || GetByte(2) == 19);
}

bool CNetAddr::IsRFC3927() const
{
    return IsIPv4() && (GetByte(3) == 169 && GetByte(2) == 254);
}

bool CNetAddr::IsRFC6598() const
{
    return IsIPv4() && GetByte(3) == 100 && GetByte(2) >= 64 && GetByte(2) <= 127;
}

bool CNetAddr::IsRFC5737() const
{
    return IsIPv4() && ((GetByte(3) == 192 && GetByte(2) == 0 && GetByte(1) == 2) ||
                        (GetByte(3) == 198 && GetByte(2) == 51 && GetByte(1) == 100) ||
                        (GetByte(3) == 203 && GetByte(2) == 0 && GetByte(1) == 113));
}

// The IPv6 documentation range 2001:db8::/32. No IPv4 test is needed, as an IPv4 address starts
// with a zero byte here.
bool CNetAddr::IsRFC3849() const
{
    return GetByte(15) == 0x20 && GetByte(14) == 0x01 && GetByte(13) == 0x0D && GetByte(12) == 0xB8;
}

bool CNetAddr::IsRFC3964() const
{
    return GetByte(15) == 0x20 && GetByte(14) == 0x02;
}

bool CNetAddr::IsRFC6052() const
{
    return memcmp(ip, pchRFC6052, sizeof(pchRFC6052)) == 0;
}

bool CNetAddr::IsRFC4380() const
{
    return GetByte(15) == 0x20 && GetByte(14) == 0x01 && GetByte(13) == 0 && GetByte(12) == 0;
}

bool CNetAddr::IsRFC4862() const
{
    return memcmp(ip, pchRFC4862, sizeof(pchRFC4862)) == 0;
}

bool CNetAddr::IsRFC4193() const
{
    // The mask drops the lowest bit, so first bytes FC and FD both match. The onion prefix starts
    // with FD and matches too, which is why IsRoutable makes an exception for it.
    return (GetByte(15) & 0xFE) == 0xFC;
}

bool CNetAddr::IsRFC6145() const
{
    return memcmp(ip, pchRFC6145, sizeof(pchRFC6145)) == 0;
}

bool CNetAddr::IsRFC4843() const
{
    // Covers 2001:10::/28: only the upper half of the fourth byte is compared, so 2001:10 to
    // 2001:1f match.
    return GetByte(15) == 0x20 && GetByte(14) == 0x01 && GetByte(13) == 0x00 && (GetByte(12) & 0xF0) == 0x10;
}

bool CNetAddr::IsTor() const
{
    return memcmp(ip, pchOnionCat, sizeof(pchOnionCat)) == 0;
}

bool CNetAddr::IsLocal() const
{
    if (IsIPv4() && (GetByte(3) == 127 || GetByte(3) == 0))
        return true;
    return memcmp(ip, pchLocal, 16) == 0;
}

bool CNetAddr::IsMulticast() const
{
    return (IsIPv4() && (GetByte(3) & 0xF0) == 0xE0) || (GetByte(15) == 0xFF);
}

bool CNetAddr::IsValid() const
{
    // Seven zero bytes then FF FF: a mapped IPv4 address misplaced by three bytes, as some
    // peers have sent; never a real address.
    if (memcmp(ip, pchIPv4 + 3, sizeof(pchIPv4) - 3) == 0)
        return false;

    // All zero is what Init leaves behind, so an address that was never set is invalid.
    static const unsigned char ipNone[16] = {};
    if (memcmp(ip, ipNone, 16) == 0)
        return false;

    if (IsRFC3849())
        return false;

    if (IsIPv4()) {
        // 255.255.255.255 and 0.0.0.0
        uint32_t ipv4;
        memcpy(&ipv4, ip + 12, 4);
        // Both values read the same in either byte order, so no conversion is needed.
        if (ipv4 == 0xFFFFFFFF || ipv4 == 0)
            return false;
    }
    return true;
}

bool CNetAddr::IsRoutable() const
{
    return IsValid() && !(IsRFC1918() || IsRFC2544() || IsRFC3927() || IsRFC4862() || IsRFC6598() ||
                          IsRFC5737() || (IsRFC4193() && !IsTor()) || IsRFC4843() || IsLocal());
}

enum Network CNetAddr::GetNetwork() const
{
    if (!IsRoutable())
        return NET_UNROUTABLE;
    if (IsIPv4())
        return NET_IPV4;
    if (IsTor())
        return NET_TOR;
    return NET_IPV6;
}

namespace {

/** Appends n in lower-case hexadecimal without leading zeros. */
char* WriteHex16(char* p, unsigned int n)
{
    static const char hexdigits[] = "0123456789abcdef";
    bool fStarted = false;
    for (int nShift = 12; nShift >= 0; nShift -= 4) {
        const unsigned int nDigit = (n >> nShift) & 0xf;
        // Skips zeros until the first other digit, but always writes the last one: 0x0db8 gives
        // "db8" and 0 gives "0". No terminating zero is written; the new end is returned.
        if (nDigit != 0 || fStarted || nShift == 0) {
            *p++ = hexdigits[nDigit];
            fStarted = true;
        }
    }
    return p;
}

/** Appends n in decimal. */
char* WriteDec8(char* p, unsigned int n)
{
    // Meant for one byte, 0 to 255. The tests are on n and not on the digit, so that 105 keeps its
    // middle zero while 7 is a single character.
    if (n >= 100) *p++ = (char)('0' + n / 100);
    if (n >= 10) *p++ = (char)('0' + n / 10 % 10);
    *p++ = (char)('0' + n % 10);
    return p;
}

// Writes at most 15 characters and no terminator, and returns the new end.
char* WriteIPv4(char* p, const unsigned char* pch)
{
    for (int i = 0; i < 4; i++) {
        if (i > 0) *p++ = '.';
        p = WriteDec8(p, pch[i]);
    }
    return p;
}

/**
 * The numeric text the C library gives an IPv6 address (the form peers and users have always
 * been shown): groups in lower-case hexadecimal without leading zeros, the first longest run of
 * two or more zero groups written "::", and an address whose first six groups are zero, or
 * whose first five are zero and the sixth ffff, with its last four bytes in dotted decimal.
 * Written here rather than asked of the library, which costs as much as the rest of a row of
 * the masternode list.
 */
std::string FormatIPv6(const unsigned char* ip)
{
    unsigned int words[8];
    for (int i = 0; i < 8; i++)
        words[i] = (unsigned int)ip[2 * i] << 8 | ip[2 * i + 1];
    int nBestBase = -1, nBestLen = 0;
    for (int i = 0; i < 8;) {
        if (words[i] != 0) {
            i++;
            continue;
        }
        int nLen = 0;
        while (i + nLen < 8 && words[i + nLen] == 0)
            nLen++;
        // The strict comparison keeps the first of several runs of equal length.
        if (nLen > nBestLen) {
            nBestBase = i;
            nBestLen = nLen;
        }
        i += nLen;
    }
    // A single zero group is written as "0" and not shortened.
    if (nBestLen < 2) nBestBase = -1;

    // Eight groups of four digits and seven colons take 39 characters, so the buffer has room to
    // spare.
    char buf[48];
    char* p = buf;
    for (int i = 0; i < 8; i++) {
        if (nBestBase != -1 && i >= nBestBase && i < nBestBase + nBestLen) {
            // The run writes one colon here, and the group after it writes its usual separator,
            // which together make "::". For 2001:db8::1 the run starts at group 2 with length 5,
            // and group 7 adds the second colon and "1".
            if (i == nBestBase) *p++ = ':';
            continue;
        }
        if (i != 0) *p++ = ':';
        if (i == 6 && nBestBase == 0 && (nBestLen == 6 || (nBestLen == 5 && words[5] == 0xffff))) {
            p = WriteIPv4(p, ip + 12);
            break;
        }
        p = WriteHex16(p, words[i]);
    }
    // A run that reaches the end has no group after it to write the second colon, as in
    // "2001:db8::".
    if (nBestBase != -1 && nBestBase + nBestLen == 8) *p++ = ':';
    return std::string(buf, p);
}

} // namespace

std::string CNetAddr::ToStringIP() const
{
    // The ten bytes after the prefix give back the 16 characters that SetSpecial decodes. This
    // form and IPv4 have to be handled before the general IPv6 text.
    if (IsTor())
        return EncodeBase32(&ip[6], 10) + ".onion";
    if (IsIPv4()) {
        char buf[16];
        return std::string(buf, WriteIPv4(buf, ip + 12));
    }
    return FormatIPv6(ip);
}

std::string CNetAddr::ToString() const
{
    return ToStringIP();
}

bool operator==(const CNetAddr& a, const CNetAddr& b)
{
    return memcmp(a.ip, b.ip, 16) == 0;
}

bool operator!=(const CNetAddr& a, const CNetAddr& b)
{
    return memcmp(a.ip, b.ip, 16) != 0;
}

// Compares bytes from the front, which is numeric order for addresses kept in network order.
bool operator<(const CNetAddr& a, const CNetAddr& b)
{
    return memcmp(a.ip, b.ip, 16) < 0;
}

// Leaves the output untouched and returns false for anything but IPv4.
bool CNetAddr::GetInAddr(struct in_addr* pipv4Addr) const
{
    if (!IsIPv4())
        return false;
    memcpy(pipv4Addr, ip + 12, 4);
    return true;
}

// Succeeds for each kind of address; an IPv4 address comes out in its mapped form, ::ffff:a.b.c.d.
bool CNetAddr::GetIn6Addr(struct in6_addr* pipv6Addr) const
{
    memcpy(pipv6Addr, ip, 16);
    return true;
}

std::vector<unsigned char> CNetAddr::GetGroup() const
{
    std::vector<unsigned char> vchRet;
    int nClass = NET_IPV6;
    int nStartByte = 0;
    int nBits = 16;

    if (!IsRoutable()) {
        // With no address bits, all unroutable addresses fall into one group.
        nClass = NET_UNROUTABLE;
        nBits = 0;
    } else if (IsIPv4() || IsRFC6145() || IsRFC6052()) {
        // Forms that carry an IPv4 address in their last four bytes group with it.
        nClass = NET_IPV4;
        nStartByte = 12;
    } else if (IsRFC3964()) {
        // 6to4 carries the IPv4 address in bytes 2 to 5.
        nClass = NET_IPV4;
        // So 2002:102:304:: lands in the same group as 1.2.3.4.
        nStartByte = 2;
    } else if (IsRFC4380()) {
        // Teredo carries the client's IPv4 address inverted in the last four bytes.
        vchRet.push_back(NET_IPV4);
        // XOR with 0xFF undoes the inversion: stored bytes FE FD give 1 and 2.
        vchRet.push_back(GetByte(3) ^ 0xFF);
        vchRet.push_back(GetByte(2) ^ 0xFF);
        return vchRet;
    } else if (IsTor()) {
        nClass = NET_TOR;
        // Starts behind the common prefix, which would otherwise put all onion addresses into one
        // group. Four bits leave 16 groups.
        nStartByte = 6;
        nBits = 4;
    } else if (GetByte(15) == 0x20 && GetByte(14) == 0x01 && GetByte(13) == 0x04 && GetByte(12) == 0x70) {
        // One tunnel broker serves many unrelated users from 2001:470::/32: a finer group.
        nBits = 36;
    } else {
        nBits = 32;
    }

    vchRet.push_back(nClass);
    while (nBits >= 8) {
        // Since GetByte counts from the end, this reads ip[nStartByte].
        vchRet.push_back(GetByte(15 - nStartByte));
        nStartByte++;
        nBits -= 8;
    }
    // Fills the bits beyond the group with ones. With 4 bits left the mask is 0x0F, so 0x5A and
    // 0x53 both become 0x5F.
    if (nBits > 0)
        vchRet.push_back(GetByte(15 - nStartByte) | ((1 << (8 - nBits)) - 1));

    return vchRet;
}

// Takes the first eight bytes of a double SHA-256 as a little-endian number, so the value is the
// same on every platform. The port of a CService is not included.
uint64_t CNetAddr::GetHash() const
{
    unsigned char hash1[CSHA256::OUTPUT_SIZE], hash2[CSHA256::OUTPUT_SIZE];
    CSHA256().Write(ip, sizeof(ip)).Finalize(hash1);
    CSHA256().Write(hash1, sizeof(hash1)).Finalize(hash2);
    return ReadLE64(hash2);
}

// Rates how well a partner can be expected to reach this address, higher being better. The outer
// switch goes by the partner's network, the inner one by that of this address. paddrPartner may be
// null.
int CNetAddr::GetReachabilityFrom(const CNetAddr* paddrPartner) const
{
    if (!IsRoutable())
        return REACH_UNREACHABLE;

    int ourNet = GetExtNetwork(this);
    int theirNet = GetExtNetwork(paddrPartner);
    // These forms count as NET_IPV6 but carry IPv4 inside, so they are rated below native IPv6.
    bool fTunnel = IsRFC3964() || IsRFC6052() || IsRFC6145();

    switch (theirNet) {
    case NET_IPV4:
        switch (ourNet) {
        default: return REACH_DEFAULT;
        case NET_IPV4: return REACH_IPV4;
        }
    case NET_IPV6:
        switch (ourNet) {
        default: return REACH_DEFAULT;
        case NET_TEREDO: return REACH_TEREDO;
        case NET_IPV4: return REACH_IPV4;
        // For an IPv6 partner this ranks native IPv6 (5) above IPv4 (4), and IPv4 above a tunnel
        // address (3).
        case NET_IPV6: return fTunnel ? REACH_IPV6_WEAK : REACH_IPV6_STRONG;
        }
    case NET_TOR:
        switch (ourNet) {
        default: return REACH_DEFAULT;
        case NET_IPV4: return REACH_IPV4;
        // An onion address shown to an onion partner gets the highest rating of all.
        case NET_TOR: return REACH_PRIVATE;
        }
    case NET_TEREDO:
        switch (ourNet) {
        default: return REACH_DEFAULT;
        case NET_TEREDO: return REACH_TEREDO;
        case NET_IPV6: return REACH_IPV6_WEAK;
        case NET_IPV4: return REACH_IPV4;
        }
    case NET_UNKNOWN:
    case NET_UNROUTABLE:
    default:
        switch (ourNet) {
        default: return REACH_DEFAULT;
        case NET_TEREDO: return REACH_TEREDO;
        case NET_IPV6: return REACH_IPV6_WEAK;
        case NET_IPV4: return REACH_IPV4;
        case NET_TOR: return REACH_PRIVATE;
        }
    }
}

// ---------------------------------------------------------------------------
// CService

CService::CService() : port(0)
{
}

CService::CService(const CNetAddr& cip, unsigned short portIn) : CNetAddr(cip), port(portIn)
{
}

CService::CService(const struct in_addr& ipv4Addr, unsigned short portIn) : CNetAddr(ipv4Addr), port(portIn)
{
}

CService::CService(const struct in6_addr& ipv6Addr, unsigned short portIn) : CNetAddr(ipv6Addr), port(portIn)
{
}

// The port is kept in host byte order inside the class; ntohs here and htons in GetSockAddr do the
// conversion.
CService::CService(const struct sockaddr_in& addr) : CNetAddr(addr.sin_addr), port(ntohs(addr.sin_port))
{
    assert(addr.sin_family == AF_INET);
}

CService::CService(const struct sockaddr_in6& addr) : CNetAddr(addr.sin6_addr), port(ntohs(addr.sin6_port))
{
    assert(addr.sin6_family == AF_INET6);
}

CService::CService(const char* pszIpPort, bool fAllowLookup) : CService(pszIpPort, 0, fAllowLookup)
{
}

// If the text cannot be resolved, the object keeps the all-zero address and port 0, and IsValid
// tells the caller.
CService::CService(const char* pszIpPort, int portDefault, bool fAllowLookup) : port(0)
{
    CService ip;
    if (Lookup(pszIpPort, ip, portDefault, fAllowLookup))
        *this = ip;
}

CService::CService(const std::string& strIpPort, bool fAllowLookup) : CService(strIpPort.c_str(), 0, fAllowLookup)
{
}

CService::CService(const std::string& strIpPort, int portDefault, bool fAllowLookup)
    : CService(strIpPort.c_str(), portDefault, fAllowLookup)
{
}

void CService::Init()
{
    CNetAddr::Init();
    port = 0;
}

// The family field decides how paddr is read, so the memory behind it must hold the full structure
// for that family. For other families the object is unchanged.
bool CService::SetSockAddr(const struct sockaddr* paddr)
{
    switch (paddr->sa_family) {
    case AF_INET:
        *this = CService(*(const struct sockaddr_in*)paddr);
        return true;
    case AF_INET6:
        *this = CService(*(const struct sockaddr_in6*)paddr);
        return true;
    default:
        return false;
    }
}

unsigned short CService::GetPort() const
{
    return port;
}

void CService::SetPort(unsigned short portIn)
{
    port = portIn;
}

bool operator==(const CService& a, const CService& b)
{
    // The casts pick the comparison of the base class; without them the operator would call itself
    // without end.
    return (const CNetAddr&)a == (const CNetAddr&)b && a.port == b.port;
}

bool operator!=(const CService& a, const CService& b)
{
    return !(a == b);
}

bool operator<(const CService& a, const CService& b)
{
    // Orders by address first and by port only between equal addresses, which agrees with
    // operator==.
    return (const CNetAddr&)a < (const CNetAddr&)b ||
           ((const CNetAddr&)a == (const CNetAddr&)b && a.port < b.port);
}

// addrlen goes in as the size of the buffer and comes out as the size used. False means that the
// buffer is too small or the address is an onion one.
bool CService::GetSockAddr(struct sockaddr* paddr, socklen_t* addrlen) const
{
    if (IsIPv4()) {
        if (*addrlen < (socklen_t)sizeof(struct sockaddr_in))
            return false;
        *addrlen = sizeof(struct sockaddr_in);
        struct sockaddr_in* paddrin = (struct sockaddr_in*)paddr;
        // Clears the padding and the fields that are not set below, so that no stray memory goes
        // to the system call.
        memset(paddrin, 0, *addrlen);
        if (!GetInAddr(&paddrin->sin_addr))
            return false;
        paddrin->sin_family = AF_INET;
        paddrin->sin_port = htons(port);
        return true;
    }
    if (IsIPv6()) {
        if (*addrlen < (socklen_t)sizeof(struct sockaddr_in6))
            return false;
        *addrlen = sizeof(struct sockaddr_in6);
        struct sockaddr_in6* paddrin6 = (struct sockaddr_in6*)paddr;
        memset(paddrin6, 0, *addrlen);
        if (!GetIn6Addr(&paddrin6->sin6_addr))
            return false;
        paddrin6->sin6_family = AF_INET6;
        paddrin6->sin6_port = htons(port);
        return true;
    }
    return false;
}

std::vector<unsigned char> CService::GetKey() const
{
    std::vector<unsigned char> vKey;
    // 16 address bytes and 2 port bytes, the higher one first: port 8333 is stored as 0x20, 0x8D.
    vKey.resize(18);
    memcpy(vKey.data(), ip, 16);
    vKey[16] = port / 0x100;
    vKey[17] = port & 0x0FF;
    return vKey;
}

std::string CService::ToStringPort() const
{
    return strprintf("%u", port);
}

std::string CService::ToStringIPPort() const
{
    if (IsIPv4() || IsTor())
        return ToStringIP() + ":" + ToStringPort();
    // The brackets keep the colons of the address apart from the one before the port, and
    // SplitHostPort removes them again.
    return "[" + ToStringIP() + "]:" + ToStringPort();
}

std::string CService::ToString() const
{
    return ToStringIPPort();
}

// ---------------------------------------------------------------------------
// CSubNet

CSubNet::CSubNet() : valid(false)
{
    memset(netmask, 0, sizeof(netmask));
}

// Reads "address", "address/bits" or "address/mask". Errors do not throw but clear valid, so
// IsValid has to be asked afterwards.
CSubNet::CSubNet(const std::string& strSubnet, bool fAllowLookup)
{
    size_t slash = strSubnet.find_last_of('/');
    std::vector<CNetAddr> vIP;

    valid = true;
    memset(netmask, 255, sizeof(netmask)); // without a suffix: exactly one address

    std::string strAddress = strSubnet.substr(0, slash);
    if (LookupHost(strAddress.c_str(), vIP, 1, fAllowLookup)) {
        network = vIP[0];
        if (slash != std::string::npos) {
            std::string strNetmask = strSubnet.substr(slash + 1);
            int32_t n;
            // An IPv4 prefix length counts from the mapped part; the 12-byte prefix always matches.
            const int nStartByte = network.IsIPv4() ? 12 : 0;
            if (ParseInt32(strNetmask, &n)) {
                if (n >= 0 && n <= 128 - nStartByte * 8) {
                    // Clears the mask bits after the prefix, the highest bit of each byte first.
                    // For IPv4 with /20 the loop runs from bit 116 to 127, which makes byte 14
                    // 0xF0 and byte 15 zero.
                    for (int nBit = n + nStartByte * 8; nBit < 128; ++nBit)
                        netmask[nBit / 8] &= ~(1 << (7 - nBit % 8));
                } else {
                    valid = false;
                }
            } else if (LookupHost(strNetmask.c_str(), vIP, 1, false)) {
                // Copies the mask as written, without asking for its one bits to be contiguous.
                // For IPv4 the first 12 bytes stay 255, so IPv6 addresses cannot match.
                for (int x = nStartByte; x < 16; ++x)
                    netmask[x] = vIP[0].ip[x];
            } else {
                valid = false;
            }
        }
    } else {
        valid = false;
    }

    // The network is kept with the mask applied, so that Match and == compare like with like.
    for (int x = 0; x < 16; ++x)
        network.ip[x] &= netmask[x];
}

// An invalid subnet matches nothing, and an invalid address is in no subnet. "::/0" has an empty
// mask and so matches each valid address, IPv4 included.
bool CSubNet::Match(const CNetAddr& addr) const
{
    if (!valid || !addr.IsValid())
        return false;
    for (int x = 0; x < 16; ++x)
        if ((addr.ip[x] & netmask[x]) != network.ip[x])
            return false;
    return true;
}

std::string CSubNet::ToString() const
{
    std::string strNetmask;
    if (network.IsIPv4())
        strNetmask = strprintf("%u.%u.%u.%u", netmask[12], netmask[13], netmask[14], netmask[15]);
    else
        strNetmask = strprintf("%x:%x:%x:%x:%x:%x:%x:%x",
                               netmask[0] << 8 | netmask[1], netmask[2] << 8 | netmask[3],
                               netmask[4] << 8 | netmask[5], netmask[6] << 8 | netmask[7],
                               netmask[8] << 8 | netmask[9], netmask[10] << 8 | netmask[11],
                               netmask[12] << 8 | netmask[13], netmask[14] << 8 | netmask[15]);
    return network.ToString() + "/" + strNetmask;
}

bool CSubNet::IsValid() const
{
    return valid;
}

bool operator==(const CSubNet& a, const CSubNet& b)
{
    return a.valid == b.valid && a.network == b.network && !memcmp(a.netmask, b.netmask, 16);
}

bool operator!=(const CSubNet& a, const CSubNet& b)
{
    return !(a == b);
}
