// The clock getters of DoGetTimeGroup: time, date and date-time texts, the
// day number, the day name and a random number. The group's other keywords
// (files, core and DDE values, the stop procedure, debug texts) raise "No
// valid command" until they are built.
#include <cmath>
#include <random>
#include <string>

#include "base/datetime.h"
#include "base/numtext.h"
#include "interpreter/areas.h"
#include "interpreter/handler.h"
#include "platform/clock.h"

namespace kordel {
namespace {

enum TimeMode {
    GetTimeMode = 160,
    GetDateMode = 161,
    GetSDateMode = 162,
    GetDateTimeMode = 163,
    GetActualDateTimeMode = 164,
    GetExtendedDateTimeMode = 173,
    GetDayOfWeekMode = 176,
    RandomMode = 178,
};

// A pseudo-random integer 0 .. n - 1 (0 when n < 1).
int randomBelow(int n)
{
    if (n < 1)
        return 0;
    static std::mt19937 engine{std::random_device{}()};
    return std::uniform_int_distribution<int>(0, n - 1)(engine);
}

// The value of a clock getter, false for a mode that is not one.
bool clockValue(int mode, int n, std::string &value)
{
    const double now = platform::clock().now();
    switch (mode) {
    case GetTimeMode: value = base::formatDateTime("hh:nn:ss", now); return true;
    case GetDateMode: value = base::formatDateTime("dd.mm.yyyy", now); return true;
    case GetSDateMode: value = base::formatDateTime("ddmmyy", now); return true;
    case GetDateTimeMode: value = base::formatDateTime("dd.mm.yyyy hh:nn:ss", now); return true;
    case GetActualDateTimeMode: value = base::safeFormat("%.6f", {now}); return true;
    case GetExtendedDateTimeMode:
        value = base::formatDateTime("dd.mm.yyyy hh:nn:ss:zzz", now);
        return true;
    case GetDayOfWeekMode: value = base::formatDateTime("ddd", now); return true;
    case RandomMode: value = std::to_string(randomBelow(n)); return true;
    default: return false;
    }
}

// DoGetTimeGroup variable [number]
void doGetTimeGroup(KordelTask &task, const std::string &args, bool &handled, int mode, int)
{
    handled = true;
    std::string name, value;
    int32_t n = -1;
    const int given = scanArguments(args, "%s %d", {&name, &n});
    if (!clockValue(mode, n, value)) {
        raiseNotBuilt(task);
        return;
    }
    if (given < 1) {
        setTaskError(task, 21, args);
        return;
    }
    if (!writeResult(task, name, value))
        return;
    nextLine(task);
}

constexpr HandlerRow kTimeHandlers[] = {
    {"DoGetTimeGroup", doGetTimeGroup},
};

} // namespace

void registerTimeCommands() { registerHandlers(kTimeHandlers); }

} // namespace kordel
