/*
 * Runs a loose transaction through a fixed series of checks and, in pool mode, adds it to the
 * memory pool and tells the wallets. Both public acceptance functions feed one shared routine,
 * which moves from checks on the transaction alone to instant locks, pool conflicts, coins, fees
 * and finally scripts, and stops at the first refusal. Orphans live in two maps that have to
 * change together, one keyed by the orphan's own hash and one by its parents' hashes. The
 * remaining functions work out confirmation counts, with a fixed bonus depth for transactions
 * whose instant lock has enough signatures.
 */
#include "txaccept.h"

#include "chainparams.h"
#include "coins.h"
#include "flashlock.h"
#include "inputcheck.h"
#include "main.h"
#include "policy.h"
#include "random.h"
#include "script/interpreter.h"
#include "serialize.h"
#include "sync.h"
#include "txmempool.h"
#include "txverify.h"
#include "util.h"
#include "utiltime.h"
#include "validationinterface.h"
#include "validationstate.h"
#include "veilmix.h"

#include <cmath>
#include <string>

std::map<uint256, COrphanTx> mapOrphanTransactions;
// A set in here is not left empty: EraseOrphanTx drops the entry along with its last orphan.
std::map<uint256, std::set<uint256>> mapOrphanTransactionsByPrev;

namespace
{
/** The decaying byte count of recent free transactions; one per acceptance function. */
struct CFreeLimiter {
    CCriticalSection csFreeLimiter;
    // Bytes, decayed only when the next free transaction arrives, so the stored value is as of
    // nLastTime.
    double dFreeCount = 0;
    int64_t nLastTime = 0;
};

enum AcceptMode {
    ACCEPT_TO_POOL,     // every check, then add to the pool
    ACCEPT_INPUTS_ONLY, // no standardness, no scripts, nothing added
};

bool AcceptCommon(AcceptMode mode, CFreeLimiter& limiter, CTxMemPool& pool, CValidationState& state,
                  const CTransaction& tx, bool fLimitFree, bool* pfMissingInputs, bool fRejectInsaneFee,
                  bool fSkipFees, bool fMixingBroadcast)
{
    const char* pszName = mode == ACCEPT_TO_POOL ? "AcceptToMemoryPool" : "AcceptableInputs";
    // Standardness applies only in pool mode, and there only on networks that require it.
    const bool fStandard = mode == ACCEPT_TO_POOL && Params().RequireStandard();
    // Cleared before the first check, so that every early return leaves the caller a defined
    // value.
    if (pfMissingInputs)
        *pfMissingInputs = false;

    if (!CheckTransaction(tx, state))
        return error("%s: : CheckTransaction failed", pszName);

    if (tx.IsCoinBase())
        return state.DoS(100, error("%s: : coinbase as individual tx", pszName), REJECT_BROKEN_RULE, "coinbase");

    if (mode == ACCEPT_TO_POOL && tx.IsCoinStake())
        return state.DoS(100, error("%s: coinstake as individual tx", pszName), REJECT_BROKEN_RULE, "coinstake");

    std::string reason;
    if (fStandard && !IsStandardTx(tx, reason))
        return state.DoS(0, error("%s : nonstandard transaction: %s", pszName, reason), REJECT_POLICY, reason);

    // A transaction already in the pool is refused with state untouched, so the sender is not
    // blamed for a repeat.
    const uint256 hash = tx.GetHash();
    if (pool.exists(hash))
        return false;

    {
        LOCK(cs_flashlock);
        for (const CTxIn& in : tx.vin) {
            std::map<COutPoint, uint256>::const_iterator it = mapLockedInputs.find(in.prevout);
            // A lock held by this same transaction is no conflict; only an outpoint locked to a
            // different hash refuses it.
            if (it != mapLockedInputs.end() && it->second != hash)
                return state.DoS(0, error("%s : conflicts with existing transaction lock: %s", pszName, hash.ToString()),
                                 REJECT_BROKEN_RULE, "tx-lock-conflict");
        }
    }

    // No replacement: an outpoint a pool transaction spends is taken.
    {
        LOCK(pool.cs);
        for (const CTxIn& in : tx.vin) {
            if (pool.mapNextTx.count(in.prevout))
                return false;
        }
    }

    // The cache starts on an empty base and is pointed at the pool and tip only inside the block
    // below. Each way out of that block sets the base back to viewDummy, because viewMemPool is
    // destroyed there and the cache would otherwise keep a dangling reference.
    CCoinsView viewDummy;
    CCoinsViewCache view(&viewDummy);
    CAmount nValueIn = 0;
    {
        LOCK(pool.cs);
        CCoinsViewMemPool viewMemPool(pcoinsTip, pool);
        view.SetBackend(viewMemPool);

        if (view.HaveCoins(hash)) {
            view.SetBackend(viewDummy);
            return false;
        }

        for (const CTxIn& in : tx.vin) {
            // An unknown parent may still arrive, so this case is reported apart from the next
            // one, where the parents are known but an output is already spent.
            if (!view.HaveCoins(in.prevout.hash)) {
                if (pfMissingInputs)
                    *pfMissingInputs = true;
                view.SetBackend(viewDummy);
                return false;
            }
        }

        if (!view.HaveInputs(tx)) {
            view.SetBackend(viewDummy);
            return state.Invalid(error("%s : inputs already spent", pszName), REJECT_DUPLICATE,
                                 "bad-txns-inputs-spent");
        }

        // Read now, so the cache keeps them once the pool's view is gone and its lock released.
        view.GetBestBlock();
        nValueIn = view.GetValueIn(tx);

        view.SetBackend(viewDummy);
    }

    if (fStandard && !AreInputsStandard(tx, view))
        return error("%s: : nonstandard transaction input", pszName);

    // The P2SH count needs the spent outputs, hence its place after the coins are loaded. A total
    // of exactly 4000 passes and 4001 is refused.
    const unsigned int nSigOps = GetLegacySigOpCount(tx) + GetP2SHSigOpCount(tx, view);
    if (nSigOps > MAX_TX_SIGOPS)
        return state.DoS(0, error("%s : too many sigops %s, %d > %d", pszName, hash.ToString(), nSigOps,
                                  MAX_TX_SIGOPS),
                         REJECT_POLICY, "bad-txns-too-many-sigops");

    const CAmount nValueOut = tx.GetValueOut();
    const CAmount nFees = nValueIn - nValueOut;
    const double dPriority = view.GetPriority(tx, chainActive.Height());

    // Built in both modes, since the fee rules below take the transaction size from it. The
    // priority stored is the one at the current tip height.
    CTxMemPoolEntry entry(tx, nFees, GetTime(), dPriority, chainActive.Height());
    const unsigned int nSize = entry.GetTxSize();

    // Mixing transactions bypass the fee rules of the other branch and have their hash credited
    // with priority 1000 and a fee of 0.1 coin. The upper fee limit further down still applies to
    // them.
    if (fMixingBroadcast) {
        mempool.PrioritiseTransaction(hash, hash.ToString(), 1000, 0.1 * COIN);
    } else if (!fSkipFees) {
        const CAmount txMinFee = GetMinRelayFee(tx, nSize, true);
        if (fLimitFree && nFees < txMinFee)
            return state.DoS(0, error("%s : not enough fees %s, %d < %d", pszName, hash.ToString(), nFees, txMinFee),
                             REJECT_LOW_FEE, "insufficient fee");

        // Priority is measured here at the height of the next block, tip + 1, and has to exceed
        // the threshold; equal is not enough.
        if (GetBoolArg("-relaypriority", true) && nFees < ::minRelayTxFee.GetFee(nSize) &&
            !(view.GetPriority(tx, chainActive.Height() + 1) > FREE_PRIORITY_THRESHOLD))
            return state.DoS(0, false, REJECT_LOW_FEE, "insufficient priority");

        // Free transactions are rate limited so that a flood of them costs the sender something.
        if (fLimitFree && nFees < ::minRelayTxFee.GetFee(nSize)) {
            const int64_t nNow = GetTime();
            LOCK(limiter.csFreeLimiter);
            // Each second keeps 599/600 of the count, so 150,000 bytes shrink to about 55,000
            // after 600 seconds without free transactions.
            limiter.dFreeCount *= std::pow(1.0 - 1.0 / 600.0, (double)(nNow - limiter.nLastTime));
            limiter.nLastTime = nNow;
            // With the default of 15 the limit is 15 * 10 * 1000 = 150,000 bytes. The size of the
            // new transaction is not part of the test: at 149,000 a transaction of 5,000 bytes
            // still passes and leaves 154,000, and the next one has to wait for the decay.
            if (limiter.dFreeCount >= GetArg("-limitfreerelay", 15) * 10 * 1000)
                return state.DoS(0, error("%s : free transaction rejected by rate limiter", pszName),
                                 REJECT_LOW_FEE, "rate limited free transaction");
            LogPrint("mempool", "Rate limit dFreeCount: %g => %g\n", limiter.dFreeCount,
                     limiter.dFreeCount + nSize);
            // Charged before the script checks, so a free transaction that fails them still uses
            // up allowance.
            limiter.dFreeCount += nSize;
        }
    }

    if (fRejectInsaneFee && nFees > ::minRelayTxFee.GetFee(nSize) * 10000)
        return error("%s: : insane fees %s, %d > %d", pszName, hash.ToString(), nFees,
                     ::minRelayTxFee.GetFee(nSize) * 10000);

    // The fourth argument turns script checks off here. Returning at this point keeps the pool and
    // the wallets out of the inputs-only mode.
    if (mode == ACCEPT_INPUTS_ONLY) {
        if (!CheckInputs(tx, state, view, false, STANDARD_VERIFY_FLAGS, true))
            return error("%s: : ConnectInputs failed %s", pszName, hash.ToString());
        return true;
    }

    // Scripts come after the fee rules because they cost the most work. A transaction that fails
    // the standard flags is refused here, so a failure in the second pass means the mandatory
    // flags rejected something the standard ones let through.
    if (!CheckInputs(tx, state, view, true, STANDARD_VERIFY_FLAGS, true))
        return error("%s: : ConnectInputs failed %s", pszName, hash.ToString());

    // A script that fails only the policy flags above must still pass the consensus ones.
    if (!CheckInputs(tx, state, view, true, MANDATORY_VERIFY_FLAGS, true))
        return error("%s: : BUG! PLEASE REPORT THIS! ConnectInputs failed against MANDATORY but not STANDARD flags %s",
                     pszName, hash.ToString());

    // The entry goes in first, so wallets that react to the signal find the transaction in the
    // pool. The null pointer says that it comes from no block.
    pool.addUnchecked(hash, entry);
    SyncWithWallets(tx, nullptr);
    return true;
}
} // namespace

