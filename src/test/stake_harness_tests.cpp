#include "test/stake_harness.h"

#include "chain.h"
#include "chainparams.h"
#include "main.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

/** The unit-test network without the work search, so that the work phase costs no hashing. */
class StakeHarnessTest : public ::testing::Test
{
protected:
    void TearDown() override { ModifiableParams()->setSkipProofOfWorkCheck(false); }
};

} // namespace

TEST_F(StakeHarnessTest, StakeBlocksConnectPastTheLastWorkHeight)
{
    std::unique_ptr<CChainHarness> node(new CChainHarness(CBaseChainParams::UNITTEST));
    ModifiableParams()->setSkipProofOfWorkCheck(true);
    // At the target spacing the work target would shrink block after block, and the first
    // stake block takes the last work target.
    node->nWorkSpacing = 2 * Params().TargetSpacing();
    std::unique_ptr<CTwoTxChain> chain(new CTwoTxChain(*node));
    std::string strError;
    std::vector<CBlock> vBlocks;

    // The consistency walk after each of thousands of work blocks would dominate the test.
    fCheckBlockIndex = false;
    const int nLastWork = Params().LastPOWBlock();
    while (node->Tip()->nHeight < nLastWork) {
        vBlocks.emplace_back();
        ASSERT_TRUE(chain->Next(strError, &vBlocks.back())) << strError;
    }
    fCheckBlockIndex = true;

    const int nStakeBlocks = 40;
    for (int i = 1; i <= nStakeBlocks; i++) {
        vBlocks.emplace_back();
        const CBlock& block = vBlocks.back();
        ASSERT_TRUE(chain->Next(strError, &vBlocks.back())) << strError;
        ASSERT_EQ(block.vtx.size(), 2u);
        EXPECT_TRUE(block.IsProofOfStake());
        EXPECT_TRUE(block.CheckBlockSignature());
        const CBlockIndex* pindex = node->Tip();
        EXPECT_EQ(pindex->nHeight, nLastWork + i);
        EXPECT_TRUE(pindex->IsProofOfStake());
        EXPECT_NE(pindex->hashProofOfStake, uint256());
        // The coin stake takes the whole block value and the coin returns to the staking key.
        EXPECT_EQ(pindex->nMinted, GetBlockValue(pindex->nHeight - 1));
        EXPECT_EQ(block.vtx[1].vout[1].scriptPubKey, node->StakeScript());
    }
    // Every block from the one after the paying coinbase matured holds two transactions.
    EXPECT_EQ(chain->TwoTxBlocks(), node->Tip()->nHeight - Params().CoinbaseMaturity() - 1);

    // The stake blocks verify again from the block files alone: kernels, coin stake inputs and
    // block signatures.
    const uint256 hashTip = node->Tip()->GetBlockHash();
    fCheckBlockIndex = false;
    ASSERT_TRUE(node->Reindex());
    EXPECT_EQ(node->Tip()->nHeight, nLastWork + nStakeBlocks);
    EXPECT_EQ(node->Tip()->GetBlockHash(), hashTip);

    // Another node given the same blocks learns their stake coins and stakes on.
    chain.reset();
    node.reset();
    node.reset(new CChainHarness(CBaseChainParams::UNITTEST));
    ModifiableParams()->setSkipProofOfWorkCheck(true);
    fCheckBlockIndex = false;
    chain.reset(new CTwoTxChain(*node));
    for (CBlock& block : vBlocks)
        ASSERT_TRUE(chain->Replay(block, strError)) << strError;
    EXPECT_EQ(node->Tip()->GetBlockHash(), hashTip);
    for (int i = 1; i <= 3; i++) {
        ASSERT_TRUE(chain->Next(strError)) << strError;
        EXPECT_EQ(node->Tip()->nHeight, nLastWork + nStakeBlocks + i);
        EXPECT_TRUE(node->Tip()->IsProofOfStake());
    }
}
