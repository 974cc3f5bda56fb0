/*
 * Exercises the transaction memory pool against a small in-memory chain state: lookups, removals,
 * block confirmation, fee and priority adjustments, the coins view over the pool, and the pool's
 * own consistency check. Tests usually write confirmed coin records into a cache, build
 * transactions that spend them or each other, and enter these without validation. After an
 * operation they compare the ids that left with the ids that stayed, and often run the consistency
 * check, which reads the same cache. A record must therefore exist in the cache, or its
 * transaction in the pool, before that check can pass. The death tests reuse the setup, damage a
 * pool on purpose and expect the process to stop at a given assertion.
 */
#include "txmempool.h"

#include "amount.h"
#include "chain.h"
#include "chainparams.h"
#include "coins.h"
#include "main.h"
#include "policy.h"
#include "primitives/transaction.h"
#include "script/script.h"
#include "sync.h"
#include "uint256.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <list>
#include <set>
#include <vector>

namespace {

const unsigned int TIP_HEIGHT = 100;

// A pool over a coins cache whose best block is a block-index entry at TIP_HEIGHT (the input
// checks of check() look it up), on the main network (coin maturity 15).
class mempool_tests : public ::testing::Test
{
protected:
    // Declared before view, which keeps a pointer to it; members are constructed in declaration
    // order and destroyed in reverse, so the base outlives the cache on top.
    CCoinsView viewEmpty;
    CCoinsViewCache view{&viewEmpty};
    // The global mapBlockIndex holds the address of this member between SetUp and TearDown, so the
    // entry has to be erased before the fixture is destroyed.
    CBlockIndex indexTip;
    uint256 hashTip;
    CTxMemPool pool{CFeeRate(10000)};
    // Number of records funded so far in this test. It is added to a fixed base to give each
    // record its own id: 0xf00000, then 0xf00001, and so on.
    unsigned int nFunded = 0;

    void SetUp() override
    {
        SelectParams(CBaseChainParams::MAIN);
        hashTip = uint256(0x5eed);
        {
            LOCK(cs_main);
            BlockMap::iterator it = mapBlockIndex.insert(std::make_pair(hashTip, &indexTip)).first;
            // The hash pointer refers to the key stored inside the map entry, so it stays valid
            // just as long as that entry does. insert() returns the entry even if the hash was
            // already there, in which case the old index pointer would remain.
            indexTip.phashBlock = &it->first;
            indexTip.nHeight = TIP_HEIGHT;
        }
        view.SetBestBlock(hashTip);
    }

    void TearDown() override
    {
        {
            LOCK(cs_main);
            // Leaving the entry would keep a pointer to a destroyed fixture in a global map. The
            // next test inserts the same hash, and insert() would not replace the stale pointer.
            mapBlockIndex.erase(hashTip);
        }
        SelectParams(CBaseChainParams::UNITTEST);
    }

    // A confirmed record of nOutputs outputs of nValue at nHeight in the view; returns its id.
    uint256 Fund(unsigned int nOutputs, CAmount nValue, int nHeight = 50, bool fCoinBase = false,
                 bool fCoinStake = false)
    {
        const uint256 txid(0xf00000 + nFunded++);
        CCoinsModifier coins = view.ModifyCoins(txid);
        // OP_TRUE lets an input with an empty script spend the output, so transactions made by
        // Spend need no signatures to get through the input checks.
        coins->vout.assign(nOutputs, CTxOut(nValue, CScript() << OP_TRUE));
        coins->nHeight = nHeight;
        coins->nVersion = 1;
        coins->fCoinBase = fCoinBase;
        coins->fCoinStake = fCoinStake;
        return txid;
    }

    // Spends prevouts into nOutputs outputs of nValue each.
    static CTransaction Spend(const std::vector<COutPoint>& prevouts, unsigned int nOutputs, CAmount nValue)
    {
        // Nothing here compares the outputs with the value of the prevouts, or asks whether the
        // prevouts exist. Callers use that to build transactions with unknown inputs or with
        // outputs worth more than their inputs.
        CMutableTransaction mtx;
        for (const COutPoint& prevout : prevouts)
            mtx.vin.push_back(CTxIn(prevout));
        for (unsigned int i = 0; i < nOutputs; i++)
            mtx.vout.push_back(CTxOut(nValue, CScript() << OP_TRUE));
        return CTransaction(mtx);
    }

    // Enters tx without validating it. The fee is recorded as the caller states it, not worked out
    // from the inputs; time and starting priority are zero. The default of 1000 matches what
    // AddChain leaves over at each link when the value divides evenly.
    void Add(const CTransaction& tx, CAmount nFee = 1000, unsigned int nHeight = TIP_HEIGHT)
    {
        pool.addUnchecked(tx.GetHash(), CTxMemPoolEntry(tx, nFee, 0, 0.0, nHeight));
    }

