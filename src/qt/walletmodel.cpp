/*
 * Sits between the wallet core and the GUI: wallet signals come in as queued calls, balances go
 * out as one signal, and payments pass through prepareTransaction and then sendCoins with the same
 * WalletModelTransaction. Both the timer and sendCoins read the balances through takeBalances
 * under cs_main and cs_wallet and hand them to announceBalances once the locks are free. The
 * cached members are the shared state that decides whether a tick has work and whether anything is
 * emitted. A caller that needs the keys holds the result of requestUnlock for as long as it uses
 * them.
 */
#include "qt/walletmodel.h"

#include "qt/addresstablemodel.h"
#include "qt/recentrequeststablemodel.h"
#include "qt/transactionrecord.h"
#include "qt/transactiontablemodel.h"
#include "qt/walletmodeltransaction.h"
#include "qt/windowlockhold.h"

#include "base58.h"
#include "main.h"
#include "policy.h"
#include "spork.h"
#include "streams.h"
#include "sync.h"
#include "txmempool.h"
#include "ui_interface.h"
#include "util.h"
#include "version.h"
#include "wallet.h"
#include "walletdb.h"

#include <QDebug>
#include <QMetaObject>
#include <QSet>
#include <QTimer>

#include <stdexcept>

namespace {

/** The wallet's coins that reached the configured number of mixing rounds. */
CAmount AnonymizedBalanceOf(const CWallet* wallet) { return wallet ? wallet->GetAnonymizedBalance() : 0; }

/**
 * The memory pool refused a committed payment, which the wallet has recorded all the same: its
 * history would show a payment that never left, its resends would offer it again and again, and
 * its inputs would count as spent again whenever the pool took it back. Nobody has seen that
 * transaction, so it is forgotten: its coins stay spendable and the history does not show it.
 */
void ForgetRefusedTransaction(CWallet* wallet, const uint256& hash)
{
    {
        // sendCoins calls this with both locks already held, so this takes them a second time on
        // the same thread; the scope ends before the log line.
        LOCK2(cs_main, wallet->cs_wallet);
        // A transaction that is in the pool after all was not refused and must keep its record.
        if (mempool.exists(hash))
            return;
        // With no entry, or one already in a block, there is nothing to undo. A mined payment is
        // real whatever the pool answered.
        std::map<uint256, CWalletTx>::iterator it = wallet->mapWallet.find(hash);
        if (it == wallet->mapWallet.end() || it->second.IsInMainChain())
            return;
        const std::vector<CTxIn> vin = it->second.vin;
        // Each input is recorded as spent by this hash. Without removing those records the coins
        // would go on counting as spent by a transaction that is no longer there.
        for (const CTxIn& txin : vin) {
            wallet->mapTxSpends.Remove(txin.prevout, hash);
        }
        // A file-less wallet has no record to erase and keeps the entry: take it out directly.
        if (!wallet->EraseFromWallet(hash) || wallet->mapWallet.count(hash))
            wallet->mapWallet.erase(hash);
        // Amounts cached while the inputs counted as spent have to be worked out anew.
        wallet->MarkDirty();
        // Raised under cs_wallet, as the wallet raises it: its handlers read the wallet unlocked.
        wallet->NotifyTransactionChanged(wallet, hash, CT_DELETED);
    }
    LogPrintf("WalletModel::sendCoins : the memory pool refused %s; it is no longer kept in the wallet\n", hash.ToString());
}

} // namespace

// The cached values start at zero and Unencrypted, so the first updateStatus on an encrypted
// wallet emits, and the first poll runs as soon as the chain height differs from 0.
WalletModel::WalletModel(CWallet* walletIn, OptionsModel* optionsModelIn, QObject* parent)
    : QObject(parent), wallet(walletIn), optionsModel(optionsModelIn), addressTableModel(nullptr),
      transactionTableModel(nullptr), recentRequestsTableModel(nullptr), cachedBalance(0), cachedUnconfirmedBalance(0),
      cachedImmatureBalance(0), cachedAnonymizedBalance(0), cachedWatchOnlyBalance(0), cachedWatchUnconfBalance(0),
      cachedWatchImmatureBalance(0), cachedEncryptionStatus(Unencrypted), cachedNumBlocks(0), cachedTxLocks(0),
      cachedVeilmixRounds(0)
{
    fHaveWatchOnly = wallet->HaveWatchOnly();
    fForceCheckBalanceChanged = false;

    walletFigures.reset(new WalletFigures(wallet));
    // The three table models and the timer are children of this object, so QObject deletes them.
    // That happens after the members are destroyed, so walletFigures is gone before they are.
    addressTableModel = new AddressTableModel(wallet, this);
    transactionTableModel = new TransactionTableModel(wallet, this);
    recentRequestsTableModel = new RecentRequestsTableModel(wallet, this);

    pollTimer = new QTimer(this);
    connect(pollTimer, &QTimer::timeout, this, &WalletModel::pollBalanceChanged);
    pollTimer->start(250);

    // Comes last, so that a wallet signal can only reach a model whose tables and figures exist.
    subscribeToCoreSignals();
}

