/*
 * Lets the user pick by hand which unspent outputs a payment spends, and shows what the choice
 * means for size, fee, priority and change. updateView builds the lines from the wallet model,
 * grouped by address in tree mode or flat in list mode, and keeps outpoints and sort keys in
 * hidden text columns. A tick goes through viewItemChanged into the static coinControl, from which
 * updateLabels works out the summary again. Because that selection is static, it outlives the
 * lines and the dialog, and updateView restores the ticks from it. Code that changes many lines
 * disables the tree meanwhile, which tells viewItemChanged to leave the summary alone.
 */
#include "qt/coincontroldialog.h"

#include "qt/addresstablemodel.h"
#include "qt/guimessagebox.h"
#include "qt/guiutil.h"
#include "qt/norvaneunits.h"
#include "qt/optionsmodel.h"
#include "qt/walletmodel.h"
#include "ui_coincontroldialog.h"

#include "base58.h"
#include "main.h"
#include "pubkey.h"
#include "script/standard.h"
#include "txmempool.h"
#include "util.h"
#include "wallet.h"

#include <QApplication>
#include <QCursor>
#include <QDialogButtonBox>
#include <QFlags>
#include <QHeaderView>
#include <QIcon>
#include <QLabel>
#include <QScreen>
#include <QSettings>
#include <QSignalBlocker>
#include <QTreeWidget>

#include <algorithm>
#include <map>
#include <vector>

// The selection shared by every instance, created when the program loads. No dialog deletes it, so
// ticks survive closing the window.
CCoinControl* CoinControlDialog::coinControl = new CCoinControl();
// The amounts of the payment being prepared, which the code here only reads. Empty means no
// recipients yet: updateLabels then assumes two outputs, and without a positive total it works out
// no change.
QList<CAmount> CoinControlDialog::payAmounts;
// How many outputs updateLabels counts beyond the recipients' in its size estimate; 0 is taken as
// 1, the usual change output.
int CoinControlDialog::nSplitBlockDummy = 0;

namespace {

// A payment below this is never tested for dust against the change rule: a fixed 0.01 TLX.
const CAmount nChangeDustCeiling = 1000000;
// The instant-lock fee floor, 0.01 TLX.
const CAmount nFlashlockMinFee = 1000000;
// The priority a transaction needs to go free when the pool has no estimate.
const double dDefaultFreeThreshold = 230400000.0;

/** Whether an output of v quibs with a script of nScriptBytes would be dust at the relay rate. */
bool IsDustOutput(CAmount v, unsigned int nScriptBytes)
{
    // The script's length prefix takes 1 byte below 253, 3 bytes up to 65535 and 5 above that.
    unsigned int nCompact = nScriptBytes < 253 ? 1 : nScriptBytes <= 0xffff ? 3 : 5;
    const size_t nOutputSize = 8 + nCompact + nScriptBytes;
    // An output is dust when it is worth less than three times the relay fee for creating it and
    // later spending it with a 148-byte input. A 25-byte script makes 8 + 1 + 25 = 34 bytes, so
    // the fee is taken for 182 bytes; if that were 1820 quibs, anything under 5460 would be dust.
    return v < 3 * ::minRelayTxFee.GetFee(nOutputSize + 148);
}

/** The key a script pays, when the model knows it and it is in uncompressed form. */
bool PaysUncompressedKey(const WalletModel* model, const CScript& script)
{
    CTxDestination dest;
    if (!ExtractDestination(script, dest)) return false;
    const CKeyID* keyid = boost::get<CKeyID>(&dest);
    // Only a key hash can be answered. Script hashes, unreadable scripts and keys the model lacks
    // all return false, so they are sized like compressed keys.
    if (!keyid) return false;
    CPubKey pubkey;
    if (!model->getPubKey(*keyid, pubkey) || pubkey.size() == 0) return false;
    // A compressed public key starts with byte 2 or 3, depending on the parity of its y
    // coordinate; other first bytes mean the longer form.
    return pubkey[0] != 2 && pubkey[0] != 3;
}

// Asks the global wallet, not the dialog's model. The -1 given without a wallet is shown as "n/a"
// by updateView.
int VeilmixRounds(const uint256& hash, unsigned int n)
{
    return pwalletMain ? pwalletMain->GetInputVeilmixRounds(CTxIn(hash, n)) : -1;
}

// The hidden columns are the sole link from a line to its output. Call this for output lines only:
// a group line has no text there, and toUInt turns an empty text into 0.
COutPoint LineOutpoint(const QTreeWidgetItem* item)
{
    uint256 hash;
    hash.SetHex(item->text(CoinControlDialog::COLUMN_TXHASH).toStdString());
    return COutPoint(hash, item->text(CoinControlDialog::COLUMN_VOUT_INDEX).toUInt());
}

// A transaction hash is 32 bytes, hence 64 hex digits. Group lines leave the column empty, and so
// does an output line that updateView has not finished filling.
bool IsOutputLine(const QTreeWidgetItem* item)
{
    return item->text(CoinControlDialog::COLUMN_TXHASH).length() == 64;
}

// Cuts the unit off a formatted amount: "1.50 TLX" becomes "1.50". Only a plain space ends the
// number.
QString UpToFirstBlank(const QString& text)
{
    const int nBlank = text.indexOf(' ');
    return nBlank < 0 ? text : text.left(nBlank);
}

} // namespace