    // A chain of nLength transactions, each spending output 0 of the one before, from a funded record.
    std::vector<CTransaction> AddChain(unsigned int nLength, unsigned int nOutputs = 1)
    {
        std::vector<CTransaction> chain;
        COutPoint prevout(Fund(1, 100 * COIN), 0);
        CAmount nValue = 100 * COIN;
        for (unsigned int i = 0; i < nLength; i++) {
            // Each link gives up 1000 as fee and splits the rest evenly. With one output the
            // values run 100 COIN - 1000, then 100 COIN - 2000; with two, the first link has
            // outputs of (100 COIN - 1000) / 2 and the next link starts from one of them.
            nValue -= 1000;
            chain.push_back(Spend({prevout}, nOutputs, nValue / nOutputs));
            Add(chain.back());
            // Only output 0 is carried on, so with two outputs per link output 1 of each
            // transaction stays unspent and free for a test to use.
            prevout = COutPoint(chain.back().GetHash(), 0);
            nValue = nValue / nOutputs;
        }
        return chain;
    }

    // A set drops both order and duplicates. Tests that care about either have to look at the list
    // itself as well.
    static std::set<uint256> Ids(const std::list<CTransaction>& txs)
    {
        std::set<uint256> ids;
        for (const CTransaction& tx : txs)
            ids.insert(tx.GetHash());
        return ids;
    }

    std::set<uint256> PoolIds() const
    {
        std::vector<uint256> vtxid;
        pool.queryHashes(vtxid);
        return std::set<uint256>(vtxid.begin(), vtxid.end());
    }

    // Switches the check on first, because check() does nothing while it is off. The setting stays
    // on for the rest of the test, which also affects later calls that assert only under the
    // check.
    void CheckPool()
    {
        pool.setSanityCheck(true);
        LOCK(cs_main);
        pool.check(&view);
    }
};

} // namespace

TEST_F(mempool_tests, add_lookup_and_counters)
{
    EXPECT_EQ(0u, pool.size());
    EXPECT_EQ(0u, pool.GetTotalTxSize());
    EXPECT_EQ(0u, pool.GetTransactionsUpdated());

    const CTransaction tx1 = Spend({COutPoint(Fund(2, COIN), 0), COutPoint(Fund(1, COIN), 0)}, 1, COIN);
    const CTransaction tx2 = Spend({COutPoint(tx1.GetHash(), 0)}, 3, COIN / 4);
    Add(tx1);
    Add(tx2);

    EXPECT_EQ(2u, pool.size());
    EXPECT_EQ(::GetSerializeSize(tx1, SER_NETWORK, PROTOCOL_VERSION) + ::GetSerializeSize(tx2, SER_NETWORK, PROTOCOL_VERSION),
              pool.GetTotalTxSize());
    // Each addition raises the counter by one, and AddTransactionsUpdated adds its argument on
    // top: 2 + 5 = 7.
    EXPECT_EQ(2u, pool.GetTransactionsUpdated());
    pool.AddTransactionsUpdated(5);
    EXPECT_EQ(7u, pool.GetTransactionsUpdated());

    EXPECT_TRUE(pool.exists(tx1.GetHash()));
    EXPECT_FALSE(pool.exists(uint256(12345)));
    CTransaction txOut;
    EXPECT_TRUE(pool.lookup(tx2.GetHash(), txOut));
    EXPECT_EQ(tx2, txOut);
    EXPECT_EQ(tx2.vout.size(), txOut.vout.size());
    EXPECT_FALSE(pool.lookup(uint256(12345), txOut));

    std::vector<uint256> vtxid(3, uint256(7)); // stale contents are cleared
    pool.queryHashes(vtxid);
    ASSERT_EQ(2u, vtxid.size());
    EXPECT_TRUE(std::is_sorted(vtxid.begin(), vtxid.end()));
    EXPECT_EQ((std::set<uint256>{tx1.GetHash(), tx2.GetHash()}), std::set<uint256>(vtxid.begin(), vtxid.end()));

    // Every input is indexed to its spender.
    {
        LOCK(pool.cs);
        // One index entry per input: two for tx1 and one for tx2.
        ASSERT_EQ(3u, pool.mapNextTx.size());
        for (const CTransaction* ptx : {&tx1, &tx2}) {
            for (unsigned int i = 0; i < ptx->vin.size(); i++) {
                std::map<COutPoint, CInPoint>::const_iterator it = pool.mapNextTx.find(ptx->vin[i].prevout);
                ASSERT_NE(pool.mapNextTx.end(), it);
                EXPECT_EQ(ptx->GetHash(), it->second.ptx->GetHash());
                EXPECT_EQ(i, it->second.n);
            }
        }
    }
    CheckPool();
}

