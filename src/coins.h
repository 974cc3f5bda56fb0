#ifndef TOLVA_COINS_H
#define TOLVA_COINS_H

/**
 * The coin set: what is left unspent of each confirmed transaction (CCoins), and the stack of
 * views through which it is read and changed: the chain-state database at the bottom
 * (CCoinsViewDB, txdb.h), views that forward (CCoinsViewBacked), and in-memory caches
 * (CCoinsViewCache) that take changes and push them down in one batch.
 *
 * No view has a lock of its own. Even reads change a cache (they fill it), so a cache that is
 * shared between threads, such as the tip's, is used only under cs_main.
 */

#include "amount.h"
#include "compressor.h"
#include "primitives/transaction.h"
#include "serialize.h"
#include "uint256.h"

#include <cassert>
#include <cstdint>
#include <unordered_map>
#include <vector>

class CTxInUndo;

/**
 * The unspent outputs of one transaction, with the height of the block that confirmed it, its
 * version and whether it was a coinbase or a coin stake.
 *
 * A spent or unspendable output is held as a null output (value -1), and vout never ends with
 * one: every operation that nulls outputs then runs Cleanup. A record with no unspent output is
 * pruned; it exists only in memory and has no disk form.
 *
 * Disk form (doc/coins.md):
 *   VarInt(nVersion) VarInt(header code) mask bytes compressed-unspent-outputs VarInt(nHeight)
 * where header code = 16 * (non-zero mask bytes, less one when outputs 0 and 1 are both spent)
 *                     + 1 * coinbase + 2 * coin stake + 4 * output 0 unspent + 8 * output 1 unspent
 * and mask byte b has bit i set when output 2 + 8b + i is unspent; mask bytes stop at the last
 * non-zero one.
 */
class CCoins
{
public:
    bool fCoinBase;
    bool fCoinStake;
    /** Outputs by index; spent ones are null. */
    std::vector<CTxOut> vout;
    /** Height of the block that included the transaction. */
    int nHeight;
    /** Version of the transaction. */
    int nVersion;

    /** The default record: no outputs, both flags false, height and version 0. */
    CCoins() : fCoinBase(false), fCoinStake(false), vout(0), nHeight(0), nVersion(0) {}

    /** The record of tx confirmed at nHeightIn, unspendable outputs already nulled. */
    CCoins(const CTransaction& tx, int nHeightIn) { FromTx(tx, nHeightIn); }

    /** Becomes the record of tx confirmed at nHeightIn, with its OP_RETURN outputs nulled. */
    void FromTx(const CTransaction& tx, int nHeightIn);

    /** Back to the default record, releasing the outputs' storage. */
    void Clear();

    /** Drops null outputs from the end; an empty vout releases its storage. */
    void Cleanup();

    /** Nulls every output whose script begins with OP_RETURN, then Cleanup. */
    void ClearUnspendable();

    void swap(CCoins& to);

    /** Equal fields and outputs; two pruned records are equal whatever else they hold. */
    friend bool operator==(const CCoins& a, const CCoins& b);
    friend bool operator!=(const CCoins& a, const CCoins& b) { return !(a == b); }

    /**
     * Adds to nBytes the number of mask bytes of the disk form and to nNonzeroBytes the number of
     * those that are not zero. Outputs 0 and 1 need no mask byte.
     */
    void CalcMaskSize(unsigned int& nBytes, unsigned int& nNonzeroBytes) const;

    /** Whether output nPos exists and is unspent. */
    bool IsAvailable(unsigned int nPos) const { return nPos < vout.size() && !vout[nPos].IsNull(); }

    /** Whether no output is unspent (an empty vout included). */
    bool IsPruned() const;

    /**
     * Spends output out.n: undo gets a copy of it, and, when this spend removed the last unspent
     * output, also the record's height, flags and version (otherwise height 0, flags false).
     * False, and nothing changed, when the output does not exist or is already spent; callers
     * treat that as a broken invariant.
     */
    bool Spend(const COutPoint& out, CTxInUndo& undo);

