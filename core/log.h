#pragma once
// The daily log and the debug trace of the core library.
//
// The daily log is one text file per calendar day in the configuration
// directory, "LOG_YYYY_MM_DD.TXT", one line per event:
//   "dd.mm.yyyy hh:nn:ss Subject:<subject> Event:<event>\r\n"
// Lines are appended with one O_APPEND write each, so processes that log at
// the same time never overwrite each other's lines. Control characters in
// subject and event are written as "\xNN" so that one event stays one line.
#include <string>
#include <string_view>

namespace core {

// Appends one line to today's log (subject and event each cut to 255
// characters). A log that cannot be opened drops the event silently.
void writeLog(std::string_view subject, std::string_view event);

// Full name of the log file for a date-time (days since 30.12.1899).
std::string logFileName(double dateTime);

// The line written for an event at a date-time, with its CR LF.
std::string logLine(double dateTime, std::string_view subject, std::string_view event);

// Sends a text to the debug viewer when one runs; never blocks, never fails.
void debugTrace(std::string_view text);

} // namespace core