TEST_F(mempool_tests, adding_the_same_transaction_twice_counts_it_once)
{
    const std::vector<CTransaction> chain = AddChain(2);
    const uint64_t nSize = pool.GetTotalTxSize();
    // The second addition replaces the entry, as the new fee of 5000 shows below, but it must not
    // add the transaction's size again or create further index entries.
    Add(chain[0], 5000);
    EXPECT_EQ(2u, pool.size());
    EXPECT_EQ(nSize, pool.GetTotalTxSize());
    {
        LOCK(pool.cs);
        EXPECT_EQ(2u, pool.mapNextTx.size());
        EXPECT_EQ(5000, pool.mapTx.find(chain[0].GetHash())->second.GetFee());
    }
    // The check compares addresses: an index entry must point at the transaction held in the
    // current pool entry. An equal copy elsewhere would not do, which matters after an entry has
    // been replaced.
    CheckPool();

    // Removing it afterwards must leave the size at what the other transaction accounts for.
    std::list<CTransaction> removed;
    pool.remove(chain[0], removed, true);
    EXPECT_EQ(0u, pool.size());
    EXPECT_EQ(0u, pool.GetTotalTxSize());
}

TEST_F(mempool_tests, remove_with_and_without_recursion)
{
    // parent -> child -> grandchild, and the parent has a second child.
    const CTransaction parent = Spend({COutPoint(Fund(1, 10 * COIN), 0)}, 2, 4 * COIN);
    const CTransaction child = Spend({COutPoint(parent.GetHash(), 0)}, 1, 3 * COIN);
    const CTransaction grandchild = Spend({COutPoint(child.GetHash(), 0)}, 1, 2 * COIN);
    const CTransaction child2 = Spend({COutPoint(parent.GetHash(), 1)}, 1, 3 * COIN);
    const CTransaction unrelated = Spend({COutPoint(Fund(1, COIN), 0)}, 1, COIN / 2);

    struct Case {
        const char* name;
        const CTransaction* ptxRemove;
        bool fRecursive;
        bool fRemoveFromPoolFirst; // the transaction already left the pool (a disconnected block's)
        std::set<uint256> setRemoved;
    };
    // The tree has four related transactions plus an unrelated one. A recursive removal follows
    // the outputs of the given transaction to their spenders, so it still finds the children when
    // the transaction itself has left the pool; in that case the transaction is not reported as
    // removed.
    const Case cases[] = {
        {"recursive from the top", &parent, true, false,
         {parent.GetHash(), child.GetHash(), grandchild.GetHash(), child2.GetHash()}},
        {"recursive from the middle", &child, true, false, {child.GetHash(), grandchild.GetHash()}},
        {"without recursion", &parent, false, false, {parent.GetHash()}},
        {"recursive, already out of the pool", &parent, true, true,
         {child.GetHash(), grandchild.GetHash(), child2.GetHash()}},
        {"without recursion, already out of the pool", &parent, false, true, {}},
        {"absent transaction", &unrelated, true, true, {}},
    };
    for (const Case& c : cases) {
        CTxMemPool poolCase(CFeeRate(10000));
        for (const CTransaction* ptx : {&parent, &child, &grandchild, &child2, &unrelated})
            poolCase.addUnchecked(ptx->GetHash(), CTxMemPoolEntry(*ptx, 1000, 0, 0.0, TIP_HEIGHT));
        std::list<CTransaction> discard;
        // Not recursive, so the children stay behind as they do when only their parent has gone.
        // The counts below are taken after this step, so that it does not enter into the expected
        // differences.
        if (c.fRemoveFromPoolFirst) poolCase.remove(*c.ptxRemove, discard, false);
        const unsigned int nPoolBefore = poolCase.size();
        const unsigned int nUpdatedBefore = poolCase.GetTransactionsUpdated();

        std::list<CTransaction> removed;
        removed.push_back(unrelated); // appended to, not replaced
        poolCase.remove(*c.ptxRemove, removed, c.fRecursive);

        ASSERT_FALSE(removed.empty());
        EXPECT_EQ(unrelated, removed.front()) << c.name;
        removed.pop_front();
        EXPECT_EQ(c.setRemoved, Ids(removed)) << c.name;
        // The set comparison cannot see a transaction reported twice, so the length of the list is
        // compared too.
        EXPECT_EQ(c.setRemoved.size(), removed.size()) << c.name;
        // For the parent already out of the pool, four transactions are present before the call
        // and three leave, so one remains. The update counter goes up by three, from 6 (five
        // additions and the first removal) to 9.
        EXPECT_EQ(nPoolBefore - c.setRemoved.size(), poolCase.size()) << c.name;
        EXPECT_EQ(nUpdatedBefore + c.setRemoved.size(), poolCase.GetTransactionsUpdated()) << c.name;
        // Nothing that left stays indexed, and what stayed keeps its index entries and size.
        uint64_t nSize = 0;
        unsigned int nInputs = 0;
        // The totals are recomputed from the entries that remain, then compared with the running
        // size and with the number of index entries. A leftover or lost index entry shows up as a
        // difference in count.
        LOCK(poolCase.cs);
        for (const auto& item : poolCase.mapTx) {
            nSize += item.second.GetTxSize();
            nInputs += item.second.GetTx().vin.size();
        }
        EXPECT_EQ(nSize, poolCase.GetTotalTxSize()) << c.name;
        EXPECT_EQ(nInputs, poolCase.mapNextTx.size()) << c.name;
        for (const auto& item : poolCase.mapNextTx)
            EXPECT_TRUE(poolCase.mapTx.count(item.second.ptx->GetHash())) << c.name;
    }
}

