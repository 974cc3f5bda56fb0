/*
 * Keeps unconfirmed transactions in mapTx and, in step with it, mapNextTx, which maps each spent
 * outpoint to the pool transaction spending it. addUnchecked fills both maps and remove empties
 * both; the block and reorganisation handlers all end in remove, so the size total and update
 * counter are maintained in one place. mapNextTx holds raw pointers into mapTx entries, which
 * works because std::map never moves its nodes, but an entry's index records must go before the
 * entry does. Methods call each other with cs already held, so they rely on the lock being
 * recursive. check replays the pool over a coins copy to prove the maps agree.
 */
#include "txmempool.h"

#include "chainparams.h"
#include "clientversion.h"
#include "fees.h"
#include "inputcheck.h"
#include "streams.h"
#include "undo.h"
#include "util.h"
#include "utilmoneystr.h"
#include "validationstate.h"
#include "version.h"

#include <cassert>
#include <deque>
#include <exception>

namespace {
/** Version a reader must have to read the fee-estimates file this node writes. */
const int FEE_ESTIMATES_VERSION_REQUIRED = 120000;
/** Height at which check() applies pool transactions to its copy of the coins. */
const int CHECK_APPLY_HEIGHT = 1000000;
} // namespace

CTxMemPoolEntry::CTxMemPoolEntry()
    : nFee(0), nTxSize(0), nModSize(0), nTime(0), dPriority(0.0), nHeight(MEMPOOL_HEIGHT)
{
}

CTxMemPoolEntry::CTxMemPoolEntry(const CTransaction& _tx, const CAmount& _nFee, int64_t _nTime, double _dPriority,
                                 unsigned int _nHeight)
    : tx(_tx), nFee(_nFee), nTime(_nTime), dPriority(_dPriority), nHeight(_nHeight)
{
    // The serialized size comes first because the modified size is derived from it.
    nTxSize = ::GetSerializeSize(tx, SER_NETWORK, PROTOCOL_VERSION);
    nModSize = tx.CalculateModifiedSize(nTxSize);
}

// Coin age grows linearly: value times blocks waited, per byte of modified size. With dPriority 0,
// entry height 100, outputs plus fee 1000 and modified size 200, height 110 gives 10 * 1000 / 200
// = 50, and height 98 gives -10.
double CTxMemPoolEntry::GetPriority(unsigned int currentHeight) const
{
    // A default-constructed entry has modified size 0; returning early avoids dividing by it.
    if (nModSize == 0) return dPriority;
    const CAmount nValueIn = tx.GetValueOut() + nFee;
    // Both heights are unsigned, so they are widened to signed before subtracting; otherwise a
    // lower current height would wrap to a huge positive count.
    const double dBlocks = (double)((int64_t)currentHeight - (int64_t)nHeight);
    return dPriority + dBlocks * (double)nValueIn / (double)nModSize;
}

CTxMemPool::CTxMemPool(const CFeeRate& _minRelayFee)
    : fSanityCheck(false), nTransactionsUpdated(0),
      minerPolicyEstimator(new CMinerPolicyEstimator(DEFAULT_FEE_ESTIMATE_BUCKETS)),
      minReasonableRelayFee(_minRelayFee), totalTxSize(0)
{
}

// Defaulted here and not in the header because unique_ptr needs the complete CMinerPolicyEstimator
// to delete it, and the header only forward-declares that class.
CTxMemPool::~CTxMemPool() = default;

void CTxMemPool::pruneSpent(const uint256& hashTx, CCoins& coins) const
{
    LOCK(cs);
    // Relies on outpoints sorting by hash and then by index: the spends of hashTx form one
    // contiguous run starting at or after index 0, so the walk can stop at the first other hash.
    std::map<COutPoint, CInPoint>::const_iterator it = mapNextTx.lower_bound(COutPoint(hashTx, 0));
    for (; it != mapNextTx.end() && it->first.hash == hashTx; ++it)
        coins.Spend(it->first.n);
}

// The counter moves on each add and each removal, so a caller can compare two readings to learn
// whether the pool changed in between.
unsigned int CTxMemPool::GetTransactionsUpdated() const
{
    LOCK(cs);
    return nTransactionsUpdated;
}

