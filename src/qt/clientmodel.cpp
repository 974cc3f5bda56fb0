/*
 * Passes the node's state on to the GUI thread as Qt signals and simple getters. Node notices are
 * bound to free handler functions that do nothing but queue a call to a slot of the model, so the
 * slot runs later on the model's own thread. What has no notice is polled by two timers, which
 * compare fresh values with cached ones and signal a change. The constructor subscribes as its
 * last step and the destructor unsubscribes first, because the node's signals hold a plain pointer
 * to the model.
 */
#include "clientmodel.h"

#include "peertablemodel.h"

#include "alert.h"
#include "blockcheck.h"
#include "chainparams.h"
#include "checkpoints.h"
#include "clientversion.h"
#include "main.h"
#include "masternode-sync.h"
#include "masternodeman.h"
#include "net.h"
#include "sync.h"
#include "ui_interface.h"
#include "util.h"
#include "utilstrencodings.h"
#include "warnings.h"

#include <algorithm>

#include <QDebug>
#include <QMetaObject>
#include <QTimer>

#include <boost/bind/bind.hpp>

/** When the program was loaded, before main runs. */
static const int64_t nClientStartupTime = GetTime();

// The last masternode sync stage and request attempt the poll saw; shared by every model, as
// the sync they describe is the process's one.
static int prevAssets = -1;
// Both start at -1, so the first poll that gets the lock reports the sync state unless it is
// itself -1.
static int prevAttempt = -1;

namespace {

// Milliseconds between ticks. A tick that finds cs_main taken is dropped, so the real gap between
// updates can be a multiple of this.
const int POLL_INTERVAL_MS = 250;
const int MN_POLL_INTERVAL_MS = 1000;

// The node's notices arrive on node threads; each handler only posts to the model's thread.

void NotifyNumConnectionsChanged(ClientModel* clientmodel, int newNumConnections)
{
    // The slot is looked up by its text name and argument types at run time. After a rename or a
    // changed parameter this still compiles, but the call no longer arrives.
    QMetaObject::invokeMethod(clientmodel, "updateNumConnections", Qt::QueuedConnection,
                              Q_ARG(int, newNumConnections));
}

void NotifyAlertChanged(ClientModel* clientmodel, const uint256& hash, ChangeType status)
{
    // The hash travels as hex text and the status as int, types that Qt can store in a queued call
    // without registration; updateAlert turns the text back into a hash.
    qDebug() << "NotifyAlertChanged : " + QString::fromStdString(hash.GetHex()) + " status=" + QString::number(status);
    QMetaObject::invokeMethod(clientmodel, "updateAlert", Qt::QueuedConnection,
                              Q_ARG(QString, QString::fromStdString(hash.GetHex())), Q_ARG(int, status));
}

void NotifyWarningsChanged(ClientModel* clientmodel)
{
    // No alert changed: the update only reads the warnings again.
    QMetaObject::invokeMethod(clientmodel, "updateAlert", Qt::QueuedConnection, Q_ARG(QString, QString()),
                              Q_ARG(int, CT_UPDATED));
}

void ShowProgress(ClientModel* clientmodel, const std::string& title, int nProgress)
{
    // The title is copied into a QString before the call is queued, since the reference is good
    // only while the node's signal is running.
    QMetaObject::invokeMethod(clientmodel, "showProgress", Qt::QueuedConnection,
                              Q_ARG(QString, QString::fromStdString(title)), Q_ARG(int, nProgress));
}

} // namespace

// The timers are children of the model, so Qt deletes them with it. Subscribing comes last: a
// notice can arrive on another thread at once, and the members should be set by then.
ClientModel::ClientModel(OptionsModel* optionsModelIn, QObject* parent)
    : QObject(parent), optionsModel(optionsModelIn), peerTableModel(nullptr), pollTimer(nullptr), pollMnTimer(nullptr)
{
    peerTableModel = new PeerTableModel(this);

    pollTimer = new QTimer(this);
    connect(pollTimer, &QTimer::timeout, this, &ClientModel::updateTimer);
    pollTimer->start(POLL_INTERVAL_MS);

    pollMnTimer = new QTimer(this);
    connect(pollMnTimer, &QTimer::timeout, this, &ClientModel::updateMnTimer);
    pollMnTimer->start(MN_POLL_INTERVAL_MS);

    subscribeToCoreSignals();
}

