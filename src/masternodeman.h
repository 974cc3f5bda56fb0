#ifndef TOLVA_MASTERNODEMAN_H
#define TOLVA_MASTERNODEMAN_H

/**
 * The masternode list and its cache file "mncache.dat": the entries, the announcements and pings
 * seen, the list's peer messages ("mnb", "mnp", "vmeg") and the records of list requests. What
 * peers can make it keep is capped: only checked announcements and pings are kept as seen,
 * refused ones in a bounded set, request records expire and are capped, and so only what passed
 * the checks reaches the cache file.
 *
 * Thread-safety: cs guards the entries and the maps; a pointer from Find is valid only while
 * the caller holds cs (Get gives a copy). Lock order: cs_main (only tried while cs is held),
 * then cs_process_message, then cs.
 */

#include "cachefile.h"
#include "coins.h"
#include "masternode.h"
#include "netbase.h"
#include "sync.h"
#include "uint256.h"

#include <deque>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

class CDataStream;
class CNode;

/** Caps of what peers can make the list keep. */
static const size_t MAX_SEEN_BROADCASTS = 20000;
static const size_t MAX_SEEN_PINGS = 40000;
static const size_t MAX_REJECTED_MESSAGES = 5000;
static const size_t MAX_LIST_REQUEST_RECORDS = 20000;

/** What a row of the full list shows that only an entry's collateral key and announcement decide. */
struct CMasternodeListDerived {
    /** The collateral outpoint's short text, the row's name. */
    std::string strOutpoint;
    /** The collateral key's id and its address text. */
    CKeyID idCollateral;
    std::string strCollateralAddress;
    /** CMasternode::GetPaymentHashCompact(). */
    uint32_t nPaymentHash = 0;
};

class CMasternodeMan
{
public:
    /** Guards the entries and every map below. Ordered after cs_main and cs_process_message. */
    mutable CCriticalSection cs;
    /** Held for the handling of one peer message. */
    CCriticalSection cs_process_message;
    /** The list, in insertion order. */
    std::vector<CMasternode> vEntries;
    /** Per address that asked us for the whole list: until when a repeat is refused. */
    std::map<CNetAddr, int64_t> mapAskedUsForList;
    /** Per address we asked for the whole list: until when we do not ask again. */
    std::map<CNetAddr, int64_t> mapWeAskedForList;
    /** Per collateral we asked a peer about: until when we do not ask again. */
    std::map<COutPoint, int64_t> mapWeAskedForEntry;
    /** Accepted announcements by hash, served to peers; only ones that passed every check. */
    std::map<uint256, CMasternodeBroadcast> mapSeenBroadcasts;
    /** Accepted pings by hash, served to peers; only ones that passed every check. */
    std::map<uint256, CMasternodePing> mapSeenPings;
    /** Counter of mixing queue announcements, kept for the mixing service. */
    int64_t nVmqCount;

    CMasternodeMan() : nVmqCount(0) {}
    CMasternodeMan(const CMasternodeMan&) = delete;
    CMasternodeMan& operator=(const CMasternodeMan&) = delete;

    /** Appends a copy of an enabled entry unless its collateral outpoint is listed. Takes cs. */
    bool Add(const CMasternode& mn);
    /**
     * The entry with that collateral outpoint, masternode key or payee script, or null. The
     * pointer is valid only while the caller holds cs, which it must take before the call.
     */
    CMasternode* Find(const CTxIn& vin);
    CMasternode* Find(const CPubKey& pubKeyMasternode);
    CMasternode* Find(const CScript& payee);
    /** A copy of the entry with that collateral outpoint; false when none. Takes cs. */
    bool Get(const CTxIn& vin, CMasternode& mnRet) const;

    /**
     * The enabled entries of at least nProtocolVersion (-1: the least protocol of paid
     * masternodes), each checked first. Takes cs.
     */
    int CountEnabled(int nProtocolVersion = -1);
    /**
     * The enabled entries of the active protocol that, while payment enforcement is on, are at
     * least the spork's minimum age old. Takes cs.
     */
    int stable_size();

