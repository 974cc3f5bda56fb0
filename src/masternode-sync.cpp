/*
 * Steps the node's masternode data through the stages from sporks to budgets, with at most one
 * peer asked per acting step. Process drives it: under cs it picks a peer and queues the request,
 * and sends it once the locks are released. Results come back by two ways: the Added calls stamp
 * the time of the last item, and ProcessMessage adds up the counts peers report. Later steps
 * compare those stamps with the clock to wait, move on through GetNextAssetLocked, or fail.
 * FinishLocked is the one path to SYNC_FINISHED, and it may choose SYNC_FAILED instead. Methods
 * ending in Locked expect the caller to hold cs.
 */
#include "masternode-sync.h"

#include "activemasternode.h"
#include "blockcheck.h"
#include "chainparams.h"
#include "logratelimit.h"
#include "main.h"
#include "masternode-budget.h"
#include "masternode-payments.h"
#include "masternodeman.h"
#include "net.h"
#include "protocol.h"
#include "spork.h"
#include "streams.h"
#include "util.h"
#include "utiltime.h"

#include <vector>

CMasternodeSync masternodeSync;

namespace {

// One tag per request type. A peer carrying a stage's tag is skipped in that stage, so clearing
// all four is what lets a new round ask it again.
const char* const SYNC_TAGS[] = {"getspork", "mnsync", "mnwsync", "busync"};

/** A request decided under the sync's lock, sent once the locks are released. */
struct CSyncRequest {
    // WINNERS_AND_BUDGET is queued on the regression-test network only, where one step asks for
    // both.
    enum Kind { SPORKS, LIST, WINNERS, WINNERS_AND_BUDGET, BUDGET };
    // Holds a reference taken with AddRef while cs_vNodes was held. The send loop in Process must
    // release it exactly once, or the node object could never be freed.
    CNode* pnode;
    Kind kind;
};

} // namespace

// nEnabledAtStep starts at -1, not 0, because FinishLocked reads 0 as a list that was counted and
// found empty. Reset then fills the members that have no initializer here.
CMasternodeSync::CMasternodeSync()
    : nTick(0), fBlockchainSynced(false), nLastProcess(0), fAskEveryPeer(true), fNewDataSinceFinish(false),
      nRegTestPeer(-1), nListAnnounced(0), nEmptyListRetries(0), nEnabledAtStep(-1)
{
    Reset();
}

// Leaves nTick, fBlockchainSynced and nLastProcess alone: they describe the call rhythm and the
// chain, not the round. Needs cs.
void CMasternodeSync::ResetLocked()
{
    mapSeenSyncBroadcasts.clear();
    mapSeenSyncWinners.clear();
    mapSeenSyncBudgetItems.clear();
    lastMasternodeList = 0;
    lastMasternodeWinner = 0;
    lastBudgetItem = 0;
    lastFailure = 0;
    nCountFailures = 0;
    sumMasternodeList = 0;
    sumMasternodeWinner = 0;
    sumBudgetItemProp = 0;
    sumBudgetItemFin = 0;
    countMasternodeList = 0;
    countMasternodeWinner = 0;
    countBudgetItemProp = 0;
    countBudgetItemFin = 0;
    RequestedMasternodeAssets = SYNC_INITIAL;
    RequestedMasternodeAttempt = 0;
    nAssetStartTime = GetTime();
    fAskEveryPeer = true;
    fNewDataSinceFinish = false;
    nRegTestPeer = -1;
    strWait.clear();
    nListAnnounced = 0;
    nEmptyListRetries = 0;
}

void CMasternodeSync::RestartLocked()
{
    // What peers said they hold stays known: a round that starts over must not forget it.
    const int nAnnounced = nListAnnounced;
    // Must be saved as well: if each restart set the retries back to 0, the limit in FinishLocked
    // would never be reached.
    const int nRetries = nEmptyListRetries;
    ResetLocked();
    nListAnnounced = nAnnounced;
    nEmptyListRetries = nRetries;
    // ResetLocked has just set this to true. Left so, the step out of SYNC_INITIAL would clear the
    // tags and ask every peer again.
    fAskEveryPeer = false;
}

