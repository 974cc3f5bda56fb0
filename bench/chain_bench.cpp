// Cost of walking the block index: ancestors by height through the skip pointers (asked for
// arbitrary heights by locators, fork searches and the peer code), locators from a long tip,
// and the proof-of-work retarget that runs for every new header.

#include "chain.h"
#include "chainparams.h"
#include "pow.h"
#include "util.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

/** A linked chain of nLength entries with hashes and skip pointers. */
class CBenchChain
{
public:
    explicit CBenchChain(int nLength) : vHashes(nLength), vEntries(nLength)
    {
        for (int h = 0; h < nLength; h++) {
            vHashes[h] = uint256((uint64_t)h + 1);
            vEntries[h].phashBlock = &vHashes[h];
            vEntries[h].pprev = h ? &vEntries[h - 1] : nullptr;
            vEntries[h].nHeight = h;
            vEntries[h].nTime = 1600000000 + 300 * h;
            vEntries[h].nBits = 0x1c00ffff;
            vEntries[h].BuildSkip();
        }
    }
    CBenchChain(const CBenchChain&) = delete;
    CBenchChain& operator=(const CBenchChain&) = delete;

    CBlockIndex* Tip() { return &vEntries.back(); }
    CBlockIndex* At(int h) { return &vEntries[h]; }

private:
    std::vector<uint256> vHashes;
    std::vector<CBlockIndex> vEntries;
};

void BM_GetAncestor(benchmark::State& state)
{
    CBenchChain chain((int)state.range(0));
    CBlockIndex* ptip = chain.Tip();
    int h = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(ptip->GetAncestor(h));
        h = (h + 7919) % (int)state.range(0);
    }
}
BENCHMARK(BM_GetAncestor)->Arg(1000)->Arg(100000);

void BM_GetLocatorOffChain(benchmark::State& state)
{
    // Off the chain every step goes through GetAncestor.
    CBenchChain chain((int)state.range(0));
    CChain empty;
    for (auto _ : state)
        benchmark::DoNotOptimize(empty.GetLocator(chain.Tip()));
}
BENCHMARK(BM_GetLocatorOffChain)->Arg(100000);

void BM_GetNextWorkRequiredProofOfWork(benchmark::State& state)
{
    SelectParams(CBaseChainParams::UNITTEST);
    const bool fPrintToDebugLogBefore = fPrintToDebugLog;
    fPrintToDebugLog = false;
    CBenchChain chain(4001);
    for (auto _ : state)
        benchmark::DoNotOptimize(GetNextWorkRequired(chain.At(3000), nullptr));
    fPrintToDebugLog = fPrintToDebugLogBefore;
}
BENCHMARK(BM_GetNextWorkRequiredProofOfWork);

} // namespace
