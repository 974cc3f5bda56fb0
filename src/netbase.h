#ifndef TOLVA_NETBASE_H
#define TOLVA_NETBASE_H

// Network address value types, name look-up, proxy settings and outgoing
// TCP connections (direct or through a SOCKS5 proxy).

#include "compat.h"
#include "serialize.h"

#include <stdint.h>
#include <string>
#include <vector>

/** Connect time-out in milliseconds that callers pass; start-up may change it. */
extern int nConnectTimeout;
/** Whether names may be resolved through the system resolver at all; set at start-up. */
extern bool fNameLookup;

static const int DEFAULT_CONNECT_TIMEOUT = 5000;

/** The kinds of address networks. Tables indexed by network have NET_MAX entries. */
enum Network {
    NET_UNROUTABLE = 0,
    NET_IPV4,
    NET_IPV6,
    NET_TOR,

    NET_MAX,
};

/**
 * An IPv4, IPv6 or Tor hidden-service address in one 16-byte form (network byte order).
 * IPv4 is stored IPv4-mapped (::FFFF:a.b.c.d); Tor behind the OnionCat prefix FD87:D87E:EB43::/48.
 * The all-zero value is the empty address. A plain value: no locks, no ownership.
 */
class CNetAddr
{
protected:
    unsigned char ip[16]; // network byte order

public:
    /** The empty (all-zero) address. */
    CNetAddr();
    /** An IPv4 address, stored mapped. */
    CNetAddr(const struct in_addr& ipv4Addr);
    /** Any 16 bytes; an IPv4-mapped value is then an IPv4 address. */
    CNetAddr(const struct in6_addr& ipv6Addr);
    /**
     * Resolves a text with LookupHost for one result; names reach the resolver only when
     * fAllowLookup is set. On failure the address stays empty.
     */
    explicit CNetAddr(const char* pszIp, bool fAllowLookup = false);
    explicit CNetAddr(const std::string& strIp, bool fAllowLookup = false);

    void Init();
    void SetIP(const CNetAddr& ip);
    /** Takes 4 bytes for NET_IPV4 (stored mapped) or 16 bytes for NET_IPV6; no other network. */
    void SetRaw(Network network, const uint8_t* data);
    /**
     * Takes a "<16 base32 characters>.onion" name as a Tor address. Returns false, leaving the
     * address unchanged, for any other name.
     */
    bool SetSpecial(const std::string& strName);

    bool IsIPv4() const;    // behind the 12-byte mapped prefix
    bool IsIPv6() const;    // neither IPv4 nor Tor
    bool IsRFC1918() const; // private IPv4: 10/8, 172.16/12, 192.168/16
    bool IsRFC2544() const; // IPv4 benchmarking: 198.18/15
    bool IsRFC6598() const; // IPv4 shared carrier NAT: 100.64/10
    bool IsRFC5737() const; // IPv4 documentation: 192.0.2/24, 198.51.100/24, 203.0.113/24
    bool IsRFC3849() const; // IPv6 documentation: 2001:DB8::/32
    bool IsRFC3927() const; // IPv4 link-local: 169.254/16
    bool IsRFC3964() const; // 6to4: 2002::/16
    bool IsRFC4193() const; // IPv6 unique local: FC00::/7
    bool IsRFC4380() const; // Teredo: 2001::/32
    bool IsRFC4843() const; // ORCHID: 2001:10::/28
    bool IsRFC4862() const; // IPv6 link-local: FE80::/64
    bool IsRFC6052() const; // IPv4-embedded IPv6: 64:FF9B::/96
    bool IsRFC6145() const; // IPv4-translated: ::FFFF:0:0:0/96
    bool IsTor() const;
    bool IsLocal() const;
    bool IsRoutable() const;
    bool IsValid() const;
    bool IsMulticast() const;
    enum Network GetNetwork() const;
    std::string ToString() const;
    std::string ToStringIP() const;
    /** Byte 15 - n of the 16-byte form: GetByte(3) is the first byte of an IPv4 address. */
    unsigned int GetByte(int n) const;
    /** First 8 bytes (little-endian) of the double SHA-256 of the 16 bytes. */
    uint64_t GetHash() const;
    /** Fills the four bytes; true only for an IPv4 address. */
    bool GetInAddr(struct in_addr* pipv4Addr) const;
    /** Copies all 16 bytes; always true. */
    bool GetIn6Addr(struct in6_addr* pipv6Addr) const;
    /** The network group: addresses in one group are assumed to share an operator. */
    std::vector<unsigned char> GetGroup() const;
    /**
     * How well the partner (may be null: unknown) could reach this local address:
     * 0 unreachable, 1 default, 2 Teredo, 3 weak IPv6, 4 IPv4, 5 strong IPv6, 6 private.
     */
    int GetReachabilityFrom(const CNetAddr* paddrPartner = nullptr) const;

