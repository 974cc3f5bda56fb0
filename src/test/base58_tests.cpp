/*
 * Base58 and Base58Check conversion is tested from raw bytes up to addresses and secret keys. The
 * lower tests compare encoder and decoder with published vectors, hand-made edge cases, length
 * limits and a plain reference conversion. The upper ones build the expected text from a version
 * prefix and a payload through CTestBase58Data and compare it with what the address and secret
 * classes produce on each network. Prefixes come from the globally selected network, so tests that
 * switch it use the Base58Test fixture, which selects the unit-test network again.
 */
#include "base58.h"

#include "chainparams.h"
#include "hash.h"
#include "key.h"
#include "script/script.h"
#include "test/test_tolva.h"
#include "utilstrencodings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// Needed by tests that call SelectParams: the choice is global and would otherwise carry over into
// later tests, also when an assertion ends a test early.
class Base58Test : public ::testing::Test
{
protected:
    void TearDown() override { SelectParams(CBaseChainParams::UNITTEST); }
};

/** Exposes the protected setter so tests can build arbitrary version and payload pairs. */
class CTestBase58Data : public CBase58Data
{
public:
    CTestBase58Data(const std::vector<unsigned char>& vchVersionIn, const std::vector<unsigned char>& vchDataIn)
    {
        // Uses data() plus size instead of iterators, so an empty payload gives an empty pointer
        // range without touching an element.
        SetData(vchVersionIn, vchDataIn.data(), vchDataIn.data() + vchDataIn.size());
    }
};

// The expected text for a version and payload, built without the address or secret classes, so
// their choice of prefix and payload can be checked against it.
std::string CheckText(const std::vector<unsigned char>& vchVersion, const std::vector<unsigned char>& vchData)
{
    return CTestBase58Data(vchVersion, vchData).ToString();
}

// A reproducible key whose 32 secret bytes all equal n. The value must give a valid key, which
// zero or 0xff would not.
CKey KeyFromByte(unsigned char n, bool fCompressed)
{
    std::vector<unsigned char> secret(32, n);
    CKey key;
    key.SetFromBytes(secret.begin(), secret.end(), fCompressed);
    EXPECT_TRUE(key.IsValid());
    return key;
}

/** A Base58Check text with one checksum byte changed. */
std::string WithBadChecksum(const std::string& str)
{
    std::vector<unsigned char> vch;
    EXPECT_TRUE(DecodeBase58(str, vch));
    // The checksum is the last four bytes, so flipping a bit of the final byte leaves version and
    // payload intact.
    vch.back() ^= 0x01;
    // Plain EncodeBase58 is essential here: EncodeBase58Check would append a new, correct
    // checksum.
    return EncodeBase58(vch);
}
} // namespace

TEST(base58_tests, PublishedEncodings)
{
    auto entries = ParseTestVectorEntries(ReadTestVectorFile("base58.txt"));
    ASSERT_FALSE(entries.empty());
    for (auto& e : entries) {
        // An entry gives its input either as hex, for arbitrary bytes, or as literal text.
        std::vector<unsigned char> vchInput;
        if (e.count("input_hex"))
            vchInput = ParseHexForTest(e["input_hex"]);
        else
            vchInput.assign(e["input_text"].begin(), e["input_text"].end());
        SCOPED_TRACE(e["base58"]);
        EXPECT_EQ(EncodeBase58(vchInput), e["base58"]);
        std::vector<unsigned char> vchOut;
        ASSERT_TRUE(DecodeBase58(e["base58"], vchOut));
        EXPECT_EQ(vchOut, vchInput);
        // The form with one argument returns the decoded bytes as a hex string.
        EXPECT_EQ(DecodeBase58(e["base58"].c_str()), HexStr(vchInput));
    }
}

