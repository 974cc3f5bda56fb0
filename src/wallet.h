#ifndef TOLVA_WALLET_H
#define TOLVA_WALLET_H

/**
 * The wallet: a key store whose private keys may be encrypted, a listener of the chain's
 * validation signals, and the holder of the wallet's keys, scripts, watch-only scripts, address
 * book, master keys, key pool, staking and reward-splitting settings. Block creation, the
 * staking loop and the block path use its coin stake, its per-block steps and keys reserved
 * from its key pool.
 *
 * It follows the chain's transactions that pay or spend from it and computes its balances from
 * them. Operations that write a record to the wallet file do so only for a file-backed wallet (fFileBacked);
 * changes in memory always come first, so a failed write leaves them in memory for this run.
 *
 * Lock order: cs_main, then cs_wallet, then the key store's cs_KeyStore.
 */

#include "amount.h"
#include "base58.h"
#include "coins.h"
#include "crypter.h"
#include "indexedmap.h"
#include "key.h"
#include "keystore.h"
#include "primitives/block.h"
#include "primitives/transaction.h"
#include "pubkey.h"
#include "random.h"
#include "script/standard.h"
#include "serialize.h"
#include "sync.h"
#include "ui_interface.h"
#include "uint256.h"
#include "utilstrencodings.h"
#include "validationinterface.h"
#include "wallet_ismine.h"
#include "walletkept.h"

#include <boost/signals2/signal.hpp>

#include <functional>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <list>
#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

class CBlockIndex;
class CKey;
class CTxMemPool;
struct CMutableTransaction;
class CAccountingEntry;
class CReserveKey;
class CVeilmixWalletSession;
class CWalletDB;

/** Fee rate of -paytxfee; 0 lets the fee follow the estimates and the minimum. */
extern CFeeRate payTxFee;
/** Highest fee a created transaction may pay (-maxtxfee). */
extern CAmount maxTxFee;
/** Blocks within which a created transaction should confirm (-txconfirmtarget). */
extern unsigned int nTxConfirmTarget;
/** Unconfirmed change of the wallet's own transactions may be spent (-spendzeroconfchange). */
extern bool bSpendZeroConfChange;
/** Transactions that qualify may be sent without a fee (-sendfreetransactions). */
extern bool fSendFreeTransactions;
/** A custom fee rate is paid at least, also when a lower fee would do. */
extern bool fPayAtLeastCustomFee;

/**
 * Fault injection for tests: when set and returning true, writing an "mkey" record fails as if
 * the file had refused it. Never set outside tests.
 */
extern std::function<bool()> fnMasterKeyWriteFaultForTest;

/** Target size of the key pool when -keypool is not given. */
static const unsigned int DEFAULT_KEYPOOL_SIZE = 1000;

/** File versions: a wallet supports a feature when its highest allowed version reaches the value. */
enum WalletFeature {
    FEATURE_BASE = 10500,
    /** Wallet encryption. */
    FEATURE_ENCRYPTION = 40000,
    /** Compressed public keys: new keys are compressed once supported. */
    FEATURE_COMPRESSED_KEYS = 60000,
    /** Target of an explicit upgrade. */
    FEATURE_LATEST = 61000
};

/** Result of CWallet::LoadWallet. */
enum WalletLoadResult {
    WALLET_LOAD_OK = 0,
    WALLET_LOAD_CORRUPT = 1,
    WALLET_LOAD_NONCRITICAL_ERROR = 2,
    WALLET_LOAD_TOO_NEW = 3,
    WALLET_LOAD_FAIL = 4,
    WALLET_LOAD_NEED_REWRITE = 5,
};

/** Creation metadata of a key; value of the "keymeta" record. */
class CKeyMetadata
{
public:
    static const int CURRENT_VERSION = 1;
    int nVersion;
    /** Seconds since the epoch; 0 when not known. */
    int64_t nCreateTime;

    CKeyMetadata() : nVersion(CURRENT_VERSION), nCreateTime(0) {}
    explicit CKeyMetadata(int64_t nCreateTimeIn) : nVersion(CURRENT_VERSION), nCreateTime(nCreateTimeIn) {}

    ADD_SERIALIZE_METHODS;

    template <typename Stream, typename Operation>
    inline void SerializationOp(Stream& s, Operation ser_action, int nType, int nVersionIn)
    {
        (void)nVersionIn;
        READWRITE(this->nVersion);
        READWRITE(nCreateTime);
    }
};

/** One address-book entry: its label, its purpose and free key/value destination data. */
class CAddressBookData
{
public:
    /** The label, also the account name. */
    std::string name;
    std::string purpose;
    /** Each pair is one "destdata" record. */
    std::map<std::string, std::string> destdata;

    CAddressBookData() : purpose("unknown") {}
};

/** A private key of the legacy "wkey" record, only ever read. */
class CWalletKey
{
public:
    CPrivKey privKey;
    int64_t nCreateTime;
    int64_t nExpireTime;
    std::string strComment;

    /** Created now when an expiry time is given, else at time 0; no comment. */
    explicit CWalletKey(int64_t nExpireTimeIn = 0);

    ADD_SERIALIZE_METHODS;

    template <typename Stream, typename Operation>
    inline void SerializationOp(Stream& s, Operation ser_action, int nType, int nVersion)
    {
        // The writer's version comes first; it is read and ignored.
        int nWriterVersion = nVersion;
        if (!(nType & SER_GETHASH))
            READWRITE(nWriterVersion);
        READWRITE(privKey);
        READWRITE(nCreateTime);
        READWRITE(nExpireTime);
        READWRITE(LIMITED_STRING(strComment, 65536));
    }
};

/**
 * One entry of the key pool, the value of its "pool" record: when the key entered the pool and
 * its public key (invalid when made without one).
 */
class CKeyPool
{
public:
    int64_t nTime;
    CPubKey vchPubKey;

    CKeyPool();
    CKeyPool(const CPubKey& vchPubKeyIn);

    ADD_SERIALIZE_METHODS;

    template <typename Stream, typename Operation>
    inline void SerializationOp(Stream& s, Operation ser_action, int nType, int nVersion)
    {
        if (!(nType & SER_GETHASH))
            READWRITE(nVersion);
        READWRITE(nTime);
        READWRITE(vchPubKey);
    }
};

class CWallet;

/** Stores an order position in a value map as "n" (nothing for -1). */
void WriteOrderPos(const int64_t& nOrderPos, std::map<std::string, std::string>& mapValue);
/** Reads the order position from "n", or -1 when the map has none. */
void ReadOrderPos(int64_t& nOrderPos, std::map<std::string, std::string>& mapValue);

//
// Wallet transactions
//

/**
 * A transaction with its place in a block: the block's hash, the merkle branch to the block's
 * root and the position in the block (-1 for none). fMerkleVerified remembers, in memory only,
 * that the branch once matched the block's root.
 */
class CMerkleTx : public CTransaction
{
private:
    /** Depth of the recorded block alone. The caller holds cs_main. */
    int GetDepthInMainChainINTERNAL(const CBlockIndex*& pindexRet) const;

public:
    uint256 hashBlock;
    std::vector<uint256> vMerkleBranch;
    int nIndex;
    mutable bool fMerkleVerified;

    CMerkleTx() { Init(); }
    CMerkleTx(const CTransaction& txIn) : CTransaction(txIn) { Init(); }

    void Init()
    {
        hashBlock = uint256();
        vMerkleBranch.clear();
        nIndex = -1;
        fMerkleVerified = false;
    }

    ADD_SERIALIZE_METHODS;

    template <typename Stream, typename Operation>
    inline void SerializationOp(Stream& s, Operation ser_action, int nType, int nVersion)
    {
        READWRITE(*(CTransaction*)this);
        READWRITE(hashBlock);
        READWRITE(vMerkleBranch);
        READWRITE(nIndex);
    }

    /**
     * Records where the transaction sits in block (the block's hash even when it is not found);
     * returns the block's depth in the active chain, 0 when not in it. The caller holds cs_main.
     */
    int SetMerkleBranch(const CBlock& block);

    /**
     * Confirmations: the block's depth; for a transaction in no active block 0 while the memory
     * pool holds it, else -1. With fEnableIX a complete instant lock adds nFlashlockDepth up to
     * depth 5. The caller holds cs_main.
     */
    int GetDepthInMainChain(const CBlockIndex*& pindexRet, bool fEnableIX = true) const;
    int GetDepthInMainChain(bool fEnableIX = true) const
    {
        const CBlockIndex* pindexRet;
        return GetDepthInMainChain(pindexRet, fEnableIX);
    }
    bool IsInMainChain() const
    {
        const CBlockIndex* pindexRet;
        return GetDepthInMainChainINTERNAL(pindexRet) > 0;
    }
    /** Blocks still needed before a coinbase's or coin stake's outputs may be spent; 0 for others. */
    int GetBlocksToMaturity() const;
    /** Offers the transaction to the node's memory pool. The caller holds cs_main. */
    bool AcceptToMemoryPool(bool fLimitFree = true, bool fRejectInsaneFee = true, bool ignoreFees = false);
    /** Signatures of the transaction's instant lock; -1 without one, -2 after a large-work fork, -3 with the spork off. */
    int GetTransactionLockSignatures() const;
    /** The transaction's instant lock exists and has timed out. */
    bool IsTransactionLockTimedOut() const;
};

/** One output of a transaction as the history shows it. */
struct COutputEntry {
    /** CNoDestination when none can be extracted. */
    CTxDestination destination;
    CAmount amount;
    int vout;
};