// Builds menus, connections and columns but shows no outputs, as the model is null until setModel.
// The saved settings are applied last, over the default sort.
CoinControlDialog::CoinControlDialog(QWidget* parent)
    : QDialog(parent), ui(new Ui::CoinControlDialog), model(nullptr), sortColumn(COLUMN_AMOUNT_INT64),
      sortOrder(Qt::DescendingOrder), contextMenuItem(nullptr)
{
    ui->setupUi(this);
    setStyleSheet(GUIUtil::loadStyleSheet());
    // Shown only while the selection is short of the payments (updateLabels).
    ui->labelCoinControlInsuffFunds->hide();

    QAction* copyAddressAction = new QAction(tr("Copy address"), this);
    QAction* copyLabelAction = new QAction(tr("Copy label"), this);
    QAction* copyAmountAction = new QAction(tr("Copy amount"), this);
    copyTransactionHashAction = new QAction(tr("Copy transaction ID"), this);
    lockAction = new QAction(tr("Lock unspent"), this);
    unlockAction = new QAction(tr("Unlock unspent"), this);

    contextMenu = new QMenu(this);
    contextMenu->addAction(copyAddressAction);
    contextMenu->addAction(copyLabelAction);
    contextMenu->addAction(copyAmountAction);
    contextMenu->addAction(copyTransactionHashAction);
    contextMenu->addSeparator();
    contextMenu->addAction(lockAction);
    contextMenu->addAction(unlockAction);

    connect(ui->treeWidget, &QWidget::customContextMenuRequested, this, &CoinControlDialog::showMenu);
    connect(copyAddressAction, &QAction::triggered, this, &CoinControlDialog::copyAddress);
    connect(copyLabelAction, &QAction::triggered, this, &CoinControlDialog::copyLabel);
    connect(copyAmountAction, &QAction::triggered, this, &CoinControlDialog::copyAmount);
    connect(copyTransactionHashAction, &QAction::triggered, this, &CoinControlDialog::copyTransactionHash);
    connect(lockAction, &QAction::triggered, this, &CoinControlDialog::lockCoin);
    connect(unlockAction, &QAction::triggered, this, &CoinControlDialog::unlockCoin);

    // One copy action per summary figure, shown as that label's context menu.
    struct LabelCopy {
        // The texts are only marked for translation in the table; tr() translates them in the loop
        // below, when the actions are made.
        QLabel* label;
        const char* text;
        void (CoinControlDialog::*slot)();
    };
    const LabelCopy copies[] = {
        {ui->labelCoinControlQuantity, QT_TR_NOOP("Copy quantity"), &CoinControlDialog::clipboardQuantity},
        {ui->labelCoinControlAmount, QT_TR_NOOP("Copy amount"), &CoinControlDialog::clipboardAmount},
        {ui->labelCoinControlFee, QT_TR_NOOP("Copy fee"), &CoinControlDialog::clipboardFee},
        {ui->labelCoinControlAfterFee, QT_TR_NOOP("Copy after fee"), &CoinControlDialog::clipboardAfterFee},
        {ui->labelCoinControlBytes, QT_TR_NOOP("Copy bytes"), &CoinControlDialog::clipboardBytes},
        {ui->labelCoinControlPriority, QT_TR_NOOP("Copy priority"), &CoinControlDialog::clipboardPriority},
        {ui->labelCoinControlLowOutput, QT_TR_NOOP("Copy dust"), &CoinControlDialog::clipboardLowOutput},
        {ui->labelCoinControlChange, QT_TR_NOOP("Copy change"), &CoinControlDialog::clipboardChange},
    };
    for (const LabelCopy& copy : copies) {
        QAction* action = new QAction(tr(copy.text), this);
        connect(action, &QAction::triggered, this, copy.slot);
        copy.label->addAction(action);
    }

    connect(ui->radioTreeMode, &QRadioButton::toggled, this, &CoinControlDialog::radioTreeMode);
    connect(ui->radioListMode, &QRadioButton::toggled, this, &CoinControlDialog::radioListMode);
    // itemChanged also fires for changes made by the program, not just for the user's clicks. Code
    // that fills or marks lines therefore runs viewItemChanged too, unless it blocks the tree's
    // signals.
    connect(ui->treeWidget, &QTreeWidget::itemChanged, this, &CoinControlDialog::viewItemChanged);
    connect(ui->treeWidget->header(), &QHeaderView::sectionClicked, this, &CoinControlDialog::headerSectionClicked);
    connect(ui->buttonBox, &QDialogButtonBox::clicked, this, &CoinControlDialog::buttonBoxClicked);
    connect(ui->pushButtonSelectAll, &QPushButton::clicked, this, &CoinControlDialog::buttonSelectAllClicked);
    connect(ui->pushButtonToggleLock, &QPushButton::clicked, this, &CoinControlDialog::buttonToggleLockClicked);

    // The window sorts, not the list, so the header must be made clickable by hand.
    ui->treeWidget->header()->setSectionsClickable(true);
    ui->treeWidget->headerItem()->setText(COLUMN_CHECKBOX, QString());
    ui->treeWidget->setColumnWidth(COLUMN_CHECKBOX, 84);
    ui->treeWidget->setColumnWidth(COLUMN_LABEL, 170);
    ui->treeWidget->setColumnWidth(COLUMN_ADDRESS, 190);
    ui->treeWidget->setColumnWidth(COLUMN_VEILMIX_ROUNDS, 88);
    ui->treeWidget->setColumnWidth(COLUMN_CONFIRMATIONS, 100);
    ui->treeWidget->setColumnWidth(COLUMN_PRIORITY, 100);
    // Hides a whole range of the enum, so the columns for hash, output index and sort keys must
    // stay next to each other between these two.
    for (int column = COLUMN_TXHASH; column <= COLUMN_DATE_INT64; column++)
        ui->treeWidget->setColumnHidden(column, true);
    // An address is of use only whole; the label takes what room is left.
    GUIUtil::fitColumnsToContents(ui->treeWidget->header(), {COLUMN_AMOUNT, COLUMN_ADDRESS, COLUMN_DATE}, COLUMN_LABEL);

    // The form's size, but never more than the screen the window opens on offers.
    const QScreen* screen = parent ? parent->screen() : QGuiApplication::primaryScreen();
    if (screen) resize(size().boundedTo(screen->availableGeometry().size()));

    sortView(COLUMN_AMOUNT_INT64, Qt::DescendingOrder);

    // The click on the tree button fires radioTreeMode, which does nothing yet because the model
    // is still null; setModel later builds the view in the restored mode. The sort is restored
    // only when both of its values are present, and any stored order but 0 means descending.
    QSettings settings;
    if (settings.contains("nCoinControlMode") && !settings.value("nCoinControlMode").toBool())
        ui->radioTreeMode->click();
    if (settings.contains("nCoinControlSortColumn") && settings.contains("nCoinControlSortOrder"))
        sortView(settings.value("nCoinControlSortColumn").toInt(),
                 settings.value("nCoinControlSortOrder").toInt() == 0 ? Qt::AscendingOrder : Qt::DescendingOrder);
}

