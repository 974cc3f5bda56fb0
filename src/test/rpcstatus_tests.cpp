/*
 * Calls the node's status commands through the command table and compares member names, values and
 * error codes with what the node's state should give. The commands read process-wide state, so
 * each test first sets that state directly (a hook pointer, a flag, a map of hashed heights, the
 * reserve, the sync counters) and then asks again. The fixture installs the wallet's status hook
 * on top of the harness wallet and clears most of this state afterwards. The reserve balance is
 * the exception: the tests that change it set it back to 0 themselves.
 */
#include "test/rpcwallet_harness.h"

#include "main.h"
#include "masternode-sync.h"
#include "miner.h"
#include "rpcserver.h"
#include "rpcwallet.h"
#include "spork.h"
#include "util.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace json_spirit;
using rpctest::Call;
using rpctest::CallError;
using rpctest::Names;
using rpctest::P;

namespace {

/** The node's status commands on a harness chain, with and without the wallet's part installed. */
class RPCStatusTest : public RPCWalletChainTest
{
protected:
    void SetUp() override
    {
        RPCWalletChainTest::SetUp();
        // The base class installs only the lock hook. Without this one getinfo would leave out the
        // wallet's members, as the end of the first test shows.
        pfnRPCWalletStatus = &FillRPCWalletStatus;
    }
    void TearDown() override
    {
        // Undone before the base class deletes the wallet, so the hook is gone by the time there
        // is no wallet behind it.
        pfnRPCWalletStatus = nullptr;
        fLiteMode = false;
        {
            LOCK(cs_main);
            // Harness chains start low, so a height left here could match the next test's tip and
            // make it report active staking.
            mapHashedBlocks.clear();
        }
        nLastCoinStakeSearchInterval = 0;
        masternodeSync.Reset();
        RPCWalletChainTest::TearDown();
    }

    // The full getinfo answer in its order. The tests compare whole vectors, so a member that
    // moves fails them just as a missing one does.
    static const std::vector<std::string>& AllInfoNames()
    {
        static const std::vector<std::string> v = {
            "version", "protocolversion", "walletversion", "balance", "Veilmix_balance", "blocks", "timeoffset",
            "connections", "proxy", "difficulty", "testnet", "keypoololdest", "keypoolsize", "unlocked_until",
            "paytxfee", "relayfee", "staking status", "errors"};
        return v;
    }
    // Takes the list by value, so the shared static list stays intact. The names that remain keep
    // their order, and a name that is not in the list changes nothing.
    static std::vector<std::string> Without(std::vector<std::string> v, const std::vector<std::string>& vOut)
    {
        for (const std::string& strOut : vOut)
            v.erase(std::remove(v.begin(), v.end(), strOut), v.end());
        return v;
    }
};

} // namespace

TEST_F(RPCStatusTest, GetInfoMembersFollowTheWallet)
{
    // Plain wallet: no unlock time.
    Object info = Call("getinfo").get_obj();
    EXPECT_EQ(Names(info), Without(AllInfoNames(), {"unlocked_until"}));
    EXPECT_EQ(find_value(info, "version").get_int(), 1010000);
    EXPECT_EQ(find_value(info, "protocolversion").get_int(), 70719);
    EXPECT_EQ(find_value(info, "blocks").get_int(), chain->Tip()->nHeight);
    EXPECT_EQ(find_value(info, "proxy").get_str(), "");
    EXPECT_FALSE(find_value(info, "testnet").get_bool());
    EXPECT_EQ(find_value(info, "keypoolsize").get_int(), (int)wallet->setKeyPool.size());
    EXPECT_EQ(find_value(info, "staking status").get_str(), "Staking Not Active");

    // Lite mode hides the mixing balance.
    fLiteMode = true;
    EXPECT_EQ(Names(Call("getinfo").get_obj()), Without(AllInfoNames(), {"Veilmix_balance", "unlocked_until"}));
    fLiteMode = false;

    // Encrypted and locked: the unlock time is there and 0.
    Encrypt();
    info = Call("getinfo").get_obj();
    EXPECT_EQ(Names(info), AllInfoNames());
    EXPECT_EQ(find_value(info, "unlocked_until").get_int64(), 0);

    // Without the wallet's part only the node's members remain.
    pfnRPCWalletStatus = nullptr;
    // Six of the 18 names go and 12 stay. "paytxfee" and "staking status" are among those that
    // stay, so they do not depend on the hook.
    EXPECT_EQ(Names(Call("getinfo").get_obj()),
              Without(AllInfoNames(), {"walletversion", "balance", "Veilmix_balance", "keypoololdest", "keypoolsize",
                                       "unlocked_until"}));

    // A surplus parameter is refused with the general error code.
    EXPECT_EQ(CallError("getinfo", P(1)).first, RPCERR_MISC);
}

