#ifndef TOLVA_CHECKPOINTS_H
#define TOLVA_CHECKPOINTS_H

#include "uint256.h"

#include <cstdint>
#include <map>

class CBlockIndex;
class CChainParams;

/**
 * Block hashes at fixed heights that every node of a network knows in advance, and the figures
 * that let a node estimate how much of the chain it has verified. The tables are constant;
 * fEnabled is set once at start-up.
 */
namespace Checkpoints
{
typedef std::map<int, uint256> MapCheckpoints;

struct CheckpointData {
    const MapCheckpoints* mapCheckpoints;
    // Time of the newest checkpoint block, seconds since the epoch.
    int64_t nTimeLastCheckpoint;
    // Transactions in the chain up to and including the newest checkpoint block.
    int64_t nTransactionsLastCheckpoint;
    // Estimated transactions per day after it.
    double fTransactionsPerDay;
};

/** Weight of a transaction whose signatures must be checked, against 1.0 below the last checkpoint. */
static const double SIGCHECK_VERIFICATION_FACTOR = 5.0;

/** -checkpoints; when false every check passes and no checkpoint is reported. */
extern bool fEnabled;

/**
 * The checkpoint record of one network. Each network's table holds its genesis block at
 * height 0, as the network's parameters give it.
 */
const CheckpointData& GetCheckpointData(const CChainParams& params);

/** The selected network's record. */
const CheckpointData& Data();

/** False only when enabled and data holds another hash at nHeight. */
bool CheckBlock(const CheckpointData& data, int nHeight, const uint256& hash);
bool CheckBlock(int nHeight, const uint256& hash);

/** The highest checkpoint height; 0 when disabled. */
int GetTotalBlocksEstimate(const CheckpointData& data);
int GetTotalBlocksEstimate();

/**
 * The block-index entry of the highest checkpoint present in mapBlockIndex; null when none is,
 * or when disabled. Caller holds cs_main.
 */
CBlockIndex* GetLastCheckpoint(const CheckpointData& data);
CBlockIndex* GetLastCheckpoint();

/**
 * Estimated fraction of the chain's verification work done with pindex as the tip, measured
 * against the wall clock at nNow (seconds): 0 for a null entry, and 0 when there is nothing
 * to compare with. With fSigchecks, transactions past the last checkpoint weigh
 * SIGCHECK_VERIFICATION_FACTOR.
 */
double GuessVerificationProgress(const CheckpointData& data, const CBlockIndex* pindex, bool fSigchecks, int64_t nNow);
/** The same for the selected network at the current wall-clock time. */
double GuessVerificationProgress(const CBlockIndex* pindex, bool fSigchecks = true);

} // namespace Checkpoints

#endif // TOLVA_CHECKPOINTS_H
