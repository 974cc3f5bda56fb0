/*
 * Checks how scripts, destinations, outputs and transactions are classed as spendable, watched or
 * foreign, first against a bare key store and then through a wallet. The script cases come from
 * one table, and each is run on a newly built store before and after the script itself is watched.
 * The wallet cases then show how that classification feeds the credit and change sums, including
 * the effect of address-book entries. The last case pins the exact exception texts for amounts
 * outside the money range.
 */
#include "wallet_ismine.h"

#include "key.h"
#include "keystore.h"
#include "primitives/transaction.h"
#include "script/script.h"
#include "script/standard.h"
#include "txverify.h"
#include "wallet.h"
#include "test/wallet_test_fixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

typedef std::vector<unsigned char> Bytes;

CKey NewKey(bool fCompressed)
{
    CKey key;
    key.MakeNewKey(fCompressed);
    return key;
}

// Takes raw bytes instead of a CPubKey, so a case can push data that is no valid key.
CScript PayToPubKey(const Bytes& vchPush) { return CScript() << vchPush << OP_CHECKSIG; }

/** Keys shared by the cases: two held by every store of the table, one foreign. */
struct CKeySet {
    // Compressed and uncompressed keys alternate, so both the held pair and the foreign pair cover
    // the 33-byte and the 65-byte form. The keys are generated anew for each CKeySet, so
    // expectations must not depend on particular key bytes.
    CKey keyC = NewKey(true);
    CKey keyU = NewKey(false);
    CKey keyOther = NewKey(true);
    CKey keyOther2 = NewKey(false);

    CPubKey C() const { return keyC.GetPubKey(); }
    CPubKey U() const { return keyU.GetPubKey(); }
    CPubKey Other() const { return keyOther.GetPubKey(); }
    CPubKey Other2() const { return keyOther2.GetPubKey(); }
};

} // namespace

TEST(IsMineTest, EveryStandardTemplateSpendableWatchedOrForeign)
{
    const CKeySet k;
    // A 33-byte push whose first byte announces a 65-byte key: no valid key at all.
    Bytes vchMalformed = ToByteVector(k.C());
    vchMalformed[0] = 0x04;

    const CScript p2pkhHeld = GetScriptForDestination(k.C().GetID());
    const CScript p2pkhOther = GetScriptForDestination(k.Other().GetID());
    const CScript multiAllHeld = GetScriptForMultisig(1, {k.C(), k.U()});

    // Watching a script lifts OWNED_NONE to OWNED_WATCH but never lowers OWNED_SPENDABLE. Two rows
    // are easily misread: a 2 of 3 multisig with two keys held is still OWNED_NONE, because every
    // key must be held, not just enough to sign; and a script hash stays OWNED_NONE while only its
    // redeem script is watched, until the script hash script is watched too.
    const struct {
        const char* pszName;
        CScript script;
        std::vector<CScript> vRedeem;   // redeem scripts the store knows
        std::vector<CScript> vWatched;  // other scripts the store watches
        OwnershipType nUnwatched;       // result while the script itself is not watched
        OwnershipType nWatched;         // result once it is
    } cases[] = {
        {"pubkey, compressed key held", PayToPubKey(ToByteVector(k.C())), {}, {}, OWNED_SPENDABLE, OWNED_SPENDABLE},
        {"pubkey, uncompressed key held", PayToPubKey(ToByteVector(k.U())), {}, {}, OWNED_SPENDABLE, OWNED_SPENDABLE},
        {"pubkey, foreign key", PayToPubKey(ToByteVector(k.Other())), {}, {}, OWNED_NONE, OWNED_WATCH},
        {"pubkey, malformed key push", PayToPubKey(vchMalformed), {}, {}, OWNED_NONE, OWNED_WATCH},
        {"pubkeyhash, key held", p2pkhHeld, {}, {}, OWNED_SPENDABLE, OWNED_SPENDABLE},
        {"pubkeyhash, foreign key", p2pkhOther, {}, {}, OWNED_NONE, OWNED_WATCH},
        {"scripthash, spendable redeem script", GetScriptForDestination(CScriptID(p2pkhHeld)), {p2pkhHeld}, {},
         OWNED_SPENDABLE, OWNED_SPENDABLE},
        {"scripthash, spendable multisig redeem script", GetScriptForDestination(CScriptID(multiAllHeld)),
         {multiAllHeld}, {}, OWNED_SPENDABLE, OWNED_SPENDABLE},
        {"scripthash, redeem script only watched", GetScriptForDestination(CScriptID(p2pkhOther)), {p2pkhOther},
         {p2pkhOther}, OWNED_NONE, OWNED_WATCH},
        {"scripthash, redeem script unknown", GetScriptForDestination(CScriptID(p2pkhHeld)), {}, {}, OWNED_NONE,
         OWNED_WATCH},
        {"multisig 1 of 2, both held", multiAllHeld, {}, {}, OWNED_SPENDABLE, OWNED_SPENDABLE},
        {"multisig 2 of 3, two held", GetScriptForMultisig(2, {k.C(), k.U(), k.Other()}), {}, {}, OWNED_NONE,
         OWNED_WATCH},
        {"multisig 1 of 2, none held", GetScriptForMultisig(1, {k.Other(), k.Other2()}), {}, {}, OWNED_NONE,
         OWNED_WATCH},
        {"null data", CScript() << OP_RETURN << Bytes(20, 0x61), {}, {}, OWNED_NONE, OWNED_WATCH},
        {"non-standard", CScript() << OP_NOP << OP_DROP, {}, {}, OWNED_NONE, OWNED_WATCH},
        {"empty", CScript(), {}, {}, OWNED_NONE, OWNED_WATCH},
    };

    for (const auto& c : cases) {
        for (const bool fWatchIt : {false, true}) {
            // A new store for each pass keeps rows independent. With a shared one, p2pkhHeld added
            // by the "spendable redeem script" row would still be known in the "redeem script
            // unknown" row, which would then come out spendable.
            CBasicKeyStore store;
            ASSERT_TRUE(store.AddKey(k.keyC));
            ASSERT_TRUE(store.AddKey(k.keyU));
            for (const CScript& redeem : c.vRedeem)
                ASSERT_TRUE(store.AddCScript(redeem));
            for (const CScript& watched : c.vWatched)
                ASSERT_TRUE(store.AddWatchOnly(watched));
            if (fWatchIt) {
                ASSERT_TRUE(store.AddWatchOnly(c.script));
            }
            EXPECT_EQ(IsMine(store, c.script), fWatchIt ? c.nWatched : c.nUnwatched)
                << c.pszName << (fWatchIt ? " (watched)" : "");
        }
    }
}

