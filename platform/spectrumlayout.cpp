#include "platform/spectrumlayout.h"

#include <atomic>
#include <thread>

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

LayoutWrite writeInLayout(const std::function<bool()> &ask, const std::function<void()> &write)
{
    // Each round that loses its layout to a resize asks again; the driver
    // resizes a spectrum once per refresh at most, so a few rounds do.
    constexpr int kRounds = 200;
    for (int round = 0; round < kRounds; ++round) {
        const uint64_t seen = layoutChanges();
        if (!ask())
            return LayoutWrite::NothingToWrite;
        // The lock is tried, never waited for: the driver holds it while it
        // resizes, and a resize counts a change before it starts, so that a
        // held lock means a new round. Another writer holds it only while
        // it writes.
        std::unique_lock lock(layoutLock(), std::try_to_lock);
        while (!lock.owns_lock() && layoutChanges() == seen) {
            std::this_thread::yield();
            lock.try_lock();
        }
        if (lock.owns_lock() && layoutChanges() == seen) {
            write();
            return LayoutWrite::Written;
        }
    }
    return LayoutWrite::KeptChanging;
}

} // namespace platform
