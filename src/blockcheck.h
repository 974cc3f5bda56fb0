#ifndef TOLVA_BLOCKCHECK_H
#define TOLVA_BLOCKCHECK_H

/**
 * The checks a block passes before it is stored and connected, and the reward schedule.
 *
 * Callers hold cs_main for every check: CheckBlock reads the active chain and the block index
 * for the payee check and writes mapRejectedBlocks; the contextual checks read the block index;
 * CheckWork writes mapProofOfStake. Each check records a failure in the state (score, reject
 * code, reason, whether the data may be damaged) and returns false; CheckWork reports only by
 * its result.
 */

#include "amount.h"

#include <cstdint>

class CBlock;
class CBlockHeader;
class CBlockIndex;
class CValidationState;

/** Largest lead of a proof-of-stake block's time over the network-adjusted time, seconds. */
static const int64_t MAX_FUTURE_BLOCK_TIME_POS = 180;
/** The same for a proof-of-work block. */
static const int64_t MAX_FUTURE_BLOCK_TIME_POW = 7200;
/** Most transactions of a block, and most bytes of its serialized form. */
static const unsigned int MAX_BLOCK_SIZE = 1000000;
/** Most legacy signature operations of a block. */
static const unsigned int MAX_BLOCK_SIGOPS = 20000;

/**
 * With fCheckPOW, the header hash must meet its own target: else score 50, "high-hash".
 * Without it, true.
 */
bool CheckBlockHeader(const CBlockHeader& block, CValidationState& state, bool fCheckPOW = true);

/**
 * The checks of the block alone plus this node's view of masternode payees and instant locks:
 * proof of work (work blocks), time limit, Merkle root, sizes, coinbase and coin-stake layout,
 * the instant-lock filter, the payee check, every transaction and the signature-operation limit.
 * A block refused for a lock conflict or a payee is recorded in mapRejectedBlocks. fCheckSig is
 * accepted and not used: the caller checks the block signature.
 */
bool CheckBlock(const CBlock& block, CValidationState& state, bool fCheckPOW = true, bool fCheckMerkleRoot = true,
                bool fCheckSig = true);

/**
 * The header against its parent (null only for the genesis block): reorganisation depth,
 * median time past, checkpoints and the version majorities.
 */
bool ContextualCheckBlockHeader(const CBlockHeader& block, CValidationState& state, CBlockIndex* pindexPrev);

/** The block against its parent (or none): finality and, once enforced, the height in the coinbase. */
bool ContextualCheckBlock(const CBlock& block, CValidationState& state, CBlockIndex* pindexPrev);

/**
 * The block's target must be the one required after pindexPrev; a proof-of-stake block must
 * also pass the kernel check, and its proof hash is then recorded in mapProofOfStake. Logs its
 * reasons; the caller fills the state.
 */
bool CheckWork(const CBlock& block, CBlockIndex* const pindexPrev);

/** The amount, in quibs, the schedule gives to height nHeight. */
CAmount GetBlockValue(int nHeight);

/** The masternode's share of blockValue: 0.7 in binary64, truncated. Height and count do not matter. */
CAmount GetMasternodePayment(int nHeight, CAmount blockValue, int nMasternodeCount = 0);

/** The least protocol version peers must speak: 70719 while spork 10014 is on, else 70717. */
int ActiveProtocol();

/** Always false: no part of the node treats itself as catching up. */
bool IsInitialBlockDownload();

/** The difficulty that compact bits stand for, 65535 / mantissa scaled by 256 per exponent step from 29. */
double ConvertBitsToDouble(unsigned int nBits);

#endif // TOLVA_BLOCKCHECK_H
