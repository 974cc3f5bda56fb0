/*
 * Feeds the transaction history to Qt views from a cached list of rows sorted by transaction hash.
 * Wallet signals are posted as queued calls to updateTransaction(), which inserts, removes or
 * refreshes the rows of that hash; during a rescan they wait in a queue guarded by cs_wallet.
 * updateConfirmations() recomputes the rows that can still change under the locks and tells the
 * views afterwards. Reading goes through index(), which refreshes an outdated status if both locks
 * are free, and then data(), which formats the record the index points to. Where both locks are
 * taken, cs_main comes before cs_wallet.
 */
#include "qt/transactiontablemodel.h"

#include "qt/addresstablemodel.h"
#include "qt/guiutil.h"
#include "qt/optionsmodel.h"
#include "qt/transactiondesc.h"
#include "qt/transactionrecord.h"
#include "qt/walletmodel.h"
#include "qt/windowlockhold.h"

#include "main.h"
#include "sync.h"
#include "timedata.h"
#include "ui_interface.h"
#include "uint256.h"
#include "util.h"
#include "wallet.h"

#include <QColor>
#include <QDateTime>
#include <QDebug>
#include <QHash>
#include <QIcon>
#include <QList>
#include <QTimer>

#include <algorithm>
#include <iterator>
#include <set>
#include <utility>
#include <vector>

// Indexed by column number in data() and headerData(), so it must keep the order and length of the
// columns list filled in the model's constructor.
static int column_alignments[] = {
    Qt::AlignLeft | Qt::AlignVCenter, /* status */
    Qt::AlignLeft | Qt::AlignVCenter, /* watchonly */
    Qt::AlignLeft | Qt::AlignVCenter, /* date */
    Qt::AlignLeft | Qt::AlignVCenter, /* type */
    Qt::AlignLeft | Qt::AlignVCenter, /* address */
    Qt::AlignRight | Qt::AlignVCenter /* amount */
};

namespace {

// Used for any row whose amount does not count for the balance yet, except an immature one.
const QColor COLOR_UNCONFIRMED(128, 128, 128);
const QColor COLOR_NEGATIVE(255, 0, 0);
// Marks an address without a label in the address book, and a payment to oneself.
const QColor COLOR_BAREADDRESS(140, 140, 140);
const QColor COLOR_BLACK(51, 51, 51);
// This and the next colour are returned as a decoration, where Qt's standard delegate paints a
// colour as a filled patch instead of an icon.
const QColor COLOR_TX_STATUS_OPENUNTILDATE(64, 64, 255);
const QColor COLOR_TX_STATUS_OFFLINE(192, 192, 192);

/**
 * The icons of the rows, made once each: a view asks for a row's icon every time it paints or
 * measures the row, and making one reads its image file's entry afresh. GUI thread only.
 */
QIcon RowIcon(const QString& path)
{
    // Keyed by resource path and not emptied, so it grows no larger than the set of icon paths
    // used here. QIcon shares its data, which makes returning a copy cheap.
    static QHash<QString, QIcon> mapIcons;
    QHash<QString, QIcon>::const_iterator it = mapIcons.constFind(path);
    if (it == mapIcons.constEnd())
        it = mapIcons.insert(path, QIcon(path));
    return it.value();
}

// Orders by hash alone, so all rows of one transaction compare equal and a lower and an upper
// bound enclose exactly them. The mixed overloads let a search use a bare hash: std::lower_bound
// puts the record first, std::upper_bound the hash.
struct TxLessThan {
    bool operator()(const TransactionRecord& a, const TransactionRecord& b) const { return a.hash < b.hash; }
    bool operator()(const TransactionRecord& a, const uint256& b) const { return a.hash < b; }
    bool operator()(const uint256& a, const TransactionRecord& b) const { return a < b.hash; }
};

} // namespace

// The row cache behind the model. It keeps the rows in step with the wallet, announces insertions
// and removals through the parent model, and remembers which transactions need another look at the
// next block.
class TransactionTablePriv
{
public:
    // Only stores the pointers; the cache stays empty until refreshWallet() runs.
    TransactionTablePriv(CWallet* walletIn, TransactionTableModel* parentIn) : wallet(walletIn), parent(parentIn) {}

    CWallet* wallet;
    TransactionTableModel* parent;
    /** Sorted by transaction hash; the rows of one transaction adjacent, in decomposition order. */
    QList<TransactionRecord> cachedWallet;
    /**
     * The transactions with a row whose status a new block or the passing time can still change.
     * Every other row is settled: a block moves only its confirmation count, which is read when
     * the row is, and never what a view shows or a filter tests; only a reorganisation or an
     * instant lock can change more, and both make every row be looked at again.
     */
    std::set<uint256> setOpen;
    /** The chain tip, its height and the lock count at the last look at the open rows. */
    uint256 hashCheckedTip;
    // A height of -1 means no look has been taken yet, which makes updateConfirmations() go
    // through all rows.
    int nCheckedHeight = -1;
    int nCheckedLockCount = 0;

