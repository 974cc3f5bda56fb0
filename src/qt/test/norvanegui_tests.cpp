/*
 * Checks the wallet's main window from outside: a test sets process-wide state first (command line
 * options, stored settings, the mock clock, import flags), builds a window, calls its slots, and
 * reads the result from child widgets found by object name. Messages can be followed in two
 * directions, to the box answerer when modal and to the notifier, standard error or the notice
 * board when not. Tests that need a real chain start a node inside ExpectInOwnProcess and report
 * failures as a string. Because the options, the clock and the settings outlive a window, they are
 * set before it is built and put back afterwards. Where a window is given a client model, it is
 * detached again before the test ends.
 */
#include "qt/clientmodel.h"
#include "qt/guimessagebox.h"
#include "qt/networkstyle.h"
#include "qt/norvaneunits.h"
#include "qt/notificator.h"
#include "qt/optionsmodel.h"
#include "qt/unitdisplaystatusbarcontrol.h"
#include "qt_node_fixture.h"
#include "test/node_harness.h"
#include "qt/norvanegui.h"
#include "qt/rpcconsole.h"

#include "chainparams.h"
#include "main.h"
#include "masternode-sync.h"
#include "shutdown.h"
#include "ui_interface.h"
#include "utiltime.h"
#include "wallet.h"
#include "util.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QDialog>
#include <QFrame>
#include <QGuiApplication>
#include <QScreen>
#include <QTest>
#include <QTextBrowser>
#include <QToolButton>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QProgressBar>
#include <QProgressDialog>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QStatusTipEvent>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QToolBar>
#include <QTimer>
#include <QUrl>
#include <QEventLoop>

#include <atomic>
#include <memory>
#include <thread>

// The expected title is built from a fixed name, "Wallet" or "Node", an optional custom part and
// the network's suffix. The main network adds no suffix, so its two titles end in a blank. An
// empty -windowtitle counts as none: the regtest row must read "Wallet [regtest]", without a
// second dash.
TEST(NorvaneGUI, TitleAndIconFollowTheNetwork)
{
    const std::map<std::string, std::string> mapArgsSaved = mapArgs;
    struct Case {
        const char* network;
        const char* disablewallet;
        const char* windowtitle;
        const char* title;
    };
    const Case cases[] = {
        {"main", nullptr, nullptr, "TLX-Coin - Wallet "},
        {"main", "1", nullptr, "TLX-Coin - Node "},
        {"test", nullptr, "mine", "TLX-Coin - Wallet - mine [testnet]"},
        {"regtest", nullptr, "", "TLX-Coin - Wallet [regtest]"},
    };
    for (const Case& c : cases) {
        // Each row starts again from the saved options. Without this the second row's
        // -disablewallet would still be set in the third and turn its "Wallet" into "Node".
        mapArgs = mapArgsSaved;
        if (c.disablewallet) mapArgs["-disablewallet"] = c.disablewallet;
        if (c.windowtitle) mapArgs["-windowtitle"] = c.windowtitle;
        std::unique_ptr<const NetworkStyle> style(NetworkStyle::instantiate(c.network));
        NorvaneGUI gui(style.get());
        EXPECT_EQ(gui.windowTitle().toStdString(), c.title);
        EXPECT_FALSE(gui.windowIcon().isNull());
    }
    mapArgs = mapArgsSaved;
}