/**
 * A transaction the wallet keeps: the transaction and its block position, the wallet's own
 * bookkeeping (named values, order form, times, sender account, history position) and cached
 * amounts. The amount caches are guarded by the wallet's cs_wallet, which the callers of the
 * cached queries hold.
 */
class CWalletTx : public CMerkleTx
{
private:
    const CWallet* pwallet;

public:
    std::map<std::string, std::string> mapValue;
    std::vector<std::pair<std::string, std::string>> vOrderForm;
    unsigned int fTimeReceivedIsTxTime;
    /** Network-adjusted time at which the wallet first added it. */
    unsigned int nTimeReceived;
    /** Display time fixed when first added; 0 = not set. */
    unsigned int nTimeSmart;
    char fFromMe;
    std::string strFromAccount;
    /** Position in the ordered history; -1 = none yet. */
    int64_t nOrderPos;

    // Cached amounts: a flag per slot, false when the amount must be recomputed.
    mutable bool fDebitCached;
    mutable bool fCreditCached;
    mutable bool fImmatureCreditCached;
    mutable bool fAvailableCreditCached;
    mutable bool fAnonymizableCreditCached;
    mutable bool fAnonymizedCreditCached;
    mutable bool fDenomUnconfCreditCached;
    mutable bool fDenomConfCreditCached;
    mutable bool fWatchDebitCached;
    mutable bool fWatchCreditCached;
    mutable bool fImmatureWatchCreditCached;
    mutable bool fAvailableWatchCreditCached;
    mutable bool fChangeCached;
    mutable CAmount nDebitCached;
    mutable CAmount nCreditCached;
    mutable CAmount nImmatureCreditCached;
    mutable CAmount nAvailableCreditCached;
    mutable CAmount nAnonymizableCreditCached;
    mutable CAmount nAnonymizedCreditCached;
    mutable CAmount nDenomUnconfCreditCached;
    mutable CAmount nDenomConfCreditCached;
    mutable CAmount nWatchDebitCached;
    mutable CAmount nWatchCreditCached;
    mutable CAmount nImmatureWatchCreditCached;
    mutable CAmount nAvailableWatchCreditCached;
    mutable CAmount nChangeCached;

    /**
     * The ownership of each output as CWallet::OwnershipOf last judged it: valid while the
     * wallet's OwnershipEpoch() is nOwnedGeneration and the transaction is the one hashed
     * hashOwned (a copy made for another wallet, or new contents, never match).
     */
    mutable std::vector<OwnershipType> vOwnedCached;
    mutable uint64_t nOwnedGeneration = 0;
    mutable uint256 hashOwned;

    CWalletTx() { Init(nullptr); }
    /** A record of txIn with no wallet bound. */
    explicit CWalletTx(const CTransaction& txIn) : CMerkleTx(txIn) { Init(nullptr); }
    CWalletTx(const CWallet* pwalletIn, const CTransaction& txIn) : CMerkleTx(txIn) { Init(pwalletIn); }
    CWalletTx(const CWallet* pwalletIn, const CMerkleTx& txIn) : CMerkleTx(txIn) { Init(pwalletIn); }

    void Init(const CWallet* pwalletIn)
    {
        pwallet = pwalletIn;
        mapValue.clear();
        vOrderForm.clear();
        fTimeReceivedIsTxTime = false;
        nTimeReceived = 0;
        nTimeSmart = 0;
        fFromMe = false;
        strFromAccount.clear();
        fDebitCached = fCreditCached = fImmatureCreditCached = fAvailableCreditCached = false;
        fAnonymizableCreditCached = fAnonymizedCreditCached = fDenomUnconfCreditCached = fDenomConfCreditCached = false;
        fWatchDebitCached = fWatchCreditCached = fImmatureWatchCreditCached = fAvailableWatchCreditCached = false;
        fChangeCached = false;
        nDebitCached = nCreditCached = nImmatureCreditCached = nAvailableCreditCached = 0;
        nAnonymizableCreditCached = nAnonymizedCreditCached = nDenomUnconfCreditCached = nDenomConfCreditCached = 0;
        nWatchDebitCached = nWatchCreditCached = nImmatureWatchCreditCached = nAvailableWatchCreditCached = 0;
        nChangeCached = 0;
        nOrderPos = -1;
    }

    ADD_SERIALIZE_METHODS;

    template <typename Stream, typename Operation>
    inline void SerializationOp(Stream& s, Operation ser_action, int nType, int nVersion)
    {
        if (ser_action.ForRead())
            Init(nullptr);
        char fSpent = false;

        if (!ser_action.ForRead()) {
            mapValue["fromaccount"] = strFromAccount;
            WriteOrderPos(nOrderPos, mapValue);
            if (nTimeSmart)
                mapValue["timesmart"] = std::to_string(nTimeSmart);
        }

        READWRITE(*(CMerkleTx*)this);
        // Earlier transactions that old files carried along; never written, dropped when read.
        std::vector<CMerkleTx> vUnused;
        READWRITE(vUnused);
        READWRITE(mapValue);
        READWRITE(vOrderForm);
        READWRITE(fTimeReceivedIsTxTime);
        READWRITE(nTimeReceived);
        READWRITE(fFromMe);
        READWRITE(fSpent);

        if (ser_action.ForRead()) {
            strFromAccount = mapValue["fromaccount"];
            ReadOrderPos(nOrderPos, mapValue);
            nTimeSmart = mapValue.count("timesmart") ? (unsigned int)atoi64(mapValue["timesmart"]) : 0;
        }

        mapValue.erase("fromaccount");
        mapValue.erase("version");
        mapValue.erase("spent");
        mapValue.erase("n");
        mapValue.erase("timesmart");
    }

    /** Clears every cached amount and tells the bound wallet, whose balance keeps this one's part. */
    void MarkDirty();
    /** Clears every cached amount without telling the wallet. */
    void ClearCachedAmounts()
    {
        fDebitCached = fCreditCached = fImmatureCreditCached = fAvailableCreditCached = false;
        fAnonymizableCreditCached = fAnonymizedCreditCached = fDenomUnconfCreditCached = fDenomConfCreditCached = false;
        fWatchDebitCached = fWatchCreditCached = fImmatureWatchCreditCached = fAvailableWatchCreditCached = false;
        fChangeCached = false;
    }

    void BindWallet(const CWallet* pwalletIn)
    {
        pwallet = pwalletIn;
        MarkDirty();
    }
    const CWallet* GetWallet() const { return pwallet; }

    /** nTimeSmart when set, else nTimeReceived. */
    int64_t GetTxTime() const;
    /** Writes the "tx" record through a fresh handle on the bound wallet's file; false when it failed. */
    bool WriteToDisk();
    /** The memory pool holds the transaction. */
    bool InMempool() const;
    /** How many peers asked for it; -1 when not tracked. Takes cs_wallet. */
    int GetRequestCount() const;
    /** Confirmed, or an unconfirmed spend of only the wallet's own spendable coins. The caller holds cs_main and cs_wallet. */
    bool IsTrusted() const;
    /**
     * Relays the transaction while it waits in the memory pool, in no block and without a
     * complete instant lock: "fl" as an instant-lock request, anything else as a plain relay.
     * A coinbase is never relayed. The caller holds cs_main.
     */
    void RelayWalletTransaction(std::string strCommand = "tx");

    /** Amounts of the wallet: the caller holds cs_main and cs_wallet. They throw std::runtime_error outside the money range. */
    CAmount GetDebit(const OwnershipFilter& filter) const;
    bool IsFromMe(const OwnershipFilter& filter) const { return GetDebit(filter) > 0; }
    CAmount GetCredit(const OwnershipFilter& filter) const;
    CAmount GetImmatureCredit(bool fUseCache = true) const;
    CAmount GetImmatureWatchOnlyCredit(const bool& fUseCache = true) const;
    CAmount GetAvailableCredit(bool fUseCache = true) const;
    CAmount GetAvailableWatchOnlyCredit(const bool& fUseCache = true) const;
    CAmount GetChange() const;
    /**
     * Mixing credits (wallet_mixing.cpp), 0 without a wallet or for an immature coinbase: the
     * unspent, unlocked outputs with rounds from -2 up to nVeilmixRounds (no collateral amounts,
     * no masternode collateral on a masternode); the unspent denominations with at least
     * nVeilmixRounds rounds, locked ones too; the unspent denominations of a transaction of the
     * kind asked for (unconfirmed: not final, or untrusted at depth 0).
     */
    CAmount GetAnonymizableCredit(bool fUseCache = true) const;
    CAmount GetAnonymizedCredit(bool fUseCache = true) const;
    CAmount GetDenominatedCredit(bool fUnconfirmed, bool fUseCache = true) const;

    /** The other wallet transactions that spend an output this one spends. */
    std::set<uint256> GetConflicts() const;

    /**
     * Splits the transaction into what it paid (when the wallet sent it, change left out) and
     * what it paid to the wallet under the filter; nFee is what the wallet's inputs paid beyond
     * the outputs.
     */
    void GetAmounts(std::list<COutputEntry>& listReceived, std::list<COutputEntry>& listSent, CAmount& nFee,
                    std::string& strSentAccount, const OwnershipFilter& filter) const;
    /** The received, sent and fee amounts of one account. */
    void GetAccountAmounts(const std::string& strAccount, CAmount& nReceived, CAmount& nSent, CAmount& nFee,
                           const OwnershipFilter& filter) const;
};

/**
 * The wallet's transactions by hash, iterated in hash order (coin selection and the listings
 * depend on it), looked up through a hash index: a wallet's every new transaction looks up the
 * transactions it spends and itself several times.
 */
typedef indexedmap<uint256, CWalletTx, CCoinsKeyHasher> CWalletTxMap;

