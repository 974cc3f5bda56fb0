/*
 * Checks extended-key derivation, encoding and decoding against the published BIP32 vectors and
 * some hand-made edge cases. A line parser turns the vector file into records, and a local
 * Base58Check decoder turns each key text into 78 raw bytes: 4 version bytes, then the 74 bytes
 * that the key module reads and writes. Within those 74, byte 0 is the depth, 1 to 4 the parent
 * fingerprint, 5 to 8 the child number, 9 to 40 the chain code and 41 to 73 the key. The fixed
 * offsets in the tests rest on this layout.
 */
#include "key.h"

#include "hash.h"
#include "pubkey.h"
#include "uint256.h"

#include "test/test_tolva.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

namespace
{
typedef std::vector<unsigned char> Bytes;

const Bytes VERSION_XPUB = {0x04, 0x88, 0xB2, 0x1E};
const Bytes VERSION_XPRV = {0x04, 0x88, 0xAD, 0xE4};
const unsigned int HARDENED = 0x80000000;

/**
 * Base58Check decoding for these tests only (the system's codec is not part of the key module):
 * false on a character outside the alphabet or a wrong checksum.
 */
bool DecodeBase58CheckForTest(const std::string& str, Bytes& out)
{
    static const std::string alphabet = "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz";
    Bytes num; // big-endian
    // A leading '1' stands for a zero byte, which the number itself cannot hold, since digit 0
    // leaves an empty num empty. The zeros are counted here and put back in front at the end.
    size_t nZeros = 0;
    while (nZeros < str.size() && str[nZeros] == '1')
        nZeros++;
    for (char c : str) {
        size_t digit = alphabet.find(c);
        if (digit == std::string::npos) return false;
        int carry = (int)digit;
        // Multiplies the number by 58 and adds the digit, from the last byte to the first. The
        // carry stays small: at most 57 + 58 * 255 = 14847, which is 57 after the shift.
        for (auto it = num.rbegin(); it != num.rend(); ++it) {
            carry += 58 * (*it);
            *it = carry & 0xFF;
            carry >>= 8;
        }
        // The remaining carry becomes a new top byte. With num {58} and digit 0, 58 * 58 = 3364
        // stores 36 and carries 13, so num grows to {13, 36}.
        while (carry) {
            num.insert(num.begin(), carry & 0xFF);
            carry >>= 8;
        }
    }
    Bytes all(nZeros, 0);
    all.insert(all.end(), num.begin(), num.end());
    // Without this check, end() - 4 would point before the start of a shorter result.
    if (all.size() < 4) return false;
    uint256 check = Hash(all.begin(), all.end() - 4);
    if (std::memcmp(check.begin(), &all[all.size() - 4], 4) != 0) return false;
    // Written only once the checksum matches, so a refused text leaves out as it was.
    out.assign(all.begin(), all.end() - 4);
    return true;
}

// The bound in the parameter is not enforced by the language: the caller must supply 74 readable
// bytes. The result has 78, like a decoded key text, so the two compare directly.
Bytes Versioned(const Bytes& version, const unsigned char code[74])
{
    Bytes out = version;
    out.insert(out.end(), code, code + 74);
    return out;
}

/** "m/0H/1/2H" to child numbers. */
std::vector<unsigned int> ParsePath(const std::string& path)
{
    // "m/0H/1" gives {0x80000000, 1}. A bare "m" gives an empty list, which means the master key
    // itself.
    std::vector<unsigned int> out;
    std::stringstream ss(path);
    std::string part;
    std::getline(ss, part, '/');
    EXPECT_EQ(part, "m");
    while (std::getline(ss, part, '/')) {
        bool fHard = !part.empty() && part.back() == 'H';
        if (fHard) part.pop_back();
        // The H must be gone by now only for tidiness of the text; the hardened mark lives on as
        // the top bit. A part without digits makes std::stoul throw and so fails the test.
        out.push_back((unsigned int)std::stoul(part) | (fHard ? HARDENED : 0));
    }
    return out;
}

// A chain line opens a case and the xpub and xprv lines after it fill the case opened last, so
// their order in the file matters.
struct PathCase {
    std::string strChain, strXpub, strXprv;
};
struct Vector {
    int nVector = 0;
    Bytes seed;
    std::vector<PathCase> paths;
    std::vector<std::pair<std::string, std::string>> invalid; // key text, reason
};

/** The file repeats keys inside one vector, so it is read line by line in order. */
std::vector<Vector> ReadBIP32Vectors()
{
    std::vector<Vector> out;
    std::stringstream text(ReadTestVectorFile("bip32.txt"));
    std::string line;
    while (std::getline(text, line)) {
        if (line.empty() || line[0] == '#') continue;
        size_t eq = line.find(" = ");
        if (eq == std::string::npos) continue;
        std::string key = line.substr(0, eq), value = line.substr(eq + 3);
        if (key == "vector") {
            out.emplace_back();
            out.back().nVector = std::stoi(value);
            continue;
        }
        // Entries ahead of the first vector line have no record to go into; calling back() on the
        // empty list would be undefined.
        if (out.empty()) continue;
        Vector& v = out.back();
        if (key == "seed")
            v.seed = ParseHexForTest(value);
        else if (key == "chain")
            v.paths.push_back({value, "", ""});
        else if (key == "xpub" && !v.paths.empty())
            v.paths.back().strXpub = value;
        else if (key == "xprv" && !v.paths.empty())
            v.paths.back().strXprv = value;
        else if (key == "invalid") {
            // Without a bar, substr(0, npos) keeps the whole value as the key text and the reason
            // stays empty, which later fails the check for a known reason.
            size_t bar = value.find(" | ");
            v.invalid.emplace_back(value.substr(0, bar), bar == std::string::npos ? "" : value.substr(bar + 3));
        }
    }
    return out;
}

} // namespace

