// The budget manager, its superblock rules and its cache file.

#include "masternode-budget.h"

#include "base58.h"
#include "blockcheck.h"
#include "cachefile.h"
#include "chainparams.h"
#include "blockstore.h"
#include "logratelimit.h"
#include "main.h"
#include "masternode-sync.h"
#include "masternodeman.h"
#include "net.h"
#include "protocol.h"
#include "random.h"
#include "txaccept.h"
#include "script/standard.h"
#include "streams.h"
#include "util.h"
#include "utiltime.h"

#include <boost/filesystem/path.hpp>

#include <algorithm>

// Collects budget proposals, finalized budgets and the votes on both, and derives from the votes
// what a block has to pay. ProcessMessage takes peers' objects through a fee test and a validity
// check into the maps, and parks votes whose object is unknown. NewBlock drives the periodic work:
// submission, announcing to peers, re-validation and retries of young fees. Block payments are
// read from the finalized budgets by vote count. Nested locks go in the order cs_budget, cs_main,
// the manager's cs, an object's cs. DumpBudgets and CBudgetDB carry the state over a restart.
CBudgetManager budget;
// Serialises ProcessMessage as a whole, since that method drops and retakes the manager's cs
// between its steps. It is taken before cs_main and cs, so code already holding either of those
// must not wait for it.
CCriticalSection cs_budget;
// Maps an object's hash to the GetTime() second at which a peer was asked for it. ParkOrphanVote
// adds entries under the manager's cs and NewBlock drops them after a day, which allows the same
// object to be asked for again.
std::map<uint256, int64_t> askedForSourceProposalOrBudget;
// Proposals that failed the fee test while their fee had at least one confirmation. They are not
// in the seen map at this point; NewBlock tests them again and either moves them into the manager
// or lets them go.
std::vector<CBudgetProposalBroadcast> vecImmatureBudgetProposals;
std::vector<CFinalizedBudgetBroadcast> vecImmatureFinalizedBudgets;

namespace {

/** A finalized budget pays nHeight. */
bool Covers(const CFinalizedBudget& finalizedBudget, int nHeight)
{
    // Both ends are inclusive: a budget with start 200 and end 204 covers the five heights 200 to
    // 204.
    return nHeight >= finalizedBudget.GetBlockStart() && nHeight <= finalizedBudget.GetBlockEnd();
}

} // namespace

// Names need not be unique, so among proposals of the same name the one with the most yes votes
// wins. On equal counts the first in hash order stays, because a later one must have strictly
// more. The pointer leads into mapProposals: it outlives the lock, but not the removal of its
// entry, for example by Clear.
CBudgetProposal* CBudgetManager::FindProposal(const std::string& strName)
{
    LOCK(cs);
    // Starts far below zero so that a proposal without a single yes vote is still found by its
    // name.
    int nYesCount = -99999;
    CBudgetProposal* pbudgetProposal = nullptr;
    for (auto& entry : mapProposals) {
        if (entry.second.strName == strName && entry.second.GetYeas() > nYesCount) {
            pbudgetProposal = &entry.second;
            nYesCount = pbudgetProposal->GetYeas();
        }
    }
    return pbudgetProposal;
}

CBudgetProposal* CBudgetManager::FindProposal(uint256 nHash)
{
    LOCK(cs);
    const auto it = mapProposals.find(nHash);
    return it == mapProposals.end() ? nullptr : &it->second;
}

// Returns null for an unknown hash. The pointer refers to the map's own entry, so changes made
// through it change the stored budget.
CFinalizedBudget* CBudgetManager::FindFinalizedBudget(uint256 nHash)
{
    LOCK(cs);
    const auto it = mapFinalizedBudgets.find(nHash);
    return it == mapFinalizedBudgets.end() ? nullptr : &it->second;
}

bool CBudgetManager::AddProposal(CBudgetProposal& proposal)
{
    // cs_main comes first because IsValid may need it for its fee test; taking it after cs would
    // invert the order the other methods use.
    LOCK2(cs_main, cs);
    std::string strError;
    if (!proposal.IsValid(strError)) {
        LogPrintf("CBudgetManager::AddProposal - invalid budget proposal - %s\n", strError);
        return false;
    }
    const uint256 hash = proposal.GetHash();
    // A known hash is refused rather than overwritten, which keeps the votes already collected on
    // the stored proposal. Callers relay just on a true result, so a duplicate is not sent round
    // again.
    if (mapProposals.count(hash)) return false;
    mapProposals.emplace(hash, proposal);
    LogPrintf("CBudgetManager::AddProposal - proposal %s added\n", proposal.strName);
    return true;
}

// Follows the same steps as AddProposal: false means either invalid or already stored, and the
// reason for an invalid budget is not logged or handed back.
bool CBudgetManager::AddFinalizedBudget(CFinalizedBudget& finalizedBudget)
{
    LOCK2(cs_main, cs);
    std::string strError;
    if (!finalizedBudget.IsValid(strError)) return false;
    const uint256 hash = finalizedBudget.GetHash();
    if (mapFinalizedBudgets.count(hash)) return false;
    mapFinalizedBudgets.emplace(hash, finalizedBudget);
    return true;
}

std::vector<CBudgetProposal*> CBudgetManager::GetAllProposals()
{
    LOCK(cs);
    std::vector<CBudgetProposal*> vProposals;
    for (auto& entry : mapProposals) {
        // Refreshes the proposal's state before it is handed out. Despite the method's name no map
        // entry goes away here, so walking the map stays valid.
        entry.second.CleanAndRemove(false);
        vProposals.push_back(&entry.second);
    }
    return vProposals;
}

std::vector<CFinalizedBudget*> CBudgetManager::GetFinalizedBudgets()
{
    LOCK(cs);
    std::vector<CFinalizedBudget*> vBudgets;
    for (auto& entry : mapFinalizedBudgets)
        vBudgets.push_back(&entry.second);
    // The map is walked in hash order and the sort is stable, so budgets with equal vote counts
    // keep that order and the result is repeatable.
    std::stable_sort(vBudgets.begin(), vBudgets.end(), [](const CFinalizedBudget* a, const CFinalizedBudget* b) {
        return a->GetVoteCount() > b->GetVoteCount();
    });
    return vBudgets;
}

