#ifndef TOLVA_MASTERNODE_H
#define TOLVA_MASTERNODE_H

/**
 * One entry of the masternode list: a node that locked exactly the collateral in one unspent
 * output and announced itself. Its state follows its pings and its collateral (Check); its score
 * for a block height ranks it for payments and services (CalculateScore).
 *
 * Thread-safety: entries are reached through the list and read and written under the list's
 * lock (CMasternodeMan::cs); the entry's own cs is held only while it is written to or read
 * from the cache file. The entry code never waits for cs_main, it only tries it, so callers may
 * hold the list's lock. GetBlockHash keeps a process-wide cache under a lock of its own.
 */

#include "crypto/common.h"
#include "key.h"
#include "netbase.h"
#include "primitives/transaction.h"
#include "script/script.h"
#include "pubkey.h"
#include "serialize.h"
#include "sync.h"
#include "timedata.h"
#include "uint256.h"
#include "version.h"

#include <cstdint>
#include <string>
#include <vector>

static const int MASTERNODE_CHECK_SECONDS = 5;
static const int MASTERNODE_EXPIRATION_SECONDS = 7200;
static const int MASTERNODE_REMOVAL_SECONDS = 7800;
static const int MASTERNODE_MIN_MNP_SECONDS = 540;
static const int MASTERNODE_MIN_MNB_SECONDS = 300;
static const int MASTERNODE_MIN_CONFIRMATIONS = 15;
/** The output of the test transaction that proves a collateral unspent: 999.99 TLX. */
static const int64_t MASTERNODE_COLLATERAL_TEST_AMOUNT = 99999000000LL;

class CMasternodeBroadcast;

/**
 * The payment times CMasternode::GetLastPaid reads, gathered in one walk back from the tip for
 * every payee at once, so that a pass over a whole list costs one look-back rather than one per
 * entry. A snapshot: votes and blocks that arrive later are not seen. Not thread-safe; it is
 * built and read by one caller.
 */
class CMasternodePaymentTimes
{
public:
    /**
     * Walks back from the tip over trunc(nEnabled * 1.25) blocks above height 0 and keeps, per
     * payee script, the time of the highest of them whose tally holds that script with at
     * least 2 votes. Empty when there is no tip or cs_main is busy (only tried: the caller may
     * hold the list's lock). Takes the tally locks for a stretch of blocks at a time.
     */
    explicit CMasternodePaymentTimes(int nEnabled);

    /** The block time found for the pay-to-key-hash script of idPayee; 0 when none was. */
    int64_t Get(const CKeyID& idPayee) const;

    /**
     * The key id of a pay-to-key-hash script, the only form an entry's collateral script takes;
     * false for any other script, which therefore never equals one.
     */
    static bool KeyHashOf(const CScript& script, CKeyID& id);

private:
    // An open-addressed table (linear probing, a power of two slots, at most half used): one
    // probe sequence in one array per look-up, as the list passes read it once per entry.
    struct CSlot {
        CKeyID id;
        uint32_t nTime = 0;
        bool fUsed = false;
    };
    std::vector<CSlot> vSlots;
    size_t SlotOf(const CKeyID& id) const { return (size_t)ReadLE64(id.begin()) & (vSlots.size() - 1); }
};

/**
 * A masternode's sign of life: its collateral input, a recent block hash and the signing time,
 * signed with its operating key. Two pings are the same when input and block hash are.
 */
class CMasternodePing
{
public:
    CTxIn vin;
    uint256 blockHash;
    int64_t sigTime;
    std::vector<unsigned char> vchSig;

    /** The empty ping: no input, no block, time 0, unsigned. */
    CMasternodePing() : sigTime(0) {}
    /**
     * A fresh unsigned ping for newVin: the active chain's block 12 below the tip (genesis on a
     * shorter chain), signed now. Takes cs_main: the caller holds no list lock.
     */
    explicit CMasternodePing(const CTxIn& newVin);

