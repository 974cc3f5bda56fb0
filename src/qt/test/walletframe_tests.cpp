// The wallet frame and its wallet view on a wallet of an in-process chain: pages, the notice of
// each new transaction, backups, and the passphrase and lock commands.

#include "qt/addressbookpage.h"
#include "qt/addresstablemodel.h"
#include "qt/blockexplorer.h"
#include "qt/clientmodel.h"
#include "qt/masternodelist.h"
#include "qt/networkstyle.h"
#include "qt/receivecoinsdialog.h"
#include "qt/norvanegui.h"
#include "qt/overviewpage.h"
#include "qt/sendcoinsdialog.h"
#include "qt/transactiontablemodel.h"
#include "qt/walletframe.h"
#include "qt/walletmodel.h"
#include "qt/walletview.h"
#include "qt/test/walletmodel_fixture.h"

#include "ui_interface.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QScrollArea>
#include <QLineEdit>
#include <QPointer>
#include <QProgressDialog>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>

#include <memory>
#include <vector>


namespace {
/** The page in the stack's place index: each sits in a scroll area of its own. */
QWidget* PageAt(const WalletView* view, int index)
{
    // Qt returns null for an index outside the stack and the cast keeps it null, so a missing
    // page, or one that is not in a scroll area, comes out as nullptr instead of being
    // dereferenced.
    const QScrollArea* area = qobject_cast<const QScrollArea*>(view->widget(index));
    return area ? area->widget() : nullptr;
}
} // namespace

namespace {

// Adds a main window and the two models to the wallet chain. The window starts without a wallet: a
// test adds one itself or calls AddDefault(). Passphrase requests go to a recording runner, so a
// test can check which mode was asked for without a dialog waiting for input.
class WalletFrameTest : public WalletModelChainTest
{
protected:
    // The window gets this as a raw pointer. TearDown() leaves it alone, so it outlives the
    // window.
    std::unique_ptr<const NetworkStyle> style;
    std::unique_ptr<NorvaneGUI> gui;
    std::unique_ptr<ClientModel> clientModel;
    std::unique_ptr<WalletModel> walletModel;
    // The stored setting as it was before the test; an invalid QVariant means that the key was
    // absent.
    QVariant masternodesTabSaved;

    // One call of the passphrase runner: the mode asked for and the model it was asked for.
    struct Passphrase {
        int nMode;
        WalletModel* model;
    };
    std::vector<Passphrase> vPassphrase;
    WalletView::PassphraseRunner runnerSaved;

    // The base goes first because it creates the wallet that the wallet model is built on.
    void SetUp() override
    {
        WalletModelChainTest::SetUp();
        masternodesTabSaved = QSettings().value("fShowMasternodesTab");
        // A value left in the settings would give the view a sixth page, while most of these tests
        // rely on five. The test that wants the masternode page sets the key itself.
        QSettings().remove("fShowMasternodesTab");
        // The runner captures this fixture, so it must be swapped out again before the fixture
        // ends; the previous runner is kept for that.
        runnerSaved = WalletView::setPassphraseRunner(
            [this](QWidget*, int nMode, WalletModel* model) { vPassphrase.push_back({nMode, model}); });
        clientModel.reset(new ClientModel(nullptr));
        walletModel.reset(new WalletModel(wallet, nullptr));
        // With the model's timer stopped, no balance poll runs in the middle of a test's event
        // processing.
        walletModel->findChild<QTimer*>()->stop();
        style.reset(NetworkStyle::instantiate("regtest"));
        gui.reset(new NorvaneGUI(style.get()));
    }

    // Takes things down in the reverse order of use: the window with its views, then the models
    // they point to, and last, in the base, the wallet under the wallet model.
    void TearDown() override
    {
        gui.reset();
        walletModel.reset();
        clientModel.reset();
        WalletView::setPassphraseRunner(runnerSaved);
        // Choosers set by the tests capture local variables by reference, which are gone once the
        // test body has returned, so none may stay installed.
        WalletView::setBackupFileChooser(WalletView::BackupFileChooser());
        // An absent key is removed again, not written back as an empty value.
        if (masternodesTabSaved.isValid())
            QSettings().setValue("fShowMasternodesTab", masternodesTabSaved);
        else
            QSettings().remove("fShowMasternodesTab");
        // This deletes the wallet, so the wallet model has to be gone by now.
        WalletModelChainTest::TearDown();
    }

