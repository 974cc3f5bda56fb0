/*
 * Drives a two-tab dialog that turns one of the wallet's private keys into a passphrase-encrypted
 * text, and turns such a text back into a key that can be imported. setupUi builds the widgets in
 * code and joins buttons to handlers by object name, so names and slots have to stay in step. The
 * encrypt path goes from address and passphrase through the wallet unlock to the encrypted text.
 * The decrypt path parks its result in pkey, which the import handler later reads, so decrypting
 * has to come before importing. wipeSecrets ends the life of that shared state.
 */
#include "qt/bip38tooldialog.h"

#include "qt/addressbookpage.h"
#include "qt/guiutil.h"
#include "qt/qvalidatedlineedit.h"
#include "qt/walletmodel.h"

#include "allocators.h"
#include "base58.h"
#include "bip38.h"
#include "main.h"
#include "sync.h"
#include "utilstrencodings.h"
#include "wallet.h"

#include <QApplication>
#include <QClipboard>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMetaObject>
#include <QPushButton>
#include <QSpacerItem>
#include <QTabWidget>
#include <QVBoxLayout>

#include <string>

// Defined before validChar, which appends it: within one source file such objects are initialized
// in order of definition, so swapping the two would build validChar from a string that is not
// constructed yet. Neither holds the space character, so a passphrase with a space is refused for
// encryption.
const QString specialChar = QString::fromLatin1("\"@!#$%&'()*+,-./:;<=>?`{|}~^_[]\\");
const QString validChar = QString::fromLatin1("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz") + specialChar;

// Stops at the first character that is not in validChar; for "my key" that is the space at index
// 2, which ends up in strInvalid. When the result is true, strInvalid is left as it was. In this
// dialog the encrypt handler asks for this check, while the decrypt handler passes on whatever was
// typed, so a text encrypted elsewhere with other characters can still be tried.
bool isValidPassphrase(QString strPassphrase, QString& strInvalid)
{
    for (const QChar c : strPassphrase) {
        if (!validChar.contains(c)) {
            strInvalid = c;
            return false;
        }
    }
    return true;
}

namespace {

// Auto-default is switched off because a push button inside a QDialog has it on by default, and
// Enter in a text field could then press the button. The object name has to match the middle part
// of an on_..._clicked slot, or connectSlotsByName finds nothing to connect.
QPushButton* MakeButton(QWidget* parent, const char* name, const QString& text, const char* icon)
{
    QPushButton* button = new QPushButton(text, parent);
    button->setObjectName(name);
    button->setIcon(QIcon(icon));
    button->setAutoDefault(false);
    return button;
}

QLabel* MakeLabel(QWidget* parent, const char* name, const QString& text)
{
    QLabel* label = new QLabel(text, parent);
    label->setObjectName(name);
    return label;
}

QLabel* MakeStatusLabel(QWidget* parent, const char* name)
{
    QLabel* label = new QLabel(parent);
    label->setObjectName(name);
    // The font is changed as a copy and set back; changing the copy alone would not affect the
    // label.
    QFont font = label->font();
    font.setBold(true);
    font.setWeight(75);
    label->setFont(font);
    label->setWordWrap(true);
    return label;
}

// Password echo hides the characters on screen, but text() still returns the plain passphrase,
// which is why wipeSecrets has to blank these fields.
QLineEdit* MakePassphraseEdit(QWidget* parent, const char* name)
{
    QLineEdit* edit = new QLineEdit(parent);
    edit->setObjectName(name);
    edit->setEchoMode(QLineEdit::Password);
    return edit;
}

QString Join(const QString& first, const QString& second)
{
    return first + QString(" ") + second;
}

/** A UTF-8 copy of a field's text that wipes itself when it goes. */
class CUtf8Secret
{
public:
    // text is built from bytes, so bytes has to be declared first: members are initialized in
    // declaration order, not in the order of this list. Passing the size keeps the text whole even
    // if it holds a null character.
    explicit CUtf8Secret(const QString& str) : bytes(str.toUtf8()), text(bytes.constData(), bytes.size()) {}
    ~CUtf8Secret()
    {
        // Both buffers are overwritten because each holds its own copy of the secret.
        // OPENSSL_cleanse is used since a plain memset right before destruction may be optimized
        // away.
        if (!text.empty()) OPENSSL_cleanse(&text[0], text.size());
        if (!bytes.isEmpty()) OPENSSL_cleanse(bytes.data(), bytes.size());
    }
    // The reference points into this object and must not outlive it; the handlers keep the object
    // in a local until the BIP38 call has returned.
    const std::string& str() const { return text; }

private:
    QByteArray bytes;
    std::string text;
};

/** Overwrites a line edit's text before clearing it, so the old text is not left in its buffer. */
void BlankField(QLineEdit* edit)
{
    edit->setText(QString(edit->text().size(), QChar(' ')));
    edit->clear();
}

} // namespace

