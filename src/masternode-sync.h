#ifndef TOLVA_MASTERNODE_SYNC_H
#define TOLVA_MASTERNODE_SYNC_H

/**
 * The staged sync of the masternode data: sporks, masternode list, payment votes, budgets.
 * Each stage asks the peers (at most one request per peer and stage, remembered by a tag on
 * the peer) and ends when its items stop arriving, or by time-out when none come at all, so
 * that a silent or hostile peer, or no peer, never keeps the sync in one stage. A stage whose
 * peers were all asked in an earlier round counts as done. A finished sync without any
 * masternode starts over only for a peer not asked yet or for new data, so that a network
 * without masternodes stays synced.
 *
 * Process runs on the maintenance thread, ProcessMessage and the counting calls on the
 * message-handler thread, the queries everywhere. The state is guarded by cs; the stage and
 * attempt count are also readable without it. Lock order: the services' own locks (list,
 * payment votes, budget) and cs_main before cs; cs is never held while calling into another
 * service, and cs_vNodes and cs_main are only ever tried.
 */

#include "sync.h"
#include "uint256.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <string>

class CDataStream;
class CNode;

static const int SYNC_INITIAL = 0;
static const int SYNC_SPORKS = 1;
static const int SYNC_LIST = 2;
static const int SYNC_WINNERS = 3;
static const int SYNC_BUDGET = 4;
static const int SYNC_BUDGET_PROPOSALS = 10;
static const int SYNC_BUDGET_FINALIZED = 11;
static const int SYNC_FAILED = 998;
static const int SYNC_FINISHED = 999;

/** The time unit of the stages: a stage ends 2 units after its last item, or 5 units without any. */
static const int MASTERNODE_SYNC_TIMEOUT = 5;

/**
 * How many times a sync that would finish with an empty list, while peers announced masternodes,
 * fails and retries instead; after that it finishes, so that a peer announcing entries it never
 * sends cannot keep the node from staking.
 */
static const int MAX_EMPTY_LIST_RETRIES = 3;

/**
 * Most hashes each seen map remembers. A hash is counted only while the stage runs; beyond the
 * cap new hashes still refresh the stage's time but are not recorded, so peers cannot grow them.
 */
static const size_t MAX_SYNC_SEEN_ITEMS = 50000;

class CMasternodeSync
{
public:
    mutable CCriticalSection cs;

    std::map<uint256, int> mapSeenSyncBroadcasts;
    std::map<uint256, int> mapSeenSyncWinners;
    std::map<uint256, int> mapSeenSyncBudgetItems;

    int64_t lastMasternodeList;
    int64_t lastMasternodeWinner;
    int64_t lastBudgetItem;
    int64_t lastFailure;
    int nCountFailures;

    int sumMasternodeList;
    int sumMasternodeWinner;
    int sumBudgetItemProp;
    int sumBudgetItemFin;

    int countMasternodeList;
    int countMasternodeWinner;
    int countBudgetItemProp;
    int countBudgetItemFin;

    /** The current stage id. */
    std::atomic<int> RequestedMasternodeAssets;
    /** Requests made in the current stage. */
    std::atomic<int> RequestedMasternodeAttempt;
    /** When the current stage started (for SYNC_FINISHED: when the sync finished). */
    int64_t nAssetStartTime;

    CMasternodeSync();

    /** Back to stage 0 with every count and seen map emptied; the next round asks every peer. */
    void Reset();
    /** One stage on: 0 and 998 go to 1 (clearing the peers' tags), 4 to 999, 999 stays. */
    void GetNextAsset();
    /** The stage is SYNC_FINISHED. */
    bool IsSynced() const;
    /**
     * Whether the chain tip is less than 10800 seconds old; once true it stays true until two
     * calls lie more than 10800 seconds apart, which also restarts the sync. False during
     * imports and reindexing and while cs_main is busy. Takes cs_main by a try-lock.
     */
    bool IsBlockchainSynced();
    bool IsBudgetPropEmpty() const;
    bool IsBudgetFinEmpty() const;
    /** Removes the sync's request tags from every peer; nothing when cs_vNodes is busy. */
    void ClearFulfilledRequest();
    /** The current stage's text ("Synchronization pending..." ...); empty for an unknown id. */
    const char* GetSyncStatus() const;

    /** A masternode announcement, payment vote or budget item arrived or was announced again. */
    void AddedMasternodeList(const uint256& hash);
    void AddedMasternodeWinner(const uint256& hash);
    void AddedBudgetItem(const uint256& hash);

    /** Handles "ssc", a peer's count of the items it sent for a stage. */
    void ProcessMessage(CNode* pfrom, std::string& strCommand, CDataStream& vRecv);

    /** One step; acts on every fifth call (the maintenance thread calls it once a second). */
    void Process();

    /** Back to the state right after start-up, the call counter and the chain answer included. */
    void ResetForTest();

    /**
     * What the current stage waits for, in words ("Synchronizing masternodes... waiting for
     * answers from the peers asked (2 requests)"); empty once finished with nothing to wait for.
     */
    std::string GetSyncWait() const;

private:
    int64_t nTick;
    bool fBlockchainSynced;
    int64_t nLastProcess;
    /**
     * Whether the next round asks every peer again (start-up, the RPC command's reset, a long
     * silence). A round that starts over by itself (every masternode lost, a retry after a
     * failure) asks only the peers not asked yet: the others had nothing more to give.
     */
    bool fAskEveryPeer;
    /** A new announcement or budget item arrived after the sync finished. */
    bool fNewDataSinceFinish;
    /** On the regression-test network: the one peer this round's requests go to (-1: none yet). */
    int64_t nRegTestPeer;
    /** Why the last acting step did not move on (see GetSyncWait). */
    std::string strWait;
    /**
     * The largest list size a peer announced ("ssc" for the list) since the last full reset;
     * kept across the rounds that start over by themselves.
     */
    int nListAnnounced;
    /** Rounds that failed since the last full reset because they would have finished with an empty list. */
    int nEmptyListRetries;
    /** The enabled entries the current step counted (-1 outside a step). */
    int nEnabledAtStep;

    void ResetLocked();
    /** A new round by itself, keeping the peers' request tags. */
    void RestartLocked();
    void GetNextAssetLocked();
    /**
     * Finishes the sync, unless the list is empty and no entry arrived while a peer announced
     * masternodes: then the round fails and retries a minute later, at most
     * MAX_EMPTY_LIST_RETRIES times.
     */
    void FinishLocked();
    /** fWakesFinished: a new hash after the sync finished counts as new data (see Process). */
    void Added(const uint256& hash, bool fKnown, std::map<uint256, int>& mapSeen, int64_t& nLast, bool fWakesFinished);
    /**
     * A peer (of the payments protocol unless fAnyVersion) that connected at nSince or later
     * and was not asked for the list. Nothing while cs_vNodes is busy.
     */
    bool HasNewPeer(bool fAnyVersion, int nMinProto, int64_t nSince) const;
};

extern CMasternodeSync masternodeSync;

#endif // TOLVA_MASTERNODE_SYNC_H
