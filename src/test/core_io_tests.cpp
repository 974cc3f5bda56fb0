/*
 * Tests the conversions between text and transactions, blocks, hashes and scripts. Encoded values
 * are decoded again and compared by hash or by hex, and malformed input has to be refused by a
 * false result or by an exception, depending on the function. The script tables run in both
 * directions where the text form is canonical, and in the parsing direction alone for looser
 * spellings.
 */
#include "core_io.h"

#include "primitives/block.h"
#include "primitives/transaction.h"
#include "script/script.h"
#include "streams.h"
#include "utilstrencodings.h"
#include "version.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Varied enough to exercise the fields: a push of 71 bytes, a sequence below the maximum, a
// zero-value output and a lock time. The scripts are not run, so filler bytes will do.
CTransaction SampleTx()
{
    CMutableTransaction tx;
    tx.nVersion = 1;
    tx.vin.resize(1);
    tx.vin[0].prevout.hash = uint256("0x4a5e1e4baab89f3a32518a88c31bc87f618f76673e2cc77ab2127b7afdeda33b");
    tx.vin[0].prevout.n = 3;
    tx.vin[0].scriptSig = CScript() << std::vector<unsigned char>(71, 0x30);
    tx.vin[0].nSequence = 0xfffffffe;
    tx.vout.resize(2);
    tx.vout[0].nValue = 150000000;
    tx.vout[0].scriptPubKey = CScript() << OP_DUP << OP_HASH160 << std::vector<unsigned char>(20, 0xab) << OP_EQUALVERIFY
                                        << OP_CHECKSIG;
    tx.vout[1].nValue = 0;
    tx.vout[1].scriptPubKey = CScript() << OP_RETURN << std::vector<unsigned char>{1, 2, 3, 4};
    tx.nLockTime = 500000;
    return CTransaction(tx);
}

// The cast keeps negative char values away from std::toupper, for which they are undefined.
std::string Upper(std::string str)
{
    std::transform(str.begin(), str.end(), str.begin(), [](char c) { return char(std::toupper((unsigned char)c)); });
    return str;
}

CScript ScriptFromHex(const std::string& strHex)
{
    const std::vector<unsigned char> vch = ParseHex(strHex);
    return CScript(vch.data(), vch.data() + vch.size());
}

} // namespace

TEST(CoreIOTests, TransactionHexRoundTrip)
{
    // No inputs, no outputs: version, two empty counts, lock time.
    EXPECT_EQ(EncodeHexTx(CTransaction()), "01000000000000000000");

    const CTransaction tx = SampleTx();
    const std::string strHex = EncodeHexTx(tx);
    EXPECT_TRUE(std::none_of(strHex.begin(), strHex.end(), [](char c) { return std::isupper((unsigned char)c); }));

    // Upper-case digits and surplus bytes after the transaction are accepted. Encoding again gives
    // the lower-case text without the surplus.
    for (const std::string& strText : {strHex, Upper(strHex), strHex + "00ff"}) {
        CTransaction txRead;
        ASSERT_TRUE(DecodeHexTx(txRead, strText));
        EXPECT_EQ(txRead.GetHash(), tx.GetHash());
        EXPECT_EQ(EncodeHexTx(txRead), strHex);
    }
    // Cut anywhere before the end of the lock time.
    for (size_t nLen = 2; nLen < strHex.size(); nLen += 2) {
        CTransaction txRead;
        EXPECT_FALSE(DecodeHexTx(txRead, strHex.substr(0, nLen))) << nLen;
    }
    // An odd digit count, a prefix, a leading space and non-hex letters all fail, and the target
    // keeps the hash of an empty transaction.
    for (const std::string& strText : {std::string(""), std::string("0"), "0x" + strHex, strHex + "0", " " + strHex,
                                       std::string("zz")}) {
        CTransaction txRead;
        EXPECT_FALSE(DecodeHexTx(txRead, strText)) << strText;
        EXPECT_EQ(txRead.GetHash(), CTransaction().GetHash());
    }
    // A count the data cannot back fails instead of reserving it.
    CTransaction txRead;
    // The byte fe announces a four-byte little-endian count, here 0x02000000 or 33554432 inputs,
    // with no data behind it.
    EXPECT_FALSE(DecodeHexTx(txRead, "01000000fe00000002"));
}

