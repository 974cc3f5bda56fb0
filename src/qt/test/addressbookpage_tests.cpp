// The address book page in both modes with its editor, and the CSV export of the list.

#include "qt/addressbookpage.h"
#include "qt/addresstablemodel.h"
#include "qt/csvmodelwriter.h"
#include "qt/editaddressdialog.h"
#include "qt/guifiledialog.h"
#include "qt/guimessagebox.h"
#include "qt/qvalidatedlineedit.h"
#include "qt/walletmodel.h"
#include "qt/test/qtprinters.h"
#include "qt/test/walletmodel_fixture.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDialogButtonBox>
#include <QFile>
#include <QMenu>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>

namespace {

// A file that can't be opened yields the marker "(unreadable)", so a missing export fails the
// comparison visibly instead of passing for an empty file. The file is opened without text
// translation, so the line breaks are compared exactly as written.
QString ReadFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return QString("(unreadable)");
    return QString::fromUtf8(file.readAll());
}

// Drives one writer over rows chosen so that each holds a different quoting case, then reuses the
// same path for a header-only export, and last tries a path whose directory does not exist.
TEST(CSVModelWriter, QuotesEscapesAndDefusesFormulas)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QStandardItemModel model(0, 3);
    const QList<QVariant> vRows[] = {
        {QString("plain"), 42, QString("a\"b")},
        {QString("with, comma"), QString("line\nbreak"), QVariant()},
        {QString("=HYPERLINK(\"x\")"), QString("+1"), QString("-2+A1")},
        {QString("@SUM(A1)"), QString("a=b"), QString(" =not first")},
    };
    for (const QList<QVariant>& row : vRows) {
        QList<QStandardItem*> items;
        for (const QVariant& v : row) {
            QStandardItem* item = new QStandardItem;
            // Setting the QVariant itself keeps 42 a number and the empty QVariant a null. The
            // expected text then shows how the writer turns both into text: "42" and an empty
            // quoted field.
            item->setData(v, Qt::EditRole);
            items.append(item);
        }
        // appendRow hands the items to the model, which deletes them; nothing here frees them.
        model.appendRow(items);
    }
    const QString path = dir.filePath("out.csv");
    CSVModelWriter writer(path);
    writer.setModel(&model);
    writer.addColumn("First", 0, Qt::EditRole);
    writer.addColumn("Sec\"ond", 1, Qt::EditRole);
    writer.addColumn("Third", 2, Qt::EditRole);
    ASSERT_TRUE(writer.write());
    // Header names are escaped like cells: Sec"ond becomes "Sec""ond". For =HYPERLINK("x") an
    // apostrophe goes in front and the inner quotes are doubled. "+1" parses as a number and stays
    // bare, while "-2+A1" does not and gets the apostrophe. In "a=b" and " =not first" the sign is
    // not the first character, so both pass unchanged.
    EXPECT_EQ(ReadFile(path),
              QString("\"First\",\"Sec\"\"ond\",\"Third\"\n"
                      "\"plain\",\"42\",\"a\"\"b\"\n"
                      "\"with, comma\",\"line\nbreak\",\"\"\n"
                      // A plain number stays a number; anything else starting like a formula is defused.
                      "\"'=HYPERLINK(\"\"x\"\")\",\"+1\",\"'-2+A1\"\n"
                      "\"'@SUM(A1)\",\"a=b\",\" =not first\"\n"));

    // No model: the header alone; an existing file is truncated.
    CSVModelWriter empty(path);
    empty.addColumn("Only", 0, Qt::EditRole);
    ASSERT_TRUE(empty.write());
    EXPECT_EQ(ReadFile(path), QString("\"Only\"\n"));

    // The writer does not create the missing parent directory, so opening the file fails and
    // write() has to report it by returning false.
    CSVModelWriter nowhere(dir.filePath("missing/out.csv"));
    nowhere.setModel(&model);
    EXPECT_FALSE(nowhere.write());
    EXPECT_FALSE(QFile::exists(dir.filePath("missing/out.csv")));
}