    /** The window's frame, holding the wallet as its one, current wallet. */
    WalletFrame& AddDefault()
    {
        // Must come before addWallet(): a frame without a client model refuses the wallet.
        gui->setClientModel(clientModel.get());
        // EXPECT and not ASSERT, because a fatal assertion returns void and cannot be used in a
        // function that returns a reference.
        EXPECT_TRUE(gui->addWallet(NorvaneGUI::DEFAULT_WALLET, walletModel.get()));
        EXPECT_TRUE(gui->setCurrentWallet(NorvaneGUI::DEFAULT_WALLET));
        return *gui->findChild<WalletFrame*>();
    }
};

// One emission of the view's message signal, unpacked from the spy's variants.
struct Message {
    QString strTitle, strText;
    unsigned int nStyle;
};

// The spy holds each emission as a list of variants in the signal's argument order: title, text,
// style.
std::vector<Message> Messages(const QSignalSpy& spy)
{
    std::vector<Message> v;
    for (const QList<QVariant>& args : spy)
        v.push_back({args[0].toString(), args[1].toString(), args[2].toUInt()});
    return v;
}

} // namespace

// Works on a second frame, a child of the window but on the stack: it is destroyed when the body
// ends, before TearDown() deletes the window, and so is not deleted twice.
TEST_F(WalletFrameTest, AddingAndChoosingWallets)
{
    WalletFrame frame(gui.get());
    QLabel* placeholder = qobject_cast<QLabel*>(frame.currentWidget());
    ASSERT_NE(nullptr, placeholder);
    EXPECT_EQ("No wallet has been loaded.", placeholder->text().toStdString());
    EXPECT_EQ(Qt::AlignCenter, placeholder->alignment());

    // Without a wallet the wallet commands reach nothing.
    int nChooser = 0;
    // The empty name stands for a cancelled dialog; the counter tells whether a backup got as far
    // as asking for a file.
    WalletView::setBackupFileChooser([&](QWidget*) {
        nChooser++;
        return QString();
    });
    frame.backupWallet();
    frame.encryptWallet(true);
    frame.lockWallet();
    EXPECT_EQ(0, nChooser);
    EXPECT_TRUE(vPassphrase.empty());
    EXPECT_FALSE(frame.handlePaymentRequest(SendCoinsRecipient()));

    // No wallet without a window, a node model or a wallet model.
    WalletFrame orphan(nullptr);
    // Each refusal below lacks one thing: this frame has a client model but no window, the next
    // call has a window but no client model, and the last has both but a null wallet model.
    orphan.setClientModel(clientModel.get());
    EXPECT_FALSE(orphan.addWallet("w", walletModel.get()));
    EXPECT_FALSE(frame.addWallet("w", walletModel.get()));
    frame.setClientModel(clientModel.get());
    EXPECT_FALSE(frame.addWallet("w", nullptr));
    // The refused calls left no entry behind under the name.
    EXPECT_FALSE(frame.setCurrentWallet("w"));

    // A view added after the out-of-sync warning starts with it; adding does not show it.
    frame.showOutOfSyncWarning(true);
    ASSERT_TRUE(frame.addWallet("w", walletModel.get()));
    WalletView* view = frame.view("w");
    ASSERT_NE(nullptr, view);
    // Adding alone does not switch pages; the placeholder stays until setCurrentWallet().
    EXPECT_EQ(placeholder, frame.currentWidget());
    EXPECT_TRUE(view->overview()->isOutOfSyncWarningShown());
    EXPECT_EQ(view->overview(), view->currentPage());
    // A name in use is refused and the view already there is kept, not replaced.
    EXPECT_FALSE(frame.addWallet("w", walletModel.get()));
    EXPECT_EQ(view, frame.view("w"));

    // Becoming current re-announces the encryption status to the window.
    QSignalSpy spyStatus(view, &WalletView::encryptionStatusChanged);
    ASSERT_TRUE(frame.setCurrentWallet("w"));
    EXPECT_EQ(view, frame.currentWidget());
    // The spy was attached after the wallet was added, so this one emission comes from
    // setCurrentWallet().
    ASSERT_EQ(1, spyStatus.count());
    EXPECT_EQ(WalletModel::Unencrypted, spyStatus[0][0].toInt());
    frame.showOutOfSyncWarning(false);
    EXPECT_FALSE(view->overview()->isOutOfSyncWarningShown());

    // The pages in their order; without the masternode tab no masternode page.
    EXPECT_EQ(5, view->count());
    EXPECT_EQ(view->overview(), PageAt(view, 0));
    EXPECT_EQ(view->transactions(), PageAt(view, 1));
    EXPECT_EQ(view->receive(), PageAt(view, 2));
    EXPECT_EQ(view->send(), PageAt(view, 3));
    EXPECT_EQ(view->explorer(), PageAt(view, 4));
    // The view's explorer is embedded as a page, unlike the main window's own explorer, which is a
    // separate window.
    EXPECT_FALSE(view->explorer()->isWindow());
    // SetUp() removed the setting, so no masternode page was made.
    EXPECT_EQ(nullptr, view->masternodes());
    QLabel* sumLabel = view->transactions()->findChild<QLabel*>("transactionSumLabel");
    ASSERT_NE(nullptr, sumLabel);
    EXPECT_EQ("Selected amount:", sumLabel->text().toStdString());

    // The order of the rows matters. The masternode row expects the transactions page because the
    // row before it went there: without a masternode page the command leaves the current page as
    // it is.
    const struct {
        void (WalletFrame::*pfn)();
        QWidget* page;
    } pages[] = {
        {&WalletFrame::gotoHistoryPage, view->transactions()},
        {&WalletFrame::gotoMasternodePage, view->transactions()},
        {&WalletFrame::gotoReceiveCoinsPage, view->receive()},
        {&WalletFrame::gotoBlockExplorerPage, view->explorer()},
        {&WalletFrame::gotoOverviewPage, view->overview()},
    };
    for (const auto& p : pages) {
        (frame.*p.pfn)();
        EXPECT_EQ(p.page, view->currentPage()) << p.page->metaObject()->className();
    }
    // An empty address opens the send page with the pay-to field blank; the later call with an
    // address fills the same field.
    frame.gotoSendCoinsPage("");
    EXPECT_EQ(view->send(), view->currentPage());
    QLineEdit* payTo = view->send()->findChild<QLineEdit*>("payTo");
    ASSERT_NE(nullptr, payTo);
    EXPECT_EQ("", payTo->text().toStdString());
    frame.gotoSendCoinsPage(QString::fromStdString(addrMine.ToString()));
    EXPECT_EQ(addrMine.ToString(), payTo->text().toStdString());

    view->trxAmount("1.5 TLX");
    EXPECT_EQ("1.5 TLX", view->transactions()->findChild<QLabel*>("transactionSum")->text().toStdString());

    // Taken out, the placeholder shows again and the commands reach nothing.
    EXPECT_TRUE(frame.removeWallet("w"));
    // The first removal dropped the name, so a second one finds nothing and reports false.
    EXPECT_FALSE(frame.removeWallet("w"));
    EXPECT_EQ(placeholder, frame.currentWidget());
    // Removal takes the view out of the stack but does not delete it. It stays a child of the
    // frame, so the pointer is still valid here.
    EXPECT_TRUE(frame.isAncestorOf(view));
    frame.lockWallet();
}