// The widgets end up below dialog in Qt's parent tree and are deleted with it, so this struct owns
// nothing. The pointers are unset until this has run.
void Ui_Bip38ToolDialog::setupUi(QDialog* dialog)
{
    dialog->setObjectName("Bip38ToolDialog");
    dialog->resize(700, 334);
    dialog->setModal(true);
    dialog->setWindowTitle(QDialog::tr("BIP 38 Tool"));
    QVBoxLayout* layout = new QVBoxLayout(dialog);
    tabWidget = new QTabWidget(dialog);
    tabWidget->setObjectName("tabWidget");
    layout->addWidget(tabWidget);

    // The encrypt tab.
    tabBip38Encrypt = new QWidget();
    tabBip38Encrypt->setObjectName("tabBip38Encrypt");
    QVBoxLayout* vENC = new QVBoxLayout(tabBip38Encrypt);
    infoLabel_ENC = MakeLabel(tabBip38Encrypt, "infoLabel_ENC",
        QDialog::tr("Enter a TLX Address that you would like to encrypt using BIP 38. Enter a passphrase in the middle box. Press encrypt to compute the encrypted private key."));
    infoLabel_ENC->setTextFormat(Qt::PlainText);
    infoLabel_ENC->setWordWrap(true);
    vENC->addWidget(infoLabel_ENC);
    QHBoxLayout* row1ENC = new QHBoxLayout();
    row1ENC->setSpacing(0);
    label_5 = MakeLabel(tabBip38Encrypt, "label_5", QDialog::tr("Address:"));
    row1ENC->addWidget(label_5);
    addressIn_ENC = new QValidatedLineEdit(tabBip38Encrypt);
    addressIn_ENC->setObjectName("addressIn_ENC");
    row1ENC->addWidget(addressIn_ENC);
    addressBookButton_ENC = MakeButton(tabBip38Encrypt, "addressBookButton_ENC", QString(), ":/icons/address-book");
    addressBookButton_ENC->setToolTip(QDialog::tr("Choose previously used address"));
    addressBookButton_ENC->setShortcut(QKeySequence("Alt+A"));
    row1ENC->addWidget(addressBookButton_ENC);
    pasteButton_ENC = MakeButton(tabBip38Encrypt, "pasteButton_ENC", QString(), ":/icons/editpaste");
    pasteButton_ENC->setToolTip(QDialog::tr("Paste address from clipboard"));
    pasteButton_ENC->setShortcut(QKeySequence("Alt+P"));
    row1ENC->addWidget(pasteButton_ENC);
    vENC->addLayout(row1ENC);
    QHBoxLayout* row2ENC = new QHBoxLayout();
    label_6 = MakeLabel(tabBip38Encrypt, "label_6", QDialog::tr("Passphrase: "));
    row2ENC->addWidget(label_6);
    passphraseIn_ENC = MakePassphraseEdit(tabBip38Encrypt, "passphraseIn_ENC");
    row2ENC->addWidget(passphraseIn_ENC);
    vENC->addLayout(row2ENC);
    QHBoxLayout* row3ENC = new QHBoxLayout();
    row3ENC->setSpacing(0);
    encryptedKeyLabel_ENC = MakeLabel(tabBip38Encrypt, "encryptedKeyLabel_ENC", QDialog::tr("Encrypted Key:"));
    encryptedKeyLabel_ENC->setTextFormat(Qt::PlainText);
    row3ENC->addWidget(encryptedKeyLabel_ENC);
    encryptedKeyOut_ENC = new QLineEdit(tabBip38Encrypt);
    encryptedKeyOut_ENC->setObjectName("encryptedKeyOut_ENC");
    // Read-only still allows selecting, which eventFilter relies on when it selects the whole
    // text.
    encryptedKeyOut_ENC->setReadOnly(true);
    QFont italic = encryptedKeyOut_ENC->font();
    italic.setItalic(true);
    encryptedKeyOut_ENC->setFont(italic);
    row3ENC->addWidget(encryptedKeyOut_ENC);
    copyKeyButton_ENC = MakeButton(tabBip38Encrypt, "copyKeyButton_ENC", QString(), ":/icons/editcopy");
    row3ENC->addWidget(copyKeyButton_ENC);
    vENC->addLayout(row3ENC);
    QHBoxLayout* row4ENC = new QHBoxLayout();
    encryptKeyButton_ENC = MakeButton(tabBip38Encrypt, "encryptKeyButton_ENC", QDialog::tr("Encrypt &Key"), ":/icons/edit");
    row4ENC->addWidget(encryptKeyButton_ENC);
    clearButton_ENC = MakeButton(tabBip38Encrypt, "clearButton_ENC", QDialog::tr("Clear &All"), ":/icons/remove");
    row4ENC->addWidget(clearButton_ENC);
    row4ENC->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    statusLabel_ENC = MakeStatusLabel(tabBip38Encrypt, "statusLabel_ENC");
    row4ENC->addWidget(statusLabel_ENC);
    row4ENC->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    vENC->addLayout(row4ENC);
    // addTab takes ownership of the page, which was made without a parent. The order of the two
    // addTab calls fixes the indexes, encrypt 0 and decrypt 1, and showTab_ENC, showTab_DEC and
    // eventFilter use these numbers directly.
    tabWidget->addTab(tabBip38Encrypt, QDialog::tr("&BIP 38 Encrypt"));

    // The decrypt tab.
    tabBip38Decrypt = new QWidget();
    tabBip38Decrypt->setObjectName("tabBip38Decrypt");
    QVBoxLayout* vDEC = new QVBoxLayout(tabBip38Decrypt);
    infoLabel_DEC = MakeLabel(tabBip38Decrypt, "infoLabel_DEC",
        QDialog::tr("Enter the BIP 38 encrypted private key. Enter the passphrase in the middle box. Click Decrypt Key to compute the private key. After the key is decrypted, clicking 'Import Address' will add this private key to the wallet."));
    infoLabel_DEC->setTextFormat(Qt::PlainText);
    infoLabel_DEC->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    infoLabel_DEC->setWordWrap(true);
    vDEC->addWidget(infoLabel_DEC);
    QHBoxLayout* row1DEC = new QHBoxLayout();
    label_2 = MakeLabel(tabBip38Decrypt, "label_2", QDialog::tr("Encrypted Key:"));
    row1DEC->addWidget(label_2);
    encryptedKeyIn_DEC = new QValidatedLineEdit(tabBip38Decrypt);
    encryptedKeyIn_DEC->setObjectName("encryptedKeyIn_DEC");
    row1DEC->addWidget(encryptedKeyIn_DEC);
    vDEC->addLayout(row1DEC);
    QHBoxLayout* row2DEC = new QHBoxLayout();
    label = MakeLabel(tabBip38Decrypt, "label", QDialog::tr("Passphrase: "));
    row2DEC->addWidget(label);
    passphraseIn_DEC = MakePassphraseEdit(tabBip38Decrypt, "passphraseIn_DEC");
    row2DEC->addWidget(passphraseIn_DEC);
    vDEC->addLayout(row2DEC);
    QHBoxLayout* row3DEC = new QHBoxLayout();
    decryptKeyButton_DEC = MakeButton(tabBip38Decrypt, "decryptKeyButton_DEC", QDialog::tr("Decrypt &Key"), ":/icons/transaction_0");
    row3DEC->addWidget(decryptKeyButton_DEC);
    clearButton_DEC = MakeButton(tabBip38Decrypt, "clearButton_DEC", QDialog::tr("Clear &All"), ":/icons/remove");
    row3DEC->addWidget(clearButton_DEC);
    row3DEC->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    statusLabel_DEC = MakeStatusLabel(tabBip38Decrypt, "statusLabel_DEC");
    row3DEC->addWidget(statusLabel_DEC);
    row3DEC->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    vDEC->addLayout(row3DEC);
    QHBoxLayout* row4DEC = new QHBoxLayout();
    label_3 = MakeLabel(tabBip38Decrypt, "label_3", QDialog::tr("Decrypted Key:"));
    row4DEC->addWidget(label_3);
    decryptedKeyOut_DEC = new QValidatedLineEdit(tabBip38Decrypt);
    decryptedKeyOut_DEC->setObjectName("decryptedKeyOut_DEC");
    row4DEC->addWidget(decryptedKeyOut_DEC);
    vDEC->addLayout(row4DEC);
    QHBoxLayout* row5DEC = new QHBoxLayout();
    importAddressButton_DEC = new QPushButton(QDialog::tr("Import Address"), tabBip38Decrypt);
    importAddressButton_DEC->setObjectName("importAddressButton_DEC");
    row5DEC->addWidget(importAddressButton_DEC);
    label_4 = MakeLabel(tabBip38Decrypt, "label_4", QDialog::tr("Address:"));
    row5DEC->addWidget(label_4);
    // This field stays editable, so its text counts as user input by the time of an import; the
    // import handler compares it with the address of pkey.
    addressOut_DEC = new QLineEdit(tabBip38Decrypt);
    addressOut_DEC->setObjectName("addressOut_DEC");
    row5DEC->addWidget(addressOut_DEC);
    vDEC->addLayout(row5DEC);
    tabWidget->addTab(tabBip38Decrypt, QDialog::tr("&BIP 38 Decrypt"));

    tabWidget->setCurrentIndex(1);
    // Has to come last: it searches the dialog's children by object name and connects those that
    // fit a slot of the form on_NAME_clicked. A button created after this call, or not yet placed
    // under the dialog by addTab, would stay unconnected.
    QMetaObject::connectSlotsByName(dialog);
}

