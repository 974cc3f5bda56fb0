// Spreadpay on a chain of stake blocks whose coins the wallet holds, the worker that runs the
// after-block steps, and a payment that a SIGKILL right after it does not repeat.

#include "wallet_spreadpay.h"

#include "base58.h"
#include "chain.h"
#include "chainparams.h"
#include "main.h"
#include "script/standard.h"
#include "test/chain_harness.h"
#include "test/stake_harness.h"
#include "test/wallet_chain_fixture.h"
#include "test/walletdb_env.h"
#include "txmempool.h"
#include "util.h"
#include "validationinterface.h"
#include "wallet.h"
#include "walletdb.h"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <list>
#include <set>
#include <memory>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

const int STAKE_BLOCKS = 40;

CNorvaneAddress ForeignAddress()
{
    CKey key;
    key.MakeNewKey(true);
    return CNorvaneAddress(key.GetPubKey().GetID());
}

void ClearMempool()
{
    std::vector<uint256> vHashes;
    mempool.queryHashes(vHashes);
    for (const uint256& hash : vHashes) {
        CTransaction tx;
        if (!mempool.lookup(hash, tx))
            continue;
        std::list<CTransaction> removed;
        mempool.remove(tx, removed, true);
    }
}

/**
 * A unit-test chain past the last work height, its stake blocks made from coins of the wallet
 * once the harness's staking key is added to it.
 */
class StakeWallet
{
public:
    std::unique_ptr<CChainHarness> node;
    std::unique_ptr<CTwoTxChain> chain;
    std::unique_ptr<CWallet> wallet;
    CTxDestination destStake;

    explicit StakeWallet(const boost::filesystem::path& pathNode = boost::filesystem::path())
    {
        // Also while a chain left by an earlier run loads.
        SelectParams(CBaseChainParams::UNITTEST);
        ModifiableParams()->setSkipProofOfWorkCheck(true);
        node.reset(new CChainHarness(CBaseChainParams::UNITTEST, pathNode));
        node->nWorkSpacing = 2 * Params().TargetSpacing();
        wallet.reset(new CWallet("wallet.dat"));
        bool fFirstRun = false;
        loadResult = wallet->LoadWallet(fFirstRun);
        RegisterValidationInterface(wallet.get());
        EXPECT_TRUE(ExtractDestination(node->StakeScript(), destStake));
    }

    ~StakeWallet()
    {
        UnregisterValidationInterface(wallet.get());
        ClearMempool();
        wallet.reset();
        chain.reset();
        node.reset();
        ModifiableParams()->setSkipProofOfWorkCheck(false);
    }

    int loadResult = 0;

    void AddStakeKey()
    {
        CKey key;
        ASSERT_TRUE(node->StakeKeyStore().GetKey(boost::get<CKeyID>(destStake), key));
        LOCK(wallet->cs_wallet);
        ASSERT_TRUE(wallet->AddKeyPubKey(key, key.GetPubKey()));
    }

    /** The work phase, then nStake stake blocks paying their reward to vRewardScripts[i], else to the stake script. */
    void Grow(int nStake, const std::vector<CScript>& vRewardScripts = {})
    {
        chain.reset(new CTwoTxChain(*node));
        std::string strError;
        fCheckBlockIndex = false;
        while (node->Tip()->nHeight < Params().LastPOWBlock())
            ASSERT_TRUE(chain->Next(strError)) << strError;
        for (int i = 0; i < nStake; i++) {
            node->scriptStakeReward = i < (int)vRewardScripts.size() ? vRewardScripts[i] : node->StakeScript();
            ASSERT_TRUE(chain->Next(strError)) << strError;
        }
        fCheckBlockIndex = true;
    }

    /** The coin stake of the block at nHeight. */
    CTransaction StakeAt(int nHeight)
    {
        LOCK(cs_main);
        CBlock block;
        EXPECT_TRUE(ReadBlockFromDisk(block, chainActive[nHeight]));
        EXPECT_TRUE(block.IsProofOfStake());
        return block.vtx[1];
    }

