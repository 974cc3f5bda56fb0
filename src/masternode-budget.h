#ifndef TOLVA_MASTERNODE_BUDGET_H
#define TOLVA_MASTERNODE_BUDGET_H

/**
 * The budget: proposals that ask for a payment per cycle, masternode votes on them, finalized
 * budgets (the concrete payout of one cycle) with their votes, and the manager that stores them,
 * picks the proposals this node would pay, and answers the block payee rules about superblocks.
 * Its contents survive restarts in "budget.dat".
 *
 * Lock order, where they nest: cs_budget (around one budget peer message), cs_main, the manager's
 * cs, the cs of a single proposal or finalized budget, the masternode list's cs. The fee test
 * (IsBudgetCollateralValid) takes cs_main, so every path that runs it (IsValid with the fee
 * test, AddProposal, AddFinalizedBudget, CheckAndRemove) must be entered either without the
 * manager's cs or with cs_main already held; the manager's own entry points take cs_main before
 * cs and never the other way round.
 */

#include "amount.h"
#include "key.h"
#include "primitives/transaction.h"
#include "script/script.h"
#include "serialize.h"
#include "sync.h"
#include "uint256.h"

#include <map>
#include <string>
#include <utility>
#include <vector>

class CDataStream;
class CMutableTransaction;
class CNode;
class CTransaction;

/** Confirmations a budget fee transaction needs (more than five). */
static const int BUDGET_FEE_CONFIRMATIONS = 6;
/** Least fee committed to a proposal or finalized budget: 50 TLX. */
static const CAmount BUDGET_FEE_TX = 50 * COIN;
/** Least amount a proposal may ask for per cycle: 10 TLX. */
static const CAmount BUDGET_MIN_PAYMENT = 10 * COIN;
/** Most payments a finalized budget may hold. */
static const int BUDGET_MAX_PAYMENTS = 100;
/** Least seconds between two votes of one masternode on one object, and how far ahead a vote may be dated. */
static const int64_t BUDGET_VOTE_UPDATE_MIN = 60 * 60;
/** Caps of what peers can make the manager keep: orphan votes per map, and source requests. */
static const size_t MAX_BUDGET_ORPHAN_VOTES = 10000;
static const size_t MAX_BUDGET_SOURCE_REQUESTS = 20000;
/** Caps of the lists of received objects whose fee is still too young, and how many upkeep runs an entry is retried. */
static const size_t MAX_BUDGET_IMMATURE = 1000;
static const int MAX_BUDGET_IMMATURE_RETRIES = 20;
/** Serialization version of the hashes of budget objects. */
static const int BUDGET_HASH_VERSION = 70719;

/** Votes on proposals. */
enum BudgetVoteValue {
    VOTE_ABSTAIN = 0,
    VOTE_YES = 1,
    VOTE_NO = 2,
};

/** Blocks per budget cycle: 43200 on the main network, 144 on the others. */
int GetBudgetPaymentCycleBlocks();

/**
 * The fee test of a proposal or finalized budget: hashFeeTx must be found (memory pool, index or
 * chain state; takes cs_main), have lock time 0, only pay-to-key-hash or OP_RETURN outputs, one
 * of them the exact commitment OP_RETURN <32 bytes of hashExpected> of at least 50 TLX, and more
 * than five confirmations. nConf receives the count on every path that reaches it (so a caller
 * tells an immature fee from a missing one); nTime receives the fee block's time when that block
 * is on the active chain. strError gets the reason of a failure (not for the silent lock-time and
 * no-output refusal).
 */
bool IsBudgetCollateralValid(uint256 hashFeeTx, uint256 hashExpected, std::string& strError, int64_t& nTime, int& nConf);

/** A masternode's vote on a proposal ("mvote"). */
class CBudgetVote
{
public:
    /** Result of the latest signature test; not sent, not stored. */
    bool fValid;
    /** Announced by an incremental sync already; not sent, not stored. */
    bool fSynced;
    /** The voter's collateral input; only its outpoint names the voter. */
    CTxIn vin;
    uint256 nProposalHash;
    int nVote;
    int64_t nTime;
    std::vector<unsigned char> vchSig;

