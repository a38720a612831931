// The Gauss fit against known truth: over 2,000 simulated peaks per case the
// centroids scatter as the counting statistics allow, the stated centroid and
// area errors match the scatter of the fitted values (pulls of deviation 1),
// and the width is unbiased, also for peaks only a few channels wide. An
// energy calibration through the fitted centroids of simulated lines
// recovers its coefficients within their stated uncertainties.
#include "outside/qumafit/tests/fitstatistics.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>

#include "base/fitting.h"

namespace {

TEST(FitStatistics, PullsOfCentroidAreaAndWidthOverTwoThousandPeaks)
{
    struct Case {
        const char *what;
        fitstats::PeakTruth peak;
        // Background small enough for the centroid's limit sigma / sqrt(N).
        bool centroidLimit;
    } cases[] = {
        {"clear peak", {.centre = 200.3, .fwhm = 8, .area = 20000, .background = 10}, true},
        {"narrow strong peak",
         {.centre = 300.5, .fwhm = 5, .area = 100000, .background = 50},
         true},
        {"three channels wide", {.centre = 100.25, .fwhm = 3, .area = 3000, .background = 2}, false},
        {"wide peak on more background",
         {.centre = 500.7, .fwhm = 12, .area = 5000, .background = 20},
         false},
    };
    std::printf("%-30s %6s | %15s | %15s | %7s | %9s\n", "case", "failed", "centroid pull",
                "area pull", "spread", "FWHM bias");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const fitstats::FitStatistics s = fitstats::fitStatistics(c.peak, 2000, 17);
        std::printf("%-30s %6d | %6.3f / %6.3f | %6.3f / %6.3f | %7.3f | %8.2f%%\n", c.what,
                    s.failed, s.centroidPull.mean, s.centroidPull.sd, s.areaPull.mean,
                    s.areaPull.sd, s.centroidRatio, 100 * s.fwhmBias);
        EXPECT_LE(s.failed, 2);
        if (c.centroidLimit) {
            EXPECT_LE(s.centroidRatio, 1.1);
        }
        EXPECT_NEAR(s.centroidPull.mean, 0, 0.1);
        EXPECT_NEAR(s.centroidPull.sd, 1, 0.1);
        EXPECT_NEAR(s.areaPull.mean, 0, 0.1);
        EXPECT_NEAR(s.areaPull.sd, 1, 0.1);
        EXPECT_NEAR(s.fwhmBias, 0, 0.01);
    }
}

// Weak peaks on little background and strong ones on more: a fit that weighs
// each channel by its own count leaves the background about a count per
// channel low and a 200-count peak on 1 count per channel 3 % short in area
// and width, with centroid errors that claim too much. The likelihood fit
// keeps the background under the peak within a tenth of a count, the area and
// width within about a percent, and its stated errors match the scatter.
TEST(FitStatistics, LowCountsLeaveTheBackgroundAreaAndWidthUnbiased)
{
    struct Case {
        const char *what;
        fitstats::PeakTruth peak;
        double backgroundBias; // largest |mean background error| per channel
        double areaBias, fwhmBias;
    } cases[] = {
        {"200 counts on 1/ch", {.centre = 150.4, .fwhm = 6, .area = 200, .background = 1},
         0.1, 0.015, 0.015},
        {"strong peak on 10/ch",
         {.centre = 200.3, .fwhm = 8, .area = 20000, .background = 10},
         0.2, 0.002, 0.002},
        {"2000 counts on 40/ch",
         {.centre = 400.2, .fwhm = 10, .area = 2000, .background = 40},
         0.3, 0.005, 0.005},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const fitstats::FitStatistics s = fitstats::fitStatistics(c.peak, 2000, 41);
        std::printf("%-22s failed %d | area %+.2f%% FWHM %+.2f%% background %+.3f/ch | centroid "
                    "pull sd %.3f area pull sd %.3f\n",
                    c.what, s.failed, 100 * s.areaBias, 100 * s.fwhmBias, s.backgroundBias,
                    s.centroidPull.sd, s.areaPull.sd);
        EXPECT_LE(s.failed, 5);
        EXPECT_NEAR(s.backgroundBias, 0, c.backgroundBias);
        EXPECT_NEAR(s.areaBias, 0, c.areaBias);
        EXPECT_NEAR(s.fwhmBias, 0, c.fwhmBias);
        EXPECT_NEAR(s.centroidPull.sd, 1, 0.07);
        EXPECT_NEAR(s.areaPull.sd, 1, 0.07);
    }
}

// Seven lines on a quadratic calibration, each fitted as the calibration
// dialog fits a picked peak; the weighted polynomial of degree 2 through the
// centroids (the shared fit the dialog's polynomial uses), its coefficients'
// uncertainties from the centroid errors carried to energy by the slope.
// Over 200 calibrations each coefficient's pull has mean 0 and deviation 1.
TEST(FitStatistics, EnergyCalibrationRecoversItsCoefficientsWithinTheirUncertainties)
{
    const std::array<double, 3> truth = {3.0, 0.5, 2e-5}; // keV = a0 + a1 ch + a2 ch^2
    const double energies[] = {121.78, 244.70, 344.28, 778.90, 964.08, 1112.08, 1408.01};
    const auto channelOf = [&](double e) {
        return (-truth[1] + std::sqrt(truth[1] * truth[1] - 4 * truth[2] * (truth[0] - e))) /
               (2 * truth[2]);
    };
    constexpr int kCalibrations = 200;
    std::array<std::vector<double>, 3> pulls;
    std::mt19937_64 rng(29);
    for (int k = 0; k < kCalibrations; ++k) {
        std::vector<double> x, y, sig;
        for (const double e : energies) {
            const fitstats::PeakTruth peak{
                .centre = channelOf(e), .fwhm = 8, .area = 4000, .background = 15};
            const std::vector<int32_t> counts =
                fitstats::simulatePeak(peak, static_cast<int>(peak.centre + 30), rng);
            const int left = static_cast<int>(std::lround(peak.centre - 12));
            const int right = static_cast<int>(std::lround(peak.centre + 12));
            const qfit::FitResult r = qfit::fitPeak(counts, left, right, qfit::Model::Gauss,
                                                    {.centroid = peak.centre, .sigma = 3.4});
            ASSERT_TRUE(r.ok);
            x.push_back(r.centroid);
            y.push_back(e);
            sig.push_back(r.centroidError * (truth[1] + 2 * truth[2] * r.centroid));
        }
        const int n = static_cast<int>(x.size());
        std::array<double, 4> coeff{};
        ASSERT_TRUE(base::fitPolynomial(x, y, sig, coeff, n, 3));
        // Covariance: the inverse of the weighted normal matrix.
        base::Matrix normal = base::makeMatrix(3, 3), rhs = base::makeMatrix(3, 1);
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < 3; ++j)
                for (int l = 0; l < 3; ++l)
                    normal[j][l] += std::pow(x[i], j + l) / (sig[i] * sig[i]);
        ASSERT_TRUE(base::gaussJordan(normal, 3, rhs, 1));
        for (int j = 0; j < 3; ++j)
            pulls[j].push_back((coeff[j] - truth[j]) / std::sqrt(normal[j][j]));
    }
    for (int j = 0; j < 3; ++j) {
        const fitstats::Spread s = fitstats::spread(pulls[j]);
        std::printf("calibration coefficient a%d: pull mean %6.3f sd %6.3f\n", j, s.mean, s.sd);
        EXPECT_NEAR(s.mean, 0, 0.25) << "a" << j;
        EXPECT_NEAR(s.sd, 1, 0.15) << "a" << j;
    }
}

} // namespace
