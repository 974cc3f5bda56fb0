/*
 * Checks the raw transaction RPC calls and the JSON they give back, from single scripts up to
 * sending and mining. The first tests call ScriptPubKeyToJSON and TxToJSON directly and compare
 * the written text, so member order and number format count as well as values. The later ones go
 * through Call and CallError against a mined chain, whose fixture confirms one funding transaction
 * that they spend from. Chain, mempool, peer list, network parameters and wallet hooks are shared
 * by the process, so what a test changes there has to be put back before the next one runs.
 */
#include "test/chain_harness.h"
#include "test/rpc_call.h"

#include "base58.h"
#include "blockstore.h"
#include "core_io.h"
#include "json/json_spirit_writer.h"
#include "key.h"
#include "keystore.h"
#include "chainparams.h"
#include "main.h"
#include "net.h"
#include "protocol.h"
#include "pubkey.h"
#include "rpcserver.h"
#include "script/standard.h"
#include "utilstrencodings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace json_spirit;

namespace {

// An Object is a vector of pairs, so the names come out in insertion order with duplicates kept.
// Comparing the result therefore checks the order of members too.
std::vector<std::string> Names(const Object& obj)
{
    std::vector<std::string> vNames;
    for (const Pair& pair : obj)
        vNames.push_back(pair.name_);
    return vNames;
}

// The object is written without spaces or line breaks, so the expected texts must match it
// character by character.
std::string ScriptJSON(const CScript& script, bool fIncludeHex)
{
    Object obj;
    ScriptPubKeyToJSON(script, obj, fIncludeHex);
    return write_string(Value(obj));
}

// The key is random on each run, which is why expected texts are built from it and not written
// out. Passing false gives the 65-byte public key form, true the 33-byte one.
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
    // The selected parameters are global, so leaving the main network selected would change what
    // later tests in the same process see.
    void TearDown() override { SelectParams(CBaseChainParams::UNITTEST); }
};

} // namespace

TEST_F(RPCTxJSONTest, ScriptObjects)
{
    // key2 is uncompressed on purpose, so that both key lengths pass through the script and
    // address code.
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

    // The script holds the whole key, yet the address shown is the one of the key's hash, the same
    // text a pay-to-hash output to key2 would give.
    const CScript p2pk = CScript() << ToByteVector(key2) << OP_CHECKSIG;
    EXPECT_EQ(ScriptJSON(p2pk, false), "{\"asm\":\"" + HexStr(key2) + " OP_CHECKSIG\",\"reqSigs\":1,\"type\":\"pubkey\","
                                                                    "\"addresses\":[\"" + strAddr2 + "\"]}");

    // Only the hash of the inner script is visible here, so the address is that of the script hash
    // and key1 does not appear.
    const CScript p2sh = GetScriptForDestination(CScriptID(p2pkh));
    EXPECT_EQ(ScriptJSON(p2sh, false), "{\"asm\":\"OP_HASH160 " + HexStr(CScriptID(p2pkh)) +
                                           " OP_EQUAL\",\"reqSigs\":1,\"type\":\"scripthash\",\"addresses\":[\"" +
                                           CNorvaneAddress(CScriptID(p2pkh)).ToString() + "\"]}");

    // The leading OP_2 becomes reqSigs 2, and the addresses follow the order of the keys in the
    // script. In asm the small number opcodes are written as plain 2 and 3.
    const CScript multisig = CScript() << OP_2 << ToByteVector(key1) << ToByteVector(key2) << ToByteVector(key3) << OP_3
                                       << OP_CHECKMULTISIG;
    EXPECT_EQ(ScriptJSON(multisig, false),
              "{\"asm\":\"2 " + HexStr(key1) + " " + HexStr(key2) + " " + HexStr(key3) +
                  " 3 OP_CHECKMULTISIG\",\"reqSigs\":2,\"type\":\"multisig\",\"addresses\":[\"" + strAddr1 + "\",\"" +
                  strAddr2 + "\",\"" + strAddr3 + "\"]}");
    // A malformed key is left out of the addresses.
    std::vector<unsigned char> vchBad = ToByteVector(key2);
    // An uncompressed key starts with 0x04, and 0x05 starts no valid key. The length stays 65
    // bytes, so the script still counts as a multisig and only the address of this one key is
    // lost.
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
    // An empty script still gets its asm and hex members, both as empty text. They are not left
    // out.
    EXPECT_EQ(ScriptJSON(CScript(), true), "{\"asm\":\"\",\"hex\":\"\",\"type\":\"nonstandard\"}");
    // OP_TRUE is the same opcode as OP_1, so asm shows the number 1.
    EXPECT_EQ(ScriptJSON(CScript() << OP_TRUE, false), "{\"asm\":\"1\",\"type\":\"nonstandard\"}");
}