    /** The wallet's transactions that pay script, each once. */
    std::vector<CWalletTx> Payments(const CScript& script)
    {
        std::vector<CWalletTx> v;
        LOCK(wallet->cs_wallet);
        for (const auto& item : wallet->mapWallet) {
            for (const CTxOut& out : item.second.vout) {
                if (out.scriptPubKey == script) {
                    v.push_back(item.second);
                    break;
                }
            }
        }
        return v;
    }

    CAmount PaidTo(const CWalletTx& wtx, const CScript& script)
    {
        CAmount n = 0;
        for (const CTxOut& out : wtx.vout)
            if (out.scriptPubKey == script)
                n += out.nValue;
        return n;
    }

    void Configure(bool fStake, bool fMasternode, const std::vector<std::pair<std::string, int>>& vShares,
                   const std::vector<std::string>& vDisabled = {})
    {
        LOCK(wallet->cs_wallet);
        wallet->fSpreadpayStake = fStake;
        wallet->fSpreadpayMasternodeReward = fMasternode;
        wallet->vSpreadpay = vShares;
        wallet->vDisabledAddresses = vDisabled;
        wallet->fSpreadpayNotify = false;
    }
};

class SpreadpayTest : public ::testing::Test
{
protected:
    std::map<std::string, std::string> mapArgsSaved;
    void SetUp() override
    {
        mapArgsSaved = mapArgs;
        mapArgs["-keypool"] = "3";
    }
    void TearDown() override { mapArgs = mapArgsSaved; }
};

} // namespace

