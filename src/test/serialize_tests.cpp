/*
 * Pins the byte formats and the failure behaviour of the serialization layer, from compact sizes
 * and variable-length integers up to containers and whole records. Most tests write a value to a
 * CDataStream, compare the bytes as hex, then read the value back from the same stream. Reading
 * consumes from the front, so an empty stream afterwards shows that the reader took exactly what
 * the writer produced, and the stream can be used again. Malformed input goes through
 * EXPECT_FAILURE_TEXT, which compares the text of the exception. Two small record types stand in
 * for real ones: one writes raw bytes itself, the other uses the shared macros.
 */
#include "serialize.h"
#include "streams.h"

#include "test/test_tolva.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

// Both versions lie above 70000, the value from which CTestRecord carries nNewField.
const int CLIENT_VERSION_FOR_TEST = 1010000;
const int PROTOCOL_VERSION_FOR_TEST = 70719;

// Takes each character as unsigned: a signed char of 0x80 or more would shift to a negative index
// into digits.
std::string HexOf(const std::string& bytes)
{
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// The bytes are taken as given, without a count in front, so a test can feed forms the writer
// would not produce.
CDataStream StreamFromHex(const std::string& hex)
{
    std::vector<unsigned char> bytes = ParseHexForTest(hex);
    return CDataStream(bytes, SER_NETWORK, PROTOCOL_VERSION_FOR_TEST);
}

// The failure's text, which must be exactly the fixed text it was raised with.
template <typename F>
std::string FailureText(F f)
{
    // Only stream failures are turned into text; another kind of exception escapes and fails the
    // test.
    try {
        f();
    } catch (const std::ios_base::failure& e) {
        return e.what();
    }
    // Returned when nothing was thrown. It matches none of the expected texts, so a missing
    // failure shows up as a plain mismatch.
    return "(no failure)";
}

// The lambda captures by reference, so what the statement did to the stream and its target before
// failing can be checked afterwards. A comma in the statement must sit inside parentheses, or the
// preprocessor splits it into another argument.
#define EXPECT_FAILURE_TEXT(statement, text) EXPECT_EQ(FailureText([&] { statement; }), std::string(text))

// A fixed-width record with its own members, the way the big-number types serialize themselves.
struct CRawBlob32 {
    // Written without a count and left unset by default construction, so fill it before writing.
    unsigned char data[32];

    // Type and version are ignored, so the record takes 32 bytes in every kind of stream.
    template <typename Stream>
    void Serialize(Stream& s, int, int) const
    {
        s.write((const char*)data, sizeof(data));
    }
    template <typename Stream>
    void Unserialize(Stream& s, int, int)
    {
        s.read((char*)data, sizeof(data));
    }
    bool operator==(const CRawBlob32& b) const { return std::memcmp(data, b.data, sizeof(data)) == 0; }
};

// A record through the one SerializationOp, with a field left out of hashes and one kept for new versions.
struct CTestRecord {
    // Left out of hash streams. Reading such a stream leaves the member as it was, which is 0 for
    // a new record.
    int32_t nVersion;
    uint32_t nHeightVar;
    int64_t nValue;
    std::string strComment;
    std::vector<unsigned char> vchData;
    // Written as four raw bytes with no count, unlike vchData.
    unsigned char pchMagic[4];
    uint32_t nNewField;

    // Everything starts at zero because reading skips the fields that the stream's type or version
    // leaves out; the round-trip test expects 0 in them.
    CTestRecord() : nVersion(0), nHeightVar(0), nValue(0), nNewField(0) { std::memset(pchMagic, 0, sizeof(pchMagic)); }

    // Supplies the members for writing, reading and sizing, all of them running SerializationOp,
    // so the three cannot disagree on field order or conditions.
    ADD_SERIALIZE_METHODS

    template <typename Stream, typename Operation>
    inline void SerializationOp(Stream& s, Operation ser_action, int nType, int nVersionIn)
    {
        // The order of the lines below is the byte format. This condition and the version check at
        // the end must give the same answer for writer and reader, or the later fields shift.
        if (!(nType & SER_GETHASH))
            READWRITE(nVersion);
        READWRITE(VARINT(nHeightVar));
        READWRITE(nValue);
        // The limit of 16 bytes applies on reading only: a 17-byte comment is written without
        // complaint and refused when read back.
        READWRITE(LIMITED_STRING(strComment, 16));
        READWRITE(vchData);
        READWRITE(FLATDATA(pchMagic));
        // This is the version of the stream, not the record's own nVersion.
        if (nVersionIn >= 70000)
            READWRITE(nNewField);
    }

    bool operator==(const CTestRecord& b) const
    {
        return nVersion == b.nVersion && nHeightVar == b.nHeightVar && nValue == b.nValue &&
               strComment == b.strComment && vchData == b.vchData &&
               std::memcmp(pchMagic, b.pchMagic, 4) == 0 && nNewField == b.nNewField;
    }
};

} // namespace

