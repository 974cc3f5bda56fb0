#ifndef TOLVA_FLASHLOCK_H
#define TOLVA_FLASHLOCK_H

/**
 * Flashlock instant transaction locks: the tables the chain side consults. Requests, votes and
 * completion come with the instant-lock service; until it fills them the tables stay empty and
 * no input is locked. Guarded by cs_main, as the readers hold it.
 */

#include "primitives/transaction.h"
#include "serialize.h"
#include "uint256.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

class CDataStream;
class CNode;

/** One masternode's vote for locking a transaction. */
class CConsensusVote
{
public:
    CTxIn vinMasternode;
    uint256 txHash;
    int32_t nBlockHeight;
    std::vector<unsigned char> vchSig;

    CConsensusVote() : nBlockHeight(0) {}

    ADD_SERIALIZE_METHODS;

    // The "txlvote" form; its field order differs from the one above.
    template <typename Stream, typename Operation>
    inline void SerializationOp(Stream& s, Operation ser_action, int nType, int nVersion)
    {
        READWRITE(txHash);
        READWRITE(vinMasternode);
        READWRITE(vchSig);
        READWRITE(nBlockHeight);
    }
};

/** The votes gathered for one transaction. */
class CTransactionLock
{
public:
    int32_t nBlockHeight;
    uint256 txHash;
    std::vector<CConsensusVote> vecConsensusVotes;
    int32_t nExpiration;
    int32_t nTimeout;

    CTransactionLock() : nBlockHeight(0), nExpiration(0), nTimeout(0) {}

    /** The votes cast for the lock's own height; -1 while the lock has no height. */
    int CountSignatures() const;
};

/** Outpoint -> the transaction whose instant lock holds it. */
extern std::map<COutPoint, uint256> mapLockedInputs;
/** Transaction hash -> its lock, being assembled or complete. */
extern std::map<uint256, CTransactionLock> mapTxLocks;
/** Transaction hash -> the lock requests ("fl") this node knows and accepted. */
extern std::map<uint256, CTransaction> mapTxLockReq;
/** Transaction hash -> the lock requests this node refused. */
extern std::map<uint256, CTransaction> mapTxLockReqRejected;
/** Vote identity -> the lock votes ("txlvote") this node knows. */
extern std::map<uint256, CConsensusVote> mapTxLockVote;

/**
 * Starts collecting the lock of a transaction this node requests: nothing when an input is
 * unknown or has fewer than 5 confirmations, else a new entry in mapTxLocks (unless one exists)
 * expiring in an hour and timing out in five minutes. Its expiry time, or 0 when none was made.
 * The caller holds cs_main.
 */
int64_t CreateNewLock(const CTransaction& tx);

/** Handles the instant-lock messages among those the core protocol does not know; none yet. */
void ProcessMessageFlashlock(CNode* pfrom, std::string& strCommand, CDataStream& vRecv);

#endif // TOLVA_FLASHLOCK_H
