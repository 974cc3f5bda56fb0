/*
 * Runs the blockchain commands through tableRPC and compares their answers with blocks the test
 * built itself. The fixture builds a new regtest chain for each test, with three active blocks and
 * a one-block fork, so heights, confirmations and tips have known values. Call passes a failure on
 * as the thrown error object, while CallError turns it into a code and message that can be
 * compared. JSON objects are checked in two ways: Names pins the members and their order, and
 * find_value or write_string pins the values. The difficulty test stands apart and needs no chain.
 */
#include "test/chain_harness.h"

#include "chain.h"
#include "core_io.h"
#include "json/json_spirit_writer.h"
#include "main.h"
#include "rpcserver.h"
#include "streams.h"
#include "tinyformat.h"
#include "utilstrencodings.h"
#include "version.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace json_spirit;

namespace {

// The names come back in the object's own order with duplicates kept, so comparing the vector also
// fails on a reordered, extra or missing member.
std::vector<std::string> Names(const Object& obj)
{
    std::vector<std::string> vNames;
    for (const Pair& pair : obj)
        vNames.push_back(pair.name_);
    return vNames;
}

// A failing command leaves here as a thrown Object, so tests use this directly where they expect
// success and go through CallError where they expect an error.
Value Call(const std::string& method, const Array& params = Array())
{
    return tableRPC.execute(method, params);
}

// Numbers, strings and bools convert to Value implicitly, so the literal's type decides the JSON
// type: Params(1) sends an int and Params("1") a string. Called with no argument from the tests,
// Params() is still the chain parameters function, because lookup at global scope finds both.
Array Params(const Value& a)
{
    Array params;
    params.push_back(a);
    return params;
}

Array Params(const Value& a, const Value& b)
{
    Array params = Params(a);
    params.push_back(b);
    return params;
}

// Gives (0, "") when the call succeeds, so a test can also use a zero code to show that a command
// was not refused. Only a thrown Object is caught; an exception of another type goes on to the
// test and fails it.
std::pair<int, std::string> CallError(const std::string& method, const Array& params)
{
    try {
        Call(method, params);
    } catch (const Object& error) {
        return std::make_pair(find_value(error, "code").get_int(), find_value(error, "message").get_str());
    }
    return std::make_pair(0, std::string());
}

/** A chain of three blocks on the genesis block, and a one-block fork off block 1. */
class RPCBlockchainTest : public ::testing::Test
{
protected:
    CChainHarness node;
    // The index is one less than the height: vBlocks[0] is the block at height 1 and vBlocks[2] is
    // the tip.
    std::vector<CBlock> vBlocks; // heights 1 to 3
    CBlock blockFork;            // height 2, beside the active chain

    void SetUp() override
    {
        // Each block must be processed before the next is created, so that the next one builds on
        // it. A fatal failure in SetUp makes gtest skip the test body, which therefore can rely on
        // the finished chain.
        for (int i = 0; i < 3; i++) {
            vBlocks.push_back(node.CreateBlock());
            ASSERT_TRUE(node.ProcessBlock(vBlocks.back()));
        }
        // Declared outside the block so that cs_main is held only for the look-up in chainActive
        // and is released before the harness is called again.
        CBlockIndex* pindex1;
        {
            LOCK(cs_main);
            pindex1 = chainActive[1];
        }
        // A branch of length one on block 1 has height 2. It is processed after the active chain
        // has reached height 3, so it has less work and does not become the tip.
        blockFork = node.CreateBranch(pindex1, 1)[0];
        ASSERT_TRUE(node.ProcessBlock(blockFork));
        // The tests depend on this: confirmations, tip order and branch lengths are all counted
        // from block 3 as the active tip.
        ASSERT_EQ(node.Tip()->GetBlockHash(), vBlocks.back().GetHash());
    }
};

} // namespace

