/*
 * Exercises the GUI's client model: its getters, the node's notices on their way to Qt signals,
 * and its periodic polls. Most tests run a model without a node and raise the notices by hand,
 * often from another thread, then pump the event loop until the queued signals arrive at the
 * spies. The last test starts a regtest node in a process of its own and checks that each change
 * is signalled once and that a held cs_main never stalls the GUI thread. The node's flags,
 * warnings and hooks are global, so the tests put back what they change.
 */
#include "qt/clientmodel.h"
#include "qt/peertablemodel.h"

#include "qt_node_fixture.h"
#include "test/node_harness.h"

#include "chainparams.h"
#include "db.h"
#include "main.h"
#include "masternode-sync.h"
#include "net.h"
#include "ui_interface.h"
#include "util.h"
#include "walletdb.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QThread>

#include <cerrno>
#include <memory>
#include <sstream>
#include <thread>
#include <utility>
#include <vector>

namespace {

/** Fails with a reason unless the condition holds. */
#define REQUIRE(cond, why)                                                     \
    do {                                                                       \
        if (!(cond)) {                                                         \
            std::ostringstream ss_;                                            \
            ss_ << why;                                                        \
            strWhy = ss_.str() + " (line " + std::to_string(__LINE__) + ")"; \
            return false;                                                      \
        }                                                                      \
    } while (0)

} // namespace

TEST(ClientModel, WithoutANodeTheGettersDescribeAnEmptyChain)
{
    ClientModel model(nullptr);
    // With no tip there is no height, hence -1 and not 0, which is the genesis block's height. The
    // date falls back to that of the genesis block.
    EXPECT_EQ(-1, model.getNumBlocks());
    EXPECT_EQ(QDateTime::fromTime_t(Params().GenesisBlock().GetBlockTime()), model.getLastBlockDate());
    EXPECT_EQ(0, model.getNumConnections());
    EXPECT_EQ(BLOCK_SOURCE_NONE, model.getBlockSource());
    EXPECT_EQ("Total: 0 (VMX compatible: 0 / Enabled: 0)", model.getMasternodeCountString().toStdString());
    EXPECT_NE(nullptr, model.getPeerTableModel());
    // As a child of the model, the peer table is deleted along with it by Qt.
    EXPECT_EQ(&model, model.getPeerTableModel()->parent());
    EXPECT_FALSE(model.formatFullVersion().isEmpty());
    EXPECT_FALSE(model.clientName().isEmpty());
    EXPECT_FALSE(model.formatClientStartupTime().isEmpty());
}

TEST(ClientModel, ConnectionCountsByDirectionAndBlockSource)
{
    ClientModel model(nullptr);
    // The flag marks an incoming peer: two in and one out give the counts below, and a mask with
    // both directions gives 3. The peers must stay in scope to the end of the test, because the
    // last row of the second table needs a connection: without one the source is
    // BLOCK_SOURCE_NONE, as in the test before.
    CListedPeer in1("10.0.0.1:1", true), in2("10.0.0.2:1", true), out("10.0.0.3:1", false);
    const struct {
        unsigned int nFlags;
        int nWant;
    } counts[] = {{CONNECTIONS_NONE, 0}, {CONNECTIONS_IN, 2}, {CONNECTIONS_OUT, 1}, {CONNECTIONS_ALL, 3}};
    for (const auto& c : counts)
        EXPECT_EQ(c.nWant, model.getNumConnections(c.nFlags)) << c.nFlags;

    // Reindexing wins over importing, importing over the network.
    const struct {
        bool fReindex;
        bool fImporting;
        BlockSource want;
    } sources[] = {
        {true, true, BLOCK_SOURCE_REINDEX},
        {true, false, BLOCK_SOURCE_REINDEX},
        {false, true, BLOCK_SOURCE_DISK},
        {false, false, BLOCK_SOURCE_NETWORK},
    };
    for (const auto& s : sources) {
        fReindex = s.fReindex;
        fImporting = s.fImporting;
        EXPECT_EQ(s.want, model.getBlockSource()) << s.fReindex << s.fImporting;
    }
    // These are globals of the node; left set, they would change the block source seen by later
    // tests in this process.
    fReindex = false;
    fImporting = false;
}

