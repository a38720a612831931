#pragma once
// Eval and the decay commands: the area's command rows.
#include "interpreter/handler.h"

namespace kordel::expression {

HandlerFunction doEval, doHalfLiveCorrectedActivity, doDecayTime;

inline constexpr CommandRow kCommands[] = {
    {"Eval", doEval},
    {"HalfLiveCorrectedActivity", doHalfLiveCorrectedActivity},
    {"DecayTime", doDecayTime},
};

} // namespace kordel::expression
