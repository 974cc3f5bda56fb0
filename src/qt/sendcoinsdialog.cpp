/*
 * Drives the page that pays one or more recipients: it collects the entry widgets, asks for
 * confirmation and hands one transaction to the wallet model. A click on send goes through
 * validation, the split checks, an unlock prompt if needed, then send(), which prepares, confirms
 * and commits. Fee choices do not travel with the recipients: they are written to wallet globals,
 * just as coin choices sit in the static CoinControlDialog::coinControl, so both must be up to
 * date before a send starts. The page is built without a model, and most slots return early until
 * setModel supplies one. It is never closed by accept or reject, which only empty it back to one
 * blank entry.
 */
#include "qt/sendcoinsdialog.h"
#include "ui_sendcoinsdialog.h"

#include "qt/addresstablemodel.h"
#include "qt/clientmodel.h"
#include "qt/coincontroldialog.h"
#include "qt/guimessagebox.h"
#include "qt/guiutil.h"
#include "qt/norvaneunits.h"
#include "qt/optionsmodel.h"
#include "qt/sendcoinsentry.h"
#include "qt/walletmodel.h"
#include "qt/walletmodeltransaction.h"

#include "base58.h"
#include "main.h"
#include "txmempool.h"
#include "ui_interface.h"
#include "util.h"
#include "utilmoneystr.h"
#include "wallet.h"

#include <QAction>
#include <QButtonGroup>
#include <QCoreApplication>
#include <QScrollBar>
#include <QSettings>

namespace {

/** The slider's confirmation target: position 0 ("normal") asks for 25 blocks, 24 ("fast") for 1. */
int SliderTarget(int nPosition)
{
    // Clamping first keeps the target within 1 to 25 for any stored or set position: 10 gives 15,
    // 30 counts as 24 and gives 1, and -5 counts as 0 and gives 25.
    return 25 - std::max(0, std::min(nPosition, 24));
}

/** The part of a summary text before its first blank, or the whole text. */
QString Head(const QString& text)
{
    // Only the plain space ends the number, so the thin spaces that group digits stay in it. "1.50
    // TLX" gives "1.50", and a text without a blank comes back unchanged.
    const int nBlank = text.indexOf(' ');
    return nBlank < 0 ? text : text.left(nBlank);
}

// The wallet's minimum rate applied to 1000 bytes, which is why the labels built from it carry
// "/kB". It is read afresh at each call.
CAmount MinimumFee()
{
    return CWallet::minTxFee.GetFee(1000);
}

} // namespace

// Builds the page with both models null, so the work done here must not need them. Fee widgets get
// their stored values before setModel connects them, so restoring a value does not touch the
// wallet's fee globals; setModel applies them at its end.
SendCoinsDialog::SendCoinsDialog(QWidget* parent)
    : QDialog(parent), ui(new Ui::SendCoinsDialog), clientModel(nullptr), model(nullptr), groupFee(new QButtonGroup(this)),
      groupCustomFee(new QButtonGroup(this)), fPasteAllowed(true), fFeeMinimized(true), fSplitUtxo(false)
{
    ui->setupUi(this);

    GUIUtil::setupAddressWidget(ui->lineEditCoinControlChange, this);

    // The page starts with one blank entry. Its model is still null at this point, and setModel
    // later walks the entries to supply it.
    addEntry();

    connect(ui->addButton, &QPushButton::clicked, this, &SendCoinsDialog::addEntry);
    connect(ui->clearButton, &QPushButton::clicked, this, &SendCoinsDialog::clear);
    connect(ui->pushButtonCoinControl, &QPushButton::clicked, this, &SendCoinsDialog::coinControlButtonClicked);
    connect(ui->checkBoxCoinControlChange, &QCheckBox::stateChanged, this, &SendCoinsDialog::coinControlChangeChecked);
    connect(ui->lineEditCoinControlChange, &QLineEdit::textEdited, this, &SendCoinsDialog::coinControlChangeEdited);
    connect(ui->splitBlockCheckBox, &QCheckBox::stateChanged, this, &SendCoinsDialog::splitBlockChecked);
    // Uses textChanged rather than textEdited, so the block size also follows a text set by code.
    connect(ui->splitBlockLineEdit, &QLineEdit::textChanged, this, &SendCoinsDialog::splitBlockLineEditChanged);

    // The send options.
    QSettings settings;
    // A default is written only where the key is missing, so the reads below find a value and a
    // stored choice is left as it is.
    if (!settings.contains("bUseVeilmix")) settings.setValue("bUseVeilmix", false);
    if (!settings.contains("bUseFlashlock")) settings.setValue("bUseFlashlock", false);
    const bool fUseVeilmix = settings.value("bUseVeilmix").toBool();
    const bool fUseFlashlock = settings.value("bUseFlashlock").toBool();
    // Lite mode hides the checkbox and turns both flags off for this run, but leaves the stored
    // settings as they were.
    if (fLiteMode) {
        ui->checkFlashlock->setVisible(false);
        CoinControlDialog::coinControl->useVeilmix = false;
        CoinControlDialog::coinControl->useFlashlock = false;
    } else {
        ui->checkFlashlock->setChecked(fUseFlashlock);
        CoinControlDialog::coinControl->useVeilmix = fUseVeilmix;
        CoinControlDialog::coinControl->useFlashlock = fUseFlashlock;
    }
    // Connected after the checkbox got its stored state, so restoring it does not run the slot
    // that writes the setting back.
    connect(ui->checkFlashlock, &QCheckBox::stateChanged, this, &SendCoinsDialog::updateFlashlock);

    // The summary figures, each with a copy action of its own.
    const struct {
        // QT_TR_NOOP only marks the text for the translation tools; the tr() call in the loop
        // below does the actual lookup.
        const char* pszText;
        void (SendCoinsDialog::*slot)();
        QLabel* label;
    } copies[] = {
        {QT_TR_NOOP("Copy quantity"), &SendCoinsDialog::coinControlClipboardQuantity, ui->labelCoinControlQuantity},
        {QT_TR_NOOP("Copy amount"), &SendCoinsDialog::coinControlClipboardAmount, ui->labelCoinControlAmount},
        {QT_TR_NOOP("Copy fee"), &SendCoinsDialog::coinControlClipboardFee, ui->labelCoinControlFee},
        {QT_TR_NOOP("Copy after fee"), &SendCoinsDialog::coinControlClipboardAfterFee, ui->labelCoinControlAfterFee},
        {QT_TR_NOOP("Copy bytes"), &SendCoinsDialog::coinControlClipboardBytes, ui->labelCoinControlBytes},
        {QT_TR_NOOP("Copy priority"), &SendCoinsDialog::coinControlClipboardPriority, ui->labelCoinControlPriority},
        {QT_TR_NOOP("Copy dust"), &SendCoinsDialog::coinControlClipboardLowOutput, ui->labelCoinControlLowOutput},
        {QT_TR_NOOP("Copy change"), &SendCoinsDialog::coinControlClipboardChange, ui->labelCoinControlChange},
    };
    for (const auto& copy : copies) {
        // The dialog owns the action. QWidget::addAction does not take ownership, so the label
        // merely refers to it.
        QAction* action = new QAction(tr(copy.pszText), this);
        connect(action, &QAction::triggered, this, copy.slot);
        copy.label->addAction(action);
    }

    // The fee section. A user who stored a custom fee before the radio keys existed starts on
    // that fee, paid at least.
    if (!settings.contains("fFeeSectionMinimized")) settings.setValue("fFeeSectionMinimized", true);
    // Read before the default for nTransactionFee is written below. A stored fee of 0 does not
    // count as a custom fee.
    const bool fOldCustomFee = settings.contains("nTransactionFee") && settings.value("nTransactionFee").toLongLong() > 0;
    if (!settings.contains("nFeeRadio") && fOldCustomFee) settings.setValue("nFeeRadio", 1);
    // Takes effect only if the line above has not just written 1. With a stored fee of 5000 and no
    // radio keys, both radios end at 1; without a stored fee both end at 0.
    if (!settings.contains("nFeeRadio")) settings.setValue("nFeeRadio", 0);
    if (!settings.contains("nCustomFeeRadio") && fOldCustomFee) settings.setValue("nCustomFeeRadio", 1);
    if (!settings.contains("nCustomFeeRadio")) settings.setValue("nCustomFeeRadio", 0);
    if (!settings.contains("nSmartFeeSliderPosition")) settings.setValue("nSmartFeeSliderPosition", 0);
    if (!settings.contains("nTransactionFee")) settings.setValue("nTransactionFee", (qint64)0);
    if (!settings.contains("fPayOnlyMinFee")) settings.setValue("fPayOnlyMinFee", false);
    if (!settings.contains("fSendFreeTransactions")) settings.setValue("fSendFreeTransactions", false);

    groupFee->setObjectName("groupFee");
    groupFee->addButton(ui->radioSmartFee, 0);
    groupFee->addButton(ui->radioCustomFee, 1);
    // The group knows only the ids 0 and 1, and button() returns null for any other id. The clamp
    // keeps a stored -1, which checkedId() reports when no button is checked, or any other odd
    // value from being dereferenced.
    groupFee->button(std::max(0, std::min(1, settings.value("nFeeRadio").toInt())))->setChecked(true);
    groupCustomFee->setObjectName("groupCustomFee");
    groupCustomFee->addButton(ui->radioCustomPerKilobyte, 0);
    groupCustomFee->addButton(ui->radioCustomAtLeast, 1);
    groupCustomFee->button(std::max(0, std::min(1, settings.value("nCustomFeeRadio").toInt())))->setChecked(true);
    ui->sliderSmartFee->setValue(settings.value("nSmartFeeSliderPosition").toInt());
    ui->customFee->setValue(settings.value("nTransactionFee").toLongLong());
    ui->checkBoxMinimumFee->setChecked(settings.value("fPayOnlyMinFee").toBool());
    ui->checkBoxFreeTx->setChecked(settings.value("fSendFreeTransactions").toBool());
    // Also sets fFeeMinimized from the stored value, so that the member and the widgets agree from
    // the start.
    minimizeFeeSection(settings.value("fFeeSectionMinimized").toBool());
}

