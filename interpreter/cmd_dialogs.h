#pragma once
// The data-input dialog command: the area's command rows.
#include "interpreter/handler.h"

namespace kordel::dialogs {

HandlerFunction doDataInput;

inline constexpr CommandRow kCommands[] = {
    {"DataInput", doDataInput},
};

} // namespace kordel::dialogs