/**
 * Which wallet transactions spend each outpoint: each outpoint's spenders in the order they were
 * recorded (the earliest recorded wins a tie of order positions when their metadata is aligned).
 * Looked up by a hash of the outpoint, as nothing needs the outpoints in order. An outpoint
 * without spenders has no entry. Not thread-safe: guarded by its owner's lock.
 */
class CTxSpends
{
public:
    typedef std::vector<uint256> Spenders;

    /** Records wtxid as a spender of outpoint, after those recorded before; returns them all. */
    const Spenders& Add(const COutPoint& outpoint, const uint256& wtxid)
    {
        Spenders& vSpenders = map[outpoint];
        vSpenders.push_back(wtxid);
        ++nPairs;
        return vSpenders;
    }

    /** The spenders of outpoint, earliest recorded first; empty when none. */
    const Spenders& Get(const COutPoint& outpoint) const
    {
        static const Spenders vNone;
        const std::unordered_map<COutPoint, Spenders, CSaltedOutPointHasher>::const_iterator it = map.find(outpoint);
        return it == map.end() ? vNone : it->second;
    }

    /** Forgets wtxid as a spender of outpoint (every time it was recorded). */
    void Remove(const COutPoint& outpoint, const uint256& wtxid)
    {
        const std::unordered_map<COutPoint, Spenders, CSaltedOutPointHasher>::iterator it = map.find(outpoint);
        if (it == map.end())
            return;
        Spenders& vSpenders = it->second;
        const Spenders::iterator itKept = std::remove(vSpenders.begin(), vSpenders.end(), wtxid);
        nPairs -= (size_t)(vSpenders.end() - itKept);
        vSpenders.erase(itKept, vSpenders.end());
        if (vSpenders.empty())
            map.erase(it);
    }

    /** The number of (outpoint, spender) records, each repeat counted. */
    size_t size() const { return nPairs; }

    /** The same spenders of the same outpoints, in the same order. */
    bool operator==(const CTxSpends& other) const { return map == other.map; }
    bool operator!=(const CTxSpends& other) const { return map != other.map; }

private:
    // Salted, as outsiders choose txids.
    std::unordered_map<COutPoint, Spenders, CSaltedOutPointHasher> map;
    size_t nPairs = 0;
};

/**
 * The key ids that a script pays and a key store holds, in the order of the script's
 * destinations (repeats kept), descending into redeem scripts the store holds.
 */
class CAffectedKeysVisitor
{
private:
    const CKeyStore& keystore;
    std::vector<CKeyID>& vKeys;

public:
    /** Both must outlive the visitor. */
    CAffectedKeysVisitor(const CKeyStore& keystoreIn, std::vector<CKeyID>& vKeysIn)
        : keystore(keystoreIn), vKeys(vKeysIn) {}

    void Process(const CScript& script);
};


//
// Coin selection, transaction creation and commit
//

/** The coin type that narrows what AvailableCoins lists; any other value behaves as ALL_SPENDABLE_COINS. */
enum AvailableCoinsType {
    ALL_SPENDABLE_COINS = 1,
    /** Only outputs of exactly a mixing denomination. */
    ONLY_MIXING_DENOMS = 2,
    /** All but the masternode collateral amount while running as a masternode. */
    ONLY_NOT10000IFMN = 3,
    /** Neither a mixing collateral amount nor a denomination, nor (as a masternode) the collateral amount. */
    ONLY_NONDENOMINATED_NOT10000IFMN = 4,
    /** Only outputs of exactly the masternode collateral amount; locked outputs too. */
    ONLY_COLLATERAL_10000 = 5,
};

/** The user's choices for one send. */
class CCoinControl
{
public:
    /** Where change goes; none means a fresh key-pool key. */
    CTxDestination destChange;
    /** Send-page flags; no wallet operation reads them. */
    bool useVeilmix;
    bool useFlashlock;
    /** Split every recipient amount into nSplitBlock outputs. */
    bool fSplitBlock;
    int nSplitBlock;
    /** When false and outputs are selected, only the selected outputs are listed. */
    bool fAllowOtherInputs;
    /** Watch-only outputs count as spendable. */
    bool fAllowWatchOnly;
    /** Carried for the GUI; no wallet operation reads it. */
    CAmount nMinimumTotalFee;

    CCoinControl() { SetNull(); }

    void SetNull()
    {
        destChange = CNoDestination();
        useVeilmix = true;
        useFlashlock = false;
        fSplitBlock = false;
        nSplitBlock = 1;
        fAllowOtherInputs = false;
        fAllowWatchOnly = false;
        nMinimumTotalFee = 0;
        setSelected.clear();
    }

    bool HasSelected() const { return !setSelected.empty(); }
    bool IsSelected(const uint256& hash, unsigned int n) const { return setSelected.count(COutPoint(hash, n)) != 0; }
    void Select(const COutPoint& output) { setSelected.insert(output); }
    void UnSelect(const COutPoint& output) { setSelected.erase(output); }
    void UnSelectAll() { setSelected.clear(); }
    void ListSelected(std::vector<COutPoint>& vOutpoints) const
    {
        vOutpoints.assign(setSelected.begin(), setSelected.end());
    }

private:
    std::set<COutPoint> setSelected;
};

/** One output AvailableCoins lists. Refers to, and does not own, the wallet transaction. */
class COutput
{
public:
    const CWalletTx* tx;
    int i;
    /** Depth when listed, without the instant-lock bonus. */
    int nDepth;
    /** The wallet can sign for it. */
    bool fSpendable;
    /**
     * The transaction spends the wallet's own coins (IsFromMe(OWNED_ALL)) and the output's value,
     * read when listed: coin selection reads them for every coin in every fee round, and a big
     * wallet's transactions are too scattered in memory to be read again each time.
     */
    bool fFromMe;
    CAmount nValue;

    COutput(const CWalletTx* txIn, int iIn, int nDepthIn, bool fSpendableIn)
        : tx(txIn), i(iIn), nDepth(nDepthIn), fSpendable(fSpendableIn), fFromMe(txIn->IsFromMe(OWNED_ALL)),
          nValue(txIn->vout[iIn].nValue) {}
    /** With the from-me flag and the value already read. */
    COutput(const CWalletTx* txIn, int iIn, int nDepthIn, bool fSpendableIn, bool fFromMeIn, CAmount nValueIn)
        : tx(txIn), i(iIn), nDepth(nDepthIn), fSpendable(fSpendableIn), fFromMe(fFromMeIn), nValue(nValueIn) {}

    CAmount Value() const { return nValue; }
    /** "COutput(txid, i, depth) [value]". */
    std::string ToString() const;
    /** 10000 for a denomination, the negated whole coins from one coin up, else 20000. */
    int Priority() const;
};

/** A selected coin: the wallet transaction and the output index. */
typedef std::pair<const CWalletTx*, unsigned int> CSelectedCoin;
/** Selected coins, ordered by the wallet transaction's identity in memory, then by index. */
typedef std::set<CSelectedCoin> CoinSet;

/**
 * What the fee rounds of one send share of their coin selections: each round chooses among the
 * same listed coins, so the amounts a selection may take, largest first, are sorted once a send
 * rather than once a round (over a big wallet's coins, a fifth of a selection). It belongs to one
 * list of coins, unchanged while it is used; a selection handed another list sorts afresh.
 */
class CSelectionAmounts
{
public:
    /** The amounts of the coins considered under these floors and pass, largest first. */
    struct CSorted {
        int nConfMine;
        int nConfTheirs;
        int nTryDenom;
        /** False when an amount is negative: such lists take the ordinary sort. */
        bool fUsable;
        std::vector<CAmount> vDescending;
    };
    const std::vector<COutput>* pCoins = nullptr;
    size_t nCoins = 0;
    std::vector<CSorted> vSorted;
};

/**
 * The random source of coin selection: the shuffle before a selection and the coin flips of the
 * subset search. The default draws the shuffle from the strong generator and the flips from the
 * fast one; tests give a fixed sequence so results can be reproduced.
 */
class CCoinSelectionRandom
{
public:
    virtual ~CCoinSelectionRandom() {}
    /** Uniform in [0, nMax). */
    virtual int RandInt(int nMax);
    /** Called once at the start of each subset search. */
    virtual void SeedFlips();
    /** The next coin flip word; its low bit is used. */
    virtual uint32_t Flip();
    /**
     * Starts a round of nFlips coin flips, drawn as nFlips calls of Flip() would draw them. The
     * default draws them through Flip() at once.
     */
    virtual void BeginFlips(size_t nFlips);
    /**
     * Word nWord of the round: bit k is the low bit of the round's flip 64 * nWord + k (bits past
     * the round's end are unspecified). Words may be read in any order, each any number of times.
     */
    virtual uint64_t FlipWord(size_t nWord);

private:
    std::vector<uint64_t> vRoundFlips;
};

/**
 * The wallet's own source: a round's flips taken from the fast generator at once and computed
 * only where the search reads them. Not thread-safe.
 */
class CFastCoinSelectionRandom : public CCoinSelectionRandom
{
public:
    int RandInt(int nMax) override;
    void BeginFlips(size_t nFlips) override;
    uint64_t FlipWord(size_t nWord) override;

private:
    CInsecureRandStretch stretch;
    /** Strong random words drawn ahead: a shuffle needs one a coin, and a draw a call is slow. */
    std::vector<uint64_t> vStrong;
    size_t nStrongUsed = 0;
};

