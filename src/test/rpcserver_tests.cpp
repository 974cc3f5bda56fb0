/*
 * Drives the RPC command table and its helpers through small fake handlers and checks what a
 * caller gets back. Each test builds a table from a static row array, or uses the node's own
 * tableRPC, calls it by method name, and reads the result or the thrown error object. The fake
 * handlers record in namespace-level flags which locks another thread finds taken, so a test
 * resets those flags, dispatches, then inspects them. A switchable wallet hook lets one table be
 * tried with and without a wallet. Separate tests cover amount, hash and type checks, reply
 * formatting, named timers and the reporting of failed wallet writes.
 */
#include "rpcserver.h"

#include "amount.h"
#include "chainparams.h"
#include "json/json_spirit_writer.h"
#include "main.h"
#include "rpcprotocol.h"
#include "sync.h"
#include "util.h"
#include "shutdown.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>
#include <stdexcept>
#include <string>
#include <thread>

using namespace json_spirit;

namespace {

/** The code and message of the error object a call throws; code 0 when it throws none. */
std::pair<int, std::string> CallError(const std::function<void()>& call)
{
    // Catches nothing but a thrown JSON object. A plain std::runtime_error passes through to the
    // test, so a dispatch that let a handler's raw exception out would fail the test instead of
    // looking like code 0.
    try {
        call();
    } catch (const Object& error) {
        return std::make_pair(find_value(error, "code").get_int(), find_value(error, "message").get_str());
    }
    return std::make_pair(0, std::string());
}

std::pair<int, std::string> ExecuteError(const CRPCTable& table, const std::string& method, const Array& params = Array())
{
    return CallError([&] { table.execute(method, params); });
}

/** Whether another thread finds the lock taken. */
bool HeldElsewhere(CCriticalSection& cs)
{
    bool fTaken = false;
    // The probe needs a thread of its own, because a try-lock made by the owner of a recursive
    // mutex succeeds and would report the lock as free. Joining before the read orders the write
    // to fTaken, so a plain bool is enough.
    std::thread([&] {
        TRY_LOCK(cs, lock);
        fTaken = !lock;
    }).join();
    return fTaken;
}

CCriticalSection csTestWallet;
bool fTestWalletLoaded = false;
// Installed as pfnRPCWalletLock by the fixture. A null result is how the table learns that no
// wallet is loaded, so flipping fTestWalletLoaded in the middle of a test changes what the same
// table offers.
CCriticalSection* TestWalletLock() { return fTestWalletLoaded ? &csTestWallet : nullptr; }

// Locks seen by the last call of the lock probes.
bool fSawMain = false;
bool fSawWallet = false;

// Help and a wrong parameter count share one throw, which is why a usage error carries the help
// text. The listing shows just the first line of that text, "alpha ( n )". Two rows, "alpha" and
// "alias", lead here with different safe mode settings.
Value alpha(const Array& params, bool fHelp)
{
    if (fHelp || params.size() > 1)
        throw std::runtime_error("alpha ( n )\n\nFirst test command.");
    // Probed from inside the handler, so the flags show the locks that execute holds around this
    // very call.
    fSawMain = HeldElsewhere(cs_main);
    fSawWallet = HeldElsewhere(csTestWallet);
    return "alpha ran";
}

// Its row asks for no locks, so both probes are expected to come back false even with a wallet
// loaded.
Value beta(const Array& params, bool fHelp)
{
    if (fHelp || !params.empty())
        throw std::runtime_error("beta\n\nSecond test command.");
    fSawMain = HeldElsewhere(cs_main);
    fSawWallet = HeldElsewhere(csTestWallet);
    return 2;
}

Value twice(const Array&, bool fHelp)
{
    if (fHelp)
        throw std::runtime_error("twice \"x\"\n\nListed under two names.");
    return Value();
}

Value walletonly(const Array&, bool fHelp)
{
    if (fHelp)
        throw std::runtime_error("walletonly\n\nNeeds the wallet.");
    return true;
}

// No help in the present state: asked for help it answers instead of throwing.
Value stateless(const Array&, bool fHelp)
{
    // Help text travels in an exception. A normal return gives the help code nothing to show, so
    // the command is left out of the listing and asking for it by name answers "unknown command".
    if (fHelp)
        return true;
    return Value();
}

// Offers three ways to fail. "rpc" throws a ready error object, another string throws a plain
// runtime_error, and a non-string such as 1 makes get_str throw before the comparison is made.
Value failing(const Array& params, bool fHelp)
{
    if (fHelp)
        throw std::runtime_error("failing kind\n\nFails.");
    if (params.at(0).get_str() == "rpc")
        throw JSONRPCError(RPCERR_INVALID_PARAMETER, "bad parameter");
    throw std::runtime_error("plain failure");
}

// What the work a handler left for after its locks saw: it ran, and which locks were held then.
int nLaterRuns = 0;
bool fLaterSawMain = false;
bool fLaterSawWallet = false;
// Whether the handler had returned (or thrown) when the work ran.
bool fHandlerDone = false;

Value later(const Array& params, bool fHelp)
{
    if (fHelp)
        throw std::runtime_error("later ( \"throw\" )\n\nLeaves work for after its locks.");
    // Cleared first so that work run too early, inside RPCRunAfterLocks itself, would see false
    // and fail the expectation in the lambda.
    fHandlerDone = false;
    // The lambda captures nothing and touches namespace-level variables alone, since it runs once
    // this call's frame is gone. A reference to a local or to params would dangle by then.
    RPCRunAfterLocks([] {
        nLaterRuns++;
        fLaterSawMain = HeldElsewhere(cs_main);
        fLaterSawWallet = HeldElsewhere(csTestWallet);
        EXPECT_TRUE(fHandlerDone);
    });
    // Set ahead of the throw below, so the flag holds for both ways out of the handler.
    fHandlerDone = true;
    if (!params.empty())
        throw std::runtime_error("failed after leaving work");
    return "later ran";
}

// A table of its own, out of the listings the other tests check.
const CRPCCommand vLaterCommands[] = {
    {"blockchain", "later", &later, true, false, false},
    {"mining", "beta", &beta, true, true, false},
};

// After the handler, the three flags say whether the row runs in safe mode, whether it runs
// without the locks, and whether it needs a wallet. Row order matters for the repeated name
// "twice": the later, hidden row wins. Mining comes first here, yet the listing puts Blockchain
// ahead of it, which shows the sorting.
const CRPCCommand vTestCommands[] = {
    {"mining", "beta", &beta, true, true, false},
    {"blockchain", "alpha", &alpha, false, false, false},
    {"blockchain", "twice", &twice, true, false, false},
    {"blockchain", "failing", &failing, true, true, false},
    {"hidden", "twice", &twice, true, false, false},
    {"wallet", "walletonly", &walletonly, false, false, true},
    {"blockchain", "alias", &alpha, true, false, false},
    {"mining", "stateless", &stateless, true, false, false},
};

/** Restores the options and the wallet hook a test changes. */
class RPCServerTest : public ::testing::Test
{
protected:
    std::map<std::string, std::string> mapArgsSaved;
    CCriticalSection* (*pfnSaved)();