void CMasternodeSync::FinishLocked()
{
    const int64_t nNow = GetTime();
    // Nothing of what the peers announced reached the list: its entries were refused (a chain
    // still behind their collaterals, a busy moment) or never sent.
    if (nEnabledAtStep == 0 && nListAnnounced > 0 && mapSeenSyncBroadcasts.empty()) {
        // With a limit of 3, the first three such finishes become failures and the fourth is
        // accepted. The counter then stays at 3, so later empty finishes are accepted at once
        // until a full reset or a finish with enabled entries.
        if (nEmptyListRetries < MAX_EMPTY_LIST_RETRIES) {
            LogPrintf("CMasternodeSync::Process - peers announced %d masternodes but none is listed; the sync will retry\n",
                      nListAnnounced);
            nEmptyListRetries++;
            // Process sees this stage and starts a new round once the wait counted from
            // lastFailure is over.
            RequestedMasternodeAssets = SYNC_FAILED;
            RequestedMasternodeAttempt = 0;
            lastFailure = nNow;
            nCountFailures++;
            nAssetStartTime = nNow;
            return;
        }
        LogPrintf("CMasternodeSync::Process - peers announced %d masternodes, none could be listed after %d retries; "
                  "the sync counts as done\n",
                  nListAnnounced, nEmptyListRetries);
    }
    // A list with enabled entries ends the run of empty rounds, so a later loss of all masternodes
    // gets its full number of retries.
    if (nEnabledAtStep > 0) nEmptyListRetries = 0;
    LogPrintf("CMasternodeSync::GetNextAsset - Sync has finished\n");
    RequestedMasternodeAssets = SYNC_FINISHED;
    // Process later passes this time to HasNewPeer, to tell peers that connected after the finish
    // from those that were there before.
    nAssetStartTime = nNow;
}

void CMasternodeSync::Reset()
{
    LOCK(cs);
    ResetLocked();
}

// Setting nTick to 0 makes the very next Process call an acting one.
void CMasternodeSync::ResetForTest()
{
    LOCK(cs);
    ResetLocked();
    nTick = 0;
    fBlockchainSynced = false;
    nLastProcess = 0;
}

// Called by Process with cs held, hence the try-lock: blocking on cs_vNodes here could deadlock
// with a thread taking the two in the other order. A busy lock reads as no new peer, and the next
// acting step looks again.
bool CMasternodeSync::HasNewPeer(bool fAnyVersion, int nMinProto, int64_t nSince) const
{
    TRY_LOCK(cs_vNodes, lockNodes);
    if (!lockNodes) return false;
    for (const CNode* pnode : vNodes) {
        if (!pnode->fSuccessfullyConnected || pnode->fDisconnect) continue;
        if (!fAnyVersion && pnode->nVersion < nMinProto) continue;
        // Both tests are needed. The time leaves out peers from before the finish, and the tag
        // leaves out those already asked for the list.
        if (pnode->nTimeConnected >= nSince && !pnode->HasFulfilledRequest("mnsync")) return true;
    }
    return false;
}

std::string CMasternodeSync::GetSyncWait() const
{
    LOCK(cs);
    // A finished sync can still have a wait text, and then the text is reported.
    if (RequestedMasternodeAssets == SYNC_FINISHED && strWait.empty()) return "";
    return std::string(GetSyncStatus()) + " waiting for " + (strWait.empty() ? "its next step" : strWait);
}

void CMasternodeSync::ClearFulfilledRequest()
{
    TRY_LOCK(cs_vNodes, lockNodes);
    if (!lockNodes) return;
    for (CNode* pnode : vNodes) {
        for (const char* pszTag : SYNC_TAGS)
            pnode->ClearFulfilledRequest(pszTag);
    }
}

void CMasternodeSync::GetNextAssetLocked()
{
    switch (RequestedMasternodeAssets) {
    case SYNC_INITIAL:
    case SYNC_FAILED:
        // Tags are cleared only for a full round. The flag is dropped right after, so a later
        // restart keeps the tags set from here on.
        if (fAskEveryPeer) ClearFulfilledRequest();
        fAskEveryPeer = false;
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
        // This may end in SYNC_FAILED rather than SYNC_FINISHED, so callers check the stage
        // afterwards instead of assuming the sync is done.
        FinishLocked();
        break;
    default:
        break;
    }
    // Each stage counts its requests and its time-out from zero. Without this, a long stage would
    // make the next one look timed out at once.
    RequestedMasternodeAttempt = 0;
    nAssetStartTime = GetTime();
}

