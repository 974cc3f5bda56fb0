/*
 * Compares SignatureHash with digests computed in two other ways: by reshaping a copy of a random
 * transaction and serializing it whole, and by writing the expected bytes of a fixed transaction
 * by hand. The remaining tests go through the signature checkers, which read the hash type from
 * the last byte of the signature and verify against the matching digest. Random cases come from a
 * seeded generator that is passed by reference through the helpers, so each draw depends on the
 * ones before it.
 */
#include "script/interpreter.h"

#include "hash.h"
#include "key.h"
#include "primitives/transaction.h"
#include "pubkey.h"
#include "script/script.h"
#include "serialize.h"
#include "streams.h"
#include "test/test_tolva.h"
#include "uint256.h"
#include "version.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace
{
typedef std::vector<unsigned char> valtype;

/**
 * The digest computed the other way round: reshape a copy of the transaction, then serialize it
 * whole. Only valid for script codes that parse to the end.
 */
uint256 SignatureHashByCopy(CScript scriptCode, const CTransaction& txTo, unsigned int nIn, int nHashType)
{
    // Must come before anything indexes vin[nIn]. The constant 1 takes the place of a digest here.
    if (nIn >= txTo.vin.size())
        return uint256(1);
    CMutableTransaction txTmp(txTo);

    // scriptCode was passed by value, so removing the separators does not touch the caller's
    // script.
    FindAndDelete(scriptCode, CScript() << OP_CODESEPARATOR);

    // All signature scripts are blanked first and the script code is put in afterwards; the other
    // way round would wipe it again.
    for (CTxIn& in : txTmp.vin)
        in.scriptSig = CScript();
    txTmp.vin[nIn].scriptSig = scriptCode;

    // The low five bits select the base type, so the ANYONECANPAY bit does not get in the way:
    // 0x82 & 0x1f is 2, which is NONE. A value that is neither NONE nor SINGLE falls through and
    // leaves outputs and sequences whole, as for ALL.
    if ((nHashType & 0x1f) == SIGHASH_NONE) {
        txTmp.vout.clear();
        // With the other sequences at zero, their owners can change them without altering this
        // digest.
        for (unsigned int i = 0; i < txTmp.vin.size(); i++) {
            if (i != nIn)
                txTmp.vin[i].nSequence = 0;
        }
    } else if ((nHashType & 0x1f) == SIGHASH_SINGLE) {
        // SINGLE pairs input nIn with output nIn. Without such an output the result is again the
        // constant 1, returned before the resize below could add outputs that the transaction does
        // not have.
        if (nIn >= txTmp.vout.size())
            return uint256(1);
        // Later outputs are cut off, while earlier ones are nulled but keep their place. For nIn =
        // 2 the list has three entries: two null outputs and then the real one.
        txTmp.vout.resize(nIn + 1);
        for (unsigned int i = 0; i < nIn; i++)
            txTmp.vout[i].SetNull();
        for (unsigned int i = 0; i < txTmp.vin.size(); i++) {
            if (i != nIn)
                txTmp.vin[i].nSequence = 0;
        }
    }

    // Has to be the last reshaping step, because the code above uses nIn as an index into the full
    // input list. After it the signed input sits at position 0 and is the only one left.
    if (nHashType & SIGHASH_ANYONECANPAY) {
        txTmp.vin[0] = txTmp.vin[nIn];
        txTmp.vin.resize(1);
    }

    CHashWriter ss(SERTYPE_HASH, 0);
    // The whole hash type is appended as four bytes, including bits that had no influence on the
    // reshaping.
    ss << txTmp << static_cast<int32_t>(nHashType);
    return ss.GetHash();
}

// Builds up to nine items, each a complete opcode or a complete push, so the script parses to the
// end as SignatureHashByCopy requires. Pushes run from 0 to 79 bytes, which takes in lengths above
// 75 that need OP_PUSHDATA1.
CScript RandomScript(std::mt19937& rng)
{
    static const opcodetype ops[] = {OP_FALSE, OP_1, OP_2, OP_3, OP_CHECKSIG, OP_IF, OP_VERIF, OP_RETURN,
                                     OP_CODESEPARATOR, OP_DUP, OP_HASH160, OP_EQUALVERIFY};
    CScript script;
    const int nOps = rng() % 10;
    for (int i = 0; i < nOps; i++) {
        if (rng() % 3 == 0)
            script << valtype(rng() % 80, static_cast<unsigned char>(rng()));
        else
            script << ops[rng() % (sizeof(ops) / sizeof(ops[0]))];
    }
    return script;
}

// With fSingle set there are as many outputs as inputs, so every input has its matching output.
// Otherwise both counts are drawn separately from 1 to 4, and an input may have none.
CMutableTransaction RandomTransaction(std::mt19937& rng, bool fSingle)
{
    CMutableTransaction tx;
    tx.nVersion = static_cast<int32_t>(rng());
    tx.nLockTime = (rng() % 2) ? static_cast<uint32_t>(rng()) : 0;
    const int nIns = rng() % 4 + 1;
    const int nOuts = fSingle ? nIns : rng() % 4 + 1;
    for (int i = 0; i < nIns; i++) {
        CTxIn in;
        std::vector<unsigned char> vchHash(32);
        for (unsigned char& c : vchHash)
            c = static_cast<unsigned char>(rng());
        in.prevout = COutPoint(uint256(vchHash), rng() % 4);
        in.scriptSig = RandomScript(rng);
        // About half the inputs get the final sequence number, the rest an arbitrary one.
        in.nSequence = (rng() % 2) ? static_cast<uint32_t>(rng()) : 0xffffffffU;
        tx.vin.push_back(in);
    }
    for (int i = 0; i < nOuts; i++) {
        CTxOut out;
        out.nValue = static_cast<int64_t>(rng() % 100000000);
        out.scriptPubKey = RandomScript(rng);
        tx.vout.push_back(out);
    }
    return tx;
}

/** A fixed transaction with three inputs and three outputs whose fields are all distinct. */
CMutableTransaction FixedTransaction()
{
    CMutableTransaction tx;
    tx.nVersion = 1;
    tx.nLockTime = 0x11223344;
    // The passes give prevout indexes 7, 8 and 9, values 1000, 2000 and 3000, and sequences ending
    // in f0, f1 and f2. An input or output written in the wrong place therefore changes the
    // digest.
    for (int i = 0; i < 3; i++) {
        CTxIn in;
        in.prevout = COutPoint(uint256(100 + i), 7 + i);
        in.scriptSig = CScript() << valtype(3, static_cast<unsigned char>(0x30 + i));
        in.nSequence = 0xfffffff0U + i;
        tx.vin.push_back(in);
        tx.vout.push_back(CTxOut(1000 * (i + 1), CScript() << static_cast<opcodetype>(OP_1 + i)));
    }
    return tx;
}

/** Writes one input of the hashed form by hand. */
void WriteInput(CDataStream& ss, const CTxIn& in, const valtype& script, uint32_t nSequence)
{
    // The script and sequence are parameters because the hashed form often differs from the
    // input's own fields; in.scriptSig is not used. The length prefix is written separately so
    // that the bytes follow raw.
    ss << in.prevout;
    WriteCompactSize(ss, script.size());
    ss.write(reinterpret_cast<const char*>(script.data()), script.size());
    ss << nSequence;
}

uint256 HashOf(const CDataStream& ss) { return Hash(ss.begin(), ss.end()); }

} // namespace