// setupUi goes first because the lines after it use the pointers it sets. With the filter
// installed, a click or focus in one of these six fields reaches eventFilter before the field
// itself handles it.
Bip38ToolDialog::Bip38ToolDialog(QWidget* parent) : QDialog(parent), ui(new Ui_Bip38ToolDialog)
{
    ui->setupUi(this);
    ui->decryptedKeyOut_DEC->setPlaceholderText(tr("Click \"Decrypt Key\" to compute key"));
    GUIUtil::setupAddressWidget(ui->addressIn_ENC, this);

    ui->addressIn_ENC->installEventFilter(this);
    ui->passphraseIn_ENC->installEventFilter(this);
    ui->encryptedKeyOut_ENC->installEventFilter(this);
    ui->encryptedKeyIn_DEC->installEventFilter(this);
    ui->passphraseIn_DEC->installEventFilter(this);
    ui->decryptedKeyOut_DEC->installEventFilter(this);
}

// The wipe goes through the field pointers, so it has to run before ui is deleted. The widgets are
// still alive here, as the base destructor deletes the children later. This also covers a dialog
// that is destroyed without having passed through done.
Bip38ToolDialog::~Bip38ToolDialog()
{
    wipeSecrets();
    delete ui;
}

// QDialog routes accept, reject and the window's close button through here, so one override covers
// these ways of closing. A dialog object shown again afterwards starts without key and
// passphrases.
void Bip38ToolDialog::done(int r)
{
    // Closing the tool forgets the key and the passphrases.
    wipeSecrets();
    QDialog::done(r);
}