TEST(base58_tests, EdgeCases)
{
    // Each leading '1' stands for a zero byte and the rest is a base-58 number: "21" is 1*58+0 =
    // 58 = 0x3a, and "5Q" is 4*58+23 = 255 = 0xff. Blanks around the text are skipped, but one
    // inside it is an error.
    const struct {
        const char* pszText;
        bool fOk;
        const char* pszHex;
    } cases[] = {
        {"", true, ""},
        {"1", true, "00"},
        {"  11  ", true, "0000"},
        {"\t\n112\n", true, "000001"},
        {"112", true, "000001"},
        {"z", true, "39"},
        {"21", true, "3a"},
        {"5Q", true, "ff"},
        {"LUv", true, "ffff"},
        {"0", false, ""},
        {"O", false, ""},
        {"I", false, ""},
        {"l", false, ""},
        {"1 1", false, ""},
        {"2NEp o7", false, ""},
        {"abc!", false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("'") + c.pszText + "'");
        // The marker byte reveals whether a failed decode writes to the output.
        std::vector<unsigned char> vch = {0xAA};
        EXPECT_EQ(DecodeBase58(c.pszText, vch), c.fOk);
        if (c.fOk) {
            EXPECT_EQ(HexStr(vch), c.pszHex);
        } else {
            EXPECT_EQ(vch, std::vector<unsigned char>{0xAA}); // untouched on failure
        }
        // Here a failure and an empty input both give an empty string, so callers that must tell
        // them apart need the form with a bool result.
        EXPECT_EQ(DecodeBase58(c.pszText), c.pszHex);
    }
    EXPECT_EQ(EncodeBase58(ParseHex("000001")), "112");
    EXPECT_EQ(EncodeBase58(std::vector<unsigned char>()), "");
    EXPECT_EQ(EncodeBase58(ParseHex("000000")), "111");
}

TEST(base58_tests, RoundTripsOfEveryLength)
{
    // Leading zeros, the all-ones pattern and every length up to a secret's stress the carries.
    for (size_t n = 0; n <= 40; n++) {
        for (unsigned char fill : {0x00, 0x01, 0x7f, 0xff}) {
            std::vector<unsigned char> vch(n, fill);
            // Puts a zero in front of non-zero bytes, so the prefix of '1' characters and the
            // number part are tested together.
            if (n > 2) vch[0] = 0;
            std::vector<unsigned char> vchOut;
            ASSERT_TRUE(DecodeBase58(EncodeBase58(vch), vchOut));
            EXPECT_EQ(vchOut, vch);
        }
    }
}

TEST(base58_tests, BoundedDecodeTakesEveryTextUpToTheLimitAndNoLonger)
{
    // Every length and fill up to the limit decodes as without one; one byte more fails, and so
    // does any text of more digits than the limit's bytes can spell, whatever they spell.
    for (size_t nMax = 0; nMax <= 40; nMax++) {
        // Runs one byte past the limit, so every limit is tested on both sides, including a limit
        // of 0, which admits only the empty text.
        for (size_t n = 0; n <= nMax + 1; n++) {
            for (unsigned char fill : {0x00, 0x01, 0xff}) {
                std::vector<unsigned char> vch(n, fill);
                const std::string str = EncodeBase58(vch);
                std::vector<unsigned char> vchOut = {0xAA};
                EXPECT_EQ(DecodeBase58(str.c_str(), vchOut, nMax), n <= nMax) << n << " bytes, limit " << nMax;
                // On failure the marker must still be there, as with the unlimited form.
                EXPECT_EQ(vchOut, n <= nMax ? vch : std::vector<unsigned char>{0xAA}) << n << " bytes, limit " << nMax;
                std::vector<unsigned char> vchCheck;
                // For the checked form the limit counts the payload without the four checksum
                // bytes, hence the same n <= nMax.
                EXPECT_EQ(DecodeBase58Check(EncodeBase58Check(vch), vchCheck, nMax), n <= nMax);
            }
        }
    }
    // Blanks do not count towards the limit: "2g" is 1*58+39 = 97, a single byte. A thousand '1'
    // characters are a thousand zero bytes and just fit a limit of 1000. The texts of a million
    // characters must be refused whether made of valid digits, zeros or invalid characters.
    const struct {
        std::string strText;
        size_t nMax;
        bool fOk;
    } cases[] = {
        {"  2g  ", 1, true},
        {std::string(1000, '1'), 1000, true},
        {std::string(1001, '1'), 1000, false},
        {std::string(1 << 20, 'z'), 128, false},
        {std::string(1 << 20, '1'), 128, false},
        {std::string(100, '1') + std::string(1 << 20, 'z'), 128, false},
        {"1" + std::string(1 << 20, '0'), 128, false},
    };
    for (const auto& c : cases) {
        std::vector<unsigned char> vch;
        EXPECT_EQ(DecodeBase58(c.strText.c_str(), vch, c.nMax), c.fOk) << c.strText.size() << " characters";
    }
}

