/*
 * Runs the node's debug window: a command console, traffic and peer figures, and restarts for
 * wallet repair. A typed command is echoed to the log and passed by signal to an executor on its
 * own thread, so that a slow call does not freeze the window; the reply comes back by signal and
 * is appended to the log. Figures come from the client model, first when it is set and then
 * through its change signals. The peer panel follows one node id through the peer table's
 * reordering. Repair buttons ask first, then send out a rebuilt argument list by signal.
 */
#include "rpcconsole.h"
#include "ui_debugwindow.h"

#include "clientmodel.h"
#include "guimessagebox.h"
#include "guiutil.h"
#include "peertablemodel.h"

#include "chainparams.h"
#include "consoleline.h"
#include "db.h"
#include "json/json_spirit_writer.h"
#include "rpcclient.h"
#include "rpcserver.h"
#include "util.h"
#include "utiltime.h"

#include <openssl/crypto.h>

#include <QApplication>
#include <QDir>
#include <QHeaderView>
#include <QKeyEvent>
#include <QScrollBar>
#include <QThread>
#include <QTime>
#include <QUrl>

#include <stdexcept>

// The console's pictures are a resource of this library, which the linker would otherwise drop.
static void InitConsoleResources() { Q_INIT_RESOURCE(tolva_console); }

namespace {

const QSize ICON_SIZE(24, 24);

// Each url is a class name that categoryClass() returns, which message() uses as an image source.
// The entry with null pointers ends the loop in clear(), so new pictures go before it.
const struct {
    const char* url;
    const char* source;
} ICON_MAPPING[] = {
    {"cmd-request", ":/icons/tx_input"},
    {"cmd-reply", ":/icons/tx_output"},
    {"cmd-error", ":/icons/tx_output"},
    {"misc", ":/icons/tx_inout"},
    {nullptr, nullptr},
};

const int INITIAL_TRAFFIC_GRAPH_MINS = 30;

const QString SALVAGEWALLET("-salvagewallet");
const QString RESCAN("-rescan");
const QString ZAPTXES1("-zapwallettxes=1");
const QString ZAPTXES2("-zapwallettxes=2");
const QString UPGRADEWALLET("-upgradewallet");
const QString REINDEX("-reindex");

// Must stay below the six strings: objects of one source file are initialized in the order they
// are defined, and the list copies them.
const QStringList REPAIR_OPTIONS{SALVAGEWALLET, RESCAN, ZAPTXES1, ZAPTXES2, UPGRADEWALLET, REINDEX};

} // namespace

QString RPCExecutor::formatResult(const json_spirit::Value& result)
{
    if (result.type() == json_spirit::null_type) return QString();
    if (result.type() == json_spirit::str_type) return QString::fromStdString(result.get_str());
    return QString::fromStdString(json_spirit::write_string(result, true));
}

// An object with the integer code -5 and the message "Invalid address" becomes "Invalid address
// (code -5)". If either is absent or of another type, the whole object is shown as JSON, so that
// no detail is lost.
QString RPCExecutor::formatError(const json_spirit::Object& objError)
{
    const json_spirit::Value& code = json_spirit::find_value(objError, "code");
    const json_spirit::Value& message = json_spirit::find_value(objError, "message");
    if (code.type() == json_spirit::int_type && message.type() == json_spirit::str_type)
        return QString::fromStdString(message.get_str()) + " (code " + QString::number(code.get_int64()) + ")";
    return QString::fromStdString(json_spirit::write_string(json_spirit::Value(objError), false));
}

// Runs on the executor's thread and touches no widget: results leave through the reply signal
// alone. A line without words gets no reply.
void RPCExecutor::request(const QString& command)
{
    std::vector<std::string> args;
    if (!parseCommandLine(args, command.toStdString())) {
        Q_EMIT reply(RPCConsole::CMD_ERROR, QString("Parse error: unbalanced ' or \""));
        return;
    }
    if (args.empty()) return;
    try {
        const std::string strMethod = args[0];
        // The first word is the method and the rest are its parameters as text. The conversion
        // stands inside the try block so that an exception from it becomes an error line too.
        const json_spirit::Array params = RPCConvertValues(strMethod, std::vector<std::string>(args.begin() + 1, args.end()));
        const json_spirit::Value result = tableRPC.execute(strMethod, params);
        Q_EMIT reply(RPCConsole::CMD_REPLY, formatResult(result));
    } catch (const json_spirit::Object& objError) {
        Q_EMIT reply(RPCConsole::CMD_ERROR, formatError(objError));
    } catch (const std::exception& e) {
        Q_EMIT reply(RPCConsole::CMD_ERROR, QString("Error: ") + QString::fromStdString(e.what()));
    } catch (...) {
        // Nothing may leave the executor: the console must stay usable.
        Q_EMIT reply(RPCConsole::CMD_ERROR, QString("Error: unknown failure"));
    }
}

