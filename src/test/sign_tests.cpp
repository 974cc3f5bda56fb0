/*
 * Signs inputs that spend various output scripts and runs the results through VerifyScript under
 * strict flags. CSpend supplies a funding transaction with a matching spend, the SignTest fixture
 * supplies four fixed keys in a store, and Pushes splits a finished signature script into items
 * for inspection. Later tests sign with stores that lack some of the keys and merge the partial
 * scripts through CombineSignatures, where the order of keys in the script decides the order of
 * signatures. The last ones call Sign1, SignN and PushAll directly.
 */
#include "script/sign.h"

#include "key.h"
#include "keystore.h"
#include "primitives/transaction.h"
#include "pubkey.h"
#include "script/interpreter.h"
#include "script/script.h"
#include "script/standard.h"
#include "test/test_tolva.h"
#include "uint256.h"
#include "utilstrencodings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
typedef std::vector<unsigned char> valtype;

// Everything a spend must satisfy, including the rules only blocks of the future might add.
const unsigned int STRICTEST_FLAGS = STANDARD_VERIFY_FLAGS | VERIFY_LOW_S | VERIFY_PUSH_ONLY_SIG;

// The same arguments give the same key on each run, and a different nLast gives a different key.
// The fixed first byte keeps the secret above zero and below the curve order, so it is valid for
// any nLast.
CKey KeyFromSecret(unsigned char nLast, bool fCompressed)
{
    valtype secret(32, 0);
    secret[0] = 0x3c;
    secret[31] = nLast;
    CKey key;
    key.SetFromBytes(secret.begin(), secret.end(), fCompressed);
    EXPECT_TRUE(key.IsValid());
    return key;
}

/** The pushes of a push-only script, in order. */
std::vector<valtype> Pushes(const CScript& script)
{
    std::vector<valtype> result;
    CScript::const_iterator pc = script.begin();
    opcodetype opcode;
    valtype vch;
    // Stops at the end or at the first item that cannot be read. OP_0 counts as a push and yields
    // an empty item, which is how the multisig dummy shows up in the tests.
    while (script.GetOp(pc, opcode, vch)) {
        // Opcodes above OP_PUSHDATA4, such as OP_1, carry no data bytes and would be recorded as
        // empty items, so they are reported.
        EXPECT_LE(opcode, OP_PUSHDATA4);
        result.push_back(vch);
    }
    return result;
}

/** A transaction paying scriptPubKey, and one spending it in input 0 (input 1 spends something else). */
struct CSpend {
    CTransaction txFrom;
    CMutableTransaction txTo;

    explicit CSpend(const CScript& scriptPubKey)
    {
        CMutableTransaction credit;
        credit.vin.resize(1);
        // Puts an unspendable output in front, so that the spent output has index 1 while the
        // spending input has index 0. Signing code that confused the two would pick the wrong
        // script.
        credit.vout.push_back(CTxOut(5000, CScript() << OP_RETURN));
        credit.vout.push_back(CTxOut(10000, scriptPubKey));
        // The funding transaction must be complete here, because the spend below refers to it by
        // its hash.
        txFrom = CTransaction(credit);

        txTo.vin.push_back(CTxIn(COutPoint(txFrom.GetHash(), 1)));
        // Carries its own signature script, so a test can see whether signing input 0 disturbs it.
        txTo.vin.push_back(CTxIn(COutPoint(uint256(77), 0), CScript() << OP_1));
        // Input 0 has an output at its own index, so SIGHASH_SINGLE signs a real digest.
        txTo.vout.push_back(CTxOut(4000, CScript() << OP_1));
        txTo.vout.push_back(CTxOut(5000, CScript() << OP_2));
    }

    // The reference points into txFrom and is valid as long as this object lives.
    const CScript& ScriptPubKey() const { return txFrom.vout[1].scriptPubKey; }

    ScriptError_t Verify(const CScript& scriptSig, unsigned int nFlags = STRICTEST_FLAGS) const
    {
        ScriptError_t err;
        // Checks the script passed in, not the one stored in txTo, so tests can try several
        // candidates on one spend. The boolean result is dropped because err tells the same and
        // also the reason.
        VerifyScript(scriptSig, ScriptPubKey(), nFlags, MutableTransactionSignatureChecker(&txTo, 0), &err);
        return err;
    }
};

