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
#include <stdexcept>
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
    const size_t nCounted = nLine + CPeerLogLimiter::LINE_OVERHEAD;
    for (int i = 0; i < 5000; i++)
        if (limiter.Allow(Source(i, "a" + std::to_string(i), "g" + std::to_string(i)), "fl", nLine, T0, strReport))
            nBytes += nCounted;
    // The first line of the kind is outside the ceiling.
    nBytes -= nCounted;
    EXPECT_LE(nBytes, CPeerLogLimiter::MAX_WINDOW_BYTES);
    EXPECT_GT(nBytes, CPeerLogLimiter::MAX_WINDOW_BYTES - nCounted);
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

    // Sources of the whole node (of groups that each stay within their own cap): past the cap
    // lines are counted without their address.
    const size_t nGroups = 2 * CPeerLogLimiter::MAX_ENTRIES / CPeerLogLimiter::MAX_ENTRIES_PER_GROUP;
    for (size_t i = 0; i < CPeerLogLimiter::MAX_ENTRIES + 10; i++)
        limiter.Allow(Source(i, "a" + std::to_string(i), "g" + std::to_string(i % nGroups)), "mnp", 10, T0 + 120, strReport);
    strSweep = limiter.Sweep(T0 + 180);
    const size_t nWrittenOfGroups = nGroups * CPeerLogLimiter::GROUP_BURST;
    EXPECT_EQ(strSweep.find(strprintf("suppressed %u similar lines from more than %u addresses, most (1) from peer=",
                                      CPeerLogLimiter::MAX_ENTRIES + 10 - nWrittenOfGroups,
                                      CPeerLogLimiter::MAX_ENTRIES - nWrittenOfGroups)),
              0u)
        << strSweep;
    EXPECT_EQ(std::count(strSweep.begin(), strSweep.end(), '\n'), 1) << strSweep;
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
        std::map<std::string, size_t> mapGroupBytes, mapGroupFirstBytes;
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
            // A group within its share, besides the first lines of kinds and a few of new sources.
            for (const auto& item : mapGroupBytes)
                ASSERT_LE(item.second, CPeerLogLimiter::MAX_GROUP_BYTES + mapGroupFirstBytes[item.first] +
                                           CPeerLogLimiter::NEW_SOURCE_LINES *
                                               (CPeerLogLimiter::MAX_LINE_BYTES + CPeerLogLimiter::LINE_OVERHEAD))
                    << "seed " << nSeed << " group " << item.first << strSteps;
            mapGroupBytes.clear();
            mapGroupFirstBytes.clear();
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
            const size_t nCounted = nSize + CPeerLogLimiter::LINE_OVERHEAD;
            if (!setKindsWritten.count(strKind)) {
                nFirstBytes += nCounted;
                mapGroupFirstBytes[strGroup] += nCounted;
            }
            setKindsWritten.insert(strKind);
            nBytes += nCounted;
            mapGroupBytes[strGroup] += nCounted;
            mapAddressKind[std::make_pair(strAddress, strKind)]++;
            mapGroupKind[std::make_pair(strGroup, strKind)]++;
        }
        checkWindow();
        countReport(limiter.Sweep(nNow + CPeerLogLimiter::WINDOW_SECONDS));
        ASSERT_EQ(nWritten + nCounted, nLines) << "seed " << nSeed << strSteps;
    }
}

