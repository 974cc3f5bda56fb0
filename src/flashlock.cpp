#include "flashlock.h"

std::map<COutPoint, uint256> mapLockedInputs;
std::map<uint256, CTransactionLock> mapTxLocks;

int CTransactionLock::CountSignatures() const
{
    if (nBlockHeight == 0)
        return -1;
    int n = 0;
    for (const CConsensusVote& vote : vecConsensusVotes) {
        if (vote.nBlockHeight == nBlockHeight)
            n++;
    }
    return n;
}