TEST_F(RPCBlockchainTest, CountsAndHashes)
{
    EXPECT_EQ(Call("getblockcount"), Value(3));
    EXPECT_EQ(Call("getbestblockhash"), Value(vBlocks[2].GetHash().GetHex()));
    EXPECT_EQ(Call("getblockhash", Params(0)), Value(Params().HashGenesisBlock().GetHex()));
    EXPECT_EQ(Call("getblockhash", Params(2)), Value(vBlocks[1].GetHash().GetHex()));
    EXPECT_EQ(Call("getblockhash", Params(3)), Call("getbestblockhash"));
    // The regression-test network's blocks stay at its easiest target, far below the eighth decimal.
    EXPECT_EQ(node.Tip()->nBits, 0x207fffffu);
    // Compared as written text, because the value itself is small but not zero; the writer prints
    // reals with eight decimals.
    EXPECT_EQ(write_string(Call("getdifficulty")), "0.00000000");

    // The codes separate the stages of a call: -1 for a parameter of the wrong JSON type, -8 for a
    // height outside 0 to 3, and -5 for a hash that names no known block. A string that is not
    // hex, such as "zz", also ends in -5 and not in a parse error.
    const struct {
        const char* pszMethod;
        Array params;
        int nCode;
        const char* pszMessage;
    } vErrors[] = {
        {"getblockhash", Params(4), -8, "Block height out of range"},
        {"getblockhash", Params(-1), -8, "Block height out of range"},
        {"getblockhash", Params("1"), -1, "value is type str, expected int"},
        {"getblock", Params(std::string(64, '1')), -5, "Block not found"},
        {"getblock", Params(""), -5, "Block not found"},
        {"getblockheader", Params("zz"), -5, "Block not found"},
        {"getblock", Params(5), -1, "value is type int, expected str"},
        // Both parameters are read before the look-up.
        {"getblock", Params(std::string(64, '1'), "yes"), -1, "value is type str, expected bool"},
        {"getblockheader", Params(vBlocks[0].GetHash().GetHex(), 1), -1, "value is type int, expected bool"},
    };
    for (const auto& test : vErrors)
        EXPECT_EQ(CallError(test.pszMethod, test.params), std::make_pair(test.nCode, std::string(test.pszMessage)))
            << test.pszMethod << " " << write_string(Value(test.params));

    // A wrong count is answered with the help text, whose first line is the synopsis.
    for (const char* pszMethod : {"getblockcount", "getblockhash", "getblock", "getblockheader", "getchaintips"}) {
        // Three parameters are too many for each of these commands. The ints would also be wrong
        // types for getblock, so getting the help text shows that the count is checked before the
        // types.
        Array params;
        for (int i = 0; i < 3; i++)
            params.push_back(1);
        const std::pair<int, std::string> error = CallError(pszMethod, params);
        EXPECT_EQ(error.first, -1);
        EXPECT_EQ(error.second.compare(0, std::string(pszMethod).size(), pszMethod), 0) << error.second;
        // Type errors carry the code -1 too, so only the full text proves that this is the usage
        // answer.
        EXPECT_EQ(error.second, tableRPC.help(pszMethod));
    }
}