    /** Whether the row's status can change with no notice from the wallet. Needs cs_main and cs_wallet. */
    static bool IsOpen(const TransactionRecord& rec, const CWalletTx& wtx)
    {
        // Anything short of settled stays open: a status other than confirmed, or fewer than the
        // recommended 6 confirmations.
        if (rec.status.status != TransactionStatus::Confirmed || rec.status.depth < TransactionRecord::RecommendedNumConfirmations)
            return true;
        // Generated rows are left out of the time window below because updateStatus() never gives
        // them the offline status. A settled payment received 90 seconds ago is still open; one
        // received 121 seconds ago is not.
        const bool fGenerated = rec.type == TransactionRecord::Mined || rec.type == TransactionRecord::Minted ||
                                rec.type == TransactionRecord::MasternodeReward;
        // A payment nobody asked for turns offline two minutes after it arrived, block or not.
        return !fGenerated && GetAdjustedTime() - wtx.nTimeReceived <= 2 * 60;
    }

    /** Computes the status of the rows [first, last) of wtx; whether one of them stays open. */
    bool updateRows(int first, int last, const CWalletTx& wtx)
    {
        // Each row gets its status computed, even after an open one is found; the short circuit
        // skips just the question whether it is open. An empty range gives false.
        bool fOpen = false;
        for (int i = first; i < last; i++) {
            TransactionRecord& rec = cachedWallet[i];
            rec.updateStatus(wtx);
            fOpen = fOpen || IsOpen(rec, wtx);
        }
        return fOpen;
    }

    void rememberTip()
    {
        // Height, hash and lock count describe one moment and have to be read under the same hold
        // of cs_main. An empty chain gives height -1 and a null hash.
        nCheckedHeight = chainActive.Height();
        hashCheckedTip = chainActive.Tip() ? chainActive.Tip()->GetBlockHash() : uint256();
        nCheckedLockCount = CompletedTxLockCount();
    }

    // Rebuilds the cache from the whole wallet. It sends no model signals, which suits its caller,
    // the constructor, as no view is attached by then; a call at any later time would need a model
    // reset around it.
    void refreshWallet()
    {
        qDebug() << "TransactionTablePriv::refreshWallet";
        cachedWallet.clear();
        setOpen.clear();
        LOCK2(cs_main, wallet->cs_wallet);
        CWindowLockHold hold("history: all rows");
        // The map iterates in ascending order of hash, so appending keeps the cache sorted as the
        // binary searches require.
        for (std::map<uint256, CWalletTx>::iterator it = wallet->mapWallet.begin(); it != wallet->mapWallet.end(); ++it) {
            if (!TransactionRecord::showTransaction(it->second))
                continue;
            // The rows just appended are [first, size). A transaction that yields no rows gives an
            // empty range and is not recorded as open.
            const int first = cachedWallet.size();
            cachedWallet.append(TransactionRecord::decomposeTransaction(wallet, it->second));
            if (updateRows(first, cachedWallet.size(), it->second))
                setOpen.insert(it->first);
        }
        rememberTip();
    }

    /**
     * Brings the status of every row a block may have changed up to date: the open rows, or
     * after a reorganisation or a new instant lock all of them. The row ranges changed, in
     * order, go to vChanged. Needs cs_main and cs_wallet.
     */
    void updateConfirmations(std::vector<std::pair<int, int>>& vChanged)
    {
        // The last look is still on this branch if its block stands at the same height of the
        // active chain. Checked at 100 with the tip now at 102, an unchanged block 100 means that
        // blocks were merely added; a different block 100, or a tip at 99, means a reorganisation.
        const int nHeight = chainActive.Height();
        const bool fSameBranch = nCheckedHeight >= 0 && nCheckedHeight <= nHeight &&
                                 chainActive[nCheckedHeight] && chainActive[nCheckedHeight]->GetBlockHash() == hashCheckedTip;
        if (!fSameBranch || nCheckedLockCount != CompletedTxLockCount()) {
            setOpen.clear();
            // Walks the list one transaction at a time, [first, last) being the adjacent rows that
            // share a hash.
            for (int first = 0; first < cachedWallet.size();) {
                const uint256 hash = cachedWallet[first].hash;
                int last = first + 1;
                while (last < cachedWallet.size() && cachedWallet[last].hash == hash)
                    last++;
                // Rows whose transaction has left the wallet keep their old status and are not
                // marked open; their removal is left to updateWallet().
                std::map<uint256, CWalletTx>::iterator mi = wallet->mapWallet.find(hash);
                if (mi != wallet->mapWallet.end() && updateRows(first, last, mi->second))
                    setOpen.insert(hash);
                first = last;
            }
            // One range covers the whole table, since any row may have changed. An empty table
            // reports nothing, as the range would end at -1.
            if (!cachedWallet.isEmpty())
                vChanged.emplace_back(0, cachedWallet.size() - 1);
            rememberTip();
            return;
        }
        // Sorted by hash as the rows are: the ranges come out in order.
        for (std::set<uint256>::iterator it = setOpen.begin(); it != setOpen.end();) {
            QList<TransactionRecord>::iterator lower = std::lower_bound(cachedWallet.begin(), cachedWallet.end(), *it, TxLessThan());
            QList<TransactionRecord>::iterator upper = std::upper_bound(lower, cachedWallet.end(), *it, TxLessThan());
            std::map<uint256, CWalletTx>::iterator mi = wallet->mapWallet.find(*it);
            if (lower == upper || mi == wallet->mapWallet.end()) {
                // Drops a transaction that has no rows or is gone from the wallet. erase() returns
                // the next element, so the loop goes on without touching the erased iterator.
                it = setOpen.erase(it);
                continue;
            }
            const int first = lower - cachedWallet.begin();
            const int last = upper - cachedWallet.begin();
            const bool fOpen = updateRows(first, last, mi->second);
            // Joins neighbouring ranges to save signals: after rows 3 to 4, a transaction at rows
            // 5 to 6 extends the range to 3 to 6.
            if (!vChanged.empty() && vChanged.back().second + 1 == first)
                vChanged.back().second = last - 1;
            else
                vChanged.emplace_back(first, last - 1);
            // A transaction leaves the open set as soon as none of its rows can change by itself
            // any more.
            it = fOpen ? std::next(it) : setOpen.erase(it);
        }
        rememberTip();
    }

