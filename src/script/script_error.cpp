/*
 * Turns a script result code into a fixed English sentence through a single switch, with no state
 * and no allocation. A code with its own case returns a string literal at once, and everything
 * else leaves the switch and shares one fallback text.
 */
#include "script/script_error.h"

// The returned pointer refers to a string literal with static storage, so callers may keep it and
// must not free it. The result is never null.
const char* ScriptErrorString(const ScriptError_t serror)
{
    switch (serror) {
    case SERR_OK:
        return "No error";
    case SERR_EVAL_FALSE:
        return "Script evaluated without error but finished with a false/empty top stack element";
    case SERR_OP_RETURN:
        return "OP_RETURN was encountered";
    case SERR_SCRIPT_TOO_BIG:
        return "Script is too big";
    case SERR_PUSH_SIZE:
        return "Push value size limit exceeded";
    case SERR_OP_LIMIT:
        return "Operation limit exceeded";
    case SERR_STACK_LIMIT:
        return "Stack size limit exceeded";
    case SERR_SIG_COUNT:
        return "Signature count negative or greater than pubkey count";
    case SERR_PUBKEY_COUNT:
        return "Pubkey count negative or limit exceeded";
    case SERR_VERIFY:
        return "Script failed an OP_VERIFY operation";
    case SERR_EQUALVERIFY:
        return "Script failed an OP_EQUALVERIFY operation";
    case SERR_CHECKMULTISIGVERIFY:
        return "Script failed an OP_CHECKMULTISIGVERIFY operation";
    case SERR_CHECKSIGVERIFY:
        return "Script failed an OP_CHECKSIGVERIFY operation";
    case SERR_NUMEQUALVERIFY:
        return "Script failed an OP_NUMEQUALVERIFY operation";
    case SERR_BAD_OPCODE:
        return "Opcode missing or not understood";
    case SERR_DISABLED_OPCODE:
        return "Attempted to use a disabled opcode";
    case SERR_STACK_OP:
        return "Operation not valid with the current stack size";
    case SERR_ALTSTACK_OP:
        return "Operation not valid with the current altstack size";
    case SERR_BAD_IF:
        return "Invalid OP_IF construction";
    case SERR_SIG_HASHTYPE:
        return "Signature hash type missing or not understood";
    case SERR_SIG_DER:
        return "Non-canonical DER signature";
    case SERR_PUSH_NOT_MINIMAL:
        return "Data push larger than necessary";
    case SERR_SIG_NOT_PUSH_ONLY:
        return "Only non-push operators allowed in signatures";
    case SERR_SIG_HIGH_S:
        return "Non-canonical signature: S value is unnecessarily high";
    case SERR_DUMMY_NOT_ZERO:
        return "Dummy CHECKMULTISIG argument must be zero";
    case SERR_PUBKEY_TYPE:
        return "Public key is neither compressed or uncompressed";
    case SERR_RESERVED_NOP:
        return "NOPx reserved for soft-fork upgrades";
    // These two values name no specific cause: SERR_ERROR_COUNT is the number of codes, 28 here,
    // one past SERR_RESERVED_NOP. The default label also takes integers cast to the enum. It
    // usually keeps compilers from warning about an enumerator without a case, so a newly added
    // code yields the fallback text until it gets one here.
    case SERR_GENERIC:
    case SERR_ERROR_COUNT:
    default:
        break;
    }
    return "unknown error";
}
