/*
 * Checks the checkpoint tables and the functions that read them: the block check by height and
 * hash, the search for the last known checkpoint, the estimate of total blocks and the guess at
 * verification progress. Most functions come in two forms, one for the selected network's own
 * table and one taking a table, and the second is fed a made-up table with three checkpoints so
 * that the results can be worked out by hand. The tests share the global switch fEnabled, the
 * selected network and mapBlockIndex, which the fixture resets.
 */
#include "checkpoints.h"

#include "chain.h"
#include "chainparams.h"
#include "main.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

/** Restores the checkpoint switch and empties the block index after each test. */
class CheckpointsTests : public ::testing::Test
{
protected:
    void SetUp() override { SelectParams(CBaseChainParams::UNITTEST); }
    void TearDown() override
    {
        Checkpoints::fEnabled = true;
        UnloadBlockIndex();
    }

    /** An entry under hash in mapBlockIndex at nHeight (no parent links: the checkpoints look only by hash). */
    CBlockIndex* Insert(const uint256& hash, int nHeight)
    {
        CBlockIndex* pindex = new CBlockIndex();
        BlockMap::iterator mi = mapBlockIndex.insert(std::make_pair(hash, pindex)).first;
        // The pointer goes to the key stored in the map, not to the argument, which is often a
        // temporary that dies with the call. Insert each hash once: a repeated insert keeps the
        // first entry in the map and returns one that is not in it.
        pindex->phashBlock = &mi->first;
        pindex->nHeight = nHeight;
        return pindex;
    }
};

/** A table shaped like a grown network's: three checkpoints. */
struct CThreeCheckpoints {
    Checkpoints::MapCheckpoints map = {{2, uint256(0x22)}, {545, uint256(0x545)}, {3700, uint256(0x3700)}};
    // The record points at its sibling member map, so a copy of the struct would still refer to
    // the original's table. The numbers are the last checkpoint's time, the transactions up to it
    // and the transactions per day after it.
    Checkpoints::CheckpointData data = {&map, 1529674558, 3809, 253.0};
};

} // namespace

TEST_F(CheckpointsTests, EachNetworkHoldsItsGenesisBlock)
{
    const CBaseChainParams::Network networks[] = {CBaseChainParams::MAIN, CBaseChainParams::TESTNET,
                                                  CBaseChainParams::REGTEST, CBaseChainParams::UNITTEST};
    for (CBaseChainParams::Network network : networks) {
        SelectParams(network);
        const Checkpoints::CheckpointData& data = Checkpoints::Data();
        // Asserted rather than expected, because the next lines dereference begin().
        ASSERT_EQ(data.mapCheckpoints->size(), 1u) << network;
        EXPECT_EQ(data.mapCheckpoints->begin()->first, 0) << network;
        EXPECT_EQ(data.mapCheckpoints->begin()->second, Params().HashGenesisBlock()) << network;
        EXPECT_EQ(data.nTimeLastCheckpoint, Params().GenesisBlock().GetBlockTime()) << network;
        EXPECT_EQ(data.nTransactionsLastCheckpoint, 1) << network;
        // Addresses are compared: both ways of asking must give the same record, not an equal
        // copy.
        EXPECT_EQ(&data, &Checkpoints::GetCheckpointData(Params())) << network;

        EXPECT_TRUE(Checkpoints::CheckBlock(0, Params().HashGenesisBlock())) << network;
        EXPECT_FALSE(Checkpoints::CheckBlock(0, uint256(1))) << network;
        // Height 1 is not in the table, so any hash passes there.
        EXPECT_TRUE(Checkpoints::CheckBlock(1, uint256(1))) << network;
        EXPECT_EQ(Checkpoints::GetTotalBlocksEstimate(), 0) << network;
    }
    EXPECT_DOUBLE_EQ(Checkpoints::GetCheckpointData(Params(CBaseChainParams::MAIN)).fTransactionsPerDay, 253.0);
    EXPECT_DOUBLE_EQ(Checkpoints::GetCheckpointData(Params(CBaseChainParams::TESTNET)).fTransactionsPerDay, 0.0);
    EXPECT_DOUBLE_EQ(Checkpoints::GetCheckpointData(Params(CBaseChainParams::REGTEST)).fTransactionsPerDay, 0.0);
    // The unit-test network uses the main network's record itself.
    EXPECT_EQ(&Checkpoints::GetCheckpointData(Params(CBaseChainParams::UNITTEST)),
              &Checkpoints::GetCheckpointData(Params(CBaseChainParams::MAIN)));
}

