/*
 * Page locking for memory that holds secrets is tested in two layers. The counting logic runs on a
 * TestLocker that records calls for made-up addresses with a fixed page size, which makes the page
 * numbers exact. The process-wide manager is then tested through secure_allocator, LockObject and
 * UnlockObject, where counts are compared with a value taken beforehand because other objects may
 * hold pages. The last test provokes a real mlock failure in a child process.
 */
#include "allocators.h"

#include "util.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

namespace {

// Records every call instead of touching real pages; can be told to fail.
class TestLocker
{
public:
    // Notes the page as held even when told to report failure, because the manager counts such
    // pages and will unlock them later. A page already in setHeld means that the manager locked it
    // twice.
    bool Lock(const void* addr, size_t len)
    {
        if (!setHeld.insert(reinterpret_cast<size_t>(addr)).second)
            nDoubleLocks++;
        vLocked.push_back(reinterpret_cast<size_t>(addr));
        EXPECT_EQ(len, 4096u);
        return fLockSucceeds;
    }
    // The counterpart of Lock: a page that is not in setHeld was unlocked without a lock, or
    // twice.
    bool Unlock(const void* addr, size_t len)
    {
        if (setHeld.erase(reinterpret_cast<size_t>(addr)) != 1)
            nStrayUnlocks++;
        vUnlocked.push_back(reinterpret_cast<size_t>(addr));
        EXPECT_EQ(len, 4096u);
        return fUnlockSucceeds;
    }
    void ReportLockFailure() { nReports++; }

    bool fLockSucceeds = true;
    bool fUnlockSucceeds = true;
    std::vector<size_t> vLocked;
    std::vector<size_t> vUnlocked;
    int nReports = 0;
    std::set<size_t> setHeld; // pages locked and not yet unlocked
    int nDoubleLocks = 0;
    int nStrayUnlocks = 0;
};

// Makes the inherited locker reachable for the checks and fixes the page size at 4096, whatever
// the platform uses.
class TestLockedPageManager : public LockedPageManagerBase<TestLocker>
{
public:
    TestLockedPageManager() : LockedPageManagerBase<TestLocker>(4096) {}
    TestLocker& Locker() { return locker; }
};

// Turns a number into a pointer that is merely compared and counted, not dereferenced.
void* Addr(size_t n) { return reinterpret_cast<void*>(n); }

const size_t PAGE = 4096;

} // namespace

TEST(LockedPageManager, CountsEveryPageOfARange)
{
    // The last page is the one that holds the last byte. Three pages' worth of bytes from 10 *
    // PAGE + 1 end at 10 * PAGE + 1 + 3 * PAGE - 1 = 13 * PAGE, so a fourth page is touched. A
    // size of 0 touches none.
    const struct {
        size_t nAddr;
        size_t nSize;
        std::vector<size_t> vPages;
    } cases[] = {
        {10 * PAGE, 0, {}},
        {10 * PAGE, 1, {10 * PAGE}},
        {10 * PAGE + 100, 32, {10 * PAGE}},
        {10 * PAGE + PAGE - 32, 32, {10 * PAGE}},                // ends on the last byte of the page
        {10 * PAGE + PAGE - 16, 32, {10 * PAGE, 11 * PAGE}},     // straddles a boundary
        {10 * PAGE, 3 * PAGE, {10 * PAGE, 11 * PAGE, 12 * PAGE}}, // exactly three pages
        {10 * PAGE + 1, 3 * PAGE, {10 * PAGE, 11 * PAGE, 12 * PAGE, 13 * PAGE}},
    };
    for (const auto& c : cases) {
        TestLockedPageManager lpm;
        lpm.LockRange(Addr(c.nAddr), c.nSize);
        EXPECT_EQ(lpm.Locker().vLocked, c.vPages) << c.nAddr << "+" << c.nSize;
        EXPECT_EQ(lpm.GetLockedPageCount(), (int)c.vPages.size());
        // The lookup accepts any address within a page; page + 5 stands for the whole page.
        for (size_t page : c.vPages)
            EXPECT_EQ(lpm.GetPageLockCount(Addr(page + 5)), 1);

        lpm.UnlockRange(Addr(c.nAddr), c.nSize);
        EXPECT_EQ(lpm.Locker().vUnlocked, c.vPages);
        EXPECT_EQ(lpm.GetLockedPageCount(), 0);
    }
}

