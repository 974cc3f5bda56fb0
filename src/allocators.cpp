#include "allocators.h"

#include "util.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>

#include <sys/mman.h>
#include <unistd.h>

namespace {

std::atomic<int> g_nLastLockErrno{0};
std::mutex g_csLockFailureReport;
bool g_fLockFailureReported = false; // guarded by g_csLockFailureReport

size_t GetSystemPageSize()
{
    long page_size = sysconf(_SC_PAGESIZE);
    if (page_size <= 0)
        return 4096; // the smallest page size of the platforms we run on
    return (size_t)page_size;
}

} // namespace

bool MemoryPageLocker::Lock(const void* addr, size_t len)
{
    if (mlock(addr, len) == 0)
        return true;
    g_nLastLockErrno.store(errno);
    return false;
}

bool MemoryPageLocker::Unlock(const void* addr, size_t len)
{
    return munlock(addr, len) == 0;
}

void MemoryPageLocker::ReportLockFailure()
{
    // Keys still work from unlocked memory, but the operator should know they may reach swap.
    // Only a line that reached the log counts: a failure before logging starts is reported later.
    std::lock_guard<std::mutex> lock(g_csLockFailureReport);
    if (g_fLockFailureReported)
        return;
    char buf[128];
    const char* pszError = strerror_r(g_nLastLockErrno.load(), buf, sizeof(buf));
    if (LogPrintf("Warning: could not lock memory pages holding secrets (mlock: %s); they may be written to swap\n",
                  pszError) > 0)
        g_fLockFailureReported = true;
}

LockedPageManager* LockedPageManager::_instance = nullptr;
std::once_flag LockedPageManager::init_flag;

LockedPageManager::LockedPageManager() : LockedPageManagerBase<MemoryPageLocker>(GetSystemPageSize()) {}

void LockedPageManager::CreateInstance()
{
    // A function-local static is destroyed after every static object that was fully built
    // after it, i.e. after every static that locked memory during its own construction.
    static LockedPageManager instance;
    LockedPageManager::_instance = &instance;
}
