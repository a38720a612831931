// The peak search at the sensitivity the callers use by default (2.0), on
// spectra of known lines from the simulated instruments' source model
// (tests/searchtruth.h), two draws of every scenario on fixed seeds: it finds
// at least 95 % of the lines of 5 standard deviations and more and marks at
// most one place per 1,000 channels where there is no line. A search that
// takes the chosen number itself as its threshold marks several places per
// 1,000 channels; one that takes each count as its own variance finds too
// few of the weak lines in sparse spectra.
#include "outside/qumafit/tests/searchtruth.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace {

TEST(SearchTruth, DefaultSensitivityFindsTheLinesWithFewFalseMarks)
{
    const std::vector<searchtruth::Scenario> scenarios = searchtruth::scenarios();
    searchtruth::Score all;
    for (size_t k = 0; k < scenarios.size(); ++k) {
        const searchtruth::Truth truth = searchtruth::truthOf(scenarios[k]);
        std::mt19937_64 rng(77 + k);
        searchtruth::Score scenario;
        for (int draw = 0; draw < 2; ++draw) {
            const std::vector<int32_t> counts = searchtruth::draw(truth, rng);
            const auto found =
                qfit::searchPeaks(counts, {.sensitivity = qfit::searchThreshold(2.0)});
            scenario.add(searchtruth::score(truth, found));
        }
        std::printf("%-40s | found %5.1f%% %5.1f%% %5.1f%% | false %.2f / 1000 ch\n",
                    scenarios[k].what, 100 * scenario.foundShare(0), 100 * scenario.foundShare(1),
                    100 * scenario.foundShare(2), scenario.falsePerThousand());
        all.add(scenario);
    }
    ASSERT_GE(all.lines[1], 100); // enough lines to judge
    EXPECT_GE(all.foundShare(1), 0.95);
    EXPECT_LE(all.falsePerThousand(), 1.0);
}

// Where there is no line at all: flat continua of 20 to 200 counts per
// channel, the places the search marks at the default sensitivity (the
// figure its threshold's comment states).
TEST(SearchTruth, FalseMarksOnFlatContinua)
{
    constexpr int kChannels = 8192;
    for (const double level : {20.0, 50.0, 200.0}) {
        SCOPED_TRACE(testing::Message() << level << " counts per channel");
        searchtruth::Truth flat;
        flat.expected.assign(kChannels, level);
        std::mt19937_64 rng(static_cast<uint64_t>(level));
        searchtruth::Score s;
        for (int draw = 0; draw < 8; ++draw)
            s.add(searchtruth::score(
                flat, qfit::searchPeaks(searchtruth::draw(flat, rng),
                                        {.sensitivity = qfit::searchThreshold(2.0)})));
        std::printf("flat %5.0f counts/channel: false %.2f / 1000 ch\n", level,
                    s.falsePerThousand());
        EXPECT_LE(s.falsePerThousand(), 1.5);
    }
}

// The installation's simulated port (Cs-137, Co-60 and K-40 on a scintillator
// of 8,192 channels) some seconds into a run: the 662, 1173, 1332 and 1461
// keV lines are all found, with at most one mark per 1,000 channels besides
// (the Compton edges are real steps). Taking the chosen number itself as the
// threshold marks dozens of places in the continuum.
TEST(SearchTruth, SimulatedPortShowsItsLines)
{
    const searchtruth::Scenario port = searchtruth::scenarios()[1];
    const searchtruth::Truth truth = searchtruth::truthOf(port);
    ASSERT_EQ(truth.lines.size(), 4u);
    std::mt19937_64 rng(5);
    const std::vector<int32_t> counts = searchtruth::draw(truth, rng);
    const searchtruth::Score s = searchtruth::score(
        truth, qfit::searchPeaks(counts, {.sensitivity = qfit::searchThreshold(2.0)}));
    EXPECT_EQ(s.found[0], 4);
    EXPECT_LE(s.falsePerThousand(), 1.0);
    const searchtruth::Score plain =
        searchtruth::score(truth, qfit::searchPeaks(counts, {.sensitivity = 2.0}));
    EXPECT_GT(plain.falseMarks, 20);
}

} // namespace