ClientModel::~ClientModel()
{
    // The bound handlers hold a raw pointer to this model, so they are cut before its members go.
    // Calls already queued for it are discarded by Qt when the QObject is destroyed.
    unsubscribeFromCoreSignals();
}

int ClientModel::getNumConnections(unsigned int flags) const
{
    LOCK(cs_vNodes);
    if (flags == CONNECTIONS_ALL) return (int)vNodes.size();
    int nNum = 0;
    for (const CNode* pnode : vNodes) {
        // A peer has one direction, so it matches one bit. With three inbound and two outbound
        // peers, CONNECTIONS_IN gives 3, CONNECTIONS_OUT gives 2 and CONNECTIONS_NONE gives 0.
        if (flags & (pnode->fInbound ? CONNECTIONS_IN : CONNECTIONS_OUT)) nNum++;
    }
    return nNum;
}

int ClientModel::getNumBlocks() const
{
    LOCK(cs_main);
    return chainActive.Height();
}

QDateTime ClientModel::getLastBlockDate() const
{
    LOCK(cs_main);
    if (chainActive.Tip()) return QDateTime::fromTime_t(chainActive.Tip()->GetBlockTime());
    return QDateTime::fromTime_t(Params().GenesisBlock().GetBlockTime());
}

double ClientModel::getVerificationProgress() const
{
    LOCK(cs_main);
    return Checkpoints::GuessVerificationProgress(chainActive.Tip());
}

bool ClientModel::canEstimateProgress() const
{
    return Checkpoints::Data().fTransactionsPerDay > 0;
}

int ClientModel::getHighestKnownHeight() const
{
    // The inner block releases cs_main before cs_vNodes is taken, so the two locks are not nested
    // here. A chain at 100, a best header at 120 and a peer that announced 150 give 150; that last
    // figure is the peer's word, not a checked height.
    int nHeight = -1;
    {
        LOCK(cs_main);
        nHeight = chainActive.Height();
        if (pindexBestHeader) nHeight = std::max(nHeight, pindexBestHeader->nHeight);
    }
    LOCK(cs_vNodes);
    for (const CNode* pnode : vNodes)
        nHeight = std::max(nHeight, (int)pnode->nStartingHeight);
    return nHeight;
}

bool ClientModel::inInitialBlockDownload() const
{
    return IsInitialBlockDownload();
}

BlockSource ClientModel::getBlockSource() const
{
    // The order decides when several hold: a reindex hides an import, and both hide the network,
    // even with peers connected.
    if (fReindex) return BLOCK_SOURCE_REINDEX;
    if (fImporting) return BLOCK_SOURCE_DISK;
    if (getNumConnections(CONNECTIONS_ALL) > 0) return BLOCK_SOURCE_NETWORK;
    return BLOCK_SOURCE_NONE;
}

QString ClientModel::getStatusBarWarnings() const
{
    return QString::fromStdString(GetWarnings("statusbar"));
}

QString ClientModel::getMasternodeCountString() const
{
    // The list's entries carry no activity state or protocol version yet, so none of them counts
    // as enabled until the masternode network keeps those.
    const int nEnabledCompatible = 0;
    const int nEnabledMinimum = 0;
    return tr("Total: %1 (VMX compatible: %2 / Enabled: %3)")
        .arg(QString::number(mnodeman.size()))
        .arg(QString::number(nEnabledCompatible))
        .arg(QString::number(nEnabledMinimum));
}

quint64 ClientModel::getTotalBytesRecv() const
{
    return CNode::GetTotalBytesRecv();
}

quint64 ClientModel::getTotalBytesSent() const
{
    return CNode::GetTotalBytesSent();
}

QString ClientModel::formatFullVersion() const
{
    return QString::fromStdString(FormatFullVersion());
}

