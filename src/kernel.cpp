// The two consistency assertions below must hold in every build.
#undef NDEBUG

#include "kernel.h"

#include "blockstore.h"
#include "chain.h"
#include "chainparams.h"
#include "coins.h"
#include "hash.h"
#include "main.h"
#include "script/interpreter.h"
#include "script/sigcache.h"
#include "sync.h"
#include "txmempool.h"
#include "util.h"
#include "utiltime.h"
#include "version.h"

#include <algorithm>
#include <cassert>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace {

std::string FormatStakeTime(int64_t nTime)
{
    return DateTimeStrFormat("%Y-%m-%d %H:%M:%S", nTime);
}

bool PrintStakeModifier()
{
    return GetBoolArg("-printstakemodifier", false);
}

/** The last entry at or below pindex that generated a modifier, with that modifier and its time. */
bool GetLastStakeModifier(const CBlockIndex* pindex, uint64_t& nStakeModifier, int64_t& nModifierTime)
{
    if (!pindex)
        return error("GetLastStakeModifier: null pindex");
    while (pindex && pindex->pprev && !pindex->GeneratedStakeModifier())
        pindex = pindex->pprev;
    // The walk also stops at an entry without a predecessor, whether or not that one generated a
    // modifier, so the flag is tested once more.
    if (!pindex->GeneratedStakeModifier())
        return error("GetLastStakeModifier: no generation at genesis block");
    nStakeModifier = pindex->nStakeModifier;
    nModifierTime = pindex->GetBlockTime();
    return true;
}

/**
 * A candidate's look-up and selection hash, made when a round first reaches it: neither depends
 * on the round, so the 64 rounds look each candidate up and hash it once.
 */
struct CModifierCandidate {
    // Null until a round first reaches the candidate; it doubles as the mark that hashSelection
    // has been computed.
    const CBlockIndex* pindex = nullptr;
    uint256 hashSelection;
    // Set by ComputeNextStakeModifier after a round has succeeded, not by the selection itself.
    bool fSelected = false;
};

/**
 * One round of the modifier selection: among the candidates (sorted by time, then hash) up to
 * the stop time, not chosen in an earlier round, the one with the lowest selection hash.
 * vCandidates runs parallel to vSortedByTimestamp and carries what earlier rounds found.
 */
bool SelectBlockFromCandidates(const std::vector<std::pair<int64_t, uint256>>& vSortedByTimestamp,
                               std::vector<CModifierCandidate>& vCandidates, int64_t nSelectionIntervalStop,
                               uint64_t nStakeModifierPrev, size_t* pnSelected, bool fPrint)
{
    bool fSelected = false;
    uint256 hashBest = 0;
    for (size_t i = 0; i < vSortedByTimestamp.size(); i++) {
        CModifierCandidate& candidate = vCandidates[i];
        // Done on first contact rather than for all candidates up front, so one that no round
        // reaches costs no look-up.
        if (!candidate.pindex) {
            const std::pair<int64_t, uint256>& item = vSortedByTimestamp[i];
            BlockMap::const_iterator mi = mapBlockIndex.find(item.second);
            if (mi == mapBlockIndex.end())
                return error("SelectBlockFromCandidates: failed to find block index for candidate block %s",
                             item.second.ToString());
            const CBlockIndex* pindex = mi->second;
            // Decided by the earliest candidate, for every round of this modifier; the earliest
            // is the first every round reaches.
            const CBlockIndex* pindexEarliest = i == 0 ? pindex : vCandidates[0].pindex;
            // For i == 0 the local pindex has to serve, because vCandidates[0].pindex is stored
            // only at the end of this block. For a later i it is already set: each round begins at
            // 0 and cannot break there.
            const bool fModifierV2 = pindexEarliest->nHeight >= Params().ModifierUpgradeBlock();

            // Before the upgrade height a proof-of-stake block contributes zero, so all such
            // candidates of one modifier share the same selection hash, and the strict comparison
            // below leaves the earliest unchosen one in front. From the upgrade on, each block
            // contributes its own hash.
            uint256 hashProof;
            if (fModifierV2)
                hashProof = pindex->GetBlockHash();
            else
                hashProof = pindex->IsProofOfStake() ? uint256(0) : pindex->GetBlockHash();

            // nStakeModifierPrev is the same in all rounds of one modifier, which is what allows
            // the hash to be kept. The order of the two fields is part of the result: swapping
            // them would change every later modifier.
            CHashWriter ss(SER_GETHASH, 0);
            ss << hashProof << nStakeModifierPrev;
            candidate.hashSelection = ss.GetHash();
            // Favour proof-of-stake blocks over proof-of-work blocks.
            if (pindex->IsProofOfStake())
                candidate.hashSelection >>= 32;
            candidate.pindex = pindex;
        }
        const CBlockIndex* pindex = candidate.pindex;

        // The stop time ends the round only once something has been chosen. If no unchosen
        // candidate lies before it, the round goes on and takes the next one after it, so a round
        // comes up empty only when all candidates are used. Breaking is right because the list is
        // sorted by time.
        if (fSelected && pindex->GetBlockTime() > nSelectionIntervalStop)
            break;

        if (candidate.fSelected)
            continue;

        // Strictly lower, so on equal hashes the candidate earlier in the sorted order wins.
        if (!fSelected || candidate.hashSelection < hashBest) {
            fSelected = true;
            hashBest = candidate.hashSelection;
            *pnSelected = i;
        }
    }
    if (fPrint)
        LogPrintf("SelectBlockFromCandidates: selection hash=%s\n", hashBest.ToString());
    return fSelected;
}

