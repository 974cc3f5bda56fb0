// The validity and ancestry invariants below must hold in every build.
#undef NDEBUG

#include "chain.h"

#include "chainparams.h"
#include "tinyformat.h"
#include "util.h"

#include <algorithm>
#include <cassert>
#include <mutex>

std::string CDiskBlockPos::ToString() const
{
    return strprintf("CDiskBlockPos(nFileNum=%i, nOffset=%u)", nFileNum, nOffset);
}

//
// CBlockIndex
//

void CBlockIndex::SetNull()
{
    // A zero nFileNum does not mean a null position: DataPos and UndoPos go by the have-bits in
    // nStatus, which are cleared below. A zero nWindow likewise marks both version-count slots as
    // unused.
    phashBlock = nullptr;
    pprev = nullptr;
    pskip = nullptr;
    nHeight = 0;
    nFileNum = 0;
    nDataOffset = 0;
    nUndoOffset = 0;
    nChainWork = uint256();
    nTx = 0;
    nChainTx = 0;
    nStatus = 0;
    nStakeFlags = 0;
    nStakeModifier = 0;
    nStakeModifierChecksum = 0;
    stakePrevout.SetNull();
    nTimeStake = 0;
    hashProofOfStake = uint256();
    nMinted = 0;
    nCoinSupply = 0;
    nVersion = 0;
    hashMerkleRoot = uint256();
    nTime = 0;
    nBits = 0;
    nNonce = 0;
    nSequenceId = 0;
    for (CVersionCount& count : versionCounts)
        count = CVersionCount{0, 0, 0};
}

// Fills in only what the block itself tells. pprev, phashBlock, nHeight, pskip and the chain
// totals stay null or zero for the caller to set; hashPrevBlock is not kept, since GetBlockHeader
// recovers it through pprev.
CBlockIndex::CBlockIndex(const CBlock& block)
{
    SetNull();
    nVersion = block.nVersion;
    hashMerkleRoot = block.hashMerkleRoot;
    nTime = block.nTime;
    nBits = block.nBits;
    nNonce = block.nNonce;
    if (block.IsProofOfStake()) {
        nStakeFlags = BLOCK_IS_STAKE;
        stakePrevout = block.vtx[1].vin[0].prevout;
        nTimeStake = block.nTime;
    }
}

CBlockHeader CBlockIndex::GetBlockHeader() const
{
    CBlockHeader block;
    block.nVersion = nVersion;
    if (pprev)
        block.hashPrevBlock = pprev->GetBlockHash();
    block.hashMerkleRoot = hashMerkleRoot;
    block.nTime = nTime;
    block.nBits = nBits;
    block.nNonce = nNonce;
    if (phashBlock != nullptr)
        block.SetKnownHash(*phashBlock);
    return block;
}

CDiskBlockPos CBlockIndex::DataPos() const
{
    if (nStatus & BLOCK_HAVE_DATA)
        return CDiskBlockPos(nFileNum, nDataOffset);
    return CDiskBlockPos();
}

CDiskBlockPos CBlockIndex::UndoPos() const
{
    if (nStatus & BLOCK_HAVE_UNDO)
        return CDiskBlockPos(nFileNum, nUndoOffset);
    return CDiskBlockPos();
}

unsigned int CBlockIndex::GetStakeEntropyBit() const
{
    return GetStakeEntropyBit(fDebug || GetBoolArg("-printstakemodifier", false));
}

unsigned int CBlockIndex::GetStakeEntropyBit(bool fLog) const
{
    // The bit comes from the hash each time, not from BLOCK_ENTROPY_BIT, so phashBlock must be
    // set. A low word ending in hex 7 gives 1, one ending in 4 gives 0.
    unsigned int nEntropyBit = (unsigned int)(GetBlockHash().GetLow64() & 1);
    if (fLog)
        LogPrintf("GetStakeEntropyBit: nHeight=%u hashBlock=%s nEntropyBit=%u\n", nHeight, GetBlockHash().ToString(),
                  nEntropyBit);
    return nEntropyBit;
}

bool CBlockIndex::SetStakeEntropyBit(unsigned int nEntropyBit)
{
    if (nEntropyBit > 1)
        return false;
    nStakeFlags |= (nEntropyBit ? (unsigned int)BLOCK_ENTROPY_BIT : 0u);
    return true;
}