// Chooses the proposals to be paid in the next cycle. They are ranked by net votes, then taken
// greedily while their amounts fit the total, and the amount granted is stored in each one
// examined. The result follows the ranking; it is empty without a chain tip. SubmitFinalBudget
// turns this list into the payments of a finalized budget, so nodes must reach the same order to
// build the same budget.
std::vector<CBudgetProposal*> CBudgetManager::GetBudget()
{
    LOCK2(cs_main, cs);

    std::vector<std::pair<CBudgetProposal*, int>> vProposals;
    for (auto& entry : mapProposals) {
        entry.second.CleanAndRemove(false);
        vProposals.push_back(std::make_pair(&entry.second, entry.second.GetYeas() - entry.second.GetNays()));
    }
    std::sort(vProposals.begin(), vProposals.end(),
              [](const std::pair<CBudgetProposal*, int>& a, const std::pair<CBudgetProposal*, int>& b) {
                  // Net votes decide, highest first: 30 yes and 5 no (25) goes ahead of 40 yes and
                  // 20 no (20). The fee transaction's hash breaks ties, so the order does not
                  // depend on how the sort treats equal elements.
                  if (a.second != b.second) return a.second > b.second;
                  return a.first->nFeeTxHash > b.first->nFeeTxHash;
              });

    std::vector<CBudgetProposal*> vBudget;
    const CBlockIndex* pindexPrev = chainActive.Tip();
    if (pindexPrev == nullptr) return vBudget;

    const int nCycle = GetBudgetPaymentCycleBlocks();
    // Start of the next cycle, strictly above the tip. With a cycle of 100 blocks, tip 250 gives
    // 250 - 50 + 100 = 300, and tip 300 gives 400, as the cycle beginning at 300 is already under
    // way. The end is then 399 or 499.
    const int nBlockStart = pindexPrev->nHeight - pindexPrev->nHeight % nCycle + nCycle;
    const int nBlockEnd = nBlockStart + nCycle - 1;
    const CAmount nTotalBudget = GetTotalBudget(nBlockStart);

    CAmount nBudgetAllocated = 0;
    for (const auto& entry : vProposals) {
        CBudgetProposal* pproposal = entry.first;
        // A proposal must span the whole coming cycle, not just part of it. Its net votes must
        // also exceed a tenth of the enabled masternodes in integer division: with 155 enabled the
        // limit is 15, so 16 net votes are the least that pass.
        if (pproposal->fValid && pproposal->nBlockStart <= nBlockStart && pproposal->nBlockEnd >= nBlockEnd &&
            pproposal->GetYeas() - pproposal->GetNays() > mnodeman.CountEnabled(ActiveProtocol()) / 10 &&
            pproposal->IsEstablished()) {
            // A proposal that does not fit is skipped without ending the loop, so a smaller one
            // ranked below it can still be paid. With a total of 7300 and amounts 5000, 3000 and
            // 2000 in rank order, the first and third are granted (7000) and the second gets 0.
            if (pproposal->nAmount + nBudgetAllocated <= nTotalBudget) {
                pproposal->SetAllotted(pproposal->nAmount);
                nBudgetAllocated += pproposal->nAmount;
                vBudget.push_back(pproposal);
            } else {
                pproposal->SetAllotted(0);
            }
        }
    }
    return vBudget;
}

// The sum that one cycle may hand out, the same for any height. Apart from the test network it is
// 0, so GetBudget grants nothing to a proposal with a positive amount there.
CAmount CBudgetManager::GetTotalBudget(int nHeight)
{
    (void)nHeight;
    {
        LOCK(cs_main);
        if (chainActive.Tip() == nullptr) return 0;
    }
    if (Params().NetworkID() == CBaseChainParams::TESTNET) return 7300 * COIN;
    return 0;
}

// Tells whether the finalized budgets have enough support for this height to be treated as a
// budget block. Just the best-supported budget covering the height counts; votes for different
// budgets are not added up.
bool CBudgetManager::IsBudgetPaymentBlock(int nBlockHeight)
{
    LOCK2(cs_main, cs);
    // Below zero so that a covering budget without votes is told apart from no covering budget.
    // Neither passes the final test, because the limit is at least 0 and must be exceeded.
    int nHighestCount = -1;
    for (const auto& entry : mapFinalizedBudgets) {
        const CFinalizedBudget& finalizedBudget = entry.second;
        if (finalizedBudget.GetVoteCount() > nHighestCount && Covers(finalizedBudget, nBlockHeight))
            nHighestCount = finalizedBudget.GetVoteCount();
    }
    // More than a twentieth of the enabled masternodes.
    return nHighestCount > mnodeman.CountEnabled(ActiveProtocol()) / 20;
}

// Accepts the transaction if it satisfies one of the leading finalized budgets for this height.
// More than one is tried because nodes may not have received the same votes yet, and a block built
// on a close runner-up should not be refused.
bool CBudgetManager::IsTransactionValid(const CTransaction& txNew, int nBlockHeight)
{
    LOCK2(cs_main, cs);
    int nHighestCount = 0;
    for (const auto& entry : mapFinalizedBudgets) {
        const CFinalizedBudget& finalizedBudget = entry.second;
        if (finalizedBudget.GetVoteCount() > nHighestCount && Covers(finalizedBudget, nBlockHeight))
            nHighestCount = finalizedBudget.GetVoteCount();
    }
    const int nEnabled = mnodeman.CountEnabled(ActiveProtocol());
    // At least a twentieth here: the payee rules ask only after IsBudgetPaymentBlock said yes.
    if (nHighestCount < nEnabled / 20) return false;

    for (auto& entry : mapFinalizedBudgets) {
        CFinalizedBudget& finalizedBudget = entry.second;
        // Budgets within a tenth of the enabled masternodes of the leader are tried. With 200
        // enabled and a leader at 30 votes, the bound is 30 - 20 = 10, so budgets from 11 votes up
        // qualify. The leader itself falls inside once there are at least ten enabled masternodes.
        if (finalizedBudget.GetVoteCount() > nHighestCount - nEnabled / 10 && Covers(finalizedBudget, nBlockHeight)) {
            if (finalizedBudget.IsTransactionValid(txNew, nBlockHeight)) return true;
        }
    }
    return false;
}