TEST(base58_tests, EncodingMatchesTheDigitByDigitConversion)
{
    // The digit-at-a-time long division, the plainest form of the conversion.
    auto plainEncode = [](const std::vector<unsigned char>& vch) {
        static const char* pszDigits = "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz";
        size_t nZeroes = 0;
        while (nZeroes < vch.size() && vch[nZeroes] == 0)
            nZeroes++;
        // Base-58 digits with the least significant first, so a carry out of the top simply
        // appends.
        std::vector<unsigned char> vDigits;
        // Each byte multiplies the number so far by 256 and adds itself. For the bytes 01 00 the
        // first gives the digit 1; the second gives 256, which leaves digit 24 and carry 4, so the
        // result is 4, 24 or "5R".
        for (size_t i = nZeroes; i < vch.size(); i++) {
            int carry = vch[i];
            for (unsigned char& digit : vDigits) {
                carry += 256 * digit;
                digit = carry % 58;
                carry /= 58;
            }
            // One byte can add more than one digit: 0xff on an empty number gives 23 and then 4.
            while (carry) {
                vDigits.push_back(carry % 58);
                carry /= 58;
            }
        }
        // Leading zero bytes do not change the number, so they are counted apart and written as
        // one '1' each.
        std::string str(nZeroes, '1');
        for (auto it = vDigits.rbegin(); it != vDigits.rend(); ++it)
            str += pszDigits[*it];
        return str;
    };
    // Unsigned arithmetic wraps by definition, so the sequence is the same on every platform.
    uint32_t nState = 58; // a fixed linear congruential sequence: the same bytes every run
    for (size_t n = 0; n <= 100; n++) {
        for (int nRound = 0; nRound < 8; nRound++) {
            std::vector<unsigned char> vch(n);
            // Takes the top byte of the state because the low bits of such a sequence repeat after
            // short periods.
            for (unsigned char& c : vch)
                c = (unsigned char)((nState = nState * 1103515245u + 12345u) >> 24);
            // Leading zeros and all-ones runs stress the prefix and the carries.
            if (nRound == 1 && n > 0) vch[0] = 0;
            // Needs more than three bytes, so at least one is left after the zeros.
            if (nRound == 2 && n > 3) vch[0] = vch[1] = vch[2] = 0;
            if (nRound == 3) std::fill(vch.begin(), vch.end(), 0xff);
            if (nRound == 4) std::fill(vch.begin(), vch.end(), 0x00);
            SCOPED_TRACE(HexStr(vch));
            EXPECT_EQ(EncodeBase58(vch), plainEncode(vch));
        }
    }
}

TEST(base58_tests, Base58Check)
{
    // 21 bytes, the shape of an address: one version byte and 20 payload bytes. With the checksum
    // 25 are encoded.
    std::vector<unsigned char> vch = ParseHex("32000102030405060708090a0b0c0d0e0f10111213");
    std::string str = EncodeBase58Check(vch);
    std::vector<unsigned char> vchRaw;
    ASSERT_TRUE(DecodeBase58(str, vchRaw));
    ASSERT_EQ(vchRaw.size(), vch.size() + 4);
    // The checksum is the first four bytes of this hash over version and payload together.
    uint256 hash = Hash(vch.begin(), vch.end());
    EXPECT_EQ(std::vector<unsigned char>(vchRaw.end() - 4, vchRaw.end()),
              std::vector<unsigned char>(hash.begin(), hash.begin() + 4));

    std::vector<unsigned char> vchOut;
    EXPECT_TRUE(DecodeBase58Check(str, vchOut));
    EXPECT_EQ(vchOut, vch);
    EXPECT_FALSE(DecodeBase58Check(WithBadChecksum(str), vchOut));
    // Unlike DecodeBase58, which leaves its output alone on failure, a failed checked decode
    // empties it.
    EXPECT_TRUE(vchOut.empty());
    EXPECT_FALSE(DecodeBase58Check(EncodeBase58(ParseHex("010203")), vchOut)); // under 4 bytes
    EXPECT_FALSE(DecodeBase58Check("0", vchOut));
}

