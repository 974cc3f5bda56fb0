// The send page and its recipient entries on a wallet of an in-process chain: the send road from
// the entries to the committed payment, the confirmation text, the entries' checks, the fee
// section with the settings it keeps and the wallet fee globals it writes, the send options and
// the coin-control panel. Last, a payment made through the page on a regtest node is mined and
// shows in the history.

#include "qt/coincontroldialog.h"
#include "qt/guimessagebox.h"
#include "qt/norvaneamountfield.h"
#include "qt/norvaneunits.h"
#include "qt/optionsmodel.h"
#include "qt/qvalidatedlineedit.h"
#include "qt/sendcoinsdialog.h"
#include "qt/sendcoinsentry.h"
#include "qt/transactionrecord.h"
#include "qt/transactiontablemodel.h"
#include "qt/walletmodel.h"
#include "qt/test/qt_node_fixture.h"
#include "qt/test/qtprinters.h"
#include "qt/test/walletmodel_fixture.h"

#include "rpcserver.h"
#include "test/node_harness.h"
#include "utiltime.h"

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QTextDocument>

#include <QAbstractSpinBox>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QClipboard>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QSlider>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The same passphrase encrypts the wallet and answers the unlock requests in the send road, so a
// mixing-only unlock and a full unlock differ by the flag passed along, not by the passphrase.
const SecureString strPass("send page passphrase");
// Marking is read from a widget's style sheet text, not from painted pixels, so AddressRed and
// AmountRed work on a page that was never shown. A change of the marking colour has to be made
// here too.
const char* const RED = "#FF8080";

/** An amount text with the unit name of the network the tests run on. */
std::string Tlx(const std::string& number, int nUnit = NorvaneUnits::UNIT_TLX)
{
    // The number goes in as written, so callers spell out the decimals: Tlx("50.00000000") for 50
    // coins. A rate gets its "/kB" from the caller as well.
    return number + " " + NorvaneUnits::name(nUnit).toStdString();
}

// Walks the page's "entries" layout, so the list comes in the order shown on the page. The entries
// belong to the page: pointers kept from an earlier call dangle once the page has dropped an entry
// and RunDeferredDeletes() has run, which is why tests call this again after a send, a clear or a
// deletion.
QList<SendCoinsEntry*> Entries(const QWidget& page)
{
    // A layout is a QObject too, so it is found by its object name like a widget.
    QLayout* layout = page.findChild<QLayout*>("entries");
    QList<SendCoinsEntry*> v;
    if (!layout) return v;
    // A layout item without a widget, such as a spacer, gives a null widget(). qobject_cast turns
    // null and foreign widgets alike into null, so both are passed over.
    for (int i = 0; i < layout->count(); i++)
        if (SendCoinsEntry* entry = qobject_cast<SendCoinsEntry*>(layout->itemAt(i)->widget())) v.append(entry);
    return v;
}

// This is the address field of the entry's ordinary form. The forms for payment requests have
// fields of their own, named with the endings "_is" and "_s".
QValidatedLineEdit* PayTo(SendCoinsEntry* entry) { return entry->findChild<QValidatedLineEdit*>("payTo"); }
NorvaneAmountField* PayAmount(SendCoinsEntry* entry) { return entry->findChild<NorvaneAmountField*>("payAmount"); }
bool AddressRed(SendCoinsEntry* entry) { return PayTo(entry)->styleSheet().contains(RED); }
// The amount field is a compound widget, and the red style sits on the spin box inside it. Asking
// the outer field's style sheet would miss it.
bool AmountRed(SendCoinsEntry* entry) { return PayAmount(entry)->findChild<QAbstractSpinBox*>()->styleSheet().contains(RED); }

// Finds a named widget below the page at any depth. A function that returns a value cannot use
// ASSERT, so a missing widget is recorded as a failure with its name and null is returned to the
// caller.
template <typename T>
T* Child(const QWidget& page, const char* name)
{
    T* child = page.findChild<T*>(name);
    EXPECT_NE(nullptr, child) << name;
    return child;
}

// The destination is a variant. The pointer form of boost::get gives null when the variant holds
// another type than the one asked for, so null here means that a key or script destination is set.
bool HasDestination(const CTxDestination& dest) { return boost::get<CNoDestination>(&dest) == nullptr; }

