/*
 * Places, moves, ages and samples the entries of the address book, which lives in two grids of
 * slots holding ids. mapInfo owns the entries, while mapAddr, vRandom and the grids refer to them
 * by id, so a change to one has to be matched in the others. An address enters through Add_ into a
 * new slot, Good_ passes it to MakeTried, and Select_ and GetAddr_ read it back out. The public
 * methods take cs and leave the work to the underscore methods, which expect it held. Check_
 * verifies the agreement of all these structures.
 */
#include "addrman.h"

#include "hash.h"
#include "random.h"

#include <algorithm>
#include <cmath>
#include <set>

// The first hash reduces the entry's key to a number from 0 to 7, and the second mixes only that
// number with the group. A group therefore has at most 8 distinct inputs to the second hash, and
// so at most 8 of the 256 buckets. The source plays no part.
int CAddrInfo::GetTriedBucket(const uint256& nKey) const
{
    uint64_t hash1 = (CHashWriter(SER_GETHASH, 0) << nKey << GetKey()).GetHash().GetLow64();
    uint64_t hash2 = (CHashWriter(SER_GETHASH, 0) << nKey << GetGroup() << (hash1 % ADDRMAN_TRIED_BUCKETS_PER_GROUP)).GetHash().GetLow64();
    return hash2 % ADDRMAN_TRIED_BUCKET_COUNT;
}

// The first hash sees only the two groups, not the full address. All addresses of one group
// reported by one source group thus share a single bucket, and a source group reaches at most 64
// of the 1024 buckets however many addresses it reports.
int CAddrInfo::GetNewBucket(const uint256& nKey, const CNetAddr& src) const
{
    std::vector<unsigned char> vchSourceGroupKey = src.GetGroup();
    uint64_t hash1 = (CHashWriter(SER_GETHASH, 0) << nKey << GetGroup() << vchSourceGroupKey).GetHash().GetLow64();
    uint64_t hash2 = (CHashWriter(SER_GETHASH, 0) << nKey << vchSourceGroupKey << (hash1 % ADDRMAN_NEW_BUCKETS_PER_SOURCE_GROUP)).GetHash().GetLow64();
    return hash2 % ADDRMAN_NEW_BUCKET_COUNT;
}

int CAddrInfo::GetBucketPosition(const uint256& nKey, bool fNew, int nBucket) const
{
    // The marker keeps the two tables apart: bucket 5 of the new table and bucket 5 of the tried
    // table give unrelated slots for the same entry.
    char chMarker = fNew ? 'N' : 'K';
    // A fixed width keeps the hashed bytes, and so the slot, independent of the size of int.
    int32_t nBucket32 = nBucket;
    uint64_t hash1 = (CHashWriter(SER_GETHASH, 0) << nKey << chMarker << nBucket32 << GetKey()).GetHash().GetLow64();
    return hash1 % ADDRMAN_BUCKET_SIZE;
}

// The tests run in order and the first match decides, so the recent-try exemption must stay on
// top. An entry that never answered is terrible from its 3rd failed attempt; one that last
// answered two weeks ago is kept at 9 attempts and terrible at 10, provided its last-seen time is
// still within 30 days.
bool CAddrInfo::IsTerrible(int64_t nNow) const
{
    // An address being tried right now is kept whatever else is known of it.
    if (nLastTry && nLastTry >= nNow - ADDRMAN_RECENT_TRY_SECONDS)
        return false;
    // A last-seen time in the future is a lie.
    if ((int64_t)nTime > nNow + ADDRMAN_FUTURE_SECONDS)
        return true;
    // Zero means that no last-seen time is known; it is also what Add_ stores when the penalty
    // exceeds the reported time.
    if (nTime == 0 || nNow - (int64_t)nTime > ADDRMAN_HORIZON_SECONDS)
        return true;
    // Never reachable in several tries.
    if (nLastSuccess == 0 && nAttempts >= ADDRMAN_RETRIES)
        return true;
    // Reachable once, but not for a week despite many tries.
    if (nNow - nLastSuccess > ADDRMAN_MIN_FAIL_SECONDS && nAttempts >= ADDRMAN_MAX_FAILURES)
        return true;
    return false;
}

