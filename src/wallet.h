#ifndef TOLVA_WALLET_H
#define TOLVA_WALLET_H

/**
 * The wallet as block creation, the staking loop and the block path see it: its key store,
 * its lock, its balance and staking queries, the coin stake of a new proof-of-stake block,
 * the per-block reward splitting and dust combining, and keys reserved from its key pool.
 *
 * This layer is still thin: it keeps keys in memory only, finds no stakes, holds no
 * transactions and its per-block steps have nothing to do. Callers already use the final
 * names and results, so filling it in moves none of them.
 *
 * Lock order: cs_main, then cs_wallet, then the key store's cs_KeyStore.
 */

#include "allocators.h"
#include "amount.h"
#include "serialize.h"
#include "key.h"
#include "keystore.h"
#include "pubkey.h"
#include "primitives/block.h"
#include "primitives/transaction.h"
#include "script/standard.h"
#include "sync.h"
#include "uint256.h"
#include "validationinterface.h"

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

class CBlockIndex;
class CKey;
struct CMutableTransaction;

/** Target size of the key pool when -keypool is not given. */
static const unsigned int DEFAULT_KEYPOOL_SIZE = 1000;

/** Wallet file versions: the latest feature version. */
enum WalletFeature {
    FEATURE_BASE = 10500,
    FEATURE_LATEST = 61000,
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

/** The pay fee rate the user set (-paytxfee); 0 lets the wallet estimate. */
extern CFeeRate payTxFee;
/** The largest total fee of one wallet transaction (-maxtxfee). */
extern CAmount maxTxFee;
/** Target number of blocks for a transaction's first confirmation (-txconfirmtarget). */
extern unsigned int nTxConfirmTarget;
/** Unconfirmed change may be spent (-spendzeroconfchange). */
extern bool bSpendZeroConfChange;
/** Send as zero-fee transactions where allowed (-sendfreetransactions). */
extern bool fSendFreeTransactions;

/** Keying material (the master key and decrypted secrets), kept in locked memory. */
typedef std::vector<unsigned char, secure_allocator<unsigned char>> CKeyingMaterial;

/**
 * A key store whose private keys may be held encrypted under a master key. While it is not
 * encrypted every operation is the plain store's.
 */
class CCryptoKeyStore : public CBasicKeyStore
{
protected:
    /** Set once the store holds its keys encrypted. */
    bool fUseCrypto;
    /** The master key while the store is unlocked; empty otherwise. */
    CKeyingMaterial vMasterKey;

public:
    CCryptoKeyStore() : fUseCrypto(false) {}

    bool IsCrypted() const { return fUseCrypto; }
    /** The store is encrypted and its master key is not in memory. */
    bool IsLocked() const;

    bool AddKeyPubKey(const CKey& key, const CPubKey& pubkey) override;
    bool HaveKey(const CKeyID& address) const override;
    bool GetKey(const CKeyID& address, CKey& keyOut) const override;
    void GetKeys(std::set<CKeyID>& setAddress) const override;
    bool GetPubKey(const CKeyID& address, CPubKey& vchPubKeyOut) const override;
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
 * The value of a "tx" record in its least form: the transaction, its block position, the named
 * values and the order form, the receive time and whether it came from this wallet. The wallet's
 * cached amounts are not part of the record.
 */
class CWalletTx : public CTransaction
{
public:
    uint256 hashBlock;
    std::vector<uint256> vMerkleBranch;
    int nIndex;
    std::map<std::string, std::string> mapValue;
    std::vector<std::pair<std::string, std::string>> vOrderForm;
    unsigned int fTimeReceivedIsTxTime;
    unsigned int nTimeReceived;
    unsigned int nTimeSmart;
    bool fFromMe;
    std::string strFromAccount;
    int64_t nOrderPos;

    CWalletTx() { Init(); }
    explicit CWalletTx(const CTransaction& txIn) : CTransaction(txIn) { Init(); }

    /** Writes the record to the wallet file; false when it could not be written. */
    bool WriteToDisk();

    void Init()
    {
        hashBlock = uint256();
        vMerkleBranch.clear();
        nIndex = -1;
        mapValue.clear();
        vOrderForm.clear();
        fTimeReceivedIsTxTime = false;
        nTimeReceived = 0;
        nTimeSmart = 0;
        fFromMe = false;
        strFromAccount.clear();
        nOrderPos = -1;
    }

    ADD_SERIALIZE_METHODS;