/**
 * Searches up to 1,000 random subsets of vValue (largest first) for the smallest sum that reaches
 * nTargetValue, starting from the whole set (nTotalLower, at least the target). vfBest marks the
 * best subset found, nBest its sum. A round takes each coin on a flip, dropping again any coin
 * that reaches the target (after noting the sum), and when the flips fall short it takes the rest
 * in order; the search stops at an exact sum.
 */
void ApproximateBestSubset(const std::vector<std::pair<CAmount, CSelectedCoin>>& vValue, const CAmount& nTotalLower,
                           const CAmount& nTargetValue, std::vector<char>& vfBest, CAmount& nBest,
                           CCoinSelectionRandom& rand);

/** True when the first output is not a denomination and the second is (denominations last). */
bool less_then_denom(const COutput& out1, const COutput& out2);

/**
 * The wallet. Non-copyable; its fields are guarded by cs_wallet. The key store's contents are
 * guarded by cs_KeyStore, always taken after cs_wallet. Operations that take cs_wallet
 * themselves say so; the others expect the caller to hold it. Signals run on the raising
 * thread; the address-book signal is raised after cs_wallet is released.
 */
struct CWalletOutputState;

class CWallet : public CCryptoKeyStore, public CValidationInterface
{
private:
    CBlockLocator locatorBest;

    // Writers of single wallet-file records, called only when fFileBacked. Each returns whether
    // the record reached the file.
    bool WriteKeyRecord(const CPubKey& vchPubKey, const CPrivKey& vchPrivKey, const CKeyMetadata& keyMeta);
    bool WriteCryptedKeyRecord(const CPubKey& vchPubKey, const std::vector<unsigned char>& vchCryptedSecret,
                               const CKeyMetadata& keyMeta);
    bool WriteCScriptRecord(const uint160& hash, const CScript& redeemScript);
    bool WriteWatchOnlyRecord(const CScript& dest);
    bool EraseWatchOnlyRecord(const CScript& dest);
    bool WriteNameRecord(const std::string& strAddress, const std::string& strName);
    bool EraseNameRecord(const std::string& strAddress);
    bool WritePurposeRecord(const std::string& strAddress, const std::string& strPurpose);
    bool ErasePurposeRecord(const std::string& strAddress);
    bool WriteDestDataRecord(const std::string& strAddress, const std::string& strKey, const std::string& strValue);
    bool EraseDestDataRecord(const std::string& strAddress, const std::string& strKey);
    bool WriteMinVersionRecord(CWalletDB* pwalletdbIn, int nVersion);
    bool WriteDefaultKeyRecord(const CPubKey& vchPubKey);
    /** Writes "mkey" through pwalletdbIn, or a handle of its own when null. */
    bool WriteMasterKeyRecord(CWalletDB* pwalletdbIn, unsigned int nID, const CMasterKey& kMasterKey);

    /**
     * The handle of a key-pool batch being written, null otherwise: new key records join its
     * transaction, so a batch of keys costs one sync of the file instead of one a key.
     */
    CWalletDB* pwalletdbKeyBatch = nullptr;
    /**
     * A handle that the records of one wallet operation share, null otherwise. Its writes commit
     * one by one, but the file is checkpointed once, when the handle closes, instead of once a
     * record (see GetKeyFromPoolForAddressBook).
     */
    CWalletDB* pwalletdbShared = nullptr;
    /**
     * Generates vIndexes.size() keys into the pool at those indexes through walletdb, a batch at
     * a time, each batch one transaction; an index enters setKeyPool once its batch is committed.
     * False when a record or a commit fails.
     */
    bool WritePoolKeys(CWalletDB& walletdb, const std::vector<int64_t>& vIndexes);

    /** Records one spend of outpoint by wtxid and aligns the metadata of its spenders. */
    void AddToSpends(const COutPoint& outpoint, const uint256& wtxid);
    /** Copies the metadata of the earliest spender of one output to the other spenders. */
    void SyncMetaData(const CTxSpends::Spenders& vSpenders);
    /** Runs -walletnotify for the transaction, when set. */
    void NotifyExternal(const uint256& hashTx) const;

    /**
     * The ownership epoch (see OwnershipEpoch): its value, and the key store's generation it
     * stands for. Guarded by cs_wallet.
     */
    mutable uint64_t nOwnershipEpoch = 0;
    mutable uint64_t nEpochGeneration = 0;
    /**
     * A change of the key store that the wallet makes and looks through itself, held open by
     * COwnershipScope (nested scopes join the outermost). vOwnershipNeedles holds the byte strings
     * (public keys, key ids, script ids, watched scripts) an output's script must contain for the
     * change to alter what the wallet owns of it; fOwnershipFresh marks a key fresh from the
     * generator, which names nothing known. Guarded by cs_wallet and cs_KeyStore.
     */
    struct COwnershipScope;
    int nOwnershipScopes = 0;
    bool fOwnershipFresh = false;
    std::vector<std::vector<unsigned char>> vOwnershipNeedles;
    /** The needles of a key added: its public key and id, and every held redeem script naming them. */
    void AddKeyNeedles(const CPubKey& pubkey);
    /**
     * Judges again the outputs of the transactions whose scripts contain a needle, and clears the
     * cached amounts of those transactions and of the wallet transactions spending them, so the
     * kept answers take them again at their next use. Empties the needles.
     */
    void ReviewOwnership();

public:
    /** Minimum fee rate of a created transaction. */
    static CFeeRate minTxFee;

    /** Owned: the wallet-file handle holding the open database transaction while the wallet is
     *  being encrypted; null otherwise. */
    CWalletDB* pwalletdbEncryption;

    /** File version (a WalletFeature value). */
    int nWalletVersion;
    /** Highest file version this run may upgrade to. */
    int nWalletMaxVersion;

    /** Time of the next and of the last rebroadcast of unconfirmed transactions. */
    int64_t nNextResend;
    int64_t nLastResend;
    /** The tip last seen by the rebroadcast, since when (real milliseconds), and the tip the
     *  unconfirmed transactions were last offered to the memory pool on. */
    uint256 hashResendTip;
    int64_t nResendTipSinceMillis = 0;
    uint256 hashReacceptedTip;

    /** Which wallet transactions spend each outpoint. */
    CTxSpends mapTxSpends;

    /** AvailableCoins' kept coin list (in kept). */
    typedef CWalletKept::CAvailableCoins CAvailableCoinsCache;
    /** Judges every wallet transaction into kept.coins. The caller holds cs_main and cs_wallet. */
    void RebuildAvailableCoinsCache(const CAvailableCoinsCache::CStamp& stamp) const;
    /**
     * Brings kept.coins to stamp without judging again, when only the pool changed or
     * the chain grew past the kept tip; false when it cannot. The caller holds cs_main and cs_wallet.
     */
    bool AdvanceAvailableCoinsCache(const CAvailableCoinsCache::CStamp& stamp) const;

    mutable CCriticalSection cs_wallet;

    /** The wallet has a wallet file; records are written only when set. */
    bool fFileBacked;
    /** The current unlock is for mixing and staking only. */
    bool fWalletUnlockAnonymizeOnly;
    /** File name of the wallet database. */
    std::string strWalletFile;

    /** Pool indices of the keys waiting in the key pool; the smallest is the oldest. */
    std::set<int64_t> setKeyPool;

    /** Creation metadata per key. */
    std::map<CKeyID, CKeyMetadata> mapKeyMetadata;

    /** Encrypted master keys by id, and the highest id in use. */
    std::map<unsigned int, CMasterKey> mapMasterKeys;
    unsigned int nMasterKeyMaxID;

    /** Staking: seconds of time drift searched for a kernel. */
    int nHashDrift;
    /** Staking: least seconds between two stake searches on the same tip. */
    int nHashInterval;
    /** Staking: stake split threshold in whole coins. */
    uint64_t nStakeSplitThreshold;
    /** Staking: seconds between refreshes of the stake-coin set. */
    int nStakeSetUpdateTime;
    /**
     * Staking: the tip that arrived while the stake search waited for the clock to pass its
     * tip's time. The next search on that tip starts at once: the wait was served, and waiting
     * again would hand every round to the staker whose own block started its wait first.
     * Touched only by the staking thread (CreateCoinStake).
     */
    uint256 hashStakeWaitServedTip;
    /** Staking: the wait for the clock (milliseconds); a sleep when empty. Tests move the tip in it. */
    std::function<void(int64_t nMillis)> fnStakeClockWait;
    /**
     * Staking: runs with no lock held once the search found a kernel on this coin, before the
     * coin and the tip are checked again under the locks; for tests, which change them here.
     */
    std::function<void(const COutPoint& prevout)> fnStakeKernelFound;
    /**
     * Staking: this wallet among all made in the process, so that a flag kept about the wallet
     * (the staking loop's mintable coins) is not taken for a later wallet at the same address.
     */
    static inline std::atomic<uint64_t> nStakeWalletsMade{0};
    const uint64_t nStakeWalletId = ++nStakeWalletsMade;
    /**
     * Staking: the longest, in microseconds, that a walk over the wallet or the stake set holds
     * cs_main and the wallet lock at once (one item a hold at 0). Results do not depend on it.
     */
    int64_t nStakeHoldMicros = 1000;

    /** Reward splitting: (address text, percent) shares, and for which rewards. */
    std::vector<std::pair<std::string, int>> vSpreadpay;
    bool fSpreadpayStake;
    bool fSpreadpayMasternodeReward;
    bool fSpreadpayNotify;
    std::string strSpreadpayChangeAddress;
    int nLastSpreadpayHeight;
    /** Own addresses excluded from reward splitting. */
    std::vector<std::string> vDisabledAddresses;

    /** Automatic combining of small outputs: on/off, threshold and time setting. */
    bool fCombineDust;
    CAmount nAutoCombineThreshold;
    int nAutoCombineTime;

