#include "utiltime.h"

#include <gtest/gtest.h>

#include <boost/thread/thread.hpp>

#include <cstdlib>
#include <ctime>
#include <limits>

TEST(UtilTimeTest, MockTimeFreezesOnlyTheSecondsClock)
{
    const int64_t nNow = GetTime();
    EXPECT_NEAR(nNow, (int64_t)std::time(nullptr), 2);
    SetMockTime(1000);
    EXPECT_EQ(GetTime(), 1000);
    EXPECT_NEAR(GetTimeMillis() / 1000, nNow, 2);
    EXPECT_NEAR(GetTimeMicros() / 1000000, nNow, 2);
    SetMockTime(0);
    EXPECT_NEAR(GetTime(), nNow, 2);
}

TEST(UtilTimeTest, TimeDifferenceHoldsAtTheEndsOfTheRange)
{
    const int64_t nMax = std::numeric_limits<int64_t>::max();
    const int64_t nMin = std::numeric_limits<int64_t>::min();
    const struct {
        int64_t nLater;
        int64_t nEarlier;
        int64_t nExpected;
    } cases[] = {
        // Plain differences, either sign.
        {1600000000, 1599999400, 600},
        {1599999400, 1600000000, -600},
        {0, 0, 0},
        {nMax, nMax, 0},
        {nMin, nMin, 0},
        // The last differences that fit.
        {nMax, 0, nMax},
        {-1, nMax, nMin},
        {nMin, 0, nMin},
        {0, nMin + 1, nMax},
        {nMax - 1, -1, nMax},
        {nMin + 1, 1, nMin},
        // One past them: held at the end the true difference lies beyond.
        {0, nMin, nMax},
        {nMax, -1, nMax},
        {nMin, 1, nMin},
        {-2, nMax, nMin},
        // As far apart as 64 bits go.
        {nMax, nMin, nMax},
        {nMin, nMax, nMin},
        // A peer's time far in the future or past against today's clock.
        {nMax, 1600000000, nMax - 1600000000},
        {1600000000, nMin, nMax},
        {nMin, 1600000000, nMin},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TimeDifference(c.nLater, c.nEarlier), c.nExpected) << c.nLater << " - " << c.nEarlier;
}

TEST(UtilTimeTest, MillisAndMicrosAgree)
{
    const int64_t nMillis = GetTimeMillis();
    const int64_t nMicros = GetTimeMicros();
    EXPECT_GE(nMicros / 1000, nMillis);
    EXPECT_LT(nMicros / 1000 - nMillis, 1000);
}

TEST(UtilTimeTest, DateTimeStrFormatIsUtcAndClassic)
{
    // Whatever the machine's zone, the text is UTC.
    const char* pszTZ = std::getenv("TZ");
    const std::string strTZSaved = pszTZ ? pszTZ : "";
    setenv("TZ", "America/New_York", 1);
    tzset();
    const struct {
        const char* pszFormat;
        int64_t nTime;
        const char* pszWant;
    } cases[] = {
        {"%Y-%m-%d %H:%M:%S", 0, "1970-01-01 00:00:00"},
        {"%Y-%m-%d %H:%M:%S", 1234567890, "2009-02-13 23:31:30"},
        // The log's form has a path of its own for four-digit years; the edges on both sides.
        {"%Y-%m-%d %H:%M:%S", -30610224001LL, "999-12-31 23:59:59"},
        {"%Y-%m-%d %H:%M:%S", -30610224000LL, "1000-01-01 00:00:00"},
        {"%Y-%m-%d %H:%M:%S", 253402300799LL, "9999-12-31 23:59:59"},
        {"%Y-%m-%d %H:%M:%S", 253402300800LL, "10000-01-01 00:00:00"},
        {"%Y-%m-%d %H:%M:%S", -1, "1969-12-31 23:59:59"},
        {"%Y-%m-%dT%H:%M:%SZ", 1317425777, "2011-09-30T23:36:17Z"},
        {"%Y-%m-%d %H:%M", 1317425777, "2011-09-30 23:36"},
        {"%Y-%m-%d", 1317425777, "2011-09-30"},
        {"%H:%M:%S", 1317425777, "23:36:17"},
        {".%Y-%m-%d-%H-%M", 1317425777, ".2011-09-30-23-36"},
        {"%a, %d %b %Y %H:%M:%S +0000", 1317425777, "Fri, 30 Sep 2011 23:36:17 +0000"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DateTimeStrFormat(c.pszFormat, c.nTime), c.pszWant) << c.pszFormat;
    }
    if (pszTZ)
        setenv("TZ", strTZSaved.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

TEST(UtilTimeTest, DurationToDHMS)
{
    EXPECT_EQ(DurationToDHMS(0), "00m:00s");
    EXPECT_EQ(DurationToDHMS(59), "00m:59s");
    EXPECT_EQ(DurationToDHMS(3599), "59m:59s");
    EXPECT_EQ(DurationToDHMS(3661), "01h:01m:01s");
    EXPECT_EQ(DurationToDHMS(86399), "23h:59m:59s");
    EXPECT_EQ(DurationToDHMS(90061), "1d 01h:01m:01s");
    EXPECT_EQ(DurationToDHMS(86400 * 12), "12d 00h:00m:00s");
}

TEST(UtilTimeTest, MilliSleepIsAnInterruptionPoint)
{
    bool fInterrupted = false;
    boost::thread t([&]() {
        try {
            MilliSleep(60000);
        } catch (const boost::thread_interrupted&) {
            fInterrupted = true;
        }
    });
    t.interrupt();
    t.join();
    EXPECT_TRUE(fInterrupted);

    const int64_t nStart = GetTimeMillis();
    MilliSleep(20);
    EXPECT_GE(GetTimeMillis() - nStart, 19);
}
