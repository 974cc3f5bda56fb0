/*
 * Exercises the script interpreter, from single helpers such as CastToBool and FindAndDelete up to
 * whole spends through VerifyScript. Most whole-script cases are rows of text: RunCases hands each
 * ScriptCase to RunCase, which uses ParseScript to turn the two strings into scripts, builds a
 * funding and a spending transaction and returns the error code. Signature placeholders are signed
 * during parsing with fixed test keys, so the output script and the spending transaction must
 * exist before the signature script is parsed. The remaining tests call EvalScript or the encoding
 * checks directly, where a prepared stack or raw bytes matter.
 */
#include "script/interpreter.h"

#include "hash.h"
#include "key.h"
#include "primitives/transaction.h"
#include "pubkey.h"
#include "script/script.h"
#include "script/script_error.h"
#include "test/test_tolva.h"
#include "uint256.h"
#include "utilstrencodings.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace
{
typedef std::vector<unsigned char> valtype;

// Flag shorthands for the tables.
const unsigned int NONE = VERIFY_NONE;
const unsigned int P2SH = VERIFY_P2SH;
const unsigned int STRICTENC = VERIFY_STRICT_ENCODING;
const unsigned int DERSIG = VERIFY_STRICT_DER;
const unsigned int LOWS = VERIFY_LOW_S;
const unsigned int NULLDUMMY = VERIFY_NULL_DUMMY;
const unsigned int PUSHONLY = VERIFY_PUSH_ONLY_SIG;
const unsigned int MINIMAL = VERIFY_MINIMAL_PUSH;
const unsigned int NOPS = VERIFY_RESERVED_NOPS;
// The eight verify flags together; flag_values checks that they add up to exactly this mask.
const unsigned int ALL_FLAGS = 0xff;

// Builds a fixed key, so public keys are the same in each run. The secret is 0x5a, thirty zero
// bytes and nLast: it is not zero and lies below the curve order, as a valid secret must.
// Different nLast values give different keys.
CKey KeyFromSecret(unsigned char nLast, bool fCompressed)
{
    valtype secret(32, 0);
    secret[0] = 0x5a;
    secret[31] = nLast;
    CKey key;
    key.SetFromBytes(secret.begin(), secret.end(), fCompressed);
    EXPECT_TRUE(key.IsValid());
    return key;
}

/** The keys the script notation names: K1..K3 compressed, U1 uncompressed (H1 is U1 in hybrid form). */
const std::map<std::string, CKey>& TestKeys()
{
    // Built on the first call and kept for the rest of the run, so references into the map stay
    // valid. Lookups use at, which throws on a name that is not listed here.
    static const std::map<std::string, CKey> keys = {
        {"K1", KeyFromSecret(1, true)},
        {"K2", KeyFromSecret(2, true)},
        {"K3", KeyFromSecret(3, true)},
        {"U1", KeyFromSecret(4, false)},
    };
    return keys;
}

// H1 has no entry in TestKeys. It is the public key of U1 with another first byte, so a signature
// made with U1 belongs to it as well.
valtype PubKeyBytes(const std::string& name)
{
    if (name == "H1") {
        valtype vch = ToByteVector(TestKeys().at("U1").GetPubKey());
        // The hybrid form keeps both coordinates but also states the parity of Y in its first
        // byte. Byte 64 is the last byte of Y in the 65-byte key: odd gives 0x07, even gives 0x06.
        vch[0] = (vch[64] & 1) ? 0x07 : 0x06;
        return vch;
    }
    return ToByteVector(TestKeys().at(name).GetPubKey());
}

/** Re-encodes a DER signature (no hash-type byte) with s replaced by n - s. */
valtype MakeHighS(const valtype& sig)
{
    // The order n of the secp256k1 group, big-endian. If (r, s) verifies for a message, (r, n - s)
    // does too, which is how a valid signature with a high S can be made from a low one.
    static const unsigned char order[32] = {
        0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE,
        0xBA, 0xAE, 0xDC, 0xE6, 0xAF, 0x48, 0xA0, 0x3B, 0xBF, 0xD2, 0x5E, 0x8C, 0xD0, 0x36, 0x41, 0x41};
    // The layout is 0x30, total length, 0x02, length of R, R, 0x02, length of S, S. R therefore
    // starts at index 4, the length of S is at 5 + lenR and S starts at 6 + lenR. The input must
    // already be well-formed, as nothing is checked here.
    const unsigned int lenR = sig[3];
    const unsigned int lenS = sig[5 + lenR];
    valtype s(32, 0);
    // Copies S right-aligned into 32 bytes. A 33-byte S begins with a zero sign byte, which the
    // test skips: at i = 0, lenS - i is 33. A 31-byte S leaves s[0] at zero.
    for (unsigned int i = 0; i < lenS; i++) {
        if (lenS - i <= 32)
            s[32 - (lenS - i)] = sig[6 + lenR + i];
    }
    valtype t(32);
    int borrow = 0;
    // Subtracts byte by byte from the low end. For example 0x41 - 0x50 is -15, which is stored as
    // 241 with a borrow of 1 taken from the next higher byte.
    for (int i = 31; i >= 0; i--) {
        int d = order[i] - s[i] - borrow;
        borrow = d < 0;
        t[i] = static_cast<unsigned char>(d + (borrow ? 256 : 0));
    }
    size_t start = 0;
    // DER integers carry no needless leading zeros. Stopping at 31 keeps at least one byte, even
    // for a result of zero.
    while (start < 31 && t[start] == 0)
        start++;
    valtype newS(t.begin() + start, t.end());
    // A set top bit would make the integer negative in DER, so a zero byte goes in front, and S
    // may again be 33 bytes long.
    if (newS[0] & 0x80)
        newS.insert(newS.begin(), 0x00);
    valtype out;
    out.push_back(0x30);
    // The 4 stands for the marker and length bytes of R and of S. The outer marker and this length
    // byte do not count themselves.
    out.push_back(static_cast<unsigned char>(4 + lenR + newS.size()));
    out.insert(out.end(), sig.begin() + 2, sig.begin() + 4 + lenR);
    out.push_back(0x02);
    out.push_back(static_cast<unsigned char>(newS.size()));
    out.insert(out.end(), newS.begin(), newS.end());
    return out;
}

// Maps both spellings of an opcode, with and without the OP_ prefix, to its value, so the tables
// can use either.
const std::map<std::string, opcodetype>& OpcodeNames()
{
    static const std::map<std::string, opcodetype> names = [] {
        std::map<std::string, opcodetype> m;
        for (int op = 0; op <= 0xff; op++) {
            const std::string name = GetOpName(static_cast<opcodetype>(op));
            // Names without the prefix are left out, as are the codes that share the name
            // OP_UNKNOWN. Tests that need such codes insert them as raw bytes or from a number.
            if (name.compare(0, 3, "OP_") != 0 || name == "OP_UNKNOWN")
                continue;
            m[name] = static_cast<opcodetype>(op);
            m[name.substr(3)] = static_cast<opcodetype>(op);
        }
        return m;
    }();
    return names;
}

/** What a signature placeholder signs: the spending transaction, its input 0 and a script code. */
struct SignContext {
    // Borrowed, not owned: the transaction has to outlive the context. RunCase keeps both as
    // locals until parsing is done.
    const CTransaction* ptx;
    CScript scriptCode;
};

// The filler is not zero, so a push made of it counts as true if it is left on top of the stack.
valtype Repeat(size_t n) { return valtype(n, 0x42); }

/**
 * Test script notation, tokens separated by spaces, each optionally followed by *N (repeat N times):
 *   123, -1          a number (CScript::push_int64)
 *   0xHEX            the bytes, inserted raw
 *   'text'           a push of the characters
 *   DUP, OP_DUP      an opcode
 *   <push:N>         a minimal push of N bytes; <pd1:N>, <pd2:N>, <pd4:N> force the push opcode
 *   <pubK1>          a push of a test key (K1..K3, U1, H1 = U1 in hybrid form)
 *   <p2shHEX>        HASH160 <hash160 of the bytes> EQUAL
 *   <sigK1>, <sigK1:HH>, <sigK1:HH:highS>
 *                    a push of a real signature with hash type HH (default 01) over the context
 */
CScript ParseScript(const std::string& str, const SignContext* pctx)
{
    CScript result;
    std::istringstream in(str);
    std::string word;
    // Tokens are split at white space, so quoted text cannot contain a space.
    while (in >> word) {
        int nRepeat = 1;
        const size_t star = word.rfind('*');
        // A star inside a word that ends in the closing bracket is not a repeat count. In
        // <push:520>*19 the word ends in a digit, so 19 becomes the count and <push:520> the
        // token.
        if (star != std::string::npos && star + 1 < word.size() && word.back() != '>') {
            nRepeat = std::atoi(word.c_str() + star + 1);
            word = word.substr(0, star);
        }
        CScript piece;
        // A number is digits with an optional leading minus, so 2DROP and 0NOTEQUAL fall through
        // to the opcode lookup. The lone minus needs its own test, because nothing after it would
        // be found to be wrong.
        const bool fNumber = !word.empty() && word.compare(0, 2, "0x") != 0 &&
                             word.find_first_not_of("0123456789", word[0] == '-' ? 1 : 0) == std::string::npos &&
                             word != "-";
        if (fNumber) {
            piece << static_cast<int64_t>(std::strtoll(word.c_str(), nullptr, 10));
        } else if (word.compare(0, 2, "0x") == 0) {
            // The bytes are copied without a push opcode, so a push is written as its length and
            // then its data: 0x01 0x80 pushes the single byte 0x80. This is also how truncated and
            // non-minimal pushes are written.
            const valtype raw = ParseHexForTest(word.substr(2));
            piece.insert(piece.end(), raw.begin(), raw.end());
        } else if (word.size() >= 2 && word.front() == '\'' && word.back() == '\'') {
            piece << valtype(word.begin() + 1, word.end() - 1);
        } else if (word.compare(0, 6, "<push:") == 0) {
            piece << Repeat(std::atoi(word.c_str() + 6));
        } else if (word.compare(0, 4, "<pd1") == 0 || word.compare(0, 4, "<pd2") == 0 || word.compare(0, 4, "<pd4") == 0) {
            // The length is read from index 5, just past the colon. The opcode is forced whatever
            // the length, which is how pushes longer than necessary are produced. The pd1 form has
            // a single length byte, so N may be at most 255.
            const size_t n = std::atoi(word.c_str() + 5);
            if (word[3] == '1') {
                piece.push_back(OP_PUSHDATA1);
                piece.push_back(static_cast<unsigned char>(n));
            } else if (word[3] == '2') {
                piece.push_back(OP_PUSHDATA2);
                // Low byte first: a length of 256 is written as 00 01.
                piece.push_back(static_cast<unsigned char>(n & 0xff));
                piece.push_back(static_cast<unsigned char>(n >> 8));
            } else {
                piece.push_back(OP_PUSHDATA4);
                for (int i = 0; i < 4; i++)
                    piece.push_back(static_cast<unsigned char>(n >> (8 * i)));
            }
            const valtype data = Repeat(n);
            piece.insert(piece.end(), data.begin(), data.end());
        } else if (word.compare(0, 4, "<pub") == 0) {
            piece << PubKeyBytes(word.substr(4, 2));
        } else if (word.compare(0, 5, "<p2sh") == 0) {
            // Drops the five characters in front and the closing bracket: <p2sh51> leaves 51, a
            // redeem script of one OP_1.
            const valtype redeem = ParseHexForTest(word.substr(5, word.size() - 6));
            piece << OP_HASH160 << ToByteVector(Hash160(redeem)) << OP_EQUAL;
        } else if (word.compare(0, 4, "<sig") == 0) {
            // Output scripts are parsed without a context, as the signature would have to cover
            // the very script that is being built. A placeholder there fails the test and ends the
            // parse early.
            EXPECT_NE(pctx, nullptr) << "signature outside a signature script: " << word;
            if (!pctx)
                return result;
            const std::string strKey = word.substr(4, 2);
            int nHashType = SIGHASH_ALL;
            bool fHighS = false;
            // The shortest form, <sigK1>, has 7 characters with the bracket at index 6. A colon
            // there means that two hex digits of hash type follow, as in <sigK1:84>.
            if (word.size() > 7 && word[6] == ':') {
                nHashType = static_cast<int>(std::strtol(word.substr(7, 2).c_str(), nullptr, 16));
                fHighS = word.find(":highS") != std::string::npos;
            }
            // The hash type is part of what is signed, so an undefined type such as 0x84 still
            // gives a signature that verifies when no encoding rule forbids it.
            const uint256 hash = SignatureHash(pctx->scriptCode, *pctx->ptx, 0, nHashType);
            valtype vchSig;
            EXPECT_TRUE(TestKeys().at(strKey).Sign(hash, vchSig));
            // Has to happen before the hash type is appended, because MakeHighS works on the bare
            // DER bytes.
            if (fHighS)
                vchSig = MakeHighS(vchSig);
            vchSig.push_back(static_cast<unsigned char>(nHashType));
            piece << vchSig;
        } else {
            auto it = OpcodeNames().find(word);
            EXPECT_TRUE(it != OpcodeNames().end()) << "unknown token " << word;
            if (it == OpcodeNames().end())
                return result;
            piece << it->second;
        }
        // The finished piece is copied, not rebuilt, so repeated signatures are byte for byte the
        // same. A count of zero adds nothing.
        for (int i = 0; i < nRepeat; i++)
            result.insert(result.end(), piece.begin(), piece.end());
    }
    return result;
}

/** The code a signature in the signature script signs: the output script after its last code separator. */
CScript CodeAfterLastSeparator(const CScript& script)
{
    // Walks the script by operations, so a separator byte inside pushed data is not taken for one.
    // After GetOp, pc is already past the opcode and the returned code excludes the separator.
    // Without a separator the whole script comes back. Branches are not followed: a separator in a
    // branch that does not run counts here, though the interpreter ignores it.
    CScript::const_iterator pc = script.begin(), pstart = script.begin();
    opcodetype opcode;
    while (script.GetOp(pc, opcode)) {
        if (opcode == OP_CODESEPARATOR)
            pstart = pc;
    }
    return CScript(pstart, script.end());
}

// One table row: signature script and output script in the notation of ParseScript, the verify
// flags, and the error expected from VerifyScript, with SERR_OK for a valid spend.
struct ScriptCase {
    const char* strSig;
    const char* strPubKey;
    unsigned int nFlags;
    ScriptError_t expected;
};

/** Runs one case through VerifyScript with a real checker over a spend of a one-output transaction. */
ScriptError_t RunCase(const ScriptCase& c)
{
    // Comes first because the steps build on each other: the funding transaction's hash covers
    // this script, the spend refers to that hash, and the signatures cover the spend.
    const CScript scriptPubKey = ParseScript(c.strPubKey, nullptr);

    CMutableTransaction credit;
    credit.vin.resize(1);
    credit.vin[0].scriptSig = CScript() << OP_0 << OP_0;
    credit.vout.resize(1);
    credit.vout[0].nValue = 1;
    credit.vout[0].scriptPubKey = scriptPubKey;

    CMutableTransaction spend;
    spend.vin.resize(1);
    spend.vin[0].prevout = COutPoint(CTransaction(credit).GetHash(), 0);
    spend.vout.resize(1);
    spend.vout[0].nValue = 1;

    // Signature hashes do not cover the signature scripts, so signing this copy with an empty one
    // gives the same hash that the checker computes from spendTx below.
    const CTransaction spendUnsigned(spend);
    // Signatures cover the output script, not a redeem script, which is enough because the
    // pay-to-script-hash rows hold no signature placeholders.
    const SignContext ctx = {&spendUnsigned, CodeAfterLastSeparator(scriptPubKey)};
    spend.vin[0].scriptSig = ParseScript(c.strSig, &ctx);
    const CTransaction spendTx(spend);

    // Starts at a value other than SERR_OK, so a success that leaves err unset shows up as a
    // disagreement below.
    ScriptError_t err = SERR_ERROR_COUNT;
    const bool fOk = VerifyScript(spendTx.vin[0].scriptSig, scriptPubKey, c.nFlags,
                                  TransactionSignatureChecker(&spendTx, 0), &err);
    EXPECT_EQ(fOk, err == SERR_OK) << "answer and error disagree";
    return err;
}

void RunCases(const std::vector<ScriptCase>& cases)
{
    for (const ScriptCase& c : cases) {
        // Compares the texts of the errors, so a failure prints readable reasons, followed by the
        // row that caused it.
        EXPECT_EQ(ScriptErrorString(RunCase(c)), std::string(ScriptErrorString(c.expected)))
            << "sig: " << c.strSig << " | pub: " << c.strPubKey << " | flags: " << c.nFlags;
    }
}

} // namespace

