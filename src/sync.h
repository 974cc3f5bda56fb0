#ifndef TOLVA_SYNC_H
#define TOLVA_SYNC_H

#include <boost/thread/condition_variable.hpp>
#include <boost/thread/locks.hpp>
#include <boost/thread/mutex.hpp>
#include <boost/thread/recursive_mutex.hpp>

#ifdef TOLVA_LOCK_PROFILE
#include <chrono>
#endif

/**
 * A mutex with the lock/unlock/try_lock interface used by the scoped locks below. Wrapping the
 * Boost mutex in one named type keeps every critical section of the program the same kind.
 */
template <typename PARENT>
class AnnotatedMixin : public PARENT
{
public:
    void lock() { PARENT::lock(); }
    void unlock() { PARENT::unlock(); }
    bool try_lock() { return PARENT::try_lock(); }
};

/** Recursive: the owning thread may take it again; each take needs one release. */
typedef AnnotatedMixin<boost::recursive_mutex> CCriticalSection;

/** Plain (non-recursive), for waiting on a CConditionVariable. */
typedef AnnotatedMixin<boost::mutex> CWaitableCriticalSection;

/** Waits on any lock of a CWaitableCriticalSection (boost::unique_lock over it). */
typedef boost::condition_variable_any CConditionVariable;

#ifdef TOLVA_LOCK_PROFILE
/** Writes one line to stderr when the hold was longer than TOLVA_LOCK_PROFILE_MS (default 5) ms. */
void LockHoldProfiled(const char* pszName, const char* pszFile, int nLine, std::chrono::steady_clock::duration held);
#endif

/**
 * Scoped lock on a critical section. Without fTry it waits until it holds the section; with
 * fTry it tries once and records whether it succeeded (test it through operator bool). It
 * releases the section when it ends, if held. The name, file and line describe the lock for
 * diagnostics only; no lock-order checking is done. A build with TOLVA_LOCK_PROFILE reports
 * each hold longer than a threshold, with its lock and place, on stderr (LockHoldProfiled).
 */
template <typename Mutex>
class CMutexLock
{
private:
    boost::unique_lock<Mutex> lock;
#ifdef TOLVA_LOCK_PROFILE
    const char* pszLockName;
    const char* pszLockFile;
    int nLockLine;
    std::chrono::steady_clock::time_point tHeldSince;
#endif

public:
    CMutexLock(Mutex& mutexIn, const char* pszName, const char* pszFile, int nLine, bool fTry = false)
        : lock(mutexIn, boost::defer_lock)
    {
        (void)pszName;
        (void)pszFile;
        (void)nLine;
        if (fTry)
            lock.try_lock();
        else
            lock.lock();
#ifdef TOLVA_LOCK_PROFILE
        pszLockName = pszName;
        pszLockFile = pszFile;
        nLockLine = nLine;
        tHeldSince = std::chrono::steady_clock::now();
#endif
    }

#ifdef TOLVA_LOCK_PROFILE
    ~CMutexLock()
    {
        if (lock.owns_lock())
            LockHoldProfiled(pszLockName, pszLockFile, nLockLine, std::chrono::steady_clock::now() - tHeldSince);
    }
#endif

    CMutexLock(const CMutexLock&) = delete;
    CMutexLock& operator=(const CMutexLock&) = delete;

    operator bool() const { return lock.owns_lock(); }

    /** The underlying lock, for waiting on a CConditionVariable. */
    boost::unique_lock<Mutex>& GetUniqueLock() { return lock; }
};

typedef CMutexLock<CCriticalSection> CCriticalBlock;

#define TOLVA_PASTE(x, y) x##y
#define TOLVA_PASTE2(x, y) TOLVA_PASTE(x, y)

#define LOCK(cs) CCriticalBlock TOLVA_PASTE2(criticalblock, __COUNTER__)(cs, #cs, __FILE__, __LINE__)
#define LOCK2(cs1, cs2)                                                                      \
    CCriticalBlock TOLVA_PASTE2(criticalblock1_, __COUNTER__)(cs1, #cs1, __FILE__, __LINE__); \
    CCriticalBlock TOLVA_PASTE2(criticalblock2_, __COUNTER__)(cs2, #cs2, __FILE__, __LINE__)
#define TRY_LOCK(cs, name) CCriticalBlock name(cs, #cs, __FILE__, __LINE__, true)
/** A named blocking lock on a CWaitableCriticalSection, for CConditionVariable waits. */
#define WAIT_LOCK(cs, name) boost::unique_lock<CWaitableCriticalSection> name(cs)

/** A counting semaphore. */
class CSemaphore
{
private:
    boost::condition_variable condition;
    boost::mutex mutex;
    int value;

public:
    explicit CSemaphore(int init) : value(init) {}
    CSemaphore(const CSemaphore&) = delete;
    CSemaphore& operator=(const CSemaphore&) = delete;

    /** Blocks while the value is below 1, then decrements it. An interruption point. */
    void wait();
    /** Decrements the value and returns true when it is at least 1; else returns false. */
    bool try_wait();
    /** Increments the value and wakes one waiter. */
    void post();
};

/** A claim on one unit of a CSemaphore (which must outlive it); released when destroyed. */
class CSemaphoreGrant
{
private:
    CSemaphore* sem;
    bool fHaveGrant;

public:
    CSemaphoreGrant() : sem(nullptr), fHaveGrant(false) {}
    explicit CSemaphoreGrant(CSemaphore& sema, bool fTry = false) : sem(&sema), fHaveGrant(false)
    {
        if (fTry)
            TryAcquire();
        else
            Acquire();
    }
    ~CSemaphoreGrant() { Release(); }
    CSemaphoreGrant(const CSemaphoreGrant&) = delete;
    CSemaphoreGrant& operator=(const CSemaphoreGrant&) = delete;

    /** Waits for a unit unless one is held. */
    void Acquire();
    /** Gives the held unit back, if any. */
    void Release();
    /** Takes a unit without waiting unless one is held; returns whether one is held. */
    bool TryAcquire();
    /** grant releases its own unit, then takes over this one's semaphore and unit; this is left empty. */
    void MoveTo(CSemaphoreGrant& grant);

    operator bool() const { return fHaveGrant; }
};

#endif // TOLVA_SYNC_H
