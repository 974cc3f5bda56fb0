#include "norvanegui.h"

#include "networkstyle.h"
#include "shutdown.h"
#include "ui_interface.h"
#include "util.h"

#include <QApplication>
#include <QCloseEvent>
#include <QLabel>

#include <cstdio>

const QString NorvaneGUI::DEFAULT_WALLET = QStringLiteral("~Default");

namespace {

// Until the window has its own message handling, the node's messages go to standard error so
// that a failed start is never silent; a question is answered "no".
bool ReportNodeMessage(const std::string& message, const std::string& caption, unsigned int style)
{
    const std::string text = (style & CClientUIInterface::STYLE_SECURE) ? std::string("(message withheld)") : message;
    fprintf(stderr, "%s: %s\n", caption.empty() ? "TLX Core" : caption.c_str(), text.c_str());
    return false;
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

    QLabel* label = new QLabel(windowTitle, this);
    label->setAlignment(Qt::AlignCenter);
    setCentralWidget(label);
    resize(880, 550);

    connMessageBox = uiInterface.ThreadSafeMessageBox.connect(ReportNodeMessage);
}

NorvaneGUI::~NorvaneGUI()
{
    connMessageBox.disconnect();
}

void NorvaneGUI::detectShutdown()
{
    if (ShutdownRequested()) {
        qApp->quit();
    }
}

void NorvaneGUI::closeEvent(QCloseEvent* event)
{
    qApp->quit();
    QMainWindow::closeEvent(event);
}