CoinControlDialog::~CoinControlDialog()
{
    // The stored sort column may be a hidden key column such as COLUMN_AMOUNT_INT64. The
    // constructor hands it back to sortView, which accepts those.
    QSettings settings;
    settings.setValue("nCoinControlMode", ui->radioListMode->isChecked());
    settings.setValue("nCoinControlSortColumn", sortColumn);
    settings.setValue("nCoinControlSortOrder", (int)sortOrder);
    delete ui;
}

void CoinControlDialog::setModel(WalletModel* modelIn)
{
    model = modelIn;
    // updateView needs both sub-models, so without either the list stays as it is. It runs before
    // updateLabels because it drops locked outputs from the selection that the summary is computed
    // from.
    if (model && model->getOptionsModel() && model->getAddressTableModel()) {
        updateView();
        updateLabelLocked();
        updateLabels(model, this);
    }
}

QString CoinControlDialog::strPad(QString text, int nPadLength, QString padding)
{
    // Left padding lets numbers stored as text sort by value: unpadded, "10" comes before "9",
    // while at equal width the shorter number comes first. An empty padding returns at once, since
    // the loop would otherwise never end. A text already long enough is left alone.
    if (padding.isEmpty()) return text;
    while (text.length() < nPadLength)
        text = padding + text;
    return text;
}

void CoinControlDialog::buttonBoxClicked(QAbstractButton* button)
{
    if (ui->buttonBox->buttonRole(button) == QDialogButtonBox::AcceptRole)
        done(QDialog::Accepted);
}

void CoinControlDialog::buttonSelectAllClicked()
{
    // The button works as a toggle: one line ticked fully or in part is enough to clear them all,
    // and only a list without any tick is ticked whole.
    Qt::CheckState state = Qt::Checked;
    for (int i = 0; i < ui->treeWidget->topLevelItemCount(); i++) {
        if (ui->treeWidget->topLevelItem(i)->checkState(COLUMN_CHECKBOX) != Qt::Unchecked) {
            state = Qt::Unchecked;
            break;
        }
    }
    // While the tree is disabled, viewItemChanged still updates the selection but skips
    // updateLabels, so the summary is worked out once at the end instead of once per line.
    ui->treeWidget->setEnabled(false);
    for (int i = 0; i < ui->treeWidget->topLevelItemCount(); i++) {
        QTreeWidgetItem* item = ui->treeWidget->topLevelItem(i);
        // In tree mode the top-level lines are groups, and their auto-tristate flag passes the new
        // state down to the outputs. Locked outputs are unticked again by viewItemChanged.
        if (item->checkState(COLUMN_CHECKBOX) != state) item->setCheckState(COLUMN_CHECKBOX, state);
    }
    ui->treeWidget->setEnabled(true);
    // Also removes selected outputs that no line shows at present.
    if (state == Qt::Unchecked) coinControl->UnSelectAll();
    updateLabels(model, this);
}

// Changes the look of the line only; the lock itself is kept by the model. The disabled flag
// matters beyond looks, because viewItemChanged uses it to recognise a locked line.
void CoinControlDialog::setLineLocked(QTreeWidgetItem* item, bool fLocked)
{
    item->setDisabled(fLocked);
    item->setIcon(COLUMN_CHECKBOX, fLocked ? QIcon(":/icons/lock_closed") : QIcon());
}

void CoinControlDialog::buttonToggleLockClicked()
{
    // The loop below treats the top-level lines as outputs, which holds in list mode only; in tree
    // mode they are groups without an outpoint.
    if (ui->radioTreeMode->isChecked()) {
        GUIMessageBox::exec({QMessageBox::Information, windowTitle(),
                             tr("Please switch to \"List mode\" to use this function."), QMessageBox::Ok, this});
        return;
    }
    if (!model) return;
    ui->treeWidget->setEnabled(false);
    for (int i = 0; i < ui->treeWidget->topLevelItemCount(); i++) {
        QTreeWidgetItem* item = ui->treeWidget->topLevelItem(i);
        COutPoint outpt = LineOutpoint(item);
        // A checked line that becomes locked keeps its mark and its place in the selection: the
        // change of its flags must not read as a check on a locked line.
        const QSignalBlocker blocker(ui->treeWidget);
        // Each line is switched by itself rather than all to one state: of three lines with one
        // locked, two end up locked.
        if (model->isLockedCoin(outpt.hash, outpt.n)) {
            model->unlockCoin(outpt);
            setLineLocked(item, false);
        } else {
            model->lockCoin(outpt);
            setLineLocked(item, true);
        }
        updateLabelLocked();
    }
    ui->treeWidget->setEnabled(true);
    updateLabels(model, this);
}

void CoinControlDialog::showMenu(const QPoint& point)
{
    QTreeWidgetItem* item = ui->treeWidget->itemAt(point);
    if (!item) return;
    // The line is remembered for the menu's action, which runs after this method has returned. It
    // stays valid until updateView clears the tree and resets the pointer.
    contextMenuItem = item;
    if (IsOutputLine(item) && model) {
        copyTransactionHashAction->setEnabled(true);
        const COutPoint outpt = LineOutpoint(item);
        const bool fLocked = model->isLockedCoin(outpt.hash, outpt.n);
        lockAction->setEnabled(!fLocked);
        unlockAction->setEnabled(fLocked);
    } else {
        // A group line stands for several outputs, so the actions that need a single outpoint are
        // off; label, address and amount can still be copied.
        copyTransactionHashAction->setEnabled(false);
        lockAction->setEnabled(false);
        unlockAction->setEnabled(false);
    }
    // Not exec(): the menu stays modal to the user by its grab, and a caller is not held up.
    contextMenu->popup(QCursor::pos());
}