TEST(CoreIOTests, BlockHex)
{
    CMutableTransaction coinbase;
    coinbase.vin.resize(1);
    coinbase.vin[0].prevout.SetNull();
    coinbase.vin[0].scriptSig = CScript() << 5;
    coinbase.vout.resize(1);
    coinbase.vout[0].nValue = 0;

    CBlock block;
    block.nVersion = 3;
    block.nTime = 1600000000;
    block.nBits = 0x1e0ffff0;
    block.nNonce = 77;
    block.vtx.push_back(CTransaction(coinbase));
    block.hashMerkleRoot = block.BuildMerkleTree();

    CDataStream ss(SER_NETWORK, PROTOCOL_VERSION);
    ss << block;
    const std::string strPoW = HexStr(ss.begin(), ss.end());
    {
        // One transaction: no signature is read, even when bytes follow.
        CBlock blockRead;
        ASSERT_TRUE(DecodeHexBlk(blockRead, strPoW + "03010203"));
        EXPECT_EQ(blockRead.GetHash(), block.GetHash());
        EXPECT_TRUE(blockRead.vchBlockSig.empty());
        ASSERT_EQ(blockRead.vtx.size(), 1u);
        EXPECT_EQ(blockRead.vtx[0].GetHash(), block.vtx[0].GetHash());
    }

    // A coin stake second: the signature is part of the block.
    CMutableTransaction stake;
    // A real input and an empty first output followed by a second one make this a coin stake.
    stake.vin.resize(1);
    stake.vin[0].prevout.hash = uint256(7);
    stake.vin[0].prevout.n = 0;
    stake.vout.resize(2);
    stake.vout[0].nValue = 0;
    stake.vout[0].scriptPubKey.clear();
    stake.vout[1].nValue = 5;
    stake.vout[1].scriptPubKey = CScript() << OP_TRUE;
    block.vtx.push_back(CTransaction(stake));
    ASSERT_TRUE(block.IsProofOfStake());
    block.vchBlockSig = {0x30, 0x01, 0x02};
    block.hashMerkleRoot = block.BuildMerkleTree();
    CDataStream ssPoS(SER_NETWORK, PROTOCOL_VERSION);
    ssPoS << block;
    const std::string strPoS = HexStr(ssPoS.begin(), ssPoS.end());
    // The signature comes last: a length byte of 03 and the three bytes themselves, eight hex
    // digits in all.
    EXPECT_EQ(strPoS.substr(strPoS.size() - 8), "03300102");
    {
        CBlock blockRead;
        ASSERT_TRUE(DecodeHexBlk(blockRead, strPoS));
        EXPECT_EQ(blockRead.vchBlockSig, block.vchBlockSig);
        EXPECT_EQ(blockRead.vtx[1].GetHash(), block.vtx[1].GetHash());
    }
    {
        CBlock blockRead;
        // Drops exactly the signature with its length, which a stake block cannot do without.
        EXPECT_FALSE(DecodeHexBlk(blockRead, strPoS.substr(0, strPoS.size() - 8)));
    }
    {
        CBlock blockRead;
        // 160 digits are the 80 bytes of the header, so the transaction count is missing.
        EXPECT_FALSE(DecodeHexBlk(blockRead, strPoW.substr(0, 160)));
        EXPECT_FALSE(DecodeHexBlk(blockRead, ""));
        EXPECT_FALSE(DecodeHexBlk(blockRead, strPoW + "0"));
    }
}

