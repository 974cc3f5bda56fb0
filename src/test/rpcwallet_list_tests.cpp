// The wallet's balance, received-amount and transaction-listing commands on a wallet that has
// received, sent, sent to itself, mined, staked and moved between accounts.

#include "rpcwallet.h"

#include "base58.h"
#include "core_io.h"
#include "flashlock.h"
#include "key.h"
#include "main.h"
#include "pow.h"
#include "rpcserver.h"
#include "script/interpreter.h"
#include "script/sign.h"
#include "script/standard.h"
#include "test/rpc_call.h"
#include "test/rpcwallet_harness.h"
#include "txaccept.h"
#include "util.h"
#include "validationstate.h"
#include "wallet.h"
#include "walletdb.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

using namespace json_spirit;
using rpctest::Call;
using rpctest::CallError;
using rpctest::Names;
using rpctest::P;

namespace {

typedef std::pair<int, std::string> Err;

CAmount Coins(double d) { return CAmount(d * COIN + (d >= 0 ? 0.5 : -0.5)); }
CAmount Amount(const Value& v) { return Coins(v.get_real()); }

/**
 * Tip at height 40. Receives: T1 (height 31) pays pellow 0.6 and orlen 0.3 from outside; G (32)
 * is a coinbase paying the default account 1.0; T3 (33) sends 0.2 of orlen's 0.3 to an outside
 * address labelled "shop" (fee 0.01, change 0.09); T4 (34) sends 0.5 of pellow's 0.6 to orlen's
 * own address (fee 0.005, change 0.095); T2 pays pellow 0.25 from outside and waits in the memory
 * pool; a move takes 0.05 from pellow to orlen; S, a stake in the tip block, spends T3's change and
 * pays 1.09 to the default account.
 */
class RPCWalletListTest : public RPCWalletChainTest
{
protected:
    CNorvaneAddress addrP, addrO, addrD, addrX;
    CKeyID keyChange, keyChange2;
    CTransaction T1, G, T3, T4, T2, S;
    /** The anyone-can-spend coinbases of heights 1 to 30. */
    std::vector<CTransaction> vCoinbase;

    void SignWith(const CTransaction& txFrom, CMutableTransaction& tx)
    {
        for (unsigned int i = 0; i < tx.vin.size(); i++)
            ASSERT_TRUE(SignSignature(*wallet, txFrom, tx, i, SIGHASH_ALL));
    }

    void SetUp() override
    {
        RPCWalletChainTest::SetUp();
        addrP = NewAddress("pellow");
        addrO = NewAddress("orlen");
        addrD = NewAddress("");
        CPubKey pub;
        ASSERT_TRUE(wallet->GetKeyFromPool(pub));
        keyChange = pub.GetID();
        ASSERT_TRUE(wallet->GetKeyFromPool(pub));
        keyChange2 = pub.GetID();
        CKey keyOutside;
        keyOutside.MakeNewKey(true);
        addrX = CNorvaneAddress(keyOutside.GetPubKey().GetID());
        wallet->SetAddressBook(addrX.Get(), "shop", "send");

        for (int i = 0; i < 30; i++)
            vCoinbase.push_back(Mine().vtx[0]);

        CMutableTransaction t1;
        t1.vin.push_back(CTxIn(COutPoint(vCoinbase[0].GetHash(), 0)));
        t1.vout.push_back(CTxOut(Coins(0.6), ScriptOf(addrP.Get())));
        t1.vout.push_back(CTxOut(Coins(0.3), ScriptOf(addrO.Get())));
        t1.vout.push_back(CTxOut(Coins(0.1), CChainHarness::CoinbaseScript()));
        T1 = CTransaction(t1);
        Mine({t1});

        G = Mine({}, ScriptOf(addrD.Get())).vtx[0];

        CMutableTransaction t3;
        t3.vin.push_back(CTxIn(COutPoint(T1.GetHash(), 1)));
        t3.vout.push_back(CTxOut(Coins(0.2), ScriptOf(addrX.Get())));
        t3.vout.push_back(CTxOut(Coins(0.09), ScriptOf(keyChange)));
        SignWith(T1, t3);
        T3 = CTransaction(t3);
        Mine({t3});

        CMutableTransaction t4;
        t4.vin.push_back(CTxIn(COutPoint(T1.GetHash(), 0)));
        t4.vout.push_back(CTxOut(Coins(0.5), ScriptOf(addrO.Get())));
        t4.vout.push_back(CTxOut(Coins(0.095), ScriptOf(keyChange2)));
        SignWith(T1, t4);
        T4 = CTransaction(t4);
        Mine({t4});

        while (chain->Tip()->nHeight < 40)
            Mine();

        CMutableTransaction t2;
        t2.vin.push_back(CTxIn(COutPoint(vCoinbase[1].GetHash(), 0)));
        t2.vout.push_back(CTxOut(Coins(0.25), ScriptOf(addrP.Get())));
        t2.vout.push_back(CTxOut(Coins(0.74), CChainHarness::CoinbaseScript()));
        T2 = CTransaction(t2);
        {
            LOCK(cs_main);
            CValidationState state;
            ASSERT_TRUE(AcceptToMemoryPool(mempool, state, T2, false, nullptr)) << state.GetReason();
        }

        ASSERT_EQ(Call("move", P("pellow", "orlen", 0.05)), Value(true));

        // A stake in its least form: the tip block stands for the block that would hold it.
        CMutableTransaction s;
        s.vin.push_back(CTxIn(COutPoint(T3.GetHash(), 1)));
        s.vout.resize(2);
        s.vout[0] = CTxOut(0, CScript());
        s.vout[1] = CTxOut(Coins(1.09), ScriptOf(addrD.Get()));
        SignWith(T3, s);
        S = CTransaction(s);
        ASSERT_TRUE(S.IsCoinStake());
        CWalletTx wtxStake(wallet, S);
        wtxStake.hashBlock = chain->Tip()->GetBlockHash();
        wtxStake.nIndex = 1;
        wtxStake.fMerkleVerified = true;
        {
            LOCK2(cs_main, wallet->cs_wallet);
            ASSERT_TRUE(wallet->AddToWallet(wtxStake));
        }
        ASSERT_EQ(wallet->mapWallet.size(), 6u);
    }

