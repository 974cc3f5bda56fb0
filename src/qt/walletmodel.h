#ifndef TOLVA_QT_WALLETMODEL_H
#define TOLVA_QT_WALLETMODEL_H

#include "allocators.h"
#include "amount.h"
#include "qt/sendcoinsrecipient.h"
#include "qt/walletfigures.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

#include <boost/signals2/connection.hpp>

#include <map>
#include <memory>
#include <string>
#include <vector>

class AddressTableModel;
class CCoinControl;
class CKeyID;
class CNorvaneAddress;
class COutPoint;
class COutput;
class CPubKey;
class CWallet;
class OptionsModel;
class RecentRequestsTableModel;
class TransactionTableModel;
class WalletModelTransaction;
class uint256;

QT_BEGIN_NAMESPACE
class QTimer;
QT_END_NAMESPACE

/**
 * The desktop program's facade over the wallet: the seven balances, the encryption state, the
 * coins and their locks, unlocking, and payments. The wallet's notifications arrive on whatever
 * thread raised them and reach this model only as queued calls, so the model and its table
 * models change on the GUI thread alone. A 250 ms poll announces the balances whenever they,
 * the chain height, the mixing rounds or the count of completed instant locks moved; the poll
 * only tries cs_main and cs_wallet and skips its tick when either is busy.
 *
 * The wallet must outlive the model. Lock order: cs_main, then cs_wallet, then the key store's.
 */
class WalletModel : public QObject
{
    Q_OBJECT

public:
    /** The wallet and the options model are not owned; the model subscribes to the wallet's signals. */
    explicit WalletModel(CWallet* wallet, OptionsModel* optionsModel, QObject* parent = nullptr);
    ~WalletModel();

    /** The result of preparing or sending a payment. */
    enum StatusCode {
        OK = 0,
        InvalidAmount = 1,
        InvalidAddress = 2,
        AmountExceedsBalance = 3,
        AmountWithFeeExceedsBalance = 4,
        DuplicateAddress = 5,
        TransactionCreationFailed = 6,
        TransactionCommitFailed = 7,
        AnonymizeOnlyUnlocked = 8,
        InsaneFee = 9,
    };

    enum EncryptionStatus {
        Unencrypted = 0,
        Locked = 1,
        Unlocked = 2,
        /** Unlocked only for mixing and staking. */
        UnlockedForAnonymizationOnly = 3,
    };

    OptionsModel* getOptionsModel();
    AddressTableModel* getAddressTableModel();
    TransactionTableModel* getTransactionTableModel();
    RecentRequestsTableModel* getRecentRequestsTableModel();

    /** Without coin control the wallet's balance; with one, the sum of its spendable selection. */
    CAmount getBalance(const CCoinControl* coinControl = nullptr) const;
    CAmount getUnconfirmedBalance() const;
    CAmount getImmatureBalance() const;
    CAmount getAnonymizedBalance() const;
    /** The kept figures as the last balance check took them (all 0 before the first). */
    WalletFigures::Figures getKeptFigures() const { return cachedFigures; }
    bool haveWatchOnly() const;
    CAmount getWatchBalance() const;
    CAmount getWatchUnconfirmedBalance() const;
    CAmount getWatchImmatureBalance() const;

    EncryptionStatus getEncryptionStatus() const;
    bool isAnonymizeOnlyUnlocked();

    /** True when the text is a valid address of the selected network. */
    bool validateAddress(const QString& address);

    /** The result of prepareTransaction and sendCoins. */
    struct SendCoinsReturn {
        SendCoinsReturn(StatusCode statusIn = OK) : status(statusIn) {}
        StatusCode status;
    };

    /**
     * Checks the recipients and has the wallet build, fund and sign the payment without
     * committing it. The first failing check gives the status; only the instant-lock limit and
     * the wallet's own creation failures raise a message. coinControl may be null.
     */
    SendCoinsReturn prepareTransaction(WalletModelTransaction& transaction, const CCoinControl* coinControl = nullptr);

    /**
     * Commits and relays a transaction prepared with status OK, records the payment requests and
     * messages with it, updates the address book and emits coinsSent once per recipient. A
     * transaction the memory pool refuses is taken out of the wallet again, so its coins stay
     * spendable; the result is then TransactionCommitFailed and nothing is announced.
     */
    SendCoinsReturn sendCoins(WalletModelTransaction& transaction);

    /** Encrypts with the passphrase; asked to decrypt, refuses (false) and changes nothing. */
    bool setWalletEncrypted(bool encrypted, const SecureString& passphrase);
    /** Locks, or unlocks with the passphrase (for mixing and staking only when anonymizeOnly). */
    bool setWalletLocked(bool locked, const SecureString& passPhrase = SecureString(), bool anonymizeOnly = false);
    /** Re-keys with the passphrases; the wallet is locked afterwards. */
    bool changePassphrase(const SecureString& oldPass, const SecureString& newPass);
    bool backupWallet(const QString& filename);

    /**
     * The scope of an operation that needs the keys. Valid when the wallet was no longer locked
     * when it was made; with relock, its end locks the wallet again. Copying hands the duty to
     * relock over to the copy, so exactly one context carries it.
     */
    class UnlockContext
    {
    public:
        UnlockContext(WalletModel* wallet, bool valid, bool relock);
        ~UnlockContext();

        bool isValid() const { return valid; }