TEST_F(mempool_tests, recursive_removal_reaches_parents_before_children)
{
    const std::vector<CTransaction> chain = AddChain(6);
    std::list<CTransaction> removed;
    pool.remove(chain[0], removed, true);
    // Stops the test on a length mismatch, since the loop below advances an iterator through
    // removed once per chain element and would otherwise run past its end.
    ASSERT_EQ(chain.size(), removed.size());
    std::list<CTransaction>::const_iterator it = removed.begin();
    for (const CTransaction& tx : chain)
        EXPECT_EQ(tx, *it++);
}

TEST_F(mempool_tests, remove_conflicts_takes_only_other_spenders_and_their_descendants)
{
    const uint256 idFund = Fund(2, 5 * COIN);
    // The pool spends output 0 twice over (through a chain) and output 1 once.
    const CTransaction poolSpend0 = Spend({COutPoint(idFund, 0)}, 1, 4 * COIN);
    const CTransaction poolChild = Spend({COutPoint(poolSpend0.GetHash(), 0)}, 1, 3 * COIN);
    const CTransaction poolSpend1 = Spend({COutPoint(idFund, 1)}, 1, 4 * COIN);
    Add(poolSpend0);
    Add(poolChild);
    Add(poolSpend1);

    // A block transaction spending output 0 differently conflicts with poolSpend0 and its child.
    const CTransaction blockSpend0 = Spend({COutPoint(idFund, 0)}, 2, 2 * COIN);
    std::list<CTransaction> conflicts;
    // The conflict is found through the shared prevout: the index names poolSpend0 as spender of
    // output 0, and its id differs from that of the block transaction. poolChild goes too, since
    // the output it spends would no longer exist. poolSpend1 uses another output of the same
    // record and stays.
    pool.removeConflicts(blockSpend0, conflicts);
    EXPECT_EQ((std::set<uint256>{poolSpend0.GetHash(), poolChild.GetHash()}), Ids(conflicts));
    EXPECT_EQ((std::set<uint256>{poolSpend1.GetHash()}), PoolIds());

    // A transaction never conflicts with itself.
    conflicts.clear();
    pool.removeConflicts(poolSpend1, conflicts);
    EXPECT_TRUE(conflicts.empty());
    EXPECT_TRUE(pool.exists(poolSpend1.GetHash()));
    CheckPool();
}

TEST_F(mempool_tests, remove_for_block_keeps_children_and_drops_conflicts)
{
    const uint256 idFund = Fund(2, 5 * COIN);
    const CTransaction parent = Spend({COutPoint(idFund, 0)}, 1, 4 * COIN);
    const CTransaction child = Spend({COutPoint(parent.GetHash(), 0)}, 1, 3 * COIN);
    const CTransaction poolSpend1 = Spend({COutPoint(idFund, 1)}, 1, 4 * COIN);
    const CTransaction poolSpend1Child = Spend({COutPoint(poolSpend1.GetHash(), 0)}, 1, 3 * COIN);
    const CTransaction unrelated = Spend({COutPoint(Fund(1, COIN), 0)}, 1, COIN / 2);
    for (const CTransaction* ptx : {&parent, &child, &poolSpend1, &poolSpend1Child, &unrelated})
        Add(*ptx);

    CMutableTransaction coinbase;
    // One default input has a null prevout, which makes this a coinbase; it spends nothing that a
    // pool transaction could compete for.
    coinbase.vin.resize(1);
    coinbase.vout.push_back(CTxOut(50 * COIN, CScript() << OP_TRUE));
    const CTransaction blockSpend1 = Spend({COutPoint(idFund, 1)}, 1, COIN);
    const std::vector<CTransaction> vtx{CTransaction(coinbase), parent, blockSpend1};

    std::list<CTransaction> conflicts;
    // parent is confirmed, so it leaves alone and is not listed as a conflict, while child stays.
    // blockSpend1 was never in the pool but takes the output poolSpend1 spends, so poolSpend1 goes
    // together with its child.
    pool.removeForBlock(vtx, TIP_HEIGHT + 1, conflicts);
    EXPECT_EQ((std::set<uint256>{poolSpend1.GetHash(), poolSpend1Child.GetHash()}), Ids(conflicts));
    EXPECT_EQ((std::set<uint256>{child.GetHash(), unrelated.GetHash()}), PoolIds());

    // The pool now sits on the block: the parent's outputs are coins.
    {
        // child has lost its pool parent, so the consistency check now looks for its input in the
        // view and would stop there without this record. Each modifier sits in its own scope so
        // that its change is finished before view is used again.
        CCoinsModifier coins = view.ModifyCoins(parent.GetHash());
        coins->FromTx(parent, TIP_HEIGHT + 1);
    }
    {
        CCoinsModifier coins = view.ModifyCoins(idFund);
        coins->Spend(0);
    }
    CheckPool();
}

