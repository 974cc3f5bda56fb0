/*
 * Drives GetWarnings, AbortNode, CheckForkWarningConditions, CheckForkWarningConditionsOnNewFork
 * and InvalidChainFound, and compares the resulting globals, log text and warning strings with
 * fixed expectations. The functions under test communicate through process-wide variables, so the
 * two fixtures save, clear and restore those around each test. Checks that end in a process exit
 * or a shutdown request run in gtest child processes, which keeps their effects out of the other
 * tests. The fork tests build small in-memory block trees, make one branch the active chain, and
 * then probe each limit with one value on either side of it.
 */
#include "warnings.h"

#include "chain.h"
#include "main.h"
#include "pow.h"
#include "ui_interface.h"
#include "util.h"
#include "utiltime.h"
#include "shutdown.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace {

/** Saves and restores the warning state and the options around a test. */
class WarningsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Save everything before clearing anything: TearDown can only put back what was copied
        // here.
        strMiscWarningSaved = strMiscWarning;
        mapArgsSaved = mapArgs;
        fForkSaved = fLargeWorkForkFound;
        fInvalidSaved = fLargeWorkInvalidChainFound;
        strMiscWarning.clear();
        mapArgs.erase("-testsafemode");
        fLargeWorkForkFound = false;
        fLargeWorkInvalidChainFound = false;
    }
    void TearDown() override
    {
        strMiscWarning = strMiscWarningSaved;
        mapArgs = mapArgsSaved;
        fLargeWorkForkFound = fForkSaved;
        fLargeWorkInvalidChainFound = fInvalidSaved;
    }

private:
    std::string strMiscWarningSaved;
    std::map<std::string, std::string> mapArgsSaved;
    bool fForkSaved = false, fInvalidSaved = false;
};

// Both texts are compared in full with EXPECT_EQ, so a change of wording in the code under test
// has to be repeated here.
const std::string strForkText =
    "Warning: The network does not appear to fully agree! Some miners appear to be experiencing issues.";
const std::string strInvalidText =
    "Warning: We do not appear to fully agree with our peers! You may need to upgrade, or other nodes may need to upgrade.";

TEST_F(WarningsTest, StatusBarAndRpcTextsByPriority)
{
    // Each row gives the inputs and the two texts they must produce. The outputs differ in
    // priority: with "clock is wrong" and -testsafemode both set, the status bar shows "clock is
    // wrong" while RPC shows "testsafemode enabled". A large-work flag overrides both of these in
    // both outputs, and the fork flag beats the invalid-chain flag.
    const struct {
        const char* pszName;
        bool fSafeMode;
        const char* pszMisc;
        bool fFork, fInvalid;
        std::string strStatusBar, strRPC;
    } cases[] = {
        {"nothing", false, "", false, false, "", ""},
        {"testsafemode", true, "", false, false, "testsafemode enabled", "testsafemode enabled"},
        {"misc warning reaches the status bar only", false, "clock is wrong", false, false, "clock is wrong", ""},
        {"misc over testsafemode", true, "clock is wrong", false, false, "clock is wrong", "testsafemode enabled"},
        {"large-work fork", false, "clock is wrong", true, false, strForkText, strForkText},
        {"invalid chain", false, "clock is wrong", false, true, strInvalidText, strInvalidText},
        {"fork wins over invalid chain", true, "", true, true, strForkText, strForkText},
    };
    // Every pass writes all four inputs, including the erase when safe mode is off, so no row
    // inherits state from the one before it.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszName);
        if (c.fSafeMode)
            mapArgs["-testsafemode"] = "1";
        else
            mapArgs.erase("-testsafemode");
        strMiscWarning = c.pszMisc;
        fLargeWorkForkFound = c.fFork;
        fLargeWorkInvalidChainFound = c.fInvalid;
        EXPECT_EQ(GetWarnings("statusbar"), c.strStatusBar);
        EXPECT_EQ(GetWarnings("rpc"), c.strRPC);
    }
}

TEST_F(WarningsTest, UnknownTargetStopsTheProcess)
{
    // In this style the child re-executes the test binary and runs this test from its start, SetUp
    // included, instead of continuing from a bare fork.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The pattern is a regular expression matched against the child's stderr, hence the escaped
    // parentheses.
    EXPECT_DEATH(GetWarnings("gui"), "GetWarnings\\(\\) : invalid parameter");
}