void CoinControlDialog::copyAmount()
{
    if (!contextMenuItem) return;
    QString text = contextMenuItem->text(COLUMN_AMOUNT);
    // Takes out plain and thin spaces (U+2009), so that a number with grouped digits is copied as
    // one unbroken number.
    text.remove(' ');
    text.remove(QChar(0x2009));
    GUIUtil::setClipboard(text);
}

void CoinControlDialog::copyLabel()
{
    if (!contextMenuItem) return;
    // In tree mode updateView leaves the label of an output blank when it pays the group's own
    // address, so the text is taken from the parent line. copyAddress does the same for the
    // address.
    if (ui->radioTreeMode->isChecked() && contextMenuItem->text(COLUMN_LABEL).isEmpty() && contextMenuItem->parent())
        GUIUtil::setClipboard(contextMenuItem->parent()->text(COLUMN_LABEL));
    else
        GUIUtil::setClipboard(contextMenuItem->text(COLUMN_LABEL));
}

void CoinControlDialog::copyAddress()
{
    if (!contextMenuItem) return;
    if (ui->radioTreeMode->isChecked() && contextMenuItem->text(COLUMN_ADDRESS).isEmpty() && contextMenuItem->parent())
        GUIUtil::setClipboard(contextMenuItem->parent()->text(COLUMN_ADDRESS));
    else
        GUIUtil::setClipboard(contextMenuItem->text(COLUMN_ADDRESS));
}

void CoinControlDialog::copyTransactionHash()
{
    if (!contextMenuItem) return;
    GUIUtil::setClipboard(contextMenuItem->text(COLUMN_TXHASH));
}

void CoinControlDialog::lockCoin()
{
    if (!contextMenuItem || !model) return;
    // Unticking first lets viewItemChanged take the output out of the selection and refresh the
    // summary before the line is locked. unlockCoin does not bring the tick back.
    if (contextMenuItem->checkState(COLUMN_CHECKBOX) == Qt::Checked)
        contextMenuItem->setCheckState(COLUMN_CHECKBOX, Qt::Unchecked);
    COutPoint outpt = LineOutpoint(contextMenuItem);
    model->lockCoin(outpt);
    setLineLocked(contextMenuItem, true);
    updateLabelLocked();
}

void CoinControlDialog::unlockCoin()
{
    if (!contextMenuItem || !model) return;
    COutPoint outpt = LineOutpoint(contextMenuItem);
    model->unlockCoin(outpt);
    setLineLocked(contextMenuItem, false);
    updateLabelLocked();
}

void CoinControlDialog::clipboardQuantity() { GUIUtil::setClipboard(ui->labelCoinControlQuantity->text()); }

void CoinControlDialog::clipboardAmount() { GUIUtil::setClipboard(UpToFirstBlank(ui->labelCoinControlAmount->text())); }

void CoinControlDialog::clipboardFee()
{
    // updateLabels puts "~" before an estimated figure, so "~0.001 TLX" is copied as "0.001".
    GUIUtil::setClipboard(UpToFirstBlank(ui->labelCoinControlFee->text()).remove('~'));
}

void CoinControlDialog::clipboardAfterFee()
{
    GUIUtil::setClipboard(UpToFirstBlank(ui->labelCoinControlAfterFee->text()).remove('~'));
}

void CoinControlDialog::clipboardBytes() { GUIUtil::setClipboard(ui->labelCoinControlBytes->text().remove('~')); }

void CoinControlDialog::clipboardPriority() { GUIUtil::setClipboard(ui->labelCoinControlPriority->text()); }

void CoinControlDialog::clipboardLowOutput() { GUIUtil::setClipboard(ui->labelCoinControlLowOutput->text()); }

void CoinControlDialog::clipboardChange()
{
    GUIUtil::setClipboard(UpToFirstBlank(ui->labelCoinControlChange->text()).remove('~'));
}

void CoinControlDialog::sortView(int column, Qt::SortOrder order)
{
    // Kept so that updateView can repeat the sort after a rebuild, and the destructor can save it.
    sortColumn = column;
    sortOrder = order;
    ui->treeWidget->sortItems(column, order);
    // Amount, priority and date sort by hidden padded columns, so the arrow goes on the visible
    // column that belongs to the key.
    int visible = column;
    if (column == COLUMN_AMOUNT_INT64) visible = COLUMN_AMOUNT;
    else if (column == COLUMN_PRIORITY_INT64) visible = COLUMN_PRIORITY;
    else if (column == COLUMN_DATE_INT64) visible = COLUMN_DATE;
    ui->treeWidget->header()->setSortIndicator(visible, sortOrder);
}

void CoinControlDialog::headerSectionClicked(int logicalIndex)
{
    if (logicalIndex == COLUMN_CHECKBOX) {
        // The check boxes are no sort key: put the mark back where the sort is.
        sortView(sortColumn, sortOrder);
        return;
    }
    // From here on the hidden key column stands for the one clicked. Rounds and confirmations need
    // no such key, as their visible text is itself padded.
    if (logicalIndex == COLUMN_AMOUNT) logicalIndex = COLUMN_AMOUNT_INT64;
    else if (logicalIndex == COLUMN_PRIORITY) logicalIndex = COLUMN_PRIORITY_INT64;
    else if (logicalIndex == COLUMN_DATE) logicalIndex = COLUMN_DATE_INT64;

    // A second click on the same column turns the order round. With the default sort, largest
    // amount first, a click on the amount header gives smallest first. A newly chosen column
    // starts ascending for label and address, descending for the rest.
    if (logicalIndex == sortColumn) {
        sortOrder = sortOrder == Qt::AscendingOrder ? Qt::DescendingOrder : Qt::AscendingOrder;
    } else {
        sortColumn = logicalIndex;
        sortOrder = (sortColumn == COLUMN_LABEL || sortColumn == COLUMN_ADDRESS) ? Qt::AscendingOrder : Qt::DescendingOrder;
    }
    sortView(sortColumn, sortOrder);
}