/** A fixed address (not random, so that exported text can be written out in full). */
QString FixedAddress(unsigned char fill)
{
    // A key id is 160 bits, hence 20 bytes, all set to fill. The same fill gives the same address
    // on each call, so a test can call this again instead of keeping the string, and different
    // fills give different addresses.
    return QString::fromStdString(CNorvaneAddress(CKeyID(uint160(std::vector<unsigned char>(20, fill)))).ToString());
}

// Fixture with a real wallet model on the test wallet. Message boxes are answered by a callback
// and recorded, so no test waits for a user, and editors are driven from inside their own modal
// loop by WithEditor.
class AddressBookPageTest : public WalletModelChainTest
{
protected:
    std::unique_ptr<WalletModel> model;
    // Obtained from model and never deleted here; not to be used once model has been reset.
    AddressTableModel* table = nullptr;
    QString strMine;
    // Requests in the order they were raised. TakeBox empties the list, so a later check for an
    // empty list covers just what happened since.
    std::vector<GUIMessageBox::Request> vBoxes;

    void SetUp() override
    {
        // The base class goes first because the lines below already use its wallet and addrMine.
        WalletModelChainTest::SetUp();
        model.reset(new WalletModel(wallet, nullptr));
        // Stops the model's timer so that no periodic work runs while a test spins the event loop.
        // findChild returns null when there is no such child, so this line depends on the model
        // having a QTimer below it.
        model->findChild<QTimer*>()->stop();
        table = model->getAddressTableModel();
        strMine = QString::fromStdString(addrMine.ToString());
        // The callback captures this and is held outside the fixture, which is why TearDown has to
        // replace it before the fixture is destroyed.
        GUIMessageBox::setAnswerer([this](const GUIMessageBox::Request& r) {
            vBoxes.push_back(r);
            return QMessageBox::Ok;
        });
    }

    void TearDown() override
    {
        // Both answerers outlive a single test unless cleared, and they refer to the fixture or to
        // local variables of a test body. They go first, so that nothing below can call into them.
        GUIMessageBox::setAnswerer({});
        GUIFileDialog::setAnswerer({});
        // The model was built on the wallet, so it is destroyed before the base class tears the
        // wallet down.
        model.reset();
        WalletModelChainTest::TearDown();
    }

    /**
     * Runs action, which opens an editor modally, and drives that editor with drive once it is up;
     * drive returns once the editor has closed, or gives up after the bounded wait.
     */
    static void WithEditor(const std::function<void()>& action, const std::function<void(EditAddressDialog&)>& drive)
    {
        // action does not return while the editor is open, so the driving has to happen inside the
        // editor's modal event loop. The timer is started beforehand and fires in that loop; all
        // state is local, as the timer does not outlive this call.
        bool fDriven = false;
        int nTries = 0;
        QTimer timer;
        timer.setInterval(5);
        QObject::connect(&timer, &QTimer::timeout, [&]() {
            // drive may spin the event loop itself, and the timer keeps firing meanwhile. The flag
            // is set before drive is called, so a nested tick returns here instead of driving the
            // same editor twice.
            if (fDriven) return;
            // Gives null both when no modal widget is up and when the active one is some other
            // kind of dialog; either counts as a miss.
            EditAddressDialog* dlg = qobject_cast<EditAddressDialog*>(QApplication::activeModalWidget());
            if (!dlg) {
                // Bounded: an editor that never opens ends the test's wait rather than hanging it.
                if (++nTries > 400) timer.stop();
                // At one tick per 5 ms, 400 misses are about two seconds; the 401st stops the
                // timer.
                return;
            }
            fDriven = true;
            drive(*dlg);
            // Whatever the driver left open is cancelled, so that the modal loop ends.
            if (dlg->isVisible()) dlg->reject();
        });
        timer.start();
        action();
        timer.stop();
        // Also catches an action that returned without opening anything, in which case no check
        // inside drive has run.
        EXPECT_TRUE(fDriven) << "no editor opened";
    }

