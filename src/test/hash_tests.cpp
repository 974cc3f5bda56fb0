/*
 * Checks the general hash helpers against results obtained another way. The double SHA-256,
 * Hash160 and CHashWriter tests rebuild the expected digest from the plain hash classes or from
 * serialized bytes laid out by hand, while MurmurHash3 is compared with a table of constants. The
 * BIP32 test walks a vector file in order, decodes each extended key and derives the hardened ones
 * from the parent stored earlier.
 */
#include "hash.h"
#include "key.h"

#include "crypto/hmac_sha512.h"
#include "crypto/sha256.h"
#include "test/test_tolva.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace {

std::vector<unsigned char> Bytes(const std::string& s)
{
    return std::vector<unsigned char>(s.begin(), s.end());
}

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

/** Digest bytes in the order the hash produced them (uint256::GetHex shows them reversed). */
template <typename T>
std::string DigestHex(const T& num)
{
    return HexStr(num.begin(), num.size());
}

TEST(hash_tests, MurmurHash3Reference)
{
    struct Case {
        std::vector<unsigned char> vchData;
        uint32_t nSeed;
        uint32_t nExpected;
    };
    // Two rows give 0x514E28B7: a single zero byte with seed 0 and an empty input with seed 1. The
    // length is folded into the state at the end, so both reach the final mix with state 1.
    // Lengths 0 to 4 cover every tail size left over by the 4-byte blocks.
    const Case cases[] = {
        {{}, 0x00000000, 0x00000000},
        {{}, 0x00000001, 0x514E28B7},
        {{}, 0xffffffff, 0x81F16F39},
        {{0x21}, 0x00000000, 0x72661CF4},
        {{0x00}, 0x00000000, 0x514E28B7},
        {{0x21, 0x43}, 0x00000000, 0xA0F7B07A},
        {{0x00, 0x00}, 0x00000000, 0x30F4C306},
        {{0x21, 0x43, 0x65}, 0x00000000, 0x7E4A8634},
        {{0x00, 0x00, 0x00}, 0x00000000, 0x85F0B427},
        {{0x21, 0x43, 0x65, 0x87}, 0x00000000, 0xF55B516B},
        {{0x21, 0x43, 0x65, 0x87}, 0x5082EDEE, 0x2362F9DE},
        {{0x00, 0x00, 0x00, 0x00}, 0x00000000, 0x2362F9DE},
        {{0xff, 0xff, 0xff, 0xff}, 0x00000000, 0x76293B50},
        {Bytes("a"), 0x9747b28c, 0x7FA09EA6},
        {Bytes("ab"), 0x9747b28c, 0x74875592},
        {Bytes("abc"), 0x9747b28c, 0xC84A62DD},
        {Bytes("abcd"), 0x9747b28c, 0xF0478627},
        {Bytes("aa"), 0x9747b28c, 0x5D211726},
        {Bytes("aaa"), 0x9747b28c, 0x283E0130},
        {Bytes("aaaa"), 0x9747b28c, 0x5A97808A},
        {Bytes("Hello, world!"), 0x9747b28c, 0x24884CBA},
        {Bytes("The quick brown fox jumps over the lazy dog"), 0x9747b28c, 0x2FA826CD},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MurmurHash3(c.nSeed, c.vchData), c.nExpected) << HexStr(c.vchData.data(), c.vchData.size()) << " seed " << c.nSeed;
}

