/*
 * Serves the wallet's address map to Qt views as rows and turns edits of those rows into wallet
 * writes. The rows live in a private cache, filled from the wallet once at construction and then
 * altered one entry at a time by updateEntry. setData, addRow and removeRows check a request and
 * write to the wallet, but leave the cache and the row signals to the notification that follows.
 * Model indexes carry pointers to cache entries, so an index is good only while its row exists.
 */
#include "qt/addresstablemodel.h"

#include "qt/guiutil.h"
#include "qt/walletmodel.h"

#include "base58.h"
#include "sync.h"
#include "ui_interface.h"
#include "wallet.h"
#include "wallet_ismine.h"

#include <QDebug>
#include <QFont>

#include <algorithm>

const QString AddressTableModel::Send = "S";
const QString AddressTableModel::Receive = "R";

struct AddressTableEntry {
    enum Type {
        Sending,
        Receiving,
        /** Entries of other purposes, which the address book does not show. */
        Hidden,
    };

    Type type;
    QString label;
    QString address;

    // A default entry is Hidden, so it cannot pass for a sending or receiving row before its type
    // is set.
    AddressTableEntry() : type(Hidden) {}
    AddressTableEntry(Type typeIn, const QString& labelIn, const QString& addressIn) : type(typeIn), label(labelIn), address(addressIn) {}
};

// Orders entries by address text alone. std::sort uses the first overload, std::lower_bound the
// second and std::upper_bound the third; all three must keep the same order, or the bisection in
// updateEntry would miss rows.
struct AddressTableEntryLessThan {
    bool operator()(const AddressTableEntry& a, const AddressTableEntry& b) const { return a.address < b.address; }
    bool operator()(const AddressTableEntry& a, const QString& b) const { return a.address < b; }
    bool operator()(const QString& a, const AddressTableEntry& b) const { return a < b.address; }
};

namespace {

/** The row type of an address-book purpose; own addresses without a purpose are receiving ones. */
AddressTableEntry::Type translateTransactionType(const QString& strPurpose, bool isMine)
{
    if (strPurpose == "send")
        return AddressTableEntry::Sending;
    if (strPurpose == "receive")
        return AddressTableEntry::Receiving;
    // Without a definite purpose, ownership decides: "unknown" on one of the wallet's own
    // addresses gives Receiving, on any other address Sending.
    if (strPurpose == "unknown" || strPurpose == "")
        return isMine ? AddressTableEntry::Receiving : AddressTableEntry::Sending;
    // The entry is still cached and counted as a row; it differs from the others in that TypeRole
    // yields no value for it.
    return AddressTableEntry::Hidden;
}

} // namespace

// Keeps the cached rows and applies changes to them. As a friend of the model it can call the
// protected beginInsertRows and its counterparts through parent. It owns neither the wallet nor
// the model.
class AddressTablePriv
{
public:
    CWallet* wallet;
    QList<AddressTableEntry> cachedAddressTable;
    AddressTableModel* parent;

    AddressTablePriv(CWallet* walletIn, AddressTableModel* parentIn) : wallet(walletIn), parent(parentIn) {}

    // Rebuilds the cache without any model signals, which suits the constructor, where no view is
    // attached yet. Run later, it would need a model reset around it, since views would hold
    // indexes to entries that clear() removes.
    void refreshAddressTable()
    {
        cachedAddressTable.clear();
        {
            // The lock covers the walk over the wallet's map and the ownership checks. The sort
            // comes after its release, because it touches the cache only.
            LOCK(wallet->cs_wallet);
            for (const std::pair<const CTxDestination, CAddressBookData>& item : wallet->mapAddressBook) {
                const CNorvaneAddress address(item.first);
                const bool fMine = IsMine(*wallet, address.Get()) != OWNED_NONE;
                const AddressTableEntry::Type type = translateTransactionType(QString::fromStdString(item.second.purpose), fMine);
                cachedAddressTable.append(AddressTableEntry(type, QString::fromStdString(item.second.name),
                                                            QString::fromStdString(address.ToString())));
            }
        }
        // Sorted by address, so that a notification finds its row by bisection.
        std::sort(cachedAddressTable.begin(), cachedAddressTable.end(), AddressTableEntryLessThan());
    }