TEST_F(RPCBlockchainTest, BlockObjects)
{
    typedef std::vector<std::string> Names_t;
    // The members that every block answer starts with, in order. The links to neighbours follow
    // them and depend on where the block stands.
    const Names_t vFirst = {"hash", "confirmations", "size", "height", "version", "merkleroot",
                            "tx", "time", "nonce", "bits", "difficulty", "chainwork"};
    // Appends to a copy, so vFirst stays the same for the next comparison.
    const auto With = [&](const Names_t& vMore) {
        Names_t v = vFirst;
        v.insert(v.end(), vMore.begin(), vMore.end());
        return v;
    };

    CBlockIndex* pgenesis;
    {
        LOCK(cs_main);
        pgenesis = chainActive.Genesis();
    }

    // The genesis block: no previous block.
    const Object genesis = Call("getblock", Params(pgenesis->GetBlockHash().GetHex())).get_obj();
    EXPECT_EQ(Names(genesis), With({"nextblockhash"}));
    // Confirmations are tip height minus block height plus one: 3 - 0 + 1 = 4 here, 2 for the
    // middle block and 1 for the tip.
    EXPECT_EQ(find_value(genesis, "confirmations"), Value(4));
    EXPECT_EQ(find_value(genesis, "height"), Value(0));
    EXPECT_EQ(find_value(genesis, "nextblockhash"), Value(vBlocks[0].GetHash().GetHex()));
    EXPECT_EQ(find_value(genesis, "tx").get_array().size(), 1u);
    EXPECT_EQ(find_value(genesis, "bits"), Value("1e0ffff0"));
    // The difficulty is 0xffff divided by the mantissa, then scaled by 256 for each step of the
    // exponent from 0x1d. For 1e0ffff0 that is 65535 / 1048560 = 0.0625, divided by 256 once,
    // which gives 0.00024414.
    EXPECT_EQ(write_string(find_value(genesis, "difficulty")), "0.00024414");

    // A middle block, its values against the block itself.
    const CBlock& block = vBlocks[1];
    const Object middle = Call("getblock", Params(block.GetHash().GetHex())).get_obj();
    EXPECT_EQ(Names(middle), With({"previousblockhash", "nextblockhash"}));
    EXPECT_EQ(find_value(middle, "hash"), Value(block.GetHash().GetHex()));
    EXPECT_EQ(find_value(middle, "confirmations"), Value(2));
    EXPECT_EQ(find_value(middle, "size"), Value(int64_t(::GetSerializeSize(block, SER_NETWORK, PROTOCOL_VERSION))));
    EXPECT_EQ(find_value(middle, "height"), Value(2));
    EXPECT_EQ(find_value(middle, "version"), Value(block.nVersion));
    EXPECT_EQ(find_value(middle, "merkleroot"), Value(block.hashMerkleRoot.GetHex()));
    // The block holds one transaction, its coinbase, so the expected list has a single id. Without
    // details the command lists ids and not objects.
    Array txids;
    txids.push_back(block.vtx[0].GetHash().GetHex());
    EXPECT_EQ(find_value(middle, "tx"), Value(txids));
    EXPECT_EQ(find_value(middle, "time"), Value(int64_t(block.nTime)));
    EXPECT_EQ(find_value(middle, "nonce"), Value(uint64_t(block.nNonce)));
    EXPECT_EQ(find_value(middle, "bits"), Value("207fffff"));
    EXPECT_EQ(find_value(middle, "previousblockhash"), Value(vBlocks[0].GetHash().GetHex()));
    EXPECT_EQ(find_value(middle, "nextblockhash"), Value(vBlocks[2].GetHash().GetHex()));
    {
        LOCK(cs_main);
        const CBlockIndex* pindex = chainActive[2];
        EXPECT_EQ(find_value(middle, "chainwork"), Value(pindex->nChainWork.GetHex()));
        EXPECT_EQ(write_string(find_value(middle, "difficulty")), "0.00000000");
    }

    // The tip: one confirmation and no next block.
    const Object tip = Call("getblock", Params(vBlocks[2].GetHash().GetHex(), true)).get_obj();
    EXPECT_EQ(Names(tip), With({"previousblockhash"}));
    EXPECT_EQ(find_value(tip, "confirmations"), Value(1));

    // The fork: off the active chain.
    const Object fork = Call("getblock", Params(blockFork.GetHash().GetHex())).get_obj();
    EXPECT_EQ(Names(fork), With({"previousblockhash"}));
    // A known block off the active chain gets -1, which tells it apart from any block on the
    // chain, where the count is at least 1.
    EXPECT_EQ(find_value(fork, "confirmations"), Value(-1));
    EXPECT_EQ(find_value(fork, "height"), Value(2));
    EXPECT_EQ(find_value(fork, "previousblockhash"), Value(vBlocks[0].GetHash().GetHex()));

    // The hex form is the block as stored, twice "size" digits long.
    const std::string strHex = Call("getblock", Params(block.GetHash().GetHex(), false)).get_str();
    // The same stream type and version as in the size check above, so the hex, the size and the
    // decoded block all describe one serialization.
    CDataStream ss(SER_NETWORK, PROTOCOL_VERSION);
    ss << block;
    EXPECT_EQ(strHex, HexStr(ss.begin(), ss.end()));
    EXPECT_EQ(int64_t(strHex.size()), 2 * find_value(middle, "size").get_int64());
    CBlock blockRead;
    ASSERT_TRUE(DecodeHexBlk(blockRead, strHex));
    EXPECT_EQ(blockRead.GetHash(), block.GetHash());

    // The hash parameter is read leniently: a "0x" prefix and trailing text are skipped.
    EXPECT_EQ(Call("getblock", Params("0x" + block.GetHash().GetHex() + "zz")), Value(middle));

    // Transaction details, as the REST answers ask for them.
    Object detailed;
    {
        // blockToJSON is called directly and not through the table, so the test itself holds
        // cs_main while chainActive is read and the object is built.
        LOCK(cs_main);
        detailed = blockToJSON(block, chainActive[2], true);
    }
    // A reference into detailed, which is a named object and outlives it.
    const Array& vTx = find_value(detailed, "tx").get_array();
    ASSERT_EQ(vTx.size(), 1u);
    EXPECT_EQ(Names(vTx[0].get_obj()), Names_t({"txid", "version", "locktime", "vin", "vout"}));
}

