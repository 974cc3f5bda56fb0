// The wallet model on a wallet of an in-process chain: preparing and sending payments, the
// balance announcements, unlocking, and the coin listings.

#include "qt/walletmodel.h"
#include "qt/walletmodeltransaction.h"
#include "qt/test/qtprinters.h"
#include "qt/test/walletmodel_fixture.h"

#include "spork.h"
#include "streams.h"
#include "version.h"

#include <gtest/gtest.h>

#include <QTimer>

#include <algorithm>
#include <array>
#include <atomic>
#include <functional>
#include <thread>

namespace {

const SecureString strPass("correct horse battery");

typedef std::array<CAmount, 7> Balances;

/** What one model emitted, in order. */
class Recorder
{
public:
    struct Message {
        QString title;
        QString text;
        unsigned int style;
    };
    std::vector<Balances> vBalances;
    std::vector<Message> vMessages;
    std::vector<std::pair<SendCoinsRecipient, QByteArray>> vSent;
    std::vector<int> vEncryptionStatus;
    std::vector<bool> vWatchOnly;
    int nRequireUnlock = 0;
    /** Runs inside requireUnlock, as the passphrase dialog would. */
    std::function<void()> fnAnswerUnlock;

    explicit Recorder(WalletModel& model)
    {
        QObject::connect(&model, &WalletModel::balanceChanged,
                         [this](const CAmount& a, const CAmount& b, const CAmount& c, const CAmount& d, const CAmount& e,
                                const CAmount& f, const CAmount& g) { vBalances.push_back(Balances{a, b, c, d, e, f, g}); });
        QObject::connect(&model, &WalletModel::message, [this](const QString& title, const QString& text, unsigned int style) {
            vMessages.push_back(Message{title, text, style});
        });
        QObject::connect(&model, &WalletModel::coinsSent, [this](CWallet*, SendCoinsRecipient rcp, QByteArray tx) {
            vSent.push_back(std::make_pair(rcp, tx));
        });
        QObject::connect(&model, &WalletModel::encryptionStatusChanged, [this](int status) { vEncryptionStatus.push_back(status); });
        QObject::connect(&model, &WalletModel::notifyWatchonlyChanged, [this](bool f) { vWatchOnly.push_back(f); });
        QObject::connect(&model, &WalletModel::requireUnlock, [this]() {
            nRequireUnlock++;
            if (fnAnswerUnlock)
                fnAnswerUnlock();
        });
    }
};

/** The model's poll runs only when a test calls it. */
void StopPolling(WalletModel& model)
{
    QTimer* timer = model.findChild<QTimer*>();
    ASSERT_NE(timer, nullptr);
    timer->stop();
}

SendCoinsRecipient Rcp(const CNorvaneAddress& addr, CAmount nAmount, bool fFlashlock = false, const QString& label = QString(),
                       const QString& message = QString())
{
    SendCoinsRecipient rcp(QString::fromStdString(addr.ToString()), label, nAmount, message);
    rcp.coinType = ALL_SPENDABLE_COINS;
    rcp.useFlashlock = fFlashlock;
    return rcp;
}

SendCoinsRecipient Rcp(const QString& address, CAmount nAmount)
{
    SendCoinsRecipient rcp(address, QString(), nAmount, QString());
    rcp.coinType = ALL_SPENDABLE_COINS;
    return rcp;
}

/** A recipient made from an unsigned request with these outputs. */
SendCoinsRecipient RequestRcp(const std::vector<std::pair<CScript, uint64_t>>& vOutputs, const std::string& strMemo = "invoice 5")
{
    payments::PaymentDetails details;
    details.set_network("regtest");
    details.set_time(1500000000);
    details.set_memo(strMemo);
    for (const auto& item : vOutputs) {
        payments::Output* out = details.add_outputs();
        out->set_script(std::string(item.first.begin(), item.first.end()));
        out->set_amount(item.second);
    }
    payments::PaymentRequest request;
    std::string strDetails;
    details.SerializeToString(&strDetails);
    request.set_serialized_payment_details(strDetails);
    std::string strRequest;
    request.SerializeToString(&strRequest);
    SendCoinsRecipient rcp;
    rcp.coinType = ALL_SPENDABLE_COINS;
    EXPECT_TRUE(rcp.paymentRequest.parse(QByteArray(strRequest.data(), (int)strRequest.size())));
    rcp.address = "request";
    return rcp;
}

Balances WalletBalances(CWallet* wallet, bool fWatch)
{
    return Balances{wallet->GetBalance(), wallet->GetUnconfirmedBalance(), wallet->GetImmatureBalance(), 0,
                    fWatch ? wallet->GetWatchOnlyBalance() : 0, fWatch ? wallet->GetUnconfirmedWatchOnlyBalance() : 0,
                    fWatch ? wallet->GetImmatureWatchOnlyBalance() : 0};
}

class WalletModelTest : public WalletModelChainTest
{
protected:
    /** prepareTransaction of the recipients; the fee in *pnFee when given. */
    WalletModel::StatusCode Prepare(WalletModel& model, const QList<SendCoinsRecipient>& recipients,
                                    const CCoinControl* coinControl = nullptr, CAmount* pnFee = nullptr)
    {
        WalletModelTransaction transaction(recipients);
        const WalletModel::StatusCode status = model.prepareTransaction(transaction, coinControl).status;
        if (pnFee)
            *pnFee = transaction.getTransactionFee();
        return status;
    }
};

} // namespace

