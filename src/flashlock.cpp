#include "flashlock.h"

std::map<COutPoint, uint256> mapLockedInputs;
std::map<uint256, CTransactionLock> mapTxLocks;
std::map<uint256, CTransaction> mapTxLockReq;
std::map<uint256, CTransaction> mapTxLockReqRejected;
std::map<uint256, CConsensusVote> mapTxLockVote;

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

void ProcessMessageFlashlock(CNode* pfrom, std::string& strCommand, CDataStream& vRecv)
{
    (void)pfrom;
    (void)strCommand;
    (void)vRecv;
}
