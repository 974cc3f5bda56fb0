/*
 * Turns receive requests into stored bytes and back, and shows them as a four-column table whose
 * rows live in one in-memory list. Stored bytes come in through the constructor, which decodes
 * them and puts the usable ones at the front of the list; new requests are written to the wallet
 * first and join the list only when that works. Removal follows the same order, wallet before
 * list. Row changes stand between the model's begin and end calls, so that attached views follow
 * the list. The highest id met so far is the source of fresh ids.
 */
#include "qt/recentrequeststablemodel.h"

#include "qt/guiutil.h"
#include "qt/norvaneunits.h"
#include "qt/optionsmodel.h"
#include "qt/recentrequestrecord.h"
#include "qt/walletmodel.h"

#include "util.h"

#include <algorithm>
#include <vector>

std::string RecentRequestEntry::Serialize() const
{
    CRecentRequestRecord record;
    record.nEntryVersion = nVersion;
    record.nId = id;
    // Milliseconds are dropped here, and the 32-bit field holds dates from 1970 into 2106.
    record.nDate = (uint32_t)date.toSecsSinceEpoch();
    record.nRecipientVersion = recipient.nVersion;
    record.strAddress = recipient.address.toStdString();
    record.strLabel = recipient.label.toStdString();
    record.nAmount = recipient.amount;
    record.strMessage = recipient.message.toStdString();
    // With no initialized payment request the field stays empty, which is what Deserialize() tests
    // before it parses.
    if (recipient.paymentRequest.IsInitialized())
        recipient.paymentRequest.SerializeToString(&record.strPaymentRequest);
    record.strAuthenticatedMerchant = recipient.authenticatedMerchant.toStdString();
    return EncodeRecentRequestRecord(record);
}

bool RecentRequestEntry::Deserialize(const std::string& strData, RecentRequestEntry& entry, std::string& strError)
{
    CRecentRequestRecord record;
    if (!DecodeRecentRequestRecord(strData, record, strError))
        return false;
    // Decoding is finished by now, so a failure leaves the caller's entry as it was; the reset
    // clears a payment request left over from earlier use, which the conditional parse below would
    // not overwrite.
    entry = RecentRequestEntry();
    entry.nVersion = record.nEntryVersion;
    entry.id = record.nId;
    entry.date = QDateTime::fromSecsSinceEpoch(record.nDate);
    entry.recipient.nVersion = record.nRecipientVersion;
    entry.recipient.address = QString::fromStdString(record.strAddress);
    entry.recipient.label = QString::fromStdString(record.strLabel);
    entry.recipient.amount = record.nAmount;
    entry.recipient.message = QString::fromStdString(record.strMessage);
    if (!record.strPaymentRequest.empty())
        entry.recipient.paymentRequest.parse(QByteArray(record.strPaymentRequest.data(), (int)record.strPaymentRequest.size()));
    entry.recipient.authenticatedMerchant = QString::fromStdString(record.strAuthenticatedMerchant);
    return true;
}

RecentRequestsTableModel::RecentRequestsTableModel(CWallet* wallet, WalletModel* parent)
    : QAbstractTableModel(parent), walletModel(parent), nReceiveRequestsMaxId(0)
{
    Q_UNUSED(wallet);

    std::vector<std::string> vReceiveRequests;
    parent->loadReceiveRequests(vReceiveRequests);
    // Each request goes in at the front, so the last one loaded ends up as row 0; this also raises
    // nReceiveRequestsMaxId before a new id can be asked for.
    for (const std::string& strRequest : vReceiveRequests)
        addNewRequest(strRequest);

    // The order must match ColumnIndex, since headerData() and updateAmountColumnTitle() use the
    // column number as an index into this list.
    columns << tr("Date") << tr("Label") << tr("Message") << getAmountTitle();

    if (walletModel->getOptionsModel())
        connect(walletModel->getOptionsModel(), &OptionsModel::displayUnitChanged, this, &RecentRequestsTableModel::updateDisplayUnit);
}

RecentRequestsTableModel::~RecentRequestsTableModel() {}

// A flat table: the root alone has rows.
int RecentRequestsTableModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : list.length();
}

int RecentRequestsTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : columns.length();
}

QVariant RecentRequestsTableModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= list.length())
        return QVariant();

    const RecentRequestEntry* rec = &list[index.row()];

    // DisplayRole is what a reader sees, with a placeholder for an empty text or a zero amount;
    // EditRole gives the bare value, so an empty label comes back empty and not as "(no label)".
    if (role == Qt::DisplayRole || role == Qt::EditRole) {
        switch (index.column()) {
        case Date:
            return GUIUtil::dateTimeStr(rec->date);
        case Label:
            if (rec->recipient.label.isEmpty() && role == Qt::DisplayRole)
                return tr("(no label)");
            return rec->recipient.label;
        case Message:
            if (rec->recipient.message.isEmpty() && role == Qt::DisplayRole)
                return tr("(no message)");
            return rec->recipient.message;
        case Amount: {
            const int nUnit = walletModel->getOptionsModel() ? walletModel->getOptionsModel()->getDisplayUnit() : NorvaneUnits::UNIT_TLX;
            if (rec->recipient.amount == 0 && role == Qt::DisplayRole)
                return tr("(no amount)");
            if (role == Qt::EditRole)
                return NorvaneUnits::format(nUnit, rec->recipient.amount, false, NorvaneUnits::SEPARATORS_NONE);
            return NorvaneUnits::format(nUnit, rec->recipient.amount);
        }
        }
    } else if (role == Qt::TextAlignmentRole) {
        if (index.column() == Amount)
            return (int)(Qt::AlignRight | Qt::AlignVCenter);
    }
    return QVariant();
}