// Works on both tabs, so the decrypt tab's clear button empties the encrypt tab's passphrase as
// well. The encrypted texts stay. Calling it with nothing held is fine, which matters because done
// and the destructor may both run for one dialog.
void Bip38ToolDialog::wipeSecrets()
{
    pkey.reset();
    BlankField(ui->passphraseIn_ENC);
    BlankField(ui->passphraseIn_DEC);
    BlankField(ui->decryptedKeyOut_DEC);
    ui->addressOut_DEC->clear();
}

// The pointer is kept but not owned. It is null until this is called, and the handlers that need
// the wallet model return early in that case; decrypting does not need it.
void Bip38ToolDialog::setModel(WalletModel* modelIn)
{
    model = modelIn;
}

void Bip38ToolDialog::setAddress_ENC(const QString& address)
{
    ui->addressIn_ENC->setText(address);
    ui->passphraseIn_ENC->setFocus();
}

// Despite the name, the text goes into the encrypted key field: the decrypt tab starts from an
// encrypted key, and the address is one of its results.
void Bip38ToolDialog::setAddress_DEC(const QString& address)
{
    ui->encryptedKeyIn_DEC->setText(address);
    ui->passphraseIn_DEC->setFocus();
}

// With fShow false the tab is selected without the dialog being shown.
void Bip38ToolDialog::showTab_ENC(bool fShow)
{
    ui->tabWidget->setCurrentIndex(0);
    if (fShow) show();
}

