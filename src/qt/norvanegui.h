#ifndef TOLVA_QT_NORVANEGUI_H
#define TOLVA_QT_NORVANEGUI_H

#include "amount.h"

#include <QLabel>
#include <QMainWindow>
#include <QMap>
#include <QMenu>
#include <QMessageBox>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QSystemTrayIcon>

#include <boost/signals2/connection.hpp>

class BlockExplorer;
class ClientModel;
class NetworkStyle;
class NoticeBoard;
class Notificator;
class UnitDisplayStatusBarControl;
class OptionsModel;
class RPCConsole;
class SendCoinsRecipient;
class WalletFrame;
class WalletModel;

QT_BEGIN_NAMESPACE
class QAction;
class QActionGroup;
class QCloseEvent;
class QDragEnterEvent;
class QDropEvent;
class QMoveEvent;
class QResizeEvent;
class QShowEvent;
class QProgressBar;
class QProgressDialog;
class QPushButton;
class QTimer;
class QToolBar;
QT_END_NAMESPACE

/**
 * The main window: the wallet pages under a tab toolbar, the menus, the tray icon and the
 * status bar, and the one place where every message of the system reaches the user, as a
 * modal box (through GUIMessageBox) or as a desktop notification; where the desktop takes none,
 * a notice stands on the window's own notice board, and every notice is kept for the window of
 * recent notices.
 *
 * GUI thread only, except the node's message-box handler, which may be raised on any thread:
 * it hands the message to the GUI thread and, for a modal one, blocks the raising thread until
 * the user answers. The client model and wallet models are not owned; the application takes
 * them away (setClientModel(nullptr), removeAllWallets) before it deletes them.
 *
 * The debug window is built with the window: a window of its own with the wallet, the central
 * page without it.
 */
class NorvaneGUI : public QMainWindow
{
    Q_OBJECT

public:
    /** Name of the one wallet the window shows. */
    static const QString DEFAULT_WALLET;

    explicit NorvaneGUI(const NetworkStyle* networkStyle, QWidget* parent = nullptr);
    ~NorvaneGUI() override;

    /**
     * The node's model, given once the node has started; null at shutdown, which drops every
     * connection to it and stops the staking indicator before the node frees the wallet.
     */
    void setClientModel(ClientModel* clientModel);

    /** Adds a wallet under name (see WalletFrame::addWallet); false without a wallet frame. */
    bool addWallet(const QString& name, WalletModel* walletModel);
    /** Makes the wallet named current; false without a wallet frame or such a wallet. */
    bool setCurrentWallet(const QString& name);
    /** Forgets every wallet and disables the wallet commands. */
    void removeAllWallets();

    bool isWalletEnabled() const { return enableWallet; }

    /** The debug window, owned by this window. */
    RPCConsole* getRPCConsole() const { return rpcConsole; }

    /**
     * A payment request for the send page; true when the wallet frame took it, which brings the
     * window up on that page. False without a wallet frame.
     */
    bool handlePaymentRequest(const SendCoinsRecipient& recipient);

    /** Text of how far behind the last block is: "5 hour(s)", "3 day(s)", "1 year(s) and 4 week(s)". */
    static QString timeBehindText(int secs);
    /** The masternode sync progress bar's value out of 8 for a sync stage and its request count. */
    static int masternodeSyncProgress(int nAssets, int nAttempt);

    /** How message() shows a message of this title and style. */
    struct MessageForm {
        bool fModal;
        QString strWindowTitle;
        QMessageBox::Icon icon;
        /** A Notificator::Class. */
        int nNotificationClass;
        QMessageBox::StandardButtons buttons;
    };
    static MessageForm messageForm(const QString& title, unsigned int style);

Q_SIGNALS:
    /** A payment URI or file the user opened or dropped. */
    void receivedURI(const QString& uri);
    /** Asks the core thread to restart the program with these arguments. */
    void requestedRestart(QStringList args);

public Q_SLOTS:
    void setNumConnections(int count);
    void setNumBlocks(int count);
    void setStakingStatus();
    /** 0 unencrypted, 1 locked, 2 unlocked, 3 unlocked for mixing and staking only. */
    void setEncryptionStatus(int status);
    /**
     * Shows a message: modal (style has STYLE_MODAL) as a box whose answer (OK pressed) goes to
     * *ret when given, otherwise as a desktop notification. A secure message's text never goes
     * to standard error.
     */
    void message(const QString& title, const QString& message, unsigned int style, bool* ret = nullptr);
    void incomingTransaction(const QString& date, int unit, const CAmount& amount, const QString& type,
                             const QString& address);
    void showProgress(const QString& title, int nProgress);
    /** Polled by the application: quits the event loop once the node asks to shut down. */
    void detectShutdown();
    /** A restart with these arguments, unless a shutdown is already under way. */
    void handleRestart(QStringList args);

