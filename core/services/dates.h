#pragma once
// Date helpers: the date-time text "dd.mm.yyyy hh:mm:ss", seconds added to
// one, and the clock readings of the time exports.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace core {

// A date-time value from 01.01.0001 to the end of 31.12.9999.
bool validDateTime(double value);
// Date-time text "dd.mm.yyyy hh:mm:ss" (the date alone at midnight); empty
// for a value outside the calendar.
std::string dateTimeText(double value);
// Adds seconds to a date-time text; nullopt when the text is no date-time.
std::optional<std::string> addSecondsToDate(int32_t seconds, std::string_view text);

} // namespace core