    // Applies one wallet notification to the cache. One that disagrees with the cache, such as a
    // second CT_NEW for the same address, is logged and dropped, which keeps one row per address.
    void updateEntry(const QString& address, const QString& label, bool isMine, const QString& purpose, int status)
    {
        QList<AddressTableEntry>::iterator lower =
            std::lower_bound(cachedAddressTable.begin(), cachedAddressTable.end(), address, AddressTableEntryLessThan());
        QList<AddressTableEntry>::iterator upper =
            std::upper_bound(cachedAddressTable.begin(), cachedAddressTable.end(), address, AddressTableEntryLessThan());
        // With cached addresses A, C and E, looking for C gives 1 and 2, so the entry is row 1.
        // Looking for D gives 2 and 2: not present, and 2 is the position where inserting it keeps
        // the order.
        const int lowerIndex = (lower - cachedAddressTable.begin());
        const int upperIndex = (upper - cachedAddressTable.begin());
        const bool inModel = (lower != upper);
        const AddressTableEntry::Type newEntryType = translateTransactionType(purpose, isMine);

        switch (status) {
        case CT_NEW:
            if (inModel) {
                qWarning() << "AddressTablePriv::updateEntry : Warning: Got CT_NEW, but entry is already in model";
                break;
            }
            // Views must hear of the insertion before the list grows and again once it has grown;
            // the list may change only between the begin and end calls.
            parent->beginInsertRows(QModelIndex(), lowerIndex, lowerIndex);
            cachedAddressTable.insert(lowerIndex, AddressTableEntry(newEntryType, label, address));
            parent->endInsertRows();
            break;
        case CT_UPDATED:
            if (!inModel) {
                qWarning() << "AddressTablePriv::updateEntry : Warning: Got CT_UPDATED, but entry is not in model";
                break;
            }
            // The address is the sort key and is not touched, so the row keeps its place.
            lower->type = newEntryType;
            lower->label = label;
            parent->emitDataChanged(lowerIndex);
            break;
        case CT_DELETED:
            if (!inModel) {
                qWarning() << "AddressTablePriv::updateEntry : Warning: Got CT_DELETED, but entry is not in model";
                break;
            }
            // The range given to Qt includes its last row, while upper points one past the match:
            // for a single match at row 1, upperIndex is 2 and the range is 1 to 1.
            parent->beginRemoveRows(QModelIndex(), lowerIndex, upperIndex - 1);
            cachedAddressTable.erase(lower, upper);
            parent->endRemoveRows();
            break;
        }
    }

    int size() const { return cachedAddressTable.size(); }

    // Null for an index outside the cache, which the model's index() turns into an invalid
    // QModelIndex. The entry stays owned by the cache.
    AddressTableEntry* index(int idx)
    {
        if (idx >= 0 && idx < cachedAddressTable.size())
            return &cachedAddressTable[idx];
        return nullptr;
    }
};

AddressTableModel::AddressTableModel(CWallet* walletIn, WalletModel* parent)
    : QAbstractTableModel(parent), walletModel(parent), wallet(walletIn), priv(nullptr), editStatus(OK)
{
    columns << tr("Label") << tr("Address");
    priv = new AddressTablePriv(wallet, this);
    priv->refreshAddressTable();
}

AddressTableModel::~AddressTableModel()
{
    // priv is not a QObject, so no Qt parent frees it.
    delete priv;
}

int AddressTableModel::rowCount(const QModelIndex& parent) const
{
    Q_UNUSED(parent);
    return priv->size();
}

int AddressTableModel::columnCount(const QModelIndex& parent) const
{
    Q_UNUSED(parent);
    return columns.length();
}