TEST(base58_tests, FailedSetStringLeavesAnEmptyObject)
{
    CTestBase58Data data({0x32}, std::vector<unsigned char>(20, 7));
    const std::string str = data.ToString();
    // Four different failures: a wrong checksum, three bytes that cannot hold a checksum,
    // characters outside the alphabet, and a correct checksum over an empty payload that lacks the
    // version byte.
    for (const std::string& bad : {WithBadChecksum(str), EncodeBase58(ParseHex("aabbcc")), std::string("0OIl"),
                                   EncodeBase58Check(std::vector<unsigned char>())}) {
        // Starts from a filled object, so the test shows that a failed SetString discards the old
        // version and data too.
        CTestBase58Data other({0x32}, std::vector<unsigned char>(20, 7));
        SCOPED_TRACE(bad);
        EXPECT_FALSE(other.SetString(bad.c_str()));
        EXPECT_EQ(other, CTestBase58Data({}, {}));
        EXPECT_EQ(other.ToString(), EncodeBase58Check(std::vector<unsigned char>()));
    }
    // Several version bytes.
    CTestBase58Data ext({0x04, 0x88, 0xB2, 0x1E}, {1, 2, 3});
    CTestBase58Data read({}, {});
    // The second argument is the number of leading bytes to take as version; the three payload
    // bytes after it become the data.
    EXPECT_TRUE(read.SetString(ext.ToString().c_str(), 4));
    EXPECT_EQ(read, ext);
    // Two bytes with a valid checksum cannot supply a version of three bytes.
    EXPECT_FALSE(read.SetString(EncodeBase58Check({1, 2}).c_str(), 3));
}

TEST(base58_tests, CompareTo)
{
    // Version bytes are compared before data, each as an unsigned sequence in which a prefix sorts
    // first. The {2}, {0} row is larger despite its smaller data.
    const struct {
        std::vector<unsigned char> vchVersionA, vchDataA, vchVersionB, vchDataB;
        int nExpected;
    } cases[] = {
        {{1}, {1, 2}, {1}, {1, 2}, 0},
        {{1}, {1, 2}, {1}, {1, 2, 0}, -1}, // a prefix is smaller
        {{1}, {1, 2, 0}, {1}, {1, 2}, 1},
        {{1}, {9}, {2}, {0}, -1},          // version first
        {{1}, {0x80}, {1}, {0x7f}, 1},     // bytes compare unsigned
        {{}, {}, {0}, {}, -1},
    };
    for (const auto& c : cases) {
        CTestBase58Data a(c.vchVersionA, c.vchDataA), b(c.vchVersionB, c.vchDataB);
        EXPECT_EQ(a.CompareTo(b), c.nExpected);
        // Swapping the operands must flip the sign, so the order is consistent in both directions.
        EXPECT_EQ(b.CompareTo(a), -c.nExpected);
        EXPECT_EQ(a < b, c.nExpected < 0);
        EXPECT_EQ(a == b, c.nExpected == 0);
    }
}

