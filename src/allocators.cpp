#include "allocators.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <sys/mman.h>
#include <unistd.h>

namespace {

void WriteWarningToStderr(const std::string& strWarning)
{
    fprintf(stderr, "%s\n", strWarning.c_str());
}

std::atomic<MemoryLockWarningFn> g_warningFn{WriteWarningToStderr};
std::atomic<bool> g_fLockFailureReported{false};

size_t GetSystemPageSize()
{
    long page_size = sysconf(_SC_PAGESIZE);
    if (page_size <= 0)
        return 4096; // the smallest page size of the platforms we run on
    return (size_t)page_size;
}

} // namespace

void SetMemoryLockWarningHandler(MemoryLockWarningFn fn)
{
    g_warningFn.store(fn ? fn : WriteWarningToStderr);
}

bool MemoryPageLocker::Lock(const void* addr, size_t len)
{
    if (mlock(addr, len) == 0)
        return true;
    // Keys still work from unlocked memory, but the operator should know they may reach swap.
    const int nErr = errno;
    if (!g_fLockFailureReported.exchange(true)) {
        std::string strWarning = std::string("Warning: could not lock memory pages holding secrets (mlock: ") +
                                 strerror(nErr) + "); they may be written to swap";
        g_warningFn.load()(strWarning);
    }
    return false;
}

bool MemoryPageLocker::Unlock(const void* addr, size_t len)
{
    return munlock(addr, len) == 0;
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
