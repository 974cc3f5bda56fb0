#include "qt/spreadpaydialog.h"

#include "qt/addressbookpage.h"
#include "qt/walletmodel.h"

#include "base58.h"
#include "util.h"
#include "sync.h"
#include "wallet.h"
#include "walletdb.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMetaObject>
#include <QPushButton>
#include <QStyle>
#include <QWidget>

#include <exception>
#include <string>
#include <utility>
#include <vector>

namespace {

typedef std::vector<std::pair<std::string, int>> SpreadpayVector;

QPushButton* MakeButton(QWidget* parent, const char* name, const QString& text, const QString& statusTip)
{
    QPushButton* button = new QPushButton(text, parent);
    button->setObjectName(name);
    button->setStatusTip(statusTip);
    return button;
}

QLabel* MakeLabel(QWidget* parent, const char* name, const QString& text, const QString& tip = QString())
{
    QLabel* label = new QLabel(text, parent);
    label->setObjectName(name);
    if (!tip.isEmpty()) label->setToolTip(tip);
    return label;
}

/** One line per entry: the address, " - ", the percent, "% \n". */
QString EntryLines(const SpreadpayVector& vEntries)
{
    QString str;
    for (const auto& entry : vEntries)
        str += QString::fromStdString(entry.first) + " - " + QString::number(entry.second) + "% \n";
    return str;
}

/**
 * Replaces the stored list vOld by vNew in one database transaction, so the file holds either
 * the old records or the new ones, never neither.
 */
bool ReplaceStored(CWalletDB& walletdb, const SpreadpayVector& vOld, const SpreadpayVector& vNew)
{
    if (!walletdb.BeginTxn()) return false;
    if (!walletdb.EraseSpreadpay(vOld) || !walletdb.WriteSpreadpay(vNew)) {
        walletdb.AbortTxn();
        return false;
    }
    return walletdb.CommitTxn();
}

/**
 * Runs one handler's writes on the wallet file opened for reading and writing. False when the
 * file cannot be opened or a write fails: the database throws on a failed open, and a slot must
 * not let that escape into the event loop.
 */
template <typename F>
bool WithWalletDB(const std::string& strWalletFile, F write)
{
    try {
        CWalletDB walletdb(strWalletFile, "r+");
        return write(walletdb);
    } catch (const std::exception& e) {
        LogPrintf("Spreadpay: writing %s failed: %s\n", strWalletFile, e.what());
        return false;
    }
}

} // namespace

void Ui_SpreadpayDialog::setupUi(QDialog* dialog)
{
    dialog->setObjectName("SpreadpayDialog");
    dialog->resize(652, 300);
    dialog->setModal(false);
    dialog->setWindowTitle(QDialog::tr("Spreadpay"));

    label_2 = MakeLabel(dialog, "label_2",
        QDialog::tr("Spreadpay allows you to automatically send up to 100% of your stake or masternode reward to a list of other TLX addresses after it matures.\nTo Add: enter percentage to give and TLX address to add to the Spreadpay vector.\nTo Delete: Enter address to delete and press delete.\nSpreadpay will not be activated unless you have clicked Activate"));
    label_2->setGeometry(10, 10, 632, 90);
    label_2->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label_2->setWordWrap(true);
    label_2->setLineWidth(1);

    QWidget* checkRow = new QWidget(dialog);
    checkRow->setGeometry(10, 105, 632, 25);
    QHBoxLayout* checkLayout = new QHBoxLayout(checkRow);
    checkLayout->setContentsMargins(0, 0, 0, 0);
    spreadPayStakeCheckBox = new QCheckBox(QDialog::tr("Send For Stakes"), checkRow);
    spreadPayStakeCheckBox->setObjectName("spreadPayStakeCheckBox");
    checkLayout->addWidget(spreadPayStakeCheckBox);
    spreadPayMasternodeCheckBox = new QCheckBox(QDialog::tr("Send For Masternode Rewards"), checkRow);
    spreadPayMasternodeCheckBox->setObjectName("spreadPayMasternodeCheckBox");
    checkLayout->addWidget(spreadPayMasternodeCheckBox);

    label = MakeLabel(dialog, "label", QDialog::tr("Percentage:"), QDialog::tr("Percentage of stake to send"));
    label->setGeometry(10, 135, 90, 25);
    spreadPayPercentEdit = new QLineEdit(dialog);
    spreadPayPercentEdit->setObjectName("spreadPayPercentEdit");
    spreadPayPercentEdit->setGeometry(105, 135, 200, 25);
    spreadPayPercentEdit->setToolTip(QDialog::tr("Enter whole numbers 1 - 100"));
    spreadPayPercentEdit->setPlaceholderText(QDialog::tr("Enter % to Give (1-100)"));

    label_5 = MakeLabel(dialog, "label_5", QDialog::tr("Address:"), QDialog::tr("Address to send portion of stake to"));
    label_5->setGeometry(10, 165, 90, 25);
    spreadPayAddressEdit = new QLineEdit(dialog);
    spreadPayAddressEdit->setObjectName("spreadPayAddressEdit");
    spreadPayAddressEdit->setGeometry(105, 165, 500, 25);
    spreadPayAddressEdit->setPlaceholderText(QDialog::tr("Enter Address to Send to"));
    addressBookButton = new QPushButton(dialog);
    addressBookButton->setObjectName("addressBookButton");
    addressBookButton->setGeometry(610, 165, 32, 25);
    addressBookButton->setAutoDefault(false);
    addressBookButton->setIcon(QIcon(":/icons/address-book"));
    addressBookButton->setToolTip(QDialog::tr("Choose an address from the address book"));
    addressBookButton->setShortcut(QKeySequence("Alt+A"));

    viewButton = MakeButton(dialog, "viewButton", QDialog::tr("View Spreadpay"), QDialog::tr("View Spreadpay Vector"));
    viewButton->setGeometry(10, 200, 200, 25);
    addButton = MakeButton(dialog, "addButton", QDialog::tr("Add"), QDialog::tr("Add to Spreadpay Vector"));
    addButton->setGeometry(10, 230, 97, 25);
    deleteButton = MakeButton(dialog, "deleteButton", QDialog::tr("Delete"), QDialog::tr("Delete Address From Spreadpay Vector"));
    deleteButton->setGeometry(113, 230, 97, 25);
    activateButton = MakeButton(dialog, "activateButton", QDialog::tr("Activate"), QDialog::tr("Activate Spreadpay"));
    activateButton->setGeometry(10, 260, 97, 25);
    disableButton = MakeButton(dialog, "disableButton", QDialog::tr("Deactivate"), QDialog::tr("Deactivate Spreadpay"));
    disableButton->setGeometry(113, 260, 97, 25);

    message = new QLabel(dialog);
    message->setObjectName("message");
    message->setGeometry(220, 200, 422, 90);
    message->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    message->setWordWrap(true);

    QMetaObject::connectSlotsByName(dialog);
}

