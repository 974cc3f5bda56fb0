#include "wallet.h"

#include "base58.h"
#include "blockstore.h"
#include "chain.h"
#include "key.h"
#include "main.h"
#include "net.h"
#include "policy.h"
#include "protocol.h"
#include "random.h"
#include "script/standard.h"
#include "streams.h"
#include "test/chain_harness.h"
#include "test/plain_subset_search.h"
#include "test/wallet_test_fixture.h"
#include "test/walletdb_env.h"
#include "txmempool.h"
#include "util.h"
#include "utilmoneystr.h"
#include "utiltime.h"
#include "validationinterface.h"
#include "walletdb.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include <boost/filesystem.hpp>

namespace {

/** A reproducible selection: shuffle draws and coin flips from one seeded sequence. */
class SeededSelectionRandom : public CCoinSelectionRandom
{
public:
    explicit SeededSelectionRandom(uint32_t nSeed) : gen(nSeed) {}
    int RandInt(int nMax) override { return nMax > 0 ? (int)(gen() % (uint32_t)nMax) : 0; }
    void SeedFlips() override {}
    uint32_t Flip() override { return gen(); }

private:
    std::mt19937 gen;
};

/** The six mixing denominations, installed for the life of the object. */
class ScopedDenominations
{
public:
    ScopedDenominations() : vSaved(VeilmixDenominations)
    {
        VeilmixDenominations = {(10000 * COIN) + 10000000, (1000 * COIN) + 1000000, (100 * COIN) + 100000,
                                (10 * COIN) + 10000, (1 * COIN) + 1000, (COIN / 10) + 100};
    }
    ~ScopedDenominations() { VeilmixDenominations = vSaved; }

private:
    std::vector<CAmount> vSaved;
};

const CAmount DENOM_1 = COIN + 1000;

struct CoinSpec {
    CAmount nValue;
    int nDepth;
    bool fSpendable;
};

CoinSpec Coin(CAmount nValue, int nDepth = 6, bool fSpendable = true) { return CoinSpec{nValue, nDepth, fSpendable}; }

/** Fixed coins of foreign transactions (not from the wallet), each its own one-output transaction. */
class CoinBox
{
public:
    CWallet wallet;
    std::vector<std::unique_ptr<CWalletTx>> vTx;
    std::vector<COutput> vCoins;

    void Add(const CoinSpec& spec)
    {
        CMutableTransaction tx;
        tx.nLockTime = (uint32_t)vTx.size(); // a distinct transaction per coin
        tx.vout.resize(1);
        tx.vout[0].nValue = spec.nValue;
        vTx.emplace_back(new CWalletTx(&wallet, CTransaction(tx)));
        vCoins.emplace_back(vTx.back().get(), 0, spec.nDepth, spec.fSpendable);
    }
};

std::vector<CAmount> SortedValues(const CoinSet& setCoins)
{
    std::vector<CAmount> v;
    for (const CSelectedCoin& coin : setCoins)
        v.push_back(coin.first->vout[coin.second].nValue);
    std::sort(v.begin(), v.end());
    return v;
}

struct SelectionCase {
    const char* name;
    std::vector<CoinSpec> coins;
    CAmount nTarget;
    int nConfMine;
    int nConfTheirs;
    bool fExpected;
    /** The chosen values, sorted; empty when only the sum is fixed. */
    std::vector<CAmount> vExpected;
    CAmount nExpectedSum;
};

} // namespace

TEST(WalletCoinSelectionTest, SelectionTable)
{
    ScopedDenominations denoms;
    const std::vector<SelectionCase> cases = {
        {"an exact match is taken alone", {Coin(1 * COIN), Coin(2 * COIN), Coin(5 * COIN), Coin(3 * COIN), Coin(7 * COIN)},
         5 * COIN, 1, 1, true, {5 * COIN}, 5 * COIN},
        {"smaller coins that sum to the target are all taken", {Coin(1 * COIN), Coin(2 * COIN), Coin(3 * COIN)}, 6 * COIN,
         1, 1, true, {1 * COIN, 2 * COIN, 3 * COIN}, 6 * COIN},
        {"the lowest larger coin when the smaller fall short",
         {Coin(1 * COIN), Coin(2 * COIN), Coin(30 * COIN), Coin(20 * COIN)}, 10 * COIN, 1, 1, true, {20 * COIN}, 20 * COIN},
        {"not enough funds", {Coin(1 * COIN), Coin(2 * COIN)}, 5 * COIN, 1, 1, false, {}, 0},
        {"a subset hits the target",
         {Coin(1 * COIN), Coin(2 * COIN), Coin(3 * COIN), Coin(4 * COIN), Coin(8 * COIN)}, 7 * COIN, 1, 1, true, {},
         7 * COIN},
        {"the lowest larger coin beats a worse subset", {Coin(COIN * 9 / 10), Coin(COIN * 9 / 10), Coin(COIN * 105 / 100)},
         1 * COIN, 1, 1, true, {COIN * 105 / 100}, COIN * 105 / 100},
        {"a subset beats a larger coin",
         {Coin(COIN * 6 / 10), Coin(COIN * 6 / 10), Coin(COIN * 6 / 10), Coin(COIN * 15 / 10)}, 1 * COIN, 1, 1, true,
         {COIN * 6 / 10, COIN * 6 / 10}, COIN * 12 / 10},
        {"coins the wallet cannot sign for are not chosen", {Coin(5 * COIN, 6, false)}, 5 * COIN, 1, 1, false, {}, 0},
        {"foreign coins below the confirmation floor wait", {Coin(5 * COIN, 3), Coin(10 * COIN, 6)}, 5 * COIN, 1, 6, true,
         {10 * COIN}, 10 * COIN},
        {"the lower floor of the ladder takes them", {Coin(5 * COIN, 3), Coin(10 * COIN, 6)}, 5 * COIN, 1, 1, true,
         {5 * COIN}, 5 * COIN},
        {"unconfirmed foreign coins never count", {Coin(5 * COIN, 0)}, 5 * COIN, 0, 1, false, {}, 0},
        {"a plain coin is spent before an exact denomination", {Coin(DENOM_1), Coin(2 * COIN)}, DENOM_1, 1, 1, true,
         {2 * COIN}, 2 * COIN},
        // Two would leave change below a cent, so the search for the target plus a cent takes all three.
        {"denominations alone still pay in the second pass", {Coin(DENOM_1), Coin(DENOM_1), Coin(DENOM_1)}, 2 * COIN, 1,
         1, true, {DENOM_1, DENOM_1, DENOM_1}, 3 * DENOM_1},
    };

    for (const SelectionCase& c : cases) {
        SCOPED_TRACE(c.name);
        CoinBox box;
        for (const CoinSpec& spec : c.coins)
            box.Add(spec);

        std::vector<CAmount> vFirst;
        for (int nRun = 0; nRun < 2; nRun++) {
            SeededSelectionRandom rand(7);
            box.wallet.pCoinSelectionRandom = &rand;
            CoinSet setCoins;
            CAmount nValue = -1;
            const bool fResult =
                box.wallet.SelectCoinsMinConf(c.nTarget, c.nConfMine, c.nConfTheirs, box.vCoins, setCoins, nValue);
            box.wallet.pCoinSelectionRandom = nullptr;
            ASSERT_EQ(fResult, c.fExpected);
            if (!fResult)
                continue;
            EXPECT_EQ(nValue, c.nExpectedSum);
            EXPECT_GE(nValue, c.nTarget);
            CAmount nSum = 0;
            for (CAmount v : SortedValues(setCoins))
                nSum += v;
            EXPECT_EQ(nSum, nValue);
            if (!c.vExpected.empty()) {
                EXPECT_EQ(SortedValues(setCoins), c.vExpected);
            }
            // The same seed gives the same choice.
            if (nRun == 0) {
                vFirst = SortedValues(setCoins);
            } else {
                EXPECT_EQ(SortedValues(setCoins), vFirst);
            }
        }
    }
}

TEST(WalletCoinSelectionTest, SubsetSearchFindsTheSmallestSumOverAManyCoinSet)
{
    // Forty coins of 1..40 cents and a 1.23-coin target: some subset meets it exactly.
    CoinBox box;
    for (int i = 1; i <= 40; i++)
        box.Add(Coin(i * CENT));
    for (uint32_t nSeed : {1u, 2u, 3u}) {
        SeededSelectionRandom rand(nSeed);
        box.wallet.pCoinSelectionRandom = &rand;
        CoinSet setCoins;
        CAmount nValue = 0;
        ASSERT_TRUE(box.wallet.SelectCoinsMinConf(123 * CENT, 1, 1, box.vCoins, setCoins, nValue));
        EXPECT_EQ(nValue, 123 * CENT);
    }
    box.wallet.pCoinSelectionRandom = nullptr;
}

namespace {

/** The wallet's fast source, started on a chosen generator state at every search. */
class FixedStartFastRandom : public CFastCoinSelectionRandom
{
public:
    FixedStartFastRandom(uint32_t nRzIn, uint32_t nRwIn) : nRz(nRzIn), nRw(nRwIn) {}
    void SeedFlips() override
    {
        insecure_rand_Rz = nRz;
        insecure_rand_Rw = nRw;
    }

private:
    uint32_t nRz, nRw;
};

/** The same start, flips drawn one call at a time through Flip(). */
class FixedStartPlainRandom : public CCoinSelectionRandom
{
public:
    FixedStartPlainRandom(uint32_t nRzIn, uint32_t nRwIn) : nRz(nRzIn), nRw(nRwIn) {}
    void SeedFlips() override
    {
        insecure_rand_Rz = nRz;
        insecure_rand_Rw = nRw;
    }

private:
    uint32_t nRz, nRw;
};

} // namespace

