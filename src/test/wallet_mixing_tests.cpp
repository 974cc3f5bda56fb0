// The wallet's side of Veilmix: rounds over crafted chains of mixing transactions, the mixing
// balances, the choice of a session's inputs, the collateral transaction and a session's entry.

#include "wallet_mixing.h"

#include "veilmix.h"

#include "key.h"
#include "random.h"
#include "script/interpreter.h"
#include "test/wallet_chain_fixture.h"
#include "test/wallet_test_fixture.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

// Each of these amounts is a round number of coins plus one hundred-thousandth of it: 0.1 coin
// gives 0.1 + 0.000001 = 0.100001. The plain round amounts used in the tests below, such as 5 or
// 20 coins, are therefore never denominations.
const CAmount D1 = (10000 * COIN) + 10000000; // bit 0
const CAmount D3 = (100 * COIN) + 100000;     // bit 2
const CAmount D6 = (COIN / 10) + 100;         // bit 5

/** A file-less wallet of one key and the transactions a test adds to it. */
class RoundsWallet
{
public:
    CWallet wallet;
    // Every output that Add() makes pays this one script, so the wallet owns all of them, and an
    // input counts as owned exactly when it spends an output added earlier.
    CScript script;

    RoundsWallet()
    {
        CKey key;
        key.MakeNewKey(true);
        LOCK(wallet.cs_wallet);
        EXPECT_TRUE(wallet.AddKeyPubKey(key, key.GetPubKey()));
        script = GetScriptForDestination(key.GetPubKey().GetID());
    }

    /** A transaction spending vin (an outpoint of nobody when empty) into outputs of the wallet. */
    uint256 Add(const std::vector<COutPoint>& vin, const std::vector<CAmount>& vValues)
    {
        CMutableTransaction tx;
        for (const COutPoint& prevout : vin)
            tx.vin.push_back(CTxIn(prevout));
        // The random outpoint keeps the input out of the wallet and also makes the hash unique.
        // With a fixed one, two calls with the same amounts would build the same transaction, and
        // chains meant to be separate would share their start.
        if (vin.empty())
            tx.vin.push_back(CTxIn(COutPoint(GetRandHash(), 0)));
        for (CAmount nValue : vValues)
            tx.vout.push_back(CTxOut(nValue, script));
        LOCK2(cs_main, wallet.cs_wallet);
        // The inputs carry no signatures and the transaction is in no block. Adding it to the
        // wallet succeeds all the same, which lets a test lay out a mixing history without a
        // chain.
        const CWalletTx wtx(&wallet, CTransaction(tx));
        EXPECT_TRUE(wallet.AddToWallet(wtx));
        return tx.GetHash();
    }

    int Rounds(const uint256& hash, unsigned int n) { return wallet.GetInputVeilmixRounds(CTxIn(hash, n)); }
};

} // namespace

class WalletMixingRoundsTest : public WalletNetworkTest
{
};