TEST_F(WalletModelTest, PrepareStatusTable)
{
    const CTransaction txFund = Fund({3000 * COIN, 400 * COIN, COIN / 2});
    // Instant-lock sends spend only coins six blocks deep.
    for (int i = 0; i < 6; i++)
        ASSERT_TRUE(chain->MineBlock());
    WalletModel model(wallet, nullptr);
    StopPolling(model);
    Recorder rec(model);
    const CAmount nBalance = 3400 * COIN + COIN / 2;
    ASSERT_EQ(model.getBalance(), nBalance);
    ASSERT_EQ(GetSporkValue(SPORK_5_MAX_VALUE), 1000);

    const CNorvaneAddress addrX = OutsideAddress();
    const CNorvaneAddress addrY = OutsideAddress();
    const CScript scriptX = GetScriptForDestination(addrX.Get());
    const std::string strMainAddress = [&] {
        SelectParams(CBaseChainParams::MAIN);
        const std::string str = CNorvaneAddress(addrX.Get()).ToString();
        SelectParams(CBaseChainParams::REGTEST);
        return str;
    }();
    const CAmount nMax = Params().MaxMoneyOut();

    CCoinControl ccHalf;
    ccHalf.Select(COutPoint(txFund.GetHash(), 2));

    struct Case {
        const char* name;
        QList<SendCoinsRecipient> recipients;
        const CCoinControl* coinControl;
        WalletModel::StatusCode status;
        const char* message; // the text of the one message raised, or null for none
    };
    const std::vector<Case> cases = {
        {"no recipients", {}, nullptr, WalletModel::OK, nullptr},
        {"one payment", {Rcp(addrX, COIN)}, nullptr, WalletModel::OK, nullptr},
        {"two addresses", {Rcp(addrX, COIN), Rcp(addrY, 2 * COIN)}, nullptr, WalletModel::OK, nullptr},
        {"not an address", {Rcp(QString("notanaddress"), COIN)}, nullptr, WalletModel::InvalidAddress, nullptr},
        {"address of another network", {Rcp(QString::fromStdString(strMainAddress), COIN)}, nullptr, WalletModel::InvalidAddress, nullptr},
        {"amount zero", {Rcp(addrX, 0)}, nullptr, WalletModel::InvalidAmount, nullptr},
        {"amount negative", {Rcp(addrX, -COIN)}, nullptr, WalletModel::InvalidAmount, nullptr},
        {"bad address before bad amount", {Rcp(QString("x"), 0)}, nullptr, WalletModel::InvalidAddress, nullptr},
        {"same address twice", {Rcp(addrX, COIN), Rcp(addrX, 2 * COIN)}, nullptr, WalletModel::DuplicateAddress, nullptr},
        {"request and ordinary recipient to one address", {Rcp(addrX, COIN), RequestRcp({{scriptX, (uint64_t)COIN}})}, nullptr,
         WalletModel::OK, nullptr},
        {"request without outputs", {RequestRcp({})}, nullptr, WalletModel::InvalidAmount, nullptr},
        {"request whose outputs are all zero", {RequestRcp({{scriptX, 0}, {scriptX, 0}})}, nullptr, WalletModel::InvalidAmount, nullptr},
        {"request with a zero output among others", {RequestRcp({{scriptX, 0}, {scriptX, (uint64_t)COIN}})}, nullptr, WalletModel::OK, nullptr},
        {"request amount above the money range", {RequestRcp({{scriptX, (uint64_t)nMax + 1}})}, nullptr, WalletModel::InvalidAmount, nullptr},
        {"request amount beyond any amount", {RequestRcp({{scriptX, 0xffffffffffffffffULL}})}, nullptr, WalletModel::InvalidAmount, nullptr},
        {"request outputs summing above the money range",
         {RequestRcp({{scriptX, (uint64_t)nMax}, {scriptX, (uint64_t)nMax}})}, nullptr, WalletModel::InvalidAmount, nullptr},
        {"requests summing above the money range",
         {RequestRcp({{scriptX, (uint64_t)nMax}}), RequestRcp({{scriptX, (uint64_t)nMax}})}, nullptr, WalletModel::InvalidAmount, nullptr},
        {"above the balance", {Rcp(addrX, nBalance + 1)}, nullptr, WalletModel::AmountExceedsBalance, nullptr},
        {"above the coin-control selection", {Rcp(addrX, COIN)}, &ccHalf, WalletModel::AmountExceedsBalance, nullptr},
        {"within the coin-control selection", {Rcp(addrX, COIN / 4)}, &ccHalf, WalletModel::OK, nullptr},
        {"the whole balance, with no room for the fee", {Rcp(addrX, nBalance)}, nullptr, WalletModel::AmountWithFeeExceedsBalance, nullptr},
        {"dust", {Rcp(addrX, 1)}, nullptr, WalletModel::TransactionCreationFailed, "Transaction amount too small"},
        {"instant lock above the limit", {Rcp(addrX, 1500 * COIN, true)}, nullptr, WalletModel::TransactionCreationFailed,
         "Flashlock doesn't support sending values that high yet. Transactions are currently limited to 1000 TLX."},
        {"instant lock at the limit, whose change exceeds it", {Rcp(addrX, 1000 * COIN, true)}, nullptr,
         WalletModel::TransactionCreationFailed,
         "Flashlock doesn't support sending values that high yet. Transactions are currently limited to 1000 TLX."},
        {"instant lock well below the limit", {Rcp(addrX, 100 * COIN, true)}, nullptr, WalletModel::OK, nullptr},
    };
    for (const Case& c : cases) {
        rec.vMessages.clear();
        EXPECT_EQ(Prepare(model, c.recipients, c.coinControl), c.status) << c.name;
        if (c.message) {
            ASSERT_EQ(rec.vMessages.size(), 1u) << c.name;
            EXPECT_EQ(rec.vMessages[0].title, QString("Send Coins")) << c.name;
            EXPECT_EQ(rec.vMessages[0].text, QString(c.message)) << c.name;
            EXPECT_EQ(rec.vMessages[0].style, 0x10000402u) << c.name;
        } else {
            EXPECT_TRUE(rec.vMessages.empty()) << c.name;
        }
    }

    // Preparing leaves no trace: nothing recorded, nothing in the pool, the balance as it was.
    EXPECT_EQ(wallet->mapWallet.size(), 1u);
    EXPECT_EQ(model.getBalance(), nBalance);
    {
        LOCK(mempool.cs);
        EXPECT_EQ(mempool.size(), 0u);
    }
    EXPECT_TRUE(rec.vSent.empty());

    // An empty list makes no transaction at all.
    WalletModelTransaction none({});
    EXPECT_EQ(model.prepareTransaction(none).status, WalletModel::OK);
    EXPECT_TRUE(none.getTransaction()->vin.empty());
    EXPECT_EQ(none.getPossibleKeyChange(), nullptr);
}