    CWalletTxMap mapWallet;

    /**
     * The answers kept between calls (the balance's sum, the history's order, the coin list of
     * AvailableCoins): every event that can change them goes through HearKept. Guarded by
     * cs_wallet.
     */
    mutable CWalletKept kept;
    /** Tells kept of one event (see walletkept.h). Takes cs_wallet. */
    void HearKept(WalletKeptEvent event, const uint256& hash = uint256(), int64_t nOrderPos = 0) const;
    /** After nOrderPos of transactions in mapWallet was set directly: the order is rebuilt at its next use. */
    void MarkTxOrderChanged() { HearKept(WalletKeptEvent::ORDER_CHANGED); }
    /** The kept order made again from mapWallet. The caller holds cs_wallet. */
    void RebuildTxOrder() const;

    /**
     * Brings GetBalance's sum up to date with the chain and the changed transactions, settling
     * those that can be; with fAllOpen the open ones are looked at too. The caller holds cs_main
     * and cs_wallet.
     */
    void UpdateBalanceMemo(bool fAllOpen) const;
    /**
     * Settles the open transaction wtx when it can be, its entry put in kept.mapSettled;
     * returns whether it did. The caller holds cs_main and cs_wallet.
     */
    bool SettleBalanceTx(const uint256& hash, const CWalletTx& wtx) const;

    /** Copies of the wallet transactions whose outputs' mixing rounds were asked for, each output's
     *  nRounds filled once computed (-10 before). Never pruned. Guarded by cs_wallet. */
    mutable std::map<uint256, CWalletTx> mDenomWtxes;

    /** Next transaction order position. */
    int64_t nOrderPosNext;
    /** How many peers asked for a transaction or block of this wallet; 0 once it is tracked. */
    std::map<uint256, int> mapRequestCount;

    std::map<CTxDestination, CAddressBookData> mapAddressBook;

    /** The wallet's default public key; invalid until one is set. */
    CPubKey vchDefaultKey;

    /** Outputs locked against spending, in memory only. */
    std::set<COutPoint> setLockedCoins;

    /** Creation time of the oldest key; 0 while none is known, 1 once a watch-only script exists. */
    int64_t nTimeFirstKey;

    /** A file-less wallet. */
    CWallet();
    /** A wallet backed by the named wallet file. */
    explicit CWallet(const std::string& strWalletFileIn);
    ~CWallet() override;

    CWallet(const CWallet&) = delete;
    CWallet& operator=(const CWallet&) = delete;

    /** nWalletVersion, under cs_wallet. */
    int GetVersion() const;

    /**
     * Raises the file version to nVersion (and the highest allowed version with it), never
     * lowering either; an explicit upgrade beyond the allowed version goes to FEATURE_LATEST.
     * A file-backed wallet above FEATURE_ENCRYPTION writes "minversion" through pwalletdbIn or
     * a handle of its own; the write's result is not reported. Takes cs_wallet; always true.
     */
    bool SetMinVersion(enum WalletFeature nVersion, CWalletDB* pwalletdbIn = nullptr, bool fExplicit = false);
    /** Sets the highest allowed version; false (unchanged) below the current version. Takes cs_wallet. */
    bool SetMaxVersion(int nVersion);

    /** Writes "defaultkey" when file-backed; on a failed write false and the old key stays. Takes cs_wallet. */
    bool SetDefaultKey(const CPubKey& vchPubKey);

    /**
     * Loads the wallet file (created when missing) and returns a WalletLoadResult; fFirstRunRet
     * tells whether it had no default key. An old encrypted file that needs a rewrite is
     * rewritten without its pool entries. A file-less wallet loads nothing and leaves
     * fFirstRunRet alone.
     */
    int LoadWallet(bool& fFirstRunRet);


    //
    // Coin selection
    //

    /**
     * Random source of coin selection, and of the change's place in a created transaction; null
     * uses the default ones. Not owned.
     */
    CCoinSelectionRandom* pCoinSelectionRandom = nullptr;

    /**
     * Lists the wallet's available outputs into vCoins (cleared first), filtered by finality,
     * trust, maturity, depth, coin type, ownership, spent and locked state and coin control.
     * Takes cs_main, then cs_wallet.
     */
    void AvailableCoins(std::vector<COutput>& vCoins, bool fOnlyConfirmed = true, const CCoinControl* coinControl = nullptr,
                        bool fIncludeZeroValue = false, AvailableCoinsType nCoinType = ALL_SPENDABLE_COINS,
                        bool fUseIX = false) const;
    /**
     * What AvailableCoins appends for the one wallet transaction wtx (keyed wtxid), without
     * clearing vCoins. The caller holds cs_main and cs_wallet.
     */
    void AvailableCoinsOf(const uint256& wtxid, const CWalletTx& wtx, std::vector<COutput>& vCoins, bool fOnlyConfirmed,
                          const CCoinControl* coinControl, bool fIncludeZeroValue, AvailableCoinsType nCoinType,
                          bool fUseIX) const;
    /** Whether an output of nValue is of the kind nCoinType asks for. */
    bool IsCoinOfType(CAmount nValue, AvailableCoinsType nCoinType) const;
    /**
     * The filters of AvailableCoins that follow the call's locks, zero-value choice and coin
     * control, for output n of wallet transaction wtxid, owned as mine and unspent: false when
     * it is left out, else fSpendableRet says whether the call may spend it. The caller holds
     * cs_wallet.
     */
    bool CallTakesOutput(const uint256& wtxid, unsigned int n, CAmount nValue, OwnershipType mine,
                         const CCoinControl* coinControl, bool fIncludeZeroValue, AvailableCoinsType nCoinType,
                         bool& fSpendableRet) const;
    /** Available outputs by address, leaving out values above maxCoinValue when it is above 0. */
    std::map<CNorvaneAddress, std::vector<COutput>> AvailableCoinsByAddress(bool fConfirmed = true,
                                                                            CAmount maxCoinValue = 0);
    /**
     * Chooses among vCoins for nTargetValue: an exact match, else the best subset or the lowest
     * larger coin, non-denominated coins first. Only spendable coins of depth at least nConfMine
     * (the wallet's own transactions) or nConfTheirs (others) count. The caller holds cs_main and
     * cs_wallet.
     */
    bool SelectCoinsMinConf(const CAmount& nTargetValue, int nConfMine, int nConfTheirs, const std::vector<COutput>& vCoins,
                            CoinSet& setCoinsRet, CAmount& nValueRet, CSelectionAmounts* pAmounts = nullptr) const;
    /**
     * Chooses the inputs for nTargetValue: the coin control's selection when it has one, the
     * denominations for mixing sends, else SelectCoinsMinConf along the confirmation ladder.
     * True when the chosen inputs cover the target. The caller holds cs_main and cs_wallet.
     * pvAvailable, when set, is what AvailableCoins gives for these arguments, listed by the
     * caller under the same locks; pAmounts, used only with it, is shared by the selections
     * made among that list.
     */
    bool SelectCoins(const CAmount& nTargetValue, CoinSet& setCoinsRet, CAmount& nValueRet,
                     const CCoinControl* coinControl = nullptr, AvailableCoinsType coin_type = ALL_SPENDABLE_COINS,
                     bool useIX = false, const std::vector<COutput>* pvAvailable = nullptr,
                     CSelectionAmounts* pAmounts = nullptr) const;

    /**
     * The inputs for nTargetValue in as few coins as the wallet allows: the smallest single coin
     * that covers it, else the largest coins until they do. For a send whose usual selection
     * would be too large a transaction. Same coins and confirmation ladder as SelectCoins; false
     * when the coins cannot cover the target (pvAvailable as for SelectCoins). The caller
     * holds cs_main and cs_wallet.
     */
    bool SelectFewestCoins(const CAmount& nTargetValue, CoinSet& setCoinsRet, CAmount& nValueRet,
                           const CCoinControl* coinControl, AvailableCoinsType coin_type, bool useIX,
                           const std::vector<COutput>* pvAvailable = nullptr) const;

    /** Locked outputs are not chosen (except as masternode collateral). The caller holds cs_wallet. */
    void LockCoin(const COutPoint& output);
    void UnlockCoin(const COutPoint& output);
    void UnlockAllCoins();
    bool IsLockedCoin(const uint256& hash, unsigned int n) const;
    /** Appends the locked outputs in order. */
    void ListLockedCoins(std::vector<COutPoint>& vOutpts) const;

    /** An amount of exactly one mixing denomination. */
    bool IsDenominatedAmount(CAmount nInputAmount) const;
    /** 20, 30 or 40 coins exactly. */
    bool IsCollateralAmount(CAmount nInputAmount) const;
    /** Mixing rounds the output spent by the input has passed through, at most nVeilmixRounds. Takes cs_wallet. */
    int GetInputVeilmixRounds(const CTxIn& in) const;

    //
    // Mixing (wallet_mixing.cpp)
    //

    /**
     * The rounds of the output in spends: 0 to 16, or -1 (the wallet does not hold its
     * transaction; depth - 1 below the top), -2 (not a denomination), -3 (a collateral amount),
     * -4 (no such output). Follows the wallet's own inputs of all-denomination transactions,
     * nDepth levels down so far; computed once per output and cached for the wallet's life. The
     * caller holds cs_wallet.
     */
    int GetRealInputVeilmixRounds(const CTxIn& in, int nDepth) const;
    /** The wallet holds the spent output and its value is a denomination. Takes cs_wallet. */
    bool IsDenominated(const CTxIn& txin) const;
    /** Every input is denominated (true for none). Takes cs_wallet. */
    bool IsDenominated(const CTransaction& tx) const;
    /** Unspent owned spendable outputs of trusted transactions of exactly nInputAmount, a denomination. Takes cs_main, then cs_wallet. */
    int CountInputsWithAmount(CAmount nInputAmount) const;
    /** Some available output has a collateral amount. */
    bool HasCollateralInputs(bool fOnlyConfirmed = true) const;