    void TearDown() override
    {
        mapTxLocks.clear();
        RPCWalletChainTest::TearDown();
    }

    /** Gives txid an instant lock holding six signatures. */
    void LockInstantly(const uint256& txid)
    {
        CTransactionLock lock;
        lock.nBlockHeight = 40;
        lock.txHash = txid;
        for (int i = 0; i < 6; i++) {
            CConsensusVote vote;
            vote.txHash = txid;
            vote.nBlockHeight = 40;
            lock.vecConsensusVotes.push_back(vote);
        }
        LOCK(cs_main);
        mapTxLocks[txid] = lock;
    }

    /** The object of an array whose "address" member is strAddress (or whose "account" is it). */
    static Object Find(const Array& arr, const std::string& strKey, const std::string& strValue)
    {
        for (const Value& v : arr) {
            if (find_value(v.get_obj(), strKey) == Value(strValue))
                return v.get_obj();
        }
        ADD_FAILURE() << "no entry with " << strKey << " " << strValue;
        return Object();
    }
};

} // namespace

TEST_F(RPCWalletListTest, Amounts)
{
    struct Case {
        const char* method;
        Array params;
        double dAmount;
    };
    const std::string P1 = addrP.ToString(), O1 = addrO.ToString(), D1 = addrD.ToString(), X = addrX.ToString();
    const Case cases[] = {
        // Unspent and trusted only: T4's two outputs; the outside payment waits, coinbase and stake are immature.
        {"getbalance", P(), 0.595},
        {"getunconfirmedbalance", P(), 0.25},
        // Every transaction's own amounts: immature ones left out, sends and fees taken at once;
        // the young stake's coin (T3's change) is spent at once, so the wallet-wide figure at 0
        // confirmations is the balance and the unconfirmed balance together.
        {"getbalance", P("*"), 0.595},
        {"getbalance", P("*", 1), 0.595},
        {"getbalance", P("*", 0), 0.845},
        // Accounts: their receipts, the default account's sends and fees, the move, and the
        // coin of the young stake spent at once by the account that staked it, so that the
        // accounts add up to the balance.
        {"getbalance", P("pellow"), 0.55},
        {"getbalance", P("pellow", 0), 0.80},
        {"getbalance", P("orlen"), 0.85},
        {"getbalance", P(""), -0.805},
        {"getbalance", P("nobody"), 0.0},
        // Coin stakes count, mature or not; coinbases do not.
        {"getreceivedbyaddress", P(P1), 0.6},
        {"getreceivedbyaddress", P(P1, 0), 0.85},
        {"getreceivedbyaddress", P(O1), 0.8},
        {"getreceivedbyaddress", P(D1), 1.09},
        {"getreceivedbyaddress", P(D1, 2), 0.0},
        // Not the wallet's: 0 before minconf is read.
        {"getreceivedbyaddress", P(X, "abc"), 0.0},
        {"getreceivedbyaccount", P("pellow"), 0.6},
        {"getreceivedbyaccount", P("pellow", 0), 0.85},
        {"getreceivedbyaccount", P("orlen", 8), 0.3},
        // Only addresses labelled "": the stake to D1, not the change addresses.
        {"getreceivedbyaccount", P(""), 1.09},
        {"getreceivedbyaccount", P("shop"), 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.method) + " " + std::to_string(c.params.size()));
        EXPECT_EQ(Amount(Call(c.method, c.params)), Coins(c.dAmount));
    }

    const Object accounts1 = Call("listaccounts").get_obj();
    EXPECT_EQ(Names(accounts1), (std::vector<std::string>{"", "orlen", "pellow"}));
    EXPECT_EQ(Amount(find_value(accounts1, "")), Coins(-0.805));
    EXPECT_EQ(Amount(find_value(accounts1, "orlen")), Coins(0.85));
    EXPECT_EQ(Amount(find_value(accounts1, "pellow")), Coins(0.55));
    EXPECT_EQ(Amount(find_value(Call("listaccounts", P(0)).get_obj(), "pellow")), Coins(0.80));
}