TEST_F(WarningsTest, AbortNodeWithoutUserInterfaceLogsAndRequestsShutdown)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The shutdown request and the warning text exist only in the child, so the child must judge
    // them itself and report through its exit code: 0 when all conditions hold, 1 otherwise.
    // AbortNode must also return false. Log output is sent to stdout and captured so it can be
    // searched, then copied to stderr, where gtest looks for "abort checked" and which it prints
    // if the check fails.
    EXPECT_EXIT(
        {
            fPrintToConsole = true;
            ::testing::internal::CaptureStdout();
            const bool fRet = AbortNode("Disk space is low!");
            const std::string strLog = ::testing::internal::GetCapturedStdout();
            const bool fOk = !fRet && strMiscWarning == "Disk space is low!" && ShutdownRequested() &&
                             strLog.find("*** Disk space is low!\n") != std::string::npos &&
                             strLog.find("Error: A fatal internal error occured, see debug.log for details") !=
                                 std::string::npos;
            std::fprintf(stderr, "abort checked\n%s", strLog.c_str());
            std::exit(fOk ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "abort checked");
}

/** Child-process body: aborts with a message-box handler connected and checks what it saw. */
void AbortWithHandlerAndExit(const std::string& strUser, const std::string& strExpected)
{
    // With both log outputs off, the message box handler is the channel this check observes.
    fPrintToConsole = false;
    fPrintToDebugLog = false;
    std::string strShown, strCaption;
    unsigned int nStyle = 0;
    // The handler holds references to the locals above and is never disconnected. That works
    // because std::exit ends the process before this function can return; a normal return would
    // leave the signal holding dangling references.
    uiInterface.ThreadSafeMessageBox.connect([&](const std::string& message, const std::string& caption, unsigned int style) {
        strShown = message;
        strCaption = caption;
        nStyle = style;
        return false;
    });
    AbortNode("Failed to write undo data", strUser);
    const unsigned int nErrorStyle =
        CClientUIInterface::STYLE_ICON_ERROR | CClientUIInterface::STYLE_BUTTON_OK | CClientUIInterface::STYLE_MODAL;
    // An empty caption would also be seen if the handler had never run. The comparisons of the
    // shown text and the style are what prove the call took place.
    const bool fOk = strShown == strExpected && strCaption.empty() && nStyle == nErrorStyle &&
                     strMiscWarning == "Failed to write undo data" && ShutdownRequested();
    std::fprintf(stderr, "shown: %s\n", strShown.c_str());
    std::exit(fOk ? 0 : 1);
}

TEST_F(WarningsTest, AbortNodeShowsTheUserMessageOrTheGenericText)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const struct {
        const char* pszUser;
        const char* pszShown;
    } cases[] = {
        {"", "Error: A fatal internal error occured, see debug.log for details"},
        {"Error: Disk space is low!", "Error: Disk space is low!"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszShown);
        // Every case gets its own child, so the handler connected for one case is not present in
        // the next.
        EXPECT_EXIT(AbortWithHandlerAndExit(c.pszUser, c.pszShown), ::testing::ExitedWithCode(0), "shown");
    }
}

/** A block tree of its own, the active chain set over it, and the fork state reset around a test. */
class ForkWarningsTest : public WarningsTest
{
protected:
    // Each block adds a proof of 2 at this target.
    static const unsigned int nBitsEasy = 0x207fffff;

    // Entries keep raw pointers into this container through phashBlock. A deque leaves references
    // to its elements valid on push_back, whereas a vector could move the hashes when it grows.
    std::deque<uint256> vHashes;
    // Owns every entry. The unique_ptr keeps each CBlockIndex at a fixed address while the vector
    // grows, so pprev links and the pointers held by tests stay valid.
    std::vector<std::unique_ptr<CBlockIndex>> vEntries;

    void SetUp() override
    {
        // The base must save the two large-work flags before ResetForkState overwrites them.
        WarningsTest::SetUp();
        fPrintToConsoleSaved = fPrintToConsole;
        // Sends log output to stdout, where StartLog and EndLog can capture it.
        fPrintToConsole = true;
        ResetForkState();
    }
    void TearDown() override
    {
        // The globals and chainActive point at entries that die with this fixture, so they are
        // cleared first. The base TearDown comes last because ResetForkState also sets the flags
        // whose saved values it restores.
        ResetForkState();
        chainActive.SetTip(nullptr);
        fPrintToConsole = fPrintToConsoleSaved;
        WarningsTest::TearDown();
    }

    // Also called between the cases of a test, since a fork tip or invalid entry left from one
    // case could decide whether the next one is recorded.
    static void ResetForkState()
    {
        pindexBestForkTip = nullptr;
        pindexBestForkBase = nullptr;
        pindexBestInvalid = nullptr;
        fLargeWorkForkFound = false;
        fLargeWorkInvalidChainFound = false;
    }