    /** Checks every entry (unforced). Takes cs. */
    void Check();
    /**
     * Drops removable, spent and too-old-protocol entries (and, when forced, expired ones) with
     * their seen announcements and requests; forgets expired request records and announcements
     * and pings older than 15600 s. Takes cs.
     */
    void CheckAndRemove(bool forceExpiredRemoval = false);
    /** Drops the entry with exactly that input (outpoint, script and sequence). Takes cs. */
    void Remove(CTxIn vin);
    /** Empties the list and every map. Takes cs. */
    void Clear();
    /** Adds or updates the entry of an announcement this node made itself and records it as seen. Takes cs. */
    void UpdateMasternodeList(CMasternodeBroadcast mnb);

    /**
     * Selection by the deterministic rules every node applies alike. Each takes cs; a returned
     * pointer points into the list and is valid only while the caller holds cs (take it before
     * the call). Ranks count from 1 by the compact form of CalculateScore(1, height), highest
     * first; equal compact scores have no fixed order.
     */
    /** The enabled entry of at least nMinProtocol with the greatest compact score; null when none beats 0. */
    CMasternode* GetCurrentMasterNode(int mod = 1, int64_t nBlockHeight = 0, int nMinProtocol = 0);
    /**
     * The rank of the entry with that collateral outpoint at nBlockHeight, or -1 (also when the
     * height has no block hash). While payment enforcement is on, entries younger than the
     * winner minimum age have no rank.
     */
    int GetMasternodeRank(const CTxIn& vin, int64_t nBlockHeight, int nMinProtocol = 0, bool fOnlyActive = true);
    /** The entry at 1-based rank nRank (no age rule), or null. */
    CMasternode* GetMasternodeByRank(int nRank, int64_t nBlockHeight, int nMinProtocol = 0, bool fOnlyActive = true);
    /** Every enabled entry of at least nMinProtocol with its rank, as copies, in rank order. */
    std::vector<std::pair<int, CMasternode>> GetMasternodeRanks(int64_t nBlockHeight, int nMinProtocol = 0);
    /**
     * The masternode to pay at nBlockHeight: of the longest-unpaid tenth of the qualified
     * entries (at least one), the best score at nBlockHeight - 100. nCount is set to the number
     * of qualified entries. With fFilterSigTime, entries announced within the last
     * 2.6 minutes per enabled entry wait, unless fewer than a third of the entries qualify.
     */
    CMasternode* GetNextMasternodeInQueueForPayment(int nBlockHeight, bool fFilterSigTime, int& nCount);
    /** A random enabled entry of at least nMinProtocol (-1: paid protocol) not in vecToExclude; null when none. */
    CMasternode* FindRandomNotInVec(const std::vector<CTxIn>& vecToExclude, int nMinProtocol = -1);

    /** Asks pnode for one entry, at most every 600 s per collateral. Takes cs. */
    void AskForMN(CNode* pnode, const CTxIn& vin);
    /** Asks pnode for the whole list (on the main network at most every 10800 s per public address). Takes cs. */
    void VmegUpdate(CNode* pnode);

    /**
     * Whether the accepted announcement (MSG_MN_ANNOUNCE) or ping (MSG_MN_PING) with this hash
     * is kept; when it is and pss is given, it is written to *pss in its wire form. Takes cs.
     */
    bool GetSeenItem(int nInvType, const uint256& hash, CDataStream* pss) const;

    /**
     * Handles "mnb", "mnp" and "vmeg" once the chain is synced (not in lite mode), and the legacy
     * "vmee" and "vmeep" while SPORK_10_MASTERNODE_PAY_UPDATED_NODES is off; other commands are
     * ignored. Message-handling thread; takes cs_process_message.
     */
    void ProcessMessage(CNode* pfrom, std::string& strCommand, CDataStream& vRecv);

    std::string ToString() const;

    ADD_SERIALIZE_METHODS;

    // The "mncache.dat" form, under cs: the entries (each under its own lock), the three request
    // records, the mixing counter, then the accepted announcements and pings. Reading replaces
    // everything; a repeated map key keeps its first record.
    template <typename Stream, typename Operation>
    inline void SerializationOp(Stream& s, Operation ser_action, int nType, int nVersion)
    {
        LOCK(cs);
        READWRITE(vEntries);
        READWRITE(mapAskedUsForList);
        READWRITE(mapWeAskedForList);
        READWRITE(mapWeAskedForEntry);
        READWRITE(nVmqCount);
        READWRITE(mapSeenBroadcasts);
        READWRITE(mapSeenPings);
        if (ser_action.ForRead()) TrimToCaps();
    }