void Bip38ToolDialog::showTab_DEC(bool fShow)
{
    ui->tabWidget->setCurrentIndex(1);
    if (fShow) show();
}

// The message stays until a clear button removes it or a click or focus in a filtered field does
// so through eventFilter.
void Bip38ToolDialog::setStatus(QLabel* label, bool fSuccess, const QString& text)
{
    label->setStyleSheet(fSuccess ? "QLabel { color: green; }" : "QLabel { color: red; }");
    label->setText(text);
}

void Bip38ToolDialog::on_addressBookButton_ENC_clicked()
{
    if (!model || !model->getAddressTableModel()) return;
    AddressBookPage dlg(AddressBookPage::ForSelection, AddressBookPage::ReceivingTab, this);
    dlg.setModel(model->getAddressTableModel());
    // exec returns zero when the user cancels, and the address field then keeps its text. The
    // receiving tab is the one opened because encryption needs an address whose private key the
    // wallet holds.
    if (dlg.exec()) setAddress_ENC(dlg.getReturnValue());
}

void Bip38ToolDialog::on_pasteButton_ENC_clicked()
{
    setAddress_ENC(QApplication::clipboard()->text());
}

void Bip38ToolDialog::on_copyKeyButton_ENC_clicked()
{
    GUIUtil::setClipboard(ui->encryptedKeyOut_ENC->text());
}

// Resets this tab alone and leaves pkey as it is, unlike the decrypt tab's button.
void Bip38ToolDialog::on_clearButton_ENC_clicked()
{
    ui->addressIn_ENC->clear();
    ui->addressIn_ENC->setValid(true);
    BlankField(ui->passphraseIn_ENC);
    ui->encryptedKeyOut_ENC->clear();
    ui->statusLabel_ENC->clear();
    ui->addressIn_ENC->setFocus();
}

void Bip38ToolDialog::on_clearButton_DEC_clicked()
{
    ui->encryptedKeyIn_DEC->clear();
    ui->encryptedKeyIn_DEC->setValid(true);
    ui->decryptedKeyOut_DEC->setValid(true);
    // Clearing also forgets the decrypted key, so a later import cannot pick up a stale one.
    wipeSecrets();
    ui->statusLabel_DEC->clear();
    ui->encryptedKeyIn_DEC->setFocus();
}

