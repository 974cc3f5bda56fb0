#ifndef TOLVA_QT_SIGNVERIFYMESSAGEDIALOG_H
#define TOLVA_QT_SIGNVERIFYMESSAGEDIALOG_H

#include <QDialog>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;
class QValidatedLineEdit;
class WalletModel;

/** The widgets of the dialog, by the object names the themes select. */
struct Ui_SignVerifyMessageDialog {
    QTabWidget* tabWidget;
    QWidget* tabSignMessage;
    QLabel* infoLabel_SM;
    QValidatedLineEdit* addressIn_SM;
    QPushButton* addressBookButton_SM;
    QPushButton* pasteButton_SM;
    QPlainTextEdit* messageIn_SM;
    QLabel* signatureLabel_SM;
    QLineEdit* signatureOut_SM;
    QPushButton* copySignatureButton_SM;
    QPushButton* signMessageButton_SM;
    QPushButton* clearButton_SM;
    QLabel* statusLabel_SM;
    QWidget* tabVerifyMessage;
    QLabel* infoLabel_VM;
    QValidatedLineEdit* addressIn_VM;
    QPushButton* addressBookButton_VM;
    QPlainTextEdit* messageIn_VM;
    QValidatedLineEdit* signatureIn_VM;
    QPushButton* verifyMessageButton_VM;
    QPushButton* clearButton_VM;
    QLabel* statusLabel_VM;

    void setupUi(QDialog* dialog);
};

/**
 * Signs a message with one of the wallet's addresses, and checks a message, a signature and an
 * address against each other. Signatures are the 65-byte compact recoverable form in Base64, the
 * same as the signmessage and verifymessage commands make and take.
 */
class SignVerifyMessageDialog : public QDialog
{
    Q_OBJECT

public:
    explicit SignVerifyMessageDialog(QWidget* parent);
    ~SignVerifyMessageDialog();

    void setModel(WalletModel* model);
    void setAddress_SM(const QString& address);
    void setAddress_VM(const QString& address);

    void showTab_SM(bool fShow);
    void showTab_VM(bool fShow);

protected:
    bool eventFilter(QObject* object, QEvent* event) override;

private:
    Ui_SignVerifyMessageDialog* ui;
    WalletModel* model = nullptr;

    void setStatus(QLabel* label, bool fSuccess, const QString& text);

private Q_SLOTS:
    void on_addressBookButton_SM_clicked();
    void on_pasteButton_SM_clicked();
    void on_signMessageButton_SM_clicked();
    void on_copySignatureButton_SM_clicked();
    void on_clearButton_SM_clicked();
    void on_addressBookButton_VM_clicked();
    void on_verifyMessageButton_VM_clicked();
    void on_clearButton_VM_clicked();
};

#endif // TOLVA_QT_SIGNVERIFYMESSAGEDIALOG_H
