// The budget manager, its superblock rules and its cache file.

#include "masternode-budget.h"

#include "base58.h"
#include "blockcheck.h"
#include "cachefile.h"
#include "chainparams.h"
#include "main.h"
#include "masternode-sync.h"
#include "masternodeman.h"
#include "net.h"
#include "protocol.h"
#include "script/standard.h"
#include "streams.h"
#include "util.h"
#include "utiltime.h"

#include <boost/filesystem/path.hpp>

#include <algorithm>

CBudgetManager budget;
CCriticalSection cs_budget;
std::map<uint256, int64_t> askedForSourceProposalOrBudget;
std::vector<CBudgetProposalBroadcast> vecImmatureBudgetProposals;
std::vector<CFinalizedBudgetBroadcast> vecImmatureFinalizedBudgets;

namespace {

/** A finalized budget pays nHeight. */
bool Covers(const CFinalizedBudget& finalizedBudget, int nHeight)
{
    return nHeight >= finalizedBudget.GetBlockStart() && nHeight <= finalizedBudget.GetBlockEnd();
}

} // namespace

CBudgetProposal* CBudgetManager::FindProposal(const std::string& strName)
{
    LOCK(cs);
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

CFinalizedBudget* CBudgetManager::FindFinalizedBudget(uint256 nHash)
{
    LOCK(cs);
    const auto it = mapFinalizedBudgets.find(nHash);
    return it == mapFinalizedBudgets.end() ? nullptr : &it->second;
}

bool CBudgetManager::AddProposal(CBudgetProposal& proposal)
{
    LOCK2(cs_main, cs);
    std::string strError;
    if (!proposal.IsValid(strError)) {
        LogPrintf("CBudgetManager::AddProposal - invalid budget proposal - %s\n", strError);
        return false;
    }
    const uint256 hash = proposal.GetHash();
    if (mapProposals.count(hash)) return false;
    mapProposals.emplace(hash, proposal);
    LogPrintf("CBudgetManager::AddProposal - proposal %s added\n", proposal.strName);
    return true;
}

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
    std::stable_sort(vBudgets.begin(), vBudgets.end(), [](const CFinalizedBudget* a, const CFinalizedBudget* b) {
        return a->GetVoteCount() > b->GetVoteCount();
    });
    return vBudgets;
}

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
                  if (a.second != b.second) return a.second > b.second;
                  return a.first->nFeeTxHash > b.first->nFeeTxHash;
              });

    std::vector<CBudgetProposal*> vBudget;
    const CBlockIndex* pindexPrev = chainActive.Tip();
    if (pindexPrev == nullptr) return vBudget;

    const int nCycle = GetBudgetPaymentCycleBlocks();
    const int nBlockStart = pindexPrev->nHeight - pindexPrev->nHeight % nCycle + nCycle;
    const int nBlockEnd = nBlockStart + nCycle - 1;
    const CAmount nTotalBudget = GetTotalBudget(nBlockStart);

    CAmount nBudgetAllocated = 0;
    for (const auto& entry : vProposals) {
        CBudgetProposal* pproposal = entry.first;
        if (pproposal->fValid && pproposal->nBlockStart <= nBlockStart && pproposal->nBlockEnd >= nBlockEnd &&
            pproposal->GetYeas() - pproposal->GetNays() > mnodeman.CountEnabled(ActiveProtocol()) / 10 &&
            pproposal->IsEstablished()) {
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

bool CBudgetManager::IsBudgetPaymentBlock(int nBlockHeight)
{
    LOCK2(cs_main, cs);
    int nHighestCount = -1;
    for (const auto& entry : mapFinalizedBudgets) {
        const CFinalizedBudget& finalizedBudget = entry.second;
        if (finalizedBudget.GetVoteCount() > nHighestCount && Covers(finalizedBudget, nBlockHeight))
            nHighestCount = finalizedBudget.GetVoteCount();
    }
    // More than a twentieth of the enabled masternodes.
    return nHighestCount > mnodeman.CountEnabled(ActiveProtocol()) / 20;
}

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
        if (finalizedBudget.GetVoteCount() > nHighestCount - nEnabled / 10 && Covers(finalizedBudget, nBlockHeight)) {
            if (finalizedBudget.IsTransactionValid(txNew, nBlockHeight)) return true;
        }
    }
    return false;
}

