/*
 * Checks how CheckInputs and UpdateCoins treat a transaction's inputs against a small coins view:
 * missing coins, immature coins, value ranges, script failures, undo records and the queue that
 * runs script jobs on worker threads. The fixture registers a tip at height 100, so a spend is
 * judged as if it were in block 101. A typical test calls Fund to place outputs in the view, Spend
 * to build and sign a transaction over them, and Check to run CheckInputs and collect its verdict.
 * The chain parameters, mapBlockIndex and scriptcheckqueue are global, so what a test changes
 * there has to be put back or brought to rest before the next one runs.
 */
#include "inputcheck.h"

#include "chain.h"
#include "chainparams.h"
#include "coins.h"
#include "key.h"
#include "keystore.h"
#include "main.h"
#include "primitives/transaction.h"
#include "script/interpreter.h"
#include "script/sign.h"
#include "script/standard.h"
#include "sync.h"
#include "txverify.h"
#include "undo.h"
#include "validationstate.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <boost/thread/thread.hpp>

namespace {

// An output placed at height 101 - d is d blocks deep when it is spent: d = 14 puts it at 87 and d
// = 15 at 86.
const int TIP_HEIGHT = 100;

// A coins cache whose best block is a block-index entry at TIP_HEIGHT, and a key that the
// funding outputs pay to, on the main network (coinbase maturity 15).
class inputcheck_tests : public ::testing::Test
{
protected:
    // Must stay declared before view, which takes its address: members are built in this order and
    // destroyed in reverse.
    CCoinsView viewEmpty;
    CCoinsViewCache view{&viewEmpty};
    // mapBlockIndex points at this member while a test runs, so the entry has to be gone before
    // the fixture object is destroyed.
    CBlockIndex indexTip;
    uint256 hashTip;
    CBasicKeyStore keystore;
    CKey key;
    CScript scriptPayToKey;

    // The index entry is registered before the view names its hash as best block, so that hash
    // leads to an entry with a height.
    void SetUp() override
    {
        SelectParams(CBaseChainParams::MAIN);
        hashTip = uint256(0xabcdef);
        {
            LOCK(cs_main);
            // insert leaves an existing entry for the same hash in place, so this line relies on
            // TearDown having erased the one from the test before.
            BlockMap::iterator it = mapBlockIndex.insert(std::make_pair(hashTip, &indexTip)).first;
            // Points at the key held in the map entry, not at hashTip, and so is valid only until
            // that entry is erased.
            indexTip.phashBlock = &it->first;
            indexTip.nHeight = TIP_HEIGHT;
        }
        view.SetBestBlock(hashTip);
        key.MakeNewKey(true);
        keystore.AddKey(key);
        scriptPayToKey = GetScriptForDestination(key.GetPubKey().GetID());
    }

    // Undoes the global changes of SetUp: the pointer to indexTip leaves the map, and the
    // process-wide chain parameters go back to the unit-test set.
    void TearDown() override
    {
        {
            LOCK(cs_main);
            mapBlockIndex.erase(hashTip);
        }
        SelectParams(CBaseChainParams::UNITTEST);
    }

    // Puts a transaction with nOutputs outputs of nValue each into the view at nHeight.
    CTransaction Fund(unsigned int nOutputs, CAmount nValue, int nHeight, bool fCoinBase = false,
                      bool fCoinStake = false, uint32_t nSalt = 0)
    {
        CMutableTransaction tx;
        tx.vin.resize(1);
        // The salt makes otherwise equal funding transactions hash differently. Without it, two
        // calls with the same outputs would share one id and so one record in the view.
        tx.vin[0].prevout = COutPoint(uint256(1000 + nSalt), 0);
        for (unsigned int i = 0; i < nOutputs; i++)
            tx.vout.push_back(CTxOut(nValue, scriptPayToKey));
        CTransaction txFund(tx);
        // The record goes straight into the view without any validation, so a test can choose
        // heights and values that a real transaction could not have, such as a negative amount.
        CCoinsModifier coins = view.ModifyCoins(txFund.GetHash());
        coins->vout = txFund.vout;
        coins->nHeight = nHeight;
        coins->nVersion = txFund.nVersion;
        coins->fCoinBase = fCoinBase;
        coins->fCoinStake = fCoinStake;
        return txFund;
    }

