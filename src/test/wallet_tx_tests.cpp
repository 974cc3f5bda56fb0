// Wallet transactions on a chain: tracking through the validation signals, depth, maturity,
// trust, the six balances, reorganisations, conflicts, reloading the wallet file, the load
// results of damaged or old files, and -walletnotify.

#include "chain_harness.h"
#include "walletdb_env.h"

#include "base58.h"
#include "clientversion.h"
#include "crypter.h"
#include "flashlock.h"
#include "hash.h"
#include "key.h"
#include "keystore.h"
#include "main.h"
#include "script/sign.h"
#include "script/standard.h"
#include "streams.h"
#include "timedata.h"
#include "txaccept.h"
#include "txmempool.h"
#include "util.h"
#include "utilstrencodings.h"
#include "utiltime.h"
#include "validationinterface.h"
#include "validationstate.h"
#include "wallet.h"
#include "walletdb.h"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include <chrono>
#include <deque>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace
{

// The result depends on nothing but the bytes of the text, so the same label gives the same id
// wherever it is used. SomeTx relies on that: two separate calls of SomeTx(3) spend the same
// made-up output and therefore have the same transaction hash.
uint256 SomeHash(const std::string& str)
{
    return Hash(str.begin(), str.end());
}

// The pool is a global that outlives a test, so TearDown empties it here before the next test
// builds a new chain. The ids are copied out first, which keeps the removals below from disturbing
// a container that is still being walked.
void ClearMempool()
{
    std::vector<uint256> vHashes;
    mempool.queryHashes(vHashes);
    for (const uint256& hash : vHashes) {
        CTransaction tx;
        std::list<CTransaction> removed;
        // Removal is recursive, so an earlier pass may already have taken this transaction out
        // together with the one it spends from. The lookup skips such a hash and also supplies the
        // full transaction that remove needs.
        if (mempool.lookup(hash, tx))
            mempool.remove(tx, removed, true);
    }
}

/** The six balances in one comparable value. */
struct Balances {
    // The order matters, because expected values are written as bare lists: spendable,
    // unconfirmed, immature, then the same three for watch-only. {0, 80 * CENT, 0, 0, 0, 0}
    // therefore means 80 cents unconfirmed and nothing else. Moving a field would silently change
    // the meaning of the expectations below.
    CAmount nBalance, nUnconfirmed, nImmature, nWatch, nWatchUnconfirmed, nWatchImmature;
    // Compares the six amounts together, so a test also notices money that turns up in a balance
    // it was not thinking of.
    bool operator==(const Balances& b) const
    {
        return nBalance == b.nBalance && nUnconfirmed == b.nUnconfirmed && nImmature == b.nImmature &&
               nWatch == b.nWatch && nWatchUnconfirmed == b.nWatchUnconfirmed && nWatchImmature == b.nWatchImmature;
    }
};

// GoogleTest prints values through this operator when a comparison fails; without it the message
// would show raw bytes instead of the six amounts.
std::ostream& operator<<(std::ostream& os, const Balances& b)
{
    return os << "{" << b.nBalance << ", " << b.nUnconfirmed << ", " << b.nImmature << ", " << b.nWatch << ", "
              << b.nWatchUnconfirmed << ", " << b.nWatchImmature << "}";
}

// Asks the wallet's public getters one after the other in the field order of Balances, so what is
// compared is what a caller of the wallet would be told, cached sums included. FreshBalance is the
// counterpart that bypasses the caches.
Balances BalancesOf(const CWallet& wallet)
{
    return {wallet.GetBalance(), wallet.GetUnconfirmedBalance(), wallet.GetImmatureBalance(),
            wallet.GetWatchOnlyBalance(), wallet.GetUnconfirmedWatchOnlyBalance(), wallet.GetImmatureWatchOnlyBalance()};
}

// The disk form holds the stored fields in one string, so comparing two strings compares whole
// records without listing fields. The restart test takes these strings before closing the wallet
// and again after loading it.
std::string SerializedTx(const CWalletTx& wtx)
{
    CDataStream ss(SER_DISK, CLIENT_VERSION);
    ss << wtx;
    return ss.str();
}

/**
 * A regression-test chain with a file-backed wallet listening to it. The chain's coinbases pay
 * OP_TRUE; Fund spends the oldest mature one to any script.
 */
class WalletChainTest : public ::testing::Test
{
public:
    // The wallet listens to the chain that the harness drives, so the harness is created before
    // the wallet and released after it.
    std::unique_ptr<CChainHarness> harness;
    std::unique_ptr<CWallet> wallet;
    // mapArgs is global and tests write to it, for example -walletnotify; SetUp copies it here and
    // TearDown puts the copy back.
    std::map<std::string, std::string> mapArgsSaved;
    std::deque<CTransaction> vMatureCoinbases;
    // Height and coinbase of blocks made by Mine, oldest at the front. Mine appends at the back
    // and TakeMatureCoinbase takes from the front, so a coinbase is handed out once and two
    // funding transactions do not conflict.
    std::deque<std::pair<int, CTransaction>> vCoinbases;
    /** A key store of somebody else. */
    CBasicKeyStore foreign;
    // The single key in foreign. ForeignScript pays to it and Spend signs with foreign, which lets
    // a test play the other party of a payment.
    CKey keyForeign;
    // What the wallet announced, in order of arrival, filled by the listener connected in
    // OpenWallet. It belongs to the fixture and not to the wallet, so it keeps growing when a test
    // closes and reopens the wallet.
    std::vector<std::pair<uint256, ChangeType>> vNotified;

    // The chain must exist before the wallet opens, and the wallet must listen before the first
    // block is mined. With maturity M the loop mines M + 4 blocks; if the first has height h, the
    // next block has height h + M + 4, so the coinbases of heights h to h + 4 can be spent. That
    // allows five calls of Fund before a test has to mine more.
    void SetUp() override
    {
        mapArgsSaved = mapArgs;
        harness.reset(new CChainHarness());
        OpenWallet();
        keyForeign.MakeNewKey(true);
        foreign.AddKey(keyForeign);
        // Enough blocks for a few mature coinbases.
        for (int i = 0; i < Params().CoinbaseMaturity() + 4; i++)
            Mine();
    }

    // The order matters: the wallet stops listening and is destroyed first, then the pool is
    // emptied and the database environment closed, and the harness goes last. bSpendZeroConfChange
    // is set back here because a balance case turns it off, and TearDown runs even when a test
    // ended early on a failed assertion.
    void TearDown() override
    {
        bSpendZeroConfChange = true;
        CloseWallet();
        ClearMempool();
        bitdb.Flush(true);
        bitdb.Close();
        harness.reset();
        mapArgs = mapArgsSaved;
    }

    /** The balance as a walk over every transaction with nothing cached. */
    CAmount FreshBalance()
    {
        // Where both locks are taken, cs_main comes before cs_wallet, here and in the tests below.
        // Taking them the other way round in one place could deadlock with code that uses this
        // order.
        LOCK2(cs_main, wallet->cs_wallet);
        CAmount nTotal = 0;
        for (const std::pair<const uint256, CWalletTx>& item : wallet->mapWallet) {
            // An untrusted transaction, such as a foreign payment still in the pool, adds nothing.
            // The argument false asks for the credit to be worked out anew instead of taken from
            // the cache, which makes the sum an independent check on GetBalance.
            if (item.second.IsTrusted())
                nTotal += item.second.GetAvailableCredit(false);
        }
        return nTotal;
    }

    // Loads the file before registering for the validation signals, so a block or transaction
    // reaches a wallet that already knows its keys and history. Calling it again after CloseWallet
    // reads the same wallet.dat, which is how the tests imitate a restart. A failed load leaves
    // the function before the wallet is registered.
    void OpenWallet()
    {
        wallet.reset(new CWallet("wallet.dat"));
        bool fFirstRun = false;
        ASSERT_EQ(wallet->LoadWallet(fFirstRun), WALLET_LOAD_OK);
        RegisterValidationInterface(wallet.get());
        // The callback captures the fixture and appends to its vNotified. The connection belongs
        // to this wallet object, so OpenWallet has to connect again for the new object after a
        // reload.
        wallet->NotifyTransactionChanged.connect([this](CWallet*, const uint256& hash, ChangeType status) {
            vNotified.push_back(std::make_pair(hash, status));
        });
    }

    // Unregisters before destroying, since the validation signals would otherwise still point at a
    // wallet that is gone. Without a wallet it does nothing, so TearDown can call it whatever the
    // test did. Flush(false) writes the file out but leaves the database environment running, so
    // that OpenWallet may follow; the shutting-down Flush(true) is left to TearDown.
    void CloseWallet()
    {
        if (!wallet)
            return;
        UnregisterValidationInterface(wallet.get());
        wallet.reset();
        bitdb.Flush(false);
    }

    /** Mines a block with txs; the coinbase is remembered for Fund. */
    CBlock Mine(const std::vector<CMutableTransaction>& txs = {}, const CScript* pscriptCoinbase = nullptr)
    {
        CBlock block = harness->CreateBlock(txs);
        // The block from the harness pays OP_TRUE. Changing the coinbase script changes the
        // coinbase's hash, then the merkle root, then the block hash, so the steps must run in
        // this order and the proof of work has to be found again at the end.
        if (pscriptCoinbase) {
            CMutableTransaction coinbase(block.vtx[0]);
            coinbase.vout[0].scriptPubKey = *pscriptCoinbase;
            block.vtx[0] = CTransaction(coinbase);
            block.hashMerkleRoot = block.BuildMerkleTree();
            block.nNonce = 0;
            // Counts the nonce up from 0 until the header hash meets the target in nBits. This
            // ends quickly because the regression-test chain has a very low difficulty.
            while (!CheckProofOfWork(block.GetHash(), block.nBits))
                block.nNonce++;
        }
        EXPECT_TRUE(harness->ProcessBlock(block));
        // Callers take harness->Tip() to be the block just mined, for instance to compare
        // hashBlock. This check catches a block that was accepted but did not become the tip.
        EXPECT_EQ(harness->Tip()->GetBlockHash(), block.GetHash());
        // Coinbases paid to a caller's script are left out: Fund spends what it takes without a
        // signature, which works for OP_TRUE but not for a script that asks for a key.
        if (!pscriptCoinbase)
            vCoinbases.push_back(std::make_pair(harness->Tip()->nHeight, block.vtx[0]));
        return block;
    }

    /** The oldest coinbase that can be spent in the next block. */
    CTransaction TakeMatureCoinbase()
    {
        // Maturity is counted for the block that will hold the spend, not for the current tip.
        // With maturity M, a coinbase of height h may be spent in block h + M, so it can be taken
        // as soon as the tip has height h + M - 1.
        const int nNext = harness->Tip()->nHeight + 1;
        EXPECT_FALSE(vCoinbases.empty());
        EXPECT_GE(nNext - vCoinbases.front().first, Params().CoinbaseMaturity());
        CTransaction tx = vCoinbases.front().second;
        vCoinbases.pop_front();
        return tx;
    }

    /** Spends a mature coinbase (1 coin) to the given outputs; the rest is the fee. */
    CMutableTransaction Fund(const std::vector<CTxOut>& vout)
    {
        // The input needs no signature because the coinbase pays OP_TRUE, so a test may still
        // change the result, as the lock time cases do. The fee is what the outputs leave of the
        // coin: an output of 90 cents leaves 10. Outputs above 1 coin in total would make the
        // transaction invalid.
        const CTransaction coinbase = TakeMatureCoinbase();
        CMutableTransaction mtx;
        mtx.vin.resize(1);
        mtx.vin[0].prevout = COutPoint(coinbase.GetHash(), 0);
        mtx.vout = vout;
        return mtx;
    }

    CScript NewWalletScript()
    {
        // The key is new on each call and its address gets no entry in the address book. That
        // matters for the amounts: the wallet takes an own output without a label for change.
        LOCK(wallet->cs_wallet);
        return GetScriptForDestination(wallet->GenerateNewKey().GetID());
    }

    // Pays the one foreign key, so it returns the same script each time. The watch-only tests use
    // this to watch a script first and pay it later.
    CScript ForeignScript() const { return GetScriptForDestination(keyForeign.GetPubKey().GetID()); }

    /** Spends output n of from, signed by keystore, to vout. */
    static CMutableTransaction Spend(const CKeyStore& keystore, const CTransaction& from, unsigned int n,
                                     const std::vector<CTxOut>& vout)
    {
        // The outputs are filled in before signing because SIGHASH_ALL covers them; changing an
        // output afterwards would make the signature invalid. The keystore must hold the key that
        // output n pays to. What the outputs leave of the input is the fee: 90 cents in with 30
        // and 59 out pays 1 cent.
        CMutableTransaction mtx;
        mtx.vin.resize(1);
        mtx.vin[0].prevout = COutPoint(from.GetHash(), n);
        mtx.vout = vout;
        EXPECT_TRUE(SignSignature(keystore, from, mtx, 0, SIGHASH_ALL));
        return mtx;
    }

    // Returns whether the pool took the transaction; the reason for a refusal stays in the local
    // state and is dropped. Acceptance also reaches the wallet through the validation signals, so
    // tests look for the transaction in the wallet right after this call.
    static bool ToMempool(const CMutableTransaction& mtx)
    {
        LOCK(cs_main);
        CValidationState state;
        return AcceptToMemoryPool(mempool, state, CTransaction(mtx), false, nullptr);
    }

    /**
     * Records a coin stake spending output 0 of from (signed by keystore) as the second
     * transaction of a new tip; a proof-of-work chain holds no coin stakes, so its position is
     * taken as checked.
     */
    CMutableTransaction AddStake(const CKeyStore& keystore, const CMutableTransaction& from, const CScript& scriptStake)
    {
        // The stake output gets the full value of the input, so the stake pays no fee and the
        // amount a test expects back equals what it put in. The empty first output is what marks
        // the transaction as a coin stake, as the check below confirms.
        const CAmount nValue = from.vout[0].nValue;
        CMutableTransaction stake = Spend(keystore, CTransaction(from), 0, {CTxOut(0, CScript()), CTxOut(nValue, scriptStake)});
        EXPECT_TRUE(CTransaction(stake).IsCoinStake());
        Mine();
        LOCK2(cs_main, wallet->cs_wallet);
        // The mined block does not contain the stake; the wallet record is merely pointed at it.
        // hashBlock names the new tip, which gives depth 1, nIndex 1 is the place after the
        // coinbase, and fMerkleVerified spares the record a merkle check that it could not pass.
        CWalletTx wtx(wallet.get(), CTransaction(stake));
        wtx.hashBlock = harness->Tip()->GetBlockHash();
        wtx.nIndex = 1;
        wtx.fMerkleVerified = true;
        EXPECT_TRUE(wallet->AddToWallet(wtx));
        return stake;
    }

    const CWalletTx* WalletTx(const CMutableTransaction& mtx) const { return wallet->GetWalletTx(CTransaction(mtx).GetHash()); }

    // Returns -100 for a transaction the wallet does not hold, which cannot be mistaken for a real
    // depth: -1 stands for neither in a block nor in the pool, 0 for waiting in the pool. With
    // fEnableIX false the extra depth of a flashlock is left out.
    int Depth(const CMutableTransaction& mtx, bool fEnableIX = true) const
    {
        LOCK2(cs_main, wallet->cs_wallet);
        const CWalletTx* pwtx = WalletTx(mtx);
        return pwtx ? pwtx->GetDepthInMainChain(fEnableIX) : -100;
    }
};

// Follows one foreign payment from the pool into a block. Confirmation has to add the block and
// its position to the existing record while the time of receipt and the order position stay as
// first seen.
TEST_F(WalletChainTest, ReceiveFromTheMempoolThenConfirmMergesTheBlockOnly)
{
    const CScript scriptMine = NewWalletScript();
    // Somebody else is paid first and then pays the wallet from the memory pool.
    CMutableTransaction fundForeign = Fund({CTxOut(90 * CENT, ForeignScript())});
    Mine({fundForeign});
    CMutableTransaction pay = Spend(foreign, CTransaction(fundForeign), 0, {CTxOut(80 * CENT, scriptMine)});
    ASSERT_TRUE(ToMempool(pay));

    const CWalletTx* pwtx = WalletTx(pay);
    ASSERT_NE(pwtx, nullptr);
    const unsigned int nTimeReceived = pwtx->nTimeReceived;
    const int64_t nOrderPos = pwtx->nOrderPos;
    // Without a block to date it by, the transaction's smart time is the time of receipt.
    EXPECT_EQ(pwtx->nTimeSmart, nTimeReceived);
    EXPECT_EQ(Depth(pay), 0);
    // Paid by somebody else and in no block, the 80 cents are unconfirmed and not spendable. The
    // wallet's own change is treated differently, as the next test shows.
    EXPECT_EQ(BalancesOf(*wallet), (Balances{0, 80 * CENT, 0, 0, 0, 0}));
    ASSERT_FALSE(vNotified.empty());
    EXPECT_EQ(vNotified.back(), std::make_pair(CTransaction(pay).GetHash(), CT_NEW));
    {
        LOCK2(cs_main, wallet->cs_wallet);
        EXPECT_FALSE(pwtx->IsTrusted());
    }

    Mine({pay});
    pwtx = WalletTx(pay);
    EXPECT_EQ(pwtx->hashBlock, harness->Tip()->GetBlockHash());
    // Position 0 of the block is the coinbase, so the first transaction passed to Mine is at 1.
    EXPECT_EQ(pwtx->nIndex, 1);
    EXPECT_EQ(pwtx->nTimeReceived, nTimeReceived);
    EXPECT_EQ(pwtx->nOrderPos, nOrderPos);
    EXPECT_EQ(Depth(pay), 1);
    EXPECT_EQ(vNotified.back(), std::make_pair(CTransaction(pay).GetHash(), CT_UPDATED));
    EXPECT_EQ(BalancesOf(*wallet), (Balances{80 * CENT, 0, 0, 0, 0, 0}));
    EXPECT_EQ(wallet->mapWallet.size(), 1u);
    // One position was used although the transaction was seen twice, first in the pool and then in
    // the block. A second record or a new position on confirmation would show here or in the map
    // size above.
    EXPECT_EQ(wallet->nOrderPosNext, nOrderPos + 1);

    // Seen again with nothing new: nothing is written, the listeners still hear of it.
    const unsigned int nUpdatedBefore = nWalletDBUpdated;
    // nWalletDBUpdated counts writes to the wallet database and vNotified counts announcements.
    // Both are noted before the signal is repeated by hand, so the test can tell an announcement
    // without a write from one that also wrote.
    const size_t nNotifiedBefore = vNotified.size();
    CBlock blockTip;
    {
        LOCK(cs_main);
        ASSERT_TRUE(ReadBlockFromDisk(blockTip, harness->Tip()));
    }
    GetMainSignals().SyncTransaction(CTransaction(pay), &blockTip);
    EXPECT_EQ(nWalletDBUpdated, nUpdatedBefore);
    ASSERT_EQ(vNotified.size(), nNotifiedBefore + 1);
    EXPECT_EQ(vNotified.back(), std::make_pair(CTransaction(pay).GetHash(), CT_UPDATED));
}

// Follows the coin through two sends: 90 cents become 30 for somebody else and 59 change at a fee
// of 1, then the 59 become 58 at a labelled address of the wallet, again at a fee of 1. The label
// decides whether an output counts as change or as a payment.
TEST_F(WalletChainTest, SendWithChangeAndSelfSendSplitIntoSentAndReceived)
{
    const CScript scriptMine = NewWalletScript();
    CMutableTransaction fund = Fund({CTxOut(90 * CENT, scriptMine)});
    Mine({fund});
    ASSERT_EQ(wallet->GetBalance(), 90 * CENT);

    // A payment to somebody else with change to a fresh key of the wallet, first unconfirmed.
    const CScript scriptChange = NewWalletScript();
    CMutableTransaction send = Spend(*wallet, CTransaction(fund), 0, {CTxOut(30 * CENT, ForeignScript()), CTxOut(59 * CENT, scriptChange)});
    ASSERT_TRUE(ToMempool(send));
    // The wallet's own unconfirmed change may be spent, so it counts as balance.
    EXPECT_EQ(BalancesOf(*wallet), (Balances{59 * CENT, 0, 0, 0, 0, 0}));
    Mine({send});
    EXPECT_EQ(BalancesOf(*wallet), (Balances{59 * CENT, 0, 0, 0, 0, 0}));

    {
        LOCK2(cs_main, wallet->cs_wallet);
        const CWalletTx* pwtx = WalletTx(send);
        ASSERT_NE(pwtx, nullptr);
        std::list<COutputEntry> listReceived, listSent;
        CAmount nFee = 0;
        std::string strAccount;
        pwtx->GetAmounts(listReceived, listSent, nFee, strAccount, OWNED_ALL);
        // The fee is the debit less the sum of the outputs: 90 - (30 + 59) = 1 cent. It can be
        // worked out because the wallet owns the input.
        EXPECT_EQ(nFee, 1 * CENT);
        ASSERT_EQ(listSent.size(), 1u);
        EXPECT_EQ(listSent.front().amount, 30 * CENT);
        EXPECT_EQ(listSent.front().vout, 0);
        EXPECT_TRUE(listSent.front().destination == CTxDestination(keyForeign.GetPubKey().GetID()));
        // What the wallet sent lists no change, not even as received.
        EXPECT_TRUE(listReceived.empty());
        EXPECT_EQ(pwtx->GetDebit(OWNED_ALL), 90 * CENT);
        EXPECT_EQ(pwtx->GetCredit(OWNED_SPENDABLE), 59 * CENT);
        EXPECT_EQ(pwtx->GetChange(), 59 * CENT);
        // The send is in a block, so it counts as spending the funding output. A spender of depth
        // -1 would not, as a later test shows.
        EXPECT_TRUE(wallet->IsSpent(CTransaction(fund).GetHash(), 0));
    }

    // To a labelled address of its own: listed both as sent and as received.
    CTxDestination destLabelled;
    {
        LOCK(wallet->cs_wallet);
        destLabelled = wallet->GenerateNewKey().GetID();
    }
    // Without this label the payment below would be taken for change and would show up in neither
    // the sent nor the received list.
    ASSERT_TRUE(wallet->SetAddressBook(destLabelled, "savings", "receive"));
    // Output 1 of the send is its change, which the wallet can sign for; output 0 belongs to the
    // foreign key.
    CMutableTransaction self = Spend(*wallet, CTransaction(send), 1, {CTxOut(58 * CENT, GetScriptForDestination(destLabelled))});
    Mine({self});
    EXPECT_EQ(BalancesOf(*wallet), (Balances{58 * CENT, 0, 0, 0, 0, 0}));
    {
        LOCK2(cs_main, wallet->cs_wallet);
        const CWalletTx* pwtx = WalletTx(self);
        std::list<COutputEntry> listReceived, listSent;
        CAmount nFee = 0;
        std::string strAccount;
        pwtx->GetAmounts(listReceived, listSent, nFee, strAccount, OWNED_SPENDABLE);
        ASSERT_EQ(listSent.size(), 1u);
        ASSERT_EQ(listReceived.size(), 1u);
        EXPECT_TRUE(listReceived.front().destination == destLabelled);
        EXPECT_EQ(nFee, 1 * CENT);

        CAmount nReceived = 0, nSent = 0, nAccountFee = 0;
        // The label of the receiving address picks the account that is credited. The sending side
        // goes by the account stored with the transaction, which is the empty one here, so the 58
        // sent and the fee of 1 appear under "" in the next query and not under "savings".
        pwtx->GetAccountAmounts("savings", nReceived, nSent, nAccountFee, OWNED_SPENDABLE);
        EXPECT_EQ(nReceived, 58 * CENT);
        EXPECT_EQ(nSent, 0);
        pwtx->GetAccountAmounts("", nReceived, nSent, nAccountFee, OWNED_SPENDABLE);
        EXPECT_EQ(nReceived, 0);
        EXPECT_EQ(nSent, 58 * CENT);
        EXPECT_EQ(nAccountFee, 1 * CENT);

        // Spent addresses show 0; the funding address and the change paid with it form one group,
        // the labelled address one of its own.
        std::map<CTxDestination, CAmount> balances = wallet->GetAddressBalances();
        EXPECT_EQ(balances[destLabelled], 58 * CENT);
        CTxDestination destFund;
        ASSERT_TRUE(ExtractDestination(scriptMine, destFund));
        // The count has to be checked before the amount is read, because operator[] would add a
        // missing address with the value 0 and the next line would then pass for an address that
        // was never listed.
        EXPECT_EQ(balances.count(destFund), 1u);
        EXPECT_EQ(balances[destFund], 0);
        std::set<std::set<CTxDestination>> groups = wallet->GetAddressGroupings();
        size_t nInGroups = 0;
        // Adds up the sizes of the groups to show that no further address got in: funding address
        // and change form one group of 2, the labelled address a group of 1, which makes 3
        // addresses in 2 groups. The foreign address is in neither.
        for (const std::set<CTxDestination>& g : groups) {
            nInGroups += g.size();
            if (g.count(destFund)) {
                CTxDestination destChange;
                ASSERT_TRUE(ExtractDestination(scriptChange, destChange));
                // Spent together with its change: one group.
                EXPECT_EQ(g.count(destChange), 1u);
            }
        }
        EXPECT_EQ(nInGroups, 3u);
        EXPECT_EQ(groups.size(), 2u);
    }
}

// Walks an own coinbase block by block across the point of maturity and checks at each depth that
// its value moves from the immature balance to the spendable one exactly once.
TEST_F(WalletChainTest, CoinbaseMaturesAfterTheMaturityDepth)
{
    const CScript scriptMine = NewWalletScript();
    Mine({}, &scriptMine);
    // Holds the hash of the block with the coinbase, to be compared with hashBlock of the wallet
    // record.
    const uint256 hashCoinbase = harness->Tip()->GetBlockHash();
    const CWalletTx* pwtx = nullptr;
    {
        LOCK(wallet->cs_wallet);
        // The test has no hash of the coinbase at hand, so it searches for it. The blocks from
        // SetUp pay OP_TRUE and are not in the wallet, which leaves this coinbase as the one
        // match.
        for (const auto& item : wallet->mapWallet)
            if (item.second.IsCoinBase())
                pwtx = &item.second;
    }
    ASSERT_NE(pwtx, nullptr);
    EXPECT_EQ(pwtx->hashBlock, hashCoinbase);

    const int nMaturity = Params().CoinbaseMaturity();
    // The coinbase starts at depth 1 in the tip, and the Mine at the end of the loop body adds
    // one. With maturity M, depth M - 1 still leaves 1 block to wait and no credit, while depth M
    // leaves 0 and credits the full coin. The loop goes one step past M to show that nothing
    // changes after that.
    for (int nDepth = 1; nDepth <= nMaturity + 1; nDepth++) {
        {
            LOCK2(cs_main, wallet->cs_wallet);
            EXPECT_EQ(pwtx->GetDepthInMainChain(), nDepth);
            // Mature once the next block may spend it, as the pool takes a spend.
            EXPECT_EQ(pwtx->GetBlocksToMaturity(), std::max(0, nMaturity - nDepth)) << nDepth;
            // Immature coinbases credit nothing yet.
            EXPECT_EQ(pwtx->GetCredit(OWNED_ALL), nDepth < nMaturity ? 0 : 1 * COIN);
        }
        const bool fMature = nDepth >= nMaturity;
        EXPECT_EQ(BalancesOf(*wallet), (Balances{fMature ? 1 * COIN : 0, 0, fMature ? 0 : 1 * COIN, 0, 0, 0})) << nDepth;
        Mine();
    }
}

// Same walk as for the coinbase, but for a stake of 90 cents. Its input is spent while its output
// is immature, so the same 90 cents must appear in one balance at a time.
TEST_F(WalletChainTest, CoinStakeCountsAsImmatureOnlyUntilItMatures)
{
    const CScript scriptMine = NewWalletScript();
    CMutableTransaction fund = Fund({CTxOut(90 * CENT, scriptMine)});
    Mine({fund});
    // A stake spending the wallet's coin: an empty first output, then the stake output.
    CMutableTransaction stake = AddStake(*wallet, fund, scriptMine);

    const int nMaturity = Params().CoinbaseMaturity();
    // AddStake has mined the block that the stake is recorded in, so the loop starts at depth 1
    // without further mining.
    for (int nDepth = 1; nDepth <= nMaturity + 1; nDepth++) {
        const bool fMature = nDepth >= nMaturity;
        {
            LOCK2(cs_main, wallet->cs_wallet);
            EXPECT_EQ(WalletTx(stake)->GetBlocksToMaturity(), std::max(0, nMaturity - nDepth));
        }
        // Unspendable while immature: it is not part of the balance a send could use.
        EXPECT_EQ(BalancesOf(*wallet), (Balances{fMature ? 90 * CENT : 0, 0, fMature ? 0 : 90 * CENT, 0, 0, 0})) << nDepth;
        Mine();
    }

    // The stake split into sent and received: the empty marker output has no destination.
    LOCK2(cs_main, wallet->cs_wallet);
    std::list<COutputEntry> listReceived, listSent;
    CAmount nFee = 0;
    std::string strAccount;
    // Asked for as often as balances and lists ask, the known stake form logs nothing.
    fPrintToConsole = true;
    ::testing::internal::CaptureStdout();
    for (int i = 0; i < 3; i++)
        WalletTx(stake)->GetAmounts(listReceived, listSent, nFee, strAccount, OWNED_ALL);
    // The log went to stdout while fPrintToConsole was on, so the capture holds what the three
    // calls wrote. The flag is global and is set back right after the text has been fetched.
    const std::string strLog = ::testing::internal::GetCapturedStdout();
    fPrintToConsole = false;
    EXPECT_EQ(strLog.find("Unknown transaction type"), std::string::npos) << strLog;
    EXPECT_EQ(nFee, 0);
    ASSERT_FALSE(listSent.empty());
    // The first entry is the empty marker output, whose script yields no address. It stays in the
    // list with the placeholder destination instead of being skipped.
    EXPECT_TRUE(listSent.front().destination == CTxDestination(CNoDestination()));
}

// Moves the chain away from a payment and back again. The wallet keeps one record throughout, and
// its depth goes from 1 to 0 in the pool, to -1 outside it, and to 3 after the return.
TEST_F(WalletChainTest, ReorganisationUnconfirmsAndReconfirmsAPayment)
{
    const CScript scriptMine = NewWalletScript();
    CMutableTransaction fundForeign = Fund({CTxOut(90 * CENT, ForeignScript())});
    Mine({fundForeign});
    // The fork point is the block that holds fundForeign, so the coin being spent exists on both
    // branches and the payment stays valid when its own block is dropped.
    const CBlockIndex* pindexFork = harness->Tip();

    CMutableTransaction pay = Spend(foreign, CTransaction(fundForeign), 0, {CTxOut(80 * CENT, scriptMine)});
    const CBlock blockPay = Mine({pay});
    const uint256 hashPay = CTransaction(pay).GetHash();
    EXPECT_EQ(Depth(pay), 1);
    EXPECT_EQ(wallet->GetBalance(), 80 * CENT);

    // A longer branch without the payment: it goes back to the memory pool.
    std::vector<CBlock> vOther = harness->CreateBranch(pindexFork, 2);
    // Two blocks above the fork beat the single block that holds the payment, so the chain
    // switches once the second one is processed.
    for (CBlock& block : vOther)
        ASSERT_TRUE(harness->ProcessBlock(block));
    ASSERT_EQ(harness->Tip()->GetBlockHash(), vOther.back().GetHash());
    ASSERT_TRUE(mempool.exists(hashPay));
    EXPECT_EQ(Depth(pay), 0);
    // The recorded block stays: a sync without a block overwrites nothing.
    EXPECT_EQ(WalletTx(pay)->hashBlock, blockPay.GetHash());
    EXPECT_EQ(BalancesOf(*wallet), (Balances{0, 80 * CENT, 0, 0, 0, 0}));

    // Out of the pool as well: neither confirmed nor pending.
    {
        LOCK(cs_main);
        std::list<CTransaction> removed;
        mempool.remove(CTransaction(pay), removed, true);
    }
    // With no block in the active chain and no place in the pool the depth is -1, and the payment
    // drops out of the unconfirmed balance too. The wallet still keeps the record, which lets the
    // payment come back below.
    EXPECT_EQ(Depth(pay), -1);
    EXPECT_EQ(BalancesOf(*wallet), (Balances{0, 0, 0, 0, 0, 0}));

    // The first branch grows longer again and confirms the payment once more.
    const CBlockIndex* pindexPay;
    {
        LOCK(cs_main);
        // The block has left the active chain, but its index entry is still in the map, so a
        // branch can be built on top of it.
        pindexPay = mapBlockIndex[blockPay.GetHash()];
    }
    std::vector<CBlock> vBack = harness->CreateBranch(pindexPay, 2);
    for (CBlock& block : vBack)
        ASSERT_TRUE(harness->ProcessBlock(block));
    ASSERT_EQ(harness->Tip()->GetBlockHash(), vBack.back().GetHash());
    // The block of the payment and the two built on it make 3. That branch has 3 blocks above the
    // fork against 2 on the other, which is why the chain switched back.
    EXPECT_EQ(Depth(pay), 3);
    EXPECT_EQ(BalancesOf(*wallet), (Balances{80 * CENT, 0, 0, 0, 0, 0}));
    EXPECT_EQ(wallet->mapWallet.size(), 1u);
}

// Two wallet transactions spend the same 90 cents. The one that is mined wins; the other stays on
// record at depth -1 and its 39 cents of change count nowhere.
TEST_F(WalletChainTest, ConflictingSpendsOfOneOutput)
{
    const CScript scriptMine = NewWalletScript();
    CMutableTransaction fund = Fund({CTxOut(90 * CENT, scriptMine)});
    Mine({fund});
    const uint256 hashFund = CTransaction(fund).GetHash();

    CMutableTransaction first = Spend(*wallet, CTransaction(fund), 0, {CTxOut(50 * CENT, ForeignScript()), CTxOut(39 * CENT, NewWalletScript())});
    ASSERT_TRUE(ToMempool(first));
    {
        LOCK(wallet->cs_wallet);
        CWalletTx& wtxFirst = wallet->mapWallet[CTransaction(first).GetHash()];
        // Set on the first spend alone, so finding the comment on the second one later shows that
        // the wallet copied it when it noticed the shared input.
        wtxFirst.mapValue["comment"] = "rent";
    }
    // A different spend of the same coin, mined by somebody: the pool drops the first.
    CMutableTransaction second = Spend(*wallet, CTransaction(fund), 0, {CTxOut(89 * CENT, ForeignScript())});
    Mine({second});
    const uint256 hashFirst = CTransaction(first).GetHash();
    const uint256 hashSecond = CTransaction(second).GetHash();
    EXPECT_FALSE(mempool.exists(hashFirst));

    LOCK2(cs_main, wallet->cs_wallet);
    EXPECT_EQ(wallet->GetConflicts(hashFirst), (std::set<uint256>{hashFirst, hashSecond}));
    EXPECT_EQ(wallet->GetConflicts(hashSecond), (std::set<uint256>{hashFirst, hashSecond}));
    // Called on the wallet with a hash, GetConflicts returns the whole set including that hash;
    // called on a transaction, it leaves the transaction itself out.
    EXPECT_EQ(WalletTx(first)->GetConflicts(), std::set<uint256>{hashSecond});
    EXPECT_EQ(WalletTx(first)->GetDepthInMainChain(), -1);
    EXPECT_TRUE(wallet->IsSpent(hashFund, 0));
    // The later spender takes the earlier one's metadata.
    EXPECT_EQ(WalletTx(second)->mapValue.at("comment"), "rent");
    EXPECT_FALSE(WalletTx(first)->IsTrusted());
    // The coin is gone with the second spend, which paid 89 cents away and kept no change. The
    // first spend's change must not count, neither as spendable nor as pending.
    EXPECT_EQ(wallet->GetBalance(), 0);
    EXPECT_EQ(wallet->GetUnconfirmedBalance(), 0);
}

TEST_F(WalletChainTest, LostDoubleSpendLeavesTheOutputUnspent)
{
    const CScript scriptMine = NewWalletScript();
    CMutableTransaction fund = Fund({CTxOut(90 * CENT, scriptMine)});
    Mine({fund});
    // Only recorded by the wallet, in neither a block nor the pool: depth -1.
    CMutableTransaction lost = Spend(*wallet, CTransaction(fund), 0, {CTxOut(89 * CENT, ForeignScript())});
    {
        LOCK2(cs_main, wallet->cs_wallet);
        // Adding the record directly bypasses pool and chain. The wallet then knows a spender of
        // the coin that has no effect on it, so the 90 cents have to stay in the balance.
        ASSERT_TRUE(wallet->AddToWallet(CWalletTx(wallet.get(), CTransaction(lost))));
        EXPECT_EQ(WalletTx(lost)->GetDepthInMainChain(), -1);
        EXPECT_FALSE(wallet->IsSpent(CTransaction(fund).GetHash(), 0));
    }
    EXPECT_EQ(wallet->GetBalance(), 90 * CENT);
}

// Gives a payment from the pool a made-up lock with six votes and watches the depth. The lock adds
// nFlashlockDepth at 0 and at 3 confirmations, and at 6 the plain count is reported again.
TEST_F(WalletChainTest, FlashlockAddsDepthUpToFiveConfirmations)
{
    const CScript scriptMine = NewWalletScript();
    CMutableTransaction fundForeign = Fund({CTxOut(90 * CENT, ForeignScript())});
    Mine({fundForeign});
    CMutableTransaction pay = Spend(foreign, CTransaction(fundForeign), 0, {CTxOut(80 * CENT, scriptMine)});
    ASSERT_TRUE(ToMempool(pay));
    const uint256 hashPay = CTransaction(pay).GetHash();

    CTransactionLock lock;
    lock.nBlockHeight = 7;
    lock.txHash = hashPay;
    // An hour ahead, so the lock cannot time out while the test runs.
    lock.nTimeout = GetTime() + 3600;
    for (int i = 0; i < 6; i++) {
        CConsensusVote vote;
        vote.txHash = hashPay;
        vote.nBlockHeight = 7;
        lock.vecConsensusVotes.push_back(vote);
    }
    // mapTxLocks is global, so its content is kept aside and put back at the end. The last check
    // then sees a transaction without a lock.
    const std::map<uint256, CTransactionLock> mapTxLocksSaved = mapTxLocks;
    mapTxLocks[hashPay] = lock;

    EXPECT_EQ(Depth(pay), nFlashlockDepth);
    EXPECT_EQ(Depth(pay, false), 0);
    // A complete lock makes a foreign payment trusted.
    EXPECT_EQ(BalancesOf(*wallet), (Balances{80 * CENT, 0, 0, 0, 0, 0}));
    {
        LOCK(cs_main);
        EXPECT_FALSE(WalletTx(pay)->IsTransactionLockTimedOut());
    }

    Mine({pay});
    Mine();
    Mine();
    // Three blocks have been mined with the payment in the first of them. Asking with false
    // separates the real 3 confirmations from what the lock adds.
    EXPECT_EQ(Depth(pay), 3 + nFlashlockDepth);
    EXPECT_EQ(Depth(pay, false), 3);
    Mine();
    Mine();
    Mine();
    EXPECT_EQ(Depth(pay), 6);

    // Five signatures are not a lock.
    mapTxLocks[hashPay].vecConsensusVotes.pop_back();
    {
        LOCK(cs_main);
        EXPECT_EQ(WalletTx(pay)->GetTransactionLockSignatures(), 5);
    }
    mapTxLocks = mapTxLocksSaved;
    LOCK(cs_main);
    // With no lock on record the answer is -1, which differs from a lock that has too few
    // signatures, such as the 5 above.
    EXPECT_EQ(WalletTx(pay)->GetTransactionLockSignatures(), -1);
}

// A transaction that neither spends from nor pays to the wallet leaves no record and triggers no
// announcement, in the pool or in a block. Other tests depend on this when they count the entries
// of mapWallet.
TEST_F(WalletChainTest, UnrelatedTransactionsAreNotAdded)
{
    CMutableTransaction other = Fund({CTxOut(90 * CENT, ForeignScript())});
    ASSERT_TRUE(ToMempool(other));
    Mine({other});
    EXPECT_TRUE(wallet->mapWallet.empty());
    EXPECT_TRUE(vNotified.empty());
}

TEST_F(WalletChainTest, RestartReloadsAnIdenticalWallet)
{
    const CScript scriptMine = NewWalletScript();
    CMutableTransaction fund = Fund({CTxOut(90 * CENT, scriptMine)});
    Mine({fund});
    CMutableTransaction send = Spend(*wallet, CTransaction(fund), 0, {CTxOut(30 * CENT, ForeignScript()), CTxOut(59 * CENT, NewWalletScript())});
    Mine({send});
    CMutableTransaction fundForeign = Fund({CTxOut(90 * CENT, ForeignScript())});
    Mine({fundForeign});
    CMutableTransaction pending = Spend(foreign, CTransaction(fundForeign), 0, {CTxOut(70 * CENT, NewWalletScript())});
    ASSERT_TRUE(ToMempool(pending));
    {
        // Bookkeeping of a send, written through the wallet's record writer.
        LOCK(wallet->cs_wallet);
        // The fields are changed on the entry in the map and then written out explicitly. Without
        // WriteToDisk they would exist in memory alone and be lost when the wallet is closed.
        CWalletTx& wtx = wallet->mapWallet[CTransaction(send).GetHash()];
        wtx.mapValue["comment"] = "for the roof";
        wtx.mapValue["to"] = "builder";
        wtx.vOrderForm.push_back(std::make_pair("Message", "thanks"));
        wtx.strFromAccount = "house";
        wtx.fFromMe = true;
        ASSERT_TRUE(wtx.WriteToDisk());
    }

    // Copies of everything to be compared are taken now, because CloseWallet destroys the wallet
    // object that holds it.
    std::map<uint256, std::string> mapBefore;
    for (const auto& item : wallet->mapWallet)
        mapBefore[item.first] = SerializedTx(item.second);
    const CTxSpends mapSpendsBefore = wallet->mapTxSpends;
    const int64_t nOrderPosNextBefore = wallet->nOrderPosNext;
    const Balances balancesBefore = BalancesOf(*wallet);
    // The wallet holds fund, send and pending. fundForeign pays the foreign key and is not
    // recorded.
    ASSERT_EQ(mapBefore.size(), 3u);

    CloseWallet();
    OpenWallet();

    std::map<uint256, std::string> mapAfter;
    for (const auto& item : wallet->mapWallet) {
        mapAfter[item.first] = SerializedTx(item.second);
        // The pointer to the owning wallet is not part of the file, so loading has to set it to
        // the new wallet object.
        EXPECT_EQ(item.second.GetWallet(), wallet.get());
    }
    EXPECT_EQ(mapAfter, mapBefore);
    EXPECT_EQ(wallet->mapTxSpends, mapSpendsBefore);
    EXPECT_EQ(wallet->nOrderPosNext, nOrderPosNextBefore);
    EXPECT_EQ(BalancesOf(*wallet), balancesBefore);
    // 59 cents are the change of the confirmed send, and 70 are the foreign payment still in the
    // pool. The pool is not emptied by the restart, so that payment keeps depth 0 after the
    // reload.
    EXPECT_EQ(balancesBefore, (Balances{59 * CENT, 70 * CENT, 0, 0, 0, 0}));
    EXPECT_EQ(wallet->mapWallet[CTransaction(send).GetHash()].strFromAccount, "house");
}

TEST_F(WalletChainTest, WatchOnlyPaymentsCountInTheWatchOnlyBalances)
{
    // The wallet holds no key for this script and can watch it but not spend from it. The coin
    // therefore shows in the last three balances and leaves the first three at 0.
    const CScript scriptWatched = ForeignScript();
    {
        LOCK(wallet->cs_wallet);
        ASSERT_TRUE(wallet->AddWatchOnly(scriptWatched));
    }
    CMutableTransaction fund = Fund({CTxOut(40 * CENT, scriptWatched)});
    Mine({fund});
    EXPECT_EQ(BalancesOf(*wallet), (Balances{0, 0, 0, 40 * CENT, 0, 0}));

    // A spend of the watched coin (by its real owner) is from the wallet's point of view a debit.
    CMutableTransaction spend = Spend(foreign, CTransaction(fund), 0, {CTxOut(39 * CENT, CScript() << OP_TRUE)});
    ASSERT_TRUE(ToMempool(spend));
    // The spend pays nothing to the wallet. It is recorded because its input is a watched coin,
    // and from then on the 40 cents are gone from the watch-only balance.
    ASSERT_NE(WalletTx(spend), nullptr);
    EXPECT_EQ(BalancesOf(*wallet), (Balances{0, 0, 0, 0, 0, 0}));

    Mine({}, &scriptWatched);
    EXPECT_EQ(BalancesOf(*wallet), (Balances{0, 0, 0, 0, 0, 1 * COIN}));
}

TEST_F(WalletChainTest, NotYetFinalTransactionIsUnconfirmedOnly)
{
    const CScript scriptMine = NewWalletScript();
    CMutableTransaction later = Fund({CTxOut(60 * CENT, scriptMine)});
    // Not final for another 100 blocks. The lock time takes effect only if an input has a sequence
    // number below the maximum, hence the 0 on the next line.
    later.nLockTime = harness->Tip()->nHeight + 100;
    later.vin[0].nSequence = 0;
    {
        LOCK2(cs_main, wallet->cs_wallet);
        // The transaction is put into the wallet directly and is in neither the pool nor a block.
        // It is still expected as unconfirmed, unlike the lost spends elsewhere, because it is not
        // final yet.
        ASSERT_TRUE(wallet->AddToWallet(CWalletTx(wallet.get(), CTransaction(later))));
        EXPECT_FALSE(WalletTx(later)->IsTrusted());
    }
    EXPECT_EQ(BalancesOf(*wallet), (Balances{0, 60 * CENT, 0, 0, 0, 0}));
}

// The smart time is the date shown in the history. It is meant to follow the block time for old
// blocks, but must not place a new entry before ones the wallet already has.
TEST_F(WalletChainTest, SmartTimeOfAnOldBlockFollowsTheHistory)
{
    const CScript scriptMine = NewWalletScript();
    CMutableTransaction first = Fund({CTxOut(10 * CENT, scriptMine)});
    const CBlock blockFirst = Mine({first});
    // In an empty wallet a block of the past dates the transaction.
    EXPECT_EQ(WalletTx(first)->nTimeSmart, blockFirst.nTime);

    // A newer history item moves an old block's transaction to the end of the history.
    const int64_t nNow = GetAdjustedTime();
    {
        LOCK(wallet->cs_wallet);
        // Dates the first item 1000 seconds before now, which is later than the harness's block
        // times. The test can then tell whether the next transaction takes its block's time or
        // follows this item.
        wallet->mapWallet[CTransaction(first).GetHash()].nTimeSmart = (unsigned int)(nNow - 1000);
    }
    CMutableTransaction second = Fund({CTxOut(10 * CENT, scriptMine)});
    const CBlock blockSecond = Mine({second});
    // The rest of the test depends on this: were the block newer than the first item, its own time
    // would be the right answer and the check below would prove nothing.
    ASSERT_LT((int64_t)blockSecond.nTime, nNow - 1000);
    EXPECT_EQ(WalletTx(second)->nTimeSmart, (unsigned int)(nNow - 1000));

    // An item dated more than 300 s ahead is passed over.
    {
        LOCK(wallet->cs_wallet);
        // 100000 seconds ahead is well over the limit of 300, so the second item is ignored and
        // the search goes on to the first one. The third transaction therefore gets nNow - 1000
        // again.
        wallet->mapWallet[CTransaction(second).GetHash()].nTimeSmart = (unsigned int)(nNow + 100000);
    }
    CMutableTransaction third = Fund({CTxOut(10 * CENT, scriptMine)});
    Mine({third});
    EXPECT_EQ(WalletTx(third)->nTimeSmart, (unsigned int)(nNow - 1000));
}

TEST_F(WalletChainTest, RequestCountsFollowInventory)
{
    const CScript scriptMine = NewWalletScript();
    CMutableTransaction fund = Fund({CTxOut(10 * CENT, scriptMine)});
    Mine({fund});
    const uint256 hash = CTransaction(fund).GetHash();
    const CWalletTx* pwtx = WalletTx(fund);
    // A transaction with no entry in mapRequestCount is not tracked, and the answer is -1. Setting
    // the entry to 0 below starts the tracking.
    EXPECT_EQ(pwtx->GetRequestCount(), -1);
    {
        LOCK(wallet->cs_wallet);
        wallet->mapRequestCount[hash] = 0;
    }
    // Tracked with no request yet, in a block nobody tracks.
    EXPECT_EQ(pwtx->GetRequestCount(), 1);
    // Two requests for the tracked hash raise its count from 0 to 2. The request for an unknown
    // hash must not create an entry, which the map size at the end confirms.
    GetMainSignals().Inventory(hash);
    GetMainSignals().Inventory(hash);
    GetMainSignals().Inventory(SomeHash("untracked"));
    EXPECT_EQ(pwtx->GetRequestCount(), 2);
    EXPECT_EQ(wallet->mapRequestCount.size(), 1u);
}

TEST_F(WalletChainTest, FailedRecordWriteIsReportedAndAnnouncesNothing)
{
    // A wallet whose file was never created: every write fails.
    CWallet walletNoFile("missing.dat");
    CKey key;
    key.MakeNewKey(true);
    {
        LOCK(walletNoFile.cs_wallet);
        // LoadKey puts the key into memory without writing a record, so the wallet recognises the
        // payment even though its file cannot be written.
        ASSERT_TRUE(walletNoFile.LoadKey(key, key.GetPubKey()));
    }
    int nNotified = 0;
    walletNoFile.NotifyTransactionChanged.connect([&](CWallet*, const uint256&, ChangeType) { nNotified++; });
    CMutableTransaction fund = Fund({CTxOut(50 * CENT, GetScriptForDestination(key.GetPubKey().GetID()))});

    LOCK2(cs_main, walletNoFile.cs_wallet);
    // The return value reports the failed write and not whether the payment was recognised: the
    // transaction is in memory afterwards. Listeners hear nothing, since what they would be told
    // is not on disk.
    EXPECT_FALSE(walletNoFile.AddToWalletIfInvolvingMe(CTransaction(fund), nullptr, true));
    EXPECT_EQ(nNotified, 0);
    // Kept in memory for this run.
    EXPECT_NE(walletNoFile.GetWalletTx(CTransaction(fund).GetHash()), nullptr);
}

// The amounts of a transaction are remembered after the first request. The test changes what they
// depend on, first directly and then through the wallet's own call, to show which of the two makes
// the wallet calculate again.
TEST_F(WalletChainTest, CachedAmountsHoldUntilRecomputed)
{
    const CScript scriptMine = NewWalletScript();
    CMutableTransaction fund = Fund({CTxOut(50 * CENT, scriptMine), CTxOut(40 * CENT, ForeignScript())});
    Mine({fund});
    CTxDestination destMine;
    ASSERT_TRUE(ExtractDestination(scriptMine, destMine));

    LOCK2(cs_main, wallet->cs_wallet);
    const CWalletTx* pwtx = WalletTx(fund);
    // Unlabelled: change.
    EXPECT_EQ(pwtx->GetChange(), 50 * CENT);
    EXPECT_EQ(pwtx->GetAvailableWatchOnlyCredit(), 0);
    // Changed behind the caches' back.
    wallet->mapAddressBook[destMine].name = "label";
    // Still the remembered 50 cents, because writing to mapAddressBook directly tells the
    // transaction nothing. MarkDirty on the next line is what makes the label count.
    EXPECT_EQ(pwtx->GetChange(), 50 * CENT);
    wallet->MarkDirty();
    // The labelled output is change no longer.
    EXPECT_EQ(pwtx->GetChange(), 0);
    // A script the wallet watches from now on: the transactions paying it are looked at again at once.
    ASSERT_TRUE(wallet->AddWatchOnly(ForeignScript()));
    // No MarkDirty was needed here: AddWatchOnly itself drops the remembered amounts, so the 0
    // taken earlier does not linger.
    EXPECT_EQ(pwtx->GetAvailableWatchOnlyCredit(), 40 * CENT);
    // The watched, unlabelled output is change.
    EXPECT_EQ(pwtx->GetChange(), 40 * CENT);
    EXPECT_EQ(pwtx->GetCredit(OWNED_ALL), 90 * CENT);
    EXPECT_EQ(pwtx->GetCredit(OWNED_WATCH), 40 * CENT);
}

// GetBalance keeps part of its sum between calls. The test changes the wallet in one way after
// another and compares the kept sum with a full recount at each step, so a step that fails to
// update it is named in the trace.
TEST_F(WalletChainTest, BalanceKeptAcrossChangesEqualsAFreshSum)
{
    // Asked twice: the kept sum once taken and once reused.
    auto check = [&](const char* step, CAmount nWant) {
        SCOPED_TRACE(step);
        EXPECT_EQ(wallet->GetBalance(), nWant);
        EXPECT_EQ(wallet->GetBalance(), nWant);
        EXPECT_EQ(FreshBalance(), nWant);
    };
    const CScript scriptMine = NewWalletScript();
    CMutableTransaction fundForeign = Fund({CTxOut(90 * CENT, ForeignScript())});
    CMutableTransaction fund = Fund({CTxOut(70 * CENT, scriptMine)});
    Mine({fundForeign, fund});
    check("a payment in a block", 70 * CENT);
    // fund and fundForeign are in this block and survive the later reorganisation; what is mined
    // after it does not.
    const CBlockIndex* pindexFork = harness->Tip();

    CMutableTransaction pay = Spend(foreign, CTransaction(fundForeign), 0, {CTxOut(80 * CENT, scriptMine)});
    Mine({pay});
    for (int i = 0; i < 3; i++)
        Mine();
    // The payment of 80 cents joins the 70 already there, which makes 150. The extra blocks give
    // it some depth.
    check("a second payment, deeper", 150 * CENT);

    // A spend of the first payment with change: the change is trusted while it waits in the pool.
    CMutableTransaction spend = Spend(*wallet, CTransaction(fund), 0, {CTxOut(30 * CENT, ForeignScript()), CTxOut(39 * CENT, NewWalletScript())});
    ASSERT_TRUE(ToMempool(spend));
    // The 70 cents are spent and 39 come back as change: 150 - 70 + 39 = 119. The figure is the
    // same once the spend is mined.
    check("a spend in the pool", 119 * CENT);
    Mine({spend});
    check("the spend in a block", 119 * CENT);

    // A coinbase of the wallet counts once it matures.
    CScript scriptCoinbase = NewWalletScript();
    const CBlock blockCoinbase = Mine({}, &scriptCoinbase);
    check("an immature coinbase", 119 * CENT);
    for (int i = 0; i < Params().CoinbaseMaturity(); i++)
        Mine();
    const CAmount nCoinbase = blockCoinbase.vtx[0].vout[0].nValue;
    check("the coinbase matured", 119 * CENT + nCoinbase);

    // A longer branch from before the second payment: it and the spend go back to the pool, the
    // coinbase leaves the chain.
    std::vector<CBlock> vOther = harness->CreateBranch(pindexFork, Params().CoinbaseMaturity() + 8);
    // With maturity M the old branch has M + 6 blocks above the fork: the payment, three empty
    // ones, the spend, the coinbase and M more. The M + 8 of the new branch overtake it.
    for (CBlock& block : vOther)
        ASSERT_TRUE(harness->ProcessBlock(block));
    ASSERT_EQ(harness->Tip()->GetBlockHash(), vOther.back().GetHash());
    ASSERT_TRUE(mempool.exists(CTransaction(pay).GetHash()));
    // The 80 cents from outside are unconfirmed again and the coinbase is gone. The own spend
    // waits in the pool, so its input counts as spent and its change of 39 is trusted.
    check("after the reorganisation", 39 * CENT);

    // The spend dropped from the pool and forgotten by the wallet, as a refused send is.
    {
        LOCK(cs_main);
        std::list<CTransaction> removed;
        mempool.remove(CTransaction(spend), removed, true);
    }
    // The wallet is told to drop the record and then to forget its remembered amounts, because the
    // output of fund, taken as spent until now, is free again. That brings back the full 70 cents.
    ASSERT_TRUE(wallet->EraseFromWallet(CTransaction(spend).GetHash()));
    wallet->MarkDirty();
    check("the spend forgotten", 70 * CENT);

    // A spend only the wallet recorded, in neither a block nor the pool, spends nothing.
    CMutableTransaction lost = Spend(*wallet, CTransaction(fund), 0, {CTxOut(69 * CENT, ForeignScript())});
    {
        LOCK2(cs_main, wallet->cs_wallet);
        ASSERT_TRUE(wallet->AddToWallet(CWalletTx(wallet.get(), CTransaction(lost))));
    }
    check("a spend left out of the chain and the pool", 70 * CENT);

    // The second payment confirmed again on the branch.
    Mine({pay});
    check("the second payment confirmed again", 150 * CENT);

    // Payments that arrive with no call in between are in the kept sum as they come, and a
    // reload takes the sum as it reads the wallet: the first call finds it ready. The first
    // payment, whose output the lost spend names, is looked at on every call instead: should
    // the pool take that spend again, the output is spent with no block arriving.
    auto kept = [this]() {
        LOCK(wallet->cs_wallet);
        return wallet->kept.nSettled;
    };
    Mine({Fund({CTxOut(20 * CENT, NewWalletScript())})});
    Mine({Fund({CTxOut(5 * CENT, NewWalletScript())})});
    // 80 + 20 + 5 = 105 are settled. The 70 of the first payment are added on each call because a
    // recorded spend names that output, which gives the 175 that GetBalance reports.
    EXPECT_EQ(kept(), 105 * CENT);
    check("payments taken in as they arrived", 175 * CENT);
    CloseWallet();
    OpenWallet();
    // The lost spend was recorded and is read back with the rest, so the first payment stays
    // outside the kept sum after the reload as well.
    EXPECT_EQ(kept(), 105 * CENT);
    check("after a reload", 175 * CENT);
}

// Here the fork lies close to the tip, with settled money below it. The part of the kept sum from
// below the fork has to survive, and the payment above it has to be taken out again.
TEST_F(WalletChainTest, BalanceKeptAcrossAShortReorganisation)
{
    // A payment deeper than the maturity below the fork, a coinbase of the wallet that matured
    // just below it, and a payment above it.
    CMutableTransaction deep = Fund({CTxOut(70 * CENT, NewWalletScript())});
    Mine({deep});
    CScript scriptCoinbase = NewWalletScript();
    const CBlock blockCoinbase = Mine({}, &scriptCoinbase);
    // After M more blocks the coinbase is at depth M + 1 and the deep payment at M + 2, both past
    // maturity when the fork point is taken.
    for (int i = 0; i < Params().CoinbaseMaturity(); i++)
        Mine();
    const CAmount nCoinbase = blockCoinbase.vtx[0].vout[0].nValue;
    const CBlockIndex* pindexFork = harness->Tip();
    CMutableTransaction fundForeign = Fund({CTxOut(90 * CENT, ForeignScript())});
    Mine({fundForeign});
    CMutableTransaction above = Spend(foreign, CTransaction(fundForeign), 0, {CTxOut(40 * CENT, NewWalletScript())});
    Mine({above});
    EXPECT_EQ(wallet->GetBalance(), 110 * CENT + nCoinbase);

    // A longer branch from the fork: the payment above it goes back to the pool, unconfirmed
    // (it is not from the wallet); the two below stay in the kept sum.
    std::vector<CBlock> vOther = harness->CreateBranch(pindexFork, 3);
    // Three blocks replace the two above the fork, those with fundForeign and with the payment
    // that spends it. Both transactions return to the pool.
    for (CBlock& block : vOther)
        ASSERT_TRUE(harness->ProcessBlock(block));
    ASSERT_EQ(harness->Tip()->GetBlockHash(), vOther.back().GetHash());
    EXPECT_EQ(wallet->GetBalance(), FreshBalance());
    EXPECT_EQ(wallet->GetBalance(), 70 * CENT + nCoinbase);
    EXPECT_EQ(wallet->GetUnconfirmedBalance(), 40 * CENT);

    // The parent stands before its child because a transaction in a block may spend outputs of
    // earlier ones in it, but not of later ones. The 40 cents count again: 70 + 40 plus the
    // coinbase.
    Mine({fundForeign, above});
    EXPECT_EQ(wallet->GetBalance(), FreshBalance());
    EXPECT_EQ(wallet->GetBalance(), 110 * CENT + nCoinbase);
}

TEST_F(WalletChainTest, WalletNotifyRunsWithTheTransactionId)
{
    const boost::filesystem::path pathOut = harness->DataDir() / "notified.txt";
    // %s stands twice in the command to show that each occurrence is replaced by the transaction
    // id. The option has to be set before the payment is mined, and it is removed right after so
    // that later events start no command.
    mapArgs["-walletnotify"] = "echo %s %s > '" + pathOut.string() + "'";
    const CScript scriptMine = NewWalletScript();
    CMutableTransaction fund = Fund({CTxOut(10 * CENT, scriptMine)});
    Mine({fund});
    mapArgs.erase("-walletnotify");

    const std::string strHash = CTransaction(fund).GetHash().GetHex();
    const std::string strWant = strHash + " " + strHash;
    std::string strLine;
    // The command runs beside the test, so the file is polled for up to 200 * 50 ms = 10 seconds.
    // The line is cleared before each read: a missing or half-written file gives something other
    // than strWant, and the loop goes on.
    for (int i = 0; i < 200 && strLine != strWant; i++) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        std::ifstream file(pathOut.string());
        strLine.clear();
        std::getline(file, strLine);
    }
    EXPECT_EQ(strLine, strWant);
}

