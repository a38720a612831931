#include "core/peaks.h"
#include "core/roi.h"
#include "core/spectrummath.h"
#include "core/tests/fake_spectra.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace {

QUMA_TEST_ENVIRONMENT(coretest::NoDriverModules);

using core::math::GaussPeak;

int roundCountOf(double v) { return core::math::roundCount(v); }

struct TruePeak {
    double centre, fwhm, area;
};

// Gaussian peaks on a falling background, drawn with Poisson noise.
std::vector<int32_t> synthetic(int len, const std::vector<TruePeak> &peaks, unsigned seed,
                               double bg0 = 400, double bgDecay = 600)
{
    std::mt19937 gen(seed);
    std::vector<int32_t> c(len);
    for (int i = 0; i < len; ++i) {
        double mean = bg0 * std::exp(-i / bgDecay) + 5;
        for (const auto &p : peaks) {
            const double s = p.fwhm / 2.355;
            mean += p.area / (s * std::sqrt(2 * M_PI)) *
                    std::exp(-0.5 * (i - p.centre) * (i - p.centre) / (s * s));
        }
        c[i] = std::poisson_distribution<int>(mean)(gen);
    }
    return c;
}

double significance(const TruePeak &p, double bg0 = 400, double bgDecay = 600)
{
    // Net counts within +-1.2 FWHM over the root of the counts there.
    const double b = (bg0 * std::exp(-p.centre / bgDecay) + 5) * 2.4 * p.fwhm;
    return 0.98 * p.area / std::sqrt(b + p.area);
}

core::math::SimpleSearchEnv plainEnv(const std::vector<int32_t> &counts)
{
    core::math::SimpleSearchEnv env;
    env.widthEstimate = [](double c) { return std::max(6.0, 1.8 * std::sqrt(c)); };
    env.integrateFwhm = [&counts](int L, int R) {
        auto r = core::math::integrate({.counts = counts, .left = L, .right = R});
        return r ? r->fwhm : 0.0;
    };
    return env;
}

// Twelve peaks of widths that grow with the root of the channel on a falling
// background, for several seeds: every peak of at least 10 sigma gets a ROI
// around its centre, and at most one ROI per 1,000 channels holds no peak.
TEST(SimplePeakSearch, FindsSignificantPeaksWithFewFalseOnes)
{
    std::vector<TruePeak> peaks;
    for (int k = 0; k < 12; ++k) {
        const double c = 150 + k * 320;
        peaks.push_back({c, 1.2 * std::sqrt(c), 800.0 + 400 * (k % 4)});
    }
    for (unsigned seed : {42u, 7u, 1234u}) {
        const auto counts = synthetic(4096, peaks, seed);
        const auto rois = core::math::simplePeakSearch(counts, 5.0, plainEnv(counts));
        for (const auto &p : peaks) {
            if (significance(p) < 10)
                continue;
            bool found = false;
            for (const auto &r : rois)
                found = found || (r.left <= p.centre && p.centre <= r.right);
            EXPECT_TRUE(found) << "seed " << seed << " peak at " << p.centre;
        }
        int falsePeaks = 0;
        for (const auto &r : rois) {
            bool holds = false;
            for (const auto &p : peaks)
                holds = holds || (r.left <= p.centre && p.centre <= r.right);
            falsePeaks += holds ? 0 : 1;
            EXPECT_LE(r.index, 128);
            EXPECT_LT(r.left, r.right);
        }
        EXPECT_LE(falsePeaks, 4) << "seed " << seed;
    }
}

TEST(SimplePeakSearch, NoPeaksNoRois)
{
    const std::vector<int32_t> zeros(2048, 0);
    EXPECT_TRUE(core::math::simplePeakCandidates(zeros, 0).empty());
    std::vector<int32_t> smooth(2048);
    for (int i = 0; i < 2048; ++i)
        smooth[i] = static_cast<int32_t>(5000 * std::exp(-i / 700.0));
    EXPECT_TRUE(core::math::simplePeakSearch(smooth, 5.0, plainEnv(smooth)).empty());
}

