#ifndef TOLVA_QT_ASKPASSPHRASEDIALOG_H
#define TOLVA_QT_ASKPASSPHRASEDIALOG_H

#include <QDialog>

#include <functional>

class WalletModel;

namespace Ui {
class AskPassphraseDialog;
}

/**
 * Asks for the wallet passphrase: to encrypt the wallet (after which the program shuts down), to
 * unlock it fully or for mixing and staking only, to change the passphrase, or to decrypt it.
 * The passphrases leave the fields only as wiped-on-free strings, and the fields are blanked
 * when the dialog goes. GUI thread only.
 */
class AskPassphraseDialog : public QDialog
{
    Q_OBJECT

public:
    enum Mode {
        Encrypt = 0,          // Ask passphrase twice and encrypt
        UnlockMixingOnly = 1, // Ask passphrase and unlock, optionally for mixing and staking only
        Unlock = 2,           // Ask passphrase and unlock
        ChangePass = 3,       // Ask old passphrase + new passphrase twice
        Decrypt = 4           // Ask passphrase and decrypt wallet
    };

    /** Longest passphrase a field takes, in characters. */
    static constexpr int MAX_PASSPHRASE_SIZE = 1024;

    explicit AskPassphraseDialog(Mode mode, QWidget* parent);
    ~AskPassphraseDialog();

    void accept() override;

    void setModel(WalletModel* model);

    /**
     * What a completed encryption calls to end the program; the application's quit unless a test
     * set another. Returns the previous one; an empty function puts the default back.
     */
    static std::function<void()> setShutdownHandler(std::function<void()> handler);

private:
    Ui::AskPassphraseDialog* ui;
    Mode mode;
    WalletModel* model;
    bool fCapsLock;

private Q_SLOTS:
    void textChanged();

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* object, QEvent* event) override;
};

#endif // TOLVA_QT_ASKPASSPHRASEDIALOG_H
