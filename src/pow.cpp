#include "pow.h"

#include "chain.h"
#include "chainparams.h"
#include "util.h"

namespace {
// Blocks averaged by the proof-of-work retarget; fewer parents than this keep the limit.
const int64_t nPastBlocks = 24;
// Parents above this height retarget over the short proof-of-stake timespan.
const int nShortTimespanHeight = 5400;
const int64_t nShortTimespan = 12600;

unsigned int ProofOfStakeWorkRequired(const CBlockIndex* pindexLast, const CChainParams& params)
{
    // Fixed on every network, independent of the proof-of-work limit.
    const uint256 bnTargetLimit = (~uint256(0) >> 20);

    const int64_t nTargetSpacing = params.TargetSpacing();
    const int64_t nTargetTimespan =
        pindexLast->nHeight > nShortTimespanHeight ? nShortTimespan : params.TargetTimespan() * 40;

    int64_t nActualSpacing = pindexLast->GetBlockTime() - pindexLast->pprev->GetBlockTime();
    if (nActualSpacing < 0)
        nActualSpacing = 1;

    const int64_t nInterval = nTargetTimespan / nTargetSpacing;
    uint256 bnNew;
    bnNew.SetCompact(pindexLast->nBits);
    // The multiplier is 32 bits wide and the product is not widened: near the limit it wraps
    // modulo 2^256, and the chain's targets have always been computed that way.
    bnNew *= (uint32_t)((nInterval - 1) * nTargetSpacing + nActualSpacing + nActualSpacing);
    bnNew /= uint256((uint64_t)((nInterval + 1) * nTargetSpacing));

    // The first two retargets of the phase start from proof-of-work targets; pin them.
    if (pindexLast->nHeight <= params.LastPOWBlock() + 2)
        bnNew = bnTargetLimit;

    if (bnNew == 0 || bnNew > bnTargetLimit)
        bnNew = bnTargetLimit;

    return bnNew.GetCompact();
}

unsigned int ProofOfWorkWorkRequired(const CBlockIndex* pindexLast, const CChainParams& params)
{
    const CBlockIndex* pindexReading = pindexLast;
    int64_t nCountBlocks = 0;
    int64_t nActualTimespan = 0;
    int64_t nLastBlockTime = 0;
    uint256 bnPastTargetAverage;

    while (pindexReading && pindexReading->nHeight > 0 && nCountBlocks < nPastBlocks) {
        nCountBlocks++;
        uint256 bnTarget;
        bnTarget.SetCompact(pindexReading->nBits);
        if (nCountBlocks == 1) {
            bnPastTargetAverage = bnTarget;
        } else {
            // Truncates at every step; the newest target ends up counted twice.
            bnPastTargetAverage = (bnPastTargetAverage * (uint32_t)nCountBlocks + bnTarget) /
                                  uint256((uint64_t)(nCountBlocks + 1));
            nActualTimespan += nLastBlockTime - pindexReading->GetBlockTime();
        }
        nLastBlockTime = pindexReading->GetBlockTime();
        pindexReading = pindexReading->pprev;
    }

    const int64_t nTargetTimespan = nCountBlocks * params.TargetSpacing();
    if (nActualTimespan < nTargetTimespan / 3)
        nActualTimespan = nTargetTimespan / 3;
    if (nActualTimespan > nTargetTimespan * 3)
        nActualTimespan = nTargetTimespan * 3;

    uint256 bnNew = bnPastTargetAverage;
    bnNew *= (uint32_t)nActualTimespan;
    bnNew /= uint256((uint64_t)nTargetTimespan);

    if (bnNew > params.ProofOfWorkLimit())
        bnNew = params.ProofOfWorkLimit();

    LogPrintf("GetNextWorkRequired RETARGET\n");
    LogPrintf("nActualTimespan = %d\n", nActualTimespan);
    LogPrintf("After:  %08x  %s\n", bnNew.GetCompact(), bnNew.ToString());

    return bnNew.GetCompact();
}
} // namespace

unsigned int GetNextWorkRequired(const CBlockIndex* pindexLast, const CBlockHeader* pblock)
{
    (void)pblock;
    const CChainParams& params = Params();

    if (pindexLast == nullptr || pindexLast->nHeight < nPastBlocks)
        return params.ProofOfWorkLimit().GetCompact();

    if (pindexLast->nHeight > params.LastPOWBlock())
        return ProofOfStakeWorkRequired(pindexLast, params);

    return ProofOfWorkWorkRequired(pindexLast, params);
}

bool CheckProofOfWork(uint256 hash, unsigned int nBits)
{
    const CChainParams& params = Params();
    if (params.SkipProofOfWorkCheck())
        return true;

    bool fNegative = false;
    bool fOverflow = false;
    uint256 bnTarget;
    bnTarget.SetCompact(nBits, &fNegative, &fOverflow);

    if (fNegative || bnTarget == 0 || fOverflow || bnTarget > params.ProofOfWorkLimit())
        return error("CheckProofOfWork() : nBits below minimum work");

    if (hash > bnTarget)
        return error("CheckProofOfWork() : hash doesn't match nBits");

    return true;
}

uint256 GetBlockProof(const CBlockIndex& block)
{
    bool fNegative = false;
    bool fOverflow = false;
    uint256 bnTarget;
    bnTarget.SetCompact(block.nBits, &fNegative, &fOverflow);
    if (fNegative || fOverflow || bnTarget == 0)
        return uint256();
    // 2^256 / (target + 1) without a 257-bit number: 2^256 - (target + 1) is ~target.
    return (~bnTarget / (bnTarget + 1)) + 1;
}
