// The limit on the log lines peers cause: per address, network group and kind a few lines a
// minute, a ceiling for the whole node, and one count line per kind; the debug categories and the
// node's own lines are not limited.

#include "logratelimit.h"

#include "netbase.h"
#include "util.h"
#include "utiltime.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

const int64_t T0 = 1600000000;

CPeerLogSource Source(int64_t nPeer, const std::string& strAddress, const std::string& strGroup)
{
    CPeerLogSource source;
    source.nPeer = nPeer;
    source.strAddress = strAddress;
    source.strGroup = strGroup;
    return source;
}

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

// A peer that reconnects gets a new id but keeps its address: its allowance is the address's.
TEST(CPeerLogLimiter, BurstPerAddressAndKindAcrossConnections)
{
    CPeerLogLimiter limiter;
    std::string strReport;
    // Each step: peer, address, group, kind, seconds after T0, allowed, the count lines written before it.
    const struct {
        int64_t nPeer;
        const char* pszAddress;
        const char* pszGroup;
        const char* pszKind;
        int64_t nAt;
        bool fAllowed;
        std::string strReport;
    } steps[] = {
        {1, "a", "g", "mprop", 0, true, ""},   {1, "a", "g", "mprop", 1, true, ""},
        {2, "a", "g", "mprop", 2, true, ""},   {3, "a", "g", "mprop", 3, true, ""},
        {4, "a", "g", "mprop", 4, true, ""},
        // The sixth line of the address, on its fifth connection, is counted only.
        {5, "a", "g", "mprop", 5, false, ""},  {6, "a", "g", "mprop", 59, false, ""},
        // Another kind of the same address, and another address of the group, have limits of their own.
        {6, "a", "g", "mnp", 59, true, ""},    {7, "b", "g", "mprop", 59, true, ""},
        // The minute is over: the count names the latest connection of the address.
        {8, "a", "g", "mprop", 60, true, Count(2, 6, "mprop")},
        {8, "a", "g", "mprop", 61, true, ""},
        // A clock set back starts a new window as well; nothing was suppressed in this one.
        {8, "a", "g", "mprop", 30, true, ""},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(std::to_string(s.nPeer) + " " + s.pszKind + " " + std::to_string(s.nAt));
        EXPECT_EQ(limiter.Allow(Source(s.nPeer, s.pszAddress, s.pszGroup), s.pszKind, 100, T0 + s.nAt, strReport), s.fAllowed);
        EXPECT_EQ(strReport, s.strReport);
    }
}

// Many addresses of one network group share the group's allowance, and the count line sums them.
TEST(CPeerLogLimiter, AddressesOfOneGroupShareItsAllowance)
{
    CPeerLogLimiter limiter;
    std::string strReport;
    int nWritten = 0;
    for (int i = 0; i < 100; i++)
        for (int j = 0; j < 3 + (i == 42 ? 4 : 0); j++)
            nWritten += limiter.Allow(Source(1000 + i, "addr" + std::to_string(i), "g"), "mnp", 100, T0, strReport) ? 1 : 0;
    EXPECT_EQ(nWritten, CPeerLogLimiter::GROUP_BURST);
    // Another group is not held back by it.
    EXPECT_TRUE(limiter.Allow(Source(1, "other", "h"), "mnp", 100, T0, strReport));
    const int nSuppressed = 100 * 3 + 4 - CPeerLogLimiter::GROUP_BURST;
    // Addresses 0 to 2 wrote three lines each and address 3 one; the other 97 had lines suppressed.
    EXPECT_EQ(limiter.Sweep(T0 + 59), "");
    EXPECT_EQ(limiter.Sweep(T0 + 60),
              "suppressed " + std::to_string(nSuppressed) + " similar lines from 97 addresses, most (7) from peer=1042 (mnp)\n");
    EXPECT_EQ(limiter.Sweep(T0 + 61), "");
}