void CMasternodeSync::GetNextAsset()
{
    LOCK(cs);
    GetNextAssetLocked();
}

// Reads the atomic stage without taking cs, so it can be called whatever locks the caller holds.
bool CMasternodeSync::IsSynced() const
{
    return RequestedMasternodeAssets == SYNC_FINISHED;
}

bool CMasternodeSync::IsBlockchainSynced()
{
    const int64_t nNow = GetTime();
    {
        // The scope ends before cs_main is tried below, so cs is never held while reaching for
        // cs_main. The nonzero test keeps the very first call from looking like a long silence.
        LOCK(cs);
        // A long silence (a suspended machine) means the masternode data is stale as well.
        if (nLastProcess != 0 && nNow - nLastProcess > 60 * 60 * 3) {
            ResetLocked();
            fBlockchainSynced = false;
        }
        // Every call renews this, also one that returns false below, so the silence is measured
        // between calls and not between successes.
        nLastProcess = nNow;
        if (fBlockchainSynced) return true;
    }
    if (fImporting || fReindex) return false;

    int64_t nTipTime;
    {
        TRY_LOCK(cs_main, lockMain);
        // A busy cs_main gives false without storing anything. The answer means "not known yet",
        // and a later call tries again.
        if (!lockMain) return false;
        CBlockIndex* pindex = chainActive.Tip();
        if (pindex == nullptr) return false;
        nTipTime = pindex->GetBlockTime();
    }
    // The limit is 10800 seconds and inclusive: a tip exactly that old still counts as recent, one
    // second more does not.
    if (nTipTime + 60 * 60 * 3 < nNow) return false;
    LOCK(cs);
    fBlockchainSynced = true;
    return true;
}

// True when at least one peer reported a count and the reports add up to zero. With no report at
// all it is false, since silence does not show that there are no proposals.
bool CMasternodeSync::IsBudgetPropEmpty() const
{
    LOCK(cs);
    return sumBudgetItemProp == 0 && countBudgetItemProp > 0;
}

