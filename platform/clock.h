#pragma once
// Wall time and monotonic time. Every deadline and time-out uses monotonic
// time; tests install a FakeClock instead of sleeping.
#include <atomic>
#include <cstdint>
#include <mutex>

namespace platform {

class Clock {
public:
    virtual ~Clock() = default;
    // Local date and time as days since 30.12.1899 (fraction = time of day).
    virtual double now();
    // Monotonic time since an arbitrary start.
    virtual int64_t monotonicMs();
    virtual int64_t monotonicUs();
    virtual void sleepMs(int ms);
};

// The clock in use (the real one unless a test installed another).
Clock &clock();
// Installs a clock for the whole process; nullptr restores the real one.
// The caller keeps ownership and must keep it alive while installed.
void setClock(Clock *c);

// A clock that moves only when told. sleepMs advances it by the time slept.
class FakeClock : public Clock {
public:
    FakeClock();
    double now() override;
    int64_t monotonicMs() override;
    int64_t monotonicUs() override;
    void sleepMs(int ms) override;

    // Moves wall and monotonic time forward together.
    void advanceMs(int64_t ms);
    void advanceUs(int64_t us);
    // Sets the wall time (monotonic time is not changed).
    void setNow(double dateTime);

private:
    std::mutex mutex;
    double wall; // days since 30.12.1899
    int64_t monoUs;
};

// Installs a FakeClock for the lifetime of this object (tests). A thread
// that fetched the clock just before it was uninstalled may still call it
// afterwards (the driver's threads outlive many test scopes), so the fake
// clock itself is never destroyed: it is kept for the rest of the process.
class ScopedFakeClock {
public:
    ScopedFakeClock();
    ~ScopedFakeClock();
    ScopedFakeClock(const ScopedFakeClock &) = delete;
    ScopedFakeClock &operator=(const ScopedFakeClock &) = delete;
    FakeClock &operator*() { return *fake; }
    FakeClock *operator->() { return fake; }

private:
    FakeClock *fake;
};

} // namespace platform