// The fee choices are stored only here, when the page goes away, unlike the Flashlock choice,
// which is stored at each change. The widgets have to be read before ui is deleted, since they are
// reached through it.
SendCoinsDialog::~SendCoinsDialog()
{
    QSettings settings;
    settings.setValue("fFeeSectionMinimized", fFeeMinimized);
    settings.setValue("nFeeRadio", groupFee->checkedId());
    settings.setValue("nCustomFeeRadio", groupCustomFee->checkedId());
    settings.setValue("nSmartFeeSliderPosition", ui->sliderSmartFee->value());
    settings.setValue("nTransactionFee", (qint64)ui->customFee->value());
    settings.setValue("fPayOnlyMinFee", ui->checkBoxMinimumFee->isChecked());
    settings.setValue("fSendFreeTransactions", ui->checkBoxFreeTx->isChecked());

    delete ui;
}

// Each new block may change the fee estimate, so the smart fee label follows the block count.
// Passing null only clears the pointer.
void SendCoinsDialog::setClientModel(ClientModel* clientModelIn)
{
    clientModel = clientModelIn;
    if (clientModel) connect(clientModel, &ClientModel::numBlocksChanged, this, &SendCoinsDialog::updateSmartFeeLabel);
}

// Brings the page to life: gives the model to the entries that already exist, fills balance and
// labels, then connects the fee controls and applies the restored fee choices. With a null model,
// or one without options, it stores the pointer and does nothing more.
void SendCoinsDialog::setModel(WalletModel* modelIn)
{
    model = modelIn;
    if (!model || !model->getOptionsModel()) return;

    // Reaches the entries made before the model was known, such as the one from the constructor.
    // Later ones get the model in addEntry.
    for (int i = 0; i < ui->entries->count(); ++i) {
        SendCoinsEntry* entry = qobject_cast<SendCoinsEntry*>(ui->entries->itemAt(i)->widget());
        if (entry) entry->setModel(model);
    }

    // Shows the current figure at once; the signal connected next only reports later changes.
    setBalance(model->getBalance(), model->getUnconfirmedBalance(), model->getImmatureBalance(),
               model->getAnonymizedBalance(), model->getWatchBalance(), model->getWatchUnconfirmedBalance(),
               model->getWatchImmatureBalance());
    connect(model, &WalletModel::balanceChanged, this, &SendCoinsDialog::setBalance);
    OptionsModel* options = model->getOptionsModel();
    connect(options, &OptionsModel::displayUnitChanged, this, &SendCoinsDialog::updateDisplayUnit);
    updateDisplayUnit();

    // A second slot on the same signal, because updateDisplayUnit gives up when cs_main is busy.
    // The summary then still changes to the new unit.
    connect(options, &OptionsModel::displayUnitChanged, this, &SendCoinsDialog::coinControlUpdateLabels);
    connect(options, &OptionsModel::coinControlFeaturesChanged, this, &SendCoinsDialog::coinControlFeatureChanged);
    ui->frameCoinControl->setVisible(options->getCoinControlFeatures());
    coinControlUpdateLabels();

    // The fee section: every change reaches the wallet's fee globals and the summary at once.
    connect(ui->sliderSmartFee, &QSlider::valueChanged, this, &SendCoinsDialog::updateSmartFeeLabel);
    // Qt runs the slots of one signal in the order they were connected. The globals are therefore
    // set before coinControlUpdateLabels refreshes the summary, and the other fee controls below
    // keep that order too.
    connect(ui->sliderSmartFee, &QSlider::valueChanged, this, &SendCoinsDialog::updateGlobalFeeVariables);
    connect(ui->sliderSmartFee, &QSlider::valueChanged, this, &SendCoinsDialog::coinControlUpdateLabels);
    // buttonClicked fires for clicks by the user, not for setChecked() from code. A slot that
    // switches a radio itself therefore needs the updates to come from its own signal.
    connect(groupFee, QOverload<int>::of(&QButtonGroup::buttonClicked), this, &SendCoinsDialog::updateFeeSectionControls);
    connect(groupFee, QOverload<int>::of(&QButtonGroup::buttonClicked), this, &SendCoinsDialog::updateGlobalFeeVariables);
    connect(groupFee, QOverload<int>::of(&QButtonGroup::buttonClicked), this, &SendCoinsDialog::coinControlUpdateLabels);
    connect(groupCustomFee, QOverload<int>::of(&QButtonGroup::buttonClicked), this, &SendCoinsDialog::updateGlobalFeeVariables);
    connect(groupCustomFee, QOverload<int>::of(&QButtonGroup::buttonClicked), this, &SendCoinsDialog::coinControlUpdateLabels);
    connect(ui->customFee, &NorvaneAmountField::valueChanged, this, &SendCoinsDialog::updateGlobalFeeVariables);
    connect(ui->customFee, &NorvaneAmountField::valueChanged, this, &SendCoinsDialog::coinControlUpdateLabels);
    // Must be the first of the four slots: it puts the minimum fee into the field, and
    // updateGlobalFeeVariables then reads that field. In the reverse order the globals could be
    // computed from the previous amount.
    connect(ui->checkBoxMinimumFee, &QCheckBox::stateChanged, this, &SendCoinsDialog::setMinimumFee);
    connect(ui->checkBoxMinimumFee, &QCheckBox::stateChanged, this, &SendCoinsDialog::updateFeeSectionControls);
    connect(ui->checkBoxMinimumFee, &QCheckBox::stateChanged, this, &SendCoinsDialog::updateGlobalFeeVariables);
    connect(ui->checkBoxMinimumFee, &QCheckBox::stateChanged, this, &SendCoinsDialog::coinControlUpdateLabels);
    connect(ui->checkBoxFreeTx, &QCheckBox::stateChanged, this, &SendCoinsDialog::updateGlobalFeeVariables);
    connect(ui->checkBoxFreeTx, &QCheckBox::stateChanged, this, &SendCoinsDialog::coinControlUpdateLabels);
    // One step of the field's arrows equals the minimum fee for 1000 bytes.
    ui->customFee->setSingleStep(MinimumFee());
    updateFeeSectionControls();
    updateMinFeeLabel();
    updateSmartFeeLabel();
    // The fee widgets were restored before they were connected, so this call is what first carries
    // the stored choices into the wallet's globals.
    updateGlobalFeeVariables();
}