        UnlockContext(const UnlockContext& obj) { CopyFrom(obj); }
        UnlockContext& operator=(const UnlockContext& rhs)
        {
            CopyFrom(rhs);
            return *this;
        }

    private:
        WalletModel* wallet;
        bool valid;
        // Cleared in the source of a copy.
        mutable bool relock;

        void CopyFrom(const UnlockContext& rhs);
    };

    /**
     * Makes sure the wallet is fully unlocked for what the caller is about to do: a locked wallet
     * emits requireUnlock (its receiver asks the user, modally); a wallet unlocked for mixing only
     * is locked first and then asked for in the same way. Never fails: a refused or cancelled
     * unlock gives an invalid context.
     */
    UnlockContext requestUnlock(bool relock);

    bool getPubKey(const CKeyID& address, CPubKey& vchPubKeyOut) const;
    bool isMine(CNorvaneAddress address);
    /** The outputs of the outpoints in order, leaving out those not in the wallet or conflicted. */
    void getOutputs(const std::vector<COutPoint>& vOutpoints, std::vector<COutput>& vOutputs);
    bool isSpent(const COutPoint& outpoint) const;
    /** The spendable outputs, with the locked ones, by the address that first received their coins. */
    void listCoins(std::map<QString, std::vector<COutput>>& mapCoins) const;

    /**
     * Stores (non-empty sRequest) or erases (empty) the receive request of that id as a
     * destination datum "rr<id>" of the address; the wallet's answer. Takes cs_wallet.
     */
    bool saveReceiveRequest(const std::string& sAddress, const int64_t nId, const std::string& sRequest);
    /** Appends the stored form of every receive request, address book order, then key order. */
    void loadReceiveRequests(std::vector<std::string>& vReceiveRequests);

    bool isLockedCoin(uint256 hash, unsigned int n) const;
    void lockCoin(COutPoint& output);
    void unlockCoin(COutPoint& output);
    void listLockedCoins(std::vector<COutPoint>& vOutpts);

private:
    CWallet* wallet;
    bool fHaveWatchOnly;
    bool fForceCheckBalanceChanged;

    OptionsModel* optionsModel;

    AddressTableModel* addressTableModel;
    TransactionTableModel* transactionTableModel;
    RecentRequestsTableModel* recentRequestsTableModel;

    // The last announced balances, in the order of balanceChanged.
    CAmount cachedBalance;
    CAmount cachedUnconfirmedBalance;
    CAmount cachedImmatureBalance;
    CAmount cachedAnonymizedBalance;
    CAmount cachedWatchOnlyBalance;
    CAmount cachedWatchUnconfBalance;
    CAmount cachedWatchImmatureBalance;
    EncryptionStatus cachedEncryptionStatus;
    int cachedNumBlocks;
    int cachedTxLocks;
    int cachedVeilmixRounds;

    QTimer* pollTimer;
    std::vector<boost::signals2::connection> vCoreConnections;

    /** The seven balances, the lock count and the kept figures, as the wallet has them at one moment. */
    struct Balances {
        CAmount nBalance = 0;
        CAmount nUnconfirmed = 0;
        CAmount nImmature = 0;
        CAmount nAnonymized = 0;
        CAmount nWatchOnly = 0;
        CAmount nWatchUnconfirmed = 0;
        CAmount nWatchImmature = 0;
        int nTxLocks = 0;
        WalletFigures::Figures figures;
    };
    /** The balances and mixing figures kept up to date with the wallet's changes and the blocks. */
    std::unique_ptr<WalletFigures> walletFigures;
    WalletFigures::Figures cachedFigures;

    void subscribeToCoreSignals();
    void unsubscribeFromCoreSignals();
    /** Reads the balances; needs cs_main and cs_wallet. */
    Balances takeBalances();
    /** Emits balanceChanged when they differ from the last announced; no lock needed. */
    void announceBalances(const Balances& balances);
    void checkBalanceChanged();

signals:
    /** The seven balances: spendable, unconfirmed, immature, mixed, and the three watch-only ones. */
    void balanceChanged(const CAmount& balance, const CAmount& unconfirmedBalance, const CAmount& immatureBalance,
                        const CAmount& anonymizedBalance, const CAmount& watchOnlyBalance,
                        const CAmount& watchUnconfBalance, const CAmount& watchImmatureBalance);
    void encryptionStatusChanged(int status);
    /** Emitted when an operation needs the keys of a locked wallet; answered modally. */
    void requireUnlock();
    /** A message for the user (title, text, style as NorvaneGUI::message takes it). */
    void message(const QString& title, const QString& message, unsigned int style);
    /** One committed payment's recipient and the transaction, network-serialized. */
    void coinsSent(CWallet* wallet, SendCoinsRecipient recipient, QByteArray transaction);
    void showProgress(const QString& title, int nProgress);
    void notifyWatchonlyChanged(bool fHaveWatchonly);

public slots:
    /** Announces the encryption status when it changed. */
    void updateStatus();
    /** A wallet transaction changed: the next poll checks the balances. */
    void updateTransaction();
    void updateAddressBook(const QString& address, const QString& label, bool isMine, const QString& purpose, int status);
    void updateWatchOnlyFlag(bool fHaveWatchonly);
    /** The poll: checks the balances when the chain, the rounds, the lock count or a notice says so. */
    void pollBalanceChanged();
};

Q_DECLARE_METATYPE(SendCoinsRecipient)

#endif // TOLVA_QT_WALLETMODEL_H