TEST_F(WalletMixingRoundsTest, RoundsOverACraftedChainOfMixingTransactions)
{
    // The limit on rounds starts at 16, high enough that the short chains below show their true
    // count. The test lowers it later by writing nVeilmixRounds directly.
    ScopedMixingSettings settings(16);
    RoundsWallet rw;

    // Making denominations out of other coins is not a round; other amounts have codes.
    const uint256 t0 = rw.Add({}, {D6, 5 * COIN, 20 * COIN});
    // The first output is a denomination, but its transaction also makes 5 and 20 coins, so it
    // stands at 0 rounds.
    EXPECT_EQ(rw.Rounds(t0, 0), 0);
    // The negative codes tell the reasons apart: -2 for an ordinary amount, -3 for 20 coins, which
    // is a collateral amount, -4 for an index past the three outputs, and -1 for a transaction the
    // wallet does not know.
    EXPECT_EQ(rw.Rounds(t0, 1), -2);
    EXPECT_EQ(rw.Rounds(t0, 2), -3);
    EXPECT_EQ(rw.Rounds(t0, 3), -4);
    EXPECT_EQ(rw.Rounds(GetRandHash(), 0), -1);

    // All-denomination transactions count one more than their shortest owned input.
    const uint256 a0 = rw.Add({}, {D6, D6});
    EXPECT_EQ(rw.Rounds(a0, 0), 0);
    // Two chains of different length grow here, a with 2 rounds and b with 4, so that the merge in
    // c can tell the shortest input from the longest: min(2, 4) + 1 = 3 for both of its outputs.
    uint256 a = a0;
    for (int i = 1; i <= 2; i++)
        a = rw.Add({COutPoint(a, 0)}, {D6});
    uint256 b = rw.Add({}, {D6});
    for (int i = 1; i <= 4; i++)
        b = rw.Add({COutPoint(b, 0)}, {D6});
    EXPECT_EQ(rw.Rounds(a, 0), 2);
    EXPECT_EQ(rw.Rounds(b, 0), 4);
    const uint256 c = rw.Add({COutPoint(a, 0), COutPoint(b, 0)}, {D6, D6});
    EXPECT_EQ(rw.Rounds(c, 0), 3);
    EXPECT_EQ(rw.Rounds(c, 1), 3);
    // An input the wallet does not own does not count.
    const uint256 d = rw.Add({COutPoint(c, 0), COutPoint(GetRandHash(), 0)}, {D6});
    EXPECT_EQ(rw.Rounds(d, 0), 4);

    // A long chain ends at 16 once the owned inputs reach 15 or more; the cap of the rounds
    // asked for applies on top.
    std::vector<uint256> vChain = {a0};
    // The first link spends output 1 of a0 because output 0 already went into chain a. Later links
    // have a single output, number 0. The index in vChain is thus the number of rounds until the
    // limit is met.
    for (int i = 1; i <= 20; i++)
        vChain.push_back(rw.Add({COutPoint(vChain.back(), i == 1 ? 1 : 0)}, {D6}));
    EXPECT_EQ(rw.Rounds(vChain[20], 0), 16);
    EXPECT_EQ(rw.Rounds(vChain[3], 0), 3);
    // No transaction changes here, yet the answers do: 16 and 3 both become 2, while 0 stays 0.
    // The limit is applied at the time of asking, so earlier answers must not stick.
    nVeilmixRounds = 2;
    EXPECT_EQ(rw.Rounds(vChain[20], 0), 2);
    EXPECT_EQ(rw.Rounds(vChain[3], 0), 2);
    EXPECT_EQ(rw.Rounds(a0, 0), 0);
    {
        LOCK(rw.wallet.cs_wallet);
        // nVeilmixRounds is still 2 at this point, so the 16 shows that this method reports the
        // count before the limit on rounds asked for. The caller takes cs_wallet here, which
        // Rounds() does not need.
        EXPECT_EQ(rw.wallet.GetRealInputVeilmixRounds(CTxIn(vChain[20], 0), 0), 16);
    }

    // Denominated inputs, and the values of known inputs.
    EXPECT_TRUE(rw.wallet.IsDenominated(CTxIn(t0, 0)));
    EXPECT_FALSE(rw.wallet.IsDenominated(CTxIn(t0, 1)));
    // An index past the outputs and an unknown transaction answer false instead of reading out of
    // range.
    EXPECT_FALSE(rw.wallet.IsDenominated(CTxIn(t0, 7)));
    EXPECT_FALSE(rw.wallet.IsDenominated(CTxIn(GetRandHash(), 0)));
    const std::vector<CTxIn> vIn = {CTxIn(t0, 0), CTxIn(t0, 1), CTxIn(GetRandHash(), 0), CTxIn(t0, 9)};
    // The 7 put in beforehand must survive, since ConvertList appends to the list and does not
    // clear it. The unknown hash and the index 9 are skipped without making the call fail.
    std::vector<CAmount> vAmounts = {7};
    EXPECT_TRUE(rw.wallet.ConvertList(vIn, vAmounts));
    EXPECT_EQ(vAmounts, (std::vector<CAmount>{7, D6, 5 * COIN}));
    EXPECT_EQ(rw.wallet.GetTotalValue(vIn), D6 + 5 * COIN);
}

//
// On a harness chain
//

namespace {

/** A pool session that records what the wallet hands it. */
class RecordingSession : public CVeilmixWalletSession
{
public:
    int nState = 2;
    int nEntries = 0;
    int nDenom = 0;
    // When set, GetDenominations answers 0 for any outputs, so they no longer match a session
    // whose denomination is not 0.
    bool fBreakDenominations = false;
    std::vector<CTxIn> vinSent;
    std::vector<CTxOut> voutSent;
    // -1 means that nothing was sent. An entry without inputs sends an amount of 0, so 0 could not
    // serve as the mark.
    CAmount nAmountSent = -1;

