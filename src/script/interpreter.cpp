/*
 * Decides whether a transaction input may be spent by running its two scripts on a stack machine
 * and checking the signatures found there. VerifyScript drives the work: it runs the input script,
 * then the output script on the stack left behind, and for pay-to-script-hash also the script
 * whose hash matched. EvalScript executes one script and, at the signature opcodes, hands
 * signature, key and the covered code to a checker. TransactionSignatureChecker answers by hashing
 * the transaction with SignatureHash, which streams a reshaped view of it, and verifying the
 * signature against that digest. Failures return false at once and leave a reason in the optional
 * error output.
 */
#include "script/interpreter.h"

#include "crypto/ripemd160.h"
#include "crypto/sha1.h"
#include "crypto/sha256.h"
#include "eccryptoverify.h"
#include "hash.h"
#include "primitives/transaction.h"
#include "pubkey.h"
#include "script/script.h"
#include "uint256.h"

#include <algorithm>
#include <stdexcept>

typedef std::vector<unsigned char> valtype;

namespace
{
// Returns true so that a caller can finish with one return statement; ret may be null when the
// caller doesn't want the code.
inline bool set_success(ScriptError_t* ret)
{
    if (ret)
        *ret = SERR_OK;
    return true;
}

// Counterpart of set_success that yields false in every case, so "return set_error(...)" both
// records the reason and fails. EvalScript and VerifyScript also call it for its side effect
// alone, to preset an error code.
inline bool set_error(ScriptError_t* ret, const ScriptError_t serror)
{
    if (ret)
        *ret = serror;
    return false;
}

// Built once at load; read-only afterwards, so every script-check thread may share them.
const valtype vchFalse(0);
// The (0) is a length, so this and vchFalse are empty vectors, not a single zero byte; vchTrue is
// one byte holding 1. These are the exact bytes that the comparison and signature opcodes leave on
// the stack.
const valtype vchZero(0);
const valtype vchTrue(1, 1);
const CScriptNum bnZero(0);
const CScriptNum bnOne(1);
const CScriptNum bnFalse(0);
const CScriptNum bnTrue(1);

// EvalScript asks this before it looks at whether the current branch runs, so one of these opcodes
// fails the script even inside a branch that is skipped.
bool IsDisabledOpcode(opcodetype opcode)
{
    switch (opcode) {
    case OP_CAT:
    case OP_SUBSTR:
    case OP_LEFT:
    case OP_RIGHT:
    case OP_INVERT:
    case OP_AND:
    case OP_OR:
    case OP_XOR:
    case OP_2MUL:
    case OP_2DIV:
    case OP_MUL:
    case OP_DIV:
    case OP_MOD:
    case OP_LSHIFT:
    case OP_RSHIFT:
        return true;
    default:
        return false;
    }
}

/** Whether data was pushed with the smallest opcode that can push it. */
bool CheckMinimalPush(const valtype& data, opcodetype opcode)
{
    // The tests run from the shortest form to the longest, and each relies on the earlier ones
    // having returned. The single byte 0x05 must come from OP_5, so pushing it with a one-byte
    // direct push is rejected, while the byte 0x11 (17) passes as a direct push.
    if (data.empty())
        return opcode == OP_0;
    if (data.size() == 1 && data[0] >= 1 && data[0] <= 16)
        return false; // OP_1..OP_16 push these
    if (data.size() == 1 && data[0] == 0x81)
        return false; // OP_1NEGATE pushes this
    // Direct pushes use the length itself as the opcode: 20 bytes need opcode 20. From 76 bytes on
    // a separate length field is needed, one byte for OP_PUSHDATA1 and two for OP_PUSHDATA2.
    if (data.size() <= 75)
        return opcode == static_cast<opcodetype>(data.size());
    if (data.size() <= 255)
        return opcode == OP_PUSHDATA1;
    if (data.size() <= 65535)
        return opcode == OP_PUSHDATA2;
    return true;
}

/** Item i counted from the top (-1 is the top). Callers have checked the stack depth. */
inline valtype& stacktop(std::vector<valtype>& stack, int i)
{
    // The negative index is converted to unsigned and wraps round in the addition: with 3 items
    // and i = -1 the result is element 2. The reference returned dies when the stack reallocates
    // or the item is popped.
    return stack[stack.size() + i];
}

} // namespace

// Reads a stack item as a truth value: false if it is empty, all zero bytes, or zeros ending in
// 0x80. So 00 80 is false, but 80 00 is true, because there the 0x80 is not in the last byte.
// Length doesn't matter, so items too long to be numbers can be tested as well.
bool CastToBool(const valtype& vch)
{
    for (size_t i = 0; i < vch.size(); i++) {
        if (vch[i] != 0) {
            // Negative zero (only the sign bit of the last byte set) is false as well.
            if (i == vch.size() - 1 && vch[i] == 0x80)
                return false;
            return true;
        }
    }
    return false;
}

// Removes the top item of either the main or the alternative stack. The opcodes check the depth
// first so that they can report a specific error; the exception is a backstop that EvalScript
// turns into SERR_GENERIC.
void popstack(std::vector<valtype>& stack)
{
    if (stack.empty())
        throw std::runtime_error("popstack() : stack empty");
    stack.pop_back();
}