// One row of the balance table. setup receives the fixture after SetUp has run, so it can mine,
// fund and spend like a test body; want lists the amounts in the field order of Balances.
struct BalanceCase {
    const char* name;
    std::function<void(WalletChainTest&)> setup;
    Balances want;
};

// Lets GoogleTest show the name of a case in its output instead of the bytes of the struct.
std::ostream& operator<<(std::ostream& os, const BalanceCase& c) { return os << c.name; }

class WalletBalanceTest : public WalletChainTest, public ::testing::WithParamInterface<BalanceCase>
{
};

TEST_P(WalletBalanceTest, SixBalances)
{
    GetParam().setup(*this);
    EXPECT_EQ(BalancesOf(*wallet), GetParam().want);
}

// Each case starts from a new chain and an empty wallet, so a case does not depend on the ones
// before it. Between them the cases put money into each of the six balances.
const BalanceCase balanceCases[] = {
    {"empty wallet", [](WalletChainTest&) {}, {0, 0, 0, 0, 0, 0}},
    {"confirmed payment",
     [](WalletChainTest& t) { t.Mine({t.Fund({CTxOut(50 * CENT, t.NewWalletScript())})}); },
     {50 * CENT, 0, 0, 0, 0, 0}},
    {"two payments, one spent to somebody else",
     [](WalletChainTest& t) {
         CMutableTransaction a = t.Fund({CTxOut(50 * CENT, t.NewWalletScript())});
         CMutableTransaction b = t.Fund({CTxOut(20 * CENT, t.NewWalletScript())});
         t.Mine({a, b});
         // The first payment must be in a block of its own before this spend is mined. It gives
         // away 49 cents and leaves 1 as the fee, so just the second payment of 20 remains.
         t.Mine({WalletChainTest::Spend(*t.wallet, CTransaction(a), 0, {CTxOut(49 * CENT, t.ForeignScript())})});
     },
     {20 * CENT, 0, 0, 0, 0, 0}},
    {"payment from somebody else in the pool",
     [](WalletChainTest& t) {
         CMutableTransaction f = t.Fund({CTxOut(90 * CENT, t.ForeignScript())});
         t.Mine({f});
         EXPECT_TRUE(WalletChainTest::ToMempool(WalletChainTest::Spend(t.foreign, CTransaction(f), 0, {CTxOut(70 * CENT, t.NewWalletScript())})));
     },
     {0, 70 * CENT, 0, 0, 0, 0}},
    {"own send with change in the pool",
     [](WalletChainTest& t) {
         CMutableTransaction f = t.Fund({CTxOut(90 * CENT, t.NewWalletScript())});
         t.Mine({f});
         EXPECT_TRUE(WalletChainTest::ToMempool(WalletChainTest::Spend(*t.wallet, CTransaction(f), 0,
             {CTxOut(30 * CENT, t.ForeignScript()), CTxOut(59 * CENT, t.NewWalletScript())})));
     },
     {59 * CENT, 0, 0, 0, 0, 0}},
    {"own send with change while unconfirmed change may not be spent",
     [](WalletChainTest& t) {
         CMutableTransaction f = t.Fund({CTxOut(90 * CENT, t.NewWalletScript())});
         t.Mine({f});
         // Switched off after funding and before the send, so the change of 59 is no longer
         // trusted while it waits in the pool and moves to the unconfirmed balance. TearDown
         // switches it on again for the next case.
         bSpendZeroConfChange = false;
         EXPECT_TRUE(WalletChainTest::ToMempool(WalletChainTest::Spend(*t.wallet, CTransaction(f), 0,
             {CTxOut(30 * CENT, t.ForeignScript()), CTxOut(59 * CENT, t.NewWalletScript())})));
     },
     {0, 59 * CENT, 0, 0, 0, 0}},
    {"immature coinbase",
     [](WalletChainTest& t) {
         const CScript script = t.NewWalletScript();
         t.Mine({}, &script);
     },
     {0, 0, 1 * COIN, 0, 0, 0}},
    {"immature coin stake",
     [](WalletChainTest& t) {
         CMutableTransaction f = t.Fund({CTxOut(90 * CENT, t.NewWalletScript())});
         t.Mine({f});
         t.AddStake(*t.wallet, f, f.vout[0].scriptPubKey);
     },
     {0, 0, 90 * CENT, 0, 0, 0}},
    {"watched payment",
     [](WalletChainTest& t) {
         {
             LOCK(t.wallet->cs_wallet);
             // The script is watched before it is paid, so the payment is recognised when the
             // block arrives.
             t.wallet->AddWatchOnly(t.ForeignScript());
         }
         t.Mine({t.Fund({CTxOut(40 * CENT, t.ForeignScript())})});
     },
     {0, 0, 0, 40 * CENT, 0, 0}},
    {"watched payment in the pool",
     [](WalletChainTest& t) {
         {
             LOCK(t.wallet->cs_wallet);
             t.wallet->AddWatchOnly(t.ForeignScript());
         }
         EXPECT_TRUE(WalletChainTest::ToMempool(t.Fund({CTxOut(40 * CENT, t.ForeignScript())})));
     },
     {0, 0, 0, 0, 40 * CENT, 0}},
    {"watched immature coinbase",
     [](WalletChainTest& t) {
         const CScript script = t.ForeignScript();
         {
             LOCK(t.wallet->cs_wallet);
             t.wallet->AddWatchOnly(script);
         }
         t.Mine({}, &script);
     },
     {0, 0, 0, 0, 0, 1 * COIN}},
    {"watched immature coin stake",
     [](WalletChainTest& t) {
         const CScript script = t.ForeignScript();
         {
             LOCK(t.wallet->cs_wallet);
             t.wallet->AddWatchOnly(script);
         }
         CMutableTransaction f = t.Fund({CTxOut(90 * CENT, script)});
         t.Mine({f});
         // Signed with the foreign key store because the wallet only watches the script and cannot
         // sign for it. The stake pays the same script, so all 90 cents stay watched and immature.
         t.AddStake(t.foreign, f, script);
     },
     {0, 0, 0, 0, 0, 90 * CENT}},
    {"not yet final",
     [](WalletChainTest& t) {
         CMutableTransaction later = t.Fund({CTxOut(60 * CENT, t.NewWalletScript())});
         later.nLockTime = t.harness->Tip()->nHeight + 100;
         later.vin[0].nSequence = 0;
         LOCK2(cs_main, t.wallet->cs_wallet);
         t.wallet->AddToWallet(CWalletTx(t.wallet.get(), CTransaction(later)));
     },
     {0, 60 * CENT, 0, 0, 0, 0}},
};