    int GetState() const override { return nState; }
    int GetEntriesCount() const override { return nEntries; }
    int GetSessionDenom() const override { return nDenom; }
    int GetDenominations(const std::vector<CTxOut>& vOut) const override
    {
        if (fBreakDenominations)
            return 0;
        int nBits = 0;
        for (const CTxOut& out : vOut) {
            // One bit is set per kind of amount, however often it occurs: D1 and D3 give 1 | 4 =
            // 5, and three D6 give just 32. A single output of another amount turns the whole
            // answer into 0, as does an empty list.
            const int nBit = VeilmixDenominationBit(out.nValue);
            if (nBit < 0)
                return 0;
            nBits |= 1 << nBit;
        }
        return nBits;
    }
    void SendVeilmixDenominate(const std::vector<CTxIn>& vin, const std::vector<CTxOut>& vout, CAmount nAmount) override
    {
        vinSent = vin;
        voutSent = vout;
        nAmountSent = nAmount;
    }
};

class WalletMixingChainTest : public WalletChainFixture
{
protected:
    size_t LockedCount()
    {
        std::vector<COutPoint> v;
        LOCK(wallet->cs_wallet);
        wallet->ListLockedCoins(v);
        return v.size();
    }
};

} // namespace

TEST_F(WalletMixingChainTest, BalancesAndSelectionFollowTheRounds)
{
    ScopedMixingSettings settings(2);
    // x mixes denominations with other amounts, so its two D6 outputs stand at 0 rounds. Spending
    // the first through y and z brings it to 2, the number asked for, while the second stays at 0.
    // Unspent in the end are D6 at 0 rounds, D6 at 2, 0.7 coins and 20 coins.
    const CTransaction x = Fund({CTxOut(D6, NewScript()), CTxOut(D6, NewScript()), CTxOut(7 * COIN / 10, NewScript()),
                                 CTxOut(20 * COIN, NewScript())});
    // Two sessions' worth of rounds for the first denomination.
    const CTransaction y = Spend({COutPoint(x.GetHash(), 0)}, {CTxOut(D6, NewScript())});
    const CTransaction z = Spend({COutPoint(y.GetHash(), 0)}, {CTxOut(D6, NewScript())});
    const CTxIn inX1(x.GetHash(), 1), inZ(z.GetHash(), 0);
    ASSERT_EQ(wallet->GetInputVeilmixRounds(inX1), 0);
    ASSERT_EQ(wallet->GetInputVeilmixRounds(inZ), 2);

    EXPECT_EQ(wallet->GetDenominatedBalance(false), 2 * D6);
    EXPECT_EQ(wallet->GetDenominatedBalance(true), 0);
    // The D6 at 2 rounds is finished and the 20 coins are a collateral amount, which leaves the D6
    // at 0 rounds and the 0.7 coins.
    EXPECT_EQ(wallet->GetAnonymizableBalance(), D6 + 7 * COIN / 10);
    EXPECT_EQ(wallet->GetAnonymizedBalance(), D6);
    // The two denominated coins average (0 + 2) / 2 = 1 round. The normalized balance weighs each
    // by its share of the rounds asked for: D6 * 0/2 + D6 * 2/2 = D6.
    EXPECT_DOUBLE_EQ(wallet->GetAverageAnonymizedRounds(), 1.0);
    EXPECT_EQ(wallet->GetNormalizedAnonymizedBalance(), D6);
    EXPECT_EQ(wallet->CountInputsWithAmount(D6), 2);
    EXPECT_EQ(wallet->CountInputsWithAmount(7 * COIN / 10), 0);
    EXPECT_TRUE(wallet->HasCollateralInputs());

    // Locked coins are not anonymizable; locked mixed coins still count as anonymized.
    {
        LOCK(wallet->cs_wallet);
        wallet->LockCoin(inX1.prevout);
        wallet->LockCoin(inZ.prevout);
    }
    EXPECT_EQ(wallet->GetAnonymizableBalance(), 7 * COIN / 10);
    EXPECT_EQ(wallet->GetAnonymizedBalance(), D6);
    {
        LOCK(wallet->cs_wallet);
        wallet->UnlockAllCoins();
    }
    EXPECT_EQ(wallet->GetAnonymizableBalance(), D6 + 7 * COIN / 10);
    // Lite mode turns the balances to 0 though the coins are untouched. It has to be switched off
    // again before the selections below.
    fLiteMode = true;
    EXPECT_EQ(wallet->GetDenominatedBalance(false), 0);
    EXPECT_EQ(wallet->GetAnonymizableBalance(), 0);
    EXPECT_EQ(wallet->GetAnonymizedBalance(), 0);
    EXPECT_EQ(wallet->GetAverageAnonymizedRounds(), 0);
    fLiteMode = false;

    // The rounds range decides the kind: from -2 up to 0 the non-denominated coins (not the
    // collateral amount), from 0 up the denominations.
    std::vector<CTxIn> vIn;
    CAmount nValue = 0;
    // The 20 coins are left out because their code of -3 lies below the range, so only the 0.7
    // coins remain.
    EXPECT_TRUE(wallet->SelectCoinsVeil(COIN / 2, 1000 * COIN, vIn, nValue, -2, 0));
    EXPECT_EQ(nValue, 7 * COIN / 10);
    ASSERT_EQ(vIn.size(), 1u);
    EXPECT_EQ(vIn[0].prevout, COutPoint(x.GetHash(), 2));
    EXPECT_EQ(vIn[0].prevPubKey, x.vout[2].scriptPubKey);
    // vIn and nValue still hold the previous selection. A total of exactly 2 * D6 shows that each
    // call starts them afresh.
    EXPECT_TRUE(wallet->SelectCoinsVeil(D6, 1000 * COIN, vIn, nValue, 0, 3));
    EXPECT_EQ(nValue, 2 * D6);
    EXPECT_FALSE(wallet->SelectCoinsVeil(3 * D6, 1000 * COIN, vIn, nValue, 0, 3));
    // A minimum of 1 round drops the D6 still at 0 and leaves the one from z.
    EXPECT_TRUE(wallet->SelectCoinsVeil(D6, 1000 * COIN, vIn, nValue, 1, 3));
    EXPECT_EQ(nValue, D6);
    // The upper limit is one unit below the smallest denominated coin, so no coin fits under it.
    EXPECT_FALSE(wallet->SelectCoinsVeil(1, D6 - 1, vIn, nValue, 0, 3));

    std::vector<COutput> vOut;
    // How many of the two D6 coins get picked is left open. The checks hold for either number: vIn
    // and vOut must describe the same coins in the same order, and the value must match their
    // count.
    EXPECT_TRUE(wallet->SelectCoinsByDenominations(1 << 5, COIN / 10, 1000 * COIN, vIn, vOut, nValue, 0, 3));
    ASSERT_FALSE(vIn.empty());
    ASSERT_EQ(vIn.size(), vOut.size());
    EXPECT_EQ(nValue, (CAmount)vIn.size() * D6);
    for (size_t k = 0; k < vIn.size(); k++) {
        EXPECT_EQ(vIn[k].prevout, COutPoint(vOut[k].tx->GetHash(), vOut[k].i));
        EXPECT_EQ(vIn[k].prevPubKey, vOut[k].tx->vout[vOut[k].i].scriptPubKey);
    }
    EXPECT_FALSE(wallet->SelectCoinsByDenominations(1 << 5, COIN / 10, 1000 * COIN, vIn, vOut, nValue, 3, 5));

    // A session of bits 0 and 2 needs one output of each.
    const int nDenom02 = (1 << 0) | (1 << 2);
    Fund({CTxOut(D1, NewScript())});
    // D1 alone far exceeds the minimum of 0.1 coin, but bit 2 has no coin yet, so the amount does
    // not make up for a missing denomination. Once D3 arrives, one of each is taken, 10000.1 +
    // 100.001 = 10100.101 coins, and no D6.
    EXPECT_FALSE(wallet->SelectCoinsByDenominations(nDenom02, COIN / 10, 100000 * COIN, vIn, vOut, nValue, 0, 3));
    Fund({CTxOut(D3, NewScript())});
    ASSERT_TRUE(wallet->SelectCoinsByDenominations(nDenom02, COIN / 10, 100000 * COIN, vIn, vOut, nValue, 0, 3));
    std::multiset<CAmount> setValues;
    for (const COutput& out : vOut)
        setValues.insert(out.Value());
    EXPECT_EQ(setValues, (std::multiset<CAmount>{D1, D3}));
    EXPECT_EQ(nValue, D1 + D3);
}