void CBudgetManager::FillBlockPayee(CMutableTransaction& txNew, CAmount nFees, bool fProofOfStake)
{
    (void)nFees;
    LOCK2(cs_main, cs);
    const CBlockIndex* pindexPrev = chainActive.Tip();
    if (pindexPrev == nullptr) return;
    const int nHeight = pindexPrev->nHeight + 1;

    int nHighestCount = 0;
    CScript payee;
    CAmount nAmount = 0;
    for (const auto& entry : mapFinalizedBudgets) {
        const CFinalizedBudget& finalizedBudget = entry.second;
        if (finalizedBudget.GetVoteCount() > nHighestCount && Covers(finalizedBudget, nHeight)) {
            if (finalizedBudget.GetPayeeAndAmount(nHeight, payee, nAmount))
                nHighestCount = finalizedBudget.GetVoteCount();
        }
    }

    // Evaluated at the tip height, as block creation and the block check do for the new block.
    const CAmount blockValue = GetBlockValue(pindexPrev->nHeight);

    if (fProofOfStake) {
        if (nHighestCount > 0)
            txNew.vout.push_back(CTxOut(nAmount, payee));
        return;
    }

    if (txNew.vout.empty()) txNew.vout.resize(1);
    txNew.vout[0].nValue = blockValue;
    if (nHighestCount > 0) {
        txNew.vout.resize(2);
        txNew.vout[1].scriptPubKey = payee;
        txNew.vout[1].nValue = nAmount;
        CTxDestination dest;
        ExtractDestination(payee, dest);
        LogPrintf("CBudgetManager::FillBlockPayee - Budget payment to %s for %lld\n", CNorvaneAddress(dest).ToString(), nAmount);
    }
}

std::string CBudgetManager::GetRequiredPaymentsString(int nBlockHeight)
{
    LOCK(cs);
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
        if (finalizedBudget.fValid) finalizedBudget.AutoCheck();
    }

    LogPrint("mnbudget", "CBudgetManager::CheckAndRemove - mapProposals cleanup - size: %d\n", mapProposals.size());
    for (auto& entry : mapProposals) {
        CBudgetProposal& proposal = entry.second;
        proposal.fValid = proposal.IsValid(strError);
        if (!strError.empty()) {
            LogPrintf("CBudgetManager::CheckAndRemove - invalid budget proposal %s - %s\n", proposal.strName, strError);
            strError = "";
        }
    }
    LogPrintf("CBudgetManager::CheckAndRemove - PASSED\n");
}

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

void CBudgetManager::ForgetSeen()
{
    LOCK(cs);
    mapSeenBudgets.clear();
    mapSeenBudgetVotes.clear();
    mapSeenFinalBudgets.clear();
    mapSeenFinalBudgetVotes.clear();
}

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
    if (mapOrphans.size() >= MAX_BUDGET_ORPHAN_VOTES && !mapOrphans.count(hash)) return;
    mapOrphans[hash] = vote;
    if (!askedForSourceProposalOrBudget.count(hash) && askedForSourceProposalOrBudget.size() < MAX_BUDGET_SOURCE_REQUESTS) {
        pfrom->PushMessage("mnvs", hash);
        askedForSourceProposalOrBudget[hash] = GetTime();
    }
}

} // namespace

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

void CBudgetManager::NewBlock()
{
    // The per-block upkeep comes with the budget messages; until then nothing is received to tend.
}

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

void CBudgetManager::ProcessMessage(CNode* pfrom, std::string& strCommand, CDataStream& vRecv)
{
    (void)pfrom;
    (void)strCommand;
    (void)vRecv;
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

void DumpBudgets()
{
    const int64_t nStart = GetTimeMillis();
    CBudgetDB budgetdb;
    CBudgetManager tempBudget;

    LogPrintf("Verifying budget.dat format...\n");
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
            LogPrintf("file format is unknown or invalid, please fix it manually\n");
            return;
        }
    }
    LogPrintf("Writting info to budget.dat...\n");
    budgetdb.Write(budget);
    LogPrintf("Budget dump finished  %dms\n", GetTimeMillis() - nStart);
}
