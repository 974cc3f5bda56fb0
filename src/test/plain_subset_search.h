/*
 * Picks coins for a payment in the simplest form, on random draws supplied by the caller, so that
 * other code can be compared with it. PlainSelectCoinsMinConf shuffles and sorts its own copy of
 * the coins, returns early on an exact coin, an exact sum or a lone larger coin, and otherwise
 * calls PlainBestSubset once or twice. Both draw from the same rand, so the number and order of
 * draws are part of the result: one draw more or fewer shifts those that follow.
 */
#ifndef TOLVA_TEST_PLAIN_SUBSET_SEARCH_H
#define TOLVA_TEST_PLAIN_SUBSET_SEARCH_H

#include "wallet.h"

#include <algorithm>
#include <limits>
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
    // All coins together are the starting answer, so the caller must pass a total that reaches the
    // target. A search that finds nothing better leaves this answer in place.
    vfBest.assign(vValue.size(), true);
    nBest = nTotalLower;
    rand.SeedFlips();
    for (int nRep = 0; nRep < 1000 && nBest != nTargetValue; nRep++) {
        vfIncluded.assign(vValue.size(), false);
        CAmount nTotal = 0;
        bool fReachedTarget = false;
        for (int nPass = 0; nPass < 2 && !fReachedTarget; nPass++) {
            for (unsigned int i = 0; i < vValue.size(); i++) {
                // The first pass draws one flip per coin, even after the target is reached; the
                // second draws none and offers the coins left out.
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
                    // Dropping the coin that reached the target lets smaller ones after it come
                    // closer. With target 10 and coins 7, 6, 4 all flipped in: 7 + 6 gives 13, 6
                    // is dropped, and 7 + 4 gives 11, the new best.
                    nTotal -= vValue[i].first;
                    vfIncluded[i] = false;
                }
            }
        }
    }
}

/**
 * The wallet's choice of coins at one confirmation floor written plainly, on the coins
 * themselves: shuffled, denominations moved last, the coins below the target plus a cent
 * ordered largest first and searched. The reference the wallet's choice must agree with, coin
 * for coin, on the same draws.
 */
inline bool PlainSelectCoinsMinConf(CAmount nTargetValue, int nConfMine, int nConfTheirs, std::vector<COutput> vCoins,
                                    CoinSet& setCoinsRet, CAmount& nValueRet, CCoinSelectionRandom& rand)
{
    setCoinsRet.clear();
    nValueRet = 0;
    // The shuffle precedes the check for eligible coins, so a call that fails there has used its
    // draws too.
    for (size_t k = 1; k < vCoins.size(); k++)
        std::swap(vCoins[k], vCoins[rand.RandInt((int)k + 1)]);
    const auto Eligible = [&](const COutput& out) {
        return out.fSpendable && out.nDepth >= (out.fFromMe ? nConfMine : nConfTheirs);
    };
    if (nTargetValue > 0 && std::none_of(vCoins.begin(), vCoins.end(), Eligible))
        return false;
    std::sort(vCoins.begin(), vCoins.end(), less_then_denom);

    // The null transaction means that no larger coin has been found; later tests for one read that
    // pointer, not the amount.
    std::pair<CAmount, CSelectedCoin> coinLowestLarger(std::numeric_limits<CAmount>::max(), CSelectedCoin(nullptr, 0));
    std::vector<std::pair<CAmount, CSelectedCoin>> vValue;
    CAmount nTotalLower = 0;
    // The first round leaves denominations out. The second admits them and runs only if the first
    // fell short with no larger coin, so coinLowestLarger is still empty then.
    for (int tryDenom = 0; tryDenom < 2; tryDenom++) {
        vValue.clear();
        nTotalLower = 0;
        for (const COutput& out : vCoins) {
            const bool fDenomination = std::count(VeilmixDenominations.begin(), VeilmixDenominations.end(), out.Value()) > 0;
            if (!Eligible(out) || (tryDenom == 0 && fDenomination))
                continue;
            const std::pair<CAmount, CSelectedCoin> coin(out.Value(), CSelectedCoin(out.tx, (unsigned int)out.i));
            if (coin.first == nTargetValue) {
                setCoinsRet.insert(coin.second);
                nValueRet = coin.first;
                return true;
            } else if (coin.first < nTargetValue + CENT) {
                vValue.push_back(coin);
                nTotalLower += coin.first;
            } else if (coin.first < coinLowestLarger.first) {
                coinLowestLarger = coin;
            }
        }
        if (nTotalLower == nTargetValue) {
            for (const auto& coin : vValue) {
                setCoinsRet.insert(coin.second);
                nValueRet += coin.first;
            }
            return true;
        }
        if (nTotalLower < nTargetValue) {
            if (coinLowestLarger.second.first == nullptr) {
                if (tryDenom == 0)
                    continue;
                return false;
            }
            setCoinsRet.insert(coinLowestLarger.second);
            nValueRet = coinLowestLarger.first;
            return true;
        }
        // Only a total above the target gets here, as PlainBestSubset needs.
        break;
    }

    // A descending sort would not be equivalent: coins of equal value could end up in another
    // order, and flips go by position.
    std::sort(vValue.begin(), vValue.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::reverse(vValue.begin(), vValue.end());
    std::vector<char> vfBest;
    CAmount nBest;
    PlainBestSubset(vValue, nTotalLower, nTargetValue, vfBest, nBest, rand);
    // Without an exact sum, search again for one that leaves at least a cent of change; this
    // replaces the first answer.
    if (nBest != nTargetValue && nTotalLower >= nTargetValue + CENT)
        PlainBestSubset(vValue, nTotalLower, nTargetValue + CENT, vfBest, nBest, rand);
    // In cents, with target 10 and total 10.4, no second search runs and the change would be 0.4,
    // so the larger coin is taken.
    if (coinLowestLarger.second.first &&
        ((nBest != nTargetValue && nBest < nTargetValue + CENT) || coinLowestLarger.first <= nBest)) {
        setCoinsRet.insert(coinLowestLarger.second);
        nValueRet = coinLowestLarger.first;
        return true;
    }
    for (size_t i = 0; i < vValue.size(); i++) {
        if (vfBest[i]) {
            setCoinsRet.insert(vValue[i].second);
            nValueRet += vValue[i].first;
        }
    }
    return true;
}

#endif // TOLVA_TEST_PLAIN_SUBSET_SEARCH_H