TEST_F(WalletFrameTest, MasternodePageWithItsTab)
{
    // Written before the view is constructed, since the page set is checked right after
    // construction. TearDown() puts the stored value back.
    QSettings().setValue("fShowMasternodesTab", true);
    WalletView view;
    ASSERT_NE(nullptr, view.masternodes());
    EXPECT_EQ(6, view.count());
    // The masternode page comes after the five others, so their indexes stay the same with or
    // without it.
    EXPECT_EQ(view.masternodes(), PageAt(&view, 5));
    view.gotoMasternodePage();
    EXPECT_EQ(view.masternodes(), view.currentPage());
}

TEST_F(WalletFrameTest, AddressBooksFromTheFileMenu)
{
    WalletFrame& frame = AddDefault();
    WalletView* view = frame.view(NorvaneGUI::DEFAULT_WALLET);
    ASSERT_NE(nullptr, view);
    {
        LOCK(wallet->cs_wallet);
        // Any key id will do, as the sending tab needs only an entry with the purpose "send". The
        // receiving tab's entry, "mine", comes from the base fixture.
        wallet->SetAddressBook(CKeyID(uint160(1)), "a shop", "send");
    }
    // The wallet's notice reaches the address table through a queued call, so the new row is there
    // only after events have run.
    ProcessEvents();

    // The label is the one row each tab should list. The delete button is offered for sending
    // addresses only.
    const struct {
        const char* strAction;
        const char* strTitle;
        const char* strLabel;
        bool fDelete;
    } cases[] = {
        {"usedSendingAddressesAction", "Sending addresses", "a shop", true},
        {"usedReceivingAddressesAction", "Receiving addresses", "mine", false},
    };
    for (const auto& c : cases) {
        QAction* action = gui->findChild<QAction*>(c.strAction);
        ASSERT_NE(nullptr, action) << c.strAction;
        EXPECT_TRUE(action->isEnabled()) << c.strAction;
        action->trigger();
        QList<AddressBookPage*> pages = view->findChildren<AddressBookPage*>();
        // Also checks the round before: had the first page survived its closing, the second round
        // would find two.
        ASSERT_EQ(1, pages.size()) << c.strAction;
        AddressBookPage* page = pages[0];
        // Shown without blocking, in editing mode: a list to work on, not a chooser.
        EXPECT_TRUE(page->isVisible()) << c.strAction;
        EXPECT_FALSE(page->isModal()) << c.strAction;
        EXPECT_EQ(c.strTitle, page->windowTitle().toStdString());
        QPushButton* closeButton = page->findChild<QPushButton*>("closeButton");
        ASSERT_NE(nullptr, closeButton);
        EXPECT_EQ("C&lose", closeButton->text().toStdString()) << c.strAction;
        // isHidden() reports whether the button itself was hidden, whatever the state of its
        // parents.
        EXPECT_FALSE(page->findChild<QPushButton*>("exportButton")->isHidden()) << c.strAction;
        EXPECT_EQ(c.fDelete, !page->findChild<QPushButton*>("deleteAddress")->isHidden()) << c.strAction;
        // Bound to the wallet's own address list, its tab's rows only.
        QTableView* table = page->findChild<QTableView*>("tableView");
        ASSERT_NE(nullptr, table);
        ASSERT_NE(nullptr, table->model());
        std::vector<std::string> vLabels;
        for (int i = 0; i < table->model()->rowCount(); i++)
            vLabels.push_back(table->model()->index(i, AddressTableModel::Label).data().toString().toStdString());
        // Comparing the whole list shows both that the expected row is there and that no row of
        // the other tab slipped in.
        EXPECT_EQ(std::vector<std::string>{c.strLabel}, vLabels) << c.strAction;
        // Gone when closed.
        QPointer<AddressBookPage> guard(page);
        page->close();
        // Closing only schedules the deletion, and a plain processEvents() at this level does not
        // carry it out, so the deferred deletes are sent explicitly. The QPointer turns null once
        // the page is destroyed.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(guard.isNull()) << c.strAction;
    }
}

