#ifndef TOLVA_QT_RECENTREQUESTSTABLEMODEL_H
#define TOLVA_QT_RECENTREQUESTSTABLEMODEL_H

#include "qt/sendcoinsrecipient.h"

#include <QAbstractTableModel>
#include <QDateTime>
#include <QList>
#include <QStringList>

#include <string>

class CWallet;
class WalletModel;

/** One payment request made on the receive page. */
class RecentRequestEntry
{
public:
    RecentRequestEntry() : nVersion(RecentRequestEntry::CURRENT_VERSION), id(0) {}

    static const int CURRENT_VERSION = 1;
    int nVersion;
    int64_t id;
    /** Whole seconds once stored. */
    QDateTime date;
    SendCoinsRecipient recipient;

    /** The bytes the wallet stores for the entry. */
    std::string Serialize() const;
    /**
     * Reads an entry from stored bytes: false, with the reason in strError, when they are cut
     * short. A payment request inside that does not parse is dropped; the entry is still read.
     */
    static bool Deserialize(const std::string& strData, RecentRequestEntry& entry, std::string& strError);
};

/**
 * The history of payment requests, kept in the wallet as destination data ("rr" and the id) of
 * the address each request asks to be paid to, so that it goes with the wallet file. Loads the
 * stored requests when created; a stored request that cannot be read is logged and skipped.
 * GUI thread only; the wallet model must outlive it.
 */
class RecentRequestsTableModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    explicit RecentRequestsTableModel(CWallet* wallet, WalletModel* parent);
    ~RecentRequestsTableModel();

    enum ColumnIndex {
        Date = 0,
        Label = 1,
        Message = 2,
        Amount = 3,
        NUMBER_OF_COLUMNS
    };

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    /**
     * Erases the rows' requests from the wallet. Each row leaves the table as soon as its request
     * is erased, so that the table never shows a request the wallet no longer has; a failed erase
     * stops there with false, the rows before it gone from both.
     */
    bool removeRows(int row, int count, const QModelIndex& parent = QModelIndex()) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    const RecentRequestEntry& entry(int row) const { return list[row]; }
    /** Stores the request under a fresh id and shows it as row 0; one the wallet refuses is not shown. */
    void addNewRequest(const SendCoinsRecipient& recipient);
    /** The largest id seen; the next request gets one more. */
    int64_t largestId() const { return nReceiveRequestsMaxId; }

public Q_SLOTS:
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;
    void updateDisplayUnit();

private:
    WalletModel* walletModel;
    QStringList columns;
    QList<RecentRequestEntry> list;
    int64_t nReceiveRequestsMaxId;

    void addNewRequest(const std::string& strStored);
    void updateAmountColumnTitle();
    QString getAmountTitle();
};

#endif // TOLVA_QT_RECENTREQUESTSTABLEMODEL_H
