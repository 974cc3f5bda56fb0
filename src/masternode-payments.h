#ifndef TOLVA_MASTERNODE_PAYMENTS_H
#define TOLVA_MASTERNODE_PAYMENTS_H

/**
 * Masternode payment votes and the block-payee rules.
 *
 * The top 10 masternodes of a height (ranked at the height - 100) vote on the masternode that
 * block pays ("mnw"); every node keeps the votes it accepted and, per height, a tally of the
 * payees voted for. Block creation fills the leading payee into new blocks, block checks test
 * received blocks against the tallies (a failure rejects the block only while the enforcing spork
 * is on), and the store survives restarts in "mnpayments.dat".
 *
 * Thread-safety: the store is reached from the message-handling thread ("mnw", "mnget"), every
 * block-submitting thread (ProcessBlock), the miner and staking threads (FillBlockPayee), block
 * checks (IsTransactionValid), the maintenance thread (CleanPaymentList) and RPC threads. Lock
 * order: cs_main, then the masternode list's cs, then cs_mapMasternodePayeeVotes, then
 * cs_mapMasternodeBlocks, then cs_vecPayments, then the sync's cs. cs_main is only ever tried
 * while a payment lock is held, and the list is never asked while one is held (counts and ranks
 * are read first), so peers' messages never wait on a busy chain.
 */

#include "amount.h"
#include "cachefile.h"
#include "masternodeman.h"
#include "script/script.h"
#include "serialize.h"
#include "sync.h"
#include "uint256.h"

#include <map>
#include <set>
#include <string>
#include <vector>

class CBlock;
class CDataStream;
class CKey;
class CMasternode;
class CMutableTransaction;
class CNode;
class CPubKey;
class CTransaction;

/** A voter ranked worse than this may not vote for a height. */
static const int MNPAYMENTS_SIGNATURES_TOTAL = 10;
/** A payee needs at least this many votes before a block is required to pay it. */
static const int MNPAYMENTS_SIGNATURES_REQUIRED = 6;

/** Guards the payee lists of every tally (one lock for all); ordered after cs_mapMasternodeBlocks. */
extern CCriticalSection cs_vecPayments;

/** One payee of one block height and the votes it has. */
class CMasternodePayee
{
public:
    CScript payeeScript;
    int nVoteCount;

    CMasternodePayee() : nVoteCount(0) {}
    CMasternodePayee(const CScript& payee, int nVotesIn) : payeeScript(payee), nVoteCount(nVotesIn) {}

    ADD_SERIALIZE_METHODS;

    template <typename Stream, typename Operation>
    inline void SerializationOp(Stream& s, Operation ser_action, int nType, int nVersion)
    {
        READWRITE(payeeScript);
        READWRITE(nVoteCount);
    }
};

/** The tally of one block height: its payees in the order first voted for. */
class CMasternodeBlockPayees
{
public:
    int nHeight;
    std::vector<CMasternodePayee> vecPayments;

    CMasternodeBlockPayees() : nHeight(0) {}
    explicit CMasternodeBlockPayees(int nHeightIn) : nHeight(nHeightIn) {}

    /** Adds nIncrement votes to the payee with that script, or appends it with them. Takes cs_vecPayments. */
    void AddPayee(const CScript& payeeIn, int nIncrement);
    /** The payee with the most votes (the earliest on a tie); false when there is none. Takes cs_vecPayments. */
    bool GetPayee(CScript& payee) const;
    /** Whether a payee with that script holds at least nVotesRequired votes. Takes cs_vecPayments. */
    bool HasPayeeWithVotes(const CScript& payeeIn, int nVotesRequired) const;
    /**
     * Whether txNew pays one payee of at least 6 votes the masternode payment of the height;
     * true while no payee has 6 votes. Reads the list's counts first, then takes cs_vecPayments:
     * the caller holds no payment lock.
     */
    bool IsTransactionValid(const CTransaction& txNew) const;
    /** "Unknown", or "address:votes" per payee, joined by ", ". Takes cs_vecPayments. */
    std::string GetRequiredPaymentsString() const;

    ADD_SERIALIZE_METHODS;

    template <typename Stream, typename Operation>
    inline void SerializationOp(Stream& s, Operation ser_action, int nType, int nVersion)
    {
        LOCK(cs_vecPayments);
        READWRITE(nHeight);
        READWRITE(vecPayments);
    }
};

/** One payment vote ("mnw"): a voter's choice of the payee of one height, signed with its masternode key. */
class CMasternodePaymentWinner
{
public:
    CTxIn vin;
    int nHeight;
    CScript payee;
    std::vector<unsigned char> vchSig;