TEST_F(SpreadpayTest, SharesOfEachKindOfRewardAtMaturityPlusOne)
{
    MockWalletDBEnv env;
    StakeWallet sw;
    ASSERT_EQ(sw.loadResult, WALLET_LOAD_OK);
    sw.AddStakeKey();
    CPubKey pubReward;
    ASSERT_TRUE(sw.wallet->GetKeyFromPool(pubReward));
    const CScript scriptOwnReward = GetScriptForDestination(pubReward.GetID());
    const CScript scriptStake = sw.node->StakeScript();

    // Stake block i above the last work height pays its reward to the stake output's own script
    // (a stake reward only), or for i from 20 on to another script of the wallet (that last
    // output then counts as a masternode reward).
    std::vector<CScript> vRewardScripts(STAKE_BLOCKS, scriptStake);
    for (int i = 20; i < 30; i++)
        vRewardScripts[i] = scriptOwnReward;
    sw.Grow(STAKE_BLOCKS, vRewardScripts);
    const int nFirstStake = Params().LastPOWBlock() + 1;
    ASSERT_EQ(sw.node->Tip()->nHeight, nFirstStake + STAKE_BLOCKS - 1);
    const int nMaturity = Params().CoinbaseMaturity();

    const CNorvaneAddress addrA = ForeignAddress(), addrB = ForeignAddress();
    const CScript scriptA = GetScriptForDestination(addrA.Get()), scriptB = GetScriptForDestination(addrB.Get());
    const std::vector<std::pair<std::string, int>> vShares = {{addrA.ToString(), 10}, {addrB.ToString(), 25}};
    const std::string strStakeAddress = CNorvaneAddress(sw.destStake).ToString();

    // Each run stands for the block at its height; every block's run also splits the stake
    // that block matured, so a case counts only the sends out of its own stake. The runs come
    // in the order of their heights, as blocks do.
    struct Case {
        const char* name;
        int nStakeIndex; // which stake block (0 = the first above the last work height)
        bool fStake;
        bool fMasternode;
        std::vector<std::pair<std::string, int>> vShares;
        std::vector<std::string> vDisabled;
        int nDepthAtRun; // the stake's depth when the run's block became the tip
        int nResult;     // the run's result (-1: decided by another stake)
        int nSends;      // sends out of the case's stake
    };
    const std::vector<Case> cases = {
        {"a stake reward at maturity + 1 is split", 3, true, false, vShares, {}, nMaturity + 1, 1, 1},
        {"one block too early", 6, true, false, vShares, {}, nMaturity, -1, 0},
        {"at maturity + 1", 6, true, false, vShares, {}, nMaturity + 1, 1, 1},
        {"one block too late: the other rewarded output is not split", 6, true, false, vShares, {}, nMaturity + 2, -1, 0},
        {"a plain stake has no masternode reward", 9, false, true, vShares, {}, nMaturity + 1, 1, 0},
        {"a disabled reward address ends the run", 10, true, false, vShares, {strStakeAddress}, nMaturity + 1, 0, 0},
        {"the fee does not fit into the last share", 11, true, false, {{addrA.ToString(), 10}, {addrB.ToString(), 0}}, {},
         nMaturity + 1, 0, 0},
        {"a masternode reward alone", 20, false, true, vShares, {}, nMaturity + 1, 1, 1},
        {"both kinds: one send of each", 21, true, true, vShares, {}, nMaturity + 1, 1, 2},
        {"stake splitting only: one send although both outputs are rewards", 22, true, false, vShares, {},
         nMaturity + 1, 1, 1},
    };

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int nStakeHeight = nFirstStake + c.nStakeIndex;
        const int nRunHeight = nStakeHeight + c.nDepthAtRun - 1;
        const CTransaction txStake = sw.StakeAt(nStakeHeight);
        const CAmount nReward = GetBlockValue(nStakeHeight - 1);
        ASSERT_GT(nReward, 0);
        sw.Configure(c.fStake, c.fMasternode, c.vShares, c.vDisabled);
        const size_t nBefore = sw.Payments(scriptA).size();
        std::set<uint256> setBefore;
        for (const CWalletTx& wtx : sw.Payments(scriptA))
            setBefore.insert(wtx.GetHash());

        const bool fResult = sw.wallet->Spreadpay(nRunHeight);
        if (c.nResult >= 0)
            EXPECT_EQ(fResult, c.nResult == 1);

        std::vector<CWalletTx> vPaid;
        const std::vector<CWalletTx> vAll = sw.Payments(scriptA);
        for (size_t k = 0; k < vAll.size(); k++) {
            if (!setBefore.count(vAll[k].GetHash()) && vAll[k].vin.size() == 1 &&
                vAll[k].vin[0].prevout.hash == txStake.GetHash())
                vPaid.push_back(vAll[k]);
        }
        ASSERT_EQ(vPaid.size(), (size_t)c.nSends);
        for (const CWalletTx& wtx : vPaid) {
            // The shares come out of the reward, not the whole output, and the change goes back
            // to the spent output's own destination.
            const CTxOut& outSpent = txStake.vout[wtx.vin[0].prevout.n];
            EXPECT_EQ(sw.PaidTo(wtx, scriptA), nReward * 10 / 100);
            const CAmount nToB = sw.PaidTo(wtx, scriptB);
            CTxDestination destSpent;
            ASSERT_TRUE(ExtractDestination(outSpent.scriptPubKey, destSpent));
            const CAmount nChange = sw.PaidTo(wtx, GetScriptForDestination(destSpent));
            const CAmount nFee = outSpent.nValue - nReward * 10 / 100 - nToB - nChange;
            EXPECT_GT(nFee, 0);
            // Less the trial's fee and 500 quibs; the real signature may differ from the trial's
            // by a byte, its fee by the byte's price.
            EXPECT_NEAR((double)nToB, (double)(nReward * 25 / 100 - nFee - 500), 20.0);
            EXPECT_TRUE(mempool.exists(wtx.GetHash()));
            if (c.fMasternode && !c.fStake)
                EXPECT_TRUE(wtx.vin[0].prevout.IsMasternodeReward(&txStake));
            if (c.fStake && !c.fMasternode)
                EXPECT_FALSE(wtx.vin[0].prevout.IsMasternodeReward(&txStake));
        }
        if (c.nSends == 2)
            EXPECT_NE(vPaid[0].vin[0].prevout.n, vPaid[1].vin[0].prevout.n);
        if (c.nSends > 0) {
            LOCK(sw.wallet->cs_wallet);
            EXPECT_TRUE(sw.wallet->fSpreadpayNotify);
            EXPECT_EQ(sw.wallet->nLastSpreadpayHeight, nRunHeight);
        }
        if (c.nResult == 0)
            EXPECT_EQ(sw.Payments(scriptA).size(), nBefore);
    }

    // A height already handled is not handled again, and a locked wallet sends nothing.
    const int nLast = nFirstStake + 22 + nMaturity;
    sw.Configure(true, true, vShares);
    const size_t nBefore = sw.Payments(scriptA).size();
    EXPECT_FALSE(sw.wallet->Spreadpay(nLast));
    EXPECT_FALSE(sw.wallet->Spreadpay(nLast - 1));
    ASSERT_TRUE(sw.wallet->EncryptWallet("spreadpay test"));
    EXPECT_FALSE(sw.wallet->Spreadpay(nLast + 1));
    EXPECT_EQ(sw.Payments(scriptA).size(), nBefore);
}

