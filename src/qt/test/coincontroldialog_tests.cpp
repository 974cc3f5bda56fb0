// The coin-selection window on a wallet of an in-process chain: the summary figures, locking,
// the list and tree views, the keyboard, and the mode and sort it keeps in the settings store.

#include "qt/coincontroldialog.h"
#include "qt/coincontroltreewidget.h"
#include "qt/guimessagebox.h"
#include "qt/norvaneunits.h"
#include "qt/optionsmodel.h"
#include "qt/walletmodel.h"
#include "qt/walletmodeltransaction.h"
#include "qt/test/qtprinters.h"
#include "qt/test/settings_fixture.h"
#include "qt/test/walletmodel_fixture.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QTest>
#include <QTimer>

#include <cmath>
#include <memory>
#include <set>

namespace {

// A missing label gives a marker text instead of a crash, so the comparison in the test fails with
// the name of the label it could not find.
QString Label(const QDialog& dialog, const char* name)
{
    const QLabel* label = dialog.findChild<QLabel*>(name);
    return label ? label->text() : QString("<no label %1>").arg(name);
}

// Compares the whole style sheet, so any other style text, even one that also sets red, counts as
// not red. The label must exist in the dialog, because the pointer is used without a check.
bool Red(const QDialog& dialog, const char* name)
{
    return dialog.findChild<QLabel*>(name)->styleSheet() == "color:red;";
}

/** An amount text with the unit name of the chain the tests run on. */
QString Tlx(const char* number) { return QString(number) + " " + NorvaneUnits::name(NorvaneUnits::UNIT_TLX); }

// The dialog is const but the tree comes back writable, since findChild() is a const method that
// returns plain pointers. The tests check boxes, press keys and emit signals through it.
CoinControlTreeWidget* Tree(const QDialog& dialog) { return dialog.findChild<CoinControlTreeWidget*>("treeWidget"); }

/** The list's line of the outpoint (top level or below an address line), or null. */
QTreeWidgetItem* LineOf(const QDialog& dialog, const COutPoint& outpt)
{
    // In list mode the outputs are top-level lines, in tree mode they are children of an address
    // line. Collecting both levels first lets one search serve both modes; a third level would not
    // be found.
    QTreeWidget* tree = Tree(dialog);
    std::vector<QTreeWidgetItem*> vItems;
    for (int i = 0; i < tree->topLevelItemCount(); i++) {
        vItems.push_back(tree->topLevelItem(i));
        for (int j = 0; j < tree->topLevelItem(i)->childCount(); j++)
            vItems.push_back(tree->topLevelItem(i)->child(j));
    }
    // Hash and index must both match, because FundOutpoints() puts several outputs into one
    // transaction and their lines then differ only in the index.
    for (QTreeWidgetItem* item : vItems)
        if (item->text(CoinControlDialog::COLUMN_TXHASH) == QString::fromStdString(outpt.hash.GetHex()) &&
            item->text(CoinControlDialog::COLUMN_VOUT_INDEX) == QString::number(outpt.n))
            return item;
    // Tests that expect the line to exist use the result directly, so an absent line ends them
    // abruptly unless they check for null first.
    return nullptr;
}

// The selection is a static object shared by every dialog, so it can be read without one. Copying
// it into a set makes comparisons independent of the order in which ListSelected() reports the
// outputs.
std::set<COutPoint> Selected()
{
    std::vector<COutPoint> v;
    CoinControlDialog::coinControl->ListSelected(v);
    return std::set<COutPoint>(v.begin(), v.end());
}

/**
 * A wallet with its model and an options model on an empty settings store; fee rates of 10,000
 * quibs per kB for the wallet's minimum and for relay, no user rate, an empty selection. The
 * coin-control state and the fee globals are put back afterwards; boxes are answered and recorded.
 */
class CoinControlTest : public WalletModelChainTest
{
protected:
    // The model receives this object as a raw pointer, so it has to be created before the model
    // and released after it.
    std::unique_ptr<OptionsModel> options;
    std::unique_ptr<WalletModel> model;
    // Requests pile up over the whole test, so checks on the size count every box since SetUp()
    // and not just those of the last step.
    std::vector<GUIMessageBox::Request> vBoxes;

    // The base fixture runs first because the wallet used below comes from it. Old values of the
    // globals are saved before the new ones are written; a global newly changed here needs the
    // same pair of lines, with its counterpart in TearDown().
    void SetUp() override
    {
        WalletModelChainTest::SetUp();
        // Cleared before the options model and any dialog are constructed, so that neither picks
        // up a mode, sort order or option left by an earlier test.
        QSettings().clear();
        fSendFreeTransactionsSaved = fSendFreeTransactions;
        nTxConfirmTargetSaved = nTxConfirmTarget;
        minTxFeeSaved = CWallet::minTxFee;
        pwalletMainSaved = pwalletMain;
        nAnonymizeSaved = nAnonymizeTLXAmount;
        // Code that reaches for the global wallet instead of the model's must see the same coins,
        // so both point at the fixture's wallet during the test.
        pwalletMain = wallet;
        ::minRelayTxFee = CFeeRate(10000);
        // With 10,000 quibs per kB a byte costs 10 quibs, which makes the expected fees easy to
        // check: 226 bytes cost 2,260 quibs.
        CWallet::minTxFee = CFeeRate(10000);
        payTxFee = CFeeRate(0);
        // Matters once a test sets payTxFee: the user's rate is then charged for at least a full
        // kB, as in the table row with the exact flashlock fee.
        fPayAtLeastCustomFee = true;
        // Off by default so that a fee is charged; the summary test overrides it from its table
        // row after this method has run.
        fSendFreeTransactions = false;
        nTxConfirmTarget = 1;
        // The state is static and outlives dialogs, so it is emptied here as well as in
        // TearDown(). A test then starts clean even if something outside this fixture touched it.
        ResetCoinControl();
        // The tests that need the mixing flag set it.
        CoinControlDialog::coinControl->useVeilmix = false;
        // Boxes are recorded and answered with OK at once, so no modal window waits for a user.
        // The lambda captures this fixture, which is why TearDown() must put the previous answerer
        // back before the object goes away.
        answererSaved = GUIMessageBox::setAnswerer([this](const GUIMessageBox::Request& request) {
            vBoxes.push_back(request);
            return QMessageBox::Ok;
        });

        options.reset(new OptionsModel());
        options->setDisplayUnit(NorvaneUnits::UNIT_TLX);
        model.reset(new WalletModel(wallet, options.get()));
        // With the timer stopped nothing it drives can run in the middle of a test that processes
        // events; the views change only through what the test does.
        model->findChild<QTimer*>()->stop();
        // The figures below assume a pool without estimates.
        ASSERT_EQ(mempool.estimateFee(1).GetFeePerK(), 0);
        // A positive estimate would replace the built-in scale behind the priority words, as the
        // last rows of PriorityWords show, and the words in the summary table would no longer
        // hold.
        ASSERT_LE(mempool.estimatePriority(1), 0);
    }

