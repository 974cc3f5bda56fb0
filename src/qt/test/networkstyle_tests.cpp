/*
 * Requests styles by network id through NetworkStyle::instantiate and checks the names, title
 * suffixes and images that come back. The caller owns the returned object, so each result goes
 * straight into a unique_ptr; an id without a style gives a null pointer.
 */
#include "qt/networkstyle.h"

#include <gtest/gtest.h>

#include <memory>

TEST(NetworkStyle, EachNetworkHasItsRow)
{
    struct Row {
        const char* id;
        const char* appName;
        const char* suffix;
    };
    const Row rows[] = {
        {"main", "tolva-Qt", ""},
        {"test", "tolva-Qt-testnet", "[testnet]"},
        {"regtest", "tolva-Qt-testnet", "[regtest]"},
    };
    for (const Row& row : rows) {
        std::unique_ptr<const NetworkStyle> style(NetworkStyle::instantiate(row.id));
        // ASSERT ends the test on a missing style, since the lines below dereference it.
        ASSERT_TRUE(style) << row.id;
        EXPECT_EQ(style->getAppName().toStdString(), row.appName) << row.id;
        EXPECT_EQ(style->getTitleAddText().toStdString(), row.suffix) << row.id;
        EXPECT_FALSE(style->getAppIcon().isNull()) << row.id;
        EXPECT_FALSE(style->getSplashImage().isNull()) << row.id;
    }
}

TEST(NetworkStyle, TestNetworksShareTheirArtwork)
{
    std::unique_ptr<const NetworkStyle> mainStyle(NetworkStyle::instantiate("main"));
    std::unique_ptr<const NetworkStyle> testStyle(NetworkStyle::instantiate("test"));
    std::unique_ptr<const NetworkStyle> regStyle(NetworkStyle::instantiate("regtest"));
    const QImage mainSplash = mainStyle->getSplashImage().toImage();
    const QImage testSplash = testStyle->getSplashImage().toImage();
    // QImage compares by content, so two styles that each built their own pixmap still count as
    // equal.
    EXPECT_EQ(testSplash, regStyle->getSplashImage().toImage());
    EXPECT_NE(mainSplash, testSplash);
    EXPECT_EQ(testStyle->getAppIcon().pixmap(32, 32).toImage(), regStyle->getAppIcon().pixmap(32, 32).toImage());
}

TEST(NetworkStyle, UnknownIdsGiveNoStyle)
{
    // Ids must match exactly: case counts and the blank in "main " is not trimmed.
    for (const char* id : {"Main", "", "testnet", "REGTEST", "main "}) {
        std::unique_ptr<const NetworkStyle> style(NetworkStyle::instantiate(id));
        EXPECT_FALSE(style) << "'" << id << "'";
    }
}