TEST(BIP32Test, PublishedDerivations)
{
    std::vector<Vector> vectors = ReadBIP32Vectors();
    ASSERT_EQ(vectors.size(), 5u);
    size_t nPaths = 0;
    for (const Vector& v : vectors) {
        // Vector 5 is a list of keys to refuse and has its own test below.
        if (v.nVector == 5) continue;
        SCOPED_TRACE("vector " + std::to_string(v.nVector));
        ASSERT_FALSE(v.seed.empty());
        ASSERT_FALSE(v.paths.empty());
        CExtKey master;
        master.SetMaster(v.seed.data(), (unsigned int)v.seed.size());
        ASSERT_TRUE(master.key.IsValid());

        for (const PathCase& pc : v.paths) {
            SCOPED_TRACE(pc.strChain);
            Bytes xprv, xpub;
            ASSERT_TRUE(DecodeBase58CheckForTest(pc.strXprv, xprv));
            ASSERT_TRUE(DecodeBase58CheckForTest(pc.strXpub, xpub));
            ASSERT_EQ(xprv.size(), 78u);
            ASSERT_EQ(xpub.size(), 78u);

            // Walk the path privately; where the last step is not hardened, also publicly from the parent.
            CExtKey key = master;
            // Overwritten at each non-hardened step, so after the loop it belongs to the last step
            // only if fPublicStep is still true.
            CExtPubKey pubFromParent;
            bool fPublicStep = false;
            for (unsigned int nChild : ParsePath(pc.strChain)) {
                CExtKey child;
                ASSERT_TRUE(key.Derive(child, nChild));
                fPublicStep = (nChild & HARDENED) == 0;
                if (fPublicStep) {
                    // Must run before key moves on to the child, because the public derivation
                    // starts from the parent.
                    ASSERT_TRUE(key.Neuter().Derive(pubFromParent, nChild));
                }
                key = child;
            }

            // One buffer serves all the encodings below; each Encode has to be compared before the
            // next one overwrites it.
            unsigned char code[74];
            key.Encode(code);
            EXPECT_EQ(Versioned(VERSION_XPRV, code), xprv);
            CExtPubKey pub = key.Neuter();
            pub.Encode(code);
            EXPECT_EQ(Versioned(VERSION_XPUB, code), xpub);
            if (fPublicStep) {
                pubFromParent.Encode(code);
                EXPECT_EQ(Versioned(VERSION_XPUB, code), xpub);
            }

            // The published encodings decode to the same keys and encode back unchanged.
            CExtKey decoded;
            // Skips the 4 version bytes. The size checks above guarantee that 74 bytes follow.
            decoded.Decode(&xprv[4]);
            ASSERT_TRUE(decoded.key.IsValid());
            EXPECT_TRUE(decoded.key.IsCompressed());
            decoded.Encode(code);
            EXPECT_EQ(Versioned(VERSION_XPRV, code), xprv);
            CExtPubKey decodedPub;
            decodedPub.Decode(&xpub[4]);
            ASSERT_TRUE(decodedPub.pubkey.IsValid());
            EXPECT_EQ(decodedPub.pubkey, decoded.key.GetPubKey());
            decodedPub.Encode(code);
            EXPECT_EQ(Versioned(VERSION_XPUB, code), xpub);
            nPaths++;
        }
    }
    // Keeps the test from passing on a vector file that yielded too few paths.
    EXPECT_GE(nPaths, 16u);
}