RPCConsole::RPCConsole(QWidget* parent) : QDialog(parent), ui(new Ui::RPCConsole)
{
    InitConsoleResources();
    ui->setupUi(this);
    // Passes the size the form has just set, so it follows setupUi(). The name must be the one the
    // destructor saves under.
    GUIUtil::restoreWindowGeometry("nRPCConsoleWindow", size(), this);

    ui->openDebugLogfileButton->setIcon(QIcon(":/icons/export"));
    // The totals' legend in the colours of the graph's curves.
    QPalette paletteIn = ui->lineIn->palette();
    paletteIn.setColor(QPalette::WindowText, Qt::green);
    ui->lineIn->setPalette(paletteIn);
    QPalette paletteOut = ui->lineOut->palette();
    paletteOut.setColor(QPalette::WindowText, Qt::red);
    ui->lineOut->setPalette(paletteOut);

    ui->lineEdit->installEventFilter(this);
    ui->messagesWidget->installEventFilter(this);

    connect(ui->clearButton, &QPushButton::clicked, this, &RPCConsole::clear);
    connect(ui->btnClearTrafficGraph, &QPushButton::clicked, ui->trafficGraph, &TrafficGraphWidget::clear);
    connect(ui->btn_salvagewallet, &QPushButton::clicked, this, &RPCConsole::walletSalvage);
    connect(ui->btn_rescan, &QPushButton::clicked, this, &RPCConsole::walletRescan);
    connect(ui->btn_zapwallettxes1, &QPushButton::clicked, this, &RPCConsole::walletZaptxes1);
    connect(ui->btn_zapwallettxes2, &QPushButton::clicked, this, &RPCConsole::walletZaptxes2);
    connect(ui->btn_upgradewallet, &QPushButton::clicked, this, &RPCConsole::walletUpgrade);
    connect(ui->btn_reindex, &QPushButton::clicked, this, &RPCConsole::walletReindex);

    ui->openSSLVersion->setText(OpenSSL_version(OPENSSL_VERSION));
    ui->berkeleyDBVersion->setText(QString::fromStdString(DbVersionText()));
    ui->wallet_path->setText(QString::fromStdString(GetDataDir().string()) + QDir::separator() +
                             QString::fromStdString(GetArg("-wallet", "wallet.dat")));

    startExecutor();
    setTrafficGraphRange(INITIAL_TRAFFIC_GRAPH_MINS);
    ui->peerHeading->setText(tr("Select a peer to view detailed information."));
    clear();
}

RPCConsole::~RPCConsole()
{
    GUIUtil::saveWindowGeometry("nRPCConsoleWindow", this);
    // Joined here, not left to end on its own: a thread still winding down while the application
    // object and the process's statics are torn down crashes the program on its way out.
    Q_EMIT stopExecutor();
    // Blocks until a command in progress has ended. The signal has to come first, as it is what
    // makes the thread's event loop quit; without it this wait would not return.
    executorThread->wait();
    delete ui;
}

QString RPCConsole::categoryClass(int category)
{
    switch (category) {
    case CMD_REQUEST:
        return "cmd-request";
    case CMD_REPLY:
        return "cmd-reply";
    case CMD_ERROR:
        return "cmd-error";
    default:
        return "misc";
    }
}

// Integer division rounds down: 1535 bytes give "1 KB" and 1048575 bytes give "1023 KB". Gigabytes
// are the largest unit, however big the count.
QString RPCConsole::FormatBytes(quint64 bytes)
{
    if (bytes < 1024) return tr("%1 B").arg(bytes);
    if (bytes < 1024 * 1024) return tr("%1 KB").arg(bytes / 1024);
    if (bytes < 1024 * 1024 * 1024) return tr("%1 MB").arg(bytes / 1024 / 1024);
    return tr("%1 GB").arg(bytes / 1024 / 1024 / 1024);
}