    void gotoOverviewPage();
    void gotoHistoryPage();
    void gotoReceiveCoinsPage();
    void gotoSendCoinsPage(QString addr = "");
    void gotoSignMessageTab(QString addr = "");
    void gotoVerifyMessageTab(QString addr = "");
    void gotoBip38Tool();
    void gotoSpreadpayDialog();
    void gotoMasternodePage();

    void optionsClicked();
    void aboutClicked();
    void showHelpMessageClicked();
    void openClicked();
    void showNormalIfMinimized(bool fToggleHidden = false);
    void toggleHidden();
    void trayIconActivated(QSystemTrayIcon::ActivationReason reason);

protected:
    bool eventFilter(QObject* object, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void changeEvent(QEvent* e) override;
    void showEvent(QShowEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void createActions(const NetworkStyle* networkStyle);
    void createMenuBar();
    void createToolBars();
    void createTrayIcon(const NetworkStyle* networkStyle);
    void createTrayIconMenu();
    void createStatusBar();
    void setWalletActionsEnabled(bool enabled);
    void subscribeToCoreSignals();
    void unsubscribeFromCoreSignals();
    /** Takes the window's place while it is shown as a normal window. */
    void rememberNormalGeometry();

    const bool enableWallet;
    bool fSpreadpayActive = false;
    ClientModel* clientModel = nullptr;
    RPCConsole* rpcConsole = nullptr;
    /** Null with the wallet disabled, like the explorer window. */
    WalletFrame* walletFrame = nullptr;
    BlockExplorer* explorerWindow = nullptr;

    UnitDisplayStatusBarControl* unitDisplayControl = nullptr;
    QLabel* labelStakingIcon = nullptr;
    QLabel* labelEncryptionIcon = nullptr;
    QPushButton* labelConnectionsIcon = nullptr;
    /** Opens the recent notices. */
    QPushButton* labelNoticesIcon = nullptr;
    QLabel* labelBlocksIcon = nullptr;
    QLabel* progressBarLabel = nullptr;
    QProgressBar* progressBar = nullptr;
    QProgressDialog* progressDialog = nullptr;
    QTimer* timerStakingIcon = nullptr;

    QMenuBar* appMenuBar = nullptr;
    QToolBar* toolbar = nullptr;
    QActionGroup* tabGroup = nullptr;
    QAction* overviewAction = nullptr;
    QAction* sendCoinsAction = nullptr;
    QAction* receiveCoinsAction = nullptr;
    QAction* historyAction = nullptr;
    QAction* masternodeAction = nullptr;
    QAction* quitAction = nullptr;
    QAction* aboutAction = nullptr;
    QAction* aboutQtAction = nullptr;
    QAction* optionsAction = nullptr;
    QAction* toggleHideAction = nullptr;
    QAction* encryptWalletAction = nullptr;
    QAction* backupWalletAction = nullptr;
    QAction* changePassphraseAction = nullptr;
    QAction* unlockWalletAction = nullptr;
    QAction* lockWalletAction = nullptr;
    QAction* lockWalletToolbarAction = nullptr;
    QAction* signMessageAction = nullptr;
    QAction* verifyMessageAction = nullptr;
    QAction* bip38ToolAction = nullptr;
    QAction* spreadpayAction = nullptr;
    QAction* openInfoAction = nullptr;
    QAction* openRPCConsoleAction = nullptr;
    QAction* openNetworkAction = nullptr;
    QAction* openPeersAction = nullptr;
    QAction* openRepairAction = nullptr;
    QAction* openConfEditorAction = nullptr;
    QAction* openMNConfEditorAction = nullptr;
    QAction* showBackupsAction = nullptr;
    QAction* usedSendingAddressesAction = nullptr;
    QAction* usedReceivingAddressesAction = nullptr;
    QAction* openAction = nullptr;
    QAction* openBlockExplorerAction = nullptr;
    QAction* showHelpMessageAction = nullptr;
    QAction* recentNoticesAction = nullptr;

    QSystemTrayIcon* trayIcon = nullptr;
    QMenu* trayIconMenu = nullptr;
    Notificator* notificator = nullptr;
    NoticeBoard* noticeBoard = nullptr;

    /** The window's last place and size on screen as a normal window: what is saved at the end. */
    QRect rectNormal;
    /** Whether the first show has checked the window's place against the screens. */
    bool fPlacedOnScreen = false;
    int prevBlocks = 0;
    int spinnerFrame = 0;

    boost::signals2::connection connMessageBox;
};

#endif // TOLVA_QT_NORVANEGUI_H
