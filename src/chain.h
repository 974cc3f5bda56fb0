#ifndef TOLVA_CHAIN_H
#define TOLVA_CHAIN_H

#include "amount.h"
#include "primitives/block.h"
#include "primitives/transaction.h"
#include "serialize.h"
#include "uint256.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

/**
 * A position in a block or undo file: the file number and the offset of a record's payload.
 * The null position has file number -1. Stored in database records as VarInt(nFileNum) then
 * VarInt(nOffset); a stored position is never null.
 */
struct CDiskBlockPos {
    int nFileNum;
    unsigned int nOffset;

    CDiskBlockPos() { SetNull(); }
    CDiskBlockPos(int nFileNumIn, unsigned int nOffsetIn) : nFileNum(nFileNumIn), nOffset(nOffsetIn) {}

    ADD_SERIALIZE_METHODS;

    template <typename Stream, typename Operation>
    inline void SerializationOp(Stream& s, Operation ser_action, int nType, int nVersion)
    {
        READWRITE(VARINT(nFileNum));
        READWRITE(VARINT(nOffset));
    }

    friend bool operator==(const CDiskBlockPos& a, const CDiskBlockPos& b)
    {
        return a.nFileNum == b.nFileNum && a.nOffset == b.nOffset;
    }
    friend bool operator!=(const CDiskBlockPos& a, const CDiskBlockPos& b) { return !(a == b); }

    void SetNull()
    {
        nFileNum = -1;
        nOffset = 0;
    }
    bool IsNull() const { return nFileNum == -1; }

    std::string ToString() const;
};

/**
 * How far a block-index entry has been validated and what of it is stored. The low three bits
 * hold a level (a value, not bits); the other bits are flags.
 */
enum BlockStatus : unsigned int {
    BLOCK_VALID_NONE = 0,
    // Header valid in itself. Only ever tested: entries go from 0 straight to LINKED.
    BLOCK_VALID_HEADER = 1,
    // Every ancestor known and the contextual header checks passed.
    BLOCK_VALID_LINKED = 2,
    // Transactions received and valid in themselves; set together with BLOCK_HAVE_DATA.
    BLOCK_VALID_TRANSACTIONS = 3,
    // Spends valid against the chain. Only ever tested: connection raises the level to SCRIPTS.
    BLOCK_VALID_SPENDS = 4,
    // Connected with scripts and signatures verified.
    BLOCK_VALID_SCRIPTS = 5,
    BLOCK_VALID_MASK = 7,

    BLOCK_HAVE_DATA = 8,
    BLOCK_HAVE_UNDO = 16,
    BLOCK_HAVE_MASK = BLOCK_HAVE_DATA | BLOCK_HAVE_UNDO,

    BLOCK_FAILED_SELF = 32,
    BLOCK_FAILED_ANCESTOR = 64,
    BLOCK_FAILED_MASK = BLOCK_FAILED_SELF | BLOCK_FAILED_ANCESTOR,
};

/** Bits of CBlockIndex::nStakeFlags. */
enum BlockStakeFlags : unsigned int {
    BLOCK_IS_STAKE = 1,     // the block's second transaction is a coin stake
    BLOCK_ENTROPY_BIT = 2,  // the block's stake entropy bit is 1
    BLOCK_NEW_MODIFIER = 4, // a new stake modifier was generated at this block
};

/**
 * One entry of the in-memory block tree: a known header with its place in its chain, where its
 * data lies, the work and transactions of its chain, how far it is validated and its
 * proof-of-stake data. Entries are owned by mapBlockIndex; every other pointer to one is
 * non-owning. All fields are read and written under cs_main.
 */
class CBlockIndex
{
public:
    // Points at this entry's own key in mapBlockIndex; null until inserted there.
    const uint256* phashBlock;
    // Null only for the genesis block.
    CBlockIndex* pprev;
    // An earlier ancestor (see BuildSkip); null for the genesis block and until BuildSkip ran.
    CBlockIndex* pskip;
    int nHeight;
    // Block (and undo) file number; offsets meaningful only with the matching have-bit.
    int nFileNum;
    unsigned int nDataOffset;
    unsigned int nUndoOffset;
    // Work of the chain up to and including this block.
    uint256 nChainWork;
    // Transactions in this block; 0 until its data arrived.
    unsigned int nTx;
    // Transactions in the chain up to and including this block; 0 while any data is missing.
    unsigned int nChainTx;
    unsigned int nStatus;

    unsigned int nStakeFlags;
    uint64_t nStakeModifier;
    // Memory only.
    unsigned int nStakeModifierChecksum;
    COutPoint stakePrevout;
    unsigned int nTimeStake;
    // Memory only.
    uint256 hashProofOfStake;
    CAmount nMinted;
    CAmount nCoinSupply;