    /** The mixing balances; 0 in lite mode. Take cs_main, then cs_wallet. */
    CAmount GetDenominatedBalance(bool fUnconfirmed = false) const;
    CAmount GetAnonymizableBalance() const;
    CAmount GetAnonymizedBalance() const;
    /** Sum of value x rounds / nVeilmixRounds over the unspent owned denominations. */
    CAmount GetNormalizedAnonymizedBalance() const;
    /** Mean rounds of the unspent owned denominations; 0 when there is none. */
    double GetAverageAnonymizedRounds() const;

    /**
     * Appends the first available collateral output to vCoinsRet (its script in prevPubKey) and
     * adds its value to nValueRet; neither is cleared first. False when there is none.
     */
    bool SelectCoinsCollateral(std::vector<CTxIn>& vCoinsRet, CAmount& nValueRet) const;
    /**
     * Inputs for making denominations or for a session, largest non-denominated first: values
     * of at least 0.01 coin, no collateral amounts, total at most nValueMax, rounds in
     * [nRoundsMin, nRoundsMax). True when the total reaches nValueMin.
     */
    bool SelectCoinsVeil(CAmount nValueMin, CAmount nValueMax, std::vector<CTxIn>& vCoinsRet, CAmount& nValueRet,
                         int nRoundsMin, int nRoundsMax) const;
    /**
     * Denominated inputs of the set nDenom (bit i = the i-th denomination) in random order: at
     * least one of each denomination of the set, then more of them until the total reaches
     * nValueMin (stopping at a random point past it), never above nValueMax, rounds in
     * [nRoundsMin, nRoundsMax). vCoinsRet carries the scripts in prevPubKey; vCoinsRet2 the
     * same outputs. True when the total reaches nValueMin with every denomination of the set.
     */
    bool SelectCoinsByDenominations(int nDenom, CAmount nValueMin, CAmount nValueMax, std::vector<CTxIn>& vCoinsRet,
                                    std::vector<COutput>& vCoinsRet2, CAmount& nValueRet, int nRoundsMin,
                                    int nRoundsMax) const;
    /**
     * A signed (all, anyone-can-pay) transaction spending one collateral output, with the input
     * less 10 coins back to a kept key-pool key when the input exceeds 11 coins. Not broadcast.
     * False, with strReason, when no collateral output or key is found or signing fails.
     */
    bool CreateCollateralTransaction(CMutableTransaction& txCollateral, std::string& strReason);
    /**
     * Chooses, locks and hands the pool's session (VeilmixWalletSession()) the inputs and fresh
     * outputs of the session's denominations with rounds in [nRoundsMin, nRoundsMax); "" on
     * success, else the error text. The locks stay until the pool releases them.
     */
    std::string PrepareVeilmixDenominate(int nRoundsMin, int nRoundsMax);
    /** The same with the session given. */
    std::string PrepareVeilmixDenominate(int nRoundsMin, int nRoundsMax, CVeilmixWalletSession& session);
    /** Appends the value of each input's wallet output (unknown ones skipped). Always true. Takes cs_wallet. */
    bool ConvertList(const std::vector<CTxIn>& vCoins, std::vector<CAmount>& vecAmounts) const;
    /** Sum of the values of the inputs' wallet outputs (unknown ones skipped). Takes cs_wallet. */
    CAmount GetTotalValue(const std::vector<CTxIn>& vCoins) const;

    //
    // Masternode collateral and budget fees (wallet_masternode.cpp)
    //

    /**
     * The masternode collateral output strTxHash:strOutputIndex, or the first one listed when
     * strTxHash is empty (locked ones too), as an input with its key pair. False, logged, while
     * importing, when none is found, the index text is not a number or the key is unknown.
     */
    bool GetMasternodeVinAndKeys(CTxIn& txinRet, CPubKey& pubKeyRet, CKey& keyRet, std::string strTxHash = "",
                                 std::string strOutputIndex = "");
    /**
     * What the wallet holds of one output, for the masternode's account of a collateral it
     * cannot take; false when no wallet transaction has that id. Takes cs_main and cs_wallet.
     */
    bool DescribeOutput(const COutPoint& outpoint, CWalletOutputState& state) const;
    /** The output as an input (empty script) with its key pair; false unless it pays a key the wallet holds. */
    bool GetVinAndKeysFromOutput(COutput out, CTxIn& txinRet, CPubKey& pubKeyRet, CKey& keyRet);
    /**
     * A signed, uncommitted transaction burning 50 coins in an output OP_RETURN <hash>, the
     * budget object's fee. False, logged, when it cannot be created.
     */
    bool GetBudgetSystemCollateralTX(CWalletTx& tx, uint256 hash, bool useIX);
    bool GetBudgetSystemCollateralTX(CTransaction& tx, uint256 hash, bool useIX);

    //
    // Transaction creation and commit
    //

    /**
     * Builds, funds and signs a transaction paying vecSend in order, with change to the coin
     * control's destination or a key reserved from reservekey. nFeeRet is the fee paid. On
     * failure false with strFailReason set; nothing is written. Takes cs_main, then cs_wallet.
     */
    bool CreateTransaction(const std::vector<std::pair<CScript, CAmount>>& vecSend, CWalletTx& wtxNew,
                           CReserveKey& reservekey, CAmount& nFeeRet, std::string& strFailReason,
                           const CCoinControl* coinControl = nullptr, AvailableCoinsType coin_type = ALL_SPENDABLE_COINS,
                           bool useIX = false, CAmount nFeePay = 0);
    /** The same for one recipient. */
    bool CreateTransaction(CScript scriptPubKey, const CAmount& nValue, CWalletTx& wtxNew, CReserveKey& reservekey,
                           CAmount& nFeeRet, std::string& strFailReason, const CCoinControl* coinControl = nullptr,
                           AvailableCoinsType coin_type = ALL_SPENDABLE_COINS, bool useIX = false, CAmount nFeePay = 0);
    /**
     * Records the transaction in the wallet, keeps the change key, hands it to the memory pool
     * and relays it ("fl": as an instant-lock request). False, before anything is relayed, when
     * the wallet could not store it or the memory pool refused it. Takes cs_main, then cs_wallet.
     */
    bool CommitTransaction(CWalletTx& wtxNew, CReserveKey& reservekey, std::string strCommand = "tx");
    /** The fee policy for a transaction of nTxBytes bytes. */
    static CAmount GetMinimumFee(unsigned int nTxBytes, unsigned int nConfirmTarget, const CTxMemPool& pool);

    //
    // Rescan, resend and zap
    //

    /**
     * Scans the active chain from pindexStart (blocks older than the first key less two hours
     * skipped) and adds the wallet's transactions; the number added or updated, or -1 when a
     * block could not be read, which stops the scan. Takes cs_main, then cs_wallet.
     */
    int ScanForWalletTransactions(CBlockIndex* pindexStart, bool fUpdate = false);
    /** Offers the wallet's transactions that are in no block and not in the pool to the memory
     *  pool again, oldest first and each after those it spends; with fRelay, announces those it
     *  took. Coinbases and coin stakes are never offered: outside their block they are void. */
    void ReacceptWalletTransactions(bool fRelay = false);
    /**
     * Offers the unconfirmed transactions to the memory pool again once the tip has stood still
     * for two seconds (the chain caught up: after a crash their inputs come back only then), once
     * per tip; then relays them on a random schedule, only after a new block.
     */
    void ResendWalletTransactions() override;
    /**
     * The wallet's transactions heard leaving the chain or the pool (a block disconnected, a
     * pool drop) that are in neither: offered to the pool again at each new tip, in the order
     * they joined the wallet and each after those it spends, until the pool or a block takes them, as start-up offers them.
     * Coinbases and coin stakes are not kept. Guarded by cs_wallet.
     */
    std::set<uint256> setReacceptPending;
    /** Offers the transactions of setReacceptPending to the pool; true when one was taken.
     *  Takes cs_main, then cs_wallet. */
    bool ReacceptPending();
    /** A new active tip: a reorganisation may have made the pending transactions valid again. */
    void UpdatedBlockTip(const CBlockIndex* pindexNew) override;
    /** Erases every "tx" record of the wallet file, returning the stored transactions in vWtx. */
    WalletLoadResult ZapWalletTx(std::vector<CWalletTx>& vWtx);
    /**
     * The zapped transactions of a -zapwallettxes=1 start-up that the rescan did not find (in
     * no block, waiting in a peer's pool), by hash. One that comes back while the node runs
     * takes its stored metadata and its place in the history again instead of arriving as new.
     * Guarded by cs_wallet.
     */
    std::map<uint256, CWalletTx> mapZappedUnfound;
    /** Keeps those of vWtx that are not in mapWallet in mapZappedUnfound. Takes cs_wallet. */
    void KeepZappedUnfound(const std::vector<CWalletTx>& vWtx);
    /** Removes one transaction from the wallet and its record from the file. */
    bool EraseFromWallet(const uint256& hash);

    /** Records locator as the wallet's best block, and writes "bestblock" when file-backed. */
    void SetBestChain(const CBlockLocator& locator) override;
    /** The wallet's best block as last recorded; empty before the first record. */
    CBlockLocator GetBestChain() const;

