// Pull report of the single-peak Gauss fit over a large run of simulated
// peaks of known truth (the cases of the fit statistics test, 20,000 peaks
// each unless a count is given): the means and deviations of the centroid and
// area pulls beside their expected 0 and 1, the centroid spread over
// sigma / sqrt(N) and the bias of the fitted FWHM.
//
//     qumafit_pulls [peaks per case]
#include "outside/qumafit/tests/fitstatistics.h"

#include <cstdio>
#include <cstdlib>

int main(int argc, char **argv)
{
    const int peaks = argc > 1 ? std::max(10, std::atoi(argv[1])) : 20000;
    struct Case {
        const char *what;
        fitstats::PeakTruth peak;
    } cases[] = {
        {"FWHM 8, 20000 counts, bg 10/ch", {200.3, 8, 20000, 10}},
        {"FWHM 12, 5000 counts, bg 20/ch", {500.7, 12, 5000, 20}},
        {"FWHM 5, 100000 counts, bg 50/ch", {300.5, 5, 100000, 50}},
        {"FWHM 3, 3000 counts, bg 2/ch", {100.25, 3, 3000, 2}},
        {"FWHM 10, 2000 counts, bg 50/ch", {400.2, 10, 2000, 50}},
    };
    std::printf("%d peaks per case; expected: pull mean 0, pull sd 1, spread >= 1 (1 without "
                "background), FWHM bias 0\n\n",
                peaks);
    std::printf("%-34s %6s | %8s %8s | %8s %8s | %7s | %9s\n", "case", "failed", "c mean",
                "c sd", "A mean", "A sd", "spread", "FWHM bias");
    for (const Case &c : cases) {
        const fitstats::FitStatistics s = fitstats::fitStatistics(c.peak, peaks, 2026);
        std::printf("%-34s %6d | %8.3f %8.3f | %8.3f %8.3f | %7.3f | %8.2f%%\n", c.what, s.failed,
                    s.centroidPull.mean, s.centroidPull.sd, s.areaPull.mean, s.areaPull.sd,
                    s.centroidRatio, 100 * s.fwhmBias);
    }
    return 0;
}
