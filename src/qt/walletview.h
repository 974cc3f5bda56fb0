#ifndef TOLVA_QT_WALLETVIEW_H
#define TOLVA_QT_WALLETVIEW_H

#include "amount.h"

#include <QModelIndex>
#include <QStackedWidget>
#include <QString>

#include <functional>

class BlockExplorer;
class ClientModel;
class MasternodeList;
class NorvaneGUI;
class OverviewPage;
class SendCoinsDialog;
class ReceiveCoinsDialog;
class SendCoinsRecipient;
class TransactionView;
class WalletModel;

QT_BEGIN_NAMESPACE
class QLabel;
class QProgressDialog;
QT_END_NAMESPACE

/**
 * One wallet's pages: overview, transactions, receive, send, the block explorer and, with the
 * masternode tab on, the masternodes. It announces each newly arrived transaction to the main
 * window and runs the wallet's backup, encryption, passphrase, unlock and lock dialogs.
 * GUI thread only. The models are not owned.
 */
class WalletView : public QStackedWidget
{
    Q_OBJECT

public:
    /** Modes of the passphrase dialog. */
    enum PassphraseMode { PASSPHRASE_ENCRYPT = 0, PASSPHRASE_UNLOCK = 1, PASSPHRASE_CHANGE = 3, PASSPHRASE_DECRYPT = 4 };

    /** Runs the passphrase dialog modally in a mode on a wallet model, parent the view. */
    using PassphraseRunner = std::function<void(QWidget* parent, int mode, WalletModel* model)>;
    /** Asks for the file a backup goes to; empty when cancelled. */
    using BackupFileChooser = std::function<QString(QWidget* parent)>;

    /** Sets the passphrase dialog (until it exists, nothing runs); the previous one. */
    static PassphraseRunner setPassphraseRunner(PassphraseRunner runner);
    /** Sets the backup file chooser (an empty one restores the save-file dialog); the previous one. */
    static BackupFileChooser setBackupFileChooser(BackupFileChooser chooser);

    explicit WalletView(QWidget* parent = nullptr);
    ~WalletView() override;

    void setNorvaneGUI(NorvaneGUI* gui);
    void setClientModel(ClientModel* clientModel);
    void setWalletModel(WalletModel* walletModel);

    bool handlePaymentRequest(const SendCoinsRecipient& recipient);
    void showOutOfSyncWarning(bool fShow);

    /** The page shown (each sits in a scroll area of its own, the stack's current widget). */
    QWidget* currentPage() const;

    OverviewPage* overview() const { return overviewPage; }
    QWidget* transactions() const { return transactionsPage; }
    SendCoinsDialog* send() const { return sendCoinsPage; }
    ReceiveCoinsDialog* receive() const { return receiveCoinsPage; }
    BlockExplorer* explorer() const { return explorerWindow; }
    MasternodeList* masternodes() const { return masternodeListPage; }
    QProgressDialog* progress() const { return progressDialog; }

Q_SIGNALS:
    void showNormalIfMinimized();
    void message(const QString& title, const QString& message, unsigned int style);
    void encryptionStatusChanged(int status);
    void incomingTransaction(const QString& date, int unit, const CAmount& amount, const QString& type,
                             const QString& address);

public Q_SLOTS:
    void gotoOverviewPage();
    void gotoHistoryPage();
    void gotoBlockExplorerPage();
    void gotoMasternodePage();
    void gotoReceiveCoinsPage();
    void gotoSendCoinsPage(QString addr = "");
    void gotoSignMessageTab(QString addr = "");
    void gotoVerifyMessageTab(QString addr = "");
    void gotoBip38Tool();
    void gotoSpreadpayDialog();

    void processNewTransaction(const QModelIndex& parent, int start, int end);
    void encryptWallet(bool status);
    void backupWallet();
    void changePassphrase();
    void unlockWallet();
    void lockWallet();
    void usedSendingAddresses();
    void usedReceivingAddresses();
    void updateEncryptionStatus();
    void showProgress(const QString& title, int nProgress);
    void trxAmount(const QString& amount);

private:
    /** Adds the page to the stack inside a scroll area of its own. */
    void addPage(QWidget* page);
    /** Makes the page (not its scroll area) the one shown. */
    void showPage(QWidget* page);
    ClientModel* clientModel = nullptr;
    WalletModel* walletModel = nullptr;

    OverviewPage* overviewPage;
    QWidget* transactionsPage;
    SendCoinsDialog* sendCoinsPage;
    ReceiveCoinsDialog* receiveCoinsPage;
    BlockExplorer* explorerWindow;
    MasternodeList* masternodeListPage = nullptr;
    TransactionView* transactionView;
    QProgressDialog* progressDialog = nullptr;
    QLabel* transactionSum;

    void runPassphrase(int mode);
    /** Shows the address book of a tab (sending or receiving) in its editing mode. */
    void openAddressBook(int tab);
};

#endif // TOLVA_QT_WALLETVIEW_H
