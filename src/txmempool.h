#ifndef TOLVA_TXMEMPOOL_H
#define TOLVA_TXMEMPOOL_H

/**
 * The memory pool of unconfirmed transactions that passed the acceptance checks, the index of
 * the outpoints they spend, the operators' priority and fee adjustments, and a coins view that
 * shows pool transactions as coins. The process has one pool, `mempool` (main.h).
 *
 * Every pool operation takes the pool's lock cs for its whole run, so the pool may be used from
 * any thread. cs is a leaf lock: it comes after cs_main and the wallet's lock, and the pool takes
 * no other lock while holding it.
 */

#include "amount.h"
#include "coins.h"
#include "primitives/transaction.h"
#include "sync.h"
#include "uint256.h"

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <utility>
#include <vector>

class CAutoFile;
class CMinerPolicyEstimator;

/** The height given to pool entries that have none and to coins made from pool transactions. */
static const unsigned int MEMPOOL_HEIGHT = 0x7FFFFFFF;

/** One pool transaction with what it paid and when and where it entered. */
class CTxMemPoolEntry
{
private:
    CTransaction tx;
    CAmount nFee;
    /** Serialized size in bytes. */
    size_t nTxSize;
    /** The size priority is judged by (CTransaction::CalculateModifiedSize). */
    size_t nModSize;
    int64_t nTime;
    double dPriority;
    /** Chain height when it entered. */
    unsigned int nHeight;

public:
    /** An empty transaction, nothing paid, at MEMPOOL_HEIGHT. */
    CTxMemPoolEntry();
    /** Computes both sizes from tx. */
    CTxMemPoolEntry(const CTransaction& tx, const CAmount& nFee, int64_t nTime, double dPriority,
                    unsigned int nHeight);

    const CTransaction& GetTx() const { return tx; }
    CAmount GetFee() const { return nFee; }
    size_t GetTxSize() const { return nTxSize; }
    int64_t GetTime() const { return nTime; }
    unsigned int GetHeight() const { return nHeight; }

    /**
     * The entry priority grown by the blocks since it entered: dPriority + (currentHeight -
     * entry height) * (outputs + fee) / modified size. The height difference is signed, so a
     * chain that fell below the entry height lowers the priority instead of blowing it up.
     */
    double GetPriority(unsigned int currentHeight) const;
};

/** The spending side of an outpoint: a pool transaction and the index of its input. */
class CInPoint
{
public:
    const CTransaction* ptx;
    uint32_t n;

    CInPoint() : ptx(nullptr), n((uint32_t)-1) {}
    CInPoint(const CTransaction* ptxIn, uint32_t nIn) : ptx(ptxIn), n(nIn) {}
    bool IsNull() const { return ptx == nullptr && n == (uint32_t)-1; }
};

/**
 * The pool. Transactions enter only through addUnchecked and leave only through remove (called
 * directly or by the other remove operations); nothing is kept across restarts except the fee
 * estimates, which start-up and shutdown read and write through the estimator wrappers.
 */
class CTxMemPool
{
private:
    /** check() replays the pool only when this is set (-checkmempool). */
    bool fSanityCheck;
    unsigned int nTransactionsUpdated;
    std::unique_ptr<CMinerPolicyEstimator> minerPolicyEstimator;
    // A copy taken at construction; later changes of the node's relay fee do not reach it.
    CFeeRate minReasonableRelayFee;
    /** Sum of the entries' serialized sizes. */
    uint64_t totalTxSize;

public:
    mutable CCriticalSection cs;
    /** Pool transactions by id. */
    std::map<uint256, CTxMemPoolEntry> mapTx;
    /** Every input of every pool transaction, by the outpoint it spends. */
    std::map<COutPoint, CInPoint> mapNextTx;
    /** Operators' (priority, fee) adjustments by id; they may come before the transaction. */
    std::map<uint256, std::pair<double, CAmount>> mapDeltas;

    /** An empty pool whose estimator has 25 buckets and judges fees against _minRelayFee. */
    explicit CTxMemPool(const CFeeRate& _minRelayFee);
    ~CTxMemPool();

    CTxMemPool(const CTxMemPool&) = delete;
    CTxMemPool& operator=(const CTxMemPool&) = delete;

    /**
     * Verifies the invariants against pcoins (the coins of the tip the pool sits on) when the
     * sanity check is on; returns at once otherwise. A broken invariant is a failed assertion and
     * ends the process. Callers hold cs_main (the input checks read the block index).
     */
    void check(const CCoinsViewCache* pcoins) const;
    void setSanityCheck(bool _fSanityCheck) { fSanityCheck = _fSanityCheck; }