// Strict check of the DER form, with the hash type byte still attached. The order matters: the
// size and length tests come first and prove that the later indexes lie inside the vector. The
// smallest size is 7 bytes of framing plus 1 each for R and S, giving 9; the largest is 7 + 33 +
// 33 = 73.
bool IsValidSignatureEncoding(const valtype& sig)
{
    // Layout: 0x30 [total-length] 0x02 [R-length] [R] 0x02 [S-length] [S] [hash type]
    if (sig.size() < 9)
        return false;
    if (sig.size() > 73)
        return false;
    if (sig[0] != 0x30)
        return false;
    // The length byte leaves out three bytes: the 0x30, itself and the hash type. With 32-byte R
    // and S the signature has 71 bytes and this must be 68.
    if (sig[1] != sig.size() - 3)
        return false;
    const unsigned int lenR = sig[3];
    // Must come before the next read, which takes the S length from index 5 + lenR; an oversized R
    // length would otherwise index past the end.
    if (5 + lenR >= sig.size())
        return false;
    const unsigned int lenS = sig[lenR + 5];
    // Both parts and the 7 framing bytes must account for the whole vector, so trailing or missing
    // bytes are refused. From here on lenS > 0 implies that index lenR + 6 exists, and lenS > 1
    // that lenR + 7 does.
    if (lenR + lenS + 7 != sig.size())
        return false;

    if (sig[2] != 0x02)
        return false;
    if (lenR == 0)
        return false;
    // DER integers are signed, so a set top bit would make R negative.
    if (sig[4] & 0x80)
        return false;
    // A leading zero is allowed only where it keeps the next byte's top bit from being read as a
    // sign: 00 80 is fine, 00 7f is padding and fails.
    if (lenR > 1 && sig[4] == 0x00 && !(sig[5] & 0x80))
        return false;

    // S goes through the same tests as R, with the indexes shifted by lenR + 2.
    if (sig[lenR + 4] != 0x02)
        return false;
    if (lenS == 0)
        return false;
    if (sig[lenR + 6] & 0x80)
        return false;
    if (lenS > 1 && sig[lenR + 6] == 0x00 && !(sig[lenR + 7] & 0x80))
        return false;

    return true;
}

namespace
{
// Parses nothing until the encoding check has passed, since the offsets of S below are only
// meaningful, and only in range, for a well-formed signature. It sets serror itself on both
// failures, so callers just pass the false on.
bool IsLowDERSignature(const valtype& vchSig, ScriptError_t* serror)
{
    if (!IsValidSignatureEncoding(vchSig))
        return set_error(serror, SERR_SIG_DER);
    const unsigned int nLenR = vchSig[3];
    const unsigned int nLenS = vchSig[5 + nLenR];
    const unsigned char* S = &vchSig[6 + nLenR];
    // For a valid S, the group order minus S is valid too; accepting just the lower half leaves
    // one form per signature, so a third party can't flip it and change the transaction's bytes.
    if (!eccrypto::CheckSignatureElement(S, nLenS, true))
        return set_error(serror, SERR_SIG_HIGH_S);
    return true;
}

// The last byte is the hash type. SIGHASH_ANYONECANPAY is a modifier bit and is masked out before
// the range test: 0x83 becomes 0x03, which is SIGHASH_SINGLE and passes, while 0x00 and 0x04 fail.
bool IsDefinedHashtypeSignature(const valtype& vchSig)
{
    if (vchSig.empty())
        return false;
    const unsigned char nHashType = vchSig[vchSig.size() - 1] & (~(SIGHASH_ANYONECANPAY));
    return nHashType >= SIGHASH_ALL && nHashType <= SIGHASH_SINGLE;
}

// Looks at length and prefix byte only; whether the bytes are a point on the curve is not tested
// here. The size is compared before element 0 is read, so an empty key simply yields false.
bool IsCompressedOrUncompressedPubKey(const valtype& vchPubKey)
{
    if (vchPubKey.size() == 33)
        return vchPubKey[0] == 0x02 || vchPubKey[0] == 0x03;
    if (vchPubKey.size() == 65)
        return vchPubKey[0] == 0x04;
    return false;
}

} // namespace

// A false result here aborts the whole script, unlike a signature that is well formed but doesn't
// verify, which merely puts false on the stack. An empty signature therefore passes here and is
// turned down later by CheckSig.
bool CheckSignatureEncoding(const valtype& vchSig, unsigned int flags, ScriptError_t* serror)
{
    // An empty signature is a compact way to fail a CHECK(MULTI)SIG on purpose.
    if (vchSig.empty())
        return true;
    // Each of the three flags implies the DER test, because the low-S and hash type rules build on
    // a well-formed signature. With none of them set, any bytes are let through to the checker.
    if ((flags & (VERIFY_STRICT_DER | VERIFY_LOW_S | VERIFY_STRICT_ENCODING)) != 0 &&
        !IsValidSignatureEncoding(vchSig))
        return set_error(serror, SERR_SIG_DER);
    if ((flags & VERIFY_LOW_S) != 0 && !IsLowDERSignature(vchSig, serror))
        return false;
    if ((flags & VERIFY_STRICT_ENCODING) != 0 && !IsDefinedHashtypeSignature(vchSig))
        return set_error(serror, SERR_SIG_HASHTYPE);
    return true;
}

// Without VERIFY_STRICT_ENCODING any key bytes pass; an unusable key then makes CheckSig return
// false instead of failing the script.
bool CheckPubKeyEncoding(const valtype& vchPubKey, unsigned int flags, ScriptError_t* serror)
{
    if ((flags & VERIFY_STRICT_ENCODING) != 0 && !IsCompressedOrUncompressedPubKey(vchPubKey))
        return set_error(serror, SERR_PUBKEY_TYPE);
    return true;
}

// Removes each occurrence of pattern that starts at an opcode boundary and returns how many were
// removed. The same bytes inside the data of a push are left alone, because pc steps from opcode
// to opcode. The script is changed only if something was found. The empty pattern is refused up
// front, since it would match without end.
int FindAndDelete(CScript& script, const CScript& pattern)
{
    if (pattern.empty() || script.size() < pattern.size())
        return 0;

    // Copy forward instead of erasing in place: the parse of the remainder only ever looks
    // ahead, so both give the same result, and this stays linear.
    int nFound = 0;
    CScript result;
    CScript::const_iterator pc = script.begin();
    CScript::const_iterator pcCopied = pc;
    const CScript::const_iterator pend = script.end();
    opcodetype opcode;
    // Example with pattern 52 and script 51 52 52 53: the first opcode is stepped over, the match
    // at offset 1 copies 51 to the result, the match at offset 2 copies nothing, and 53 is stepped
    // over. Two were found, and the tail copy adds 53, giving 51 53. The inner loop is what
    // catches back-to-back repeats.
    do {
        while (static_cast<size_t>(pend - pc) >= pattern.size() && std::equal(pattern.begin(), pattern.end(), pc)) {
            result.insert(result.end(), pcCopied, pc);
            pc += pattern.size();
            pcCopied = pc;
            ++nFound;
        }
    } while (script.GetOp(pc, opcode));

    // pcCopied marks the end of the last removed match, so this appends what follows it, including
    // bytes after a point where GetOp could not parse on. The swap must come last because all the
    // iterators point into the old script.
    if (nFound > 0) {
        result.insert(result.end(), pcCopied, pend);
        script.swap(result);
    }
    return nFound;
}