    // Undoes SetUp() from the inside out: the model goes before the options it points to, the
    // globals follow, and the base fixture comes last because the wallet belongs to it.
    void TearDown() override
    {
        model.reset();
        options.reset();
        GUIMessageBox::setAnswerer(answererSaved);
        ResetCoinControl();
        fSendFreeTransactions = fSendFreeTransactionsSaved;
        nTxConfirmTarget = nTxConfirmTargetSaved;
        CWallet::minTxFee = minTxFeeSaved;
        // Restored before the base fixture is torn down, so the global never points at a wallet
        // whose fixture is already gone.
        pwalletMain = pwalletMainSaved;
        nAnonymizeTLXAmount = nAnonymizeSaved;
        QSettings().clear();
        WalletModelChainTest::TearDown();
    }

    // SetNull() reaches only the coin-control object. The payment amounts and the split count are
    // separate static members of the dialog class and would otherwise leak into the next test's
    // figures.
    static void ResetCoinControl()
    {
        CoinControlDialog::coinControl->SetNull();
        CoinControlDialog::payAmounts.clear();
        CoinControlDialog::nSplitBlockDummy = 0;
    }

    /** A key the wallet holds in uncompressed form. */
    CScript UncompressedScript()
    {
        // The argument false asks for an uncompressed key. Its public key takes 65 bytes instead
        // of 33, and those 32 bytes are the difference between an input of 180 and one of 148
        // bytes in the table.
        CKey key;
        key.MakeNewKey(false);
        // The wallet has to know the key before coins are paid to it; otherwise it would not count
        // the output as its own and the dialog would have nothing to select.
        EXPECT_TRUE(wallet->AddKeyPubKey(key, key.GetPubKey()));
        return GetScriptForDestination(key.GetPubKey().GetID());
    }

