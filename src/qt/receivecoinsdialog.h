#ifndef TOLVA_QT_RECEIVECOINSDIALOG_H
#define TOLVA_QT_RECEIVECOINSDIALOG_H

#include <QDialog>
#include <QItemSelection>
#include <QModelIndex>
#include <QPoint>

class NorvaneAmountField;
class WalletModel;

namespace GUIUtil
{
class TableViewLastColumnResizingFixer;
}

QT_BEGIN_NAMESPACE
class QCheckBox;
class QLineEdit;
class QMenu;
class QPushButton;
class QTableView;
QT_END_NAMESPACE

/**
 * The receive page: a form for a label, an amount and a message, which makes a payment request
 * to a new (or a reused) receiving address, shows it in its own window and stores it; and the
 * history of stored requests, each of which can be shown again, copied from or removed. An
 * embedded page of the wallet view; its clear, reject and accept only clear the form. GUI thread
 * only; the wallet model must outlive the page's use of it.
 */
class ReceiveCoinsDialog : public QDialog
{
    Q_OBJECT

public:
    explicit ReceiveCoinsDialog(QWidget* parent = nullptr);
    ~ReceiveCoinsDialog();

    void setModel(WalletModel* model);

    QTableView* historyView() const { return recentRequestsView; }

public Q_SLOTS:
    void clear();
    void reject() override;
    void accept() override;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private Q_SLOTS:
    void on_receiveButton_clicked();
    void on_showRequestButton_clicked();
    void on_removeRequestButton_clicked();
    void on_recentRequestsView_doubleClicked(const QModelIndex& index);
    void recentRequestsView_selectionChanged(const QItemSelection& selected, const QItemSelection& deselected);
    void updateDisplayUnit();
    void showMenu(const QPoint& point);
    void copyLabel();
    void copyMessage();
    void copyAmount();

private:
    WalletModel* model;
    QMenu* contextMenu;

    QLineEdit* reqLabel;
    NorvaneAmountField* reqAmount;
    QLineEdit* reqMessage;
    QCheckBox* reuseAddress;
    QPushButton* receiveButton;
    QPushButton* clearButton;
    QTableView* recentRequestsView;
    QPushButton* showRequestButton;
    QPushButton* removeRequestButton;

    QModelIndex selectedRow();
    void copyColumnToClipboard(int column);
    void showRequest(const QModelIndex& index);
};

#endif // TOLVA_QT_RECEIVECOINSDIALOG_H
