// History rows: how each kind of wallet transaction is decomposed, and the confirmation state of
// a row on an in-process chain.

#include "qt/transactionrecord.h"
#include "qt/test/qtprinters.h"
#include "qt/test/walletmodel_fixture.h"

#include "base58.h"
#include "key.h"
#include "main.h"
#include "script/standard.h"
#include "sync.h"
#include "txverify.h"
#include "util.h"
#include "utiltime.h"
#include "wallet.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

const CAmount DENOM10 = 10 * COIN + 10000;
const CAmount DENOM1 = COIN + 1000;

struct Row {
    TransactionRecord::Type type;
    std::string address;
    CAmount debit;
    CAmount credit;
    int outputIndex;
    bool fWatch;
    bool operator==(const Row& o) const
    {
        return type == o.type && address == o.address && debit == o.debit && credit == o.credit && outputIndex == o.outputIndex &&
               fWatch == o.fWatch;
    }
};

void PrintTo(const Row& r, std::ostream* os)
{
    *os << "{type " << r.type << ", '" << r.address << "', debit " << r.debit << ", credit " << r.credit << ", index "
        << r.outputIndex << ", watch " << r.fWatch << "}";
}

std::string Addr(const CKey& key)
{
    return CNorvaneAddress(key.GetPubKey().GetID()).ToString();
}

CScript P2PKH(const CKey& key)
{
    return GetScriptForDestination(key.GetPubKey().GetID());
}

CTxIn Foreign(unsigned char c)
{
    return CTxIn(COutPoint(uint256(std::vector<unsigned char>(32, c)), 0));
}

/**
 * A file-less wallet holding the keys "mine" (labelled) and "change" (unlabelled), watching
 * "watch", with coins paid from outside. Spends of one coin share their notes in a wallet, so
 * every case gets a fresh one (Reset).
 */
class TransactionRecordTest : public ::testing::Test
{
protected:
    std::unique_ptr<CWallet> pwallet;
    CKey keyMine, keyChange, keyWatch, keyX, keyY;
    CTransaction txFund;
    std::vector<CAmount> vDenominationsSaved;

    void SetUp() override
    {
        vDenominationsSaved = VeilmixDenominations;
        VeilmixDenominations = {10000 * COIN + 10000000, 1000 * COIN + 1000000, 100 * COIN + 100000, DENOM10, DENOM1,
                                COIN / 10 + 100};
        for (CKey* key : {&keyMine, &keyChange, &keyWatch, &keyX, &keyY})
            key->MakeNewKey(true);
        Reset();
    }

    void Reset()
    {
        pwallet.reset(new CWallet());
        CWallet& wallet = *pwallet;
        ASSERT_TRUE(wallet.AddKeyPubKey(keyMine, keyMine.GetPubKey()));
        ASSERT_TRUE(wallet.AddKeyPubKey(keyChange, keyChange.GetPubKey()));
        ASSERT_TRUE(wallet.AddWatchOnly(P2PKH(keyWatch)));
        wallet.SetAddressBook(keyMine.GetPubKey().GetID(), "mine", "receive");

        // Coins of the wallet, paid from outside.
        CMutableTransaction fund;
        fund.vin.push_back(Foreign(1));
        fund.vout.push_back(CTxOut(50 * COIN, P2PKH(keyMine)));
        fund.vout.push_back(CTxOut(20 * COIN, P2PKH(keyMine)));
        fund.vout.push_back(CTxOut(DENOM10, P2PKH(keyMine)));
        fund.vout.push_back(CTxOut(DENOM1, P2PKH(keyMine)));
        fund.vout.push_back(CTxOut(7 * COIN, P2PKH(keyWatch)));
        fund.vout.push_back(CTxOut(3 * COIN, GetScriptForMultisig(1, {keyMine.GetPubKey()})));
        fund.vout.push_back(CTxOut(2 * COIN, P2PKH(keyX)));
        txFund = CTransaction(fund);
        Add(fund, {{"from", "Alice"}});
    }

