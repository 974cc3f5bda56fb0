/*
 * Checks the user agent string, the version constants and the shape of the build-dependent
 * strings. Values that are fixed are compared exactly, while the commit part of the full version
 * and the build date are matched against a pattern.
 */
#include "clientversion.h"

#include "version.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>

namespace {

/** Whether str matches pattern, where "9" stands for a digit, "x" for a lower-case hex digit, and anything else for itself. */
bool MatchesShape(const std::string& str, const std::string& pattern)
{
    if (str.size() != pattern.size()) return false;
    for (size_t i = 0; i < str.size(); ++i) {
        // Kept unsigned because std::isdigit is undefined for negative values other than EOF.
        const unsigned char c = str[i];
        if (pattern[i] == '9') {
            if (!std::isdigit(c)) return false;
        } else if (pattern[i] == 'x') {
            if (!std::isdigit(c) && !(c >= 'a' && c <= 'f')) return false;
        } else if (pattern[i] != (char)c) {
            return false;
        }
    }
    return true;
}

} // namespace

TEST(ClientVersionTest, UserAgent)
{
    // The code holds two decimal digits per part: 12345678 reads as 12.34.56.78. A last part of 0
    // is left out, so 1010000 gives 1.1.0 and 1010001 gives 1.1.0.1.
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
    EXPECT_TRUE(MatchesShape(FormatFullVersion(), "v1.1.0.0-xxxxxxx")) << FormatFullVersion();
    EXPECT_TRUE(MatchesShape(CLIENT_DATE, "9999-99-99 99:99:99 +9999") || MatchesShape(CLIENT_DATE, "9999-99-99 99:99:99 -9999"))
        << CLIENT_DATE;
}
