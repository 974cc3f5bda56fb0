#ifndef TOLVA_TEST_STAKE_NETWORK_SIM_H
#define TOLVA_TEST_STAKE_NETWORK_SIM_H

/**
 * Stakers on a simulated clock, for the shares of blocks they make: each holds coins, searches
 * for kernels with the real kernel hash and search (CStakeKernelHasher, SearchKernelTime) against
 * the real proof-of-stake retarget (GetNextWorkRequired on the selected network's parameters),
 * and follows the staking loop's timing: a search on a tip at most once per hash interval,
 * checked every 5 seconds, the one wait for the clock when the tip's time is ahead of it
 * (StakeSearchWaitsForClock, also for the maker of the tip) and a kernel time after the median
 * time past. A block reaches the other stakers after a delay; a block made on a tip that another
 * block has replaced meanwhile is lost. A staked coin is replaced by a fresh one of the same
 * value (a wallet of many coins, whose stakes are a small part of it), so the weights hold.
 *
 * The chain lives in block index entries of its own (not in mapBlockIndex) from height
 * nStartHeight on; only the entries' times, targets and heights matter.
 */

#include "chain.h"
#include "chainparams.h"
#include "kernel.h"
#include "main.h"
#include "pow.h"
#include "primitives/transaction.h"
#include "uint256.h"
#include "wallet_stake.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <deque>
#include <random>
#include <vector>

struct CStakeSimSettings {
    /** Parts of the stake each staker holds. */
    std::vector<int> vWeights;
    /** Coins a part is held in. */
    int nCoinsPerPart = 1;
    /** Value of one coin. */
    CAmount nCoinValue = 1000 * COIN;
    /** Blocks made before the count starts (the target settles meanwhile), and blocks counted. */
    int nWarmupBlocks = 100;
    int nBlocks = 300;
    /** The first target is this many times the one that gives a block a spacing. */
    uint32_t nTargetEase = 1;
    /** Height of the first simulated entry. */
    int nStartHeight = 5401;
    /** Seconds a block takes to reach the other stakers. */
    double dDelay = 0.5;
    /** The staking loop's rule; false: the maker searches its own block at once. */
    bool fMakerWaits = true;
    /** Seconds between the loop's checks, the wait for the clock, the hash interval and drift. */
    int nPollSeconds = 5;
    int nClockWaitSeconds = (int)(STAKE_CLOCK_WAIT_MILLIS / 1000);
    int nHashInterval = 22;
    int nHashDrift = 45;
    uint64_t nSeed = 1;
};

struct CStakeSimResult {
    /** Counted blocks each staker made. */
    std::vector<int> vBlocks;
    /** Counted blocks made by the maker of their parent. */
    int nMakerAgain = 0;
    /** Blocks lost to a block made before them on the same tip. */
    int nLost = 0;
    /** Mean seconds between counted blocks. */
    double dMeanSpacing = 0;
    /** Searches made over the whole run. */
    int64_t nSearches = 0;

    /** Pearson's chi-square of the counted blocks against the weights. */
    double ChiSquare(const std::vector<int>& vWeights) const
    {
        double dTotalWeight = 0;
        double dTotalBlocks = 0;
        for (size_t i = 0; i < vWeights.size(); i++) {
            dTotalWeight += vWeights[i];
            dTotalBlocks += vBlocks[i];
        }
        double dChi = 0;
        for (size_t i = 0; i < vWeights.size(); i++) {
            const double dExpected = dTotalBlocks * vWeights[i] / dTotalWeight;
            dChi += (vBlocks[i] - dExpected) * (vBlocks[i] - dExpected) / dExpected;
        }
        return dChi;
    }
};

class CStakeNetworkSim
{
public:
    explicit CStakeNetworkSim(const CStakeSimSettings& settingsIn) : settings(settingsIn), rng(settingsIn.nSeed) {}

