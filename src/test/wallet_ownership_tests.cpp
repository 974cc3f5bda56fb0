// What a key store change costs the wallet's kept answers: a key from the generator (a new
// address, a key-pool top-up, a send's change) leaves the balance's sum and every transaction's
// judged outputs as they were; an imported key, redeem script or watched script has only the
// transactions whose outputs name it looked at again. Fixed cases, and seeded random steps
// compared after each against a walk that judges every output afresh, and at the end against a
// new wallet of the same keys after a rescan.

#include "test/wallet_chain_fixture.h"

#include "key.h"
#include "keystore.h"
#include "main.h"
#include "random.h"
#include "script/sign.h"
#include "script/standard.h"
#include "txmempool.h"
#include "txverify.h"
#include "wallet.h"
#include "wallet_ismine.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <iterator>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

namespace
{

class WalletOwnershipTest : public WalletChainFixture
{
protected:
    /** The balance, the watch-only balance and the unconfirmed balance, from outputs judged afresh. */
    std::tuple<CAmount, CAmount, CAmount> PlainBalances() const
    {
        LOCK2(cs_main, wallet->cs_wallet);
        CAmount nBalance = 0, nWatch = 0, nUnconfirmed = 0;
        for (const auto& item : wallet->mapWallet) {
            const CWalletTx& wtx = item.second;
            CAmount nSpendable = 0, nWatched = 0;
            for (unsigned int i = 0; i < wtx.vout.size(); i++) {
                if (wallet->IsSpent(item.first, i))
                    continue;
                const OwnershipType mine = ::IsMine(*wallet, wtx.vout[i].scriptPubKey);
                if (mine == OWNED_SPENDABLE)
                    nSpendable += wtx.vout[i].nValue;
                else if (mine == OWNED_WATCH)
                    nWatched += wtx.vout[i].nValue;
            }
            const bool fTrusted = wtx.IsTrusted();
            if (fTrusted) {
                nBalance += nSpendable;
                nWatch += nWatched;
            }
            if (!IsFinalTx(wtx) || (!fTrusted && wtx.GetDepthInMainChain() == 0))
                nUnconfirmed += nSpendable;
        }
        return std::make_tuple(nBalance, nWatch, nUnconfirmed);
    }

    typedef std::set<std::tuple<uint256, int, bool>> CoinSet;

    CoinSet KeptCoins() const
    {
        std::vector<COutput> vCoins;
        wallet->AvailableCoins(vCoins, true, nullptr, false, ALL_SPENDABLE_COINS, false);
        CoinSet set;
        for (const COutput& out : vCoins)
            set.insert(std::make_tuple(out.tx->GetHash(), out.i, out.fSpendable));
        return set;
    }

    /** The coin list judged transaction by transaction, nothing carried from call to call. */
    CoinSet PlainCoins() const
    {
        LOCK2(cs_main, wallet->cs_wallet);
        std::vector<COutput> vCoins;
        for (const auto& item : wallet->mapWallet)
            wallet->AvailableCoinsOf(item.first, item.second, vCoins, true, nullptr, false, ALL_SPENDABLE_COINS, false);
        CoinSet set;
        for (const COutput& out : vCoins)
            set.insert(std::make_tuple(out.tx->GetHash(), out.i, out.fSpendable));
        return set;
    }

    /** The outputs whose kept judgement (at the wallet's present epoch) differs from a fresh one. */
    std::string StaleJudgements() const
    {
        LOCK2(cs_main, wallet->cs_wallet);
        const uint64_t nEpoch = wallet->OwnershipEpoch();
        std::ostringstream os;
        for (const auto& item : wallet->mapWallet) {
            const CWalletTx& wtx = item.second;
            if (wtx.nOwnedGeneration != nEpoch || wtx.hashOwned != item.first || wtx.vOwnedCached.size() != wtx.vout.size())
                continue;
            for (unsigned int i = 0; i < wtx.vout.size(); i++) {
                if (wtx.vOwnedCached[i] != ::IsMine(*wallet, wtx.vout[i].scriptPubKey))
                    os << " output " << item.first.ToString().substr(0, 12) << ":" << i << " judged "
                       << (int)wtx.vOwnedCached[i] << ";";
            }
        }
        return os.str();
    }