// The input checks come before the unlock prompt, so the user is not asked to unlock the wallet
// for a passphrase or address that would be refused anyway.
void Bip38ToolDialog::on_encryptKeyButton_ENC_clicked()
{
    if (!model) return;

    const QString strPassphrase = ui->passphraseIn_ENC->text();
    QString strInvalid;
    if (!isValidPassphrase(strPassphrase, strInvalid)) {
        setStatus(ui->statusLabel_ENC, false,
                  tr("The entered passphrase is invalid. ") + strInvalid + QString(" is not valid") + QString(" ") +
                      tr("Allowed: 0-9,a-z,A-Z,") + specialChar);
        return;
    }

    CNorvaneAddress addr(ui->addressIn_ENC->text().toStdString());
    if (!addr.IsValid()) {
        setStatus(ui->statusLabel_ENC, false,
                  Join(tr("The entered address is invalid."), tr("Please check the address and try again.")));
        return;
    }
    CKeyID keyID;
    // A valid address need not stand for a single key; a script address, for one, has no key ID,
    // and without that there is no private key to look up.
    if (!addr.GetKeyID(keyID)) {
        ui->addressIn_ENC->setValid(false);
        setStatus(ui->statusLabel_ENC, false,
                  Join(tr("The entered address does not refer to a key."), tr("Please check the address and try again.")));
        return;
    }

    // Ends with the handler, locking the wallet again if it was locked before.
    WalletModel::UnlockContext ctx(model->requestUnlock(true));
    if (!ctx.isValid()) {
        setStatus(ui->statusLabel_ENC, false, tr("Wallet unlock was cancelled."));
        return;
    }

    CKey keyWallet;
    // Fails for a valid address whose key is not in this wallet. The unlock above has to be in
    // force here, since an encrypted wallet cannot hand out private keys while locked.
    if (!pwalletMain || !pwalletMain->GetKey(keyID, keyWallet)) {
        setStatus(ui->statusLabel_ENC, false, tr("Private key for the entered address is not available."));
        return;
    }

    const CUtf8Secret passphrase(strPassphrase);
    // A plain copy of the key bytes that does not wipe itself, unlike keyWallet, so it is
    // overwritten right after the encryption. The compressed flag goes along because one secret
    // gives different addresses for compressed and uncompressed public keys.
    uint256 secret = keyWallet.GetPrivKey_256();
    const std::string strEncrypted = BIP38_Encrypt(addr.ToString(), passphrase.str(), secret, keyWallet.IsCompressed());
    OPENSSL_cleanse(secret.begin(), secret.size());
    ui->encryptedKeyOut_ENC->setText(QString::fromStdString(strEncrypted));
}

// Needs neither the model nor an unlocked wallet, as the key comes from the typed texts alone. The
// result is built in pkeyNew and moved into pkey after it has proved valid, so a failed attempt
// leaves the held key as it was.
void Bip38ToolDialog::on_decryptKeyButton_DEC_clicked()
{
    const CUtf8Secret passphrase(ui->passphraseIn_DEC->text());
    const std::string strEncrypted = ui->encryptedKeyIn_DEC->text().toStdString();

    uint256 secret;
    bool fCompressed = false;
    // A new CKey is invalid until bytes are set, so the single IsValid test below catches both a
    // failed BIP38_Decrypt and decrypted bytes that do not form a usable key.
    std::unique_ptr<CKey> pkeyNew(new CKey());
    if (BIP38_Decrypt(passphrase.str(), strEncrypted, secret, fCompressed))
        pkeyNew->SetFromBytes(secret.begin(), secret.end(), fCompressed);
    // Placed ahead of the validity test so that the failure return is covered too.
    OPENSSL_cleanse(secret.begin(), secret.size());
    if (!pkeyNew->IsValid()) {
        setStatus(ui->statusLabel_DEC, false,
                  Join(tr("Failed to decrypt."), tr("Please check the key and passphrase and try again.")));
        return;
    }

    pkey = std::move(pkeyNew);
    ui->decryptedKeyOut_DEC->setText(QString::fromStdString(HexStr(pkey->begin(), pkey->end())));
    ui->addressOut_DEC->setText(QString::fromStdString(CNorvaneAddress(pkey->GetPubKey().GetID()).ToString()));
}