// The connections hold a bare pointer to this object and must be cut before it goes away. Calls
// still queued for it are dropped by Qt.
WalletModel::~WalletModel()
{
    unsubscribeFromCoreSignals();
}

OptionsModel* WalletModel::getOptionsModel() { return optionsModel; }
AddressTableModel* WalletModel::getAddressTableModel() { return addressTableModel; }
TransactionTableModel* WalletModel::getTransactionTableModel() { return transactionTableModel; }
RecentRequestsTableModel* WalletModel::getRecentRequestsTableModel() { return recentRequestsTableModel; }

CAmount WalletModel::getBalance(const CCoinControl* coinControl) const
{
    // Adds up what AvailableCoins returns for the selection, counting spendable outputs only:
    // spendable outputs of 5 and 3 next to an unspendable one of 2 give 8.
    if (coinControl) {
        CAmount nBalance = 0;
        std::vector<COutput> vCoins;
        wallet->AvailableCoins(vCoins, true, coinControl, false, ALL_SPENDABLE_COINS, false);
        for (const COutput& out : vCoins)
            if (out.fSpendable)
                nBalance += out.tx->vout[out.i].nValue;
        return nBalance;
    }
    return wallet->GetBalance();
}

CAmount WalletModel::getUnconfirmedBalance() const { return wallet->GetUnconfirmedBalance(); }
CAmount WalletModel::getImmatureBalance() const { return wallet->GetImmatureBalance(); }
CAmount WalletModel::getAnonymizedBalance() const { return AnonymizedBalanceOf(wallet); }
bool WalletModel::haveWatchOnly() const { return fHaveWatchOnly; }
CAmount WalletModel::getWatchBalance() const { return wallet->GetWatchOnlyBalance(); }
CAmount WalletModel::getWatchUnconfirmedBalance() const { return wallet->GetUnconfirmedWatchOnlyBalance(); }
CAmount WalletModel::getWatchImmatureBalance() const { return wallet->GetImmatureWatchOnlyBalance(); }

// Compares the state at the time of the call, not at the time of the signal. A lock and an unlock
// that both happen before the queued call runs therefore emit nothing.
void WalletModel::updateStatus()
{
    const EncryptionStatus newEncryptionStatus = getEncryptionStatus();
    if (cachedEncryptionStatus != newEncryptionStatus) {
        cachedEncryptionStatus = newEncryptionStatus;
        emit encryptionStatusChanged(newEncryptionStatus);
    }
}

// One tick of the timer: try the locks, decide whether anything moved, read under the locks, then
// announce with them released. A tick that gives up on a lock has changed no cached value, so the
// next one finds the same work waiting.
void WalletModel::pollBalanceChanged()
{
    Balances balances;
    {
        // Never wait here: the GUI thread must not stall behind a block being connected.
        TRY_LOCK(cs_main, lockMain);
        if (!lockMain)
            return;
        TRY_LOCK(wallet->cs_wallet, lockWallet);
        if (!lockWallet)
            return;
        CWindowLockHold hold("balances: poll");

        const int nHeight = chainActive.Height();
        // The transaction table may still have confirmation updates left from an earlier pass;
        // they keep the poll running even when the height stands still.
        const bool fConfirmationsOwed = transactionTableModel && transactionTableModel->confirmationsPending();
        // Leaves early when nothing moved. If the height was 100 at the last pass and is 101 now,
        // the balances are read again even without a notice from the wallet.
        if (!fForceCheckBalanceChanged && nHeight == cachedNumBlocks && nVeilmixRounds == cachedVeilmixRounds &&
            cachedTxLocks == CompletedTxLockCount() && !fConfirmationsOwed)
            return;
        // Cleared only here, once both locks are held and the pass is certain. updateTransaction
        // sets it on this same thread, so no notice can slip in between the test and the clearing.
        fForceCheckBalanceChanged = false;
        // The lock count is remembered by the balance check, which announces it.
        cachedNumBlocks = nHeight;
        cachedVeilmixRounds = nVeilmixRounds;
        balances = takeBalances();
    }
    // The pages that hear of the balances, and the views and proxies of the rows, do their work
    // with the locks free.
    announceBalances(balances);
    // Reached only by a tick that passed the test above, so quiet ticks cost the table nothing.
    if (transactionTableModel)
        transactionTableModel->updateConfirmations();
}

