#ifndef TOLVA_CONNECTBLOCK_H
#define TOLVA_CONNECTBLOCK_H

/**
 * Applying one block to a coin view and taking it off again, the check-only connection of a
 * block template, moving the active tip and writing the chain state to disk in an order that
 * keeps it recoverable: block files, file statistics, block index, a synchronous write, coins.
 *
 * Everything here runs under cs_main: callers hold it; FlushStateToDisk and
 * DisconnectBlocksAndReprocess take it themselves. A failure is recorded in the state and gives
 * false; disk and database failures stop the node through the state's Abort.
 */

#include "uint256.h"

class CBlock;
class CBlockIndex;
class CCoinsViewCache;
class CTransaction;
class CValidationState;

/** When FlushStateToDisk writes. */
enum FlushStateMode {
    FLUSH_IF_NEEDED, //! the coin cache holds more than nCoinCacheSize entries; else only the changed
                     //! block-index entries and file statistics, a few seconds after the last write
    FLUSH_PERIODIC,  //! as FLUSH_IF_NEEDED, or an hour passed since the last write
    FLUSH_ALWAYS,    //! always
};

/** Id of the coinbase of the block connected last; zero at start. */
extern uint256 hashPrevBestCoinBase;

/**
 * Checks block (index entry pindex) against the coins of view, whose best block must be its
 * parent (zero for the genesis block; anything else stops the process), and applies it to view.
 * Records nMinted and nCoinSupply on pindex. Unless fJustCheck, writes the entry to the
 * block-tree database, the undo data (once: an entry that has undo data keeps it) and the
 * transaction index, raises the entry to BLOCK_VALID_SCRIPTS and marks it dirty. With fJustCheck
 * nothing is written, pindex's status is left alone and pindex need not carry a hash. On failure
 * view holds a partial application: the caller drops it.
 */
bool ConnectBlock(const CBlock& block, CValidationState& state, CBlockIndex* pindex, CCoinsViewCache& view,
                  bool fJustCheck = false);

/**
 * Takes block (entry pindex, whose hash must be view's best block) off view with its undo data
 * and makes the parent view's best block. Without pfClean false on any mismatch between view
 * and what the block created or spent; with pfClean true once the undo data could be applied,
 * *pfClean telling whether everything matched. Damaged coins are overwritten either way.
 */
bool DisconnectBlock(const CBlock& block, CValidationState& state, CBlockIndex* pindex, CCoinsViewCache& view,
                     bool* pfClean = nullptr);

/**
 * Every block check and a check-only connection of a template block on the tip, which pindexPrev
 * must be, over a throw-away view of the tip's coins. Nothing is written.
 */
bool TestBlockValidity(CValidationState& state, const CBlock& block, CBlockIndex* pindexPrev, bool fCheckPOW = true,
                       bool fCheckMerkleRoot = true);

/**
 * Makes pindexNew the active tip, counts a pool update, logs the tip, wakes the waiters of
 * cvBlockChange and, once per process, warns when most of the last 100 blocks carry a newer
 * version than this node knows.
 */
void UpdateTip(CBlockIndex* pindexNew);

/** Writes the chain state when mode says it is due (see FlushStateMode). */
bool FlushStateToDisk(CValidationState& state, FlushStateMode mode);
/** FLUSH_ALWAYS with a throw-away state (shutdown, the coin-set statistics command). */
void FlushStateToDisk();

/**
 * Takes the tip block off the active chain, writes the state, returns the block's transactions
 * to the memory pool (or removes them and what spends them) and moves the tip to the parent.
 */
bool DisconnectTip(CValidationState& state);

/** Takes nBlocks + 1 tip blocks off, ignoring failures; always true. */
bool DisconnectBlocksAndReprocess(int nBlocks);

/**
 * Takes off the recent tip blocks (at most 5) back to the first that spends an outpoint that
 * txLocked spends, after removing txLocked's conflicts from the pool; false when none does.
 */
bool DisconnectBlockAndInputs(CValidationState& state, CTransaction txLocked);

#endif // TOLVA_CONNECTBLOCK_H
