#ifndef TOLVA_VEILMIX_H
#define TOLVA_VEILMIX_H

/**
 * Veilmix coin mixing: the denominations, the records a session exchanges, the one session state
 * machine of the process (VeilmixPool) with its time-outs, the mixing peer messages, and the
 * maintenance thread the masternode services share.
 *
 * Lock order, where locks nest: cs_Veilmix, then cs_main, then the wallet's lock, then the
 * masternode list's lock. No thread may wait for cs_Veilmix while it holds cs_main or the wallet's
 * lock: callers that run with those held (the RPC commands, the wallet) take the pool only through
 * the entry points documented as trying it. The pool itself never waits for the wallet's lock
 * while it holds cs_Veilmix (see UnlockCoins). The pool's two small locks, of the chosen
 * masternode and of the inputs waiting for the wallet, come last and are held over nothing else.
 */

#include "amount.h"
#include "key.h"
#include "net.h"
#include "netbase.h"
#include "primitives/transaction.h"
#include "pubkey.h"
#include "script/script.h"
#include "serialize.h"
#include "sync.h"
#include "uint256.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

class CDataStream;
class CNode;

/** Least fee of a collateral transaction. */
static const CAmount VEILMIX_COLLATERAL = 10 * COIN;
/** The largest input value of one entry, and the most mixed at once. */
static const CAmount VEILMIX_POOL_MAX = 9999999000000LL;
/** Seconds a queue announcement and an entry live after they were stamped. */
static const int64_t VEILMIX_QUEUE_TIMEOUT = 30;
/** Milliseconds a session may stay in one state (the masternode's; a client waits VEILMIX_CLIENT_LAG longer). */
static const int64_t VEILMIX_SESSION_TIMEOUT_MS = 30000;
/** Milliseconds a session may wait for its signatures (the masternode's). */
static const int64_t VEILMIX_SIGNING_TIMEOUT_MS = 15000;
/** How much longer a client waits than its masternode, in milliseconds. */
static const int64_t VEILMIX_CLIENT_LAG_MS = 10000;
/** Milliseconds a client shows Error or Success before it goes back to Idle (more than this). */
static const int64_t VEILMIX_RESULT_SHOWN_MS = 9999;

/** The pool's states; the numbers travel in "vmsu". 0 is never set. */
struct VeilmixPoolState {
    enum : unsigned int {
        Idle = 1,
        Queue = 2,
        AcceptingEntries = 3,
        Finalizing = 4,
        Signing = 5,
        Transmitting = 6,
        Error = 7,
        Success = 8,
    };
};

/** The ids of the status and refusal texts both sides of a session show (GetMessageByID). */
struct VeilmixMessageId {
    enum : int {
        InputAlreadyInSession = 0,
        DenominationMismatch = 1,
        EntriesFull = 2,
        EntriesIncompatible = 3,
        FeeTooHigh = 4,
        CollateralInvalid = 5,
        InputInvalid = 6,
        ScriptInvalid = 7,
        TransactionInvalid = 8,
        AbovePoolMaximum = 9,
        NotInMasternodeList = 10,
        IncompatibleMode = 11,
        NonStandardScript = 12,
        NotAMasternode = 13,
        QueueFull = 14,
        QueueTooRecent = 15,
        SessionIncomplete = 16,
        MissingInputTx = 17,
        IncompatibleVersion = 18,
        NoError = 19,
        TransactionCreated = 20,
        EntryAdded = 21,
    };
};

/** One input of an entry, and whether the participant's signature for it is recorded. */
class CTxVMIn : public CTxIn
{
public:
    bool fHasSig;

    explicit CTxVMIn(const CTxIn& in) : CTxIn(in), fHasSig(false) {}
};

/** One output of an entry. */
class CTxVMOut : public CTxOut
{
public:
    explicit CTxVMOut(const CTxOut& out) : CTxOut(out) {}
};

/** One participant's contribution to a session. Guarded by the pool's cs_Veilmix. */
class CVeilmixEntry
{
public:
    bool fSet;
    std::vector<CTxVMIn> vecInputs;
    std::vector<CTxVMOut> vecOutputs;
    CAmount nAmount;
    CTransaction txCollateral;
    int64_t nAddedTime;
    /** The peer that submitted it, on a masternode; -1 for the client's own entry. Not on the wire. */
    NodeId nPeerId;