    CMasternodePaymentWinner() : nHeight(0) {}
    explicit CMasternodePaymentWinner(const CTxIn& vinIn) : vin(vinIn), nHeight(0) {}

    /** SHA256d of payee, height and the voter's outpoint; signature, input script and sequence are not covered. */
    uint256 GetHash() const;
    /** The signed text: the voter's outpoint in short form, the height, the payee script's text. */
    std::string GetSignatureMessage() const;
    /** Signs with the masternode key and checks the result with its public key; false, logged, on failure. */
    bool Sign(const CKey& keyMasternode, const CPubKey& pubKeyMasternode);
    /** Whether the signature verifies with the voter's masternode key; false (silently) for an unknown voter. Takes the list's cs. */
    bool SignatureValid() const;
    /**
     * Whether the voter is a listed masternode of the active protocol ranked in the top 10 for the
     * height (rank -1, none computable, passes). Ranked 11 to 20: false silently. Worse: false,
     * and nDoS is set to 20 once the masternode data is synced. An unknown voter is asked of
     * pnode (when given). strError says why. Takes the list's cs; the caller holds no payment lock.
     */
    bool IsValid(CNode* pnode, std::string& strError, int& nDoS) const;
    /** Announces the vote (inventory type "mn winner") to every peer. */
    void Relay() const;
    std::string ToString() const;

    ADD_SERIALIZE_METHODS;

    // The "mnw" form, also the form of each vote in "mnpayments.dat".
    template <typename Stream, typename Operation>
    inline void SerializationOp(Stream& s, Operation ser_action, int nType, int nVersion)
    {
        READWRITE(vin);
        READWRITE(nHeight);
        READWRITE(payee);
        READWRITE(vchSig);
    }
};

class CMasternodePayments
{
public:
    /** Guards mapMasternodePayeeVotes and mapVoterHeights; first of the payment locks. */
    mutable CCriticalSection cs_mapMasternodePayeeVotes;
    /** Guards mapMasternodeBlocks; after cs_mapMasternodePayeeVotes. */
    mutable CCriticalSection cs_mapMasternodeBlocks;

    /** Every accepted vote by its hash. */
    std::map<uint256, CMasternodePaymentWinner> mapMasternodePayeeVotes;
    /** The tallies by height. */
    std::map<int, CMasternodeBlockPayees> mapMasternodeBlocks;
    /**
     * Per voter (outpoint hash + index as one 256-bit number), the heights it voted for that lie
     * within the kept window; not saved. A voter gets one vote per height. Guarded by
     * cs_mapMasternodePayeeVotes.
     */
    std::map<uint256, std::set<int>> mapVoterHeights;
    /** The last height this node voted for as a masternode; not saved. */
    int nLastVotedHeight;

    CMasternodePayments() : nLastVotedHeight(0) {}
    CMasternodePayments(const CMasternodePayments&) = delete;
    CMasternodePayments& operator=(const CMasternodePayments&) = delete;

    /** Empties the votes and the tallies. Takes the vote and tally locks. */
    void Clear();

    /** The leading payee of nBlockHeight's tally; false when the height has none. Takes cs_mapMasternodeBlocks. */
    bool GetBlockPayee(int nBlockHeight, CScript& payee) const;
    /**
     * Whether mn is the leading payee of a tally from the tip up to 8 blocks above it, skipping
     * nNotBlockHeight. False without a tip or while cs_main is busy (the queue asks again).
     */
    bool IsScheduled(const CMasternode& mn, int nNotBlockHeight) const;
    /**
     * The key ids of the leading payees IsScheduled compares with, gathered once for a pass over
     * the list: mn is scheduled exactly when its collateral key id is among them.
     */
    std::vector<CKeyID> GetScheduledKeyIDs(int nNotBlockHeight) const;
    /** Whether txNew pays the payees nBlockHeight's tally requires; true for a height without tally. */
    bool IsTransactionValid(const CTransaction& txNew, int nBlockHeight) const;
    /** The tally's payees with their votes, or "Unknown" for a height without tally. */
    std::string GetRequiredPaymentsString(int nBlockHeight) const;
    /**
     * Appends the masternode and developer outputs for the height after the tip to txNew, the
     * coin stake (fProofOfStake: paid out of its last output) or the work coinbase (cut to three
     * outputs; output 0 keeps the rest of the block value and the fees). Nothing without a tip
     * or without a masternode to pay.
     */
    void FillBlockPayee(CMutableTransaction& txNew, CAmount nFees, bool fProofOfStake);