    // Applies one wallet notice to the cache. The showTransaction flag was worked out when the
    // notice was raised, so the wallet may have moved on since, and the cases below allow for
    // that.
    void updateWallet(const uint256& hash, int status, bool showTransaction)
    {
        qDebug() << "TransactionTablePriv::updateWallet : " + QString::fromStdString(hash.ToString()) + " " + QString::number(status);

        // If the hash is absent, both bounds give the place where its rows belong, and inserting
        // there keeps the order.
        QList<TransactionRecord>::iterator lower = std::lower_bound(cachedWallet.begin(), cachedWallet.end(), hash, TxLessThan());
        QList<TransactionRecord>::iterator upper = std::upper_bound(cachedWallet.begin(), cachedWallet.end(), hash, TxLessThan());
        const int lowerIndex = (lower - cachedWallet.begin());
        const int upperIndex = (upper - cachedWallet.begin());
        const bool inModel = (lower != upper);

        // An update can change whether a transaction is shown at all. A coinbase whose block joins
        // the active chain has no rows yet and is handled as new; one whose block drops out is
        // handled as deleted.
        if (status == CT_UPDATED) {
            if (showTransaction && !inModel)
                status = CT_NEW;
            if (!showTransaction && inModel)
                status = CT_DELETED;
        }

        qDebug() << "    inModel=" + QString::number(inModel) + " Index=" + QString::number(lowerIndex) + "-" +
                        QString::number(upperIndex) + " showTransaction=" + QString::number(showTransaction) +
                        " derivedStatus=" + QString::number(status);

        switch (status) {
        case CT_NEW:
            if (inModel) {
                qWarning() << "TransactionTablePriv::updateWallet : Warning: Got CT_NEW, but transaction is already in model";
                break;
            }
            if (showTransaction) {
                // The rows are built under the locks but inserted after their release, so the work
                // views and proxies do on an insertion does not hold up the node.
                QList<TransactionRecord> toInsert;
                {
                    LOCK2(cs_main, wallet->cs_wallet);
                    CWindowLockHold hold("history: new row");
                    std::map<uint256, CWalletTx>::iterator mi = wallet->mapWallet.find(hash);
                    // The transaction may have left the wallet while the notice was queued. The
                    // break leaves the switch, and leaving the scope releases both locks.
                    if (mi == wallet->mapWallet.end()) {
                        qWarning() << "TransactionTablePriv::updateWallet : Warning: Got CT_NEW, but transaction is not in wallet";
                        break;
                    }
                    toInsert = TransactionRecord::decomposeTransaction(wallet, mi->second);
                    for (TransactionRecord& rec : toInsert)
                        rec.updateStatus(mi->second);
                }
                // Looked at again with the next block; its status is already that of the chain now.
                setOpen.insert(hash);
                // A transaction without rows announces nothing. Its entry in the open set finds no
                // rows at the next look and is dropped there.
                if (!toInsert.isEmpty()) {
                    // Qt takes an inclusive last row: two rows inserted at 7 are announced as 7 to
                    // 8. The list may change only between the begin and end calls, or views and
                    // proxies lose track of the rows.
                    parent->beginInsertRows(QModelIndex(), lowerIndex, lowerIndex + toInsert.size() - 1);
                    int insert_idx = lowerIndex;
                    for (const TransactionRecord& rec : toInsert)
                        cachedWallet.insert(insert_idx++, rec);
                    parent->endInsertRows();
                }
            }
            break;
        case CT_DELETED:
            if (!inModel) {
                qWarning() << "TransactionTablePriv::updateWallet : Warning: Got CT_DELETED, but transaction is not in model";
                break;
            }
            // The same inclusive form applies here, hence upperIndex - 1, while erase() takes the
            // half-open range.
            parent->beginRemoveRows(QModelIndex(), lowerIndex, upperIndex - 1);
            cachedWallet.erase(lower, upper);
            parent->endRemoveRows();
            setOpen.erase(hash);
            break;
        case CT_UPDATED:
            // Happens when a transaction that is not shown is updated and still is not shown.
            if (!inModel)
                break;
            // The rows are read again at once, and looked at again with the next block.
            setOpen.insert(hash);
            // A last height of -1 makes statusUpdateNeeded() true, so the next index() call for
            // the row recomputes its status. If the locks are busy then, the mark stays and a
            // later read tries again.
            for (int i = lowerIndex; i < upperIndex; i++)
                cachedWallet[i].status.lastHeight = -1;
            emit parent->dataChanged(parent->index(lowerIndex, TransactionTableModel::Status),
                                     parent->index(upperIndex - 1, TransactionTableModel::Amount));
            break;
        }
    }

    int size() const { return cachedWallet.size(); }

