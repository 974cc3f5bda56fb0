#ifndef TOLVA_FLASHLOCK_H
#define TOLVA_FLASHLOCK_H

/**
 * Flashlock instant transaction locks. A payer broadcasts a lock request ("fl", the transaction
 * itself); each masternode ranked in the top 10 for the lock's block height signs a vote
 * ("txlvote"); once 6 votes for that height are in, the lock is complete and the transaction's
 * inputs may be spent by it alone: the memory pool refuses other spends and, while spork 10002
 * is on, CheckBlock refuses blocks holding them. Locks expire an hour after they were started.
 *
 * Thread safety: every table and counter below is guarded by cs_flashlock. It is the innermost
 * lock: it is taken after cs_main, cs_wallet, the memory pool's and the masternode list's locks
 * when those are held, and nothing else is ever taken while it is held (the operations here
 * compute ranks, verify signatures and raise signals before or after holding it). Readers in
 * other files take it for the look-up only.
 *
 * What peers can make this node keep is bounded: a request or vote is recorded only after its
 * checks, the locked-input table is written only by a complete lock (6 valid votes of the top 10),
 * every table has a cap (MAX_FLASHLOCK_*), and the clean-up forgets everything an hour old.
 */

#include "primitives/transaction.h"
#include "serialize.h"
#include "sync.h"
#include "uint256.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

class CDataStream;
class CNode;

/** A masternode may vote when its rank for the lock's height is 1..this. */
static const int FLASHLOCK_TOP_RANKS = 10;
/** Votes at the lock's height that complete it. */
static const int FLASHLOCK_SIGNATURES_REQUIRED = 6;
/** Confirmations every input of a request needs before its lock can be started. */
static const int FLASHLOCK_MIN_INPUT_AGE = 5;
/** Blocks added to the tip height when the lock's height is chosen. */
static const int FLASHLOCK_HEIGHT_LEAD = 4;
/** Least protocol of the masternodes ranked for a lock. */
static const int MIN_FLASHLOCK_PROTO_VERSION = 70103;
/** Least fee of a request, in quibs. */
static const int64_t FLASHLOCK_MIN_FEE = 1000000;
/** Seconds after creation when a lock (and all that belongs to it) is forgotten. */
static const int64_t FLASHLOCK_EXPIRY_SECONDS = 3600;
/** Seconds after creation when the wallet reports an incomplete lock as failed. */
static const int64_t FLASHLOCK_TIMEOUT_SECONDS = 300;
/** Window of the limit on votes about transactions whose request is unknown. */
static const int64_t FLASHLOCK_UNKNOWN_VOTE_SECONDS = 600;
/** Blocks reconsidered when a lock completes for a request this node's memory pool refused. */
static const int FLASHLOCK_REPROCESS_BLOCKS = 15;

/** Caps of the tables peers feed; what would go beyond them is not recorded. */
static const size_t MAX_FLASHLOCK_REQUESTS = 5000;
static const size_t MAX_FLASHLOCK_REJECTED_REQUESTS = 1000;
static const size_t MAX_FLASHLOCK_VOTES = 20000;
static const size_t MAX_FLASHLOCK_LOCKS = 10000;
static const size_t MAX_FLASHLOCK_UNKNOWN_VOTERS = 5000;

/** Guards every table and counter of this file; see the order above. */
extern CCriticalSection cs_flashlock;

/** One masternode's vote for locking a transaction. */
class CConsensusVote
{
public:
    /** The voter's collateral input; identifies it in the masternode list. */
    CTxIn vinMasternode;
    uint256 txHash;
    /** The height the voter ranked itself for; a lock counts only votes for its own height. */
    int32_t nBlockHeight;
    /** Compact message signature of the masternode key over GetSignatureMessage(). */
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

    /**
     * The vote's identity for inventory and relay: the 256-bit sum (mod 2^256) of the collateral's
     * previous-output hash, its index and txHash. It ignores the height and the signature, so one
     * masternode has one identity per transaction.
     */
    uint256 GetHash() const;
    /** The signed text: txHash in hex followed by the height in decimal. */
    std::string GetSignatureMessage() const;
    /** Signs with this node's masternode key (activeMasternode) and checks the result. */
    bool Sign();
    /** Whether vchSig is the signature of the voter's masternode key (the list's entry); takes the list's lock. */
    bool SignatureValid() const;
};

