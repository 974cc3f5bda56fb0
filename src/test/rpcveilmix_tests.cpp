// The Veilmix command: when it may run, its answers and its errors.

#include "rpcveilmix.h"

#include "base58.h"
#include "key.h"
#include "rpcserver.h"
#include "test/rpc_call.h"
#include "test/rpcwallet_harness.h"
#include "util.h"
#include "veilmix.h"
#include "wallet.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <utility>

using namespace json_spirit;
using rpctest::Call;
using rpctest::CallError;
using rpctest::P;

namespace {

// Code and message in the shape CallError returns, so a single comparison checks both.
typedef std::pair<int, std::string> Err;

// The text for a call without parameters and for the help command; it names "reset" as the second
// word.
const std::string strHelp = "Veilmix <tolvaaddress> <amount>\ntolvaaddress, reset, or auto (AutoDenominate)<amount> is "
                            "a real and will be rounded to the next 0.1";
// The text for an unknown word or too many parameters. It differs from the first only in saying
// "denominate" where that says "reset", so the two must not be merged.
const std::string strHelpSecond = "Veilmix <tolvaaddress> <amount>\ntolvaaddress, denominate, or auto "
                                  "(AutoDenominate)<amount> is a real and will be rounded to the next 0.1";

// Adds the Veilmix command to the harness wallet's table and keeps the two global switches the
// tests change, which the base class does not restore.
class RPCVeilmixTest : public RPCWalletChainTest
{
protected:
    bool fMasterNodeSaved = false, fEnableSaved = false;
    void SetUp() override
    {
        RPCWalletChainTest::SetUp();
        RegisterVeilmixRPCCommands(tableRPC);
        fMasterNodeSaved = fMasterNode;
        fEnableSaved = fEnableVeilmix;
    }
    void TearDown() override
    {
        fMasterNode = fMasterNodeSaved;
        fEnableVeilmix = fEnableSaved;
        RPCWalletChainTest::TearDown();
    }
    // The address of a fresh key that the wallet does not hold. It hides the base class's function
    // of the same name, which draws from the wallet's key pool.
    static std::string NewAddress()
    {
        CKey key;
        key.MakeNewKey(true);
        return CNorvaneAddress(key.GetPubKey().GetID()).ToString();
    }
};

TEST_F(RPCVeilmixTest, without_a_wallet_the_command_is_not_there)
{
    const Err errDisabled(RPCERR_METHOD_NOT_FOUND, "Method not found (disabled)");
    CWallet* pwallet = pwalletMain;
    // Only the global pointer is cleared; the wallet object lives on and is put back below.
    pwalletMain = nullptr;
    // Valid and incomplete parameters get the same error, so the missing wallet is noticed before
    // the parameters are looked at.
    for (const Array& params : {P(), P("reset"), P("auto"), P(NewAddress(), 1.0)})
        EXPECT_EQ(errDisabled, CallError("Veilmix", params)) << params.size();
    // Nor does the help know it, alone or in the list.
    EXPECT_EQ("help: unknown command: Veilmix", tableRPC.help("Veilmix"));
    EXPECT_EQ(std::string::npos, tableRPC.help("").find("Veilmix"));
    pwalletMain = pwallet;
    // The command is known again without being registered anew: the table checks for the wallet at
    // each request.
    EXPECT_EQ(strHelp, tableRPC.help("Veilmix"));
}

TEST_F(RPCVeilmixTest, safe_mode_refuses_it)
{
    mapArgs["-testsafemode"] = "1";
    EXPECT_EQ(Err(RPCERR_FORBIDDEN_BY_SAFE_MODE, "Safe mode: testsafemode enabled"), CallError("Veilmix", P("reset")));
    // The first option stays set, so this shows that the second one overrides it. The base class
    // restores both.
    mapArgs["-disablesafemode"] = "1";
    EXPECT_EQ("successfully reset Veilmix", Call("Veilmix", P("reset")).get_str());
}

// The command runs holding the chain's lock and then the wallet's: while another thread holds
// either, a call waits, and it goes through once the lock is released.
TEST_F(RPCVeilmixTest, a_call_waits_for_the_chain_and_wallet_locks)
{
    struct Case {
        const char* pszWhat;
        CCriticalSection* pcs;
    };
    for (const Case& c : {Case{"cs_main", &cs_main}, Case{"cs_wallet", &wallet->cs_wallet}}) {
        // Declared outside the locked block on purpose. The destructor of a future from std::async
        // waits for its thread, so destroying it while the lock is held would hang the test.
        std::future<std::string> result;
        {
            LOCK(*c.pcs);
            // Runs on a second thread, because this one holds the lock that the call has to wait
            // for.
            result = std::async(std::launch::async, [] { return Call("Veilmix", P("reset")).get_str(); });
            // A call that took no lock would be done long before this.
            EXPECT_EQ(std::future_status::timeout, result.wait_for(std::chrono::milliseconds(300))) << c.pszWhat;
        }
        ASSERT_EQ(std::future_status::ready, result.wait_for(std::chrono::seconds(60))) << c.pszWhat;
        // get() would also rethrow an error raised by the call on the other thread.
        EXPECT_EQ("successfully reset Veilmix", result.get()) << c.pszWhat;
    }
}

TEST_F(RPCVeilmixTest, answers_and_errors)
{
    fEnableVeilmix = false;
    const std::string strAddress = NewAddress();
    struct Case {
        std::string strWhat;
        Array params;
        Err err;
    };
    // Three parameters are refused with the help text even though the address and amount are good,
    // so the count is checked first.
    const std::vector<Case> vCases = {
        {"no parameter", P(), Err(RPCERR_MISC, strHelp)},
        {"unknown word", P("denominate"), Err(RPCERR_MISC, strHelpSecond)},
        {"three parameters", P(strAddress, 1.0, "x"), Err(RPCERR_MISC, strHelpSecond)},
        {"bad address", P("notanaddress", 1.0), Err(RPCERR_INVALID_ADDRESS_OR_KEY, "Invalid TLX address")},
        {"zero amount", P(strAddress, 0.0), Err(RPCERR_TYPE, "Invalid amount")},
        {"more than the balance", P(strAddress, 1.23), Err(RPCERR_INSUFFICIENT_FUNDS, "Insufficient funds")},
    };
    for (const Case& c : vCases)
        EXPECT_EQ(c.err, CallError("Veilmix", c.params)) << c.strWhat;

    // Both words accept a second parameter and ignore it.
    EXPECT_EQ("successfully reset Veilmix", Call("Veilmix", P("reset", "ignored")).get_str());
    const std::string strAuto = Call("Veilmix", P("auto", "ignored")).get_str();
    // Only the start of the answer is fixed; the reason that follows is left open. The failure
    // comes back as a normal result, not as an error.
    EXPECT_EQ(0u, strAuto.find("DoAutomaticDenominating failed: ")) << strAuto;
    // On a masternode "auto" is turned down, again with a plain string. TearDown puts the switch
    // back.
    fMasterNode = true;
    EXPECT_EQ("Veilmix is not supported from masternodes", Call("Veilmix", P("auto")).get_str());
}

// Both words need an unlocked wallet, but a call without parameters still gets the help, so that
// check comes before the one for the lock.
TEST_F(RPCVeilmixTest, a_locked_wallet_refuses_even_a_reset)
{
    ASSERT_TRUE(wallet->EncryptWallet(SecureString("correct horse")));
    ASSERT_TRUE(wallet->IsLocked());
    const Err errLocked(RPCERR_UNLOCK_NEEDED, "Error: Please enter the wallet passphrase with walletpassphrase first.");
    EXPECT_EQ(errLocked, CallError("Veilmix", P("reset")));
    EXPECT_EQ(errLocked, CallError("Veilmix", P("auto")));
    // The help names the passphrase once the wallet is encrypted.
    EXPECT_EQ(Err(RPCERR_MISC, strHelp + "\nRequires wallet passphrase to be set with walletpassphrase call."),
              CallError("Veilmix", P()));
}

} // namespace