// Runs one script on the caller's stack. True means only that it ran to its end without an error;
// judging the top item is left to the caller, and VerifyScript does so. After a failure the stack
// keeps whatever was on it at that moment. The alternative stack and the open conditionals are
// local, so nothing but the main stack passes from one script to the next.
bool EvalScript(std::vector<valtype>& stack, const CScript& script, unsigned int flags,
                const BaseSignatureChecker& checker, ScriptError_t* serror)
{
    CScript::const_iterator pc = script.begin();
    const CScript::const_iterator pend = script.end();
    // Start of the code that signatures cover; OP_CODESEPARATOR moves it forward, and both
    // signature opcodes copy from here to the end of the script.
    CScript::const_iterator pbegincodehash = script.begin();
    opcodetype opcode;
    valtype vchPushValue;
    // One entry per open OP_IF or OP_NOTIF, innermost last, telling whether its current branch is
    // taken.
    std::vector<bool> vfExec;
    std::vector<valtype> altstack;
    set_error(serror, SERR_GENERIC);
    if (script.size() > MAX_SCRIPT_SIZE)
        return set_error(serror, SERR_SCRIPT_TOO_BIG);
    int nOpCount = 0;
    const bool fRequireMinimal = (flags & VERIFY_MINIMAL_PUSH) != 0;

    try {
        while (pc < pend) {
            // Code runs only if each enclosing branch is taken. With no conditional open the
            // search finds nothing and the result is true.
            const bool fExec = std::find(vfExec.begin(), vfExec.end(), false) == vfExec.end();

            // Moves pc past the opcode and its data, so everything below sees pc at the next
            // instruction. It fails when a push claims more bytes than the script has left.
            if (!script.GetOp(pc, opcode, vchPushValue))
                return set_error(serror, SERR_BAD_OPCODE);
            // Like the opcode count and the disabled opcode test below, this applies to skipped
            // branches too, so these limits don't depend on the path taken.
            if (vchPushValue.size() > MAX_SCRIPT_ELEMENT_SIZE)
                return set_error(serror, SERR_PUSH_SIZE);

            // Pushes and OP_1NEGATE..OP_16 are free; everything else counts, run or not.
            if (opcode > OP_16 && ++nOpCount > MAX_OPS_PER_SCRIPT)
                return set_error(serror, SERR_OP_LIMIT);

            if (IsDisabledOpcode(opcode))
                return set_error(serror, SERR_DISABLED_OPCODE);

            // The push opcodes are the lowest values, OP_0 up to OP_PUSHDATA4, and GetOp has
            // already fetched their data; OP_0 pushes an empty item. In a skipped branch neither
            // the push nor the minimality test takes place.
            if (fExec && opcode <= OP_PUSHDATA4) {
                if (fRequireMinimal && !CheckMinimalPush(vchPushValue, opcode))
                    return set_error(serror, SERR_PUSH_NOT_MINIMAL);
                stack.push_back(vchPushValue);
            } else if (fExec || (OP_IF <= opcode && opcode <= OP_ENDIF)) {
                // Opcodes from OP_IF to OP_ENDIF get here even while skipping, since nested
                // conditionals must be tracked to find the OP_ENDIF that belongs to each. The
                // other cases can rely on fExec being true.
                switch (opcode) {
                //
                // Push value
                //
                case OP_1NEGATE:
                case OP_1:
                case OP_2:
                case OP_3:
                case OP_4:
                case OP_5:
                case OP_6:
                case OP_7:
                case OP_8:
                case OP_9:
                case OP_10:
                case OP_11:
                case OP_12:
                case OP_13:
                case OP_14:
                case OP_15:
                case OP_16: {
                    // The opcodes are consecutive around a zero point just below OP_1, so OP_16
                    // gives 16. OP_1NEGATE lies two below OP_1 and gives -1.
                    CScriptNum bn(static_cast<int>(opcode) - static_cast<int>(OP_1 - 1));
                    stack.push_back(bn.ToBytes());
                } break;

                //
                // Control
                //
                case OP_NOP:
                    break;

                // Reserved for later rules: they do nothing unless the caller asks for
                // VERIFY_RESERVED_NOPS, in which case running one is an error.
                case OP_NOP1:
                case OP_NOP2:
                case OP_NOP3:
                case OP_NOP4:
                case OP_NOP5:
                case OP_NOP6:
                case OP_NOP7:
                case OP_NOP8:
                case OP_NOP9:
                case OP_NOP10:
                    if (flags & VERIFY_RESERVED_NOPS)
                        return set_error(serror, SERR_RESERVED_NOP);
                    break;

                case OP_IF:
                case OP_NOTIF: {
                    // While skipping, the condition isn't popped, because the code that would have
                    // pushed it didn't run. An entry is still added so that the matching OP_ENDIF
                    // has something to remove; its value has no effect as long as an outer entry
                    // is false.
                    bool fValue = false;
                    if (fExec) {
                        if (stack.empty())
                            return set_error(serror, SERR_BAD_IF);
                        fValue = CastToBool(stacktop(stack, -1));
                        if (opcode == OP_NOTIF)
                            fValue = !fValue;
                        popstack(stack);
                    }
                    vfExec.push_back(fValue);
                } break;

                case OP_ELSE:
                    if (vfExec.empty())
                        return set_error(serror, SERR_BAD_IF);
                    // Flips the innermost branch. Nothing limits this to once per OP_IF, so a
                    // second OP_ELSE switches back to the first state.
                    vfExec.back() = !vfExec.back();
                    break;

                case OP_ENDIF:
                    if (vfExec.empty())
                        return set_error(serror, SERR_BAD_IF);
                    vfExec.pop_back();
                    break;

                case OP_VERIFY: {
                    if (stack.empty())
                        return set_error(serror, SERR_STACK_OP);
                    if (!CastToBool(stacktop(stack, -1)))
                        return set_error(serror, SERR_VERIFY);
                    popstack(stack);
                } break;

                case OP_RETURN:
                    return set_error(serror, SERR_OP_RETURN);

                //
                // Stack ops
                //
                case OP_TOALTSTACK:
                    if (stack.empty())
                        return set_error(serror, SERR_STACK_OP);
                    // The item is copied over before it is popped, as stacktop returns a reference
                    // into the main stack.
                    altstack.push_back(stacktop(stack, -1));
                    popstack(stack);
                    break;

                case OP_FROMALTSTACK:
                    if (altstack.empty())
                        return set_error(serror, SERR_ALTSTACK_OP);
                    stack.push_back(altstack.back());
                    popstack(altstack);
                    break;

                case OP_2DROP:
                    // (x1 x2 -- )
                    if (stack.size() < 2)
                        return set_error(serror, SERR_STACK_OP);
                    popstack(stack);
                    popstack(stack);
                    break;

                case OP_2DUP: {
                    // (x1 x2 -- x1 x2 x1 x2)
                    if (stack.size() < 2)
                        return set_error(serror, SERR_STACK_OP);
                    // The copies are taken before any push, because each push_back shifts the
                    // positions stacktop counts from and may move the elements. The other
                    // duplicating opcodes keep to the same pattern.
                    valtype vch1 = stacktop(stack, -2);
                    valtype vch2 = stacktop(stack, -1);
                    stack.push_back(vch1);
                    stack.push_back(vch2);
                } break;

                case OP_3DUP: {
                    // (x1 x2 x3 -- x1 x2 x3 x1 x2 x3)
                    if (stack.size() < 3)
                        return set_error(serror, SERR_STACK_OP);
                    valtype vch1 = stacktop(stack, -3);
                    valtype vch2 = stacktop(stack, -2);
                    valtype vch3 = stacktop(stack, -1);
                    stack.push_back(vch1);
                    stack.push_back(vch2);
                    stack.push_back(vch3);
                } break;

                case OP_2OVER: {
                    // (x1 x2 x3 x4 -- x1 x2 x3 x4 x1 x2)
                    if (stack.size() < 4)
                        return set_error(serror, SERR_STACK_OP);
                    valtype vch1 = stacktop(stack, -4);
                    valtype vch2 = stacktop(stack, -3);
                    stack.push_back(vch1);
                    stack.push_back(vch2);
                } break;

                case OP_2ROT: {
                    // (x1 x2 x3 x4 x5 x6 -- x3 x4 x5 x6 x1 x2)
                    if (stack.size() < 6)
                        return set_error(serror, SERR_STACK_OP);
                    valtype vch1 = stacktop(stack, -6);
                    valtype vch2 = stacktop(stack, -5);
                    // Erases x1 and x2, the two deepest of the six, which is why they are copied
                    // first; pushing them back puts them on top.
                    stack.erase(stack.end() - 6, stack.end() - 4);
                    stack.push_back(vch1);
                    stack.push_back(vch2);
                } break;

                case OP_2SWAP:
                    // (x1 x2 x3 x4 -- x3 x4 x1 x2)
                    if (stack.size() < 4)
                        return set_error(serror, SERR_STACK_OP);
                    // Swaps x1 with x3 and x2 with x4, which exchanges the pairs and keeps the
                    // order within each.
                    swap(stacktop(stack, -4), stacktop(stack, -2));
                    swap(stacktop(stack, -3), stacktop(stack, -1));
                    break;

                case OP_IFDUP: {
                    // (x - 0 | x x)
                    if (stack.empty())
                        return set_error(serror, SERR_STACK_OP);
                    if (CastToBool(stacktop(stack, -1))) {
                        valtype vch = stacktop(stack, -1);
                        stack.push_back(vch);
                    }
                } break;

                case OP_DEPTH: {
                    // -- stacksize
                    CScriptNum bn(static_cast<int64_t>(stack.size()));
                    // The depth was read before this push, so the new item doesn't count itself.
                    stack.push_back(bn.ToBytes());
                } break;

                case OP_DROP:
                    // (x -- )
                    if (stack.empty())
                        return set_error(serror, SERR_STACK_OP);
                    popstack(stack);
                    break;

                case OP_DUP: {
                    // (x -- x x)
                    if (stack.empty())
                        return set_error(serror, SERR_STACK_OP);
                    valtype vch = stacktop(stack, -1);
                    stack.push_back(vch);
                } break;

                case OP_NIP:
                    // (x1 x2 -- x2)
                    if (stack.size() < 2)
                        return set_error(serror, SERR_STACK_OP);
                    stack.erase(stack.end() - 2);
                    break;

                case OP_OVER: {
                    // (x1 x2 -- x1 x2 x1)
                    if (stack.size() < 2)
                        return set_error(serror, SERR_STACK_OP);
                    valtype vch = stacktop(stack, -2);
                    stack.push_back(vch);
                } break;

                case OP_PICK:
                case OP_ROLL: {
                    // (xn ... x2 x1 x0 n - xn ... x2 x1 x0 xn)
                    // (xn ... x2 x1 x0 n - ... x2 x1 x0 xn)
                    if (stack.size() < 2)
                        return set_error(serror, SERR_STACK_OP);
                    // The count is taken off the stack before it is used, so n = 0 means the item
                    // directly beneath it. With a b c below the count 2, OP_PICK gives a b c a and
                    // OP_ROLL gives b c a.
                    const int n = CScriptNum(stacktop(stack, -1), fRequireMinimal).ToInt();
                    popstack(stack);
                    // Checked against the size after the pop: valid values run from 0 to size - 1,
                    // which keeps the index below within the stack.
                    if (n < 0 || n >= static_cast<int>(stack.size()))
                        return set_error(serror, SERR_STACK_OP);
                    valtype vch = stacktop(stack, -n - 1);
                    if (opcode == OP_ROLL)
                        stack.erase(stack.end() - n - 1);
                    stack.push_back(vch);
                } break;

                case OP_ROT:
                    // (x1 x2 x3 -- x2 x3 x1)
                    if (stack.size() < 3)
                        return set_error(serror, SERR_STACK_OP);
                    // Two neighbour swaps rotate the three: x1 x2 x3 becomes x2 x1 x3, then x2 x3
                    // x1.
                    swap(stacktop(stack, -3), stacktop(stack, -2));
                    swap(stacktop(stack, -2), stacktop(stack, -1));
                    break;

                case OP_SWAP:
                    // (x1 x2 -- x2 x1)
                    if (stack.size() < 2)
                        return set_error(serror, SERR_STACK_OP);
                    swap(stacktop(stack, -2), stacktop(stack, -1));
                    break;

                case OP_TUCK: {
                    // (x1 x2 -- x2 x1 x2)
                    if (stack.size() < 2)
                        return set_error(serror, SERR_STACK_OP);
                    valtype vch = stacktop(stack, -1);
                    // Inserting in front of the two top items places the copy of x2 beneath x1.
                    stack.insert(stack.end() - 2, vch);
                } break;

                case OP_SIZE: {
                    // (in -- in size)
                    if (stack.empty())
                        return set_error(serror, SERR_STACK_OP);
                    // Measures the item's length in bytes and leaves the item in place.
                    CScriptNum bn(static_cast<int64_t>(stacktop(stack, -1).size()));
                    stack.push_back(bn.ToBytes());
                } break;

                //
                // Bitwise logic
                //
                case OP_EQUAL:
                case OP_EQUALVERIFY: {
                    // (x1 x2 - bool)
                    if (stack.size() < 2)
                        return set_error(serror, SERR_STACK_OP);
                    // Compares bytes, not values: an empty item and a single zero byte are
                    // different here although both count as false. It has to happen before the
                    // pops remove the operands.
                    const bool fEqual = (stacktop(stack, -2) == stacktop(stack, -1));
                    popstack(stack);
                    popstack(stack);
                    stack.push_back(fEqual ? vchTrue : vchFalse);
                    // The VERIFY forms push their result like the plain opcode, then fail on false
                    // or take the true off again, so success leaves nothing behind.
                    if (opcode == OP_EQUALVERIFY) {
                        if (!fEqual)
                            return set_error(serror, SERR_EQUALVERIFY);
                        popstack(stack);
                    }
                } break;

                //
                // Numeric
                //
                case OP_1ADD:
                case OP_1SUB:
                case OP_NEGATE:
                case OP_ABS:
                case OP_NOT:
                case OP_0NOTEQUAL: {
                    // (in -- out)
                    if (stack.empty())
                        return set_error(serror, SERR_STACK_OP);
                    // Decodes the item as a number; fRequireMinimal asks for the shortest
                    // encoding. If decoding throws, the catch at the end of the function reports
                    // SERR_GENERIC.
                    CScriptNum bn(stacktop(stack, -1), fRequireMinimal);
                    switch (opcode) {
                    case OP_1ADD:
                        bn += bnOne;
                        break;
                    case OP_1SUB:
                        bn -= bnOne;
                        break;
                    case OP_NEGATE:
                        bn = -bn;
                        break;
                    case OP_ABS:
                        if (bn < bnZero)
                            bn = -bn;
                        break;
                    case OP_NOT:
                        bn = (bn == bnZero) ? bnTrue : bnFalse;
                        break;
                    case OP_0NOTEQUAL:
                        bn = (bn != bnZero) ? bnTrue : bnFalse;
                        break;
                    default:
                        assert(!"invalid opcode");
                        break;
                    }
                    popstack(stack);
                    stack.push_back(bn.ToBytes());
                } break;

                case OP_ADD:
                case OP_SUB:
                case OP_BOOLAND:
                case OP_BOOLOR:
                case OP_NUMEQUAL:
                case OP_NUMEQUALVERIFY:
                case OP_NUMNOTEQUAL:
                case OP_LESSTHAN:
                case OP_GREATERTHAN:
                case OP_LESSTHANOREQUAL:
                case OP_GREATERTHANOREQUAL:
                case OP_MIN:
                case OP_MAX: {
                    // (x1 x2 -- out)
                    if (stack.size() < 2)
                        return set_error(serror, SERR_STACK_OP);
                    // x1 is the deeper operand, so OP_SUB computes x1 - x2 and OP_LESSTHAN asks
                    // whether x1 < x2. Both are decoded before either is popped, whichever
                    // operation follows.
                    CScriptNum bn1(stacktop(stack, -2), fRequireMinimal);
                    CScriptNum bn2(stacktop(stack, -1), fRequireMinimal);
                    CScriptNum bn(0);
                    switch (opcode) {
                    case OP_ADD:
                        bn = bn1 + bn2;
                        break;
                    case OP_SUB:
                        bn = bn1 - bn2;
                        break;
                    case OP_BOOLAND:
                        bn = (bn1 != bnZero && bn2 != bnZero) ? bnTrue : bnFalse;
                        break;
                    case OP_BOOLOR:
                        bn = (bn1 != bnZero || bn2 != bnZero) ? bnTrue : bnFalse;
                        break;
                    case OP_NUMEQUAL:
                    case OP_NUMEQUALVERIFY:
                        bn = (bn1 == bn2) ? bnTrue : bnFalse;
                        break;
                    case OP_NUMNOTEQUAL:
                        bn = (bn1 != bn2) ? bnTrue : bnFalse;
                        break;
                    case OP_LESSTHAN:
                        bn = (bn1 < bn2) ? bnTrue : bnFalse;
                        break;
                    case OP_GREATERTHAN:
                        bn = (bn1 > bn2) ? bnTrue : bnFalse;
                        break;
                    case OP_LESSTHANOREQUAL:
                        bn = (bn1 <= bn2) ? bnTrue : bnFalse;
                        break;
                    case OP_GREATERTHANOREQUAL:
                        bn = (bn1 >= bn2) ? bnTrue : bnFalse;
                        break;
                    case OP_MIN:
                        bn = (bn1 < bn2) ? bn1 : bn2;
                        break;
                    case OP_MAX:
                        bn = (bn1 > bn2) ? bn1 : bn2;
                        break;
                    default:
                        assert(!"invalid opcode");
                        break;
                    }
                    popstack(stack);
                    popstack(stack);
                    stack.push_back(bn.ToBytes());

                    if (opcode == OP_NUMEQUALVERIFY) {
                        if (!CastToBool(stacktop(stack, -1)))
                            return set_error(serror, SERR_NUMEQUALVERIFY);
                        popstack(stack);
                    }
                } break;

                case OP_WITHIN: {
                    // (x min max -- out)
                    if (stack.size() < 3)
                        return set_error(serror, SERR_STACK_OP);
                    CScriptNum bn1(stacktop(stack, -3), fRequireMinimal);
                    CScriptNum bn2(stacktop(stack, -2), fRequireMinimal);
                    CScriptNum bn3(stacktop(stack, -1), fRequireMinimal);
                    // The lower bound is included and the upper is not: for min 1 and max 5, the
                    // value 1 is within and 5 is not.
                    const bool fValue = (bn2 <= bn1 && bn1 < bn3);
                    popstack(stack);
                    popstack(stack);
                    popstack(stack);
                    stack.push_back(fValue ? vchTrue : vchFalse);
                } break;

                //
                // Crypto
                //
                case OP_RIPEMD160:
                case OP_SHA1:
                case OP_SHA256:
                case OP_HASH160:
                case OP_HASH256: {
                    // (in -- hash)
                    if (stack.empty())
                        return set_error(serror, SERR_STACK_OP);
                    const valtype& vch = stacktop(stack, -1);
                    const unsigned char* pdata = vch.empty() ? nullptr : vch.data();
                    // Finalize writes straight into this buffer, so its size must fit the digest:
                    // 20 bytes for RIPEMD-160, SHA-1 and OP_HASH160, 32 for SHA-256 and
                    // OP_HASH256.
                    valtype vchHash((opcode == OP_RIPEMD160 || opcode == OP_SHA1 || opcode == OP_HASH160) ? 20 : 32);
                    if (opcode == OP_RIPEMD160)
                        CRIPEMD160().Write(pdata, vch.size()).Finalize(vchHash.data());
                    else if (opcode == OP_SHA1)
                        CSHA1().Write(pdata, vch.size()).Finalize(vchHash.data());
                    else if (opcode == OP_SHA256)
                        CSHA256().Write(pdata, vch.size()).Finalize(vchHash.data());
                    else if (opcode == OP_HASH160)
                        CHash160().Write(pdata, vch.size()).Finalize(vchHash.data());
                    else
                        CHash256().Write(pdata, vch.size()).Finalize(vchHash.data());
                    // Only now may the input go, since vch and pdata point into it.
                    popstack(stack);
                    stack.push_back(vchHash);
                } break;

                // pc already stands behind this opcode, so the separator itself isn't part of the
                // signed code. In a skipped branch this case isn't reached and the start stays
                // where it was.
                case OP_CODESEPARATOR:
                    // What a signature signs starts after the most recent executed separator.
                    pbegincodehash = pc;
                    break;

                case OP_CHECKSIG:
                case OP_CHECKSIGVERIFY: {
                    // (sig pubkey -- bool)
                    if (stack.size() < 2)
                        return set_error(serror, SERR_STACK_OP);

                    // References into the stack, valid because nothing is pushed or popped until
                    // the checker has answered.
                    const valtype& vchSig = stacktop(stack, -2);
                    const valtype& vchPubKey = stacktop(stack, -1);

                    // A signature cannot sign itself: drop it from the code it signs.
                    CScript scriptCode(pbegincodehash, pend);
                    FindAndDelete(scriptCode, CScript(vchSig));

                    if (!CheckSignatureEncoding(vchSig, flags, serror) || !CheckPubKeyEncoding(vchPubKey, flags, serror))
                        return false; // serror set by the check

                    // False is an ordinary result here: OP_CHECKSIG pushes it and the script goes
                    // on, which lets scripts branch on a failed signature.
                    const bool fSuccess = checker.CheckSig(vchSig, vchPubKey, scriptCode);

                    popstack(stack);
                    popstack(stack);
                    stack.push_back(fSuccess ? vchTrue : vchFalse);
                    if (opcode == OP_CHECKSIGVERIFY) {
                        if (!fSuccess)
                            return set_error(serror, SERR_CHECKSIGVERIFY);
                        popstack(stack);
                    }
                } break;

                case OP_CHECKMULTISIG:
                // The cursor i walks down from the top. For 2 of 3 with dummy s1 s2 2 k1 k2 k3 3
                // on the stack, it reads the 3 at depth 1, sets ikey = 2 (k3), reads the 2 at
                // depth 5, sets isig = 6 (s2) and ends at 8. Each count is checked for range
                // before it moves the cursor, and the depth is checked before each read.
                case OP_CHECKMULTISIGVERIFY: {
                    // ([dummy] [sig ...] num_of_signatures [pubkey ...] num_of_pubkeys -- bool)
                    int i = 1;
                    if (static_cast<int>(stack.size()) < i)
                        return set_error(serror, SERR_STACK_OP);

                    int nKeysCount = CScriptNum(stacktop(stack, -i), fRequireMinimal).ToInt();
                    if (nKeysCount < 0 || nKeysCount > MAX_PUBKEYS_PER_MULTISIG)
                        return set_error(serror, SERR_PUBKEY_COUNT);
                    // Every listed key counts as an operation, used or not, as each may cost a
                    // signature check. The range test above keeps this addition small.
                    nOpCount += nKeysCount;
                    if (nOpCount > MAX_OPS_PER_SCRIPT)
                        return set_error(serror, SERR_OP_LIMIT);
                    int ikey = ++i;
                    i += nKeysCount;
                    if (static_cast<int>(stack.size()) < i)
                        return set_error(serror, SERR_STACK_OP);

                    int nSigsCount = CScriptNum(stacktop(stack, -i), fRequireMinimal).ToInt();
                    // More signatures than keys can never be matched, so this is an error and not
                    // a false result. Zero signatures are allowed, and the matching loop then
                    // leaves fSuccess true.
                    if (nSigsCount < 0 || nSigsCount > nKeysCount)
                        return set_error(serror, SERR_SIG_COUNT);
                    int isig = ++i;
                    i += nSigsCount;
                    if (static_cast<int>(stack.size()) < i)
                        return set_error(serror, SERR_STACK_OP);

                    CScript scriptCode(pbegincodehash, pend);
                    // All signatures are removed before the first one is checked, because they
                    // share the same scriptCode.
                    for (int k = 0; k < nSigsCount; k++)
                        FindAndDelete(scriptCode, CScript(stacktop(stack, -isig - k)));

                    bool fSuccess = true;
                    // Works from the last key and last signature towards the first. A match uses
                    // up both, a mismatch only the key. If s1 belongs to k1 and s2 to k3, k3
                    // matches s2, k2 fails on s1 and k1 matches it. With the two signatures
                    // swapped, k3 and k2 both fail, one key remains for two signatures, and the
                    // result is false.
                    while (fSuccess && nSigsCount > 0) {
                        const valtype& vchSig = stacktop(stack, -isig);
                        const valtype& vchPubKey = stacktop(stack, -ikey);

                        // Applied just to the pairs the loop reaches, so keys left over after the
                        // last match are not examined.
                        if (!CheckSignatureEncoding(vchSig, flags, serror) ||
                            !CheckPubKeyEncoding(vchPubKey, flags, serror))
                            return false; // serror set by the check

                        if (checker.CheckSig(vchSig, vchPubKey, scriptCode)) {
                            isig++;
                            nSigsCount--;
                        }
                        ikey++;
                        nKeysCount--;

                        // Signatures go in key order, so once more remain than keys it cannot succeed.
                        if (nSigsCount > nKeysCount)
                            fSuccess = false;
                    }

                    // Pops i - 1 items: both counts, the keys and the signatures. In the 2 of 3
                    // example that is 7, leaving the dummy on top.
                    while (i-- > 1)
                        popstack(stack);

                    // One extra item is consumed as well; under VERIFY_NULL_DUMMY it must be empty
                    // so that nobody but the signers can vary the spend.
                    if (stack.empty())
                        return set_error(serror, SERR_STACK_OP);
                    if ((flags & VERIFY_NULL_DUMMY) && !stacktop(stack, -1).empty())
                        return set_error(serror, SERR_DUMMY_NOT_ZERO);
                    popstack(stack);

                    stack.push_back(fSuccess ? vchTrue : vchFalse);
                    if (opcode == OP_CHECKMULTISIGVERIFY) {
                        if (!fSuccess)
                            return set_error(serror, SERR_CHECKMULTISIGVERIFY);
                        popstack(stack);
                    }
                } break;

                default:
                    // Unknown and reserved opcodes fail only when run, except for OP_VERIF and
                    // OP_VERNOTIF: they lie between OP_IF and OP_ENDIF, so they end up here even
                    // in a skipped branch.
                    return set_error(serror, SERR_BAD_OPCODE);
                }
            }

            // Both stacks count together, and the test follows each opcode, so moving items to the
            // alternative stack gains no room. One opcode may go over the limit briefly before it
            // is caught.
            if (stack.size() + altstack.size() > MAX_STACK_SIZE)
                return set_error(serror, SERR_STACK_LIMIT);
        }
    } catch (...) {
        // Whatever is thrown while a script runs becomes a plain script failure, so bad script
        // data doesn't raise an exception in the caller.
        return set_error(serror, SERR_GENERIC);
    }

    // Each conditional must be closed within the script that opened it; VerifyScript runs the
    // scripts separately, so none can reach into the next.
    if (!vfExec.empty())
        return set_error(serror, SERR_BAD_IF);

    return set_success(serror);
}

