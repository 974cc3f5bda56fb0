#include "utiltime.h"

#include "tinyformat.h"

#include <boost/thread/thread.hpp>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <iomanip>
#include <limits>
#include <locale>
#include <sstream>

namespace {
// Written by the setmocktime command, read from every thread.
std::atomic<int64_t> nMockTime{0};
} // namespace

int64_t GetTime()
{
    const int64_t nMock = nMockTime.load(std::memory_order_relaxed);
    if (nMock) return nMock;
    return (int64_t)std::time(nullptr);
}

int64_t TimeDifference(int64_t nLater, int64_t nEarlier)
{
    int64_t nResult;
    if (__builtin_sub_overflow(nLater, nEarlier, &nResult))
        return nLater < nEarlier ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
    return nResult;
}

void SetMockTime(int64_t nMockTimeIn)
{
    nMockTime.store(nMockTimeIn, std::memory_order_relaxed);
}

int64_t GetTimeMillis()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

int64_t GetTimeMicros()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

void MilliSleep(int64_t n)
{
    boost::this_thread::sleep_for(boost::chrono::milliseconds(n));
}

std::string DateTimeStrFormat(const char* pszFormat, int64_t nTime)
{
    const std::time_t t = (std::time_t)nTime;
    std::tm tmUTC;
    if (!gmtime_r(&t, &tmUTC)) return "";
    // The log stamps every line and every new tip with this form: a stream with its locale
    // costs microseconds each time, the digits alone a fraction of that.
    if (std::strcmp(pszFormat, "%Y-%m-%d %H:%M:%S") == 0 && tmUTC.tm_year >= 1000 - 1900 && tmUTC.tm_year <= 9999 - 1900) {
        char buf[20];
        std::snprintf(buf, sizeof(buf), "%04d-%02d-%02d %02d:%02d:%02d", tmUTC.tm_year + 1900, tmUTC.tm_mon + 1,
                      tmUTC.tm_mday, tmUTC.tm_hour, tmUTC.tm_min, tmUTC.tm_sec);
        return std::string(buf, 19);
    }
    std::ostringstream ss;
    ss.imbue(std::locale::classic());
    ss << std::put_time(&tmUTC, pszFormat);
    return ss.str();
}

std::string DurationToDHMS(int64_t nDurationTime)
{
    const int64_t nSeconds = nDurationTime % 60;
    const int64_t nMinutes = (nDurationTime / 60) % 60;
    const int64_t nHours = (nDurationTime / 3600) % 24;
    const int64_t nDays = nDurationTime / 86400;
    if (nDays) return strprintf("%dd %02dh:%02dm:%02ds", nDays, nHours, nMinutes, nSeconds);
    if (nHours) return strprintf("%02dh:%02dm:%02ds", nHours, nMinutes, nSeconds);
    return strprintf("%02dm:%02ds", nMinutes, nSeconds);
}