bool AcceptToMemoryPool(CTxMemPool& pool, CValidationState& state, const CTransaction& tx, bool fLimitFree,
                        bool* pfMissingInputs, bool fRejectInsaneFee, bool ignoreFees)
{
    // Static, so the count lasts between calls, and separate from the one in AcceptableInputs, so
    // neither function uses up the other's allowance.
    static CFreeLimiter limiter;
    // Mixing transactions are recognised by their hash in the broadcast map, whereas
    // AcceptableInputs takes the caller's word through isVMTX.
    const bool fMixingBroadcast = mapVeilmixBroadcastTxes.count(tx.GetHash()) != 0;
    return AcceptCommon(ACCEPT_TO_POOL, limiter, pool, state, tx, fLimitFree, pfMissingInputs, fRejectInsaneFee,
                        ignoreFees, fMixingBroadcast);
}

bool AcceptableInputs(CTxMemPool& pool, CValidationState& state, const CTransaction& tx, bool fLimitFree,
                      bool* pfMissingInputs, bool fRejectInsaneFee, bool isVMTX)
{
    static CFreeLimiter limiter;
    return AcceptCommon(ACCEPT_INPUTS_ONLY, limiter, pool, state, tx, fLimitFree, pfMissingInputs, fRejectInsaneFee,
                        false, isVMTX);
}

