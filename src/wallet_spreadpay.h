#ifndef TOLVA_WALLET_SPREADPAY_H
#define TOLVA_WALLET_SPREADPAY_H

/**
 * The wallet's after-block sends (Spreadpay, then dust combining) run on a worker thread of
 * their own, so that the thread that handed a block in (peer messages, staking, RPC) never waits
 * on the wallet or on the pause between two combined addresses.
 *
 * CWalletBlockSteps owns that thread. Push may be called from any thread and never blocks on
 * the wallet; the worker takes cs_main and cs_wallet in turn through the wallet's operations.
 * Its own mutex guards only the queue and is never held while the wallet works, so it sits
 * below every other lock. The wallet must outlive the object (or Stop).
 */

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>

class CWallet;

class CWalletBlockSteps
{
public:
    /** At most this many blocks wait; the oldest give way beyond it (logged). */
    static const size_t MAX_QUEUED_BLOCKS = 1000;

    /** nPauseMillis: the pause before each address dust combining looks at. */
    CWalletBlockSteps(CWallet& walletIn, int64_t nPauseMillis = 5000);
    /** Stops the worker, dropping blocks not yet handled. */
    ~CWalletBlockSteps();
    CWalletBlockSteps(const CWalletBlockSteps&) = delete;
    CWalletBlockSteps& operator=(const CWalletBlockSteps&) = delete;

    /** Queues the steps for the block the active chain reached at nHeight. */
    void Push(int nHeight);
    /** Waits until every queued block has been handled; for shutdown ordering and tests. */
    void Drain();
    /** Ends the worker: a run in progress stops at its next pause. Idempotent. */
    void Stop();

private:
    CWallet& wallet;
    const int64_t nPauseMillis;
    std::mutex mutex;
    std::condition_variable cond;
    std::deque<int> queHeights;
    bool fBusy = false;
    bool fStop = false;
    std::thread thread;

    void Run();
    /** The pause before an address; false when the worker is stopping. */
    bool Pause();
};

/** Starts the node's worker for pwallet (stopping an earlier one). */
void StartWalletBlockSteps(CWallet* pwallet);
/** Queues the steps for the tip at nHeight; nothing without a started worker. */
void QueueWalletBlockSteps(int nHeight);
/** Stops and drops the node's worker; safe without one. */
void StopWalletBlockSteps();

#endif // TOLVA_WALLET_SPREADPAY_H
