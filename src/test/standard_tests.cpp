/*
 * Checks how output scripts are classified, mapped to destinations and built back from
 * destinations. Tables of named cases drive Solver, IsStandard, ExtractDestination and
 * ExtractDestinations, and the case name is printed when a check fails. The Solver and Extract
 * loops preload their outputs with marker values, so a call that clears or sets an output can be
 * told from one that leaves it alone. Policy checks also depend on the process-wide mapArgs and
 * nMaxDatacarrierBytes, so a test that changes them holds a DatacarrierGuard.
 */
#include "script/standard.h"

#include "pubkey.h"
#include "test/test_tolva.h"
#include "util.h"
#include "utilstrencodings.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace
{
typedef std::vector<unsigned char> valtype;

// Public keys only need a well-formed header and length here; no curve arithmetic is done.
const valtype keyC1 = ParseHexForTest("02" + std::string(64, '1'));
const valtype keyC2 = ParseHexForTest("03" + std::string(64, '2'));
const valtype keyC3 = ParseHexForTest("02" + std::string(64, '3'));
const valtype keyC4 = ParseHexForTest("03" + std::string(64, '4'));
// Header 04 plus 64 bytes makes 65 bytes, against 33 for the keys with header 02 or 03. The
// multisig cases mix both lengths to show that each key push is measured on its own.
const valtype keyU = ParseHexForTest("04" + std::string(128, '5'));
// At 40 bytes it lies between the two real key lengths, so Solver matches it as a key push, while
// the destination tests expect no key ID from it.
const valtype bad40(40, 0x05); // a push of key size, but no valid key header/length

// Joins the items as hex with single spaces, so one string comparison checks their number, order
// and content. An empty vector gives an empty string, and {01}, {k1}, {01} gives "01 k1 01". The
// separator depends on str being non-empty, so an empty item at the front would leave no trace.
std::string SolutionsHex(const std::vector<valtype>& v)
{
    std::string str;
    for (const valtype& item : v)
        str += (str.empty() ? "" : " ") + HexStr(item);
    return str;
}

// Takes the bytes exactly as given. CScript's << chooses the push opcode itself, so scripts with a
// longer-than-needed push or a push cut short have to be written this way.
CScript Raw(const std::string& hex)
{
    const valtype v = ParseHexForTest(hex);
    return CScript(v.begin(), v.end());
}

/** Restores -datacarrier and the data-carrier limit after a test changes them. */
class DatacarrierGuard
{
public:
    // Presence is tested with count() because indexing mapArgs would create the entry, and an
    // absent option would then look like one set to an empty string.
    DatacarrierGuard() : nSaved(nMaxDatacarrierBytes), fHad(mapArgs.count("-datacarrier") > 0)
    {
        if (fHad)
            strSaved = mapArgs["-datacarrier"];
    }
    // An option that was absent is erased, not set to a value, because absence selects the
    // default. Running in the destructor means the settings also come back when an ASSERT leaves
    // the test early.
    ~DatacarrierGuard()
    {
        nMaxDatacarrierBytes = nSaved;
        if (fHad)
            mapArgs["-datacarrier"] = strSaved;
        else
            mapArgs.erase("-datacarrier");
    }
    // A copy would restore the same globals a second time, possibly over a later change.
    DatacarrierGuard(const DatacarrierGuard&) = delete;
    DatacarrierGuard& operator=(const DatacarrierGuard&) = delete;

private:
    unsigned nSaved;
    bool fHad;
    // Filled only when fHad is true.
    std::string strSaved;
};
} // namespace