    void TearDown() override { VeilmixDenominations = vDenominationsSaved; }

    const CWalletTx& Add(const CMutableTransaction& mtx, const std::map<std::string, std::string>& mapValue = {})
    {
        CWallet& wallet = *pwallet;
        CWalletTx wtx(&wallet, CTransaction(mtx));
        wtx.mapValue = mapValue;
        LOCK2(cs_main, wallet.cs_wallet);
        EXPECT_TRUE(wallet.AddToWallet(wtx));
        return wallet.mapWallet[wtx.GetHash()];
    }

    std::vector<Row> Rows(const CMutableTransaction& mtx, const std::map<std::string, std::string>& mapValue = {})
    {
        const CWalletTx& wtx = Add(mtx, mapValue);
        LOCK2(cs_main, pwallet->cs_wallet);
        std::vector<Row> vRows;
        for (const TransactionRecord& rec : TransactionRecord::decomposeTransaction(pwallet.get(), wtx)) {
            EXPECT_EQ(rec.hash, wtx.GetHash());
            EXPECT_EQ(rec.time, wtx.GetTxTime());
            vRows.push_back(Row{rec.type, rec.address, rec.debit, rec.credit, rec.outputIndex, rec.involvesWatchAddress});
        }
        return vRows;
    }

    CTxIn Mine(unsigned int n) const { return CTxIn(COutPoint(txFund.GetHash(), n)); }

    static CMutableTransaction Tx(const std::vector<CTxIn>& vin, const std::vector<CTxOut>& vout)
    {
        CMutableTransaction mtx;
        mtx.vin = vin;
        mtx.vout = vout;
        return mtx;
    }
};

} // namespace