TEST_F(RPCStatusTest, StakingStatusFollowsTheHashedBlocks)
{
    // Three blocks on the fresh chain put the tip at height 3, so the cases below use heights 3, 2
    // and 1 and the unsigned nHeight - 2 cannot wrap.
    for (int i = 0; i < 3; i++)
        ASSERT_TRUE(chain->MineBlock());
    const unsigned int nHeight = (unsigned int)chain->Tip()->nHeight;
    // A hash on the tip counts whatever the search interval is. A hash on the parent counts only
    // while the interval is not 0, and anything older never counts, even with an interval of 16.
    const struct {
        const char* name;
        std::vector<unsigned int> vHashed;
        int64_t nInterval;
        const char* pszExpected;
    } cases[] = {
        {"nothing hashed", {}, 16, "Staking Not Active"},
        {"hashed on the tip", {nHeight}, 0, "Staking Active"},
        {"hashed on the parent, still searching", {nHeight - 1}, 16, "Staking Active"},
        {"hashed on the parent, search stopped", {nHeight - 1}, 0, "Staking Not Active"},
        {"hashed two blocks back", {nHeight - 2}, 16, "Staking Not Active"},
    };
    for (const auto& c : cases) {
        {
            LOCK(cs_main);
            // Each case starts from an empty map, otherwise the tip height of the second case
            // would keep the later ones active.
            mapHashedBlocks.clear();
            for (unsigned int h : c.vHashed)
                mapHashedBlocks[h] = (unsigned int)GetTime();
        }
        nLastCoinStakeSearchInterval = c.nInterval;
        EXPECT_EQ(find_value(Call("getinfo").get_obj(), "staking status").get_str(), c.pszExpected) << c.name;
    }
}

TEST_F(RPCStatusTest, GetStakingStatusSaysWhyNot)
{
    Object status = Call("getstakingstatus").get_obj();
    EXPECT_EQ(Names(status), (std::vector<std::string>{"validtime", "haveconnections", "walletunlocked", "mintablecoins",
                                                      "enoughcoins", "mnsync", "mnsyncwait"}));
    EXPECT_EQ(find_value(status, "validtime").get_bool(), chain->Tip()->GetBlockTime() > 1471482000);
    EXPECT_FALSE(find_value(status, "haveconnections").get_bool());
    EXPECT_TRUE(find_value(status, "walletunlocked").get_bool());
    EXPECT_FALSE(find_value(status, "mnsync").get_bool());
    // Not synced: it says which stage waits and on what.
    EXPECT_EQ(find_value(status, "mnsyncwait").get_str(), masternodeSync.GetSyncWait());
    // Searching backwards from position 0 can match only at the start, so this is a prefix test;
    // the rest of the text depends on the stage.
    EXPECT_EQ(find_value(status, "mnsyncwait").get_str().rfind("Synchronization pending... waiting for ", 0), 0u);

    // The staking start: a tip at exactly its time is not yet valid.
    {
        // The time is written straight into the tip's index entry, which gives exact values on
        // both sides of the limit without mining blocks. The comparison is strict: 1471482000
        // fails and 1471482001 passes.
        CBlockIndex* pindexTip = chain->Tip();
        const unsigned int nTimeSaved = pindexTip->nTime;
        const struct {
            unsigned int nTipTime;
            bool fValid;
        } times[] = {{1471481999, false}, {1471482000, false}, {1471482001, true}};
        for (const auto& t : times) {
            {
                LOCK(cs_main);
                pindexTip->nTime = t.nTipTime;
            }
            EXPECT_EQ(find_value(Call("getstakingstatus").get_obj(), "validtime").get_bool(), t.fValid) << t.nTipTime;
        }
        LOCK(cs_main);
        // The real time goes back so that the calls below see the chain as it was mined.
        pindexTip->nTime = nTimeSaved;
    }

    // Comes after the check that the wallet is unlocked, because Encrypt leaves it locked.
    Encrypt();
    EXPECT_FALSE(find_value(Call("getstakingstatus").get_obj(), "walletunlocked").get_bool());
    EXPECT_EQ(CallError("getstakingstatus", P(1)).first, RPCERR_MISC);
}

