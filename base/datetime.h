// Date-times as the system keeps them: a double counting days since
// 30.12.1899 00:00, the fraction being the time of day. Negative values count
// back from that day with a positive time fraction (-1.25 is 29.12.1899 06:00).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace base {

using DateTime = double;

inline constexpr double kSecondsPerDay = 86400.0;
inline constexpr double kMsPerDay = 86400000.0;
// Day number of 01.01.1970 (the Unix epoch).
inline constexpr double kUnixEpochDay = 25569.0;

struct DateParts {
    int year = 0;  // 1..9999
    int month = 0; // 1..12
    int day = 0;   // 1..31
};

struct TimeParts {
    int hour = 0;
    int minute = 0;
    int second = 0;
    int ms = 0;
};

bool isLeapYear(int year);
int daysInMonth(int year, int month); // 0 for a month out of range
bool isValidDate(int year, int month, int day);

// Encoding. The try forms return false (leaving out untouched) for a date
// outside 1..9999 or a time outside 0..23:59:59.999; the plain forms throw
// std::invalid_argument then.
bool tryEncodeDate(int year, int month, int day, DateTime &out);
bool tryEncodeTime(int hour, int minute, int second, int ms, DateTime &out);
DateTime encodeDate(int year, int month, int day);
DateTime encodeTime(int hour, int minute, int second, int ms = 0);
DateTime encodeDateTime(int year, int month, int day, int hour, int minute, int second, int ms = 0);

// Decoding, rounded to the millisecond. NaN, infinities and values outside
// the years 1..9999 decode as 30.12.1899 00:00.
DateParts decodeDate(DateTime dt);
TimeParts decodeTime(DateTime dt);

// Day of the week, 1 = Sunday .. 7 = Saturday.
int dayOfWeek(DateTime dt);
// ISO 8601 week: 1 = Monday .. 7 = Sunday; week 1 holds the year's first
// Thursday.
int isoDayOfWeek(DateTime dt);
int isoWeek(DateTime dt);
// The year that the ISO week belongs to (differs from the calendar year at
// the turn of the year).
int isoWeekYear(DateTime dt);
int dayOfYear(DateTime dt); // 1..366

// Whole-day and time-of-day parts.
DateTime datePart(DateTime dt);
DateTime timePart(DateTime dt);

// Formats dt by a pattern. Letters are taken without regard to case:
//   d dd       day without / with leading zero; ddd dddd short / long day name
//              (English); ddddd short date "dd.mm.yyyy"; dddddd long date
//   m mm       month (minute right after h or hh); mmm mmmm month name
//   yy yyyy    two- / four-digit year
//   h hh       hour; n nn minute; s ss second; z zzz milliseconds
//   am/pm a/p  12-hour clock with that marker
//   c          "dd.mm.yyyy hh:mm:ss" (time left out when it is 00:00:00)
//   t tt       short time "hh:mm" / long time "hh:mm:ss"
//   /  :       date and time separators ('.' and ':')
//   "..." '...' literal text; any other character is copied.
std::string formatDateTime(std::string_view pattern, DateTime dt);

// "dd.mm.yyyy hh:mm:ss" (date only when the time is 00:00:00).
std::string dateTimeToStr(DateTime dt);
// "dd.mm.yyyy" and "hh:mm:ss".
std::string dateToStr(DateTime dt);
std::string timeToStr(DateTime dt);

// Reads a date "d.m.yyyy" (two-digit years: 00..49 -> 20xx, 50..99 -> 19xx),
// optionally followed by blanks and a time "h:n" or "h:n:s" (seconds may
// carry ".zzz" or ":zzz" milliseconds); or only a time. Leading and trailing
// blanks are allowed. Returns false, leaving out untouched, on anything else
// or on an impossible date or time.
bool parseDateTime(std::string_view text, DateTime &out);
bool parseDate(std::string_view text, DateTime &out);
bool parseTime(std::string_view text, DateTime &out);

// Conversion to and from seconds since 01.01.1970 00:00 (no time zone
// applied: a local date-time gives local seconds and the other way round).
DateTime fromUnixSeconds(double seconds);
double toUnixSeconds(DateTime dt);

// The process's time zone (TZ). utcOffsetOfLocal: the offset from UTC in
// seconds of a local date-time, the offset of the instant the clocks showed
// it; a local time that a change of the clocks skipped (the spring gap) or
// showed twice (the autumn hour) takes the offset in force before the change.
// localFromUtcSeconds: the local date-time of an instant given as UTC seconds
// since 01.01.1970.
int utcOffsetOfLocal(DateTime local);
DateTime localFromUtcSeconds(double utcSeconds);

// Adds seconds with millisecond rounding, so that repeated additions don't
// drift off whole seconds.
DateTime addSeconds(DateTime dt, double seconds);

} // namespace base