    CBudgetVote();
    /** A vote dated GetAdjustedTime(), not yet signed. */
    CBudgetVote(CTxIn vinIn, uint256 nProposalHashIn, int nVoteIn);

    /** Signs the vote's text into vchSig and checks it against pubKeyMasternode. */
    bool Sign(CKey& keyMasternode, CPubKey& pubKeyMasternode);
    /**
     * Whether the voter is in the masternode list and, with fVerify, whether vchSig verifies
     * against its masternode key. Takes the list's cs.
     */
    bool SignatureValid(bool fVerify);
    /** Queues the vote's inventory to every peer. */
    void Relay();

    /** The text the signature covers: voter outpoint, proposal hash, vote and time, unseparated. */
    std::string GetSignatureMessage() const;
    uint256 GetHash() const;

    ADD_SERIALIZE_METHODS;

    // "mvote", also the form stored in budget.dat.
    template <typename Stream, typename Operation>
    inline void SerializationOp(Stream& s, Operation ser_action, int nType, int nVersion)
    {
        READWRITE(vin);
        READWRITE(nProposalHash);
        READWRITE(nVote);
        READWRITE(nTime);
        READWRITE(vchSig);
    }
};

/**
 * A proposal as the manager keeps it. Thread-safety: cs guards mapVotes while a vote is added;
 * the other operations are called with the manager's cs held.
 */
class CBudgetProposal
{
public:
    mutable CCriticalSection cs;

protected:
    /** What the latest selection granted (GetBudget); not copied, stored or sent. */
    CAmount nAllotted;

public:
    /** Result of the latest validity test run by the manager; not stored (true when read back). */
    bool fValid;
    std::string strName;
    std::string strURL;
    int nBlockStart;
    int nBlockEnd;
    CAmount nAmount;
    CScript payee;
    /** Time of the block holding the fee transaction, written by each fee test that finds it. */
    int64_t nTime;
    uint256 nFeeTxHash;
    /** One vote per masternode, keyed by COutPoint::GetHash of its collateral outpoint. */
    std::map<uint256, CBudgetVote> mapVotes;

    CBudgetProposal();
    CBudgetProposal(const CBudgetProposal& other);
    CBudgetProposal& operator=(const CBudgetProposal& other);
    ~CBudgetProposal() {}

    /**
     * The validity ladder; the first failing test sets strError and returns false. With no chain
     * tip the result is true with strError "Tip is NULL". fCheckFee runs the fee test, which
     * takes cs_main and dates the proposal.
     */
    bool IsValid(std::string& strError, bool fCheckFee = true);
    /** Whether the fee block is older than a day (main network) or five minutes (others). */
    bool IsEstablished();
    /**
     * Stores the vote under its voter unless it is older than the stored one, less than an hour
     * after it, or more than an hour ahead of now. Takes cs.
     */
    bool AddOrUpdateVote(CBudgetVote& vote, std::string& strError);
    /** Re-tests every vote into its fValid; removes none. */
    void CleanAndRemove(bool fVerify);

    /** Valid yes, no and abstain votes. */
    int GetYeas() const;
    int GetNays() const;
    int GetAbstains() const;
    /** Yes over yes and no of every stored vote, valid or not; 0.0 without any. */
    double GetRatio() const;

    int GetBlockStartCycle() const;
    /** The cycle start of the tip; -1 without a tip or once the tip reached the end cycle. */
    int GetBlockCurrentCycle() const;
    int GetBlockEndCycle() const;
    int GetTotalPaymentCount() const;
    int GetRemainingPaymentCount() const;
    CAmount GetAllotted() const { return nAllotted; }
    void SetAllotted(CAmount nAllottedIn) { nAllotted = nAllottedIn; }

    /** Hash of name, URL, start, end, amount and payee: what the fee transaction commits to. */
    uint256 GetHash() const;

    ADD_SERIALIZE_METHODS;