/**
 * Vector 5: every key must be refused. The text checks (checksum, version bytes) are this test's own;
 * the key module's 74-byte decoders must refuse what is theirs (bad secrets, bad public-key headers,
 * points off the curve); the byte before the secret and the zero-depth fields, which those decoders
 * deliberately leave alone, are checked here by the BIP's rules.
 */
TEST(BIP32Test, InvalidExtendedKeysAreRefused)
{
    std::vector<Vector> vectors = ReadBIP32Vectors();
    ASSERT_EQ(vectors.size(), 5u);
    const Vector& v = vectors[4];
    ASSERT_EQ(v.nVector, 5);
    ASSERT_EQ(v.invalid.size(), 16u);

    // Checked in this order: the text (checksum, version bytes), the key module's decoders, then the
    // payload rules the decoders leave alone.
    enum Layer { TEXT, KEY, PAYLOAD };
    // Returns true if the text is refused. layer is set before each stage starts, so on return it
    // names the stage that decided.
    auto refuse = [](const std::string& str, Layer& layer) -> bool {
        Bytes data;
        layer = TEXT;
        if (!DecodeBase58CheckForTest(str, data) || data.size() != 78) return true;
        Bytes version(data.begin(), data.begin() + 4);
        const unsigned char* code = &data[4];
        bool fPrivate;
        if (version == VERSION_XPRV)
            fPrivate = true;
        else if (version == VERSION_XPUB)
            fPrivate = false;
        else
            return true;

        layer = KEY;
        if (fPrivate) {
            CExtKey key;
            key.Decode(code);
            if (!key.key.IsValid()) return true;
        } else {
            CExtPubKey pub;
            pub.Decode(code);
            // IsValid looks at the header alone, while IsFullyValid also requires a point on the
            // curve.
            if (!pub.pubkey.IsValid() || !pub.pubkey.IsFullyValid()) return true;
        }

        layer = PAYLOAD;
        // A public key under the private version ends up here: its header 2 or 3 sits at byte 41,
        // and the 32 bytes after it can still pass as a secret.
        if (fPrivate && code[41] != 0) return true;
        bool fZeroDepth = code[0] == 0;
        bool fZeroFingerprint = code[1] == 0 && code[2] == 0 && code[3] == 0 && code[4] == 0;
        bool fZeroIndex = code[5] == 0 && code[6] == 0 && code[7] == 0 && code[8] == 0;
        // Depth 0 marks a master key, which has no parent and no index, so either field being
        // non-zero is a contradiction.
        if (fZeroDepth && (!fZeroFingerprint || !fZeroIndex)) return true;
        return false;
    };

    // Rows match on the start of the reason, so one row can cover several keys: 13 rows serve the
    // 16 texts. The expected layer shows that a key is refused for its own defect and not by an
    // earlier stage.
    struct Expect {
        const char* reasonStart;
        Layer layer;
    } expectations[] = {
        {"pubkey version / prvkey mismatch", KEY}, // a 0 byte is no public-key header
        {"prvkey version / pubkey mismatch", PAYLOAD},
        {"invalid pubkey prefix 04", KEY},
        {"invalid prvkey prefix 04", PAYLOAD},
        {"invalid pubkey prefix 01", KEY},
        {"invalid prvkey prefix 01", PAYLOAD},
        {"zero depth with non-zero parent fingerprint", PAYLOAD},
        {"zero depth with non-zero index", PAYLOAD},
        {"unknown extended key version", TEXT},
        {"private key 0 not in 1..n-1", KEY},
        {"private key n not in 1..n-1", KEY},
        {"invalid pubkey 02", KEY},
        {"invalid checksum", TEXT},
    };
    for (const auto& inv : v.invalid) {
        SCOPED_TRACE(inv.second);
        Layer layer;
        EXPECT_TRUE(refuse(inv.first, layer));
        bool fKnown = false;
        for (const Expect& x : expectations)
            if (inv.second.rfind(x.reasonStart, 0) == 0) {
                EXPECT_EQ(layer, x.layer);
                fKnown = true;
            }
        // A reason without a row fails here, so new entries in the vector file need a row above.
        EXPECT_TRUE(fKnown);
    }

    // The key module's own refusals, shown directly on the decoded payloads.
    for (const auto& inv : v.invalid) {
        Bytes data;
        // Texts that fail the checksum have no payload to hand to the decoders.
        if (!DecodeBase58CheckForTest(inv.first, data) || data.size() != 78) continue;
        const unsigned char* code = &data[4];
        if (inv.second.rfind("private key", 0) == 0) {
            CExtKey key;
            key.Decode(code);
            EXPECT_FALSE(key.key.IsValid()) << inv.second;
        }
        if (inv.second.rfind("invalid pubkey prefix", 0) == 0) {
            CExtPubKey pub;
            pub.Decode(code);
            EXPECT_FALSE(pub.pubkey.IsValid()) << inv.second;
        }
        if (inv.second.rfind("invalid pubkey 02", 0) == 0) {
            CExtPubKey pub;
            pub.Decode(code);
            EXPECT_TRUE(pub.pubkey.IsValid()); // header only
            EXPECT_FALSE(pub.pubkey.IsFullyValid());
            CExtPubKey child;
            // An off-curve point passes the header check, so derivation itself has to report the
            // failure.
            EXPECT_FALSE(pub.Derive(child, 0));
        }
    }
}