// Peaks close to both ends of the spectrum, with a width estimate that
// confirms them: every marker ROI lies inside the spectrum (0 <= left < right
// <= length - 1), also where the marker of the fitted peak at the end would
// reach past the last channel, and that peak is still marked.
TEST(SimplePeakSearch, MarkersStayInsideTheSpectrum)
{
    const int len = 2048;
    const std::vector<TruePeak> peaks = {{30, 12, 20000}, {1000, 12, 20000}, {2040, 12, 20000}};
    for (unsigned seed : {3u, 17u, 99u}) {
        const auto counts = synthetic(len, peaks, seed);
        core::math::SimpleSearchEnv env = plainEnv(counts);
        env.widthEstimate = [](double) { return 20.0; };
        const auto rois = core::math::simplePeakSearch(counts, 5.0, env);
        bool endMarked = false;
        for (const auto &r : rois) {
            EXPECT_GE(r.left, 0) << "seed " << seed;
            EXPECT_LT(r.left, r.right) << "seed " << seed;
            EXPECT_LE(r.right, len - 1) << "seed " << seed;
            endMarked = endMarked || (r.left <= 2040 && 2040 <= r.right);
        }
        EXPECT_TRUE(endMarked) << "seed " << seed;
    }
}

TEST(PeakCandidates, RunsBelowTheRunningAverage)
{
    // Sensitivity 0: every run of negative values is a candidate at its
    // minimum; a run still open at the end is dropped.
    std::vector<double> b{0, 1, -3.7, -5.2, -1, 2, 0.5, -4, 3, -6, -6, 0};
    // Integer parts: -3, -5, -1 | -4 | -6 -6 (open at the end: index 10 is the
    // last one examined).
    const auto c = core::math::peakCandidates(b, 0.0);
    EXPECT_EQ(c, (std::vector<int>{3, 7}));
    EXPECT_EQ(b[2], -3.0);
    // A high sensitivity demands deeper minima than the running average.
    std::vector<double> d{0, -1, -1, 0, -20, 0, -1, 0, 0};
    EXPECT_EQ(core::math::peakCandidates(d, 10.0), (std::vector<int>{4}));
}

TEST(RefinePeaks, FallingFirstDerivativeOrDropped)
{
    std::vector<double> a(60, 1.0);
    a[31] = -1; // falls below 0 after channel 30
    // The candidate at 28 walks down from 33 and stops at j = 30.
    EXPECT_EQ(core::math::refinePeaks(a, {28}), (std::vector<int>{roundCountOf(0.01 * 31 * 31)}));
    std::vector<double> flat(60, 1.0);
    EXPECT_TRUE(core::math::refinePeaks(flat, {28}).empty());
}

TEST(FitGaussPeaks, ConvergesOnCleanPeakAndFailsOnNonPositive)
{
    std::vector<int32_t> c(200);
    for (int i = 0; i < 200; ++i)
        c[i] = static_cast<int32_t>(
            std::lround(20 + 0.05 * i + 900 * std::exp(-0.5 * (i - 100.0) * (i - 100.0) / 16.0)));
    std::vector<GaussPeak> list{{.H = 700, .Z = 98, .S = 5}};
    double chi = 0;
    ASSERT_TRUE(core::math::fitGaussPeaks(c, 80, 120, list, chi, 20, 0.05));
    EXPECT_NEAR(list[0].Z, 100, 0.05);
    EXPECT_NEAR(list[0].S, 4, 0.05);
    EXPECT_NEAR(list[0].H, 900, 5);

    // A start far off drives the centroid below 0: the fit fails with the trace.
    std::vector<std::string> traces;
    core::math::setTraceHook([&](std::string_view t) { traces.emplace_back(t); });
    std::vector<int32_t> edge(40, 0);
    edge[0] = 1000;
    edge[1] = 50;
    std::vector<GaussPeak> bad{{.H = 5, .Z = 1, .S = 3}};
    chi = 0;
    EXPECT_FALSE(core::math::fitGaussPeaks(edge, 0, 30, bad, chi, 0, 0));
    core::math::setTraceHook(nullptr);
    ASSERT_FALSE(traces.empty());
    EXPECT_EQ(traces.back(), "TempPeak^.H<=0.0) or (TempPeak^.Z<=0.0) or (TempPeak^.S<=0.0");
    // A peak of height 0 is refused at once.
    std::vector<GaussPeak> flat{{.H = 0, .Z = 10, .S = 3}};
    double s1, s2;
    EXPECT_FALSE(core::math::fitGaussStep(c, 80, 120, flat, 0.5, chi, s1, s2, 0, 0));
    // A region outside the spectrum is refused.
    EXPECT_FALSE(core::math::fitGaussStep(c, 150, 250, list, 0.5, chi, s1, s2, 0, 0));
}