// Values up to 252 take one byte. The bytes fd, fe and ff announce a little-endian number of 2, 4
// or 8 bytes, so 253 can no longer stand for itself and becomes fd fd 00.
TEST(Serialize, CompactSizeWrittenInShortestForm)
{
    const struct {
        uint64_t n;
        const char* hex;
    } cases[] = {
        {0, "00"},
        {1, "01"},
        {252, "fc"},
        {253, "fdfd00"},
        {254, "fdfe00"},
        {0xFFFF, "fdffff"},
        {0x10000, "fe00000100"},
        {0x02000000, "fe00000002"},
        {0xFFFFFFFF, "feffffffff"},
        {0x100000000ULL, "ff0000000001000000"},
        {std::numeric_limits<uint64_t>::max(), "ffffffffffffffffff"},
    };
    for (const auto& c : cases) {
        CDataStream ss(SER_NETWORK, PROTOCOL_VERSION_FOR_TEST);
        WriteCompactSize(ss, c.n);
        EXPECT_EQ(HexOf(ss.str()), c.hex) << c.n;
        // The size function has its own boundaries to keep in step with the writer: 252 gives 1,
        // 253 gives 3, 0x10000 gives 5.
        EXPECT_EQ(GetSizeOfCompactSize(c.n), ss.size()) << c.n;
    }
}

// The limit is inclusive: fe 00 00 00 02 is 0x02000000, or 33554432, which equals MAX_SIZE and is
// still accepted.
TEST(Serialize, CompactSizeReadsCanonicalFormsUpToMaxSize)
{
    const struct {
        const char* hex;
        uint64_t n;
    } cases[] = {
        {"00", 0},
        {"fc", 252},
        {"fdfd00", 253},
        {"fdffff", 0xFFFF},
        {"fe00000100", 0x10000},
        {"fe00000002", 33554432},
    };
    for (const auto& c : cases) {
        CDataStream ss = StreamFromHex(c.hex);
        EXPECT_EQ(ReadCompactSize(ss), c.n) << c.hex;
        EXPECT_TRUE(ss.empty()) << c.hex;
    }
}

// The first six inputs hold values that fit a shorter form, such as fd fc 00 for 252. The others
// are in shortest form but above the limit, starting with 33554433, one too many.
TEST(Serialize, CompactSizeRejectsLongFormsAndOversizedValues)
{
    const char* const nonCanonical = "non-canonical ReadCompactSize()";
    const char* const tooLarge = "ReadCompactSize() : size too large";
    const struct {
        const char* hex;
        const char* text;
    } cases[] = {
        {"fd0000", nonCanonical},
        {"fdfc00", nonCanonical},
        {"fe00000000", nonCanonical},
        {"feffff0000", nonCanonical},
        {"ff0000000000000000", nonCanonical},
        {"ffffffffff00000000", nonCanonical},
        {"fe01000002", tooLarge},
        {"feffffffff", tooLarge},
        {"ff0000000001000000", tooLarge},
        {"ffffffffffffffffff", tooLarge},
    };
    for (const auto& c : cases) {
        CDataStream ss = StreamFromHex(c.hex);
        EXPECT_FAILURE_TEXT(ReadCompactSize(ss), c.text) << c.hex;
    }
}