    /** Pays the amounts to the wallet; their outpoints. */
    std::vector<COutPoint> FundOutpoints(const std::vector<CAmount>& vAmounts, const CScript& script = CScript())
    {
        // All amounts go into one transaction, so the outpoints share a hash and have the same
        // depth. With the default script the outputs land on addrMine, as the tree test shows.
        const CTransaction tx = Fund(vAmounts, script);
        std::vector<COutPoint> v;
        // Relies on output i of the transaction carrying vAmounts[i]; the tests use the position
        // in the returned vector as the output index.
        for (unsigned int i = 0; i < vAmounts.size(); i++)
            v.push_back(COutPoint(tx.GetHash(), i));
        return v;
    }

private:
    // These members hold what SetUp() found. TearDown() writes them back without a check, so a new
    // one must be filled before the global it belongs to is changed.
    bool fSendFreeTransactionsSaved = false;
    unsigned int nTxConfirmTargetSaved = 1;
    CFeeRate minTxFeeSaved;
    CWallet* pwalletMainSaved = nullptr;
    int nAnonymizeSaved = 0;
    GUIMessageBox::Answerer answererSaved;
};

// ---- The summary figures ----

struct SummaryCase {
    // Becomes part of the test's name, so it must be unique in the table and consist of letters,
    // digits and underscores, as GoogleTest requires of parameter names.
    const char* name;
    // The selected outputs, all paid in one block (depth 1), and whether their key is uncompressed.
    std::vector<CAmount> vInputs;
    // Costs 32 more bytes per input and lowers the priority: one input of 1 TLX gives 258 bytes
    // and "lower" instead of 226 bytes and "low".
    bool fUncompressed;
    // One entry per recipient, and an entry of 0 still counts as an output. An empty list means no
    // recipients, for which the size is computed with two outputs: 148 + 34 * 2 + 10 = 226.
    std::vector<CAmount> vPay;
    // Number of extra outputs counted besides the recipients. With two recipients and a split of 5
    // the size is 148 + 34 * 7 + 10 = 396 bytes; 0 leaves the usual single change output.
    int nSplit;
    bool fVeilmix;
    bool fFlashlock;
    bool fSendFree;
    // The user's own rate; 0 means none is set and the wallet's minimum rate applies.
    CAmount nPayTxFeePerK;
    // The dust limits grow with this rate. A thousandfold rate moves the limit for change from
    // 5,430 to 5,430,000 quibs.
    CAmount nRelayPerK;
    // Expected texts: quantity, amount, fee, after fee, bytes, priority, dust, change.
    const char* quantity;
    // Amounts are written with the unit "TLX", which the test replaces by the unit name of the
    // chain in use. A leading "~" marks an estimated figure and is part of the comparison.
    const char* amount;
    const char* fee;
    const char* afterFee;
    const char* bytes;
    const char* priority;
    const char* dust;
    const char* change;
    // True in the rows whose payments add up to more than zero. Without recipients, or with
    // entries of 0 only, the dust and change labels are disabled.
    bool fDustAndChangeEnabled;
    bool fBytesRed;
    // In this table the words "low-medium", "low" and "lower" are red, while "medium" and "none"
    // are not.
    bool fPriorityRed;
    // Goes with the dust text "yes". It concerns recipients only; change that is dust moves into
    // the fee and leaves this label at "no".
    bool fDustRed;
};

// GoogleTest finds this function by argument-dependent lookup, so it must stay in the namespace of
// SummaryCase. Failures then show the row's name instead of a dump of its bytes.
void PrintTo(const SummaryCase& c, std::ostream* os) { *os << c.name; }

// One TLX is 100,000,000 quibs, so rows can mix whole coins and single quibs, as in 1 * TLX -
// 2260.
const CAmount TLX = COIN;

// Rows are filled by position, so a new field in SummaryCase must be added at the same place in
// each row. To trace one, take ChangeOfDustGoesToFee: the input is 100,000,000 and the payment
// 99,993,740. At 226 bytes the fee is 2,260, which leaves 4,000. That is below 5,430, so the fee
// becomes 6,260, the change 0, and the size drops by one output of 34 bytes to 192. The limit for
// a recipient is slightly higher, 5,460.
const SummaryCase summaryCases[] = {
    {"NothingSelectedOneRecipient", {}, false, {1 * TLX}, 0, false, false, false, 0, 10000,
     "0", "0.00000000 TLX", "0.00000000 TLX", "0.00000000 TLX", "0", "none", "no", "0.00000000 TLX", true, false, false, false},
    {"NothingSelectedDustRecipient", {}, false, {5000}, 0, false, false, false, 0, 10000,
     "0", "0.00000000 TLX", "0.00000000 TLX", "0.00000000 TLX", "0", "none", "yes", "0.00000000 TLX", true, false, false, true},
    {"RecipientJustBelowDustLimit", {}, false, {5459}, 0, false, false, false, 0, 10000,
     "0", "0.00000000 TLX", "0.00000000 TLX", "0.00000000 TLX", "0", "none", "yes", "0.00000000 TLX", true, false, false, true},
    {"RecipientAtDustLimit", {}, false, {5460}, 0, false, false, false, 0, 10000,
     "0", "0.00000000 TLX", "0.00000000 TLX", "0.00000000 TLX", "0", "none", "no", "0.00000000 TLX", true, false, false, false},
    // 148 + 78 bytes; priority 2e8 / 78.
    {"CompressedInputNoRecipients", {1 * TLX}, false, {}, 0, false, false, false, 0, 10000,
     "1", "1.00000000 TLX", "~0.00002260 TLX", "~0.99997740 TLX", "~226", "low", "no", "0.00000000 TLX", false, false, true, false},
    // 180 + 78 bytes; priority 2e8 / (78 + 29).
    {"UncompressedInputNoRecipients", {1 * TLX}, true, {}, 0, false, false, false, 0, 10000,
     "1", "1.00000000 TLX", "~0.00002580 TLX", "~0.99997420 TLX", "~258", "lower", "no", "0.00000000 TLX", false, false, true, false},
    // 148 + 34 * 2 + 10 = 226 bytes; the change of 4,000 is dust, goes to the fee and its output is gone.
    {"ChangeOfDustGoesToFee", {1 * TLX}, false, {1 * TLX - 2260 - 4000}, 0, false, false, false, 0, 10000,
     "1", "1.00000000 TLX", "~0.00006260 TLX", "~0.99993740 TLX", "~192", "low", "no", "0.00000000 TLX", true, false, true, false},
    {"ChangeJustBelowDustLimitGoesToFee", {1 * TLX}, false, {1 * TLX - 2260 - 5429}, 0, false, false, false, 0, 10000,
     "1", "1.00000000 TLX", "~0.00007689 TLX", "~0.99992311 TLX", "~192", "low", "no", "0.00000000 TLX", true, false, true, false},
    {"ChangeAtDustLimitStays", {1 * TLX}, false, {1 * TLX - 2260 - 5430}, 0, false, false, false, 0, 10000,
     "1", "1.00000000 TLX", "~0.00002260 TLX", "~0.99997740 TLX", "~226", "low", "no", "~0.00005430 TLX", true, false, true, false},
    {"ChangeAboveDustStays", {1 * TLX}, false, {1 * TLX - 2260 - 6000}, 0, false, false, false, 0, 10000,
     "1", "1.00000000 TLX", "~0.00002260 TLX", "~0.99997740 TLX", "~226", "low", "no", "~0.00006000 TLX", true, false, true, false},
    // Seven outputs: two recipients and a split count of 5, although the split option is off.
    {"SplitCountWithTwoRecipients", {10 * TLX}, false, {1 * TLX, 1 * TLX}, 5, false, false, false, 0, 10000,
     "1", "10.00000000 TLX", "~0.00003960 TLX", "~9.99996040 TLX", "~396", "low", "no", "~7.99996040 TLX", true, false, true, false},
    // 6 * 148 + 34 * (2 + 1) + 10 = 1000 bytes; priority 6e10 / 112 reaches the free threshold.
    {"FreeAtOneThousandBytes", {50 * TLX, 50 * TLX, 50 * TLX, 50 * TLX, 50 * TLX, 50 * TLX}, false, {0, 0}, 1, false, false, true, 0, 10000,
     "6", "300.00000000 TLX", "0.00000000 TLX", "300.00000000 TLX", "~1000", "medium", "no", "0.00000000 TLX", false, true, false, false},
    {"FreeNotAllowedPaysFee", {50 * TLX, 50 * TLX, 50 * TLX, 50 * TLX, 50 * TLX, 50 * TLX}, false, {0, 0}, 1, false, false, false, 0, 10000,
     "6", "300.00000000 TLX", "~0.00010000 TLX", "~299.99990000 TLX", "~1000", "medium", "no", "0.00000000 TLX", false, true, false, false},
    {"FlashlockRaisesFee", {1 * TLX}, false, {}, 0, false, true, false, 0, 10000,
     "1", "1.00000000 TLX", "~0.01000000 TLX", "~0.99000000 TLX", "~226", "low", "no", "0.00000000 TLX", false, false, true, false},
    // A user's rate paid at least for a kB, below 1000 bytes: the fee is exact.
    {"FlashlockAtCustomRateIsExact", {1 * TLX}, false, {}, 0, false, true, false, 10000, 10000,
     "1", "1.00000000 TLX", "0.01000000 TLX", "0.99000000 TLX", "~226", "low", "no", "0.00000000 TLX", false, false, true, false},
    {"VeilmixChangeGoesToFee", {10 * TLX}, false, {10 * TLX - 2260 - 3 * TLX}, 0, true, false, false, 0, 10000,
     "1", "10.00000000 TLX", "~3.00002260 TLX", "~6.99997740 TLX", "~192", "low-medium", "no", "0.00000000 TLX", true, false, true, false},
    // At 0.1 TLX per kB a change below 5,430,000 quibs would be dust, but from 1,000,000 on it is never tested.
    {"ChangeOfOneMillionStays", {10 * TLX}, false, {10 * TLX - 2260000 - 1000000}, 0, false, false, false, 0, 10000000,
     "1", "10.00000000 TLX", "~0.02260000 TLX", "~9.97740000 TLX", "~226", "low-medium", "no", "~0.01000000 TLX", true, false, true, false},
    {"ChangeJustBelowOneMillionGoesToFee", {10 * TLX}, false, {10 * TLX - 2260000 - 999999}, 0, false, false, false, 0, 10000000,
     "1", "10.00000000 TLX", "~0.03259999 TLX", "~9.96740001 TLX", "~192", "low-medium", "no", "0.00000000 TLX", true, false, true, false},
    {"InputsShortOfPayments", {1 * TLX}, false, {2 * TLX}, 0, false, false, false, 0, 10000,
     "1", "1.00000000 TLX", "~0.00002260 TLX", "~0.99997740 TLX", "~226", "low", "no", "0.00000000 TLX", true, false, true, false},
    // A single empty entry: an output is counted, but there is no change and its output stays.
    {"SelectionWithEmptyEntry", {1 * TLX}, false, {0}, 0, false, false, false, 0, 10000,
     "1", "1.00000000 TLX", "~0.00002260 TLX", "~0.99997740 TLX", "~226", "low", "no", "0.00000000 TLX", false, false, true, false},
};

// TEST_P needs a fixture that also carries a parameter; deriving keeps the wallet and the restored
// globals of CoinControlTest.
class CoinControlSummaryTest : public CoinControlTest, public ::testing::WithParamInterface<SummaryCase>
{
};

// Writes one table row into the static coin-control state and the fee globals, runs the summary
// once and compares its labels. SetUp() has already set defaults, so the row's values have to be
// assigned here, before updateLabels().
TEST_P(CoinControlSummaryTest, Figures)
{
    const SummaryCase& c = GetParam();
    // Rows without inputs skip the funding, so no transaction without outputs is built and the
    // selection stays empty.
    if (!c.vInputs.empty()) {
        for (const COutPoint& outpt : FundOutpoints(c.vInputs, c.fUncompressed ? UncompressedScript() : CScript()))
            CoinControlDialog::coinControl->Select(outpt);
    }
    for (CAmount nPay : c.vPay)
        CoinControlDialog::payAmounts.append(nPay);
    CoinControlDialog::nSplitBlockDummy = c.nSplit;
    CoinControlDialog::coinControl->useVeilmix = c.fVeilmix;
    CoinControlDialog::coinControl->useFlashlock = c.fFlashlock;
    fSendFreeTransactions = c.fSendFree;
    payTxFee = CFeeRate(c.nPayTxFeePerK);
    ::minRelayTxFee = CFeeRate(c.nRelayPerK);

    // The dialog never gets the model through setModel(). updateLabels() is static and is handed
    // both, so the figures come from the shared state and not from lines in the tree.
    CoinControlDialog dialog;
    CoinControlDialog::updateLabels(model.get(), &dialog);

    // The table names the unit of the main network; the chain here is the test network's.
    auto amount = [](const char* text) { return QString(text).replace("TLX", NorvaneUnits::name(NorvaneUnits::UNIT_TLX)); };
    EXPECT_EQ(Label(dialog, "labelCoinControlQuantity"), QString(c.quantity));
    EXPECT_EQ(Label(dialog, "labelCoinControlAmount"), amount(c.amount));
    EXPECT_EQ(Label(dialog, "labelCoinControlFee"), amount(c.fee));
    EXPECT_EQ(Label(dialog, "labelCoinControlAfterFee"), amount(c.afterFee));
    EXPECT_EQ(Label(dialog, "labelCoinControlBytes"), QString(c.bytes));
    EXPECT_EQ(Label(dialog, "labelCoinControlPriority"), QString(c.priority));
    EXPECT_EQ(Label(dialog, "labelCoinControlLowOutput"), QString(c.dust));
    EXPECT_EQ(Label(dialog, "labelCoinControlChange"), amount(c.change));
    // The title and the value of dust and change are enabled and disabled together, so all four
    // labels are compared with the one flag.
    for (const char* name : {"labelCoinControlLowOutputText", "labelCoinControlLowOutput", "labelCoinControlChangeText",
                             "labelCoinControlChange"})
        EXPECT_EQ(dialog.findChild<QLabel*>(name)->isEnabled(), c.fDustAndChangeEnabled) << name;
    EXPECT_EQ(Red(dialog, "labelCoinControlBytes"), c.fBytesRed);
    EXPECT_EQ(Red(dialog, "labelCoinControlPriority"), c.fPriorityRed);
    EXPECT_EQ(Red(dialog, "labelCoinControlLowOutput"), c.fDustRed);
    // The summary only reads the selection.
    EXPECT_EQ(Selected().size(), c.vInputs.size());
}

// The generator turns the row's name into the last part of the test name, so a single row can be
// run by filter, for example Table/CoinControlSummaryTest.Figures/ChangeAtDustLimitStays.
INSTANTIATE_TEST_SUITE_P(Table, CoinControlSummaryTest, ::testing::ValuesIn(summaryCases),
                         [](const ::testing::TestParamInfo<SummaryCase>& info) { return std::string(info.param.name); });

// Runs the summary on a plain dialog instead of the coin-control window, which shows that
// updateLabels() depends only on labels with the right object names.
TEST_F(CoinControlTest, SummaryShortfallLabelAndTips)
{
    const std::vector<COutPoint> vOut = FundOutpoints({1 * TLX});
    CoinControlDialog::coinControl->Select(vOut[0]);

    // The send page's panel: the same labels, and one for a shortfall.
    QDialog panel;
    // The object names are the contract with updateLabels(), which looks the labels up by them.
    // The panel owns the labels as their parent and deletes them.
    for (const char* name : {"labelCoinControlQuantity", "labelCoinControlAmount", "labelCoinControlFee",
                             "labelCoinControlAfterFee", "labelCoinControlBytes", "labelCoinControlPriority",
                             "labelCoinControlLowOutput", "labelCoinControlChange", "labelCoinControlFeeText",
                             "labelCoinControlAfterFeeText", "labelCoinControlBytesText", "labelCoinControlPriorityText",
                             "labelCoinControlLowOutputText", "labelCoinControlChangeText", "labelCoinControlInsuffFunds"})
        (new QLabel(&panel))->setObjectName(name);
    QLabel* insuff = panel.findChild<QLabel*>("labelCoinControlInsuffFunds");

    CoinControlDialog::payAmounts = {2 * TLX};
    CoinControlDialog::updateLabels(model.get(), &panel);
    // isHidden() reads the label's own flag. isVisible() would be of no use here, because it stays
    // false as long as the panel itself is not shown.
    EXPECT_FALSE(insuff->isHidden());
    EXPECT_EQ(Label(panel, "labelCoinControlChange"), Tlx("0.00000000"));

    // Half a coin leaves 100,000,000 - 50,000,000 - 2,260 = 49,997,740 quibs of change, the figure
    // that the last check of this test looks for again.
    CoinControlDialog::payAmounts = {TLX / 2};
    CoinControlDialog::updateLabels(model.get(), &panel);
    EXPECT_TRUE(insuff->isHidden());

    EXPECT_EQ(panel.findChild<QLabel*>("labelCoinControlLowOutput")->toolTip(),
              "This label turns red, if any recipient receives an amount smaller than " + Tlx("0.00005460") + ".");
    EXPECT_EQ(panel.findChild<QLabel*>("labelCoinControlBytes")->toolTip(),
              "This label turns red, if the transaction size is greater than 1000 bytes.<br /><br />This means a fee of "
              "at least " + Tlx("0.00010000") + " per kB is required.<br /><br />Can vary +/- 1 byte per input.");
    // One byte more or less per input at 10,000 quibs per 1000 bytes is 10 quibs, and one input is
    // selected.
    EXPECT_EQ(panel.findChild<QLabel*>("labelCoinControlFee")->toolTip(), "Can vary +/- 10 quib(s) per input.");
    // A title label is named like its value label with "Text" appended; both must carry the same
    // tip, whichever of them the mouse is over.
    for (const char* name : {"labelCoinControlFee", "labelCoinControlAfterFee", "labelCoinControlBytes",
                             "labelCoinControlPriority", "labelCoinControlLowOutput", "labelCoinControlChange"}) {
        const QLabel* value = panel.findChild<QLabel*>(name);
        const QLabel* title = panel.findChild<QLabel*>(QString(name) + "Text");
        EXPECT_FALSE(value->toolTip().isEmpty()) << name;
        EXPECT_EQ(title->toolTip(), value->toolTip()) << name;
    }
    EXPECT_TRUE(panel.findChild<QLabel*>("labelCoinControlQuantity")->toolTip().isEmpty());

    // Without a model nothing is touched.
    CoinControlDialog::payAmounts = {2 * TLX};
    // The payment was raised above the input first, so a recalculation would show the shortfall
    // label and a change of zero. The old values prove that the call returned early.
    CoinControlDialog::updateLabels(nullptr, &panel);
    EXPECT_TRUE(insuff->isHidden());
    EXPECT_EQ(Label(panel, "labelCoinControlChange"), Tlx("~0.49997740"));
}

// The coin-control window itself: inputs short of the amount show no change, and the window
// says so while they are short.
TEST_F(CoinControlTest, DialogSaysWhenTheInputsDoNotCoverTheAmount)
{
    const std::vector<COutPoint> vOut = FundOutpoints({1 * TLX});
    CoinControlDialog::coinControl->Select(vOut[0]);
    CoinControlDialog dialog;
    QLabel* insuff = dialog.findChild<QLabel*>("labelCoinControlInsuffFunds");
    ASSERT_TRUE(insuff);
    EXPECT_TRUE(insuff->isHidden());
    // The fee for 226 bytes is 2,260 quibs, so 1 TLX covers a payment of up to 99,997,740. The
    // last two rows sit on that edge: change of exactly zero is not short, one quib more is.
    const struct {
        CAmount nPay;
        const char* pszChange;
        bool fShort;
    } cases[] = {
        {2 * TLX, "0.00000000", true},
        {50000 * TLX, "0.00000000", true},
        {TLX / 2, "~0.49997740", false},
        {1 * TLX - 2260, "0.00000000", false},
        {1 * TLX - 2259, "0.00000000", true},
    };
    // One dialog serves all cases, and the order makes the warning go from shown to hidden and
    // back to shown, so a flag that sticks in either state would be noticed.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.nPay);
        CoinControlDialog::payAmounts = {c.nPay};
        // Setting the model again makes the dialog recompute its labels with the new payAmounts;
        // assigning the list alone changes nothing on screen.
        dialog.setModel(model.get());
        EXPECT_EQ(Label(dialog, "labelCoinControlChange"), Tlx(c.pszChange));
        EXPECT_FALSE(Label(dialog, "labelCoinControlChange").contains("-"));
        EXPECT_EQ(insuff->isHidden(), !c.fShort);
        // The text is the same in every case, also while the label is hidden; only the visibility
        // tells the user about a shortfall.
        EXPECT_EQ(insuff->text().toStdString(), "The selected inputs do not cover the amount.");
    }
}