// Flooding groups take at most their share each, and a few lines of the room kept for new
// sources: peers of groups not yet heard from still get their first line of a flooded kind written.
TEST(CPeerLogLimiter, FloodingGroupsLeaveRoomForSourcesNotYetHeardFrom)
{
    // Each case: flooding groups, addresses per flooding group, honest peers (each of a group of its own).
    const struct {
        int nGroups;
        int nAddresses;
        int nHonest;
        // Whether the flood went on in the window before.
        bool fGoingOn;
    } cases[] = {{1, 1, 12, false},   {1, 5000, 12, false}, {10, 25, 12, false},
                 {10, 1000, 12, true}, {14, 50, 12, false},  {40, 20, 12, true}};
    const char* const pszKinds[] = {"tx", "mnp", "ping", "socket"};
    const size_t nLine = CPeerLogLimiter::MAX_LINE_BYTES;
    for (const auto& c : cases) {
        SCOPED_TRACE(strprintf("%d groups of %d addresses, %d honest", c.nGroups, c.nAddresses, c.nHonest));
        CPeerLogLimiter limiter;
        std::string strReport;
        std::map<std::string, size_t> mapGroupBytes;
        size_t nBytes = 0;
        int64_t nPeer = 0;
        int64_t nStart = T0;
        if (c.fGoingOn) {
            for (int g = 0; g < c.nGroups; g++)
                for (int a = 0; a < 10; a++)
                    limiter.Allow(Source(nPeer++, "flood" + std::to_string(g) + "." + std::to_string(a),
                                         "flood" + std::to_string(g)),
                                  pszKinds[a % 4], nLine, T0, strReport);
            nStart = T0 + CPeerLogLimiter::WINDOW_SECONDS;
        }
        // The flood goes on while honest peers come, one now and then.
        int nHonestWritten = 0;
        for (int nRound = 0; nRound < 40; nRound++) {
            for (int g = 0; g < c.nGroups; g++)
                for (int a = 0; a < std::min(c.nAddresses, 200); a++) {
                    const int nAddress = (nRound * 200 + a) % c.nAddresses;
                    const std::string strGroup = "flood" + std::to_string(g);
                    for (const char* pszKind : pszKinds)
                        if (limiter.Allow(Source(nPeer++, strGroup + "." + std::to_string(nAddress), strGroup), pszKind,
                                          nLine, nStart + nRound, strReport)) {
                            nBytes += nLine + CPeerLogLimiter::LINE_OVERHEAD;
                            mapGroupBytes[strGroup] += nLine + CPeerLogLimiter::LINE_OVERHEAD;
                        }
                }
            if (nRound % 3 == 2 && nRound / 3 < c.nHonest) {
                const std::string strHonest = "honest" + std::to_string(nRound);
                nHonestWritten += limiter.Allow(Source(nPeer++, strHonest, strHonest), pszKinds[nRound % 4], 150,
                                                nStart + nRound, strReport) ? 1 : 0;
            }
        }
        EXPECT_EQ(nHonestWritten, c.nHonest);
        // The first line of each kind is outside the ceiling and the shares.
        const size_t nFirst = 4 * (nLine + CPeerLogLimiter::LINE_OVERHEAD);
        EXPECT_LE(nBytes, CPeerLogLimiter::MAX_WINDOW_BYTES + nFirst);
        for (const auto& item : mapGroupBytes)
            EXPECT_LE(item.second, CPeerLogLimiter::MAX_GROUP_BYTES + nFirst +
                                       CPeerLogLimiter::NEW_SOURCE_LINES * (nLine + CPeerLogLimiter::LINE_OVERHEAD))
                << item.first;
        // One count line per kind, naming the most suppressed address.
        const std::string strSweep = limiter.Sweep(nStart + 60);
        EXPECT_EQ(std::count(strSweep.begin(), strSweep.end(), '\n'), 4) << strSweep;
    }
}

// A group that churns through more addresses than the limiter keeps apart shares one count for the
// rest, so it neither pushes other sources out of the limiter nor makes its memory grow.
TEST(CPeerLogLimiter, OneGroupChurningAddressesKeepsOthersApart)
{
    CPeerLogLimiter limiter;
    std::string strReport;
    for (size_t i = 0; i < 3 * CPeerLogLimiter::MAX_ENTRIES; i++)
        limiter.Allow(Source(i, "churn" + std::to_string(i), "G"), "mnp", 100, T0, strReport);
    // Another address of another group still has its lines, up to its burst.
    int nWritten = 0;
    for (int i = 0; i < 10; i++)
        nWritten += limiter.Allow(Source(7, "calm", "H"), "mnp", 100, T0, strReport) ? 1 : 0;
    EXPECT_EQ(nWritten, CPeerLogLimiter::BURST);
    const std::string strSweep = limiter.Sweep(T0 + 60);
    EXPECT_EQ(strSweep, strprintf("suppressed %u similar lines from %u addresses, most (%u) from peer=%d (mnp)\n",
                                  3 * CPeerLogLimiter::MAX_ENTRIES - CPeerLogLimiter::GROUP_BURST + 5,
                                  CPeerLogLimiter::MAX_ENTRIES_PER_GROUP + 1 - CPeerLogLimiter::GROUP_BURST + 1,
                                  3 * CPeerLogLimiter::MAX_ENTRIES - CPeerLogLimiter::MAX_ENTRIES_PER_GROUP,
                                  3 * CPeerLogLimiter::MAX_ENTRIES - 1))
        << strSweep;
}