    template <typename Stream, typename Operation>
    inline void SerializationOp(Stream& s, Operation ser_action, int nType, int nVersion)
    {
        if (ser_action.ForRead())
            Init();
        char fSpent = false;

        if (!ser_action.ForRead()) {
            mapValue["fromaccount"] = strFromAccount;
            WriteOrderPos(nOrderPos, mapValue);
            if (nTimeSmart)
                mapValue["timesmart"] = std::to_string(nTimeSmart);
        }

        READWRITE(*(CTransaction*)this);
        READWRITE(hashBlock);
        READWRITE(vMerkleBranch);
        READWRITE(nIndex);
        // A list of earlier transactions that old files carried; always empty here.
        std::vector<CWalletTx> vtxPrev;
        READWRITE(vtxPrev);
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

private:
    static int64_t atoi64(const std::string& str) { return strtoll(str.c_str(), nullptr, 10); }
};

/**
 * The wallet. Non-copyable; its fields are guarded by cs_wallet.
 *
 * Still thin: keys live in memory only, the file is created empty and loads as empty, no
 * transactions are held, a rescan finds nothing and the version controls only remember their
 * numbers. Callers already use the final names and results.
 */
class CWallet : public CCryptoKeyStore, public CValidationInterface
{
private:
    int nWalletVersion;
    int nWalletMaxVersion;
    CBlockLocator locatorBest;

public:
    mutable CCriticalSection cs_wallet;

    /** The wallet has a wallet file; every record write happens only when set. */
    bool fFileBacked;
    /** File name of the wallet database. */
    std::string strWalletFile;
    std::map<uint256, CWalletTx> mapWallet;
    std::map<CTxDestination, std::pair<std::string, std::string>> mapAddressBook; // label, purpose
    /** Pool indices of the keys waiting in the key pool; the smallest is the oldest. */
    std::set<int64_t> setKeyPool;
    std::set<COutPoint> setLockedCoins;
    CPubKey vchDefaultKey;

    /** Fees below this rate count as zero for transaction creation (-mintxfee). */
    static CFeeRate minTxFee;

    /** Staking: seconds of time drift searched for a kernel. */
    int nHashDrift;
    /** Staking: least seconds between two stake searches on the same tip. */
    int nHashInterval;
    /** Staking: stake split threshold in whole coins. */
    uint64_t nStakeSplitThreshold;

    /** Reward splitting of stake and masternode rewards. */
    bool fSpreadpayStake;
    bool fSpreadpayMasternodeReward;
    /** Automatic combining of small outputs. */
    bool fCombineDust;
    CAmount nAutoCombineThreshold;

    /** How many peers asked for a transaction or block of this wallet; 0 once it is tracked. */
    std::map<uint256, int> mapRequestCount;

    CWallet();
    explicit CWallet(const std::string& strWalletFileIn);
    ~CWallet() override;

    CWallet(const CWallet&) = delete;
    CWallet& operator=(const CWallet&) = delete;

    /** The confirmed spendable balance. */
    CAmount GetBalance() const;

    /** The balance exceeds the reserve balance and some available output is old enough to stake. */
    bool MintableCoins();

    /**
     * Searches the stakeable coins for a kernel meeting nBits within nSearchInterval seconds and
     * builds and signs the coin stake into txNew with its time in nTxNewTime; false when no stake
     * was found. The coin stake's stake output always pays to a public key.
     */
    bool CreateCoinStake(const CKeyStore& keystore, unsigned int nBits, int64_t nSearchInterval,
                         CMutableTransaction& txNew, unsigned int& nTxNewTime);

    /** Sends the configured shares of a just-matured stake or masternode reward. */
    void Spreadpay();
    /** Combines, per address, outputs below the threshold into one output to the same address. */
    void AutoCombineDust();

    /** Makes a new compressed key and adds it to the key store. */
    CPubKey GenerateNewKey();

    /**
     * Loads the wallet file; a missing file is a first run (fFirstRunRet) and is created. The
     * result is a WalletLoadResult.
     */
    int LoadWallet(bool& fFirstRunRet);
    /** Removes every wallet transaction from the file, returning them in vWtx; 0 on success. */
    int ZapWalletTx(std::vector<CWalletTx>& vWtx);

    bool SetMinVersion(int nVersion, void* pwalletdbIn = nullptr, bool fExplicit = false);
    /** false when the wallet already is of a later version. */
    bool SetMaxVersion(int nVersion);
    int GetVersion() const;

    bool SetDefaultKey(const CPubKey& vchPubKey);
    /** false when the record cannot be written. */
    bool SetAddressBook(const CTxDestination& address, const std::string& strName, const std::string& strPurpose);

    /** Rescans the active chain from pindexStart for the wallet's transactions; their count. */
    int ScanForWalletTransactions(CBlockIndex* pindexStart, bool fUpdate = false);
    /** Offers the wallet's unconfirmed transactions to the memory pool again. */
    void ReacceptWalletTransactions();
    /** The output is no longer chosen by coin selection. */
    void LockCoin(const COutPoint& output);
    bool IsLockedCoin(const uint256& hash, unsigned int n) const;

    /** Records locator as the wallet's best block. */
    void SetBestChain(const CBlockLocator& locator) override;
    /** The wallet's best block as last recorded; empty before the first record. */
    CBlockLocator GetBestChain() const;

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
    /** Creation time of the oldest pool entry; the current time when the pool is empty. */
    int64_t GetOldestKeyPoolTime();
    /** The key ids of all pool entries. Takes cs_main, then cs_wallet. */
    void GetAllReserveKeys(std::set<CKeyID>& setAddress) const;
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
