#pragma once
// Text-splitting and coefficient commands: the area's command rows.
#include "interpreter/handler.h"

namespace kordel::text {

HandlerFunction doCalcCoefficients, doOverwriteString, doStripExtension, doSplitTrovenikAnswer,
    doUnparseDERGAString;

inline constexpr CommandRow kCommands[] = {
    {"CalcCoefficients", doCalcCoefficients},     {"OverwriteString", doOverwriteString},
    {"StripExtension", doStripExtension},         {"SplitTrovenikAnswer", doSplitTrovenikAnswer},
    {"UnparseDERGAString", doUnparseDERGAString},
};

} // namespace kordel::text
