#ifndef TOLVA_TEST_PLAIN_SUBSET_SEARCH_H
#define TOLVA_TEST_PLAIN_SUBSET_SEARCH_H

#include "wallet.h"

#include <utility>
#include <vector>

/**
 * The wallet's subset search written plainly, one flip drawn and one branch taken per coin: the
 * reference the faster search must agree with, coin for coin and draw for draw, and its anchor
 * in the benchmarks.
 */
inline void PlainBestSubset(const std::vector<std::pair<CAmount, CSelectedCoin>>& vValue, CAmount nTotalLower,
                            CAmount nTargetValue, std::vector<char>& vfBest, CAmount& nBest,
                            CCoinSelectionRandom& rand)
{
    std::vector<char> vfIncluded;
    vfBest.assign(vValue.size(), true);
    nBest = nTotalLower;
    rand.SeedFlips();
    for (int nRep = 0; nRep < 1000 && nBest != nTargetValue; nRep++) {
        vfIncluded.assign(vValue.size(), false);
        CAmount nTotal = 0;
        bool fReachedTarget = false;
        for (int nPass = 0; nPass < 2 && !fReachedTarget; nPass++) {
            for (unsigned int i = 0; i < vValue.size(); i++) {
                if (nPass == 0 ? (rand.Flip() & 1) == 0 : vfIncluded[i])
                    continue;
                nTotal += vValue[i].first;
                vfIncluded[i] = true;
                if (nTotal >= nTargetValue) {
                    fReachedTarget = true;
                    if (nTotal < nBest) {
                        nBest = nTotal;
                        vfBest = vfIncluded;
                    }
                    nTotal -= vValue[i].first;
                    vfIncluded[i] = false;
                }
            }
        }
    }
}

#endif // TOLVA_TEST_PLAIN_SUBSET_SEARCH_H