    // Types through key events, as a user would, so the fields' own input handling takes part. A
    // disabled address field is left untouched, which is why callers working on receiving
    // addresses pass an empty QString.
    static void Fill(EditAddressDialog& dlg, const QString& label, const QString& address)
    {
        QLineEdit* labelEdit = dlg.findChild<QLineEdit*>("labelEdit");
        QValidatedLineEdit* addressEdit = dlg.findChild<QValidatedLineEdit*>("addressEdit");
        labelEdit->clear();
        QTest::keyClicks(labelEdit, label);
        if (addressEdit->isEnabled()) {
            addressEdit->clear();
            QTest::keyClicks(addressEdit, address);
        }
    }

    // Goes through the real button, so the dialog's own acceptance code decides whether it closes.
    // Callers check the outcome right after, relying on that code having run before click()
    // returns.
    static void ClickOk(QDialog& dlg) { dlg.findChild<QDialogButtonBox*>("buttonBox")->button(QDialogButtonBox::Ok)->click(); }

    // This and the next two helpers look widgets up by object name and return null for an unknown
    // one. Most callers dereference the result directly, so renaming a widget in the page breaks
    // the tests here.
    static QPushButton* Button(AddressBookPage& page, const char* name) { return page.findChild<QPushButton*>(name); }
    static QTableView* Table(AddressBookPage& page) { return page.findChild<QTableView*>("tableView"); }
    static QAction* Action(AddressBookPage& page, const char* name) { return page.findChild<QAction*>(name); }

    /** The rows on screen: label (edit role) and address. */
    static std::vector<std::pair<QString, QString>> Rows(AddressBookPage& page)
    {
        std::vector<std::pair<QString, QString>> vRows;
        // Reads the view's model, not the table behind it, so the result reflects the page's
        // filter and sort order. The edit role gives an empty label as empty, without the "(no
        // label)" placeholder.
        QAbstractItemModel* m = Table(page)->model();
        for (int i = 0; i < m->rowCount(); i++)
            vRows.emplace_back(m->index(i, 0).data(Qt::EditRole).toString(), m->index(i, 1).data(Qt::EditRole).toString());
        return vRows;
    }

    // Expects exactly one box since the last call and returns its title and text. With none
    // recorded it reports the failure and returns an empty pair rather than reading from an empty
    // list. Check the icon before calling this, as the list is cleared.
    std::pair<std::string, std::string> TakeBox()
    {
        EXPECT_EQ(vBoxes.size(), 1u);
        if (vBoxes.empty()) return {};
        const GUIMessageBox::Request r = vBoxes.back();
        vBoxes.clear();
        return {r.strTitle.toStdString(), r.strText.toStdString()};
    }
};

