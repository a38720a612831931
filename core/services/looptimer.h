#pragma once
// The loop timer: the housekeeping hands "Loop -p=0" to the interpreter's
// command-line queue every `ticks` calls.
#include <cstdint>
#include <functional>
#include <string>

namespace core {

// Where the loop timer's "Loop -p=0" goes: the interpreter registers its
// AppendCommandLine at load (RegisterAppendCommandLine export); without a
// registration the core looks the entry up among the loaded libraries.
using CommandLineSink = std::function<void(const std::string &line)>;
void setCommandLineSink(CommandLineSink sink);

void startLoopTimer(int32_t ticks);
bool loopTimerArmed();
void stopLoopTimer();
// The housekeeping's step: counts a call and queues the loop at its period.
void tickLoopTimer();

} // namespace core
