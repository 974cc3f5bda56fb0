/*
 * Judges a transaction by its own contents and by the lock-time clock, and counts its signature
 * operations. CheckTransaction consults no coins, so passing it does not show that the inputs
 * exist or are unspent. CheckFinalTx picks the height and time for the next block and hands them
 * to IsFinalTx, which decides. The two signature-operation counts cover different scripts:
 * GetP2SHSigOpCount looks up spent outputs in the coins view, GetLegacySigOpCount reads the
 * transaction alone.
 */
#include "txverify.h"

#include "chain.h"
#include "chainparams.h"
#include "coins.h"
#include "main.h"
#include "primitives/transaction.h"
#include "serialize.h"
#include "timedata.h"
#include "util.h"
#include "validationstate.h"
#include "version.h"

#include <limits>
#include <set>




namespace {
int TipHeight()
{
    return chainActive.Height();
}

// Before the first block is connected there is no tip to take a median from.
int64_t TipMedianTimePast()
{
    if (chainActive.Tip()) return chainActive.Tip()->GetMedianTimePast();
    return GetAdjustedTime();
}
} // namespace

CAmount MaxMoneyOut()
{
    return Params().MaxMoneyOut();
}

bool MoneyRange(const CAmount& nValue)
{
    return nValue >= 0 && nValue <= MaxMoneyOut();
}

bool CheckTransaction(const CTransaction& tx, CValidationState& state)
{
    if (tx.vin.empty())
        return state.Penalize(10, error("CheckTransaction() : vin empty"), REJECT_BROKEN_RULE, "bad-txns-vin-empty");
    if (tx.vout.empty())
        return state.Penalize(10, error("CheckTransaction() : vout empty"), REJECT_BROKEN_RULE, "bad-txns-vout-empty");
    if (::GetSerializeSize(tx, SER_NETWORK, PROTOCOL_VERSION) > MAX_TRANSACTION_SIZE)
        return state.Penalize(100, error("CheckTransaction() : size limits failed"), REJECT_BROKEN_RULE,
                              "bad-txns-oversize");

    const CAmount nMaxMoney = MaxMoneyOut();
    CAmount nValueOut = 0;
    for (const CTxOut& txout : tx.vout) {
        // Only a coinbase or coinstake may carry an empty output.
        if (txout.IsEmpty() && !tx.IsCoinBase() && !tx.IsCoinStake())
            return state.Penalize(100, error("CheckTransaction(): txout empty for user transaction"));
        if (txout.nValue < 0)
            return state.Penalize(100, error("CheckTransaction() : txout.nValue negative"), REJECT_BROKEN_RULE,
                                  "bad-txns-vout-negative");
        if (txout.nValue > nMaxMoney)
            return state.Penalize(100, error("CheckTransaction() : txout.nValue too high"), REJECT_BROKEN_RULE,
                                  "bad-txns-vout-toolarge");
        // Both terms lie within the money range here, so the sum cannot overflow.
        nValueOut += txout.nValue;
        // Tested after every addition, not once at the end: with a maximum of 100, outputs of 60
        // and 50 each pass alone, but their sum of 110 stops here.
        if (!MoneyRange(nValueOut))
            return state.Penalize(100, error("CheckTransaction() : txout total out of range"), REJECT_BROKEN_RULE,
                                  "bad-txns-txouttotal-toolarge");
    }

    std::set<COutPoint> setInOutPoints;
    for (const CTxIn& txin : tx.vin) {
        // insert reports false for an outpoint already in the set, so one output cannot be spent,
        // and its value counted, twice within a transaction.
        if (!setInOutPoints.insert(txin.prevout).second)
            return state.Penalize(100, error("CheckTransaction() : duplicate inputs"), REJECT_BROKEN_RULE,
                                  "bad-txns-inputs-duplicate");
    }

    if (tx.IsCoinBase()) {
        // vin[0] exists because an empty vin was rejected at the top.
        const size_t nSize = tx.vin[0].scriptSig.size();
        if (nSize > MAX_COINBASE_SCRIPTSIG_SIZE)
            return state.Penalize(100, error("CheckTransaction() : coinbase script size=%d", nSize), REJECT_BROKEN_RULE,
                                  "bad-cb-length");
    } else {
        for (const CTxIn& txin : tx.vin) {
            if (txin.prevout.IsNull())
                return state.Penalize(10, error("CheckTransaction() : prevout is null"), REJECT_BROKEN_RULE,
                                      "bad-txns-prevout-null");
        }
    }
    return true;
}

bool IsFinalTx(const CTransaction& tx, int nBlockHeight, int64_t nBlockTime)
{
    if (tx.nLockTime == 0) return true;
    // Zero is the default marker, so height 0 itself cannot be asked about.
    if (nBlockHeight == 0) nBlockHeight = TipHeight();
    if (nBlockTime == 0) nBlockTime = GetAdjustedTime();
    const int64_t nLockTime = (int64_t)tx.nLockTime;
    // The comparison is strict: lock time 100 still holds at height 100 and has passed at height
    // 101.
    if (nLockTime < (tx.nLockTime < LOCKTIME_THRESHOLD ? (int64_t)nBlockHeight : nBlockTime)) return true;
    // An unexpired lock is ignored when every input has the maximal sequence number; a single
    // lower one keeps it in force.
    for (const CTxIn& txin : tx.vin) {
        if (txin.nSequence != std::numeric_limits<uint32_t>::max()) return false;
    }
    return true;
}

bool CheckFinalTx(const CTransaction& tx, int flags)
{
    const int nBlockHeight = TipHeight() + 1;
    // The default flags value of -1 has every bit set, so without the sign test it would select
    // the median time.
    const int64_t nBlockTime =
        (flags >= 0 && (flags & LOCKTIME_MEDIAN_TIME_PAST)) ? TipMedianTimePast() : GetAdjustedTime();
    return IsFinalTx(tx, nBlockHeight, nBlockTime);
}

unsigned int GetLegacySigOpCount(const CTransaction& tx)
{
    unsigned int nSigOps = 0;
    for (const CTxIn& txin : tx.vin)
        nSigOps += txin.scriptSig.GetSigOpCount(false);
    for (const CTxOut& txout : tx.vout)
        nSigOps += txout.scriptPubKey.GetSigOpCount(false);
    return nSigOps;
}

unsigned int GetP2SHSigOpCount(const CTransaction& tx, const CCoinsViewCache& inputs)
{
    if (tx.IsCoinBase()) return 0;
    unsigned int nSigOps = 0;
    for (const CTxIn& txin : tx.vin) {
        // prevout is the spent output itself, while txin.prevout is the reference to it.
        const CTxOut& prevout = inputs.GetOutputFor(txin);
        if (prevout.scriptPubKey.IsPayToScriptHash()) nSigOps += prevout.scriptPubKey.GetSigOpCount(txin.scriptSig);
    }
    return nSigOps;
}