    void SetUp() override
    {
        // The whole map is copied, so options a test adds, changes or erases are all undone by one
        // assignment in TearDown.
        mapArgsSaved = mapArgs;
        pfnSaved = pfnRPCWalletLock;
        // Replaces the hook for the length of one test. Every test on this fixture therefore
        // starts without a wallet until it sets fTestWalletLoaded.
        pfnRPCWalletLock = &TestWalletLock;
        fTestWalletLoaded = false;
    }

    void TearDown() override
    {
        mapArgs = mapArgsSaved;
        pfnRPCWalletLock = pfnSaved;
        fTestWalletLoaded = false;
    }
};

} // namespace

TEST_F(RPCServerTest, HelpListingAndOneCommand)
{
    const CRPCTable table(vTestCommands, sizeof(vTestCommands) / sizeof(vTestCommands[0]));
    // Grouped by category in order; the hidden row of "twice" replaced its other row; the two
    // names of one handler are shown once; no wallet rows without a wallet; no final newline.
    EXPECT_EQ(table.help(""), "== Blockchain ==\n"
                              "alpha ( n )\n"
                              "failing kind\n"
                              "\n"
                              "== Mining ==\n"
                              "beta");
    // The table is not rebuilt: wallet state is looked up when help is called, so the new section
    // appears at once.
    fTestWalletLoaded = true;
    EXPECT_EQ(table.help(""), "== Blockchain ==\n"
                              "alpha ( n )\n"
                              "failing kind\n"
                              "\n"
                              "== Mining ==\n"
                              "beta\n"
                              "\n"
                              "== Wallet ==\n"
                              "walletonly");
    EXPECT_EQ(table.help("walletonly"), "walletonly\n\nNeeds the wallet.");
    fTestWalletLoaded = false;
    // Help for a single command follows the same wallet condition as the listing.
    EXPECT_EQ(table.help("walletonly"), "help: unknown command: walletonly");
    EXPECT_EQ(table.help("beta"), "beta\n\nSecond test command.");
    EXPECT_EQ(table.help("twice"), "twice \"x\"\n\nListed under two names.");
    EXPECT_EQ(table.help("nosuch"), "help: unknown command: nosuch");
    EXPECT_EQ(table.help("stateless"), "help: unknown command: stateless");
    EXPECT_EQ(table["twice"]->category, "hidden");
}