TEST_F(mempool_tests, prioritisation_lasts_until_a_block_confirms_the_transaction)
{
    const std::vector<CTransaction> chain = AddChain(1);
    const CTransaction tx = Spend({COutPoint(Fund(1, COIN), 0)}, 1, COIN / 2);
    const uint256 hash = tx.GetHash();

    double dPriority = 1.5;
    CAmount nFee = 7;
    // With no adjustment stored, both values come back as they were passed in.
    pool.ApplyDeltas(hash, dPriority, nFee);
    EXPECT_EQ(1.5, dPriority);
    EXPECT_EQ(7, nFee);

    // Before the transaction arrives, adding up.
    pool.PrioritiseTransaction(hash, hash.ToString(), 1000.0, 10000000);
    pool.PrioritiseTransaction(hash, hash.ToString(), -1.0, -1);
    // ApplyDeltas adds the stored sums to the caller's values: 1.5 + 1000 - 1 = 1000.5 for the
    // priority and 7 + 10000000 - 1 = 10000006 for the fee. Starting from zero, as further down,
    // the same sums give 999 and 9999999.
    pool.ApplyDeltas(hash, dPriority, nFee);
    EXPECT_EQ(1000.5, dPriority);
    EXPECT_EQ(10000006, nFee);

    // Arriving and leaving the pool other than by a block keeps them.
    Add(tx);
    std::list<CTransaction> removed;
    pool.remove(tx, removed, true);
    dPriority = 0;
    nFee = 0;
    pool.ApplyDeltas(hash, dPriority, nFee);
    EXPECT_EQ(999.0, dPriority);
    EXPECT_EQ(9999999, nFee);

    // A block that confirms it drops them, whether or not it was in the pool then; others stay.
    pool.PrioritiseTransaction(chain[0].GetHash(), chain[0].GetHash().ToString(), 5.0, 5);
    std::list<CTransaction> conflicts;
    // tx was removed from the pool above, so this block confirms a transaction the pool does not
    // hold; its adjustment must go all the same. chain[0] is not in the block and keeps its own.
    pool.removeForBlock({tx}, TIP_HEIGHT + 1, conflicts);
    dPriority = 0;
    nFee = 0;
    pool.ApplyDeltas(hash, dPriority, nFee);
    EXPECT_EQ(0.0, dPriority);
    EXPECT_EQ(0, nFee);
    pool.ApplyDeltas(chain[0].GetHash(), dPriority, nFee);
    EXPECT_EQ(5.0, dPriority);
    EXPECT_EQ(5, nFee);

    pool.ClearPrioritisation(chain[0].GetHash());
    dPriority = 0;
    nFee = 0;
    pool.ApplyDeltas(chain[0].GetHash(), dPriority, nFee);
    EXPECT_EQ(0, nFee);
}

TEST_F(mempool_tests, relay_fee_is_waived_for_a_positive_adjustment_of_the_node_pool)
{
    const CTransaction tx = Spend({COutPoint(uint256(0xabc), 0)}, 1, COIN);
    const CAmount nFeeUsual = GetMinRelayFee(tx, 2000, false);
    EXPECT_GT(nFeeUsual, 0);
    // GetMinRelayFee consults the global mempool, not the fixture's pool, so the adjustment has to
    // be made there. The transaction need not be in the pool, and a fee adjustment of 1 is already
    // enough to waive the fee.
    mempool.PrioritiseTransaction(tx.GetHash(), tx.GetHash().ToString(), 0.0, 1);
    EXPECT_EQ(0, GetMinRelayFee(tx, 2000, false));
    // Adjustments add up, so without clearing first the next one would give 1 - 1 = 0 and test a
    // zero sum instead of a negative one. The last clearing keeps the entry from reaching other
    // tests through the global pool.
    mempool.ClearPrioritisation(tx.GetHash());
    mempool.PrioritiseTransaction(tx.GetHash(), tx.GetHash().ToString(), -5.0, -1);
    EXPECT_EQ(nFeeUsual, GetMinRelayFee(tx, 2000, false));
    mempool.ClearPrioritisation(tx.GetHash());
}

