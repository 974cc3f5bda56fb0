#ifndef TOLVA_POW_H
#define TOLVA_POW_H

#include "uint256.h"

class CBlockHeader;
class CBlockIndex;

/**
 * The compact target the block after pindexLast must carry, under the selected network's
 * parameters: the proof-of-work limit for the first 24 blocks, a 24-block weighted average
 * during the proof-of-work phase, and a per-block exponential retarget once the parent is past
 * LastPOWBlock. The products wrap modulo 2^256 as the consensus rule has always computed them.
 * pblock is not consulted. In the proof-of-stake phase pindexLast must have its parent linked.
 * Caller holds cs_main when pindexLast belongs to the block index.
 */
unsigned int GetNextWorkRequired(const CBlockIndex* pindexLast, const CBlockHeader* pblock);

/**
 * Whether hash meets the compact target nBits, which must itself be a positive target within
 * the network's proof-of-work limit. Logs the reason when it fails. Always true when the
 * network skips proof-of-work checks.
 */
bool CheckProofOfWork(uint256 hash, unsigned int nBits);

/** The work one block adds to its chain: 2^256 / (target + 1), or 0 for an invalid target. */
uint256 GetBlockProof(const CBlockIndex& block);

#endif // TOLVA_POW_H