TEST_F(Base58Test, AddressesPerNetwork)
{
    const CKeyID keyID = KeyFromByte(3, true).GetPubKey().GetID();
    // The script needs no meaning beyond giving a script id of its own; addresses hold the id, not
    // the script.
    const CScriptID scriptID(CScript() << OP_1);
    const std::vector<unsigned char> vchKeyID(keyID.begin(), keyID.end());
    const std::vector<unsigned char> vchScriptID(scriptID.begin(), scriptID.end());

    for (CBaseChainParams::Network network : {CBaseChainParams::MAIN, CBaseChainParams::TESTNET,
                                              CBaseChainParams::REGTEST, CBaseChainParams::UNITTEST}) {
        SelectParams(network);
        SCOPED_TRACE(Params().NetworkIDString());
        const std::vector<unsigned char>& vchPubkeyPrefix = Params().Base58Prefix(CChainParams::PUBKEY_ADDRESS);
        const std::vector<unsigned char>& vchScriptPrefix = Params().Base58Prefix(CChainParams::SCRIPT_ADDRESS);

        CNorvaneAddress addrKey{CTxDestination(keyID)};
        EXPECT_TRUE(addrKey.IsValid());
        EXPECT_EQ(addrKey.ToString(), CheckText(vchPubkeyPrefix, vchKeyID));
        // One prefix byte, 20 id bytes and four checksum bytes come out as 34 characters for this
        // id on every network.
        EXPECT_EQ(addrKey.ToString().size(), 34u);
        CNorvaneAddress readKey(addrKey.ToString());
        EXPECT_TRUE(readKey.IsValid());
        EXPECT_FALSE(readKey.IsScript());
        EXPECT_TRUE(readKey.Get() == CTxDestination(keyID));
        CKeyID idOut;
        EXPECT_TRUE(readKey.GetKeyID(idOut));
        EXPECT_EQ(idOut, keyID);

        CNorvaneAddress readScript(CheckText(vchScriptPrefix, vchScriptID));
        EXPECT_TRUE(readScript.IsValid());
        EXPECT_TRUE(readScript.IsScript());
        // A script address holds an id of the same length, so the prefix is what must keep it from
        // being read as a key id.
        EXPECT_FALSE(readScript.GetKeyID(idOut));
        EXPECT_TRUE(readScript.Get() == CTxDestination(scriptID));
        EXPECT_EQ(CNorvaneAddress(CTxDestination(scriptID)).ToString(), readScript.ToString());

        // Wrong length, unknown prefix, bad checksum.
        std::vector<unsigned char> vchLong(vchKeyID);
        // Grows the 20-byte id to 21 bytes. The prefix and checksum are right, so the length is
        // what must be refused; the 19-byte payload below tests the other side.
        vchLong.push_back(0);
        EXPECT_FALSE(CNorvaneAddress(CheckText(vchPubkeyPrefix, vchLong)).IsValid());
        EXPECT_FALSE(CNorvaneAddress(CheckText(vchPubkeyPrefix, std::vector<unsigned char>(19, 1))).IsValid());
        EXPECT_FALSE(CNorvaneAddress(CheckText({0x00}, vchKeyID)).IsValid());
        CNorvaneAddress bad(WithBadChecksum(addrKey.ToString()));
        EXPECT_FALSE(bad.IsValid());
        // An address that failed to parse gives CNoDestination, not the id left in its damaged
        // text.
        EXPECT_TRUE(bad.Get() == CTxDestination(CNoDestination()));
    }

    // An address of one network is not one of the other (main and unit test share prefixes).
    SelectParams(CBaseChainParams::MAIN);
    const std::string strMain = CNorvaneAddress(CTxDestination(keyID)).ToString();
    SelectParams(CBaseChainParams::TESTNET);
    const std::string strTest = CNorvaneAddress(CTxDestination(keyID)).ToString();
    // IsValid without an argument judges by the selected network, here the test network, while the
    // next line names the main network explicitly and accepts the same text.
    EXPECT_FALSE(CNorvaneAddress(strMain).IsValid());
    EXPECT_TRUE(CNorvaneAddress(strMain).IsValid(Params(CBaseChainParams::MAIN)));
    SelectParams(CBaseChainParams::MAIN);
    EXPECT_FALSE(CNorvaneAddress(strTest).IsValid());
    EXPECT_EQ(strMain[0], 'M'); // version byte 50
}