// A coinbase or coin stake output may be spent once the height difference reaches the maturity. On
// the main network, with 15 and a height of 1000, a record at 986 (age 14) is too young and its
// spender is removed, while one at 985 (age 15) is kept. Ordinary outputs have no such limit.
TEST_F(mempool_tests, coinbase_and_coin_stake_spends_at_the_maturity_boundary)
{
    struct Network {
        CBaseChainParams::Network network;
        int nMaturity;
    };
    const unsigned int nDisconnected = 1000; // height of the block just disconnected
    for (const Network& net : {Network{CBaseChainParams::MAIN, 15}, Network{CBaseChainParams::TESTNET, 25}}) {
        // The maturity comes from the selected parameters, so the network is switched before the
        // cases are built and run. TearDown selects the unit test network again afterwards.
        SelectParams(net.network);
        ASSERT_EQ(net.nMaturity, Params().CoinbaseMaturity());

        struct Case {
            const char* name;
            bool fCoinBase, fCoinStake;
            int nAge; // blocks between the record and the disconnected block
            bool fRemoved;
        };
        const Case cases[] = {
            {"coinbase one block too young", true, false, net.nMaturity - 1, true},
            {"coinbase just mature", true, false, net.nMaturity, false},
            {"coin stake one block too young", false, true, net.nMaturity - 1, true},
            {"coin stake just mature", false, true, net.nMaturity, false},
            {"coin stake from the disconnected height", false, true, 0, true},
            {"ordinary output, one block old", false, false, 1, false},
        };
        for (const Case& c : cases) {
            CTxMemPool poolCase(CFeeRate(10000));
            // The cast keeps the subtraction signed, matching the int height that Fund takes.
            const uint256 idFund = Fund(1, 10 * COIN, (int)nDisconnected - c.nAge, c.fCoinBase, c.fCoinStake);
            // An ordinary input beside the one under test, and a pool child that must go with it.
            const CTransaction tx = Spend({COutPoint(Fund(1, COIN), 0), COutPoint(idFund, 0)}, 1, COIN);
            const CTransaction txChild = Spend({COutPoint(tx.GetHash(), 0)}, 1, COIN / 2);
            poolCase.addUnchecked(tx.GetHash(), CTxMemPoolEntry(tx, 0, 0, 0.0, TIP_HEIGHT));
            poolCase.addUnchecked(txChild.GetHash(), CTxMemPoolEntry(txChild, 0, 0, 0.0, TIP_HEIGHT));

            poolCase.removeCoinbaseSpends(&view, nDisconnected);
            EXPECT_EQ(!c.fRemoved, poolCase.exists(tx.GetHash())) << c.name << " maturity " << net.nMaturity;
            EXPECT_EQ(!c.fRemoved, poolCase.exists(txChild.GetHash())) << c.name << " maturity " << net.nMaturity;
        }
    }
}

TEST_F(mempool_tests, coinbase_spends_with_an_unknown_input_are_removed)
{
    const CTransaction tx = Spend({COutPoint(uint256(0xdead), 0)}, 1, COIN);
    Add(tx);
    // The view has no record of the input and the pool holds no parent for it. With the
    // consistency check off, such a transaction is removed rather than stopping the process.
    pool.removeCoinbaseSpends(&view, TIP_HEIGHT);
    EXPECT_FALSE(pool.exists(tx.GetHash()));
}

TEST_F(mempool_tests, check_passes_on_a_consistent_pool)
{
    // Chains added with children before parents in id order, fan-outs and a transaction with
    // two pool parents.
    std::vector<CTransaction> chainA = AddChain(8, 2);
    std::vector<CTransaction> chainB = AddChain(5);
    // Spends the free output 1 at the end of chainA and the last output of chainB. The first has
    // been halved eight times, to about 100 / 256 = 0.39 COIN, so it is the chainB input of nearly
    // 100 COIN that covers the 1 COIN output.
    const CTransaction join = Spend({COutPoint(chainA.back().GetHash(), 1), COutPoint(chainB.back().GetHash(), 0)}, 1, COIN);
    Add(join);
    CheckPool();

    // With the check off, nothing is looked at at all.
    pool.setSanityCheck(false);
    {
        LOCK(pool.cs);
        // An empty index would fail the check at the first input examined, so a normal return from
        // check() shows that it did not look.
        pool.mapNextTx.clear();
    }
    LOCK(cs_main);
    // Called directly because CheckPool would switch the check on again.
    pool.check(&view);
}