TEST_F(RPCTxJSONTest, TransactionObjects)
{
    CMutableTransaction mtx;
    mtx.nVersion = 1;
    // The largest 32-bit value shows that locktime is written as unsigned; read as a signed 32-bit
    // number it would come out as -1. The sequence below does the same for the input.
    mtx.nLockTime = 4294967295u;
    mtx.vin.resize(1);
    mtx.vin[0].prevout.hash = uint256(0x1234);
    mtx.vin[0].prevout.n = 2;
    // Five bytes are pushed with one length byte in front, so the hex is 05 followed by
    // aabbccddee, while asm shows the data alone.
    mtx.vin[0].scriptSig = CScript() << std::vector<unsigned char>{0xaa, 0xbb, 0xcc, 0xdd, 0xee};
    mtx.vin[0].nSequence = 4294967295u;
    mtx.vout.resize(2);
    // Amounts are whole units of which 100000000 make one coin, so this is written as 1.50000000.
    // The zero output below shows that all eight decimals are kept.
    mtx.vout[0].nValue = 150000000;
    mtx.vout[0].scriptPubKey = CScript() << OP_TRUE;
    mtx.vout[1].nValue = 0;
    mtx.vout[1].scriptPubKey = CScript();
    const CTransaction tx(mtx);

    Object obj;
    // A null block hash means the transaction is in no block, so the object ends after vout.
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
    // A single input with a null previous output is what makes a transaction a coin base.
    coinbase.vin[0].prevout.SetNull();
    // Small numbers are pushed as one opcode without a length byte: 7 becomes 0x50 + 7 = 0x57, the
    // text expected below. The sequence is not set here, so its default of 4294967295 shows up.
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
    // Created only after block1 was accepted, so that it builds on block1 and the active chain
    // reaches height 2.
    CBlock block2 = node.CreateBlock();
    ASSERT_TRUE(node.ProcessBlock(block2));
    CBlockIndex* pgenesis;
    {
        LOCK(cs_main);
        pgenesis = chainActive.Genesis();
    }
    // One block on top of genesis has height 1 against the active tip at height 2. With less work
    // behind it the block is stored and indexed, but the active chain does not switch to it.
    CBlock blockFork = node.CreateBranch(pgenesis, 1)[0];
    ASSERT_TRUE(node.ProcessBlock(blockFork));

    // TxToJSON is called directly from here on and looks blocks up in the chain state, which
    // cs_main guards.
    LOCK(cs_main);
    const std::vector<std::string> vNames = {"txid", "version", "locktime", "vin", "vout", "blockhash",
                                             "confirmations", "time", "blocktime"};
    Object objTip;
    TxToJSON(block2.vtx[0], block2.GetHash(), objTip);
    EXPECT_EQ(Names(objTip), vNames);
    // Confirmations count the block itself: tip height 2 less block height 2, plus 1, gives 1. For
    // block1 the same sum, 2 - 1 + 1, gives 2.
    EXPECT_EQ(find_value(objTip, "confirmations"), Value(1));
    // Both time members carry the time of the block header.
    EXPECT_EQ(find_value(objTip, "time"), Value(int64_t(block2.nTime)));
    EXPECT_EQ(find_value(objTip, "blocktime"), Value(int64_t(block2.nTime)));

    Object objDeeper;
    TxToJSON(block1.vtx[0], block1.GetHash(), objDeeper);
    EXPECT_EQ(find_value(objDeeper, "confirmations"), Value(2));

    // Known but beside the active chain: no confirmations and no times.
    Object objFork;
    TxToJSON(blockFork.vtx[0], blockFork.GetHash(), objFork);
    // The first seven names end with confirmations, so that member is present with the value 0,
    // and only time and blocktime are missing.
    EXPECT_EQ(Names(objFork), std::vector<std::string>(vNames.begin(), vNames.begin() + 7));
    EXPECT_EQ(find_value(objFork, "confirmations"), Value(0));
}