// No answerer is installed here, so the box takes its default path. The call must still come back,
// and with false, both from a second thread and from the GUI thread.
TEST(NorvaneGUI, ModalNodeMessageFromAnotherThreadDoesNotHangWithoutAScreen)
{
    std::unique_ptr<const NetworkStyle> style(NetworkStyle::instantiate("regtest"));
    NorvaneGUI gui(style.get());
    // -1 means that the call has not returned yet. The boolean answer is stored as 0 or 1, so the
    // loop below can tell "answered no" from "still waiting".
    std::atomic<int> nResult(-1);
    std::thread raiser([&]() {
        nResult = uiInterface.ThreadSafeMessageBox("a start-up error", "", CClientUIInterface::STYLE_ERROR) ? 1 : 0;
    });
    // The raiser's modal call is served by the GUI thread, which is this one. Going straight to
    // join() would leave both threads waiting for each other, so events are processed until the
    // result arrives or 20 seconds have passed.
    QDeadlineTimer deadline(20000);
    while (nResult == -1 && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    raiser.join();
    EXPECT_EQ(nResult, 0);

    // From the GUI thread itself it is answered directly.
    EXPECT_FALSE(uiInterface.ThreadSafeMessageBox("x", "caption", CClientUIInterface::STYLE_WARNING));
}

namespace {

/** Restores the options, the settings key and the process-wide flags a window test touches. */
class WindowTestScope
{
public:
    // The copy is taken at construction, so the scope has to be created before a test changes an
    // option. Declared ahead of the window, it is also destroyed after it, and the window lives
    // its whole life under the test's settings.
    WindowTestScope() : mapArgsSaved(mapArgs) {}
    // Mock time 0 gives the real clock back. The answerer must be cleared because the tests
    // install lambdas that capture their local variables by reference; a later message box would
    // otherwise call into variables that are gone. The settings key is removed, not set back to an
    // earlier value.
    ~WindowTestScope()
    {
        mapArgs = mapArgsSaved;
        QSettings().remove("fShowMasternodesTab");
        SetMockTime(0);
        fReindex = false;
        fImporting = false;
        fRequestShutdown = false;
        GUIMessageBox::setAnswerer({});
    }

private:
    std::map<std::string, std::string> mapArgsSaved;
};

// Turns a menu or toolbar into a flat list of object names, with "|" for a separator, so that a
// single comparison covers the content, the order and the grouping. An action without an object
// name shows up as an empty string.
std::vector<std::string> Names(const QList<QAction*>& actions)
{
    std::vector<std::string> v;
    for (const QAction* a : actions)
        v.push_back(a->isSeparator() ? "|" : a->objectName().toStdString());
    return v;
}

// A pixmap does not know which file it came from, so the tests read the name from the dynamic
// property "iconName" on the widget. If the property is not set, the result is an empty string.
QString IconName(const QObject* o)
{
    return o->property("iconName").toString();
}

} // namespace

// Runs the same steps on three layouts: wallet, wallet with the masternode tab, and no wallet. It
// first compares the static structure, then follows the enabled and checked states while wallets
// are added, pages change and wallets are removed.
TEST(NorvaneGUI, ActionsAndMenusWithAndWithoutAWallet)
{
    WindowTestScope scope;
    std::unique_ptr<const NetworkStyle> style(NetworkStyle::instantiate("regtest"));
    struct Case {
        bool fDisableWallet;
        bool fMasternodes;
        std::vector<std::string> vMenus;
        std::vector<std::string> vFile;
        std::vector<std::string> vSettings;
        std::vector<std::string> vToolbar;
    };
    // The first two rows share these lists, since the masternode tab changes only the toolbar and
    // leaves the menus as they are.
    const std::vector<std::string> vFileWallet = {"openAction", "backupWalletAction", "signMessageAction",
                                                  "verifyMessageAction", "|", "usedSendingAddressesAction",
                                                  "usedReceivingAddressesAction", "|", "quitAction"};
    const std::vector<std::string> vSettingsWallet = {"encryptWalletAction", "changePassphraseAction", "unlockWalletAction",
                                                      "lockWalletAction", "bip38ToolAction", "spreadpayAction", "|",
                                                      "optionsAction"};
    const Case cases[] = {
        {false, false, {"&File", "&Settings", "&Tools", "&Help"}, vFileWallet, vSettingsWallet,
         {"overviewAction", "sendCoinsAction", "receiveCoinsAction", "historyAction", "unlockWalletAction", "lockWalletToolbarAction"}},
        {false, true, {"&File", "&Settings", "&Tools", "&Help"}, vFileWallet, vSettingsWallet,
         {"overviewAction", "sendCoinsAction", "receiveCoinsAction", "historyAction", "masternodeAction",
          "unlockWalletAction", "lockWalletToolbarAction"}},
        {true, false, {"&File", "&Settings", "&Help"}, {"quitAction"}, {"optionsAction"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.fDisableWallet ? "no wallet" : "wallet") + (c.fMasternodes ? ", masternodes" : ""));
        // Erased first, so that a value from the test program's own options cannot turn a wallet
        // row into a row without a wallet.
        mapArgs.erase("-disablewallet");
        if (c.fDisableWallet) mapArgs["-disablewallet"] = "1";
        // The key has to be stored before the window is built, because the masternode action is
        // expected to exist, or to be missing, right after construction.
        QSettings().setValue("fShowMasternodesTab", c.fMasternodes);
        NorvaneGUI gui(style.get());
        std::vector<std::string> vMenus;
        for (QAction* a : gui.menuBar()->actions())
            vMenus.push_back(a->text().toStdString());
        EXPECT_EQ(c.vMenus, vMenus);
        const QList<QAction*> menus = gui.menuBar()->actions();
        // File and Settings hold positions 0 and 1 in both layouts. Help is at index 3 with a
        // wallet and at index 2 without one, where Tools is missing, so it is taken with last().
        EXPECT_EQ(c.vFile, Names(menus[0]->menu()->actions()));
        EXPECT_EQ(c.vSettings, Names(menus[1]->menu()->actions()));
        EXPECT_EQ((std::vector<std::string>{"showHelpMessageAction", "recentNoticesAction", "|", "aboutAction", "aboutQtAction"}),
                  Names(menus.last()->menu()->actions()));
        QToolBar* toolbar = gui.findChild<QToolBar*>("tabsToolbar");
        // An empty expected list means that there is no toolbar at all, not an empty one. In that
        // layout the RPC console itself is the central widget.
        if (c.vToolbar.empty()) {
            EXPECT_EQ(nullptr, toolbar);
            EXPECT_NE(nullptr, qobject_cast<RPCConsole*>(gui.centralWidget()));
        } else {
            ASSERT_NE(nullptr, toolbar);
            EXPECT_EQ("Tabs toolbar", toolbar->windowTitle().toStdString());
            EXPECT_EQ(c.vToolbar, Names(toolbar->actions()));
            EXPECT_FALSE(toolbar->isMovable());
        }
        EXPECT_EQ(c.fMasternodes, gui.findChild<QAction*>("masternodeAction") != nullptr);

        // The wallet commands wait for a wallet; the shortcuts and the exclusive tab group.
        QAction* overview = gui.findChild<QAction*>("overviewAction");
        QAction* history = gui.findChild<QAction*>("historyAction");
        EXPECT_FALSE(overview->isEnabled());
        EXPECT_TRUE(overview->isChecked());
        EXPECT_EQ(QKeySequence(Qt::ALT + Qt::Key_1), overview->shortcut());
        EXPECT_EQ(QKeySequence(Qt::CTRL + Qt::Key_Q), gui.findChild<QAction*>("quitAction")->shortcut());
        // Without a wallet model the frame takes no wallet, but the commands are enabled.
        EXPECT_FALSE(gui.addWallet(NorvaneGUI::DEFAULT_WALLET, nullptr));
        // With no wallet in the frame, selecting one fails for the default name just as it does
        // for an unknown one.
        EXPECT_FALSE(gui.setCurrentWallet(NorvaneGUI::DEFAULT_WALLET));
        EXPECT_FALSE(gui.setCurrentWallet("other"));
        // addWallet() enables the commands although it returned false, but only when the wallet is
        // not disabled. Without a wallet the actions still exist and can be found; they merely
        // stay disabled.
        EXPECT_EQ(!c.fDisableWallet, overview->isEnabled());
        EXPECT_EQ(!c.fDisableWallet, gui.findChild<QAction*>("openAction")->isEnabled());
        // The tab actions exclude one another, so checking history must uncheck overview. This
        // holds even in the layout without a toolbar, because the actions and their group exist
        // there too.
        gui.gotoHistoryPage();
        EXPECT_TRUE(history->isChecked());
        EXPECT_FALSE(overview->isChecked());
        gui.gotoMasternodePage();
        // With no masternode tab the call has to be a no-op: history, chosen just before, stays
        // checked.
        if (c.fMasternodes) {
            EXPECT_TRUE(gui.findChild<QAction*>("masternodeAction")->isChecked());
        } else {
            EXPECT_TRUE(history->isChecked());
        }
        gui.gotoSpreadpayDialog();
        gui.gotoOverviewPage();
        // The Spreadpay action lies outside the exclusive tab group. Going to the overview page
        // afterwards therefore leaves it checked, whereas a tab action would have been unchecked.
        EXPECT_TRUE(gui.findChild<QAction*>("spreadpayAction")->isChecked());
        gui.removeAllWallets();
        EXPECT_FALSE(overview->isEnabled());
    }
}

// Both helpers are called on the class without a window, so their limits can be tested with plain
// numbers.
TEST(NorvaneGUI, TimeBehindAndMasternodeProgressTables)
{
    // Whole units are cut off, not rounded. Hours are used below 172800 seconds (2 days), days
    // below 1209600 (2 weeks), weeks below 31556952 (one year), then years with the remaining
    // weeks. For 400 days: 34560000 - 31556952 = 3003048 seconds, and divided by 604800 that is
    // 4.97, so "1 year(s) and 4 week(s)". The rows sit on both sides of each limit.
    const struct {
        int nSecs;
        const char* pszText;
    } times[] = {
        {0, "0 hour(s)"},
        {5 * 3600 + 59, "5 hour(s)"},
        {172799, "47 hour(s)"},
        {172800, "2 day(s)"},
        {3 * 86400, "3 day(s)"},
        {1209599, "13 day(s)"},
        {1209600, "2 week(s)"},
        {31556951, "52 week(s)"},
        {31556952, "1 year(s) and 0 week(s)"},
        {400 * 86400, "1 year(s) and 4 week(s)"},
    };
    for (const auto& t : times)
        EXPECT_EQ(t.pszText, NorvaneGUI::timeBehindText(t.nSecs).toStdString()) << t.nSecs;

    // The rows fit 2 * (asset - 1) + min(attempt, 1) + 1. Asset 3 at attempt 1 gives 4 + 1 + 1 =
    // 6. Attempts after the first add nothing, so asset 1 stays at 2 even at attempt 7, and the
    // highest row is 8, which is also the bar's maximum in the masternode sync test below.
    const struct {
        int nAssets;
        int nAttempt;
        int nValue;
    } progress[] = {{1, 0, 1}, {1, 1, 2}, {1, 7, 2}, {2, 0, 3}, {3, 1, 6}, {4, 0, 7}, {4, 3, 8}};
    for (const auto& p : progress)
        EXPECT_EQ(p.nValue, NorvaneGUI::masternodeSyncProgress(p.nAssets, p.nAttempt)) << p.nAssets << "," << p.nAttempt;
}

// Goes through the status bar while the chain is behind: which source of blocks is named, how the
// delay is worded in the bar and the tool tip, and how the spinner advances.
TEST(NorvaneGUI, SetNumBlocksWhileBehindShowsSourceTimeAndSpinner)
{
    WindowTestScope scope;
    std::unique_ptr<const NetworkStyle> style(NetworkStyle::instantiate("regtest"));
    NorvaneGUI gui(style.get());
    QLabel* label = gui.findChild<QLabel*>("progressBarLabel");
    QProgressBar* bar = gui.findChild<QProgressBar*>("progressBar");
    QLabel* blocks = gui.findChild<QLabel*>("labelBlocksIcon");
    ASSERT_TRUE(label && bar && blocks);
    // Without the node's model nothing is shown.
    gui.setNumBlocks(5);
    EXPECT_TRUE(label->text().isEmpty());

    // No chain here: the last block is the genesis block, and the clock runs from its time.
    ClientModel client(nullptr);
    gui.setClientModel(&client);
    // With the genesis block as the last block, a mock clock of genesis time plus nSecs makes the
    // delay exactly nSecs, independent of the real date.
    const int64_t nGenesis = Params().GenesisBlock().GetBlockTime();
    struct Case {
        int nSecs;
        bool fReindex;
        bool fImporting;
        const char* pszLabel;
        const char* pszFormat;
    };
    // There is no peer in these rows, so the first one reports that no source is available. The
    // last row sets both flags and shows that reindexing takes precedence over importing. Three
    // weeks are 1814400 seconds, above the two-week limit, hence weeks and not "21 day(s)".
    const Case cases[] = {
        {5 * 3600, false, false, "No block source available...", "5 hour(s) behind"},
        {3 * 86400, true, false, "Reindexing blocks on disk...", "3 day(s) behind"},
        {3 * 604800, false, true, "Importing blocks from disk...", "3 week(s) behind"},
        {400 * 86400, true, true, "Reindexing blocks on disk...", "1 year(s) and 4 week(s) behind"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszFormat);
        SetMockTime(nGenesis + c.nSecs);
        fReindex = c.fReindex;
        fImporting = c.fImporting;
        gui.setNumBlocks(7);
        EXPECT_EQ(c.pszLabel, label->text().toStdString());
        EXPECT_EQ(c.pszFormat, bar->format().toStdString());
        EXPECT_EQ(1000000000, bar->maximum());
        const std::string strTip = blocks->toolTip().toStdString();
        // A find() result of 0 means that the tip starts with this text; what follows depends on
        // the delay and is checked separately.
        EXPECT_EQ(0u, strTip.find("<nobr>Catching up...<br>Processed 7 blocks of transaction history.<br>")) << strTip;
        const std::string strFormat(c.pszFormat);
        // The tool tip repeats the delay without the last word, so " behind" is cut from the bar's
        // text: "5 hour(s) behind" becomes "5 hour(s)", and the tip must say "5 hour(s) ago".
        const std::string strBehind = strFormat.substr(0, strFormat.size() - std::string(" behind").size());
        EXPECT_NE(std::string::npos, strTip.find("Last received block was generated " + strBehind + " ago.")) << strTip;
        EXPECT_EQ(strTip, bar->toolTip().toStdString());
    }
    {
        // With a peer present and both flags off, the network becomes the source and the label
        // changes from "No block source available..." accordingly. The braces end the peer's life
        // before the spinner is tested.
        CListedPeer peer("10.0.0.1:1", false);
        fReindex = fImporting = false;
        gui.setNumBlocks(7);
        EXPECT_EQ("Synchronizing with network...", label->text().toStdString());
    }

    // The spinner moves only when the count changes, through 35 frames.
    const QString frame = IconName(blocks);
    gui.setNumBlocks(7);
    EXPECT_EQ(frame, IconName(blocks));
    std::vector<QString> vFrames;
    // 36 different heights give 36 steps. With 35 frames the last step lands on the first frame
    // again, which is what the final comparison of entries 0 and 35 checks.
    for (int i = 0; i < 36; i++) {
        gui.setNumBlocks(100 + i);
        vFrames.push_back(IconName(blocks));
    }
    // The calls above have already moved the spinner, so the starting frame is read from the first
    // icon instead of being assumed. The last three characters are the number: "spinner-034" gives
    // 34, and the next name expected is (34 + 1) % 35 = 0, written as "000".
    const int nFirst = vFrames[0].right(3).toInt();
    for (int i = 0; i < 36; i++)
        EXPECT_EQ(QString(":/movies/spinner-%1").arg((nFirst + i) % 35, 3, 10, QChar('0')), vFrames[i]) << i;
    EXPECT_EQ(vFrames[0], vFrames[35]);
    // The model is declared after the window and is therefore destroyed first. Detaching it here
    // keeps the window from holding a pointer to a model that no longer exists.
    gui.setClientModel(nullptr);
}

// While the chain catches up, hovering over menus and buttons leaves the synchronisation text
// alone; once the progress is hidden, the tips reach the status bar again.
TEST(NorvaneGUI, StatusTipsWaitForTheEndOfTheSync)
{
    WindowTestScope scope;
    std::unique_ptr<const NetworkStyle> style(NetworkStyle::instantiate("regtest"));
    NorvaneGUI gui(style.get());
    ClientModel client(nullptr);
    gui.setClientModel(&client);
    // The window has to be shown, because isVisible() on a child is false as long as its window is
    // not.
    gui.show();
    SetMockTime(Params().GenesisBlock().GetBlockTime() + 5 * 3600);
    gui.setNumBlocks(7);
    QLabel* label = gui.findChild<QLabel*>("progressBarLabel");
    QProgressBar* bar = gui.findChild<QProgressBar*>("progressBar");
    ASSERT_TRUE(label && bar);
    ASSERT_TRUE(label->isVisible() && bar->isVisible());
    // Hovering over an action makes Qt send a status tip event to the window. The test sends the
    // same event directly, so it needs no mouse and no open menu.
    QStatusTipEvent tipDuringSync("Show general overview of wallet");
    QCoreApplication::sendEvent(&gui, &tipDuringSync);
    EXPECT_EQ("", gui.statusBar()->currentMessage().toStdString());
    EXPECT_TRUE(label->isVisible());

    // Hiding the label and the bar by hand puts the window in the state after a finished sync; no
    // chain has to catch up for it. The same tip must now reach the status bar.
    label->setVisible(false);
    bar->setVisible(false);
    QStatusTipEvent tipAfterSync("Show general overview of wallet");
    QCoreApplication::sendEvent(&gui, &tipAfterSync);
    EXPECT_EQ("Show general overview of wallet", gui.statusBar()->currentMessage().toStdString());
    gui.setClientModel(nullptr);
}

// A first start, with nothing stored, opens the window at its default size.
TEST(NorvaneGUI, DefaultWindowSize)
{
    WindowTestScope scope;
    const QVariant saved = QSettings().value("nWindowSize");
    // Both keys must be gone before the window is built, or it would open at a stored place
    // instead of the default one.
    QSettings().remove("nWindowSize");
    QSettings().remove("nWindowPos");
    {
        // The window lives in its own block so that it is destroyed before the keys are removed
        // below. A window leaves its place in the settings by the time it is gone, and removing
        // the keys earlier would let that value survive the test.
        std::unique_ptr<const NetworkStyle> style(NetworkStyle::instantiate("regtest"));
        NorvaneGUI gui(style.get());
        // Never larger than the screen it opens on.
        EXPECT_EQ(QSize(880, 550).boundedTo(QGuiApplication::primaryScreen()->availableGeometry().size()), gui.size());
    }
    QSettings().remove("nWindowSize");
    QSettings().remove("nWindowPos");
    if (saved.isValid()) QSettings().setValue("nWindowSize", saved);
}

TEST(NorvaneGUI, ConnectionIconsByCount)
{
    std::unique_ptr<const NetworkStyle> style(NetworkStyle::instantiate("regtest"));
    NorvaneGUI gui(style.get());
    QPushButton* button = gui.findChild<QPushButton*>("labelConnectionsIcon");
    ASSERT_NE(nullptr, button);
    // The icon changes at 1, 4, 7 and 10 connections. The rows take both ends of the ranges, for
    // example 4 and 6 for connect_2, and 125 shows that the last icon has no upper limit. The tool
    // tip carries the exact number in each case.
    const struct {
        int nCount;
        const char* pszIcon;
    } cases[] = {{0, "connect_0"}, {1, "connect_1"}, {3, "connect_1"}, {4, "connect_2"}, {6, "connect_2"},
                 {7, "connect_3"}, {9, "connect_3"}, {10, "connect_4"}, {125, "connect_4"}};
    for (const auto& c : cases) {
        gui.setNumConnections(c.nCount);
        EXPECT_EQ(QString(":/icons/") + c.pszIcon, IconName(button)) << c.nCount;
        EXPECT_EQ(QString("%1 active connection(s) to TLX network").arg(c.nCount), button->toolTip());
    }
}

// One window goes through the statuses in the order of the table. The order matters, because the
// last two rows expect what the rows before them left behind.
TEST(NorvaneGUI, EncryptionStatusTable)
{
    WindowTestScope scope;
    std::unique_ptr<const NetworkStyle> style(NetworkStyle::instantiate("regtest"));
    NorvaneGUI gui(style.get());
    // The label's isVisible() depends on the window being shown. For the actions it is only their
    // own flag, which works without a shown window.
    gui.show();
    QLabel* label = gui.findChild<QLabel*>("labelEncryptionIcon");
    QAction* encrypt = gui.findChild<QAction*>("encryptWalletAction");
    QAction* change = gui.findChild<QAction*>("changePassphraseAction");
    QAction* unlock = gui.findChild<QAction*>("unlockWalletAction");
    QAction* lock = gui.findChild<QAction*>("lockWalletAction");
    QAction* lockToolbar = gui.findChild<QAction*>("lockWalletToolbarAction");
    ASSERT_TRUE(label && encrypt && change && unlock && lock && lockToolbar);
    // The status is passed as a plain number so that a value without a meaning, 9, can be tried as
    // well. The six flags on the last line follow the order in which they are checked in the loop
    // below.
    struct Case {
        int nStatus;
        bool fLabel;
        const char* pszIcon;
        const char* pszTip;
        bool fEncryptChecked, fEncryptEnabled, fChangeEnabled, fUnlock, fLock, fLockToolbar;
    };
    // Status 3, unlocked for anonymization and staking only, is the mixed case: unlock and lock
    // are both offered in the menu, while the toolbar's lock action stays hidden. Status 0 hides
    // the label but leaves the icon and tip of status 3 on it, and status 9 then repeats the whole
    // row of status 0.
    const Case cases[] = {
        {1, true, ":/icons/lock_closed", "Wallet is <b>encrypted</b> and currently <b>locked</b>", true, false, true, true, false, false},
        {2, true, ":/icons/lock_open", "Wallet is <b>encrypted</b> and currently <b>unlocked</b>", true, false, true, false, true, true},
        {3, true, ":/icons/lock_open",
         "Wallet is <b>encrypted</b> and currently <b>unlocked</b> for anonimization and staking only", true, false, true, true, true, false},
        // Unencrypted keeps the last tip; an unknown status changes nothing.
        {0, false, ":/icons/lock_open",
         "Wallet is <b>encrypted</b> and currently <b>unlocked</b> for anonimization and staking only", false, true, false, false, false, false},
        {9, false, ":/icons/lock_open",
         "Wallet is <b>encrypted</b> and currently <b>unlocked</b> for anonimization and staking only", false, true, false, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.nStatus);
        gui.setEncryptionStatus(c.nStatus);
        EXPECT_EQ(c.fLabel, label->isVisible());
        EXPECT_EQ(c.pszIcon, IconName(label).toStdString());
        EXPECT_EQ(c.pszTip, label->toolTip().toStdString());
        EXPECT_EQ(c.fEncryptChecked, encrypt->isChecked());
        EXPECT_EQ(c.fEncryptEnabled, encrypt->isEnabled());
        EXPECT_EQ(c.fChangeEnabled, change->isEnabled());
        EXPECT_EQ(c.fUnlock, unlock->isVisible());
        EXPECT_EQ(c.fLock, lock->isVisible());
        EXPECT_EQ(c.fLockToolbar, lockToolbar->isVisible());
    }
}

// First tests how a style is translated into a title, an icon and buttons, as pure data without a
// window. Then sends real messages through a window and watches which of them ask for a box.
TEST(NorvaneGUI, MessageStyleTable)
{
    using UI = CClientUIInterface;
    struct Case {
        const char* pszTitle;
        unsigned int nStyle;
        bool fModal;
        const char* pszWindowTitle;
        QMessageBox::Icon icon;
        QMessageBox::StandardButtons buttons;
    };
    // A given title replaces the one derived from the style. The derived word appears only for the
    // exact predefined styles: adding the abort button to STYLE_ERROR leaves the bare "TLX Core".
    // With both icon flags set, error wins over warning, and a style that names no button gets OK.
    const Case cases[] = {
        {"", UI::STYLE_ERROR, true, "TLX Core - Error", QMessageBox::Critical, QMessageBox::Ok},
        {"", UI::STYLE_WARNING, true, "TLX Core - Warning", QMessageBox::Warning, QMessageBox::Ok},
        {"", UI::STYLE_INFORMATION, false, "TLX Core - Information", QMessageBox::Information, QMessageBox::Ok},
        {"Network Alert", UI::STYLE_ERROR, true, "TLX Core - Network Alert", QMessageBox::Critical, QMessageBox::Ok},
        {"", UI::STYLE_ICON_ERROR, false, "TLX Core", QMessageBox::Critical, QMessageBox::Ok},
        {"", UI::STYLE_ICON_WARNING | UI::STYLE_ICON_ERROR, false, "TLX Core", QMessageBox::Critical, QMessageBox::Ok},
        {"", UI::STYLE_MODAL | UI::STYLE_ICON_WARNING, true, "TLX Core", QMessageBox::Warning, QMessageBox::Ok},
        {"", UI::STYLE_ERROR | UI::STYLE_BUTTON_ABORT, true, "TLX Core", QMessageBox::Critical, QMessageBox::Ok | QMessageBox::Abort},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.nStyle);
        const NorvaneGUI::MessageForm form = NorvaneGUI::messageForm(c.pszTitle, c.nStyle);
        EXPECT_EQ(c.fModal, form.fModal);
        EXPECT_EQ(c.pszWindowTitle, form.strWindowTitle.toStdString());
        EXPECT_EQ(c.icon, form.icon);
        EXPECT_EQ(c.buttons, form.buttons);
    }

    // A modal message goes to the box factory and reports OK only; a notification never does.
    WindowTestScope scope;
    std::unique_ptr<const NetworkStyle> style(NetworkStyle::instantiate("regtest"));
    NorvaneGUI gui(style.get());
    // Keeps the requests in the order they arrive, so the test can check both their content and
    // that no further box was asked for.
    std::vector<GUIMessageBox::Request> vAsked;
    QMessageBox::StandardButton answer = QMessageBox::Ok;
    // The lambda reads "answer" by reference, so assigning to the variable later changes the reply
    // of the installed answerer without installing another one.
    GUIMessageBox::setAnswerer([&](const GUIMessageBox::Request& r) {
        vAsked.push_back(r);
        return answer;
    });
    bool fRet = false;
    gui.message("", "disk full", UI::STYLE_ERROR, &fRet);
    ASSERT_EQ(1u, vAsked.size());
    EXPECT_TRUE(fRet);
    EXPECT_EQ("disk full", vAsked[0].strText.toStdString());
    EXPECT_EQ("TLX Core - Error", vAsked[0].strTitle.toStdString());
    EXPECT_EQ(&gui, vAsked[0].parent);
    // With an abort button the box has two possible answers, and only OK may be reported as true.
    // Here fRet has to go from true to false.
    answer = QMessageBox::Abort;
    gui.message("", "rebuild?", UI::STYLE_ERROR | UI::STYLE_BUTTON_ABORT, &fRet);
    EXPECT_FALSE(fRet);
    // Set to true beforehand, so that a notification writing false into it would be noticed. The
    // checks below expect the value to be untouched and the number of requests still at 2, also
    // for the message marked secure.
    fRet = true;
    gui.message("", "note", UI::STYLE_INFORMATION, &fRet);
    gui.message("", "secret", UI::STYLE_INFORMATION | UI::STYLE_SECURE, &fRet);
    EXPECT_EQ(2u, vAsked.size());
    EXPECT_TRUE(fRet);
}

