#include "wallet_stake.h"

#include "kernel.h"
#include "main.h"
#include "miner.h"
#include "rpcprotocol.h"
#include "rpcserver.h"
#include "rpcwallet.h"
#include "test/chain_harness.h"
#include "test/rpc_call.h"
#include "test/stake_harness.h"
#include "test/walletdb_env.h"
#include "txaccept.h"
#include "txmempool.h"
#include "utilmoneystr.h"
#include "utiltime.h"
#include "validationinterface.h"
#include "wallet.h"

#include <gtest/gtest.h>

#include <boost/thread.hpp>

#include <atomic>
#include <chrono>
#include <thread>

#include <cstring>
#include <ctime>
#include <limits>
#include <random>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace {

/** Restores the fee settings, the denominations and the options a test changes. */
class ScopedStakeSettings
{
public:
    ScopedStakeSettings()
        : payTxFeeSaved(payTxFee), minTxFeeSaved(CWallet::minTxFee), minRelayTxFeeSaved(::minRelayTxFee),
          maxTxFeeSaved(maxTxFee), fPayAtLeastSaved(fPayAtLeastCustomFee), vDenomSaved(VeilmixDenominations),
          mapArgsSaved(mapArgs), nReserveSaved(nReserveBalance.load())
    {
        VeilmixDenominations = {(10000 * COIN) + 10000000, (1000 * COIN) + 1000000, (100 * COIN) + 100000,
                                (10 * COIN) + 10000, (1 * COIN) + 1000};
    }
    ~ScopedStakeSettings()
    {
        payTxFee = payTxFeeSaved;
        CWallet::minTxFee = minTxFeeSaved;
        ::minRelayTxFee = minRelayTxFeeSaved;
        maxTxFee = maxTxFeeSaved;
        fPayAtLeastCustomFee = fPayAtLeastSaved;
        VeilmixDenominations = vDenomSaved;
        mapArgs = mapArgsSaved;
        nReserveBalance = nReserveSaved;
        SetMockTime(0);
    }

private:
    CFeeRate payTxFeeSaved, minTxFeeSaved, minRelayTxFeeSaved;
    CAmount maxTxFeeSaved;
    bool fPayAtLeastSaved;
    std::vector<CAmount> vDenomSaved;
    std::map<std::string, std::string> mapArgsSaved;
    CAmount nReserveSaved;
};

/** A wallet told of the chain's blocks; file-backed in an in-memory database unless fInMemory. */
class CTestWallet
{
public:
    std::unique_ptr<MockWalletDBEnv> env;
    std::unique_ptr<CWallet> wallet;

    explicit CTestWallet(bool fInMemory = false)
    {
        mapArgs["-keypool"] = "3";
        if (fInMemory) {
            wallet.reset(new CWallet());
        } else {
            env.reset(new MockWalletDBEnv());
            wallet.reset(new CWallet("wallet.dat"));
            bool fFirstRun = false;
            EXPECT_EQ(wallet->LoadWallet(fFirstRun), WALLET_LOAD_OK);
        }
        RegisterValidationInterface(wallet.get());
    }
    ~CTestWallet()
    {
        UnregisterValidationInterface(wallet.get());
        wallet.reset();
    }

    CScript NewScript()
    {
        CPubKey pubkey;
        EXPECT_TRUE(wallet->GetKeyFromPool(pubkey));
        return GetScriptForDestination(pubkey.GetID());
    }

    std::set<COutPoint> Selected(CAmount nTarget)
    {
        std::set<CSelectedCoin> setCoins;
        EXPECT_TRUE(wallet->SelectStakeCoins(setCoins, nTarget));
        std::set<COutPoint> setOut;
        for (const CSelectedCoin& coin : setCoins)
            setOut.insert(COutPoint(coin.first->GetHash(), coin.second));
        return setOut;
    }
};

/** The harness's staking key, so that a wallet holding it owns the coins the stake chain pays. */
void ImportStakeKey(CChainHarness& node, CWallet& wallet)
{
    std::set<CKeyID> setKeys;
    node.StakeKeyStore().GetKeys(setKeys);
    ASSERT_EQ(setKeys.size(), 1u);
    CKey key;
    ASSERT_TRUE(node.StakeKeyStore().GetKey(*setKeys.begin(), key));
    LOCK(wallet.cs_wallet);
    ASSERT_TRUE(wallet.AddKeyPubKey(key, key.GetPubKey()));
}

} // namespace

