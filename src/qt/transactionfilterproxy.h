#ifndef TOLVA_QT_TRANSACTIONFILTERPROXY_H
#define TOLVA_QT_TRANSACTIONFILTERPROXY_H

#include "amount.h"

#include <QDateTime>
#include <QSortFilterProxyModel>

/**
 * Hides rows of the transaction table model by date range, record type, watch-only
 * involvement, search text (address or label), smallest absolute amount and conflicted status,
 * and can cap the number of rows it reports. Sorting is the base proxy's. GUI thread only.
 */
class TransactionFilterProxy : public QSortFilterProxyModel
{
    Q_OBJECT

public:
    explicit TransactionFilterProxy(QObject* parent = nullptr);

    /** Earliest date-time to filter on (Unix time 0). */
    static const QDateTime MIN_DATE;
    /** Last date-time to filter on (the largest unsigned 32-bit time). */
    static const QDateTime MAX_DATE;
    /** Every record type. */
    static const quint32 ALL_TYPES = 0xFFFFFFFF;
    /** Types 0 to 6, 8 and 12: what the page shows unless asked otherwise. */
    static const quint32 COMMON_TYPES = 0x117F;

    static quint32 TYPE(int type) { return 1u << type; }

    enum WatchOnlyFilter {
        WatchOnlyFilter_All,
        WatchOnlyFilter_Yes,
        WatchOnlyFilter_No,
    };

    /** Both bounds are inclusive. */
    void setDateRange(const QDateTime& from, const QDateTime& to);
    void setAddressPrefix(const QString& addrPrefix);
    /** Bit t accepts records of type t. */
    void setTypeFilter(quint32 modes);
    void setMinAmount(const CAmount& minimum);
    void setWatchOnlyFilter(WatchOnlyFilter filter);
    /** Most rows reported; -1 for no cap. Takes effect at the next row count. */
    void setLimit(int limit);
    /** Whether conflicted rows are shown. */
    void setShowInactive(bool showInactive);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;

protected:
    bool filterAcceptsRow(int source_row, const QModelIndex& source_parent) const override;

private:
    QDateTime dateFrom;
    QDateTime dateTo;
    QString addressPrefix;
    quint32 typeFilter;
    WatchOnlyFilter watchOnlyFilter;
    CAmount minAmount;
    int limitRows;
    bool showInactive;
};

#endif // TOLVA_QT_TRANSACTIONFILTERPROXY_H