void CTxMemPool::AddTransactionsUpdated(unsigned int n)
{
    LOCK(cs);
    nTransactionsUpdated += n;
}

bool CTxMemPool::addUnchecked(const uint256& hash, const CTxMemPoolEntry& entry)
{
    LOCK(cs);
    std::map<uint256, CTxMemPoolEntry>::iterator it = mapTx.find(hash);
    if (it != mapTx.end()) {
        // Replacing: the old entry's size and input index go first, so nothing counts twice.
        const CTransaction& txOld = it->second.GetTx();
        // This must run before the entry is overwritten, since txOld refers to the stored
        // transaction and its old inputs would be lost. The pointer test spares an outpoint that
        // has since been indexed for another transaction.
        for (const CTxIn& txin : txOld.vin) {
            std::map<COutPoint, CInPoint>::iterator itNext = mapNextTx.find(txin.prevout);
            if (itNext != mapNextTx.end() && itNext->second.ptx == &txOld) mapNextTx.erase(itNext);
        }
        totalTxSize -= it->second.GetTxSize();
        it->second = entry;
    } else {
        it = mapTx.insert(std::make_pair(hash, entry)).first;
    }
    // The pointers indexed below must be to the copy stored in mapTx, not to the caller's entry,
    // which may be gone once this returns.
    const CTransaction& tx = it->second.GetTx();
    for (unsigned int i = 0; i < tx.vin.size(); i++)
        mapNextTx[tx.vin[i].prevout] = CInPoint(&tx, i);
    nTransactionsUpdated++;
    totalTxSize += entry.GetTxSize();
    return true;
}

// Works breadth-first through a queue of ids. Ids are queued, not references, because entries are
// erased along the way; origTx may itself live in the pool, so it is not read once the loop has
// started.
void CTxMemPool::remove(const CTransaction& origTx, std::list<CTransaction>& removed, bool fRecursive)
{
    LOCK(cs);
    std::deque<uint256> txToRemove;
    txToRemove.push_back(origTx.GetHash());
    if (fRecursive && !mapTx.count(origTx.GetHash())) {
        // A transaction that already left the pool (it was in a disconnected block) still takes
        // its pool children with it.
        for (unsigned int i = 0; i < origTx.vout.size(); i++) {
            std::map<COutPoint, CInPoint>::const_iterator it = mapNextTx.find(COutPoint(origTx.GetHash(), i));
            if (it == mapNextTx.end()) continue;
            txToRemove.push_back(it->second.ptx->GetHash());
        }
    }
    while (!txToRemove.empty()) {
        const uint256 hash = txToRemove.front();
        txToRemove.pop_front();
        std::map<uint256, CTxMemPoolEntry>::iterator itTx = mapTx.find(hash);
        // Covers an origTx that is not in the pool and a descendant queued more than once, for
        // example a child spending two outputs of the same parent: the second visit finds nothing
        // and nothing is subtracted twice.
        if (itTx == mapTx.end()) continue;
        const CTransaction& tx = itTx->second.GetTx();
        // Children are found through mapNextTx, where their own inputs are indexed, so they must
        // be queued while those records still exist; each child's records go only when its own
        // turn comes.
        if (fRecursive) {
            for (unsigned int i = 0; i < tx.vout.size(); i++) {
                std::map<COutPoint, CInPoint>::const_iterator it = mapNextTx.find(COutPoint(hash, i));
                if (it == mapNextTx.end()) continue;
                txToRemove.push_back(it->second.ptx->GetHash());
            }
        }
        for (const CTxIn& txin : tx.vin) {
            // Only the index entries that are this transaction's own.
            std::map<COutPoint, CInPoint>::iterator itNext = mapNextTx.find(txin.prevout);
            if (itNext != mapNextTx.end() && itNext->second.ptx == &tx) mapNextTx.erase(itNext);
        }
        // tx is a reference into the entry, so the copy and the size subtraction have to precede
        // the erase.
        removed.push_back(tx);
        totalTxSize -= itTx->second.GetTxSize();
        mapTx.erase(itTx);
        nTransactionsUpdated++;
    }
}

