// The wallet's encryption, unlocking and backup commands, and its sending, moving and fee commands.

#include "rpcwallet.h"

#include "base58.h"
#include "flashlock.h"
#include "key.h"
#include "rpcserver.h"
#include "shutdown.h"
#include "test/rpc_call.h"
#include "test/rpcwallet_harness.h"
#include "test/wallet_test_fixture.h"
#include "test/walletdb_env.h"
#include "utilmoneystr.h"
#include "utiltime.h"
#include "wallet.h"
#include "walletdb.h"

#include <boost/filesystem.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <list>
#include <memory>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

using namespace json_spirit;
using rpctest::Call;
using rpctest::CallError;
using rpctest::P;

namespace {

// An RPC error code with its message. Holding both in one value lets a single EXPECT_EQ check them
// together, and lets a table row state its whole expected outcome.
typedef std::pair<int, std::string> Err;

const std::string strPass = "correct horse";
// The value CallError gives when the command succeeds, so success can stand in the same tables and
// comparisons as the errors.
const Err OK(0, "");

// Returns the file's raw bytes. A file that cannot be opened reads as an empty string, so two
// missing files compare equal; a caller that cares has to check existence separately, as the
// backup test does.
std::string FileText(const boost::filesystem::path& path)
{
    // Binary mode keeps the bytes as they are on disk, which a comparison of wallet files needs.
    std::ifstream file(path.string(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// Adds nothing to the harness fixture; deriving from it only gives these tests a suite name of
// their own.
class RPCWalletEncryptionTest : public RPCWalletChainTest
{
};

} // namespace

TEST_F(RPCWalletEncryptionTest, EncryptWalletEncryptsThenRequestsShutdown)
{
    // An empty passphrase is answered with the usage text, and the two checks after it show that
    // this happens before the wallet or the shutdown flag is touched.
    EXPECT_EQ(CallError("encryptwallet", P("")),
              Err(RPCERR_MISC, "encryptwallet <passphrase>\nEncrypts the wallet with <passphrase>."));
    EXPECT_FALSE(wallet->IsCrypted());
    EXPECT_FALSE(fRequestShutdown);

    const Value result = Call("encryptwallet", P(strPass));
    EXPECT_EQ(result.get_str(),
              "wallet encrypted; tolva server stopping, restart to run with encrypted wallet. The keypool has been flushed, you need to make a new backup.");
    // The command only sets this flag and returns, so the test process carries on and can look at
    // the wallet, which comes out of encryption locked.
    EXPECT_TRUE(fRequestShutdown);
    EXPECT_TRUE(wallet->IsCrypted());
    EXPECT_TRUE(wallet->IsLocked());

    // The passphrase is the right one here, which shows that the refusal rests on the wallet's
    // state and not on the argument.
    EXPECT_EQ(CallError("encryptwallet", P(strPass)),
              Err(RPCERR_WRONG_ENC_STATE, "Error: running with an encrypted wallet, but encryptwallet was called."));
    // Whatever the arguments, once encrypted.
    EXPECT_EQ(CallError("encryptwallet", P()).first, RPCERR_WRONG_ENC_STATE);
}

// Each of the four has help only in the state where it can be used; in the other state it fails
// with -15 whatever its arguments, and asked for help it answers true so that listings leave it out.
TEST_F(RPCWalletEncryptionTest, CommandsOfTheWrongEncryptionState)
{
    // One command with the state it can be used in: fNeedsCrypted is true for those that work on
    // an encrypted wallet, false for the one that works on a plain one.
    struct Case {
        const char* name;
        // Kept next to the name because the help flag is the handler's second parameter and has to
        // be passed by a direct call; CallError takes just a name and arguments.
        RPCHandlerFn handler;
        bool fNeedsCrypted;
    };
    const Case cases[] = {
        {"encryptwallet", &encryptwallet, false},
        {"walletpassphrase", &walletpassphrase, true},
        {"walletpassphrasechange", &walletpassphrasechange, true},
        {"walletlock", &walletlock, true},
    };
    // The plain pass has to come first, since nothing here turns an encrypted wallet back into a
    // plain one.
    for (int nState = 0; nState < 2; nState++) {
        if (nState == 1)
            Encrypt(strPass);
        const bool fCrypted = nState == 1;
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (fCrypted ? " encrypted" : " plain"));
            // For example, in the plain pass encryptwallet gives false == false and is usable,
            // while walletlock gives true == false and is not. In the encrypted pass both results
            // flip.
            const bool fUsable = c.fNeedsCrypted == fCrypted;
            if (fUsable) {
                // Help arrives as a thrown runtime_error whose text starts with the command's
                // name; a normal return here means that no help was given.
                try {
                    c.handler(Array(), true);
                    ADD_FAILURE() << "no help text";
                } catch (const std::runtime_error& e) {
                    EXPECT_EQ(std::string(e.what()).substr(0, std::string(c.name).size()), c.name);
                }
            } else {
                EXPECT_EQ(c.handler(Array(), true), Value(true));
                // Zero, one, two and four arguments, the last set also of the wrong types: the
                // state has to be checked before the argument count and before any argument is
                // read.
                for (const Array& params : {P(), P(strPass), P(strPass, 60), P(1, 2, 3, 4)}) {
                    EXPECT_EQ(CallError(c.name, params).first, RPCERR_WRONG_ENC_STATE);
                }
            }
        }
    }
    // The loop ends with the wallet encrypted, so walletlock is now in its proper state, and it
    // succeeds although the wallet has not been unlocked yet.
    EXPECT_EQ(CallError("walletlock", P()), OK);
}

// Runs every row in all three lock states. The state is set up afresh before each row because a
// row can change it, as walletpassphrase does.
TEST_F(RPCWalletEncryptionTest, UnlockStateAgainstCommands)
{
    Encrypt(strPass);
    const CNorvaneAddress dest = NewAddress("pellow");
    const std::string strDest = dest.ToString();
    Object amounts;
    amounts.push_back(Pair(strDest, 1.0));

    // The values double as indexes into Case::expected and as the bounds of the loop below, so
    // their order must match the order of the expected results.
    enum State { LOCKED, UNLOCKED, ANONYMIZE_ONLY };
    const Err errUnlock(RPCERR_UNLOCK_NEEDED, "Error: Please enter the wallet passphrase with walletpassphrase first.");

    struct Case {
        const char* method;
        Array params;
        Err expected[3]; // locked, unlocked, anonymize-only
    };
    // With the keys usable the sends get as far as the balance check of an empty wallet.
    const Case cases[] = {
        {"sendtoaddress", P(strDest, 1.0), {errUnlock, Err(RPCERR_INSUFFICIENT_FUNDS, "Insufficient funds"), errUnlock}},
        {"sendtoaddressfl", P(strDest, 1.0), {errUnlock, Err(RPCERR_INSUFFICIENT_FUNDS, "Insufficient funds"), errUnlock}},
        {"sendfrom", P("", strDest, 1.0), {errUnlock, Err(RPCERR_INSUFFICIENT_FUNDS, "Account has insufficient funds"), errUnlock}},
        {"sendmany", P("", amounts), {errUnlock, Err(RPCERR_INSUFFICIENT_FUNDS, "Account has insufficient funds"), errUnlock}},
        // Needs no keys.
        {"move", P("", "pellow", 1.0), {OK, OK, OK}},
        {"settxfee", P(0.0001), {OK, OK, OK}},
        // A second mixing-only unlock is refused; every other unlock goes through.
        {"walletpassphrase", P(strPass, 0, true), {OK, OK, Err(RPCERR_ALREADY_UNLOCKED, "Error: Wallet is already unlocked.")}},
    };

    for (int nState = LOCKED; nState <= ANONYMIZE_ONLY; nState++) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.method) + " in state " + std::to_string(nState));
            // Starting from locked is required for the mixing-only state: a second mixing-only
            // unlock in a row is refused, so without this line the setup below would fail from the
            // second row on.
            ASSERT_EQ(CallError("walletlock"), OK);
            if (nState != LOCKED) {
                // A timeout of 0 schedules no relock, so no timer can change the state between
                // this unlock and the command under test.
                ASSERT_EQ(CallError("walletpassphrase", P(strPass, 0, nState == ANONYMIZE_ONLY)), OK);
            }
            EXPECT_EQ(CallError(c.method, c.params), c.expected[nState]);
        }
    }

    // A full unlock narrows to mixing only and widens back.
    ASSERT_EQ(CallError("walletpassphrase", P(strPass, 0)), OK);
    ASSERT_EQ(CallError("walletpassphrase", P(strPass, 0, true)), OK);
    // Mixing-only is a flag on top of an unlocked wallet, not a lock: IsLocked() is false here,
    // yet the send below is refused with the same error as on a locked wallet. Code that needs to
    // know whether it may spend cannot go by IsLocked() alone.
    EXPECT_FALSE(wallet->IsLocked());
    EXPECT_TRUE(wallet->fWalletUnlockAnonymizeOnly);
    EXPECT_EQ(CallError("sendtoaddress", P(strDest, 1.0)), errUnlock);
    ASSERT_EQ(CallError("walletpassphrase", P(strPass, 0, false)), OK);
    EXPECT_FALSE(wallet->fWalletUnlockAnonymizeOnly);
}