    // Spends outputs [nFirst, nFirst + nCount) of txFund into one output of nValueOut, signed.
    CMutableTransaction Spend(const CTransaction& txFund, unsigned int nFirst, unsigned int nCount, CAmount nValueOut,
                              int nHashType = SIGHASH_ALL)
    {
        CMutableTransaction tx;
        for (unsigned int i = 0; i < nCount; i++)
            tx.vin.push_back(CTxIn(COutPoint(txFund.GetHash(), nFirst + i)));
        tx.vout.push_back(CTxOut(nValueOut, scriptPayToKey));
        // Signing comes after the inputs and the output are complete, because a SIGHASH_ALL
        // signature covers them; adding either one afterwards makes the signatures wrong.
        for (unsigned int i = 0; i < nCount; i++)
            SignSignature(keystore, txFund, tx, i, nHashType);
        return tx;
    }

    // One verdict of CheckInputs: its answer, and the score, reject code and reason text read from
    // the validation state.
    struct Outcome {
        bool fResult;
        int nScore;
        unsigned char chCode;
        std::string strReason;
    };

    // Uses a fresh CValidationState for each call, so a rejection does not carry over into the
    // next check, and holds cs_main throughout.
    Outcome Check(const CTransaction& tx, bool fScriptChecks = true, unsigned int flags = STANDARD_VERIFY_FLAGS)
    {
        LOCK(cs_main);
        CValidationState state;
        Outcome out;
        out.fResult = CheckInputs(tx, state, view, fScriptChecks, flags, false);
        state.IsRejected(out.nScore);
        out.chCode = state.GetCode();
        out.strReason = state.GetReason();
        return out;
    }
};

} // namespace

// The resized input keeps its default null prevout, which makes this a coinbase. Nothing was
// funded in the view, so the check passes only if it does not look for the inputs.
TEST_F(inputcheck_tests, CoinbasePassesAtOnce)
{
    CMutableTransaction tx;
    tx.vin.resize(1);
    tx.vout.push_back(CTxOut(50 * COIN, scriptPayToKey));
    Outcome out = Check(CTransaction(tx));
    EXPECT_TRUE(out.fResult);
}

// A missing coin gives a plain false with no score, code or reason. The extra input also spoils
// the two signatures made before it, so the empty reason shows that the answer came before the
// scripts.
TEST_F(inputcheck_tests, MissingInputsAreRefusedWithoutScore)
{
    CTransaction txFund = Fund(2, COIN, 50);
    CMutableTransaction tx = Spend(txFund, 0, 2, COIN);
    tx.vin.push_back(CTxIn(COutPoint(txFund.GetHash(), 2))); // no such output
    Outcome out = Check(CTransaction(tx));
    EXPECT_FALSE(out.fResult);
    EXPECT_EQ(out.nScore, 0);
    EXPECT_EQ(out.chCode, 0);
    EXPECT_EQ(out.strReason, "");
}

// The last depth of each refused kind is 14 and the first accepted one is 15; an ordinary output
// can be spent at depth 1. Depth 0 puts the coinbase at height 101, the spend height itself.
TEST_F(inputcheck_tests, CoinbaseAndCoinStakeOutputsMatureAfterFifteenBlocks)
{
    // The spend height is the tip's + 1.
    const struct {
        int nDepth;
        bool fCoinBase, fCoinStake, fExpected;
    } cases[] = {
        {14, true, false, false}, {15, true, false, true}, {14, false, true, false},
        {15, false, true, true},  {1, false, false, true}, {0, true, false, false},
    };
    uint32_t nSalt = 0;
    for (const auto& c : cases) {
        CTransaction txFund = Fund(1, COIN, TIP_HEIGHT + 1 - c.nDepth, c.fCoinBase, c.fCoinStake, nSalt++);
        Outcome out = Check(CTransaction(Spend(txFund, 0, 1, COIN / 2)));
        EXPECT_EQ(out.fResult, c.fExpected) << "depth " << c.nDepth << " coinstake " << c.fCoinStake;
        if (!c.fExpected) {
            EXPECT_EQ(out.nScore, 0);
            EXPECT_EQ(out.chCode, REJECT_BROKEN_RULE);
            EXPECT_EQ(out.strReason, "bad-txns-premature-spend-of-coinbase");
        }
    }
}