TEST_F(SpreadpayTest, TheWorkerRunsTheStepsOffTheCallersThreadAndStopsDuringItsPause)
{
    MockWalletDBEnv env;
    StakeWallet sw;
    sw.AddStakeKey();
    sw.Grow(STAKE_BLOCKS);
    const CNorvaneAddress addrA = ForeignAddress();
    const CScript scriptA = GetScriptForDestination(addrA.Get());
    sw.Configure(true, false, {{addrA.ToString(), 30}});
    const int nStakeHeight = Params().LastPOWBlock() + 5;
    const int nRunHeight = nStakeHeight + Params().CoinbaseMaturity();
    {
        // Spreadpay alone: nothing pauses.
        CWalletBlockSteps steps(*sw.wallet, 600000);
        steps.Push(nRunHeight - 1);
        steps.Push(nRunHeight);
        steps.Drain();
        // Each block's run splits the stake that block matured.
        const std::vector<CWalletTx> vPaid = sw.Payments(scriptA);
        ASSERT_EQ(vPaid.size(), 2u);
        std::set<uint256> setSpent = {vPaid[0].vin[0].prevout.hash, vPaid[1].vin[0].prevout.hash};
        EXPECT_EQ(setSpent, (std::set<uint256>{sw.StakeAt(nStakeHeight - 1).GetHash(), sw.StakeAt(nStakeHeight).GetHash()}));
    }
    {
        // Dust combining pauses before its first address; stopping ends the pause, and the
        // thread that pushed never waited for it.
        {
            LOCK(sw.wallet->cs_wallet);
            sw.wallet->fSpreadpayStake = false;
            sw.wallet->fCombineDust = true;
            sw.wallet->nAutoCombineThreshold = 1;
        }
        CWalletBlockSteps steps(*sw.wallet, 600000);
        steps.Push(nRunHeight + 1);
        steps.Stop();
        steps.Push(nRunHeight + 2); // ignored once stopped
        steps.Drain();
    }
    EXPECT_EQ(sw.Payments(scriptA).size(), 2u);
}

// Run only as the child of the test below: makes the payment in TOLVA_SPREADPAY_DIR, writes
// its transaction id and waits to be killed.
TEST_F(SpreadpayTest, DISABLED_ChildPaysAndWaitsForTheKill)
{
    const char* pszDir = std::getenv("TOLVA_SPREADPAY_DIR");
    ASSERT_NE(pszDir, nullptr);
    const boost::filesystem::path dir(pszDir);
    StakeWallet sw(dir / "node");
    ASSERT_EQ(sw.loadResult, WALLET_LOAD_OK);
    sw.AddStakeKey();
    sw.Grow(STAKE_BLOCKS);
    std::ifstream in((dir / "address").string());
    std::string strAddress;
    in >> strAddress;
    const std::vector<std::pair<std::string, int>> vShares = {{strAddress, 30}};
    {
        LOCK(sw.wallet->cs_wallet);
        sw.wallet->vSpreadpay = vShares;
        sw.wallet->fSpreadpayStake = true;
        CWalletDB walletdb("wallet.dat");
        ASSERT_TRUE(walletdb.WriteSpreadpay(vShares));
        ASSERT_TRUE(walletdb.WriteSPSettings(true, false, 0));
    }
    CValidationState state;
    ASSERT_TRUE(FlushStateToDisk(state, FLUSH_ALWAYS));

    const int nRunHeight = Params().LastPOWBlock() + 5 + Params().CoinbaseMaturity();
    ASSERT_TRUE(sw.wallet->Spreadpay(nRunHeight));
    const std::vector<CWalletTx> vPaid = sw.Payments(GetScriptForDestination(CNorvaneAddress(strAddress).Get()));
    ASSERT_EQ(vPaid.size(), 1u);
    {
        std::ofstream out((dir / "paid.new").string());
        out << vPaid[0].GetHash().ToString() << " " << nRunHeight;
    }
    boost::filesystem::rename(dir / "paid.new", dir / "paid");
    for (int i = 0; i < 600; i++)
        usleep(100000);
    FAIL() << "not killed";
}

