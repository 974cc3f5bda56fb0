#include "masternode-budget.h"

#include "chainparams.h"
#include "primitives/transaction.h"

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