    /** Spends output nPos and forgets what it held. False as above. */
    bool Spend(int nPos);

    /** The disk form. The record must not be pruned (assertion): pruned records are erased, never written. */
    template <typename Stream>
    void Serialize(Stream& s, int nType, int nSerVersion) const
    {
        unsigned int nMaskSize = 0, nMaskCode = 0;
        CalcMaskSize(nMaskSize, nMaskCode);
        const bool fFirst = vout.size() > 0 && !vout[0].IsNull();
        const bool fSecond = vout.size() > 1 && !vout[1].IsNull();
        assert(fFirst || fSecond || nMaskCode);
        const unsigned int nCode = HeaderCode(nMaskCode, fFirst, fSecond);
        WriteVarInt<Stream, int>(s, nVersion);
        WriteVarInt<Stream, unsigned int>(s, nCode);
        for (unsigned int b = 0; b < nMaskSize; b++) {
            unsigned char chAvail = 0;
            for (unsigned int i = 0; i < 8 && 2 + b * 8 + i < vout.size(); i++) {
                if (!vout[2 + b * 8 + i].IsNull())
                    chAvail |= (1 << i);
            }
            ser_writedata8(s, chAvail);
        }
        for (unsigned int i = 0; i < vout.size(); i++) {
            if (!vout[i].IsNull())
                CTxOutCompressor(REF(vout[i])).Serialize(s, nType, nSerVersion);
        }
        WriteVarInt<Stream, int>(s, nHeight);
    }

    /**
     * Reads the disk form. A short stream throws the stream's end-of-data failure and leaves the
     * record partly filled.
     */
    template <typename Stream>
    void Unserialize(Stream& s, int nType, int nSerVersion)
    {
        nVersion = ReadVarInt<Stream, int>(s);
        const unsigned int nCode = ReadVarInt<Stream, unsigned int>(s);
        fCoinBase = (nCode & 1) != 0;
        fCoinStake = (nCode & 2) != 0;
        std::vector<bool> vAvail(2, false);
        vAvail[0] = (nCode & 4) != 0;
        vAvail[1] = (nCode & 8) != 0;
        unsigned int nMaskCode = (nCode / 16) + ((nCode & 12) != 0 ? 0 : 1);
        // Zero mask bytes are read but not counted: they stand for groups of spent outputs.
        while (nMaskCode > 0) {
            const unsigned char chAvail = ser_readdata8(s);
            for (unsigned int p = 0; p < 8; p++)
                vAvail.push_back((chAvail & (1 << p)) != 0);
            if (chAvail != 0)
                nMaskCode--;
        }
        vout.assign(vAvail.size(), CTxOut());
        for (unsigned int i = 0; i < vAvail.size(); i++) {
            if (vAvail[i])
                CTxOutCompressor(vout[i]).Unserialize(s, nType, nSerVersion);
        }
        nHeight = ReadVarInt<Stream, int>(s);
        Cleanup();
    }

    /** Exactly the number of bytes Serialize writes. */
    size_t GetSerializeSize(int nType, int nSerVersion) const;

private:
    unsigned int HeaderCode(unsigned int nMaskCode, bool fFirst, bool fSecond) const
    {
        return 16 * (nMaskCode - (fFirst || fSecond ? 0 : 1)) + (fCoinBase ? 1 : 0) + (fCoinStake ? 2 : 0) +
               (fFirst ? 4 : 0) + (fSecond ? 8 : 0);
    }

    /** Nulls output nPos, releasing its script, then Cleanup. The output must be available. */
    void SpendAvailable(unsigned int nPos);
};

/** Hashes txids for the cache map with a secret salt, so that peers cannot aim at one bucket. */
class CCoinsKeyHasher
{
private:
    uint256 salt;

public:
    /** The process's salt, drawn once from the strong random source. */
    CCoinsKeyHasher();

