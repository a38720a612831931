#pragma once
// Hand-offs between a test and the threads it starts: one side waits for a
// flag or a state the other side sets. Every such wait has a bound of its
// own: past it the wait answers false, and the test fails naming what it
// waited for, well before ctest's limit, instead of spinning for ever (a
// thread that died or never started leaves the flag unset).
#include <chrono>
#include <thread>

namespace quma::test {

// The bound of a hand-off: far beyond what a loaded two-core machine needs
// to start a thread and let it run a few lines, far below ctest's limit.
inline constexpr int kHandOffMs = 20000;

// Looks at cond until it holds or limitMs passed; false on the time-out.
// The first looks only yield (a hand-off is usually a matter of
// microseconds), later ones sleep a millisecond so that a long wait leaves
// the processor to the thread it waits for.
template <typename F>
bool waitUntil(F cond, int limitMs = kHandOffMs)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    for (int looks = 0; !cond(); ++looks) {
        if (std::chrono::steady_clock::now() >= end)
            return false;
        if (looks < 1000)
            std::this_thread::yield();
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

} // namespace quma::test
