#ifndef TOLVA_CHECKQUEUE_H
#define TOLVA_CHECKQUEUE_H

#include <algorithm>
#include <cassert>
#include <deque>
#include <exception>
#include <functional>
#include <limits>
#include <vector>

#include <boost/thread/condition_variable.hpp>
#include <boost/thread/locks.hpp>
#include <boost/thread/mutex.hpp>

/**
 * A queue of independent verification jobs worked off by a pool of threads together with the
 * thread that submitted them (the "master"). The master adds jobs (possibly in several rounds)
 * and then calls Loop(true), which helps with the work and returns only when every job added so
 * far, including those taken by workers, has finished. The result is false when any job failed.
 *
 * T must be default-constructible, have `void swap(T&)` and `bool operator()()`. Jobs are moved
 * by swapping, never copied; their order of execution is unspecified.
 *
 * Workers that find no job run background work (AddBackground) instead of waiting: work that no
 * round waits for and whose result nobody reads, such as verifying signatures of blocks not yet
 * connected into the signature cache. A job of a round always goes first; the master never runs
 * background work; a worker busy with it counts as idle for the rounds, so a round can start
 * and end meanwhile.
 *
 * Thread safety: every member may be called from any thread. Only one master may use the queue
 * at a time (CCheckQueueControl asserts this). Workers leave Loop(false) only through thread
 * interruption while they wait for work.
 */
template <typename T>
class CCheckQueue
{
private:
    boost::mutex mutex;
    boost::condition_variable condWorker;
    boost::condition_variable condMaster;
    // Used as a stack: jobs are taken from the back.
    std::vector<T> queue;
    // Threads (workers and master) waiting for work.
    int nIdle;
    // Workers blocked on condWorker, counted until they run again (so a worker signalled but
    // not yet running is still counted): Add signals no more workers than this, and none when
    // it is zero, since every worker not blocked looks at the queue before it blocks.
    int nSleeping;
    // Threads inside the work loop, master included.
    int nTotal;
    // False once any job of the current round has failed.
    bool fAllOk;
    // Jobs added and not yet finished, including those already in a thread's private batch.
    unsigned int nTodo;
    // Never set: workers end through interruption only.
    bool fQuit;
    // Background work not started yet, oldest first.
    std::deque<std::function<void()>> queueBackground;
    // Workers running background work now, and how many may at once.
    int nBackgroundRunning;
    int nBackgroundLimit;
    const unsigned int nBatchSize;

    // Undoes the counting of a thread that is interrupted while it waits, so that the queue
    // is still seen as idle when its workers have been stopped.
    void LeaveLoopInterrupted(bool fMaster)
    {
        nIdle--;
        nTotal--;
        if (!fMaster)
            nSleeping--;
    }

    // Wakes as many blocked workers as there are nNew new jobs or pieces of background work.
    // Each wake-up is a system call on the adding thread and a thread that has to be scheduled,
    // so a worker that is already awake is never signalled.
    void WakeWorkers(size_t nNew)
    {
        if (nSleeping <= 0 || nNew == 0)
            return;
        if (nNew >= static_cast<size_t>(nSleeping)) {
            condWorker.notify_all();
        } else {
            for (size_t i = 0; i < nNew; i++)
                condWorker.notify_one();
        }
    }

    // Background work must not take a worker down with it: a failure only loses its result.
    static void RunBackground(std::function<void()>& job)
    {
        try {
            job();
        } catch (const std::exception&) {
        }
        job = nullptr;
    }

public:
    explicit CCheckQueue(unsigned int nBatchSizeIn)
        : nIdle(0), nSleeping(0), nTotal(0), fAllOk(true), nTodo(0), fQuit(false), nBackgroundRunning(0),
          nBackgroundLimit(std::numeric_limits<int>::max()), nBatchSize(nBatchSizeIn) {}

    CCheckQueue(const CCheckQueue&) = delete;
    CCheckQueue& operator=(const CCheckQueue&) = delete;

    /**
     * Number of jobs one thread takes from nQueued waiting ones while nTotal threads are in the
     * loop and nIdle of them wait: shrinks with the queue so that all threads finish together.
     */
    static unsigned int BatchLength(size_t nQueued, int nTotalIn, int nIdleIn, unsigned int nBatchSizeIn)
    {
        size_t n = nQueued / static_cast<size_t>(nTotalIn + nIdleIn + 1);
        return static_cast<unsigned int>(std::max<size_t>(1, std::min<size_t>(nBatchSizeIn, n)));
    }

