#include "clientversion.h"

#include "version.h"

#include <gtest/gtest.h>

#include <regex>

TEST(ClientVersionTest, UserAgent)
{
    EXPECT_EQ(FormatSubVersion(CLIENT_NAME, CLIENT_VERSION_CODE, {}), "/TLX Core:1.1.0/");
    EXPECT_EQ(FormatSubVersion("TLX Core", 1010001, {"a", "b"}), "/TLX Core:1.1.0.1(a; b)/");
    EXPECT_EQ(FormatSubVersion("X", 12345678, {"only"}), "/X:12.34.56.78(only)/");
    EXPECT_EQ(FormatSubVersion("X", 0, {}), "/X:0.0.0/");
}

TEST(ClientVersionTest, Constants)
{
    EXPECT_EQ(CLIENT_VERSION_CODE, 1010000);
    EXPECT_EQ(CLIENT_VERSION, 1010000);
    EXPECT_EQ(CLIENT_NAME, "TLX Core");
    EXPECT_EQ(PROTOCOL_VERSION, 70719);
    EXPECT_EQ(INIT_PROTO_VERSION, 209);
    EXPECT_EQ(CADDR_TIME_VERSION, 31402);
    EXPECT_TRUE(std::regex_match(FormatFullVersion(), std::regex("v1\\.1\\.0\\.0-[0-9a-f]{7}"))) << FormatFullVersion();
    EXPECT_TRUE(std::regex_match(CLIENT_DATE, std::regex("\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d [+-]\\d{4}"))) << CLIENT_DATE;
}
