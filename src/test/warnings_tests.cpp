#include "warnings.h"

#include "ui_interface.h"
#include "util.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

/** Saves and restores the warning state and the options around a test. */
class WarningsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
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

const std::string strForkText =
    "Warning: The network does not appear to fully agree! Some miners appear to be experiencing issues.";
const std::string strInvalidText =
    "Warning: We do not appear to fully agree with our peers! You may need to upgrade, or other nodes may need to upgrade.";

TEST_F(WarningsTest, StatusBarAndRpcTextsByPriority)
{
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
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(GetWarnings("gui"), "GetWarnings\\(\\) : invalid parameter");
}

TEST_F(WarningsTest, AbortNodeWithoutUserInterfaceLogsAndRequestsShutdown)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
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
    fPrintToConsole = false;
    fPrintToDebugLog = false;
    std::string strShown, strCaption;
    unsigned int nStyle = 0;
    uiInterface.ThreadSafeMessageBox.connect([&](const std::string& message, const std::string& caption, unsigned int style) {
        strShown = message;
        strCaption = caption;
        nStyle = style;
        return false;
    });
    AbortNode("Failed to write undo data", strUser);
    const unsigned int nErrorStyle =
        CClientUIInterface::STYLE_ICON_ERROR | CClientUIInterface::STYLE_BUTTON_OK | CClientUIInterface::STYLE_MODAL;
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
        EXPECT_EXIT(AbortWithHandlerAndExit(c.pszUser, c.pszShown), ::testing::ExitedWithCode(0), "shown");
    }
}

} // namespace