// Follows a node thread through both kinds of call. The modal one must block until the GUI thread
// has answered, and its answer must travel back; the notification must return without waiting for
// the GUI thread.
TEST(NorvaneGUI, ModalMessageFromANodeThreadWaitsForTheAnswer)
{
    WindowTestScope scope;
    std::unique_ptr<const NetworkStyle> style(NetworkStyle::instantiate("regtest"));
    NorvaneGUI gui(style.get());
    // These two are written by the node's thread and read by this one, hence atomic. The two plain
    // flags below are set inside the answerer, which is expected to run on this same GUI thread.
    std::atomic<bool> fReturned{false};
    std::atomic<int> nResult{-1};
    bool fOpenWhileWaiting = false;
    bool fOnGuiThread = false;
    GUIMessageBox::setAnswerer([&](const GUIMessageBox::Request& r) {
        fOnGuiThread = QThread::currentThread() == QCoreApplication::instance()->thread();
        // The node's thread is still inside the call while the box is open.
        MilliSleep(200);
        // The 200 ms pause gives a call that does not wait the time to return and set fReturned.
        // If it is still false here, the caller really is held until the box is answered.
        fOpenWhileWaiting = !fReturned && r.strText == "Rebuild the block database?";
        return QMessageBox::Ok;
    });
    std::thread node([&]() {
        nResult = uiInterface.ThreadSafeMessageBox("Rebuild the block database?", "",
                                                   CClientUIInterface::STYLE_ERROR | CClientUIInterface::STYLE_BUTTON_ABORT)
                      ? 1
                      : 0;
        fReturned = true;
    });
    // The request can only be served while this thread processes events. The deadline ends the
    // loop if fReturned is not set within 20 seconds.
    QDeadlineTimer deadline(20000);
    while (!fReturned && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    node.join();
    EXPECT_TRUE(fOpenWhileWaiting);
    EXPECT_TRUE(fOnGuiThread);
    EXPECT_EQ(1, nResult);

    // A notification returns false at once, before the GUI thread has even seen it.
    bool fAsked = false;
    // The second half replaces the answerer with one that only records being called; a
    // notification must not reach it.
    GUIMessageBox::setAnswerer([&](const GUIMessageBox::Request&) {
        fAsked = true;
        return QMessageBox::Ok;
    });
    // The notification's text is expected on standard error, so capturing starts before the thread
    // does.
    testing::internal::CaptureStderr();
    std::thread notice([&]() {
        nResult = uiInterface.ThreadSafeMessageBox("peer count low", "", CClientUIInterface::STYLE_ICON_WARNING) ? 1 : 0;
    });
    // Nothing processes events between the start and this join. If a notification waited for the
    // GUI thread, the join would not end, so getting past it already shows that the call does not
    // block.
    notice.join();
    EXPECT_EQ(0, nResult);
    // It reaches the window later, on the GUI thread, as a notification.
    PumpFor(100);
    const std::string strErr = testing::internal::GetCapturedStderr();
    EXPECT_NE(std::string::npos, strErr.find("TLX Core: peer count low")) << strErr;
    EXPECT_FALSE(fAsked);
}

// Covers three ways in which outside requests reach the window: URIs dropped onto it, progress
// reports from long operations, and a request to restart.
TEST(NorvaneGUI, DroppedUrisProgressAndRestart)
{
    WindowTestScope scope;
    std::unique_ptr<const NetworkStyle> style(NetworkStyle::instantiate("regtest"));
    NorvaneGUI gui(style.get());
    // Two URIs are dropped at once, and one signal is expected for each, in the order of the list
    // and with the query part kept.
    QSignalSpy spyUri(&gui, &NorvaneGUI::receivedURI);
    QMimeData mime;
    mime.setUrls({QUrl("tolva:addr1?amount=1"), QUrl("tolva:addr2")});
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&gui, &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&gui, &drop);
    ASSERT_EQ(2, spyUri.count());
    EXPECT_EQ("tolva:addr1?amount=1", spyUri[0][0].toString().toStdString());
    EXPECT_EQ("tolva:addr2", spyUri[1][0].toString().toStdString());

    // Looks the dialog up again on every call, since the window creates and removes it on its own.
    // Only a visible one counts; a dialog that is closed but not yet deleted must read as "none".
    auto dialog = []() -> QProgressDialog* {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == "progressDialog" && w->isVisible()) return qobject_cast<QProgressDialog*>(w);
        return nullptr;
    };
    gui.showProgress("Rescanning...", 50); // no dialog: ignored
    EXPECT_EQ(nullptr, dialog());
    // A value of 0 opens the dialog, values in between move the bar, and 100 closes it. The second
    // 100 below arrives when no dialog is left and has to be ignored, as the early 50 was.
    gui.showProgress("Rescanning...", 0);
    ASSERT_NE(nullptr, dialog());
    EXPECT_EQ("Rescanning...", dialog()->labelText().toStdString());
    gui.showProgress("Rescanning...", 40);
    EXPECT_EQ(40, dialog()->value());
    gui.showProgress("Rescanning...", 100);
    EXPECT_EQ(nullptr, dialog());
    gui.showProgress("Rescanning...", 100);

    QSignalSpy spyRestart(&gui, &NorvaneGUI::requestedRestart);
    gui.handleRestart({"-rescan"});
    ASSERT_EQ(1, spyRestart.count());
    EXPECT_EQ(QStringList{"-rescan"}, spyRestart[0][0].toStringList());
    // Once a shutdown is requested, a restart must not be announced any more, so the count stays
    // at 1. The scope's destructor clears the request flag for later tests.
    StartShutdown();
    gui.handleRestart({"-reindex"});
    EXPECT_EQ(1, spyRestart.count());
}