TEST_F(mempool_tests, get_coins_and_have_coins_of_the_pool_view)
{
    CMutableTransaction mstake;
    mstake.vin.push_back(CTxIn(COutPoint(Fund(1, 10 * COIN), 0)));
    // An empty first output, followed by at least one more and with a real input, marks the
    // transaction as a coin stake.
    mstake.vout.push_back(CTxOut(0, CScript()));
    mstake.vout.push_back(CTxOut(11 * COIN, CScript() << OP_TRUE));
    mstake.vout.push_back(CTxOut(0, CScript() << OP_RETURN));
    const CTransaction stake(mstake);
    ASSERT_TRUE(stake.IsCoinStake());
    Add(stake);

    // A record whose only output is spent counts as absent for the view over the pool, even though
    // it was once written to the cache.
    const uint256 idSpent = Fund(1, COIN);
    {
        CCoinsModifier coins = view.ModifyCoins(idSpent);
        coins->Spend(0);
    }
    const uint256 idUnspent = Fund(2, COIN);

    CCoinsViewMemPool viewPool(&view, pool);
    CCoins coins;
    ASSERT_TRUE(viewPool.GetCoins(stake.GetHash(), coins));
    EXPECT_EQ((int)MEMPOOL_HEIGHT, coins.nHeight);
    // Pins the height given to unconfirmed coins to 2^31 - 1, the largest 32-bit signed value, so
    // the cast to int above loses nothing.
    EXPECT_EQ(2147483647, coins.nHeight);
    EXPECT_TRUE(coins.fCoinStake);
    EXPECT_FALSE(coins.fCoinBase);
    EXPECT_TRUE(coins.IsAvailable(1));
    EXPECT_EQ(2u, coins.vout.size()); // the unspendable last output is gone
    EXPECT_TRUE(viewPool.HaveCoins(stake.GetHash()));

    EXPECT_FALSE(viewPool.GetCoins(idSpent, coins));
    EXPECT_FALSE(viewPool.HaveCoins(idSpent));
    ASSERT_TRUE(viewPool.GetCoins(idUnspent, coins));
    EXPECT_EQ(50, coins.nHeight);
    EXPECT_TRUE(viewPool.HaveCoins(idUnspent));
    EXPECT_FALSE(viewPool.GetCoins(uint256(0xdead), coins));
    EXPECT_FALSE(viewPool.HaveCoins(uint256(0xdead)));

    // A pool transaction is seen even when the view below has a pruned record of it.
    {
        CCoinsModifier pruned = view.ModifyCoins(stake.GetHash());
        pruned->Clear();
    }
    // The pool is asked before the view below it; the other way round, the cleared record would
    // hide the transaction.
    EXPECT_TRUE(viewPool.GetCoins(stake.GetHash(), coins));
}

TEST_F(mempool_tests, prune_spent_marks_what_pool_transactions_spend)
{
    const uint256 idFund = Fund(4, COIN);
    Add(Spend({COutPoint(idFund, 1), COutPoint(idFund, 3)}, 1, COIN));
    // Spends output 0 of a different record. Output 0 of idFund must stay available, so the match
    // has to be on id and output number together.
    Add(Spend({COutPoint(Fund(1, COIN), 0)}, 1, COIN));
    // pruneSpent marks outputs in the object it is given, so it works on a copy and the record in
    // the view keeps its four outputs.
    CCoins coins = *view.AccessCoins(idFund);
    pool.pruneSpent(idFund, coins);
    EXPECT_TRUE(coins.IsAvailable(0));
    EXPECT_FALSE(coins.IsAvailable(1));
    EXPECT_TRUE(coins.IsAvailable(2));
    EXPECT_FALSE(coins.IsAvailable(3));
}

TEST_F(mempool_tests, entry_priority_grows_with_height_and_falls_below_the_entry_height)
{
    const CTransaction tx = Spend({COutPoint(Fund(1, 10 * COIN), 0)}, 2, 2 * COIN);
    const CAmount nFee = 10000;
    const CTxMemPoolEntry entry(tx, nFee, 1234, 500.0, 200);
    // The value going in is taken as outputs plus stated fee, 4 COIN + 10000, although the funded
    // record holds 10 COIN: the entry knows only the transaction and the fee it was given. Each
    // block of age adds this amount divided by the modified size.
    const double dPerBlock = (double)(4 * COIN + nFee) / tx.CalculateModifiedSize();
    EXPECT_EQ(::GetSerializeSize(tx, SER_NETWORK, PROTOCOL_VERSION), entry.GetTxSize());
    EXPECT_EQ(1234, entry.GetTime());
    EXPECT_EQ(200u, entry.GetHeight());

    struct Case {
        unsigned int nHeight;
        double dExpected;
    };
    // Priority is linear in the height around the entry height of 200. At 190 the difference must
    // be -10; the heights are unsigned, so a plain subtraction would wrap to a huge positive
    // number.
    for (const Case& c : {Case{200, 500.0}, Case{201, 500.0 + dPerBlock}, Case{210, 500.0 + 10 * dPerBlock},
                          Case{190, 500.0 - 10 * dPerBlock}}) {
        EXPECT_DOUBLE_EQ(c.dExpected, entry.GetPriority(c.nHeight)) << "height " << c.nHeight;
    }

    const CTxMemPoolEntry entryDefault;
    EXPECT_EQ(MEMPOOL_HEIGHT, entryDefault.GetHeight());
    EXPECT_EQ(0u, entryDefault.GetTxSize());
    EXPECT_EQ(0, entryDefault.GetFee());
    // A default entry has no size, and dividing by zero would give infinity or NaN instead of a
    // usable priority.
    EXPECT_TRUE(std::isfinite(entryDefault.GetPriority(TIP_HEIGHT)));
}

// Broken pools: each stops the check at its assertion.
class mempool_death_tests : public mempool_tests
{
};