TEST(BIP32Test, DecodeEdges)
{
    CExtKey master;
    const unsigned char seed[16] = {1, 2, 3};
    master.SetMaster(seed, sizeof(seed));
    ASSERT_TRUE(master.key.IsValid());
    EXPECT_EQ(master.nDepth, 0);
    EXPECT_EQ(master.nChild, 0u);

    unsigned char code[74];
    master.Encode(code);
    EXPECT_EQ(code[41], 0);

    // A zero secret decodes to an invalid key; the byte before the secret is not looked at.
    unsigned char zero[74];
    std::memcpy(zero, code, 74);
    // The secret fills bytes 42 to 73, the last 32 of the 74.
    std::memset(zero + 42, 0, 32);
    CExtKey k;
    k.Decode(zero);
    EXPECT_FALSE(k.key.IsValid());
    unsigned char marked[74];
    std::memcpy(marked, code, 74);
    marked[41] = 0x07;
    k.Decode(marked);
    EXPECT_TRUE(k.key.IsValid());
    EXPECT_EQ(Bytes(k.key.begin(), k.key.end()), Bytes(master.key.begin(), master.key.end()));

    // Public keys: header 4 (or anything but 2 and 3) is refused.
    CExtPubKey pub = master.Neuter();
    pub.Encode(code);
    CExtPubKey decoded;
    decoded.Decode(code);
    EXPECT_TRUE(decoded.pubkey.IsValid());
    // decoded holds a valid key when the loop starts, so this also shows that a refused header
    // does not leave the old key in place.
    for (unsigned char h : {0, 1, 4, 5, 6, 7, 0xFF}) {
        code[41] = h;
        decoded.Decode(code);
        EXPECT_FALSE(decoded.pubkey.IsValid()) << int(h);
    }

    // The child number is written big-endian.
    CExtKey child;
    // Four different bytes make a swapped order visible. The value is below 0x80000000, so the
    // step is not hardened.
    ASSERT_TRUE(master.Derive(child, 0x01020304));
    child.Encode(code);
    EXPECT_EQ(Bytes(code + 5, code + 9), (Bytes{1, 2, 3, 4}));
    EXPECT_EQ(code[0], 1);
    // The parent fingerprint is the first 4 bytes of the parent's key id.
    CKeyID id = master.key.GetPubKey().GetID();
    EXPECT_EQ(Bytes(code + 1, code + 5), Bytes(id.begin(), id.begin() + 4));
}