INSTANTIATE_TEST_SUITE_P(Scenarios, WalletBalanceTest, ::testing::ValuesIn(balanceCases),
                         [](const ::testing::TestParamInfo<BalanceCase>& info) {
                             // GoogleTest accepts letters, digits and underscores in the name of a
                             // case, so other characters become underscores: "empty wallet" is run
                             // as "empty_wallet". The names must still differ after this.
                             std::string strName;
                             // The cast below matters because isalnum is undefined for negative
                             // values, which a plain char can have.
                             for (const char* p = info.param.name; *p; p++)
                                 strName += isalnum((unsigned char)*p) ? *p : '_';
                             return strName;
                         });

// The order position, the smart time and the sender's account travel inside the stored mapValue
// under reserved keys. The test checks that they are added for writing and removed on reading, so
// the map in memory holds nothing but the caller's own entries.
TEST(WalletTxRecordTest, RecordKeepsOnlyItsOwnSpecialKeys)
{
    CMutableTransaction mtx;
    mtx.vin.resize(1);
    mtx.vin[0].prevout = COutPoint(SomeHash("parent"), 0);
    mtx.vout.push_back(CTxOut(5, CScript() << OP_TRUE));
    CWalletTx wtx(nullptr, CTransaction(mtx));
    wtx.mapValue["comment"] = "c";

    // Order position -1 and no smart time: only "fromaccount", even empty, is written.
    CDataStream ss(SER_DISK, CLIENT_VERSION);
    ss << wtx;
    // Writing must not leave the reserved keys behind in the object itself; the comment is still
    // the single entry.
    EXPECT_EQ(wtx.mapValue.size(), 1u);
    // The copy is read piece by piece, as the base transaction, the legacy list and then the raw
    // map, to see the keys as stored. The original stream stays intact for the regular read below.
    CDataStream ssCopy(ss);
    CMerkleTx merkle;
    ssCopy >> merkle;
    std::vector<CMerkleTx> vLegacy;
    std::map<std::string, std::string> mapStored;
    ssCopy >> vLegacy >> mapStored;
    EXPECT_EQ(mapStored, (std::map<std::string, std::string>{{"comment", "c"}, {"fromaccount", ""}}));

    CWalletTx wtxRead;
    ss >> wtxRead;
    // With no position and no smart time in the record, reading leaves the defaults: -1 and 0.
    EXPECT_EQ(wtxRead.nOrderPos, -1);
    EXPECT_EQ(wtxRead.nTimeSmart, 0u);
    EXPECT_EQ(wtxRead.GetWallet(), nullptr);

    // A record of an older writer: a legacy list, "version" and "spent" keys, positions as text.
    CDataStream ssOld(SER_DISK, CLIENT_VERSION);
    ssOld << merkle;
    std::vector<CMerkleTx> vOldList(2, merkle);
    // "n" holds a position as text and is read as 42, while the "timesmart" text is no number and
    // gives 0. The other keys are reserved as well, so mapValue has to be empty after reading.
    std::map<std::string, std::string> mapOld{{"version", "1"}, {"spent", "01"}, {"n", "42"}, {"timesmart", "x"}, {"fromaccount", "acct"}};
    ssOld << vOldList << mapOld << std::vector<std::pair<std::string, std::string>>() << (unsigned int)0
          << (unsigned int)1234 << (char)1 << (char)0;
    CWalletTx wtxOld;
    ssOld >> wtxOld;
    // Nothing may be left over: the two entries of the legacy list and the trailing flags have to
    // be read even though their content is not used further. A skipped field would shift the ones
    // after it.
    EXPECT_TRUE(ssOld.empty());
    EXPECT_TRUE(wtxOld.mapValue.empty());
    EXPECT_EQ(wtxOld.nOrderPos, 42);
    EXPECT_EQ(wtxOld.nTimeSmart, 0u);
    EXPECT_EQ(wtxOld.strFromAccount, "acct");
    EXPECT_EQ(wtxOld.nTimeReceived, 1234u);
    EXPECT_EQ(wtxOld.GetHash(), CTransaction(mtx).GetHash());
}