// A transaction may not pay out more than it takes in unless it is a coin stake, and both single
// inputs and their running sum must stay in the money range. For two inputs of COIN, paying 2 *
// COIN passes and one unit more fails.
TEST_F(inputcheck_tests, ValueRulesScoreOneHundred)
{
    const struct {
        CAmount nInEach;
        unsigned int nInputs;
        CAmount nOut;
        bool fCoinStake;
        const char* reason; // null: passes
    } cases[] = {
        {COIN, 2, 2 * COIN, false, nullptr},
        {COIN, 2, 2 * COIN + 1, false, "bad-txns-in-belowout"},
        {COIN, 2, 3 * COIN, true, nullptr}, // a coin stake may create value
        {MaxMoneyOut() + 1, 1, COIN, false, "bad-txns-inputvalues-outofrange"},
        {MaxMoneyOut() / 2 + 1, 2, COIN, false, "bad-txns-inputvalues-outofrange"}, // only the sum is too large
        {-2, 1, 0, false, "bad-txns-inputvalues-outofrange"},
    };
    uint32_t nSalt = 0;
    for (const auto& c : cases) {
        CTransaction txFund = Fund(c.nInputs, c.nInEach, 10, false, false, nSalt++);
        CMutableTransaction tx = Spend(txFund, 0, c.nInputs, c.nOut);
        if (c.fCoinStake) {
            // The empty first output is what turns the spend into a coin stake. It goes in after
            // signing and so breaks the signatures, which does no harm because the check below
            // runs without scripts.
            tx.vout.insert(tx.vout.begin(), CTxOut(0, CScript()));
            ASSERT_TRUE(CTransaction(tx).IsCoinStake());
        }
        Outcome out = Check(CTransaction(tx), false);
        EXPECT_EQ(out.fResult, c.reason == nullptr) << c.nInEach << " x " << c.nInputs << " -> " << c.nOut;
        if (c.reason) {
            EXPECT_EQ(out.nScore, 100);
            EXPECT_EQ(out.chCode, REJECT_BROKEN_RULE);
            EXPECT_EQ(out.strReason, c.reason);
        }
    }
}

// A script that fails under the standard flags but passes under the mandatory ones is a policy
// refusal with score 0; one that fails under both costs 100. The hash type 0x21 is the first kind,
// the misplaced signature the second.
TEST_F(inputcheck_tests, PolicyOnlyScriptFailuresAreNotRuleViolations)
{
    CTransaction txFund = Fund(3, COIN, 10);
    // An undefined hash type verifies without the strict-encoding bit only.
    CTransaction txOddHashType(Spend(txFund, 0, 1, COIN / 2, SIGHASH_ALL | 0x20));
    // Input 1 carries input 0's signature, which is wrong for it under any flags.
    CMutableTransaction txm = Spend(txFund, 0, 2, COIN);
    // Both inputs pay to the same key, so the copied public key still matches the hash and the
    // script gets as far as the signature check, ending in a false result. Input 0 stays valid,
    // since signature scripts are not part of what is signed.
    txm.vin[1].scriptSig = txm.vin[0].scriptSig;
    CTransaction txBadSig(txm);

    const std::string strHashType = ScriptErrorString(SERR_SIG_HASHTYPE);
    const std::string strEvalFalse = ScriptErrorString(SERR_EVAL_FALSE);
    const struct {
        const CTransaction* ptx;
        unsigned int flags;
        bool fResult;
        int nScore;
        unsigned char chCode;
        std::string strReason;
    } cases[] = {
        {&txOddHashType, STANDARD_VERIFY_FLAGS, false, 0, REJECT_POLICY,
         "non-mandatory-script-verify-flag (" + strHashType + ")"},
        {&txOddHashType, MANDATORY_VERIFY_FLAGS, true, 0, 0, ""},
        {&txBadSig, STANDARD_VERIFY_FLAGS, false, 100, REJECT_BROKEN_RULE,
         "mandatory-script-verify-flag-failed (" + strEvalFalse + ")"},
        {&txBadSig, MANDATORY_VERIFY_FLAGS, false, 100, REJECT_BROKEN_RULE,
         "mandatory-script-verify-flag-failed (" + strEvalFalse + ")"},
    };
    for (const auto& c : cases) {
        Outcome out = Check(*c.ptx, true, c.flags);
        EXPECT_EQ(out.fResult, c.fResult) << c.strReason;
        EXPECT_EQ(out.nScore, c.nScore) << c.strReason;
        EXPECT_EQ(out.chCode, c.chCode) << c.strReason;
        EXPECT_EQ(out.strReason, c.strReason);
    }
    // Without script checks both pass the cheap checks.
    EXPECT_TRUE(Check(txBadSig, false).fResult);
}