// Everything is read within one hold of the locks, so the amounts and the lock count belong to the
// same moment. The caller must already have cs_main and cs_wallet.
WalletModel::Balances WalletModel::takeBalances()
{
    Balances balances;
    balances.nBalance = getBalance();
    // The rest from the kept figures: a walk over every transaction would hold the locks for it.
    balances.figures = walletFigures->update();
    balances.nUnconfirmed = balances.figures.nUnconfirmed;
    balances.nImmature = balances.figures.nImmature;
    balances.nAnonymized = balances.figures.nAnonymized;
    // Without watch-only addresses the three fields keep their default of 0.
    if (haveWatchOnly()) {
        balances.nWatchOnly = balances.figures.nWatchOnly;
        balances.nWatchUnconfirmed = balances.figures.nWatchUnconfirmed;
        balances.nWatchImmature = balances.figures.nWatchImmature;
    }
    balances.nTxLocks = CompletedTxLockCount();
    return balances;
}

// Must run on the GUI thread, because the cached members have no lock of their own.
void WalletModel::announceBalances(const Balances& balances)
{
    // Stored even when no signal follows, so getKeptFigures is as fresh as the last check.
    cachedFigures = balances.figures;
    // The lock count is compared too: a newly completed lock emits the signal even if all seven
    // amounts are unchanged.
    if (cachedBalance != balances.nBalance || cachedUnconfirmedBalance != balances.nUnconfirmed ||
        cachedImmatureBalance != balances.nImmature || cachedAnonymizedBalance != balances.nAnonymized ||
        cachedTxLocks != balances.nTxLocks || cachedWatchOnlyBalance != balances.nWatchOnly ||
        cachedWatchUnconfBalance != balances.nWatchUnconfirmed || cachedWatchImmatureBalance != balances.nWatchImmature) {
        // The cache is written before the signal goes out. A slot that leads back into a balance
        // check then compares with the new values and does not announce them twice.
        cachedBalance = balances.nBalance;
        cachedUnconfirmedBalance = balances.nUnconfirmed;
        cachedImmatureBalance = balances.nImmature;
        cachedAnonymizedBalance = balances.nAnonymized;
        cachedTxLocks = balances.nTxLocks;
        cachedWatchOnlyBalance = balances.nWatchOnly;
        cachedWatchUnconfBalance = balances.nWatchUnconfirmed;
        cachedWatchImmatureBalance = balances.nWatchImmature;
        emit balanceChanged(balances.nBalance, balances.nUnconfirmed, balances.nImmature, balances.nAnonymized,
                            balances.nWatchOnly, balances.nWatchUnconfirmed, balances.nWatchImmature);
    }
}

// The immediate check after a payment. It gives up when cs_main is busy but waits for cs_wallet.
// It leaves the forced flag and the remembered height alone, so the poll still makes its own pass,
// including the confirmations.
void WalletModel::checkBalanceChanged()
{
    Balances balances;
    {
        TRY_LOCK(cs_main, lockMain);
        if (!lockMain)
            return;
        LOCK(wallet->cs_wallet);
        CWindowLockHold hold("balances: check");
        balances = takeBalances();
    }
    announceBalances(balances);
}

// Only raises a flag, so a burst of 500 notices between two ticks leads to one reading of the
// balances, not 500.
void WalletModel::updateTransaction()
{
    fForceCheckBalanceChanged = true;
}

void WalletModel::updateAddressBook(const QString& address, const QString& label, bool isMine, const QString& purpose, int status)
{
    if (addressTableModel)
        addressTableModel->updateEntry(address, label, isMine, purpose, status);
}

void WalletModel::updateWatchOnlyFlag(bool fHaveWatchonly)
{
    // takeBalances looks at this flag to decide whether to fill in the watch-only amounts.
    fHaveWatchOnly = fHaveWatchonly;
    emit notifyWatchonlyChanged(fHaveWatchonly);
}

bool WalletModel::validateAddress(const QString& address)
{
    CNorvaneAddress addressParsed(address.toStdString());
    return addressParsed.IsValid();
}

