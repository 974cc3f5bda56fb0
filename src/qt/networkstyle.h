#ifndef TOLVA_QT_NETWORKSTYLE_H
#define TOLVA_QT_NETWORKSTYLE_H

#include <QIcon>
#include <QPixmap>
#include <QString>

/**
 * The look of one network: the application name that scopes the desktop settings, the window
 * icon, the suffix of window titles and the splash image. Read-only once built; GUI thread only.
 */
class NetworkStyle
{
public:
    /** The style of "main", "test" or "regtest" (case-sensitive); null for any other id. The caller owns it. */
    static const NetworkStyle* instantiate(const QString& networkId);

    const QString& getAppName() const { return appName; }
    const QIcon& getAppIcon() const { return appIcon; }
    const QString& getTitleAddText() const { return titleAddText; }
    const QPixmap& getSplashImage() const { return splashImage; }

private:
    NetworkStyle(const QString& appName, const QString& appIcon, const char* titleAddText, const QString& splashImage);

    QString appName;
    QIcon appIcon;
    QString titleAddText;
    QPixmap splashImage;
};

#endif // TOLVA_QT_NETWORKSTYLE_H