TEST(standard_tests, solver_classification)
{
    const valtype h20(20, 0x77);
    struct Case {
        const char* pszName;
        CScript script;
        // Kept apart from type because a failed match can still report a type: with m > n the
        // result is false, yet the type is TXOUT_MULTISIG and the parsed items are returned.
        bool fSolved;
        txnouttype type;
        std::string strSolutions;
    };
    const std::string k1 = HexStr(keyC1), k2 = HexStr(keyC2), k3 = HexStr(keyC3), k4 = HexStr(keyC4);
    const std::string h = HexStr(h20);
    // The cases sit on the edges of each template. A key push of 40 bytes matches while 32 and 66
    // do not. A PUSHDATA1 hash still matches p2pkh, but it makes p2sh 24 bytes long (a9 4c 14, 20
    // bytes, 87) and that is refused. The truncated key announces 0x21 = 33 bytes and supplies 20,
    // from 40 hex digits; 6a4c05 announces 5 bytes and supplies none. In multisig the counts must
    // be small-number opcodes: a pushed byte 01 in place of OP_1 makes the script nonstandard.
    const Case cases[] = {
        {"p2pk compressed", CScript() << keyC1 << OP_CHECKSIG, true, TXOUT_PUBKEY, k1},
        {"p2pk uncompressed", CScript() << keyU << OP_CHECKSIG, true, TXOUT_PUBKEY, HexStr(keyU)},
        {"p2pk 40-byte push", CScript() << bad40 << OP_CHECKSIG, true, TXOUT_PUBKEY, HexStr(bad40)},
        {"p2pk 32-byte push", CScript() << valtype(32, 2) << OP_CHECKSIG, false, TXOUT_NONSTANDARD, ""},
        {"p2pk 66-byte push", CScript() << valtype(66, 4) << OP_CHECKSIG, false, TXOUT_NONSTANDARD, ""},
        {"p2pk trailing op", CScript() << keyC1 << OP_CHECKSIG << OP_NOP, false, TXOUT_NONSTANDARD, ""},
        {"p2pkh", CScript() << OP_DUP << OP_HASH160 << h20 << OP_EQUALVERIFY << OP_CHECKSIG, true, TXOUT_PUBKEYHASH, h},
        {"p2pkh 19-byte hash", CScript() << OP_DUP << OP_HASH160 << valtype(19, 1) << OP_EQUALVERIFY << OP_CHECKSIG,
         false, TXOUT_NONSTANDARD, ""},
        {"p2pkh PUSHDATA1 hash", Raw("76a94c14" + h + "88ac"), true, TXOUT_PUBKEYHASH, h},
        {"p2pkh missing CHECKSIG", CScript() << OP_DUP << OP_HASH160 << h20 << OP_EQUALVERIFY, false,
         TXOUT_NONSTANDARD, ""},
        {"p2sh", CScript() << OP_HASH160 << h20 << OP_EQUAL, true, TXOUT_SCRIPTHASH, h},
        {"p2sh PUSHDATA1 (24 bytes)", Raw("a94c14" + h + "87"), false, TXOUT_NONSTANDARD, ""},
        {"multisig 1-of-2", CScript() << OP_1 << keyC1 << keyC2 << OP_2 << OP_CHECKMULTISIG, true, TXOUT_MULTISIG,
         "01 " + k1 + " " + k2 + " 02"},
        {"multisig 3-of-3 mixed", CScript() << OP_3 << keyC1 << keyU << keyC3 << OP_3 << OP_CHECKMULTISIG, true,
         TXOUT_MULTISIG, "03 " + k1 + " " + HexStr(keyU) + " " + k3 + " 03"},
        {"multisig 4-of-4", CScript() << OP_4 << keyC1 << keyC2 << keyC3 << keyC4 << OP_4 << OP_CHECKMULTISIG, true,
         TXOUT_MULTISIG, "04 " + k1 + " " + k2 + " " + k3 + " " + k4 + " 04"},
        {"multisig m > n", CScript() << OP_2 << keyC1 << OP_1 << OP_CHECKMULTISIG, false, TXOUT_MULTISIG,
         "02 " + k1 + " 01"},
        {"multisig m = 0", CScript() << OP_0 << keyC1 << OP_1 << OP_CHECKMULTISIG, false, TXOUT_MULTISIG,
         "00 " + k1 + " 01"},
        {"multisig no keys", CScript() << OP_1 << OP_1 << OP_CHECKMULTISIG, false, TXOUT_MULTISIG, "01 01"},
        {"multisig n miscounted", CScript() << OP_1 << keyC1 << keyC2 << OP_3 << OP_CHECKMULTISIG, false,
         TXOUT_MULTISIG, "01 " + k1 + " " + k2 + " 03"},
        {"multisig pushed count", CScript() << OP_1 << keyC1 << valtype(1, 1) << OP_CHECKMULTISIG, false,
         TXOUT_NONSTANDARD, ""},
        {"multisig VERIFY form", CScript() << OP_1 << keyC1 << OP_1 << OP_CHECKMULTISIGVERIFY, false,
         TXOUT_NONSTANDARD, ""},
        {"multisig truncated key", Raw("51" "21" + k1.substr(0, 40)), false, TXOUT_NONSTANDARD, ""},
        {"null data alone", CScript() << OP_RETURN, true, TXOUT_NULLDATA, ""},
        {"null data OP_1", CScript() << OP_RETURN << OP_1, true, TXOUT_NULLDATA, ""},
        {"null data push", CScript() << OP_RETURN << valtype(80, 9), true, TXOUT_NULLDATA, ""},
        {"null data OP_NOP", CScript() << OP_RETURN << OP_NOP, false, TXOUT_NONSTANDARD, ""},
        {"null data truncated", Raw("6a4c05"), false, TXOUT_NONSTANDARD, ""},
        {"OP_RETURN not first", CScript() << OP_1 << OP_RETURN, false, TXOUT_NONSTANDARD, ""},
        {"empty", CScript(), false, TXOUT_NONSTANDARD, ""},
        {"template placeholder", CScript() << OP_TPL_PUBKEY << OP_CHECKSIG, false, TXOUT_NONSTANDARD, ""},
    };
    for (const Case& c : cases) {
        // Both outputs start with content from an imagined earlier call. Cases expecting an empty
        // string pass only if Solver clears the old 0xee item, and the nonstandard ones only if it
        // overwrites the type.
        txnouttype type = TXOUT_NULLDATA;
        std::vector<valtype> solutions(1, valtype(1, 0xee));
        EXPECT_EQ(Solver(c.script, type, solutions), c.fSolved) << c.pszName;
        EXPECT_EQ(type, c.type) << c.pszName;
        EXPECT_EQ(SolutionsHex(solutions), c.strSolutions) << c.pszName;
    }
}

