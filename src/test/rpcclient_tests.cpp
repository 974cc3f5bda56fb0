/*
 * Checks how RPCConvertValues turns command-line words into JSON parameters. A table keyed by
 * method name and position decides which words are parsed as JSON; the others are passed on as
 * strings. The first test shows typical conversions as compact JSON, the second goes through the
 * table row by row, and the third pins the error for words that do not parse. No node or chain is
 * needed.
 */
#include "rpcclient.h"

#include "json/json_spirit_value.h"
#include "json/json_spirit_writer.h"

#include <gtest/gtest.h>

#include <set>
#include <stdexcept>
#include <string>
#include <vector>

using namespace json_spirit;

TEST(RPCClientTests, ConvertedPositions)
{
    // In getblockhash the word 100 becomes a number, while a word with its own quotes is parsed to
    // a string. For mnbudget, positions count from 0: "5" at position 3 stays a string and "1440"
    // at position 4 becomes a number. Method names are case-sensitive, so GetBlockHash converts
    // nothing. Repeated object keys are kept, and fewer words than the table lists, even none, are
    // fine.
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

// The whole table: each listed position is read as JSON, every other position of the command
// (up to ten words) stays a string, and commands outside the table take only strings.
TEST(RPCClientTests, EveryRowOfTheConversionTable)
{
    // Positions are zero-based and count the words after the method name.
    const std::vector<std::pair<std::string, std::set<int>>> vRows = {
        {"stop", {0}},
        {"setmocktime", {0}},
        {"getaddednodeinfo", {0}},
        {"setgenerate", {0, 1}},
        {"getnetworkhashps", {0, 1}},
        {"sendtoaddress", {1}},
        {"sendtoaddressfl", {1}},
        {"settxfee", {0}},
        {"getreceivedbyaddress", {1}},
        {"getreceivedbyaccount", {1}},
        {"listreceivedbyaddress", {0, 1, 2}},
        {"listreceivedbyaccount", {0, 1, 2}},
        {"getbalance", {1, 2}},
        {"getblockhash", {0}},
        {"move", {2, 3}},
        {"sendfrom", {2, 3}},
        {"listtransactions", {1, 2, 3}},
        {"listaccounts", {0, 1}},
        {"walletpassphrase", {1, 2}},
        {"getblocktemplate", {0}},
        {"listsinceblock", {1, 2}},
        {"sendmany", {1, 2}},
        {"addmultisigaddress", {0, 1}},
        {"createmultisig", {0, 1}},
        {"listunspent", {0, 1, 2}},
        {"getblock", {1}},
        {"getblockheader", {1}},
        {"gettransaction", {1}},
        {"getrawtransaction", {1}},
        {"createrawtransaction", {0, 1}},
        {"signrawtransaction", {1, 2}},
        {"sendrawtransaction", {1}},
        {"gettxout", {1, 2}},
        {"lockunspent", {0, 1}},
        {"importprivkey", {2}},
        {"importaddress", {2}},
        {"verifychain", {0, 1}},
        {"keypoolrefill", {0}},
        {"getrawmempool", {0}},
        {"estimatefee", {0}},
        {"estimatepriority", {0}},
        {"prioritisetransaction", {1, 2}},
        {"spork", {1}},
        {"mnbudget", {4, 6, 8}},
        {"mnbudgetvoteraw", {1, 4}},
        {"reservebalance", {0, 1}},
        {"setstakesplitthreshold", {0}},
        {"autocombinerewards", {0, 1, 2}},
    };
    size_t nPairs = 0;
    // The word "1" is valid JSON, so its type shows what happened: a number if it was parsed, a
    // string if not. Ten words reach past the highest listed position, which is 8.
    const std::vector<std::string> vWords(10, "1");
    for (const auto& row : vRows) {
        const Array params = RPCConvertValues(row.first, vWords);
        // Must hold before the loop, which takes each index as the word's position.
        ASSERT_EQ(params.size(), vWords.size()) << row.first;
        for (int i = 0; i < (int)params.size(); i++)
            EXPECT_EQ(params[i].type() != str_type, row.second.count(i) == 1) << row.first << " position " << i;
        nPairs += row.second.size();
    }
    // These totals guard the list above against a row or position lost in editing; whoever adds
    // one must raise them too.
    EXPECT_EQ(vRows.size(), 48u);
    EXPECT_EQ(nPairs, 79u);
    // "Stop" differs from a listed command only in case, so it must be treated as unknown.
    for (const char* pszMethod : {"masternode", "mnfinalbudget", "Veilmix", "spreadpay", "getinfo", "help", "Stop"}) {
        for (const Value& value : RPCConvertValues(pszMethod, vWords))
            EXPECT_EQ(value.type(), str_type) << pszMethod;
    }
}

TEST(RPCClientTests, BadJSONWordsRefused)
{
    // The message repeats the offending word unchanged after the prefix. Bare abc fails because a
    // JSON string needs quotes, and "100 200" because a word must hold exactly one value.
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
            // Reached only if nothing was thrown. It records a failure without leaving the loop,
            // so the remaining cases still run.
            ADD_FAILURE() << "no error for " << test.pszMessage;
        } catch (const std::runtime_error& e) {
            // Compares the characters, since both sides are C strings and a plain equality would
            // compare pointers.
            EXPECT_STREQ(e.what(), test.pszMessage);
        }
    }
}
