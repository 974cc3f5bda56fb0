/*
 * Fills, checks and reads back one payment line spread over three stacked pages. setValue() stores
 * a recipient and picks the page; validate() judges what the editable page holds, and getValue()
 * then copies those fields into the stored recipient and returns it. Once that recipient carries
 * an initialised payment request, validate() and getValue() answer from it and ignore the fields.
 * A change of the address text, by hand or from code, runs the address book lookup that may
 * replace the label. A model has to be set before validate() can pass.
 */
#include "qt/sendcoinsentry.h"
#include "ui_sendcoinsentry.h"

#include "qt/addressbookpage.h"
#include "qt/addresstablemodel.h"
#include "qt/guiutil.h"
#include "qt/optionsmodel.h"
#include "qt/walletmodel.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QClipboard>
#include <QPalette>

namespace {

// One role and its colour, so that a palette can be written as a braced list.
struct PaletteRole {
    QPalette::ColorRole role;
    QColor color;
};

/** The same colours in the active, inactive and disabled groups. */
QPalette RequestPalette(std::initializer_list<PaletteRole> roles)
{
    // Roles left out of the list are not set here: the yellow list has no BrightText or
    // AlternateBase, the green one has both.
    QPalette palette;
    // With the active group alone, the colours could change when the window loses focus or the
    // page is disabled.
    for (const PaletteRole& r : roles)
        for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
            palette.setColor(group, r.role, r.color);
    return palette;
}

} // namespace

SendCoinsEntry::SendCoinsEntry(QWidget* parent) : QStackedWidget(parent), ui(new Ui::SendCoinsEntry), model(nullptr)
{
    // The generated setupUi() also connects the on_... slots by object name, so renaming one of
    // those widgets or slots cuts the link without a compile error.
    ui->setupUi(this);
    setCurrentWidget(ui->SendCoins);
    // As tall as its rows need and no taller: the page's room below the last entry goes to the
    // space after it, not between the rows.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);

    ui->addAsLabel->setPlaceholderText(tr("Enter a label for this address to add it to your address book"));
    GUIUtil::setupAddressWidget(ui->payTo, this);
    ui->payTo_is->setFont(GUIUtil::norvaneAddressFont());

    // A request whose merchant is unknown is yellow, a verified one green, so the two cannot be
    // mistaken for each other or for a payment the user typed.
    const QColor black(0, 0, 0);
    ui->SendCoins_InsecurePaymentRequest->setPalette(RequestPalette({
        {QPalette::WindowText, black}, {QPalette::Text, black}, {QPalette::ButtonText, black},
        {QPalette::Window, QColor(255, 255, 127)}, {QPalette::Button, QColor(255, 255, 127)},
        {QPalette::Light, QColor(255, 255, 255)}, {QPalette::Midlight, QColor(255, 255, 191)},
        {QPalette::Dark, QColor(127, 127, 63)}, {QPalette::Mid, QColor(170, 170, 84)},
        {QPalette::Base, QColor(255, 255, 255)}, {QPalette::ToolTipBase, QColor(255, 255, 220)},
        {QPalette::ToolTipText, black},
    }));
    ui->SendCoins_SecurePaymentRequest->setPalette(RequestPalette({
        {QPalette::WindowText, black}, {QPalette::Text, black}, {QPalette::ButtonText, black},
        {QPalette::Window, QColor(140, 232, 119)}, {QPalette::Button, QColor(140, 232, 119)},
        {QPalette::Light, QColor(230, 255, 224)}, {QPalette::Midlight, QColor(185, 243, 171)},
        {QPalette::Dark, QColor(70, 116, 59)}, {QPalette::Mid, QColor(93, 155, 79)},
        {QPalette::BrightText, QColor(155, 255, 147)}, {QPalette::Base, QColor(119, 255, 233)},
        {QPalette::AlternateBase, QColor(197, 243, 187)}, {QPalette::ToolTipBase, QColor(255, 255, 220)},
        {QPalette::ToolTipText, black},
    }));

    connect(ui->payAmount, &NorvaneAmountField::valueChanged, this, &SendCoinsEntry::payAmountChanged);
    // Each page has its own delete button. All three lead to one slot, so the entry can be removed
    // whichever page it shows.
    connect(ui->deleteButton, &QToolButton::clicked, this, &SendCoinsEntry::deleteClicked);
    connect(ui->deleteButton_is, &QToolButton::clicked, this, &SendCoinsEntry::deleteClicked);
    connect(ui->deleteButton_s, &QToolButton::clicked, this, &SendCoinsEntry::deleteClicked);
}