    // The form stored in budget.dat; nTime is written twice and the second copy is the one kept.
    template <typename Stream, typename Operation>
    inline void SerializationOp(Stream& s, Operation ser_action, int nType, int nVersion)
    {
        READWRITE(LIMITED_STRING(strName, 20));
        READWRITE(LIMITED_STRING(strURL, 64));
        READWRITE(nTime);
        READWRITE(nBlockStart);
        READWRITE(nBlockEnd);
        READWRITE(nAmount);
        READWRITE(payee);
        READWRITE(nTime);
        READWRITE(nFeeTxHash);
        READWRITE(mapVotes);
    }
};

/** A proposal in the form it is relayed ("mprop") and remembered as seen. */
class CBudgetProposalBroadcast : public CBudgetProposal
{
public:
    CBudgetProposalBroadcast() {}
    CBudgetProposalBroadcast(const CBudgetProposal& other) : CBudgetProposal(other) {}
    CBudgetProposalBroadcast(const CBudgetProposalBroadcast& other) : CBudgetProposal(other) {}
    /** A new proposal of nPaymentCount cycles; its end is derived from the start's cycle; nTime 0. */
    CBudgetProposalBroadcast(std::string strNameIn, std::string strURLIn, int nPaymentCount, CScript payeeIn,
                             CAmount nAmountIn, int nBlockStartIn, uint256 nFeeTxHashIn);
    CBudgetProposalBroadcast& operator=(const CBudgetProposalBroadcast& other)
    {
        CBudgetProposal::operator=(other);
        return *this;
    }

    /** Queues the proposal's inventory to every peer. */
    void Relay();

    ADD_SERIALIZE_METHODS;

    // "mprop": no votes; names over 20 and URLs over 64 bytes are refused before they are read.
    template <typename Stream, typename Operation>
    inline void SerializationOp(Stream& s, Operation ser_action, int nType, int nVersion)
    {
        READWRITE(LIMITED_STRING(strName, 20));
        READWRITE(LIMITED_STRING(strURL, 64));
        READWRITE(nTime);
        READWRITE(nBlockStart);
        READWRITE(nBlockEnd);
        READWRITE(nAmount);
        READWRITE(payee);
        READWRITE(nFeeTxHash);
    }
};

/** One payment of a finalized budget. */
class CTxBudgetPayment
{
public:
    uint256 nProposalHash;
    CScript payee;
    CAmount nAmount;

    CTxBudgetPayment() : nAmount(0) {}
    CTxBudgetPayment(const uint256& nProposalHashIn, const CScript& payeeIn, CAmount nAmountIn)
        : nProposalHash(nProposalHashIn), payee(payeeIn), nAmount(nAmountIn)
    {
    }

    ADD_SERIALIZE_METHODS;

    // Sent, stored and hashed in this order, not the declaration order.
    template <typename Stream, typename Operation>
    inline void SerializationOp(Stream& s, Operation ser_action, int nType, int nVersion)
    {
        READWRITE(payee);
        READWRITE(nAmount);
        READWRITE(nProposalHash);
    }
};

/** A masternode's vote for a finalized budget ("fbvote"); always a vote in favour. */
class CFinalizedBudgetVote
{
public:
    bool fValid;
    bool fSynced;
    CTxIn vin;
    uint256 nBudgetHash;
    int64_t nTime;
    std::vector<unsigned char> vchSig;

    CFinalizedBudgetVote();
    /** A vote dated GetAdjustedTime(), not yet signed. */
    CFinalizedBudgetVote(CTxIn vinIn, uint256 nBudgetHashIn);

    bool Sign(CKey& keyMasternode, CPubKey& pubKeyMasternode);
    /** As CBudgetVote::SignatureValid. */
    bool SignatureValid(bool fVerify);
    void Relay();

    /** The text the signature covers: voter outpoint, budget hash and time, unseparated. */
    std::string GetSignatureMessage() const;
    uint256 GetHash() const;

    ADD_SERIALIZE_METHODS;