/** Deletes the widgets whose deletion was scheduled. */
void RunDeferredDeletes()
{
    // deleteLater() only posts an event, and plain event processing does not deliver that kind
    // outside a running event loop. Naming the event type delivers it, with null standing for
    // every receiver. Without this call, replaced entries would still exist when a test looks at
    // the page.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

/**
 * A funded wallet with its model and an options model on an empty settings store; the wallet's
 * minimum and the relay fee at 10,000 quibs per kB. Boxes are recorded and answered by
 * fnAnswer (OK by default); the page's messages are recorded. Every process-wide value the page
 * writes (fee globals, coin control, lite mode, settings) is put back afterwards.
 */
class SendCoinsTest : public WalletModelChainTest
{
protected:
    // Declared before the model, which holds a pointer to it: members are destroyed in reverse
    // order, so the options outlive the model even without the explicit resets in TearDown.
    std::unique_ptr<OptionsModel> options;
    std::unique_ptr<WalletModel> model;
    // Boxes of all icons in the order they were asked for. Questions() and Warnings() filter this
    // list by icon, and it grows over the whole test unless a test clears it.
    std::vector<GUIMessageBox::Request> vBoxes;
    // Runs while the page waits for its box, so a test can also act on the page in the middle of a
    // send. The OK used when this is empty is not the Yes that confirms a payment, so a test that
    // wants the payment made sets its own answer.
    std::function<QMessageBox::StandardButton(const GUIMessageBox::Request&)> fnAnswer;
    // One emission of the page's message signal. These are kept apart from vBoxes because the page
    // has two ways of telling the user something, and the tests check which of them was used.
    struct Message {
        QString strTitle;
        QString strText;
        unsigned int nStyle;
    };
    std::vector<Message> vMessages;
    /** The transactions the model announced as sent, one per recipient. */
    std::vector<CTransaction> vSent;

    // The order matters: the settings are emptied and the globals set before the options model and
    // any page read them, and the box answerer is in place before anything can ask.
    void SetUp() override
    {
        WalletModelChainTest::SetUp();
        QSettings().clear();
        // The current values are kept before the lines below overwrite them, so that TearDown can
        // give the next test what this one found.
        fSendFreeTransactionsSaved = fSendFreeTransactions;
        nTxConfirmTargetSaved = nTxConfirmTarget;
        minTxFeeSaved = CWallet::minTxFee;
        fLiteModeSaved = fLiteMode;
        // Lite mode hides the Flashlock box and clears the flags behind it, so tests of the send
        // options need it off whatever the process started with.
        fLiteMode = false;
        ::minRelayTxFee = CFeeRate(10000);
        // The minimum fee texts in the tests come from this rate: 10,000 of the 100,000,000 units
        // in a coin read as 0.00010000 per kB.
        CWallet::minTxFee = CFeeRate(10000);
        payTxFee = CFeeRate(0);
        fPayAtLeastCustomFee = true;
        fSendFreeTransactions = false;
        // Differs on purpose from what a new page writes: with the slider at its start a page sets
        // 25, so a test that finds 25 knows the page wrote it.
        nTxConfirmTarget = 1;
        ResetCoinControl();
        // The answerer captures this fixture, so it must be replaced before the fixture goes.
        // TearDown does that with the one saved here.
        answererSaved = GUIMessageBox::setAnswerer([this](const GUIMessageBox::Request& request) {
            // Recorded before it is answered, so the request is already in vBoxes while fnAnswer
            // runs.
            vBoxes.push_back(request);
            return fnAnswer ? fnAnswer(request) : QMessageBox::Ok;
        });

        options.reset(new OptionsModel());
        options->setDisplayUnit(NorvaneUnits::UNIT_TLX);
        model.reset(new WalletModel(wallet, options.get()));
        // With the model's timer stopped, nothing it drives can fire while a test pumps events,
        // and changes come from the test's own steps.
        model->findChild<QTimer*>()->stop();
        // The signal carries the transaction as serialized bytes, which are read back into a
        // CTransaction. A payment to several recipients adds the same transaction several times,
        // so tests look at the first one, or expect exactly one entry for a single recipient.
        QObject::connect(model.get(), &WalletModel::coinsSent, [this](CWallet*, SendCoinsRecipient, QByteArray tx) {
            CDataStream ss(tx.constData(), tx.constData() + tx.size(), SER_NETWORK, PROTOCOL_VERSION);
            CTransaction sent;
            ss >> sent;
            vSent.push_back(sent);
        });
        // The fee tests count on there being no estimate, because the recommended fee then falls
        // back to the minimum. An estimate left over in the pool would change the amounts they
        // compare.
        ASSERT_EQ(mempool.estimateFee(1).GetFeePerK(), 0);
        // Four coins of 50 make a balance of 200. The send road uses that figure as its border:
        // paying 200 fits the balance by itself but not with a fee added.
        Fund({50 * COIN, 50 * COIN, 50 * COIN, 50 * COIN});
        // Delivers what the funding queued, so the model is up to date before a page is made on
        // it.
        ProcessEvents();
    }

    // Takes things down in the reverse order of SetUp. The model goes before the options and the
    // wallet it points to, and the base class, which holds the wallet, comes last.
    void TearDown() override
    {
        model.reset();
        options.reset();
        GUIMessageBox::setAnswerer(answererSaved);
        ResetCoinControl();
        fSendFreeTransactions = fSendFreeTransactionsSaved;
        nTxConfirmTarget = nTxConfirmTargetSaved;
        CWallet::minTxFee = minTxFeeSaved;
        fLiteMode = fLiteModeSaved;
        // Cleared after the options model is gone, so nothing stored by this test is found by the
        // next one.
        QSettings().clear();
        WalletModelChainTest::TearDown();
    }

    // The coin control is shared by all pages of the process. SetNull() resets the control object,
    // while the amounts and the split count are separate statics of the dialog and need their own
    // reset.
    static void ResetCoinControl()
    {
        CoinControlDialog::coinControl->SetNull();
        CoinControlDialog::payAmounts.clear();
        CoinControlDialog::nSplitBlockDummy = 0;
    }

    // Makes a page as the program would after a start: it reads the stored settings and, once it
    // has its model, writes the fee globals. A test that wants a global to differ from the page's
    // choice must therefore set it after this call. The page must go before the model does, which
    // holds for a page kept as a local of the test.
    std::unique_ptr<SendCoinsDialog> MakePage()
    {
        std::unique_ptr<SendCoinsDialog> page(new SendCoinsDialog());
        page->setModel(model.get());
        // Connected after setModel(), so vMessages holds what the page says from here on and
        // nothing it might say while being set up.
        QObject::connect(page.get(), &SendCoinsDialog::message, [this](const QString& title, const QString& text, unsigned int style) {
            vMessages.push_back({title, text, style});
        });
        return page;
    }

    void SetCoinControlFeature(bool fOn)
    {
        // Set through the options model, as a change by the user would be. It also works with a
        // page already open, whose panel then follows the change.
        options->setData(options->index(OptionsModel::CoinControlFeatures, 0), fOn);
    }

    /** A second address of the wallet's own. */
    CNorvaneAddress OwnAddress()
    {
        // The key comes from the wallet's pool and gets no address book entry here, so the address
        // is the wallet's own yet has no label. The change address test relies on both.
        CPubKey pubkey;
        EXPECT_TRUE(wallet->GetKeyFromPool(pubkey));
        return CNorvaneAddress(pubkey.GetID());
    }

    /** The confirmation questions asked so far. */
    std::vector<GUIMessageBox::Request> Questions() const
    {
        // Filters by icon, so the list can be checked for exactly one question even when warnings
        // came in between. The requests are copies and stay valid when vBoxes grows.
        std::vector<GUIMessageBox::Request> v;
        for (const GUIMessageBox::Request& r : vBoxes)
            if (r.icon == QMessageBox::Question) v.push_back(r);
        return v;
    }

    // The counterpart of Questions() for the page's refusals that come as a box. Refusals sent
    // through the message signal are in vMessages instead.
    std::vector<GUIMessageBox::Request> Warnings() const
    {
        std::vector<GUIMessageBox::Request> v;
        for (const GUIMessageBox::Request& r : vBoxes)
            if (r.icon == QMessageBox::Warning) v.push_back(r);
        return v;
    }

private:
    bool fSendFreeTransactionsSaved = false;
    unsigned int nTxConfirmTargetSaved = 1;
    CFeeRate minTxFeeSaved;
    bool fLiteModeSaved = false;
    GUIMessageBox::Answerer answererSaved;
};

// ---- The send road ----

enum class Addr { Outside, Outside2, Own, Own2, Invalid, Empty };
// None leaves the wallet unencrypted. The others encrypt it first: the two Unlock values start
// fully locked, the two MixingOnly values start unlocked for mixing. The value also decides what
// the test does when the page asks for an unlock: a full unlock, nothing, or another unlock for
// mixing only.
enum class Lock { None, UnlockGiven, UnlockRefused, MixingOnlyFullUnlock, MixingOnlyUnlockedForMixingAgain };

// One recipient of a case, in the order the page gets it. A negative amount has two meanings, told
// apart by fFromUri: typed, it leaves the field untouched; from a URI, it is handed in as the
// amount.
struct RoadEntry {
    // Two recipients with the same value get the same address, which is how the duplicate case is
    // made.
    Addr addr;
    // -1 leaves the field empty.
    CAmount nAmount;
    // Handed in as a payment URI's recipient rather than typed.
    bool fFromUri;
};

// One row gives the entries, the options and the wallet's state before the click on send, followed
// by everything that must be seen afterwards.
struct RoadCase {
    const char* name;
    std::vector<RoadEntry> vEntries;
    bool fSplit;
    // Kept as text because the page reads it from a line edit, so a row can also hold something
    // that is not a number. Used when fSplit is set.
    const char* pszSplitCount;
    bool fCoinControl;
    bool fRushpay;
    Lock lock;
    // The wallet's fee rate per kB for the send, 0 for the page's choice.
    CAmount nFeeRatePerK;
    // The answer to the confirmation question. Other boxes in a case get OK.
    QMessageBox::StandardButton answer;
    // Expected: the page's warning box (nullptr: none), the message sent (nullptr: none), whether
    // the confirmation was asked and a text it holds, whether a payment was committed, the
    // entries left, and the split box afterwards. A message is compared by its start.
    const char* pszBox;
    // Compared by its start, because some messages go on with an amount that depends on the fee.
    const char* pszMessage;
    bool fAsked;
    // Read when fAsked is set; rows that expect no question leave it null.
    const char* pszQuestionHas;
    bool fCommitted;
    // A committed payment leaves one cleared entry, however many were there before, while a
    // refused or cancelled one leaves the entries as they were.
    int nEntriesAfter;
    // Tells two kinds of refusal apart: a split to an outside address or to several addresses
    // unticks the box, while a bad count leaves it ticked so that the count can be corrected.
    bool fSplitBoxAfter;
};

// GoogleTest finds this by the argument's type and prints the case by its name. Without it a
// failing case would be shown as the raw bytes of the struct.
void PrintTo(const RoadCase& c, std::ostream* os) { *os << c.name; }

const QMessageBox::StandardButton YES = QMessageBox::Yes;
const QMessageBox::StandardButton CANCEL = QMessageBox::Cancel;
// The two texts for an outside address and for several addresses are also used after the send to
// pick out the cases that must have switched the split off in the coin control.
const char* const OUTSIDE_SPLIT = "The split block tool does not work when sending to outside addresses. Try again.";
const char* const MULTIPLE_SPLIT = "The split block tool does not work with multiple addresses. Try again.";
// The bounds are tried from both sides: 0 and -2 lie below them, 1001 just above, and "many" is no
// number at all.
const char* const SPLIT_COUNT = "The split block tool needs a number of outputs from 1 to 1000. Enter it and try again.";
const char* const NOT_ABOVE_ZERO = "The amount to pay must be larger than 0.";
// The part of the question that names the source of the coins when none were selected by hand. It
// holds mark-up, since the question is compared as HTML.
const char* const FUNDS = "using <b>any available funds (not recommended)</b>";

// The amounts are set against the balance of 200 from SetUp: 1000 exceeds it outright, and 200
// exceeds it once a fee is added. In InsaneFee the rate of 10 coins per kB is 1,000,000,000 /
// 10,000 = 100,000 times the relay fee, well past the factor of 10000 in the message. The rows
// that split to an own address turn coin control on as well.
const RoadCase roadCases[] = {
    {"OneOutsideRecipient", {{Addr::Outside, 1 * COIN, false}}, false, "", false, false, Lock::None, 0, YES,
     nullptr, nullptr, true, FUNDS, true, 1, false},
    {"CancelledKeepsTheEntries", {{Addr::Outside, 1 * COIN, false}, {Addr::Outside2, 2 * COIN, false}}, false, "", false, false, Lock::None, 0, CANCEL,
     nullptr, nullptr, true, "(2 of 2 entries displayed)", false, 2, false},
    {"InvalidAddressAmongValid", {{Addr::Outside, 1 * COIN, false}, {Addr::Invalid, 1 * COIN, false}, {Addr::Outside2, 1 * COIN, false}}, false, "", false, false, Lock::None, 0, YES,
     nullptr, nullptr, false, nullptr, false, 3, false},
    {"EmptyAmountIsOnlyMarked", {{Addr::Outside, -1, false}}, false, "", false, false, Lock::None, 0, YES,
     nullptr, nullptr, false, nullptr, false, 1, false},
    {"EmptyEntry", {{Addr::Empty, -1, false}}, false, "", false, false, Lock::None, 0, YES,
     nullptr, nullptr, false, nullptr, false, 1, false},
    {"TypedZeroAmountIsExplained", {{Addr::Outside, 0, false}}, false, "", false, false, Lock::None, 0, YES,
     nullptr, NOT_ABOVE_ZERO, false, nullptr, false, 1, false},
    {"ZeroAmountFromAPaymentUri", {{Addr::Outside, 0, true}}, false, "", false, false, Lock::None, 0, YES,
     nullptr, NOT_ABOVE_ZERO, false, nullptr, false, 1, false},
    {"NegativeAmountFromAPaymentUri", {{Addr::Outside, -5 * COIN, true}}, false, "", false, false, Lock::None, 0, YES,
     nullptr, NOT_ABOVE_ZERO, false, nullptr, false, 1, false},
    {"AmountAboveTheBalance", {{Addr::Outside, 1000 * COIN, false}}, false, "", false, false, Lock::None, 0, YES,
     nullptr, "The amount exceeds your balance.", false, nullptr, false, 1, false},
    {"AmountWithTheFeeAboveTheBalance", {{Addr::Outside, 200 * COIN, false}}, false, "", false, false, Lock::None, 0, YES,
     nullptr, "The total exceeds your balance when the ", false, nullptr, false, 1, false},
    {"InsaneFee", {{Addr::Outside, 1 * COIN, false}}, false, "", false, false, Lock::None, 10 * COIN, YES,
     nullptr, "A fee 10000 times higher than ", false, nullptr, false, 1, false},
    {"DuplicateAddress", {{Addr::Outside, 1 * COIN, false}, {Addr::Outside, 2 * COIN, false}}, false, "", false, false, Lock::None, 0, YES,
     nullptr, "Duplicate address found, can only send to each address once per send operation.", false, nullptr, false, 2, false},
    {"SplitToAnOutsideAddress", {{Addr::Outside, 10 * COIN, false}}, true, "3", true, false, Lock::None, 0, YES,
     OUTSIDE_SPLIT, nullptr, false, nullptr, false, 1, false},
    // The outside-address check runs entry by entry, before anything else.
    {"SplitOutsideBeforeInvalid", {{Addr::Own, 1 * COIN, false}, {Addr::Invalid, 1 * COIN, false}}, true, "3", true, false, Lock::None, 0, YES,
     OUTSIDE_SPLIT, nullptr, false, nullptr, false, 2, false},
    {"SplitToTwoOwnAddresses", {{Addr::Own, 10 * COIN, false}, {Addr::Own2, 10 * COIN, false}}, true, "3", true, false, Lock::None, 0, YES,
     MULTIPLE_SPLIT, nullptr, false, nullptr, false, 2, false},
    {"SplitCountZero", {{Addr::Own, 10 * COIN, false}}, true, "0", true, false, Lock::None, 0, YES,
     SPLIT_COUNT, nullptr, false, nullptr, false, 1, true},
    {"SplitCountNegative", {{Addr::Own, 10 * COIN, false}}, true, "-2", true, false, Lock::None, 0, YES,
     SPLIT_COUNT, nullptr, false, nullptr, false, 1, true},
    {"SplitCountNotANumber", {{Addr::Own, 10 * COIN, false}}, true, "many", true, false, Lock::None, 0, YES,
     SPLIT_COUNT, nullptr, false, nullptr, false, 1, true},
    {"SplitCountAboveTheMaximum", {{Addr::Own, 10 * COIN, false}}, true, "1001", true, false, Lock::None, 0, YES,
     SPLIT_COUNT, nullptr, false, nullptr, false, 1, true},
    {"SplitIntoThree", {{Addr::Own, 10 * COIN, false}}, true, "3", true, false, Lock::None, 0, YES,
     nullptr, nullptr, true, " split into 3 outputs using the UTXO splitter.", true, 1, true},
    {"Rushpay", {{Addr::Outside, 1 * COIN, false}}, false, "", false, true, Lock::None, 0, YES,
     nullptr, nullptr, true, "using <b>any available funds (not recommended)</b> and Flashlock", true, 1, false},
    {"LockedAndUnlocked", {{Addr::Outside, 1 * COIN, false}}, false, "", false, false, Lock::UnlockGiven, 0, YES,
     nullptr, nullptr, true, FUNDS, true, 1, false},
    // A prompt closed without the passphrase sends nothing, and says why.
    {"LockedAndUnlockRefused", {{Addr::Outside, 1 * COIN, false}}, false, "", false, false, Lock::UnlockRefused, 0, YES,
     nullptr, "The send was cancelled because the wallet stayed locked.", false, nullptr, false, 1, false},
    {"MixingOnlyAndFullyUnlocked", {{Addr::Outside, 1 * COIN, false}}, false, "", false, false, Lock::MixingOnlyFullUnlock, 0, YES,
     nullptr, nullptr, true, FUNDS, true, 1, false},
    {"MixingOnlyUnlockedForMixingAgain", {{Addr::Outside, 1 * COIN, false}}, false, "", false, false, Lock::MixingOnlyUnlockedForMixingAgain, 0, YES,
     "Error: The wallet was unlocked only to anonymize coins.", nullptr, false, nullptr, false, 1, false},
};

// Each row runs on a fixture of its own, with a fresh wallet, model and settings, so a case that
// encrypts the wallet or spends coins does not touch the next.
class SendRoadTest : public SendCoinsTest, public ::testing::WithParamInterface<RoadCase>
{
};

// Runs one row from start to end: lock state, entries, options, one click on send, then the boxes,
// messages, wallet, entries and lock state compared with the row.
TEST_P(SendRoadTest, EntriesOptionsAndLockStateGiveTheirOutcome)
{
    const RoadCase& c = GetParam();
    // Made once for the test, so that every use of the same Addr value gives the same text.
    const CNorvaneAddress outside = OutsideAddress();
    const CNorvaneAddress outside2 = OutsideAddress();
    const CNorvaneAddress own2 = OwnAddress();
    auto Text = [&](Addr a) -> QString {
        switch (a) {
        case Addr::Outside: return QString::fromStdString(outside.ToString());
        case Addr::Outside2: return QString::fromStdString(outside2.ToString());
        case Addr::Own: return QString::fromStdString(addrMine.ToString());
        case Addr::Own2: return QString::fromStdString(own2.ToString());
        case Addr::Invalid: return QString("MNotAnAddressAtAll");
        case Addr::Empty: return QString();
        }
        // Reached by no listed value. It gives the lambda a result on every path, since a switch
        // over an enum does not count as complete for the compiler.
        return QString();
    };

    if (c.lock != Lock::None) {
        // Encrypting leaves the wallet locked, which the status check below confirms before a case
        // builds on it.
        ASSERT_TRUE(model->setWalletEncrypted(true, strPass));
        ProcessEvents();
        ASSERT_EQ(WalletModel::Locked, model->getEncryptionStatus());
        // The last argument of setWalletLocked() limits the unlock to mixing. A payment needs more
        // than that, so the page has to ask again.
        if (c.lock == Lock::MixingOnlyFullUnlock || c.lock == Lock::MixingOnlyUnlockedForMixingAgain)
            ASSERT_TRUE(model->setWalletLocked(false, strPass, true));
    }
    int nUnlockAsked = 0;
    // Plays the passphrase prompt. The signal is handled directly, so the wallet is already
    // unlocked, or still locked, when the page goes on after asking. A refused unlock just does
    // nothing here.
    QObject::connect(model.get(), &WalletModel::requireUnlock, [&]() {
        nUnlockAsked++;
        if (c.lock == Lock::UnlockGiven || c.lock == Lock::MixingOnlyFullUnlock)
            EXPECT_TRUE(model->setWalletLocked(false, strPass));
        else if (c.lock == Lock::MixingOnlyUnlockedForMixingAgain)
            EXPECT_TRUE(model->setWalletLocked(false, strPass, true));
    });

    // An instant-locked payment spends only coins of six confirmations or more.
    if (c.fRushpay)
        for (int i = 0; i < 6; i++)
            ASSERT_TRUE(chain->MineBlock());
    // Set before the page is made, so the page starts with the panel shown or hidden as the case
    // wants.
    SetCoinControlFeature(c.fCoinControl);
    std::unique_ptr<SendCoinsDialog> page = MakePage();
    for (size_t i = 0; i < c.vEntries.size(); i++) {
        const RoadEntry& e = c.vEntries[i];
        if (e.fFromUri) {
            SendCoinsRecipient rcp(Text(e.addr), "", e.nAmount, "");
            // Takes the road of a payment URI, which can bring amounts such as zero or below that
            // the page must refuse itself.
            page->pasteEntry(rcp);
            continue;
        }
        // A new page already has one empty entry, so the first recipient goes there and the others
        // each get one added. Adding one for every recipient would leave an empty entry that fails
        // the page's checks.
        SendCoinsEntry* entry = i == 0 ? Entries(*page).at(0) : page->addEntry();
        PayTo(entry)->setText(Text(e.addr));
        if (e.nAmount >= 0) PayAmount(entry)->setValue(e.nAmount);
    }
    // Checks that a pasted recipient went into the empty first entry instead of beside it; the
    // cases count on exactly their own entries.
    ASSERT_EQ((int)c.vEntries.size(), Entries(*page).size());
    if (c.fSplit) {
        Child<QCheckBox>(*page, "splitBlockCheckBox")->setChecked(true);
        // Set after the box is ticked, as the count field is disabled while the box is unticked.
        Child<QLineEdit>(*page, "splitBlockLineEdit")->setText(c.pszSplitCount);
    }
    Child<QCheckBox>(*page, "checkFlashlock")->setChecked(c.fRushpay);
    // Must come after MakePage(), because the page writes its own choice to payTxFee when it gets
    // the model and would overwrite this rate.
    if (c.nFeeRatePerK) payTxFee = CFeeRate(c.nFeeRatePerK);
    fnAnswer = [&](const GUIMessageBox::Request& r) {
        if (r.icon == QMessageBox::Question) {
            // Cancel is the default button, so a stray Enter does not send the payment. The checks
            // run inside the answer, while the page waits for it.
            EXPECT_EQ(QMessageBox::Cancel, r.defaultButton);
            EXPECT_EQ(QMessageBox::Yes | QMessageBox::Cancel, r.buttons);
            return c.answer;
        }
        return QMessageBox::Ok;
    };

    // Taken just before the click, since funding and mining have already put transactions into the
    // wallet.
    const unsigned int nWalletTxBefore = wallet->mapWallet.size();
    // The whole send runs within this call: the unlock and the question are answered by the
    // handlers above, so the outcome is complete when it returns.
    Child<QPushButton>(*page, "sendButton")->click();
    // After a payment the replaced entries are merely scheduled for deletion. They have to be gone
    // before the entries are counted.
    RunDeferredDeletes();

    const std::vector<GUIMessageBox::Request> vWarnings = Warnings();
    if (c.pszBox) {
        // Exactly one box: a refusal must stop the send instead of running into a second warning.
        ASSERT_EQ(1u, vWarnings.size());
        EXPECT_EQ("Send Coins", vWarnings[0].strTitle.toStdString());
        EXPECT_EQ(c.pszBox, vWarnings[0].strText.toStdString());
        EXPECT_EQ(QMessageBox::Ok, vWarnings[0].buttons);
    } else {
        EXPECT_TRUE(vWarnings.empty()) << vWarnings[0].strText.toStdString();
    }
    if (c.pszMessage) {
        ASSERT_EQ(1u, vMessages.size());
        EXPECT_EQ("Send Coins", vMessages[0].strTitle.toStdString());
        EXPECT_TRUE(vMessages[0].strText.startsWith(c.pszMessage)) << vMessages[0].strText.toStdString();
        EXPECT_EQ((unsigned int)CClientUIInterface::STYLE_WARNING, vMessages[0].nStyle);
    } else {
        EXPECT_TRUE(vMessages.empty()) << vMessages[0].strText.toStdString();
    }
    const std::vector<GUIMessageBox::Request> vQuestions = Questions();
    // A fatal check, because the lines below read the first question when one is expected.
    ASSERT_EQ(c.fAsked ? 1u : 0u, vQuestions.size());
    if (c.fAsked) {
        EXPECT_EQ("Confirm send coins", vQuestions[0].strTitle.toStdString());
        EXPECT_TRUE(vQuestions[0].strText.contains(c.pszQuestionHas)) << vQuestions[0].strText.toStdString();
        // Compared in both directions, so a question that mentions Flashlock without the box being
        // ticked fails too.
        EXPECT_EQ(c.fRushpay, vQuestions[0].strText.contains("and Flashlock"));
    }
    // A commit adds exactly one transaction. The equality also fails a case that expects no
    // payment but left one behind in the wallet.
    EXPECT_EQ(c.fCommitted, wallet->mapWallet.size() == nWalletTxBefore + 1);
    EXPECT_EQ(c.fCommitted, !vSent.empty());
    if (c.fCommitted) {
        // Being in the wallet is not enough: the payment must also have been accepted by the
        // memory pool.
        EXPECT_TRUE(InMempool(vSent[0].GetHash()));
        EXPECT_TRUE(Entries(*page).at(0)->isClear());
    }
    EXPECT_EQ(c.nEntriesAfter, Entries(*page).size());
    EXPECT_EQ(c.fSplitBoxAfter, Child<QCheckBox>(*page, "splitBlockCheckBox")->isChecked());
    if (c.pszBox && (std::string(c.pszBox) == OUTSIDE_SPLIT || std::string(c.pszBox) == MULTIPLE_SPLIT))
        EXPECT_FALSE(CoinControlDialog::coinControl->fSplitBlock);

    // Whatever the outcome, the page takes payment requests again.
    const SendCoinsRecipient later(QString::fromStdString(outside2.ToString()), "later", 3 * COIN, "");
    // The page holds back payment requests while a send is running. Each way out of a send,
    // refusals included, has to lift that again, or the page would go on swallowing them.
    EXPECT_TRUE(page->handlePaymentRequest(later));
    bool fPasted = false;
    for (SendCoinsEntry* entry : Entries(*page))
        fPasted |= PayTo(entry)->text() == later.address && PayAmount(entry)->value() == later.amount;
    EXPECT_TRUE(fPasted);

    // A payment asked for with the keys locked (also for mixing only) leaves them fully locked.
    if (c.lock != Lock::None) {
        // One prompt per send: even an unlock for mixing only, which does not satisfy the page,
        // must not lead to a second one.
        EXPECT_EQ(1, nUnlockAsked);
        EXPECT_EQ(WalletModel::Locked, model->getEncryptionStatus());
    } else {
        EXPECT_EQ(0, nUnlockAsked);
    }
}

// GoogleTest builds the test names from these, so a case name must be unique and made of letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(Cases, SendRoadTest, ::testing::ValuesIn(roadCases),
                         [](const ::testing::TestParamInfo<RoadCase>& info) { return std::string(info.param.name); });

