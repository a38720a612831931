#pragma once
// The printing commands: the area's command rows.
#include "interpreter/handler.h"

namespace kordel::print {

HandlerFunction doPrintTextFile, doShowFormattedPage, doPrintFormattedPage;

inline constexpr CommandRow kCommands[] = {
    {"PrintTextFile", doPrintTextFile},
    {"ShowFormattedPage", doShowFormattedPage},
    {"PrintFormattedPage", doPrintFormattedPage},
};

} // namespace kordel::print
