#ifndef TOLVA_QT_NORVANEGUI_H
#define TOLVA_QT_NORVANEGUI_H

#include <QMainWindow>
#include <QString>
#include <QStringList>

#include <boost/signals2/connection.hpp>

class NetworkStyle;

QT_BEGIN_NAMESPACE
class QCloseEvent;
QT_END_NAMESPACE

/**
 * The main window. For now it only carries the network's title and icon, watches for a
 * shutdown request and relays the node's messages to standard error; the wallet frame, menus,
 * tray icon and status bar come later. GUI thread only.
 */
class NorvaneGUI : public QMainWindow
{
    Q_OBJECT

public:
    /** Name of the one wallet the window shows. */
    static const QString DEFAULT_WALLET;

    explicit NorvaneGUI(const NetworkStyle* networkStyle, QWidget* parent = nullptr);
    ~NorvaneGUI() override;

Q_SIGNALS:
    /** Asks the core thread to restart the program with these arguments. */
    void requestedRestart(QStringList args);

public Q_SLOTS:
    /** Polled by the application: quits the event loop once the node asks to shut down. */
    void detectShutdown();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    boost::signals2::connection connMessageBox;
};

#endif // TOLVA_QT_NORVANEGUI_H