// With the chain up to date, the status bar shows the stages of the masternode sync instead of the
// delay. The test sets the stage by hand and compares label, tool tip, bar and icon after each
// update.
TEST(NorvaneGUI, SetNumBlocksOnAFreshChainFollowsTheMasternodeSync)
{
    // The body returns true or false and explains itself in strWhy. The form "return (strWhy =
    // text), false" uses the comma operator: the text is assigned first, then false is returned.
    ExpectInOwnProcess([](const std::string& strDataDir, std::string& strWhy) {
        CNodeHarness node(strDataDir, {{"-disablewallet", "1"}});
        if (!node.Start()) return (strWhy = "node did not start: " + node.LastError()), false;
        if (!CNodeHarness::WaitForImport()) return (strWhy = "import did not end"), false;
        // One mined block gives the chain a tip beyond the genesis block. Its time is the
        // reference for the mock clock, and its height is the 1 in the tool tips expected below.
        if (!CNodeHarness::MineBlock()) return (strWhy = "block refused"), false;
        {
            LOCK(cs_main);
            // The clock a minute after the new tip: the chain counts as synchronised.
            SetMockTime(chainActive.Tip()->GetBlockTime() + 60);
        }
        std::unique_ptr<const NetworkStyle> style(NetworkStyle::instantiate("regtest"));
        // Window and model are held by pointers so that the end of the test can destroy them in a
        // chosen order while the node is still running.
        std::unique_ptr<NorvaneGUI> gui(new NorvaneGUI(style.get()));
        std::unique_ptr<ClientModel> client(new ClientModel(nullptr));
        gui->setClientModel(client.get());
        QLabel* label = gui->findChild<QLabel*>("progressBarLabel");
        QProgressBar* bar = gui->findChild<QProgressBar*>("progressBar");
        QLabel* blocks = gui->findChild<QLabel*>("labelBlocksIcon");

        struct Case {
            int nAssets;
            int nAttempt;
            const char* pszLabel;
            bool fBar;
            int nValue;
        };
        // The values follow masternodeSyncProgress(): the list stage starts at 3, and attempt 4
        // brings it to 4 only, because further attempts do not count. The finished stage has no
        // bar, so its value of 0 is not compared.
        const Case cases[] = {
            {SYNC_SPORKS, 0, "Synchronizing sporks...", true, 1},
            {SYNC_LIST, 0, "Synchronizing masternodes...", true, 3},
            {SYNC_LIST, 4, "Synchronizing masternodes...", true, 4},
            {SYNC_BUDGET, 1, "Synchronizing budgets...", true, 8},
            {SYNC_FINISHED, 0, "Synchronization finished", false, 0},
        };
        for (const Case& c : cases) {
            {
                // Stage and attempt are changed together under cs_main, so that code holding the
                // same lock cannot see the new stage with the old attempt. The lock is released
                // before the window is updated.
                LOCK(cs_main);
                masternodeSync.RequestedMasternodeAssets = c.nAssets;
                masternodeSync.RequestedMasternodeAttempt = c.nAttempt;
            }
            gui->setNumBlocks(1);
            const std::string strCase = std::string(" (") + c.pszLabel + ")";
            if (label->text().toStdString() != c.pszLabel) return (strWhy = "label " + label->text().toStdString() + strCase), false;
            const std::string strTip = blocks->toolTip().toStdString();
            const std::string strWant = std::string("<nobr>") + c.pszLabel + "<br>Up to date.<br>Processed 1 blocks of transaction history.</nobr>";
            if (strTip != strWant) return (strWhy = "tool tip " + strTip + strCase), false;
            if (c.fBar) {
                // The window is not shown in this test, so isVisible() would be false for its
                // children whatever their state. isHidden() is true for a child only when it was
                // hidden explicitly, which is the difference looked for here.
                if (bar->isHidden() || bar->maximum() != 8 || bar->value() != c.nValue ||
                    bar->format() != "Synchronizing additional data: %p%")
                    return (strWhy = "bar " + std::to_string(bar->value()) + "/" + std::to_string(bar->maximum()) + strCase), false;
                if (!IconName(blocks).startsWith(":/movies/spinner-")) return (strWhy = "no spinner" + strCase), false;
            } else {
                if (!bar->isHidden() || !label->isHidden()) return (strWhy = "bar still shown" + strCase), false;
                if (IconName(blocks) != ":/icons/synced") return (strWhy = "icon " + IconName(blocks).toStdString()), false;
            }
        }
        // The order matters: the window lets go of the model, then the model is deleted, then the
        // window, and the node stops last, so neither of the two is left on top of a stopped node.
        gui->setClientModel(nullptr);
        client.reset();
        gui.reset();
        SetMockTime(0);
        node.Stop();
        strWhy = "all stages as expected";
        return true;
    });
}