TEST(WalletCoinSelectionTest, SubsetSearchChoosesWhatThePlainSearchChose)
{
    // Wallets of many sizes and value spreads, with targets from a single coin to nearly the
    // whole set (where flips fall short and the second pass fills up), exact sums likely and not.
    struct WalletCase {
        size_t nCoins;
        CAmount nMin, nMax, nStep;
    };
    const std::vector<WalletCase> vWallets = {{1, COIN, COIN, 1},          {2, CENT, 3 * CENT, CENT},
                                              {5, 1, 1000, 1},             {40, CENT, 40 * CENT, CENT},
                                              {64, 10000, 19900, 100},     {65, 1, 5 * COIN, 1},
                                              {300, COIN / 3, 2 * COIN, 7}, {2000, 10000, 19900, 100}};
    const std::vector<double> vTargetShares = {0.0001, 0.01, 0.3, 0.5, 0.97, 0.999};
    std::mt19937 gen(20261228);
    for (size_t w = 0; w < vWallets.size(); w++) {
        const WalletCase& wc = vWallets[w];
        std::vector<std::pair<CAmount, CSelectedCoin>> vValue;
        CAmount nTotal = 0;
        for (size_t i = 0; i < wc.nCoins; i++) {
            const CAmount nSpan = (wc.nMax - wc.nMin) / wc.nStep;
            const CAmount n = wc.nMin + (nSpan > 0 ? (CAmount)(gen() % (nSpan + 1)) * wc.nStep : 0);
            vValue.push_back({n, CSelectedCoin(nullptr, (unsigned int)i)});
            nTotal += n;
        }
        std::sort(vValue.begin(), vValue.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
        for (double dShare : vTargetShares) {
            const CAmount nTarget = std::max<CAmount>(1, (CAmount)(nTotal * dShare));
            if (nTarget >= nTotal)
                continue;
            for (uint32_t nSeed : {11u, 0x12345678u, 0xdeadbeefu}) {
                SCOPED_TRACE(testing::Message() << "wallet " << w << ", target " << nTarget << ", seed " << nSeed);
                std::vector<char> vfPlain, vfFast;
                CAmount nPlain = 0, nFast = 0;
                FixedStartPlainRandom randPlain(nSeed, nSeed ^ 0x5555);
                PlainBestSubset(vValue, nTotal, nTarget, vfPlain, nPlain, randPlain);
                const uint32_t nRzPlain = insecure_rand_Rz.load(), nRwPlain = insecure_rand_Rw.load();
                FixedStartFastRandom randFast(nSeed, nSeed ^ 0x5555);
                ApproximateBestSubset(vValue, nTotal, nTarget, vfFast, nFast, randFast);
                ASSERT_EQ(nFast, nPlain);
                ASSERT_EQ(vfFast, vfPlain);
                // Exactly as many flips drawn, so what draws next sees the same generator.
                EXPECT_EQ(insecure_rand_Rz.load(), nRzPlain);
                EXPECT_EQ(insecure_rand_Rw.load(), nRwPlain);

                // A source of its own (the tests' seeded one) gets the same answers through Flip().
                SeededSelectionRandom randA(nSeed), randB(nSeed);
                PlainBestSubset(vValue, nTotal, nTarget, vfPlain, nPlain, randA);
                ApproximateBestSubset(vValue, nTotal, nTarget, vfFast, nFast, randB);
                ASSERT_EQ(nFast, nPlain);
                ASSERT_EQ(vfFast, vfPlain);
            }
        }
    }
    seed_insecure_rand(true);
}

TEST(WalletCoinSelectionTest, SelectionChoosesWhatThePlainSelectionChose)
{
    // Coin sets with many equal values (where the order of equals decides which coins go),
    // denominations alone and mixed in, and coins below the floor; each coin of its own
    // transaction, every fourth one from the wallet itself. A send's fee rounds share one sort
    // of the amounts: here one is shared by every selection among a wallet's coins, whatever
    // their target, floors or seed, and must choose as the selection that sorts for itself.
    ScopedDenominations denoms;
    struct WalletCase {
        const char* name;
        size_t nCoins;
        std::function<CAmount(size_t)> Value;
        std::function<int(size_t)> Depth;
    };
    const auto Deep = [](size_t) { return 10; };
    const std::vector<WalletCase> vWallets = {
        {"one coin", 1, [](size_t) { return COIN; }, Deep},
        {"ten equal coins", 10, [](size_t) { return CENT; }, Deep},
        {"two thousand coins of a hundred values", 2000, [](size_t i) { return (CAmount)(10000 + (i * 37 % 100) * 100); }, Deep},
        {"denominations alone", 300, [](size_t i) { return i % 3 ? DENOM_1 : COIN / 10 + 100; }, Deep},
        {"denominations among plain coins", 500,
         [](size_t i) { return i % 7 == 0 ? DENOM_1 : (CAmount)(CENT / 2 + (i % 20) * 1000); }, Deep},
        {"depths below the floors", 700, [](size_t i) { return (CAmount)(20000 + (i % 9) * 5000); },
         [](size_t i) { return (int)(i % 8); }},
        {"a large coin above many small ones", 400, [](size_t i) { return i == 123 ? 50 * COIN : (CAmount)(CENT + i % 5); }, Deep},
        // The smallest target reaches the sort with few coins below it, the larger ones with all.
        {"a few small coins among large ones", 500,
         [](size_t i) { return i % 50 == 0 ? (CAmount)(CENT / 2 + i) : (CAmount)(5 * COIN + i % 3); }, Deep},
    };
    struct Floor {
        int nConfMine, nConfTheirs;
    };
    for (const WalletCase& wc : vWallets) {
        CWallet wallet;
        std::vector<std::unique_ptr<CWalletTx>> vTx;
        std::vector<COutput> vCoins;
        CAmount nTotal = 0;
        for (size_t i = 0; i < wc.nCoins; i++) {
            CMutableTransaction tx;
            tx.nLockTime = (uint32_t)i;
            tx.vout.resize(1);
            tx.vout[0].nValue = wc.Value(i);
            vTx.emplace_back(new CWalletTx(&wallet, CTransaction(tx)));
            vCoins.emplace_back(vTx.back().get(), 0, wc.Depth(i), i % 11 != 5, i % 4 == 0, tx.vout[0].nValue);
            nTotal += tx.vout[0].nValue;
        }
        CSelectionAmounts amounts;
        for (double dShare : {0.00001, 0.02, 0.3, 0.9, 1.5}) {
            const CAmount nTarget = std::max<CAmount>(1, (CAmount)(nTotal * dShare));
            for (const Floor& floor : {Floor{1, 6}, Floor{1, 1}, Floor{0, 1}}) {
                for (uint32_t nSeed : {3u, 77u}) {
                    SCOPED_TRACE(testing::Message() << wc.name << ", target " << nTarget << ", floor " << floor.nConfMine
                                                    << "/" << floor.nConfTheirs << ", seed " << nSeed);
                    SeededSelectionRandom randPlain(nSeed), randWallet(nSeed);
                    CoinSet setPlain, setWallet;
                    CAmount nPlain = -1, nWallet = -1;
                    const bool fPlain = PlainSelectCoinsMinConf(nTarget, floor.nConfMine, floor.nConfTheirs, vCoins,
                                                                setPlain, nPlain, randPlain);
                    wallet.pCoinSelectionRandom = &randWallet;
                    const bool fWallet = wallet.SelectCoinsMinConf(nTarget, floor.nConfMine, floor.nConfTheirs, vCoins,
                                                                   setWallet, nWallet);
                    SeededSelectionRandom randShared(nSeed);
                    CoinSet setShared;
                    CAmount nShared = -1;
                    wallet.pCoinSelectionRandom = &randShared;
                    const bool fShared = wallet.SelectCoinsMinConf(nTarget, floor.nConfMine, floor.nConfTheirs, vCoins,
                                                                   setShared, nShared, &amounts);
                    wallet.pCoinSelectionRandom = nullptr;
                    ASSERT_EQ(fWallet, fPlain);
                    ASSERT_EQ(fShared, fPlain);
                    if (fPlain) {
                        ASSERT_EQ(setWallet, setPlain);
                        EXPECT_EQ(nWallet, nPlain);
                        ASSERT_EQ(setShared, setPlain);
                        EXPECT_EQ(nShared, nPlain);
                    }
                    // As many draws taken: what draws next sees the same sequence.
                    const uint32_t nNextPlain = randPlain.Flip();
                    EXPECT_EQ(randWallet.Flip(), nNextPlain);
                    EXPECT_EQ(randShared.Flip(), nNextPlain);
                }
            }
        }
    }
}

namespace {

/** No shuffle (each coin swapped with itself), flips from a seeded sequence. */
class UnshuffledSelectionRandom : public CCoinSelectionRandom
{
public:
    explicit UnshuffledSelectionRandom(uint32_t nSeed) : gen(nSeed) {}
    int RandInt(int nMax) override { return nMax > 0 ? nMax - 1 : 0; }
    void SeedFlips() override {}
    uint32_t Flip() override { return gen(); }

private:
    std::mt19937 gen;
};

} // namespace

TEST(WalletCoinSelectionTest, CoinsInAnOrderTheSortSplitsBadlyAreChosenAsThePlainSelectionChoseThem)
{
    // The selection orders coins by amount only at the places it takes, and stops where the
    // sort would heap sort a range (a median of three that keeps splitting badly): there the
    // whole sort is made. Coins left unshuffled in an organ pipe of amounts lead the sort there.
    const size_t nCoins = 3000;
    // The order the coins reach the sort in: that of a sort of equal keys (all coins are of one
    // kind), so amount k of the pipe goes to the coin that order puts at place k.
    std::vector<std::pair<bool, uint32_t>> vEqual(nCoins);
    for (size_t k = 0; k < nCoins; k++)
        vEqual[k] = std::make_pair(false, (uint32_t)k);
    std::sort(vEqual.begin(), vEqual.end(),
              [](const std::pair<bool, uint32_t>& a, const std::pair<bool, uint32_t>& b) { return !a.first && b.first; });
    std::vector<CAmount> vValue(nCoins);
    for (size_t k = 0; k < nCoins; k++)
        vValue[vEqual[k].second] = (CAmount)(10000 + std::min(k, nCoins - k) * 3);
    CoinBox box;
    for (size_t i = 0; i < nCoins; i++)
        box.Add(Coin(vValue[i]));
    for (CAmount nTarget : {(CAmount)123457, (CAmount)(COIN / 100 + 1), (CAmount)4000000}) {
        for (uint32_t nSeed : {5u, 9u}) {
            SCOPED_TRACE(testing::Message() << "target " << nTarget << ", seed " << nSeed);
            UnshuffledSelectionRandom randPlain(nSeed), randWallet(nSeed);
            CoinSet setPlain, setWallet;
            CAmount nPlain = -1, nWallet = -1;
            ASSERT_TRUE(PlainSelectCoinsMinConf(nTarget, 1, 6, box.vCoins, setPlain, nPlain, randPlain));
            box.wallet.pCoinSelectionRandom = &randWallet;
            const bool fWallet = box.wallet.SelectCoinsMinConf(nTarget, 1, 6, box.vCoins, setWallet, nWallet);
            box.wallet.pCoinSelectionRandom = nullptr;
            ASSERT_TRUE(fWallet);
            EXPECT_EQ(setWallet, setPlain);
            EXPECT_EQ(nWallet, nPlain);
        }
    }
}

TEST(WalletCoinSelectionTest, OutputTextPriorityAndDenominationOrder)
{
    CoinBox box;
    {
        ScopedDenominations denoms;
        box.Add(Coin(DENOM_1));
        box.Add(Coin(5 * COIN + 1));
        box.Add(Coin(COIN / 2));
        EXPECT_EQ(box.vCoins[0].Priority(), 10000);
        EXPECT_EQ(box.vCoins[1].Priority(), -5);
        EXPECT_EQ(box.vCoins[2].Priority(), 20000);
        EXPECT_TRUE(less_then_denom(box.vCoins[1], box.vCoins[0]));
        EXPECT_FALSE(less_then_denom(box.vCoins[0], box.vCoins[1]));
        EXPECT_TRUE(box.wallet.IsDenominatedAmount(DENOM_1));
    }
    // Without denominations nothing is ordered before anything else.
    EXPECT_FALSE(less_then_denom(box.vCoins[1], box.vCoins[0]));
    EXPECT_EQ(box.vCoins[1].ToString(),
              strprintf("COutput(%s, 0, 6) [5.00000001]", box.vTx[1]->GetHash().ToString()));
    for (CAmount n : {20 * COIN, 30 * COIN, 40 * COIN})
        EXPECT_TRUE(box.wallet.IsCollateralAmount(n));
    for (CAmount n : {10 * COIN, 50 * COIN, 20 * COIN + 1})
        EXPECT_FALSE(box.wallet.IsCollateralAmount(n));
}

TEST(WalletCoinSelectionTest, CoinControlAndLockedCoins)
{
    CCoinControl control;
    EXPECT_TRUE(boost::get<CNoDestination>(&control.destChange) != nullptr);
    EXPECT_TRUE(control.useVeilmix);
    EXPECT_FALSE(control.useFlashlock);
    EXPECT_FALSE(control.fSplitBlock);
    EXPECT_EQ(control.nSplitBlock, 1);
    EXPECT_FALSE(control.fAllowOtherInputs);
    EXPECT_FALSE(control.fAllowWatchOnly);
    EXPECT_FALSE(control.HasSelected());
    const uint256 hash = uint256(1);
    control.Select(COutPoint(hash, 2));
    control.Select(COutPoint(hash, 1));
    EXPECT_TRUE(control.IsSelected(hash, 1));
    EXPECT_FALSE(control.IsSelected(hash, 0));
    std::vector<COutPoint> v;
    control.ListSelected(v);
    ASSERT_EQ(v.size(), 2u);
    EXPECT_EQ(v[0].n, 1u);
    control.UnSelect(COutPoint(hash, 1));
    EXPECT_FALSE(control.IsSelected(hash, 1));
    control.UnSelectAll();
    EXPECT_FALSE(control.HasSelected());

    CWallet wallet;
    wallet.LockCoin(COutPoint(hash, 3));
    wallet.LockCoin(COutPoint(hash, 0));
    EXPECT_TRUE(wallet.IsLockedCoin(hash, 3));
    std::vector<COutPoint> vLocked;
    vLocked.push_back(COutPoint(uint256(2), 9));
    wallet.ListLockedCoins(vLocked);
    ASSERT_EQ(vLocked.size(), 3u);
    EXPECT_EQ(vLocked[1], COutPoint(hash, 0));
    wallet.UnlockCoin(COutPoint(hash, 3));
    EXPECT_FALSE(wallet.IsLockedCoin(hash, 3));
    wallet.UnlockAllCoins();
    EXPECT_FALSE(wallet.IsLockedCoin(hash, 0));
}

namespace {

/** Fee settings and the relay rate, restored on destruction. */
class ScopedFeeSettings
{
public:
    ScopedFeeSettings()
        : payTxFeeSaved(payTxFee), minTxFeeSaved(CWallet::minTxFee), minRelayTxFeeSaved(::minRelayTxFee),
          maxTxFeeSaved(maxTxFee), fPayAtLeastSaved(fPayAtLeastCustomFee), fSendFreeSaved(fSendFreeTransactions),
          bSpendZeroConfSaved(bSpendZeroConfChange)
    {
    }
    ~ScopedFeeSettings()
    {
        payTxFee = payTxFeeSaved;
        CWallet::minTxFee = minTxFeeSaved;
        ::minRelayTxFee = minRelayTxFeeSaved;
        maxTxFee = maxTxFeeSaved;
        fPayAtLeastCustomFee = fPayAtLeastSaved;
        fSendFreeTransactions = fSendFreeSaved;
        bSpendZeroConfChange = bSpendZeroConfSaved;
    }

private:
    CFeeRate payTxFeeSaved, minTxFeeSaved, minRelayTxFeeSaved;
    CAmount maxTxFeeSaved;
    bool fPayAtLeastSaved, fSendFreeSaved, bSpendZeroConfSaved;
};

} // namespace

TEST(WalletFeeTest, MinimumFeeFollowsThePolicy)
{
    ScopedFeeSettings saved;
    CTxMemPool pool(CFeeRate(0));
    // No fixed rate and no estimate: the wallet minimum.
    payTxFee = CFeeRate(0);
    EXPECT_EQ(CWallet::GetMinimumFee(250, 1, pool), 2500);
    // A fixed rate is paid for at least a kilobyte.
    payTxFee = CFeeRate(40000);
    EXPECT_EQ(CWallet::GetMinimumFee(250, 1, pool), 40000);
    EXPECT_EQ(CWallet::GetMinimumFee(2000, 1, pool), 80000);
    fPayAtLeastCustomFee = false;
    EXPECT_EQ(CWallet::GetMinimumFee(250, 1, pool), 10000);
    // Never below the relay minimum, never above the cap.
    payTxFee = CFeeRate(1000);
    EXPECT_EQ(CWallet::GetMinimumFee(1000, 1, pool), 10000);
    payTxFee = CFeeRate(0);
    maxTxFee = 3000;
    EXPECT_EQ(CWallet::GetMinimumFee(1000, 1, pool), 3000);
}

TEST(WalletFeeTest, DustRuleAtTheBoundary)
{
    ScopedFeeSettings saved;
    ::minRelayTxFee = CFeeRate(10000);
    const CScript script = GetScriptForDestination(CKeyID(uint160()));
    // 8 value bytes, 1 length byte and 25 script bytes, plus 148 for the spending input.
    const CAmount nThreshold = 3 * ::minRelayTxFee.GetFee(8 + 1 + 25 + 148);
    EXPECT_FALSE(CTxOut(nThreshold, script).IsDust(::minRelayTxFee));
    EXPECT_TRUE(CTxOut(nThreshold - 1, script).IsDust(::minRelayTxFee));
    EXPECT_EQ(nThreshold, 5460);
}

//
// On a harness chain
//

namespace {

/** Empties the process-wide memory pool. */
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

class WalletSendChainTest : public ::testing::Test
{
protected:
    std::unique_ptr<CChainHarness> node;
    std::unique_ptr<MockWalletDBEnv> env;
    std::unique_ptr<CWallet> wallet;
    std::map<std::string, std::string> mapArgsSaved;
    std::unique_ptr<ScopedFeeSettings> fees;
    std::vector<CTransaction> vCoinbases;
    int64_t nTimeBestReceivedSaved = 0;

    void SetUp() override
    {
        mapArgsSaved = mapArgs;
        fees.reset(new ScopedFeeSettings());
        nTimeBestReceivedSaved = nTimeBestReceived;
        node.reset(new CChainHarness());
        mapArgs["-keypool"] = "3";
        env.reset(new MockWalletDBEnv());
        wallet.reset(new CWallet("wallet.dat"));
        bool fFirstRun = false;
        ASSERT_EQ(wallet->LoadWallet(fFirstRun), WALLET_LOAD_OK);
        RegisterValidationInterface(wallet.get());
    }

    void TearDown() override
    {
        UnregisterValidationInterface(wallet.get());
        ClearMempool();
        {
            LOCK(cs_mapRelay);
            mapRelay.clear();
            vRelayExpiration.clear();
        }
        wallet.reset();
        env.reset();
        node.reset();
        SetMockTime(0);
        nTimeBestReceived = nTimeBestReceivedSaved;
        fees.reset();
        mapArgs = mapArgsSaved;
    }

    /** Mines n blocks whose coinbases are kept, then enough blocks for them to mature. */
    void MineMatureCoinbases(int n)
    {
        for (int i = 0; i < n; i++) {
            CBlock block = node->CreateBlock();
            ASSERT_TRUE(node->ProcessBlock(block));
            vCoinbases.push_back(block.vtx[0]);
        }
        for (int i = 0; i < Params().CoinbaseMaturity() + 1; i++)
            ASSERT_TRUE(node->MineBlock());
    }

    /** A transaction spending the next kept coinbase (1 coin, needs no signature) into the outputs. */
    CMutableTransaction SpendCoinbase(const std::vector<CTxOut>& vout)
    {
        EXPECT_FALSE(vCoinbases.empty());
        CMutableTransaction tx;
        tx.vin.push_back(CTxIn(COutPoint(vCoinbases.front().GetHash(), 0)));
        vCoinbases.erase(vCoinbases.begin());
        tx.vout = vout;
        return tx;
    }

    CScript NewWalletScript()
    {
        CPubKey pubkey;
        EXPECT_TRUE(wallet->GetKeyFromPool(pubkey));
        return GetScriptForDestination(pubkey.GetID());
    }

    /** A transaction of the wallet's that a drop takes out of its block, and whether the pool takes it back. */
    struct CDropCase {
        const char* name;
        CTransaction tx;
        bool fOffered;
    };

    /** A coin stake and a coinbase, which the pool never takes, and a plain payment, which it does; each pays the wallet. */
    std::vector<CDropCase> DropCases()
    {
        MineMatureCoinbases(2);
        const CScript scriptWallet = NewWalletScript();
        CMutableTransaction txStake = SpendCoinbase({CTxOut(0, CScript()), CTxOut(COIN, scriptWallet)});
        CMutableTransaction txBase;
        txBase.vin.push_back(CTxIn());
        txBase.vin[0].scriptSig = CScript() << 4242 << OP_0;
        txBase.vout.push_back(CTxOut(COIN, scriptWallet));
        CMutableTransaction txPlain = SpendCoinbase({CTxOut(COIN - COIN / 100, scriptWallet)});
        return {
            {"coin stake", CTransaction(txStake), false},
            {"coinbase", CTransaction(txBase), false},
            {"plain transaction", CTransaction(txPlain), true},
        };
    }

    CAmount AvailableSum(std::vector<COutput>* pvCoins = nullptr)
    {
        std::vector<COutput> vCoins;
        wallet->AvailableCoins(vCoins);
        CAmount nSum = 0;
        for (const COutput& out : vCoins)
            nSum += out.Value();
        if (pvCoins)
            *pvCoins = vCoins;
        return nSum;
    }
};

CScript ForeignScript()
{
    CKey key;
    key.MakeNewKey(true);
    return GetScriptForDestination(key.GetPubKey().GetID());
}

bool InRelayMap(const uint256& hash)
{
    LOCK(cs_mapRelay);
    return mapRelay.count(CInv(MSG_TX, hash)) != 0;
}

} // namespace

TEST_F(WalletSendChainTest, CreateAndCommitPaysTheAddressAndTheChangeReturns)
{
    MineMatureCoinbases(1);
    const CScript scriptWallet = NewWalletScript();
    ASSERT_TRUE(node->MineBlock({SpendCoinbase({CTxOut(COIN / 2, scriptWallet), CTxOut(COIN / 2, scriptWallet)})}));
    ASSERT_EQ(AvailableSum(), COIN);

    const CScript scriptPayee = ForeignScript();
    CWalletTx wtx;
    CReserveKey reservekey(wallet.get());
    CAmount nFee = 0;
    std::string strFailReason;
    ASSERT_TRUE(wallet->CreateTransaction(scriptPayee, COIN * 7 / 10, wtx, reservekey, nFee, strFailReason))
        << strFailReason;
    EXPECT_TRUE(wtx.fFromMe);
    EXPECT_TRUE(wtx.fTimeReceivedIsTxTime);
    ASSERT_EQ(wtx.vin.size(), 2u);
    ASSERT_EQ(wtx.vout.size(), 2u);
    const unsigned int nBytes = ::GetSerializeSize(*(CTransaction*)&wtx, SER_NETWORK, PROTOCOL_VERSION);
    // The wallet minimum for the size; a signature a byte longer in an earlier pass may have set it.
    EXPECT_GE(nFee, CWallet::minTxFee.GetFee(nBytes));
    EXPECT_LE(nFee, CWallet::minTxFee.GetFee(nBytes + 4));

    CAmount nToPayee = 0, nChange = 0;
    for (const CTxOut& out : wtx.vout) {
        if (out.scriptPubKey == scriptPayee)
            nToPayee += out.nValue;
        else if (wallet->IsMine(out) == OWNED_SPENDABLE)
            nChange += out.nValue;
    }
    EXPECT_EQ(nToPayee, COIN * 7 / 10);
    EXPECT_EQ(nChange, COIN - COIN * 7 / 10 - nFee);

    ASSERT_TRUE(wallet->CommitTransaction(wtx, reservekey));
    EXPECT_TRUE(mempool.exists(wtx.GetHash()));
    EXPECT_TRUE(InRelayMap(wtx.GetHash()));
    EXPECT_EQ(wallet->mapWallet.count(wtx.GetHash()), 1u);

    // Once mined, only the change is left to spend.
    ASSERT_TRUE(node->MineBlock({CMutableTransaction(wtx)}));
    std::vector<COutput> vCoins;
    EXPECT_EQ(AvailableSum(&vCoins), nChange);
    ASSERT_EQ(vCoins.size(), 1u);
    EXPECT_EQ(vCoins[0].tx->GetHash(), wtx.GetHash());
    EXPECT_EQ(vCoins[0].nDepth, 1);
}

TEST_F(WalletSendChainTest, ManySmallCoinsThatWouldMakeTheTransactionTooLargeGiveWayToOneThatPays)
{
    MineMatureCoinbases(16);
    // Ten thousand coins of a thousandth each, in ten transactions of a thousand outputs.
    for (int nTx = 0; nTx < 10; nTx++) {
        std::vector<CTxOut> vout;
        for (int i = 0; i < 1000; i++)
            vout.push_back(CTxOut(COIN / 1000, NewWalletScript()));
        ASSERT_TRUE(node->MineBlock({SpendCoinbase(vout)}));
    }
    // One coin of six, from the six other coinbases.
    CMutableTransaction txLarge;
    for (int i = 0; i < 6; i++) {
        txLarge.vin.push_back(CTxIn(COutPoint(vCoinbases.front().GetHash(), 0)));
        vCoinbases.erase(vCoinbases.begin());
    }
    txLarge.vout.push_back(CTxOut(6 * COIN, NewWalletScript()));
    ASSERT_TRUE(node->MineBlock({txLarge}));
    ASSERT_EQ(AvailableSum(), 16 * COIN);

    const CScript scriptPayee = ForeignScript();
    CWalletTx wtx;
    CReserveKey reservekey(wallet.get());
    CAmount nFee = 0;
    std::string strFailReason;
    ASSERT_TRUE(wallet->CreateTransaction(scriptPayee, 5 * COIN, wtx, reservekey, nFee, strFailReason))
        << strFailReason;
    ASSERT_EQ(wtx.vin.size(), 1u);
    EXPECT_EQ(wtx.vin[0].prevout.hash, CTransaction(txLarge).GetHash());
    EXPECT_LT(::GetSerializeSize(*(CTransaction*)&wtx, SER_NETWORK, PROTOCOL_VERSION), 1000u);
    CAmount nToPayee = 0;
    for (const CTxOut& out : wtx.vout)
        if (out.scriptPubKey == scriptPayee)
            nToPayee += out.nValue;
    EXPECT_EQ(nToPayee, 5 * COIN);
    ASSERT_TRUE(wallet->CommitTransaction(wtx, reservekey));
    EXPECT_TRUE(mempool.exists(wtx.GetHash()));

    // Without a coin that pays alone, the fewest small ones do while they fit; past that the
    // send is refused as too large.
    {
        std::vector<COutput> vCoins;
        LOCK2(cs_main, wallet->cs_wallet);
        CoinSet setCoins;
        CAmount nValueIn = 0;
        ASSERT_TRUE(wallet->SelectFewestCoins(3 * COIN / 2, setCoins, nValueIn, nullptr, ALL_SPENDABLE_COINS, false));
        EXPECT_EQ(setCoins.size(), 1500u);
        EXPECT_EQ(nValueIn, 3 * COIN / 2);
        EXPECT_FALSE(wallet->SelectFewestCoins(11 * COIN, setCoins, nValueIn, nullptr, ALL_SPENDABLE_COINS, false));
    }
    CWalletTx wtxTooMany;
    CReserveKey reservekey2(wallet.get());
    EXPECT_FALSE(wallet->CreateTransaction(scriptPayee, 5 * COIN, wtxTooMany, reservekey2, nFee, strFailReason));
    EXPECT_EQ(strFailReason, _("Transaction too large"));
}

TEST_F(WalletSendChainTest, FeeWithPayTxFeeAndTheRecipientChecks)
{
    MineMatureCoinbases(1);
    const CScript scriptWallet = NewWalletScript();
    ASSERT_TRUE(node->MineBlock({SpendCoinbase({CTxOut(COIN, scriptWallet)})}));

    const CScript scriptPayee = ForeignScript();
    payTxFee = CFeeRate(50000);
    {
        CWalletTx wtx;
        CReserveKey reservekey(wallet.get());
        CAmount nFee = 0;
        std::string strFailReason;
        ASSERT_TRUE(wallet->CreateTransaction(scriptPayee, COIN / 4, wtx, reservekey, nFee, strFailReason));
        const unsigned int nBytes = ::GetSerializeSize(*(CTransaction*)&wtx, SER_NETWORK, PROTOCOL_VERSION);
        // A fixed rate is paid for at least a kilobyte.
        EXPECT_EQ(nFee, std::max<CAmount>(50000 * nBytes / 1000, 50000));
    }
    payTxFee = CFeeRate(0);

    struct {
        const char* name;
        std::vector<std::pair<CScript, CAmount>> vecSend;
        bool fCoinControl;
        const char* pszReason;
    } cases[] = {
        {"no recipients", {}, false, "Transaction amounts must be positive"},
        {"a negative total", {{scriptPayee, -1}}, false, "Transaction amounts must be positive"},
        {"a dust recipient without coin control", {{scriptPayee, 5459}}, false, "Transaction amount too small"},
        {"a dust recipient with coin control", {{scriptPayee, 5459}}, true, "Transaction amount too small"},
        {"more than the wallet holds", {{scriptPayee, 2 * COIN}}, false, "Insufficient funds."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CWalletTx wtx;
        CReserveKey reservekey(wallet.get());
        CAmount nFee = 0;
        std::string strFailReason;
        CCoinControl control;
        EXPECT_FALSE(wallet->CreateTransaction(c.vecSend, wtx, reservekey, nFee, strFailReason,
                                               c.fCoinControl ? &control : nullptr));
        EXPECT_EQ(strFailReason, c.pszReason);
    }

    // The smallest amount that is not dust passes.
    CWalletTx wtx;
    CReserveKey reservekey(wallet.get());
    CAmount nFee = 0;
    std::string strFailReason;
    CCoinControl control;
    EXPECT_TRUE(wallet->CreateTransaction(scriptPayee, 5460, wtx, reservekey, nFee, strFailReason, &control))
        << strFailReason;
}

TEST_F(WalletSendChainTest, SplitChangeDestinationAndCoinControlSelection)
{
    MineMatureCoinbases(1);
    const CScript scriptWallet = NewWalletScript();
    const CMutableTransaction funding = SpendCoinbase({CTxOut(COIN / 2, scriptWallet), CTxOut(COIN / 2, scriptWallet)});
    ASSERT_TRUE(node->MineBlock({funding}));

    const CScript scriptPayee = ForeignScript();
    const CScript scriptChange = ForeignScript();
    CTxDestination destChange;
    ASSERT_TRUE(ExtractDestination(scriptChange, destChange));

    // Split in three: the last part takes the remainder; change goes where coin control says.
    CCoinControl control;
    control.fSplitBlock = true;
    control.nSplitBlock = 3;
    control.destChange = destChange;
    CWalletTx wtx;
    CReserveKey reservekey(wallet.get());
    CAmount nFee = 0;
    std::string strFailReason;
    ASSERT_TRUE(wallet->CreateTransaction(scriptPayee, 10 * CENT + 1, wtx, reservekey, nFee, strFailReason, &control))
        << strFailReason;
    std::vector<CAmount> vPaid;
    CAmount nToChange = 0;
    for (const CTxOut& out : wtx.vout) {
        if (out.scriptPubKey == scriptPayee)
            vPaid.push_back(out.nValue);
        if (out.scriptPubKey == scriptChange)
            nToChange += out.nValue;
    }
    EXPECT_EQ(vPaid, (std::vector<CAmount>{3333333, 3333333, 3333335}));
    EXPECT_EQ(nToChange, COIN / 2 - (10 * CENT + 1) - nFee);

    // Only the selected coin is used, and it does not cover more than itself.
    CCoinControl selected;
    selected.Select(COutPoint(CTransaction(funding).GetHash(), 1));
    CWalletTx wtxSelected;
    ASSERT_TRUE(wallet->CreateTransaction(scriptPayee, COIN / 4, wtxSelected, reservekey, nFee, strFailReason, &selected));
    ASSERT_EQ(wtxSelected.vin.size(), 1u);
    EXPECT_EQ(wtxSelected.vin[0].prevout.n, 1u);
    EXPECT_FALSE(wallet->CreateTransaction(scriptPayee, COIN * 6 / 10, wtxSelected, reservekey, nFee, strFailReason,
                                           &selected));
    EXPECT_EQ(strFailReason, "Insufficient funds.");

    // A locked coin is not spent.
    wallet->LockCoin(COutPoint(CTransaction(funding).GetHash(), 0));
    std::vector<COutput> vCoins;
    wallet->AvailableCoins(vCoins);
    ASSERT_EQ(vCoins.size(), 1u);
    EXPECT_EQ(vCoins[0].i, 1);
}

namespace {

/** A key from a fixed secret of 32 equal bytes, so a wallet made of it is the same in every run. */
CKey FixedKey(unsigned char chSecret)
{
    const std::vector<unsigned char> vchSecret(32, chSecret);
    CKey key;
    key.SetFromBytes(vchSecret.begin(), vchSecret.end(), true);
    return key;
}

CScript PayToKeyScript(const CKey& key) { return CScript() << ToByteVector(key.GetPubKey()) << OP_CHECKSIG; }

} // namespace

TEST_F(WalletSendChainTest, ASendFromAFixedWalletMakesAFixedTransaction)
{
    // Forty coins of two fixed keys, by key hash and by key, and two mixing denominations, in
    // one transaction; a fixed payee, change destination and random sequence (the selection's
    // and the change's place).
    ScopedDenominations denoms;
    MineMatureCoinbases(1);
    const CKey keyHash = FixedKey(0x11), keyDirect = FixedKey(0x22);
    ASSERT_TRUE(wallet->AddKeyPubKey(keyHash, keyHash.GetPubKey()));
    ASSERT_TRUE(wallet->AddKeyPubKey(keyDirect, keyDirect.GetPubKey()));
    std::vector<CTxOut> vout;
    for (int k = 0; k < 40; k++)
        vout.push_back(CTxOut(200000 + k * 7919, k % 4 == 3 ? PayToKeyScript(keyDirect)
                                                             : GetScriptForDestination(keyHash.GetPubKey().GetID())));
    vout.insert(vout.begin() + 5, CTxOut(COIN / 10 + 100, GetScriptForDestination(keyHash.GetPubKey().GetID())));
    vout.insert(vout.begin() + 17, CTxOut(COIN / 10 + 100, PayToKeyScript(keyDirect)));
    const CMutableTransaction funding = SpendCoinbase(vout);
    ASSERT_TRUE(node->MineBlock({funding}));
    const CScript scriptPayee = GetScriptForDestination(FixedKey(0x33).GetPubKey().GetID());
    CCoinControl control;
    control.destChange = keyHash.GetPubKey().GetID();

    struct SendCase {
        uint32_t nSeed;
        CAmount nValue;
        const char* pszInputs;
        CAmount nFee;
        const char* pszTxid;
    };
    const std::vector<SendCase> cases = {
        {11, 3 * CENT, "24 27 28 30 35 36 38 39 41", 15990,
         "0ed3f5d798bec2534a47c7138d1a49afd9f4ee1031d938144762fb8da85b80a7"},
        {12, 3 * CENT, "12 31 32 33 34 35 39 40 41", 16310,
         "0c4a21a4ea270e07dbb5f3644491d84ac7f64e2b3f3f4400cbfa648656b52ea0"},
        {13, 7 * CENT, "2 8 10 14 18 20 22 25 29 31 32 33 34 35 36 37 38 39 40 41", 29710,
         "95d12886a31fc66932f96850135776d91c6dcb0fe3f3466ec62ac9ea3a9261ac"},
        {14, CENT / 2, "3 26 27 40", 6350, "ce9e5f1290f395e3d7496ad97620c276f17aa6756c1684e7ae89832fcd40c601"},
        // More than the plain coins hold: a denomination is taken too.
        {15, 20 * CENT, "1 3 5 7 10 11 12 13 16 18 20 21 22 23 25 26 27 29 30 31 32 33 34 35 36 37 38 39 40 41", 41970,
         "2347c2bf9057e72253bb59b667849c5e08f157cda7c737831c85ee268963ec4f"},
    };
    for (const SendCase& c : cases) {
        SCOPED_TRACE(c.nSeed);
        SeededSelectionRandom rand(c.nSeed);
        wallet->pCoinSelectionRandom = &rand;
        CWalletTx wtx;
        CReserveKey reservekey(wallet.get());
        CAmount nFee = 0;
        std::string strFailReason;
        const bool fCreated = wallet->CreateTransaction(scriptPayee, c.nValue, wtx, reservekey, nFee, strFailReason, &control);
        wallet->pCoinSelectionRandom = nullptr;
        ASSERT_TRUE(fCreated) << strFailReason;
        std::string strInputs;
        for (const CTxIn& txin : wtx.vin) {
            EXPECT_EQ(txin.prevout.hash, CTransaction(funding).GetHash());
            strInputs += strprintf("%s%u", strInputs.empty() ? "" : " ", txin.prevout.n);
        }
        EXPECT_EQ(strInputs, c.pszInputs);
        EXPECT_EQ(nFee, c.nFee);
        // The identity covers every byte: the outputs, their order and each signature.
        EXPECT_EQ(wtx.GetHash().ToString(), c.pszTxid);
    }
}

TEST_F(WalletSendChainTest, AKeyThatDoesNotMatchItsCoinIsRefusedAtSigning)
{
    MineMatureCoinbases(1);
    // The store holds a key under another key's id: the coins of that id look spendable, but
    // what the key signs cannot spend them, by key hash nor by key.
    const CKey keyWrong = FixedKey(0x44), keyNamed = FixedKey(0x55);
    ASSERT_TRUE(wallet->AddKeyPubKey(keyWrong, keyNamed.GetPubKey()));
    const CMutableTransaction funding = SpendCoinbase({CTxOut(COIN / 2, GetScriptForDestination(keyNamed.GetPubKey().GetID())),
                                                       CTxOut(COIN / 2, PayToKeyScript(keyNamed))});
    ASSERT_TRUE(node->MineBlock({funding}));
    ASSERT_EQ(AvailableSum(), COIN);

    for (unsigned int n = 0; n < 2; n++) {
        SCOPED_TRACE(n == 0 ? "by key hash" : "by key");
        CCoinControl control;
        control.Select(COutPoint(CTransaction(funding).GetHash(), n));
        control.destChange = keyWrong.GetPubKey().GetID();
        CWalletTx wtx;
        CReserveKey reservekey(wallet.get());
        CAmount nFee = 0;
        std::string strFailReason;
        EXPECT_FALSE(wallet->CreateTransaction(ForeignScript(), COIN / 4, wtx, reservekey, nFee, strFailReason, &control));
        EXPECT_EQ(strFailReason, _("Signing transaction failed"));
    }
}

namespace {

/**
 * The listed coins of the wallet, sorted, as "index:s" (spendable) or "index:w" (watched) for
 * outputs of hashFunding and "other:index:..." for outputs of any other transaction.
 */
std::string ListedCoins(CWallet& wallet, const uint256& hashFunding)
{
    std::vector<COutput> vCoins;
    wallet.AvailableCoins(vCoins);
    std::vector<std::string> vListed;
    for (const COutput& out : vCoins)
        vListed.push_back(strprintf("%s%d:%s", out.tx->GetHash() == hashFunding ? "" : "other:", out.i,
                                    out.fSpendable ? "s" : "w"));
    std::sort(vListed.begin(), vListed.end());
    std::string str;
    for (const std::string& listed : vListed)
        str += (str.empty() ? "" : " ") + listed;
    return str;
}

} // namespace

TEST_F(WalletSendChainTest, TheListedCoinsFollowEveryChangeOfTheKeysAndScripts)
{
    // One transaction pays a held key, then a key, a watched script and a redeem script that
    // come to the wallet only after the coins did.
    MineMatureCoinbases(1);
    const CKey keyHeld = FixedKey(0x61), keyLater = FixedKey(0x62), keyWatched = FixedKey(0x63);
    ASSERT_TRUE(wallet->AddKeyPubKey(keyHeld, keyHeld.GetPubKey()));
    const CScript scriptWatched = GetScriptForDestination(keyWatched.GetPubKey().GetID());
    const CScript scriptRedeem = PayToKeyScript(keyHeld);
    const CMutableTransaction funding = SpendCoinbase({CTxOut(COIN / 8, GetScriptForDestination(keyHeld.GetPubKey().GetID())),
                                                       CTxOut(COIN / 8, GetScriptForDestination(keyLater.GetPubKey().GetID())),
                                                       CTxOut(COIN / 8, scriptWatched),
                                                       CTxOut(COIN / 8, GetScriptForDestination(CScriptID(scriptRedeem))),
                                                       CTxOut(COIN / 8, PayToKeyScript(keyLater))});
    ASSERT_TRUE(node->MineBlock({funding}));
    const uint256 hashFunding = CTransaction(funding).GetHash();
    EXPECT_EQ(ListedCoins(*wallet, hashFunding), "0:s");

    const std::vector<std::pair<std::function<bool()>, std::string>> steps = {
        {[&] { return wallet->AddKeyPubKey(keyLater, keyLater.GetPubKey()); }, "0:s 1:s 4:s"},
        {[&] { return wallet->AddWatchOnly(scriptWatched); }, "0:s 1:s 2:w 4:s"},
        {[&] { return wallet->AddCScript(scriptRedeem); }, "0:s 1:s 2:w 3:s 4:s"},
        {[&] { return wallet->RemoveWatchOnly(scriptWatched); }, "0:s 1:s 3:s 4:s"},
        // Held as a key now, no longer watched.
        {[&] { return wallet->AddWatchOnly(scriptWatched) && wallet->AddKeyPubKey(keyWatched, keyWatched.GetPubKey()); },
         "0:s 1:s 2:s 3:s 4:s"},
        // Encrypted and locked, every key is still the wallet's.
        {[&] { return wallet->EncryptWallet(SecureString("send speed")) && wallet->Lock(); }, "0:s 1:s 2:s 3:s 4:s"},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.second);
        ASSERT_TRUE(step.first());
        EXPECT_EQ(ListedCoins(*wallet, hashFunding), step.second);
    }
}

TEST_F(WalletSendChainTest, ASpendTakesItsCoinsOffTheListUntilItLeavesThePool)
{
    MineMatureCoinbases(1);
    const CScript scriptWallet = NewWalletScript();
    const CMutableTransaction funding = SpendCoinbase({CTxOut(COIN / 2, scriptWallet), CTxOut(COIN / 2, scriptWallet)});
    ASSERT_TRUE(node->MineBlock({funding}));
    const uint256 hashFunding = CTransaction(funding).GetHash();
    EXPECT_EQ(ListedCoins(*wallet, hashFunding), "0:s 1:s");

    CCoinControl control;
    control.Select(COutPoint(CTransaction(funding).GetHash(), 1));
    CWalletTx wtx;
    CReserveKey reservekey(wallet.get());
    CAmount nFee = 0;
    std::string strFailReason;
    ASSERT_TRUE(wallet->CreateTransaction(ForeignScript(), COIN / 4, wtx, reservekey, nFee, strFailReason, &control))
        << strFailReason;
    // Made but not sent, the coin is still there.
    EXPECT_EQ(ListedCoins(*wallet, hashFunding), "0:s 1:s");
    ASSERT_TRUE(wallet->CommitTransaction(wtx, reservekey));
    // Spent, and the change of the wallet's own send in the pool takes its place.
    unsigned int nChange = 0;
    while (nChange < wtx.vout.size() && wallet->IsMine(wtx.vout[nChange]) != OWNED_SPENDABLE)
        nChange++;
    ASSERT_LT(nChange, wtx.vout.size());
    const std::string strChange = strprintf("other:%u:s", nChange);
    EXPECT_EQ(ListedCoins(*wallet, hashFunding), "0:s " + strChange);

    // A spend that is neither in a block nor in the pool does not hold the coin.
    std::list<CTransaction> removed;
    mempool.remove(wtx, removed, true);
    EXPECT_EQ(ListedCoins(*wallet, hashFunding), "0:s 1:s");
}

TEST_F(WalletSendChainTest, TheCoinsListedFromTheKeptJudgementsAreThoseOfAWalkAfterEveryChange)
{
    MineMatureCoinbases(3);
    const CScript scriptWallet = NewWalletScript();
    CKey keyWatched;
    keyWatched.MakeNewKey(true);
    const CScript scriptWatched = GetScriptForDestination(keyWatched.GetPubKey().GetID());
    auto listing = [](const std::vector<COutput>& vCoins) {
        std::string str;
        for (const COutput& out : vCoins)
            str += strprintf("%s:%d:%d:%d:%d:%d ", out.tx->GetHash().ToString().substr(0, 8), out.i, out.nDepth,
                             out.fSpendable, out.fFromMe, out.nValue);
        return str;
    };
    // Every call's arguments that the kept judgements leave to the call, against the walk over
    // every transaction that AvailableCoins made before.
    auto expectAsTheWalk = [&](const std::string& strAfter) {
        CCoinControl controlWatch;
        controlWatch.fAllowWatchOnly = true;
        for (const bool fOnlyConfirmed : {true, false}) {
            for (const bool fUseIX : {false, true}) {
                for (const CCoinControl* pcontrol : {(const CCoinControl*)nullptr, (const CCoinControl*)&controlWatch}) {
                    std::vector<COutput> vListed, vWalked;
                    wallet->AvailableCoins(vListed, fOnlyConfirmed, pcontrol, false, ALL_SPENDABLE_COINS, fUseIX);
                    {
                        LOCK2(cs_main, wallet->cs_wallet);
                        for (const std::pair<const uint256, CWalletTx>& item : wallet->mapWallet)
                            wallet->AvailableCoinsOf(item.first, item.second, vWalked, fOnlyConfirmed, pcontrol, false,
                                                     ALL_SPENDABLE_COINS, fUseIX);
                    }
                    EXPECT_EQ(listing(vListed), listing(vWalked))
                        << "after " << strAfter << ", confirmed only " << fOnlyConfirmed << ", instant lock " << fUseIX
                        << ", watch-only " << (pcontrol != nullptr);
                }
            }
        }
    };

    CMutableTransaction funding;
    CWalletTx wtxSend;
    // Whether the kept judgements must be carried over the step, must be made afresh, or may be either.
    enum class Judged { Kept, Afresh, Either };
    struct Step {
        const char* pszName;
        Judged judged;
        std::function<void()> fn;
    };
    const std::vector<Step> steps = {
        {"payments in a block", Judged::Afresh, [&] {
             funding = SpendCoinbase({CTxOut(COIN / 4, scriptWallet), CTxOut(COIN / 4, scriptWallet),
                                      CTxOut(COIN / 4, scriptWatched)});
             ASSERT_TRUE(node->MineBlock({funding}));
         }},
        {"the next block", Judged::Kept, [&] { ASSERT_TRUE(node->MineBlock()); }},
        {"five more blocks", Judged::Kept, [&] {
             for (int i = 0; i < 5; i++)
                 ASSERT_TRUE(node->MineBlock());
         }},
        {"a coinbase of the wallet's", Judged::Afresh, [&] {
             node->scriptCoinbase = scriptWallet;
             const bool fMined = node->MineBlock();
             node->scriptCoinbase.clear();
             ASSERT_TRUE(fMined);
         }},
        {"seven blocks", Judged::Kept, [&] {
             for (int i = 0; i < 7; i++)
                 ASSERT_TRUE(node->MineBlock());
         }},
        // Judged afresh while the coinbase is deep but not mature.
        {"a watched script", Judged::Afresh, [&] { ASSERT_TRUE(wallet->AddWatchOnly(scriptWatched)); }},
        // It matures on the way, with no change of the wallet.
        {"the blocks to the coinbase's maturity", Judged::Kept, [&] {
             for (int i = 8; i <= Params().CoinbaseMaturity() + 1; i++) {
                 ASSERT_TRUE(node->MineBlock());
                 if (i + 2 >= Params().CoinbaseMaturity())
                     expectAsTheWalk("block " + std::to_string(i) + " after the coinbase");
             }
         }},
        {"a locked coin", Judged::Either, [&] { wallet->LockCoin(COutPoint(CTransaction(funding).GetHash(), 0)); }},
        {"a send in the pool", Judged::Afresh, [&] {
             CReserveKey reservekey(wallet.get());
             CAmount nFee = 0;
             std::string strFailReason;
             ASSERT_TRUE(wallet->CreateTransaction(ForeignScript(), COIN / 10, wtxSend, reservekey, nFee, strFailReason))
                 << strFailReason;
             ASSERT_TRUE(wallet->CommitTransaction(wtxSend, reservekey));
         }},
        {"the send out of the pool", Judged::Kept, [&] {
             std::list<CTransaction> removed;
             mempool.remove(wtxSend, removed, true);
         }},
        {"a block while the send is in no pool", Judged::Kept, [&] { ASSERT_TRUE(node->MineBlock()); }},
        {"the send back in the pool", Judged::Either, [&] {
             LOCK(cs_main);
             ASSERT_TRUE(wtxSend.AcceptToMemoryPool(false, true, false));
         }},
        {"the send in a block", Judged::Afresh, [&] { ASSERT_TRUE(node->MineBlock({CMutableTransaction(wtxSend)})); }},
        {"two blocks", Judged::Kept, [&] {
             for (int i = 0; i < 2; i++)
                 ASSERT_TRUE(node->MineBlock());
         }},
        // Only the two empty blocks leave the chain, yet every depth is another.
        {"a longer branch from below them", Judged::Afresh, [&] {
             for (CBlock& block : node->CreateBranch(node->Tip()->pprev->pprev, 3))
                 ASSERT_TRUE(node->ProcessBlock(block));
             ASSERT_EQ(node->Tip()->nHeight, 3 + node->Tip()->pprev->pprev->pprev->nHeight);
         }},
        {"the coin unlocked", Judged::Either, [&] { wallet->UnlockAllCoins(); }},
        {"the watched key", Judged::Afresh, [&] { ASSERT_TRUE(wallet->AddKeyPubKey(keyWatched, keyWatched.GetPubKey())); }},
    };
    expectAsTheWalk("nothing");
    for (const Step& step : steps) {
        SCOPED_TRACE(step.pszName);
        const uint64_t nRebuildsBefore = wallet->kept.coins.nRebuilds;
        step.fn();
        expectAsTheWalk(step.pszName);
        const uint64_t nRebuilds = wallet->kept.coins.nRebuilds - nRebuildsBefore;
        if (step.judged == Judged::Kept) {
            EXPECT_EQ(nRebuilds, 0u);
        } else if (step.judged == Judged::Afresh) {
            EXPECT_GE(nRebuilds, 1u);
        }
    }
}

TEST_F(WalletSendChainTest, ChangeTooSmallToKeepGoesToTheFee)
{
    MineMatureCoinbases(1);
    const CScript scriptWallet = NewWalletScript();
    ASSERT_TRUE(node->MineBlock({SpendCoinbase({CTxOut(COIN, scriptWallet)})}));

    // One input and one output of a pay-to-key-hash spend: leave 1000 quibs above the fee.
    const CScript scriptPayee = ForeignScript();
    CWalletTx wtx;
    CReserveKey reservekey(wallet.get());
    CAmount nFee = 0;
    std::string strFailReason;
    ASSERT_TRUE(wallet->TopUpKeyPool());
    const size_t nPool = wallet->setKeyPool.size();
    ASSERT_TRUE(wallet->CreateTransaction(scriptPayee, COIN - 3000, wtx, reservekey, nFee, strFailReason));
    ASSERT_EQ(wtx.vout.size(), 1u);
    EXPECT_EQ(wtx.vout[0].scriptPubKey, scriptPayee);
    EXPECT_EQ(nFee, 3000);
    // The key reserved for the change went back to the pool.
    EXPECT_EQ(wallet->setKeyPool.size(), nPool);
}

TEST_F(WalletSendChainTest, AFailedStoreRefusesTheCommit)
{
    MineMatureCoinbases(1);
    const CScript scriptWallet = NewWalletScript();
    ASSERT_TRUE(node->MineBlock({SpendCoinbase({CTxOut(COIN, scriptWallet)})}));

    CWalletTx wtx;
    CReserveKey reservekey(wallet.get());
    CAmount nFee = 0;
    std::string strFailReason;
    ASSERT_TRUE(wallet->CreateTransaction(ForeignScript(), COIN / 2, wtx, reservekey, nFee, strFailReason));

    // A wallet file that refuses every write.
    const std::string strFile = wallet->strWalletFile;
    wallet->strWalletFile = "";
    EXPECT_FALSE(wallet->CommitTransaction(wtx, reservekey));
    wallet->strWalletFile = strFile;
    EXPECT_FALSE(mempool.exists(wtx.GetHash()));
    EXPECT_FALSE(InRelayMap(wtx.GetHash()));
    // Nothing of it is left: the coin is still there to spend.
    EXPECT_EQ(wallet->mapWallet.count(wtx.GetHash()), 0u);
    EXPECT_EQ(AvailableSum(), COIN);
}

TEST_F(WalletSendChainTest, AMemoryPoolRefusalKeepsTheTransactionInTheWallet)
{
    MineMatureCoinbases(1);
    const CScript scriptWallet = NewWalletScript();
    ASSERT_TRUE(node->MineBlock({SpendCoinbase({CTxOut(COIN, scriptWallet)})}));

    // Both are made from the same coin; the pool takes only the first.
    CWalletTx wtxFirst, wtxSecond;
    CReserveKey reservekey(wallet.get());
    CAmount nFee = 0;
    std::string strFailReason;
    ASSERT_TRUE(wallet->CreateTransaction(ForeignScript(), COIN / 2, wtxFirst, reservekey, nFee, strFailReason));
    CReserveKey reservekey2(wallet.get());
    ASSERT_TRUE(wallet->CreateTransaction(ForeignScript(), COIN / 3, wtxSecond, reservekey2, nFee, strFailReason));
    ASSERT_EQ(wtxFirst.vin[0].prevout, wtxSecond.vin[0].prevout);
    ASSERT_TRUE(wallet->CommitTransaction(wtxFirst, reservekey));

    EXPECT_FALSE(wallet->CommitTransaction(wtxSecond, reservekey2));
    EXPECT_FALSE(mempool.exists(wtxSecond.GetHash()));
    EXPECT_FALSE(InRelayMap(wtxSecond.GetHash()));
    EXPECT_EQ(wallet->mapWallet.count(wtxSecond.GetHash()), 1u);
    CWalletDB walletdb("wallet.dat", "r");
    CWalletTx wtxStored;
    EXPECT_TRUE(walletdb.Read(std::make_pair(std::string("tx"), wtxSecond.GetHash()), wtxStored));
}

TEST_F(WalletSendChainTest, RescanAfterAKeyImportFindsAnOldPayment)
{
    MineMatureCoinbases(1);
    CKey key;
    key.MakeNewKey(true);
    const CMutableTransaction payment = SpendCoinbase({CTxOut(COIN / 3, GetScriptForDestination(key.GetPubKey().GetID()))});
    ASSERT_TRUE(node->MineBlock({payment}));
    for (int i = 0; i < 3; i++)
        ASSERT_TRUE(node->MineBlock());
    EXPECT_EQ(wallet->mapWallet.count(CTransaction(payment).GetHash()), 0u);

    std::vector<int> vProgress;
    boost::signals2::scoped_connection conn =
        wallet->ShowProgress.connect([&](const std::string& title, int n) {
            EXPECT_EQ(title, "Rescanning...");
            vProgress.push_back(n);
        });

    ASSERT_TRUE(wallet->AddKeyPubKey(key, key.GetPubKey()));
    // A first-key time after every block: nothing is read.
    wallet->nTimeFirstKey = node->Tip()->GetBlockTime() + 7201;
    EXPECT_EQ(wallet->ScanForWalletTransactions(chainActive.Genesis(), true), 0);
    EXPECT_EQ(vProgress, (std::vector<int>{0, 100}));

    wallet->nTimeFirstKey = 0;
    vProgress.clear();
    EXPECT_EQ(wallet->ScanForWalletTransactions(chainActive.Genesis(), true), 1);
    ASSERT_EQ(wallet->mapWallet.count(CTransaction(payment).GetHash()), 1u);
    EXPECT_EQ(vProgress.front(), 0);
    EXPECT_EQ(vProgress.back(), 100);
    EXPECT_EQ(AvailableSum(), COIN / 3);

    // From no block: only the start and the end are reported.
    vProgress.clear();
    EXPECT_EQ(wallet->ScanForWalletTransactions(nullptr, true), 0);
    EXPECT_EQ(vProgress, (std::vector<int>{0, 100}));
}

TEST_F(WalletSendChainTest, ARescanThatCannotReadABlockStopsWithAnError)
{
    MineMatureCoinbases(1);
    const boost::filesystem::path pathBlocks = GetBlockPosFilename(CDiskBlockPos(0, 0), "blk");
    const boost::filesystem::path pathAside = pathBlocks.string() + ".aside";
    boost::filesystem::rename(pathBlocks, pathAside);
    std::vector<int> vProgress;
    boost::signals2::scoped_connection conn =
        wallet->ShowProgress.connect([&](const std::string&, int n) { vProgress.push_back(n); });
    const int nResult = wallet->ScanForWalletTransactions(chainActive.Genesis(), true);
    boost::filesystem::rename(pathAside, pathBlocks);
    EXPECT_EQ(nResult, -1);
    // The end is reported once, so that the history does not wait for it.
    ASSERT_FALSE(vProgress.empty());
    EXPECT_EQ(vProgress.front(), 0);
    EXPECT_EQ(vProgress.back(), 100);
    EXPECT_EQ(std::count(vProgress.begin(), vProgress.end(), 100), 1);
}

TEST_F(WalletSendChainTest, ARescanLeftByAnExceptionStillReportsItsEnd)
{
    MineMatureCoinbases(1);
    CKey key;
    key.MakeNewKey(true);
    const CMutableTransaction payment = SpendCoinbase({CTxOut(COIN / 3, GetScriptForDestination(key.GetPubKey().GetID()))});
    ASSERT_TRUE(node->MineBlock({payment}));
    ASSERT_TRUE(wallet->AddKeyPubKey(key, key.GetPubKey()));
    wallet->nTimeFirstKey = 0;

    std::vector<int> vProgress;
    boost::signals2::scoped_connection connProgress =
        wallet->ShowProgress.connect([&](const std::string&, int n) { vProgress.push_back(n); });
    // A listener that fails while the scan adds the payment: the scan is left by an exception.
    boost::signals2::scoped_connection connFail = wallet->NotifyTransactionChanged.connect(
        [](CWallet*, const uint256&, ChangeType) { throw std::runtime_error("listener failed"); });
    EXPECT_THROW(wallet->ScanForWalletTransactions(chainActive.Genesis(), true), std::runtime_error);
    ASSERT_FALSE(vProgress.empty());
    EXPECT_EQ(vProgress.front(), 0);
    EXPECT_EQ(vProgress.back(), 100);
    EXPECT_EQ(std::count(vProgress.begin(), vProgress.end(), 100), 1);
}

TEST_F(WalletSendChainTest, ResendFollowsItsScheduleAndTheLastBlock)
{
    MineMatureCoinbases(1);
    const CScript scriptWallet = NewWalletScript();
    ASSERT_TRUE(node->MineBlock({SpendCoinbase({CTxOut(COIN, scriptWallet)})}));
    CWalletTx wtx;
    CReserveKey reservekey(wallet.get());
    CAmount nFee = 0;
    std::string strFailReason;
    ASSERT_TRUE(wallet->CreateTransaction(ForeignScript(), COIN / 2, wtx, reservekey, nFee, strFailReason));
    ASSERT_TRUE(wallet->CommitTransaction(wtx, reservekey));
    const uint256 hash = wtx.GetHash();

    const int64_t nNow = GetTime() + 1000;
    SetMockTime(nNow);
    auto clearRelay = [] {
        LOCK(cs_mapRelay);
        mapRelay.clear();
        vRelayExpiration.clear();
    };
    clearRelay();
    CWalletTx& wtxStored = wallet->mapWallet[hash];

    // The first call only schedules, within half an hour.
    wallet->nNextResend = 0;
    wallet->nLastResend = 0;
    wallet->ResendWalletTransactions();
    EXPECT_GE(wallet->nNextResend, nNow);
    EXPECT_LT(wallet->nNextResend, nNow + 1800);
    EXPECT_FALSE(InRelayMap(hash));

    // Before the scheduled time: nothing.
    wallet->nNextResend = nNow + 100;
    SetMockTime(nNow + 50);
    wallet->ResendWalletTransactions();
    EXPECT_FALSE(InRelayMap(hash));
    EXPECT_EQ(wallet->nNextResend, nNow + 100);

    // Due, but received only 200 s before the last block arrived.
    nTimeBestReceived = nNow + 90;
    wtxStored.nTimeReceived = (unsigned int)(nNow - 110);
    SetMockTime(nNow + 100);
    wallet->ResendWalletTransactions();
    EXPECT_EQ(wallet->nLastResend, nNow + 100);
    EXPECT_FALSE(InRelayMap(hash));

    // Due again, old enough, but no block has arrived since the last resend.
    wtxStored.nTimeReceived = (unsigned int)(nNow - 400);
    wallet->nNextResend = nNow + 200;
    SetMockTime(nNow + 200);
    wallet->ResendWalletTransactions();
    EXPECT_EQ(wallet->nLastResend, nNow + 100);
    EXPECT_FALSE(InRelayMap(hash));

    // A new block: received 400 s before it and still unconfirmed, so it goes out again.
    nTimeBestReceived = nNow + 250;
    wtxStored.nTimeReceived = (unsigned int)(nNow - 150);
    wallet->nNextResend = nNow + 300;
    SetMockTime(nNow + 300);
    wallet->ResendWalletTransactions();
    EXPECT_EQ(wallet->nLastResend, nNow + 300);
    EXPECT_TRUE(InRelayMap(hash));

    // Confirmed transactions are never relayed.
    clearRelay();
    ASSERT_TRUE(node->MineBlock({CMutableTransaction(wtx)}));
    wallet->mapWallet[hash].RelayWalletTransaction("tx");
    EXPECT_FALSE(InRelayMap(hash));
}

TEST_F(WalletSendChainTest, ReacceptOffersUnconfirmedTransactionsAgain)
{
    MineMatureCoinbases(1);
    const CScript scriptWallet = NewWalletScript();
    ASSERT_TRUE(node->MineBlock({SpendCoinbase({CTxOut(COIN, scriptWallet)})}));
    CWalletTx wtx;
    CReserveKey reservekey(wallet.get());
    CAmount nFee = 0;
    std::string strFailReason;
    ASSERT_TRUE(wallet->CreateTransaction(ForeignScript(), COIN / 2, wtx, reservekey, nFee, strFailReason));
    ASSERT_TRUE(wallet->CommitTransaction(wtx, reservekey));
    ClearMempool();
    EXPECT_EQ(wallet->mapWallet[wtx.GetHash()].GetDepthInMainChain(), -1);
    wallet->ReacceptWalletTransactions();
    EXPECT_TRUE(mempool.exists(wtx.GetHash()));
}

// A payment and its child, both dropped from the pool and heard of as dropped (the child first):
// the next tip offers the parent before the child, so both are back at once.
TEST_F(WalletSendChainTest, DroppedParentAndChildAreBothBackAtTheNextTip)
{
    MineMatureCoinbases(1);
    ASSERT_TRUE(node->MineBlock({SpendCoinbase({CTxOut(COIN, NewWalletScript())})}));
    std::vector<CTransaction> vSent;
    for (int i = 0; i < 2; i++) {
        CWalletTx wtx;
        CReserveKey reservekey(wallet.get());
        CAmount nFee = 0;
        std::string strFailReason;
        ASSERT_TRUE(wallet->CreateTransaction(ForeignScript(), COIN / 4, wtx, reservekey, nFee, strFailReason)) << strFailReason;
        ASSERT_TRUE(wallet->CommitTransaction(wtx, reservekey));
        vSent.push_back(wtx);
    }
    const CTransaction& txParent = vSent[0];
    const CTransaction& txChild = vSent[1];
    ASSERT_TRUE(std::any_of(txChild.vin.begin(), txChild.vin.end(),
                            [&](const CTxIn& in) { return in.prevout.hash == txParent.GetHash(); }));
    ClearMempool();
    wallet->SyncTransaction(txChild, nullptr);
    wallet->SyncTransaction(txParent, nullptr);

    EXPECT_TRUE(wallet->ReacceptPending());
    EXPECT_TRUE(mempool.exists(txParent.GetHash()));
    EXPECT_TRUE(mempool.exists(txChild.GetHash()));
}

// The live path of a drop: a coin stake or coinbase heard of as leaving its block is not offered
// to the pool at the next tip (the pool would refuse it and log it at every tip); a plain
// transaction is.
TEST_F(WalletSendChainTest, ADropHeardLiveLeavesCoinbasesAndCoinStakesOutOfThePool)
{
    const std::vector<CDropCase> cases = DropCases();
    for (const auto& c : cases)
        wallet->SyncTransaction(c.tx, nullptr);

    const bool fPrintSaved = fPrintToConsole;
    fPrintToConsole = true;
    testing::internal::CaptureStdout();
    wallet->ReacceptPending();
    const std::string strLog = testing::internal::GetCapturedStdout();
    fPrintToConsole = fPrintSaved;
    for (const auto& c : cases) {
        {
            LOCK2(cs_main, wallet->cs_wallet);
            ASSERT_EQ(wallet->mapWallet.count(c.tx.GetHash()), 1u) << c.name;
        }
        EXPECT_EQ(mempool.exists(c.tx.GetHash()), c.fOffered) << c.name << "\n" << strLog;
    }
    EXPECT_EQ(strLog.find("as individual tx"), std::string::npos) << strLog;
}

// A salvage run's unlock sets aside an encrypted key whose record no longer decrypts: its record
// leaves the file too, so the next start does not meet it again.
TEST_F(WalletSendChainTest, AKeySetAsideAtUnlockLeavesTheFile)
{
    const SecureString strPass("set aside");
    const CPubKey pubDamaged = [&] {
        CPubKey pubkey;
        EXPECT_TRUE(wallet->GetKeyFromPool(pubkey));
        return pubkey;
    }();
    const CPubKey pubKept = [&] {
        CPubKey pubkey;
        EXPECT_TRUE(wallet->GetKeyFromPool(pubkey));
        return pubkey;
    }();
    ASSERT_TRUE(wallet->EncryptWallet(strPass));
    ASSERT_TRUE(wallet->Lock());
    {
        CWalletDB walletdb("wallet.dat");
        ASSERT_TRUE(walletdb.Exists(std::make_pair(std::string("ckey"), pubDamaged)));
        // Another ciphertext: it decrypts to no secret of this public key.
        std::vector<unsigned char> vchDamaged(48, 0x5a);
        ASSERT_TRUE(walletdb.Write(std::make_pair(std::string("ckey"), pubDamaged), vchDamaged, true));
    }
    UnregisterValidationInterface(wallet.get());
    wallet.reset(new CWallet("wallet.dat"));
    bool fFirstRun = false;
    ASSERT_EQ(wallet->LoadWallet(fFirstRun), WALLET_LOAD_OK);
    RegisterValidationInterface(wallet.get());
    wallet->fSetAsideUndecryptableKeys = true;
    const std::string strWarningSaved = strMiscWarning;
    ASSERT_TRUE(wallet->Unlock(strPass));
    strMiscWarning = strWarningSaved;

    EXPECT_FALSE(wallet->HaveKey(pubDamaged.GetID()));
    EXPECT_TRUE(wallet->HaveKey(pubKept.GetID()));
    CWalletDB walletdb("wallet.dat");
    EXPECT_FALSE(walletdb.Exists(std::make_pair(std::string("ckey"), pubDamaged)));
    EXPECT_FALSE(walletdb.Exists(std::make_pair(std::string("keymeta"), pubDamaged)));
    EXPECT_TRUE(walletdb.Exists(std::make_pair(std::string("ckey"), pubKept)));
}

TEST_F(WalletSendChainTest, ReacceptLeavesCoinbasesAndCoinStakesOutOfThePool)
{
    // Each as the wallet keeps it once its block left the chain: in no block and not in the pool.
    const std::vector<CDropCase> cases = DropCases();
    for (const auto& c : cases) {
        ASSERT_EQ(c.tx.IsCoinStake(), std::string(c.name) == "coin stake") << c.name;
        ASSERT_EQ(c.tx.IsCoinBase(), std::string(c.name) == "coinbase") << c.name;
        ASSERT_TRUE(wallet->AddToWallet(CWalletTx(wallet.get(), c.tx))) << c.name;
        LOCK2(cs_main, wallet->cs_wallet);
        ASSERT_LT(wallet->mapWallet[c.tx.GetHash()].GetDepthInMainChain(), 0) << c.name;
    }

    // The pool would refuse the first two and log it at every tip; they are not offered at all.
    const bool fPrintSaved = fPrintToConsole;
    fPrintToConsole = true;
    testing::internal::CaptureStdout();
    wallet->ReacceptWalletTransactions();
    const std::string strLog = testing::internal::GetCapturedStdout();
    fPrintToConsole = fPrintSaved;
    for (const auto& c : cases)
        EXPECT_EQ(mempool.exists(c.tx.GetHash()), c.fOffered) << c.name << "\n" << strLog;
    EXPECT_EQ(strLog.find("as individual tx"), std::string::npos) << strLog;
}

//
// Zap
//

namespace {

class WalletZapTest : public WalletNetworkTest
{
};

CWalletTx StoredTx(uint32_t nLockTime)
{
    CMutableTransaction tx;
    tx.nLockTime = nLockTime;
    tx.vout.push_back(CTxOut(COIN, CScript() << OP_TRUE));
    CWalletTx wtx{CTransaction(tx)};
    wtx.mapValue["comment"] = "kept";
    return wtx;
}

} // namespace

TEST_F(WalletZapTest, ZapRemovesTheTransactionsAndKeepsTheKeys)
{
    MockWalletDBEnv env;
    CWallet wallet("wallet.dat");
    CKey key;
    key.MakeNewKey(true);
    ASSERT_TRUE(wallet.AddKeyPubKey(key, key.GetPubKey()));
    const CWalletTx wtx1 = StoredTx(1), wtx2 = StoredTx(2);
    {
        CWalletDB walletdb("wallet.dat");
        ASSERT_TRUE(walletdb.WriteTx(wtx1.GetHash(), wtx1));
        ASSERT_TRUE(walletdb.WriteTx(wtx2.GetHash(), wtx2));
    }

    std::vector<CWalletTx> vWtx;
    ASSERT_EQ(wallet.ZapWalletTx(vWtx), WALLET_LOAD_OK);
    ASSERT_EQ(vWtx.size(), 2u);
    std::vector<uint256> vHashes{vWtx[0].GetHash(), vWtx[1].GetHash()};
    std::sort(vHashes.begin(), vHashes.end());
    std::vector<uint256> vExpected{wtx1.GetHash(), wtx2.GetHash()};
    std::sort(vExpected.begin(), vExpected.end());
    EXPECT_EQ(vHashes, vExpected);
    EXPECT_EQ(vWtx[0].mapValue["comment"], "kept");

    CWalletDB walletdb("wallet.dat");
    std::vector<uint256> vLeft;
    std::vector<CWalletTx> vWtxLeft;
    EXPECT_EQ(walletdb.FindWalletTx(&wallet, vLeft, vWtxLeft), WALLET_LOAD_OK);
    EXPECT_TRUE(vLeft.empty());
    EXPECT_TRUE(walletdb.Exists(std::make_pair(std::string("key"), key.GetPubKey())));
    EXPECT_TRUE(wallet.HaveKey(key.GetPubKey().GetID()));
}

TEST_F(WalletZapTest, AnUndecodableRecordErasesNothing)
{
    MockWalletDBEnv env;
    CWallet wallet("wallet.dat");
    const CWalletTx wtx = StoredTx(1);
    {
        CWalletDB walletdb("wallet.dat");
        ASSERT_TRUE(walletdb.WriteTx(wtx.GetHash(), wtx));
        ASSERT_TRUE(walletdb.Write(std::make_pair(std::string("tx"), uint256(255)), std::string("junk")));
    }
    std::vector<CWalletTx> vWtx;
    EXPECT_EQ(wallet.ZapWalletTx(vWtx), WALLET_LOAD_CORRUPT);
    CWalletDB walletdb("wallet.dat");
    EXPECT_TRUE(walletdb.Exists(std::make_pair(std::string("tx"), wtx.GetHash())));
}

TEST_F(WalletZapTest, ANewerFileAndAFilelessWallet)
{
    MockWalletDBEnv env;
    {
        CWalletDB walletdb("wallet.dat");
        ASSERT_TRUE(walletdb.WriteMinVersion(CLIENT_VERSION + 1));
    }
    CWallet wallet("wallet.dat");
    std::vector<CWalletTx> vWtx;
    EXPECT_EQ(wallet.ZapWalletTx(vWtx), WALLET_LOAD_TOO_NEW);

    CWallet fileless;
    EXPECT_EQ(fileless.ZapWalletTx(vWtx), WALLET_LOAD_OK);
    EXPECT_TRUE(vWtx.empty());
}