TEST_F(RPCWalletListTest, ArgumentErrors)
{
    struct Case {
        const char* method;
        Array params;
        Err expected;
    };
    const Case cases[] = {
        {"getbalance", P(1), Err(RPCERR_MISC, "value is type int, expected str")},
        // minconf is read before the account.
        {"getbalance", P("*", "1"), Err(RPCERR_MISC, "value is type str, expected int")},
        {"getbalance", P(7, "1"), Err(RPCERR_MISC, "value is type str, expected int")},
        {"getbalance", P("", 1, 1), Err(RPCERR_MISC, "value is type int, expected bool")},
        {"getreceivedbyaddress", P("notanaddress"), Err(RPCERR_INVALID_ADDRESS_OR_KEY, "Invalid TLX address")},
        {"getreceivedbyaccount", P("*"), Err(RPCERR_INVALID_ACCOUNT_NAME, "Invalid account name")},
        {"getreceivedbyaccount", P("*", "x"), Err(RPCERR_MISC, "value is type str, expected int")},
        {"listreceivedbyaddress", P(1, 1), Err(RPCERR_MISC, "value is type int, expected bool")},
        {"listtransactions", P("*", -1), Err(RPCERR_INVALID_PARAMETER, "Negative count")},
        {"listtransactions", P("*", 10, -1), Err(RPCERR_INVALID_PARAMETER, "Negative from")},
        {"listtransactions", P(1), Err(RPCERR_MISC, "value is type int, expected str")},
        {"listsinceblock", P("", 0), Err(RPCERR_INVALID_PARAMETER, "Invalid parameter")},
        {"gettransaction", P(std::string(64, '0')), Err(RPCERR_INVALID_ADDRESS_OR_KEY, "Invalid or non-wallet transaction id")},
        {"gettransaction", P("zz"), Err(RPCERR_INVALID_ADDRESS_OR_KEY, "Invalid or non-wallet transaction id")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.method) + " " + c.expected.second);
        EXPECT_EQ(CallError(c.method, c.params), c.expected);
    }
    EXPECT_EQ(CallError("getunconfirmedbalance", P(1)).second.substr(0, 21), "getunconfirmedbalance");
}

TEST_F(RPCWalletListTest, ReceivedByAddressAndAccount)
{
    const Array byAddress = Call("listreceivedbyaddress").get_array();
    ASSERT_EQ(byAddress.size(), 3u);
    struct Row {
        CNorvaneAddress address;
        const char* account;
        double dAmount;
        int nConf;
        std::vector<uint256> txids;
    };
    const Row rows[] = {
        {addrP, "pellow", 0.6, 10, {T1.GetHash()}},
        {addrO, "orlen", 0.8, 7, {T1.GetHash(), T4.GetHash()}},
        {addrD, "", 1.09, 1, {S.GetHash()}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.account);
        const Object obj = Find(byAddress, "address", row.address.ToString());
        EXPECT_EQ(find_value(obj, "account"), Value(row.account));
        EXPECT_EQ(Amount(find_value(obj, "amount")), Coins(row.dAmount));
        EXPECT_EQ(find_value(obj, "confirmations"), Value(row.nConf));
        EXPECT_EQ(find_value(obj, "bcconfirmations"), Value(row.nConf));
        // In the order the wallet's transactions are visited: by id.
        std::vector<uint256> vSorted = row.txids;
        std::sort(vSorted.begin(), vSorted.end());
        Array txids;
        for (const uint256& txid : vSorted)
            txids.push_back(txid.GetHex());
        EXPECT_EQ(find_value(obj, "txids"), Value(txids));
    }
    // Listed in address-book order.
    std::vector<CTxDestination> vOrder;
    for (const Value& v : byAddress)
        vOrder.push_back(CNorvaneAddress(find_value(v.get_obj(), "address").get_str()).Get());
    EXPECT_TRUE(std::is_sorted(vOrder.begin(), vOrder.end()));

    // With the empty ones: the "send" entry too.
    const Array withEmpty = Call("listreceivedbyaddress", P(1, true)).get_array();
    ASSERT_EQ(withEmpty.size(), 4u);
    const Object shop = Find(withEmpty, "address", addrX.ToString());
    EXPECT_EQ(Amount(find_value(shop, "amount")), 0);
    EXPECT_EQ(find_value(shop, "confirmations"), Value(0));
    EXPECT_EQ(find_value(shop, "txids"), Value(Array()));

    const Array byAccount = Call("listreceivedbyaccount").get_array();
    ASSERT_EQ(byAccount.size(), 3u);
    const std::pair<const char*, double> accounts[] = {{"", 1.09}, {"orlen", 0.8}, {"pellow", 0.6}};
    for (size_t i = 0; i < 3; i++) {
        const Object& obj = byAccount[i].get_obj();
        EXPECT_EQ(find_value(obj, "account"), Value(accounts[i].first));
        EXPECT_EQ(Amount(find_value(obj, "amount")), Coins(accounts[i].second));
    }
    EXPECT_EQ(Call("listreceivedbyaccount", P(1, true)).get_array().size(), 4u);
    EXPECT_EQ(Call("listreceivedbyaccount", P(11)).get_array().size(), 0u);
}

