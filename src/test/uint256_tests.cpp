/*
 * Checks the fixed-width unsigned integers uint160, uint256 and uint512: compact form, hex and
 * byte conversion, arithmetic, shifts, comparison, hashing and serialization. Most tests compare
 * against tables or constants, with Pow2 supplying numbers that have a single bit set. Division is
 * also compared with BitSerialQuotient over pseudo-random operands drawn from a fixed seed, so a
 * failure repeats on the next run. Byte order matters throughout: storage begins with the least
 * significant byte, while hex text begins with the most significant digit.
 */
#include "uint256.h"

#include "serialize.h"
#include "streams.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

// Shifting 1 left by n leaves just bit n set. For n of 256 or more the bit falls off the top and
// the result is zero, which the Shifts test checks.
uint256 Pow2(unsigned int n)
{
    uint256 x = 1;
    x <<= n;
    return x;
}

// strHex is the magnitude alone, with the sign in fNegative: 0x04923456 stands for 12345600 with
// fNegative true.
struct CompactCase {
    uint32_t nCompact;
    std::string strHex; // expected number
    bool fNegative;
    bool fOverflow;
};

TEST(uint256_tests, SetCompactTable)
{
    // The top byte is a size in bytes, bit 0x00800000 the sign and the low 23 bits the mantissa,
    // which is scaled by 256^(size - 3). 0x05009234 has size 5, so 0x9234 moves left 16 bits to
    // 0x92340000; 0x01123456 has size 1, so 0x123456 moves right 16 bits to 0x12. A sign bit on a
    // value that ends up zero is not reported as negative. 0x22000001 is 2^248 and fits, while
    // 0x22000100 would be 2^256 and overflows.
    const CompactCase cases[] = {
        {0x00000000, "0", false, false},
        {0x00123456, "0", false, false},
        {0x01003456, "0", false, false},
        {0x02000056, "0", false, false},
        {0x03000000, "0", false, false},
        {0x04000000, "0", false, false},
        {0x00923456, "0", false, false},
        {0x01803456, "0", false, false},
        {0x02800056, "0", false, false},
        {0x03800000, "0", false, false},
        {0x04800000, "0", false, false},
        {0x01123456, "12", false, false},
        {0x02123456, "1234", false, false},
        {0x03123456, "123456", false, false},
        {0x04123456, "12345600", false, false},
        {0x04923456, "12345600", true, false},
        {0x05009234, "92340000", false, false},
        {0x20123456, "1234560000000000000000000000000000000000000000000000000000000000", false, false},
        {0x1d00ffff, "00000000ffff0000000000000000000000000000000000000000000000000000", false, false},
        {0xff123456, "0", false, true},
        {0x23000001, "0", false, true},
        {0x22000100, "0", false, true},
        {0x21010000, "0", false, true},
        {0x22000001, "0100000000000000000000000000000000000000000000000000000000000000", false, false},
        {0x21000100, "0100000000000000000000000000000000000000000000000000000000000000", false, false},
        {0x20010000, "0100000000000000000000000000000000000000000000000000000000000000", false, false},
    };
    for (const CompactCase& c : cases) {
        // Both flags start as the opposite of what is expected, so a flag that SetCompact failed
        // to write would show up.
        bool fNegative = !c.fNegative;
        bool fOverflow = !c.fOverflow;
        uint256 num;
        num.SetCompact(c.nCompact, &fNegative, &fOverflow);
        EXPECT_EQ(num, uint256(c.strHex)) << std::hex << c.nCompact;
        EXPECT_EQ(fNegative, c.fNegative) << std::hex << c.nCompact;
        EXPECT_EQ(fOverflow, c.fOverflow) << std::hex << c.nCompact;
    }
    // Both outputs are optional.
    uint256 num;
    // The sign bit is set here, yet the number is the plain magnitude; without the output pointer
    // the caller cannot tell that it was negative.
    num.SetCompact(0x04923456);
    EXPECT_EQ(num, uint256(0x12345600));
}

