#include "platform/spectrumlayout.h"

#include <atomic>

namespace platform {

namespace {

std::atomic<uint64_t> &changes()
{
    static std::atomic<uint64_t> count{0};
    return count;
}

} // namespace

std::recursive_mutex &layoutLock()
{
    static std::recursive_mutex lock;
    return lock;
}

uint64_t layoutChanges() { return changes().load(std::memory_order_acquire); }

void countLayoutChange() { changes().fetch_add(1, std::memory_order_acq_rel); }

} // namespace platform