// Checks how the timeout argument becomes nWalletUnlockTime, the moment at which the unlock ends;
// 0 in that variable means locked.
TEST_F(RPCWalletEncryptionTest, UnlockTimes)
{
    Encrypt(strPass);
    const int64_t nNow = 1700000000;
    // With the clock held still the expected unlock times can be compared exactly.
    SetMockTime(nNow);

    struct Case {
        int64_t nTimeout;
        int64_t nUnlockedUntil;
    };
    // The plain case is now plus timeout: 60 gives 1700000060, and -(nNow - 1) gives 1, the
    // smallest sum that is kept. With -nNow the sum would be 0, the value for locked, so the
    // present moment is stored instead. The largest timeout is cut to 2^31 = 2147483648 seconds
    // before the addition, giving 3847483648.
    const Case cases[] = {
        {60, nNow + 60},
        {0, nNow},
        {-5, nNow - 5},
        {-(nNow - 1), 1},
        // An unlock time at or before the epoch would read as locked, or as nonsense: the unlock moment.
        {-nNow, nNow},
        {std::numeric_limits<int64_t>::min(), nNow},
        // Beyond what the timer can wait the unlock is held to that wait, and the time cannot overflow.
        {std::numeric_limits<int64_t>::max(), nNow + (int64_t(1) << 31)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.nTimeout);
        // Each row starts from a locked wallet with the time back at 0, so the value checked
        // further down can only come from that row's own unlock.
        ASSERT_EQ(CallError("walletlock"), OK);
        EXPECT_EQ(nWalletUnlockTime, 0);
        EXPECT_EQ(CallError("walletpassphrase", P(strPass, c.nTimeout)), OK);
        // This holds for the negative timeouts too: they move the recorded time into the past but
        // do not lock the wallet or make the call fail.
        EXPECT_FALSE(wallet->IsLocked());
        EXPECT_EQ(nWalletUnlockTime, c.nUnlockedUntil);
    }
    ASSERT_EQ(CallError("walletlock"), OK);
    EXPECT_TRUE(wallet->IsLocked());
    EXPECT_EQ(nWalletUnlockTime, 0);
    // Locking a locked wallet succeeds.
    EXPECT_EQ(Call("walletlock"), Value::null);
}

// Runs on real time, with no mock clock, because it watches whether and when the scheduled relock
// really fires.
TEST_F(RPCWalletEncryptionTest, RelockTimer)
{
    Encrypt(strPass);
    // The condition WaitFor polls: it returns true once this holds and false if the given time in
    // milliseconds passes first.
    auto locked = [this]() { return wallet->IsLocked(); };

    // It fires.
    ASSERT_EQ(CallError("walletpassphrase", P(strPass, 1)), OK);
    EXPECT_FALSE(wallet->IsLocked());
    EXPECT_TRUE(WaitFor(locked));
    // The timer does the same as walletlock: it locks the keys and also clears the recorded time.
    EXPECT_EQ(nWalletUnlockTime, 0);

    // A new unlock replaces the pending relock: the first one never runs.
    ASSERT_EQ(CallError("walletpassphrase", P(strPass, 1)), OK);
    ASSERT_EQ(CallError("walletpassphrase", P(strPass, 300)), OK);
    // The wait of 2500 ms must be longer than the first unlock's 1 second, so that a relock left
    // over from it would show up, and far shorter than the 300 seconds of the second.
    EXPECT_FALSE(WaitFor(locked, 2500));

    // Without a timeout nothing is scheduled ...
    ASSERT_EQ(CallError("walletlock"), OK);
    ASSERT_EQ(CallError("walletpassphrase", P(strPass, 0)), OK);
    EXPECT_FALSE(WaitFor(locked, 1500));

    // ... but a relock still pending from an earlier unlock locks the wallet when it fires.
    ASSERT_EQ(CallError("walletlock"), OK);
    ASSERT_EQ(CallError("walletpassphrase", P(strPass, 1)), OK);
    ASSERT_EQ(CallError("walletpassphrase", P(strPass, 0)), OK);
    // The unlock with timeout 0 neither schedules a relock nor cancels the one from the call
    // before it, so the 1 second timer still ends the unlock.
    EXPECT_TRUE(WaitFor(locked));
    EXPECT_EQ(nWalletUnlockTime, 0);
}

