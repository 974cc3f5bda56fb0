/*
 * Checks the pieces of scrypt from the bottom up: the Salsa20/8 core, the block mixing step,
 * PBKDF2 with HMAC-SHA256 and then the whole function, so a failure in an early test usually
 * explains the later ones. The vector tests hold the expected bytes as hex and compare them
 * through HexStr, while the mixing test derives its expectation from direct core calls. The last
 * test covers parameters that must be refused. The tests share no state and need no order.
 */
#include "crypto/scrypt.h"

#include "crypto/common.h"
#include "test/test_tolva.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Gives two lowercase digits per byte, high half first, so byte 0x0a becomes "0a". The comparisons
// are on text, so expected strings must be lowercase too.
std::string HexStr(const unsigned char* p, size_t n)
{
    static const char hexmap[] = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; i++) {
        s += hexmap[p[i] >> 4];
        s += hexmap[p[i] & 15];
    }
    return s;
}

TEST(scrypt_tests, Salsa20_8Core)
{
    // RFC 7914 section 8.
    const std::vector<unsigned char> vchIn = ParseHexForTest(
        "7e879a214f3ec9867ca940e641718f26baee555b8c61c1b50df846116dcd3b1d"
        "ee24f319df9b3d8514121e4b5ac5aa3276021d2909c74829edebc68db8b8c25e");
    const std::string strOut =
        "a41f859c6608cc993b81cacb020cef05044b2181a2fd337dfd7b1c6396682f29"
        "b4393168e3c9e6bcfe6bc5b7a06d96bae424cc102c91745c24ad673dc7618f81";
    // The core works on sixteen 32-bit words, in place. The bytes are loaded and stored as
    // little-endian, so the leading 7e 87 9a 21 is the word 0x219a877e on a host of either byte
    // order.
    uint32_t B[16];
    for (int i = 0; i < 16; i++)
        B[i] = ReadLE32(vchIn.data() + 4 * i);
    salsa20_8(B);
    unsigned char out[64];
    for (int i = 0; i < 16; i++)
        WriteLE32(out + 4 * i, B[i]);
    EXPECT_EQ(HexStr(out, 64), strOut);
}

TEST(scrypt_tests, BlockMixOrder)
{
    // With r = 1 BlockMix is two core calls: Y0 = core(B1 ^ B0), Y1 = core(Y0 ^ B1).
    uint32_t B[32], Y[32], X[16], Y0[16], Y1[16];
    // Each input word differs, so a swapped word or block changes the result: B[0] is 7 and B[1]
    // is 0x01010108.
    for (int i = 0; i < 32; i++)
        B[i] = 0x01010101u * (uint32_t)i + 7;
    for (int i = 0; i < 16; i++)
        X[i] = B[16 + i] ^ B[i];
    salsa20_8(X);
    std::copy(X, X + 16, Y0);
    // X still holds Y0 here; xoring B1 into it gives the input of the second core call.
    for (int i = 0; i < 16; i++)
        X[i] ^= B[16 + i];
    salsa20_8(X);
    std::copy(X, X + 16, Y1);
    // The mixed result replaces B, with Y as working space, so Y0 and Y1 have to be computed from
    // B before this call.
    blockmix_salsa8(B, Y, 1);
    EXPECT_TRUE(std::equal(Y0, Y0 + 16, B));
    EXPECT_TRUE(std::equal(Y1, Y1 + 16, B + 16));

    // With r = 2 the outputs Y0..Y3 are stored as Y0, Y2, Y1, Y3.
    uint32_t C[64], Z[64], W[4][16];
    for (int i = 0; i < 64; i++)
        C[i] = 0x9e3779b9u * (uint32_t)i;
    // The chain starts from the last of the 2 * r = 4 input blocks, words 48 to 63, and each round
    // xors in the next block from the front.
    std::copy(C + 48, C + 64, X);
    for (int k = 0; k < 4; k++) {
        for (int i = 0; i < 16; i++)
            X[i] ^= C[16 * k + i];
        salsa20_8(X);
        std::copy(X, X + 16, W[k]);
    }
    blockmix_salsa8(C, Z, 2);
    // Position k of the result holds output order[k]: the even outputs fill the first half and the
    // odd ones the second, so C[16..31] must equal W[2].
    const int order[4] = {0, 2, 1, 3};
    for (int k = 0; k < 4; k++)
        EXPECT_TRUE(std::equal(W[order[k]], W[order[k]] + 16, C + 16 * k)) << k;
}

// One derivation: c is the iteration count and dkLen the output length in bytes, so strExpected
// has 2 * dkLen digits.
struct PbkdfCase {
    std::string strPassword;
    std::string strSalt;
    uint64_t c;
    size_t dkLen;
    std::string strExpected;
};