// EXPECT_DEATH runs its statement in a child process, so the damage never reaches the parent's
// pool and one chain serves all cases. In the threadsafe style the child starts the test again
// from the top, setup included.
TEST_F(mempool_death_tests, check_stops_on_broken_pools)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        const char* name;
        // A regular expression searched for in the error output of the dying process, hence the
        // escaped parentheses and brackets.
        const char* pszAssertion;
        // A plain function pointer, so the lambdas cannot capture anything. They can still call
        // Spend because it is static, and they reach the pool and the chain through their
        // parameters.
        void (*breakPool)(CTxMemPool& pool, const std::vector<CTransaction>& chain);
    };
    const Case cases[] = {
        {"input index entry missing", "it3 != mapNextTx.end\\(\\)",
         [](CTxMemPool& p, const std::vector<CTransaction>& chain) { p.mapNextTx.erase(chain[1].vin[0].prevout); }},
        {"index entry points at another transaction", "it3->second.ptx == &tx",
         [](CTxMemPool& p, const std::vector<CTransaction>& chain) {
             // A live pool transaction, but not the one that spends this prevout, so only the
             // address comparison fails.
             p.mapNextTx[chain[1].vin[0].prevout].ptx = &p.mapTx.find(chain[2].GetHash())->second.GetTx();
         }},
        {"index entry with a wrong input number", "it3->second.n == i",
         [](CTxMemPool& p, const std::vector<CTransaction>& chain) { p.mapNextTx[chain[1].vin[0].prevout].n = 5; }},
        {"stray index entry", "it->first == it->second.ptx->vin\\[it->second.n\\].prevout",
         [](CTxMemPool& p, const std::vector<CTransaction>& chain) {
             // No transaction has this prevout as an input, so going through the inputs cannot
             // find it. It shows up when the index itself is walked and input 0 of chain[0] turns
             // out to spend something else.
             p.mapNextTx[COutPoint(uint256(77), 0)] = CInPoint(&p.mapTx.find(chain[0].GetHash())->second.GetTx(), 0);
         }},
        {"input of an unknown coin", "coins && coins->IsAvailable\\(txin.prevout.n\\)",
         [](CTxMemPool& p, const std::vector<CTransaction>&) {
             const CTransaction tx = Spend({COutPoint(uint256(0xdead), 0)}, 1, COIN);
             p.addUnchecked(tx.GetHash(), CTxMemPoolEntry(tx, 0, 0, 0.0, TIP_HEIGHT));
         }},
        {"input of a missing output of a pool parent", "tx2.vout.size\\(\\) > txin.prevout.n",
         [](CTxMemPool& p, const std::vector<CTransaction>& chain) {
             // chain[0] has one output, so number 9 is out of range: the parent is found in the
             // pool, but 1 > 9 fails.
             const CTransaction tx = Spend({COutPoint(chain[0].GetHash(), 9)}, 1, COIN);
             p.addUnchecked(tx.GetHash(), CTxMemPoolEntry(tx, 0, 0, 0.0, TIP_HEIGHT));
         }},
        {"spending more than the inputs hold", "CheckInputs",
         [](CTxMemPool& p, const std::vector<CTransaction>& chain) {
             // The last link holds 100 COIN - 3000, far below 1000 COIN. The input exists and is
             // indexed properly, which leaves the value check as the one that fails.
             const CTransaction tx = Spend({COutPoint(chain[2].GetHash(), 0)}, 1, 1000 * COIN);
             p.addUnchecked(tx.GetHash(), CTxMemPoolEntry(tx, 0, 0, 0.0, TIP_HEIGHT));
         }},
        {"size total off", "totalTxSize == checkTotal",
         [](CTxMemPool& p, const std::vector<CTransaction>& chain) {
             // The last of the chain dropped behind the pool's back, index entry included.
             p.mapNextTx.erase(chain[2].vin[0].prevout);
             // With entry and index both gone the rest of the pool is consistent, and chain[2] has
             // no child to miss it. Only the running total still includes its size.
             p.mapTx.erase(chain[2].GetHash());
         }},
    };
    const std::vector<CTransaction> chain = AddChain(3);
    // Shows that the pool passes before it is damaged, so a death below comes from the case's own
    // change.
    CheckPool();
    for (const Case& c : cases) {
        EXPECT_DEATH(
            {
                LOCK(pool.cs);
                c.breakPool(pool, chain);
                CheckPool();
            },
            c.pszAssertion)
            << c.name;
    }
}

TEST_F(mempool_death_tests, removing_coinbase_spends_with_an_unknown_input_stops_under_the_check)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const CTransaction tx = Spend({COutPoint(uint256(0xdead), 0)}, 1, COIN);
    Add(tx);
    // Set directly instead of through CheckPool, which would already stop on the unknown input.
    // With the check on, removeCoinbaseSpends asserts that the coins exist, where it would
    // otherwise remove the transaction.
    pool.setSanityCheck(true);
    EXPECT_DEATH(pool.removeCoinbaseSpends(&view, TIP_HEIGHT), "coins");
}
