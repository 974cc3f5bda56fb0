/*
 * Pins the wire and disk encodings and the validity rules of the message header, address,
 * inventory item and version payload to literal hex strings and boundary values. Objects are built
 * in memory, streamed with a chosen type and version, compared with the expected bytes and in
 * several tests read back. Header start bytes come from the globally selected chain parameters, so
 * the fixture selects the main network before each test and the unit-test network after it.
 */
#include "protocol.h"

#include "chainparams.h"
#include "clientversion.h"
#include "hash.h"
#include "netbase.h"
#include "streams.h"
#include "utilstrencodings.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Building a header and calling IsValid() both depend on the selected chain parameters, which are
// global. TearDown() also undoes the network switches made inside HeaderMessageStartAndSizeLimit,
// so later tests do not inherit them.
class ProtocolTest : public ::testing::Test
{
protected:
    void SetUp() override { SelectParams(CBaseChainParams::MAIN); }
    void TearDown() override { SelectParams(CBaseChainParams::UNITTEST); }
};

// Type and version go to the stream, where serializers consult them to choose the fields to write;
// one object can therefore have several encodings, as AddressSerializedSizes shows.
template <typename T>
std::string SerializedHex(const T& obj, int nType, int nVersion)
{
    CDataStream ss(nType, nVersion);
    ss << obj;
    return HexStr(ss.begin(), ss.end());
}

// Overwrites the command after construction, so bytes a C string cannot carry, such as text after
// a NUL, reach the header. The copy takes the full COMMAND_SIZE bytes: pchBytes must point to at
// least that many, with no terminator needed.
CMessageHeader HeaderWithCommandBytes(const char* pchBytes)
{
    CMessageHeader hdr("x", 0);
    std::memcpy(hdr.pchCommand, pchBytes, CMessageHeader::COMMAND_SIZE);
    return hdr;
}

} // namespace

TEST_F(ProtocolTest, HeaderWireFormWithEmptyPayloadChecksum)
{
    CMessageHeader hdr("verack", 0);
    // Two null pointers make an empty range, so this is the checksum source for a message without
    // payload. Copying the bytes, rather than converting a number, keeps the hash's own byte
    // order.
    uint256 hash = Hash((const unsigned char*)nullptr, (const unsigned char*)nullptr);
    std::memcpy(&hdr.nChecksum, hash.begin(), CMessageHeader::CHECKSUM_SIZE);

    EXPECT_EQ(SerializedHex(hdr, SER_NETWORK, PROTOCOL_VERSION),
              "94041514"                 // main network message start
              "76657261636b000000000000" // "verack", NUL padded
              "00000000"                 // size
              "5df6e0e2");               // first 4 bytes of the double SHA-256 of nothing
    EXPECT_EQ(CMessageHeader::HEADER_SIZE, 24u);
    EXPECT_EQ(CMessageHeader::MESSAGE_SIZE_OFFSET, 16u);
    EXPECT_EQ(CMessageHeader::CHECKSUM_OFFSET, 20u);
    EXPECT_TRUE(hdr.IsValid());

    CDataStream ss(SER_NETWORK, PROTOCOL_VERSION);
    ss << hdr;
    CMessageHeader hdrRead;
    ss >> hdrRead;
    EXPECT_EQ(hdrRead.GetCommand(), "verack");
    EXPECT_EQ(hdrRead.nMessageSize, 0u);
    EXPECT_EQ(hdrRead.nChecksum, hdr.nChecksum);
}

TEST_F(ProtocolTest, DefaultHeaderAnnouncesAllBitsAndFails)
{
    // An all-NUL command passes in HeaderCommandValidity and the start bytes match here, so the
    // size, far above MAX_SIZE, is what makes a default header invalid.
    CMessageHeader hdr;
    EXPECT_EQ(std::memcmp(hdr.pchMessageStart, Params().MessageStart(), 4), 0);
    EXPECT_EQ(hdr.GetCommand(), "");
    EXPECT_EQ(hdr.nMessageSize, 0xFFFFFFFFu);
    EXPECT_EQ(hdr.nChecksum, 0u);
    EXPECT_FALSE(hdr.IsValid());
}