    CBlockIndex* AddEntry(CBlockIndex* pprev)
    {
        vEntries.push_back(std::make_unique<CBlockIndex>());
        CBlockIndex* pindex = vEntries.back().get();
        // The entry count serves as a unique hash. The entry is already stored at this point, so
        // the first hash is 1.
        vHashes.push_back(uint256(vEntries.size()));
        pindex->phashBlock = &vHashes.back();
        pindex->pprev = pprev;
        pindex->nHeight = pprev ? pprev->nHeight + 1 : 0;
        pindex->nBits = nBitsEasy;
        pindex->nTime = 1500000000 + 60 * pindex->nHeight;
        // GetBlockProof reads nBits, so that is set first. Work grows by 2 per block: 2 at height
        // 0 and 40 at height 19.
        pindex->nChainWork = (pprev ? pprev->nChainWork : uint256()) + GetBlockProof(*pindex);
        // Reads pprev and nHeight, so it has to follow both assignments.
        pindex->BuildSkip();
        return pindex;
    }

    /** nBlocks entries on top of pprev (genesis first when pprev is null); returns the last. */
    CBlockIndex* Extend(CBlockIndex* pprev, int nBlocks)
    {
        for (int i = 0; i < nBlocks; i++)
            pprev = AddEntry(pprev);
        return pprev;
    }

    // gtest allows one stdout capture at a time, so each StartLog needs its EndLog before the next
    // begins.
    static void StartLog() { ::testing::internal::CaptureStdout(); }
    static std::string EndLog() { return ::testing::internal::GetCapturedStdout(); }

private:
    bool fPrintToConsoleSaved = false;
};

TEST_F(ForkWarningsTest, ForkDepthLimit)
{
    // Active chain 0..100; forks from height 10.
    CBlockIndex* pindexTip = Extend(nullptr, 101);
    chainActive.SetTip(pindexTip);
    CBlockIndex* pindexFork = chainActive[10];
    // The tip is at height 100, so the fork tips lie 72 and 71 blocks below it; only the closer
    // one is recorded. Their 18 and 19 blocks of work are far above the minimum probed in
    // ForkWorkThreshold, which leaves depth as the deciding factor. The recorded case runs last
    // because the code after the loop uses its state.
    for (const auto& [nForkTipHeight, fRecorded] : std::vector<std::pair<int, bool>>{{28, false}, {29, true}}) {
        SCOPED_TRACE(nForkTipHeight);
        ResetForkState();
        CBlockIndex* pindexForkTip = Extend(pindexFork, nForkTipHeight - 10);
        StartLog();
        CheckForkWarningConditionsOnNewFork(pindexForkTip);
        const std::string strLog = EndLog();
        EXPECT_EQ(pindexBestForkTip, fRecorded ? pindexForkTip : nullptr);
        EXPECT_EQ(pindexBestForkBase, fRecorded ? pindexFork : nullptr);
        EXPECT_EQ(fLargeWorkForkFound, fRecorded);
        EXPECT_FALSE(fLargeWorkInvalidChainFound);
        if (fRecorded) {
            EXPECT_NE(strLog.find(strprintf("CheckForkWarningConditions: Warning: Large valid fork found\n  forking the "
                                            "chain at height 10 (%s)\n  lasting to height 29 (%s).\nChain state "
                                            "database corruption likely.\n",
                                            pindexFork->GetBlockHash().ToString(),
                                            pindexForkTip->GetBlockHash().ToString())),
                      std::string::npos)
                << strLog;
            EXPECT_EQ(GetWarnings("rpc"), strForkText);
        }
    }

    // The recorded fork tip is 71 blocks below the tip: it stays. One more block drops it and
    // the warning with it; the fork base stays recorded.
    CBlockIndex* pindexForkTip = pindexBestForkTip;
    StartLog();
    CheckForkWarningConditions();
    EndLog();
    EXPECT_EQ(pindexBestForkTip, pindexForkTip);
    EXPECT_TRUE(fLargeWorkForkFound);
    // The tip moves to height 101, and 101 - 29 = 72, the same distance at which a new fork was
    // refused above.
    chainActive.SetTip(Extend(pindexTip, 1));
    CheckForkWarningConditions();
    EXPECT_EQ(pindexBestForkTip, nullptr);
    EXPECT_EQ(pindexBestForkBase, pindexFork);
    EXPECT_FALSE(fLargeWorkForkFound);
    EXPECT_EQ(GetWarnings("rpc"), "");
}