//
// Load results of wallet files
//

/** Writes raw records into the wallet file. */
class CRecordWriter : public CWalletDB
{
public:
    // The mode "cr+" creates the file if it is missing and allows writing. The templates pass on
    // any key and value that can be serialized, so the tests can store records that the wallet
    // itself would not write.
    explicit CRecordWriter(const std::string& strFile) : CWalletDB(strFile, "cr+") {}
    template <typename K, typename T>
    bool Put(const K& key, const T& value)
    {
        return Write(key, value);
    }
    template <typename K>
    bool Has(const K& key)
    {
        return Exists(key);
    }
    template <typename K, typename T>
    bool Get(const K& key, T& value)
    {
        return Read(key, value);
    }
};

/** A plain key record with its check hash, and its metadata. */
void PutKey(CRecordWriter& w, const CKey& key, int64_t nCreateTime, bool fMeta = true, bool fBadHash = false)
{
    // The check hash covers the public key followed by the private key, so the loader can notice
    // damage to either. The two are joined in that order before hashing.
    const CPubKey pubkey = key.GetPubKey();
    const CPrivKey privkey = key.GetPrivKey();
    std::vector<unsigned char> vch(pubkey.begin(), pubkey.end());
    vch.insert(vch.end(), privkey.begin(), privkey.end());
    uint256 hash = Hash(vch.begin(), vch.end());
    // Leaving out the last byte gives a hash of the right form with the wrong value, so the record
    // can still be decoded and fails on the comparison alone.
    if (fBadHash)
        hash = Hash(vch.begin(), vch.end() - 1);
    w.Put(std::make_pair(std::string("key"), pubkey), std::make_pair(privkey, hash));
    if (fMeta)
        w.Put(std::make_pair(std::string("keymeta"), pubkey), CKeyMetadata(nCreateTime));
}