TEST_F(WalletMixingChainTest, CollateralTransactionAmounts)
{
    ScopedMixingSettings settings(2);
    CMutableTransaction tx;
    std::string strReason;
    EXPECT_FALSE(wallet->CreateCollateralTransaction(tx, strReason));
    EXPECT_EQ(strReason, "Error: Veilmix requires a collateral transaction and could not locate an acceptable input!");

    // 20, 30 and 40 coins keep all but the 10-coin charge; other amounts are not collateral.
    Fund({CTxOut(25 * COIN, NewScript()), CTxOut(D6, NewScript())});
    EXPECT_FALSE(wallet->CreateCollateralTransaction(tx, strReason));
    for (CAmount nCoins : {20, 30, 40}) {
        SCOPED_TRACE(nCoins);
        const CTransaction txFund = Fund({CTxOut(nCoins * COIN, NewScript())});
        ASSERT_TRUE(wallet->CreateCollateralTransaction(tx, strReason)) << strReason;
        ASSERT_EQ(tx.vin.size(), 1u);
        // The input must be the coin funded in this pass. Earlier ones are still unspent, as the
        // transaction is only built and never sent, and are kept out by the lock at the end of the
        // loop.
        EXPECT_EQ(tx.vin[0].prevout, COutPoint(txFund.GetHash(), 0));
        ASSERT_EQ(tx.vout.size(), 1u);
        EXPECT_EQ(tx.vout[0].nValue, (nCoins - 10) * COIN);
        EXPECT_EQ(wallet->IsMine(tx.vout[0]), OWNED_SPENDABLE);
        // Signed for any later inputs to join: all + anyone-can-pay.
        std::vector<unsigned char> vchSig;
        // The first push of the input script is the signature, and its last byte is the hash type:
        // 0x01 for all outputs plus 0x80 for anyone-can-pay gives 0x81.
        CScript::const_iterator pc = tx.vin[0].scriptSig.begin();
        opcodetype opcode;
        ASSERT_TRUE(tx.vin[0].scriptSig.GetOp(pc, opcode, vchSig));
        ASSERT_FALSE(vchSig.empty());
        EXPECT_EQ(vchSig.back(), 0x81);
        EXPECT_TRUE(VerifyScript(tx.vin[0].scriptSig, txFund.vout[0].scriptPubKey, STANDARD_VERIFY_FLAGS,
                                 MutableTransactionSignatureChecker(&tx, 0)));
        EXPECT_FALSE(mempool.exists(tx.GetHash()));
        // The next round takes the next collateral.
        LOCK(wallet->cs_wallet);
        wallet->LockCoin(tx.vin[0].prevout);
    }
}