    /**
     * Calls f(entry, derived) for every entry in list order with cs held: f takes no lock and
     * keeps no reference past its call. The derived values are kept per collateral outpoint with
     * what they came from (the collateral key, the input, the announcement time and the address
     * prefix) and derived afresh when any of it differs; what an entry no longer listed left is
     * forgotten here, so there are never more of them than entries. Takes cs.
     */
    void ForEachEntryWithDerived(const std::function<void(const CMasternode&, const CMasternodeListDerived&)>& f);

    /** Number of masternodes in the list. Takes cs. */
    int size() const
    {
        LOCK(cs);
        return (int)vEntries.size();
    }

    /** Records an accepted announcement (or ping) as seen, within the caps. Caller holds cs. */
    void AddSeenBroadcast(const CMasternodeBroadcast& mnb);
    void AddSeenPing(const CMasternodePing& mnp);

private:
    // A file edited by hand can hold more than peers could ever make the list keep; the excess
    // is dropped so the caps hold from the start. Caller holds cs.
    void TrimToCaps();

    // Full-content hashes of announcements and pings refused with a score, so that a repeat is
    // dropped unexamined; bounded, the oldest forgotten first. Guarded by cs.
    std::set<uint256> setRejected;
    std::deque<uint256> dqRejected;
    bool IsRejected(const uint256& hashContent) const;
    void AddRejected(const uint256& hashContent);

    void ProcessBroadcast(CNode* pfrom, CMasternodeBroadcast& mnb);
    void ProcessPing(CNode* pfrom, CMasternodePing& mnp);
    void ProcessListRequest(CNode* pfrom, const CTxIn& vin);
    void ProcessLegacyAnnouncement(CNode* pfrom, CDataStream& vRecv);
    void ProcessLegacyPing(CNode* pfrom, CDataStream& vRecv);

    // Legacy announcements seen for new entries: collateral -> collateral key. Capped, the
    // oldest forgotten first. Message-handling thread only (under cs_process_message).
    std::map<COutPoint, CPubKey> mapSeenVmee;
    std::deque<COutPoint> dqSeenVmee;

    // Brings vListDerived up to date with the entries: afterwards it stands in their order, one
    // slot each. Caller holds cs.
    void RefreshListDerived();
    // The same, calling fEach(i) as soon as entry i's slot is up to date, so that a caller reading
    // every entry anyway reads each once while it is at hand. fEach must not change the list.
    template <typename F>
    void RefreshListDerivedEach(F&& fEach);

    // The derived values of ForEachEntryWithDerived and what they came from (vin.prevout is the
    // entry's collateral outpoint), one per entry in the entries' order as of its last call.
    // Guarded by cs.
    struct CListDerivedSlot {
        CPubKey pubKeyCollateral;
        CTxIn vin;
        int64_t sigTime = 0;
        CMasternodeListDerived derived;
    };
    std::vector<CListDerivedSlot> vListDerived;
    std::vector<unsigned char> vchListDerivedPrefix;
};

/** The protocol below which a masternode is of the legacy kind. */
static const int MASTERNODE_LEGACY_PROTOCOL = 70077;
static const size_t MAX_SEEN_LEGACY_ANNOUNCEMENTS = 10000;

extern CMasternodeMan mnodeman;

/**
 * Whether the peer's address is neither private (RFC 1918) nor local: only such a peer is
 * scored on the main network for asking the masternode data again.
 */
bool IsPublicPeer(const CNode* pnode);

/** The masternode list's cache file "mncache.dat" in the network's data directory. */
class CMasternodeDB
{
public:
    CMasternodeDB();
    /**
     * Reads the file into mnodemanToLoad; a CacheReadResult. A failed decoding leaves it empty,
     * the other failures untouched. Unless fDryRun, a successful read is followed by a forced
     * clean-up that also drops expired entries.
     */
    int Read(CMasternodeMan& mnodemanToLoad, bool fDryRun = false);
    /** Writes the list through a synced new file and a rename; false (logged) when that failed. */
    bool Write(const CMasternodeMan& mnodemanToSave);

    boost::filesystem::path pathCacheFile;
    std::string strCacheMagic;
};

/**
 * Writes mnodeman to "mncache.dat" at shutdown, unless the file there is of another kind or
 * network (left for the user to look at).
 */
void DumpMasternodes();

#endif // TOLVA_MASTERNODEMAN_H
