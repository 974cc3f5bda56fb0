/*
 * Keeps the node's list of masternodes, ranks its entries, picks the next one to be paid, and
 * trades announcements and pings with peers. Peer messages enter through ProcessMessage, one at a
 * time under cs_process_message; current-form items already seen or refused are dropped before the
 * costly signature and chain checks, and accepted ones are recorded so that copies end early and
 * later requests can be answered. The list and its records are guarded by cs, which the same
 * thread may take again, since methods call one another while holding it. The message handlers let
 * go of cs before Misbehaving, which takes cs_main. DumpMasternodes saves the list to mncache.dat,
 * and CMasternodeDB::Read loads it back and cleans it.
 */
#include "masternodeman.h"

#include "activemasternode.h"
#include "addrman.h"
#include "base58.h"
#include "blockcheck.h"
#include "blockstore.h"
#include "chainparams.h"
#include "hash.h"
#include "logratelimit.h"
#include "main.h"
#include "masternode-payments.h"
#include "masternode-sync.h"
#include "net.h"
#include "protocol.h"
#include "random.h"
#include "script/standard.h"
#include "spork.h"
#include "streams.h"
#include "txaccept.h"
#include "txmempool.h"
#include "validationstate.h"
#include "utiltime.h"
#include "veilmix.h"

#include "util.h"

#include <boost/filesystem/operations.hpp>

#include <algorithm>

// The node's one list. DumpMasternodes saves this object, and reads the old file into a separate
// temporary one so that the live entries are not overwritten.
CMasternodeMan mnodeman;

namespace {

// Whole-list requests, both ways: at most one per address in this time (main network, public addresses).
const int64_t LIST_REQUEST_SECONDS = 3 * 60 * 60;
// Single-entry requests: at most one per collateral in this time.
const int64_t ENTRY_REQUEST_SECONDS = 10 * 60;
// Seen announcements and pings older than this are forgotten.
const int64_t SEEN_EXPIRY_SECONDS = 15600;

/** Drops the record with the earliest time when the map is at its cap. */
template <typename K>
void MakeRoom(std::map<K, int64_t>& map, size_t nMax)
{
    // Leaves nMax - 1 records, so the one insertion that follows brings the map to nMax and not
    // past it. Callers run this only for a key not yet in the map, since replacing a value needs
    // no room. nMax must be at least 1, because the loop body needs a record to erase.
    while (map.size() >= nMax) {
        typename std::map<K, int64_t>::iterator itOldest = map.begin();
        for (typename std::map<K, int64_t>::iterator it = map.begin(); it != map.end(); ++it)
            if (it->second < itOldest->second) itOldest = it;
        // With a cap of 3 and times 500, 200 and 900, the record with 200 goes and two stay. In
        // the request maps the time is the end of the waiting period, so the record dropped is the
        // one that would run out first.
        map.erase(itOldest);
    }
}

} // namespace

namespace {

/**
 * An item received from a peer is no longer being asked for: should it be dropped for a passing
 * reason (the chain busy or still behind its collateral), the next peer that offers it is asked
 * at once instead of two minutes after this request. Takes cs_main, which guards the requests.
 */
void ForgetRequest(const CInv& inv)
{
    LOCK(cs_main);
    mapAlreadyAskedFor.erase(inv);
}

} // namespace

// Tells whether limits per address make sense for this peer. Peers that come in through a local
// proxy share the loopback address, and a limit by address would treat them all as one.
bool IsPublicPeer(const CNode* pnode)
{
    return !pnode->addr.IsRFC1918() && !pnode->addr.IsLocal();
}

// Refuses an entry that is not enabled and one whose collateral outpoint is already listed, so the
// list holds at most one entry per outpoint by this way. It does not bring the state up to date
// itself: the caller does that first, as ProcessLegacyAnnouncement does with Check(true). The
// push_back may move the whole vector, which ends the validity of pointers handed out by Find.
bool CMasternodeMan::Add(const CMasternode& mn)
{
    LOCK(cs);
    if (!mn.IsEnabled()) return false;
    if (Find(mn.vin) != nullptr) return false;
    LogPrint("masternode", "CMasternodeMan: Adding new Masternode %s - %i now\n", mn.addr.ToString(), size() + 1);
    vEntries.push_back(mn);
    return true;
}

// Matches by outpoint alone, so a different scriptSig or sequence number still finds the entry.
// The pointer leads into vEntries and is good only until an entry is added or removed: a caller
// that goes on using it should hold cs across both the search and the use, or take a copy with
// Get.
CMasternode* CMasternodeMan::Find(const CTxIn& vin)
{
    LOCK(cs);
    for (CMasternode& mn : vEntries) {
        if (mn.vin.prevout == vin.prevout)
            return &mn;
    }
    return nullptr;
}

CMasternode* CMasternodeMan::Find(const CPubKey& pubKeyMasternode)
{
    LOCK(cs);
    for (CMasternode& mn : vEntries) {
        if (mn.pubKeyMasternode == pubKeyMasternode)
            return &mn;
    }
    return nullptr;
}

// The payee script is rebuilt from each entry's collateral key, so only a pay-to-pubkey-hash
// script can match; a script of another form finds nothing even if it involves the same key.
CMasternode* CMasternodeMan::Find(const CScript& payee)
{
    LOCK(cs);
    for (CMasternode& mn : vEntries) {
        if (GetScriptForDestination(mn.pubKeyCollateralAddress.GetID()) == payee)
            return &mn;
    }
    return nullptr;
}

// Copies the entry while the lock is held, so the result stays usable after the list changes. When
// nothing matches, mnRet is left as the caller passed it.
bool CMasternodeMan::Get(const CTxIn& vin, CMasternode& mnRet) const
{
    LOCK(cs);
    for (const CMasternode& mn : vEntries) {
        if (mn.vin.prevout == vin.prevout) {
            mnRet = mn;
            return true;
        }
    }
    return false;
}

namespace {

/** Brings mn's state up to date; true when CountEnabled counts it. */
bool CheckedEnabled(CMasternode& mn, int nMinProtocol)
{
    // The state must be refreshed before IsEnabled reads it. Check runs even for entries below
    // nMinProtocol, so a full pass with this function leaves every entry's state current.
    mn.Check();
    return mn.nProtocolVersion >= nMinProtocol && mn.IsEnabled();
}

} // namespace

// Passing -1 stands for the lowest protocol that payments accept at present. FindRandomNotInVec
// relies on the side effect that each entry has been checked once this returns.
int CMasternodeMan::CountEnabled(int nProtocolVersion)
{
    const int nMinProtocol = nProtocolVersion == -1 ? masternodePayments.GetMinMasternodePaymentsProto() : nProtocolVersion;
    LOCK(cs);
    int nCount = 0;
    // Each true result adds 1 and each false one 0.
    for (CMasternode& mn : vEntries)
        nCount += CheckedEnabled(mn, nMinProtocol);
    return nCount;
}

// Takes the highest score in a single pass, without sorting. Returns null when no entry qualifies
// or every score is zero in its compact form, since a score must beat the starting value of 0.
CMasternode* CMasternodeMan::GetCurrentMasterNode(int mod, int64_t nBlockHeight, int nMinProtocol)
{
    LOCK(cs);
    unsigned int nScoreBest = 0;
    CMasternode* pBest = nullptr;
    for (CMasternode& mn : vEntries) {
        mn.Check();
        if (mn.nProtocolVersion < nMinProtocol || !mn.IsEnabled()) continue;
        // The compact form keeps a size and the leading digits of the 256-bit score, so two
        // different scores can come out equal. The strict comparison below then keeps the one that
        // stands earlier in the list.
        const unsigned int nScore = mn.CalculateScore(mod, nBlockHeight).GetCompact(false);
        if (nScore > nScoreBest) {
            nScoreBest = nScore;
            pBest = &mn;
        }
    }
    return pBest;
}

namespace {
// Compares the scores only, never the second member, so T needs no ordering of its own. std::sort
// does not keep the order of equal scores, and their relative rank is therefore not defined by
// their place in the list.
template <typename T>
void SortByScoreDescending(std::vector<std::pair<unsigned int, T>>& vec)
{
    std::sort(vec.begin(), vec.end(), [](const std::pair<unsigned int, T>& a, const std::pair<unsigned int, T>& b) {
        return a.first > b.first;
    });
}
} // namespace

