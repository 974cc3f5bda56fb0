#ifndef TOLVA_QT_RPCCONSOLE_H
#define TOLVA_QT_RPCCONSOLE_H

#include "json/json_spirit_value.h"
#include "net.h"

#include <QDialog>
#include <QItemSelection>
#include <QObject>
#include <QString>
#include <QStringList>

class ClientModel;
struct CNodeCombinedStats;

namespace Ui
{
class RPCConsole;
}

QT_BEGIN_NAMESPACE
class QEvent;
class QThread;
class QHideEvent;
class QResizeEvent;
class QShowEvent;
QT_END_NAMESPACE

/**
 * Runs console lines against the process's command table, one at a time, on the console's
 * worker thread; every line that holds a word gets exactly one reply. Has no state of its own.
 */
class RPCExecutor : public QObject
{
    Q_OBJECT

public:
    /** How a result is shown: nothing for null, a string bare, anything else as indented JSON. */
    static QString formatResult(const json_spirit::Value& result);
    /** How a thrown error object is shown: its message and code, or the raw object. */
    static QString formatError(const json_spirit::Object& objError);

public Q_SLOTS:
    void request(const QString& command);

Q_SIGNALS:
    void reply(int category, const QString& command);
};

/**
 * The debug window ("Tools window"): node information, the RPC console, the traffic graph,
 * the peer list with its detail panel and the wallet-repair restart buttons.
 *
 * GUI thread only; the console's executor lives on a thread of its own and gets lines through
 * queued signals. The client model is not owned; set it to null before deleting it.
 */
class RPCConsole : public QDialog
{
    Q_OBJECT

public:
    enum MessageClass {
        MC_ERROR = 0,
        MC_DEBUG,
        CMD_REQUEST,
        CMD_REPLY,
        CMD_ERROR,
    };

    /** Most lines kept in the console's history. */
    static constexpr int CONSOLE_HISTORY = 50;

    explicit RPCConsole(QWidget* parent = nullptr);
    ~RPCConsole() override;

    RPCConsole(const RPCConsole&) = delete;
    RPCConsole& operator=(const RPCConsole&) = delete;

    void setClientModel(ClientModel* model);

    /** The history, oldest first. */
    const QStringList& getHistory() const { return history; }
    int getHistoryPosition() const { return historyPtr; }

    /** "cmd-request", "cmd-reply", "cmd-error" or "misc". */
    static QString categoryClass(int category);
    /** A byte count as "%1 B", "%1 KB", "%1 MB" or "%1 GB", truncated. */
    static QString FormatBytes(quint64 bytes);
    /**
     * The command line of a repair restart: programArgs without the program path and without
     * any argument that is exactly one of the repair options, then option.
     */
    static QStringList repairArguments(const QStringList& programArgs, const QString& option);

protected:
    bool eventFilter(QObject* obj, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

public Q_SLOTS:
    void clear();
    void message(int category, const QString& message, bool html = false);
    void setNumConnections(int count);
    void setNumBlocks(int count);
    void setMasternodeCount(const QString& strMasternodes);
    void updateTrafficStats(quint64 totalBytesIn, quint64 totalBytesOut);
    void browseHistory(int offset);
    void scrollToEnd();
    void peerSelected(const QItemSelection& selected, const QItemSelection& deselected);
    void peerLayoutChanged();

    void showInfo();
    void showConsole();
    void showNetwork();
    void showPeers();
    void showRepair();
    void showConfEditor();
    void showMNConfEditor();
    void showBackups();

    void walletSalvage();
    void walletRescan();
    void walletZaptxes1();
    void walletZaptxes2();
    void walletUpgrade();
    void walletReindex();

    void reject() override;

private Q_SLOTS:
    void on_lineEdit_returnPressed();
    void on_tabWidget_currentChanged(int index);
    void on_openDebugLogfileButton_clicked();
    void on_sldGraphRange_valueChanged(int value);

Q_SIGNALS:
    void stopExecutor();
    void cmdRequest(const QString& command);
    /** The new command line of a restart, program path excluded. */
    void handleRestart(QStringList args);

private:
    void startExecutor();
    void setTrafficGraphRange(int mins);
    void updateNodeDetail(const CNodeCombinedStats* stats);
    /** Asks before a repair restart, naming what it does; then restarts with the option. */
    void confirmRepair(const QString& option, const QString& strWhat);
    void buildParameterlist(const QString& arg);

    Ui::RPCConsole* ui;
    /** Runs the executor; a child of this window, stopped and joined by its destructor. */
    QThread* executorThread = nullptr;
    ClientModel* clientModel = nullptr;
    QStringList history;
    int historyPtr = 0;
    NodeId cachedNodeid = -1;
};

#endif // TOLVA_QT_RPCCONSOLE_H