TEST(LockedPageManager, SharedPagesStayLockedUntilTheLastRelease)
{
    TestLockedPageManager lpm;
    TestLocker& locker = lpm.Locker();

    // Two secrets on one page cost one lock.
    lpm.LockRange(Addr(5 * PAGE + 64), 32);
    lpm.LockRange(Addr(5 * PAGE + 512), 32);
    EXPECT_EQ(locker.vLocked.size(), 1u);
    EXPECT_EQ(lpm.GetPageLockCount(Addr(5 * PAGE)), 2);

    lpm.UnlockRange(Addr(5 * PAGE + 64), 32);
    // One release of two brings the count from 2 to 1, so the page must stay locked for the other
    // secret.
    EXPECT_TRUE(locker.vUnlocked.empty());
    EXPECT_EQ(lpm.GetPageLockCount(Addr(5 * PAGE)), 1);

    lpm.UnlockRange(Addr(5 * PAGE + 512), 32);
    EXPECT_EQ(locker.vUnlocked, std::vector<size_t>{5 * PAGE});
    EXPECT_EQ(lpm.GetLockedPageCount(), 0);

    // The same range twice, released once: still counted once.
    lpm.LockRange(Addr(7 * PAGE), 32);
    lpm.LockRange(Addr(7 * PAGE), 32);
    lpm.UnlockRange(Addr(7 * PAGE), 32);
    EXPECT_EQ(lpm.GetPageLockCount(Addr(7 * PAGE)), 1);
    // Two system locks in total so far, one for page 5 and one for page 7; repeated requests added
    // none.
    EXPECT_EQ(locker.vLocked.size(), 2u);

    // A straddling object and a neighbour: only the page no longer used is unlocked.
    lpm.LockRange(Addr(8 * PAGE - 16), 32);
    lpm.UnlockRange(Addr(7 * PAGE), 32);
    EXPECT_EQ(lpm.GetPageLockCount(Addr(7 * PAGE)), 1);
    lpm.UnlockRange(Addr(8 * PAGE - 16), 32);
    EXPECT_EQ(lpm.GetLockedPageCount(), 0);
    EXPECT_EQ(locker.vUnlocked, (std::vector<size_t>{5 * PAGE, 7 * PAGE, 8 * PAGE}));
}

TEST(LockedPageManager, FailedLocksAreCountedAndReportedOncePerRequest)
{
    TestLockedPageManager lpm;
    TestLocker& locker = lpm.Locker();
    locker.fLockSucceeds = false;
    locker.fUnlockSucceeds = false;

    // Eight bytes fall on page 3 and eight on page 4. Failed pages are still counted, so the later
    // unlock finds matching entries, and one report covers both.
    lpm.LockRange(Addr(3 * PAGE + PAGE - 8), 16); // two pages, both fail
    EXPECT_EQ(lpm.GetLockedPageCount(), 2);
    EXPECT_EQ(locker.nReports, 1);
    lpm.LockRange(Addr(3 * PAGE), 16); // page already counted: no system call, no report
    EXPECT_EQ(locker.nReports, 1);

    lpm.UnlockRange(Addr(3 * PAGE), 16);
    lpm.UnlockRange(Addr(3 * PAGE + PAGE - 8), 16);
    // Page 3 was counted twice and page 4 once, so the second release unlocks both. The failing
    // result of Unlock does not keep them in the table.
    EXPECT_EQ(locker.vUnlocked.size(), 2u);
    EXPECT_EQ(lpm.GetLockedPageCount(), 0);
}