/** The votes gathered for one transaction. */
class CTransactionLock
{
public:
    /** The height whose votes count; 0 while the lock was made by a vote and its request is unseen. */
    int32_t nBlockHeight;
    uint256 txHash;
    /** Accepted votes, in arrival order. */
    std::vector<CConsensusVote> vecConsensusVotes;
    /** Unix time after which the clean-up removes the lock (now when a conflict was found). */
    int32_t nExpiration;
    /** Unix time after which the wallet reports an incomplete lock as failed. */
    int32_t nTimeout;
    /** The completion ran: the inputs are locked to txHash and the listeners were told. */
    bool fCompleted;

    CTransactionLock() : nBlockHeight(0), nExpiration(0), nTimeout(0), fCompleted(false) {}

    /** The votes cast for the lock's own height; -1 while the lock has no height. */
    int CountSignatures() const;
    /** Appends the vote. */
    void AddSignature(const CConsensusVote& vote);
};

/** Outpoint -> the transaction whose complete lock holds it. Written only by completion. */
extern std::map<COutPoint, uint256> mapLockedInputs;
/** Transaction hash -> its lock, being assembled or complete. */
extern std::map<uint256, CTransactionLock> mapTxLocks;
/** Transaction hash -> the lock requests this node knows and accepted (and its wallet's own). */
extern std::map<uint256, CTransaction> mapTxLockReq;
/** Transaction hash -> the lock requests whose transaction the memory pool refused. */
extern std::map<uint256, CTransaction> mapTxLockReqRejected;
/** Vote identity -> the lock votes ("txlvote") this node accepted or cast. */
extern std::map<uint256, CConsensusVote> mapTxLockVote;
/** Collateral transaction hash of a masternode -> until when its votes on unknown requests are watched. */
extern std::map<uint256, int64_t> mapUnknownVotes;
/** Locks completed since start-up; only increases. The desktop window refreshes when it changes. */
extern int nCompleteTXLocks;

/**
 * Handles "fl" and "txlvote"; ignores every other command, and both in lite mode, while spork
 * 10001 is off or while the chain is not synced. A malformed payload throws the stream's error
 * before anything is stored. Takes cs_main and cs_flashlock itself; the caller holds neither.
 */
void ProcessMessageFlashlock(CNode* pfrom, std::string& strCommand, CDataStream& vRecv);

/**
 * The value, fee and form checks of a request: outputs present, lock time 0, value out at most
 * spork 10004's whole TLX, and a fee of at least 0.01 TLX when every spent transaction is found
 * (the fee is not checked otherwise). Takes cs_main for the look-ups.
 */
bool IsFLTXValid(const CTransaction& tx);

/**
 * Starts the lock of tx, or sets the height of the lock its votes made: the height is the tip
 * height minus the confirmations of tx's first input plus 4. 0, with nothing stored, when an
 * input has fewer than 5 confirmations or the lock table is full. Takes cs_main, then cs_flashlock.
 */
int64_t CreateNewLock(CTransaction tx);

/**
 * This node's vote for tx at nBlockHeight, when it is a masternode ranked in the top 10 there:
 * signed, recorded and announced. The vote is not added to this node's own lock.
 */
void DoConsensusVote(const CTransaction& tx, int64_t nBlockHeight);

/**
 * Checks a received vote (its masternode ranks 1..10 at the vote's height, its signature is the
 * masternode key's) and only then records it and adds it to its lock, running the completion
 * when the lock has 6 votes for its height and its request is known. True when the vote was
 * recorded and may be relayed. pfrom, when given, is asked for unknown masternodes.
 */
bool ProcessConsensusVote(CNode* pfrom, const CConsensusVote& vote);

/**
 * Whether an input of tx is locked to another transaction; when so both locks expire now and
 * their inputs are released.
 */
bool CheckForConflictingLocks(const CTransaction& tx);

/**
 * Removes the expired locks with their requests, votes and locked inputs, the requests that got
 * no lock within the expiry, and stale unknown-vote entries. Nothing without a chain tip. Called
 * from the maintenance thread about once a minute.
 */
void CleanTransactionLocksList();

/** Mean of the times in mapUnknownVotes (0 when empty). The caller holds cs_flashlock. */
int64_t GetAverageVoteTime();

/** Forgets every request, vote, lock and locked input, as at start-up. */
void ClearTransactionLocks();

#endif // TOLVA_FLASHLOCK_H