void CoinControlDialog::radioTreeMode(bool checked)
{
    // Changing the mode toggles both radio buttons, one off and one on; the test for checked makes
    // the list rebuild once.
    if (checked && model) updateView();
}

void CoinControlDialog::radioListMode(bool checked)
{
    if (checked && model) updateView();
}

// Carries a changed tick over into coinControl. It calls itself again indirectly: unticking a
// locked line here fires itemChanged once more, and that second pass takes the Unchecked branch
// and unselects the output.
void CoinControlDialog::viewItemChanged(QTreeWidgetItem* item, int column)
{
    if (column != COLUMN_CHECKBOX) return;
    if (IsOutputLine(item)) {
        const COutPoint outpt = LineOutpoint(item);
        if (item->checkState(COLUMN_CHECKBOX) == Qt::Unchecked) {
            coinControl->UnSelect(outpt);
        } else if (item->isDisabled()) {
            // A locked output cannot be picked.
            item->setCheckState(COLUMN_CHECKBOX, Qt::Unchecked);
        } else {
            coinControl->Select(outpt);
            bool fCounted = false;
            // The rounds are read back from the padded cell, hence the trim. "n/a" is no number
            // and counts as -1. With nVeilmixRounds at 2, an output of 1 round switches Veilmix
            // off and one of 3 rounds does not.
            int nRounds = item->text(COLUMN_VEILMIX_ROUNDS).trimmed().toInt(&fCounted);
            if (!fCounted) nRounds = -1;
            if (coinControl->useVeilmix && nRounds < nVeilmixRounds) {
                GUIMessageBox::exec({QMessageBox::Warning, windowTitle(),
                                     tr("Non-anonymized input selected. <b>Veilmix will be disabled.</b><br><br>If you "
                                        "still want to use Veilmix, please deselect all non-nonymized inputs first and "
                                        "then check Veilmix checkbox again."),
                                     QMessageBox::Ok, this});
                coinControl->useVeilmix = false;
            }
        }
        // A disabled tree means that a bulk change or a rebuild is running.
        if (ui->treeWidget->isEnabled()) updateLabels(model, this);
    } else if (item->childCount() > 0 && item->checkState(COLUMN_CHECKBOX) == Qt::PartiallyChecked &&
               item->child(0)->checkState(COLUMN_CHECKBOX) == Qt::PartiallyChecked) {
        // An output is either picked or not, so a half tick on the first child is not a state to
        // keep. Ticking the group fully passes the full tick on to its outputs.
        item->setCheckState(COLUMN_CHECKBOX, Qt::Checked);
    }
}

void CoinControlDialog::updateLabelLocked()
{
    if (!model) return;
    std::vector<COutPoint> vOutpts;
    // The count comes from the model, so it is not tied to the lines in the tree.
    model->listLockedCoins(vOutpts);
    if (!vOutpts.empty()) {
        ui->labelLocked->setText(tr("(%1 locked)").arg(vOutpts.size()));
        ui->labelLocked->setVisible(true);
    } else {
        ui->labelLocked->setVisible(false);
    }
}

QString CoinControlDialog::getPriorityLabel(double dPriority, double mempoolEstimatePriority)
{
    // The scale moves with the pool's own estimate when there is one. With the default of
    // 230400000, a priority of 500000000000 is "medium-high": divided by 1000 it is still above
    // the threshold, divided by 10000 it is not. A value equal to the threshold reads
    // "low-medium".
    const double dMedium = mempoolEstimatePriority > 0 ? mempoolEstimatePriority : dDefaultFreeThreshold;
    if (dPriority / 1000000 > dMedium) return tr("highest");
    if (dPriority / 100000 > dMedium) return tr("higher");
    if (dPriority / 10000 > dMedium) return tr("high");
    if (dPriority / 1000 > dMedium) return tr("medium-high");
    if (dPriority > dMedium) return tr("medium");
    if (dPriority * 10 > dMedium) return tr("low-medium");
    if (dPriority * 100 > dMedium) return tr("low");
    if (dPriority * 1000 > dMedium) return tr("lower");
    return tr("lowest");
}

