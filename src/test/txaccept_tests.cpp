/*
 * Drives transactions and orphans through the mempool acceptance functions on a chain of
 * hand-built block index entries. The fixture points the globals chainActive, mapBlockIndex and
 * pcoinsTip at objects it owns; Fund writes a coin record straight into that coin cache and Pay
 * signs a spend of it, so no real blocks are needed. A test then passes a fresh CValidationState
 * to the function it examines and checks the return value, the state and often the pool. The pool,
 * the lock maps, the orphan maps and mapArgs are process-wide, so TearDown has to undo changes to
 * them before the next test.
 */
#include "txaccept.h"

#include "chain.h"
#include "chainparams.h"
#include "coins.h"
#include "flashlock.h"
#include "key.h"
#include "keystore.h"
#include "main.h"
#include "primitives/transaction.h"
#include "script/interpreter.h"
#include "script/sign.h"
#include "script/standard.h"
#include "serialize.h"
#include "sync.h"
#include "txmempool.h"
#include "util.h"
#include "utiltime.h"
#include "validationstate.h"

#include <gtest/gtest.h>

#include <functional>
#include <list>
#include <memory>
#include <string>
#include <vector>

namespace {

const int TIP_HEIGHT = 100;
const int64_t NOW = 1600000000;

// A tip at TIP_HEIGHT on the unit-test network (standardness required, maturity 15) whose coin
// set is an in-memory cache, an empty pool and a key that the funding coins pay to.
class txaccept_tests : public ::testing::Test
{
public:
    // Backs pcoins, which is built on its address, so it is declared first and destroyed last.
    CCoinsView viewEmpty;
    std::unique_ptr<CCoinsViewCache> pcoins;
    // Owns the index entries; mapBlockIndex and chainActive hold raw pointers to the same objects.
    std::vector<std::unique_ptr<CBlockIndex>> vIndex;
    std::vector<std::unique_ptr<uint256>> vHash;
    CBasicKeyStore keystore;
    CKey key;
    CScript scriptKey;
    // Goes into the made-up input of each funding transaction. Without it, two calls such as
    // Fund(10 * COIN, 1) would give the same txid and share one coin record, and the second spend
    // would collide with the first.
    uint32_t nFundSalt = 0;

    void SetUp() override
    {
        SelectParams(CBaseChainParams::UNITTEST);
        SetMockTime(NOW);
        key.MakeNewKey(true);
        keystore.AddKey(key);
        scriptKey = GetScriptForDestination(key.GetPubKey().GetID());
        LOCK(cs_main);
        CBlockIndex* pprev = nullptr;
        for (int i = 0; i <= TIP_HEIGHT; i++) {
            vIndex.emplace_back(new CBlockIndex());
            CBlockIndex* p = vIndex.back().get();
            BlockMap::iterator it = mapBlockIndex.insert(std::make_pair(uint256(0x7000 + i), p)).first;
            // The entry's hash is the key stored in the map, so it can be read only while the map
            // entry exists.
            p->phashBlock = &it->first;
            p->pprev = pprev;
            p->nHeight = i;
            // Blocks are 60 seconds apart and the tip falls exactly on the mocked clock: height 0
            // gets NOW - 6000 and height 100 gets NOW.
            p->nTime = (unsigned int)(NOW - 60 * (TIP_HEIGHT - i));
            // Needs pprev and nHeight, so it runs after both are set.
            p->BuildSkip();
            pprev = p;
        }
        chainActive.SetTip(pprev);
        pcoins.reset(new CCoinsViewCache(&viewEmpty));
        pcoins->SetBestBlock(pprev->GetBlockHash());
        // The global is a borrowed pointer; the fixture keeps ownership through pcoins.
        pcoinsTip = pcoins.get();
        mapLockedInputs.clear();
        mapTxLocks.clear();
    }

    void TearDown() override
    {
        LOCK(cs_main);
        ClearPool();
        // Options are reset here rather than at the end of a test because TearDown also runs after
        // a failed ASSERT has ended the test early.
        mapArgs.erase("-limitfreerelay");
        mapArgs.erase("-relaypriority");
        mapLockedInputs.clear();
        mapTxLocks.clear();
        mapOrphanTransactions.clear();
        mapOrphanTransactionsByPrev.clear();
        chainActive.SetTip(nullptr);
        // Removes only the map entries. The objects stay alive in vIndex until the fixture is
        // destroyed, and the active chain has already let go of them.
        for (auto& p : vIndex)
            mapBlockIndex.erase(p->GetBlockHash());
        // Cleared before the cache is destroyed, so the global does not point at a dead object.
        pcoinsTip = nullptr;
        pcoins.reset();
        SetMockTime(0);
    }

