// The transaction history model on a wallet of an in-process chain, and the details document
// of a transaction.

#include "qt/addresstablemodel.h"
#include "qt/guiutil.h"
#include "qt/norvaneunits.h"
#include "qt/optionsmodel.h"
#include "qt/transactiondesc.h"
#include "qt/transactionrecord.h"
#include "qt/transactiontablemodel.h"
#include "qt/walletmodel.h"
#include "qt/walletmodeltransaction.h"
#include "qt/windowlockhold.h"
#include "qt/test/qtprinters.h"
#include "qt/test/walletmodel_fixture.h"

#include "blockstore.h"
#include "utiltime.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QDateTime>
#include <QSettings>
#include <QTimer>

#include <atomic>
#include <ostream>
#include <random>
#include <set>
#include <thread>

namespace {

class TransactionTableModelTest : public WalletModelChainTest
{
protected:
    std::unique_ptr<WalletModel> model;
    TransactionTableModel* table = nullptr;

    void SetUp() override
    {
        WalletModelChainTest::SetUp();
        fDebugSaved = fDebug;
        fDebug = false;
    }

    void TearDown() override
    {
        model.reset();
        fDebug = fDebugSaved;
        SetMockTime(0);
        WalletModelChainTest::TearDown();
    }

    void MakeModel()
    {
        model.reset(new WalletModel(wallet, nullptr));
        model->findChild<QTimer*>()->stop();
        table = model->getTransactionTableModel();
        ASSERT_NE(table, nullptr);
    }

    /** Every row's hash, in row order. */
    std::vector<uint256> RowHashes() const
    {
        std::vector<uint256> v;
        for (int i = 0; i < table->rowCount(); i++) {
            uint256 hash;
            hash.SetHex(table->index(i, 0).data(TransactionTableModel::TxHashRole).toString().toStdString());
            v.push_back(hash);
        }
        return v;
    }

    /** The rows the wallet's shown transactions decompose into, in hash order. */
    std::vector<uint256> WalletRowHashes() const
    {
        std::vector<uint256> v;
        LOCK2(cs_main, wallet->cs_wallet);
        for (const auto& item : wallet->mapWallet)
            if (TransactionRecord::showTransaction(item.second))
                for (const TransactionRecord& rec : TransactionRecord::decomposeTransaction(wallet, item.second))
                    v.push_back(rec.hash);
        return v;
    }

    int RowOf(const uint256& hash) const
    {
        const std::vector<uint256> v = RowHashes();
        auto it = std::find(v.begin(), v.end(), hash);
        return it == v.end() ? -1 : (int)(it - v.begin());
    }

    uint256 Send(const CNorvaneAddress& addr, CAmount nAmount, const QString& message = QString())
    {
        SendCoinsRecipient rcp(QString::fromStdString(addr.ToString()), QString(), nAmount, message);
        rcp.coinType = ALL_SPENDABLE_COINS;
        WalletModelTransaction transaction({rcp});
        EXPECT_EQ(model->prepareTransaction(transaction).status, WalletModel::OK);
        EXPECT_EQ(model->sendCoins(transaction).status, WalletModel::OK);
        return transaction.getTransaction()->GetHash();
    }

private:
    bool fDebugSaved = false;
};

} // namespace

TEST_F(TransactionTableModelTest, RowsFollowTheWallet)
{
    Fund({10 * COIN});
    Fund({20 * COIN});
    MakeModel();
    EXPECT_EQ(table->columnCount(), 6);
    EXPECT_EQ(RowHashes(), WalletRowHashes());
    ASSERT_EQ(table->rowCount(), 2);

    // A payment: its rows arrive with the wallet's notice, in hash order.
    const uint256 hash = Send(OutsideAddress(), 3 * COIN);
    EXPECT_EQ(table->rowCount(), 2);
    ProcessEvents();
    EXPECT_EQ(table->rowCount(), 3);
    EXPECT_EQ(RowHashes(), WalletRowHashes());
    const std::vector<uint256> vRows = RowHashes();
    EXPECT_TRUE(std::is_sorted(vRows.begin(), vRows.end()));
    const int row = RowOf(hash);
    ASSERT_GE(row, 0);
    EXPECT_EQ(table->index(row, 0).data(TransactionTableModel::TypeRole).toInt(), (int)TransactionRecord::SentToAddress);
    EXPECT_LT(table->index(row, 0).data(TransactionTableModel::AmountRole).toLongLong(), -3 * COIN);

    // Notices that do not fit the rows change nothing.
    const QString strHash = QString::fromStdString(hash.GetHex());
    table->updateTransaction(strHash, CT_NEW, true);
    const QString strStranger = QString(64, '7');
    table->updateTransaction(strStranger, CT_DELETED, false);
    table->updateTransaction(strStranger, CT_NEW, true);
    table->updateTransaction(strHash, CT_UPDATED, true);
    EXPECT_EQ(table->rowCount(), 3);
    // An update that says "not shown" takes the rows out; one that says "shown" puts them back.
    table->updateTransaction(strHash, CT_UPDATED, false);
    EXPECT_EQ(RowOf(hash), -1);
    table->updateTransaction(strHash, CT_UPDATED, true);
    EXPECT_EQ(RowOf(hash), row);
    // A new one that is not to be shown adds nothing.
    table->updateTransaction(strHash, CT_DELETED, false);
    table->updateTransaction(strHash, CT_NEW, false);
    EXPECT_EQ(RowOf(hash), -1);
    table->updateTransaction(strHash, CT_NEW, true);
    EXPECT_EQ(RowOf(hash), row);

    // A refused payment leaves the history again.
    payTxFee = CFeeRate(1000000);
    SendCoinsRecipient rcp(QString::fromStdString(OutsideAddress().ToString()), QString(), COIN, QString());
    rcp.coinType = ALL_SPENDABLE_COINS;
    WalletModelTransaction refused({rcp});
    ASSERT_EQ(model->prepareTransaction(refused).status, WalletModel::OK);
    ::minRelayTxFee = CFeeRate(1);
    ASSERT_EQ(model->sendCoins(refused).status, WalletModel::TransactionCommitFailed);
    ::minRelayTxFee = CFeeRate(10000);
    ProcessEvents();
    EXPECT_EQ(RowOf(refused.getTransaction()->GetHash()), -1);
    EXPECT_EQ(RowHashes(), WalletRowHashes());
}

