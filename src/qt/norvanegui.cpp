/*
 * Builds the wallet's main window and links its menus, toolbar, tray icon and status bar to the
 * wallet frame, the debug console and the node. User actions go out to those parts as slots, while
 * node and wallet changes come back in as signals that repaint icons, progress and tooltips. The
 * constructor creates the parts in dependency order. setClientModel then brings the window to
 * life, and passing it null stops the updates at shutdown. Messages raised on any node thread are
 * carried to the GUI thread and end in message(), which shows a dialog or a passing notice.
 */
#include "norvanegui.h"
#include "blockexplorer.h"
#include "walletframe.h"

#include "clientmodel.h"
#include "guimessagebox.h"
#include "guiutil.h"
#include "networkstyle.h"
#include "norvaneunits.h"
#include "noticeboard.h"
#include "notificator.h"
#include "openuridialog.h"
#include "optionsdialog.h"
#include "optionsmodel.h"
#include "rpcconsole.h"
#include "unitdisplaystatusbarcontrol.h"
#include "utilitydialog.h"

#include "masternode-sync.h"
#include "miner.h"
#include "shutdown.h"
#include "sync.h"
#include "ui_interface.h"
#include "util.h"
#include "utiltime.h"
#include "wallet.h"

#include <algorithm>

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QDateTime>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHBoxLayout>
#include <QIcon>
#include <QMenuBar>
#include <QMimeData>
#include <QProgressBar>
#include <QProgressDialog>
#include <QPushButton>
#include <QSettings>
#include <QStatusBar>
#include <QStyle>
#include <QThread>
#include <QTimer>
#include <QToolBar>
#include <QUrl>
#include <QVBoxLayout>

#include <cstdio>

// The answer slot of a queued message.
Q_DECLARE_METATYPE(bool*)

const QString NorvaneGUI::DEFAULT_WALLET = QStringLiteral("~Default");

namespace {

const int STATUSBAR_ICONSIZE = 16;
// The frames are numbered from 000 to 034, so the counter in setNumBlocks wraps at this value. It
// has to match the number of spinner images in the resources.
const int SPINNER_FRAMES = 35;
// The staking icon is refreshed by polling, so a change in staking can take up to ten seconds to
// show.
const int STAKING_INTERVAL_MS = 10000;
const int NOTIFICATION_TIMEOUT_MS = 10000;

/**
 * The node's message-box handler, on whichever thread raised it: a modal message blocks that
 * thread until the user answered on the GUI thread, any other returns at once with false.
 */
bool ThreadSafeMessageBox(NorvaneGUI* gui, const std::string& message, const std::string& caption, unsigned int style)
{
    // Modality decides three things together: how the call is delivered, whether an answer slot is
    // passed, and whether the return value means anything. They must stay in step. A queued call
    // runs after this function has returned, when the address of ret would point to a dead stack
    // slot, so it gets a null pointer instead.
    const bool fModal = style & CClientUIInterface::STYLE_MODAL;
    bool ret = false;
    // The secure bit stays on for message(), which shows the text as any other but keeps it
    // off standard error.
    QMetaObject::invokeMethod(gui, "message", fModal ? GUIUtil::blockingGUIThreadConnection() : Qt::QueuedConnection,
                              Q_ARG(QString, QString::fromStdString(caption)),
                              Q_ARG(QString, QString::fromStdString(message)), Q_ARG(unsigned int, style),
                              Q_ARG(bool*, fModal ? &ret : nullptr));
    // A modal call has already had its answer written by message() here, true only for the OK
    // button. A call that could not be delivered leaves the initial false.
    return ret;
}

} // namespace

// The order of construction matters. The console, wallet frame, explorer and notice board come
// first because createActions connects to them or tests for them. Menus and toolbars then need the
// actions, and the connections after that need both the actions and the status bar's widgets. The
// core signals are subscribed last but for the staking timer, when message() has everything it
// uses.
NorvaneGUI::NorvaneGUI(const NetworkStyle* networkStyle, QWidget* parent)
    : QMainWindow(parent), enableWallet(!GetBoolArg("-disablewallet", false))
{
    // Without it a queued message would be dropped by the toolkit.
    qRegisterMetaType<bool*>("bool*");
    qApp->setStyleSheet(GUIUtil::loadStyleSheet());
    GUIUtil::restoreWindowGeometry("nWindow", QSize(880, 550), this);
    // Seeds the remembered place with the restored one. Move and resize events are ignored while
    // the window is hidden, so without this a window that was never shown would have no valid
    // rectangle to save on destruction.
    rectNormal = QRect(pos(), size());

    // With a wallet and -windowtitle=Test the title reads "TLX-Coin - Wallet - Test", followed by
    // a space and the network's own text. Without the option the middle part drops out together
    // with its dash.
    QString windowTitle = tr("TLX-Coin") + " - ";
    windowTitle += enableWallet ? tr("Wallet") : tr("Node");
    const QString userWindowTitle = QString::fromStdString(GetArg("-windowtitle", ""));
    if (!userWindowTitle.isEmpty()) windowTitle += " - " + userWindowTitle;
    windowTitle += " " + networkStyle->getTitleAddText();
    QApplication::setWindowIcon(networkStyle->getAppIcon());
    setWindowIcon(networkStyle->getAppIcon());
    setWindowTitle(windowTitle);

    // A window of its own beside the wallet; without a wallet it is the window's page.
    rpcConsole = new RPCConsole(enableWallet ? this : nullptr);
    // Wallet mode is fixed for the life of the window. Without a wallet neither walletFrame nor
    // explorerWindow is created, which is why the rest of the class tests those pointers before
    // using them.
    if (enableWallet) {
        walletFrame = new WalletFrame(this);
        explorerWindow = new BlockExplorer(this);
    } else {
        setCentralWidget(rpcConsole);
    }

    setAcceptDrops(true);
    noticeBoard = new NoticeBoard(this);
    createActions(networkStyle);
    createMenuBar();
    createToolBars();
    createTrayIcon(networkStyle);
    createStatusBar();

    connect(openInfoAction, &QAction::triggered, rpcConsole, &RPCConsole::showInfo);
    connect(openRPCConsoleAction, &QAction::triggered, rpcConsole, &RPCConsole::showConsole);
    connect(openNetworkAction, &QAction::triggered, rpcConsole, &RPCConsole::showNetwork);
    connect(openPeersAction, &QAction::triggered, rpcConsole, &RPCConsole::showPeers);
    connect(openRepairAction, &QAction::triggered, rpcConsole, &RPCConsole::showRepair);
    connect(openConfEditorAction, &QAction::triggered, rpcConsole, &RPCConsole::showConfEditor);
    connect(openMNConfEditorAction, &QAction::triggered, rpcConsole, &RPCConsole::showMNConfEditor);
    connect(showBackupsAction, &QAction::triggered, rpcConsole, &RPCConsole::showBackups);
    connect(labelConnectionsIcon, &QPushButton::clicked, rpcConsole, &RPCConsole::showPeers);
    connect(rpcConsole, &RPCConsole::handleRestart, this, &NorvaneGUI::handleRestart);
    // With a wallet the console is a separate window, so hiding the main window is not relied on
    // to remove it and it gets its own connection to the quit action. createActions does the same
    // for the explorer.
    connect(quitAction, &QAction::triggered, rpcConsole, &QWidget::hide);

    // The window filters its own events, so eventFilter sees a status tip before QMainWindow can
    // write it to the status bar.
    installEventFilter(this);
    // No wallet is loaded yet. The wallet actions stay disabled until addWallet enables them.
    setWalletActionsEnabled(false);
    subscribeToCoreSignals();

    // The label owns the timer, so the timer cannot outlive the label that its slot paints. The
    // direct call below fills the icon at once instead of leaving it blank for the first interval.
    timerStakingIcon = new QTimer(labelStakingIcon);
    connect(timerStakingIcon, &QTimer::timeout, this, &NorvaneGUI::setStakingStatus);
    timerStakingIcon->start(STAKING_INTERVAL_MS);
    setStakingStatus();
}