// Multiplies two penalties. An untried entry scores 1.0, one with 2 failures and no recent try
// 0.66 * 0.66 = 0.4356, and one with 8 or more failures and a recent try about 0.00036. The result
// stays above zero, which Select_ needs in order to finish.
double CAddrInfo::GetChance(int64_t nNow) const
{
    double fChance = 1.0;
    int64_t nSinceLastTry = nNow - nLastTry;
    // A try in the last ten minutes (or a try time in the future) makes another one unlikely.
    if (nSinceLastTry < 60 * 10)
        fChance *= 0.01;
    // Each failure lowers the chance, with a floor so that selection always ends quickly.
    fChance *= std::pow(0.66, std::min(nAttempts, 8));
    return fChance;
}

CAddrMan::CAddrMan()
{
    // The slot arrays and counters have no initial values of their own, so this must run before
    // any other method.
    Clear();
}

CAddrMan::~CAddrMan()
{
    nKey = 0;
}

size_t CAddrMan::size() const
{
    LOCK(cs);
    // vRandom holds each id once, new and tried alike, so its length is the number of entries.
    return vRandom.size();
}

bool CAddrMan::Add(const CAddress& addr, const CNetAddr& source, int64_t nTimePenalty)
{
    LOCK(cs);
    bool fRet = Add_(addr, source, nTimePenalty);
    if (fRet)
        LogPrint("addrman", "Added %s from %s: %i tried, %i new\n", addr.ToStringIPPort(), source.ToString(), nTried, nNew);
    return fRet;
}

bool CAddrMan::Add(const std::vector<CAddress>& vAddr, const CNetAddr& source, int64_t nTimePenalty)
{
    // One lock covers the whole batch, so other threads see either none or all of it.
    LOCK(cs);
    int nAdd = 0;
    for (const CAddress& addr : vAddr)
        nAdd += Add_(addr, source, nTimePenalty) ? 1 : 0;
    if (nAdd)
        LogPrint("addrman", "Added %i addresses from %s: %i tried, %i new\n", nAdd, source.ToString(), nTried, nNew);
    return nAdd > 0;
}

void CAddrMan::Good(const CService& addr, int64_t nTime)
{
    LOCK(cs);
    Good_(addr, nTime);
}

void CAddrMan::Attempt(const CService& addr, int64_t nTime)
{
    LOCK(cs);
    Attempt_(addr, nTime);
}

void CAddrMan::Connected(const CService& addr, int64_t nTime)
{
    LOCK(cs);
    Connected_(addr, nTime);
}

CAddress CAddrMan::Select()
{
    LOCK(cs);
    return Select_();
}

std::vector<CAddress> CAddrMan::GetAddr()
{
    LOCK(cs);
    std::vector<CAddress> vAddr;
    GetAddr_(vAddr);
    return vAddr;
}

int CAddrMan::Check() const
{
    LOCK(cs);
    return Check_();
}

// The pointer leads into mapInfo, whose nodes do not move, so it stays valid while other entries
// are added or deleted and ends with the deletion of its own entry. When the address is unknown,
// *pnId is left untouched.
CAddrInfo* CAddrMan::Find(const CNetAddr& addr, int* pnId)
{
    auto it = mapAddr.find(addr);
    if (it == mapAddr.end())
        return nullptr;
    if (pnId)
        *pnId = it->second;
    auto it2 = mapInfo.find(it->second);
    if (it2 != mapInfo.end())
        return &it2->second;
    return nullptr;
}

// The caller must raise nNew and then either give the entry a slot or call Delete; until then the
// book would fail Check_.
CAddrInfo* CAddrMan::Create(const CAddress& addr, const CNetAddr& addrSource, int* pnId)
{
    int nId = nIdCount++;
    mapInfo[nId] = CAddrInfo(addr, addrSource);
    mapAddr[addr] = nId;
    // Read before the push, the size is the index the id is about to get.
    mapInfo[nId].nRandomPos = vRandom.size();
    vRandom.push_back(nId);
    if (pnId)
        *pnId = nId;
    return &mapInfo[nId];
}

