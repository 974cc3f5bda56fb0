// The overview page on a wallet of an in-process chain: the balances it shows, the watch-only
// column, the banner and sync markers, the recent transactions and a click on one of them, and
// the mixing panel's progress and toggle.

#include "qt/guimessagebox.h"
#include "qt/norvaneunits.h"
#include "qt/optionsmodel.h"
#include "qt/overviewpage.h"
#include "qt/transactiontablemodel.h"
#include "qt/transactionview.h"
#include "qt/walletmodel.h"
#include "qt/test/qtprinters.h"
#include "qt/test/walletmodel_fixture.h"

#include "util.h"
#include "veilmix.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QSettings>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>
#include <QTimer>

#include <climits>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

// Builds an overview page on a real wallet model and compares what its labels, lists, signals and
// message boxes show with the model's own figures. SetUp saves the process-wide mixing settings
// and puts a recorder in place of message boxes, MakePage builds the options, model and page in
// that order, and TearDown undoes it all in reverse. Tests that want coins in the model from the
// start call Fund before MakePage. Widgets are found by object name, so renaming one in the form
// breaks the test that looks for it.
class OverviewPageTest : public WalletModelChainTest
{
protected:
    // The model is given a raw pointer to options and the page one to the model, so these three
    // must be created in this order and destroyed in the opposite one.
    std::unique_ptr<OptionsModel> options;
    std::unique_ptr<WalletModel> model;
    std::unique_ptr<OverviewPage> page;
    // Boxes raised since the last clear, oldest first. Tests check the size before they index it
    // and clear it between steps.
    std::vector<GUIMessageBox::Request> boxes;
    const SecureString strPass = "overview pass";

    void SetUp() override
    {
        // Cleared before and after each test: a "hasMixed" left over from another test would
        // change how many boxes the first toggle raises.
        QSettings().clear();
        // These globals outlive the fixture, so their values are kept here, before anything
        // changes them, and put back in TearDown.
        fEnableVeilmixSaved = fEnableVeilmix;
        nAnonymizeSaved = nAnonymizeTLXAmount;
        nCachedSaved = VeilmixPool.nCachedStatusHeight;
        fEnableVeilmix = false;
        WalletModelChainTest::SetUp();
        // The answer comes at once, so a toggle or reset under test runs to its end as if the user
        // had pressed Ok.
        GUIMessageBox::setAnswerer([this](const GUIMessageBox::Request& request) {
            boxes.push_back(request);
            return QMessageBox::Ok;
        });
    }

    void TearDown() override
    {
        // The answerer captures this fixture, so it is taken out before the objects it serves go
        // away.
        GUIMessageBox::setAnswerer(GUIMessageBox::Answerer());
        // Page, model, options: each is released before the object it was given a pointer to, and
        // all of them before the base class takes its chain and wallet down.
        page.reset();
        model.reset();
        options.reset();
        WalletModelChainTest::TearDown();
        fEnableVeilmix = fEnableVeilmixSaved;
        nAnonymizeTLXAmount = nAnonymizeSaved;
        VeilmixPool.nCachedStatusHeight = nCachedSaved;
        QSettings().clear();
    }

    /** The wallet model and the page on it; the wallet's polling stays off. */
    void MakePage()
    {
        options.reset(new OptionsModel());
        model.reset(new WalletModel(wallet, options.get()));
        // The timers are found as QObject children of the model. With them stopped, a balance
        // reaches the page only when a test sends it.
        for (QTimer* timer : model->findChildren<QTimer*>())
            timer->stop();
        page.reset(new OverviewPage());
        page->setWalletModel(model.get());
        // Delivers events queued while the page was being wired up, so a test starts from a
        // settled page.
        ProcessEvents();
    }

    QLabel* Label(const char* name) const
    {
        // A failed lookup is recorded with its name by EXPECT, since gtest's ASSERT macros cannot
        // be used in a function that returns a value.
        QLabel* label = page->findChild<QLabel*>(name);
        EXPECT_NE(label, nullptr) << name;
        return label;
    }

    QString Shown(CAmount nAmount) const
    {
        // The unit is read from the options at each call, so the same expression gives the
        // expected text before and after a unit change.
        return NorvaneUnits::floorHtmlWithUnit(options->getDisplayUnit(), nAmount, false, NorvaneUnits::SEPARATORS_ALWAYS);
    }

private:
    bool fEnableVeilmixSaved = false;
    int nAnonymizeSaved = 0;
    int nCachedSaved = 0;
};

} // namespace