TEST_F(RPCWalletListTest, TransactionListing)
{
    struct Entry {
        const char* account;
        const char* category;
        double dAmount;
        uint256 txid; // zero for a move
        int nVout;
        int nConfirmations;
    };
    // Oldest first; a transaction's own entries in reverse.
    const Entry all[] = {
        {"", "immature", 1.0, G.GetHash(), 0, 9},
        {"", "send", -0.2, T3.GetHash(), 0, 8},
        {"orlen", "receive", 0.5, T4.GetHash(), 0, 7},
        {"", "send", -0.5, T4.GetHash(), 0, 7},
        {"pellow", "receive", 0.25, T2.GetHash(), 0, 0},
        {"pellow", "move", -0.05, uint256(), -1, 0},
        {"orlen", "move", 0.05, uint256(), -1, 0},
        {"", "receive", 1.09, S.GetHash(), 1, 1},
        {"", "send", -1.09, S.GetHash(), 1, 1},
        {"", "send", 0.0, S.GetHash(), 0, 1},
    };
    const Array list = Call("listtransactions").get_array();
    ASSERT_EQ(list.size(), 10u);
    for (size_t i = 0; i < list.size(); i++) {
        SCOPED_TRACE(i);
        const Object& obj = list[i].get_obj();
        const Entry& e = all[i];
        EXPECT_EQ(find_value(obj, "account"), Value(e.account));
        EXPECT_EQ(find_value(obj, "category"), Value(e.category));
        EXPECT_EQ(Amount(find_value(obj, "amount")), Coins(e.dAmount));
        if (e.txid == uint256()) {
            EXPECT_EQ(find_value(obj, "txid"), Value::null);
            continue;
        }
        EXPECT_EQ(find_value(obj, "txid"), Value(e.txid.GetHex()));
        EXPECT_EQ(find_value(obj, "vout"), Value(e.nVout));
        EXPECT_EQ(find_value(obj, "confirmations"), Value(e.nConfirmations));
        EXPECT_EQ(find_value(obj, "bcconfirmations"), Value(e.nConfirmations));
    }
    // The send fees: negative for a payment, the reward (outputs over inputs) for the stake.
    EXPECT_EQ(Amount(find_value(list[1].get_obj(), "fee")), Coins(-0.01));
    EXPECT_EQ(Amount(find_value(list[3].get_obj(), "fee")), Coins(-0.005));
    EXPECT_EQ(Amount(find_value(list[9].get_obj(), "fee")), Coins(1.0));
    EXPECT_EQ(find_value(list[9].get_obj(), "address"), Value::null);
    EXPECT_EQ(find_value(list[7].get_obj(), "generated"), Value(true));

    // Paging counts from the newest entry: skip one, take three.
    const Array page = Call("listtransactions", P("*", 3, 1)).get_array();
    ASSERT_EQ(page.size(), 3u);
    EXPECT_EQ(find_value(page[0].get_obj(), "category"), Value("move"));
    EXPECT_EQ(find_value(page[1].get_obj(), "category"), Value("receive"));
    EXPECT_EQ(Amount(find_value(page[2].get_obj(), "amount")), Coins(-1.09));
    EXPECT_EQ(Call("listtransactions", P("*", 0)).get_array().size(), 0u);
    EXPECT_EQ(Call("listtransactions", P("*", 10, 100)).get_array().size(), 0u);
    // Beyond the oldest: what remains.
    EXPECT_EQ(Call("listtransactions", P("*", 10, 8)).get_array().size(), 4u);

    // One account's entries only.
    const Array pellow = Call("listtransactions", P("pellow")).get_array();
    ASSERT_EQ(pellow.size(), 3u);
    EXPECT_EQ(find_value(pellow[0].get_obj(), "txid"), Value(T1.GetHash().GetHex()));
    EXPECT_EQ(find_value(pellow[1].get_obj(), "txid"), Value(T2.GetHash().GetHex()));
    EXPECT_EQ(find_value(pellow[2].get_obj(), "category"), Value("move"));
    EXPECT_EQ(Call("listtransactions", P("nobody")).get_array().size(), 0u);
}

