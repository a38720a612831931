#include "core/services/stopwatches.h"

#include "core/internal.h"
#include "platform/clock.h"

#include <algorithm>
#include <array>

namespace core {
namespace {

struct Stopwatch {
    bool running = false;
    int64_t startMs = 0; // monotonic
    Elapsed elapsed;
};

std::array<Stopwatch, 2> &stopwatches()
{
    static std::array<Stopwatch, 2> state;
    return state;
}

Elapsed split(int64_t ms)
{
    const int64_t seconds = std::max<int64_t>(ms, 0) / 1000;
    return {static_cast<uint16_t>(seconds / 3600), static_cast<uint16_t>(seconds / 60 % 60),
            static_cast<uint16_t>(seconds % 60)};
}

} // namespace

void tickStopwatches()
{
    const int64_t mono = platform::clock().monotonicMs();
    for (Stopwatch &w : stopwatches())
        if (w.running)
            w.elapsed = split(mono - w.startMs);
}

void startStopChronometer(int index, bool run)
{
    if (index < 0 || index > 1)
        return;
    Stopwatch &w = stopwatches()[index];
    if (run) {
        if (!w.running) {
            w.startMs = platform::clock().monotonicMs();
            w.running = true;
        }
    } else {
        w.running = false;
    }
}

void clearChronometer(int index)
{
    if (index < 0 || index > 1)
        return;
    Stopwatch &w = stopwatches()[index];
    w.elapsed = {};
    w.startMs = platform::clock().monotonicMs();
}

Elapsed chronometerTime(int index)
{
    return index == 0 || index == 1 ? stopwatches()[index].elapsed : Elapsed{};
}

} // namespace core

using namespace core;

QUMA_EXPORT void StartStopChronometer(int32_t index, int32_t run)
{
    core::guarded([&] { startStopChronometer(index, run == 1); });
}

QUMA_EXPORT void GetChronometerTime(int32_t index, uint16_t *hours, uint16_t *minutes,
                                    uint16_t *seconds)
{
    if (index < 0 || index > 1)
        return;
    const Elapsed e = chronometerTime(index);
    if (hours)
        *hours = e.hours;
    if (minutes)
        *minutes = e.minutes;
    if (seconds)
        *seconds = e.seconds;
}

QUMA_EXPORT void ClearChronometer(int32_t index)
{
    core::guarded([&] { clearChronometer(index); });
}