// Follows one split down to the outputs of the transaction, with a single coin selected by hand.
// The send road checks the question for a split; this checks what is really paid.
TEST_F(SendCoinsTest, SplitPaysTheOwnAddressInEqualOutputsWithTheRemainderLast)
{
    SetCoinControlFeature(true);
    std::unique_ptr<SendCoinsDialog> page = MakePage();
    fnAnswer = [](const GUIMessageBox::Request&) { return QMessageBox::Yes; };
    std::vector<COutput> vCoins;
    {
        // AvailableCoins reads both the chain and the wallet, so both locks are held, and the
        // block releases them before the page starts its send.
        LOCK2(cs_main, wallet->cs_wallet);
        wallet->AvailableCoins(vCoins);
    }
    ASSERT_FALSE(vCoins.empty());
    const COutPoint selected(vCoins[0].tx->GetHash(), vCoins[0].i);
    // One coin of 50 is enough for the 10 to pay and the fee, so the payment needs no second input
    // and a transaction with more inputs would show that the selection was ignored.
    CoinControlDialog::coinControl->Select(selected);
    SendCoinsEntry* entry = Entries(*page).at(0);
    PayTo(entry)->setText(QString::fromStdString(addrMine.ToString()));
    PayAmount(entry)->setValue(10 * COIN);
    Child<QCheckBox>(*page, "splitBlockCheckBox")->setChecked(true);
    Child<QLineEdit>(*page, "splitBlockLineEdit")->setText("3");
    Child<QPushButton>(*page, "sendButton")->click();
    ASSERT_EQ(1u, vSent.size());

    const CScript scriptMine = GetScriptForDestination(addrMine.Get());
    std::vector<CAmount> vPaid;
    for (const CTxOut& out : vSent[0].vout)
        if (out.scriptPubKey == scriptMine) vPaid.push_back(out.nValue);
    // 10 coins are 1,000,000,000 units. Divided by 3 that is 333,333,333 with 1 left over, which
    // the last output takes, so the sum is exact. The list also checks the order, and that no
    // change went back to the same address.
    EXPECT_EQ((std::vector<CAmount>{333333333, 333333333, 333333334}), vPaid);
    // Only the selected coin was spent, and a successful send leaves no selection behind.
    ASSERT_EQ(1u, vSent[0].vin.size());
    EXPECT_EQ(selected, vSent[0].vin[0].prevout);
    EXPECT_FALSE(CoinControlDialog::coinControl->HasSelected());
    ASSERT_EQ(1, Entries(*page).size());
    EXPECT_TRUE(Entries(*page).at(0)->isClear());
}