// Tests run from cheap to costly: recipients, duplicates, balance, and only then the building of
// the transaction under the locks. On success the transaction object holds the built payment, its
// change key and its fee, which sendCoins relies on.
WalletModel::SendCoinsReturn WalletModel::prepareTransaction(WalletModelTransaction& transaction, const CCoinControl* coinControl)
{
    CAmount total = 0;
    const QList<SendCoinsRecipient> recipients = transaction.getRecipients();
    std::vector<std::pair<CScript, CAmount>> vecSend;

    if (recipients.empty())
        return OK;

    // Unlocking for mixing and staking does not extend to payments, so this is refused before any
    // recipient is looked at.
    if (isAnonymizeOnlyUnlocked())
        return AnonymizeOnlyUnlocked;

    // The set and the counter cover plain addresses only; outputs of a payment request are left
    // out of the duplicate test.
    QSet<QString> setAddress;
    int nAddresses = 0;

    for (const SendCoinsRecipient& rcp : recipients) {
        if (rcp.paymentRequest.IsInitialized()) {
            // Amounts of a request come from outside: each and their sums stay in the money range.
            const QList<QPair<CScript, CAmount>> payTo = rcp.paymentRequest.getPayTo();
            // A request without outputs would otherwise add nothing to the payment and go
            // unnoticed.
            if (payTo.isEmpty())
                return InvalidAmount;
            CAmount subtotal = 0;
            for (const QPair<CScript, CAmount>& out : payTo) {
                // Zero outputs are dropped without an error. If a request has nothing else, its
                // subtotal stays 0 and it is refused after the loop.
                if (out.second == 0)
                    continue;
                if (!AddAmountInMoneyRange(subtotal, out.second))
                    return InvalidAmount;
                vecSend.push_back(std::make_pair(out.first, out.second));
            }
            if (subtotal <= 0)
                return InvalidAmount;
            if (!AddAmountInMoneyRange(total, subtotal))
                return InvalidAmount;
        } else {
            if (!validateAddress(rcp.address))
                return InvalidAddress;
            if (rcp.amount <= 0)
                return InvalidAmount;
            setAddress.insert(rcp.address);
            ++nAddresses;
            // The address passed validateAddress above, so it parses to a real destination here.
            const CScript scriptPubKey = GetScriptForDestination(CNorvaneAddress(rcp.address.toStdString()).Get());
            vecSend.push_back(std::make_pair(scriptPubKey, rcp.amount));
            if (!AddAmountInMoneyRange(total, rcp.amount))
                return InvalidAmount;
        }
    }
    // A repeated address enters the set once but is counted twice: A, B, A gives a set of 2
    // against a count of 3.
    if (setAddress.size() != nAddresses)
        return DuplicateAddress;

    // The fee is not known yet, so this compares the bare total; a shortfall caused by the fee is
    // found after the transaction has been built.
    const CAmount nBalance = getBalance(coinControl);
    if (total > nBalance)
        return AmountExceedsBalance;

    {
        LOCK2(cs_main, wallet->cs_wallet);

        // Has to come before getPossibleKeyChange below. sendCoins takes a null key as the sign
        // that the payment was never prepared.
        transaction.newPossibleKeyChange(wallet);
        CAmount nFeeRequired = 0;
        std::string strFailReason;

        CWalletTx* newTx = transaction.getTransaction();
        CReserveKey* keyChange = transaction.getPossibleKeyChange();
        // Coin type and instant locking apply to the whole payment and are read from the first
        // recipient; the settings of the others are not consulted.
        const SendCoinsRecipient& first = recipients[0];

        // The limit is in whole coins and is multiplied by COIN for comparison. With a limit of
        // 1000, a total of exactly 1000 coins passes and one base unit more is refused.
        const int64_t nMaxValue = GetSporkValue(SPORK_5_MAX_VALUE);
        const QString strLimit = tr("Flashlock doesn't support sending values that high yet. Transactions are currently limited to %1 TLX.")
                                     .arg(nMaxValue);
        if (first.useFlashlock && total > nMaxValue * COIN) {
            emit message(tr("Send Coins"), strLimit, CClientUIInterface::STYLE_ERROR);
            return TransactionCreationFailed;
        }

        const bool fCreated = wallet->CreateTransaction(vecSend, *newTx, *keyChange, nFeeRequired, strFailReason, coinControl,
                                                        (AvailableCoinsType)first.coinType, first.useFlashlock, 0);
        // Set before the result is examined, so the caller can also read the fee when the payment
        // failed because of it.
        transaction.setTransactionFee(nFeeRequired);

        // The limit counts the change as well; it is tested on whatever the wallet built.
        if (first.useFlashlock) {
            // Example: with a limit of 1000, a payment of 600 passes the first test, but if a
            // single coin of 1500 funds it, the outputs with change come to nearly 1500 and it is
            // refused.
            bool fAbove = false;
            try {
                fAbove = newTx->GetValueOut() > nMaxValue * COIN;
            } catch (const std::runtime_error&) {
                // GetValueOut throws when an output or the sum leaves the money range, which
                // counts as above the limit.
                fAbove = true;
            }
            if (fAbove) {
                emit message(tr("Send Coins"), strLimit, CClientUIInterface::STYLE_ERROR);
                return TransactionCreationFailed;
            }
        }

        if (!fCreated) {
            // Tells a shortfall due to the fee from other failures: with a balance of 10, a total
            // of 9.9995 and a fee of 0.001 need 10.0005, so the fee is named as the cause and no
            // message is raised.
            if ((total + nFeeRequired) > nBalance)
                return SendCoinsReturn(AmountWithFeeExceedsBalance);
            emit message(tr("Send Coins"), QString::fromStdString(strFailReason), CClientUIInterface::STYLE_ERROR);
            return TransactionCreationFailed;
        }

        // The ceiling grows with the size of the transaction: if the minimum relay fee for this
        // size is 0.0001, any fee above 1 is refused. The transaction is built by then but not
        // committed.
        if (nFeeRequired > ::minRelayTxFee.GetFee(transaction.getTransactionSize()) * 10000)
            return SendCoinsReturn(InsaneFee);
    }

    return SendCoinsReturn(OK);
}