NorvaneGUI::~NorvaneGUI()
{
    // This must come first. The subscribed handler captures this window, and a node message raised
    // during the teardown would otherwise be sent to a half-destroyed object.
    unsubscribeFromCoreSignals();
    // It watches the window's own events, which keep coming while the window is taken down.
    delete noticeBoard;
    noticeBoard = nullptr;
    // By now the window is hidden (the shutdown hides it first) and may be minimized or
    // maximized: its place is the last one it had on screen as a normal window.
    GUIUtil::saveWindowGeometry("nWindow", rectNormal.topLeft(), rectNormal.size());
    if (trayIcon) trayIcon->hide();
}

// Creates the actions once, all owned by the window, so the menu bar, toolbar and tray menu can
// share them and a single enable or hide call reaches every place an action appears. The wallet
// connections are made only when the wallet frame exists, so this has to run after the frame and
// the notice board are created.
void NorvaneGUI::createActions(const NetworkStyle* networkStyle)
{
    tabGroup = new QActionGroup(this);
    // The tip goes to one place only: a tooltip when fToolTip is set, otherwise the status bar
    // text. Status tips are swallowed by eventFilter while the progress widgets are visible, so
    // tooltips are the ones that can be read during synchronisation.
    auto make = [this](const char* name, const QIcon& icon, const QString& text, const QString& tip, bool fToolTip = false) {
        QAction* action = new QAction(icon, text, this);
        action->setObjectName(name);
        if (!tip.isEmpty()) {
            if (fToolTip) {
                action->setToolTip(tip);
            } else {
                action->setStatusTip(tip);
            }
        }
        return action;
    };
    // Page actions share one action group, which is exclusive by default. Checking one unchecks
    // the others, so the goto slots only ever need to check their own action. The shortcuts run
    // from Alt+1 to Alt+5 in the order of the tabs.
    auto page = [this, &make](const char* name, const char* icon, const QString& text, const QString& tip, int key) {
        QAction* action = make(name, QIcon(icon), text, tip);
        action->setToolTip(tip);
        action->setCheckable(true);
        action->setShortcut(QKeySequence(Qt::ALT + key));
        tabGroup->addAction(action);
        return action;
    };

    overviewAction = page("overviewAction", ":/icons/overview", tr("&Overview"), tr("Show general overview of wallet"), Qt::Key_1);
    sendCoinsAction = page("sendCoinsAction", ":/icons/send", tr("&Send"), tr("Send coins to a TLX address"), Qt::Key_2);
    receiveCoinsAction = page("receiveCoinsAction", ":/icons/receiving_addresses", tr("&Receive"),
                              tr("Request payments (generates QR codes and tolva: URIs)"), Qt::Key_3);
    historyAction = page("historyAction", ":/icons/history", tr("&Transactions"), tr("Browse transaction history"), Qt::Key_4);
    QSettings settings;
    // The setting is read once, when the window is built. Switching it on later has no effect
    // until the window is built again, and since the action may be missing, other methods test
    // masternodeAction before using it.
    if (settings.value("fShowMasternodesTab").toBool()) {
        masternodeAction = page("masternodeAction", ":/icons/masternodes", tr("&Masternodes"), tr("Browse masternodes"), Qt::Key_5);
    }
    overviewAction->setChecked(true);

    // The lambda drops the checked flag that triggered carries. Connected directly, that flag
    // would arrive as fToggleHidden, and since clicking a page action checks it, a click on a page
    // of a visible window would hide the window. This connection is made before the page one, so
    // the window is brought up first and the page switched next.
    connect(overviewAction, &QAction::triggered, this, [this]() { showNormalIfMinimized(); });
    connect(overviewAction, &QAction::triggered, this, &NorvaneGUI::gotoOverviewPage);
    connect(sendCoinsAction, &QAction::triggered, this, [this]() { showNormalIfMinimized(); });
    connect(sendCoinsAction, &QAction::triggered, this, [this]() { gotoSendCoinsPage(); });
    connect(receiveCoinsAction, &QAction::triggered, this, [this]() { showNormalIfMinimized(); });
    connect(receiveCoinsAction, &QAction::triggered, this, &NorvaneGUI::gotoReceiveCoinsPage);
    connect(historyAction, &QAction::triggered, this, [this]() { showNormalIfMinimized(); });
    connect(historyAction, &QAction::triggered, this, &NorvaneGUI::gotoHistoryPage);
    if (masternodeAction) {
        connect(masternodeAction, &QAction::triggered, this, [this]() { showNormalIfMinimized(); });
        connect(masternodeAction, &QAction::triggered, this, &NorvaneGUI::gotoMasternodePage);
    }

    quitAction = make("quitAction", QIcon(":/icons/quit"), tr("E&xit"), tr("Quit application"));
    quitAction->setShortcut(QKeySequence(Qt::CTRL + Qt::Key_Q));
    quitAction->setMenuRole(QAction::QuitRole);
    aboutAction = make("aboutAction", networkStyle->getAppIcon(), tr("&About TLX Core"), tr("Show information about TLX Core"));
    aboutAction->setMenuRole(QAction::AboutRole);
    aboutQtAction = make("aboutQtAction", QIcon(":/qt-project.org/qmessagebox/images/qtlogo-64.png"), tr("About &Qt"),
                         tr("Show information about Qt"));
    aboutQtAction->setMenuRole(QAction::AboutQtRole);
    optionsAction = make("optionsAction", QIcon(":/icons/options"), tr("&Options..."), tr("Modify configuration options for TLX"));
    optionsAction->setMenuRole(QAction::PreferencesRole);
    toggleHideAction = make("toggleHideAction", networkStyle->getAppIcon(), tr("&Show / Hide"), tr("Show or hide the main Window"));

    encryptWalletAction = make("encryptWalletAction", QIcon(":/icons/lock_closed"), tr("&Encrypt Wallet..."),
                               tr("Encrypt the private keys that belong to your wallet"));
    // The check mark shows whether the wallet is encrypted, and setEncryptionStatus sets it from
    // the real state.
    encryptWalletAction->setCheckable(true);
    backupWalletAction = make("backupWalletAction", QIcon(":/icons/filesave"), tr("&Backup Wallet..."), tr("Backup wallet to another location"));
    changePassphraseAction = make("changePassphraseAction", QIcon(":/icons/key"), tr("&Change Passphrase..."),
                                  tr("Change the passphrase used for wallet encryption"));
    unlockWalletAction = make("unlockWalletAction", QIcon(), tr("&Unlock Wallet..."), tr("Unlock wallet"), true);
    lockWalletAction = make("lockWalletAction", QIcon(), tr("&Lock Wallet"), tr("Lock Wallet"), true);
    // A second lock action is needed because visibility belongs to the action, not to the place it
    // is shown. In the state unlocked for staking only, the menu offers locking while the toolbar
    // shows just the unlock button.
    lockWalletToolbarAction = make("lockWalletToolbarAction", QIcon(), tr("&Lock Wallet"), tr("Lock Wallet"), true);
    signMessageAction = make("signMessageAction", QIcon(":/icons/edit"), tr("Sign &message..."),
                             tr("Sign messages with your TLX addresses to prove you own them"));
    verifyMessageAction = make("verifyMessageAction", QIcon(":/icons/transaction_0"), tr("&Verify message..."),
                               tr("Verify messages to ensure they were signed with specified TLX addresses"));
    bip38ToolAction = make("bip38ToolAction", QIcon(":/icons/key"), tr("&BIP38 tool"),
                           tr("Encrypt and decrypt private keys using a passphrase"), true);
    spreadpayAction = make("spreadpayAction", QIcon(":/icons/edit"), tr("&Spreadpay"), tr("Spreadpay Settings"), true);
    spreadpayAction->setCheckable(true);

    const QIcon infoIcon = QApplication::style()->standardIcon(QStyle::SP_MessageBoxInformation);
    openInfoAction = make("openInfoAction", infoIcon, tr("&Information"), tr("Show diagnostic information"));
    openRPCConsoleAction = make("openRPCConsoleAction", QIcon(":/icons/debugwindow"), tr("&Debug console"), tr("Open debugging console"));
    openNetworkAction = make("openNetworkAction", QIcon(":/icons/connect_4"), tr("&Network Monitor"), tr("Show network monitor"));
    openPeersAction = make("openPeersAction", QIcon(":/icons/connect_4"), tr("&Peers list"), tr("Show peers info"));
    openRepairAction = make("openRepairAction", QIcon(":/icons/options"), tr("Wallet &Repair"), tr("Show wallet repair options"));
    openConfEditorAction = make("openConfEditorAction", QIcon(":/icons/edit"), tr("Open Wallet &Configuration File"),
                                tr("Open configuration file"));
    openMNConfEditorAction = make("openMNConfEditorAction", QIcon(":/icons/edit"), tr("Open &Masternode Configuration File"),
                                  tr("Open Masternode configuration file"));
    showBackupsAction = make("showBackupsAction", QIcon(":/icons/browse"), tr("Show Automatic &Backups"),
                             tr("Show automatically created wallet backups"));
    usedSendingAddressesAction = make("usedSendingAddressesAction", QIcon(":/icons/address-book"), tr("&Sending addresses..."),
                                      tr("Show the list of used sending addresses and labels"));
    usedReceivingAddressesAction = make("usedReceivingAddressesAction", QIcon(":/icons/address-book"), tr("&Receiving addresses..."),
                                        tr("Show the list of used receiving addresses and labels"));
    openAction = make("openAction", QIcon(":/icons/editpaste"), tr("Open &URI..."), tr("Open a TLX: URI or payment request"));
    openBlockExplorerAction = make("openBlockExplorerAction", QIcon(":/icons/explorer"), tr("&Blockchain explorer"),
                                   tr("Block explorer window"));
    showHelpMessageAction = make("showHelpMessageAction", infoIcon, tr("&Command-line options"),
                                 tr("Show the TLX Core help message to get a list with possible TLX command-line options"));
    showHelpMessageAction->setMenuRole(QAction::NoRole);
    recentNoticesAction = make("recentNoticesAction", infoIcon, tr("Recent &notices..."),
                               tr("Show the notices of this session again, newest first"));
    recentNoticesAction->setMenuRole(QAction::NoRole);

    connect(quitAction, &QAction::triggered, qApp, &QApplication::quit);
    connect(aboutAction, &QAction::triggered, this, &NorvaneGUI::aboutClicked);
    connect(aboutQtAction, &QAction::triggered, qApp, &QApplication::aboutQt);
    connect(optionsAction, &QAction::triggered, this, &NorvaneGUI::optionsClicked);
    connect(toggleHideAction, &QAction::triggered, this, &NorvaneGUI::toggleHidden);
    connect(showHelpMessageAction, &QAction::triggered, this, &NorvaneGUI::showHelpMessageClicked);
    connect(recentNoticesAction, &QAction::triggered, noticeBoard, &NoticeBoard::showRecent);
    connect(signMessageAction, &QAction::triggered, this, [this]() { gotoSignMessageTab(); });
    connect(verifyMessageAction, &QAction::triggered, this, [this]() { gotoVerifyMessageTab(); });
    connect(bip38ToolAction, &QAction::triggered, this, &NorvaneGUI::gotoBip38Tool);
    connect(spreadpayAction, &QAction::triggered, this, &NorvaneGUI::gotoSpreadpayDialog);
    connect(openAction, &QAction::triggered, this, &NorvaneGUI::openClicked);
    // Without a wallet frame these actions still exist but lead nowhere. createMenuBar leaves them
    // out of the menus in that mode.
    if (walletFrame) {
        connect(encryptWalletAction, &QAction::triggered, walletFrame, &WalletFrame::encryptWallet);
        connect(backupWalletAction, &QAction::triggered, walletFrame, &WalletFrame::backupWallet);
        connect(changePassphraseAction, &QAction::triggered, walletFrame, &WalletFrame::changePassphrase);
        connect(unlockWalletAction, &QAction::triggered, walletFrame, &WalletFrame::unlockWallet);
        connect(lockWalletAction, &QAction::triggered, walletFrame, &WalletFrame::lockWallet);
        connect(lockWalletToolbarAction, &QAction::triggered, walletFrame, &WalletFrame::lockWallet);
        connect(usedSendingAddressesAction, &QAction::triggered, walletFrame, &WalletFrame::usedSendingAddresses);
        connect(usedReceivingAddressesAction, &QAction::triggered, walletFrame, &WalletFrame::usedReceivingAddresses);
    }
    if (explorerWindow) {
        connect(openBlockExplorerAction, &QAction::triggered, explorerWindow, &QWidget::show);
        connect(quitAction, &QAction::triggered, explorerWindow, &QWidget::hide);
    }
}