TEST_F(TransactionRecordTest, DecompositionTable)
{
    typedef TransactionRecord R;
    const std::string strMine = Addr(keyMine), strChange = Addr(keyChange), strWatch = Addr(keyWatch);
    const std::string strX = Addr(keyX), strY = Addr(keyY);
    const CTxOut empty(0, CScript());

    CMutableTransaction coinbase;
    coinbase.vin.push_back(CTxIn());
    coinbase.vin[0].prevout.SetNull();
    coinbase.vin[0].scriptSig = CScript() << 1 << 2;
    coinbase.vout.push_back(CTxOut(5 * COIN, P2PKH(keyMine)));

    struct Case {
        const char* name;
        CMutableTransaction tx;
        std::map<std::string, std::string> mapValue;
        std::vector<Row> rows;
    };
    const std::vector<Case> cases = {
        {"a receipt: a row per own output, watched and script outputs included", CMutableTransaction(), {},
         {{R::ReceivedWithAddress, strMine, 0, 50 * COIN, 0, false},
          {R::ReceivedWithAddress, strMine, 0, 20 * COIN, 1, false},
          {R::ReceivedWithAddress, strMine, 0, DENOM10, 2, false},
          {R::ReceivedWithAddress, strMine, 0, DENOM1, 3, false},
          {R::ReceivedWithAddress, strWatch, 0, 7 * COIN, 4, true},
          {R::ReceivedFromOther, "Alice", 0, 3 * COIN, 5, false}}},
        {"an immature coinbase: no credit yet, still a mined row per own output", coinbase, {},
         {{R::Mined, strMine, 0, 5 * COIN, 0, false}}},
        {"own stake: one row with the net gain", Tx({Mine(0)}, {empty, CTxOut(52 * COIN, P2PKH(keyMine))}), {},
         {{R::Minted, strMine, 0, 2 * COIN, 0, false}}},
        {"another staker's stake paying a reward later on",
         Tx({Foreign(2)}, {empty, CTxOut(100 * COIN, P2PKH(keyX)), CTxOut(5 * COIN, P2PKH(keyY)), CTxOut(4 * COIN, P2PKH(keyMine))}), {},
         {{R::MasternodeReward, strMine, 0, 4 * COIN, 0, false}}},
        {"another staker's stake paying twice: the last output decides",
         Tx({Foreign(3)}, {empty, CTxOut(100 * COIN, P2PKH(keyX)), CTxOut(3 * COIN, P2PKH(keyChange)), CTxOut(4 * COIN, P2PKH(keyMine))}), {},
         {{R::MasternodeReward, strMine, 0, 4 * COIN, 0, false}}},
        {"another staker's stake not paying the wallet", Tx({Foreign(4)}, {empty, CTxOut(100 * COIN, P2PKH(keyX))}), {},
         {{R::Other, "", 0, 0, 0, false}}},
        {"a stake whose second output is no standard script", Tx({Mine(0)}, {empty, CTxOut(52 * COIN, CScript() << OP_TRUE)}), {}, {}},
        {"a send: a row per foreign output, the fee on the first, no row for change",
         Tx({Mine(0)}, {CTxOut(10 * COIN, P2PKH(keyX)), CTxOut(5 * COIN, P2PKH(keyY)), CTxOut(34 * COIN + 99000000, P2PKH(keyChange))}), {},
         {{R::SentToAddress, strX, -(10 * COIN + 1000000), 0, 0, false}, {R::SentToAddress, strY, -5 * COIN, 0, 1, false}}},
        {"a mixed send",
         Tx({Mine(0)}, {CTxOut(10 * COIN, P2PKH(keyX)), CTxOut(5 * COIN, P2PKH(keyY)), CTxOut(34 * COIN + 98000000, P2PKH(keyChange))}),
         {{"VM", "1"}},
         {{R::VeiledSend, strX, -(10 * COIN + 2000000), 0, 0, false}, {R::VeiledSend, strY, -5 * COIN, 0, 1, false}}},
        {"a send to a script without an address", Tx({Mine(1)}, {CTxOut(19 * COIN + 99000000, CScript() << OP_TRUE)}), {{"to", "Bob"}},
         {{R::SentToOther, "Bob", -20 * COIN, 0, 0, false}}},
        {"a send of watched coins", Tx({Mine(4)}, {CTxOut(6 * COIN + 99000000, P2PKH(keyX))}), {},
         {{R::SentToAddress, strX, -7 * COIN, 0, 0, true}}},
        {"a payment to itself", Tx({Mine(1)}, {CTxOut(19 * COIN + 99000000, P2PKH(keyMine))}), {},
         {{R::PaymentToYourself, "", -20 * COIN, 19 * COIN + 99000000, 0, false}}},
        {"a payment to itself with change",
         Tx({Mine(1)}, {CTxOut(5 * COIN, P2PKH(keyMine)), CTxOut(14 * COIN + 99000000, P2PKH(keyChange))}), {},
         {{R::PaymentToYourself, "", -(5 * COIN + 1000000), 5 * COIN, 0, false}}},
        {"a payment to itself paying a fee of exactly 10", Tx({Mine(1)}, {CTxOut(10 * COIN, P2PKH(keyMine))}), {},
         {{R::VeilmixCollateralPayment, "", -20 * COIN, 10 * COIN, 0, false}}},
        {"collateral, then a denomination, then another amount",
         Tx({Mine(0)}, {CTxOut(20 * COIN, P2PKH(keyMine)), CTxOut(DENOM10, P2PKH(keyMine)), CTxOut(19 * COIN + 98980000, P2PKH(keyMine))}), {},
         {{R::VeilmixCreateDenominations, "", -50 * COIN, 49 * COIN + 98990000, 0, false}}},
        {"a denomination, then collateral",
         Tx({Mine(0)}, {CTxOut(DENOM10, P2PKH(keyMine)), CTxOut(20 * COIN, P2PKH(keyMine)), CTxOut(19 * COIN + 98980000, P2PKH(keyMine))}), {},
         {{R::VeilmixMakeCollateralInputs, "", -50 * COIN, 49 * COIN + 98990000, 0, false}}},
        {"a mixed payment to itself", Tx({Mine(1)}, {CTxOut(19 * COIN + 98000000, P2PKH(keyMine))}), {{"VM", "1"}},
         {{R::VeiledSend, strMine, -20 * COIN, 19 * COIN + 98000000, 0, false}}},
        {"a mixing transaction: denominations in and out", Tx({Mine(2), Foreign(5)}, {CTxOut(DENOM10, P2PKH(keyChange)), CTxOut(DENOM10, P2PKH(keyX))}), {},
         {{R::VeilmixDenominate, "", -DENOM10, DENOM10, 0, false}}},
        {"inputs partly foreign, no gain", Tx({Mine(1), Foreign(6)}, {CTxOut(30 * COIN, P2PKH(keyX))}), {},
         {{R::Other, "", -20 * COIN, 0, 0, false}}},
    };
    for (const Case& c : cases) {
        // The first case is the funding transaction itself.
        Reset();
        CWallet& wallet = *pwallet;
        std::vector<Row> vRows;
        if (c.tx.vin.empty() && c.tx.vout.empty()) {
            LOCK2(cs_main, wallet.cs_wallet);
            for (const TransactionRecord& rec : TransactionRecord::decomposeTransaction(&wallet, wallet.mapWallet[txFund.GetHash()]))
                vRows.push_back(Row{rec.type, rec.address, rec.debit, rec.credit, rec.outputIndex, rec.involvesWatchAddress});
        } else {
            vRows = Rows(c.tx, c.mapValue);
        }
        EXPECT_EQ(vRows, c.rows) << c.name;
    }
}