TEST(uint256_tests, GetCompactTable)
{
    // The number itself is unsigned, so the sign is handed to GetCompact as an argument. Zero
    // comes out as 0x00000000 whatever the sign.
    struct Case {
        uint256 num;
        bool fNegative;
        uint32_t nCompact;
    };
    // A mantissa whose top bit is set would read as negative, so it is moved down one byte and the
    // size goes up by one: 0x80 becomes 0x02008000, not 0x01800000. For the same reason ~0, which
    // is 32 bytes wide, gets size 0x21. Digits below the mantissa are dropped.
    const Case cases[] = {
        {uint256(0), false, 0x00000000},
        {uint256(0), true, 0x00000000},
        {uint256(0x12), false, 0x01120000},
        {uint256(0x80), false, 0x02008000},
        {uint256(0x1234), false, 0x02123400},
        {uint256(0x123456), false, 0x03123456},
        {uint256(0x12345600), false, 0x04123456},
        {uint256(0x12345600), true, 0x04923456},
        {uint256(0x92340000), false, 0x05009234},
        {uint256("00000000ffff0000000000000000000000000000000000000000000000000000"), false, 0x1d00ffff},
        {~uint256(0), false, 0x2100ffff},
        {Pow2(255), false, 0x21008000},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.num.GetCompact(c.fNegative), c.nCompact) << c.num.GetHex();
}

TEST(uint256_tests, CompactRoundTrip)
{
    // Every 1..3-byte mantissa position survives a SetCompact/GetCompact round trip.
    for (uint32_t nSize = 1; nSize <= 32; nSize++) {
        // All three mantissas keep bit 0x00800000 clear, so none of them encodes a negative
        // number.
        for (uint32_t nMantissa : {0x010000u, 0x123456u, 0x7fffffu}) {
            uint32_t nCompact = (nSize << 24) | nMantissa;
            bool fNegative, fOverflow;
            uint256 num;
            num.SetCompact(nCompact, &fNegative, &fOverflow);
            // Even at size 32 the shift is 232 bits and the mantissa is below 2^23, so the number
            // stays below 2^255.
            ASSERT_FALSE(fOverflow);
            uint256 back;
            back.SetCompact(num.GetCompact(), nullptr, nullptr);
            // Numbers are compared, not compact values, since small sizes lose mantissa bytes:
            // 0x01123456 decodes to 0x12, which encodes as 0x01120000.
            EXPECT_EQ(back, num) << std::hex << nCompact;
        }
    }
}

TEST(uint256_tests, SetHexTable)
{
    struct Case {
        std::string strText;
        uint256 expected;
    };
    // Leading whitespace and a 0x prefix in either case are skipped, and reading stops at the
    // first character that is not a hex digit, so "12 34" gives 0x12 and "x12" gives 0. Surplus
    // leading digits are dropped: a 1 followed by 64 zeros loses the 1.
    const Case cases[] = {
        {"0x1", uint256(1)},
        {"1", uint256(1)},
        {"0000001", uint256(1)},
        {"  0X00ff", uint256(255)},
        {"\t\n\v\f\r ff", uint256(255)},
        {"12 34", uint256(0x12)},
        {"abcdefg", uint256(0xabcdef)},
        {"ABCDEF", uint256(0xabcdef)},
        {"", uint256(0)},
        {"x12", uint256(0)},
        {"0x", uint256(0)},
        {"1" + std::string(64, '0'), uint256(0)},
        {"123", uint256(0x123)},
        {"0x8000000000000000000000000000000000000000000000000000000000000000", Pow2(255)},
    };
    for (const Case& c : cases) {
        // Starts with all bits set, so digits that SetHex failed to clear would remain visible,
        // above all in the rows that expect zero.
        uint256 num(~uint256(0));
        num.SetHex(c.strText);
        EXPECT_EQ(num, c.expected) << "'" << c.strText << "'";
    }
    // Only the last 40 digits count for 160 bits.
    uint160 n160;
    n160.SetHex("ff" + std::string(39, '0') + "1");
    EXPECT_EQ(n160, uint160(1));
}