TEST_F(CoinControlTest, SpentSelectionLeavesAtNextSummary)
{
    const std::vector<COutPoint> vOut = FundOutpoints({10 * TLX, 4 * TLX});
    CoinControlDialog::coinControl->Select(vOut[0]);
    CoinControlDialog::coinControl->Select(vOut[1]);

    // Spent elsewhere: a payment that may use only the ten.
    SendCoinsRecipient rcp(QString::fromStdString(OutsideAddress().ToString()), QString(), 6 * TLX, QString());
    rcp.coinType = ALL_SPENDABLE_COINS;
    WalletModelTransaction transaction({rcp});
    // A coin control of its own limits the payment to the output of ten. The shared one stays as
    // it is, with both outputs selected, and so holds a spent output after sending.
    CCoinControl cc;
    cc.Select(vOut[0]);
    ASSERT_EQ(model->prepareTransaction(transaction, &cc).status, WalletModel::OK);
    ASSERT_EQ(model->sendCoins(transaction).status, WalletModel::OK);

    CoinControlDialog dialog;
    CoinControlDialog::updateLabels(model.get(), &dialog);
    // No line was touched and no model set on the dialog: the summary itself removed the spent
    // output before adding up, which leaves one input of 4 TLX.
    EXPECT_EQ(Selected(), std::set<COutPoint>{vOut[1]});
    EXPECT_EQ(Label(dialog, "labelCoinControlQuantity"), "1");
    EXPECT_EQ(Label(dialog, "labelCoinControlAmount"), Tlx("4.00000000"));
}

