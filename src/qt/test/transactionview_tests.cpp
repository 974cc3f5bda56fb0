// The transactions page on a wallet of an in-process chain: filters driven from its widgets,
// the selected sum, label editing, details, explorer links, the export and rescans.

#include "qt/addresstablemodel.h"
#include "qt/norvaneunits.h"
#include "qt/optionsmodel.h"
#include "qt/transactiondescdialog.h"
#include "qt/transactionfilterproxy.h"
#include "qt/transactionrecord.h"
#include "qt/transactiontablemodel.h"
#include "qt/transactionview.h"
#include "qt/transactionviewprompts.h"
#include "qt/walletmodel.h"
#include "qt/walletmodeltransaction.h"
#include "qt/test/qtprinters.h"
#include "qt/test/walletmodel_fixture.h"

#include "utiltime.h"

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDesktopServices>
#include <QDialog>
#include <QFile>
#include <QFrame>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QSettings>
#include <QTableView>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QTimer>
#include <QUrl>

#include <stdexcept>

namespace {

/** Records the links the desktop was asked to open. */
class UrlCatcher : public QObject
{
    Q_OBJECT
public:
    // Kept in order of arrival, so a test can tell from the size that nothing was opened and then
    // compare the first link.
    QList<QUrl> urls;
public slots:
    // Called by its name: ExplorerLinks passes the string "open" to
    // QDesktopServices::setUrlHandler(), so the slot must keep this name and take a single QUrl.
    void open(const QUrl& url) { urls.append(url); }
};

// Puts a real options model, wallet model and transactions page on top of the chain fixture's
// wallet. A test usually calls Fund() to give the wallet coins, then MakeView(), and then drives
// the page through its widgets and actions. What it expects is read back through the table's
// proxy, whose rows are the filtered and sorted ones. Wallet notices reach the table by way of the
// event loop, so ProcessEvents() belongs between a change in the wallet and a look at the rows.
class TransactionViewTest : public WalletModelChainTest
{
protected:
    // The model holds a plain pointer to the options and the page one to the model, so these three
    // must go in the reverse of this order. TearDown() does that explicitly.
    std::unique_ptr<OptionsModel> options;
    std::unique_ptr<WalletModel> model;
    std::unique_ptr<TransactionView> view;
    QTemporaryDir tempDir;

    void SetUp() override
    {
        // Settings outlive a test. A type or date choice remembered by an earlier one would filter
        // the rows of the next page before the test touches a widget.
        QSettings().clear();
        // Read before the base SetUp() runs, so the value put back at the end is the one from
        // before the fixture did anything.
        nAnonymizeSaved = nAnonymizeTLXAmount;
        WalletModelChainTest::SetUp();
        ASSERT_TRUE(tempDir.isValid());
    }

    void TearDown() override
    {
        // The page goes before the model it shows, the model before its options, and all of them
        // before the base class takes down the wallet the model works on.
        view.reset();
        model.reset();
        options.reset();
        // The hooks are static and outlive the test, while the lambdas set by the tests capture
        // local variables by reference. A hook left in place would reach into variables that no
        // longer exist.
        TransactionViewPrompts::setSaveFileNameFn(nullptr);
        TransactionViewPrompts::setExecDialogFn(nullptr);
        TransactionViewPrompts::setEditLabelFn(nullptr);
        WalletModelChainTest::TearDown();
        nAnonymizeTLXAmount = nAnonymizeSaved;
        QSettings().clear();
    }

    /** The wallet model (with options) and the page on it; the wallet's polling stays off. */
    void MakeView()
    {
        // A test that calls this a second time must reset the page first, as ExplorerLinks does,
        // because the model under it is replaced here.
        options.reset(new OptionsModel());
        model.reset(new WalletModel(wallet, options.get()));
        // The search also covers timers deeper in the object tree, but only those that exist at
        // this moment. With them stopped, the tests see updates when they process events and not
        // at a moment set by a clock.
        for (QTimer* timer : model->findChildren<QTimer*>())
            timer->stop();
        // The constructor already restores the remembered type and date choices from the settings;
        // setModel() then supplies the rows they apply to. Settings a test wants honoured must
        // therefore be written before this call.
        view.reset(new TransactionView());
        view->setModel(model.get());
        ProcessEvents();
    }

    QTableView* Table() const { return view->tableView(); }
    // Row numbers of this model are positions after filtering and sorting, not rows of the
    // transaction table. SelectedSum shows the mapping back to the source row.
    QAbstractItemModel* Proxy() const { return Table()->model(); }
    // A missing widget is recorded as a failure but the null pointer is still returned, since
    // ASSERT macros cannot be used in a function that returns a value.
    template <typename T>
    T* Child(const char* name) const
    {
        T* w = view->findChild<T*>(name);
        EXPECT_NE(w, nullptr) << name;
        return w;
    }

    /** Picks the entry of a drop-down list as the user would. */
    static void Activate(QComboBox* box, int index)
    {
        // Setting the index from code does not emit activated(), which Qt reserves for the user's
        // choice, so the signal is sent by hand. The index is set first so that a slot looking at
        // the box finds the new entry.
        box->setCurrentIndex(index);
        emit box->activated(index);
    }