TEST(uint256_tests, HexAndBytes)
{
    const uint256 one(1);
    EXPECT_EQ(one.GetHex(), std::string(63, '0') + "1");
    EXPECT_EQ(one.ToString(), one.GetHex());
    std::vector<unsigned char> raw(one.begin(), one.end());
    std::vector<unsigned char> expected(32, 0);
    // The value 1 sits in the first stored byte, although GetHex prints it as the last digit.
    expected[0] = 1;
    EXPECT_EQ(raw, expected);

    // GetHex prints the stored bytes last to first.
    std::vector<unsigned char> vch(32);
    for (int i = 0; i < 32; i++)
        vch[i] = (unsigned char)i;
    uint256 num(vch);
    EXPECT_EQ(num.GetHex(), "1f1e1d1c1b1a191817161514131211100f0e0d0c0b0a09080706050403020100");
    EXPECT_EQ(uint256(num.GetHex()), num);

    // With one repeated byte the order cannot matter, so this checks width alone: 64 bytes give
    // 128 digits.
    uint512 n512(std::vector<unsigned char>(64, 0xab));
    std::string strAb;
    for (int i = 0; i < 64; i++)
        strAb += "ab";
    EXPECT_EQ(n512.GetHex(), strAb);
    EXPECT_EQ(uint512(n512.GetHex()), n512);
}

TEST(uint256_tests, VectorSize)
{
    EXPECT_NO_THROW(uint160(std::vector<unsigned char>(20, 1)));
    EXPECT_NO_THROW(uint256(std::vector<unsigned char>(32, 1)));
    EXPECT_NO_THROW(uint512(std::vector<unsigned char>(64, 1)));
    // Covers empty input, one byte too few, one too many, and the length that would suit a
    // uint256.
    for (size_t n : {0, 19, 21, 32}) {
        try {
            uint160 num{std::vector<unsigned char>(n, 1)};
            ADD_FAILURE() << "no throw for size " << n;
        } catch (const uint_error& e) {
            // The exception is caught by hand so that its text can be compared as well as its
            // type.
            EXPECT_STREQ(e.what(), "Converting vector of wrong size to base_uint");
        }
    }
    EXPECT_THROW(uint256(std::vector<unsigned char>(31, 1)), uint_error);
    EXPECT_THROW(uint512(std::vector<unsigned char>(32, 1)), uint_error);
}

TEST(uint256_tests, Division)
{
    struct Case {
        uint256 a, b, q;
    };
    // This is 2^128 - 1. Since 2^256 - 1 = (2^128 - 1)(2^128 + 1), dividing ~0 by it gives exactly
    // big + 2.
    const uint256 big("0x00000000000000000000000000000000ffffffffffffffffffffffffffffffff");
    const Case cases[] = {
        {uint256(7), uint256(2), uint256(3)},
        {uint256(1), uint256(2), uint256(0)},
        {uint256(0), uint256(5), uint256(0)},
        {~uint256(0), uint256(1), ~uint256(0)},
        {~uint256(0), ~uint256(0), uint256(1)},
        {~uint256(0), big, big + 2},
        {Pow2(255), Pow2(128), Pow2(127)},
        {uint256(1000000007), uint256(1000), uint256(1000000)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.a / c.b, c.q) << c.a.GetHex() << " / " << c.b.GetHex();
        // Quotient and remainder recombine: a = q*b + r with r < b.
        uint256 r = c.a - c.q * c.b;
        // Subtraction wraps, so a quotient that is too large fails here as well: taking 7 / 2 as 4
        // would make r equal to 2^256 - 1.
        EXPECT_LT(r, c.b);
    }
    uint256 x(7);
    try {
        x /= uint256(0);
        ADD_FAILURE() << "no throw";
    } catch (const uint_error& e) {
        EXPECT_STREQ(e.what(), "Division by zero");
    }
    // After the failed division x reads zero and not 7, so a caller that catches the error cannot
    // count on the old value.
    EXPECT_EQ(x, uint256(0));
}

