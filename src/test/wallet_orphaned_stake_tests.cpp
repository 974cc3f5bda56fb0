// A staking wallet whose own stake blocks are orphaned at random depths: every balance form
// agrees with the others after each step, and with a fresh wallet of the same key that read the
// chain again.

#include "main.h"
#include "rpcserver.h"
#include "rpcwallet.h"
#include "test/chain_harness.h"
#include "test/rpc_call.h"
#include "test/stake_harness.h"
#include "test/walletdb_env.h"
#include "util.h"
#include "utilmoneystr.h"
#include "validationinterface.h"
#include "validationstate.h"
#include "wallet.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

using namespace json_spirit;
using rpctest::Call;
using rpctest::P;
using rpctest::SumOfAccounts;

namespace {

CAmount Amount(const Value& v)
{
    const double d = v.get_real();
    return CAmount(d * COIN + (d >= 0 ? 0.5 : -0.5));
}

CCriticalSection* OrphanTestWalletLock() { return pwalletMain ? &pwalletMain->cs_wallet : nullptr; }

/** A wallet holding the harness's staking key, told of the chain, answering the wallet commands. */
class CStakingWallet
{
public:
    std::unique_ptr<CWallet> wallet;

    /** strFile: a file of the open (in-memory) database environment; the accounts live there. */
    CStakingWallet(CChainHarness& node, const std::string& strFile)
    {
        {
            CDB db(strFile, "cr+");
        }
        wallet.reset(new CWallet(strFile));
        bool fFirstRun = false;
        EXPECT_EQ(wallet->LoadWallet(fFirstRun), WALLET_LOAD_OK);
        std::set<CKeyID> setKeys;
        node.StakeKeyStore().GetKeys(setKeys);
        CKey key;
        EXPECT_EQ(setKeys.size(), 1u);
        EXPECT_TRUE(node.StakeKeyStore().GetKey(*setKeys.begin(), key));
        {
            LOCK(wallet->cs_wallet);
            EXPECT_TRUE(wallet->AddKeyPubKey(key, key.GetPubKey()));
            wallet->nTimeFirstKey = 1;
        }
        FlushStateToDisk();
        wallet->ScanForWalletTransactions(chainActive[1], true);
        RegisterValidationInterface(wallet.get());
    }
    ~CStakingWallet() { UnregisterValidationInterface(wallet.get()); }

    /** Every balance form through the command table; "" when they agree, else what differs. */
    std::string Differences() const
    {
        CWallet* pwalletSaved = pwalletMain;
        pwalletMain = wallet.get();
        std::ostringstream os;
        const CAmount nBalance = Amount(Call("getbalance"));
        const CAmount nList0 = SumOfAccounts(0);
        const CAmount nList1 = SumOfAccounts(1);
        const struct {
            const char* pszName;
            CAmount nValue;
        } forms[] = {
            {"getbalance \"*\" 0", Amount(Call("getbalance", P("*", 0)))},
            {"getbalance \"*\" 1", Amount(Call("getbalance", P("*", 1)))},
            {"getbalance \"\" 0", Amount(Call("getbalance", P("", 0)))},
            {"getbalance \"\" 1", Amount(Call("getbalance", P("", 1)))},
            {"listaccounts 0", nList0},
            {"listaccounts 1", nList1},
            {"getinfo", Amount(find_value(Call("getinfo").get_obj(), "balance"))},
        };
        for (const auto& form : forms) {
            if (form.nValue != nBalance)
                os << " " << form.pszName << " " << FormatMoney(form.nValue) << " against getbalance " << FormatMoney(nBalance) << ";";
        }
        pwalletMain = pwalletSaved;
        return os.str();
    }
};

class WalletOrphanedStakeTest : public ::testing::Test
{
protected:
    std::unique_ptr<CChainHarness> node;
    std::unique_ptr<CTwoTxChain> chain;
    CCriticalSection* (*pfnWalletLockSaved)() = nullptr;
    void (*pfnWalletStatusSaved)(CRPCWalletStatus&) = nullptr;
    std::map<std::string, std::string> mapArgsSaved;
    std::unique_ptr<MockWalletDBEnv> env;