void NorvaneGUI::createMenuBar()
{
    appMenuBar = menuBar();

    QMenu* file = appMenuBar->addMenu(tr("&File"));
    if (enableWallet) {
        file->addAction(openAction);
        file->addAction(backupWalletAction);
        file->addAction(signMessageAction);
        file->addAction(verifyMessageAction);
        file->addSeparator();
        file->addAction(usedSendingAddressesAction);
        file->addAction(usedReceivingAddressesAction);
        file->addSeparator();
    }
    file->addAction(quitAction);

    QMenu* settings = appMenuBar->addMenu(tr("&Settings"));
    if (enableWallet) {
        settings->addAction(encryptWalletAction);
        settings->addAction(changePassphraseAction);
        settings->addAction(unlockWalletAction);
        settings->addAction(lockWalletAction);
        settings->addAction(bip38ToolAction);
        settings->addAction(spreadpayAction);
        settings->addSeparator();
    }
    settings->addAction(optionsAction);

    // In the mode without a wallet the console is already the central page, and the whole Tools
    // menu is left out.
    if (enableWallet) {
        QMenu* tools = appMenuBar->addMenu(tr("&Tools"));
        tools->addAction(openInfoAction);
        tools->addAction(openRPCConsoleAction);
        tools->addAction(openNetworkAction);
        tools->addAction(openPeersAction);
        tools->addAction(openRepairAction);
        tools->addSeparator();
        tools->addAction(openConfEditorAction);
        tools->addAction(openMNConfEditorAction);
        tools->addAction(showBackupsAction);
        tools->addAction(openBlockExplorerAction);
    }

    QMenu* help = appMenuBar->addMenu(tr("&Help"));
    help->addAction(showHelpMessageAction);
    help->addAction(recentNoticesAction);
    help->addSeparator();
    help->addAction(aboutAction);
    help->addAction(aboutQtAction);
}

void NorvaneGUI::createToolBars()
{
    // Without a wallet the constructor has already set the console as the central widget, and
    // toolbar is not created. Code that uses toolbar must allow for that.
    if (!walletFrame) return;
    toolbar = new QToolBar(tr("Tabs toolbar"), this);
    toolbar->setObjectName("tabsToolbar");
    toolbar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    toolbar->setMovable(false);
    toolbar->addAction(overviewAction);
    toolbar->addAction(sendCoinsAction);
    toolbar->addAction(receiveCoinsAction);
    toolbar->addAction(historyAction);
    if (masternodeAction) toolbar->addAction(masternodeAction);
    toolbar->addAction(unlockWalletAction);
    toolbar->addAction(lockWalletToolbarAction);
    overviewAction->setChecked(true);

    // The toolbar is placed in an ordinary layout above the wallet frame and not in the window's
    // own toolbar area. Setting the layout makes the container the parent of both, and
    // setCentralWidget hands the container to the window, so they are all deleted with it.
    QVBoxLayout* layout = new QVBoxLayout;
    layout->addWidget(toolbar);
    layout->addWidget(walletFrame);
    layout->setSpacing(0);
    layout->setContentsMargins(QMargins());
    QWidget* containerWidget = new QWidget();
    containerWidget->setLayout(layout);
    setCentralWidget(containerWidget);
}