TEST_F(WalletModelTest, InsaneFee)
{
    Fund({10 * COIN});
    WalletModel model(wallet, nullptr);
    StopPolling(model);
    const CNorvaneAddress addrX = OutsideAddress();
    ::minRelayTxFee = CFeeRate(1000);

    struct Case {
        CAmount nPayPerK;
        WalletModel::StatusCode status;
    };
    // One input and two outputs make about 226 bytes, whose ten-thousandfold relay fee is
    // about 2,260,000 quibs; below 1000 bytes the fee paid is the whole rate per kB.
    const Case cases[] = {{1000000, WalletModel::OK}, {2000000, WalletModel::OK}, {3000000, WalletModel::InsaneFee}, {50000000, WalletModel::InsaneFee}};
    for (const Case& c : cases) {
        payTxFee = CFeeRate(c.nPayPerK);
        WalletModelTransaction transaction({Rcp(addrX, COIN)});
        EXPECT_EQ(model.prepareTransaction(transaction).status, c.status) << c.nPayPerK;
        const CAmount nLimit = ::minRelayTxFee.GetFee(transaction.getTransactionSize()) * 10000;
        EXPECT_EQ(transaction.getTransactionFee() > nLimit, c.status == WalletModel::InsaneFee) << c.nPayPerK;
    }

    // A fee of exactly ten thousand times the relay fee is still taken. The signatures of each
    // attempt vary in length by a byte, so the rate follows the last size until the two agree.
    // Signing is deterministic: the same payment at the same rate always comes out the same
    // size, and two sizes could take turns for ever. Each attempt pays one quib more, which
    // gives it a signature of its own and leaves its size to chance.
    bool fExact = false;
    CAmount nSize = 226;
    for (int nTry = 0; nTry < 20 && !fExact; nTry++) {
        payTxFee = CFeeRate(nSize * 10000);
        WalletModelTransaction transaction({Rcp(addrX, COIN + nTry)});
        const WalletModel::StatusCode status = model.prepareTransaction(transaction).status;
        const CAmount nLimit = ::minRelayTxFee.GetFee(transaction.getTransactionSize()) * 10000;
        if (transaction.getTransactionFee() == nLimit) {
            fExact = true;
            EXPECT_EQ(status, WalletModel::OK) << nLimit;
        }
        nSize = transaction.getTransactionSize();
    }
    EXPECT_TRUE(fExact) << "no attempt paid exactly the limit";
}

