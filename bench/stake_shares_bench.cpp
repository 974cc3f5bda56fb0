#include "test/stake_network_sim.h"

#include "chainparams.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

/**
 * The heaviest staker's share of blocks among stakers holding 1:2:3:4:10 parts of the stake on
 * the main network above the short retarget height, over many runs of 300 counted blocks: with
 * the staking loop's rules (state.range(0) = 1), and with a maker that searches its own block at
 * once instead of waiting for the clock like every other staker (0). The counters give the
 * heaviest staker's share in per cent (its weight is 50 %), the share of blocks whose maker
 * made their parent too, and the mean spacing in seconds.
 */
void StakeSharesOfTheHeaviest(benchmark::State& state)
{
    SelectParams(CBaseChainParams::MAIN);
    const std::vector<int> vWeights = {1, 2, 3, 4, 10};
    const int nRuns = 40;
    double dHeavy = 0, dAgain = 0, dSpacing = 0, dTotal = 0, dChi = 0;
    for (auto _ : state) {
        dHeavy = dAgain = dSpacing = dTotal = dChi = 0;
        for (int nRun = 0; nRun < nRuns; nRun++) {
            CStakeSimSettings settings;
            settings.vWeights = vWeights;
            settings.nBlocks = 300;
            settings.fMakerWaits = state.range(0) != 0;
            settings.nSeed = 1000 + nRun;
            const CStakeSimResult result = CStakeNetworkSim(settings).Run();
            for (int n : result.vBlocks)
                dTotal += n;
            dHeavy += result.vBlocks.back();
            dAgain += result.nMakerAgain;
            dSpacing += result.dMeanSpacing / nRuns;
            dChi += result.ChiSquare(vWeights) / nRuns;
        }
    }
    state.counters["heaviest_share_pct"] = 100.0 * dHeavy / dTotal;
    state.counters["maker_again_pct"] = 100.0 * dAgain / dTotal;
    state.counters["mean_spacing_s"] = dSpacing;
    state.counters["mean_chi_square"] = dChi;
    SelectParams(CBaseChainParams::UNITTEST);
}

/**
 * The same stakers from the target a young chain reaches height 5,400 with (10,000 times the
 * settled one, as the regtest fixture chain has it), on the main network (state.range(0) = 0,
 * a 42-block retarget) and on regtest (1, 210 blocks): the heaviest staker's share in per cent
 * of each 100 blocks from the start, over 4 runs, and the first block from which it stays
 * within 5 points of its weight's 50 %.
 */
void StakeSharesFromAYoungChain(benchmark::State& state)
{
    SelectParams(state.range(0) == 0 ? CBaseChainParams::MAIN : CBaseChainParams::REGTEST);
    const std::vector<int> vWeights = {1, 2, 3, 4, 10};
    const int nRuns = 4;
    const int nWindows = 12;
    std::vector<double> vHeavy(nWindows, 0), vTotal(nWindows, 0);
    for (auto _ : state) {
        for (int nWindow = 0; nWindow < nWindows; nWindow++) {
            for (int nRun = 0; nRun < nRuns; nRun++) {
                CStakeSimSettings settings;
                settings.vWeights = vWeights;
                settings.nTargetEase = 10000;
                settings.nWarmupBlocks = 100 * nWindow;
                settings.nBlocks = 100;
                settings.nSeed = 2000 + nRun;
                const CStakeSimResult result = CStakeNetworkSim(settings).Run();
                for (int n : result.vBlocks)
                    vTotal[nWindow] += n;
                vHeavy[nWindow] += result.vBlocks.back();
            }
        }
    }
    int nSettled = -1;
    for (int nWindow = 0; nWindow < nWindows; nWindow++) {
        const double dPct = 100.0 * vHeavy[nWindow] / vTotal[nWindow];
        state.counters["heaviest_pct_from_" + std::to_string(100 * nWindow)] = dPct;
        if (dPct < 45 || dPct > 55)
            nSettled = -1;
        else if (nSettled < 0)
            nSettled = 100 * nWindow;
    }
    state.counters["settled_from_block"] = nSettled;
    SelectParams(CBaseChainParams::UNITTEST);
}

} // namespace

BENCHMARK(StakeSharesOfTheHeaviest)->Arg(1)->Arg(0)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(StakeSharesFromAYoungChain)->Arg(0)->Arg(1)->Unit(benchmark::kSecond)->Iterations(1);
