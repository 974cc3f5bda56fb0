#ifndef TOLVA_QT_SENDCOINSDIALOG_H
#define TOLVA_QT_SENDCOINSDIALOG_H

#include "amount.h"
#include "qt/walletmodel.h"

#include <QDialog>
#include <QList>
#include <QString>
#include <QStringList>

class ClientModel;
class SendCoinsEntry;
class SendCoinsRecipient;

QT_BEGIN_NAMESPACE
class QButtonGroup;
class QWidget;
QT_END_NAMESPACE

namespace Ui
{
class SendCoinsDialog;
}

/**
 * The send page: a list of recipient entries (never fewer than one), the coin-control panel
 * while that feature is on, the fee section, the Rushpay (instant lock) and split-UTXO options,
 * and the spendable balance. Sending validates every entry, asks the wallet model to prepare
 * the payment, asks the user to confirm it with its amounts, fee and total, commits on Yes and
 * reports the outcome through message(). While a send is under way no payment request is
 * pasted into the entries (the confirmation and the unlock run nested event loops).
 *
 * The fee section writes the wallet's process-wide fee globals at every change, and the page
 * keeps its fee choices in the settings store (restored by the constructor, written by the
 * destructor). The coin control it edits is CoinControlDialog's one shared instance. The node
 * and wallet models are not owned. GUI thread only.
 */
class SendCoinsDialog : public QDialog
{
    Q_OBJECT

public:
    /** The most outputs the split tool pays one recipient in; more would make an oversized transaction. */
    static constexpr int MAX_SPLIT_OUTPUTS = 1000;

    explicit SendCoinsDialog(QWidget* parent = nullptr);
    /** Stores the fee choices in the settings store. */
    ~SendCoinsDialog() override;

    void setClientModel(ClientModel* clientModel);
    /** Given once; without an options model the page stays inert. */
    void setModel(WalletModel* model);

    /** Chains the entries' tab orders after prev, then send, clear, add; the add button. */
    QWidget* setupTabChain(QWidget* prev);

    /** Fills the single empty entry with the address, or adds an entry for it. */
    void setAddress(const QString& address);
    /** Shows the recipient in the single empty entry or a new one; nothing while a send is under way. */
    void pasteEntry(const SendCoinsRecipient& recipient);
    /** Pastes the recipient; true, also when a send under way kept it out. */
    bool handlePaymentRequest(const SendCoinsRecipient& recipient);

public Q_SLOTS:
    /** Leaves one fresh entry. */
    void clear();
    void reject() override;
    void accept() override;
    SendCoinsEntry* addEntry();
    void updateTabsAndLabels();
    /** Shows the spendable balance; the other six are not shown here. */
    void setBalance(const CAmount& balance, const CAmount& unconfirmedBalance, const CAmount& immatureBalance,
                    const CAmount& anonymizedBalance, const CAmount& watchOnlyBalance, const CAmount& watchUnconfBalance,
                    const CAmount& watchImmatureBalance);

Q_SIGNALS:
    void message(const QString& title, const QString& message, unsigned int style);

private:
    Ui::SendCoinsDialog* ui;
    ClientModel* clientModel;
    WalletModel* model;
    QButtonGroup* groupFee;
    QButtonGroup* groupCustomFee;
    bool fPasteAllowed;
    bool fFeeMinimized;
    bool fSplitUtxo;

    void send(QList<SendCoinsRecipient> recipients, QString strFee, QStringList formatted);
    void processSendCoinsReturn(const WalletModel::SendCoinsReturn& sendCoinsReturn, const QString& msgArg = QString());
    void minimizeFeeSection(bool fMinimize);
    void updateFeeMinimizedLabel();
    /** A warning box of the page itself, answered with OK. */
    void warningBox(const QString& text);

private Q_SLOTS:
    void on_sendButton_clicked();
    void on_buttonChooseFee_clicked();
    void on_buttonMinimizeFee_clicked();
    void removeEntry(SendCoinsEntry* entry);
    void updateDisplayUnit();
    void updateFlashlock();
    void coinControlFeatureChanged(bool);
    void coinControlButtonClicked();
    void coinControlChangeChecked(int);
    void coinControlChangeEdited(const QString&);
    void coinControlUpdateLabels();
    void coinControlClipboardQuantity();
    void coinControlClipboardAmount();
    void coinControlClipboardFee();
    void coinControlClipboardAfterFee();
    void coinControlClipboardBytes();
    void coinControlClipboardPriority();
    void coinControlClipboardLowOutput();
    void coinControlClipboardChange();
    void splitBlockChecked(int);
    void splitBlockLineEditChanged(const QString& text);
    void setMinimumFee();
    void updateFeeSectionControls();
    void updateMinFeeLabel();
    void updateSmartFeeLabel();
    void updateGlobalFeeVariables();
};

#endif // TOLVA_QT_SENDCOINSDIALOG_H
