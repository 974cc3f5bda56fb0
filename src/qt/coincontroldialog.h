#ifndef TOLVA_QT_COINCONTROLDIALOG_H
#define TOLVA_QT_COINCONTROLDIALOG_H

#include "amount.h"

#include <QAbstractButton>
#include <QAction>
#include <QDialog>
#include <QList>
#include <QMenu>
#include <QPoint>
#include <QString>
#include <QTreeWidgetItem>

class CCoinControl;
class WalletModel;

namespace Ui
{
class CoinControlDialog;
}

/**
 * The "Coin Selection" window: the wallet's spendable outputs as a flat list or grouped by the
 * address that received them, check boxes that edit the process-wide selection, locking and
 * unlocking, sorting, and the summary of the transaction the selection would make. The
 * selection lives in coinControl, not in the window, so it survives between openings. The
 * window remembers its mode and sort in the settings store when it is destroyed. The wallet
 * model is not owned. GUI thread only.
 */
class CoinControlDialog : public QDialog
{
    Q_OBJECT

public:
    explicit CoinControlDialog(QWidget* parent = nullptr);
    ~CoinControlDialog() override;

    /** Stores the model and, when it has options and an address book, fills the list and the summary. */
    void setModel(WalletModel* model);

    /**
     * Works out the summary of the selection against payAmounts and writes it into the labels
     * of dialog, found by object name (this window and the send page carry the same set).
     * Outputs spent since they were selected leave the selection. Nothing at all without a model.
     */
    static void updateLabels(WalletModel* model, QDialog* dialog);
    /** The word for a priority against the pool's estimated priority (a default when it has none). */
    static QString getPriorityLabel(double dPriority, double mempoolEstimatePriority);
    /** Prepends padding until text is at least nPadLength characters long. */
    static QString strPad(QString text, int nPadLength, QString padding);

    /** The one selection and send options of the program, handed to the payment preparation. */
    static CCoinControl* coinControl;
    /** The send page's recipient amounts, one per entry, in entry order. */
    static QList<CAmount> payAmounts;
    /** The send page's typed split-output count. */
    static int nSplitBlockDummy;

    enum {
        COLUMN_CHECKBOX = 0,
        COLUMN_AMOUNT,
        COLUMN_LABEL,
        COLUMN_ADDRESS,
        COLUMN_VEILMIX_ROUNDS,
        COLUMN_DATE,
        COLUMN_CONFIRMATIONS,
        COLUMN_PRIORITY,
        COLUMN_TXHASH,
        COLUMN_VOUT_INDEX,
        COLUMN_AMOUNT_INT64,
        COLUMN_PRIORITY_INT64,
        COLUMN_DATE_INT64,
    };

private:
    Ui::CoinControlDialog* ui;
    WalletModel* model;
    int sortColumn;
    Qt::SortOrder sortOrder;

    QMenu* contextMenu;
    QTreeWidgetItem* contextMenuItem;
    QAction* copyTransactionHashAction;
    QAction* lockAction;
    QAction* unlockAction;

    void sortView(int column, Qt::SortOrder order);
    void updateView();
    /** Shows the line as locked (disabled, lock icon) or unlocked. */
    void setLineLocked(QTreeWidgetItem* item, bool fLocked);

private slots:
    void showMenu(const QPoint& point);
    void copyAmount();
    void copyLabel();
    void copyAddress();
    void copyTransactionHash();
    void lockCoin();
    void unlockCoin();
    void clipboardQuantity();
    void clipboardAmount();
    void clipboardFee();
    void clipboardAfterFee();
    void clipboardBytes();
    void clipboardPriority();
    void clipboardLowOutput();
    void clipboardChange();
    void radioTreeMode(bool checked);
    void radioListMode(bool checked);
    void viewItemChanged(QTreeWidgetItem* item, int column);
    void headerSectionClicked(int logicalIndex);
    void buttonBoxClicked(QAbstractButton* button);
    void buttonSelectAllClicked();
    void buttonToggleLockClicked();
    void updateLabelLocked();
};

#endif // TOLVA_QT_COINCONTROLDIALOG_H