// An unlock whose relock cannot be scheduled would keep the keys in memory for good: refused.
TEST_F(RPCWalletEncryptionTest, UnlockWithoutTheTimerServiceIsUndone)
{
    Encrypt(strPass);
    // With the timers stopped no relock can be scheduled, which makes the next call fail after the
    // passphrase itself was right.
    StopRPCTimers();
    EXPECT_EQ(CallError("walletpassphrase", P(strPass, 60)).first, RPCERR_MISC);
    // The failed call has to leave both halves of the state as they were: the keys locked and the
    // recorded time at 0.
    EXPECT_TRUE(wallet->IsLocked());
    EXPECT_EQ(nWalletUnlockTime, 0);
    // Without a timeout no relock is needed.
    EXPECT_EQ(CallError("walletpassphrase", P(strPass, 0)), OK);
    EXPECT_FALSE(wallet->IsLocked());
}

// The relock waits for the wallet's lock, so it never takes the keys from a running command.
TEST_F(RPCWalletEncryptionTest, RelockWaitsForTheWalletLock)
{
    Encrypt(strPass);
    ASSERT_EQ(CallError("walletpassphrase", P(strPass, 1)), OK);
    {
        // The test stands in for a running command by holding the wallet's lock across the moment
        // when the relock is due.
        LOCK(wallet->cs_wallet);
        // Must outlast the 1 second timeout: at 1800 ms the relock is about 800 ms overdue, and
        // the wallet is unlocked only because the timer is waiting for the lock.
        std::this_thread::sleep_for(std::chrono::milliseconds(1800));
        EXPECT_FALSE(wallet->IsLocked());
    }
    // Leaving the block released the lock, so the delayed relock now goes through; it was put off,
    // not dropped.
    EXPECT_TRUE(WaitFor([this]() { return wallet->IsLocked(); }));
}

// Every argument is read before the keys are unlocked, so a bad one leaves the wallet locked.
TEST_F(RPCWalletEncryptionTest, BadArgumentsLeaveTheWalletLocked)
{
    Encrypt(strPass);
    struct Case {
        Array params;
        Err expected;
    };
    // Besides wrong types in each of the three positions, the rows show that an empty passphrase
    // counts as a wrong one and is not answered with the usage text, and that leaving out the
    // timeout is.
    const Case cases[] = {
        {P(strPass, "60"), Err(RPCERR_MISC, "value is type str, expected int")},
        {P(strPass, 60.5), Err(RPCERR_MISC, "value is type real, expected int")},
        {P(strPass, 60, "yes"), Err(RPCERR_MISC, "value is type str, expected bool")},
        {P(42, 60), Err(RPCERR_MISC, "value is type int, expected str")},
        {P("wrong horse", 60), Err(RPCERR_PASSPHRASE_INCORRECT, "Error: The wallet passphrase entered was incorrect.")},
        {P("", 60), Err(RPCERR_PASSPHRASE_INCORRECT, "Error: The wallet passphrase entered was incorrect.")},
        {P(strPass), Err(RPCERR_MISC, "walletpassphrase \"passphrase\" timeout ( anonymizeonly )")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected.second);
        Err err = CallError("walletpassphrase", c.params);
        // The usage text has several lines and only the first is compared. For a message without a
        // line break find() returns npos, and substr then keeps the whole message.
        err.second = err.second.substr(0, err.second.find('\n'));
        EXPECT_EQ(err, c.expected);
        EXPECT_TRUE(wallet->IsLocked());
        EXPECT_EQ(nWalletUnlockTime, 0);
    }
}

// A failed walletpassphrase leaves a running unlock alone, unlike a failed walletpassphrasechange,
// which locks the wallet.
TEST_F(RPCWalletEncryptionTest, WrongPassphraseOnAnUnlockedWalletChangesNothing)
{
    Encrypt(strPass);
    SetMockTime(1700000000);
    ASSERT_EQ(CallError("walletpassphrase", P(strPass, 300)), OK);
    EXPECT_EQ(CallError("walletpassphrase", P("wrong horse", 60)).first, RPCERR_PASSPHRASE_INCORRECT);
    EXPECT_FALSE(wallet->IsLocked());
    // Still the end of the first unlock, 1700000300. Had the failed call stored its own timeout,
    // this would read 1700000060.
    EXPECT_EQ(nWalletUnlockTime, 1700000000 + 300);
}

// The steps build on each other: the passphrase is changed and then changed back, and each step
// relies on the lock state and passphrase that the one before it left.
TEST_F(RPCWalletEncryptionTest, PassphraseChange)
{
    Encrypt(strPass);
    const Err errShort(RPCERR_MISC,
                       "walletpassphrasechange <oldpassphrase> <newpassphrase>\nChanges the wallet passphrase from <oldpassphrase> to <newpassphrase>.");
    // An empty passphrase in either position gets the usage text as its error, and neither call
    // changes the passphrase, as the change below still accepts the old one.
    EXPECT_EQ(CallError("walletpassphrasechange", P("", "new")), errShort);
    EXPECT_EQ(CallError("walletpassphrasechange", P(strPass, "")), errShort);

    // On a locked wallet it stays locked; the new passphrase replaces the old one.
    EXPECT_EQ(Call("walletpassphrasechange", P(strPass, "battery staple")), Value::null);
    EXPECT_TRUE(wallet->IsLocked());
    EXPECT_EQ(CallError("walletpassphrase", P(strPass, 0)).first, RPCERR_PASSPHRASE_INCORRECT);
    // Unlocked for mixing only on purpose: the next change has to relock and unlock internally
    // without losing this flag, which a full unlock could not show.
    ASSERT_EQ(CallError("walletpassphrase", P("battery staple", 0, true)), OK);

    // On an unlocked wallet it stays unlocked, with its mixing-only flag.
    EXPECT_EQ(Call("walletpassphrasechange", P("battery staple", strPass)), Value::null);
    EXPECT_FALSE(wallet->IsLocked());
    EXPECT_TRUE(wallet->fWalletUnlockAnonymizeOnly);

    // A wrong old passphrase locks it, and the unlock time no longer claims it is unlocked.
    SetMockTime(1700000000);
    // Gives the wallet a recorded unlock time of 1700000300, so that the failing change below has
    // something to clear.
    ASSERT_EQ(CallError("walletpassphrase", P(strPass, 300)), OK);
    EXPECT_EQ(CallError("walletpassphrasechange", P("wrong horse", "other")),
              Err(RPCERR_PASSPHRASE_INCORRECT, "Error: The wallet passphrase entered was incorrect."));
    EXPECT_TRUE(wallet->IsLocked());
    // The time has to fall together with the lock; left at 1700000300 it would report an unlock
    // that has already ended.
    EXPECT_EQ(nWalletUnlockTime, 0);
    // The failed change also left the passphrase as it was, so the old one still opens the wallet.
    ASSERT_EQ(CallError("walletpassphrase", P(strPass, 0)), OK);
}