namespace {

using rpctest::Call;
using rpctest::CallError;
using rpctest::P;

/**
 * A regtest chain whose coinbases have matured, and one confirmed transaction paying a key A
 * (output 0) and a 2-of-3 multisig of keys 1, 2, 3 through its script hash (output 1).
 */
class RPCRawTxTest : public ::testing::Test
{
protected:
    // Each test gets a new fixture object and so a chain of its own, built before SetUp runs and
    // destroyed after TearDown.
    CChainHarness node;
    CKey keyA, keyB, key1, key2, key3;
    // The script behind output 1 of txFund. The chain holds only its hash, so whoever signs for
    // that output has to supply the script.
    CScript redeemScript;
    // Kept for its hash, which the tests name as the previous transaction in their inputs.
    CTransaction txFund;

    void SetUp() override
    {
        for (CKey* pkey : {&keyA, &keyB, &key1, &key2, &key3})
            pkey->MakeNewKey(true);
        redeemScript = GetScriptForMultisig(2, {key1.GetPubKey(), key2.GetPubKey(), key3.GetPubKey()});
        // The coinbase of block 1 must be mature before it is spent. With a maturity of 100, say,
        // this mines 101 blocks and the funding transaction is mined at height 102, 101 blocks
        // above that coinbase. A failed ASSERT in SetUp keeps the test body from running.
        const int nBlocks = Params().CoinbaseMaturity() + 1;
        for (int i = 0; i < nBlocks; i++)
            ASSERT_TRUE(node.MineBlock());

        CBlock block1;
        {
            // The lock is held just for the read and is released before the next block is mined.
            LOCK(cs_main);
            ASSERT_TRUE(ReadBlockFromDisk(block1, chainActive[1]));
        }
        CMutableTransaction tx;
        // The input has no scriptSig, so this relies on the harness paying its coinbases to a
        // script that needs no signature.
        tx.vin.push_back(CTxIn(COutPoint(block1.vtx[0].GetHash(), 0)));
        // Each output is worth 40000000 units, or 0.4 coins. A test that spends one of them and
        // pays out 0.39 leaves a fee of 0.01.
        tx.vout.push_back(CTxOut(COIN * 4 / 10, GetScriptForDestination(keyA.GetPubKey().GetID())));
        tx.vout.push_back(CTxOut(COIN * 4 / 10, GetScriptForDestination(CScriptID(redeemScript))));
        txFund = CTransaction(tx);
        ASSERT_TRUE(node.MineBlock({tx}));
    }

    // The mempool does not belong to the node member, so transactions sent by one test would
    // otherwise still be there for the next.
    void TearDown() override { rpctest::ClearMempool(); }

    // Gives an array with one input object. To build a longer list, a caller takes element [0] of
    // a second result and appends it.
    static Array Inputs(const uint256& txid, int n)
    {
        Object in;
        in.push_back(Pair("txid", txid.GetHex()));
        in.push_back(Pair("vout", n));
        return P(in);
    }

    static Object Outputs(const CTxDestination& dest, double dAmount)
    {
        Object out;
        out.push_back(Pair(CNorvaneAddress(dest).ToString(), dAmount));
        return out;
    }