// Every line a thread writes while it works for a peer passes the gate, whatever wrote it: the
// plain log lines of validation, error(), the exception printer (standard error too) and lines
// written in pieces, which are let through or held back whole. With -debug=net all are written.
TEST(LogPeerGate, EveryLineUnderAPeerScopePasses)
{
    g_peerLogLimiter.Clear();
    SetMockTime(T0);
    const bool fDebugSaved = fDebug;
    const std::map<std::string, std::vector<std::string>> mapMultiArgsSaved = mapMultiArgs;
    const auto countOf = [](const std::string& str, const std::string& strPart) {
        size_t n = 0;
        for (size_t nPos = 0; (nPos = str.find(strPart, nPos)) != std::string::npos; nPos += strPart.size()) n++;
        return n;
    };
    const CNetAddr addr("10.3.2.1");
    ASSERT_TRUE(addr.IsValid());
    const std::runtime_error failure("CDataStream::read(): bad varint");
    const auto flood = [&] {
        for (int i = 0; i < 50; i++) {
            LogPrintf("Misbehaving: %s (%d -> %d)\n", "10.3.2.1:1", i, i + 1);
            error("%s : inputs already spent", "AcceptToMemoryPool");
            LogPrintStr("first part, ");
            LogPrintStr("second part\n");
            PrintExceptionContinue(&failure, "ProcessMessages()");
        }
    };
    const auto run = [&](bool fScope, std::string& strErr) {
        fPrintToConsole = true;
        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        std::thread thread([&] {
            if (fScope) {
                CPeerLogScope scope(3, addr, "tx");
                flood();
            } else {
                flood();
            }
        });
        thread.join();
        strErr = ::testing::internal::GetCapturedStderr();
        std::string strLog = ::testing::internal::GetCapturedStdout();
        fPrintToConsole = false;
        return strLog;
    };

    // Each case: debug categories, under a scope, lines of each source written.
    const struct {
        std::vector<std::string> vDebug;
        bool fScope;
        size_t nEach;
    } cases[] = {
        {{}, false, 50},
        {{}, true, 0}, // the five lines of the kind are shared by all four sources
        {{"mnbudget"}, true, 0},
        {{"net"}, true, 50},
        {{""}, true, 50},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(strprintf("scope %d, %u categories", c.fScope, c.vDebug.size()));
        g_peerLogLimiter.Clear();
        fDebug = !c.vDebug.empty();
        mapMultiArgs["-debug"] = c.vDebug;
        std::string strErr;
        const std::string strLog = run(c.fScope, strErr);
        const size_t nMisbehaving = countOf(strLog, "Misbehaving: "), nError = countOf(strLog, "ERROR: AcceptToMemoryPool");
        const size_t nWhole = countOf(strLog, "first part, second part\n"), nException = countOf(strLog, "EXCEPTION: ");
        if (c.nEach > 0) {
            EXPECT_EQ(nMisbehaving, c.nEach);
            EXPECT_EQ(nError, c.nEach);
            EXPECT_EQ(nWhole, c.nEach);
            EXPECT_EQ(nException, c.nEach);
        } else {
            EXPECT_EQ(nMisbehaving + nError + nWhole + nException, (size_t)CPeerLogLimiter::BURST) << strLog;
            EXPECT_EQ(countOf(strLog, "second part"), nWhole) << strLog;
            EXPECT_EQ(countOf(strLog, "first part"), nWhole) << strLog;
        }
        // Standard error gets the exceptions the log gets, no more.
        EXPECT_EQ(countOf(strErr, "EXCEPTION: "), nException) << strErr;
    }

    // The count of what was held back comes once the minute is over, once.
    g_peerLogLimiter.Clear();
    fDebug = false;
    mapMultiArgs.erase("-debug");
    std::string strErr;
    run(true, strErr);
    SetMockTime(T0 + 60);
    fPrintToConsole = true;
    ::testing::internal::CaptureStdout();
    std::thread([] { LogPeerSweep(); }).join();
    std::string strLog = ::testing::internal::GetCapturedStdout();
    fPrintToConsole = false;
    EXPECT_EQ(strLog, Count(4 * 50 - CPeerLogLimiter::BURST, 3, "tx"));

    fDebug = fDebugSaved;
    mapMultiArgs = mapMultiArgsSaved;
    SetMockTime(0);
    g_peerLogLimiter.Clear();
}

// The node's own news (its new tip) is written in full, also while the thread works for a peer,
// and the peer's lines after it are limited again.
TEST(LogPeerGate, TheNodesOwnLinesInsideAPeerScopeAreWritten)
{
    g_peerLogLimiter.Clear();
    SetMockTime(T0);
    const bool fDebugSaved = fDebug;
    fDebug = false;
    const std::string strLog = CaptureLogOnNewThread([] {
        CPeerLogScope scope(4, CNetAddr("10.4.0.1"), "block");
        for (int i = 0; i < 20; i++) {
            {
                CNodeLogScope scopeNode;
                LogPrintf("UpdateTip: %d\n", i);
            }
            LogPrintf("peer line %d\n", i);
        }
    });
    EXPECT_EQ(std::count(strLog.begin(), strLog.end(), '\n'), 20 + CPeerLogLimiter::BURST) << strLog;
    EXPECT_NE(strLog.find("UpdateTip: 19\n"), std::string::npos) << strLog;
    fDebug = fDebugSaved;
    SetMockTime(0);
    g_peerLogLimiter.Clear();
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