TEST_F(TransactionTableModelTest, RescanHoldsNoticesBack)
{
    MakeModel();
    std::vector<bool> vFlagAtInsert;
    QObject::connect(table, &QAbstractItemModel::rowsInserted, [&]() { vFlagAtInsert.push_back(table->processingQueuedTransactions()); });

    struct Case {
        int nNotices;
        bool fFlagAtFirst;
    };
    // Above ten held notices, the first deliveries arrive with the processing flag up.
    const Case cases[] = {{1, false}, {10, false}, {11, true}, {14, true}};
    for (const Case& c : cases) {
        vFlagAtInsert.clear();
        {
            LOCK(wallet->cs_wallet);
            wallet->ShowProgress("Rescanning...", 0);
        }
        const CTransaction tx = Fund({COIN});
        {
            LOCK(wallet->cs_wallet);
            // The block already raised one notice; the rest are repeats.
            for (int i = 1; i < c.nNotices; i++)
                wallet->NotifyTransactionChanged(wallet, tx.GetHash(), CT_UPDATED);
        }
        ProcessEvents();
        EXPECT_EQ(RowOf(tx.GetHash()), -1) << c.nNotices;
        {
            LOCK(wallet->cs_wallet);
            wallet->ShowProgress("Rescanning...", 100);
        }
        ProcessEvents();
        EXPECT_GE(RowOf(tx.GetHash()), 0) << c.nNotices;
        ASSERT_EQ(vFlagAtInsert.size(), 1u) << c.nNotices;
        EXPECT_EQ(vFlagAtInsert[0], c.fFlagAtFirst) << c.nNotices;
        EXPECT_FALSE(table->processingQueuedTransactions()) << c.nNotices;
    }

    // A rescan that ends without its last report: once the wallet lock is free, the held notices
    // are delivered anyway.
    {
        LOCK(wallet->cs_wallet);
        wallet->ShowProgress("Rescanning...", 0);
    }
    const CTransaction tx = Fund({COIN});
    ProcessEvents();
    EXPECT_EQ(RowOf(tx.GetHash()), -1);
    QMetaObject::invokeMethod(table, "deliverStaleQueue", Qt::DirectConnection);
    ProcessEvents();
    EXPECT_GE(RowOf(tx.GetHash()), 0);
    // Later notices flow directly again.
    const CTransaction tx2 = Fund({COIN});
    ProcessEvents();
    EXPECT_GE(RowOf(tx2.GetHash()), 0);
}

