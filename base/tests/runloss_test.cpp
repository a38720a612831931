#include "base/runloss.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdint>
#include <string>
#include <vector>

using namespace base;

namespace {

// The share of the instrument's events lost, as the operator reads it:
// small shares keep two significant digits, nothing lost is no share, a run
// that took nothing lost them all; the point stays a point whatever the
// process's locale (the locale tests run this under a German one).
TEST(NumTextRunLoss, LostShareShowsSmallSharesAndIgnoresTheLocale)
{
    struct Case {
        int64_t lost, taken;
        const char *share;
    } cases[] = {
        {0, 1000, "0"},          {0, 0, "0"},           {125, 875, "12.5"},
        {24, 976, "2.4"},        {42, 9958, "0.42"},    {31, 9999969, "0.00031"},
        {1, 0, "100.0"},         {5, -3, "100.0"},      {1, INT64_MAX, "0.000000"},
        {2000000000, 2000000000, "50.0"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.lost << " lost, " << c.taken << " taken");
        EXPECT_EQ(lostShareText({.lost = c.lost, .taken = c.taken}), c.share);
    }
    EXPECT_EQ(estimatedDeadText({.estimatedDeadTime = 0.4126}), "0.413");
    EXPECT_EQ(estimatedDeadText({.estimatedDeadTime = -1}), "0.000");
}

TEST(NumTextRunLoss, TheLineNamesThePortTheLossAndTheEstimatedDeadTime)
{
    EXPECT_FALSE(lostAnything({.lost = 0, .taken = 5000, .estimatedDeadTime = 0}));
    EXPECT_TRUE(lostAnything({.lost = 1, .taken = 0}));
    EXPECT_TRUE(lostAnything({.estimatedDeadTime = 0.001}));
    EXPECT_TRUE(lostAnything({.finds = 1}));
    EXPECT_EQ(runLossLine(2, {.lost = 12288, .taken = 487712, .estimatedDeadTime = 0.4}),
              "Port 2: 12288 events lost in the run (2.5 %), 0.400 s of dead time estimated.");
    EXPECT_EQ(runLossLine(11, {.lost = 0, .taken = 30000, .estimatedDeadTime = 1.25}),
              "Port 11: 1.250 s of the run's dead time estimated, not measured.");
    // A buffer found full before the rate was known lost events that could
    // not be estimated: said with how often it was found full.
    EXPECT_EQ(runLossLine(3, {.lost = 0, .taken = 32768, .finds = 4}),
              "Port 3: events lost in the run, how many is not known (buffer found full 4 "
              "times), 0.000 s of dead time estimated.");
    EXPECT_EQ(runLossLine(3, {.lost = 7, .taken = 93, .finds = 4}),
              "Port 3: 7 events lost in the run (7.0 %), 0.000 s of dead time estimated.");
    // Events lost of which some or all were booked by estimate (a stream's
    // tail after its last mark, a full buffer by the recent rate) say so;
    // counted ones do not, and an estimate of nothing lost is no estimate.
    EXPECT_TRUE(lossEstimated({.lost = 500, .estimatedLost = 20}));
    EXPECT_FALSE(lossEstimated({.lost = 500, .estimatedLost = 0}));
    EXPECT_FALSE(lossEstimated({.lost = 0, .estimatedLost = 20}));
    EXPECT_EQ(runLossLine(4, {.lost = 500,
                              .taken = 9500,
                              .estimatedDeadTime = 0.25,
                              .finds = 3,
                              .estimatedLost = 20}),
              "Port 4: 500 events lost in the run (5.0 %, estimated), 0.250 s of dead time "
              "estimated.");
}

// The channels at the top of the count range, as the offscreen run and the
// command-line harness tell them after a run, in the main program's words.
TEST(NumTextRunLoss, TheCountTopLineNamesThePortTheFirstChannelAndHowMany)
{
    const struct {
        std::vector<int32_t> counts;
        int64_t first, channels;
    } cases[] = {
        {{}, -1, 0},
        {{0, 5, INT32_MAX - 1, -1}, -1, 0},
        {{INT32_MAX}, 0, 1},
        {{7, INT32_MAX, 3, INT32_MAX, INT32_MAX}, 1, 3},
    };
    for (const auto &c : cases) {
        const CountsAtTop t = countsAtTop(c.counts);
        EXPECT_EQ(t.first, c.first) << ::testing::PrintToString(c.counts);
        EXPECT_EQ(t.channels, c.channels) << ::testing::PrintToString(c.counts);
    }
    EXPECT_EQ(countsAtTopLine(1, {.first = 900, .channels = 2}),
              "Port 1: channel 900 at the top count 2147483647 (2 channels); their further "
              "counts are lost.");
}

} // namespace
