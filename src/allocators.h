#ifndef TOLVA_ALLOCATORS_H
#define TOLVA_ALLOCATORS_H

// Memory for secrets and for serialization buffers.
//
// - zero_after_free_allocator: ordinary heap blocks, wiped (whole capacity) before they are freed.
//   Used by the serialization streams; never locks pages.
// - secure_allocator: heap blocks that are page-locked while alive and wiped, then unlocked, when
//   freed. Used by containers of secrets (SecureString, private keys, keying material).
// - LockObject / UnlockObject: the same for fixed-size arrays that live inside other objects.
//
// Wipes use OPENSSL_cleanse, which the optimiser cannot remove.

#include <openssl/crypto.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <string>

/**
 * Counts, per page, the live lock requests that touch it, so that many small secrets on one page
 * cost one mlock. A page is locked when its first request arrives and unlocked when its last one
 * leaves. Locker provides `bool Lock(const void* addr, size_t len)`,
 * `bool Unlock(const void* addr, size_t len)` and `void ReportLockFailure()`. A page that could not
 * be locked is still counted (the secret simply lives in unlocked memory); the failure is reported
 * to the locker after the request, outside the mutex. A failed unlock is ignored.
 *
 * Thread-safe: one mutex, a leaf lock, guards the histogram and is held across the system calls.
 */
template <class Locker>
class LockedPageManagerBase
{
public:
    /** page_sizeIn must be a power of two. */
    explicit LockedPageManagerBase(size_t page_sizeIn) : page_size(page_sizeIn)
    {
        if (page_size == 0 || (page_size & (page_size - 1)) != 0)
            std::abort(); // the page mask below only works for a power of two
        page_mask = ~(page_size - 1);
    }

    ~LockedPageManagerBase() {}

    LockedPageManagerBase(const LockedPageManagerBase&) = delete;
    LockedPageManagerBase& operator=(const LockedPageManagerBase&) = delete;

    /** Counts up every page of [p, p + size); size 0 does nothing. */
    void LockRange(void* p, size_t size)
    {
        bool fLockFailed = false;
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (!size)
                return;
            const size_t base_addr = reinterpret_cast<size_t>(p);
            const size_t start_page = base_addr & page_mask;
            const size_t end_page = (base_addr + size - 1) & page_mask;
            for (size_t page = start_page; page <= end_page; page += page_size) {
                Histogram::iterator it = histogram.find(page);
                if (it == histogram.end()) {
                    if (!locker.Lock(reinterpret_cast<void*>(page), page_size))
                        fLockFailed = true;
                    histogram.insert(std::make_pair(page, 1));
                } else {
                    it->second += 1;
                }
                if (page == end_page)
                    break; // the last page of the address space would wrap
            }
        }
        // Reported outside the mutex, which stays a leaf lock.
        if (fLockFailed)
            locker.ReportLockFailure();
    }

    /**
     * Counts down every page of [p, p + size); size 0 does nothing. Each page must have been
     * counted by an earlier LockRange: anything else is a programming error and stops the process.
     */
    void UnlockRange(void* p, size_t size)
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (!size)
            return;
        const size_t base_addr = reinterpret_cast<size_t>(p);
        const size_t start_page = base_addr & page_mask;
        const size_t end_page = (base_addr + size - 1) & page_mask;
        for (size_t page = start_page; page <= end_page; page += page_size) {
            Histogram::iterator it = histogram.find(page);
            if (it == histogram.end())
                std::abort(); // an unlock without its lock: the pairing is broken
            it->second -= 1;
            if (it->second == 0) {
                locker.Unlock(reinterpret_cast<void*>(page), page_size);
                histogram.erase(it);
            }
            if (page == end_page)
                break;
        }
    }

    /** Number of pages currently counted (for diagnostics and tests). */
    int GetLockedPageCount()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return (int)histogram.size();
    }

    /** Lock count of the page holding p, 0 when it is not counted (for diagnostics and tests). */
    int GetPageLockCount(const void* p)
    {
        std::lock_guard<std::mutex> lock(mutex);
        Histogram::const_iterator it = histogram.find(reinterpret_cast<size_t>(p) & page_mask);
        return it == histogram.end() ? 0 : it->second;
    }

protected:
    Locker locker;

private:
    typedef std::map<size_t, int> Histogram;

    std::mutex mutex;
    size_t page_size;
    size_t page_mask;
    Histogram histogram;
};

/** mlock/munlock; true when the call returns 0. */
class MemoryPageLocker
{
public:
    bool Lock(const void* addr, size_t len);
    bool Unlock(const void* addr, size_t len);
    /** Logs one warning, the first time any lock fails in the process. */
    void ReportLockFailure();
};

/**
 * The process-wide manager over the system page size. Created on first use (under init_flag) and
 * kept until process exit, after every static object that locked memory while being built.
 */