// Ties each numeric error code to its text. Inserting an error in the middle of the enumeration
// moves the later codes and fails here. Codes 28 and 200 lie past the known ones and must give the
// fallback text.
TEST(interpreter_tests, error_texts)
{
    const std::vector<std::pair<int, std::string>> cases = {
        {0, "No error"},
        {1, "unknown error"},
        {2, "Script evaluated without error but finished with a false/empty top stack element"},
        {3, "OP_RETURN was encountered"},
        {4, "Script is too big"},
        {5, "Push value size limit exceeded"},
        {6, "Operation limit exceeded"},
        {7, "Stack size limit exceeded"},
        {8, "Signature count negative or greater than pubkey count"},
        {9, "Pubkey count negative or limit exceeded"},
        {10, "Script failed an OP_VERIFY operation"},
        {11, "Script failed an OP_EQUALVERIFY operation"},
        {12, "Script failed an OP_CHECKMULTISIGVERIFY operation"},
        {13, "Script failed an OP_CHECKSIGVERIFY operation"},
        {14, "Script failed an OP_NUMEQUALVERIFY operation"},
        {15, "Opcode missing or not understood"},
        {16, "Attempted to use a disabled opcode"},
        {17, "Operation not valid with the current stack size"},
        {18, "Operation not valid with the current altstack size"},
        {19, "Invalid OP_IF construction"},
        {20, "Signature hash type missing or not understood"},
        {21, "Non-canonical DER signature"},
        {22, "Data push larger than necessary"},
        {23, "Only non-push operators allowed in signatures"},
        {24, "Non-canonical signature: S value is unnecessarily high"},
        {25, "Dummy CHECKMULTISIG argument must be zero"},
        {26, "Public key is neither compressed or uncompressed"},
        {27, "NOPx reserved for soft-fork upgrades"},
        {28, "unknown error"},
        {200, "unknown error"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ScriptErrorString(static_cast<ScriptError_t>(c.first)), c.second) << c.first;
}

// Pins the flag bits. 0xD7 has six of the eight bits set and leaves out 0x28; low S is one of the
// two rules missing, which is why a high-S row in script_table passes under the standard flags.
TEST(interpreter_tests, flag_values)
{
    EXPECT_EQ(STANDARD_VERIFY_FLAGS, 0xD7U);
    EXPECT_EQ(static_cast<unsigned int>(VERIFY_P2SH | VERIFY_STRICT_ENCODING | VERIFY_STRICT_DER | VERIFY_LOW_S |
                                        VERIFY_NULL_DUMMY | VERIFY_PUSH_ONLY_SIG | VERIFY_MINIMAL_PUSH |
                                        VERIFY_RESERVED_NOPS),
              0xFFU);
}

// A value is false when its bytes are zero, apart from a possible 0x80 in the last one, which is
// negative zero. So 0080 is false, while 8000 is true because there the 0x80 is an ordinary digit.
TEST(interpreter_tests, cast_to_bool)
{
    const std::vector<std::pair<std::string, bool>> cases = {
        {"", false},         {"00", false},      {"80", false},   {"0080", false},
        {"000000", false},   {"00000080", false}, {"01", true},   {"8000", true},
        {"0180", true},      {"0001", true},     {"ff", true},    {"8080", true},
        {"00800000", true}, // 0x80 counts as a sign only in the last byte
    };
    for (const auto& c : cases)
        EXPECT_EQ(CastToBool(ParseHexForTest(c.first)), c.second) << c.first;
}

// An empty stack must give an exception and not undefined behaviour; the second half shows that a
// normal pop removes just one item.
TEST(interpreter_tests, popstack_on_empty_stack_throws)
{
    std::vector<valtype> stack;
    try {
        popstack(stack);
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "popstack() : stack empty");
    }
    stack.push_back(valtype(1, 1));
    popstack(stack);
    EXPECT_TRUE(stack.empty());
}