TEST(ClientModel, NodeNoticesFromOtherThreadsArriveQueuedOnTheGuiThread)
{
    ClientModel model(nullptr);
    QSignalSpy spyAlerts(&model, &ClientModel::alertsChanged);
    QSignalSpy spyMessage(&model, &ClientModel::message);
    QSignalSpy spyProgress(&model, &ClientModel::showProgress);
    QSignalSpy spyConnections(&model, &ClientModel::numConnectionsChanged);
    // Records the thread on which the signal is emitted. The lambda is connected without a
    // receiver object, so Qt calls it directly on the emitting thread rather than queueing it.
    QThread* pEmitThread = nullptr;
    QObject::connect(&model, &ClientModel::showProgress, [&pEmitThread]() { pEmitThread = QThread::currentThread(); });

    std::thread node([]() {
        // An alert that is not stored (as after its removal), an update and a deletion: each
        // only refreshes the warnings, none is shown as a message.
        uiInterface.NotifyAlertChanged(uint256(std::string("01")), CT_NEW);
        uiInterface.NotifyAlertChanged(uint256(std::string("02")), CT_UPDATED);
        uiInterface.NotifyAlertChanged(uint256(std::string("03")), CT_DELETED);
        uiInterface.ShowProgress("Rescanning...", 42);
        uiInterface.NotifyNumConnectionsChanged(7);
    });
    // Once joined, every notice has been raised, while this thread has not yet run its event loop.
    // A count above zero at this point would mean a signal was emitted on the node's thread.
    node.join();
    // Nothing happened on the node's thread.
    EXPECT_EQ(0, spyAlerts.count());
    EXPECT_EQ(0, spyProgress.count());
    EXPECT_EQ(0, spyConnections.count());

    // The connection count is raised last, and queued events are delivered in the order they were
    // posted, so once it arrives the alerts and the progress have arrived too.
    EXPECT_TRUE(PumpUntil([&]() { return spyConnections.count() > 0; }));
    // One refresh for each of the three alert notices; they are not merged.
    EXPECT_EQ(3, spyAlerts.count());
    EXPECT_EQ(0, spyMessage.count());
    ASSERT_EQ(1, spyProgress.count());
    EXPECT_EQ("Rescanning...", spyProgress[0][0].toString().toStdString());
    EXPECT_EQ(42, spyProgress[0][1].toInt());
    EXPECT_EQ(QCoreApplication::instance()->thread(), pEmitThread);
    ASSERT_EQ(1, spyConnections.count());
    EXPECT_EQ(7, spyConnections[0][0].toInt());
}

TEST(ClientModel, DestroyedModelIsNoLongerReached)
{
    { ClientModel model(nullptr); }
    // The handlers went with the model: raising the notices finds nobody.
    EXPECT_TRUE(uiInterface.NotifyNumConnectionsChanged.empty());
    // empty() is true only if nobody at all is connected, so this also relies on no other test
    // leaving a handler behind.
    EXPECT_TRUE(uiInterface.NotifyAlertChanged.empty());
    EXPECT_TRUE(uiInterface.ShowProgress.empty());
    EXPECT_TRUE(uiInterface.NotifyWarningsChanged.empty());
}

