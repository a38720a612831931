// The date and time built-in functions of the language.
#include <algorithm>
#include <cmath>
#include <utility>

#include "base/datetime.h"
#include "script/vbscript/builtinsimpl.h"
#include "script/vbscript/errors.h"
#include "script/vbscript/interp.h"

namespace vb::builtin {

namespace {

Variant dateValue(double d)
{
    if (!(d >= -657434 && d < 2958466))
        raise(err::InvalidCall);
    return Variant::date(d);
}

// A date-time from a day number and the time of day in seconds, in the
// system's form (before 30.12.1899 the time counts away from zero).
double combine(int64_t day, double seconds)
{
    const double frac = seconds / base::kSecondsPerDay;
    return day < 0 ? double(day) - frac : double(day) + frac;
}

// Day number and seconds of the day of a date-time.
void split(double d, int64_t &day, double &seconds)
{
    day = int64_t(base::datePart(d));
    seconds = secondsOfDay(d);
}

double argDate(const Variant &v) { return toDate(primitive(v)); }

Variant datePiece(const Variant &v, int which)
{
    if (v.isNull())
        return Variant::null();
    // The time of day counts in whole seconds, rounded (Minute(2.02083) is
    // 30: 29 min 59.7 s).
    int64_t day;
    double seconds;
    split(argDate(v), day, seconds);
    int64_t s = std::llround(seconds);
    if (s >= 86400) {
        s -= 86400;
        ++day;
    }
    const base::DateParts p = base::decodeDate(double(day));
    const int values[] = {p.year, p.month, p.day, int(s / 3600), int(s % 3600 / 60), int(s % 60)};
    return Variant::integer(int16_t(values[which]));
}

int firstDay(const A &a, size_t i)
{
    int32_t f = given(a, i) ? lng(a[i]) : 1;
    if (f == 0)
        f = 1; // the system's first day: Sunday
    if (f < 1 || f > 7)
        raise(err::InvalidCall);
    return f;
}

int weekday(double d, int first) { return (base::dayOfWeek(d) - first + 7) % 7 + 1; }

double serialDate(int64_t year, int64_t month, int64_t day)
{
    if (year >= 0 && year < 30)
        year += 2000;
    else if (year >= 30 && year < 100)
        year += 1900;
    const int64_t months = year * 12 + (month - 1);
    const int64_t y = months >= 0 ? months / 12 : (months - 11) / 12;
    const int64_t m = months - y * 12 + 1;
    double first;
    if (!base::tryEncodeDate(int(y), int(m), 1, first))
        raise(err::InvalidCall);
    return first + double(day - 1);
}

enum class Interval { Year, Quarter, Month, DayOfYear, Day, Weekday, Week, Hour, Minute, Second };

Interval interval(const Variant &v)
{
    const String s = lower(str(v));
    static const std::pair<const char16_t *, Interval> names[] = {
        {u"yyyy", Interval::Year},   {u"q", Interval::Quarter}, {u"m", Interval::Month},
        {u"y", Interval::DayOfYear}, {u"d", Interval::Day},     {u"w", Interval::Weekday},
        {u"ww", Interval::Week},     {u"h", Interval::Hour},    {u"n", Interval::Minute},
        {u"s", Interval::Second},
    };
    for (const auto &[name, i] : names)
        if (s == name)
            return i;
    raise(err::InvalidCall);
}

double addMonths(double d, int64_t months)
{
    const base::DateParts p = base::decodeDate(d);
    int64_t day;
    double seconds;
    split(d, day, seconds);
    const int64_t total = int64_t(p.year) * 12 + (p.month - 1) + months;
    const int64_t y = total >= 0 ? total / 12 : (total - 11) / 12;
    const int m = int(total - y * 12 + 1);
    double target;
    if (y < 100 || y > 9999 ||
        !base::tryEncodeDate(int(y), m, std::min(p.day, base::daysInMonth(int(y), m)), target))
        raise(err::InvalidCall);
    return combine(int64_t(target), seconds);
}

// Whole days since 30.12.1899 of the week's first day containing d.
int64_t weekStart(double d, int first)
{
    return int64_t(base::datePart(d)) - (weekday(d, first) - 1);
}

// The first day of week 1 of `year`: the week of 1 January (vbFirstJan1),
// the first week with four days of the year (vbFirstFourDays, with Monday
// first the week of ISO 8601) or the first whole week (vbFirstFullWeek).
int64_t firstWeekStart(int year, int first, int rule)
{
    const double jan1 = base::encodeDate(year, 1, 1);
    const int64_t start = weekStart(jan1, first);
    const int64_t daysBefore = int64_t(jan1) - start; // of the old year in that week
    if ((rule == 2 && daysBefore > 3) || (rule == 3 && daysBefore > 0))
        return start + 7;
    return start;
}

// The week of the year of d under a rule; a day before week 1 is in the
// last week of the year before, and with vbFirstFourDays a day of the last
// days of December may be in week 1 of the next year.
int weekOfYear(double d, int first, int rule)
{
    const int year = base::decodeDate(d).year;
    const int64_t at = weekStart(d, first);
    if (rule == 1)
        return int((at - firstWeekStart(year, first, rule)) / 7 + 1);
    if (rule == 2 && year < 9999 && at >= firstWeekStart(year + 1, first, rule))
        return 1;
    int64_t start = firstWeekStart(year, first, rule);
    if (at < start)
        start = firstWeekStart(year - 1, first, rule);
    return int((at - start) / 7 + 1);
}

int firstWeek(const A &a, size_t i)
{
    int32_t r = given(a, i) ? lng(a[i]) : 1;
    if (r == 0)
        r = 1; // the system's rule: the week of 1 January
    if (r < 1 || r > 3)
        raise(err::InvalidCall);
    return r;
}

const char16_t *const kMonths[] = {u"January",   u"February", u"March",    u"April",
                                   u"May",       u"June",     u"July",     u"August",
                                   u"September", u"October",  u"November", u"December"};
const char16_t *const kDays[] = {u"Sunday",   u"Monday", u"Tuesday", u"Wednesday",
                                 u"Thursday", u"Friday", u"Saturday"};

} // namespace

double secondsOfDay(double now)
{
    const base::TimeParts t = base::decodeTime(now);
    return t.hour * 3600.0 + t.minute * 60.0 + t.second + t.ms / 1000.0;
}

Variant fnYear(Interpreter &, A &a) { return datePiece(a[0], 0); }
Variant fnMonth(Interpreter &, A &a) { return datePiece(a[0], 1); }
Variant fnDay(Interpreter &, A &a) { return datePiece(a[0], 2); }
Variant fnHour(Interpreter &, A &a) { return datePiece(a[0], 3); }
Variant fnMinute(Interpreter &, A &a) { return datePiece(a[0], 4); }
Variant fnSecond(Interpreter &, A &a) { return datePiece(a[0], 5); }

Variant fnWeekday(Interpreter &, A &a)
{
    const int first = firstDay(a, 1); // checked also for a Null date
    if (a[0].isNull())
        return Variant::null();
    return Variant::integer(int16_t(weekday(argDate(a[0]), first)));
}

Variant fnNow(Interpreter &in, A &) { return Variant::date(in.host().now()); }
Variant fnDate(Interpreter &in, A &) { return Variant::date(base::datePart(in.host().now())); }

Variant fnTime(Interpreter &in, A &)
{
    return Variant::date(secondsOfDay(in.host().now()) / base::kSecondsPerDay);
}

Variant fnTimer(Interpreter &in, A &)
{
    return Variant::single(float(secondsOfDay(in.host().now())));
}

Variant fnDateSerial(Interpreter &, A &a)
{
    return dateValue(serialDate(lng(a[0]), lng(a[1]), lng(a[2])));
}

Variant fnTimeSerial(Interpreter &, A &a)
{
    const double total = double(lng(a[0])) * 3600 + double(lng(a[1])) * 60 + double(lng(a[2]));
    const int64_t day = int64_t(std::floor(total / base::kSecondsPerDay));
    return dateValue(combine(day, total - double(day) * base::kSecondsPerDay));
}

Variant fnDateValue(Interpreter &, A &a)
{
    if (a[0].isNull())
        return Variant::null();
    return Variant::date(base::datePart(argDate(a[0])));
}

Variant fnTimeValue(Interpreter &, A &a)
{
    if (a[0].isNull())
        return Variant::null();
    return Variant::date(secondsOfDay(argDate(a[0])) / base::kSecondsPerDay);
}

Variant fnDateAdd(Interpreter &, A &a)
{
    const Interval i = interval(a[0]);
    const double n = toDouble(primitive(a[1]));
    if (a[2].isNull())
        return Variant::null();
    const double d = argDate(a[2]);
    // A number that is not whole is rounded (halves to even, as CLng).
    if (!std::isfinite(n) || std::fabs(n) > 9.2e18)
        raise(err::Overflow);
    const int64_t whole = int64_t(std::nearbyint(n));
    switch (i) {
    case Interval::Year:
        return dateValue(addMonths(d, whole * 12));
    case Interval::Quarter:
        return dateValue(addMonths(d, whole * 3));
    case Interval::Month:
        return dateValue(addMonths(d, whole));
    default:
        break;
    }
    const double unit = i == Interval::Week     ? 7 * base::kSecondsPerDay
                        : i == Interval::Hour   ? 3600
                        : i == Interval::Minute ? 60
                        : i == Interval::Second ? 1
                                                : base::kSecondsPerDay;
    int64_t day;
    double seconds;
    split(d, day, seconds);
    const double total = double(day) * base::kSecondsPerDay + seconds + double(whole) * unit;
    const int64_t newDay = int64_t(std::floor(total / base::kSecondsPerDay));
    return dateValue(combine(newDay, total - double(newDay) * base::kSecondsPerDay));
}

Variant fnDateDiff(Interpreter &, A &a)
{
    const Interval i = interval(a[0]);
    if (a[1].isNull() || a[2].isNull())
        return Variant::null();
    const double d1 = argDate(a[1]), d2 = argDate(a[2]);
    const int first = firstDay(a, 3);
    int64_t day1, day2;
    double s1, s2;
    split(d1, day1, s1);
    split(d2, day2, s2);
    const base::DateParts p1 = base::decodeDate(d1), p2 = base::decodeDate(d2);
    const double abs1 = double(day1) * base::kSecondsPerDay + std::floor(s1);
    const double abs2 = double(day2) * base::kSecondsPerDay + std::floor(s2);
    int64_t r = 0;
    switch (i) {
    case Interval::Year:
        r = p2.year - p1.year;
        break;
    case Interval::Quarter:
        r = (p2.year * 4 + (p2.month - 1) / 3) - (p1.year * 4 + (p1.month - 1) / 3);
        break;
    case Interval::Month:
        r = (p2.year * 12 + p2.month) - (p1.year * 12 + p1.month);
        break;
    case Interval::DayOfYear:
    case Interval::Day:
        r = day2 - day1;
        break;
    case Interval::Weekday:
        r = (day2 - day1) / 7;
        break;
    case Interval::Week:
        r = (weekStart(d2, first) - weekStart(d1, first)) / 7;
        break;
    case Interval::Hour:
        r = int64_t(std::floor(abs2 / 3600) - std::floor(abs1 / 3600));
        break;
    case Interval::Minute:
        r = int64_t(std::floor(abs2 / 60) - std::floor(abs1 / 60));
        break;
    case Interval::Second:
        r = int64_t(abs2 - abs1);
        break;
    }
    if (r < INT32_MIN || r > INT32_MAX)
        raise(err::Overflow);
    return Variant::lng(int32_t(r));
}

Variant fnDatePart(Interpreter &, A &a)
{
    const Interval i = interval(a[0]);
    if (a[1].isNull())
        return Variant::null();
    const double d = argDate(a[1]);
    const int first = firstDay(a, 2);
    const int rule = firstWeek(a, 3);
    const base::DateParts p = base::decodeDate(d);
    const base::TimeParts t = base::decodeTime(d);
    int r = 0;
    switch (i) {
    case Interval::Year:
        r = p.year;
        break;
    case Interval::Quarter:
        r = (p.month - 1) / 3 + 1;
        break;
    case Interval::Month:
        r = p.month;
        break;
    case Interval::DayOfYear:
        r = base::dayOfYear(d);
        break;
    case Interval::Day:
        r = p.day;
        break;
    case Interval::Weekday:
        r = weekday(d, first);
        break;
    case Interval::Week:
        r = weekOfYear(d, first, rule);
        break;
    case Interval::Hour:
        r = t.hour;
        break;
    case Interval::Minute:
        r = t.minute;
        break;
    case Interval::Second:
        r = t.second;
        break;
    }
    return Variant::integer(int16_t(r));
}

Variant fnMonthName(Interpreter &, A &a)
{
    if (given(a, 1) && a[1].isNull())
        raise(err::InvalidNull);
    const int32_t m = lng(a[0]);
    if (m < 1 || m > 12)
        raise(err::InvalidCall);
    String name = kMonths[m - 1];
    if (given(a, 1) && toBoolean(a[1]))
        name = name.substr(0, 3);
    return Variant::str(name);
}

Variant fnWeekdayName(Interpreter &, A &a)
{
    const int32_t w = lng(a[0]);
    if (w < 1 || w > 7)
        raise(err::InvalidCall);
    const int first = firstDay(a, 2);
    String name = kDays[(w - 1 + first - 1) % 7];
    if (given(a, 1) && toBoolean(a[1]))
        name = name.substr(0, 3);
    return Variant::str(name);
}

// FormatDateTime(date[, format]): 0 general, 1 long date, 2 short date,
// 3 long time, 4 short time (hh:nn).
Variant fnFormatDateTime(Interpreter &, A &a)
{
    if (a[0].isNull())
        raise(err::TypeMismatch);
    const double d = argDate(a[0]);
    const int32_t f = given(a, 1) ? lng(a[1]) : 0;
    const char *pattern;
    switch (f) {
    case 0:
        return Variant::str(dateText(d));
    case 1:
        pattern = "dddddd";
        break;
    case 2:
        pattern = "dd.mm.yyyy";
        break;
    case 3:
        pattern = "hh:nn:ss";
        break;
    case 4:
        pattern = "hh:nn";
        break;
    default:
        raise(err::InvalidCall);
    }
    return Variant::str(fromAscii(base::formatDateTime(pattern, d).c_str()));
}

} // namespace vb::builtin
