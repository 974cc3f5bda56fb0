#include "rpcclient.h"

#include "json/json_spirit_writer.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

using namespace json_spirit;

TEST(RPCClientTests, ConvertedPositions)
{
    const struct {
        const char* pszMethod;
        std::vector<std::string> vWords;
        const char* pszParams; // the parameters as compact JSON
    } vCases[] = {
        {"getblockhash", {"100"}, "[100]"},
        {"getblockhash", {"\"100\""}, "[\"100\"]"},
        {"getblock", {"abcd", "false"}, "[\"abcd\",false]"},
        {"sendtoaddress", {"addr", "1.5"}, "[\"addr\",1.50000000]"},
        {"sendmany", {"account", "{}"}, "[\"account\",{}]"},
        {"sendmany", {"", "{\"a\":1,\"a\":2}", "3", "comment"}, "[\"\",{\"a\":1,\"a\":2},3,\"comment\"]"},
        {"getinfo", {"extra", "5"}, "[\"extra\",\"5\"]"},
        {"masternode", {"count", "1"}, "[\"count\",\"1\"]"},
        {"mnbudget", {"prepare", "name", "url", "5", "1440", "addr", "10", "x", "[1]"},
         "[\"prepare\",\"name\",\"url\",\"5\",1440,\"addr\",10,\"x\",[1]]"},
        {"setgenerate", {"true", "-1"}, "[true,-1]"},
        {"createrawtransaction", {" [] ", "{}"}, "[[],{}]"},
        {"stop", {"null"}, "[null]"},
        {"GetBlockHash", {"100"}, "[\"100\"]"},
        {"getblockhash", {}, "[]"},
    };
    for (const auto& test : vCases)
        EXPECT_EQ(write_string(Value(RPCConvertValues(test.pszMethod, test.vWords))), test.pszParams) << test.pszMethod;
}

TEST(RPCClientTests, BadJSONWordsRefused)
{
    const struct {
        const char* pszMethod;
        std::vector<std::string> vWords;
        const char* pszMessage;
    } vCases[] = {
        {"sendtoaddress", {"addr", "abc"}, "Error parsing JSON:abc"},
        {"getblockhash", {"100 200"}, "Error parsing JSON:100 200"},
        {"getblockhash", {""}, "Error parsing JSON:"},
        {"sendmany", {"", "{"}, "Error parsing JSON:{"},
    };
    for (const auto& test : vCases) {
        try {
            RPCConvertValues(test.pszMethod, test.vWords);
            ADD_FAILURE() << "no error for " << test.pszMessage;
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), test.pszMessage);
        }
    }
}