namespace
{
/**
 * The transaction as a signature of input nIn with a given hash type sees it. Serializing it
 * writes the reshaped transaction without building a copy.
 */
class CTransactionSignatureSerializer
{
private:
    // The transaction and the script code are held by reference and must outlive this object.
    // SignatureHash meets this by using it as a local while its arguments are alive.
    const CTransaction& txTo;
    const CScript& scriptCode;
    const unsigned int nIn;
    const bool fAnyoneCanPay;
    // The low five bits select the mode and the ANYONECANPAY bit stands apart. At most one of
    // fHashSingle and fHashNone is true; with neither, as for SIGHASH_ALL, the outputs are all
    // written in full.
    const bool fHashSingle;
    const bool fHashNone;

public:
    CTransactionSignatureSerializer(const CTransaction& txToIn, const CScript& scriptCodeIn, unsigned int nInIn,
                                    int nHashTypeIn)
        : txTo(txToIn), scriptCode(scriptCodeIn), nIn(nInIn),
          fAnyoneCanPay((nHashTypeIn & SIGHASH_ANYONECANPAY) != 0),
          fHashSingle((nHashTypeIn & 0x1f) == SIGHASH_SINGLE),
          fHashNone((nHashTypeIn & 0x1f) == SIGHASH_NONE)
    {
    }