// ---- The send road ----

void SendCoinsDialog::on_sendButton_clicked()
{
    // Collects and checks the entries, builds one line of confirmation text per recipient, unlocks
    // the wallet if needed and passes all of it to send(). A refusal returns before the wallet
    // model is asked to prepare anything.
    if (!model || !model->getOptionsModel()) return;

    QList<SendCoinsRecipient> recipients;
    bool valid = true;
    QString strAmountRefusal;

    for (int i = 0; i < ui->entries->count(); ++i) {
        SendCoinsEntry* entry = qobject_cast<SendCoinsEntry*>(ui->entries->itemAt(i)->widget());
        if (!entry) continue;
        // The split pays every output to the recipient's address: only the wallet's own.
        const SendCoinsRecipient rcp = entry->getValue();
        // Runs per entry and before validation, so a foreign address with the split on ends the
        // send at once. Clearing the checkbox also runs splitBlockChecked, which resets the flags
        // and disables the split fields.
        if (!model->isMine(CNorvaneAddress(rcp.address.toStdString())) && ui->splitBlockCheckBox->isChecked()) {
            CoinControlDialog::coinControl->fSplitBlock = false;
            ui->splitBlockCheckBox->setCheckState(Qt::Unchecked);
            warningBox(tr("The split block tool does not work when sending to outside addresses. Try again."));
            return;
        }
        // The loop goes on after a failed entry, so that every entry gets its check in one click.
        // Only the first refusal text is kept for the message.
        if (entry->validate()) {
            recipients.append(entry->getValue());
        } else {
            valid = false;
            if (strAmountRefusal.isEmpty()) strAmountRefusal = entry->amountRefusal();
        }
    }

    if (!valid || recipients.isEmpty()) {
        // Marked fields say enough, except for an amount at or below zero that the user may not
        // have typed (a payment URI can carry one).
        if (!strAmountRefusal.isEmpty())
            Q_EMIT message(tr("Send Coins"), strAmountRefusal, CClientUIInterface::STYLE_WARNING);
        return;
    }

    // Taken afresh from the checkbox at each send, since the flag lives in the shared coin-control
    // object.
    CoinControlDialog::coinControl->fSplitBlock = ui->splitBlockCheckBox->isChecked();
    // Counts the entries on the page. Past this check, a split send has exactly one recipient.
    if (ui->entries->count() > 1 && ui->splitBlockCheckBox->isChecked()) {
        CoinControlDialog::coinControl->fSplitBlock = false;
        ui->splitBlockCheckBox->setCheckState(Qt::Unchecked);
        warningBox(tr("The split block tool does not work with multiple addresses. Try again."));
        return;
    }

    if (CoinControlDialog::coinControl->fSplitBlock) {
        // toInt() gives 0 for an empty, non-numeric or overflowing text, and the range check below
        // refuses 0. Both bounds, 1 and MAX_SPLIT_OUTPUTS, are accepted.
        CoinControlDialog::coinControl->nSplitBlock = ui->splitBlockLineEdit->text().toInt();
        // Below one output the recipient would be paid nothing at all.
        const int nSplit = CoinControlDialog::coinControl->nSplitBlock;
        if (nSplit < 1 || nSplit > MAX_SPLIT_OUTPUTS) {
            warningBox(tr("The split block tool needs a number of outputs from 1 to %1. Enter it and try again.")
                           .arg(MAX_SPLIT_OUTPUTS));
            return;
        }
    }

    // Every send may spend any available output, mixed or not.
    recipients[0].coinType = ALL_SPENDABLE_COINS;
    QString strFunds = tr("using") + " <b>" + tr("any available funds (not recommended)") + "</b>";
    // The options of the whole send are set on the first recipient only. Index 0 exists because an
    // empty list has already returned above.
    if (ui->checkFlashlock->isChecked()) {
        recipients[0].useFlashlock = true;
        strFunds += " ";
        strFunds += tr("and Flashlock");
    } else {
        recipients[0].useFlashlock = false;
    }

    const int nUnit = model->getOptionsModel()->getDisplayUnit();
    QStringList formatted;
    // The lines are put together as HTML, so any text that a user or a payment request supplies
    // has to be escaped before it goes in.
    for (const SendCoinsRecipient& rcp : recipients) {
        const QString amount = "<b>" + NorvaneUnits::formatHtmlWithUnit(nUnit, rcp.amount, false, NorvaneUnits::SEPARATORS_ALWAYS) +
                               "</b> " + strFunds;
        // The address text of a payment request comes from its sender: never read as mark-up.
        const QString address = "<span style='font-family: monospace;'>" + GUIUtil::HtmlEscape(rcp.address) + "</span>";
        QString recipientElement;
        // A payment request is shown by its authenticated merchant name if it has one, otherwise
        // by address. A plain recipient with a label shows the label and the address, so the label
        // never hides where the money goes.
        if (rcp.paymentRequest.IsInitialized()) {
            if (rcp.authenticatedMerchant.isEmpty())
                recipientElement = tr("%1 to %2").arg(amount, address);
            else
                recipientElement = tr("%1 to %2").arg(amount, GUIUtil::HtmlEscape(rcp.authenticatedMerchant));
        } else if (!rcp.label.isEmpty()) {
            // Both values go into one arg() call, which replaces the markers in a single pass. A
            // "%1" or "%2" typed into a label therefore stays plain text.
            recipientElement = tr("%1 to %2").arg(amount, GUIUtil::HtmlEscape(rcp.label));
            recipientElement.append(QString(" (%1)").arg(address));
        } else {
            recipientElement = tr("%1 to %2").arg(amount, address);
        }
        // fSplitUtxo follows the checkbox through splitBlockChecked, and nSplitBlock was set and
        // range-checked above.
        if (fSplitUtxo)
            recipientElement.append(tr(" split into %1 outputs using the UTXO splitter.").arg(CoinControlDialog::coinControl->nSplitBlock));
        formatted.append(recipientElement);
    }

    // The unlock prompt and the confirmation box wait for the user, and a payment request can
    // arrive meanwhile. From here on every way out, in this method and in send(), has to set the
    // flag back to true, or pasteEntry would ignore later requests.
    fPasteAllowed = false;

    const WalletModel::EncryptionStatus encStatus = model->getEncryptionStatus();
    // A wallet unlocked for anonymization only needs the prompt as well, because that state does
    // not permit a payment.
    if (encStatus == WalletModel::Locked || encStatus == WalletModel::UnlockedForAnonymizationOnly) {
        WalletModel::UnlockContext ctx(model->requestUnlock(true));
        if (!ctx.isValid()) {
            // The prompt was closed without the passphrase: say so, rather than leave the user
            // waiting for a payment that never left.
            Q_EMIT message(tr("Send Coins"), tr("The send was cancelled because the wallet stayed locked."),
                           CClientUIInterface::STYLE_WARNING);
            fPasteAllowed = true;
            return;
        }
        // Called inside the block so that the unlock context lives until send() has committed or
        // given up. Moving the call out would end the context before the transaction is made.
        send(recipients, QString(), formatted);
        return;
    }
    send(recipients, QString(), formatted);
}

