#ifndef TOLVA_QT_BIP38TOOLDIALOG_H
#define TOLVA_QT_BIP38TOOLDIALOG_H

#include "key.h"

#include <QDialog>
#include <QString>

#include <memory>

class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;
class QValidatedLineEdit;
class WalletModel;

/** The widgets of the dialog, by the object names the themes select. */
struct Ui_Bip38ToolDialog {
    QTabWidget* tabWidget;
    QWidget* tabBip38Encrypt;
    QLabel* infoLabel_ENC;
    QLabel* label_5;
    QValidatedLineEdit* addressIn_ENC;
    QPushButton* addressBookButton_ENC;
    QPushButton* pasteButton_ENC;
    QLabel* label_6;
    QLineEdit* passphraseIn_ENC;
    QLabel* encryptedKeyLabel_ENC;
    QLineEdit* encryptedKeyOut_ENC;
    QPushButton* copyKeyButton_ENC;
    QPushButton* encryptKeyButton_ENC;
    QPushButton* clearButton_ENC;
    QLabel* statusLabel_ENC;
    QWidget* tabBip38Decrypt;
    QLabel* infoLabel_DEC;
    QLabel* label_2;
    QValidatedLineEdit* encryptedKeyIn_DEC;
    QLabel* label;
    QLineEdit* passphraseIn_DEC;
    QPushButton* decryptKeyButton_DEC;
    QPushButton* clearButton_DEC;
    QLabel* statusLabel_DEC;
    QLabel* label_3;
    QValidatedLineEdit* decryptedKeyOut_DEC;
    QPushButton* importAddressButton_DEC;
    QLabel* label_4;
    QLineEdit* addressOut_DEC;

    void setupUi(QDialog* dialog);
};

/** The printable ASCII punctuation an encrypting passphrase may hold, besides letters and digits. */
extern const QString specialChar;
/** Every character an encrypting passphrase may hold: digits, letters, then specialChar. */
extern const QString validChar;

/**
 * True when every character of strPassphrase is in validChar (the empty passphrase is valid);
 * otherwise false with the first character outside it in strInvalid.
 */
bool isValidPassphrase(QString strPassphrase, QString& strInvalid);

/**
 * Encrypts the private key of one of the wallet's addresses under a passphrase as a BIP38 text,
 * and decrypts such a text, showing the key and its address, and imports it into the wallet with
 * a rescan of the whole chain. The decrypted key lives only in this dialog: it is wiped by the
 * decrypt tab's clear button, after an import and when the dialog closes.
 */
class Bip38ToolDialog : public QDialog
{
    Q_OBJECT

public:
    explicit Bip38ToolDialog(QWidget* parent);
    ~Bip38ToolDialog();

    void setModel(WalletModel* model);
    void setAddress_ENC(const QString& address);
    void setAddress_DEC(const QString& address);

    void showTab_ENC(bool fShow);
    void showTab_DEC(bool fShow);

protected:
    bool eventFilter(QObject* object, QEvent* event) override;
    void done(int r) override;

private:
    Ui_Bip38ToolDialog* ui;
    WalletModel* model = nullptr;
    /** The last decrypted key; null when nothing is held. Destroying a key wipes its bytes. */
    std::unique_ptr<CKey> pkey;

    void setStatus(QLabel* label, bool fSuccess, const QString& text);
    /** Forgets the decrypted key and blanks every field that showed it or a passphrase. */
    void wipeSecrets();

private Q_SLOTS:
    void on_addressBookButton_ENC_clicked();
    void on_pasteButton_ENC_clicked();
    void on_copyKeyButton_ENC_clicked();
    void on_clearButton_ENC_clicked();
    void on_clearButton_DEC_clicked();
    void on_encryptKeyButton_ENC_clicked();
    void on_decryptKeyButton_DEC_clicked();
    void on_importAddressButton_DEC_clicked();
};

#endif // TOLVA_QT_BIP38TOOLDIALOG_H
