/*
 * Exercises address classification, text and raw forms, subnets, lookups and connecting, including
 * a SOCKS5 client, without leaving the machine. Most tests walk a table of rows: a numeric text
 * becomes an address or service through the two resolve helpers, and a result is compared with the
 * row's expectation. The socket tests connect to a loopback listener or to a scripted proxy
 * running on its own thread, whose recorded bytes are compared once that thread has ended. Proxy
 * settings are shared by the whole process and are not cleared after a test, so the tests that
 * need no proxy stand before those that set one and skip themselves otherwise.
 */
#include "netbase.h"
#include "serialize.h"
#include "streams.h"

#include <gtest/gtest.h>

#include <boost/thread.hpp>

#include <netdb.h>
#include <netinet/in.h>
#include <openssl/sha.h>
#include <poll.h>

#include <cstring>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

// Turns a numeric text or an onion name into an address with name resolution switched off. A text
// that fails to parse yields a default address, which is invalid; a table row that expects an
// invalid address would therefore also pass on a mistyped text.
CNetAddr ResolveIP(const std::string& strIP)
{
    CNetAddr addr;
    std::vector<CNetAddr> vIP;
    if (LookupHost(strIP.c_str(), vIP, 1, false))
        addr = vIP[0];
    return addr;
}

// The port applies when the text carries none. The result of the look-up is ignored: on failure
// the output is left alone, so the caller gets a default service, which proxy and equality checks
// then treat as invalid or different.
CService ResolveService(const std::string& strIP, int port = 0)
{
    CService serv;
    LookupNumeric(strIP.c_str(), serv, port);
    return serv;
}

// Two lower-case digits per byte, high half first, so 0xCB becomes "cb". The element type must
// stay unsigned: with a signed type, bytes from 0x80 up would give a negative index into the
// digits.
std::string HexOf(const std::vector<unsigned char>& v)
{
    static const char* digits = "0123456789abcdef";
    std::string s;
    for (unsigned char c : v) {
        s += digits[c >> 4];
        s += digits[c & 15];
    }
    return s;
}

// A 16-character Base32 name: 10 bytes of onion address.
const std::string ONION_NAME = "pg6mmjiyjmcrsslv";

} // namespace

// ---------------------------------------------------------------------------
// Classification

TEST(NetbaseTests, ValidityAndRoutability)
{
    struct Case {
        const char* ip;
        bool fValid;
        bool fRoutable;
    };
    const Case cases[] = {
        {"1.2.3.4", true, true},
        {"8.8.8.8", true, true},
        {"10.0.0.1", true, false},
        {"172.31.255.255", true, false},
        {"172.32.0.1", true, true},
        {"172.15.255.255", true, true},
        {"192.168.0.1", true, false},
        {"169.254.1.1", true, false},
        {"100.64.0.1", true, false},
        {"100.127.0.1", true, false},
        {"100.128.0.1", true, true},
        {"100.63.255.255", true, true},
        {"198.18.0.1", true, false},
        {"198.19.0.1", true, false},
        {"198.20.0.1", true, true},
        {"198.17.255.255", true, true},
        {"192.0.2.1", true, false},
        {"198.51.100.1", true, false},
        {"203.0.113.1", true, false},
        {"127.0.0.1", true, false},
        {"0.1.2.3", true, false},
        {"0.0.0.0", false, false},
        {"255.255.255.255", false, false},
        {"::", false, false},
        {"2001:db8::1", false, false},
        {"2001:db9::1", true, true},
        {"::1", true, false},
        {"fe80::1", true, false},
        {"fe80:0:0:1::1", true, true}, // outside FE80::/64
        {"fc00::1", true, false},
        {"fd00::1", true, false},
        {"2001:10::1", true, false},
        {"2001:20::1", true, true},
        {"2001::1", true, true},  // Teredo is routable
        {"2002::1", true, true},  // 6to4
        {"64:ff9b::1.2.3.4", true, true},
        {"2a00::1", true, true},
        // Nine leading bytes 00 .. 00 FF FF: an IPv4 address shifted into the wrong place.
        {"0:0:0:ff:ff00::1", false, false},
    };
    for (const Case& c : cases) {
        CNetAddr addr = ResolveIP(c.ip);
        EXPECT_EQ(addr.IsValid(), c.fValid) << c.ip;
        EXPECT_EQ(addr.IsRoutable(), c.fRoutable) << c.ip;
    }
    EXPECT_FALSE(CNetAddr().IsValid());

    CNetAddr onion;
    ASSERT_TRUE(onion.SetSpecial(ONION_NAME + ".onion"));
    EXPECT_TRUE(onion.IsValid());
    EXPECT_TRUE(onion.IsRFC4193()); // inside FC00::/7 ...
    EXPECT_TRUE(onion.IsRoutable()); // ... but routable all the same
}

TEST(NetbaseTests, ClassificationPredicates)
{
    // A pointer to a const member function lets one loop run a different predicate for each row.
    typedef bool (CNetAddr::*Pred)() const;
    struct Case {
        const char* ip;
        Pred pred;
        const char* name;
        bool fExpected;
    };
// Expands to two initializers, the member pointer and its name as text, so the fields pred and
// name must stay next to each other in this order. The name appears in the failure message.
#define P(fn) &CNetAddr::fn, #fn
    const Case cases[] = {
        {"1.2.3.4", P(IsIPv4), true},
        {"1.2.3.4", P(IsIPv6), false},
        {"::1", P(IsIPv4), false},
        {"::1", P(IsIPv6), true},
        {"::ffff:1.2.3.4", P(IsIPv4), true},
        {"10.255.255.255", P(IsRFC1918), true},
        {"11.0.0.0", P(IsRFC1918), false},
        {"172.16.0.0", P(IsRFC1918), true},
        {"172.31.255.255", P(IsRFC1918), true},
        {"172.32.0.0", P(IsRFC1918), false},
        {"192.168.255.255", P(IsRFC1918), true},
        {"192.169.0.0", P(IsRFC1918), false},
        {"198.18.0.0", P(IsRFC2544), true},
        {"198.19.255.255", P(IsRFC2544), true},
        {"198.20.0.0", P(IsRFC2544), false},
        {"169.254.0.1", P(IsRFC3927), true},
        {"169.255.0.1", P(IsRFC3927), false},
        {"100.64.0.0", P(IsRFC6598), true},
        {"100.127.255.255", P(IsRFC6598), true},
        {"100.128.0.0", P(IsRFC6598), false},
        {"192.0.2.255", P(IsRFC5737), true},
        {"192.0.3.0", P(IsRFC5737), false},
        {"198.51.100.7", P(IsRFC5737), true},
        {"203.0.113.9", P(IsRFC5737), true},
        {"203.0.114.9", P(IsRFC5737), false},
        {"2001:db8:ffff::1", P(IsRFC3849), true},
        {"2001:db9::1", P(IsRFC3849), false},
        {"2002:102:304::", P(IsRFC3964), true},
        {"2003::", P(IsRFC3964), false},
        {"64:ff9b::1.2.3.4", P(IsRFC6052), true},
        {"64:ff9b:1::1.2.3.4", P(IsRFC6052), false},
        {"2001:0:1::", P(IsRFC4380), true},
        {"2001:1::", P(IsRFC4380), false},
        {"fe80::ffff:ffff:ffff:ffff", P(IsRFC4862), true},
        {"fe80:0:0:1::", P(IsRFC4862), false},
        {"fc00::", P(IsRFC4193), true},
        {"fdff::", P(IsRFC4193), true},
        {"fe00::", P(IsRFC4193), false},
        {"::ffff:0:1.2.3.4", P(IsRFC6145), true},
        {"::ffff:1.2.3.4", P(IsRFC6145), false},
        {"2001:10::", P(IsRFC4843), true},
        {"2001:1f::", P(IsRFC4843), true},
        {"2001:20::", P(IsRFC4843), false},
        {"127.255.0.1", P(IsLocal), true},
        {"0.1.2.3", P(IsLocal), true},
        {"::1", P(IsLocal), true},
        {"::2", P(IsLocal), false},
        {"128.0.0.1", P(IsLocal), false},
        {"224.0.0.1", P(IsMulticast), true},
        {"239.255.255.255", P(IsMulticast), true},
        {"240.0.0.1", P(IsMulticast), false},
        {"ff02::1", P(IsMulticast), true},
        {"fe02::1", P(IsMulticast), false},
    };
#undef P
    for (const Case& c : cases) {
        CNetAddr addr = ResolveIP(c.ip);
        // The parentheses around addr.*c.pred are required, because a call binds more tightly than
        // the member pointer operator.
        EXPECT_EQ((addr.*c.pred)(), c.fExpected) << c.name << "(" << c.ip << ")";
    }
}