// Works on the object that prepareTransaction filled. The commit and its undoing share one hold of
// the locks; the address book and the signals follow after it.
WalletModel::SendCoinsReturn WalletModel::sendCoins(WalletModelTransaction& transaction)
{
    QByteArray transaction_array;

    // Tested again because the wallet may have been locked and reopened for mixing only since the
    // payment was prepared.
    if (isAnonymizeOnlyUnlocked())
        return AnonymizeOnlyUnlocked;

    const QList<SendCoinsRecipient> recipients = transaction.getRecipients();
    CReserveKey* keyChange = transaction.getPossibleKeyChange();
    // Only a prepared payment is committed.
    if (recipients.empty() || keyChange == nullptr)
        return TransactionCommitFailed;

    {
        LOCK2(cs_main, wallet->cs_wallet);
        CWalletTx* newTx = transaction.getTransaction();

        // Added before the commit, so that the wallet stores them along with the transaction.
        for (const SendCoinsRecipient& rcp : recipients) {
            if (rcp.paymentRequest.IsInitialized()) {
                std::string value;
                rcp.paymentRequest.SerializeToString(&value);
                newTx->vOrderForm.push_back(std::make_pair(std::string("PaymentRequest"), value));
            } else if (!rcp.message.isEmpty()) {
                newTx->vOrderForm.push_back(std::make_pair(std::string("Message"), rcp.message.toStdString()));
            }
        }

        const std::string strCommand = recipients[0].useFlashlock ? "fl" : "tx";
        if (!wallet->CommitTransaction(*newTx, *keyChange, strCommand)) {
            // By now the wallet may already have recorded the payment, so the entry is taken out
            // before the locks are released and nobody else sees it in between.
            ForgetRefusedTransaction(wallet, newTx->GetHash());
            return TransactionCommitFailed;
        }

        // The cast picks the plain transaction, so the order form entries and other wallet data
        // stay out of the bytes given to coinsSent.
        CDataStream ssTx(SER_NETWORK, PROTOCOL_VERSION);
        ssTx << *static_cast<const CTransaction*>(newTx);
        transaction_array.append(&ssTx[0], (int)ssTx.size());
    }

    for (const SendCoinsRecipient& rcp : recipients) {
        // Addresses of a payment request belong to the merchant, not to the user's address book.
        if (!rcp.paymentRequest.IsInitialized()) {
            const std::string strAddress = rcp.address.toStdString();
            const CTxDestination dest = CNorvaneAddress(strAddress).Get();
            const std::string strLabel = rcp.label.toStdString();
            {
                LOCK(wallet->cs_wallet);
                // Three cases: an unknown address is added with the purpose "send", a changed
                // label is rewritten, and an equal label writes nothing.
                std::map<CTxDestination, CAddressBookData>::iterator mi = wallet->mapAddressBook.find(dest);
                if (mi == wallet->mapAddressBook.end())
                    wallet->SetAddressBook(dest, strLabel, "send");
                else if (mi->second.name != strLabel)
                    wallet->SetAddressBook(dest, strLabel, ""); // an empty purpose keeps the stored one
            }
        }
        // Emitted with cs_main and cs_wallet released by this method, so its slots may take them
        // in the proper order.
        emit coinsSent(wallet, rcp, transaction_array);
    }
    // Shows the new balance at once instead of at the next tick.
    checkBalanceChanged();

    return SendCoinsReturn(OK);
}