// Prepares the transaction, reports a failure, asks the user, then commits. The entries are
// cleared only after a successful commit, so a refused or cancelled send can be corrected and
// tried again. The caller has already checked the model and set fPasteAllowed to false; each
// return here sets it to true.
void SendCoinsDialog::send(QList<SendCoinsRecipient> recipients, QString strFee, QStringList formatted)
{
    // One object carries the payment through both stages, so what sendCoins commits is what was
    // prepared and shown to the user.
    WalletModelTransaction currentTransaction(recipients);
    WalletModel::SendCoinsReturn prepareStatus;
    // The coin-control choices are passed on only while the feature is switched on in the options.
    if (model->getOptionsModel()->getCoinControlFeatures())
        prepareStatus = model->prepareTransaction(currentTransaction, CoinControlDialog::coinControl);
    else
        prepareStatus = model->prepareTransaction(currentTransaction);

    const int nUnit = model->getOptionsModel()->getDisplayUnit();
    // Called for success too, where it shows nothing. The formatted fee appears only in the
    // message about a total that exceeds the balance.
    processSendCoinsReturn(prepareStatus, NorvaneUnits::formatWithUnit(nUnit, currentTransaction.getTransactionFee()));
    if (prepareStatus.status != WalletModel::OK) {
        fPasteAllowed = true;
        return;
    }

    const CAmount txFee = currentTransaction.getTransactionFee();
    QString questionString = tr("Are you sure you want to send?");
    // This marker stays open until the box is built, when the recipient lines fill it as the last
    // step. No later arg() call can then mistake a percent sign in a label for a marker.
    questionString.append("<br /><br />%1");

    if (txFee > 0) {
        questionString.append("<hr /><span style='color:#aa0000;'>");
        questionString.append(NorvaneUnits::formatHtmlWithUnit(nUnit, txFee, false, NorvaneUnits::SEPARATORS_ALWAYS));
        questionString.append("</span> ");
        questionString.append(tr("are added as transaction fee"));
        questionString.append(" ");
        questionString.append(strFee);
        // Bytes divided by 1000 with up to six significant digits: 226 bytes read "0.226 kB" and
        // 1234567 bytes read "1234.57 kB".
        questionString.append(" (" + QString::number((double)currentTransaction.getTransactionSize() / 1000, 'g', 6) + " kB)");
    }

    questionString.append("<hr />");
    // One grouping for every unit of the box: a total of four whole digits in one unit and of
    // seven in another reads alike.
    const CAmount totalAmount = currentTransaction.getTotalTransactionAmount() + txFee;
    QStringList alternativeUnits;
    for (NorvaneUnits::Unit u : NorvaneUnits::availableUnits()) {
        // The display unit is left out of this list because the total already stands in bold in
        // that unit.
        if (u != nUnit) alternativeUnits.append(NorvaneUnits::formatHtmlWithUnit(u, totalAmount, false, NorvaneUnits::SEPARATORS_ALWAYS));
    }
    questionString.append(tr("Total Amount = <b>%1</b><br />= %2")
                              .arg(NorvaneUnits::formatHtmlWithUnit(nUnit, totalAmount, false, NorvaneUnits::SEPARATORS_ALWAYS))
                              .arg(alternativeUnits.join("<br />= ")));

    // A long list would make the box taller than the screen.
    const int nShown = std::min(10, (int)formatted.size());
    // Both counts are taken before the list is cut. With 12 recipients the loop drops the last two
    // lines and the text reads 10 of 12; the payment itself still covers all 12.
    const int nRecipients = (int)formatted.size();
    while (formatted.size() > 10)
        formatted.removeLast();
    questionString.append("<hr />");
    questionString.append(tr("<b>(%1 of %2 entries displayed)</b>").arg(nShown).arg(nRecipients));

    GUIMessageBox::Request request{QMessageBox::Question, tr("Confirm send coins"), questionString.arg(formatted.join("<br />")),
                                   QMessageBox::Yes | QMessageBox::Cancel, this};
    // Cancel is the default, so pressing Enter by reflex does not send. Any answer other than Yes
    // ends the send.
    request.defaultButton = QMessageBox::Cancel;
    if (GUIMessageBox::exec(request) != QMessageBox::Yes) {
        fPasteAllowed = true;
        return;
    }

    const WalletModel::SendCoinsReturn sendStatus = model->sendCoins(currentTransaction);
    processSendCoinsReturn(sendStatus);

    if (sendStatus.status == WalletModel::OK) {
        // accept() is overridden here: it empties the page and does not close it.
        accept();
        // The selected coins have just been spent, so the selection is dropped. The summary is
        // refreshed once more afterwards because accept() updated it while the old selection was
        // still in place.
        CoinControlDialog::coinControl->UnSelectAll();
        coinControlUpdateLabels();
    }
    fPasteAllowed = true;
}