TEST_F(OverviewPageTest, BalancesShownAreTheWallets)
{
    // The second amount is two and a half coins: 5 * COIN is computed first, so the integer
    // division loses nothing.
    Fund({7 * COIN, 5 * COIN / 2});
    MakePage();
    // With an empty balance the comparisons below would also hold for labels that were never
    // filled in.
    ASSERT_GT(model->getBalance(), 0);
    EXPECT_EQ(Label("labelBalance")->text(), Shown(model->getBalance()));
    EXPECT_EQ(Label("labelUnconfirmed")->text(), Shown(model->getUnconfirmedBalance()));
    EXPECT_EQ(Label("labelTotal")->text(), Shown(model->getBalance() + model->getUnconfirmedBalance()));
    EXPECT_EQ(Label("labelAnonymized")->text(), Shown(model->getAnonymizedBalance()));

    // The wallet's later balances reach the labels through the model's announcement.
    Fund({3 * COIN});
    // The model's timers are stopped, so the test sends the signal itself. The label is read
    // straight after, without processing events, so the page's slot has to run inside the emit.
    emit model->balanceChanged(model->getBalance(), model->getUnconfirmedBalance(), model->getImmatureBalance(),
                               model->getAnonymizedBalance(), model->getWatchBalance(), model->getWatchUnconfirmedBalance(),
                               model->getWatchImmatureBalance());
    EXPECT_EQ(Label("labelBalance")->text(), Shown(model->getBalance()));

    // A unit change rewrites every label in the new unit.
    options->setDisplayUnit(NorvaneUnits::UNIT_MILLI);
    EXPECT_EQ(Label("labelBalance")->text(), Shown(model->getBalance()));
    // Shown has moved to the new unit as well, so this looks for the unit's name in the text
    // itself.
    EXPECT_TRUE(Label("labelBalance")->text().contains(NorvaneUnits::name(NorvaneUnits::UNIT_MILLI))) << Label("labelBalance")->text().toStdString();
}

TEST_F(OverviewPageTest, TotalsAndTheImmatureRow)
{
    MakePage();
    struct Case {
        CAmount balance, pending, immature, watch, watchPending, watchImmature;
        bool fImmatureShown, fWatchImmatureShown;
    };
    // The third row has no immature coins of its own but 3 watch-only ones, and still both
    // immature labels are expected, the first showing zero. Its total is 1 + 0 = 1 and its
    // watch-only total 4 + 1 + 3 = 8.
    const Case cases[] = {
        {10 * COIN, 2 * COIN, 0, 0, 0, 0, false, false},
        {10 * COIN, 2 * COIN, 5 * COIN, 0, 0, 0, true, false},
        {1 * COIN, 0, 0, 4 * COIN, 1 * COIN, 3 * COIN, true, true},
    };
    // The column is switched on for every case, so a hidden watch-only immature label in the first
    // two comes from its zero amount.
    page->updateWatchOnlyLabels(true);
    for (const Case& c : cases) {
        page->setBalance(c.balance, c.pending, c.immature, 0, c.watch, c.watchPending, c.watchImmature);
        // The total leaves the immature coins out; the watch-only total counts them.
        EXPECT_EQ(Label("labelTotal")->text(), Shown(c.balance + c.pending));
        EXPECT_EQ(Label("labelWatchTotal")->text(), Shown(c.watch + c.watchPending + c.watchImmature));
        EXPECT_EQ(Label("labelImmature")->text(), Shown(c.immature));
        // isHidden is asked because the page is never shown here: isVisible would be false for
        // every child, hidden or not.
        EXPECT_EQ(!Label("labelImmature")->isHidden(), c.fImmatureShown);
        EXPECT_EQ(!Label("labelImmatureText")->isHidden(), c.fImmatureShown);
        EXPECT_EQ(!Label("labelWatchImmature")->isHidden(), c.fWatchImmatureShown);
    }
}

