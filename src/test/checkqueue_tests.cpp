/*
 * Checks a queue that spreads jobs over worker threads and a master thread, and that also runs
 * background work on the workers. Jobs are added in rounds: the workers sit in Loop(false), and
 * the master joins through Loop(true) or through a control object whose Wait returns whether the
 * round passed. The test jobs count their runs in a shared atomic, so a test can tell lost,
 * repeated and skipped jobs apart. Tests that need a certain number of threads busy at once hold
 * them with a release flag or a gate.
 */
#include "checkqueue.h"
#include "test/test_tolva.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <vector>

#include <boost/thread/thread.hpp>

namespace {

// A job that counts its runs and reports a fixed result.
struct CCountingCheck {
    // Null in a default-made job, and so in one that has been swapped out of its vector; such a
    // job counts nothing and passes.
    std::atomic<int>* pnRuns = nullptr;
    bool fResult = true;

    CCountingCheck() = default;
    CCountingCheck(std::atomic<int>* pnRunsIn, bool fResultIn) : pnRuns(pnRunsIn), fResult(fResultIn) {}

    bool operator()()
    {
        if (pnRuns)
            ++*pnRuns;
        return fResult;
    }
    void swap(CCountingCheck& other)
    {
        std::swap(pnRuns, other.pnRuns);
        std::swap(fResult, other.fResult);
    }
};

typedef CCheckQueue<CCountingCheck> CCountingQueue;

// Worker threads on a queue, stopped by interruption when the fixture ends.
class CWorkers
{
    boost::thread_group group;

public:
    // The threads keep a reference to the queue, so declare the queue before the workers; it is
    // then destroyed after they have been joined.
    CWorkers(CCountingQueue& queue, int nWorkers)
    {
        for (int i = 0; i < nWorkers; i++)
            group.create_thread([&queue]() { queue.Loop(false); });
    }
    CWorkers(const CWorkers&) = delete;
    CWorkers& operator=(const CWorkers&) = delete;
    ~CWorkers()
    {
        // A worker's loop does not end by itself. The interruption must come before the join, or
        // the join would wait forever.
        group.interrupt_all();
        group.join_all();
    }
};

std::vector<CCountingCheck> MakeChecks(std::atomic<int>& nRuns, int nCount, int nFailAt = -1)
{
    std::vector<CCountingCheck> v;
    // The default nFailAt of -1 matches no index, so each job passes.
    for (int i = 0; i < nCount; i++)
        v.emplace_back(&nRuns, i != nFailAt);
    return v;
}

} // namespace

TEST(checkqueue_tests, BatchLengthShrinksWithTheQueue)
{
    // The expected lengths fit nQueued / (nTotal + nIdle + 1), held between 1 and the limit of
    // 128. For example 200 / 4 = 50, 3 / 4 rounds down to 0 and is raised to 1, and 100 / (4 + 3 +
    // 1) = 12.
    struct Case {
        size_t nQueued;
        int nTotal, nIdle;
        unsigned int nExpected;
    } cases[] = {
        // two workers and the master in the loop, none idle
        {1000, 3, 0, 128},
        {200, 3, 0, 50},
        {3, 3, 0, 1},
        {0, 3, 0, 1},
        // master alone
        {1000, 1, 0, 128},
        {256, 1, 0, 128},
        {255, 1, 0, 127},
        // idle threads count as well
        {100, 4, 3, 12},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CCountingQueue::BatchLength(c.nQueued, c.nTotal, c.nIdle, 128), c.nExpected)
            << c.nQueued << " queued, " << c.nTotal << " total, " << c.nIdle << " idle";
}

TEST(checkqueue_tests, MasterOnEmptyQueueReturnsAtOnce)
{
    CCountingQueue queue(128);
    EXPECT_TRUE(queue.IsIdle());
    // A round without jobs has no failure, so it counts as passed.
    EXPECT_TRUE(queue.Loop(true));
    EXPECT_TRUE(queue.IsIdle());
}

