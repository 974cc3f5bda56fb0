#ifndef TOLVA_TXVERIFY_H
#define TOLVA_TXVERIFY_H

/**
 * The checks every transaction passes before anything else looks at it: context-free consensus
 * rules, lock-time finality, the money range and the two signature-operation counts.
 *
 * CheckTransaction, MoneyRange and the sigop counts are pure. IsFinalTx with a zero height or
 * time and CheckFinalTx read the active chain: callers hold cs_main.
 */

#include "amount.h"

#include <cstdint>

class CCoinsViewCache;
class CTransaction;
class CValidationState;

/** Largest serialized transaction (and block), in bytes. */
static const unsigned int MAX_TRANSACTION_SIZE = 1000000;
/** Below this a lock time is a block height, from it on a Unix time. */
static const unsigned int LOCKTIME_THRESHOLD = 500000000;
/** CheckFinalTx flag: judge time locks by the tip's median time past instead of the adjusted time. */
static const int LOCKTIME_MEDIAN_TIME_PAST = (1 << 1);
/** Longest coinbase signature script. */
static const unsigned int MAX_COINBASE_SCRIPTSIG_SIZE = 150;

/** The largest valid amount: the chain parameters' money maximum. */
CAmount MaxMoneyOut();

/** 0 <= nValue <= MaxMoneyOut(). */
bool MoneyRange(const CAmount& nValue);

/**
 * Context-free consensus checks. On failure logs the reason, records score, reject code and
 * reason in state and returns false; the first rule that fails decides.
 */
bool CheckTransaction(const CTransaction& tx, CValidationState& state);

/**
 * Whether tx may be included in a block of nBlockHeight and time nBlockTime. A height of 0 means
 * the active tip's height, a time of 0 the network-adjusted time.
 */
bool IsFinalTx(const CTransaction& tx, int nBlockHeight = 0, int64_t nBlockTime = 0);

/**
 * Finality for the block after the active tip: height tip + 1, and as time the tip's median
 * time past when flags is not negative and has LOCKTIME_MEDIAN_TIME_PAST, else the adjusted
 * time. Caller holds cs_main.
 */
bool CheckFinalTx(const CTransaction& tx, int flags = -1);

/** Signature operations of every input and output script, counted without redeem scripts. */
unsigned int GetLegacySigOpCount(const CTransaction& tx);

/**
 * Signature operations of the redeem scripts of tx's pay-to-script-hash inputs; 0 for a
 * coinbase. inputs must hold every output tx spends.
 */
unsigned int GetP2SHSigOpCount(const CTransaction& tx, const CCoinsViewCache& inputs);

#endif // TOLVA_TXVERIFY_H