// Restoring long division one bit at a time: slow and plainly correct, the reference for the
// digit-at-a-time division.
uint256 BitSerialQuotient(const uint256& num, const uint256& d)
{
    // Both must start at zero: r takes in the bits of num from the top while q collects the
    // quotient. For 7 / 2 the last three steps bring r to 1, 3 and 3; the last two subtract 2 and
    // set bits 1 and 0, giving 3. d must not be zero, or r >= d would hold at every step and set
    // every bit of q.
    uint256 q, r;
    for (int i = 255; i >= 0; i--) {
        // Must be read before the shift, which discards bit 255.
        const bool fCarry = r.bits() == 256;
        r <<= 1;
        if (((num >> i).GetLow64() & 1) != 0)
            r += 1;
        // With the shifted-out bit the remainder is at least 2^256, above any divisor.
        if (fCarry || r >= d) {
            // Still exact when the carry was lost: the true remainder is below 2 * d, so the
            // difference fits in 256 bits and the wrapped subtraction yields it.
            r -= d;
            q += Pow2(i);
        }
    }
    return q;
}

TEST(uint256_tests, DivisionMatchesBitSerial)
{
    // Numbers of every width made of digits that stress the quotient estimate: all ones, only
    // the top bit, zero, and random.
    uint64_t nState = 0x9e3779b97f4a7c15ULL;
    // A xorshift generator. The state must never be zero, because zero would only produce zero
    // again.
    auto Next = [&nState]() {
        nState ^= nState << 13;
        nState ^= nState >> 7;
        nState ^= nState << 17;
        return nState;
    };
    // Builds a number from nDigits 32-bit digits, the first one drawn ending up most significant.
    // Leading digits may be zero, so the result can be narrower than asked for, or zero
    // altogether.
    auto Number = [&Next](int nDigits) {
        uint256 x;
        for (int i = 0; i < nDigits; i++) {
            uint32_t nDigit;
            switch (Next() % 4) {
            case 0: nDigit = 0xffffffff; break;
            case 1: nDigit = 0x80000000; break;
            case 2: nDigit = 0; break;
            default: nDigit = (uint32_t)Next(); break;
            }
            x = (x << 32) | uint256(nDigit);
        }
        return x;
    };
    // Known hard cases for the estimate: the first needs the estimate corrected twice, the
    // others land on the add-back step.
    std::vector<std::pair<uint256, uint256>> vCases = {
        {uint256("0x7fffffff800000000000000000000000"), uint256("0x800000000000000000000001")},
        {uint256("0x800000000000000000000003"), uint256("0x200000000000000000000001")},
        {uint256("0x00007fff800000000000000000000000"), uint256("0x000080000000000000000001")},
        {uint256("0x8000000000000000fffffffe00000000"), uint256("0x8000000000000000ffffffff")},
    };
    for (int i = 0; i < 4000; i++) {
        // Between 1 and 8 digits, and 8 * 32 bits fill a uint256 exactly.
        const uint256 a = Number(1 + Next() % 8);
        const uint256 b = Number(1 + Next() % 8);
        // Number can return zero, and dividing by that would throw, so such pairs are left out and
        // fewer than 4000 may be added.
        if (b != 0)
            vCases.push_back({a, b});
    }
    for (const auto& c : vCases) {
        const uint256 q = c.first / c.second;
        ASSERT_EQ(q, BitSerialQuotient(c.first, c.second)) << c.first.GetHex() << " / " << c.second.GetHex();
        EXPECT_LT(c.first - q * c.second, c.second);
    }
}

TEST(uint256_tests, Shifts)
{
    for (unsigned int n = 0; n < 256; n++) {
        uint256 x = Pow2(n);
        // bits() is the position of the highest set bit counted from 1, so it gives 256 for
        // Pow2(255) and 0 for zero.
        EXPECT_EQ(x.bits(), n + 1);
        EXPECT_EQ(x >> (int)n, uint256(1)) << n;
        // Shifting left drops bit 255 for good, so the way back restores every power except
        // Pow2(255).
        EXPECT_EQ((x << 1) >> 1, n < 255 ? x : uint256(0)) << n;
    }
    EXPECT_EQ(Pow2(256), uint256(0));
    EXPECT_EQ(Pow2(300), uint256(0));
    // Shifting by the full width is defined here and gives zero, unlike the same shift on a
    // built-in integer.
    EXPECT_EQ(~uint256(0) >> 256, uint256(0));
    EXPECT_EQ(~uint256(0) >> 255, uint256(1));
    EXPECT_EQ(uint256(0).bits(), 0u);
    // Bits cross word boundaries both ways.
    EXPECT_EQ(uint256(0xffffffffu) << 20, uint256(0xffffffff00000ull));
    // The value is 52 bits wide, with 0xfffff in the second 32-bit word and 0xfff00000 in the
    // first, so the shift has to join parts of both.
    EXPECT_EQ(uint256(0xffffffff00000ull) >> 20, uint256(0xffffffffu));
}