TEST_F(RPCWalletListTest, MaturedCoinbaseIsGenerate)
{
    while (chain->Tip()->nHeight < 32 + 25)
        Mine();
    const Array details = find_value(Call("gettransaction", P(G.GetHash().GetHex())).get_obj(), "details").get_array();
    ASSERT_EQ(details.size(), 1u);
    EXPECT_EQ(find_value(details[0].get_obj(), "category"), Value("generate"));
    // Mature now, so the wallet-wide figure counts it (the stake is still young).
    EXPECT_EQ(Amount(Call("getbalance", P("*"))), Coins(0.595 + 1.0));
}

// "confirmations" of the listings always adds the instant-lock depth to the chain depth; the
// depth that decides what is counted raises only depths below 6; "bcconfirmations" never.
TEST_F(RPCWalletListTest, ThreeDepths)
{
    LockInstantly(T2.GetHash());
    LockInstantly(T4.GetHash());

    const Object t2 = Call("gettransaction", P(T2.GetHash().GetHex())).get_obj();
    EXPECT_EQ(find_value(t2, "confirmations"), Value(nFlashlockDepth));
    EXPECT_EQ(find_value(t2, "bcconfirmations"), Value(0));
    EXPECT_EQ(find_value(t2, "blockhash"), Value::null);
    const Object t4 = Call("gettransaction", P(T4.GetHash().GetHex())).get_obj();
    EXPECT_EQ(find_value(t4, "confirmations"), Value(7 + nFlashlockDepth));
    EXPECT_EQ(find_value(t4, "bcconfirmations"), Value(7));

    // The raised depth lets the locked payment count at one confirmation ...
    const Object p1 = Find(Call("listreceivedbyaddress").get_array(), "address", addrP.ToString());
    EXPECT_EQ(Amount(find_value(p1, "amount")), Coins(0.85));
    EXPECT_EQ(find_value(p1, "confirmations"), Value(nFlashlockDepth));
    EXPECT_EQ(find_value(p1, "bcconfirmations"), Value(0));
    EXPECT_EQ(Amount(Call("getbalance", P("pellow"))), Coins(0.80));
    // ... while depth 7 is not raised at all.
    const Object o1 = Find(Call("listreceivedbyaddress").get_array(), "address", addrO.ToString());
    EXPECT_EQ(find_value(o1, "confirmations"), Value(7));
}

TEST_F(RPCWalletListTest, SinceBlockAndTransaction)
{
    const CBlockIndex* pindex33 = chain->Tip()->GetAncestor(33);
    const Object since = Call("listsinceblock", P(pindex33->GetBlockHash().GetHex())).get_obj();
    EXPECT_EQ(Names(since), (std::vector<std::string>{"transactions", "lastblock"}));
    EXPECT_EQ(find_value(since, "lastblock"), Value(chain->Tip()->GetBlockHash().GetHex()));
    // Above block 33 or in none: T4, T2 and the stake, but not T3 in block 33 itself.
    std::multiset<std::string> txids;
    for (const Value& v : find_value(since, "transactions").get_array())
        txids.insert(find_value(v.get_obj(), "txid").get_str());
    EXPECT_EQ(txids.count(T3.GetHash().GetHex()), 0u);
    EXPECT_EQ(txids.count(T4.GetHash().GetHex()), 2u);
    EXPECT_EQ(txids.count(T2.GetHash().GetHex()), 1u);
    EXPECT_EQ(txids.count(S.GetHash().GetHex()), 3u);
    EXPECT_EQ(txids.size(), 6u);

    // An unknown hash lists everything; target confirmations choose the last block.
    const Object everything = Call("listsinceblock", P(std::string(64, '1'), 3)).get_obj();
    EXPECT_EQ(find_value(everything, "transactions").get_array().size(), 10u);
    EXPECT_EQ(find_value(everything, "lastblock"), Value(chain->Tip()->GetAncestor(38)->GetBlockHash().GetHex()));
    EXPECT_EQ(find_value(Call("listsinceblock", P("", 42)).get_obj(), "lastblock"), Value(uint256().GetHex()));

    // An ordinary send: minus what went to others and a negative fee; a receive has no fee.
    const Object t3 = Call("gettransaction", P(T3.GetHash().GetHex())).get_obj();
    EXPECT_EQ(Amount(find_value(t3, "amount")), Coins(-0.2));
    EXPECT_EQ(Amount(find_value(t3, "fee")), Coins(-0.01));
    EXPECT_EQ(find_value(t3, "hex"), Value(EncodeHexTx(T3)));
    const Object t1 = Call("gettransaction", P(T1.GetHash().GetHex())).get_obj();
    EXPECT_EQ(Amount(find_value(t1, "amount")), Coins(0.9));
    EXPECT_EQ(find_value(t1, "fee"), Value::null);
    EXPECT_EQ(find_value(t1, "details").get_array().size(), 2u);
}

