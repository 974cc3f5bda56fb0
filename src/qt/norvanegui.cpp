#include "norvanegui.h"

#include "clientmodel.h"
#include "guiutil.h"
#include "networkstyle.h"
#include "optionsdialog.h"
#include "shutdown.h"
#include "ui_interface.h"
#include "util.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QThread>
#include <QVBoxLayout>

#include <cstdio>

const QString NorvaneGUI::DEFAULT_WALLET = QStringLiteral("~Default");

namespace {

/** Raised on any thread: a modal message waits for the user's answer on the GUI thread. */
bool ThreadSafeMessageBox(NorvaneGUI* gui, const std::string& message, const std::string& caption, unsigned int style)
{
    const bool fModal = style & CClientUIInterface::STYLE_MODAL;
    bool ret = false;
    Qt::ConnectionType type = Qt::QueuedConnection;
    if (QThread::currentThread() == gui->thread()) {
        type = Qt::DirectConnection;
    } else if (fModal) {
        type = Qt::BlockingQueuedConnection;
    }
    QMetaObject::invokeMethod(gui, "message", type, Q_ARG(QString, QString::fromStdString(caption)),
                              Q_ARG(QString, QString::fromStdString(message)), Q_ARG(unsigned int, style),
                              Q_ARG(bool*, type == Qt::QueuedConnection ? nullptr : &ret));
    return ret;
}

} // namespace

NorvaneGUI::NorvaneGUI(const NetworkStyle* networkStyle, QWidget* parent)
    : QMainWindow(parent)
{
    QString windowTitle = tr("TLX-Coin") + " - ";
    windowTitle += GetBoolArg("-disablewallet", false) ? tr("Node") : tr("Wallet");
    const QString userWindowTitle = QString::fromStdString(GetArg("-windowtitle", ""));
    if (!userWindowTitle.isEmpty()) windowTitle += " - " + userWindowTitle;
    windowTitle += " " + networkStyle->getTitleAddText();
    setWindowTitle(windowTitle);
    setWindowIcon(networkStyle->getAppIcon());
    QApplication::setWindowIcon(networkStyle->getAppIcon());

    QWidget* central = new QWidget(this);
    QVBoxLayout* layout = new QVBoxLayout(central);
    layout->addStretch();
    QLabel* icon = new QLabel(central);
    icon->setPixmap(networkStyle->getAppIcon().pixmap(64, 64));
    icon->setAlignment(Qt::AlignCenter);
    layout->addWidget(icon);
    QLabel* label = new QLabel(windowTitle, central);
    label->setAlignment(Qt::AlignCenter);
    layout->addWidget(label);
    labelBlocks = new QLabel(central);
    labelBlocks->setObjectName("labelBlocks");
    labelBlocks->setAlignment(Qt::AlignCenter);
    layout->addWidget(labelBlocks);
    labelConnections = new QLabel(central);
    labelConnections->setObjectName("labelConnections");
    labelConnections->setAlignment(Qt::AlignCenter);
    layout->addWidget(labelConnections);
    layout->addStretch();
    setCentralWidget(central);
    resize(880, 550);

    optionsAction = new QAction(tr("&Options..."), this);
    optionsAction->setStatusTip(tr("Modify configuration options for TLX"));
    optionsAction->setToolTip(optionsAction->statusTip());
    optionsAction->setMenuRole(QAction::PreferencesRole);
    optionsAction->setEnabled(false);
    connect(optionsAction, &QAction::triggered, this, &NorvaneGUI::optionsClicked);
    QMenu* settings = menuBar()->addMenu(tr("&Settings"));
    settings->addAction(optionsAction);

    connMessageBox = uiInterface.ThreadSafeMessageBox.connect(
        [this](const std::string& message, const std::string& caption, unsigned int style) {
            return ThreadSafeMessageBox(this, message, caption, style);
        });
}

NorvaneGUI::~NorvaneGUI()
{
    connMessageBox.disconnect();
}

void NorvaneGUI::setOptionsModel(OptionsModel* optionsModelIn)
{
    optionsModel = optionsModelIn;
    optionsAction->setEnabled(optionsModel != nullptr);
}

void NorvaneGUI::setClientModel(ClientModel* clientModelIn)
{
    if (clientModel) disconnect(clientModel, nullptr, this, nullptr);
    clientModel = clientModelIn;
    if (!clientModel) {
        labelBlocks->clear();
        labelConnections->clear();
        return;
    }
    setNumConnections(clientModel->getNumConnections());
    connect(clientModel, &ClientModel::numConnectionsChanged, this, &NorvaneGUI::setNumConnections);
    setNumBlocks(clientModel->getNumBlocks());
    connect(clientModel, &ClientModel::numBlocksChanged, this, &NorvaneGUI::setNumBlocks);
    connect(clientModel, &ClientModel::message, this,
            [this](const QString& title, const QString& text, unsigned int style) { message(title, text, style); });
}

void NorvaneGUI::setNumConnections(int count)
{
    labelConnections->setText(tr("%n active connection(s) to TLX network", "", count));
}

void NorvaneGUI::setNumBlocks(int count)
{
    labelBlocks->setText(tr("Processed %1 blocks of transaction history.").arg(count));
}

void NorvaneGUI::optionsClicked()
{
    if (!optionsModel) return;
    OptionsDialog dlg(this, !GetBoolArg("-disablewallet", false));
    dlg.setModel(optionsModel);
    dlg.exec();
}

void NorvaneGUI::detectShutdown()
{
    if (ShutdownRequested()) {
        qApp->quit();
    }
}

void NorvaneGUI::message(const QString& title, const QString& message, unsigned int style, bool* ret)
{
    QString strTitle = tr("TLX Core");
    QMessageBox::Icon nMBoxIcon = QMessageBox::Information;
    if (!title.isEmpty()) {
        strTitle += " - " + title;
    } else if (style & CClientUIInterface::STYLE_ICON_ERROR) {
        strTitle += " - " + tr("Error");
    } else if (style & CClientUIInterface::STYLE_ICON_WARNING) {
        strTitle += " - " + tr("Warning");
    } else {
        strTitle += " - " + tr("Information");
    }
    if (style & CClientUIInterface::STYLE_ICON_ERROR) {
        nMBoxIcon = QMessageBox::Critical;
    } else if (style & CClientUIInterface::STYLE_ICON_WARNING) {
        nMBoxIcon = QMessageBox::Warning;
    }

    const bool fSecure = style & CClientUIInterface::STYLE_SECURE;
    fprintf(stderr, "%s: %s\n", strTitle.toLocal8Bit().constData(),
            fSecure ? "(message withheld)" : message.toLocal8Bit().constData());

    if (ret) *ret = false;
    if (!(style & CClientUIInterface::STYLE_MODAL) || GUIUtil::IsHeadless()) return;
    QMessageBox::StandardButtons buttons(style & CClientUIInterface::STYLE_BUTTON_MASK);
    if (!buttons) buttons = QMessageBox::Ok;
    QMessageBox mBox(nMBoxIcon, strTitle, message, buttons, this);
    const int r = mBox.exec();
    if (ret) *ret = r == QMessageBox::Ok || r == QMessageBox::Yes;
}

void NorvaneGUI::closeEvent(QCloseEvent* event)
{
    qApp->quit();
    QMainWindow::closeEvent(event);
}