TEST_F(OverviewPageTest, WatchOnlyColumnFollowsTheWallet)
{
    MakePage();
    ASSERT_FALSE(model->haveWatchOnly());
    for (const char* name : {"labelSpendable", "labelWatchonly", "labelWatchAvailable", "labelWatchPending", "labelWatchTotal"})
        EXPECT_TRUE(Label(name)->isHidden()) << name;
    // -1 is QLabel's default indent, meaning that none has been set.
    EXPECT_EQ(Label("labelBalance")->indent(), -1);

    // The wallet still holds nothing watch-only, so it is the signal's flag that brings the column
    // up.
    emit model->notifyWatchonlyChanged(true);
    for (const char* name : {"labelSpendable", "labelWatchonly", "labelWatchAvailable", "labelWatchPending", "labelWatchTotal"})
        EXPECT_FALSE(Label(name)->isHidden()) << name;
    for (const char* name : {"labelBalance", "labelUnconfirmed", "labelImmature", "labelTotal"})
        EXPECT_EQ(Label(name)->indent(), 20) << name;
}

TEST_F(OverviewPageTest, BannerAndOutOfSyncMarkers)
{
    // Built without MakePage to see the state the constructor leaves. Options and model stay null,
    // so Shown cannot be used in this test.
    page.reset(new OverviewPage());
    EXPECT_TRUE(Label("labelAlerts")->isHidden());
    for (const char* name : {"labelWalletStatus", "labelTransactionsStatus", "labelVeilmixSyncStatus"}) {
        EXPECT_FALSE(Label(name)->isHidden()) << name;
        EXPECT_EQ(Label(name)->text(), "(out of sync)");
    }
    EXPECT_TRUE(page->findChild<QWidget*>("frameVeilmix")->isHidden());

    page->showOutOfSyncWarning(false);
    for (const char* name : {"labelWalletStatus", "labelTransactionsStatus", "labelVeilmixSyncStatus"})
        EXPECT_TRUE(Label(name)->isHidden()) << name;

    page->updateAlerts("Warning: the clock is off");
    EXPECT_FALSE(Label("labelAlerts")->isHidden());
    EXPECT_EQ(Label("labelAlerts")->text(), "Warning: the clock is off");
    page->updateAlerts(QString());
    EXPECT_TRUE(Label("labelAlerts")->isHidden());

    // Before a wallet model, a click has nothing to map and says nothing.
    QSignalSpy spy(page.get(), &OverviewPage::transactionClicked);
    page->handleTransactionClicked(QModelIndex());
    EXPECT_EQ(spy.count(), 0);
}

// A click on a recent transaction hands on its row of the wallet's transaction table, and the
// transactions page selects exactly that row.
TEST_F(OverviewPageTest, ClickOnRecentTransactionOpensItsRow)
{
    // Seven transactions, more than the five rows the list shows, so the cut-off is exercised too.
    for (int i = 0; i < 7; i++)
        Fund({(i + 1) * COIN});
    MakePage();
    TransactionView history;
    history.setModel(model.get());
    // A click travels from the list through transactionClicked to focusTransaction by direct
    // connection, so the selection is already made when mouseClick returns.
    QObject::connect(page.get(), &OverviewPage::transactionClicked, &history, &TransactionView::focusTransaction);
    page->resize(960, 615);
    page->show();
    // The clicks below aim at row rectangles, which are only meaningful once the list has been
    // laid out on screen.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(page.get()));

    QListView* list = page->findChild<QListView*>("listTransactions");
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->model()->rowCount(), 5);
    EXPECT_GT(model->getTransactionTableModel()->rowCount(), 5);

    QSignalSpy spy(page.get(), &OverviewPage::transactionClicked);
    for (int row = 0; row < list->model()->rowCount(); row++) {
        const QModelIndex shown = list->model()->index(row, TransactionTableModel::ToAddress);
        // The list and the wallet's table are different models with their own row numbers, so a
        // transaction is followed from one to the other by its hash.
        const QString strHash = shown.data(TransactionTableModel::TxHashRole).toString();
        spy.clear();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, list->visualRect(shown).center());
        ASSERT_EQ(spy.count(), 1) << "row " << row;
        // The first at picks the emission, the second its argument.
        const QModelIndex source = spy.at(0).at(0).value<QModelIndex>();
        EXPECT_EQ(source.model(), model->getTransactionTableModel());
        EXPECT_EQ(source.data(TransactionTableModel::TxHashRole).toString(), strHash);

        const QModelIndexList selected = history.tableView()->selectionModel()->selectedRows();
        ASSERT_EQ(selected.size(), 1);
        EXPECT_EQ(selected[0].data(TransactionTableModel::TxHashRole).toString(), strHash);
    }

    // The newest comes first.
    const QDateTime first = list->model()->index(0, 0).data(TransactionTableModel::DateRole).toDateTime();
    const QDateTime last = list->model()->index(4, 0).data(TransactionTableModel::DateRole).toDateTime();
    // Equal dates are allowed, since transactions made in quick succession can share one.
    EXPECT_GE(first, last);
}