    /** SHA256d of the input and sigTime; the block hash and signature are not covered. */
    uint256 GetHash() const;
    /** The text the masternode key signs: the input's text, the block hash in hex, sigTime. */
    std::string GetSignatureMessage() const;
    /** Stamps sigTime with the network time and signs with the masternode key; false, logged, on failure. */
    bool Sign(const CKey& keyMasternode, const CPubKey& pubKeyMasternode);
    /**
     * Checks a received ping and applies it to its entry: signed within an hour of now, an
     * entry of the payment protocol (enabled, when fRequireEnabled), at least 540 s after its
     * last ping, a valid signature by its masternode key, and a known block at most 24 below the
     * tip. Applied, the entry is force-checked and, when enabled, the ping is relayed (true).
     * nDoS is only raised (1 for the time window, 33 for a bad signature). Takes the list's
     * lock; cs_main only by a try-lock (busy: false, score 0, so a later copy is checked again).
     */
    bool CheckAndUpdate(int& nDoS, bool fRequireEnabled = true);
    /** Announces it (inventory type "mn ping") to every peer. */
    void Relay() const;

    ADD_SERIALIZE_METHODS;

    // The "mnp" form, also embedded in announcements and in the cache file.
    template <typename Stream, typename Operation>
    inline void SerializationOp(Stream& s, Operation ser_action, int nType, int nVersion)
    {
        READWRITE(vin);
        READWRITE(blockHash);
        READWRITE(sigTime);
        READWRITE(vchSig);
    }

    friend bool operator==(const CMasternodePing& a, const CMasternodePing& b)
    {
        return a.vin == b.vin && a.blockHash == b.blockHash;
    }
    friend bool operator!=(const CMasternodePing& a, const CMasternodePing& b) { return !(a == b); }
};

/** The states Check keeps in nState. */
enum MasternodeState {
    MASTERNODE_PRE_ENABLED = 0,
    MASTERNODE_ENABLED = 1,
    MASTERNODE_EXPIRED = 2,
    MASTERNODE_OUTPOINT_SPENT = 3,
    MASTERNODE_REMOVE = 4,
    MASTERNODE_WATCHDOG_EXPIRED = 5,
    MASTERNODE_POSE_BAN = 6,
    MASTERNODE_VIN_SPENT = 7,
    MASTERNODE_POS_ERROR = 8,
};

class CMasternode
{
public:
    /** Held while the entry is written to or read from the cache file. Not copied. */
    mutable CCriticalSection cs;
    /** GetTime() of the last full Check; 0 = none yet (not stored, not copied). */
    int64_t nLastCheckTime;

    // The collateral input; identifies the masternode.
    CTxIn vin;
    CService addr;
    // Signs the announcement; the payee script is its key hash's.
    CPubKey pubKeyCollateralAddress;
    // The operating key its pings, votes and other messages are signed with.
    CPubKey pubKeyMasternode;
    std::vector<unsigned char> vchSig;
    int nState;
    // Network-adjusted time of the announcement's signature.
    int64_t sigTime;
    // Collateral confirmations as GetMasternodeInputAge last asked the coin set, and the tip height then.
    int nCachedInputAge;
    int nCachedInputAgeHeight;
    // Check takes a recent ping as enough, without the collateral test.
    bool fSkipInputCheck;
    // It may have one mixing broadcast transaction relayed free.
    bool fAllowFreeTx;
    int nProtocolVersion;
    // The list's mixing-queue counter at its last accepted queue message; 0 = none.
    int64_t nLastVmq;
    int nScanningErrorCount;
    int nLastScanningErrorHeight;
    CMasternodePing lastPing;
    // sigTime of the last legacy announcement and legacy ping accepted for it (not stored).
    int64_t nLastVmee;
    int64_t nLastVmeep;

    CMasternode();
    /** Copies everything but the lock; the copy's next unforced Check runs at once. */
    CMasternode(const CMasternode& other);
    /** The entry an accepted announcement makes: enabled, with the announcement's ping. */
    explicit CMasternode(const CMasternodeBroadcast& mnb);
    /** Copy and swap; the target keeps its lock, its check time and the legacy times. */
    CMasternode& operator=(const CMasternode& other);
    void swap(CMasternode& other);

    ADD_SERIALIZE_METHODS;