// Writes the payment of the best-voted finalized budget into the block being built on the tip. A
// budget needs at least one vote to be used, and on equal counts the first in hash order wins.
// Without such a budget, a proof-of-stake transaction is left as it was and a proof-of-work one
// gets just its reward.
void CBudgetManager::FillBlockPayee(CMutableTransaction& txNew, CAmount nFees, bool fProofOfStake)
{
    (void)nFees;
    LOCK2(cs_main, cs);
    const CBlockIndex* pindexPrev = chainActive.Tip();
    if (pindexPrev == nullptr) return;
    // The payment is looked up for the block being built, one above the tip.
    const int nHeight = pindexPrev->nHeight + 1;

    int nHighestCount = 0;
    CScript payee;
    CAmount nAmount = 0;
    for (const auto& entry : mapFinalizedBudgets) {
        const CFinalizedBudget& finalizedBudget = entry.second;
        if (finalizedBudget.GetVoteCount() > nHighestCount && Covers(finalizedBudget, nHeight)) {
            // The count rises only when the budget really names a payee for this height. One that
            // covers the height but has no payment for it therefore cannot push aside a budget
            // with fewer votes that has one.
            if (finalizedBudget.GetPayeeAndAmount(nHeight, payee, nAmount))
                nHighestCount = finalizedBudget.GetVoteCount();
        }
    }

    // Evaluated at the tip height, as block creation and the block check do for the new block.
    const CAmount blockValue = GetBlockValue(pindexPrev->nHeight);

    if (fProofOfStake) {
        // Appended after the outputs already there, so the stake outputs and their positions do
        // not change.
        if (nHighestCount > 0)
            txNew.vout.push_back(CTxOut(nAmount, payee));
        return;
    }

    if (txNew.vout.empty()) txNew.vout.resize(1);
    // The miner's output keeps the full block value; the budget payment comes as a second output
    // on top and is not subtracted from it.
    txNew.vout[0].nValue = blockValue;
    if (nHighestCount > 0) {
        // Sets the output count to exactly two: slot 0 for the reward and slot 1 for the payment.
        // Outputs beyond these would be cut off.
        txNew.vout.resize(2);
        txNew.vout[1].scriptPubKey = payee;
        txNew.vout[1].nValue = nAmount;
        CTxDestination dest;
        ExtractDestination(payee, dest);
        LogPrintf("CBudgetManager::FillBlockPayee - Budget payment to %s for %lld\n", CNorvaneAddress(dest).ToString(), nAmount);
    }
}

// Lists the proposal hashes that the covering finalized budgets would pay at this height,
// separated by commas. Vote counts play no part, so competing budgets all show up and the same
// proposal may appear more than once.
std::string CBudgetManager::GetRequiredPaymentsString(int nBlockHeight)
{
    LOCK(cs);
    // Doubles as the marker for "nothing found yet": the first hash replaces it, later ones are
    // appended. It is returned unchanged when no budget has a payment for the height.
    std::string strPayments = "unknown-budget";
    for (const auto& entry : mapFinalizedBudgets) {
        const CFinalizedBudget& finalizedBudget = entry.second;
        if (!Covers(finalizedBudget, nBlockHeight)) continue;
        CTxBudgetPayment payment;
        if (finalizedBudget.GetBudgetPaymentByBlock(nBlockHeight, payment)) {
            if (strPayments == "unknown-budget")
                strPayments = payment.nProposalHash.ToString();
            else
                strPayments += "," + payment.nProposalHash.ToString();
        } else {
            LogPrintf("CBudgetManager::GetRequiredPaymentsString - Couldn't find budget payment for block %d\n", nBlockHeight);
        }
    }
    return strPayments;
}

// Re-validates the stored objects and updates their fValid flags; nothing is erased. Sync and
// GetBudget pass over entries whose flag is false, and an entry can become valid again on a later
// pass. NewBlock runs this every 14 blocks, and CBudgetDB::Read after loading the cache.
void CBudgetManager::CheckAndRemove()
{
    // The fee tests take cs_main: it comes first.
    LOCK2(cs_main, cs);
    LogPrint("mnbudget", "CBudgetManager::CheckAndRemove\n");
    LogPrint("mnbudget", "CBudgetManager::CheckAndRemove - mapFinalizedBudgets cleanup - size: %d\n", mapFinalizedBudgets.size());

    std::string strError;
    for (auto& entry : mapFinalizedBudgets) {
        CFinalizedBudget& finalizedBudget = entry.second;
        finalizedBudget.fValid = finalizedBudget.IsValid(strError);
        LogPrintf("CBudgetManager::CheckAndRemove - pfinalizedBudget->IsValid - strError: %s\n", strError);
        // AutoCheck runs after the flag is set, and just for budgets that passed.
        if (finalizedBudget.fValid) finalizedBudget.AutoCheck();
    }

    LogPrint("mnbudget", "CBudgetManager::CheckAndRemove - mapProposals cleanup - size: %d\n", mapProposals.size());
    for (auto& entry : mapProposals) {
        CBudgetProposal& proposal = entry.second;
        proposal.fValid = proposal.IsValid(strError);
        if (!strError.empty()) {
            LogPrintf("CBudgetManager::CheckAndRemove - invalid budget proposal %s - %s\n", proposal.strName, strError);
            // Emptied so that one proposal's error is not reported again for the next.
            strError = "";
        }
    }
    LogPrintf("CBudgetManager::CheckAndRemove - PASSED\n");
}

// Empties the stored objects, the seen maps and the parked votes. The file's globals, the known
// fee transactions and the submission mark are left alone, so a fee already paid is still
// remembered. Pointers from the Find and Get methods are invalid afterwards.
void CBudgetManager::Clear()
{
    LOCK(cs);
    LogPrintf("Budget object cleared\n");
    mapProposals.clear();
    mapFinalizedBudgets.clear();
    mapSeenBudgets.clear();
    mapSeenBudgetVotes.clear();
    mapSeenFinalBudgets.clear();
    mapSeenFinalBudgetVotes.clear();
    mapOrphanBudgetVotes.clear();
    mapOrphanFinalBudgetVotes.clear();
}

// Drops the record of what was received while keeping the proposals, budgets and their votes.
// Peers can then send the same items again without being turned away as duplicates. The seen maps
// also drive Sync and GetSeenItem, so forgotten items are not announced or served until they are
// received anew.
void CBudgetManager::ForgetSeen()
{
    LOCK(cs);
    mapSeenBudgets.clear();
    mapSeenBudgetVotes.clear();
    mapSeenFinalBudgets.clear();
    mapSeenFinalBudgetVotes.clear();
}

// Marks the votes of valid, seen objects as not yet announced, so the next incremental Sync
// includes them again. It finds the objects through the seen maps and thus has to run before
// ForgetSeen.
void CBudgetManager::ResetSync()
{
    LOCK(cs);
    for (const auto& entry : mapSeenBudgets) {
        const auto it = mapProposals.find(entry.first);
        if (it == mapProposals.end() || !it->second.fValid) continue;
        LOCK(it->second.cs);
        for (auto& vote : it->second.mapVotes)
            vote.second.fSynced = false;
    }
    for (const auto& entry : mapSeenFinalBudgets) {
        const auto it = mapFinalizedBudgets.find(entry.first);
        if (it == mapFinalizedBudgets.end() || !it->second.fValid) continue;
        LOCK(it->second.cs);
        for (auto& vote : it->second.mapVotes)
            vote.second.fSynced = false;
    }
}