    // Gives the row's record, or null if the row is out of range. The pointer leads into
    // cachedWallet and must not be used once that row has been removed.
    TransactionRecord* index(int idx)
    {
        if (idx < 0 || idx >= cachedWallet.size())
            return nullptr;
        TransactionRecord* rec = &cachedWallet[idx];

        // Never wait here: a row keeps its old status while the core is busy.
        TRY_LOCK(cs_main, lockMain);
        if (lockMain) {
            TRY_LOCK(wallet->cs_wallet, lockWallet);
            // The height is compared under the lock, so a row is recomputed once per chain height,
            // at its first read with both locks free, and not at each paint.
            if (lockWallet && rec->statusUpdateNeeded()) {
                CWindowLockHold hold("history: a row read");
                std::map<uint256, CWalletTx>::iterator mi = wallet->mapWallet.find(rec->hash);
                if (mi != wallet->mapWallet.end())
                    rec->updateStatus(mi->second);
            }
        }
        return rec;
    }

    // Waits for both locks, unlike index(), because the document is built from the wallet
    // transaction itself. Gives an empty text if the transaction has left the wallet.
    QString describe(TransactionRecord* rec, int unit)
    {
        LOCK2(cs_main, wallet->cs_wallet);
        CWindowLockHold hold("history: details");
        std::map<uint256, CWalletTx>::iterator mi = wallet->mapWallet.find(rec->hash);
        if (mi != wallet->mapWallet.end())
            return TransactionDesc::toHTML(wallet, mi->second, rec, unit);
        return QString();
    }
};

namespace {

/** A wallet notice waiting to reach the model. */
struct TransactionNotification {
public:
    TransactionNotification() {}
    TransactionNotification(uint256 hashIn, ChangeType statusIn, bool showTransactionIn)
        : hash(hashIn), status(statusIn), showTransaction(showTransactionIn)
    {
    }

    // Posts the notice to the thread the model lives in, so the raiser does not wait for it. The
    // slot is found by name and argument types at run time, so a change to updateTransaction()'s
    // signature has to be repeated here.
    void invoke(QObject* ttm)
    {
        // Sent as hex text because QString is a type Qt can already copy into a queued call;
        // updateTransaction() parses it back.
        const QString strHash = QString::fromStdString(hash.GetHex());
        qDebug() << "NotifyTransactionChanged : " + strHash + " status= " + QString::number(status);
        QMetaObject::invokeMethod(ttm, "updateTransaction", Qt::QueuedConnection, Q_ARG(QString, strHash),
                                  Q_ARG(int, status), Q_ARG(bool, showTransaction));
    }

private:
    uint256 hash;
    ChangeType status = CT_NEW;
    bool showTransaction = false;
};

// Notices held back while the wallet rescans. A rescan holds cs_wallet from its first progress
// report to its last, and so does every raiser of a notice: cs_wallet guards both.
bool fQueueNotifications = false;
std::vector<TransactionNotification> vQueueNotifications;

/** Delivers the held notices; the processing flag is up while all but the last ten arrive. */
void DeliverQueue(TransactionTableModel* ttm)
{
    // Notices are posted in the order they were raised. With 12 held, the flag goes up, two
    // notices follow, and the flag is lowered ahead of the third, when ten remain. It is lowered
    // again before each of the rest, which changes nothing.
    if (vQueueNotifications.size() > 10)
        QMetaObject::invokeMethod(ttm, "setProcessingQueuedTransactions", Qt::QueuedConnection, Q_ARG(bool, true));
    for (unsigned int i = 0; i < vQueueNotifications.size(); ++i) {
        if (vQueueNotifications.size() - i <= 10)
            QMetaObject::invokeMethod(ttm, "setProcessingQueuedTransactions", Qt::QueuedConnection, Q_ARG(bool, false));
        vQueueNotifications[i].invoke(ttm);
    }
    // Swapping with an empty vector also gives back the memory, which clear() would keep after a
    // long rescan.
    std::vector<TransactionNotification>().swap(vQueueNotifications);
}

void NotifyTransactionChanged(TransactionTableModel* ttm, CWallet* wallet, const uint256& hash, ChangeType status)
{
    // The raiser holds cs_wallet.
    std::map<uint256, CWalletTx>::iterator mi = wallet->mapWallet.find(hash);
    // A hash no longer in the wallet counts as not shown, so the model turns an update for it into
    // a removal.
    const bool inWallet = mi != wallet->mapWallet.end();
    const bool showTransaction = (inWallet && TransactionRecord::showTransaction(mi->second));

    TransactionNotification notification(hash, status, showTransaction);
    // Holding a notice back keeps its order among the others; DeliverQueue() sends them on
    // together.
    if (fQueueNotifications) {
        vQueueNotifications.push_back(notification);
        return;
    }
    notification.invoke(ttm);
}

void ShowProgress(TransactionTableModel* ttm, const std::string& title, int nProgress)
{
    (void)title;
    // Progress 0 marks the start and 100 the end; the values in between change nothing here.
    if (nProgress == 0)
        fQueueNotifications = true;

    if (nProgress == 100) {
        // The flag and the queue change under the same hold of cs_wallet, so no notice can slip in
        // between the two steps.
        fQueueNotifications = false;
        DeliverQueue(ttm);
    }
}

} // namespace