// Builds the arguments for the restart, without the program name. Repair options of the running
// process are taken out, since it may itself have been started for a repair, which would otherwise
// run again: "prog -testnet -rescan" with "-reindex" gives "-testnet -reindex".
QStringList RPCConsole::repairArguments(const QStringList& programArgs, const QString& option)
{
    QStringList args = programArgs.mid(1);
    for (const QString& strOption : REPAIR_OPTIONS) args.removeAll(strOption);
    args.append(option);
    return args;
}

bool RPCConsole::eventFilter(QObject* obj, QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        QKeyEvent* keyevt = static_cast<QKeyEvent*>(event);
        const int key = keyevt->key();
        const Qt::KeyboardModifiers mod = keyevt->modifiers();
        // Posts a copy, because Qt deletes a posted event after delivery while the original
        // belongs to the caller.
        auto forward = [keyevt](QObject* target) {
            QApplication::postEvent(target, new QKeyEvent(keyevt->type(), keyevt->key(), keyevt->modifiers(), keyevt->text(),
                                                          keyevt->isAutoRepeat(), keyevt->count()));
        };
        if (obj == ui->lineEdit) {
            switch (key) {
            case Qt::Key_Up:
                browseHistory(-1);
                return true;
            case Qt::Key_Down:
                browseHistory(1);
                return true;
            case Qt::Key_PageUp:
            case Qt::Key_PageDown:
                // The log scrolls while the input line keeps the focus. Page keys carry no text,
                // so the branch for the log does not send them back.
                forward(ui->messagesWidget);
                return true;
            default:
                break;
            }
        } else if (obj == ui->messagesWidget) {
            // Typing, pasting and Shift+Insert in the log go to the input line.
            if ((mod == Qt::NoModifier && !keyevt->text().isEmpty() && key != Qt::Key_Tab) ||
                ((mod & Qt::ControlModifier) && key == Qt::Key_V) || ((mod & Qt::ShiftModifier) && key == Qt::Key_Insert)) {
                ui->lineEdit->setFocus();
                forward(ui->lineEdit);
                return true;
            }
        }
    }
    return QDialog::eventFilter(obj, event);
}

void RPCConsole::setClientModel(ClientModel* model)
{
    if (clientModel) {
        disconnect(clientModel, nullptr, this, nullptr);
        if (clientModel->getPeerTableModel()) {
            disconnect(clientModel->getPeerTableModel(), nullptr, this, nullptr);
            clientModel->getPeerTableModel()->stopAutoRefresh();
        }
    }
    // Set before the calls below, since setNumConnections() does nothing without a client model.
    clientModel = model;
    ui->trafficGraph->setClientModel(model);
    if (!model) {
        // The peer model goes with the client model: the view must not keep it.
        ui->peerWidget->setModel(nullptr);
        cachedNodeid = -1;
        return;
    }

    // Each figure is read once and then kept current by its signal; the signal alone would leave
    // the label unset until the first change.
    setNumConnections(model->getNumConnections());
    connect(model, &ClientModel::numConnectionsChanged, this, &RPCConsole::setNumConnections);
    setNumBlocks(model->getNumBlocks());
    connect(model, &ClientModel::numBlocksChanged, this, &RPCConsole::setNumBlocks);
    setMasternodeCount(model->getMasternodeCountString());
    connect(model, &ClientModel::strMasternodesChanged, this, &RPCConsole::setMasternodeCount);
    updateTrafficStats(model->getTotalBytesRecv(), model->getTotalBytesSent());
    connect(model, &ClientModel::bytesChanged, this, &RPCConsole::updateTrafficStats);

    PeerTableModel* peers = model->getPeerTableModel();
    if (peers) {
        // The model comes first: the view makes a new selection model for it, to which
        // peerSelected() is connected below, and column widths have no effect before the columns
        // exist.
        ui->peerWidget->setModel(peers);
        ui->peerWidget->verticalHeader()->hide();
        ui->peerWidget->setEditTriggers(QAbstractItemView::NoEditTriggers);
        ui->peerWidget->setSelectionBehavior(QAbstractItemView::SelectRows);
        ui->peerWidget->setSelectionMode(QAbstractItemView::SingleSelection);
        ui->peerWidget->setColumnWidth(PeerTableModel::Address, 170);
        ui->peerWidget->setColumnWidth(PeerTableModel::Subversion, 140);
        ui->peerWidget->setColumnWidth(PeerTableModel::Ping, 80);
        connect(ui->peerWidget->selectionModel(), &QItemSelectionModel::selectionChanged, this, &RPCConsole::peerSelected);
        connect(peers, &QAbstractItemModel::layoutChanged, this, &RPCConsole::peerLayoutChanged);
        // showEvent() starts the refresh when the window is opened; this covers a model set while
        // it is already on show.
        if (isVisible()) peers->startAutoRefresh();
    }

    ui->clientVersion->setText(model->formatFullVersion());
    ui->clientName->setText(model->clientName());
    ui->buildDate->setText(model->formatBuildDate());
    ui->startupTime->setText(model->formatClientStartupTime());
    ui->networkName->setText(QString::fromStdString(Params().NetworkIDString()));
}

