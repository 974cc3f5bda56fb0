#ifndef TOLVA_WALLET_STAKE_H
#define TOLVA_WALLET_STAKE_H

/**
 * Pieces of the wallet's coin-stake creation that stand on their own: the fee of a coin stake
 * and its size limit. CWallet::CreateCoinStake uses them; they take no lock of their own beyond
 * the memory pool's fee estimate.
 */

#include "amount.h"
#include "uint256.h"

#include <cstdint>

class CMutableTransaction;
class COutPoint;

/** A coin stake of this many bytes or more, serialized for the network, is never built. */
static const unsigned int MAX_COINSTAKE_SIZE = 600000;

/** The protocol version whose serialization sizes the coin stake for its fee. */
static const int COINSTAKE_SIZE_VERSION = 70719;

/**
 * Shares nCredit less the fee between the stake outputs of txNew (output 1, and output 2 when
 * the stake is split, output 1 then rounded down to a whole cent) and raises the fee until it
 * covers the wallet's minimum fee for the coin stake's size. False, with the limit logged as an
 * error, when the coin stake reaches MAX_COINSTAKE_SIZE; nFeeRet then holds the fee reached.
 * txNew must hold at least two outputs.
 */
bool SetCoinStakeFee(CMutableTransaction& txNew, CAmount nCredit, CAmount& nFeeRet);

/**
 * The staking test of the balance: only the part of the balance above the reserve stakes, so a
 * balance equal to the reserve has nothing to stake. The staking loop, coin-stake creation and
 * getstakingstatus all ask this, so they never disagree.
 */
bool BalanceAboveReserve(CAmount nBalance, CAmount nReserve);

/** Whether a kernel of nKernelValue is split into two stake outputs with the reward nReward. */
bool IsStakeSplit(CAmount nKernelValue, CAmount nReward, uint64_t nStakeSplitThreshold);

/**
 * The kernel hash of one staked coin at successive times, equal to stakeHash with the coin's
 * modifier, block time and outpoint, and its value-weighted target, equal to what stakeTargetHit
 * compares against; both are set up once per coin rather than once per time tried.
 */
class CStakeKernelHasher
{
public:
    CStakeKernelHasher(uint64_t nStakeModifier, unsigned int nTimeBlockFrom, const COutPoint& prevout,
                       CAmount nValue, unsigned int nBits);

    uint256 Hash(unsigned int nTimeTx);
    /** Whether the kernel at nTimeTx meets the coin's target. */
    bool Hit(unsigned int nTimeTx) { return Hash(nTimeTx) < bnWeightedTarget; }

private:
    // modifier (8), block time (4), output index (4), txid (32), time tried (4)
    unsigned char vchKernel[52];
    uint256 bnWeightedTarget;
};

/**
 * The kernel search of one coin from the clock nTimeStart: the times nTimeStart + nDrift down to
 * nTimeStart + 1, latest first. True with the first time that meets the coin's target in
 * nTimeHit.
 */
bool SearchKernelTime(CStakeKernelHasher& hasher, unsigned int nTimeStart, unsigned int nDrift, unsigned int& nTimeHit);

/** Milliseconds a stake search waits, once, while the clock has not passed its tip's time. */
static const int64_t STAKE_CLOCK_WAIT_MILLIS = 10000;

/**
 * Whether a stake search on hashTip, whose block time is nTipTime, first waits for the clock
 * (STAKE_CLOCK_WAIT_MILLIS): while the network-adjusted time nAdjustedNow has not passed the
 * tip's time, unless hashTip is hashServedTip, the tip that arrived while the previous search
 * waited, whose wait already counts for it.
 */
bool StakeSearchWaitsForClock(int64_t nAdjustedNow, int64_t nTipTime, const uint256& hashTip,
                              const uint256& hashServedTip);

#endif // TOLVA_WALLET_STAKE_H
