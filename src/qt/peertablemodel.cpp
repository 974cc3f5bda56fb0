/*
 * Keeps a private copy of the peer list and serves the table to views from that copy, so drawing a
 * cell takes no node lock. The timer, a sort request and the constructor all go through refresh(),
 * which saves the views' indexes as peer ids, has PeerTablePriv rebuild and sort its rows, then
 * maps the ids to their new rows. Model indexes carry raw pointers into the row vector, so the
 * rows may be replaced only inside refresh(), between the two layout signals.
 */
#include "peertablemodel.h"

#include "clientmodel.h"
#include "guiutil.h"

#include "sync.h"

#include <QTimer>

#include <algorithm>
#include <map>
#include <vector>

namespace {
const int REFRESH_INTERVAL_MS = 250;

/** Byte-wise order of two texts, each byte taken unsigned; a proper prefix comes first. */
bool BytesLess(const std::string& a, const std::string& b)
{
    // Plain char may be signed, which would put byte 0xC3 (195) before 'a' (97); the casts keep it
    // after.
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                        [](char x, char y) { return (unsigned char)x < (unsigned char)y; });
}
} // namespace

bool NodeLessThan::operator()(const CNodeCombinedStats& left, const CNodeCombinedStats& right) const
{
    const CNodeStats* pLeft = &left.nodeStats;
    const CNodeStats* pRight = &right.nodeStats;
    // Swapping the operands, rather than negating the result, keeps equal rows "not less" both
    // ways, as the sort requires. With pings 0.2 and 0.5 in descending order the test becomes 0.5
    // < 0.2, false, so 0.5 comes first.
    if (order == Qt::DescendingOrder) std::swap(pLeft, pRight);
    switch (column) {
    case PeerTableModel::Address:
        return BytesLess(pLeft->addrName, pRight->addrName);
    case PeerTableModel::Subversion:
        return BytesLess(pLeft->cleanSubVer, pRight->cleanSubVer);
    case PeerTableModel::Ping:
        return pLeft->dPingTime < pRight->dPingTime;
    }
    return false;
}

/** The model's rows and sort state. */
class PeerTablePriv
{
public:
    std::vector<CNodeCombinedStats> cachedNodeStats;
    int sortColumn = -1;
    Qt::SortOrder sortOrder = Qt::AscendingOrder;
    std::map<NodeId, int> mapNodeRows;

    /** Takes a new snapshot unless cs_vNodes is busy; see PeerTableModel. */
    void refreshPeers()
    {
        {
            TRY_LOCK(cs_vNodes, lockNodes);
            // Leaving here keeps rows and mapNodeRows as they were, still matching each other; a
            // newly chosen sort order then waits for a later refresh.
            if (!lockNodes) return;
            cachedNodeStats.clear();
            cachedNodeStats.reserve(vNodes.size());
            for (CNode* pnode : vNodes) {
                CNodeCombinedStats stats;
                // Defined values for a row whose chain-side state cannot be had: score 0 and both
                // heights -1.
                stats.nodeStateStats.nMisbehaviorScore = 0;
                stats.nodeStateStats.nSyncHeight = -1;
                stats.nodeStateStats.nCommonHeight = -1;
                stats.fNodeStateStatsAvailable = false;
                pnode->copyStats(stats.nodeStats);
                cachedNodeStats.push_back(stats);
            }
        }

        {
            // Taken in its own scope, after cs_vNodes is released, so this function never holds
            // both locks.
            TRY_LOCK(cs_main, lockMain);
            if (lockMain) {
                for (CNodeCombinedStats& stats : cachedNodeStats)
                    stats.fNodeStateStatsAvailable = GetNodeStateStats(stats.nodeStats.nodeid, stats.nodeStateStats);
            }
        }

        // A sortColumn of -1 leaves the rows in the order of vNodes.
        if (sortColumn >= 0)
            std::stable_sort(cachedNodeStats.begin(), cachedNodeStats.end(), NodeLessThan(sortColumn, sortOrder));

        // Rebuilt after the sort because it stores final positions: rows sorted to ids 7, 3 give 7
        // -> 0 and 3 -> 1.
        mapNodeRows.clear();
        int row = 0;
        for (const CNodeCombinedStats& stats : cachedNodeStats)
            mapNodeRows.emplace(stats.nodeStats.nodeid, row++);
    }

    int size() const { return (int)cachedNodeStats.size(); }

    CNodeCombinedStats* index(int idx)
    {
        // The pointer goes into the vector itself and dies when refreshPeers() clears it.
        if (idx >= 0 && idx < size()) return &cachedNodeStats[idx];
        return nullptr;
    }
};

