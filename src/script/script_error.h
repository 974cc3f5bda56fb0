#ifndef TOLVA_SCRIPT_SCRIPT_ERROR_H
#define TOLVA_SCRIPT_SCRIPT_ERROR_H

/** Why a script evaluation failed. The numeric values are fixed. */
typedef enum ScriptError_t {
    SERR_OK = 0,
    SERR_GENERIC = 1,
    SERR_EVAL_FALSE = 2,
    SERR_OP_RETURN = 3,

    // Limits
    SERR_SCRIPT_TOO_BIG = 4,
    SERR_PUSH_SIZE = 5,
    SERR_OP_LIMIT = 6,
    SERR_STACK_LIMIT = 7,
    SERR_SIG_COUNT = 8,
    SERR_PUBKEY_COUNT = 9,

    // Failed verify operations
    SERR_VERIFY = 10,
    SERR_EQUALVERIFY = 11,
    SERR_CHECKMULTISIGVERIFY = 12,
    SERR_CHECKSIGVERIFY = 13,
    SERR_NUMEQUALVERIFY = 14,

    // Logical and format errors
    SERR_BAD_OPCODE = 15,
    SERR_DISABLED_OPCODE = 16,
    SERR_STACK_OP = 17,
    SERR_ALTSTACK_OP = 18,
    SERR_BAD_IF = 19,

    // Encoding rules switched on by verification flags
    SERR_SIG_HASHTYPE = 20,
    SERR_SIG_DER = 21,
    SERR_PUSH_NOT_MINIMAL = 22,
    SERR_SIG_NOT_PUSH_ONLY = 23,
    SERR_SIG_HIGH_S = 24,
    SERR_DUMMY_NOT_ZERO = 25,
    SERR_PUBKEY_TYPE = 26,
    SERR_RESERVED_NOP = 27,

    SERR_ERROR_COUNT
} ScriptError_t;

/** The fixed English text of an error; "unknown error" for SERR_GENERIC and any value without its own text. */
const char* ScriptErrorString(const ScriptError_t serror);

#endif // TOLVA_SCRIPT_SCRIPT_ERROR_H
