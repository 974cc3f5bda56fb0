// Every balance form of the wallet at the heights around the maturity of its coinbases and coin
// stakes, with a spend of the young coin in the pool as soon as the pool takes one, and again
// after the next block: they agree with each other and with what the wallet holds.

#include "rpcwallet.h"

#include "base58.h"
#include "main.h"
#include "pow.h"
#include "rpcserver.h"
#include "script/sign.h"
#include "script/standard.h"
#include "test/rpc_call.h"
#include "test/rpcwallet_harness.h"
#include "txaccept.h"
#include "utilmoneystr.h"
#include "validationstate.h"
#include "wallet.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

using namespace json_spirit;
using rpctest::Call;
using rpctest::P;
using rpctest::SumOfAccounts;

namespace {

CAmount Coins(double d) { return CAmount(d * COIN + (d >= 0 ? 0.5 : -0.5)); }
CAmount Amount(const Value& v) { return Coins(v.get_real()); }

/** One row: a coinbase or a coin stake of the wallet's, at the maturity plus nOffset in depth. */
struct EdgeRow {
    bool fStake;
    int nOffset;
};

std::ostream& operator<<(std::ostream& os, const EdgeRow& row)
{
    return os << (row.fStake ? "coin stake" : "coinbase") << " at maturity " << (row.nOffset >= 0 ? "+" : "") << row.nOffset;
}

class WalletMaturityEdgeTest : public RPCWalletChainTest, public ::testing::WithParamInterface<EdgeRow>
{
protected:
    CNorvaneAddress addrD, addrO;
    CScript scriptForeign;

    /** Mines a block as the harness does; it must become the tip. */
    CBlock Mine(const std::vector<CMutableTransaction>& txs = {}, const CScript& scriptCoinbase = CScript())
    {
        CBlock block = RPCWalletChainTest::Mine(txs, scriptCoinbase);
        EXPECT_EQ(chain->Tip()->GetBlockHash(), block.GetHash());
        return block;
    }

    /** The pool's transactions, as a block holds them. */
    static std::vector<CMutableTransaction> Pool()
    {
        std::vector<CMutableTransaction> vtx;
        LOCK(mempool.cs);
        for (const auto& entry : mempool.mapTx)
            vtx.push_back(CMutableTransaction(entry.second.GetTx()));
        return vtx;
    }

    void (*pfnWalletStatusSaved)(CRPCWalletStatus&) = nullptr;

    void SetUp() override
    {
        RPCWalletChainTest::SetUp();
        pfnWalletStatusSaved = pfnRPCWalletStatus;
        pfnRPCWalletStatus = &FillRPCWalletStatus;
        addrD = NewAddress("");
        addrO = NewAddress("orlen");
        CKey keyForeign;
        keyForeign.MakeNewKey(true);
        scriptForeign = ScriptOf(keyForeign.GetPubKey().GetID());
    }

    void TearDown() override
    {
        pfnRPCWalletStatus = pfnWalletStatusSaved;
        RPCWalletChainTest::TearDown();
    }