    CStakeSimResult Run()
    {
        CStakeSimResult result;
        const size_t nStakers = settings.vWeights.size();
        result.vBlocks.assign(nStakers, 0);
        const int64_t nSpacing = Params().TargetSpacing();
        const int64_t nStart = 1700000000;

        // The target at which the stake, searched every second, would find a block a spacing.
        CAmount nTotal = 0;
        for (int nWeight : settings.vWeights)
            nTotal += nWeight * settings.nCoinsPerPart * settings.nCoinValue;
        uint256 bnTarget = ~uint256(0);
        bnTarget /= uint256((uint64_t)(nTotal / 100));
        bnTarget /= uint256((uint64_t)nSpacing);
        bnTarget *= settings.nTargetEase;
        // Eleven entries a spacing apart, so that the median time past and the retarget have parents.
        for (int i = 0; i < 11; i++)
            AddEntry(nStart - (10 - i) * nSpacing, bnTarget.GetCompact(), -1, nStart - (10 - i) * nSpacing);

        stakers.assign(nStakers, CStaker());
        std::uniform_real_distribution<double> phase(0, settings.nPollSeconds);
        for (size_t i = 0; i < nStakers; i++) {
            for (int n = 0; n < settings.vWeights[i] * settings.nCoinsPerPart; n++)
                stakers[i].vCoins.push_back(NewCoin(nStart));
            stakers[i].dWake = nStart + phase(rng);
        }

        const int nTotalBlocks = settings.nWarmupBlocks + settings.nBlocks;
        double dCountStart = 0;
        // Bounded: every step moves a staker's clock forward or searches.
        const int64_t nMaxSteps = (int64_t)nTotalBlocks * nSpacing * 100 * (int64_t)nStakers;
        for (int64_t nStep = 0; nStep < nMaxSteps && Made() < nTotalBlocks; nStep++) {
            size_t iNext = 0;
            for (size_t i = 1; i < nStakers; i++)
                if (stakers[i].dWake < stakers[iNext].dWake)
                    iNext = i;
            CStaker& staker = stakers[iNext];
            const double dNow = staker.dWake;
            const int64_t nNow = (int64_t)std::floor(dNow);
            const CBlockIndex* pindexTip = ViewOf(iNext, dNow);

            if (staker.fWaiting) {
                staker.fWaiting = false;
                if (pindexTip != staker.pindexWaited) {
                    // The round on the replaced tip ends; the next starts at once.
                    staker.hashServed = pindexTip->GetBlockHash();
                    continue;
                }
            } else {
                if (staker.nHashedHeight == pindexTip->nHeight && nNow - staker.nHashedTime < settings.nHashInterval) {
                    staker.dWake = dNow + settings.nPollSeconds;
                    continue;
                }
                const bool fOwnTip = vMaker[pindexTip->nHeight - settings.nStartHeight] == (int)iNext;
                if ((settings.fMakerWaits || !fOwnTip) &&
                    StakeSearchWaitsForClock(nNow, pindexTip->GetBlockTime(), pindexTip->GetBlockHash(),
                                             staker.hashServed)) {
                    staker.fWaiting = true;
                    staker.pindexWaited = pindexTip;
                    staker.dWake = dNow + settings.nClockWaitSeconds;
                    continue;
                }
            }

            // The search, as the block template makes it.
            result.nSearches++;
            const unsigned int nBits = GetNextWorkRequired(pindexTip, nullptr);
            const int64_t nMedianTimePast = pindexTip->GetMedianTimePast();
            int nKernel = -1;
            unsigned int nTimeHit = 0;
            for (size_t n = 0; n < staker.vCoins.size(); n++) {
                const CCoin& coin = staker.vCoins[n];
                if ((int64_t)nNow < (int64_t)coin.nTimeBlockFrom + (int64_t)nStakeMinAge)
                    continue;
                CStakeKernelHasher hasher(coin.nModifier, coin.nTimeBlockFrom, coin.prevout, settings.nCoinValue, nBits);
                unsigned int nTime = 0;
                if (!SearchKernelTime(hasher, (unsigned int)nNow, (unsigned int)settings.nHashDrift, nTime))
                    continue;
                if ((int64_t)nTime <= nMedianTimePast)
                    continue;
                nKernel = (int)n;
                nTimeHit = nTime;
                break;
            }
            staker.nHashedHeight = pindexTip->nHeight;
            staker.nHashedTime = nNow;
            if (nKernel < 0)
                continue;

            staker.vCoins[nKernel] = NewCoin(nNow);
            if (pindexTip != &vEntries.back()) {
                // Another block on this tip was made first and is on its way here.
                result.nLost++;
                continue;
            }
            const int nMade = Made();
            if (nMade == settings.nWarmupBlocks)
                dCountStart = dNow;
            if (nMade >= settings.nWarmupBlocks) {
                result.vBlocks[iNext]++;
                if (vMaker[pindexTip->nHeight - settings.nStartHeight] == (int)iNext)
                    result.nMakerAgain++;
            }
            AddEntry(nTimeHit, nBits, (int)iNext, dNow);
            if (Made() == nTotalBlocks)
                result.dMeanSpacing = (dNow - dCountStart) / settings.nBlocks;
        }
        return result;
    }

private:
    struct CCoin {
        COutPoint prevout;
        unsigned int nTimeBlockFrom;
        uint64_t nModifier;
    };
    struct CStaker {
        std::vector<CCoin> vCoins;
        double dWake = 0;
        bool fWaiting = false;
        const CBlockIndex* pindexWaited = nullptr;
        uint256 hashServed;
        int nHashedHeight = -1;
        int64_t nHashedTime = 0;
    };