TEST(CoreIOTests, ParseHashStr)
{
    const std::string str64 = "4a5e1e4baab89f3a32518a88c31bc87f618f76673e2cc77ab2127b7afdeda33b";
    EXPECT_EQ(ParseHashStr("00", "h"), uint256());
    // Longer input keeps its last 64 digits, so the leading ff falls away.
    EXPECT_EQ(ParseHashStr("ff" + str64, "h").GetHex(), str64);
    EXPECT_EQ(ParseHashStr(str64, "h").GetHex(), str64);
    // Shorter input is read as a number, with zeros filled in on the left.
    EXPECT_EQ(ParseHashStr("0a0b", "h"), uint256(0x0a0b));
    for (const std::string& str : {std::string(""), std::string("abc"), std::string("0x00"), std::string("00 ")}) {
        // Caught by hand because the message is compared too: it has to name the argument and
        // quote the input.
        try {
            ParseHashStr(str, "txid");
            ADD_FAILURE() << "accepted " << str;
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), "txid must be hexadecimal string (not '" + str + "')");
        }
    }
}

TEST(CoreIOTests, FormatScriptTable)
{
    const std::string strKeyHash(40, 'a');
    // A compressed key of 1 + 32 = 33 bytes, which is why its pushes appear as 0x21.
    const std::string strKey = "02" + std::string(64, 'b');
    // A push prints as two hex words, the opcode with any length bytes and then the data: 4c02aabb
    // becomes 0x4c02 0xaabb. A push that runs past the end, like 0501, is kept as one raw word.
    // Opcodes printed as hex, such as b0, still parse back to the same byte.
    const struct {
        std::string strHex;
        std::string strText;
    } vCases[] = {
        {"", ""},
        {"76a914" + strKeyHash + "88ac", "DUP HASH160 0x14 0x" + strKeyHash + " EQUALVERIFY CHECKSIG"},
        {"5221" + strKey + "21" + strKey + "21" + strKey + "53ae",
         "2 0x21 0x" + strKey + " 0x21 0x" + strKey + " 0x21 0x" + strKey + " 3 CHECKMULTISIG"},
        {"4c", "0x4c"},
        {"6a0401020304", "RETURN 0x04 0x01020304"},
        {"b0", "0xb0"},
        {"00", "0"},
        {"4f", "-1"},
        {"60", "16"},
        {"50", "0x50"},
        {"4c02aabb", "0x4c02 0xaabb"},
        {"4c00", "0x4c00"},
        {"4d0100ff", "0x4d0100 0xff"},
        {"0501", "0x0501"},
        {"61ba", "NOP 0xba"},
        {"ae75", "CHECKMULTISIG DROP"},
        {"76a90201", "DUP HASH160 0x0201"},
    };
    for (const auto& test : vCases) {
        const CScript script = ScriptFromHex(test.strHex);
        EXPECT_EQ(FormatScript(script), test.strText) << test.strHex;
        EXPECT_EQ(HexStr(ParseScript(test.strText)), test.strHex) << test.strText;
    }
}

TEST(CoreIOTests, ParseScriptForms)
{
    // Numbers outside -1 to 16 become minimal little-endian pushes: 1000 is 0x03e8, hence 02 e8
    // 03, and -2 carries its sign in the top bit, hence 01 82. Hex words are inserted raw, so in
    // "0x01 0xab" the first acts as the push opcode for the second.
    const struct {
        const char* pszText;
        const char* pszHex;
    } vCases[] = {
        {"OP_DUP OP_HASH160", "76a9"},
        {"  DUP\tHASH160 \n", "76a9"},
        {"0 1 16 -1", "0051604f"},
        {"17 -2 1000", "0111" "0182" "02e803"},
        {"0x01 0xab", "01ab"},
        {"NOP10 OP_NOP2", "b9b1"},
        {"", ""},
    };
    for (const auto& test : vCases)
        EXPECT_EQ(HexStr(ParseScript(test.pszText)), test.pszHex) << test.pszText;

    // Unknown names, empty or odd hex, fractions, a bare sign and a number too large to represent
    // must throw, not yield a partial script.
    for (const char* pszText : {"FOO", "0x", "0xzz", "0xabc", "OP_UNKNOWN", "1.5", "-", "99999999999999999999"})
        EXPECT_THROW(ParseScript(pszText), std::runtime_error) << pszText;
}