TEST_F(CheckpointsTests, CheckBlockAgainstATable)
{
    CThreeCheckpoints three;
    EXPECT_TRUE(Checkpoints::CheckBlock(three.data, 545, uint256(0x545)));
    EXPECT_FALSE(Checkpoints::CheckBlock(three.data, 545, uint256(0x546)));
    EXPECT_TRUE(Checkpoints::CheckBlock(three.data, 546, uint256(0x546)));
    // Even the hash that belongs to 545 passes at 546, because the table is consulted by height
    // alone.
    EXPECT_TRUE(Checkpoints::CheckBlock(three.data, 546, uint256(0x545)));
    EXPECT_EQ(Checkpoints::GetTotalBlocksEstimate(three.data), 3700);

    // With the switch off the wrong hash at 545 is accepted and the estimate falls from 3700 to 0.
    // TearDown turns the switch on again.
    Checkpoints::fEnabled = false;
    EXPECT_TRUE(Checkpoints::CheckBlock(three.data, 545, uint256(0x546)));
    EXPECT_TRUE(Checkpoints::CheckBlock(0, uint256(1)));
    EXPECT_EQ(Checkpoints::GetTotalBlocksEstimate(three.data), 0);
}

TEST_F(CheckpointsTests, LastCheckpointIsTheHighestHeld)
{
    CThreeCheckpoints three;
    EXPECT_EQ(Checkpoints::GetLastCheckpoint(three.data), nullptr);
    CBlockIndex* p2 = Insert(uint256(0x22), 2);
    // Checkpoints 545 and 3700 are not in the index yet, so the answer is the highest one present,
    // not the highest one listed.
    EXPECT_EQ(Checkpoints::GetLastCheckpoint(three.data), p2);
    CBlockIndex* p545 = Insert(uint256(0x545), 545);
    EXPECT_EQ(Checkpoints::GetLastCheckpoint(three.data), p545);
    // A hash at a checkpoint height that is not the checkpoint does not count.
    Insert(uint256(0x3701), 3700);
    EXPECT_EQ(Checkpoints::GetLastCheckpoint(three.data), p545);

    Checkpoints::fEnabled = false;
    EXPECT_EQ(Checkpoints::GetLastCheckpoint(three.data), nullptr);
    // Needed before the next checks, since nullptr would otherwise come from the switch and not
    // from the missing genesis block.
    Checkpoints::fEnabled = true;

    // The selected network's own table: its genesis block once the index holds it.
    EXPECT_EQ(Checkpoints::GetLastCheckpoint(), nullptr);
    CBlockIndex* pgenesis = Insert(Params().HashGenesisBlock(), 0);
    EXPECT_EQ(Checkpoints::GetLastCheckpoint(), pgenesis);
}