    CVeilmixEntry() : fSet(false), nAmount(0), nAddedTime(0), nPeerId(-1) {}

    /** Fills the entry once, stamping it with GetTime(); false, nothing changed, when it is set already. */
    bool Add(std::vector<CTxIn> vinIn, CAmount nAmountIn, CTransaction txCollateralIn, std::vector<CTxOut> voutIn);
    /** More than 30 seconds since it was filled. */
    bool IsExpired() const;
};

/** A masternode's announcement of a session ("vmq"). */
class CVeilmixQueue
{
public:
    CTxIn vin;
    int64_t nTime;
    int nDenom;
    bool fReady;
    std::vector<unsigned char> vchSig;

    CVeilmixQueue() : nTime(0), nDenom(0), fReady(false) {}
    CVeilmixQueue(int nDenomIn, const CTxIn& vinIn, int64_t nTimeIn, bool fReadyIn)
        : vin(vinIn), nTime(nTimeIn), nDenom(nDenomIn), fReady(fReadyIn)
    {
    }

    ADD_SERIALIZE_METHODS;

    // The "vmq" form; its order differs from the fields' above.
    template <typename Stream, typename Operation>
    inline void SerializationOp(Stream& s, Operation ser_action, int nType, int nVersion)
    {
        READWRITE(nDenom);
        READWRITE(vin);
        READWRITE(nTime);
        READWRITE(fReady);
        READWRITE(vchSig);
    }

    /** The text the masternode key signs: vin's text, nDenom, nTime, then "1" or "0" for fReady. */
    std::string GetSignatureMessage() const;
    /**
     * Copies the announcing masternode's service address into addr; false, addr unchanged, when it
     * is not in the list. Takes the list's lock.
     */
    bool GetAddress(CService& addr) const;
    /** On a masternode, signs with the local masternode key into vchSig; false (logged) otherwise. */
    bool Sign();
    /** Whether vchSig is the listed masternode's signature by its masternode key. Takes the list's lock. */
    bool CheckSignature() const;
    /** Sends "vmq" to every connected peer. Takes cs_vNodes. */
    bool Relay() const;
    /** More than 30 seconds old; announcements dated in the future are not. */
    bool IsExpired() const;
};

/** A finished mixing transaction signed by the masternode that ran the session ("vmtx"). */
class CVeilmixBroadcastTx
{
public:
    CTransaction tx;
    CTxIn vin;
    std::vector<unsigned char> vchSig;
    int64_t sigTime;

    CVeilmixBroadcastTx() : sigTime(0) {}

    ADD_SERIALIZE_METHODS;

    // The "vmtx" form.
    template <typename Stream, typename Operation>
    inline void SerializationOp(Stream& s, Operation ser_action, int nType, int nVersion)
    {
        READWRITE(tx);
        READWRITE(vin);
        READWRITE(vchSig);
        READWRITE(sigTime);
    }
};

/** Transaction hash -> the signed mixing transaction. Every access under cs_main. */
extern std::map<uint256, CVeilmixBroadcastTx> mapVeilmixBroadcastTxes;

/**
 * What a client's session needs from its wallet. The wallet layer implements it and start-up
 * installs it with CVeilmixPool::SetClientWallet, so the pool never reaches above its own layer.
 * Every call takes cs_main and then the wallet's lock itself; the pool calls it with cs_Veilmix
 * held, which comes first in the lock order. The object must outlive its installation.
 */