TEST(checkqueue_tests, EveryJobRunsOnceWithAnyNumberOfWorkers)
{
    for (int nWorkers : {0, 1, 3, 7}) {
        // The counts 127, 128 and 129 lie around the batch limit, and 5003 leaves an uneven rest.
        // With 0 workers the master does all the work.
        for (int nJobs : {1, 2, 127, 128, 129, 1000, 5003}) {
            CCountingQueue queue(128);
            CWorkers workers(queue, nWorkers);
            std::atomic<int> nRuns(0);
            {
                CCheckQueueControl<CCountingCheck> control(&queue);
                // In several rounds of adding, as a block adds per transaction.
                for (int nAdded = 0; nAdded < nJobs;) {
                    // For 129 jobs this adds 37, 37, 37 and 18. Workers may already be running the
                    // first jobs while later ones are added.
                    int n = std::min(nJobs - nAdded, 37);
                    std::vector<CCountingCheck> v = MakeChecks(nRuns, n);
                    control.Add(v);
                    nAdded += n;
                }
                EXPECT_TRUE(control.Wait());
            }
            EXPECT_EQ(nRuns.load(), nJobs) << nWorkers << " workers";
            EXPECT_TRUE(queue.IsIdle());
        }
    }
}

TEST(checkqueue_tests, FailedJobFailsTheRoundOnly)
{
    for (int nWorkers : {0, 2, 5}) {
        CCountingQueue queue(128);
        CWorkers workers(queue, nWorkers);
        // This count is not compared with anything: how many jobs still run after a failure
        // depends on the timing of the threads.
        std::atomic<int> nRuns(0);
        for (int nFailAt : {0, 499, 999}) {
            std::vector<CCountingCheck> v = MakeChecks(nRuns, 1000, nFailAt);
            // The control is destroyed at the end of each pass, which matters because a new one
            // demands an idle queue.
            CCheckQueueControl<CCountingCheck> control(&queue);
            control.Add(v);
            EXPECT_FALSE(control.Wait()) << nWorkers << " workers, failing job " << nFailAt;
        }
        // The next round starts fresh.
        std::vector<CCountingCheck> v = MakeChecks(nRuns, 300);
        CCheckQueueControl<CCountingCheck> control(&queue);
        control.Add(v);
        EXPECT_TRUE(control.Wait());
        EXPECT_TRUE(queue.IsIdle());
    }
}

TEST(checkqueue_tests, JobsAfterAFailureAreNotRun)
{
    // Without workers the master takes jobs from the back, so the last job added runs first.
    CCountingQueue queue(128);
    std::atomic<int> nRuns(0);
    std::vector<CCountingCheck> v = MakeChecks(nRuns, 1000, 999);
    queue.Add(v);
    EXPECT_FALSE(queue.Loop(true));
    // Job 999 runs first and fails. The other 999 are taken off the queue without being run, which
    // is why the queue is idle afterwards.
    EXPECT_EQ(nRuns.load(), 1);
    EXPECT_TRUE(queue.IsIdle());
}

TEST(checkqueue_tests, AddLeavesEmptiedJobsBehind)
{
    CCountingQueue queue(128);
    std::atomic<int> nRuns(0);
    std::vector<CCountingCheck> v = MakeChecks(nRuns, 5);
    queue.Add(v);
    // Add swaps the jobs out, so the vector keeps its length but holds default-made jobs. A caller
    // must not run or add them again as if they were the originals.
    ASSERT_EQ(v.size(), 5u);
    for (const CCountingCheck& check : v)
        EXPECT_EQ(check.pnRuns, nullptr);
    // Jobs that wait make the queue busy even before a thread has taken any.
    EXPECT_FALSE(queue.IsIdle());
    EXPECT_TRUE(queue.Loop(true));
    EXPECT_EQ(nRuns.load(), 5);
}

TEST(checkqueue_tests, ControlWithoutQueueRunsNothing)
{
    CCheckQueueControl<CCountingCheck> control(nullptr);
    std::atomic<int> nRuns(0);
    std::vector<CCountingCheck> v = MakeChecks(nRuns, 3, 1);
    control.Add(v);
    // Job 1 is set to fail, yet the result is true: without a queue Add and Wait run nothing.
    EXPECT_TRUE(control.Wait());
    EXPECT_EQ(nRuns.load(), 0);
}