QString ClientModel::formatBuildDate() const
{
    return QString::fromStdString(CLIENT_DATE);
}

QString ClientModel::clientName() const
{
    return QString::fromStdString(CLIENT_NAME);
}

QString ClientModel::formatClientStartupTime() const
{
    return QDateTime::fromTime_t(nClientStartupTime).toString();
}

// On a missed lock the cached values stay as they were, so the change is still seen by a later
// tick. The height signal also serves as the notice for the flags and the sync stage: at height
// 500, a reindex that ends emits numBlocksChanged(500) again.
void ClientModel::updateTimer()
{
    TRY_LOCK(cs_main, lockMain);
    if (!lockMain) return;

    // getNumBlocks locks cs_main a second time on this thread, which relies on that lock being
    // recursive.
    const int newNumBlocks = getNumBlocks();
    const bool fNewReindexing = fReindex;
    const bool fNewImporting = fImporting;
    const int nAssets = masternodeSync.RequestedMasternodeAssets;
    const int nAttempt = masternodeSync.RequestedMasternodeAttempt;
    if (cachedNumBlocks != newNumBlocks || cachedReindexing != fNewReindexing || cachedImporting != fNewImporting ||
        nAssets != prevAssets || nAttempt != prevAttempt) {
        cachedNumBlocks = newNumBlocks;
        cachedReindexing = fNewReindexing;
        cachedImporting = fNewImporting;
        prevAssets = nAssets;
        prevAttempt = nAttempt;
        Q_EMIT numBlocksChanged(newNumBlocks);
    }

    // Sent on every tick that got the lock, changed or not. lockMain is still held here, so slots
    // connected directly run under cs_main and should be short.
    Q_EMIT bytesChanged(getTotalBytesRecv(), getTotalBytesSent());
}

void ClientModel::updateMnTimer()
{
    TRY_LOCK(cs_main, lockMain);
    if (!lockMain) return;
    const QString newMasternodeCountString = getMasternodeCountString();
    // The finished text is compared rather than the numbers, so any visible difference triggers
    // the signal and an unchanged count stays quiet.
    if (cachedMasternodeCountString != newMasternodeCountString) {
        cachedMasternodeCountString = newMasternodeCountString;
        Q_EMIT strMasternodesChanged(cachedMasternodeCountString);
    }
}

void ClientModel::updateNumConnections(int numConnections)
{
    Q_EMIT numConnectionsChanged(numConnections);
}

void ClientModel::updateAlert(const QString& hash, int status)
{
    // The lookup happens after the queued call arrives, when the alert may no longer be found; a
    // null alert shows no message. The warnings text is sent on for every status, including the
    // empty hash that NotifyWarningsChanged passes.
    if (status == CT_NEW) {
        uint256 hash_256;
        hash_256.SetHex(hash.toStdString());
        const CAlert alert = CAlert::getAlertByHash(hash_256);
        if (!alert.IsNull()) {
            Q_EMIT message(tr("Network Alert"), QString::fromStdString(alert.strStatusBar),
                           CClientUIInterface::STYLE_ICON_ERROR);
        }
    }
    Q_EMIT alertsChanged(getStatusBarWarnings());
}

void ClientModel::subscribeToCoreSignals()
{
    using namespace boost::placeholders;
    // The connections are kept in members so that exactly these four can be cut again, leaving
    // other listeners of the same signals in place.
    connNumConnections = uiInterface.NotifyNumConnectionsChanged.connect(boost::bind(NotifyNumConnectionsChanged, this, _1));
    connAlertChanged = uiInterface.NotifyAlertChanged.connect(boost::bind(NotifyAlertChanged, this, _1, _2));
    connShowProgress = uiInterface.ShowProgress.connect(boost::bind(ShowProgress, this, _1, _2));
    connWarningsChanged = uiInterface.NotifyWarningsChanged.connect(boost::bind(NotifyWarningsChanged, this));
}

void ClientModel::unsubscribeFromCoreSignals()
{
    connNumConnections.disconnect();
    connAlertChanged.disconnect();
    connShowProgress.disconnect();
    connWarningsChanged.disconnect();
}
