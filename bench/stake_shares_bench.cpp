#include "test/stake_network_sim.h"

#include "chainparams.h"

#include <benchmark/benchmark.h>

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

} // namespace

BENCHMARK(StakeSharesOfTheHeaviest)->Arg(1)->Arg(0)->Unit(benchmark::kSecond)->Iterations(1);
