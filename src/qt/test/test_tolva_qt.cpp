// Entry of the desktop tests: one application object for the whole run, on the offscreen
// platform, with the home directory (settings store, caches) in a temporary directory.

#include "chainparams.h"
#include "qt/guiutil.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTemporaryDir>

#include <cstdlib>

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);

    if (!getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // The toolkit and the font library write settings and caches under the home directory.
    QTemporaryDir homeDir;
    if (!homeDir.isValid()) return 2;
    const QByteArray home = homeDir.path().toLocal8Bit();
    setenv("HOME", home.constData(), 1);
    setenv("XDG_CONFIG_HOME", (home + "/.config").constData(), 1);
    setenv("XDG_CACHE_HOME", (home + "/.cache").constData(), 1);
    setenv("XDG_DATA_HOME", (home + "/.local/share").constData(), 1);
    setenv("XDG_RUNTIME_DIR", home.constData(), 1);

    GUIUtil::initResources();
    // The amount texts and addresses depend on the network; tests that need another one put this back.
    SelectParams(CBaseChainParams::MAIN);

    QApplication app(argc, argv);
    QApplication::setOrganizationName("TLX");
    QApplication::setApplicationName("tolva-Qt-tests");
    return RUN_ALL_TESTS();
}
