#ifndef TOLVA_QT_SPLASHSCREEN_H
#define TOLVA_QT_SPLASHSCREEN_H

#include <QColor>
#include <QPixmap>
#include <QString>
#include <QWidget>

#include <boost/signals2/connection.hpp>

#include <mutex>

class CWallet;
class NetworkStyle;

/**
 * The window shown while the node starts: the network's splash image with the product's texts
 * painted in once, and at its bottom the node's start-up messages and progress as they come.
 * The node's notices arrive on node threads and only post queued calls to this window; closing
 * it asks the node to shut down and leaves it on screen. GUI thread only.
 */
class SplashScreen : public QWidget
{
    Q_OBJECT

public:
    /** networkStyle is only read here. */
    SplashScreen(Qt::WindowFlags f, const NetworkStyle* networkStyle);
    ~SplashScreen() override;

    /** The image as painted (splash image and texts). */
    const QPixmap& getPixmap() const { return pixmap; }
    const QString& getMessage() const { return curMessage; }
    /** The point size factor the title's width chose: 1.0, or 0.75 for a wide font. */
    float getFontFactor() const { return fontFactor; }

public Q_SLOTS:
    /** Hides the splash; the window is not used and the object stays. */
    void slotFinish(QWidget* mainWin);
    /** Shows message at the bottom edge in that alignment and colour. */
    void showMessage(const QString& message, int alignment, const QColor& color);

protected:
    void paintEvent(QPaintEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void subscribeToCoreSignals();
    void unsubscribeFromCoreSignals();
    /** Connects the progress handler to a wallet that was loaded; the connection goes with us. */
    void connectWallet(CWallet* wallet);

    QPixmap pixmap;
    QString curMessage;
    QColor curColor;
    int curAlignment = 0;
    float fontFactor = 1.0f;
    /** The lowest line the messages may take: just above the title. */
    int messageBottom = 0;

    boost::signals2::connection connInitMessage;
    boost::signals2::connection connShowProgress;
    boost::signals2::connection connLoadWallet;
    /** To the loaded wallet's own progress signal; disconnecting never touches the wallet. */
    boost::signals2::connection connWalletProgress;
    /** Guards connWalletProgress, which the thread loading the wallet sets. */
    std::mutex mutexWallet;
};

#endif // TOLVA_QT_SPLASHSCREEN_H