    CStakeSimSettings settings;
    std::mt19937_64 rng;
    std::vector<CStaker> stakers;
    std::deque<CBlockIndex> vEntries;
    std::deque<uint256> vHashes;
    /** Per entry: the staker who made it (-1 for the first entries) and when. */
    std::vector<int> vMaker;
    std::vector<double> vMadeAt;

    int Made() const { return (int)vEntries.size() - 11; }

    uint256 RandomHash()
    {
        uint256 hash;
        for (int i = 0; i < 4; i++) {
            const uint64_t nPart = rng();
            std::memcpy((unsigned char*)&hash + 8 * i, &nPart, 8);
        }
        return hash;
    }

    /** A coin old enough to stake at once: from a block a stake age and a day before nNow. */
    CCoin NewCoin(int64_t nNow)
    {
        return CCoin{COutPoint(RandomHash(), (uint32_t)(rng() % 4)), (unsigned int)(nNow - nStakeMinAge - 86400), rng()};
    }

    void AddEntry(int64_t nTime, unsigned int nBits, int nMaker, double dMadeAt)
    {
        vHashes.push_back(RandomHash());
        vEntries.emplace_back();
        CBlockIndex& entry = vEntries.back();
        entry.phashBlock = &vHashes.back();
        entry.nHeight = settings.nStartHeight + (int)vEntries.size() - 1;
        entry.nTime = (unsigned int)nTime;
        entry.nBits = nBits;
        entry.pprev = vEntries.size() > 1 ? &vEntries[vEntries.size() - 2] : nullptr;
        vMaker.push_back(nMaker);
        vMadeAt.push_back(dMadeAt);
    }

    /** The tip staker i knows of at dNow: its own blocks at once, the others' after the delay. */
    const CBlockIndex* ViewOf(size_t i, double dNow) const
    {
        for (size_t n = vEntries.size(); n-- > 1;) {
            const double dArrival = vMadeAt[n] + (vMaker[n] == (int)i ? 0.0 : settings.dDelay);
            if (dArrival <= dNow)
                return &vEntries[n];
        }
        return &vEntries[0];
    }
};

#endif // TOLVA_TEST_STAKE_NETWORK_SIM_H
