#ifndef TOLVA_QT_TRANSACTIONDESC_H
#define TOLVA_QT_TRANSACTIONDESC_H

#include <QObject>
#include <QString>

class CWallet;
class CWalletTx;
class TransactionRecord;

/** The details of one wallet transaction as an HTML document. Stateless; GUI thread only. */
class TransactionDesc : public QObject
{
    Q_OBJECT

public:
    /**
     * The document for wtx as seen through rec, amounts in the display unit. Takes cs_main and
     * then cs_wallet for the whole document.
     */
    static QString toHTML(CWallet* wallet, CWalletTx& wtx, TransactionRecord* rec, int unit);

private:
    TransactionDesc() {}

    static QString FormatTxStatus(const CWalletTx& wtx);
};

#endif // TOLVA_QT_TRANSACTIONDESC_H