// Covers the destinations a backup accepts, the ones it refuses, and that a refusal leaves the
// files in the data directory untouched.
TEST_F(RPCWalletEncryptionTest, Backup)
{
    namespace fs = boost::filesystem;
    const fs::path pathWallet = GetDataDir() / "wallet.dat";
    const fs::path pathOut = chain->DataDir() / "out";
    fs::create_directories(pathOut);

    // Into an existing directory, under the wallet file's name.
    EXPECT_EQ(Call("backupwallet", P(pathOut.string())), Value::null);
    // Checked before the contents because FileText gives an empty string for a missing file, which
    // would make the comparison below less telling.
    ASSERT_TRUE(fs::exists(pathOut / "wallet.dat"));
    EXPECT_EQ(FileText(pathOut / "wallet.dat"), FileText(pathWallet));

    // Over an existing file.
    const fs::path pathFile = pathOut / "backup.dat";
    // The temporary stream is closed at the end of this statement, so the old contents are on disk
    // before the backup replaces them.
    std::ofstream(pathFile.string()) << "old";
    EXPECT_EQ(Call("backupwallet", P(pathFile.string())), Value::null);
    EXPECT_EQ(FileText(pathFile), FileText(pathWallet));

    // The command does not create missing folders; the message names the parent folder, not the
    // file that was asked for.
    const Err errFailed(RPCERR_WALLET, "Error: Wallet backup failed! the folder " + (pathOut / "missing").string() +
                                           " does not exist (No such file or directory)");
    EXPECT_EQ(CallError("backupwallet", P((pathOut / "missing" / "backup.dat").string())), errFailed);

    // Onto the wallet file itself, named or as the data directory, or onto any other file the
    // node writes (existing or not, under any spelling): refused, every file intact.
    const std::string strBefore = FileText(pathWallet);
    const Err errOwn(RPCERR_INVALID_PARAMETER,
                     "Error: the backup destination is one of the node's own files; choose a path outside them");
    // These files are created with known contents so that the checks after the loop can tell an
    // untouched file from an overwritten one.
    fs::create_directories(GetDataDir() / "chainstate");
    std::ofstream((GetDataDir() / "chainstate" / "CURRENT").string()) << "MANIFEST-000002\n";
    std::ofstream((GetDataDir() / "peers.dat").string()) << "peers";
    // The link lies outside the data directory and has a name of its own, so it can only be
    // refused if the destination is resolved to the file it points at.
    fs::create_symlink(GetDataDir() / "peers.dat", pathOut / "peers-link.dat");
    // Two entries need resolving to be recognised: the data directory itself stands for the
    // wallet.dat inside it, by the rule for directories above, and the path through ".." comes out
    // as fee_estimates.dat directly in the data directory.
    const fs::path vOwn[] = {
        pathWallet,
        GetDataDir(),
        GetDataDir() / "chainstate" / "CURRENT",
        GetDataDir() / "blocks" / "blk00000.dat",
        GetDataDir() / "database" / "log.0000000001",
        GetDataDir() / "db.log",
        GetDataDir() / "peers.dat",
        pathOut / "peers-link.dat",
        GetDataDir() / "blocks" / ".." / "fee_estimates.dat",
        GetDataDir() / "mncache.dat",
        GetDataDir() / "mnpayments.dat",
        GetDataDir() / "budget.dat",
        GetDataDir() / "debug.log",
        GetDataDir() / ".lock",
        GetDataDir() / "tolvad.pid",
        GetDataDir() / "masternode.conf",
        GetConfigFile(),
    };
    for (const fs::path& path : vOwn) {
        SCOPED_TRACE(path.string());
        EXPECT_EQ(CallError("backupwallet", P(path.string())), errOwn);
    }
    EXPECT_EQ(CallError("backupwallet", P("")),
              Err(RPCERR_INVALID_PARAMETER, "Error: no destination was given for the wallet backup"));
    EXPECT_EQ(FileText(pathWallet), strBefore);
    EXPECT_EQ(FileText(GetDataDir() / "chainstate" / "CURRENT"), "MANIFEST-000002\n");
    EXPECT_EQ(FileText(GetDataDir() / "peers.dat"), "peers");
    // For a destination that did not exist, being left intact means that the refused call created
    // nothing there.
    EXPECT_FALSE(fs::exists(GetDataDir() / "budget.dat"));
    // The configuration file may or may not exist in the harness, so the check rules out just one
    // outcome: that it now holds a copy of the wallet.
    EXPECT_FALSE(fs::exists(GetConfigFile()) && FileText(GetConfigFile()) == strBefore);
    // The library call the window's backup uses refuses the same.
    std::string strError;
    // Called directly, BackupWallet reports by its return value and strError; the RPC command
    // words the same refusal differently and turns it into an error code.
    EXPECT_FALSE(BackupWallet(*wallet, (GetDataDir() / "mncache.dat").string(), strError));
    EXPECT_EQ(strError, "the destination is one of the node's own files");
    EXPECT_FALSE(BackupWallet(*wallet, "", strError));
    EXPECT_FALSE(fs::exists(GetDataDir() / "mncache.dat"));
    bool fFirstRun = true;
    // A second wallet object reads the same file from scratch, which shows that it still loads as
    // a wallet after all the refused attempts.
    CWallet reread("wallet.dat");
    EXPECT_EQ(reread.LoadWallet(fFirstRun), WALLET_LOAD_OK);

    EXPECT_EQ(CallError("backupwallet", P(7)), Err(RPCERR_MISC, "value is type int, expected str"));
}

namespace {

/** The node's wallet on an in-memory wallet file, for the commands that need no chain. */
class RPCWalletMoveTest : public WalletNetworkTest
{
protected:
    // Has to be created before the wallet and destroyed after it, because the wallet's file lives
    // in this environment.
    std::unique_ptr<MockWalletDBEnv> env;
    // Owned by the fixture: created in SetUp and deleted in TearDown. In between, pwalletMain
    // points to the same object.
    CWallet* wallet = nullptr;

    // Installed as pfnRPCWalletLock. It looks at pwalletMain on every call, so it follows the
    // wallet currently in place and gives null when there is none.
    static CCriticalSection* WalletLock() { return pwalletMain ? &pwalletMain->cs_wallet : nullptr; }

    // Puts the test wallet in the place of the node's global one. Each global that is replaced,
    // and the fee rate that a test may change, is saved first for TearDown.
    void SetUp() override
    {
        WalletNetworkTest::SetUp();
        env.reset(new MockWalletDBEnv());
        wallet = new CWallet("wallet.dat");
        pwalletSaved = pwalletMain;
        pwalletMain = wallet;
        pfnSaved = pfnRPCWalletLock;
        pfnRPCWalletLock = &RPCWalletMoveTest::WalletLock;
        RegisterWalletRPCCommands(tableRPC);
        payTxFeeSaved = payTxFee;
    }

    // Undoes SetUp in reverse: the globals are put back before the wallet is deleted, so none of
    // them is left pointing at freed memory, and the environment goes last because the wallet
    // still uses it.
    void TearDown() override
    {
        payTxFee = payTxFeeSaved;
        pfnRPCWalletLock = pfnSaved;
        pwalletMain = pwalletSaved;
        delete wallet;
        env.reset();
        // Tests here fix the clock; without this the fixed time would carry over into the tests
        // that run next.
        SetMockTime(0);
        WalletNetworkTest::TearDown();
    }