    static void ClearPool()
    {
        std::vector<uint256> vHashes;
        mempool.queryHashes(vHashes);
        // Removal is recursive, so taking out a parent takes its children too. A hash later in the
        // list may then be gone already, which is why the lookup result is checked.
        for (const uint256& hash : vHashes) {
            CTransaction tx;
            std::list<CTransaction> removed;
            if (mempool.lookup(hash, tx))
                mempool.remove(tx, removed, true);
        }
    }

    /** A coin record of nValue per output at nHeight paying scriptKey; returns the funding transaction. */
    CTransaction Fund(CAmount nValue, int nHeight, unsigned int nOutputs = 1)
    {
        CMutableTransaction tx;
        tx.vin.resize(1);
        tx.vin[0].prevout = COutPoint(uint256(0x900000 + nFundSalt++), 0);
        for (unsigned int i = 0; i < nOutputs; i++)
            tx.vout.push_back(CTxOut(nValue, scriptKey));
        CTransaction txFund(tx);
        // Only the coin record is created; no block holds the transaction. The height given here
        // decides the age, and so the priority and confirmations, that the code under test sees.
        CCoinsModifier coins = pcoins->ModifyCoins(txFund.GetHash());
        coins->FromTx(txFund, nHeight);
        return txFund;
    }