TEST_F(CoinControlTest, SummaryLabelsCopyTheirFigures)
{
    const std::vector<COutPoint> vOut = FundOutpoints({1 * TLX});
    CoinControlDialog::coinControl->Select(vOut[0]);
    // Leaves 6,000 quibs of change, above the limit of 5,430, so the change label shows a real
    // figure with "~" and the copy has something to strip.
    CoinControlDialog::payAmounts = {1 * TLX - 2260 - 6000};
    CoinControlDialog dialog;
    dialog.setModel(model.get());
    ASSERT_EQ(Label(dialog, "labelCoinControlChange"), Tlx("~0.00006000"));

    // Each value label's context menu copies its figure without the unit and without "~".
    const std::pair<const char*, const char*> copies[] = {
        {"labelCoinControlQuantity", "1"},          {"labelCoinControlAmount", "1.00000000"},
        {"labelCoinControlFee", "0.00002260"},      {"labelCoinControlAfterFee", "0.99997740"},
        {"labelCoinControlBytes", "226"},           {"labelCoinControlPriority", "low"},
        {"labelCoinControlLowOutput", "no"},        {"labelCoinControlChange", "0.00006000"},
    };
    for (const auto& copy : copies) {
        // The actions sit on the label itself, so they can be triggered without opening a menu.
        const QList<QAction*> actions = dialog.findChild<QLabel*>(copy.first)->actions();
        ASSERT_EQ(actions.size(), 1) << copy.first;
        // Emptied each time so that text from the previous label cannot pass for a successful
        // copy.
        QApplication::clipboard()->clear();
        actions[0]->trigger();
        EXPECT_EQ(QApplication::clipboard()->text(), QString(copy.second)) << copy.first;
    }

    // OK closes the window as accepted.
    dialog.findChild<QDialogButtonBox*>("buttonBox")->button(QDialogButtonBox::Ok)->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
}

// ---- The list, locking and the keyboard ----

TEST_F(CoinControlTest, ToggleLockReachesTheWallet)
{
    const std::vector<COutPoint> vOut = FundOutpoints({3 * TLX, 2 * TLX});
    // Selected before the dialog gets its model, so the line is already checked when the list is
    // built.
    CoinControlDialog::coinControl->Select(vOut[0]);
    CoinControlDialog dialog;
    dialog.setModel(model.get());
    QLabel* labelLocked = dialog.findChild<QLabel*>("labelLocked");
    EXPECT_TRUE(labelLocked->isHidden());
    ASSERT_EQ(Tree(dialog)->topLevelItemCount(), 2);
    ASSERT_EQ(LineOf(dialog, vOut[0])->checkState(0), Qt::Checked);

    // One click reaches every output in the list, whether checked or not. The second click below
    // reverses it.
    dialog.findChild<QPushButton*>("pushButtonToggleLock")->click();
    for (const COutPoint& outpt : vOut) {
        EXPECT_TRUE(wallet->IsLockedCoin(outpt.hash, outpt.n));
        EXPECT_TRUE(LineOf(dialog, outpt)->isDisabled());
    }
    EXPECT_FALSE(labelLocked->isHidden());
    EXPECT_EQ(labelLocked->text(), "(2 locked)");
    // A checked line that becomes locked keeps its mark and its place in the selection.
    EXPECT_EQ(LineOf(dialog, vOut[0])->checkState(0), Qt::Checked);
    EXPECT_EQ(Selected(), std::set<COutPoint>{vOut[0]});

    dialog.findChild<QPushButton*>("pushButtonToggleLock")->click();
    for (const COutPoint& outpt : vOut) {
        EXPECT_FALSE(wallet->IsLockedCoin(outpt.hash, outpt.n));
        EXPECT_FALSE(LineOf(dialog, outpt)->isDisabled());
    }
    EXPECT_TRUE(labelLocked->isHidden());

    // In tree mode the toggle only explains itself.
    dialog.findChild<QRadioButton*>("radioTreeMode")->click();
    dialog.findChild<QPushButton*>("pushButtonToggleLock")->click();
    // This is the first box of the test, so the toggles in list mode passed without a message.
    ASSERT_EQ(vBoxes.size(), 1u);
    EXPECT_EQ(vBoxes[0].strText, "Please switch to \"List mode\" to use this function.");
    EXPECT_FALSE(wallet->IsLockedCoin(vOut[0].hash, vOut[0].n));
    EXPECT_FALSE(wallet->IsLockedCoin(vOut[1].hash, vOut[1].n));

    // A rebuild drops a locked output from the selection.
    dialog.findChild<QRadioButton*>("radioListMode")->click();
    // The outputs are locked again while the first is still selected, as before. Switching the
    // mode then rebuilds the view, and only this step takes the locked output out of the
    // selection.
    dialog.findChild<QPushButton*>("pushButtonToggleLock")->click();
    dialog.findChild<QRadioButton*>("radioTreeMode")->click();
    EXPECT_TRUE(Selected().empty());
}