    // Reads the entries of all accounts from the wallet file through a new CWalletDB, so the tests
    // see what was stored and not what the wallet object holds in memory.
    std::list<CAccountingEntry> Entries()
    {
        std::list<CAccountingEntry> entries;
        CWalletDB(wallet->strWalletFile).ListAccountCreditDebit("*", entries);
        return entries;
    }

    int64_t StoredOrderPosNext()
    {
        // Starts at -1 so that a counter missing from the file is not mistaken for a stored 0.
        int64_t n = -1;
        CWalletDB(wallet->strWalletFile).Read(std::string("orderposnext"), n);
        return n;
    }

private:
    CWallet* pwalletSaved = nullptr;
    CCriticalSection* (*pfnSaved)() = nullptr;
    CFeeRate payTxFeeSaved;
};

} // namespace

TEST_F(RPCWalletMoveTest, MoveWritesBothEntriesAndTheCounter)
{
    SetMockTime(1700000000);
    // The 6 is the minconf argument, which move accepts but does not use.
    EXPECT_EQ(Call("move", P("orlen", "brisa", 0.25, 6, "happy birthday!")), Value(true));

    std::list<CAccountingEntry> entries = Entries();
    ASSERT_EQ(entries.size(), 2u);
    std::vector<CAccountingEntry> v(entries.begin(), entries.end());
    // Sorted by order position so that the test does not depend on the order of the listing; the
    // debit is written first and so has the lower position.
    std::sort(v.begin(), v.end(), [](const CAccountingEntry& a, const CAccountingEntry& b) { return a.nOrderPos < b.nOrderPos; });
    const CAccountingEntry& debit = v[0];
    const CAccountingEntry& credit = v[1];
    EXPECT_EQ(debit.strAccount, "orlen");
    // 0.25 coins are 25000000 of the smallest unit; the same amount is stored once negative and
    // once positive, so a move sums to zero over the two accounts.
    EXPECT_EQ(debit.nAmount, -25000000);
    EXPECT_EQ(debit.strOtherAccount, "brisa");
    EXPECT_EQ(credit.strAccount, "brisa");
    EXPECT_EQ(credit.nAmount, 25000000);
    EXPECT_EQ(credit.strOtherAccount, "orlen");
    for (const CAccountingEntry* p : {&debit, &credit}) {
        EXPECT_EQ(p->nTime, 1700000000);
        EXPECT_EQ(p->strComment, "happy birthday!");
        // The position is stored along with the comment, yet reading gives back the bare comment
        // and no stray keys in the map.
        EXPECT_TRUE(p->mapValue.empty());
    }
    EXPECT_EQ(credit.nOrderPos, debit.nOrderPos + 1);
    // With the debit at position n the credit is at n + 1 and the next free position is n + 2. The
    // file and the wallet object must agree on it, or positions could be handed out twice after a
    // reload.
    EXPECT_EQ(StoredOrderPosNext(), credit.nOrderPos + 1);
    EXPECT_EQ(wallet->nOrderPosNext, credit.nOrderPos + 1);

    // No balance check: the source goes negative; moving to itself writes two entries that cancel.
    EXPECT_EQ(Call("move", P("", "", 1.0)), Value(true));
    EXPECT_EQ(Entries().size(), 4u);
    CWalletDB walletdb(wallet->strWalletFile);
    // Nothing was ever credited to this account, so its balance is just the debit of 0.25 coins.
    EXPECT_EQ(walletdb.GetAccountCreditDebit("orlen"), -25000000);
    EXPECT_EQ(walletdb.GetAccountCreditDebit(""), 0);
}

// The two entries land together or not at all: when the second write fails (here the in-memory
// log of the file's environment runs full) the first one and the counter are undone too.
TEST_F(RPCWalletMoveTest, FailedWriteLeavesNothing)
{
    // Gives the file two entries and a counter to compare with; the failing move must leave
    // exactly these.
    ASSERT_EQ(Call("move", P("a", "b", 1.0)), Value(true));
    const int64_t nCounterBefore = StoredOrderPosNext();

    const std::string strHuge(25 * 1000 * 1000, 'x');
    EXPECT_EQ(CallError("move", P("orlen", "brisa", 0.25, 1, strHuge)).first, RPCERR_INVALID_PARAMETER);
    // The two entries of the first move and no others: not even a lone debit may remain, as it
    // would take money from one account without giving it to the other.
    EXPECT_EQ(Entries().size(), 2u);
    EXPECT_EQ(StoredOrderPosNext(), nCounterBefore);

    // The file is still usable afterwards.
    EXPECT_EQ(Call("move", P("orlen", "brisa", 0.25)), Value(true));
    EXPECT_EQ(Entries().size(), 4u);
}

TEST_F(RPCWalletMoveTest, MoveRefusesWhatTheReaderCannotReadAndListingsSkipSuchAnEntry)
{
    const Err errLong(RPCERR_INVALID_PARAMETER,
                      "Comment or account name too long: a move's comment (with its order data) and each account "
                      "name may hold at most 65536 bytes");
    // Exactly the limit. As an account name this length is accepted, but as a comment it is
    // refused, because the order data stored with the comment counts towards the same 65536 bytes.
    const std::string strMax(65536, 'c');
    const std::string strOver(65537, 'c');
    EXPECT_EQ(CallError("move", P("a", "b", 1.0, 1, strMax)), errLong);
    EXPECT_EQ(CallError("move", P("a", "b", 1.0, 1, strOver)), errLong);
    EXPECT_EQ(CallError("move", P(strOver, "b", 1.0)), errLong);
    EXPECT_EQ(CallError("move", P("a", strOver, 1.0)), errLong);
    EXPECT_TRUE(Entries().empty());
    // The longest that still reads back.
    ASSERT_EQ(Call("move", P("a", "b", 1.0, 1, std::string(65000, 'c'))), Value(true));
    ASSERT_EQ(Call("move", P(strMax, "b", 0.5)), Value(true));
    // Two accepted moves of two entries each; the four refused ones before them wrote nothing.
    EXPECT_EQ(Entries().size(), 4u);

    // An entry that an earlier version wrote beyond the limit leaves the commands working.
    {
        // Written straight through CWalletDB because the move command would refuse this comment.
        // The reader then has to cope with an entry it cannot read back.
        CAccountingEntry big;
        big.strAccount = "b";
        big.strOtherAccount = "a";
        big.nAmount = 7;
        // Takes a position from the wallet's own counter, so the entry does not clash with those
        // of the moves.
        big.nOrderPos = wallet->IncOrderPosNext();
        big.strComment = strOver;
        CWalletDB walletdb(wallet->strWalletFile);
        ASSERT_TRUE(walletdb.WriteAccountingEntry(big));
    }
    // The oversized entry is in the file but is skipped when reading, and the entries around it
    // are still found.
    EXPECT_EQ(Entries().size(), 4u);
    const Value txs = Call("listtransactions", P("*", 100));
    // The count of 100 is well above the number of entries, so the 4 comes from the skipping and
    // not from a cut-off list.
    EXPECT_EQ(txs.get_array().size(), 4u);
    const Value accounts = Call("listaccounts");
    // The moves credited b with 1.0 and 0.5. The skipped entry's amount of 7 units is not counted;
    // with it the sum would be 1.50000007.
    EXPECT_EQ(find_value(accounts.get_obj(), "b").get_real(), 1.5);
    EXPECT_EQ(Call("getbalance", P("b")).get_real(), 1.5);
}