// The test networks' checkpoint record has no rate of transactions, so its guess of the progress
// is 1.0 for any chain; while the chain is behind, the bar counts the blocks against the highest
// height a peer announced instead.
TEST(NorvaneGUI, SyncBarOnTheTestNetworkCountsTheBlocks)
{
    ExpectInOwnProcess([](const std::string& strDataDir, std::string& strWhy) {
        CNodeHarness node(strDataDir, {{"-disablewallet", "1"}});
        if (!node.Start()) return (strWhy = "node did not start: " + node.LastError()), false;
        if (!CNodeHarness::WaitForImport()) return (strWhy = "import did not end"), false;
        // Four blocks put the chain at height 4, the numerator of all the fractions in the table
        // below. The height is checked, since a different one would make the expected values
        // meaningless.
        for (int i = 0; i < 4; i++)
            if (!CNodeHarness::MineBlock()) return (strWhy = "block refused"), false;
        {
            LOCK(cs_main);
            if (chainActive.Height() != 4) return (strWhy = "height " + std::to_string(chainActive.Height())), false;
            // Years after the tip: far behind.
            SetMockTime(chainActive.Tip()->GetBlockTime() + 3 * 31556952);
        }
        std::unique_ptr<const NetworkStyle> style(NetworkStyle::instantiate("regtest"));
        std::unique_ptr<NorvaneGUI> gui(new NorvaneGUI(style.get()));
        std::unique_ptr<ClientModel> client(new ClientModel(nullptr));
        // The test is about the fallback that counts blocks. If the model could estimate the
        // progress on this network, the bar would not have to follow the table, so this is checked
        // first.
        if (client->canEstimateProgress()) return (strWhy = "regtest estimates the progress"), false;
        gui->setClientModel(client.get());
        QProgressBar* bar = gui->findChild<QProgressBar*>("progressBar");
        if (!bar) return (strWhy = "no bar"), false;

        struct Case {
            int nPeerHeight; // -1: no peer
            int nValue;
        };
        // The bar runs to 1000000000 and the share is cut off, not rounded: 4 / 4021 gives
        // 994777.4, so 994777, and 4 / 16 gives 250000000. A peer at height 3 must not lead to 4 /
        // 3; the own height is the least that is divided by, so the bar is full.
        const Case cases[] = {
            {-1, 1000000000},  // nothing known beyond the own chain: all of it is in
            {4021, 994777},    // 4 of 4,021
            {16, 250000000},   // 4 of 16
            {3, 1000000000},   // a peer behind the own chain
        };
        for (const Case& c : cases) {
            const std::string strCase = " (peer at " + std::to_string(c.nPeerHeight) + ")";
            // The pointer lives for one row only, so a row's peer is gone before the next one is
            // created and the heights do not mix.
            std::unique_ptr<CListedPeer> peer;
            if (c.nPeerHeight >= 0) {
                peer.reset(new CListedPeer("10.0.0.1:1", false));
                // The announced height has to be set before setNumBlocks(), which works out the
                // bar's value.
                peer->pnode->nStartingHeight = c.nPeerHeight;
            }
            gui->setNumBlocks(4);
            if (bar->isHidden()) return (strWhy = "bar hidden" + strCase), false;
            if (bar->format() != "3 year(s) and 0 week(s) behind")
                return (strWhy = "format " + bar->format().toStdString() + strCase), false;
            if (bar->maximum() != 1000000000 || bar->value() != c.nValue)
                return (strWhy = "bar " + std::to_string(bar->value()) + "/" + std::to_string(bar->maximum()) + strCase), false;
        }
        // The same order as in the test above: detach, delete the model, delete the window, return
        // to the real clock, stop the node.
        gui->setClientModel(nullptr);
        client.reset();
        gui.reset();
        SetMockTime(0);
        node.Stop();
        strWhy = "the bar as expected";
        return true;
    });
}