    /** Every balance form, in one text; failures named in strFailures. */
    void CheckForms(const std::string& strWhen, CAmount nHeld, CAmount nImmatureHeld, CAmount nUnconfirmedOwn,
                    std::string& strFailures)
    {
        std::ostringstream os;
        const CAmount nBalance = Amount(Call("getbalance"));
        const CAmount nAll0 = Amount(Call("getbalance", P("*", 0)));
        const CAmount nAll1 = Amount(Call("getbalance", P("*", 1)));
        const CAmount nAccounts0 = Amount(Call("getbalance", P("", 0))) + Amount(Call("getbalance", P("orlen", 0)));
        const CAmount nAccounts1 = Amount(Call("getbalance", P("", 1))) + Amount(Call("getbalance", P("orlen", 1)));
        const CAmount nList0 = SumOfAccounts(0);
        const CAmount nList1 = SumOfAccounts(1);
        const CAmount nInfo = Amount(find_value(Call("getinfo").get_obj(), "balance"));
        const CAmount nImmature = wallet->GetImmatureBalance();
        const CAmount nUnconfirmed = Amount(Call("getunconfirmedbalance"));
        auto expect = [&](const char* pszName, CAmount nGot, CAmount nWanted) {
            if (nGot != nWanted)
                os << " " << pszName << " " << FormatMoney(nGot) << " against " << FormatMoney(nWanted) << ";";
        };
        expect("getbalance", nBalance, nHeld - nImmatureHeld);
        expect("immature", nImmature, nImmatureHeld);
        expect("unconfirmed", nUnconfirmed, 0);
        expect("getbalance \"*\" 0", nAll0, nBalance);
        expect("account forms at 0", nAccounts0, nBalance);
        expect("listaccounts 0", nList0, nBalance);
        expect("getinfo", nInfo, nBalance);
        expect("getbalance \"*\" 1", nAll1, nBalance - nUnconfirmedOwn);
        expect("account forms at 1", nAccounts1, nBalance - nUnconfirmedOwn);
        expect("listaccounts 1", nList1, nBalance - nUnconfirmedOwn);
        if (!os.str().empty())
            strFailures += "\n" + strWhen + ":" + os.str();
    }
};

TEST_P(WalletMaturityEdgeTest, BalanceFormsAgreeAroundTheMaturity)
{
    const EdgeRow row = GetParam();
    const int nMaturity = Params().CoinbaseMaturity();
    const int nDepth = nMaturity + row.nOffset;
    std::vector<CTransaction> vOpen;
    for (int i = 0; i < 3; i++)
        vOpen.push_back(Mine().vtx[0]);
    for (int i = 0; i < nMaturity; i++)
        Mine();

    // The young coin: a coinbase paying the wallet, or a coin stake of the wallet's coin in the
    // tip block (recorded as that block's second transaction, as its arrival records it).
    CTransaction txYoung;
    CAmount nHeld = 0;
    if (!row.fStake) {
        txYoung = Mine({}, ScriptOf(addrD.Get())).vtx[0];
        nHeld = txYoung.vout[0].nValue;
    } else {
        CMutableTransaction pay;
        pay.vin.push_back(CTxIn(COutPoint(vOpen[0].GetHash(), 0)));
        pay.vout.push_back(CTxOut(Coins(0.5), ScriptOf(addrD.Get())));
        Mine({pay});
        Mine();
        CMutableTransaction stake;
        stake.vin.push_back(CTxIn(COutPoint(CTransaction(pay).GetHash(), 0)));
        stake.vout.push_back(CTxOut(0, CScript()));
        stake.vout.push_back(CTxOut(Coins(0.52), ScriptOf(addrD.Get())));
        ASSERT_TRUE(SignSignature(*wallet, CTransaction(pay), stake, 0, SIGHASH_ALL));
        txYoung = CTransaction(stake);
        ASSERT_TRUE(txYoung.IsCoinStake());
        Mine();
        CWalletTx wtxStake(wallet, txYoung);
        wtxStake.hashBlock = chain->Tip()->GetBlockHash();
        wtxStake.nIndex = 1;
        wtxStake.fMerkleVerified = true;
        {
            LOCK2(cs_main, wallet->cs_wallet);
            ASSERT_TRUE(wallet->AddToWallet(wtxStake));
        }
        nHeld = Coins(0.52);
    }
    for (int i = 1; i < nDepth; i++)
        Mine();
    {
        LOCK(cs_main);
        ASSERT_EQ(wallet->mapWallet.at(txYoung.GetHash()).GetDepthInMainChain(), nDepth);
    }

    std::string strFailures;
    // Young by the pool's rule: the next block could not spend it.
    auto immatureAt = [&](int nAtDepth) { return nAtDepth < nMaturity ? nHeld : 0; };
    CheckForms("at depth " + std::to_string(nDepth), nHeld, immatureAt(nDepth), 0, strFailures);

    // A spend of the coinbase, offered to the pool as soon as the pool takes one: part to
    // somebody else, part to a labelled address of the wallet's, a small fee.
    CAmount nUnconfirmedOwn = 0;
    if (!row.fStake) {
        CMutableTransaction spend;
        spend.vin.push_back(CTxIn(COutPoint(txYoung.GetHash(), 0)));
        spend.vout.push_back(CTxOut(Coins(0.3), scriptForeign));
        spend.vout.push_back(CTxOut(nHeld - Coins(0.3) - Coins(0.001), ScriptOf(addrO.Get())));
        ASSERT_TRUE(SignSignature(*wallet, txYoung, spend, 0, SIGHASH_ALL));
        bool fTaken;
        {
            LOCK(cs_main);
            CValidationState state;
            fTaken = AcceptToMemoryPool(mempool, state, CTransaction(spend), false, nullptr);
        }
        // The pool's rule: the spend may go into the next block once the depth reaches the maturity.
        EXPECT_EQ(fTaken, nDepth >= nMaturity);
        if (fTaken) {
            nUnconfirmedOwn = spend.vout[1].nValue;
            nHeld = nUnconfirmedOwn;
            CheckForms("spend in the pool at depth " + std::to_string(nDepth), nHeld, 0, nUnconfirmedOwn, strFailures);
        }
    }

    // The next block, holding the pool.
    Mine(Pool());
    CheckForms("after the next block", nHeld, nUnconfirmedOwn ? 0 : immatureAt(nDepth + 1), 0, strFailures);
    EXPECT_EQ(strFailures, "") << GetParam();
}

INSTANTIATE_TEST_SUITE_P(Edge, WalletMaturityEdgeTest,
                         ::testing::Values(EdgeRow{false, -2}, EdgeRow{false, -1}, EdgeRow{false, 0}, EdgeRow{false, 1},
                                           EdgeRow{true, -2}, EdgeRow{true, -1}, EdgeRow{true, 0}, EdgeRow{true, 1}));

} // namespace
