/*
 * Serves five wallet operations with one form of three passphrase fields: the first takes the
 * current passphrase, the other two the new one and its repeat. The mode, fixed at construction,
 * decides which fields are shown, which of them textChanged requires before OK is enabled, and
 * which wallet call accept makes. setModel has to come before accept, which does nothing without a
 * model. Beside this, event and eventFilter share fCapsLock to show or clear the Caps Lock
 * warning.
 */
#include "qt/askpassphrasedialog.h"
#include "ui_askpassphrasedialog.h"

#include "qt/guimessagebox.h"
#include "qt/walletmodel.h"

#include "allocators.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPushButton>

// One handler shared by all dialogs. As a static inside the function it is built on first use, so
// it does not depend on the initialisation order of other statics.
static std::function<void()>& ShutdownHandler()
{
    static std::function<void()> handler;
    return handler;
}

std::function<void()> AskPassphraseDialog::setShutdownHandler(std::function<void()> handler)
{
    // Copied before the assignment below overwrites it, so that the caller can put it back later.
    std::function<void()> previous = ShutdownHandler();
    ShutdownHandler() = std::move(handler);
    return previous;
}

AskPassphraseDialog::AskPassphraseDialog(Mode modeIn, QWidget* parent)
    : QDialog(parent), ui(new Ui::AskPassphraseDialog), mode(modeIn), model(nullptr), fCapsLock(false)
{
    ui->setupUi(this);

    for (QLineEdit* edit : {ui->passEdit1, ui->passEdit2, ui->passEdit3}) {
        edit->setMinimumSize(edit->sizeHint());
        edit->setMaxLength(MAX_PASSPHRASE_SIZE);
        // The focused field receives the key presses, not the dialog, so the dialog watches them
        // through eventFilter.
        edit->installEventFilter(this);
    }

    ui->anonymizationCheckBox->hide();
    switch (mode) {
    case Encrypt:
        ui->warningLabel->setText(tr("Enter the new passphrase to the wallet.<br/>Please use a passphrase of <b>ten or more random characters</b>, or <b>eight or more words</b>."));
        ui->passLabel1->hide();
        ui->passEdit1->hide();
        setWindowTitle(tr("Encrypt wallet"));
        break;
    case UnlockMixingOnly:
        ui->anonymizationCheckBox->setChecked(true);
        ui->anonymizationCheckBox->show();
        // fallthrough
    case Unlock:
        ui->warningLabel->setText(tr("This operation needs your wallet passphrase to unlock the wallet."));
        ui->passLabel2->hide();
        ui->passEdit2->hide();
        ui->passLabel3->hide();
        ui->passEdit3->hide();
        setWindowTitle(tr("Unlock wallet"));
        break;
    case Decrypt:
        ui->warningLabel->setText(tr("This operation needs your wallet passphrase to decrypt the wallet."));
        ui->passLabel2->hide();
        ui->passEdit2->hide();
        ui->passLabel3->hide();
        ui->passEdit3->hide();
        setWindowTitle(tr("Decrypt wallet"));
        break;
    case ChangePass:
        setWindowTitle(tr("Change passphrase"));
        ui->warningLabel->setText(tr("Enter the old and new passphrase to the wallet."));
        break;
    }

    // Called once by hand because the fields have sent no signal yet; OK would otherwise start out
    // enabled over empty fields.
    textChanged();
    connect(ui->passEdit1, &QLineEdit::textChanged, this, &AskPassphraseDialog::textChanged);
    connect(ui->passEdit2, &QLineEdit::textChanged, this, &AskPassphraseDialog::textChanged);
    connect(ui->passEdit3, &QLineEdit::textChanged, this, &AskPassphraseDialog::textChanged);
}

AskPassphraseDialog::~AskPassphraseDialog()
{
    // Leave blanks, not the passphrases, in what the fields hold.
    for (QLineEdit* edit : {ui->passEdit1, ui->passEdit2, ui->passEdit3})
        edit->setText(QString(" ").repeated(edit->text().size()));
    delete ui;
}

