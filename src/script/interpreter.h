#ifndef TOLVA_SCRIPT_INTERPRETER_H
#define TOLVA_SCRIPT_INTERPRETER_H

#include "primitives/transaction.h"
#include "script/script_error.h"

#include <vector>

class CPubKey;
class CScript;
class uint256;

/** The hash type: the last byte of every signature. The base type is its low five bits. */
enum SigHashType {
    SIGHASH_ALL = 1,
    SIGHASH_NONE = 2,
    SIGHASH_SINGLE = 3,
    SIGHASH_ANYONECANPAY = 0x80,
};

/** Verification flags: each bit switches on one rule. No other bit has a meaning. */
enum ScriptVerifyFlags {
    VERIFY_NONE = 0,
    /** Also evaluate the redeem script of a pay-to-script-hash output. */
    VERIFY_P2SH = (1U << 0),
    /** Strict DER signatures with a defined hash type; compressed or uncompressed keys only. */
    VERIFY_STRICT_ENCODING = (1U << 1),
    /** Strict DER signatures. */
    VERIFY_STRICT_DER = (1U << 2),
    /** Strict DER signatures whose S is at most half the group order. */
    VERIFY_LOW_S = (1U << 3),
    /** The extra item OP_CHECKMULTISIG consumes must be empty. */
    VERIFY_NULL_DUMMY = (1U << 4),
    /** The signature script must be push-only. */
    VERIFY_PUSH_ONLY_SIG = (1U << 5),
    /** Executed pushes use their smallest form; numbers read from the stack are minimally encoded. */
    VERIFY_MINIMAL_PUSH = (1U << 6),
    /** Executing OP_NOP1..OP_NOP10 fails. */
    VERIFY_RESERVED_NOPS = (1U << 7),
};

/** What signing verifies its result with, and the memory pool's rule set (0xD7). */
static const unsigned int STANDARD_VERIFY_FLAGS = VERIFY_P2SH | VERIFY_STRICT_ENCODING | VERIFY_STRICT_DER |
                                                  VERIFY_NULL_DUMMY | VERIFY_MINIMAL_PUSH | VERIFY_RESERVED_NOPS;

/** Largest script EvalScript runs. */
static const unsigned int MAX_SCRIPT_SIZE = 10000;
/** Largest number of counted operations (opcodes above OP_16, plus each CHECKMULTISIG's key count). */
static const int MAX_OPS_PER_SCRIPT = 201;
/** Largest number of items on the stack and the alternate stack together. */
static const unsigned int MAX_STACK_SIZE = 1000;
/** Largest number of keys one OP_CHECKMULTISIG takes. */
static const int MAX_PUBKEYS_PER_MULTISIG = 20;

/** Truth of a stack item: false when every byte is zero, the last one possibly 0x80 (negative zero). */
bool CastToBool(const std::vector<unsigned char>& vch);

/** Removes the top item; throws std::runtime_error "popstack() : stack empty" on an empty stack. */
void popstack(std::vector<std::vector<unsigned char> >& stack);

/** Whether vchSig is a strict DER signature followed by one hash-type byte (9 to 73 bytes in all). */
bool IsValidSignatureEncoding(const std::vector<unsigned char>& vchSig);

/**
 * The signature encoding rules the flags switch on (DER, low S, hash type, in that order). An empty
 * signature always passes. On failure *serror (when given) holds the rule broken.
 */
bool CheckSignatureEncoding(const std::vector<unsigned char>& vchSig, unsigned int flags, ScriptError_t* serror);

/** Under VERIFY_STRICT_ENCODING a key must be 33 bytes 02/03... or 65 bytes 04...; else SERR_PUBKEY_TYPE. */
bool CheckPubKeyEncoding(const std::vector<unsigned char>& vchPubKey, unsigned int flags, ScriptError_t* serror);