TEST_F(RPCWalletListTest, MemberOrder)
{
    typedef std::vector<std::string> Keys;
    const Array byAddress = Call("listreceivedbyaddress").get_array();
    EXPECT_EQ(Names(byAddress[0].get_obj()), (Keys{"address", "account", "amount", "confirmations", "bcconfirmations", "txids"}));
    EXPECT_EQ(Names(Call("listreceivedbyaccount").get_array()[0].get_obj()),
              (Keys{"account", "amount", "confirmations", "bcconfirmations"}));

    const Array list = Call("listtransactions").get_array();
    // The send of T3 (in a block), T2's receive (in no block), and a move.
    EXPECT_EQ(Names(list[1].get_obj()),
              (Keys{"account", "address", "category", "amount", "vout", "fee", "confirmations", "bcconfirmations", "blockhash",
                    "blockindex", "blocktime", "txid", "walletconflicts", "time", "timereceived"}));
    EXPECT_EQ(Names(list[4].get_obj()),
              (Keys{"account", "address", "category", "amount", "vout", "confirmations", "bcconfirmations", "txid",
                    "walletconflicts", "time", "timereceived"}));
    EXPECT_EQ(Names(list[5].get_obj()), (Keys{"account", "category", "time", "amount", "otheraccount", "comment"}));
    // The coinbase carries "generated".
    EXPECT_EQ(Names(list[0].get_obj()),
              (Keys{"account", "address", "category", "amount", "vout", "confirmations", "bcconfirmations", "generated",
                    "blockhash", "blockindex", "blocktime", "txid", "walletconflicts", "time", "timereceived"}));

    const Object t3 = Call("gettransaction", P(T3.GetHash().GetHex())).get_obj();
    EXPECT_EQ(Names(t3), (Keys{"amount", "fee", "confirmations", "bcconfirmations", "blockhash", "blockindex", "blocktime", "txid",
                               "walletconflicts", "time", "timereceived", "details", "hex"}));
    EXPECT_EQ(Names(find_value(t3, "details").get_array()[0].get_obj()),
              (Keys{"account", "address", "category", "amount", "vout", "fee"}));
}

// Any watched address of an account marks the account's row, whichever comes first in the book.
TEST_F(RPCWalletListTest, WatchOnlyFlagOfAnAccount)
{
    // Two accounts, each with one watched and one own address; in "first" the watched address
    // sorts before the own one, in "last" after it.
    struct Pair2 {
        CKeyID watched;
        CKeyID own;
    };
    auto makePair = [this](bool fWatchedFirst) {
        for (int i = 0; i < 64; i++) {
            CKey k;
            k.MakeNewKey(true);
            CPubKey pub;
            EXPECT_TRUE(wallet->GetKeyFromPool(pub));
            const bool fBefore = k.GetPubKey().GetID() < pub.GetID();
            if (fBefore == fWatchedFirst)
                return Pair2{k.GetPubKey().GetID(), pub.GetID()};
        }
        ADD_FAILURE() << "no key pair in the wanted order";
        return Pair2{};
    };
    const std::pair<const char*, Pair2> accounts[] = {{"first", makePair(true)}, {"last", makePair(false)}};
    // Funded by the coinbase of height 3, which nothing else spends.
    CMutableTransaction pay;
    pay.vin.push_back(CTxIn(COutPoint(vCoinbase[2].GetHash(), 0)));
    for (const auto& account : accounts) {
        ASSERT_TRUE(wallet->AddWatchOnly(ScriptOf(account.second.watched)));
        wallet->SetAddressBook(account.second.watched, account.first, "receive");
        wallet->SetAddressBook(account.second.own, account.first, "receive");
        pay.vout.push_back(CTxOut(Coins(0.1), ScriptOf(account.second.watched)));
        pay.vout.push_back(CTxOut(Coins(0.1), ScriptOf(account.second.own)));
    }
    Mine({pay});

    const Array rows = Call("listreceivedbyaccount", P(1, false, true)).get_array();
    for (const char* name : {"first", "last"}) {
        SCOPED_TRACE(name);
        const Object row = Find(rows, "account", name);
        EXPECT_EQ(find_value(row, "involvesWatchonly"), Value(true));
        EXPECT_EQ(Names(row)[0], "involvesWatchonly");
        EXPECT_EQ(Amount(find_value(row, "amount")), Coins(0.2));
    }
    // Without watch-only outputs only the own address counts, and no row is marked.
    const Array own = Call("listreceivedbyaccount").get_array();
    EXPECT_EQ(Amount(find_value(Find(own, "account", "first"), "amount")), Coins(0.1));
    EXPECT_EQ(find_value(Find(own, "account", "first"), "involvesWatchonly"), Value::null);
    // The watched outputs join the wallet-wide figure only when asked for.
    EXPECT_EQ(Amount(Call("getbalance", P("*", 1, true))) - Amount(Call("getbalance", P("*", 1))), Coins(0.2));
}

