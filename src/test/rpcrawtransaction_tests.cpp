#include "test/chain_harness.h"

#include "base58.h"
#include "json/json_spirit_writer.h"
#include "key.h"
#include "main.h"
#include "pubkey.h"
#include "rpcserver.h"
#include "script/standard.h"
#include "utilstrencodings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace json_spirit;

namespace {

std::vector<std::string> Names(const Object& obj)
{
    std::vector<std::string> vNames;
    for (const Pair& pair : obj)
        vNames.push_back(pair.name_);
    return vNames;
}

std::string ScriptJSON(const CScript& script, bool fIncludeHex)
{
    Object obj;
    ScriptPubKeyToJSON(script, obj, fIncludeHex);
    return write_string(Value(obj));
}

CPubKey NewKey(bool fCompressed)
{
    CKey key;
    key.MakeNewKey(fCompressed);
    return key.GetPubKey();
}

/** Address texts depend on the network's prefixes. */
class RPCTxJSONTest : public ::testing::Test
{
protected:
    void SetUp() override { SelectParams(CBaseChainParams::MAIN); }
    void TearDown() override { SelectParams(CBaseChainParams::UNITTEST); }
};

} // namespace

TEST_F(RPCTxJSONTest, ScriptObjects)
{
    const CPubKey key1 = NewKey(true), key2 = NewKey(false), key3 = NewKey(true);
    const std::string strAddr1 = CNorvaneAddress(key1.GetID()).ToString();
    const std::string strAddr2 = CNorvaneAddress(key2.GetID()).ToString();
    const std::string strAddr3 = CNorvaneAddress(key3.GetID()).ToString();

    const CScript p2pkh = GetScriptForDestination(key1.GetID());
    EXPECT_EQ(ScriptJSON(p2pkh, true),
              "{\"asm\":\"OP_DUP OP_HASH160 " + HexStr(key1.GetID()) + " OP_EQUALVERIFY OP_CHECKSIG\",\"hex\":\"" +
                  HexStr(p2pkh) + "\",\"reqSigs\":1,\"type\":\"pubkeyhash\",\"addresses\":[\"" + strAddr1 + "\"]}");
    // Without hex, as decodescript shows it.
    EXPECT_EQ(ScriptJSON(p2pkh, false), "{\"asm\":\"OP_DUP OP_HASH160 " + HexStr(key1.GetID()) +
                                            " OP_EQUALVERIFY OP_CHECKSIG\",\"reqSigs\":1,\"type\":\"pubkeyhash\","
                                            "\"addresses\":[\"" + strAddr1 + "\"]}");

    const CScript p2pk = CScript() << ToByteVector(key2) << OP_CHECKSIG;
    EXPECT_EQ(ScriptJSON(p2pk, false), "{\"asm\":\"" + HexStr(key2) + " OP_CHECKSIG\",\"reqSigs\":1,\"type\":\"pubkey\","
                                                                    "\"addresses\":[\"" + strAddr2 + "\"]}");

    const CScript p2sh = GetScriptForDestination(CScriptID(p2pkh));
    EXPECT_EQ(ScriptJSON(p2sh, false), "{\"asm\":\"OP_HASH160 " + HexStr(CScriptID(p2pkh)) +
                                           " OP_EQUAL\",\"reqSigs\":1,\"type\":\"scripthash\",\"addresses\":[\"" +
                                           CNorvaneAddress(CScriptID(p2pkh)).ToString() + "\"]}");

    const CScript multisig = CScript() << OP_2 << ToByteVector(key1) << ToByteVector(key2) << ToByteVector(key3) << OP_3
                                       << OP_CHECKMULTISIG;
    EXPECT_EQ(ScriptJSON(multisig, false),
              "{\"asm\":\"2 " + HexStr(key1) + " " + HexStr(key2) + " " + HexStr(key3) +
                  " 3 OP_CHECKMULTISIG\",\"reqSigs\":2,\"type\":\"multisig\",\"addresses\":[\"" + strAddr1 + "\",\"" +
                  strAddr2 + "\",\"" + strAddr3 + "\"]}");
    // A malformed key is left out of the addresses.
    std::vector<unsigned char> vchBad = ToByteVector(key2);
    vchBad[0] = 0x05;
    const CScript multisigBad = CScript() << OP_2 << ToByteVector(key1) << vchBad << ToByteVector(key3) << OP_3
                                          << OP_CHECKMULTISIG;
    Object objBad;
    ScriptPubKeyToJSON(multisigBad, objBad, false);
    EXPECT_EQ(write_string(find_value(objBad, "addresses")), "[\"" + strAddr1 + "\",\"" + strAddr3 + "\"]");
    EXPECT_EQ(find_value(objBad, "reqSigs"), Value(2));

    // Scripts without destinations: only the type follows.
    EXPECT_EQ(ScriptJSON(CScript() << OP_RETURN << std::vector<unsigned char>{1, 2, 3, 4, 5}, true),
              "{\"asm\":\"OP_RETURN 0102030405\",\"hex\":\"6a050102030405\",\"type\":\"nulldata\"}");
    EXPECT_EQ(ScriptJSON(CScript(), true), "{\"asm\":\"\",\"hex\":\"\",\"type\":\"nonstandard\"}");
    EXPECT_EQ(ScriptJSON(CScript() << OP_TRUE, false), "{\"asm\":\"1\",\"type\":\"nonstandard\"}");
}

