#include "platform/clock.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ctime>

namespace {

TEST(Clock, FakeClockMovesOnlyWhenTold)
{
    platform::ScopedFakeClock fake;
    platform::Clock &c = platform::clock();
    const double day = c.now();
    const int64_t ms = c.monotonicMs();
    EXPECT_EQ(c.now(), day);
    EXPECT_EQ(c.monotonicMs(), ms);

    fake->advanceMs(1500);
    EXPECT_EQ(c.monotonicMs(), ms + 1500);
    EXPECT_EQ(c.monotonicUs(), (ms + 1500) * 1000);
    EXPECT_NEAR((c.now() - day) * 86400.0, 1.5, 1e-6);

    c.sleepMs(250); // returns at once, time moves
    EXPECT_EQ(c.monotonicMs(), ms + 1750);

    fake->setNow(45356.59866898148); // 05.03.2024 14:22:05
    EXPECT_EQ(c.now(), 45356.59866898148);
    EXPECT_EQ(c.monotonicMs(), ms + 1750);
}

TEST(Clock, SetClockNullRestoresTheRealClock)
{
    {
        platform::ScopedFakeClock fake;
        EXPECT_EQ(&platform::clock(), &*fake);
    }
    platform::Clock &real = platform::clock();
    EXPECT_EQ(dynamic_cast<platform::FakeClock *>(&real), nullptr);
    const int64_t a = real.monotonicUs();
    real.sleepMs(2);
    EXPECT_GE(real.monotonicUs() - a, 2000);
}

// Wall time is local time in days since 30.12.1899.
TEST(Clock, RealNowIsLocalDayCount)
{
    struct Case {
        const char *tz;
        double offsetHours;
    };
    for (const Case &c :
         {Case{.tz = "UTC0", .offsetHours = 0}, Case{.tz = "XST-5:30", .offsetHours = 5.5},
          Case{.tz = "YST+7", .offsetHours = -7}}) {
        ::setenv("TZ", c.tz, 1);
        ::tzset();
        const double expected =
            25569.0 + (double(std::time(nullptr)) + c.offsetHours * 3600.0) / 86400.0;
        EXPECT_NEAR(platform::clock().now(), expected, 2.0 / 86400.0) << c.tz;
    }
    ::unsetenv("TZ");
    ::tzset();
}

} // namespace