    // Header fields.
    int nVersion;
    uint256 hashMerkleRoot;
    unsigned int nTime;
    unsigned int nBits;
    unsigned int nNonce;

    // Arrival order of the block's transactions; memory only, 0 when loaded or data missing.
    uint32_t nSequenceId;

    /**
     * Memory only: how many of the nWindow entries from this one backwards have a version of at
     * least nMinVersion (nWindow 0: unused). The upgrade-majority checks ask this for every new
     * block's parent, so each answer follows from its parent's in a step instead of a walk.
     */
    struct CVersionCount {
        int nMinVersion;
        unsigned int nWindow;
        unsigned int nCount;
    };
    mutable CVersionCount versionCounts[2];

    CBlockIndex() { SetNull(); }

    /** Copies the header fields; a block whose second transaction is a coin stake gets its stake data. */
    explicit CBlockIndex(const CBlock& block);

    void SetNull();

    uint256 GetBlockHash() const { return *phashBlock; }
    int64_t GetBlockTime() const { return (int64_t)nTime; }
    CBlockHeader GetBlockHeader() const;

    /** (nFileNum, nDataOffset) with BLOCK_HAVE_DATA, else the null position. */
    CDiskBlockPos DataPos() const;
    /** (nFileNum, nUndoOffset) with BLOCK_HAVE_UNDO, else the null position. */
    CDiskBlockPos UndoPos() const;

    bool IsProofOfStake() const { return (nStakeFlags & BLOCK_IS_STAKE) != 0; }
    bool IsProofOfWork() const { return !IsProofOfStake(); }

    /** The lowest bit of the block hash; logs it with debug output or -printstakemodifier. */
    unsigned int GetStakeEntropyBit() const;
    /** The same with the logging decided by the caller (no option look-up per call). */
    unsigned int GetStakeEntropyBit(bool fLog) const;
    /** Refuses (false) a value above 1; otherwise records a 1 bit in the flags. */
    bool SetStakeEntropyBit(unsigned int nEntropyBit);
    bool GeneratedStakeModifier() const { return (nStakeFlags & BLOCK_NEW_MODIFIER) != 0; }
    void SetStakeModifier(uint64_t nModifier, bool fGeneratedStakeModifier);

    /**
     * Whether the entry has no failure bit and is validated to at least nUpTo. nUpTo must be a
     * level alone (no have- or failure bits); anything else stops the process.
     */
    bool IsValid(enum BlockStatus nUpTo = BLOCK_VALID_TRANSACTIONS) const;
    /** Raises the level to nUpTo when it is lower and no failure bit is set; true when it changed. */
    bool RaiseValidity(enum BlockStatus nUpTo);

    /** Sets pskip from the parent's ancestry; needs pprev (and its skips) in place. */
    void BuildSkip();

    /** The ancestor at nHeightIn (this entry at its own height); null outside [0, nHeight]. */
    CBlockIndex* GetAncestor(int nHeightIn);
    const CBlockIndex* GetAncestor(int nHeightIn) const;

    /** The median time of this block and up to 10 ancestors. */
    int64_t GetMedianTimePast() const;

    /**
     * Whether at least nRequired of the ToCheckBlockUpgradeMajority blocks from pstart backwards
     * have a version of at least minVersion. nRequired 0 is always true; a null pstart fails any
     * other count.
     */
    static bool IsSuperMajority(int minVersion, const CBlockIndex* pstart, unsigned int nRequired);

    /** How many of the nWindow entries from this one backwards have a version >= minVersion. */
    unsigned int CountVersionsAtLeast(int minVersion, unsigned int nWindow) const;

    std::string ToString() const;
};

/**
 * The block-tree database's form of an entry: the entry's stored fields plus the parent's hash
 * (zero for the genesis block) and a child hash that is always written as zero. The
 * serialization routine below is the record's definition (doc/block-index.md): the file and
 * offset fields are present only with their have-bits, the stake outpoint and stake time only
 * for a proof-of-stake block. The checksum, the proof-of-stake hash, the chain work and counts,
 * the skip pointer and the arrival number are not stored.
 */
class CDiskBlockIndex : public CBlockIndex
{
public:
    uint256 hashParent;
    uint256 hashChild;

    CDiskBlockIndex() : hashParent(), hashChild() {}

    /**
     * Copies *pindex; hashParent becomes its parent's hash (zero without a parent). The entry's
     * own hash is taken as the record's, so writing the record hashes nothing.
     */
    explicit CDiskBlockIndex(const CBlockIndex* pindex);

    ADD_SERIALIZE_METHODS;

