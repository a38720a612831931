#include "outside/qumafit/qumafit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace {

struct TruePeak {
    double centre, fwhm, area;
};

std::vector<int32_t> spectrum(int len, const std::vector<TruePeak> &peaks, unsigned seed)
{
    std::mt19937 gen(seed);
    std::vector<int32_t> c(len);
    for (int i = 0; i < len; ++i) {
        double mean = 300 * std::exp(-i / (len / 5.0)) + 10;
        for (const auto &p : peaks) {
            const double s = p.fwhm / 2.355;
            mean += p.area / (s * std::sqrt(2 * M_PI)) *
                    std::exp(-0.5 * (i + 0.5 - p.centre) * (i + 0.5 - p.centre) / (s * s));
        }
        c[i] = std::poisson_distribution<int>(mean)(gen);
    }
    return c;
}

std::vector<TruePeak> ladder(int len, int count)
{
    std::vector<TruePeak> peaks;
    for (int k = 0; k < count; ++k) {
        const double c = (k + 0.7) * len / (count + 0.5);
        peaks.push_back({c, 2.5 + 0.0015 * c, 3000.0 + 1000 * (k % 3)});
    }
    return peaks;
}

TEST(SearchPeaks, FindsEveryPeakWithItsCentroid)
{
    const auto truth = ladder(4096, 10);
    const auto c = spectrum(4096, truth, 3);
    const auto found = qfit::searchPeaks(c, {.sensitivity = 5.0});
    for (const auto &t : truth) {
        const qfit::FoundPeak *hit = nullptr;
        for (const auto &f : found)
            if (f.left <= t.centre && t.centre <= f.right + 1)
                hit = &f;
        ASSERT_NE(hit, nullptr) << t.centre;
        EXPECT_NEAR(hit->centroid, t.centre, 0.3) << t.centre;
        EXPECT_NEAR(hit->fwhm, t.fwhm, 0.3 * t.fwhm) << t.centre;
    }
    // At a high threshold noise gives at most a few peaks.
    EXPECT_LE(found.size(), truth.size() + 4);
    // Peaks come in order and their regions do not overlap.
    for (size_t i = 1; i < found.size(); ++i)
        EXPECT_LT(found[i - 1].right, found[i].left + 1);
}

TEST(SearchPeaks, CalibratedWidthAndEmptySpectra)
{
    const auto truth = ladder(2048, 6);
    const auto c = spectrum(2048, truth, 9);
    qfit::SearchOptions opt{.sensitivity = 5.0};
    opt.fwhmAt = [](double ch) { return 2.5 + 0.0015 * ch; };
    const auto found = qfit::searchPeaks(c, opt);
    int hits = 0;
    for (const auto &t : truth)
        for (const auto &f : found)
            hits += std::fabs(f.centroid - t.centre) < 1.0 ? 1 : 0;
    EXPECT_EQ(hits, 6);
    EXPECT_TRUE(qfit::searchPeaks(std::vector<int32_t>(1000, 0), {}).empty());
    EXPECT_TRUE(qfit::searchPeaks(std::vector<int32_t>(5, 100), {}).empty());
    // A straight background gives no peaks at all.
    std::vector<int32_t> line(1000);
    for (int i = 0; i < 1000; ++i)
        line[i] = 5000 - 3 * i;
    EXPECT_TRUE(qfit::searchPeaks(line, {.sensitivity = 3.0}).empty());
}

// The filter runs in the processor's widest vectors; the x86-64 base ones
// must find the same peaks to the last bit. Lengths that leave positions
// after the last whole block of either width, and a spectrum long enough for
// the widest filters of the ladder; with the ladder and with a width
// calibration (runs of channels of one width).
TEST(SearchPeaks, BaseVectorsFindTheSamePeaks)
{
    for (const bool calibrated : {false, true})
        for (const int len : {997, 4096, 16411}) {
            const auto c = spectrum(len, ladder(len, 9), 21);
            qfit::SearchOptions options{.sensitivity = 3.0};
            if (calibrated)
                options.fwhmAt = [](double ch) { return 2.5 + 0.0015 * ch; };
            const auto wide = qfit::searchPeaks(c, options);
            qfit::useBaseVectors(true);
            const auto base = qfit::searchPeaks(c, options);
            qfit::useBaseVectors(false);
            ASSERT_EQ(wide.size(), base.size()) << len;
            ASSERT_GE(wide.size(), 9u) << len;
            for (size_t i = 0; i < wide.size(); ++i) {
                EXPECT_EQ(wide[i].centroid, base[i].centroid) << len << " " << i;
                EXPECT_EQ(wide[i].fwhm, base[i].fwhm) << len << " " << i;
                EXPECT_EQ(wide[i].significance, base[i].significance) << len << " " << i;
                EXPECT_EQ(wide[i].left, base[i].left) << len << " " << i;
                EXPECT_EQ(wide[i].right, base[i].right) << len << " " << i;
            }
        }
}

} // namespace