TEST(ClientModel, AWalletFileFailureIsShownUntilWritesReachTheDiskAgain)
{
    // Both calls reset global state, so that the test starts with neither a failure nor a warning
    // pending.
    NoteWalletFileWritten();
    strMiscWarning.clear();
    ClientModel model(nullptr);
    QSignalSpy spyAlerts(&model, &ClientModel::alertsChanged);
    std::vector<std::pair<std::string, unsigned int>> vShown;
    // The scoped connection ends with the test, which it must, because the handler writes to the
    // local vShown.
    boost::signals2::scoped_connection connShown = uiInterface.ThreadSafeMessageBox.connect(
        [&vShown](const std::string& strMessage, const std::string&, unsigned int nStyle) {
            vShown.emplace_back(strMessage, nStyle);
            return false;
        });
    // Hooks the failure notice up to the GUI's message path; it is cleared at the end so that
    // later tests raise nothing through it.
    fnWalletFileFailureNotice = &TellWalletFileFailure;

    // Raised where the write failed, on a thread of the node's.
    std::thread([] { NoteWalletFileFailure("write of wallet.dat: No space left on device", ENOSPC); }).join();
    ASSERT_TRUE(PumpUntil([&]() { return spyAlerts.count() > 0; }));
    // The signal carries the whole warning text, and the same text must be returned by
    // getStatusBarWarnings and shown in the box. The error code ENOSPC is what appears in it as
    // "the disk is full".
    const QString strShown = spyAlerts.last()[0].toString();
    EXPECT_TRUE(strShown.contains("write of wallet.dat")) << strShown.toStdString();
    EXPECT_TRUE(strShown.contains("the disk is full")) << strShown.toStdString();
    EXPECT_EQ(strShown, model.getStatusBarWarnings());
    // Shown at once, without waiting for an answer: the failing write may hold the wallet's lock.
    ASSERT_EQ(vShown.size(), 1u);
    EXPECT_EQ(QString::fromStdString(vShown[0].first), strShown);
    EXPECT_FALSE(vShown[0].second & CClientUIInterface::STYLE_MODAL);

    // A later failure while the first is shown adds nothing; a write that reaches the disk ends it.
    std::thread([] { NoteWalletFileFailure("checkpoint of wallet.dat: No space left on device", ENOSPC); }).join();
    // Counted after the second failure and before the write, so that the wait below ends only with
    // an alert that follows this point.
    const int nAlerts = spyAlerts.count();
    std::thread([] { NoteWalletFileWritten(); }).join();
    ASSERT_TRUE(PumpUntil([&]() { return spyAlerts.count() > nAlerts; }));
    // An empty text is the signal that the warning is over.
    EXPECT_EQ(spyAlerts.last()[0].toString(), QString());
    EXPECT_TRUE(model.getStatusBarWarnings().isEmpty());
    EXPECT_EQ(vShown.size(), 1u);
    fnWalletFileFailureNotice = nullptr;
}