// Works out the summary from the static payments and selection and writes it into the dialog
// passed in, finding the labels by name, so it can serve any dialog that has them. The steps build
// on each other: size, then priority and fee, then change, then the texts.
void CoinControlDialog::updateLabels(WalletModel* model, QDialog* dialog)
{
    if (!model) return;

    CAmount nPayAmount = 0;
    bool fDust = false;
    for (const CAmount amount : payAmounts) {
        nPayAmount += amount;
        // A pay output pushes 24 bytes: 25 script bytes.
        if (amount > 0 && IsDustOutput(amount, 25)) fDust = true;
    }

    CAmount nAmount = 0;
    CAmount nPayFee = 0;
    CAmount nAfterFee = 0;
    CAmount nChange = 0;
    unsigned int nBytes = 0;
    unsigned int nBytesInputs = 0;
    double dPriority = 0;
    double dPriorityInputs = 0;
    unsigned int nQuantity = 0;
    int nQuantityUncompressed = 0;
    bool fAllowFree = false;
    QString sPriorityLabel = tr("none");

    std::vector<COutPoint> vCoinControl;
    coinControl->ListSelected(vCoinControl);
    std::vector<COutput> vOutputs;
    model->getOutputs(vCoinControl, vOutputs);

    for (const COutput& out : vOutputs) {
        const COutPoint outpt(out.tx->GetHash(), out.i);
        if (model->isSpent(outpt)) {
            // An output spent since it was ticked leaves the shared selection here, so this call
            // can alter the selection as well as display it.
            coinControl->UnSelect(outpt);
            continue;
        }
        nQuantity++;
        nAmount += out.tx->vout[out.i].nValue;
        // Value times age in blocks, with one added to the depth as if the next block had already
        // arrived.
        dPriorityInputs += (double)out.tx->vout[out.i].nValue * (out.nDepth + 1);
        if (PaysUncompressedKey(model, out.tx->vout[out.i].scriptPubKey)) {
            // An uncompressed key is 65 bytes instead of 33, which makes the usual 148-byte input
            // 32 bytes longer.
            nBytesInputs += 180;
            nQuantityUncompressed++;
        } else {
            nBytesInputs += 148;
        }
    }

    unsigned int nBytesFinal = 0;
    if (nQuantity > 0) {
        // An output is taken as 34 bytes and the rest of the transaction as 10. Two compressed
        // inputs, one recipient and one change output give 296 + 34 * 2 + 10 = 374; without
        // recipients the fixed 78 stands for the same two outputs.
        if (payAmounts.isEmpty())
            nBytes = nBytesInputs + 78;
        else
            nBytes = nBytesInputs + 34 * (payAmounts.size() + std::max(nSplitBlockDummy, 1)) + 10;

        const double dPoolPriority = mempool.estimatePriority(nTxConfirmTarget);
        // The inputs' own bytes are left out of the divisor. A single output of 1 TLX (100000000
        // quibs) with depth 143 and a compressed key gives 100000000 * 144 / 78, about 184.6
        // million, which is below the default threshold.
        dPriority = dPriorityInputs / (nBytes - nBytesInputs + 29 * nQuantityUncompressed);
        sPriorityLabel = getPriorityLabel(dPriority, dPoolPriority);

        nPayFee = CWallet::GetMinimumFee(nBytes, nTxConfirmTarget, mempool);
        if (coinControl->useFlashlock) nPayFee = std::max(nPayFee, nFlashlockMinFee);

        const double dFreeThreshold = dPoolPriority > 0 ? dPoolPriority : dDefaultFreeThreshold;
        fAllowFree = dPriority >= dFreeThreshold;
        // A free transaction needs the user's setting, a size of at most 1000 bytes and enough
        // priority, all together.
        if (fSendFreeTransactions && nBytes <= 1000 && fAllowFree) nPayFee = 0;

        nBytesFinal = nBytes;
        if (nPayAmount > 0) {
            // Negative when the inputs do not cover payment and fee; the sign is kept to switch on
            // the notice for insufficient funds at the end. Inputs of 5 TLX, a payment of 3 and a
            // fee of 0.001 leave 1.999.
            nChange = nAmount - nPayFee - nPayAmount;
            if (coinControl->useVeilmix && nChange > 0) {
                // Mixed payments send no change back: it goes to the fee.
                nPayFee += nChange;
                nChange = 0;
            } else if (nChange > 0 && nChange < nChangeDustCeiling && IsDustOutput(nChange, 24)) {
                // Change too small to be worth an output is given to the fee, so the fee shown is
                // what would really be paid.
                nPayFee += nChange;
                nChange = 0;
            }
            // Without change its 34-byte output goes, so 374 bytes are shown as 340. The fee was
            // already taken from the larger size and is not lowered.
            if (nChange == 0) nBytesFinal -= 34;
        }

        nAfterFee = std::max<CAmount>(nAmount - nPayFee, 0);
    }

    int nDisplayUnit = NorvaneUnits::UNIT_TLX;
    if (model->getOptionsModel()) nDisplayUnit = model->getOptionsModel()->getDisplayUnit();

    QLabel* l1 = dialog->findChild<QLabel*>("labelCoinControlQuantity");
    QLabel* l2 = dialog->findChild<QLabel*>("labelCoinControlAmount");
    QLabel* l3 = dialog->findChild<QLabel*>("labelCoinControlFee");
    QLabel* l4 = dialog->findChild<QLabel*>("labelCoinControlAfterFee");
    QLabel* l5 = dialog->findChild<QLabel*>("labelCoinControlBytes");
    QLabel* l6 = dialog->findChild<QLabel*>("labelCoinControlPriority");
    QLabel* l7 = dialog->findChild<QLabel*>("labelCoinControlLowOutput");
    QLabel* l8 = dialog->findChild<QLabel*>("labelCoinControlChange");
    // These eight are required: if one is missing in the dialog, no text is written at all. The
    // names are therefore a contract with the form; other labels are looked up one by one and may
    // be absent.
    QLabel* const labels[] = {l1, l2, l3, l4, l5, l6, l7, l8};
    for (QLabel* label : labels)
        if (!label) return;

    const bool fPaying = nPayAmount > 0;
    for (const char* name : {"labelCoinControlLowOutputText", "labelCoinControlLowOutput", "labelCoinControlChangeText",
                             "labelCoinControlChange"}) {
        if (QLabel* label = dialog->findChild<QLabel*>(name)) label->setEnabled(fPaying);
    }

    l1->setText(QString::number(nQuantity));
    l2->setText(NorvaneUnits::formatWithUnit(nDisplayUnit, nAmount));
    l3->setText(NorvaneUnits::formatWithUnit(nDisplayUnit, nPayFee));
    l4->setText(NorvaneUnits::formatWithUnit(nDisplayUnit, nAfterFee));
    l5->setText(nBytesFinal != 0 ? "~" + QString::number(nBytesFinal) : QString("0"));
    l6->setText(sPriorityLabel);
    l7->setText(fDust ? tr("yes") : tr("no"));
    // Inputs short of the payments leave no change to show; the shortfall is said beside it.
    l8->setText(NorvaneUnits::formatWithUnit(nDisplayUnit, std::max<CAmount>(nChange, 0)));

    // A user's own rate paid at least for the first kB is exact, below that the fee may vary.
    const bool fExactFee = payTxFee.GetFeePerK() > 0 && fPayAtLeastCustomFee && nBytesFinal < 1000;
    if (nPayFee > 0 && !fExactFee) {
        l3->setText("~" + l3->text());
        l4->setText("~" + l4->text());
        if (nChange > 0) l8->setText("~" + l8->text());
    }

    l5->setStyleSheet(nBytesFinal >= 1000 ? "color:red;" : "");
    // Red needs a priority above zero, so an empty selection stays neutral.
    l6->setStyleSheet(dPriority > 0 && !fAllowFree ? "color:red;" : "");
    l7->setStyleSheet(fDust ? "color:red;" : "");

    const QString strMinFee = NorvaneUnits::formatWithUnit(nDisplayUnit, CWallet::minTxFee.GetFeePerK());
    const QString toolTip1 = tr("This label turns red, if the transaction size is greater than 1000 bytes.") +
                             "<br /><br />" + tr("This means a fee of at least %1 per kB is required.").arg(strMinFee) +
                             "<br /><br />" + tr("Can vary +/- 1 byte per input.");
    const QString toolTip2 = tr("Transactions with higher priority are more likely to get included into a block.") +
                             "<br /><br />" + tr("This label turns red, if the priority is smaller than \"medium\".") +
                             "<br /><br />" + tr("This means a fee of at least %1 per kB is required.").arg(strMinFee);
    // 546 is three times the 182 bytes that IsDustOutput reckons for a 25-byte script, so the tip
    // names about the same limit as the test.
    const QString toolTip3 = tr("This label turns red, if any recipient receives an amount smaller than %1.")
                                 .arg(NorvaneUnits::formatWithUnit(nDisplayUnit, ::minRelayTxFee.GetFee(546)));

    double dFeeVary;
    // A rate per 1000 bytes divided by 1000 is the cost of the one byte by which an input's size
    // may differ: 10000 quibs per kB gives 10. Without a rate set by the user the pool's estimate
    // is used, and the wallet's minimum is the floor in both cases.
    if (payTxFee.GetFeePerK() <= 0)
        dFeeVary = (double)std::max(mempool.estimateFee(nTxConfirmTarget).GetFeePerK(), CWallet::minTxFee.GetFeePerK()) / 1000;
    else
        dFeeVary = (double)std::max(payTxFee.GetFeePerK(), CWallet::minTxFee.GetFeePerK()) / 1000;
    const QString toolTip4 = tr("Can vary +/- %1 quib(s) per input.").arg(dFeeVary);

    l3->setToolTip(toolTip4);
    l4->setToolTip(toolTip4);
    l5->setToolTip(toolTip1);
    l6->setToolTip(toolTip2);
    l7->setToolTip(toolTip3);
    l8->setToolTip(toolTip4);
    const std::pair<const char*, QLabel*> titles[] = {
        {"labelCoinControlFeeText", l3},      {"labelCoinControlAfterFeeText", l4},
        {"labelCoinControlBytesText", l5},    {"labelCoinControlPriorityText", l6},
        {"labelCoinControlLowOutputText", l7}, {"labelCoinControlChangeText", l8},
    };
    for (const auto& title : titles)
        if (QLabel* label = dialog->findChild<QLabel*>(title.first)) label->setToolTip(title.second->toolTip());

    // nChange can be negative only with outputs selected and a payment entered, so the notice
    // stays hidden when nothing is picked.
    if (QLabel* label = dialog->findChild<QLabel*>("labelCoinControlInsuffFunds")) label->setVisible(nChange < 0);
}

