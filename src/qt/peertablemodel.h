#ifndef TOLVA_QT_PEERTABLEMODEL_H
#define TOLVA_QT_PEERTABLEMODEL_H

#include "main.h"
#include "net.h"

#include <QAbstractTableModel>
#include <QStringList>

#include <memory>

class ClientModel;
class PeerTablePriv;

QT_BEGIN_NAMESPACE
class QTimer;
QT_END_NAMESPACE

/** One row: the peer's statistics and, when cs_main could be had, its chain-side state. */
struct CNodeCombinedStats {
    CNodeStats nodeStats;
    CNodeStateStats nodeStateStats;
    /** Whether nodeStateStats was filled in the refresh that made this row. */
    bool fNodeStateStatsAvailable;
};

/** Orders rows by one column, in either direction; columns it does not know leave the order. */
class NodeLessThan
{
public:
    NodeLessThan(int nColumn, Qt::SortOrder fOrder) : column(nColumn), order(fOrder) {}
    bool operator()(const CNodeCombinedStats& left, const CNodeCombinedStats& right) const;

private:
    int column;
    Qt::SortOrder order;
};

/**
 * The connected peers as a table (address, version, ping time) for the debug window. Each
 * refresh takes a snapshot of the peer list; the node's locks are only ever tried, first
 * cs_vNodes (busy: the whole refresh is skipped and the rows stay), then, after releasing it,
 * cs_main (busy: the rows come without their chain-side state). Sorting is stable, so peers that
 * compare equal keep the peer list's order from one refresh to the next; indexes a view keeps
 * follow their peer to its new row and become invalid once it has left. GUI thread only.
 */
class PeerTableModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    enum ColumnIndex {
        Address = 0,
        Subversion = 1,
        Ping = 2
    };

    explicit PeerTableModel(ClientModel* parent = nullptr);
    ~PeerTableModel() override;

    /** Row idx's snapshot, or null out of range; valid until the next refresh. */
    const CNodeCombinedStats* getNodeStats(int idx);
    /** The row of the peer with that id in the current snapshot, or -1. */
    int getRowByNodeId(NodeId nodeid);
    void startAutoRefresh();
    void stopAutoRefresh();

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    void sort(int column, Qt::SortOrder order) override;

public Q_SLOTS:
    void refresh();

private:
    ClientModel* clientModel;
    QStringList columns;
    std::unique_ptr<PeerTablePriv> priv;
    QTimer* timer;
};

#endif // TOLVA_QT_PEERTABLEMODEL_H
