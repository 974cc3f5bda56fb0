/*
 * Counts units under a mutex and lets a grant hold at most one of them. The grant's flag records
 * whether a unit is owed back, so repeated acquires or releases change nothing. A profiling build
 * also reports long lock holds.
 */
#include "sync.h"

#ifdef TOLVA_LOCK_PROFILE
#include <cstdio>
#include <cstdlib>
#include <pthread.h>

void LockHoldProfiled(const char* pszName, const char* pszFile, int nLine, std::chrono::steady_clock::duration held)
{
    // Read once, on the first call; text that is not a number gives 0, which reports every hold.
    static const double dThresholdMs = [] {
        const char* psz = std::getenv("TOLVA_LOCK_PROFILE_MS");
        return psz ? std::atof(psz) : 5.0;
    }();
    const double dMs = std::chrono::duration<double, std::milli>(held).count();
    if (dMs < dThresholdMs)
        return;
    char szThread[32] = "";
    pthread_getname_np(pthread_self(), szThread, sizeof(szThread));
    std::fprintf(stderr, "lockhold %.3f ms %s %s:%d [%s]\n", dMs, pszName, pszFile, nLine, szThread);
}
#endif

void CSemaphore::wait()
{
    boost::unique_lock<boost::mutex> lock(mutex);
    // Rechecked after each wakeup, which may be spurious or come after another thread took the
    // unit.
    while (value < 1) {
        condition.wait(lock);
    }
    value--;
}

bool CSemaphore::try_wait()
{
    boost::unique_lock<boost::mutex> lock(mutex);
    if (value < 1) return false;
    value--;
    return true;
}

void CSemaphore::post()
{
    {
        boost::unique_lock<boost::mutex> lock(mutex);
        value++;
    }
    condition.notify_one();
}

void CSemaphoreGrant::Acquire()
{
    if (fHaveGrant || !sem) return;
    sem->wait();
    // Set only after wait() returns: if an interruption throws there, the destructor posts no unit
    // that was never taken.
    fHaveGrant = true;
}

void CSemaphoreGrant::Release()
{
    if (!fHaveGrant) return;
    sem->post();
    fHaveGrant = false;
}

bool CSemaphoreGrant::TryAcquire()
{
    if (!fHaveGrant && sem && sem->try_wait()) fHaveGrant = true;
    return fHaveGrant;
}

void CSemaphoreGrant::MoveTo(CSemaphoreGrant& grant)
{
    // Must come before sem is overwritten, or the unit grant holds could never be posted back.
    grant.Release();
    grant.sem = sem;
    grant.fHaveGrant = fHaveGrant;
    sem = nullptr;
    fHaveGrant = false;
}