// Uses the application's real event loop, because whether closing the window ends the run can only
// be seen from exec() returning and from its exit code.
TEST(NorvaneGUI, CloseEndsTheRunUnlessMinimizeOnCloseAndMinimizeGoesToTheTray)
{
    WindowTestScope scope;
    std::unique_ptr<const NetworkStyle> style(NetworkStyle::instantiate("regtest"));
    OptionsModel options;
    ClientModel client(&options);
    NorvaneGUI gui(style.get());
    // As in the program, only explicit quits end the run, never the closing of a window.
    const bool fQuitOnLastWindowClosed = QApplication::quitOnLastWindowClosed();
    QApplication::setQuitOnLastWindowClosed(false);
    for (bool fMinimizeOnClose : {true, false}) {
        SCOPED_TRACE(fMinimizeOnClose);
        // The option is set before the window is shown and closed, so each close is decided by the
        // value of its own round.
        options.setData(options.index(OptionsModel::MinimizeOnClose, 0), fMinimizeOnClose);
        gui.setClientModel(&client);
        gui.show();
        // The application's loop, which ends with 0 when the window quits the run, else with 7
        // a little later (and which leaves no quit behind for later loops of other tests).
        QTimer::singleShot(0, &gui, [&gui]() { gui.close(); });
        // The fallback for the round in which the window must not quit: after 500 ms it ends the
        // loop with 7, a code that differs from the 0 of a normal quit.
        QTimer timeout;
        timeout.setSingleShot(true);
        QObject::connect(&timeout, &QTimer::timeout, []() { QCoreApplication::exit(7); });
        // The close above is queued and not called directly, because a quit requested before
        // exec() has started would have no effect on the loop.
        timeout.start(500);
        EXPECT_EQ(fMinimizeOnClose ? 7 : 0, QCoreApplication::exec());
        // When the window's own quit came first, the timer is still running. Stopped here, it
        // cannot end a later loop with 7.
        timeout.stop();
        EXPECT_FALSE(gui.isVisible());
    }

    options.setData(options.index(OptionsModel::MinimizeToTray, 0), true);
    gui.show();
    gui.showMinimized();
    // Going to the tray is not finished when showMinimized() returns, so events are processed
    // until the window is hidden, for at most 5 seconds.
    EXPECT_TRUE(PumpUntil([&gui]() { return gui.isHidden(); }, 5000));
    // A click on the tray icon brings the hidden window back. A context request, which belongs to
    // the icon's menu, must leave the now visible window as it is.
    gui.trayIconActivated(QSystemTrayIcon::Trigger);
    EXPECT_TRUE(gui.isVisible());
    gui.trayIconActivated(QSystemTrayIcon::Context);
    EXPECT_TRUE(gui.isVisible());

    options.setData(options.index(OptionsModel::MinimizeToTray, 0), false);
    options.setData(options.index(OptionsModel::MinimizeOnClose, 0), false);
    gui.setClientModel(nullptr);
    // This switch belongs to the whole application, so the value found at the start is put back.
    QApplication::setQuitOnLastWindowClosed(fQuitOnLastWindowClosed);
}

// Tests the round trip of a choice: menu action, options model, the model's announcement, and the
// text shown by the control.
TEST(NorvaneGUI, UnitControlFollowsTheOptionsModel)
{
    WindowTestScope scope;
    // The unit names depend on the selected network. On regtest they carry the "t", so the network
    // is chosen before the control is created.
    SelectParams(CBaseChainParams::REGTEST);
    OptionsModel options;
    const int nUnitBefore = options.getDisplayUnit();
    UnitDisplayStatusBarControl control;
    EXPECT_EQ("Unit to show amounts in. Click to select another unit.", control.toolTip().toStdString());
    control.setOptionsModel(&options);
    QList<QAction*> units = control.getMenu()->actions();
    ASSERT_EQ(NorvaneUnits::availableUnits().size(), units.size());
    // The names stand in the order of the menu. The third contains the Greek letter mu, which
    // takes more than one byte, so the comparison reads the array with fromUtf8().
    const char* names[] = {"tTLX", "mtTLX", "\u03BCtTLX"};
    ASSERT_EQ(3, units.size());
    for (int i = 0; i < units.size(); i++) {
        QAction* action = units[i];
        SCOPED_TRACE(action->text().toStdString());
        // The choice goes to the options model; its announcement shows the unit's name.
        QSignalSpy spy(&options, &OptionsModel::displayUnitChanged);
        control.onMenuSelection(action);
        EXPECT_EQ(1, spy.count());
        // The action carries its unit as data, and that number, not its position or its text, is
        // what must end up in the options model.
        EXPECT_EQ(action->data().toInt(), options.getDisplayUnit());
        EXPECT_EQ(QString::fromUtf8(names[i]), control.text());
        // Whole, whichever unit it is.
        EXPECT_LE(control.fontMetrics().horizontalAdvance(control.text()), control.minimumWidth());
    }
    // On the main network the names have no test mark.
    SelectParams(CBaseChainParams::MAIN);
    // After the loop the control still shows the last test unit. Switching the network does not
    // tell it anything, so it is updated directly.
    control.updateDisplayUnit(NorvaneUnits::UNIT_TLX);
    EXPECT_EQ("TLX", control.text().toStdString());
    options.setDisplayUnit(nUnitBefore);
}