    /**
     * The work loop: as a worker (fMaster false) it never returns normally; as the master it
     * returns once no job is left, with the round's result, and starts a new round (all OK
     * again). An interruption point while waiting for work.
     */
    bool Loop(bool fMaster = false)
    {
        boost::condition_variable& cond = fMaster ? condMaster : condWorker;
        std::vector<T> vChecks;
        vChecks.reserve(nBatchSize);
        unsigned int nNow = 0;
        bool fOk = true;
        while (true) {
            {
                boost::unique_lock<boost::mutex> lock(mutex);
                if (nNow > 0) {
                    fAllOk &= fOk;
                    nTodo -= nNow;
                    if (nTodo == 0 && !fMaster)
                        condMaster.notify_one();
                } else {
                    nTotal++;
                }
                while (queue.empty()) {
                    if ((fMaster || fQuit) && nTodo == 0) {
                        nTotal--;
                        bool fRet = fAllOk;
                        if (fMaster)
                            fAllOk = true;
                        return fRet;
                    }
                    if (!fMaster && !queueBackground.empty() && nBackgroundRunning < nBackgroundLimit) {
                        std::function<void()> job = std::move(queueBackground.front());
                        queueBackground.pop_front();
                        nIdle++;
                        nBackgroundRunning++;
                        lock.unlock();
                        RunBackground(job);
                        lock.lock();
                        nBackgroundRunning--;
                        nIdle--;
                        continue;
                    }
                    nIdle++;
                    if (!fMaster)
                        nSleeping++;
                    try {
                        cond.wait(lock);
                    } catch (...) {
                        LeaveLoopInterrupted(fMaster);
                        throw;
                    }
                    nIdle--;
                    if (!fMaster)
                        nSleeping--;
                }
                nNow = BatchLength(queue.size(), nTotal, nIdle, nBatchSize);
                vChecks.resize(nNow);
                for (unsigned int i = 0; i < nNow; i++) {
                    vChecks[i].swap(queue.back());
                    queue.pop_back();
                }
                // Once something has failed the rest of the round is discarded unrun.
                fOk = fAllOk;
            }
            for (T& check : vChecks) {
                if (!fOk)
                    break;
                fOk = check();
            }
            vChecks.clear();
        }
    }

    /**
     * Moves every job of vChecks into the queue (vChecks keeps emptied jobs) and wakes up to one
     * blocked worker per job. One call per many jobs costs the adding thread far less than one
     * call per job: each call takes the lock that the workers take for their batches.
     */
    void Add(std::vector<T>& vChecks)
    {
        boost::unique_lock<boost::mutex> lock(mutex);
        for (T& check : vChecks) {
            queue.push_back(T());
            check.swap(queue.back());
        }
        nTodo += static_cast<unsigned int>(vChecks.size());
        WakeWorkers(vChecks.size());
    }

    /**
     * Queues work for an idle worker. Nothing waits for it; with no worker serving the queue it
     * never runs, so callers add it only when workers exist.
     */
    void AddBackground(std::function<void()> job)
    {
        boost::unique_lock<boost::mutex> lock(mutex);
        queueBackground.push_back(std::move(job));
        // A worker that may not start it would only go back to sleep; one that finishes its
        // background work looks for more before it sleeps.
        if (nBackgroundRunning < nBackgroundLimit)
            WakeWorkers(1);
    }

    /**
     * At most nLimit workers (at least one) run background work at once; the others stay free
     * for rounds. Background work that keeps a few workers busy is worked off as fast by those
     * few, while every further worker that runs it takes a core from the thread that connects
     * blocks. Existing work is not interrupted when the limit drops.
     */
    void SetBackgroundLimit(int nLimit)
    {
        boost::unique_lock<boost::mutex> lock(mutex);
        nBackgroundLimit = std::max(1, nLimit);
        if (!queueBackground.empty() && nBackgroundRunning < nBackgroundLimit)
            WakeWorkers(std::min<size_t>(queueBackground.size(), nBackgroundLimit - nBackgroundRunning));
    }

    /** Background work queued and not started yet. */
    size_t BackgroundPending()
    {
        boost::unique_lock<boost::mutex> lock(mutex);
        return queueBackground.size();
    }

    /** True when no round is in progress: every thread in the loop waits and nothing failed. */
    bool IsIdle()
    {
        boost::unique_lock<boost::mutex> lock(mutex);
        return nTotal == nIdle && nTodo == 0 && fAllOk;
    }
};

/**
 * Scoped ownership of one round of a CCheckQueue (or of none, with a null queue, in which case
 * the caller runs its checks itself). The queue must be idle when control is taken and must
 * outlive this object. The destructor waits for the round when Wait was not called, so that the
 * jobs' referents stay alive until every job has run.
 */
template <typename T>
class CCheckQueueControl
{
private:
    CCheckQueue<T>* pqueue;
    bool fDone;

public:
    explicit CCheckQueueControl(CCheckQueue<T>* pqueueIn) : pqueue(pqueueIn), fDone(false)
    {
        if (pqueue != nullptr) {
            // A queue still in use by another block is a programming error.
            bool isIdle = pqueue->IsIdle();
            assert(isIdle);
            (void)isIdle;
        }
    }

    CCheckQueueControl(const CCheckQueueControl&) = delete;
    CCheckQueueControl& operator=(const CCheckQueueControl&) = delete;

    /** Works off the round as master; true when every job passed (always true without a queue). */
    bool Wait()
    {
        if (pqueue == nullptr)
            return true;
        bool fRet = pqueue->Loop(true);
        fDone = true;
        return fRet;
    }

    /** Hands the jobs to the queue (see CCheckQueue::Add); does nothing without a queue. */
    void Add(std::vector<T>& vChecks)
    {
        if (pqueue != nullptr)
            pqueue->Add(vChecks);
    }

    ~CCheckQueueControl()
    {
        if (!fDone)
            Wait();
    }
};

#endif // TOLVA_CHECKQUEUE_H
