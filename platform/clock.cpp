#include "platform/clock.h"

#include <ctime>
#include <time.h>
#include <vector>

namespace platform {

namespace {
// Days from 30.12.1899 to 01.01.1970.
constexpr double kUnixEpochDays = 25569.0;

std::atomic<Clock *> g_clock{nullptr};

// Never destroyed: threads that still run while the process's static
// objects are destroyed (a driver's tick) keep a clock to ask.
Clock &realClock()
{
    static Clock *const c = new Clock;
    return *c;
}
} // namespace

double Clock::now()
{
    timespec ts{};
    ::clock_gettime(CLOCK_REALTIME, &ts);
    tm local{};
    const time_t secs = ts.tv_sec;
    ::localtime_r(&secs, &local);
    const double localSecs = double(ts.tv_sec + local.tm_gmtoff) + double(ts.tv_nsec) / 1e9;
    return kUnixEpochDays + localSecs / 86400.0;
}

int64_t Clock::monotonicMs() { return monotonicUs() / 1000; }

int64_t Clock::monotonicUs()
{
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

void Clock::sleepMs(int ms)
{
    if (ms <= 0)
        return;
    timespec ts{ms / 1000, long(ms % 1000) * 1000000L};
    while (::nanosleep(&ts, &ts) != 0) {
    }
}

Clock &clock()
{
    Clock *c = g_clock.load(std::memory_order_acquire);
    return c ? *c : realClock();
}

void setClock(Clock *c) { g_clock.store(c, std::memory_order_release); }

ScopedFakeClock::ScopedFakeClock() : fake(new FakeClock) { setClock(fake); }

ScopedFakeClock::~ScopedFakeClock()
{
    setClock(nullptr);
    // Kept reachable for the process's life instead of deleted.
    static std::mutex keptMutex;
    static auto *kept = new std::vector<FakeClock *>;
    std::lock_guard lock(keptMutex);
    kept->push_back(fake);
}

// Starts at 01.01.2024 12:00 and a monotonic time well above zero, so that
// code treating 0 as "never" is not fooled.
FakeClock::FakeClock() : wall(45292.5), monoUs(1000000000LL) {}

double FakeClock::now()
{
    std::lock_guard lock(mutex);
    return wall;
}

int64_t FakeClock::monotonicMs()
{
    std::lock_guard lock(mutex);
    return monoUs / 1000;
}

int64_t FakeClock::monotonicUs()
{
    std::lock_guard lock(mutex);
    return monoUs;
}

void FakeClock::sleepMs(int ms)
{
    if (ms > 0)
        advanceMs(ms);
}

void FakeClock::advanceMs(int64_t ms) { advanceUs(ms * 1000); }

void FakeClock::advanceUs(int64_t us)
{
    std::lock_guard lock(mutex);
    monoUs += us;
    wall += double(us) / 86400e6;
}

void FakeClock::setNow(double dateTime)
{
    std::lock_guard lock(mutex);
    wall = dateTime;
}

} // namespace platform
