#include "masternode-budget.h"

#include "chainparams.h"
#include "primitives/transaction.h"
#include "util.h"

#include <boost/filesystem/operations.hpp>

CBudgetManager budget;

int GetBudgetPaymentCycleBlocks()
{
    if (Params().NetworkID() == CBaseChainParams::MAIN)
        return 43200;
    return 144;
}

bool CBudgetManager::IsBudgetPaymentBlock(int nBlockHeight)
{
    (void)nBlockHeight;
    LOCK(cs);
    return false;
}

bool CBudgetManager::IsTransactionValid(const CTransaction& txNew, int nBlockHeight)
{
    (void)txNew;
    (void)nBlockHeight;
    LOCK(cs);
    return true;
}

void CBudgetManager::FillBlockPayee(CMutableTransaction& txNew, CAmount nFees, bool fProofOfStake)
{
    (void)txNew;
    (void)nFees;
    (void)fProofOfStake;
    LOCK(cs);
}

void CBudgetManager::NewBlock()
{
    LOCK(cs);
}

bool CBudgetManager::GetSeenItem(int nInvType, const uint256& hash, CDataStream* pss) const
{
    (void)nInvType;
    (void)hash;
    (void)pss;
    LOCK(cs);
    return false;
}

void CBudgetManager::ProcessMessage(CNode* pfrom, std::string& strCommand, CDataStream& vRecv)
{
    (void)pfrom;
    (void)strCommand;
    (void)vRecv;
}

void CBudgetManager::ResetSync()
{
    LOCK(cs);
}

void CBudgetManager::ClearSeen()
{
    LOCK(cs);
}

void CBudgetManager::Clear()
{
    LOCK(cs);
    LogPrintf("Budget object cleared\n");
    ClearSeen();
}

CBudgetDB::CBudgetDB() : strFile("budget.dat") {}

int CBudgetDB::Read(CBudgetManager& /*objToLoad*/, bool /*fDryRun*/)
{
    boost::system::error_code ec;
    if (!boost::filesystem::exists(GetDataDir() / strFile, ec)) return CACHE_READ_FILE_MISSING;
    return CACHE_READ_BAD_FORMAT;
}

void DumpBudgets()
{
    // The budget holds nothing worth keeping yet, so no file is written.
}
