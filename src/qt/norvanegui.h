#ifndef TOLVA_QT_NORVANEGUI_H
#define TOLVA_QT_NORVANEGUI_H

#include <QMainWindow>
#include <QString>
#include <QStringList>

#include <boost/signals2/connection.hpp>

class ClientModel;
class NetworkStyle;
class OptionsModel;

QT_BEGIN_NAMESPACE
class QAction;
class QCloseEvent;
class QLabel;
QT_END_NAMESPACE

/**
 * The main window. For now it only carries the network's title and icon, the settings menu
 * with the options window, the block count and peer count of the client model, watches for a
 * shutdown request and shows the node's messages; the wallet frame, the other menus, tray icon
 * and status bar come later. GUI thread only, except the node's message handler, which may be raised on
 * any thread and hands the message over to the GUI thread.
 */
class NorvaneGUI : public QMainWindow
{
    Q_OBJECT

public:
    /** Name of the one wallet the window shows. */
    static const QString DEFAULT_WALLET;

    explicit NorvaneGUI(const NetworkStyle* networkStyle, QWidget* parent = nullptr);
    ~NorvaneGUI() override;

    /**
     * The settings the options window edits, given once the node has started; null disables the
     * window again. Not owned; must outlive this window or be unset first.
     */
    void setOptionsModel(OptionsModel* optionsModel);
    /**
     * The node's model, given once the node has started; null before it goes away, which drops
     * every connection to it. Not owned.
     */
    void setClientModel(ClientModel* clientModel);

Q_SIGNALS:
    /** Asks the core thread to restart the program with these arguments. */
    void requestedRestart(QStringList args);

public Q_SLOTS:
    /** Polled by the application: quits the event loop once the node asks to shut down. */
    void detectShutdown();
    /**
     * Shows a message of the node: on standard error (its text withheld when marked secure) and,
     * when style is modal and a screen exists, in a box whose answer goes to *ret (may be null).
     */
    void message(const QString& title, const QString& message, unsigned int style, bool* ret = nullptr);
    /** Runs the options window over the options model; nothing without one. */
    void optionsClicked();
    /** Shows the peer count. */
    void setNumConnections(int count);
    /** Shows the chain height. */
    void setNumBlocks(int count);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    boost::signals2::connection connMessageBox;
    OptionsModel* optionsModel = nullptr;
    ClientModel* clientModel = nullptr;
    QLabel* labelBlocks = nullptr;
    QLabel* labelConnections = nullptr;
    QAction* optionsAction = nullptr;
};

#endif // TOLVA_QT_NORVANEGUI_H