// IsStandard is stricter than Solver: the 4-of-4 script that Solver accepts is refused here, since
// three keys is the largest multisig that passes.
TEST(standard_tests, is_standard)
{
    const valtype h20(20, 0x77);
    struct Case {
        const char* pszName;
        CScript script;
        bool fStandard;
    };
    // The null data cases count script bytes, not payload. A push of 80 bytes needs PUSHDATA1 and
    // a length byte, so the script is 1 + 2 + 80 = 83 bytes, and 81 bytes of data give 84. Two
    // short pushes take 1 + (1 + 40) + (1 + 38) = 81. No guard is held, so these rows rely on the
    // limit and -datacarrier being at their defaults.
    const Case cases[] = {
        {"p2pk 40-byte push", CScript() << bad40 << OP_CHECKSIG, true},
        {"p2pkh", GetScriptForDestination(CKeyID(uint160(h20))), true},
        {"p2sh", GetScriptForDestination(CScriptID(uint160(h20))), true},
        {"1-of-1", CScript() << OP_1 << keyC1 << OP_1 << OP_CHECKMULTISIG, true},
        {"3-of-3", CScript() << OP_3 << keyC1 << keyC2 << keyC3 << OP_3 << OP_CHECKMULTISIG, true},
        {"4-of-4", CScript() << OP_4 << keyC1 << keyC2 << keyC3 << keyC4 << OP_4 << OP_CHECKMULTISIG, false},
        {"1-of-4", CScript() << OP_1 << keyC1 << keyC2 << keyC3 << keyC4 << OP_4 << OP_CHECKMULTISIG, false},
        {"m > n", CScript() << OP_2 << keyC1 << OP_1 << OP_CHECKMULTISIG, false},
        {"null data 83 bytes", CScript() << OP_RETURN << valtype(80, 1), true},
        {"null data 84 bytes", CScript() << OP_RETURN << valtype(81, 1), false},
        {"null data two pushes", CScript() << OP_RETURN << valtype(40, 1) << valtype(38, 2), true},
        {"nonstandard", CScript() << OP_NOP, false},
    };
    for (const Case& c : cases) {
        txnouttype type;
        EXPECT_EQ(IsStandard(c.script, type), c.fStandard) << c.pszName;
    }
    // Ties the "83 bytes" label to the real script size, so a change in push encoding cannot
    // quietly move the boundary cases.
    ASSERT_EQ((CScript() << OP_RETURN << valtype(80, 1)).size(), 83u);
}

