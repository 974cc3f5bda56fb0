#include "qt/networkstyle.h"
#include "qt/splashscreen.h"

#include "qt_node_fixture.h"

#include "shutdown.h"
#include "ui_interface.h"

#include <gtest/gtest.h>

#include <QCloseEvent>
#include <QImage>

#include <memory>
#include <thread>

namespace {

/** Whether the two images differ anywhere inside rect. */
bool DiffersIn(const QImage& a, const QImage& b, const QRect& rect)
{
    for (int y = rect.top(); y <= rect.bottom(); y++)
        for (int x = rect.left(); x <= rect.right(); x++)
            if (a.pixel(x, y) != b.pixel(x, y)) return true;
    return false;
}

} // namespace

TEST(SplashScreen, PaintsTheTextsAndTheNetworkSuffix)
{
    struct Case {
        const char* pszNetwork;
        const char* pszTitle;
        bool fSuffix;
    };
    const Case cases[] = {{"main", "TLX Core ", false}, {"test", "TLX Core [testnet]", true}, {"regtest", "TLX Core [regtest]", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszNetwork);
        std::unique_ptr<const NetworkStyle> style(NetworkStyle::instantiate(c.pszNetwork));
        SplashScreen splash(Qt::WindowFlags(), style.get());
        EXPECT_EQ(c.pszTitle, splash.windowTitle().toStdString());
        const QImage original = style->getSplashImage().toImage().convertToFormat(QImage::Format_ARGB32);
        const QImage painted = splash.getPixmap().toImage().convertToFormat(QImage::Format_ARGB32);
        ASSERT_EQ(original.size(), painted.size());
        EXPECT_EQ(original.size(), splash.size());
        EXPECT_EQ(splash.minimumSize(), splash.maximumSize());
        // The title's line and the bottom-right corner, where only the test networks write.
        const int w = original.width(), h = original.height();
        EXPECT_TRUE(DiffersIn(original, painted, QRect(9, 505, 150, 22)));
        EXPECT_EQ(c.fSuffix, DiffersIn(original, painted, QRect(w - 120, h - 40, 110, 20)));
    }
}

TEST(SplashScreen, ShowsNodeMessagesQueuedAndClosingAsksForShutdown)
{
    std::unique_ptr<const NetworkStyle> style(NetworkStyle::instantiate("regtest"));
    SplashScreen splash(Qt::WindowFlags(), style.get());
    std::thread core([]() { uiInterface.InitMessage("Loading block index..."); });
    core.join();
    // Nothing changes on the node's thread.
    EXPECT_TRUE(splash.getMessage().isEmpty());
    EXPECT_TRUE(PumpUntil([&]() { return !splash.getMessage().isEmpty(); }));
    EXPECT_EQ("Loading block index...", splash.getMessage().toStdString());

    std::thread progress([]() { uiInterface.ShowProgress("Rescanning...", 100); });
    progress.join();
    EXPECT_TRUE(PumpUntil([&]() { return splash.getMessage() != "Loading block index..."; }));
    EXPECT_EQ("Rescanning...100%", splash.getMessage().toStdString());

    // Closing asks the node to stop and leaves the splash up.
    splash.show();
    ASSERT_FALSE(ShutdownRequested());
    splash.close();
    EXPECT_TRUE(ShutdownRequested());
    EXPECT_TRUE(splash.isVisible());
    fRequestShutdown = false;

    // After the finish the splash is hidden; later messages still reach it.
    splash.slotFinish(nullptr);
    EXPECT_FALSE(splash.isVisible());
    splash.showMessage("Done loading", Qt::AlignBottom | Qt::AlignHCenter, QColor(55, 55, 55));
    EXPECT_EQ("Done loading", splash.getMessage().toStdString());
}

TEST(SplashScreen, GoneSplashIsNoLongerReached)
{
    const size_t nBefore = uiInterface.InitMessage.num_slots();
    {
        std::unique_ptr<const NetworkStyle> style(NetworkStyle::instantiate("regtest"));
        SplashScreen splash(Qt::WindowFlags(), style.get());
        EXPECT_EQ(nBefore + 1, uiInterface.InitMessage.num_slots());
    }
    EXPECT_EQ(nBefore, uiInterface.InitMessage.num_slots());
    EXPECT_EQ(0u, uiInterface.LoadWallet.num_slots());
}

// The node's messages, long or short, at the bottom of the free space: never across the title,
// the version or the credit lines beneath it.
TEST(SplashScreen, MessagesStayClearOfTheTexts)
{
    std::unique_ptr<const NetworkStyle> style(NetworkStyle::instantiate("regtest"));
    SplashScreen splash(Qt::WindowFlags(), style.get());
    const QImage plain = splash.grab().toImage().convertToFormat(QImage::Format_ARGB32);
    const int w = plain.width(), h = plain.height();
    for (const char* pszMessage : {"Loading block index...", "Rescanning...100%", "Verifying wallet... and a longer message"}) {
        SCOPED_TRACE(pszMessage);
        splash.showMessage(pszMessage, Qt::AlignBottom | Qt::AlignHCenter, QColor(55, 55, 55));
        const QImage shown = splash.grab().toImage().convertToFormat(QImage::Format_ARGB32);
        ASSERT_EQ(plain.size(), shown.size());
        // The text block starts with the title, whose capitals reach up to about 505 at 22 points.
        EXPECT_FALSE(DiffersIn(plain, shown, QRect(0, 503, w, h - 503)));
        EXPECT_TRUE(DiffersIn(plain, shown, QRect(0, 400, w, 98)));
    }
}
