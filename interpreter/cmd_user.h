#pragma once
// The user commands: the area's command rows.
#include "interpreter/handler.h"

namespace kordel::user {

HandlerFunction doSetUserName, doGetUserName;

inline constexpr CommandRow kCommands[] = {
    {"SetUserName", doSetUserName},
    {"GetUserName", doGetUserName},
};

} // namespace kordel::user