    /**
     * Stores entry under hash, indexes its inputs and counts one update; always true. It checks
     * nothing: the caller (memory-pool acceptance) has. An entry already stored under hash is
     * replaced without counting its size twice.
     */
    bool addUnchecked(const uint256& hash, const CTxMemPoolEntry& entry);

    /**
     * Removes tx and, with fRecursive, every pool transaction that spends its outputs and their
     * descendants (also when tx itself is not in the pool). Copies of what left are appended to
     * removed. Absent transactions are ignored.
     */
    void remove(const CTransaction& tx, std::list<CTransaction>& removed, bool fRecursive = false);

    /** Removes, recursively, every other pool transaction that spends one of tx's outpoints. */
    void removeConflicts(const CTransaction& tx, std::list<CTransaction>& removed);

    /**
     * After blocks were disconnected down to below nMemPoolHeight (the height of the block just
     * disconnected): removes, recursively, the pool transactions that spend a coinbase or coin
     * stake of pcoins less than the coin maturity below that height, and those with an input
     * pcoins does not know (which, with the sanity check on, is a failed assertion instead).
     * The removed transactions are appended to premoved when given.
     */
    void removeCoinbaseSpends(const CCoinsViewCache* pcoins, unsigned int nMemPoolHeight,
                              std::list<CTransaction>* premoved = nullptr);

    /**
     * For a block connected at nBlockHeight: feeds the estimator with the block's pool entries,
     * then removes the block's transactions (not their children), the pool transactions that
     * conflict with them (appended to conflicts) and their adjustments.
     */
    void removeForBlock(const std::vector<CTransaction>& vtx, unsigned int nBlockHeight,
                        std::list<CTransaction>& conflicts);

    /** Clears vtxid and fills it with every pool id, ascending. */
    void queryHashes(std::vector<uint256>& vtxid) const;

    /** Marks as spent in coins every output of hashTx that a pool transaction spends. */
    void pruneSpent(const uint256& hashTx, CCoins& coins) const;

    unsigned int GetTransactionsUpdated() const;
    void AddTransactionsUpdated(unsigned int n);

    /** Adds the deltas to hash's adjustments (kept until a block confirms it) and logs them. */
    void PrioritiseTransaction(const uint256& hash, const std::string& strHash, double dPriorityDelta,
                               const CAmount& nFeeDelta);
    /** Adds hash's adjustments to dPriorityDelta and nFeeDelta; leaves them alone when it has none. */
    void ApplyDeltas(const uint256& hash, double& dPriorityDelta, CAmount& nFeeDelta) const;
    void ClearPrioritisation(const uint256& hash);

    /** Number of pool transactions. */
    unsigned long size() const
    {
        LOCK(cs);
        return mapTx.size();
    }
    /** Sum of the pool transactions' serialized sizes. */
    uint64_t GetTotalTxSize() const
    {
        LOCK(cs);
        return totalTxSize;
    }

    bool exists(const uint256& hash) const
    {
        LOCK(cs);
        return mapTx.count(hash) != 0;
    }

    /** Copies the pool transaction hash into result; false when it is not in the pool. */
    bool lookup(const uint256& hash, CTransaction& result) const;

    /** The fee rate that confirmed within nBlocks blocks; 0 without an estimate. */
    CFeeRate estimateFee(int nBlocks) const;
    /** The priority that confirmed within nBlocks blocks; -1 without an estimate. */
    double estimatePriority(int nBlocks) const;

    /**
     * Writes the versions and the estimator to fileout (the body of "fee_estimates.dat"). False,
     * after one log line, when the file is null or a write failed.
     */
    bool WriteFeeEstimates(CAutoFile& fileout) const;
    /**
     * Reads what WriteFeeEstimates wrote. A newer required version, a damaged or short file
     * leaves the estimator as it was and gives false after one log line.
     */
    bool ReadFeeEstimates(CAutoFile& filein);
};

/**
 * A coins view that shows the transactions of a pool as coins at MEMPOOL_HEIGHT, over a backing
 * view. The pool and the backing view must outlive it.
 */
class CCoinsViewMemPool : public CCoinsViewBacked
{
protected:
    CTxMemPool& mempool;

public:
    CCoinsViewMemPool(CCoinsView* baseIn, CTxMemPool& mempoolIn);

    /**
     * The record built from the pool transaction txid when the pool holds it; otherwise the
     * backing view's record, and true only when that has an unspent output.
     */
    bool GetCoins(const uint256& txid, CCoins& coins) const override;
    bool HaveCoins(const uint256& txid) const override;
};

#endif // TOLVA_TXMEMPOOL_H