TEST_F(RPCBlockchainTest, HeaderObjects)
{
    const CBlock& block = vBlocks[1];
    const Object header = Call("getblockheader", Params(block.GetHash().GetHex())).get_obj();
    // The header answer has its own member order and carries no hash, height or confirmations, so
    // the list from the block answers cannot be reused.
    EXPECT_EQ(Names(header),
              std::vector<std::string>({"version", "previousblockhash", "merkleroot", "time", "bits", "nonce"}));
    EXPECT_EQ(find_value(header, "version"), Value(block.nVersion));
    EXPECT_EQ(find_value(header, "previousblockhash"), Value(vBlocks[0].GetHash().GetHex()));
    EXPECT_EQ(find_value(header, "merkleroot"), Value(block.hashMerkleRoot.GetHex()));
    EXPECT_EQ(find_value(header, "time"), Value(int64_t(block.nTime)));
    EXPECT_EQ(find_value(header, "bits"), Value(strprintf("%08x", block.nBits)));
    EXPECT_EQ(find_value(header, "nonce"), Value(uint64_t(block.nNonce)));

    const Object genesis = Call("getblockheader", Params(Params().HashGenesisBlock().GetHex())).get_obj();
    // The genesis block has no predecessor, and the member is left out instead of being sent as an
    // empty or zero hash.
    EXPECT_EQ(Names(genesis), std::vector<std::string>({"version", "merkleroot", "time", "bits", "nonce"}));

    const std::string strHex = Call("getblockheader", Params(block.GetHash().GetHex(), false)).get_str();
    // A serialized header is 80 bytes, so 160 hex digits. ASSERT stops the test here, before a
    // string of the wrong length is read as a header.
    ASSERT_EQ(strHex.size(), 160u);
    CDataStream ss(ParseHex(strHex), SER_NETWORK, PROTOCOL_VERSION);
    CBlockHeader headerRead;
    ss >> headerRead;
    // The block hash covers the header alone, so equal hashes show that every header field
    // survived the round trip.
    EXPECT_EQ(headerRead.GetHash(), block.GetHash());

    // Refused in safe mode, unlike getblock.
    mapArgs["-testsafemode"] = "1";
    EXPECT_EQ(CallError("getblockheader", Params(block.GetHash().GetHex())),
              std::make_pair(-2, std::string("Safe mode: testsafemode enabled")));
    EXPECT_EQ(CallError("getblock", Params(block.GetHash().GetHex())).first, 0);
    // mapArgs is global, so the flag must be removed or later tests would meet safe mode as well.
    // The checks in between are EXPECT and not ASSERT, so a failed one still reaches this line.
    mapArgs.erase("-testsafemode");
}

