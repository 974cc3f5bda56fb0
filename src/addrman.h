#ifndef TOLVA_ADDRMAN_H
#define TOLVA_ADDRMAN_H

// The address book of possible peers: a new table of addresses heard about and a tried table of
// addresses we have connected to, both fixed grids of buckets of slots. Where an address may sit is
// fixed by keyed hashes of the address, its network group and the group of the peer that reported
// it, so that one source group reaches only a few new buckets and one address group only a few
// tried buckets: a single operator cannot fill the book.

#include "netbase.h"
#include "protocol.h"
#include "serialize.h"
#include "sync.h"
#include "timedata.h"
#include "uint256.h"
#include "util.h"

#include <cassert>
#include <cstdint>
#include <ios>
#include <map>
#include <set>
#include <string>
#include <vector>

/** Tried buckets. */
static const int ADDRMAN_TRIED_BUCKET_COUNT = 256;
/** New buckets. */
static const int ADDRMAN_NEW_BUCKET_COUNT = 1024;
/** Slots in a bucket. */
static const int ADDRMAN_BUCKET_SIZE = 64;
/** Tried buckets reachable from one address group. */
static const int ADDRMAN_TRIED_BUCKETS_PER_GROUP = 8;
/** New buckets reachable from one source group. */
static const int ADDRMAN_NEW_BUCKETS_PER_SOURCE_GROUP = 64;
/** Most new slots one entry may hold. */
static const int ADDRMAN_NEW_BUCKETS_PER_ADDRESS = 8;
/** Percent of the book returned by GetAddr. */
static const int ADDRMAN_GETADDR_MAX_PCT = 23;
/** Most addresses returned by GetAddr. */
static const int ADDRMAN_GETADDR_MAX = 2500;

/** Limits of IsTerrible, in seconds and attempts. */
static const int64_t ADDRMAN_RECENT_TRY_SECONDS = 60;
static const int64_t ADDRMAN_FUTURE_SECONDS = 10 * 60;
static const int64_t ADDRMAN_HORIZON_SECONDS = 30 * 24 * 60 * 60;
static const int ADDRMAN_RETRIES = 3;
static const int64_t ADDRMAN_MIN_FAIL_SECONDS = 7 * 24 * 60 * 60;
static const int ADDRMAN_MAX_FAILURES = 10;

/**
 * One entry of the address book: the address with what the book knows of it. A plain value;
 * the book's lock guards the entries it holds.
 */
class CAddrInfo : public CAddress
{
public:
    /** The peer that reported this address. */
    CNetAddr source;
    /** Last successful connection; 0 = never. */
    int64_t nLastSuccess;
    /** Connection attempts since the last success. */
    int nAttempts;

    // In memory only: rebuilt when the book is read.
    /** New-table slots holding this entry (0 for a tried entry). */
    int nRefCount;
    /** The entry lives in the tried table. */
    bool fInTried;
    /** Index of this entry's id in the book's random order. */
    int nRandomPos;

    CAddrInfo(const CAddress& addrIn, const CNetAddr& addrSource) : CAddress(addrIn), source(addrSource)
    {
        Init();
    }

    CAddrInfo() : CAddress(), source()
    {
        Init();
    }

    /** The stored form: the address in its disk form, then source, last success and attempts. */
    ADD_SERIALIZE_METHODS;

    template <typename Stream, typename Operation>
    inline void SerializationOp(Stream& s, Operation ser_action, int nType, int nVersion)
    {
        READWRITE(*(CAddress*)this);
        READWRITE(source);
        READWRITE(nLastSuccess);
        READWRITE(nAttempts);
    }

    /** The tried bucket this entry maps to under the given key. */
    int GetTriedBucket(const uint256& nKey) const;
    /** The new bucket this entry maps to when reported by src. */
    int GetNewBucket(const uint256& nKey, const CNetAddr& src) const;
    /** The new bucket for the entry's own source. */
    int GetNewBucket(const uint256& nKey) const { return GetNewBucket(nKey, source); }
    /** The slot within bucket nBucket of the new (fNew) or tried table. */
    int GetBucketPosition(const uint256& nKey, bool fNew, int nBucket) const;