bool AddOrphanTx(const CTransaction& tx, NodeId peer)
{
    const uint256 hash = tx.GetHash();
    // The first sender stays on record: a second peer offering the same orphan does not replace
    // fromPeer, which EraseOrphansFor relies on.
    if (mapOrphanTransactions.count(hash))
        return false;

    // A large orphan could be used to fill memory with data that may never be connected.
    const unsigned int sz = ::GetSerializeSize(tx, SER_NETWORK, CTransaction::CURRENT_VERSION);
    if (sz > MAX_ORPHAN_TX_SIZE) {
        LogPrint("mempool", "ignoring large orphan tx (size: %u, hash: %s)\n", sz, hash.ToString());
        return false;
    }

    mapOrphanTransactions[hash].tx = tx;
    mapOrphanTransactions[hash].fromPeer = peer;
    // Two inputs that spend the same parent give one index entry, because the hashes are kept in a
    // set.
    for (const CTxIn& txin : tx.vin)
        mapOrphanTransactionsByPrev[txin.prevout.hash].insert(hash);

    LogPrint("mempool", "stored orphan tx %s (mapsz %u prevsz %u)\n", hash.ToString(), mapOrphanTransactions.size(),
             mapOrphanTransactionsByPrev.size());
    return true;
}

void EraseOrphanTx(const uint256& hash)
{
    std::map<uint256, COrphanTx>::iterator it = mapOrphanTransactions.find(hash);
    if (it == mapOrphanTransactions.end())
        return;
    for (const CTxIn& txin : it->second.tx.vin) {
        std::map<uint256, std::set<uint256>>::iterator itPrev = mapOrphanTransactionsByPrev.find(txin.prevout.hash);
        // Happens when two inputs share a parent: the first may have emptied and removed the set
        // already.
        if (itPrev == mapOrphanTransactionsByPrev.end())
            continue;
        itPrev->second.erase(hash);
        if (itPrev->second.empty())
            mapOrphanTransactionsByPrev.erase(itPrev);
    }
    // Has to come last. Callers pass the map's own key as hash, and that reference dies with the
    // entry, as does the transaction being looped over.
    mapOrphanTransactions.erase(it);
}

