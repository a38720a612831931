#pragma once
// The sample-changer link commands: the area's command rows.
#include "interpreter/handler.h"

namespace kordel::arl {

HandlerFunction doInterpretARLString, doCheckFile, doGetSampleParameters, doSendGesisSampleResults;

inline constexpr CommandRow kCommands[] = {
    {"InterpretARLString", doInterpretARLString},
    {"CheckFile", doCheckFile},
    {"GetSampleParameters", doGetSampleParameters},
    {"SendGesisSampleResults", doSendGesisSampleResults},
};

} // namespace kordel::arl