// Takes one sending entry through its life on the page: added, copied, refused as a duplicate,
// edited, and deleted. The steps build on each other, so their order matters.
TEST_F(AddressBookPageTest, SendingListForEditing)
{
    AddressBookPage page(AddressBookPage::ForEditing, AddressBookPage::SendingTab, nullptr);
    page.setModel(table);
    EXPECT_EQ(page.windowTitle(), QString("Sending addresses"));
    // The page is never shown in this test, so isVisible() would be false for any button.
    // isHidden() tells whether the button itself was hidden.
    EXPECT_FALSE(Button(page, "exportButton")->isHidden());
    EXPECT_FALSE(Button(page, "deleteAddress")->isHidden());
    EXPECT_EQ(Button(page, "closeButton")->text(), QString("C&lose"));
    // Only sending rows show: the wallet's own receiving address is not listed.
    EXPECT_TRUE(Rows(page).empty());
    EXPECT_FALSE(Button(page, "copyAddress")->isEnabled());
    EXPECT_FALSE(Button(page, "deleteAddress")->isEnabled());
    EXPECT_TRUE(page.findChild<QMenu*>("contextMenu")->actions().contains(Action(page, "deleteAction")));

    const QString strShop = FixedAddress(1);
    WithEditor([&]() { Button(page, "newAddress")->click(); },
               [&](EditAddressDialog& dlg) {
                   EXPECT_EQ(dlg.windowTitle(), QString("New sending address"));
                   Fill(dlg, "shop", strShop);
                   ClickOk(dlg);
                   EXPECT_TRUE(vBoxes.empty());
                   EXPECT_EQ(dlg.result(), QDialog::Accepted);
               });
    // The new entry goes to the wallet and reaches the table as a queued notification, so the row
    // is there only after the event loop has run.
    ProcessEvents();
    ASSERT_EQ(Rows(page), (std::vector<std::pair<QString, QString>>{{"shop", strShop}}));
    // The new row is selected once it arrives.
    ASSERT_EQ(Table(page)->selectionModel()->selectedRows().size(), 1);
    EXPECT_TRUE(Button(page, "copyAddress")->isEnabled());
    EXPECT_TRUE(Button(page, "deleteAddress")->isEnabled());
    Button(page, "copyAddress")->click();
    EXPECT_EQ(QApplication::clipboard()->text(), strShop);
    Action(page, "copyLabelAction")->trigger();
    EXPECT_EQ(QApplication::clipboard()->text(), QString("shop"));

    // Refused additions: explained, and the editor stays open with what was typed.
    struct Refusal {
        QString address;
        std::string text;
    };
    // "1111" consists of Base58 characters only, so it is refused for more than a wrong alphabet.
    const Refusal refusals[] = {
        {strShop, "The entered address \"" + strShop.toStdString() + "\" is already in the address book."},
        {"1111", "The entered address \"1111\" is not a valid TLX address."},
    };
    for (const Refusal& r : refusals) {
        WithEditor([&]() { Button(page, "newAddress")->click(); },
                   [&](EditAddressDialog& dlg) {
                       Fill(dlg, "again", r.address);
                       ClickOk(dlg);
                       EXPECT_EQ(vBoxes.size(), 1u);
                       if (!vBoxes.empty()) {
                           EXPECT_EQ(vBoxes[0].icon, QMessageBox::Warning);
                       }
                       EXPECT_EQ(TakeBox(), std::make_pair(std::string("New sending address"), r.text));
                       // The refusal must not close the editor. WithEditor cancels it afterwards,
                       // so nothing from this round reaches the list.
                       EXPECT_TRUE(dlg.isVisible());
                       EXPECT_EQ(dlg.findChild<QLineEdit*>("labelEdit")->text(), QString("again"));
                   });
    }
    ProcessEvents();
    EXPECT_EQ(Rows(page).size(), 1u);

    // Editing: a move onto an address already in the book is refused with the warning and the
    // editor stays; a move to a new address with a new label goes through.
    const QString strMoved = FixedAddress(2);
    // Pass 0 is refused and then cancelled, leaving the entry as it was; that is why both passes
    // can start with the same checks for "shop" and strShop.
    for (int pass = 0; pass < 2; pass++) {
        Table(page)->selectRow(0);
        WithEditor([&]() { Action(page, "editAction")->trigger(); },
                   [&](EditAddressDialog& dlg) {
                       EXPECT_EQ(dlg.windowTitle(), QString("Edit sending address"));
                       EXPECT_EQ(dlg.findChild<QLineEdit*>("labelEdit")->text(), QString("shop"));
                       EXPECT_EQ(dlg.findChild<QLineEdit*>("addressEdit")->text(), strShop);
                       if (pass == 0) {
                           // strMine is a receiving address and not listed on this page, yet it
                           // counts as a duplicate: the check covers the whole book, not just the
                           // rows on screen.
                           Fill(dlg, "shop", strMine);
                           ClickOk(dlg);
                           EXPECT_EQ(TakeBox(), std::make_pair(std::string("Edit sending address"),
                                                               "The entered address \"" + strMine.toStdString() + "\" is already in the address book."));
                           EXPECT_TRUE(dlg.isVisible());
                       } else {
                           Fill(dlg, "corner shop", strMoved);
                           ClickOk(dlg);
                           EXPECT_TRUE(vBoxes.empty());
                           EXPECT_EQ(dlg.result(), QDialog::Accepted);
                           EXPECT_EQ(dlg.getAddress(), strMoved);
                       }
                   });
        ProcessEvents();
    }
    EXPECT_EQ(Rows(page), (std::vector<std::pair<QString, QString>>{{"corner shop", strMoved}}));

    // An emptied address field is not saved.
    Table(page)->selectRow(0);
    WithEditor([&]() { Action(page, "editAction")->trigger(); },
               [&](EditAddressDialog& dlg) {
                   dlg.findChild<QLineEdit*>("addressEdit")->clear();
                   ClickOk(dlg);
                   EXPECT_EQ(TakeBox(), std::make_pair(std::string("Edit sending address"),
                                                       std::string("The entered address \"\" is not a valid TLX address.")));
                   EXPECT_TRUE(dlg.isVisible());
               });
    ProcessEvents();

    // An insertion the page did not ask for leaves the selection where it was.
    Table(page)->selectRow(0);
    // Goes to the table directly, bypassing the page's New button. "zoo" sorts after "corner
    // shop", and the selection is checked by address rather than by row number.
    ASSERT_FALSE(table->addRow(AddressTableModel::Send, "zoo", FixedAddress(8)).isEmpty());
    ProcessEvents();
    // The argument is the column of the returned indexes: 1 is the address.
    const QModelIndexList selected = Table(page)->selectionModel()->selectedRows(1);
    ASSERT_EQ(selected.size(), 1);
    EXPECT_EQ(selected[0].data().toString(), strMoved);

    // Delete, without a question.
    Button(page, "deleteAddress")->click();
    ProcessEvents();
    EXPECT_EQ(Rows(page), (std::vector<std::pair<QString, QString>>{{"zoo", FixedAddress(8)}}));
    // Asks the underlying table, so the entry is really gone and not merely filtered out of the
    // view.
    EXPECT_EQ(table->lookupAddress(strMoved), -1);
    EXPECT_TRUE(vBoxes.empty());
}