TEST(sighash_tests, matches_the_copy_and_reshape_form)
{
    // A fixed seed makes the generator produce the same sequence of numbers on each run.
    std::mt19937 rng(20261227);
    for (int i = 0; i < 2000; i++) {
        // Odd passes keep this random 32-bit value, which may be negative or have an undefined
        // base type. Even passes replace it: i = 8 gives 1 + 4 % 3 = 2 with the ANYONECANPAY bit
        // set, since 8 / 6 is 1.
        int nHashType = static_cast<int>(rng());
        // Bias towards the three base types, with and without ANYONECANPAY.
        if (i % 2 == 0)
            nHashType = (1 + i / 2 % 3) | ((i / 6) % 2 ? SIGHASH_ANYONECANPAY : 0);
        // For a SINGLE base about half the transactions get equal counts. The others may have
        // fewer outputs than inputs, so the branch returning 1 is reached as well.
        const CTransaction tx(RandomTransaction(rng, (nHashType & 0x1f) == SIGHASH_SINGLE && rng() % 2));
        const CScript scriptCode = RandomScript(rng);
        const unsigned int nIn = rng() % tx.vin.size();
        EXPECT_EQ(SignatureHash(scriptCode, tx, nIn, nHashType).GetHex(),
                  SignatureHashByCopy(scriptCode, tx, nIn, nHashType).GetHex())
            << "case " << i << " hash type " << nHashType;
    }
}