// SERR_GENERIC marks a job that has not run. The swap moves the real job into check and the
// default fields into job, so running check must not affect job.
TEST_F(inputcheck_tests, ScriptCheckJobsStartUnrunAndSwap)
{
    CScriptCheck check;
    EXPECT_EQ(check.GetScriptError(), SERR_GENERIC);

    CTransaction txFund = Fund(1, COIN, 10);
    CTransaction tx(Spend(txFund, 0, 1, COIN / 2));
    const CCoins* coins = view.AccessCoins(txFund.GetHash());
    ASSERT_NE(coins, nullptr);
    CScriptCheck job(*coins, tx, 0, STANDARD_VERIFY_FLAGS, false);
    job.swap(check);
    EXPECT_TRUE(check());
    EXPECT_EQ(check.GetScriptError(), SERR_OK);
    // The emptied job now holds the default fields.
    EXPECT_EQ(job.GetScriptError(), SERR_GENERIC);
}

// The same spends go through three paths that must agree: inline checks, collected jobs run in
// order, and the shared queue with different numbers of threads.
TEST_F(inputcheck_tests, QueuedChecksAgreeWithInlineChecksForAnyNumberOfWorkers)
{
    // A block's worth of spends: 10 transactions of 20 inputs each.
    const unsigned int nTx = 10, nIn = 20;
    std::vector<CTransaction> vTxFund;
    for (unsigned int t = 0; t < nTx; t++)
        vTxFund.push_back(Fund(nIn, COIN, 10, false, false, t));
    std::vector<CMutableTransaction> vGood;
    for (unsigned int t = 0; t < nTx; t++)
        vGood.push_back(Spend(vTxFund[t], 0, nIn, nIn * COIN - 1000));

    // nBad numbers the inputs across the whole block and -1 means none is bad. For 57 it is
    // transaction 57 / 20 = 2, input 57 % 20 = 17, which gets the signature of input 18; for 199
    // the neighbour wraps round to input 0.
    for (int nBad : {-1, 0, 57, 199}) {
        std::vector<CTransaction> vTx;
        for (unsigned int t = 0; t < nTx; t++) {
            CMutableTransaction tx = vGood[t];
            if (nBad >= 0 && (unsigned int)nBad / nIn == t)
                tx.vin[nBad % nIn].scriptSig = tx.vin[(nBad + 1) % nIn].scriptSig;
            vTx.push_back(CTransaction(tx));
        }

        // Inline: the first failing transaction and its reason.
        int nFirstBadTx = -1;
        std::string strInlineReason;
        for (unsigned int t = 0; t < nTx && nFirstBadTx < 0; t++) {
            Outcome out = Check(vTx[t]);
            if (!out.fResult) {
                nFirstBadTx = t;
                strInlineReason = out.strReason;
            }
        }
        EXPECT_EQ(nFirstBadTx, nBad < 0 ? -1 : nBad / (int)nIn);

        // Collected jobs run one by one: the first failing job is the bad input.
        std::vector<CScriptCheck> vChecks;
        {
            LOCK(cs_main);
            CValidationState state;
            for (const CTransaction& tx : vTx)
                ASSERT_TRUE(CheckInputs(tx, state, view, true, MANDATORY_VERIFY_FLAGS, false, &vChecks));
        }
        // With a vector to fill, CheckInputs returns true and leaves one unrun job per input, 10 *
        // 20 = 200, in block order. That order lets a job's index be compared with nBad.
        ASSERT_EQ(vChecks.size(), nTx * nIn);
        int nFirstFailedJob = -1;
        for (size_t i = 0; i < vChecks.size() && nFirstFailedJob < 0; i++) {
            if (!vChecks[i]()) {
                nFirstFailedJob = (int)i;
                // The inline check ran with the standard flags and the jobs with the mandatory
                // ones, so equal texts show that the bad signature is reported as a mandatory
                // failure.
                EXPECT_EQ(strInlineReason,
                          std::string("mandatory-script-verify-flag-failed (") +
                              ScriptErrorString(vChecks[i].GetScriptError()) + ")");
            }
        }
        EXPECT_EQ(nFirstFailedJob, nBad);

        // The shared queue with the master alone and with worker threads.
        for (int nWorkers : {0, 1, 3, 7}) {
            boost::thread_group threads;
            for (int i = 0; i < nWorkers; i++)
                threads.create_thread(&ThreadScriptCheck);
            bool fQueued;
            {
                LOCK(cs_main);
                // The control object lives inside the cs_main scope and spans one batch; the jobs
                // of all ten transactions are added before the single Wait.
                CCheckQueueControl<CScriptCheck> control(&scriptcheckqueue);
                CValidationState state;
                for (const CTransaction& tx : vTx) {
                    std::vector<CScriptCheck> vJobs;
                    ASSERT_TRUE(CheckInputs(tx, state, view, true, STANDARD_VERIFY_FLAGS, false, &vJobs));
                    control.Add(vJobs);
                }
                // Wait gives one answer for the whole batch. It must come before the threads are
                // interrupted, and with no workers the calling thread has to run the jobs itself.
                fQueued = control.Wait();
            }
            // Interrupting ends the otherwise endless worker loops, and joining makes sure that no
            // worker is still in the queue when IsIdle is read.
            threads.interrupt_all();
            threads.join_all();
            EXPECT_EQ(fQueued, nBad < 0) << nWorkers << " workers, bad input " << nBad;
            EXPECT_TRUE(scriptcheckqueue.IsIdle());
        }
    }
}