    void SetUp() override
    {
        mapArgsSaved = mapArgs;
        mapArgs["-keypool"] = "3";
        // The orphaned branches can hold more work than the active chain (a fork warning): the
        // wallet commands must answer all the same.
        mapArgs["-disablesafemode"] = "1";
        env.reset(new MockWalletDBEnv());
        node.reset(new CChainHarness(CBaseChainParams::UNITTEST));
        ModifiableParams()->setSkipProofOfWorkCheck(true);
        node->nWorkSpacing = 2 * Params().TargetSpacing();
        chain.reset(new CTwoTxChain(*node));
        fCheckBlockIndex = false;
        std::string strError;
        while (node->Tip()->nHeight < Params().LastPOWBlock() + 3)
            ASSERT_TRUE(chain->Next(strError)) << strError;
        pfnWalletLockSaved = pfnRPCWalletLock;
        pfnRPCWalletLock = &OrphanTestWalletLock;
        pfnWalletStatusSaved = pfnRPCWalletStatus;
        pfnRPCWalletStatus = &FillRPCWalletStatus;
        RegisterWalletRPCCommands(tableRPC);
    }

    void TearDown() override
    {
        pfnRPCWalletLock = pfnWalletLockSaved;
        pfnRPCWalletStatus = pfnWalletStatusSaved;
        env.reset();
        chain.reset();
        node.reset();
        fCheckBlockIndex = true;
        ModifiableParams()->setSkipProofOfWorkCheck(false);
        SetMockTime(0);
        mapArgs = mapArgsSaved;
    }
};

TEST_F(WalletOrphanedStakeTest, BalanceFormsAgreeAfterTheWalletsOwnStakesAreOrphaned)
{
    // TOLVA_ORPHAN_SEED runs one chosen seed.
    const char* pszSeed = std::getenv("TOLVA_ORPHAN_SEED");
    const uint64_t nSeed = pszSeed ? std::strtoull(pszSeed, nullptr, 10) : GetRand(1000000);
    std::mt19937_64 rng(nSeed);
    CStakingWallet staking(*node, "wallet.dat");
    std::vector<std::string> vSteps;
    auto fail = [&](const std::string& strWhat) {
        std::ostringstream os;
        os << "seed " << nSeed << ", step " << vSteps.size() << ":" << strWhat << "\nsteps:";
        for (const std::string& s : vSteps)
            os << " " << s << ";";
        return os.str();
    };
    ASSERT_EQ(staking.Differences(), "");
    const int nMaturity = Params().CoinbaseMaturity();
    std::string strError;
    for (int nStep = 0; nStep < 14; nStep++) {
        // The wallet's stakes (the harness stakes with the wallet's key), then now and then the
        // last ones orphaned by a longer branch from below them, at a depth around the maturity.
        const int nStakes = 1 + (int)(rng() % 4);
        for (int i = 0; i < nStakes; i++)
            ASSERT_TRUE(chain->Next(strError)) << fail(" " + strError);
        std::string strStep = "stake " + std::to_string(nStakes);
        if (rng() % 3 != 0) {
            const int nBack = (int)(rng() % (nMaturity + 3));
            const int nFork = std::max(Params().LastPOWBlock() + 1, node->Tip()->nHeight - nBack);
            {
                LOCK(cs_main);
                CValidationState state;
                ASSERT_TRUE(InvalidateBlock(state, chainActive[nFork])) << fail(" invalidate");
            }
            CValidationState state;
            ASSERT_TRUE(ActivateBestChain(state));
            const int nNew = 1 + (int)(rng() % 3);
            for (int i = 0; i < nNew; i++)
                ASSERT_TRUE(chain->Next(strError)) << fail(" " + strError);
            strStep += ", orphaned from height " + std::to_string(nFork) + ", " + std::to_string(nNew) + " new";
        }
        vSteps.push_back(strStep);
        const std::string strDiff = staking.Differences();
        ASSERT_EQ(strDiff, "") << fail(strDiff);
    }

    // A fresh wallet of the same key, reading the chain again, holds what the running one holds.
    CStakingWallet fresh(*node, "fresh.dat");
    const std::string strDiff = fresh.Differences();
    EXPECT_EQ(strDiff, "") << fail(" the fresh wallet:" + strDiff);
    EXPECT_EQ(fresh.wallet->GetBalance(), staking.wallet->GetBalance()) << fail(" fresh against running");
    EXPECT_EQ(fresh.wallet->GetImmatureBalance(), staking.wallet->GetImmatureBalance()) << fail(" fresh against running");
}

} // namespace