// "Recent transactions" heads its frame: no empty band above it.
TEST_F(OverviewPageTest, RecentTransactionsHeadTheirFrame)
{
    Fund({COIN});
    MakePage();
    page->resize(960, 615);
    page->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(page.get()));
    QWidget* frame = page->findChild<QWidget*>("frame_2");
    QLabel* heading = Label("label_4");
    ASSERT_TRUE(frame && heading);
    EXPECT_EQ("Recent transactions", heading->text().toStdString());
    // A widget's own y is relative to its parent, so positions are mapped to a common ancestor
    // before they are compared: the frame here, the page for the two headings below. Each check
    // leaves 6 pixels of slack.
    const int nAbove = heading->mapTo(frame, QPoint(0, 0)).y();
    EXPECT_LE(nAbove, frame->layout()->contentsMargins().top() + 6);
    // Level with the balances' heading beside it.
    EXPECT_LE(std::abs(heading->mapTo(page.get(), QPoint(0, 0)).y() - Label("label_5")->mapTo(page.get(), QPoint(0, 0)).y()), 6);
}

// The page taken down in each way the program does it, with its rows painted and a layout
// pending: its own deletion, its scroll area's, and the window's. The sanitizer build checks that
// nothing reaches the list's parts while they go.
TEST_F(OverviewPageTest, TakenDownWhileShownInItsScrollArea)
{
    for (int i = 0; i < 3; i++)
        Fund({(i + 1) * COIN});
    // Way 0 deletes the page first, way 1 the scroll area with the page in it, and way 2 leaves
    // everything to the window.
    for (int nWay = 0; nWay < 3; nWay++) {
        SCOPED_TRACE(nWay);
        MakePage();
        std::unique_ptr<QWidget> window(new QWidget());
        QVBoxLayout* layout = new QVBoxLayout(window.get());
        QScrollArea* area = new QScrollArea(window.get());
        area->setWidgetResizable(true);
        layout->addWidget(area);
        // setWidget makes the scroll area the owner, so the fixture gives the page up here;
        // otherwise it would be deleted twice.
        OverviewPage* shown = page.release();
        area->setWidget(shown);
        window->resize(700, 500);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        QListView* list = shown->findChild<QListView*>("listTransactions");
        ASSERT_NE(nullptr, list);
        ASSERT_GT(list->model()->rowCount(), 0);
        // repaint draws immediately, while update would only queue it. No events are processed
        // after the resize, so whatever that queues is still waiting when the deletion starts.
        list->viewport()->repaint();
        window->resize(900, 500);
        if (nWay == 0) delete shown;
        if (nWay == 1) delete area;
        // A QObject deleted on its own leaves its parent's child list, so after ways 0 and 1 the
        // window does not delete it again.
        window.reset();
        ProcessEvents();
    }
}

TEST(OverviewPageProgress, PartsAndOverall)
{
    struct Case {
        CAmount nMax, nDenominated, nNormalized, nAnonymized;
        int nRounds;
        float denominated, mixed, anonymized;
        int nOverall;
    };
    // The parts are percentages of nMax: in the first row 500, 250 and 100 of 1000 give 50, 25 and
    // 10. Their plain mean would be 28.3, so the expected 24 shows that they do not weigh the
    // same. In the third row 5000 of 1000 is held at 100.
    const Case cases[] = {
        {1000 * COIN, 500 * COIN, 250 * COIN, 100 * COIN, 2, 50, 25, 10, 24},
        // Everything mixed: never past 100.
        {1000 * COIN, 1000 * COIN, 1000 * COIN, 1000 * COIN, 2, 100, 100, 100, 100},
        {1000 * COIN, 5000 * COIN, 5000 * COIN, 5000 * COIN, 8, 100, 100, 100, 100},
        {1000 * COIN, 0, 0, 0, 2, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        const OverviewPage::VeilmixProgressParts parts =
            OverviewPage::veilmixProgressParts(c.nMax, c.nDenominated, c.nNormalized, c.nAnonymized, c.nRounds);
        EXPECT_FLOAT_EQ(parts.denominated, c.denominated);
        EXPECT_FLOAT_EQ(parts.mixed, c.mixed);
        EXPECT_FLOAT_EQ(parts.anonymized, c.anonymized);
        // The cast drops the fraction, so only the whole percent is compared.
        EXPECT_EQ((int)parts.overall, c.nOverall);
    }
}

TEST_F(OverviewPageTest, MixingNeedsEnoughCoins)
{
    MakePage();
    // At eight decimals this is 14.8 coins, just under the 14.9 the message asks for.
    page->setBalance(1480000000, 0, 0, 0, 0, 0, 0);
    page->toggleVeilmix();
    EXPECT_FALSE(fEnableVeilmix);
    ASSERT_EQ(boxes.size(), 2u);
    // The first use explains the mixing rows once.
    EXPECT_EQ(boxes[0].icon, QMessageBox::Information);
    // This stored mark is why the second toggle below raises only the warning.
    EXPECT_EQ(QSettings().value("hasMixed").toString(), "hasMixed");
    EXPECT_EQ(boxes[1].strTitle, "Veilmix");
    EXPECT_EQ(boxes[1].strText, "Veilmix requires at least 14.90000000 " + NorvaneUnits::name(NorvaneUnits::UNIT_TLX) + " to use.");

    boxes.clear();
    page->toggleVeilmix();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].icon, QMessageBox::Warning);
}

