/*
 * Tests BIP38 encryption and decryption against published vectors, damaged texts and fresh keys.
 * The vector reader recovers each secret and its compression from the WIF, and the tests derive
 * the matching address from them, because an encrypted text embeds a hash of the address. The
 * address prefix therefore decides whether a decryption succeeds: the vectors need the document's
 * prefix, while the round trips use the selected network's. That network is global state, which
 * the fixture restores after each test.
 */
#include "bip38.h"

#include "base58.h"
#include "chainparams.h"
#include "key.h"
#include "test/test_tolva.h"
#include "utilstrencodings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>

#include <map>
#include <string>
#include <vector>

namespace
{
// The published vectors use the BIP document's own address format.
const std::vector<unsigned char> vchDocumentPrefix(1, 0x00);

class Bip38Test : public ::testing::Test
{
protected:
    // Some tests switch to MAIN. The reset runs even when an ASSERT ends a test early, so the
    // choice cannot leak into later tests.
    void TearDown() override { SelectParams(CBaseChainParams::UNITTEST); }
};

std::string ToLower(std::string str)
{
    for (char& c : str)
        c = (char)std::tolower((unsigned char)c);
    return str;
}

struct Bip38Vector {
    std::string strSection, strPassphrase, strEncrypted, strAddress;
    std::vector<unsigned char> vchSecret;
    bool fCompressed = false;
    bool fEcMultiply = false;
};

std::vector<Bip38Vector> ReadVectors()
{
    std::vector<Bip38Vector> vectors;
    for (auto& e : ParseTestVectorEntries(ReadTestVectorFile("bip38.txt"))) {
        Bip38Vector v;
        v.strSection = e["section"] + " / test " + e["test"];
        if (e.count("passphrase_nfc_utf8_hex")) {
            std::vector<unsigned char> vch = ParseHexForTest(e["passphrase_nfc_utf8_hex"]);
            // Assigning from a byte range keeps the full length; going through a C string would
            // cut the passphrase at the NUL.
            v.strPassphrase.assign(vch.begin(), vch.end()); // holds a NUL byte
        } else {
            v.strPassphrase = e["passphrase"];
        }
        v.strEncrypted = e["encrypted"];
        v.strAddress = e["address"];
        v.fEcMultiply = e["section"].find("EC multiply") == 0;
        // The WIF carries the secret and, as a 33rd byte 0x01, the compression.
        std::vector<unsigned char> vchWif;
        // The decoded WIF is 0x80, 32 secret bytes and possibly the compression byte: 33 bytes
        // when uncompressed, 34 when compressed.
        EXPECT_TRUE(DecodeBase58Check(e["wif"], vchWif)) << v.strSection;
        EXPECT_TRUE(vchWif.size() == 33 || vchWif.size() == 34) << v.strSection;
        // A shorter result would make the copy below read past the end. The skipped entry also
        // shows up in the count check after the loop.
        if (vchWif.size() < 33) continue;
        EXPECT_EQ(vchWif[0], 0x80);
        v.vchSecret.assign(vchWif.begin() + 1, vchWif.begin() + 33);
        v.fCompressed = vchWif.size() == 34;
        if (e.count("hex")) {
            // HexStr writes lower case, so the file's digits are brought to the same case first.
            EXPECT_EQ(HexStr(v.vchSecret), ToLower(e["hex"])) << v.strSection;
        }
        vectors.push_back(v);
    }
    EXPECT_EQ(vectors.size(), 6u);
    return vectors;
}

uint256 SecretOf(const std::vector<unsigned char>& vch)
{
    uint256 secret;
    // Bytes are copied in order, without reversal. std::copy does not check for room, so vch must
    // not exceed 32 bytes; ReadVectors supplies exactly 32.
    std::copy(vch.begin(), vch.end(), secret.begin());
    return secret;
}

/** The address text of a secret in the document's format. */
std::string DocumentAddress(const std::vector<unsigned char>& vchSecret, bool fCompressed)
{
    // Compression changes the serialized public key and with it the id, so the wrong flag gives a
    // different address for the same secret.
    CKey key;
    key.SetFromBytes(vchSecret.begin(), vchSecret.end(), fCompressed);
    CKeyID id = key.GetPubKey().GetID();
    std::vector<unsigned char> vch(vchDocumentPrefix);
    vch.insert(vch.end(), id.begin(), id.end());
    return EncodeBase58Check(vch);
}

/** A text of the raw bytes with a correct checksum, to reach the checks behind it. */
std::string WithChecksum(std::vector<unsigned char> vch)
{
    return EncodeBase58Check(vch);
}

} // namespace

TEST_F(Bip38Test, PublishedVectors)
{
    for (const Bip38Vector& v : ReadVectors()) {
        SCOPED_TRACE(v.strSection);
        const std::string strAddress = DocumentAddress(v.vchSecret, v.fCompressed);
        if (!v.strAddress.empty()) {
            EXPECT_EQ(strAddress, v.strAddress);
        }
        std::vector<unsigned char> vch;
        ASSERT_TRUE(DecodeBase58(v.strEncrypted, vch));
        // DecodeBase58 leaves the checksum on: 39 bytes of payload plus 4. The address hash is in
        // bytes 3 to 6.
        ASSERT_EQ(vch.size(), 43u);
        EXPECT_EQ(AddressToBip38Hash(strAddress), HexStr(vch.begin() + 3, vch.begin() + 7));

        // An EC-multiplied text is not made from the finished secret, so it cannot be reproduced
        // here and is only decrypted.
        if (!v.fEcMultiply) {
            EXPECT_EQ(BIP38_Encrypt(strAddress, v.strPassphrase, SecretOf(v.vchSecret), v.fCompressed), v.strEncrypted);
        }

        uint256 secret;
        // Starts as the opposite of the expected value, so a flag that is never written fails the
        // comparison.
        bool fCompressed = !v.fCompressed;
        ASSERT_TRUE(BIP38_Decrypt(v.strPassphrase, v.strEncrypted, secret, fCompressed, vchDocumentPrefix));
        EXPECT_EQ(secret, SecretOf(v.vchSecret));
        EXPECT_EQ(fCompressed, v.fCompressed);
    }
}