// Exchanges two ids and updates both back references, so that vRandom[info.nRandomPos] remains the
// entry's own id.
void CAddrMan::SwapRandom(unsigned int nRndPos1, unsigned int nRndPos2)
{
    if (nRndPos1 == nRndPos2)
        return;

    assert(nRndPos1 < vRandom.size() && nRndPos2 < vRandom.size());

    int nId1 = vRandom[nRndPos1];
    int nId2 = vRandom[nRndPos2];

    assert(mapInfo.count(nId1) == 1);
    assert(mapInfo.count(nId2) == 1);

    mapInfo[nId1].nRandomPos = nRndPos2;
    mapInfo[nId2].nRandomPos = nRndPos1;

    vRandom[nRndPos1] = nId2;
    vRandom[nRndPos2] = nId1;
}

void CAddrMan::Delete(int nId)
{
    assert(mapInfo.count(nId) != 0);
    CAddrInfo& info = mapInfo[nId];
    assert(!info.fInTried);
    assert(info.nRefCount == 0);

    // Swapping with the last id avoids shifting the rest. With vRandom {4, 7, 9}, deleting 4 gives
    // {9, 7, 4}, then {9, 7}, and entry 9 now records position 0.
    SwapRandom(info.nRandomPos, vRandom.size() - 1);
    vRandom.pop_back();
    // info refers into mapInfo, so the address look-up has to go first, while the entry still
    // exists.
    mapAddr.erase(info);
    mapInfo.erase(nId);
    nNew--;
}

// An already empty slot is left as it is. A caller's reference to the occupant may be dead
// afterwards, since losing the last slot deletes the entry.
void CAddrMan::ClearNew(int nUBucket, int nUBucketPos)
{
    if (vvNew[nUBucket][nUBucketPos] != -1) {
        int nIdDelete = vvNew[nUBucket][nUBucketPos];
        CAddrInfo& infoDelete = mapInfo[nIdDelete];
        assert(infoDelete.nRefCount > 0);
        infoDelete.nRefCount--;
        vvNew[nUBucket][nUBucketPos] = -1;
        if (infoDelete.nRefCount == 0)
            Delete(nIdDelete);
    }
}

// info must be the mapInfo entry of nId and be counted as new. If the tried slot is taken and the
// evicted entry finds an empty new slot, both counts end where they began; if it displaces an
// entry that had no other slot, nNew ends one lower.
void CAddrMan::MakeTried(CAddrInfo& info, int nId)
{
    // Out of every new slot that holds it.
    for (int bucket = 0; bucket < ADDRMAN_NEW_BUCKET_COUNT; bucket++) {
        // An entry records how many slots it holds but not which, so every bucket is searched.
        // Within a bucket only one position is possible.
        int pos = info.GetBucketPosition(nKey, true, bucket);
        if (vvNew[bucket][pos] == nId) {
            vvNew[bucket][pos] = -1;
            info.nRefCount--;
        }
    }
    nNew--;

    assert(info.nRefCount == 0);

    int nKBucket = info.GetTriedBucket(nKey);
    int nKBucketPos = info.GetBucketPosition(nKey, false, nKBucket);

    // The occupant of the tried slot goes back to the new table, to one slot of its own.
    if (vvTried[nKBucket][nKBucketPos] != -1) {
        int nIdEvict = vvTried[nKBucket][nKBucketPos];
        assert(mapInfo.count(nIdEvict) == 1);
        CAddrInfo& infoOld = mapInfo[nIdEvict];

        infoOld.fInTried = false;
        vvTried[nKBucket][nKBucketPos] = -1;
        nTried--;

        // Uses the source stored in the entry, so the evicted entry has exactly one place to go,
        // whoever is there now.
        int nUBucket = infoOld.GetNewBucket(nKey);
        int nUBucketPos = infoOld.GetBucketPosition(nKey, true, nUBucket);
        // This cannot delete info or infoOld, as neither holds a new slot at this point.
        ClearNew(nUBucket, nUBucketPos);
        assert(vvNew[nUBucket][nUBucketPos] == -1);

        infoOld.nRefCount = 1;
        vvNew[nUBucket][nUBucketPos] = nIdEvict;
        nNew++;
    }
    assert(vvTried[nKBucket][nKBucketPos] == -1);

    vvTried[nKBucket][nKBucketPos] = nId;
    nTried++;
    info.fInTried = true;
}

