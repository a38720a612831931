// The single-peak fits against truth at low and high counts: per case many
// simulated peaks of known area, width and background (every channel drawn
// from the Poisson law of its exact content), fitted as the callers fit them
// (a window of 1.5 FWHM on each side, start values near the truth). Printed
// per case: the mean bias of the area, the FWHM and the background under the
// centroid, and the means and deviations of the centroid and area pulls.
//
//     qumafit_fittruth [spectra per case] [--dump FILE]
//
// --dump writes every simulated spectrum with its case and fit window, so that
// an independent fitter can fit the same spectra (bench/reference_fit.py).
#include "outside/qumafit/tests/fitstatistics.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

struct Case {
    const char *what;
    qfit::Model model;
    fitstats::PeakTruth peak;
    double shape; // Pearson exponent of the true curve (Pearson cases)
};

// Channel contents of a Pearson VII curve of the given FWHM and area: the
// curve integrated over each channel (Simpson's rule on 16 steps).
std::vector<int32_t> simulatePearson(const fitstats::PeakTruth &p, double m, int length,
                                     std::mt19937_64 &rng)
{
    const double a = p.fwhm / 2;
    const double k = std::pow(2.0, 1.0 / m) - 1.0;
    const double h = p.area / qfit::pearsonArea(1.0, a, m);
    const auto f = [&](double x) {
        const double u = (x - p.centre) / a;
        return h * std::pow(1 + u * u * k, -m);
    };
    std::vector<int32_t> counts(static_cast<size_t>(length));
    for (int i = 0; i < length; ++i) {
        constexpr int kSteps = 16;
        double sum = f(i) + f(i + 1.0);
        for (int j = 1; j < kSteps; ++j)
            sum += (j % 2 ? 4 : 2) * f(i + static_cast<double>(j) / kSteps);
        const double mean = p.background + sum / (3.0 * kSteps);
        counts[static_cast<size_t>(i)] = std::poisson_distribution<int32_t>(mean)(rng);
    }
    return counts;
}

struct Row {
    int failed = 0;
    fitstats::Spread area, fwhm, background, centroidPull, areaPull;
};

Row run(const Case &c, int spectra, uint64_t seed, FILE *dump)
{
    const fitstats::PeakTruth &p = c.peak;
    const double sigma = p.fwhm / (2 * std::sqrt(2 * std::log(2.0)));
    const int length = static_cast<int>(p.centre + 3 * p.fwhm) + 2;
    const int left = static_cast<int>(std::lround(p.centre - 1.5 * p.fwhm));
    const int right = static_cast<int>(std::lround(p.centre + 1.5 * p.fwhm));
    std::mt19937_64 rng(seed);
    std::vector<double> area, fwhm, background, centroidPull, areaPull;
    Row row;
    for (int k = 0; k < spectra; ++k) {
        const std::vector<int32_t> counts = c.model == qfit::Model::Gauss
                                                ? fitstats::simulatePeak(p, length, rng)
                                                : simulatePearson(p, c.shape, length, rng);
        const qfit::FitResult r =
            qfit::fitPeak(counts, left, right, c.model,
                          {.centroid = p.centre + 0.2 * sigma, .sigma = 1.2 * sigma, .shape = 5});
        if (dump) {
            std::fprintf(dump, "%s;%d;%.6f;%.6f;%.6f;%.6f;%.6f;%d;%d;", c.what,
                         c.model == qfit::Model::Gauss ? 0 : 1, p.centre, p.fwhm, p.area,
                         p.background, c.shape, left, right);
            for (int i = left; i <= right; ++i)
                std::fprintf(dump, i < right ? "%d," : "%d;", counts[static_cast<size_t>(i)]);
            // Our fit of the spectrum: usable, area, centroid, background under it.
            std::fprintf(dump, "%d;%.9g;%.9g;%.9g\n", r.ok ? 1 : 0, r.peakArea, r.centroid,
                         r.background0 + r.background1 * r.centroid);
        }
        if (!r.ok || !(r.centroidError > 0) || !(r.peakAreaError > 0)) {
            ++row.failed;
            continue;
        }
        const double fitFwhm =
            c.model == qfit::Model::Gauss ? r.sigma * 2 * std::sqrt(2 * std::log(2.0)) : 2 * r.hwhm;
        area.push_back(r.peakArea / p.area - 1);
        fwhm.push_back(fitFwhm / p.fwhm - 1);
        background.push_back(r.background0 + r.background1 * r.centroid - p.background);
        centroidPull.push_back((r.centroid - p.centre) / r.centroidError);
        areaPull.push_back((r.peakArea - p.area) / r.peakAreaError);
    }
    row.area = fitstats::spread(area);
    row.fwhm = fitstats::spread(fwhm);
    row.background = fitstats::spread(background);
    row.centroidPull = fitstats::spread(centroidPull);
    row.areaPull = fitstats::spread(areaPull);
    return row;
}

} // namespace