TEST(standard_tests, datacarrier_settings)
{
    // Has to be constructed before the first change below, because it saves whatever values it
    // finds.
    DatacarrierGuard guard;
    const CScript script83 = CScript() << OP_RETURN << valtype(80, 1);
    const CScript bare = CScript() << OP_RETURN;
    txnouttype type;

    mapArgs["-datacarrier"] = "1";
    EXPECT_TRUE(IsStandard(script83, type));
    EXPECT_EQ(type, TXOUT_NULLDATA);

    // The option is read on every call.
    mapArgs["-datacarrier"] = "0";
    EXPECT_FALSE(IsStandard(script83, type));
    // Switching the option off refuses even an OP_RETURN without data. The script is still
    // classified as TXOUT_NULLDATA, so the refusal is a matter of policy and not of the template.
    EXPECT_FALSE(IsStandard(bare, type));
    EXPECT_EQ(type, TXOUT_NULLDATA);
    mapArgs.erase("-datacarrier");
    EXPECT_TRUE(IsStandard(bare, type)); // on by default

    // The limit counts the whole script.
    nMaxDatacarrierBytes = 1;
    // The bare script is exactly 1 byte and fits; adding OP_1 makes it 2 bytes and breaks the
    // limit.
    EXPECT_TRUE(IsStandard(bare, type));
    EXPECT_FALSE(IsStandard(CScript() << OP_RETURN << OP_1, type));
    nMaxDatacarrierBytes = 200;
    // 1 + 2 + 190 = 193 bytes, within the raised limit of 200 but far above the 83 accepted by
    // default.
    EXPECT_TRUE(IsStandard(CScript() << OP_RETURN << valtype(190, 1), type));
}

TEST(standard_tests, script_sig_args_expected)
{
    // Laid out as Solver returns a multisig match: m, the keys, then n, with both counts as single
    // bytes.
    std::vector<valtype> multisig2{valtype(1, 2), keyC1, keyC2, valtype(1, 2)};
    // The result is the number of stack items the spending script has to supply: a signature for a
    // bare key, a signature and the key for a key hash. For a script hash only the serialized
    // script is counted, not the arguments that script needs in turn.
    EXPECT_EQ(ScriptSigArgsExpected(TXOUT_PUBKEY, {}), 1);
    EXPECT_EQ(ScriptSigArgsExpected(TXOUT_PUBKEYHASH, {}), 2);
    EXPECT_EQ(ScriptSigArgsExpected(TXOUT_SCRIPTHASH, {}), 1);
    // Two signatures plus the extra item that OP_CHECKMULTISIG pops from the stack: 2 + 1 = 3.
    EXPECT_EQ(ScriptSigArgsExpected(TXOUT_MULTISIG, multisig2), 3);
    EXPECT_EQ(ScriptSigArgsExpected(TXOUT_MULTISIG, {}), -1);
    // With no solutions, or a first item without a byte, there is no m to read, and -1 is returned
    // instead of a count.
    EXPECT_EQ(ScriptSigArgsExpected(TXOUT_MULTISIG, {valtype()}), -1);
    EXPECT_EQ(ScriptSigArgsExpected(TXOUT_NULLDATA, {}), -1);
    EXPECT_EQ(ScriptSigArgsExpected(TXOUT_NONSTANDARD, {}), -1);
}

TEST(standard_tests, output_type_names)
{
    EXPECT_STREQ(GetTxnOutputType(TXOUT_NONSTANDARD), "nonstandard");
    EXPECT_STREQ(GetTxnOutputType(TXOUT_PUBKEY), "pubkey");
    EXPECT_STREQ(GetTxnOutputType(TXOUT_PUBKEYHASH), "pubkeyhash");
    EXPECT_STREQ(GetTxnOutputType(TXOUT_SCRIPTHASH), "scripthash");
    EXPECT_STREQ(GetTxnOutputType(TXOUT_MULTISIG), "multisig");
    EXPECT_STREQ(GetTxnOutputType(TXOUT_NULLDATA), "nulldata");
    // A value outside the types above yields a null pointer, not a fallback string, so a caller
    // has to check before printing the result.
    EXPECT_EQ(GetTxnOutputType(static_cast<txnouttype>(6)), nullptr);
}