TEST(Serialize, CompactSizeRoundTripsAroundEveryBoundary)
{
    for (int power = 0; power <= 63; power++) {
        for (int delta = -1; delta <= 1; delta++) {
            // The sum is unsigned, so a delta of -1 wraps into a subtraction: power 0 gives 0, 1
            // and 2, and power 63 ends at 2^63 + 1 without overflow.
            uint64_t n = (uint64_t(1) << power) + delta;
            CDataStream ss(SER_DISK, CLIENT_VERSION_FOR_TEST);
            WriteCompactSize(ss, n);
            if (n <= MAX_SIZE) {
                EXPECT_EQ(ReadCompactSize(ss), n);
            } else {
                // The writer has no limit, so these values are written and only refused on
                // reading.
                EXPECT_FAILURE_TEXT(ReadCompactSize(ss), "ReadCompactSize() : size too large") << n;
            }
        }
    }
}

// The form is judged after its bytes were taken: fd fc 00 is gone and only aa remains. Code that
// catches the failure cannot read the size again from the same place.
TEST(Serialize, FailedCompactSizeKeepsTakenBytesConsumed)
{
    CDataStream ss = StreamFromHex("fdfc00aa");
    EXPECT_FAILURE_TEXT(ReadCompactSize(ss), "non-canonical ReadCompactSize()");
    ASSERT_EQ(ss.size(), 1u);
    EXPECT_EQ((unsigned char)ss[0], 0xaa);
}

// Seven bits go into each byte, highest group first, with the top bit set on all but the last.
// Each higher group is stored less one, which gives every number a single form: for 128 the low
// group is 0 and the next is 1 - 1 = 0, hence 80 00. In the same way 16512 is the first number to
// need three bytes.
TEST(Serialize, VarIntKnownForms)
{
    const struct {
        uint64_t n;
        const char* hex;
    } cases[] = {
        {0, "00"},
        {127, "7f"},
        {128, "8000"},
        {255, "807f"},
        {256, "8100"},
        {16383, "fe7f"},
        {16384, "ff00"},
        {16511, "ff7f"},
        {16512, "808000"},
        {65535, "82fe7f"},
        {0xFFFFFFFFULL, "8efefefe7f"},
        {std::numeric_limits<uint64_t>::max(), "80fefefefefefefefe7f"},
    };
    for (const auto& c : cases) {
        CDataStream ss(SER_DISK, CLIENT_VERSION_FOR_TEST);
        WriteVarInt<CDataStream, uint64_t>(ss, c.n);
        EXPECT_EQ(HexOf(ss.str()), c.hex) << c.n;
        EXPECT_EQ(GetSizeOfVarInt<uint64_t>(c.n), ss.size()) << c.n;
        // The extra parentheses keep the comma of the template arguments from splitting the
        // macro's arguments.
        EXPECT_EQ((ReadVarInt<CDataStream, uint64_t>(ss)), c.n) << c.hex;
        EXPECT_TRUE(ss.empty());

        // The field width must not affect the bytes, so values that fit 32 bits are also written
        // from a uint32_t and compared with the same hex.
        if (c.n <= 0xFFFFFFFFULL) {
            CDataStream ss32(SER_DISK, CLIENT_VERSION_FOR_TEST);
            uint32_t n32 = (uint32_t)c.n;
            ss32 << VARINT(n32);
            EXPECT_EQ(HexOf(ss32.str()), c.hex) << c.n;
            // Starts at 1 so that the case 0 fails if the read stores nothing.
            uint32_t nRead = 1;
            ss32 >> VARINT(nRead);
            EXPECT_EQ(nRead, n32);
        }
    }
}

TEST(Serialize, VarIntRoundTripsEveryPowerOfTwo)
{
    for (int power = 0; power <= 63; power++) {
        for (int delta = -1; delta <= 1; delta++) {
            uint64_t n = (uint64_t(1) << power) + delta;
            CDataStream ss(SER_DISK, CLIENT_VERSION_FOR_TEST);
            ss << VARINT(n);
            uint64_t nRead = 0;
            ss >> VARINT(nRead);
            EXPECT_EQ(nRead, n);
            EXPECT_TRUE(ss.empty());
        }
    }
}