// Follows a transaction notice from its amount to its title and text, first on standard error and
// then, if nothing else takes notices, on the window's own board.
TEST(NorvaneGUI, IncomingTransactionsAreNotifiedWithTheirTitle)
{
    WindowTestScope scope;
    std::unique_ptr<const NetworkStyle> style(NetworkStyle::instantiate("main"));
    NorvaneGUI gui(style.get());
    CWallet wallet;
    wallet.fSpreadpayNotify = true;
    // The global wallet pointer is aimed at a local object, because the notice code finds the
    // Spreadpay flag through it.
    pwalletMain = &wallet;
    struct Case {
        CAmount nAmount;
        const char* pszTitle;
        const char* pszAmount;
    };
    // The Spreadpay flag names the first sent transaction after it was set, and is cleared.
    const Case cases[] = {
        {-COIN, "Sent Spreadpay transaction", "-1.00000000 TLX"},
        {-COIN / 2, "Sent transaction", "-0.50000000 TLX"},
        {123 * COIN, "Incoming transaction", "+123.00000000 TLX"},
        {0, "Incoming transaction", "0.00000000 TLX"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszTitle);
        testing::internal::CaptureStderr();
        gui.incomingTransaction("2026-01-02 03:04", NorvaneUnits::UNIT_TLX, c.nAmount, "Payment", "Dabc");
        const std::string strErr = testing::internal::GetCapturedStderr();
        const std::string strWant = std::string("TLX Core - ") + c.pszTitle + ": Date: 2026-01-02 03:04\nAmount: " +
                                    c.pszAmount + "\nType: Payment\nAddress: Dabc\n";
        EXPECT_NE(std::string::npos, strErr.find(strWant)) << strErr;
        // True after the first row because that notice cleared the flag, and after the others
        // because none of them sets it again.
        EXPECT_FALSE(wallet.fSpreadpayNotify);
        // The window's own notifier (built with its tray icon): with no tray to hold the icon
        // and no notification service, the notice stands on the window's notice board.
        const Notificator* notificator = gui.findChild<Notificator*>();
        ASSERT_NE(nullptr, notificator);
        if (!QSystemTrayIcon::isSystemTrayAvailable()) EXPECT_NE(Notificator::QSystemTray, notificator->getMode());
        // With any other mode the desktop or the tray shows the notice, and there is no board text
        // to compare.
        if (notificator->getMode() == Notificator::None) {
            const QFrame* board = gui.findChild<QFrame*>("noticeBoard");
            ASSERT_NE(nullptr, board);
            EXPECT_EQ(std::string("TLX Core - ") + c.pszTitle, board->findChild<QLabel*>("noticeTitle")->text().toStdString());
            // The same text as on standard error, but without the line break at its end.
            EXPECT_EQ(std::string("Date: 2026-01-02 03:04\nAmount: ") + c.pszAmount + "\nType: Payment\nAddress: Dabc",
                      board->findChild<QLabel*>("noticeText")->text().toStdString());
        }
    }
    // The wallet is a local variable that is destroyed when the test ends, before the window
    // declared above it. The global pointer must not outlive it.
    pwalletMain = nullptr;
}

// A start's sync phase: ten payments arrive while the status bar shows the sync text and new
// blocks keep replacing it. Three seconds later the newest notice stands whole at the window's
// default width, says that others came, and every one of them can be read again.
TEST(NorvaneGUI, NoticesOutlastTheSyncTextWholeAndCanBeReadAgain)
{
    WindowTestScope scope;
    std::unique_ptr<const NetworkStyle> style(NetworkStyle::instantiate("regtest"));
    NorvaneGUI gui(style.get());
    const Notificator* notificator = gui.findChild<Notificator*>();
    ASSERT_NE(nullptr, notificator);
    // The board is used only when neither a notification service nor a tray takes the notices, so
    // on such a desktop there is nothing to test.
    if (notificator->getMode() != Notificator::None) GTEST_SKIP() << "the desktop takes the notices";
    ClientModel client(nullptr);
    gui.setClientModel(&client);
    gui.show();
    QApplication::processEvents();
    // The default width, also where the test's screen is narrower.
    gui.resize(880, 550);
    SetMockTime(Params().GenesisBlock().GetBlockTime() + 5 * 3600);
    int nBlocks = 7;
    gui.setNumBlocks(nBlocks);
    QLabel* progress = gui.findChild<QLabel*>("progressBarLabel");
    ASSERT_NE(nullptr, progress);
    ASSERT_TRUE(progress->isVisible());

    std::vector<std::string> vAddresses;
    testing::internal::CaptureStderr();
    for (int i = 0; i < 10; i++) {
        // Each address is a "y" followed by 33 copies of one letter, A for the first up to J for
        // the tenth. They are all different, which lets the list below be searched for each one.
        vAddresses.push_back("y" + std::string(33, 'A' + i));
        gui.incomingTransaction("2026-01-02 03:04", NorvaneUnits::UNIT_TLX, (1234 + i) * COIN, "Received with",
                                QString::fromStdString(vAddresses.back()));
    }
    // Ends the capture and drops the output; this test looks only at the board and the list.
    testing::internal::GetCapturedStderr();
    // The sync goes on: a block every 250 ms, each redrawing the status bar.
    QTimer timerBlocks;
    QObject::connect(&timerBlocks, &QTimer::timeout, [&]() { gui.setNumBlocks(++nBlocks); });
    timerBlocks.start(250);
    QTest::qWait(3000);
    timerBlocks.stop();
    // In 3000 ms a 250 ms timer fires about twelve times, which takes the height from 7 to around
    // 19. Asking for more than 12 requires at least six updates and leaves room for a slow
    // machine.
    EXPECT_GT(nBlocks, 12);
    EXPECT_TRUE(progress->isVisible());
    EXPECT_FALSE(progress->text().isEmpty());

    QFrame* board = gui.findChild<QFrame*>("noticeBoard");
    ASSERT_NE(nullptr, board);
    ASSERT_TRUE(board->isVisible());
    QLabel* title = board->findChild<QLabel*>("noticeTitle");
    QLabel* text = board->findChild<QLabel*>("noticeText");
    ASSERT_TRUE(title && text);
    EXPECT_EQ("TLX Core - Incoming transaction", title->text().toStdString());
    // The tenth payment has the amount 1234 + 9 = 1243, and its address is the last in the vector.
    const std::string strNewest = "Date: 2026-01-02 03:04\nAmount: " +
                                  NorvaneUnits::formatWithUnit(NorvaneUnits::UNIT_TLX, 1243 * COIN, true).toStdString() +
                                  "\nType: Received with\nAddress: " + vAddresses.back();
    EXPECT_EQ(strNewest, text->text().toStdString());
    // Whole: every line within the label, the label as tall as its wrapped text, the board in
    // the window between the menu and the status bar.
    EXPECT_EQ(880, gui.width());
    // The text has one line per field. If a line were wider than the label's content area, it
    // would be wrapped or cut, so each one is measured with the label's own font.
    for (const QString& strLine : text->text().split('\n'))
        EXPECT_LE(text->fontMetrics().horizontalAdvance(strLine), text->contentsRect().width()) << strLine.toStdString();
    EXPECT_GE(text->height(), text->heightForWidth(text->width()));
    EXPECT_TRUE(board->rect().contains(text->geometry()));
    EXPECT_TRUE(gui.rect().contains(board->geometry()));
    EXPECT_LE(board->geometry().bottom(), gui.statusBar()->geometry().top());
    EXPECT_GT(board->geometry().top(), gui.menuBar()->geometry().bottom());
    // Ten notices have come and one is on display, so the board must speak of nine more.
    EXPECT_TRUE(board->findChild<QLabel*>("noticeMore")->text().contains("9 more notice(s)")) << board->findChild<QLabel*>("noticeMore")->text().toStdString();

    // Recallable from the menu and from the status bar, newest first, each whole.
    QAction* recentAction = gui.findChild<QAction*>("recentNoticesAction");
    ASSERT_NE(nullptr, recentAction);
    recentAction->trigger();
    QDialog* recent = gui.findChild<QDialog*>("recentNoticesWindow");
    ASSERT_NE(nullptr, recent);
    EXPECT_TRUE(recent->isVisible());
    QTextBrowser* browser = recent->findChild<QTextBrowser*>("recentNoticesText");
    ASSERT_NE(nullptr, browser);
    // Searches from the newest address to the oldest and asks for strictly growing positions,
    // which proves the order. A missing address gives -1, which is not greater than nLast even at
    // its starting value of -1, so a gap fails too.
    auto ExpectAllListed = [&]() {
        const QString strPlain = browser->toPlainText();
        int nLast = -1;
        for (int i = 9; i >= 0; i--) {
            const int nAt = strPlain.indexOf(QString::fromStdString("Address: " + vAddresses[i]));
            EXPECT_GT(nAt, nLast) << i << "\n" << strPlain.toStdString();
            nLast = nAt;
        }
        EXPECT_TRUE(strPlain.contains("Type: Received with"));
    };
    ExpectAllListed();
    // Hidden so that the button below has to bring the window up again by itself; otherwise it
    // would still be visible from the menu action.
    recent->hide();
    QPushButton* button = gui.findChild<QPushButton*>("labelNoticesIcon");
    ASSERT_NE(nullptr, button);
    EXPECT_TRUE(button->isVisible());
    EXPECT_EQ("Recent notices: 10, click to read them again", button->toolTip().toStdString());
    button->click();
    EXPECT_TRUE(recent->isVisible());

    // The board goes after its time (10 s), or when closed; the list stays.
    QTimer* timerHide = board->findChild<QTimer*>("noticeHideTimer");
    ASSERT_NE(nullptr, timerHide);
    EXPECT_TRUE(timerHide->isActive());
    // At least 3 of the 10 seconds were spent waiting, so about 7 should be left. The generous
    // limit of 3000 ms allows for a slow machine.
    EXPECT_GT(timerHide->remainingTime(), 3000);
    // Restarting the timer with 0 makes it fire at the next turn of the event loop, which spares
    // the test the rest of the 10 seconds.
    timerHide->start(0);
    EXPECT_TRUE(PumpUntil([&]() { return board->isHidden(); }, 5000));
    // An information message is not modal, so it takes the same way to the board as a payment.
    // This one is removed with the close button, the one before it by the timer.
    gui.message("Backup Successful", "The wallet data was successfully saved to x.", CClientUIInterface::STYLE_INFORMATION);
    EXPECT_TRUE(board->isVisible());
    board->findChild<QToolButton*>("noticeClose")->click();
    EXPECT_TRUE(board->isHidden());
    // An eleventh entry has been added since, and the ten payments must still be listed in the
    // same order.
    ExpectAllListed();
    EXPECT_TRUE(browser->toPlainText().contains("TLX Core - Backup Successful\nThe wallet data was successfully saved to x."))
        << browser->toPlainText().toStdString();
    recent->hide();
    gui.setClientModel(nullptr);
}