TEST(LockedPageManager, ConcurrentRequestsNeverDoubleLockOrReleaseEarly)
{
    TestLockedPageManager lpm;
    std::vector<std::thread> vThreads;
    for (int t = 0; t < 4; t++) {
        // The thread number is captured by value because t changes while the threads start.
        vThreads.emplace_back([&lpm, t] {
            for (int i = 0; i < 2000; i++) {
                // Overlapping ranges over pages 20..22, some straddling.
                void* p = Addr(20 * PAGE + (size_t)((i * 613 + t * 977) % (2 * PAGE)));
                // Starting offsets stay below 2 * PAGE, so ranges begin on page 20 or 21; one that
                // begins in the last 63 bytes of page 21 reaches into page 22.
                lpm.LockRange(p, 64);
                lpm.UnlockRange(p, 64);
            }
        });
    }
    // Holding page 21 throughout means that a worker releasing it too early would show in the
    // final count of 1.
    lpm.LockRange(Addr(21 * PAGE), 8); // taken by the main thread while the workers run
    // TestLocker has no lock of its own, so its records are read after all workers have ended.
    for (std::thread& th : vThreads)
        th.join();
    TestLocker& locker = lpm.Locker();
    EXPECT_EQ(locker.nDoubleLocks, 0);
    EXPECT_EQ(locker.nStrayUnlocks, 0);
    EXPECT_EQ(lpm.GetLockedPageCount(), 1);
    EXPECT_EQ(lpm.GetPageLockCount(Addr(21 * PAGE)), 1);
    lpm.UnlockRange(Addr(21 * PAGE), 8);
    EXPECT_TRUE(locker.setHeld.empty());
}

TEST(LockedPageManagerDeathTest, UnlockWithoutLockStopsTheProcess)
{
    // The threadsafe style starts the test binary afresh for the child, which matters because
    // other tests here create threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The empty pattern accepts any message; what counts is that releasing page 3, which was not
    // locked, ends the process.
    EXPECT_DEATH(
        {
            TestLockedPageManager lpm;
            lpm.LockRange(Addr(2 * PAGE), 8);
            lpm.UnlockRange(Addr(3 * PAGE), 8);
        },
        "");
    // 3000 is not a power of two and is refused as a page size by ending the process.
    EXPECT_DEATH({ LockedPageManagerBase<TestLocker> lpm(3000); }, "");
}

TEST(LockedPageManager, ProcessWideInstance)
{
    LockedPageManager& a = LockedPageManager::Instance();
    LockedPageManager& b = LockedPageManager::Instance();
    EXPECT_EQ(&a, &b);
}

TEST(LockedPageManager, SecureAllocatorLocksItsBlocks)
{
    LockedPageManager& lpm = LockedPageManager::Instance();
    // A baseline instead of zero, because other objects in the process may already hold locked
    // pages.
    const int nPagesBefore = lpm.GetLockedPageCount();
    {
        std::vector<unsigned char, secure_allocator<unsigned char>> vch(100, 0x5A);
        // At least 1, not exactly 1, since other blocks may share the page.
        EXPECT_GE(lpm.GetPageLockCount(vch.data()), 1);
        EXPECT_GE(lpm.GetPageLockCount(vch.data() + 99), 1);

        SecureString str(200, 'p');
        EXPECT_GE(lpm.GetPageLockCount(str.data()), 1);

        // A short passphrase must still live in locked, wiped heap memory, not inline.
        const std::string strSource("abc");
        for (const SecureString& strShort : {SecureString("pw"), SecureString(), SecureString(strSource.begin(), strSource.end())}) {
            const char* p = strShort.data();
            // The characters must not lie within the string object itself, where a small-string
            // buffer would be.
            EXPECT_FALSE(p >= (const char*)&strShort && p < (const char*)&strShort + sizeof(strShort));
            EXPECT_GE(lpm.GetPageLockCount(p), 1);
        }
        SecureString strCopy(str.substr(0, 3));
        EXPECT_GE(lpm.GetPageLockCount(strCopy.data()), 1);
    }
    // All strings and vectors above have left their scope, so each lock must have been given back.
    EXPECT_EQ(lpm.GetLockedPageCount(), nPagesBefore);

    // A null block is neither wiped nor unlocked.
    secure_allocator<char> alloc;
    alloc.deallocate(nullptr, 16);
    EXPECT_EQ(lpm.GetLockedPageCount(), nPagesBefore);
}

