#include "masternode-sync.h"

#include "main.h"
#include "util.h"
#include "utiltime.h"

CMasternodeSync masternodeSync;

CMasternodeSync::CMasternodeSync()
{
    Reset();
}

void CMasternodeSync::Reset()
{
    RequestedMasternodeAssets = SYNC_INITIAL;
    RequestedMasternodeAttempt = 0;
    nAssetStartTime = GetTime();
}

void CMasternodeSync::GetNextAsset()
{
    switch (RequestedMasternodeAssets) {
    case SYNC_INITIAL:
    case SYNC_FAILED:
        RequestedMasternodeAssets = SYNC_SPORKS;
        break;
    case SYNC_SPORKS:
        RequestedMasternodeAssets = SYNC_LIST;
        break;
    case SYNC_LIST:
        RequestedMasternodeAssets = SYNC_WINNERS;
        break;
    case SYNC_WINNERS:
        RequestedMasternodeAssets = SYNC_BUDGET;
        break;
    case SYNC_BUDGET:
        LogPrintf("CMasternodeSync::GetNextAsset - Sync has finished\n");
        RequestedMasternodeAssets = SYNC_FINISHED;
        break;
    default:
        break;
    }
    RequestedMasternodeAttempt = 0;
    nAssetStartTime = GetTime();
}

bool CMasternodeSync::IsSynced() const
{
    return RequestedMasternodeAssets == SYNC_FINISHED;
}

bool CMasternodeSync::IsBlockchainSynced()
{
    static bool fBlockchainSynced = false;
    static int64_t lastProcess = GetTime();

    if (GetTime() - lastProcess > 60 * 60 * 3) {
        Reset();
        fBlockchainSynced = false;
    }
    lastProcess = GetTime();

    if (fBlockchainSynced)
        return true;
    if (fImporting || fReindex)
        return false;

    TRY_LOCK(cs_main, lockMain);
    if (!lockMain)
        return false;
    CBlockIndex* pindex = chainActive.Tip();
    if (pindex == nullptr)
        return false;
    if (pindex->nTime + 60 * 60 * 3 < GetTime())
        return false;
    fBlockchainSynced = true;
    return true;
}

const char* CMasternodeSync::GetSyncStatus() const
{
    switch (RequestedMasternodeAssets) {
    case SYNC_INITIAL: return "Synchronization pending...";
    case SYNC_SPORKS: return "Synchronizing sporks...";
    case SYNC_LIST: return "Synchronizing masternodes...";
    case SYNC_WINNERS: return "Synchronizing masternode winners...";
    case SYNC_BUDGET: return "Synchronizing budgets...";
    case SYNC_FAILED: return "Synchronization failed";
    case SYNC_FINISHED: return "Synchronization finished";
    default: return "";
    }
}

void CMasternodeSync::AddedMasternodeList(const uint256& hash)
{
    (void)hash;
}

void CMasternodeSync::AddedMasternodeWinner(const uint256& hash)
{
    (void)hash;
}

void CMasternodeSync::AddedBudgetItem(const uint256& hash)
{
    (void)hash;
}

void CMasternodeSync::ProcessMessage(CNode* pfrom, std::string& strCommand, CDataStream& vRecv)
{
    (void)pfrom;
    (void)strCommand;
    (void)vRecv;
}