void AskPassphraseDialog::setModel(WalletModel* modelIn)
{
    model = modelIn;
    // accept passes the state of this box in both unlock modes, so the value set here counts even
    // where the box is hidden. It also replaces the tick set by the constructor.
    if (model) ui->anonymizationCheckBox->setChecked(model->isAnonymizeOnlyUnlocked());
}

/** The field's text as UTF-8 up to the first NUL, straight into page-locked storage. */
static void ReadPassphrase(const QLineEdit* edit, SecureString& out)
{
    // Room taken in advance lets a passphrase of up to 1024 bytes be assigned without the buffer
    // growing and moving.
    out.reserve(AskPassphraseDialog::MAX_PASSPHRASE_SIZE);
    QByteArray utf8 = edit->text().toUtf8();
    out.assign(utf8.constData());
    // The scratch copy is wiped too, not just freed.
    utf8.fill('\0');
}

static QMessageBox::StandardButton Box(QWidget* parent, QMessageBox::Icon icon, const QString& title, const QString& text,
                                       QMessageBox::StandardButtons buttons = QMessageBox::Ok)
{
    return GUIMessageBox::exec(GUIMessageBox::Request{icon, title, text, buttons, parent});
}

// In the unlock, decrypt and change modes the dialog closes only on success; after a failure it
// stays open for another try. Encryption closes it once the wallet call has been made, whatever
// the result, and declining the confirmation rejects the dialog.
void AskPassphraseDialog::accept()
{
    if (!model) return;

    SecureString oldpass, newpass1, newpass2;
    ReadPassphrase(ui->passEdit1, oldpass);
    ReadPassphrase(ui->passEdit2, newpass1);
    ReadPassphrase(ui->passEdit3, newpass2);

    switch (mode) {
    case Encrypt: {
        // Tests the converted text, not the field: a text that begins with NUL is not empty for
        // textChanged but comes out empty here.
        if (newpass1.empty() || newpass2.empty()) break;
        const QMessageBox::StandardButton retval = Box(this, QMessageBox::Question, tr("Confirm wallet encryption"),
            tr("Warning: If you encrypt your wallet and lose your passphrase, you will <b>LOSE ALL OF YOUR TLX</b>!") + "<br><br>" +
                tr("Are you sure you wish to encrypt your wallet?"),
            QMessageBox::Yes | QMessageBox::Cancel);
        if (retval != QMessageBox::Yes) {
            QDialog::reject();
            break;
        }
        if (newpass1 != newpass2) {
            Box(this, QMessageBox::Critical, tr("Wallet encryption failed"), tr("The supplied passphrases do not match."));
            break;
        }
        if (model->setWalletEncrypted(true, newpass1)) {
            Box(this, QMessageBox::Warning, tr("Wallet encrypted"),
                "<qt>" +
                    tr("TLX will close now to finish the encryption process. Remember that encrypting your wallet cannot fully protect your TLXs from being stolen by malware infecting your computer.") +
                    "<br><br><b>" +
                    tr("IMPORTANT: Any previous backups you have made of your wallet file should be replaced with the newly generated, encrypted wallet file. For security reasons, previous backups of the unencrypted wallet file will become useless as soon as you start using the new, encrypted wallet.") +
                    "</b></qt>");
            // QApplication::quit only asks the event loop to end and then returns, so control
            // still reaches the accept call below and the dialog closes normally.
            if (ShutdownHandler())
                ShutdownHandler()();
            else
                QApplication::quit();
        } else {
            Box(this, QMessageBox::Critical, tr("Wallet encryption failed"),
                tr("Wallet encryption failed due to an internal error. Your wallet was not encrypted."));
        }
        QDialog::accept();
        break;
    }
    case UnlockMixingOnly:
    case Unlock:
        // The first argument is the wanted lock state, so false unlocks. The last one carries the
        // choice to unlock for mixing and staking only.
        if (!model->setWalletLocked(false, oldpass, ui->anonymizationCheckBox->isChecked())) {
            Box(this, QMessageBox::Critical, tr("Wallet unlock failed"), tr("The passphrase entered for the wallet decryption was incorrect."));
        } else {
            QDialog::accept();
        }
        break;
    case Decrypt:
        if (!model->setWalletEncrypted(false, oldpass)) {
            Box(this, QMessageBox::Critical, tr("Wallet decryption failed"), tr("The passphrase entered for the wallet decryption was incorrect."));
        } else {
            QDialog::accept();
        }
        break;
    case ChangePass:
        // The two new entries are compared before the wallet is called, so a typing slip leaves
        // the old passphrase in force.
        if (newpass1 == newpass2) {
            if (model->changePassphrase(oldpass, newpass1)) {
                Box(this, QMessageBox::Information, tr("Wallet encrypted"), tr("Wallet passphrase was successfully changed."));
                QDialog::accept();
            } else {
                Box(this, QMessageBox::Critical, tr("Wallet encryption failed"), tr("The passphrase entered for the wallet decryption was incorrect."));
            }
        } else {
            Box(this, QMessageBox::Critical, tr("Wallet encryption failed"), tr("The supplied passphrases do not match."));
        }
        break;
    }
}