TEST_F(RPCWalletListTest, UnspentOutputs)
{
    // (txid, vout) of each listed output.
    const auto Listed = [](const Value& result) {
        std::set<std::pair<std::string, int>> setOut;
        for (const Value& v : result.get_array())
            setOut.insert(std::make_pair(find_value(v.get_obj(), "txid").get_str(), find_value(v.get_obj(), "vout").get_int()));
        return setOut;
    };
    const std::string t4 = T4.GetHash().GetHex(), t2 = T2.GetHash().GetHex();
    // Spent outputs, the immature coinbase and stake and the pool's payment are left out by default.
    EXPECT_EQ(Listed(Call("listunspent")), (std::set<std::pair<std::string, int>>{{t4, 0}, {t4, 1}}));
    EXPECT_EQ(Listed(Call("listunspent", P(0))), (std::set<std::pair<std::string, int>>{{t4, 0}, {t4, 1}, {t2, 0}}));
    EXPECT_TRUE(Call("listunspent", P(5, 4)).get_array().empty());
    Array addresses;
    EXPECT_EQ(Listed(Call("listunspent", P(1, 9999999, addresses))).size(), 2u);
    addresses.push_back(addrO.ToString());
    const Array byAddress = Call("listunspent", P(0, 9999999, addresses)).get_array();
    ASSERT_EQ(byAddress.size(), 1u);
    std::vector<std::string> vNames;
    for (const Pair& member : byAddress[0].get_obj())
        vNames.push_back(member.name_);
    EXPECT_EQ(vNames, (std::vector<std::string>{"txid", "vout", "address", "account", "scriptPubKey", "amount",
                                                "confirmations", "spendable"}));
    EXPECT_EQ(find_value(byAddress[0].get_obj(), "account"), Value("orlen"));
    EXPECT_EQ(Amount(find_value(byAddress[0].get_obj(), "amount")), Coins(0.5));
    EXPECT_EQ(find_value(byAddress[0].get_obj(), "spendable"), Value(true));

    addresses.push_back(addrO.ToString());
    EXPECT_EQ(CallError("listunspent", P(1, 9, addresses)),
              Err(RPCERR_INVALID_PARAMETER, "Invalid parameter, duplicated address: " + addrO.ToString()));
    addresses.clear();
    addresses.push_back("notanaddress");
    EXPECT_EQ(CallError("listunspent", P(1, 9, addresses)), Err(RPCERR_INVALID_ADDRESS_OR_KEY, "Invalid TLX address: notanaddress"));
    EXPECT_EQ(CallError("listunspent", P("1")).first, RPCERR_TYPE);
}