    template <typename Stream, typename Operation>
    inline void SerializationOp(Stream& s, Operation ser_action, int nType, int nVersion)
    {
        // The stream's version is written; a stored one is read and ignored.
        int nSerVersion = nVersion;
        READWRITE(VARINT(nSerVersion));

        READWRITE(VARINT(nHeight));
        READWRITE(VARINT(nStatus));
        READWRITE(VARINT(nTx));
        if (nStatus & (BLOCK_HAVE_DATA | BLOCK_HAVE_UNDO))
            READWRITE(VARINT(nFileNum));
        if (nStatus & BLOCK_HAVE_DATA)
            READWRITE(VARINT(nDataOffset));
        if (nStatus & BLOCK_HAVE_UNDO)
            READWRITE(VARINT(nUndoOffset));

        READWRITE(nMinted);
        READWRITE(nCoinSupply);
        READWRITE(nStakeFlags);
        READWRITE(nStakeModifier);
        if (nStakeFlags & BLOCK_IS_STAKE) {
            READWRITE(stakePrevout);
            READWRITE(nTimeStake);
        } else if (ser_action.ForRead()) {
            // A proof-of-work record carries no stake data, whatever this object held before.
            stakePrevout.SetNull();
            nTimeStake = 0;
            hashProofOfStake = uint256();
        }

        // The header, with the parent and child hashes between version and Merkle root.
        READWRITE(this->nVersion);
        READWRITE(hashParent);
        READWRITE(hashChild);
        READWRITE(hashMerkleRoot);
        READWRITE(nTime);
        READWRITE(nBits);
        READWRITE(nNonce);
    }

    /**
     * The header hash of the stored header fields (not phashBlock, which a record lacks),
     * computed once for as long as those fields stay the same.
     */
    uint256 GetBlockHash() const;

    /** "CDiskBlockIndex(nHeight=%d, merkle=%s, hashBlock=%s, hashParent=%s)". */
    std::string ToString() const;

private:
    CHeaderHashCache hashCache;

    CBlockHeader GetHeaderFields() const;
};

/**
 * The order of the candidate tips: a sorts before b when it has less work, then when it
 * arrived later, then when it sits at a higher address. The best candidate sorts last.
 */
struct CBlockIndexWorkComparator {
    bool operator()(const CBlockIndex* pa, const CBlockIndex* pb) const;
};

/**
 * One chain of block-index entries, indexed by height. It owns only the vector of pointers,
 * not the entries. Guarded by the caller (cs_main for the active chain), except HeightNoLock.
 */
class CChain
{
private:
    std::vector<CBlockIndex*> vChain;
    /** Height() as of the last SetTip, for readers that hold no lock. */
    std::atomic<int> nHeightNoLock{-1};

public:
    CChain() = default;
    CChain(const CChain& other) : vChain(other.vChain), nHeightNoLock(other.nHeightNoLock.load()) {}
    CChain& operator=(const CChain& other)
    {
        vChain = other.vChain;
        nHeightNoLock = other.nHeightNoLock.load();
        return *this;
    }

    /** The entry at height 0, or null when the chain is empty. */
    CBlockIndex* Genesis() const { return vChain.size() > 0 ? vChain[0] : nullptr; }

    /**
     * The last entry, or null when empty. With fProofOfStake, the newest proof-of-stake entry
     * instead, or the genesis entry when there is none.
     */
    CBlockIndex* Tip(bool fProofOfStake = false) const;

    /** The entry at nHeight, or null outside [0, Height()]. */
    CBlockIndex* operator[](int nHeight) const
    {
        if (nHeight < 0 || nHeight >= (int)vChain.size())
            return nullptr;
        return vChain[nHeight];
    }

    /** Whether pindex (non-null) is this chain's entry at its height. */
    bool Contains(const CBlockIndex* pindex) const { return (*this)[pindex->nHeight] == pindex; }

    /** The entry above pindex (non-null) when pindex is on this chain and not its tip; else null. */
    CBlockIndex* Next(const CBlockIndex* pindex) const
    {
        if (Contains(pindex))
            return (*this)[pindex->nHeight + 1];
        return nullptr;
    }

    /** Number of entries minus one: -1 when empty. */
    int Height() const { return (int)vChain.size() - 1; }

    /**
     * Height() without the chain's lock: the height of a tip set before, never a torn value. A
     * reader that needs the entries or a height matching another read takes the lock instead.
     */
    int HeightNoLock() const { return nHeightNoLock.load(std::memory_order_acquire); }

    /** Makes pindex the tip, rewriting only the heights that change; null empties the chain. */
    void SetTip(CBlockIndex* pindex);

    /** Hashes from pindex (the tip when null) back to genesis, dense near the start then doubling. */
    CBlockLocator GetLocator(const CBlockIndex* pindex = nullptr) const;

    /** The highest entry shared by this chain and pindex's (non-null) ancestry; null when none. */
    const CBlockIndex* FindFork(const CBlockIndex* pindex) const;
};

#endif // TOLVA_CHAIN_H