// gtest builds a new fixture for each test, so redeem scripts added to the store by one test are
// not seen by another.
class SignTest : public ::testing::Test
{
protected:
    CKey key[4];
    CPubKey pub[4];
    CBasicKeyStore store; // holds keys 0..3

    void SetUp() override
    {
        for (int i = 0; i < 4; i++) {
            key[i] = KeyFromSecret(static_cast<unsigned char>(i + 1), i != 3); // key 3 is uncompressed
            pub[i] = key[i].GetPubKey();
            store.AddKey(key[i]);
        }
    }

    // The order of vIndex becomes the key order in the script, and valid signatures must appear in
    // that order too.
    CScript Multisig(int nRequired, std::vector<int> vIndex) const
    {
        std::vector<CPubKey> keys;
        for (int i : vIndex)
            keys.push_back(pub[i]);
        return GetScriptForMultisig(nRequired, keys);
    }

    /** A store holding only the given keys (and the given redeem scripts). */
    static void Fill(CBasicKeyStore& s, const CKey& k, const std::vector<CScript>& scripts)
    {
        s.AddKey(k);
        for (const CScript& script : scripts)
            s.AddCScript(script);
    }
};

} // namespace

TEST_F(SignTest, every_template_and_hash_type_signs_and_verifies)
{
    const CScript redeemPkh = GetScriptForDestination(pub[1].GetID());
    const CScript redeemPk = CScript() << ToByteVector(pub[3]) << OP_CHECKSIG;
    const CScript redeemMulti = Multisig(2, {0, 1, 2});
    // A script hash output contains just the hash, so signing depends on finding the redeem script
    // in the store.
    for (const CScript& s : {redeemPkh, redeemPk, redeemMulti})
        ASSERT_TRUE(store.AddCScript(s));

    // The push count follows from the shape. 2-of-3 multisig takes a dummy and two signatures,
    // making 3; wrapped in a script hash the redeem script is added, making 4. Pay to key hash
    // takes a signature and the key, making 2.
    struct Template {
        std::string strName;
        CScript scriptPubKey;
        size_t nSigs;
        size_t nPushes; // items of the finished signature script
    };
    const std::vector<Template> templates = {
        {"pay to key", CScript() << ToByteVector(pub[0]) << OP_CHECKSIG, 1, 1},
        {"pay to uncompressed key", CScript() << ToByteVector(pub[3]) << OP_CHECKSIG, 1, 1},
        {"pay to key hash", GetScriptForDestination(pub[0].GetID()), 1, 2},
        {"pay to uncompressed key hash", GetScriptForDestination(pub[3].GetID()), 1, 2},
        {"1-of-1 multisig", Multisig(1, {2}), 1, 2},
        {"2-of-3 multisig", Multisig(2, {0, 3, 2}), 2, 3},
        {"3-of-3 multisig", Multisig(3, {2, 1, 0}), 3, 4},
        {"script hash of key hash", GetScriptForDestination(CScriptID(redeemPkh)), 1, 3},
        {"script hash of key", GetScriptForDestination(CScriptID(redeemPk)), 1, 2},
        {"script hash of multisig", GetScriptForDestination(CScriptID(redeemMulti)), 2, 4},
    };
    const int hashTypes[] = {SIGHASH_ALL,
                             SIGHASH_NONE,
                             SIGHASH_SINGLE,
                             SIGHASH_ALL | SIGHASH_ANYONECANPAY,
                             SIGHASH_NONE | SIGHASH_ANYONECANPAY,
                             SIGHASH_SINGLE | SIGHASH_ANYONECANPAY};
    for (const Template& t : templates) {
        for (int nHashType : hashTypes) {
            // Built anew for each hash type, so no signature from an earlier pass can be mistaken
            // for a new one.
            CSpend spend(t.scriptPubKey);
            EXPECT_TRUE(SignSignature(store, spend.txFrom, spend.txTo, 0, nHashType)) << t.strName << " " << nHashType;
            const CScript& scriptSig = spend.txTo.vin[0].scriptSig;
            EXPECT_EQ(spend.Verify(scriptSig), SERR_OK) << t.strName << " " << nHashType;

            const std::vector<valtype> items = Pushes(scriptSig);
            EXPECT_EQ(items.size(), t.nPushes) << t.strName;
            size_t nSigs = 0;
            for (const valtype& item : items) {
                // Sorts signatures from keys, redeem scripts and the empty dummy by their
                // encoding. The test includes the trailing hash type byte, so back() on a match is
                // that type.
                if (IsValidSignatureEncoding(item)) {
                    EXPECT_EQ(item.back(), nHashType) << t.strName;
                    nSigs++;
                }
            }
            EXPECT_EQ(nSigs, t.nSigs) << t.strName << " " << nHashType;

            // The other input is left as it was.
            EXPECT_EQ(spend.txTo.vin[1].scriptSig, CScript() << OP_1);
        }
    }
}