namespace {

/**
 * The orphan and ask-for-source steps UpdateProposal and UpdateFinalizedBudget share, within the
 * caps: a full orphan map takes no vote for a further object, and once the requests are at
 * their cap no further source is asked for until the upkeep forgets old ones. Caller holds
 * budget.cs.
 */
template <typename Vote>
void ParkOrphanVote(std::map<uint256, Vote>& mapOrphans, const uint256& hash, const Vote& vote, CNode* pfrom)
{
    // At the cap a vote for a hash already parked still gets in, since it replaces that entry and
    // the map does not grow.
    if (mapOrphans.size() >= MAX_BUDGET_ORPHAN_VOTES && !mapOrphans.count(hash)) return;
    // There is one slot per object hash, so a later vote for the same unknown object takes the
    // place of the earlier one.
    mapOrphans[hash] = vote;
    if (!askedForSourceProposalOrBudget.count(hash) && askedForSourceProposalOrBudget.size() < MAX_BUDGET_SOURCE_REQUESTS) {
        // Asks the sending peer for this one object by its hash; the peer answers through its own
        // Sync with nProp set. The recorded time stops further votes for the same object from
        // repeating the request.
        pfrom->PushMessage("mnvs", hash);
        askedForSourceProposalOrBudget[hash] = GetTime();
    }
}

} // namespace

// Applies a vote to its proposal, or parks it when the proposal is unknown. A null pfrom means
// there is nobody to ask: the vote is then neither parked nor requested, which CheckOrphanVotes
// relies on. True means the proposal accepted the vote, and the caller may relay it.
bool CBudgetManager::UpdateProposal(CBudgetVote& vote, CNode* pfrom, std::string& strError)
{
    LOCK(cs);
    const auto it = mapProposals.find(vote.nProposalHash);
    if (it != mapProposals.end()) return it->second.AddOrUpdateVote(vote, strError);
    if (pfrom == nullptr) {
        strError = "Proposal not found!";
        return false;
    }
    // Votes for objects not yet known during the sync are not kept: the sync brings the objects.
    if (!masternodeSync.IsSynced()) return false;
    LogPrintf("CBudgetManager::UpdateProposal - Unknown proposal %d, asking for source proposal\n", vote.nProposalHash.ToString());
    ParkOrphanVote(mapOrphanBudgetVotes, vote.nProposalHash, vote, pfrom);
    strError = "Proposal not found!";
    return false;
}

// The counterpart of UpdateProposal for finalized budgets, with the same meaning of a null pfrom
// and of the result. While the node is not synced, it returns false for an unknown budget without
// touching strError.
bool CBudgetManager::UpdateFinalizedBudget(CFinalizedBudgetVote& vote, CNode* pfrom, std::string& strError)
{
    LOCK(cs);
    const auto it = mapFinalizedBudgets.find(vote.nBudgetHash);
    if (it != mapFinalizedBudgets.end()) return it->second.AddOrUpdateVote(vote, strError);
    if (pfrom == nullptr) {
        strError = "Finalized Budget not found!";
        return false;
    }
    if (!masternodeSync.IsSynced()) return false;
    LogPrintf("CBudgetManager::UpdateFinalizedBudget - Unknown Finalized Proposal %s, asking for source budget\n",
              vote.nBudgetHash.ToString());
    ParkOrphanVote(mapOrphanFinalBudgetVotes, vote.nBudgetHash, vote, pfrom);
    strError = "Finalized Budget not found!";
    return false;
}

// Tries the parked votes again after a new object has come in. A vote leaves the map once its
// object accepts it; otherwise it stays and keeps its slot under the cap.
void CBudgetManager::CheckOrphanVotes()
{
    LOCK(cs);
    std::string strError;
    for (auto it = mapOrphanBudgetVotes.begin(); it != mapOrphanBudgetVotes.end();) {
        // The null peer keeps UpdateProposal from parking the vote again, so the map being walked
        // is not written to during the walk. It takes cs a second time, which the recursive lock
        // allows.
        if (UpdateProposal(it->second, nullptr, strError)) {
            LogPrintf("CBudgetManager::CheckOrphanVotes - Proposal/Budget is known, activating and removing orphan vote\n");
            it = mapOrphanBudgetVotes.erase(it);
        } else {
            ++it;
        }
    }
    for (auto it = mapOrphanFinalBudgetVotes.begin(); it != mapOrphanFinalBudgetVotes.end();) {
        if (UpdateFinalizedBudget(it->second, nullptr, strError)) {
            LogPrintf("CBudgetManager::CheckOrphanVotes - Proposal/Budget is known, activating and removing orphan vote\n");
            it = mapOrphanFinalBudgetVotes.erase(it);
        } else {
            ++it;
        }
    }
}

namespace {

/** Announces the valid objects of a seen map that the store holds valid, and their valid votes; the count. Caller holds budget.cs. */
template <typename Seen, typename Store>
int AnnounceSeen(CNode* pfrom, const Seen& mapSeen, Store& mapStore, const uint256& nProp, bool fOnlyUnsynced,
                 int nObjectType, int nVoteType)
{
    int nCount = 0;
    for (const auto& entry : mapSeen) {
        const auto it = mapStore.find(entry.first);
        if (it == mapStore.end() || !it->second.fValid) continue;
        // A zero nProp asks for everything; any other value limits the answer to the object with
        // that hash and its votes.
        if (nProp != 0 && entry.first != nProp) continue;
        pfrom->PushInventory(CInv(nObjectType, it->second.GetHash()));
        nCount++;
        LOCK(it->second.cs);
        for (const auto& vote : it->second.mapVotes) {
            // Invalid votes are held back, and in an incremental run also those already announced.
            // The object itself is announced in both kinds of run, even if none of its votes are.
            if (!vote.second.fValid || (fOnlyUnsynced && vote.second.fSynced)) continue;
            pfrom->PushInventory(CInv(nVoteType, vote.second.GetHash()));
            nCount++;
        }
    }
    return nCount;
}

// Sets fSynced on the valid votes of the objects AnnounceSeen would offer. The flag belongs to the
// vote and not to a peer, so it may be set only after the votes have been offered to the connected
// peers in turn.
template <typename Seen, typename Store>
void MarkSeenVotes(const Seen& mapSeen, Store& mapStore)
{
    for (const auto& entry : mapSeen) {
        const auto it = mapStore.find(entry.first);
        if (it == mapStore.end() || !it->second.fValid) continue;
        LOCK(it->second.cs);
        for (auto& vote : it->second.mapVotes)
            if (vote.second.fValid) vote.second.fSynced = true;
    }
}

/** Retry counts of the immature objects, by hash. Guarded by budget.cs. */
std::map<uint256, int> mapImmatureRetries;

/**
 * Keeps a received object whose fee is still too young for a later retry: once per hash, and
 * only while the list is below its cap, so repeats from peers cannot grow it. Caller holds budget.cs.
 */
template <typename Broadcast>
void QueueImmature(std::vector<Broadcast>& vec, const Broadcast& obj)
{
    // The scan recomputes the hash of the entries already queued; the cap on the list bounds that
    // cost.
    const uint256 hash = obj.GetHash();
    for (const Broadcast& b : vec)
        if (b.GetHash() == hash) return;
    if (vec.size() >= MAX_BUDGET_IMMATURE) return;
    vec.push_back(obj);
}

/** Whether an immature entry whose fee still fails has had its last retry (then forgets its count). Caller holds budget.cs. */
bool ImmatureExpired(const uint256& hash)
{
    // The first failed retry creates the count at 0 and raises it to 1. With a limit of 3, the
    // first two failures keep the entry and the third lets it go. Erasing the count here stops the
    // map from outgrowing the list.
    if (++mapImmatureRetries[hash] < MAX_BUDGET_IMMATURE_RETRIES) return false;
    mapImmatureRetries.erase(hash);
    return true;
}

} // namespace