TransactionTableModel::TransactionTableModel(CWallet* walletIn, WalletModel* parent)
    : QAbstractTableModel(parent), wallet(walletIn), walletModel(parent), priv(new TransactionTablePriv(walletIn, this)),
      fProcessingQueuedTransactions(false), fConfirmationsPending(false), staleQueueTimer(nullptr)
{
    // Each text is inserted with QCache's default cost of 1, so this is the number of dates kept;
    // beyond it the least recently used go first.
    dateTexts.setMaxCost(4096);
    // The order must match the model's column numbers and column_alignments. The first two
    // columns, status and watch-only, show icons and have no title.
    columns << QString() << QString() << tr("Date") << tr("Type") << tr("Address")
            << NorvaneUnits::getAmountColumnTitle(displayUnit());
    // Loads the whole wallet before the signals are connected, so that later notices apply to a
    // filled table.
    priv->refreshWallet();

    if (walletModel && walletModel->getOptionsModel())
        connect(walletModel->getOptionsModel(), &OptionsModel::displayUnitChanged, this, &TransactionTableModel::updateDisplayUnit);

    // A child of the model, so Qt deletes it along with the model. Once a second it checks for
    // notices left behind by a rescan.
    staleQueueTimer = new QTimer(this);
    connect(staleQueueTimer, &QTimer::timeout, this, &TransactionTableModel::deliverStaleQueue);
    staleQueueTimer->start(1000);

    subscribeToCoreSignals();
}

TransactionTableModel::~TransactionTableModel()
{
    // The handlers are bound to this object, so they are disconnected before anything is torn
    // down.
    unsubscribeFromCoreSignals();
    delete priv;
}

int TransactionTableModel::displayUnit() const
{
    // Without a wallet model or its options, amounts fall back to a fixed unit.
    if (walletModel && walletModel->getOptionsModel())
        return walletModel->getOptionsModel()->getDisplayUnit();
    return NorvaneUnits::UNIT_TLX;
}

void TransactionTableModel::updateAmountColumnTitle()
{
    columns[Amount] = NorvaneUnits::getAmountColumnTitle(displayUnit());
    emit headerDataChanged(Qt::Horizontal, Amount, Amount);
}

void TransactionTableModel::updateTransaction(const QString& hash, int status, bool showTransaction)
{
    uint256 updated;
    // Reverses the hex text made by the notification's invoke().
    updated.SetHex(hash.toStdString());
    priv->updateWallet(updated, status, showTransaction);
}

void TransactionTableModel::updateConfirmations()
{
    // The statuses are taken under the locks; the views and proxies hear of them after, so that
    // their filtering and sorting of the rows never holds up the node.
    std::vector<std::pair<int, int>> vChanged;
    {
        // Does not wait for a busy core: if either lock is taken, the work is put off and the
        // pending flag records it. The flag is cleared only once both are held.
        TRY_LOCK(cs_main, lockMain);
        if (!lockMain) {
            fConfirmationsPending = true;
            return;
        }
        TRY_LOCK(wallet->cs_wallet, lockWallet);
        if (!lockWallet) {
            fConfirmationsPending = true;
            return;
        }
        fConfirmationsPending = false;
        CWindowLockHold hold("history: confirmations");
        priv->updateConfirmations(vChanged);
    }
    // The row numbers are still right after the locks are released, because rows are added and
    // removed in updateWallet(), which runs on this same thread.
    for (const std::pair<int, int>& range : vChanged)
        emit dataChanged(index(range.first, Status), index(range.second, Amount));
}

void TransactionTableModel::deliverStaleQueue()
{
    // A rescan holds cs_wallet until it reports its end; a lock that is free while notices are
    // still held back means it ended without that report, and they would wait for ever.
    TRY_LOCK(wallet->cs_wallet, lockWallet);
    // The flag is guarded by cs_wallet, so it may be read only after the lock has been obtained.
    if (!lockWallet || !fQueueNotifications)
        return;
    LogPrintf("TransactionTableModel : a rescan ended without reporting it; delivering %u held notices\n",
              (unsigned int)vQueueNotifications.size());
    // Lowered while cs_wallet is still held, so a notice raised later goes straight to the model,
    // behind the held ones.
    fQueueNotifications = false;
    DeliverQueue(this);
}

// A flat table: rows have no children, or views and proxies would take it for a tree.
int TransactionTableModel::rowCount(const QModelIndex& parent) const
{
    // A valid parent is a row, and rows are leaves.
    if (parent.isValid())
        return 0;
    return priv->size();
}

int TransactionTableModel::columnCount(const QModelIndex& parent) const
{
    if (parent.isValid())
        return 0;
    return columns.length();
}