    // The cache-file form: sixteen fields, written and read under the entry's lock.
    template <typename Stream, typename Operation>
    inline void SerializationOp(Stream& s, Operation ser_action, int nType, int nVersion)
    {
        LOCK(cs);
        READWRITE(vin);
        READWRITE(addr);
        READWRITE(pubKeyCollateralAddress);
        READWRITE(pubKeyMasternode);
        READWRITE(vchSig);
        READWRITE(sigTime);
        READWRITE(nProtocolVersion);
        READWRITE(nState);
        READWRITE(lastPing);
        READWRITE(nCachedInputAge);
        READWRITE(nCachedInputAgeHeight);
        READWRITE(fSkipInputCheck);
        READWRITE(fAllowFreeTx);
        READWRITE(nLastVmq);
        READWRITE(nScanningErrorCount);
        READWRITE(nLastScanningErrorHeight);
    }

    /**
     * Recomputes nState: REMOVE without a ping younger than 7800 s, EXPIRED without one younger
     * than 7200 s, else ENABLED when the collateral would still be accepted as an input and
     * VIN_SPENT when not (final). Runs at most every 5 s unless forced; when cs_main is busy the
     * collateral test is left for a later run and the state stays.
     */
    void Check(bool forceCheck = false);

    /** Text of nState as the RPC commands show it. */
    std::string Status() const;
    /**
     * Text of the state as the desktop window shows it. It follows nState: a spent collateral is
     * shown as "OUTPOINT_SPENT", so that a dead masternode never reads as enabled.
     */
    std::string GetStatus() const;
    bool IsEnabled() const { return nState == MASTERNODE_ENABLED; }
    /** True on the regression-test network; elsewhere whether addr is reachable and routable. */
    bool IsValidNetAddr() const;
    /** Whether it has a ping signed less than nSeconds before now (GetAdjustedTime() when -1). */
    bool IsPingedWithin(int nSeconds, int64_t now = -1) const;

    /**
     * The score for a block height: |SHA256d(h ‖ aux) − SHA256d(h)| with h = GetBlockHash of the
     * height and aux = the collateral outpoint hash plus its index (256-bit sum). 0 when the
     * hash is unknown. mod is not used.
     */
    uint256 CalculateScore(int mod = 1, int64_t nBlockHeight = 0) const;
    /**
     * The time of its latest payment among the last 1.25 × (enabled masternodes) blocks, a payee
     * tally with its script and at least 2 votes counting, plus a fixed per-entry offset below
     * 150 s; 0 when none is found or cs_main is busy.
     */
    int64_t GetLastPaid() const;
    /**
     * The same answer as GetLastPaid, read from payment times gathered once for the whole list.
     * pidCollateral, when set, is the collateral key's id, already at hand.
     */
    int64_t GetLastPaid(const CMasternodePaymentTimes& times, const CKeyID* pidCollateral = nullptr) const;
    /** The same again, for an entry whose collateral key id and GetPaymentHashCompact() are at hand. */
    static int64_t GetLastPaid(const CMasternodePaymentTimes& times, const CKeyID& idCollateral, uint32_t nPaymentHash);
    /** Seconds since GetLastPaid; an entry unpaid for 30 days or never gets 30 days plus a fixed per-entry surplus. */
    int64_t SecondsSincePayment() const;
    /** SecondsSincePayment from payment times gathered once for the whole list (pidCollateral as for GetLastPaid). */
    int64_t SecondsSincePayment(const CMasternodePaymentTimes& times, const CKeyID* pidCollateral = nullptr) const;
    /** The same for an entry whose collateral key id and GetPaymentHashCompact() are at hand, at nNow. */
    static int64_t SecondsSincePayment(const CMasternodePaymentTimes& times, const CKeyID& idCollateral,
                                       uint32_t nPaymentHash, int64_t nNow);
    /** Confirmations of the collateral; the coin set is asked once and the blocks since are added. */
    int GetMasternodeInputAge();

