#include "test/chain_harness.h"

#include "json/json_spirit_writer.h"
#include "main.h"
#include "rest.h"
#include "rpcserver.h"
#include "streams.h"
#include "utilstrencodings.h"
#include "version.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>

using namespace json_spirit;

namespace {

Value Call(const std::string& method, const Value& a, const Value& b = Value())
{
    Array params;
    params.push_back(a);
    if (!b.is_null())
        params.push_back(b);
    return tableRPC.execute(method, params);
}

class RESTTest : public ::testing::Test
{
protected:
    CChainHarness node;
    CBlock block;
    std::string strHash;

    void SetUp() override
    {
        ASSERT_TRUE(node.MineBlock());
        block = node.CreateBlock();
        ASSERT_TRUE(node.ProcessBlock(block));
        strHash = block.GetHash().GetHex();
    }
};

} // namespace

TEST_F(RESTTest, BlockFormatsMatchTheRPCAnswers)
{
    const CRESTReply hex = RESTReplyForPath("/rest/block/" + strHash + ".hex");
    EXPECT_EQ(hex.nStatus, 200);
    EXPECT_EQ(hex.strContentType, "text/plain");
    EXPECT_EQ(hex.strBody, Call("getblock", strHash, false).get_str() + "\n");

    const CRESTReply bin = RESTReplyForPath("/rest/block/notxdetails/" + strHash + ".bin");
    EXPECT_EQ(bin.nStatus, 200);
    EXPECT_EQ(bin.strContentType, "application/octet-stream");
    CDataStream ss(SER_NETWORK, PROTOCOL_VERSION);
    ss << block;
    EXPECT_EQ(bin.strBody, std::string(ss.begin(), ss.end()));

    const CRESTReply json = RESTReplyForPath("/rest/block/notxdetails/" + strHash + ".json");
    EXPECT_EQ(json.nStatus, 200);
    EXPECT_EQ(json.strContentType, "application/json");
    EXPECT_EQ(json.strBody, write_string(Call("getblock", strHash)) + "\n");

    // The full form carries the transaction objects in place of their ids.
    Object expected = Call("getblock", strHash).get_obj();
    Array vTx;
    for (const CTransaction& tx : block.vtx) {
        Object objTx;
        TxToJSON(tx, uint256(), objTx);
        vTx.push_back(objTx);
    }
    for (Pair& pair : expected) {
        if (pair.name_ == "tx")
            pair.value_ = vTx;
    }
    EXPECT_EQ(RESTReplyForPath("/rest/block/" + strHash + ".json").strBody, write_string(Value(expected)) + "\n");

    // Upper-case digits name the same block; a second extension is ignored.
    std::string strUpper = strHash;
    std::transform(strUpper.begin(), strUpper.end(), strUpper.begin(), [](char c) { return char(std::toupper((unsigned char)c)); });
    EXPECT_EQ(RESTReplyForPath("/rest/block/" + strUpper + ".hex").strBody, hex.strBody);
    EXPECT_EQ(RESTReplyForPath("/rest/block/notxdetails/" + strHash + ".json.bin").strBody, json.strBody);
}

TEST_F(RESTTest, TransactionFormats)
{
    const CTransaction& tx = block.vtx[0];
    const std::string strTx = tx.GetHash().GetHex();
    const CRESTReply json = RESTReplyForPath("/rest/tx/" + strTx + ".json");
    ASSERT_EQ(json.nStatus, 200) << json.strBody;
    Object expected;
    {
        LOCK(cs_main);
        TxToJSON(tx, block.GetHash(), expected);
    }
    EXPECT_EQ(json.strBody, write_string(Value(expected)) + "\n");
    EXPECT_EQ(find_value(expected, "confirmations"), Value(1));

    CDataStream ss(SER_NETWORK, PROTOCOL_VERSION);
    ss << tx;
    EXPECT_EQ(RESTReplyForPath("/rest/tx/" + strTx + ".bin").strBody, std::string(ss.begin(), ss.end()));
    EXPECT_EQ(RESTReplyForPath("/rest/tx/" + strTx + ".hex").strBody, HexStr(ss.begin(), ss.end()) + "\n");
}

TEST_F(RESTTest, Errors)
{
    const std::string strFormats = "output format not found (available: .bin, .hex, .json)\r\n";
    const std::string strUnknown(64, 'e');
    const struct {
        std::string strPath;
        int nStatus;
        std::string strBody;
    } vCases[] = {
        {"/rest/block/" + strHash, 404, strFormats},
        {"/rest/block/" + strHash + ".xml", 404, strFormats},
        {"/rest/block/" + strHash + "..json", 404, strFormats},
        {"/rest/tx/" + block.vtx[0].GetHash().GetHex(), 404, strFormats},
        {"/rest/tx/" + block.vtx[0].GetHash().GetHex() + ".xml", 404, strFormats},
        // The object is looked up before the format.
        {"/rest/block/" + strUnknown + ".xml", 404, strUnknown + " not found\r\n"},
        {"/rest/block/" + strUnknown + ".json", 404, strUnknown + " not found\r\n"},
        {"/rest/tx/" + strUnknown + ".json", 404, strUnknown + " not found\r\n"},
        {"/rest/block/" + strHash.substr(1) + ".json", 400, "Invalid hash: " + strHash.substr(1) + "\r\n"},
        {"/rest/block/" + strHash + "0.json", 400, "Invalid hash: " + strHash + "0\r\n"},
        {"/rest/tx/" + strHash.substr(1) + "g.hex", 400, "Invalid hash: " + strHash.substr(1) + "g\r\n"},
        {"/rest/tx/.json", 400, "Invalid hash: \r\n"},
        {"/rest/block/notxdetails", 400, "Invalid hash: notxdetails\r\n"},
        {"/rest/", 404, "Not Found"},
        {"/rest/blocks/" + strHash + ".json", 404, "Not Found"},
        {"/rest/tx", 404, "Not Found"},
    };
    for (const auto& test : vCases) {
        const CRESTReply reply = RESTReplyForPath(test.strPath);
        EXPECT_EQ(reply.nStatus, test.nStatus) << test.strPath;
        EXPECT_EQ(reply.strBody, test.strBody) << test.strPath;
        EXPECT_EQ(reply.strContentType, "text/plain") << test.strPath;
        EXPECT_EQ(reply.fNoRoute, test.strBody == "Not Found") << test.strPath;
    }
    EXPECT_EQ(AvailableDataFormatsString(), ".bin, .hex, .json");
}
