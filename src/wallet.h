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
/** Counts writes to the wallet file; the flush thread watches it. */
extern unsigned int nWalletDBUpdated;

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

/** One entry of the key pool: when it was made and its public key. */
class CKeyPool
{
public:
    int64_t nTime;
    CPubKey vchPubKey;

    CKeyPool();
    CKeyPool(const CPubKey& vchPubKeyIn);
};

class CWallet;

/**
 * A transaction of the wallet with its metadata (the parts a zap keeps). Still thin: the wallet
 * holds no transactions yet, and WriteToDisk has no file to write to.
 */
class CWalletTx : public CTransaction
{
public:
    std::map<std::string, std::string> mapValue;
    std::vector<std::pair<std::string, std::string>> vOrderForm;
    unsigned int nTimeReceived;
    unsigned int nTimeSmart;
    bool fFromMe;
    std::string strFromAccount;
    int64_t nOrderPos;

    CWalletTx() : nTimeReceived(0), nTimeSmart(0), fFromMe(false), nOrderPos(-1) {}
    explicit CWalletTx(const CTransaction& tx)
        : CTransaction(tx), nTimeReceived(0), nTimeSmart(0), fFromMe(false), nOrderPos(-1) {}

    /** Writes the record to the wallet file; false when it could not be written. */
    bool WriteToDisk();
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
    /** Next key-pool index handed out. */
    int64_t nNextKeyPoolIndex;
    int nWalletVersion;
    int nWalletMaxVersion;
    CBlockLocator locatorBest;

public:
    mutable CCriticalSection cs_wallet;

    /** The wallet's file name in the data directory. */
    std::string strWalletFile;
    std::map<uint256, CWalletTx> mapWallet;
    std::map<CTxDestination, std::pair<std::string, std::string>> mapAddressBook; // label, purpose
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

    /** A fresh key of the pool; false when the pool yields none. */
    bool GetKeyFromPool(CPubKey& key);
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
     * Takes a key out of the pool: nIndex is its index and keypool its entry, or -1 when the
     * pool yields none (an encrypted and locked wallet with an empty pool).
     */
    void ReserveKeyFromKeyPool(int64_t& nIndex, CKeyPool& keypool);
    /** Removes a reserved key from the pool for good. */
    void KeepKey(int64_t nIndex);
    /** Puts an unkept reserved key back into the pool. */
    void ReturnKey(int64_t nIndex);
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