TEST(checkqueue_tests, ControlDestructorWaitsForTheRound)
{
    CCountingQueue queue(128);
    CWorkers workers(queue, 3);
    std::atomic<int> nRuns(0);
    {
        // Wait is deliberately not called, so the end of this block must close the round. The
        // counter lives outside the block because jobs may use it until then.
        CCheckQueueControl<CCountingCheck> control(&queue);
        std::vector<CCountingCheck> v = MakeChecks(nRuns, 2000, 10);
        control.Add(v);
    }
    // Everything was taken off the queue and the failed round was closed.
    EXPECT_TRUE(queue.IsIdle());
    // Only an upper bound holds, since job 10 fails and the jobs after it may be skipped.
    EXPECT_LE(nRuns.load(), 2000);
}

TEST(checkqueue_tests, InterruptedWorkersLeaveTheQueueIdle)
{
    CCountingQueue queue(128);
    {
        // Leaving this block destroys the control first and then interrupts and joins the workers.
        // If they left wrong thread counts behind, the queue would not report idle below.
        CWorkers workers(queue, 4);
        std::atomic<int> nRuns(0);
        std::vector<CCountingCheck> v = MakeChecks(nRuns, 100);
        CCheckQueueControl<CCountingCheck> control(&queue);
        control.Add(v);
        EXPECT_TRUE(control.Wait());
        EXPECT_EQ(nRuns.load(), 100);
    }
    EXPECT_TRUE(queue.IsIdle());
    // The master alone still works the queue.
    std::atomic<int> nRuns(0);
    std::vector<CCountingCheck> v = MakeChecks(nRuns, 10);
    queue.Add(v);
    EXPECT_TRUE(queue.Loop(true));
    EXPECT_EQ(nRuns.load(), 10);
}

TEST(checkqueue_tests, ControlOnBusyQueueStopsTheProcess)
{
    // Three waiting jobs break the control's demand for an idle queue. The pattern looks for the
    // name of the failed condition in the assertion's message.
    EXPECT_DEATH(
        {
            CCountingQueue queue(128);
            std::atomic<int> nRuns(0);
            std::vector<CCountingCheck> v = MakeChecks(nRuns, 3);
            queue.Add(v);
            CCheckQueueControl<CCountingCheck> control(&queue);
        },
        "isIdle");
}

namespace {

// Polls cond every millisecond for at most 30 s; whether it came true.
bool WaitFor(const std::function<bool()>& cond)
{
    return WaitForCondition(cond, 30000, 1);
}

} // namespace

TEST(checkqueue_tests, BackgroundWorkRunsOnAWorkerInOrder)
{
    CCountingQueue queue(4);
    // A single worker makes the order certain; with more, two pieces of work could reach the lock
    // in either order.
    CWorkers workers(queue, 1);
    const boost::thread::id idMaster = boost::this_thread::get_id();
    std::mutex cs;
    std::vector<int> vOrder;
    std::vector<boost::thread::id> vThreads;
    for (int i = 0; i < 20; i++) {
        queue.AddBackground([&, i]() {
            std::lock_guard<std::mutex> lock(cs);
            vOrder.push_back(i);
            vThreads.push_back(boost::this_thread::get_id());
        });
    }
    // Both vectors are filled under one lock, so seeing 20 entries in vOrder means that vThreads
    // has 20 as well.
    ASSERT_TRUE(WaitFor([&]() {
        std::lock_guard<std::mutex> lock(cs);
        return vOrder.size() == 20;
    }));
    std::lock_guard<std::mutex> lock(cs);
    for (int i = 0; i < 20; i++) {
        EXPECT_EQ(vOrder[i], i);
        EXPECT_NE(vThreads[i], idMaster);
    }
    EXPECT_EQ(queue.BackgroundPending(), 0u);
}