    // Describes output n of txFund for signrawtransaction. With a null pRedeem the redeemScript
    // member is left out, which is enough when finished signatures are only merged.
    Array PrevTxs(int n, const CScript& scriptPubKey, const CScript* pRedeem) const
    {
        Object prev;
        prev.push_back(Pair("txid", txFund.GetHash().GetHex()));
        prev.push_back(Pair("vout", n));
        prev.push_back(Pair("scriptPubKey", HexStr(scriptPubKey.begin(), scriptPubKey.end())));
        if (pRedeem)
            prev.push_back(Pair("redeemScript", HexStr(pRedeem->begin(), pRedeem->end())));
        return P(prev);
    }

    static std::string Secret(const CKey& key) { return CNorvaneSecret(key).ToString(); }
};

} // namespace

TEST_F(RPCRawTxTest, CreateSignSendAndTheOutputsAsTheyLook)
{
    const std::string strRaw =
        Call("createrawtransaction", P(Inputs(txFund.GetHash(), 0), Outputs(keyB.GetPubKey().GetID(), 0.39))).get_str();
    // The null fills the place of the previous outputs, so that the keys land in third position.
    // The output being spent is then looked up in the chain.
    Object signedTx = Call("signrawtransaction", P(strRaw, Value::null, P(Secret(keyA)))).get_obj();
    ASSERT_TRUE(find_value(signedTx, "complete").get_bool());
    // Signed with another key only: not complete, and not an error.
    EXPECT_FALSE(find_value(Call("signrawtransaction", P(strRaw, Value::null, P(Secret(keyB)))).get_obj(), "complete").get_bool());

    const std::string strSigned = find_value(signedTx, "hex").get_str();
    const std::string strTxid = Call("sendrawtransaction", P(strSigned)).get_str();
    CTransaction txSent;
    ASSERT_TRUE(DecodeHexTx(txSent, strSigned));
    EXPECT_EQ(strTxid, txSent.GetHash().GetHex());
    // Sending it again is no error while it waits in the pool.
    EXPECT_EQ(Call("sendrawtransaction", P(strSigned)).get_str(), strTxid);

    EXPECT_EQ(write_string(Call("getrawmempool")), "[\"" + strTxid + "\"]");
    const Object poolInfo = Call("getmempoolinfo").get_obj();
    EXPECT_EQ(find_value(poolInfo, "size").get_int(), 1);
    // Two hex digits stand for one byte, so half the text length is the serialized size.
    EXPECT_EQ(find_value(poolInfo, "bytes").get_int(), (int)(strSigned.size() / 2));
    const Object verbosePool = Call("getrawmempool", P(true)).get_obj();
    ASSERT_EQ(verbosePool.size(), 1u);
    EXPECT_EQ(rpctest::Names(verbosePool[0].value_.get_obj()),
              (std::vector<std::string>{"size", "fee", "time", "height", "startingpriority", "currentpriority", "depends"}));
    // The fee is input less output: 0.40 - 0.39 = 0.01.
    EXPECT_EQ(write_string(find_value(verbosePool[0].value_.get_obj(), "fee")), "0.01000000");
    // The parent is already confirmed, and only parents that are still in the pool would be
    // listed.
    EXPECT_EQ(find_value(verbosePool[0].value_.get_obj(), "depends").get_array().size(), 0u);

    // The new output is seen with the pool and not without it; the spent one the other way round.
    const Object outNew = Call("gettxout", P(strTxid, 0)).get_obj();
    // Zero confirmations mark an output whose transaction is not in a block yet.
    EXPECT_EQ(find_value(outNew, "confirmations").get_int(), 0);
    EXPECT_EQ(write_string(find_value(outNew, "value")), "0.39000000");
    // The third argument, false, leaves the pool out of the lookup. An output that is not found
    // gives null and not an error.
    EXPECT_EQ(Call("gettxout", P(strTxid, 0, false)).type(), null_type);
    EXPECT_EQ(Call("gettxout", P(txFund.GetHash().GetHex(), 0)).type(), null_type);
    const Object outSpent = Call("gettxout", P(txFund.GetHash().GetHex(), 0, false)).get_obj();
    EXPECT_EQ(rpctest::Names(outSpent),
              (std::vector<std::string>{"bestblock", "confirmations", "value", "scriptPubKey", "version", "coinbase"}));
    // The funding transaction sits in the tip block, which counts as one confirmation.
    EXPECT_EQ(find_value(outSpent, "confirmations").get_int(), 1);
    EXPECT_FALSE(find_value(outSpent, "coinbase").get_bool());
    EXPECT_EQ(find_value(outSpent, "bestblock").get_str(), node.Tip()->GetBlockHash().GetHex());
    // Outputs 0 and 1 exist, so these are the nearest indexes on either side of the valid range.
    for (int n : {-1, 2})
        EXPECT_EQ(Call("gettxout", P(txFund.GetHash().GetHex(), n, false)).type(), null_type);

    // From the pool: the hex first, and no block members.
    const Object verbose = Call("getrawtransaction", P(strTxid, 1)).get_obj();
    EXPECT_EQ(rpctest::Names(verbose), (std::vector<std::string>{"hex", "txid", "version", "locktime", "vin", "vout"}));
    EXPECT_EQ(Call("getrawtransaction", P(strTxid)).get_str(), strSigned);

    // Once mined, a confirmed transaction is refused as already in the chain.
    ASSERT_TRUE(node.MineBlock({CMutableTransaction(txSent)}));
    // With the pool emptied, the transaction is known from the chain alone, and the refusal below
    // has to come from there.
    rpctest::ClearMempool();
    EXPECT_EQ(CallError("sendrawtransaction", P(strSigned)),
              std::make_pair(-27, std::string("transaction already in block chain")));
    const Object mined = Call("getrawtransaction", P(strTxid, 1)).get_obj();
    EXPECT_EQ(find_value(mined, "blockhash").get_str(), node.Tip()->GetBlockHash().GetHex());
    EXPECT_EQ(find_value(mined, "confirmations").get_int(), 1);
}

