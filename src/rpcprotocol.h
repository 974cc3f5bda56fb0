#ifndef TOLVA_RPCPROTOCOL_H
#define TOLVA_RPCPROTOCOL_H

/**
 * The JSON-RPC envelope: the error codes every command and the server share, the error object
 * that handlers throw, and the reply object. Pure functions over JSON values; any thread.
 */

#include "json/json_spirit_value.h"

#include <string>

/** The error codes of the RPC interface. */
enum JSONRPCErrorCode {
    // Standard JSON-RPC 2.0 errors.
    RPCERR_INVALID_REQUEST = -32600,
    RPCERR_METHOD_NOT_FOUND = -32601,
    RPCERR_INTERNAL = -32603,
    RPCERR_PARSE = -32700,

    // General application errors.
    RPCERR_MISC = -1,                      //! a plain error escaping a handler
    RPCERR_FORBIDDEN_BY_SAFE_MODE = -2,    //! safe mode is on and the command is not allowed in it
    RPCERR_TYPE = -3,                      //! wrong JSON kind, missing member, invalid amount
    RPCERR_INVALID_ADDRESS_OR_KEY = -5,    //! invalid address or key; transaction or block not found
    RPCERR_OUT_OF_MEMORY = -7,             //! no block template could be built
    RPCERR_INVALID_PARAMETER = -8,         //! invalid, missing or out-of-range parameter
    RPCERR_DATABASE = -20,                 //! database or block-index failure
    RPCERR_DESERIALIZATION = -22,          //! a transaction or block failed to decode
    RPCERR_TRANSACTION = -25,              //! verification failure without a reject code
    RPCERR_TRANSACTION_REJECTED = -26,     //! rejected by the memory pool
    RPCERR_ALREADY_IN_CHAIN = -27,         //! transaction already in the block chain
    RPCERR_IN_WARMUP = -28,                //! the server is still starting

    // Peer-to-peer client errors.
    RPCERR_CLIENT_NOT_CONNECTED = -9,        //! no peers, or shutting down
    RPCERR_CLIENT_IN_INITIAL_DOWNLOAD = -10, //! still downloading blocks
    RPCERR_NODE_ALREADY_ADDED = -23,         //! node already added
    RPCERR_NODE_NOT_ADDED = -24,             //! node not added

    // Wallet errors.
    RPCERR_WALLET = -4,                  //! wallet failure
    RPCERR_INSUFFICIENT_FUNDS = -6,      //! insufficient funds or commit failure
    RPCERR_INVALID_ACCOUNT_NAME = -11,   //! invalid account name
    RPCERR_KEYPOOL_RAN_OUT = -12,        //! key pool empty
    RPCERR_UNLOCK_NEEDED = -13,          //! the wallet must be unlocked first
    RPCERR_PASSPHRASE_INCORRECT = -14,   //! wrong passphrase
    RPCERR_WRONG_ENC_STATE = -15,        //! not valid in the wallet's encryption state
    RPCERR_ENCRYPTION_FAILED = -16,      //! encryption failed
    RPCERR_ALREADY_UNLOCKED = -17,       //! wallet already unlocked
};

/**
 * The error object: exactly the members "code" and "message", in that order. Handlers and the
 * server throw this object itself; dispatch and the server catch it as json_spirit::Object.
 */
json_spirit::Object JSONRPCError(int code, const std::string& message);

/**
 * The reply object: "result", "error" and "id", in that order. "result" is null whenever error
 * is not null.
 */
json_spirit::Object JSONRPCReplyObj(const json_spirit::Value& result, const json_spirit::Value& error,
                                    const json_spirit::Value& id);

/** The reply object written as compact JSON, followed by "\n". */
std::string JSONRPCReply(const json_spirit::Value& result, const json_spirit::Value& error,
                         const json_spirit::Value& id);

#endif // TOLVA_RPCPROTOCOL_H