/**
 * Removes every push of the pattern found at an operation boundary of script (never inside a
 * push's data). Stops at the first unparsable operation; what follows it is kept. Returns the
 * number of occurrences removed.
 */
int FindAndDelete(CScript& script, const CScript& pattern);

/**
 * The digest a signature of input nIn signs: double SHA-256 of the transaction reshaped by
 * nHashType (and, for that input, scriptCode without its OP_CODESEPARATORs), followed by nHashType
 * as 4 bytes. An input index out of range, or SINGLE without an output of the same index, gives
 * the number 1 instead.
 */
uint256 SignatureHash(const CScript& scriptCode, const CTransaction& txTo, unsigned int nIn, int nHashType);

/**
 * What the interpreter asks about signatures. The base accepts none: it serves callers that only
 * need the shape of a script's stack. Implementations must be safe to call from several threads.
 */
class BaseSignatureChecker
{
public:
    /** Whether vchSig (with its trailing hash-type byte) is valid for vchPubKey over scriptCode. */
    virtual bool CheckSig(const std::vector<unsigned char>& /*vchSig*/, const std::vector<unsigned char>& /*vchPubKey*/,
                          const CScript& /*scriptCode*/) const
    {
        return false;
    }

    virtual ~BaseSignatureChecker() {}
};

/**
 * Checks signatures of input nIn of a transaction. It refers to the transaction without owning it:
 * the transaction must outlive the checker and must not change while it is in use.
 */
class TransactionSignatureChecker : public BaseSignatureChecker
{
private:
    const CTransaction* txTo;
    unsigned int nIn;

public:
    TransactionSignatureChecker(const CTransaction* txToIn, unsigned int nInIn) : txTo(txToIn), nIn(nInIn) {}

    /** False for an invalid key header/length or an empty signature; else verifies over SignatureHash. */
    bool CheckSig(const std::vector<unsigned char>& vchSig, const std::vector<unsigned char>& vchPubKey,
                  const CScript& scriptCode) const override;

    /** Whether vchSig (DER, no hash-type byte) is pubkey's signature of sighash. Derived checkers may cache. */
    virtual bool VerifySignature(const std::vector<unsigned char>& vchSig, const CPubKey& pubkey,
                                 const uint256& sighash) const;
};

/**
 * A TransactionSignatureChecker over its own immutable copy of a transaction under construction,
 * taken at construction: later changes to the mutable transaction do not reach it. Not copyable,
 * since its base points at the copy it owns.
 */
class MutableTransactionSignatureChecker : public TransactionSignatureChecker
{
private:
    const CTransaction txCopy;

public:
    // The base only keeps the address; the copy is built before anything reads it.
    MutableTransactionSignatureChecker(const CMutableTransaction* txToIn, unsigned int nInIn)
        : TransactionSignatureChecker(&txCopy, nInIn), txCopy(*txToIn)
    {
    }

    MutableTransactionSignatureChecker(const MutableTransactionSignatureChecker&) = delete;
    MutableTransactionSignatureChecker& operator=(const MutableTransactionSignatureChecker&) = delete;
};

/**
 * Runs script on stack (which may already hold items and keeps what the script leaves) under
 * flags. False on any failure, with *serror (when given) set to the reason; never throws.
 */
bool EvalScript(std::vector<std::vector<unsigned char> >& stack, const CScript& script, unsigned int flags,
                const BaseSignatureChecker& checker, ScriptError_t* serror = nullptr);

/**
 * Whether scriptSig may spend scriptPubKey: the signature script, then the output script on the
 * same stack, then (under VERIFY_P2SH, for a pay-to-script-hash output) the redeem script. Extra
 * items left on the stack do not matter.
 */
bool VerifyScript(const CScript& scriptSig, const CScript& scriptPubKey, unsigned int flags,
                  const BaseSignatureChecker& checker, ScriptError_t* serror = nullptr);

#endif // TOLVA_SCRIPT_INTERPRETER_H