// Ranks start at 1 for the highest score: with scores 50, 90 and 70 the entries rank 3, 1 and 2.
// The result is -1 when the block hash cannot be had, when vin is not listed, or when its entry
// was left out by one of the filters, so callers must test for it before using the rank.
int CMasternodeMan::GetMasternodeRank(const CTxIn& vin, int64_t nBlockHeight, int nMinProtocol, bool fOnlyActive)
{
    uint256 hash;
    // Only the success of the lookup matters here; the hash is not used further. It is done before
    // cs is taken.
    if (!GetBlockHash(hash, (int)nBlockHeight)) return -1;

    const bool fAgeRule = IsSporkActive(SPORK_8_MASTERNODE_PAYMENT_ENFORCEMENT);
    const int64_t nMinAge = fAgeRule ? GetSporkValue(SPORK_16_MN_WINNER_MINIMUM_AGE) : 0;
    std::vector<std::pair<unsigned int, COutPoint>> vecScores;
    {
        LOCK(cs);
        vecScores.reserve(vEntries.size());
        for (CMasternode& mn : vEntries) {
            if (mn.nProtocolVersion < nMinProtocol) {
                LogPrintf("Skipping Masternode with obsolete version %d\n", mn.nProtocolVersion);
                continue;
            }
            if (fAgeRule) {
                // The age runs from the announcement's signature to the last ping, not to the
                // present, so it does not grow while no new ping arrives. Without the spork
                // nMinAge stays 0 and this test is not made at all.
                const int64_t nAge = TimeDifference(mn.lastPing.sigTime, mn.sigTime);
                if (nAge < nMinAge) {
                    LogPrintf("Skipping just activated Masternode. Age: %ld\n", nAge);
                    continue;
                }
            }
            // Without fOnlyActive, entries in any state are ranked, so the same vin can have a
            // different rank under the two settings.
            if (fOnlyActive) {
                mn.Check();
                if (!mn.IsEnabled()) continue;
            }
            // Score and outpoint are copied out, which lets the sorting and the search below run
            // after the lock is released.
            vecScores.emplace_back(mn.CalculateScore(1, nBlockHeight).GetCompact(false), mn.vin.prevout);
        }
    }
    SortByScoreDescending(vecScores);
    for (size_t i = 0; i < vecScores.size(); i++)
        if (vecScores[i].second == vin.prevout) return (int)i + 1;
    return -1;
}

// The inverse of GetMasternodeRank for the same filters, except that the age rule of SPORK_8 is
// not applied here; while that spork is active the two can number the entries differently.
CMasternode* CMasternodeMan::GetMasternodeByRank(int nRank, int64_t nBlockHeight, int nMinProtocol, bool fOnlyActive)
{
    LOCK(cs);
    // Ranks begin at 1, and nRank - 1 serves as an index below, so zero and negative values have
    // to end here.
    if (nRank < 1) return nullptr;
    std::vector<std::pair<unsigned int, CTxIn>> vecScores;
    for (CMasternode& mn : vEntries) {
        if (mn.nProtocolVersion < nMinProtocol) continue;
        if (fOnlyActive) {
            mn.Check();
            if (!mn.IsEnabled()) continue;
        }
        vecScores.emplace_back(mn.CalculateScore(1, nBlockHeight).GetCompact(false), mn.vin);
    }
    if ((size_t)nRank > vecScores.size()) return nullptr;
    SortByScoreDescending(vecScores);
    // The sorted pairs hold copies of the inputs, so the entry itself is looked up again. cs has
    // been held since the scores were taken, so the entry is still there.
    return Find(vecScores[nRank - 1].second);
}

// Gives whole copies of the enabled entries, best score first, numbered from 1 without gaps. The
// copies do not follow later changes of the list. The result is empty when the block hash cannot
// be had.
std::vector<std::pair<int, CMasternode>> CMasternodeMan::GetMasternodeRanks(int64_t nBlockHeight, int nMinProtocol)
{
    std::vector<std::pair<int, CMasternode>> vecRanks;
    uint256 hash;
    if (!GetBlockHash(hash, (int)nBlockHeight)) return vecRanks;

    std::vector<std::pair<unsigned int, CMasternode>> vecScores;
    {
        LOCK(cs);
        for (CMasternode& mn : vEntries) {
            mn.Check();
            if (mn.nProtocolVersion < nMinProtocol || !mn.IsEnabled()) continue;
            vecScores.emplace_back(mn.CalculateScore(1, nBlockHeight).GetCompact(false), mn);
        }
    }
    SortByScoreDescending(vecScores);
    vecRanks.reserve(vecScores.size());
    int nRank = 0;
    // The entries are moved out of vecScores, which is not used afterwards, to spare a second copy
    // of each.
    for (auto& score : vecScores)
        vecRanks.emplace_back(++nRank, std::move(score.second));
    return vecRanks;
}

namespace {

// The first member is the number of seconds since payment, so the larger value was paid earlier
// and comes first. The comparison has to stay strict: with >= equal times would each precede the
// other, which std::sort and std::nth_element do not allow.
bool PaidEarlier(const std::pair<int64_t, CMasternode*>& a, const std::pair<int64_t, CMasternode*>& b)
{
    return a.first > b.first;
}

/**
 * The scoring as it reads with every candidate sorted: in descending order of seconds since
 * payment (std::sort, whose order among equal times is the reference), the first nScored
 * candidates are scored and the first with the highest non-zero score wins.
 */
CMasternode* BestScoredAfterFullSort(std::vector<std::pair<int64_t, CMasternode*>> vecLastPaid, size_t nScored, int nBlockHeight)
{
    // Works on its own copy, as the list is taken by value. How std::sort leaves equal times
    // depends on the order it starts from, so callers must pass the candidates in the order of the
    // masternode list, not one already rearranged.
    std::sort(vecLastPaid.begin(), vecLastPaid.end(), PaidEarlier);
    uint256 nHigh = 0;
    CMasternode* pBest = nullptr;
    for (size_t i = 0; i < nScored; i++) {
        const uint256 nScore = vecLastPaid[i].second->CalculateScore(1, nBlockHeight - 100);
        // Strictly greater, so among equal scores the one first in the sorted order stays, and a
        // score of zero never wins.
        if (nScore > nHigh) {
            nHigh = nScore;
            pBest = vecLastPaid[i].second;
        }
    }
    return pBest;
}

/**
 * The payee among the candidates of the queue, each with its seconds since payment: of the
 * nTenth (at least one) longest unpaid, the first in that order with the highest non-zero
 * score at nBlockHeight - 100; null when there is none.
 */
CMasternode* BestScoredOfLongestUnpaid(const std::vector<std::pair<int64_t, CMasternode*>>& vecLastPaid, int nTenth,
                                       int nBlockHeight)
{
    // At least the longest unpaid is scored, and never more than there are.
    const size_t nScored = std::min(vecLastPaid.size(), (size_t)std::max(nTenth, 1));
    // Without candidates there is nothing to select, and nScored - 1 would wrap around in the
    // lines below.
    if (nScored == 0) return nullptr;

    // Only the scored ones need to be found, not ordered: a selection rather than a sort keeps
    // the cost linear in the list. Two things depend on the order a full sort gives among equal
    // times, and both are checked for: which of the candidates tied at the cut are scored, and
    // which of two equal best scores comes first. Either way the full sort decides, as it did.
    std::vector<std::pair<int64_t, CMasternode*>> vSelected(vecLastPaid);
    // Afterwards the first nScored slots hold the longest unpaid in no particular order, and slot
    // nScored - 1 holds the shortest time among them, which is the cut.
    std::nth_element(vSelected.begin(), vSelected.begin() + (nScored - 1), vSelected.end(), PaidEarlier);
    const int64_t nCut = vSelected[nScored - 1].first;
    size_t nUpToCut = 0;
    for (const auto& lastPaid : vecLastPaid)
        nUpToCut += lastPaid.first >= nCut;
    // The count takes in every candidate at or above the cut, so it exceeds nScored exactly when a
    // time equal to the cut was left out. With times 90, 70, 70, 40 and nScored 2 the cut is 70
    // and the count 3, so which 70 is scored is open and the full sort decides. With nScored 3 the
    // count is 3 as well, and the selection is settled.
    if (nUpToCut != nScored) return BestScoredAfterFullSort(vecLastPaid, nScored, nBlockHeight);

    uint256 nHigh = 0;
    const std::pair<int64_t, CMasternode*>* pBest = nullptr;
    bool fTiedBest = false;
    for (size_t i = 0; i < nScored; i++) {
        const uint256 nScore = vSelected[i].second->CalculateScore(1, nBlockHeight - 100);
        if (nScore > nHigh) {
            nHigh = nScore;
            pBest = &vSelected[i];
            // A higher score makes earlier ties meaningless. Keeping the flag would only cost a
            // needless full sort.
            fTiedBest = false;
        } else if (pBest != nullptr && nScore == nHigh) {
            // The sorted order puts the longer unpaid first; at the same time it is the sort's own.
            if (vSelected[i].first > pBest->first) {
                // Of two equal scores the longer unpaid one would come first in a full sort, so it
                // takes over, and a tie noted at the shorter time no longer counts.
                pBest = &vSelected[i];
                fTiedBest = false;
            } else if (vSelected[i].first == pBest->first) {
                // Same score and same time: only the full sort can tell which comes first. The
                // scan goes on, since a later candidate may still beat both.
                fTiedBest = true;
            }
        }
    }
    // vecLastPaid is passed and not vSelected, because nth_element has rearranged the latter and a
    // sort starting from it could order equal times differently.
    if (fTiedBest) return BestScoredAfterFullSort(vecLastPaid, nScored, nBlockHeight);
    return pBest ? pBest->second : nullptr;
}

} // namespace