QString TransactionTableModel::formatTxStatus(const TransactionRecord* wtx) const
{
    switch (wtx->status.status) {
    case TransactionStatus::OpenUntilDate:
        // For this status openFor holds the lock time itself; for the next one it holds a number
        // of blocks.
        return tr("Open until %1").arg(GUIUtil::dateTimeStr(wtx->status.openFor));
    case TransactionStatus::OpenForBlocks:
        return tr("Open for %n more block(s)", "", wtx->status.openFor);
    case TransactionStatus::Offline:
        return tr("Offline");
    case TransactionStatus::Unconfirmed:
        return tr("Unconfirmed");
    case TransactionStatus::Confirming:
        return tr("Confirming (%1 of %2 recommended confirmations)").arg(wtx->status.depth).arg(TransactionRecord::RecommendedNumConfirmations);
    case TransactionStatus::Confirmed:
        return tr("Confirmed (%1 confirmations)").arg(wtx->status.depth);
    case TransactionStatus::Conflicted:
        return tr("Conflicted");
    case TransactionStatus::Immature:
        // The second number is the depth at which the amount matures, not the blocks left: 20
        // confirmations with 81 to go reads as available after 101.
        return tr("Immature (%1 confirmations, will be available after %2)").arg(wtx->status.depth).arg(wtx->status.depth + wtx->status.maturesIn);
    case TransactionStatus::GeneratedUnseen:
        return tr("This block was not received by any other nodes and will probably not be accepted!");
    case TransactionStatus::Orphan:
        return tr("Orphan Block - Generated but not accepted. This does not impact your holdings.");
    }
    return QString();
}

QString TransactionTableModel::formatTxDate(const TransactionRecord* wtx) const
{
    // A time of 0 means the row has no date, and the cell stays blank.
    if (!wtx->time)
        return QString();
    // A local date is a look at the time zone each; the rows a view measures are asked again
    // and again, with every change of a row it shows.
    const QString* pText = dateTexts.object(wtx->time);
    if (pText)
        return *pText;
    const QString strText = GUIUtil::dateTimeStr(wtx->time);
    // The cache takes ownership of the new string and may delete entries on any insert, so callers
    // get a copy and not a pointer into it. Rows with the same time share one entry.
    dateTexts.insert(wtx->time, new QString(strText));
    return strText;
}

// A labelled address shows just its label, and a tooltip adds the address. With label Rent and
// address X, the cell reads "Rent" and the tooltip "Rent (X)"; without a label both read " (X)",
// with a leading space.
QString TransactionTableModel::lookupAddress(const std::string& address, bool tooltip) const
{
    QString label;
    if (walletModel && walletModel->getAddressTableModel())
        label = walletModel->getAddressTableModel()->labelForAddress(QString::fromStdString(address));
    QString description;
    if (!label.isEmpty())
        description += label;
    if (label.isEmpty() || tooltip)
        description += QString(" (") + QString::fromStdString(address) + QString(")");
    return description;
}

// Also the sort key of the type column, so rows sort by the translated text and not by the enum.
QString TransactionTableModel::formatTxType(const TransactionRecord* wtx) const
{
    switch (wtx->type) {
    case TransactionRecord::ReceivedWithAddress:
        return tr("Received with");
    case TransactionRecord::MasternodeReward:
        return tr("Masternode Reward");
    case TransactionRecord::ReceivedFromOther:
        return tr("Received from");
    case TransactionRecord::ReceivedViaVeilmix:
        return tr("Received via Veilmix");
    case TransactionRecord::SentToAddress:
    case TransactionRecord::SentToOther:
        return tr("Sent to");
    case TransactionRecord::PaymentToYourself:
        return tr("Payment to yourself");
    case TransactionRecord::Mined:
        return tr("Mined");
    case TransactionRecord::Minted:
        return tr("Minted");
    case TransactionRecord::VeilmixDenominate:
        return tr("Veilmix Denominate");
    case TransactionRecord::VeilmixCollateralPayment:
        return tr("Veilmix Collateral Payment");
    case TransactionRecord::VeilmixMakeCollateralInputs:
        return tr("Veilmix Make Collateral Inputs");
    case TransactionRecord::VeilmixCreateDenominations:
        return tr("Veilmix Create Denominations");
    case TransactionRecord::VeiledSend:
        return tr("Veiled");
    // Type Other ends here and shows an empty cell.
    default:
        return QString();
    }
}

QVariant TransactionTableModel::txAddressDecoration(const TransactionRecord* wtx) const
{
    switch (wtx->type) {
    case TransactionRecord::Mined:
    case TransactionRecord::Minted:
        return RowIcon(":/icons/tx_mined");
    case TransactionRecord::MasternodeReward:
        return RowIcon(":/icons/tx_mn");
    case TransactionRecord::ReceivedWithAddress:
    case TransactionRecord::ReceivedFromOther:
    case TransactionRecord::ReceivedViaVeilmix:
        return RowIcon(":/icons/tx_input");
    case TransactionRecord::SentToAddress:
    case TransactionRecord::SentToOther:
        return RowIcon(":/icons/tx_output");
    // Covers payments to oneself, the mixing types, veiled sends and Other, where money does not
    // simply come in or go out.
    default:
        return RowIcon(":/icons/tx_inout");
    }
}

// The tooltip form is also the sort key of the address column, so labelled rows sort by label and
// then by address.
QString TransactionTableModel::formatTxToAddress(const TransactionRecord* wtx, bool tooltip) const
{
    QString watchAddress;
    // Left empty for the cell text, as the watch-only column already shows this with its icon.
    if (tooltip)
        watchAddress = wtx->involvesWatchAddress ? QString(" (") + tr("watch-only") + QString(")") : "";

    switch (wtx->type) {
    case TransactionRecord::Mined:
    case TransactionRecord::Minted:
    case TransactionRecord::SentToAddress:
    case TransactionRecord::ReceivedWithAddress:
    case TransactionRecord::MasternodeReward:
    case TransactionRecord::ReceivedViaVeilmix:
        return lookupAddress(wtx->address, tooltip);
    // These rows carry a note in place of an address, so there is nothing to look up in the
    // address book.
    case TransactionRecord::SentToOther:
    case TransactionRecord::ReceivedFromOther:
        return QString::fromStdString(wtx->address) + watchAddress;
    case TransactionRecord::VeiledSend:
        return lookupAddress(wtx->address, tooltip) + watchAddress;
    default:
        return tr("(n/a)") + watchAddress;
    }
}

