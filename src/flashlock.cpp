#include "flashlock.h"

#include "chain.h"
#include "coins.h"
#include "main.h"
#include "util.h"
#include "utiltime.h"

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

int64_t CreateNewLock(const CTransaction& tx)
{
    int64_t nTxAge = 0;
    for (auto it = tx.vin.begin(); it != tx.vin.end(); ++it) {
        const CCoins* coins = pcoinsTip ? pcoinsTip->AccessCoins(it->prevout.hash) : nullptr;
        nTxAge = (coins && coins->nHeight > 0 && coins->IsAvailable(it->prevout.n))
                     ? chainActive.Height() - coins->nHeight + 1
                     : 0;
        if (nTxAge < 5) {
            LogPrintf("CreateNewLock - Transaction not found / too new: %d / %s\n", nTxAge, tx.GetHash().ToString());
            return 0;
        }
    }

    const int64_t nNow = GetTime();
    const int64_t nExpiration = nNow + 60 * 60;
    const uint256 hash = tx.GetHash();
    if (!mapTxLocks.count(hash)) {
        LogPrintf("CreateNewLock - New Transaction Lock %s !\n", hash.ToString());
        CTransactionLock newLock;
        newLock.nBlockHeight = 0;
        newLock.nExpiration = (int32_t)nExpiration;
        newLock.nTimeout = (int32_t)(nNow + 60 * 5);
        newLock.txHash = hash;
        mapTxLocks.insert(std::make_pair(hash, newLock));
    }
    return nExpiration;
}