TEST(standard_tests, extract_destination)
{
    // Key ID and script ID share the same 20 bytes, so a comparison below passes only if the
    // destination also has the right kind.
    const valtype h20(20, 0x42);
    const CKeyID keyId{uint160(h20)};
    const CScriptID scriptId{uint160(h20)};
    const CKeyID sentinel(uint160(valtype(20, 0x99)));
    struct Case {
        const char* pszName;
        CScript script;
        bool fOk;
        CTxDestination dest; // expected when fOk, else the sentinel stays
    };
    // A script can match a template and still yield no destination. The mismatch case pushes 1 +
    // 32 = 33 bytes, a plausible key size, but header 04 calls for 65. Multisig fails even with a
    // single key, because this call does not report keys from multisig scripts.
    const Case cases[] = {
        {"p2pk compressed", CScript() << keyC1 << OP_CHECKSIG, true, CPubKey(keyC1).GetID()},
        {"p2pk uncompressed", CScript() << keyU << OP_CHECKSIG, true, CPubKey(keyU).GetID()},
        {"p2pk 40-byte push", CScript() << bad40 << OP_CHECKSIG, false, sentinel},
        {"p2pk header/length mismatch", CScript() << ParseHexForTest("04" + std::string(64, '1')) << OP_CHECKSIG,
         false, sentinel},
        {"p2pkh", GetScriptForDestination(keyId), true, keyId},
        {"p2sh", GetScriptForDestination(scriptId), true, scriptId},
        {"multisig", CScript() << OP_1 << keyC1 << OP_1 << OP_CHECKMULTISIG, false, sentinel},
        {"null data", CScript() << OP_RETURN, false, sentinel},
        {"empty", CScript(), false, sentinel},
    };
    for (const Case& c : cases) {
        // Reset for each case, so a failing call is shown to leave the caller's destination as it
        // was.
        CTxDestination dest = sentinel;
        EXPECT_EQ(ExtractDestination(c.script, dest), c.fOk) << c.pszName;
        EXPECT_TRUE(dest == c.dest) << c.pszName;
    }
}

TEST(standard_tests, extract_destinations)
{
    struct Case {
        const char* pszName;
        CScript script;
        bool fOk;
        txnouttype type;
        std::vector<CTxDestination> dests;
        int nRequired; // -1: left untouched
    };
    const CKeyID id1 = CPubKey(keyC1).GetID(), id2 = CPubKey(keyC2).GetID();
    const CKeyID idU = CPubKey(keyU).GetID();
    // Invalid keys are left out of the list but do not lower the requirement: in the 2-of-3 case
    // two IDs remain and nRequired is 2. When no key is valid the call fails, yet nRequired has
    // already been set to 1. When Solver fails or the script is null data, nRequired is not
    // written at all, as in the m > n case, whose type is nevertheless TXOUT_MULTISIG.
    const Case cases[] = {
        {"2-of-3 with an invalid key", CScript() << OP_2 << keyC1 << bad40 << keyC2 << OP_3 << OP_CHECKMULTISIG, true,
         TXOUT_MULTISIG, {id1, id2}, 2},
        {"1-of-2 all invalid", CScript() << OP_1 << bad40 << bad40 << OP_2 << OP_CHECKMULTISIG, false, TXOUT_MULTISIG,
         {}, 1},
        {"p2pk", CScript() << keyU << OP_CHECKSIG, true, TXOUT_PUBKEY, {idU}, 1},
        {"p2pk invalid", CScript() << bad40 << OP_CHECKSIG, false, TXOUT_PUBKEY, {}, 1},
        {"null data", CScript() << OP_RETURN << OP_1, false, TXOUT_NULLDATA, {}, -1},
        {"nonstandard", CScript() << OP_NOP, false, TXOUT_NONSTANDARD, {}, -1},
        {"m > n", CScript() << OP_2 << keyC1 << OP_1 << OP_CHECKMULTISIG, false, TXOUT_MULTISIG, {}, -1},
    };
    for (const Case& c : cases) {
        // No case expects TXOUT_SCRIPTHASH or a CNoDestination entry, so either one surviving the
        // call shows up as a failure. The failing cases expect an empty list.
        txnouttype type = TXOUT_SCRIPTHASH;
        std::vector<CTxDestination> dests(1, CNoDestination());
        int nRequired = -1;
        EXPECT_EQ(ExtractDestinations(c.script, type, dests, nRequired), c.fOk) << c.pszName;
        EXPECT_EQ(type, c.type) << c.pszName;
        EXPECT_TRUE(dests == c.dests) << c.pszName;
        EXPECT_EQ(nRequired, c.nRequired) << c.pszName;
    }
}

