#include "spork.h"

#include "chain_harness.h"
#include "main.h"
#include "validationstate.h"

#include "sync.h"
#include "utiltime.h"

#include <gtest/gtest.h>

namespace {

class spork_tests : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SetMockTime(1600000000);
        LOCK(cs_mapSporks);
        mapSporksActive.clear();
    }
    void TearDown() override
    {
        SetMockTime(0);
        LOCK(cs_mapSporks);
        mapSporksActive.clear();
    }
};

TEST_F(spork_tests, built_in_defaults)
{
    const struct {
        int nID;
        int64_t nValue;
        bool fActive;
    } cases[] = {
        {SPORK_2_FLASHLOCK, 978307200, true},
        {SPORK_3_FLASHLOCK_BLOCK_FILTERING, 1424217600, true},
        {SPORK_5_MAX_VALUE, 1000, true},
        {SPORK_7_MASTERNODE_SCANNING, 4070908800, false},
        {SPORK_8_MASTERNODE_PAYMENT_ENFORCEMENT, 4070908800, false},
        {SPORK_9_MASTERNODE_BUDGET_ENFORCEMENT, 4070908800, false},
        {SPORK_10_MASTERNODE_PAY_UPDATED_NODES, 4070908800, false},
        {SPORK_11_RESET_BUDGET, 0, true},
        {SPORK_12_RECONSIDER_BLOCKS, 0, true},
        {SPORK_13_ENABLE_SUPERBLOCKS, 4070908800, false},
        {SPORK_14_NEW_PROTOCOL_ENFORCEMENT, 4070908800, false},
        {SPORK_15_NEW_PROTOCOL_ENFORCEMENT_2, 1530295200, true},
        {SPORK_16_MN_WINNER_MINIMUM_AGE, 1500, true},
        {10003, -1, false},
        {10005, -1, false},
        {0, -1, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.nValue, GetSporkValue(c.nID)) << c.nID;
        EXPECT_EQ(c.fActive, IsSporkActive(c.nID)) << c.nID;
    }
}

TEST_F(spork_tests, newest_message_overrides_the_default)
{
    {
        LOCK(cs_mapSporks);
        mapSporksActive[SPORK_8_MASTERNODE_PAYMENT_ENFORCEMENT] =
            CSporkMessage(SPORK_8_MASTERNODE_PAYMENT_ENFORCEMENT, 1599999999, 1599999000);
        mapSporksActive[SPORK_2_FLASHLOCK] = CSporkMessage(SPORK_2_FLASHLOCK, 1600000000, 1599999000);
        mapSporksActive[10003] = CSporkMessage(10003, 1, 1599999000);
    }
    EXPECT_TRUE(IsSporkActive(SPORK_8_MASTERNODE_PAYMENT_ENFORCEMENT));
    // A time equal to now is not yet earlier than now.
    EXPECT_FALSE(IsSporkActive(SPORK_2_FLASHLOCK));
    // Ids outside the table stay off whatever was received.
    EXPECT_EQ(-1, GetSporkValue(10003));
    EXPECT_FALSE(IsSporkActive(10003));
}

TEST(spork_reprocess_tests, reconsiders_recent_rejections_and_replays_the_tip)
{
    CChainHarness harness;
    for (int i = 0; i < 5; i++)
        ASSERT_TRUE(harness.MineBlock());
    CBlockIndex* pindexTip = harness.Tip();
    ASSERT_EQ(5, pindexTip->nHeight);

    // Disconnected blocks + 1 and connected again: the same tip.
    ReprocessBlocks(1);
    EXPECT_EQ(pindexTip, harness.Tip());

    // A block this node refused recently is reconsidered and becomes the tip again; one refused
    // before the window is not.
    {
        LOCK(cs_main);
        CValidationState state;
        ASSERT_TRUE(InvalidateBlock(state, pindexTip));
            }
    ASSERT_EQ(4, harness.Tip()->nHeight);
    {
        LOCK(cs_main);
        mapRejectedBlocks[pindexTip->GetBlockHash()] = GetTime() - 301;
    }
    ReprocessBlocks(1);
    EXPECT_EQ(4, harness.Tip()->nHeight);
    {
        LOCK(cs_main);
        mapRejectedBlocks[pindexTip->GetBlockHash()] = GetTime() - 299;
    }
    ReprocessBlocks(1);
    EXPECT_EQ(pindexTip, harness.Tip());
    LOCK(cs_main);
    mapRejectedBlocks.clear();
}

} // namespace