// However many groups, the node writes at most its ceiling of limited lines a window, and still
// the first line of every kind.
TEST(CPeerLogLimiter, NodeWideCeilingKeepsTheFirstLineOfEachKind)
{
    CPeerLogLimiter limiter;
    std::string strReport;
    size_t nBytes = 0;
    const size_t nLine = 200;
    for (int i = 0; i < 5000; i++)
        if (limiter.Allow(Source(i, "a" + std::to_string(i), "g" + std::to_string(i)), "fl", nLine, T0, strReport))
            nBytes += nLine;
    EXPECT_LE(nBytes, CPeerLogLimiter::MAX_WINDOW_BYTES);
    EXPECT_GT(nBytes, CPeerLogLimiter::MAX_WINDOW_BYTES - nLine);
    EXPECT_FALSE(limiter.Allow(Source(1, "new", "new"), "fl", nLine, T0, strReport));
    EXPECT_TRUE(limiter.Allow(Source(1, "new", "new"), "mnw", nLine, T0, strReport));
    EXPECT_FALSE(limiter.Allow(Source(1, "new", "new"), "mnw", nLine, T0, strReport));
    const std::string strSweep = limiter.Sweep(T0 + 60);
    EXPECT_EQ(std::count(strSweep.begin(), strSweep.end(), '\n'), 2) << strSweep;
}

// A peer chooses its commands and its addresses (many, on a network of its own): kinds and
// sources beyond the caps share counts, so the limiter's memory and the count lines stay bounded.
TEST(CPeerLogLimiter, KindsAndSourcesAreCapped)
{
    CPeerLogLimiter limiter;
    std::string strReport;
    size_t nWritten = 0;
    for (size_t i = 0; i < CPeerLogLimiter::MAX_KINDS_PER_ADDRESS + 100; i++)
        nWritten += limiter.Allow(Source(9, "a", "g"), "kind" + std::to_string(i), 10, T0, strReport) ? 1 : 0;
    EXPECT_EQ(nWritten, CPeerLogLimiter::MAX_KINDS_PER_ADDRESS + CPeerLogLimiter::BURST);
    EXPECT_EQ(limiter.Sweep(T0 + 60), Count(100 - CPeerLogLimiter::BURST, 9, "other kinds"));

    // Kinds of the whole node, from addresses of one group: the fifty past the cap share the group's allowance.
    for (size_t i = 0; i < CPeerLogLimiter::MAX_KINDS + 50; i++)
        limiter.Allow(Source(i, "a" + std::to_string(i), "G"), "k" + std::to_string(i), 10, T0 + 60, strReport);
    std::string strSweep = limiter.Sweep(T0 + 120);
    EXPECT_NE(strSweep.find("suppressed 40 similar lines from 40 addresses, most (1) from peer="), std::string::npos) << strSweep;
    EXPECT_NE(strSweep.find("(other kinds)\n"), std::string::npos) << strSweep;

    // Sources of the whole node: past the cap lines are counted without their address.
    for (size_t i = 0; i < CPeerLogLimiter::MAX_ENTRIES + 10; i++)
        limiter.Allow(Source(i, "a" + std::to_string(i), "g"), "mnp", 10, T0 + 120, strReport);
    strSweep = limiter.Sweep(T0 + 180);
    EXPECT_EQ(strSweep, strprintf("suppressed %u similar lines from more than %u addresses, most (1) from peer=%d (mnp)\n",
                                  CPeerLogLimiter::MAX_ENTRIES + 10 - CPeerLogLimiter::GROUP_BURST,
                                  CPeerLogLimiter::MAX_ENTRIES - CPeerLogLimiter::GROUP_BURST, CPeerLogLimiter::GROUP_BURST));
}