TEST_F(ProtocolTest, CommandIsCutAtTwelveCharacters)
{
    struct Case {
        const char* pszCommand;
        const char* pszExpected;
    };
    const Case cases[] = {
        {"", ""},
        {"tx", "tx"},
        {"mnw", "mnw"},
        {"abcdefghijkl", "abcdefghijkl"},
        {"abcdefghijklmnop", "abcdefghijkl"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszCommand);
        CMessageHeader hdr(c.pszCommand, 7);
        EXPECT_EQ(hdr.GetCommand(), c.pszExpected);
        EXPECT_EQ(hdr.nMessageSize, 7u);
        EXPECT_TRUE(hdr.IsValid());
    }
}

TEST_F(ProtocolTest, HeaderCommandValidity)
{
    struct Case {
        // The fixed length makes aggregate initialization pad short lists with NULs: the four
        // letters of "ping" are followed by eight zero bytes.
        const char pchCommand[12];
        bool fValid;
    };
    // Accepted characters run from 0x20 to 0x7E, so 0x1F and 0x7F probe just outside both ends.
    // After the first NUL the rest must be NUL too, up to the twelfth byte. 0x80 and 0xFF are
    // negative where char is signed and must still be refused.
    const Case cases[] = {
        {{0}, true}, // all NUL
        {{'p', 'i', 'n', 'g'}, true},
        {{' ', '~', '!'}, true},                                    // the printable range's ends
        {{'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j', 'k', 'l'}, true}, // no terminator
        {{'p', 'i', 'n', 0x7F}, false},
        {{'p', 'i', 'n', 0x1F}, false},
        {{'p', 'i', 'n', 'g', 0, 'x'}, false},                       // text after the NUL
        {{'p', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, false},
        {{(char)0x80, 'a'}, false},
        {{(char)0xFF}, false},
    };
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(HeaderWithCommandBytes(cases[i].pchCommand).IsValid(), cases[i].fValid);
    }

    // Entry 3 fills all twelve bytes, so GetCommand() has to stop at the field's end instead of
    // searching for a NUL beyond it.
    CMessageHeader hdr = HeaderWithCommandBytes(cases[3].pchCommand);
    EXPECT_EQ(hdr.GetCommand(), "abcdefghijkl");
}

TEST_F(ProtocolTest, HeaderMessageStartAndSizeLimit)
{
    CMessageHeader hdr("block", MAX_SIZE);
    EXPECT_EQ(MAX_SIZE, 33554432u);
    EXPECT_TRUE(hdr.IsValid());
    hdr.nMessageSize = MAX_SIZE + 1;
    EXPECT_FALSE(hdr.IsValid());

    // Built for one network, checked on another.
    hdr.nMessageSize = 0;
    // IsValid() compares with the network selected now, not the one in force at construction. The
    // size went back to 0 first, so only the start bytes can cause this failure.
    SelectParams(CBaseChainParams::TESTNET);
    EXPECT_FALSE(hdr.IsValid());
    CMessageHeader hdrTest("block", 0);
    EXPECT_EQ(HexStr(hdrTest.pchMessageStart, hdrTest.pchMessageStart + 4), "64446554");
    EXPECT_TRUE(hdrTest.IsValid());
    SelectParams(CBaseChainParams::REGTEST);
    EXPECT_FALSE(hdrTest.IsValid());
    CMessageHeader hdrReg("block", 0);
    EXPECT_EQ(HexStr(hdrReg.pchMessageStart, hdrReg.pchMessageStart + 4), "14549564");
    for (int i = 0; i < 4; i++) {
        CMessageHeader hdrBad = hdrReg;
        hdrBad.pchMessageStart[i] ^= 1;
        EXPECT_FALSE(hdrBad.IsValid()) << i;
    }
}

TEST_F(ProtocolTest, AddressDefaults)
{
    CAddress addr;
    EXPECT_EQ(addr.nServices, (uint64_t)NODE_NETWORK);
    EXPECT_EQ(addr.nTime, 100000000u);
    EXPECT_EQ(addr.nLastTry, 0);
    EXPECT_FALSE(addr.IsValid());
    EXPECT_EQ(addr.GetPort(), 0);

    CAddress addr2(CService("1.2.3.4", 14440), NODE_NETWORK | NODE_BLOOM);
    EXPECT_EQ(addr2.nServices, 5u);
    EXPECT_EQ(addr2.nTime, 100000000u);
    addr2.nTime = 7;
    addr2.nLastTry = 9;
    // Init() resets services, time and last try, but leaves the address and port alone.
    addr2.Init();
    EXPECT_EQ(addr2.nServices, (uint64_t)NODE_NETWORK);
    EXPECT_EQ(addr2.nTime, 100000000u);
    EXPECT_EQ(addr2.nLastTry, 0);
    EXPECT_EQ(addr2.ToStringIPPort(), "1.2.3.4:14440");
}