TEST_F(RPCWalletMoveTest, MoveArguments)
{
    struct Case {
        Array params;
        Err expected;
    };
    // The amount has to be above zero and within the money range: 21000000 coins is the most a
    // single amount may be, so the row one smallest unit above it is refused. It must also be a
    // number, not a string holding one.
    const Case cases[] = {
        {P("*", "b", 1.0), Err(RPCERR_INVALID_ACCOUNT_NAME, "Invalid account name")},
        {P("a", "*", 1.0), Err(RPCERR_INVALID_ACCOUNT_NAME, "Invalid account name")},
        {P(1, "b", 1.0), Err(RPCERR_MISC, "value is type int, expected str")},
        {P("a", "b", 0.0), Err(RPCERR_TYPE, "Invalid amount")},
        {P("a", "b", -1.0), Err(RPCERR_TYPE, "Invalid amount")},
        {P("a", "b", 21000000.00000001), Err(RPCERR_TYPE, "Invalid amount")},
        {P("a", "b", "1"), Err(RPCERR_MISC, "value is type str, expected real")},
        // minconf has no effect but must be an integer.
        {P("a", "b", 1.0, "6"), Err(RPCERR_MISC, "value is type str, expected int")},
        {P("a", "b", 1.0, 6, Value()), Err(RPCERR_MISC, "value is type null, expected str")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected.second);
        EXPECT_EQ(CallError("move", c.params), c.expected);
    }
    EXPECT_TRUE(Entries().empty());
    // With the amount missing the answer is the usage text, recognised here by the command's name
    // at its start.
    EXPECT_EQ(CallError("move", P("a", "b")).second.substr(0, 5), "move ");
}

TEST_F(RPCWalletMoveTest, SetTxFee)
{
    struct Case {
        Value value;
        Err expected;
        // The expected rate per kilobyte in the smallest unit: 0.00001 coins become 1000. It is
        // read only for rows that succeed.
        CAmount nRate;
    };
    // Whole numbers are accepted as well as reals, and zero is a valid fee rate although move
    // refuses it as an amount.
    const Case cases[] = {
        {0.00001, OK, 1000},
        {1, OK, COIN},
        {0.0, OK, 0},
        {0, OK, 0},
        {-1.0, Err(RPCERR_TYPE, "Invalid amount"), 0},
        {21000001.0, Err(RPCERR_TYPE, "Invalid amount"), 0},
        {"0.1", Err(RPCERR_MISC, "value is type str, expected real"), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected.second);
        // A rate that no row expects. Afterwards it shows both that a refused call left the
        // setting alone and that a call with 0 really stored its zero.
        payTxFee = CFeeRate(12345);
        EXPECT_EQ(CallError("settxfee", P(c.value)), c.expected);
        EXPECT_EQ(payTxFee.GetFeePerK(), c.expected.first == 0 ? c.nRate : 12345);
    }
}

namespace {

/**
 * A wallet on a harness chain holding two confirmed outputs of 0.9 on its default account's
 * address, paid from outside at height 31 (tip 31).
 */
class RPCWalletSendTest : public RPCWalletChainTest
{
protected:
    // addrD belongs to the wallet. The keys of addrX and addrY are made on the spot and are not
    // added to it, so payments to them leave the wallet.
    CNorvaneAddress addrD, addrX, addrY;
    CTransaction txFunding;

    void SetUp() override
    {
        RPCWalletChainTest::SetUp();
        addrD = NewAddress("");
        CKey key;
        key.MakeNewKey(true);
        addrX = CNorvaneAddress(key.GetPubKey().GetID());
        key.MakeNewKey(true);
        addrY = CNorvaneAddress(key.GetPubKey().GetID());

        std::vector<CTransaction> vCoinbase;
        // The coinbases are kept so that the funding transaction can spend the two oldest, which
        // by then have the most blocks on top of them.
        for (int i = 0; i < 30; i++) {
            CBlock block = chain->CreateBlock();
            ASSERT_TRUE(chain->ProcessBlock(block));
            vCoinbase.push_back(block.vtx[0]);
        }
        CMutableTransaction fund;
        for (int i = 0; i < 2; i++) {
            // The inputs carry no signatures, so this relies on the harness paying its coinbases
            // to outputs that can be spent without one.
            fund.vin.push_back(CTxIn(COutPoint(vCoinbase[i].GetHash(), 0)));
            fund.vout.push_back(CTxOut(90000000, GetScriptForDestination(addrD.Get())));
        }
        txFunding = CTransaction(fund);
        ASSERT_TRUE(chain->MineBlock({fund}));
        // Two outputs of 90000000 make 1.8 coins, the starting balance from which the tests below
        // work out their amounts.
        ASSERT_EQ(wallet->GetBalance(), 180000000);
    }

    void TearDown() override
    {
        // The lock maps are globals filled by an instant send; emptied here, they do not reach the
        // next test.
        ClearTransactionLocks();
        RPCWalletChainTest::TearDown();
    }

    // Looks the transaction up by the hex id a command returned. The reference points into the
    // wallet, so it is good only as long as the wallet keeps that entry.
    const CWalletTx& WalletTx(const Value& txid)
    {
        uint256 hash;
        hash.SetHex(txid.get_str());
        const CWalletTx* pwtx = wallet->GetWalletTx(hash);
        // EXPECT and not ASSERT, because ASSERT returns without a value and cannot be used here.
        // The static empty transaction lets the caller go on without a null pointer after the
        // failure is recorded.
        EXPECT_NE(pwtx, nullptr);
        static const CWalletTx none;
        return pwtx ? *pwtx : none;
    }

    bool InMempool(const Value& txid)
    {
        uint256 hash;
        hash.SetHex(txid.get_str());
        // The lock is held for the lookup because the pool is shared with the node's other code.
        LOCK(mempool.cs);
        return mempool.exists(hash);
    }
};

} // namespace