// Turns a wallet status into a message for the user. Both stages of send() use it, and msgArg is
// read only for AmountWithFeeExceedsBalance. It only reports: the caller still has to test the
// status and stop.
void SendCoinsDialog::processSendCoinsReturn(const WalletModel::SendCoinsReturn& sendCoinsReturn, const QString& msgArg)
{
    QString strText;
    unsigned int nStyle = CClientUIInterface::STYLE_WARNING;

    switch (sendCoinsReturn.status) {
    case WalletModel::InvalidAddress:
        strText = tr("The recipient address is not valid, please recheck.");
        break;
    case WalletModel::InvalidAmount:
        strText = tr("The amount to pay must be larger than 0.");
        break;
    case WalletModel::AmountExceedsBalance:
        strText = tr("The amount exceeds your balance.");
        break;
    case WalletModel::AmountWithFeeExceedsBalance:
        strText = tr("The total exceeds your balance when the %1 transaction fee is included.").arg(msgArg);
        break;
    case WalletModel::DuplicateAddress:
        strText = tr("Duplicate address found, can only send to each address once per send operation.");
        break;
    case WalletModel::TransactionCreationFailed:
        strText = tr("Transaction creation failed!");
        nStyle = CClientUIInterface::STYLE_ERROR;
        break;
    case WalletModel::TransactionCommitFailed:
        strText = tr("The transaction was rejected! This might happen if some of the coins in your wallet were already "
                     "spent, such as if you used a copy of wallet.dat and coins were spent in the copy but not marked as "
                     "spent here.");
        nStyle = CClientUIInterface::STYLE_ERROR;
        break;
    // Shown in a box of its own, so it returns instead of also emitting the message signal below.
    case WalletModel::AnonymizeOnlyUnlocked:
        warningBox(tr("Error: The wallet was unlocked only to anonymize coins."));
        return;
    case WalletModel::InsaneFee:
        strText = tr("A fee %1 times higher than %2 per kB is considered an insanely high fee.")
                      .arg(10000)
                      .arg(NorvaneUnits::formatWithUnit(model->getOptionsModel()->getDisplayUnit(), ::minRelayTxFee.GetFee(1000)));
        break;
    case WalletModel::OK:
    // A status without a case of its own shows nothing, just like OK. A new failure status needs a
    // case here, or the send would stop without a word.
    default:
        return;
    }

    Q_EMIT message(tr("Send Coins"), strText, nStyle);
}

void SendCoinsDialog::warningBox(const QString& text)
{
    GUIMessageBox::Request request{QMessageBox::Warning, tr("Send Coins"), text, QMessageBox::Ok, this};
    request.defaultButton = QMessageBox::Ok;
    GUIMessageBox::exec(request);
}

// ---- Entries ----

void SendCoinsDialog::clear()
{
    // takeAt() removes the item from the layout and hands it to the caller, which lets the loop
    // end and makes the delete below necessary. The widget is a separate object and goes through
    // deleteLater(), so it outlives any of its own signals still being handled.
    while (ui->entries->count()) {
        QLayoutItem* item = ui->entries->takeAt(0);
        if (item->widget()) item->widget()->deleteLater();
        delete item;
    }
    addEntry();
    updateTabsAndLabels();
}

// QDialog calls this when Escape is pressed, and its own version would hide the page. Here it only
// resets the entries.
void SendCoinsDialog::reject()
{
    clear();
}

// Keeps the page open in the same way; send() calls it after a successful commit.
void SendCoinsDialog::accept()
{
    clear();
}