// Creates the icon and the notificator but no menu. The menu is filled by createTrayIconMenu once
// a client model arrives. The notice board must already exist, because notices that the desktop
// does not take are routed to it here.
void NorvaneGUI::createTrayIcon(const NetworkStyle* networkStyle)
{
    trayIcon = new QSystemTrayIcon(this);
    trayIcon->setToolTip(tr("TLX Core client") + " " + networkStyle->getTitleAddText());
    trayIcon->setIcon(networkStyle->getAppIcon());
    trayIcon->show();
    notificator = new Notificator(QApplication::applicationName(), trayIcon, this);
    // With no desktop service to take them, the notices stand on the window's own board.
    connect(notificator, &Notificator::windowNotice, noticeBoard,
            [this](Notificator::Class cls, const QString& title, const QString& text, int millisTimeout) {
                noticeBoard->showNotice(cls, title, text, millisTimeout);
            });
}

void NorvaneGUI::createTrayIconMenu()
{
    if (!trayIcon) return;
    // setClientModel calls this method for each non-null model, so the menu and the activation
    // connection are made only the first time. A second connection would run toggleHidden twice
    // for one click and undo it.
    if (!trayIconMenu) {
        trayIconMenu = new QMenu(this);
        trayIcon->setContextMenu(trayIconMenu);
        connect(trayIcon, &QSystemTrayIcon::activated, this, &NorvaneGUI::trayIconActivated);
    }
    // Clearing deletes only what the menu itself owns, which here means the separators. The shared
    // actions belong to the window and survive, so the menu can be emptied and refilled freely.
    trayIconMenu->clear();
    trayIconMenu->addAction(toggleHideAction);
    trayIconMenu->addSeparator();
    trayIconMenu->addAction(sendCoinsAction);
    trayIconMenu->addAction(receiveCoinsAction);
    trayIconMenu->addSeparator();
    trayIconMenu->addAction(signMessageAction);
    trayIconMenu->addAction(verifyMessageAction);
    trayIconMenu->addAction(bip38ToolAction);
    trayIconMenu->addSeparator();
    trayIconMenu->addAction(optionsAction);
    trayIconMenu->addSeparator();
    trayIconMenu->addAction(openInfoAction);
    trayIconMenu->addAction(openRPCConsoleAction);
    trayIconMenu->addAction(openNetworkAction);
    trayIconMenu->addAction(openPeersAction);
    trayIconMenu->addAction(openRepairAction);
    trayIconMenu->addSeparator();
    trayIconMenu->addAction(openConfEditorAction);
    trayIconMenu->addAction(openMNConfEditorAction);
    trayIconMenu->addAction(showBackupsAction);
    trayIconMenu->addAction(openBlockExplorerAction);
    trayIconMenu->addSeparator();
    trayIconMenu->addAction(quitAction);
}

void NorvaneGUI::createStatusBar()
{
    QFrame* frameBlocks = new QFrame();
    frameBlocks->setObjectName("frameBlocks");
    frameBlocks->setContentsMargins(0, 0, 0, 0);
    frameBlocks->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    QHBoxLayout* frameBlocksLayout = new QHBoxLayout(frameBlocks);
    frameBlocksLayout->setContentsMargins(3, 0, 3, 0);
    frameBlocksLayout->setSpacing(3);

    // The labels are created in both modes because other methods use them without a null test;
    // setClientModel, for example, passes the options model to unitDisplayControl in either mode.
    unitDisplayControl = new UnitDisplayStatusBarControl();
    unitDisplayControl->setObjectName("unitDisplayControl");
    labelStakingIcon = new QLabel();
    labelStakingIcon->setObjectName("labelStakingIcon");
    labelEncryptionIcon = new QLabel();
    labelEncryptionIcon->setObjectName("labelEncryptionIcon");
    labelConnectionsIcon = new QPushButton();
    labelConnectionsIcon->setObjectName("labelConnectionsIcon");
    labelConnectionsIcon->setFlat(true);
    labelConnectionsIcon->setStyleSheet(".QPushButton { background-color: rgba(255, 255, 255, 0);}");
    labelConnectionsIcon->setMaximumSize(STATUSBAR_ICONSIZE, STATUSBAR_ICONSIZE);
    labelBlocksIcon = new QLabel();
    labelBlocksIcon->setObjectName("labelBlocksIcon");
    labelNoticesIcon = new QPushButton();
    labelNoticesIcon->setObjectName("labelNoticesIcon");
    labelNoticesIcon->setFlat(true);
    labelNoticesIcon->setStyleSheet(".QPushButton { background-color: rgba(255, 255, 255, 0);}");
    labelNoticesIcon->setMaximumSize(STATUSBAR_ICONSIZE, STATUSBAR_ICONSIZE);
    labelNoticesIcon->setIcon(QApplication::style()->standardIcon(QStyle::SP_MessageBoxInformation));
    labelNoticesIcon->setIconSize(QSize(STATUSBAR_ICONSIZE, STATUSBAR_ICONSIZE));
    labelNoticesIcon->setToolTip(tr("Recent notices: none yet"));
    connect(labelNoticesIcon, &QPushButton::clicked, noticeBoard, &NoticeBoard::showRecent);
    // The tooltip starts with a fixed text for an empty list and switches to the counted form at
    // the first change signal from the board.
    connect(noticeBoard, &NoticeBoard::recentChanged, labelNoticesIcon, [this](int nCount) {
        labelNoticesIcon->setToolTip(tr("Recent notices: %n, click to read them again", "", nCount));
    });

    if (enableWallet) {
        frameBlocksLayout->addStretch();
        frameBlocksLayout->addWidget(unitDisplayControl);
        frameBlocksLayout->addStretch();
        frameBlocksLayout->addWidget(labelEncryptionIcon);
    } else {
        // Without a wallet these two are not put into the layout and so have no parent. A
        // parentless widget that became visible would open as a window of its own, so they are
        // hidden.
        unitDisplayControl->hide();
        labelEncryptionIcon->hide();
    }
    frameBlocksLayout->addStretch();
    frameBlocksLayout->addWidget(labelStakingIcon);
    frameBlocksLayout->addStretch();
    frameBlocksLayout->addWidget(labelConnectionsIcon);
    frameBlocksLayout->addStretch();
    frameBlocksLayout->addWidget(labelBlocksIcon);
    frameBlocksLayout->addStretch();
    frameBlocksLayout->addWidget(labelNoticesIcon);
    frameBlocksLayout->addStretch();

    progressBarLabel = new QLabel();
    progressBarLabel->setObjectName("progressBarLabel");
    progressBarLabel->setVisible(true);
    progressBar = new QProgressBar();
    progressBar->setObjectName("progressBar");
    progressBar->setAlignment(Qt::AlignCenter);
    progressBar->setVisible(true);

    // Segmented bars of these styles would hide the text.
    const QString curStyle = QApplication::style()->metaObject()->className();
    if (curStyle == "QWindowsStyle" || curStyle == "QWindowsXPStyle") {
        progressBar->setStyleSheet("QProgressBar { background-color: #F8F8F8; border: 1px solid grey; border-radius: 7px; "
                                   "padding: 1px; text-align: center; } QProgressBar::chunk { background: "
                                   "QLinearGradient(x1: 0, y1: 0, x2: 1, y2: 0, stop: 0 #00CCFF, stop: 1 #33CCFF); "
                                   "border-radius: 7px; margin: 0px; }");
    }

    // Normal widgets stand on the left and are covered by a temporary status message. Permanent
    // ones stand on the right and stay visible, so the icons are never hidden by a message.
    statusBar()->addWidget(progressBarLabel);
    statusBar()->addWidget(progressBar);
    statusBar()->addPermanentWidget(frameBlocks);
}

