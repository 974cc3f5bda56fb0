#ifndef TOLVA_PRIMITIVES_BLOCK_H
#define TOLVA_PRIMITIVES_BLOCK_H

#include "primitives/transaction.h"
#include "script/script.h"
#include "serialize.h"
#include "uint256.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

class CKeyStore;

/**
 * The header hash of the 80 serialized header bytes it was last computed from. A lookup with
 * other bytes computes and keeps the new hash, so a header whose fields changed (a miner's
 * nonce, a deserialization) never sees a stale hash, and no mutator has to remember to reset
 * anything. Copies carry the cached hash along; lookups may come from several threads.
 */
class CHeaderHashCache
{
private:
    mutable std::mutex cs;
    mutable bool fValid;
    mutable unsigned char vchHeader[80];
    mutable uint256 hash;

public:
    CHeaderHashCache() : fValid(false) {}
    CHeaderHashCache(const CHeaderHashCache& other);
    CHeaderHashCache& operator=(const CHeaderHashCache& other);

    /** The HashQuark of the 80 bytes, computed only when they differ from the cached ones. */
    uint256 Get(const unsigned char header[80]) const;

    /** Records a hash already known for these bytes (a block index entry's key). */
    void Set(const unsigned char header[80], const uint256& hashKnown) const;
};

/**
 * The 80-byte block header. Its serialized order is its field order; the header hash (GetHash)
 * is the chained HashQuark of those 80 bytes, computed once for as long as they stay the same.
 */
class CBlockHeader
{
public:
    static constexpr int32_t CURRENT_VERSION = 5;
    int32_t nVersion;
    uint256 hashPrevBlock;
    uint256 hashMerkleRoot;
    uint32_t nTime;
    uint32_t nBits;
    uint32_t nNonce;

    CBlockHeader() { SetNull(); }

    ADD_SERIALIZE_METHODS;

    template <typename Stream, typename Operation>
    inline void SerializationOp(Stream& s, Operation ser_action, int nType, int nVersion)
    {
        READWRITE(this->nVersion);
        READWRITE(hashPrevBlock);
        READWRITE(hashMerkleRoot);
        READWRITE(this->nTime);
        READWRITE(nBits);
        READWRITE(nNonce);
    }

    void SetNull()
    {
        nVersion = CBlockHeader::CURRENT_VERSION;
        hashPrevBlock = uint256();
        hashMerkleRoot = uint256();
        nTime = 0;
        nBits = 0;
        nNonce = 0;
    }

    bool IsNull() const { return (nBits == 0); }

    uint256 GetHash() const;

    /** Takes hashKnown as the hash of the present fields (the caller knows it from an index). */
    void SetKnownHash(const uint256& hashKnown) const;

    /** The 80 serialized header bytes. */
    void SerializeHeader(unsigned char header[80]) const;

    int64_t GetBlockTime() const { return (int64_t)nTime; }

protected:
    CHeaderHashCache hashCache;
};

/**
 * A header with its transactions and, for proof of stake, the staker's signature. payee and
 * vMerkleTree live only in memory: the first is never serialized, the second is a cache of
 * the tree that BuildMerkleTree refills (code that changes vtx must call it again).
 */
class CBlock : public CBlockHeader
{
public:
    std::vector<CTransaction> vtx;

    // Present on the wire and on disk only for proof-of-stake blocks.
    std::vector<unsigned char> vchBlockSig;

    // Memory only.
    CScript payee;
    mutable std::vector<uint256> vMerkleTree;

    CBlock() { SetNull(); }

    CBlock(const CBlockHeader& header)
    {
        SetNull();
        *((CBlockHeader*)this) = header;
    }

    ADD_SERIALIZE_METHODS;

    template <typename Stream, typename Operation>
    inline void SerializationOp(Stream& s, Operation ser_action, int nType, int nVersion)
    {
        if (ser_action.ForRead())
            SetNull();
        READWRITE(*(CBlockHeader*)this);
        READWRITE(vtx);
        // Decided only after the transactions: a reader learns here whether the field follows.
        if (IsProofOfStake())
            READWRITE(vchBlockSig);
    }

    void SetNull()
    {
        CBlockHeader::SetNull();
        vtx.clear();
        vchBlockSig.clear();
        payee = CScript();
        vMerkleTree.clear();
    }

    /** The header part, with its cached hash. */
    CBlockHeader GetBlockHeader() const { return *this; }

    /** At least two transactions and the second is a coin stake. */
    bool IsProofOfStake() const { return (vtx.size() > 1 && vtx[1].IsCoinStake()); }

    bool IsProofOfWork() const { return !IsProofOfStake(); }

    /**
     * Builds vMerkleTree from the transaction ids and returns the root (zero without
     * transactions). *fMutated, when given, tells whether some level ends in two equal hashes:
     * such a transaction list has the same root as a shorter one and the block must be refused.
     */
    uint256 BuildMerkleTree(bool* fMutated = nullptr) const;

    /** Sibling hashes from transaction nIndex up to the root; builds the tree when it is empty. */
    std::vector<uint256> GetMerkleBranch(int nIndex) const;

    /** The root reached from a leaf, its branch and its index; zero when nIndex is -1. */
    static uint256 CheckMerkleBranch(uint256 hash, const std::vector<uint256>& vMerkleBranch, int nIndex);

    /**
     * Signs the header hash into vchBlockSig with the key of the stake output (proof of stake)
     * or of the first pay-to-key coinbase output (proof of work). The block must hold its
     * coinbase and, for proof of stake, its coin stake. False when there is no such key in the
     * store (an encrypted store must be unlocked) or the script form has none.
     */
    bool SignBlock(const CKeyStore& keystore);

    /**
     * A proof-of-work block must carry no signature; a proof-of-stake block must carry a valid
     * signature of the header hash by the public key its stake output pays to.
     */
    bool CheckBlockSignature() const;

    std::string ToString() const;
    void print() const;
};

/**
 * Where a chain stands: block hashes from the tip back to the genesis block, dense near the tip
 * and exponentially sparser further back.
 */
struct CBlockLocator {
    std::vector<uint256> vHave;

    CBlockLocator() {}

    explicit CBlockLocator(const std::vector<uint256>& vHaveIn) : vHave(vHaveIn) {}

    ADD_SERIALIZE_METHODS;

    template <typename Stream, typename Operation>
    inline void SerializationOp(Stream& s, Operation ser_action, int nType, int nVersion)
    {
        // The stream's version goes along except when hashing; a reader ignores it.
        int nStreamVersion = nVersion;
        if (!(nType & SER_GETHASH))
            READWRITE(nStreamVersion);
        READWRITE(vHave);
    }

    void SetNull() { vHave.clear(); }

    bool IsNull() const { return vHave.empty(); }
};

#endif // TOLVA_PRIMITIVES_BLOCK_H