TEST(EnergyCalibration, OneTwoFourPointsGapsAndSingular)
{
    using A = std::array<double, 4>;
    struct Case {
        const char *name;
        A ch, en;
        std::optional<A> want;
    };
    const Case cases[] = {
        {.name = "one point: proportional",
         .ch = {100, 0, 0, 0},
         .en = {662, 0, 0, 0},
         .want = A{0, 6.62, 0, 0}},
        {.name = "two points: straight line",
         .ch = {100, 200, 0, 0},
         .en = {110, 210, 0, 0},
         .want = A{10, 1, 0, 0}},
        {.name = "gap closes up",
         .ch = {100, 0, 200, 0},
         .en = {110, 0, 210, 0},
         .want = A{10, 1, 0, 0}},
        {.name = "four points: cubic",
         .ch = {10, 20, 40, 80},
         .en = {321, 2241, 16881, 131361},
         .want = A{1, 2, 0.5, 0.25}},
        {.name = "two points on one channel",
         .ch = {100, 100, 0, 0},
         .en = {110, 210, 0, 0},
         .want = std::nullopt},
        {.name = "no points", .ch = {0, 0, 0, 0}, .en = {0, 0, 0, 0}, .want = A{0, 0, 0, 0}},
    };
    for (const auto &c : cases) {
        const auto got = core::math::energyCalibration(c.ch, c.en);
        ASSERT_EQ(got.has_value(), c.want.has_value()) << c.name;
        if (!got)
            continue;
        for (int k = 0; k < 4; ++k)
            EXPECT_NEAR((*got)[k], (*c.want)[k], 1e-7) << c.name << " c" << k;
    }
}

TEST(CheckPeakMarked, RunsAndBounds)
{
    const int32_t M = core::math::PeakMarkerColour;
    const std::vector<int32_t> ov{0, 0, M, M, M, 0, 0, M, M};
    struct Case {
        int start, leftIn;
        bool result;
        int left, right;
    };
    const Case cases[] = {
        {.start = 0, .leftIn = -1, .result = true, .left = 1, .right = 5},
        {.start = 3, .leftIn = 0, .result = true, .left = 1, .right = 5},
        {.start = 0, .leftIn = 0, .result = false, .left = 0, .right = 99},
        {.start = 6, .leftIn = -1, .result = true, .left = 6, .right = 8},
        {.start = -3, .leftIn = -1, .result = false, .left = -1, .right = 99},
        {.start = 9, .leftIn = -1, .result = false, .left = -1, .right = 99},
    };
    for (const auto &c : cases) {
        int left = c.leftIn, right = 99;
        EXPECT_EQ(core::math::checkPeakMarked(ov, c.start, left, right), c.result) << c.start;
        if (c.result) {
            EXPECT_EQ(left, c.left) << c.start;
            EXPECT_EQ(right, c.right) << c.start;
        }
    }
}

