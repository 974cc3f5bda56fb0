/*
 * Drives a CValidationState through its recording calls and compares everything it then reports
 * with a full expected picture. The first test walks a table: each row holds a lambda that acts on
 * a fresh state, the value the lambda must return and the StateExpect that ExpectState checks. The
 * second covers Abort, which touches process-wide state, so it runs in a child process that
 * answers through its exit code and stderr.
 */
#include "validationstate.h"

#include "util.h"
#include "shutdown.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

namespace {

// Holds a value for each getter, so a row also pins down what a call leaves alone, such as a score
// that stays 0.
struct StateExpect {
    bool fOk, fRejected, fFailed;
    int nScore;
    unsigned char chCode;
    std::string strReason;
    bool fCorrupt;
};

void ExpectState(const CValidationState& state, const StateExpect& e)
{
    // IsRejected writes the score through this variable even when it returns false: the fresh row
    // expects 0, so a call that skipped the write would leave -1 and fail.
    int nScore = -1;
    EXPECT_EQ(state.IsOk(), e.fOk);
    EXPECT_EQ(state.IsRejected(nScore), e.fRejected);
    EXPECT_EQ(nScore, e.nScore);
    EXPECT_EQ(state.IsFailed(), e.fFailed);
    EXPECT_EQ(state.GetCode(), e.chCode);
    EXPECT_EQ(state.GetReason(), e.strReason);
    EXPECT_EQ(state.MaybeCorrupt(), e.fCorrupt);
}

TEST(ValidationStateTest, ModesScoresAndReasons)
{
    const struct {
        const char* pszName;
        std::function<bool(CValidationState&)> record;
        bool fReturn;
        StateExpect expect;
    } cases[] = {
        {"fresh", [](CValidationState&) { return true; }, true, {true, false, false, 0, 0, "", false}},
        {"invalid",
         [](CValidationState& s) { return s.Invalid(false, REJECT_BROKEN_RULE, "time-too-new"); },
         false,
         {false, true, false, 0, 0x10, "time-too-new", false}},
        {"invalid passes its return value",
         [](CValidationState& s) { return s.Invalid(true, REJECT_POLICY, "non-final"); },
         true,
         {false, true, false, 0, 0x40, "non-final", false}},
        {"two penalties add up, the second reason wins",
         [](CValidationState& s) {
             // The scores add up, 10 + 10 = 20, while code and reason are those of the second
             // call: 0x12 rather than 0x10.
             s.Penalize(10, false, REJECT_BROKEN_RULE, "bad-txns-vin-empty");
             return s.Penalize(10, false, REJECT_DUPLICATE, "bad-txns-inputs-spent");
         },
         false,
         {false, true, false, 20, 0x12, "bad-txns-inputs-spent", false}},
        {"corruption flag",
         [](CValidationState& s) { return s.Penalize(100, false, REJECT_BROKEN_RULE, "bad-txnmrklroot", true); },
         false,
         {false, true, false, 100, 0x10, "bad-txnmrklroot", true}},
        {"error on a fresh state takes the reason",
         [](CValidationState& s) { return s.MarkError("disk full"); },
         false,
         {false, false, true, 0, 0, "disk full", false}},
        {"error on an invalid state keeps the earlier reason",
         [](CValidationState& s) {
             // MarkError moves the state from rejected to failed, but the 10 points, the code 0x10
             // and the first reason stay.
             s.Penalize(10, false, REJECT_BROKEN_RULE, "bad-cb-length");
             return s.MarkError("write failed");
         },
         false,
         {false, false, true, 10, 0x10, "bad-cb-length", false}},
        {"penalty in error mode replaces code and reason only",
         [](CValidationState& s) {
             // The 100 points are not counted once the state has failed, so the score stays 0; the
             // corruption flag passed here is still taken.
             s.MarkError("write failed");
             return s.Penalize(100, false, REJECT_BROKEN_RULE, "bad-blk-sigops", true);
         },
         false,
         {false, false, true, 0, 0x10, "bad-blk-sigops", true}},
        {"older names",
         [](CValidationState& s) {
             s.DoS(5, false, REJECT_LOW_FEE, "insufficient fee");
             return s.Error("oops");
         },
         false,
         {false, false, true, 5, 0x42, "insufficient fee", false}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszName);
        CValidationState state;
        EXPECT_EQ(c.record(state), c.fReturn);
        ExpectState(state, c.expect);
    }
}

TEST(ValidationStateTest, AbortStopsTheNodeAndMarksError)
{
    // Shutdown cannot be withdrawn, so the abort runs in a child process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (bool fInvalidFirst : {false, true}) {
        SCOPED_TRACE(fInvalidFirst ? "invalid first" : "fresh");
        // The block runs only in the child, where a failed expectation would not reach the parent.
        // The checks are therefore folded into fOk and handed over as exit code 0 or 1.
        EXPECT_EXIT(
            {
                fPrintToConsole = false;
                fPrintToDebugLog = false;
                CValidationState state;
                if (fInvalidFirst) state.Penalize(10, false, REJECT_BROKEN_RULE, "bad-txns-vout-empty");
                const bool fRet = state.Abort("Failed to write block");
                const bool fOk = !fRet && state.IsFailed() &&
                                 state.GetReason() == (fInvalidFirst ? "bad-txns-vout-empty" : "Failed to write block") &&
                                 strMiscWarning == "Failed to write block" && ShutdownRequested();
                std::fprintf(stderr, "abort checked\n");
                std::exit(fOk ? 0 : 1);
            },
            ::testing::ExitedWithCode(0), "abort checked");
    }
    // The parent's own shutdown flag must be untouched after both children.
    EXPECT_FALSE(ShutdownRequested());
}

} // namespace