TEST_F(TransactionRecordTest, NewRecordsAndIdentifiers)
{
    const uint256 hash = txFund.GetHash();
    const TransactionRecord rec(hash, 1500000000);
    EXPECT_EQ(rec.type, TransactionRecord::Other);
    EXPECT_EQ(rec.status.status, TransactionStatus::Offline);
    EXPECT_EQ(rec.status.lastHeight, -1);
    EXPECT_FALSE(rec.status.countsForBalance);
    // The hash alone, without a sub-index.
    EXPECT_EQ(rec.getTxID(), QString::fromStdString(hash.GetHex()));
    EXPECT_EQ(rec.getTxID().size(), 64);

    CMutableTransaction coinbase;
    coinbase.vin.push_back(CTxIn());
    coinbase.vin[0].prevout.SetNull();
    coinbase.vout.push_back(CTxOut(5 * COIN, P2PKH(keyMine)));
    CWallet& wallet = *pwallet;
    LOCK2(cs_main, wallet.cs_wallet);
    // A coinbase in no block is not shown; anything else is.
    EXPECT_FALSE(TransactionRecord::showTransaction(CWalletTx(&wallet, CTransaction(coinbase))));
    EXPECT_TRUE(TransactionRecord::showTransaction(wallet.mapWallet[hash]));
}

namespace {

/** Rows on a real chain: depth, maturity and the clock decide their state. */
class TransactionStatusTest : public WalletModelChainTest
{
protected:
    void TearDown() override
    {
        SetMockTime(0);
        WalletModelChainTest::TearDown();
    }

    static TransactionRecord Updated(const CWalletTx& wtx, TransactionRecord::Type type = TransactionRecord::ReceivedWithAddress)
    {
        TransactionRecord rec(wtx.GetHash(), wtx.GetTxTime(), type, "", 0, COIN);
        LOCK(cs_main);
        rec.updateStatus(wtx);
        return rec;
    }
};

} // namespace

