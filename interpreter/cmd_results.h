#pragma once
// The result-file readers: the area's command rows.
#include "interpreter/handler.h"

namespace kordel::results {

HandlerFunction doReadSampleResults, doReadTrovenikResults;

inline constexpr CommandRow kCommands[] = {
    {"ReadSampleResults", doReadSampleResults},
    {"ReadTrovenikResults", doReadTrovenikResults},
};

} // namespace kordel::results