void CoinControlDialog::updateView()
{
    // Rebuilds the whole list from the wallet. Old lines are not consulted: ticks come from
    // coinControl and locks from the model.
    if (!model || !model->getOptionsModel() || !model->getAddressTableModel()) return;

    const bool treeMode = ui->radioTreeMode->isChecked();
    // The lines are about to go; the menu must not keep one.
    contextMenuItem = nullptr;
    ui->treeWidget->clear();
    // Restoring ticks fires viewItemChanged for each selected output; the disabled tree keeps that
    // from recomputing the summary every time.
    ui->treeWidget->setEnabled(false);
    ui->treeWidget->setAlternatingRowColors(!treeMode);
    const Qt::ItemFlags flgCheckbox = Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsUserCheckable;
    // With auto-tristate a group's tick follows from its children, and a tick on the group is
    // passed down to them.
    const Qt::ItemFlags flgTristate = flgCheckbox | Qt::ItemIsAutoTristate;

    const int nDisplayUnit = model->getOptionsModel()->getDisplayUnit();
    const double mempoolEstimatePriority = mempool.estimatePriority(nTxConfirmTarget);

    std::map<QString, std::vector<COutput>> mapCoins;
    model->listCoins(mapCoins);

    for (const auto& coins : mapCoins) {
        const QString sWalletAddress = coins.first;
        QString sWalletLabel = model->getAddressTableModel()->labelForAddress(sWalletAddress);
        if (sWalletLabel.isEmpty()) sWalletLabel = tr("(no label)");

        QTreeWidgetItem* itemWalletAddress = nullptr;
        if (treeMode) {
            itemWalletAddress = new QTreeWidgetItem(ui->treeWidget);
            itemWalletAddress->setFlags(flgTristate);
            itemWalletAddress->setCheckState(COLUMN_CHECKBOX, Qt::Unchecked);
            itemWalletAddress->setText(COLUMN_LABEL, sWalletLabel);
            itemWalletAddress->setToolTip(COLUMN_LABEL, sWalletLabel);
            itemWalletAddress->setText(COLUMN_ADDRESS, sWalletAddress);
            itemWalletAddress->setToolTip(COLUMN_ADDRESS, sWalletAddress);
        }

        CAmount nSum = 0;
        double dPrioritySum = 0;
        int nChildren = 0;
        int nInputSum = 0;
        for (const COutput& out : coins.second) {
            const CTxOut& txout = out.tx->vout[out.i];
            const uint256 txhash = out.tx->GetHash();
            const bool fUncompressed = PaysUncompressedKey(model, txout.scriptPubKey);
            nSum += txout.nValue;
            nChildren++;
            if (fUncompressed) nInputSum++;

            QTreeWidgetItem* itemOutput = treeMode ? new QTreeWidgetItem(itemWalletAddress) : new QTreeWidgetItem(ui->treeWidget);
            itemOutput->setFlags(flgCheckbox);
            itemOutput->setCheckState(COLUMN_CHECKBOX, Qt::Unchecked);

            QString sAddress;
            CTxDestination outputAddress;
            // A script without a readable destination leaves the address empty. It then differs
            // from the group's address and is labelled as change below.
            if (ExtractDestination(txout.scriptPubKey, outputAddress))
                sAddress = QString::fromStdString(CNorvaneAddress(outputAddress).ToString());
            // In tree mode the address is written on the output only where it differs from the
            // group's; copyAddress relies on this when it falls back to the parent.
            if (!treeMode || sAddress != sWalletAddress) itemOutput->setText(COLUMN_ADDRESS, sAddress);
            itemOutput->setToolTip(COLUMN_ADDRESS, sAddress);

            if (sAddress != sWalletAddress) {
                itemOutput->setText(COLUMN_LABEL, tr("(change)"));
                itemOutput->setToolTip(COLUMN_LABEL, tr("change from %1 (%2)").arg(sWalletLabel).arg(sWalletAddress));
            } else if (!treeMode) {
                QString sLabel = model->getAddressTableModel()->labelForAddress(sAddress);
                if (sLabel.isEmpty()) sLabel = tr("(no label)");
                itemOutput->setText(COLUMN_LABEL, sLabel);
            }

            const QString sAmount = NorvaneUnits::format(nDisplayUnit, txout.nValue);
            itemOutput->setText(COLUMN_AMOUNT, sAmount);
            itemOutput->setToolTip(COLUMN_AMOUNT, sAmount);

            const int nRounds = VeilmixRounds(txhash, out.i);
            itemOutput->setText(COLUMN_VEILMIX_ROUNDS,
                                strPad(nRounds >= 0 ? QString::number(nRounds) : tr("n/a"), 11, " "));

            const QString sDate = GUIUtil::dateTimeStr(out.tx->GetTxTime());
            itemOutput->setText(COLUMN_DATE, sDate);
            itemOutput->setToolTip(COLUMN_DATE, sDate);

            itemOutput->setText(COLUMN_CONFIRMATIONS, strPad(QString::number(out.nDepth), 8, " "));

            // The priority as if this output were the only input: 78 is the size without inputs
            // that updateLabels also arrives at for two outputs.
            const double dPriority = (double)txout.nValue / (78 + (fUncompressed ? 29 : 0)) * (out.nDepth + 1);
            itemOutput->setText(COLUMN_PRIORITY, getPriorityLabel(dPriority, mempoolEstimatePriority));
            itemOutput->setText(COLUMN_PRIORITY_INT64, strPad(QString::number((int64_t)dPriority), 20, " "));
            dPrioritySum += (double)txout.nValue * (out.nDepth + 1);

            // Hash, index and rounds must be in place before the line is locked or ticked below,
            // because viewItemChanged reads them from these cells to find the output.
            itemOutput->setText(COLUMN_TXHASH, QString::fromStdString(txhash.GetHex()));
            itemOutput->setText(COLUMN_VOUT_INDEX, QString::number(out.i));
            itemOutput->setText(COLUMN_AMOUNT_INT64, strPad(QString::number(txout.nValue), 15, " "));
            itemOutput->setText(COLUMN_DATE_INT64, strPad(QString::number(out.tx->GetTxTime()), 20, " "));

            if (model->isLockedCoin(txhash, out.i)) {
                // A locked output is dropped from the selection before the test on the next lines,
                // so it comes back unticked.
                coinControl->UnSelect(COutPoint(txhash, out.i));
                setLineLocked(itemOutput, true);
            }
            if (coinControl->IsSelected(txhash, out.i)) itemOutput->setCheckState(COLUMN_CHECKBOX, Qt::Checked);
        }

        if (treeMode) {
            // The group's priority is that of spending all its outputs together: the sum of value
            // times age over one shared size.
            const double dGroupPriority = dPrioritySum / (78 + 29 * nInputSum);
            itemWalletAddress->setText(COLUMN_CHECKBOX, "(" + QString::number(nChildren) + ")");
            const QString sSum = NorvaneUnits::format(nDisplayUnit, nSum);
            itemWalletAddress->setText(COLUMN_AMOUNT, sSum);
            itemWalletAddress->setToolTip(COLUMN_AMOUNT, sSum);
            itemWalletAddress->setText(COLUMN_PRIORITY, getPriorityLabel(dGroupPriority, mempoolEstimatePriority));
            // Groups get the same padded keys as outputs, so they can be sorted by total amount
            // and priority. Their date, rounds and confirmations stay blank.
            itemWalletAddress->setText(COLUMN_AMOUNT_INT64, strPad(QString::number(nSum), 15, " "));
            itemWalletAddress->setText(COLUMN_PRIORITY_INT64, strPad(QString::number((int64_t)dGroupPriority), 20, " "));
        }
    }

    if (treeMode) {
        // Opens the groups that are picked in part, so the user can see which outputs are ticked.
        // Groups ticked in full or not at all stay closed.
        for (int i = 0; i < ui->treeWidget->topLevelItemCount(); i++)
            if (ui->treeWidget->topLevelItem(i)->checkState(COLUMN_CHECKBOX) == Qt::PartiallyChecked)
                ui->treeWidget->topLevelItem(i)->setExpanded(true);
    }

    // Lines are added in map order and the tree does not sort by itself, so the last chosen sort
    // is applied once they are all there. Enabling the tree again lets ticks update the summary.
    sortView(sortColumn, sortOrder);
    ui->treeWidget->setEnabled(true);
}