    /** The script code with its OP_CODESEPARATORs left out, ending where parsing stops. */
    template <typename S>
    void SerializeScriptCode(S& s) const
    {
        // The length goes out before the bytes, so a first pass counts the separators. A separator
        // byte inside pushed data isn't counted, because GetOp steps over the data.
        CScript::const_iterator it = scriptCode.begin();
        CScript::const_iterator itBegin = it;
        opcodetype opcode;
        unsigned int nCodeSeparators = 0;
        while (scriptCode.GetOp(it, opcode)) {
            if (opcode == OP_CODESEPARATOR)
                nCodeSeparators++;
        }
        ::WriteCompactSize(s, scriptCode.size() - nCodeSeparators);
        it = itBegin;
        while (scriptCode.GetOp(it, opcode)) {
            if (opcode == OP_CODESEPARATOR) {
                // Writes the run since the last separator; it is already past the separator, hence
                // the - 1. For 51 ab 52, where ab is the separator, the length is 2, this writes
                // 51, and the final write adds 52.
                s.write(reinterpret_cast<const char*>(&itBegin[0]), it - itBegin - 1);
                itBegin = it;
            }
        }
        // Nothing remains if the code is empty or ends in a separator, and &itBegin[0] must not be
        // formed at the end.
        if (itBegin != scriptCode.end())
            s.write(reinterpret_cast<const char*>(&itBegin[0]), it - itBegin);
    }

