// Entry of the desktop tests: one application object for the whole run, on the offscreen
// platform, with the settings store in a temporary directory rather than the user's.

#include <gtest/gtest.h>

#include <QApplication>
#include <QTemporaryDir>

#include <cstdlib>

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);

    if (!getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QTemporaryDir configDir;
    if (!configDir.isValid()) return 2;
    setenv("XDG_CONFIG_HOME", configDir.path().toLocal8Bit().constData(), 1);

    Q_INIT_RESOURCE(tolva);
    QApplication app(argc, argv);
    QApplication::setOrganizationName("TLX");
    QApplication::setApplicationName("tolva-Qt-tests");
    return RUN_ALL_TESTS();
}
