#ifndef TOLVA_SCRIPT_STANDARD_H
#define TOLVA_SCRIPT_STANDARD_H

#include "pubkey.h"
#include "script/script.h"

#include <boost/variant.hpp>

#include <vector>

/** Default largest standard data-carrier output script, counted whole (OP_RETURN and push opcodes included). */
static const unsigned int MAX_OP_RETURN_RELAY = 83;

/** Largest standard data-carrier output script; start-up sets it once from -datacarriersize. */
extern unsigned nMaxDatacarrierBytes;

/** Default of -datacarrier: whether data-carrier outputs are standard. */
static const bool DEFAULT_ACCEPT_DATACARRIER = true;

/** The shape of an output script. */
enum txnouttype {
    TXOUT_NONSTANDARD,
    // 'standard' shapes:
    TXOUT_PUBKEY,
    TXOUT_PUBKEYHASH,
    TXOUT_SCRIPTHASH,
    TXOUT_MULTISIG,
    TXOUT_NULLDATA,
};

/** No destination: what an output script without a single payee yields. All instances are equal. */
class CNoDestination
{
public:
    friend bool operator==(const CNoDestination&, const CNoDestination&) { return true; }
    friend bool operator<(const CNoDestination&, const CNoDestination&) { return false; }
};

/**
 * A payment destination: none, a key id (pay to key hash) or a script id (pay to script hash).
 * Ordered by alternative, then by value, so it can key ordered containers.
 */
typedef boost::variant<CNoDestination, CKeyID, CScriptID> CTxDestination;

/** Name of an output type ("pubkey", "multisig", ...); nullptr for a value without one. */
const char* GetTxnOutputType(txnouttype t);

/**
 * Classifies an output script and returns its data: the key (pay to key), the 20-byte key id or
 * script id, or for multisig one byte m, the keys and one byte n. False for a non-standard
 * script, and for a multisig shape whose counts do not add up (typeRet is then TXOUT_MULTISIG).
 * Safe to call from any thread.
 */
bool Solver(const CScript& scriptPubKey, txnouttype& typeRet, std::vector<std::vector<unsigned char> >& vSolutionsRet);

/**
 * Number of signature-script items a solved output needs (the multisig dummy included; a
 * pay-to-script-hash redeem script's own needs are the caller's); -1 when unknown.
 */
int ScriptSigArgsExpected(txnouttype t, const std::vector<std::vector<unsigned char> >& vSolutions);

/**
 * Whether an output script is standard for relay: a known shape, multisig with at most three
 * keys, and data carriers only while -datacarrier is on and within nMaxDatacarrierBytes.
 */
bool IsStandard(const CScript& scriptPubKey, txnouttype& whichType);

/**
 * The one destination an output script pays: the key id of a valid pay-to-key key, the key id
 * of pay to key hash or the script id of pay to script hash. False otherwise (addressRet untouched).
 */
bool ExtractDestination(const CScript& scriptPubKey, CTxDestination& addressRet);

/**
 * Every destination an output script pays with the number of signatures required: the key ids
 * of a multisig's valid keys (nRequiredRet = m), or the one destination of ExtractDestination
 * (nRequiredRet = 1). False for data carriers, unsolvable scripts, and a multisig without a
 * single valid key.
 */
bool ExtractDestinations(const CScript& scriptPubKey, txnouttype& typeRet, std::vector<CTxDestination>& addressRet,
                         int& nRequiredRet);

/** The standard output script paying a destination; empty for CNoDestination. */
CScript GetScriptForDestination(const CTxDestination& dest);

/** nRequired-of-keys.size() bare multisig; both counts must lie in 0..16. */
CScript GetScriptForMultisig(int nRequired, const std::vector<CPubKey>& keys);

#endif // TOLVA_SCRIPT_STANDARD_H
