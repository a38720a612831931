#include "script/vbscript/stack.h"

#include <pthread.h>

#include <algorithm>
#include <cstddef>

namespace vb {

const char *stackFloor()
{
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) != 0)
        return nullptr;
    void *low = nullptr;
    size_t size = 0;
    const int rc = pthread_attr_getstack(&attr, &low, &size);
    pthread_attr_destroy(&attr);
    if (rc != 0 || !low || size == 0)
        return nullptr;
    // A quarter of the stack, at least 1 MiB, at most half of it.
    const size_t reserve = std::min(std::max(size / 4, size_t(1) << 20), size / 2);
    return static_cast<const char *>(low) + reserve;
}

} // namespace vb
