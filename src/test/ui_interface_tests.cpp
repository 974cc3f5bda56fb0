/*
 * Checks how the signals of CClientUIInterface behave with and without a connected handler. Most
 * of the tests concern ThreadSafeMessageBox: without a handler it answers false and logs the
 * message, and with one the handler's answer comes back and the log stays empty. LoggedBy captures
 * that log from stdout, while ScriptedUser plays the window and records the styles it receives.
 * Tests that raise signals build their own hub, so no connection carries over between them. The
 * last test covers notification signals and Translate, whose result is optional.
 */
#include "ui_interface.h"

#include "uint256.h"
#include "util.h"

#include <boost/ref.hpp>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

// A worker thread may raise a message box before (or without) any window: that must not throw.
TEST(UIInterface, MessageBoxWithoutHandlerReturnsFalse)
{
    CClientUIInterface ui;
    // Starts as true, so the false checked below must have been assigned by the call.
    bool fResult = true;
    EXPECT_NO_THROW(fResult = ui.ThreadSafeMessageBox("disk full", "", CClientUIInterface::STYLE_ERROR));
    EXPECT_FALSE(fResult);
    EXPECT_NO_THROW(ui.ThreadSafeMessageBox("secret", "", CClientUIInterface::STYLE_SECURE));
}

TEST(UIInterface, ConnectedHandlerDecidesTheAnswer)
{
    CClientUIInterface ui;
    int nCalls = 0;
    // The answer depends on the text, so both results can be seen to come from the handler and not
    // from a fixed default.
    auto conn = ui.ThreadSafeMessageBox.connect([&](const std::string& msg, const std::string&, unsigned int) {
        ++nCalls;
        return msg == "yes";
    });
    EXPECT_TRUE(ui.ThreadSafeMessageBox("yes", "", 0));
    EXPECT_FALSE(ui.ThreadSafeMessageBox("no", "", 0));
    EXPECT_EQ(nCalls, 2);
    // Once disconnected, even "yes" gets false, and nCalls staying at 2 shows that the lambda was
    // not reached.
    conn.disconnect();
    EXPECT_FALSE(ui.ThreadSafeMessageBox("yes", "", 0));
    EXPECT_EQ(nCalls, 2);
}

namespace {

/** What the hub writes to the log while fn runs (the log goes to the console meanwhile). */
std::string LoggedBy(const std::function<void()>& fn)
{
    // The old value is put back after fn, so fn has to return normally for later tests to find the
    // flag unchanged.
    const bool fSaved = fPrintToConsole;
    fPrintToConsole = true;
    testing::internal::CaptureStdout();
    fn();
    // Ends the capture. Googletest allows one stdout capture at a time, so calls to LoggedBy must
    // not nest.
    const std::string strOut = testing::internal::GetCapturedStdout();
    fPrintToConsole = fSaved;
    return strOut;
}

/** A stand-in for the window's handler: modal boxes answer as the user would, others return at once. */
struct ScriptedUser {
    bool fPressOK = true;
    std::vector<unsigned int> vStyles;
    bool operator()(const std::string&, const std::string&, unsigned int style)
    {
        // Recorded before the modal check, so boxes that return at once are counted too.
        vStyles.push_back(style);
        // STYLE_INFORMATION is 0 and carries no modal bit, so it gets false even when fPressOK is
        // true.
        if (!(style & CClientUIInterface::STYLE_MODAL))
            return false;
        return fPressOK;
    }
};

} // namespace

TEST(UIInterface, MessageBoxStyleValues)
{
    EXPECT_EQ(0x10000401u, (unsigned int)CClientUIInterface::STYLE_WARNING);
    EXPECT_EQ(0x10000402u, (unsigned int)CClientUIInterface::STYLE_ERROR);
    EXPECT_EQ(0u, (unsigned int)CClientUIInterface::STYLE_INFORMATION);
    EXPECT_EQ(0x10040402u, (unsigned int)(CClientUIInterface::STYLE_ERROR | CClientUIInterface::STYLE_BUTTON_ABORT));
    EXPECT_EQ(0x50000402u, (unsigned int)(CClientUIInterface::STYLE_ERROR | CClientUIInterface::STYLE_SECURE));
    // Both button bits seen above lie inside the mask: 0x10040402 & 0x7fd4400 leaves 0x40400.
    EXPECT_EQ(0x7fd4400u, (unsigned int)CClientUIInterface::STYLE_BUTTON_MASK);
    EXPECT_EQ(0, CT_NEW);
    EXPECT_EQ(1, CT_UPDATED);
    EXPECT_EQ(2, CT_DELETED);
}

TEST(UIInterface, WithoutHandlerEveryStyleIsLoggedAndAnsweredFalse)
{
    struct Case {
        unsigned int style;
        // Covers the message text alone; the caption is expected in the log for every row.
        bool fTextLogged;
    };
    const std::vector<Case> cases = {
        {CClientUIInterface::STYLE_ERROR, true},
        {CClientUIInterface::STYLE_WARNING, true},
        {CClientUIInterface::STYLE_INFORMATION, true},
        {CClientUIInterface::STYLE_ERROR | CClientUIInterface::STYLE_BUTTON_ABORT, true},
        {CClientUIInterface::STYLE_ERROR | CClientUIInterface::STYLE_SECURE, false},
        {CClientUIInterface::STYLE_SECURE, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.style);
        CClientUIInterface ui;
        bool fResult = true;
        const std::string strLog = LoggedBy([&]() { fResult = ui.ThreadSafeMessageBox("password is hunter2", "Caption", c.style); });
        EXPECT_FALSE(fResult);
        EXPECT_NE(std::string::npos, strLog.find("Caption"));
        // Comparing two bools checks both directions: the text must appear for ordinary styles and
        // must be absent for both STYLE_SECURE rows.
        EXPECT_EQ(c.fTextLogged, strLog.find("hunter2") != std::string::npos);
    }
}