// A place saved off every screen, or partly off (the window's menu out of reach), comes back
// whole on a screen; one that fits stays where it was.
TEST(NorvaneGUI, RestoredPlaceIsMovedOntoAScreen)
{
    WindowTestScope scope;
    const QVariant posSaved = QSettings().value("nWindowPos");
    const QVariant sizeSaved = QSettings().value("nWindowSize");
    // The area of the primary screen without panels or task bars. The positions below are derived
    // from it, so the table works on different screen sizes.
    const QRect avail = QGuiApplication::primaryScreen()->availableGeometry();
    struct Case {
        QPoint pos;
        QSize size;
        bool fStays;
    };
    // On an 800 x 600 screen the fourth row starts at x = 799 - 50 = 749, and with a width of 600
    // most of the window would be off the right edge, so it must move left. The fifth row is
    // larger than the screen and can only fit by shrinking. The last lies inside and must keep
    // both place and size.
    const Case cases[] = {
        {QPoint(-40, 25), QSize(600, 400), false},
        {QPoint(-5000, -5000), QSize(600, 400), false},
        {QPoint(avail.right() + 100, avail.bottom() + 100), QSize(600, 400), false},
        {QPoint(avail.right() - 50, 20), QSize(600, 400), false},
        {QPoint(20, 20), avail.size() + QSize(300, 300), false},
        {QPoint(avail.left() + 10, avail.top() + 10), QSize(500, 300), true},
    };
    std::unique_ptr<const NetworkStyle> style(NetworkStyle::instantiate("regtest"));
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.pos.x()) + "," + std::to_string(c.pos.y()) + " " + std::to_string(c.size.width()) + "x" +
                     std::to_string(c.size.height()));
        // The stored values are written before the window is built, because it reads them during
        // construction. The window of the previous row is already gone by then and cannot
        // overwrite them.
        QSettings().setValue("nWindowPos", c.pos);
        QSettings().setValue("nWindowSize", c.size);
        NorvaneGUI gui(style.get());
        const QRect placed(gui.pos(), gui.size());
        EXPECT_TRUE(avail.contains(placed)) << placed.x() << "," << placed.y() << " " << placed.width() << "x" << placed.height();
        if (c.fStays) EXPECT_EQ(QRect(c.pos, c.size), placed);
        gui.show();
        QApplication::processEvents();
        // Checked again once the window is shown, this time with frameGeometry(), which includes
        // the title bar and borders that size() leaves out.
        EXPECT_TRUE(avail.contains(gui.frameGeometry())) << gui.frameGeometry().x() << "," << gui.frameGeometry().y();
    }
    // Removing the keys first and then writing back only what was valid leaves a key absent if it
    // was absent before the test.
    QSettings().remove("nWindowPos");
    QSettings().remove("nWindowSize");
    if (posSaved.isValid()) QSettings().setValue("nWindowPos", posSaved);
    if (sizeSaved.isValid()) QSettings().setValue("nWindowSize", sizeSaved);
}

// What is saved is the window's last place on screen as a normal window, not what a maximized,
// minimized or hidden window (the shutdown hides it before it goes) reports at the end.
TEST(NorvaneGUI, SavedPlaceIsTheLastOneOnScreen)
{
    WindowTestScope scope;
    const QVariant posSaved = QSettings().value("nWindowPos");
    const QVariant sizeSaved = QSettings().value("nWindowSize");
    std::unique_ptr<const NetworkStyle> style(NetworkStyle::instantiate("regtest"));
    // The three rounds end in a different state each: maximized, full screen or minimized, then
    // hidden in all of them. The saved place has to be the same each time.
    for (int nEnd = 0; nEnd < 3; nEnd++) {
        SCOPED_TRACE(nEnd);
        QSettings().remove("nWindowPos");
        QSettings().remove("nWindowSize");
        {
            NorvaneGUI gui(style.get());
            gui.show();
            gui.move(120, 37);
            gui.resize(600, 400);
            // Move and resize reach the window as events. They are processed here, so the normal
            // place is known before the state changes.
            QApplication::processEvents();
            // A window manager may put a window somewhere else. Then the saved value could not be
            // 120, 37 either, so the test stops here instead of failing on a misleading
            // comparison.
            ASSERT_EQ(QPoint(120, 37), gui.pos());
            if (nEnd == 0) gui.showMaximized();
            if (nEnd == 1) gui.showFullScreen();
            if (nEnd == 2) gui.showMinimized();
            QApplication::processEvents();
            gui.hide();
            QApplication::processEvents();
        }
        // Read after the block has ended, when the window is destroyed and nothing more can be
        // written. Without a stored value toPoint() and toSize() would return defaults, which do
        // not match.
        EXPECT_EQ(QPoint(120, 37), QSettings().value("nWindowPos").toPoint());
        EXPECT_EQ(QSize(600, 400), QSettings().value("nWindowSize").toSize());
    }
    QSettings().remove("nWindowPos");
    QSettings().remove("nWindowSize");
    if (posSaved.isValid()) QSettings().setValue("nWindowPos", posSaved);
    if (sizeSaved.isValid()) QSettings().setValue("nWindowSize", sizeSaved);
}