TEST_F(Bip38Test, WrongPassphraseOrNetworkFails)
{
    std::vector<Bip38Vector> vectors = ReadVectors();
    ASSERT_FALSE(vectors.empty());
    // One text of each type is enough: each decryption costs a full scrypt.
    for (const Bip38Vector* pv : {&vectors.front(), &vectors.back()}) {
        SCOPED_TRACE(pv->strSection);
        // Recognisable start values for both outputs, checked again after the two failed calls.
        uint256 secret(7);
        bool fCompressed = true;
        EXPECT_FALSE(BIP38_Decrypt(pv->strPassphrase + "x", pv->strEncrypted, secret, fCompressed, vchDocumentPrefix));
        // The embedded address hash is of the document's address, not of this network's.
        SelectParams(CBaseChainParams::MAIN);
        // Without a prefix argument the selected network decides the address format, so even the
        // right passphrase must fail.
        EXPECT_FALSE(BIP38_Decrypt(pv->strPassphrase, pv->strEncrypted, secret, fCompressed));
        EXPECT_EQ(secret, uint256(7)); // outputs untouched on failure
        EXPECT_TRUE(fCompressed);
    }
}

TEST_F(Bip38Test, MalformedTextsFail)
{
    const std::vector<Bip38Vector> vectors = ReadVectors();
    ASSERT_FALSE(vectors.empty());
    const Bip38Vector v = vectors.front();
    std::vector<unsigned char> vch;
    ASSERT_TRUE(DecodeBase58(v.strEncrypted, vch));
    ASSERT_EQ(vch.size(), 43u);
    // The payload without its checksum. Most cases change one thing in it and then get a new
    // checksum, so that the checksum is not what rejects them.
    const std::vector<unsigned char> vchBody(vch.begin(), vch.end() - 4);

    std::vector<unsigned char> vchBadChecksum(vch);
    // Flips one bit of the checksum; this case is encoded with plain EncodeBase58, which leaves
    // the wrong checksum in place.
    vchBadChecksum.back() ^= 1;
    std::vector<unsigned char> vchShort(vchBody.begin(), vchBody.end() - 1);
    std::vector<unsigned char> vchLong(vchBody);
    vchLong.push_back(0);
    std::vector<unsigned char> vchFirstByte(vchBody);
    vchFirstByte[0] = 0x02;
    std::vector<unsigned char> vchType(vchBody);
    vchType[1] = 0x41;

    // The names count the checksum: 38 + 4 = 42 and 40 + 4 = 44 bytes, against the regular 43. The
    // Base58 case puts '0', which is not in the alphabet, at position 20 and keeps the length.
    const struct {
        const char* pszName;
        std::string strText;
    } cases[] = {
        {"altered checksum", EncodeBase58(vchBadChecksum)},
        {"42 bytes", WithChecksum(vchShort)},
        {"44 bytes", WithChecksum(vchLong)},
        {"first byte not 0x01", WithChecksum(vchFirstByte)},
        {"type 0x41", WithChecksum(vchType)},
        {"not Base58", v.strEncrypted.substr(0, 20) + "0" + v.strEncrypted.substr(21)},
        {"empty", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszName);
        uint256 secret;
        bool fCompressed;
        EXPECT_FALSE(BIP38_Decrypt(v.strPassphrase, c.strText, secret, fCompressed, vchDocumentPrefix));
    }
}

TEST_F(Bip38Test, RoundTripsOfBothCompressions)
{
    // The address text and the decryption without a prefix both follow the selected network and
    // must agree on it.
    SelectParams(CBaseChainParams::MAIN);
    for (bool fCompressedIn : {true, false}) {
        SCOPED_TRACE(fCompressedIn);
        CKey key;
        key.MakeNewKey(fCompressedIn);
        const std::string strAddress = CNorvaneAddress(CTxDestination(key.GetPubKey().GetID())).ToString();
        const std::string strText = BIP38_Encrypt(strAddress, "correct horse", key.GetPrivKey_256(), fCompressedIn);
        EXPECT_EQ(strText.substr(0, 2), "6P");

        std::vector<unsigned char> vch;
        ASSERT_TRUE(DecodeBase58Check(strText, vch));
        // DecodeBase58Check removes the checksum, hence 39 bytes and not 43.
        ASSERT_EQ(vch.size(), 39u);
        EXPECT_EQ(vch[1], 0x42);
        // The two flag bytes differ in bit 0x20, which marks a compressed key.
        EXPECT_EQ(vch[2], fCompressedIn ? 0xE0 : 0xC0);
        EXPECT_EQ(HexStr(vch.begin() + 3, vch.begin() + 7), AddressToBip38Hash(strAddress));

        uint256 secret;
        bool fCompressed = !fCompressedIn;
        ASSERT_TRUE(BIP38_Decrypt("correct horse", strText, secret, fCompressed));
        EXPECT_EQ(secret, key.GetPrivKey_256());
        EXPECT_EQ(fCompressed, fCompressedIn);
        CKey keyOut;
        keyOut.SetFromBytes(secret.begin(), secret.end(), fCompressed);
        // Comparing public keys covers the secret and the compression together, since both shape
        // the serialized key.
        EXPECT_EQ(keyOut.GetPubKey(), key.GetPubKey());
    }
}