// Works in three steps: collect the enabled entries, filter out those that may not be paid yet,
// then let the score decide among the longest unpaid. nCount returns how many passed the filters,
// also when the result is null. The returned pointer leads into vEntries and obeys the same rule
// as one from Find.
CMasternode* CMasternodeMan::GetNextMasternodeInQueueForPayment(int nBlockHeight, bool fFilterSigTime, int& nCount)
{
    LOCK(cs);
    const int nMinProtocol = masternodePayments.GetMinMasternodePaymentsProto();
    const std::vector<CKeyID> vScheduled = masternodePayments.GetScheduledKeyIDs(nBlockHeight);

    // A list of 10,000 entries is several megabytes, and reading it cost more than what is done
    // with it: it is read once, counting the enabled entries as CountEnabled does while their
    // derived values are brought up to date. The filters below depend on that count, so what they
    // need of each enabled entry is kept aside, small. The collateral key ids and payment hashes
    // are kept between calls: hashing them afresh for every entry cost more than the rest.
    struct CCandidate {
        int64_t sigTime;
        size_t nIndex;
    };
    std::vector<CCandidate> vCandidates;
    vCandidates.reserve(vEntries.size());
    // The callback for entry i runs once slot i of vListDerived is up to date. Positions are
    // stored, which stay right because cs is held and neither the callback nor the loop below adds
    // or removes entries.
    RefreshListDerivedEach([&](size_t i) {
        if (CheckedEnabled(vEntries[i], nMinProtocol)) vCandidates.push_back({vEntries[i].sigTime, i});
    });
    const int nEnabled = (int)vCandidates.size();
    // Every entry's look-back is the same walk: it is made once for all of them.
    const CMasternodePaymentTimes times(nEnabled);
    // Taken once, so that all candidates are measured against the same moment.
    const int64_t nNow = GetAdjustedTime();

    // Entries by address rather than input: the list's lock is held throughout, and a search of
    // the list per scored entry would cost a pass each.
    std::vector<std::pair<int64_t, CMasternode*>> vecLastPaid;
    for (const CCandidate& candidate : vCandidates) {
        const CMasternodeListDerived& derived = vListDerived[candidate.nIndex].derived;
        // A key already scheduled for a payment around this height is passed over, so that it does
        // not get a second one while others wait.
        if (std::find(vScheduled.begin(), vScheduled.end(), derived.idCollateral) != vScheduled.end()) continue;
        // A new announcement waits 2.6 minutes for each enabled entry. With 1,000 enabled that is
        // 156,000 seconds, a little over 43 hours: an entry signed 40 hours ago is skipped, one
        // signed 44 hours ago goes on.
        if (fFilterSigTime && (double)candidate.sigTime + (double)nEnabled * 2.6 * 60 > (double)nNow) continue;
        CMasternode& mn = vEntries[candidate.nIndex];
        // The collateral must be at least as many blocks deep as there are enabled entries, so
        // moving the coins costs about one round of the queue.
        if (mn.GetMasternodeInputAge() < nEnabled) continue;
        vecLastPaid.emplace_back(
            CMasternode::SecondsSincePayment(times, derived.idCollateral, derived.nPaymentHash, nNow), &mn);
    }
    nCount = (int)vecLastPaid.size();

    // Too few qualify while new entries wait: the wait is dropped rather than paying nobody.
    if (fFilterSigTime && nCount < nEnabled / 3) return GetNextMasternodeInQueueForPayment(nBlockHeight, false, nCount);

    // The tenth is taken of the enabled entries, not of the candidates: 1,000 enabled give 100 to
    // be scored, even if only 400 passed the filters. Fewer than 10 enabled give 0, which the
    // callee raises to 1.
    return BestScoredOfLongestUnpaid(vecLastPaid, nEnabled / 10, nBlockHeight);
}

CMasternode* CMasternodeMan::FindRandomNotInVec(const std::vector<CTxIn>& vecToExclude, int nMinProtocol)
{
    LOCK(cs);
    if (nMinProtocol == -1) nMinProtocol = masternodePayments.GetMinMasternodePaymentsProto();

    const int nCountEnabled = CountEnabled(nMinProtocol);
    const int nCandidates = nCountEnabled - (int)vecToExclude.size();
    LogPrintf("CMasternodeMan::FindRandomNotInVec - nCountEnabled - vecToExclude.size() %d\n", nCandidates);
    // With no entry left to choose from the result is null, and GetRandInt is not called with an
    // empty range.
    if (nCandidates < 1) return nullptr;

    int nRand = GetRandInt(nCandidates);
    LogPrintf("CMasternodeMan::FindRandomNotInVec - rand %d\n", nRand);
    for (CMasternode& mn : vEntries) {
        // CountEnabled above has just checked each entry under this same lock, so IsEnabled can be
        // read without another Check.
        if (mn.nProtocolVersion < nMinProtocol || !mn.IsEnabled()) continue;
        bool fExcluded = false;
        for (const CTxIn& vinExcluded : vecToExclude) {
            if (mn.vin.prevout == vinExcluded.prevout) {
                fExcluded = true;
                break;
            }
        }
        if (fExcluded) continue;
        if (--nRand < 1) return &mn;
    }
    return nullptr;
}

// Counts the enabled entries that run at least the active protocol and, while SPORK_8 is active,
// have also reached the minimum age. As in GetMasternodeRank the age ends at the last ping.
int CMasternodeMan::stable_size()
{
    const int nMinProtocol = ActiveProtocol();
    const bool fAgeRule = IsSporkActive(SPORK_8_MASTERNODE_PAYMENT_ENFORCEMENT);
    const int64_t nMinAge = GetSporkValue(SPORK_16_MN_WINNER_MINIMUM_AGE);
    LOCK(cs);
    int nCount = 0;
    for (CMasternode& mn : vEntries) {
        if (mn.nProtocolVersion < nMinProtocol) continue;
        if (fAgeRule && TimeDifference(mn.lastPing.sigTime, mn.sigTime) < nMinAge) continue;
        mn.Check();
        if (mn.IsEnabled()) nCount++;
    }
    return nCount;
}

void CMasternodeMan::Check()
{
    LOCK(cs);
    for (CMasternode& mn : vEntries)
        mn.Check();
}