TEST_F(RPCTxJSONTest, TransactionObjects)
{
    CMutableTransaction mtx;
    mtx.nVersion = 1;
    mtx.nLockTime = 4294967295u;
    mtx.vin.resize(1);
    mtx.vin[0].prevout.hash = uint256(0x1234);
    mtx.vin[0].prevout.n = 2;
    mtx.vin[0].scriptSig = CScript() << std::vector<unsigned char>{0xaa, 0xbb, 0xcc, 0xdd, 0xee};
    mtx.vin[0].nSequence = 4294967295u;
    mtx.vout.resize(2);
    mtx.vout[0].nValue = 150000000;
    mtx.vout[0].scriptPubKey = CScript() << OP_TRUE;
    mtx.vout[1].nValue = 0;
    mtx.vout[1].scriptPubKey = CScript();
    const CTransaction tx(mtx);

    Object obj;
    TxToJSON(tx, uint256(), obj);
    EXPECT_EQ(write_string(Value(obj)),
              "{\"txid\":\"" + tx.GetHash().GetHex() + "\",\"version\":1,\"locktime\":4294967295,"
              "\"vin\":[{\"txid\":\"" + uint256(0x1234).GetHex() + "\",\"vout\":2,"
              "\"scriptSig\":{\"asm\":\"aabbccddee\",\"hex\":\"05aabbccddee\"},\"sequence\":4294967295}],"
              "\"vout\":[{\"value\":1.50000000,\"n\":0,\"scriptPubKey\":{\"asm\":\"1\",\"hex\":\"51\",\"type\":\"nonstandard\"}},"
              "{\"value\":0.00000000,\"n\":1,\"scriptPubKey\":{\"asm\":\"\",\"hex\":\"\",\"type\":\"nonstandard\"}}]}");

    // A coin base input shows only its script and sequence.
    CMutableTransaction coinbase;
    coinbase.vin.resize(1);
    coinbase.vin[0].prevout.SetNull();
    coinbase.vin[0].scriptSig = CScript() << 7;
    coinbase.vout.resize(1);
    coinbase.vout[0].nValue = 1;
    Object objCoinbase;
    TxToJSON(CTransaction(coinbase), uint256(), objCoinbase);
    EXPECT_EQ(write_string(find_value(objCoinbase, "vin")), "[{\"coinbase\":\"57\",\"sequence\":4294967295}]");

    // A block hash the index does not know adds only itself.
    Object objUnknown;
    TxToJSON(tx, uint256(0x99), objUnknown);
    EXPECT_EQ(Names(objUnknown), std::vector<std::string>({"txid", "version", "locktime", "vin", "vout", "blockhash"}));
    EXPECT_EQ(find_value(objUnknown, "blockhash"), Value(uint256(0x99).GetHex()));
}

TEST(RPCTxJSONChainTest, BlockPositions)
{
    CChainHarness node;
    CBlock block1 = node.CreateBlock();
    ASSERT_TRUE(node.ProcessBlock(block1));
    CBlock block2 = node.CreateBlock();
    ASSERT_TRUE(node.ProcessBlock(block2));
    CBlockIndex* pgenesis;
    {
        LOCK(cs_main);
        pgenesis = chainActive.Genesis();
    }
    CBlock blockFork = node.CreateBranch(pgenesis, 1)[0];
    ASSERT_TRUE(node.ProcessBlock(blockFork));

    LOCK(cs_main);
    const std::vector<std::string> vNames = {"txid", "version", "locktime", "vin", "vout", "blockhash",
                                             "confirmations", "time", "blocktime"};
    Object objTip;
    TxToJSON(block2.vtx[0], block2.GetHash(), objTip);
    EXPECT_EQ(Names(objTip), vNames);
    EXPECT_EQ(find_value(objTip, "confirmations"), Value(1));
    EXPECT_EQ(find_value(objTip, "time"), Value(int64_t(block2.nTime)));
    EXPECT_EQ(find_value(objTip, "blocktime"), Value(int64_t(block2.nTime)));

    Object objDeeper;
    TxToJSON(block1.vtx[0], block1.GetHash(), objDeeper);
    EXPECT_EQ(find_value(objDeeper, "confirmations"), Value(2));

    // Known but beside the active chain: no confirmations and no times.
    Object objFork;
    TxToJSON(blockFork.vtx[0], blockFork.GetHash(), objFork);
    EXPECT_EQ(Names(objFork), std::vector<std::string>(vNames.begin(), vNames.begin() + 7));
    EXPECT_EQ(find_value(objFork, "confirmations"), Value(0));
}