// Enables OK once every field the mode uses has text. Hidden fields must stay out of the test: in
// Encrypt mode passEdit1 is never filled, so requiring it would keep OK disabled for good. Whether
// the new passphrases match is left to accept.
void AskPassphraseDialog::textChanged()
{
    bool acceptable = false;
    switch (mode) {
    case Encrypt:
        acceptable = !ui->passEdit2->text().isEmpty() && !ui->passEdit3->text().isEmpty();
        break;
    case UnlockMixingOnly:
    case Unlock:
    case Decrypt:
        acceptable = !ui->passEdit1->text().isEmpty();
        break;
    case ChangePass:
        acceptable = !ui->passEdit1->text().isEmpty() && !ui->passEdit2->text().isEmpty() && !ui->passEdit3->text().isEmpty();
        break;
    }
    ui->buttonBox->button(QDialogButtonBox::Ok)->setEnabled(acceptable);
}

// The macro only marks the text for the translation tools under this class's context; the lookup
// happens in tr() where the label is set.
static const char* const CAPS_WARNING = QT_TRANSLATE_NOOP("AskPassphraseDialog", "Warning: The Caps Lock key is on!");

bool AskPassphraseDialog::event(QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        QKeyEvent* ke = static_cast<QKeyEvent*>(event);
        // The press flips the current guess, so a wrong guess stays wrong until eventFilter sees a
        // letter that settles it.
        if (ke->key() == Qt::Key_CapsLock) fCapsLock = !fCapsLock;
        if (fCapsLock)
            ui->capsLabel->setText(tr(CAPS_WARNING));
        else
            ui->capsLabel->clear();
    }
    return QDialog::event(event);
}

// Typing A without Shift, or a with Shift, sets the warning; a without Shift clears it. A digit
// such as 7 says nothing about Caps Lock and leaves the guess as it was.
bool AskPassphraseDialog::eventFilter(QObject* object, QEvent* event)
{
    // Caps Lock itself cannot be read, so it is guessed from letters whose case disagrees with Shift.
    if (event->type() == QEvent::KeyPress) {
        QKeyEvent* ke = static_cast<QKeyEvent*>(event);
        const QString str = ke->text();
        // Keys that produce no text, such as the arrows or Shift alone, are no evidence either
        // way.
        if (str.length() != 0) {
            const QChar* psz = str.unicode();
            const bool fShift = (ke->modifiers() & Qt::ShiftModifier) != 0;
            if ((fShift && *psz >= 'a' && *psz <= 'z') || (!fShift && *psz >= 'A' && *psz <= 'Z')) {
                fCapsLock = true;
                ui->capsLabel->setText(tr(CAPS_WARNING));
            } else if (psz->isLetter()) {
                fCapsLock = false;
                ui->capsLabel->clear();
            }
        }
    }
    // The key is only observed. Returning true here would swallow it, and the field would never
    // receive the typed character.
    return QDialog::eventFilter(object, event);
}