TEST(hash_tests, DoubleSHA256)
{
    // Hash of nothing is SHA-256 of the 32-byte digest of the empty message.
    const std::vector<unsigned char> vEmpty;
    EXPECT_EQ(DigestHex(Hash(vEmpty.begin(), vEmpty.end())), "5df6e0e2761359d30a8275058e299fcc0381534545f55cf43e41983f5d4c9456");
    unsigned char e[32], ee[32];
    CSHA256().Finalize(e);
    CSHA256().Write(e, 32).Finalize(ee);
    EXPECT_EQ(DigestHex(Hash(vEmpty.begin(), vEmpty.end())), HexStr(ee, 32));

    // 80 bytes, so the first round spans two 64-byte blocks and the splits below fall on both
    // sides of the block boundary.
    const std::vector<unsigned char> vch = Bytes("The quick brown fox jumps over the lazy dog, again and again and again and again");
    unsigned char first[32], second[32];
    CSHA256().Write(vch.data(), vch.size()).Finalize(first);
    CSHA256().Write(first, 32).Finalize(second);
    const uint256 h = Hash(vch.begin(), vch.end());
    EXPECT_EQ(DigestHex(h), HexStr(second, 32));
    // Pointer ranges and element types wider than a byte hash their raw bytes.
    EXPECT_EQ(Hash(vch.data(), vch.data() + vch.size()), h);

    // Two and three ranges hash their concatenation, at every split point.
    for (size_t a = 0; a <= vch.size(); a++) {
        // At a = 0 and at a = 80 one range is empty and has to add nothing.
        ASSERT_EQ(Hash(vch.begin(), vch.begin() + a, vch.begin() + a, vch.end()), h) << a;
        const size_t b = (a + vch.size()) / 2;
        ASSERT_EQ(Hash(vch.begin(), vch.begin() + a, vch.begin() + a, vch.begin() + b, vch.begin() + b, vch.end()), h) << a;
    }

    // CHash256 fed in pieces gives the same.
    CHash256 hasher;
    for (size_t i = 0; i < vch.size(); i += 5)
        hasher.Write(vch.data() + i, std::min<size_t>(5, vch.size() - i));
    uint256 hp;
    hasher.Finalize(hp.begin());
    EXPECT_EQ(hp, h);
    // Pairs of 32-byte hashes, the Merkle step, match the 64-byte specialised path.
    const uint256 left = Hash(vch.begin(), vch.begin() + 10), right = Hash(vch.begin() + 10, vch.end());
    unsigned char pair[64], out[32];
    std::copy(left.begin(), left.end(), pair);
    std::copy(right.begin(), right.end(), pair + 32);
    SHA256D64(out, pair, 1);
    EXPECT_EQ(HexStr(out, 32), DigestHex(Hash(left.begin(), left.end(), right.begin(), right.end())));
}

TEST(hash_tests, Hash160)
{
    const std::vector<unsigned char> vEmpty;
    EXPECT_EQ(DigestHex(Hash160(vEmpty)), "b472a266d0bd89c13706a4132ccfb16f7c3b9fcb");
    EXPECT_EQ(Hash160(vEmpty.begin(), vEmpty.end()), Hash160(vEmpty));

    const std::vector<unsigned char> vch = Bytes("abc");
    unsigned char sha[32], rmd[20];
    CSHA256().Write(vch.data(), vch.size()).Finalize(sha);
    // Hash160 is RIPEMD-160 over the SHA-256 digest, which is why 32 bytes go in and 20 come out.
    CRIPEMD160().Write(sha, 32).Finalize(rmd);
    EXPECT_EQ(DigestHex(Hash160(vch)), HexStr(rmd, 20));

    CHash160 h;
    h.Write(vch.data(), 1).Write(vch.data() + 1, 2);
    uint160 out;
    h.Finalize(out.begin());
    EXPECT_EQ(out, Hash160(vch));
}

