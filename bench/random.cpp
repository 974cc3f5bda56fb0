// Cost of the strong generator per call size and of the fast generator, which callers use in
// loops (address relay, coin selection).

#include "random.h"
#include "timedata.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

void BM_GetRandBytes(benchmark::State& state)
{
    std::vector<unsigned char> vch(state.range(0));
    for (auto _ : state) {
        GetRandBytes(vch.data(), vch.size());
        benchmark::DoNotOptimize(vch.data());
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_GetRandBytes)->Arg(8)->Arg(32)->Arg(1024);

void BM_GetRand(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(GetRand(1000));
}
BENCHMARK(BM_GetRand);

void BM_InsecureRand(benchmark::State& state)
{
    seed_insecure_rand(true);
    for (auto _ : state)
        benchmark::DoNotOptimize(insecure_rand());
}
BENCHMARK(BM_InsecureRand);

void BM_GetAdjustedTime(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(GetAdjustedTime());
}
BENCHMARK(BM_GetAdjustedTime);

// A full window: each sample shifts 200 values and re-sorts them.
void BM_MedianFilterInput(benchmark::State& state)
{
    CMedianFilter<int64_t> filter(TIME_SAMPLES_MAX, 0);
    int64_t n = 0;
    for (auto _ : state) {
        filter.input((n++ * 7919) % 1000 - 500);
        benchmark::DoNotOptimize(filter.median());
    }
}
BENCHMARK(BM_MedianFilterInput);

} // namespace
