#ifndef TOLVA_QT_WALLETPAGESTANDINS_H
#define TOLVA_QT_WALLETPAGESTANDINS_H

#include <QLabel>
#include <QModelIndex>
#include <QString>
#include <QWidget>

class ClientModel;
class WalletModel;

/**
 * Stand-ins for the wallet view's pages that are not built yet. Each holds the calls and
 * signals the view wires, so that the real page takes its place by changing only the type in
 * WalletView; until then each says which page stands there.
 */
class WalletPageStandIn : public QWidget
{
    Q_OBJECT

public:
    WalletPageStandIn(const QString& objectName, const QString& title, QWidget* parent = nullptr);

    void setClientModel(ClientModel* model) { clientModel = model; }
    void setWalletModel(WalletModel* model) { walletModel = model; }

protected:
    ClientModel* clientModel = nullptr;
    WalletModel* walletModel = nullptr;
};

/** Stands for the transaction view inside the transactions page. */
class TransactionViewStandIn : public WalletPageStandIn
{
    Q_OBJECT

public:
    explicit TransactionViewStandIn(QWidget* parent = nullptr);

Q_SIGNALS:
    void doubleClicked(const QModelIndex& index);
    void trxAmount(const QString& amount);
    void message(const QString& title, const QString& message, unsigned int style);

public Q_SLOTS:
    void focusTransaction(const QModelIndex& index) { Q_UNUSED(index); }
    void showDetails() {}
    void exportClicked() {}
};

#endif // TOLVA_QT_WALLETPAGESTANDINS_H