// Answers a peer's "mnvs" request and also serves the incremental announcements of NewBlock.
// Proposals and finalized budgets go out as two separate rounds. Only inventory is pushed; the
// data follows when the peer asks for it.
void CBudgetManager::Sync(CNode* pfrom, uint256 nProp, bool fOnlyUnsynced)
{
    LOCK(cs);
    int nCount = AnnounceSeen(pfrom, mapSeenBudgets, mapProposals, nProp, fOnlyUnsynced, MSG_MN_BUDGET_PROPOSAL, MSG_MN_BUDGET_VOTE);
    // Sent after the announcements with their number, objects and votes together, and also when it
    // is 0, so the peer learns that this round is complete.
    pfrom->PushMessage("ssc", (int)SYNC_BUDGET_PROPOSALS, nCount);
    LogPrint("mnbudget", "CBudgetManager::Sync - sent %d items\n", nCount);
    nCount = AnnounceSeen(pfrom, mapSeenFinalBudgets, mapFinalizedBudgets, nProp, fOnlyUnsynced, MSG_MN_BUDGET_FINALIZED,
                          MSG_MN_BUDGET_FINALIZED_VOTE);
    pfrom->PushMessage("ssc", (int)SYNC_BUDGET_FINALIZED, nCount);
    LogPrint("mnbudget", "CBudgetManager::Sync - sent %d items\n", nCount);
}

void CBudgetManager::MarkSynced()
{
    LOCK(cs);
    MarkSeenVotes(mapSeenBudgets, mapProposals);
    MarkSeenVotes(mapSeenFinalBudgets, mapFinalizedBudgets);
}

// The per-block upkeep. A possible submission is tried on each call once the budget sync stage is
// passed; the rest runs at heights divisible by 14. Skipping a pass on a busy lock does no lasting
// harm, as the retries, flags and request times stay for a later one.
void CBudgetManager::NewBlock()
{
    if (masternodeSync.RequestedMasternodeAssets <= SYNC_BUDGET) return;
    // Before any lock is held: paying the fee takes the wallet's lock, which RPC callers hold
    // when they enter the manager.
    if (strBudgetMode == "suggest") SubmitFinalBudget();

    // The re-validation runs fee tests, which need cs_main before cs; a busy lock skips this block.
    TRY_LOCK(cs_main, lockMain);
    if (!lockMain) return;
    TRY_LOCK(cs, lockBudget);
    if (!lockBudget) return;

    const int nHeight = chainActive.Height();
    if (nHeight < 0 || nHeight % 14 != 0) return;

    if (masternodeSync.IsSynced()) {
        LogPrintf("CBudgetManager::NewBlock - incremental sync started\n");
        // On average one in 1440 of these passes starts over: votes are marked unannounced and the
        // seen maps emptied. The random draw keeps nodes from doing so at the same height.
        if (nHeight % 1440 == (int)GetRand(1440)) {
            ResetSync();
            ForgetSeen();
        }
        LOCK(cs_vNodes);
        for (CNode* pnode : vNodes)
            if (pnode->nVersion >= ActiveProtocol()) Sync(pnode, uint256(), true);
        // Comes after the loop over the peers: marking earlier would hide the votes from those not
        // yet served.
        MarkSynced();
    }

    CheckAndRemove();

    LogPrintf("CBudgetManager::NewBlock - askedForSourceProposalOrBudget cleanup - size: %d\n", askedForSourceProposalOrBudget.size());
    const int64_t nNow = GetTime();
    for (auto it = askedForSourceProposalOrBudget.begin(); it != askedForSourceProposalOrBudget.end();) {
        // A request a day old (86400 seconds) is forgotten. That frees a place under the cap and
        // lets the next orphan vote ask for its object again.
        if (it->second <= nNow - 86400)
            it = askedForSourceProposalOrBudget.erase(it);
        else
            ++it;
    }

    LogPrintf("CBudgetManager::NewBlock - mapProposals cleanup - size: %d\n", mapProposals.size());
    for (auto& entry : mapProposals)
        entry.second.CleanAndRemove(false);
    LogPrintf("CBudgetManager::NewBlock - mapFinalizedBudgets cleanup - size: %d\n", mapFinalizedBudgets.size());
    for (auto& entry : mapFinalizedBudgets)
        entry.second.CleanAndRemove(false);

    // An entry whose fee never matures (the transaction was dropped) is let go after its last retry.
    LogPrintf("CBudgetManager::NewBlock - vecImmatureBudgetProposals cleanup - size: %d\n", vecImmatureBudgetProposals.size());
    // Erasing returns the next iterator, so the loop advances either there or by hand. prop refers
    // into the vector and is not used after its entry is erased.
    for (auto it = vecImmatureBudgetProposals.begin(); it != vecImmatureBudgetProposals.end();) {
        CBudgetProposalBroadcast& prop = *it;
        const uint256 hash = prop.GetHash();
        std::string strError;
        int nConf = 0;
        if (!IsBudgetCollateralValid(prop.nFeeTxHash, hash, strError, prop.nTime, nConf)) {
            if (ImmatureExpired(hash))
                it = vecImmatureBudgetProposals.erase(it);
            else
                ++it;
            continue;
        }
        // The fee has passed, so the retry count is dropped whatever the checks below decide. From
        // here on the entry leaves the list in either case: added, already known or invalid.
        mapImmatureRetries.erase(hash);
        if (!prop.IsValid(strError)) {
            LogPrintf("mprop (immature) - invalid budget proposal - %s\n", strError);
        } else {
            CBudgetProposal proposal(prop);
            if (AddProposal(proposal)) prop.Relay();
            LogPrintf("mprop (immature) - new budget - %s\n", hash.ToString());
        }
        it = vecImmatureBudgetProposals.erase(it);
    }

    LogPrintf("CBudgetManager::NewBlock - vecImmatureFinalizedBudgets cleanup - size: %d\n", vecImmatureFinalizedBudgets.size());
    // Works as the loop above does for proposals, and shares its retry counts, which are keyed by
    // hash alone.
    for (auto it = vecImmatureFinalizedBudgets.begin(); it != vecImmatureFinalizedBudgets.end();) {
        CFinalizedBudgetBroadcast& fb = *it;
        const uint256 hash = fb.GetHash();
        std::string strError;
        int nConf = 0;
        if (!IsBudgetCollateralValid(fb.nFeeTxHash, hash, strError, fb.nTime, nConf)) {
            if (ImmatureExpired(hash))
                it = vecImmatureFinalizedBudgets.erase(it);
            else
                ++it;
            continue;
        }
        mapImmatureRetries.erase(hash);
        if (!fb.IsValid(strError)) {
            LogPrintf("fbs (immature) - invalid finalized budget - %s\n", strError);
        } else {
            LogPrintf("fbs (immature) - new finalized budget - %s\n", hash.ToString());
            CFinalizedBudget finalizedBudget(fb);
            if (AddFinalizedBudget(finalizedBudget)) fb.Relay();
        }
        it = vecImmatureFinalizedBudgets.erase(it);
    }

    LogPrintf("CBudgetManager::NewBlock - PASSED\n");
}