    /** Every kept answer against the fresh judgement; the differences' text, empty when all agree. */
    std::string Compare() const
    {
        std::ostringstream os;
        const std::tuple<CAmount, CAmount, CAmount> plain = PlainBalances();
        const CAmount nBalance = wallet->GetBalance();
        const CAmount nWatch = wallet->GetWatchOnlyBalance();
        const CAmount nUnconfirmed = wallet->GetUnconfirmedBalance();
        if (nBalance != std::get<0>(plain))
            os << " balance " << nBalance << " against " << std::get<0>(plain) << ";";
        if (nWatch != std::get<1>(plain))
            os << " watch-only balance " << nWatch << " against " << std::get<1>(plain) << ";";
        if (nUnconfirmed != std::get<2>(plain))
            os << " unconfirmed " << nUnconfirmed << " against " << std::get<2>(plain) << ";";
        const CoinSet kept = KeptCoins(), fresh = PlainCoins();
        if (kept != fresh)
            os << " coin list " << kept.size() << " coins against " << fresh.size() << ";";
        os << StaleJudgements();
        return os.str();
    }

    uint64_t SumRestarts() const
    {
        LOCK(wallet->cs_wallet);
        return wallet->kept.nSumRestarts;
    }

    /** The epoch each wallet transaction's outputs were judged at. */
    std::vector<uint64_t> JudgedAt() const
    {
        LOCK(wallet->cs_wallet);
        std::vector<uint64_t> v;
        for (const auto& item : wallet->mapWallet)
            v.push_back(item.second.nOwnedGeneration);
        return v;
    }

