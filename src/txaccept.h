#ifndef TOLVA_TXACCEPT_H
#define TOLVA_TXACCEPT_H

/**
 * Whether a loose transaction enters the memory pool, the same checks for collateral
 * transactions without adding anything, the store of orphan transactions (whose parents are not
 * yet known) and the confirmation counts of inputs with and without instant locks.
 *
 * Callers hold cs_main for everything here; the orphan maps are guarded by it. The pool's own
 * lock is taken inside where the pool is read or written.
 */

#include "amount.h"
#include "primitives/transaction.h"
#include "uint256.h"

#include <map>
#include <set>

class CTxMemPool;
class CValidationState;

/** Peer id, as the peer layer numbers its connections. */
typedef int NodeId;

/** Most legacy plus pay-to-script-hash signature operations of a pool transaction. */
static const unsigned int MAX_TX_SIGOPS = 4000;
/** A transaction whose next-block priority is at most this pays the relay fee or is refused. */
static const double FREE_PRIORITY_THRESHOLD = 230400000.0;
/** Largest orphan transaction kept, in bytes. */
static const unsigned int MAX_ORPHAN_TX_SIZE = 5000;
/** Default of -maxorphantx. */
static const unsigned int DEFAULT_MAX_ORPHAN_TRANSACTIONS = 100;

/** An orphan and the peer that sent it. */
struct COrphanTx {
    CTransaction tx;
    NodeId fromPeer;
};

/** Orphan hash -> the orphan. */
extern std::map<uint256, COrphanTx> mapOrphanTransactions;
/** Hash of a transaction orphans spend from -> the hashes of those orphans. */
extern std::map<uint256, std::set<uint256>> mapOrphanTransactionsByPrev;

/**
 * Checks tx against the relay policy, the instant locks, the pool and the tip's coins and, when
 * it passes, adds it to pool and raises SyncTransaction(tx, none). A refusal that the sending
 * peer should hear about is in state (score, code, reason); already-known transactions,
 * transactions spending what a pool transaction spends, missing inputs, non-standard inputs,
 * absurd fees and script failures return false without a further penalty. *pfMissingInputs, when
 * given, is cleared first and set only when a parent is unknown. With fLimitFree, free
 * transactions must be in the free area and pass the free-relay limiter; ignoreFees skips the
 * fee rules.
 */
bool AcceptToMemoryPool(CTxMemPool& pool, CValidationState& state, const CTransaction& tx, bool fLimitFree,
                        bool* pfMissingInputs, bool fRejectInsaneFee = false, bool ignoreFees = false);

/**
 * The checks of AcceptToMemoryPool without standardness and without script verification, and
 * nothing added: whether tx's inputs, values and fee would do. A coin stake is not refused.
 * isVMTX declares tx a finished mixing transaction, which skips the fee rules. Keeps its own
 * free-relay limiter.
 */
bool AcceptableInputs(CTxMemPool& pool, CValidationState& state, const CTransaction& tx, bool fLimitFree,
                      bool* pfMissingInputs, bool fRejectInsaneFee = false, bool isVMTX = false);

/**
 * Stores tx from peer under its hash, indexed by each parent it spends. False when it is stored
 * already or larger than MAX_ORPHAN_TX_SIZE (network form).
 */
bool AddOrphanTx(const CTransaction& tx, NodeId peer);
/** Forgets the orphan hash and its index entries; nothing when it is not stored. */
void EraseOrphanTx(const uint256& hash);
/** Forgets every orphan that peer sent. */
void EraseOrphansFor(NodeId peer);
/** Evicts random orphans until at most nMaxOrphans remain; returns how many were evicted. */
unsigned int LimitOrphanTxSize(unsigned int nMaxOrphans);

/** Confirmations of the coin vin spends (pool coins give a large negative number); -1 if unknown. */
int GetInputAge(const CTxIn& vin);
/**
 * For an input at most 5 deep: nFlashlockDepth plus its age when nTXHash holds an instant lock
 * of more than 5 signatures; -1 otherwise.
 */
int GetInputAgeFL(const uint256& nTXHash, const CTxIn& vin);
/** nFlashlockDepth when nTXHash holds an instant lock of more than 5 signatures, else 0. */
int GetFLConfirmations(const uint256& nTXHash);

#endif // TOLVA_TXACCEPT_H