TEST_F(WalletFrameTest, OneNoticePerNewTransactionNoneInARescanOrReplay)
{
    WalletFrame& frame = AddDefault();
    WalletView* view = frame.view(NorvaneGUI::DEFAULT_WALLET);
    ASSERT_NE(nullptr, view);
    // As the program registers it, so that the spy can keep the amount.
    qRegisterMetaType<CAmount>("CAmount");
    QSignalSpy spy(view, &WalletView::incomingTransaction);
    TransactionTableModel* table = walletModel->getTransactionTableModel();

    // One transaction paying the wallet in three outputs: three rows, one notice for the first.
    int nInserts = 0;
    QObject::connect(table, &QAbstractItemModel::rowsInserted, [&]() { nInserts++; });
    // The transaction has a fourth output, the rest of the premine, but that pays the chain's own
    // script and gives the wallet no row.
    const CTransaction tx = Fund({3 * COIN, 4 * COIN, 5 * COIN});
    ProcessEvents();
    // The three rows arrive in a single insertion.
    EXPECT_EQ(1, nInserts);
    ASSERT_EQ(1, spy.count());
    int nRow = -1;
    // Stops at the first row with this hash. The rows share one hash, and the notice has to match
    // the first of them, the output of 3 coins.
    for (int i = 0; i < table->rowCount(); i++)
        if (table->index(i, 0).data(TransactionTableModel::TxHashRole).toString().toStdString() == tx.GetHash().GetHex()) {
            nRow = i;
            break;
        }
    ASSERT_GE(nRow, 0);
    const QList<QVariant>& args = spy[0];
    EXPECT_EQ(table->index(nRow, TransactionTableModel::Date).data().toString(), args[0].toString());
    EXPECT_EQ(0, args[1].toInt());
    // The edit role gives the raw number, where the display role gives formatted text.
    EXPECT_EQ(3 * COIN, table->index(nRow, TransactionTableModel::Amount).data(Qt::EditRole).toLongLong());
    EXPECT_EQ(3 * COIN, args[2].value<CAmount>()) << args[2].typeName();
    EXPECT_EQ(table->index(nRow, TransactionTableModel::Type).data().toString(), args[3].toString());
    // The address column shows the label.
    EXPECT_EQ(table->index(nRow, TransactionTableModel::ToAddress).data().toString(), args[4].toString());
    // The label the base fixture gave the wallet's address.
    EXPECT_EQ("mine", args[4].toString().toStdString());

    // A second transaction, a second notice.
    Fund({COIN});
    ProcessEvents();
    EXPECT_EQ(2, spy.count());

    // During a rescan the rows are held back; the progress dialog stands meanwhile. A replay of
    // many held notices afterwards announces nothing.
    spy.clear();
    {
        LOCK(wallet->cs_wallet);
        // Progress 0 marks the start of the rescan. Like the notices after it, it is queued and
        // takes effect at the next ProcessEvents(), in the order sent.
        wallet->ShowProgress("Rescanning...", 0);
    }
    const CTransaction txHeld = Fund({COIN});
    {
        LOCK(wallet->cs_wallet);
        // i runs from 1 to 10, so ten updates join what Fund() raised itself: at least eleven
        // notices are held for one transaction.
        for (int i = 1; i < 11; i++)
            wallet->NotifyTransactionChanged(wallet, txHeld.GetHash(), CT_UPDATED);
    }
    ProcessEvents();
    EXPECT_EQ(0, spy.count());
    ASSERT_NE(nullptr, view->progress());
    EXPECT_EQ("Rescanning...", view->progress()->labelText().toStdString());
    {
        LOCK(wallet->cs_wallet);
        // Progress 100 ends the rescan, which releases the held notices and closes the dialog.
        wallet->ShowProgress("Rescanning...", 100);
    }
    const int nInsertsBefore = nInserts;
    ProcessEvents();
    // Shows that the replay did insert rows. Without this check, the zero notices below could
    // simply mean that nothing had been replayed.
    EXPECT_GT(nInserts, nInsertsBefore);
    EXPECT_EQ(0, spy.count());
    EXPECT_EQ(nullptr, view->progress());

    // Afterwards notices flow again.
    Fund({COIN});
    ProcessEvents();
    // The spy was cleared before the rescan, so the count is 1 and not 3; the silence lasted only
    // for the replay.
    EXPECT_EQ(1, spy.count());
}