TEST(BIP32Test, PublicAndPrivateChildrenAgree)
{
    CExtKey master;
    const unsigned char seed[32] = {0xAB, 0xCD};
    master.SetMaster(seed, sizeof(seed));
    CExtPubKey masterPub = master.Neuter();
    // Covers both ends of the non-hardened range. Setting the top bit gives the hardened twin:
    // 1000 becomes 0x800003E8 and 0x7FFFFFFF becomes 0xFFFFFFFF.
    const unsigned int children[] = {0, 1, 2, 1000, 0x7FFFFFFF};
    for (unsigned int nChild : children) {
        CExtKey priv, privHard;
        CExtPubKey pub;
        ASSERT_TRUE(master.Derive(priv, nChild));
        ASSERT_TRUE(master.Derive(privHard, nChild | HARDENED));
        ASSERT_TRUE(masterPub.Derive(pub, nChild));
        EXPECT_EQ(pub.pubkey, priv.key.GetPubKey());
        EXPECT_TRUE(pub.pubkey.IsCompressed());
        EXPECT_EQ(std::memcmp(pub.vchChainCode, priv.vchChainCode, 32), 0);
        EXPECT_EQ(std::memcmp(pub.vchFingerprint, priv.vchFingerprint, 4), 0);
        EXPECT_NE(Bytes(privHard.key.begin(), privHard.key.end()), Bytes(priv.key.begin(), priv.key.end()));
        EXPECT_NE(std::memcmp(privHard.vchChainCode, priv.vchChainCode, 32), 0);
        EXPECT_EQ(privHard.nChild, nChild | HARDENED);

        // A public parent has no hardened children.
        CExtPubKey none;
        // Hardened derivation hashes the parent's secret, which a public key does not have.
        EXPECT_FALSE(masterPub.Derive(none, nChild | HARDENED));
    }

    // Uncompressed or invalid keys are no BIP32 parents.
    unsigned char cc[32] = {0}, ccOut[32];
    CKey uncompressed;
    // A freshly made key has a usable secret, so the refusals below come from its uncompressed
    // form.
    uncompressed.MakeNewKey(false);
    CKey childKey;
    EXPECT_FALSE(uncompressed.Derive(childKey, ccOut, 0, cc));
    EXPECT_FALSE(CKey().Derive(childKey, ccOut, 0, cc));
    CPubKey childPub;
    EXPECT_FALSE(uncompressed.GetPubKey().Derive(childPub, ccOut, 0, cc));
    EXPECT_FALSE(CPubKey().Derive(childPub, ccOut, 0, cc));
}
