#include "driver/sim/phagen.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <sstream>

namespace drv::sim {

namespace {

struct NuclideRow {
    const char *name;
    std::vector<GammaLine> lines;
};

// Principal gamma lines (keV, photons per decay).
const std::vector<NuclideRow> &nuclideTable()
{
    static const std::vector<NuclideRow> table = {
        {"CS137", {{661.657, 0.851}}},
        {"CO60", {{1173.228, 0.9985}, {1332.492, 0.9998}}},
        {"AM241", {{59.541, 0.359}}},
        {"K40", {{1460.82, 0.1066}}},
        {"NA22", {{511.0, 1.807}, {1274.537, 0.9994}}},
        {"BA133",
         {{80.998, 0.329}, {276.40, 0.0716}, {302.85, 0.1834}, {356.01, 0.6205}, {383.85, 0.0894}}},
        {"EU152",
         {{121.78, 0.2853},
          {244.70, 0.0755},
          {344.28, 0.2659},
          {778.90, 0.1293},
          {964.08, 0.1451},
          {1085.84, 0.1011},
          {1112.08, 0.1367},
          {1408.01, 0.2087}}},
        {"CO57", {{122.06, 0.856}, {136.47, 0.1068}}},
        {"I131", {{364.49, 0.815}, {636.99, 0.0716}, {284.31, 0.0612}}},
    };
    return table;
}

std::string normalise(const std::string &name)
{
    std::string out;
    for (char c : name)
        if (std::isalnum(static_cast<unsigned char>(c)))
            out += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

// Natural logarithm of k! (k >= 0) without the global sign of lgamma.
double logFactorial(int64_t k)
{
    static const double kSmall[] = {0.0,
                                    0.0,
                                    0.69314718055994531,
                                    1.79175946922805500,
                                    3.17805383034794562,
                                    4.78749174278204599,
                                    6.57925121201010100,
                                    8.52516136106541430,
                                    10.60460290274525023,
                                    12.80182748008146961};
    if (k < 10)
        return kSmall[k];
    int sign = 0;
    return lgamma_r(static_cast<double>(k) + 1.0, &sign);
}

} // namespace

int64_t drawPoisson(std::mt19937_64 &rng, double mean)
{
    if (!(mean > 0))
        return 0;
    std::uniform_real_distribution<double> u(0.0, 1.0);
    if (mean < 10) {
        // Multiplication of uniforms until the product falls below e^-mean.
        const double limit = std::exp(-mean);
        int64_t k = 0;
        double product = u(rng);
        while (product > limit) {
            ++k;
            product *= u(rng);
        }
        return k;
    }
    // Transformed rejection with squeeze (PTRS), exact for means of 10 and above.
    const double slam = std::sqrt(mean);
    const double loglam = std::log(mean);
    const double b = 0.931 + 2.53 * slam;
    const double a = -0.059 + 0.02483 * b;
    const double invalpha = 1.1239 + 1.1328 / (b - 3.4);
    const double vr = 0.9277 - 3.6224 / (b - 2);
    for (;;) {
        const double uu = u(rng) - 0.5;
        const double v = u(rng);
        const double us = 0.5 - std::fabs(uu);
        const int64_t k = static_cast<int64_t>(std::floor((2 * a / us + b) * uu + mean + 0.43));
        if (us >= 0.07 && v <= vr)
            return k;
        if (k < 0 || (us < 0.013 && v > us))
            continue;
        if (std::log(v) + std::log(invalpha) - std::log(a / (us * us) + b) <=
            -mean + static_cast<double>(k) * loglam - logFactorial(k))
            return k;
    }
}

std::vector<GammaLine> nuclideLines(const std::string &name)
{
    const std::string key = normalise(name);
    for (const NuclideRow &row : nuclideTable())
        if (key == row.name)
            return row.lines;
    return {};
}

std::vector<GammaLine> parseNuclides(const std::string &list)
{
    std::vector<GammaLine> lines;
    std::stringstream in(list);
    std::string item;
    while (std::getline(in, item, ',')) {
        std::vector<GammaLine> l = nuclideLines(item);
        lines.insert(lines.end(), l.begin(), l.end());
    }
    return lines;
}

PulseHeightGenerator::PulseHeightGenerator(GeneratorSettings settings)
    : settings_(std::move(settings)), rng_(settings_.seed)
{
    double sum = 0;
    for (const GammaLine &l : settings_.lines) {
        sum += std::max(0.0, l.intensity);
        cumulative_.push_back(sum);
    }
}

double PulseHeightGenerator::liveFraction() const
{
    const double tau = settings_.deadTimeUs * 1e-6;
    return 1.0 / (1.0 + std::max(0.0, settings_.rateCps) * tau);
}

double PulseHeightGenerator::drawEnergy()
{
    std::uniform_real_distribution<double> u(0.0, 1.0);
    if (cumulative_.empty() || cumulative_.back() <= 0 || u(rng_) < settings_.backgroundFraction) {
        // Background falls off roughly exponentially with energy.
        std::exponential_distribution<double> bg(1.0 / 250.0);
        return 20.0 + bg(rng_);
    }
    const double pick = u(rng_) * cumulative_.back();
    const size_t i =
        std::lower_bound(cumulative_.begin(), cumulative_.end(), pick) - cumulative_.begin();
    const double e = settings_.lines[std::min(i, settings_.lines.size() - 1)].energyKeV;
    if (u(rng_) < settings_.peakFraction) {
        const double fwhm = settings_.fwhmAt662KeV * std::sqrt(e / 661.657);
        std::normal_distribution<double> peak(e, fwhm / 2.3548);
        return peak(rng_);
    }
    // Compton continuum: flat up to the Compton edge.
    const double edge = e - e / (1.0 + 2.0 * e / 511.0);
    return u(rng_) * edge;
}

int PulseHeightGenerator::drawChannel()
{
    const double e = drawEnergy();
    return static_cast<int>(std::floor((e - settings_.offsetKeV) / settings_.keVPerChannel));
}

void PulseHeightGenerator::generate(int64_t elapsedMs, std::vector<uint16_t> &events)
{
    if (elapsedMs <= 0)
        return;
    const double live = liveFraction();
    deadAccumMs_ += static_cast<double>(elapsedMs) * (1.0 - live);
    const double mean =
        std::max(0.0, settings_.rateCps) * static_cast<double>(elapsedMs) / 1000.0 * live;
    const int64_t count = drawPoisson(rng_, mean);
    const int limit = std::min(settings_.channels, 0x8000);
    for (int64_t i = 0; i < count; ++i) {
        const int ch = drawChannel();
        if (ch >= 1 && ch < limit)
            events.push_back(static_cast<uint16_t>(ch));
    }
}

int64_t PulseHeightGenerator::takeDeadMs()
{
    const int64_t whole = static_cast<int64_t>(deadAccumMs_);
    deadAccumMs_ -= static_cast<double>(whole);
    return whole;
}

} // namespace drv::sim