TEST_F(WalletFrameTest, ProgressDialog)
{
    WalletView view;
    // Only progress 0 opens the dialog. Values of 100 or 50 that arrive without one are ignored.
    view.showProgress("Rescanning...", 100);
    EXPECT_EQ(nullptr, view.progress());
    view.showProgress("Rescanning...", 50);
    EXPECT_EQ(nullptr, view.progress());
    view.showProgress("Rescanning...", 0);
    QProgressDialog* dialog = view.progress();
    ASSERT_NE(nullptr, dialog);
    EXPECT_EQ(Qt::ApplicationModal, dialog->windowModality());
    EXPECT_EQ(0, dialog->value());
    EXPECT_EQ(100, dialog->maximum());
    // Reaching the maximum must not close the dialog by itself; the view ends it when it is told
    // 100.
    EXPECT_FALSE(dialog->autoClose());
    view.showProgress("Rescanning...", 40);
    EXPECT_EQ(40, dialog->value());
    view.showProgress("Rescanning...", 100);
    // progress() is null at once, so the local dialog pointer must not be used from here on.
    EXPECT_EQ(nullptr, view.progress());
    view.showProgress("Rescanning...", 100);
    EXPECT_EQ(nullptr, view.progress());
    // Carries out deletions still pending, so that none is left for a later test.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST_F(WalletFrameTest, Backups)
{
    WalletFrame& frame = AddDefault();
    WalletView* view = frame.view(NorvaneGUI::DEFAULT_WALLET);
    ASSERT_NE(nullptr, view);
    QSignalSpy spy(view, &WalletView::message);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());

    const QString strWalletFile = QString::fromStdString((GetDataDir() / "wallet.dat").string());
    // Holds 15 bytes of text, so the size check below shows whether the file was really replaced
    // by the wallet's copy.
    QFile existing(dir.path() + "/old.dat");
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.write("an older backup");
    existing.close();

    // 0x10000402 in hexadecimal, written out so that a change to the flags that make up
    // STYLE_ERROR shows up here.
    const unsigned int STYLE_ERROR_BOX = 268436482;
    ASSERT_EQ(STYLE_ERROR_BOX, (unsigned int)CClientUIInterface::STYLE_ERROR);
    // The order matters: new.dat is written first, so the directory holds exactly new.dat and
    // old.dat after every case, the failed ones included.
    const struct {
        QString strFile;
        bool fOk;
    } cases[] = {
        {dir.path() + "/new.dat", true},
        // An existing file is replaced by a complete copy.
        {dir.path() + "/old.dat", true},
        // Never onto the wallet file itself, by whatever name.
        {strWalletFile, false},
        {QString::fromStdString(GetDataDir().string()) + "/./wallet.dat", false},
        // Nowhere to write.
        {dir.path() + "/no such directory/copy.dat", false},
    };
    QFile walletFile(strWalletFile);
    ASSERT_TRUE(walletFile.open(QIODevice::ReadOnly));
    // Taken before the first backup; each copy, and the wallet file at the end, must have this
    // size.
    const qint64 nWalletSize = walletFile.size();
    walletFile.close();
    // Qt reports size 0 for a file that does not exist, so an empty wallet file would let a
    // missing copy pass.
    ASSERT_GT(nWalletSize, 0);

    for (const auto& c : cases) {
        // Each case must raise exactly one message of its own.
        spy.clear();
        WalletView::setBackupFileChooser([&](QWidget*) { return c.strFile; });
        // Through the window's menu command.
        gui->findChild<QAction*>("backupWalletAction")->trigger();
        const std::vector<Message> v = Messages(spy);
        // Fatal, because the lines below read v[0].
        ASSERT_EQ(1u, v.size()) << c.strFile.toStdString();
        if (c.fOk) {
            EXPECT_EQ("Backup Successful", v[0].strTitle.toStdString());
            EXPECT_EQ("The wallet data was successfully saved to " + c.strFile.toStdString() + ".", v[0].strText.toStdString());
            EXPECT_EQ(0u, v[0].nStyle);
            QFile copy(c.strFile);
            EXPECT_EQ(nWalletSize, copy.size()) << c.strFile.toStdString();
        } else {
            EXPECT_EQ("Backup Failed", v[0].strTitle.toStdString());
            EXPECT_EQ("There was an error trying to save the wallet data to " + c.strFile.toStdString() + ".",
                      v[0].strText.toStdString());
            EXPECT_EQ(STYLE_ERROR_BOX, v[0].nStyle);
        }
        // The copy is written under a temporary name and renamed: none is left behind.
        EXPECT_EQ(QStringList() << "new.dat" << "old.dat", QDir(dir.path()).entryList(QDir::Files, QDir::Name))
            << c.strFile.toStdString();
    }
    // The wallet itself is untouched and still works.
    walletFile.open(QIODevice::ReadOnly);
    EXPECT_EQ(nWalletSize, walletFile.size());
    walletFile.close();
    {
        LOCK(wallet->cs_wallet);
        // The size alone says nothing about the wallet in memory; its address book must still
        // answer.
        EXPECT_TRUE(wallet->mapAddressBook.count(addrMine.Get()));
    }

    // A cancelled dialog says nothing.
    spy.clear();
    WalletView::setBackupFileChooser([](QWidget*) { return QString(); });
    view->backupWallet();
    EXPECT_EQ(0, spy.count());
}