// Covers the form of a signature alone; no key or message is involved, so made-up values for R and
// S are enough.
TEST(interpreter_tests, signature_encoding)
{
    // A minimal valid form: r = 1, s = 1, hash type ALL.
    const std::string ok = "3006020101020101" "01";
    // In the valid form the length byte 0x06 is the 9 bytes in all less three: the sequence
    // marker, the length byte itself and the final hash type. The long accepted row has 5 + 32 + 3
    // + 32 + 1 = 73 bytes with its hash type, and 73 - 3 = 70 is its length byte 0x46. A leading
    // zero in R or S is accepted only before a byte with the top bit set.
    const std::vector<std::pair<std::string, bool>> cases = {
        {ok, true},
        {"30060201010201" "01", false},                 // 8 bytes: too short
        {"3106020101020101" "01", false},               // not a sequence
        {"3007020101020101" "01", false},               // total length wrong
        {"3006020201020101" "01", false},               // R runs into S
        {"3006020101020201" "01", false},               // S length wrong
        {"3006030101020101" "01", false},               // R marker
        {"3006020101030101" "01", false},               // S marker
        {"30050200020101" "01", false},                 // R empty
        {"30050201010200" "01", false},                 // S empty
        {"3006020181020101" "01", false},               // R negative
        {"3006020101020181" "01", false},               // S negative
        {"300702020001020101" "01", false},             // R needless zero
        {"300702020081020101" "01", true},              // R zero needed for the sign
        {"300702010102020001" "01", false},             // S needless zero
        {"300702010102020081" "01", true},              // S zero needed for the sign
        {"3046022100" + std::string(64, 'f') + "022100" + std::string(64, 'f') + "01", true},  // 72 bytes
        {"3047022200" + std::string(66, 'f') + "022100" + std::string(64, 'f') + "01", false}, // R needless zero, 74 bytes
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsValidSignatureEncoding(ParseHexForTest(c.first)), c.second) << c.first;

    // 74 bytes is over the limit even when otherwise well formed.
    valtype big = ParseHexForTest("3047022200ff" + std::string(64, 'f') + "022100" + std::string(64, 'f') + "01");
    // Guards the hand-written bytes: 6 + 32 + 3 + 32 + 1 = 74, one more than the longest accepted
    // row above.
    EXPECT_EQ(big.size(), 74U);
    EXPECT_FALSE(IsValidSignatureEncoding(big));
}

// Several rules can be broken at once, and the error shows which is looked at first: DER form,
// then low S, then the hash type. An empty signature passes under every flag. DER form is checked
// when any of the strict DER, low-S and strict-encoding flags is set.
TEST(interpreter_tests, signature_encoding_rule_order)
{
    const valtype empty;
    const valtype badDer = ParseHexForTest("3106020101020101" "84"); // bad DER and undefined hash type
    // S = n - 1, well above half the order.
    const valtype highS =
        ParseHexForTest("3026020101022100" "ffffffffffffffffffffffffffffffffbaaedce6af48a03bbfd25e8cd0364140" "84");
    const valtype fine = ParseHexForTest("3006020101020101" "84");
    const valtype zeroS = ParseHexForTest("3006020101020100" "01");
    struct Case {
        valtype vchSig;
        unsigned int nFlags;
        ScriptError_t expected;
    };
    const std::vector<Case> cases = {
        {empty, ALL_FLAGS, SERR_OK},
        {badDer, NONE, SERR_OK},
        {badDer, P2SH | NULLDUMMY | MINIMAL | NOPS | PUSHONLY, SERR_OK},
        {badDer, DERSIG, SERR_SIG_DER},
        {badDer, LOWS, SERR_SIG_DER},
        {badDer, STRICTENC, SERR_SIG_DER},
        {highS, DERSIG, SERR_OK},
        {highS, LOWS, SERR_SIG_HIGH_S},
        {highS, LOWS | STRICTENC, SERR_SIG_HIGH_S}, // low S is looked at before the hash type
        {highS, STRICTENC, SERR_SIG_HASHTYPE},
        {fine, LOWS | DERSIG, SERR_OK},
        {fine, STRICTENC, SERR_SIG_HASHTYPE},
        {zeroS, LOWS, SERR_SIG_HIGH_S}, // S must be above zero
    };
    // Makes sure that the high-S rows fail for their S value and not for their DER form.
    ASSERT_TRUE(IsValidSignatureEncoding(highS));
    for (size_t i = 0; i < cases.size(); i++) {
        // Starts at SERR_OK, so a passing row needs no write to err to match.
        ScriptError_t err = SERR_OK;
        const bool fOk = CheckSignatureEncoding(cases[i].vchSig, cases[i].nFlags, &err);
        EXPECT_EQ(fOk, cases[i].expected == SERR_OK) << i;
        EXPECT_EQ(err, cases[i].expected) << i;
    }

    // Hash types: the base must be 1..3, with or without ANYONECANPAY.
    for (int nHashType = 0; nHashType < 256; nHashType++) {
        valtype vchSig = ParseHexForTest("3006020101020101");
        vchSig.push_back(static_cast<unsigned char>(nHashType));
        // Removes the 0x80 bit before the range test: 0x81 becomes 1 and is allowed, 0x84 becomes
        // 4 and is not. Six of the 256 values pass: 1 to 3 and 0x81 to 0x83.
        const int nBase = nHashType & 0x7f;
        EXPECT_EQ(CheckSignatureEncoding(vchSig, STRICTENC, nullptr), nBase >= 1 && nBase <= 3) << nHashType;
    }
}