// Mixing started on a locked wallet asks for the passphrase and then leaves the wallet locked
// again, rather than fully unlocked from then on.
TEST_F(OverviewPageTest, MixingStartKeepsTheLockState)
{
    MakePage();
    ASSERT_TRUE(model->setWalletEncrypted(true, strPass));
    ASSERT_EQ(model->getEncryptionStatus(), WalletModel::Locked);
    // Marks the introduction as already seen, so the only box to expect is the one about the lock.
    QSettings().setValue("hasMixed", "hasMixed");
    nAnonymizeTLXAmount = 1000;
    // 20 coins is above the minimum, so the toggle gets as far as the lock.
    page->setBalance(20 * COIN, 0, 0, 0, 0, 0, 0);

    bool fAnswer = false;
    int nAsked = 0;
    // Plays the user at the passphrase prompt: it counts each request and, while fAnswer is false,
    // declines by leaving the wallet locked.
    QObject::connect(model.get(), &WalletModel::requireUnlock, [&]() {
        nAsked++;
        if (fAnswer) model->setWalletLocked(false, strPass);
    });

    // An arbitrary value other than INT_MAX, so the check below can see that the toggle rewrote
    // it.
    VeilmixPool.nCachedStatusHeight = 5;
    page->toggleVeilmix();
    EXPECT_EQ(nAsked, 1);
    EXPECT_FALSE(fEnableVeilmix);
    EXPECT_EQ(VeilmixPool.nCachedStatusHeight, INT_MAX);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].strText, "Wallet is locked and user declined to unlock. Disabling Veilmix.");

    fAnswer = true;
    page->toggleVeilmix();
    EXPECT_EQ(nAsked, 2);
    EXPECT_TRUE(fEnableVeilmix);
    // The handler unlocked the wallet during the toggle, so Locked here means it was locked again
    // before the call returned.
    EXPECT_EQ(model->getEncryptionStatus(), WalletModel::Locked);
    QPushButton* toggle = page->findChild<QPushButton*>("toggleVeilmix");
    EXPECT_EQ(toggle->text(), "Stop Veilmix");

    page->toggleVeilmix();
    EXPECT_FALSE(fEnableVeilmix);
    EXPECT_EQ(toggle->text(), "Start Veilmix");
    // Stopping needs no passphrase: the count has not moved.
    EXPECT_EQ(nAsked, 2);
}

// The reset says it reset only when the pool really did.
TEST_F(OverviewPageTest, ResetReportsWhatThePoolDid)
{
    MakePage();
    page->VeilmixReset();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].strText, "Veilmix was successfully reset.");

    // Another thread holds the pool while the button is pressed.
    boxes.clear();
    // held tells the test that the lock is taken, and done tells the thread to let it go, so the
    // reset is sure to run while the lock is held.
    std::promise<void> held, done;
    std::thread holder([&]() {
        LOCK(VeilmixPool.cs_Veilmix);
        held.set_value();
        done.get_future().wait();
    });
    held.get_future().wait();
    // The lock is released only after this call returns, so a reset that waited for it would hang
    // the test here.
    page->VeilmixReset();
    done.set_value();
    // The thread uses the two promises by reference, and destroying a thread that was not joined
    // ends the program.
    holder.join();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].strText, "Veilmix is busy; try the reset again in a moment.");
}