// ChkPeak against a fake analyser: fine gain 0.5 (32768 / 65535), channel =
// energy / 2 inside 0..3000 keV, marker runs around the peaks given.
struct FakePeak {
    double centroid, net, gross;
    double fwhm = 0; // channels
};

int runChkPeak(bool supported, double e1, double e2, const std::vector<FakePeak> &peaks,
               double &gain, double &offset, int *searches = nullptr, double fineGain = 32768)
{
    std::vector<int32_t> overlay(2048, 0);
    for (const auto &p : peaks)
        for (int c = int(p.centroid) - 5; c <= int(p.centroid) + 5; ++c)
            overlay[c] = core::math::PeakMarkerColour;
    core::math::ChkPeakEnv env;
    env.supported = supported;
    env.fineGain = fineGain;
    env.energyToChannel = [](double e) { return e > 3000 ? -1.0 : e / 2; };
    env.peakSearch = [&] {
        if (searches)
            ++*searches;
    };
    env.overlay = [&] { return overlay; };
    env.integrate = [&](int lower, int upper) -> core::math::ChkPeakIntegral {
        for (const auto &p : peaks)
            if (lower < p.centroid && p.centroid < upper)
                return {.net = p.net, .gross = p.gross, .centroid = p.centroid, .fwhm = p.fwhm};
        ADD_FAILURE() << "no peak in " << lower << ".." << upper;
        return {};
    };
    env.clearPeakMarkers = [&] { std::fill(overlay.begin(), overlay.end(), 0); };
    return core::math::chkPeak(env, e1, e2, gain, offset);
}

TEST(ChkPeak, EveryResultCode)
{
    const FakePeak strong600{600, 5000, 6000}, strong300{300, 5000, 6000},
        strong100{100, 5000, 6000}, weak{600, 100, 2000}, odd{450, 5000, 6000};
    struct Case {
        const char *name;
        bool supported;
        double e1, e2;
        std::vector<FakePeak> peaks;
        int code;
        bool searched; // the fit library's search ran
    };
    const Case cases[] = {
        {"one line", true, 662, 0, {strong300}, 0, true},
        {"two lines, exchanged", true, 662, 1332, {strong600, strong300}, 0, true},
        {"not supported", false, 662, 0, {strong300}, 1, false},
        {"no peak", true, 662, 0, {}, 2, true},
        {"no matching pair", true, 1332, 662, {strong600, odd}, 3, true},
        {"gain out of range", true, 662, 0, {strong100}, 4, true},
        {"energies zero", true, 0, 0, {strong300}, 5, false},
        {"peaks not significant", true, 662, 0, {weak}, 6, true},
        {"energy outside calibration", true, 5000, 0, {strong300}, 7, false},
    };
    for (const auto &c : cases) {
        double gain = -7, offset = -7;
        int searches = 0;
        EXPECT_EQ(runChkPeak(c.supported, c.e1, c.e2, c.peaks, gain, offset, &searches), c.code)
            << c.name;
        EXPECT_EQ(searches, c.searched ? 1 : 0) << c.name;
        // Outputs are written on 0 and on 4 (both 0); every other code leaves them.
        if (c.code == 4) {
            EXPECT_EQ(gain, 0) << c.name;
            EXPECT_EQ(offset, 0) << c.name;
        } else if (c.code != 0) {
            EXPECT_EQ(gain, -7) << c.name;
            EXPECT_EQ(offset, -7) << c.name;
        }
    }
}

TEST(ChkPeak, OneLineGivesGainAndZeroOffset)
{
    double gain = 0, offset = -1;
    ASSERT_EQ(runChkPeak(true, 662, 0, {{300, 5000, 6000}}, gain, offset), 0);
    const double g = 32768.0 / 65535;
    EXPECT_NEAR(gain, 2 * 331.0 / (300 / g), 1e-12);
    EXPECT_EQ(offset, 0);
}