TEST(hash_tests, HashWriter)
{
    // Everything written is hashed once, as its serialized bytes.
    CHashWriter ss(SERTYPE_HASH, PROTOCOL_VERSION);
    const uint256 n = uint256("0x0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef");
    ss << n << (int32_t)0x01020304 << std::string("abc");
    std::vector<unsigned char> vchExpected(n.begin(), n.end());
    // The integer is written little-endian and the string as its length byte and its characters.
    // With the 32-byte hash, which has no length prefix, that makes 32 + 4 + 1 + 3 = 40 bytes.
    for (int c : {0x04, 0x03, 0x02, 0x01, 0x03, (int)'a', (int)'b', (int)'c'})
        vchExpected.push_back((unsigned char)c);
    EXPECT_EQ(ss.GetHash(), Hash(vchExpected.begin(), vchExpected.end()));
    EXPECT_EQ(ss.GetType(), SERTYPE_HASH);
    EXPECT_EQ(ss.GetVersion(), PROTOCOL_VERSION);

    // Raw writes and serialization mix freely.
    CHashWriter raw(SERTYPE_HASH, 0);
    raw.write((const char*)vchExpected.data(), 40);
    raw.write((const char*)vchExpected.data() + 40, vchExpected.size() - 40);
    EXPECT_EQ(raw.GetHash(), Hash(vchExpected.begin(), vchExpected.end()));

    // A signed-message hash: two strings, each with its compact-size length.
    const std::string strMagic = "TLX Signed Message:\n", strMessage = "hello";
    CHashWriter msg(SERTYPE_HASH, 0);
    msg << strMagic << strMessage;
    std::vector<unsigned char> vchMsg;
    // One byte is enough for a compact size below 253; here the lengths are 20 and 5. A longer
    // text would need the wider form.
    vchMsg.push_back((unsigned char)strMagic.size());
    vchMsg.insert(vchMsg.end(), strMagic.begin(), strMagic.end());
    vchMsg.push_back((unsigned char)strMessage.size());
    vchMsg.insert(vchMsg.end(), strMessage.begin(), strMessage.end());
    EXPECT_EQ(msg.GetHash(), Hash(vchMsg.begin(), vchMsg.end()));

    // SerializeHash: the hashing type and protocol version unless told otherwise.
    EXPECT_EQ(SerializeHash(n), Hash(n.begin(), n.end()));
    const std::vector<unsigned char> vchBlob = {1, 2, 3};
    const std::vector<unsigned char> vchBlobSer = {3, 1, 2, 3};
    EXPECT_EQ(SerializeHash(vchBlob, SERTYPE_DISK, 1010000), Hash(vchBlobSer.begin(), vchBlobSer.end()));
}

// Base58Check decoding, enough to read the extended keys of the BIP32 vectors.
std::vector<unsigned char> DecodeBase58Check(const std::string& str)
{
    static const std::string ALPHABET = "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz";
    std::vector<unsigned char> b256; // big-endian
    for (char c : str) {
        size_t nDigit = ALPHABET.find(c);
        EXPECT_NE(nDigit, std::string::npos);
        int carry = (int)nDigit;
        // Multiplies the number so far by 58 and adds the digit, starting at the lowest byte. For
        // "64" the digits are 5 and 3: 5 * 58 + 3 = 293 leaves 37 in the low byte and carries 1,
        // giving 01 25 in hex.
        for (auto it = b256.rbegin(); it != b256.rend(); ++it) {
            carry += 58 * (*it);
            *it = (unsigned char)(carry % 256);
            carry /= 256;
        }
        while (carry > 0) {
            b256.insert(b256.begin(), (unsigned char)(carry % 256));
            carry /= 256;
        }
    }
    // Each leading '1' stands for a zero byte, which has no effect on the number's value, so it is
    // put back in front here.
    for (size_t i = 0; i < str.size() && str[i] == '1'; i++)
        b256.insert(b256.begin(), 0);
    EXPECT_GE(b256.size(), 4u);
    const uint256 check = Hash(b256.begin(), b256.end() - 4);
    EXPECT_TRUE(std::equal(b256.end() - 4, b256.end(), check.begin())) << "checksum of " << str;
    b256.resize(b256.size() - 4);
    return b256;
}

/** A 32-byte big-endian number, widened to 512 bits. */
uint512 FromBigEndian(const unsigned char* p)
{
    std::vector<unsigned char> v(p, p + 32);
    // uint512 takes its lowest byte first. The zeros must be appended after the reversal, where
    // they are the high bytes; added before it, they would scale the number by 2^256.
    std::reverse(v.begin(), v.end());
    v.resize(64, 0);
    return uint512(v);
}

std::vector<std::string> SplitLines(const std::string& text)
{
    std::vector<std::string> v;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t e = text.find('\n', pos);
        if (e == std::string::npos)
            e = text.size();
        v.push_back(text.substr(pos, e - pos));
        pos = e + 1;
    }
    return v;
}

