#include "qt/transactionfilterproxy.h"

#include "qt/transactionrecord.h"
#include "qt/transactiontablemodel.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

const QDateTime TransactionFilterProxy::MIN_DATE = QDateTime::fromTime_t(0);
const QDateTime TransactionFilterProxy::MAX_DATE = QDateTime::fromTime_t(0xFFFFFFFF);

TransactionFilterProxy::TransactionFilterProxy(QObject* parent)
    : QSortFilterProxyModel(parent), dateFrom(MIN_DATE), dateTo(MAX_DATE), addressPrefix(),
      typeFilter(COMMON_TYPES), watchOnlyFilter(WatchOnlyFilter_All), minAmount(0), limitRows(-1),
      showInactive(true)
{
}

bool TransactionFilterProxy::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const
{
    // Every row is tested when the proxy is filled and each changed row again, so the cheap
    // tests come first and the address and its label (a decoding and a look-up in the address
    // book) are read only when a search text asks for them.
    const QModelIndex index = sourceModel()->index(sourceRow, 0, sourceParent);

    const int status = index.data(TransactionTableModel::StatusRole).toInt();
    if (!showInactive && status == TransactionStatus::Conflicted)
        return false;
    const int type = index.data(TransactionTableModel::TypeRole).toInt();
    // A type outside the mask's 32 bits is accepted by no mask but the full one.
    if (type < 0 || type > 31 || !(TYPE(type) & typeFilter))
        return false;
    const bool involvesWatchAddress = index.data(TransactionTableModel::WatchonlyRole).toBool();
    if (involvesWatchAddress && watchOnlyFilter == WatchOnlyFilter_No)
        return false;
    if (!involvesWatchAddress && watchOnlyFilter == WatchOnlyFilter_Yes)
        return false;
    // Every row's date lies between the widest bounds, which are the usual ones: a local date-time
    // (a look at the time zone) is made for the row only when narrower bounds are set.
    if (dateFrom != MIN_DATE || dateTo != MAX_DATE) {
        const QDateTime datetime = index.data(TransactionTableModel::DateRole).toDateTime();
        if (datetime < dateFrom || datetime > dateTo)
            return false;
    }
    const qint64 amount = index.data(TransactionTableModel::AmountRole).toLongLong();
    // The absolute value of the most negative amount does not fit; it is larger than any minimum.
    const CAmount absAmount = amount == std::numeric_limits<qint64>::min() ? std::numeric_limits<CAmount>::max() : std::llabs(amount);
    if (absAmount < minAmount)
        return false;
    if (!addressPrefix.isEmpty()) {
        const QString address = index.data(TransactionTableModel::AddressRole).toString();
        if (!address.contains(addressPrefix, Qt::CaseInsensitive)) {
            const QString label = index.data(TransactionTableModel::LabelRole).toString();
            if (!label.contains(addressPrefix, Qt::CaseInsensitive))
                return false;
        }
    }
    return true;
}

void TransactionFilterProxy::setDateRange(const QDateTime& from, const QDateTime& to)
{
    dateFrom = from;
    dateTo = to;
    invalidateFilter();
}

void TransactionFilterProxy::setAddressPrefix(const QString& addrPrefix)
{
    addressPrefix = addrPrefix;
    invalidateFilter();
}

void TransactionFilterProxy::setTypeFilter(quint32 modes)
{
    typeFilter = modes;
    invalidateFilter();
}

void TransactionFilterProxy::setMinAmount(const CAmount& minimum)
{
    minAmount = minimum;
    invalidateFilter();
}

void TransactionFilterProxy::setWatchOnlyFilter(WatchOnlyFilter filter)
{
    watchOnlyFilter = filter;
    invalidateFilter();
}

void TransactionFilterProxy::setLimit(int limit)
{
    limitRows = limit;
}

void TransactionFilterProxy::setShowInactive(bool showInactiveIn)
{
    showInactive = showInactiveIn;
    invalidateFilter();
}

int TransactionFilterProxy::rowCount(const QModelIndex& parent) const
{
    // Any negative limit means no cap.
    if (limitRows >= 0)
        return std::min(QSortFilterProxyModel::rowCount(parent), limitRows);
    return QSortFilterProxyModel::rowCount(parent);
}