TEST_F(WalletModelTest, SendCommitsRelaysAndAnnounces)
{
    Fund({30 * COIN, 20 * COIN});
    WalletModel model(wallet, nullptr);
    StopPolling(model);
    Recorder rec(model);
    model.pollBalanceChanged();
    ASSERT_EQ(rec.vBalances.size(), 1u);
    rec.vBalances.clear();

    int nBookNotices = 0;
    boost::signals2::scoped_connection conn = wallet->NotifyAddressBookChanged.connect(
        [&](CWallet*, const CTxDestination&, const std::string&, bool, const std::string&, ChangeType) { nBookNotices++; });

    const CNorvaneAddress addrX = OutsideAddress();
    const CNorvaneAddress addrY = OutsideAddress();
    const SendCoinsRecipient rcpRequest = RequestRcp({{GetScriptForDestination(addrY.Get()), (uint64_t)COIN}});
    const QList<SendCoinsRecipient> recipients = {Rcp(addrX, 2 * COIN, false, "shop", "order 17"),
                                                  Rcp(addrMine, 3 * COIN, false, "savings"), rcpRequest};
    uint256 hash;
    {
        WalletModelTransaction transaction(recipients);
        ASSERT_EQ(model.prepareTransaction(transaction).status, WalletModel::OK);
        ASSERT_EQ(model.sendCoins(transaction).status, WalletModel::OK);
        hash = transaction.getTransaction()->GetHash();
    }

    // Committed, in the pool and handed to the relay.
    EXPECT_TRUE(InMempool(hash));
    EXPECT_TRUE(Relayed(hash));
    const CWalletTx* pwtx = wallet->GetWalletTx(hash);
    ASSERT_NE(pwtx, nullptr);
    std::string strRequest;
    rcpRequest.paymentRequest.SerializeToString(&strRequest);
    const std::vector<std::pair<std::string, std::string>> vOrderForm = {{"Message", "order 17"}, {"PaymentRequest", strRequest}};
    EXPECT_EQ(pwtx->vOrderForm, vOrderForm);

    // The address book: a new entry to send to, a relabelled own entry keeping its purpose, and
    // nothing for the merchant's address.
    {
        LOCK(wallet->cs_wallet);
        ASSERT_EQ(wallet->mapAddressBook.count(addrX.Get()), 1u);
        EXPECT_EQ(wallet->mapAddressBook[addrX.Get()].name, "shop");
        EXPECT_EQ(wallet->mapAddressBook[addrX.Get()].purpose, "send");
        EXPECT_EQ(wallet->mapAddressBook[addrMine.Get()].name, "savings");
        EXPECT_EQ(wallet->mapAddressBook[addrMine.Get()].purpose, "receive");
        EXPECT_EQ(wallet->mapAddressBook.count(addrY.Get()), 0u);
    }
    EXPECT_EQ(nBookNotices, 2);

    // One announcement per recipient, in order, each with the transaction as the network has it.
    ASSERT_EQ(rec.vSent.size(), 3u);
    for (size_t i = 0; i < rec.vSent.size(); i++) {
        EXPECT_EQ(rec.vSent[i].first.address, recipients[i].address);
        EXPECT_EQ(rec.vSent[i].first.paymentRequest.IsInitialized(), i == 2);
        const QByteArray& bytes = rec.vSent[i].second;
        CDataStream ss(bytes.constData(), bytes.constData() + bytes.size(), SER_NETWORK, PROTOCOL_VERSION);
        CTransaction tx;
        ss >> tx;
        EXPECT_EQ(tx.GetHash(), hash);
        EXPECT_TRUE(ss.empty());
    }

    // The new balances are announced at once.
    ASSERT_EQ(rec.vBalances.size(), 1u);
    EXPECT_EQ(rec.vBalances[0], WalletBalances(wallet, false));

    // Paying a known address under its own label leaves its entry alone; a new label renames it
    // and keeps its purpose.
    nBookNotices = 0;
    {
        WalletModelTransaction transaction({Rcp(addrX, COIN, false, "shop")});
        ASSERT_EQ(model.prepareTransaction(transaction).status, WalletModel::OK);
        ASSERT_EQ(model.sendCoins(transaction).status, WalletModel::OK);
        // No message and no request: nothing in the order form.
        EXPECT_TRUE(wallet->GetWalletTx(transaction.getTransaction()->GetHash())->vOrderForm.empty());
    }
    EXPECT_EQ(nBookNotices, 0);
    {
        WalletModelTransaction transaction({Rcp(addrX, COIN, false, "shop, second branch")});
        ASSERT_EQ(model.prepareTransaction(transaction).status, WalletModel::OK);
        ASSERT_EQ(model.sendCoins(transaction).status, WalletModel::OK);
    }
    EXPECT_EQ(nBookNotices, 1);
    {
        LOCK(wallet->cs_wallet);
        EXPECT_EQ(wallet->mapAddressBook[addrX.Get()].name, "shop, second branch");
        EXPECT_EQ(wallet->mapAddressBook[addrX.Get()].purpose, "send");
    }
}