// ---- The confirmation text ----

TEST_F(SendCoinsTest, ConfirmationShowsTenLinesTheFeeAndTheTotalInEveryUnit)
{
    // A unit other than the first in the list, so that putting the display unit first gives a
    // different order from the plain one.
    options->setDisplayUnit(NorvaneUnits::UNIT_MILLI);
    std::unique_ptr<SendCoinsDialog> page = MakePage();
    fnAnswer = [](const GUIMessageBox::Request&) { return QMessageBox::Cancel; };
    std::vector<CNorvaneAddress> vTo;
    // Amounts of 1 to 12 coins, 78 together, which the balance of 200 covers. Twelve entries are
    // two more than the question lists.
    for (int i = 0; i < 12; i++) {
        vTo.push_back(OutsideAddress());
        SendCoinsEntry* entry = i == 0 ? Entries(*page).at(0) : page->addEntry();
        PayTo(entry)->setText(QString::fromStdString(vTo.back().ToString()));
        PayAmount(entry)->setValue((i + 1) * COIN);
    }
    // A label shows instead of the address, which follows in brackets; labels are escaped.
    Entries(*page).at(0)->findChild<QLineEdit*>("addAsLabel")->setText("<b>shop</b>");
    Child<QPushButton>(*page, "sendButton")->click();
    ASSERT_EQ(1u, Questions().size());
    const QString q = Questions()[0].strText;
    SCOPED_TRACE(q.toStdString());

    EXPECT_TRUE(q.startsWith("Are you sure you want to send?<br /><br />"));
    EXPECT_TRUE(q.contains("<b>(10 of 12 entries displayed)</b>"));
    EXPECT_TRUE(q.contains(" to &lt;b&gt;shop&lt;/b&gt; (<span style='font-family: monospace;'>" +
                           QString::fromStdString(vTo[0].ToString()) + "</span>)"));
    // The first ten addresses must be in the text and the last two must not.
    for (int i = 0; i < 12; i++)
        EXPECT_EQ(i < 10, q.contains(QString::fromStdString(vTo[i].ToString()))) << i;
    // A fee above zero has its red line with the size in kB.
    EXPECT_TRUE(q.contains("<hr /><span style='color:#aa0000;'>"));
    EXPECT_TRUE(q.contains("</span> are added as transaction fee  ("));
    EXPECT_TRUE(q.contains(" kB)<hr />Total Amount = <b>"));
    // The display unit first, then the others in their order.
    const int nTotal = q.indexOf("Total Amount = <b>");
    // Searches from the total onwards, so the units in the recipient and fee lines above are not
    // found. A missing unit gives -1 and makes the comparison below fail.
    auto After = [&](int nUnit) { return q.indexOf(" " + NorvaneUnits::name(nUnit) + "</span>", nTotal); };
    const int nMilli = After(NorvaneUnits::UNIT_MILLI);
    const int nWhole = After(NorvaneUnits::UNIT_TLX);
    const int nMicro = After(NorvaneUnits::UNIT_MICRO);
    EXPECT_TRUE(nMilli > nTotal && nWhole > nMilli && nMicro > nWhole) << nMilli << " " << nWhole << " " << nMicro;
    EXPECT_TRUE(q.mid(nTotal).contains("</b><br />= "));
    // Nothing was sent, and the entries stay.
    EXPECT_TRUE(vSent.empty());
    EXPECT_EQ(12, Entries(*page).size());
}

// Every amount of the box has its digits grouped alike, in whichever unit: four whole digits as
// well as seven.
TEST_F(SendCoinsTest, ConfirmationGroupsTheDigitsInEveryUnit)
{
    // The amounts of the question are written once in the display unit and again in the others, so
    // each choice of display unit puts different amounts through the grouping.
    for (int nUnit : {NorvaneUnits::UNIT_TLX, NorvaneUnits::UNIT_MILLI, NorvaneUnits::UNIT_MICRO}) {
        SCOPED_TRACE(NorvaneUnits::name(nUnit).toStdString());
        options->setDisplayUnit(nUnit);
        // The fixture keeps all boxes of the test, and each round expects exactly one question.
        vBoxes.clear();
        std::unique_ptr<SendCoinsDialog> page = MakePage();
        fnAnswer = [](const GUIMessageBox::Request&) { return QMessageBox::Cancel; };
        SendCoinsEntry* entry = Entries(*page).at(0);
        PayTo(entry)->setText(QString::fromStdString(OutsideAddress().ToString()));
        // 123,400,000 units, or 1.234 coins. With a fee of less than a thousandth of a coin the
        // total begins with 1 234 in milli-units and with 1 234 and three more digits in
        // micro-units.
        PayAmount(entry)->setValue(1234 * COIN / 1000);
        Child<QPushButton>(*page, "sendButton")->click();
        ASSERT_EQ(1u, Questions().size());
        // Turns the question into the text a user reads, so tags and entities between the digits
        // do not disturb the patterns.
        QTextDocument doc;
        doc.setHtml(Questions()[0].strText);
        const QString strPlain = doc.toPlainText();
        SCOPED_TRACE(strPlain.toStdString());
        // The total in milli-units has four whole digits, in micro-units seven: both grouped.
        EXPECT_TRUE(strPlain.contains(QRegularExpression("= 1 234\\.\\d{5} " + QRegularExpression::escape(NorvaneUnits::name(NorvaneUnits::UNIT_MILLI))))) ;
        // The last digits are left open, because the fee is part of the total and depends on the
        // size of the transaction.
        EXPECT_TRUE(strPlain.contains(QRegularExpression("1 234 \\d{3}\\.\\d{2} " + QRegularExpression::escape(NorvaneUnits::name(NorvaneUnits::UNIT_MICRO)))));
        // No amount with four or more whole digits in a row.
        EXPECT_FALSE(strPlain.contains(QRegularExpression("\\d{4,}\\.\\d")));
        EXPECT_TRUE(vSent.empty());
    }
}

TEST_F(SendCoinsTest, OneRecipientWithoutFeeShowsNoFeeLine)
{
    std::unique_ptr<SendCoinsDialog> page = MakePage();
    // Old, large coins and the free option: the payment goes without a fee.
    Child<QCheckBox>(*page, "checkBoxFreeTx")->setChecked(true);
    // Each block adds a confirmation to the coins funded in SetUp, and with it the priority that
    // lets a transaction go without a fee.
    for (int i = 0; i < 40; i++)
        ASSERT_TRUE(chain->MineBlock());
    fnAnswer = [](const GUIMessageBox::Request&) { return QMessageBox::Cancel; };
    SendCoinsEntry* entry = Entries(*page).at(0);
    PayTo(entry)->setText(QString::fromStdString(OutsideAddress().ToString()));
    PayAmount(entry)->setValue(1 * COIN);
    Child<QPushButton>(*page, "sendButton")->click();
    ASSERT_EQ(1u, Questions().size());
    const QString q = Questions()[0].strText;
    EXPECT_FALSE(q.contains("are added as transaction fee")) << q.toStdString();
    EXPECT_TRUE(q.contains("<b>(1 of 1 entries displayed)</b>")) << q.toStdString();
}

// A request that comes in while the question is open must not change the entries the user is just
// confirming.
TEST_F(SendCoinsTest, PaymentRequestArrivingDuringTheConfirmationIsNotPasted)
{
    std::unique_ptr<SendCoinsDialog> page = MakePage();
    // Two different addresses, so it can be seen whether the entry still holds the one typed or
    // was overwritten by the request.
    const QString strTo = QString::fromStdString(OutsideAddress().ToString());
    const SendCoinsRecipient request(QString::fromStdString(OutsideAddress().ToString()), "", 2 * COIN, "");
    SendCoinsEntry* entry = Entries(*page).at(0);
    PayTo(entry)->setText(strTo);
    PayAmount(entry)->setValue(1 * COIN);
    bool fHandled = false;
    fnAnswer = [&](const GUIMessageBox::Request&) {
        // Called from inside the answer, at a moment when the page is still within its send.
        fHandled = page->handlePaymentRequest(request);
        return QMessageBox::Cancel;
    };
    Child<QPushButton>(*page, "sendButton")->click();
    // The request counts as handled although nothing was pasted, so the caller is not told to do
    // something else with it.
    EXPECT_TRUE(fHandled);
    ASSERT_EQ(1, Entries(*page).size());
    EXPECT_EQ(strTo, PayTo(Entries(*page).at(0))->text());
    // Once the box is answered, the next request comes in as a second entry.
    EXPECT_TRUE(page->handlePaymentRequest(request));
    ASSERT_EQ(2, Entries(*page).size());
    EXPECT_EQ(request.address, PayTo(Entries(*page).at(1))->text());
}