TEST_F(SignTest, pay_to_key_hash_layout)
{
    // Key 0 is compressed and key 3 is not, which covers both key lengths, 33 and 65 bytes.
    for (int i : {0, 3}) {
        CSpend spend(GetScriptForDestination(pub[i].GetID()));
        ASSERT_TRUE(SignSignature(store, spend.ScriptPubKey(), spend.txTo, 0, SIGHASH_ALL));
        const std::vector<valtype> items = Pushes(spend.txTo.vin[0].scriptSig);
        ASSERT_EQ(items.size(), 2U);
        EXPECT_EQ(items[0].back(), 0x01);
        EXPECT_EQ(items[1], ToByteVector(pub[i]));
        EXPECT_EQ(items[1].size(), i == 3 ? 65U : 33U);

        // The signature is over the digest with the output script as script code.
        const valtype vchSig(items[0].begin(), items[0].end() - 1);
        // The transaction already contains the signature here. That does not matter, since
        // signature scripts are blanked before hashing and the digest is the same as at signing
        // time.
        EXPECT_TRUE(pub[i].Verify(SignatureHash(spend.ScriptPubKey(), CTransaction(spend.txTo), 0, SIGHASH_ALL), vchSig));
    }
}

TEST_F(SignTest, missing_key_or_script_fails_with_an_empty_script)
{
    // Never added to the store. The first three outputs depend on this key or on a redeem script
    // that is missing as well.
    CKey other = KeyFromSecret(99, true);
    const CScript unknownRedeem = GetScriptForDestination(other.GetPubKey().GetID());
    const std::vector<CScript> outputs = {
        GetScriptForDestination(other.GetPubKey().GetID()),
        CScript() << ToByteVector(other.GetPubKey()) << OP_CHECKSIG,
        GetScriptForDestination(CScriptID(unknownRedeem)),
        CScript() << OP_RETURN << valtype(4, 1),     // data carrier
        CScript() << OP_1 << OP_ADD,                  // not a standard shape
    };
    for (const CScript& scriptPubKey : outputs) {
        CSpend spend(scriptPubKey);
        spend.txTo.vin[0].scriptSig = CScript() << OP_9; // replaced, not appended to
        EXPECT_FALSE(SignSignature(store, spend.ScriptPubKey(), spend.txTo, 0, SIGHASH_ALL)) << HexStr(scriptPubKey);
        // A failed signing still replaces the signature script; the OP_9 from before must be gone.
        EXPECT_TRUE(spend.txTo.vin[0].scriptSig.empty()) << HexStr(scriptPubKey);
    }
}

TEST_F(SignTest, script_hash_of_multisig_layout_and_nested_script_hash)
{
    const CScript redeem = Multisig(1, {1});
    ASSERT_TRUE(store.AddCScript(redeem));
    CSpend spend(GetScriptForDestination(CScriptID(redeem)));
    ASSERT_TRUE(SignSignature(store, spend.ScriptPubKey(), spend.txTo, 0, SIGHASH_ALL));
    const std::vector<valtype> items = Pushes(spend.txTo.vin[0].scriptSig);
    // The three items are the empty dummy, one signature and the redeem script, which has to come
    // last.
    ASSERT_EQ(items.size(), 3U);
    EXPECT_TRUE(items[0].empty());
    EXPECT_EQ(items[2], valtype(redeem.begin(), redeem.end()));
    const valtype vchSig(items[1].begin(), items[1].end() - 1);
    EXPECT_TRUE(pub[1].Verify(SignatureHash(redeem, CTransaction(spend.txTo), 0, SIGHASH_ALL), vchSig));
    // Counterpart to the check above: the script code is the redeem script, not the output script
    // that holds its hash.
    EXPECT_FALSE(pub[1].Verify(SignatureHash(spend.ScriptPubKey(), CTransaction(spend.txTo), 0, SIGHASH_ALL), vchSig));

    // A redeem script that is itself pay to script hash cannot be signed, even when its own one is known.
    const CScript nested = GetScriptForDestination(CScriptID(redeem));
    ASSERT_TRUE(store.AddCScript(nested));
    // Both scripts are in the store by now, so the failure comes from the nesting and not from a
    // lookup.
    CSpend spendNested(GetScriptForDestination(CScriptID(nested)));
    EXPECT_FALSE(SignSignature(store, spendNested.ScriptPubKey(), spendNested.txTo, 0, SIGHASH_ALL));
}

