#pragma once
// Messages and questions of procedures: the area's command rows and the modes of its shared
// handlers.
#include <cstdint>

#include "interpreter/handler.h"

namespace kordel::messages {

enum class PrintMode : int16_t {
    Print = 0,
    ShowMessage = 1,
    ShowError = 2,
    ShowStatus = 3,
    HideStatus = 4,
};

HandlerFunction doShowQuestion, doPrintGroup;

inline constexpr CommandRow kCommands[] = {
    {"ShowQuestion", doShowQuestion},
    {"Print", doPrintGroup, PrintMode::Print},
    {"ShowMessage", doPrintGroup, PrintMode::ShowMessage},
    {"ShowError", doPrintGroup, PrintMode::ShowError},
    {"ShowStatus", doPrintGroup, PrintMode::ShowStatus},
    {"HideStatus", doPrintGroup, PrintMode::HideStatus},
};

} // namespace kordel::messages