bool CAddrMan::Add_(const CAddress& addr, const CNetAddr& source, int64_t nTimePenalty)
{
    if (!addr.IsRoutable())
        return false;

    bool fNew = false;
    int nId = -1;
    CAddrInfo* pinfo = Find(addr, &nId);

    if (pinfo) {
        // Refresh the last-seen time now and then: hourly for addresses seen in the last day.
        bool fCurrentlyOnline = (GetAdjustedTime() - (int64_t)addr.nTime < 24 * 60 * 60);
        int64_t nUpdateInterval = (fCurrentlyOnline ? 60 * 60 : 24 * 60 * 60);
        // The stored time must lag by more than the interval plus the penalty. With a current
        // address and a penalty of 7200 seconds that is 3600 + 7200 = 10800 seconds, and the time
        // then stored is the reported one less 7200.
        if (addr.nTime && (!pinfo->nTime || (int64_t)pinfo->nTime < (int64_t)addr.nTime - nUpdateInterval - nTimePenalty))
            pinfo->nTime = std::max((int64_t)0, (int64_t)addr.nTime - nTimePenalty);

        // Service bits only accumulate, and do so even when the report is too old to change
        // anything else.
        pinfo->nServices |= addr.nServices;

        // Nothing newer than what we know: no further slot.
        if (!addr.nTime || (pinfo->nTime && addr.nTime <= pinfo->nTime))
            return false;
        if (pinfo->fInTried)
            return false;
        if (pinfo->nRefCount == ADDRMAN_NEW_BUCKETS_PER_ADDRESS)
            return false;

        // Each further slot is half as likely as the one before.
        int nFactor = 1;
        // An entry with 3 slots gets a factor of 8, so a further slot is tried once in 8 reports
        // on average. The limit checked above keeps the factor at 128 or less.
        for (int n = 0; n < pinfo->nRefCount; n++)
            nFactor *= 2;
        if (nFactor > 1 && GetRandInt(nFactor) != 0)
            return false;
    } else {
        pinfo = Create(addr, source, &nId);
        pinfo->nTime = std::max((int64_t)0, (int64_t)pinfo->nTime - nTimePenalty);
        // Counted before a slot is found because Delete, used below when there is none, lowers
        // nNew again.
        nNew++;
        fNew = true;
    }

    // Uses the source of this report rather than the stored one, which is how an address reported
    // by different groups comes to hold several slots.
    int nUBucket = pinfo->GetNewBucket(nKey, source);
    int nUBucketPos = pinfo->GetBucketPosition(nKey, true, nUBucket);
    if (vvNew[nUBucket][nUBucketPos] != nId) {
        bool fInsert = vvNew[nUBucket][nUBucketPos] == -1;
        if (!fInsert) {
            CAddrInfo& infoExisting = mapInfo[vvNew[nUBucket][nUBucketPos]];
            // Overwrite a terrible occupant, or one held elsewhere too when this entry has no slot yet.
            if (infoExisting.IsTerrible() || (infoExisting.nRefCount > 1 && pinfo->nRefCount == 0))
                fInsert = true;
        }
        if (fInsert) {
            // The occupant may be deleted here, so infoExisting must not be used from this point
            // on. pinfo is a different entry and stays valid.
            ClearNew(nUBucket, nUBucketPos);
            pinfo->nRefCount++;
            vvNew[nUBucket][nUBucketPos] = nId;
        } else if (pinfo->nRefCount == 0) {
            // Nowhere to live: the new entry is gone again and was not added.
            Delete(nId);
            return false;
        }
    }
    // False for a known address even if it has just gained another slot.
    return fNew;
}

