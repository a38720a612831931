#include "base/datetime.h"

#include <cmath>
#include <ctime>
#include <stdexcept>

namespace base {
namespace {

constexpr int64_t kMsDay = 86400000;

// Days from 01.01.1970 of a proleptic Gregorian date.
int64_t daysFromCivil(int64_t y, unsigned m, unsigned d)
{
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = unsigned(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + int64_t(doe) - 719468;
}

DateParts civilFromDays(int64_t z)
{
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = unsigned(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t y = int64_t(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    return DateParts{int(y + (m <= 2)), int(m), int(d)};
}

// Splits a date-time into its day number and the milliseconds of its time
// of day, rounded to the millisecond (23:59:59.9996 carries into the next day).
void split(DateTime dt, int64_t &day, int64_t &ms)
{
    // Beyond the years 1..9999 there is no date to show: such values (and
    // NaN) decode as day 0 rather than overflow.
    if (!std::isfinite(dt) || dt < -693594.0 || dt > 2958466.0) {
        day = 0, ms = 0;
        return;
    }
    if (dt >= 0) {
        const int64_t total = std::llround(dt * double(kMsDay));
        day = total / kMsDay;
        ms = total % kMsDay;
        return;
    }
    // Before 30.12.1899 the day counts back and the time fraction is added
    // as a positive amount: -1.25 is 29.12.1899 06:00.
    const double whole = std::trunc(dt);
    day = int64_t(whole);
    ms = std::llround((whole - dt) * double(kMsDay));
    if (ms >= kMsDay) {
        day -= 1;
        ms -= kMsDay;
    }
}

DateTime compose(int64_t day, int64_t ms)
{
    const double t = double(ms) / double(kMsDay);
    return day < 0 ? double(day) - t : double(day) + t;
}

// Time on a continuous day scale (negative dates made linear).
double linear(DateTime dt)
{
    if (dt >= 0)
        return dt;
    const double whole = std::trunc(dt);
    return whole + (whole - dt);
}

DateTime fromLinear(double l)
{
    const double day = std::floor(l);
    const double frac = l - day;
    return day < 0 ? day - frac : day + frac;
}

int64_t dayNumber(DateTime dt)
{
    int64_t day, ms;
    split(dt, day, ms);
    return day;
}

constexpr int64_t kEpochOffset = 25569; // day number of 01.01.1970

const char *const kShortDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char *const kLongDays[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                 "Thursday", "Friday", "Saturday"};
const char *const kShortMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                    "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
const char *const kLongMonths[] = {"January",   "February", "March",    "April",
                                   "May",       "June",     "July",     "August",
                                   "September", "October",  "November", "December"};

std::string twoDigits(int v)
{
    std::string s = std::to_string(v);
    return s.size() < 2 ? "0" + s : s;
}

std::string padded(int v, std::size_t width)
{
    std::string s = std::to_string(v);
    if (s.size() < width)
        s.insert(0, width - s.size(), '0');
    return s;
}

char upper(char c) { return c >= 'a' && c <= 'z' ? char(c - 32) : c; }

bool startsWithNoCase(std::string_view s, std::size_t at, std::string_view what)
{
    if (at + what.size() > s.size())
        return false;
    for (std::size_t i = 0; i < what.size(); ++i)
        if (upper(s[at + i]) != upper(what[i]))
            return false;
    return true;
}

} // namespace

bool isLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int daysInMonth(int year, int month)
{
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12)
        return 0;
    return month == 2 && isLeapYear(year) ? 29 : kDays[month - 1];
}

bool isValidDate(int year, int month, int day)
{
    return year >= 1 && year <= 9999 && month >= 1 && month <= 12 && day >= 1 &&
           day <= daysInMonth(year, month);
}

bool tryEncodeDate(int year, int month, int day, DateTime &out)
{
    if (!isValidDate(year, month, day))
        return false;
    out = double(daysFromCivil(year, unsigned(month), unsigned(day)) + kEpochOffset);
    return true;
}

bool tryEncodeTime(int hour, int minute, int second, int ms, DateTime &out)
{
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 || ms < 0 ||
        ms > 999)
        return false;
    out = double(((hour * 60 + minute) * 60 + second) * 1000 + ms) / double(kMsDay);
    return true;
}

DateTime encodeDate(int year, int month, int day)
{
    DateTime dt;
    if (!tryEncodeDate(year, month, day, dt))
        throw std::invalid_argument("invalid date");
    return dt;
}

DateTime encodeTime(int hour, int minute, int second, int ms)
{
    DateTime dt;
    if (!tryEncodeTime(hour, minute, second, ms, dt))
        throw std::invalid_argument("invalid time");
    return dt;
}

DateTime encodeDateTime(int year, int month, int day, int hour, int minute, int second, int ms)
{
    const DateTime d = encodeDate(year, month, day);
    const DateTime t = encodeTime(hour, minute, second, ms);
    return d < 0 ? d - t : d + t;
}

DateParts decodeDate(DateTime dt) { return civilFromDays(dayNumber(dt) - kEpochOffset); }

TimeParts decodeTime(DateTime dt)
{
    int64_t day, ms;
    split(dt, day, ms);
    TimeParts t;
    t.ms = int(ms % 1000);
    ms /= 1000;
    t.second = int(ms % 60);
    ms /= 60;
    t.minute = int(ms % 60);
    t.hour = int(ms / 60);
    return t;
}

int dayOfWeek(DateTime dt)
{
    // 30.12.1899 (day 0) was a Saturday.
    const int64_t r = ((dayNumber(dt) + 6) % 7 + 7) % 7;
    return int(r) + 1;
}

int isoDayOfWeek(DateTime dt) { return (dayOfWeek(dt) + 5) % 7 + 1; }

namespace {
// Day number of the Thursday of dt's ISO week.
int64_t isoThursday(DateTime dt) { return dayNumber(dt) - isoDayOfWeek(dt) + 4; }
} // namespace

int isoWeekYear(DateTime dt) { return civilFromDays(isoThursday(dt) - kEpochOffset).year; }

int isoWeek(DateTime dt)
{
    const int64_t thursday = isoThursday(dt);
    const int year = civilFromDays(thursday - kEpochOffset).year;
    const int64_t jan1 = daysFromCivil(year, 1, 1) + kEpochOffset;
    return int((thursday - jan1) / 7 + 1);
}

int dayOfYear(DateTime dt)
{
    const DateParts d = decodeDate(dt);
    return int(dayNumber(dt) - (daysFromCivil(d.year, 1, 1) + kEpochOffset)) + 1;
}

DateTime datePart(DateTime dt) { return double(dayNumber(dt)); }

DateTime timePart(DateTime dt)
{
    int64_t day, ms;
    split(dt, day, ms);
    return double(ms) / double(kMsDay);
}

std::string formatDateTime(std::string_view pattern, DateTime dt)
{
    const DateParts d = decodeDate(dt);
    const TimeParts t = decodeTime(dt);
    const int dow = dayOfWeek(dt) - 1;

    // An am/pm marker anywhere switches hours to the 12-hour clock.
    bool twelve = false;
    {
        char quote = 0;
        for (std::size_t i = 0; i < pattern.size(); ++i) {
            if (quote) {
                if (pattern[i] == quote)
                    quote = 0;
            } else if (pattern[i] == '"' || pattern[i] == '\'') {
                quote = pattern[i];
            } else if (startsWithNoCase(pattern, i, "am/pm") ||
                       startsWithNoCase(pattern, i, "a/p") ||
                       startsWithNoCase(pattern, i, "ampm")) {
                twelve = true;
            }
        }
    }

    std::string out;
    char last = 0; // last letter token, for m after h meaning minutes
    std::size_t i = 0;
    auto run = [&](char c) {
        std::size_t n = 0;
        while (i + n < pattern.size() && upper(pattern[i + n]) == c)
            ++n;
        return n;
    };
    while (i < pattern.size()) {
        const char raw = pattern[i];
        char tok = upper(raw);
        if (raw == '"' || raw == '\'') {
            const auto end = pattern.find(raw, i + 1);
            const auto stop = end == std::string_view::npos ? pattern.size() : end;
            out.append(pattern.substr(i + 1, stop - i - 1));
            i = stop == pattern.size() ? stop : stop + 1;
            continue;
        }
        if (tok >= 'A' && tok <= 'Z') {
            if (tok == 'M' && last == 'H')
                tok = 'N';
            last = tok;
        }
        switch (tok) {
        case 'C': {
            ++i;
            out += formatDateTime("dd.mm.yyyy", dt);
            if (t.hour || t.minute || t.second || t.ms) {
                out += ' ';
                out += formatDateTime("hh:nn:ss", dt);
            }
            break;
        }
        case 'D': {
            const std::size_t n = run('D');
            i += n;
            if (n == 1)
                out += std::to_string(d.day);
            else if (n == 2)
                out += twoDigits(d.day);
            else if (n == 3)
                out += kShortDays[dow];
            else if (n == 4)
                out += kLongDays[dow];
            else if (n == 5)
                out += formatDateTime("dd.mm.yyyy", dt);
            else
                out += formatDateTime("dddd, d. mmmm yyyy", dt);
            break;
        }
        case 'M': {
            const std::size_t n = run('M');
            i += n;
            if (n == 1)
                out += std::to_string(d.month);
            else if (n == 2)
                out += twoDigits(d.month);
            else if (n == 3)
                out += kShortMonths[d.month - 1];
            else
                out += kLongMonths[d.month - 1];
            break;
        }
        case 'N': {
            const std::size_t n = std::max<std::size_t>(run('M'), run('N'));
            i += n;
            out += n == 1 ? std::to_string(t.minute) : twoDigits(t.minute);
            break;
        }
        case 'Y': {
            const std::size_t n = run('Y');
            i += n;
            out += n <= 2 ? twoDigits(d.year % 100) : padded(d.year, 4);
            break;
        }
        case 'H': {
            const std::size_t n = run('H');
            i += n;
            int h = t.hour;
            if (twelve) {
                h %= 12;
                if (h == 0)
                    h = 12;
            }
            out += n == 1 ? std::to_string(h) : twoDigits(h);
            break;
        }
        case 'S': {
            const std::size_t n = run('S');
            i += n;
            out += n == 1 ? std::to_string(t.second) : twoDigits(t.second);
            break;
        }
        case 'Z': {
            const std::size_t n = run('Z');
            i += n;
            out += n == 1 ? std::to_string(t.ms) : padded(t.ms, 3);
            break;
        }
        case 'T': {
            const std::size_t n = run('T');
            i += n;
            out += formatDateTime(n == 1 ? "hh:nn" : "hh:nn:ss", dt);
            break;
        }
        case 'A': {
            const bool pm = t.hour >= 12;
            if (startsWithNoCase(pattern, i, "am/pm")) {
                // The marker keeps the case of the pattern's letters.
                const bool lower = raw == 'a';
                out += pm ? (lower ? "pm" : "PM") : (lower ? "am" : "AM");
                i += 5;
            } else if (startsWithNoCase(pattern, i, "a/p")) {
                const bool lower = raw == 'a';
                out += pm ? (lower ? 'p' : 'P') : (lower ? 'a' : 'A');
                i += 3;
            } else if (startsWithNoCase(pattern, i, "ampm")) {
                out += pm ? "PM" : "AM";
                i += 4;
            } else {
                out += raw;
                ++i;
            }
            break;
        }
        case '/':
            out += '.';
            ++i;
            break;
        default:
            out += raw;
            ++i;
            break;
        }
    }
    return out;
}

std::string dateTimeToStr(DateTime dt) { return formatDateTime("c", dt); }
std::string dateToStr(DateTime dt) { return formatDateTime("dd.mm.yyyy", dt); }
std::string timeToStr(DateTime dt) { return formatDateTime("hh:nn:ss", dt); }

namespace {

struct Cursor {
    std::string_view s;
    std::size_t i = 0;
    bool atEnd() const { return i >= s.size(); }
    void blanks()
    {
        while (i < s.size() && (s[i] == ' ' || s[i] == '\t'))
            ++i;
    }
    bool take(char c)
    {
        if (i < s.size() && s[i] == c) {
            ++i;
            return true;
        }
        return false;
    }
    // 1..maxDigits decimal digits.
    bool number(int &v, std::size_t maxDigits, std::size_t *count = nullptr)
    {
        std::size_t n = 0;
        v = 0;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9' && n < maxDigits) {
            v = v * 10 + (s[i] - '0');
            ++i, ++n;
        }
        if (count)
            *count = n;
        return n > 0 && (i >= s.size() || s[i] < '0' || s[i] > '9');
    }
};

bool readDate(Cursor &c, DateTime &out)
{
    int d, m, y;
    std::size_t yDigits = 0;
    if (!c.number(d, 2) || !c.take('.') || !c.number(m, 2) || !c.take('.') ||
        !c.number(y, 4, &yDigits))
        return false;
    if (yDigits <= 2)
        y += y < 50 ? 2000 : 1900;
    else if (yDigits == 3)
        return false;
    return tryEncodeDate(y, m, d, out);
}

bool readTime(Cursor &c, DateTime &out)
{
    int h, n, s = 0, ms = 0;
    if (!c.number(h, 2) || !c.take(':') || !c.number(n, 2))
        return false;
    if (c.take(':')) {
        if (!c.number(s, 2))
            return false;
        if (c.take('.') || c.take(':')) {
            std::size_t digits = 0;
            if (!c.number(ms, 3, &digits))
                return false;
            ms *= digits == 1 ? 100 : digits == 2 ? 10 : 1;
        }
    }
    return tryEncodeTime(h, n, s, ms, out);
}

} // namespace

bool parseDate(std::string_view text, DateTime &out)
{
    Cursor c{text};
    c.blanks();
    DateTime d;
    if (!readDate(c, d))
        return false;
    c.blanks();
    if (!c.atEnd())
        return false;
    out = d;
    return true;
}

bool parseTime(std::string_view text, DateTime &out)
{
    Cursor c{text};
    c.blanks();
    DateTime t;
    if (!readTime(c, t))
        return false;
    c.blanks();
    if (!c.atEnd())
        return false;
    out = t;
    return true;
}

bool parseDateTime(std::string_view text, DateTime &out)
{
    Cursor c{text};
    c.blanks();
    const std::size_t start = c.i;
    DateTime d = 0, t = 0;
    if (readDate(c, d)) {
        const std::size_t afterDate = c.i;
        c.blanks();
        if (c.atEnd()) {
            out = d;
            return true;
        }
        if (c.i == afterDate || !readTime(c, t))
            return false;
    } else {
        c.i = start;
        if (!readTime(c, t))
            return false;
    }
    c.blanks();
    if (!c.atEnd())
        return false;
    out = d < 0 ? d - t : d + t;
    return true;
}

DateTime fromUnixSeconds(double seconds)
{
    return fromLinear(seconds / kSecondsPerDay + kUnixEpochDay);
}

double toUnixSeconds(DateTime dt) { return (linear(dt) - kUnixEpochDay) * kSecondsPerDay; }

namespace {

// The local time zone's offset from UTC at the instant t (seconds since
// 01.01.1970 UTC).
int offsetAt(double t)
{
    const time_t at = static_cast<time_t>(std::floor(t));
    struct tm parts {};
    if (::localtime_r(&at, &parts) == nullptr)
        return 0;
    return static_cast<int>(parts.tm_gmtoff);
}

} // namespace

int utcOffsetOfLocal(DateTime local)
{
    const double wall = std::floor(toUnixSeconds(local));
    // The offsets a day before and a day after: a change of the clocks near
    // this time lies between them.
    const int before = offsetAt(wall - kSecondsPerDay);
    const int after = offsetAt(wall + kSecondsPerDay);
    if (before == after || offsetAt(wall - before) == before)
        return before;
    if (offsetAt(wall - after) == after)
        return after;
    return before; // in the gap
}

DateTime localFromUtcSeconds(double utcSeconds)
{
    return fromUnixSeconds(utcSeconds + offsetAt(utcSeconds));
}

DateTime addSeconds(DateTime dt, double seconds)
{
    const double l = linear(dt) + seconds / kSecondsPerDay;
    const int64_t total = std::llround(l * double(kMsDay));
    int64_t day = total / kMsDay, ms = total % kMsDay;
    if (ms < 0) {
        ms += kMsDay;
        day -= 1;
    }
    return compose(day, ms);
}

} // namespace base
