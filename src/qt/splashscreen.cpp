#include "splashscreen.h"

#include "networkstyle.h"

#include "shutdown.h"
#include "tinyformat.h"
#include "ui_interface.h"
#include "wallet.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <QScreen>

#include <boost/bind/bind.hpp>

#include <algorithm>

namespace {

/** The colour and place of the start-up messages: bottom edge, centred. */
const QColor MESSAGE_COLOR(55, 55, 55);
const int MESSAGE_ALIGNMENT = Qt::AlignBottom | Qt::AlignHCenter;

void InitMessage(SplashScreen* splash, const std::string& message)
{
    QMetaObject::invokeMethod(splash, "showMessage", Qt::QueuedConnection, Q_ARG(QString, QString::fromStdString(message)),
                              Q_ARG(int, MESSAGE_ALIGNMENT), Q_ARG(QColor, MESSAGE_COLOR));
}

void ShowProgress(SplashScreen* splash, const std::string& title, int nProgress)
{
    InitMessage(splash, title + strprintf("%d", nProgress) + "%");
}

} // namespace

SplashScreen::SplashScreen(Qt::WindowFlags f, const NetworkStyle* networkStyle)
    : QWidget(nullptr, f)
{
    // Baselines of the texts in the image, in pixels from its top left.
    const int paddingLeft = 9;
    const int titleY = 526;
    const int versionY = 543;
    const int creditsY[] = {558, 570, 582};
    const int suffixPaddingRight = 10;
    const int suffixPaddingBottom = 25;

    const QString titleText = tr("TLX Core");
    const QString versionText = tr("v1.0");
    const QString copyrightText[] = {
        QChar(0x00A9) + QString(" 2015-2018 ") + tr("The Tolva developers"),
        QChar(0x00A9) + QString(" 2016-2018 ") + tr("The Veilmix and Flashlock developers"),
        QChar(0x00A9) + QString(" 2017-2018 ") + tr("The TLX Core developers"),
    };
    const QString titleAddText = networkStyle->getTitleAddText();

    const QString font = QApplication::font().toString();

    pixmap = networkStyle->getSplashImage();

    QPainter pixPaint(&pixmap);
    pixPaint.setPen(QColor(100, 100, 100));

    // A wide default font gets smaller sizes all over.
    pixPaint.setFont(QFont(font, 28));
    QFontMetrics fm = pixPaint.fontMetrics();
    const int titleTextWidth = fm.horizontalAdvance(titleText);
    int titleSize = 22;
    if (titleTextWidth > 160) {
        fontFactor = 0.75f;
        titleSize = 16;
    }

    pixPaint.setFont(QFont(font, titleSize));
    pixPaint.drawText(paddingLeft, titleY, titleText);
    // The node's messages stand above the block of title, version and credits, never across it.
    messageBottom = titleY - pixPaint.fontMetrics().ascent() - 6;

    pixPaint.setFont(QFont(font, (int)(15 * fontFactor)));
    pixPaint.drawText(paddingLeft, versionY, versionText);

    pixPaint.setFont(QFont(font, (int)(10 * fontFactor)));
    for (int i = 0; i < 3; i++)
        pixPaint.drawText(paddingLeft, creditsY[i], copyrightText[i]);

    if (!titleAddText.isEmpty()) {
        QFont boldFont = QFont(font, (int)(10 * fontFactor));
        boldFont.setWeight(QFont::Bold);
        pixPaint.setFont(boldFont);
        fm = pixPaint.fontMetrics();
        const int titleAddTextWidth = fm.horizontalAdvance(titleAddText);
        pixPaint.drawText(pixmap.width() - titleAddTextWidth - suffixPaddingRight, pixmap.height() - suffixPaddingBottom,
                          titleAddText);
    }
    pixPaint.end();

    setWindowTitle(titleText + " " + titleAddText);

    const QRect r(QPoint(), pixmap.size());
    resize(r.size());
    setFixedSize(r.size());
    QScreen* screen = QGuiApplication::primaryScreen();
    if (screen) {
        const QPoint center = screen->geometry().center();
        move(center - QPoint((r.width() - 1) / 2, (r.height() - 1) / 2));
    }

    subscribeToCoreSignals();
}

SplashScreen::~SplashScreen()
{
    unsubscribeFromCoreSignals();
}

void SplashScreen::slotFinish(QWidget* mainWin)
{
    Q_UNUSED(mainWin);
    hide();
}

void SplashScreen::showMessage(const QString& message, int alignment, const QColor& color)
{
    curMessage = message;
    curAlignment = alignment;
    curColor = color;
    update();
}

void SplashScreen::connectWallet(CWallet* wallet)
{
    using namespace boost::placeholders;
    std::lock_guard<std::mutex> lock(mutexWallet);
    connWalletProgress.disconnect();
    connWalletProgress = wallet->ShowProgress.connect(boost::bind(ShowProgress, this, _1, _2));
}

void SplashScreen::subscribeToCoreSignals()
{
    using namespace boost::placeholders;
    connInitMessage = uiInterface.InitMessage.connect(boost::bind(InitMessage, this, _1));
    connShowProgress = uiInterface.ShowProgress.connect(boost::bind(ShowProgress, this, _1, _2));
    connLoadWallet = uiInterface.LoadWallet.connect([this](CWallet* wallet) { connectWallet(wallet); });
}

void SplashScreen::unsubscribeFromCoreSignals()
{
    connInitMessage.disconnect();
    connShowProgress.disconnect();
    connLoadWallet.disconnect();
    // Only the connection is dropped: the wallet itself may already be gone.
    std::lock_guard<std::mutex> lock(mutexWallet);
    connWalletProgress.disconnect();
}

void SplashScreen::paintEvent(QPaintEvent* event)
{
    Q_UNUSED(event);
    QPainter painter(this);
    painter.drawPixmap(0, 0, pixmap);
    QRect r = rect().adjusted(5, 5, -5, -5);
    r.setBottom(std::min(r.bottom(), messageBottom));
    painter.setPen(curColor);
    painter.drawText(r, curAlignment, curMessage);
}

void SplashScreen::closeEvent(QCloseEvent* event)
{
    // The node is asked to stop; the splash stays until the program ends.
    StartShutdown();
    event->ignore();
}