TEST(Serialize, VarIntSignedAndOverflowBehaviour)
{
    // A negative value goes out as its low seven bits and comes back as that non-negative number.
    const struct {
        // For -200 the low seven bits are 0111000, so the single byte 38 goes out and 56 comes
        // back. Fields that may be negative therefore do not survive this form.
        int32_t n;
        const char* hex;
        int32_t nBack;
    } cases[] = {
        {-1, "7f", 127},
        {-128, "00", 0},
        {-200, "38", 56},
        {0x7FFFFFFF, "86fefefe7f", 0x7FFFFFFF},
        {1000000, "bc8340", 1000000},
    };
    for (const auto& c : cases) {
        CDataStream ss(SER_DISK, CLIENT_VERSION_FOR_TEST);
        int32_t n = c.n;
        ss << VARINT(n);
        EXPECT_EQ(HexOf(ss.str()), c.hex) << c.n;
        int32_t nRead = 0;
        ss >> VARINT(nRead);
        EXPECT_EQ(nRead, c.nBack) << c.n;
    }

    // The reader does not detect overflow: the value wraps to the width of the field.
    CDataStream ss = StreamFromHex("80fefefefefefefefe7f");
    // The bytes are the form of the largest 64-bit value. A 32-bit field keeps its low 32 bits,
    // all ones, so nRead ends at 0xFFFFFFFF and no failure is raised.
    uint32_t n32 = 0;
    ss >> VARINT(n32);
    EXPECT_EQ(n32, 0xFFFFFFFFu);
}

TEST(Serialize, FixedWidthValuesAreLittleEndian)
{
    CDataStream ss(SER_NETWORK, PROTOCOL_VERSION_FOR_TEST);
    // The casts choose the width: each value is written at the size of its C++ type, bool as one
    // byte 01 or 00, and floating-point numbers as their IEEE 754 bits. 1.0 is 0x3ff0000000000000,
    // which appears reversed as 000000000000f03f.
    ss << (char)'a' << (signed char)-2 << (unsigned char)0xFE << (int16_t)-2 << (uint16_t)0x0102
       << (int32_t)-2 << (uint32_t)0x01020304 << (int64_t)-2 << (uint64_t)0x0102030405060708ULL
       << true << false << 1.0 << -2.5f;
    EXPECT_EQ(HexOf(ss.str()),
              "61" "fe" "fe" "feff" "0201" "feffffff" "04030201" "feffffffffffffff" "0807060504030201"
              "01" "00" "000000000000f03f" "000020c0");

    char c;
    signed char sc;
    unsigned char uc;
    int16_t i16;
    uint16_t u16;
    int32_t i32;
    uint32_t u32;
    int64_t i64;
    uint64_t u64;
    bool fTrue, fFalse;
    double d;
    float f;
    // Nothing in the stream tells the types apart, so the reads must repeat the order and widths
    // of the writes.
    ss >> c >> sc >> uc >> i16 >> u16 >> i32 >> u32 >> i64 >> u64 >> fTrue >> fFalse >> d >> f;
    EXPECT_EQ(c, 'a');
    EXPECT_EQ(sc, -2);
    EXPECT_EQ(uc, 0xFE);
    EXPECT_EQ(i16, -2);
    EXPECT_EQ(u16, 0x0102);
    EXPECT_EQ(i32, -2);
    EXPECT_EQ(u32, 0x01020304u);
    EXPECT_EQ(i64, -2);
    EXPECT_EQ(u64, 0x0102030405060708ULL);
    EXPECT_TRUE(fTrue);
    EXPECT_FALSE(fFalse);
    EXPECT_EQ(d, 1.0);
    EXPECT_EQ(f, -2.5f);
    EXPECT_TRUE(ss.empty());
}