TEST_F(WalletModelTest, InstantLockSendGoesOutAsALockRequest)
{
    Fund({30 * COIN});
    for (int i = 0; i < 6; i++)
        ASSERT_TRUE(chain->MineBlock());
    WalletModel model(wallet, nullptr);
    StopPolling(model);
    WalletModelTransaction transaction({Rcp(OutsideAddress(), 2 * COIN, true)});
    ASSERT_EQ(model.prepareTransaction(transaction).status, WalletModel::OK);
    // The wallet raises an instant-lock send's fee to at least 0.01.
    EXPECT_GE(transaction.getTransactionFee(), 1000000);
    ASSERT_EQ(model.sendCoins(transaction).status, WalletModel::OK);
    const uint256 hash = transaction.getTransaction()->GetHash();
    EXPECT_TRUE(InMempool(hash));
    LOCK(cs_main);
    EXPECT_EQ(mapTxLockReq.count(hash), 1u);
}

// A transaction the memory pool refuses does not stay in the wallet: its coins are not counted
// as spent, the history does not show it, and nothing is announced.
TEST_F(WalletModelTest, RefusedCommitLeavesCoinsSpendable)
{
    const CTransaction txFund = Fund({10 * COIN});
    WalletModel model(wallet, nullptr);
    StopPolling(model);
    Recorder rec(model);
    const CAmount nBalance = wallet->GetBalance();
    const CNorvaneAddress addrX = OutsideAddress();

    payTxFee = CFeeRate(1000000);
    uint256 hash;
    {
        WalletModelTransaction transaction({Rcp(addrX, COIN, false, "refused", "never sent")});
        ASSERT_EQ(model.prepareTransaction(transaction).status, WalletModel::OK);
        // Now the pool takes the fee for an insane one.
        ::minRelayTxFee = CFeeRate(1);
        EXPECT_EQ(model.sendCoins(transaction).status, WalletModel::TransactionCommitFailed);
        hash = transaction.getTransaction()->GetHash();
    }
    ::minRelayTxFee = CFeeRate(10000);

    EXPECT_FALSE(InMempool(hash));
    EXPECT_FALSE(Relayed(hash));
    EXPECT_EQ(wallet->GetWalletTx(hash), nullptr);
    EXPECT_FALSE(model.isSpent(COutPoint(txFund.GetHash(), 0)));
    EXPECT_EQ(wallet->GetBalance(), nBalance);
    EXPECT_TRUE(rec.vSent.empty());
    {
        LOCK(wallet->cs_wallet);
        EXPECT_EQ(wallet->mapAddressBook.count(addrX.Get()), 0u);
    }
    // Nor does it come back with the wallet file.
    {
        std::vector<uint256> vTxHash;
        std::vector<CWalletTx> vWtx;
        CWallet walletScratch;
        ASSERT_EQ(CWalletDB(wallet->strWalletFile).FindWalletTx(&walletScratch, vTxHash, vWtx), WALLET_LOAD_OK);
        EXPECT_EQ(std::count(vTxHash.begin(), vTxHash.end(), hash), 0);
        EXPECT_EQ(vTxHash.size(), 1u);
    }

    // The same coin pays the next payment.
    WalletModelTransaction again({Rcp(addrX, COIN)});
    ASSERT_EQ(model.prepareTransaction(again).status, WalletModel::OK);
    ASSERT_EQ(model.sendCoins(again).status, WalletModel::OK);
    EXPECT_TRUE(InMempool(again.getTransaction()->GetHash()));
}

