#ifndef TOLVA_BLOOM_H
#define TOLVA_BLOOM_H

// The BIP37 bloom filter a light peer loads so that it is sent only what concerns it.

#include "serialize.h"

#include <cstdint>
#include <vector>

class COutPoint;
class CTransaction;
class uint256;

// A filter of 36000 bytes at 50 hash functions is about a 0.0001 false-positive rate for 20,000
// elements; larger or slower filters are refused from peers.
static const unsigned int MAX_BLOOM_FILTER_SIZE = 36000; // bytes
static const unsigned int MAX_HASH_FUNCS = 50;

/** Update modes, in the two low bits of nFlags; the other bits are ignored and 3 acts as NONE. */
enum bloomflags {
    BLOOM_UPDATE_NONE = 0,
    // A matched output's outpoint is inserted, so spends of it match later.
    BLOOM_UPDATE_ALL = 1,
    // Only outpoints of pay-to-public-key and bare multisig outputs are inserted.
    BLOOM_UPDATE_P2PUBKEY_ONLY = 2,
    BLOOM_UPDATE_MASK = 3,
};

/**
 * A bit array tested with nHashFuncs MurmurHash3 functions seeded from nTweak. fFull (every bit
 * set) makes everything match; fEmpty (no bit set) makes nothing match. Not thread-safe: a peer's
 * filter is guarded by the peer's cs_filter, also for matching, which may insert.
 */
class CBloomFilter
{
private:
    std::vector<unsigned char> vData;
    bool fFull;
    bool fEmpty;
    unsigned int nHashFuncs;
    unsigned int nTweak;
    unsigned char nFlags;

    /** Bit index of hash function nHashNum for the bytes; the filter must have data. */
    unsigned int Hash(unsigned int nHashNum, const std::vector<unsigned char>& vDataToHash) const;

public:
    /** The match-all filter: no data, full, no hash functions, tweak 0, flags 0. */
    CBloomFilter();
    /**
     * A filter sized for nElements (positive) elements at the false-positive rate nFPRate, capped
     * at MAX_BLOOM_FILTER_SIZE bytes and MAX_HASH_FUNCS functions; all bits clear.
     */
    CBloomFilter(unsigned int nElements, double nFPRate, unsigned int nTweak, unsigned char nFlagsIn);

    ADD_SERIALIZE_METHODS;

    // fFull and fEmpty are not sent: a filter read from a peer gets them from UpdateEmptyFull.
    template <typename Stream, typename Operation>
    inline void SerializationOp(Stream& s, Operation ser_action, int nType, int nVersion)
    {
        READWRITE(vData);
        READWRITE(nHashFuncs);
        READWRITE(nTweak);
        READWRITE(nFlags);
    }

    void insert(const std::vector<unsigned char>& vKey);
    /** The 36-byte serialization: the transaction hash, then the index (little-endian). */
    void insert(const COutPoint& outpoint);
    void insert(const uint256& hash);

    bool contains(const std::vector<unsigned char>& vKey) const;
    bool contains(const COutPoint& outpoint) const;
    bool contains(const uint256& hash) const;

    /** All bits clear, same size: matches nothing until something is inserted. */
    void clear();

    /** At most MAX_BLOOM_FILTER_SIZE bytes and MAX_HASH_FUNCS functions; checked on every filter from a peer. */
    bool IsWithinSizeConstraints() const;

    /**
     * Whether tx concerns the filter's owner: its hash, a data push of an output script, a spent
     * outpoint or a data push of a signature script matches. Depending on the update mode,
     * matched outputs are inserted as outpoints.
     */
    bool IsRelevantAndUpdate(const CTransaction& tx);

    /** Sets fFull and fEmpty from the bytes; a filter without bytes comes out both, and matches everything. */
    void UpdateEmptyFull();
};

#endif // TOLVA_BLOOM_H