TEST_F(WalletFrameTest, PassphraseAndLockCommands)
{
    WalletFrame& frame = AddDefault();
    WalletView* view = frame.view(NorvaneGUI::DEFAULT_WALLET);
    ASSERT_NE(nullptr, view);
    QSignalSpy spyStatus(view, &WalletView::encryptionStatusChanged);

    // Unencrypted: unlocking has nothing to do; encrypting and changing run their modes.
    frame.unlockWallet();
    // The runner is not even called: there is no passphrase to ask for.
    EXPECT_TRUE(vPassphrase.empty());
    frame.encryptWallet(true);
    frame.encryptWallet(false);
    frame.changePassphrase();
    ASSERT_EQ(3u, vPassphrase.size());
    // encryptWallet(true) runs mode 0, encryptWallet(false) mode 4 and changePassphrase() mode 3.
    // The runner only records, so the wallet stays unencrypted through all three.
    EXPECT_EQ(0, vPassphrase[0].nMode);
    EXPECT_EQ(4, vPassphrase[1].nMode);
    EXPECT_EQ(3, vPassphrase[2].nMode);
    EXPECT_EQ(walletModel.get(), vPassphrase[0].model);
    // Each encryption command re-announces the status.
    EXPECT_EQ(2, spyStatus.count());

    const SecureString strPass("correct horse");
    // Encrypted directly on the wallet, since the recording runner does not do it. This leaves the
    // wallet locked.
    ASSERT_TRUE(wallet->EncryptWallet(strPass));
    ProcessEvents();
    ASSERT_EQ(WalletModel::Locked, walletModel->getEncryptionStatus());
    vPassphrase.clear();
    frame.unlockWallet();
    ASSERT_EQ(1u, vPassphrase.size());
    // Unlocking runs mode 1.
    EXPECT_EQ(1, vPassphrase[0].nMode);

    // Unlocked for mixing and staking only: the dialog may unlock fully.
    ASSERT_TRUE(wallet->Unlock(strPass, true));
    vPassphrase.clear();
    frame.unlockWallet();
    // A mixing-only unlock does not count as unlocked here, so the request still goes out.
    EXPECT_EQ(1u, vPassphrase.size());

    // Fully unlocked: nothing to unlock; the lock command locks.
    ASSERT_TRUE(wallet->Lock());
    // Without the second argument the unlock is a full one; the wallet was locked first, so it
    // starts from the locked state.
    ASSERT_TRUE(wallet->Unlock(strPass));
    ASSERT_EQ(WalletModel::Unlocked, walletModel->getEncryptionStatus());
    vPassphrase.clear();
    frame.unlockWallet();
    EXPECT_TRUE(vPassphrase.empty());
    gui->findChild<QAction*>("lockWalletAction")->trigger();
    EXPECT_EQ(WalletModel::Locked, walletModel->getEncryptionStatus());

    // A model that needs an unlock asks through the view.
    vPassphrase.clear();
    // The lock command just before left the wallet locked, so the request does not end early as it
    // would on an unlocked wallet.
    Q_EMIT walletModel->requireUnlock();
    EXPECT_EQ(1u, vPassphrase.size());
}