TEST_F(RPCServerTest, NodeTableHelpAndStop)
{
    const std::string strList = tableRPC.execute("help", Array()).get_str();
    // Looks for a fragment, so commands in other categories can come and go without breaking this
    // test.
    EXPECT_NE(strList.find("== Control ==\ngetinfo\nhelp ( \"command\" )\nstop"), std::string::npos) << strList;
    EXPECT_NE(strList.back(), '\n');

    Array params;
    params.push_back("stop");
    EXPECT_EQ(tableRPC.execute("help", params), Value("stop\n\nStop TLX server."));
    params[0] = Value("nosuch");
    EXPECT_EQ(tableRPC.execute("help", params), Value("help: unknown command: nosuch"));
    params[0] = Value(5);
    EXPECT_EQ(ExecuteError(tableRPC, "help", params), std::make_pair(-1, std::string("value is type int, expected str")));
    params[0] = Value("a");
    params.push_back("b");
    const std::pair<int, std::string> error = ExecuteError(tableRPC, "help", params);
    EXPECT_EQ(error.first, -1);
    // Compares the first line alone, cutting the message at its first newline, which leaves the
    // longer description free to change.
    EXPECT_EQ(error.second.substr(0, error.second.find('\n')), "help ( \"command\" )");
    // params still holds two values here, so "stop" must reject the count before it asks for a
    // shutdown. The next check confirms that nothing was requested.
    EXPECT_EQ(ExecuteError(tableRPC, "stop", params), std::make_pair(-1, std::string("stop\n\nStop TLX server.")));
    EXPECT_FALSE(ShutdownRequested());

    // Shutdown cannot be withdrawn, so "stop" runs in a child process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The "threadsafe" style starts the test program afresh for the child instead of carrying on
    // from a bare fork. The child exits with 0 when no shutdown was pending before, the reply
    // matched, and the request is visible afterwards; if one of these fails it exits with 1.
    EXPECT_EXIT(
        {
            const bool fBefore = ShutdownRequested();
            const bool fOk = tableRPC.execute("stop", Array()) == Value("TLX server stopping");
            std::exit(!fBefore && fOk && ShutdownRequested() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_FALSE(ShutdownRequested());
}

TEST_F(RPCServerTest, DispatchErrors)
{
    const CRPCTable table(vTestCommands, sizeof(vTestCommands) / sizeof(vTestCommands[0]));
    // The codes are written as numbers, not constants, because clients see the numbers: changing a
    // constant's value should fail here.
    EXPECT_EQ(ExecuteError(table, "nosuch"), std::make_pair(-32601, std::string("Method not found")));
    EXPECT_EQ(ExecuteError(tableRPC, "nosuch"), std::make_pair(-32601, std::string("Method not found")));
    // Names are exact.
    EXPECT_EQ(ExecuteError(table, "Alpha"), std::make_pair(-32601, std::string("Method not found")));
    // A command that exists but lacks its wallet shares the code of an unknown one and differs in
    // the message.
    EXPECT_EQ(ExecuteError(table, "walletonly"), std::make_pair(-32601, std::string("Method not found (disabled)")));
    fTestWalletLoaded = true;
    EXPECT_EQ(table.execute("walletonly", Array()), Value(true));
    fTestWalletLoaded = false;

    Array params;
    params.push_back("rpc");
    // An error object thrown by the handler keeps its own code, -8. The plain exceptions in the
    // next cases are turned into code -1 with their text as the message.
    EXPECT_EQ(ExecuteError(table, "failing", params), std::make_pair(-8, std::string("bad parameter")));
    params[0] = Value("plain");
    EXPECT_EQ(ExecuteError(table, "failing", params), std::make_pair(-1, std::string("plain failure")));
    params[0] = Value(1);
    EXPECT_EQ(ExecuteError(table, "failing", params), std::make_pair(-1, std::string("value is type int, expected str")));
    // The usage error of a wrong count is the help text.
    params[0] = Value(1);
    // alpha accepts at most one parameter, so the second value is what triggers the usage error.
    params.push_back(2);
    EXPECT_EQ(ExecuteError(table, "alpha", params), std::make_pair(-1, std::string("alpha ( n )\n\nFirst test command.")));
}

TEST_F(RPCServerTest, SafeMode)
{
    const CRPCTable table(vTestCommands, sizeof(vTestCommands) / sizeof(vTestCommands[0]));
    mapArgs["-testsafemode"] = "1";
    EXPECT_EQ(ExecuteError(table, "alpha"), std::make_pair(-2, std::string("Safe mode: testsafemode enabled")));
    // With the wallet present, "walletonly" is no longer refused as disabled, so the error seen
    // has to come from safe mode.
    fTestWalletLoaded = true;
    EXPECT_EQ(ExecuteError(table, "walletonly"), std::make_pair(-2, std::string("Safe mode: testsafemode enabled")));
    fTestWalletLoaded = false;
    // Rows allowed in safe mode run.
    EXPECT_EQ(table.execute("beta", Array()), Value(2));
    // Same handler as "alpha", which was refused above: the permission belongs to the row, not to
    // the function.
    EXPECT_EQ(table.execute("alias", Array()), Value("alpha ran"));
    // Both options are set at this point, and the disabling one wins.
    mapArgs["-disablesafemode"] = "1";
    EXPECT_EQ(table.execute("alpha", Array()), Value("alpha ran"));
    mapArgs.erase("-disablesafemode");
    mapArgs.erase("-testsafemode");
    EXPECT_EQ(table.execute("alpha", Array()), Value("alpha ran"));
}

TEST_F(RPCServerTest, LocksTakenForTheRow)
{
    const CRPCTable table(vTestCommands, sizeof(vTestCommands) / sizeof(vTestCommands[0]));
    const struct {
        const char* pszMethod;
        bool fWallet;
        bool fMain;
        bool fWalletLock;
    } vCases[] = {
        {"alpha", false, true, false},
        {"alpha", true, true, true},
        {"beta", false, false, false},
        {"beta", true, false, false},
    };
    for (const auto& test : vCases) {
        fTestWalletLoaded = test.fWallet;
        // Reset before each call, so a true flag must have been written by this call and not by
        // the previous case.
        fSawMain = fSawWallet = false;
        table.execute(test.pszMethod, Array());
        EXPECT_EQ(fSawMain, test.fMain) << test.pszMethod << " wallet " << test.fWallet;
        EXPECT_EQ(fSawWallet, test.fWalletLock) << test.pszMethod << " wallet " << test.fWallet;
    }

    // A row that needs the locks waits while another thread holds the wallet's; a lock-free one does not.
    fTestWalletLoaded = true;
    // The two promises fix the order without sleeping: the holder reports that it has the lock,
    // then keeps it until it is told to let go.
    std::promise<void> promiseHeld;
    std::promise<void> promiseRelease;
    std::thread holder([&] {
        LOCK(csTestWallet);
        promiseHeld.set_value();
        promiseRelease.get_future().wait();
    });
    promiseHeld.get_future().wait();
    EXPECT_EQ(table.execute("beta", Array()), Value(2));
    // std::launch::async forces a separate thread. A deferred call would not start until get, and
    // wait_for would then report deferred instead of timeout.
    std::future<Value> futureAlpha = std::async(std::launch::async, [&] { return table.execute("alpha", Array()); });
    // Still unfinished after 200 ms means the call is blocked on the wallet lock. Once the holder
    // releases it, the call has up to 10 seconds to finish.
    EXPECT_EQ(futureAlpha.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
    promiseRelease.set_value();
    holder.join();
    ASSERT_EQ(futureAlpha.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(futureAlpha.get(), Value("alpha ran"));
}

/** Amounts are bounded by the selected network's money range. */
class RPCValuesTest : public ::testing::Test
{
protected:
    // The upper limit in the cases below, 21000000 coins, depends on the main network being
    // selected. TearDown leaves UNITTEST selected for whatever runs next.
    void SetUp() override { SelectParams(CBaseChainParams::MAIN); }
    void TearDown() override { SelectParams(CBaseChainParams::UNITTEST); }
};

TEST_F(RPCValuesTest, AmountsBothWays)
{
    // Amounts are printed with eight decimals, trailing zeros included: 150000000 / 100000000
    // gives 1.50000000. Negative amounts can be written, although AmountFromValue refuses to read
    // them.
    EXPECT_EQ(write_string(ValueFromAmount(150000000)), "1.50000000");
    EXPECT_EQ(write_string(ValueFromAmount(-1)), "-0.00000001");
    EXPECT_EQ(write_string(ValueFromAmount(0)), "0.00000000");
    EXPECT_EQ(write_string(ValueFromAmount(2100000000000000)), "21000000.00000000");

    // Values are rounded to the nearest unit: 0.000000004 is 0.4 units and becomes 0, while
    // 0.000000005 is 0.5 and becomes 1. The refusal of zero applies to the number given, not to
    // the rounded result, so 0.000000004 is accepted although it yields 0.
    const struct {
        Value value;
        CAmount nAmount; // -1: "Invalid amount"
    } vCases[] = {
        {Value(0), -1},
        {Value(0.0), -1},
        {Value(-1), -1},
        {Value(-0.00000001), -1},
        {Value(21000000.00000001), -1},
        {Value(21000001), -1},
        {Value(21000000), 2100000000000000},
        {Value(21000000.0), 2100000000000000},
        {Value(0.000000004), 0},
        {Value(0.000000005), 1},
        {Value(0.00000001), 1},
        {Value(1), COIN},
        {Value(1.5), 150000000},
        {Value(0.1), 10000000},
        {Value(1234.56789012), 123456789012},
    };
    for (const auto& test : vCases) {
        if (test.nAmount < 0)
            EXPECT_EQ(CallError([&] { AmountFromValue(test.value); }), std::make_pair(-3, std::string("Invalid amount")))
                << write_string(test.value);
        else
            EXPECT_EQ(AmountFromValue(test.value), test.nAmount) << write_string(test.value);
    }
    EXPECT_THROW(AmountFromValue(Value("1.0")), std::runtime_error);
    // A wrong JSON type raises a plain runtime_error, which CallError does not catch, and
    // EXPECT_THROW cannot look at the message. Hence the second call with its own handler.
    try {
        AmountFromValue(Value("1.0"));
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "value is type str, expected real");
    }
    // Every amount comes back from its own JSON number.
    for (CAmount n : {CAmount(1), CAmount(99999999), CAmount(123456789), CAmount(2099999999999999)})
        EXPECT_EQ(AmountFromValue(ValueFromAmount(n)), n);
}

TEST_F(RPCValuesTest, HashAndHexParameters)
{
    const std::string strHash = "00000000000000000000000000000000000000000000000000000000000000ab";
    // A hash may be shorter than 64 digits and is then read as a number. With "ff" put in front of
    // strHash the result is still 0xab, so digits beyond the low 64 are dropped. A value that is
    // not a string is refused with nothing between the quotes of the message.
    const struct {
        Value value;
        const char* pszError; // null: accepted
        uint256 hash;
    } vCases[] = {
        {Value("ab"), nullptr, uint256(0xab)},
        {Value("AB"), nullptr, uint256(0xab)},
        {Value(strHash), nullptr, uint256(0xab)},
        {Value("ff" + strHash), nullptr, uint256(0xab)},
        {Value("abc"), "h must be hexadecimal string (not 'abc')", uint256()},
        {Value(""), "h must be hexadecimal string (not '')", uint256()},
        {Value("0xab"), "h must be hexadecimal string (not '0xab')", uint256()},
        {Value("ab cd"), "h must be hexadecimal string (not 'ab cd')", uint256()},
        {Value(5), "h must be hexadecimal string (not '')", uint256()},
        {Value(), "h must be hexadecimal string (not '')", uint256()},
    };
    for (const auto& test : vCases) {
        if (test.pszError == nullptr) {
            EXPECT_EQ(ParseHashV(test.value, "h"), test.hash) << write_string(test.value);
        } else {
            EXPECT_EQ(CallError([&] { ParseHashV(test.value, "h"); }), std::make_pair(-8, std::string(test.pszError)));
            // Both parsers must refuse the same inputs with the same words, so each bad value goes
            // through both.
            EXPECT_EQ(CallError([&] { ParseHexV(test.value, "h"); }), std::make_pair(-8, std::string(test.pszError)));
        }
    }
    // Bytes come out in the order written, and upper and lower case digits mix freely. A hash
    // differs in being read as one number, with its last digits lowest.
    EXPECT_EQ(ParseHexV(Value("00fF10"), "h"), std::vector<unsigned char>({0x00, 0xff, 0x10}));

    Object obj;
    obj.push_back(Pair("txid", strHash));
    obj.push_back(Pair("data", "0102"));
    EXPECT_EQ(ParseHashO(obj, "txid"), uint256(0xab));
    EXPECT_EQ(ParseHexO(obj, "data"), std::vector<unsigned char>({0x01, 0x02}));
    // An absent member is reported like one of the wrong type, with the member's key as the name
    // in the message.
    EXPECT_EQ(CallError([&] { ParseHashO(obj, "missing"); }),
              std::make_pair(-8, std::string("missing must be hexadecimal string (not '')")));
}

TEST_F(RPCValuesTest, TypeChecks)
{
    Array oneString;
    oneString.push_back("x");
    Array twoStrings = oneString;
    twoStrings.push_back("y");
    Array stringNull = oneString;
    stringNull.push_back(Value());
    // The expected types are string, then int. Parameters that were left off are not checked, so
    // an empty array passes, whereas an explicit null counts as a wrong type unless fAllowNull is
    // set.
    const struct {
        Array params;
        bool fAllowNull;
        const char* pszError;
    } vCases[] = {
        {oneString, false, nullptr},
        {Array(), false, nullptr},
        {twoStrings, false, "Expected type int, got str"},
        {stringNull, false, "Expected type int, got null"},
        {stringNull, true, nullptr},
    };
    for (const auto& test : vCases) {
        const auto error = CallError([&] { RPCTypeCheck(test.params, {str_type, int_type}, test.fAllowNull); });
        if (test.pszError == nullptr)
            EXPECT_EQ(error.first, 0) << error.second;
        else
            EXPECT_EQ(error, std::make_pair(-3, std::string(test.pszError)));
    }
    // Extra parameters pass.
    Array three = twoStrings;
    three[1] = Value(1);
    three.push_back(Value(true));
    EXPECT_EQ(CallError([&] { RPCTypeCheck(three, {str_type, int_type}); }).first, 0);

    Object obj;
    obj.push_back(Pair("txid", "ab"));
    // Present but null, which the checks below treat just like an absent member: "Missing vout",
    // or accepted when fAllowNull is set.
    obj.push_back(Pair("vout", Value()));
    obj.push_back(Pair("amount", "1"));
    // fAllowNull excuses null and absent members, not mistyped ones: "amount" holds a string and
    // fails either way.
    const struct {
        std::map<std::string, Value_type> mapExpected;
        bool fAllowNull;
        const char* pszError;
    } vMemberCases[] = {
        {{{"txid", str_type}}, false, nullptr},
        {{{"vout", int_type}}, false, "Missing vout"},
        {{{"vout", int_type}}, true, nullptr},
        {{{"absent", int_type}}, false, "Missing absent"},
        {{{"absent", int_type}}, true, nullptr},
        {{{"amount", real_type}}, false, "Expected type real for amount, got str"},
        {{{"amount", real_type}}, true, "Expected type real for amount, got str"},
        // Name order: "amount" is tested before "txid".
        {{{"txid", int_type}, {"amount", real_type}}, false, "Expected type real for amount, got str"},
    };
    for (const auto& test : vMemberCases) {
        const auto error = CallError([&] { RPCTypeCheck(obj, test.mapExpected, test.fAllowNull); });
        if (test.pszError == nullptr)
            EXPECT_EQ(error.first, 0) << error.second;
        else
            EXPECT_EQ(error, std::make_pair(-3, std::string(test.pszError)));
    }
}

TEST_F(RPCValuesTest, HelpExamplesAndErrorObjects)
{
    EXPECT_EQ(HelpExampleCli("getblockhash", "1000"), "> tolva-cli getblockhash 1000\n");
    EXPECT_EQ(HelpExampleRpc("getblockhash", "1000"),
              "> curl --user myusername --data-binary '{\"jsonrpc\": \"1.0\", \"id\":\"curltest\", \"method\": "
              "\"getblockhash\", \"params\": [1000] }' -H 'content-type: text/plain;' http://127.0.0.1:14441/\n");

    EXPECT_EQ(write_string(Value(JSONRPCError(RPCERR_METHOD_NOT_FOUND, "Method not found"))),
              "{\"code\":-32601,\"message\":\"Method not found\"}");
    // A reply is one line of JSON ending in a newline. result and error both appear every time,
    // the unused one as null, and the id is echoed with its own type.
    EXPECT_EQ(JSONRPCReply(Value(5), Value(), Value(7)), "{\"result\":5,\"error\":null,\"id\":7}\n");
    // An error clears the result.
    EXPECT_EQ(JSONRPCReply(Value(5), Value(JSONRPCError(-1, "x")), Value("id")),
              "{\"result\":null,\"error\":{\"code\":-1,\"message\":\"x\"},\"id\":\"id\"}\n");
}

TEST(RPCTimersTest, NamedTimers)
{
    // Atomic because the functions run on another thread while this one polls. They capture these
    // locals by reference, so the timers have to be stopped before the test returns.
    std::atomic<int> nFirst(0), nSecond(0), nOther(0);
    // Before StartRPCTimers the request is refused by returning false, and the function is not
    // kept for later.
    EXPECT_FALSE(RPCRunLater("lockwallet", [&] { nFirst++; }, 0));

    StartRPCTimers();
    ASSERT_TRUE(RPCRunLater("lockwallet", [&] { nFirst++; }, 60));
    // Reuses the name while its 60 second timer is pending. The new function must still run
    // promptly, and the timer named "other" must not be affected.
    ASSERT_TRUE(RPCRunLater("lockwallet", [&] { nSecond++; }, 0));
    ASSERT_TRUE(RPCRunLater("other", [&] { nOther++; }, 0));
    // Polls for up to 500 x 10 ms, or 5 seconds, and leaves early once both have run.
    for (int i = 0; i < 500 && (nSecond == 0 || nOther == 0); i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(nSecond, 1);
    EXPECT_EQ(nOther, 1);

    // A function still pending when the timers stop never runs.
    ASSERT_TRUE(RPCRunLater("lockwallet", [&] { nFirst++; }, 1));
    StopRPCTimers();
    // Waits past the 1 second delay of the function just scheduled, so it would have run by now
    // had it survived the stop.
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    EXPECT_EQ(nFirst, 0);
    EXPECT_EQ(nSecond, 1);
    EXPECT_FALSE(RPCRunLater("lockwallet", [&] { nFirst++; }, 0));

    // They start again after a stop.
    StartRPCTimers();
    ASSERT_TRUE(RPCRunLater("lockwallet", [&] { nSecond++; }, 0));
    for (int i = 0; i < 500 && nSecond < 2; i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(nSecond, 2);
    StopRPCTimers();
}

TEST_F(RPCServerTest, WorkLeftForAfterTheLocksRunsBeforeTheCallEnds)
{
    const CRPCTable table(vLaterCommands, sizeof(vLaterCommands) / sizeof(vLaterCommands[0]));
    for (bool fWallet : {false, true}) {
        for (bool fThrow : {false, true}) {
            SCOPED_TRACE(std::string(fWallet ? "wallet" : "no wallet") + (fThrow ? ", throws" : ""));
            fTestWalletLoaded = fWallet;
            nLaterRuns = 0;
            // Started as true, the opposite of what is expected, so a false afterwards proves the
            // work ran and found the locks free.
            fLaterSawMain = fLaterSawWallet = true;
            Array params;
            if (fThrow)
                params.push_back("throw");
            const std::pair<int, std::string> error = ExecuteError(table, "later", params);
            EXPECT_EQ(error.first, fThrow ? RPCERR_MISC : 0);
            // Once, after the handler, with neither lock held, before execute returned.
            EXPECT_EQ(nLaterRuns, 1);
            EXPECT_FALSE(fLaterSawMain);
            EXPECT_FALSE(fLaterSawWallet);
        }
    }

    // Outside a dispatched call the work runs at once, under whatever the caller holds.
    nLaterRuns = 0;
    {
        LOCK(cs_main);
        bool fRan = false;
        // fRan becomes true when the work has run before this call returns and cs_main was held
        // meanwhile, so one flag checks both.
        RPCRunAfterLocks([&] { fRan = HeldElsewhere(cs_main); });
        EXPECT_TRUE(fRan);
    }
    // Nothing was left over for the next call.
    fTestWalletLoaded = false;
    // Dispatches another call to flush whatever might still be queued. The count was zeroed above,
    // so leftover work from the loop would raise it.
    EXPECT_EQ(table.execute("beta", Array()), Value(2));
    EXPECT_EQ(nLaterRuns, 0);
}

namespace {

unsigned int nTestFileFailures = 0;
// The count only grows, and it stands above zero by the time "writeswell" is expected to succeed.
// A call is therefore judged by whether the count moved while it ran, not by its value.
unsigned int TestFileFailureCount() { return nTestFileFailures; }
std::string TestFileFailureMessage(unsigned int) { return "the wallet file failed; start with -salvagewallet"; }

// Reports success although the count went up. With the hooks set, the caller must get the database
// error in place of this result.
Value writesAndFails(const Array&, bool)
{
    nTestFileFailures++;
    // A handler that takes the refused write for a success.
    return "written";
}

// The handler's own RPCERR_WALLET error is replaced too, so the caller gets the message that says
// what to do.
Value writesFailsAndThrows(const Array&, bool)
{
    nTestFileFailures++;
    throw JSONRPCError(RPCERR_WALLET, "Error: could not write");
}

Value writesWell(const Array&, bool)
{
    return "written";
}

// None of these rows asks for a wallet, despite the category, so they run while the fixture
// reports none loaded.
const CRPCCommand vWritingCommands[] = {
    {"wallet", "writesandfails", &writesAndFails, true, false, false},
    {"wallet", "writesfailsandthrows", &writesFailsAndThrows, true, false, false},
    {"wallet", "writeswell", &writesWell, true, false, false},
};

} // namespace

TEST_F(RPCServerTest, ACallWhoseWalletWriteFailedSaysSoAndWhatToDo)
{
    const CRPCTable table(vWritingCommands, sizeof(vWritingCommands) / sizeof(vWritingCommands[0]));
    nTestFileFailures = 0;
    EXPECT_EQ(table.execute("writesandfails", Array()).get_str(), "written") << "no hooks, no check";
    pfnRPCWalletFileFailureCount = &TestFileFailureCount;
    pfnRPCWalletFileFailureMessage = &TestFileFailureMessage;
    // The order counts: "writeswell" comes last so that it runs after failures have already been
    // recorded.
    const struct {
        const char* pszMethod;
        int nCode;
    } cases[] = {
        {"writesandfails", RPCERR_DATABASE},
        {"writesfailsandthrows", RPCERR_DATABASE},
        // A call that wrote nothing that failed answers as usual, after a failure too.
        {"writeswell", 0},
    };
    for (const auto& c : cases) {
        const std::pair<int, std::string> error = ExecuteError(table, c.pszMethod);
        EXPECT_EQ(error.first, c.nCode) << c.pszMethod;
        EXPECT_EQ(error.second, c.nCode ? TestFileFailureMessage(0) : std::string()) << c.pszMethod;
    }
    // TearDown does not restore these two hooks, so they are cleared here. The loop uses EXPECT
    // rather than ASSERT, so a failed check does not return early and skip this.
    pfnRPCWalletFileFailureCount = nullptr;
    pfnRPCWalletFileFailureMessage = nullptr;
}