TEST_F(CoinControlTest, ContextMenuLocksAndUnlocks)
{
    const std::vector<COutPoint> vOut = FundOutpoints({3 * TLX});
    CoinControlDialog::coinControl->Select(vOut[0]);
    CoinControlDialog dialog;
    dialog.setModel(model.get());
    // The window must be shown and laid out before visualItemRect() gives usable coordinates for
    // the menu request below.
    dialog.show();
    QApplication::processEvents();
    CoinControlTreeWidget* tree = Tree(dialog);
    // The pointer is kept through the whole test, which works because locking and unlocking from
    // the menu change the line in place and do not rebuild the tree.
    QTreeWidgetItem* line = LineOf(dialog, vOut[0]);
    ASSERT_NE(line, nullptr);
    QMenu* menu = dialog.findChild<QMenu*>();
    ASSERT_NE(menu, nullptr);
    // Looks an entry up by its visible text and gives null if there is none, so a renamed entry
    // must be renamed in this test too.
    auto action = [menu](const QString& text) -> QAction* {
        for (QAction* a : menu->actions())
            if (a->text() == text) return a;
        return nullptr;
    };

    // Emitting the signal at the centre of the line stands in for a right click. The request also
    // decides which line the entries act on and which of them are enabled.
    emit tree->customContextMenuRequested(tree->visualItemRect(line).center());
    EXPECT_TRUE(action("Lock unspent")->isEnabled());
    EXPECT_FALSE(action("Unlock unspent")->isEnabled());
    EXPECT_TRUE(action("Copy transaction ID")->isEnabled());
    action("Lock unspent")->trigger();
    // Triggering an action from code does not dismiss the menu, so it is closed before the next
    // step.
    menu->close();
    EXPECT_TRUE(wallet->IsLockedCoin(vOut[0].hash, vOut[0].n));
    // Locking from the menu unchecks the line and deselects the output, whereas the lock button in
    // ToggleLockReachesTheWallet leaves both as they were.
    EXPECT_EQ(line->checkState(0), Qt::Unchecked);
    EXPECT_TRUE(line->isDisabled());
    EXPECT_TRUE(Selected().empty());
    EXPECT_EQ(Label(dialog, "labelLocked"), "(1 locked)");

    // A locked line cannot be checked.
    line->setCheckState(0, Qt::Checked);
    EXPECT_EQ(line->checkState(0), Qt::Unchecked);
    EXPECT_TRUE(Selected().empty());

    // Requested again because the enabled states of the two lock entries are renewed when the menu
    // is requested.
    emit tree->customContextMenuRequested(tree->visualItemRect(line).center());
    EXPECT_FALSE(action("Lock unspent")->isEnabled());
    EXPECT_TRUE(action("Unlock unspent")->isEnabled());
    action("Unlock unspent")->trigger();
    menu->close();
    EXPECT_FALSE(wallet->IsLockedCoin(vOut[0].hash, vOut[0].n));
    EXPECT_FALSE(line->isDisabled());
    EXPECT_TRUE(dialog.findChild<QLabel*>("labelLocked")->isHidden());

    // The copy entries still refer to the line of the last request, although the menu has been
    // closed since.
    action("Copy transaction ID")->trigger();
    EXPECT_EQ(QApplication::clipboard()->text(), QString::fromStdString(vOut[0].hash.GetHex()));
    action("Copy amount")->trigger();
    EXPECT_EQ(QApplication::clipboard()->text(), "3.00000000");
}

TEST_F(CoinControlTest, TreeModeGroupsByAddress)
{
    const std::vector<COutPoint> vOut = FundOutpoints({1 * TLX, 2 * TLX, 3 * TLX});
    // Locked before the tree is built, so the line is created as a locked one. The cast is there
    // because lockCoin() takes a non-const reference.
    model->lockCoin(const_cast<COutPoint&>(vOut[2]));
    CoinControlDialog dialog;
    // The mode is chosen while there is no model, so the first fill of the tree is already in tree
    // mode.
    dialog.findChild<QRadioButton*>("radioTreeMode")->click();
    dialog.setModel(model.get());
    CoinControlTreeWidget* tree = Tree(dialog);
    // The three outputs were paid to the same address and therefore share one group line.
    ASSERT_EQ(tree->topLevelItemCount(), 1);
    QTreeWidgetItem* group = tree->topLevelItem(0);
    // The count and the sum on the group line include the locked output: three outputs, 1 + 2 + 3
    // = 6 TLX.
    EXPECT_EQ(group->text(0), "(3)");
    EXPECT_EQ(group->text(CoinControlDialog::COLUMN_LABEL), "mine");
    EXPECT_EQ(group->text(CoinControlDialog::COLUMN_ADDRESS), QString::fromStdString(addrMine.ToString()));
    EXPECT_EQ(group->text(CoinControlDialog::COLUMN_AMOUNT), "6.00000000");
    // Outputs on the group's own address leave label and address to the group line.
    EXPECT_TRUE(LineOf(dialog, vOut[0])->text(CoinControlDialog::COLUMN_LABEL).isEmpty());
    EXPECT_TRUE(LineOf(dialog, vOut[0])->text(CoinControlDialog::COLUMN_ADDRESS).isEmpty());

    // Checking the group selects its outputs; the locked one springs back.
    group->setCheckState(0, Qt::Checked);
    EXPECT_EQ(Selected(), (std::set<COutPoint>{vOut[0], vOut[1]}));
    EXPECT_EQ(LineOf(dialog, vOut[2])->checkState(0), Qt::Unchecked);
    EXPECT_EQ(Label(dialog, "labelCoinControlQuantity"), "2");

    // Space on the partially checked group checks its outputs (the locked one springs back again).
    group->setCheckState(0, Qt::Unchecked);
    // Checking one of several outputs puts the group into the partial state by itself, which is
    // the starting point for the key press.
    LineOf(dialog, vOut[0])->setCheckState(0, Qt::Checked);
    EXPECT_EQ(group->checkState(0), Qt::PartiallyChecked);
    EXPECT_EQ(Selected(), std::set<COutPoint>{vOut[0]});
    // Keys act on the current line, so it has to be set before each key press.
    tree->setCurrentItem(group);
    QTest::keyClick(tree, Qt::Key_Space);
    EXPECT_EQ(LineOf(dialog, vOut[1])->checkState(0), Qt::Checked);
    EXPECT_EQ(Selected(), (std::set<COutPoint>{vOut[0], vOut[1]}));
    // And on an output line it toggles the box.
    tree->setCurrentItem(LineOf(dialog, vOut[1]));
    QTest::keyClick(tree, Qt::Key_Space);
    EXPECT_EQ(Selected(), std::set<COutPoint>{vOut[0]});

    // "(un)select all" empties the whole selection, also outputs without a line.
    uint256 hashUnknown;
    // Any hash the wallet does not know will do. The outpoint is in the selection but has no line,
    // so unchecking lines alone could not remove it.
    hashUnknown.SetHex("0101010101010101010101010101010101010101010101010101010101010101");
    const COutPoint outUnknown(hashUnknown, 7);
    CoinControlDialog::coinControl->Select(outUnknown);
    dialog.findChild<QPushButton*>("pushButtonSelectAll")->click();
    EXPECT_TRUE(Selected().empty());
    EXPECT_EQ(Label(dialog, "labelCoinControlQuantity"), "0");

    // Escape closes the window as accepted.
    QTest::keyClick(tree, Qt::Key_Escape);
    // A plain QDialog treats Escape as a rejection; here it ends like the OK button.
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
}