class CVeilmixClientWallet
{
public:
    virtual ~CVeilmixClientWallet() {}
    /** Encrypted and locked (a wallet unlocked for mixing only is not locked). */
    virtual bool IsLocked() const = 0;
    virtual bool HasCollateralInputs(bool fOnlyConfirmed) const = 0;
    virtual CAmount GetAnonymizedBalance() const = 0;
    virtual CAmount GetAnonymizableBalance() const = 0;
    virtual CAmount GetDenominatedBalance(bool fUnconfirmed) const = 0;
    /** Some denominated output of the wallet is not confirmed yet. */
    virtual bool HasUnconfirmedDenominated() const = 0;
    virtual bool SelectCoinsVeil(CAmount nValueMin, CAmount nValueMax, std::vector<CTxIn>& vCoinsRet,
                                 CAmount& nValueRet, int nRoundsMin, int nRoundsMax) const = 0;
    virtual bool SelectCoinsByDenominations(int nDenom, CAmount nValueMin, CAmount nValueMax,
                                            std::vector<CTxIn>& vCoinsRet, CAmount& nValueRet, int nRoundsMin,
                                            int nRoundsMax) const = 0;
    virtual void ConvertList(const std::vector<CTxIn>& vCoins, std::vector<CAmount>& vecAmounts) const = 0;
    /** A signed, unbroadcast collateral transaction; false with strReason. */
    virtual bool CreateCollateralTransaction(CMutableTransaction& txCollateral, std::string& strReason) = 0;
    /** Pays nValue out as denominations (and a collateral output when none is confirmed); committed and relayed. */
    virtual bool CreateDenominated(CAmount nValue) = 0;
    /** Pays one collateral-sized output to a fresh key; committed and relayed. */
    virtual bool MakeCollateralAmounts() = 0;
    /** Signs input nIn of tx, which spends scriptPubKey, with the wallet's keys (all, anyone-can-pay). */
    virtual bool SignInput(CMutableTransaction& tx, unsigned int nIn, const CScript& scriptPubKey) const = 0;
    /** Builds and submits the session's entry with inputs of rounds [nRoundsMin, nRoundsMax); "" or the error text. */
    virtual std::string PrepareVeilmixDenominate(int nRoundsMin, int nRoundsMax) = 0;
};

/**
 * The mixing session state machine: on a masternode it runs sessions for other wallets, on any
 * other node it takes part in sessions for its own wallet.
 *
 * Thread-safety: cs_Veilmix guards every field below, vecVeilmixQueue and vecMasternodesUsed.
 * The public members take it themselves unless marked; it is recursive. Reached from the peer
 * message thread, the maintenance thread, block processing, the wallet, the GUI and RPC.
 */
class CVeilmixPool
{
public:
    mutable CCriticalSection cs_Veilmix;

    std::vector<CVeilmixEntry> vecEntries;
    CMutableTransaction finalTransaction;
    /** Milliseconds (the pool's clock) of the last state change, reset, admitted join or connection attempt. */
    int64_t nLastStateChange;
    unsigned int nState;
    unsigned int nEntriesCount;
    int nLastEntryAccepted;
    int nEntriesAccepted;
    /** Client: the wallet inputs reserved for the session. */
    std::vector<CTxIn> vecLockedCoins;
    std::string strLastMessage;
    int sessionID;
    /** Masternode: participants admitted to the session. */
    int sessionUsers;
    bool fSessionMasternodeFound;
    /** Masternode: the admitted participants' collateral transactions, in admission order. */
    std::vector<CTransaction> vecSessionCollaterals;
    int nLastSuccessHeight;
    /** Least number of blocks between two mixing actions of a liquidity provider. */
    int nMinBlockSpacing;
    CMutableTransaction txMyCollateral;
    int64_t nLastNewBlockTime;
    std::string strAutoResult;
    int sessionDenom;
    /**
     * The height at which the overview page last drew the mixing status; it draws again whenever
     * this differs from the tip, so writing 2147483647 forces a redraw. GUI thread only.
     */
    int nCachedStatusHeight;

    CVeilmixPool();
    CVeilmixPool(const CVeilmixPool&) = delete;
    CVeilmixPool& operator=(const CVeilmixPool&) = delete;

    // Denominations ---------------------------------------------------------------------------

    /**
     * The bit set of the denominations among vout (bit i for entry i of VeilmixDenominations);
     * 0 when any output is not a denomination or there are none. With fSingleRandomDenom, one
     * present denomination picked by strong coin flips from the largest down, or 0.
     */
    static int GetDenominations(const std::vector<CTxOut>& vout, bool fSingleRandomDenom = false);
    static int GetDenominations(const std::vector<CTxVMOut>& vout);
    /** The bit set of one random denomination among the amounts (the single pick above). */
    static int GetDenominationsByAmounts(std::vector<CAmount>& vecAmount);
    /** The amounts of the set's denominations in coins, largest first, joined by "+"; "" for none. */
    static void GetDenominationsToString(int nDenom, std::string& strDenom);

    // Messages --------------------------------------------------------------------------------

