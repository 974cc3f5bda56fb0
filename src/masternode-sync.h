#ifndef TOLVA_MASTERNODE_SYNC_H
#define TOLVA_MASTERNODE_SYNC_H

/**
 * The staged sync of the masternode data (sporks, masternode list, payment votes, budgets).
 * The block checks only ask whether it has finished; the stages' requests and counting come
 * with the masternode network. Read and written by the maintenance thread; the block checks
 * read the stage without a lock (an int).
 */

#include <cstdint>
#include <string>

class CDataStream;
class CNode;
class uint256;

static const int SYNC_INITIAL = 0;
static const int SYNC_SPORKS = 1;
static const int SYNC_LIST = 2;
static const int SYNC_WINNERS = 3;
static const int SYNC_BUDGET = 4;
static const int SYNC_FAILED = 998;
static const int SYNC_FINISHED = 999;

/** Seconds without a new item before a stage counts as done is twice this. */
static const int MASTERNODE_SYNC_TIMEOUT = 5;

class CMasternodeSync
{
public:
    /** The current stage id. */
    int RequestedMasternodeAssets;
    /** Requests made in the current stage. */
    int RequestedMasternodeAttempt;
    /** When the current stage started. */
    int64_t nAssetStartTime;

    CMasternodeSync();

    /** Back to stage 0. */
    void Reset();
    /** One stage on: 0 and 998 go to 1, 4 to 999, 999 stays. */
    void GetNextAsset();
    /** The stage is SYNC_FINISHED. */
    bool IsSynced() const;
    /**
     * Whether the chain tip is less than 10800 seconds old; once true it stays true until two
     * calls lie more than 10800 seconds apart, which also restarts the sync. False during
     * imports and reindexing and while cs_main is busy. Takes cs_main by a try-lock.
     */
    bool IsBlockchainSynced();
    /** The current stage's text ("Synchronization pending..." ...); empty for an unknown id. */
    const char* GetSyncStatus() const;

    // An object this node already holds was announced again. The stages' counting comes with the
    // masternode network; until then these count nothing.
    void AddedMasternodeList(const uint256& hash);
    void AddedMasternodeWinner(const uint256& hash);
    void AddedBudgetItem(const uint256& hash);

    /** Handles the sync-status messages among those the core protocol does not know; none yet. */
    void ProcessMessage(CNode* pfrom, std::string& strCommand, CDataStream& vRecv);
};

extern CMasternodeSync masternodeSync;

#endif // TOLVA_MASTERNODE_SYNC_H
