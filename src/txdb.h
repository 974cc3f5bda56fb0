#ifndef TOLVA_TXDB_H
#define TOLVA_TXDB_H

/**
 * The node's LevelDB databases. The chain-state database ("chainstate" under the network's data
 * directory) holds the coin set and the best block it stands for:
 *   'c' txid (33 key bytes) -> the CCoins record in its disk form (only records not pruned)
 *   'B'      (1 key byte)   -> the 32-byte hash of the best block
 * Keys and values use the disk serialization; the layout is written down in doc/coins.md.
 *
 * Neither database has a lock of its own; LevelDB orders its own access, and the chain code
 * writes them under cs_main.
 */

#include "coins.h"
#include "leveldbwrapper.h"

#include <cstddef>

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

#endif // TOLVA_TXDB_H
