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

// Spectra as the simulated instruments make them: the pulse-height generator
// of the installation's simulated port (Cs-137, Co-60 and K-40, 3,000 counts
// per second on 8,192 channels of 0.4 keV, 45 keV at 662 keV), 68 s of it.
// Its Compton continua end in sharp edges, and the search's widest widths
// answer such a step of the continuum (and the Compton valley around a
// strong line) with a higher significance than the lines' own widths: marks
// as wide as hundreds of channels then covered the continuum from the Cs-137
// edge to the Co-60 edges. At every sensitivity of the menu each line is
// marked within a tenth of its FWHM, its marker stays on it, and a mark
// where there is no line is one of the marks of noise that the sensitivity
// lets through: from 1.5 up, its marker no wider than a line's would be there
// (one FWHM on each side), and from 2.0 up no more of them than on a flat
// continuum (below 1.5 the threshold lets noise of any width through).
TEST(SearchTruth, SimulatedPortSpectrumMarksItsLinesOnly)
{
    drv::sim::GeneratorSettings g;
    g.channels = 8192;
    g.keVPerChannel = 0.4;
    g.fwhmAt662KeV = 45;
    g.rateCps = 3000;
    g.deadTimeUs = 8;
    g.peakFraction = 0.35;
    g.backgroundFraction = 0.1;
    g.lines = drv::sim::parseNuclides("Cs137,Co60,K40");
    auto fwhmAt = [&](double channel) {
        return g.fwhmAt662KeV * std::sqrt(std::max(channel, 1.0) * g.keVPerChannel / 661.657) /
               g.keVPerChannel;
    };
    // The spectrum rises at the converter's threshold (the background
    // starts at 20 keV) and falls off above: a hump below 100 keV that the
    // search may mark at any width.
    const double kAboveThreshold = 100 / g.keVPerChannel;
    for (const uint64_t seed : {7920u, 15839u, 23758u}) {
        g.seed = seed;
        drv::sim::PulseHeightGenerator gen(g);
        std::vector<int32_t> counts(8192, 0);
        std::vector<uint16_t> events;
        for (int tick = 0; tick < 680; ++tick) { // 68 s in ticks of 100 ms
            events.clear();
            gen.generate(100, events);
            for (uint16_t e : events)
                ++counts[e];
        }
        for (const double sensitivity : {0.5, 1.0, 1.5, 2.0, 2.5, 3.0}) {
            SCOPED_TRACE(testing::Message() << "seed " << seed << ", sensitivity " << sensitivity);
            const auto found = qfit::searchPeaks(
                counts, {.sensitivity = qfit::searchThreshold(sensitivity)});
            std::vector<bool> atLine(found.size(), false);
            for (const drv::sim::GammaLine &l : g.lines) {
                const double centre = l.energyKeV / g.keVPerChannel;
                const double fwhm = fwhmAt(centre);
                int nearest = -1;
                for (size_t m = 0; m < found.size(); ++m) {
                    if (std::fabs(found[m].centroid - centre) <= fwhm)
                        atLine[m] = true;
                    if (nearest < 0 || std::fabs(found[m].centroid - centre) <
                                           std::fabs(found[nearest].centroid - centre))
                        nearest = static_cast<int>(m);
                }
                ASSERT_GE(nearest, 0);
                const qfit::FoundPeak &p = found[static_cast<size_t>(nearest)];
                EXPECT_NEAR(p.centroid, centre, 0.1 * fwhm) << l.energyKeV << " keV";
                EXPECT_GE(p.left, centre - 1.5 * fwhm) << l.energyKeV << " keV";
                EXPECT_LE(p.right, centre + 1.5 * fwhm) << l.energyKeV << " keV";
            }
            int elsewhere = 0;
            for (size_t m = 0; m < found.size(); ++m) {
                if (atLine[m])
                    continue;
                ++elsewhere;
                if (sensitivity >= 1.5 && found[m].centroid >= kAboveThreshold) {
                    EXPECT_LE(found[m].right - found[m].left, 2 * fwhmAt(found[m].centroid) + 2)
                        << "mark at " << found[m].centroid << " where there is no line";
                }
            }
            if (sensitivity >= 2.0) {
                EXPECT_LE(elsewhere, 1.5 * 8192 / 1000) << "marks where there is no line";
            }
        }
    }
}