QVariant TransactionTableModel::addressColor(const TransactionRecord* wtx) const
{
    switch (wtx->type) {
    case TransactionRecord::Mined:
    case TransactionRecord::SentToAddress:
    case TransactionRecord::ReceivedWithAddress:
    case TransactionRecord::MasternodeReward: {
        QString label;
        if (walletModel && walletModel->getAddressTableModel())
            label = walletModel->getAddressTableModel()->labelForAddress(QString::fromStdString(wtx->address));
        // Without an address book the label stays empty too, so the address is shown in the muted
        // colour.
        if (label.isEmpty())
            return COLOR_BAREADDRESS;
        break;
    }
    case TransactionRecord::PaymentToYourself:
        return COLOR_BAREADDRESS;
    // The types not listed, Minted among them, keep the normal text colour whether or not they
    // have a label.
    default:
        break;
    }
    return COLOR_BLACK;
}

QString TransactionTableModel::formatTxAmount(const TransactionRecord* wtx, bool showUnconfirmed, NorvaneUnits::SeparatorStyle separators) const
{
    // Debit is stored as zero or negative, so the sum is the signed amount of the row.
    QString str = NorvaneUnits::format(displayUnit(), wtx->credit + wtx->debit, false, separators);
    // Brackets mark an amount that is not part of the available balance yet. FormattedAmountRole
    // switches them off to get a bare number.
    if (showUnconfirmed && !wtx->status.countsForBalance)
        str = QString("[") + str + QString("]");
    return str;
}

// Returns either a colour or an icon, both valid for the decoration role.
QVariant TransactionTableModel::txStatusDecoration(const TransactionRecord* wtx) const
{
    switch (wtx->status.status) {
    case TransactionStatus::OpenUntilDate:
    case TransactionStatus::OpenForBlocks:
        return COLOR_TX_STATUS_OPENUNTILDATE;
    case TransactionStatus::Offline:
        return COLOR_TX_STATUS_OFFLINE;
    case TransactionStatus::Unconfirmed:
        return RowIcon(":/icons/transaction_0");
    case TransactionStatus::Confirming:
        // Confirming spans 1 to 5 confirmations, so the default case stands for 5.
        switch (wtx->status.depth) {
        case 1:
            return RowIcon(":/icons/transaction_1");
        case 2:
            return RowIcon(":/icons/transaction_2");
        case 3:
            return RowIcon(":/icons/transaction_3");
        case 4:
            return RowIcon(":/icons/transaction_4");
        default:
            return RowIcon(":/icons/transaction_5");
        };
    case TransactionStatus::Confirmed:
        return RowIcon(":/icons/transaction_confirmed");
    case TransactionStatus::Conflicted:
        return RowIcon(":/icons/transaction_conflicted");
    case TransactionStatus::Immature: {
        const int total = wtx->status.depth + wtx->status.maturesIn;
        // Splits the way to maturity into four steps. At depth 50 of 101, 200 / 101 gives 1 and
        // the icon is number 2; at depth 100 it is number 4. The guard keeps a total of 0 from
        // being a divisor.
        const int part = (wtx->status.depth * 4 / (total > 0 ? total : 1)) + 1;
        return RowIcon(QString(":/icons/transaction_%1").arg(part));
    }
    case TransactionStatus::GeneratedUnseen:
    case TransactionStatus::Orphan:
        return RowIcon(":/icons/transaction_0");
    default:
        return COLOR_BLACK;
    }
}

QVariant TransactionTableModel::txWatchonlyDecoration(const TransactionRecord* wtx) const
{
    if (wtx->involvesWatchAddress)
        return RowIcon(":/icons/eye");
    // An empty variant tells the view to draw no icon.
    return QVariant();
}

QString TransactionTableModel::formatTooltip(const TransactionRecord* rec) const
{
    QString tooltip = formatTxStatus(rec) + QString("\n") + formatTxType(rec);
    // The address is added just for these types; the others end after the type text.
    if (rec->type == TransactionRecord::ReceivedFromOther || rec->type == TransactionRecord::SentToOther ||
        rec->type == TransactionRecord::SentToAddress || rec->type == TransactionRecord::ReceivedWithAddress ||
        rec->type == TransactionRecord::MasternodeReward) {
        tooltip += QString(" ") + formatTxToAddress(rec, true);
    }
    return tooltip;
}