int main(int argc, char **argv)
{
    int spectra = 2000;
    FILE *dump = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--dump") == 0 && i + 1 < argc) {
            dump = std::fopen(argv[++i], "w");
            if (!dump) {
                std::fprintf(stderr, "cannot write %s\n", argv[i]);
                return 1;
            }
        } else {
            spectra = std::max(10, std::atoi(argv[i]));
        }
    }
    using qfit::Model;
    const Case cases[] = {
        {"G FWHM 8, 20000 counts, bg 10/ch", Model::Gauss, {200.3, 8, 20000, 10}, 0},
        {"G FWHM 12, 5000 counts, bg 20/ch", Model::Gauss, {500.7, 12, 5000, 20}, 0},
        {"G FWHM 10, 2000 counts, bg 40/ch", Model::Gauss, {400.2, 10, 2000, 40}, 0},
        {"G FWHM 3, 3000 counts, bg 2/ch", Model::Gauss, {100.25, 3, 3000, 2}, 0},
        {"G FWHM 6, 200 counts, bg 1/ch", Model::Gauss, {150.4, 6, 200, 1}, 0},
        {"G FWHM 6, 300 counts, bg 30/ch", Model::Gauss, {150.4, 6, 300, 30}, 0},
        {"P FWHM 8, 20000 counts, bg 10/ch, m 2", Model::Pearson, {200.3, 8, 20000, 10}, 2},
        {"P FWHM 6, 200 counts, bg 1/ch, m 3", Model::Pearson, {150.4, 6, 200, 1}, 3},
        {"P FWHM 6, 300 counts, bg 30/ch, m 3", Model::Pearson, {150.4, 6, 300, 30}, 3},
    };
    std::printf("%d spectra per case; biases as mean (standard error of the mean); background "
                "bias in counts per channel under the centroid\n\n",
                spectra);
    std::printf("%-38s %6s | %15s | %15s | %15s | %13s | %13s\n", "case", "failed", "area bias %",
                "FWHM bias %", "bg bias /ch", "c pull m/sd", "A pull m/sd");
    uint64_t seed = 2026;
    for (const Case &c : cases) {
        const Row r = run(c, spectra, seed++, dump);
        const int n = std::max(1, spectra - r.failed);
        const double root = std::sqrt(static_cast<double>(n));
        std::printf("%-38s %6d | %6.2f (%5.2f) | %6.2f (%5.2f) | %6.3f (%5.3f) | %5.2f / %5.2f | "
                    "%5.2f / %5.2f\n",
                    c.what, r.failed, 100 * r.area.mean, 100 * r.area.sd / root,
                    100 * r.fwhm.mean, 100 * r.fwhm.sd / root, r.background.mean,
                    r.background.sd / root, r.centroidPull.mean, r.centroidPull.sd,
                    r.areaPull.mean, r.areaPull.sd);
    }
    if (dump)
        std::fclose(dump);
    return 0;
}