    /**
     * Whether a voter may vote for nBlockHeight (it has not yet); records the height when it
     * may. Call only for a vote whose sender and signature were checked. Takes cs_mapMasternodePayeeVotes.
     */
    bool CanVote(const COutPoint& outMasternode, int nBlockHeight);
    /**
     * Stores a checked vote and counts it in its height's tally. False for a vote already
     * stored and for a height whose block 100 below has no hash.
     */
    bool AddWinningMasternode(const CMasternodePaymentWinner& winner);
    /**
     * This node's vote, as a masternode in the top 10, for nBlockHeight's payee: the next one of
     * the payment queue, signed, stored and relayed. False when it did not vote (not a
     * masternode, not ranked, already voted, a superblock or nobody to pay).
     */
    bool ProcessBlock(int nBlockHeight);
    /** Announces to pnode the votes from nCountNeeded blocks below the tip to 20 above it, then "ssc". */
    void Sync(CNode* pnode, int nCountNeeded);
    /** Drops votes, their tallies and voter records more than max(1.25 x list size, 1000) blocks below the tip. */
    void CleanPaymentList();

    /**
     * Whether the vote with this hash is stored; when it is and pss is given, the vote is
     * written to *pss in its "mnw" form. Takes cs_mapMasternodePayeeVotes.
     */
    bool GetSeenVote(const uint256& hash, CDataStream* pss) const;
    /** Handles "mnw" and "mnget" once the chain is synced (not in lite mode); ignores other commands. */
    void ProcessMessageMasternodePayments(CNode* pfrom, std::string& strCommand, CDataStream& vRecv);
    /** The least protocol a paid masternode runs: ActiveProtocol() while SPORK_10 is on, else 70717. */
    int GetMinMasternodePaymentsProto() const;

    /** The smallest / largest height with a tally; 2147483647 / 0 when there is none. */
    int GetOldestBlock() const;
    int GetNewestBlock() const;
    /** "Votes: <n>, Blocks: <n>". */
    std::string ToString() const;

    ADD_SERIALIZE_METHODS;

    // The object of "mnpayments.dat": the votes, then the tallies. Reading replaces both maps.
    template <typename Stream, typename Operation>
    inline void SerializationOp(Stream& s, Operation ser_action, int nType, int nVersion)
    {
        LOCK2(cs_mapMasternodePayeeVotes, cs_mapMasternodeBlocks);
        READWRITE(mapMasternodePayeeVotes);
        READWRITE(mapMasternodeBlocks);
    }

private:
    // Held for the whole of ProcessBlock, so that two block-submitting threads never both vote
    // for one height. Taken before every other lock of the store.
    CCriticalSection cs_ProcessBlock;

    void ProcessVote(CNode* pfrom, CMasternodePaymentWinner& winner);
};

extern CMasternodePayments masternodePayments;

/** The payment votes' cache file "mnpayments.dat" in the data directory. */
class CMasternodePaymentDB
{
public:
    CMasternodePaymentDB();
    /** Writes the store (shutdown only: no other thread may use it). */
    bool Write(const CMasternodePayments& objToSave);
    /**
     * Reads the file into objToLoad (emptied when the object does not decode); a CacheReadResult.
     * Unless fDryRun, a successful read is followed by CleanPaymentList.
     */
    int Read(CMasternodePayments& objToLoad, bool fDryRun = false);

private:
    boost::filesystem::path pathCacheFile;
    std::string strCacheMagic;
};

/** Writes the payment votes to "mnpayments.dat", unless the file there is of another kind or network. */
void DumpMasternodePayments();

/** The pay-to-key-hash script of the developer-fee address; empty where the address does not decode. */
CScript GetDeveloperScript();

/**
 * Adds the payments of the height after the tip to txNew: the budget's in a superblock (spork
 * SPORK_13_ENABLE_SUPERBLOCKS on), else the masternode's and the developer's.
 */
void FillBlockPayee(CMutableTransaction& txNew, CAmount nFees, bool fProofOfStake);

/**
 * Whether the block at nBlockHeight pays the required budget or masternode payee. True while
 * the masternode data is not synced, and a failed payee counts only while its enforcing spork is
 * on.
 */
bool IsBlockPayeeValid(const CBlock& block, int nBlockHeight);

/**
 * Whether a block that created nMinted may do so when nExpectedValue is allowed. Budget
 * superblocks (synced) and the first 100 blocks of each budget cycle (not synced) may create
 * any amount.
 */
bool IsBlockValueValid(const CBlock& block, CAmount nExpectedValue, CAmount nMinted);

/** The payees required at nBlockHeight, for the RPC command listing upcoming winners. */
std::string GetRequiredPaymentsString(int nBlockHeight);

#endif // TOLVA_MASTERNODE_PAYMENTS_H