// Judges first byte and length together: 02 or 03 needs 33 bytes and 04 needs 65. The hex strings
// of 64 and 128 digits are the 32 and 64 bytes after the first. The body is the same filler
// throughout, so the form decides the outcome.
TEST(interpreter_tests, pubkey_encoding)
{
    const std::vector<std::pair<std::string, bool>> cases = {
        {"02" + std::string(64, '1'), true},
        {"03" + std::string(64, '1'), true},
        {"04" + std::string(128, '1'), true},
        {"06" + std::string(128, '1'), false},
        {"07" + std::string(128, '1'), false},
        {"04" + std::string(64, '1'), false},
        {"02" + std::string(128, '1'), false},
        {"05" + std::string(64, '1'), false},
        {"", false},
    };
    for (const auto& c : cases) {
        ScriptError_t err = SERR_OK;
        EXPECT_EQ(CheckPubKeyEncoding(ParseHexForTest(c.first), STRICTENC, &err), c.second) << c.first;
        EXPECT_EQ(err, c.second ? SERR_OK : SERR_PUBKEY_TYPE) << c.first;
        // Without the strict-encoding flag the same keys pass, even the empty one, and the error
        // pointer may be null.
        EXPECT_TRUE(CheckPubKeyEncoding(ParseHexForTest(c.first), ALL_FLAGS & ~STRICTENC, nullptr)) << c.first;
    }
}

// FindAndDelete compares the pattern with the raw bytes, but only where an operation starts. In
// 050302ff0301 the first byte pushes the five bytes after it, so the pattern inside them stays. In
// 00610000 three of the four operations are the empty push, and 61 remains.
TEST(interpreter_tests, find_and_delete_at_operation_boundaries)
{
    struct Case {
        std::string strScript;
        std::string strPattern;
        std::string strExpected;
        int nFound;
    };
    const std::vector<Case> cases = {
        {"0302ff030302ff03", "0302ff03", "", 2},
        {"0302ff030302ff03", "02", "0302ff030302ff03", 0},         // not at a boundary
        {"050302ff0301", "0302ff03", "050302ff0301", 0},            // inside a push's data
        {"030302ff0302ff03", "0302ff03", "030302ff", 1},            // the second operation only
        {"0302ff036103" "02ff03", "0302ff03", "61", 2},
        {"0302ff034c", "0302ff03", "4c", 1},                        // stops at the truncated push, keeps it
        {"0302ff034d0302ff03", "0302ff03", "4d0302ff03", 1},        // nothing after a failed parse is looked at
        {"00610000", "00", "61", 3},                                // empty signature pattern
        {"0100", "00", "0100", 0},
        {"", "00", "", 0},
        {"0302ff03", "0302ff030302ff03", "0302ff03", 0},            // pattern longer than the script
    };
    for (const Case& c : cases) {
        const valtype vScript = ParseHexForTest(c.strScript);
        const valtype vPattern = ParseHexForTest(c.strPattern);
        // Not const, as the call removes the matches from this script itself and returns how many
        // there were.
        CScript script(vScript.begin(), vScript.end());
        const CScript pattern(vPattern.begin(), vPattern.end());
        EXPECT_EQ(FindAndDelete(script, pattern), c.nFound) << c.strScript << " - " << c.strPattern;
        EXPECT_EQ(HexStr(script), c.strExpected) << c.strScript << " - " << c.strPattern;
    }
}

// EvalScript works on the caller's stack, which is how VerifyScript can run two scripts over the
// same items. Here 7 + 8 gives 15, and OP_DUP doubles it.
TEST(interpreter_tests, eval_keeps_the_given_stack)
{
    std::vector<valtype> stack = {valtype(1, 7), valtype(1, 8)};
    ScriptError_t err = SERR_GENERIC;
    EXPECT_TRUE(EvalScript(stack, CScript() << OP_ADD << OP_DUP, NONE, BaseSignatureChecker(), &err));
    EXPECT_EQ(err, SERR_OK);
    ASSERT_EQ(stack.size(), 2U);
    EXPECT_EQ(stack[0], valtype(1, 15));
    EXPECT_EQ(stack[1], valtype(1, 15));

    // A failure leaves what was done so far, and the error place may be absent.
    stack.clear();
    // The two numbers pushed before OP_RETURN are still there after the failure: nothing is rolled
    // back, so a caller must not use the stack of a failed run as a result.
    EXPECT_FALSE(EvalScript(stack, CScript() << OP_1 << OP_2 << OP_RETURN, NONE, BaseSignatureChecker()));
    EXPECT_EQ(stack.size(), 2U);
}

// Separates three groups: opcodes that are bad merely by being present, those that are bad only
// when executed, and those that are understood. Most results here are errors by design, so err is
// compared and the return value is ignored.
TEST(interpreter_tests, flow_and_reserved_opcodes_in_branches)
{
    // Every opcode outside the pushes, in a branch that is not executed and then in one that is.
    for (int op = OP_NOP; op <= 0xff; op++) {
        // VERIF and VERNOTIF lie between IF and ENDIF in value but do not act as conditionals, so
        // they stay in the loop.
        if (op >= OP_IF && op <= OP_ENDIF && op != OP_VERIF && op != OP_VERNOTIF)
            continue; // the conditionals themselves have their own cases
        const opcodetype opcode = static_cast<opcodetype>(op);
        std::vector<valtype> stack;
        ScriptError_t err;
        // The zero makes IF skip the opcode. The final OP_1 runs outside the branch, so a script
        // that gets through leaves one item on the stack.
        const CScript unexecuted = CScript() << OP_0 << OP_IF << opcode << OP_ENDIF << OP_1;
        EvalScript(stack, unexecuted, NONE, BaseSignatureChecker(), &err);

        ScriptError_t expected = SERR_OK;
        // Lists the 15 disabled opcodes by value ranges; disabled_opcodes_fail_everywhere names
        // the same ones singly, so the two lists have to change together.
        const bool fDisabled = (op >= OP_CAT && op <= OP_RIGHT) || (op >= OP_INVERT && op <= OP_XOR) ||
                               op == OP_2MUL || op == OP_2DIV || (op >= OP_MUL && op <= OP_RSHIFT);
        if (fDisabled)
            expected = SERR_DISABLED_OPCODE;
        else if (op == OP_VERIF || op == OP_VERNOTIF)
            expected = SERR_BAD_OPCODE;
        EXPECT_EQ(err, expected) << GetOpName(opcode) << " " << op;

        // Executed with nothing on the stack: the reserved and unassigned ones are bad opcodes.
        stack.clear();
        // The range also takes in the disabled opcodes, so fDisabled has to be tested before
        // fNamed below. Named opcodes may still fail on the empty stack; what matters is that the
        // error is not a bad opcode.
        const bool fNamed = (op >= OP_NOP && op <= OP_NOP10) && op != OP_VER && op != OP_RESERVED1 &&
                            op != OP_RESERVED2 && op != OP_VERIF && op != OP_VERNOTIF;
        EvalScript(stack, CScript() << opcode, NONE, BaseSignatureChecker(), &err);
        if (fDisabled)
            EXPECT_EQ(err, SERR_DISABLED_OPCODE) << op;
        else if (!fNamed)
            EXPECT_EQ(err, SERR_BAD_OPCODE) << op;
        else
            EXPECT_NE(err, SERR_BAD_OPCODE) << op;
    }
    // OP_RESERVED (among the push values) fails only when executed.
    RunCases({
        {"0 IF RESERVED ENDIF 1", "", NONE, SERR_OK},
        {"1 IF RESERVED ENDIF 1", "", NONE, SERR_BAD_OPCODE},
        {"RESERVED", "1", PUSHONLY, SERR_BAD_OPCODE}, // push-only, but still a bad opcode
    });
}

