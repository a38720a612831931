#pragma once
// The default procedure queue of the count-rate alarm: the interpreter's
// AppendCommandLine.
#include "app/display/ratealarm.h"

namespace display {

ProcedureQueue &interpreterQueue();

} // namespace display