    /** Mines a transaction of keystore's spending out (a P2PKH output of vtx) into vout. */
    CTransaction SpendForeign(const CKeyStore& keystore, const CTransaction& txFrom, unsigned int n, const std::vector<CTxOut>& vout)
    {
        CMutableTransaction tx;
        tx.vin.push_back(CTxIn(COutPoint(txFrom.GetHash(), n)));
        tx.vout = vout;
        EXPECT_TRUE(SignSignature(keystore, txFrom, tx, 0, SIGHASH_ALL));
        EXPECT_TRUE(node->MineBlock({tx}));
        return CTransaction(tx);
    }
};

TEST_F(WalletOwnershipTest, AGeneratedKeyLeavesTheKeptSumAndTheJudgedOutputsAlone)
{
    const CScript scriptMine = NewScript();
    CKey keyOther;
    keyOther.MakeNewKey(true);
    for (int i = 0; i < 6; i++)
        Fund({CTxOut((10 + i) * CENT, scriptMine), CTxOut(CENT, GetScriptForDestination(keyOther.GetPubKey().GetID()))});
    ASSERT_EQ(Compare(), "");
    const uint64_t nRestarts = SumRestarts();
    const std::vector<uint64_t> vJudged = JudgedAt();

    // A new address, a top-up of the pool, and a key made directly, each followed by a balance.
    CPubKey pubkey;
    ASSERT_TRUE(wallet->GetKeyFromPool(pubkey));
    EXPECT_EQ(Compare(), "");
    {
        LOCK(wallet->cs_wallet);
        ASSERT_TRUE(wallet->TopUpKeyPool(20));
    }
    EXPECT_EQ(Compare(), "");
    {
        LOCK(wallet->cs_wallet);
        wallet->GenerateNewKey();
    }
    EXPECT_EQ(Compare(), "");
    EXPECT_EQ(SumRestarts(), nRestarts);
    EXPECT_EQ(JudgedAt(), vJudged);
}

TEST_F(WalletOwnershipTest, AnImportLooksAgainOnlyAtTheTransactionsThatNameIt)
{
    const CScript scriptMine = NewScript();
    CBasicKeyStore foreign;
    CKey key, keyWatched, keyScript;
    key.MakeNewKey(true);
    keyWatched.MakeNewKey(true);
    keyScript.MakeNewKey(true);
    foreign.AddKey(key);
    const CScript scriptKey = GetScriptForDestination(key.GetPubKey().GetID());
    const CScript scriptWatched = GetScriptForDestination(keyWatched.GetPubKey().GetID());
    const CScript redeem = GetScriptForMultisig(1, {keyScript.GetPubKey()});
    const CScript scriptHash = GetScriptForDestination(CScriptID(redeem));

    // Payments to the wallet, each with a second output to one of the scripts imported below.
    const CTransaction txKey = Fund({CTxOut(10 * CENT, scriptMine), CTxOut(20 * CENT, scriptKey)});
    Fund({CTxOut(11 * CENT, scriptMine), CTxOut(30 * CENT, scriptWatched)});
    Fund({CTxOut(12 * CENT, scriptMine), CTxOut(40 * CENT, scriptHash)});
    // A spend of the key's output that pays the wallet too: its input becomes the wallet's.
    SpendForeign(foreign, txKey, 1, {CTxOut(5 * CENT, scriptMine), CTxOut(14 * CENT, scriptKey)});
    for (int i = 0; i < 4; i++)
        Fund({CTxOut((20 + i) * CENT, scriptMine)});
    ASSERT_EQ(Compare(), "");
    const uint64_t nRestarts = SumRestarts();

    struct Step {
        const char* name;
        std::function<bool()> change;
    } steps[] = {
        {"key without a rescan", [&]() { return wallet->AddKeyPubKey(key, key.GetPubKey()); }},
        {"watched script", [&]() { return wallet->AddWatchOnly(scriptWatched); }},
        {"redeem script of a key not held", [&]() { return wallet->AddCScript(redeem); }},
        {"the redeem script's key", [&]() { return wallet->AddKeyPubKey(keyScript, keyScript.GetPubKey()); }},
        {"the watched script's key, which ends the watch", [&]() { return wallet->AddKeyPubKey(keyWatched, keyWatched.GetPubKey()); }},
        {"a watched script removed", [&]() { return wallet->AddWatchOnly(scriptKey) && wallet->RemoveWatchOnly(scriptKey); }},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        {
            LOCK2(cs_main, wallet->cs_wallet);
            ASSERT_TRUE(step.change());
        }
        EXPECT_EQ(Compare(), "");
        EXPECT_EQ(SumRestarts(), nRestarts);
    }
    // Everything paid to the imported scripts now counts: 14 (the key's change), 30 and 40.
    EXPECT_EQ(wallet->GetBalance(), (10 + 11 + 12 + 5 + 20 + 21 + 22 + 23 + 14 + 30 + 40) * CENT);
}

/** Seeded runs of random key store changes, payments and spends, compared after each step. */
class WalletOwnershipSteps : public WalletOwnershipTest
{
protected:
    void Run(uint64_t nSeed, int nSteps)
    {
        std::mt19937_64 gen(nSeed);
        auto range = [&](uint64_t n) { return gen() % n; };
        std::vector<std::string> vSteps;
        auto fail = [&](const std::string& strWhat) {
            std::ostringstream os;
            os << "seed " << nSeed << ", step " << vSteps.size() << ":" << strWhat << "\nsteps:";
            for (const std::string& s : vSteps)
                os << " " << s << ";";
            return os.str();
        };

        // Keys the wallet does not hold at first, each paid by pay-to-key-hash, pay-to-key,
        // bare one-of-one multisig and pay-to-script-hash of that multisig.
        const int nForeign = 5;
        std::vector<CKey> vKeys(nForeign);
        std::vector<CScript> vRedeem;
        std::vector<CScript> vTargets;
        CBasicKeyStore foreign;
        for (CKey& key : vKeys) {
            key.MakeNewKey(range(4) != 0);
            foreign.AddKey(key);
            const CScript redeem = GetScriptForMultisig(1, {key.GetPubKey()});
            vRedeem.push_back(redeem);
            vTargets.push_back(GetScriptForDestination(key.GetPubKey().GetID()));
            vTargets.push_back(CScript() << ToByteVector(key.GetPubKey()) << OP_CHECKSIG);
            vTargets.push_back(redeem);
            vTargets.push_back(GetScriptForDestination(CScriptID(redeem)));
        }
        std::vector<CScript> vMine = {NewScript()};
        // The foreign pay-to-key-hash outputs still unspent: transaction, output, key.
        std::vector<std::tuple<CTransaction, unsigned int, int>> vForeignCoins;
        std::set<CScript> setWatched;

        for (int nStep = 0; nStep < nSteps; nStep++) {
            const int nKind = (int)range(100);
            std::string strStep;
            if (nKind < 25) {
                // A payment to the wallet with a second output to one of the foreign scripts.
                const size_t nTarget = range(vTargets.size());
                const CAmount nValue = (1 + range(50)) * CENT;
                const CTransaction tx = Fund({CTxOut(nValue, vMine[range(vMine.size())]), CTxOut(2 * nValue, vTargets[nTarget])});
                if (nTarget % 4 == 0)
                    vForeignCoins.emplace_back(tx, 1, (int)(nTarget / 4));
                strStep = "pay " + std::to_string(nValue) + " and target " + std::to_string(nTarget);
            } else if (nKind < 35) {
                // A payment to a foreign script alone: the wallet sees it only by a rescan, or
                // at once when it owns or watches the script already.
                const size_t nTarget = range(vTargets.size());
                const CTransaction tx = Fund({CTxOut((1 + range(50)) * CENT, vTargets[nTarget])});
                if (nTarget % 4 == 0)
                    vForeignCoins.emplace_back(tx, 0, (int)(nTarget / 4));
                strStep = "pay target " + std::to_string(nTarget) + " alone";
            } else if (nKind < 45) {
                // A foreign key's spend of its coin, paying the wallet and the key again.
                if (vForeignCoins.empty()) {
                    strStep = "foreign spend (none)";
                } else {
                    const size_t i = range(vForeignCoins.size());
                    const std::tuple<CTransaction, unsigned int, int> coin = vForeignCoins[i];
                    vForeignCoins.erase(vForeignCoins.begin() + i);
                    const CAmount nIn = std::get<0>(coin).vout[std::get<1>(coin)].nValue;
                    const int nKey = std::get<2>(coin);
                    const CTransaction tx = SpendForeign(foreign, std::get<0>(coin), std::get<1>(coin),
                                                           {CTxOut(nIn / 3, vMine[range(vMine.size())]), CTxOut(nIn / 3, vTargets[4 * nKey])});
                    vForeignCoins.emplace_back(tx, 1, nKey);
                    strStep = "foreign spend of key " + std::to_string(nKey);
                }
            } else if (nKind < 52) {
                // A new address, as getnewaddress gives.
                vMine.push_back(NewScript());
                strStep = "new address";
            } else if (nKind < 57) {
                LOCK(wallet->cs_wallet);
                const unsigned int nSize = (unsigned int)(wallet->setKeyPool.size() + 1 + range(5));
                wallet->TopUpKeyPool(nSize);
                strStep = "top up to " + std::to_string(nSize);
            } else if (nKind < 67) {
                // A send of the wallet's, with a change key from the pool, mined.
                CWalletTx wtx;
                CReserveKey reservekey(wallet.get());
                CAmount nFee = 0;
                std::string strError;
                const CAmount nValue = (1 + range(20)) * CENT;
                const CScript& scriptTo = range(2) ? vTargets[range(vTargets.size())] : vMine[range(vMine.size())];
                if (wallet->CreateTransaction(scriptTo, nValue, wtx, reservekey, nFee, strError) &&
                    wallet->CommitTransaction(wtx, reservekey)) {
                    if (!node->MineBlock({CMutableTransaction(wtx)}))
                        return void(ADD_FAILURE() << fail(" the send's block was refused"));
                    strStep = "send " + std::to_string(nValue);
                } else {
                    strStep = "send (refused: " + strError + ")";
                }
            } else if (nKind < 80) {
                // An imported key, with or without a rescan.
                const int nKey = (int)range(nForeign);
                const bool fRescan = range(2) == 0;
                bool fAdded = false;
                {
                    LOCK2(cs_main, wallet->cs_wallet);
                    if (!wallet->HaveKey(vKeys[nKey].GetPubKey().GetID()))
                        fAdded = wallet->AddKeyPubKey(vKeys[nKey], vKeys[nKey].GetPubKey());
                }
                if (fAdded && fRescan)
                    wallet->ScanForWalletTransactions(chainActive.Genesis(), true);
                strStep = "import key " + std::to_string(nKey) + (fAdded ? "" : " (held)") + (fRescan ? " and rescan" : "");
            } else if (nKind < 88) {
                // An imported redeem script, with or without a rescan.
                const int nKey = (int)range(nForeign);
                const bool fRescan = range(2) == 0;
                {
                    LOCK2(cs_main, wallet->cs_wallet);
                    wallet->AddCScript(vRedeem[nKey]);
                }
                if (fRescan)
                    wallet->ScanForWalletTransactions(chainActive.Genesis(), true);
                strStep = "import script " + std::to_string(nKey) + (fRescan ? " and rescan" : "");
            } else if (nKind < 96) {
                // A watched script, with or without a rescan.
                const CScript& script = vTargets[range(vTargets.size())];
                const bool fRescan = range(2) == 0;
                {
                    LOCK2(cs_main, wallet->cs_wallet);
                    wallet->AddWatchOnly(script);
                }
                setWatched.insert(script);
                if (fRescan)
                    wallet->ScanForWalletTransactions(chainActive.Genesis(), true);
                strStep = std::string("watch a script") + (fRescan ? " and rescan" : "");
            } else {
                if (setWatched.empty()) {
                    strStep = "unwatch (none)";
                } else {
                    std::set<CScript>::iterator it = setWatched.begin();
                    std::advance(it, range(setWatched.size()));
                    {
                        LOCK2(cs_main, wallet->cs_wallet);
                        wallet->RemoveWatchOnly(*it);
                    }
                    setWatched.erase(it);
                    strStep = "unwatch a script";
                }
            }
            vSteps.push_back(strStep);
            const std::string strDiff = Compare();
            if (!strDiff.empty())
                return void(ADD_FAILURE() << fail(strDiff));
        }

        // A new wallet of the same keys, scripts and watched scripts, after a rescan, against this
        // one after a rescan of its own.
        CWallet fresh;
        {
            LOCK2(cs_main, wallet->cs_wallet);
            std::set<CKeyID> setKeys;
            wallet->GetKeys(setKeys);
            for (const CKeyID& keyID : setKeys) {
                CKey key;
                ASSERT_TRUE(wallet->GetKey(keyID, key));
                LOCK(fresh.cs_wallet);
                fresh.AddKeyPubKey(key, key.GetPubKey());
            }
            LOCK(fresh.cs_wallet);
            for (const CScript& redeem : vRedeem) {
                if (wallet->HaveCScript(CScriptID(redeem)))
                    fresh.AddCScript(redeem);
            }
            for (const CScript& script : setWatched) {
                if (wallet->HaveWatchOnly(script))
                    fresh.AddWatchOnly(script);
            }
        }
        fresh.ScanForWalletTransactions(chainActive.Genesis(), true);
        wallet->ScanForWalletTransactions(chainActive.Genesis(), true);
        vSteps.push_back("rescan");
        const std::string strDiff = Compare();
        if (!strDiff.empty())
            return void(ADD_FAILURE() << fail(strDiff));
        if (wallet->GetBalance() != fresh.GetBalance() || wallet->GetWatchOnlyBalance() != fresh.GetWatchOnlyBalance())
            ADD_FAILURE() << fail(" balance " + std::to_string(wallet->GetBalance()) + " and watch-only " +
                                  std::to_string(wallet->GetWatchOnlyBalance()) + " against a new wallet's " +
                                  std::to_string(fresh.GetBalance()) + " and " + std::to_string(fresh.GetWatchOnlyBalance()));
    }
};

TEST_F(WalletOwnershipSteps, KeptAnswersEqualAFreshJudgementThroughRandomKeyChanges)
{
    // TOLVA_OWNERSHIP_SEED and TOLVA_OWNERSHIP_STEPS run one chosen seed, or a longer run.
    const char* pszSeed = std::getenv("TOLVA_OWNERSHIP_SEED");
    const char* pszSteps = std::getenv("TOLVA_OWNERSHIP_STEPS");
    const int nSteps = pszSteps ? std::atoi(pszSteps) : 80;
    const uint64_t nSeed = pszSeed ? std::strtoull(pszSeed, nullptr, 10) : GetRand(1000000);
    Run(nSeed, nSteps);
}

} // namespace