    /**
     * Takes address, keys, signature, protocol and time of a newer announcement (false, nothing
     * changed, when it is not newer), and its ping when that is empty or passes the ping check.
     * The caller holds the list's lock.
     */
    bool UpdateFromNewBroadcast(CMasternodeBroadcast& mnb);

    /** The compact form of SHA256d(vin ‖ sigTime): this entry's fixed spread of payment times. */
    uint32_t GetPaymentHashCompact() const;
};

/**
 * An announcement: a masternode entry as it travels ("mnb"). It adds no fields; its wire form
 * differs from the cache form and its hash covers only sigTime and the collateral key.
 */
class CMasternodeBroadcast : public CMasternode
{
public:
    CMasternodeBroadcast() {}
    CMasternodeBroadcast(const CService& newAddr, const CTxIn& newVin, const CPubKey& pubKeyCollateralAddressNew,
                         const CPubKey& pubKeyMasternodeNew, int protocolVersionIn);
    explicit CMasternodeBroadcast(const CMasternode& mn) : CMasternode(mn) {}

    /** SHA256d of sigTime and the collateral key. */
    uint256 GetHash() const;
    /** The text the collateral key signs: address, sigTime, both keys' raw bytes, protocol. */
    std::string GetSignatureMessage() const;
    /** Stamps sigTime with the network time and signs with the collateral key; false, logged, on failure. */
    bool Sign(const CKey& keyCollateralAddress);
    /**
     * The checks of a received announcement that need no coin: signed at most an hour ahead,
     * the payment protocol, an empty input script, a valid signature by the collateral key, the
     * network's port rule, not older than the listed entry. A known enabled entry of the same
     * collateral key whose announcement is at least 300 s old is updated from it. True when the
     * caller may go on to CheckInputsAndAdd. nDoS is only raised (1 ahead, 100 bad signature).
     * Takes the list's lock.
     */
    bool CheckAndUpdate(int& nDoS);
    /**
     * The collateral checks and the new entry: the collateral would be accepted as an input,
     * has 15 confirmations, and its 15th confirmation's block is not later than sigTime. Adds
     * the entry and relays (a private or local address only on the regression-test network).
     * Tries cs_main only (busy: false, score 0). Waits for no lock but the list's.
     */
    bool CheckInputsAndAdd(int& nDoS);
    /** Announces it (inventory type "mn announce") to every peer. */
    void Relay() const;
    /**
     * Builds and signs an announcement with its first ping from the collateral and masternode
     * key pairs. False with strErrorRet (and an empty result) when a signature fails or the
     * address is not valid; false without a text while blocks are imported or reindexed.
     */
    static bool Create(const CTxIn& vin, const CService& service, const CKey& keyCollateralAddressNew,
                       const CPubKey& pubKeyCollateralAddressNew, const CKey& keyMasternodeNew,
                       const CPubKey& pubKeyMasternodeNew, std::string& strErrorRet, CMasternodeBroadcast& mnbRet);

    ADD_SERIALIZE_METHODS;

    // The "mnb" form.
    template <typename Stream, typename Operation>
    inline void SerializationOp(Stream& s, Operation ser_action, int nType, int nVersion)
    {
        READWRITE(vin);
        READWRITE(addr);
        READWRITE(pubKeyCollateralAddress);
        READWRITE(pubKeyMasternode);
        READWRITE(vchSig);
        READWRITE(sigTime);
        READWRITE(nProtocolVersion);
        READWRITE(lastPing);
        READWRITE(nLastVmq);
    }
};

/**
 * The hash scores and payment votes for nBlockHeight are built from: the active chain's block at
 * nBlockHeight − 1 (0 stands for the tip's height, a negative height for the tip itself); never
 * the genesis block. False without a tip, for heights above the tip's + 1 and for height 1.
 * Answers are cached per height; a cached one is used only while the active chain still holds
 * it, so a reorganization never leaves a stale hash. When cs_main is busy a cached answer is
 * given as it is, and a height not cached has no answer.
 */
bool GetBlockHash(uint256& hash, int nBlockHeight);
/** Forgets the heights GetBlockHash cached (tests start from what a new process knows). */
void ClearBlockHashCache();

#endif // TOLVA_MASTERNODE_H