TEST(sighash_tests, out_of_range_gives_one)
{
    const CTransaction tx(FixedTransaction());
    // The fixed transaction has inputs 0 to 2, so 3 is the first index out of range.
    EXPECT_EQ(SignatureHash(CScript(), tx, 3, SIGHASH_ALL), uint256(1));
    EXPECT_EQ(SignatureHash(CScript(), tx, 100, SIGHASH_NONE), uint256(1));

    CMutableTransaction mtx = FixedTransaction();
    mtx.vout.resize(1);
    const CTransaction txOneOut(mtx);
    // Input 1 exists but output 1 does not, which is what SINGLE needs.
    EXPECT_EQ(SignatureHash(CScript(), txOneOut, 1, SIGHASH_SINGLE), uint256(1));
    EXPECT_EQ(SignatureHash(CScript(), txOneOut, 2, SIGHASH_SINGLE | SIGHASH_ANYONECANPAY), uint256(1));
    EXPECT_EQ(SignatureHash(CScript(), txOneOut, 1, 0x43), uint256(1)); // base type SINGLE as well
    // Two counterchecks on the same transaction: input 0 does have its output, and ALL needs no
    // matching one, so both give a real digest.
    EXPECT_NE(SignatureHash(CScript(), txOneOut, 0, SIGHASH_SINGLE), uint256(1));
    EXPECT_NE(SignatureHash(CScript(), txOneOut, 1, SIGHASH_ALL), uint256(1));
}

TEST(sighash_tests, single_without_output_signature_over_one_verifies)
{
    CKey key;
    valtype secret(32, 0x21);
    key.SetFromBytes(secret.begin(), secret.end(), true);
    ASSERT_TRUE(key.IsValid());
    const valtype vchPubKey = ToByteVector(key.GetPubKey());

    CMutableTransaction mtx = FixedTransaction();
    mtx.vin.resize(2);
    // Leaves output 0 alone, so input 1 has no partner under SINGLE.
    mtx.vout.resize(1);
    const CTransaction tx(mtx);
    const CScript scriptCode = CScript() << vchPubKey << OP_CHECKSIG;

    valtype vchSig;
    // Signs the constant 1 itself, the digest that input 1 gets under SINGLE.
    ASSERT_TRUE(key.Sign(uint256(1), vchSig));
    // The hash type travels as the last byte of the signature, and CheckSig reads it from there.
    vchSig.push_back(SIGHASH_SINGLE);
    EXPECT_TRUE(TransactionSignatureChecker(&tx, 1).CheckSig(vchSig, vchPubKey, scriptCode));
    // On input 0 the same signature means something else.
    EXPECT_FALSE(TransactionSignatureChecker(&tx, 0).CheckSig(vchSig, vchPubKey, scriptCode));
}

