#pragma once
// Goto, counters, floating means, procedure-file values and date counters: the area's command rows.
#include "interpreter/handler.h"

namespace kordel::counters {

HandlerFunction doGoto, doIncpar, doFloatingMeanValue, doWpbt, doRpbt, doAddSecondsToDate,
    doGetWeekNumber;

inline constexpr CommandRow kCommands[] = {
    {"Goto", doGoto},
    {"Incpar", doIncpar},
    {"FloatingMeanValue", doFloatingMeanValue},
    {"Wpbt", doWpbt},
    {"Rpbt", doRpbt},
    {"AddSecondsToDate", doAddSecondsToDate},
    {"GetWeekNumber", doGetWeekNumber},
};

} // namespace kordel::counters