// Drops dead entries from the list, then lapsed records from the request and seen maps.
// forceExpiredRemoval also removes entries whose pings have merely run out, as is done after
// loading the cache file.
void CMasternodeMan::CheckAndRemove(bool forceExpiredRemoval)
{
    // The removal below reads nState directly, so the states have to be brought up to date first.
    Check();
    const int nMinProtocol = masternodePayments.GetMinMasternodePaymentsProto();
    LOCK(cs);

    std::vector<CMasternode>::iterator it = vEntries.begin();
    while (it != vEntries.end()) {
        // An entry below the payment protocol goes whatever its state is. A state that is not
        // named here, such as a passing one, keeps the entry in the list.
        if (it->nState == MASTERNODE_REMOVE || it->nState == MASTERNODE_VIN_SPENT ||
            (forceExpiredRemoval && it->nState == MASTERNODE_EXPIRED) || it->nProtocolVersion < nMinProtocol) {
            LogPrint("masternode", "CMasternodeMan: Removing inactive Masternode %s - %i now\n", it->addr.ToString(),
                     size() - 1);
            // A later announcement or ping of this masternode is examined afresh.
            for (std::map<uint256, CMasternodeBroadcast>::iterator itSeen = mapSeenBroadcasts.begin();
                 itSeen != mapSeenBroadcasts.end();) {
                // Both this loop and the erasure from mapWeAskedForEntry read it->vin, so they
                // must come before the entry itself is erased. The postfix increment moves the
                // iterator on before its element disappears.
                if (itSeen->second.vin == it->vin)
                    mapSeenBroadcasts.erase(itSeen++);
                else
                    ++itSeen;
            }
            mapWeAskedForEntry.erase(it->vin.prevout);
            // erase returns the entry that moved into this place, so the loop must not advance as
            // well or it would skip one.
            it = vEntries.erase(it);
        } else {
            ++it;
        }
    }

    // The request maps hold the time until which a repeat is refused, so a value in the past has
    // done its work. The seen maps hold signed items instead, and SEEN_EXPIRY_SECONDS is applied
    // to the ping's signing time: at 1,000,000 those signed before 984,400 go.
    const int64_t nNow = GetTime();
    for (std::map<CNetAddr, int64_t>* pmap : {&mapAskedUsForList, &mapWeAskedForList}) {
        for (std::map<CNetAddr, int64_t>::iterator itAsk = pmap->begin(); itAsk != pmap->end();) {
            if (itAsk->second < nNow)
                pmap->erase(itAsk++);
            else
                ++itAsk;
        }
    }
    for (std::map<COutPoint, int64_t>::iterator itAsk = mapWeAskedForEntry.begin(); itAsk != mapWeAskedForEntry.end();) {
        if (itAsk->second < nNow)
            mapWeAskedForEntry.erase(itAsk++);
        else
            ++itAsk;
    }
    for (std::map<uint256, CMasternodeBroadcast>::iterator itSeen = mapSeenBroadcasts.begin();
         itSeen != mapSeenBroadcasts.end();) {
        if (itSeen->second.lastPing.sigTime < nNow - SEEN_EXPIRY_SECONDS)
            mapSeenBroadcasts.erase(itSeen++);
        else
            ++itSeen;
    }
    for (std::map<uint256, CMasternodePing>::iterator itSeen = mapSeenPings.begin(); itSeen != mapSeenPings.end();) {
        if (itSeen->second.sigTime < nNow - SEEN_EXPIRY_SECONDS)
            mapSeenPings.erase(itSeen++);
        else
            ++itSeen;
    }
}

// Compares the whole input, where Find looks at the outpoint only. Unlike CheckAndRemove it leaves
// the seen announcements alone, so a copy of one is still recognised.
void CMasternodeMan::Remove(CTxIn vin)
{
    LOCK(cs);
    for (std::vector<CMasternode>::iterator it = vEntries.begin(); it != vEntries.end(); ++it) {
        if (it->vin == vin) {
            LogPrint("masternode", "CMasternodeMan: Removing Masternode %s - %i now\n", it->addr.ToString(), size() - 1);
            vEntries.erase(it);
            return;
        }
    }
}

// The sets and maps that have a deque beside them must be emptied together with it, as the deque
// tells which record to drop next. Empty derived slots are fine: the next refresh builds them
// again.
void CMasternodeMan::Clear()
{
    LOCK(cs);
    vEntries.clear();
    mapAskedUsForList.clear();
    mapWeAskedForList.clear();
    mapWeAskedForEntry.clear();
    mapSeenBroadcasts.clear();
    mapSeenPings.clear();
    setRejected.clear();
    dqRejected.clear();
    mapSeenVmee.clear();
    dqSeenVmee.clear();
    nVmqCount = 0;
    vListDerived.clear();
}

// f runs with cs held and gets references into the list, so it must neither add nor remove entries
// nor keep the references. Entry i and slot i belong together only after the refresh.
void CMasternodeMan::ForEachEntryWithDerived(const std::function<void(const CMasternode&, const CMasternodeListDerived&)>& f)
{
    LOCK(cs);
    RefreshListDerived();
    for (size_t i = 0; i < vEntries.size(); i++)
        f(vEntries[i], vListDerived[i].derived);
}

void CMasternodeMan::RefreshListDerived()
{
    RefreshListDerivedEach([](size_t) {});
}

// Brings the derived values in step with the list and calls fEach(i) in list order, as soon as
// slot i is right; later slots may still be stale at that point. It takes no lock, so the caller
// holds cs. fEach may change the state of an entry but must not change the number of entries.
template <typename F>
void CMasternodeMan::RefreshListDerivedEach(F&& fEach)
{
    // The address prefix is the network's: the addresses of another network are no use.
    const std::vector<unsigned char>& vchPrefix = Params().Base58Prefix(CChainParams::PUBKEY_ADDRESS);
    if (vchPrefix != vchListDerivedPrefix) {
        vListDerived.clear();
        vchListDerivedPrefix = vchPrefix;
    }
    // The slots stand in the entries' order. While they line up with the entries they are used
    // where they are; from the first that does not (an entry removed or added since), the rest
    // are taken out and found by outpoint, and the slots are laid out anew in the entries' order.
    std::vector<CListDerivedSlot> vTail;
    std::unordered_map<COutPoint, size_t, CSaltedOutPointHasher> mapTail;
    bool fAligned = true;
    for (size_t i = 0; i < vEntries.size(); i++) {
        const CMasternode& mn = vEntries[i];
        if (fAligned && (i >= vListDerived.size() || vListDerived[i].vin.prevout != mn.vin.prevout)) {
            fAligned = false;
            // For example, slots A B C D meet entries A C D after B was removed. At i = 1 the
            // outpoints differ, so B, C and D go to the tail and one slot stays. C and D are then
            // taken back with their values intact, and B is dropped with the tail. For an entry
            // added at the end the tail is simply empty.
            vTail.assign(std::make_move_iterator(vListDerived.begin() + std::min(i, vListDerived.size())),
                         std::make_move_iterator(vListDerived.end()));
            vListDerived.resize(i);
            for (size_t j = 0; j < vTail.size(); j++)
                mapTail.emplace(vTail[j].vin.prevout, j);
        }
        bool fNew = false;
        if (!fAligned) {
            // Each kept slot is taken once; a second entry of the same outpoint gets its own.
            const auto it = mapTail.find(mn.vin.prevout);
            if (it != mapTail.end()) {
                vListDerived.push_back(std::move(vTail[it->second]));
                // The slot has been moved from, so a second entry of the same outpoint must not
                // find it again.
                mapTail.erase(it);
            } else {
                vListDerived.emplace_back();
                fNew = true;
            }
        }
        // Taken after the push above, which may have moved the vector. Once out of line,
        // vListDerived holds exactly i slots before each push, so index i is the slot just added.
        CListDerivedSlot& slot = vListDerived[i];
        // The slot is tied to its outpoint, so this text never has to be renewed.
        if (fNew) slot.derived.strOutpoint = mn.vin.prevout.ToStringShort();
        // An entry can keep its outpoint and still get another collateral key, so the key is
        // compared each time. The id and the address text both come from it and are renewed
        // together.
        if (fNew || slot.pubKeyCollateral != mn.pubKeyCollateralAddress) {
            slot.pubKeyCollateral = mn.pubKeyCollateralAddress;
            slot.derived.idCollateral = mn.pubKeyCollateralAddress.GetID();
            slot.derived.strCollateralAddress = CNorvaneAddress(slot.derived.idCollateral).ToString();
        }
        // The slot was found by outpoint alone; here the whole input counts, together with
        // sigTime. A new announcement of the same masternode therefore renews the payment hash and
        // leaves the address as it is.
        if (fNew || slot.sigTime != mn.sigTime || slot.vin != mn.vin) {
            slot.vin = mn.vin;
            slot.sigTime = mn.sigTime;
            slot.derived.nPaymentHash = mn.GetPaymentHashCompact();
        }
        fEach(i);
    }
    // Slots beyond the last entry are of entries that left the end of the list.
    vListDerived.resize(vEntries.size());
}

