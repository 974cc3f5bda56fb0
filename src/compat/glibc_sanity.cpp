#include "compat/sanity.h"

#include <cstdint>
#include <cstring>

#include <sys/select.h>

namespace {

// Called through a volatile pointer so that the compiler cannot replace the library's copy
// with its own inline one: it is the library we are testing.
void* (*volatile pmemcpy)(void*, const void*, size_t) = std::memcpy;

bool sanity_test_fdelt()
{
    fd_set fds;
    FD_ZERO(&fds);
    FD_SET(0, &fds);
    return FD_ISSET(0, &fds);
}

bool sanity_test_memcpy()
{
    constexpr int nCount = 1025;
    int32_t vSource[nCount];
    int32_t vTarget[nCount];
    for (int i = 0; i < nCount; i++) {
        vSource[i] = i;
        vTarget[i] = 0;
    }
    pmemcpy(vTarget, vSource, sizeof(vSource));
    for (int i = 0; i < nCount; i++) {
        if (vTarget[i] != i)
            return false;
    }
    return true;
}

} // namespace

bool glibc_sanity_test()
{
    return sanity_test_fdelt() && sanity_test_memcpy();
}
