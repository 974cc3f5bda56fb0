/*
 * Turns the words of a typed command into the JSON array sent as its parameters. A static list of
 * command and position pairs is loaded once into a set, and RPCConvertValues asks that set about
 * each word's position. A pair that is found sends the word through the JSON parser; one that is
 * not found, including any position of an unlisted command, leaves it as a string.
 */
#include "rpcclient.h"

#include "json/json_spirit_reader.h"

#include <set>
#include <stdexcept>
#include <utility>

using namespace json_spirit;

namespace {

/** A command and the position of a parameter to read as JSON. */
struct CRPCConvertParam {
    // Matched exactly, case included, against the command name.
    const char* pszMethod;
    // Counted from 0, so {"sendtoaddress", 1} means the second word.
    int nParam;
};

const CRPCConvertParam vRPCConvertParams[] = {
    {"stop", 0},
    {"setmocktime", 0},
    {"getaddednodeinfo", 0},
    {"setgenerate", 0},
    {"setgenerate", 1},
    {"getnetworkhashps", 0},
    {"getnetworkhashps", 1},
    {"sendtoaddress", 1},
    {"sendtoaddressfl", 1},
    {"settxfee", 0},
    {"getreceivedbyaddress", 1},
    {"getreceivedbyaccount", 1},
    {"listreceivedbyaddress", 0},
    {"listreceivedbyaddress", 1},
    {"listreceivedbyaddress", 2},
    {"listreceivedbyaccount", 0},
    {"listreceivedbyaccount", 1},
    {"listreceivedbyaccount", 2},
    {"getbalance", 1},
    {"getbalance", 2},
    {"getblockhash", 0},
    {"move", 2},
    {"move", 3},
    {"sendfrom", 2},
    {"sendfrom", 3},
    {"listtransactions", 1},
    {"listtransactions", 2},
    {"listtransactions", 3},
    {"listaccounts", 0},
    {"listaccounts", 1},
    {"walletpassphrase", 1},
    {"walletpassphrase", 2},
    {"getblocktemplate", 0},
    {"listsinceblock", 1},
    {"listsinceblock", 2},
    {"sendmany", 1},
    {"sendmany", 2},
    {"addmultisigaddress", 0},
    {"addmultisigaddress", 1},
    {"createmultisig", 0},
    {"createmultisig", 1},
    {"listunspent", 0},
    {"listunspent", 1},
    {"listunspent", 2},
    {"getblock", 1},
    {"getblockheader", 1},
    {"gettransaction", 1},
    {"getrawtransaction", 1},
    {"createrawtransaction", 0},
    {"createrawtransaction", 1},
    {"signrawtransaction", 1},
    {"signrawtransaction", 2},
    {"sendrawtransaction", 1},
    {"gettxout", 1},
    {"gettxout", 2},
    {"lockunspent", 0},
    {"lockunspent", 1},
    {"importprivkey", 2},
    {"importaddress", 2},
    {"verifychain", 0},
    {"verifychain", 1},
    {"keypoolrefill", 0},
    {"getrawmempool", 0},
    {"estimatefee", 0},
    {"estimatepriority", 0},
    {"prioritisetransaction", 1},
    {"prioritisetransaction", 2},
    {"spork", 1},
    {"mnbudget", 4},
    {"mnbudget", 6},
    {"mnbudget", 8},
    {"mnbudgetvoteraw", 1},
    {"mnbudgetvoteraw", 4},
    {"reservebalance", 0},
    {"reservebalance", 1},
    {"setstakesplitthreshold", 0},
    {"autocombinerewards", 0},
    {"autocombinerewards", 1},
    {"autocombinerewards", 2},
};

class CRPCConvertTable
{
public:
    CRPCConvertTable()
    {
        // The set is filled from an array of constants, which is ready before this constructor
        // runs. A row entered twice would collapse into one.
        for (const CRPCConvertParam& param : vRPCConvertParams)
            members.insert(std::make_pair(std::string(param.pszMethod), param.nParam));
    }

    bool convert(const std::string& strMethod, int nParam) const
    {
        return members.count(std::make_pair(strMethod, nParam)) != 0;
    }

private:
    std::set<std::pair<std::string, int>> members;
};

const CRPCConvertTable rpcCvtTable;

} // namespace

Array RPCConvertValues(const std::string& strMethod, const std::vector<std::string>& vWords)
{
    Array params;
    for (size_t i = 0; i < vWords.size(); i++) {
        const std::string& strWord = vWords[i];
        // For "getblock" with the words "00ab" and "false", position 0 is not listed and stays the
        // string "00ab", while position 1 is listed and becomes the boolean false. A digits-only
        // word at an unlisted position thus stays text instead of becoming a number.
        if (!rpcCvtTable.convert(strMethod, int(i))) {
            params.push_back(Value(strWord));
            continue;
        }
        // A text parameter placed at a listed position would need its own JSON quotes to parse.
        Value value;
        if (!read_string(strWord, value))
            throw std::runtime_error("Error parsing JSON:" + strWord);
        params.push_back(value);
    }
    return params;
}