TEST_F(WalletModelTest, BalanceChangedOncePerChange)
{
    WalletModel model(wallet, nullptr);
    StopPolling(model);
    Recorder rec(model);

    // An empty wallet on an unchanged chain: the first check finds nothing to announce.
    model.pollBalanceChanged();
    EXPECT_TRUE(rec.vBalances.empty());

    // A payment in a block.
    Fund({5 * COIN});
    ProcessEvents();
    model.pollBalanceChanged();
    ASSERT_EQ(rec.vBalances.size(), 1u);
    EXPECT_EQ(rec.vBalances.back(), (Balances{5 * COIN, 0, 0, 0, 0, 0, 0}));
    model.pollBalanceChanged();
    EXPECT_EQ(rec.vBalances.size(), 1u);

    // A block that does not touch the wallet, and a new mixing-rounds setting: checked, not announced.
    ASSERT_TRUE(chain->MineBlock());
    model.pollBalanceChanged();
    nVeilmixRounds++;
    model.pollBalanceChanged();
    EXPECT_EQ(rec.vBalances.size(), 1u);

    // Watch-only coins count once the wallet watches a script.
    CKey keyWatched;
    keyWatched.MakeNewKey(true);
    const CScript scriptWatched = GetScriptForDestination(keyWatched.GetPubKey().GetID());
    EXPECT_FALSE(model.haveWatchOnly());
    ASSERT_TRUE(wallet->AddWatchOnly(scriptWatched));
    ProcessEvents();
    EXPECT_TRUE(model.haveWatchOnly());
    EXPECT_EQ(rec.vWatchOnly, std::vector<bool>{true});
    Fund({7 * COIN}, scriptWatched);
    ProcessEvents();
    model.pollBalanceChanged();
    ASSERT_EQ(rec.vBalances.size(), 2u);
    EXPECT_EQ(rec.vBalances.back(), (Balances{5 * COIN, 0, 0, 0, 7 * COIN, 0, 0}));
    EXPECT_EQ(rec.vBalances.back(), WalletBalances(wallet, true));

    // A payment of the wallet itself, on the same chain height: only its notice makes the poll
    // look, and a poll that finds cs_main busy keeps the notice for the next one.
    CWalletTx wtx;
    CReserveKey keyChange(wallet);
    CAmount nFee = 0;
    std::string strError;
    ASSERT_TRUE(wallet->CreateTransaction(GetScriptForDestination(OutsideAddress().Get()), COIN, wtx, keyChange, nFee, strError));
    ASSERT_TRUE(wallet->CommitTransaction(wtx, keyChange));
    model.pollBalanceChanged();
    EXPECT_EQ(rec.vBalances.size(), 2u);
    ProcessEvents();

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
    model.pollBalanceChanged();
    EXPECT_EQ(rec.vBalances.size(), 2u);
    fRelease = true;
    holder.join();

    model.pollBalanceChanged();
    ASSERT_EQ(rec.vBalances.size(), 3u);
    EXPECT_EQ(rec.vBalances.back(), WalletBalances(wallet, true));
    EXPECT_LT(rec.vBalances.back()[0] + rec.vBalances.back()[1], 5 * COIN - COIN + 1);
    model.pollBalanceChanged();
    EXPECT_EQ(rec.vBalances.size(), 3u);
}

