#ifndef TOLVA_TXDB_H
#define TOLVA_TXDB_H

/**
 * The node's LevelDB databases. The chain-state database ("chainstate" under the network's data
 * directory) holds the coin set and the best block it stands for:
 *   'c' txid (33 key bytes) -> the CCoins record in its disk form (only records not pruned)
 *   'B'      (1 key byte)   -> the 32-byte hash of the best block
 * Keys and values use the disk serialization; the layout is written down in doc/coins.md.
 *
 * The block-tree database ("blocks/index") holds the block index and the block-file bookkeeping;
 * its records are written down in doc/block-index.md.
 *
 * Neither database has a lock of its own; LevelDB orders its own access, and the chain code
 * writes them under cs_main.
 */

#include "blockstore.h"
#include "chain.h"
#include "coins.h"
#include "leveldbwrapper.h"

#include <cstddef>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

class uint256;

/**
 * The bottom of the coin-view stack: the coin set on disk. Every operation throws leveldb_error
 * on a database failure, and a stored record that does not decode is reported the same way
 * ("Database corrupted"), so that a damaged chain state is never read as spent coins.
 */
class CCoinsViewDB : public CCoinsView
{
protected:
    CLevelDBWrapper db;

public:
    /**
     * Opens (creating when missing) the chain state under the data directory with a cache of
     * nCacheSize bytes; fMemory keeps it in memory, fWipe destroys the stored one first.
     */
    CCoinsViewDB(size_t nCacheSize, bool fMemory = false, bool fWipe = false);

    CCoinsViewDB(const CCoinsViewDB&) = delete;
    CCoinsViewDB& operator=(const CCoinsViewDB&) = delete;

    bool GetCoins(const uint256& txid, CCoins& coins) const override;
    bool HaveCoins(const uint256& txid) const override;
    /** The stored best block; zero when none is stored. */
    uint256 GetBestBlock() const override;
    /**
     * Writes the DIRTY entries of mapCoins (a pruned one erases its key) and, when hashBlock is
     * not zero, the best block, all in one unsynced batch; empties mapCoins. True, or throws.
     */
    bool BatchWrite(CCoinsMap& mapCoins, const uint256& hashBlock) override;
    /**
     * Walks the whole set for its totals and the hash of its serialized form. The height comes
     * from the block index (the caller holds cs_main); it is -1 for a best block the index does
     * not hold. A record that does not decode, or a failing walk, is logged and gives false with
     * stats holding what was counted so far. An interruption point between records.
     */
    bool GetStats(CCoinsStats& stats) const override;
};

/**
 * The block-tree database:
 *   'b' block hash          -> CDiskBlockIndex of that block
 *   'f' file number (int32) -> CBlockFileInfo of "blk%05u.dat"
 *   'l'                     -> number of the last block file in use (int32)
 *   'R'                     -> '1' while a reindex is under way
 *   't' txid                -> CDiskTxPos of that transaction (transaction index)
 *   'F' name (string)       -> '1' or '0' (named flags: "txindex", "shutdown")
 * Every write is an unsynced batch of its own, except that WriteTxIndex writes all its pairs in
 * one batch. Reads give false for an absent record; a stored value that does not decode, like
 * any database failure, throws leveldb_error.
 */
class CBlockTreeDB : public CLevelDBWrapper
{
public:
    /**
     * Opens (creating when missing) "blocks/index" under the network's data directory with a
     * cache of nCacheSize bytes; fMemory keeps it in memory, fWipe destroys the stored one first.
     */
    CBlockTreeDB(size_t nCacheSize, bool fMemory = false, bool fWipe = false);

    bool WriteBlockIndex(const CDiskBlockIndex& blockindex);
    /**
     * Writes the statistics of the given files, the last file's number and the given entries in
     * one synced batch: a crash leaves either all of it or none, so no stored entry ever points
     * past the recorded size of its file.
     */
    bool WriteBatchSync(const std::vector<std::pair<int, const CBlockFileInfo*>>& vFileInfo, int nLastFile,
                        const std::vector<const CBlockIndex*>& vBlockInfo);
    bool ReadBlockFileInfo(int nFile, CBlockFileInfo& info);
    bool WriteBlockFileInfo(int nFile, const CBlockFileInfo& info);
    bool ReadLastBlockFile(int& nFile);
    bool WriteLastBlockFile(int nFile);
    /** true stores the marker, false erases it. */
    bool WriteReindexing(bool fReindexing);
    /** Always true; fReindexing tells whether the marker is stored. */
    bool ReadReindexing(bool& fReindexing);
    /** Finds txid among the entries not yet written first, then in the database. */
    bool ReadTxIndex(const uint256& txid, CDiskTxPos& pos);
    /**
     * Records the entries to be written with the next WriteBatchSync, or at once past
     * MAX_PENDING_TX_INDEX entries (and when the database closes). A crash that loses them loses
     * the block-index changes and coins of their blocks too, so those blocks connect again and
     * write them anew.
     */
    bool WriteTxIndex(const std::vector<std::pair<uint256, CDiskTxPos>>& vect);
    /** Writes the entries not yet written, unsynced; the caller's later synced write covers them. */
    bool FlushTxIndex();

    ~CBlockTreeDB();
    bool WriteFlag(const std::string& name, bool fValue);
    /** False, leaving fValue as it was, when the flag was never written; else true exactly for '1'. */
    bool ReadFlag(const std::string& name, bool& fValue);

    /**
     * Rebuilds mapBlockIndex from the 'b' records, in key order: each record's entry (created
     * through InsertBlockIndex when new) gets its parent link and stored fields; a proof-of-stake
     * entry adds (stake outpoint, stake time) to setStakeSeen. An entry at or below the last
     * proof-of-work height whose hash misses its nBits stops the load with false, as does a
     * record that does not decode (logged); entries loaded so far stay. Chain work, skip
     * pointers and the like are left to the caller. An interruption point between records.
     * The caller holds cs_main.
     */
    bool LoadBlockIndexGuts();

    /** Entries held before they are written at once: bounds the memory a long sync can use. */
    static const size_t MAX_PENDING_TX_INDEX = 200000;

private:
    // Written with the block index rather than one database write per block: the write per
    // block cost more than the rest of the block's index work.
    std::mutex csPendingTxIndex;
    std::unordered_map<uint256, CDiskTxPos, Uint256LowHasher> mapPendingTxIndex;

    /** Adds the pending entries to batch; the caller holds csPendingTxIndex. */
    void BatchPendingTxIndex(CLevelDBBatch& batch) const;
};

/**
 * The entry of mapBlockIndex for hash: null for the zero hash, the existing entry when there is
 * one, otherwise a new empty entry inserted under hash (phashBlock pointing at its key).
 * The caller holds cs_main.
 */
CBlockIndex* InsertBlockIndex(const uint256& hash);

#endif // TOLVA_TXDB_H