TEST(UIInterface, HandlerAnswersModalBoxesAndReturnsAtOnceOtherwise)
{
    CClientUIInterface ui;
    ScriptedUser user;
    // boost::ref makes the signal call this very object, so changes to fPressOK are seen and
    // vStyles fills up here. The connection is declared after user and is therefore cut before
    // user is destroyed.
    boost::signals2::scoped_connection conn = ui.ThreadSafeMessageBox.connect(boost::ref(user));

    struct Case {
        unsigned int style;
        bool fPressOK;
        bool fWant;
    };
    // The two rows without a modal style press OK and still want false, which shows that the
    // button has no influence there.
    const std::vector<Case> cases = {
        {CClientUIInterface::STYLE_ERROR, true, true},
        {CClientUIInterface::STYLE_ERROR | CClientUIInterface::STYLE_BUTTON_ABORT, false, false}, // the rebuild question, aborted
        {CClientUIInterface::STYLE_WARNING, true, true},
        {CClientUIInterface::STYLE_INFORMATION, true, false},
        {CClientUIInterface::STYLE_ICON_WARNING, true, false}, // not modal
        {CClientUIInterface::STYLE_ERROR | CClientUIInterface::STYLE_SECURE, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.style);
        user.fPressOK = c.fPressOK;
        bool fResult = !c.fWant;
        // With a handler connected the hub itself logs nothing.
        const std::string strLog = LoggedBy([&]() { fResult = ui.ThreadSafeMessageBox("text", "", c.style); });
        EXPECT_EQ(c.fWant, fResult);
        EXPECT_EQ("", strLog);
        // Stops the test here when nothing was recorded, because back() on an empty vector is
        // undefined.
        ASSERT_FALSE(user.vStyles.empty());
        EXPECT_EQ(c.style, user.vStyles.back());
    }
    // One call per row: a handler run twice for one box would make this count too large.
    EXPECT_EQ(cases.size(), user.vStyles.size());
}

TEST(UIInterface, OtherSignalsReachTheirHandlers)
{
    CClientUIInterface ui;
    // Nothing connected: nothing happens.
    ui.InitMessage("Loading addresses...");
    ui.NotifyNumConnectionsChanged(3);
    EXPECT_FALSE(ui.Translate("text"));

    std::vector<std::string> vSeen;
    // Declared after ui and vSeen, so the handlers are disconnected before the vector they write
    // to goes away.
    std::vector<boost::signals2::scoped_connection> vConn;
    vConn.emplace_back(ui.InitMessage.connect([&](const std::string& s) { vSeen.push_back("init " + s); }));
    vConn.emplace_back(ui.NotifyNumConnectionsChanged.connect([&](int n) { vSeen.push_back("peers " + std::to_string(n)); }));
    vConn.emplace_back(ui.NotifyAlertChanged.connect([&](const uint256& hash, ChangeType ct) {
        // GetHex gives 64 digits, so substr(62) keeps the lowest byte: 0xab becomes "ab".
        vSeen.push_back("alert " + hash.GetHex().substr(62) + " " + std::to_string(ct));
    }));
    vConn.emplace_back(ui.LoadWallet.connect([&](CWallet* p) { vSeen.push_back(p ? "wallet" : "no wallet"); }));
    vConn.emplace_back(ui.ShowProgress.connect([&](const std::string& s, int n) { vSeen.push_back(s + " " + std::to_string(n)); }));
    vConn.emplace_back(ui.NotifyTipChanged.connect([&](const uint256& hash) { vSeen.push_back("tip " + hash.GetHex().substr(62)); }));
    vConn.emplace_back(ui.Translate.connect([](const char*) { return std::string("first"); }));
    // Both Translate handlers run in order of connection, and the value of the last one is
    // returned.
    vConn.emplace_back(ui.Translate.connect([](const char* psz) { return std::string("last ") + psz; }));

    ui.InitMessage("Loading addresses...");
    ui.NotifyNumConnectionsChanged(3);
    ui.NotifyAlertChanged(uint256(0xab), CT_DELETED);
    ui.LoadWallet(nullptr);
    ui.ShowProgress("Verifying blocks...", 40);
    ui.NotifyTipChanged(uint256(0x12));
    EXPECT_EQ("last text", ui.Translate("text").get_value_or(""));

    // Handlers run inside the call that raises the signal, so the entries follow the order of the
    // calls. The calls made before anything was connected left no entry.
    const std::vector<std::string> vWant = {"init Loading addresses...", "peers 3", "alert ab 2", "no wallet",
                                            "Verifying blocks... 40", "tip 12"};
    EXPECT_EQ(vWant, vSeen);
}