TEST(ClientModel, PollsOnARegtestNodeSignalOncePerChangeAndNeverWaitForTheChainLock)
{
    // The body reports through its return value and strWhy instead of gtest's ASSERT macros, which
    // return void and so cannot be used in a lambda returning bool; REQUIRE takes their place.
    ExpectInOwnProcess([](const std::string& strDataDir, std::string& strWhy) {
        // Lite mode: no maintenance thread, so the masternode sync moves only when the test moves it.
        CNodeHarness node(strDataDir, {{"-disablewallet", "1"}, {"-litemode", "1"}});
        REQUIRE(node.Start(), "node did not start: " << node.LastError());
        // While an import runs, the block source would be the disk, and the check for the network
        // near the end would fail.
        REQUIRE(CNodeHarness::WaitForImport(), "import did not end");

        // Held by pointer so that it can be destroyed before the node stops.
        std::unique_ptr<ClientModel> model(new ClientModel(nullptr));
        QSignalSpy spyBlocks(model.get(), &ClientModel::numBlocksChanged);
        QSignalSpy spyBytes(model.get(), &ClientModel::bytesChanged);
        QSignalSpy spyMasternodes(model.get(), &ClientModel::strMasternodesChanged);
        QSignalSpy spyConnections(model.get(), &ClientModel::numConnectionsChanged);

        // The first tick reports the genesis tip once (the sync stage was not seen yet); quiet
        // ticks after it report nothing but the byte totals.
        REQUIRE(PumpUntil([&]() { return spyBlocks.count() > 0 && spyMasternodes.count() > 0; }), "no first tick");
        PumpFor(700);
        REQUIRE(spyBlocks.count() == 1, "blocks signalled " << spyBlocks.count() << " times for the genesis tip");
        REQUIRE(spyBlocks[0][0].toInt() == 0, "first height " << spyBlocks[0][0].toInt());
        // Proves that the polls kept running during the pause; otherwise a single block signal
        // could just mean that no second tick had come.
        REQUIRE(spyBytes.count() >= 2, "byte totals not polled");
        REQUIRE(spyMasternodes.count() == 1, "masternode text signalled " << spyMasternodes.count() << " times");
        REQUIRE(spyMasternodes[0][0].toString() == "Total: 0 (VMX compatible: 0 / Enabled: 0)",
                spyMasternodes[0][0].toString().toStdString());

        // A new block: once.
        REQUIRE(CNodeHarness::MineBlock(), "block refused");
        REQUIRE(PumpUntil([&]() { return spyBlocks.count() > 1; }), "new block not signalled");
        // Waiting on after the signal gives a repeated one time to show up.
        PumpFor(700);
        REQUIRE(spyBlocks.count() == 2 && spyBlocks[1][0].toInt() == 1, "after one block: " << spyBlocks.count());

        // A new masternode sync stage, same height: once.
        {
            LOCK(cs_main);
            // The height stays at 1, so this signal can come only from the change of stage. The
            // reset below is a change of stage as well.
            masternodeSync.RequestedMasternodeAssets = SYNC_LIST;
        }
        REQUIRE(PumpUntil([&]() { return spyBlocks.count() > 2; }), "sync stage not signalled");
        PumpFor(700);
        REQUIRE(spyBlocks.count() == 3 && spyBlocks[2][0].toInt() == 1, "after the stage: " << spyBlocks.count());
        {
            LOCK(cs_main);
            masternodeSync.Reset();
        }
        REQUIRE(PumpUntil([&]() { return spyBlocks.count() > 3; }), "stage reset not signalled");

        // Another thread holds cs_main and moves the tip meanwhile: the polls neither signal nor
        // wait (the GUI thread keeps running ticks, and calls the poll itself, while it is held).
        const int nBlocksBefore = spyBlocks.count();
        {
            // Atomic because it is written on the holder's thread and read on this one.
            std::atomic<bool> fMined{false};
            CLockHolder holder(cs_main, [&fMined]() { fMined = CNodeHarness::MineBlock(); });
            REQUIRE(fMined, "block refused under the holder");
            const int nBytesBefore = spyBytes.count();
            PumpFor(800);
            // Calls both polls directly as well, so the check does not depend on a timer firing
            // while the lock is held.
            model->updateTimer();
            model->updateMnTimer();
            REQUIRE(spyBlocks.count() == nBlocksBefore, "blocks signalled while cs_main was held");
            // Quiet ticks do report byte totals, so none at all shows that a tick gives up
            // entirely when it cannot get the lock.
            REQUIRE(spyBytes.count() == nBytesBefore, "bytes signalled while cs_main was held");
            REQUIRE(holder.Release(), "the GUI thread waited for cs_main");
        }
        REQUIRE(PumpUntil([&]() { return spyBlocks.count() > nBlocksBefore; }), "no tick after the release");
        PumpFor(700);
        // The tip that moved from 1 to 2 under the lock is not lost: the next tick that gets the
        // lock reports it, once.
        REQUIRE(spyBlocks.count() == nBlocksBefore + 1, "after the release: " << spyBlocks.count() - nBlocksBefore);
        REQUIRE(spyBlocks.last()[0].toInt() == 2, "height after the release " << spyBlocks.last()[0].toInt());
        REQUIRE(model->getNumBlocks() == 2, "getNumBlocks " << model->getNumBlocks());
        REQUIRE(model->getLastBlockDate().toTime_t() > (uint)Params().GenesisBlock().GetBlockTime(), "tip time");

        // Peers joining: the network thread announces the count, the model passes it on.
        {
            CListedPeer a("10.0.0.1:1", true), b("10.0.0.2:1", false);
            // Waits for the last value to be 2, since the count may be announced as 1 on the way.
            REQUIRE(PumpUntil([&]() { return spyConnections.count() > 0 && spyConnections.last()[0].toInt() == 2; }),
                    "peer count not announced");
            REQUIRE(model->getNumConnections() == 2, "connections " << model->getNumConnections());
            REQUIRE(model->getBlockSource() == BLOCK_SOURCE_NETWORK, "block source");
        }
        // Both peers left the list at the end of the block above, so the count has to return to 0.
        REQUIRE(PumpUntil([&]() { return spyConnections.last()[0].toInt() == 0; }), "peers leaving not announced");

        // The model goes first, so that no poll or handler of its own runs while the node shuts
        // down.
        model.reset();
        node.Stop();
        strWhy = "all polls as expected";
        return true;
    });
}
