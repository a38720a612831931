// The peak search against truth (tests/searchtruth.h): per sensitivity of the
// search (as the callers give it to the library's entry), the share of lines found at significances of at least 3, 5 and 10
// and the false marks per 1,000 channels, over every scenario drawn with a
// number of seeds; then the same per scenario at the default sensitivity.
//
//     qumafit_searchtruth [seeds per scenario]
#include "outside/qumafit/tests/searchtruth.h"

#include <cstdio>
#include <cstdlib>

int main(int argc, char **argv)
{
    const int seeds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    const std::vector<searchtruth::Scenario> scenarios = searchtruth::scenarios();
    std::vector<searchtruth::Truth> truths;
    for (const auto &s : scenarios)
        truths.push_back(searchtruth::truthOf(s));
    const double sensitivities[] = {0.5, 1.0, 1.5, 2.0, 2.5, 3.0};
    std::printf("%d scenarios x %d seeds; lines found (share) by significance, false marks per "
                "1,000 channels\n\n",
                static_cast<int>(scenarios.size()), seeds);
    std::printf("%-11s | %-18s | %-18s | %-18s | %s\n", "sensitivity", ">= 3 sigma", ">= 5 sigma",
                ">= 10 sigma", "false / 1000 ch");
    std::vector<searchtruth::Score> atDefault(scenarios.size());
    for (const double sensitivity : sensitivities) {
        searchtruth::Score all;
        for (size_t k = 0; k < scenarios.size(); ++k) {
            std::mt19937_64 rng(1000 + k);
            for (int seed = 0; seed < seeds; ++seed) {
                const std::vector<int32_t> counts = searchtruth::draw(truths[k], rng);
                const auto found =
                    qfit::searchPeaks(counts, {.sensitivity = qfit::searchThreshold(sensitivity)});
                const searchtruth::Score s = searchtruth::score(truths[k], found);
                all.add(s);
                if (sensitivity == 2.0)
                    atDefault[k].add(s);
            }
        }
        std::printf("%11.1f | %5d/%5d %6.1f%% | %5d/%5d %6.1f%% | %5d/%5d %6.1f%% | %8.2f\n",
                    sensitivity, all.found[0], all.lines[0], 100 * all.foundShare(0), all.found[1],
                    all.lines[1], 100 * all.foundShare(1), all.found[2], all.lines[2],
                    100 * all.foundShare(2), all.falsePerThousand());
    }
    std::printf("\nat the default sensitivity 2.0, per scenario\n");
    for (size_t k = 0; k < scenarios.size(); ++k) {
        const searchtruth::Score &s = atDefault[k];
        std::printf("%-40s | %6.1f%% %6.1f%% %6.1f%% | %8.2f\n", scenarios[k].what,
                    100 * s.foundShare(0), 100 * s.foundShare(1), 100 * s.foundShare(2),
                    s.falsePerThousand());
    }
    return 0;
}