    /** Whether the entry is not worth keeping or handing out at time nNow. */
    bool IsTerrible(int64_t nNow = GetAdjustedTime()) const;
    /** The relative chance of choosing this entry at time nNow (at most 1). */
    double GetChance(int64_t nNow = GetAdjustedTime()) const;

private:
    void Init()
    {
        nLastSuccess = 0;
        nLastTry = 0;
        nAttempts = 0;
        nRefCount = 0;
        fInTried = false;
        nRandomPos = -1;
    }
};

/**
 * The address book. Every public operation takes the book's lock for its whole duration, so any
 * thread may use one book at once; the lock is a leaf: nothing else is locked while it is held
 * (apart from the logger). Not copyable.
 *
 * Addresses are matched by their 16 address bytes; an address known under another port is the
 * same entry, and the operations that act on a connection (Good, Attempt, Connected) then do
 * nothing.
 */
class CAddrMan
{
public:
    CAddrMan();
    ~CAddrMan();

    CAddrMan(const CAddrMan&) = delete;
    CAddrMan& operator=(const CAddrMan&) = delete;

    /** Number of entries. */
    size_t size() const;

    /**
     * Adds or refreshes one address reported by source, its time lowered by nTimePenalty seconds.
     * True only when a new entry was created and stayed in the book.
     */
    bool Add(const CAddress& addr, const CNetAddr& source, int64_t nTimePenalty = 0);
    /** Add for each address; true when at least one new entry stayed in the book. */
    bool Add(const std::vector<CAddress>& vAddr, const CNetAddr& source, int64_t nTimePenalty = 0);

    /** A connection to addr succeeded at nTime: the entry moves to the tried table. */
    void Good(const CService& addr, int64_t nTime = GetAdjustedTime());
    /** A connection to addr is being attempted at nTime. */
    void Attempt(const CService& addr, int64_t nTime = GetAdjustedTime());
    /** A peer at addr was connected until nTime: refreshes the entry's time (at most every 20 minutes). */
    void Connected(const CService& addr, int64_t nTime = GetAdjustedTime());

    /** A random entry to connect to, likelier the fewer its recent failures; a default address when empty. */
    CAddress Select();
    /** A random sample of the healthy entries for a "getaddr" answer: at most 23 % of the book, at most 2500. */
    std::vector<CAddress> GetAddr();

    /**
     * Checks every invariant of the tables (ids, random order, address map, slot positions under
     * the key, reference and entry counts). Returns 0 when consistent, otherwise a negative code
     * naming the first broken invariant.
     */
    int Check() const;

    /**
     * The file form: format version, key size and key, the entry counts, the new entries, the
     * tried entries, then each new bucket's list of slots as indexes into the new entries.
     */
    template <typename Stream>
    void Serialize(Stream& s, int nType, int nVersion) const;

    /**
     * Reads the file form into this (empty) book. A stream failure is thrown; the book is then
     * left empty (never half filled), with a new key.
     */
    template <typename Stream>
    void Unserialize(Stream& s, int nType, int nVersion);

protected:
    /** Guards every field below. */
    mutable CCriticalSection cs;

    /** Secret key of every bucket hash. */
    uint256 nKey;
    /** Next entry id. */
    int nIdCount;
    /** All entries by id. */
    std::map<int, CAddrInfo> mapInfo;
    /** Look-up by address bytes (the port plays no part). */
    std::map<CNetAddr, int> mapAddr;
    /** Every id once, in random order, for sampling. */
    std::vector<int> vRandom;
    /** Number of tried entries. */
    int nTried;
    /** Tried slots: an id or -1. */
    int vvTried[ADDRMAN_TRIED_BUCKET_COUNT][ADDRMAN_BUCKET_SIZE];
    /** Number of new entries (entries, not slots). */
    int nNew;
    /** New slots: an id or -1. */
    int vvNew[ADDRMAN_NEW_BUCKET_COUNT][ADDRMAN_BUCKET_SIZE];

