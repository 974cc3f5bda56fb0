#include "compressor.h"

#include "clientversion.h"
#include "key.h"
#include "pubkey.h"
#include "streams.h"
#include "test/test_tolva.h"
#include "utilstrencodings.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

// The generator point of secp256k1; its y is even. Negating y gives the odd-parity twin.
const std::string G_X = "79be667ef9dcbbac55a06295ce870b07029bfcdb2dce28d959f2815b16f81798";
const std::string G_Y = "483ada7726a3c4655da4fbfc0e1108a8fd17b448a68554199c47d08ffb10d4b8";
const std::string G_Y_NEG = "b7c52588d95c3b9aa25b0403f1eef75702e84bb7597aabe663b82f6f04ef2777";
// x = 5 has no point on the curve.
const std::string NO_POINT_X = "0000000000000000000000000000000000000000000000000000000000000005";
const std::string ID20 = "00112233445566778899aabbccddeeff01234567";

CScript ScriptFromHex(const std::string& hex)
{
    std::vector<unsigned char> v = ParseHexForTest(hex);
    return CScript(v.data(), v.data() + v.size());
}

std::string CompressScriptHex(const CScript& scriptIn)
{
    CScript script = scriptIn;
    CDataStream ss(SER_DISK, CLIENT_VERSION);
    ss << CScriptCompressor(script);
    return HexStr(ss.begin(), ss.end());
}

CScript DecompressScriptHex(const std::string& hex, CDataStream* pRest = nullptr)
{
    std::vector<unsigned char> v = ParseHexForTest(hex);
    CDataStream ss(v, SER_DISK, CLIENT_VERSION);
    CScript script;
    ss >> CScriptCompressor(script);
    if (pRest) *pRest = ss;
    return script;
}

} // namespace

TEST(CompressorTest, AmountKnownCodes)
{
    struct Case {
        uint64_t nAmount;
        uint64_t nCode;
    };
    const Case cases[] = {
        {0, 0},
        {1, 1},
        {10, 2},
        {50, 42},
        {100000000ULL, 9},
        {150000000ULL, 138},
        {5000000000ULL, 50},
        {100000000000ULL, 1000},
        {10000000000000ULL, 100000},
        {1000000000ULL, 10},  // exactly nine zeros: the e = 9 branch with n = 1
        {999999999ULL, 1 + (99999999ULL * 9 + 9 - 1) * 10},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CTxOutCompressor::CompressAmount(c.nAmount), c.nCode) << c.nAmount;
        EXPECT_EQ(CTxOutCompressor::DecompressAmount(c.nCode), c.nAmount) << c.nCode;
    }
}

TEST(CompressorTest, AmountRoundTrips)
{
    // Every small amount and every small code.
    for (uint64_t n = 0; n <= 200000; n++) {
        ASSERT_EQ(CTxOutCompressor::DecompressAmount(CTxOutCompressor::CompressAmount(n)), n) << n;
        ASSERT_EQ(CTxOutCompressor::CompressAmount(CTxOutCompressor::DecompressAmount(n)), n) << n;
    }
    // Each digit times each power of ten, and their neighbours, up to the documented bound.
    const uint64_t nBound = 2000000000000000000ULL;
    for (uint64_t nPow = 1; nPow <= nBound / 2; nPow *= 10) {
        for (uint64_t d = 1; d <= 19 && d * nPow < nBound; d++) {
            for (int64_t delta = -1; delta <= 1; delta++) {
                uint64_t n = d * nPow + delta;
                ASSERT_EQ(CTxOutCompressor::DecompressAmount(CTxOutCompressor::CompressAmount(n)), n) << n;
            }
        }
    }
    // The whole money range of a large supply, in coarse and in odd steps.
    const uint64_t nMax = 21000000ULL * 100000000ULL * 100;
    for (uint64_t n = nMax; n > 1000; n -= n / 997 + 1)
        ASSERT_EQ(CTxOutCompressor::DecompressAmount(CTxOutCompressor::CompressAmount(n)), n) << n;
}

TEST(CompressorTest, SpecialScriptForms)
{
    struct Case {
        const char* name;
        std::string script;
        std::string compressed;
    };
    const Case cases[] = {
        {"key hash", "76a914" + ID20 + "88ac", "00" + ID20},
        {"script hash", "a914" + ID20 + "87", "01" + ID20},
        {"compressed key, even", "2102" + G_X + "ac", "02" + G_X},
        {"compressed key, odd", "2103" + G_X + "ac", "03" + G_X},
        // A compressed key is taken by its header alone, point or not.
        {"compressed key off the curve", "2102" + NO_POINT_X + "ac", "02" + NO_POINT_X},
        {"uncompressed key, even y", "4104" + G_X + G_Y + "ac", "04" + G_X},
        {"uncompressed key, odd y", "4104" + G_X + G_Y_NEG + "ac", "05" + G_X},
    };
    for (const Case& c : cases) {
        CScript script = ScriptFromHex(c.script);
        EXPECT_EQ(CompressScriptHex(script), c.compressed) << c.name;
        EXPECT_EQ(DecompressScriptHex(c.compressed), script) << c.name;
    }
}