// Each row runs the signature script and then the output script on the same stack. Results are
// checked from the top down: after 1 2 SWAP the top is 1, so 1 EQUALVERIFY 2 EQUAL passes, and the
// last EQUAL leaves the true value that a valid spend needs. Rows that differ only in their flags
// show that a rule applies just when its flag is set.
TEST(interpreter_tests, script_table)
{
    // The limit rows come in pairs around the edge. A 520-byte push takes 523 bytes, so 19 of
    // them, a 61-byte push of 62 bytes and OP_1 make 9937 + 62 + 1 = 10000; a 62-byte push makes
    // 10001. CHECKMULTISIG counts as 1 plus its 20 keys, so 180 NOPs reach the limit of 201 and
    // 181 pass it. Numbers are stored low byte first: 0x0802 is 520, and 2147483647 doubled needs
    // the five bytes 0xfeffffff00.
    const std::vector<ScriptCase> cases = {
        // Results
        {"", "", NONE, SERR_EVAL_FALSE},
        {"0", "", NONE, SERR_EVAL_FALSE},
        {"1", "", NONE, SERR_OK},
        {"", "1", ALL_FLAGS, SERR_OK},
        {"1 2", "", NONE, SERR_OK}, // extra items do not matter
        {"0x01 0x80", "", NONE, SERR_EVAL_FALSE},
        {"0x02 0x0080", "", NONE, SERR_EVAL_FALSE},
        {"0x02 0x8000", "", NONE, SERR_OK},
        {"0x03 0x000000", "", NONE, SERR_EVAL_FALSE},

        // Parsing
        {"0x4c", "1", NONE, SERR_BAD_OPCODE},
        {"0x4d 0x01", "1", NONE, SERR_BAD_OPCODE},
        {"0x02 0x01", "1", NONE, SERR_BAD_OPCODE},
        {"1", "0 IF 0x02 0x01", NONE, SERR_BAD_OPCODE}, // a bad parse fails in any branch
        {"<pd1:3>", "SIZE 3 EQUAL", NONE, SERR_OK},
        {"<pd2:3>", "SIZE 3 EQUAL", NONE, SERR_OK},
        {"<pd4:3>", "SIZE 3 EQUAL", NONE, SERR_OK},

        // Conditionals
        {"1", "IF 1 ENDIF", NONE, SERR_OK},
        {"0", "IF 0 ELSE 1 ENDIF", NONE, SERR_OK},
        {"1", "IF 0 ELSE 1 ENDIF", NONE, SERR_EVAL_FALSE},
        {"0", "NOTIF 1 ENDIF", NONE, SERR_OK},
        {"1", "NOTIF 1 ENDIF", NONE, SERR_EVAL_FALSE},
        {"0x01 0x80", "IF 0 ELSE 1 ENDIF", NONE, SERR_OK}, // negative zero is false
        {"1 1", "IF IF 1 ELSE 0 ENDIF ENDIF", NONE, SERR_OK},
        {"1 0", "IF 0 ELSE IF 1 ELSE RETURN ENDIF ENDIF", NONE, SERR_OK},
        {"1", "IF 1 ELSE ELSE 0 ENDIF", NONE, SERR_EVAL_FALSE}, // ELSE toggles each time
        {"1", "IF 1", NONE, SERR_BAD_IF},
        {"1", "ELSE 1 ENDIF", NONE, SERR_BAD_IF},
        {"1", "ENDIF", NONE, SERR_BAD_IF},
        {"", "IF 1 ENDIF", NONE, SERR_BAD_IF}, // not a stack error
        {"1 IF", "1 ENDIF", NONE, SERR_BAD_IF}, // each script has its own conditions
        {"1", "VERIFY 1", NONE, SERR_OK},
        {"0", "VERIFY 1", NONE, SERR_VERIFY},
        {"", "VERIFY 1", NONE, SERR_STACK_OP},
        {"1", "RETURN", NONE, SERR_OP_RETURN},
        {"1", "0 IF RETURN ENDIF", NONE, SERR_OK},
        {"1", "NOP", NOPS, SERR_OK},
        {"1", "NOP1", NONE, SERR_OK},
        {"1", "NOP1", NOPS, SERR_RESERVED_NOP},
        {"1", "NOP2", NOPS, SERR_RESERVED_NOP},
        {"1", "NOP10", NOPS, SERR_RESERVED_NOP},
        {"1", "0 IF NOP10 ENDIF", NOPS, SERR_OK},
        {"1", "0 IF VERIF ENDIF", NONE, SERR_BAD_OPCODE},
        {"1", "0 IF VERNOTIF ENDIF", NONE, SERR_BAD_OPCODE},
        {"1", "0 IF VER ENDIF", NONE, SERR_OK},
        {"1", "0 IF CAT ENDIF", NONE, SERR_DISABLED_OPCODE},
        {"1", "0 IF 2MUL ENDIF", NONE, SERR_DISABLED_OPCODE},

        // Stack operations
        {"1 2 TOALTSTACK 3 FROMALTSTACK", "2 EQUALVERIFY 3 EQUALVERIFY 1 EQUAL", NONE, SERR_OK},
        {"1", "FROMALTSTACK", NONE, SERR_ALTSTACK_OP},
        {"", "TOALTSTACK 1", NONE, SERR_STACK_OP},
        {"1 2 3 2DROP", "1 EQUAL", NONE, SERR_OK},
        {"1", "2DROP 1", NONE, SERR_STACK_OP},
        {"1 2 2DUP", "2 EQUALVERIFY 1 EQUALVERIFY 2 EQUALVERIFY 1 EQUAL", NONE, SERR_OK},
        {"1", "2DUP", NONE, SERR_STACK_OP},
        {"1 2 3 3DUP", "3 EQUALVERIFY 2 EQUALVERIFY 1 EQUALVERIFY 3 EQUALVERIFY 2 EQUALVERIFY 1 EQUAL", NONE, SERR_OK},
        {"1 2", "3DUP", NONE, SERR_STACK_OP},
        {"1 2 3 4 2OVER", "2 EQUALVERIFY 1 EQUALVERIFY 4 EQUALVERIFY 3 EQUALVERIFY 2 EQUALVERIFY 1 EQUAL", NONE, SERR_OK},
        {"1 2 3", "2OVER", NONE, SERR_STACK_OP},
        {"1 2 3 4 5 6 2ROT", "2 EQUALVERIFY 1 EQUALVERIFY 6 EQUALVERIFY 5 EQUALVERIFY 4 EQUALVERIFY 3 EQUAL", NONE, SERR_OK},
        {"1 2 3 4 5", "2ROT", NONE, SERR_STACK_OP},
        {"1 2 3 4 2SWAP", "2 EQUALVERIFY 1 EQUALVERIFY 4 EQUALVERIFY 3 EQUAL", NONE, SERR_OK},
        {"1 2 3", "2SWAP", NONE, SERR_STACK_OP},
        {"0", "IFDUP DEPTH 1 EQUALVERIFY 0 EQUAL", NONE, SERR_OK},
        {"0x01 0x80", "IFDUP DEPTH 1 EQUAL", NONE, SERR_OK},
        {"2", "IFDUP DEPTH 2 EQUALVERIFY 2 EQUALVERIFY 2 EQUAL", NONE, SERR_OK},
        {"", "IFDUP", NONE, SERR_STACK_OP},
        {"", "DEPTH 0 EQUAL", NONE, SERR_OK},
        {"1 1", "DEPTH 2 EQUAL", NONE, SERR_OK},
        {"1 2", "DROP", NONE, SERR_OK},
        {"", "DROP 1", NONE, SERR_STACK_OP},
        {"2", "DUP 2 EQUALVERIFY 2 EQUAL", NONE, SERR_OK},
        {"", "DUP", NONE, SERR_STACK_OP},
        {"1 2", "NIP DEPTH 1 EQUALVERIFY 2 EQUAL", NONE, SERR_OK},
        {"1", "NIP", NONE, SERR_STACK_OP},
        {"1 2", "OVER 1 EQUALVERIFY 2 EQUALVERIFY 1 EQUAL", NONE, SERR_OK},
        {"1", "OVER", NONE, SERR_STACK_OP},
        {"1 2 3", "2 PICK 1 EQUALVERIFY 3 EQUALVERIFY 2 EQUALVERIFY 1 EQUAL", NONE, SERR_OK},
        {"1 2 3", "0 PICK 3 EQUALVERIFY DEPTH 3 EQUAL", NONE, SERR_OK},
        {"1 2 3", "3 PICK", NONE, SERR_STACK_OP},
        {"1 2 3", "-1 PICK", NONE, SERR_STACK_OP},
        {"0", "PICK", NONE, SERR_STACK_OP},
        {"1 2 3", "2 ROLL 1 EQUALVERIFY 3 EQUALVERIFY 2 EQUALVERIFY DEPTH 0 EQUAL", NONE, SERR_OK},
        {"1 2 3", "0 ROLL 3 EQUALVERIFY DEPTH 2 EQUAL", NONE, SERR_OK},
        {"1 2 3", "3 ROLL", NONE, SERR_STACK_OP},
        {"1 2", "0x02 0x0100 PICK", NONE, SERR_OK},
        {"1 2", "0x02 0x0100 PICK", MINIMAL, SERR_GENERIC},
        {"1 2 3", "ROT 1 EQUALVERIFY 3 EQUALVERIFY 2 EQUAL", NONE, SERR_OK},
        {"1 2", "ROT", NONE, SERR_STACK_OP},
        {"1 2", "SWAP 1 EQUALVERIFY 2 EQUAL", NONE, SERR_OK},
        {"1", "SWAP", NONE, SERR_STACK_OP},
        {"1 2", "TUCK 2 EQUALVERIFY 1 EQUALVERIFY 2 EQUAL", NONE, SERR_OK},
        {"1", "TUCK", NONE, SERR_STACK_OP},
        {"'abc'", "SIZE 3 EQUALVERIFY 'abc' EQUAL", NONE, SERR_OK},
        {"0", "SIZE 0 EQUAL", NONE, SERR_OK},
        {"<push:520>", "SIZE 0x02 0x0802 EQUAL", NONE, SERR_OK},
        {"", "SIZE", NONE, SERR_STACK_OP},

        // Equality
        {"'a' 'a'", "EQUAL", NONE, SERR_OK},
        {"'a' 'b'", "EQUAL", NONE, SERR_EVAL_FALSE},
        {"1 0x01 0x01", "EQUAL", NONE, SERR_OK},
        {"0 0x01 0x80", "EQUAL", NONE, SERR_EVAL_FALSE}, // bytes, not numbers
        {"1 2", "EQUALVERIFY 1", NONE, SERR_EQUALVERIFY},
        {"1", "EQUAL", NONE, SERR_STACK_OP},

        // Numbers
        {"1", "1ADD 2 EQUAL", NONE, SERR_OK},
        {"2", "1SUB 1 EQUAL", NONE, SERR_OK},
        {"5", "NEGATE -5 EQUAL", NONE, SERR_OK},
        {"-5", "ABS 5 EQUAL", NONE, SERR_OK},
        {"0", "NOT", NONE, SERR_OK},
        {"5", "NOT", NONE, SERR_EVAL_FALSE},
        {"0x01 0x80", "NOT", NONE, SERR_OK},
        {"0x01 0x80", "NOT", MINIMAL, SERR_GENERIC},
        {"0", "0NOTEQUAL", NONE, SERR_EVAL_FALSE},
        {"-3", "0NOTEQUAL 1 EQUAL", NONE, SERR_OK},
        {"", "1ADD", NONE, SERR_STACK_OP},
        {"2 3", "ADD 5 EQUAL", NONE, SERR_OK},
        {"2 3", "SUB -1 EQUAL", NONE, SERR_OK},
        {"1 0", "BOOLAND", NONE, SERR_EVAL_FALSE},
        {"1 -1", "BOOLAND", NONE, SERR_OK},
        {"0 0", "BOOLOR", NONE, SERR_EVAL_FALSE},
        {"0 7", "BOOLOR", NONE, SERR_OK},
        {"2 0x02 0x0200", "NUMEQUAL", NONE, SERR_OK},
        {"2 0x02 0x0200", "NUMEQUAL", MINIMAL, SERR_GENERIC},
        {"1 2", "NUMEQUALVERIFY 1", NONE, SERR_NUMEQUALVERIFY},
        {"2 2", "NUMEQUALVERIFY DEPTH 0 EQUAL", NONE, SERR_OK},
        {"1 2", "NUMNOTEQUAL", NONE, SERR_OK},
        {"1 2", "LESSTHAN", NONE, SERR_OK},
        {"2 1", "LESSTHAN", NONE, SERR_EVAL_FALSE},
        {"2 1", "GREATERTHAN", NONE, SERR_OK},
        {"2 2", "LESSTHANOREQUAL", NONE, SERR_OK},
        {"3 2", "LESSTHANOREQUAL", NONE, SERR_EVAL_FALSE},
        {"2 2", "GREATERTHANOREQUAL", NONE, SERR_OK},
        {"1 2", "MIN 1 EQUAL", NONE, SERR_OK},
        {"1 2", "MAX 2 EQUAL", NONE, SERR_OK},
        {"2 1 3", "WITHIN", NONE, SERR_OK},
        {"1 1 3", "WITHIN", NONE, SERR_OK},
        {"3 1 3", "WITHIN", NONE, SERR_EVAL_FALSE},
        {"1 3", "WITHIN", NONE, SERR_STACK_OP},
        {"1", "ADD", NONE, SERR_STACK_OP},
        {"0x02 0x0500 0", "ADD", NONE, SERR_OK},
        {"0x02 0x0500 0", "ADD", MINIMAL, SERR_GENERIC},
        {"0x04 0xffffff7f", "DUP ADD 0x05 0xfeffffff00 EQUAL", NONE, SERR_OK},
        {"0x04 0xffffff7f", "DUP ADD 1ADD", NONE, SERR_GENERIC}, // a 5-byte result is not an operand
        {"0x04 0xffffffff", "1ADD -2147483646 EQUAL", NONE, SERR_OK},
        {"0x05 0x0100000000", "1ADD", NONE, SERR_GENERIC},
        {"0x04 0x01000000", "1ADD 2 EQUAL", NONE, SERR_OK},
        {"0x04 0x01000000", "1ADD 2 EQUAL", MINIMAL, SERR_GENERIC},

        // Hashes
        {"0", "RIPEMD160 0x14 0x9c1185a5c5e9fc54612808977ee8f548b2258d31 EQUAL", NONE, SERR_OK},
        {"0", "SHA1 0x14 0xda39a3ee5e6b4b0d3255bfef95601890afd80709 EQUAL", NONE, SERR_OK},
        {"0", "SHA256 0x20 0xe3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855 EQUAL", NONE, SERR_OK},
        {"'abc'", "SHA256 0x20 0xba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad EQUAL", NONE, SERR_OK},
        {"0", "HASH160 0x14 0xb472a266d0bd89c13706a4132ccfb16f7c3b9fcb EQUAL", NONE, SERR_OK},
        {"0", "HASH256 0x20 0x5df6e0e2761359d30a8275058e299fcc0381534545f55cf43e41983f5d4c9456 EQUAL", NONE, SERR_OK},
        {"", "SHA256", NONE, SERR_STACK_OP},

        // Minimal pushes: only executed pushes are judged
        {"0x01 0x05", "5 EQUAL", NONE, SERR_OK},
        {"0x01 0x05", "5 EQUAL", MINIMAL, SERR_PUSH_NOT_MINIMAL},
        {"0x01 0x81", "-1 EQUAL", MINIMAL, SERR_PUSH_NOT_MINIMAL},
        {"0x01 0x10", "16 EQUAL", MINIMAL, SERR_PUSH_NOT_MINIMAL},
        {"0x01 0x11", "17 EQUAL", MINIMAL, SERR_OK},
        {"0x01 0x00", "SIZE 1 EQUAL", MINIMAL, SERR_OK},
        {"0x4c 0x00", "SIZE 0 EQUAL", MINIMAL, SERR_PUSH_NOT_MINIMAL},
        {"0x4c 0x00", "SIZE 0 EQUAL", NONE, SERR_OK},
        {"0x4c 0x01 0x11", "17 EQUAL", MINIMAL, SERR_PUSH_NOT_MINIMAL},
        {"<pd1:75>", "SIZE", MINIMAL, SERR_PUSH_NOT_MINIMAL},
        {"<pd1:76>", "SIZE", MINIMAL, SERR_OK},
        {"<pd2:255>", "SIZE", MINIMAL, SERR_PUSH_NOT_MINIMAL},
        {"<pd2:256>", "SIZE", MINIMAL, SERR_OK},
        {"<pd4:256>", "SIZE", MINIMAL, SERR_PUSH_NOT_MINIMAL},
        {"<pd4:256>", "SIZE", NONE, SERR_OK},
        {"1", "0 IF 0x4c 0x01 0x07 ENDIF", MINIMAL, SERR_OK},

        // Push-only signature scripts
        {"NOP 1", "", NONE, SERR_OK},
        {"NOP 1", "", PUSHONLY, SERR_SIG_NOT_PUSH_ONLY},
        {"-1 16", "16 EQUALVERIFY -1 EQUAL", PUSHONLY, SERR_OK},
        {"1", "NOP", PUSHONLY, SERR_OK}, // the output script may do anything

        // Limits
        {"<push:520>", "SIZE", NONE, SERR_OK},
        {"<push:521>", "SIZE", NONE, SERR_PUSH_SIZE},
        {"1", "0 IF <push:521> ENDIF", NONE, SERR_PUSH_SIZE},
        {"1", "NOP*201", NONE, SERR_OK},
        {"1", "NOP*202", NONE, SERR_OP_LIMIT},
        {"1", "0 IF NOP*202 ENDIF", NONE, SERR_OP_LIMIT},
        {"1", "1*250 DROP*200", NONE, SERR_OK},          // pushes and small numbers are free
        {"NOP*201 1", "NOP*201", NONE, SERR_OK},          // each script has its own count
        {"1*1000", "", NONE, SERR_OK},
        {"1*1000", "1", NONE, SERR_STACK_LIMIT},         // the stack carries over into the output script
        {"1*200 TOALTSTACK*200 1*800", "", NONE, SERR_OK},
        {"1*200 TOALTSTACK*200 1*801", "", NONE, SERR_STACK_LIMIT}, // the alternate stack counts
        {"<push:520>*19 <push:61> 1", "DEPTH 21 EQUAL", NONE, SERR_OK}, // a 10,000-byte script
        {"<push:520>*19 <push:62> 1", "DEPTH 21 EQUAL", NONE, SERR_SCRIPT_TOO_BIG},
        {"1", "0 0 <pubK1>*20 20 CHECKMULTISIG NOP*180", NONE, SERR_OK}, // CHECKMULTISIG adds its key count
        {"1", "0 0 <pubK1>*20 20 CHECKMULTISIG NOP*181", NONE, SERR_OP_LIMIT},

        // Signatures
        {"<sigK1>", "<pubK1> CHECKSIG", ALL_FLAGS, SERR_OK},
        {"<sigU1>", "<pubU1> CHECKSIG", ALL_FLAGS, SERR_OK},
        {"<sigK2>", "<pubK1> CHECKSIG", ALL_FLAGS, SERR_EVAL_FALSE},
        {"<sigK1>", "<pubK1> CHECKSIGVERIFY 1", NONE, SERR_OK},
        {"<sigK2>", "<pubK1> CHECKSIGVERIFY 1", NONE, SERR_CHECKSIGVERIFY},
        {"<sigK1>", "<pubK1> CHECKSIG NOT", NONE, SERR_EVAL_FALSE},
        {"<sigK1>", "CHECKSIG", NONE, SERR_STACK_OP},
        {"0", "<pubK1> CHECKSIG NOT", ALL_FLAGS, SERR_OK}, // an empty signature passes every rule, then fails
        {"0 0", "CHECKSIG NOT", NONE, SERR_OK},
        {"0 0", "CHECKSIG NOT", STRICTENC, SERR_PUBKEY_TYPE},
        {"<sigU1>", "<pubH1> CHECKSIG", NONE, SERR_OK}, // the hybrid key reaches the checker
        {"<sigU1>", "<pubH1> CHECKSIG", STRICTENC, SERR_PUBKEY_TYPE},
        {"<sigK1:81>", "<pubK1> CHECKSIG", STRICTENC, SERR_OK},
        {"<sigK1:82>", "<pubK1> CHECKSIG", STRICTENC, SERR_OK},
        {"<sigK1:83>", "<pubK1> CHECKSIG", STRICTENC, SERR_OK},
        {"<sigK1:84>", "<pubK1> CHECKSIG", NONE, SERR_OK}, // hashed with the type 0x84
        {"<sigK1:84>", "<pubK1> CHECKSIG", DERSIG | LOWS, SERR_OK},
        {"<sigK1:84>", "<pubK1> CHECKSIG", STRICTENC, SERR_SIG_HASHTYPE},
        {"<sigK1:00>", "<pubK1> CHECKSIG", STRICTENC, SERR_SIG_HASHTYPE},
        {"<sigU1:84>", "<pubH1> CHECKSIG", STRICTENC, SERR_SIG_HASHTYPE}, // the signature is looked at first
        {"<sigK1:01:highS>", "<pubK1> CHECKSIG", NONE, SERR_OK},
        {"<sigK1:01:highS>", "<pubK1> CHECKSIG", STANDARD_VERIFY_FLAGS, SERR_OK},
        {"<sigK1:01:highS>", "<pubK1> CHECKSIG", LOWS, SERR_SIG_HIGH_S},
        {"0x09 0x300602010102010101", "<pubK1> CHECKSIG NOT", DERSIG, SERR_OK},
        {"0x09 0x300702010102010101", "<pubK1> CHECKSIG NOT", NONE, SERR_OK},
        {"0x09 0x300702010102010101", "<pubK1> CHECKSIG NOT", DERSIG, SERR_SIG_DER},
        {"0x09 0x300702010102010101", "<pubK1> CHECKSIG NOT", STRICTENC, SERR_SIG_DER},
        {"0x09 0x300702010102010101", "<pubK1> CHECKSIG NOT", LOWS, SERR_SIG_DER},
        {"0x09 0x300702010102010101", "0 CHECKSIG NOT", STRICTENC, SERR_SIG_DER}, // before the key
        {"<sigK1>", "<pubK1> CODESEPARATOR CHECKSIG", NONE, SERR_OK}, // signs from the separator on
        // Signed from a separator that does not run: the interpreter signs the whole script instead.
        {"<sigK1>", "<pubK1> 0 IF CODESEPARATOR ENDIF CHECKSIG", NONE, SERR_EVAL_FALSE},

        // Multisig
        {"0 <sigK1> <sigK2>", "2 <pubK1> <pubK2> 2 CHECKMULTISIG", ALL_FLAGS, SERR_OK},
        {"0 <sigK2> <sigK1>", "2 <pubK1> <pubK2> 2 CHECKMULTISIG", NONE, SERR_EVAL_FALSE}, // out of key order
        {"0 <sigK1> <sigK3>", "2 <pubK1> <pubK2> <pubK3> 3 CHECKMULTISIG", STANDARD_VERIFY_FLAGS, SERR_OK},
        {"0 <sigK3> <sigK1>", "2 <pubK1> <pubK2> <pubK3> 3 CHECKMULTISIG", NONE, SERR_EVAL_FALSE},
        {"0 <sigK2>", "1 <pubK1> <pubK2> 2 CHECKMULTISIG", STANDARD_VERIFY_FLAGS, SERR_OK},
        {"1 <sigK1>", "1 <pubK1> <pubK2> 2 CHECKMULTISIG", NONE, SERR_OK},
        {"1 <sigK1>", "1 <pubK1> <pubK2> 2 CHECKMULTISIG", NULLDUMMY, SERR_DUMMY_NOT_ZERO},
        {"<sigK1>", "1 <pubK1> <pubK2> 2 CHECKMULTISIG", NONE, SERR_STACK_OP}, // no dummy
        {"0 <sigK3>", "1 <pubK1> <pubK2> 2 CHECKMULTISIGVERIFY 1", NONE, SERR_CHECKMULTISIGVERIFY},
        {"0 <sigK1>", "1 <pubK1> 1 CHECKMULTISIGVERIFY DEPTH 0 EQUAL", NONE, SERR_OK},
        {"0", "0 0 CHECKMULTISIG", ALL_FLAGS, SERR_OK},
        {"", "0 0 CHECKMULTISIG", NONE, SERR_STACK_OP},
        {"0", "0 21 CHECKMULTISIG", NONE, SERR_PUBKEY_COUNT},
        {"0", "0 -1 CHECKMULTISIG", NONE, SERR_PUBKEY_COUNT},
        {"0", "2 <pubK1> 1 CHECKMULTISIG", NONE, SERR_SIG_COUNT},
        {"0", "-1 <pubK1> 1 CHECKMULTISIG", NONE, SERR_SIG_COUNT},
        {"0", "<pubK1> 1 CHECKMULTISIG", NONE, SERR_STACK_OP},
        {"0 <sigK1>", "2 <pubK1> 1 CHECKMULTISIG", NONE, SERR_SIG_COUNT},
        {"0 <sigK1>", "1 <pubK1> <pubK2> 2 CHECKMULTISIG", NONE, SERR_OK},
        {"0 <sigK1>", "1 <pubK1> 0x01 0x05 2 CHECKMULTISIG", STRICTENC, SERR_PUBKEY_TYPE}, // the top key is tried first
        {"0 <sigK1>", "1 0x01 0x05 <pubK1> 2 CHECKMULTISIG", STRICTENC, SERR_OK}, // an untried key is not judged
        {"0 0", "1 <pubK1> 1 CHECKMULTISIG NOT", ALL_FLAGS, SERR_OK},
        {"0 <sigK1>", "1 <pubK1> 0x02 0x0100 CHECKMULTISIG", NONE, SERR_OK},
        {"0 <sigK1>", "1 <pubK1> 0x02 0x0100 CHECKMULTISIG", MINIMAL, SERR_GENERIC},

        // Pay to script hash
        {"0x01 0x51", "<p2sh51>", P2SH, SERR_OK},
        {"0x01 0x00", "<p2sh00>", NONE, SERR_OK},           // only the hash is compared
        {"0x01 0x00", "<p2sh00>", P2SH, SERR_EVAL_FALSE},   // the redeem script leaves false
        {"0x01 0x6a", "<p2sh6a>", P2SH, SERR_OP_RETURN},
        {"0x01 0x6a", "<p2sh6a>", NONE, SERR_OK},
        {"2 3 0x03 0x935587", "<p2sh935587>", P2SH, SERR_OK},
        {"2 2 0x03 0x935587", "<p2sh935587>", P2SH, SERR_EVAL_FALSE},
        {"0x01 0x52", "<p2sh51>", P2SH, SERR_EVAL_FALSE},   // wrong redeem script
        {"1 DROP 0x01 0x51", "<p2sh51>", P2SH, SERR_SIG_NOT_PUSH_ONLY},
        {"1 DROP 0x01 0x51", "<p2sh51>", NONE, SERR_OK},
        {"1 DROP 0x01 0x51", "<p2sh51>", PUSHONLY, SERR_SIG_NOT_PUSH_ONLY},
        {"0x01 0x61", "<p2sh61>", P2SH, SERR_EVAL_FALSE},   // OP_NOP redeem script leaves nothing
        {"0x01 0xb0", "<p2shb0>", P2SH | NOPS, SERR_RESERVED_NOP}, // flags apply inside
    };
    // Some rows depend on the order of checks. In CHECKSIG the signature's form is judged before
    // the key's, so a bad hash type hides a hybrid key. CHECKMULTISIG tries keys from the top of
    // the stack down and stops when the outcome is settled, so a malformed key lower down goes
    // unnoticed. Signatures must be in the order of their keys: K1 K3 matches the keys K1 K2 K3,
    // while K3 K1 does not.
    RunCases(cases);
}