/** An unsigned payment request paying nAmount to script. */
PaymentRequestPlus Request(const CScript& script, CAmount nAmount)
{
    // A payment request is nested: the details are serialized first, and their bytes become one
    // field of the outer message, which is serialized in turn.
    payments::PaymentDetails details;
    details.set_network("main");
    // A fixed time and no expiry, so the request does not depend on the clock of the machine.
    details.set_time(1500000000);
    details.set_memo("for the order");
    payments::Output* out = details.add_outputs();
    out->set_amount(nAmount);
    out->set_script(std::string(script.begin(), script.end()));
    payments::PaymentRequest request;
    request.set_payment_details_version(1);
    // No certificate scheme and no signature. A test that wants a verified request sets the
    // merchant on the recipient itself.
    request.set_pki_type("none");
    std::string strDetails;
    details.SerializeToString(&strDetails);
    request.set_serialized_payment_details(strDetails);
    std::string str;
    request.SerializeToString(&str);
    PaymentRequestPlus plus;
    // Parsing the bytes, instead of filling the object directly, gives the same state as a request
    // that was received.
    EXPECT_TRUE(plus.parse(QByteArray(str.data(), (int)str.size())));
    return plus;
}

TEST_F(SendCoinsTest, PaymentRequestsShowReadOnlyAndTheirTextsStayText)
{
    std::unique_ptr<SendCoinsDialog> page = MakePage();
    const CNorvaneAddress to = OutsideAddress();
    const CScript script = GetScriptForDestination(to.Get());
    fnAnswer = [](const GUIMessageBox::Request&) { return QMessageBox::Cancel; };

    // Unverified: the sender's address text and memo on the yellow page, never as mark-up.
    SendCoinsRecipient unverified("<b>cheap</b>", "", 1 * COIN, "memo <i>text</i>");
    // What makes this one unverified is that authenticatedMerchant stays empty. The second
    // recipient below differs by having it set.
    unverified.paymentRequest = Request(script, 1 * COIN);
    EXPECT_TRUE(page->handlePaymentRequest(unverified));
    ASSERT_EQ(1, Entries(*page).size());
    SendCoinsEntry* entry = Entries(*page).at(0);
    // An entry is a stack of three forms: the ordinary one and one each for unverified and
    // verified requests. The current widget tells which of them the user sees.
    EXPECT_EQ("SendCoins_InsecurePaymentRequest", entry->currentWidget()->objectName().toStdString());
    QLabel* payToIs = entry->findChild<QLabel*>("payTo_is");
    EXPECT_EQ("<b>cheap</b>", payToIs->text().toStdString());
    // A QLabel guesses by default whether its text is mark-up. Only an explicit plain text format
    // shows the tags of a stranger's text as characters.
    EXPECT_EQ(Qt::PlainText, payToIs->textFormat());
    EXPECT_EQ(Qt::PlainText, entry->findChild<QLabel*>("memoTextLabel_is")->textFormat());
    EXPECT_FALSE(entry->isClear());
    // Checked when it arrived: it passes without a look at its fields, even cleared.
    entry->clear();
    EXPECT_TRUE(entry->validate());
    // clear() empties the fields but leaves the stored request in place, and that is what the
    // entry hands back for the payment.
    EXPECT_TRUE(entry->getValue().paymentRequest.IsInitialized());
    // Fills the fields again, so the question below has the request's texts to show.
    entry->setValue(unverified);

    page->findChild<QPushButton*>("sendButton")->click();
    ASSERT_EQ(1u, Questions().size());
    const QString q = Questions()[0].strText;
    // The question is HTML, so here the address text must be escaped, unlike in the label, where
    // plain text format is enough.
    EXPECT_TRUE(q.contains("&lt;b&gt;cheap&lt;/b&gt;")) << q.toStdString();
    EXPECT_FALSE(q.contains("<b>cheap</b>")) << q.toStdString();

    // Verified: the merchant on the green page, escaped in the question; a second entry, since
    // a request's entry is never reused.
    SendCoinsRecipient verified(QString::fromStdString(to.ToString()), "", 2 * COIN, "");
    verified.paymentRequest = Request(script, 2 * COIN);
    // Has the three characters that HTML treats specially, plus blanks, to show how the label and
    // the question each deal with them.
    verified.authenticatedMerchant = "Shop <&> Co";
    EXPECT_TRUE(page->handlePaymentRequest(verified));
    ASSERT_EQ(2, Entries(*page).size());
    SendCoinsEntry* second = Entries(*page).at(1);
    EXPECT_EQ("SendCoins_SecurePaymentRequest", second->currentWidget()->objectName().toStdString());
    EXPECT_EQ("Shop <&> Co", second->findChild<QLabel*>("payTo_s")->text().toStdString());
    // The amount is part of what was asked for, so the user can see it but not change it.
    EXPECT_TRUE(second->findChild<NorvaneAmountField*>("payAmount_s")->findChild<QAbstractSpinBox*>()->isReadOnly());
    // The unverified request has to go first, or the send below would pay both entries.
    Entries(*page).at(0)->findChild<QToolButton*>("deleteButton_is")->click();
    RunDeferredDeletes();
    ASSERT_EQ(1, Entries(*page).size());

    // Confirmed, the payment goes to the request's outputs.
    fnAnswer = [](const GUIMessageBox::Request&) { return QMessageBox::Yes; };
    page->findChild<QPushButton*>("sendButton")->click();
    // The second question of the test: the cancelled send above left the first in the list.
    ASSERT_EQ(2u, Questions().size());
    // In the question blanks become non-breaking ones besides the escaping, so the name is not
    // broken over two lines.
    EXPECT_TRUE(Questions()[1].strText.contains(" to Shop&nbsp;&lt;&amp;&gt;&nbsp;Co")) << Questions()[1].strText.toStdString();
    ASSERT_EQ(1u, vSent.size());
    // The outputs may include change at any place, so the request's script and exact amount are
    // searched for among them all.
    bool fPaid = false;
    for (const CTxOut& out : vSent[0].vout)
        fPaid |= out.scriptPubKey == script && out.nValue == 2 * COIN;
    EXPECT_TRUE(fPaid);
}

// ---- Entries ----

TEST_F(SendCoinsTest, EntryChecksMarkTheOffendingFields)
{
    std::unique_ptr<SendCoinsDialog> page = MakePage();
    const QString strOutside = QString::fromStdString(OutsideAddress().ToString());
    // One filling of the entry with the marks it must produce. The address and amount marks are
    // separate, because one bad field must not mark the other.
    struct Case {
        const char* name;
        QString strAddress;
        CAmount nAmount; // -1: empty
        bool fValid;
        bool fAddressRed;
        bool fAmountRed;
        // Whether the entry has a sentence to explain its refusal. Only the typed zero has one; an
        // empty amount and one below dust are just marked.
        bool fRefusalText;
    };
    // The dust border follows from the relay fee of 10,000 per kB in SetUp. An output of 34 bytes
    // and the 148 bytes to spend it make 182 bytes, which cost 1,820; three times that is 5,460.
    // So 5,459 is refused and 5,460 passes, and another relay fee would move both rows.
    const Case cases[] = {
        {"Empty", "", -1, false, true, true, false},
        {"AmountMissing", strOutside, -1, false, false, true, false},
        {"AmountZero", strOutside, 0, false, false, true, true},
        {"BelowDust", strOutside, 5459, false, false, true, false},
        {"AtDust", strOutside, 5460, true, false, false, false},
        // The dust check waits for a valid address.
        {"BelowDustInvalidAddress", "MNotAnAddress", 5459, false, true, false, false},
        {"Valid", strOutside, 1 * COIN, true, false, false, false},
    };
    SendCoinsEntry* entry = Entries(*page).at(0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The one entry serves all cases, so the text and marks of the case before have to be
        // removed first.
        entry->clear();
        PayTo(entry)->setText(c.strAddress);
        if (c.nAmount >= 0) PayAmount(entry)->setValue(c.nAmount);
        EXPECT_EQ(c.fValid, entry->validate());
        EXPECT_EQ(c.fAddressRed, AddressRed(entry));
        EXPECT_EQ(c.fAmountRed, AmountRed(entry));
        EXPECT_EQ(c.fRefusalText, !entry->amountRefusal().isEmpty());
    }

    // Without a model nothing passes and nothing is marked.
    SendCoinsEntry bare;
    // The entry would be valid on the page: good address, one coin. It is refused for want of a
    // model alone.
    PayTo(&bare)->setText(strOutside);
    PayAmount(&bare)->setValue(1 * COIN);
    EXPECT_FALSE(bare.validate());
    EXPECT_FALSE(AddressRed(&bare));
}

TEST_F(SendCoinsTest, EntryShowsRecipientsAndPaymentRequests)
{
    std::unique_ptr<SendCoinsDialog> page = MakePage();
    SendCoinsEntry* entry = Entries(*page).at(0);
    QLineEdit* label = entry->findChild<QLineEdit*>("addAsLabel");
    QLabel* messageText = entry->findChild<QLabel*>("messageTextLabel");
    const QString strMine = QString::fromStdString(addrMine.ToString());

    // An address of the address book brings its label; another leaves the label alone.
    entry->setValue(SendCoinsRecipient(strMine, "", 1 * COIN, "for the books"));
    // The label is the one the fixture's own address has in the address book, filled in because
    // the recipient brought none.
    EXPECT_EQ("mine", label->text().toStdString());
    EXPECT_FALSE(messageText->isHidden());
    EXPECT_EQ("for the books", messageText->text().toStdString());
    PayTo(entry)->setText(QString::fromStdString(OutsideAddress().ToString()));
    // Putting in an unknown address must not wipe a label, since it may be one the user typed.
    EXPECT_EQ("mine", label->text().toStdString());
    // A label that comes with the recipient wins over the one in the address book.
    entry->setValue(SendCoinsRecipient(strMine, "given", 1 * COIN, ""));
    EXPECT_EQ("given", label->text().toStdString());
    EXPECT_TRUE(messageText->isHidden());
    // Reads the form back, which is what the page does when it collects the recipients for a send.
    const SendCoinsRecipient value = entry->getValue();
    EXPECT_EQ(strMine, value.address);
    EXPECT_EQ("given", value.label.toStdString());
    EXPECT_EQ(1 * COIN, value.amount);
    EXPECT_FALSE(entry->isClear());

    // A new display unit re-expresses the amount, which stays what it was.
    options->setDisplayUnit(NorvaneUnits::UNIT_MILLI);
    // The field shows the number without the unit's name, with the digits grouped, so the expected
    // text is formatted the same way.
    EXPECT_EQ(NorvaneUnits::format(NorvaneUnits::UNIT_MILLI, 1 * COIN, false, NorvaneUnits::SEPARATORS_ALWAYS),
              PayAmount(entry)->findChild<QAbstractSpinBox*>()->text());
    EXPECT_EQ(1 * COIN, PayAmount(entry)->value());
    options->setDisplayUnit(NorvaneUnits::UNIT_TLX);

    entry->clear();
    EXPECT_TRUE(entry->isClear());

    // The paste button takes the clipboard's text as it is.
    QApplication::clipboard()->setText(" not filtered ");
    entry->findChild<QToolButton*>("pasteButton")->click();
    EXPECT_EQ(" not filtered ", PayTo(entry)->text().toStdString());

    // The delete button asks the page to remove the entry; the page always keeps one.
    entry->findChild<QToolButton*>("deleteButton")->click();
    RunDeferredDeletes();
    ASSERT_EQ(1, Entries(*page).size());
    // Compares just the pointer, as the old entry no longer exists. The page put a new entry in
    // its place instead of clearing the old one.
    EXPECT_NE(entry, Entries(*page).at(0));
    EXPECT_TRUE(Entries(*page).at(0)->isClear());
}