// Appends a blank entry, wires it to the page, scrolls to it and returns it so that callers can
// fill it in. The model may still be null when the constructor calls this.
SendCoinsEntry* SendCoinsDialog::addEntry()
{
    SendCoinsEntry* entry = new SendCoinsEntry(this);
    entry->setModel(model);
    ui->entries->addWidget(entry);
    // The entry asks for its own removal through this signal, and a changed amount refreshes the
    // summary.
    connect(entry, &SendCoinsEntry::removeEntry, this, &SendCoinsDialog::removeEntry);
    connect(entry, &SendCoinsEntry::payAmountChanged, this, &SendCoinsDialog::coinControlUpdateLabels);

    updateTabsAndLabels();

    entry->clear();
    entry->setFocus();
    // Grows the scrolled area to hold the new entry, so that the scroll bar's maximum below takes
    // it into account.
    ui->scrollAreaWidgetContents->resize(ui->scrollAreaWidgetContents->sizeHint());
    // Lay the new entry out before scrolling to it.
    QCoreApplication::instance()->processEvents();
    QScrollBar* bar = ui->scrollArea->verticalScrollBar();
    if (bar) bar->setSliderPosition(bar->maximum());
    return entry;
}

// Call this after entries were added or removed, since both the tab order and the amounts in the
// summary depend on the list.
void SendCoinsDialog::updateTabsAndLabels()
{
    setupTabChain(nullptr);
    coinControlUpdateLabels();
}

// The request comes from the entry's own signal, so the entry must survive until control returns
// to the event loop. It is hidden at once and destroyed later.
void SendCoinsDialog::removeEntry(SendCoinsEntry* entry)
{
    entry->hide();
    // The page keeps one entry.
    if (ui->entries->count() == 1) addEntry();
    // The entry is still in the layout when the count is tested above, so a count of 1 there means
    // that it is the last one and a replacement is needed first.
    entry->deleteLater();
    updateTabsAndLabels();
}

// Links the entries in layout order, then the send, clear and add buttons. Each entry returns its
// last widget, to which the next one is attached, and the final return value lets a caller go on
// from the add button.
QWidget* SendCoinsDialog::setupTabChain(QWidget* prev)
{
    for (int i = 0; i < ui->entries->count(); ++i) {
        SendCoinsEntry* entry = qobject_cast<SendCoinsEntry*>(ui->entries->itemAt(i)->widget());
        if (entry) prev = entry->setupTabChain(prev);
    }
    QWidget::setTabOrder(prev, ui->sendButton);
    QWidget::setTabOrder(ui->sendButton, ui->clearButton);
    QWidget::setTabOrder(ui->clearButton, ui->addButton);
    return ui->addButton;
}

void SendCoinsDialog::setAddress(const QString& address)
{
    SendCoinsEntry* entry = nullptr;
    // A single entry that is still blank is reused; otherwise a new one is added, so nothing the
    // user has typed is overwritten.
    if (ui->entries->count() == 1) {
        SendCoinsEntry* first = qobject_cast<SendCoinsEntry*>(ui->entries->itemAt(0)->widget());
        if (first && first->isClear()) entry = first;
    }
    if (!entry) entry = addEntry();
    entry->setAddress(address);
}

void SendCoinsDialog::pasteEntry(const SendCoinsRecipient& rv)
{
    // The entries of a send under way are not to change.
    if (!fPasteAllowed) return;

    SendCoinsEntry* entry = nullptr;
    if (ui->entries->count() == 1) {
        SendCoinsEntry* first = qobject_cast<SendCoinsEntry*>(ui->entries->itemAt(0)->widget());
        if (first && first->isClear()) entry = first;
    }
    if (!entry) entry = addEntry();
    entry->setValue(rv);
    updateTabsAndLabels();
}

// Returns true in every case, also when pasteEntry ignored the request because a send was under
// way. The result does not tell whether an entry was filled.
bool SendCoinsDialog::handlePaymentRequest(const SendCoinsRecipient& rv)
{
    pasteEntry(rv);
    return true;
}

// Takes all seven amounts to match the balanceChanged signal, but shows only the first.
// updateDisplayUnit also calls it to print the same balance in a new unit.
void SendCoinsDialog::setBalance(const CAmount& balance, const CAmount& unconfirmedBalance, const CAmount& immatureBalance,
                                 const CAmount& anonymizedBalance, const CAmount& watchBalance,
                                 const CAmount& watchUnconfirmedBalance, const CAmount& watchImmatureBalance)
{
    Q_UNUSED(unconfirmedBalance);
    Q_UNUSED(immatureBalance);
    Q_UNUSED(anonymizedBalance);
    Q_UNUSED(watchBalance);
    Q_UNUSED(watchUnconfirmedBalance);
    Q_UNUSED(watchImmatureBalance);
    if (!model || !model->getOptionsModel()) return;
    ui->labelBalance->setText(NorvaneUnits::formatWithUnit(model->getOptionsModel()->getDisplayUnit(), balance));
}

void SendCoinsDialog::updateDisplayUnit()
{
    if (!model || !model->getOptionsModel()) return;
    // Only tried: a busy node catches up at the next balance, unit change or block.
    TRY_LOCK(cs_main, lockMain);
    if (!lockMain) return;
    setBalance(model->getBalance(), model->getUnconfirmedBalance(), model->getImmatureBalance(),
               model->getAnonymizedBalance(), model->getWatchBalance(), model->getWatchUnconfirmedBalance(),
               model->getWatchImmatureBalance());
    // Comes before the split field is recalculated below, because that step reads the after-fee
    // text back in the current unit. A figure still written in the old unit would be read as a
    // different amount.
    coinControlUpdateLabels();
    ui->customFee->setDisplayUnit(model->getOptionsModel()->getDisplayUnit());
    splitBlockLineEditChanged(ui->splitBlockLineEdit->text());
    updateMinFeeLabel();
    updateSmartFeeLabel();
}

// ---- The fee section ----

void SendCoinsDialog::minimizeFeeSection(bool fMinimize)
{
    ui->labelFeeMinimized->setVisible(fMinimize);
    ui->buttonChooseFee->setVisible(fMinimize);
    ui->buttonMinimizeFee->setVisible(!fMinimize);
    ui->frameFeeSelection->setVisible(!fMinimize);
    ui->horizontalLayoutFee1->setContentsMargins(0, fMinimize ? 0 : 6, 0, 0);
    // Kept in step with the widgets because the destructor stores this member.
    fFeeMinimized = fMinimize;
}

void SendCoinsDialog::on_buttonChooseFee_clicked()
{
    minimizeFeeSection(false);
}

void SendCoinsDialog::on_buttonMinimizeFee_clicked()
{
    // The short label is brought up to date before the section folds, as it replaces the controls
    // that are about to disappear.
    updateFeeMinimizedLabel();
    minimizeFeeSection(true);
}

// Connected to stateChanged, so it runs when the box is cleared as well as when it is ticked. The
// per-kilobyte radio is chosen because the minimum is a rate for 1000 bytes.
void SendCoinsDialog::setMinimumFee()
{
    ui->radioCustomPerKilobyte->setChecked(true);
    ui->customFee->setValue(MinimumFee());
}