    // Each of these expects cs to be held.
    /** The entry with addr's address bytes, or null; *pnId gets its id. */
    CAddrInfo* Find(const CNetAddr& addr, int* pnId = nullptr);
    /** A new entry without any slot; nNew is not changed. */
    CAddrInfo* Create(const CAddress& addr, const CNetAddr& addrSource, int* pnId = nullptr);
    void SwapRandom(unsigned int nRndPos1, unsigned int nRndPos2);
    /** Removes a new entry that holds no slot. */
    void Delete(int nId);
    /** Empties a new slot, deleting its entry when that was its last slot. */
    void ClearNew(int nUBucket, int nUBucketPos);
    /** Moves a new entry to its tried slot, sending the slot's occupant back to the new table. */
    void MakeTried(CAddrInfo& info, int nId);
    bool Add_(const CAddress& addr, const CNetAddr& source, int64_t nTimePenalty);
    void Good_(const CService& addr, int64_t nTime);
    void Attempt_(const CService& addr, int64_t nTime);
    void Connected_(const CService& addr, int64_t nTime);
    CAddress Select_();
    void GetAddr_(std::vector<CAddress>& vAddr);
    int Check_() const;
    /** Draws a new key and forgets every entry: empty tables, zero counts. */
    void Clear();

    template <typename Stream>
    void Unserialize_(Stream& s, int nType, int nVersion);
};

template <typename Stream>
void CAddrMan::Serialize(Stream& s, int nType, int nVersion) const
{
    (void)nType;
    (void)nVersion;
    LOCK(cs);

    unsigned char nFormat = 1;
    s << nFormat;
    s << ((unsigned char)32);
    s << nKey;
    s << nNew;
    s << nTried;

    // Marks the bucket count as stored positions; a reader of format 0 takes it unchanged.
    int nUBuckets = ADDRMAN_NEW_BUCKET_COUNT ^ (1 << 30);
    s << nUBuckets;

    std::map<int, int> mapUnkIds;
    int nIds = 0;
    for (const auto& item : mapInfo) {
        mapUnkIds[item.first] = nIds;
        const CAddrInfo& info = item.second;
        if (info.nRefCount) {
            assert(nIds != nNew); // too many new entries
            s << info;
            nIds++;
        }
    }
    nIds = 0;
    for (const auto& item : mapInfo) {
        const CAddrInfo& info = item.second;
        if (info.fInTried) {
            assert(nIds != nTried); // too many tried entries
            s << info;
            nIds++;
        }
    }
    for (int bucket = 0; bucket < ADDRMAN_NEW_BUCKET_COUNT; bucket++) {
        int nSize = 0;
        for (int i = 0; i < ADDRMAN_BUCKET_SIZE; i++) {
            if (vvNew[bucket][i] != -1)
                nSize++;
        }
        s << nSize;
        for (int i = 0; i < ADDRMAN_BUCKET_SIZE; i++) {
            if (vvNew[bucket][i] != -1) {
                int nIndex = mapUnkIds[vvNew[bucket][i]];
                s << nIndex;
            }
        }
    }
}

template <typename Stream>
void CAddrMan::Unserialize(Stream& s, int nType, int nVersion)
{
    LOCK(cs);
    try {
        Unserialize_(s, nType, nVersion);
    } catch (...) {
        // A half-read book breaks the invariants the operations rely on; start empty instead.
        Clear();
        throw;
    }
}