    friend bool operator==(const CNetAddr& a, const CNetAddr& b);
    friend bool operator!=(const CNetAddr& a, const CNetAddr& b);
    /** Orders by the 16 bytes as an unsigned byte string. */
    friend bool operator<(const CNetAddr& a, const CNetAddr& b);

    ADD_SERIALIZE_METHODS;

    template <typename Stream, typename Operation>
    inline void SerializationOp(Stream& s, Operation ser_action, int nType, int nVersion)
    {
        READWRITE(FLATDATA(ip));
    }

    friend class CSubNet;
};

/** An address with a mask; the address is always stored with the mask applied. */
class CSubNet
{
protected:
    CNetAddr network;
    /** A set bit means that bit must match. */
    uint8_t netmask[16];
    bool valid;

public:
    /** The invalid subnet with an all-zero address and mask. */
    CSubNet();
    /**
     * Reads "address", "address/prefix length" or "address/netmask". Only the address part may
     * go to the resolver, and only when fAllowLookup is set. Check IsValid afterwards.
     */
    explicit CSubNet(const std::string& strSubnet, bool fAllowLookup = false);

    /** False for an invalid subnet or an invalid address. */
    bool Match(const CNetAddr& addr) const;

    /** The network, "/", and the mask written out in full. */
    std::string ToString() const;
    bool IsValid() const;

    friend bool operator==(const CSubNet& a, const CSubNet& b);
    friend bool operator!=(const CSubNet& a, const CSubNet& b);
};

/** An address with a TCP port (host byte order). The empty service is the empty address, port 0. */
class CService : public CNetAddr
{
protected:
    unsigned short port; // host byte order

public:
    CService();
    CService(const CNetAddr& ip, unsigned short port);
    CService(const struct in_addr& ipv4Addr, unsigned short port);
    CService(const struct in6_addr& ipv6Addr, unsigned short port);
    /** The family must be AF_INET. */
    CService(const struct sockaddr_in& addr);
    /** The family must be AF_INET6. */
    CService(const struct sockaddr_in6& addr);
    /**
     * Resolves "host[:port]" with Lookup for one result (names only when fAllowLookup is set).
     * Without a port in the text the port is portDefault (0 when not given). On failure the
     * service stays empty.
     */
    explicit CService(const char* pszIpPort, bool fAllowLookup = false);
    CService(const char* pszIpPort, int portDefault, bool fAllowLookup = false);
    explicit CService(const std::string& strIpPort, bool fAllowLookup = false);
    CService(const std::string& strIpPort, int portDefault, bool fAllowLookup = false);

    void Init();
    void SetPort(unsigned short portIn);
    unsigned short GetPort() const;
    /**
     * Fills a sockaddr_in (*addrlen >= 16) or sockaddr_in6 (*addrlen >= 28) and sets *addrlen.
     * False for a Tor address or a buffer that is too small.
     */
    bool GetSockAddr(struct sockaddr* paddr, socklen_t* addrlen) const;
    /** Takes address and port from an AF_INET or AF_INET6 socket address; false otherwise. */
    bool SetSockAddr(const struct sockaddr* paddr);
    /** 16 address bytes, then the port's high and low byte. */
    std::vector<unsigned char> GetKey() const;
    std::string ToString() const;
    std::string ToStringPort() const;
    std::string ToStringIPPort() const;

    friend bool operator==(const CService& a, const CService& b);
    friend bool operator!=(const CService& a, const CService& b);
    /** By the 16 address bytes, then by port. */
    friend bool operator<(const CService& a, const CService& b);