TEST_F(SpreadpayTest, APaymentKilledRightAfterIsNotMadeAgainAfterTheRestart)
{
    const boost::filesystem::path dir =
        boost::filesystem::temp_directory_path() / boost::filesystem::unique_path("tolva-spreadpay-%%%%-%%%%-%%%%");
    boost::filesystem::create_directories(dir);
    // The network the harness runs, as the child's address must be read there.
    SelectParams(CBaseChainParams::UNITTEST);
    const CNorvaneAddress addr = ForeignAddress();
    {
        std::ofstream out((dir / "address").string());
        out << addr.ToString();
    }

    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        setenv("TOLVA_SPREADPAY_DIR", dir.string().c_str(), 1);
        execl("/proc/self/exe", "test_tolva", "--gtest_filter=SpreadpayTest.DISABLED_ChildPaysAndWaitsForTheKill",
              "--gtest_also_run_disabled_tests", "--gtest_brief=1", (char*)nullptr);
        _exit(127);
    }
    // The child needs a few seconds for its chain, more on a machine busy with other tests:
    // up to three minutes.
    bool fPaid = false;
    int nStatus = 0;
    for (int i = 0; i < 3600 && !fPaid; i++) {
        fPaid = boost::filesystem::exists(dir / "paid");
        if (!fPaid && waitpid(pid, &nStatus, WNOHANG) == pid)
            break;
        if (!fPaid)
            usleep(50000);
    }
    kill(pid, SIGKILL);
    waitpid(pid, &nStatus, 0);
    ASSERT_TRUE(fPaid) << "the child made no payment";

    std::string strTxid;
    int nRunHeight = 0;
    {
        std::ifstream in((dir / "paid").string());
        in >> strTxid >> nRunHeight;
    }
    {
        StakeWallet sw(dir / "node");
        ASSERT_EQ(sw.loadResult, WALLET_LOAD_OK);
        ASSERT_TRUE(sw.node->Tip() != nullptr);
        ASSERT_GE(sw.node->Tip()->nHeight, nRunHeight);
        const CScript script = GetScriptForDestination(addr.Get());
        {
            LOCK(sw.wallet->cs_wallet);
            EXPECT_EQ(sw.wallet->nLastSpreadpayHeight, nRunHeight);
            EXPECT_TRUE(sw.wallet->fSpreadpayStake);
        }
        std::vector<CWalletTx> vPaid = sw.Payments(script);
        ASSERT_EQ(vPaid.size(), 1u);
        EXPECT_EQ(vPaid[0].GetHash().ToString(), strTxid);

        // The same block handed in again, and the next blocks (which split stakes of their
        // own): no second payment out of that stake.
        const uint256 hashStake = vPaid[0].vin[0].prevout.hash;
        EXPECT_FALSE(sw.wallet->Spreadpay(nRunHeight));
        EXPECT_EQ(sw.Payments(script).size(), 1u);
        for (int nHeight = nRunHeight + 1; nHeight <= sw.node->Tip()->nHeight; nHeight++)
            sw.wallet->Spreadpay(nHeight);
        int nOutOfStake = 0;
        for (const CWalletTx& wtx : sw.Payments(script))
            nOutOfStake += wtx.vin[0].prevout.hash == hashStake ? 1 : 0;
        EXPECT_EQ(nOutOfStake, 1);
    }
    bitdb.Flush(true);
    bitdb.Close();
    boost::system::error_code ec;
    boost::filesystem::remove_all(dir, ec);
}