    /**
     * Handles "vma", "vmq", "vmi", "vmsu", "vms", "vmf" and "vmc" (not in lite mode, only once the
     * chain is synced); other commands are ignored. Peer message thread. A malformed payload
     * throws the stream's read error to the caller. Takes cs_Veilmix, and cs_main around the
     * acceptance test of an entry.
     */
    void ProcessMessageVeilmix(CNode* pfrom, std::string& strCommand, CDataStream& vRecv);
    /** Sends "vmsu" to every connected peer. Takes cs_vNodes. */
    void RelayStatus(int nSessionID, int nStatus, int nEntries, int nAccepted, int nMessageId);
    /** Sends "vmf" to every connected peer. Takes cs_vNodes. */
    void RelayFinalTransaction(int nSessionID, const CTransaction& txNew);
    /** Sends "vmc" to every connected peer. Takes cs_vNodes. */
    void RelayCompletedTransaction(int nSessionID, bool fError, int nMessageId);
    /** Client: sends "vmi" to the chosen masternode when a connection to it is open. */
    void RelayIn(const std::vector<CTxVMIn>& vin, const CAmount& nAmount, const CTransaction& txCollateral,
                 const std::vector<CTxVMOut>& vout);
    /** The translated text of a message id; "" for 19 and unknown ids. */
    static std::string GetMessageByID(int nMessageId);

    // Lifecycle -------------------------------------------------------------------------------

    /** Ends the session without touching the wallet; keeps the client's history fields. */
    void SetNull();
    /**
     * The user's full reset: forgets the last success, the collateral and the masternodes used,
     * releases the reserved inputs and ends the session. Tries cs_Veilmix only, since RPC calls it
     * with cs_main and the wallet's lock held: false, nothing changed, when the pool is busy.
     */
    bool Reset();
    /**
     * Hands the reserved inputs back to the wallet and empties vecLockedCoins. It never waits for
     * the wallet's lock: when the wallet is busy the inputs wait in a list that the maintenance
     * thread releases on its next tick (ReleaseUnlockedCoins), so none stays reserved.
     */
    void UnlockCoins();
    /**
     * Tries once more to hand back the inputs UnlockCoins left waiting; the maintenance thread
     * calls it every tick. Never waits for the wallet's lock.
     */
    void ReleaseUnlockedCoins();
    /** Moves to nNewState and, on a masternode, tells every peer the state it leaves. Error and Success only on a client. */
    void UpdateState(unsigned int nNewState);
    /** The time-out step: expired announcements and entries, session and signing time-outs. */
    void CheckTimeout();
    /** Per block: at most every 9 seconds the time-out step. */
    void NewBlock();
    /** The address collateral is charged to; false, nothing changed, when the text is not an address. */
    bool SetCollateralAddress(const std::string& strAddress);
    /** The script of that address: the target of the masternode collateral test; empty until set. */
    CScript GetCollateralScript() const;

    /**
     * Client: the masternode it submitted to, kept by collateral and address (not a list pointer).
     * These take only a leaf lock of their own, so any caller may use them under any lock.
     */
    void SetMixingMasternode(const CTxIn& vin, const CService& addr);
    void ClearMixingMasternode();
    /** Whether one is chosen; when so, its collateral input and address. */
    bool GetMixingMasternode(CTxIn& vin, CService& addr) const;

    // The masternode's session steps ------------------------------------------------------------

    /** Admits a join request to a new or running session; nMessageIdRet says why not. Caller holds cs_Veilmix. */
    bool IsCompatibleWithSession(int nDenom, CTransaction txCollateral, int& nMessageIdRet);
    /** Readies a full queue: AcceptingEntries and a ready announcement. */
    void CheckForCompleteQueue();
    /** Whether the outputs' denominations are those of every entry so far. */
    bool IsCompatibleWithEntries(const std::vector<CTxOut>& vout);
    /** The collateral check: normal payment outputs, known inputs, a fee of at least 10 coins, acceptable to the memory pool. */
    bool IsCollateralValid(const CTransaction& txCollateral);
    /**
     * Adds peer nPeerId's entry; only a peer admitted to the session that has no entry yet may
     * add one, and only such a peer's refusal gives up a seat. Caller holds cs_Veilmix.
     */
    bool AddEntry(NodeId nPeerId, const std::vector<CTxIn>& newInput, const CAmount& nAmount,
                  const CTransaction& txCollateral, const std::vector<CTxOut>& newOutput, int& nMessageIdRet);
    /** Advances the session: builds the joint transaction once all entries are in, and leaves Error and Success. */
    void Check();
    /**
     * Records peer nPeerId's signature for one input of the joint transaction: the input is found
     * by outpoint and sequence, must belong to that peer's entry, and its signature must verify
     * against the joint transaction at its position. Only in Signing.
     */
    bool AddScriptSig(NodeId nPeerId, const CTxIn& newVin);
    /** Every input of every entry carries a signature. */
    bool SignaturesComplete() const;
    /** Whether nPeerId holds a seat of the running session. */
    bool IsSessionPeer(NodeId nPeerId) const;
    /**
     * Masternode: admits the fully signed joint transaction to the memory pool, signs and
     * announces it as a mixing transaction, tells the participants and closes the session.
     * Takes cs_main under cs_Veilmix.
     */
    void CheckFinalTransaction();
    /**
     * Masternode, when signing timed out: now and then broadcasts the collateral of one
     * participant that stalled the session. A collateral the memory pool refuses is not relayed.
     */
    void ChargeFees();
    /** Masternode, after a completed session: broadcasts each participant's collateral with a chance of 11 in 100. */
    void ChargeRandomFees();