// Builds the finalized budget for the next cycle, pays its fee and publishes it once the fee is
// deep enough. This spreads over several blocks: a call that cannot go on yet returns without
// setting nSubmittedHeight, and a later block resumes with the fee already recorded. Callers must
// not hold cs_main or cs, because the wallet is used here with both released.
void CBudgetManager::SubmitFinalBudget()
{
    int nHeight;
    {
        TRY_LOCK(cs_main, lockMain);
        if (!lockMain || chainActive.Tip() == nullptr) return;
        nHeight = chainActive.Height();
    }
    const int nCycle = GetBudgetPaymentCycleBlocks();
    const int nBlockStart = nHeight - nHeight % nCycle + nCycle;
    // One submission per cycle: the mark holds the start of the cycle last submitted for.
    if (nSubmittedHeight >= nBlockStart) return;
    // Submission opens shortly before the cycle begins. With a cycle of 300 blocks the window is 2
    // * 10 = 20 blocks, so for a start at 300 it opens at height 280.
    if (nBlockStart - nHeight > 2 * (nCycle / 30)) return;

    std::vector<CTxBudgetPayment> vecTxBudgetPayments;
    {
        // Both locks stay held while the payments are copied out, so the pointers from GetBudget
        // and the amounts it has just granted cannot change in between. Later steps work on the
        // copies.
        LOCK2(cs_main, cs);
        for (const CBudgetProposal* pproposal : GetBudget())
            vecTxBudgetPayments.push_back(CTxBudgetPayment(pproposal->GetHash(), pproposal->payee, pproposal->GetAllotted()));
    }
    if (vecTxBudgetPayments.empty()) {
        LogPrintf("CBudgetManager::SubmitFinalBudget - Found No Proposals For Period\n");
        return;
    }

    // Computed before a fee transaction exists, because the fee is found or paid for this very
    // hash. The finished broadcast is stored under the same key, so the hash must not depend on
    // the fee's id.
    const uint256 hash = CFinalizedBudgetBroadcast("main", nBlockStart, vecTxBudgetPayments, uint256()).GetHash();
    uint256 txidFee;
    bool fKnownFee;
    {
        LOCK(cs);
        if (mapSeenFinalBudgets.count(hash)) {
            LogPrintf("CBudgetManager::SubmitFinalBudget - Budget already exists - %s\n", hash.ToString());
            // A budget with the same hash, from a peer or an earlier run, makes a submission of
            // our own needless. The mark ends the attempts for this cycle before any fee is paid.
            nSubmittedHeight = nBlockStart;
            return;
        }
        const auto it = mapFeeTxids.find(hash);
        fKnownFee = it != mapFeeTxids.end();
        if (fKnownFee) txidFee = it->second;
    }

    if (!fKnownFee) {
        // A fee paid before a restart is found in the wallet and not paid again.
        std::string strError;
        // The order matters: FindFee comes first and PayFee is reached just when nothing was
        // found. Without a wallet, or if paying fails, nothing is recorded and the next block
        // tries again.
        if (pFeeWallet == nullptr ||
            (!pFeeWallet->FindFee(hash, txidFee) && !pFeeWallet->PayFee(hash, txidFee, strError))) {
            LogPrintf("CBudgetManager::SubmitFinalBudget - Can't make collateral transaction\n");
            return;
        }
        LOCK(cs);
        // Remembered at once, since the confirmations take several blocks and each call until then
        // must find this fee instead of paying another.
        mapFeeTxids[hash] = txidFee;
    }

    CTransaction txCollateral;
    uint256 hashBlock;
    if (!GetTransaction(txidFee, txCollateral, hashBlock, true)) {
        LogPrintf("CBudgetManager::SubmitFinalBudget - Can't find collateral tx %s", txidFee.ToString());
        return;
    }
    int nConf = GetFLConfirmations(txidFee);
    {
        LOCK(cs_main);
        const BlockMap::iterator mi = mapBlockIndex.find(hashBlock);
        // Adds the depth in the active chain, counting the fee's own block: at height 105 a fee
        // mined at 100 adds 6. A block outside the active chain adds nothing.
        if (mi != mapBlockIndex.end() && mi->second != nullptr && chainActive.Contains(mi->second))
            nConf += chainActive.Height() - mi->second->nHeight + 1;
    }
    // Asks for one confirmation more than BUDGET_FEE_CONFIRMATIONS; if that were 6, the budget
    // would go out at 7.
    if (nConf < BUDGET_FEE_CONFIRMATIONS + 1) {
        LogPrintf("CBudgetManager::SubmitFinalBudget - Collateral requires at least %d confirmations - %s - %d confirmations\n",
                  BUDGET_FEE_CONFIRMATIONS + 1, txidFee.ToString(), nConf);
        return;
    }

    CFinalizedBudgetBroadcast finalizedBudgetBroadcast("main", nBlockStart, vecTxBudgetPayments, txidFee);
    std::string strError;
    if (!finalizedBudgetBroadcast.IsValid(strError)) {
        LogPrintf("CBudgetManager::SubmitFinalBudget - Invalid finalized budget - %s \n", strError);
        return;
    }

    LOCK2(cs_main, cs);
    // Stored as seen so that GetSeenItem can serve it to peers that ask, and so that a copy coming
    // back is recognised as a duplicate.
    mapSeenFinalBudgets.emplace(hash, finalizedBudgetBroadcast);
    finalizedBudgetBroadcast.Relay();
    CFinalizedBudget finalizedBudget(finalizedBudgetBroadcast);
    AddFinalizedBudget(finalizedBudget);
    nSubmittedHeight = nBlockStart;
    LogPrintf("CBudgetManager::SubmitFinalBudget - Done! %s\n", hash.ToString());
}