QVariant TransactionTableModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return QVariant();
    // index() stored this pointer and refreshed the status at that moment. Apart from the long
    // description, the roles below read the cached record without touching the chain or its locks.
    TransactionRecord* rec = static_cast<TransactionRecord*>(index.internalPointer());

    switch (role) {
    case Qt::DecorationRole:
        switch (index.column()) {
        case Status:
            return txStatusDecoration(rec);
        case Watchonly:
            return txWatchonlyDecoration(rec);
        case ToAddress:
            return txAddressDecoration(rec);
        }
        break;
    case Qt::DisplayRole:
        switch (index.column()) {
        case Date:
            return formatTxDate(rec);
        case Type:
            return formatTxType(rec);
        case ToAddress:
            return formatTxToAddress(rec, false);
        case Amount:
            return formatTxAmount(rec, true, NorvaneUnits::SEPARATORS_ALWAYS);
        }
        break;
    case Qt::EditRole:
        // The sort keys of the columns.
        switch (index.column()) {
        case Status:
            return QString::fromStdString(rec->status.sortKey);
        case Date:
            // The raw time, as the displayed date text would not sort in order of time.
            return (qint64)rec->time;
        case Type:
            return formatTxType(rec);
        case Watchonly:
            return (rec->involvesWatchAddress ? 1 : 0);
        case ToAddress:
            return formatTxToAddress(rec, true);
        case Amount:
            return qint64(rec->credit + rec->debit);
        }
        break;
    case Qt::ToolTipRole:
        return formatTooltip(rec);
    case Qt::TextAlignmentRole:
        return column_alignments[index.column()];
    case Qt::ForegroundRole:
        // Amounts that do not count yet are grey, negative ones red.
        if (!rec->status.countsForBalance && rec->status.status != TransactionStatus::Immature)
            return COLOR_UNCONFIRMED;
        // Comes after the test for amounts that do not count, so an unconfirmed payment of -5 is
        // grey and turns red once it counts.
        if (index.column() == Amount && (rec->credit + rec->debit) < 0)
            return COLOR_NEGATIVE;
        if (index.column() == ToAddress)
            return addressColor(rec);
        return COLOR_BLACK;
    case TypeRole:
        return rec->type;
    case DateRole:
        return QDateTime::fromTime_t(static_cast<uint>(rec->time));
    case WatchonlyRole:
        return rec->involvesWatchAddress;
    case WatchonlyDecorationRole:
        return txWatchonlyDecoration(rec);
    // The one role that waits for cs_main and cs_wallet, so it suits a single row on request and
    // not a pass over many rows.
    case LongDescriptionRole:
        return priv->describe(rec, displayUnit());
    case AddressRole:
        return QString::fromStdString(rec->address);
    // Looks in the address book on each call, which is why the filter proxy asks for it last.
    case LabelRole:
        if (walletModel && walletModel->getAddressTableModel())
            return walletModel->getAddressTableModel()->labelForAddress(QString::fromStdString(rec->address));
        return QString();
    // Signed and unformatted; the filter proxy takes the absolute value itself.
    case AmountRole:
        return qint64(rec->credit + rec->debit);
    case TxIDRole:
        return rec->getTxID();
    case TxHashRole:
        return QString::fromStdString(rec->hash.ToString());
    case ConfirmedRole:
        return rec->status.countsForBalance;
    case FormattedAmountRole:
        return formatTxAmount(rec, false, NorvaneUnits::SEPARATORS_NONE);
    // The filter proxy compares this with Conflicted to hide such rows.
    case StatusRole:
        return rec->status.status;
    }
    return QVariant();
}

QVariant TransactionTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // Vertical headers and sections out of range fall through to an empty variant.
    if (orientation == Qt::Horizontal && section >= 0 && section < columns.size()) {
        if (role == Qt::DisplayRole) {
            return columns[section];
        } else if (role == Qt::TextAlignmentRole) {
            return column_alignments[section];
        } else if (role == Qt::ToolTipRole) {
            switch (section) {
            case Status:
                return tr("Transaction status. Hover over this field to show number of confirmations.");
            case Watchonly:
                return tr("Whether or not a watch-only address is involved in this transaction.");
            case Date:
                return tr("Date and time that the transaction was received.");
            case Type:
                return tr("Type of transaction.");
            case ToAddress:
                return tr("Destination address of transaction.");
            case Amount:
                return tr("Amount removed from or added to balance.");
            }
        }
    }
    return QVariant();
}

QModelIndex TransactionTableModel::index(int row, int column, const QModelIndex& parent) const
{
    // Only the column is checked here; a row out of range comes back from the cache as null and
    // gives an invalid index.
    if (parent.isValid() || column < 0 || column >= columns.length())
        return QModelIndex();
    // Making an index is also what brings the row's status up to date, so views that ask for fresh
    // indexes after a new block see the new state.
    TransactionRecord* data = priv->index(row);
    if (data)
        return createIndex(row, column, data);
    return QModelIndex();
}

void TransactionTableModel::updateDisplayUnit()
{
    updateAmountColumnTitle();
    // Just the amount column depends on the unit. On an empty table both indexes are invalid.
    emit dataChanged(index(0, Amount), index(priv->size() - 1, Amount));
}

void TransactionTableModel::subscribeToCoreSignals()
{
    using namespace std::placeholders;
    // The handlers run on whichever thread raises the signal. The connections are kept because a
    // std::bind result cannot be compared, which leaves them as the means to disconnect later.
    vCoreConnections.push_back(wallet->NotifyTransactionChanged.connect(std::bind(NotifyTransactionChanged, this, _1, _2, _3)));
    vCoreConnections.push_back(wallet->ShowProgress.connect(std::bind(ShowProgress, this, _1, _2)));
}

void TransactionTableModel::unsubscribeFromCoreSignals()
{
    for (boost::signals2::connection& conn : vCoreConnections)
        conn.disconnect();
    // The connections are dead by now; clearing the list lets a later subscription start afresh.
    vCoreConnections.clear();
}