TEST(NetbaseTests, NetworkAndGroup)
{
    struct Case {
        const char* ip;
        Network net;
        const char* group; // hex
    };
    const Case cases[] = {
        {"1.2.3.4", NET_IPV4, "010102"},
        {"127.0.0.1", NET_UNROUTABLE, "00"},
        {"10.0.0.1", NET_UNROUTABLE, "00"},
        {"::1", NET_UNROUTABLE, "00"},
        {"fc00::1", NET_UNROUTABLE, "00"},
        {"0.0.0.0", NET_UNROUTABLE, "00"},
        {"::ffff:0:1.2.3.4", NET_IPV6, "010102"},  // RFC 6145
        {"64:ff9b::1.2.3.4", NET_IPV6, "010102"},  // RFC 6052
        {"2002:102:304::", NET_IPV6, "010102"},    // 6to4
        {"2001:0:a:b::1234:5678", NET_IPV6, "01edcb"}, // Teredo: inverted client address
        {"2001:470:abcd::", NET_IPV6, "0220010470af"}, // 36 bits: fifth byte with its low 4 bits set
        {"2001:2001:9999::", NET_IPV6, "0220012001"},
        {"2a00:1450:4001::1", NET_IPV6, "022a001450"},
    };
    for (const Case& c : cases) {
        CNetAddr addr = ResolveIP(c.ip);
        EXPECT_EQ(addr.GetNetwork(), c.net) << c.ip;
        EXPECT_EQ(HexOf(addr.GetGroup()), c.group) << c.ip;
    }

    CNetAddr onion;
    ASSERT_TRUE(onion.SetSpecial(ONION_NAME + ".onion"));
    EXPECT_EQ(onion.GetNetwork(), NET_TOR);
    std::vector<unsigned char> vGroup = onion.GetGroup();
    ASSERT_EQ(vGroup.size(), 2u);
    EXPECT_EQ(vGroup[0], NET_TOR);
    // GetByte counts from the last byte, so 9 is the first byte after the six-byte onion prefix.
    // Its high four bits tell groups apart and the low four are set: "pg" decodes to a first byte
    // of 0x79, giving 0x7F.
    EXPECT_EQ(vGroup[1], onion.GetByte(9) | 0x0F);
}

TEST(NetbaseTests, Reachability)
{
    CNetAddr onion;
    ASSERT_TRUE(onion.SetSpecial(ONION_NAME + ".onion"));
    // The table below holds pointers to these objects, so they must stay alive until the loop has
    // finished.
    const CNetAddr ipv4 = ResolveIP("1.2.3.4");
    const CNetAddr ipv6 = ResolveIP("2a00::1");
    const CNetAddr tunnel = ResolveIP("2002:102:304::1");
    const CNetAddr teredo = ResolveIP("2001:0:1::1");
    const CNetAddr priv = ResolveIP("10.0.0.1");

    struct Case {
        const CNetAddr* ours;
        const CNetAddr* theirs;
        int nExpected;
    };
    // The score depends on both ends. The plain IPv6 address gets 5 from an IPv6 partner, 3 from a
    // Teredo partner or from none, and 1 from IPv4 or Tor. The 6to4 address gets 3 even from an
    // IPv6 partner, so a tunnel ranks below native IPv6.
    const Case cases[] = {
        // no partner
        {&ipv4, nullptr, 4}, {&ipv6, nullptr, 3}, {&tunnel, nullptr, 3}, {&onion, nullptr, 6},
        {&teredo, nullptr, 2}, {&priv, nullptr, 0},
        // partner IPv4
        {&ipv4, &ipv4, 4}, {&ipv6, &ipv4, 1}, {&onion, &ipv4, 1}, {&teredo, &ipv4, 1},
        // partner IPv6
        {&ipv4, &ipv6, 4}, {&ipv6, &ipv6, 5}, {&tunnel, &ipv6, 3}, {&onion, &ipv6, 1}, {&teredo, &ipv6, 2},
        // partner Tor
        {&ipv4, &onion, 4}, {&ipv6, &onion, 1}, {&onion, &onion, 6}, {&teredo, &onion, 1},
        // partner Teredo
        {&ipv4, &teredo, 4}, {&ipv6, &teredo, 3}, {&onion, &teredo, 1}, {&teredo, &teredo, 2},
        // unroutable partner behaves like no partner
        {&ipv4, &priv, 4}, {&ipv6, &priv, 3}, {&onion, &priv, 6}, {&teredo, &priv, 2},
        // an unroutable local address is never reachable
        {&priv, &ipv4, 0},
    };
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); i++) {
        const Case& c = cases[i];
        // The row index identifies the case, and the null check matters when a row without a
        // partner fails, because the message would otherwise call ToString through a null pointer.
        EXPECT_EQ(c.ours->GetReachabilityFrom(c.theirs), c.nExpected)
            << "case " << i << ": " << c.ours->ToString() << " from " << (c.theirs ? c.theirs->ToString() : "none");
    }
}

// ---------------------------------------------------------------------------
// Text forms, onion names, raw forms

TEST(NetbaseTests, TextForms)
{
    struct Case {
        const char* in;
        const char* strIP;
        const char* strIPPort; // with port 9
    };
    const Case cases[] = {
        {"1.2.3.4", "1.2.3.4", "1.2.3.4:9"},
        {"::1", "::1", "[::1]:9"},
        {"2001:0DB8:0000:0000:0000:0000:0000:0001", "2001:db8::1", "[2001:db8::1]:9"},
        {"::ffff:1.2.3.4", "1.2.3.4", "1.2.3.4:9"},
        {"fe80::1:2:3:4", "fe80::1:2:3:4", "[fe80::1:2:3:4]:9"},
    };
    for (const Case& c : cases) {
        CNetAddr addr = ResolveIP(c.in);
        EXPECT_EQ(addr.ToStringIP(), c.strIP) << c.in;
        EXPECT_EQ(addr.ToString(), c.strIP) << c.in;
        CService serv(addr, 9);
        EXPECT_EQ(serv.ToStringIPPort(), c.strIPPort) << c.in;
        EXPECT_EQ(serv.ToString(), c.strIPPort) << c.in;
        EXPECT_EQ(serv.ToStringPort(), "9");
    }
    EXPECT_EQ(CService(ResolveIP("1.2.3.4"), 65535).ToString(), "1.2.3.4:65535");
}

namespace {

/** The text the C library writes for an IPv6 address, the form the addresses have always been shown in. */
std::string LibraryText(const unsigned char* pch16)
{
    struct sockaddr_in6 sa;
    // Zeroing also clears the scope id. With a non-zero one, getnameinfo would append a "%" suffix
    // to link-local addresses and the texts would no longer match.
    memset(&sa, 0, sizeof(sa));
    sa.sin6_family = AF_INET6;
    memcpy(&sa.sin6_addr, pch16, 16);
    char name[1025] = "";
    // NI_NUMERICHOST makes the call format the address instead of asking a resolver for its name.
    // The failure text can't equal any address text, so a failure here shows up as a mismatch in
    // the caller.
    if (getnameinfo((const struct sockaddr*)&sa, sizeof(sa), name, sizeof(name), nullptr, 0, NI_NUMERICHOST) != 0)
        return "(none)";
    return name;
}

} // namespace