TEST_F(SendCoinsTest, SetAddressFillsTheSingleEmptyEntryOrAddsOne)
{
    std::unique_ptr<SendCoinsDialog> page = MakePage();
    const QString a = QString::fromStdString(OutsideAddress().ToString());
    const QString b = QString::fromStdString(OutsideAddress().ToString());
    // The single entry of a new page is still empty, so it is filled and no second one appears.
    // The next address finds it taken and gets an entry of its own.
    page->setAddress(a);
    ASSERT_EQ(1, Entries(*page).size());
    EXPECT_EQ(a, PayTo(Entries(*page).at(0))->text());
    page->setAddress(b);
    ASSERT_EQ(2, Entries(*page).size());
    EXPECT_EQ(b, PayTo(Entries(*page).at(1))->text());
    Child<QPushButton>(*page, "clearButton")->click();
    // Clearing replaces the entries, and the old ones count until their scheduled deletion has
    // run.
    RunDeferredDeletes();
    ASSERT_EQ(1, Entries(*page).size());
    EXPECT_TRUE(Entries(*page).at(0)->isClear());
    Child<QPushButton>(*page, "addButton")->click();
    EXPECT_EQ(2, Entries(*page).size());
}

// ---- The fee section ----

TEST_F(SendCoinsTest, FeeControlsSetTheWalletFeeGlobals)
{
    // The controls have no button to apply them: each change is written to the globals at once, so
    // these can be checked directly after every step.
    std::unique_ptr<SendCoinsDialog> page = MakePage();
    QSlider* slider = Child<QSlider>(*page, "sliderSmartFee");
    QRadioButton* smart = Child<QRadioButton>(*page, "radioSmartFee");
    QRadioButton* custom = Child<QRadioButton>(*page, "radioCustomFee");
    QRadioButton* perKb = Child<QRadioButton>(*page, "radioCustomPerKilobyte");
    QRadioButton* atLeast = Child<QRadioButton>(*page, "radioCustomAtLeast");
    NorvaneAmountField* customFee = Child<NorvaneAmountField>(*page, "customFee");
    QCheckBox* freeTx = Child<QCheckBox>(*page, "checkBoxFreeTx");
    QCheckBox* minFee = Child<QCheckBox>(*page, "checkBoxMinimumFee");
    // Setting the model wrote the form's choice: the recommended fee at the "normal" end.
    EXPECT_EQ(25u, nTxConfirmTarget);
    // Zero means that the user set no rate, so the wallet goes by the confirmation target.
    EXPECT_EQ(0, payTxFee.GetFeePerK());

    // The slider runs against the target, which is 25 minus the position: 24 gives 1 block, 7
    // gives 18, and the start at 0 gives 25.
    slider->setValue(24);
    EXPECT_EQ(1u, nTxConfirmTarget);
    slider->setValue(7);
    EXPECT_EQ(18u, nTxConfirmTarget);

    custom->click();
    atLeast->click();
    customFee->setValue(50000);
    // With a custom fee the slider no longer counts: the target goes back to 25 although the
    // slider still stands at 7.
    EXPECT_EQ(25u, nTxConfirmTarget);
    EXPECT_EQ(50000, payTxFee.GetFeePerK());
    EXPECT_TRUE(fPayAtLeastCustomFee);
    EXPECT_FALSE(slider->isEnabled());
    EXPECT_TRUE(atLeast->isEnabled());
    EXPECT_TRUE(customFee->findChild<QAbstractSpinBox*>()->isEnabled());
    perKb->click();
    EXPECT_FALSE(fPayAtLeastCustomFee);

    // Back to the recommended fee: no rate of the user's, "at least" as it was.
    smart->click();
    // The slider kept its 7, so the target is 25 - 7 = 18 again.
    EXPECT_EQ(18u, nTxConfirmTarget);
    EXPECT_EQ(0, payTxFee.GetFeePerK());
    EXPECT_FALSE(fPayAtLeastCustomFee);
    EXPECT_TRUE(slider->isEnabled());
    // The minimum fee box belongs to the custom fee and cannot be used while the recommended one
    // is chosen.
    EXPECT_FALSE(minFee->isEnabled());

    freeTx->setChecked(true);
    EXPECT_TRUE(fSendFreeTransactions);
    freeTx->setChecked(false);
    EXPECT_FALSE(fSendFreeTransactions);

    // Ticking and unticking the minimum fee both reset the custom fee to it, per kilobyte.
    custom->click();
    EXPECT_EQ("Pay only the minimum fee of " + Tlx("0.00010000") + "/kB", minFee->text().toStdString());
    for (bool fChecked : {true, false}) {
        SCOPED_TRACE(fChecked);
        // Set to the other option and to an odd amount first, so that the reset by the tick box
        // shows in both.
        atLeast->click();
        customFee->setValue(77777);
        minFee->setChecked(fChecked);
        EXPECT_EQ(10000, customFee->value());
        EXPECT_TRUE(perKb->isChecked());
        EXPECT_EQ(10000, payTxFee.GetFeePerK());
        // While the box is ticked the fee is fixed and its field is locked; unticking opens it
        // again with the minimum still in it.
        EXPECT_EQ(!fChecked, customFee->findChild<QAbstractSpinBox*>()->isEnabled());
    }

    // No estimate yet: the recommended line falls back to the minimum fee with its notice.
    smart->click();
    EXPECT_EQ(Tlx("0.00010000") + "/kB", Child<QLabel>(*page, "labelSmartFee")->text().toStdString());
    EXPECT_FALSE(Child<QLabel>(*page, "labelSmartFee2")->isHidden());
    // Without an estimate there is no number of blocks to promise, so this line stays empty.
    EXPECT_EQ("", Child<QLabel>(*page, "labelFeeEstimation")->text().toStdString());
}

TEST_F(SendCoinsTest, FeeSectionCollapsesToOneLine)
{
    std::unique_ptr<SendCoinsDialog> page = MakePage();
    QLabel* oneLine = Child<QLabel>(*page, "labelFeeMinimized");
    QWidget* selection = Child<QWidget>(*page, "frameFeeSelection");
    // Collapsed on a first start.
    EXPECT_TRUE(selection->isHidden());
    EXPECT_FALSE(oneLine->isHidden());
    // Opening swaps the two views: the selection appears, and the line and its button go.
    Child<QPushButton>(*page, "buttonChooseFee")->click();
    EXPECT_FALSE(selection->isHidden());
    EXPECT_TRUE(oneLine->isHidden());
    EXPECT_TRUE(Child<QPushButton>(*page, "buttonChooseFee")->isHidden());

    // One choice in the open section and the line that must stand for it once collapsed.
    struct Case {
        bool fCustom;
        bool fAtLeast;
        std::string strLine;
    };
    // A rate carries "/kB". The third case is a total for the whole transaction, so its line has
    // the amount alone.
    for (const Case& c : {Case{false, false, Tlx("0.00010000") + "/kB"}, Case{true, false, Tlx("0.00020000") + "/kB"},
                          Case{true, true, Tlx("0.00020000")}}) {
        SCOPED_TRACE(c.strLine);
        // The round before collapsed the section again. click() works on the button in the first
        // round too, where it is hidden because the section is already open.
        Child<QPushButton>(*page, "buttonChooseFee")->click();
        Child<QRadioButton>(*page, c.fCustom ? "radioCustomFee" : "radioSmartFee")->click();
        Child<QRadioButton>(*page, c.fAtLeast ? "radioCustomAtLeast" : "radioCustomPerKilobyte")->click();
        Child<NorvaneAmountField>(*page, "customFee")->setValue(20000);
        Child<QPushButton>(*page, "buttonMinimizeFee")->click();
        EXPECT_TRUE(selection->isHidden());
        EXPECT_EQ(c.strLine, oneLine->text().toStdString());
    }
}

TEST_F(SendCoinsTest, FeeChoicesPersistAcrossPages)
{
    {
        // The page lives in a block of its own, so it is destroyed before the stored values are
        // read and before a second page is made.
        std::unique_ptr<SendCoinsDialog> page = MakePage();
        Child<QPushButton>(*page, "buttonChooseFee")->click();
        Child<QSlider>(*page, "sliderSmartFee")->setValue(12);
        Child<QRadioButton>(*page, "radioCustomFee")->click();
        Child<QRadioButton>(*page, "radioCustomAtLeast")->click();
        Child<NorvaneAmountField>(*page, "customFee")->setValue(123456);
        Child<QCheckBox>(*page, "checkBoxFreeTx")->setChecked(true);
        Child<QCheckBox>(*page, "checkFlashlock")->setChecked(true);
        // Stored at once, not only when the page goes.
        EXPECT_TRUE(QSettings().value("bUseFlashlock").toBool());
        EXPECT_TRUE(CoinControlDialog::coinControl->useFlashlock);
    }
    QSettings settings;
    EXPECT_FALSE(settings.value("fFeeSectionMinimized").toBool());
    // The radio choices are stored as the ids of their buttons: 1 is the custom fee here, and 1 in
    // the second group is the total at least.
    EXPECT_EQ(1, settings.value("nFeeRadio").toInt());
    EXPECT_EQ(1, settings.value("nCustomFeeRadio").toInt());
    EXPECT_EQ(12, settings.value("nSmartFeeSliderPosition").toInt());
    EXPECT_EQ(123456, settings.value("nTransactionFee").toLongLong());
    EXPECT_FALSE(settings.value("fPayOnlyMinFee").toBool());
    EXPECT_TRUE(settings.value("fSendFreeTransactions").toBool());
    EXPECT_FALSE(settings.value("bUseVeilmix").toBool());

    // A new page (the next start) restores all of it and hands it to the wallet.
    payTxFee = CFeeRate(0);
    fSendFreeTransactions = false;
    fPayAtLeastCustomFee = false;
    ResetCoinControl();
    std::unique_ptr<SendCoinsDialog> page = MakePage();
    EXPECT_FALSE(Child<QWidget>(*page, "frameFeeSelection")->isHidden());
    EXPECT_TRUE(Child<QRadioButton>(*page, "radioCustomFee")->isChecked());
    EXPECT_TRUE(Child<QRadioButton>(*page, "radioCustomAtLeast")->isChecked());
    EXPECT_EQ(12, Child<QSlider>(*page, "sliderSmartFee")->value());
    EXPECT_EQ(123456, Child<NorvaneAmountField>(*page, "customFee")->value());
    EXPECT_TRUE(Child<QCheckBox>(*page, "checkBoxFreeTx")->isChecked());
    EXPECT_TRUE(Child<QCheckBox>(*page, "checkFlashlock")->isChecked());
    EXPECT_TRUE(CoinControlDialog::coinControl->useFlashlock);
    EXPECT_EQ(123456, payTxFee.GetFeePerK());
    // The custom fee sets the target to 25 even though the slider came back at 12, which with the
    // recommended fee would give 13.
    EXPECT_EQ(25u, nTxConfirmTarget);
    EXPECT_TRUE(fPayAtLeastCustomFee);
    EXPECT_TRUE(fSendFreeTransactions);
}

