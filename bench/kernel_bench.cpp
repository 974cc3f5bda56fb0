// Cost of the proof-of-stake kernel: one stake-modifier computation over a full selection
// interval of candidates (64 rounds), and a kernel search over a drift of 180 seconds for one
// coin (the staker's work per coin and tip) that never hits.

#include "chain.h"
#include "chainparams.h"
#include "kernel.h"
#include "main.h"
#include "txdb.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

/** An active chain of nBlocks entries nSpacing seconds apart, modifiers computed as accepted. */
std::vector<CBlockIndex*> BuildChain(int nBlocks, unsigned int nSpacing)
{
    UnloadBlockIndex();
    std::vector<CBlockIndex*> vChain;
    CBlockIndex* pprev = nullptr;
    for (int h = 0; h < nBlocks; h++) {
        CBlockIndex* pindex = InsertBlockIndex(uint256(0x5000000ULL + 2 * h + (h % 3 == 0)));
        pindex->pprev = pprev;
        pindex->nHeight = h;
        pindex->nTime = 1600000020 + h * nSpacing;
        if (h % 2)
            pindex->nStakeFlags |= BLOCK_IS_STAKE;
        uint64_t nModifier = 0;
        bool fGenerated = false;
        ComputeNextStakeModifier(pprev, nModifier, fGenerated);
        pindex->SetStakeModifier(nModifier, fGenerated);
        vChain.push_back(pindex);
        pprev = pindex;
    }
    chainActive.SetTip(pprev);
    return vChain;
}

void BM_ComputeNextStakeModifier(benchmark::State& state)
{
    SelectParams(CBaseChainParams::UNITTEST);
    // 30 s apart: about 70 candidates in the interval, so all 64 rounds run.
    const std::vector<CBlockIndex*> vChain = BuildChain(200, 30);
    // A parent on which a new modifier is generated (not one in its last generator's minute).
    const CBlockIndex* pindexPrev = vChain.back();
    for (auto it = vChain.rbegin(); it != vChain.rend(); ++it) {
        uint64_t nModifier = 0;
        bool fGenerated = false;
        ComputeNextStakeModifier(*it, nModifier, fGenerated);
        if (fGenerated) {
            pindexPrev = *it;
            break;
        }
    }
    for (auto _ : state) {
        uint64_t nModifier = 0;
        bool fGenerated = false;
        ComputeNextStakeModifier(pindexPrev, nModifier, fGenerated);
        benchmark::DoNotOptimize(nModifier);
    }
    UnloadBlockIndex();
}
BENCHMARK(BM_ComputeNextStakeModifier);

void BM_KernelSearch180(benchmark::State& state)
{
    SelectParams(CBaseChainParams::UNITTEST);
    CBlock blockFrom;
    blockFrom.nVersion = 3;
    blockFrom.nTime = 1600000020 + 5 * 60;
    const uint256 hashFrom = blockFrom.GetHash();
    std::vector<CBlockIndex*> vChain = BuildChain(60, 60);
    // Re-key height 5 under the coin's block hash.
    CBlockIndex* pindexFrom = InsertBlockIndex(hashFrom);
    *pindexFrom = *vChain[5];
    pindexFrom->phashBlock = &mapBlockIndex.find(hashFrom)->first;
    CMutableTransaction mtx;
    mtx.vout.resize(1);
    mtx.vout[0].nValue = 99; // weight 0: every try misses, so all 180 are hashed
    const CTransaction txPrev(mtx);
    const COutPoint prevout(txPrev.GetHash(), 0);
    for (auto _ : state) {
        unsigned int nTimeTx = blockFrom.nTime + 100000;
        uint256 hashProof;
        benchmark::DoNotOptimize(
            CheckStakeKernelHash(0x1e0fffff, blockFrom, txPrev, prevout, nTimeTx, 180, false, hashProof));
    }
    UnloadBlockIndex();
}
BENCHMARK(BM_KernelSearch180);

} // namespace