bool WalletModel::setWalletEncrypted(bool encrypted, const SecureString& passphrase)
{
    if (encrypted)
        return wallet->EncryptWallet(passphrase);
    // Decryption is not offered.
    return false;
}

// The passphrase and anonymizeOnly count only when unlocking; a call that locks ignores both.
bool WalletModel::setWalletLocked(bool locked, const SecureString& passPhrase, bool anonymizeOnly)
{
    if (locked)
        return wallet->Lock();
    return wallet->Unlock(passPhrase, anonymizeOnly);
}

bool WalletModel::isAnonymizeOnlyUnlocked()
{
    return wallet->fWalletUnlockAnonymizeOnly;
}

// cs_wallet is held over both steps, so no other holder of it gets between the locking and the
// change.
bool WalletModel::changePassphrase(const SecureString& oldPass, const SecureString& newPass)
{
    LOCK(wallet->cs_wallet);
    // Runs before the old passphrase is tested, so a wallet that was unlocked ends up locked even
    // if the change fails.
    wallet->Lock();
    return wallet->ChangeWalletPassphrase(oldPass, newPass);
}

bool WalletModel::backupWallet(const QString& filename)
{
    // The name is converted to the local 8-bit encoding. The temporary array lives until the call
    // returns, so the pointer stays valid throughout it.
    return BackupWallet(*wallet, filename.toLocal8Bit().data());
}

// The order of the tests matters: a locked wallet is reported as Locked whatever the mixing flag
// says, and the flag only separates the two unlocked states.
WalletModel::EncryptionStatus WalletModel::getEncryptionStatus() const
{
    if (!wallet->IsCrypted())
        return Unencrypted;
    if (wallet->IsLocked())
        return Locked;
    if (wallet->fWalletUnlockAnonymizeOnly)
        return UnlockedForAnonymizationOnly;
    return Unlocked;
}

// Handlers of the wallet's signals: they run on the raising thread, touch nothing of the model
// and leave the work to a queued call on the model's own thread.
static void NotifyKeyStoreStatusChanged(WalletModel* walletmodel, CCryptoKeyStore* wallet)
{
    (void)wallet;
    qDebug().noquote() << "NotifyKeyStoreStatusChanged";
    // The slot is looked up by name at run time. Renaming updateStatus, or making it an ordinary
    // method, would still compile, but the call would no longer arrive; the same goes for the
    // handlers below.
    QMetaObject::invokeMethod(walletmodel, "updateStatus", Qt::QueuedConnection);
}

static void NotifyAddressBookChanged(WalletModel* walletmodel, CWallet* wallet, const CTxDestination& address,
                                     const std::string& label, bool isMine, const std::string& purpose, ChangeType status)
{
    (void)wallet;
    // Converted to QString here because the queued call runs after the signal has returned, when
    // the referenced arguments may be gone. Qt copies the strings into the queued event.
    const QString strAddress = QString::fromStdString(CNorvaneAddress(address).ToString());
    const QString strLabel = QString::fromStdString(label);
    const QString strPurpose = QString::fromStdString(purpose);

    qDebug().noquote() << "NotifyAddressBookChanged : " + strAddress + " " + strLabel + " isMine=" + QString::number(isMine) +
                    " purpose=" + strPurpose + " status=" + QString::number(status);
    // The status travels as an int, a type Qt can queue without registration, and the slot's
    // signature has to match these types.
    QMetaObject::invokeMethod(walletmodel, "updateAddressBook", Qt::QueuedConnection, Q_ARG(QString, strAddress),
                              Q_ARG(QString, strLabel), Q_ARG(bool, isMine), Q_ARG(QString, strPurpose), Q_ARG(int, status));
}

static void NotifyTransactionChanged(WalletModel* walletmodel, CWallet* wallet, const uint256& hash, ChangeType status)
{
    (void)wallet;
    qDebug().noquote() << "NotifyTransactionChanged : " + QString::fromStdString(hash.GetHex()) + " status= " + QString::number(status);
    // Neither the hash nor the status is passed on: the model only needs to know that something
    // changed.
    QMetaObject::invokeMethod(walletmodel, "updateTransaction", Qt::QueuedConnection);
}

static void ShowProgress(WalletModel* walletmodel, const std::string& title, int nProgress)
{
    // showProgress is a signal, so this queued call emits it on the model's thread.
    QMetaObject::invokeMethod(walletmodel, "showProgress", Qt::QueuedConnection, Q_ARG(QString, QString::fromStdString(title)),
                              Q_ARG(int, nProgress));
}