TEST_F(SendCoinsTest, StoredSettingsFromOlderVersionsAndOutOfRange)
{
    struct Case {
        const char* name;
        // What the settings hold before the page is made. A key left out is really missing, which
        // the page must be able to tell from a stored zero.
        std::vector<std::pair<const char*, QVariant>> vStored;
        bool fCustom;
        bool fAtLeast;
        int nSlider;
    };
    // Values out of range go to the nearest allowed one: radio id 5 becomes 1, -3 becomes 0, and
    // slider position 99 becomes 24. In OldCustomFee a stored fee above zero stands in for both
    // missing radio keys, while a stored zero counts as no custom fee.
    const Case cases[] = {
        {"FirstStart", {}, false, false, 0},
        // A custom fee stored before the radio keys existed: custom, total at least.
        {"OldCustomFee", {{"nTransactionFee", (qint64)20000}}, true, true, 0},
        {"OldZeroFee", {{"nTransactionFee", (qint64)0}}, false, false, 0},
        {"RadioIdsClamped", {{"nFeeRadio", 5}, {"nCustomFeeRadio", -3}, {"nSmartFeeSliderPosition", 99}}, true, false, 24},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The page of the round before has written its keys, and with them a case would no longer
        // be a first start. That page is already destroyed here, so it cannot write after the
        // clearing.
        QSettings().clear();
        for (const auto& kv : c.vStored)
            QSettings().setValue(kv.first, kv.second);
        std::unique_ptr<SendCoinsDialog> page = MakePage();
        EXPECT_EQ(c.fCustom, Child<QRadioButton>(*page, "radioCustomFee")->isChecked());
        EXPECT_EQ(c.fAtLeast, Child<QRadioButton>(*page, "radioCustomAtLeast")->isChecked());
        EXPECT_EQ(c.nSlider, Child<QSlider>(*page, "sliderSmartFee")->value());
        // Once a page has been opened all keys exist, the defaults included, so the next page goes
        // by stored values instead of working them out again.
        for (const char* key : {"bUseVeilmix", "bUseFlashlock", "fFeeSectionMinimized", "nFeeRadio", "nCustomFeeRadio",
                                "nSmartFeeSliderPosition", "nTransactionFee", "fPayOnlyMinFee", "fSendFreeTransactions"})
            EXPECT_TRUE(QSettings().contains(key)) << key;
    }
}

// ---- Send options and the coin-control panel ----

TEST_F(SendCoinsTest, LiteModeHidesRushpayAndClearsTheFlags)
{
    // Stored as on, so that flags found off on the page can only come from lite mode.
    QSettings().setValue("bUseFlashlock", true);
    QSettings().setValue("bUseVeilmix", true);
    fLiteMode = true;
    std::unique_ptr<SendCoinsDialog> page = MakePage();
    EXPECT_TRUE(Child<QCheckBox>(*page, "checkFlashlock")->isHidden());
    EXPECT_FALSE(Child<QCheckBox>(*page, "checkFlashlock")->isChecked());
    EXPECT_FALSE(CoinControlDialog::coinControl->useFlashlock);
    EXPECT_FALSE(CoinControlDialog::coinControl->useVeilmix);
    // The lite page is destroyed before the mode changes, so each page sees one mode for its whole
    // life.
    page.reset();
    fLiteMode = false;
    page = MakePage();
    // The stored choices survived the lite page: it cleared the flags in the coin control but did
    // not write that back to the settings.
    EXPECT_TRUE(Child<QCheckBox>(*page, "checkFlashlock")->isChecked());
    EXPECT_TRUE(CoinControlDialog::coinControl->useFlashlock);
    EXPECT_TRUE(CoinControlDialog::coinControl->useVeilmix);
}

// The size is worked out from the text of the after-fee label. The test can therefore set that
// label by hand and needs no selected coins.
TEST_F(SendCoinsTest, SplitSizeFollowsTheAfterFeeFigureInTheDisplayUnit)
{
    SetCoinControlFeature(true);
    std::unique_ptr<SendCoinsDialog> page = MakePage();
    QCheckBox* split = Child<QCheckBox>(*page, "splitBlockCheckBox");
    QLineEdit* count = Child<QLineEdit>(*page, "splitBlockLineEdit");
    QLabel* afterFee = Child<QLabel>(*page, "labelCoinControlAfterFee");
    QLabel* size = Child<QLabel>(*page, "labelBlockSize");
    // Before any count, the empty size in the display unit, like the figures beside it.
    EXPECT_EQ("0.00000000 " + NorvaneUnits::name(NorvaneUnits::UNIT_TLX), size->text());
    split->setChecked(true);
    EXPECT_TRUE(CoinControlDialog::coinControl->fSplitBlock);
    EXPECT_TRUE(count->isEnabled());
    struct Case {
        int nUnit;
        const char* pszAfterFee;
        const char* pszCount;
        const char* pszSize;
        // The count as a number, kept beside the coin control for the dialog. Text that is no
        // number gives 0.
        int nDummy;
    };
    // 10 divided by 3 is cut off at the last decimal: 3.33333333 coins, or 3333.33333 in
    // milli-units, where one decimal place in a thousand moved. The "~" and the thin space between
    // the digits are skipped in reading. With no valid count the whole 10 is shown undivided, and
    // a figure that cannot be read counts as 0.
    const Case cases[] = {
        {NorvaneUnits::UNIT_TLX, "~10.00000000 TLX", "3", "3.33333333", 3},
        // The figure is read, and the size shown with the unit's name, in the unit it is written in.
        {NorvaneUnits::UNIT_MILLI, "~10\u2009000.00000 mTLX", "3", "3333.33333", 3},
        {NorvaneUnits::UNIT_TLX, "~10.00000000 TLX", "none", "10.00000000", 0},
        {NorvaneUnits::UNIT_TLX, "unreadable", "4", "0.00000000", 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszAfterFee);
        // The unit is changed before the label is set, since a change of unit recalculates the
        // panel and could write over the text.
        options->setDisplayUnit(c.nUnit);
        afterFee->setText(QString::fromUtf8(c.pszAfterFee));
        // Setting a line edit to the text it already has emits no change. Emptying it first makes
        // sure that the count is handled again, also when two cases in a row use "3".
        count->setText("");
        count->setText(c.pszCount);
        EXPECT_EQ(QString(c.pszSize) + " " + NorvaneUnits::name(c.nUnit), size->text());
        EXPECT_EQ(c.nDummy, CoinControlDialog::nSplitBlockDummy);
    }
    // A change of unit shows the size in the new one.
    options->setDisplayUnit(NorvaneUnits::UNIT_TLX);
    afterFee->setText("~10.00000000 TLX");
    count->setText("2");
    options->setDisplayUnit(NorvaneUnits::UNIT_MICRO);
    EXPECT_TRUE(size->text().endsWith(NorvaneUnits::name(NorvaneUnits::UNIT_MICRO))) << size->text().toStdString();
    split->setChecked(false);
    // Unticking must reach the shared coin control and not just the page, since the send takes the
    // split from there.
    EXPECT_FALSE(CoinControlDialog::coinControl->fSplitBlock);
    EXPECT_FALSE(count->isEnabled());
    EXPECT_FALSE(size->isEnabled());
}

TEST_F(SendCoinsTest, CustomChangeAddressIsChecked)
{
    SetCoinControlFeature(true);
    std::unique_ptr<SendCoinsDialog> page = MakePage();
    QCheckBox* box = Child<QCheckBox>(*page, "checkBoxCoinControlChange");
    QLineEdit* edit = Child<QLineEdit>(*page, "lineEditCoinControlChange");
    QLabel* result = Child<QLabel>(*page, "labelCoinControlChangeLabel");
    EXPECT_FALSE(edit->isEnabled());
    box->setChecked(true);
    EXPECT_TRUE(edit->isEnabled());

    // A script address built on the wallet's own key hash script. The wallet has the key but was
    // not given this script, so the address does not count as its own.
    const CScript redeem = GetScriptForDestination(addrMine.Get());
    const std::string strScriptAddress = CNorvaneAddress(CScriptID(redeem)).ToString();
    // One text in the change field, the remark beside it, the remark's colour, and whether the
    // address is taken over as the change destination.
    struct Case {
        std::string strText;
        const char* pszResult;
        const char* pszStyle;
        bool fDestination;
    };
    // Only an address of the wallet's own is accepted: black with its label, or "(no label)" for
    // one that has none. A valid address of someone else is refused like an invalid one, because
    // the change would leave the wallet.
    const Case cases[] = {
        {"", "", "QLabel{color:red;}", false},
        {"MNotAnAddress", "Warning: Invalid TLX address", "QLabel{color:red;}", false},
        {OutsideAddress().ToString(), "Warning: Unknown change address", "QLabel{color:red;}", false},
        {strScriptAddress, "Warning: Unknown change address", "QLabel{color:red;}", false},
        {addrMine.ToString(), "mine", "QLabel{color:black;}", true},
        {OwnAddress().ToString(), "(no label)", "QLabel{color:black;}", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.strText);
        edit->clear();
        // Typed key by key, as setText() does not emit the signal for edits by the user.
        QTest::keyClicks(edit, QString::fromStdString(c.strText));
        // Typing an empty text sends no key at all, so this case sends one that leaves the field
        // empty.
        if (c.strText.empty()) QTest::keyClick(edit, Qt::Key_Backspace);
        EXPECT_EQ(c.pszResult, result->text().toStdString());
        EXPECT_EQ(c.pszStyle, result->styleSheet().toStdString());
        // Checked after every text, accepted or refused, so an address from the case before cannot
        // remain in force once the field shows something else.
        EXPECT_EQ(c.fDestination, HasDestination(CoinControlDialog::coinControl->destChange));
    }
    box->setChecked(false);
    EXPECT_EQ("", result->text().toStdString());
    EXPECT_FALSE(HasDestination(CoinControlDialog::coinControl->destChange));
    EXPECT_FALSE(edit->isEnabled());

    // Switching the feature off hides the panel and resets the coin control.
    CoinControlDialog::coinControl->fSplitBlock = true;
    // Done with the page open, so the page has to react to the change of the option. The flag set
    // above shows that the reset reaches the whole coin control and not just what the panel
    // changed.
    SetCoinControlFeature(false);
    EXPECT_TRUE(Child<QWidget>(*page, "frameCoinControl")->isHidden());
    EXPECT_FALSE(CoinControlDialog::coinControl->fSplitBlock);
    // One output is the undivided state, so a later send is not split.
    EXPECT_EQ(1, CoinControlDialog::coinControl->nSplitBlock);
}