void CAddrMan::Good_(const CService& addr, int64_t nTime)
{
    int nId = -1;
    CAddrInfo* pinfo = Find(addr, &nId);
    if (!pinfo)
        return;

    CAddrInfo& info = *pinfo;
    // Known under another port: that is not the address that answered.
    if ((const CService&)info != addr)
        return;

    // Clearing the attempts lifts the failure penalty in GetChance, while the fresh try time makes
    // an immediate second choice unlikely.
    info.nLastSuccess = nTime;
    info.nLastTry = nTime;
    info.nAttempts = 0;
    // nTime is left alone so that how often we connect does not leak through "addr" answers.

    if (info.fInTried)
        return;

    // Only an entry that really holds a new slot moves.
    int nRnd = GetRandInt(ADDRMAN_NEW_BUCKET_COUNT);
    int nUBucket = -1;
    for (unsigned int n = 0; n < ADDRMAN_NEW_BUCKET_COUNT; n++) {
        // Wraps round the table so that each bucket is visited once from any start: starting at
        // 1000, step 30 looks at 1030 % 1024 = 6.
        int nB = (n + nRnd) % ADDRMAN_NEW_BUCKET_COUNT;
        int nBpos = info.GetBucketPosition(nKey, true, nB);
        if (vvNew[nB][nBpos] == nId) {
            nUBucket = nB;
            break;
        }
    }
    if (nUBucket == -1)
        return;

    LogPrint("addrman", "Moving %s to tried\n", addr.ToString());

    MakeTried(info, nId);
}

void CAddrMan::Attempt_(const CService& addr, int64_t nTime)
{
    CAddrInfo* pinfo = Find(addr);
    if (!pinfo)
        return;
    CAddrInfo& info = *pinfo;
    if ((const CService&)info != addr)
        return;
    info.nLastTry = nTime;
    // Counts the attempt as a failure until Good_ resets it.
    info.nAttempts++;
}

void CAddrMan::Connected_(const CService& addr, int64_t nTime)
{
    CAddrInfo* pinfo = Find(addr);
    if (!pinfo)
        return;
    CAddrInfo& info = *pinfo;
    if ((const CService&)info != addr)
        return;
    // Only now and then, so that the times we hand out do not track our connections closely.
    int64_t nUpdateInterval = 20 * 60;
    // The gap must exceed 20 minutes: a call 15 minutes after the stored time changes nothing, one
    // after 21 minutes replaces it.
    if (nTime - (int64_t)info.nTime > nUpdateInterval)
        info.nTime = nTime;
}

CAddress CAddrMan::Select_()
{
    if (vRandom.empty())
        return CAddress();

    const int64_t nNow = GetAdjustedTime();
    // Draws random slots of one table until an entry passes its chance; each miss makes the
    // next draw likelier to pass, so the loop ends.
    auto selectFrom = [&](auto& vvTable, int nBuckets) -> CAddress {
        double fChanceFactor = 1.0;
        while (true) {
            int nBucket = GetRandInt(nBuckets);
            int nBucketPos = GetRandInt(ADDRMAN_BUCKET_SIZE);
            // Empty slots are redrawn without raising the factor, so the table passed in must hold
            // at least one entry or the loop never ends.
            if (vvTable[nBucket][nBucketPos] == -1)
                continue;
            int nId = vvTable[nBucket][nBucketPos];
            assert(mapInfo.count(nId) == 1);
            CAddrInfo& info = mapInfo[nId];
            // A chance of 1.0 always passes, and 0.01 passes about once in 100 draws at first.
            // Even at the lowest chance, about 0.00036, the factor brings the product above 1
            // after 44 misses, as 1.2 to the 44th is about 3000.
            if (GetRandInt(1 << 30) < fChanceFactor * info.GetChance(nNow) * (1 << 30))
                return info;
            fChanceFactor *= 1.2;
        }
    };
    // Picks either table with equal odds when both have entries, whatever their sizes, and never
    // one that is empty. As vRandom is not empty, nNew is above zero when nTried is zero.
    if (nTried > 0 && (nNew == 0 || GetRandInt(2) == 0))
        return selectFrom(vvTried, ADDRMAN_TRIED_BUCKET_COUNT);
    return selectFrom(vvNew, ADDRMAN_NEW_BUCKET_COUNT);
}

void CAddrMan::GetAddr_(std::vector<CAddress>& vAddr)
{
    // Rounds down: 1000 entries allow 230 addresses, 5 allow one, and 4 or fewer give an empty
    // answer. The cap of 2500 is reached at 10870 entries.
    unsigned int nNodes = ADDRMAN_GETADDR_MAX_PCT * vRandom.size() / 100;
    if (nNodes > ADDRMAN_GETADDR_MAX)
        nNodes = ADDRMAN_GETADDR_MAX;

    const int64_t nNow = GetAdjustedTime();
    // Shuffle vRandom only as far as needed to fill the answer with healthy entries.
    for (unsigned int n = 0; n < vRandom.size(); n++) {
        if (vAddr.size() >= nNodes)
            break;

        // Draws from the positions not yet visited, n to the end, so no entry is returned twice.
        // The swaps stay in vRandom, which is why this method changes the book.
        int nRndPos = GetRandInt(vRandom.size() - n) + n;
        SwapRandom(n, nRndPos);
        assert(mapInfo.count(vRandom[n]) == 1);

        const CAddrInfo& ai = mapInfo[vRandom[n]];
        if (!ai.IsTerrible(nNow))
            vAddr.push_back(ai);
    }
}