    template <typename Stream, typename Operation>
    inline void SerializationOp(Stream& s, Operation ser_action, int nType, int nVersion)
    {
        READWRITE(vin);
        READWRITE(nBudgetHash);
        READWRITE(nTime);
        READWRITE(vchSig);
    }
};

/**
 * The payout of one cycle: payment i is made by block nBlockStart + i. Thread-safety: cs guards
 * mapVotes and the reads of single payments; the manager's cs is taken before it.
 */
class CFinalizedBudget
{
public:
    mutable CCriticalSection cs;
    /** The automatic vote decision has run; stored, but false on every copy. */
    bool fAutoDecided;
    bool fValid;
    std::string strBudgetName;
    int nBlockStart;
    std::vector<CTxBudgetPayment> vecBudgetPayments;
    std::map<uint256, CFinalizedBudgetVote> mapVotes;
    uint256 nFeeTxHash;
    int64_t nTime;

    CFinalizedBudget();
    CFinalizedBudget(const CFinalizedBudget& other);
    CFinalizedBudget& operator=(const CFinalizedBudget& other);
    ~CFinalizedBudget() {}

    /** The validity ladder; the first failing test sets strError. fCheckFee takes cs_main. */
    bool IsValid(std::string& strError, bool fCheckFee = true);
    /** Whether txNew has an output paying exactly payment nBlockHeight - nBlockStart. */
    bool IsTransactionValid(const CTransaction& txNew, int nBlockHeight);
    /** "OK", or the unknown-proposal and mismatching-payee texts. Takes the manager's cs first. */
    std::string GetStatus();
    /** The paid proposals' names (hashes of unknown ones) joined by ",". Takes the manager's cs first. */
    std::string GetProposals();
    /** As CBudgetProposal::AddOrUpdateVote. Takes cs. */
    bool AddOrUpdateVote(CFinalizedBudgetVote& vote, std::string& strError);
    void CleanAndRemove(bool fVerify);
    /**
     * The automatic vote: once per budget, on a masternode in voting mode "auto", votes when the
     * payments equal this node's own selection. Called with the manager's cs held.
     */
    void AutoCheck();
    /** Makes, records and relays the local masternode's vote for this budget. */
    void SubmitVote();

    int GetBlockStart() const { return nBlockStart; }
    /** One below the start for a budget without payments; 64 bits, as the start comes from peers. */
    int64_t GetBlockEnd() const { return (int64_t)nBlockStart + (int64_t)vecBudgetPayments.size() - 1; }
    int GetVoteCount() const { return (int)mapVotes.size(); }
    CAmount GetTotalPayout() const;
    /** Payment nBlockHeight - nBlockStart; false when out of range. Takes cs. */
    bool GetBudgetPaymentByBlock(int64_t nBlockHeight, CTxBudgetPayment& payment) const;
    bool GetPayeeAndAmount(int64_t nBlockHeight, CScript& payee, CAmount& nAmount) const;

    /** Hash of name, start and payments: what the fee transaction commits to. */
    uint256 GetHash() const;

    ADD_SERIALIZE_METHODS;

    // The form stored in budget.dat; fAutoDecided survives a restart.
    template <typename Stream, typename Operation>
    inline void SerializationOp(Stream& s, Operation ser_action, int nType, int nVersion)
    {
        READWRITE(LIMITED_STRING(strBudgetName, 20));
        READWRITE(nFeeTxHash);
        READWRITE(nTime);
        READWRITE(nBlockStart);
        READWRITE(vecBudgetPayments);
        READWRITE(fAutoDecided);
        READWRITE(mapVotes);
    }
};

/** A finalized budget in the form it is relayed ("fbs") and remembered as seen. */
class CFinalizedBudgetBroadcast : public CFinalizedBudget
{
public:
    CFinalizedBudgetBroadcast() {}
    CFinalizedBudgetBroadcast(const CFinalizedBudget& other) : CFinalizedBudget(other) {}
    CFinalizedBudgetBroadcast(const CFinalizedBudgetBroadcast& other) : CFinalizedBudget(other) {}
    CFinalizedBudgetBroadcast(std::string strBudgetNameIn, int nBlockStartIn,
                              std::vector<CTxBudgetPayment> vecBudgetPaymentsIn, uint256 nFeeTxHashIn);
    CFinalizedBudgetBroadcast& operator=(const CFinalizedBudgetBroadcast& other)
    {
        CFinalizedBudget::operator=(other);
        return *this;
    }