// Records the announcement and its ping as seen, then adds a new entry or updates the one of the
// same outpoint. The sync is told only when the list really took something over, which Add may
// refuse for an entry that is not enabled. cs is held from Find to the update, so pmn stays valid.
void CMasternodeMan::UpdateMasternodeList(CMasternodeBroadcast mnb)
{
    LOCK(cs);
    if (!mapSeenPings.count(mnb.lastPing.GetHash())) AddSeenPing(mnb.lastPing);
    if (!mapSeenBroadcasts.count(mnb.GetHash())) AddSeenBroadcast(mnb);

    LogPrintf("CMasternodeMan::UpdateMasternodeList -- masternode=%s  addr=%s\n", mnb.vin.prevout.ToStringShort(),
              mnb.addr.ToString());
    CMasternode* pmn = Find(mnb.vin);
    if (pmn == nullptr) {
        CMasternode mn(mnb);
        if (Add(mn)) masternodeSync.AddedMasternodeList(mnb.GetHash());
    } else if (pmn->UpdateFromNewBroadcast(mnb)) {
        masternodeSync.AddedMasternodeList(mnb.GetHash());
    }
}

// Needs cs held by the caller. Room is made only for a new hash: when the hash is known the stored
// announcement is replaced where it is and nothing else is lost. The oldest is judged by the last
// ping it carries, the same time by which CheckAndRemove lets records lapse.
void CMasternodeMan::AddSeenBroadcast(const CMasternodeBroadcast& mnb)
{
    const uint256 hash = mnb.GetHash();
    if (!mapSeenBroadcasts.count(hash)) {
        while (mapSeenBroadcasts.size() >= MAX_SEEN_BROADCASTS) {
            std::map<uint256, CMasternodeBroadcast>::iterator itOldest = mapSeenBroadcasts.begin();
            for (std::map<uint256, CMasternodeBroadcast>::iterator it = mapSeenBroadcasts.begin(); it != mapSeenBroadcasts.end(); ++it)
                if (it->second.lastPing.sigTime < itOldest->second.lastPing.sigTime) itOldest = it;
            mapSeenBroadcasts.erase(itOldest);
        }
    }
    mapSeenBroadcasts[hash] = mnb;
}

// Needs cs held by the caller. Unlike AddSeenBroadcast, a ping already recorded is kept and not
// replaced.
void CMasternodeMan::AddSeenPing(const CMasternodePing& mnp)
{
    const uint256 hash = mnp.GetHash();
    if (mapSeenPings.count(hash)) return;
    while (mapSeenPings.size() >= MAX_SEEN_PINGS) {
        std::map<uint256, CMasternodePing>::iterator itOldest = mapSeenPings.begin();
        for (std::map<uint256, CMasternodePing>::iterator it = mapSeenPings.begin(); it != mapSeenPings.end(); ++it)
            if (it->second.sigTime < itOldest->second.sigTime) itOldest = it;
        mapSeenPings.erase(itOldest);
    }
    mapSeenPings[hash] = mnp;
}

// Needs cs held by the caller. Expects the hash of the whole content as the handlers compute it
// with SerializeHash, not the item's own GetHash.
bool CMasternodeMan::IsRejected(const uint256& hashContent) const
{
    return setRejected.count(hashContent) > 0;
}

void CMasternodeMan::AddRejected(const uint256& hashContent)
{
    // The deque must hold each hash once. With a duplicate in it, dropping the older copy would
    // remove the hash from the set while the newer copy still stood in line.
    if (!setRejected.insert(hashContent).second) return;
    dqRejected.push_back(hashContent);
    while (dqRejected.size() > MAX_REJECTED_MESSAGES) {
        setRejected.erase(dqRejected.front());
        dqRejected.pop_front();
    }
}

// Asks this peer for one entry, unless a request for the same outpoint went out within the last
// ten minutes, to whichever peer. The map keeps the end of that period, not the time of asking.
void CMasternodeMan::AskForMN(CNode* pnode, const CTxIn& vin)
{
    LOCK(cs);
    std::map<COutPoint, int64_t>::iterator it = mapWeAskedForEntry.find(vin.prevout);
    if (it != mapWeAskedForEntry.end() && GetTime() < it->second) return;

    LogPeerPrintf("masternode", "CMasternodeMan::AskForMN - Asking node for missing entry, vin: %s\n", vin.ToString());
    pnode->PushMessage("vmeg", vin);
    if (it == mapWeAskedForEntry.end()) MakeRoom(mapWeAskedForEntry, MAX_LIST_REQUEST_RECORDS);
    mapWeAskedForEntry[vin.prevout] = GetTime() + ENTRY_REQUEST_SECONDS;
}

// Asks the peer for its whole list, which an empty input stands for; ProcessListRequest reads it
// that way. Off the main network, and for peers without a public address, the request goes out
// every time, though the record is still written.
void CMasternodeMan::VmegUpdate(CNode* pnode)
{
    LOCK(cs);
    if (Params().NetworkID() == CBaseChainParams::MAIN && IsPublicPeer(pnode)) {
        std::map<CNetAddr, int64_t>::iterator it = mapWeAskedForList.find(pnode->addr);
        if (it != mapWeAskedForList.end() && GetTime() < it->second) {
            LogPrintf("vmeg - we already asked %s for the list; skipping...\n", pnode->addr.ToString());
            return;
        }
    }
    pnode->PushMessage("vmeg", CTxIn());
    if (!mapWeAskedForList.count(pnode->addr)) MakeRoom(mapWeAskedForList, MAX_LIST_REQUEST_RECORDS);
    mapWeAskedForList[pnode->addr] = GetTime() + LIST_REQUEST_SECONDS;
}

// pss may be null to ask only whether the item is held. Otherwise the item is appended to the
// stream in the form in which a peer expects it, and nothing is written when false is returned.
bool CMasternodeMan::GetSeenItem(int nInvType, const uint256& hash, CDataStream* pss) const
{
    LOCK(cs);
    if (nInvType == MSG_MN_ANNOUNCE) {
        std::map<uint256, CMasternodeBroadcast>::const_iterator it = mapSeenBroadcasts.find(hash);
        if (it == mapSeenBroadcasts.end()) return false;
        if (pss) *pss << it->second;
        return true;
    }
    if (nInvType == MSG_MN_PING) {
        std::map<uint256, CMasternodePing>::const_iterator it = mapSeenPings.find(hash);
        if (it == mapSeenPings.end()) return false;
        if (pss) *pss << it->second;
        return true;
    }
    return false;
}

std::string CMasternodeMan::ToString() const
{
    LOCK(cs);
    return strprintf("Masternodes: %d, peers who asked us for Masternode list: %d, peers we asked for Masternode list: "
                     "%d, entries in Masternode list we asked for: %d, nVmqCount: %d",
                     (int)vEntries.size(), (int)mapAskedUsForList.size(), (int)mapWeAskedForList.size(),
                     (int)mapWeAskedForEntry.size(), nVmqCount);
}

void CMasternodeMan::ProcessMessage(CNode* pfrom, std::string& strCommand, CDataStream& vRecv)
{
    if (fLiteMode) return;
    const bool fLegacy = strCommand == "vmee" || strCommand == "vmeep";
    if (strCommand != "mnb" && strCommand != "mnp" && strCommand != "vmeg" && !fLegacy) return;
    if (!masternodeSync.IsBlockchainSynced()) return;
    // The legacy forms are left unread once paid masternodes must run the current protocol.
    if (fLegacy && IsSporkActive(SPORK_10_MASTERNODE_PAY_UPDATED_NODES)) return;

    // Held over the whole handling, so that two peers' messages do not interleave between a check
    // and the recording that follows, while cs can be released in between. It is taken before cs
    // and cs_main.
    LOCK(cs_process_message);
    if (strCommand == "mnb") {
        CMasternodeBroadcast mnb;
        vRecv >> mnb;
        ProcessBroadcast(pfrom, mnb);
    } else if (strCommand == "mnp") {
        CMasternodePing mnp;
        vRecv >> mnp;
        ProcessPing(pfrom, mnp);
    } else if (strCommand == "vmeg") {
        CTxIn vin;
        vRecv >> vin;
        ProcessListRequest(pfrom, vin);
    } else if (strCommand == "vmee") {
        ProcessLegacyAnnouncement(pfrom, vRecv);
    } else if (strCommand == "vmeep") {
        ProcessLegacyPing(pfrom, vRecv);
    }
}