TEST_F(WalletMixingChainTest, PreparingASessionEntry)
{
    ScopedMixingSettings settings(2);
    Fund({CTxOut(D6, NewScript()), CTxOut(D6, NewScript()), CTxOut(D6, NewScript()), CTxOut(5 * COIN, NewScript())});
    RecordingSession session;
    session.nDenom = 1 << 5;

    // An empty string means success; otherwise the text is the error. The number of inputs taken
    // is left open, so the checks below compare the outputs and the amount with it.
    EXPECT_EQ(wallet->PrepareVeilmixDenominate(0, 2, session).empty(), true);
    ASSERT_FALSE(session.vinSent.empty());
    ASSERT_EQ(session.vinSent.size(), session.voutSent.size());
    EXPECT_EQ(session.nAmountSent, (CAmount)session.vinSent.size() * D6);
    std::set<CScript> setScripts;
    for (const CTxOut& out : session.voutSent) {
        EXPECT_EQ(out.nValue, D6);
        EXPECT_EQ(wallet->IsMine(out), OWNED_SPENDABLE);
        setScripts.insert(out.scriptPubKey);
    }
    EXPECT_EQ(setScripts.size(), session.voutSent.size()) << "each output its own key";
    for (const CTxIn& in : session.vinSent) {
        LOCK(wallet->cs_wallet);
        // The inputs stay locked after the entry is handed over, so that no other selection takes
        // them while the session runs. The count below shows that nothing else got locked.
        EXPECT_TRUE(wallet->IsLockedCoin(in.prevout.hash, in.prevout.n));
    }
    EXPECT_EQ(LockedCount(), session.vinSent.size());
    {
        LOCK(wallet->cs_wallet);
        // Without this the cases below would run short of coins and could fail in the selection
        // for the wrong reason.
        wallet->UnlockAllCoins();
    }

    struct Case {
        const char* name;
        int nState;
        int nEntries;
        int nDenom;
        bool fBreak;
        int nRoundsMin;
        const char* pszResult;
    };
    // The third case gets past the selection of inputs and fails only at the outputs, so it is the
    // one that shows the locks being given back. In the last case the session's denomination of 0
    // agrees with what an empty list of outputs yields.
    const std::vector<Case> cases = {
        {"entries already pending", 3, 1, 1 << 5, false, 0, "Error: You already have pending entries in the Veilmix pool"},
        {"no input of the session's denomination", 2, 0, 1 << 0, false, 0, "Error: Can't select current denominated inputs"},
        {"outputs of another set", 2, 0, 1 << 5, true, 0, "Error: can't make current denominated outputs"},
        {"after an error, pending entries do not stop it", 7, 1, 1 << 5, false, 0, ""},
        {"no rounds asked: no inputs, no outputs", 2, 0, 0, false, -1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingSession s;
        s.nState = c.nState;
        s.nEntries = c.nEntries;
        s.nDenom = c.nDenom;
        s.fBreakDenominations = c.fBreak;
        EXPECT_EQ(wallet->PrepareVeilmixDenominate(c.nRoundsMin, 2, s), c.pszResult);
        if (*c.pszResult != '\0') {
            EXPECT_EQ(LockedCount(), 0u) << "a failure leaves nothing locked";
            EXPECT_EQ(s.nAmountSent, -1);
        } else {
            // This also proves that an entry was sent, since a count times D6 can be 0 but never
            // -1.
            EXPECT_EQ(s.nAmountSent, (CAmount)s.vinSent.size() * D6);
        }
        LOCK(wallet->cs_wallet);
        wallet->UnlockAllCoins();
    }

    // Without a pool the entry cannot go anywhere; a locked wallet is refused first.
    SetVeilmixWalletSession(nullptr);
    EXPECT_FALSE(wallet->PrepareVeilmixDenominate(0, 2).empty());
    ASSERT_TRUE(wallet->EncryptWallet("mixing test"));
    // The session is passed in explicitly here, so the missing pool cannot be the cause of the
    // error. Encrypting has left the wallet locked.
    EXPECT_EQ(wallet->PrepareVeilmixDenominate(0, 2, session), "Error: Wallet locked, unable to create transaction!");
    EXPECT_EQ(LockedCount(), 0u);
}

// The pool's client side making denominations through the installed wallet: 100 TLX without a
// collateral output pays 40 TLX to collateral, then from the smallest denomination up 11 outputs of
// 0.100001, 11 of 1.00001 and 3 of 10.0001 TLX.
TEST_F(WalletMixingChainTest, DenominationsMadeForThePool)
{
    ScopedMixingSettings settings(2);
    Fund({CTxOut(200 * COIN, NewScript())});
    ASSERT_FALSE(wallet->HasCollateralInputs());
    InstallVeilmixWallet(wallet.get());
    const bool fMade = VeilmixPool.CreateDenominated(100 * COIN);
    // The pool holds a bare pointer to the fixture's wallet, so it is taken back before anything
    // can end the test early. For the same reason the result is kept in fMade and asserted only
    // after the reset.
    InstallVeilmixWallet(nullptr);
    EXPECT_TRUE(VeilmixPool.Reset()) << "forgets the success height it recorded";
    ASSERT_TRUE(fMade);

    std::vector<uint256> vHashes;
    mempool.queryHashes(vHashes);
    ASSERT_EQ(1u, vHashes.size());
    CTransaction tx;
    ASSERT_TRUE(mempool.lookup(vHashes[0], tx));
    std::map<CAmount, int> mapCount;
    for (const CTxOut& out : tx.vout)
        mapCount[out.nValue]++;
    EXPECT_EQ(1, mapCount[40 * COIN]);
    // The 11s are a limit on the number of outputs, not on the money: 60 coins are left after the
    // collateral, enough for hundreds of 0.100001. All outputs counted here add up to 82.100421
    // coins.
    EXPECT_EQ(11, mapCount[(COIN / 10) + 100]);
    EXPECT_EQ(11, mapCount[COIN + 1000]);
    EXPECT_EQ(3, mapCount[(10 * COIN) + 10000]);
    // One output of 100.001 coins is more than the 100 asked for. The lookup of an amount that
    // never occurred yields 0.
    EXPECT_EQ(0, mapCount[(100 * COIN) + 100000]);
}