// Covers the page as a chooser (closing with and without a selection, and by double click), then
// the receiving list in editing mode, where rows can be added and relabelled but not deleted.
TEST_F(AddressBookPageTest, ReceivingListForSelection)
{
    AddressBookPage page(AddressBookPage::ForSelection, AddressBookPage::ReceivingTab, nullptr);
    page.setModel(table);
    EXPECT_EQ(page.windowTitle(), QString("Choose the address to receive coins with"));
    EXPECT_TRUE(Button(page, "exportButton")->isHidden());
    EXPECT_TRUE(Button(page, "deleteAddress")->isHidden());
    EXPECT_EQ(Button(page, "closeButton")->text(), QString("C&hoose"));
    // The action is left out of the menu but still exists, as the isEnabled() check below needs
    // it.
    EXPECT_FALSE(page.findChild<QMenu*>("contextMenu")->actions().contains(Action(page, "deleteAction")));
    EXPECT_EQ(Table(page)->editTriggers(), QAbstractItemView::NoEditTriggers);
    ASSERT_EQ(Rows(page), (std::vector<std::pair<QString, QString>>{{"mine", strMine}}));

    // Choosing with nothing selected is a cancel.
    Button(page, "closeButton")->click();
    EXPECT_EQ(page.result(), QDialog::Rejected);
    EXPECT_TRUE(page.getReturnValue().isEmpty());

    Table(page)->selectRow(0);
    // Selecting a row updates the buttons; this must not bring the hidden delete button back or
    // enable its action.
    EXPECT_TRUE(Button(page, "deleteAddress")->isHidden());
    EXPECT_FALSE(Action(page, "deleteAction")->isEnabled());
    Button(page, "closeButton")->click();
    EXPECT_EQ(page.result(), QDialog::Accepted);
    EXPECT_EQ(page.getReturnValue(), strMine);

    // A double click chooses at once.
    AddressBookPage other(AddressBookPage::ForSelection, AddressBookPage::ReceivingTab, nullptr);
    other.setModel(table);
    Table(other)->selectRow(0);
    // The signal is emitted by hand because the page is not on screen to be clicked. The row is
    // selected first, as a real double click would do.
    Q_EMIT Table(other)->doubleClicked(Table(other)->model()->index(0, 1));
    EXPECT_EQ(other.result(), QDialog::Accepted);
    EXPECT_EQ(other.getReturnValue(), strMine);

    // A new receiving address from the key pool, labelled, selected when it arrives.
    AddressBookPage editing(AddressBookPage::ForEditing, AddressBookPage::ReceivingTab, nullptr);
    editing.setModel(table);
    EXPECT_EQ(editing.windowTitle(), QString("Receiving addresses"));
    // The address comes from the key pool and can't be known beforehand, so the driver carries it
    // out of the editor.
    QString strNew;
    WithEditor([&]() { Button(editing, "newAddress")->click(); },
               [&](EditAddressDialog& dlg) {
                   EXPECT_EQ(dlg.windowTitle(), QString("New receiving address"));
                   EXPECT_FALSE(dlg.findChild<QLineEdit*>("addressEdit")->isEnabled());
                   Fill(dlg, "invoice 7", QString());
                   ClickOk(dlg);
                   EXPECT_EQ(dlg.result(), QDialog::Accepted);
                   strNew = dlg.getAddress();
               });
    ProcessEvents();
    ASSERT_FALSE(strNew.isEmpty());
    // Sorted by label, "invoice 7" comes before "mine", so the wallet's first address is now row
    // 1, the row relabelled below.
    EXPECT_EQ(Rows(editing), (std::vector<std::pair<QString, QString>>{{"invoice 7", strNew}, {"mine", strMine}}));
    const QModelIndexList selected = Table(editing)->selectionModel()->selectedRows(1);
    ASSERT_EQ(selected.size(), 1);
    EXPECT_EQ(selected[0].data().toString(), strNew);

    // Relabelling a receiving address; its address cannot be edited.
    Table(editing)->selectRow(1);
    WithEditor([&]() { Action(editing, "editAction")->trigger(); },
               [&](EditAddressDialog& dlg) {
                   EXPECT_EQ(dlg.windowTitle(), QString("Edit receiving address"));
                   EXPECT_FALSE(dlg.findChild<QLineEdit*>("addressEdit")->isEnabled());
                   Fill(dlg, "own", QString());
                   ClickOk(dlg);
                   EXPECT_EQ(dlg.result(), QDialog::Accepted);
               });
    ProcessEvents();
    EXPECT_EQ(table->labelForAddress(strMine), QString("own"));
    // Receiving rows stay.
    Table(editing)->selectRow(0);
    // The row selected is "invoice 7", as "own" still sorts after it. Both rows must survive the
    // trigger.
    Action(editing, "deleteAction")->trigger();
    ProcessEvents();
    EXPECT_EQ(Rows(editing).size(), 2u);
    EXPECT_TRUE(vBoxes.empty());
}

