#pragma once
// Loops, Try/Except and Wait: the area's command rows.
#include "interpreter/handler.h"

namespace kordel::flow {

HandlerFunction doFor, doNext, doBreak, doTry, doExcept, doEndTry, doWait;

inline constexpr CommandRow kCommands[] = {
    {"For", doFor},       {"Next", doNext},     {"Break", doBreak}, {"Try", doTry},
    {"Except", doExcept}, {"EndTry", doEndTry}, {"Wait", doWait},
};

} // namespace kordel::flow