// A disabled opcode fails the script by being present, whether or not its branch runs.
TEST(interpreter_tests, disabled_opcodes_fail_everywhere)
{
    const opcodetype disabled[] = {OP_CAT, OP_SUBSTR, OP_LEFT, OP_RIGHT, OP_INVERT, OP_AND, OP_OR, OP_XOR,
                                   OP_2MUL, OP_2DIV, OP_MUL, OP_DIV, OP_MOD, OP_LSHIFT, OP_RSHIFT};
    for (opcodetype op : disabled) {
        for (int fExec = 0; fExec <= 1; fExec++) {
            // Two items are prepared so that an executed opcode has operands, and the error cannot
            // be mistaken for a stack that is too short.
            std::vector<valtype> stack = {valtype(1, 1), valtype(1, 2)};
            ScriptError_t err;
            // The pushed 1 or 0 decides whether IF enters the branch with the disabled opcode.
            const CScript script = CScript() << (fExec ? OP_1 : OP_0) << OP_IF << op << OP_ENDIF << OP_1;
            EXPECT_FALSE(EvalScript(stack, script, NONE, BaseSignatureChecker(), &err));
            EXPECT_EQ(err, SERR_DISABLED_OPCODE) << GetOpName(op) << " exec " << fExec;
        }
    }
}