// Looks an item up by inventory type and hash. With a null pss it just tells whether the item is
// known; otherwise the item is also serialized into the stream. It reads the seen maps, not the
// stores, so objects found invalid after their fee passed are served too.
bool CBudgetManager::GetSeenItem(int nInvType, const uint256& hash, CDataStream* pss) const
{
    LOCK(cs);
    switch (nInvType) {
    case MSG_MN_BUDGET_VOTE: {
        const auto it = mapSeenBudgetVotes.find(hash);
        if (it == mapSeenBudgetVotes.end()) return false;
        if (pss) *pss << it->second;
        return true;
    }
    case MSG_MN_BUDGET_PROPOSAL: {
        const auto it = mapSeenBudgets.find(hash);
        if (it == mapSeenBudgets.end()) return false;
        if (pss) *pss << it->second;
        return true;
    }
    case MSG_MN_BUDGET_FINALIZED: {
        const auto it = mapSeenFinalBudgets.find(hash);
        if (it == mapSeenFinalBudgets.end()) return false;
        if (pss) *pss << it->second;
        return true;
    }
    case MSG_MN_BUDGET_FINALIZED_VOTE: {
        const auto it = mapSeenFinalBudgetVotes.find(hash);
        if (it == mapSeenFinalBudgetVotes.end()) return false;
        if (pss) *pss << it->second;
        return true;
    }
    default:
        return false;
    }
}

// Handles the five budget messages. The three steps for objects and votes are the same: drop what
// is already seen, check it, then store and relay what is new. Nothing is processed before the
// chain is synced. A malformed payload throws from the stream read and leaves the maps unchanged.
void CBudgetManager::ProcessMessage(CNode* pfrom, std::string& strCommand, CDataStream& vRecv)
{
    if (strCommand != "mnvs" && strCommand != "mprop" && strCommand != "mvote" && strCommand != "fbs" && strCommand != "fbvote")
        return;
    if (fLiteMode || !masternodeSync.IsBlockchainSynced()) return;

    // The fee tests take cs_main, so the manager's cs is taken only around the map changes.
    LOCK(cs_budget);

    if (strCommand == "mnvs") {
        uint256 nProp;
        vRecv >> nProp;
        // On the main network a peer may ask for the full list once; a repeat costs it 20 points.
        // Requests for a single hash are not limited, as orphan votes cause them in normal use.
        if (Params().NetworkID() == CBaseChainParams::MAIN && nProp == 0) {
            if (pfrom->HasFulfilledRequest("mnvs")) {
                LogPeerPrintf("mnbudget", "mnvs - peer already asked me for the list\n");
                Misbehaving(pfrom->GetId(), 20);
                return;
            }
            pfrom->FulfilledRequest("mnvs");
        }
        Sync(pfrom, nProp);
        LogPeerPrintf("mnbudget", "mnvs - Sent Masternode votes to %s\n", pfrom->addr.ToString());
        return;
    }

    if (strCommand == "mprop") {
        CBudgetProposalBroadcast prop;
        vRecv >> prop;
        const uint256 hash = prop.GetHash();
        {
            LOCK(cs);
            if (mapSeenBudgets.count(hash)) {
                // A duplicate still counts as sync progress, as several peers answer with the same
                // items.
                masternodeSync.AddedBudgetItem(hash);
                return;
            }
        }
        std::string strError;
        int nConf = 0;
        if (!IsBudgetCollateralValid(prop.nFeeTxHash, hash, strError, prop.nTime, nConf)) {
            LogPeerPrintf("mnbudget", "Proposal FeeTX is not valid - %s - %s\n", prop.nFeeTxHash.ToString(), strError);
            // Kept for a retry if the fee has at least one confirmation. Otherwise the proposal is
            // dropped without becoming seen, so a later copy gets a fresh test.
            if (nConf >= 1) {
                LOCK(cs);
                QueueImmature(vecImmatureBudgetProposals, prop);
            }
            return;
        }
        {
            LOCK(cs);
            // Becomes seen once the fee holds, before the validity check. A proposal that then
            // fails is not checked again each time a peer repeats it.
            mapSeenBudgets.emplace(hash, prop);
        }
        if (!prop.IsValid(strError)) {
            LogPeerPrintf("mnbudget", "mprop - invalid budget proposal - %s\n", strError);
            return;
        }
        CBudgetProposal proposal(prop);
        if (AddProposal(proposal)) prop.Relay();
        masternodeSync.AddedBudgetItem(hash);
        LogPeerPrintf("mnbudget", "mprop - new budget - %s\n", hash.ToString());
        // Votes can arrive before their proposal; those parked for it are applied now that it is
        // in the map.
        CheckOrphanVotes();
        return;
    }

    if (strCommand == "mvote") {
        CBudgetVote vote;
        vRecv >> vote;
        vote.fValid = true;
        const uint256 hash = vote.GetHash();
        {
            LOCK(cs);
            if (mapSeenBudgetVotes.count(hash)) {
                masternodeSync.AddedBudgetItem(hash);
                return;
            }
        }
        // The vote is not marked seen here, so it can be processed when it comes again after the
        // masternode has become known.
        if (mnodeman.Find(vote.vin) == nullptr) {
            LogPrint("mnbudget", "mvote - unknown masternode - vin: %s\n", vote.vin.ToString());
            mnodeman.AskForMN(pfrom, vote.vin);
            return;
        }
        // Only a vote whose signature holds becomes seen: a forged copy must not shadow the real one.
        if (!vote.SignatureValid(true)) {
            LogPeerPrintf("mnbudget", "mvote - signature invalid\n");
            if (masternodeSync.IsSynced()) Misbehaving(pfrom->GetId(), 20);
            mnodeman.AskForMN(pfrom, vote.vin);
            return;
        }
        {
            LOCK(cs);
            // Also done when the proposal is still unknown. Repeats are then dropped as seen, and
            // the vote takes effect through its parked copy once the proposal arrives.
            mapSeenBudgetVotes.emplace(hash, vote);
        }
        std::string strError;
        if (UpdateProposal(vote, pfrom, strError)) {
            vote.Relay();
            masternodeSync.AddedBudgetItem(hash);
        }
        LogPeerPrintf("mnbudget", "mvote - new budget vote - %s\n", hash.ToString());
        return;
    }

    if (strCommand == "fbs") {
        CFinalizedBudgetBroadcast fb;
        vRecv >> fb;
        const uint256 hash = fb.GetHash();
        {
            LOCK(cs);
            // From here the path matches that of "mprop", with the finalized-budget maps and queue
            // in place of the proposal ones.
            if (mapSeenFinalBudgets.count(hash)) {
                masternodeSync.AddedBudgetItem(hash);
                return;
            }
        }
        std::string strError;
        int nConf = 0;
        if (!IsBudgetCollateralValid(fb.nFeeTxHash, hash, strError, fb.nTime, nConf)) {
            LogPeerPrintf("mnbudget", "Finalized Budget FeeTX is not valid - %s - %s\n", fb.nFeeTxHash.ToString(), strError);
            if (nConf >= 1) {
                LOCK(cs);
                QueueImmature(vecImmatureFinalizedBudgets, fb);
            }
            return;
        }
        {
            LOCK(cs);
            mapSeenFinalBudgets.emplace(hash, fb);
        }
        if (!fb.IsValid(strError)) {
            LogPeerPrintf("mnbudget", "fbs - invalid finalized budget - %s\n", strError);
            return;
        }
        LogPeerPrintf("mnbudget", "fbs - new finalized budget - %s\n", hash.ToString());
        CFinalizedBudget finalizedBudget(fb);
        if (AddFinalizedBudget(finalizedBudget)) fb.Relay();
        masternodeSync.AddedBudgetItem(hash);
        CheckOrphanVotes();
        return;
    }

    // "fbvote"
    CFinalizedBudgetVote vote;
    // The command test at the top leaves "fbvote" as the only one that can reach this point.
    vRecv >> vote;
    vote.fValid = true;
    const uint256 hash = vote.GetHash();
    {
        LOCK(cs);
        if (mapSeenFinalBudgetVotes.count(hash)) {
            masternodeSync.AddedBudgetItem(hash);
            return;
        }
    }
    if (mnodeman.Find(vote.vin) == nullptr) {
        LogPrint("mnbudget", "fbvote - unknown masternode - vin: %s\n", vote.vin.ToString());
        mnodeman.AskForMN(pfrom, vote.vin);
        return;
    }
    if (!vote.SignatureValid(true)) {
        LogPeerPrintf("mnbudget", "fbvote - signature invalid\n");
        if (masternodeSync.IsSynced()) Misbehaving(pfrom->GetId(), 20);
        mnodeman.AskForMN(pfrom, vote.vin);
        return;
    }
    {
        LOCK(cs);
        mapSeenFinalBudgetVotes.emplace(hash, vote);
    }
    std::string strError;
    // A vote parked for an unknown budget also gives false here, so it is logged as rejected and
    // not relayed.
    if (UpdateFinalizedBudget(vote, pfrom, strError)) {
        vote.Relay();
        masternodeSync.AddedBudgetItem(hash);
        LogPeerPrintf("mnbudget", "fbvote - new finalized budget vote - %s\n", hash.ToString());
    } else {
        LogPeerPrintf("mnbudget", "fbvote - rejected finalized budget vote - %s - %s\n", hash.ToString(), strError);
    }
}