// One line in a spectrum of several: the check takes the peak nearest to the
// line's channel (331 for 662 keV), whichever peaks stand above it; a peak at
// that channel keeps the gain the analyser has (32768, 1.0000).
TEST(ChkPeak, OneLineTakesThePeakNearestItsChannel)
{
    const double g = 32768.0 / 65535;
    struct Case {
        const char *name;
        std::vector<FakePeak> peaks;
        double centroid; // of the peak taken
    } cases[] = {
        {"at its channel, higher lines above",
         {{700, 5000, 6000}, {600, 5000, 6000}, {331, 5000, 6000}},
         331},
        {"drifted up, a line below", {{120, 5000, 6000}, {345, 5000, 6000}}, 345},
        {"drifted down, lines on both sides",
         {{900, 5000, 6000}, {320, 5000, 6000}, {60, 5000, 6000}},
         320},
    };
    for (const Case &c : cases) {
        double gain = 0, offset = -1;
        ASSERT_EQ(runChkPeak(true, 662, 0, c.peaks, gain, offset), 0) << c.name;
        EXPECT_NEAR(gain, c.centroid == 331 ? 1.0 : 2 * 331.0 / (c.centroid / g), 1e-12) << c.name;
        EXPECT_EQ(offset, 0) << c.name;
    }
}

// A peak that stands at its channel (within half a channel) keeps the gain
// the analyser has, also at the top of the fine gain (65535, shown as
// 2.0000); there a peak that asks for less gain gets it, and one that would
// need more than the top is out of range.
TEST(ChkPeak, AtTheTopOfTheGainAPeakAtItsChannelKeepsTheGain)
{
    constexpr double top = 65535;
    const double g = top / 65535;
    struct Case {
        const char *name;
        double e1, e2;
        std::vector<FakePeak> peaks;
        int code;
        double gain; // on 0
    } cases[] = {
        {"at its channel", 662, 0, {{331, 5000, 6000}}, 0, top / 32768},
        {"within half a channel", 662, 0, {{330.7, 5000, 6000}}, 0, top / 32768},
        {"within half a channel above", 662, 0, {{331.4, 5000, 6000}}, 0, top / 32768},
        {"two lines at their channels", 1332, 662, {{666, 5000, 6000}, {331, 5000, 6000}}, 0,
         top / 32768},
        {"above its channel: less gain", 662, 0, {{340, 5000, 6000}}, 0, 2 * 331.0 / (340 / g)},
        {"below its channel: more than the top", 662, 0, {{320, 5000, 6000}}, 4, 0},
    };
    for (const Case &c : cases) {
        double gain = -7, offset = -7;
        EXPECT_EQ(runChkPeak(true, c.e1, c.e2, c.peaks, gain, offset, nullptr, top), c.code)
            << c.name;
        EXPECT_NEAR(gain, c.gain, 1e-12) << c.name;
    }
}

// At the top of the fine gain a peak that would ask for a gain beyond it,
// but stands within a twentieth of its width (FWHM) of its channel, keeps the
// gain: closer than that the check cannot tell it from its channel. A peak
// farther below needs a gain the analyser cannot give; one above gets the
// smaller gain it asks for, however close.
TEST(ChkPeak, AtTheTopOfTheGainAPeakWithinItsWidthKeepsTheGain)
{
    constexpr double top = 65535;
    const double g = top / 65535;
    struct Case {
        const char *name;
        double e1, e2;
        std::vector<FakePeak> peaks;
        int code;
        double gain; // on 0
    } cases[] = {
        {"3 channels below, FWHM 112", 1308, 0, {{651, 5000, 6000, 112}}, 0, top / 32768},
        {"5.5 channels below, FWHM 112", 1308, 0, {{648.5, 5000, 6000, 112}}, 0, top / 32768},
        {"6 channels below, FWHM 112", 1308, 0, {{648, 5000, 6000, 112}}, 4, 0},
        {"3 channels below, FWHM 40", 1308, 0, {{651, 5000, 6000, 40}}, 4, 0},
        {"no width: half a channel", 1308, 0, {{653.4, 5000, 6000}}, 4, 0},
        {"3 channels above, FWHM 112", 1308, 0, {{657, 5000, 6000, 112}}, 0,
         2 * 654.0 / (657 / g)},
        {"two lines, both within their widths", 1332, 662,
         {{663, 5000, 6000, 90}, {329, 5000, 6000, 60}}, 0, top / 32768},
        {"two lines, the upper one beyond its width", 1332, 662,
         {{657, 5000, 6000, 90}, {329, 5000, 6000, 60}}, 4, 0},
    };
    for (const Case &c : cases) {
        double gain = -7, offset = -7;
        EXPECT_EQ(runChkPeak(true, c.e1, c.e2, c.peaks, gain, offset, nullptr, top), c.code)
            << c.name;
        EXPECT_NEAR(gain, c.gain, 1e-12) << c.name;
    }
}