TEST(checkqueue_tests, MasterNeverRunsBackgroundWork)
{
    CCountingQueue queue(4);
    std::atomic<int> nBackground(0);
    queue.AddBackground([&]() { ++nBackground; });
    std::atomic<int> nRuns(0);
    std::vector<CCountingCheck> vChecks = MakeChecks(nRuns, 10);
    {
        CCheckQueueControl<CCountingCheck> control(&queue);
        control.Add(vChecks);
        EXPECT_TRUE(control.Wait());
    }
    EXPECT_EQ(nRuns.load(), 10);
    EXPECT_EQ(nBackground.load(), 0);
    // Without workers the work stays pending: the master finished its round of 10 and left it
    // alone.
    EXPECT_EQ(queue.BackgroundPending(), 1u);
}

TEST(checkqueue_tests, RoundsStartAndFinishWhileBackgroundWorkRuns)
{
    CCountingQueue queue(4);
    CWorkers workers(queue, 2);
    std::atomic<bool> fRelease(false);
    std::atomic<int> nStarted(0);
    // Both workers held inside background work.
    for (int i = 0; i < 2; i++) {
        queue.AddBackground([&]() {
            ++nStarted;
            while (!fRelease.load())
                boost::this_thread::sleep_for(boost::chrono::milliseconds(1));
        });
    }
    ASSERT_TRUE(WaitFor([&]() { return nStarted.load() == 2; }));
    // Idle refers to rounds only; two workers busy with background work do not stop a new control
    // from being made.
    EXPECT_TRUE(queue.IsIdle());
    for (int nFailAt : {-1, 3}) {
        std::atomic<int> nRuns(0);
        std::vector<CCountingCheck> vChecks = MakeChecks(nRuns, 50, nFailAt);
        CCheckQueueControl<CCountingCheck> control(&queue);
        control.Add(vChecks);
        // Both workers are still held, so the master runs the round alone, passing with -1 and
        // failing with job 3.
        EXPECT_EQ(control.Wait(), nFailAt < 0);
    }
    fRelease = true;
    // Once free the workers serve rounds again.
    std::atomic<int> nRuns(0);
    std::vector<CCountingCheck> vChecks = MakeChecks(nRuns, 200);
    CCheckQueueControl<CCountingCheck> control(&queue);
    control.Add(vChecks);
    EXPECT_TRUE(control.Wait());
    EXPECT_EQ(nRuns.load(), 200);
}

TEST(checkqueue_tests, BackgroundWorkRunsOnAtMostTheLimitOfWorkersWhileTheRestServeRounds)
{
    CCountingQueue queue(4);
    queue.SetBackgroundLimit(2);
    CWorkers workers(queue, 4);
    std::atomic<bool> fRelease(false);
    std::atomic<int> nInside(0), nMostInside(0), nDone(0);
    for (int i = 0; i < 8; i++) {
        queue.AddBackground([&]() {
            const int n = ++nInside;
            int nMost = nMostInside.load();
            // Raises the recorded maximum without a lock. A failed exchange loads the current
            // value into nMost, so the loop ends when another thread has recorded an equal or
            // higher number.
            while (n > nMost && !nMostInside.compare_exchange_weak(nMost, n)) {
            }
            while (!fRelease.load())
                boost::this_thread::sleep_for(boost::chrono::milliseconds(1));
            --nInside;
            ++nDone;
        });
    }
    ASSERT_TRUE(WaitFor([&]() { return nInside.load() == 2; }));
    // The two workers not held take a round meanwhile.
    std::atomic<int> nRuns(0);
    std::vector<CCountingCheck> vChecks = MakeChecks(nRuns, 100);
    {
        CCheckQueueControl<CCountingCheck> control(&queue);
        control.Add(vChecks);
        EXPECT_TRUE(control.Wait());
    }
    EXPECT_EQ(nRuns.load(), 100);
    // Still 2 after the round: the free workers served its jobs but started no third piece of
    // background work.
    EXPECT_EQ(nInside.load(), 2);
    // A higher limit lets waiting background work start on the free workers at once.
    queue.SetBackgroundLimit(4);
    ASSERT_TRUE(WaitFor([&]() { return nInside.load() == 4; }));
    fRelease = true;
    ASSERT_TRUE(WaitFor([&]() { return nDone.load() == 8; }));
    // Two ran under the first limit and two more joined after it was raised. The remaining four
    // could start only as others finished, so the peak stays at 4.
    EXPECT_EQ(nMostInside.load(), 4);
    EXPECT_EQ(queue.BackgroundPending(), 0u);
}