namespace {

/** Sends a legacy message to every peer of the payment protocol; nothing when cs_vNodes is busy. */
template <typename... Args>
void RelayLegacy(const char* pszCommand, const Args&... args)
{
    const int nMinProtocol = masternodePayments.GetMinMasternodePaymentsProto();
    // This is also called with cs held. Waiting for cs_vNodes there could lock up with a thread
    // that takes the two in the other order, so the lock is only tried.
    TRY_LOCK(cs_vNodes, lockNodes);
    if (!lockNodes) return;
    for (CNode* pnode : vNodes)
        if (pnode->nVersion >= nMinProtocol) pnode->PushMessage(pszCommand, args...);
}

/** Whether the collateral would be accepted as an input now; false also when cs_main is busy. */
bool LegacyCollateralAcceptable(const CTxIn& vin, CValidationState& state, bool& fBusy)
{
    // A throwaway transaction that spends the collateral. It is checked against the chain and the
    // memory pool and then discarded, never sent.
    CMutableTransaction tx;
    tx.vin.push_back(vin);
    tx.vout.push_back(CTxOut(MASTERNODE_COLLATERAL_TEST_AMOUNT, VeilmixPool.GetCollateralScript()));
    TRY_LOCK(cs_main, lockMain);
    // Lets the caller tell a busy chain, which says nothing about the peer, from a collateral that
    // was really refused.
    fBusy = !lockMain;
    if (fBusy) return false;
    return AcceptableInputs(mempool, state, CTransaction(tx), false, nullptr);
}

} // namespace

void CMasternodeMan::ProcessLegacyAnnouncement(CNode* pfrom, CDataStream& vRecv)
{
    CTxIn vin;
    CService addr;
    CPubKey pubkey, pubkey2;
    std::vector<unsigned char> vchSig;
    int64_t sigTime;
    int count, current;
    int64_t lastUpdated;
    int protocolVersion;
    CScript donationAddress;
    int donationPercentage;
    // The order of the fields is the wire format, and RelayLegacy sends them in the same order.
    vRecv >> vin >> addr >> vchSig >> sigTime >> pubkey >> pubkey2 >> count >> current >> lastUpdated >>
        protocolVersion >> donationAddress >> donationPercentage;

    // One hour of clock difference is allowed. The score of 1 is small because a wrong clock is
    // enough to cause this.
    if (sigTime > GetAdjustedTime() + 60 * 60) {
        LogPeerPrintf("masternode", "vmee - Signature rejected, too far into the future %s\n", vin.ToString());
        Misbehaving(pfrom->GetId(), 1);
        return;
    }
    // The text the masternode signed, put together again piece by piece. Any change in the order
    // or the formatting makes good signatures fail.
    const std::string strMessage = addr.ToString() + std::to_string(sigTime) + std::string(pubkey.begin(), pubkey.end()) +
                                   std::string(pubkey2.begin(), pubkey2.end()) + std::to_string(protocolVersion) +
                                   donationAddress.ToString() + std::to_string(donationPercentage);
    const int nMinProtocol = masternodePayments.GetMinMasternodePaymentsProto();
    if (protocolVersion < nMinProtocol) {
        LogPeerPrintf("masternode", "vmee - ignoring outdated Masternode %s protocol version %d < %d\n", vin.ToString(), protocolVersion,
                  nMinProtocol);
        Misbehaving(pfrom->GetId(), 1);
        return;
    }
    // The input only names the collateral and does not spend it, so it has no use for a script.
    if (!vin.scriptSig.empty()) {
        LogPeerPrintf("masternode", "vmee - Ignore Not Empty ScriptSig %s\n", vin.ToString());
        Misbehaving(pfrom->GetId(), 100);
        return;
    }
    std::string strError;
    if (!VeilmixSigner.VerifyMessage(pubkey, vchSig, strMessage, strError)) {
        LogPeerPrintf("masternode", "vmee - Got bad Masternode address signature\n");
        Misbehaving(pfrom->GetId(), 100);
        return;
    }
    const int nMainPort = Params(CBaseChainParams::MAIN).GetDefaultPort();
    // The two tests must agree: the main network accepts only its default port, and other networks
    // accept any port but that one. A mismatch is dropped without a score.
    if ((Params().NetworkID() == CBaseChainParams::MAIN) != (addr.GetPort() == nMainPort)) return;

    // Built before the list's lock is taken: it reads the chain under cs_main.
    const CMasternodePing pingLegacy(vin);
    {
        LOCK(cs);
        CMasternode* pmn = Find(vin);
        if (pmn != nullptr) {
            // A known entry is updated only by an announcement with count -1, signed by the same
            // collateral key, newer than the last one taken and not too soon after it. An entry
            // above the legacy protocol must also have had no ping shortly before, as its pings
            // normally come in the current form.
            if (count != -1 || pmn->pubKeyCollateralAddress != pubkey ||
                TimeDifference(GetAdjustedTime(), pmn->nLastVmee) <= MASTERNODE_MIN_MNB_SECONDS ||
                (pmn->nProtocolVersion > MASTERNODE_LEGACY_PROTOCOL &&
                 TimeDifference(sigTime, pmn->lastPing.sigTime) < MASTERNODE_MIN_MNB_SECONDS) ||
                pmn->nLastVmee >= sigTime)
                return;
            LogPeerPrintf("masternode", "vmee - Got updated entry for %s\n", addr.ToString());
            // Entries of the legacy protocol or newer keep their data, which the current messages
            // maintain. For them the announcement is only noted and passed on.
            if (pmn->nProtocolVersion < MASTERNODE_LEGACY_PROTOCOL) {
                pmn->pubKeyMasternode = pubkey2;
                pmn->sigTime = sigTime;
                pmn->vchSig = vchSig;
                pmn->nProtocolVersion = protocolVersion;
                pmn->addr = addr;
                pmn->lastPing = pingLegacy;
            }
            // Set before the relay: when the same announcement comes back from other peers, the
            // comparison with sigTime stops it and it does not circulate.
            pmn->nLastVmee = sigTime;
            pmn->Check();
            if (pmn->IsEnabled())
                RelayLegacy("vmee", vin, addr, vchSig, sigTime, pubkey, pubkey2, count, current, lastUpdated,
                            protocolVersion, donationAddress, donationPercentage);
            return;
        }
    }

    std::map<COutPoint, CPubKey>::iterator itSeen = mapSeenVmee.find(vin.prevout);
    // The same outpoint with the same key ends here. With another key it goes on to the checks
    // below, and the key recorded first stays.
    if (itSeen != mapSeenVmee.end() && itSeen->second == pubkey) {
        LogPrint("masternode", "vmee - already seen this vin %s\n", vin.prevout.ToString());
        return;
    }
    if (itSeen == mapSeenVmee.end()) {
        mapSeenVmee[vin.prevout] = pubkey;
        dqSeenVmee.push_back(vin.prevout);
        // Map and deque hold the same outpoints, as both get one only when it is new. Over the cap
        // the one that arrived first leaves both.
        while (dqSeenVmee.size() > MAX_SEEN_LEGACY_ANNOUNCEMENTS) {
            mapSeenVmee.erase(dqSeenVmee.front());
            dqSeenVmee.pop_front();
        }
    }

    // The signature proved only that the sender holds pubkey. This ties the key to the collateral,
    // without which anyone could announce a coin that is not theirs.
    if (!VeilmixSigner.IsVinAssociatedWithPubkey(vin, pubkey)) {
        LogPeerPrintf("masternode", "vmee - Got mismatched pubkey and vin\n");
        Misbehaving(pfrom->GetId(), 100);
        return;
    }
    LogPrint("masternode", "vmee - Got NEW OLD Masternode entry %s\n", addr.ToString());

    CValidationState state;
    bool fBusy = false;
    // Being busy ends the handling without a score, as the peer has done nothing wrong. Otherwise
    // the peer is scored only when the validation state names a positive value.
    if (!LegacyCollateralAcceptable(vin, state, fBusy)) {
        if (fBusy) return;
        LogPeerPrintf("masternode", "vmee - Rejected Masternode entry %s\n", addr.ToString());
        int nDoS = 0;
        if (state.IsRejected(nDoS)) {
            LogPeerPrintf("masternode", "vmee - %s from %s %s was not accepted into the memory pool\n", vin.prevout.hash.ToString(),
                      pfrom->addr.ToString(), pfrom->cleanSubVer);
            if (nDoS > 0) Misbehaving(pfrom->GetId(), nDoS);
        }
        return;
    }
    if (GetInputAge(vin) < MASTERNODE_MIN_CONFIRMATIONS) {
        LogPeerPrintf("masternode", "vmee - Input must have least %d confirmations\n", MASTERNODE_MIN_CONFIRMATIONS);
        Misbehaving(pfrom->GetId(), 20);
        return;
    }
    {
        TRY_LOCK(cs_main, lockMain);
        if (!lockMain) return;
        CTransaction txCollateral;
        uint256 hashBlock;
        if (GetTransaction(vin.prevout.hash, txCollateral, hashBlock, true)) {
            BlockMap::iterator mi = mapBlockIndex.find(hashBlock);
            if (mi != mapBlockIndex.end() && mi->second != nullptr) {
                // The block in which the collateral reached the required depth, its own block
                // counting as the first: with a minimum of 15 and a collateral in block 100 that
                // is block 114. An announcement signed before that block's time came too early.
                // The lookup gives null beyond the tip, and then the test is left out.
                const CBlockIndex* pConf = chainActive[mi->second->nHeight + MASTERNODE_MIN_CONFIRMATIONS - 1];
                if (pConf != nullptr && pConf->GetBlockTime() > sigTime) {
                    LogPeerPrintf("masternode", "mnb - Bad sigTime %d for Masternode %20s %105s (%i conf block is at %d)\n", sigTime,
                              addr.ToString(), vin.ToString(), MASTERNODE_MIN_CONFIRMATIONS, pConf->GetBlockTime());
                    return;
                }
            }
        }
    }
    addrman.Add(CAddress(addr, NODE_NETWORK), pfrom->addr, 2 * 60 * 60);

    CMasternode mn;
    mn.addr = addr;
    mn.vin = vin;
    mn.pubKeyCollateralAddress = pubkey;
    mn.vchSig = vchSig;
    mn.sigTime = sigTime;
    mn.pubKeyMasternode = pubkey2;
    mn.nProtocolVersion = protocolVersion;
    mn.lastPing = pingLegacy;
    // Add takes enabled entries only, so the state has to be worked out before it.
    mn.Check(true);
    // Only entries older than the legacy protocol are listed from this message. Newer ones are
    // still relayed below when enabled, but enter the list by the current announcement.
    if (protocolVersion < MASTERNODE_LEGACY_PROTOCOL) {
        LogPrint("masternode", "vmee - Accepted OLD Masternode entry %i %i\n", count, current);
        Add(mn);
    }
    if (mn.IsEnabled())
        RelayLegacy("vmee", vin, addr, vchSig, sigTime, pubkey, pubkey2, count, current, lastUpdated, protocolVersion,
                    donationAddress, donationPercentage);
}