void NorvaneGUI::setClientModel(ClientModel* clientModelIn)
{
    // Drops every connection from the old model to this window. Setting a model twice would
    // otherwise deliver each signal twice, and a replaced model could go on repainting the window.
    if (clientModel) disconnect(clientModel, nullptr, this, nullptr);
    clientModel = clientModelIn;
    if (clientModel) {
        createTrayIconMenu();
        toggleHideAction->setEnabled(true);

        // The current values are painted by hand, since the change signals report only what
        // happens after they are connected.
        setNumConnections(clientModel->getNumConnections());
        connect(clientModel, &ClientModel::numConnectionsChanged, this, &NorvaneGUI::setNumConnections);
        setNumBlocks(clientModel->getNumBlocks());
        connect(clientModel, &ClientModel::numBlocksChanged, this, &NorvaneGUI::setNumBlocks);
        connect(clientModel, &ClientModel::message, this,
                [this](const QString& title, const QString& text, unsigned int style) { message(title, text, style); });
        connect(clientModel, &ClientModel::showProgress, this, &NorvaneGUI::showProgress);
        rpcConsole->setClientModel(clientModel);
        if (walletFrame) walletFrame->setClientModel(clientModel);
        unitDisplayControl->setOptionsModel(clientModel->getOptionsModel());
        if (!timerStakingIcon->isActive()) timerStakingIcon->start(STAKING_INTERVAL_MS);
    } else {
        // Shutdown: nothing may reach the node any more, and the staking indicator stops
        // reading the wallet before the node frees it.
        toggleHideAction->setEnabled(false);
        // An emptied tray menu gives the user no way to start an action on a node that is going
        // down. The menu object is kept, and createTrayIconMenu fills it again if another model is
        // set.
        if (trayIconMenu) trayIconMenu->clear();
        // The debug window and its traffic graph let go of the model before it is deleted.
        rpcConsole->setClientModel(nullptr);
        timerStakingIcon->stop();
    }
}

bool NorvaneGUI::addWallet(const QString& name, WalletModel* walletModel)
{
    if (!walletFrame) return false;
    // Enabling is coarse and switches on encryptWalletAction and changePassphraseAction whatever
    // state the wallet is in. setEncryptionStatus narrows them afterwards, so a later call with
    // true would need that status applied again.
    setWalletActionsEnabled(true);
    return walletFrame->addWallet(name, walletModel);
}

bool NorvaneGUI::setCurrentWallet(const QString& name)
{
    if (!walletFrame) return false;
    return walletFrame->setCurrentWallet(name);
}

bool NorvaneGUI::handlePaymentRequest(const SendCoinsRecipient& recipient)
{
    if (!walletFrame) return false;
    // The window is raised and the page switched only once the frame has accepted the request; a
    // refused one leaves the user where they were. The false flag makes sure that a window already
    // in front is not hidden.
    if (!walletFrame->handlePaymentRequest(recipient)) return false;
    showNormalIfMinimized(false);
    gotoSendCoinsPage();
    return true;
}

void NorvaneGUI::removeAllWallets()
{
    if (!walletFrame) return;
    // The actions go off before the frame drops its wallets, so none of those covered can be
    // triggered with no wallet behind it.
    setWalletActionsEnabled(false);
    walletFrame->removeAllWallets();
}

void NorvaneGUI::setWalletActionsEnabled(bool enabled)
{
    overviewAction->setEnabled(enabled);
    unlockWalletAction->setEnabled(enabled);
    lockWalletToolbarAction->setEnabled(enabled);
    sendCoinsAction->setEnabled(enabled);
    receiveCoinsAction->setEnabled(enabled);
    historyAction->setEnabled(enabled);
    if (masternodeAction) masternodeAction->setEnabled(enabled);
    encryptWalletAction->setEnabled(enabled);
    backupWalletAction->setEnabled(enabled);
    changePassphraseAction->setEnabled(enabled);
    signMessageAction->setEnabled(enabled);
    verifyMessageAction->setEnabled(enabled);
    bip38ToolAction->setEnabled(enabled);
    usedSendingAddressesAction->setEnabled(enabled);
    usedReceivingAddressesAction->setEnabled(enabled);
    openAction->setEnabled(enabled);
}

// The page slots mark their action and show the page in the wallet frame.
void NorvaneGUI::gotoOverviewPage()
{
    overviewAction->setChecked(true);
    if (walletFrame) walletFrame->gotoOverviewPage();
}

void NorvaneGUI::gotoHistoryPage()
{
    historyAction->setChecked(true);
    if (walletFrame) walletFrame->gotoHistoryPage();
}

void NorvaneGUI::gotoReceiveCoinsPage()
{
    receiveCoinsAction->setChecked(true);
    if (walletFrame) walletFrame->gotoReceiveCoinsPage();
}

void NorvaneGUI::gotoSendCoinsPage(QString addr)
{
    sendCoinsAction->setChecked(true);
    if (walletFrame) walletFrame->gotoSendCoinsPage(addr);
}

void NorvaneGUI::gotoSignMessageTab(QString addr)
{
    if (walletFrame) walletFrame->gotoSignMessageTab(addr);
}

void NorvaneGUI::gotoVerifyMessageTab(QString addr)
{
    if (walletFrame) walletFrame->gotoVerifyMessageTab(addr);
}

void NorvaneGUI::gotoBip38Tool()
{
    if (walletFrame) walletFrame->gotoBip38Tool();
}

void NorvaneGUI::gotoSpreadpayDialog()
{
    spreadpayAction->setChecked(true);
    if (walletFrame) walletFrame->gotoSpreadpayDialog();
}

void NorvaneGUI::gotoMasternodePage()
{
    QSettings settings;
    // The setting is read again because it may have been switched off since the action was
    // created. In that case the request is ignored although the tab is still in the toolbar.
    if (!settings.value("fShowMasternodesTab").toBool() || !masternodeAction) return;
    masternodeAction->setChecked(true);
    if (walletFrame) walletFrame->gotoMasternodePage();
}

void NorvaneGUI::optionsClicked()
{
    // The menu is usable before a model is set and after it is taken away, and the dialog has
    // nothing to edit without an options model.
    if (!clientModel || !clientModel->getOptionsModel()) return;
    OptionsDialog dlg(this, enableWallet);
    dlg.setModel(clientModel->getOptionsModel());
    dlg.exec();
}

void NorvaneGUI::aboutClicked()
{
    if (!clientModel) return;
    HelpMessageDialog dlg(this, true);
    dlg.exec();
}

void NorvaneGUI::showHelpMessageClicked()
{
    // Opened without blocking, so it must live on the heap and delete itself when closed. It works
    // without a client model, unlike the about dialog, which runs modally from the stack.
    HelpMessageDialog* help = new HelpMessageDialog(this, false);
    help->setAttribute(Qt::WA_DeleteOnClose);
    help->show();
}

void NorvaneGUI::openClicked()
{
    OpenURIDialog dlg(this);
    if (!dlg.exec()) return;
    // A chosen file goes over as its path: the payment server reads files only when handed one,
    // never because a URI names one.
    const QString strFile = dlg.getChosenFile();
    // A single signal carries both forms, and a chosen file takes precedence over a typed URI.
    Q_EMIT receivedURI(strFile.isEmpty() ? dlg.getURI() : strFile);
}