TEST_F(ProtocolTest, AddressSerializedSizes)
{
    CAddress addr(CService("1.2.3.4", 14440), NODE_NETWORK);
    addr.nTime = 0x01020304;
    addr.nLastTry = 12345; // memory only

    const std::string strServices = "0100000000000000";
    const std::string strIP = "00000000000000000000ffff01020304";
    const std::string strPort = "3868"; // 14440, big-endian
    const std::string strTime = "04030201";

    struct Case {
        int nType;
        int nVersion;
        std::string strHex;
    };
    // The disk form begins with the stream's version (1010000 is 50690f00) and carries the time
    // even at version 1. The network form carries the time from CADDR_TIME_VERSION upward, so that
    // version and the one below it mark the boundary. The hash form omits it even at
    // PROTOCOL_VERSION.
    const Case cases[] = {
        {SER_DISK, CLIENT_VERSION, "50690f00" + strTime + strServices + strIP + strPort},
        {SER_DISK, 1, "01000000" + strTime + strServices + strIP + strPort},
        {SER_NETWORK, PROTOCOL_VERSION, strTime + strServices + strIP + strPort},
        {SER_NETWORK, CADDR_TIME_VERSION, strTime + strServices + strIP + strPort},
        {SER_NETWORK, CADDR_TIME_VERSION - 1, strServices + strIP + strPort},
        {SER_NETWORK, INIT_PROTO_VERSION, strServices + strIP + strPort},
        {SER_GETHASH, PROTOCOL_VERSION, strServices + strIP + strPort},
        {SER_GETHASH, 0, strServices + strIP + strPort},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.nType << "/" << c.nVersion);
        EXPECT_EQ(SerializedHex(addr, c.nType, c.nVersion), c.strHex);
        EXPECT_EQ(::GetSerializeSize(addr, c.nType, c.nVersion), c.strHex.size() / 2);

        // An empty stream afterwards shows that the reader took exactly the bytes the writer made.
        // The 99 planted in nLastTry must become 0: the field is not in the data, so reading has
        // to reset it.
        CDataStream ss(ParseHex(c.strHex), c.nType, c.nVersion);
        CAddress addrRead;
        addrRead.nLastTry = 99;
        ss >> addrRead;
        EXPECT_TRUE(ss.empty());
        EXPECT_EQ((CService)addrRead, (CService)addr);
        EXPECT_EQ(addrRead.nServices, addr.nServices);
        // Without a time field the reader keeps the default.
        EXPECT_EQ(addrRead.nTime, c.strHex.size() == 52 ? 100000000u : addr.nTime);
        EXPECT_EQ(addrRead.nLastTry, 0);
    }
    EXPECT_EQ(::GetSerializeSize(addr, SER_DISK, CLIENT_VERSION), 34u);
    EXPECT_EQ(::GetSerializeSize(addr, SER_NETWORK, PROTOCOL_VERSION), 30u);
    EXPECT_EQ(::GetSerializeSize(addr, SER_NETWORK, INIT_PROTO_VERSION), 26u);
}

TEST_F(ProtocolTest, InventoryNamesAndKinds)
{
    // The index is the number sent on the wire, so inserting or reordering a name would change
    // what peers understand. Entry 0 has a name but does not count as a known type.
    const char* names[] = {"ERROR", "tx", "block", "filtered block", "tx lock request", "tx lock vote", "spork",
                           "mn winner", "mn scan error", "mn budget vote", "mn budget proposal", "mn budget finalized",
                           "mn budget finalized vote", "mn quorum", "mn announce", "mn ping", "vmtx"};
    for (int type = 0; type <= 16; type++) {
        SCOPED_TRACE(type);
        CInv inv(type, uint256());
        EXPECT_STREQ(inv.GetCommand(), names[type]);
        EXPECT_EQ(inv.IsKnownType(), type >= 1);
        EXPECT_EQ(inv.IsMasterNodeType(), type >= 6);
        if (type >= 1) {
            EXPECT_EQ(CInv(names[type], uint256(1)).type, type);
        }
    }
    EXPECT_EQ(MSG_TX, 1);
    EXPECT_EQ(MSG_FILTERED_BLOCK, 3);
    EXPECT_EQ(MSG_SPORK, 6);
    EXPECT_EQ(MSG_VMTX, 16);

    // The type comes from peers: every value outside the table gets the fixed text.
    for (int type : {-1, 17, 18, 1000, INT_MAX, INT_MIN}) {
        SCOPED_TRACE(type);
        CInv inv(type, uint256(5));
        EXPECT_FALSE(inv.IsKnownType());
        EXPECT_STREQ(inv.GetCommand(), "unknown");
        EXPECT_EQ(inv.ToString(), "unknown " + uint256(5).GetHex());
    }

    // An unmatched name keeps the given hash and yields an unknown type instead of throwing.
    // "ERROR" does match, but at index 0, which is not a known type either.
    CInv invUnknown("no such type", uint256(3));
    EXPECT_EQ(invUnknown.hash, uint256(3));
    EXPECT_FALSE(invUnknown.IsKnownType());
    EXPECT_FALSE(CInv("ERROR", uint256()).IsKnownType());
}