SendCoinsEntry::~SendCoinsEntry()
{
    delete ui;
}

void SendCoinsEntry::on_pasteButton_clicked()
{
    // The text goes in unchecked; validate() judges it later. The change also triggers the label
    // lookup.
    ui->payTo->setText(QApplication::clipboard()->text());
}

void SendCoinsEntry::on_addressBookButton_clicked()
{
    if (!model) return;
    AddressBookPage dlg(AddressBookPage::ForSelection, AddressBookPage::SendingTab, this);
    dlg.setModel(model->getAddressTableModel());
    // Cancelling the address book leaves address, label and focus as they were.
    if (dlg.exec()) {
        ui->payTo->setText(dlg.getReturnValue());
        ui->payAmount->setFocus();
    }
}

void SendCoinsEntry::on_payTo_textChanged(const QString& address)
{
    // A label typed by hand survives while the address has none in the address book, and is
    // replaced as soon as the text matches a labelled address.
    updateLabel(address);
}

void SendCoinsEntry::setModel(WalletModel* modelIn)
{
    model = modelIn;
    if (model && model->getOptionsModel())
        connect(model->getOptionsModel(), &OptionsModel::displayUnitChanged, this, &SendCoinsEntry::updateDisplayUnit);
    // Runs after the model is stored because clear() ends in updateDisplayUnit(), which gives the
    // amount fields their first unit from that model.
    clear();
}

void SendCoinsEntry::clear()
{
    // Emptying the address runs the label lookup too, so the label is cleared after it, not
    // before.
    ui->payTo->clear();
    ui->addAsLabel->clear();
    ui->payAmount->clear();
    ui->messageTextLabel->clear();
    ui->messageTextLabel->hide();
    ui->messageLabel->hide();
    ui->payTo_is->clear();
    ui->memoTextLabel_is->clear();
    ui->payAmount_is->clear();
    ui->payTo_s->clear();
    ui->memoTextLabel_s->clear();
    ui->payAmount_s->clear();
    strAmountRefusal.clear();
    updateDisplayUnit();
}

void SendCoinsEntry::deleteClicked()
{
    // The entry does not delete itself; whoever listens to the signal takes it out.
    Q_EMIT removeEntry(this);
}

bool SendCoinsEntry::validate()
{
    // Reset before the early returns, so that a reason from an earlier call cannot outlive it.
    strAmountRefusal.clear();
    if (!model) return false;

    // A payment request was checked when it arrived; its fields are only shown.
    if (recipient.paymentRequest.IsInitialized()) return true;

    // The checks do not stop at the first failure: a bad address and a bad amount are both marked
    // in one pass.
    bool retval = true;
    const bool fAddressValid = model->validateAddress(ui->payTo->text());
    if (!fAddressValid) {
        ui->payTo->setValid(false);
        retval = false;
    }

    const bool fAmountReadable = ui->payAmount->validate();
    if (!fAmountReadable) retval = false;

    // The text itself tells a number at or below zero (say from a payment URI) from an empty field.
    const QAbstractSpinBox* amountBox = ui->payAmount->findChild<QAbstractSpinBox*>();
    // The amount field hands out a parsed value, so the raw text is read from the spin box inside
    // it. Without such a child the text counts as empty and no sentence is given.
    const QString strAmountText = amountBox ? amountBox->text().trimmed() : QString();
    if (ui->payAmount->value() <= 0) {
        ui->payAmount->setValid(false);
        retval = false;
        // For a value not above zero, a readable "0" gets the sentence, and so does "-1" even if
        // the field calls it unreadable, because of the minus sign. Unreadable text without that
        // sign gets the red mark alone.
        if (!strAmountText.isEmpty() && (fAmountReadable || strAmountText.startsWith('-')))
            strAmountRefusal = tr("The amount to pay must be larger than 0.");
    } else if (fAddressValid && GUIUtil::isDust(ui->payTo->text(), ui->payAmount->value())) {
        // The dust test needs the address as well as the amount, so it waits until the address is
        // valid. A dust amount is marked red with no refusal text.
        ui->payAmount->setValid(false);
        retval = false;
    }

    return retval;
}