    // The client's session steps -----------------------------------------------------------------

    /** Installs the wallet the client mixes for (null: none). Start-up and tests. */
    void SetClientWallet(CVeilmixClientWallet* pwallet);
    /**
     * One automatic mixing step: makes denominations or collateral when needed, else joins a
     * queued session or opens one on a random masternode. Only tries cs_Veilmix, so any thread
     * may call it under cs_main and the wallet's lock; the reason for not mixing is left in
     * strAutoResult. With fDryRun, only whether there are coins to mix.
     */
    bool DoAutomaticDenominating(bool fDryRun = false);
    bool CreateDenominated(CAmount nTotalValue);
    bool MakeCollateralAmounts();
    /** The ready session's entry, built by the wallet round by round; false with strAutoResult. */
    bool PrepareVeilmixDenominate();
    /** Called back by the wallet with the prepared entry: reserves the inputs and submits it. */
    void SendVeilmixDenominate(const std::vector<CTxIn>& vin, const std::vector<CTxOut>& vout, CAmount nAmount);
    /** The chosen masternode's "vmsu"; false, nothing changed, on a masternode or in Error or Success. */
    bool StatusUpdate(int nNewState, int nNewEntriesCount, int nNewAccepted, int nMessageId, int nNewSessionID = 0);
    /**
     * Checks that the joint transaction pays every own output and sends pnode the signatures of
     * the own inputs; false (the session reset, the inputs released) when it does not pay them.
     */
    bool SignFinalTransaction(const CTransaction& finalTransactionNew, CNode* pnode);
    /** The masternode's closing notice: the session ends and the reserved inputs are released. */
    void CompletedTransaction(bool fError, int nMessageId);
    /** The status line of mixing shown to the user; only tries cs_Veilmix ("Lock is already in place." when busy). */
    std::string GetStatus();

    /** The pool's millisecond clock; GetTimeMillis unless a test replaced it. */
    static int64_t NowMillis();
    /** Replaces the pool's millisecond clock (tests); null restores GetTimeMillis. */
    static void SetClockForTest(int64_t (*pfnClock)());
    /**
     * Replaces how the pool hands inputs back to the wallet. The function tries the wallet's lock
     * once and returns false when it was busy; null means there is no wallet. Set at start-up.
     */
    void SetWalletUnlocker(std::function<bool(const std::vector<CTxIn>&)> fn);

private:
    std::string strCollateralAddress;
    CScript scriptCollateralPayee;
    // The chosen masternode of a client, by collateral and address. Guarded by cs_chosen, a leaf
    // lock of its own, so that the masternode list may read it under the list's lock.
    mutable CCriticalSection cs_chosen;
    bool fMixingMasternode;
    CTxIn vinMixingMasternode;
    CService addrMixingMasternode;
    // Masternode: the peers admitted to the session, one per seat.
    std::vector<NodeId> vecSessionPeers;

    // Inputs released while the wallet was busy; guarded by cs_unlock, taken after the wallet's lock.
    CCriticalSection cs_unlock;
    std::vector<CTxIn> vecUnlockPending;
    std::function<bool(const std::vector<CTxIn>&)> fnUnlockCoins;

    CVeilmixClientWallet* pClientWallet;
    // GetStatus's animation counter and whether the last update accepted our entry.
    int nStatusCounter;
    bool fLastEntryAccepted;