TEST_F(ProtocolTest, InventoryTextWireFormAndOrder)
{
    uint256 hash("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");
    CInv inv(MSG_BLOCK, hash);
    EXPECT_EQ(inv.ToString(), "block 000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");

    // Type, then the hash in its raw (reversed) byte order.
    EXPECT_EQ(SerializedHex(inv, SER_NETWORK, PROTOCOL_VERSION),
              "02000000" "1f1e1d1c1b1a191817161514131211100f0e0d0c0b0a09080706050403020100");
    CDataStream ss(SER_NETWORK, PROTOCOL_VERSION);
    ss << inv;
    CInv invRead;
    ss >> invRead;
    EXPECT_EQ(invRead.type, MSG_BLOCK);
    EXPECT_EQ(invRead.hash, hash);

    CInv invDefault;
    EXPECT_EQ(invDefault.type, 0);
    EXPECT_EQ(invDefault.hash, uint256());

    // Ascending order: type decides first, the hash breaks ties.
    const CInv ordered[] = {CInv(-1, uint256(9)), CInv(MSG_TX, uint256(1)), CInv(MSG_TX, uint256(2)),
                            CInv(MSG_BLOCK, uint256(0)), CInv(MSG_BLOCK, hash), CInv(MSG_VMTX, uint256(0))};
    const size_t n = sizeof(ordered) / sizeof(ordered[0]);
    // Running over both orders of each pair also checks that no element is less than itself. Type
    // -1 sorts first despite its hash 9 against the next entry's 1, so types must compare as
    // signed numbers.
    for (size_t i = 0; i < n; i++)
        for (size_t j = 0; j < n; j++)
            EXPECT_EQ(ordered[i] < ordered[j], i < j) << i << " " << j;
}

TEST_F(ProtocolTest, VersionPayloadBytes)
{
    CAddress addrYou(CService("0.0.0.0", 0), NODE_NETWORK);
    CAddress addrMe(CService("10.1.2.3", 14440), NODE_NETWORK | NODE_BLOOM);
    addrMe.nTime = 0x11111111; // not sent at the initial version

    CDataStream ss(SER_NETWORK, INIT_PROTO_VERSION);
    WriteVersionPayload(ss, NODE_NETWORK | NODE_BLOOM, 0x0102030405060708LL, addrYou, addrMe, 0x1122334455667788ULL, 300);

    EXPECT_EQ(FormatSubVersion(CLIENT_NAME, CLIENT_VERSION, std::vector<std::string>()), "/TLX Core:1.1.0/");
    // 4 + 8 + 8 + 26 + 26 + 8 + 17 + 4 + 1 = 102: each address takes 26 bytes without its time,
    // and the 17 are a length byte plus 16 characters.
    EXPECT_EQ(ss.size(), 102u);
    EXPECT_EQ(HexStr(ss.begin(), ss.end()),
              "3f140100"                                                 // 70719
              "0500000000000000"                                         // services
              "0807060504030201"                                         // time
              "0100000000000000" "00000000000000000000ffff00000000" "0000" // receiver
              "0500000000000000" "00000000000000000000ffff0a010203" "3868" // sender
              "8877665544332211"                                         // nonce
              "10" "2f544c5820436f72653a312e312e302f"                    // "/TLX Core:1.1.0/"
              "2c010000"                                                 // start height 300
              "01");                                                     // relay
}