void CTxMemPool::removeCoinbaseSpends(const CCoinsViewCache* pcoins, unsigned int nMemPoolHeight,
                                      std::list<CTransaction>* premoved)
{
    LOCK(cs);
    const unsigned int nMaturity = (unsigned int)Params().CoinbaseMaturity();
    // Candidates are copied first and removed afterwards, because remove erases from mapTx,
    // possibly several entries at once, and would invalidate the iterator of this scan.
    std::list<CTransaction> transactionsToRemove;
    for (std::map<uint256, CTxMemPoolEntry>::const_iterator it = mapTx.begin(); it != mapTx.end(); ++it) {
        const CTransaction& tx = it->second.GetTx();
        for (const CTxIn& txin : tx.vin) {
            // An input from a pool parent has no confirmed coins to look up. If that parent has to
            // go, the recursive removal takes this transaction too.
            if (mapTx.count(txin.prevout.hash)) continue;
            const CCoins* coins = pcoins->AccessCoins(txin.prevout.hash);
            if (fSanityCheck) assert(coins);
            // Maturity counts from the height being disconnected. If the maturity were 100, a
            // coinbase at height 500 would be immature at nMemPoolHeight 580 (80 < 100) and
            // spendable at 600.
            if (!coins || ((coins->fCoinBase || coins->fCoinStake) &&
                           nMemPoolHeight - (unsigned int)coins->nHeight < nMaturity)) {
                transactionsToRemove.push_back(tx);
                // One bad input is enough; going on could list the same transaction twice.
                break;
            }
        }
    }
    for (const CTransaction& tx : transactionsToRemove) {
        std::list<CTransaction> removed;
        // The transaction may already have left as a descendant of an earlier candidate; remove
        // then skips it.
        remove(tx, removed, true);
        if (premoved)
            premoved->splice(premoved->end(), removed);
    }
}

void CTxMemPool::removeConflicts(const CTransaction& tx, std::list<CTransaction>& removed)
{
    LOCK(cs);
    for (const CTxIn& txin : tx.vin) {
        // Looked up afresh for each input, since removing one conflict may also have cleared the
        // records for later inputs. txConflict refers into the pool and must not be used after the
        // remove call.
        std::map<COutPoint, CInPoint>::const_iterator it = mapNextTx.find(txin.prevout);
        if (it == mapNextTx.end()) continue;
        const CTransaction& txConflict = *it->second.ptx;
        if (txConflict != tx) remove(txConflict, removed, true);
    }
}

void CTxMemPool::removeForBlock(const std::vector<CTransaction>& vtx, unsigned int nBlockHeight,
                                std::list<CTransaction>& conflicts)
{
    LOCK(cs);
    // Entries are copied out before any removal, because the estimator needs their recorded
    // details and the loop below erases them.
    std::vector<CTxMemPoolEntry> entries;
    for (const CTransaction& tx : vtx) {
        std::map<uint256, CTxMemPoolEntry>::const_iterator it = mapTx.find(tx.GetHash());
        if (it != mapTx.end()) entries.push_back(it->second);
    }
    minerPolicyEstimator->seenBlock(entries, nBlockHeight, minReasonableRelayFee);
    for (const CTransaction& tx : vtx) {
        std::list<CTransaction> dummy;
        // Not recursive: children of a confirmed transaction stay valid, as their inputs now come
        // from the chain. Removing tx first also clears its own index records, so what
        // removeConflicts finds afterwards belongs to other spenders of the same outpoints.
        remove(tx, dummy, false);
        removeConflicts(tx, conflicts);
        // Runs for each transaction of the block, in the pool or not, so adjustments made for one
        // that never arrived here are dropped as well.
        ClearPrioritisation(tx.GetHash());
    }
}