// Seeded random lines from random sources against a plain recount of the rules: per window, no
// address and kind over BURST, no group and kind over GROUP_BURST, the node within its ceiling
// besides one line per kind, each kind's first line written, and every line either written or
// counted in exactly one count line.
TEST(CPeerLogLimiter, RandomLinesKeepEveryBound)
{
    for (unsigned int nSeed = 1; nSeed <= 20; nSeed++) {
        std::mt19937 rng(nSeed);
        CPeerLogLimiter limiter;
        int64_t nNow = T0;
        int64_t nWindowStart = T0;
        std::map<std::pair<std::string, std::string>, int> mapAddressKind, mapGroupKind;
        std::set<std::string> setKindsWritten, setKindsSeen;
        size_t nBytes = 0, nFirstBytes = 0;
        int64_t nLines = 0, nWritten = 0, nCounted = 0;
        std::string strSteps;

        const auto countReport = [&](const std::string& strReport) {
            for (size_t nPos = 0; (nPos = strReport.find("suppressed ", nPos)) != std::string::npos; nPos++)
                nCounted += std::stoll(strReport.substr(nPos + 11));
        };
        const auto checkWindow = [&]() {
            for (const auto& item : mapAddressKind)
                ASSERT_LE(item.second, CPeerLogLimiter::BURST) << "seed " << nSeed << strSteps;
            for (const auto& item : mapGroupKind)
                ASSERT_LE(item.second, CPeerLogLimiter::GROUP_BURST) << "seed " << nSeed << strSteps;
            ASSERT_LE(nBytes, CPeerLogLimiter::MAX_WINDOW_BYTES + nFirstBytes) << "seed " << nSeed << strSteps;
            // Kinds are only few here: each one seen had its first line written.
            ASSERT_EQ(setKindsWritten, setKindsSeen) << "seed " << nSeed << strSteps;
            mapAddressKind.clear();
            mapGroupKind.clear();
            setKindsWritten.clear();
            setKindsSeen.clear();
            nBytes = nFirstBytes = 0;
        };
        for (int nStep = 0; nStep < 20000; nStep++) {
            if (rng() % 500 == 0) nNow += rng() % 90;
            const int nAddress = rng() % 300;
            const std::string strAddress = "a" + std::to_string(nAddress);
            const std::string strGroup = "g" + std::to_string(nAddress % 17);
            const std::string strKind = "k" + std::to_string(rng() % 12);
            const size_t nSize = 40 + rng() % 400;
            if (nStep < 40) strSteps += strprintf("\n%d: %s %s %s %u at %d", nStep, strAddress, strGroup, strKind, nSize, nNow - T0);
            std::string strReport;
            const bool fAllowed = limiter.Allow(Source(nAddress, strAddress, strGroup), strKind, nSize, nNow, strReport);
            if (!strReport.empty() || nNow >= nWindowStart + CPeerLogLimiter::WINDOW_SECONDS) {
                checkWindow();
                nWindowStart = nNow;
            }
            countReport(strReport);
            nLines++;
            setKindsSeen.insert(strKind);
            if (!fAllowed) continue;
            nWritten++;
            if (!setKindsWritten.count(strKind)) nFirstBytes += nSize;
            setKindsWritten.insert(strKind);
            nBytes += nSize;
            mapAddressKind[std::make_pair(strAddress, strKind)]++;
            mapGroupKind[std::make_pair(strGroup, strKind)]++;
        }
        checkWindow();
        countReport(limiter.Sweep(nNow + CPeerLogLimiter::WINDOW_SECONDS));
        ASSERT_EQ(nWritten + nCounted, nLines) << "seed " << nSeed << strSteps;
    }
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
    const CNetAddr addr("10.1.2.3"), addrOther("10.1.2.4");
    ASSERT_TRUE(addr.IsValid() && addrOther.IsValid());

    // The node's own lines (no peer scope) are all written.
    EXPECT_EQ(countLines(CaptureLogOnNewThread(flood)), 20);

    // A peer's: the first five, and the count once the minute is over.
    std::string strLog = CaptureLogOnNewThread([&] {
        CPeerLogScope scope(7, addr, "mprop");
        flood();
        // The same address on a new connection is still over its limit.
        CPeerLogScope scopeAgain(8, addr, "mprop");
        flood();
        SetMockTime(T0 + 60);
        LogPeerPrintf("mnbudget", "after a minute\n");
    });
    EXPECT_EQ(strLog, "line 0\nline 1\nline 2\nline 3\nline 4\n" + Count(35, 8, "mprop") + "after a minute\n");

    // With the category switched on, every line of that category is written.
    fDebug = true;
    mapMultiArgs["-debug"] = {"mnbudget"};
    strLog = CaptureLogOnNewThread([&] {
        CPeerLogScope scope(7, addr, "mprop");
        flood();
        // Another category stays limited (the window holds one line already).
        for (int i = 0; i < 10; i++)
            LogPeerPrintf("masternode", "other %d\n", i);
        // A line that is too long is cut.
        CPeerLogScope scopeOther(9, addrOther, "mprop");
        LogPeerPrintf(nullptr, "%s\n", std::string(2000, 'x'));
    });
    EXPECT_EQ(countLines(strLog), 20 + 4 + 1);
    EXPECT_NE(strLog.find(std::string(CPeerLogLimiter::MAX_LINE_BYTES - 4, 'x') + "...\n"), std::string::npos);

    // The count comes with the sweep once the minute is over, not before.
    strLog = CaptureLogOnNewThread([] { LogPeerSweep(); });
    EXPECT_EQ(strLog, "");
    SetMockTime(T0 + 120);
    strLog = CaptureLogOnNewThread([] { LogPeerSweep(); });
    EXPECT_EQ(strLog, Count(6, 7, "mprop"));

    fDebug = fDebugSaved;
    mapMultiArgs = mapMultiArgsSaved;
    SetMockTime(0);
    g_peerLogLimiter.Clear();
}
