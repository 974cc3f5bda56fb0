#ifndef TOLVA_TEST_RPC_CALL_H
#define TOLVA_TEST_RPC_CALL_H

/** Calling commands through the node's table from tests: results, error codes and messages. */

#include "json/json_spirit_value.h"
#include "main.h"
#include "rpcserver.h"
#include "sync.h"
#include "txmempool.h"

#include <list>
#include <stdexcept>
#include <vector>

#include <string>
#include <utility>

namespace rpctest {

/** The positional parameters of a call. */
template <typename... Args>
json_spirit::Array P(Args&&... args)
{
    json_spirit::Array params;
    (params.push_back(json_spirit::Value(std::forward<Args>(args))), ...);
    return params;
}

/** A failed call, with the error object the table threw. */
class CRPCCallError : public std::runtime_error
{
public:
    json_spirit::Object error;
    explicit CRPCCallError(const json_spirit::Object& errorIn)
        : std::runtime_error(find_value(errorIn, "message").type() == json_spirit::str_type ? find_value(errorIn, "message").get_str() : "?"),
          error(errorIn) {}
};

inline json_spirit::Value Call(const std::string& method, const json_spirit::Array& params = json_spirit::Array())
{
    try {
        return tableRPC.execute(method, params);
    } catch (const json_spirit::Object& error) {
        throw CRPCCallError(error);
    }
}

/** The sum of the balances of a listaccounts answer at nMinDepth, in quibs (accounts may be negative). */
inline CAmount SumOfAccounts(int nMinDepth)
{
    // The answer is held here: a loop over a member of the temporary would read it freed.
    const json_spirit::Value accounts = Call("listaccounts", P(nMinDepth));
    CAmount nSum = 0;
    for (const json_spirit::Pair& pair : accounts.get_obj()) {
        const double d = pair.value_.get_real();
        nSum += CAmount(d * COIN + (d >= 0 ? 0.5 : -0.5));
    }
    return nSum;
}

/** The error code and message of a failing call; (0, "") when it succeeded. */
inline std::pair<int, std::string> CallError(const std::string& method, const json_spirit::Array& params = json_spirit::Array())
{
    try {
        Call(method, params);
    } catch (const CRPCCallError& e) {
        return std::make_pair(find_value(e.error, "code").get_int(), find_value(e.error, "message").get_str());
    }
    return std::make_pair(0, std::string());
}

inline std::vector<std::string> Names(const json_spirit::Object& obj)
{
    std::vector<std::string> vNames;
    for (const json_spirit::Pair& pair : obj)
        vNames.push_back(pair.name_);
    return vNames;
}

/** Empties the memory pool (tests leave it as they found it). */
inline void ClearMempool()
{
    LOCK2(cs_main, mempool.cs);
    std::list<CTransaction> removed;
    std::vector<CTransaction> vtx;
    for (const auto& entry : mempool.mapTx)
        vtx.push_back(entry.second.GetTx());
    for (const CTransaction& tx : vtx)
        mempool.remove(tx, removed, true);
}

} // namespace rpctest

#endif // TOLVA_TEST_RPC_CALL_H