TEST_F(RPCStatusTest, EnoughCoinsAsTheStakingLoopTestsTheReserve)
{
    // Only the part above the reserve stakes: a balance equal to it is not enough.
    const CAmount nBalance = wallet->GetBalance();
    // The reserves are taken from the actual balance, so the cases hold for any amount. With a
    // balance of 0 the second reserve is -1, and 0 is still above it.
    const struct {
        const char* name;
        CAmount nReserve;
        bool fEnough;
    } cases[] = {
        {"reserve equal to the balance", nBalance, false},
        {"reserve one quib below the balance", nBalance - 1, true},
        {"reserve above the balance", nBalance + COIN, false},
    };
    for (const auto& c : cases) {
        nReserveBalance = c.nReserve;
        const Object status = Call("getstakingstatus").get_obj();
        EXPECT_EQ(find_value(status, "enoughcoins").get_bool(), c.fEnough) << c.name;
        // Mintable coins need the same test passed first.
        if (!c.fEnough)
            EXPECT_FALSE(find_value(status, "mintablecoins").get_bool()) << c.name;
    }
    // TearDown does not touch the reserve, so a value left here would reach the next test.
    nReserveBalance = 0;
}

TEST_F(RPCStatusTest, ReserveSetByTheCommandLastsPastTheStakingChecks)
{
    // As start-up leaves it with -reservebalance=5.
    mapArgs["-reservebalance"] = "5";
    // The option and the variable are set together, as they would be after start-up. If some
    // reader took the option again, the reserve would jump back to 5 coins and the checks below
    // would catch it.
    nReserveBalance = 5 * COIN;
    EXPECT_EQ(find_value(Call("reservebalance", P(false)).get_obj(), "reserve").get_bool(), false);
    // Every reader of the reserve runs here: the staking status asks for mintable coins.
    Call("getstakingstatus");
    // Called directly as well, since the status command may stop at the reserve test before it
    // asks for mintable coins.
    EXPECT_FALSE(wallet->MintableCoins());
    const Object after = Call("reservebalance").get_obj();
    EXPECT_FALSE(find_value(after, "reserve").get_bool());
    EXPECT_EQ(nReserveBalance.load(), 0);

    // The same check for a reserve that is switched on: 2 coins must survive the status call
    // although the option still says 5.
    EXPECT_TRUE(find_value(Call("reservebalance", P(true, 2)).get_obj(), "reserve").get_bool());
    Call("getstakingstatus");
    EXPECT_EQ(nReserveBalance.load(), 2 * COIN);
    nReserveBalance = 0;
}