    template <typename S>
    void SerializeInput(S& s, unsigned int nInput, int nType, int nVersion) const
    {
        // The loop in Serialize then runs once with index 0, which is redirected to the signed
        // input. Both comparisons with nIn below come out equal, so that input is written in full.
        if (fAnyoneCanPay)
            nInput = nIn;
        ::Serialize(s, txTo.vin[nInput].prevout, nType, nVersion);
        if (nInput != nIn)
            ::Serialize(s, CScript(), nType, nVersion); // other inputs' scripts are blanked
        else
            SerializeScriptCode(s);
        if (nInput != nIn && (fHashSingle || fHashNone))
            ::Serialize(s, static_cast<uint32_t>(0), nType, nVersion); // others may replace their inputs
        else
            ::Serialize(s, txTo.vin[nInput].nSequence, nType, nVersion);
    }

    template <typename S>
    void SerializeOutput(S& s, unsigned int nOutput, int nType, int nVersion) const
    {
        // Outputs before the signed one are blanked but still written, so the signature also fixes
        // the position of its own output.
        if (fHashSingle && nOutput != nIn)
            ::Serialize(s, CTxOut(), nType, nVersion); // value -1, empty script
        else
            ::Serialize(s, txTo.vout[nOutput], nType, nVersion);
    }