TEST_F(CoinControlTest, ChangeLineInListMode)
{
    // The wallet has a single coin, so after paying 6 TLX to an outside address the change is its
    // only unspent output and the list has exactly one line.
    const std::vector<COutPoint> vOut = FundOutpoints({10 * TLX});
    SendCoinsRecipient rcp(QString::fromStdString(OutsideAddress().ToString()), QString(), 6 * TLX, QString());
    rcp.coinType = ALL_SPENDABLE_COINS;
    WalletModelTransaction transaction({rcp});
    ASSERT_EQ(model->prepareTransaction(transaction).status, WalletModel::OK);
    ASSERT_EQ(model->sendCoins(transaction).status, WalletModel::OK);

    CoinControlDialog dialog;
    dialog.setModel(model.get());
    CoinControlTreeWidget* tree = Tree(dialog);
    ASSERT_EQ(tree->topLevelItemCount(), 1);
    QTreeWidgetItem* line = tree->topLevelItem(0);
    const QString strMine = QString::fromStdString(addrMine.ToString());
    EXPECT_EQ(line->text(CoinControlDialog::COLUMN_LABEL), "(change)");
    // The tip names the label and address the spent coin was on, while the address column holds
    // the new address that received the change.
    EXPECT_EQ(line->toolTip(CoinControlDialog::COLUMN_LABEL), "change from mine (" + strMine + ")");
    EXPECT_NE(line->text(CoinControlDialog::COLUMN_ADDRESS), strMine);
    // The own payment is not yet in a block.
    EXPECT_EQ(line->text(CoinControlDialog::COLUMN_CONFIRMATIONS), "       0");
}

TEST_F(CoinControlTest, UnmixedInputWarnsOnceAndClearsVeilmix)
{
    const std::vector<COutPoint> vOut = FundOutpoints({1 * TLX, 2 * TLX});
    // The funded outputs have not been mixed at all, so they fall short of the required rounds.
    nVeilmixRounds = 2;
    CoinControlDialog dialog;
    dialog.setModel(model.get());
    // Set after the dialog is filled and before a line is checked, since the warning comes from
    // the change of a check mark.
    CoinControlDialog::coinControl->useVeilmix = true;

    LineOf(dialog, vOut[0])->setCheckState(0, Qt::Checked);
    ASSERT_EQ(vBoxes.size(), 1u);
    EXPECT_EQ(vBoxes[0].icon, QMessageBox::Warning);
    EXPECT_TRUE(vBoxes[0].strText.startsWith("Non-anonymized input selected. <b>Veilmix will be disabled.</b>"));
    EXPECT_FALSE(CoinControlDialog::coinControl->useVeilmix);
    // The first warning has cleared the flag, so this second unmixed input is accepted without
    // another box.
    LineOf(dialog, vOut[1])->setCheckState(0, Qt::Checked);
    EXPECT_EQ(vBoxes.size(), 1u);
    EXPECT_EQ(Selected(), (std::set<COutPoint>{vOut[0], vOut[1]}));
}

TEST_F(CoinControlTest, SortOfLinesPersists)
{
    const std::vector<COutPoint> vOut = FundOutpoints({1 * TLX, 30 * TLX, 2 * TLX});
    // Reads the output indexes from top to bottom. Index 0 is 1 TLX, index 1 is 30 and index 2 is
    // 2, so {1, 2, 0} stands for 30, 2, 1.
    auto order = [&](const CoinControlDialog& dialog) {
        std::vector<int> v;
        for (int i = 0; i < Tree(dialog)->topLevelItemCount(); i++)
            v.push_back(Tree(dialog)->topLevelItem(i)->text(CoinControlDialog::COLUMN_VOUT_INDEX).toInt());
        return v;
    };
    {
        CoinControlDialog dialog;
        dialog.setModel(model.get());
        // Amount descending, in numeric and not text order.
        EXPECT_EQ(order(dialog), (std::vector<int>{1, 2, 0}));
        // The list is already sorted by amount, so the click reverses the direction instead of
        // starting a new sort.
        emit Tree(dialog)->header()->sectionClicked(CoinControlDialog::COLUMN_AMOUNT);
        EXPECT_EQ(order(dialog), (std::vector<int>{0, 2, 1}));
    }
    // The first dialog has been destroyed at the end of its block, so the order found here can
    // only come from the settings store.
    CoinControlDialog dialog;
    dialog.setModel(model.get());
    EXPECT_EQ(order(dialog), (std::vector<int>{0, 2, 1}));
}

// ---- Mode and sort in the settings store ----

class CoinControlSettingsTest : public SettingsTest
{
};