TEST(hash_tests, BIP32HashHardenedChildren)
{
    // For each hardened step of the published chains: the child's chain code is the right half
    // of BIP32Hash over the parent's key, and its key the left half plus the parent key mod n.
    const uint512 n512 = uint512("fffffffffffffffffffffffffffffffebaaedce6af48a03bbfd25e8cd0364141");
    int nChecked = 0;
    // The entry "seed" differs from the others: it holds the 64-byte HMAC output, master key
    // first, chain code second.
    std::map<std::string, std::vector<unsigned char>> mapXprv; // chain path -> 78-byte payload
    std::string strChain;
    // The file is read line by line: each xprv belongs to the chain line before it.
    for (const std::string& strLine : SplitLines(ReadTestVectorFile("bip32.txt"))) {
        // rfind with position 0 can match only at the start of the line. Each vector begins with
        // an empty map, so a path such as m cannot pick up an entry of the vector before.
        if (strLine.rfind("vector = ", 0) == 0) {
            mapXprv.clear();
        } else if (strLine.rfind("seed = ", 0) == 0) {
            // The master key: HMAC-SHA512 keyed with the constant text over the seed.
            const std::vector<unsigned char> vchSeed = ParseHexForTest(strLine.substr(7));
            unsigned char out[64];
            CHMAC_SHA512(BIP32_MASTER_HMAC_KEY, sizeof(BIP32_MASTER_HMAC_KEY)).Write(vchSeed.data(), vchSeed.size()).Finalize(out);
            mapXprv["seed"] = std::vector<unsigned char>(out, out + 64);
        } else if (strLine.rfind("chain = ", 0) == 0) {
            strChain = strLine.substr(8);
        } else if (strLine.rfind("xprv = ", 0) == 0) {
            const std::vector<unsigned char> vch = DecodeBase58Check(strLine.substr(7));
            ASSERT_EQ(vch.size(), 78u);
            mapXprv[strChain] = vch;
            // An extended key is 4 bytes of version, 1 of depth, 4 of fingerprint, 4 of child
            // number, 32 of chain code and 33 of key. That puts the chain code at 13 and the
            // private key at 46, past its leading zero byte.
            const unsigned char* pChain = vch.data() + 13;
            const unsigned char* pKey = vch.data() + 46;
            if (strChain == "m") {
                const std::vector<unsigned char>& vMaster = mapXprv["seed"];
                EXPECT_EQ(HexStr(pKey, 32), HexStr(vMaster.data(), 32));
                EXPECT_EQ(HexStr(pChain, 32), HexStr(vMaster.data() + 32, 32));
                continue;
            }
            // Only hardened steps are checked: the others hash the parent's public key, which is
            // not computed here.
            if (strChain.back() != 'H')
                continue;
            const std::string strParent = strChain.substr(0, strChain.rfind('/'));
            // The parent has to come earlier in the same vector. Otherwise the lookup below would
            // insert an empty entry, and the offsets 13 and 46 would read past it.
            ASSERT_TRUE(mapXprv.count(strParent)) << strChain;
            const std::vector<unsigned char>& vParent = mapXprv[strParent];
            // std::stoul stops at the H, and the top bit marks a hardened child: the step "1H"
            // becomes 0x80000001.
            const unsigned int nIndex = std::stoul(strChain.substr(strChain.rfind('/') + 1)) | 0x80000000u;
            unsigned char out[64];
            BIP32Hash(vParent.data() + 13, nIndex, 0, vParent.data() + 46, out);
            SCOPED_TRACE(strChain);
            EXPECT_EQ(HexStr(out + 32, 32), HexStr(pChain, 32));
            // With both terms below n, as BIP32 requires of a valid child, the sum is below 2n and
            // one subtraction reduces it; with n = 7, 5 + 4 = 9 would become 2.
            uint512 sum = FromBigEndian(out) + FromBigEndian(vParent.data() + 46);
            if (sum >= n512)
                sum -= n512;
            EXPECT_EQ(sum, FromBigEndian(pKey));
            nChecked++;
        }
    }
    // Fails when the file yields too few hardened steps, so a file whose lines no longer match the
    // prefixes cannot pass unnoticed.
    EXPECT_GE(nChecked, 5);
}

} // namespace
