#pragma once
// The sound commands: the area's command rows.
#include "interpreter/handler.h"

namespace kordel::sound {

HandlerFunction doPlayWaveFile, doStopWaveFile;

inline constexpr CommandRow kCommands[] = {
    {"PlayWaveFile", doPlayWaveFile},
    {"StopWaveFile", doStopWaveFile},
};

} // namespace kordel::sound
