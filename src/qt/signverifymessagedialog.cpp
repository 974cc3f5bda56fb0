/*
 * Builds a two-tab dialog in code, one tab signing a text with a wallet key and the other checking
 * such a signature. Signing goes from address to key ID, unlocks the wallet, fetches the private
 * key and shows the signature as Base64. Verifying runs the other way: it decodes the signature,
 * recovers a public key from it and the message hash, and compares that key's address with the one
 * entered. Both tabs hash through the same function, which is what makes their results agree. The
 * button handlers are connected by object name, and an event filter wipes the last result when the
 * user returns to a field.
 */
#include "qt/signverifymessagedialog.h"

#include "qt/addressbookpage.h"
#include "qt/guiutil.h"
#include "qt/qvalidatedlineedit.h"
#include "qt/walletmodel.h"

#include "base58.h"
#include "hash.h"
#include "key.h"
#include "main.h"
#include "utilstrencodings.h"
#include "wallet.h"

#include <QApplication>
#include <QClipboard>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMetaObject>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpacerItem>
#include <QTabWidget>
#include <QVBoxLayout>

#include <string>
#include <vector>

namespace {

// The name is more than a label: connectSlotsByName() joins a button called X to the slot
// on_X_clicked, so a name that matches no slot leaves the button dead.
QPushButton* MakeButton(QWidget* parent, const char* name, const QString& text, const char* icon, const QString& tip)
{
    QPushButton* button = new QPushButton(text, parent);
    button->setObjectName(name);
    button->setIcon(QIcon(icon));
    button->setToolTip(tip);
    // Push buttons in a QDialog are auto-default unless told otherwise, and Enter in a line edit
    // would then press one of them.
    button->setAutoDefault(false);
    return button;
}

QLabel* MakeStatusLabel(QWidget* parent, const char* name)
{
    QLabel* label = new QLabel(parent);
    label->setObjectName(name);
    QFont font = label->font();
    font.setBold(true);
    font.setWeight(75);
    label->setFont(font);
    // The text format stays at QLabel's automatic detection, which the markup added by NoBreak()
    // depends on; with plain text the tags would be shown.
    label->setWordWrap(true);
    return label;
}

QLabel* MakeInfoLabel(QWidget* parent, const char* name, const QString& text)
{
    QLabel* label = new QLabel(text, parent);
    label->setObjectName(name);
    // Translated text is shown as it stands, even if it holds characters that look like markup.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

/** The hash both tabs sign and check: the message-signing prefix, then the message as typed. */
uint256 MessageDigest(const QPlainTextEdit* edit)
{
    // Prefix, order and encoding are fixed by the signatures already in circulation: change one
    // and they no longer verify. The prefix also keeps a signed message from passing as a
    // signature over other data, such as a transaction.
    CHashWriter ss(SER_GETHASH, 0);
    ss << strMessageMagic;
    // Nothing is trimmed, so "pay 1" and "pay 1 " with a trailing space have different hashes. The
    // text is hashed as UTF-8.
    ss << edit->document()->toPlainText().toStdString();
    return ss.GetHash();
}

// Joins two separately translated sentences, so that the advice can be shared by several errors.
QString PleaseCheck(const QString& first, const QString& second)
{
    return first + QString(" ") + second;
}

// Keeps a short status on one line although the label wraps words. The text is inserted unescaped;
// the callers pass fixed translated sentences, while typed text with a "<" in it could be read as
// markup.
QString NoBreak(const QString& text)
{
    return QString("<nobr>") + text + QString("</nobr>");
}

} // namespace

// Every widget ends up a child of the dialog, directly or through a tab, and Qt deletes it along
// with the dialog. The pointers kept here own nothing.
void Ui_SignVerifyMessageDialog::setupUi(QDialog* dialog)
{
    dialog->setObjectName("SignVerifyMessageDialog");
    dialog->resize(700, 380);
    // A modal dialog opened with show() blocks the application's other windows, yet the call
    // returns at once.
    dialog->setModal(true);
    dialog->setWindowTitle(QDialog::tr("Signatures - Sign / Verify a Message"));
    QVBoxLayout* layout = new QVBoxLayout(dialog);
    tabWidget = new QTabWidget(dialog);
    tabWidget->setObjectName("tabWidget");
    layout->addWidget(tabWidget);

    // The sign tab.
    tabSignMessage = new QWidget();
    tabSignMessage->setObjectName("tabSignMessage");
    QVBoxLayout* vSM = new QVBoxLayout(tabSignMessage);
    infoLabel_SM = MakeInfoLabel(tabSignMessage, "infoLabel_SM",
        QDialog::tr("You can sign messages with your addresses to prove you own them. Be careful not to sign anything vague, as phishing attacks may try to trick you into signing your identity over to them. Only sign fully-detailed statements you agree to."));
    vSM->addWidget(infoLabel_SM);
    QHBoxLayout* row1SM = new QHBoxLayout();
    row1SM->setSpacing(0);
    addressIn_SM = new QValidatedLineEdit(tabSignMessage);
    addressIn_SM->setObjectName("addressIn_SM");
    addressIn_SM->setToolTip(QDialog::tr("The TLX address to sign the message with"));
    row1SM->addWidget(addressIn_SM);
    addressBookButton_SM = MakeButton(tabSignMessage, "addressBookButton_SM", QString(), ":/icons/address-book",
                                      QDialog::tr("Choose previously used address"));
    addressBookButton_SM->setShortcut(QKeySequence("Alt+A"));
    row1SM->addWidget(addressBookButton_SM);
    pasteButton_SM = MakeButton(tabSignMessage, "pasteButton_SM", QString(), ":/icons/editpaste",
                                QDialog::tr("Paste address from clipboard"));
    pasteButton_SM->setShortcut(QKeySequence("Alt+P"));
    row1SM->addWidget(pasteButton_SM);
    vSM->addLayout(row1SM);
    messageIn_SM = new QPlainTextEdit(tabSignMessage);
    messageIn_SM->setObjectName("messageIn_SM");
    messageIn_SM->setToolTip(QDialog::tr("Enter the message you want to sign here"));
    vSM->addWidget(messageIn_SM);
    signatureLabel_SM = MakeInfoLabel(tabSignMessage, "signatureLabel_SM", QDialog::tr("Signature"));
    signatureLabel_SM->setWordWrap(false);
    vSM->addWidget(signatureLabel_SM);
    QHBoxLayout* row2SM = new QHBoxLayout();
    row2SM->setSpacing(0);
    signatureOut_SM = new QLineEdit(tabSignMessage);
    signatureOut_SM->setObjectName("signatureOut_SM");
    signatureOut_SM->setReadOnly(true);
    QFont italic = signatureOut_SM->font();
    italic.setItalic(true);
    signatureOut_SM->setFont(italic);
    row2SM->addWidget(signatureOut_SM);
    copySignatureButton_SM = MakeButton(tabSignMessage, "copySignatureButton_SM", QString(), ":/icons/editcopy",
                                        QDialog::tr("Copy the current signature to the system clipboard"));
    row2SM->addWidget(copySignatureButton_SM);
    vSM->addLayout(row2SM);
    QHBoxLayout* row3SM = new QHBoxLayout();
    signMessageButton_SM = MakeButton(tabSignMessage, "signMessageButton_SM", QDialog::tr("Sign &Message"), ":/icons/edit",
                                      QDialog::tr("Sign the message to prove you own this TLX address"));
    row3SM->addWidget(signMessageButton_SM);
    clearButton_SM = MakeButton(tabSignMessage, "clearButton_SM", QDialog::tr("Clear &All"), ":/icons/remove",
                                QDialog::tr("Reset all sign message fields"));
    row3SM->addWidget(clearButton_SM);
    // The stretching spacers on both sides of the status label share the spare width and keep it
    // away from the buttons and the edge.
    row3SM->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    statusLabel_SM = MakeStatusLabel(tabSignMessage, "statusLabel_SM");
    row3SM->addWidget(statusLabel_SM);
    row3SM->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    vSM->addLayout(row3SM);
    // The page was created without a parent; addTab() gives it one. The order of the two calls
    // also fixes the indexes, 0 for signing and 1 for verifying, that showTab_SM(), showTab_VM()
    // and eventFilter() rely on.
    tabWidget->addTab(tabSignMessage, QDialog::tr("&Sign Message"));

    // The verify tab.
    tabVerifyMessage = new QWidget();
    tabVerifyMessage->setObjectName("tabVerifyMessage");
    QVBoxLayout* vVM = new QVBoxLayout(tabVerifyMessage);
    infoLabel_VM = MakeInfoLabel(tabVerifyMessage, "infoLabel_VM",
        QDialog::tr("Enter the signing address, message (ensure you copy line breaks, spaces, tabs, etc. exactly) and signature below to verify the message. Be careful not to read more into the signature than what is in the signed message itself, to avoid being tricked by a man-in-the-middle attack."));
    infoLabel_VM->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    vVM->addWidget(infoLabel_VM);
    QHBoxLayout* row1VM = new QHBoxLayout();
    row1VM->setSpacing(0);
    addressIn_VM = new QValidatedLineEdit(tabVerifyMessage);
    addressIn_VM->setObjectName("addressIn_VM");
    addressIn_VM->setToolTip(QDialog::tr("The TLX address the message was signed with"));
    row1VM->addWidget(addressIn_VM);
    addressBookButton_VM = MakeButton(tabVerifyMessage, "addressBookButton_VM", QString(), ":/icons/address-book",
                                      QDialog::tr("Choose previously used address"));
    addressBookButton_VM->setShortcut(QKeySequence("Alt+A"));
    row1VM->addWidget(addressBookButton_VM);
    vVM->addLayout(row1VM);
    messageIn_VM = new QPlainTextEdit(tabVerifyMessage);
    messageIn_VM->setObjectName("messageIn_VM");
    vVM->addWidget(messageIn_VM);
    signatureIn_VM = new QValidatedLineEdit(tabVerifyMessage);
    signatureIn_VM->setObjectName("signatureIn_VM");
    vVM->addWidget(signatureIn_VM);
    QHBoxLayout* row2VM = new QHBoxLayout();
    verifyMessageButton_VM = MakeButton(tabVerifyMessage, "verifyMessageButton_VM", QDialog::tr("Verify &Message"),
                                        ":/icons/transaction_0",
                                        QDialog::tr("Verify the message to ensure it was signed with the specified TLX address"));
    row2VM->addWidget(verifyMessageButton_VM);
    clearButton_VM = MakeButton(tabVerifyMessage, "clearButton_VM", QDialog::tr("Clear &All"), ":/icons/remove",
                                QDialog::tr("Reset all verify message fields"));
    row2VM->addWidget(clearButton_VM);
    row2VM->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    statusLabel_VM = MakeStatusLabel(tabVerifyMessage, "statusLabel_VM");
    row2VM->addWidget(statusLabel_VM);
    row2VM->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    vVM->addLayout(row2VM);
    tabWidget->addTab(tabVerifyMessage, QDialog::tr("&Verify Message"));

    tabWidget->setCurrentIndex(0);
    // Has to come last: it searches the dialog's existing children by name, so a widget created
    // later, or a page not yet added to the tabs, would be missed. No other code here connects the
    // buttons.
    QMetaObject::connectSlotsByName(dialog);
}

SignVerifyMessageDialog::SignVerifyMessageDialog(QWidget* parent) : QDialog(parent), ui(new Ui_SignVerifyMessageDialog)
{
    ui->setupUi(this);
    ui->signatureOut_SM->setPlaceholderText(tr("Click \"Sign Message\" to generate signature"));
    GUIUtil::setupAddressWidget(ui->addressIn_SM, this);
    GUIUtil::setupAddressWidget(ui->addressIn_VM, this);

    // From here on eventFilter() sees the events of these six fields before they do. The buttons
    // are left out, so pressing Sign or Verify does not itself wipe the result.
    ui->addressIn_SM->installEventFilter(this);
    ui->messageIn_SM->installEventFilter(this);
    ui->signatureOut_SM->installEventFilter(this);
    ui->addressIn_VM->installEventFilter(this);
    ui->messageIn_VM->installEventFilter(this);
    ui->signatureIn_VM->installEventFilter(this);

    ui->signatureOut_SM->setFont(GUIUtil::norvaneAddressFont());
    ui->signatureIn_VM->setFont(GUIUtil::norvaneAddressFont());
}

SignVerifyMessageDialog::~SignVerifyMessageDialog()
{
    // Frees the holder of the pointers; the widgets follow when the QDialog base deletes its
    // children.
    delete ui;
}

// Until a model is set, signing and both address book buttons do nothing. Verifying works without
// one, since it needs no wallet.
void SignVerifyMessageDialog::setModel(WalletModel* modelIn)
{
    model = modelIn;
}

void SignVerifyMessageDialog::setAddress_SM(const QString& address)
{
    // Replaces the address without checking it and moves on to the message, the next thing to
    // enter. The visible tab does not change; that is left to showTab_SM().
    ui->addressIn_SM->setText(address);
    ui->messageIn_SM->setFocus();
}

void SignVerifyMessageDialog::setAddress_VM(const QString& address)
{
    ui->addressIn_VM->setText(address);
    ui->messageIn_VM->setFocus();
}

// With false the tab is selected but a hidden dialog stays hidden.
void SignVerifyMessageDialog::showTab_SM(bool fShow)
{
    ui->tabWidget->setCurrentIndex(0);
    if (fShow) show();
}

void SignVerifyMessageDialog::showTab_VM(bool fShow)
{
    ui->tabWidget->setCurrentIndex(1);
    if (fShow) show();
}

void SignVerifyMessageDialog::setStatus(QLabel* label, bool fSuccess, const QString& text)
{
    // Colour and text are set together because clearing the label removes the text alone: after a
    // failure the style is still red when the next result arrives.
    label->setStyleSheet(fSuccess ? "QLabel { color: green; }" : "QLabel { color: red; }");
    label->setText(text);
}

void SignVerifyMessageDialog::on_addressBookButton_SM_clicked()
{
    if (!model || !model->getAddressTableModel()) return;
    // Signing takes an address whose key this wallet may hold, hence the receiving tab. The verify
    // tab's counterpart offers the sending addresses, those of other people.
    AddressBookPage dlg(AddressBookPage::ForSelection, AddressBookPage::ReceivingTab, this);
    dlg.setModel(model->getAddressTableModel());
    if (dlg.exec()) setAddress_SM(dlg.getReturnValue());
}

void SignVerifyMessageDialog::on_addressBookButton_VM_clicked()
{
    if (!model || !model->getAddressTableModel()) return;
    AddressBookPage dlg(AddressBookPage::ForSelection, AddressBookPage::SendingTab, this);
    dlg.setModel(model->getAddressTableModel());
    if (dlg.exec()) setAddress_VM(dlg.getReturnValue());
}

void SignVerifyMessageDialog::on_pasteButton_SM_clicked()
{
    setAddress_SM(QApplication::clipboard()->text());
}

void SignVerifyMessageDialog::on_copySignatureButton_SM_clicked()
{
    GUIUtil::setClipboard(ui->signatureOut_SM->text());
}

void SignVerifyMessageDialog::on_clearButton_SM_clicked()
{
    ui->addressIn_SM->clear();
    ui->messageIn_SM->clear();
    ui->signatureOut_SM->clear();
    ui->statusLabel_SM->clear();
    ui->addressIn_SM->setFocus();
}

void SignVerifyMessageDialog::on_clearButton_VM_clicked()
{
    ui->addressIn_VM->clear();
    ui->signatureIn_VM->clear();
    ui->messageIn_VM->clear();
    ui->statusLabel_VM->clear();
    ui->addressIn_VM->setFocus();
}

void SignVerifyMessageDialog::on_signMessageButton_SM_clicked()
{
    if (!model) return;
    // Emptied before the first check, so that after a failed attempt the copy button cannot hand
    // out the previous signature.
    ui->signatureOut_SM->clear();

    CNorvaneAddress addr(ui->addressIn_SM->text().toStdString());
    if (!addr.IsValid()) {
        setStatus(ui->statusLabel_SM, false,
                  PleaseCheck(tr("The entered address is invalid."), tr("Please check the address and try again.")));
        return;
    }
    CKeyID keyID;
    // A valid address can also stand for a script, which has no single key to sign with. Such an
    // address ends here, before the user is asked to unlock the wallet.
    if (!addr.GetKeyID(keyID)) {
        ui->addressIn_SM->setValid(false);
        setStatus(ui->statusLabel_SM, false,
                  PleaseCheck(tr("The entered address does not refer to a key."), tr("Please check the address and try again.")));
        return;
    }

    // Ends with the handler, locking the wallet again if it was locked before.
    WalletModel::UnlockContext ctx(model->requestUnlock(true));
    // The private key is read further down while ctx is still in scope. Ending its life earlier
    // could lock the wallet again before GetKey() runs.
    if (!ctx.isValid()) {
        setStatus(ui->statusLabel_SM, false, tr("Wallet unlock was cancelled."));
        return;
    }

    CKey key;
    // Fails for a well-formed address whose private key is not in this wallet, for example
    // somebody else's.
    if (!pwalletMain || !pwalletMain->GetKey(keyID, key)) {
        setStatus(ui->statusLabel_SM, false, tr("Private key for the entered address is not available."));
        return;
    }

    std::vector<unsigned char> vchSig;
    // A compact signature carries enough to recover the public key from it, which is why the
    // verify tab asks for an address and no key.
    if (!key.SignCompact(MessageDigest(ui->messageIn_SM), vchSig)) {
        setStatus(ui->statusLabel_SM, false, NoBreak(tr("Message signing failed.")));
        return;
    }

    setStatus(ui->statusLabel_SM, true, NoBreak(tr("Message signed.")));
    // The 65 bytes of a compact signature become 88 Base64 characters: 22 groups of four, the last
    // one padded with a single "=".
    ui->signatureOut_SM->setText(QString::fromStdString(EncodeBase64(vchSig.data(), vchSig.size())));
}

void SignVerifyMessageDialog::on_verifyMessageButton_VM_clicked()
{
    CNorvaneAddress addr(ui->addressIn_VM->text().toStdString());
    if (!addr.IsValid()) {
        setStatus(ui->statusLabel_VM, false,
                  PleaseCheck(tr("The entered address is invalid."), tr("Please check the address and try again.")));
        return;
    }
    CKeyID keyID;
    if (!addr.GetKeyID(keyID)) {
        ui->addressIn_VM->setValid(false);
        setStatus(ui->statusLabel_VM, false,
                  PleaseCheck(tr("The entered address does not refer to a key."), tr("Please check the address and try again.")));
        return;
    }

    bool fInvalid = false;
    const std::string strSig = ui->signatureIn_VM->text().toStdString();
    // The flag tells whether the text is proper Base64, not whether it is a signature. "AAAA"
    // passes with three bytes and is turned down by RecoverCompact(), which wants 65.
    std::vector<unsigned char> vchSig = DecodeBase64(strSig.c_str(), &fInvalid);
    if (fInvalid) {
        ui->signatureIn_VM->setValid(false);
        setStatus(ui->statusLabel_VM, false,
                  PleaseCheck(tr("The signature could not be decoded."), tr("Please check the signature and try again.")));
        return;
    }

    CPubKey pubkey;
    // Success here proves little: a well-formed signature usually yields some public key for
    // whatever message it is paired with. The comparison below decides.
    if (!pubkey.RecoverCompact(MessageDigest(ui->messageIn_VM), vchSig)) {
        ui->signatureIn_VM->setValid(false);
        setStatus(ui->statusLabel_VM, false,
                  PleaseCheck(tr("The signature did not match the message digest."), tr("Please check the signature and try again.")));
        return;
    }

    // If "pay 1" was signed and "pay 2" is checked, recovery typically gives an unrelated key, and
    // the mismatch shows up here. No field is marked red, since address, message or signature may
    // each be the wrong one.
    if (!(CNorvaneAddress(pubkey.GetID()) == addr)) {
        setStatus(ui->statusLabel_VM, false, NoBreak(tr("Message verification failed.")));
        return;
    }
    setStatus(ui->statusLabel_VM, true, NoBreak(tr("Message verified.")));
}

bool SignVerifyMessageDialog::eventFilter(QObject* object, QEvent* event)
{
    if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::FocusIn) {
        // A click or focus in a watched field drops the visible tab's status, so that an old
        // verdict does not stand beside text about to be edited. Focus set from code, as in
        // setAddress_SM(), counts as well.
        if (ui->tabWidget->currentIndex() == 0) {
            ui->statusLabel_SM->clear();
            if (object == ui->signatureOut_SM) {
                ui->signatureOut_SM->selectAll();
                // Consuming the event keeps the selection: the line edit's own handling of the
                // mouse press would place the cursor and undo selectAll().
                return true;
            }
        } else if (ui->tabWidget->currentIndex() == 1) {
            ui->statusLabel_VM->clear();
        }
    }
    // Everything else goes on to the field, which without this would not react normally to clicks
    // and focus.
    return QDialog::eventFilter(object, event);
}