// Only the controls of the chosen fee kind can be used. The custom amount and its two radios also
// need the minimum-fee box to be clear, because that box fixes both.
void SendCoinsDialog::updateFeeSectionControls()
{
    const bool fSmart = ui->radioSmartFee->isChecked();
    for (QWidget* w : std::initializer_list<QWidget*>{ui->sliderSmartFee, ui->labelSmartFee, ui->labelSmartFee2, ui->labelSmartFee3,
                                                      ui->labelFeeEstimation, ui->labelSmartFeeNormal, ui->labelSmartFeeFast})
        w->setEnabled(fSmart);
    const bool fCustom = ui->radioCustomFee->isChecked();
    ui->checkBoxMinimumFee->setEnabled(fCustom);
    ui->labelMinFeeWarning->setEnabled(fCustom);
    const bool fCustomAmount = fCustom && !ui->checkBoxMinimumFee->isChecked();
    ui->radioCustomPerKilobyte->setEnabled(fCustomAmount);
    ui->radioCustomAtLeast->setEnabled(fCustomAmount);
    ui->customFee->setEnabled(fCustomAmount);
}

// Copies the page's fee choice into the wallet's globals, which apply to the whole process and not
// just to this page. Any new fee control must lead here, or a send would use the earlier choice.
void SendCoinsDialog::updateGlobalFeeVariables()
{
    if (ui->radioSmartFee->isChecked()) {
        nTxConfirmTarget = SliderTarget(ui->sliderSmartFee->value());
        // A zero rate means that no fixed fee is set, which leaves the confirmation target to
        // steer the fee. fPayAtLeastCustomFee is not touched in this branch and keeps its last
        // value.
        payTxFee = CFeeRate(0);
    } else {
        // The same target as slider position 0, so the last slider setting has no effect on a
        // custom fee.
        nTxConfirmTarget = 25;
        payTxFee = CFeeRate(ui->customFee->value());
        fPayAtLeastCustomFee = ui->radioCustomAtLeast->isChecked();
    }
    fSendFreeTransactions = ui->checkBoxFreeTx->isChecked();
}

void SendCoinsDialog::updateFeeMinimizedLabel()
{
    if (!model || !model->getOptionsModel()) return;
    if (ui->radioSmartFee->isChecked()) {
        ui->labelFeeMinimized->setText(ui->labelSmartFee->text());
    } else {
        // The "/kB" suffix appears only for a rate; with the other radio the amount is a floor for
        // the whole fee.
        ui->labelFeeMinimized->setText(NorvaneUnits::formatWithUnit(model->getOptionsModel()->getDisplayUnit(), ui->customFee->value()) +
                                       (ui->radioCustomPerKilobyte->isChecked() ? "/kB" : ""));
    }
}

void SendCoinsDialog::updateMinFeeLabel()
{
    if (!model || !model->getOptionsModel()) return;
    ui->checkBoxMinimumFee->setText(
        tr("Pay only the minimum fee of %1").arg(NorvaneUnits::formatWithUnit(model->getOptionsModel()->getDisplayUnit(), MinimumFee()) + "/kB"));
}

// Runs for each slider move, new block and unit change, and turns the slider position into a fee
// estimate from the memory pool.
void SendCoinsDialog::updateSmartFeeLabel()
{
    if (!model || !model->getOptionsModel()) return;
    const int nUnit = model->getOptionsModel()->getDisplayUnit();
    const int nBlocksToConfirm = SliderTarget(ui->sliderSmartFee->value());
    const CFeeRate feeRate = mempool.estimateFee(nBlocksToConfirm);
    // Zero or less means that the pool has no estimate for this target. The minimum fee is shown
    // instead, with labelSmartFee2 visible and no claim about the number of blocks.
    if (feeRate.GetFeePerK() <= 0) {
        ui->labelSmartFee->setText(NorvaneUnits::formatWithUnit(nUnit, MinimumFee()) + "/kB");
        ui->labelSmartFee2->show();
        ui->labelFeeEstimation->setText("");
    } else {
        ui->labelSmartFee->setText(NorvaneUnits::formatWithUnit(nUnit, feeRate.GetFee(1000)) + "/kB");
        ui->labelSmartFee2->hide();
        ui->labelFeeEstimation->setText(tr("Estimated to begin confirmation within %n block(s).", "", nBlocksToConfirm));
    }
    // Comes last because the short label copies the text that was just written to labelSmartFee.
    updateFeeMinimizedLabel();
}

// ---- The send options ----

void SendCoinsDialog::updateFlashlock()
{
    // Stored and passed to coin control at every change. The send itself reads the checkbox again.
    QSettings settings;
    settings.setValue("bUseFlashlock", ui->checkFlashlock->isChecked());
    CoinControlDialog::coinControl->useFlashlock = ui->checkFlashlock->isChecked();
    coinControlUpdateLabels();
}

void SendCoinsDialog::splitBlockChecked(int state)
{
    // Without a model the change is ignored and the flags stay as they were, so
    // on_sendButton_clicked takes the split flag from the checkbox again.
    if (!model) return;
    const bool fSplit = state == Qt::Checked;
    CoinControlDialog::coinControl->fSplitBlock = fSplit;
    fSplitUtxo = fSplit;
    ui->splitBlockLineEdit->setEnabled(fSplit);
    ui->labelBlockSizeText->setEnabled(fSplit);
    ui->labelBlockSize->setEnabled(fSplit);
    coinControlUpdateLabels();
}

void SendCoinsDialog::splitBlockLineEditChanged(const QString& text)
{
    // The after-fee figure is written in the display unit and read back in it.
    QString qAfterFee = Head(ui->labelCoinControlAfterFee->text());
    // Strips the mark of an estimate and the grouping blanks, so that the number can be parsed:
    // "~1 234.50" becomes "1234.50".
    qAfterFee.remove("~");
    qAfterFee = qAfterFee.simplified();
    qAfterFee.remove(' ');
    qAfterFee.remove(QChar(0x2009));
    const int nUnit = model && model->getOptionsModel() ? model->getOptionsModel()->getDisplayUnit() : (int)NorvaneUnits::UNIT_TLX;
    CAmount nAfterFee = 0;
    // A text that does not parse counts as zero, and the label then shows a block size of zero.
    if (!NorvaneUnits::parse(nUnit, qAfterFee, &nAfterFee)) nAfterFee = 0;

    const int nOutputs = text.toInt();
    CAmount nSize = nAfterFee;
    // Integer division rounds down: 1000 base units over 3 outputs give 333. With no usable number
    // of outputs the whole after-fee amount is shown, which also avoids a division by zero.
    if (nAfterFee != 0 && nOutputs != 0) nSize = nAfterFee / nOutputs;

    // Handed over through a static member of CoinControlDialog, and set before the summary refresh
    // at the end.
    CoinControlDialog::nSplitBlockDummy = nOutputs;
    // In the display unit, with its name, as every other amount of the page.
    ui->labelBlockSize->setText(NorvaneUnits::formatWithUnit(nUnit, nSize));
    coinControlUpdateLabels();
}