// The count grows from one byte to three at 253 elements: 252 of them make 1 + 252 = 253 bytes,
// and 253 make 3 + 253 = 256.
TEST(Serialize, StringsAndVectorsCarryTheirCount)
{
    const struct {
        std::vector<unsigned char> v;
        const char* hexPrefix;
        size_t nSize;
    } cases[] = {
        {{}, "00", 1},
        {{0xAB}, "01ab", 2},
        {std::vector<unsigned char>(252, 1), "fc01", 253},
        {std::vector<unsigned char>(253, 1), "fdfd0001", 256},
        {std::vector<unsigned char>(0x10000, 2), "fe0000010002", 0x10000 + 5},
    };
    for (const auto& c : cases) {
        CDataStream ss(SER_NETWORK, PROTOCOL_VERSION_FOR_TEST);
        ss << c.v;
        EXPECT_EQ(ss.size(), c.nSize);
        EXPECT_EQ(GetSerializeSize(c.v, SER_NETWORK, PROTOCOL_VERSION_FOR_TEST), c.nSize);
        // Searching backwards from position 0 can only match at the very start, so this tests that
        // the text begins with the prefix.
        EXPECT_EQ(HexOf(ss.str()).rfind(c.hexPrefix, 0), 0u);

        // The same bytes as a string.
        std::string str(c.v.begin(), c.v.end());
        CDataStream ssStr(SER_NETWORK, PROTOCOL_VERSION_FOR_TEST);
        ssStr << str;
        EXPECT_EQ(ssStr.str(), ss.str());

        // The targets start with other contents to show that reading replaces them and does not
        // append.
        std::vector<unsigned char> vRead{9, 9};
        ss >> vRead;
        EXPECT_EQ(vRead, c.v);
        std::string strRead = "junk";
        ssStr >> strRead;
        EXPECT_EQ(strRead, str);
    }

    std::vector<uint16_t> vShort{1, 0x0203};
    std::vector<std::string> vStr{"ab", "", "c"};
    CDataStream ss(SER_DISK, CLIENT_VERSION_FOR_TEST);
    ss << vShort << vStr;
    // Counts nest: two shorts of two bytes each, then three strings, each with its own count, so
    // the empty string is a lone 00.
    EXPECT_EQ(HexOf(ss.str()), "02" "0100" "0302" "03" "026162" "00" "0163");
    std::vector<uint16_t> vShortRead;
    std::vector<std::string> vStrRead;
    ss >> vShortRead >> vStrRead;
    EXPECT_EQ(vShortRead, vShort);
    EXPECT_EQ(vStrRead, vStr);
}

// A count of 30000000 is below MAX_SIZE and passes the size check, so only the reader's stepwise
// growth bounds the memory. It enlarges the vector by at most 5000000 bytes before reading into
// it, and the first such read already fails on the 10 bytes present.
TEST(Serialize, ForgedByteVectorCountCostsOneStep)
{
    CDataStream ss(SER_NETWORK, PROTOCOL_VERSION_FOR_TEST);
    WriteCompactSize(ss, 30000000);
    ss.write("0123456789", 10);
    std::vector<unsigned char> v;
    EXPECT_FAILURE_TEXT(ss >> v, "CDataStream::read() : end of data");
    EXPECT_EQ(v.size(), 5000000u);
    EXPECT_EQ(ss.size(), 10u); // the failed block read took nothing
}

TEST(Serialize, ForgedElementVectorCountGrowsInBoundedSteps)
{
    CDataStream ss(SER_NETWORK, PROTOCOL_VERSION_FOR_TEST);
    WriteCompactSize(ss, 30000000);
    ss << (uint32_t)7 << (uint32_t)8;
    std::vector<uint32_t> v;
    EXPECT_FAILURE_TEXT(ss >> v, "CDataStream::read() : end of data");
    // A step is measured in bytes, so it holds 5000000 / 4 = 1250000 elements. Two of them were
    // read before the third ran out of data, and those two stay in the vector.
    EXPECT_EQ(v.size(), 5000000u / sizeof(uint32_t));
    EXPECT_EQ(v[0], 7u);
    EXPECT_EQ(v[1], 8u);
}