// Connected by its name through setupUi(), so renaming this slot or the widget would cut the link
// without a compile error.
void RPCConsole::on_lineEdit_returnPressed()
{
    const QString cmd = ui->lineEdit->text();
    ui->lineEdit->clear();
    if (cmd.isEmpty()) return;

    // A line carrying a passphrase or key is shown masked and never kept for the Up key.
    const std::string strCmd = cmd.toStdString();
    const bool fSecret = IsSecretConsoleCommand(strCmd);
    message(CMD_REQUEST, fSecret ? QString::fromStdString(ConsoleEchoText(strCmd)) : cmd);
    Q_EMIT cmdRequest(cmd);

    if (!fSecret) {
        // A repeated command moves to the end and is not kept twice: with a, b, c in the history,
        // entering a again gives b, c, a.
        history.removeOne(cmd);
        history.append(cmd);
        while (history.size() > CONSOLE_HISTORY) history.removeFirst();
    }
    // One past the last entry, so that the first Up shows the newest command kept.
    historyPtr = history.size();
    scrollToEnd();
}

// historyPtr runs from 0 to history.size(), the latter standing for an empty input line. With 3
// entries and the pointer at 3, Up goes to 2, and Down from there goes back to 3 and an empty
// line; further presses stay at the ends.
void RPCConsole::browseHistory(int offset)
{
    historyPtr = qBound(0, historyPtr + offset, history.size());
    ui->lineEdit->setText(historyPtr < history.size() ? history.at(historyPtr) : QString());
}

void RPCConsole::startExecutor()
{
    executorThread = new QThread(this);
    executorThread->setObjectName("RPCConsole executor");
    // Has no parent, since Qt does not move an object with a parent to another thread.
    RPCExecutor* executor = new RPCExecutor();
    executor->moveToThread(executorThread);

    // Sender and receiver live on different threads, so Qt queues these two signals: message()
    // runs on the GUI thread, and commands wait their turn in the executor's event loop and run
    // one at a time.
    connect(executor, &RPCExecutor::reply, this, [this](int category, const QString& command) { message(category, command); });
    connect(this, &RPCConsole::cmdRequest, executor, &RPCExecutor::request);
    // The executor goes as its thread ends, after the command in progress (if any).
    connect(executorThread, &QThread::finished, executor, &QObject::deleteLater);
    connect(this, &RPCConsole::stopExecutor, executorThread, &QThread::quit);
    executorThread->start(QThread::InheritPriority);
}

void RPCConsole::on_tabWidget_currentChanged(int index)
{
    if (ui->tabWidget->widget(index) == ui->tab_console) ui->lineEdit->setFocus();
}

void RPCConsole::on_openDebugLogfileButton_clicked() { GUIUtil::openDebugLogfile(); }

void RPCConsole::scrollToEnd()
{
    QScrollBar* scrollbar = ui->messagesWidget->verticalScrollBar();
    scrollbar->setValue(scrollbar->maximum());
}

