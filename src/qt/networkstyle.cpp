#include "networkstyle.h"

#include <QApplication>

namespace {

struct NetworkStyleRow {
    const char* networkId;
    const char* appName;
    const char* appIcon;
    const char* titleAddText;
    const char* splashImage;
};

// The test and regression-test networks share one settings scope, icon and splash image.
const NetworkStyleRow vNetworkStyles[] = {
    {"main", "tolva-Qt", ":/icons/norvane", "", ":/images/splash"},
    {"test", "tolva-Qt-testnet", ":/icons/norvane_testnet", QT_TRANSLATE_NOOP("SplashScreen", "[testnet]"), ":/images/splash_testnet"},
    {"regtest", "tolva-Qt-testnet", ":/icons/norvane_testnet", QT_TRANSLATE_NOOP("SplashScreen", "[regtest]"), ":/images/splash_testnet"},
};

} // namespace

NetworkStyle::NetworkStyle(const QString& appNameIn, const QString& appIconIn, const char* titleAddTextIn, const QString& splashImageIn)
    : appName(appNameIn),
      appIcon(appIconIn),
      titleAddText(qApp ? qApp->translate("SplashScreen", titleAddTextIn) : QString::fromUtf8(titleAddTextIn)),
      splashImage(splashImageIn)
{
}

const NetworkStyle* NetworkStyle::instantiate(const QString& networkId)
{
    for (const NetworkStyleRow& row : vNetworkStyles) {
        if (networkId == QLatin1String(row.networkId)) {
            return new NetworkStyle(QString::fromLatin1(row.appName), QString::fromLatin1(row.appIcon),
                                    row.titleAddText, QString::fromLatin1(row.splashImage));
        }
    }
    return nullptr;
}
