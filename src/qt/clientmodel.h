#ifndef TOLVA_QT_CLIENTMODEL_H
#define TOLVA_QT_CLIENTMODEL_H

#include <QDateTime>
#include <QObject>
#include <QString>

#include <boost/signals2/connection.hpp>

#include <cstdint>

class OptionsModel;
class PeerTableModel;

QT_BEGIN_NAMESPACE
class QTimer;
QT_END_NAMESPACE

/** Which peers getNumConnections counts. */
enum NumConnections {
    CONNECTIONS_NONE = 0,
    CONNECTIONS_IN = (1U << 0),
    CONNECTIONS_OUT = (1U << 1),
    CONNECTIONS_ALL = (CONNECTIONS_IN | CONNECTIONS_OUT),
};

/** Where new blocks come from at the moment. */
enum BlockSource {
    BLOCK_SOURCE_NONE,
    BLOCK_SOURCE_REINDEX,
    BLOCK_SOURCE_DISK,
    BLOCK_SOURCE_NETWORK
};

/**
 * The window's view of the running node. It lives on the GUI thread and hides the node's globals
 * and locks behind getters; the node's notices (raised on node threads) reach it only as queued
 * calls, and two timers poll what the node does not announce: the height, the reindex and import
 * flags, the masternode sync stage and the byte totals every 250 ms, the masternode count text
 * every second.
 *
 * The polls never wait for cs_main: they try it and skip the tick when another thread holds it,
 * so the window keeps painting while validation works. The getters that name a lock below wait
 * for it; call them only on the GUI thread, and never while holding a node lock.
 */
class ClientModel : public QObject
{
    Q_OBJECT

public:
    /** optionsModel is not owned and may be null; it must outlive this model. */
    explicit ClientModel(OptionsModel* optionsModel, QObject* parent = nullptr);
    ~ClientModel() override;

    ClientModel(const ClientModel&) = delete;
    ClientModel& operator=(const ClientModel&) = delete;

    OptionsModel* getOptionsModel() const { return optionsModel; }
    PeerTableModel* getPeerTableModel() const { return peerTableModel; }

    /** Under cs_vNodes: the peers whose direction is in flags (a NumConnections value). */
    int getNumConnections(unsigned int flags = CONNECTIONS_ALL) const;
    /** Under cs_main: the active chain's height, -1 for an empty chain. */
    int getNumBlocks() const;
    /** Under cs_main: the tip's time, or the genesis block's without a tip. */
    QDateTime getLastBlockDate() const;
    /** Under cs_main: a guess of the share of the chain's work verified so far, 0 to 1. */
    double getVerificationProgress() const;
    /**
     * Whether the network's checkpoint record can tell the progress: without a rate of
     * transactions a day (test networks) the guess is 1.0 for any chain.
     */
    bool canEstimateProgress() const;
    /**
     * Under cs_main, then cs_vNodes: the highest block height the node knows of: its chain's, its
     * best header's, or one a peer announced on connecting (-1 for none).
     */
    int getHighestKnownHeight() const;
    bool inInitialBlockDownload() const;
    BlockSource getBlockSource() const;
    QString getStatusBarWarnings() const;
    QString getMasternodeCountString() const;

    quint64 getTotalBytesRecv() const;
    quint64 getTotalBytesSent() const;

    QString formatFullVersion() const;
    QString formatBuildDate() const;
    QString clientName() const;
    QString formatClientStartupTime() const;

Q_SIGNALS:
    void numConnectionsChanged(int count);
    void numBlocksChanged(int count);
    void strMasternodesChanged(const QString& strMasternodes);
    void alertsChanged(const QString& warnings);
    void bytesChanged(quint64 totalBytesIn, quint64 totalBytesOut);
    /** A message for the user: title, text and the style bits of the node's message boxes. */
    void message(const QString& title, const QString& message, unsigned int style);
    void showProgress(const QString& title, int nProgress);

public Q_SLOTS:
    void updateTimer();
    void updateMnTimer();
    void updateNumConnections(int numConnections);
    void updateAlert(const QString& hash, int status);

private:
    void subscribeToCoreSignals();
    void unsubscribeFromCoreSignals();

    OptionsModel* optionsModel;
    PeerTableModel* peerTableModel;

    int cachedNumBlocks = 0;
    QString cachedMasternodeCountString;
    bool cachedReindexing = false;
    bool cachedImporting = false;

    QTimer* pollTimer;
    QTimer* pollMnTimer;

    boost::signals2::connection connNumConnections;
    boost::signals2::connection connAlertChanged;
    boost::signals2::connection connShowProgress;
    boost::signals2::connection connWarningsChanged;
};

#endif // TOLVA_QT_CLIENTMODEL_H