std::string CBudgetManager::ToString() const
{
    LOCK(cs);
    return strprintf("Proposals: %d, Budgets: %d, Seen Budgets: %d, Seen Budget Votes: %d, Seen Final Budgets: %d, "
                     "Seen Final Budget Votes: %d",
                     (int)mapProposals.size(), (int)mapFinalizedBudgets.size(), (int)mapSeenBudgets.size(),
                     (int)mapSeenBudgetVotes.size(), (int)mapSeenFinalBudgets.size(), (int)mapSeenFinalBudgetVotes.size());
}

//
// budget.dat
//

CBudgetDB::CBudgetDB() : strFilePath((GetDataDir() / "budget.dat").string()), strMagic("MasternodeBudget") {}

// The manager is locked just while it is serialized into memory; the slower file write works on
// that copy and does not hold up other threads.
bool CBudgetDB::Write(const CBudgetManager& objToSave)
{
    const int64_t nStart = GetTimeMillis();
    CDataStream ssObject(SER_DISK, CACHE_FILE_VERSION);
    {
        LOCK(objToSave.cs);
        ssObject << objToSave;
    }
    if (!WriteCacheFileImage(strFilePath, strMagic, ssObject)) return false;
    LogPrintf("Written info to budget.dat  %dms\n", GetTimeMillis() - nStart);
    return true;
}

// Loads the cache into objToLoad and returns one of the CACHE_READ codes. A dry run stops after
// parsing, which is enough to judge the file's format; a normal load goes on to recompute the
// validity flags against the current chain.
int CBudgetDB::Read(CBudgetManager& objToLoad, bool fDryRun)
{
    const int64_t nStart = GetTimeMillis();
    int nResult;
    {
        LOCK(objToLoad.cs);
        nResult = ReadCacheFile(strFilePath, strMagic, "Invalid masternode cache magic message", objToLoad);
    }
    if (nResult != CACHE_READ_OK) return nResult;

    LogPrintf("Loaded info from budget.dat  %dms\n", GetTimeMillis() - nStart);
    LogPrintf("  %s\n", objToLoad.ToString());
    if (!fDryRun) {
        // Outside the manager's lock: the re-validation takes cs_main first.
        LogPrintf("Budget manager - cleaning....\n");
        objToLoad.CheckAndRemove();
        LogPrintf("Budget manager - result:\n");
        LogPrintf("  %s\n", objToLoad.ToString());
    }
    return CACHE_READ_OK;
}

// Saves the global manager, but first reads the existing file to learn what would be overwritten.
void DumpBudgets()
{
    const int64_t nStart = GetTimeMillis();
    CBudgetDB budgetdb;
    CBudgetManager tempBudget;

    LogPrintf("Verifying budget.dat format...\n");
    // The trial read goes into a temporary manager, so stale file data does not touch the live
    // one.
    const int nResult = budgetdb.Read(tempBudget, true);
    if (nResult == CACHE_READ_FILE_MISSING) {
        LogPrintf("Missing budgets file - budget.dat, will try to recreate\n");
    } else if (nResult != CACHE_READ_OK) {
        LogPrintf("Error reading budget.dat: ");
        if (nResult == CACHE_READ_BAD_FORMAT) {
            LogPrintf("magic is ok but data has invalid format, will try to recreate\n");
        } else if (CacheFileReplaceable(nResult)) {
            // A torn file (short, or its checksum wrong) is our own disposable data.
            LogPrintf("file is damaged, will try to recreate\n");
        } else {
            LogPrintf("file format is unknown or invalid, setting it aside\n");
        }
    }
    // Another kind's or network's file, or a directory in its place, is kept under another name.
    if (!PrepareCacheFileForDump(GetDataDir() / "budget.dat", nResult)) return;
    LogPrintf("Writting info to budget.dat...\n");
    budgetdb.Write(budget);
    LogPrintf("Budget dump finished  %dms\n", GetTimeMillis() - nStart);
}