    /** A signed spend of output n of txFrom paying the rest minus nFee to scriptKey. */
    CMutableTransaction Pay(const CTransaction& txFrom, unsigned int n, CAmount nFee)
    {
        CMutableTransaction tx;
        tx.vin.push_back(CTxIn(COutPoint(txFrom.GetHash(), n)));
        tx.vout.push_back(CTxOut(txFrom.vout[n].nValue - nFee, scriptKey));
        // Signing comes last because SIGHASH_ALL covers the outputs. A test that edits an output
        // after Pay therefore breaks the signature, and its expected reason must come from a check
        // that runs before the scripts, unless the bad signature is the point.
        EXPECT_TRUE(SignSignature(keystore, txFrom, tx, 0, SIGHASH_ALL));
        return tx;
    }
};

// The expected result of one call. With fStateValid set, the last three fields are ignored;
// fAccepted false together with fStateValid true describes a refusal that leaves no reason in the
// state.
struct Outcome {
    bool fAccepted;
    bool fStateValid;
    int nScore;
    unsigned char chCode;
    std::string strReason;
};

// The state is taken by reference, so a caller may run the acceptance call inside the argument
// list: its changes are visible here whatever order the arguments are evaluated in.
void ExpectOutcome(const std::string& name, bool fResult, const CValidationState& state, const Outcome& want)
{
    SCOPED_TRACE(name);
    EXPECT_EQ(want.fAccepted, fResult);
    if (want.fStateValid) {
        EXPECT_TRUE(state.IsOk());
        return;
    }
    // Starts at -1 so that an expected score of 0 cannot match by accident if IsRejected leaves
    // the variable alone.
    int nScore = -1;
    EXPECT_TRUE(state.IsRejected(nScore));
    EXPECT_EQ(want.nScore, nScore);
    EXPECT_EQ(want.chCode, state.GetCode());
    EXPECT_EQ(want.strReason, state.GetReason());
}

// Each row builds its transaction from the fixture when the loop reaches it, with its own funding,
// so transactions accepted by earlier rows stay in the pool without conflicting. The expected
// reasons also fix the order of the checks: several rows carry a signature broken by a later edit,
// yet must fail on an earlier rule.
TEST_F(txaccept_tests, acceptance_reasons)
{
    LOCK(cs_main);
    const struct {
        const char* name;
        std::function<CMutableTransaction(txaccept_tests&)> make;
        // Decides the outcome of the two absurd-fee rows, which both pay COIN on a 10 * COIN
        // input: refused without a reason when true, accepted when false.
        bool fRejectInsaneFee;
        Outcome want;
    } cases[] = {
        {"paying standard spend", [](txaccept_tests& t) { return t.Pay(t.Fund(10 * COIN, 1), 0, COIN / 100); }, true,
         {true, true, 0, 0, ""}},
        {"coinbase",
         [](txaccept_tests&) {
             CMutableTransaction tx;
             tx.vin.resize(1);
             tx.vin[0].prevout.SetNull();
             // Two opcodes make a two-byte script, the shortest that Bitcoin's rules allow in a
             // coinbase.
             tx.vin[0].scriptSig = CScript() << OP_1 << OP_1;
             tx.vout.push_back(CTxOut(COIN, CScript() << OP_TRUE));
             return tx;
         },
         false, {false, false, 100, REJECT_BROKEN_RULE, "coinbase"}},
        {"coin stake",
         [](txaccept_tests& t) {
             CMutableTransaction tx = t.Pay(t.Fund(10 * COIN, 1), 0, 0);
             // A real input followed by an empty first output is what marks a coin stake.
             tx.vout.insert(tx.vout.begin(), CTxOut(0, CScript()));
             return tx;
         },
         false, {false, false, 100, REJECT_BROKEN_RULE, "coinstake"}},
        {"non-standard output",
         [](txaccept_tests& t) {
             CMutableTransaction tx = t.Pay(t.Fund(10 * COIN, 1), 0, COIN / 100);
             tx.vout[0].scriptPubKey = CScript() << OP_TRUE;
             return tx;
         },
         false, {false, false, 0, REJECT_POLICY, "scriptpubkey"}},
        {"spends an output the chain spent",
         [](txaccept_tests& t) {
             // Two outputs keep the record alive after output 0 is spent. With a single output the
             // record would be fully spent and pruned, and the transaction would look as if its
             // input were missing instead of spent.
             CTransaction txFund = t.Fund(10 * COIN, 1, 2);
             {
                 // The inner block ends the modifier before anything else touches the cache.
                 CCoinsModifier coins = t.pcoins->ModifyCoins(txFund.GetHash());
                 coins->Spend(0);
             }
             return t.Pay(txFund, 0, COIN / 100);
         },
         false, {false, false, 0, REJECT_DUPLICATE, "bad-txns-inputs-spent"}},
        {"free with no priority",
         [](txaccept_tests& t) { return t.Pay(t.Fund(10 * COIN, TIP_HEIGHT), 0, 0); }, false,
         {false, false, 0, REJECT_LOW_FEE, "insufficient priority"}},
        {"absurd fee refused on request", [](txaccept_tests& t) { return t.Pay(t.Fund(10 * COIN, 1), 0, COIN); },
         true, {false, true, 0, 0, ""}},
        {"absurd fee accepted otherwise", [](txaccept_tests& t) { return t.Pay(t.Fund(10 * COIN, 1), 0, COIN); },
         false, {true, true, 0, 0, ""}},
    };
    for (const auto& c : cases) {
        const CTransaction tx(c.make(*this));
        CValidationState state;
        // Starts true, so the check below proves that the call cleared it, for refused rows as
        // well.
        bool fMissing = true;
        const bool fResult = AcceptToMemoryPool(mempool, state, tx, false, &fMissing, c.fRejectInsaneFee);
        ExpectOutcome(c.name, fResult, state, c.want);
        EXPECT_FALSE(fMissing) << c.name;
        EXPECT_EQ(c.want.fAccepted, mempool.exists(tx.GetHash())) << c.name;
    }

    // A broken signature fails the input check, which fills the state; nothing enters the pool.
    CMutableTransaction txBad = Pay(Fund(10 * COIN, 1), 0, COIN / 100);
    // The output drops by one unit, which raises the fee slightly. Fee and form stay acceptable,
    // so the signature is the only thing wrong.
    txBad.vout[0].nValue -= 1;
    CValidationState stateBad;
    EXPECT_FALSE(AcceptToMemoryPool(mempool, stateBad, txBad, false, nullptr));
    EXPECT_TRUE(stateBad.IsRejected());
    EXPECT_FALSE(mempool.exists(CTransaction(txBad).GetHash()));
}

TEST_F(txaccept_tests, known_missing_and_double_spends)
{
    LOCK(cs_main);
    const CTransaction txFund = Fund(10 * COIN, 1);
    const CTransaction tx(Pay(txFund, 0, COIN / 100));
    CValidationState state;
    ASSERT_TRUE(AcceptToMemoryPool(mempool, state, tx, false, nullptr));

    // A transaction already in the pool is refused without marking the state, so a caller cannot
    // take the repeat for a bad transaction.
    CValidationState stateAgain;
    EXPECT_FALSE(AcceptToMemoryPool(mempool, stateAgain, tx, false, nullptr));
    EXPECT_TRUE(stateAgain.IsOk());

    // The doubled fee changes the output value and hence the txid, so this is a conflict and not a
    // repeat. The higher fee does not replace the first spend, and the state stays valid.
    const CTransaction txDouble(Pay(txFund, 0, COIN / 50));
    CValidationState stateDouble;
    EXPECT_FALSE(AcceptToMemoryPool(mempool, stateDouble, txDouble, false, nullptr));
    EXPECT_TRUE(stateDouble.IsOk());

    // A child of the pool transaction finds its parent through the pool's view.
    const CTransaction txChild(Pay(tx, 0, COIN / 100));
    CValidationState stateChild;
    EXPECT_TRUE(AcceptToMemoryPool(mempool, stateChild, txChild, false, nullptr)) << stateChild.GetReason();

    CMutableTransaction txOrphan = Pay(txFund, 0, 0);
    // No coin record exists for this parent. The edit also spoils the signature, but the missing
    // input is reported first, through fMissing and with a valid state, which tells an orphan from
    // an invalid transaction.
    txOrphan.vin[0].prevout = COutPoint(uint256(0xdead), 0);
    bool fMissing = false;
    CValidationState stateOrphan;
    EXPECT_FALSE(AcceptToMemoryPool(mempool, stateOrphan, txOrphan, false, &fMissing));
    EXPECT_TRUE(fMissing);
    EXPECT_TRUE(stateOrphan.IsOk());
}

TEST_F(txaccept_tests, instant_lock_conflict)
{
    LOCK(cs_main);
    const CTransaction txFund = Fund(10 * COIN, 1);
    const CTransaction tx(Pay(txFund, 0, COIN / 100));
    // The map goes from an outpoint to the txid that holds its lock. A different txid there blocks
    // the spend; the transaction's own txid, set further down, lets it through.
    mapLockedInputs[tx.vin[0].prevout] = uint256(0xbeef);
    CValidationState state;
    ExpectOutcome("other lock", AcceptToMemoryPool(mempool, state, tx, false, nullptr), state,
                  {false, false, 0, REJECT_BROKEN_RULE, "tx-lock-conflict"});
    mapLockedInputs[tx.vin[0].prevout] = tx.GetHash();
    CValidationState stateOwn;
    EXPECT_TRUE(AcceptToMemoryPool(mempool, stateOwn, tx, false, nullptr));
}

TEST_F(txaccept_tests, fee_rules_with_limit_free)
{
    LOCK(cs_main);
    // A large transaction is outside the free area and must pay the rate.
    const CTransaction txFund = Fund(1000 * COIN, 1);
    // The division rounds each output down, and what is lost over 1,500 outputs is the whole fee.
    CMutableTransaction txBig;
    txBig.vin.push_back(CTxIn(COutPoint(txFund.GetHash(), 0)));
    // 1,500 outputs leave a fee of 1,000 quibs, far below the rate for some 51,000 bytes.
    for (int i = 0; i < 1500; i++)
        txBig.vout.push_back(CTxOut((1000 * COIN) / 1500, scriptKey));
    ASSERT_TRUE(SignSignature(keystore, txFund, txBig, 0, SIGHASH_ALL));
    // Guards the premise of the case: each output takes 8 bytes of value, 1 of length and 25 of
    // script, so 1,500 of them come to 51,000 bytes.
    ASSERT_GE(::GetSerializeSize(txBig, SER_NETWORK, PROTOCOL_VERSION), 49000u);
    CValidationState state;
    const CTransaction txFree(txBig);
    ExpectOutcome("large free", AcceptToMemoryPool(mempool, state, txFree, true, nullptr), state,
                  {false, false, 0, REJECT_LOW_FEE, "insufficient fee"});

    // Free small transactions pass the priority rule but meet the rate limiter.
    mapArgs["-limitfreerelay"] = "0";
    // The coin dates from height 1, 99 blocks below the tip, so it has enough priority to get past
    // that rule and reach the limiter.
    const CTransaction txSmallFree(Pay(Fund(10 * COIN, 1), 0, 0));
    CValidationState stateLimited;
    ExpectOutcome("rate limited", AcceptToMemoryPool(mempool, stateLimited, txSmallFree, true, nullptr),
                  stateLimited, {false, false, 0, REJECT_LOW_FEE, "rate limited free transaction"});
    // Without the limit flag the same transaction is taken.
    CValidationState stateUnlimited;
    EXPECT_TRUE(AcceptToMemoryPool(mempool, stateUnlimited, txSmallFree, false, nullptr));

    // Ignoring fees lets a free transaction without priority in.
    mapArgs.erase("-limitfreerelay");
    // Same shape as the "insufficient priority" row above: no fee, and a coin created at the tip
    // that has gathered no age.
    const CTransaction txNoPriority(Pay(Fund(10 * COIN, TIP_HEIGHT), 0, 0));
    CValidationState stateIgnored;
    EXPECT_TRUE(AcceptToMemoryPool(mempool, stateIgnored, txNoPriority, false, nullptr, false, true));
}

TEST_F(txaccept_tests, acceptable_inputs_skips_scripts_and_adds_nothing)
{
    LOCK(cs_main);
    CMutableTransaction tx = Pay(Fund(10 * COIN, 1), 0, COIN / 100);
    // Two pushes of the usual signature and public key lengths, filled with junk. AcceptableInputs
    // takes the transaction and AcceptToMemoryPool refuses the same one, which shows that only the
    // latter runs the scripts.
    tx.vin[0].scriptSig = CScript() << std::vector<unsigned char>(72, 1) << std::vector<unsigned char>(33, 2);
    CValidationState state;
    EXPECT_TRUE(AcceptableInputs(mempool, state, tx, false, nullptr)) << state.GetReason();
    EXPECT_FALSE(mempool.exists(CTransaction(tx).GetHash()));
    CValidationState statePool;
    EXPECT_FALSE(AcceptToMemoryPool(mempool, statePool, tx, false, nullptr));

    // A coin stake is not refused for being one, and standardness is not asked.
    CMutableTransaction txStake = Pay(Fund(10 * COIN, 1), 0, 0);
    txStake.vout.insert(txStake.vout.begin(), CTxOut(0, CScript()));
    // The payment moved to index 1 when the empty output was put in front of it.
    txStake.vout[1].scriptPubKey = CScript() << OP_TRUE;
    CValidationState stateStake;
    EXPECT_TRUE(AcceptableInputs(mempool, stateStake, txStake, false, nullptr, false, true)) << stateStake.GetReason();

    // Each OP_CHECKSIG counts once, so this output alone brings 4,001 signature operations.
    CMutableTransaction txSigops = Pay(Fund(10 * COIN, 1), 0, COIN / 100);
    txSigops.vout[0].scriptPubKey.clear();
    for (int i = 0; i < 4001; i++)
        txSigops.vout[0].scriptPubKey << OP_CHECKSIG;
    CValidationState stateSigops;
    ExpectOutcome("sigops", AcceptableInputs(mempool, stateSigops, txSigops, false, nullptr), stateSigops,
                  {false, false, 0, REJECT_POLICY, "bad-txns-too-many-sigops"});
}

TEST_F(txaccept_tests, orphan_store_and_limits)
{
    LOCK(cs_main);
    // Sized to exactly 5,000 and 5,001 bytes through the length of one output script.
    for (unsigned int nWant : {5000u, 5001u}) {
        CMutableTransaction tx;
        tx.vin.push_back(CTxIn(COutPoint(uint256(nWant), 0)));
        tx.vout.push_back(CTxOut(1, CScript()));
        std::vector<unsigned char> vchScript;
        // Adds one script byte per round. The size jumps by three in one step when the script
        // reaches 253 bytes, because its length prefix widens, but that happens far below the
        // target, so the loop still stops on the exact size.
        while (::GetSerializeSize(tx, SER_NETWORK, CTransaction::CURRENT_VERSION) < nWant) {
            vchScript.push_back(0x51);
            tx.vout[0].scriptPubKey = CScript(vchScript.begin(), vchScript.end());
        }
        ASSERT_EQ(nWant, ::GetSerializeSize(tx, SER_NETWORK, CTransaction::CURRENT_VERSION));
        // The limit is inclusive: 5,000 bytes are stored, 5,001 are not.
        EXPECT_EQ(nWant == 5000u, AddOrphanTx(tx, 1)) << nWant;
    }
    EXPECT_EQ(1u, mapOrphanTransactions.size());

    // Ten orphans of two peers, each spending two parents of which one is shared.
    for (int i = 0; i < 10; i++) {
        CMutableTransaction tx;
        tx.vin.push_back(CTxIn(COutPoint(uint256(0x100 + i), 0)));
        tx.vin.push_back(CTxIn(COutPoint(uint256(0x999), i)));
        tx.vout.push_back(CTxOut(i + 1, CScript() << OP_TRUE));
        EXPECT_TRUE(AddOrphanTx(tx, i % 2 == 0 ? 2 : 3));
        // A transaction already stored is refused even from another peer, so it stays with the
        // first sender.
        EXPECT_FALSE(AddOrphanTx(tx, 4));
    }
    EXPECT_EQ(11u, mapOrphanTransactions.size());
    EXPECT_EQ(10u, mapOrphanTransactionsByPrev[uint256(0x999)].size());

    // Peer 2 sent the five even-numbered orphans, so 11 - 5 = 6 remain. The private parent of
    // orphan 0 must vanish from the index along with it.
    EraseOrphansFor(2);
    EXPECT_EQ(6u, mapOrphanTransactions.size());
    EXPECT_EQ(5u, mapOrphanTransactionsByPrev[uint256(0x999)].size());
    // Uses count because operator[] would insert an empty set and disturb the emptiness check at
    // the end.
    EXPECT_EQ(0u, mapOrphanTransactionsByPrev.count(uint256(0x100)));

    // Returns the number evicted: 6 stored with a limit of 2 gives 4. Which ones go is not
    // checked.
    EXPECT_EQ(4u, LimitOrphanTxSize(2));
    EXPECT_EQ(2u, mapOrphanTransactions.size());
    EXPECT_EQ(0u, LimitOrphanTxSize(2));
    EXPECT_EQ(2u, LimitOrphanTxSize(0));
    EXPECT_TRUE(mapOrphanTransactions.empty());
    EXPECT_TRUE(mapOrphanTransactionsByPrev.empty());
    // Erasing an unknown hash must simply do nothing.
    EraseOrphanTx(uint256(12345));
}

TEST_F(txaccept_tests, confirmations_with_instant_locks)
{
    LOCK(cs_main);
    const CTransaction txDeep = Fund(COIN, TIP_HEIGHT - 5);    // 6 confirmations
    const CTransaction txShallow = Fund(COIN, TIP_HEIGHT - 2); // 3 confirmations
    const CTxIn inDeep(COutPoint(txDeep.GetHash(), 0));
    const CTxIn inShallow(COutPoint(txShallow.GetHash(), 0));
    // The tip counts as one confirmation: 100 - 95 + 1 = 6 and 100 - 98 + 1 = 3. An unknown coin
    // gives -1.
    EXPECT_EQ(6, GetInputAge(inDeep));
    EXPECT_EQ(3, GetInputAge(inShallow));
    EXPECT_EQ(-1, GetInputAge(CTxIn(COutPoint(uint256(0x4242), 0))));

    const uint256 hashLocked(0x1111);
    CTransactionLock lock;
    lock.nBlockHeight = 90;
    lock.txHash = hashLocked;
    for (int i = 0; i < 6; i++) {
        CConsensusVote vote;
        // A vote counts only if its height equals the lock's, so the sixth, at 89 instead of 90,
        // is left out.
        vote.nBlockHeight = i == 5 ? 89 : 90;
        lock.vecConsensusVotes.push_back(vote);
    }
    mapTxLocks[hashLocked] = lock;
    // Five votes at the lock's height are not enough.
    EXPECT_EQ(5, mapTxLocks[hashLocked].CountSignatures());
    EXPECT_EQ(-1, GetInputAgeFL(hashLocked, inShallow));
    EXPECT_EQ(0, GetFLConfirmations(hashLocked));

    mapTxLocks[hashLocked].vecConsensusVotes[5].nBlockHeight = 90;
    // With six matching votes the lock adds its depth to the 3 real confirmations. The deep input,
    // already at 6, gets -1 from this function despite the complete lock.
    EXPECT_EQ(nFlashlockDepth + 3, GetInputAgeFL(hashLocked, inShallow));
    EXPECT_EQ(-1, GetInputAgeFL(hashLocked, inDeep));
    EXPECT_EQ(nFlashlockDepth, GetFLConfirmations(hashLocked));
    EXPECT_EQ(-1, GetInputAgeFL(uint256(0x2222), inShallow));

    // Without a block height the count is -1, which differs from a lock that merely has no votes.
    CTransactionLock lockNoHeight;
    EXPECT_EQ(-1, lockNoHeight.CountSignatures());
}

} // namespace