TEST(scrypt_tests, PBKDF2_SHA256Vectors)
{
    const PbkdfCase cases[] = {
        // RFC 7914 section 11.
        {"passwd", "salt", 1, 64,
         "55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc49ca9cccf179b645991664b39d77ef317c71b845b1e30bd509112041d3a19783"},
        {"Password", "NaCl", 80000, 64,
         "4ddcd8f60b98be21830cee5ef22701f9641a4418d04c0414aeff08876b34ab56a1d425a1225833549adb841b51c9b3176a272bdebba1d078478f62b397f33c8d"},
        // The RFC 6070 inputs with HMAC-SHA256.
        {"password", "salt", 1, 32, "1205e6fc161dddfb14f8287977a37bcd63783cab6d92f937beb974ae29ac28af"},
        {"password", "salt", 2, 32, "ae47278a53b4057655595c429dcdabb20d3bd8ece4dcaa1d80193424c1e15c69"},
        {"password", "salt", 4096, 32, "c5e99f135ad1f1ab1a7a8b1647f2e6c444cbc2788dc83cdd2b05aa5405d79f43"},
    };
    for (const PbkdfCase& c : cases) {
        std::vector<unsigned char> out(c.dkLen);
        ASSERT_TRUE(PBKDF2_SHA256((const unsigned char*)c.strPassword.data(), c.strPassword.size(),
                                  (const unsigned char*)c.strSalt.data(), c.strSalt.size(), c.c, out.data(), out.size()));
        EXPECT_EQ(HexStr(out.data(), out.size()), c.strExpected) << c.strPassword << " c=" << c.c;
        // Shorter outputs are prefixes, also across the 32-byte block edge.
        for (size_t n : {(size_t)1, (size_t)31, (size_t)33}) {
            // A 32-byte case has no expected digits for n = 33. The limit on c leaves out the
            // 80000-iteration case, which would otherwise be derived three more times.
            if (n > c.dkLen || c.c > 4096)
                continue;
            std::vector<unsigned char> part(n);
            PBKDF2_SHA256((const unsigned char*)c.strPassword.data(), c.strPassword.size(),
                          (const unsigned char*)c.strSalt.data(), c.strSalt.size(), c.c, part.data(), n);
            // Two digits per byte: n = 33 compares 66 digits, the last two coming from the second
            // HMAC block.
            EXPECT_EQ(HexStr(part.data(), n), c.strExpected.substr(0, 2 * n));
        }
    }
}

// One scrypt call with cost N, block size r and parallelism p. The loop assumes a 64-byte output,
// so strExpected must have 128 digits.
struct ScryptCase {
    std::string strPassword;
    std::string strSalt;
    uint64_t N;
    uint32_t r;
    uint32_t p;
    std::string strExpected;
};

TEST(scrypt_tests, RFC7914Vectors)
{
    // RFC 7914 section 12 (the fourth vector needs 1 GiB and is left out).
    const ScryptCase cases[] = {
        {"", "", 16, 1, 1,
         "77d6576238657b203b19ca42c18a0497f16b4844e3074ae8dfdffa3fede21442fcd0069ded0948f8326a753a0fc81f17e8d3e0fb2e0d3628cf35e20c38d18906"},
        {"password", "NaCl", 1024, 8, 16,
         "fdbabe1c9d3472007856e7190d01e9fe7c6ad7cbc8237830e77376634b3731622eaf30d92e22a3886ff109279d9830dac727afb94a83ee6d8360cbdfa2cc0640"},
        {"pleaseletmein", "SodiumChloride", 16384, 8, 1,
         "7023bdcb3afd7348461c06cd81fd38ebfda8fbba904f8e3ea9b543f6545da1f2d5432955613f0fcf62d49705242a9af9e61e85dc0d651e40dfcf017b45575887"},
    };
    for (const ScryptCase& c : cases) {
        unsigned char out[64];
        ASSERT_TRUE(scrypt((const unsigned char*)c.strPassword.data(), c.strPassword.size(),
                           (const unsigned char*)c.strSalt.data(), c.strSalt.size(), out, c.N, c.r, c.p, sizeof(out)));
        EXPECT_EQ(HexStr(out, 64), c.strExpected) << "N=" << c.N;
        // scrypt_hash is the same call; a 32-byte output is the prefix.
        unsigned char out32[32];
        ASSERT_TRUE(scrypt_hash((const unsigned char*)c.strPassword.data(), c.strPassword.size(),
                                (const unsigned char*)c.strSalt.data(), c.strSalt.size(), out32, c.N, c.r, c.p, sizeof(out32)));
        EXPECT_EQ(HexStr(out32, 32), c.strExpected.substr(0, 64));
    }
}

TEST(scrypt_tests, UnusableParameters)
{
    unsigned char out[16];
    const unsigned char pass[] = {'p'};
    // 24 fails because it has two bits set. With N = 2^62 and r = 8 the table would take 128 * 8 *
    // 2^62 = 2^72 bytes, more than a 64-bit size can express.
    struct Case {
        uint64_t N;
        uint32_t r, p;
    };
    // N not a power of two above 1, r or p zero, or scratch sizes that do not fit memory.
    std::vector<Case> cases = {{0, 1, 1}, {1, 1, 1}, {24, 1, 1}, {16, 0, 1}, {16, 1, 0}, {1ull << 62, 8, 1}};
#if !defined(__SANITIZE_ADDRESS__)
    // 128 TiB of scratch: the allocation fails (the address sanitizer aborts on such requests instead).
    cases.push_back({1ull << 40, 1, 1});
#endif
    for (const Case& c : cases) {
        // Filled with a non-zero pattern first, so the zeros found below prove that the refused
        // call cleared the output itself.
        std::fill(out, out + sizeof(out), 0xaa);
        EXPECT_FALSE(scrypt(pass, 1, pass, 1, out, c.N, c.r, c.p, sizeof(out))) << c.N << " " << c.r << " " << c.p;
        for (unsigned char b : out)
            EXPECT_EQ(b, 0);
    }
}

} // namespace