    void ProcessJoinRequest(CNode* pfrom, CDataStream& vRecv);
    void ProcessQueue(CNode* pfrom, CDataStream& vRecv);
    void ProcessEntry(CNode* pfrom, CDataStream& vRecv);
    void ProcessStatus(CNode* pfrom, CDataStream& vRecv);
    void ProcessSignatures(CNode* pfrom, CDataStream& vRecv);
    void ProcessFinalTransaction(CNode* pfrom, CDataStream& vRecv);
    void ProcessCompleted(CNode* pfrom, CDataStream& vRecv);
    /** Whether pfrom is the chosen masternode (address without the port). */
    bool IsFromMixingMasternode(const CNode* pfrom) const;
    void PushStatus(CNode* pnode, int nAccepted, int nMessageId);
    /** Whether scriptSig spends scriptPubKey as input nIndex of finalTransaction. Caller holds cs_Veilmix. */
    bool IsSignatureValid(const CScript& scriptSig, const CScript& scriptPubKey, unsigned int nIndex) const;
};

extern CVeilmixPool VeilmixPool;
/** Queue announcements seen and not yet expired, in arrival order. Guarded by VeilmixPool.cs_Veilmix. */
extern std::vector<CVeilmixQueue> vecVeilmixQueue;
/** Collateral inputs of the masternodes this client asked or used. Guarded by VeilmixPool.cs_Veilmix. */
extern std::vector<CTxIn> vecMasternodesUsed;

/**
 * Signing and checking the messages of the masternode services: announcements, pings, votes,
 * sporks. A signature is the 65-byte compact recoverable signature over the signed-message hash
 * of a text; it verifies against a public key when the key it recovers has the same key id, so
 * only in the compression form of the signing key. Holds no state and may be called from any
 * thread. Error texts are out-parameters written only on failure.
 */
class CVeilmixSigner
{
public:
    /** Parses a private-key text of the selected network into key and its public key; false, with no text, otherwise. */
    bool GetKeysFromSecret(const std::string& strSecret, CKey& key, CPubKey& pubkey);
    /** As GetKeysFromSecret; on failure strErrorRet says "Invalid private key.". */
    bool SetKey(const std::string& strSecret, std::string& strErrorRet, CKey& key, CPubKey& pubkey);
    /** Signs strMessage with key into vchSigRet (replaced); on failure strErrorRet says "Signing failed.". */
    bool SignMessage(const std::string& strMessage, std::string& strErrorRet, std::vector<unsigned char>& vchSigRet,
                     const CKey& key);
    /**
     * Whether vchSig, a compact signature over the signed-message hash of strMessage, recovers
     * to pubkey's key id. strErrorRet is written only when no key can be recovered.
     */
    bool VerifyMessage(const CPubKey& pubkey, const std::vector<unsigned char>& vchSig, const std::string& strMessage,
                       std::string& strErrorRet);
    /**
     * Whether the transaction vin spends has an output of exactly the masternode collateral
     * paying pubkey's key-hash script (any output, not only the one vin names). Waits for
     * cs_main: the caller must hold no lock ordered after it.
     */
    bool IsVinAssociatedWithPubkey(const CTxIn& vin, const CPubKey& pubkey);
};

extern CVeilmixSigner VeilmixSigner;

/**
 * Reads "-enableVeilmix", "-Veilmixrounds" (1 to 16, default 2), "-liquidityprovider" (nonzero:
 * mixing on, 99999 rounds, min(value, 100) × 15 blocks between actions) and
 * "-anonymizetolvaamount" (2 to 999999, default 2) into their globals. Start-up.
 */
void ReadVeilmixOptions();

/**
 * The services' maintenance loop, one tick a second, until interrupted during a sleep. Each tick
 * runs the masternode data sync step; once the chain is synced the counted ticks drive the local
 * masternode (every 300th, from the first), the list, payment and lock clean-ups (every 60th),
 * the pool's time-outs and queue check (every tick) and automatic mixing (every 15th, when idle).
 * Not in lite mode. Takes no lock of its own between the steps.
 */
void ThreadCheckVeilmixPool();

/**
 * One pass of the loop above after its sleep: the sync step, then, when the chain is synced, the
 * counted tick. Returns the new count of counted ticks.
 */
unsigned int VeilmixMaintenanceStep(unsigned int nTicks);
/** The counted tick number nTick (from 1) of the loop above. */
void VeilmixMaintenanceTick(unsigned int nTick);

#endif // TOLVA_VEILMIX_H