TEST_F(TransactionTableModelTest, CellsOfARow)
{
    Fund({10 * COIN});
    MakeModel();
    ASSERT_EQ(table->rowCount(), 1);
    const QModelIndex idx = table->index(0, 0);
    const QString strMine = QString::fromStdString(addrMine.ToString());
    auto Cell = [&](int column, int role) { return table->index(0, column).data(role); };

    EXPECT_EQ(Cell(TransactionTableModel::Type, Qt::DisplayRole).toString(), QString("Received with"));
    // Labelled: the label alone; the tool tip adds the address.
    EXPECT_EQ(Cell(TransactionTableModel::ToAddress, Qt::DisplayRole).toString(), QString("mine"));
    EXPECT_EQ(Cell(TransactionTableModel::ToAddress, Qt::EditRole).toString(), "mine (" + strMine + ")");
    EXPECT_EQ(idx.data(TransactionTableModel::LabelRole).toString(), QString("mine"));
    EXPECT_EQ(idx.data(TransactionTableModel::AddressRole).toString(), strMine);
    EXPECT_EQ(idx.data(TransactionTableModel::AmountRole).toLongLong(), 10 * COIN);
    EXPECT_EQ(idx.data(TransactionTableModel::StatusRole).toInt(), (int)TransactionStatus::Confirming);
    EXPECT_EQ(Cell(TransactionTableModel::Status, Qt::ToolTipRole).toString(),
              "Confirming (1 of 6 recommended confirmations)\nReceived with mine (" + strMine + ")");
    EXPECT_EQ(Cell(TransactionTableModel::Date, Qt::DisplayRole).toString(),
              GUIUtil::dateTimeStr(idx.data(TransactionTableModel::DateRole).toDateTime()));
    EXPECT_EQ(Cell(TransactionTableModel::Amount, Qt::TextAlignmentRole).toInt(), (int)(Qt::AlignRight | Qt::AlignVCenter));
    EXPECT_EQ(table->headerData(TransactionTableModel::Amount, Qt::Horizontal, Qt::ToolTipRole).toString(),
              QString("Amount removed from or added to balance."));
    EXPECT_EQ(table->headerData(TransactionTableModel::Date, Qt::Horizontal, Qt::DisplayRole).toString(), QString("Date"));
    EXPECT_FALSE(table->headerData(0, Qt::Vertical, Qt::DisplayRole).isValid());

    // Confirmed coins count: no brackets, not grey; the formatted role never has brackets.
    const QString strAmount = NorvaneUnits::format(NorvaneUnits::UNIT_TLX, 10 * COIN, false, NorvaneUnits::SEPARATORS_ALWAYS);
    EXPECT_TRUE(idx.data(TransactionTableModel::ConfirmedRole).toBool());
    EXPECT_EQ(Cell(TransactionTableModel::Amount, Qt::DisplayRole).toString(), strAmount);
    EXPECT_EQ(idx.data(TransactionTableModel::FormattedAmountRole).toString(),
              NorvaneUnits::format(NorvaneUnits::UNIT_TLX, 10 * COIN, false, NorvaneUnits::SEPARATORS_NONE));

    // An unconfirmed payment from the wallet: bracketed and grey, counting only once it is in a block.
    const uint256 hash = Send(OutsideAddress(), 3 * COIN);
    ProcessEvents();
    const int row = RowOf(hash);
    ASSERT_GE(row, 0);
    // The wallet's own unconfirmed payment is trusted; taken from the pool it is not.
    {
        LOCK2(cs_main, mempool.cs);
        std::list<CTransaction> removed;
        mempool.remove(*wallet->GetWalletTx(hash), removed, true);
    }
    ASSERT_TRUE(chain->MineBlock());
    // A view asks for the index again whenever it paints; that is when a row's status is refreshed.
    auto Sent = [&]() { return table->index(row, TransactionTableModel::Amount); };
    EXPECT_EQ(Sent().data(TransactionTableModel::StatusRole).toInt(), (int)TransactionStatus::Conflicted);
    EXPECT_FALSE(Sent().data(TransactionTableModel::ConfirmedRole).toBool());
    EXPECT_TRUE(Sent().data(Qt::DisplayRole).toString().startsWith("["));
    EXPECT_FALSE(Sent().data(TransactionTableModel::FormattedAmountRole).toString().contains("["));
    EXPECT_EQ(Sent().data(Qt::ForegroundRole).value<QColor>(), QColor(128, 128, 128));
    // Back in a block: counts, and the negative amount is red.
    ASSERT_TRUE(chain->MineBlock({CMutableTransaction(*wallet->GetWalletTx(hash))}));
    EXPECT_EQ(Sent().data(TransactionTableModel::StatusRole).toInt(), (int)TransactionStatus::Confirming);
    EXPECT_EQ(Sent().data(Qt::ForegroundRole).value<QColor>(), QColor(255, 0, 0));
    EXPECT_FALSE(Sent().data(Qt::DisplayRole).toString().startsWith("["));
    // An unlabelled address shows in parentheses after a blank.
    const QString strTo = table->index(row, 0).data(TransactionTableModel::AddressRole).toString();
    EXPECT_EQ(table->index(row, TransactionTableModel::ToAddress).data(Qt::DisplayRole).toString(), " (" + strTo + ")");
    EXPECT_EQ(table->index(row, TransactionTableModel::ToAddress).data(Qt::ForegroundRole).value<QColor>(), QColor(140, 140, 140));
}