    /** The transaction hashes of the rows shown, in the table's order. */
    std::vector<uint256> Shown() const
    {
        // One hash per row, so a transaction that fills several rows would appear several times.
        std::vector<uint256> v;
        for (int i = 0; i < Proxy()->rowCount(); i++) {
            uint256 hash;
            hash.SetHex(Proxy()->index(i, 0).data(TransactionTableModel::TxHashRole).toString().toStdString());
            v.push_back(hash);
        }
        return v;
    }

    // The first row of the transaction, or -1 when the filters hide it or the table has not heard
    // of it yet. Rows move when others arrive or the filter changes, so look the number up again
    // instead of keeping it.
    int ProxyRowOf(const uint256& hash) const
    {
        for (int i = 0; i < Proxy()->rowCount(); i++)
            if (Proxy()->index(i, 0).data(TransactionTableModel::TxHashRole).toString() == QString::fromStdString(hash.GetHex()))
                return i;
        return -1;
    }

    // A hash that is not shown fails the test, but the ASSERT leaves just this helper and the test
    // body carries on. The selection grows row by row, so the page may report several sums on the
    // way; tests look at the last one.
    void SelectRows(const std::vector<uint256>& hashes)
    {
        Table()->clearSelection();
        for (const uint256& hash : hashes) {
            const int row = ProxyRowOf(hash);
            ASSERT_GE(row, 0);
            // Select without Clear adds to the rows already chosen, and Rows widens the one index
            // to all columns.
            Table()->selectionModel()->select(Proxy()->index(row, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
        }
    }

    // Pays through the wallet model the way the send page would, so MakeView() must have run and
    // the wallet must hold enough for the amount and the fee. On return the events are processed
    // and the payment has its row. It also leaves the address in the address book, which
    // RelabelFromThePage has to undo.
    uint256 Send(const CNorvaneAddress& addr, CAmount nAmount)
    {
        SendCoinsRecipient rcp(QString::fromStdString(addr.ToString()), QString(), nAmount, QString());
        rcp.coinType = ALL_SPENDABLE_COINS;
        WalletModelTransaction transaction({rcp});
        EXPECT_EQ(model->prepareTransaction(transaction).status, WalletModel::OK);
        EXPECT_EQ(model->sendCoins(transaction).status, WalletModel::OK);
        ProcessEvents();
        return transaction.getTransaction()->GetHash();
    }

    /** The name of the whole-coin unit on the network the tests run on. */
    static QString Unit() { return NorvaneUnits::name(NorvaneUnits::UNIT_TLX); }

    // Opened without text translation, so line endings are compared exactly as written. A file
    // that cannot be opened fails the test and reads as empty.
    QString ReadFile(const QString& path) const
    {
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return QString::fromUtf8(file.readAll());
    }

private:
    int nAnonymizeSaved = 0;
};

} // namespace

// Receipts of 10 and 1 and a payment of 3 plus fee give each filter something to keep and
// something to drop.
TEST_F(TransactionViewTest, FiltersFromTheWidgets)
{
    const CTransaction txBig = Fund({10 * COIN});
    const CTransaction txSmall = Fund({COIN});
    MakeView();
    // The proxy stays a consistent model while the wallet and the filters change under it.
    QAbstractItemModelTester tester(Proxy(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    const CNorvaneAddress addrOut = OutsideAddress();
    // Sent after the model tester is attached, so that the insertion of a row is checked as well.
    const uint256 hashSent = Send(addrOut, 3 * COIN);
    // Two receipts and one payment: the change of the payment gets no row of its own.
    ASSERT_EQ(Proxy()->rowCount(), 3);

    // Taken while no filter is set, as the expected result of the cases that let everything
    // through.
    const std::vector<uint256> vAll = Shown();
    QComboBox* typeBox = Child<QComboBox>("typeWidget");
    QLineEdit* search = Child<QLineEdit>("addressWidget");
    QLineEdit* amount = Child<QLineEdit>("amountWidget");
    // The cases pick types by position, so an entry added to or removed from the list must stop
    // the test here before the indexes mean something else.
    ASSERT_EQ(typeBox->count(), 14);

    struct Case {
        const char* what;
        int typeIndex;
        // Matches any part of the label or the address without regard to case: "MIN" finds the
        // label "mine", and eight lowercased characters from the middle of an address find the
        // payment.
        QString search;
        // The text as typed. A comma works as the decimal point, and text that is no number sets
        // no minimum. The size of the amount counts, not its sign: with 2,5 the payment of -3 and
        // its fee stays and the receipt of 1 goes.
        QString amount;
        std::vector<uint256> expected;
    };
    const std::vector<Case> cases = {
        {"everything", 0, "", "", vAll},
        {"received with", 2, "", "", {txBig.GetHash(), txSmall.GetHash()}},
        {"sent to", 3, "", "", {hashSent}},
        {"to yourself", 9, "", "", {}},
        {"most common", 1, "", "", vAll},
        {"label search, any case", 0, "MIN", "", {txBig.GetHash(), txSmall.GetHash()}},
        {"address search", 0, QString::fromStdString(addrOut.ToString()).mid(5, 8).toLower(), "", {hashSent}},
        {"a minimum of 2,5", 0, "", "2,5", {txBig.GetHash(), hashSent}},
        {"a minimum of 3.5 also keeps the 3 TLX payment with its fee out", 0, "", "3.5", {txBig.GetHash()}},
        {"a minimum that is no number", 0, "", "x", vAll},
        {"search and type together", 2, "mine", "5", {txBig.GetHash()}},
    };
    for (const Case& c : cases) {
        // Every case sets all three widgets, so none inherits a filter from the one before.
        Activate(typeBox, c.typeIndex);
        search->setText(c.search);
        amount->setText(c.amount);
        std::vector<uint256> vShown = Shown();
        std::vector<uint256> vExpected = c.expected;
        // Only which rows are shown matters here, not their order, so both lists are sorted before
        // the comparison.
        std::sort(vShown.begin(), vShown.end());
        std::sort(vExpected.begin(), vExpected.end());
        EXPECT_EQ(vShown, vExpected) << c.what;
    }
}

TEST_F(TransactionViewTest, TheHistoryUnderThePageIsAFlatTable)
{
    Fund({COIN});
    MakeView();
    TransactionTableModel* table = model->getTransactionTableModel();
    QAbstractItemModelTester tester(table, QAbstractItemModelTester::FailureReportingMode::Fatal);
    // Half of the single coin, which leaves room for the fee. It arrives while the tester watches
    // the table.
    Send(OutsideAddress(), COIN / 2);
    ASSERT_EQ(table->rowCount(), 2);
    const QModelIndex row = table->index(0, 0);
    // A row that claimed children would break the contract of a flat table, and views or proxies
    // walking the model could descend into it.
    EXPECT_EQ(table->rowCount(row), 0);
    EXPECT_EQ(table->columnCount(row), 0);
    // QAbstractTableModel makes hasChildren() private, so the call goes through the base class.
    EXPECT_FALSE(static_cast<QAbstractItemModel*>(table)->hasChildren(row));
    EXPECT_FALSE(table->index(0, 0, row).isValid());
    // Columns run from 0 to columnCount() - 1, so this is the first one past the end.
    EXPECT_FALSE(table->index(0, table->columnCount()).isValid());
}

// A restart is played by building a second page on the same settings while the wallet model lives
// on.
TEST_F(TransactionViewTest, TheDateAndTypeChoicesSurviveARestart)
{
    Fund({COIN});
    MakeView();
    QComboBox* typeBox = Child<QComboBox>("typeWidget");
    QComboBox* dateBox = Child<QComboBox>("dateWidget");
    QFrame* range = Child<QFrame>("dateRangeWidget");
    // A fresh install: both show "All".
    EXPECT_EQ(typeBox->currentText(), QString("All"));
    EXPECT_EQ(dateBox->currentText(), QString("All"));
    EXPECT_EQ(Proxy()->rowCount(), 1);

    Activate(typeBox, 3);
    EXPECT_EQ(QSettings().value("transactionType").toInt(), 3);
    Activate(dateBox, 3);
    EXPECT_EQ(QSettings().value("transactionDate").toInt(), 3);
    // A custom range is shown in its panel and not remembered.
    Activate(dateBox, 6);
    // The page is never shown in this test, so isVisible() would be false in either case.
    // isHidden() tells whether the panel itself was hidden.
    EXPECT_FALSE(range->isHidden());
    // Still the 3 of the earlier choice: entry 6 did not overwrite it.
    EXPECT_EQ(QSettings().value("transactionDate").toInt(), 3);
    Activate(dateBox, 1);
    EXPECT_TRUE(range->isHidden());
    EXPECT_EQ(QSettings().value("transactionDate").toInt(), 1);

    // The next page starts with "Sent to" and its mask applied: the payment received is hidden.
    view.reset(new TransactionView());
    // Checked before setModel(), which shows that the choices come back in the constructor.
    EXPECT_EQ(view->findChild<QComboBox*>("typeWidget")->currentText(), QString("Sent to"));
    EXPECT_EQ(view->findChild<QComboBox*>("dateWidget")->currentText(), QString("Today"));
    view->setModel(model.get());
    EXPECT_EQ(Proxy()->rowCount(), 0);
    // Both boxes go back to "All" before the row is expected again, since either filter could hide
    // it.
    Activate(view->findChild<QComboBox*>("typeWidget"), 0);
    Activate(view->findChild<QComboBox*>("dateWidget"), 0);
    EXPECT_EQ(Proxy()->rowCount(), 1);
}

TEST_F(TransactionViewTest, DateChoicesAndTheCustomRange)
{
    Fund({COIN});
    MakeView();
    ASSERT_EQ(Proxy()->rowCount(), 1);
    // The expectations are worked out from the date the table reports, so the test does not depend
    // on the chain's transaction being from today.
    const QDate dateRow = Proxy()->index(0, 0).data(TransactionTableModel::DateRole).toDateTime().date();
    const QDate today = QDate::currentDate();
    QComboBox* dateBox = Child<QComboBox>("dateWidget");
    QDateTimeEdit* from = Child<QDateTimeEdit>("dateFrom");
    QDateTimeEdit* to = Child<QDateTimeEdit>("dateTo");
    // The range starts out as the past week up to today.
    EXPECT_EQ(from->date(), today.addDays(-7));
    EXPECT_EQ(to->date(), today);

    // Each choice against the row's own date: shown exactly when it lies in the period.
    const QDate monday = today.addDays(1 - today.dayOfWeek());
    // The previous month is found from this day with addMonths(-1), which also works in January:
    // from 1 January it gives 1 December of the year before.
    const QDate firstOfMonth(today.year(), today.month(), 1);
    struct Case {
        int index;
        bool fShown;
    };
    // The week starts on Monday: dayOfWeek() runs from 1 to 7, so on a Wednesday (3) the start is
    // today minus 2 days. Entry 4 is the one choice with an upper bound as well, because last
    // month ended before today.
    const Case cases[] = {
        {0, true},
        {1, dateRow >= today},
        {2, dateRow >= monday},
        {3, dateRow >= firstOfMonth},
        {4, dateRow >= firstOfMonth.addMonths(-1) && dateRow < firstOfMonth},
        {5, dateRow.year() >= today.year()},
    };
    for (const Case& c : cases) {
        Activate(dateBox, c.index);
        EXPECT_EQ(Proxy()->rowCount(), c.fShown ? 1 : 0) << c.index;
    }

    // The custom range includes its whole end day and starts at midnight of its first.
    Activate(dateBox, 6);
    from->setDate(dateRow);
    // First and last day are the same. The row shows whatever its time of day, so the end must
    // reach to the end of that day. The date fields refilter by themselves, without another choice
    // in the box.
    to->setDate(dateRow);
    EXPECT_EQ(Proxy()->rowCount(), 1);
    // A range from three days before to the day before the row, which ends just short of it.
    to->setDate(dateRow.addDays(-1));
    from->setDate(dateRow.addDays(-3));
    EXPECT_EQ(Proxy()->rowCount(), 0);
    // The mirror case: the range begins on the day after the row, so it must be hidden too.
    from->setDate(dateRow.addDays(1));
    to->setDate(dateRow.addDays(2));
    EXPECT_EQ(Proxy()->rowCount(), 0);
}

TEST_F(TransactionViewTest, SelectedSum)
{
    const CTransaction txTen = Fund({10 * COIN});
    const CTransaction txOne = Fund({COIN});
    MakeView();
    const uint256 hashSent = Send(OutsideAddress(), 3 * COIN);
    QStringList sums;
    // Collects every sum the page reports. Selecting several rows can add several entries, hence
    // last() in the checks.
    QObject::connect(view.get(), &TransactionView::trxAmount, [&](const QString& s) { sums.append(s); });

    SelectRows({txTen.GetHash(), txOne.GetHash()});
    ASSERT_FALSE(sums.isEmpty());
    // 10 + 1 coins, with a plus sign because the sum is positive.
    EXPECT_EQ(sums.last(), "+11.00000000 " + Unit());

    // A negative sum in red; the payment's amount includes its fee.
    const CAmount nSent = Proxy()->index(ProxyRowOf(hashSent), 0).data(TransactionTableModel::AmountRole).toLongLong();
    ASSERT_LT(nSent, -3 * COIN);
    // A payment of 3 and its fee against a receipt of 1 leaves -2 less the fee, so the text begins
    // with -2.0 as long as the fee is below a tenth of a coin.
    SelectRows({hashSent, txOne.GetHash()});
    EXPECT_EQ(sums.last(), "<span style='color:red;'>" + NorvaneUnits::formatWithUnit(NorvaneUnits::UNIT_TLX, nSent + COIN, true, NorvaneUnits::SEPARATORS_ALWAYS) + "</span>");
    EXPECT_TRUE(sums.last().contains("-2.0"));

    // Thousands separators always; nothing selected sums to zero.
    Table()->clearSelection();
    // Zero carries no sign.
    EXPECT_EQ(sums.last(), "0.00000000 " + Unit());
    const CTransaction txBig = Fund({1234 * COIN});
    ProcessEvents();
    SelectRows({txBig.GetHash()});
    EXPECT_EQ(sums.last(), NorvaneUnits::formatWithUnit(NorvaneUnits::UNIT_TLX, 1234 * COIN, true, NorvaneUnits::SEPARATORS_ALWAYS));
    // The line above compares with the formatter's own output. This one makes sure that output
    // really has a separator in it.
    EXPECT_NE(sums.last(), "+1234.00000000 " + Unit());

    // Focusing a row from elsewhere selects it and sums it.
    const QModelIndex sourceIdx = model->getTransactionTableModel()->index(
        static_cast<QSortFilterProxyModel*>(Proxy())->mapToSource(Proxy()->index(ProxyRowOf(txTen.GetHash()), 0)).row(), 0);
    // Takes an index of the transaction table, not of the proxy, so the proxy row is mapped to its
    // source row first. The sum of 10 afterwards shows that the earlier selection of 1234 was
    // replaced and not added to.
    view->focusTransaction(sourceIdx);
    EXPECT_EQ(sums.last(), "+10.00000000 " + Unit());
    EXPECT_EQ(Table()->currentIndex().row(), ProxyRowOf(txTen.GetHash()));
}

TEST_F(TransactionViewTest, RelabelFromThePage)
{
    const CTransaction txMine = Fund({2 * COIN});
    MakeView();
    const CNorvaneAddress addrOut = OutsideAddress();
    const uint256 hashSent = Send(addrOut, COIN);
    AddressTableModel* book = model->getAddressTableModel();

    QStringList titles;
    QString answer;
    bool fAnswer = true;
    // Takes the place of the dialog. The label comes in with its present text and leaves with the
    // answer, and returning false means cancelled. Each question is kept as title, address and old
    // label joined by "|".
    TransactionViewPrompts::setEditLabelFn([&](QWidget*, const QString& title, const QString& address, QString& label) {
        titles.append(title + "|" + address + "|" + label);
        label = answer;
        return fAnswer;
    });
    QAction* editAction = view->findChild<QAction*>("editLabelAction");
    ASSERT_NE(editAction, nullptr);

    // Nothing selected: no question.
    editAction->trigger();
    EXPECT_TRUE(titles.isEmpty());

    // The own receiving address: its label is edited in place.
    const QString strMine = QString::fromStdString(addrMine.ToString());
    SelectRows({txMine.GetHash()});
    answer = "savings";
    editAction->trigger();
    ASSERT_EQ(titles.size(), 1);
    EXPECT_EQ(titles[0], "Edit receiving address|" + strMine + "|mine");
    EXPECT_EQ(book->labelForAddress(strMine), QString("savings"));
    {
        // The address book map belongs to the wallet and is guarded by cs_wallet.
        LOCK(wallet->cs_wallet);
        EXPECT_EQ(wallet->mapAddressBook[addrMine.Get()].name, "savings");
    }
    // The table learns of the new label through a wallet notice, so it has to be delivered before
    // the row is read.
    ProcessEvents();
    EXPECT_EQ(Proxy()->index(ProxyRowOf(txMine.GetHash()), 0).data(TransactionTableModel::LabelRole).toString(), QString("savings"));

    // An address not in the book becomes a sending entry; cancelling adds nothing.
    // The payment put its address into the book; take it out again.
    const QString strOut = QString::fromStdString(addrOut.ToString());
    ASSERT_TRUE(wallet->DelAddressBook(addrOut.Get()));
    ProcessEvents();
    // -1 means the address is not in the book, which is what makes the next question one for a new
    // entry.
    ASSERT_EQ(book->lookupAddress(strOut), -1);
    SelectRows({hashSent});
    // The hook still fills in "ignored" but reports a cancel, so the text must not reach the book.
    fAnswer = false;
    answer = "ignored";
    editAction->trigger();
    EXPECT_EQ(book->lookupAddress(strOut), -1);
    fAnswer = true;
    answer = "shop";
    editAction->trigger();
    ProcessEvents();
    // One question for "savings", one cancelled, one for "shop". The last ends in "|" because a
    // new entry has no old label.
    ASSERT_EQ(titles.size(), 3);
    EXPECT_EQ(titles[2], "New sending address|" + strOut + "|");
    const int row = book->lookupAddress(strOut);
    ASSERT_GE(row, 0);
    EXPECT_EQ(book->index(row, 0).data(AddressTableModel::TypeRole).toString(), AddressTableModel::Send);
    EXPECT_EQ(book->labelForAddress(strOut), QString("shop"));

    // Now in the book: edited as a sending entry.
    answer = "corner shop";
    // The payment is still selected. The same action now finds its address in the book and so asks
    // to edit instead of to add.
    editAction->trigger();
    ProcessEvents();
    ASSERT_EQ(titles.size(), 4);
    EXPECT_EQ(titles[3], "Edit sending address|" + strOut + "|shop");
    EXPECT_EQ(book->labelForAddress(strOut), QString("corner shop"));
}

TEST_F(TransactionViewTest, CopyActionsAndTheAmountShortcut)
{
    const CTransaction tx = Fund({COIN + COIN / 2});
    MakeView();
    SelectRows({tx.GetHash()});
    struct Case {
        const char* action;
        QString expected;
    };
    const Case cases[] = {
        {"copyAddressAction", QString::fromStdString(addrMine.ToString())},
        {"copyLabelAction", "mine"},
        {"copyAmountAction", "1.50000000"},
        {"copyTxIDAction", QString::fromStdString(tx.GetHash().GetHex())},
    };
    for (const Case& c : cases) {
        // Emptied for each action, so that text left by the one before cannot satisfy the check.
        QApplication::clipboard()->clear();
        view->findChild<QAction*>(c.action)->trigger();
        EXPECT_EQ(QApplication::clipboard()->text(), c.expected) << c.action;
    }

    // Ctrl+C in the amount column copies the amount; in another column the page lets it pass.
    const int row = ProxyRowOf(tx.GetHash());
    // The current cell, not the selection, tells the page which column the shortcut is meant for.
    Table()->setCurrentIndex(Proxy()->index(row, TransactionTableModel::Amount));
    QApplication::clipboard()->setText("before");
    QKeyEvent press(QEvent::KeyPress, Qt::Key_C, Qt::ControlModifier);
    // The event goes straight to the page's filter, so its return value can be checked: true means
    // the key was used up. The call is made through QObject, where eventFilter() is public.
    EXPECT_TRUE(static_cast<QObject*>(view.get())->eventFilter(Table(), &press));
    EXPECT_EQ(QApplication::clipboard()->text(), QString("1.50000000"));
    Table()->setCurrentIndex(Proxy()->index(row, TransactionTableModel::Date));
    QApplication::clipboard()->setText("before");
    // False leaves the key to the table. As the table itself never gets the event here, the
    // clipboard keeps its old text.
    EXPECT_FALSE(static_cast<QObject*>(view.get())->eventFilter(Table(), &press));
    EXPECT_EQ(QApplication::clipboard()->text(), QString("before"));
}

TEST_F(TransactionViewTest, DetailsWindowShowsTheSelectedTransaction)
{
    const CTransaction tx = Fund({COIN});
    MakeView();
    QString strTitle, strText;
    int nRuns = 0;
    // Runs where the dialog would have been executed, so its contents are inspected inside the
    // hook and copied out for the checks below.
    TransactionViewPrompts::setExecDialogFn([&](QDialog* dlg) {
        nRuns++;
        strTitle = dlg->windowTitle();
        QTextEdit* text = dlg->findChild<QTextEdit*>("detailText");
        EXPECT_NE(text, nullptr);
        // EXPECT does not stop the lambda, so a missing text field must not be used.
        if (text) {
            EXPECT_TRUE(text->isReadOnly());
            strText = text->toPlainText();
        }
        EXPECT_EQ(dlg->parent(), nullptr);
        return (int)QDialog::Rejected;
    });
    QAction* details = view->findChild<QAction*>("showDetailsAction");
    details->trigger();
    // With nothing selected the action opens no window.
    EXPECT_EQ(nRuns, 0);
    SelectRows({tx.GetHash()});
    details->trigger();
    EXPECT_EQ(nRuns, 1);
    EXPECT_EQ(strTitle, QString("Transaction details"));
    EXPECT_TRUE(strText.contains(QString::fromStdString(tx.GetHash().GetHex()))) << strText.toStdString();
    EXPECT_TRUE(strText.contains("Transaction ID")) << strText.toStdString();
}

TEST_F(TransactionViewTest, ExplorerLinks)
{
    // One setting holds several addresses separated by "|". Spaces around an entry are dropped, an
    // entry that is no link is left out, and each menu entry is named after its host.
    struct Case {
        QString urls;
        QStringList actions;
        bool fSeparator;
    };
    const Case cases[] = {
        {"", {}, false},
        {"not a url|https://one.example/tx/%s| https://two.example/%s/%s ", {"one.example", "two.example"}, false},
        {"https://one.example/tx/%s|https://two.example/%s/%s", {"one.example", "two.example"}, true},
    };
    for (const Case& c : cases) {
        // Written before the page is built, because the links are put into the menu while it is
        // being set up.
        QSettings().setValue("strThirdPartyTxUrls", c.urls);
        // The page has to go before MakeView() replaces the model it points to.
        view.reset();
        MakeView();
        QMenu* menu = view->findChild<QMenu*>();
        // The menu has no parent: find it through an action's widgets.
        menu = qobject_cast<QMenu*>(view->findChild<QAction*>("copyAddressAction")->associatedWidgets().value(0));
        ASSERT_NE(menu, nullptr);
        const QList<QAction*> actions = menu->actions();
        // The first six entries are the page's own. Whatever follows from index 6 on comes from
        // the setting, so a new fixed action must change both numbers.
        ASSERT_GE(actions.size(), 6);
        QStringList extra;
        bool fSeparator = false;
        for (int i = 6; i < actions.size(); i++) {
            if (actions[i]->isSeparator())
                fSeparator = true;
            else
                extra.append(actions[i]->text());
        }
        EXPECT_EQ(extra, c.actions) << c.urls.toStdString();
        EXPECT_EQ(fSeparator, c.fSeparator) << c.urls.toStdString();
    }

    // The link opens with every "%s" replaced by the selected transaction's hash.
    const CTransaction tx = Fund({COIN});
    // The page of the last case is still in place, with its two links, and now gets a row to
    // select.
    ProcessEvents();
    UrlCatcher catcher;
    // Sends https links to the catcher instead of a browser.
    QDesktopServices::setUrlHandler("https", &catcher, "open");
    QMenu* menu = qobject_cast<QMenu*>(view->findChild<QAction*>("copyAddressAction")->associatedWidgets().value(0));
    QAction* two = menu->actions().last();
    // Without a selected row there is no hash to put in, so nothing may be opened.
    two->trigger();
    EXPECT_TRUE(catcher.urls.isEmpty());
    SelectRows({tx.GetHash()});
    two->trigger();
    // Removed before the next ASSERT, which could leave the test and destroy the catcher while the
    // desktop services still point to it.
    QDesktopServices::unsetUrlHandler("https");
    ASSERT_EQ(catcher.urls.size(), 1);
    const QString hex = QString::fromStdString(tx.GetHash().GetHex());
    EXPECT_EQ(catcher.urls[0].toString(), "https://two.example/" + hex + "/" + hex);
}

TEST_F(TransactionViewTest, ExportGoldenFile)
{
    const CTransaction txIn = Fund({5 * COIN + 12345678});
    MakeView();
    // A label that a spreadsheet would run as a formula.
    const CNorvaneAddress addrOut = OutsideAddress();
    const uint256 hashSent = Send(addrOut, 2 * COIN);
    // Replaces the label of the payment's address. It begins with "=" and contains quotes, so it
    // tests both the formula guard and the quoting.
    ASSERT_TRUE(wallet->SetAddressBook(addrOut.Get(), "=HYPERLINK(\"http://x\")", "send"));
    ProcessEvents();

    const QString path = tempDir.path() + "/history.csv";
    QString strCaption, strFilter;
    // Answers with a fixed path in place of the file dialog and keeps what the user would have
    // been shown.
    TransactionViewPrompts::setSaveFileNameFn([&](QWidget*, const QString& caption, const QString&, const QString& filter) {
        strCaption = caption;
        strFilter = filter;
        return path;
    });
    QStringList messages;
    QObject::connect(view.get(), &TransactionView::message, [&](const QString& title, const QString& text, unsigned int style) {
        // The style is written in hexadecimal, so the success message ends in 0 and a failure in
        // its combined flag bits.
        messages.append(title + "|" + text + "|" + QString::number(style, 16));
    });
    // Sorted by date descending, the payment (newer) first; only what the filters accept.
    Child<QLineEdit>("amountWidget")->setText("0.5");
    view->exportClicked();
    EXPECT_EQ(strCaption, QString("Export Transaction History"));
    EXPECT_EQ(strFilter, QString("Comma separated file (*.csv)"));
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages[0], "Exporting Successful|The transaction history was successfully saved to " + path + ".|0");

    // Follows the wallet's own time for the transaction, in local time, and takes the lock because
    // it reads mapWallet.
    auto DateOf = [&](const uint256& hash) {
        LOCK(wallet->cs_wallet);
        return QDateTime::fromTime_t((uint)wallet->mapWallet[hash].GetTxTime()).toString("yyyy-MM-ddTHH:mm:ss");
    };
    CAmount nFee = 0;
    {
        LOCK(wallet->cs_wallet);
        const CWalletTx& wtx = wallet->mapWallet[hashSent];
        // What the inputs put in less what the outputs pay, change included, leaves the fee.
        nFee = wtx.GetDebit(OWNED_ALL) - wtx.GetValueOut();
    }
    ASSERT_GT(nFee, 0);
    // The exported amount is negative and includes the fee, without thousands separators that
    // would get in the way of reading it as a number.
    const QString strSent = NorvaneUnits::format(NorvaneUnits::UNIT_TLX, -(2 * COIN + nFee), false, NorvaneUnits::SEPARATORS_NONE);
    QString expected = "\"Confirmed\",\"Date\",\"Type\",\"Label\",\"Address\",\"Amount (" + Unit() + ")\",\"ID\"\n";
    // An apostrophe goes before the "=" so that a spreadsheet takes the label as text, and each
    // quote inside the field is doubled, as CSV requires.
    QString lineSent = "\"true\",\"%1\",\"Sent to\",\"'=HYPERLINK(\"\"http://x\"\")\",\"%2\",\"%3\",\"%4\"\n";
    QString lineIn = "\"true\",\"%1\",\"Received with\",\"mine\",\"%2\",\"5.12345678\",\"%3\"\n";
    // Passing all values in one arg() call fills them in a single pass, so a "%" sequence inside
    // one value is not taken for a placeholder.
    const QString strIn = lineIn.arg(DateOf(txIn.GetHash()), QString::fromStdString(addrMine.ToString()),
                                     QString::fromStdString(txIn.GetHash().GetHex()));
    const QString strOut = lineSent.arg(DateOf(hashSent), QString::fromStdString(addrOut.ToString()), strSent,
                                        QString::fromStdString(hashSent.GetHex()));
    // Dates written this way sort as text in time order. They are exact to the second, and when
    // both are equal the payment is expected first.
    const bool fSentFirst = DateOf(hashSent) >= DateOf(txIn.GetHash());
    expected += fSentFirst ? strOut + strIn : strIn + strOut;
    EXPECT_EQ(ReadFile(path), expected);

    // A watch-only address adds the column after "Confirmed".
    CKey keyWatch;
    keyWatch.MakeNewKey(true);
    // The address has no coins, so no row is added. Merely watching it is enough for the extra
    // column to appear.
    ASSERT_TRUE(wallet->AddWatchOnly(GetScriptForDestination(keyWatch.GetPubKey().GetID())));
    ProcessEvents();
    ASSERT_TRUE(model->haveWatchOnly());
    EXPECT_FALSE(Table()->isColumnHidden(TransactionTableModel::Watchonly));
    view->exportClicked();
    const QStringList lines = ReadFile(path).split("\n");
    ASSERT_GE(lines.size(), 2);
    EXPECT_EQ(lines[0], "\"Confirmed\",\"Watch-only\",\"Date\",\"Type\",\"Label\",\"Address\",\"Amount (" + Unit() + ")\",\"ID\"");
    // The existing rows are not watch-only and carry a 0 in the new column. Either value of
    // "Confirmed" is accepted, as it is not the subject here.
    EXPECT_TRUE(lines[1].startsWith("\"false\",\"0\",") || lines[1].startsWith("\"true\",\"0\",")) << lines[1].toStdString();

    // Cancelled: nothing said. Failed: the error with the file name.
    messages.clear();
    // An empty file name is how the file dialog reports a cancel.
    TransactionViewPrompts::setSaveFileNameFn([](QWidget*, const QString&, const QString&, const QString&) { return QString(); });
    view->exportClicked();
    EXPECT_TRUE(messages.isEmpty());
    // The folder does not exist, so the file cannot be created whatever rights the test runs with.
    const QString bad = tempDir.path() + "/missing/history.csv";
    TransactionViewPrompts::setSaveFileNameFn([&](QWidget*, const QString&, const QString&, const QString&) { return bad; });
    view->exportClicked();
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages[0], "Exporting Failed|There was an error trying to save the transaction history to " + bad + ".|10000402");
}

// Both the drop-down list and the column stay hidden until the wallet watches its first address. A
// transaction on that address then separates the three choices.
TEST_F(TransactionViewTest, WatchOnlyBoxAndColumnFollowTheWallet)
{
    Fund({COIN});
    MakeView();
    view->show();
    QComboBox* watchBox = Child<QComboBox>("watchOnlyWidget");
    EXPECT_TRUE(watchBox->isHidden());
    EXPECT_TRUE(Table()->isColumnHidden(TransactionTableModel::Watchonly));
    EXPECT_EQ(watchBox->count(), 3);
    EXPECT_FALSE(watchBox->itemIcon(1).isNull());
    EXPECT_FALSE(watchBox->itemIcon(2).isNull());

    CKey keyWatch;
    keyWatch.MakeNewKey(true);
    const CScript scriptWatch = GetScriptForDestination(keyWatch.GetPubKey().GetID());
    ASSERT_TRUE(wallet->AddWatchOnly(scriptWatch));
    ProcessEvents();
    EXPECT_FALSE(watchBox->isHidden());
    EXPECT_FALSE(Table()->isColumnHidden(TransactionTableModel::Watchonly));

    // Paid to the watched script instead of the wallet's own address, which gives one row of each
    // kind.
    const CTransaction txWatch = Fund({2 * COIN}, scriptWatch);
    ProcessEvents();
    ASSERT_EQ(Proxy()->rowCount(), 2);
    // Entry 1 keeps watch-only rows, entry 2 the others and entry 0 both.
    Activate(watchBox, 1);
    EXPECT_EQ(Shown(), std::vector<uint256>{txWatch.GetHash()});
    Activate(watchBox, 2);
    EXPECT_EQ(Proxy()->rowCount(), 1);
    // One row is left and it is not the watched one, so it must be the wallet's own receipt.
    EXPECT_NE(Shown(), std::vector<uint256>{txWatch.GetHash()});
    Activate(watchBox, 0);
    EXPECT_EQ(Proxy()->rowCount(), 2);
    view->hide();
}

// While a rescan runs, changes are kept from the table and handed over when it ends, however it
// ends. Each case makes a transaction that only a rescan can find, looks at the table from inside
// the scan, and looks again after it.
TEST_F(TransactionViewTest, RescanHoldsNoticesBackAndReleasesThemAtItsEnd)
{
    MakeView();
    // Delivery of notices left over by a rescan that ended without saying so is the table's
    // fallback; here only the rescan's own end may release them.
    for (QTimer* timer : model->getTransactionTableModel()->findChildren<QTimer*>())
        timer->stop();
    const int nBefore = Proxy()->rowCount();

    struct Case {
        const char* what;
        bool fFail;
    };
    const Case cases[] = {{"completed", false}, {"left by an exception", true}};
    for (const Case& c : cases) {
        CKey key;
        key.MakeNewKey(true);
        // Paid to a key the wallet does not have yet, so the block passes without the wallet
        // noticing the transaction. Once the key is added, a scan from the genesis block has to
        // find it.
        const CTransaction tx = Fund({COIN}, GetScriptForDestination(key.GetPubKey().GetID()));
        ProcessEvents();
        ASSERT_TRUE(wallet->AddKeyPubKey(key, key.GetPubKey()));
        // The chain's blocks are older than the new key; scan them all the same.
        wallet->nTimeFirstKey = 0;
        ProcessEvents();

        int nSeenDuring = -1;
        // The slot runs in the middle of the scan. The connection is scoped, so it also ends if an
        // ASSERT leaves the test early.
        boost::signals2::scoped_connection conn = wallet->NotifyTransactionChanged.connect(
            [&](CWallet*, const uint256& hash, ChangeType) {
                // The scan may report other transactions of the wallet too; they are of no
                // interest here.
                if (hash != tx.GetHash())
                    return;
                // The page's table is not told while the scan runs.
                ProcessEvents();
                nSeenDuring = ProxyRowOf(tx.GetHash());
                // The exception leaves the slot, passes through the signal and ends the scan
                // early, which is the second way a rescan can finish.
                if (c.fFail)
                    throw std::runtime_error("scan failed");
            });
        if (c.fFail)
            EXPECT_THROW(wallet->ScanForWalletTransactions(chainActive.Genesis(), true), std::runtime_error) << c.what;
        else
            EXPECT_GE(wallet->ScanForWalletTransactions(chainActive.Genesis(), true), 1) << c.what;
        // Cut before events are processed again: the slot belongs to this case and must neither
        // look at the table nor throw after the scan.
        conn.disconnect();
        EXPECT_EQ(nSeenDuring, -1) << c.what;
        ProcessEvents();
        // The row has arrived after a single round of events, in the failed case too, so the
        // notices were released although the scan never reached its normal end.
        EXPECT_GE(ProxyRowOf(tx.GetHash()), 0) << c.what;
    }
    // One new row for each of the two cases, so no notice was lost and none delivered twice.
    EXPECT_EQ(Proxy()->rowCount(), nBefore + 2);

    // Notices flow straight through again.
    const CTransaction txLater = Fund({COIN});
    // With no scan running, an ordinary receipt shows up at once, so the holding back did not stay
    // switched on after the exception.
    ProcessEvents();
    EXPECT_GE(ProxyRowOf(txLater.GetHash()), 0);
}

#include "transactionview_tests.moc"