// Takes the key from pkey and not from the text of decryptedKeyOut_DEC, so editing that field does
// not change what is imported. A second click after a successful import ends in "Data Not Valid.",
// because pkey has been reset by then. The unlock context lasts for the whole import, as an
// encrypted wallet has to be unlocked to take in a key.
void Bip38ToolDialog::on_importAddressButton_DEC_clicked()
{
    if (!model) return;

    WalletModel::UnlockContext ctx(model->requestUnlock(true));
    if (!ctx.isValid()) {
        setStatus(ui->statusLabel_DEC, false, tr("Wallet unlock was cancelled."));
        return;
    }

    const CNorvaneAddress address(ui->addressOut_DEC->text().toStdString());
    if (!address.IsValid() || !pkey || !pkey->IsValid() || !pwalletMain) {
        setStatus(ui->statusLabel_DEC, false, Join(tr("Data Not Valid."), tr("Please try again.")));
        return;
    }

    const CPubKey pubkey = pkey->GetPubKey();
    const CKeyID keyID = pubkey.GetID();
    // An edited or foreign address is refused: only the key's own address is imported.
    if (CNorvaneAddress(keyID).ToString() != address.ToString()) {
        setStatus(ui->statusLabel_DEC, false, Join(tr("Data Not Valid."), tr("Please try again.")));
        return;
    }

    setStatus(ui->statusLabel_DEC, false, tr("Please wait while key is imported"));

    {
        // cs_main is taken before cs_wallet, the usual order in Bitcoin-derived code; the reverse
        // order could deadlock with another thread. Both stay held from the HaveKey test to the
        // end of the rescan, so no other thread holding cs_wallet can add the key in between.
        LOCK2(cs_main, pwalletMain->cs_wallet);
        // Tested before anything is written, so that a held key keeps its label.
        if (pwalletMain->HaveKey(keyID)) {
            setStatus(ui->statusLabel_DEC, false, tr("Key Already Held By Wallet"));
            return;
        }

        // Cached amounts were computed without this key, so they have to be worked out anew.
        pwalletMain->MarkDirty();

        // count has to be asked before operator[] is used on this key, because operator[] inserts
        // an entry and the key would then seem to have had metadata all along.
        const bool fHadMeta = pwalletMain->mapKeyMetadata.count(keyID) != 0;
        const CKeyMetadata metaSaved = fHadMeta ? pwalletMain->mapKeyMetadata[keyID] : CKeyMetadata();
        // The key's age is unknown, so it counts as older than every block.
        pwalletMain->mapKeyMetadata[keyID].nCreateTime = 1;
        if (!pwalletMain->AddKeyPubKey(*pkey, pubkey)) {
            // Undoes the change above: an old entry gets its former contents back and a newly made
            // one is removed, so a failed import leaves no trace in the metadata.
            if (fHadMeta)
                pwalletMain->mapKeyMetadata[keyID] = metaSaved;
            else
                pwalletMain->mapKeyMetadata.erase(keyID);
            setStatus(ui->statusLabel_DEC, false, tr("Error Adding Key To Wallet"));
            return;
        }
        // An entry the user already has (a sending address, say) keeps its label.
        if (!pwalletMain->mapAddressBook.count(keyID)) pwalletMain->SetAddressBook(keyID, "", "receive");

        // Set before the rescan, since the scan may pass over blocks older than the wallet's first
        // key. With the value 1 old payments to this key are found as well.
        pwalletMain->nTimeFirstKey = 1;
        pwalletMain->ScanForWalletTransactions(chainActive.Genesis(), true);
    }

    // The key is in the wallet now; this dialog need not hold it any longer.
    pkey.reset();
    BlankField(ui->decryptedKeyOut_DEC);
    setStatus(ui->statusLabel_DEC, true, tr("Successfully Added Private Key To Wallet"));
}

// The tab index decides which status label is cleared, so an outdated message goes away once the
// user returns to a field.
bool Bip38ToolDialog::eventFilter(QObject* object, QEvent* event)
{
    if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::FocusIn) {
        if (ui->tabWidget->currentIndex() == 0) {
            ui->statusLabel_ENC->clear();
            if (object == ui->encryptedKeyOut_ENC) {
                ui->encryptedKeyOut_ENC->selectAll();
                // Returning true ends the event here; the field's own press handling would place
                // the cursor and drop the selection just made.
                return true;
            }
        } else {
            ui->statusLabel_DEC->clear();
        }
    }
    return QDialog::eventFilter(object, event);
}