TEST_F(WalletModelTest, UnlockContextTable)
{
    Fund({10 * COIN});
    WalletModel model(wallet, nullptr);
    StopPolling(model);
    Recorder rec(model);

    enum State { UNENCRYPTED, LOCKED, UNLOCKED, MIXING_ONLY };
    struct Case {
        State state;
        bool fRelock;
        bool fAnswer; // the user unlocks when asked
        bool fAsked;
        bool fValid;
        WalletModel::EncryptionStatus statusDuring;
        WalletModel::EncryptionStatus statusAfter;
    };
    const WalletModel::EncryptionStatus U = WalletModel::Unencrypted, L = WalletModel::Locked, O = WalletModel::Unlocked;
    const Case cases[] = {
        {UNENCRYPTED, false, false, false, true, U, U},
        {UNENCRYPTED, false, true, false, true, U, U},
        {UNENCRYPTED, true, false, false, true, U, U},
        {UNENCRYPTED, true, true, false, true, U, U},
        {LOCKED, false, false, true, false, L, L},
        {LOCKED, false, true, true, true, O, O},
        {LOCKED, true, false, true, false, L, L},
        {LOCKED, true, true, true, true, O, L},
        {UNLOCKED, false, false, false, true, O, O},
        {UNLOCKED, false, true, false, true, O, O},
        {UNLOCKED, true, false, false, true, O, L},
        {UNLOCKED, true, true, false, true, O, L},
        // Mixing rights do not cover spending: the wallet is locked and the full unlock asked for;
        // a refusal leaves it locked, not back in the mixing-only state.
        {MIXING_ONLY, false, false, true, false, L, L},
        {MIXING_ONLY, false, true, true, true, O, O},
        {MIXING_ONLY, true, false, true, false, L, L},
        {MIXING_ONLY, true, true, true, true, O, L},
    };
    bool fEncrypted = false;
    for (const Case& c : cases) {
        const std::string name = strprintf("state %d relock %d answer %d", c.state, c.fRelock, c.fAnswer);
        if (c.state != UNENCRYPTED && !fEncrypted) {
            EXPECT_FALSE(model.setWalletEncrypted(false, strPass));
            ASSERT_TRUE(model.setWalletEncrypted(true, strPass));
            fEncrypted = true;
            ProcessEvents();
            model.updateStatus();
            ASSERT_FALSE(rec.vEncryptionStatus.empty());
            EXPECT_EQ(rec.vEncryptionStatus.back(), (int)WalletModel::Locked);
        }
        if (c.state == LOCKED)
            ASSERT_TRUE(model.setWalletLocked(true));
        if (c.state == UNLOCKED)
            ASSERT_TRUE(model.setWalletLocked(false, strPass));
        if (c.state == MIXING_ONLY) {
            model.setWalletLocked(true);
            ASSERT_TRUE(model.setWalletLocked(false, strPass, true));
            ASSERT_EQ(model.getEncryptionStatus(), WalletModel::UnlockedForAnonymizationOnly);
        }
        rec.nRequireUnlock = 0;
        rec.fnAnswerUnlock = [&] {
            if (c.fAnswer)
                EXPECT_TRUE(model.setWalletLocked(false, strPass));
            else
                EXPECT_FALSE(model.setWalletLocked(false, SecureString("wrong")));
        };
        {
            WalletModel::UnlockContext ctx(model.requestUnlock(c.fRelock));
            EXPECT_EQ(rec.nRequireUnlock, c.fAsked ? 1 : 0) << name;
            EXPECT_EQ(ctx.isValid(), c.fValid) << name;
            EXPECT_EQ(model.getEncryptionStatus(), c.statusDuring) << name;
        }
        EXPECT_EQ(model.getEncryptionStatus(), c.statusAfter) << name;
    }
    rec.fnAnswerUnlock = nullptr;

    // Copies: the last one to end carries the relock, and the wallet is locked once.
    ASSERT_TRUE(model.setWalletLocked(false, strPass));
    {
        WalletModel::UnlockContext outer(model.requestUnlock(true));
        {
            WalletModel::UnlockContext copy(outer);
            EXPECT_TRUE(copy.isValid());
        }
        EXPECT_EQ(model.getEncryptionStatus(), WalletModel::Locked);
        ASSERT_TRUE(model.setWalletLocked(false, strPass));
    }
    EXPECT_EQ(model.getEncryptionStatus(), WalletModel::Unlocked);

    // Unlocked for mixing only, nothing is prepared or sent.
    {
        WalletModelTransaction transaction({Rcp(OutsideAddress(), COIN)});
        ASSERT_EQ(model.prepareTransaction(transaction).status, WalletModel::OK);
        model.setWalletLocked(true);
        ASSERT_TRUE(model.setWalletLocked(false, strPass, true));
        EXPECT_TRUE(model.isAnonymizeOnlyUnlocked());
        EXPECT_EQ(model.sendCoins(transaction).status, WalletModel::AnonymizeOnlyUnlocked);
        EXPECT_FALSE(InMempool(transaction.getTransaction()->GetHash()));
        WalletModelTransaction other({Rcp(OutsideAddress(), COIN)});
        EXPECT_EQ(model.prepareTransaction(other).status, WalletModel::AnonymizeOnlyUnlocked);
    }

    // A new passphrase leaves the wallet locked; the old one no longer opens it.
    const SecureString strNew("a new passphrase");
    EXPECT_TRUE(model.changePassphrase(strPass, strNew));
    EXPECT_EQ(model.getEncryptionStatus(), WalletModel::Locked);
    EXPECT_FALSE(model.setWalletLocked(false, strPass));
    EXPECT_TRUE(model.setWalletLocked(false, strNew));
}

