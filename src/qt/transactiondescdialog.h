#ifndef TOLVA_QT_TRANSACTIONDESCDIALOG_H
#define TOLVA_QT_TRANSACTIONDESCDIALOG_H

#include <QDialog>

namespace Ui
{
class TransactionDescDialog;
}

QT_BEGIN_NAMESPACE
class QModelIndex;
QT_END_NAMESPACE

/** The details of one row of the transaction table, as they stood when the window opened. */
class TransactionDescDialog : public QDialog
{
    Q_OBJECT

public:
    explicit TransactionDescDialog(const QModelIndex& idx, QWidget* parent = nullptr);
    ~TransactionDescDialog();

private:
    Ui::TransactionDescDialog* ui;
};

#endif // TOLVA_QT_TRANSACTIONDESCDIALOG_H
