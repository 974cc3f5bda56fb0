#ifndef TOLVA_MASTERNODE_BUDGET_H
#define TOLVA_MASTERNODE_BUDGET_H

/**
 * The budget manager: proposals, votes and finalized budgets paid out in superblocks. Only the
 * calls the block checks, block creation and the block path make are here; a node that knows
 * no finalized budget has no superblock, requires no budget payment and adds none.
 * The manager's own lock is cs.
 */

#include "amount.h"
#include "masternodeman.h"
#include "sync.h"

#include <string>

class CDataStream;
class CMutableTransaction;
class CNode;
class uint256;
class CTransaction;

/** Blocks per budget cycle: 43200 on the main network, 144 on the others. */
int GetBudgetPaymentCycleBlocks();

class CBudgetManager
{
public:
    mutable CCriticalSection cs;

    CBudgetManager() {}
    CBudgetManager(const CBudgetManager&) = delete;
    CBudgetManager& operator=(const CBudgetManager&) = delete;

    /** Whether nBlockHeight is paid by a finalized budget; false while none is known. */
    bool IsBudgetPaymentBlock(int nBlockHeight);
    /** Whether txNew pays the budget due at nBlockHeight; true while no budget is due. */
    bool IsTransactionValid(const CTransaction& txNew, int nBlockHeight);
    /** Adds the budget payment of the height after the tip; nothing while no budget is due. */
    void FillBlockPayee(CMutableTransaction& txNew, CAmount nFees, bool fProofOfStake);
    /** Per-block upkeep; nothing to do while no budget objects are known. */
    void NewBlock();
    /**
     * Whether the seen objects of an inventory type (proposal votes, proposals, finalized budgets
     * or finalized-budget votes) hold the one with this hash; when they do and pss is given, it is
     * written to *pss in its wire form. Takes cs. False for other types and while none is stored.
     */
    bool GetSeenItem(int nInvType, const uint256& hash, CDataStream* pss) const;
    /** Handles the budget messages among those the core protocol does not know; none yet. */
    void ProcessMessage(CNode* pfrom, std::string& strCommand, CDataStream& vRecv);

    /** Marks every budget item for sending to peers again. */
    void ResetSync();
    /** Empties the four maps of proposals, proposal votes, finalized budgets and their votes seen. */
    void ClearSeen();
    /** Forgets every budget object (proposals, finalized budgets, seen and orphan votes); logs it. Takes cs. */
    void Clear();
};

extern CBudgetManager budget;

/** The budget's cache file "budget.dat" in the data directory (nothing is kept in it yet). */
class CBudgetDB
{
public:
    CBudgetDB();
    /** Reads the file into objToLoad (only on success); a CacheReadResult. */
    int Read(CBudgetManager& objToLoad, bool fDryRun = false);

private:
    std::string strFile;
};

/** Writes the budget to "budget.dat". */
void DumpBudgets();

#endif // TOLVA_MASTERNODE_BUDGET_H