TEST(checkqueue_tests, ThrowingBackgroundWorkLeavesTheWorkerServing)
{
    CCountingQueue queue(4);
    // With one worker the second piece of work can run only if the exception did not end that
    // worker's loop.
    CWorkers workers(queue, 1);
    std::atomic<int> nDone(0);
    queue.AddBackground([]() { throw std::runtime_error("lost"); });
    queue.AddBackground([&]() { ++nDone; });
    ASSERT_TRUE(WaitFor([&]() { return nDone.load() == 1; }));
}

namespace {

// Jobs that pass only when nTarget of them run at the same time (each waits at most 30 s).
struct CGate {
    std::mutex cs;
    std::condition_variable cond;
    // Only ever grows, so a gate serves a single round and each round makes a new one.
    int nInside = 0;
    int nTarget = 0;
};

struct CGateCheck {
    CGate* pgate = nullptr;

    bool operator()()
    {
        std::unique_lock<std::mutex> lock(pgate->cs);
        pgate->nInside++;
        pgate->cond.notify_all();
        // Waiting releases the lock, which lets the other jobs enter. The return value is the
        // condition itself, so a timeout makes the job fail.
        return pgate->cond.wait_for(lock, std::chrono::seconds(30),
                                    [this]() { return pgate->nInside >= pgate->nTarget; });
    }
    void swap(CGateCheck& other) { std::swap(pgate, other.pgate); }
};

} // namespace

TEST(checkqueue_tests, AddWakesAWorkerForEachJobWhileWorkersSleep)
{
    const int nWorkers = 4;
    // One job per take, so each job needs a thread of its own.
    CCheckQueue<CGateCheck> queue(1);
    boost::thread_group group;
    for (int i = 0; i < nWorkers; i++)
        group.create_thread([&queue]() { queue.Loop(false); });
    // Between rounds the workers go back to sleep; the jobs of a round are added in one call or
    // one call per job, as a block adds them, and the master joins only once all have started,
    // so a round passes only when the adding woke one worker per job.
    for (int nRound = 0; nRound < 12; nRound++) {
        for (int nJobs : {1, 2, nWorkers}) {
            for (bool fOneByOne : {false, true}) {
                SCOPED_TRACE(testing::Message() << "round " << nRound << ", " << nJobs << " jobs"
                                                << (fOneByOne ? " one by one" : " at once"));
                CGate gate;
                gate.nTarget = nJobs;
                std::vector<CGateCheck> vChecks(nJobs);
                for (CGateCheck& check : vChecks)
                    check.pgate = &gate;
                if (fOneByOne) {
                    for (CGateCheck& check : vChecks) {
                        // Add empties the vector it is given, so it gets a one-element copy and
                        // vChecks stays intact while the loop runs over it.
                        std::vector<CGateCheck> vOne(1, check);
                        queue.Add(vOne);
                    }
                } else {
                    queue.Add(vChecks);
                }
                const bool fAllStarted = WaitFor([&]() {
                    std::lock_guard<std::mutex> lock(gate.cs);
                    return gate.nInside == nJobs;
                });
                EXPECT_TRUE(fAllStarted);
                // Returns once all jobs have finished, so none still uses the gate when it goes
                // out of scope.
                EXPECT_TRUE(queue.Loop(true));
                EXPECT_TRUE(queue.IsIdle());
            }
        }
    }
    group.interrupt_all();
    group.join_all();
    EXPECT_TRUE(queue.IsIdle());
}