//
// Dust combining
//

namespace {

class DustCombiningTest : public WalletChainFixture
{
protected:
    /** The wallet's transactions in the memory pool. */
    std::vector<CWalletTx> PoolSends()
    {
        std::vector<CWalletTx> v;
        LOCK(wallet->cs_wallet);
        for (const auto& item : wallet->mapWallet) {
            if (mempool.exists(item.first))
                v.push_back(item.second);
        }
        return v;
    }
};

} // namespace

TEST_F(DustCombiningTest, PerAddressOutputsUpToTheThresholdBecomeOne)
{
    const CScript sA = NewScript(), sB = NewScript(), sC = NewScript(), sD = NewScript();
    const CTransaction txFund = Fund({CTxOut(2 * COIN / 10, sA), CTxOut(3 * COIN / 10, sA), CTxOut(5 * COIN, sA),
                                      CTxOut(COIN / 10, sB), CTxOut(3 * COIN, sC), CTxOut(4 * COIN, sC),
                                      CTxOut(4 * COIN / 10, sD), CTxOut(COIN, sD)});
    {
        LOCK(wallet->cs_wallet);
        wallet->fCombineDust = true;
        wallet->nAutoCombineThreshold = 1;
    }

    // Stopped before the first address: nothing is sent.
    int nPauses = 0;
    wallet->AutoCombineDust([&nPauses] { nPauses++; return false; });
    EXPECT_EQ(nPauses, 1);
    EXPECT_TRUE(PoolSends().empty());

    nPauses = 0;
    wallet->AutoCombineDust([&nPauses] { nPauses++; return true; });
    EXPECT_EQ(nPauses, 4) << "one pause before each address with outputs";

    struct Expected {
        CScript script;
        std::vector<unsigned int> vInputs; // outputs of txFund combined
    };
    const std::vector<Expected> expected = {{sA, {0, 1}}, {sD, {6, 7}}};
    const std::vector<CWalletTx> vSends = PoolSends();
    ASSERT_EQ(vSends.size(), expected.size());
    for (const Expected& e : expected) {
        const CWalletTx* pwtx = nullptr;
        for (const CWalletTx& wtx : vSends) {
            if (wtx.vout.size() == 1 && wtx.vout[0].scriptPubKey == e.script)
                pwtx = &wtx;
        }
        ASSERT_TRUE(pwtx != nullptr);
        std::set<unsigned int> setIn;
        CAmount nIn = 0;
        for (const CTxIn& in : pwtx->vin) {
            EXPECT_EQ(in.prevout.hash, txFund.GetHash());
            setIn.insert(in.prevout.n);
            nIn += txFund.vout[in.prevout.n].nValue;
        }
        EXPECT_EQ(setIn, std::set<unsigned int>(e.vInputs.begin(), e.vInputs.end()));
        // The total less the fee and 500 quibs, whose rest is too small to keep and joins the fee.
        const unsigned int nBytes = ::GetSerializeSize(*(const CTransaction*)pwtx, SER_NETWORK, PROTOCOL_VERSION);
        const CAmount nPaidFee = nIn - pwtx->vout[0].nValue;
        EXPECT_NEAR((double)nPaidFee, (double)(CWallet::minTxFee.GetFee(nBytes) + 500), 30.0);
    }

    // A locked wallet combines nothing.
    ASSERT_TRUE(wallet->EncryptWallet("dust test"));
    Fund({CTxOut(COIN / 10, sB)});
    nPauses = 0;
    wallet->AutoCombineDust([&nPauses] { nPauses++; return true; });
    EXPECT_EQ(nPauses, 0);
    EXPECT_EQ(PoolSends().size(), expected.size());
}