void CMasternodeMan::ProcessLegacyPing(CNode* pfrom, CDataStream& vRecv)
{
    CTxIn vin;
    std::vector<unsigned char> vchSig;
    int64_t sigTime;
    bool stop;
    vRecv >> vin >> vchSig >> sigTime >> stop;

    if (sigTime > GetAdjustedTime() + 60 * 60) {
        LogPeerPrintf("masternode", "vmeep - Signature rejected, too far into the future %s\n", vin.ToString());
        Misbehaving(pfrom->GetId(), 1);
        return;
    }
    // Together with the test above this accepts one hour either way: at 100,000 a ping signed from
    // 96,401 to 103,600 passes.
    if (sigTime <= GetAdjustedTime() - 60 * 60) {
        LogPeerPrintf("masternode", "vmeep - Signature rejected, too far into the past %s - %d %d \n", vin.ToString(), sigTime,
                  GetAdjustedTime());
        Misbehaving(pfrom->GetId(), 1);
        return;
    }
    // Built before cs is taken, for the same reason as in ProcessLegacyAnnouncement.
    const CMasternodePing pingLegacy(vin);
    {
        LOCK(cs);
        std::map<COutPoint, int64_t>::iterator it = mapWeAskedForEntry.find(vin.prevout);
        // The entry has been requested and its answer may be on the way, so the ping is left alone
        // until the waiting period is over.
        if (it != mapWeAskedForEntry.end() && GetTime() < it->second) return;

        CMasternode* pmn = Find(vin);
        if (pmn != nullptr && pmn->nProtocolVersion >= masternodePayments.GetMinMasternodePaymentsProto()) {
            // At most one ping in ten minutes, by signing time. As nLastVmeep is set before the
            // relay, copies that come back stop here too.
            if (TimeDifference(sigTime, pmn->nLastVmeep) <= 600) return;
            const std::string strMessage = pmn->addr.ToString() + std::to_string(sigTime) + (stop ? "1" : "0");
            std::string strError;
            if (!VeilmixSigner.VerifyMessage(pmn->pubKeyMasternode, vchSig, strMessage, strError)) {
                LogPeerPrintf("masternode", "vmeep - Got bad Masternode address signature %s \n", vin.ToString());
                return;
            }
            if (pmn->nProtocolVersion < MASTERNODE_LEGACY_PROTOCOL) pmn->lastPing = pingLegacy;
            pmn->nLastVmeep = sigTime;
            pmn->Check();
            if (pmn->IsEnabled()) {
                LogPrint("masternode", "vmeep - relaying %s \n", vin.ToString());
                RelayLegacy("vmeep", vin, vchSig, sigTime, stop);
            }
            return;
        }
    }
    // Reached when the entry is unknown or runs a protocol too old for payments. In both cases a
    // fresh announcement is needed before pings are of use.
    LogPrint("masternode", "vmeep - Couldn't find Masternode entry %s %s\n", vin.ToString(), pfrom->addr.ToString());
    AskForMN(pfrom, vin);
}

void CMasternodeMan::ProcessBroadcast(CNode* pfrom, CMasternodeBroadcast& mnb)
{
    const uint256 hash = mnb.GetHash();
    // The hash covers only sigTime and the collateral key; a refused copy is remembered by its
    // whole content, so that it cannot shadow the genuine announcement of the same hash.
    const uint256 hashContent = SerializeHash(mnb);
    ForgetRequest(CInv(MSG_MN_ANNOUNCE, hash));
    {
        LOCK(cs);
        // A known announcement still counts for the sync, which learns this way that a further
        // peer offers it.
        if (mapSeenBroadcasts.count(hash)) {
            masternodeSync.AddedMasternodeList(hash);
            return;
        }
        if (IsRejected(hashContent)) return;
    }

    int nDoS = 0;
    if (!mnb.CheckAndUpdate(nDoS)) {
        // A score of 0 means the failure is not held against the peer. The content is then not
        // remembered, and the same announcement can be tried again later.
        if (nDoS > 0) {
            Misbehaving(pfrom->GetId(), nDoS);
            LOCK(cs);
            AddRejected(hashContent);
        }
        return;
    }
    // Waits for cs_main: no list lock is held here.
    if (!VeilmixSigner.IsVinAssociatedWithPubkey(mnb.vin, mnb.pubKeyCollateralAddress)) {
        LogPeerPrintf("masternode", "mnb - Got mismatched pubkey and vin\n");
        Misbehaving(pfrom->GetId(), 33);
        LOCK(cs);
        AddRejected(hashContent);
        return;
    }
    if (mnb.CheckInputsAndAdd(nDoS)) {
        addrman.Add(CAddress(mnb.addr, NODE_NETWORK), pfrom->addr, 2 * 60 * 60);
        {
            // Recorded only after all checks have passed, because what is recorded is also what
            // GetSeenItem hands on to peers.
            LOCK(cs);
            AddSeenBroadcast(mnb);
        }
        masternodeSync.AddedMasternodeList(hash);
    } else {
        LogPeerPrintf("masternode", "mnb - Rejected Masternode entry %s\n", mnb.addr.ToString());
        if (nDoS > 0) {
            Misbehaving(pfrom->GetId(), nDoS);
            LOCK(cs);
            AddRejected(hashContent);
        }
    }
}

void CMasternodeMan::ProcessPing(CNode* pfrom, CMasternodePing& mnp)
{
    LogPrint("masternode", "mnp - Masternode ping, vin: %s\n", mnp.vin.ToString());
    const uint256 hash = mnp.GetHash();
    const uint256 hashContent = SerializeHash(mnp);
    ForgetRequest(CInv(MSG_MN_PING, hash));
    {
        LOCK(cs);
        if (mapSeenPings.count(hash) || IsRejected(hashContent)) return;
    }

    int nDoS = 0;
    // Only an accepted ping is recorded as seen. One that failed for a passing reason is examined
    // again when it next arrives.
    if (mnp.CheckAndUpdate(nDoS, true)) {
        LOCK(cs);
        AddSeenPing(mnp);
        return;
    }
    if (nDoS > 0) {
        Misbehaving(pfrom->GetId(), nDoS);
        {
            LOCK(cs);
            AddRejected(hashContent);
        }
    } else {
        LOCK(cs);
        // The ping was not usable now but the entry is known, so there is nothing to ask for.
        if (Find(mnp.vin) != nullptr) return;
    }
    // Reached when the entry is unknown, and after a scored failure even when it is known.
    // AskForMN limits how often the request really goes out.
    AskForMN(pfrom, mnp.vin);
}

