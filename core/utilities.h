#pragma once
// Per-process services shared by the main program, the interpreter, the
// script host and the serial library: procedure messages and names, the
// stopwatches, the loop timer, scheduled acquisition starts, the follow of
// multichannel-scaling windows, date helpers, start and stop stamps, the
// active port and the port types, and the driver's serial-port settings.
// The one-second job of the main program calls updateChronometer().
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "include/qumamessages.h"

namespace core {

// The one-second housekeeping: stopwatches, loop timer, scheduled starts,
// MCS follow and the driver's periodic service call (command 255).
void updateChronometer();

// Where the loop timer's "Loop -p=0" goes: the interpreter registers its
// AppendCommandLine at load (RegisterAppendCommandLine export); without a
// registration the core looks the entry up among the loaded libraries.
using CommandLineSink = std::function<void(const std::string &line)>;
void setCommandLineSink(CommandLineSink sink);

// Procedure message ring of 20 entries; when full the oldest entry is dropped.
void setProcMessage(std::string_view text, int32_t code);
// The oldest unread message; nullopt when the ring is empty.
std::optional<std::pair<std::string, int32_t>> takeProcMessage();

// Stopwatches 0 and 1, measured on the monotonic clock.
void startStopChronometer(int index, bool run);
void clearChronometer(int index);
struct Elapsed {
    uint16_t hours = 0, minutes = 0, seconds = 0;
};
Elapsed chronometerTime(int index);

// Loop timer: "Loop -p=0" is queued every `ticks` calls of updateChronometer.
void startLoopTimer(int32_t ticks);
bool loopTimerArmed();
void stopLoopTimer();

// Date-time text "dd.mm.yyyy hh:mm:ss" (the date alone at midnight).
std::string dateTimeText(double value);
// Adds seconds to a date-time text; nullopt when the text is no date-time.
std::optional<std::string> addSecondsToDate(int32_t seconds, std::string_view text);

// Scheduled acquisition start of a port 1..64.
void setAcquisitionDate(int port, std::string_view text);
bool acquisitionDate(int port, std::string &text);

// The active port of this process and the port-type bytes (0 = skipped by
// next/previous).
void setActualPort(int32_t port);
int32_t actualPort();
void setPortType(int port, uint8_t kind);
uint8_t portType(int port);
int32_t nextPort();
int32_t previousPort();

// Driver service flag (command 255 in updateChronometer); on at start.
void setDriverServiceFlag(bool on);

} // namespace core