// The same n gives the same transaction and hash, while another n changes the spent output and the
// value, 1003 for n = 3. This lets a test store a record and later look it up by calling SomeTx
// again. The order position is set as well, so loading has no reason to reorder.
CWalletTx SomeTx(int n)
{
    CMutableTransaction mtx;
    mtx.vin.resize(1);
    mtx.vin[0].prevout = COutPoint(SomeHash("prev"), n);
    mtx.vout.push_back(CTxOut(1000 + n, CScript() << OP_TRUE));
    CWalletTx wtx(nullptr, CTransaction(mtx));
    wtx.nOrderPos = n;
    return wtx;
}

// One row of the load table. write fills a new file, want is the result of loading it, and check
// looks at the wallet and at the file afterwards; a null check means that the result alone
// matters.
struct LoadCase {
    const char* name;
    std::function<void(CRecordWriter&)> write;
    WalletLoadResult want;
    std::function<void(CWallet&, CRecordWriter&)> check;
};

// Loading a wallet can change globals: it may set -rescan in mapArgs and raise
// nAccountingEntryNumber. Both are saved and restored, and the chain parameters, switched to the
// regression-test chain, are set back to those of the unit tests.
class WalletLoadTest : public ::testing::Test
{
protected:
    std::map<std::string, std::string> mapArgsSaved;
    uint64_t nAccountingEntryNumberSaved = 0;
    void SetUp() override
    {
        mapArgsSaved = mapArgs;
        nAccountingEntryNumberSaved = nAccountingEntryNumber;
        SelectParams(CBaseChainParams::REGTEST);
    }
    void TearDown() override
    {
        mapArgs = mapArgsSaved;
        nAccountingEntryNumber = nAccountingEntryNumberSaved;
        SelectParams(CBaseChainParams::UNITTEST);
    }
};