TEST(uint256_tests, Arithmetic)
{
    const uint256 max = ~uint256(0);
    EXPECT_EQ(max + 1, uint256(0));
    EXPECT_EQ(uint256(0) - 1, max);
    EXPECT_EQ(-uint256(1), max);
    uint256 x = max;
    ++x;
    EXPECT_EQ(x, uint256(0));
    --x;
    EXPECT_EQ(x, max);
    // The carry has to leave the lowest 32-bit word; the subtraction below borrows back across the
    // same boundary.
    EXPECT_EQ(uint256(0xffffffffull) + uint256(1), uint256(0x100000000ull));
    EXPECT_EQ(uint256(0x100000000ull) - uint256(1), uint256(0xffffffffull));

    // Products wrap modulo 2^256.
    EXPECT_EQ(Pow2(128) * Pow2(127), Pow2(255));
    EXPECT_EQ(Pow2(128) * Pow2(128), uint256(0));
    // Modulo 2^256, max is -1, and its square is 1.
    EXPECT_EQ(max * max, uint256(1));
    EXPECT_EQ(uint256(0xffffffffffffffffull) * uint256(0xffffffffffffffffull),
              uint256("fffffffffffffffe0000000000000001"));
    uint256 y = uint256(0xffffffffffffffffull);
    y *= 0xffffffffu;
    // (2^64 - 1)(2^32 - 1) = 2^96 - 2^64 - 2^32 + 1, so the carry runs past the 64 bits of the
    // first factor.
    EXPECT_EQ(y, uint256("fffffffeffffffff00000001"));
    EXPECT_EQ(max * 2u, max - 1);

    EXPECT_EQ(uint256(0xf0) ^ uint256(0xff), uint256(0x0f));
    EXPECT_EQ(uint256(0xf0) & uint256(0x3c), uint256(0x30));
    EXPECT_EQ(uint256(0xf0) | uint256(0x0f), uint256(0xff));
    uint256 z = Pow2(200);
    z ^= 3;
    EXPECT_EQ(z, Pow2(200) + 3);
}

TEST(uint256_tests, Comparison)
{
    // The last stored byte is the most significant.
    std::vector<unsigned char> low(32, 0), high(32, 0);
    // low is 255 and high is 2^248. Comparing the bytes from the front would rank them the wrong
    // way round.
    low[0] = 0xff;
    high[31] = 0x01;
    EXPECT_LT(uint256(low), uint256(high));
    EXPECT_EQ(uint256(low).CompareTo(uint256(high)), -1);
    EXPECT_EQ(uint256(high).CompareTo(uint256(low)), 1);
    EXPECT_EQ(uint256(high).CompareTo(uint256(high)), 0);
    EXPECT_TRUE(uint256(5) <= uint256(5));
    EXPECT_TRUE(uint256(5) >= uint256(5));
    EXPECT_TRUE(Pow2(64) > uint256(0xffffffffffffffffull));

    EXPECT_TRUE(uint256(0) == 0);
    EXPECT_TRUE(uint256(0x123456789abcdefull) == 0x123456789abcdefull);
    EXPECT_TRUE(Pow2(64) != 0);
    // The low 64 bits do equal 7, so the comparison has to look at the upper words too.
    EXPECT_FALSE(Pow2(64) + 7 == 7);
    EXPECT_TRUE(!uint256(0));
    EXPECT_FALSE(!Pow2(200));
}

