/*
 * Checks that one damaged signature fails a block however many script checks it holds, both on the
 * connecting thread alone and with worker threads. The setup matures one coinbase and splits it
 * into equal outputs of a single key, and SpendingBlock spends the first few of them. Blocks are
 * connected in check-only mode on throwaway views, so the same outputs serve all rounds. Workers
 * have to be started before a block is connected and joined before the global thread count is
 * restored.
 */
#include "test/chain_harness.h"

#include "connectblock.h"
#include "inputcheck.h"
#include "key.h"
#include "keystore.h"
#include "main.h"
#include "script/sign.h"
#include "script/standard.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include <boost/thread/thread.hpp>

namespace {

/**
 * A regression-test node holding mature pay-to-key-hash outputs of one key, and blocks on its
 * tip spending some of them, one input per transaction.
 */
class ConnectBlockWorkersTest : public ::testing::Test
{
protected:
    // Must not be below the largest spend count in the test, since spend i takes output i.
    static const int nOutputs = 40;
    std::unique_ptr<CChainHarness> node;
    CBasicKeyStore keystore;
    std::unique_ptr<CTransaction> ptxFunding;

    void SetUp() override
    {
        node.reset(new CChainHarness());
        fCheckBlockIndex = false;
        CKey key;
        key.MakeNewKey(true);
        keystore.AddKey(key);
        ASSERT_TRUE(node->MineBlock());
        const uint256 hashFunded = node->Tip()->GetBlockHash();
        // Buries the first mined block deep enough for its coinbase to be spent by the next block.
        for (int i = 0; i < Params().CoinbaseMaturity() + 1; i++)
            ASSERT_TRUE(node->MineBlock());
        CBlock blockFunded;
        {
            LOCK(cs_main);
            ASSERT_TRUE(ReadBlockFromDisk(blockFunded, mapBlockIndex[hashFunded]));
        }
        // The input is left unsigned, so the harness's coinbase script has to be spendable with an
        // empty script.
        CMutableTransaction fanout;
        fanout.vin.resize(1);
        fanout.vin[0].prevout = COutPoint(blockFunded.vtx[0].GetHash(), 0);
        for (int i = 0; i < nOutputs; i++)
            fanout.vout.push_back(CTxOut(90000, GetScriptForDestination(CTxDestination(key.GetPubKey().GetID()))));
        ASSERT_TRUE(node->MineBlock({fanout}));
        ptxFunding.reset(new CTransaction(fanout));
    }

    void TearDown() override { node.reset(); }

    /** nSpends signed spends, the one at nBad (if any) with a damaged signature. */
    CBlock SpendingBlock(int nSpends, int nBad)
    {
        std::vector<CMutableTransaction> vSpends;
        for (int i = 0; i < nSpends; i++) {
            CMutableTransaction spend;
            spend.vin.resize(1);
            spend.vin[0].prevout = COutPoint(ptxFunding->GetHash(), i);
            spend.vout.push_back(CTxOut(80000, CChainHarness::CoinbaseScript()));
            EXPECT_TRUE(SignSignature(keystore, *ptxFunding, spend, 0, SIGHASH_ALL));
            if (i == nBad) {
                CScript::const_iterator pc = spend.vin[0].scriptSig.begin();
                opcodetype opcode;
                std::vector<unsigned char> vchSig, vchPubKey;
                EXPECT_TRUE(spend.vin[0].scriptSig.GetOp(pc, opcode, vchSig));
                EXPECT_TRUE(spend.vin[0].scriptSig.GetOp(pc, opcode, vchPubKey));
                // Flips one bit inside the R value, beyond the leading DER bytes. The signature
                // stays well formed and fails in verification, not in parsing.
                vchSig[8] ^= 0x01;
                spend.vin[0].scriptSig = CScript() << vchSig << vchPubKey;
            }
            vSpends.push_back(spend);
        }
        return node->CreateBlock(vSpends);
    }
};

} // namespace

TEST_F(ConnectBlockWorkersTest, ScriptFailuresFailTheBlockWhetherHeldOrQueued)
{
    // 1 and 2 checks stay on the connecting thread, 3 and more go to the queue: the first three
    // at once, then sixteen at a time, and what is left when the last transaction is done.
    const int nSpendCounts[] = {1, 2, 3, 5, 12, 19, 20, 35, 40};
    for (int nPar : {1, 4}) {
        const int nSaved = nScriptCheckThreads;
        // A count of 0 turns the queue off, so with nPar 1 the checks run on the connecting
        // thread.
        nScriptCheckThreads = nPar > 1 ? nPar : 0;
        boost::thread_group workers;
        // One thread fewer than nPar, because the connecting thread works through the queue as
        // well.
        for (int i = 0; i < nPar - 1; i++)
            workers.create_thread([]() { scriptcheckqueue.Loop(); });
        for (int nSpends : nSpendCounts) {
            // No bad signature, then the first, the middle and the last. For one spend the last
            // three coincide.
            for (int nBad : {-1, 0, nSpends / 2, nSpends - 1}) {
                SCOPED_TRACE(testing::Message() << "par " << nPar << " spends " << nSpends << " bad " << nBad);
                const CBlock block = SpendingBlock(nSpends, nBad);
                LOCK(cs_main);
                CBlockIndex index(block);
                const uint256 hash = block.GetHash();
                index.phashBlock = &hash;
                index.pprev = chainActive.Tip();
                index.nHeight = chainActive.Height() + 1;
                CCoinsViewCache view(pcoinsTip);
                CValidationState state;
                const bool fConnected = ConnectBlock(block, state, &index, view, true);
                EXPECT_EQ(fConnected, nBad < 0);
                if (nBad >= 0) {
                    int nScore = 0;
                    EXPECT_TRUE(state.IsRejected(nScore));
                    EXPECT_EQ(nScore, 100);
                }
            }
        }
        // Loop() waits for work without end, so the interruption is what lets the join return.
        workers.interrupt_all();
        workers.join_all();
        nScriptCheckThreads = nSaved;
    }
}
