#include "qt/clientmodel.h"
#include "qt/peertablemodel.h"

#include "qt_node_fixture.h"

#include "main.h"
#include "net.h"

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QPersistentModelIndex>

#include <memory>
#include <string>
#include <vector>

namespace {

/** The address column of every row, top to bottom. */
std::vector<std::string> Column0(PeerTableModel& model)
{
    std::vector<std::string> v;
    for (int row = 0; row < model.rowCount(); row++)
        v.push_back(model.data(model.index(row, PeerTableModel::Address), Qt::DisplayRole).toString().toStdString());
    return v;
}

/** Chain-side state for peers, as the running node keeps it, for the length of a test. */
class NodeStateScope
{
public:
    NodeStateScope() { RegisterNodeSignals(GetNodeSignals()); }
    ~NodeStateScope() { UnregisterNodeSignals(GetNodeSignals()); }
};

} // namespace

TEST(PeerTableModel, EmptyWithoutPeers)
{
    ClientModel client(nullptr);
    PeerTableModel& model = *client.getPeerTableModel();
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    EXPECT_EQ(0, model.rowCount());
    EXPECT_EQ(3, model.columnCount());
    for (NodeId id : {-1, 0, 1, 1000})
        EXPECT_EQ(-1, model.getRowByNodeId(id));
    EXPECT_EQ(nullptr, model.getNodeStats(0));
    EXPECT_EQ(nullptr, model.getNodeStats(-1));
    EXPECT_FALSE(model.index(0, 0).isValid());
    const char* titles[] = {"Address/Hostname", "Version", "Ping Time"};
    for (int i = 0; i < 3; i++)
        EXPECT_EQ(titles[i], model.headerData(i, Qt::Horizontal, Qt::DisplayRole).toString().toStdString());
    EXPECT_FALSE(model.headerData(3, Qt::Horizontal, Qt::DisplayRole).isValid());
    EXPECT_FALSE(model.headerData(0, Qt::Vertical, Qt::DisplayRole).isValid());
}

TEST(PeerTableModel, SortsStablyWhilePeersJoinAndLeave)
{
    ClientModel client(nullptr);
    PeerTableModel& model = *client.getPeerTableModel();
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);

    // List order a, b, c, d. Sub-versions differ by case in their first differing letter; b and
    // d ping alike, so they keep the list's order whichever way the pings are sorted.
    std::unique_ptr<CListedPeer> a(new CListedPeer("c.example:1", true, "/TLX:1.0/", 300000));
    std::unique_ptr<CListedPeer> b(new CListedPeer("a.example:1", false, "/tlx:1.0/", 100000));
    std::unique_ptr<CListedPeer> c(new CListedPeer("d.example:1", true, "/TLX:0.9/", 500000));
    std::unique_ptr<CListedPeer> d(new CListedPeer("b.example:1", false, "/Tlx:2.0/", 100000));
    model.refresh();
    EXPECT_EQ((std::vector<std::string>{"c.example:1", "a.example:1", "d.example:1", "b.example:1"}), Column0(model));

    struct Case {
        int nColumn;
        Qt::SortOrder order;
        std::vector<std::string> vWant;
    };
    const Case cases[] = {
        {PeerTableModel::Address, Qt::AscendingOrder, {"a.example:1", "b.example:1", "c.example:1", "d.example:1"}},
        {PeerTableModel::Address, Qt::DescendingOrder, {"d.example:1", "c.example:1", "b.example:1", "a.example:1"}},
        // "/TLX:0.9/" < "/TLX:1.0/" < "/Tlx:2.0/" < "/tlx:1.0/": capitals first, byte by byte.
        {PeerTableModel::Subversion, Qt::AscendingOrder, {"d.example:1", "c.example:1", "b.example:1", "a.example:1"}},
        {PeerTableModel::Subversion, Qt::DescendingOrder, {"a.example:1", "b.example:1", "c.example:1", "d.example:1"}},
        {PeerTableModel::Ping, Qt::AscendingOrder, {"a.example:1", "b.example:1", "c.example:1", "d.example:1"}},
        {PeerTableModel::Ping, Qt::DescendingOrder, {"d.example:1", "c.example:1", "a.example:1", "b.example:1"}},
        // A column without an order leaves the list's.
        {7, Qt::AscendingOrder, {"c.example:1", "a.example:1", "d.example:1", "b.example:1"}},
    };
    for (const Case& cs : cases) {
        model.sort(cs.nColumn, cs.order);
        EXPECT_EQ(cs.vWant, Column0(model)) << "column " << cs.nColumn << " order " << cs.order;
        model.refresh();
        EXPECT_EQ(cs.vWant, Column0(model)) << "again, column " << cs.nColumn << " order " << cs.order;
    }

    // Sorted by ping: a peer joins between the others, one leaves; a view's index on a peer
    // follows it, and one on the peer that left becomes invalid.
    model.sort(PeerTableModel::Ping, Qt::AscendingOrder);
    const int rowC = model.getRowByNodeId(c->pnode->GetId());
    ASSERT_EQ(3, rowC);
    QPersistentModelIndex idxC(model.index(rowC, PeerTableModel::Ping));
    QPersistentModelIndex idxB(model.index(model.getRowByNodeId(b->pnode->GetId()), PeerTableModel::Address));
    std::unique_ptr<CListedPeer> e(new CListedPeer("e.example:1", true, "/TLX:1.0/", 200000));
    a.reset();
    model.refresh();
    // Pings b 100, d 100, e 200, c 500 ms: b and d keep their list order.
    EXPECT_EQ((std::vector<std::string>{"a.example:1", "b.example:1", "e.example:1", "d.example:1"}), Column0(model));
    EXPECT_EQ(3, model.getRowByNodeId(c->pnode->GetId()));
    EXPECT_EQ(2, model.getRowByNodeId(e->pnode->GetId()));
    ASSERT_TRUE(idxC.isValid());
    EXPECT_EQ(c->pnode->GetId(), model.getNodeStats(idxC.row())->nodeStats.nodeid);
    EXPECT_EQ(PeerTableModel::Ping, idxC.column());
    ASSERT_TRUE(idxB.isValid());
    EXPECT_EQ("a.example:1", idxB.data().toString().toStdString());

    b.reset();
    model.refresh();
    EXPECT_FALSE(idxB.isValid());
    EXPECT_EQ(3, model.rowCount());
    for (int row = 0; row < model.rowCount(); row++)
        EXPECT_EQ(row, model.getRowByNodeId(model.getNodeStats(row)->nodeStats.nodeid));
    EXPECT_EQ(nullptr, model.getNodeStats(3));
}