TEST_F(WalletFrameTest, WindowPassesPagesToTheFrame)
{
    gui->setClientModel(clientModel.get());
    ASSERT_TRUE(gui->addWallet(NorvaneGUI::DEFAULT_WALLET, walletModel.get()));
    ASSERT_TRUE(gui->setCurrentWallet(NorvaneGUI::DEFAULT_WALLET));
    WalletFrame* frame = gui->findChild<WalletFrame*>();
    ASSERT_NE(nullptr, frame);
    WalletView* view = frame->view(NorvaneGUI::DEFAULT_WALLET);
    ASSERT_NE(nullptr, view);
    EXPECT_EQ(view, frame->currentWidget());

    gui->findChild<QAction*>("historyAction")->trigger();
    EXPECT_EQ(view->transactions(), view->currentPage());
    gui->findChild<QAction*>("receiveCoinsAction")->trigger();
    EXPECT_EQ(view->receive(), view->currentPage());
    // Called on the frame because the menu's explorer action opens the separate window instead, as
    // checked further down.
    frame->gotoBlockExplorerPage();
    EXPECT_EQ(view->explorer(), view->currentPage());
    gui->findChild<QAction*>("sendCoinsAction")->trigger();
    EXPECT_EQ(view->send(), view->currentPage());
    gui->gotoOverviewPage();
    EXPECT_EQ(view->overview(), view->currentPage());
    // The send page takes every payment request.
    EXPECT_TRUE(gui->handlePaymentRequest(SendCoinsRecipient()));

    // The explorer window of the menu is a window of its own, a child of the main window.
    BlockExplorer* explorerWindow = nullptr;
    // The search goes through all descendants and so also finds the explorer page inside the
    // wallet view. The parent tells the two apart.
    for (BlockExplorer* e : gui->findChildren<BlockExplorer*>())
        if (e->parent() == gui.get()) explorerWindow = e;
    ASSERT_NE(nullptr, explorerWindow);
    EXPECT_TRUE(explorerWindow->isWindow());
    gui->findChild<QAction*>("openBlockExplorerAction")->trigger();
    EXPECT_TRUE(explorerWindow->isVisible());
    explorerWindow->hide();

    // The frame forgets its views, but the view object lives on as its child, which lets the calls
    // at the end use the pointer.
    gui->removeAllWallets();
    EXPECT_EQ(nullptr, frame->view(NorvaneGUI::DEFAULT_WALLET));
    EXPECT_NE(view, frame->currentWidget());
    // The window lets go of the client model before that is destroyed below.
    gui->setClientModel(nullptr);

    // At shutdown the models go after the views let go of them: the view, still a child of the
    // frame, no longer reaches them.
    walletModel.reset();
    // TearDown() resets both pointers again, which does nothing on empty ones.
    clientModel.reset();
    int nChooser = 0;
    WalletView::setBackupFileChooser([&](QWidget*) {
        nChooser++;
        return QString();
    });
    // With its models gone, each of these calls has to return before using one. The backup must
    // stop before it asks for a file name, and the unlock and encrypt commands before they reach
    // the runner.
    view->backupWallet();
    view->lockWallet();
    view->unlockWallet();
    view->encryptWallet(true);
    // The invalid index names no row; the call must return without looking one up.
    view->processNewTransaction(QModelIndex(), 0, 0);
    EXPECT_EQ(0, nChooser);
    EXPECT_TRUE(vPassphrase.empty());
}
