// The kept balances and mixing figures against the wallet's walks over every transaction, under
// seeded random events on an in-process chain.

#include "qt/walletfigures.h"
#include "qt/test/walletmodel_fixture.h"

#include "blockstore.h"
#include "script/sign.h"
#include "script/standard.h"
#include "wallet_mixing.h"

#include <gtest/gtest.h>

#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace {

// Gives the test a known list of denominations and switches lite mode off, and puts both globals
// back afterwards because other tests in the same process share them.
class WalletFiguresTest : public WalletModelChainTest
{
protected:
    void SetUp() override
    {
        WalletModelChainTest::SetUp();
        // The node's start-up fills in the denominations; a test binary has none.
        vDenominationsSaved = VeilmixDenominations;
        fLiteModeSaved = fLiteMode;
        fLiteMode = false;
        VeilmixDenominations.assign(std::begin(VEILMIX_DENOMINATION_VALUES), std::end(VEILMIX_DENOMINATION_VALUES));
    }

    void TearDown() override
    {
        VeilmixDenominations = vDenominationsSaved;
        fLiteMode = fLiteModeSaved;
        WalletModelChainTest::TearDown();
    }

    /** A wallet address of a new key. */
    CScript NewWalletScript()
    {
        CPubKey pubkey;
        // A fatal assertion can only be used in a function returning void, so a failure here is
        // recorded and the script is still returned.
        EXPECT_TRUE(wallet->GetKeyFromPool(pubkey));
        return GetScriptForDestination(pubkey.GetID());
    }

    /** The wallet's unspent outputs of a denomination in active blocks. */
    std::vector<COutPoint> ConfirmedDenominated()
    {
        std::vector<COutPoint> v;
        LOCK2(cs_main, wallet->cs_wallet);
        for (const auto& item : wallet->mapWallet) {
            // Depth 0 means not yet in a block and a negative depth means in conflict with the
            // chain; both are left out.
            if (item.second.GetDepthInMainChain() < 1)
                continue;
            for (unsigned int i = 0; i < item.second.vout.size(); i++) {
                // The ownership test is for equality, so watched outputs do not count. Locked
                // coins stay in the list, which lets the lock event find them again and unlock
                // them.
                if (wallet->IsDenominatedAmount(item.second.vout[i].nValue) && !wallet->IsSpent(item.first, i) &&
                    wallet->IsMine(item.second.vout[i]) == OWNED_SPENDABLE)
                    v.emplace_back(item.first, i);
            }
        }
        return v;
    }

    /** The memory pool's transactions, mined into a block. */
    void MinePool()
    {
        // The transactions are copied while the pool is locked, and the lock is released before
        // mining, which itself changes the pool. An empty pool gives a block without payments.
        std::vector<CMutableTransaction> vtx;
        {
            LOCK(mempool.cs);
            for (const auto& entry : mempool.mapTx)
                vtx.push_back(CMutableTransaction(entry.second.GetTx()));
        }
        ASSERT_TRUE(chain->MineBlock(vtx));
    }

private:
    std::vector<CAmount> vDenominationsSaved;
    bool fLiteModeSaved = false;
};

} // namespace