// A new receiving address needs a fresh key here, which a locked wallet can't make, so the editor
// has to ask for an unlock and cope with not getting it.
TEST_F(AddressBookPageTest, NewReceivingAddressOnALockedWalletWithAnEmptyPool)
{
    ASSERT_TRUE(wallet->EncryptWallet(SecureString("pass phrase")));
    wallet->Lock();
    CPubKey key;
    // Drained only after locking, so that no new keys can be made to replace those taken. The
    // bound of 100 keeps the loop finite, and the assertion below fails if the pool held more.
    for (int i = 0; i < 100 && wallet->GetKeyFromPool(key); i++) {
    }
    ASSERT_FALSE(wallet->GetKeyFromPool(key));
    // Nobody answers the unlock request: as if the user cancelled the passphrase dialog.
    int nAsked = 0;
    QObject::connect(model.get(), &WalletModel::requireUnlock, [&]() { nAsked++; });

    AddressBookPage page(AddressBookPage::ForEditing, AddressBookPage::ReceivingTab, nullptr);
    page.setModel(table);
    WithEditor([&]() { Button(page, "newAddress")->click(); },
               [&](EditAddressDialog& dlg) {
                   Fill(dlg, "later", QString());
                   ClickOk(dlg);
                   // One request only: a declined unlock is not asked for again.
                   EXPECT_EQ(nAsked, 1);
                   // A failed ASSERT here leaves just this lambda. WithEditor still continues and
                   // cancels the editor, so the modal loop ends.
                   ASSERT_EQ(vBoxes.size(), 1u);
                   EXPECT_EQ(vBoxes[0].icon, QMessageBox::Critical);
                   EXPECT_EQ(TakeBox(), std::make_pair(std::string("New receiving address"), std::string("Could not unlock wallet.")));
                   EXPECT_TRUE(dlg.isVisible());
               });
    ProcessEvents();
    // The one row is the address the wallet started with; the failed attempt added none.
    EXPECT_EQ(Rows(page).size(), 1u);
}