TEST_F(SendCoinsTest, BalanceAndSummaryFollowTheWalletAndTheEntries)
{
    SetCoinControlFeature(true);
    std::unique_ptr<SendCoinsDialog> page = MakePage();
    // The four coins of 50 from SetUp.
    EXPECT_EQ(Tlx("200.00000000"), Child<QLabel>(*page, "labelBalance")->text().toStdString());
    options->setDisplayUnit(NorvaneUnits::UNIT_MILLI);
    EXPECT_EQ(NorvaneUnits::formatWithUnit(NorvaneUnits::UNIT_MILLI, 200 * COIN), Child<QLabel>(*page, "labelBalance")->text());
    options->setDisplayUnit(NorvaneUnits::UNIT_TLX);

    // Nothing selected: the panel says so.
    EXPECT_FALSE(Child<QLabel>(*page, "labelCoinControlAutomaticallySelected")->isHidden());
    EXPECT_TRUE(Child<QWidget>(*page, "widgetCoinControl")->isHidden());
    // A selection shows the summary, which counts the entries' amounts.
    std::vector<COutput> vCoins;
    {
        LOCK2(cs_main, wallet->cs_wallet);
        // Any of the coins will do, as all four are worth 50, the amount expected below.
        wallet->AvailableCoins(vCoins);
    }
    ASSERT_FALSE(vCoins.empty());
    // Selected on the shared control directly, not through the dialog. The panel is looked at
    // after the entry's amount has changed too.
    CoinControlDialog::coinControl->Select(COutPoint(vCoins[0].tx->GetHash(), vCoins[0].i));
    PayAmount(Entries(*page).at(0))->setValue(7 * COIN);
    // The amounts of the entries reach the summary through this shared list. An exact match also
    // shows that nothing stayed in it from before.
    EXPECT_EQ(QList<CAmount>{7 * COIN}, CoinControlDialog::payAmounts);
    EXPECT_TRUE(Child<QLabel>(*page, "labelCoinControlAutomaticallySelected")->isHidden());
    EXPECT_FALSE(Child<QWidget>(*page, "widgetCoinControl")->isHidden());
    EXPECT_EQ("1", Child<QLabel>(*page, "labelCoinControlQuantity")->text().toStdString());
    EXPECT_EQ(Tlx("50.00000000"), Child<QLabel>(*page, "labelCoinControlAmount")->text().toStdString());

    // The copy actions take the figure without "~" and the unit.
    struct Copy {
        const char* pszLabel;
        const char* pszAction;
    };
    for (const Copy& c : {Copy{"labelCoinControlQuantity", "Copy quantity"}, Copy{"labelCoinControlAmount", "Copy amount"},
                          Copy{"labelCoinControlFee", "Copy fee"}, Copy{"labelCoinControlBytes", "Copy bytes"}}) {
        SCOPED_TRACE(c.pszAction);
        QLabel* label = Child<QLabel>(*page, c.pszLabel);
        // Exactly one action, so the one triggered below is the one the label offers.
        ASSERT_EQ(1, label->actions().size());
        EXPECT_EQ(c.pszAction, label->actions()[0]->text().toStdString());
        label->actions()[0]->trigger();
        // What is copied should be usable as a number: "50.00000000 TLX" is expected as
        // "50.00000000". A plain count such as "1" has no blank and stays whole. The change is
        // made to a copy, not to the label.
        QString strWant = label->text().remove('~');
        if (strWant.contains(' ')) strWant = strWant.left(strWant.indexOf(' '));
        EXPECT_EQ(strWant, QApplication::clipboard()->text());
    }
}

// ---- On a regtest node ----

#define REQUIRE(cond, why)                       \
    do {                                         \
        if (!(cond)) {                           \
            std::ostringstream ssWhy;            \
            ssWhy << why;                        \
            strWhy = ssWhy.str();                \
            return false;                        \
        }                                        \
    } while (0)

TEST(SendCoinsNode, PaymentThroughThePageIsMinedAndShownInTheHistory)
{
    // A node sets up state for the whole process, such as pwalletMain and the chain, so it runs in
    // a process of its own. The body reports through its result and strWhy, which REQUIRE fills in
    // before returning false.
    ExpectInOwnProcess([](const std::string& strDataDir, std::string& strWhy) {
        CNodeHarness node(strDataDir, {{"-keypool", "5"}});
        REQUIRE(node.Start(), "node did not start: " << node.LastError());
        REQUIRE(CNodeHarness::WaitForImport(), "import did not end");
        REQUIRE(pwalletMain != nullptr, "no wallet");
        // Blocks one spacing apart on a clock in the past, as the functional tests mine.
        int64_t nTime = GetTime() - 60 * 2000;
        // Mines one block at a time and moves the clock on by 60 seconds before each. The clock
        // starts 120,000 seconds back, and the 31 blocks of this test take 1,860, so no block
        // comes to lie in the future.
        auto Mine = [&nTime](int nBlocks) {
            for (int i = 0; i < nBlocks; i++) {
                nTime += 60;
                SetMockTime(nTime);
                json_spirit::Array params;
                // The first parameter switches generating on, the second asks for one block.
                params.push_back(true);
                params.push_back(1);
                tableRPC.execute("setgenerate", params);
            }
        };
        // Enough blocks for some of the mined coins to mature, which the balance check below
        // confirms.
        Mine(30);

        QSettings().clear();
        std::unique_ptr<OptionsModel> options(new OptionsModel());
        // Made after the mining, so the first balance of the model already includes the matured
        // coins.
        std::unique_ptr<WalletModel> model(new WalletModel(pwalletMain, options.get()));
        REQUIRE(model->getBalance() > 10 * COIN, "no matured coins: " << model->getBalance());
        std::unique_ptr<SendCoinsDialog> page(new SendCoinsDialog());
        page->setModel(model.get());
        std::vector<QString> vMessages;
        QObject::connect(page.get(), &SendCoinsDialog::message,
                         [&](const QString&, const QString& text, unsigned int) { vMessages.push_back(text); });
        // Starts as zero, which the check after the click takes to mean that no payment was
        // announced.
        uint256 hashSent;
        QObject::connect(model.get(), &WalletModel::coinsSent, [&](CWallet*, SendCoinsRecipient, QByteArray tx) {
            CDataStream ss(tx.constData(), tx.constData() + tx.size(), SER_NETWORK, PROTOCOL_VERSION);
            CTransaction sent;
            ss >> sent;
            hashSent = sent.GetHash();
        });
        // The fixture with its answerer is not in use here, so the test brings its own. Without it
        // a real box would wait for a user.
        GUIMessageBox::setAnswerer([](const GUIMessageBox::Request& r) {
            return r.icon == QMessageBox::Question ? QMessageBox::Yes : QMessageBox::Ok;
        });

        CKey key;
        // The key is made here and never given to the wallet, so the payment goes to a stranger
        // and shows as sent, not as a payment to oneself.
        key.MakeNewKey(true);
        const QString strTo = QString::fromStdString(CNorvaneAddress(key.GetPubKey().GetID()).ToString());
        SendCoinsEntry* entry = Entries(*page).at(0);
        PayTo(entry)->setText(strTo);
        // The label goes into the address book with the payment, and the history is expected to
        // find it there by the address.
        entry->findChild<QLineEdit*>("addAsLabel")->setText("a friend");
        PayAmount(entry)->setValue(12 * COIN);
        page->findChild<QPushButton*>("sendButton")->click();
        // The reason is put together only when the condition fails, so the first message is not
        // touched when there is none.
        REQUIRE(vMessages.empty(), "message: " << vMessages[0].toStdString());
        REQUIRE(hashSent != 0, "nothing sent");

        Mine(1);
        {
            // The block gives the locks back before the events are pumped below, where the model
            // has to read the wallet itself.
            LOCK2(cs_main, pwalletMain->cs_wallet);
            const CWalletTx* wtx = pwalletMain->GetWalletTx(hashSent);
            REQUIRE(wtx != nullptr, "not in the wallet");
            REQUIRE(wtx->GetDepthInMainChain() == 1, "depth " << wtx->GetDepthInMainChain());
        }

        // The history holds the payment, confirmed once, to the labelled address.
        TransactionTableModel* history = model->getTransactionTableModel();
        // The history learns of the payment through queued events, so the row is waited for
        // instead of being expected at once.
        REQUIRE(PumpUntil([&]() {
                    for (int i = 0; i < history->rowCount(); i++) {
                        const QModelIndex idx = history->index(i, TransactionTableModel::Amount);
                        if (idx.data(TransactionTableModel::TxHashRole).toString().toStdString() == hashSent.GetHex()) return true;
                    }
                    return false;
                }),
                "no history row");
        // The search above only says that a row exists. The rows are gone through again for its
        // number, now that no events run in between.
        int nRow = -1;
        for (int i = 0; i < history->rowCount(); i++)
            if (history->index(i, 0).data(TransactionTableModel::TxHashRole).toString().toStdString() == hashSent.GetHex()) nRow = i;
        const QModelIndex amount = history->index(nRow, TransactionTableModel::Amount);
        // Sent amounts are negative and include the fee, so the figure lies below -12 coins and is
        // not equal to it.
        REQUIRE(amount.data(TransactionTableModel::AmountRole).toLongLong() < -12 * COIN, "amount " << amount.data(TransactionTableModel::AmountRole).toLongLong());
        REQUIRE(history->index(nRow, 0).data(TransactionTableModel::AddressRole).toString() == strTo, "address");
        REQUIRE(history->index(nRow, 0).data(TransactionTableModel::LabelRole).toString() == "a friend", "label");
        const int nStatus = amount.data(TransactionTableModel::StatusRole).toInt();
        // One block is not yet enough for the payment to count as confirmed.
        REQUIRE(nStatus == TransactionStatus::Confirming, "status " << nStatus);

        // From here on the order is that of dependence: the page uses the model, the model the
        // options and the node's wallet, so the node is stopped last. A mock time of 0 returns to
        // the real clock.
        GUIMessageBox::setAnswerer({});
        page.reset();
        model.reset();
        options.reset();
        QSettings().clear();
        SetMockTime(0);
        node.Stop();
        strWhy = "sent, mined and shown";
        return true;
    });
}

} // namespace

// On a tall window the recipient keeps its own height, rows together, and the room below goes
// to the space after the last entry.
TEST_F(SendCoinsTest, EntryKeepsItsHeightOnATallWindow)
{
    std::unique_ptr<SendCoinsDialog> page = MakePage();
    SendCoinsEntry* entry = page->findChild<SendCoinsEntry*>();
    ASSERT_NE(nullptr, entry);
    QWidget* payTo = Child<QWidget>(*page, "payTo");
    QWidget* amount = Child<QWidget>(*page, "payAmount");
    // Layouts take effect on a visible window, so without this the heights read below would mean
    // nothing.
    page->show();
    // For each window height, the entry's height and the distance from the top of the address row
    // to the top of the amount row.
    std::vector<std::pair<int, int>> vLayouts;
    for (int nHeight : {600, 1000, 1600}) {
        page->resize(900, nHeight);
        // Applying a layout can post further layout requests, so a single round of events may not
        // settle it.
        for (int i = 0; i < 5; i++)
            QApplication::processEvents();
        // Both rows are mapped into the entry's own coordinates, so the distance does not depend
        // on where the entry stands in the window.
        vLayouts.push_back({entry->height(), amount->mapTo(entry, QPoint()).y() - payTo->mapTo(entry, QPoint()).y()});
        EXPECT_EQ(entry->sizeHint().height(), entry->height()) << nHeight;
    }
    // Compares the windows of 600 and 1600. An entry that stretched would show in the first
    // number, rows that drifted apart in the second.
    EXPECT_EQ(vLayouts.front(), vLayouts.back());
}