void CTxMemPool::check(const CCoinsViewCache* pcoins) const
{
    if (!fSanityCheck) return;

    // The lock is taken before the sizes are read for the log line, not after as it could be.
    LOCK(cs);
    LogPrint("mempool", "Checking mempool with %u transactions and %u inputs\n", (unsigned int)mapTx.size(),
             (unsigned int)mapNextTx.size());

    uint64_t checkTotal = 0;

    // Reads through the copy fill pcoins's cache, which is why the const view is taken as mutable.
    CCoinsViewCache mempoolDuplicate(const_cast<CCoinsViewCache*>(pcoins));
    std::list<const CTxMemPoolEntry*> waitingOnDependants;
    for (std::map<uint256, CTxMemPoolEntry>::const_iterator it = mapTx.begin(); it != mapTx.end(); ++it) {
        unsigned int i = 0;
        checkTotal += it->second.GetTxSize();
        const CTransaction& tx = it->second.GetTx();
        bool fDependsWait = false;
        for (const CTxIn& txin : tx.vin) {
            std::map<uint256, CTxMemPoolEntry>::const_iterator it2 = mapTx.find(txin.prevout.hash);
            if (it2 != mapTx.end()) {
                const CTransaction& tx2 = it2->second.GetTx();
                // A parent in the pool must really have the output that is spent.
                assert(tx2.vout.size() > txin.prevout.n && !tx2.vout[txin.prevout.n].IsNull());
                fDependsWait = true;
            } else {
                const CCoins* coins = pcoins->AccessCoins(txin.prevout.hash);
                assert(coins && coins->IsAvailable(txin.prevout.n));
            }
            std::map<COutPoint, CInPoint>::const_iterator it3 = mapNextTx.find(txin.prevout);
            assert(it3 != mapNextTx.end());
            // Compares addresses, not contents: the index must point at this very entry. Two pool
            // transactions spending one outpoint would fail here, as the index holds a single
            // spender.
            assert(it3->second.ptx == &tx);
            assert(it3->second.n == i);
            i++;
        }
        // Map order is by hash, not by dependency, so a transaction with a pool parent waits until
        // the parent's outputs are in the scratch view. The others can be applied at once.
        if (fDependsWait) {
            waitingOnDependants.push_back(&it->second);
        } else {
            CValidationState state;
            CTxUndo undo;
            assert(CheckInputs(tx, state, mempoolDuplicate, false, 0, false, NULL));
            UpdateCoins(tx, state, mempoolDuplicate, undo, CHECK_APPLY_HEIGHT);
        }
    }
    unsigned int stepsSinceLastRemove = 0;
    while (!waitingOnDependants.empty()) {
        const CTxMemPoolEntry* entry = waitingOnDependants.front();
        waitingOnDependants.pop_front();
        CValidationState state;
        if (!mempoolDuplicate.HaveInputs(entry->GetTx())) {
            waitingOnDependants.push_back(entry);
            stepsSinceLastRemove++;
            // Fails after a full round without progress. With three entries waiting and none
            // ready, the count reaches 3 while the queue still holds 3, so the assertion trips;
            // this catches missing inputs and cycles instead of looping forever.
            assert(stepsSinceLastRemove < waitingOnDependants.size());
        } else {
            assert(CheckInputs(entry->GetTx(), state, mempoolDuplicate, false, 0, false, NULL));
            CTxUndo undo;
            UpdateCoins(entry->GetTx(), state, mempoolDuplicate, undo, CHECK_APPLY_HEIGHT);
            // Applying one transaction may supply inputs to any that still wait, so the round
            // starts again.
            stepsSinceLastRemove = 0;
        }
    }
    // The reverse direction: the first loop showed that each input is indexed, this one shows that
    // no index record is stale or points outside the pool.
    for (std::map<COutPoint, CInPoint>::const_iterator it = mapNextTx.begin(); it != mapNextTx.end(); ++it) {
        const uint256 hash = it->second.ptx->GetHash();
        std::map<uint256, CTxMemPoolEntry>::const_iterator it2 = mapTx.find(hash);
        assert(it2 != mapTx.end());
        const CTransaction& tx = it2->second.GetTx();
        assert(&tx == it->second.ptx);
        assert(tx.vin.size() > it->second.n);
        assert(it->first == it->second.ptx->vin[it->second.n].prevout);
    }

    assert(totalTxSize == checkTotal);
}

void CTxMemPool::queryHashes(std::vector<uint256>& vtxid) const
{
    vtxid.clear();

    LOCK(cs);
    vtxid.reserve(mapTx.size());
    for (std::map<uint256, CTxMemPoolEntry>::const_iterator mi = mapTx.begin(); mi != mapTx.end(); ++mi)
        vtxid.push_back(mi->first);
}