TEST_F(TransactionStatusTest, StatusTable)
{
    typedef TransactionStatus S;
    typedef TransactionRecord R;

    // A payment of the wallet's own, in the pool; the wallet tracks its requests (none yet).
    Fund({10 * COIN, 10 * COIN});
    CWalletTx wtxSend, wtxUnsent;
    {
        CReserveKey keyChange(wallet);
        CAmount nFee = 0;
        std::string strError;
        ASSERT_TRUE(wallet->CreateTransaction(GetScriptForDestination(OutsideAddress().Get()), COIN, wtxSend, keyChange, nFee, strError));
        ASSERT_TRUE(wallet->CommitTransaction(wtxSend, keyChange));
        CReserveKey keyChange2(wallet);
        ASSERT_TRUE(wallet->CreateTransaction(GetScriptForDestination(OutsideAddress().Get()), 12 * COIN, wtxUnsent, keyChange2, nFee, strError));
    }
    const CWalletTx& wtx = *wallet->GetWalletTx(wtxSend.GetHash());
    const int64_t nReceived = wtx.nTimeReceived;

    // Not final: by height and by date.
    CMutableTransaction mtxLocked(wtx);
    mtxLocked.vin[0].nSequence = 0;
    mtxLocked.nLockTime = chainActive.Height() + 10;
    const CWalletTx wtxOpenBlocks(wallet, CTransaction(mtxLocked));
    mtxLocked.nLockTime = LOCKTIME_THRESHOLD - 1;
    const CWalletTx wtxOpenBlocksEdge(wallet, CTransaction(mtxLocked));
    mtxLocked.nLockTime = 0xf0000000;
    const CWalletTx wtxOpenDate(wallet, CTransaction(mtxLocked));

    struct Case {
        const char* name;
        const CWalletTx* pwtx;
        R::Type type;
        int64_t nClock;  // seconds after receipt
        int nRequests;   // requests recorded for the transaction (or its block); -1: none tracked
        S::Status status;
    };
    auto Check = [&](const Case& c) {
        SetMockTime(nReceived + c.nClock);
        {
            LOCK(wallet->cs_wallet);
            // A coinbase is asked for as its block; a tracked transaction in a block likewise.
            const uint256 hashTx = c.pwtx->GetHash(), hashBlock = c.pwtx->hashBlock;
            wallet->mapRequestCount.erase(hashTx);
            if (hashBlock != uint256())
                wallet->mapRequestCount.erase(hashBlock);
            if (c.nRequests >= 0) {
                if (!c.pwtx->IsCoinBase())
                    wallet->mapRequestCount[hashTx] = hashBlock != uint256() ? 0 : c.nRequests;
                if (hashBlock != uint256())
                    wallet->mapRequestCount[hashBlock] = c.nRequests;
            }
        }
        const TransactionRecord rec = Updated(*c.pwtx, c.type);
        EXPECT_EQ(rec.status.status, c.status) << c.name;
        EXPECT_FALSE(rec.statusUpdateNeeded()) << c.name;
        SetMockTime(0);
        return rec;
    };

    const std::vector<Case> unconfirmed = {
        {"in the pool, just received", &wtx, R::SentToAddress, 0, 0, S::Unconfirmed},
        {"unrequested for 120 seconds", &wtx, R::SentToAddress, 120, 0, S::Unconfirmed},
        {"unrequested for 121 seconds", &wtx, R::SentToAddress, 121, 0, S::Offline},
        {"asked for by a peer", &wtx, R::SentToAddress, 121, 1, S::Unconfirmed},
        {"not tracked", &wtx, R::SentToAddress, 121, -1, S::Unconfirmed},
        {"neither in a block nor in the pool", &wtxUnsent, R::SentToAddress, 0, -1, S::Conflicted},
        {"not final for ten blocks", &wtxOpenBlocks, R::SentToAddress, 0, -1, S::OpenForBlocks},
        {"a height lock time just below the date threshold", &wtxOpenBlocksEdge, R::SentToAddress, 0, -1, S::OpenForBlocks},
        {"not final until a date", &wtxOpenDate, R::SentToAddress, 0, -1, S::OpenUntilDate},
    };
    for (const Case& c : unconfirmed) {
        const TransactionRecord rec = Check(c);
        if (c.status == S::OpenForBlocks)
            EXPECT_EQ(rec.status.openFor, (int64_t)c.pwtx->nLockTime - chainActive.Height()) << c.name;
        if (c.status == S::OpenUntilDate)
            EXPECT_EQ(rec.status.openFor, (int64_t)0xf0000000) << c.name;
    }
    EXPECT_EQ(Updated(wtx).status.depth, 0);
    EXPECT_EQ(Updated(wtxUnsent).status.depth, -1);
    EXPECT_EQ(Updated(wtx).status.sortKey, strprintf("2147483647-0-%010u-000", (unsigned int)nReceived));
    // Trusted: the wallet's own unconfirmed payment counts; one not in the pool does not.
    EXPECT_TRUE(Updated(wtx).status.countsForBalance);
    EXPECT_FALSE(Updated(wtxUnsent).status.countsForBalance);

    // Into a block, then deeper.
    ASSERT_TRUE(chain->MineBlock({CMutableTransaction(wtx)}));
    const int nBlockHeight = chainActive.Height();
    ASSERT_EQ(Updated(wtx).status.depth, 1);
    EXPECT_EQ(Updated(wtx).status.sortKey, strprintf("%010d-0-%010u-000", nBlockHeight, (unsigned int)nReceived));
    Check({"one confirmation", &wtx, R::SentToAddress, 0, -1, S::Confirming});
    for (int i = 0; i < 4; i++)
        ASSERT_TRUE(chain->MineBlock());
    Check({"five confirmations", &wtx, R::SentToAddress, 0, -1, S::Confirming});
    ASSERT_TRUE(chain->MineBlock());
    ASSERT_EQ(Updated(wtx).status.depth, 6);
    Check({"six confirmations", &wtx, R::SentToAddress, 0, -1, S::Confirmed});
    Check({"six confirmations, unrequested for 121 seconds", &wtx, R::SentToAddress, 121, 0, S::Offline});

    // Generated coins: a coinbase in a block, as the wallet sees its own mined block, and one of
    // a block that never joined the chain.
    CBlock blockMined = chain->CreateBlock();
    ASSERT_TRUE(chain->ProcessBlock(blockMined));
    CWalletTx wtxMined(wallet, blockMined.vtx[0]);
    {
        LOCK(cs_main);
        wtxMined.SetMerkleBranch(blockMined);
    }
    wtxMined.nTimeReceived = (unsigned int)nReceived;
    CBlock blockOff = chain->CreateBlock();
    CWalletTx wtxOrphan(wallet, blockOff.vtx[0]);
    wtxOrphan.hashBlock = blockOff.GetHash();
    wtxOrphan.nIndex = 0;
    wtxOrphan.nTimeReceived = (unsigned int)nReceived;

    const TransactionRecord recImmature = Check({"generated, immature", &wtxMined, R::Mined, 0, -1, S::Immature});
    EXPECT_EQ(recImmature.status.depth, 1);
    EXPECT_EQ(recImmature.status.maturesIn, Params().CoinbaseMaturity() - 1);
    EXPECT_FALSE(recImmature.status.countsForBalance);
    Check({"generated, immature, never asked for", &wtxMined, R::Mined, 121, 0, S::GeneratedUnseen});
    Check({"generated, its block off the chain", &wtxOrphan, R::Minted, 0, -1, S::Orphan});
    // Rows of received coins follow the depth rules instead.
    Check({"a coinbase shown as received", &wtxMined, R::ReceivedWithAddress, 0, -1, S::Confirming});
    for (int i = 0; i < Params().CoinbaseMaturity(); i++)
        ASSERT_TRUE(chain->MineBlock());
    Check({"generated and matured", &wtxMined, R::MasternodeReward, 0, -1, S::Confirmed});
    Check({"generated and matured, never asked for", &wtxMined, R::Mined, 121, 0, S::Confirmed});

    // A new record asks for its first computation; a new block makes every row ask again.
    EXPECT_TRUE(TransactionRecord(wtx.GetHash(), 0).statusUpdateNeeded());
    TransactionRecord rec = Updated(wtx);
    EXPECT_FALSE(rec.statusUpdateNeeded());
    ASSERT_TRUE(chain->MineBlock());
    EXPECT_TRUE(rec.statusUpdateNeeded());
}