void EraseOrphansFor(NodeId peer)
{
    int nErased = 0;
    std::map<uint256, COrphanTx>::iterator iter = mapOrphanTransactions.begin();
    while (iter != mapOrphanTransactions.end()) {
        // The iterator moves on before the erase, which invalidates only the iterator to the
        // removed element.
        std::map<uint256, COrphanTx>::iterator maybeErase = iter++;
        if (maybeErase->second.fromPeer == peer) {
            EraseOrphanTx(maybeErase->first);
            ++nErased;
        }
    }
    if (nErased > 0)
        LogPrint("mempool", "Erased %d orphan tx from peer %d\n", nErased, peer);
}

unsigned int LimitOrphanTxSize(unsigned int nMaxOrphans)
{
    unsigned int nEvicted = 0;
    while (mapOrphanTransactions.size() > nMaxOrphans) {
        // Evicts the first orphan at or above a random hash and wraps round to the lowest. With
        // keys 10, 20 and 30, a draw of 25 evicts 30 and a draw of 35 evicts 10. The loop
        // condition guarantees a non-empty map, so begin() can be dereferenced.
        const uint256 randomhash = GetRandHash();
        std::map<uint256, COrphanTx>::iterator it = mapOrphanTransactions.lower_bound(randomhash);
        if (it == mapOrphanTransactions.end())
            it = mapOrphanTransactions.begin();
        EraseOrphanTx(it->first);
        ++nEvicted;
    }
    return nEvicted;
}

int GetInputAge(const CTxIn& vin)
{
    CCoinsView viewDummy;
    CCoinsViewCache view(&viewDummy);
    LOCK(mempool.cs);
    CCoinsViewMemPool viewMempool(pcoinsTip, mempool);
    view.SetBackend(viewMempool);

    const CCoins* coins = view.AccessCoins(vin.prevout.hash);
    int nAge = -1;
    // A coin in the tip block has age 1: with the tip at 100, a coin from height 98 gives 101 - 98
    // = 3.
    if (coins != nullptr && chainActive.Tip() != nullptr)
        nAge = (chainActive.Tip()->nHeight + 1) - coins->nHeight;
    view.SetBackend(viewDummy);
    return nAge;
}

// Complete means at least six signatures. The lock is held across both the lookup and the count.
static bool HasCompleteLock(const uint256& nTXHash)
{
    LOCK(cs_flashlock);
    std::map<uint256, CTransactionLock>::const_iterator it = mapTxLocks.find(nTXHash);
    return it != mapTxLocks.end() && it->second.CountSignatures() > 5;
}

int GetInputAgeFL(const uint256& nTXHash, const CTxIn& vin)
{
    int nAge = GetInputAge(vin);
    // Unknown inputs (-1) and pool inputs (negative) both count as depth 0, so a complete lock
    // gives them exactly nFlashlockDepth.
    if (nAge < 0)
        nAge = 0;
    // Beyond 5 blocks the instant lock is not consulted, and -1 then means no lock-based count,
    // the same answer as for an incomplete lock.
    if (nAge > 5)
        return -1;
    if (HasCompleteLock(nTXHash))
        return nFlashlockDepth + nAge;
    return -1;
}

int GetFLConfirmations(const uint256& nTXHash)
{
    if (HasCompleteLock(nTXHash))
        return nFlashlockDepth;
    return 0;
}