    void Relay();

    ADD_SERIALIZE_METHODS;

    // "fbs": no votes, no times.
    template <typename Stream, typename Operation>
    inline void SerializationOp(Stream& s, Operation ser_action, int nType, int nVersion)
    {
        READWRITE(LIMITED_STRING(strBudgetName, 20));
        READWRITE(nBlockStart);
        READWRITE(vecBudgetPayments);
        READWRITE(nFeeTxHash);
    }
};

/**
 * What the upkeep needs of the wallet to pay the fee of the node's own finalized budget. Start-up
 * connects the loaded wallet, so this layer does not depend on the wallet's. Called without the
 * manager's cs held (the wallet takes cs_main and its own lock).
 */
class CBudgetFeeWallet
{
public:
    virtual ~CBudgetFeeWallet() {}
    /** The id of a wallet transaction that commits a fee to hash, paid earlier (also before a restart). */
    virtual bool FindFee(const uint256& hash, uint256& txid) = 0;
    /** Makes and commits a fee transaction committing to hash; false with the reason when refused. */
    virtual bool PayFee(const uint256& hash, uint256& txid, std::string& strError) = 0;
};

/**
 * The node's store of budget data; the one instance is budget. Thread-safety: cs guards every
 * map; operations that read or change a map take it (it is recursive, so they call each other).
 * Pointers returned into the maps are valid only while the caller holds cs; objects leave the
 * maps only through Clear. See the file comment for the lock order.
 */
class CBudgetManager
{
public:
    /** Finalized-budget hash to the fee transaction this node paid for it; never cleared or stored. */
    std::map<uint256, uint256> mapFeeTxids;

    mutable CCriticalSection cs;
    std::map<uint256, CBudgetProposal> mapProposals;
    std::map<uint256, CFinalizedBudget> mapFinalizedBudgets;
    std::map<uint256, CBudgetProposalBroadcast> mapSeenBudgets;
    std::map<uint256, CBudgetVote> mapSeenBudgetVotes;
    /** Votes for proposals not yet known, one per proposal hash (the latest). */
    std::map<uint256, CBudgetVote> mapOrphanBudgetVotes;
    std::map<uint256, CFinalizedBudgetBroadcast> mapSeenFinalBudgets;
    std::map<uint256, CFinalizedBudgetVote> mapSeenFinalBudgetVotes;
    std::map<uint256, CFinalizedBudgetVote> mapOrphanFinalBudgetVotes;

    /** The wallet that pays the own finalized budget's fee; null without a wallet. Set before the threads run. */
    CBudgetFeeWallet* pFeeWallet = nullptr;

    CBudgetManager() {}
    CBudgetManager(const CBudgetManager&) = delete;
    CBudgetManager& operator=(const CBudgetManager&) = delete;

    /** Among proposals of exactly that name, the one with most valid yes votes (first on a tie); null when none. */
    CBudgetProposal* FindProposal(const std::string& strName);
    CBudgetProposal* FindProposal(uint256 nHash);
    CFinalizedBudget* FindFinalizedBudget(uint256 nHash);

    /** Stores a copy of a valid proposal (fee test included; takes cs_main, then cs). Logs a refusal. */
    bool AddProposal(CBudgetProposal& proposal);
    /** Stores a copy of a valid finalized budget (fee test included; takes cs_main, then cs). */
    bool AddFinalizedBudget(CFinalizedBudget& finalizedBudget);

