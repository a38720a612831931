// Function table: times and dates of a measurement.
#include "base/rounding.h"
#include "driver/driver.h"
#include "driver/functable.h"

namespace drv {

namespace {

// Times cross the interface in microseconds; the spectrum keeps ms ticks, the
// nearest one.
constexpr int64_t usToTicks(int64_t us) { return base::microsToNearestMillis(us); }
constexpr int64_t ticksToUs(int64_t ticks) { return base::millisToMicros(ticks); }

void timeRow(Call &c, int64_t DrvSpecRecord::*field)
{
    if (c.sub == 0)
        *c.r.CX = ticksToUs(c.spec->*field);
    else
        c.spec->*field = usToTicks(c.bx64());
}

void fnRealTime(Call &c) { timeRow(c, &DrvSpecRecord::RealTimeMs); }
void fnLiveTime(Call &c) { timeRow(c, &DrvSpecRecord::LiveTimeMs); }
void fnDeadTime(Call &c) { timeRow(c, &DrvSpecRecord::DeadTimeMs); }

// 49: start (0 to 3) and stop (4 to 7) date and time.
void fnDates(Call &c)
{
    if (c.sub > 7)
        return;
    const ClockStamp &t = c.sub < 4 ? c.spec->startClock : c.spec->stopClock;
    switch (c.sub % 4) {
    case 0:
        *c.r.CX = Call::word(t.year);
        *c.r.DX = t.month;
        break;
    case 1:
        *c.r.CX = t.day;
        *c.r.DX = 0;
        break;
    case 2:
        *c.r.CX = t.hour;
        *c.r.DX = t.minute;
        break;
    default:
        *c.r.CX = t.second;
        *c.r.DX = 0;
        break;
    }
}

} // namespace

void registerTimeFunctions(std::array<Row, 256> &t)
{
    t[39] = {fnRealTime, 0};
    t[40] = {fnLiveTime, 0};
    t[41] = {fnDeadTime, 0};
    t[49] = {fnDates, 0};
}

} // namespace drv