    size_t operator()(const uint256& key) const { return key.GetHash(salt); }
};

/** An outpoint's salted hash: the txid's, mixed with the output index. */
class CSaltedOutPointHasher
{
private:
    CCoinsKeyHasher hasher;

public:
    size_t operator()(const COutPoint& outpoint) const
    {
        return hasher(outpoint.hash) ^ (size_t)(outpoint.n * 0x9E3779B97F4A7C15ULL);
    }
};

/** One cached record and how it stands against the view below. */
struct CCoinsCacheEntry {
    CCoins coins;
    unsigned char flags;

    enum Flags {
        /** Differs from the view below. */
        DIRTY = (1 << 0),
        /** The view below has no unpruned record for this txid, so a pruned one need not go down. */
        FRESH = (1 << 1),
    };

    CCoinsCacheEntry() : coins(), flags(0) {}
};

typedef std::unordered_map<uint256, CCoinsCacheEntry, CCoinsKeyHasher> CCoinsMap;

/** Totals over the whole coin set, as the chain-state database walks it. */
struct CCoinsStats {
    /** Height of the best block (-1 when the block index does not know it). */
    int nHeight;
    uint256 hashBlock;
    /** Coins records. */
    uint64_t nTransactions;
    /** Unspent outputs. */
    uint64_t nTransactionOutputs;
    /** Sum over records of 32 + the stored value's length. */
    uint64_t nSerializedSize;
    /** Double SHA-256 of the serialized set. */
    uint256 hashSerialized;
    /** Sum of the unspent outputs' values. */
    CAmount nTotalAmount;

    CCoinsStats() : nHeight(0), hashBlock(0), nTransactions(0), nTransactionOutputs(0), nSerializedSize(0), hashSerialized(0), nTotalAmount(0) {}
};

/** A view of the coin set. This base holds no coins: every read misses and every write fails. */
class CCoinsView
{
public:
    /** Copies the record of txid into coins; false when the view has none (coins then unspecified). */
    virtual bool GetCoins(const uint256& txid, CCoins& coins) const;

    /** Whether the view has a record of txid that is not pruned. */
    virtual bool HaveCoins(const uint256& txid) const;

    /** The block whose state the view stands for; zero when unknown. */
    virtual uint256 GetBestBlock() const;

    /**
     * Takes the entries of mapCoins (a cache's changes; only DIRTY ones matter) and the best block
     * (zero leaves it as it was). A view that takes them empties mapCoins; false when the changes
     * could not be taken (this base leaves the map untouched).
     */
    virtual bool BatchWrite(CCoinsMap& mapCoins, const uint256& hashBlock);

    /** Totals over the whole set; false when the view cannot compute them. */
    virtual bool GetStats(CCoinsStats& stats) const;

    virtual ~CCoinsView() {}
};

/** A view that forwards every operation to another one, which it does not own. */
class CCoinsViewBacked : public CCoinsView
{
protected:
    CCoinsView* base;

public:
    /** viewIn must outlive this view (or be replaced with SetBackend first). */
    explicit CCoinsViewBacked(CCoinsView* viewIn) : base(viewIn) {}

    bool GetCoins(const uint256& txid, CCoins& coins) const override;
    bool HaveCoins(const uint256& txid) const override;
    uint256 GetBestBlock() const override;
    bool BatchWrite(CCoinsMap& mapCoins, const uint256& hashBlock) override;
    bool GetStats(CCoinsStats& stats) const override;

    /** Forwards to viewIn from now on. */
    void SetBackend(CCoinsView& viewIn) { base = &viewIn; }
};

class CCoinsViewCache;

/**
 * Write access to one record of a cache. When it ends, the record is cleaned up and, if it is
 * pruned and the view below never had it, dropped from the cache. At most one exists per cache
 * at a time, and the cache must outlive it.
 */