// The stated length is compared with the limit before any character is read. For 257 the three
// length bytes are consumed, 257 characters stay in the stream and the target keeps its old text;
// 256 still passes.
TEST(Serialize, LimitedStringRefusesLongerLengthBeforeReadingIt)
{
    for (size_t nLen : {0u, 255u, 256u, 257u}) {
        CDataStream ss(SER_NETWORK, PROTOCOL_VERSION_FOR_TEST);
        ss << std::string(nLen, 'x');
        std::string str = "old";
        if (nLen <= 256) {
            ss >> LIMITED_STRING(str, 256);
            EXPECT_EQ(str, std::string(nLen, 'x'));
        } else {
            EXPECT_FAILURE_TEXT(ss >> LIMITED_STRING(str, 256), "String length limit exceeded");
            EXPECT_EQ(ss.size(), nLen); // only the length was taken
            EXPECT_EQ(str, "old");
        }
    }
}

TEST(Serialize, MapsInKeyOrderAndSetsReplaceContents)
{
    std::map<int32_t, std::string> m;
    m[3] = "c";
    m[-1] = "a";
    m[2] = "b";
    CDataStream ss(SER_DISK, CLIENT_VERSION_FOR_TEST);
    ss << m;
    // Entries follow the map's own signed order, so key -1, written as ffffffff, comes before 2
    // and 3 whatever the order of insertion.
    EXPECT_EQ(HexOf(ss.str()), "03" "ffffffff0161" "020000000162" "030000000163");
    // The entry with key 9 must be gone after the read, as the contents are replaced, not merged.
    std::map<int32_t, std::string> mRead{{9, "stale"}};
    ss >> mRead;
    EXPECT_EQ(mRead, m);

    std::set<uint16_t> s{5, 1, 3};
    ss << s;
    EXPECT_EQ(HexOf(ss.str()), "03" "0100" "0300" "0500");
    std::set<uint16_t> sRead{42};
    ss >> sRead;
    EXPECT_EQ(sRead, s);

    // A pair is its two members one after the other, with no count of its own.
    std::pair<uint8_t, std::string> p(7, "x");
    ss << p;
    EXPECT_EQ(HexOf(ss.str()), "07" "0178");
    std::pair<uint8_t, std::string> pRead;
    ss >> pRead;
    EXPECT_EQ(pRead, p);
}

TEST(Serialize, FlatDataHasNoLengthAndFillsExactlyItsRange)
{
    unsigned char pch[4] = {1, 2, 3, 4};
    CDataStream ss(SER_NETWORK, PROTOCOL_VERSION_FOR_TEST);
    ss << FLATDATA(pch);
    EXPECT_EQ(HexOf(ss.str()), "01020304");
    // A byte beyond the array, to show that the read stops after sizeof(pchRead) bytes and leaves
    // it in the stream.
    ss.write("\x05", 1);
    unsigned char pchRead[4] = {0};
    ss >> FLATDATA(pchRead);
    EXPECT_EQ(std::memcmp(pch, pchRead, 4), 0);
    EXPECT_EQ(ss.size(), 1u);
    EXPECT_EQ(GetSerializeSize(FLATDATA(pch), SER_NETWORK, 0), 4u);
}