TEST_F(CoinControlSettingsTest, FirstOpeningIsListModeByAmountDescending)
{
    {
        // The block ends the dialog's life before the settings are read, so the checks below see
        // what it leaves behind.
        CoinControlDialog dialog;
        EXPECT_TRUE(dialog.findChild<QRadioButton*>("radioListMode")->isChecked());
        // The arrow is on the visible amount column, while the stored sort column is the hidden
        // COLUMN_AMOUNT_INT64. The two must be kept in step.
        EXPECT_EQ(Tree(dialog)->header()->sortIndicatorSection(), (int)CoinControlDialog::COLUMN_AMOUNT);
        EXPECT_EQ(Tree(dialog)->header()->sortIndicatorOrder(), Qt::DescendingOrder);
        EXPECT_EQ(dialog.windowTitle(), "Coin Selection");
        EXPECT_TRUE(Tree(dialog)->header()->sectionsClickable());
        // The tree's built-in sorting stays off; the header is clickable, and the dialog does the
        // sorting itself on sectionClicked.
        EXPECT_FALSE(Tree(dialog)->isSortingEnabled());
        // Takes the hidden columns as one unbroken range of the enumeration, so a visible column
        // inserted between these two would fail here.
        for (int column = CoinControlDialog::COLUMN_TXHASH; column <= CoinControlDialog::COLUMN_DATE_INT64; column++)
            EXPECT_TRUE(Tree(dialog)->isColumnHidden(column)) << column;
    }
    QSettings settings;
    EXPECT_EQ(settings.value("nCoinControlMode").toBool(), true);
    EXPECT_EQ(settings.value("nCoinControlSortColumn").toInt(), (int)CoinControlDialog::COLUMN_AMOUNT_INT64);
    // The order is stored as a number, and 1 is Qt::DescendingOrder.
    EXPECT_EQ(settings.value("nCoinControlSortOrder").toInt(), 1);
}

TEST_F(CoinControlSettingsTest, TreeModeIsKept)
{
    // False stands for tree mode, true for list mode. The first dialog must neither ignore the
    // value nor overwrite it when it closes.
    QSettings().setValue("nCoinControlMode", false);
    {
        CoinControlDialog dialog;
        EXPECT_TRUE(dialog.findChild<QRadioButton*>("radioTreeMode")->isChecked());
    }
    EXPECT_EQ(QSettings().value("nCoinControlMode").toBool(), false);
    {
        CoinControlDialog dialog;
        EXPECT_TRUE(dialog.findChild<QRadioButton*>("radioTreeMode")->isChecked());
        dialog.findChild<QRadioButton*>("radioListMode")->click();
    }
    EXPECT_EQ(QSettings().value("nCoinControlMode").toBool(), true);
}

TEST_F(CoinControlSettingsTest, HeaderClicksSortAndAreKept)
{
    struct Click {
        int section;
        int column;
        Qt::SortOrder order;
        // The section that shows the arrow after the click. It differs from the clicked one for
        // the checkbox column, which leaves the sort as it was.
        int mark;
    };
    // The clicks build on each other, starting from amount descending. A click on the sorted
    // column reverses it; a new column starts ascending for the label and descending for priority
    // and date.
    const Click clicks[] = {
        {CoinControlDialog::COLUMN_AMOUNT, CoinControlDialog::COLUMN_AMOUNT_INT64, Qt::AscendingOrder, CoinControlDialog::COLUMN_AMOUNT},
        {CoinControlDialog::COLUMN_AMOUNT, CoinControlDialog::COLUMN_AMOUNT_INT64, Qt::DescendingOrder, CoinControlDialog::COLUMN_AMOUNT},
        {CoinControlDialog::COLUMN_LABEL, CoinControlDialog::COLUMN_LABEL, Qt::AscendingOrder, CoinControlDialog::COLUMN_LABEL},
        {CoinControlDialog::COLUMN_CHECKBOX, CoinControlDialog::COLUMN_LABEL, Qt::AscendingOrder, CoinControlDialog::COLUMN_LABEL},
        {CoinControlDialog::COLUMN_PRIORITY, CoinControlDialog::COLUMN_PRIORITY_INT64, Qt::DescendingOrder, CoinControlDialog::COLUMN_PRIORITY},
        {CoinControlDialog::COLUMN_DATE, CoinControlDialog::COLUMN_DATE_INT64, Qt::DescendingOrder, CoinControlDialog::COLUMN_DATE},
    };
    CoinControlDialog* dialog = new CoinControlDialog();
    QHeaderView* header = Tree(*dialog)->header();
    for (const Click& click : clicks) {
        emit header->sectionClicked(click.section);
        EXPECT_EQ(header->sortIndicatorSection(), click.mark) << click.section;
        EXPECT_EQ(header->sortIndicatorOrder(), click.order) << click.section;
    }
    // Allocated on the heap so that it can be destroyed at this point, before the stored sort is
    // read and a second dialog is opened.
    delete dialog;
    QSettings settings;
    EXPECT_EQ(settings.value("nCoinControlSortColumn").toInt(), (int)CoinControlDialog::COLUMN_DATE_INT64);
    EXPECT_EQ(settings.value("nCoinControlSortOrder").toInt(), 1);

    CoinControlDialog reopened;
    EXPECT_EQ(Tree(reopened)->header()->sortIndicatorSection(), (int)CoinControlDialog::COLUMN_DATE);
    EXPECT_EQ(Tree(reopened)->header()->sortIndicatorOrder(), Qt::DescendingOrder);
}

TEST(CoinControlDialog, PriorityWords)
{
    struct Row {
        double dPriority;
        // With an estimate of 0 or below the words follow the fixed scale based on M; a positive
        // estimate takes the place of M.
        double dEstimate;
        const char* word;
    };
    // The border between "low-medium" and "medium" when there is no estimate; the other borders
    // are multiples and fractions of it.
    const double M = 230400000.0;
    // The borders are exclusive: M itself is "low-medium" and M + 1 is "medium", just as 100 and
    // 101 are with an estimate of 100. NaN fails every comparison and so ends at "lowest".
    const Row rows[] = {
        {M * 1000000 + 1e6, 0, "highest"}, {M * 1000000, 0, "higher"}, {M * 100000 + 1e5, -1, "higher"},
        {M * 10000 + 1e4, 0, "high"},      {M * 1000 + 1e3, 0, "medium-high"}, {M + 1, 0, "medium"},
        {M, 0, "low-medium"},              {M / 10 + 1, 0, "low-medium"}, {M / 100 + 1, 0, "low"},
        {M / 1000 + 1, 0, "lower"},        {M / 1000, 0, "lowest"},       {0, 0, "lowest"},
        {std::nan(""), 0, "lowest"},       {101, 100, "medium"},          {100, 100, "low-medium"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(CoinControlDialog::getPriorityLabel(row.dPriority, row.dEstimate), row.word) << row.dPriority;
}

TEST(CoinControlDialog, StrPad)
{
    EXPECT_EQ(CoinControlDialog::strPad("12", 5, " "), "   12");
    // Text longer than the width comes back whole and is not cut.
    EXPECT_EQ(CoinControlDialog::strPad("123456", 5, " "), "123456");
    // The padding is added in whole pieces until the width is reached, so a pad of two characters
    // can overshoot: a width of 3 gives four characters.
    EXPECT_EQ(CoinControlDialog::strPad("", 3, "ab"), "abab");
}

} // namespace