TEST_F(Base58Test, NoDestinationLeavesTheAddressUnchanged)
{
    SelectParams(CBaseChainParams::MAIN);
    const CKeyID keyID = KeyFromByte(4, false).GetPubKey().GetID();
    CNorvaneAddress addr{CTxDestination(keyID)};
    const std::string str = addr.ToString();
    // There is no text form for an empty destination, so Set refuses it and keeps the earlier
    // address. An object built from one directly has nothing to keep and is invalid.
    EXPECT_FALSE(addr.Set(CTxDestination(CNoDestination())));
    EXPECT_EQ(addr.ToString(), str);
    EXPECT_FALSE(CNorvaneAddress(CTxDestination(CNoDestination())).IsValid());
}

TEST_F(Base58Test, SecretsPerNetwork)
{
    for (CBaseChainParams::Network network : {CBaseChainParams::MAIN, CBaseChainParams::TESTNET,
                                              CBaseChainParams::REGTEST, CBaseChainParams::UNITTEST}) {
        SelectParams(network);
        SCOPED_TRACE(Params().NetworkIDString());
        const std::vector<unsigned char>& vchPrefix = Params().Base58Prefix(CChainParams::SECRET_KEY);
        for (bool fCompressed : {false, true}) {
            const CKey key = KeyFromByte(5, fCompressed);
            CNorvaneSecret secret(key);
            std::vector<unsigned char> vchPayload(key.begin(), key.end());
            // A trailing 0x01 marks a compressed key: the payload is 33 bytes instead of 32, and
            // this byte is how the flag survives the trip through text.
            if (fCompressed) vchPayload.push_back(1);
            EXPECT_EQ(secret.ToString(), CheckText(vchPrefix, vchPayload));

            CNorvaneSecret read;
            ASSERT_TRUE(read.SetString(secret.ToString()));
            CKey keyOut = read.GetKey();
            EXPECT_TRUE(keyOut.IsValid());
            EXPECT_EQ(keyOut.IsCompressed(), fCompressed);
            EXPECT_EQ(std::vector<unsigned char>(keyOut.begin(), keyOut.end()),
                      std::vector<unsigned char>(key.begin(), key.end()));

            // read held a valid secret until here; the failed call must not leave it usable.
            EXPECT_FALSE(read.SetString(WithBadChecksum(secret.ToString())));
            EXPECT_FALSE(read.IsValid());
        }
        std::vector<unsigned char> vchSecret(32, 5);
        std::vector<unsigned char> vchTwo(vchSecret);
        // Has the length of a compressed secret but the wrong marker.
        vchTwo.push_back(2);
        std::vector<unsigned char> vchShort(31, 5);
        CNorvaneSecret read;
        EXPECT_FALSE(read.SetString(CheckText(vchPrefix, vchTwo)));   // 33rd byte not 0x01
        EXPECT_FALSE(read.SetString(CheckText(vchPrefix, vchShort))); // too short
        EXPECT_FALSE(read.SetString(CheckText({0x01}, vchSecret)));   // foreign prefix
        // An out-of-range secret passes the text check but gives an invalid key.
        ASSERT_TRUE(read.SetString(CheckText(vchPrefix, std::vector<unsigned char>(32, 0xff))));
        EXPECT_FALSE(read.GetKey().IsValid());
    }

    // The main network's secret prefix is the test network's address prefix (110).
    SelectParams(CBaseChainParams::MAIN);
    // On the test network this text starts with a known address prefix, yet it must not be
    // accepted as a secret there, because the secret prefix differs.
    const std::string strMainSecret = CNorvaneSecret(KeyFromByte(6, true)).ToString();
    SelectParams(CBaseChainParams::TESTNET);
    CNorvaneSecret read;
    EXPECT_FALSE(read.SetString(strMainSecret));
    EXPECT_EQ(Params(CBaseChainParams::MAIN).Base58Prefix(CChainParams::SECRET_KEY),
              Params(CBaseChainParams::TESTNET).Base58Prefix(CChainParams::PUBKEY_ADDRESS));
}