TEST(CompressorTest, RawScriptForms)
{
    struct Case {
        const char* name;
        std::string script;
        std::string prefix; // the VarInt(length + 6) before the raw bytes
    };
    const std::string bytes200(400, 'a');
    const Case cases[] = {
        {"empty", "", "06"},
        {"one opcode", "6a", "07"},
        // Uncompressed key shape, but not a point: kept raw (length code 73).
        {"uncompressed key off the curve", "4104" + NO_POINT_X + G_Y + "ac", "49"},
        {"uncompressed header 6", "4106" + G_X + G_Y + "ac", "49"},
        {"key hash with a wrong last opcode", "76a914" + ID20 + "88ad", "1f"},
        {"script hash with a wrong push", "a915" + ID20 + "87", "1d"},
        {"compressed shape with header 4", "2104" + G_X + "ac", "29"},
        {"key hash one byte longer", "76a914" + ID20 + "88ac00", "20"},
        // 200 bytes: code 206 takes two VarInt bytes.
        {"long script", bytes200, "804e"},
    };
    for (const Case& c : cases) {
        CScript script = ScriptFromHex(c.script);
        EXPECT_EQ(CompressScriptHex(script), c.prefix + c.script) << c.name;
        EXPECT_EQ(DecompressScriptHex(c.prefix + c.script), script) << c.name;
    }
}

TEST(CompressorTest, RandomKeysRoundTrip)
{
    for (int i = 0; i < 16; i++) {
        CKey key;
        key.MakeNewKey(i % 2 == 0);
        CPubKey pubkey = key.GetPubKey();
        CScript script;
        script << std::vector<unsigned char>(pubkey.begin(), pubkey.end()) << OP_CHECKSIG;
        std::string hex = CompressScriptHex(script);
        EXPECT_EQ(hex.size(), 66u) << "33 bytes for every key kind";
        EXPECT_EQ(DecompressScriptHex(hex), script);
    }
}

TEST(CompressorTest, SpecialKeyThatDoesNotDecompress)
{
    // Kind 4 with an x that has no point: the script keeps what it held, and the read goes on.
    std::vector<unsigned char> v = ParseHexForTest("04" + NO_POINT_X + "ab");
    CDataStream ss(v, SER_DISK, CLIENT_VERSION);
    CScript script = ScriptFromHex("6a");
    ss >> CScriptCompressor(script);
    EXPECT_EQ(script, ScriptFromHex("6a"));
    ASSERT_EQ(ss.size(), 1u);
    unsigned char ch;
    ss >> ch;
    EXPECT_EQ(ch, 0xab);
}

TEST(CompressorTest, TruncatedInputThrows)
{
    const char* truncated[] = {
        "",                       // no length at all
        "80",                     // VarInt cut short
        "00" "0011223344",        // key hash with 5 of its 20 bytes
        "04" "79be",              // uncompressed key with 2 of its 32 bytes
        "0a" "6a6a6a",            // raw script announcing 4 bytes, holding 3
        "8effffff7f",             // raw script announcing some 33 million bytes
    };
    for (const char* hex : truncated) {
        std::vector<unsigned char> v = ParseHexForTest(hex);
        CDataStream ss(v, SER_DISK, CLIENT_VERSION);
        CScript script;
        EXPECT_THROW(ss >> CScriptCompressor(script), std::ios_base::failure) << hex;
    }
}

TEST(CompressorTest, OutputForm)
{
    struct Case {
        CAmount nValue;
        std::string script;
        std::string compressed;
    };
    const Case cases[] = {
        {5000000000LL, "76a914" + ID20 + "88ac", "32" "00" + ID20},
        // The empty first output of a coin stake: amount code 0 and an empty raw script.
        {0, "", "00" "06"},
        {100000000000LL, "a914" + ID20 + "87", "8668" "01" + ID20},
    };
    for (const Case& c : cases) {
        CTxOut out(c.nValue, ScriptFromHex(c.script));
        CDataStream ss(SER_DISK, CLIENT_VERSION);
        ss << CTxOutCompressor(out);
        EXPECT_EQ(HexStr(ss.begin(), ss.end()), c.compressed);
        EXPECT_EQ(GetSerializeSize(CTxOutCompressor(out), SER_DISK, CLIENT_VERSION), ss.size());
        CTxOut back;
        ss >> CTxOutCompressor(back);
        EXPECT_TRUE(ss.empty());
        EXPECT_EQ(back, out);
    }
}
