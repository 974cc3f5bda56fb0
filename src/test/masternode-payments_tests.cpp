#include "masternode-payments.h"

#include "blockcheck.h"
#include "chain.h"
#include "chainparams.h"
#include "main.h"
#include "masternode-sync.h"
#include "primitives/block.h"
#include "spork.h"
#include "sync.h"

#include <gtest/gtest.h>

namespace {

// The payee and block-value rules on the main network while no payment votes are known.
class masternode_payments_tests : public ::testing::Test
{
protected:
    CBlockIndex indexTip;
    uint256 hashTip = uint256(0x3131);

    void SetUp() override
    {
        SelectParams(CBaseChainParams::MAIN);
        masternodeSync.Reset();
        indexTip.phashBlock = &hashTip;
    }

    void TearDown() override
    {
        LOCK(cs_main);
        chainActive.SetTip(nullptr);
        masternodeSync.Reset();
        SelectParams(CBaseChainParams::UNITTEST);
    }

    CBlock BlockOnTip() const
    {
        CBlock block;
        block.hashPrevBlock = hashTip;
        return block;
    }
};

TEST_F(masternode_payments_tests, block_value_while_not_synced_follows_the_budget_cycle)
{
    LOCK(cs_main);
    const CAmount nExpected = 10 * COIN;
    const struct {
        int nHeight; // of the block checked
        CAmount nMinted;
        bool fValid;
    } cases[] = {
        {43200, nExpected + 1, true},    {43299, nExpected + 1, true}, {43300, nExpected + 1, false},
        {43300, nExpected, true},        {86400, 1000 * COIN, true},   {86399, nExpected + 1, false},
    };
    for (const auto& c : cases) {
        indexTip.nHeight = c.nHeight - 1;
        chainActive.SetTip(&indexTip);
        EXPECT_EQ(c.fValid, IsBlockValueValid(BlockOnTip(), nExpected, c.nMinted)) << c.nHeight << " " << c.nMinted;
    }

    // A parent outside the block index counts as height 0, the start of a cycle.
    CBlock orphan;
    orphan.hashPrevBlock = uint256(0x4444);
    EXPECT_TRUE(IsBlockValueValid(orphan, nExpected, nExpected * 5));

    // Once synced only the expected value passes (no superblocks are known).
    masternodeSync.RequestedMasternodeAssets = SYNC_FINISHED;
    indexTip.nHeight = 43199;
    EXPECT_FALSE(IsBlockValueValid(BlockOnTip(), nExpected, nExpected + 1));
    EXPECT_TRUE(IsBlockValueValid(BlockOnTip(), nExpected, nExpected));

    // Without a tip nothing is refused.
    chainActive.SetTip(nullptr);
    EXPECT_TRUE(IsBlockValueValid(BlockOnTip(), 0, 1000 * COIN));
}

TEST_F(masternode_payments_tests, payee_and_filling_without_votes)
{
    LOCK(cs_main);
    // Not synced: accepted without a look, also a block without transactions.
    EXPECT_TRUE(IsBlockPayeeValid(CBlock(), 5000));
    masternodeSync.RequestedMasternodeAssets = SYNC_FINISHED;
    EXPECT_TRUE(IsBlockPayeeValid(CBlock(), 5000));

    // No tally and no masternode: the reward transaction is left as it was.
    indexTip.nHeight = 5000;
    chainActive.SetTip(&indexTip);
    CMutableTransaction tx;
    tx.vout.resize(2);
    tx.vout[1].nValue = 7 * COIN;
    FillBlockPayee(tx, 0, true);
    ASSERT_EQ(2u, tx.vout.size());
    EXPECT_EQ(7 * COIN, tx.vout[1].nValue);

    // The developer address decodes on the main network only.
    EXPECT_FALSE(GetDeveloperScript().empty());
    SelectParams(CBaseChainParams::TESTNET);
    EXPECT_TRUE(GetDeveloperScript().empty());
}

} // namespace