    ADD_SERIALIZE_METHODS;

    template <typename Stream, typename Operation>
    inline void SerializationOp(Stream& s, Operation ser_action, int nType, int nVersion)
    {
        READWRITE(FLATDATA(ip));
        // The port travels in network byte order, unlike every other integer.
        unsigned short portN = htons(port);
        READWRITE(FLATDATA(portN));
        if (ser_action.ForRead())
            port = ntohs(portN);
    }
};

/** "ipv4", "ipv6", "tor"/"onion" in any case; NET_UNROUTABLE for an unknown name. */
enum Network ParseNetwork(std::string net);
/** "ipv4", "ipv6", "onion"; the empty string for any other value. */
std::string GetNetworkName(enum Network net);

/**
 * Splits "host:port", "[host]:port", "[host]" or "host". portOut changes only when a port from
 * 1 to 65535 is present; a bracketed host loses its brackets.
 */
void SplitHostPort(std::string in, int& portOut, std::string& hostOut);

/**
 * Proxy settings, one per network, and the proxy for destinations given by name. An address
 * that is not valid means "no proxy". Thread-safe.
 */
bool SetProxy(enum Network net, const CService& addrProxy); // refuses an invalid address
bool GetProxy(enum Network net, CService& proxyInfoOut);    // false (output untouched) when none
bool IsProxy(const CNetAddr& addr);                         // any proxy at this address, any port
bool SetNameProxy(const CService& addrProxy);
bool GetNameProxy(CService& nameProxyOut);
/** Forgets every proxy and the name proxy: the state of a process that set none. */
void ResetProxies();
bool HaveNameProxy();

/**
 * Resolves a host text without port (brackets allowed). Numeric IPv4/IPv6 texts and ".onion" names
 * resolve whatever fAllowLookup says; other names go to the system resolver only when it is set.
 * nMaxSolutions 0 means no limit. Runs on the calling thread; a thread interruption ends the wait.
 */
bool LookupHost(const char* pszName, std::vector<CNetAddr>& vIP, unsigned int nMaxSolutions, bool fAllowLookup);
/** Resolves "host[:port]"; every result carries the text's port or portDefault. */
bool Lookup(const char* pszName, std::vector<CService>& vAddr, int portDefault, bool fAllowLookup, unsigned int nMaxSolutions);
/** One result; on failure addr is left untouched. */
bool Lookup(const char* pszName, CService& addr, int portDefault, bool fAllowLookup);
/** Lookup without the resolver: numeric texts and ".onion" names only. */
bool LookupNumeric(const char* pszName, CService& addr, int portDefault = 0);

/**
 * Opens a non-blocking TCP connection to addrDest, through the SOCKS5 proxy of its network when
 * one is set. On failure hSocketRet is INVALID_SOCKET and any socket made is closed.
 * *outProxyConnectionFailed (may be null) becomes true only when the proxy itself is unreachable.
 * A thread interruption ends the wait (closing the socket) by throwing.
 */
bool ConnectSocket(const CService& addrDest, SOCKET& hSocketRet, int nTimeout, bool* outProxyConnectionFailed = nullptr);
/**
 * Connects to "host[:port]" text. A host that resolves locally is connected with ConnectSocket;
 * otherwise the name goes to the name proxy, when there is one. addr receives the address
 * connected to (0.0.0.0:0 when the name was left to the proxy or could not be resolved).
 */
bool ConnectSocketByName(CService& addr, SOCKET& hSocketRet, const char* pszDest, int portDefault, int nTimeout, bool* outProxyConnectionFailed = nullptr);

/** The system's message for a socket error code, as "message (code)". */
std::string NetworkErrorString(int err);
/** Closes the socket and sets the handle to INVALID_SOCKET; false for INVALID_SOCKET or a failed close. */
bool CloseSocket(SOCKET& hSocket);
/** Sets or clears O_NONBLOCK. On failure the socket is closed and the result is false. */
bool SetSocketNonBlocking(SOCKET& hSocket, bool fNonBlocking);

#endif // TOLVA_NETBASE_H