bool CTxMemPool::lookup(const uint256& hash, CTransaction& result) const
{
    LOCK(cs);
    std::map<uint256, CTxMemPoolEntry>::const_iterator i = mapTx.find(hash);
    if (i == mapTx.end()) return false;
    // Copied under the lock, so the caller's transaction stays usable after the entry leaves the
    // pool.
    result = i->second.GetTx();
    return true;
}

CFeeRate CTxMemPool::estimateFee(int nBlocks) const
{
    LOCK(cs);
    // The estimator is guarded by the pool's own lock, as its other uses here are.
    return minerPolicyEstimator->estimateFee(nBlocks);
}

double CTxMemPool::estimatePriority(int nBlocks) const
{
    LOCK(cs);
    return minerPolicyEstimator->estimatePriority(nBlocks);
}

bool CTxMemPool::WriteFeeEstimates(CAutoFile& fileout) const
{
    try {
        LOCK(cs);
        // The reader expects this order: the version required to read, the version that wrote,
        // then the estimator data.
        fileout << FEE_ESTIMATES_VERSION_REQUIRED;
        fileout << CLIENT_VERSION;
        minerPolicyEstimator->Write(fileout);
    } catch (const std::exception&) {
        LogPrintf("CTxMemPool::WriteFeeEstimates() : unable to write policy estimator data (non-fatal)");
        return false;
    }
    return true;
}

bool CTxMemPool::ReadFeeEstimates(CAutoFile& filein)
{
    try {
        int nVersionRequired, nVersionThatWrote;
        filein >> nVersionRequired >> nVersionThatWrote;
        // Tested before the estimator is touched, so a file in a newer format is refused without
        // being parsed. The writer's version is read only to move past it.
        if (nVersionRequired > CLIENT_VERSION)
            return error("CTxMemPool::ReadFeeEstimates() : up-version (%d) fee estimate file", nVersionRequired);

        LOCK(cs);
        minerPolicyEstimator->Read(filein, minReasonableRelayFee);
    } catch (const std::exception&) {
        LogPrintf("CTxMemPool::ReadFeeEstimates() : unable to read policy estimator data (non-fatal)");
        return false;
    }
    return true;
}

void CTxMemPool::PrioritiseTransaction(const uint256& hash, const std::string& strHash, double dPriorityDelta,
                                       const CAmount& nFeeDelta)
{
    {
        LOCK(cs);
        // Creates a zero pair on first use, so repeated calls add up: fee deltas of 500 and then
        // -200 leave 300.
        std::pair<double, CAmount>& deltas = mapDeltas[hash];
        deltas.first += dPriorityDelta;
        deltas.second += nFeeDelta;
    }
    LogPrintf("PrioritiseTransaction: %s priority += %f, fee += %d\n", strHash, dPriorityDelta,
              FormatMoney(nFeeDelta));
}

void CTxMemPool::ApplyDeltas(const uint256& hash, double& dPriorityDelta, CAmount& nFeeDelta) const
{
    LOCK(cs);
    std::map<uint256, std::pair<double, CAmount>>::const_iterator pos = mapDeltas.find(hash);
    if (pos == mapDeltas.end()) return;
    const std::pair<double, CAmount>& deltas = pos->second;
    // Adds to the caller's values and does not overwrite them, so the caller must initialise both.
    dPriorityDelta += deltas.first;
    nFeeDelta += deltas.second;
}

void CTxMemPool::ClearPrioritisation(const uint256& hash)
{
    LOCK(cs);
    mapDeltas.erase(hash);
}

CCoinsViewMemPool::CCoinsViewMemPool(CCoinsView* baseIn, CTxMemPool& mempoolIn)
    : CCoinsViewBacked(baseIn), mempool(mempoolIn)
{
}

bool CCoinsViewMemPool::GetCoins(const uint256& txid, CCoins& coins) const
{
    // The pool first: a pruned record below must not hide a pool transaction's outputs.
    CTransaction tx;
    if (mempool.lookup(txid, tx)) {
        coins = CCoins(tx, MEMPOOL_HEIGHT);
        return true;
    }
    // lookup has released the pool's lock by now, so the backing view is read without holding it.
    // coins may have been filled even when the result is false for a pruned record.
    return base->GetCoins(txid, coins) && !coins.IsPruned();
}

bool CCoinsViewMemPool::HaveCoins(const uint256& txid) const
{
    return mempool.exists(txid) || base->HaveCoins(txid);
}