TEST(NetbaseTests, IPv6TextAsTheLibraryWritesIt)
{
    // Each 16-bit group is drawn from a few values, zero most often, so that runs of zero
    // groups of every length and position, ties between runs, and the prefixes of embedded
    // IPv4 forms all occur; plus fixed cases at the edges.
    std::vector<std::vector<unsigned char>> vAddrs;
    // Splits each group high byte first, as addresses are stored: 0x0db8 becomes 0d b8. The second
    // cast drops the upper bits and keeps the low byte.
    auto fromWords = [](const std::vector<unsigned int>& vWords) {
        std::vector<unsigned char> v;
        for (unsigned int w : vWords) {
            v.push_back((unsigned char)(w >> 8));
            v.push_back((unsigned char)w);
        }
        return v;
    };
    // Among the fixed cases, {1, 0, 0, 1, 0, 0, 1, 1} has two zero runs of equal length, {1, 0, 1,
    // 0, 1, 0, 1, 0} has only runs of one group, and the pair with 0xffff and 0xfffe in the sixth
    // group differs just in being mapped IPv4 or not.
    const std::vector<std::vector<unsigned int>> vFixed = {
        {0, 0, 0, 0, 0, 0, 0, 0},           {0, 0, 0, 0, 0, 0, 0, 1},
        {0, 0, 0, 0, 0, 0, 0x0102, 0x0304}, {0, 0, 0, 0, 0, 0xffff, 0, 0},
        {0, 0, 0, 0, 0xffff, 0, 0x0102, 0x0304}, {0, 0, 0, 0, 0, 0xfffe, 0x0102, 0x0304},
        {0, 0, 0, 0, 0, 0, 0, 0x0102},      {1, 0, 0, 0, 0, 0, 0, 0},
        {1, 0, 1, 0, 1, 0, 1, 0},           {1, 0, 0, 1, 0, 0, 1, 1},
        {0x2001, 0xdb8, 0, 0, 1, 0, 0, 1},  {0xffff, 0xffff, 0xffff, 0xffff, 0xffff, 0xffff, 0xffff, 0xffff},
        {0xfe80, 0, 0, 0, 0, 0, 0, 1},      {0xff02, 0, 0, 0, 0, 0, 0, 1},
        {0x000a, 0x00b0, 0x0c00, 0xd000, 0, 0, 0x0102, 0x0304},
    };
    for (const std::vector<unsigned int>& vWords : vFixed)
        vAddrs.push_back(fromWords(vWords));
    // Four of the ten entries are zero, so about 40 percent of the groups come out as zero.
    const unsigned int values[] = {0, 0, 0, 0, 1, 0xffff, 0x0a0b, 0xdb8, 0x1000, 0xfe80};
    // A fixed start value gives the same 20000 addresses on every run, so a mismatch can be
    // reproduced.
    uint64_t nState = 0x9e3779b97f4a7c15ULL;
    for (int n = 0; n < 20000; n++) {
        std::vector<unsigned int> vWords(8);
        for (unsigned int& w : vWords) {
            nState = nState * 6364136223846793005ULL + 1442695040888963407ULL;
            // The multiplication wraps modulo 2^64, which is well defined for unsigned types. The
            // index comes from the upper bits because the low bits of such a generator repeat
            // quickly; the lowest one merely alternates.
            w = values[(nState >> 33) % (sizeof(values) / sizeof(values[0]))];
        }
        vAddrs.push_back(fromWords(vWords));
    }
    for (const std::vector<unsigned char>& v : vAddrs) {
        CNetAddr addr;
        // SetRaw sees 16 bytes in either case, yet an address whose bytes carry the mapped prefix
        // counts as IPv4 afterwards. The fixed case with 0xffff in the sixth group is one, and it
        // is skipped by the next check.
        addr.SetRaw(NET_IPV6, v.data());
        // The mapped IPv4 and the onion range have their own forms, tested elsewhere.
        if (!addr.IsIPv6()) continue;
        const std::string strExpected = LibraryText(v.data());
        // ASSERT ends the test at the first mismatch; with thousands of addresses, EXPECT could
        // flood the output with the same error.
        ASSERT_EQ(addr.ToStringIP(), strExpected);
        ASSERT_EQ(CService(addr, 1).ToString(), "[" + strExpected + "]:1");
    }
    // Every IPv4 address byte value and an unset address.
    for (unsigned int b = 0; b < 256; b++) {
        // Rising, falling and slower-moving bytes occur together, so swapped positions would be
        // noticed: b = 200 gives 200.55.66.7. The text must come out without leading zeros or
        // padding.
        const unsigned char pch[4] = {(unsigned char)b, (unsigned char)(255 - b), (unsigned char)(b / 3), 7};
        CNetAddr addr;
        addr.SetRaw(NET_IPV4, pch);
        ASSERT_EQ(addr.ToStringIP(), std::to_string(b) + "." + std::to_string(255 - b) + "." + std::to_string(b / 3) + ".7");
    }
    EXPECT_EQ(CService().ToString(), "[::]:0");
}

TEST(NetbaseTests, OnionNames)
{
    // Upper-case letters decode alike and come back in lower case.
    std::string strUpper = ONION_NAME;
    for (char& ch : strUpper) ch = toupper(ch);
    // Only the 16 characters are turned to upper case. The suffix stays in lower case because
    // ".ONION" is not accepted, as the list of bad names below shows.
    const std::string names[] = {ONION_NAME + ".onion", strUpper + ".onion"};
    for (const std::string& name : names) {
        CNetAddr addr;
        ASSERT_TRUE(addr.SetSpecial(name)) << name;
        EXPECT_TRUE(addr.IsTor());
        EXPECT_FALSE(addr.IsIPv4());
        EXPECT_FALSE(addr.IsIPv6());
        EXPECT_EQ(addr.ToStringIP(), ONION_NAME + ".onion");
        EXPECT_EQ(CService(addr, 9).ToStringIPPort(), ONION_NAME + ".onion:9");
        // OnionCat prefix FD87:D87E:EB43
        EXPECT_EQ(addr.GetByte(15), 0xFDu);
        // Byte 0 is the last of the 16, so index 15 is the first prefix byte and index 10 the
        // sixth and last one.
        EXPECT_EQ(addr.GetByte(10), 0x43u);
        // Resolving the name needs no resolver.
        EXPECT_TRUE(ResolveIP(name) == addr);
    }

    // Sixteen Base32 characters of 5 bits make 80 bits, exactly the 10 bytes needed. The rows miss
    // that length from both sides, change the case of the suffix, leave it out, or have more text
    // after it.
    const std::string bad[] = {".onion", "x.onion", ONION_NAME + "aa.onion", ONION_NAME.substr(0, 15) + ".onion",
                               ONION_NAME + ".ONION", ONION_NAME, ONION_NAME + ".onion.com"};
    const CNetAddr before = ResolveIP("1.2.3.4");
    for (const std::string& name : bad) {
        // Starting from a real address shows that a refused name leaves the object as it was; a
        // default object could not tell untouched from cleared.
        CNetAddr addr = before;
        EXPECT_FALSE(addr.SetSpecial(name)) << name;
        EXPECT_TRUE(addr == before) << name;
    }
}

