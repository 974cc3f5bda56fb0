#ifndef TOLVA_FEES_H
#define TOLVA_FEES_H

/**
 * Fee and priority estimation: which fee rate, or which priority, got transactions confirmed
 * within n blocks, learned from the pool entries of the blocks the node connects.
 *
 * Nothing here has a lock of its own. The estimator belongs to the memory pool, and every use
 * goes through the pool's wrappers, which hold the pool's lock (estimates, too, change the
 * sorted caches).
 *
 * "fee_estimates.dat" (doc/fee_estimates.md), integers little-endian:
 *   int32 version required to read (120000)  int32 version that wrote (CLIENT_VERSION)
 *   int32 best seen height  uint64 bucket count (1..10000)
 *   bucket* := compact-size n, n x int64 fee rate (quibs per 1000 bytes),
 *              compact-size m, m x IEEE-754 double priority; each oldest first
 * The first two fields are CTxMemPool::WriteFeeEstimates's, the rest CMinerPolicyEstimator::Write's.
 */

#include "amount.h"

#include <boost/filesystem/path.hpp>

#include <deque>
#include <string>
#include <vector>

class CAutoFile;
class CTxMemPool;
class CTxMemPoolEntry;

/** Buckets of the pool's estimator: confirmations within 1 to 25 blocks (the last: 25 or more). */
static const unsigned int DEFAULT_FEE_ESTIMATE_BUCKETS = 25;
/** Priority above which a transaction may be relayed without a fee. */
static const double FREE_PRIORITY_THRESHOLD = 230400000.0; // COIN * 1440 / 250
/** Samples each ring of a bucket keeps. */
static const size_t BUCKET_SAMPLES = 100;
/** Transactions of one block recorded per bucket. */
static const size_t BUCKET_SAMPLES_PER_BLOCK = 10;

/**
 * The samples of transactions that confirmed after one number of blocks: two rings of at most
 * 100 values, adding to a full ring overwriting its oldest value.
 */
class CBlockAverage
{
private:
    std::deque<CFeeRate> feeSamples;
    std::deque<double> prioritySamples;

public:
    void RecordFee(const CFeeRate& feeRate);
    void RecordPriority(double dPriority);

    size_t FeeSamples() const { return feeSamples.size(); }
    /** Appends the fee samples to insertInto, oldest first; returns how many there are. */
    size_t GetFeeSamples(std::vector<CFeeRate>& insertInto) const;
    size_t PrioritySamples() const { return prioritySamples.size(); }
    /** Appends the priority samples to insertInto, oldest first; returns how many there are. */
    size_t GetPrioritySamples(std::vector<double>& insertInto) const;

    /** Not negative and at most 10000 times minRelayFee (per 1000 bytes). */
    static bool AreSane(const CFeeRate& fee, const CFeeRate& minRelayFee);
    /** Not negative (not-a-number is not sane). */
    static bool AreSane(double dPriority);

    /** One bucket of the file. Throws on a write failure. */
    void Write(CAutoFile& fileout) const;
    /**
     * Reads one bucket into this (empty) one; only the last 100 samples of each kind remain.
     * Throws on a short or damaged file and on a value that is not sane.
     */
    void Read(CAutoFile& filein, const CFeeRate& minRelayFee);
};

/** The estimator: one bucket per number of blocks a transaction waited before it confirmed. */
class CMinerPolicyEstimator
{
private:
    /** Bucket i: confirmed i + 1 blocks after entering; the last one also takes every longer wait. */
    std::vector<CBlockAverage> history;
    /** All fee samples, descending; empty when it must be rebuilt. */
    std::vector<CFeeRate> sortedFeeSamples;
    /** All priority samples, descending; empty when it must be rebuilt. */
    std::vector<double> sortedPrioritySamples;
    int nBestSeenHeight;

    /** Records one confirmed transaction that waited nBlocksAgo + 1 blocks, if its reason can be told. */
    void seenTxConfirm(const CFeeRate& feeRate, const CFeeRate& minRelayFee, double dPriority, int nBlocksAgo);

public:
    /** nEntries buckets, at least one. */
    explicit CMinerPolicyEstimator(int nEntries);

    /**
     * Learns from the pool entries of a block connected at nBlockHeight; blocks at or below the
     * best seen height are ignored. At most 10 entries per bucket are recorded per block.
     */
    void seenBlock(const std::vector<CTxMemPoolEntry>& entries, unsigned int nBlockHeight,
                   const CFeeRate& minRelayFee);

    /** The fee rate that confirmed within nBlocksToConfirm; 0 outside 1..buckets or below 11 samples. */
    CFeeRate estimateFee(int nBlocksToConfirm);
    /** The priority that confirmed within nBlocksToConfirm; -1 where estimateFee gives 0. */
    double estimatePriority(int nBlocksToConfirm);

    int GetBestSeenHeight() const { return nBestSeenHeight; }
    size_t GetBucketCount() const { return history.size(); }

    /** Best seen height, bucket count and buckets. Throws on a write failure. */
    void Write(CAutoFile& fileout) const;
    /**
     * Reads what Write wrote. Throws on any fault, changing nothing: the buckets and the best
     * seen height are replaced only once the whole estimator has been read.
     */
    void Read(CAutoFile& filein, const CFeeRate& minRelayFee);
};

/**
 * Writes pool's estimates to the file at path so that a crash never leaves a half-written file:
 * into a new file beside it, committed to disk, then renamed over the old one. A directory
 * standing under the name is set aside first (SetNonFileAsideForWrite). False (logged, the old
 * file untouched) on any failure.
 */
bool WriteFeeEstimatesFile(const CTxMemPool& pool, const boost::filesystem::path& path);

#endif // TOLVA_FEES_H
