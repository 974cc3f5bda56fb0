#include "test/stake_network_sim.h"

#include "chainparams.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

/** Chi-square with four degrees of freedom above which p is below 0.001. */
const double CHI_SQUARE_4_P001 = 18.467;

std::string Shares(const CStakeSimResult& result)
{
    int nTotal = 0;
    for (int n : result.vBlocks)
        nTotal += n;
    std::string str;
    for (int n : result.vBlocks)
        str += std::to_string(n) + " (" + std::to_string(nTotal ? 100 * n / nTotal : 0) + "%) ";
    return str;
}

class StakeSharesTest : public ::testing::Test
{
protected:
    void SetUp() override { SelectParams(CBaseChainParams::MAIN); }
    void TearDown() override { SelectParams(CBaseChainParams::UNITTEST); }
};

} // namespace

TEST_F(StakeSharesTest, SharesFollowWeightOnceTheShortRetargetHolds)
{
    // Above height 5,400 the main network retargets over 42 blocks: the target settles where a
    // search seldom finds a kernel, so the block goes to the staker whose kernel comes first,
    // which is a matter of weight, not of who searches first.
    const std::vector<int> vWeights = {1, 2, 3, 4, 10};
    for (uint64_t nSeed : {1, 2}) {
        CStakeSimSettings settings;
        settings.vWeights = vWeights;
        settings.nBlocks = 300;
        settings.nSeed = nSeed;
        const CStakeSimResult result = CStakeNetworkSim(settings).Run();
        const double dChi = result.ChiSquare(vWeights);
        EXPECT_LT(dChi, CHI_SQUARE_4_P001) << "seed " << nSeed << ": " << Shares(result);
        // The retarget keeps the spacing near its target while doing so.
        EXPECT_GT(result.dMeanSpacing, 0.8 * Params().TargetSpacing()) << "seed " << nSeed;
        EXPECT_LT(result.dMeanSpacing, 1.25 * Params().TargetSpacing()) << "seed " << nSeed;
        std::printf("seed %d: %s chi-square %.2f, spacing %.0f s, maker again %d, lost %d\n", (int)nSeed,
                    Shares(result).c_str(), dChi, result.dMeanSpacing, result.nMakerAgain, result.nLost);
    }
}

TEST_F(StakeSharesTest, ATargetEveryStakerMeetsGivesTheBlockToWhoeverSearchesFirst)
{
    // The run the shares were first seen in: a target so easy that nearly every search finds a
    // kernel. Weight then hardly matters, which the test above must not be mistaken for; kept
    // easy here by a start below the short retarget, whose interval is thousands of blocks.
    CStakeSimSettings settings;
    settings.vWeights = {1, 2, 3, 4, 10};
    settings.nStartHeight = 4100;
    settings.nWarmupBlocks = 0;
    settings.nBlocks = 200;
    settings.nTargetEase = 1000;
    const CStakeSimResult result = CStakeNetworkSim(settings).Run();
    EXPECT_GT(result.ChiSquare(settings.vWeights), CHI_SQUARE_4_P001) << Shares(result);
    EXPECT_LT(result.dMeanSpacing, 0.5 * Params().TargetSpacing());
    std::printf("easy target: %s chi-square %.2f, spacing %.0f s, maker again %d, lost %d\n", Shares(result).c_str(),
                result.ChiSquare(settings.vWeights), result.dMeanSpacing, result.nMakerAgain, result.nLost);
}

TEST_F(StakeSharesTest, AYoungChainsSharesFollowWeightAfterTheRetargetCatchesUp)
{
    // A young chain reaches the short retarget far too easy (the regression-test fixture chain
    // about 10,000 times): at first the block goes to whoever searches first, until the retarget
    // has brought the target down. That takes longer on a network whose interval is longer
    // (12,600 s over a 300 s spacing on the main network, over a 60 s one on regtest).
    const std::vector<int> vWeights = {1, 2, 3, 4, 10};
    const struct {
        CBaseChainParams::Network network;
        const char* pszName;
        int nInterval;
        int nMaxSettle;
    } nets[] = {
        {CBaseChainParams::MAIN, "main", 42, 600},
        {CBaseChainParams::REGTEST, "regtest", 210, 1800},
    };
    for (const auto& net : nets) {
        SelectParams(net.network);
        ASSERT_EQ(12600 / Params().TargetSpacing(), net.nInterval) << net.pszName;
        // Windows of 300 counted blocks starting 0, 100, 200... blocks after the start: the first
        // whose shares follow weight for two seeds.
        int nSettled = -1;
        double dChiStart = 0;
        for (int nWarmup = 0; nWarmup <= net.nMaxSettle && nSettled < 0; nWarmup += 100) {
            bool fFollows = true;
            for (uint64_t nSeed : {1, 2}) {
                CStakeSimSettings settings;
                settings.vWeights = vWeights;
                settings.nTargetEase = 10000;
                settings.nWarmupBlocks = nWarmup;
                settings.nBlocks = 300;
                settings.nSeed = nSeed;
                const CStakeSimResult result = CStakeNetworkSim(settings).Run();
                const double dChi = result.ChiSquare(vWeights);
                if (nWarmup == 0) dChiStart += dChi / 2;
                fFollows = fFollows && dChi < CHI_SQUARE_4_P001;
                std::printf("%s, %d blocks in, seed %d: %s chi-square %.2f, spacing %.0f s\n", net.pszName, nWarmup,
                            (int)nSeed, Shares(result).c_str(), dChi, result.dMeanSpacing);
            }
            if (fFollows) nSettled = nWarmup;
        }
        // At the start weight hardly matters; within the bound it does.
        EXPECT_GT(dChiStart, CHI_SQUARE_4_P001) << net.pszName;
        EXPECT_GE(nSettled, 0) << net.pszName;
        std::printf("%s (interval %d): shares follow weight from about %d blocks after the short retarget starts\n",
                    net.pszName, net.nInterval, nSettled);
    }
}