void CBlockIndex::SetStakeModifier(uint64_t nModifier, bool fGeneratedStakeModifier)
{
    nStakeModifier = nModifier;
    if (fGeneratedStakeModifier)
        nStakeFlags |= BLOCK_NEW_MODIFIER;
}

bool CBlockIndex::IsValid(enum BlockStatus nUpTo) const
{
    assert(!(nUpTo & ~BLOCK_VALID_MASK));
    if (nStatus & BLOCK_FAILED_MASK)
        return false;
    return (nStatus & BLOCK_VALID_MASK) >= (unsigned int)nUpTo;
}

bool CBlockIndex::RaiseValidity(enum BlockStatus nUpTo)
{
    assert(!(nUpTo & ~BLOCK_VALID_MASK));
    if (nStatus & BLOCK_FAILED_MASK)
        return false;
    if ((nStatus & BLOCK_VALID_MASK) < (unsigned int)nUpTo) {
        // The old level has to be cleared first, as ORing 4 onto 3 would read as 7. Raising status
        // 11 (level 3 with BLOCK_HAVE_DATA) to BLOCK_VALID_SCRIPTS gives (11 & ~7) | 5 = 13, with
        // the have-bit kept.
        nStatus = (nStatus & ~(unsigned int)BLOCK_VALID_MASK) | nUpTo;
        return true;
    }
    return false;
}

namespace {
/** Clears the lowest set bit. */
inline int InvertLowestOne(int n) { return n & (n - 1); }

/**
 * The height a skip pointer from height h points to. Odd heights jump further than even ones so
 * that a walk can alternate between long and short hops and stay logarithmic.
 */
inline int GetSkipHeight(int nHeight)
{
    if (nHeight < 2)
        return 0;
    // Even 12 (binary 1100) loses its lowest set bit and gives 8. Odd 13 drops to 12, then 8, then
    // 0, and the added 1 gives 1.
    return (nHeight & 1) ? InvertLowestOne(InvertLowestOne(nHeight - 1)) + 1 : InvertLowestOne(nHeight);
}
} // namespace

// Walks down from this entry, by pskip where that helps and by pprev otherwise. A missing pskip
// costs only speed, while a missing pprev on a step that needs it stops the process. From 13 to 5
// the walk visits 12, 8 (by skip), 7, 6 and 5.
CBlockIndex* CBlockIndex::GetAncestor(int nHeightIn)
{
    if (nHeightIn > nHeight || nHeightIn < 0)
        return nullptr;

    CBlockIndex* pindexWalk = this;
    int nHeightWalk = nHeight;
    while (nHeightWalk > nHeightIn) {
        int nHeightSkip = GetSkipHeight(nHeightWalk);
        int nHeightSkipPrev = GetSkipHeight(nHeightWalk - 1);
        // A skip can be declined: at 14 with target 1 it leads to 12, but the parent 13 skips
        // straight to 1. Since 1 < 12 - 2 and 1 >= 1, the walk steps to 13 first and arrives in
        // two moves.
        if (pindexWalk->pskip != nullptr &&
            (nHeightSkip == nHeightIn ||
             (nHeightSkip > nHeightIn && !(nHeightSkipPrev < nHeightSkip - 2 && nHeightSkipPrev >= nHeightIn)))) {
            // The skip lands at or above the target, and the parent's skip would not do better.
            pindexWalk = pindexWalk->pskip;
            nHeightWalk = nHeightSkip;
        } else {
            assert(pindexWalk->pprev);
            pindexWalk = pindexWalk->pprev;
            nHeightWalk--;
        }
    }
    return pindexWalk;
}

const CBlockIndex* CBlockIndex::GetAncestor(int nHeightIn) const
{
    return const_cast<CBlockIndex*>(this)->GetAncestor(nHeightIn);
}

void CBlockIndex::BuildSkip()
{
    // nHeight must be set before this runs. At height 1 the target is 0, which is the parent
    // itself.
    if (pprev)
        pskip = pprev->GetAncestor(GetSkipHeight(nHeight));
}