TEST(sighash_tests, serialized_forms_by_hash_type)
{
    const CMutableTransaction mtx = FixedTransaction();
    const CTransaction tx(mtx);
    const CScript scriptCode = CScript() << OP_DUP << OP_HASH160 << valtype(20, 0xab) << OP_EQUALVERIFY << OP_CHECKSIG;
    const valtype vCode(scriptCode.begin(), scriptCode.end());
    const valtype vEmpty;
    // The last input is the most telling choice: SINGLE has two outputs to blank before it, and
    // ANYONECANPAY has to pick an input that is not already first.
    const unsigned int nIn = 2;

    // The expected form is spelled out for each type instead of being computed with the same
    // masks. For example, 0x42 & 0x1f is 2 and so writes like NONE, while -1 has every bit set:
    // ANYONECANPAY applies, and its base 0x1f is treated like ALL.
    struct Case {
        int nHashType;
        bool fAnyoneCanPay;
        int nBase; // how the outputs and sequences are written
    };
    const Case cases[] = {
        {SIGHASH_ALL, false, SIGHASH_ALL},
        {SIGHASH_NONE, false, SIGHASH_NONE},
        {SIGHASH_SINGLE, false, SIGHASH_SINGLE},
        {SIGHASH_ALL | SIGHASH_ANYONECANPAY, true, SIGHASH_ALL},
        {SIGHASH_NONE | SIGHASH_ANYONECANPAY, true, SIGHASH_NONE},
        {SIGHASH_SINGLE | SIGHASH_ANYONECANPAY, true, SIGHASH_SINGLE},
        {0, false, SIGHASH_ALL}, // undefined base types hash like ALL
        {4, false, SIGHASH_ALL},
        {0x21, false, SIGHASH_ALL},
        {0x42, false, SIGHASH_NONE}, // only the low five bits make the base type
        {0x1f, false, SIGHASH_ALL},
        {-1, true, SIGHASH_ALL},
    };
    for (const Case& c : cases) {
        // The stream follows the transaction's own field order: version, inputs, outputs, lock
        // time, and then the hash type.
        CDataStream ss(SERTYPE_HASH, 0);
        ss << mtx.nVersion;
        if (c.fAnyoneCanPay) {
            WriteCompactSize(ss, 1);
            WriteInput(ss, mtx.vin[nIn], vCode, mtx.vin[nIn].nSequence);
        } else {
            WriteCompactSize(ss, 3);
            for (unsigned int i = 0; i < 3; i++) {
                const bool fOther = i != nIn;
                // Under NONE and SINGLE the other inputs are written with sequence 0; under ALL
                // they keep their own. The signed input keeps its sequence in all cases.
                const uint32_t nSeq = (fOther && c.nBase != SIGHASH_ALL) ? 0 : mtx.vin[i].nSequence;
                WriteInput(ss, mtx.vin[i], fOther ? vEmpty : vCode, nSeq);
            }
        }
        if (c.nBase == SIGHASH_NONE) {
            WriteCompactSize(ss, 0);
        } else if (c.nBase == SIGHASH_SINGLE) {
            WriteCompactSize(ss, nIn + 1);
            for (unsigned int i = 0; i < nIn; i++) {
                // An output before nIn is written as eight value bytes and a zero script length,
                // so its real amount and script do not enter the digest.
                const unsigned char blank[9] = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x00};
                ss.write(reinterpret_cast<const char*>(blank), sizeof(blank));
            }
            ss << mtx.vout[nIn];
        } else {
            WriteCompactSize(ss, 3);
            for (const CTxOut& out : mtx.vout)
                ss << out;
        }
        ss << mtx.nLockTime;
        // The full hash type, four bytes little-endian.
        const uint32_t nType = static_cast<uint32_t>(c.nHashType);
        // The shifts work on the unsigned copy, which also gives defined bytes for -1: four times
        // 0xff. For 0x42 the bytes are 42 00 00 00.
        const unsigned char type4[4] = {static_cast<unsigned char>(nType), static_cast<unsigned char>(nType >> 8),
                                        static_cast<unsigned char>(nType >> 16), static_cast<unsigned char>(nType >> 24)};
        ss.write(reinterpret_cast<const char*>(type4), 4);

        EXPECT_EQ(SignatureHash(scriptCode, tx, nIn, c.nHashType).GetHex(), HashOf(ss).GetHex())
            << "hash type " << c.nHashType;
    }

    // The appended type is what tells 0, 1 and 4 apart.
    EXPECT_NE(SignatureHash(scriptCode, tx, 0, 0), SignatureHash(scriptCode, tx, 0, SIGHASH_ALL));
    EXPECT_NE(SignatureHash(scriptCode, tx, 0, 4), SignatureHash(scriptCode, tx, 0, SIGHASH_ALL));
}