// Equal times are ordered by hash. Without this second key std::sort, which is not stable, could
// order such blocks differently from node to node, and their modifiers would differ.
bool CandidateBefore(const std::pair<int64_t, uint256>& a, const std::pair<int64_t, uint256>& b)
{
    if (a.first != b.first)
        return a.first < b.first;
    return a.second < b.second;
}

} // namespace

// The length of one section of the selection interval, growing with nSection. The last section is
// the full MODIFIER_INTERVAL, the first that divided by MODIFIER_INTERVAL_RATIO. Were the interval
// 60 and the ratio 3, section 0 would be 60 * 63 / 189 = 20 and section 63 would be 60 * 63 / 63 =
// 60. The multiplication comes first so that the integer division loses less.
int64_t GetStakeModifierSelectionIntervalSection(int nSection)
{
    assert(nSection >= 0 && nSection < 64);
    return (MODIFIER_INTERVAL * 63 / (63 + ((63 - nSection) * (MODIFIER_INTERVAL_RATIO - 1))));
}

// Adds the sections as already rounded down, the same numbers the rounds of
// ComputeNextStakeModifier add to their stop time. So after 64 rounds the stop time lands exactly
// on the end of the selection interval.
int64_t GetStakeModifierSelectionInterval()
{
    int64_t nSelectionInterval = 0;
    for (int nSection = 0; nSection < 64; nSection++)
        nSelectionInterval += GetStakeModifierSelectionIntervalSection(nSection);
    return nSelectionInterval;
}