TEST_F(RPCRawTxTest, MultisigSignedInTwoHalvesAndMerged)
{
    const Object ms = Call("createmultisig", P(2, P(HexStr(key1.GetPubKey()), HexStr(key2.GetPubKey()),
                                                       HexStr(key3.GetPubKey())))).get_obj();
    // The keys are passed in the same order as in SetUp. Another order would give a different
    // script, and with it another hash and address.
    EXPECT_EQ(find_value(ms, "redeemScript").get_str(), HexStr(redeemScript.begin(), redeemScript.end()));
    EXPECT_EQ(find_value(ms, "address").get_str(), CNorvaneAddress(CScriptID(redeemScript)).ToString());

    const CScript scriptP2SH = GetScriptForDestination(CScriptID(redeemScript));
    const Array prevtxs = PrevTxs(1, scriptP2SH, &redeemScript);
    const std::string strRaw =
        Call("createrawtransaction", P(Inputs(txFund.GetHash(), 1), Outputs(keyB.GetPubKey().GetID(), 0.39))).get_str();

    // Both halves start from the same unsigned transaction, so neither signer needs the other's
    // result. Keys 1 and 3 are used because any two of the three will do.
    const Object half1 = Call("signrawtransaction", P(strRaw, prevtxs, P(Secret(key1)))).get_obj();
    const Object half3 = Call("signrawtransaction", P(strRaw, prevtxs, P(Secret(key3)))).get_obj();
    EXPECT_FALSE(find_value(half1, "complete").get_bool());
    EXPECT_FALSE(find_value(half3, "complete").get_bool());
    // A half alone is refused by the pool.
    EXPECT_NE(CallError("sendrawtransaction", P(find_value(half1, "hex"))).first, 0);

    // Both halves in one call, no keys: merged and complete.
    const std::string strBoth = find_value(half1, "hex").get_str() + find_value(half3, "hex").get_str();
    // The two hex texts are simply joined, and the call decodes one transaction after another
    // until the data ends. No redeem script is given, as each half already carries it in its
    // scriptSig.
    const Object merged = Call("signrawtransaction", P(strBoth, PrevTxs(1, scriptP2SH, nullptr))).get_obj();
    ASSERT_TRUE(find_value(merged, "complete").get_bool());
    EXPECT_EQ(Call("sendrawtransaction", P(find_value(merged, "hex"))).type(), str_type);

    // A variant with fewer inputs than the first is skipped, not read past its end.
    const std::string strEmpty = Call("createrawtransaction", P(Array(), Object())).get_str();
    const Object withShort = Call("signrawtransaction", P(find_value(half1, "hex").get_str() + strEmpty,
                                                          PrevTxs(1, scriptP2SH, nullptr))).get_obj();
    // The first transaction sets the inputs to be signed. The empty one adds nothing to them, so
    // the signature of key 1 remains alone where two are needed.
    EXPECT_FALSE(find_value(withShort, "complete").get_bool());
}