int64_t CBlockIndex::GetMedianTimePast() const
{
    static const int nMedianTimeSpan = 11;
    int64_t pmedian[nMedianTimeSpan];
    int64_t* pbegin = &pmedian[nMedianTimeSpan];
    int64_t* pend = &pmedian[nMedianTimeSpan];

    const CBlockIndex* pindex = this;
    // Times fill the array from its end, so pbegin marks the first used slot and a short chain
    // needs no padding. This entry is always counted, so the range is never empty.
    for (int i = 0; i < nMedianTimeSpan && pindex; i++, pindex = pindex->pprev)
        *(--pbegin) = pindex->GetBlockTime();

    std::sort(pbegin, pend);
    // Eleven times give index 5, the true middle; four give index 2, the upper of the two middle
    // ones.
    return pbegin[(pend - pbegin) / 2];
}

namespace {
// Guards every entry's remembered version counts: the queries are const and need no cs_main.
std::mutex csVersionCounts;
} // namespace

// Answers from this entry's remembered count, else derives it from the parent's, else walks the
// window. A remembered count is not refreshed, so nVersion and pprev must be final before the
// first call.
unsigned int CBlockIndex::CountVersionsAtLeast(int minVersion, unsigned int nWindow) const
{
    // An unused slot has nWindow 0, so a zero window must not get as far as the search.
    if (nWindow == 0)
        return 0;
    std::lock_guard<std::mutex> lock(csVersionCounts);
    auto find = [&](const CBlockIndex* pindex) -> const CVersionCount* {
        for (const CVersionCount& count : pindex->versionCounts)
            if (count.nWindow == nWindow && count.nMinVersion == minVersion)
                return &count;
        return nullptr;
    };
    if (const CVersionCount* pcount = find(this))
        return pcount->nCount;

    unsigned int nCount = 0;
    const CVersionCount* pcountPrev = pprev ? find(pprev) : nullptr;
    if (pcountPrev) {
        // The parent's window plus this entry, less the one that falls out at the far end.
        nCount = pcountPrev->nCount + (nVersion >= minVersion ? 1 : 0);
        // With a window of 1000, entry 1500 covers 501 to 1500 and its parent 500 to 1499, so
        // entry 500 leaves. At height 999 the difference is -1: the window still reaches genesis
        // and nothing leaves.
        if ((int64_t)nHeight - (int64_t)nWindow >= 0) {
            const CBlockIndex* pindexOut = GetAncestor(nHeight - (int)nWindow);
            assert(pindexOut);
            if (pindexOut->nVersion >= minVersion)
                nCount--;
        }
    } else {
        const CBlockIndex* pindex = this;
        for (unsigned int i = 0; i < nWindow && pindex != nullptr; i++, pindex = pindex->pprev)
            if (pindex->nVersion >= minVersion)
                nCount++;
    }
    // A chain asks for at most two thresholds; a third takes the second slot.
    CVersionCount& slot = (versionCounts[0].nWindow == 0 || versionCounts[0].nMinVersion == minVersion)
                              ? versionCounts[0]
                              : versionCounts[1];
    slot = CVersionCount{minVersion, nWindow, nCount};
    return nCount;
}

bool CBlockIndex::IsSuperMajority(int minVersion, const CBlockIndex* pstart, unsigned int nRequired)
{
    const unsigned int nToCheck = (unsigned int)Params().ToCheckBlockUpgradeMajority();
    if (!nToCheck || !nRequired || !pstart)
        return nRequired == 0;
    return pstart->CountVersionsAtLeast(minVersion, nToCheck) >= nRequired;
}

std::string CBlockIndex::ToString() const
{
    return strprintf("CBlockIndex(pprev=%p, nHeight=%d, merkle=%s, hashBlock=%s)", (const void*)pprev, nHeight,
                     hashMerkleRoot.ToString(), GetBlockHash().ToString());
}

// An entry compared with itself gives false, as a sorted container requires. nChainWork and
// nSequenceId must not change while an entry sits in a container ordered by this, or lookups there
// become unreliable.
bool CBlockIndexWorkComparator::operator()(const CBlockIndex* pa, const CBlockIndex* pb) const
{
    if (pa->nChainWork > pb->nChainWork) return false;
    if (pa->nChainWork < pb->nChainWork) return true;

    // Equal work: the earlier arrival ranks higher, so it sorts later.
    if (pa->nSequenceId < pb->nSequenceId) return false;
    if (pa->nSequenceId > pb->nSequenceId) return true;

    // Entries loaded from disk all have arrival number 0; the address keeps the order total.
    if (pa < pb) return false;
    if (pa > pb) return true;

    return false;
}