// Takes the first case that applies: a hidden window is shown, a minimized one restored, a covered
// one raised. Only a window that is already fully in view reaches the last branch, and it is
// hidden only if the caller asked for a toggle. Without a client model it does nothing, so the
// window cannot be brought back during shutdown.
void NorvaneGUI::showNormalIfMinimized(bool fToggleHidden)
{
    if (!clientModel) return;
    if (isHidden()) {
        show();
        activateWindow();
    } else if (isMinimized()) {
        showNormal();
        activateWindow();
    } else if (GUIUtil::isObscured(this)) {
        raise();
        activateWindow();
    } else if (fToggleHidden) {
        hide();
    }
}

void NorvaneGUI::toggleHidden()
{
    showNormalIfMinimized(true);
}

void NorvaneGUI::trayIconActivated(QSystemTrayIcon::ActivationReason reason)
{
    // Trigger is the plain click. Other kinds of activation, such as a double click or the one
    // that opens the context menu, do not toggle the window.
    if (reason == QSystemTrayIcon::Trigger) toggleHidden();
}

void NorvaneGUI::setNumConnections(int count)
{
    QString icon;
    // Connections are grouped in threes: none gives connect_0, five gives connect_2, and ten or
    // more gives connect_4. The exact number is only in the tooltip.
    switch (count) {
    case 0: icon = ":/icons/connect_0"; break;
    case 1: case 2: case 3: icon = ":/icons/connect_1"; break;
    case 4: case 5: case 6: icon = ":/icons/connect_2"; break;
    case 7: case 8: case 9: icon = ":/icons/connect_3"; break;
    default: icon = ":/icons/connect_4"; break;
    }
    labelConnectionsIcon->setIcon(QIcon(icon));
    labelConnectionsIcon->setProperty("iconName", icon);
    labelConnectionsIcon->setToolTip(tr("%n active connection(s) to TLX network", "", count));
}

// Picks the largest unit that still gives a useful number, and every division rounds down. 100000
// seconds is under two days and gives 27 hours, 1000000 gives 11 days, and 35000000 gives 1 year
// with 3443048 seconds left over, which is 5 weeks. A block dated a few minutes ahead of the clock
// gives a small negative value, which divides to 0 hours.
QString NorvaneGUI::timeBehindText(int secs)
{
    const int HOUR_IN_SECONDS = 60 * 60;
    const int DAY_IN_SECONDS = 24 * 60 * 60;
    const int WEEK_IN_SECONDS = 7 * 24 * 60 * 60;
    const int YEAR_IN_SECONDS = 31556952; // an average Gregorian year
    if (secs < 2 * DAY_IN_SECONDS) return tr("%n hour(s)", "", secs / HOUR_IN_SECONDS);
    if (secs < 2 * WEEK_IN_SECONDS) return tr("%n day(s)", "", secs / DAY_IN_SECONDS);
    if (secs < YEAR_IN_SECONDS) return tr("%n week(s)", "", secs / WEEK_IN_SECONDS);
    const int years = secs / YEAR_IN_SECONDS;
    const int remainder = secs % YEAR_IN_SECONDS;
    return tr("%1 and %2").arg(tr("%n year(s)", "", years)).arg(tr("%n week(s)", "", remainder / WEEK_IN_SECONDS));
}

// Turns the sync stage and its attempts into steps for a bar with a maximum of 8. Each stage is
// worth two steps, and attempts past the second add nothing. Stage 3 on its first attempt gives 1
// + 2 * 2 = 5, shown as 62%. Stage 4 with one or more attempts behind it gives 2 + 2 * 3 = 8, a
// full bar. The maximum set in setNumBlocks must change together with this formula.
int NorvaneGUI::masternodeSyncProgress(int nAssets, int nAttempt)
{
    const int attempt = std::min(nAttempt + 1, 2);
    return attempt + 2 * (nAssets - 1);
}

// Repaints the progress bar, its label and the block icon for one of three states: blocks still
// behind, blocks complete but masternode data still loading, or all complete. It runs on every
// block count signal and once from setClientModel. The tooltip is built from the inside out, with
// each state putting its own line before the block count.
void NorvaneGUI::setNumBlocks(int count)
{
    if (!clientModel) return;

    // A temporary message covers the progress label and bar, which are normal status bar widgets.
    // Clearing it brings them back into view.
    statusBar()->clearMessage();

    switch (clientModel->getBlockSource()) {
    case BLOCK_SOURCE_NETWORK: progressBarLabel->setText(tr("Synchronizing with network...")); break;
    case BLOCK_SOURCE_DISK: progressBarLabel->setText(tr("Importing blocks from disk...")); break;
    case BLOCK_SOURCE_REINDEX: progressBarLabel->setText(tr("Reindexing blocks on disk...")); break;
    case BLOCK_SOURCE_NONE: progressBarLabel->setText(tr("No block source available...")); break;
    }

    QString tooltip;
    const QDateTime lastBlockDate = clientModel->getLastBlockDate();
    const QDateTime currentDate = QDateTime::fromTime_t(GetTime());
    const int secs = (int)lastBlockDate.secsTo(currentDate);

    tooltip = tr("Processed %n blocks of transaction history.", "", count);

    // Shows the current frame and then moves to the next, wrapping after the last. The number is
    // padded to three digits, so frame 7 loads spinner-007.
    auto spinnerIcon = [this]() {
        const QString name = QString(":/movies/spinner-%1").arg(spinnerFrame, 3, 10, QChar('0'));
        labelBlocksIcon->setPixmap(QIcon(name).pixmap(STATUSBAR_ICONSIZE, STATUSBAR_ICONSIZE));
        labelBlocksIcon->setProperty("iconName", name);
        spinnerFrame = (spinnerFrame + 1) % SPINNER_FRAMES;
    };

    if (masternodeSync.IsBlockchainSynced()) {
        tooltip = tr("Up to date") + QString(".<br>") + tooltip;
        if (masternodeSync.IsSynced()) {
            progressBarLabel->setVisible(false);
            progressBar->setVisible(false);
            labelBlocksIcon->setPixmap(QIcon(":/icons/synced").pixmap(STATUSBAR_ICONSIZE, STATUSBAR_ICONSIZE));
            labelBlocksIcon->setProperty("iconName", ":/icons/synced");
        } else {
            // While additional data loads, every call moves the spinner on. During block download
            // below, it moves only when the count has changed, so a still spinner there means that
            // no block has arrived.
            spinnerIcon();
            if (walletFrame) walletFrame->showOutOfSyncWarning(false);
            progressBar->setFormat(tr("Synchronizing additional data: %p%"));
            progressBar->setMaximum(8);
            progressBar->setValue(masternodeSyncProgress(masternodeSync.RequestedMasternodeAssets,
                                                         masternodeSync.RequestedMasternodeAttempt));
        }
        const QString strSyncStatus = tr(masternodeSync.GetSyncStatus());
        progressBarLabel->setText(strSyncStatus);
        tooltip = strSyncStatus + QString("<br>") + tooltip;
    } else {
        const QString timeBehind = timeBehindText(secs);
        progressBarLabel->setVisible(true);
        progressBar->setFormat(tr("%1 behind").arg(timeBehind));
        // The bar runs to one billion so that progress over a long chain moves in fine steps. That
        // is still below the largest 32-bit int, so a fraction of up to 1.0 can be scaled without
        // overflow.
        progressBar->setMaximum(1000000000);
        double dProgress = clientModel->getVerificationProgress();
        if (!clientModel->canEstimateProgress()) {
            // The guess would fill the bar from the first block on: count the blocks instead,
            // against the highest height the node has heard of.
            const int nKnown = clientModel->getHighestKnownHeight();
            // With 250000 blocks of a known 1000000 this gives 0.25, and the bar is set to
            // 250000000. A negative count is treated as 0, a count above the known height is
            // capped at a full bar, and a height of 0 gives an empty bar without dividing by zero.
            dProgress = nKnown > 0 ? std::min(1.0, std::max(0, count) / (double)nKnown) : 0.0;
        }
        progressBar->setValue((int)(dProgress * 1000000000.0 + 0.5));
        progressBar->setVisible(true);

        tooltip = tr("Catching up...") + QString("<br>") + tooltip;
        if (count != prevBlocks) spinnerIcon();
        prevBlocks = count;
        if (walletFrame) walletFrame->showOutOfSyncWarning(true);

        tooltip += QString("<br>");
        tooltip += tr("Last received block was generated %1 ago.").arg(timeBehind);
        tooltip += QString("<br>");
        tooltip += tr("Transactions after this will not yet be visible.");
    }

    // The nobr tags stop the toolkit from wrapping the rich text, so lines break only at the
    // explicit br tags.
    tooltip = QString("<nobr>") + tooltip + QString("</nobr>");
    labelBlocksIcon->setToolTip(tooltip);
    progressBarLabel->setToolTip(tooltip);
    progressBar->setToolTip(tooltip);
}