TEST(LockedPageManager, UnlockObjectWipesBeforeReleasing)
{
    LockedPageManager& lpm = LockedPageManager::Instance();
    const int nPagesBefore = lpm.GetLockedPageCount();

    // One struct keeps the two arrays close together, so they usually share a page and the first
    // release must not disturb the second array.
    struct {
        unsigned char vch32[32];
        unsigned char vch64[64];
    } secrets;
    std::memset(secrets.vch32, 0xA5, sizeof(secrets.vch32));
    std::memset(secrets.vch64, 0x3C, sizeof(secrets.vch64));

    LockObject(secrets.vch32);
    LockObject(secrets.vch64);
    const int nCount = lpm.GetPageLockCount(secrets.vch32);
    EXPECT_GE(nCount, 1);

    // Wipes the object and then drops its count; the bytes are read back below to prove the
    // wiping.
    UnlockObject(secrets.vch32);
    const unsigned char zero[64] = {0};
    EXPECT_EQ(std::memcmp(secrets.vch32, zero, 32), 0);
    EXPECT_NE(secrets.vch64[0], 0); // the neighbour is untouched and still counted
    EXPECT_GE(lpm.GetPageLockCount(secrets.vch64), 1);

    UnlockObject(secrets.vch64);
    EXPECT_EQ(std::memcmp(secrets.vch64, zero, 64), 0);
    EXPECT_EQ(lpm.GetLockedPageCount(), nPagesBefore);
}

TEST(LockedPageManager, ZeroAfterFreeAllocatorNeverLocks)
{
    LockedPageManager& lpm = LockedPageManager::Instance();
    const int nPagesBefore = lpm.GetLockedPageCount();
    std::vector<char, zero_after_free_allocator<char>> vch(10000, 'x');
    // Growing past the capacity moves the contents to a new block, so the old one is given back
    // through the allocator; the last element shows that the data moved intact.
    vch.reserve(100000); // the old block is wiped and released
    EXPECT_EQ(lpm.GetLockedPageCount(), nPagesBefore);
    EXPECT_EQ(vch[9999], 'x');
}

TEST(MemoryPageLockerDeathTest, FirstFailureIsLoggedOnce)
{
    const size_t nPage = (size_t)sysconf(_SC_PAGESIZE);
    void* p = mmap(nullptr, nPage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(p, MAP_FAILED);
    // Mapping and unmapping yields a well-formed page address with nothing behind it.
    munmap(p, nPage); // now unmapped: a real mlock fails
    // Tries the lock first: where it succeeds on an unmapped page, the failure cannot be provoked
    // and the test is skipped.
    if (MemoryPageLocker().Lock(p, nPage))
        GTEST_SKIP() << "mlock is intercepted in this build (address sanitizer)";

    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child changes the logging flags and captures stdout, which therefore does not affect
    // other tests. Its exit code is the number of warning lines: one failure with logging off and
    // three with it on must give exactly 1. Code 10 means that the lock succeeded unexpectedly.
    // The captured text is copied to stderr because that is where the pattern is matched.
    EXPECT_EXIT(
        {
            MemoryPageLocker locker;

            // Before anything can be logged the failure is kept for later.
            fPrintToConsole = false;
            fPrintToDebugLog = false;
            if (locker.Lock(p, nPage))
                std::_Exit(10);
            locker.ReportLockFailure();

            fPrintToConsole = true;
            testing::internal::CaptureStdout();
            for (int i = 0; i < 3; i++) {
                locker.Lock(p, nPage);
                locker.ReportLockFailure();
            }
            std::string strOut = testing::internal::GetCapturedStdout();
            int nLines = 0;
            for (size_t pos = 0; (pos = strOut.find("could not lock memory pages", pos)) != std::string::npos; pos++)
                nLines++;
            fprintf(stderr, "%s", strOut.c_str());
            std::_Exit(nLines);
        },
        testing::ExitedWithCode(1), "Warning: could not lock memory pages holding secrets \\(mlock: .+\\); they may be written to swap");
}