bool CMasternodeSync::IsBudgetFinEmpty() const
{
    LOCK(cs);
    return sumBudgetItemFin == 0 && countBudgetItemFin > 0;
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

// Stamps nLast, which keeps the stage open, and records the hash. A hash that arrives unknown is
// stored with count 1. Once known, its next announcement still stamps the time and raises the
// count to 2, and the one after that returns early. This way peers repeating old items cannot hold
// a stage open. The references point at members guarded by cs, so they are read only under the
// lock taken here.
void CMasternodeSync::Added(const uint256& hash, bool fKnown, std::map<uint256, int>& mapSeen, int64_t& nLast,
                            bool fWakesFinished)
{
    LOCK(cs);
    std::map<uint256, int>::iterator it = mapSeen.find(hash);
    // Only a hash not in the map sets the flag. Process reads it when the sync is finished with no
    // enabled masternode, and starts a new round.
    if (fWakesFinished && it == mapSeen.end() && RequestedMasternodeAssets == SYNC_FINISHED) fNewDataSinceFinish = true;
    if (fKnown) {
        // Once the service holds an item, its re-announcements keep the stage alive only twice.
        const int nCount = it == mapSeen.end() ? 0 : it->second;
        if (nCount >= 2) return;
        nLast = GetTime();
        if (it != mapSeen.end())
            it->second++;
        else if (mapSeen.size() < MAX_SYNC_SEEN_ITEMS)
            mapSeen[hash] = 1;
    } else {
        nLast = GetTime();
        if (it == mapSeen.end() && mapSeen.size() < MAX_SYNC_SEEN_ITEMS) mapSeen[hash] = 1;
    }
}

void CMasternodeSync::AddedMasternodeList(const uint256& hash)
{
    // Looked up before Added takes cs, because the list's own lock comes first in the lock order.
    // The same holds for the two methods below.
    const bool fKnown = mnodeman.GetSeenItem(MSG_MN_ANNOUNCE, hash, nullptr);
    Added(hash, fKnown, mapSeenSyncBroadcasts, lastMasternodeList, true);
}

void CMasternodeSync::AddedMasternodeWinner(const uint256& hash)
{
    const bool fKnown = masternodePayments.GetSeenVote(hash, nullptr);
    // Passes false: a new payment vote does not restart a finished sync, while list entries and
    // budget items do.
    Added(hash, fKnown, mapSeenSyncWinners, lastMasternodeWinner, false);
}

void CMasternodeSync::AddedBudgetItem(const uint256& hash)
{
    // The caller gives only a hash, so all four kinds of budget item are tried until one knows it.
    const bool fKnown = budget.GetSeenItem(MSG_MN_BUDGET_PROPOSAL, hash, nullptr) ||
                        budget.GetSeenItem(MSG_MN_BUDGET_VOTE, hash, nullptr) ||
                        budget.GetSeenItem(MSG_MN_BUDGET_FINALIZED, hash, nullptr) ||
                        budget.GetSeenItem(MSG_MN_BUDGET_FINALIZED_VOTE, hash, nullptr);
    Added(hash, fKnown, mapSeenSyncBudgetItems, lastBudgetItem, true);
}

void CMasternodeSync::ProcessMessage(CNode* pfrom, std::string& strCommand, CDataStream& vRecv)
{
    (void)pfrom;
    if (strCommand != "ssc") return;

    int32_t nItemID;
    int32_t nCount;
    // Read before cs is taken and before any member changes. A message too short for both numbers
    // makes the stream throw here, leaving the state as it was.
    vRecv >> nItemID >> nCount;

    LOCK(cs);
    if (RequestedMasternodeAssets == SYNC_FINISHED) return;

    // Whatever the stage (the regression-test network's round has no list stage of its own):
    // the finish must know that a peer holds masternodes.
    if (nItemID == SYNC_LIST && nCount > nListAnnounced) nListAnnounced = nCount;

    switch (nItemID) {
    case SYNC_LIST:
        // A count for a stage that is not running is dropped, so late answers do not enter the
        // sums.
        if (RequestedMasternodeAssets != SYNC_LIST) return;
        sumMasternodeList += nCount;
        countMasternodeList++;
        break;
    case SYNC_WINNERS:
        if (RequestedMasternodeAssets != SYNC_WINNERS) return;
        sumMasternodeWinner += nCount;
        countMasternodeWinner++;
        break;
    case SYNC_BUDGET_PROPOSALS:
        // Proposals and finalized budgets have their own ids, 10 and 11, but share the single
        // stage SYNC_BUDGET.
        if (RequestedMasternodeAssets != SYNC_BUDGET) return;
        sumBudgetItemProp += nCount;
        countBudgetItemProp++;
        break;
    case SYNC_BUDGET_FINALIZED:
        if (RequestedMasternodeAssets != SYNC_BUDGET) return;
        sumBudgetItemFin += nCount;
        countBudgetItemFin++;
        break;
    default:
        break;
    }
    LogPeerPrintf("masternode", "CMasternodeSync:ProcessMessage - ssc - got inventory count %d %d\n", nItemID, nCount);
}

void CMasternodeSync::Process()
{
    {
        LOCK(cs);
        const int64_t nBefore = nTick++;
        // The value before the increment is tested, so the first call acts, then the sixth, the
        // eleventh and so on.
        if (nBefore % 5 != 0) return;
    }

    // What the steps need from other services is read before the sync's lock is taken.
    const int nEnabled = mnodeman.CountEnabled(-1);
    const bool fPaymentEnforcement = IsSporkActive(SPORK_8_MASTERNODE_PAYMENT_ENFORCEMENT);
    const int nMinPaymentsProto = masternodePayments.GetMinMasternodePaymentsProto();
    const int nActiveProto = ActiveProtocol();
    const bool fRegTest = Params().NetworkID() == CBaseChainParams::REGTEST;
    bool fHaveTip;
    {
        LOCK(cs_main);
        fHaveTip = chainActive.Tip() != nullptr;
    }

    {
        LOCK(cs);
        // Kept for FinishLocked, which runs deep inside this step and must not call the list's
        // service while cs is held.
        nEnabledAtStep = nEnabled;
        if (RequestedMasternodeAssets == SYNC_FINISHED) {
            if (nEnabled > 0) return;
            // No masternode known: asking the same peers again brings nothing, so the sync stays
            // finished until a peer connects after it finished, or something new arrived.
            const bool fNewPeer = HasNewPeer(fRegTest, nMinPaymentsProto, nAssetStartTime);
            if (!fNewPeer && !fNewDataSinceFinish) return;
            LogPrintf("CMasternodeSync::Process - no masternode known, syncing again for %s\n",
                      fNewPeer ? "a peer not asked yet" : "new data");
            // Puts the stage back to SYNC_INITIAL. The code below then moves it to SYNC_SPORKS, so
            // this same step can already ask a peer.
            RestartLocked();
        }
        if (RequestedMasternodeAssets == SYNC_FAILED) {
            // The wait is a little over a minute: after a failure at 1000, a step at 1060 still
            // waits and one at 1061 restarts.
            if (lastFailure + 60 >= GetTime()) {
                strWait = "the retry a minute after the failure";
                return;
            }
            RestartLocked();
        }
        if (fDebug)
            LogPrintf("CMasternodeSync::Process() - tick %d RequestedMasternodeAssets %d\n", (int)nTick,
                      (int)RequestedMasternodeAssets);
        if (RequestedMasternodeAssets == SYNC_INITIAL) GetNextAssetLocked();
    }

    // The later stages need a recent chain (the votes and budgets refer to it).
    if (!fRegTest && RequestedMasternodeAssets > SYNC_SPORKS && !IsBlockchainSynced()) {
        LOCK(cs);
        strWait = "a recent chain tip";
        return;
    }

    // Compared with the stage at the end of the step, so that ManageStatus runs once on the change
    // to finished and not on every later step.
    const int nStageBefore = RequestedMasternodeAssets;
    std::vector<CSyncRequest> vRequests;
    {
        LOCK(cs);
        TRY_LOCK(cs_vNodes, lockNodes);
        // Nothing has been changed for this stage yet, so giving up here only delays it to the
        // next acting step.
        if (!lockNodes) return;
        const int64_t nNow = GetTime();
        // With a unit of 5 seconds, this is the time 10 seconds ago: a last item older than it
        // means the flow has stopped. The flag below turns true once the stage has run for more
        // than 25 seconds.
        const int64_t nStageEnd = nNow - MASTERNODE_SYNC_TIMEOUT * 2;
        const bool fStageTimedOut = nNow - nAssetStartTime > MASTERNODE_SYNC_TIMEOUT * 5;

        bool fStopped = false;
        // Peers that speak the stage's protocol, and how many of them hold its tag already.
        int nEligible = 0;
        int nTagged = 0;
        if (fRegTest) {
            // No masternode network to wait for: ask one peer a few times and finish. The
            // round's peer while it stays, else the first peer not asked in an earlier round.
            CNode* pTarget = nullptr;
            for (CNode* pnode : vNodes) {
                if (!pnode->fSuccessfullyConnected || pnode->fDisconnect) continue;
                nEligible++;
                // The peer gets its tags on the first attempt, so the later steps of the round can
                // find it only by its id.
                if (pnode->GetId() == nRegTestPeer) pTarget = pnode;
            }
            for (CNode* pnode : vNodes) {
                if (pTarget) break;
                if (!pnode->fSuccessfullyConnected || pnode->fDisconnect) continue;
                if (!pnode->HasFulfilledRequest("mnsync")) pTarget = pnode;
            }
            if (pTarget) {
                nRegTestPeer = pTarget->GetId();
                for (const char* pszTag : SYNC_TAGS)
                    pTarget->FulfilledRequest(pszTag);
                const int nAttempt = RequestedMasternodeAttempt;
                // Attempts 0 to 2 ask for sporks, 3 for the list, 4 and 5 for votes and budgets,
                // and 6 finishes: seven acting steps for a round. The stage itself stays at
                // SYNC_SPORKS until then.
                if (nAttempt <= 2) {
                    vRequests.push_back({pTarget->AddRef(), CSyncRequest::SPORKS});
                } else if (nAttempt == 3) {
                    vRequests.push_back({pTarget->AddRef(), CSyncRequest::LIST});
                } else if (nAttempt <= 5) {
                    vRequests.push_back({pTarget->AddRef(), CSyncRequest::WINNERS_AND_BUDGET});
                } else {
                    FinishLocked();
                }
                RequestedMasternodeAttempt++;
                strWait = strprintf("answers from peer=%d", (int)nRegTestPeer);
                fStopped = true;
            } else if (nEligible > 0) {
                LogPrintf("CMasternodeSync::Process - every peer was asked in an earlier round, the sync counts as done\n");
                FinishLocked();
                fStopped = true;
            }
        }
        for (CNode* pnode : vNodes) {
            if (fStopped) break;
            // Nothing is asked of a peer before its version handshake, nor of one being dropped.
            if (!pnode->fSuccessfullyConnected || pnode->fDisconnect) continue;

            if (RequestedMasternodeAssets == SYNC_SPORKS) {
                nEligible++;
                if (pnode->HasFulfilledRequest("getspork")) { nTagged++; continue; }
                pnode->FulfilledRequest("getspork");
                vRequests.push_back({pnode->AddRef(), CSyncRequest::SPORKS});
                // The third request ends the stage. The increment after it then already counts in
                // the new stage, so the list stage starts at attempt 1.
                if (RequestedMasternodeAttempt >= 2) GetNextAssetLocked();
                RequestedMasternodeAttempt++;
                fStopped = true;
                break;
            }

            if (pnode->nVersion >= nMinPaymentsProto &&
                (RequestedMasternodeAssets == SYNC_LIST || RequestedMasternodeAssets == SYNC_WINNERS)) {
                const bool fList = RequestedMasternodeAssets == SYNC_LIST;
                const int64_t nLast = fList ? lastMasternodeList : lastMasternodeWinner;
                const char* pszTag = fList ? "mnsync" : "mnwsync";
                if (fList && fDebug)
                    LogPrintf("CMasternodeSync::Process() - lastMasternodeList %lld (GetTime() - MASTERNODE_SYNC_TIMEOUT) %lld\n",
                              (long long)lastMasternodeList, (long long)(nNow - MASTERNODE_SYNC_TIMEOUT));
                // Tested before the peer's tag, so the stage can end here even when this peer was
                // asked earlier. It takes two attempts and more than 10 seconds without a new
                // item.
                if (nLast > 0 && nLast < nStageEnd && RequestedMasternodeAttempt >= 2) {
                    GetNextAssetLocked();
                    fStopped = true;
                    break;
                }
                nEligible++;
                if (pnode->HasFulfilledRequest(pszTag)) { nTagged++; continue; }
                pnode->FulfilledRequest(pszTag);
                if (nLast == 0 && (RequestedMasternodeAttempt >= 6 || fStageTimedOut)) {
                    // With payment enforcement active, a missing list or missing votes must not
                    // pass as synced, so the round fails and is retried. Without it, the stage is
                    // simply passed over.
                    if (fPaymentEnforcement) {
                        LogPrintf("CMasternodeSync::Process - ERROR - Sync has failed, will retry later\n");
                        RequestedMasternodeAssets = SYNC_FAILED;
                        RequestedMasternodeAttempt = 0;
                        lastFailure = nNow;
                        nCountFailures++;
                    } else {
                        GetNextAssetLocked();
                    }
                    fStopped = true;
                    break;
                }
                // Getting here with six attempts means items did arrive, as the empty case was
                // handled above. No more requests go out, and the stage waits for the items to
                // stop.
                if (RequestedMasternodeAttempt >= 6) { fStopped = true; break; }
                if (fList) {
                    vRequests.push_back({pnode->AddRef(), CSyncRequest::LIST});
                    RequestedMasternodeAttempt++;
                } else if (fHaveTip) {
                    vRequests.push_back({pnode->AddRef(), CSyncRequest::WINNERS});
                    RequestedMasternodeAttempt++;
                }
                fStopped = true;
                break;
            }

            // Uses the active protocol version as its limit, not the payments one, so the eligible
            // peers can differ from those of the two stages before.
            if (pnode->nVersion >= nActiveProto && RequestedMasternodeAssets == SYNC_BUDGET) {
                // There may be no budget items at all: this stage ends by time-out, never fails.
                if ((lastBudgetItem > 0 && lastBudgetItem < nStageEnd && RequestedMasternodeAttempt >= 2) ||
                    (lastBudgetItem == 0 && (RequestedMasternodeAttempt >= 6 || fStageTimedOut))) {
                    GetNextAssetLocked();
                    fStopped = true;
                    break;
                }
                nEligible++;
                if (pnode->HasFulfilledRequest("busync")) { nTagged++; continue; }
                pnode->FulfilledRequest("busync");
                if (RequestedMasternodeAttempt >= 6) { fStopped = true; break; }
                vRequests.push_back({pnode->AddRef(), CSyncRequest::BUDGET});
                RequestedMasternodeAttempt++;
                fStopped = true;
                break;
            }
        }
        // Every peer was already asked (or there is none, or none speaks the stage's protocol):
        // the stage still ends by its time-out instead of waiting for a new peer.
        const int nStage = RequestedMasternodeAssets;
        if (!fStopped && !fRegTest && nEligible > 0 && RequestedMasternodeAttempt == 0 && nStage >= SYNC_SPORKS &&
            nStage <= SYNC_BUDGET) {
            // Every peer was asked in an earlier round, whose stage timed out: nothing new to
            // ask, so the stage counts as done.
            LogPrintf("CMasternodeSync::Process - every peer was asked in an earlier round, stage %d counts as done\n", nStage);
            // Reached only when each eligible peer already had the tag and this stage made no
            // request. It moves on without the failure check below, even if nothing was received.
            GetNextAssetLocked();
            fStopped = true;
        }
        if (fStopped) {
            if (RequestedMasternodeAssets == SYNC_FINISHED)
                strWait.clear();
            else if (!fRegTest)
                strWait = strprintf("answers from the peers asked (%d requests)", (int)RequestedMasternodeAttempt);
        } else {
            // When no peer stopped the loop, tagged and eligible are equal outside the
            // regression-test network. Zero eligible means no usable peer, not that all were
            // asked.
            strWait = nEligible == 0 ? "a peer to ask" :
                      strprintf("its time-out: every peer was asked (%d of %d)", nTagged, nEligible);
            // For the spork stage this picks the budget time, which has no effect there: that
            // stage is judged by its running time alone.
            const int64_t nLast = nStage == SYNC_LIST ? lastMasternodeList :
                                  nStage == SYNC_WINNERS ? lastMasternodeWinner : lastBudgetItem;
            bool fTimedOut = false;
            if (fRegTest || nStage == SYNC_SPORKS)
                fTimedOut = fStageTimedOut;
            else if (nStage >= SYNC_LIST && nStage <= SYNC_BUDGET)
                fTimedOut = nLast == 0 ? fStageTimedOut : nLast < nStageEnd;
            if (fTimedOut) {
                LogPrintf("CMasternodeSync::Process - no peer left to ask, stage %d timed out\n", nStage);
                if (fRegTest) {
                    // On the regression-test network this is the case with no connected peer, so a
                    // lone node also finishes after its time-out.
                    FinishLocked();
                } else if (nLast == 0 && fPaymentEnforcement && (nStage == SYNC_LIST || nStage == SYNC_WINNERS)) {
                    LogPrintf("CMasternodeSync::Process - ERROR - Sync has failed, will retry later\n");
                    RequestedMasternodeAssets = SYNC_FAILED;
                    RequestedMasternodeAttempt = 0;
                    lastFailure = nNow;
                    nCountFailures++;
                } else {
                    GetNextAssetLocked();
                }
                // The wait text was set above, before the time-out was tested. Left in place,
                // GetSyncWait would report a finished sync as still waiting.
                if (RequestedMasternodeAssets == SYNC_FINISHED) strWait.clear();
            }
        }
    }

    // Sent outside the locks: the list's request takes the list's lock.
    for (const CSyncRequest& req : vRequests) {
        switch (req.kind) {
        case CSyncRequest::SPORKS:
            req.pnode->PushMessage("getsporks");
            break;
        case CSyncRequest::LIST:
            mnodeman.VmegUpdate(req.pnode);
            break;
        case CSyncRequest::WINNERS:
            // Sends the count read at the start of the step, so no further call to the list is
            // needed here.
            req.pnode->PushMessage("mnget", (int32_t)nEnabled);
            break;
        case CSyncRequest::WINNERS_AND_BUDGET:
            req.pnode->PushMessage("mnget", (int32_t)nEnabled);
            req.pnode->PushMessage("mnvs", uint256());
            break;
        case CSyncRequest::BUDGET:
            req.pnode->PushMessage("mnvs", uint256());
            break;
        }
        // Gives back the reference from AddRef. It kept the node object alive through the send
        // even if the peer was dropped after cs_vNodes was released.
        req.pnode->Release();
    }

    // The last stage just ended: the local masternode may start now that the list is complete.
    // On the regression-test network the sync ends straight after the sporks.
    if (nStageBefore != SYNC_FINISHED && RequestedMasternodeAssets == SYNC_FINISHED) activeMasternode.ManageStatus();
}
