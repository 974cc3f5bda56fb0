#ifndef TOLVA_POLICY_H
#define TOLVA_POLICY_H

/**
 * The relay policy: which valid transactions this node accepts into its memory pool and relays.
 * Nothing here is consensus; a transaction refused here may still be valid in a block.
 *
 * The settings are written by start-up before the threads that read them start. IsStandardTx
 * reads the active chain (callers hold cs_main); GetMinRelayFee takes the memory-pool lock.
 */

#include "amount.h"

#include <string>

class CCoinsViewCache;
class CTransaction;
class CTxOut;

/** A transaction of this serialized size or more is not standard. */
static const unsigned int MAX_STANDARD_TX_SIZE = 250000;
/** Largest standard signature script of one input. */
static const unsigned int MAX_STANDARD_SCRIPTSIG_SIZE = 1650;
/** Most signature operations of a standard redeem script that is not a known template. */
static const unsigned int MAX_P2SH_SIGOPS = 15;
/** Transactions below this size may be relayed for free. */
static const unsigned int FREE_RELAY_SIZE_LIMIT = 49000;
/** Default minimum relay fee rate, quibs per 1,000 bytes. */
static const CAmount DEFAULT_MIN_RELAY_TX_FEE = 10000;

// Defined with the other validation-wide settings (main.cpp), beside the pool that copies the rate.
/** The minimum relay fee rate of the relay, mining and dust rules; start-up sets it from -minrelaytxfee. */
extern CFeeRate minRelayTxFee;
/** Whether bare multisig outputs are standard; start-up sets it from -permitbaremultisig. */
extern bool fIsBareMultisigStd;

/**
 * Whether spending txout would cost more than a third of its value at minRelayTxFee: its disk
 * size plus 148 bytes for the spending input, priced at the rate, times three, exceeds its value.
 */
bool IsDust(const CTxOut& txout);

/**
 * Relay policy on the transaction alone. On failure writes the reason token ("version",
 * "non-final", "tx-size", "scriptsig-size", "scriptsig-not-pushonly", "scriptpubkey",
 * "bare-multisig", "dust", "multi-op-return") into reason and returns false. Caller holds cs_main.
 */
bool IsStandardTx(const CTransaction& tx, std::string& reason);

/**
 * Relay policy on the signature scripts given the outputs they spend; a coinbase is standard.
 * inputs must hold every output tx spends.
 */
bool AreInputsStandard(const CTransaction& tx, const CCoinsViewCache& inputs);

/**
 * The smallest fee this node relays tx for at nBytes: 0 when the pool holds a positive priority
 * or fee adjustment for it, or when fAllowFree and tx lies in the free area; else the rate fee,
 * capped at the money maximum.
 */
CAmount GetMinRelayFee(const CTransaction& tx, unsigned int nBytes, bool fAllowFree);

#endif // TOLVA_POLICY_H