SendCoinsRecipient SendCoinsEntry::getValue()
{
    if (recipient.paymentRequest.IsInitialized()) return recipient;

    // Nothing is checked here, so validate() comes first. The fields not copied, such as coinType
    // and useFlashlock, keep what the last setValue() or the constructor gave them.
    recipient.address = ui->payTo->text();
    recipient.label = ui->addAsLabel->text();
    recipient.amount = ui->payAmount->value();
    recipient.message = ui->messageTextLabel->text();
    return recipient;
}

QWidget* SendCoinsEntry::setupTabChain(QWidget* prev)
{
    QWidget::setTabOrder(prev, ui->payTo);
    QWidget::setTabOrder(ui->payTo, ui->addAsLabel);
    // The amount field chains its own inner widgets and returns the last of them, from which the
    // chain goes on. The widgets of the two request pages are not part of it.
    QWidget* w = ui->payAmount->setupTabChain(ui->addAsLabel);
    QWidget::setTabOrder(w, ui->addressBookButton);
    QWidget::setTabOrder(ui->addressBookButton, ui->pasteButton);
    QWidget::setTabOrder(ui->pasteButton, ui->deleteButton);
    return ui->deleteButton;
}

void SendCoinsEntry::setValue(const SendCoinsRecipient& value)
{
    recipient = value;

    if (recipient.paymentRequest.IsInitialized()) {
        // The merchant name alone picks the page: empty means unverified. The verified page shows
        // that name in place of the address.
        if (recipient.authenticatedMerchant.isEmpty()) {
            ui->payTo_is->setText(recipient.address);
            ui->memoTextLabel_is->setText(recipient.message);
            ui->payAmount_is->setValue(recipient.amount);
            ui->payAmount_is->setReadOnly(true);
            setCurrentWidget(ui->SendCoins_InsecurePaymentRequest);
        } else {
            ui->payTo_s->setText(recipient.authenticatedMerchant);
            ui->memoTextLabel_s->setText(recipient.message);
            ui->payAmount_s->setValue(recipient.amount);
            ui->payAmount_s->setReadOnly(true);
            setCurrentWidget(ui->SendCoins_SecurePaymentRequest);
        }
        return;
    }

    ui->messageTextLabel->setText(recipient.message);
    ui->messageTextLabel->setVisible(!recipient.message.isEmpty());
    ui->messageLabel->setVisible(!recipient.message.isEmpty());

    // Without this, an old label such as "Rent" would stay beside a new address that has no label
    // of its own and none in the address book.
    ui->addAsLabel->clear();
    // May fill the label from the address book; an empty label of the recipient keeps that one.
    ui->payTo->setText(recipient.address);
    if (!recipient.label.isEmpty()) ui->addAsLabel->setText(recipient.label);
    ui->payAmount->setValue(recipient.amount);
}

void SendCoinsEntry::setAddress(const QString& address)
{
    ui->payTo->setText(address);
    ui->payAmount->setFocus();
}

bool SendCoinsEntry::isClear()
{
    // A label or amount typed without an address does not count, so such an entry is still clear.
    return ui->payTo->text().isEmpty() && ui->payTo_is->text().isEmpty() && ui->payTo_s->text().isEmpty();
}

void SendCoinsEntry::setFocus()
{
    // QWidget::setFocus() is not virtual: a call through a QWidget pointer focuses the stack
    // itself, not the address field.
    ui->payTo->setFocus();
}

void SendCoinsEntry::updateDisplayUnit()
{
    if (!model || !model->getOptionsModel()) return;
    const int nUnit = model->getOptionsModel()->getDisplayUnit();
    // The hidden pages follow the unit too, so setValue() can switch pages without refreshing it.
    ui->payAmount->setDisplayUnit(nUnit);
    ui->payAmount_is->setDisplayUnit(nUnit);
    ui->payAmount_s->setDisplayUnit(nUnit);
}

bool SendCoinsEntry::updateLabel(const QString& address)
{
    if (!model || !model->getAddressTableModel()) return false;
    const QString associatedLabel = model->getAddressTableModel()->labelForAddress(address);
    if (associatedLabel.isEmpty()) return false;
    ui->addAsLabel->setText(associatedLabel);
    return true;
}
