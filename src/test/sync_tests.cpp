/*
 * Checks the locks, the condition variable and the counting semaphore by observing them from
 * several threads. Lock state is probed from a fresh thread through TakenElsewhere, mutual
 * exclusion by counting increments of a plain variable, and semaphore units by try_wait. Scopes
 * matter here, because locks and grants are given back at the closing brace.
 */
#include "sync.h"

#include <gtest/gtest.h>

#include <boost/thread/thread.hpp>

#include <atomic>
#include <thread>
#include <vector>

namespace {

/** Whether another thread can take cs right now. */
bool TakenElsewhere(CCriticalSection& cs)
{
    bool fGot = false;
    // The probe needs its own thread, since the lock is recursive and the owner's attempt would
    // succeed. The lock, if taken, is released when the lambda returns, and join makes fGot
    // readable without a race.
    std::thread t([&]() {
        TRY_LOCK(cs, lockTry);
        fGot = lockTry;
    });
    t.join();
    return !fGot;
}

} // namespace

TEST(SyncTest, CriticalSectionIsRecursive)
{
    CCriticalSection cs;
    {
        LOCK(cs);
        {
            LOCK(cs); // the owner may take it again
            TRY_LOCK(cs, lockAgain);
            EXPECT_TRUE(lockAgain);
        }
        // The inner takes have been released by now and the outer one remains, so others are still
        // kept out.
        EXPECT_TRUE(TakenElsewhere(cs)); // one release per take
    }
    EXPECT_FALSE(TakenElsewhere(cs));
}

TEST(SyncTest, TryLockFailsWhileHeldElsewhereAndLock2TakesBoth)
{
    CCriticalSection cs1, cs2;
    {
        LOCK2(cs1, cs2);
        EXPECT_TRUE(TakenElsewhere(cs1));
        EXPECT_TRUE(TakenElsewhere(cs2));
    }
    EXPECT_FALSE(TakenElsewhere(cs1));
    EXPECT_FALSE(TakenElsewhere(cs2));
}

TEST(SyncTest, LockSerialisesThreads)
{
    CCriticalSection cs;
    long nCounter = 0;
    std::vector<std::thread> vThreads;
    for (int i = 0; i < 4; ++i) {
        vThreads.emplace_back([&]() {
            for (int j = 0; j < 20000; ++j) {
                LOCK(cs);
                ++nCounter;
            }
        });
    }
    for (auto& t : vThreads)
        t.join();
    // 4 threads times 20000 increments; a lost update would leave the total lower.
    EXPECT_EQ(nCounter, 80000);
}

TEST(SyncTest, WaitableCriticalSectionWithConditionVariable)
{
    // The lock excludes: two threads bumping a plain counter under it lose no update.
    CWaitableCriticalSection cs;
    CConditionVariable cv;
    long nCounter = 0;
    int nDone = 0;
    const int nBumps = 200000;
    auto bump = [&]() {
        for (int i = 0; i < nBumps; i++) {
            WAIT_LOCK(cs, lock);
            nCounter = nCounter + 1;
        }
        WAIT_LOCK(cs, lock);
        nDone++;
        cv.notify_all();
    };
    std::thread t1(bump), t2(bump);
    {
        // The waiter wakes for each notification and sees both threads finished.
        WAIT_LOCK(cs, lock);
        // The condition is checked in a loop, because a thread may finish before the wait starts
        // and a wakeup can come without a notification. wait gives up the lock while sleeping, or
        // the threads could not finish.
        while (nDone < 2)
            cv.wait(lock);
        EXPECT_EQ(nCounter, 2L * nBumps);
    }
    t1.join();
    t2.join();
}

TEST(SyncTest, SemaphoreAndGrants)
{
    CSemaphore sem(2);
    {
        CSemaphoreGrant grant1(sem);
        EXPECT_TRUE(grant1);
        // With true the grant only tries, so grant3 below comes back empty instead of blocking on
        // the two units in use.
        CSemaphoreGrant grant2(sem, true);
        EXPECT_TRUE(grant2);
        CSemaphoreGrant grant3(sem, true);
        EXPECT_FALSE(grant3);
        EXPECT_FALSE(grant3.TryAcquire());

        grant2.Release();
        EXPECT_FALSE(grant2);
        grant2.Release(); // releasing twice gives back only one unit
        EXPECT_TRUE(grant3.TryAcquire());
        EXPECT_FALSE(sem.try_wait());

        CSemaphoreGrant grantMoved;
        EXPECT_FALSE(grantMoved);
        // The unit changes hands without returning to the semaphore, so only grantMoved gives it
        // back later.
        grant3.MoveTo(grantMoved);
        EXPECT_FALSE(grant3);
        EXPECT_TRUE(grantMoved);
        EXPECT_FALSE(grant3.TryAcquire()); // left without a semaphore
    }
    // Every grant gave its unit back.
    EXPECT_TRUE(sem.try_wait());
    // Two successful tries and one failure show that exactly two units are free again, none lost
    // or added.
    EXPECT_TRUE(sem.try_wait());
    EXPECT_FALSE(sem.try_wait());
    sem.post();
    sem.post();
}

TEST(SyncTest, SemaphoreWaitBlocksUntilPost)
{
    CSemaphore sem(0);
    std::atomic<bool> fPassed(false);
    std::thread t([&]() {
        sem.wait();
        fPassed = true;
    });
    // Gives the thread time to reach wait() before the flag is checked.
    boost::this_thread::sleep_for(boost::chrono::milliseconds(20));
    EXPECT_FALSE(fPassed);
    sem.post();
    t.join();
    EXPECT_TRUE(fPassed);
    // The woken thread consumed the posted unit, so none is left.
    EXPECT_FALSE(sem.try_wait());
}