TEST(ChkPeak, TwoLinesGiveGainAndOffset)
{
    double gain = 0, offset = 0;
    ASSERT_EQ(runChkPeak(true, 1332, 662, {{600, 5000, 6000}, {300, 5000, 6000}}, gain, offset), 0);
    // x = centroid / g with g = 32768 / 65535.
    const double g = 32768.0 / 65535;
    const double x1 = 600 / g, x2 = 300 / g;
    const double a = (331.0 - 666) / (x2 - x1);
    EXPECT_NEAR(gain, 2 * a, 1e-12);
    EXPECT_NEAR(offset, 666 / a - x1, 1e-9);
}

// --- Exports over spectra behind a fake driver ----------------------------------

class PeakExports : public ::testing::Test {
protected:
    coretest::FakeSpectra spectra;

    struct Roi {
        int number, left, right;
        int32_t colour;
    };
    std::vector<Roi> rois(int spec)
    {
        std::vector<Roi> out;
        for (int r = 1; r <= 128; ++r) {
            int32_t l = 0, rr = 0, colour = 0;
            GetRoiInfo(spec, r, &l, &rr, &colour);
            if (colour != 0)
                out.push_back({r, l, rr, colour});
        }
        return out;
    }
};

TEST_F(PeakExports, SimplePeakSearchReplacesRoisByMarkers)
{
    std::vector<TruePeak> peaks;
    for (int k = 0; k < 6; ++k) {
        const double c = 300 + k * 500;
        peaks.push_back({c, 1.2 * std::sqrt(c), 3000});
    }
    spectra.set(2, synthetic(3500, peaks, 99));
    ASSERT_TRUE(DefineROI(2, 7, 10, 20, 0x00FF00));
    SimplePeakSearch(2, 5);
    const auto found = rois(2);
    ASSERT_FALSE(found.empty());
    int hits = 0;
    for (const auto &r : found) {
        EXPECT_EQ(r.colour, core::math::PeakMarkerColour);
        EXPECT_LE(r.number, 128);
        for (const auto &p : peaks)
            hits += (r.left <= p.centre && p.centre <= r.right) ? 1 : 0;
    }
    EXPECT_EQ(hits, 6);
    EXPECT_NE(found.front().left, 10); // the earlier ROI is gone

    SimplePeakSearchEx(2, 5);
    const auto two = rois(2);
    ASSERT_FALSE(two.empty());
    // Two-channel ROIs of colour 0x800000FF; one that overlaps an earlier
    // one takes the next colour of the cycle as every ROI does.
    EXPECT_EQ(two.front().colour, static_cast<int32_t>(0x800000FFu));
    for (const auto &r : two)
        EXPECT_EQ(r.right - r.left, 1);
    // A spectrum without counts leaves no ROI at all.
    spectra.set(3, std::vector<int32_t>(1000, 0));
    ASSERT_TRUE(DefineROI(3, 1, 10, 20, 0x00FF00));
    SimplePeakSearch(3, 0);
    EXPECT_TRUE(rois(3).empty());
}