void NorvaneGUI::setStakingStatus()
{
    // The wallet is read only while nobody else holds it; a busy wallet keeps the last answer.
    CWallet* pwallet = pwalletMain;
    if (pwallet) {
        // This runs on the GUI thread from a timer, so waiting for the lock would freeze the
        // window whenever the node holds the wallet for long. A missed try costs little, as the
        // next tick comes ten seconds later. fSpreadpayActive is a member so that the last answer
        // outlives the call.
        TRY_LOCK(pwallet->cs_wallet, lockWallet);
        if (lockWallet) fSpreadpayActive = pwallet->fSpreadpayStake || pwallet->fSpreadpayMasternodeReward;
    }
    labelStakingIcon->show();
    const QString strSpreadpay = fSpreadpayActive ? tr("Active") : tr("Not Active");
    // Activity is judged by the last coin stake search interval alone, not by the wallet's lock
    // state or balance. Zero means not staking.
    const bool fActive = nLastCoinStakeSearchInterval != 0;
    const QString icon = fActive ? ":/icons/staking_active" : ":/icons/staking_inactive";
    labelStakingIcon->setPixmap(QIcon(icon).pixmap(STATUSBAR_ICONSIZE, STATUSBAR_ICONSIZE));
    labelStakingIcon->setProperty("iconName", icon);
    labelStakingIcon->setToolTip(fActive ? tr("Staking is active\n Spreadpay: %1").arg(strSpreadpay)
                                         : tr("Staking is not active\n Spreadpay: %1").arg(strSpreadpay));
}

// Brings the lock icon and the encrypt, passphrase, unlock and lock actions into line with one of
// four wallet states. Each case sets every visibility and enabled flag itself, so the result does
// not depend on the state before it. A status outside 0 to 3 changes nothing.
void NorvaneGUI::setEncryptionStatus(int status)
{
    auto icon = [this](const char* name) {
        labelEncryptionIcon->setPixmap(QIcon(name).pixmap(STATUSBAR_ICONSIZE, STATUSBAR_ICONSIZE));
        labelEncryptionIcon->setProperty("iconName", QString(name));
    };
    switch (status) {
    case 0: // unencrypted
        labelEncryptionIcon->hide();
        encryptWalletAction->setChecked(false);
        changePassphraseAction->setEnabled(false);
        unlockWalletAction->setVisible(false);
        lockWalletAction->setVisible(false);
        lockWalletToolbarAction->setVisible(false);
        // Encryption can be started only from this state. The other three disable the action,
        // since their wallet is already encrypted.
        encryptWalletAction->setEnabled(true);
        break;
    case 1: // locked
        labelEncryptionIcon->show();
        icon(":/icons/lock_closed");
        labelEncryptionIcon->setToolTip(tr("Wallet is <b>encrypted</b> and currently <b>locked</b>"));
        encryptWalletAction->setChecked(true);
        changePassphraseAction->setEnabled(true);
        unlockWalletAction->setVisible(true);
        unlockWalletAction->setIcon(QIcon(":/icons/bluelock"));
        lockWalletAction->setVisible(false);
        lockWalletToolbarAction->setVisible(false);
        encryptWalletAction->setEnabled(false);
        break;
    case 2: // unlocked
        labelEncryptionIcon->show();
        icon(":/icons/lock_open");
        labelEncryptionIcon->setToolTip(tr("Wallet is <b>encrypted</b> and currently <b>unlocked</b>"));
        encryptWalletAction->setChecked(true);
        changePassphraseAction->setEnabled(true);
        unlockWalletAction->setVisible(false);
        lockWalletAction->setVisible(true);
        lockWalletToolbarAction->setVisible(true);
        lockWalletToolbarAction->setIcon(QIcon(":/icons/blueunlock"));
        encryptWalletAction->setEnabled(false);
        break;
    case 3: // unlocked for mixing and staking only
        labelEncryptionIcon->show();
        icon(":/icons/lock_open");
        labelEncryptionIcon->setToolTip(
            tr("Wallet is <b>encrypted</b> and currently <b>unlocked</b> for anonimization and staking only"));
        encryptWalletAction->setChecked(true);
        changePassphraseAction->setEnabled(true);
        // Both entries are offered here, because the user can go either way: unlock the wallet
        // fully or lock it again. The toolbar shows only the unlock button.
        unlockWalletAction->setVisible(true);
        unlockWalletAction->setIcon(QIcon(":/icons/bluelock"));
        lockWalletAction->setVisible(true);
        lockWalletToolbarAction->setVisible(false);
        lockWalletToolbarAction->setIcon(QIcon(":/icons/blueunlock"));
        encryptWalletAction->setEnabled(false);
        break;
    }
}

// Works out the look of a message from its title and style bits without showing anything, so that
// the dialog and the notice share one set of rules. A given title takes precedence over the kind
// implied by the style.
NorvaneGUI::MessageForm NorvaneGUI::messageForm(const QString& title, unsigned int style)
{
    MessageForm form;
    QString strTitle = tr("TLX Core");
    QString msgType;
    if (!title.isEmpty()) {
        msgType = title;
    } else {
        // The whole style value is compared here, not single bits, so an extra flag makes the
        // match fail and leaves the window title as the bare program name. That is why message()
        // clears the secure bit before calling. The icon below is chosen by testing bits and does
        // not have this limit.
        switch (style) {
        case CClientUIInterface::STYLE_ERROR: msgType = tr("Error"); break;
        case CClientUIInterface::STYLE_WARNING: msgType = tr("Warning"); break;
        case CClientUIInterface::STYLE_INFORMATION: msgType = tr("Information"); break;
        default: break;
        }
    }
    if (!msgType.isEmpty()) strTitle += " - " + msgType;
    form.strWindowTitle = strTitle;

    if (style & CClientUIInterface::STYLE_ICON_ERROR) {
        form.icon = QMessageBox::Critical;
        form.nNotificationClass = Notificator::Critical;
    } else if (style & CClientUIInterface::STYLE_ICON_WARNING) {
        form.icon = QMessageBox::Warning;
        form.nNotificationClass = Notificator::Warning;
    } else {
        form.icon = QMessageBox::Information;
        form.nNotificationClass = Notificator::Information;
    }
    form.fModal = style & CClientUIInterface::STYLE_MODAL;
    // The button bits of the style are used directly as the toolkit's button flags. A style that
    // names no button gets OK, so a dialog can always be answered.
    QMessageBox::StandardButtons buttons(style & CClientUIInterface::STYLE_BUTTON_MASK);
    if (!buttons) buttons = QMessageBox::Ok;
    form.buttons = buttons;
    return form;
}

