#pragma once
// The peak search against truth: spectra of known lines drawn from the
// simulated instruments' source model (nuclide lines with their Compton
// continua and a falling background, as the pulse-height generator makes
// them), every channel Poisson with its exact expected content. Each line's
// significance is known from the expected spectrum: its counts within one
// FWHM of its centre over the standard deviation of all counts there,
// S / sqrt(S + B). A search is scored by the lines it finds in significance
// bands and by its false marks: peaks further than one FWHM from every line
// (of any significance). Lines closer than one FWHM are one line. Shared by
// the search tests and the search report.
#include "driver/sim/sourcemodel.h"
#include "outside/qumafit/qumafit.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace searchtruth {

struct Line {
    double centre = 0; // channels
    double fwhm = 0;   // channels
    double area = 0;   // counts
    double significance = 0;
};

struct Scenario {
    const char *what;
    int channels;
    double keVPerChannel;
    double fwhmAt662KeV;
    double events; // counts in the spectrum
    std::vector<std::pair<const char *, double>> nuclides; // name, activity (relative)
    double backgroundShare;                                // of all events
};

struct Truth {
    std::vector<double> expected; // counts per channel
    std::vector<Line> lines;
};

inline Truth truthOf(const Scenario &s)
{
    drv::sim::SourceModel model;
    for (const auto &[name, activity] : s.nuclides)
        model.nuclides.push_back({name, activity, drv::sim::nuclideLines(name)});
    // A detector whose efficiency falls with energy above 100 keV.
    model.efficiency = [](double e) { return e < 100 ? 0.3 * e / 100 : 0.3 * std::pow(e / 100, -0.8); };
    const double r = s.fwhmAt662KeV;
    model.fwhmKeV = [r](double e) { return r * std::sqrt(std::max(e, 1.0) / 661.657); };
    model.comptonPerPeak = 2.0;
    double lineRate = 0;
    for (const auto &n : model.nuclides)
        for (const auto &l : n.lines)
            lineRate += drv::sim::peakRate(model, n, l) * (1 + model.comptonPerPeak);
    model.backgroundCps = lineRate * s.backgroundShare / (1 - s.backgroundShare);

    const std::vector<drv::sim::SpectrumPiece> pieces = drv::sim::sourcePieces(model);
    double total = 0;
    for (const auto &p : pieces)
        total += p.weight;
    Truth t;
    t.expected = drv::sim::channelProbabilities(pieces, s.channels, s.keVPerChannel, 0);
    double sum = 0;
    for (double v : t.expected)
        sum += v;
    for (double &v : t.expected)
        v *= s.events / sum;
    const double scale = s.events / sum; // events per unit of probability
    for (const auto &p : pieces) {
        if (p.kind != drv::sim::SpectrumPiece::Gauss)
            continue;
        const double centre = p.centre / s.keVPerChannel;
        const double fwhm = p.sigma * 2.3548 / s.keVPerChannel;
        if (centre < 2 * fwhm || centre > s.channels - 2 * fwhm)
            continue;
        t.lines.push_back({centre, fwhm, scale * p.weight / total, 0});
    }
    // Lines closer than one FWHM are one line, at their mean centre.
    std::sort(t.lines.begin(), t.lines.end(),
              [](const Line &a, const Line &b) { return a.centre < b.centre; });
    std::vector<Line> merged;
    for (const Line &l : t.lines) {
        if (!merged.empty() && l.centre - merged.back().centre < merged.back().fwhm) {
            Line &m = merged.back();
            m.centre = (m.centre * m.area + l.centre * l.area) / (m.area + l.area);
            m.fwhm = std::max(m.fwhm, l.fwhm);
            m.area += l.area;
        } else {
            merged.push_back(l);
        }
    }
    t.lines = merged;
    for (Line &l : t.lines) {
        const int lo = std::max(0, static_cast<int>(std::floor(l.centre - l.fwhm)));
        const int hi = std::min(s.channels - 1, static_cast<int>(std::floor(l.centre + l.fwhm)));
        double all = 0;
        for (int i = lo; i <= hi; ++i)
            all += t.expected[static_cast<size_t>(i)];
        const double sigma = l.fwhm / 2.3548;
        const double in = 0.5 * (std::erf((hi + 1 - l.centre) / (sigma * M_SQRT2)) -
                                 std::erf((lo - l.centre) / (sigma * M_SQRT2)));
        const double net = l.area * in;
        l.significance = all > 0 ? net / std::sqrt(all) : 0;
    }
    return t;
}

inline std::vector<int32_t> draw(const Truth &t, std::mt19937_64 &rng)
{
    std::vector<int32_t> counts(t.expected.size());
    for (size_t i = 0; i < counts.size(); ++i)
        counts[i] = std::poisson_distribution<int32_t>(t.expected[i])(rng);
    return counts;
}