TEST_F(RPCStatusTest, MnsyncStatusAndReset)
{
    const Object status = Call("mnsync", P("status")).get_obj();
    EXPECT_EQ(Names(status),
              (std::vector<std::string>{"IsBlockchainSynced", "lastMasternodeList", "lastMasternodeWinner",
                                        "lastBudgetItem", "lastFailure", "nCountFailures", "sumMasternodeList",
                                        "sumMasternodeWinner", "sumBudgetItemProp", "sumBudgetItemFin",
                                        "countMasternodeList", "countMasternodeWinner", "countBudgetItemProp",
                                        "countBudgetItemFin", "RequestedMasternodeAssets",
                                        "RequestedMasternodeAttempt", "waitingFor"}));

    {
        // The counters are seeded with values other than 0, so that the zeros after the reset
        // prove something. The lock is released before the command runs.
        LOCK(masternodeSync.cs);
        masternodeSync.RequestedMasternodeAssets = 2;
        masternodeSync.countMasternodeList = 7;
    }
    EXPECT_EQ(find_value(Call("mnsync", P("status")).get_obj(), "countMasternodeList").get_int(), 7);
    EXPECT_EQ(find_value(Call("mnsync", P("status")).get_obj(), "waitingFor").get_str(),
              "Synchronizing masternodes... waiting for its next step");
    EXPECT_EQ(Call("mnsync", P("reset")).get_str(), "success");
    const Object after = Call("mnsync", P("status")).get_obj();
    EXPECT_EQ(find_value(after, "RequestedMasternodeAssets").get_int(), 0);
    EXPECT_EQ(find_value(after, "countMasternodeList").get_int(), 0);

    // An unknown word gets the plain answer "failure", while a call without a parameter raises the
    // help text as an error.
    EXPECT_EQ(Call("mnsync", P("restart")).get_str(), "failure");
    const auto help = CallError("mnsync");
    EXPECT_EQ(help.second, "mnsync [status|reset]\nReturns the sync status or resets sync.\n");
    EXPECT_EQ(CallError("mnsync", P(1)).first, RPCERR_MISC);
}

TEST_F(RPCStatusTest, SporkCommandForms)
{
    const Object shown = Call("spork", P("show")).get_obj();
    // A spork added to or removed from the list changes this count, and the first and last names
    // pin its ends.
    ASSERT_EQ(shown.size(), 13u);
    EXPECT_EQ(shown.front().name_, "SPORK_2_FLASHLOCK");
    EXPECT_EQ(shown.back().name_, "SPORK_16_MN_WINNER_MINIMUM_AGE");
    // Each name is turned back into its id and looked up, which ties the listing to the values the
    // node itself uses.
    for (const Pair& pair : shown)
        EXPECT_EQ(pair.value_.get_int64(), GetSporkValue(CSporkManager::GetSporkIDByName(pair.name_))) << pair.name_;
    const Object active = Call("spork", P("active")).get_obj();
    EXPECT_EQ(Names(active), Names(shown));
    for (const Pair& pair : active)
        EXPECT_EQ(pair.value_.get_bool(), IsSporkActive(CSporkManager::GetSporkIDByName(pair.name_))) << pair.name_;

    // An unknown name is answered before the value is looked at.
    EXPECT_EQ(Call("spork", P("SPORK_1_NOTHING", "not a number")).get_str(), "Invalid spork name");
    // No spork key on this node.
    EXPECT_EQ(Call("spork", P("SPORK_8_MASTERNODE_PAYMENT_ENFORCEMENT", 0)).get_str(), "failure");
    // For a known name the value's type does matter: "x" is an error here, whereas the unknown
    // name above got an ordinary answer.
    EXPECT_EQ(CallError("spork", P("SPORK_8_MASTERNODE_PAYMENT_ENFORCEMENT", "x")).first, RPCERR_MISC);

    const std::string strHelp = CallError("spork").second;
    EXPECT_EQ(strHelp.rfind("spork <name> [<value>]\n", 0), 0u);
    // An unknown single word is answered with the same help as no parameter at all.
    EXPECT_EQ(CallError("spork", P("list")).second, strHelp);
    EXPECT_EQ(CallError("spork", P(1)).first, RPCERR_MISC);
}