TEST(Serialize, RecordRoutineReadsWritesAndSizesAlike)
{
    CTestRecord rec;
    rec.nVersion = 3;
    rec.nHeightVar = 16512;
    rec.nValue = -5;
    rec.strComment = "hello";
    rec.vchData = {0xde, 0xad};
    std::memcpy(rec.pchMagic, "\x90\xc4\xfd\xe9", 4);
    rec.nNewField = 0x11223344;

    // The same record in three settings: a disk stream holds all seven fields, a hash stream lacks
    // the leading 03000000 of nVersion, and version 60000 lacks the trailing 44332211 of
    // nNewField.
    const struct {
        int nType;
        int nVersion;
        const char* hex;
    } cases[] = {
        {SER_DISK, CLIENT_VERSION_FOR_TEST,
         "03000000" "808000" "fbffffffffffffff" "0568656c6c6f" "02dead" "90c4fde9" "44332211"},
        {SER_GETHASH, PROTOCOL_VERSION_FOR_TEST,
         "808000" "fbffffffffffffff" "0568656c6c6f" "02dead" "90c4fde9" "44332211"},
        {SER_NETWORK, 60000, "03000000" "808000" "fbffffffffffffff" "0568656c6c6f" "02dead" "90c4fde9"},
    };
    for (const auto& c : cases) {
        CDataStream ss(c.nType, c.nVersion);
        ss << rec;
        EXPECT_EQ(HexOf(ss.str()), c.hex);
        EXPECT_EQ(GetSerializeSize(rec, c.nType, c.nVersion), ss.size());
        EXPECT_EQ(rec.GetSerializeSize(c.nType, c.nVersion), ss.size());

        CTestRecord back;
        ss >> back;
        EXPECT_TRUE(ss.empty());
        // Fields that the stream left out keep the zero a new record starts with, so they are
        // cleared in the expectation as well.
        CTestRecord expected = rec;
        if (c.nType & SER_GETHASH)
            expected.nVersion = 0;
        if (c.nVersion < 70000)
            expected.nNewField = 0;
        EXPECT_TRUE(back == expected);
    }

    // The comment is limited to 16 bytes when read back.
    rec.strComment = std::string(17, 'z');
    CDataStream ss(SER_DISK, CLIENT_VERSION_FOR_TEST);
    ss << rec;
    CTestRecord back;
    EXPECT_FAILURE_TEXT(ss >> back, "String length limit exceeded");
}

TEST(Serialize, MemberRecordsInsideContainers)
{
    CRawBlob32 a, b;
    for (int i = 0; i < 32; i++) {
        a.data[i] = (unsigned char)i;
        b.data[i] = (unsigned char)(255 - i);
    }
    std::vector<CRawBlob32> v{a, b};
    std::map<std::string, std::vector<CRawBlob32>> m{{"k", v}};
    CDataStream ss(SER_GETHASH, PROTOCOL_VERSION_FOR_TEST);
    ss << m;
    // One byte for the map's count, two for the key "k", one for the vector's count and 2 * 32 for
    // the blobs, which add nothing of their own.
    EXPECT_EQ(ss.size(), 1u + 2u + 1u + 64u);
    EXPECT_EQ(GetSerializeSize(m, SER_GETHASH, PROTOCOL_VERSION_FOR_TEST), ss.size());
    EXPECT_EQ(GetSerializeSize(a, SER_GETHASH, 0), 32u);
    EXPECT_EQ((unsigned char)ss[4], 0u); // first byte of a, right after the counts and key
    std::map<std::string, std::vector<CRawBlob32>> mRead;
    ss >> mRead;
    ASSERT_EQ(mRead["k"].size(), 2u);
    EXPECT_TRUE(mRead["k"][0] == a);
    EXPECT_TRUE(mRead["k"][1] == b);
}

TEST(Serialize, SizeComputerCountsWithoutStoring)
{
    CSizeComputer sc(SER_NETWORK, PROTOCOL_VERSION_FOR_TEST);
    sc << (uint32_t)1 << std::string(300, 'a') << std::vector<uint64_t>(3);
    // 4 for the integer, 3 + 300 for the string whose count needs the long form, and 1 + 3 * 8 for
    // the vector.
    EXPECT_EQ(sc.size(), 4u + 3u + 300u + 1u + 24u);
    EXPECT_EQ(sc.GetType(), SER_NETWORK);
    EXPECT_EQ(sc.GetVersion(), PROTOCOL_VERSION_FOR_TEST);
}

// Records test the type with a bit mask, so each flag has to be a separate bit. MAX_SIZE is
// 0x02000000, or 32 MiB.
TEST(Serialize, TypeFlags)
{
    EXPECT_EQ(SERTYPE_NETWORK, 1);
    EXPECT_EQ(SERTYPE_DISK, 2);
    EXPECT_EQ(SERTYPE_HASH, 4);
    EXPECT_EQ(MAX_SIZE, 33554432u);
}
