// The limit on the log lines peers' messages cause: per peer and kind, a few lines a minute and
// then a count; the debug categories and the node's own lines are not limited.

#include "logratelimit.h"

#include "util.h"
#include "utiltime.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

const int64_t T0 = 1600000000;

std::string Count(int64_t nSuppressed, int64_t nPeer, const std::string& strKind)
{
    return "suppressed " + std::to_string(nSuppressed) + " similar lines from peer=" + std::to_string(nPeer) + " (" +
           strKind + ")\n";
}

/** The lines LogPeerPrintf writes while f runs, on a thread of their own (whose categories are read afresh). */
std::string CaptureLogOnNewThread(const std::function<void()>& f)
{
    fPrintToConsole = true;
    ::testing::internal::CaptureStdout();
    std::thread thread(f);
    thread.join();
    std::string strLog = ::testing::internal::GetCapturedStdout();
    fPrintToConsole = false;
    return strLog;
}

} // namespace

TEST(CPeerLogLimiter, BurstThenCountPerPeerAndKind)
{
    CPeerLogLimiter limiter;
    std::string strReport;
    // Each step: peer, kind, seconds after T0, allowed, the count lines written before it.
    const struct {
        int64_t nPeer;
        const char* pszKind;
        int64_t nAt;
        bool fAllowed;
        std::string strReport;
    } steps[] = {
        {1, "mprop", 0, true, ""},  {1, "mprop", 1, true, ""},  {1, "mprop", 2, true, ""},
        {1, "mprop", 3, true, ""},  {1, "mprop", 4, true, ""},  {1, "mprop", 5, false, ""},
        {1, "mprop", 59, false, ""},
        // Another kind of the same peer, and another peer, have limits of their own.
        {1, "mnp", 59, true, ""},   {2, "mprop", 59, true, ""},
        // The minute is over: the count comes with the next line, which is written.
        {1, "mprop", 60, true, Count(2, 1, "mprop")},
        {1, "mprop", 61, true, ""},
        // A clock set back starts a new window as well; nothing was suppressed in this one.
        {1, "mprop", 30, true, ""},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(std::to_string(s.nPeer) + " " + s.pszKind + " " + std::to_string(s.nAt));
        EXPECT_EQ(limiter.Allow(s.nPeer, s.pszKind, T0 + s.nAt, strReport), s.fAllowed);
        EXPECT_EQ(strReport, s.strReport);
    }
}

TEST(CPeerLogLimiter, GonePeerWritesItsCountsAndIsForgotten)
{
    CPeerLogLimiter limiter;
    std::string strReport;
    for (int i = 0; i < CPeerLogLimiter::BURST + 7; i++) {
        limiter.Allow(4, "fl", T0, strReport);
        limiter.Allow(4, "mnw", T0, strReport);
        limiter.Allow(5, "fl", T0, strReport);
    }
    EXPECT_EQ(limiter.Forget(4), Count(7, 4, "fl") + Count(7, 4, "mnw"));
    EXPECT_EQ(limiter.Forget(4), "");
    // Forgotten: a new connection with that id starts afresh; the other peer is kept.
    EXPECT_TRUE(limiter.Allow(4, "fl", T0, strReport));
    EXPECT_FALSE(limiter.Allow(5, "fl", T0, strReport));
    EXPECT_EQ(limiter.Forget(5), Count(8, 5, "fl"));
}

// The periodic sweep writes the counts of the windows that are over, whether or not their peer
// logs again, and those windows start afresh; windows still running keep theirs.
TEST(CPeerLogLimiter, SweepWritesTheCountsOfWindowsThatAreOver)
{
    CPeerLogLimiter limiter;
    std::string strReport;
    for (int i = 0; i < CPeerLogLimiter::BURST + 3; i++)
        limiter.Allow(1, "mnp", T0, strReport);
    for (int i = 0; i < CPeerLogLimiter::BURST + 2; i++)
        limiter.Allow(2, "mnp", T0 + 30, strReport);
    EXPECT_EQ(limiter.Sweep(T0 + 59), "");
    EXPECT_EQ(limiter.Sweep(T0 + 60), Count(3, 1, "mnp"));
    EXPECT_EQ(limiter.Sweep(T0 + 61), "");
    // Peer 1 has a fresh window: five lines again, then counted.
    for (int i = 0; i < CPeerLogLimiter::BURST; i++)
        EXPECT_TRUE(limiter.Allow(1, "mnp", T0 + 61, strReport));
    EXPECT_FALSE(limiter.Allow(1, "mnp", T0 + 61, strReport));
    EXPECT_EQ(limiter.Sweep(T0 + 121), Count(1, 1, "mnp") + Count(2, 2, "mnp"));
    EXPECT_EQ(limiter.Forget(1) + limiter.Forget(2), "");
}

// A peer chooses its commands: kinds beyond the cap share one count, so it cannot grow the
// limiter's memory or its own allowance by making up commands.
TEST(CPeerLogLimiter, KindsPerPeerAreCapped)
{
    CPeerLogLimiter limiter;
    std::string strReport;
    size_t nWritten = 0;
    for (size_t i = 0; i < CPeerLogLimiter::MAX_KINDS_PER_PEER + 100; i++)
        nWritten += limiter.Allow(9, "kind" + std::to_string(i), T0, strReport) ? 1 : 0;
    EXPECT_EQ(nWritten, CPeerLogLimiter::MAX_KINDS_PER_PEER + CPeerLogLimiter::BURST);
    EXPECT_EQ(limiter.Forget(9), Count(100 - CPeerLogLimiter::BURST, 9, "other kinds"));
}

TEST(LogPeerPrintf, LimitedOnlyUnderAPeerScopeAndWithoutTheCategory)
{
    g_peerLogLimiter.Clear();
    SetMockTime(T0);
    const bool fDebugSaved = fDebug;
    const std::map<std::string, std::vector<std::string>> mapMultiArgsSaved = mapMultiArgs;
    const auto flood = [] {
        for (int i = 0; i < 20; i++)
            LogPeerPrintf("mnbudget", "line %d\n", i);
    };
    const auto countLines = [](const std::string& str) { return std::count(str.begin(), str.end(), '\n'); };

    // The node's own lines (no peer scope) are all written.
    EXPECT_EQ(countLines(CaptureLogOnNewThread(flood)), 20);

    // A peer's: the first five, and the count once the minute is over.
    std::string strLog = CaptureLogOnNewThread([&] {
        CPeerLogScope scope(7, "mprop");
        flood();
        SetMockTime(T0 + 60);
        LogPeerPrintf("mnbudget", "after a minute\n");
    });
    EXPECT_EQ(strLog, "line 0\nline 1\nline 2\nline 3\nline 4\n" + Count(15, 7, "mprop") + "after a minute\n");

    // With the category switched on, every line of that category is written.
    fDebug = true;
    mapMultiArgs["-debug"] = {"mnbudget"};
    strLog = CaptureLogOnNewThread([&] {
        CPeerLogScope scope(7, "mprop");
        flood();
        // Another category stays limited (the window holds one line already).
        for (int i = 0; i < 10; i++)
            LogPeerPrintf("masternode", "other %d\n", i);
    });
    EXPECT_EQ(countLines(strLog), 20 + 4);

    // The count of a peer that goes is written then.
    strLog = CaptureLogOnNewThread([] { LogPeerForget(7); });
    EXPECT_EQ(strLog, Count(6, 7, "mprop"));

    fDebug = fDebugSaved;
    mapMultiArgs = mapMultiArgsSaved;
    SetMockTime(0);
    g_peerLogLimiter.Clear();
}