TEST_F(WalletLoadTest, TableOfLoadResults)
{
    CKey key1, key2, key3;
    key1.MakeNewKey(true);
    key2.MakeNewKey(true);
    // An uncompressed key, unlike the other two, so the table covers both lengths of public key.
    key3.MakeNewKey(false);

    const std::vector<LoadCase> cases = {
        {"empty file", [](CRecordWriter&) {}, WALLET_LOAD_OK,
         [](CWallet& w, CRecordWriter& r) {
             // The file was empty, so the version found here was written by loading itself.
             int nVersion = 0;
             EXPECT_TRUE(r.Get(std::string("version"), nVersion));
             EXPECT_EQ(nVersion, CLIENT_VERSION);
             EXPECT_FALSE(w.vchDefaultKey.IsValid());
         }},
        {"minversion too new", [](CRecordWriter& r) { r.Put(std::string("minversion"), CLIENT_VERSION + 1); },
         WALLET_LOAD_TOO_NEW, [](CWallet& w, CRecordWriter&) { EXPECT_EQ(w.nWalletVersion, FEATURE_BASE); }},
        {"minversion current", [](CRecordWriter& r) { r.Put(std::string("minversion"), CLIENT_VERSION); },
         WALLET_LOAD_OK, [](CWallet& w, CRecordWriter&) {
             EXPECT_EQ(w.nWalletVersion, CLIENT_VERSION);
             EXPECT_EQ(w.nWalletMaxVersion, CLIENT_VERSION);
         }},
        {"key with its check hash", [&](CRecordWriter& r) { PutKey(r, key1, 500); }, WALLET_LOAD_OK,
         [&](CWallet& w, CRecordWriter&) {
             EXPECT_TRUE(w.HaveKey(key1.GetPubKey().GetID()));
             EXPECT_EQ(w.nTimeFirstKey, 500);
         }},
        {"key without check hash",
         [&](CRecordWriter& r) {
             // The value is the private key alone, without the hash that PutKey adds. Such a
             // record is accepted as well.
             r.Put(std::make_pair(std::string("key"), key3.GetPubKey()), key3.GetPrivKey());
             r.Put(std::make_pair(std::string("keymeta"), key3.GetPubKey()), CKeyMetadata(600));
         },
         WALLET_LOAD_OK, [&](CWallet& w, CRecordWriter&) { EXPECT_TRUE(w.HaveKey(key3.GetPubKey().GetID())); }},
        {"key with a wrong check hash", [&](CRecordWriter& r) { PutKey(r, key1, 500, true, true); },
         WALLET_LOAD_CORRUPT, nullptr},
        {"key whose public key starts with 5",
         [&](CRecordWriter& r) {
             // The first byte of a public key tells its form, and 5 is not one of the defined
             // values. The record has to be refused although its length is that of a compressed
             // key.
             std::vector<unsigned char> vch(33, 0x11);
             vch[0] = 5;
             r.Put(std::make_pair(std::string("key"), vch), key1.GetPrivKey());
         },
         WALLET_LOAD_CORRUPT, nullptr},
        {"key of another public key",
         [&](CRecordWriter& r) { r.Put(std::make_pair(std::string("key"), key2.GetPubKey()), key1.GetPrivKey()); },
         WALLET_LOAD_CORRUPT, nullptr},
        {"bad key among good records",
         [&](CRecordWriter& r) {
             // A damaged key decides the result even though the other record is fine: losing a key
             // is critical, while a lost transaction can be found again in the chain.
             PutKey(r, key1, 500, true, true);
             r.Put(std::make_pair(std::string("tx"), SomeTx(1).GetHash()), SomeTx(1));
         },
         WALLET_LOAD_CORRUPT, nullptr},
        {"tx under another hash",
         [](CRecordWriter& r) {
             // The old version number is stored so that the check can tell whether loading raised
             // it. The transaction beside it is filed under the hash of a different one and must
             // not be taken over.
             r.Put(std::string("version"), 60000);
             r.Put(std::make_pair(std::string("tx"), SomeTx(2).GetHash()), SomeTx(1));
         },
         WALLET_LOAD_NONCRITICAL_ERROR, [](CWallet& w, CRecordWriter& r) {
             EXPECT_TRUE(w.mapWallet.empty());
             // A transaction that cannot be read turns on a rescan, which can find it in the
             // blocks again. A bad name record does not, because a rescan would not bring a label
             // back.
             EXPECT_TRUE(GetBoolArg("-rescan", false));
             // No upgrade step runs after a failed record.
             int nVersion = 0;
             EXPECT_TRUE(r.Get(std::string("version"), nVersion));
             EXPECT_EQ(nVersion, 60000);
         }},
        {"undecodable name record",
         [](CRecordWriter& r) { r.Put(std::make_pair(std::string("name"), std::string("x")), (char)7); },
         WALLET_LOAD_NONCRITICAL_ERROR, [](CWallet&, CRecordWriter&) { EXPECT_FALSE(GetBoolArg("-rescan", false)); }},
        {"tx of an old writer without extra data",
         [](CRecordWriter& r) {
             CWalletTx wtx = SomeTx(3);
             // With this value and no extra bytes behind the transaction, loading resets the field
             // to 0 and writes the record back, so the check reads it from the file as well as
             // from memory.
             wtx.fTimeReceivedIsTxTime = 31500;
             r.Put(std::make_pair(std::string("tx"), wtx.GetHash()), wtx);
         },
         WALLET_LOAD_OK, [](CWallet& w, CRecordWriter& r) {
             ASSERT_EQ(w.mapWallet.size(), 1u);
             EXPECT_EQ(w.mapWallet.begin()->second.fTimeReceivedIsTxTime, 0u);
             CWalletTx wtxStored;
             ASSERT_TRUE(r.Get(std::make_pair(std::string("tx"), SomeTx(3).GetHash()), wtxStored));
             EXPECT_EQ(wtxStored.fTimeReceivedIsTxTime, 0u);
         }},
        {"tx of an old writer with its sender account",
         [](CRecordWriter& r) {
             CWalletTx wtx = SomeTx(4);
             wtx.fTimeReceivedIsTxTime = 31404;
             CDataStream ss(SER_DISK, CLIENT_VERSION);
             // The extra bytes follow the transaction directly: the first becomes the new value of
             // fTimeReceivedIsTxTime, which is 1, and the string becomes the sender's account.
             ss << wtx << (char)1 << (char)0 << std::string("old");
             // CFlatData stores the bytes as they are. Writing the vector itself would put its
             // length in front, and the record would no longer begin with the transaction.
             std::vector<char> vch(ss.begin(), ss.end());
             r.Put(std::make_pair(std::string("tx"), wtx.GetHash()), CFlatData(vch));
         },
         WALLET_LOAD_OK, [](CWallet& w, CRecordWriter&) {
             ASSERT_EQ(w.mapWallet.size(), 1u);
             EXPECT_EQ(w.mapWallet.begin()->second.fTimeReceivedIsTxTime, 1u);
             EXPECT_EQ(w.mapWallet.begin()->second.strFromAccount, "old");
         }},
        {"version 10300 is raised",
         [](CRecordWriter& r) { r.Put(std::string("version"), 10300); },
         WALLET_LOAD_OK, [](CWallet&, CRecordWriter& r) {
             int nVersion = 0;
             ASSERT_TRUE(r.Get(std::string("version"), nVersion));
             EXPECT_EQ(nVersion, CLIENT_VERSION);
         }},
        {"encrypted keys of version 40000",
         [&](CRecordWriter& r) {
             // This version and 60000 below differ in the result: here loading asks for the file
             // to be rewritten, there it succeeds. The 48 bytes are filler, as loading does not
             // decrypt the keys.
             r.Put(std::string("version"), 40000);
             r.Put(std::make_pair(std::string("ckey"), key1.GetPubKey()), std::vector<unsigned char>(48, 0x5a));
             r.Put(std::make_pair(std::string("keymeta"), key1.GetPubKey()), CKeyMetadata(10));
         },
         WALLET_LOAD_NEED_REWRITE, nullptr},
        {"encrypted keys of version 60000",
         [&](CRecordWriter& r) {
             r.Put(std::string("version"), 60000);
             r.Put(std::make_pair(std::string("ckey"), key1.GetPubKey()), std::vector<unsigned char>(48, 0x5a));
             r.Put(std::make_pair(std::string("keymeta"), key1.GetPubKey()), CKeyMetadata(10));
         },
         WALLET_LOAD_OK, [](CWallet& w, CRecordWriter& r) {
             EXPECT_TRUE(w.IsCrypted());
             int nVersion = 0;
             ASSERT_TRUE(r.Get(std::string("version"), nVersion));
             EXPECT_EQ(nVersion, CLIENT_VERSION);
         }},
        {"undecodable master key",
         [](CRecordWriter& r) { r.Put(std::make_pair(std::string("mkey"), 1u), (char)1); },
         WALLET_LOAD_CORRUPT, nullptr},
        {"watch-only script",
         [&](CRecordWriter& r) {
             PutKey(r, key1, 500);
             r.Put(std::make_pair(std::string("watchs"), CScript() << OP_TRUE), '1');
         },
         WALLET_LOAD_OK, [](CWallet& w, CRecordWriter&) {
             // A watched script has no creation time in the file, so the wallet has to assume the
             // earliest possible one. The first-key time becomes 1 although the key is dated 500.
             EXPECT_EQ(w.nTimeFirstKey, 1);
             EXPECT_TRUE(w.HaveWatchOnly(CScript() << OP_TRUE));
         }},
        {"key of unknown creation time among dated ones",
         [&](CRecordWriter& r) {
             PutKey(r, key1, 100);
             // Time 0 means unknown. It must not be passed over in favour of the smallest known
             // date, 100, or a rescan could start after the key was first used; the result is 1.
             PutKey(r, key2, 0);
             PutKey(r, key3, 200);
         },
         WALLET_LOAD_OK, [](CWallet& w, CRecordWriter&) { EXPECT_EQ(w.nTimeFirstKey, 1); }},
        {"two keys and one metadata record",
         [&](CRecordWriter& r) {
             PutKey(r, key1, 300);
             // No metadata at all is treated like an unknown time, so the result is again 1 and
             // not 300.
             PutKey(r, key2, 0, false);
         },
         WALLET_LOAD_OK, [](CWallet& w, CRecordWriter&) { EXPECT_EQ(w.nTimeFirstKey, 1); }},
        {"unknown record types",
         [](CRecordWriter& r) {
             // Records of a type the loader does not use are passed over without an error.
             r.Put(std::make_pair(std::string("acc"), std::string("a")), CAccount());
             r.Put(std::string("futurething"), 5);
         },
         WALLET_LOAD_OK, nullptr},
        {"reward splitting lists",
         [](CRecordWriter& r) {
             // The first entry is dropped because its text is no valid address, which leaves the
             // one with 20. The list of disabled addresses is not checked in this way: any text is
             // kept.
             r.Put(std::make_pair(std::string("spreadpay"), 0u), std::make_pair(std::string("not an address"), 10));
             r.Put(std::make_pair(std::string("spreadpay"), 1u),
                   std::make_pair(CNorvaneAddress(CKeyID(uint160())).ToString(), 20));
             r.Put(std::make_pair(std::string("spdisabled"), 0u), std::string("anything"));
         },
         WALLET_LOAD_OK, [](CWallet& w, CRecordWriter&) {
             ASSERT_EQ(w.vSpreadpay.size(), 1u);
             EXPECT_EQ(w.vSpreadpay[0].second, 20);
             EXPECT_EQ(w.vDisabledAddresses, std::vector<std::string>{"anything"});
         }},
        {"accounting entry number",
         [](CRecordWriter& r) {
             CWalletTx wtx = SomeTx(5);
             // Position -1 marks a transaction stored without an order position, which makes
             // loading assign one.
             wtx.nOrderPos = -1;
             r.Put(std::make_pair(std::string("tx"), wtx.GetHash()), wtx);
             CAccountingEntry entry;
             entry.nOrderPos = 3;
             r.Put(std::make_pair(std::string("acentry"), std::make_pair(std::string(""), (uint64_t)7)), entry);
         },
         WALLET_LOAD_OK, [](CWallet& w, CRecordWriter&) {
             // The counter is raised to the highest number found in the file. The loop below
             // resets it to 0 for each case, so the 7 can only come from this record.
             EXPECT_EQ(nAccountingEntryNumber, 7u);
             // Reordered: the transaction got a position.
             ASSERT_EQ(w.mapWallet.size(), 1u);
             EXPECT_NE(w.mapWallet.begin()->second.nOrderPos, -1);
         }},
        {"settings, default key, pool and order position",
         [&](CRecordWriter& r) {
             PutKey(r, key1, 700);
             // The pool's key, without metadata of its own: the pool entry's time stands in.
             PutKey(r, key2, 0, false);
             r.Put(std::string("defaultkey"), key1.GetPubKey());
             CKeyPool keypool(key2.GetPubKey());
             keypool.nTime = 800;
             r.Put(std::make_pair(std::string("pool"), (int64_t)3), keypool);
             r.Put(std::string("orderposnext"), (int64_t)9);
             r.Put(std::string("stakeSplitThreshold"), (uint64_t)77);
             // The pairs are nested because the record is stored that way; read from left to right
             // they fill the two flags and the height checked below. The values differ, so a
             // mixed-up order would show.
             r.Put(std::string("spsettingsv2"), std::make_pair(true, std::make_pair(false, 12)));
             r.Put(std::string("autocombinesettings"), std::make_pair(true, std::make_pair((int64_t)5, 20)));
         },
         WALLET_LOAD_OK, [&](CWallet& w, CRecordWriter&) {
             EXPECT_EQ(w.vchDefaultKey, key1.GetPubKey());
             EXPECT_EQ(w.setKeyPool, std::set<int64_t>{3});
             EXPECT_EQ(w.mapKeyMetadata[key2.GetPubKey().GetID()].nCreateTime, 800);
             EXPECT_EQ(w.nOrderPosNext, 9);
             EXPECT_EQ(w.nStakeSplitThreshold, 77u);
             EXPECT_TRUE(w.fSpreadpayStake);
             EXPECT_FALSE(w.fSpreadpayMasternodeReward);
             EXPECT_EQ(w.nLastSpreadpayHeight, 12);
             EXPECT_TRUE(w.fCombineDust);
             EXPECT_EQ(w.nAutoCombineThreshold, 5);
             EXPECT_EQ(w.nAutoCombineTime, 20);
         }},
    };

    for (const LoadCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Both globals are set back before each case, or the -rescan from one row would spoil the
        // checks of the next. MockWalletDBEnv is new in each pass too, so wallet.dat starts out
        // empty.
        mapArgs.erase("-rescan");
        nAccountingEntryNumber = 0;
        MockWalletDBEnv env;
        {
            // The writer lives in a block of its own so that its handle is closed, and its records
            // are stored, before the wallet is loaded. The loading handle below is closed early
            // for the same reason, before the check opens another.
            CRecordWriter writer("wallet.dat");
            c.write(writer);
        }
        CWallet wallet("wallet.dat");
        WalletLoadResult result;
        {
            CWalletDB walletdb("wallet.dat", "cr+");
            result = walletdb.LoadWallet(&wallet);
        }
        EXPECT_EQ(result, c.want);
        // The reader is opened after loading, so it sees what loading wrote back, such as a raised
        // version.
        if (c.check) {
            CRecordWriter reader("wallet.dat");
            c.check(wallet, reader);
        }
    }
}