TEST(IsMineTest, DestinationsAndHeldKeyCounts)
{
    const CKeySet k;
    CBasicKeyStore store;
    ASSERT_TRUE(store.AddKey(k.keyC));
    ASSERT_TRUE(store.AddKey(k.keyU));
    // Pays to the uncompressed key, so the script hash destination below is spendable through both
    // the stored script and the held key.
    const CScript redeem = GetScriptForDestination(k.U().GetID());
    ASSERT_TRUE(store.AddCScript(redeem));

    EXPECT_EQ(IsMine(store, CTxDestination(k.C().GetID())), OWNED_SPENDABLE);
    EXPECT_EQ(IsMine(store, CTxDestination(CScriptID(redeem))), OWNED_SPENDABLE);
    EXPECT_EQ(IsMine(store, CTxDestination(k.Other().GetID())), OWNED_NONE);
    EXPECT_EQ(IsMine(store, CTxDestination(CNoDestination())), OWNED_NONE);
    // The watch is added as a script but looked up as a destination, so both forms must lead to
    // the same script. It has to follow the OWNED_NONE check on the same key above.
    ASSERT_TRUE(store.AddWatchOnly(GetScriptForDestination(k.Other().GetID())));
    EXPECT_EQ(IsMine(store, CTxDestination(k.Other().GetID())), OWNED_WATCH);

    // The reverse of the mismatch in the table test: a 65-byte push whose first byte announces a
    // 33-byte key.
    Bytes vchMalformed = ToByteVector(k.U());
    vchMalformed[0] = 0x02;
    const std::vector<Bytes> vKeys = {ToByteVector(k.C()), ToByteVector(k.U()), ToByteVector(k.Other()), vchMalformed,
                                      Bytes()};
    // Of the five entries only the keys C and U count; the foreign key, the malformed push and the
    // empty push add nothing and raise no error.
    EXPECT_EQ(HaveKeys(vKeys, store), 2u);
    EXPECT_EQ(HaveKeys({}, store), 0u);
    // Repeats count each time.
    EXPECT_EQ(HaveKeys({ToByteVector(k.C()), ToByteVector(k.C())}, store), 2u);
}

namespace {

CTxOut Out(CAmount nValue, const CScript& script) { return CTxOut(nValue, script); }

// Sets outputs only; with no inputs, the results expected below depend on the outputs alone.
CTransaction Tx(const std::vector<CTxOut>& vout)
{
    CMutableTransaction mtx;
    mtx.vout = vout;
    return CTransaction(mtx);
}

} // namespace

// Reuses the fixture under a name of its own, so these tests are reported as a separate suite.
typedef WalletNetworkTest IsMineWalletTest;