TEST_F(WalletFiguresTest, KeptFiguresEqualTheWalks)
{
    // The seed changes with the clock, so runs take different paths. Each failure message carries
    // it with the list of steps; setting this value to a reported seed repeats the same draws from
    // the generator.
    const unsigned int nSeed = (unsigned int)GetTime();
    std::mt19937 rng(nSeed);
    nVeilmixRounds = 2;
    // Made once, before the first event, and updated through all the steps, so an error in
    // following a change stays visible in later comparisons. The walk it is held against starts
    // from nothing each time.
    WalletFigures kept(wallet);
    const CAmount vDenoms[] = {VEILMIX_DENOMINATION_VALUES[3], VEILMIX_DENOMINATION_VALUES[4], VEILMIX_DENOMINATION_VALUES[5]};

    std::string strSteps;
    int nDenominatedSteps = 0, nRoundSteps = 0, nImmatureSteps = 0, nWatchSteps = 0, nUnconfirmedSteps = 0;
    CScript scriptWatched;
    // Keys the wallet paid before it held them, imported later without a rescan.
    std::vector<CKey> vKeysAside;
    for (int nStep = 0; nStep < 80; nStep++) {
        // Draws 0 to 11, and each has its branch below. An event that finds nothing to work on
        // uses continue, which skips the comparison too, as the wallet has not changed since the
        // last one.
        const int nEvent = (int)(rng() % 12);
        if (nEvent == 0) {
            strSteps += "plain payment; ";
            Fund({(CAmount)(1 + rng() % 9) * COIN, vDenoms[rng() % 3]});
        } else if (nEvent == 1) {
            strSteps += "denominated payment; ";
            const CScript script = NewWalletScript();
            Fund({vDenoms[rng() % 3], vDenoms[rng() % 3]}, script);
        } else if (nEvent == 2) {
            // A mixing round: denominated coins of the wallet into the same denominations, all its own.
            std::vector<COutPoint> vCoins = ConfirmedDenominated();
            if (vCoins.empty())
                continue;
            strSteps += "mixing round; ";
            std::shuffle(vCoins.begin(), vCoins.end(), rng);
            // One coin is enough for a round and two are the most; taking the first ones after the
            // shuffle makes the choice random.
            vCoins.resize(std::min<size_t>(vCoins.size(), 2));
            CMutableTransaction mix;
            std::vector<CTransaction> vFrom;
            {
                LOCK2(cs_main, wallet->cs_wallet);
                for (const COutPoint& coin : vCoins) {
                    const CWalletTx& wtxFrom = wallet->mapWallet.at(coin.hash);
                    mix.vin.push_back(CTxIn(coin));
                    // Input i and output i carry the same amount, so the transaction pays no fee.
                    // It goes straight into a block and never has to pass through the memory pool.
                    mix.vout.push_back(CTxOut(wtxFrom.vout[coin.n].nValue, NewWalletScript()));
                    vFrom.push_back(wtxFrom);
                }
                // Signing waits for a second loop because SIGHASH_ALL covers all inputs and
                // outputs: a signature made while they were still being added would no longer
                // hold. Entry i of vFrom is the transaction that input i spends.
                for (size_t i = 0; i < mix.vin.size(); i++)
                    ASSERT_TRUE(SignSignature(*wallet, vFrom[i], mix, (unsigned int)i, SIGHASH_ALL));
            }
            ASSERT_TRUE(chain->MineBlock({mix}));
        } else if (nEvent == 3) {
            strSteps += "send; ";
            CWalletTx wtx;
            CReserveKey keyChange(wallet);
            CAmount nFee = 0;
            std::string strError;
            // Early in a run the wallet may lack the coins. A failed creation is no test failure;
            // the step simply goes on to the comparison.
            if (wallet->CreateTransaction(GetScriptForDestination(OutsideAddress().Get()), COIN / 2, wtx, keyChange, nFee, strError)) {
                ASSERT_TRUE(wallet->CommitTransaction(wtx, keyChange));
            }
        } else if (nEvent == 4) {
            strSteps += "block of the pool; ";
            MinePool();
        } else if (nEvent == 5) {
            // A block whose reward is the wallet's (immature for a while) or nobody's.
            const bool fReward = rng() % 2 == 0;
            strSteps += fReward ? "block paying the wallet; " : "empty block; ";
            chain->scriptCoinbase = fReward ? NewWalletScript() : CScript();
            ASSERT_TRUE(chain->MineBlock());
            // Set back to an empty script so that blocks mined by later events do not pay the
            // wallet.
            chain->scriptCoinbase = CScript();
        } else if (nEvent == 6) {
            std::vector<COutPoint> vCoins = ConfirmedDenominated();
            if (vCoins.empty())
                continue;
            const COutPoint coin = vCoins[rng() % vCoins.size()];
            if (wallet->IsLockedCoin(coin.hash, coin.n)) {
                strSteps += "unlock; ";
                wallet->UnlockCoin(coin);
            } else {
                strSteps += "lock; ";
                wallet->LockCoin(coin);
            }
        } else if (nEvent == 9) {
            strSteps += "payment to a watched script; ";
            // The watched script is made on first use and shared by all later events of this kind.
            // Its private key is dropped at the end of this block, so the wallet can see these
            // payments but not spend them.
            if (scriptWatched.empty()) {
                CKey key;
                key.MakeNewKey(true);
                scriptWatched = GetScriptForDestination(key.GetPubKey().GetID());
                ASSERT_TRUE(wallet->AddWatchOnly(scriptWatched));
            }
            Fund({(CAmount)(1 + rng() % 4) * COIN}, scriptWatched);
        } else if (nEvent == 10) {
            strSteps += "denomination sent to a key aside; ";
            CKey key;
            key.MakeNewKey(true);
            CWalletTx wtx;
            CReserveKey keyChange(wallet);
            CAmount nFee = 0;
            std::string strError;
            if (wallet->CreateTransaction(GetScriptForDestination(key.GetPubKey().GetID()), vDenoms[rng() % 3], wtx, keyChange, nFee, strError)) {
                ASSERT_TRUE(wallet->CommitTransaction(wtx, keyChange));
                // Only the key of a committed payment is kept, so each later import concerns an
                // output that a wallet transaction already has.
                vKeysAside.push_back(key);
            }
        } else if (nEvent == 11) {
            if (vKeysAside.empty())
                continue;
            // The wallet's transaction that paid it is looked at again, and its figures with it.
            strSteps += "key aside imported; ";
            // The key set aside last is taken first and removed, so none is imported twice.
            const CKey key = vKeysAside.back();
            vKeysAside.pop_back();
            LOCK2(cs_main, wallet->cs_wallet);
            ASSERT_TRUE(wallet->AddKeyPubKey(key, key.GetPubKey()));
            wallet->SetAddressBook(key.GetPubKey().GetID(), "imported", "receive");
        } else if (nEvent == 7) {
            // Only the global changes here, between 1 and 3, and no transaction does. The kept
            // figures must still follow, as the walk counts with the new value.
            nVeilmixRounds = 1 + (int)(rng() % 3);
            strSteps += "rounds " + std::to_string(nVeilmixRounds) + "; ";
        } else if (nEvent == 8) {
            // Two blocks on the tip's parent, the first with the tip's transactions.
            strSteps += "reorganisation; ";
            CBlock tip;
            ASSERT_TRUE(ReadBlockFromDisk(tip, chain->Tip()));
            std::vector<CMutableTransaction> vtx;
            // Starts at 1 to leave out the old coinbase; the new block gets its own.
            for (size_t i = 1; i < tip.vtx.size(); i++)
                vtx.push_back(CMutableTransaction(tip.vtx[i]));
            CBlock a = chain->CreateBlock(vtx, chain->Tip()->pprev);
            ASSERT_TRUE(chain->ProcessBlock(a));
            // Block a must be processed first, as its index entry is the parent here. With the tip
            // at height 100, a also stands at 100 and only draws level; b at 101 makes the new
            // branch longer and the chain switches to it.
            CBlock b = chain->CreateBlock({}, mapBlockIndex[a.GetHash()]);
            ASSERT_TRUE(chain->ProcessBlock(b));
        }

        // Nothing happens to the wallet between this walk and the update below, so both describe
        // the same state.
        const WalletFigures::Figures want = WalletFigures::walk(wallet);
        WalletFigures::Figures got;
        {
            LOCK2(cs_main, wallet->cs_wallet);
            got = kept.update();
        }
        const std::string strWhere = "seed " + std::to_string(nSeed) + ", steps: " + strSteps;
        // The assertions are fatal, so the run ends at the first step that differs and the last
        // entry in the message is the event that brought it out.
        ASSERT_EQ(got.nUnconfirmed, want.nUnconfirmed) << strWhere;
        ASSERT_EQ(got.nImmature, want.nImmature) << strWhere;
        ASSERT_EQ(got.nWatchOnly, want.nWatchOnly) << strWhere;
        ASSERT_EQ(got.nWatchUnconfirmed, want.nWatchUnconfirmed) << strWhere;
        ASSERT_EQ(got.nWatchImmature, want.nWatchImmature) << strWhere;
        ASSERT_EQ(got.nDenominatedConfirmed, want.nDenominatedConfirmed) << strWhere;
        ASSERT_EQ(got.nDenominatedUnconfirmed, want.nDenominatedUnconfirmed) << strWhere;
        ASSERT_EQ(got.nAnonymizable, want.nAnonymizable) << strWhere;
        ASSERT_EQ(got.nAnonymized, want.nAnonymized) << strWhere;
        ASSERT_EQ(got.nNormalizedAnonymized, want.nNormalizedAnonymized) << strWhere;
        // Compared exactly although it is a floating-point number, so even a difference in
        // rounding between the two calculations fails.
        ASSERT_EQ(got.dAverageRounds, want.dAverageRounds) << strWhere;
        if (got.nDenominatedConfirmed + got.nDenominatedUnconfirmed > 0)
            nDenominatedSteps++;
        if (got.dAverageRounds > 0)
            nRoundSteps++;
        if (got.nImmature > 0)
            nImmatureSteps++;
        if (got.nWatchOnly > 0)
            nWatchSteps++;
        if (got.nUnconfirmed > 0)
            nUnconfirmedSteps++;
    }
    // The run reached the figures it is about.
    EXPECT_GT(nDenominatedSteps, 0) << "seed " << nSeed;
    EXPECT_GT(nRoundSteps, 0) << "seed " << nSeed;
    EXPECT_GT(nImmatureSteps, 0) << "seed " << nSeed;
    EXPECT_GT(nWatchSteps, 0) << "seed " << nSeed;
}