QVariant AddressTableModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return QVariant();

    // index() stored this pointer when it created the index; setData and flags rely on it in the
    // same way.
    AddressTableEntry* rec = static_cast<AddressTableEntry*>(index.internalPointer());

    if (role == Qt::DisplayRole || role == Qt::EditRole) {
        switch (index.column()) {
        case Label:
            // The placeholder is for display only. An editor asks with EditRole and gets the real
            // empty label, so the placeholder cannot be saved as a label by accident.
            if (rec->label.isEmpty() && role == Qt::DisplayRole)
                return tr("(no label)");
            return rec->label;
        case Address:
            return rec->address;
        }
    } else if (role == Qt::FontRole) {
        QFont font;
        if (index.column() == Address)
            font = GUIUtil::norvaneAddressFont();
        return font;
    } else if (role == TypeRole) {
        switch (rec->type) {
        case AddressTableEntry::Sending:
            return Send;
        case AddressTableEntry::Receiving:
            return Receive;
        default:
            break;
        }
    }
    return QVariant();
}

// True after an edit means that the wallet took it. dataChanged is not emitted here, because the
// cache still holds the old value until updateEntry runs.
bool AddressTableModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (!index.isValid())
        return false;
    AddressTableEntry* rec = static_cast<AddressTableEntry*>(index.internalPointer());
    const std::string strPurpose = (rec->type == AddressTableEntry::Sending ? "send" : "receive");
    editStatus = OK;

    if (role != Qt::EditRole)
        return false;

    // Held from here to the return, so no other thread can add the new address between the
    // duplicate check and the write.
    LOCK(wallet->cs_wallet);
    const CTxDestination curAddress = CNorvaneAddress(rec->address.toStdString()).Get();
    if (index.column() == Label) {
        if (rec->label == value.toString()) {
            editStatus = NO_CHANGES;
            return false;
        }
        if (!wallet->SetAddressBook(curAddress, value.toString().toStdString(), strPurpose)) {
            editStatus = WALLET_WRITE_FAILURE;
            return false;
        }
        return true;
    }
    if (index.column() == Address) {
        const CTxDestination newAddress = CNorvaneAddress(value.toString().toStdString()).Get();
        // Text that does not parse as an address yields CNoDestination.
        if (boost::get<CNoDestination>(&newAddress)) {
            editStatus = INVALID_ADDRESS;
            return false;
        }
        // This test must come before the duplicate check: the current address is itself in the
        // address book, so an unchanged value would otherwise be reported as a duplicate.
        if (newAddress == curAddress) {
            editStatus = NO_CHANGES;
            return false;
        }
        if (wallet->mapAddressBook.count(newAddress)) {
            editStatus = DUPLICATE_ADDRESS;
            return false;
        }
        // Only a sending entry moves: a receiving address is a key of the wallet.
        if (rec->type != AddressTableEntry::Sending) {
            editStatus = NOT_EDITABLE;
            return false;
        }
        // The label comes from the wallet, not the cache: a label edited just before this move is
        // already there, while the notification that updates the cache is still queued.
        std::string strLabel = rec->label.toStdString();
        std::map<CTxDestination, CAddressBookData>::const_iterator mi = wallet->mapAddressBook.find(curAddress);
        if (mi != wallet->mapAddressBook.end())
            strLabel = mi->second.name;
        // The address is the map's key, so a move is a delete of the old entry and a write of a
        // new one with the same label and purpose. The move counts as done only if both succeed.
        const bool fDeleted = wallet->DelAddressBook(curAddress);
        const bool fWritten = wallet->SetAddressBook(newAddress, strLabel, strPurpose);
        if (!fDeleted || !fWritten) {
            editStatus = WALLET_WRITE_FAILURE;
            return false;
        }
        return true;
    }
    return true;
}

QVariant AddressTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < columns.size())
        return columns[section];
    return QVariant();
}

Qt::ItemFlags AddressTableModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    AddressTableEntry* rec = static_cast<AddressTableEntry*>(index.internalPointer());

    // Hidden rows get just these two flags and so cannot be edited in either column.
    Qt::ItemFlags retval = Qt::ItemIsSelectable | Qt::ItemIsEnabled;
    // Labels of sending and receiving rows can be edited; addresses only of sending rows.
    if (rec->type == AddressTableEntry::Sending || (rec->type == AddressTableEntry::Receiving && index.column() == Label))
        retval |= Qt::ItemIsEditable;
    return retval;
}

