#ifndef TOLVA_MINER_H
#define TOLVA_MINER_H

/**
 * The node's own blocks: block templates over the memory pool (proof of work and proof of
 * stake), the extra nonce and header time of a template, the proof-of-work miner threads, the
 * staking loop, the submission of a found block and the hash meter.
 *
 * Templates are built under cs_main and the pool lock; the miner and staking loops take no lock
 * of their own around their waiting conditions. The hash-meter values are shared by every miner
 * thread and may be read from any thread.
 */

#include "amount.h"
#include "primitives/block.h"

#include <atomic>
#include <cstdint>
#include <vector>

class CBlockIndex;
class CReserveKey;
class CScript;
class CWallet;

/** A block built on the current tip with what each transaction pays and counts. */
struct CBlockTemplate {
    CBlock block;
    /** One entry per transaction in block order (a coin stake has none); the coinbase's is minus
     *  the total fees for a work block, -1 for a stake block. */
    std::vector<CAmount> vTxFees;
    /** Signature operations, laid out as vTxFees; the coinbase's is its legacy count. */
    std::vector<int64_t> vTxSigOps;
};

/** Proof-of-work mining is switched on (GenerateNorvanes). */
extern std::atomic<bool> fGenerateNorvanes;
/** Start of the hash meter's current window in milliseconds; 0 before the first one. */
extern std::atomic<int64_t> nHPSTimerStart;
/** The last measured proof-of-work hash rate. */
extern std::atomic<double> dHashesPerSec;
/** Seconds covered by the last stake search; 0 while the staking loop waits. */
extern std::atomic<int64_t> nLastCoinStakeSearchInterval;
/** Transactions and bytes of the last template (written under cs_main). */
extern uint64_t nLastBlockTx;
extern uint64_t nLastBlockSize;

/**
 * A new template paying scriptPubKeyIn, owned by the caller; null when no coin stake was found
 * for a stake block or when the finished block fails the validity test. Takes cs_main, then the
 * pool lock; the stake search runs before, without them. pwallet may be null for a work block.
 */
CBlockTemplate* CreateNewBlock(const CScript& scriptPubKeyIn, CWallet* pwallet, bool fProofOfStake);

/** CreateNewBlock paying the reserved key as pay-to-public-key; null when the key pool yields none. */
CBlockTemplate* CreateNewBlockWithKey(CReserveKey& reservekey, CWallet* pwallet, bool fProofOfStake);

/**
 * Gives the coinbase the next extra nonce (restarting at 1 on a new parent) after the height and
 * recomputes the Merkle root.
 */
void IncrementExtraNonce(CBlock* pblock, CBlockIndex* pindexPrev, unsigned int& nExtraNonce);

/** Header time = later of the parent's median time past + 1 and the adjusted time; on the test
 *  networks the target bits follow. */
void UpdateTime(CBlockHeader* pblock, const CBlockIndex* pindexPrev);

/** Submits a finished block like one received; false when it is stale or refused. */
bool ProcessBlockFound(CBlock* pblock, CWallet& wallet, CReserveKey& reservekey);

/** Seconds the mintable-coins flag is kept while the wallet's coins do not change. */
static const int64_t MINTABLE_REFRESH_SECONDS = 5 * 60;

/**
 * The staking loop's mintable-coins flag (CWallet::MintableCoins), shared by the loop and
 * getstakingstatus. Read again from the wallet when it is older than MINTABLE_REFRESH_SECONDS,
 * when the wallet's transactions changed (a new, updated or erased one: a payment, a stake, a
 * key import's rescan), when the wallet was locked or unlocked and when the reserve balance
 * changed. May be called holding cs_main and the wallet's lock.
 */
bool CheckMintableCoins(CWallet* pwallet);

/**
 * Why the staking loop cannot search now, checked in the loop's order (the tip's time, a peer,
 * an unlocked wallet, mintable coins, a balance above the reserve, a finished masternode sync);
 * null when it can. The mintable coins are those of CheckMintableCoins.
 */
const char* StakingBlocker(CWallet* pwallet);

/** Whether the staking loop may search now; logs why not in the "staking" category. */
bool StakingConditionsMet(CWallet* pwallet);

/**
 * The miner loop: the staking loop with fProofOfStake, else the proof-of-work miner. Returns only
 * when mining is switched off or the thread is interrupted. pwallet must not be null.
 */
void NorvaneMiner(CWallet* pwallet, bool fProofOfStake);

/** Body of one proof-of-work miner thread. */
void ThreadNorvaneMiner(void* parg);

/** Body of the staking thread: the staking loop on pwalletMain. */
void ThreadStakeMinter();

/**
 * Starts or stops the proof-of-work miner threads: running ones are interrupted and joined first;
 * then, when fGenerate is set and nThreads is not 0, nThreads new ones start (negative: the
 * network's default, or one per hardware thread). The caller must not hold cs_main: the threads
 * being joined may wait for it.
 */
void GenerateNorvanes(bool fGenerate, CWallet* pwallet, int nThreads);

#endif // TOLVA_MINER_H
