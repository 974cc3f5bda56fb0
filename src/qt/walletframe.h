#ifndef TOLVA_QT_WALLETFRAME_H
#define TOLVA_QT_WALLETFRAME_H

#include <QFrame>
#include <QMap>
#include <QString>

class ClientModel;
class NorvaneGUI;
class SendCoinsRecipient;
class WalletModel;
class WalletView;

QT_BEGIN_NAMESPACE
class QStackedWidget;
QT_END_NAMESPACE

/**
 * The main window's central widget: one WalletView per wallet, by name, in front of the
 * placeholder "No wallet has been loaded.", and the main window's page and wallet commands
 * passed on to them. GUI thread only.
 */
class WalletFrame : public QFrame
{
    Q_OBJECT

public:
    explicit WalletFrame(NorvaneGUI* gui = nullptr);
    ~WalletFrame() override;

    void setClientModel(ClientModel* clientModel);

    bool addWallet(const QString& name, WalletModel* walletModel);
    bool setCurrentWallet(const QString& name);
    bool removeWallet(const QString& name);
    void removeAllWallets();

    bool handlePaymentRequest(const SendCoinsRecipient& recipient);
    void showOutOfSyncWarning(bool fShow);

    /** The view named; null when none is. */
    WalletView* view(const QString& name) const { return mapWalletViews.value(name, nullptr); }
    /** The stack's current widget, the placeholder label while no wallet is current. */
    QWidget* currentWidget() const;

public Q_SLOTS:
    void gotoOverviewPage();
    void gotoHistoryPage();
    void gotoMasternodePage();
    void gotoBlockExplorerPage();
    void gotoReceiveCoinsPage();
    void gotoSendCoinsPage(QString addr = "");

    void gotoSignMessageTab(QString addr = "");
    void gotoVerifyMessageTab(QString addr = "");
    void gotoSpreadpayDialog();
    void gotoBip38Tool();
    void encryptWallet(bool status);
    void backupWallet();
    void changePassphrase();
    void unlockWallet();
    void lockWallet();
    void usedSendingAddresses();
    void usedReceivingAddresses();

private:
    QStackedWidget* walletStack;
    NorvaneGUI* gui;
    ClientModel* clientModel = nullptr;
    QMap<QString, WalletView*> mapWalletViews;
    bool bOutOfSync = false;

    WalletView* currentWalletView() const;
};

#endif // TOLVA_QT_WALLETFRAME_H