// Finds the modifier for the block after pindexPrev. When no new one is due, it returns true with
// fGeneratedStakeModifier false and the last modifier carried on. Otherwise up to 64 rounds each
// choose one recent block, and the entropy bit of the block chosen in round n becomes bit n of the
// new modifier.
bool ComputeNextStakeModifier(const CBlockIndex* pindexPrev, uint64_t& nStakeModifier, bool& fGeneratedStakeModifier)
{
    nStakeModifier = 0;
    fGeneratedStakeModifier = false;
    // The block without a predecessor gets modifier 0 and counts as having generated it, which
    // gives the backward walk of GetLastStakeModifier a place to end.
    if (!pindexPrev) {
        fGeneratedStakeModifier = true;
        return true;
    }
    if (pindexPrev->nHeight == 0) {
        fGeneratedStakeModifier = true;
        nStakeModifier = FIRST_STAKE_MODIFIER;
        return true;
    }

    int64_t nModifierTime = 0;
    // From here nStakeModifier holds the last modifier. It is the result if nothing new is due and
    // the input to the selection hashes if something is, so it must stay unchanged until the
    // rounds are over.
    if (!GetLastStakeModifier(pindexPrev, nStakeModifier, nModifierTime))
        return error("ComputeNextStakeModifier: unable to get last modifier");

    if (PrintStakeModifier())
        LogPrintf("ComputeNextStakeModifier: prev modifier= %s time=%s\n", std::to_string(nStakeModifier),
                  FormatStakeTime(nModifierTime));

    // Compares the numbers of the intervals, not the time between the blocks. With an interval of
    // 60, times 61 and 119 both fall in interval 1 and the old modifier stays; 119 and 121 fall in
    // 1 and 2, and a new one is made.
    if (nModifierTime / MODIFIER_INTERVAL >= pindexPrev->GetBlockTime() / MODIFIER_INTERVAL)
        return true;

    std::vector<std::pair<int64_t, uint256>> vSortedByTimestamp;
    vSortedByTimestamp.reserve(64 * MODIFIER_INTERVAL / nStakeTargetSpacing);
    const int64_t nSelectionInterval = GetStakeModifierSelectionInterval();
    // The previous block's time is rounded down to an interval boundary before the selection
    // interval is taken off. With an interval of 60 and a selection interval of 2000, time 10030
    // gives 10020 - 2000 = 8020.
    const int64_t nSelectionIntervalStart =
        (pindexPrev->GetBlockTime() / MODIFIER_INTERVAL) * MODIFIER_INTERVAL - nSelectionInterval;
    const CBlockIndex* pindex = pindexPrev;
    // Goes back until the first block older than the start. There is no upper limit: blocks after
    // the last boundary are candidates too, though a round takes one only when nothing earlier is
    // left unchosen.
    while (pindex && pindex->GetBlockTime() >= nSelectionIntervalStart) {
        vSortedByTimestamp.push_back(std::make_pair(pindex->GetBlockTime(), pindex->GetBlockHash()));
        pindex = pindex->pprev;
    }
    // pindex is now the first block outside the range, or null when the walk ran past the start of
    // the chain, in which case the candidates begin at height 0.
    const int nHeightFirstCandidate = pindex ? (pindex->nHeight + 1) : 0;
    std::sort(vSortedByTimestamp.begin(), vSortedByTimestamp.end(), CandidateBefore);
    // Must have the length and order of vSortedByTimestamp, so it is made after the sort and
    // neither is rearranged later.
    std::vector<CModifierCandidate> vCandidates(vSortedByTimestamp.size());

    const bool fPrint = PrintStakeModifier();
    const bool fLog = fDebug || fPrint;
    uint64_t nStakeModifierNew = 0;
    int64_t nSelectionIntervalStop = nSelectionIntervalStart;
    std::map<uint256, const CBlockIndex*> mapSelectedBlocks;
    // Each round uses up one candidate, so there can be no more rounds than candidates. On a short
    // chain the bits of the missing rounds stay zero.
    const int nRounds = (int)std::min<size_t>(64, vSortedByTimestamp.size());
    for (int nRound = 0; nRound < nRounds; nRound++) {
        nSelectionIntervalStop += GetStakeModifierSelectionIntervalSection(nRound);
        size_t nSelected = 0;
        if (!SelectBlockFromCandidates(vSortedByTimestamp, vCandidates, nSelectionIntervalStop, nStakeModifier,
                                       &nSelected, fPrint))
            return error("ComputeNextStakeModifier: unable to select block at round %d", nRound);
        // Keeps later rounds from choosing the block again, so that one block supplies at most one
        // bit.
        vCandidates[nSelected].fSelected = true;
        const CBlockIndex* pindexSelected = vCandidates[nSelected].pindex;

        const unsigned int nEntropyBit = pindexSelected->GetStakeEntropyBit(fLog);
        // The bit is widened before the shift because nRound goes up to 63, too far for an
        // unsigned int. Bits 1, 0, 1 from the first three rounds give 5.
        nStakeModifierNew |= ((uint64_t)nEntropyBit << nRound);
        if (fLog) {
            // Collected for the selection map in the log; the modifier does not depend on it.
            mapSelectedBlocks.insert(std::make_pair(pindexSelected->GetBlockHash(), pindexSelected));
            LogPrintf("ComputeNextStakeModifier: selected round %d stop=%s height=%d bit=%d\n", nRound,
                      FormatStakeTime(nSelectionIntervalStop), pindexSelected->nHeight, nEntropyBit);
        }
    }

    if (fLog) {
        // '=' a proof-of-stake candidate, 'S' and 'W' the selected proof-of-stake and proof-of-work blocks.
        std::string strSelectionMap(pindexPrev->nHeight - nHeightFirstCandidate + 1, '-');
        // Position 0 of the map is the height of the first candidate, so a block's position is its
        // height less nHeightFirstCandidate.
        for (pindex = pindexPrev; pindex && pindex->nHeight >= nHeightFirstCandidate; pindex = pindex->pprev) {
            if (pindex->IsProofOfStake())
                strSelectionMap.replace(pindex->nHeight - nHeightFirstCandidate, 1, "=");
        }
        // Runs after the first pass, since the letters of the selected blocks have to overwrite
        // the '=' marks. A '-' that remains is a proof-of-work block that was not selected.
        for (const std::pair<const uint256, const CBlockIndex*>& item : mapSelectedBlocks)
            strSelectionMap.replace(item.second->nHeight - nHeightFirstCandidate, 1,
                                    item.second->IsProofOfStake() ? "S" : "W");
        LogPrintf("ComputeNextStakeModifier: selection height [%d, %d] map %s\n", nHeightFirstCandidate,
                  pindexPrev->nHeight, strSelectionMap);
        LogPrintf("ComputeNextStakeModifier: new modifier=%s time=%s\n", std::to_string(nStakeModifierNew),
                  FormatStakeTime(pindexPrev->GetBlockTime()));
    }

    nStakeModifier = nStakeModifierNew;
    fGeneratedStakeModifier = true;
    return true;
}