TEST_F(RPCBlockchainTest, ChainInfoAndTips)
{
    const Object info = Call("getblockchaininfo").get_obj();
    EXPECT_EQ(Names(info), std::vector<std::string>({"chain", "blocks", "headers", "bestblockhash", "difficulty",
                                                     "verificationprogress", "chainwork"}));
    EXPECT_EQ(find_value(info, "chain"), Value("regtest"));
    EXPECT_EQ(find_value(info, "blocks"), Value(3));
    EXPECT_EQ(find_value(info, "headers"), Value(3));
    EXPECT_EQ(find_value(info, "bestblockhash"), Value(vBlocks[2].GetHash().GetHex()));
    EXPECT_EQ(find_value(info, "chainwork"), Value(node.Tip()->nChainWork.GetHex()));
    EXPECT_EQ(write_string(find_value(info, "difficulty")), "0.00000000");
    // Only the range is pinned, not an exact value.
    const double dProgress = find_value(info, "verificationprogress").get_real();
    EXPECT_GE(dProgress, 0.0);
    EXPECT_LE(dProgress, 1.0);

    // Held by value, because active below refers into it. The highest tip comes first: the active
    // one at height 3, then the fork at height 2.
    const Array tips = Call("getchaintips").get_array();
    ASSERT_EQ(tips.size(), 2u);
    const Object& active = tips[0].get_obj();
    EXPECT_EQ(Names(active), std::vector<std::string>({"height", "hash", "branchlen", "status"}));
    EXPECT_EQ(write_string(Value(active)), "{\"height\":3,\"hash\":\"" + vBlocks[2].GetHash().GetHex() +
                                               "\",\"branchlen\":0,\"status\":\"active\"}");
    // The fork's block arrived whole but was never connected.
    EXPECT_EQ(write_string(tips[1]), "{\"height\":2,\"hash\":\"" + blockFork.GetHash().GetHex() +
                                         "\",\"branchlen\":1,\"status\":\"valid-headers\"}");

    // A header without its block, on the tip: the tip stays listed as active.
    CBlock blockNext = node.CreateBlock();
    {
        LOCK(cs_main);
        CValidationState state;
        // Only the header is accepted; the block is never handed to ProcessBlock. The index
        // therefore gains an entry at height 4 while the active chain stays at height 3.
        CBlockIndex* pindexNew = nullptr;
        ASSERT_TRUE(AcceptBlockHeader(blockNext, state, &pindexNew));
    }
    const Array tipsAfter = Call("getchaintips").get_array();
    ASSERT_EQ(tipsAfter.size(), 3u);
    EXPECT_EQ(write_string(tipsAfter[0]), "{\"height\":4,\"hash\":\"" + blockNext.GetHash().GetHex() +
                                              "\",\"branchlen\":1,\"status\":\"headers-only\"}");
    EXPECT_EQ(find_value(tipsAfter[1].get_obj(), "status"), Value("active"));
    // This counts the best known header, so it rises to 4 although no block was connected.
    EXPECT_EQ(find_value(Call("getblockchaininfo").get_obj(), "headers"), Value(4));
}

TEST(RPCDifficultyTest, FromCompactBits)
{
    // Each exponent step below 0x1d multiplies by 256 and each step above divides by it. For
    // 0x1b0404cb: 65535 / 0x0404cb is about 0.24883, times 256 twice gives 16307.42.
    const struct {
        unsigned int nBits;
        const char* pszText;
    } vCases[] = {
        {0x1d00ffff, "1.00000000"},
        {0x1c00ffff, "256.00000000"},
        {0x1e00ffff, "0.00390625"},
        {0x1b0404cb, "16307.42093852"},
        {0x1e0ffff0, "0.00024414"},
        {0x207fffff, "0.00000000"},
    };
    for (const auto& test : vCases) {
        // An index entry built by hand with only nBits set is enough, since the expected
        // difficulty depends on nothing else.
        CBlockIndex index;
        index.nBits = test.nBits;
        EXPECT_EQ(write_string(Value(GetDifficulty(&index))), test.pszText) << test.nBits;
    }
    CBlockIndex index;
    index.nBits = 0x1d00ffff;
    // Compares the double itself, since the text above would hide an error beyond the eighth
    // decimal.
    EXPECT_EQ(GetDifficulty(&index), 1.0);
}