void RPCConsole::on_sldGraphRange_valueChanged(int value)
{
    // Five minutes a step: 5 minutes to 24 hours.
    setTrafficGraphRange(value * 5);
}

void RPCConsole::setTrafficGraphRange(int mins)
{
    ui->trafficGraph->setGraphRangeMins(mins);
    ui->lblGraphRange->setText(GUIUtil::formatDurationStr(mins * 60));
}

void RPCConsole::updateTrafficStats(quint64 totalBytesIn, quint64 totalBytesOut)
{
    ui->lblBytesIn->setText(FormatBytes(totalBytesIn));
    ui->lblBytesOut->setText(FormatBytes(totalBytesOut));
}

void RPCConsole::clear()
{
    ui->messagesWidget->clear();
    history.clear();
    historyPtr = 0;
    ui->lineEdit->clear();
    ui->lineEdit->setFocus();

    // Registered before the first message, whose HTML names the pictures by these urls.
    for (int i = 0; ICON_MAPPING[i].url; ++i) {
        ui->messagesWidget->document()->addResource(
            QTextDocument::ImageResource, QUrl(ICON_MAPPING[i].url),
            QImage(ICON_MAPPING[i].source).scaled(ICON_SIZE, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    }

    // Applies only to HTML inserted afterwards, so it has to be set ahead of the welcome text.
    ui->messagesWidget->document()->setDefaultStyleSheet(
        "table { }"
        "td.time { color: #808080; padding-top: 3px; } "
        "td.message { font-family: Courier, Courier New, Lucida Console, monospace; font-size: 12px; } "
        "td.cmd-request { color: #006060; } "
        "td.cmd-error { color: red; } "
        "b { color: #006060; } ");

    message(CMD_REPLY, (tr("Welcome to the TLX RPC console.") + "<br>" +
                        tr("Use up and down arrows to navigate history, and <b>Ctrl-L</b> to clear screen.") + "<br>" +
                        tr("Type <b>help</b> for an overview of available commands.")),
            true);
}

// Appends one table per message. The class name serves both as the cells' style and as the image
// url. Text is escaped unless html is set, so that a reply containing angle brackets is shown and
// not rendered; pass true only for text composed in this program, as clear() does.
void RPCConsole::message(int category, const QString& message, bool html)
{
    const QString timeString = QTime::currentTime().toString();
    const QString strClass = categoryClass(category);
    QString out;
    out += "<table><tr><td class=\"time\" width=\"65\">" + timeString + "</td>";
    out += "<td class=\"icon\" width=\"32\"><img src=\"" + strClass + "\"></td>";
    out += "<td class=\"message " + strClass + "\" valign=\"middle\">";
    out += html ? message : GUIUtil::HtmlEscape(message, true);
    out += "</td></tr></table>";
    ui->messagesWidget->append(out);
}

// Shows the total with both directions, as in "8 (In: 3 / Out: 5)". The total comes with the call,
// while the two directions are asked of the model at this moment.
void RPCConsole::setNumConnections(int count)
{
    if (!clientModel) return;
    QString connections = QString::number(count) + " (";
    connections += tr("In:") + " " + QString::number(clientModel->getNumConnections(CONNECTIONS_IN)) + " / ";
    connections += tr("Out:") + " " + QString::number(clientModel->getNumConnections(CONNECTIONS_OUT)) + ")";
    ui->numberOfConnections->setText(connections);
}

void RPCConsole::setNumBlocks(int count)
{
    ui->numberOfBlocks->setText(QString::number(count));
    if (clientModel) ui->lastBlockTime->setText(clientModel->getLastBlockDate().toString());
}

void RPCConsole::setMasternodeCount(const QString& strMasternodes) { ui->masternodeCount->setText(strMasternodes); }

void RPCConsole::peerSelected(const QItemSelection& selected, const QItemSelection& deselected)
{
    Q_UNUSED(deselected);
    // A deselection arrives with nothing newly selected; the panel then keeps the peer it shows,
    // which peerLayoutChanged() relies on when it clears a stale selection.
    if (!clientModel || !clientModel->getPeerTableModel() || selected.indexes().isEmpty()) return;
    const CNodeCombinedStats* stats = clientModel->getPeerTableModel()->getNodeStats(selected.indexes().first().row());
    if (stats) updateNodeDetail(stats);
}

// The view selects rows, not peers, so after a reordering the selection may sit on another peer.
// With peer 7 on show, row 2 selected and the peer now at row 4, row 2 is deselected, row 4
// selected and the panel filled again. When the row is unchanged only the figures are refreshed.
void RPCConsole::peerLayoutChanged()
{
    if (!clientModel || !clientModel->getPeerTableModel() || cachedNodeid == -1) return;
    PeerTableModel* peers = clientModel->getPeerTableModel();
    QItemSelectionModel* selection = ui->peerWidget->selectionModel();

    const QModelIndexList selected = selection ? selection->selectedIndexes() : QModelIndexList();
    const int selectedRow = selected.isEmpty() ? -1 : selected.first().row();

    const CNodeCombinedStats* stats = nullptr;
    bool fUnselect = false;
    bool fReselect = false;
    const int detailNodeRow = peers->getRowByNodeId(cachedNodeid);
    if (detailNodeRow < 0) {
        // The peer is gone: the panel keeps its last values under the plain heading.
        cachedNodeid = -1;
        ui->peerHeading->setText(tr("Select a peer to view detailed information."));
        fUnselect = true;
    } else {
        if (detailNodeRow != selectedRow) {
            fUnselect = true;
            fReselect = true;
        }
        stats = peers->getNodeStats(detailNodeRow);
    }

    if (fUnselect && selectedRow >= 0 && selection)
        selection->select(QItemSelection(selected.first(), selected.last()), QItemSelectionModel::Deselect);
    if (fReselect) ui->peerWidget->selectRow(detailNodeRow);
    if (stats) updateNodeDetail(stats);
}

void RPCConsole::updateNodeDetail(const CNodeCombinedStats* stats)
{
    // Remembered so that peerLayoutChanged() can find this peer again; -1 means none is followed.
    cachedNodeid = stats->nodeStats.nodeid;

    // The address texts come from the peer: escaped, since the heading is rich text.
    QString peerAddrDetails = GUIUtil::HtmlEscape(QString::fromStdString(stats->nodeStats.addrName));
    if (!stats->nodeStats.addrLocal.empty())
        peerAddrDetails += "<br />" + tr("via %1").arg(GUIUtil::HtmlEscape(QString::fromStdString(stats->nodeStats.addrLocal)));
    ui->peerHeading->setText(peerAddrDetails);
    ui->peerServices->setText(GUIUtil::formatServicesStr(stats->nodeStats.nServices));
    // One reading of the clock serves the three durations below, so they agree with each other. A
    // send or receive time of 0 shows as "never".
    const int64_t nNow = GetTime();
    ui->peerLastSend->setText(stats->nodeStats.nLastSend ? GUIUtil::formatDurationStr(nNow - stats->nodeStats.nLastSend) : tr("never"));
    ui->peerLastRecv->setText(stats->nodeStats.nLastRecv ? GUIUtil::formatDurationStr(nNow - stats->nodeStats.nLastRecv) : tr("never"));
    ui->peerBytesSent->setText(FormatBytes(stats->nodeStats.nSendBytes));
    ui->peerBytesRecv->setText(FormatBytes(stats->nodeStats.nRecvBytes));
    ui->peerConnTime->setText(GUIUtil::formatDurationStr(nNow - stats->nodeStats.nTimeConnected));
    ui->peerPingTime->setText(GUIUtil::formatPingTime(stats->nodeStats.dPingTime));
    ui->peerVersion->setText(QString::number(stats->nodeStats.nVersion));
    ui->peerSubversion->setText(QString::fromStdString(stats->nodeStats.cleanSubVer));
    ui->peerDirection->setText(stats->nodeStats.fInbound ? tr("Inbound") : tr("Outbound"));
    ui->peerHeight->setText(QString::number(stats->nodeStats.nStartingHeight));

    // The ban score and sync height have their own availability flag and may not be there yet; a
    // negative height is shown as unknown.
    if (stats->fNodeStateStatsAvailable) {
        ui->peerBanScore->setText(QString::number(stats->nodeStateStats.nMisbehaviorScore));
        ui->peerSyncHeight->setText(stats->nodeStateStats.nSyncHeight < 0 ? tr("Unknown")
                                                                          : QString::number(stats->nodeStateStats.nSyncHeight));
    } else {
        ui->peerBanScore->setText(tr("Fetching..."));
        ui->peerSyncHeight->setText(tr("Fetching..."));
    }
    ui->detailWidget->show();
}

void RPCConsole::resizeEvent(QResizeEvent* event) { QDialog::resizeEvent(event); }

// The peer list refreshes only while the window is visible; this and hideEvent() are the pair that
// switches it.
void RPCConsole::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (clientModel && clientModel->getPeerTableModel()) clientModel->getPeerTableModel()->startAutoRefresh();
}

void RPCConsole::hideEvent(QHideEvent* event)
{
    QDialog::hideEvent(event);
    if (clientModel && clientModel->getPeerTableModel()) clientModel->getPeerTableModel()->stopAutoRefresh();
}

void RPCConsole::showInfo()
{
    // The number is the page's position in the form, and the page is chosen before show() so that
    // the window opens on it. The methods below do the same with 1 to 4; moving a page in the form
    // means changing these numbers.
    ui->tabWidget->setCurrentIndex(0);
    show();
}

void RPCConsole::showConsole()
{
    ui->tabWidget->setCurrentIndex(1);
    show();
}

void RPCConsole::showNetwork()
{
    ui->tabWidget->setCurrentIndex(2);
    show();
}

void RPCConsole::showPeers()
{
    ui->tabWidget->setCurrentIndex(3);
    show();
}

void RPCConsole::showRepair()
{
    ui->tabWidget->setCurrentIndex(4);
    show();
}

void RPCConsole::showConfEditor() { GUIUtil::openConfigfile(); }

void RPCConsole::showMNConfEditor() { GUIUtil::openMNConfigfile(); }

void RPCConsole::showBackups() { GUIUtil::showBackups(); }

void RPCConsole::walletSalvage() { confirmRepair(SALVAGEWALLET, tr("Attempt to recover private keys from a corrupt wallet.dat.")); }

void RPCConsole::walletRescan() { confirmRepair(RESCAN, tr("Rescan the block chain for missing wallet transactions.")); }

void RPCConsole::walletZaptxes1()
{
    confirmRepair(ZAPTXES1, tr("Recover transactions from blockchain (keep meta-data, e.g. account owner)."));
}

void RPCConsole::walletZaptxes2()
{
    confirmRepair(ZAPTXES2, tr("Recover transactions from blockchain (drop meta-data): labels, comments and accounts of "
                               "the wallet's transactions are lost."));
}

void RPCConsole::walletUpgrade()
{
    confirmRepair(UPGRADEWALLET, tr("Upgrade wallet to latest format on startup. (Note: this is NOT an update of the wallet itself!)"));
}

void RPCConsole::walletReindex() { confirmRepair(REINDEX, tr("Rebuild block chain index from current blk000??.dat files.")); }

// Common end of the repair buttons; strWhat is the explanation shown under the option. Any answer
// but Yes leaves the program running as it was.
void RPCConsole::confirmRepair(const QString& option, const QString& strWhat)
{
    // One mis-click must not restart the program into a repair that may drop wallet data.
    // The option on a line of its own: a box wraps a long line at the option's hyphen.
    const QString strText = tr("The program will shut down and start again with this option:") + "\n\n" + option +
                            "\n\n" + strWhat + "\n\n" + tr("Do you want to restart now?");
    const QMessageBox::StandardButton answer = GUIMessageBox::exec(
        {QMessageBox::Question, tr("Confirm wallet repair"), strText, QMessageBox::Yes | QMessageBox::Cancel, this});
    if (answer == QMessageBox::Yes) buildParameterlist(option);
}

void RPCConsole::buildParameterlist(const QString& arg)
{
    // Starts from the arguments this process was started with, so that its other options carry
    // over to the restarted one. The restart itself is left to the receiver of the signal.
    Q_EMIT handleRestart(repairArguments(QApplication::arguments(), arg));
}

// QDialog calls this on Escape, and its own version hides the dialog; for an embedded page that
// would leave an empty space.
void RPCConsole::reject()
{
    // Embedded as the node window's page it stays; as a window of its own it closes.
    if (windowType() != Qt::Widget) QDialog::reject();
}