class CCoinsModifier
{
private:
    CCoinsViewCache& cache;
    CCoinsMap::iterator it;

    CCoinsModifier(CCoinsViewCache& cacheIn, CCoinsMap::iterator itIn);

public:
    CCoinsModifier(const CCoinsModifier&) = delete;
    CCoinsModifier& operator=(const CCoinsModifier&) = delete;
    ~CCoinsModifier();

    CCoins* operator->() { return &it->second.coins; }
    CCoins& operator*() { return it->second.coins; }

    friend class CCoinsViewCache;
};

/**
 * An in-memory cache over another view. Reads fill it (misses are not cached); changes are made
 * through ModifyCoins and stay here until Flush pushes them all down in one BatchWrite together
 * with the best block. Records created and spent within the cache's life never go down.
 *
 * Misuse is stopped by assertions: a second modifier while one is alive, BatchWrite during a
 * modification, destroying the cache with a live modifier.
 */
class CCoinsViewCache : public CCoinsViewBacked
{
protected:
    /** A CCoinsModifier on this cache is alive. */
    bool hasModifier;

    // Reads fill these, so they change in const operations.
    /** The best block this cache stands for; zero until known. */
    mutable uint256 hashBlock;
    mutable CCoinsMap cacheCoins;

public:
    /** A cache over baseIn, which must outlive it. */
    explicit CCoinsViewCache(CCoinsView* baseIn);
    ~CCoinsViewCache() override;

    CCoinsViewCache(const CCoinsViewCache&) = delete;
    CCoinsViewCache& operator=(const CCoinsViewCache&) = delete;

    bool GetCoins(const uint256& txid, CCoins& coins) const override;
    /** Whether the record of txid is here or below and not pruned. */
    bool HaveCoins(const uint256& txid) const override;
    /** The best block; asks the view below once while it is unknown. */
    uint256 GetBestBlock() const override;
    void SetBestBlock(const uint256& hashBlock);
    /**
     * Takes a child cache's changes into this one and empties mapCoins. Always true. A dirty child
     * entry that is absent here must be fresh in the child (assertion).
     */
    bool BatchWrite(CCoinsMap& mapCoins, const uint256& hashBlock) override;

    /**
     * The record of txid, or null when neither this cache nor the view below has one. The pointer
     * stays valid until the cache changes (a later read may move it).
     */
    const CCoins* AccessCoins(const uint256& txid) const;

    /**
     * Opens the record of txid for change (a cleared record when there is none) and marks it
     * dirty. No other modifier on this cache may be alive (assertion).
     */
    CCoinsModifier ModifyCoins(const uint256& txid);

    /**
     * Pushes every entry and the best block down in one BatchWrite and empties the cache, whatever
     * the result. Returns the view below's result.
     */
    bool Flush();

    /** Number of cached records, which the chain code compares with its flush threshold. */
    unsigned int GetCacheSize() const;

    /** The output input spends. The input must be available in this view (assertion). */
    const CTxOut& GetOutputFor(const CTxIn& input) const;

    /** Sum of the outputs tx's inputs spend; 0 for a coinbase. Run HaveInputs first. */
    CAmount GetValueIn(const CTransaction& tx) const;

    /** True for a coinbase; otherwise whether every input's output is available in this view. */
    bool HaveInputs(const CTransaction& tx) const;

    /**
     * Input-age priority of tx in a block at nHeight: the sum of value * age over its available
     * inputs confirmed below nHeight, divided by its modified size. 0 for a coinbase or a coin
     * stake. Every input must have a record here (assertion).
     */
    double GetPriority(const CTransaction& tx, int nHeight) const;

private:
    /** The entry of txid, fetched from below when needed; cacheCoins.end() when there is none. */
    CCoinsMap::iterator FetchCoins(const uint256& txid) const;

    friend class CCoinsModifier;
};

#endif // TOLVA_COINS_H