    /** Every proposal in map order, its votes re-tested first. */
    std::vector<CBudgetProposal*> GetAllProposals();
    /** Every finalized budget, most votes first. */
    std::vector<CFinalizedBudget*> GetFinalizedBudgets();
    /**
     * The proposals this node would pay in the next cycle, in payment order: by net yes votes
     * (ties: greater fee hash first), those valid, established, spanning the whole cycle and with
     * more net yes votes than a tenth of the enabled masternodes, as long as the total allows;
     * sets their nAllotted.
     */
    std::vector<CBudgetProposal*> GetBudget();
    /** What a cycle may pay: 7300 TLX on the test network, 0 on the others and without a tip. */
    CAmount GetTotalBudget(int nHeight);

    /** Whether nBlockHeight is a superblock: a covering finalized budget has more than a twentieth of the enabled masternodes' votes. */
    bool IsBudgetPaymentBlock(int nBlockHeight);
    /** Whether txNew makes a payment of a covering finalized budget within a tenth of the best one's votes. */
    bool IsTransactionValid(const CTransaction& txNew, int nBlockHeight);
    /** Adds the best-voted finalized budget's payment for the height after the tip; nFees is unused. */
    void FillBlockPayee(CMutableTransaction& txNew, CAmount nFees, bool fProofOfStake);
    /** The proposal hashes the covering finalized budgets pay at the height, or "unknown-budget". */
    std::string GetRequiredPaymentsString(int nBlockHeight);

    /** Re-runs every object's validity test into fValid (takes cs_main, then cs); removes nothing. */
    void CheckAndRemove();
    /** Forgets every object, seen and orphan vote (not mapFeeTxids); logs it. */
    void Clear();
    /** Empties the four seen maps and nothing else. */
    void ForgetSeen();
    /** Clears the synced mark of every vote of the seen objects that are stored and valid. */
    void ResetSync();

    /**
     * Records a proposal vote on its proposal. A vote for an unknown proposal fails with
     * "Proposal not found!"; from a peer, once the masternode data is synced, it is kept as the
     * proposal's one orphan and the proposal is asked for once (within MAX_BUDGET_ORPHAN_VOTES
     * and MAX_BUDGET_SOURCE_REQUESTS).
     */
    bool UpdateProposal(CBudgetVote& vote, CNode* pfrom, std::string& strError);
    /** The same for a finalized-budget vote. */
    bool UpdateFinalizedBudget(CFinalizedBudgetVote& vote, CNode* pfrom, std::string& strError);

    /** Re-tries the orphan votes; those whose object is now known and that it takes are dropped. */
    void CheckOrphanVotes();
    /**
     * Announces to pfrom the valid proposals and finalized budgets of the seen maps (only the one
     * with hash nProp unless it is 0) and their valid votes (with fOnlyUnsynced, those not yet
     * announced), each kind followed by its "ssc" count.
     */
    void Sync(CNode* pfrom, uint256 nProp, bool fOnlyUnsynced = false);
    /** Sets the synced mark of every valid vote of the seen objects that are stored and valid. */
    void MarkSynced();

    /**
     * Per-block upkeep: in "suggest" mode the node's own finalized budget; every 14 blocks the
     * incremental sync, re-validation, clean-up and the retry of objects whose fee was too young.
     * Skipped for the block when cs_main or cs is busy.
     */
    void NewBlock();
    /**
     * Builds, pays for (once per budget: an earlier fee of the wallet is reused) and publishes the
     * node's finalized budget "main" for the next cycle, within the last blocks before it; once
     * per cycle. Does nothing without a wallet.
     */
    void SubmitFinalBudget();
    /**
     * Whether the seen objects of an inventory type (proposal votes, proposals, finalized budgets
     * or finalized-budget votes) hold the one with this hash; when they do and pss is given, it is
     * written to *pss in its wire form. Takes cs. False for other types.
     */
    bool GetSeenItem(int nInvType, const uint256& hash, CDataStream* pss) const;
    /** Handles "mnvs", "mprop", "mvote", "fbs" and "fbvote"; ignores other commands. Takes cs_budget. */
    void ProcessMessage(CNode* pfrom, std::string& strCommand, CDataStream& vRecv);

    std::string ToString() const;

