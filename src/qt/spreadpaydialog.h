#ifndef TOLVA_QT_SPREADPAYDIALOG_H
#define TOLVA_QT_SPREADPAYDIALOG_H

#include <QDialog>
#include <QString>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class WalletModel;

/** The widgets of the dialog, by the object names the themes select. */
struct Ui_SpreadpayDialog {
    QLabel* label_2;
    QCheckBox* spreadPayStakeCheckBox;
    QCheckBox* spreadPayMasternodeCheckBox;
    QLabel* label;
    QLineEdit* spreadPayPercentEdit;
    QLabel* label_5;
    QLineEdit* spreadPayAddressEdit;
    QPushButton* addressBookButton;
    QPushButton* viewButton;
    QPushButton* addButton;
    QPushButton* deleteButton;
    QPushButton* activateButton;
    QPushButton* disableButton;
    QLabel* message;

    void setupUi(QDialog* dialog);
};

/**
 * Edits the wallet's Spreadpay settings: the list of (address, percent) entries that matured
 * stake and masternode rewards are split to, and the two switches that turn the splitting on.
 * Works on the node's wallet directly, under its lock, and stores every change in the wallet
 * file; a failed write is reported and never undoes the change in memory.
 */
class SpreadpayDialog : public QDialog
{
    Q_OBJECT

public:
    explicit SpreadpayDialog(QWidget* parent);
    ~SpreadpayDialog();

    void setModel(WalletModel* model);
    void setAddress(const QString& address);
    void setAddress(const QString& address, QLineEdit* addrEdit);
    void updateCheckBoxes();

private:
    Ui_SpreadpayDialog* ui;
    WalletModel* model = nullptr;

    void setMessageStatus(const char* pszStatus);
    /** "Spreadpay Vector\n" and one line per entry; cs_wallet held. */
    static QString vectorText();

private Q_SLOTS:
    void on_addButton_clicked();
    void on_deleteButton_clicked();
    void on_activateButton_clicked();
    void on_disableButton_clicked();
    void on_viewButton_clicked();
    void on_addressBookButton_clicked();
};

#endif // TOLVA_QT_SPREADPAYDIALOG_H
