#include "ui_interface.h"

#include <gtest/gtest.h>

// A worker thread may raise a message box before (or without) any window: that must not throw.
TEST(UIInterface, MessageBoxWithoutHandlerReturnsFalse)
{
    CClientUIInterface ui;
    bool fResult = true;
    EXPECT_NO_THROW(fResult = ui.ThreadSafeMessageBox("disk full", "", CClientUIInterface::STYLE_ERROR));
    EXPECT_FALSE(fResult);
    EXPECT_NO_THROW(ui.ThreadSafeMessageBox("secret", "", CClientUIInterface::STYLE_SECURE));
}

TEST(UIInterface, ConnectedHandlerDecidesTheAnswer)
{
    CClientUIInterface ui;
    int nCalls = 0;
    auto conn = ui.ThreadSafeMessageBox.connect([&](const std::string& msg, const std::string&, unsigned int) {
        ++nCalls;
        return msg == "yes";
    });
    EXPECT_TRUE(ui.ThreadSafeMessageBox("yes", "", 0));
    EXPECT_FALSE(ui.ThreadSafeMessageBox("no", "", 0));
    EXPECT_EQ(nCalls, 2);
    conn.disconnect();
    EXPECT_FALSE(ui.ThreadSafeMessageBox("yes", "", 0));
    EXPECT_EQ(nCalls, 2);
}