TEST_F(AddressBookPageTest, ExportWritesTheListOnScreen)
{
    // Fixed addresses and labels, so that the whole file is known; one label a spreadsheet would
    // run as a formula, one with a quote, one empty; a receiving row that must not appear.
    ASSERT_FALSE(table->addRow(AddressTableModel::Send, "bob \"the\" shop", FixedAddress(3)).isEmpty());
    ASSERT_FALSE(table->addRow(AddressTableModel::Send, "=HYPERLINK(\"http://x\")", FixedAddress(4)).isEmpty());
    ASSERT_FALSE(table->addRow(AddressTableModel::Send, "", FixedAddress(5)).isEmpty());
    ASSERT_FALSE(table->addRow(AddressTableModel::Send, "Alice", FixedAddress(6)).isEmpty());
    // Lets the four additions arrive in the table before the page is built on it.
    ProcessEvents();

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    std::vector<GUIFileDialog::Request> vAsked;
    // Given without a suffix, while the export is read back as book.csv: the extension has to be
    // added on the way. The answerer captures this variable by reference, so assigning to it later
    // changes the next answer.
    QString strAnswer = dir.filePath("book");
    GUIFileDialog::setAnswerer([&](const GUIFileDialog::Request& r) {
        vAsked.push_back(r);
        return strAnswer;
    });

    AddressBookPage page(AddressBookPage::ForEditing, AddressBookPage::SendingTab, nullptr);
    page.setModel(table);
    // The rows were added as bob, formula, empty, Alice. On screen "(no label)" comes first, since
    // "(" sorts before "=", and "=" before letters, giving empty, formula, Alice, bob in the file.
    Button(page, "exportButton")->click();
    ASSERT_EQ(vAsked.size(), 1u);
    EXPECT_EQ(vAsked[0].kind, GUIFileDialog::Kind::Save);
    EXPECT_EQ(vAsked[0].strCaption, QString("Export Address List"));
    EXPECT_EQ(vAsked[0].strFilter, QString("Comma separated file (*.csv)"));
    EXPECT_TRUE(vBoxes.empty());
    // Sorted by label as on screen ("(no label)" is what the empty label shows), the raw labels
    // written; the addresses are those of the fixed key ids on the test chain.
    EXPECT_EQ(ReadFile(dir.filePath("book.csv")),
              QString("\"Label\",\"Address\"\n"
                      "\"\",\"mGdthfzQNSJ6u4SNhBFh6ZSHCvwB5zHwfm\"\n"
                      "\"'=HYPERLINK(\"\"http://x\"\")\",\"mGYapj9fKKRxWapQVa8ZkCwLDF1thh9dhF\"\n"
                      "\"Alice\",\"mGjCacq9RZAFHY4LtnNpSuwECcrTUBbCJB\"\n"
                      "\"bob \"\"the\"\" shop\",\"mGTGwnJvGCZp87CSHy1SPrSPDZ6cK1FVdS\"\n"));

    // A file that cannot be written is reported; a cancelled dialog writes nothing.
    strAnswer = dir.filePath("missing/book.csv");
    // The directory "missing" does not exist, so the write fails. The name already ends in .csv
    // and appears unchanged in the message.
    Button(page, "exportButton")->click();
    ASSERT_EQ(vBoxes.size(), 1u);
    EXPECT_EQ(vBoxes[0].icon, QMessageBox::Critical);
    EXPECT_EQ(TakeBox(), std::make_pair(std::string("Exporting Failed"),
                                        "There was an error trying to save the address list to " + strAnswer.toStdString() + ". Please try again."));
    strAnswer.clear();
    Button(page, "exportButton")->click();
    EXPECT_TRUE(vBoxes.empty());
}

} // namespace