TEST(interpreter_tests, each_flag_alone_keeps_a_standard_spend_valid)
{
    // A plain signature spend satisfies every rule, so no single flag may break it.
    for (unsigned int bit = 0; bit < 8; bit++) {
        // The flags run from 0x01 to 0x80. To pass, the signer has to produce low-S signatures in
        // strict DER with a defined hash type, and the multisig dummy has to be the empty push.
        RunCases({
            {"<sigK1>", "<pubK1> CHECKSIG", 1U << bit, SERR_OK},
            {"0 <sigK1> <sigK2>", "2 <pubK1> <pubK2> 2 CHECKMULTISIG", 1U << bit, SERR_OK},
        });
    }
}

// A signature cannot cover itself, so the interpreter must take its push out of the code before
// hashing. The loop does this once for CHECKSIG and once for CHECKMULTISIG.
TEST(interpreter_tests, signature_is_removed_from_the_code_it_signs)
{
    // The output script carries the very signature that spends it; what is signed is the script
    // without that push, which is all the signer can know.
    const CKey& key = TestKeys().at("K1");
    const valtype vchPubKey = ToByteVector(key.GetPubKey());
    for (int fMulti = 0; fMulti <= 1; fMulti++) {
        // OP_DROP discards the copy of the signature pushed by the output script, leaving the one
        // from the signature script. For multisig, OP_0 and OP_SWAP then slide the dummy under it,
        // giving dummy, signature, 1, key, 1.
        const CScript tail = fMulti ? CScript() << OP_DROP << OP_0 << OP_SWAP << OP_1 << vchPubKey << OP_1 << OP_CHECKMULTISIG
                                    : CScript() << OP_DROP << vchPubKey << OP_CHECKSIG;
        CMutableTransaction spend;
        spend.vin.resize(1);
        spend.vout.resize(1);
        // The default prevout is enough, since VerifyScript is given the output script directly.
        // The signature script also stays out of the transaction, as the hash does not cover it.
        const CTransaction tx(spend);
        valtype vchSig;
        // Signs the tail alone, before the full output script exists. It verifies later only if
        // removing the embedded push leaves exactly these bytes.
        ASSERT_TRUE(key.Sign(SignatureHash(tail, tx, 0, SIGHASH_ALL), vchSig));
        // The hash type has to be added before the signature is embedded, because the push that
        // gets removed must equal the whole signature as it stands on the stack.
        vchSig.push_back(SIGHASH_ALL);

        CScript scriptPubKey = CScript() << vchSig;
        // Appended as raw bytes, so the opcodes of the tail run as part of the script and are not
        // pushed as data.
        scriptPubKey.insert(scriptPubKey.end(), tail.begin(), tail.end());
        const CScript scriptSig = CScript() << vchSig;
        ScriptError_t err;
        EXPECT_TRUE(VerifyScript(scriptSig, scriptPubKey, STANDARD_VERIFY_FLAGS, TransactionSignatureChecker(&tx, 0), &err))
            << fMulti << " " << ScriptErrorString(err);
    }
}