// Lines found and lines there were, per band of significance (at least 3, 5
// and 10), and false marks: a mark belongs to the nearest line within one
// FWHM, a line keeps the nearest of its marks, and every other mark is false
// (noise marked on the flank of a line as well).
struct Score {
    int found[3] = {}, lines[3] = {};
    int falseMarks = 0;
    long channels = 0;
    void add(const Score &o)
    {
        for (int b = 0; b < 3; ++b) {
            found[b] += o.found[b];
            lines[b] += o.lines[b];
        }
        falseMarks += o.falseMarks;
        channels += o.channels;
    }
    double foundShare(int band) const
    {
        return lines[band] > 0 ? static_cast<double>(found[band]) / lines[band] : 1.0;
    }
    double falsePerThousand() const
    {
        return channels > 0 ? 1000.0 * falseMarks / static_cast<double>(channels) : 0.0;
    }
};

inline constexpr double kBands[3] = {3, 5, 10};

inline Score score(const Truth &t, const std::vector<qfit::FoundPeak> &found)
{
    Score s;
    s.channels = static_cast<long>(t.expected.size());
    for (const Line &l : t.lines) {
        bool hit = false;
        for (const qfit::FoundPeak &f : found)
            hit = hit || std::fabs(f.centroid - l.centre) <= 0.5 * l.fwhm;
        for (int b = 0; b < 3; ++b)
            if (l.significance >= kBands[b]) {
                ++s.lines[b];
                s.found[b] += hit ? 1 : 0;
            }
    }
    std::vector<int> owner(found.size(), -1);
    std::vector<double> nearest(t.lines.size(), 1e300);
    for (size_t m = 0; m < found.size(); ++m) {
        double best = 1e300;
        for (size_t k = 0; k < t.lines.size(); ++k) {
            const double d = std::fabs(found[m].centroid - t.lines[k].centre);
            if (d <= t.lines[k].fwhm && d < best) {
                best = d;
                owner[m] = static_cast<int>(k);
            }
        }
        if (owner[m] >= 0)
            nearest[static_cast<size_t>(owner[m])] =
                std::min(nearest[static_cast<size_t>(owner[m])], best);
    }
    for (size_t m = 0; m < found.size(); ++m) {
        const bool kept =
            owner[m] >= 0 &&
            std::fabs(found[m].centroid - t.lines[static_cast<size_t>(owner[m])].centre) ==
                nearest[static_cast<size_t>(owner[m])];
        s.falseMarks += kept ? 0 : 1;
    }
    return s;
}

// The scenarios: the default installation's instruments (a scintillator of
// 45 keV at 662 keV on 8,192 channels of 0.4 keV), a better scintillator and
// a semiconductor detector, each at a few measuring times, with mixtures of
// nuclides whose lines span the significances.
inline std::vector<Scenario> scenarios()
{
    const std::vector<std::pair<const char *, double>> calibration = {
        {"Eu152", 1.0}, {"Ba133", 0.5}, {"Cs137", 0.3}, {"Co60", 0.4}, {"Am241", 0.3}};
    const std::vector<std::pair<const char *, double>> installation = {
        {"Cs137", 1.0}, {"Co60", 0.6}, {"K40", 1.5}};
    const std::vector<std::pair<const char *, double>> mixed = {
        {"Cs137", 0.2}, {"Co60", 0.1}, {"K40", 0.5}, {"Na22", 0.1}, {"I131", 0.3}, {"Co57", 0.2}};
    return {
        {"scintillator 45 keV, Cs Co K, 3e3", 8192, 0.4, 45, 3e3, installation, 0.1},
        {"scintillator 45 keV, Cs Co K, 3e4", 8192, 0.4, 45, 3e4, installation, 0.1},
        {"scintillator 45 keV, Cs Co K, 2e6", 8192, 0.4, 45, 2e6, installation, 0.1},
        {"scintillator 45 keV, mixture, 5e3", 8192, 0.4, 45, 5e3, mixed, 0.3},
        {"scintillator 45 keV, mixture, 5e4", 8192, 0.4, 45, 5e4, mixed, 0.3},
        {"scintillator 20 keV, calibration, 3e3", 4096, 0.4, 20, 3e3, calibration, 0.2},
        {"scintillator 20 keV, calibration, 3e4", 4096, 0.4, 20, 3e4, calibration, 0.2},
        {"scintillator 20 keV, mixture, 3e3", 4096, 0.4, 20, 3e3, mixed, 0.3},
        {"semiconductor 2 keV, calibration, 1e3", 8192, 0.25, 2, 1e3, calibration, 0.3},
        {"semiconductor 2 keV, calibration, 1e4", 8192, 0.25, 2, 1e4, calibration, 0.3},
        {"semiconductor 2 keV, mixture, 3e3", 8192, 0.25, 2, 3e3, mixed, 0.3},
        {"semiconductor 2 keV, mixture, 1e6", 8192, 0.25, 2, 1e6, mixed, 0.3},
    };
}

} // namespace searchtruth