// Finds the modifier that counts for a coin from block hashBlockFrom: not the one in force at that
// block, but the first one generated at least a selection interval later. Height and time of the
// block that generated it are returned along with it.
bool GetKernelStakeModifier(const uint256& hashBlockFrom, uint64_t& nStakeModifier, int& nStakeModifierHeight,
                            int64_t& nStakeModifierTime, bool /* fPrintProofOfStake */)
{
    nStakeModifier = 0;
    BlockMap::const_iterator mi = mapBlockIndex.find(hashBlockFrom);
    if (mi == mapBlockIndex.end())
        return error("GetKernelStakeModifier() : block not indexed");
    const CBlockIndex* pindexFrom = mi->second;
    nStakeModifierHeight = pindexFrom->nHeight;
    nStakeModifierTime = pindexFrom->GetBlockTime();
    const int64_t nStakeModifierSelectionInterval = GetStakeModifierSelectionInterval();
    const CBlockIndex* pindex = pindexFrom;
    CBlockIndex* pindexNext = chainActive[pindexFrom->nHeight + 1];

    // Forward along the active chain to the first modifier generated an interval after the coin.
    while (nStakeModifierTime < pindexFrom->GetBlockTime() + nStakeModifierSelectionInterval) {
        // The chain ends before a late enough modifier has been generated, so the coin has no
        // kernel yet and the caller must treat it as a failure.
        if (!pindexNext)
            return error("Null pindexNext\n");
        pindex = pindexNext;
        pindexNext = chainActive[pindexNext->nHeight + 1];
        // The time moves on only at blocks that generated a modifier, so the loop cannot end on
        // one that merely inherited its own. With an interval of 2000 and a coin at 10000, a
        // modifier from 11990 is passed over and the next, from 12050, is taken.
        if (pindex->GeneratedStakeModifier()) {
            nStakeModifierHeight = pindex->nHeight;
            nStakeModifierTime = pindex->GetBlockTime();
        }
    }
    nStakeModifier = pindex->nStakeModifier;
    return true;
}