// The first snapshot is taken at once, while the timer stays idle until startAutoRefresh().
PeerTableModel::PeerTableModel(ClientModel* parent)
    : QAbstractTableModel(parent), clientModel(parent), priv(new PeerTablePriv()), timer(nullptr)
{
    columns << tr("Address/Hostname") << tr("Version") << tr("Ping Time");

    timer = new QTimer(this);
    connect(timer, &QTimer::timeout, this, &PeerTableModel::refresh);
    timer->setInterval(REFRESH_INTERVAL_MS);

    refresh();
}

// Defined here, where PeerTablePriv is complete, since the unique_ptr must be able to delete it.
PeerTableModel::~PeerTableModel() = default;

void PeerTableModel::startAutoRefresh()
{
    timer->start();
}

void PeerTableModel::stopAutoRefresh()
{
    timer->stop();
}

int PeerTableModel::rowCount(const QModelIndex& parent) const
{
    // A table: only the invisible root has rows.
    if (parent.isValid()) return 0;
    return priv->size();
}

int PeerTableModel::columnCount(const QModelIndex& parent) const
{
    if (parent.isValid()) return 0;
    return columns.length();
}

QVariant PeerTableModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid()) return QVariant();
    // The row pointer that index() stored, so no lookup by row number is needed.
    const CNodeCombinedStats* rec = static_cast<const CNodeCombinedStats*>(index.internalPointer());

    if (role == Qt::DisplayRole) {
        switch (index.column()) {
        case Address:
            return QString::fromStdString(rec->nodeStats.addrName);
        case Subversion:
            return QString::fromStdString(rec->nodeStats.cleanSubVer);
        case Ping:
            return GUIUtil::formatPingTime(rec->nodeStats.dPingTime);
        }
    } else if (role == Qt::TextAlignmentRole) {
        if (index.column() == Ping) return QVariant(Qt::AlignRight | Qt::AlignVCenter);
    }
    return QVariant();
}

QVariant PeerTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < columns.size())
        return columns[section];
    return QVariant();
}

Qt::ItemFlags PeerTableModel::flags(const QModelIndex& index) const
{
    if (!index.isValid()) return Qt::NoItemFlags;
    return Qt::ItemIsSelectable | Qt::ItemIsEnabled;
}

QModelIndex PeerTableModel::index(int row, int column, const QModelIndex& parent) const
{
    if (parent.isValid() || column < 0 || column >= columns.size()) return QModelIndex();
    CNodeCombinedStats* data = priv->index(row);
    // Storing the row's address ties this index to the current snapshot; refresh() replaces the
    // persistent ones.
    if (data) return createIndex(row, column, data);
    return QModelIndex();
}

const CNodeCombinedStats* PeerTableModel::getNodeStats(int idx)
{
    return priv->index(idx);
}

void PeerTableModel::refresh()
{
    // Must come before the persistent indexes are read, because views may react to it by storing
    // their selection as persistent indexes.
    Q_EMIT layoutAboutToBeChanged();
    // Indexes kept by views point into the old snapshot; they follow their peer to its new row,
    // or become invalid when it left, so a selection never lands on another peer or a freed row.
    const QModelIndexList vOld = persistentIndexList();
    // Peer ids are copied out now, as refreshPeers() destroys the rows these pointers lead to.
    std::vector<std::pair<NodeId, int>> vKept;
    vKept.reserve(vOld.size());
    for (const QModelIndex& idx : vOld) {
        const CNodeCombinedStats* rec = static_cast<const CNodeCombinedStats*>(idx.internalPointer());
        vKept.emplace_back(rec ? rec->nodeStats.nodeid : -1, idx.column());
    }
    priv->refreshPeers();
    QModelIndexList vNew;
    vNew.reserve(vOld.size());
    for (const std::pair<NodeId, int>& kept : vKept) {
        // A peer that moved from row 2 to row 0 gets index(0, same column); an id of -1 or a peer
        // no longer listed gets an invalid index.
        const int row = kept.first < 0 ? -1 : getRowByNodeId(kept.first);
        vNew.append(row < 0 ? QModelIndex() : index(row, kept.second));
    }
    // The two lists are matched by position, which is why vNew also receives an entry for each
    // peer that left.
    changePersistentIndexList(vOld, vNew);
    Q_EMIT layoutChanged();
}

int PeerTableModel::getRowByNodeId(NodeId nodeid)
{
    std::map<NodeId, int>::const_iterator it = priv->mapNodeRows.find(nodeid);
    if (it == priv->mapNodeRows.end()) return -1;
    return it->second;
}

void PeerTableModel::sort(int column, Qt::SortOrder order)
{
    // Stored rather than applied once, so that timer refreshes keep the chosen order.
    priv->sortColumn = column;
    priv->sortOrder = order;
    refresh();
}