// Follows one three-output coinbase record until it is used up. The undo entry for the last spent
// output carries the record's height, flags and version, since these go away with the record;
// earlier entries carry just the output and height 0.
TEST_F(inputcheck_tests, UpdateCoinsSpendsIntoUndoAndStoresOutputs)
{
    CTransaction txFund = Fund(3, COIN, 42, true);
    // Spend outputs 0 and 2 first; output 1 last empties the record.
    CMutableTransaction tx1;
    tx1.vin.push_back(CTxIn(COutPoint(txFund.GetHash(), 2)));
    tx1.vin.push_back(CTxIn(COutPoint(txFund.GetHash(), 0)));
    tx1.vout.push_back(CTxOut(COIN, scriptPayToKey));
    tx1.vout.push_back(CTxOut(0, CScript() << OP_RETURN << std::vector<unsigned char>(4, 1)));
    tx1.nVersion = 1;
    CMutableTransaction tx2;
    tx2.vin.push_back(CTxIn(COutPoint(txFund.GetHash(), 1)));
    tx2.vout.push_back(CTxOut(0, CScript() << OP_RETURN));
    tx2.vout.push_back(CTxOut(0, CScript() << OP_RETURN << OP_1));

    LOCK(cs_main);
    CValidationState state;
    CTxUndo undo1, undo2;
    UpdateCoins(CTransaction(tx1), state, view, undo1, TIP_HEIGHT + 1);
    ASSERT_EQ(undo1.vSpent.size(), 2u);
    for (const CTxInUndo& u : undo1.vSpent) {
        EXPECT_EQ(u.spentOut.nValue, COIN);
        EXPECT_EQ(u.nHeight, 0u);
    }
    const CCoins* coinsFund = view.AccessCoins(txFund.GetHash());
    ASSERT_NE(coinsFund, nullptr);
    EXPECT_FALSE(coinsFund->IsPruned());

    UpdateCoins(CTransaction(tx2), state, view, undo2, TIP_HEIGHT + 2);
    ASSERT_EQ(undo2.vSpent.size(), 1u);
    EXPECT_EQ(undo2.vSpent[0].nHeight, 42u);
    EXPECT_TRUE(undo2.vSpent[0].fFromCoinBase);
    EXPECT_FALSE(undo2.vSpent[0].fFromCoinStake);
    EXPECT_EQ(undo2.vSpent[0].nTxVersion, txFund.nVersion);
    // Looked up again instead of reusing the old pointer, because the update may have changed or
    // dropped the record. Either a null result or a pruned record counts as spent.
    coinsFund = view.AccessCoins(txFund.GetHash());
    EXPECT_TRUE(coinsFund == nullptr || coinsFund->IsPruned());

    // tx1's OP_RETURN output is not kept as unspent; tx2 leaves an empty record.
    const CCoins* coins1 = view.AccessCoins(CTransaction(tx1).GetHash());
    ASSERT_NE(coins1, nullptr);
    EXPECT_EQ(coins1->vout.size(), 1u);
    EXPECT_EQ(coins1->nHeight, TIP_HEIGHT + 1);
    EXPECT_EQ(coins1->nVersion, 1);
    EXPECT_FALSE(coins1->fCoinBase);
    const CCoins* coins2 = view.AccessCoins(CTransaction(tx2).GetHash());
    EXPECT_TRUE(coins2 == nullptr || coins2->IsPruned());

    // A coinbase spends nothing and records no undo entries.
    CMutableTransaction coinbase;
    // One input with a null prevout again makes a coinbase, so there is no coin to spend and
    // vSpent stays empty while the output is still stored.
    coinbase.vin.resize(1);
    coinbase.vout.push_back(CTxOut(5 * COIN, scriptPayToKey));
    CTxUndo undo3;
    UpdateCoins(CTransaction(coinbase), state, view, undo3, TIP_HEIGHT + 3);
    EXPECT_TRUE(undo3.vSpent.empty());
    const CCoins* coins3 = view.AccessCoins(CTransaction(coinbase).GetHash());
    ASSERT_NE(coins3, nullptr);
    EXPECT_TRUE(coins3->fCoinBase);
}