TEST_F(WalletModelTest, CoinsListedByTheirFirstAddress)
{
    const CTransaction txFund = Fund({10 * COIN, 4 * COIN});
    WalletModel model(wallet, nullptr);
    StopPolling(model);
    const COutPoint outTen(txFund.GetHash(), 0), outFour(txFund.GetHash(), 1);

    // Spending the ten leaves change on a fresh key with no address-book entry.
    WalletModelTransaction transaction({Rcp(OutsideAddress(), 6 * COIN)});
    CCoinControl cc;
    cc.Select(outTen);
    ASSERT_EQ(model.prepareTransaction(transaction, &cc).status, WalletModel::OK);
    ASSERT_EQ(model.sendCoins(transaction).status, WalletModel::OK);
    ASSERT_TRUE(chain->MineBlock());
    const CWalletTx* pwtx = transaction.getTransaction();
    int nChange = -1;
    for (unsigned int i = 0; i < pwtx->vout.size(); i++)
        if (wallet->IsChange(pwtx->vout[i]))
            nChange = (int)i;
    ASSERT_GE(nChange, 0);
    const COutPoint outChange(pwtx->GetHash(), nChange);

    // A locked coin is still listed, so that it can be unlocked.
    model.lockCoin(const_cast<COutPoint&>(outFour));
    EXPECT_TRUE(model.isLockedCoin(outFour.hash, outFour.n));
    std::vector<COutPoint> vLocked;
    model.listLockedCoins(vLocked);
    EXPECT_EQ(vLocked, std::vector<COutPoint>{outFour});

    std::map<QString, std::vector<COutput>> mapCoins;
    model.listCoins(mapCoins);
    ASSERT_EQ(mapCoins.size(), 1u);
    const QString strMine = QString::fromStdString(addrMine.ToString());
    ASSERT_EQ(mapCoins.count(strMine), 1u);
    std::set<COutPoint> setListed;
    for (const COutput& out : mapCoins[strMine])
        setListed.insert(COutPoint(out.tx->GetHash(), out.i));
    EXPECT_EQ(setListed, (std::set<COutPoint>{outFour, outChange}));

    model.unlockCoin(const_cast<COutPoint&>(outFour));
    EXPECT_FALSE(model.isLockedCoin(outFour.hash, outFour.n));

    // The outputs of outpoints in their order; an unknown transaction is left out.
    std::vector<COutput> vOutputs;
    model.getOutputs({outChange, COutPoint(uint256(), 0), outFour, outTen}, vOutputs);
    ASSERT_EQ(vOutputs.size(), 3u);
    EXPECT_EQ(COutPoint(vOutputs[0].tx->GetHash(), vOutputs[0].i), outChange);
    EXPECT_EQ(COutPoint(vOutputs[1].tx->GetHash(), vOutputs[1].i), outFour);
    EXPECT_EQ(COutPoint(vOutputs[2].tx->GetHash(), vOutputs[2].i), outTen);
    EXPECT_TRUE(model.isSpent(outTen));
    EXPECT_FALSE(model.isSpent(outFour));

    // A payment that lost its place (in no block, and no longer in the pool) is conflicted: its
    // outputs are left out, the others keep their order.
    WalletModelTransaction lost({Rcp(OutsideAddress(), COIN)});
    ASSERT_EQ(model.prepareTransaction(lost).status, WalletModel::OK);
    ASSERT_EQ(model.sendCoins(lost).status, WalletModel::OK);
    const uint256 hashLost = lost.getTransaction()->GetHash();
    {
        LOCK2(cs_main, mempool.cs);
        std::list<CTransaction> removed;
        mempool.remove(*lost.getTransaction(), removed, true);
    }
    vOutputs.clear();
    model.getOutputs({COutPoint(hashLost, 0), outChange, COutPoint(hashLost, 1), outTen}, vOutputs);
    ASSERT_EQ(vOutputs.size(), 2u);
    EXPECT_EQ(COutPoint(vOutputs[0].tx->GetHash(), vOutputs[0].i), outChange);
    EXPECT_EQ(COutPoint(vOutputs[1].tx->GetHash(), vOutputs[1].i), outTen);

    // A locked output the wallet only watches is not listed.
    CKey keyWatched;
    keyWatched.MakeNewKey(true);
    const CScript scriptWatched = GetScriptForDestination(keyWatched.GetPubKey().GetID());
    ASSERT_TRUE(wallet->AddWatchOnly(scriptWatched));
    const CTransaction txWatched = Fund({3 * COIN}, scriptWatched);
    COutPoint outWatched(txWatched.GetHash(), 0);
    model.lockCoin(outWatched);
    mapCoins.clear();
    model.listCoins(mapCoins);
    for (const auto& item : mapCoins)
        for (const COutput& out : item.second)
            EXPECT_NE(COutPoint(out.tx->GetHash(), out.i), outWatched);
}
