#ifndef TOLVA_KERNEL_H
#define TOLVA_KERNEL_H

/**
 * The proof-of-stake kernel and the stake modifier.
 *
 * Every block-index entry carries a 64-bit stake modifier. A new one is generated at most once
 * per clock minute of block time, bit by bit from the entropy bits of blocks chosen by a hash of
 * the previous modifier, so that when a coin is confirmed its owner cannot yet know the modifier
 * its proofs will use: the proof of a coin uses the first modifier generated a selection interval
 * (2087 seconds) after the coin's block.
 *
 * The kernel hash of a staked coin is the double SHA-256 of (modifier, time of the coin's block,
 * output index, txid, time tried); it must be below the compact target times the coin's value
 * divided by 100 (modulo 2^256).
 *
 * Threads: the kernel holds no state and takes no lock. Every function reads mapBlockIndex,
 * chainActive and the entries, and the kernel search writes mapHashedBlocks, so the caller holds
 * cs_main. The wallet's coin-stake search reads each coin's modifier under cs_main, hashes the
 * candidates without it (stakeHash, stakeTargetHit) and checks a hit again with
 * CheckStakeKernelHash under it.
 */

#include "primitives/block.h"
#include "primitives/transaction.h"
#include "streams.h"
#include "uint256.h"

#include <cstdint>

class CBlockIndex;

/** A new modifier is generated at most once per this many seconds of block time. */
static const int64_t MODIFIER_INTERVAL = 60;
/** The first and last selection sections last MODIFIER_INTERVAL / this and MODIFIER_INTERVAL. */
static const int64_t MODIFIER_INTERVAL_RATIO = 3;
/** The modifier of the entry at height 1. */
static const uint64_t FIRST_STAKE_MODIFIER = 0x1D8698F;
/** Only sizes the candidate list reserved in advance. */
static const int64_t nStakeTargetSpacing = 300;

/** The length in seconds of selection section nSection (0 to 63): from 20 up to 60. */
int64_t GetStakeModifierSelectionIntervalSection(int nSection);
/** The sum of the 64 sections: 2087 seconds. */
int64_t GetStakeModifierSelectionInterval();

/**
 * The stake modifier of a new entry whose parent is pindexPrev (null for the genesis block),
 * and whether the new entry generates it (false: it carries the last generated one). False when
 * no generated modifier is found below the parent or a round selects no block (logged); the
 * outputs then hold what was reached (0, or the last modifier).
 */
bool ComputeNextStakeModifier(const CBlockIndex* pindexPrev, uint64_t& nStakeModifier, bool& fGeneratedStakeModifier);

/**
 * The modifier that applies to a coin in block hashBlockFrom: the one of the first entry after
 * it on the active chain that generated a modifier at least the selection interval later, with
 * that entry's height and time. False (logged) when the block is not indexed or the active chain
 * ends before such an entry. fPrintProofOfStake is not used.
 */
bool GetKernelStakeModifier(const uint256& hashBlockFrom, uint64_t& nStakeModifier, int& nStakeModifierHeight,
                            int64_t& nStakeModifierTime, bool fPrintProofOfStake);

/**
 * The kernel hash: appends nTimeBlockFrom, prevoutIndex, prevoutHash and nTimeTx to a copy of a
 * stream that holds the 8-byte modifier and double-hashes its unread content.
 */
uint256 stakeHash(unsigned int nTimeTx, CDataStream ss, unsigned int prevoutIndex, const uint256& prevoutHash,
                  unsigned int nTimeBlockFrom);

/** Whether hashProofOfStake < (nValueIn / 100) * bnTargetPerCoinDay, the product modulo 2^256. */
bool stakeTargetHit(const uint256& hashProofOfStake, int64_t nValueIn, const uint256& bnTargetPerCoinDay);

/**
 * The kernel test of output prevout of txPrev, which lies in blockFrom (only its header is
 * used), against the compact target nBits. With fCheck, tests the time nTimeTx and returns the
 * kernel hash in hashProofOfStake. Without it, tries the times nTimeTx + nHashDrift down to
 * nTimeTx + 1; at the first hit nTimeTx becomes the time found. After a search, hit or not,
 * mapHashedBlocks holds only the tip's height with the current time. False (logged) for a time
 * before the coin's block or younger than nStakeMinAge, an output index outside txPrev, or no
 * applicable modifier.
 */
bool CheckStakeKernelHash(unsigned int nBits, const CBlock& blockFrom, const CTransaction& txPrev, const COutPoint& prevout,
                          unsigned int& nTimeTx, unsigned int nHashDrift, bool fCheck, uint256& hashProofOfStake,
                          bool fPrintProofOfStake = false);

/**
 * The whole proof of a proof-of-stake block: its second transaction must be a coin stake whose
 * first input is signed (standard verification flags) for an output of a transaction in an
 * indexed block, and whose kernel meets the block's target at the block's time. An output the
 * coin set holds unspent is taken from it; any other is looked up (GetTransaction) and its block
 * read. hashProofOfStake receives the kernel hash. False (logged) otherwise.
 */
bool CheckProofOfStake(const CBlock& block, uint256& hashProofOfStake);

/**
 * The checksum of the modifier chain at pindex: the top 32 bits of the double SHA-256 of the
 * parent's checksum (absent for genesis), the stake flags, the proof-of-stake hash and the
 * modifier. Only the genesis block may lack a parent (checked; the process stops otherwise).
 */
unsigned int GetStakeModifierChecksum(const CBlockIndex* pindex);

/** No modifier checkpoints are enforced: true for every height and checksum on every network. */
bool CheckStakeModifierCheckpoints(int nHeight, unsigned int nStakeModifierChecksum);

#endif // TOLVA_KERNEL_H