SpreadpayDialog::SpreadpayDialog(QWidget* parent) : QDialog(parent), ui(new Ui_SpreadpayDialog)
{
    ui->setupUi(this);
    updateCheckBoxes();
}

SpreadpayDialog::~SpreadpayDialog()
{
    delete ui;
}

void SpreadpayDialog::setModel(WalletModel* modelIn)
{
    model = modelIn;
}

void SpreadpayDialog::setAddress(const QString& address)
{
    setAddress(address, ui->spreadPayAddressEdit);
}

void SpreadpayDialog::setAddress(const QString& address, QLineEdit* addrEdit)
{
    addrEdit->setText(address);
    addrEdit->setFocus();
}

void SpreadpayDialog::updateCheckBoxes()
{
    if (!pwalletMain) return;
    LOCK(pwalletMain->cs_wallet);
    ui->spreadPayStakeCheckBox->setChecked(pwalletMain->fSpreadpayStake);
    ui->spreadPayMasternodeCheckBox->setChecked(pwalletMain->fSpreadpayMasternodeReward);
}

void SpreadpayDialog::setMessageStatus(const char* pszStatus)
{
    // Lets a style sheet colour the outcome.
    ui->message->setProperty("status", QString(pszStatus));
    ui->message->style()->unpolish(ui->message);
    ui->message->style()->polish(ui->message);
}

QString SpreadpayDialog::vectorText()
{
    return tr("Spreadpay Vector\n") + EntryLines(pwalletMain->vSpreadpay);
}

void SpreadpayDialog::on_addButton_clicked()
{
    if (!pwalletMain) return;
    const QString strAddress = ui->spreadPayAddressEdit->text();
    if (!CNorvaneAddress(strAddress.toUtf8().toStdString()).IsValid()) {
        setMessageStatus("error");
        ui->message->setText(tr("The entered address:\n") + strAddress + tr(" is invalid.\nPlease check the address and try again."));
        ui->spreadPayAddressEdit->setFocus();
        return;
    }

    bool fNumeric = false;
    const int nPercent = ui->spreadPayPercentEdit->text().toInt(&fNumeric);

    LOCK(pwalletMain->cs_wallet);
    int64_t nTotal = nPercent;
    for (const auto& entry : pwalletMain->vSpreadpay)
        nTotal += entry.second;
    if (nTotal > 100) {
        setMessageStatus("error");
        ui->message->setText(tr("The total amount of your Spreadpay vector is over 100% of your stake reward\n"));
        ui->spreadPayAddressEdit->setFocus();
        return;
    }
    if (!fNumeric || nPercent < 1 || nPercent > 100) {
        setMessageStatus("error");
        ui->message->setText(tr("Please Enter 1 - 100 for percent."));
        ui->spreadPayPercentEdit->setFocus();
        return;
    }

    pwalletMain->vSpreadpay.push_back(std::make_pair(strAddress.toUtf8().toStdString(), nPercent));
    const SpreadpayVector& vEntries = pwalletMain->vSpreadpay;
    if (WithWalletDB(pwalletMain->strWalletFile, [&](CWalletDB& walletdb) { return walletdb.WriteSpreadpay(vEntries); })) {
        setMessageStatus("ok");
        ui->message->setText(vectorText());
    } else {
        // Kept in memory, but it would be gone at the next start: say so.
        setMessageStatus("error");
        ui->message->setText(tr("Added, but writing the Spreadpay vector to DB failed\n") + vectorText());
    }
}