// SINGLE commits an input to the output of the same index. With two inputs and one output, input 1
// has no partner.
TEST_F(RPCRawTxTest, SigHashSingleLeavesInputsWithoutOutputUnsigned)
{
    Array inputs = Inputs(txFund.GetHash(), 0);
    inputs.push_back(Inputs(txFund.GetHash(), 1)[0]);
    const std::string strRaw = Call("createrawtransaction", P(inputs, Outputs(keyB.GetPubKey().GetID(), 0.7))).get_str();
    const CScript scriptA = GetScriptForDestination(keyA.GetPubKey().GetID());
    Array prevtxs = PrevTxs(0, scriptA, nullptr);
    prevtxs.push_back(PrevTxs(1, GetScriptForDestination(CScriptID(redeemScript)), &redeemScript)[0]);
    // Enough keys for both inputs: keyA for output 0 and two of the three multisig keys for output
    // 1. The ALL run proves this, so a missing signature under SINGLE cannot be due to a missing
    // key.
    const Array keys = P(Secret(keyA), Secret(key1), Secret(key2));

    EXPECT_TRUE(find_value(Call("signrawtransaction", P(strRaw, prevtxs, keys, "ALL")).get_obj(), "complete").get_bool());
    const Object single = Call("signrawtransaction", P(strRaw, prevtxs, keys, "SINGLE")).get_obj();
    EXPECT_FALSE(find_value(single, "complete").get_bool());
    CTransaction tx;
    ASSERT_TRUE(DecodeHexTx(tx, find_value(single, "hex").get_str()));
    EXPECT_FALSE(tx.vin[0].scriptSig.empty());
    // The second input is left without any signature, while the first one is signed as usual.
    EXPECT_TRUE(tx.vin[1].scriptSig.empty());
}