TEST_F(IsMineWalletTest, CreditsByFilterAndFindsChange)
{
    const CKeySet k;
    CWallet wallet;
    LOCK(wallet.cs_wallet);
    ASSERT_TRUE(wallet.AddKey(k.keyC));
    ASSERT_TRUE(wallet.AddKey(k.keyU));
    const CScript watched = GetScriptForDestination(k.Other().GetID());
    ASSERT_TRUE(wallet.AddWatchOnly(watched));

    // Each amount has its own decimal place, so a wrong sum shows which output was counted or
    // missed.
    const CTxOut spendable = Out(10, GetScriptForDestination(k.C().GetID()));
    const CTxOut watchOnly = Out(200, watched);
    const CTxOut foreign = Out(3000, GetScriptForDestination(k.Other2().GetID()));
    const CTxOut bareMultisig = Out(40000, GetScriptForMultisig(1, {k.C(), k.U()}));
    const CTransaction tx = Tx({spendable, watchOnly, foreign, bareMultisig});

    EXPECT_EQ(wallet.IsMine(spendable), OWNED_SPENDABLE);
    EXPECT_EQ(wallet.IsMine(watchOnly), OWNED_WATCH);
    EXPECT_EQ(wallet.IsMine(foreign), OWNED_NONE);
    // One owned output is enough for the whole transaction, even beside a foreign one; a
    // transaction without outputs is not the wallet's.
    EXPECT_TRUE(wallet.IsMine(tx));
    EXPECT_FALSE(wallet.IsMine(Tx({foreign})));
    EXPECT_FALSE(wallet.IsMine(Tx({})));

    // Spendable is 10 + 40000 = 40010, watched is 200, and both together are 40210. The foreign
    // 3000 appears in no sum.
    const struct {
        OwnershipFilter filter;
        CAmount nCredit;
    } filters[] = {{OWNED_SPENDABLE, 40010}, {OWNED_WATCH, 200}, {OWNED_ALL, 40210}};
    for (const auto& f : filters)
        EXPECT_EQ(wallet.GetCredit(tx, f.filter), f.nCredit) << (int)f.filter;

    // Owned and watched outputs without an address-book entry are change; so is the owned bare
    // multisig, which has no single address to label.
    EXPECT_TRUE(wallet.IsChange(spendable));
    EXPECT_TRUE(wallet.IsChange(watchOnly));
    EXPECT_FALSE(wallet.IsChange(foreign));
    EXPECT_TRUE(wallet.IsChange(bareMultisig));
    // 10 + 200 + 40000; the foreign 3000 is left out.
    EXPECT_EQ(wallet.GetChange(tx), 40210);

    // An address-book entry turns the output from change into a payment, so the sum drops by its
    // 10 to 40200. Deleting the entry makes it change again.
    ASSERT_TRUE(wallet.SetAddressBook(k.C().GetID(), "label", "receive"));
    EXPECT_FALSE(wallet.IsChange(spendable));
    EXPECT_EQ(wallet.GetChange(tx), 40200);
    ASSERT_TRUE(wallet.DelAddressBook(k.C().GetID()));
    EXPECT_TRUE(wallet.IsChange(spendable));
}

TEST_F(IsMineWalletTest, AmountsOutsideTheMoneyRangeThrow)
{
    const CKeySet k;
    CWallet wallet;
    LOCK(wallet.cs_wallet);
    ASSERT_TRUE(wallet.AddKey(k.keyC));
    const CScript mine = GetScriptForDestination(k.C().GetID());
    const CTxOut bad = Out(-1, mine);

    // Fails if f returns normally or throws a runtime_error with another text; an exception of
    // another type is not caught here. Failures are non-fatal, so the later checks still run.
    const auto expectThrow = [](const std::function<void()>& f, const std::string& strWhat) {
        try {
            f();
            ADD_FAILURE() << "no exception, expected " << strWhat;
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), strWhat);
        }
    };
    expectThrow([&]() { wallet.GetCredit(bad, OWNED_ALL); }, "CWallet::GetCredit() : value out of range");
    expectThrow([&]() { wallet.GetChange(bad); }, "CWallet::GetChange() : value out of range");
    // A foreign output out of range throws too: the value is checked before ownership.
    expectThrow([&]() { wallet.GetCredit(Out(-1, CScript()), OWNED_SPENDABLE); },
                "CWallet::GetCredit() : value out of range");

    // Each value in range, the sum not.
    const CAmount nMax = MaxMoneyOut();
    // If the maximum were zero, the output of 1 below would be out of range by itself and the sum
    // would go untested.
    ASSERT_GT(nMax, 0);
    const CTransaction txSum = Tx({Out(nMax, mine), Out(1, mine)});
    // The limit is inclusive: a total of exactly nMax is returned, while nMax + 1 throws.
    EXPECT_EQ(wallet.GetCredit(Tx({Out(nMax, mine)}), OWNED_ALL), nMax);
    expectThrow([&]() { wallet.GetCredit(txSum, OWNED_ALL); }, "CWallet::GetCredit() : value out of range");
    // No address-book entry was made for this key, so both outputs are change and reach the sum.
    expectThrow([&]() { wallet.GetChange(txSum); }, "CWallet::GetChange() : value out of range");
}
