#include "qt/clientmodel.h"
#include "qt/networkstyle.h"
#include "qt/norvanegui.h"

#include "ui_interface.h"
#include "util.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QLabel>

#include <atomic>
#include <memory>
#include <thread>

TEST(NorvaneGUI, TitleAndIconFollowTheNetwork)
{
    const std::map<std::string, std::string> mapArgsSaved = mapArgs;
    struct Case {
        const char* network;
        const char* disablewallet;
        const char* windowtitle;
        const char* title;
    };
    const Case cases[] = {
        {"main", nullptr, nullptr, "TLX-Coin - Wallet "},
        {"main", "1", nullptr, "TLX-Coin - Node "},
        {"test", nullptr, "mine", "TLX-Coin - Wallet - mine [testnet]"},
        {"regtest", nullptr, "", "TLX-Coin - Wallet [regtest]"},
    };
    for (const Case& c : cases) {
        mapArgs = mapArgsSaved;
        if (c.disablewallet) mapArgs["-disablewallet"] = c.disablewallet;
        if (c.windowtitle) mapArgs["-windowtitle"] = c.windowtitle;
        std::unique_ptr<const NetworkStyle> style(NetworkStyle::instantiate(c.network));
        NorvaneGUI gui(style.get());
        EXPECT_EQ(gui.windowTitle().toStdString(), c.title);
        EXPECT_FALSE(gui.windowIcon().isNull());
    }
    mapArgs = mapArgsSaved;
}

TEST(NorvaneGUI, ModalNodeMessageFromAnotherThreadDoesNotHangWithoutAScreen)
{
    std::unique_ptr<const NetworkStyle> style(NetworkStyle::instantiate("regtest"));
    NorvaneGUI gui(style.get());
    std::atomic<int> nResult(-1);
    std::thread raiser([&]() {
        nResult = uiInterface.ThreadSafeMessageBox("a start-up error", "", CClientUIInterface::STYLE_ERROR) ? 1 : 0;
    });
    QDeadlineTimer deadline(20000);
    while (nResult == -1 && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    raiser.join();
    EXPECT_EQ(nResult, 0);

    // From the GUI thread itself it is answered directly.
    EXPECT_FALSE(uiInterface.ThreadSafeMessageBox("x", "caption", CClientUIInterface::STYLE_WARNING));
}

TEST(NorvaneGUI, ShowsBlocksAndConnectionsOfTheClientModelUntilItGoes)
{
    std::unique_ptr<const NetworkStyle> style(NetworkStyle::instantiate("regtest"));
    NorvaneGUI gui(style.get());
    std::unique_ptr<ClientModel> model(new ClientModel(nullptr));
    gui.setClientModel(model.get());
    QLabel* blocks = gui.findChild<QLabel*>("labelBlocks");
    QLabel* connections = gui.findChild<QLabel*>("labelConnections");
    ASSERT_NE(nullptr, blocks);
    ASSERT_NE(nullptr, connections);
    EXPECT_EQ("Processed -1 blocks of transaction history.", blocks->text().toStdString());
    EXPECT_EQ("0 active connection(s) to TLX network", connections->text().toStdString());

    Q_EMIT model->numBlocksChanged(12);
    Q_EMIT model->numConnectionsChanged(3);
    EXPECT_EQ("Processed 12 blocks of transaction history.", blocks->text().toStdString());
    EXPECT_EQ("3 active connection(s) to TLX network", connections->text().toStdString());

    gui.setClientModel(nullptr);
    model.reset();
    EXPECT_TRUE(blocks->text().isEmpty());
}