    /**
     * Makes, records and adds a new key (compressed once FEATURE_COMPRESSED_KEYS is allowed,
     * which raises the version to it). Throws std::runtime_error when the key cannot be added,
     * e.g. while an encrypted wallet is locked.
     */
    CPubKey GenerateNewKey();
    /** Adds a checked new key with its creation time (and the version it needs); throws when the key cannot be stored. */
    void AddGeneratedKey(const CKey& secret, const CPubKey& pubkey);
    /**
     * Adds the key (encrypted in an encrypted wallet, which fails while locked), stops watching
     * its pay-to-key-hash script, and writes "key" for a plain file-backed wallet.
     */
    bool AddKeyPubKey(const CKey& key, const CPubKey& pubkey) override;
    /** Adds a key read from the wallet file, writing nothing. */
    bool LoadKey(const CKey& key, const CPubKey& pubkey);
    /** Stores loaded metadata, lowering nTimeFirstKey to a known earlier creation time. Always true. */
    bool LoadKeyMetadata(const CPubKey& pubkey, const CKeyMetadata& metadata);
    /**
     * Stores the encrypted key and, when file-backed, writes "ckey" with its metadata under
     * cs_wallet, returning the write's result.
     */
    bool AddCryptedKey(const CPubKey& vchPubKey, const std::vector<unsigned char>& vchCryptedSecret) override;
    /** Erases the keys' "ckey", "keymeta" and pool records (walletdb.cpp). */
    bool SetAsideCryptedKeys(const std::vector<CPubKey>& vPubKeys) override;
    /** Stores an encrypted key read from the wallet file, writing nothing. */
    bool LoadCryptedKey(const CPubKey& vchPubKey, const std::vector<unsigned char>& vchCryptedSecret);
    /**
     * Birth time of every key: its recorded creation time, else the time of the block 144 below
     * the tip minus 7200 seconds. The caller holds cs_main and cs_wallet.
     */
    void GetKeyBirthTimes(std::map<CKeyID, int64_t>& mapKeyBirth) const;

    /** Adds a redeem script (refusing one above 520 bytes) and writes "cscript" when file-backed. */
    bool AddCScript(const CScript& redeemScript) override;
    /** Adds a loaded redeem script; one above 520 bytes is skipped with a warning, still true. */
    bool LoadCScript(const CScript& redeemScript);

    /** Watches the script, sets nTimeFirstKey to 1, signals true, writes "watchs" when file-backed. */
    bool AddWatchOnly(const CScript& dest) override;
    /** Stops watching; signals false when none is left; erases "watchs" when file-backed. */
    bool RemoveWatchOnly(const CScript& dest) override;
    /** Watches a loaded script; no signal, no write. */
    bool LoadWatchOnly(const CScript& dest);

    /**
     * Sets the label, and the purpose unless strPurpose is empty; raises NotifyAddressBookChanged
     * (CT_NEW or CT_UPDATED) after releasing cs_wallet, then writes "purpose" (when given) and
     * "name" when file-backed. Takes cs_wallet.
     */
    bool SetAddressBook(const CTxDestination& address, const std::string& strName, const std::string& strPurpose);
    /**
     * Removes the entry and its destination data, raises NotifyAddressBookChanged (CT_DELETED) after
     * releasing cs_wallet, and erases the records when file-backed. Takes cs_wallet.
     */
    bool DelAddressBook(const CTxDestination& address);
    /** The destinations whose label is exactly strAccount. Takes cs_wallet. */
    std::set<CTxDestination> GetAccountAddresses(const std::string& strAccount) const;

    /** Sets one destination-data pair (replacing its value) and writes "destdata" when file-backed; false for no destination. */
    bool AddDestData(const CTxDestination& dest, const std::string& key, const std::string& value);
    /** Removes one pair and erases its record; false when the destination or key is unknown (nothing is created). */
    bool EraseDestData(const CTxDestination& dest, const std::string& key);
    /** Adds a loaded pair. Always true. */
    bool LoadDestData(const CTxDestination& dest, const std::string& key, const std::string& value);
    /** Whether the destination has the key; copies its value when value is given. Creates nothing. */
    bool GetDestData(const CTxDestination& dest, const std::string& key, std::string* value) const;

    /** Ownership of an output's script. */
    OwnershipType IsMine(const CTxOut& txout) const;
    /**
     * IsMine of output n of wtx, kept in wtx for all its outputs until the key store changes.
     * The caller holds cs_wallet.
     */
    OwnershipType OwnershipOf(const CWalletTx& wtx, unsigned int n) const;
    /**
     * A number that stays while the outputs the wallet knows are owned as they were when it was
     * taken, and changes otherwise: what is judged of those outputs (each transaction's
     * vOwnedCached, the balance's sum, the coin list) is kept with it. It follows the key store's
     * generation, except over the key store changes the wallet makes and looks through itself: a
     * key fresh from the generator (a key-pool top-up) owns no output already known, and an
     * imported key, redeem script or watched script has the transactions whose outputs name it
     * looked at again when it is added. The caller holds cs_wallet.
     */
    uint64_t OwnershipEpoch() const;
    /** Whether some output is owned or watched. */
    bool IsMine(const CTransaction& tx) const;
    /** The output's value when it matches the filter, else 0; throws std::runtime_error outside the money range. */
    CAmount GetCredit(const CTxOut& txout, const OwnershipFilter& filter) const;
    /** Sum of GetCredit over the outputs; throws std::runtime_error when the sum leaves the money range. */
    CAmount GetCredit(const CTransaction& tx, const OwnershipFilter& filter) const;
    /** An owned or watched output with no single destination, or whose destination has no address-book entry. */
    bool IsChange(const CTxOut& txout) const;
    /** The output's value when it is change, else 0; throws std::runtime_error outside the money range. */
    CAmount GetChange(const CTxOut& txout) const;
    CAmount GetChange(const CTransaction& tx) const;

    /** Ownership of the output an input spends, when that transaction is in the wallet. Takes cs_wallet. */
    OwnershipType IsMine(const CTxIn& txin) const;
    /** The value of the spent output when it is in the wallet and matches the filter, else 0. Takes cs_wallet. */
    CAmount GetDebit(const CTxIn& txin, const OwnershipFilter& filter) const;
    /** Sum of GetDebit over the inputs; throws std::runtime_error when the sum leaves the money range. */
    CAmount GetDebit(const CTransaction& tx, const OwnershipFilter& filter) const;
    /** Some input spends a wallet output, owned or watched. */
    bool IsFromMe(const CTransaction& tx) const;

    //
    // Transaction tracking
    //

    /**
     * Adds wtxIn, or merges its block position and from-me flag into the wallet's copy, writes
     * the record when something changed, and tells the listeners and -walletnotify. With
     * fFromLoadWallet only the in-memory map and spend index are filled. False only when the
     * record could not be written. Takes cs_wallet; the caller holds cs_main.
     */
    bool AddToWallet(const CWalletTx& wtxIn, bool fFromLoadWallet = false);
    /**
     * Adds tx (positioned in pblock when given) when it pays or spends from the wallet, or merges
     * a known one when fUpdate. The caller holds cs_main and cs_wallet.
     */
    bool AddToWalletIfInvolvingMe(const CTransaction& tx, const CBlock* pblock, bool fUpdate);
    /** Takes cs_main, then cs_wallet. */
    void SyncTransaction(const CTransaction& tx, const CBlock* pblock) override;
    /** Raises NotifyTransactionChanged for a wallet transaction. Takes cs_wallet. */
    bool UpdatedTransaction(const uint256& hashTx) override;
    /** Counts a peer's request for a tracked transaction or block. Takes cs_wallet. */
    void Inventory(const uint256& hash) override;

    /** Records the spends of every input of the wallet transaction wtxid. */
    void AddToSpends(const uint256& wtxid);
    /** A live wallet transaction spends the output. The caller holds cs_wallet. */
    bool IsSpent(const uint256& hash, unsigned int n) const;
    /** The wallet transactions sharing a spent output with txid, itself included. The caller holds cs_wallet. */
    std::set<uint256> GetConflicts(const uint256& txid) const;
    /** The wallet's transaction, or null. Takes cs_wallet. */
    const CWalletTx* GetWalletTx(const uint256& hash) const;
    /** Clears the cached amounts of every wallet transaction. Takes cs_wallet. */
    void MarkDirty();
    /**
     * Returns the next order position and stores the following one through pwalletdb, or a handle
     * of its own. The caller holds cs_wallet.
     */
    int64_t IncOrderPosNext(CWalletDB* pwalletdb = nullptr);

    //
    // Balances and history
    //

    /** Wallet transactions and accounting entries by order position; exactly one pointer is set. */
    typedef std::pair<CWalletTx*, CAccountingEntry*> TxPair;
    typedef std::multimap<int64_t, TxPair> TxItems;
    /**
     * The history of the wallet's transactions and strAccount's accounting entries ("*": every
     * account's), by order position; acentries holds the entries and must outlive the result.
     * The caller holds cs_wallet.
     */
    TxItems OrderedTxItems(std::list<CAccountingEntry>& acentries, std::string strAccount = "");
    /**
     * The items of OrderedTxItems newest first (its reverse order), handed to f one at a time
     * until f returns false; exactly one of f's pointers is set. The cost follows the items
     * handed over, not the wallet's size. acentries holds the entries read for strAccount. The
     * caller holds cs_wallet.
     */
    void ForEachTxItemNewestFirst(std::list<CAccountingEntry>& acentries, const std::string& strAccount,
                                  const std::function<bool(CWalletTx*, CAccountingEntry*)>& f);

