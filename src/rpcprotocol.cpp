#include "rpcprotocol.h"

#include "json/json_spirit_writer.h"

using namespace json_spirit;

Object JSONRPCError(int code, const std::string& message)
{
    Object error;
    error.push_back(Pair("code", code));
    error.push_back(Pair("message", message));
    return error;
}

Object JSONRPCReplyObj(const Value& result, const Value& error, const Value& id)
{
    Object reply;
    reply.push_back(Pair("result", error.is_null() ? result : Value()));
    reply.push_back(Pair("error", error));
    reply.push_back(Pair("id", id));
    return reply;
}

std::string JSONRPCReply(const Value& result, const Value& error, const Value& id)
{
    return write_string(Value(JSONRPCReplyObj(result, error, id))) + "\n";
}
