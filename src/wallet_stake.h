#ifndef TOLVA_WALLET_STAKE_H
#define TOLVA_WALLET_STAKE_H

/**
 * Pieces of the wallet's coin-stake creation that stand on their own: the fee of a coin stake
 * and its size limit. CWallet::CreateCoinStake uses them; they take no lock of their own beyond
 * the memory pool's fee estimate.
 */

#include "amount.h"

#include <cstdint>

class CMutableTransaction;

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

/** Whether a kernel of nKernelValue is split into two stake outputs with the reward nReward. */
bool IsStakeSplit(CAmount nKernelValue, CAmount nReward, uint64_t nStakeSplitThreshold);

#endif // TOLVA_WALLET_STAKE_H
