#pragma once
// Timed lock attempts built from plain try_lock calls. A recursive_timed_mutex's
// try_lock_for goes through a clock-based wait that thread checkers of this
// toolchain do not see, so they would report the lock as not held; retrying
// try_lock keeps the same behaviour and stays visible to them.
#include <chrono>
#include <thread>

namespace base {

// Tries to lock m until timeout has passed (real monotonic time); true when
// locked. A zero or negative timeout tries once.
// A free lock is taken without a look at the clock: the deadline is set
// only once the first attempt has failed.
template <class Mutex>
bool tryLockFor(Mutex &m, std::chrono::milliseconds timeout)
{
    if (m.try_lock())
        return true;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::microseconds(100));
        if (m.try_lock())
            return true;
    }
}

} // namespace base