// The single exit for messages to the user. It prints one line to standard error, then shows
// either a modal dialog, whose answer goes into ret, or a notice that passes by itself. Notices
// leave ret untouched, and callers that want no answer may pass null. It touches widgets, so it
// must run on the GUI thread; other threads come through ThreadSafeMessageBox.
void NorvaneGUI::message(const QString& title, const QString& message, unsigned int style, bool* ret)
{
    const bool fSecure = style & CClientUIInterface::STYLE_SECURE;
    style &= ~CClientUIInterface::STYLE_SECURE;
    const MessageForm form = messageForm(title, style);

    // Many texts start with their kind already ("Error: ..."); the printed line says it once.
    QString strLineTitle = form.strWindowTitle;
    // Skips the program name and the three characters of " - ". "TLX Core - Error" leaves "Error",
    // so the text "Error: disk full" is printed as "TLX Core: Error: disk full". With no kind in
    // the title the start lies past the end and mid() returns an empty string, which the next test
    // rules out.
    const QString strKind = form.strWindowTitle.mid(tr("TLX Core").size() + 3);
    if (title.isEmpty() && !strKind.isEmpty() && message.startsWith(strKind + ":")) strLineTitle = tr("TLX Core");
    fprintf(stderr, "%s: %s\n", strLineTitle.toLocal8Bit().constData(),
            fSecure ? "(message withheld)" : message.toLocal8Bit().constData());

    if (form.fModal) {
        // The dialog has this window as its parent, so the window is brought into view first.
        // Otherwise a question that a node thread is waiting on could sit behind a hidden or
        // minimized window.
        showNormalIfMinimized();
        const QMessageBox::StandardButton r =
            GUIMessageBox::exec({form.icon, form.strWindowTitle, message, form.buttons, this});
        if (ret) *ret = r == QMessageBox::Ok;
    } else {
        // Kept whichever way it is shown: a desktop's notification passes as quickly.
        noticeBoard->keep(form.nNotificationClass, form.strWindowTitle, message);
        notificator->notify(static_cast<Notificator::Class>(form.nNotificationClass), form.strWindowTitle, message,
                            QIcon(), NOTIFICATION_TIMEOUT_MS);
    }
}

void NorvaneGUI::incomingTransaction(const QString& date, int unit, const CAmount& amount, const QString& type,
                                     const QString& address)
{
    const QString text = tr("Date: %1\n"
                            "Amount: %2\n"
                            "Type: %3\n"
                            "Address: %4\n")
                             .arg(date)
                             .arg(NorvaneUnits::formatWithUnit(unit, amount, true))
                             .arg(type)
                             .arg(address);
    bool fSpreadpayNotify = false;
    CWallet* pwallet = pwalletMain;
    if (pwallet) {
        // The flag is read and reset under one lock, so it labels a single notice and no other
        // thread can change it between the two steps. Unlike setStakingStatus this waits for the
        // lock, because a skipped read would give the wrong title. The lock is released before
        // message() is called.
        LOCK(pwallet->cs_wallet);
        fSpreadpayNotify = pwallet->fSpreadpayNotify;
        pwallet->fSpreadpayNotify = false;
    }
    QString title;
    // A zero amount counts as incoming. The Spreadpay flag matters only for negative amounts.
    if (amount >= 0) {
        title = tr("Incoming transaction");
    } else if (fSpreadpayNotify) {
        title = tr("Sent Spreadpay transaction");
    } else {
        title = tr("Sent transaction");
    }
    message(title, text, CClientUIInterface::STYLE_INFORMATION);
}

void NorvaneGUI::showProgress(const QString& title, int nProgress)
{
    // The dialog is kept in progressDialog between calls, so successive steps update the same one.
    GUIUtil::showProgressStep(progressDialog, title, nProgress);
}

void NorvaneGUI::detectShutdown()
{
    // Does nothing until a shutdown has been requested, so it can be called again and again. The
    // console is hidden first, as it may be a window of its own.
    if (ShutdownRequested()) {
        rpcConsole->hide();
        qApp->quit();
    }
}

void NorvaneGUI::handleRestart(QStringList args)
{
    // A restart asked for while the node is already shutting down is dropped, so it cannot start a
    // second teardown.
    if (!ShutdownRequested()) Q_EMIT requestedRestart(args);
}

bool NorvaneGUI::eventFilter(QObject* object, QEvent* event)
{
    // Hovering over menus must not overwrite the synchronisation text.
    if (event->type() == QEvent::StatusTip) {
        // Returning true ends the event here. Once both progress widgets are hidden, which
        // setNumBlocks does when everything is synced, menu tips show in the status bar as usual.
        if (progressBarLabel->isVisible() || progressBar->isVisible()) return true;
    }
    return QMainWindow::eventFilter(object, event);
}

void NorvaneGUI::closeEvent(QCloseEvent* event)
{
    if (clientModel && clientModel->getOptionsModel()) {
        // Closing the window ends the program unless the user chose to minimize on close. In that
        // case only the base class handles the event and no quit is requested. With no client
        // model the setting cannot be read, and no quit is requested either.
        if (!clientModel->getOptionsModel()->getMinimizeOnClose()) QApplication::quit();
    }
    QMainWindow::closeEvent(event);
}

void NorvaneGUI::changeEvent(QEvent* e)
{
    QMainWindow::changeEvent(e);
    if (e->type() == QEvent::WindowStateChange) {
        if (clientModel && clientModel->getOptionsModel() && clientModel->getOptionsModel()->getMinimizeToTray()) {
            QWindowStateChangeEvent* wsevt = static_cast<QWindowStateChangeEvent*>(e);
            // Reacts only to the step into the minimized state. Other state changes of a window
            // that was already minimized must not hide it again.
            if (!(wsevt->oldState() & Qt::WindowMinimized) && isMinimized()) {
                // Hiding waits for the next pass of the event loop, so the window is not hidden in
                // the middle of handling its own state change.
                QTimer::singleShot(0, this, &NorvaneGUI::hide);
                e->ignore();
            }
        }
    }
}

void NorvaneGUI::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    // The restored place could not count the frame the desktop puts around the window; once the
    // frame is known the whole window, title bar and menu included, is brought onto a screen.
    if (!fPlacedOnScreen) {
        // Set before the timer is started, so the correction runs only for the first show. Later
        // shows from the tray leave the window where the user put it.
        fPlacedOnScreen = true;
        QTimer::singleShot(0, this, [this]() { GUIUtil::keepOnScreen(this); });
    }
}

void NorvaneGUI::moveEvent(QMoveEvent* event)
{
    QMainWindow::moveEvent(event);
    rememberNormalGeometry();
}

void NorvaneGUI::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    rememberNormalGeometry();
}

void NorvaneGUI::rememberNormalGeometry()
{
    // Only a place the user could see as a normal window is kept. The size of a maximized or
    // full-screen window would otherwise be saved and come back as the normal size at the next
    // start.
    if (!isVisible() || (windowState() & (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen))) return;
    // pos() includes the window frame and size() does not. The toolkit's move() and resize() use
    // the same pair of meanings, so the stored rectangle can be applied again without the window
    // drifting by the width of its frame.
    rectNormal = QRect(pos(), size());
}

void NorvaneGUI::dragEnterEvent(QDragEnterEvent* event)
{
    // A drag without URLs is not accepted, so the toolkit does not offer it for dropping on this
    // window.
    if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void NorvaneGUI::dropEvent(QDropEvent* event)
{
    if (event->mimeData()->hasUrls()) {
        // Each dropped item is announced by its own signal, so dropping three links emits
        // receivedURI three times, in the order of the list.
        for (const QUrl& uri : event->mimeData()->urls())
            Q_EMIT receivedURI(uri.toString());
    }
    event->acceptProposedAction();
}

void NorvaneGUI::subscribeToCoreSignals()
{
    // The connection is stored because the lambda holds a bare pointer to this window. The
    // destructor needs the handle to cut the link before the window goes away.
    connMessageBox = uiInterface.ThreadSafeMessageBox.connect(
        [this](const std::string& message, const std::string& caption, unsigned int style) {
            return ThreadSafeMessageBox(this, message, caption, style);
        });
}

void NorvaneGUI::unsubscribeFromCoreSignals()
{
    connMessageBox.disconnect();
}