    // Writes the fields in the order of a normal transaction; each signer must hash the same
    // bytes, so neither order nor widths may change. The :: prefix is needed because this member's
    // name hides the global Serialize functions.
    template <typename S>
    void Serialize(S& s, int nType, int nVersion) const
    {
        ::Serialize(s, txTo.nVersion, nType, nVersion);
        const unsigned int nInputs = fAnyoneCanPay ? 1 : txTo.vin.size();
        ::WriteCompactSize(s, nInputs);
        for (unsigned int nInput = 0; nInput < nInputs; nInput++)
            SerializeInput(s, nInput, nType, nVersion);
        // SIGHASH_SINGLE cuts the list off after output nIn: for input 2 it writes three outputs,
        // two blank and one real. This needs nIn to be below the number of outputs, which
        // SignatureHash checks first.
        const unsigned int nOutputs = fHashNone ? 0 : (fHashSingle ? nIn + 1 : txTo.vout.size());
        ::WriteCompactSize(s, nOutputs);
        for (unsigned int nOutput = 0; nOutput < nOutputs; nOutput++)
            SerializeOutput(s, nOutput, nType, nVersion);
        ::Serialize(s, txTo.nLockTime, nType, nVersion);
    }
};

} // namespace

// Computes the digest that a signature of input nIn commits to. The two index tests must precede
// the serializer, which reads vin[nIn] and, for SIGHASH_SINGLE, vout[nIn] without checking.
uint256 SignatureHash(const CScript& scriptCode, const CTransaction& txTo, unsigned int nIn, int nHashType)
{
    static const uint256 one(1);
    if (nIn >= txTo.vin.size())
        return one;
    if ((nHashType & 0x1f) == SIGHASH_SINGLE && nIn >= txTo.vout.size())
        return one;

    CTransactionSignatureSerializer txTmp(txTo, scriptCode, nIn, nHashType);
    CHashWriter ss(SERTYPE_HASH, 0);
    // The whole hash type follows the transaction as four bytes, so a signature made for one type
    // doesn't verify under another, even where the reshaped transactions are alike.
    ss << txTmp << static_cast<int32_t>(nHashType);
    return ss.GetHash();
}