TEST_F(RPCWalletListTest, NewestFirstIsTheOrderedHistoryReversed)
{
    // Moves at the position of a transaction and of each other: ties put the entries after the
    // transactions, in the order the file lists them.
    ASSERT_EQ(Call("move", P("orlen", "pellow", 0.01)), Value(true));
    ASSERT_EQ(Call("move", P("", "orlen", 0.02)), Value(true));
    {
        LOCK(wallet->cs_wallet);
        std::list<CAccountingEntry> acentries;
        CWallet::TxItems items = wallet->OrderedTxItems(acentries, "*");
        ASSERT_GE(items.size(), 3u);
        CWalletDB walletdb(wallet->strWalletFile);
        for (CAccountingEntry& entry : acentries) {
            if (std::abs(entry.nAmount) == Coins(0.01) || std::abs(entry.nAmount) == Coins(0.02)) {
                entry.nOrderPos = items.begin()->first + 1;
                ASSERT_TRUE(walletdb.WriteAccountingEntry(entry.nEntryNumber, entry));
            }
        }
    }

    auto expectSameOrder = [this](const char* pszWhen) {
        SCOPED_TRACE(pszWhen);
        LOCK(wallet->cs_wallet);
        for (const std::string strAccount : {"*", "", "pellow", "orlen"}) {
            SCOPED_TRACE(strAccount);
            std::list<CAccountingEntry> acentriesSorted, acentriesWalked;
            const CWallet::TxItems items = wallet->OrderedTxItems(acentriesSorted, strAccount);
            std::vector<std::pair<const CWalletTx*, std::pair<int64_t, uint64_t>>> vExpected, vWalked;
            for (auto it = items.rbegin(); it != items.rend(); ++it)
                vExpected.push_back(std::make_pair(it->second.first, it->second.second
                                                                         ? std::make_pair(it->second.second->nOrderPos, it->second.second->nEntryNumber)
                                                                         : std::make_pair((int64_t)0, (uint64_t)0)));
            wallet->ForEachTxItemNewestFirst(acentriesWalked, strAccount, [&](CWalletTx* pwtx, CAccountingEntry* pacentry) {
                EXPECT_TRUE((pwtx == nullptr) != (pacentry == nullptr));
                vWalked.push_back(std::make_pair(pwtx, pacentry ? std::make_pair(pacentry->nOrderPos, pacentry->nEntryNumber)
                                                                : std::make_pair((int64_t)0, (uint64_t)0)));
                return true;
            });
            EXPECT_EQ(vExpected, vWalked);
            // A walk stopped early hands over exactly the first items.
            size_t nHanded = 0;
            wallet->ForEachTxItemNewestFirst(acentriesWalked, strAccount, [&](CWalletTx*, CAccountingEntry*) {
                return ++nHanded < 2;
            });
            EXPECT_EQ(std::min<size_t>(2, vExpected.size()), nHanded);
        }
    };
    expectSameOrder("as added");

    // A position changed without being announced is found when the walk reaches its old place,
    // possibly after newer items went out: every transaction still comes out exactly once.
    {
        LOCK(wallet->cs_wallet);
        std::next(wallet->mapWallet.begin())->second.nOrderPos = wallet->nOrderPosNext + 7;
        std::prev(wallet->mapWallet.end())->second.nOrderPos = -5;
        std::list<CAccountingEntry> acentries;
        std::multiset<const CWalletTx*> setWalked;
        wallet->ForEachTxItemNewestFirst(acentries, "*", [&](CWalletTx* pwtx, CAccountingEntry*) {
            if (pwtx) setWalked.insert(pwtx);
            return true;
        });
        std::multiset<const CWalletTx*> setAll;
        for (const auto& item : wallet->mapWallet)
            setAll.insert(&item.second);
        EXPECT_EQ(setAll, setWalked);
    }
    expectSameOrder("after the walk that found the unannounced positions");

    // Changes made to the transactions past the wallet's own additions: a position changed
    // directly is announced, a transaction put in or taken out directly is found.
    const struct {
        const char* pszCase;
        std::function<void(CWallet&)> change;
    } cases[] = {
        {"a position shared by two transactions",
         [](CWallet& w) {
             std::next(w.mapWallet.begin())->second.nOrderPos = w.mapWallet.begin()->second.nOrderPos;
             w.MarkTxOrderChanged();
         }},
        {"a transaction moved to the newest position",
         [](CWallet& w) {
             w.mapWallet.begin()->second.nOrderPos = w.nOrderPosNext + 5;
             w.MarkTxOrderChanged();
         }},
        {"a transaction moved to the oldest position",
         [](CWallet& w) {
             std::prev(w.mapWallet.end())->second.nOrderPos = -3;
             w.MarkTxOrderChanged();
         }},
        {"a transaction put in directly",
         [](CWallet& w) {
             CMutableTransaction mtx;
             mtx.vin.resize(1);
             mtx.vout.push_back(CTxOut(1, CScript() << OP_TRUE));
             CWalletTx wtx(&w, CTransaction(mtx));
             wtx.nOrderPos = 2;
             w.mapWallet[wtx.GetHash()] = wtx;
         }},
        {"a transaction taken out directly", [](CWallet& w) { w.mapWallet.erase(std::prev(w.mapWallet.end())); }},
    };
    for (const auto& c : cases) {
        {
            LOCK(wallet->cs_wallet);
            c.change(*wallet);
        }
        expectSameOrder(c.pszCase);
    }
}