int CAddrMan::Check_() const
{
    if (nKey == 0)
        return -1;
    if (vRandom.size() != (size_t)(nTried + nNew) || mapInfo.size() != vRandom.size())
        return -2;
    if (mapAddr.size() != mapInfo.size())
        return -3;

    // These hold what the entries claim: the tried ids, and for each new id its number of slots.
    // The scans below cross off what the grids really contain.
    std::set<int> setTried;
    std::map<int, int> mapNew;
    for (const auto& item : mapInfo) {
        int n = item.first;
        const CAddrInfo& info = item.second;
        if (n < 0 || n >= nIdCount)
            return -4;
        if (info.fInTried) {
            if (info.nRefCount != 0)
                return -5;
            setTried.insert(n);
        } else {
            if (info.nRefCount <= 0 || info.nRefCount > ADDRMAN_NEW_BUCKETS_PER_ADDRESS)
                return -6;
            mapNew[n] = info.nRefCount;
        }
        auto itAddr = mapAddr.find(info);
        if (itAddr == mapAddr.end() || itAddr->second != n)
            return -7;
        if (info.nRandomPos < 0 || (size_t)info.nRandomPos >= vRandom.size() || vRandom[info.nRandomPos] != n)
            return -8;
    }
    if (setTried.size() != (size_t)nTried)
        return -9;
    if (mapNew.size() != (size_t)nNew)
        return -10;

    for (int n = 0; n < ADDRMAN_TRIED_BUCKET_COUNT; n++) {
        for (int i = 0; i < ADDRMAN_BUCKET_SIZE; i++) {
            int nId = vvTried[n][i];
            if (nId == -1)
                continue;
            if (!setTried.count(nId))
                return -11;
            const CAddrInfo& info = mapInfo.at(nId);
            if (info.GetTriedBucket(nKey) != n || info.GetBucketPosition(nKey, false, n) != i)
                return -12;
            // Once crossed off, an id found in a second tried slot fails with -11.
            setTried.erase(nId);
        }
    }
    for (int n = 0; n < ADDRMAN_NEW_BUCKET_COUNT; n++) {
        for (int i = 0; i < ADDRMAN_BUCKET_SIZE; i++) {
            int nId = vvNew[n][i];
            if (nId == -1)
                continue;
            auto it = mapNew.find(nId);
            if (it == mapNew.end())
                return -13;
            // Only the slot within the bucket can be verified. The bucket may come from a later
            // reporter, and the entry keeps just its first source.
            if (mapInfo.at(nId).GetBucketPosition(nKey, true, n) != i)
                return -14;
            if (--it->second == 0)
                mapNew.erase(it);
        }
    }
    // Every tried entry sits in its slot, and every new entry's count matches its slots.
    if (!setTried.empty())
        return -15;
    if (!mapNew.empty())
        return -16;
    return 0;
}

// The key and the tables are reset together, since slots chosen under one key mean nothing under
// another. Ids restart at 0, which is why an empty slot is marked -1.
void CAddrMan::Clear()
{
    mapInfo.clear();
    mapAddr.clear();
    vRandom.clear();
    nKey = GetRandHash();
    for (int bucket = 0; bucket < ADDRMAN_NEW_BUCKET_COUNT; bucket++) {
        for (int entry = 0; entry < ADDRMAN_BUCKET_SIZE; entry++)
            vvNew[bucket][entry] = -1;
    }
    for (int bucket = 0; bucket < ADDRMAN_TRIED_BUCKET_COUNT; bucket++) {
        for (int entry = 0; entry < ADDRMAN_BUCKET_SIZE; entry++)
            vvTried[bucket][entry] = -1;
    }
    nIdCount = 0;
    nTried = 0;
    nNew = 0;
}