TEST(sighash_tests, code_separators_are_left_out)
{
    const CTransaction tx(FixedTransaction());
    const CScript a = CScript() << OP_1 << valtype(5, 0xab);
    const CScript b = CScript() << OP_DUP << valtype(3, 0xab) << OP_CHECKSIG;
    CScript withSep = a;
    withSep << OP_CODESEPARATOR;
    // insert splices the opcodes of b in as they are, not as one data push. withSep thus becomes
    // a, separator, b and two more separators, and must hash like a followed directly by b.
    withSep.insert(withSep.end(), b.begin(), b.end());
    withSep << OP_CODESEPARATOR << OP_CODESEPARATOR;
    CScript joined = a;
    joined.insert(joined.end(), b.begin(), b.end());
    // 0x81 is ALL with ANYONECANPAY, so the single-input form is covered along with the three base
    // types.
    for (int nHashType : {1, 2, 3, 0x81}) {
        EXPECT_EQ(SignatureHash(withSep, tx, 1, nHashType), SignatureHash(joined, tx, 1, nHashType));
    }
    // A separator byte inside a push is data.
    const CScript inPush = CScript() << valtype(1, OP_CODESEPARATOR) << OP_CHECKSIG;
    // The same script with the pushed byte taken out. Together the two checks show that the push
    // is neither dropped whole nor emptied.
    const CScript inPushOut = CScript() << valtype(0) << OP_CHECKSIG;
    EXPECT_NE(SignatureHash(inPush, tx, 1, SIGHASH_ALL), SignatureHash(CScript() << OP_CHECKSIG, tx, 1, SIGHASH_ALL));
    EXPECT_NE(SignatureHash(inPush, tx, 1, SIGHASH_ALL), SignatureHash(inPushOut, tx, 1, SIGHASH_ALL));
}

TEST(sighash_tests, unparsable_script_code_ends_where_parsing_stops)
{
    // OP_CODESEPARATOR, OP_1, then a push announcing 5 bytes with only 2 present.
    const valtype vCode = {OP_CODESEPARATOR, OP_1, 0x05, 0xaa, 0xbb};
    const CScript scriptCode(vCode.begin(), vCode.end());
    const CMutableTransaction mtx = FixedTransaction();
    const CTransaction tx(mtx);

    // The expected bytes are written by hand, since SignatureHashByCopy is only valid for scripts
    // that parse to the end.
    CDataStream ss(SERTYPE_HASH, 0);
    ss << mtx.nVersion;
    WriteCompactSize(ss, 3);
    for (unsigned int i = 0; i < 3; i++) {
        ss << mtx.vin[i].prevout;
        if (i == 0) {
            // vCode has five bytes, so the announced length is 4, yet just two script bytes
            // follow. The length counts the unread tail while the content stops where parsing
            // does.
            WriteCompactSize(ss, 4); // size minus one separator
            const unsigned char written[2] = {OP_1, 0x05}; // up to just after the failed opcode byte
            ss.write(reinterpret_cast<const char*>(written), 2);
        } else {
            WriteCompactSize(ss, 0);
        }
        ss << mtx.vin[i].nSequence;
    }
    WriteCompactSize(ss, 3);
    for (const CTxOut& out : mtx.vout)
        ss << out;
    ss << mtx.nLockTime << static_cast<int32_t>(SIGHASH_ALL);
    EXPECT_EQ(SignatureHash(scriptCode, tx, 0, SIGHASH_ALL).GetHex(), HashOf(ss).GetHex());
}

namespace
{
/** Counts the verifications that reach the virtual slot. */
class CCountingChecker : public TransactionSignatureChecker
{
public:
    // mutable because VerifySignature is const in the base class and the override has to count all
    // the same.
    mutable int nCalls = 0;
    mutable uint256 lastHash;
    CCountingChecker(const CTransaction* tx, unsigned int nIn) : TransactionSignatureChecker(tx, nIn) {}
    bool VerifySignature(const valtype& vchSig, const CPubKey& pubkey, const uint256& sighash) const override
    {
        // Counted before delegating, so a verification that fails is recorded too.
        nCalls++;
        lastHash = sighash;
        return TransactionSignatureChecker::VerifySignature(vchSig, pubkey, sighash);
    }
};
} // namespace