// ss comes with the stake modifier already in it and is taken by value, so the caller's stream can
// serve for the next time tried. The order of the fields is a consensus rule: another order gives
// other hashes and other valid blocks.
uint256 stakeHash(unsigned int nTimeTx, CDataStream ss, unsigned int prevoutIndex, const uint256& prevoutHash,
                  unsigned int nTimeBlockFrom)
{
    ss << nTimeBlockFrom << prevoutIndex << prevoutHash << nTimeTx;
    return Hash(ss.begin(), ss.end());
}

// A larger value raises the target in proportion, so it hits more often. The division by 100 comes
// first and drops the remainder: a value of 12345 weighs 123, and one below 100 weighs 0, which no
// hash can be below.
bool stakeTargetHit(const uint256& hashProofOfStake, int64_t nValueIn, const uint256& bnTargetPerCoinDay)
{
    // The value alone weighs the target; the product wraps modulo 2^256.
    const uint256 bnCoinDayWeight = uint256((uint64_t)nValueIn) / 100;
    return hashProofOfStake < bnCoinDayWeight * bnTargetPerCoinDay;
}

namespace {

/** The kernel test of a staked output of value nValueIn (see CheckStakeKernelHash). */
bool CheckKernelOfValue(unsigned int nBits, const CBlock& blockFrom, int64_t nValueIn, const COutPoint& prevout,
                        unsigned int& nTimeTx, unsigned int nHashDrift, bool fCheck, uint256& hashProofOfStake,
                        bool fPrintProofOfStake)
{
    const unsigned int nTimeBlockFrom = blockFrom.nTime;

    // A time equal to that of the coin's block passes this test and is left to the minimum age
    // below.
    if (nTimeTx < nTimeBlockFrom)
        return error("CheckStakeKernelHash() : nTime violation");
    // Unsigned 32-bit, wrapping as it always has.
    if (nTimeTx < nTimeBlockFrom + nStakeMinAge)
        return error("CheckStakeKernelHash() : min age violation - nTimeBlockFrom=%d nStakeMinAge=%d nTimeTx=%d",
                     nTimeBlockFrom, nStakeMinAge, nTimeTx);

    uint256 bnTargetPerCoinDay;
    // nBits is the compact form of the target for a weight of one; stakeTargetHit multiplies the
    // expanded number by the weight of the coin.
    bnTargetPerCoinDay.SetCompact(nBits);

    uint64_t nStakeModifier = 0;
    int nStakeModifierHeight = 0;
    int64_t nStakeModifierTime = 0;
    // Looks the block up by its hash, so blockFrom must be in mapBlockIndex. It needs no
    // transactions here.
    if (!GetKernelStakeModifier(blockFrom.GetHash(), nStakeModifier, nStakeModifierHeight, nStakeModifierTime,
                                fPrintProofOfStake)) {
        LogPrintf("CheckStakeKernelHash(): failed to get kernel stake modifier \n");
        return false;
    }

    // Built once; each try hashes a copy.
    CDataStream ss(SER_GETHASH, 0);
    ss << nStakeModifier;

    // Checking a given stake takes a single hash at exactly nTimeTx, ignores nHashDrift and leaves
    // nTimeTx as it is. hashProofOfStake is set even on a miss, so the caller can log it.
    if (fCheck) {
        hashProofOfStake = stakeHash(nTimeTx, ss, prevout.n, prevout.hash, nTimeBlockFrom);
        return stakeTargetHit(hashProofOfStake, nValueIn, bnTargetPerCoinDay);
    }

    bool fSuccess = false;
    // The search goes from the latest time down: with nTimeTx 1000 and a drift of 60 it tries 1060
    // to 1001, and 1000 itself is not tried. A drift of 0 tries nothing and returns false.
    for (unsigned int i = 0; i < nHashDrift; i++) {
        const unsigned int nTryTime = nTimeTx + nHashDrift - i;
        hashProofOfStake = stakeHash(nTryTime, ss, prevout.n, prevout.hash, nTimeBlockFrom);
        if (!stakeTargetHit(hashProofOfStake, nValueIn, bnTargetPerCoinDay))
            continue;

        fSuccess = true;
        // Handed back to the caller, who has to stake with this very time, since the hash holds
        // for no other.
        nTimeTx = nTryTime;
        if (fDebug || fPrintProofOfStake) {
            LogPrintf("CheckStakeKernelHash() : using modifier %s at height=%d timestamp=%s for block from "
                      "height=%d timestamp=%s\n",
                      std::to_string(nStakeModifier), nStakeModifierHeight, FormatStakeTime(nStakeModifierTime),
                      mapBlockIndex.find(blockFrom.GetHash())->second->nHeight, FormatStakeTime(blockFrom.GetBlockTime()));
            LogPrintf("CheckStakeKernelHash() : pass protocol=%s modifier=%s nTimeBlockFrom=%u prevoutHash=%s "
                      "nTimeTxPrev=%u nPrevout=%u nTimeTx=%u hashProof=%s\n",
                      "0.3", std::to_string(nStakeModifier), nTimeBlockFrom, prevout.hash.ToString(), nTimeBlockFrom,
                      prevout.n, nTryTime, hashProofOfStake.ToString());
        }
        break;
    }

    // Reached by searches only, with or without a hit; a check has returned above. Clearing first
    // leaves at most one entry, the height of the present tip with the time of this search.
    mapHashedBlocks.clear();
    if (chainActive.Tip())
        mapHashedBlocks[chainActive.Tip()->nHeight] = GetTime();
    return fSuccess;
}

/**
 * The staked output and the entry of the block that holds it, as the coin set knows them: the
 * output the block's transaction has, found without reading the block. False when the coin set
 * cannot answer for the output alone (it is spent or unknown, or the pool holds its
 * transaction): the caller then looks the transaction up as before.
 */
bool FindStakedOutputInCoins(const COutPoint& prevout, CTxOut& txoutOut, const CBlockIndex*& pindexOut)
{
    // Held to the end, because coins points into the coin set and is good only while that does not
    // change. The output is therefore copied before the lock is released.
    LOCK(cs_main);
    if (pcoinsTip == nullptr || mempool.exists(prevout.hash))
        return false;
    const CCoins* coins = pcoinsTip->AccessCoins(prevout.hash);
    if (coins == nullptr || coins->nHeight <= 0 || !coins->IsAvailable(prevout.n))
        return false;
    // The coin set describes the active chain, so the height alone is enough to find the block.
    const CBlockIndex* pindex = chainActive[coins->nHeight];
    if (pindex == nullptr)
        return false;
    txoutOut = coins->vout[prevout.n];
    pindexOut = pindex;
    return true;
}

} // namespace