bool RecentRequestsTableModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    Q_UNUSED(index);
    Q_UNUSED(value);
    Q_UNUSED(role);
    return true;
}

QVariant RecentRequestsTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < columns.size())
        return columns[section];
    return QVariant();
}

void RecentRequestsTableModel::updateAmountColumnTitle()
{
    columns[Amount] = getAmountTitle();
    Q_EMIT headerDataChanged(Qt::Horizontal, Amount, Amount);
}

QString RecentRequestsTableModel::getAmountTitle()
{
    QString amountTitle = tr("Amount");
    if (walletModel->getOptionsModel())
        amountTitle += " (" + NorvaneUnits::name(walletModel->getOptionsModel()->getDisplayUnit()) + ")";
    return amountTitle;
}

QModelIndex RecentRequestsTableModel::index(int row, int column, const QModelIndex& parent) const
{
    if (!hasIndex(row, column, parent))
        return QModelIndex();
    return createIndex(row, column);
}

bool RecentRequestsTableModel::removeRows(int row, int count, const QModelIndex& parent)
{
    if (count <= 0 || row < 0 || row + count > list.size())
        return false;

    // The row number stays the same because the list closes up after each removal: with row 2 and
    // count 3, the entries first at 2, 3 and 4 come to row 2 in turn.
    for (int i = 0; i < count; ++i) {
        const RecentRequestEntry& rec = list[row];
        if (!walletModel->saveReceiveRequest(rec.recipient.address.toStdString(), rec.id, ""))
            return false;
        beginRemoveRows(parent, row, row);
        list.removeAt(row);
        endRemoveRows();
    }
    return true;
}

Qt::ItemFlags RecentRequestsTableModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    // Without ItemIsEditable, views do not open an editor on a cell.
    return Qt::ItemIsSelectable | Qt::ItemIsEnabled;
}

void RecentRequestsTableModel::addNewRequest(const SendCoinsRecipient& recipient)
{
    RecentRequestEntry newEntry;
    // The id is used up even if the wallet refuses the request, which leaves a gap and not a
    // repeat.
    newEntry.id = ++nReceiveRequestsMaxId;
    newEntry.date = QDateTime::currentDateTime();
    newEntry.recipient = recipient;

    if (!walletModel->saveReceiveRequest(recipient.address.toStdString(), newEntry.id, newEntry.Serialize()))
        return;

    beginInsertRows(QModelIndex(), 0, 0);
    list.prepend(newEntry);
    endInsertRows();
}

void RecentRequestsTableModel::addNewRequest(const std::string& strStored)
{
    RecentRequestEntry entry;
    std::string strError;
    if (!RecentRequestEntry::Deserialize(strStored, entry, strError)) {
        LogPrintf("RecentRequestsTableModel : skipped a stored payment request that cannot be read (%s)\n", strError);
        return;
    }
    // Fresh ids start at 1, and 0 is the value of an entry that was given none, so such a record
    // is left out.
    if (entry.id == 0)
        return;
    // Stored ids of 3, 7 and 5 leave the maximum at 7, and the next new request gets 8.
    if (entry.id > nReceiveRequestsMaxId)
        nReceiveRequestsMaxId = entry.id;

    beginInsertRows(QModelIndex(), 0, 0);
    list.prepend(entry);
    endInsertRows();
}

namespace {
// Descending order swaps the operands and does not negate the result: for two equal amounts a
// negated test would be true both ways, which breaks the strict ordering std::sort requires. A
// column outside the four sorts by id.
bool EntryLessThan(int column, Qt::SortOrder order, const RecentRequestEntry& left, const RecentRequestEntry& right)
{
    const RecentRequestEntry* pLeft = &left;
    const RecentRequestEntry* pRight = &right;
    if (order == Qt::DescendingOrder)
        std::swap(pLeft, pRight);

    switch (column) {
    case RecentRequestsTableModel::Date:
        return (uint64_t)pLeft->date.toSecsSinceEpoch() < (uint64_t)pRight->date.toSecsSinceEpoch();
    case RecentRequestsTableModel::Label:
        return pLeft->recipient.label < pRight->recipient.label;
    case RecentRequestsTableModel::Message:
        return pLeft->recipient.message < pRight->recipient.message;
    case RecentRequestsTableModel::Amount:
        return pLeft->recipient.amount < pRight->recipient.amount;
    default:
        return pLeft->id < pRight->id;
    }
}
} // namespace

void RecentRequestsTableModel::sort(int column, Qt::SortOrder order)
{
    std::sort(list.begin(), list.end(),
              [column, order](const RecentRequestEntry& a, const RecentRequestEntry& b) { return EntryLessThan(column, order, a, b); });
    // With 3 rows this announces cells (0,0) to (2,3); an empty list has no last cell to name.
    if (!list.isEmpty())
        Q_EMIT dataChanged(index(0, 0, QModelIndex()), index(list.size() - 1, NUMBER_OF_COLUMNS - 1, QModelIndex()));
}

void RecentRequestsTableModel::updateDisplayUnit()
{
    updateAmountColumnTitle();
}