TEST(standard_tests, destination_scripts_round_trip)
{
    // The bytes are not symmetric, so writing the hash in reverse order would change the expected
    // hex below.
    const CKeyID keyId(uint160(ParseHexForTest("00112233445566778899aabbccddeeff00112233")));
    const CScriptID scriptId(CScript() << OP_1);

    const CScript p2pkh = GetScriptForDestination(keyId);
    // 76 a9 are OP_DUP OP_HASH160, 14 pushes 20 bytes, and 88 ac are OP_EQUALVERIFY OP_CHECKSIG.
    EXPECT_EQ(HexStr(p2pkh), "76a914" "00112233445566778899aabbccddeeff00112233" "88ac");
    const CScript p2sh = GetScriptForDestination(scriptId);
    EXPECT_EQ(HexStr(p2sh), "a914" + HexStr(scriptId.begin(), scriptId.end()) + "87");
    // Having no destination is not an error: the result is an empty script, which a caller can
    // test for.
    EXPECT_TRUE(GetScriptForDestination(CNoDestination()).empty());

    for (const CTxDestination& dest : std::vector<CTxDestination>{keyId, scriptId}) {
        CTxDestination back;
        // ASSERT stops the test here, because comparing back would mean nothing after a failed
        // extraction.
        ASSERT_TRUE(ExtractDestination(GetScriptForDestination(dest), back));
        EXPECT_TRUE(back == dest);
        txnouttype type;
        EXPECT_TRUE(IsStandard(GetScriptForDestination(dest), type));
    }
    EXPECT_TRUE(p2pkh.IsNormalPaymentScript());
    EXPECT_TRUE(p2sh.IsPayToScriptHash());
}

TEST(standard_tests, multisig_script)
{
    const std::vector<CPubKey> keys{CPubKey(keyC1), CPubKey(keyU)};
    const CScript script = GetScriptForMultisig(1, keys);
    // 51 is OP_1, 21 pushes 33 bytes, 41 pushes 65 bytes, 52 is OP_2 for the number of keys, and
    // ae is OP_CHECKMULTISIG. Keys keep the order of the vector and their own encoding.
    EXPECT_EQ(HexStr(script), "51" "21" + HexStr(keyC1) + "41" + HexStr(keyU) + "52" "ae");

    txnouttype type;
    std::vector<valtype> solutions;
    ASSERT_TRUE(Solver(script, type, solutions));
    EXPECT_EQ(type, TXOUT_MULTISIG);
    // m, two keys and n.
    EXPECT_EQ(solutions.size(), 4u);
    // The builder does not check m or the number of keys: zero of zero still gives a script, with
    // OP_0 encoded as 00.
    EXPECT_EQ(HexStr(GetScriptForMultisig(0, {})), "00" "00" "ae");
}

TEST(standard_tests, destination_order)
{
    // The script ID gets the smallest value, 0, so it can come last only if the kind of
    // destination is compared before the value.
    const CKeyID keyLow(uint160(1)), keyHigh(uint160(2));
    const CScriptID script(uint160(0));
    // Ordered by alternative first, then by value.
    std::set<CTxDestination> dests{script, keyHigh, CNoDestination(), keyLow, CNoDestination()};
    // Five entries go in, but the two CNoDestination values are equal and the set keeps one.
    ASSERT_EQ(dests.size(), 4u);
    std::vector<CTxDestination> ordered(dests.begin(), dests.end());
    EXPECT_EQ(ordered[0].which(), 0);
    EXPECT_TRUE(ordered[1] == CTxDestination(keyLow));
    EXPECT_TRUE(ordered[2] == CTxDestination(keyHigh));
    EXPECT_TRUE(ordered[3] == CTxDestination(script));
    EXPECT_TRUE(CTxDestination(CNoDestination()) == CTxDestination(CNoDestination()));
    // Equal bytes in different alternatives do not make equal destinations; otherwise a key hash
    // could stand in for a script hash.
    EXPECT_FALSE(CTxDestination(CKeyID(uint160(0))) == CTxDestination(CScriptID(uint160(0))));
}