// Expects the bare DER signature; CheckSig has taken the hash type byte off.
bool TransactionSignatureChecker::VerifySignature(const valtype& vchSig, const CPubKey& pubkey,
                                                  const uint256& sighash) const
{
    return pubkey.Verify(sighash, vchSig);
}

// Returns false for an unusable key, an empty signature or a failed verification alike, without an
// error code, and the opcode decides what that means for the script.
bool TransactionSignatureChecker::CheckSig(const valtype& vchSigIn, const valtype& vchPubKey,
                                           const CScript& scriptCode) const
{
    CPubKey pubkey(vchPubKey);
    if (!pubkey.IsValid())
        return false;

    // Must come before the split below, since end() - 1 and back() are undefined on an empty
    // vector.
    if (vchSigIn.empty())
        return false;
    // The last byte isn't part of the DER signature but names the hash type, so the two are
    // separated: a 71-byte item gives 70 bytes to verify and a type from 0 to 255.
    valtype vchSig(vchSigIn.begin(), vchSigIn.end() - 1);
    const int nHashType = vchSigIn.back();

    const uint256 sighash = SignatureHash(scriptCode, *txTo, nIn, nHashType);

    return VerifySignature(vchSig, pubkey, sighash);
}

// Succeeds only if each script runs without error and leaves a true item on top at the end.
// Further items below it are tolerated.
bool VerifyScript(const CScript& scriptSig, const CScript& scriptPubKey, unsigned int flags,
                  const BaseSignatureChecker& checker, ScriptError_t* serror)
{
    set_error(serror, SERR_GENERIC);

    if ((flags & VERIFY_PUSH_ONLY_SIG) != 0 && !scriptSig.IsPushOnly())
        return set_error(serror, SERR_SIG_NOT_PUSH_ONLY);

    std::vector<valtype> stack, stackCopy;
    if (!EvalScript(stack, scriptSig, flags, checker, serror))
        return false; // serror set by EvalScript
    // Saved before the output script runs, because that script consumes the serialized redeem
    // script when it hashes it.
    if (flags & VERIFY_P2SH)
        stackCopy = stack;
    // Continues on the stack the input script left, and that is the only link between the two
    // runs.
    if (!EvalScript(stack, scriptPubKey, flags, checker, serror))
        return false;
    if (stack.empty() || !CastToBool(stack.back()))
        return set_error(serror, SERR_EVAL_FALSE);

    // Reaching this point means that the output script ended true, so the top item saved in
    // stackCopy has the expected hash. For an input script pushing sig and redeem, stackCopy holds
    // both; redeem is taken off and run as pubKey2 with sig left on the stack.
    if ((flags & VERIFY_P2SH) && scriptPubKey.IsPayToScriptHash()) {
        // Anything but pushes could make the redeem script on the stack differ from the one hashed.
        if (!scriptSig.IsPushOnly())
            return set_error(serror, SERR_SIG_NOT_PUSH_ONLY);

        // The output script's OP_HASH160 took an item from this stack, so it holds one.
        assert(!stackCopy.empty());

        const valtype& pubKeySerialized = stackCopy.back();
        // Copies the bytes, which has to happen before popstack destroys the item that
        // pubKeySerialized refers to.
        CScript pubKey2(pubKeySerialized.begin(), pubKeySerialized.end());
        popstack(stackCopy);

        if (!EvalScript(stackCopy, pubKey2, flags, checker, serror))
            return false;
        // The earlier true result only proved the hash match, so the redeem script has to end with
        // a true item of its own.
        if (stackCopy.empty() || !CastToBool(stackCopy.back()))
            return set_error(serror, SERR_EVAL_FALSE);
    }

    return set_success(serror);
}