TEST_F(PeakExports, ChkPeakWithoutTheFitLibrary)
{
    // The fit library is not in the module folder: its search is unbound, no
    // peak gets marked, and the check says so instead of failing.
    spectra.card = 'P';
    spectra.fineGain = 32768;
    spectra.set(4, synthetic(2048, {{662, 30, 50000}}, 3));
    core::spectrumRecord(4)->EnergyCoeff[1] = 1.0;
    double gain = -1, offset = -1;
    EXPECT_EQ(ChkPeak(4, 662, 0, &gain, &offset), 2);
    EXPECT_EQ(gain, -1);
    EXPECT_EQ(ChkPeak(4, 0, 0, &gain, &offset), 5);
    spectra.card = 'X';
    EXPECT_EQ(ChkPeak(4, 662, 0, &gain, &offset), 1);
    spectra.acquisitionMode = 13; // any analyser in mode 13
    EXPECT_EQ(ChkPeak(4, 662, 0, &gain, &offset), 2);
    EXPECT_EQ(ChkPeak(4, 662, 0, nullptr, &offset), 1);
}

TEST_F(PeakExports, MakeEnergyCalibrationFromRecordPoints)
{
    core::TSpectrumRecord *rec = core::spectrumRecord(5);
    auto points = [&](std::array<double, 4> ch, std::array<double, 4> en) {
        for (int k = 0; k < 4; ++k) {
            rec->CalibChannel[k] = ch[k];
            rec->CalibEnergy[k] = en[k];
        }
        rec->Changed = 0;
        return MakeEnergyCalibration(5);
    };
    EXPECT_EQ(points({200, 0, 0, 0}, {662, 0, 0, 0}), 0);
    EXPECT_DOUBLE_EQ(rec->EnergyCoeff[0], 0);
    EXPECT_DOUBLE_EQ(rec->EnergyCoeff[1], 3.31);
    EXPECT_EQ(rec->Changed, 1);
    EXPECT_EQ(points({100, 300, 0, 0}, {120, 320, 0, 0}), 0);
    EXPECT_DOUBLE_EQ(rec->EnergyCoeff[0], 20);
    EXPECT_DOUBLE_EQ(rec->EnergyCoeff[1], 1);
    EXPECT_EQ(points({10, 20, 40, 80}, {321, 2241, 16881, 131361}), 0);
    EXPECT_NEAR(rec->EnergyCoeff[3], 0.25, 1e-9);
    EXPECT_NEAR(ChannelToEnergy(5, 30), 1 + 60 + 450 + 6750, 1e-6);
    // Two points on one channel: reported, the calibration stays.
    EXPECT_EQ(points({50, 50, 0, 0}, {100, 200, 0, 0}), 1);
    EXPECT_NEAR(rec->EnergyCoeff[3], 0.25, 1e-9);
    EXPECT_EQ(rec->Changed, 0);
}

TEST_F(PeakExports, MarkersInTheOverlay)
{
    spectra.set(6, std::vector<int32_t>(100, 1));
    ASSERT_TRUE(DefineROI(6, 1, 20, 30, core::math::PeakMarkerColour));
    ASSERT_TRUE(DefineROI(6, 2, 50, 60, 0x0000FF));
    int left = -1, right = 0;
    EXPECT_TRUE(CheckPeakMarked(6, 0, &left, &right));
    EXPECT_EQ(left, 19);
    EXPECT_EQ(right, 31);
    left = -1;
    EXPECT_FALSE(CheckPeakMarked(6, -5, &left, &right));
    EXPECT_FALSE(CheckPeakMarked(6, 100, &left, &right));
    ClearPeakMarkers(6);
    const auto left_ = rois(6);
    ASSERT_EQ(left_.size(), 1u);
    EXPECT_EQ(left_[0].number, 2);
}

} // namespace