void CMasternodeMan::ProcessListRequest(CNode* pfrom, const CTxIn& vin)
{
    const bool fWholeList = vin == CTxIn();
    if (fWholeList) {
        // One whole list per connection, whatever the address: a peer behind a local proxy
        // cannot make us send the list over and over. Only on the main network, and only from a
        // public address, is a repeat a fault worth a score; elsewhere honest peers re-ask (a
        // sync that starts over), so a repeat there is just not answered again.
        const bool fScored = Params().NetworkID() == CBaseChainParams::MAIN && IsPublicPeer(pfrom);
        bool fRepeat = pfrom->HasFulfilledRequest("vmeg");
        if (!fRepeat && fScored) {
            LOCK(cs);
            std::map<CNetAddr, int64_t>::iterator it = mapAskedUsForList.find(pfrom->addr);
            // The record by address outlasts the connection, so reconnecting within three hours
            // still counts as a repeat on the main network.
            fRepeat = it != mapAskedUsForList.end() && GetTime() < it->second;
            if (!fRepeat) {
                // An expired record is simply overwritten below, so only a new address needs room.
                if (it == mapAskedUsForList.end()) MakeRoom(mapAskedUsForList, MAX_LIST_REQUEST_RECORDS);
                mapAskedUsForList[pfrom->addr] = GetTime() + LIST_REQUEST_SECONDS;
            }
        }
        if (fRepeat) {
            if (!fScored) {
                LogPrint("masternode", "vmeg - peer=%d asked again for the list; not sent twice\n", pfrom->GetId());
                return;
            }
            // Outside the list's lock: the score takes cs_main.
            Misbehaving(pfrom->GetId(), 34);
            LogPeerPrintf("masternode", "vmeg - peer already asked me for the list\n");
            return;
        }
        // Marked before the list is sent, and only for whole lists. Requests for a single entry
        // are not counted.
        pfrom->FulfilledRequest("vmeg");
    }

    // Private addresses are served where announcements with them are relayed (the
    // regression-test network), else a node that joins after the announcements never learns
    // entries that every earlier node holds.
    const bool fServePrivate = Params().NetworkID() == CBaseChainParams::REGTEST;
    LOCK(cs);
    int nInvCount = 0;
    for (const CMasternode& mn : vEntries) {
        // Reads the state as last worked out, without a new Check, so an entry that lapsed since
        // then may still be offered.
        if ((mn.addr.IsRFC1918() && !fServePrivate) || mn.nState != MASTERNODE_ENABLED) continue;
        LogPrint("masternode", "vmeg - Sending Masternode entry - %s \n", mn.addr.ToString());
        if (fWholeList || vin == mn.vin) {
            CMasternodeBroadcast mnb(mn);
            const uint256 hash = mnb.GetHash();
            pfrom->PushInventory(CInv(MSG_MN_ANNOUNCE, hash));
            nInvCount++;
            // The peer gets only the hash here and will ask for the announcement by it.
            // GetSeenItem finds it in this map, so it has to be there.
            if (!mapSeenBroadcasts.count(hash)) AddSeenBroadcast(mnb);
            // A single-entry request is finished with its match. For a whole list vin is the empty
            // input, which no real entry carries, so the loop runs on to the end.
            if (vin == mn.vin) {
                LogPeerPrintf("masternode", "vmeg - Sent 1 Masternode entries to %s\n", pfrom->addr.ToString());
                return;
            }
        }
    }
    if (fWholeList) {
        // Tells the peer how many announcements were offered, also when there were none, so that
        // it does not wait for more.
        pfrom->PushMessage("ssc", SYNC_LIST, nInvCount);
        LogPeerPrintf("masternode", "vmeg - Sent %d Masternode entries to %s\n", nInvCount, pfrom->addr.ToString());
    }
}

// Elsewhere the caps are applied only on insertion, with a search for the oldest before each
// removal. A map far over its cap would make the next insertion very slow, so the surplus is cut
// here without searching.
void CMasternodeMan::TrimToCaps()
{
    // Oldest first by the map's order is good enough for a file nobody but us should write.
    while (mapSeenBroadcasts.size() > MAX_SEEN_BROADCASTS)
        mapSeenBroadcasts.erase(std::prev(mapSeenBroadcasts.end()));
    while (mapSeenPings.size() > MAX_SEEN_PINGS)
        mapSeenPings.erase(std::prev(mapSeenPings.end()));
    std::map<CNetAddr, int64_t>* const apmapRequests[] = {&mapAskedUsForList, &mapWeAskedForList};
    for (std::map<CNetAddr, int64_t>* pmap : apmapRequests)
        while (pmap->size() > MAX_LIST_REQUEST_RECORDS)
            pmap->erase(std::prev(pmap->end()));
    while (mapWeAskedForEntry.size() > MAX_LIST_REQUEST_RECORDS)
        mapWeAskedForEntry.erase(std::prev(mapWeAskedForEntry.end()));
}

// The path is fixed when the object is made, so the data directory must be settled by then.
CMasternodeDB::CMasternodeDB() : pathCacheFile(GetDataDir() / "mncache.dat"), strCacheMagic("MasternodeCache") {}

bool CMasternodeDB::Write(const CMasternodeMan& mnodemanToSave)
{
    const int64_t nStart = GetTimeMillis();
    if (!WriteCacheFile(pathCacheFile, strCacheMagic, mnodemanToSave)) return false;
    LogPrintf("Written info to mncache.dat  %dms\n", GetTimeMillis() - nStart);
    LogPrintf("  %s\n", mnodemanToSave.ToString());
    return true;
}

// With fDryRun the file is only parsed, to learn whether it can be read. Otherwise the loaded list
// is cleaned at once, expired entries included, since time has passed since it was written. Any
// result other than CACHE_READ_OK is returned before the cleaning.
int CMasternodeDB::Read(CMasternodeMan& mnodemanToLoad, bool fDryRun)
{
    const int64_t nStart = GetTimeMillis();
    const int nResult = ReadCacheFile(pathCacheFile, strCacheMagic, "Invalid masternode cache magic message", mnodemanToLoad);
    if (nResult != CACHE_READ_OK) return nResult;

    LogPrintf("Loaded info from mncache.dat  %dms\n", GetTimeMillis() - nStart);
    LogPrintf("  %s\n", mnodemanToLoad.ToString());
    if (!fDryRun) {
        LogPrintf("Masternode manager - cleaning....\n");
        mnodemanToLoad.CheckAndRemove(true);
        LogPrintf("Masternode manager - result:\n");
        LogPrintf("  %s\n", mnodemanToLoad.ToString());
    }
    return CACHE_READ_OK;
}

// Reads the old file first, only to find out what it is, and then writes the live list. The result
// of that reading decides in PrepareCacheFileForDump whether the file may be replaced; if not,
// nothing is written.
void DumpMasternodes()
{
    const int64_t nStart = GetTimeMillis();
    CMasternodeDB mndb;
    CMasternodeMan tempMnodeman;

    LogPrintf("Verifying mncache.dat format...\n");
    const int nResult = mndb.Read(tempMnodeman, true);
    if (nResult == CACHE_READ_FILE_MISSING) {
        LogPrintf("Missing masternode cache file - mncache.dat, will try to recreate\n");
    } else if (nResult != CACHE_READ_OK) {
        LogPrintf("Error reading mncache.dat: ");
        if (nResult == CACHE_READ_BAD_FORMAT)
            LogPrintf("magic is ok but data has invalid format, will try to recreate\n");
        else
            LogPrintf("file format is unknown or invalid, setting it aside\n");
    }
    // A torn file is our own and disposable; another kind's or network's is kept under another name.
    if (!PrepareCacheFileForDump(mndb.pathCacheFile, nResult)) return;

    LogPrintf("Writting info to mncache.dat...\n");
    mndb.Write(mnodeman);
    LogPrintf("Masternode dump finished  %dms\n", GetTimeMillis() - nStart);
}