TEST(uint256_tests, GetDouble)
{
    EXPECT_EQ(uint256(0).getdouble(), 0.0);
    EXPECT_EQ(uint256(12345).getdouble(), 12345.0);
    EXPECT_EQ(Pow2(200).getdouble(), std::ldexp(1.0, 200));
    // A double holds 53 significant bits, so the added 2^3 is rounded away next to 2^200.
    EXPECT_EQ((Pow2(200) + Pow2(3)).getdouble(), std::ldexp(1.0, 200));
    EXPECT_EQ(uint160(0xffffffffull).getdouble(), 4294967295.0);
}

TEST(uint256_tests, Trim256)
{
    std::vector<unsigned char> vch(64);
    for (int i = 0; i < 64; i++)
        vch[i] = (unsigned char)i;
    // The first 32 stored bytes are the low half, so trimming amounts to reducing modulo 2^256.
    uint256 low = uint512(vch).trim256();
    EXPECT_EQ(std::vector<unsigned char>(low.begin(), low.end()), std::vector<unsigned char>(vch.begin(), vch.begin() + 32));
}

TEST(uint256_tests, SaltedHash)
{
    const uint256 a("0x0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef");
    const uint256 salt1(1), salt2(2);
    // Known answers: lookup3's two-word result (b << 32 | c) over the eight salted words, computed
    // independently of this code.
    EXPECT_EQ(a.GetHash(salt1), 0x1859060eeea6e7b9ULL);
    EXPECT_EQ(a.GetHash(salt2), 0x5bac70f935e4cc9bULL);
    EXPECT_EQ(a.GetHash(uint256("0xffffffffffffffffffffffffffffffff")), 0x46d531ee62b1d37cULL);
    EXPECT_EQ(uint256(0).GetHash(uint256(0)), 0x326594f32abe6f50ULL);
    // The same number under another salt, and below another number under the same salt, must hash
    // differently: both inputs take part.
    EXPECT_NE(a.GetHash(salt1), a.GetHash(salt2));
    EXPECT_NE(a.GetHash(salt1), uint256(a + 1).GetHash(salt1));
    // Each word of the number reaches the result.
    for (unsigned int n = 0; n < 256; n += 32)
        EXPECT_NE(uint256(0).GetHash(salt1), Pow2(n).GetHash(salt1)) << n;
    // The salt is XORed word by word: flipping the same bit in both cancels out.
    EXPECT_EQ(uint256(a ^ Pow2(77)).GetHash(salt1 ^ Pow2(77)), a.GetHash(salt1));
}

TEST(uint256_tests, SerializeThroughStreams)
{
    // Raw bytes in storage order, no length, through the serialization scheme.
    CDataStream ss(SERTYPE_DISK, 1010000);
    const uint256 one(1);
    // The text begins with the most significant byte, so 0x14, the last pair, is stored and
    // written first.
    const uint160 id = uint160("0x0102030405060708090a0b0c0d0e0f1011121314");
    ss << one << id;
    const std::string str = ss.str();
    // 32 + 20 bytes with nothing between them, so id begins at index 32.
    ASSERT_EQ(str.size(), 52u);
    EXPECT_EQ(str[0], 1);
    EXPECT_EQ(str.substr(1, 31), std::string(31, '\0'));
    EXPECT_EQ((unsigned char)str[32], 0x14);
    EXPECT_EQ((unsigned char)str[51], 0x01);
    EXPECT_EQ(GetSerializeSize(one, SERTYPE_DISK, 1010000), 32u);
    EXPECT_EQ(GetSerializeSize(id, SERTYPE_DISK, 1010000), 20u);

    uint256 oneBack;
    uint160 idBack;
    // The stream carries no lengths or type marks, so values must be read back in the order and
    // with the types they were written.
    ss >> oneBack >> idBack;
    EXPECT_EQ(oneBack, one);
    EXPECT_EQ(idBack, id);
    EXPECT_TRUE(ss.empty());
    // All 52 bytes have been consumed, so a further read has to throw.
    EXPECT_THROW(ss >> oneBack, std::ios_base::failure);
}

} // namespace
