#pragma once
// What the window messages that the object model broadcasts to the main
// program and its spectrum windows (include/qumamessages.h) carry.
#include <cstdint>

#include "include/qumamessages.h"

namespace script {

inline constexpr int kToolBars = 8; // the main program's tool bars (QM_SHOW_TOOLBAR WParam)

} // namespace script