TEST(NetbaseTests, RawFormsAndSockAddr)
{
    const uint8_t v4[4] = {1, 2, 3, 4};
    CNetAddr addr4;
    addr4.SetRaw(NET_IPV4, v4);
    EXPECT_TRUE(addr4 == ResolveIP("1.2.3.4"));
    // The index runs from the end, so 3 is the first byte of the dotted form and 0 the last, while
    // SetRaw takes the bytes in reading order.
    EXPECT_EQ(addr4.GetByte(3), 1u);
    EXPECT_EQ(addr4.GetByte(0), 4u);

    uint8_t v6[16] = {0x2a, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    CNetAddr addr6;
    addr6.SetRaw(NET_IPV6, v6);
    EXPECT_TRUE(addr6 == ResolveIP("2a00::1"));

    struct in_addr inaddr;
    EXPECT_TRUE(addr4.GetInAddr(&inaddr));
    EXPECT_EQ(memcmp(&inaddr, v4, 4), 0);
    EXPECT_FALSE(addr6.GetInAddr(&inaddr));
    struct in6_addr in6addr;
    EXPECT_TRUE(addr6.GetIn6Addr(&in6addr));
    EXPECT_EQ(memcmp(&in6addr, v6, 16), 0);
    EXPECT_TRUE(CNetAddr(in6addr) == addr6);
    EXPECT_TRUE(CNetAddr(inaddr) == addr4);

    CNetAddr copy;
    copy.SetIP(addr6);
    EXPECT_TRUE(copy == addr6);
    // Init must bring the object back to the state of a freshly constructed one, whatever it held
    // before.
    copy.Init();
    EXPECT_TRUE(copy == CNetAddr());

    // IPv4: a 16-byte sockaddr_in with the port in network order.
    struct sockaddr_storage ss;
    // The length goes in as the size of the buffer and comes back as the number of bytes used. It
    // has to be set again before each call: the 16 left by an IPv4 success would be too small for
    // the 28 bytes of IPv6.
    socklen_t len = sizeof(ss);
    CService serv4(addr4, 0x1234);
    ASSERT_TRUE(serv4.GetSockAddr((struct sockaddr*)&ss, &len));
    EXPECT_EQ(len, (socklen_t)sizeof(sockaddr_in));
    const struct sockaddr_in* sin = (const struct sockaddr_in*)&ss;
    EXPECT_EQ(sin->sin_family, AF_INET);
    // A port that isn't a palindrome of bytes, 0x1234, makes a missing byte swap visible as
    // 0x3412.
    EXPECT_EQ(ntohs(sin->sin_port), 0x1234);
    CService back;
    ASSERT_TRUE(back.SetSockAddr((const struct sockaddr*)&ss));
    EXPECT_TRUE(back == serv4);

    // One byte less than needed must be refused rather than filled in part. The IPv6 check below
    // does the same with 27 bytes.
    len = sizeof(sockaddr_in) - 1;
    EXPECT_FALSE(serv4.GetSockAddr((struct sockaddr*)&ss, &len));

    // IPv6: 28 bytes.
    CService serv6(addr6, 8333);
    len = sizeof(ss);
    ASSERT_TRUE(serv6.GetSockAddr((struct sockaddr*)&ss, &len));
    EXPECT_EQ(len, (socklen_t)sizeof(sockaddr_in6));
    // The target still holds the IPv4 service, so this also shows that both address and port are
    // replaced.
    ASSERT_TRUE(back.SetSockAddr((const struct sockaddr*)&ss));
    EXPECT_TRUE(back == serv6);
    len = sizeof(sockaddr_in6) - 1;
    EXPECT_FALSE(serv6.GetSockAddr((struct sockaddr*)&ss, &len));

    // Tor has no socket address.
    CNetAddr onion;
    ASSERT_TRUE(onion.SetSpecial(ONION_NAME + ".onion"));
    len = sizeof(ss);
    EXPECT_FALSE(CService(onion, 9).GetSockAddr((struct sockaddr*)&ss, &len));

    // Unknown families change nothing.
    struct sockaddr sa;
    memset(&sa, 0, sizeof(sa));
    sa.sa_family = AF_UNIX;
    // Given a known value first, so that a refused family can be seen to leave address and port
    // alone.
    back = serv4;
    EXPECT_FALSE(back.SetSockAddr(&sa));
    EXPECT_TRUE(back == serv4);

    // Bucket key: 16 address bytes then the port, high byte first.
    std::vector<unsigned char> vKey = serv4.GetKey();
    ASSERT_EQ(vKey.size(), 18u);
    // Ten zero bytes and ff ff mark mapped IPv4, then 01 02 03 04 for the address and 12 34 for
    // the port.
    EXPECT_EQ(HexOf(vKey), "00000000000000000000ffff010203041234");
}

TEST(NetbaseTests, HashAndOrdering)
{
    // The hash is the first 8 bytes (little-endian) of the double SHA-256 of the 16 bytes.
    CNetAddr addr = ResolveIP("1.2.3.4");
    const unsigned char raw[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 1, 2, 3, 4};
    unsigned char h1[32], h2[32];
    SHA256(raw, 16, h1);
    SHA256(h1, 32, h2);
    uint64_t nExpected = 0;
    // Going from byte 7 down to byte 0 shifts h2[0] into the lowest eight bits, which gives the
    // little-endian value whatever the byte order of the host.
    for (int i = 7; i >= 0; i--)
        nExpected = (nExpected << 8) | h2[i];
    EXPECT_EQ(addr.GetHash(), nExpected);
    EXPECT_NE(ResolveIP("1.2.3.5").GetHash(), nExpected);

    // Ordering compares the bytes as unsigned: 128.0.0.0 after 1.0.0.0, IPv6 :: before mapped IPv4.
    EXPECT_TRUE(ResolveIP("1.0.0.0") < ResolveIP("128.0.0.0"));
    EXPECT_FALSE(ResolveIP("128.0.0.0") < ResolveIP("1.0.0.0"));
    // The two differ first at the eleventh byte, which is 00 in ::2 and ff in the mapped form of
    // 1.0.0.0.
    EXPECT_TRUE(ResolveIP("::2") < ResolveIP("1.0.0.0"));
    EXPECT_TRUE(ResolveIP("1.0.0.0") < ResolveIP("fe80::"));
    EXPECT_FALSE(addr < addr);
    EXPECT_TRUE(addr != ResolveIP("1.2.3.5"));

    CService a(addr, 1), b(addr, 2), c(ResolveIP("1.2.3.5"), 1);
    EXPECT_TRUE(a < b);
    EXPECT_FALSE(b < a);
    EXPECT_TRUE(b < c);
    EXPECT_TRUE(a != b);
    EXPECT_TRUE(a == CService(addr, 1));
    // As addresses the port plays no part.
    EXPECT_TRUE((const CNetAddr&)a == (const CNetAddr&)b);
}

TEST(NetbaseTests, Serialization)
{
    // The 16 address bytes, then (for a service) the port in big-endian order.
    const CService serv = ResolveService("1.2.3.4", 0x208d);
    CDataStream ss(SER_NETWORK, 0);
    ss << serv;
    EXPECT_EQ(HexOf(std::vector<unsigned char>(ss.begin(), ss.end())), "00000000000000000000ffff01020304208d");
    EXPECT_EQ(GetSerializeSize(serv, SER_NETWORK, 0), 18u);
    CService back;
    ss >> back;
    EXPECT_TRUE(back == serv);
    EXPECT_EQ(back.GetPort(), 0x208d);
    // Reading must use up exactly what was written; a leftover byte would shift the next object in
    // a longer stream.
    EXPECT_TRUE(ss.empty());

    CNetAddr onion;
    ASSERT_TRUE(onion.SetSpecial(ONION_NAME + ".onion"));
    CDataStream ssAddr(SER_DISK, 0);
    ssAddr << onion;
    // Written for disk instead of the network, an address still takes exactly 16 bytes, with
    // nothing added for the other stream type.
    EXPECT_EQ(ssAddr.size(), 16u);
    EXPECT_EQ(HexOf(std::vector<unsigned char>(ssAddr.begin(), ssAddr.begin() + 6)), "fd87d87eeb43");
    CNetAddr addrBack;
    ssAddr >> addrBack;
    EXPECT_TRUE(addrBack == onion);

    // A short record is a decoding error.
    CDataStream ssShort(SER_NETWORK, 0);
    // Reading a service takes 18 bytes, so the stream runs out at the port. The target isn't
    // looked at after the exception.
    ssShort << onion; // 16 bytes: no port
    EXPECT_THROW(ssShort >> back, std::ios_base::failure);
}

// ---------------------------------------------------------------------------
// Subnets

TEST(NetbaseTests, SubnetParsing)
{
    struct Case {
        const char* in;
        bool fValid;
        const char* str; // expected ToString when valid
    };
    const Case cases[] = {
        {"1.2.3.4/24", true, "1.2.3.0/255.255.255.0"},
        {"1.2.3.4/255.255.0.0", true, "1.2.0.0/255.255.0.0"},
        {"1.2.3.4", true, "1.2.3.4/255.255.255.255"},
        {"1.2.3.4/32", true, "1.2.3.4/255.255.255.255"},
        {"1.2.3.4/0", true, "0.0.0.0/0.0.0.0"},
        {"1.2.3.4/9", true, "1.0.0.0/255.128.0.0"},
        {"1.2.3.4/33", false, ""},
        {"1.2.3.4/-1", false, ""},
        {"1.2.3.4/bad", false, ""},
        {"1.2.3.4/", false, ""},
        {"::/129", false, ""},
        {"::/128", true, "::/ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff"},
        {"2001:db8::1/32", true, "2001:db8::/ffff:ffff:0:0:0:0:0:0"},
        {"2a00::1/ffff:ff00::", true, "2a00::/ffff:ff00:0:0:0:0:0:0"},
        {"fe80::1/0", true, "::/0:0:0:0:0:0:0:0"},
        {"notanaddress/8", false, ""},
        {"", false, ""},
    };
    for (const Case& c : cases) {
        CSubNet subnet(c.in);
        EXPECT_EQ(subnet.IsValid(), c.fValid) << c.in;
        // The text is checked for valid subnets alone; the empty string in the other rows is just
        // a filler.
        if (c.fValid) {
            EXPECT_EQ(subnet.ToString(), c.str) << c.in;
        }
    }
    EXPECT_FALSE(CSubNet().IsValid());
    // Two spellings of one network are equal because the host part, 4 or 99, is already cleared
    // and both mask forms give the same bits. An invalid subnet differs from a valid one on the
    // same address.
    EXPECT_TRUE(CSubNet("1.2.3.4/24") == CSubNet("1.2.3.99/255.255.255.0"));
    EXPECT_TRUE(CSubNet("1.2.3.4/24") != CSubNet("1.2.3.4/25"));
    EXPECT_TRUE(CSubNet("1.2.3.4/33") != CSubNet("1.2.3.4/32"));
}

TEST(NetbaseTests, SubnetMatching)
{
    struct Case {
        const char* subnet;
        const char* ip;
        bool fMatch;
    };
    const Case cases[] = {
        {"1.2.3.4", "1.2.3.4", true},
        {"1.2.3.4", "1.2.3.5", false},
        {"1.2.3.4/24", "1.2.3.255", true},
        {"1.2.3.4/24", "1.2.4.0", false},
        {"1.2.3.4/255.255.0.0", "1.2.200.1", true},
        {"1.2.3.4/255.255.0.0", "1.3.0.1", false},
        {"1.2.3.4/0", "8.8.8.8", true},
        {"1.2.3.4/0", "255.255.255.254", true},
        {"1.2.3.4/0", "::1", false},
        {"1.2.3.4/0", "2a00::1", false},
        {"1.2.3.4/0", "0.0.0.0", false}, // no subnet matches an invalid address
        {"127.0.0.0/8", "127.254.1.2", true},
        {"127.0.0.0/8", "128.0.0.1", false},
        {"::1", "::1", true},
        {"::1", "::2", false},
        {"2001:db8::/32", "2001:db8::1", false}, // invalid address (documentation)
        {"2a00::/16", "2a00:ffff::1", true},
        {"2a00::/16", "2a01::1", false},
        {"::/0", "2a01::1", true},
        {"::/0", "1.2.3.4", true},
        {"1.2.3.4/33", "1.2.3.4", false}, // an invalid subnet matches nothing
        {"1.2.3.4/bad", "1.2.3.4", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CSubNet(c.subnet).Match(ResolveIP(c.ip)), c.fMatch) << c.subnet << " ~ " << c.ip;
    EXPECT_FALSE(CSubNet().Match(ResolveIP("1.2.3.4")));
}

// ---------------------------------------------------------------------------
// Network names

TEST(NetbaseTests, NetworkNames)
{
    struct Case {
        const char* name;
        Network net;
    };
    // Letter case is ignored but surrounding space is not: "ipv4 " is unknown. "tor" and "onion"
    // are the same network, and the reverse direction below gives "onion" for it, so "tor" does
    // not survive a round trip.
    const Case cases[] = {
        {"ipv4", NET_IPV4}, {"IPv4", NET_IPV4}, {"IPV6", NET_IPV6}, {"ipv6", NET_IPV6},
        {"tor", NET_TOR}, {"TOR", NET_TOR}, {"onion", NET_TOR}, {"OnIoN", NET_TOR},
        {"i2p", NET_UNROUTABLE}, {"", NET_UNROUTABLE}, {"ipv4 ", NET_UNROUTABLE},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ParseNetwork(c.name), c.net) << c.name;

    EXPECT_EQ(GetNetworkName(NET_IPV4), "ipv4");
    EXPECT_EQ(GetNetworkName(NET_IPV6), "ipv6");
    EXPECT_EQ(GetNetworkName(NET_TOR), "onion");
    EXPECT_EQ(GetNetworkName(NET_UNROUTABLE), "");
    EXPECT_EQ(GetNetworkName(NET_MAX), "");
}

// ---------------------------------------------------------------------------
// Host and port texts, numeric look-up

TEST(NetbaseTests, SplitHostPortCases)
{
    struct Case {
        const char* in;
        const char* host;
        int port; // expected, starting from 77
    };
    // A suffix counts as a port when it is a number from 1 to 65535; otherwise the colon and what
    // follows stay in the host, as in "host:0" and "host:65536". Brackets are removed even when no
    // port follows.
    const Case cases[] = {
        {"1.2.3.4:8", "1.2.3.4", 8},
        {"1.2.3.4", "1.2.3.4", 77},
        {"[::1]:8", "::1", 8},
        {"[::1]", "::1", 77},
        {"::1", "::1", 77},
        {"::1:8", "::1:8", 77}, // several colons without brackets: no port
        {":8", "", 8},
        {"host:0", "host:0", 77},
        {"host:65535", "host", 65535},
        {"host:65536", "host:65536", 77},
        {"host:x", "host:x", 77},
        {"host:", "host:", 77},
        {"host:-1", "host:-1", 77},
        {"[host]:1", "host", 1},
        {"[1.2.3.4]:8", "1.2.3.4", 8},
        {"www.example.com:8333", "www.example.com", 8333},
        {"", "", 77},
        {"[]", "", 77},
    };
    for (const Case& c : cases) {
        // No row contains port 77, so finding it afterwards means the default was left alone. The
        // host starts with a marker text because it must be written in each case, even when the
        // result is empty.
        int port = 77;
        std::string host = "unchanged";
        SplitHostPort(c.in, port, host);
        EXPECT_EQ(host, c.host) << c.in;
        EXPECT_EQ(port, c.port) << c.in;
    }
}

TEST(NetbaseTests, NumericLookup)
{
    // Numeric texts and onion names resolve without the resolver; names never reach it.
    struct Case {
        const char* in;
        bool fOk;
        const char* str; // as a service with default port 9
    };
    const Case cases[] = {
        {"1.2.3.4", true, "1.2.3.4:9"},
        {"1.2.3.4:8", true, "1.2.3.4:8"},
        {"::1", true, "[::1]:9"},
        {"[::1]:8", true, "[::1]:8"},
        {"[2a00::1]", true, "[2a00::1]:9"},
        {"pg6mmjiyjmcrsslv.onion:8", true, "pg6mmjiyjmcrsslv.onion:8"},
        {"localhost", false, ""},
        {"www.example.com:8", false, ""},
        {"1.2.3.4.5", false, ""},
        {"", false, ""},
    };
    for (const Case& c : cases) {
        // A service that appears in no row, so that a write during a failed look-up would be
        // noticed.
        CService serv = ResolveService("9.9.9.9", 1);
        const CService before = serv;
        EXPECT_EQ(LookupNumeric(c.in, serv, 9), c.fOk) << c.in;
        if (c.fOk) {
            EXPECT_EQ(serv.ToString(), c.str) << c.in;
        } else {
            EXPECT_TRUE(serv == before) << c.in; // untouched on failure
        }

        // Starts with three entries, so a success has to bring the vector down to the one address
        // found instead of writing over the first.
        std::vector<CService> vServ(3);
        EXPECT_EQ(Lookup(c.in, vServ, 9, false, 0), c.fOk) << c.in;
        if (c.fOk) {
            ASSERT_EQ(vServ.size(), 1u);
            EXPECT_EQ(vServ[0].ToString(), c.str);
        }
    }

    std::vector<CNetAddr> vIP;
    // An empty text is refused whether or not name resolution is allowed; the third argument of 0
    // isn't what makes it fail, as the bracketed address below succeeds with it.
    EXPECT_FALSE(LookupHost("", vIP, 0, false));
    EXPECT_FALSE(LookupHost("", vIP, 0, true));
    EXPECT_TRUE(LookupHost("[::1]", vIP, 0, false));
    ASSERT_EQ(vIP.size(), 1u);
    EXPECT_EQ(vIP[0].ToString(), "::1");
    // A port is not part of a host text.
    EXPECT_FALSE(LookupHost("1.2.3.4:8", vIP, 0, false));
    // The vector held ::1 from the call before, so a failing LookupHost empties its output.
    // LookupNumeric behaves differently and leaves its output as it was.
    EXPECT_TRUE(vIP.empty());

    std::vector<CService> vServ;
    EXPECT_FALSE(Lookup("", vServ, 9, true, 0));

    // The text constructors.
    EXPECT_EQ(CService("1.2.3.4").ToString(), "1.2.3.4:0");
    EXPECT_EQ(CService("1.2.3.4", 9050).ToString(), "1.2.3.4:9050");
    // A port in the text takes precedence over the argument, here 5 over 9050. Where the text
    // can't be read as a number, the constructors below give a default object, even though a port
    // was passed.
    EXPECT_EQ(CService(std::string("[::1]:5"), 9050).ToString(), "[::1]:5");
    EXPECT_TRUE(CService("no.such.name", 9050) == CService());
    EXPECT_EQ(CNetAddr("10.1.2.3").ToString(), "10.1.2.3");
    EXPECT_TRUE(CNetAddr(std::string("not an address")) == CNetAddr());
}

// ---------------------------------------------------------------------------
// Proxy settings

TEST(NetbaseTests, ProxySettings)
{
    // Only the IPv6 and Tor entries are set here: loopback tests connect over IPv4.
    const CService proxyA = ResolveService("127.0.0.1", 9050);
    const CService proxyB = ResolveService("127.0.0.2", 9051);
    ASSERT_TRUE(SetProxy(NET_IPV6, proxyA));
    CService out;
    ASSERT_TRUE(GetProxy(NET_IPV6, out));
    EXPECT_TRUE(out == proxyA);

    // An invalid proxy is refused and the setting stays.
    EXPECT_FALSE(SetProxy(NET_IPV6, CService()));
    EXPECT_FALSE(SetProxy(NET_IPV6, ResolveService("0.0.0.0", 9050)));
    ASSERT_TRUE(GetProxy(NET_IPV6, out));
    EXPECT_TRUE(out == proxyA);

    // A network without a proxy leaves the output untouched.
    out = proxyB;
    EXPECT_FALSE(GetProxy(NET_UNROUTABLE, out));
    EXPECT_TRUE(out == proxyB);

    // IsProxy compares the address only.
    EXPECT_TRUE(IsProxy(ResolveIP("127.0.0.1")));
    EXPECT_TRUE(IsProxy(CService(ResolveIP("127.0.0.1"), 1)));
    EXPECT_FALSE(IsProxy(ResolveIP("127.0.0.3")));

    EXPECT_FALSE(SetNameProxy(CService()));
    // (The name proxy itself is exercised by the SOCKS5 tests.)
}

// ---------------------------------------------------------------------------
// Sockets

namespace {

/** A listening TCP socket on 127.0.0.1 at a port the system picks; closed on destruction. */
class CLoopbackListener
{
public:
    // If any step fails, addr keeps its default value and is invalid, which is why tests check
    // listener.addr.IsValid() before connecting. The backlog sets how many connections may wait to
    // be accepted; the time-out tests pass 0.
    explicit CLoopbackListener(int nBacklog = 16)
    {
        fd = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        struct sockaddr_in sin;
        memset(&sin, 0, sizeof(sin));
        sin.sin_family = AF_INET;
        sin.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Port 0 asks the system for a free one, so tests running side by side don't collide.
        sin.sin_port = 0;
        if (fd >= 0 && bind(fd, (struct sockaddr*)&sin, sizeof(sin)) == 0 && listen(fd, nBacklog) == 0) {
            socklen_t len = sizeof(sin);
            // The chosen port is known only after bind, so the structure is read back here before
            // it is turned into addr; without this call addr would carry port 0.
            getsockname(fd, (struct sockaddr*)&sin, &len);
            addr = CService(sin);
        }
    }
    ~CLoopbackListener()
    {
        if (fd >= 0) close(fd);
    }
    // The object owns its descriptor. A copy would close the same number a second time, possibly
    // after it had been given to another socket.
    CLoopbackListener(const CLoopbackListener&) = delete;
    CLoopbackListener& operator=(const CLoopbackListener&) = delete;

    int fd;
    CService addr;
};

/** A loopback port where nothing listens (bound once, then released). */
CService ClosedLoopbackPort()
{
    CService addr;
    {
        // The inner block ends the listener's life before the address is returned, so its port is
        // closed by the time a caller connects and the attempt is refused at once instead of
        // timing out.
        CLoopbackListener l;
        addr = l.addr;
    }
    return addr;
}

// Appends to strOut and loops, since recv may deliver less than asked. Returns false on a closed
// connection, an error or 5 seconds without data, and the bytes that did arrive stay in strOut.
// The limit holds for each wait, not for the whole read.
bool ReadExactly(int fd, std::string& strOut, size_t n)
{
    while (n > 0) {
        struct pollfd pfd = {fd, POLLIN, 0};
        // Waiting in poll first also makes this work on the non-blocking sockets that
        // ConnectSocket hands out, where a bare recv could return at once without data.
        if (poll(&pfd, 1, 5000) <= 0)
            return false;
        char buf[512];
        // The request is capped at what is still missing, so later bytes of the stream stay in the
        // socket: for n = 600 it asks for at most 512 and then for no more than the rest.
        ssize_t r = recv(fd, buf, std::min(n, sizeof(buf)), 0);
        if (r <= 0)
            return false;
        strOut.append(buf, r);
        n -= r;
    }
    return true;
}

/**
 * A one-connection SOCKS5 proxy on 127.0.0.1: answers the greeting with one scripted text and
 * the request with another, then closes. Every wait is bounded, so it always stops by itself.
 */
class CFakeSocks5Proxy
{
public:
    CFakeSocks5Proxy(const std::string& strGreetingReplyIn, const std::string& strRequestReplyIn)
        : strGreetingReply(strGreetingReplyIn), strRequestReply(strRequestReplyIn)
    {
        // Started in the constructor body, when the listener and both scripted replies are ready
        // for the thread to use. A client may connect before the thread reaches accept, as the
        // listener already queues connections. The thread holds this object's address, so the
        // object must not be copied or moved.
        thread = std::thread([this] { Run(); });
    }
    ~CFakeSocks5Proxy() { Join(); }
    CFakeSocks5Proxy(const CFakeSocks5Proxy&) = delete;
    CFakeSocks5Proxy& operator=(const CFakeSocks5Proxy&) = delete;

    const CService& GetAddress() const { return listener.addr; }

    /** Waits for the session to end; returns every byte the client sent. */
    const std::string& Received()
    {
        // strReceived has no lock. The thread writes it and the caller reads it after the join,
        // which orders the two. A caller should close its socket first, or this waits until the
        // session runs out.
        Join();
        return strReceived;
    }

private:
    void Join()
    {
        // Both Received and the destructor come through here. The check makes the second call do
        // nothing, where joining a finished handle again would throw.
        if (thread.joinable()) thread.join();
    }

    void Run()
    {
        struct pollfd pfd = {listener.fd, POLLIN, 0};
        // A client that never connects ends the thread after 5 seconds, so the join in the
        // destructor can't hang.
        if (poll(&pfd, 1, 5000) <= 0)
            return;
        int fd = accept(listener.fd, nullptr, nullptr);
        if (fd < 0)
            return;
        // The greeting is the three bytes 05 01 00: version, one method, no authentication.
        if (ReadExactly(fd, strReceived, 3)) {
            send(fd, strGreetingReply.data(), strGreetingReply.size(), MSG_NOSIGNAL);
            // The request is read only if the scripted reply was exactly 05 00, as a client goes
            // on only then. The explicit length 2 keeps the zero byte in the string. The five
            // bytes are the fixed head and the host length, and land at positions 3 to 7 of
            // strReceived.
            if (strGreetingReply == std::string("\x05\x00", 2) && ReadExactly(fd, strReceived, 5)) {
                // The cast matters for long names: where char is signed, length byte 0xFF would
                // become -1 and then a huge size.
                size_t nHostLen = (unsigned char)strReceived[7];
                // The host is followed by two port bytes. For "2a00:1450::1", 12 characters, this
                // reads 14 more and brings the total to 22.
                if (ReadExactly(fd, strReceived, nHostLen + 2))
                    send(fd, strRequestReply.data(), strRequestReply.size(), MSG_NOSIGNAL);
            }
        }
        // Wait for the client to finish (or close) before closing ourselves.
        pfd = {fd, POLLIN, 0};
        // The result is not used: data, a close or 200 ms of silence all lead to the close below.
        // A client still waiting for the rest of a shortened reply sees the connection end after
        // this time, well before its own limit of 2000 ms.
        poll(&pfd, 1, 200);
        close(fd);
    }

    CLoopbackListener listener;
    std::string strGreetingReply;
    std::string strRequestReply;
    std::string strReceived;
    std::thread thread;
};

// Lengths are given explicitly because these strings contain zero bytes, at which a plain literal
// would be cut off.
const std::string GREETING_OK("\x05\x00", 2);
const std::string REPLY_OK_IPV4("\x05\x00\x00\x01" "\x01\x02\x03\x04" "\x20\x8d", 10);

// The whole client side of a session: the three greeting bytes, then the connect request with
// address type 3, a length byte, the host and the port high byte first. Port 8333 ends in 20 8d.
// The length has to fit one byte, so the host may have at most 255 characters.
std::string ExpectedRequest(const std::string& strHost, int port)
{
    std::string s("\x05\x01\x00", 3);
    s += std::string("\x05\x01\x00\x03", 4);
    s += (char)strHost.size();
    s += strHost;
    s += (char)(port >> 8);
    s += (char)(port & 0xFF);
    return s;
}

} // namespace

TEST(NetbaseTests, CloseAndNonBlocking)
{
    // Closing a handle that is already invalid reports false. The successful close further down
    // also resets the handle, so a second close can't hit a descriptor number used again by
    // someone else.
    SOCKET s = INVALID_SOCKET;
    EXPECT_FALSE(CloseSocket(s));

    s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    ASSERT_NE(s, INVALID_SOCKET);
    ASSERT_TRUE(SetSocketNonBlocking(s, true));
    EXPECT_TRUE(fcntl(s, F_GETFL, 0) & O_NONBLOCK);
    ASSERT_TRUE(SetSocketNonBlocking(s, false));
    EXPECT_FALSE(fcntl(s, F_GETFL, 0) & O_NONBLOCK);
    EXPECT_TRUE(CloseSocket(s));
    EXPECT_EQ(s, INVALID_SOCKET);

    // A descriptor that is not open: the failure closes (forgets) the handle.
    SOCKET bad = 1000;
    while (fcntl(bad, F_GETFD) != -1) bad--;
    EXPECT_FALSE(SetSocketNonBlocking(bad, true));
    EXPECT_EQ(bad, INVALID_SOCKET);

    std::string strErr = NetworkErrorString(ECONNREFUSED);
    EXPECT_NE(strErr.find("(" + std::to_string(ECONNREFUSED) + ")"), std::string::npos) << strErr;
    // The code in parentheses and a space take up the digits plus three characters, so a longer
    // text must also contain a message.
    EXPECT_GT(strErr.size(), std::to_string(ECONNREFUSED).size() + 3);
}

TEST(NetbaseTests, ConnectDirect)
{
    CLoopbackListener listener;
    ASSERT_TRUE(listener.addr.IsValid());

    // A number that is not INVALID_SOCKET, so the checks below show that the call itself wrote the
    // output. Later tests use the same value for the same purpose.
    SOCKET s = 12345;
    ASSERT_TRUE(ConnectSocket(listener.addr, s, 2000));
    ASSERT_NE(s, INVALID_SOCKET);
    EXPECT_TRUE(fcntl(s, F_GETFL, 0) & O_NONBLOCK); // left non-blocking
    // The handshake is complete once ConnectSocket has succeeded, so the connection is already
    // queued and accept doesn't have to wait.
    int fdPeer = accept(listener.fd, nullptr, nullptr);
    EXPECT_GE(fdPeer, 0);
    if (fdPeer >= 0) close(fdPeer);
    CloseSocket(s);

    // Nothing listens: refused at once, the output is no socket.
    s = 12345;
    // Starts as true to show that a refused direct connection clears it: the flag is for an
    // unreachable proxy and no proxy is involved here.
    bool fProxyFailed = true;
    EXPECT_FALSE(ConnectSocket(ClosedLoopbackPort(), s, 2000, &fProxyFailed));
    EXPECT_EQ(s, INVALID_SOCKET);
    EXPECT_FALSE(fProxyFailed);

    // By name: numeric texts with and without a port.
    CService addrOut;
    // The text carries the real port while 1 is passed as default, so the connection succeeds only
    // if the text wins. The call after it does the reverse and relies on the argument.
    std::string strDest = "127.0.0.1:" + std::to_string(listener.addr.GetPort());
    ASSERT_TRUE(ConnectSocketByName(addrOut, s, strDest.c_str(), 1, 2000));
    EXPECT_TRUE(addrOut == listener.addr);
    CloseSocket(s);
    ASSERT_TRUE(ConnectSocketByName(addrOut, s, "127.0.0.1", listener.addr.GetPort(), 2000));
    EXPECT_TRUE(addrOut == listener.addr);
    CloseSocket(s);
}

TEST(NetbaseTests, ConnectTimeout)
{
    // A listener whose accept queue is full drops further handshakes, so connects hang.
    CLoopbackListener listener(0);
    ASSERT_TRUE(listener.addr.IsValid());
    const int nTimeout = 300;
    std::vector<SOCKET> vOpen;
    bool fTimedOut = false;
    // How many connections a backlog of 0 still admits is up to the system, so the loop connects
    // until one attempt fails, 16 at most. Those that got through stay open meanwhile.
    for (int i = 0; i < 16 && !fTimedOut; i++) {
        SOCKET s;
        // The steady clock isn't moved by changes to the system time, which could spoil the
        // measurement.
        auto start = std::chrono::steady_clock::now();
        if (ConnectSocket(listener.addr, s, nTimeout)) {
            vOpen.push_back(s);
            continue;
        }
        EXPECT_EQ(s, INVALID_SOCKET);
        auto nElapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
        // Not a refusal: the connect waited for its time-out.
        EXPECT_GE(nElapsed, nTimeout * 9 / 10);
        fTimedOut = true;
    }
    // Without this check the test would pass without having measured anything if all 16
    // connections had been admitted.
    EXPECT_TRUE(fTimedOut);
    for (SOCKET& s : vOpen)
        CloseSocket(s);
}

TEST(NetbaseTests, ConnectWaitIsInterruptible)
{
    CLoopbackListener listener(0);
    ASSERT_TRUE(listener.addr.IsValid());
    // Fill the accept queue.
    std::vector<SOCKET> vOpen;
    for (int i = 0; i < 16; i++) {
        SOCKET s;
        if (!ConnectSocket(listener.addr, s, 300))
            break;
        vOpen.push_back(s);
    }

    std::atomic<bool> fInterrupted{false};
    SOCKET hResult = 12345;
    boost::thread t([&] {
        try {
            // The limit of 60 seconds lies well above the 10 seconds allowed for the join, so
            // running out of time can't pass for an interruption.
            ConnectSocket(listener.addr, hResult, 60 * 1000);
        } catch (const boost::thread_interrupted&) {
            fInterrupted = true;
        }
    });
    // Gives the thread time to get into the wait. An interruption that comes earlier is not lost:
    // boost keeps it pending until the thread's next interruption point.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    t.interrupt();
    ASSERT_TRUE(t.try_join_for(boost::chrono::seconds(10)));
    EXPECT_TRUE(fInterrupted);
    // The exception leaves ConnectSocket early, yet the output must be written as well, so that
    // the caller isn't left with its old value as if it were a socket.
    EXPECT_EQ(hResult, INVALID_SOCKET);
    for (SOCKET& s : vOpen)
        CloseSocket(s);
}

TEST(NetbaseTests, ConnectTorWithoutProxy)
{
    CService proxy;
    // Once the SOCKS5 tests have set a Tor proxy it stays for the life of the process, so in a
    // shuffled or repeated run this test can come after them and has to step aside.
    if (GetProxy(NET_TOR, proxy))
        GTEST_SKIP() << "a Tor proxy is set in this process";
    CNetAddr onion;
    ASSERT_TRUE(onion.SetSpecial(ONION_NAME + ".onion"));
    SOCKET s = 12345;
    EXPECT_FALSE(ConnectSocket(CService(onion, 9), s, 1000));
    EXPECT_EQ(s, INVALID_SOCKET);
}

TEST(NetbaseTests, ConnectByNameWithoutNameProxy)
{
    if (HaveNameProxy())
        GTEST_SKIP() << "a name proxy is set in this process";
    CService addrOut = ResolveService("1.2.3.4", 5);
    SOCKET s = 12345;
    bool fProxyFailed = true;
    EXPECT_FALSE(ConnectSocketByName(addrOut, s, "no.such.name.invalid:8", 9, 1000, &fProxyFailed));
    EXPECT_EQ(s, INVALID_SOCKET);
    EXPECT_FALSE(fProxyFailed);
    EXPECT_EQ(addrOut.ToString(), "0.0.0.0:0");
}

// ---------------------------------------------------------------------------
// SOCKS5 client against a fake proxy on loopback

TEST(NetbaseTests, Socks5ConnectsThroughProxy)
{
    // Every form of bound address the proxy may report is read completely before success.
    const std::string replies[] = {
        REPLY_OK_IPV4,
        std::string("\x05\x00\x00\x04", 4) + std::string(16, '\x11') + std::string("\x20\x8d", 2),
        std::string("\x05\x00\x00\x03\x0a", 5) + "abcdefghij" + std::string("\x20\x8d", 2),
    };
    const CService dest = ResolveService("2a00:1450::1", 8333);
    for (const std::string& strReply : replies) {
        // Reply and payload go out in one send. A client that stops short would find part of the
        // bound address before "payload", and one that reads ahead would lose some of it.
        CFakeSocks5Proxy proxy(GREETING_OK, strReply + "payload");
        ASSERT_TRUE(SetProxy(NET_IPV6, proxy.GetAddress()));
        SOCKET s = INVALID_SOCKET;
        bool fProxyFailed = true;
        ASSERT_TRUE(ConnectSocket(dest, s, 2000, &fProxyFailed));
        EXPECT_FALSE(fProxyFailed);
        ASSERT_NE(s, INVALID_SOCKET);
        // The bytes after the reply belong to the destination's stream.
        std::string strData;
        EXPECT_TRUE(ReadExactly(s, strData, 7));
        EXPECT_EQ(strData, "payload");
        CloseSocket(s);
        // The IPv6 destination is expected as text with the name address type, not as 16 raw
        // bytes.
        EXPECT_EQ(proxy.Received(), ExpectedRequest("2a00:1450::1", 8333));
    }

    // A Tor destination goes to the proxy as its onion name.
    {
        CFakeSocks5Proxy proxy(GREETING_OK, REPLY_OK_IPV4);
        ASSERT_TRUE(SetProxy(NET_TOR, proxy.GetAddress()));
        CNetAddr onion;
        ASSERT_TRUE(onion.SetSpecial(ONION_NAME + ".onion"));
        SOCKET s = INVALID_SOCKET;
        ASSERT_TRUE(ConnectSocket(CService(onion, 0x1234), s, 2000));
        CloseSocket(s);
        EXPECT_EQ(proxy.Received(), ExpectedRequest(ONION_NAME + ".onion", 0x1234));
    }
}

TEST(NetbaseTests, Socks5Failures)
{
    struct Case {
        std::string strGreetingReply;
        std::string strRequestReply;
        const char* what;
    };
    // Rows with a bad greeting reply leave the second script empty because the proxy never gets to
    // it. The short replies stop at different depths: head, address, port and name. In the row for
    // the name, 0a announces ten characters and three follow; its literal is split because
    // "\x0aabc" would be read as a single escape.
    std::vector<Case> cases = {
        {std::string("\x05\xff", 2), "", "no acceptable method"},
        {std::string("\x04\x00", 2), "", "wrong version in greeting reply"},
        {std::string("\x05", 1), "", "greeting reply cut short"},
        {GREETING_OK, std::string("\x04\x00\x00\x01", 4) + std::string(6, '\0'), "wrong version in reply"},
        {GREETING_OK, std::string("\x05\x00\x01\x01", 4) + std::string(6, '\0'), "reserved byte set"},
        {GREETING_OK, std::string("\x05\x00\x00\x02", 4) + std::string(6, '\0'), "unknown address type"},
        {GREETING_OK, std::string("\x05\x00", 2), "reply head cut short"},
        {GREETING_OK, std::string("\x05\x00\x00\x01\x01\x02", 6), "bound address cut short"},
        {GREETING_OK, std::string("\x05\x00\x00\x01\x01\x02\x03\x04\x20", 9), "bound port cut short"},
        {GREETING_OK, std::string("\x05\x00\x00\x03\x0a" "abc", 8), "bound name cut short"},
        {GREETING_OK, "", "proxy closes without a reply"},
    };
    // Every reply code, known or not.
    for (int nCode : {1, 2, 3, 4, 5, 6, 7, 8, 9, 0xff}) {
        std::string strReply("\x05\x00\x00\x01", 4);
        // Position 1 is the result code and 0 means success. The rest is a complete reply with six
        // zero bytes for address and port, so the code is the sole reason to fail.
        strReply[1] = (char)nCode;
        cases.push_back({GREETING_OK, strReply + std::string(6, '\0'), "reply code"});
    }

    const CService dest = ResolveService("2a00:1450::1", 8333);
    for (const Case& c : cases) {
        CFakeSocks5Proxy proxy(c.strGreetingReply, c.strRequestReply);
        ASSERT_TRUE(SetProxy(NET_IPV6, proxy.GetAddress()));
        SOCKET s = 12345;
        // Starts as true so the check below shows it being cleared. The case where the proxy
        // itself can't be reached is the test after this one, which starts from false.
        bool fProxyFailed = true;
        EXPECT_FALSE(ConnectSocket(dest, s, 2000, &fProxyFailed)) << c.what;
        EXPECT_EQ(s, INVALID_SOCKET) << c.what;
        // The proxy answered, so the failure is not the proxy's reachability.
        EXPECT_FALSE(fProxyFailed) << c.what;
        proxy.Received();
    }
}

TEST(NetbaseTests, Socks5UnreachableProxy)
{
    ASSERT_TRUE(SetProxy(NET_IPV6, ClosedLoopbackPort()));
    SOCKET s = 12345;
    bool fProxyFailed = false;
    EXPECT_FALSE(ConnectSocket(ResolveService("2a00:1450::1", 8333), s, 2000, &fProxyFailed));
    EXPECT_TRUE(fProxyFailed);
    EXPECT_EQ(s, INVALID_SOCKET);
}

TEST(NetbaseTests, Socks5ByNameThroughNameProxy)
{
    // A host of 255 characters goes out with length byte 0xFF.
    {
        // 251 characters and the four of ".com" make 255, the largest length one byte can hold.
        const std::string strHost = std::string(251, 'a') + ".com";
        ASSERT_EQ(strHost.size(), 255u);
        CFakeSocks5Proxy proxy(GREETING_OK, REPLY_OK_IPV4);
        ASSERT_TRUE(SetNameProxy(proxy.GetAddress()));
        ASSERT_TRUE(HaveNameProxy());
        CService addrOut = ResolveService("1.2.3.4", 5);
        SOCKET s = INVALID_SOCKET;
        // Port 8333 in the text must win over the default of 9, as the expected request shows.
        std::string strDest = strHost + ":8333";
        ASSERT_TRUE(ConnectSocketByName(addrOut, s, strDest.c_str(), 9, 2000));
        EXPECT_EQ(addrOut.ToString(), "0.0.0.0:0"); // the name was not resolved here
        CloseSocket(s);
        const std::string& strGot = proxy.Received();
        EXPECT_EQ(strGot, ExpectedRequest(strHost, 8333));
        ASSERT_GT(strGot.size(), 7u);
        // Position 7 follows the three greeting bytes and the four bytes of the request head, so
        // it is the length byte.
        EXPECT_EQ((unsigned char)strGot[7], 0xFF);
    }
    // 256 characters fail before anything is sent.
    {
        // One character more, 256 in all, would turn into 0 in a single length byte and describe
        // an empty host.
        const std::string strHost = std::string(252, 'a') + ".com";
        CFakeSocks5Proxy proxy(GREETING_OK, REPLY_OK_IPV4);
        ASSERT_TRUE(SetNameProxy(proxy.GetAddress()));
        CService addrOut;
        SOCKET s = 12345;
        bool fProxyFailed = true;
        EXPECT_FALSE(ConnectSocketByName(addrOut, s, strHost.c_str(), 8333, 2000, &fProxyFailed));
        EXPECT_EQ(s, INVALID_SOCKET);
        EXPECT_FALSE(fProxyFailed);
        // Received also waits for the proxy thread, so the empty result is final and not just a
        // matter of looking too early. The failure is in the name, hence the proxy flag is false.
        EXPECT_EQ(proxy.Received(), "");
    }
    // The default port applies when the text has none.
    {
        CFakeSocks5Proxy proxy(GREETING_OK, REPLY_OK_IPV4);
        ASSERT_TRUE(SetNameProxy(proxy.GetAddress()));
        CService addrOut;
        SOCKET s = INVALID_SOCKET;
        ASSERT_TRUE(ConnectSocketByName(addrOut, s, "seed.example.org", 14440, 2000));
        CloseSocket(s);
        EXPECT_EQ(proxy.Received(), ExpectedRequest("seed.example.org", 14440));
    }
    // An unreachable name proxy is reported as such.
    {
        // This setting remains after the test: connecting by name later in the same process goes
        // to a closed port, unless another name proxy is set first.
        ASSERT_TRUE(SetNameProxy(ClosedLoopbackPort()));
        CService addrOut;
        SOCKET s = 12345;
        bool fProxyFailed = false;
        EXPECT_FALSE(ConnectSocketByName(addrOut, s, "seed.example.org", 14440, 2000, &fProxyFailed));
        EXPECT_TRUE(fProxyFailed);
        EXPECT_EQ(s, INVALID_SOCKET);
    }
}