template <typename Stream>
void CAddrMan::Unserialize_(Stream& s, int nType, int nVersion)
{
    (void)nType;
    (void)nVersion;
    Clear();

    unsigned char nFormat;
    s >> nFormat;
    unsigned char nKeySize;
    s >> nKeySize;
    if (nKeySize != 32)
        throw CStreamFailure("Incorrect keysize in addrman deserialization");
    s >> nKey;
    // Every bucket position is keyed by it; a zero key is no key (a file never written by a book).
    if (nKey == 0)
        throw CStreamFailure("Zero key in addrman deserialization");
    s >> nNew;
    s >> nTried;
    int nUBuckets = 0;
    s >> nUBuckets;
    if (nFormat != 0)
        nUBuckets ^= (1 << 30);

    // Counts outside the tables would let ids collide with the empty-slot mark or leave a table
    // counted as filled while it is empty.
    if (nNew < 0 || nNew > ADDRMAN_NEW_BUCKET_COUNT * ADDRMAN_BUCKET_SIZE ||
        nTried < 0 || nTried > ADDRMAN_TRIED_BUCKET_COUNT * ADDRMAN_BUCKET_SIZE)
        throw CStreamFailure("Entry counts out of range in addrman deserialization");

    const bool fPositionsUsable = nFormat == 1 && nUBuckets == ADDRMAN_NEW_BUCKET_COUNT;

    // A repeated address (possible in a file with a valid checksum but written by another
    // program) is dropped: one address, one entry, or the book fails its own consistency check.
    std::set<int> setRepeated;
    for (int n = 0; n < nNew; n++) {
        CAddrInfo infoRead;
        s >> infoRead;
        if (mapAddr.count(infoRead)) {
            setRepeated.insert(n);
            continue;
        }
        CAddrInfo& info = mapInfo[n];
        info = infoRead;
        mapAddr[info] = n;
        info.nRandomPos = vRandom.size();
        vRandom.push_back(n);
        if (!fPositionsUsable) {
            int nUBucket = info.GetNewBucket(nKey);
            int nUBucketPos = info.GetBucketPosition(nKey, true, nUBucket);
            if (vvNew[nUBucket][nUBucketPos] == -1) {
                vvNew[nUBucket][nUBucketPos] = n;
                info.nRefCount++;
            }
        }
    }
    nIdCount = nNew;
    const int nNewRead = nNew;
    nNew -= setRepeated.size();

    int nLost = 0;
    for (int n = 0; n < nTried; n++) {
        CAddrInfo info;
        s >> info;
        if (mapAddr.count(info)) {
            nLost++;
            continue;
        }
        int nKBucket = info.GetTriedBucket(nKey);
        int nKBucketPos = info.GetBucketPosition(nKey, false, nKBucket);
        if (vvTried[nKBucket][nKBucketPos] == -1) {
            info.nRandomPos = vRandom.size();
            info.fInTried = true;
            vRandom.push_back(nIdCount);
            mapInfo[nIdCount] = info;
            mapAddr[info] = nIdCount;
            vvTried[nKBucket][nKBucketPos] = nIdCount;
            nIdCount++;
        } else {
            nLost++;
        }
    }
    nTried -= nLost;

    for (int bucket = 0; bucket < nUBuckets; bucket++) {
        int nSize = 0;
        s >> nSize;
        for (int n = 0; n < nSize; n++) {
            int nIndex = 0;
            s >> nIndex;
            if (nIndex >= 0 && nIndex < nNewRead && fPositionsUsable && !setRepeated.count(nIndex)) {
                CAddrInfo& info = mapInfo[nIndex];
                int nUBucketPos = info.GetBucketPosition(nKey, true, bucket);
                if (vvNew[bucket][nUBucketPos] == -1 && info.nRefCount < ADDRMAN_NEW_BUCKETS_PER_ADDRESS) {
                    info.nRefCount++;
                    vvNew[bucket][nUBucketPos] = nIndex;
                }
            }
        }
    }

    int nLostUnk = 0;
    for (auto it = mapInfo.begin(); it != mapInfo.end();) {
        if (!it->second.fInTried && it->second.nRefCount == 0) {
            auto itDelete = it++;
            Delete(itDelete->first);
            nLostUnk++;
        } else {
            ++it;
        }
    }
    if (nLost + nLostUnk > 0)
        LogPrint("addrman", "addrman lost %i new and %i tried addresses due to collisions\n", nLostUnk, nLost);
}

#endif // TOLVA_ADDRMAN_H