TEST_F(SignTest, partial_multisig_combined_in_either_order)
{
    const CScript scriptPubKey = Multisig(2, {0, 1, 2});
    CBasicKeyStore single[3];
    CScript partial[3];
    CSpend spend(scriptPubKey);
    for (int i = 0; i < 3; i++) {
        Fill(single[i], key[i], {});
        // A copy for each signer, so that all three start from the unsigned spend.
        CMutableTransaction tx = spend.txTo;
        // False because one of the two required signatures is missing, yet the partial script is
        // left in the input for combining.
        EXPECT_FALSE(SignSignature(single[i], scriptPubKey, tx, 0, SIGHASH_ALL));
        partial[i] = tx.vin[0].scriptSig;
        const std::vector<valtype> items = Pushes(partial[i]);
        ASSERT_EQ(items.size(), 2U);
        EXPECT_TRUE(items[0].empty());
        // A 2-of-3 check takes two signatures and the dummy from the signature script, three items
        // in all, but there are just two.
        EXPECT_EQ(spend.Verify(partial[i]), SERR_STACK_OP); // one signature short: the dummy is missing
    }
    const CTransaction txTo(spend.txTo);
    const std::vector<valtype> sig0 = Pushes(partial[0]), sig1 = Pushes(partial[1]), sig2 = Pushes(partial[2]);

    // first and second are the expected signatures in key order, whatever the order of a and b:
    // the case 1, 0 still expects sig0 before sig1.
    struct Case {
        int a, b;
        valtype first, second;
    };
    const std::vector<Case> cases = {
        {0, 1, sig0[1], sig1[1]}, {1, 0, sig0[1], sig1[1]}, {0, 2, sig0[1], sig2[1]},
        {2, 0, sig0[1], sig2[1]}, {2, 1, sig1[1], sig2[1]}, {1, 2, sig1[1], sig2[1]},
    };
    for (const Case& c : cases) {
        const CScript combined = CombineSignatures(scriptPubKey, txTo, 0, partial[c.a], partial[c.b]);
        // OP_CHECKMULTISIG walks keys and signatures in the same direction, so a combined script
        // in the wrong order would not verify.
        EXPECT_EQ(combined, CScript() << OP_0 << c.first << c.second) << c.a << c.b;
        EXPECT_EQ(spend.Verify(combined), SERR_OK) << c.a << c.b;
    }

    // Signatures for all three keys: only the first two in key order are kept.
    const CScript all = CombineSignatures(scriptPubKey, txTo, 0, CombineSignatures(scriptPubKey, txTo, 0, partial[2], partial[1]),
                                          CScript() << OP_0 << sig0[1] << sig2[1]);
    // The inner call yields signatures 1 and 2, and the other side brings 0 and 2. Of the three
    // found, 0 and 1 fill the two places.
    EXPECT_EQ(all, CScript() << OP_0 << sig0[1] << sig1[1]);

    // One signature alone is filled up with OP_0; a signature nobody made is dropped.
    EXPECT_EQ(CombineSignatures(scriptPubKey, txTo, 0, partial[1], CScript()), CScript() << OP_0 << sig1[1] << OP_0);
    valtype forged = sig1[1];
    // Changes one bit and keeps the length, so the forged item still looks like a signature but
    // matches no key.
    forged[10] ^= 1;
    EXPECT_EQ(CombineSignatures(scriptPubKey, txTo, 0, partial[1], CScript() << OP_0 << forged),
              CScript() << OP_0 << sig1[1] << OP_0);
    // A signature made for another input matches no key here.
    CMutableTransaction other = spend.txTo;
    // The spend now sits at index 1 with the same prevout. ALL covers the order of the inputs, so
    // the digest changes and partial[0] no longer fits; the dummy and two empty places remain.
    std::swap(other.vin[0], other.vin[1]);
    EXPECT_EQ(CombineSignatures(scriptPubKey, CTransaction(other), 1, partial[0], CScript()), CScript() << OP_0 << OP_0 << OP_0);
}