TEST_F(RPCWalletSendTest, SendToAddressPaysAndRecordsItsComments)
{
    const Value txid = Call("sendtoaddress", P(addrX.ToString(), 0.5, "donation", "seans outpost"));
    EXPECT_TRUE(InMempool(txid));
    const CWalletTx& wtx = WalletTx(txid);
    EXPECT_EQ(wtx.mapValue.at("comment"), "donation");
    EXPECT_EQ(wtx.mapValue.at("to"), "seans outpost");
    const CScript scriptX = GetScriptForDestination(addrX.Get());
    // The outputs are matched by script, since change may be among them at any position; exactly
    // one may pay the recipient.
    int nToX = 0;
    for (const CTxOut& txout : wtx.vout) {
        if (txout.scriptPubKey == scriptX) {
            EXPECT_EQ(txout.nValue, 50000000);
            nToX++;
        }
    }
    EXPECT_EQ(nToX, 1);

    const Object tx = Call("gettransaction", P(txid)).get_obj();
    // The amount leaves out the fee, which is reported separately and as a negative number.
    EXPECT_EQ(find_value(tx, "amount").get_real(), -0.5);
    const double dFee = find_value(tx, "fee").get_real();
    EXPECT_LT(dFee, 0.0);
    EXPECT_EQ(find_value(tx, "comment"), Value("donation"));
    EXPECT_EQ(find_value(tx, "to"), Value("seans outpost"));

    // Mined, it is confirmed and the balance is what is left.
    ASSERT_TRUE(chain->MineBlock({CMutableTransaction(wtx)}));
    EXPECT_EQ(find_value(Call("gettransaction", P(txid)).get_obj(), "confirmations"), Value(1));
    // dFee is negative, so adding it takes the fee off: 130000000 minus the fee. llround turns the
    // floating-point value back into whole units, which a plain cast could leave one short. The
    // change counts as balance again.
    EXPECT_EQ(wallet->GetBalance(), 180000000 - 50000000 + std::llround(dFee * COIN));
}

TEST_F(RPCWalletSendTest, OptionalComments)
{
    // An empty comment is treated like one that was not given: no key is stored, rather than a key
    // with an empty value.
    const CWalletTx& wtxEmpty = WalletTx(Call("sendtoaddress", P(addrX.ToString(), 0.1, "")));
    EXPECT_EQ(wtxEmpty.mapValue.count("comment"), 0u);
    EXPECT_EQ(wtxEmpty.mapValue.count("to"), 0u);
    // A null in the comment's position skips it, which makes it possible to give the "to" text
    // alone.
    const CWalletTx& wtxTo = WalletTx(Call("sendtoaddress", P(addrX.ToString(), 0.1, Value(), "shop")));
    EXPECT_EQ(wtxTo.mapValue.count("comment"), 0u);
    EXPECT_EQ(wtxTo.mapValue.at("to"), "shop");
    // At least this third send has to spend change from an earlier one that is not mined yet, as
    // the wallet started with only two outputs. The 1 before the comments is minconf, which
    // sendtoaddress does not take.
    const CWalletTx& wtxFrom = WalletTx(Call("sendfrom", P("", addrX.ToString(), 0.1, 1, "rent", "landlord")));
    EXPECT_EQ(wtxFrom.mapValue.at("comment"), "rent");
    EXPECT_EQ(wtxFrom.mapValue.at("to"), "landlord");
}

// Checks run in the order the arguments are read; the first failing one decides the error.
TEST_F(RPCWalletSendTest, SendErrorsInCheckOrder)
{
    const std::string X = addrX.ToString(), Y = addrY.ToString();
    // A third recipient is needed for the row in which each amount is valid but the sum is not.
    CKey keyZ;
    keyZ.MakeNewKey(true);
    const std::string Z = CNorvaneAddress(keyZ.GetPubKey().GetID()).ToString();
    // Builds the recipients object member by member, which keeps repeated names; the row with a
    // duplicated address depends on that.
    auto obj = [](const std::vector<std::pair<std::string, Value>>& members) {
        Object o;
        for (const auto& m : members)
            o.push_back(Pair(m.first, m.second));
        return o;
    };
    const std::string strFlashlock = "Insufficient funds. Flashlock requires inputs with at least 6 confirmations, you might need to wait a few minutes and try again.";
    struct Case {
        const char* method;
        Array params;
        Err expected;
    };
    // Many rows hold two faults and expect the one checked first: an amount of 0.0 wins over a
    // comment of the wrong type, and a duplicated address over its own zero amount. In the sum row
    // 3 x 21000000 = 63000000 exceeds the range. The account pellow is short although the wallet
    // holds 1.8, as each account has its own balance.
    const Case cases[] = {
        {"sendtoaddress", P("notanaddress", "x"), Err(RPCERR_INVALID_ADDRESS_OR_KEY, "Invalid TLX address")},
        {"sendtoaddress", P(X, 0.0, 5), Err(RPCERR_TYPE, "Invalid amount")},
        {"sendtoaddress", P(X, "1"), Err(RPCERR_MISC, "value is type str, expected real")},
        {"sendtoaddress", P(X, 1.0, 5), Err(RPCERR_MISC, "value is type int, expected str")},
        {"sendtoaddress", P(X, 1.0, "a", 5), Err(RPCERR_MISC, "value is type int, expected str")},
        {"sendtoaddress", P(X, 5.0), Err(RPCERR_INSUFFICIENT_FUNDS, "Insufficient funds")},
        {"sendtoaddressfl", P("notanaddress", 0.1), Err(RPCERR_INVALID_ADDRESS_OR_KEY, "Invalid TLX address")},
        // Both outputs are one block deep.
        {"sendtoaddressfl", P(X, 0.1), Err(RPCERR_WALLET, strFlashlock)},
        {"sendfrom", P("*", "notanaddress", 0.0), Err(RPCERR_INVALID_ACCOUNT_NAME, "Invalid account name")},
        {"sendfrom", P("", "notanaddress", 0.0), Err(RPCERR_INVALID_ADDRESS_OR_KEY, "Invalid TLX address")},
        {"sendfrom", P("", X, 0.0, "x"), Err(RPCERR_TYPE, "Invalid amount")},
        {"sendfrom", P("", X, 0.1, "1"), Err(RPCERR_MISC, "value is type str, expected int")},
        {"sendfrom", P("", X, 0.1, 1, 5), Err(RPCERR_MISC, "value is type int, expected str")},
        {"sendfrom", P("pellow", X, 0.1), Err(RPCERR_INSUFFICIENT_FUNDS, "Account has insufficient funds")},
        {"sendfrom", P("", X, 1.9, 0), Err(RPCERR_INSUFFICIENT_FUNDS, "Account has insufficient funds")},
        {"sendmany", P("*", "x"), Err(RPCERR_INVALID_ACCOUNT_NAME, "Invalid account name")},
        {"sendmany", P("", "x"), Err(RPCERR_MISC, "value is type str, expected obj")},
        {"sendmany", P("", obj({{X, 0.1}, {"notanaddress", 0.0}})), Err(RPCERR_INVALID_ADDRESS_OR_KEY, "Invalid TLX address: notanaddress")},
        {"sendmany", P("", obj({{X, 0.1}, {X, 0.0}})), Err(RPCERR_INVALID_PARAMETER, "Invalid parameter, duplicated address: " + X)},
        {"sendmany", P("", obj({{X, 0.1}, {Y, 0.0}})), Err(RPCERR_TYPE, "Invalid amount")},
        // Each member in range, their sum not.
        {"sendmany", P("", obj({{X, 21000000.0}, {Y, 21000000.0}, {Z, 21000000.0}})), Err(RPCERR_TYPE, "Invalid amount")},
        {"sendmany", P("", obj({{X, 0.1}}), "1"), Err(RPCERR_MISC, "value is type str, expected int")},
        {"sendmany", P("", obj({{X, 0.1}}), 1, 5), Err(RPCERR_MISC, "value is type int, expected str")},
        {"sendmany", P("pellow", obj({{X, 0.1}})), Err(RPCERR_INSUFFICIENT_FUNDS, "Account has insufficient funds")},
        {"sendmany", P("", Object()), Err(RPCERR_INSUFFICIENT_FUNDS, "Transaction amounts must be positive")},
    };
    const size_t nPoolBefore = wallet->setKeyPool.size();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.method) + ": " + c.expected.second);
        EXPECT_EQ(CallError(c.method, c.params), c.expected);
    }
    // Nothing was sent, and no reserved change key was kept.
    EXPECT_EQ(wallet->mapWallet.size(), 1u);
    EXPECT_EQ(wallet->GetBalance(), 180000000);
    // A send that gets as far as reserving a change key and then fails has to return it, or each
    // failed attempt would use up a key.
    EXPECT_EQ(wallet->setKeyPool.size(), nPoolBefore);
}

