#ifndef TOLVA_QT_TRANSACTIONVIEW_H
#define TOLVA_QT_TRANSACTIONVIEW_H

#include "qt/guiutil.h"

#include <QWidget>

class TransactionFilterProxy;
class WalletModel;

QT_BEGIN_NAMESPACE
class QComboBox;
class QDateTimeEdit;
class QFrame;
class QLineEdit;
class QMenu;
class QModelIndex;
class QSignalMapper;
class QTableView;
QT_END_NAMESPACE

/**
 * The wallet's transaction history page: a filter row, a panel for a custom date range and the
 * filtered table with its context menu. The date and type choices survive restarts in the
 * settings store ("transactionDate", "transactionType": entry positions). GUI thread only.
 */
class TransactionView : public QWidget
{
    Q_OBJECT

public:
    explicit TransactionView(QWidget* parent = nullptr);
    ~TransactionView();

    void setModel(WalletModel* model);

    /** Entries of the date box (its data). */
    enum DateEnum {
        All,
        Today,
        ThisWeek,
        ThisMonth,
        LastMonth,
        ThisYear,
        Range,
    };

    /** The rows the fitted columns are measured over, those in view first. */
    static const int HISTORY_MEASURED_ROWS = 200;

    enum ColumnWidths {
        STATUS_COLUMN_WIDTH = 23,
        WATCHONLY_COLUMN_WIDTH = 23,
        TYPE_COLUMN_WIDTH = 240,
    };

    QTableView* tableView() const { return transactionView; }
    TransactionFilterProxy* filterProxy() const { return transactionProxyModel; }

private:
    WalletModel* model;
    TransactionFilterProxy* transactionProxyModel;
    QTableView* transactionView;

    QComboBox* dateWidget;
    QComboBox* typeWidget;
    QComboBox* watchOnlyWidget;
    QLineEdit* addressWidget;
    QLineEdit* amountWidget;

    QMenu* contextMenu;
    QSignalMapper* mapperThirdPartyTxUrls;

    QFrame* dateRangeWidget;
    QDateTimeEdit* dateFrom;
    QDateTimeEdit* dateTo;


    QWidget* createDateRangeWidget();
    int displayUnit() const;

    bool eventFilter(QObject* obj, QEvent* event) override;

private slots:
    void contextualMenu(const QPoint&);
    void dateRangeChanged();
    void copyAddress();
    void editLabel();
    void copyLabel();
    void copyAmount();
    void copyTxID();
    void openThirdPartyTxUrl(QString url);
    void updateWatchOnlyColumn(bool fHaveWatchOnly);

signals:
    void doubleClicked(const QModelIndex&);
    /** A message for the user: title, text, style (the flags of the main window's message handler). */
    void message(const QString& title, const QString& message, unsigned int style);
    /** The sum of the selected rows, formatted. */
    void trxAmount(QString amount);

public slots:
    /** Opens the details of the selected row (the wallet view connects a double click here). */
    void showDetails();
    void chooseDate(int idx);
    void chooseType(int idx);
    void chooseWatchonly(int idx);
    void changedPrefix(const QString& prefix);
    void changedAmount(const QString& amount);
    void exportClicked();
    void focusTransaction(const QModelIndex&);
    void computeSum();
};

#endif // TOLVA_QT_TRANSACTIONVIEW_H