static void NotifyWatchonlyChanged(WalletModel* walletmodel, bool fHaveWatchonly)
{
    QMetaObject::invokeMethod(walletmodel, "updateWatchOnlyFlag", Qt::QueuedConnection, Q_ARG(bool, fHaveWatchonly));
}

// Each connection is kept so that the destructor can cut it; a wallet signal connected without
// being stored here would outlive the model.
void WalletModel::subscribeToCoreSignals()
{
    using namespace std::placeholders;
    vCoreConnections.push_back(wallet->NotifyStatusChanged.connect(std::bind(&NotifyKeyStoreStatusChanged, this, _1)));
    vCoreConnections.push_back(
        wallet->NotifyAddressBookChanged.connect(std::bind(NotifyAddressBookChanged, this, _1, _2, _3, _4, _5, _6)));
    vCoreConnections.push_back(wallet->NotifyTransactionChanged.connect(std::bind(NotifyTransactionChanged, this, _1, _2, _3)));
    vCoreConnections.push_back(wallet->ShowProgress.connect(std::bind(ShowProgress, this, _1, _2)));
    vCoreConnections.push_back(wallet->NotifyWatchonlyChanged.connect(std::bind(NotifyWatchonlyChanged, this, _1)));
}

void WalletModel::unsubscribeFromCoreSignals()
{
    for (boost::signals2::connection& conn : vCoreConnections)
        conn.disconnect();
    vCoreConnections.clear();
}

// Relies on requireUnlock returning only after the user has answered, since the state is read
// again right afterwards. The relock wish is passed on as given: with it, even a wallet that was
// already unlocked is locked when the context ends.
WalletModel::UnlockContext WalletModel::requestUnlock(bool relock)
{
    const EncryptionStatus encStatusOld = getEncryptionStatus();
    if (encStatusOld == Locked) {
        emit requireUnlock();
    } else if (encStatusOld == UnlockedForAnonymizationOnly) {
        // Mixing and staking rights do not cover spending: ask for the full unlock.
        setWalletLocked(true);
        // Asks only if the wallet really is locked now. If the user cancels, it stays locked and
        // does not return to mixing only.
        if (getEncryptionStatus() == Locked)
            emit requireUnlock();
    }
    // The outcome is judged by the wallet's state, not by an answer from the dialog, so an
    // unencrypted wallet is valid without any prompt.
    const bool valid = getEncryptionStatus() != Locked;
    return UnlockContext(this, valid, relock);
}

WalletModel::UnlockContext::UnlockContext(WalletModel* walletIn, bool validIn, bool relockIn)
    : wallet(walletIn), valid(validIn), relock(relockIn)
{
}

WalletModel::UnlockContext::~UnlockContext()
{
    // An invalid context never unlocked anything and leaves the wallet as it is.
    if (valid && relock)
        wallet->setWalletLocked(true);
}

void WalletModel::UnlockContext::CopyFrom(const UnlockContext& rhs)
{
    // Exactly one context carries the duty to lock again.
    wallet = rhs.wallet;
    valid = rhs.valid;
    relock = rhs.relock;
    // Possible on a const source because relock is mutable. When a context is returned by value
    // through a copy, the temporary's end would otherwise lock the wallet while the caller still
    // needs it.
    rhs.relock = false;
}

bool WalletModel::getPubKey(const CKeyID& address, CPubKey& vchPubKeyOut) const
{
    return wallet->GetPubKey(address, vchPubKeyOut);
}

// Any kind of ownership counts here, whereas listCoins asks for OWNED_SPENDABLE.
bool WalletModel::isMine(CNorvaneAddress address)
{
    return IsMine(*wallet, address.Get()) != OWNED_NONE;
}

// The result can be shorter than the request, so the two lists must not be matched by index. The
// outputs point into mapWallet and are good only while those entries exist.
void WalletModel::getOutputs(const std::vector<COutPoint>& vOutpoints, std::vector<COutput>& vOutputs)
{
    LOCK2(cs_main, wallet->cs_wallet);
    for (const COutPoint& outpoint : vOutpoints) {
        std::map<uint256, CWalletTx>::const_iterator it = wallet->mapWallet.find(outpoint.hash);
        if (it == wallet->mapWallet.end())
            continue;
        const int nDepth = it->second.GetDepthInMainChain();
        // A negative depth marks a transaction that conflicts with the chain; an unconfirmed one
        // has depth 0 and is kept.
        if (nDepth < 0)
            continue;
        vOutputs.push_back(COutput(&it->second, outpoint.n, nDepth, true));
    }
}