// The form for callers that hold the whole previous transaction. They must pass the one
// prevout.hash names, as that is not compared here; only the output index is tested, before it is
// used to fetch the value.
bool CheckStakeKernelHash(unsigned int nBits, const CBlock& blockFrom, const CTransaction& txPrev, const COutPoint& prevout,
                          unsigned int& nTimeTx, unsigned int nHashDrift, bool fCheck, uint256& hashProofOfStake,
                          bool fPrintProofOfStake)
{
    if (prevout.n >= txPrev.vout.size())
        return error("CheckStakeKernelHash() : prevout index %u out of range", prevout.n);
    return CheckKernelOfValue(nBits, blockFrom, txPrev.vout[prevout.n].nValue, prevout, nTimeTx, nHashDrift, fCheck,
                              hashProofOfStake, fPrintProofOfStake);
}

// Works in three steps: find the staked output and the index entry of its block, verify the script
// of the first input, then test the kernel against the block's own nBits and nTime.
// hashProofOfStake has a meaning only if the last step got as far as hashing.
bool CheckProofOfStake(const CBlock& block, uint256& hashProofOfStake)
{
    if (block.vtx.size() < 2)
        return error("CheckProofOfStake() : called on a block without a coinstake %s", block.GetHash().ToString());
    const CTransaction& tx = block.vtx[1];
    if (!tx.IsCoinStake())
        return error("CheckProofOfStake() : called on non-coinstake %s", tx.GetHash().ToString());

    // The first input spends the staked coin.
    const CTxIn& txin = tx.vin[0];

    CTxOut txoutStaked;
    const CBlockIndex* pindex = nullptr;
    uint256 hashBlock = 0;
    // On success both txoutStaked and pindex are filled. Otherwise the output comes from the
    // transaction just below, and pindex stays null until after the script check.
    const bool fFromCoins = FindStakedOutputInCoins(txin.prevout, txoutStaked, pindex);
    if (!fFromCoins) {
        CTransaction txPrev;
        if (!GetTransaction(txin.prevout.hash, txPrev, hashBlock, true))
            return error("CheckProofOfStake() : INFO: read txPrev failed");
        // The index comes from the block under test and has to be checked before it is used. The
        // coin set path has its own test in IsAvailable.
        if (txin.prevout.n >= txPrev.vout.size())
            return error("CheckProofOfStake() : prevout index %u out of range on coinstake %s", txin.prevout.n,
                         tx.GetHash().ToString());
        txoutStaked = txPrev.vout[txin.prevout.n];
    }

    // Recorded in the signature cache, so that connecting the block checks this input for free.
    if (!VerifyScript(txin.scriptSig, txoutStaked.scriptPubKey, STANDARD_VERIFY_FLAGS,
                      CachingTransactionSignatureChecker(&tx, 0, true)))
        return error("CheckProofOfStake() : VerifySignature failed on coinstake %s", tx.GetHash().ToString());

    if (!fFromCoins) {
        // A transaction found only in the memory pool leaves hashBlock zero, which no entry has.
        BlockMap::const_iterator mi = mapBlockIndex.find(hashBlock);
        if (mi == mapBlockIndex.end())
            return error("CheckProofOfStake() : read block failed");
        pindex = mi->second;
    }

    // The kernel needs only the header of the coin's block, which its index entry holds with
    // its hash.
    CBlock blockprev(pindex->GetBlockHeader());
    // CheckKernelOfValue asks this block for its hash to find the modifier, so it is given the one
    // under which the entry is indexed.
    blockprev.SetKnownHash(pindex->GetBlockHash());

    // A copy, because the kernel test takes the time by reference and block is const. With fCheck
    // true it comes back unchanged.
    unsigned int nTime = block.nTime;
    if (!CheckKernelOfValue(block.nBits, blockprev, txoutStaked.nValue, txin.prevout, nTime, 0, true,
                            hashProofOfStake, fDebug))
        return error("CheckProofOfStake() : INFO: check kernel failed on coinstake %s, hashProof=%s \n",
                     tx.GetHash().ToString(), hashProofOfStake.ToString());

    return true;
}

// Each checksum takes in that of the predecessor, so a single number stands for all modifiers up
// to this block. They must therefore be computed from the genesis block upwards, with the
// predecessor's already stored.
unsigned int GetStakeModifierChecksum(const CBlockIndex* pindex)
{
    // Only the genesis block may lack a predecessor; any other entry without one would start a
    // chain of checksums that matches no other node.
    assert(pindex->pprev || pindex->GetBlockHash() == Params().HashGenesisBlock());
    CHashWriter ss(SER_GETHASH, 0);
    if (pindex->pprev)
        ss << pindex->pprev->nStakeModifierChecksum;
    ss << pindex->nStakeFlags << pindex->hashProofOfStake << pindex->nStakeModifier;
    uint256 hashChecksum = ss.GetHash();
    // Moves the top 32 bits of the hash to the bottom, so the cast below loses nothing.
    hashChecksum >>= (256 - 32);
    return (unsigned int)hashChecksum.GetLow64();
}

bool CheckStakeModifierCheckpoints(int /* nHeight */, unsigned int /* nStakeModifierChecksum */)
{
    return true;
}