class LockedPageManager : public LockedPageManagerBase<MemoryPageLocker>
{
public:
    static LockedPageManager& Instance()
    {
        std::call_once(LockedPageManager::init_flag, LockedPageManager::CreateInstance);
        return *LockedPageManager::_instance;
    }

private:
    static LockedPageManager* _instance;
    static std::once_flag init_flag;

    LockedPageManager();
    static void CreateInstance();
};

/** Locks the pages of an object of fixed size (a secret array inside another object). */
template <typename T>
void LockObject(const T& t)
{
    LockedPageManager::Instance().LockRange((void*)(&t), sizeof(T));
}

/** Wipes the object, then releases the lock taken by LockObject on the same object. */
template <typename T>
void UnlockObject(const T& t)
{
    OPENSSL_cleanse((void*)(&t), sizeof(T));
    LockedPageManager::Instance().UnlockRange((void*)(&t), sizeof(T));
}

/** Allocator for containers of secrets: page-locked while alive, wiped and unlocked when freed. */
template <typename T>
struct secure_allocator {
    typedef T value_type;

    secure_allocator() noexcept {}
    template <typename U>
    secure_allocator(const secure_allocator<U>&) noexcept
    {
    }

    template <typename U>
    struct rebind {
        typedef secure_allocator<U> other;
    };

    T* allocate(std::size_t n)
    {
        if (n > std::size_t(-1) / sizeof(T))
            throw std::bad_array_new_length();
        T* p = static_cast<T*>(::operator new(n * sizeof(T)));
        if (p != nullptr)
            LockedPageManager::Instance().LockRange(p, sizeof(T) * n);
        return p;
    }

    void deallocate(T* p, std::size_t n)
    {
        if (p != nullptr) {
            OPENSSL_cleanse(p, sizeof(T) * n);
            LockedPageManager::Instance().UnlockRange(p, sizeof(T) * n);
        }
        ::operator delete(p);
    }
};

template <typename T, typename U>
bool operator==(const secure_allocator<T>&, const secure_allocator<U>&) noexcept
{
    return true;
}
template <typename T, typename U>
bool operator!=(const secure_allocator<T>&, const secure_allocator<U>&) noexcept
{
    return false;
}

/** Allocator for serialization buffers: ordinary heap, the whole block wiped before it is freed. */
template <typename T>
struct zero_after_free_allocator {
    typedef T value_type;

    zero_after_free_allocator() noexcept {}
    template <typename U>
    zero_after_free_allocator(const zero_after_free_allocator<U>&) noexcept
    {
    }

    template <typename U>
    struct rebind {
        typedef zero_after_free_allocator<U> other;
    };

    T* allocate(std::size_t n) { return std::allocator<T>().allocate(n); }

    void deallocate(T* p, std::size_t n)
    {
        if (p != nullptr)
            OPENSSL_cleanse(p, sizeof(T) * n);
        std::allocator<T>().deallocate(p, n);
    }
};

template <typename T, typename U>
bool operator==(const zero_after_free_allocator<T>&, const zero_after_free_allocator<U>&) noexcept
{
    return true;
}
template <typename T, typename U>
bool operator!=(const zero_after_free_allocator<T>&, const zero_after_free_allocator<U>&) noexcept
{
    return false;
}

typedef std::basic_string<char, std::char_traits<char>, secure_allocator<char>> SecureStringBase;

/**
 * A character string for passphrases. Every constructor reserves heap storage from
 * secure_allocator before any character is stored, so even a short passphrase never sits
 * in the string object's inline buffer (which the allocator neither locks nor wipes).
 * Do not call shrink_to_fit(): it may move a short string back into the inline buffer; and
 * keep results in SecureString, since members such as substr() return the base type.
 */
class SecureString : public SecureStringBase
{
public:
    static const size_type MIN_RESERVE = 64;

    SecureString() { reserve(MIN_RESERVE); }
    SecureString(const char* psz) : SecureString() { assign(psz); }
    SecureString(const char* p, size_type n) : SecureString() { assign(p, n); }
    SecureString(size_type n, char c) : SecureString() { assign(n, c); }
    template <typename InputIt>
    SecureString(InputIt first, InputIt last) : SecureString() { assign(first, last); }
    SecureString(const SecureStringBase& other) : SecureString() { assign(other); }
    SecureString(const SecureString& other) : SecureString() { assign(other); }
    // A moved-from heap string hands over its block; the source keeps nothing.
    SecureString(SecureString&& other) noexcept : SecureStringBase(std::move(other)) {}

    SecureString& operator=(const SecureString& other)
    {
        assign(other);
        return *this;
    }
    SecureString& operator=(SecureString&& other) noexcept
    {
        SecureStringBase::operator=(std::move(other));
        return *this;
    }
    SecureString& operator=(const char* psz)
    {
        assign(psz);
        return *this;
    }
};

#endif // TOLVA_ALLOCATORS_H