TEST(PeerTableModel, CellsAreReadOnlyAndPingIsRightAligned)
{
    ClientModel client(nullptr);
    PeerTableModel& model = *client.getPeerTableModel();
    CListedPeer p("x.example:1", true, "/TLX:1.0/", 250000);
    model.refresh();
    ASSERT_EQ(1, model.rowCount());
    EXPECT_EQ("250 ms", model.data(model.index(0, PeerTableModel::Ping), Qt::DisplayRole).toString().toStdString());
    EXPECT_EQ("/TLX:1.0/", model.data(model.index(0, PeerTableModel::Subversion), Qt::DisplayRole).toString().toStdString());
    for (int col = 0; col < 3; col++) {
        const QModelIndex idx = model.index(0, col);
        EXPECT_EQ(Qt::ItemIsSelectable | Qt::ItemIsEnabled, model.flags(idx)) << col;
        const QVariant align = model.data(idx, Qt::TextAlignmentRole);
        if (col == PeerTableModel::Ping) {
            EXPECT_EQ(int(Qt::AlignRight | Qt::AlignVCenter), align.toInt());
        } else {
            EXPECT_FALSE(align.isValid()) << col;
        }
    }
    EXPECT_EQ(Qt::NoItemFlags, model.flags(QModelIndex()));
    EXPECT_FALSE(model.data(QModelIndex(), Qt::DisplayRole).isValid());
}

TEST(PeerTableModel, BusyLocksAreSkippedNotWaitedFor)
{
    NodeStateScope nodeState;
    ClientModel client(nullptr);
    PeerTableModel& model = *client.getPeerTableModel();
    std::unique_ptr<CListedPeer> a(new CListedPeer("a.example:1", true, "/TLX:1.0/", 100000));
    model.refresh();
    ASSERT_EQ(1, model.rowCount());
    EXPECT_TRUE(model.getNodeStats(0)->fNodeStateStatsAvailable);
    EXPECT_EQ(-1, model.getNodeStats(0)->nodeStateStats.nSyncHeight);

    // cs_main busy: peers still update, without their chain-side state.
    {
        // Made before the lock is taken: a new peer's chain-side state is set up under cs_main.
        CListedPeer b("b.example:1", false);
        CLockHolder holder(cs_main);
        a->pnode->nPingUsecTime = 400000;
        model.refresh();
        EXPECT_EQ(2, model.rowCount());
        EXPECT_EQ("400 ms", model.data(model.index(0, PeerTableModel::Ping), Qt::DisplayRole).toString().toStdString());
        for (int row = 0; row < 2; row++)
            EXPECT_FALSE(model.getNodeStats(row)->fNodeStateStatsAvailable) << row;
        EXPECT_TRUE(holder.Release()) << "the refresh waited for cs_main";
    }

    // cs_vNodes busy: the whole refresh is skipped and the rows stay as they were, although a
    // peer joined meanwhile.
    model.refresh();
    ASSERT_EQ(1, model.rowCount());
    CNode* pnodeNew = new CNode(INVALID_SOCKET, CAddress(CService("127.0.0.1", 1)), "0.example:1", false);
    pnodeNew->AddRef();
    {
        CLockHolder holder(cs_vNodes, [pnodeNew]() { vNodes.push_back(pnodeNew); });
        model.sort(PeerTableModel::Address, Qt::AscendingOrder);
        EXPECT_EQ(1, model.rowCount());
        EXPECT_EQ(0, model.getRowByNodeId(a->pnode->GetId()));
        EXPECT_EQ(-1, model.getRowByNodeId(pnodeNew->GetId()));
        EXPECT_TRUE(holder.Release()) << "the refresh waited for cs_vNodes";
    }
    model.refresh();
    EXPECT_EQ(2, model.rowCount());
    EXPECT_EQ(0, model.getRowByNodeId(pnodeNew->GetId()));
    {
        LOCK(cs_vNodes);
        vNodes.erase(std::remove(vNodes.begin(), vNodes.end(), pnodeNew), vNodes.end());
    }
    pnodeNew->Release();
    delete pnodeNew;
}