TEST_F(RPCRawTxTest, ErrorTable)
{
    const std::string strTxid = txFund.GetHash().GetHex();
    Object noVout;
    noVout.push_back(Pair("txid", strTxid));
    Object negVout = noVout;
    negVout.push_back(Pair("vout", -1));
    const std::string strAddr = CNorvaneAddress(keyB.GetPubKey().GetID()).ToString();
    // An Object keeps both pairs under the same name, so the repeated address really reaches the
    // call and can be refused there.
    Object dupOut;
    dupOut.push_back(Pair(strAddr, 0.1));
    dupOut.push_back(Pair(strAddr, 0.2));
    Object badAddrOut;
    badAddrOut.push_back(Pair("notanaddress", 0.1));
    const std::string strRaw = Call("createrawtransaction", P(Inputs(txFund.GetHash(), 0), Outputs(keyB.GetPubKey().GetID(), 0.1))).get_str();
    // Spends an output nobody has.
    const std::string strOrphan = Call("createrawtransaction", P(Inputs(uint256(7), 0), Outputs(keyB.GetPubKey().GetID(), 0.1))).get_str();
    Object prevBadScript;
    prevBadScript.push_back(Pair("txid", strTxid));
    prevBadScript.push_back(Pair("vout", 0));
    // Hex 51 is the script OP_TRUE, whereas output 0 of txFund pays the hash of keyA, so the given
    // script contradicts the one in the chain.
    prevBadScript.push_back(Pair("scriptPubKey", "51"));

    // Each row is a call expected to fail, so none leaves a transaction in the pool and the rows
    // do not depend on their order. The outer P is the parameter list and an inner P is an array
    // argument. In the row with strRaw + "00", one byte is left after a whole transaction, too
    // little to decode as a second one.
    const struct {
        const char* pszMethod;
        Array params;
        int nCode;
        const char* pszMessage; // null: the code alone is checked
    } cases[] = {
        {"createrawtransaction", P(P(noVout), Object()), -8, "Invalid parameter, missing vout key"},
        {"createrawtransaction", P(P(negVout), Object()), -8, "Invalid parameter, vout must be positive"},
        {"createrawtransaction", P(Array(), dupOut), -8, nullptr},
        {"createrawtransaction", P(Array(), badAddrOut), -5, "Invalid TLX address: notanaddress"},
        {"createrawtransaction", P(Object(), Object()), -3, nullptr},
        {"decoderawtransaction", P("zz"), -22, "TX decode failed"},
        {"decoderawtransaction", P("00"), -22, "TX decode failed"},
        {"decodescript", P("0g"), -8, nullptr},
        {"sendrawtransaction", P("zz"), -22, "TX decode failed"},
        {"sendrawtransaction", P(strRaw, "yes"), -3, nullptr},
        {"sendrawtransaction", P(strOrphan), -25, nullptr},
        {"signrawtransaction", P("zz"), -8, nullptr},
        {"signrawtransaction", P(strRaw + "00"), -22, "TX decode failed"},
        {"signrawtransaction", P(strRaw, Value::null, P("notakey")), -5, "Invalid private key"},
        {"signrawtransaction", P(strRaw, Value::null, Value::null, "all"), -8, "Invalid sighash param"},
        {"signrawtransaction", P(strRaw, P(1)), -22, "expected object with {\"txid'\",\"vout\",\"scriptPubKey\"}"},
        {"signrawtransaction", P(strRaw, P(noVout)), -3, "Missing scriptPubKey"},
        {"signrawtransaction", P(strRaw, P(prevBadScript)), -22, nullptr},
        {"getrawtransaction", P(uint256(7).GetHex()), -5, "No information available about transaction"},
        {"getrawtransaction", P(strTxid, true), -1, nullptr},
        {"getrawtransaction", P("xyz"), -8, nullptr},
    };
    for (const auto& c : cases) {
        const std::pair<int, std::string> error = CallError(c.pszMethod, c.params);
        // The parameters and the message received are printed on failure, since many rows share a
        // method and the code alone would not tell them apart.
        EXPECT_EQ(error.first, c.nCode) << c.pszMethod << " " << write_string(Value(c.params)) << ": " << error.second;
        // A null message must not reach the comparison, because comparing a std::string with a
        // null pointer is undefined.
        if (c.pszMessage) {
            EXPECT_EQ(error.second, c.pszMessage) << c.pszMethod;
        }
    }
    // The scriptPubKey mismatch names both scripts.
    EXPECT_EQ(CallError("signrawtransaction", P(strRaw, P(prevBadScript))).second.rfind("Previous output scriptPubKey mismatch:\n", 0), 0u);
}

TEST_F(RPCRawTxTest, EmptyTransactionAndEmptyScript)
{
    // Ten bytes in all: four for version 1 with the low byte first, one for the input count, one
    // for the output count and four for the locktime.
    EXPECT_EQ(Call("createrawtransaction", P(Array(), Object())).get_str(), "01000000000000000000");
    const Object decoded = Call("decodescript", P("")).get_obj();
    // decodescript leaves the hex out and adds p2sh, the address of the hash of the script it was
    // given.
    EXPECT_EQ(rpctest::Names(decoded), (std::vector<std::string>{"asm", "type", "p2sh"}));
    EXPECT_EQ(find_value(decoded, "asm").get_str(), "");
    EXPECT_EQ(find_value(decoded, "type").get_str(), "nonstandard");
    EXPECT_EQ(find_value(decoded, "p2sh").get_str(), CNorvaneAddress(CScriptID(CScript())).ToString());
    // A signed empty transaction is complete: it has no input to sign.
    EXPECT_TRUE(find_value(Call("signrawtransaction", P("01000000000000000000")).get_obj(), "complete").get_bool());
}

