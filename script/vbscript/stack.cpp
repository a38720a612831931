#include "script/vbscript/stack.h"

#include <pthread.h>

#include <algorithm>
#include <cstddef>

namespace vb {

const char *stackFloor()
{
    // Where the thread's code began to use its stack, as it first asked:
    // the stack that the thread reports also holds, at its top, the
    // thread's static storage (hundreds of KiB in the thread sanitizer's
    // build), which no recursion can use.
    thread_local const char *const top = static_cast<const char *>(__builtin_frame_address(0));
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) != 0)
        return nullptr;
    void *low = nullptr;
    size_t size = 0;
    const int rc = pthread_attr_getstack(&attr, &low, &size);
    pthread_attr_destroy(&attr);
    if (rc != 0 || !low || size == 0)
        return nullptr;
    const char *const bottom = static_cast<const char *>(low);
    const char *const end = bottom + size;
    const size_t usable = size_t((top > bottom && top < end ? top : end) - bottom);
    // A quarter of the stack, at least 1 MiB, at most half of it.
    const size_t reserve = std::min(std::max(usable / 4, size_t(1) << 20), usable / 2);
    return bottom + reserve;
}

} // namespace vb