TEST_F(SignTest, script_hash_multisig_partials_combine)
{
    const CScript redeem = Multisig(2, {0, 1, 3});
    const CScript scriptPubKey = GetScriptForDestination(CScriptID(redeem));
    CSpend spend(scriptPubKey);
    CBasicKeyStore storeA, storeB;
    // Each store has one key but both have the redeem script, without which neither side could
    // sign anything.
    Fill(storeA, key[3], {redeem});
    Fill(storeB, key[0], {redeem});
    CMutableTransaction txA = spend.txTo, txB = spend.txTo;
    EXPECT_FALSE(SignSignature(storeA, scriptPubKey, txA, 0, SIGHASH_ALL));
    EXPECT_FALSE(SignSignature(storeB, scriptPubKey, txB, 0, SIGHASH_ALL));
    const CScript& a = txA.vin[0].scriptSig;
    const CScript& b = txB.vin[0].scriptSig;
    // Even a partial script ends with the redeem script, which is needed to read the keys when
    // combining.
    EXPECT_EQ(Pushes(a).back(), valtype(redeem.begin(), redeem.end()));

    const CTransaction txTo(spend.txTo);
    const CScript ab = CombineSignatures(scriptPubKey, txTo, 0, a, b);
    const CScript ba = CombineSignatures(scriptPubKey, txTo, 0, b, a);
    // The side a signature comes from must not matter, just the place of its key in the redeem
    // script.
    EXPECT_EQ(ab, ba);
    EXPECT_EQ(spend.Verify(ab), SERR_OK);
    const std::vector<valtype> items = Pushes(ab);
    // Dummy, two signatures and redeem script.
    ASSERT_EQ(items.size(), 4U);
    EXPECT_EQ(items[1], Pushes(b)[1]); // key 0 comes before key 3
    EXPECT_EQ(items[2], Pushes(a)[1]);

    // With one side empty the other is kept as it is.
    EXPECT_EQ(CombineSignatures(scriptPubKey, txTo, 0, CScript(), a), a);
    EXPECT_EQ(CombineSignatures(scriptPubKey, txTo, 0, a, CScript()), a);
}

TEST_F(SignTest, single_key_scripts_keep_the_complete_one)
{
    for (const CScript& scriptPubKey :
         {GetScriptForDestination(pub[0].GetID()), CScript() << ToByteVector(pub[0]) << OP_CHECKSIG}) {
        CSpend spend(scriptPubKey);
        ASSERT_TRUE(SignSignature(store, scriptPubKey, spend.txTo, 0, SIGHASH_ALL));
        const CScript complete = spend.txTo.vin[0].scriptSig;
        // Taken after signing; the signature in it does not affect later digests.
        const CTransaction txTo(spend.txTo);
        EXPECT_EQ(CombineSignatures(scriptPubKey, txTo, 0, CScript(), complete), complete);
        EXPECT_EQ(CombineSignatures(scriptPubKey, txTo, 0, complete, CScript()), complete);
        // OP_0 alone is a single empty push. It stands for a missing signature, so the complete
        // script is preferred although it comes second.
        EXPECT_EQ(CombineSignatures(scriptPubKey, txTo, 0, CScript() << OP_0, complete), complete);

        // Two complete ones: the first wins.
        CMutableTransaction tx2 = spend.txTo;
        // A different hash type gives a different signature, so the comparison can tell which of
        // the two was kept.
        ASSERT_TRUE(SignSignature(store, scriptPubKey, tx2, 0, SIGHASH_NONE));
        EXPECT_EQ(CombineSignatures(scriptPubKey, txTo, 0, tx2.vin[0].scriptSig, complete), tx2.vin[0].scriptSig);
    }
}