TEST_F(CheckpointsTests, VerificationProgress)
{
    CThreeCheckpoints three;
    const int64_t nCheckpointTime = three.data.nTimeLastCheckpoint;
    CBlockIndex index;

    EXPECT_EQ(Checkpoints::GuessVerificationProgress(three.data, nullptr, true, nCheckpointTime), 0.0);
    EXPECT_EQ(Checkpoints::GuessVerificationProgress(nullptr), 0.0);

    // Progress is work done over work done plus work ahead. A transaction after the checkpoint
    // weighs 5 with signature checks and 1 without. Case three gives 1000 / (1000 + 2809 + 1265),
    // about 0.197. Before the checkpoint the time ahead runs from the checkpoint's time, past it
    // from the block's own time, here half a day.
    struct {
        unsigned int nChainTx;
        int64_t nBlockTime;
        bool fSigchecks;
        int64_t nNow;
        double fExpected;
    } const cases[] = {
        // At the last checkpoint, at its own time.
        {3809, nCheckpointTime, true, nCheckpointTime, 1.0},
        {3809, nCheckpointTime, false, nCheckpointTime, 1.0},
        // Before it, a day later: 2809 cheap transactions and a day of expensive ones still ahead.
        {1000, nCheckpointTime - 1000, true, nCheckpointTime + 86400, 1000.0 / (1000.0 + 2809.0 + 253.0 * 5.0)},
        {1000, nCheckpointTime - 1000, false, nCheckpointTime + 86400, 1000.0 / (1000.0 + 2809.0 + 253.0)},
        // Past it, half a day behind the clock.
        {5000, nCheckpointTime + 5000, true, nCheckpointTime + 5000 + 43200,
         (3809.0 + 1191.0 * 5.0) / (3809.0 + 1191.0 * 5.0 + 0.5 * 253.0 * 5.0)},
        {5000, nCheckpointTime + 5000, false, nCheckpointTime + 5000 + 43200, 5000.0 / (5000.0 + 0.5 * 253.0)},
        // Nothing yet, at the checkpoint's time: 0.
        {0, nCheckpointTime, true, nCheckpointTime, 0.0},
    };
    for (const auto& c : cases) {
        index.nChainTx = c.nChainTx;
        index.nTime = (unsigned int)c.nBlockTime;
        EXPECT_DOUBLE_EQ(Checkpoints::GuessVerificationProgress(three.data, &index, c.fSigchecks, c.nNow), c.fExpected)
            << c.nChainTx << " " << c.fSigchecks;
    }
}

TEST_F(CheckpointsTests, VerificationProgressWithoutRates)
{
    // No checkpoint transactions and no daily rate, as on the test networks.
    Checkpoints::MapCheckpoints map = {{0, uint256()}};
    // With a daily rate of 0 the long gap to the clock adds no work ahead, so 7 transactions done
    // give 35 / 35 = 1.
    const Checkpoints::CheckpointData data = {&map, 0, 0, 0.0};
    CBlockIndex index;
    index.nTime = 1600000000;

    index.nChainTx = 7;
    EXPECT_EQ(Checkpoints::GuessVerificationProgress(data, &index, true, 1700000000), 1.0);
    // 0 over 0 would be not-a-number; no progress is reported instead.
    index.nChainTx = 0;
    const double fProgress = Checkpoints::GuessVerificationProgress(data, &index, true, 1700000000);
    EXPECT_FALSE(std::isnan(fProgress));
    EXPECT_EQ(fProgress, 0.0);

    // The test networks' own records.
    for (CBaseChainParams::Network network : {CBaseChainParams::TESTNET, CBaseChainParams::REGTEST}) {
        SelectParams(network);
        // These records count one checkpoint transaction, so 5 done give (1 + 4 * 5) over the same
        // sum, which is 1. With 0 done the one transaction still lies ahead and the result is 0 /
        // 1.
        index.nChainTx = 5;
        EXPECT_EQ(Checkpoints::GuessVerificationProgress(&index), 1.0) << network;
        index.nChainTx = 0;
        EXPECT_EQ(Checkpoints::GuessVerificationProgress(&index), 0.0) << network;
    }
}

TEST(CheckpointsParamsTests, EachNetworksParametersReachItsRecord)
{
    for (CBaseChainParams::Network network : {CBaseChainParams::MAIN, CBaseChainParams::TESTNET, CBaseChainParams::REGTEST}) {
        const CChainParams& params = Params(network);
        EXPECT_EQ(&params.Checkpoints(), &Checkpoints::GetCheckpointData(params)) << network;
        // The lookup with at(0) throws when the key is missing, so its presence is asserted first.
        ASSERT_EQ(params.Checkpoints().mapCheckpoints->count(0), 1u) << network;
        EXPECT_EQ(params.Checkpoints().mapCheckpoints->at(0), params.HashGenesisBlock()) << network;
    }
}