TEST(sighash_tests, checker_refuses_bad_keys_and_empty_signatures_before_hashing)
{
    const CTransaction tx(FixedTransaction());
    CKey key;
    valtype secret(32, 0x33);
    key.SetFromBytes(secret.begin(), secret.end(), true);
    const valtype vchPubKey = ToByteVector(key.GetPubKey());
    const CScript code = CScript() << OP_CHECKSIG;

    valtype vchSig;
    // Signs for input 0 with ALL and ANYONECANPAY. The type used for the digest and the byte
    // appended next must agree, or CheckSig would compute a different digest.
    ASSERT_TRUE(key.Sign(SignatureHash(code, tx, 0, 0x81), vchSig));
    vchSig.push_back(0x81);

    CCountingChecker checker(&tx, 0);
    // The prefix 0x02 announces a compressed key of 33 bytes, so 64 bytes cannot be a valid key.
    EXPECT_FALSE(checker.CheckSig(vchSig, valtype(64, 0x02), code));
    EXPECT_FALSE(checker.CheckSig(vchSig, valtype(), code));
    EXPECT_FALSE(checker.CheckSig(valtype(), vchPubKey, code));
    // A count of zero shows that all three refusals came before the signature verification.
    EXPECT_EQ(checker.nCalls, 0);

    // The good case goes through the virtual slot with the digest of the signature's own hash type.
    EXPECT_TRUE(checker.CheckSig(vchSig, vchPubKey, code));
    EXPECT_EQ(checker.nCalls, 1);
    EXPECT_EQ(checker.lastHash, SignatureHash(code, tx, 0, 0x81));

    // Another script code or input index is another digest.
    EXPECT_FALSE(checker.CheckSig(vchSig, vchPubKey, CScript() << OP_CHECKSIGVERIFY));
    // With ANYONECANPAY just the signed input is hashed, so index 1 brings in a different prevout
    // and sequence.
    EXPECT_FALSE(CCountingChecker(&tx, 1).CheckSig(vchSig, vchPubKey, code));
    EXPECT_FALSE(BaseSignatureChecker().CheckSig(vchSig, vchPubKey, code));
}

TEST(sighash_tests, mutable_checker_keeps_its_own_copy)
{
    CKey key;
    valtype secret(32, 0x44);
    key.SetFromBytes(secret.begin(), secret.end(), false);
    const valtype vchPubKey = ToByteVector(key.GetPubKey());
    const CScript code = CScript() << vchPubKey << OP_CHECKSIG;

    CMutableTransaction mtx = FixedTransaction();
    valtype vchSig;
    // Signed before the transaction is changed below, so this digest belongs to the original
    // amounts.
    ASSERT_TRUE(key.Sign(SignatureHash(code, CTransaction(mtx), 1, SIGHASH_ALL), vchSig));
    vchSig.push_back(SIGHASH_ALL);

    // The checker has to be built before the edits that follow; the test depends on it keeping the
    // earlier state.
    const MutableTransactionSignatureChecker checker(&mtx, 1);
    mtx.vout[0].nValue += 1;                              // signed field
    mtx.vin[1].scriptSig = CScript() << vchSig;           // not signed
    EXPECT_TRUE(checker.CheckSig(vchSig, vchPubKey, code)); // sees the transaction as it was
    EXPECT_FALSE(MutableTransactionSignatureChecker(&mtx, 1).CheckSig(vchSig, vchPubKey, code));

    // Puts the amount back. The new signature script is still there, but the digest leaves
    // signature scripts out, so a fresh checker accepts the signature again.
    mtx.vout[0].nValue -= 1;
    EXPECT_TRUE(MutableTransactionSignatureChecker(&mtx, 1).CheckSig(vchSig, vchPubKey, code));
}