    /** The six balances: take cs_main, then cs_wallet. */
    CAmount GetBalance() const;
    CAmount GetUnconfirmedBalance() const;
    CAmount GetImmatureBalance() const;
    CAmount GetWatchOnlyBalance() const;
    CAmount GetUnconfirmedWatchOnlyBalance() const;
    CAmount GetImmatureWatchOnlyBalance() const;

    /** Groups of owned addresses linked by being spent together. The caller holds cs_main and cs_wallet. */
    std::set<std::set<CTxDestination>> GetAddressGroupings();
    /** Unspent value per owned address of the trusted transactions. Takes cs_wallet. */
    std::map<CTxDestination, CAmount> GetAddressBalances();

    /**
     * Adds to setCoins the available outputs old enough to stake (nStakeMinAge since the
     * transaction's time), deep enough (the coinbase maturity for a coin stake's outputs, 10 for
     * others) and signable, walking them in order and skipping any that would take the sum past
     * nTargetAmount. Always true. Takes cs_main and cs_wallet in short holds (ForEachTxInShortHolds).
     */
    bool SelectStakeCoins(std::set<CSelectedCoin>& setCoins, CAmount nTargetAmount) const;

    /**
     * The balance exceeds the reserve balance (BalanceAboveReserve): the one test of the
     * reserve that the staking loop, coin-stake creation and getstakingstatus share.
     */
    bool HasBalanceAboveReserve() const;

    /** The balance exceeds the reserve balance and some available output is old enough to stake. */
    bool MintableCoins();

    /**
     * Calls fn on every wallet transaction, in txid order, under cs_main and cs_wallet taken in
     * holds of about a millisecond rather than one over the whole wallet, so that the staking
     * loop keeps neither block processing nor the RPC commands waiting. When the tip, the memory
     * pool or the wallet's transactions changed between two holds, reset is called and the walk
     * starts again (after a few such restarts, in one hold), so that fn sees what a single hold
     * would. The caller holds neither lock.
     */
    void ForEachTxInShortHolds(const std::function<void()>& reset,
                               const std::function<void(const uint256&, const CWalletTx&)>& fn) const;
    /** GetBalance, read through ForEachTxInShortHolds. */
    CAmount GetBalanceInShortHolds() const;
    /** AvailableCoins of the confirmed coins of every type, read through ForEachTxInShortHolds. */
    void AvailableStakeCoinsInShortHolds(std::vector<COutput>& vCoins) const;
    /** Bumped whenever a wallet transaction is added, updated or erased; read under cs_wallet. */
    uint64_t nTxChanges = 0;

    /**
     * Searches the stakeable coins for a kernel meeting nBits within nHashDrift seconds after
     * now and builds and signs the coin stake into txNew with its time in nTxNewTime; false when
     * no stake was found. The coin stake's stake output always pays to a public key. The
     * candidates are read in short holds of cs_main and cs_wallet and searched without them; a
     * kernel found is checked again under both, on the same tip. The caller holds neither.
     */
    bool CreateCoinStake(const CKeyStore& keystore, unsigned int nBits, int64_t nSearchInterval,
                         CMutableTransaction& txNew, unsigned int& nTxNewTime);

    /**
     * Sends the configured shares of each stake or masternode reward that the block at
     * nBlockHeight (the tip when -1) brought to the coinbase maturity + 1 in depth, at most one
     * stake send and one masternode send. The block's height is written to the wallet file
     * before a send, so no block's run pays twice, also across a crash. False when it stopped
     * early (sync, locked wallet, height already done, disabled address, a failed send). Takes
     * cs_main and cs_wallet in turn (wallet_spreadpay.cpp).
     */
    bool Spreadpay(int nBlockHeight = -1);
    /**
     * Combines, per address, the available outputs up to the threshold into one output to the
     * same address. fnBeforeAddress, when given, runs before each address; false from it stops
     * the combining.
     */
    void AutoCombineDust(const std::function<bool()>& fnBeforeAddress = nullptr);

    /**
     * Erases every pool entry and writes a fresh pool of -keypool keys (indices from 1). False,
     * with the pool left empty, when the wallet is encrypted and locked.
     */
    bool NewKeyPool();
    /**
     * Fills the pool to nSize entries (0: -keypool) plus one. False when the wallet is encrypted
     * and locked. Throws std::runtime_error when a pool record cannot be written.
     */
    bool TopUpKeyPool(unsigned int nSize = 0);
    /**
     * Takes the oldest key out of the pool (topping the pool up first unless locked): nIndex is
     * its index and keypool its entry, or nIndex -1 when the pool yields none. Throws
     * std::runtime_error when the entry cannot be read or its key is not in the key store.
     */
    void ReserveKeyFromKeyPool(int64_t& nIndex, CKeyPool& keypool);
    /** Removes a reserved key from the pool for good (erases its record). */
    void KeepKey(int64_t nIndex);
    /** Puts an unkept reserved key back into the pool. */
    void ReturnKey(int64_t nIndex);
    /**
     * Takes a key for good: from the pool, or a fresh key when the pool is empty. False when
     * neither is possible (encrypted, locked and empty).
     */
    bool GetKeyFromPool(CPubKey& key);
    /**
     * A new receiving key with its address-book entry, as getnewaddress makes it: the pool
     * topped up (while unlocked), a key taken for good as GetKeyFromPool does, and strName and
     * strPurpose set for its address. False when no key can be had. All of it writes through one
     * handle on the wallet file, whose records then go to disk with one sync of the database
     * log, no checkpoint. With fSyncLog false the caller makes that sync (CDBEnv::SyncLog)
     * before it hands the key out, once it holds no lock.
     */
    bool GetKeyFromPoolForAddressBook(CPubKey& key, const std::string& strName, const std::string& strPurpose,
                                      bool fSyncLog = true);
    /** Creation time of the oldest pool entry; the current time when the pool is empty. */
    int64_t GetOldestKeyPoolTime();
    /** The key ids of all pool entries. Takes cs_main, then cs_wallet. */
    void GetAllReserveKeys(std::set<CKeyID>& setAddress) const;

    //
    // Encryption and lock states. Lock, IsLocked and IsCrypted are the key store's.
    //

    /**
     * Encrypts a plain wallet under a new random master key kept encrypted under the passphrase:
     * writes "mkey" and turns every "key" into "ckey" in one database transaction, replaces the
     * key pool with fresh encrypted keys and rewrites the file so that no page keeps a plain key.
     * Ends locked. False, with nothing written, on an encrypted wallet or when the passphrase key
     * or the transaction cannot be set up. A failure after the keys began to change ends the
     * program, so that memory and file never disagree. When only the final rewrite fails, the
     * user is warned and the rewrite is retried at the next start; the result is still true.
     * Takes cs_wallet.
     */
    bool EncryptWallet(const SecureString& strWalletPassphrase);

    /**
     * Unlocks with the passphrase, trying the master keys in id order; anonymizeOnly limits the
     * unlock to mixing and staking (fWalletUnlockAnonymizeOnly). A plain wallet unlocks at once.
     * False on a wrong passphrase, with the lock state and the flag unchanged. Takes cs_wallet.
     */
    bool Unlock(const SecureString& strWalletPassphrase, bool anonymizeOnly = false);
    /** The key store's unlock with a master key itself; leaves fWalletUnlockAnonymizeOnly alone. */
    using CCryptoKeyStore::Unlock;

    /**
     * Re-encrypts the master key under the new passphrase with freshly calibrated rounds (same
     * salt, same master key) and writes its "mkey" record. Keeps the lock state on success; on
     * failure (wrong old passphrase, or the record could not be written, in which case the old
     * entry is restored) returns false and leaves the wallet locked. Takes cs_wallet.
     */
    bool ChangeWalletPassphrase(const SecureString& strOldWalletPassphrase, const SecureString& strNewWalletPassphrase);

    /**
     * An address-book entry changed: the wallet, the destination, its label, whether the wallet
     * owns or watches it, the purpose as given (possibly empty) and how it changed.
     */
    boost::signals2::signal<void(CWallet* wallet, const CTxDestination& address, const std::string& label,
                                 bool isMine, const std::string& purpose, ChangeType status)>
        NotifyAddressBookChanged;

    /** A wallet transaction was added, updated or removed. */
    boost::signals2::signal<void(CWallet* wallet, const uint256& hashTx, ChangeType status)> NotifyTransactionChanged;

    /** Progress of a long operation: its title and 0 to 100 percent. */
    boost::signals2::signal<void(const std::string& title, int nProgress)> ShowProgress;

    /** Whether the wallet now has watch-only scripts. */
    boost::signals2::signal<void(bool fHaveWatchOnly)> NotifyWatchonlyChanged;
};

/**
 * A key reserved from a wallet's key pool, idle (nIndex -1) until GetReservedKey succeeds.
 * The destructor returns a key that was neither kept nor returned. Non-copyable.
 */
class CReserveKey
{
protected:
    CWallet* pwallet;
    int64_t nIndex;
    CPubKey vchPubKey;

public:
    /** pwalletIn must outlive the reservation. */
    explicit CReserveKey(CWallet* pwalletIn);
    ~CReserveKey();

    CReserveKey(const CReserveKey&) = delete;
    CReserveKey& operator=(const CReserveKey&) = delete;

    /** The reserved public key, reserving one first when idle; false when the pool yields none. */
    bool GetReservedKey(CPubKey& pubkey);
    /** The reserved key leaves the pool for good; the reservation becomes idle. */
    void KeepKey();
    /** The reserved key goes back to the pool; the reservation becomes idle. */
    void ReturnKey();
};

/** The node's wallet; null when it runs without one. Owned by start-up. */
extern CWallet* pwalletMain;

#endif // TOLVA_WALLET_H
