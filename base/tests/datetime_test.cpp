#include "base/datetime.h"
#include "testsupport/timezone.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>

using namespace base;

namespace {

TEST(DateTime, DayZeroAndKnownDays)
{
    const struct {
        int y, m, d;
        double day;
    } cases[] = {
        {1899, 12, 30, 0},   {1899, 12, 31, 1},    {1900, 1, 1, 2},
        {1900, 3, 1, 61}, // 1900 is no leap year
        {1970, 1, 1, 25569}, {2000, 2, 29, 36585}, {2024, 3, 5, 45356},
        {1899, 12, 29, -1},  {1, 1, 1, -693593},   {9999, 12, 31, 2958465},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(encodeDate(c.y, c.m, c.d), c.day) << c.y << "-" << c.m << "-" << c.d;
        const DateParts p = decodeDate(c.day);
        EXPECT_EQ(p.year, c.y);
        EXPECT_EQ(p.month, c.m);
        EXPECT_EQ(p.day, c.d);
    }
}

TEST(DateTime, InvalidDatesAndTimesAreRefused)
{
    const struct {
        int y, m, d;
    } dates[] = {{2023, 2, 29}, {2024, 13, 1}, {2024, 0, 1}, {2024, 4, 31},
                 {0, 1, 1},     {10000, 1, 1}, {2024, 1, 0}};
    for (const auto &c : dates) {
        double out = 7;
        EXPECT_FALSE(tryEncodeDate(c.y, c.m, c.d, out));
        EXPECT_EQ(out, 7);
        EXPECT_THROW(encodeDate(c.y, c.m, c.d), std::invalid_argument);
    }
    EXPECT_THROW(encodeTime(24, 0, 0), std::invalid_argument);
    EXPECT_THROW(encodeTime(0, 60, 0), std::invalid_argument);
    EXPECT_THROW(encodeTime(0, 0, 0, 1000), std::invalid_argument);
    EXPECT_THROW(encodeTime(-1, 0, 0), std::invalid_argument);
}

TEST(DateTime, TimeOfDayRoundTripsToTheMillisecond)
{
    for (int h : {0, 1, 12, 23})
        for (int ms : {0, 1, 499, 999}) {
            const double dt = encodeDateTime(2024, 3, 5, h, 59, 59, ms);
            const TimeParts t = decodeTime(dt);
            EXPECT_EQ(t.hour, h);
            EXPECT_EQ(t.minute, 59);
            EXPECT_EQ(t.second, 59);
            EXPECT_EQ(t.ms, ms);
            EXPECT_EQ(decodeDate(dt).day, 5);
        }
    // A value a hair below midnight rounds into the next day, not to 24:00.
    const double almost = encodeDate(2024, 3, 5) + 0.99999999999;
    EXPECT_EQ(formatDateTime("dd.mm.yyyy hh:nn:ss.zzz", almost), "06.03.2024 00:00:00.000");
}

TEST(DateTime, NegativeValuesCountBackWithAPositiveTime)
{
    // -1.25 is 29.12.1899 06:00.
    EXPECT_EQ(formatDateTime("dd.mm.yyyy hh:nn", -1.25), "29.12.1899 06:00");
    EXPECT_EQ(encodeDateTime(1899, 12, 29, 6, 0, 0), -1.25);
    EXPECT_DOUBLE_EQ(toUnixSeconds(-1.25), (-0.75 - kUnixEpochDay) * 86400.0);
    EXPECT_EQ(fromUnixSeconds(toUnixSeconds(-1.25)), -1.25);
    // Adding six hours to 29.12.1899 18:00 gives 30.12.1899 00:00.
    EXPECT_EQ(addSeconds(-1.75, 6 * 3600), 0.0);
}

TEST(DateTime, FormatPatterns)
{
    const double dt = encodeDateTime(2024, 3, 5, 14, 22, 5, 7);
    const struct {
        const char *pattern;
        const char *text;
    } cases[] = {
        {"dd.mm.yyyy hh:nn:ss", "05.03.2024 14:22:05"},
        {"dd.mm.yyyy hh:mm:ss", "05.03.2024 14:22:05"}, // m after h is minutes
        {"hh:nn:ss:zzz dd.mm.yyyy", "14:22:05:007 05.03.2024"},
        {"YYYY_MM_DD", "2024_03_05"},
        {"yyyy-mm-dd_hh-nn-ss", "2024-03-05_14-22-05"},
        {"yyyy-mm-dd\"T\"hh:nn:ss", "2024-03-05T14:22:05"},
        {"yymmddhhnnss", "240305142205"},
        {"dd-mm-yy hh:mm:ss", "05-03-24 14:22:05"},
        {"d.m.yy h:n:s z", "5.3.24 14:22:5 7"},
        {"dd/mm/yyyy", "05.03.2024"},
        {"ddd dddd mmm mmmm", "Tue Tuesday Mar March"},
        {"ddddd", "05.03.2024"},
        {"c", "05.03.2024 14:22:05"},
        {"t|tt", "14:22|14:22:05"},
        {"h:nn am/pm", "2:22 pm"},
        {"hh:nn AM/PM", "02:22 PM"},
        {"'dd' dd", "dd 05"},
        {"", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(formatDateTime(c.pattern, dt), c.text) << c.pattern;
    EXPECT_EQ(formatDateTime("c", encodeDate(2024, 3, 5)), "05.03.2024");
    EXPECT_EQ(formatDateTime("h am/pm", encodeTime(0, 0, 0)), "12 am");
    EXPECT_EQ(dateTimeToStr(dt), "05.03.2024 14:22:05");
    EXPECT_EQ(dateToStr(dt), "05.03.2024");
    EXPECT_EQ(timeToStr(dt), "14:22:05");
}

TEST(DateTime, ParseRoundTrip)
{
    double dt = 0;
    ASSERT_TRUE(parseDateTime("05.03.2024 14:22:05", dt));
    EXPECT_EQ(dt, encodeDateTime(2024, 3, 5, 14, 22, 5));
    EXPECT_EQ(formatDateTime("dd.mm.yyyy hh:nn:ss", dt), "05.03.2024 14:22:05");

    const struct {
        const char *text;
        bool ok;
        double expect;
    } cases[] = {
        {" 5.3.2024 ", true, encodeDate(2024, 3, 5)},
        {"05.03.24", true, encodeDate(2024, 3, 5)},
        {"05.03.99 23:59", true, encodeDateTime(1999, 3, 5, 23, 59, 0)},
        {"05.03.2024  14:22:05.250", true, encodeDateTime(2024, 3, 5, 14, 22, 5, 250)},
        {"14:22:05:007", true, encodeTime(14, 22, 5, 7)},
        {"00.00.0000 00:00:00", false, 0},
        {"31.02.2024", false, 0},
        {"05.03.2024 24:00:00", false, 0},
        {"05.03.2024 14:22:05 x", false, 0},
        {"05.03.2024T14:22:05", false, 0},
        {"05-03-2024", false, 0},
        {"05.03.202", false, 0},
        {"", false, 0},
        {"123.03.2024", false, 0},
    };
    for (const auto &c : cases) {
        double v = -5;
        EXPECT_EQ(parseDateTime(c.text, v), c.ok) << c.text;
        EXPECT_EQ(v, c.ok ? c.expect : -5) << c.text;
    }
    double d = 0, t = 0;
    EXPECT_TRUE(parseDate("05.03.2024", d));
    EXPECT_FALSE(parseDate("05.03.2024 14:22", d));
    EXPECT_TRUE(parseTime("14:22", t));
    EXPECT_EQ(t, encodeTime(14, 22, 0));
    EXPECT_FALSE(parseTime("05.03.2024", t));
}

TEST(DateTime, IsoWeeksAndWeekdays)
{
    const struct {
        int y, m, d;
        int week, weekYear, isoDow;
    } cases
        [] =
            {
                {2024, 3, 5, 10, 2024, 2},
                {2021, 1, 3, 53, 2020, 7}, // Sunday still in the last week of 2020
                {2021, 1, 4, 1, 2021, 1},
                {2024, 12, 30, 1, 2025, 1}, // Monday already in week 1 of 2025
                {2026, 12, 31, 53, 2026, 4},
                {2027, 1, 1, 53, 2026, 5},
                {1899, 12, 30, 52, 1899, 6},
            };
    for (const auto &c : cases) {
        const double dt = encodeDate(c.y, c.m, c.d) + 0.75;
        EXPECT_EQ(isoWeek(dt), c.week) << c.y << "-" << c.m << "-" << c.d;
        EXPECT_EQ(isoWeekYear(dt), c.weekYear);
        EXPECT_EQ(isoDayOfWeek(dt), c.isoDow);
    }
    EXPECT_EQ(dayOfWeek(0.0), 7); // 30.12.1899 was a Saturday
    EXPECT_EQ(dayOfWeek(1.0), 1);
    EXPECT_EQ(dayOfWeek(-1.5), 6);
    EXPECT_EQ(dayOfYear(encodeDate(2024, 12, 31)), 366);
}

TEST(DateTime, UnixSecondsAndParts)
{
    EXPECT_EQ(fromUnixSeconds(0), kUnixEpochDay);
    EXPECT_EQ(toUnixSeconds(encodeDateTime(2024, 3, 5, 14, 22, 5)), 1709648525.0);
    EXPECT_EQ(formatDateTime("dd.mm.yyyy hh:nn:ss", fromUnixSeconds(1709648525.0)),
              "05.03.2024 14:22:05");
    const double dt = encodeDateTime(2024, 3, 5, 6, 0, 0);
    EXPECT_EQ(datePart(dt), encodeDate(2024, 3, 5));
    EXPECT_EQ(timePart(dt), 0.25);
    // Repeated one-second steps stay on whole seconds.
    double t = encodeDate(2024, 3, 5);
    for (int i = 0; i < 86400; ++i)
        t = addSeconds(t, 1.0);
    EXPECT_EQ(t, encodeDate(2024, 3, 6));
}

// Local times around the changes of the clocks: a skipped time takes the
// offset before the change, a time shown twice its first instant.
TEST(DateTime, UtcOffsetsOfLocalTimesAroundTheChangesOfTheClocks)
{
    const struct {
        const char *tz;
        int y, mo, d, h, mi;
        int offsetMinutes;
    } cases[] = {
        {"UTC", 2024, 3, 10, 2, 30, 0},
        {"America/New_York", 2024, 1, 15, 12, 0, -300},
        {"America/New_York", 2024, 3, 10, 1, 59, -300},
        {"America/New_York", 2024, 3, 10, 2, 30, -300}, // skipped
        {"America/New_York", 2024, 3, 10, 3, 0, -240},
        {"America/New_York", 2024, 11, 3, 1, 30, -240}, // shown twice
        {"America/New_York", 2024, 11, 3, 2, 0, -300},
        {"Asia/Kolkata", 2024, 6, 1, 0, 0, 330},
        {"Pacific/Chatham", 2024, 1, 15, 12, 0, 825},
        {"Pacific/Chatham", 2024, 7, 15, 12, 0, 765},
        {"Pacific/Chatham", 2024, 9, 29, 3, 0, 765}, // skipped (02:45 -> 03:45)
    };
    for (const auto &c : cases) {
        quma::test::ScopedTimeZone zone(c.tz);
        const DateTime local = encodeDateTime(c.y, c.mo, c.d, c.h, c.mi, 0);
        EXPECT_EQ(utcOffsetOfLocal(local), c.offsetMinutes * 60)
            << c.tz << " " << formatDateTime("yyyy-mm-dd hh:nn", local);
        // Every instant comes back as the local time the clocks showed.
        const double utc = toUnixSeconds(local) - c.offsetMinutes * 60;
        const DateTime back = localFromUtcSeconds(utc);
        EXPECT_NEAR(toUnixSeconds(back) - utcOffsetOfLocal(back), utc, 1e-3) << c.tz;
    }
}

TEST(DateTime, ValuesWithoutADateDecodeAsDayZero)
{
    for (double v : {std::numeric_limits<double>::quiet_NaN(),
                     std::numeric_limits<double>::infinity(), 1e300, -1e300, 3e6}) {
        EXPECT_EQ(formatDateTime("dd.mm.yyyy hh:nn:ss", v), "30.12.1899 00:00:00") << v;
        EXPECT_EQ(isoWeek(v), 52) << v;
    }
}

} // namespace