TEST_F(TransactionTableModelTest, StatusRefreshWaitsForFreeLocks)
{
    Fund({10 * COIN});
    MakeModel();
    const QModelIndex idx = table->index(0, 0);
    ASSERT_EQ(idx.data(TransactionTableModel::StatusRole).toInt(), (int)TransactionStatus::Confirming);
    const QString strBefore = idx.data(Qt::ToolTipRole).toString();

    for (int i = 0; i < 5; i++)
        ASSERT_TRUE(chain->MineBlock());
    std::atomic<bool> fHeld(false), fRelease(false);
    std::thread holder([&] {
        LOCK(cs_main);
        fHeld = true;
        for (int i = 0; i < 1000 && !fRelease; i++)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    });
    for (int i = 0; i < 1000 && !fHeld; i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(fHeld);
    // The core is busy: the row shows what it showed.
    EXPECT_EQ(table->index(0, 0).data(Qt::ToolTipRole).toString(), strBefore);
    fRelease = true;
    holder.join();
    EXPECT_EQ(table->index(0, 0).data(TransactionTableModel::StatusRole).toInt(), (int)TransactionStatus::Confirmed);
}

namespace {

QString H(CAmount n, bool fPlus = false)
{
    return NorvaneUnits::formatHtmlWithUnit(NorvaneUnits::UNIT_TLX, n, fPlus);
}

const QString HEAD = "<html><font face='verdana, arial, helvetica, sans-serif'>";
const QString TAIL = "</font></html>";

} // namespace

TEST_F(TransactionTableModelTest, DetailsDocuments)
{
    const CTransaction txFund = Fund({10 * COIN});
    MakeModel();
    const QString strMine = QString::fromStdString(addrMine.ToString());
    auto Doc = [&](const uint256& hash, int nRecord = 0) {
        LOCK2(cs_main, wallet->cs_wallet);
        CWalletTx& wtx = wallet->mapWallet[hash];
        QList<TransactionRecord> recs = TransactionRecord::decomposeTransaction(wallet, wtx);
        EXPECT_GT(recs.size(), nRecord);
        return TransactionDesc::toHTML(wallet, wtx, &recs[nRecord], NorvaneUnits::UNIT_TLX);
    };
    auto Date = [&](const uint256& hash) {
        LOCK(wallet->cs_wallet);
        return GUIUtil::dateTimeStr(wallet->mapWallet[hash].GetTxTime());
    };

    // A payment received on a labelled address of the wallet, in one block.
    const QString strTxFund = QString::fromStdString(txFund.GetHash().GetHex());
    EXPECT_EQ(Doc(txFund.GetHash()),
              HEAD + "<b>Status:</b> 1/unconfirmed<br><b>Date:</b> " + Date(txFund.GetHash()) + "<br>" +
                  "<b>From:</b> unknown<br><b>To:</b> " + strMine + " (own address, label: mine)<br>" +
                  "<b>Credit:</b> " + H(10 * COIN) + "<br><b>Net amount:</b> " + H(10 * COIN, true) + "<br>" +
                  "<b>Transaction ID:</b> " + strTxFund + "<br><b>Output index:</b> 0<br>" + TAIL);
    // The table's long description is the same document.
    EXPECT_EQ(table->index(0, 0).data(TransactionTableModel::LongDescriptionRole).toString(), Doc(txFund.GetHash()));

    // A send with a message, not yet asked for by any peer: each foreign output, the fee.
    const CNorvaneAddress addrX = OutsideAddress();
    const QString strX = QString::fromStdString(addrX.ToString());
    const uint256 hashSend = Send(addrX, 2 * COIN, "order 17\nsecond line");
    wallet->SetAddressBook(addrX.Get(), "corner shop", "send");
    CAmount nFee;
    {
        LOCK2(cs_main, wallet->cs_wallet);
        nFee = wallet->mapWallet[hashSend].GetDebit(OWNED_ALL) - wallet->mapWallet[hashSend].GetValueOut();
    }
    EXPECT_EQ(Doc(hashSend),
              HEAD + "<b>Status:</b> 0/unconfirmed, has not been successfully broadcast yet<br><b>Date:</b> " + Date(hashSend) + "<br>" +
                  "<b>To:</b> corner&nbsp;shop " + strX + "<br><b>Debit:</b> " + H(-2 * COIN) + "<br>" +
                  "<b>Transaction fee:</b> " + H(-nFee) + "<br><b>Net amount:</b> " + H(-2 * COIN - nFee, true) + "<br>" +
                  "<b>Transaction ID:</b> " + QString::fromStdString(hashSend.GetHex()) + "<br><b>Output index:</b> 0<br>" +
                  "<br><b>Message:</b><br>order&nbsp;17<br>\nsecond&nbsp;line<br>" + TAIL);

    // Received 121 seconds ago and never asked for: offline.
    SetMockTime(GetTime() + 121 + 5);
    EXPECT_TRUE(Doc(hashSend).startsWith(HEAD + "<b>Status:</b> 0/offline, has not been successfully broadcast yet<br>"));
    SetMockTime(0);

    // A payment to itself: no output lines at all, the totals and the fee.
    const uint256 hashSelf = Send(addrMine, COIN);
    CAmount nSelfFee, nSelfCredit, nSelfChange;
    {
        LOCK2(cs_main, wallet->cs_wallet);
        const CWalletTx& wtx = wallet->mapWallet[hashSelf];
        nSelfFee = wtx.GetDebit(OWNED_ALL) - wtx.GetValueOut();
        nSelfCredit = wtx.GetCredit(OWNED_ALL);
        nSelfChange = wtx.GetChange();
    }
    const QString strSelf = Doc(hashSelf);
    EXPECT_EQ(strSelf.mid(strSelf.indexOf("<b>Total debit")),
              "<b>Total debit:</b> " + H(-(nSelfCredit - nSelfChange)) + "<br><b>Total credit:</b> " + H(nSelfCredit - nSelfChange) +
                  "<br><b>Transaction fee:</b> " + H(-nSelfFee) + "<br><b>Net amount:</b> " + H(-nSelfFee, true) + "<br>" +
                  "<b>Transaction ID:</b> " + QString::fromStdString(hashSelf.GetHex()) + "<br><b>Output index:</b> 0<br>" + TAIL);
    EXPECT_FALSE(strSelf.contains("<b>To:</b>"));
    EXPECT_FALSE(strSelf.contains("<b>Debit:</b>"));

    // Taken out of the pool and in no block: conflicted.
    {
        LOCK2(cs_main, mempool.cs);
        std::list<CTransaction> removed;
        mempool.remove(wallet->mapWallet[hashSelf], removed, true);
    }
    EXPECT_TRUE(Doc(hashSelf).startsWith(HEAD + "<b>Status:</b> conflicted, has not been successfully broadcast yet<br>"));

    // A coinbase in a block, immature: generated, its maturity, and the note.
    CBlock block = chain->CreateBlock();
    ASSERT_TRUE(chain->ProcessBlock(block));
    CWalletTx wtxMined(wallet, block.vtx[0]);
    {
        LOCK(cs_main);
        wtxMined.SetMerkleBranch(block);
    }
    TransactionRecord recMined(wtxMined.GetHash(), wtxMined.GetTxTime(), TransactionRecord::Mined, "", 0, 0);
    const QString strMined = TransactionDesc::toHTML(wallet, wtxMined, &recMined, NorvaneUnits::UNIT_TLX);
    const QString strMaturity = QString::number(Params().CoinbaseMaturity());
    EXPECT_EQ(strMined.mid(strMined.indexOf("<b>Source")),
              "<b>Source:</b> Generated<br><b>Credit:</b> " + H(0) + " (matures in " + QString::number(Params().CoinbaseMaturity() - 1) +
                  " more block(s))<br><b>Net amount:</b> " + H(0, true) + "<br><b>Transaction ID:</b> " +
                  QString::fromStdString(wtxMined.GetHash().GetHex()) + "<br><b>Output index:</b> 0<br><br>" +
                  "Generated coins must mature " + strMaturity +
                  " blocks before they can be spent. When you generated this block, it was broadcast to the network to be added to the block chain. If it fails to get into the chain, its state will change to \"not accepted\" and it won't be spendable. This may occasionally happen if another node generates a block within a few seconds of yours." +
                  "<br>" + TAIL);

    // Not final: open for the blocks still to go.
    CMutableTransaction mtx(wallet->mapWallet[hashSend]);
    mtx.vin[0].nSequence = 0;
    mtx.nLockTime = chainActive.Height() + 10;
    CWalletTx wtxOpen(wallet, CTransaction(mtx));
    TransactionRecord recOpen(wtxOpen.GetHash(), 0);
    EXPECT_TRUE(TransactionDesc::toHTML(wallet, wtxOpen, &recOpen, NorvaneUnits::UNIT_TLX)
                    .startsWith(HEAD + "<b>Status:</b> Open for 10 more block(s)<br>"));
}

TEST_F(TransactionTableModelTest, DisplayUnitChangesTitleAndAmounts)
{
    Fund({10 * COIN});
    const int nAnonymizeSaved = nAnonymizeTLXAmount;
    const int nRoundsSaved = nVeilmixRounds;
    {
        OptionsModel options;
        options.setDisplayUnit(NorvaneUnits::UNIT_TLX);
        WalletModel walletModel(wallet, &options);
        walletModel.findChild<QTimer*>()->stop();
        TransactionTableModel* ttm = walletModel.getTransactionTableModel();
        int nHeaderChanges = 0;
        QObject::connect(ttm, &QAbstractItemModel::headerDataChanged, [&](Qt::Orientation, int first, int last) {
            EXPECT_EQ(first, (int)TransactionTableModel::Amount);
            EXPECT_EQ(last, (int)TransactionTableModel::Amount);
            nHeaderChanges++;
        });
        EXPECT_EQ(ttm->headerData(TransactionTableModel::Amount, Qt::Horizontal, Qt::DisplayRole).toString(),
                  NorvaneUnits::getAmountColumnTitle(NorvaneUnits::UNIT_TLX));

        options.setDisplayUnit(NorvaneUnits::UNIT_MILLI);
        EXPECT_EQ(nHeaderChanges, 1);
        EXPECT_EQ(ttm->headerData(TransactionTableModel::Amount, Qt::Horizontal, Qt::DisplayRole).toString(),
                  NorvaneUnits::getAmountColumnTitle(NorvaneUnits::UNIT_MILLI));
        EXPECT_EQ(ttm->index(0, TransactionTableModel::Amount).data(TransactionTableModel::FormattedAmountRole).toString(),
                  NorvaneUnits::format(NorvaneUnits::UNIT_MILLI, 10 * COIN, false, NorvaneUnits::SEPARATORS_NONE));
    }
    QSettings().remove("nDisplayUnit");
    nAnonymizeTLXAmount = nAnonymizeSaved;
    nVeilmixRounds = nRoundsSaved;
}

namespace {

/** What the views and the proxies of one row show and test. */
struct ShownRow {
    uint256 hash;
    int nStatus;
    bool fConfirmed;
    QString strAmount;
    QString strForeground;

    bool operator==(const ShownRow& b) const
    {
        return hash == b.hash && nStatus == b.nStatus && fConfirmed == b.fConfirmed && strAmount == b.strAmount &&
               strForeground == b.strForeground;
    }
};

std::ostream& operator<<(std::ostream& os, const ShownRow& r)
{
    return os << r.hash.ToString().substr(0, 12) << " status " << r.nStatus << " confirmed " << r.fConfirmed << " amount "
              << r.strAmount.toStdString() << " colour " << r.strForeground.toStdString();
}

} // namespace

/**
 * The rows a block can change are kept apart from the settled ones: seeded random payments in
 * and out, blocks, reorganisations and time passing, and after each step the rows the model
 * announced must cover every row whose shown status, amount or colour differs from before, and
 * every row must show what a status worked out from the chain at that moment shows.
 */
TEST_F(TransactionTableModelTest, OnlyTheRowsABlockChangesAreAnnounced)
{
    const unsigned int nSeed = (unsigned int)GetTime();
    std::mt19937 rng(nSeed);
    SetMockTime(GetTime());
    for (int i = 0; i < 3; i++)
        Fund({(CAmount)(i + 2) * COIN});
    MakeModel();
    std::set<int> setAnnounced;
    QObject::connect(table, &QAbstractItemModel::dataChanged, [&](const QModelIndex& tl, const QModelIndex& br) {
        for (int r = tl.row(); r <= br.row(); r++)
            setAnnounced.insert(r);
    });
    QObject::connect(table, &QAbstractItemModel::rowsInserted, [&]() { setAnnounced.clear(); });

    auto shown = [&]() {
        std::vector<ShownRow> v;
        for (int i = 0; i < table->rowCount(); i++) {
            const QModelIndex idx = table->index(i, 0);
            ShownRow r;
            r.hash.SetHex(idx.data(TransactionTableModel::TxHashRole).toString().toStdString());
            r.nStatus = idx.data(TransactionTableModel::StatusRole).toInt();
            r.fConfirmed = idx.data(TransactionTableModel::ConfirmedRole).toBool();
            r.strAmount = table->index(i, TransactionTableModel::Amount).data(Qt::DisplayRole).toString();
            r.strForeground = table->index(i, TransactionTableModel::ToAddress).data(Qt::ForegroundRole).value<QColor>().name();
            v.push_back(r);
        }
        return v;
    };
    // The status each row gets from the chain now, worked out afresh.
    auto fresh = [&]() {
        std::vector<std::pair<uint256, TransactionStatus>> v;
        LOCK2(cs_main, wallet->cs_wallet);
        for (const auto& item : wallet->mapWallet) {
            if (!TransactionRecord::showTransaction(item.second))
                continue;
            for (TransactionRecord rec : TransactionRecord::decomposeTransaction(wallet, item.second)) {
                rec.updateStatus(item.second);
                v.emplace_back(rec.hash, rec.status);
            }
        }
        return v;
    };

    std::vector<std::string> vSteps;
    for (int nStep = 0; nStep < 40; nStep++) {
        const std::vector<ShownRow> vBefore = shown();
        const int nEvent = (int)(rng() % 6);
        if (nEvent == 0) {
            vSteps.push_back("payment in");
            Fund({(CAmount)(1 + rng() % 5) * COIN});
        } else if (nEvent == 1) {
            vSteps.push_back("payment out");
            Send(OutsideAddress(), COIN / 2);
        } else if (nEvent == 2 || nEvent == 3) {
            vSteps.push_back("block");
            ASSERT_TRUE(chain->MineBlock());
        } else if (nEvent == 4) {
            // Two blocks on the tip's parent, the first with the tip's transactions, take the tip's place.
            vSteps.push_back("reorganisation");
            CBlock tip;
            ASSERT_TRUE(ReadBlockFromDisk(tip, chain->Tip()));
            std::vector<CMutableTransaction> vtx;
            for (size_t i = 1; i < tip.vtx.size(); i++)
                vtx.push_back(CMutableTransaction(tip.vtx[i]));
            const CBlockIndex* pfork = chain->Tip()->pprev;
            CBlock a = chain->CreateBlock(vtx, pfork);
            ASSERT_TRUE(chain->ProcessBlock(a));
            CBlock b = chain->CreateBlock({}, mapBlockIndex[a.GetHash()]);
            ASSERT_TRUE(chain->ProcessBlock(b));
            ASSERT_EQ(chain->Tip()->GetBlockHash(), b.GetHash());
        } else {
            vSteps.push_back("three minutes pass");
            SetMockTime(GetTime() + 180);
        }
        ProcessEvents();
        // Rows inserted or removed renumber the rest: only steps that keep the rows compare them.
        const bool fSameRows = table->rowCount() == (int)vBefore.size();
        setAnnounced.clear();
        table->updateConfirmations();
        const std::vector<ShownRow> vAfter = shown();
        std::string strSteps;
        for (const std::string& s : vSteps)
            strSteps += s + "; ";
        if (fSameRows) {
            for (size_t i = 0; i < vAfter.size(); i++) {
                if (!(vAfter[i] == vBefore[i]))
                    ASSERT_TRUE(setAnnounced.count((int)i)) << "seed " << nSeed << " steps " << strSteps << "row " << i
                                                            << " changed unannounced: " << vBefore[i] << " -> " << vAfter[i];
            }
        }
        const std::vector<std::pair<uint256, TransactionStatus>> vFresh = fresh();
        ASSERT_EQ(vFresh.size(), vAfter.size()) << "seed " << nSeed << " steps " << strSteps;
        for (size_t i = 0; i < vAfter.size(); i++) {
            ASSERT_EQ(vAfter[i].hash, vFresh[i].first) << "seed " << nSeed << " steps " << strSteps;
            ASSERT_EQ(vAfter[i].nStatus, (int)vFresh[i].second.status) << "seed " << nSeed << " steps " << strSteps << "row " << i;
            ASSERT_EQ(vAfter[i].fConfirmed, vFresh[i].second.countsForBalance) << "seed " << nSeed << " steps " << strSteps << "row " << i;
        }
    }
}

/** A block after the rows settled announces the rows it can change, not all of them. */
TEST_F(TransactionTableModelTest, SettledRowsAreNotAnnouncedWithABlock)
{
    SetMockTime(GetTime());
    for (int i = 0; i < 4; i++)
        Fund({(CAmount)(i + 1) * COIN});
    for (int i = 0; i < TransactionRecord::RecommendedNumConfirmations; i++)
        ASSERT_TRUE(chain->MineBlock());
    // Older than the two minutes in which a payment nobody asked for may still turn offline.
    SetMockTime(GetTime() + 300);
    MakeModel();
    const uint256 hashNew = Fund({7 * COIN}).GetHash();
    ProcessEvents();
    ASSERT_EQ(table->rowCount(), 5);
    std::vector<std::pair<int, int>> vAnnounced;
    QObject::connect(table, &QAbstractItemModel::dataChanged,
                     [&](const QModelIndex& tl, const QModelIndex& br) { vAnnounced.emplace_back(tl.row(), br.row()); });
    ASSERT_TRUE(chain->MineBlock());
    ProcessEvents();
    table->updateConfirmations();
    const int nRow = RowOf(hashNew);
    ASSERT_GE(nRow, 0);
    ASSERT_EQ(vAnnounced.size(), 1u);
    EXPECT_EQ(vAnnounced[0], std::make_pair(nRow, nRow));
    EXPECT_EQ(table->index(nRow, 0).data(TransactionTableModel::StatusRole).toInt(), (int)TransactionStatus::Confirming);
    // A settled row still tells its confirmations when it is read.
    const int nOld = nRow == 0 ? 1 : 0;
    EXPECT_TRUE(table->index(nOld, 0).data(Qt::ToolTipRole).toString().startsWith("Confirmed (")) << table->index(nOld, 0).data(Qt::ToolTipRole).toString().toStdString();

    // A reorganisation announces every row.
    vAnnounced.clear();
    const CBlockIndex* pfork = chain->Tip()->pprev;
    CBlock a = chain->CreateBlock({}, pfork);
    ASSERT_TRUE(chain->ProcessBlock(a));
    CBlock b = chain->CreateBlock({}, mapBlockIndex[a.GetHash()]);
    ASSERT_TRUE(chain->ProcessBlock(b));
    ProcessEvents();
    table->updateConfirmations();
    ASSERT_FALSE(vAnnounced.empty());
    EXPECT_EQ(vAnnounced.back(), std::make_pair(0, 4));
}

/**
 * A settled payment received up to two minutes before a block is looked at again with it (it may
 * still turn offline), one received earlier is not: at 119, 120 and 121 seconds.
 */
TEST_F(TransactionTableModelTest, PaymentsOfTheLastTwoMinutesAreLookedAtWithABlock)
{
    const int64_t nStart = GetTime();
    std::vector<uint256> vHashes;
    // Received 121, 120 and 119 seconds before the block.
    for (int i = 0; i < 3; i++) {
        SetMockTime(nStart + i);
        vHashes.push_back(Fund({(CAmount)(i + 1) * COIN}).GetHash());
    }
    for (int i = 0; i < TransactionRecord::RecommendedNumConfirmations; i++)
        ASSERT_TRUE(chain->MineBlock());
    SetMockTime(nStart + 121);
    MakeModel();
    ProcessEvents();
    ASSERT_EQ(table->rowCount(), 3);
    std::set<int> setAnnounced;
    QObject::connect(table, &QAbstractItemModel::dataChanged, [&](const QModelIndex& tl, const QModelIndex& br) {
        for (int r = tl.row(); r <= br.row(); r++)
            setAnnounced.insert(r);
    });
    ASSERT_TRUE(chain->MineBlock());
    ProcessEvents();
    table->updateConfirmations();
    EXPECT_EQ(setAnnounced, (std::set<int>{RowOf(vHashes[1]), RowOf(vHashes[2])}));
}

/** The views and proxies hear of the changed rows with cs_main and cs_wallet free. */
TEST_F(TransactionTableModelTest, RowsAreAnnouncedWithTheLocksFree)
{
    Fund({3 * COIN});
    MakeModel();
    int nAnnounced = 0;
    bool fLocksFree = true;
    QObject::connect(table, &QAbstractItemModel::dataChanged, [&]() {
        nAnnounced++;
        bool fMain = false, fWallet = false;
        std::thread other([&]() {
            TRY_LOCK(cs_main, lockMain);
            fMain = lockMain;
            TRY_LOCK(wallet->cs_wallet, lockWallet);
            fWallet = lockWallet;
        });
        other.join();
        fLocksFree = fLocksFree && fMain && fWallet;
    });
    ASSERT_TRUE(chain->MineBlock());
    ProcessEvents();
    model->pollBalanceChanged();
    EXPECT_GT(nAnnounced, 0);
    EXPECT_TRUE(fLocksFree);
}

namespace {

/** Every cell a view shows of the model, row by row, with the row's hash and status. */
std::vector<std::string> ShownCells(const TransactionTableModel& model)
{
    std::vector<std::string> v;
    for (int i = 0; i < model.rowCount(); i++) {
        std::string strRow = model.index(i, 0).data(TransactionTableModel::TxIDRole).toString().toStdString();
        strRow += " " + model.index(i, 0).data(TransactionTableModel::StatusRole).toString().toStdString();
        strRow += " " + model.index(i, 0).data(TransactionTableModel::ConfirmedRole).toString().toStdString();
        for (int c = 0; c < model.columnCount(); c++)
            strRow += " | " + model.index(i, c).data(Qt::DisplayRole).toString().toStdString();
        v.push_back(strRow);
    }
    return v;
}

} // namespace

/**
 * A payment arriving and its blocks: the model and the balances take the locks only where they
 * read the payment's rows and the rows still open, never for a walk over the wallet, and the
 * rows' insertion and announcements (where the proxies and views do their work) find the locks
 * free. The rows shown then equal those of a model made afresh.
 */
TEST_F(TransactionTableModelTest, APaymentTakesTheLocksOnlyForItsOwnRows)
{
    SetMockTime(GetTime());
    for (int i = 0; i < 12; i++)
        Fund({(CAmount)(i + 1) * COIN});
    for (int i = 0; i < TransactionRecord::RecommendedNumConfirmations; i++)
        ASSERT_TRUE(chain->MineBlock());
    model.reset(new WalletModel(wallet, nullptr));
    model->findChild<QTimer*>()->stop();
    table = model->getTransactionTableModel();
    model->pollBalanceChanged();
    ProcessEvents();

    std::vector<std::string> vPlaces;
    CWindowLockHold::SetListener([&](const char* pszPlace, double) { vPlaces.push_back(pszPlace); });
    auto locksFree = [&]() {
        bool fMain = false, fWallet = false;
        std::thread other([&]() {
            TRY_LOCK(cs_main, lockMain);
            fMain = lockMain;
            TRY_LOCK(wallet->cs_wallet, lockWallet);
            fWallet = lockWallet;
        });
        other.join();
        return fMain && fWallet;
    };
    int nAnnounced = 0;
    bool fFree = true;
    QObject::connect(table, &QAbstractItemModel::rowsInserted, [&]() {
        nAnnounced++;
        fFree = fFree && locksFree();
    });
    QObject::connect(table, &QAbstractItemModel::dataChanged, [&]() {
        nAnnounced++;
        fFree = fFree && locksFree();
    });
    QObject::connect(model.get(), &WalletModel::balanceChanged, [&]() {
        nAnnounced++;
        fFree = fFree && locksFree();
    });

    // The payment in a block, then the blocks that confirm it.
    Fund({7 * COIN / 10});
    for (int i = 0; i < 3; i++) {
        ProcessEvents();
        model->pollBalanceChanged();
        ASSERT_TRUE(chain->MineBlock());
    }
    ProcessEvents();
    model->pollBalanceChanged();
    CWindowLockHold::SetListener(CWindowLockHold::Listener());

    EXPECT_GT(nAnnounced, 0);
    EXPECT_TRUE(fFree);
    for (const std::string& strPlace : vPlaces)
        EXPECT_NE(strPlace, "history: all rows");
    EXPECT_FALSE(vPlaces.empty());

    // Made afresh on the same wallet model, so that it shows the same labels.
    TransactionTableModel fresh(wallet, model.get());
    EXPECT_EQ(ShownCells(*table), ShownCells(fresh));
    EXPECT_EQ(model->getKeptFigures(), WalletFigures::walk(wallet));
}