TEST(StakeSplitTest, SplitsOnlyWhenHalfOfStakeAndRewardExceedsTheThreshold)
{
    const struct {
        const char* name;
        CAmount nKernel;
        CAmount nReward;
        uint64_t nThreshold;
        bool fSplit;
    } cases[] = {
        {"half exactly at the threshold stays whole", 40 * COIN, 20 * COIN, 30, false},
        {"one quib past the threshold (in the sum) is still whole: the half rounds down", 40 * COIN, 20 * COIN + 1, 30, false},
        {"two quibs past the threshold split", 40 * COIN, 20 * COIN + 2, 30, true},
        {"a small kernel with a large reward splits", 10 * COIN, 100 * COIN, 30, true},
        {"a small kernel with a small reward stays whole", 10 * COIN, 5 * COIN, 30, false},
        {"a zero threshold splits any stake", COIN / 2, 0, 0, true},
        {"a threshold beyond 64 bits of quibs never splits", 20000000 * COIN, 0, UINT64_MAX / 1000, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsStakeSplit(c.nKernel, c.nReward, c.nThreshold), c.fSplit) << c.name;
}

TEST(StakeKernelHasherTest, MatchesTheKernelHashAndTargetTest)
{
    std::mt19937_64 rand(20261228);
    const auto Hash256 = [&rand] {
        uint256 h;
        for (int i = 0; i < 4; i++) {
            const uint64_t n = rand();
            memcpy(h.begin() + 8 * i, &n, 8);
        }
        return h;
    };
    const unsigned int vBits[] = {0x1e0fffff, 0x1d00ffff, 0x207fffff, 0x03000001};
    const CAmount vValues[] = {1, 99, 100, COIN / 2, COIN, 1000 * COIN, 21000000 * COIN};
    for (int n = 0; n < 200; n++) {
        const uint64_t nModifier = rand();
        const unsigned int nTimeBlockFrom = (unsigned int)rand();
        const COutPoint prevout(Hash256(), (unsigned int)rand() % 300);
        const CAmount nValue = vValues[n % 7];
        const unsigned int nBits = vBits[n % 4];
        CStakeKernelHasher hasher(nModifier, nTimeBlockFrom, prevout, nValue, nBits);
        CDataStream ss(SER_GETHASH, 0);
        ss << nModifier;
        uint256 bnTarget;
        bnTarget.SetCompact(nBits);
        for (int k = 0; k < 3; k++) {
            const unsigned int nTimeTx = (unsigned int)rand();
            const uint256 hash = stakeHash(nTimeTx, ss, prevout.n, prevout.hash, nTimeBlockFrom);
            ASSERT_EQ(hasher.Hash(nTimeTx), hash);
            ASSERT_EQ(hasher.Hit(nTimeTx), stakeTargetHit(hash, nValue, bnTarget));
        }
    }
}

TEST(StakeFeeTest, FeeCoversTheMinimumFeeAndSplitRoundsTheFirstOutputToACent)
{
    ScopedStakeSettings settings;
    SelectParams(CBaseChainParams::REGTEST);
    CKey key;
    key.MakeNewKey(true);
    const CScript script = CScript() << ToByteVector(key.GetPubKey()) << OP_CHECKSIG;

    const struct {
        const char* name;
        CFeeRate rate;
        bool fSplit;
        CAmount nCredit;
    } cases[] = {
        {"no rate set: the wallet's minimum rate", CFeeRate(0), false, 1000 * COIN + 12345},
        {"a rate set: the rate for the size", CFeeRate(50000), false, 7 * COIN},
        {"split: the first output is rounded down to a cent", CFeeRate(20000), true, 1000 * COIN + 12345},
    };
    for (const auto& c : cases) {
        payTxFee = c.rate;
        fPayAtLeastCustomFee = false;
        CMutableTransaction tx;
        tx.vin.push_back(CTxIn(COutPoint(uint256(7), 1)));
        tx.vout.push_back(CTxOut(0, CScript()));
        tx.vout.push_back(CTxOut(0, script));
        if (c.fSplit)
            tx.vout.push_back(CTxOut(0, script));
        CAmount nFee = -1;
        ASSERT_TRUE(SetCoinStakeFee(tx, c.nCredit, nFee)) << c.name;
        const unsigned int nBytes = ::GetSerializeSize(tx, SER_NETWORK, COINSTAKE_SIZE_VERSION);
        EXPECT_EQ(nFee, CWallet::GetMinimumFee(nBytes, nTxConfirmTarget, mempool)) << c.name;
        EXPECT_GT(nFee, 0) << c.name;
        if (c.rate.GetFeePerK() > 0)
            EXPECT_EQ(nFee, c.rate.GetFee(nBytes)) << c.name;
        CAmount nOut = 0;
        for (const CTxOut& out : tx.vout)
            nOut += out.nValue;
        EXPECT_EQ(nOut, c.nCredit - nFee) << c.name;
        if (c.fSplit) {
            EXPECT_EQ(tx.vout[1].nValue % CENT, 0) << c.name;
            EXPECT_LE(tx.vout[1].nValue, tx.vout[2].nValue) << c.name;
            EXPECT_LT(tx.vout[2].nValue - tx.vout[1].nValue, 2 * CENT) << c.name;
        }
    }
    SelectParams(CBaseChainParams::UNITTEST);
}

TEST(StakeFeeTest, CoinStakeAtTheSizeLimitIsRefused)
{
    ScopedStakeSettings settings;
    SelectParams(CBaseChainParams::REGTEST);
    payTxFee = CFeeRate(0);
    maxTxFee = 1000 * COIN;
    // Output 0's script grows the coin stake to a chosen size.
    const auto Build = [](size_t nScript) {
        CMutableTransaction tx;
        tx.vin.push_back(CTxIn(COutPoint(uint256(7), 1)));
        const std::vector<unsigned char> vch(nScript, OP_NOP);
        tx.vout.push_back(CTxOut(0, CScript(vch.begin(), vch.end())));
        tx.vout.push_back(CTxOut(0, CScript() << OP_TRUE));
        return tx;
    };
    CMutableTransaction txSmall = Build(1000);
    const size_t nOverhead = ::GetSerializeSize(txSmall, SER_NETWORK, COINSTAKE_SIZE_VERSION) - 1000;
    // The length prefix of the large script is two bytes longer than the small one's.
    const size_t nAtLimit = MAX_COINSTAKE_SIZE - nOverhead - 2;

    CMutableTransaction txBelow = Build(nAtLimit - 1);
    ASSERT_EQ(::GetSerializeSize(txBelow, SER_NETWORK, COINSTAKE_SIZE_VERSION), MAX_COINSTAKE_SIZE - 1);
    CAmount nFee = 0;
    EXPECT_TRUE(SetCoinStakeFee(txBelow, 100 * COIN, nFee));

    CMutableTransaction txAt = Build(nAtLimit);
    ASSERT_EQ(::GetSerializeSize(txAt, SER_NETWORK, COINSTAKE_SIZE_VERSION), MAX_COINSTAKE_SIZE);
    EXPECT_FALSE(SetCoinStakeFee(txAt, 100 * COIN, nFee));
    SelectParams(CBaseChainParams::UNITTEST);
}

namespace {

/** A short work chain on the unit-test network whose blocks pay chosen coins to a wallet. */
class StakeCoinsTest : public ::testing::Test
{
protected:
    std::unique_ptr<ScopedStakeSettings> settings;
    std::unique_ptr<CChainHarness> node;
    std::unique_ptr<CTestWallet> box;
    std::vector<CTransaction> vCoinbases;

    void SetUp() override
    {
        settings.reset(new ScopedStakeSettings());
        node.reset(new CChainHarness(CBaseChainParams::UNITTEST));
        ModifiableParams()->setSkipProofOfWorkCheck(true);
        box.reset(new CTestWallet());
    }
    void TearDown() override
    {
        rpctest::ClearMempool();
        box.reset();
        node.reset();
        ModifiableParams()->setSkipProofOfWorkCheck(false);
        settings.reset();
    }

    /** Mines a block; the wallet receives its transactions at the block's time. */
    void Mine(const std::vector<CMutableTransaction>& txs = {})
    {
        CBlock block = node->CreateBlock(txs);
        SetMockTime(block.GetBlockTime());
        ASSERT_TRUE(node->ProcessBlock(block));
        ASSERT_EQ(node->Tip()->GetBlockHash(), block.GetHash());
        vCoinbases.push_back(block.vtx[0]);
    }

    /** A transaction spending the nInputs oldest unspent coinbases (one coin each, no signature needed) into vout. */
    CMutableTransaction Spend(const std::vector<CTxOut>& vout, int nInputs = 1)
    {
        CMutableTransaction tx;
        for (int i = 0; i < nInputs; i++) {
            tx.vin.push_back(CTxIn(COutPoint(vCoinbases.front().GetHash(), 0)));
            vCoinbases.erase(vCoinbases.begin());
        }
        tx.vout = vout;
        return tx;
    }
};

} // namespace

TEST_F(StakeCoinsTest, StakeableCoinsTable)
{
    for (int i = 0; i < Params().CoinbaseMaturity() + 6; i++)
        Mine();

    const CScript scriptMine = box->NewScript();
    CKey keyWatched;
    keyWatched.MakeNewKey(true);
    const CScript scriptWatched = GetScriptForDestination(keyWatched.GetPubKey().GetID());
    {
        LOCK(box->wallet->cs_wallet);
        ASSERT_TRUE(box->wallet->AddWatchOnly(scriptWatched));
    }
    const CAmount nDenom = COIN + 1000;

    // Deep coins: an ordinary one, one to be locked, a mixing denomination, a watched one.
    CMutableTransaction txDeep = Spend({CTxOut(COIN / 2, scriptMine), CTxOut(COIN / 4, scriptMine),
                                        CTxOut(nDenom, scriptMine), CTxOut(COIN / 8, scriptWatched)},
                                       3);
    Mine({txDeep});
    for (int i = 0; i < 8; i++)
        Mine();
    // Depth 10 and depth 9 when the table is read.
    CMutableTransaction txTen = Spend({CTxOut(COIN / 3, scriptMine)});
    Mine({txTen});
    CMutableTransaction txNine = Spend({CTxOut(COIN / 5, scriptMine)});
    Mine({txNine});
    for (int i = 0; i < 8; i++)
        Mine();
    // Known to the wallet but not confirmed.
    CMutableTransaction txPool = Spend({CTxOut(COIN / 6, scriptMine)});
    box->wallet->SyncTransaction(CTransaction(txPool), nullptr);
    box->wallet->LockCoin(COutPoint(txDeep.GetHash(), 1));

    // Every coin is older than the stake age; only the rules below keep some out.
    const int64_t nNow = node->Tip()->GetBlockTime() + nStakeMinAge + 3600;
    SetMockTime(nNow);

    const struct {
        const char* name;
        COutPoint out;
        bool fStakeable;
    } cases[] = {
        {"an ordinary coin deep enough", COutPoint(txDeep.GetHash(), 0), true},
        {"a locked coin", COutPoint(txDeep.GetHash(), 1), false},
        {"a mixing denomination", COutPoint(txDeep.GetHash(), 2), true},
        {"a watched coin the wallet cannot sign for", COutPoint(txDeep.GetHash(), 3), false},
        {"an ordinary coin at depth 10", COutPoint(txTen.GetHash(), 0), true},
        {"an ordinary coin at depth 9", COutPoint(txNine.GetHash(), 0), false},
        {"an unconfirmed coin", COutPoint(txPool.GetHash(), 0), false},
    };
    const std::set<COutPoint> setAll = box->Selected(Params().MaxMoneyOut());
    size_t nStakeable = 0;
    for (const auto& c : cases) {
        EXPECT_EQ(setAll.count(c.out) == 1, c.fStakeable) << c.name;
        nStakeable += c.fStakeable ? 1 : 0;
    }
    EXPECT_EQ(setAll.size(), nStakeable);
    EXPECT_TRUE(box->wallet->MintableCoins());

    // The target bounds the sum: a coin that would pass it is skipped, smaller ones still fit.
    const CAmount nSmallest = COIN / 3;
    EXPECT_TRUE(box->Selected(nSmallest - 1).empty());
    EXPECT_EQ(box->Selected(nSmallest), std::set<COutPoint>({COutPoint(txTen.GetHash(), 0)}));
    for (CAmount nTarget : {COIN / 2, COIN, COIN + COIN / 2}) {
        CAmount nSum = 0;
        for (const COutPoint& out : box->Selected(nTarget))
            nSum += out == COutPoint(txTen.GetHash(), 0) ? COIN / 3 : out.n == 0 ? COIN / 2 : nDenom;
        EXPECT_LE(nSum, nTarget);
        EXPECT_GT(nSum, 0);
    }

    // The reserve balance: a balance equal to it never stakes.
    const CAmount nBalance = box->wallet->GetBalance();
    nReserveBalance = nBalance;
    EXPECT_FALSE(box->wallet->MintableCoins());
    nReserveBalance = nBalance - 1;
    EXPECT_TRUE(box->wallet->MintableCoins());
    // The option gave the starting value only; the check does not read it again.
    mapArgs["-reservebalance"] = FormatMoney(nBalance);
    EXPECT_TRUE(box->wallet->MintableCoins());
    EXPECT_EQ(nReserveBalance.load(), nBalance - 1);
    mapArgs.erase("-reservebalance");
    nReserveBalance = 0;

    // The stake age: SelectStakeCoins takes a coin at exactly the age, MintableCoins only past it.
    SetMockTime(0);
    const int64_t nTenTime = [&] {
        LOCK(box->wallet->cs_wallet);
        return box->wallet->mapWallet.at(txTen.GetHash()).GetTxTime();
    }();
    const int64_t nDeepTime = [&] {
        LOCK(box->wallet->cs_wallet);
        return box->wallet->mapWallet.at(txDeep.GetHash()).GetTxTime();
    }();
    ASSERT_LT(nDeepTime, nTenTime);
    SetMockTime(nTenTime + nStakeMinAge - 1);
    EXPECT_EQ(box->Selected(Params().MaxMoneyOut()).count(COutPoint(txTen.GetHash(), 0)), 0u);
    EXPECT_EQ(box->Selected(Params().MaxMoneyOut()).count(COutPoint(txDeep.GetHash(), 0)), 1u);
    SetMockTime(nTenTime + nStakeMinAge);
    EXPECT_EQ(box->Selected(Params().MaxMoneyOut()).count(COutPoint(txTen.GetHash(), 0)), 1u);
    SetMockTime(nDeepTime + nStakeMinAge);
    EXPECT_FALSE(box->wallet->MintableCoins());
    SetMockTime(nDeepTime + nStakeMinAge + 1);
    EXPECT_TRUE(box->wallet->MintableCoins());
}

namespace {

/**
 * A unit-test chain past the last work height whose stake coins a wallet owns (it holds the
 * harness's staking key), built once for the suite: the wallet of each test rescans it.
 */
class WalletStakeTest : public ::testing::Test
{
protected:
    static std::unique_ptr<CChainHarness> node;
    static std::unique_ptr<CTwoTxChain> chain;

    virtual bool FileBacked() const { return false; }

    std::unique_ptr<ScopedStakeSettings> settings;
    std::unique_ptr<CTestWallet> box;

    static void SetUpTestSuite()
    {
        node.reset(new CChainHarness(CBaseChainParams::UNITTEST));
        ModifiableParams()->setSkipProofOfWorkCheck(true);
        node->nWorkSpacing = 2 * Params().TargetSpacing();
        chain.reset(new CTwoTxChain(*node));
        fCheckBlockIndex = false;
        std::string strError;
        while (node->Tip()->nHeight < Params().LastPOWBlock() + 5) {
            if (!chain->Next(strError)) {
                ADD_FAILURE() << strError;
                break;
            }
        }
    }

    static void TearDownTestSuite()
    {
        chain.reset();
        node.reset();
        fCheckBlockIndex = true;
        ModifiableParams()->setSkipProofOfWorkCheck(false);
    }

    void SetUp() override
    {
        ASSERT_GT(node->Tip()->nHeight, Params().LastPOWBlock());
        settings.reset(new ScopedStakeSettings());
        // Each test gets a data directory of its own; this suite's chain lives in the harness's.
        mapArgs["-datadir"] = node->DataDir().string();
        ClearDatadirCache();
        // After the tip, and after the last search time the block template remembers.
        SetMockTime(std::max<int64_t>(node->Tip()->GetBlockTime() + 600, std::time(nullptr) + 600));
        // Without a file unless the block template needs its key pool: the rescan of thousands
        // of coins then stays quick.
        box.reset(new CTestWallet(!FileBacked()));
        ImportStakeKey(*node, *box->wallet);
        // The rescan reads the block files.
        FlushStateToDisk();
        // The key is older than the chain that pays it.
        box->wallet->nTimeFirstKey = 1;
        ASSERT_GT(box->wallet->ScanForWalletTransactions(chainActive[1], true), 0);
        ASSERT_TRUE(box->wallet->MintableCoins());
    }

    void TearDown() override
    {
        rpctest::ClearMempool();
        box.reset();
        settings.reset();
        ClearDatadirCache();
    }

    /** The wallet's coin stake on the tip for the tip's next target; false when none is found. */
    bool Stake(CMutableTransaction& txStake, unsigned int& nTime, unsigned int nBits = 0)
    {
        if (nBits == 0) {
            LOCK(cs_main);
            nBits = GetNextWorkRequired(chainActive.Tip(), nullptr);
        }
        return box->wallet->CreateCoinStake(*box->wallet, nBits, 0, txStake, nTime);
    }

    /** A signed stake block from the wallet through the block template, processed on the tip. */
    bool StakeBlock(CBlock& block, std::string& strError)
    {
        std::unique_ptr<CBlockTemplate> ptemplate(CreateNewBlock(CScript(), box->wallet.get(), true));
        if (!ptemplate) {
            strError = "no template";
            return false;
        }
        block = ptemplate->block;
        unsigned int nExtraNonce = 0;
        IncrementExtraNonce(&block, node->Tip(), nExtraNonce);
        if (!block.SignBlock(*box->wallet)) {
            strError = "the block could not be signed";
            return false;
        }
        CValidationState state;
        if (!node->ProcessBlock(block, &state) || node->Tip()->GetBlockHash() != block.GetHash()) {
            strError = "refused: " + state.GetReason();
            return false;
        }
        // The clock moves past the new block, whose time may be ahead of it.
        SetMockTime(std::max<int64_t>(GetTime(), block.GetBlockTime()) + 60);
        return true;
    }
};

std::unique_ptr<CChainHarness> WalletStakeTest::node;
std::unique_ptr<CTwoTxChain> WalletStakeTest::chain;

/** The same with a file-backed wallet, whose key pool the block template draws on. */
class WalletStakeBlockTest : public WalletStakeTest
{
protected:
    bool FileBacked() const override { return true; }
};

} // namespace

TEST_F(WalletStakeBlockTest, CoinStakeFromTheWalletConnectsAsAStakeBlock)
{
    CBlock block;
    std::string strError;
    const int nHeight = node->Tip()->nHeight;
    ASSERT_TRUE(StakeBlock(block, strError)) << strError;
    EXPECT_EQ(node->Tip()->nHeight, nHeight + 1);
    EXPECT_TRUE(node->Tip()->IsProofOfStake());
    ASSERT_GE(block.vtx.size(), 2u);
    const CTransaction& txStake = block.vtx[1];
    EXPECT_TRUE(txStake.IsCoinStake());
    ASSERT_EQ(txStake.vin.size(), 1u);
    EXPECT_TRUE(txStake.vout[0].IsEmpty());
    EXPECT_TRUE(block.CheckBlockSignature());
    // The harness's coins pay to a public key: the stake returns to the same script.
    EXPECT_EQ(txStake.vout[1].scriptPubKey, node->StakeScript());
    uint256 hashProof;
    EXPECT_TRUE(CheckProofOfStake(block, hashProof));

    // The wallet records its coin stake; the staked coin is spent and the new one is immature.
    {
        LOCK2(cs_main, box->wallet->cs_wallet);
        ASSERT_EQ(box->wallet->mapWallet.count(txStake.GetHash()), 1u);
        EXPECT_TRUE(box->wallet->IsSpent(txStake.vin[0].prevout.hash, txStake.vin[0].prevout.n));
        EXPECT_GT(box->wallet->mapWallet.at(txStake.GetHash()).GetBlocksToMaturity(), 0);
    }
    const std::set<COutPoint> setSelected = box->Selected(Params().MaxMoneyOut());
    EXPECT_EQ(setSelected.count(COutPoint(txStake.GetHash(), 1)), 0u);
    EXPECT_EQ(setSelected.count(txStake.vin[0].prevout), 0u);

    // The next attempt refills the stake set and does not stake the spent coin again.
    CBlock block2;
    ASSERT_TRUE(StakeBlock(block2, strError)) << strError;
    EXPECT_NE(block2.vtx[1].vin[0].prevout, txStake.vin[0].prevout);
    // The harness's chain goes on from the wallet's blocks.
    node->AddStakeCoins(block.vtx[1]);
    ASSERT_TRUE(chain->Next(strError)) << strError;
}

TEST_F(WalletStakeTest, SplitAroundTheThresholdAndOutputsSumToStakeRewardLessFee)
{
    const CAmount nReward = GetBlockValue(node->Tip()->nHeight);
    const CAmount nKernel = CTwoTxChain::nStakeCoinValue;
    const uint64_t nAtThreshold = (uint64_t)((nKernel + nReward) / 2 / COIN);
    const struct {
        const char* name;
        uint64_t nThreshold;
        size_t nStakeOutputs;
    } cases[] = {
        {"threshold 0: split", 0, 2},
        {"below half of stake and reward: split", nAtThreshold > 0 ? nAtThreshold - 1 : 0, 2},
        {"at or above half of stake and reward: whole", nAtThreshold + 1, 1},
        {"the default of 30 coins", 30, IsStakeSplit(nKernel, nReward, 30) ? 2u : 1u},
    };
    for (const auto& c : cases) {
        box->wallet->nStakeSplitThreshold = c.nThreshold;
        CMutableTransaction txStake;
        unsigned int nTime = 0;
        ASSERT_TRUE(Stake(txStake, nTime)) << c.name;
        ASSERT_EQ(txStake.vout.size(), 1 + c.nStakeOutputs) << c.name;
        EXPECT_GT(nTime, (unsigned int)node->Tip()->GetMedianTimePast()) << c.name;
        CAmount nOut = 0;
        for (const CTxOut& out : txStake.vout)
            nOut += out.nValue;
        const unsigned int nBytes = ::GetSerializeSize(txStake, SER_NETWORK, COINSTAKE_SIZE_VERSION);
        // The fee is set on the unsigned coin stake, which is shorter than the signed one.
        EXPECT_LT(nOut, nKernel + nReward) << c.name;
        EXPECT_GE(nOut, nKernel + nReward - CWallet::GetMinimumFee(nBytes, nTxConfirmTarget, mempool)) << c.name;
        if (c.nStakeOutputs == 2) {
            EXPECT_EQ(txStake.vout[1].nValue % CENT, 0) << c.name;
            EXPECT_EQ(txStake.vout[1].scriptPubKey, txStake.vout[2].scriptPubKey) << c.name;
        }
    }
}

TEST_F(WalletStakeTest, KernelAtTheMedianTimePastIsSkipped)
{
    // A target that a kernel of the harness's stake coins meets at almost every time, so the
    // search hits on its first try: the tip's median time past, or the second after it.
    uint256 bnTarget = ~uint256(0);
    bnTarget /= uint256((uint64_t)(CTwoTxChain::nStakeCoinValue / 100));
    const unsigned int nBits = bnTarget.GetCompact();
    const int64_t nMedianTimePast = node->Tip()->GetMedianTimePast();
    const int64_t nDrift = box->wallet->nHashDrift;
    ASSERT_GT(nDrift, 0);
    // The clock goes back below the last fill of the stake set: it is filled again each time,
    // from the coins old enough at the clock's time.
    box->wallet->nStakeSetUpdateTime = std::numeric_limits<int>::min();
    // Left by no earlier test: the whole balance may stake, and the search starts from the
    // network-adjusted clock.
    nReserveBalance = 0;
    const int64_t nOffset = GetAdjustedTime() - GetTime();
    // The first time tried is the clock plus the drift. Before the tip's time, the search first
    // waits ten seconds (on a mock clock that does not move).
    const struct {
        int64_t nFirstTry;
        bool fStake;
    } cases[] = {
        {nMedianTimePast, false},
        {nMedianTimePast + 1, true},
    };
    for (const auto& c : cases) {
        SetMockTime(c.nFirstTry - nDrift - nOffset);
        CMutableTransaction txStake;
        unsigned int nTime = 0;
        EXPECT_EQ(c.fStake, Stake(txStake, nTime, nBits)) << c.nFirstTry - nMedianTimePast;
        if (c.fStake) EXPECT_EQ((int64_t)nTime, nMedianTimePast + 1);
    }
}

TEST_F(WalletStakeTest, CoinSpentOrTipMovedDuringTheSearchIsNotStaked)
{
    // A target that almost every kernel meets, so that the search finds one at once.
    uint256 bnTarget = ~uint256(0);
    bnTarget /= uint256((uint64_t)(CTwoTxChain::nStakeCoinValue / 100));
    const unsigned int nBits = bnTarget.GetCompact();
    nReserveBalance = 0;
    box->wallet->nStakeSetUpdateTime = std::numeric_limits<int>::min();
    CWallet& wallet = *box->wallet;

    // What happens between the search, which holds no lock, and the signing.
    const struct {
        const char* name;
        std::function<void(const COutPoint&)> fnMeanwhile;
        bool fStake;
    } cases[] = {
        {"nothing changes", [](const COutPoint&) {}, true},
        {"the coin is spent", [&wallet](const COutPoint& prevout) {
             CMutableTransaction txSpend;
             txSpend.vin.push_back(CTxIn(prevout));
             txSpend.vout.push_back(CTxOut(CTwoTxChain::nStakeCoinValue / 2, CScript() << OP_TRUE));
             // In the pool, as a spend the wallet sent or received would be.
             const CTransaction tx(txSpend);
             LOCK2(cs_main, wallet.cs_wallet);
             ASSERT_TRUE(mempool.addUnchecked(tx.GetHash(), CTxMemPoolEntry(tx, 0, GetTime(), 0.0, chainActive.Height())));
             ASSERT_TRUE(wallet.AddToWalletIfInvolvingMe(tx, nullptr, true));
             ASSERT_TRUE(wallet.IsSpent(prevout.hash, prevout.n));
         }, false},
        {"the tip moves", [](const COutPoint&) {
             std::string strError;
             ASSERT_TRUE(chain->Next(strError)) << strError;
         }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        COutPoint prevoutFound;
        wallet.fnStakeKernelFound = [&](const COutPoint& prevout) {
            prevoutFound = prevout;
            c.fnMeanwhile(prevout);
        };
        CMutableTransaction txStake;
        unsigned int nTime = 0;
        EXPECT_EQ(Stake(txStake, nTime, nBits), c.fStake);
        EXPECT_FALSE(prevoutFound.IsNull()) << "the search found no kernel";
        if (c.fStake) {
            ASSERT_EQ(txStake.vin.size(), 1u);
            EXPECT_EQ(txStake.vin[0].prevout, prevoutFound);
        } else {
            EXPECT_TRUE(txStake.vin.empty());
        }
    }
    wallet.fnStakeKernelFound = nullptr;
}

TEST_F(WalletStakeTest, KernelMissingTheTargetNeverMakesACoinStake)
{
    // A target so small that no kernel meets it.
    CMutableTransaction txStake;
    unsigned int nTime = 0;
    EXPECT_FALSE(Stake(txStake, nTime, 0x03000001));
    EXPECT_TRUE(txStake.vin.empty());

    // With the real target the kernel found meets it, and a block time at which it does not
    // would be refused.
    unsigned int nBits = 0;
    {
        LOCK(cs_main);
        nBits = GetNextWorkRequired(chainActive.Tip(), nullptr);
    }
    ASSERT_TRUE(Stake(txStake, nTime, nBits));
    CTransaction txPrev;
    uint256 hashBlock;
    ASSERT_TRUE(GetTransaction(txStake.vin[0].prevout.hash, txPrev, hashBlock, true));
    CBlockIndex* pindexFrom = nullptr;
    {
        LOCK(cs_main);
        pindexFrom = mapBlockIndex.at(hashBlock);
    }
    uint256 hashProof;
    unsigned int nTimeCheck = nTime;
    {
        LOCK(cs_main);
        EXPECT_TRUE(CheckStakeKernelHash(nBits, CBlock(pindexFrom->GetBlockHeader()), txPrev, txStake.vin[0].prevout,
                                         nTimeCheck, 0, true, hashProof));
        EXPECT_FALSE(CheckStakeKernelHash(0x03000001, CBlock(pindexFrom->GetBlockHeader()), txPrev,
                                          txStake.vin[0].prevout, nTimeCheck, 0, true, hashProof));
    }

    // A reserve leaving nothing to stake, and no coin old enough, give no coin stake either.
    nReserveBalance = box->wallet->GetBalance();
    EXPECT_FALSE(Stake(txStake, nTime));
    nReserveBalance = 0;
}

TEST_F(WalletStakeBlockTest, StakingOnlyUnlockStakesButCannotSend)
{
    const SecureString strPass("stake only");
    ASSERT_TRUE(box->wallet->EncryptWallet(strPass));
    ASSERT_TRUE(box->wallet->IsLocked());
    CWallet* pwalletSaved = pwalletMain;
    pwalletMain = box->wallet.get();

    // Locked: no coin stake can be signed.
    CMutableTransaction txStake;
    unsigned int nTime = 0;
    EXPECT_FALSE(Stake(txStake, nTime));

    ASSERT_TRUE(box->wallet->Unlock(strPass, true));
    EXPECT_FALSE(box->wallet->IsLocked());
    CBlock block;
    std::string strError;
    EXPECT_TRUE(StakeBlock(block, strError)) << strError;

    RegisterWalletRPCCommands(tableRPC);
    CCriticalSection* (*pfnLockSaved)() = pfnRPCWalletLock;
    pfnRPCWalletLock = [] { return &pwalletMain->cs_wallet; };
    const CNorvaneAddress address(CKeyID(uint160(7)));
    try {
        rpctest::Call("sendtoaddress", rpctest::P(address.ToString(), 1.0));
        ADD_FAILURE() << "a send went through on a staking-only unlock";
    } catch (const rpctest::CRPCCallError& e) {
        EXPECT_EQ(find_value(e.error, "code").get_int(), (int)RPCERR_UNLOCK_NEEDED);
    }
    pfnRPCWalletLock = pfnLockSaved;
    pwalletMain = pwalletSaved;
    box->wallet->Lock();
    EXPECT_FALSE(Stake(txStake, nTime));
}

namespace {

/** What AvailableCoins lists, as values: the outpoint, its depth and whether it is spendable. */
std::vector<std::tuple<COutPoint, int, bool>> CoinValues(const std::vector<COutput>& vCoins)
{
    std::vector<std::tuple<COutPoint, int, bool>> vValues;
    for (const COutput& out : vCoins)
        vValues.emplace_back(COutPoint(out.tx->GetHash(), out.i), out.nDepth, out.fSpendable);
    return vValues;
}

} // namespace

TEST_F(WalletStakeTest, ShortHoldsReadWhatOneHoldReadsAndStakeTheSameCoin)
{
    CWallet& wallet = *box->wallet;
    // As read in one hold of the locks.
    std::vector<COutput> vOneHold;
    wallet.AvailableCoins(vOneHold, true, nullptr, false, ALL_SPENDABLE_COINS, false);
    ASSERT_GT(vOneHold.size(), 1000u);
    const CAmount nBalance = wallet.GetBalance();
    ASSERT_GT(nBalance, 0);

    // The stake set is refilled at every attempt, so each one reads the wallet afresh.
    wallet.nStakeSetUpdateTime = -1;
    const struct {
        const char* name;
        int64_t nHoldMicros;
    } cases[] = {
        {"one item a hold", 0},
        {"the default hold", wallet.nStakeHoldMicros},
        {"holds longer than the whole walk", 1000000000},
    };
    std::set<COutPoint> setFirst;
    std::set<COutPoint> setPartFirst;
    CMutableTransaction txFirst;
    unsigned int nTimeFirst = 0;
    bool fFirst = true;
    for (const auto& c : cases) {
        wallet.nStakeHoldMicros = c.nHoldMicros;
        std::vector<COutput> vShort;
        wallet.AvailableStakeCoinsInShortHolds(vShort);
        EXPECT_EQ(CoinValues(vShort), CoinValues(vOneHold)) << c.name;
        EXPECT_EQ(wallet.GetBalanceInShortHolds(), nBalance) << c.name;

        const std::set<COutPoint> setAll = box->Selected(Params().MaxMoneyOut());
        const std::set<COutPoint> setPart = box->Selected(nBalance / 3);
        CMutableTransaction txStake;
        unsigned int nTime = 0;
        ASSERT_TRUE(Stake(txStake, nTime)) << c.name;
        if (fFirst) {
            setFirst = setAll;
            setPartFirst = setPart;
            txFirst = txStake;
            nTimeFirst = nTime;
            fFirst = false;
            EXPECT_FALSE(setAll.empty());
            EXPECT_LT(setPart.size(), setAll.size());
            continue;
        }
        EXPECT_EQ(setAll, setFirst) << c.name;
        EXPECT_EQ(setPart, setPartFirst) << c.name;
        // The same kernel at the same time, paying the same outputs.
        EXPECT_EQ(nTime, nTimeFirst) << c.name;
        ASSERT_EQ(txStake.vin.size(), txFirst.vin.size()) << c.name;
        EXPECT_EQ(txStake.vin[0].prevout, txFirst.vin[0].prevout) << c.name;
        EXPECT_EQ(txStake.vout, txFirst.vout) << c.name;
    }
}

TEST_F(WalletStakeTest, AStopEndsTheWalkAtTheNextHold)
{
    // The staking thread walks the wallet at the lowest priority; on a loaded machine the rest
    // of a walk can take minutes, which a stop must not wait for.
    CWallet& wallet = *box->wallet;
    wallet.nStakeHoldMicros = 0; // one transaction a hold
    for (uint32_t n = 0; n < 40; n++) {
        CMutableTransaction tx;
        tx.vin.push_back(CTxIn(COutPoint(uint256(4321), n)));
        tx.vout.push_back(CTxOut(COIN, node->StakeScript()));
        wallet.SyncTransaction(CTransaction(tx), nullptr);
    }
    size_t nAll = 0;
    {
        LOCK(wallet.cs_wallet);
        nAll = wallet.mapWallet.size();
    }
    ASSERT_GE(nAll, 40u);

    std::atomic<int> nSeen(0);
    std::atomic<bool> fInterrupted(false), fDone(false);
    boost::thread walker([&]() {
        try {
            wallet.ForEachTxInShortHolds([&]() { nSeen = 0; },
                                         [&](const uint256&, const CWalletTx&) {
                                             // The stop arrives while the third is visited.
                                             if (++nSeen == 3) {
                                                 for (int i = 0; i < 5000 && !boost::this_thread::interruption_requested(); i++)
                                                     std::this_thread::sleep_for(std::chrono::milliseconds(1));
                                             }
                                         });
        } catch (const boost::thread_interrupted&) {
            fInterrupted = true;
        }
        fDone = true;
    });
    for (int i = 0; i < 5000 && nSeen < 3; i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    walker.interrupt();
    walker.join();
    EXPECT_TRUE(fDone);
    EXPECT_TRUE(fInterrupted);
    EXPECT_EQ(nSeen.load(), 3);
}

TEST_F(WalletStakeTest, WalletChangingBetweenHoldsStartsTheWalkAgain)
{
    CWallet& wallet = *box->wallet;
    // One transaction a hold: a change made while one is visited is seen at the next hold.
    wallet.nStakeHoldMicros = 0;
    const struct {
        const char* name;
        int nChanges;
    } cases[] = {
        {"a change during the first walk", 1},
        {"a change during every walk", 1000},
    };
    int nPaid = 0;
    for (const auto& c : cases) {
        int nResets = 0;
        bool fChangedThisWalk = false;
        std::vector<uint256> vSeen;
        wallet.ForEachTxInShortHolds(
            [&]() {
                nResets++;
                fChangedThisWalk = false;
                vSeen.clear();
            },
            [&](const uint256& wtxid, const CWalletTx&) {
                vSeen.push_back(wtxid);
                if (fChangedThisWalk || nResets > c.nChanges)
                    return;
                fChangedThisWalk = true;
                // A new transaction paying the wallet, as one arriving from a peer would be.
                CMutableTransaction tx;
                tx.vin.push_back(CTxIn(COutPoint(uint256(1234), (uint32_t)nPaid)));
                tx.vout.push_back(CTxOut(COIN, node->StakeScript()));
                nPaid++;
                wallet.SyncTransaction(CTransaction(tx), nullptr);
            });
        EXPECT_GE(nResets, 2) << c.name;
        if (c.nChanges == 1) {
            EXPECT_EQ(nResets, 2) << c.name;
        }
        // The walk that counts saw every transaction the wallet now holds, in order.
        std::vector<uint256> vAll;
        {
            LOCK(wallet.cs_wallet);
            for (const std::pair<const uint256, CWalletTx>& item : wallet.mapWallet)
                vAll.push_back(item.first);
        }
        EXPECT_EQ(vSeen, vAll) << c.name;
    }
    EXPECT_GE(nPaid, 3);
}

TEST_F(WalletStakeTest, TipArrivingDuringTheClockWaitIsSearchedAtOnce)
{
    // A target every kernel of the stake coins meets: each search that is made finds a stake.
    uint256 bnTarget = ~uint256(0);
    bnTarget /= uint256((uint64_t)(CTwoTxChain::nStakeCoinValue / 100));
    const unsigned int nBits = bnTarget.GetCompact();
    nReserveBalance = 0;
    const int64_t nOffset = GetAdjustedTime() - GetTime();
    CWallet& wallet = *box->wallet;

    // The tips the search waited on; the first wait sees the next block arrive.
    std::vector<uint256> vWaitedOn;
    bool fBlockDuringWait = false;
    std::string strError;
    wallet.fnStakeClockWait = [&](int64_t nMillis) {
        EXPECT_EQ(nMillis, STAKE_CLOCK_WAIT_MILLIS);
        vWaitedOn.push_back(node->Tip()->GetBlockHash());
        if (fBlockDuringWait) {
            fBlockDuringWait = false;
            EXPECT_TRUE(chain->Next(strError)) << strError;
        }
    };
    // The clock a little before the tip's time, as on every node but the maker once a block
    // with a time ahead of the clock arrives: a search on it waits first.
    auto clockBeforeTip = [&]() { SetMockTime(node->Tip()->GetBlockTime() - 5 - nOffset); };

    CMutableTransaction txStake;
    unsigned int nTime = 0;
    const uint256 hashFirst = node->Tip()->GetBlockHash();
    clockBeforeTip();
    fBlockDuringWait = true;
    EXPECT_FALSE(Stake(txStake, nTime, nBits)) << "the round on the tip that was replaced ends";
    const uint256 hashArrived = node->Tip()->GetBlockHash();
    ASSERT_NE(hashArrived, hashFirst);
    EXPECT_EQ(vWaitedOn, std::vector<uint256>({hashFirst}));

    // The tip that arrived during the wait is searched at once, though its time is still ahead.
    clockBeforeTip();
    EXPECT_TRUE(Stake(txStake, nTime, nBits));
    EXPECT_EQ(vWaitedOn, std::vector<uint256>({hashFirst}));

    // A later tip, arriving while no search waits, is waited for once again.
    ASSERT_TRUE(chain->Next(strError)) << strError;
    const uint256 hashLater = node->Tip()->GetBlockHash();
    clockBeforeTip();
    EXPECT_TRUE(Stake(txStake, nTime, nBits));
    EXPECT_EQ(vWaitedOn, std::vector<uint256>({hashFirst, hashLater}));

    // Once the clock has passed the tip's time, nothing is waited for.
    SetMockTime(node->Tip()->GetBlockTime() + 1 - nOffset);
    EXPECT_TRUE(Stake(txStake, nTime, nBits));
    EXPECT_EQ(vWaitedOn.size(), 2u);
    wallet.fnStakeClockWait = nullptr;
}

TEST_F(WalletStakeTest, MintableFlagFollowsTheWalletAtOnceAndTheClockEveryFiveMinutes)
{
    // A wallet without the stake key: nothing to stake, for the loop and the command alike.
    CTestWallet fresh(true);
    CWallet* pwallet = fresh.wallet.get();
    nReserveBalance = 0;
    EXPECT_FALSE(CheckMintableCoins(pwallet));

    // The key imported and the chain rescanned within the same second: the flag follows at once.
    ImportStakeKey(*node, *pwallet);
    pwallet->nTimeFirstKey = 1;
    ASSERT_GT(pwallet->ScanForWalletTransactions(chainActive[1], true), 0);
    EXPECT_TRUE(CheckMintableCoins(pwallet));

    // A reserve holding the whole balance stops it at once, and its release starts it again.
    nReserveBalance = pwallet->GetBalance();
    EXPECT_FALSE(CheckMintableCoins(pwallet));
    nReserveBalance = 0;
    EXPECT_TRUE(CheckMintableCoins(pwallet));

    // What only the clock changes (here the age a coin needs) is read again after five minutes.
    const unsigned int nStakeMinAgeSaved = nStakeMinAge;
    nStakeMinAge = std::numeric_limits<int32_t>::max();
    ASSERT_FALSE(pwallet->MintableCoins());
    const int64_t nNow = GetTime();
    SetMockTime(nNow + MINTABLE_REFRESH_SECONDS);
    EXPECT_TRUE(CheckMintableCoins(pwallet));
    SetMockTime(nNow + MINTABLE_REFRESH_SECONDS + 1);
    EXPECT_FALSE(CheckMintableCoins(pwallet));
    nStakeMinAge = nStakeMinAgeSaved;
    SetMockTime(nNow);
}