TEST_F(ForkWarningsTest, ForkWorkThreshold)
{
    CBlockIndex* pindexTip = Extend(nullptr, 61);
    chainActive.SetTip(pindexTip);
    CBlockIndex* pindexFork = chainActive[50];
    // Seven blocks beyond the fork point are exactly seven of its block proofs: not enough.
    const struct {
        int nBlocks;
        bool fRecorded;
    } cases[] = {{7, false}, {8, true}};
    // With a proof of 2 per block, the forks add 14 and 16 against a limit of 14 that must be
    // exceeded. Their tips, at heights 57 and 58, are close to the active tip at 60, so depth
    // plays no part.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.nBlocks);
        ResetForkState();
        CBlockIndex* pindexForkTip = Extend(pindexFork, c.nBlocks);
        StartLog();
        CheckForkWarningConditionsOnNewFork(pindexForkTip);
        EndLog();
        EXPECT_EQ(pindexBestForkTip, c.fRecorded ? pindexForkTip : nullptr);
        EXPECT_EQ(fLargeWorkForkFound, c.fRecorded);
    }

    // A lower fork tip does not replace a recorded higher one.
    CBlockIndex* pindexRecorded = pindexBestForkTip;
    // This tip is at height 49 against the recorded 58. Its nine blocks add 18, enough to pass the
    // work limit, so height alone keeps it out.
    CBlockIndex* pindexLower = Extend(chainActive[40], 9);
    StartLog();
    CheckForkWarningConditionsOnNewFork(pindexLower);
    EndLog();
    EXPECT_EQ(pindexBestForkTip, pindexRecorded);
}

TEST_F(ForkWarningsTest, InvalidChainThreshold)
{
    CBlockIndex* pindexTip = Extend(nullptr, 20);
    chainActive.SetTip(pindexTip);
    const struct {
        int nExtraWork;
        bool fWarn;
    } cases[] = {{12, false}, {13, true}};
    // The limit is six proofs of the tip, 6 * 2 = 12, and must be exceeded: 12 extra stays silent
    // and 13 warns.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.nExtraWork);
        ResetForkState();
        CBlockIndex* pindexInvalid = AddEntry(chainActive[5]);
        // Replaces the entry's natural work of 14 with 40 + 12 = 52 or 40 + 13 = 53. A single
        // block at height 6 can thus outweigh the tip at height 19 without a long branch being
        // built.
        pindexInvalid->nChainWork = pindexTip->nChainWork + c.nExtraWork;
        StartLog();
        InvalidChainFound(pindexInvalid);
        const std::string strLog = EndLog();
        EXPECT_EQ(pindexBestInvalid, pindexInvalid);
        EXPECT_EQ(fLargeWorkInvalidChainFound, c.fWarn);
        EXPECT_FALSE(fLargeWorkForkFound);
        EXPECT_EQ(GetWarnings("statusbar"), c.fWarn ? strInvalidText : "");
        const std::string strInvalidLine =
            strprintf("InvalidChainFound: invalid block=%s  height=6  log2_work=%.8g  date=%s\n",
                      pindexInvalid->GetBlockHash().ToString(), std::log(pindexInvalid->nChainWork.getdouble()) / std::log(2.0),
                      DateTimeStrFormat("%Y-%m-%d %H:%M:%S", pindexInvalid->GetBlockTime()));
        const std::string strBestLine = strprintf(
            "InvalidChainFound:  current best=%s  height=19  log2_work=%.8g  date=%s\n", pindexTip->GetBlockHash().ToString(),
            std::log(pindexTip->nChainWork.getdouble()) / std::log(2.0),
            DateTimeStrFormat("%Y-%m-%d %H:%M:%S", pindexTip->GetBlockTime()));
        // Position 0 requires these two lines to open the log, in this order and with nothing
        // between them.
        EXPECT_EQ(strLog.find(strInvalidLine + strBestLine), 0u) << strLog;
        if (c.fWarn) {
            EXPECT_NE(strLog.find("CheckForkWarningConditions: Warning: Found invalid chain at least ~6 blocks longer "
                                  "than our best chain.\nChain state database corruption likely.\n"),
                      std::string::npos);
        }
    }

    // An entry with less work than the recorded one does not replace it.
    CBlockIndex* pindexRecorded = pindexBestInvalid;
    // Height 4 means five proofs, a work of 10 against the recorded 53.
    CBlockIndex* pindexWeaker = AddEntry(chainActive[3]);
    StartLog();
    InvalidChainFound(pindexWeaker);
    EndLog();
    EXPECT_EQ(pindexBestInvalid, pindexRecorded);
    EXPECT_TRUE(fLargeWorkInvalidChainFound);

    // Once the active chain catches up, the warning clears.
    chainActive.SetTip(Extend(pindexTip, 10));
    // Ten more blocks raise the active work from 40 to 60, above the 53 of the recorded invalid
    // entry.
    CheckForkWarningConditions();
    EXPECT_FALSE(fLargeWorkInvalidChainFound);
}

} // namespace