//
// CChain
//

CBlockIndex* CChain::Tip(bool fProofOfStake) const
{
    if (vChain.empty())
        return nullptr;

    CBlockIndex* pindex = vChain.back();
    if (fProofOfStake) {
        while (pindex && pindex->pprev && !pindex->IsProofOfStake())
            pindex = pindex->pprev;
    }
    return pindex;
}

void CChain::SetTip(CBlockIndex* pindex)
{
    if (pindex == nullptr) {
        vChain.clear();
        nHeightNoLock.store(-1, std::memory_order_release);
        return;
    }
    vChain.resize(pindex->nHeight + 1);
    nHeightNoLock.store(pindex->nHeight, std::memory_order_release);
    // The first match ends the rewriting, because two chains that share an entry share everything
    // below it. Moving from tip 5 to a tip 6 that forks after 3 writes only heights 6, 5 and 4.
    while (pindex && vChain[pindex->nHeight] != pindex) {
        vChain[pindex->nHeight] = pindex;
        pindex = pindex->pprev;
    }
}

CBlockLocator CChain::GetLocator(const CBlockIndex* pindex) const
{
    int nStep = 1;
    std::vector<uint256> vHave;
    vHave.reserve(32);

    if (!pindex)
        pindex = Tip();
    while (pindex) {
        vHave.push_back(pindex->GetBlockHash());
        if (pindex->nHeight == 0)
            break;
        // The clamp at 0 makes genesis the last hash. From tip 100 the heights are 100 down to 89
        // one by one, then 87, 83, 75, 59, 27 and 0.
        int nHeight = std::max(pindex->nHeight - nStep, 0);
        if (Contains(pindex)) {
            // On this chain the vector gives the entry at once.
            pindex = (*this)[nHeight];
        } else {
            pindex = pindex->GetAncestor(nHeight);
        }
        if (vHave.size() > 10)
            nStep *= 2;
    }

    return CBlockLocator(vHave);
}

const CBlockIndex* CChain::FindFork(const CBlockIndex* pindex) const
{
    // Entries above the tip cannot be on this chain, so the skip walk passes them quickly. For an
    // empty chain Height() is -1, GetAncestor gives null and so does this method.
    if (pindex->nHeight > Height())
        pindex = pindex->GetAncestor(Height());
    while (pindex && !Contains(pindex))
        pindex = pindex->pprev;
    return pindex;
}

//
// CDiskBlockIndex
//

CDiskBlockIndex::CDiskBlockIndex(const CBlockIndex* pindex) : CBlockIndex(*pindex), hashParent(), hashChild()
{
    if (pprev)
        hashParent = pprev->GetBlockHash();
    // hashParent has to be set before this, as GetHeaderFields reads it and the known hash is
    // stored together with these 80 header bytes.
    if (phashBlock != nullptr) {
        unsigned char header[80];
        GetHeaderFields().SerializeHeader(header);
        hashCache.Set(header, *phashBlock);
    }
}

// Uses hashParent where GetBlockHeader uses pprev, since a record read from the database has no
// parent pointer.
CBlockHeader CDiskBlockIndex::GetHeaderFields() const
{
    CBlockHeader block;
    block.nVersion = nVersion;
    block.hashPrevBlock = hashParent;
    block.hashMerkleRoot = hashMerkleRoot;
    block.nTime = nTime;
    block.nBits = nBits;
    block.nNonce = nNonce;
    return block;
}

// Hides the base method rather than overriding it: a call through a CBlockIndex pointer still
// dereferences phashBlock.
uint256 CDiskBlockIndex::GetBlockHash() const
{
    unsigned char header[80];
    GetHeaderFields().SerializeHeader(header);
    return hashCache.Get(header);
}

std::string CDiskBlockIndex::ToString() const
{
    return strprintf("CDiskBlockIndex(nHeight=%d, merkle=%s, hashBlock=%s, hashParent=%s)", nHeight,
                     hashMerkleRoot.ToString(), GetBlockHash().ToString(), hashParent.ToString());
}