// Goes through the wallet's own LoadWallet, which also acts on the result of the database load.
// The blocks share one data directory, so each finds the file as the one before left it.
TEST_F(WalletLoadTest, FirstRunAndTheRewriteOfAnOldEncryptedFile)
{
    TempWalletDataDir datadir;
    {
        CWallet wallet("wallet.dat");
        // fFirstRun is given the opposite of the expected value before each load, so the test
        // fails if LoadWallet leaves it untouched.
        bool fFirstRun = false;
        ASSERT_EQ(wallet.LoadWallet(fFirstRun), WALLET_LOAD_OK);
        EXPECT_TRUE(fFirstRun);
    }
    CKey key;
    key.MakeNewKey(true);
    {
        CRecordWriter r("wallet.dat");
        // Version 50000 together with an encrypted key is what asks for the rewrite. The default
        // key makes the wallet count as used, so the next load is no first run.
        r.Put(std::string("version"), 50000);
        r.Put(std::make_pair(std::string("ckey"), key.GetPubKey()), std::vector<unsigned char>(48, 0x5a));
        r.Put(std::make_pair(std::string("keymeta"), key.GetPubKey()), CKeyMetadata(10));
        r.Put(std::make_pair(std::string("pool"), (int64_t)1), CKeyPool(key.GetPubKey()));
        r.Put(std::string("defaultkey"), key.GetPubKey());
    }
    {
        CWallet wallet("wallet.dat");
        bool fFirstRun = true;
        EXPECT_EQ(wallet.LoadWallet(fFirstRun), WALLET_LOAD_NEED_REWRITE);
        EXPECT_FALSE(fFirstRun);
        // The key pool is emptied along with the rewrite. The following block confirms the same
        // for the file: the pool record is gone, while the encrypted key is still there.
        EXPECT_TRUE(wallet.setKeyPool.empty());
    }
    {
        CRecordWriter r("wallet.dat");
        EXPECT_FALSE(r.Has(std::make_pair(std::string("pool"), (int64_t)1)));
        EXPECT_TRUE(r.Has(std::make_pair(std::string("ckey"), key.GetPubKey())));
    }
    // The rewritten file loads normally and keeps its keys.
    CWallet wallet("wallet.dat");
    bool fFirstRun = true;
    EXPECT_EQ(wallet.LoadWallet(fFirstRun), WALLET_LOAD_OK);
    EXPECT_FALSE(fFirstRun);
    EXPECT_TRUE(wallet.IsCrypted());
}

} // namespace