bool WalletModel::isSpent(const COutPoint& outpoint) const
{
    LOCK2(cs_main, wallet->cs_wallet);
    return wallet->IsSpent(outpoint.hash, outpoint.n);
}

// Gathers the available coins and the locked ones in one list, then files each under an address
// found by tracing change back to its source.
void WalletModel::listCoins(std::map<QString, std::vector<COutput>>& mapCoins) const
{
    std::vector<COutput> vCoins;
    wallet->AvailableCoins(vCoins, true, nullptr, false, ALL_SPENDABLE_COINS, false);

    LOCK2(cs_main, wallet->cs_wallet);
    std::vector<COutPoint> vLockedCoins;
    wallet->ListLockedCoins(vLockedCoins);

    // Locked coins are listed too, so that they can be unlocked from the list.
    for (const COutPoint& outpoint : vLockedCoins) {
        std::map<uint256, CWalletTx>::const_iterator it = wallet->mapWallet.find(outpoint.hash);
        if (it == wallet->mapWallet.end())
            continue;
        const int nDepth = it->second.GetDepthInMainChain();
        // A locked outpoint is just a hash and an index, so the index is checked before vout is
        // read with it.
        if (nDepth < 0 || outpoint.n >= it->second.vout.size())
            continue;
        if (wallet->IsMine(it->second.vout[outpoint.n]) != OWNED_SPENDABLE)
            continue;
        vCoins.push_back(COutput(&it->second, outpoint.n, nDepth, true));
    }

    for (const COutput& out : vCoins) {
        // Change is listed under the address that first received the coins spent to make it.
        const CWalletTx* ptx = out.tx;
        unsigned int n = out.i;
        // Follows the first input only. If address A received 10, a payment left change of 6 on C
        // and a later one change of 5 on D, the coin on D goes back over C to A and is listed
        // under A.
        while (wallet->IsChange(ptx->vout[n]) && !ptx->vin.empty() && wallet->IsMine(ptx->vin[0]) != OWNED_NONE) {
            std::map<uint256, CWalletTx>::const_iterator it = wallet->mapWallet.find(ptx->vin[0].prevout.hash);
            // When the earlier transaction is not in the wallet, the coin is listed under the last
            // output reached.
            if (it == wallet->mapWallet.end() || ptx->vin[0].prevout.n >= it->second.vout.size())
                break;
            // The index must be read before ptx moves on, since both come from the input of the
            // current transaction.
            n = ptx->vin[0].prevout.n;
            ptx = &it->second;
        }

        CTxDestination address;
        if (!out.fSpendable || !ExtractDestination(ptx->vout[n].scriptPubKey, address))
            continue;
        // The key is the address found by the walk, but the stored entry is the original coin, not
        // its ancestor. Outputs whose script yields no address were skipped above.
        mapCoins[QString::fromStdString(CNorvaneAddress(address).ToString())].push_back(out);
    }
}

bool WalletModel::isLockedCoin(uint256 hash, unsigned int n) const
{
    LOCK2(cs_main, wallet->cs_wallet);
    return wallet->IsLockedCoin(hash, n);
}

void WalletModel::lockCoin(COutPoint& output)
{
    LOCK2(cs_main, wallet->cs_wallet);
    wallet->LockCoin(output);
}

void WalletModel::unlockCoin(COutPoint& output)
{
    LOCK2(cs_main, wallet->cs_wallet);
    wallet->UnlockCoin(output);
}

void WalletModel::listLockedCoins(std::vector<COutPoint>& vOutpts)
{
    LOCK2(cs_main, wallet->cs_wallet);
    wallet->ListLockedCoins(vOutpts);
}

// The id becomes part of the key, so saving again with the same id and address addresses the same
// entry.
bool WalletModel::saveReceiveRequest(const std::string& sAddress, const int64_t nId, const std::string& sRequest)
{
    const CTxDestination dest = CNorvaneAddress(sAddress).Get();
    const std::string key = "rr" + std::to_string(nId);

    LOCK(wallet->cs_wallet);
    if (sRequest.empty())
        return wallet->EraseDestData(dest, key);
    return wallet->AddDestData(dest, key, sRequest);
}

void WalletModel::loadReceiveRequests(std::vector<std::string>& vReceiveRequests)
{
    LOCK(wallet->cs_wallet);
    for (const auto& item : wallet->mapAddressBook) {
        for (const auto& item2 : item.second.destdata) {
            // Other data may share the map, so only keys with the prefix and something after it
            // count: "rr7" is taken, a bare "rr" is not.
            if (item2.first.size() > 2 && item2.first.compare(0, 2, "rr") == 0)
                vReceiveRequests.push_back(item2.second);
        }
    }
}
