#ifndef TOLVA_QT_TRANSACTIONTABLEMODEL_H
#define TOLVA_QT_TRANSACTIONTABLEMODEL_H

#include "qt/norvaneunits.h"

#include <QAbstractTableModel>
#include <QCache>
#include <QStringList>

#include <boost/signals2/connection.hpp>

#include <vector>

class CWallet;
class TransactionRecord;
class TransactionTablePriv;
class WalletModel;

QT_BEGIN_NAMESPACE
class QTimer;
QT_END_NAMESPACE

/**
 * The wallet's transaction history: one row per TransactionRecord, kept in the order of the
 * transaction hashes. The wallet's notices arrive on its threads and reach the model only as
 * queued calls; while the wallet rescans they are held back and replayed at its end. A row's
 * status is computed when it arrives and when the chain moves while the row is still open to
 * change (unconfirmed, confirming, immature); a settled row's confirmation count is recomputed
 * when the row is read, taking cs_main and cs_wallet only by try-lock.
 * GUI thread only.
 */
class TransactionTableModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    explicit TransactionTableModel(CWallet* wallet, WalletModel* parent = nullptr);
    ~TransactionTableModel();

    enum ColumnIndex {
        Status = 0,
        Watchonly = 1,
        Date = 2,
        Type = 3,
        ToAddress = 4,
        Amount = 5,
    };

    enum RoleIndex {
        TypeRole = Qt::UserRole,
        DateRole,
        WatchonlyRole,
        WatchonlyDecorationRole,
        /** The HTML details of the transaction. */
        LongDescriptionRole,
        AddressRole,
        LabelRole,
        /** credit + debit in quibs. */
        AmountRole,
        TxIDRole,
        TxHashRole,
        /** The amount counts for the balance. */
        ConfirmedRole,
        /** The amount text without brackets or separators. */
        FormattedAmountRole,
        StatusRole,
    };

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;

    /** Whether queued notices of a rescan are being replayed (no incoming-payment notice then). */
    bool processingQueuedTransactions() const { return fProcessingQueuedTransactions; }
    /** Whether the last look at the rows' confirmations found the core busy and is owed. */
    bool confirmationsPending() const { return fConfirmationsPending; }

private:
    CWallet* wallet;
    WalletModel* walletModel;
    QStringList columns;
    TransactionTablePriv* priv;
    /** The date texts of the times last shown, a few thousand at most. */
    mutable QCache<qint64, QString> dateTexts;
    bool fProcessingQueuedTransactions;
    bool fConfirmationsPending;
    QTimer* staleQueueTimer;
    std::vector<boost::signals2::connection> vCoreConnections;

    void subscribeToCoreSignals();
    void unsubscribeFromCoreSignals();

    int displayUnit() const;
    QString lookupAddress(const std::string& address, bool tooltip) const;
    QVariant addressColor(const TransactionRecord* wtx) const;
    QString formatTxStatus(const TransactionRecord* wtx) const;
    QString formatTxDate(const TransactionRecord* wtx) const;
    QString formatTxType(const TransactionRecord* wtx) const;
    QString formatTxToAddress(const TransactionRecord* wtx, bool tooltip) const;
    QString formatTxAmount(const TransactionRecord* wtx, bool showUnconfirmed = true,
                           NorvaneUnits::SeparatorStyle separators = NorvaneUnits::SEPARATORS_STANDARD) const;
    QString formatTooltip(const TransactionRecord* rec) const;
    QVariant txStatusDecoration(const TransactionRecord* wtx) const;
    QVariant txWatchonlyDecoration(const TransactionRecord* wtx) const;
    QVariant txAddressDecoration(const TransactionRecord* wtx) const;

public slots:
    /** Applies one wallet notice: the hash as hex, the ChangeType, whether the history shows it. */
    void updateTransaction(const QString& hash, int status, bool showTransaction);
    /**
     * The chain moved: brings the status of the rows it may have changed up to date and
     * announces those rows. Tries cs_main and cs_wallet only, and is owed when they were busy.
     */
    void updateConfirmations();
    void updateDisplayUnit();
    void updateAmountColumnTitle();
    void setProcessingQueuedTransactions(bool value) { fProcessingQueuedTransactions = value; }

private slots:
    /** Delivers notices still held back by a rescan that ended without saying so. */
    void deliverStaleQueue();

    friend class TransactionTablePriv;
};

#endif // TOLVA_QT_TRANSACTIONTABLEMODEL_H