    // The budget.dat form: the four seen maps, the two orphan maps, then the proposals and the
    // finalized budgets. Each map is emptied before it is read; a repeated key is dropped.
    template <typename Stream>
    void Serialize(Stream& s, int nType, int nVersion) const
    {
        ::Serialize(s, mapSeenBudgets, nType, nVersion);
        ::Serialize(s, mapSeenBudgetVotes, nType, nVersion);
        ::Serialize(s, mapSeenFinalBudgets, nType, nVersion);
        ::Serialize(s, mapSeenFinalBudgetVotes, nType, nVersion);
        ::Serialize(s, mapOrphanBudgetVotes, nType, nVersion);
        ::Serialize(s, mapOrphanFinalBudgetVotes, nType, nVersion);
        ::Serialize(s, mapProposals, nType, nVersion);
        ::Serialize(s, mapFinalizedBudgets, nType, nVersion);
    }
    template <typename Stream>
    void Unserialize(Stream& s, int nType, int nVersion)
    {
        ReadMap(s, mapSeenBudgets, nType, nVersion);
        ReadMap(s, mapSeenBudgetVotes, nType, nVersion);
        ReadMap(s, mapSeenFinalBudgets, nType, nVersion);
        ReadMap(s, mapSeenFinalBudgetVotes, nType, nVersion);
        ReadMap(s, mapOrphanBudgetVotes, nType, nVersion);
        ReadMap(s, mapOrphanFinalBudgetVotes, nType, nVersion);
        ReadMap(s, mapProposals, nType, nVersion);
        ReadMap(s, mapFinalizedBudgets, nType, nVersion);
    }

private:
    /** The chain height of the last own submission: the start of the cycle it was for. */
    int nSubmittedHeight = 0;

    // Reads each value in place (a copy would drop a finalized budget's fAutoDecided).
    template <typename Stream, typename T>
    static void ReadMap(Stream& s, std::map<uint256, T>& m, int nType, int nVersion)
    {
        m.clear();
        const uint64_t nSize = ReadCompactSize(s);
        for (uint64_t i = 0; i < nSize; i++) {
            uint256 key;
            ::Unserialize(s, key, nType, nVersion);
            auto res = m.try_emplace(key);
            if (res.second) {
                ::Unserialize(s, res.first->second, nType, nVersion);
            } else {
                T dropped;
                ::Unserialize(s, dropped, nType, nVersion);
            }
        }
    }
};

extern CBudgetManager budget;
/** Held around the handling of every budget peer message; ordered before cs_main. */
extern CCriticalSection cs_budget;
/** Hash of a missing proposal or finalized budget to when a peer was asked for it. Guarded by budget.cs. */
extern std::map<uint256, int64_t> askedForSourceProposalOrBudget;
/** Received objects whose fee transaction had 1 to 5 confirmations. Guarded by budget.cs. */
extern std::vector<CBudgetProposalBroadcast> vecImmatureBudgetProposals;
extern std::vector<CFinalizedBudgetBroadcast> vecImmatureFinalizedBudgets;

/**
 * The budget's cache file "budget.dat" in the network's data directory (layout: doc/budget-records.md
 * and the manager's serialization). Written through a synced "budget.dat.new" and a rename.
 */
class CBudgetDB
{
public:
    CBudgetDB();
    /** Writes the manager; serialized under its cs, written to disk without it. */
    bool Write(const CBudgetManager& objToSave);
    /**
     * Reads the file into objToLoad; a CacheReadResult. Only a file whose data fail to decode
     * changes objToLoad (it is cleared). Unless fDryRun, re-validates the contents afterwards
     * (CheckAndRemove), so the caller must not hold objToLoad.cs.
     */
    int Read(CBudgetManager& objToLoad, bool fDryRun = false);

private:
    std::string strFilePath;
    std::string strMagic;
};

/** The shutdown step: writes budget to "budget.dat" unless the file there is of another kind or network. */
void DumpBudgets();

#endif // TOLVA_MASTERNODE_BUDGET_H