QModelIndex AddressTableModel::index(int row, int column, const QModelIndex& parent) const
{
    Q_UNUSED(parent);
    AddressTableEntry* data = priv->index(row);
    // The entry pointer goes into the index as its internal pointer, which saves data(), setData()
    // and flags() a second lookup.
    if (data)
        return createIndex(row, column, priv->index(row));
    return QModelIndex();
}

void AddressTableModel::updateEntry(const QString& address, const QString& label, bool isMine, const QString& purpose, int status)
{
    priv->updateEntry(address, label, isMine, purpose, status);
}

QString AddressTableModel::addRow(const QString& type, const QString& label, const QString& address)
{
    const std::string strLabel = label.toStdString();
    std::string strAddress = address.toStdString();

    editStatus = OK;

    if (type == Send) {
        if (!walletModel->validateAddress(address)) {
            editStatus = INVALID_ADDRESS;
            return QString();
        }
        LOCK(wallet->cs_wallet);
        if (wallet->mapAddressBook.count(CNorvaneAddress(strAddress).Get())) {
            editStatus = DUPLICATE_ADDRESS;
            return QString();
        }
    } else if (type == Receive) {
        CPubKey newKey;
        // The pool is tried first without asking for the passphrase. Only when it yields no key is
        // the user asked to unlock the wallet, and then the pool is tried once more while ctx is
        // still in scope.
        if (!wallet->GetKeyFromPool(newKey)) {
            WalletModel::UnlockContext ctx(walletModel->requestUnlock(true));
            if (!ctx.isValid()) {
                editStatus = WALLET_UNLOCK_FAILURE;
                return QString();
            }
            if (!wallet->GetKeyFromPool(newKey)) {
                editStatus = KEY_GENERATION_FAILURE;
                return QString();
            }
        }
        strAddress = CNorvaneAddress(newKey.GetID()).ToString();
    } else {
        return QString();
    }

    {
        LOCK(wallet->cs_wallet);
        if (!wallet->SetAddressBook(CNorvaneAddress(strAddress).Get(), strLabel, (type == Send ? "send" : "receive"))) {
            editStatus = WALLET_WRITE_FAILURE;
            return QString();
        }
    }
    // The row for this address may not exist yet; lookupAddress finds it only once the CT_NEW
    // notification has been applied.
    return QString::fromStdString(strAddress);
}

// Removes a single row at a time and only from the wallet. beginRemoveRows is left to the
// CT_DELETED case of updateEntry; calling it here too would announce the same removal twice.
bool AddressTableModel::removeRows(int row, int count, const QModelIndex& parent)
{
    Q_UNUSED(parent);
    AddressTableEntry* rec = priv->index(row);
    // Receiving addresses are keys of the wallet and stay.
    if (count != 1 || !rec || rec->type == AddressTableEntry::Receiving)
        return false;
    LOCK(wallet->cs_wallet);
    return wallet->DelAddressBook(CNorvaneAddress(rec->address.toStdString()).Get());
}

// Reads the wallet's map instead of the cache, so it also sees a label whose notification is still
// queued.
QString AddressTableModel::labelForAddress(const QString& address) const
{
    LOCK(wallet->cs_wallet);
    const CNorvaneAddress address_parsed(address.toStdString());
    std::map<CTxDestination, CAddressBookData>::const_iterator mi = wallet->mapAddressBook.find(address_parsed.Get());
    if (mi != wallet->mapAddressBook.end())
        return QString::fromStdString(mi->second.name);
    return QString();
}

int AddressTableModel::lookupAddress(const QString& address) const
{
    // Scans the address column from row 0 and stops at the first hit. In an empty table the start
    // index is invalid, match finds nothing and the result is -1.
    const QModelIndexList lst = match(index(0, Address, QModelIndex()), Qt::EditRole, address, 1, Qt::MatchExactly);
    if (lst.isEmpty())
        return -1;
    return lst.at(0).row();
}

void AddressTableModel::emitDataChanged(int idx)
{
    // Covers the whole row, since an update can change the type as well as the label: for row 3
    // the range runs from column 0 to column 1.
    emit dataChanged(index(idx, 0, QModelIndex()), index(idx, columns.length() - 1, QModelIndex()));
}
