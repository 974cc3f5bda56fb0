#include "checkqueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <vector>

#include <boost/thread/thread.hpp>

namespace {

// A job that counts its runs and reports a fixed result.
struct CCountingCheck {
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
    CWorkers(CCountingQueue& queue, int nWorkers)
    {
        for (int i = 0; i < nWorkers; i++)
            group.create_thread([&queue]() { queue.Loop(false); });
    }
    CWorkers(const CWorkers&) = delete;
    CWorkers& operator=(const CWorkers&) = delete;
    ~CWorkers()
    {
        group.interrupt_all();
        group.join_all();
    }
};

std::vector<CCountingCheck> MakeChecks(std::atomic<int>& nRuns, int nCount, int nFailAt = -1)
{
    std::vector<CCountingCheck> v;
    for (int i = 0; i < nCount; i++)
        v.emplace_back(&nRuns, i != nFailAt);
    return v;
}

} // namespace

TEST(checkqueue_tests, BatchLengthShrinksWithTheQueue)
{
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
    EXPECT_TRUE(queue.Loop(true));
    EXPECT_TRUE(queue.IsIdle());
}

TEST(checkqueue_tests, EveryJobRunsOnceWithAnyNumberOfWorkers)
{
    for (int nWorkers : {0, 1, 3, 7}) {
        for (int nJobs : {1, 2, 127, 128, 129, 1000, 5003}) {
            CCountingQueue queue(128);
            CWorkers workers(queue, nWorkers);
            std::atomic<int> nRuns(0);
            {
                CCheckQueueControl<CCountingCheck> control(&queue);
                // In several rounds of adding, as a block adds per transaction.
                for (int nAdded = 0; nAdded < nJobs;) {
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
        std::atomic<int> nRuns(0);
        for (int nFailAt : {0, 499, 999}) {
            std::vector<CCountingCheck> v = MakeChecks(nRuns, 1000, nFailAt);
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
    EXPECT_EQ(nRuns.load(), 1);
    EXPECT_TRUE(queue.IsIdle());
}

TEST(checkqueue_tests, AddLeavesEmptiedJobsBehind)
{
    CCountingQueue queue(128);
    std::atomic<int> nRuns(0);
    std::vector<CCountingCheck> v = MakeChecks(nRuns, 5);
    queue.Add(v);
    ASSERT_EQ(v.size(), 5u);
    for (const CCountingCheck& check : v)
        EXPECT_EQ(check.pnRuns, nullptr);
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
    EXPECT_TRUE(control.Wait());
    EXPECT_EQ(nRuns.load(), 0);
}

TEST(checkqueue_tests, ControlDestructorWaitsForTheRound)
{
    CCountingQueue queue(128);
    CWorkers workers(queue, 3);
    std::atomic<int> nRuns(0);
    {
        CCheckQueueControl<CCountingCheck> control(&queue);
        std::vector<CCountingCheck> v = MakeChecks(nRuns, 2000, 10);
        control.Add(v);
    }
    // Everything was taken off the queue and the failed round was closed.
    EXPECT_TRUE(queue.IsIdle());
    EXPECT_LE(nRuns.load(), 2000);
}

TEST(checkqueue_tests, InterruptedWorkersLeaveTheQueueIdle)
{
    CCountingQueue queue(128);
    {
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