namespace {

// The RPC hooks are plain function pointers and carry no context, so the key store and the lock
// flag are kept here at file level. The pointer does not own the store.
CBasicKeyStore* pWalletKeys = nullptr;
bool fWalletLocked = false;
CKeyStore* WalletKeys() { return pWalletKeys; }
// Returns quietly when unlocked and otherwise throws the error that the RPC caller gets as code
// -13.
void EnsureUnlocked()
{
    if (fWalletLocked)
        throw JSONRPCError(RPCERR_UNLOCK_NEEDED, "Error: Please enter the wallet passphrase with walletpassphrase first.");
}

} // namespace

TEST_F(RPCRawTxTest, SignsWithTheWalletsKeysOnceUnlocked)
{
    CBasicKeyStore walletKeys;
    walletKeys.AddKey(keyA);
    // walletKeys is a local of this test, so this pointer and the hooks that use it must be
    // cleared before the test returns.
    pWalletKeys = &walletKeys;
    pfnRPCWalletKeyStore = &WalletKeys;
    pfnRPCEnsureWalletIsUnlocked = &EnsureUnlocked;
    const std::string strRaw =
        Call("createrawtransaction", P(Inputs(txFund.GetHash(), 0), Outputs(keyB.GetPubKey().GetID(), 0.39))).get_str();

    fWalletLocked = true;
    // Without keys in the call the wallet is asked, and the unlock check refuses before anything
    // is signed.
    EXPECT_EQ(CallError("signrawtransaction", P(strRaw)).first, -13);
    // Given keys skip the check, and only they sign.
    EXPECT_FALSE(find_value(Call("signrawtransaction", P(strRaw, Value::null, P(Secret(keyB)))).get_obj(), "complete").get_bool());
    fWalletLocked = false;
    EXPECT_TRUE(find_value(Call("signrawtransaction", P(strRaw)).get_obj(), "complete").get_bool());

    // The hooks are global. Left set, they would send later signing calls without keys to a key
    // store that no longer exists.
    pfnRPCWalletKeyStore = nullptr;
    pfnRPCEnsureWalletIsUnlocked = nullptr;
    pWalletKeys = nullptr;
}

TEST_F(RPCRawTxTest, SendRelaysAlsoWhatThePoolHolds)
{
    // A peer without a socket: it exists in memory only, so whatever is queued for it stays queued
    // and can be counted.
    CNode* pnode = new CNode(INVALID_SOCKET, CAddress(CService("127.0.0.2", Params().GetDefaultPort())), "", true);
    // Relay passes over peers that do not have this set, and then nothing would be queued.
    pnode->fRelayTxes = true;
    {
        LOCK(cs_vNodes);
        vNodes.push_back(pnode);
    }
    const std::string strRaw =
        Call("createrawtransaction", P(Inputs(txFund.GetHash(), 0), Outputs(keyB.GetPubKey().GetID(), 0.39))).get_str();
    const std::string strSigned =
        find_value(Call("signrawtransaction", P(strRaw, Value::null, P(Secret(keyA)))).get_obj(), "hex").get_str();
    const uint256 txid = ParseHashStr(Call("sendrawtransaction", P(strSigned)).get_str(), "txid");
    // The second send finds the transaction in the pool already, but announces it to the peers
    // once more.
    Call("sendrawtransaction", P(strSigned));
    size_t nQueued = 0;
    {
        LOCK(pnode->cs_inventory);
        for (const CInv& inv : pnode->vInventoryToSend)
            if (inv.hash == txid)
                ++nQueued;
    }
    // One entry for each of the two sends. If only newly accepted transactions were relayed, the
    // count would be 1.
    EXPECT_EQ(nQueued, 2u);
    {
        // The peer leaves the list under the lock before it is deleted, so vNodes never holds a
        // pointer to freed memory.
        LOCK(cs_vNodes);
        vNodes.erase(std::remove(vNodes.begin(), vNodes.end(), pnode), vNodes.end());
    }
    delete pnode;
}