TEST_F(RPCBlockchainTest, InvalidateAndReconsider)
{
    const uint256 hashTip = vBlocks.back().GetHash();
    // Success is answered with null, so the effect has to be read from the tip afterwards.
    EXPECT_EQ(Call("invalidateblock", Params(hashTip.GetHex())).type(), null_type);
    // The checks name the height and rule out the old tip, but not which block takes over, because
    // blockFork stands at height 2 as well.
    EXPECT_EQ(node.Tip()->nHeight, 2);
    EXPECT_NE(node.Tip()->GetBlockHash(), hashTip);
    EXPECT_EQ(Call("reconsiderblock", Params(hashTip.GetHex())).type(), null_type);
    // Once block 3 is allowed again, its chain has the most work and becomes active without the
    // block being submitted a second time.
    EXPECT_EQ(node.Tip()->GetBlockHash(), hashTip);
    for (const char* pszMethod : {"invalidateblock", "reconsiderblock"})
        EXPECT_EQ(CallError(pszMethod, Params(uint256(7).GetHex())), std::make_pair(-5, std::string("Block not found")));
    // Both are hidden from the command list.
    const std::string strHelp = Call("help").get_str();
    EXPECT_EQ(strHelp.find("invalidateblock"), std::string::npos);
    EXPECT_EQ(strHelp.find("setmocktime"), std::string::npos);
}

TEST_F(RPCBlockchainTest, CoinSetPoolAndVerification)
{
    const Object info = Call("gettxoutsetinfo").get_obj();
    EXPECT_EQ(Names(info), (std::vector<std::string>{"height", "bestblock", "transactions", "txouts", "bytes_serialized",
                                                     "hash_serialized", "total_amount"}));
    EXPECT_EQ(find_value(info, "height").get_int(), 3);
    EXPECT_EQ(find_value(info, "bestblock").get_str(), vBlocks.back().GetHash().GetHex());
    // The harness supplies the statistics to compare with, so the output count and hash need not
    // be written into the test.
    const CCoinsStats stats = node.CoinStats();
    EXPECT_EQ(find_value(info, "txouts").get_int64(), (int64_t)stats.nTransactionOutputs);
    EXPECT_EQ(find_value(info, "hash_serialized").get_str(), stats.hashSerialized.GetHex());

    EXPECT_EQ(write_string(Call("getrawmempool")), "[]");
    // The verbose form answers with an object in place of an array, and this holds for an empty
    // pool too.
    EXPECT_EQ(write_string(Call("getrawmempool", Params(true))), "{}");
    EXPECT_EQ(write_string(Call("getmempoolinfo")), "{\"size\":0,\"bytes\":0}");

    // A coinbase output with its confirmations.
    const Object out = Call("gettxout", Params(vBlocks[0].vtx[0].GetHash().GetHex(), 0)).get_obj();
    // The output was created at height 1 and the tip is at 3, so 3 - 1 + 1 = 3.
    EXPECT_EQ(find_value(out, "confirmations").get_int(), 3);
    EXPECT_TRUE(find_value(out, "coinbase").get_bool());
    // An unknown transaction gives null and not an error, so callers must check the type before
    // reading members.
    EXPECT_EQ(Call("gettxout", Params(uint256(7).GetHex(), 0)).type(), null_type);

    // The empty array leaves both parameters to their defaults. The last two sets hold negative
    // numbers, which are accepted and still end in true.
    for (const Array& params : {Array(), Params(4, 0), Params(9, -1), Params(-1, 2)})
        EXPECT_TRUE(Call("verifychain", params).get_bool()) << write_string(Value(params));
}