TEST_F(RPCWalletSendTest, WholeBalanceNeedsAFee)
{
    // 1.8 is the entire balance, so the amount itself is covered and the send fails only because
    // nothing is left for the fee.
    const Err err = CallError("sendtoaddress", P(addrX.ToString(), 1.8));
    EXPECT_EQ(err.first, RPCERR_WALLET);
    const std::string strPrefix = "Error: This transaction requires a transaction fee of at least ";
    const std::string strSuffix = " because of its amount, complexity, or use of recently received funds!";
    // Protects the slicing below: with a shorter message the unsigned subtractions would wrap
    // around. As an ASSERT it ends the test before that.
    ASSERT_GT(err.second.size(), strPrefix.size() + strSuffix.size());
    EXPECT_EQ(err.second.substr(0, strPrefix.size()), strPrefix);
    EXPECT_EQ(err.second.substr(err.second.size() - strSuffix.size()), strSuffix);
    CAmount nFee = 0;
    // The fee depends on the transaction, so the text between prefix and suffix is only required
    // to parse as a positive amount, not to have a given value.
    EXPECT_TRUE(ParseMoney(err.second.substr(strPrefix.size(), err.second.size() - strPrefix.size() - strSuffix.size()), nFee));
    EXPECT_GT(nFee, 0);
}

TEST_F(RPCWalletSendTest, SendManyMakesOneTransaction)
{
    const Value txid = Call("sendmany", P("", Object{Pair(addrX.ToString(), 0.1), Pair(addrY.ToString(), 0.2)}, 1, "testing"));
    EXPECT_TRUE(InMempool(txid));
    const CWalletTx& wtx = WalletTx(txid);
    EXPECT_EQ(wtx.mapValue.at("comment"), "testing");
    EXPECT_EQ(wtx.strFromAccount, "");
    // The two payments are weighted by 10 and 100 so that one sum tells them apart: the right
    // amounts give 2100000000, swapped ones would give 1200000000. Change matches neither script
    // and is left out.
    CAmount nToOthers = 0;
    for (const CTxOut& txout : wtx.vout) {
        if (txout.scriptPubKey == GetScriptForDestination(addrX.Get()))
            nToOthers += txout.nValue * 10;
        if (txout.scriptPubKey == GetScriptForDestination(addrY.Get()))
            nToOthers += txout.nValue * 100;
    }
    EXPECT_EQ(nToOthers, 10000000 * 10 + 20000000 * 100);
    EXPECT_EQ(find_value(Call("gettransaction", P(txid)).get_obj(), "amount").get_real(), -0.3);

    // Charged to the sending account.
    const Value txidFrom = Call("sendfrom", P("", addrX.ToString(), 0.1));
    EXPECT_TRUE(InMempool(txidFrom));
}

TEST_F(RPCWalletSendTest, InstantSendOnceInputsAreOldEnough)
{
    // The funding outputs are one block deep at height 31. Five more blocks bring the tip to 36
    // and the outputs to the 6 confirmations that an instant send requires.
    for (int i = 0; i < 5; i++)
        ASSERT_TRUE(chain->MineBlock());
    const Value txid = Call("sendtoaddressfl", P(addrX.ToString(), 0.1));
    EXPECT_TRUE(InMempool(txid));
    uint256 hash;
    hash.SetHex(txid.get_str());
    {
        // cs_main comes first because the chain height is read below, and cs_flashlock covers the
        // three lock maps.
        LOCK2(cs_main, cs_flashlock);
        EXPECT_EQ(mapTxLockReq.count(hash), 1u);
        // Its lock is started for the height its votes must name: the tip less the first
        // input's 6 confirmations, plus 4. Nothing is locked before the votes come.
        ASSERT_EQ(mapTxLocks.count(hash), 1u);
        // With the tip at 36 this is 36 - 6 + 4 = 34, two below the tip.
        EXPECT_EQ(mapTxLocks[hash].nBlockHeight, chainActive.Height() - 2);
        EXPECT_EQ(mapTxLocks[hash].CountSignatures(), 0);
        EXPECT_TRUE(mapLockedInputs.empty());
    }
    // Fees are reported as negative numbers, so "at most -0.01" means that an instant send pays at
    // least 0.01.
    EXPECT_LE(find_value(Call("gettransaction", P(txid)).get_obj(), "fee").get_real(), -0.01);
}

TEST_F(RPCWalletSendTest, LockedWalletRefusesToSendAfterTheArgumentChecks)
{
    Encrypt();
    const Err errUnlock(RPCERR_UNLOCK_NEEDED, "Error: Please enter the wallet passphrase with walletpassphrase first.");
    // The wallet is locked, yet a bad address or amount gets its own error: the arguments are
    // checked first, and only a well-formed request is told to unlock.
    EXPECT_EQ(CallError("sendtoaddress", P("notanaddress", 0.1)).first, RPCERR_INVALID_ADDRESS_OR_KEY);
    EXPECT_EQ(CallError("sendtoaddress", P(addrX.ToString(), -1.0)).first, RPCERR_TYPE);
    EXPECT_EQ(CallError("sendtoaddress", P(addrX.ToString(), 0.1)), errUnlock);
    ASSERT_EQ(CallError("walletpassphrase", P("correct horse", 0)), OK);
    // The same request that was refused above now goes through, so the lock was the only thing
    // that stopped it.
    EXPECT_TRUE(InMempool(Call("sendtoaddress", P(addrX.ToString(), 0.1))));
}