TEST_F(SignTest, unknown_shapes_keep_the_larger_script)
{
    // Matches no standard template, so there are no keys to check signatures against and the
    // choice rests on size alone.
    const CScript scriptPubKey = CScript() << OP_ADD << OP_3 << OP_EQUAL;
    const CTransaction txTo(CSpend(scriptPubKey).txTo);
    const CScript one = CScript() << OP_1;
    const CScript two = CScript() << OP_1 << OP_2;
    const CScript other = CScript() << OP_7;
    // The result is rebuilt from the evaluated items, each as a data push.
    const CScript oneOut = PushAll({valtype(1, 1)});
    // OP_1 evaluates to the one-byte item 01, which PushAll writes as a length byte and a data
    // byte. The result is therefore not byte for byte equal to the script passed in.
    const CScript twoOut = PushAll({valtype(1, 1), valtype(1, 2)});
    EXPECT_EQ(CombineSignatures(scriptPubKey, txTo, 0, one, two), twoOut);
    EXPECT_EQ(CombineSignatures(scriptPubKey, txTo, 0, two, one), twoOut);
    // With equal sizes the first argument is kept, so swapping them changes the answer from item 1
    // to item 7.
    EXPECT_EQ(CombineSignatures(scriptPubKey, txTo, 0, one, other), oneOut);
    EXPECT_EQ(CombineSignatures(scriptPubKey, txTo, 0, other, one), PushAll({valtype(1, 7)}));
    // Evaluation stops at the first error, keeping what was pushed so far.
    EXPECT_EQ(CombineSignatures(scriptPubKey, txTo, 0, CScript() << OP_1 << OP_2 << OP_RETURN << OP_3, one), twoOut);
}

TEST_F(SignTest, sign1_and_signn)
{
    const uint256 hash(12345);
    CScript script;
    // 0x181 does not fit one byte; its low byte is 0x81, and that is what ends the signature.
    EXPECT_TRUE(Sign1(pub[0].GetID(), store, hash, 0x181, script)); // only the low byte is appended
    std::vector<valtype> items = Pushes(script);
    ASSERT_EQ(items.size(), 1U);
    EXPECT_EQ(items[0].back(), 0x81);
    EXPECT_TRUE(pub[0].Verify(hash, valtype(items[0].begin(), items[0].end() - 1)));
    // The store has no such key. The script must stay as it was, still with the one push from the
    // successful call.
    EXPECT_FALSE(Sign1(KeyFromSecret(50, true).GetPubKey().GetID(), store, hash, SIGHASH_ALL, script));
    EXPECT_EQ(Pushes(script).size(), 1U);

    // m = 2 over keys 2, 0 and an unknown one: signed in key order.
    const CScript multi = Multisig(2, {2, 0});
    txnouttype type;
    std::vector<valtype> data;
    // Solver puts m first, then the keys in script order, then their number. SignN takes this list
    // as it is.
    ASSERT_TRUE(Solver(multi, type, data));
    CScript sigs;
    EXPECT_TRUE(SignN(data, store, hash, SIGHASH_ALL, sigs));
    items = Pushes(sigs);
    ASSERT_EQ(items.size(), 2U);
    // Key 2 was listed first, so its signature comes first even though its index is higher.
    EXPECT_TRUE(pub[2].Verify(hash, valtype(items[0].begin(), items[0].end() - 1)));
    EXPECT_TRUE(pub[0].Verify(hash, valtype(items[1].begin(), items[1].end() - 1)));

    // Fewer than three items: nothing is signed; the answer is whether m is 0.
    CScript none;
    EXPECT_TRUE(SignN({valtype(1, 0)}, store, hash, SIGHASH_ALL, none));
    EXPECT_FALSE(SignN({valtype(1, 1), valtype(1, 1)}, store, hash, SIGHASH_ALL, none));
    EXPECT_FALSE(SignN({}, store, hash, SIGHASH_ALL, none));
    EXPECT_TRUE(none.empty());
}

TEST_F(SignTest, push_all)
{
    // The empty item becomes 00 and the single byte 05 becomes 01 05. At 76 bytes a plain length
    // byte no longer works, so 4c for OP_PUSHDATA1 is followed by the length, which is also 4c.
    EXPECT_EQ(HexStr(PushAll({valtype(), valtype(1, 5), valtype(76, 1)})), "000105" "4c4c" + HexStr(valtype(76, 1)));
    EXPECT_TRUE(PushAll({}).empty());
}
