// The source model of the simulated instruments: a spectrum made from
// activities, emission probabilities and the detector's curves holds the
// counts those inputs predict.
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "driver/sim/sourcemodel.h"

namespace {

using drv::sim::SourceModel;

// A logarithmic efficiency polynomial: log10 eff = a0 + a1 / E + a2 / E^2.
double modelEfficiency(double e) { return std::pow(10.0, -2.0 + 300.0 / e - 30000.0 / (e * e)); }

SourceModel threeNuclides()
{
    SourceModel m;
    m.nuclides = {{"CS137", 50000, drv::sim::nuclideLines("Cs137")},
                  {"CO60", 40000, drv::sim::nuclideLines("Co60")},
                  {"K40", 400000, drv::sim::nuclideLines("K40")}};
    m.efficiency = modelEfficiency;
    m.fwhmKeV = [](double e) { return 2 + 0.01 * e; };
    return m;
}

drv::sim::GeneratorSettings converter(double deadTimeUs)
{
    drv::sim::GeneratorSettings c;
    c.channels = 4096;
    c.keVPerChannel = 0.5;
    c.deadTimeUs = deadTimeUs;
    c.seed = 5;
    return c;
}

// Each line's full-energy events number A x P x eps(E) x live time, with the
// live time that the dead time leaves of the real time.
TEST(SourceModel, LineCountsAreActivityTimesProbabilityTimesEfficiencyTimesLiveTime)
{
    SourceModel m = threeNuclides();
    m.comptonPerPeak = 0; // every event belongs to a peak
    auto gen = drv::sim::sourceGenerator(m, converter(20));
    std::vector<double> energies, expectedRate;
    double total = 0;
    for (const auto &n : m.nuclides)
        for (const auto &l : n.lines) {
            energies.push_back(l.energyKeV);
            expectedRate.push_back(n.activityBq * l.intensity * modelEfficiency(l.energyKeV));
            total += expectedRate.back();
        }
    EXPECT_DOUBLE_EQ(gen.settings().rateCps, total);

    const int64_t realMs = 200000;
    std::vector<uint16_t> events;
    int64_t deadMs = 0;
    for (int64_t t = 0; t < realMs; t += 100) {
        gen.generate(100, events);
        deadMs += gen.takeDeadMs();
    }
    const double live = realMs / 1000.0 / (1 + total * 20e-6);
    EXPECT_NEAR(static_cast<double>(deadMs), realMs - live * 1000, 1.0);

    // Events go to the nearest line (the peaks are far apart for their widths).
    std::vector<double> counts(energies.size(), 0);
    for (uint16_t ch : events) {
        const double e = (ch + 0.5) * 0.5;
        size_t best = 0;
        for (size_t i = 1; i < energies.size(); ++i)
            if (std::abs(e - energies[i]) < std::abs(e - energies[best]))
                best = i;
        ++counts[best];
    }
    for (size_t i = 0; i < energies.size(); ++i) {
        const double expected = expectedRate[i] * live;
        ASSERT_GT(expected, 1e5);
        EXPECT_NEAR(counts[i], expected, 4 * std::sqrt(expected)) << energies[i] << " keV";
    }
}

// The continuum of a line holds comptonPerPeak events per peak event, below
// its Compton edge; the background adds its own rate.
TEST(SourceModel, ContinuumAndBackgroundCarryTheirRates)
{
    SourceModel m;
    m.nuclides = {{"CS137", 5000, drv::sim::nuclideLines("Cs137")},
                  {"ABSENT", 0, drv::sim::nuclideLines("Co60")}};
    m.efficiency = modelEfficiency;
    m.fwhmKeV = [](double e) { return 0.05 * e; };
    m.comptonPerPeak = 1.5;
    m.backgroundCps = 30;
    m.backgroundFromKeV = 1700; // above everything the source makes
    m.backgroundMeanKeV = 50;
    auto gen = drv::sim::sourceGenerator(m, converter(0));
    const double peak = 5000 * 0.851 * modelEfficiency(661.657);
    EXPECT_DOUBLE_EQ(gen.settings().rateCps, peak * 2.5 + 30);

    std::vector<uint16_t> events;
    const double seconds = 400;
    gen.generate(static_cast<int64_t>(seconds * 1000), events);
    double continuum = 0, inPeak = 0, background = 0;
    for (uint16_t ch : events) {
        const double e = (ch + 0.5) * 0.5;
        if (e < 478)
            ++continuum;
        else if (std::abs(e - 661.657) < 5 * 0.05 * 661.657 / 2.355)
            ++inPeak;
        else if (e >= 1700)
            ++background;
        else
            ADD_FAILURE() << "event at " << e << " keV";
    }
    // Events beyond the last channel (2048 keV) are lost.
    const double bgKept = 30 * seconds * -std::expm1(-(2048 - 1700) / 50.0);
    for (auto [n, expected] : {std::pair{continuum, 1.5 * peak * seconds},
                               std::pair{inPeak, peak * seconds}, std::pair{background, bgKept}})
        EXPECT_NEAR(n, expected, 4 * std::sqrt(expected));
}

} // namespace
