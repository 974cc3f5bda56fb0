#include "qt/walletpagestandins.h"

#include <QVBoxLayout>

WalletPageStandIn::WalletPageStandIn(const QString& objectName, const QString& title, QWidget* parent) : QWidget(parent)
{
    setObjectName(objectName);
    QVBoxLayout* layout = new QVBoxLayout(this);
    QLabel* label = new QLabel(title, this);
    label->setAlignment(Qt::AlignCenter);
    layout->addWidget(label);
}

TransactionViewStandIn::TransactionViewStandIn(QWidget* parent) : WalletPageStandIn("transactionView", tr("Transactions"), parent) {}