// ---- The coin-control panel ----

void SendCoinsDialog::coinControlFeatureChanged(bool checked)
{
    ui->frameCoinControl->setVisible(checked);
    if (checked) {
        coinControlUpdateLabels();
    } else if (model) {
        // Choices made while the panel was shown must not steer the sends made without it.
        CoinControlDialog::coinControl->SetNull();
    }
}

// The dialog lives only for this call. Its choices remain in the static coin-control object, so
// the summary is refreshed once it closes.
void SendCoinsDialog::coinControlButtonClicked()
{
    CoinControlDialog dlg;
    dlg.setModel(model);
    dlg.exec();
    coinControlUpdateLabels();
}

void SendCoinsDialog::coinControlChangeChecked(int state)
{
    if (state == Qt::Unchecked) {
        CoinControlDialog::coinControl->destChange = CNoDestination();
        ui->labelCoinControlChangeLabel->clear();
    } else {
        // textEdited fires only for typing by the user, so an address left in the field has to be
        // checked again by a direct call when the box is ticked.
        coinControlChangeEdited(ui->lineEditCoinControlChange->text());
    }
    ui->lineEditCoinControlChange->setEnabled(state == Qt::Checked);
}

// Accepts a custom change address only after all checks pass, and describes the outcome in the
// label beside the field.
void SendCoinsDialog::coinControlChangeEdited(const QString& text)
{
    if (!model || !model->getAddressTableModel()) return;

    // Reset first, so that every early return below leaves no custom change address. Otherwise an
    // earlier valid address would stay in force while the field shows something else.
    CoinControlDialog::coinControl->destChange = CNoDestination();
    ui->labelCoinControlChangeLabel->setStyleSheet("QLabel{color:red;}");

    const CNorvaneAddress addr(text.toStdString());
    if (text.isEmpty()) {
        ui->labelCoinControlChangeLabel->setText("");
        return;
    }
    if (!addr.IsValid()) {
        ui->labelCoinControlChangeLabel->setText(tr("Warning: Invalid TLX address"));
        return;
    }
    CKeyID keyid;
    CPubKey pubkey;
    // A valid address is not enough: it must stand for a key, which a script address does not, and
    // the wallet must supply the public key. Change is therefore not directed to an address
    // unknown to the wallet.
    if (!addr.GetKeyID(keyid) || !model->getPubKey(keyid, pubkey)) {
        ui->labelCoinControlChangeLabel->setText(tr("Warning: Unknown change address"));
        return;
    }
    ui->labelCoinControlChangeLabel->setStyleSheet("QLabel{color:black;}");
    const QString associatedLabel = model->getAddressTableModel()->labelForAddress(text);
    ui->labelCoinControlChangeLabel->setText(associatedLabel.isEmpty() ? tr("(no label)") : associatedLabel);
    // The only place on this page that sets a real change destination, reached after every check
    // has passed.
    CoinControlDialog::coinControl->destChange = addr.Get();
}

// Rebuilds the figures that CoinControlDialog works from and shows either the summary or the note
// about automatic selection. Many slots call it, and it does nothing while the feature is off.
void SendCoinsDialog::coinControlUpdateLabels()
{
    if (!model || !model->getOptionsModel() || !model->getOptionsModel()->getCoinControlFeatures()) return;

    // The list is static and shared with the coin-control dialog, so it is emptied before the
    // current amounts go in; otherwise they would pile up with every call.
    CoinControlDialog::payAmounts.clear();
    for (int i = 0; i < ui->entries->count(); ++i) {
        SendCoinsEntry* entry = qobject_cast<SendCoinsEntry*>(ui->entries->itemAt(i)->widget());
        if (entry) CoinControlDialog::payAmounts.append(entry->getValue().amount);
    }

    // The figures describe hand-picked coins. Without a selection the summary and the warning
    // about insufficient funds are hidden, so that no old values remain in view.
    if (CoinControlDialog::coinControl->HasSelected()) {
        CoinControlDialog::updateLabels(model, this);
        ui->labelCoinControlAutomaticallySelected->hide();
        ui->widgetCoinControl->show();
    } else {
        ui->labelCoinControlAutomaticallySelected->show();
        ui->widgetCoinControl->hide();
        ui->labelCoinControlInsuffFunds->hide();
    }
}

// The copy slots take the text from the labels. This label has no unit, so its whole text goes to
// the clipboard.
void SendCoinsDialog::coinControlClipboardQuantity()
{
    GUIUtil::setClipboard(ui->labelCoinControlQuantity->text());
}

void SendCoinsDialog::coinControlClipboardAmount()
{
    GUIUtil::setClipboard(Head(ui->labelCoinControlAmount->text()));
}

// Leaves out the unit and the mark of an estimate, so that the clipboard holds a bare number:
// "~0.0001 TLX" gives "0.0001".
void SendCoinsDialog::coinControlClipboardFee()
{
    GUIUtil::setClipboard(Head(ui->labelCoinControlFee->text()).remove("~"));
}

void SendCoinsDialog::coinControlClipboardAfterFee()
{
    GUIUtil::setClipboard(Head(ui->labelCoinControlAfterFee->text()).remove("~"));
}

// Has no unit to cut off, so only the mark of an estimate is removed.
void SendCoinsDialog::coinControlClipboardBytes()
{
    GUIUtil::setClipboard(ui->labelCoinControlBytes->text().remove("~"));
}

void SendCoinsDialog::coinControlClipboardPriority()
{
    GUIUtil::setClipboard(ui->labelCoinControlPriority->text());
}

void SendCoinsDialog::coinControlClipboardLowOutput()
{
    GUIUtil::setClipboard(ui->labelCoinControlLowOutput->text());
}

void SendCoinsDialog::coinControlClipboardChange()
{
    GUIUtil::setClipboard(Head(ui->labelCoinControlChange->text()).remove("~"));
}