void SpreadpayDialog::on_deleteButton_clicked()
{
    if (!pwalletMain) return;
    const std::string strAddress = ui->spreadPayAddressEdit->text().toUtf8().toStdString();
    bool fRemoved = false;
    bool fStored = false;
    {
        LOCK(pwalletMain->cs_wallet);
        const SpreadpayVector vOld = pwalletMain->vSpreadpay;
        SpreadpayVector vNew;
        for (const auto& entry : vOld) {
            if (entry.first == strAddress)
                fRemoved = true;
            else
                vNew.push_back(entry);
        }
        if (fRemoved) {
            pwalletMain->vSpreadpay = vNew;
            fStored = WithWalletDB(pwalletMain->strWalletFile,
                                   [&](CWalletDB& walletdb) { return ReplaceStored(walletdb, vOld, vNew); });
        }
    }
    if (!fRemoved)
        ui->message->setText(tr("Could not locate address\n"));
    else if (fStored)
        ui->message->setText(tr("Removed ") + QString::fromStdString(strAddress));
    else
        ui->message->setText(tr("Removed ") + QString::fromStdString(strAddress) +
                             tr("\nbut writing the Spreadpay vector to DB failed\n"));
    updateCheckBoxes();
}

void SpreadpayDialog::on_activateButton_clicked()
{
    if (!pwalletMain) return;
    setMessageStatus("ok");
    LOCK(pwalletMain->cs_wallet);
    if (pwalletMain->vSpreadpay.empty()) {
        ui->message->setText(tr("Unable to activate Spreadpay, check Spreadpay vector\n"));
        return;
    }
    const bool fStake = ui->spreadPayStakeCheckBox->isChecked();
    const bool fMasternode = ui->spreadPayMasternodeCheckBox->isChecked();
    if (!fStake && !fMasternode) {
        ui->message->setText(tr("Need to select to send on stake and/or masternode rewards\n"));
        return;
    }
    if (!CNorvaneAddress(pwalletMain->vSpreadpay[0].first).IsValid()) {
        ui->message->setText(tr("First Address Not Valid"));
        return;
    }
    pwalletMain->fSpreadpayStake = fStake;
    pwalletMain->fSpreadpayMasternodeReward = fMasternode;
    const int nHeight = pwalletMain->nLastSpreadpayHeight;
    if (WithWalletDB(pwalletMain->strWalletFile,
                     [&](CWalletDB& walletdb) { return walletdb.WriteSPSettings(fStake, fMasternode, nHeight); }))
        ui->message->setText(tr("Spreadpay activated"));
    else
        ui->message->setText(tr("Spreadpay activated but writing settings to DB failed"));
}

void SpreadpayDialog::on_disableButton_clicked()
{
    if (!pwalletMain) return;
    bool fWritten = false;
    {
        LOCK(pwalletMain->cs_wallet);
        pwalletMain->fSpreadpayStake = false;
        pwalletMain->fSpreadpayMasternodeReward = false;
        const int nHeight = pwalletMain->nLastSpreadpayHeight;
        fWritten = WithWalletDB(pwalletMain->strWalletFile,
                                [&](CWalletDB& walletdb) { return walletdb.WriteSPSettings(false, false, nHeight); });
    }
    setMessageStatus("");
    ui->message->setText(fWritten ? tr("Spreadpay deactivated") : tr("Spreadpay deactivated but writing settings to DB failed"));
}

void SpreadpayDialog::on_viewButton_clicked()
{
    if (!pwalletMain) return;
    setMessageStatus("ok");
    LOCK(pwalletMain->cs_wallet);
    QString str;
    if (pwalletMain->fSpreadpayStake)
        str = "Spreadpay Active for Stakes\n";
    else if (!pwalletMain->fSpreadpayMasternodeReward)
        str = "Spreadpay Not Active\n";
    ui->message->setText(str + EntryLines(pwalletMain->vSpreadpay));
}

void SpreadpayDialog::on_addressBookButton_clicked()
{
    if (!model || !model->getAddressTableModel()) return;
    AddressBookPage dlg(AddressBookPage::ForSelection, AddressBookPage::SendingTab, this);
    dlg.setModel(model->getAddressTableModel());
    if (dlg.exec()) setAddress(dlg.getReturnValue());
}
