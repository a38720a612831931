#include "driver/sim/phagen.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <sstream>

#include "base/strings.h"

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
            out += base::upper(c);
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

template <class Rng> int64_t poisson(Rng &rng, double mean)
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

} // namespace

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

int64_t drawPoisson(std::mt19937_64 &rng, double mean)
{
    return poisson(rng, mean);
}

int64_t drawPoisson(FastRandom &rng, double mean)
{
    return poisson(rng, mean);
}

namespace {

// Share of a piece's events below energy x (energies equal to x count as
// above, as a channel boundary belongs to the upper channel).
double below(const SpectrumPiece &p, double x)
{
    switch (p.kind) {
    case SpectrumPiece::Gauss:
        if (!(p.sigma > 0))
            return x > p.centre ? 1.0 : 0.0;
        return 0.5 * std::erfc((p.centre - x) / (p.sigma * std::sqrt(2.0)));
    case SpectrumPiece::Flat:
        if (!(p.to > p.from))
            return x > p.from ? 1.0 : 0.0;
        return std::clamp((x - p.from) / (p.to - p.from), 0.0, 1.0);
    case SpectrumPiece::Exponential:
        if (!(x > p.from))
            return 0.0;
        if (!(p.mean > 0))
            return 1.0;
        return -std::expm1(-(x - p.from) / p.mean);
    }
    return 0.0;
}

// Energies outside which a piece has no events worth a channel (below 1e-30
// of its share).
std::pair<double, double> extent(const SpectrumPiece &p)
{
    switch (p.kind) {
    case SpectrumPiece::Gauss:
        return {p.centre - 12 * std::max(0.0, p.sigma), p.centre + 12 * std::max(0.0, p.sigma)};
    case SpectrumPiece::Flat:
        return {p.from, std::max(p.from, p.to)};
    case SpectrumPiece::Exponential:
        return {p.from, p.from + 70 * std::max(0.0, p.mean)};
    }
    return {0, 0};
}

} // namespace

std::vector<double> channelProbabilities(const std::vector<SpectrumPiece> &pieces, int channels,
                                         double keVPerChannel, double offsetKeV)
{
    std::vector<double> p(static_cast<size_t>(std::max(0, channels)), 0.0);
    double total = 0;
    for (const SpectrumPiece &piece : pieces)
        total += std::max(0.0, piece.weight);
    if (p.empty() || !(total > 0) || !(keVPerChannel > 0) || !std::isfinite(keVPerChannel))
        return p;
    const double last = static_cast<double>(channels - 1);
    for (const SpectrumPiece &piece : pieces) {
        if (!(piece.weight > 0))
            continue;
        const double share = piece.weight / total;
        const auto [lo, hi] = extent(piece);
        const double first = std::floor((lo - offsetKeV) / keVPerChannel);
        const double end = std::floor((hi - offsetKeV) / keVPerChannel);
        if (!(end >= 0) || !(first <= last))
            continue;
        const int c0 = static_cast<int>(std::max(0.0, first));
        const int c1 = static_cast<int>(std::min(last, end));
        double lower = below(piece, offsetKeV + c0 * keVPerChannel);
        for (int c = c0; c <= c1; ++c) {
            const double upper = below(piece, offsetKeV + (c + 1) * keVPerChannel);
            p[static_cast<size_t>(c)] += share * std::max(0.0, upper - lower);
            lower = upper;
        }
    }
    return p;
}

std::vector<SpectrumPiece> spectrumPieces(const GeneratorSettings &s)
{
    double sum = 0;
    for (const GammaLine &l : s.lines)
        sum += std::max(0.0, l.intensity);
    // Background falls off roughly exponentially with energy above 20 keV.
    SpectrumPiece background{.kind = SpectrumPiece::Exponential, .from = 20.0, .mean = 250.0};
    if (!(sum > 0)) {
        background.weight = 1;
        return {background};
    }
    const double bgShare = std::clamp(s.backgroundFraction, 0.0, 1.0);
    const double peakShare = std::clamp(s.peakFraction, 0.0, 1.0);
    background.weight = bgShare;
    std::vector<SpectrumPiece> pieces{background};
    for (const GammaLine &l : s.lines) {
        if (!(l.intensity > 0))
            continue;
        const double share = (1 - bgShare) * l.intensity / sum;
        const double e = l.energyKeV;
        const double fwhm = s.fwhmAt662KeV * std::sqrt(std::max(0.0, e) / 661.657);
        pieces.push_back({.kind = SpectrumPiece::Gauss,
                          .weight = share * peakShare,
                          .centre = e,
                          .sigma = std::max(0.0, fwhm / 2.3548)});
        // Compton continuum: flat up to the Compton edge.
        const double edge = e - e / (1.0 + 2.0 * e / 511.0);
        pieces.push_back(
            {.kind = SpectrumPiece::Flat, .weight = share * (1 - peakShare), .from = 0, .to = edge});
    }
    return pieces;
}

PulseHeightGenerator::PulseHeightGenerator(GeneratorSettings settings)
    : settings_(std::move(settings)), rng_(settings_.seed)
{
    buildTable(spectrumPieces(settings_));
}

PulseHeightGenerator::PulseHeightGenerator(GeneratorSettings settings,
                                           const std::vector<SpectrumPiece> &pieces)
    : settings_(std::move(settings)), rng_(settings_.seed)
{
    buildTable(pieces);
}

// Walker's alias method over the channels 1 .. limit-1 and one column for
// everything the converter loses (channel 0, below it and beyond the last
// channel): each column holds 1/n of the events, split between its own
// channel and one alias.
void PulseHeightGenerator::buildTable(const std::vector<SpectrumPiece> &pieces)
{
    const int limit = std::max(1, std::min(settings_.channels, 0x8000));
    std::vector<double> p =
        channelProbabilities(pieces, limit, settings_.keVPerChannel, settings_.offsetKeV);
    p.resize(static_cast<size_t>(limit), 0.0);
    double kept = 0;
    for (size_t c = 1; c < p.size(); ++c)
        kept += p[c];
    p[0] = std::max(0.0, 1.0 - kept);
    const size_t n = p.size();
    const double total = kept + p[0];
    probability_.resize(n);
    for (size_t i = 0; i < n; ++i)
        probability_[i] = total > 0 ? p[i] / total : 0.0;
    std::vector<double> scaled(n);
    std::vector<uint32_t> small, large;
    table_.assign(n, Column{0, 0});
    for (size_t i = 0; i < n; ++i) {
        scaled[i] = p[i] * static_cast<double>(n) / total;
        table_[i].alias = static_cast<uint32_t>(i);
        (scaled[i] < 1.0 ? small : large).push_back(static_cast<uint32_t>(i));
    }
    while (!small.empty() && !large.empty()) {
        const uint32_t s = small.back(), l = large.back();
        small.pop_back();
        table_[s].alias = l;
        table_[s].keep = static_cast<uint32_t>(std::min(4294967295.0, std::round(scaled[s] * 0x1.0p32)));
        scaled[l] -= 1.0 - scaled[s];
        if (scaled[l] < 1.0) {
            large.pop_back();
            small.push_back(l);
        }
    }
    // What rounding leaves over keeps its own channel.
    for (uint32_t i : large)
        table_[i] = Column{0xFFFFFFFFu, i};
    for (uint32_t i : small)
        table_[i] = Column{0xFFFFFFFFu, i};
}

void PulseHeightGenerator::setLowestProcessed(int channel)
{
    channel = std::clamp(channel, 0, static_cast<int>(probability_.size()));
    if (channel == lowestProcessed_)
        return;
    lowestProcessed_ = channel;
    updateProcessedShare();
}

void PulseHeightGenerator::setHighestProcessed(int channel)
{
    channel = std::max(channel, -1);
    if (channel == highestProcessed_)
        return;
    highestProcessed_ = channel;
    updateProcessedShare();
}

void PulseHeightGenerator::updateProcessedShare()
{
    const int size = static_cast<int>(probability_.size());
    if (highestProcessed_ < 0) {
        // Channels 1 .. lowest-1 are not processed; the lost column
        // (channel 0, and the pulses beyond the last channel) is.
        double skipped = 0;
        for (int c = 1; c < lowestProcessed_; ++c)
            skipped += probability_[static_cast<size_t>(c)];
        processedShare_ = std::clamp(1.0 - skipped, 0.0, 1.0);
        return;
    }
    // Only the window's channels are processed.
    double kept = 0;
    for (int c = std::max(lowestProcessed_, 1); c <= std::min(highestProcessed_, size - 1); ++c)
        kept += probability_[static_cast<size_t>(c)];
    processedShare_ = std::clamp(kept, 0.0, 1.0);
}

double PulseHeightGenerator::liveFraction() const
{
    const double tau = settings_.deadTimeUs * 1e-6;
    return 1.0 / (1.0 + std::max(0.0, settings_.rateCps) * processedShare_ * tau);
}

int PulseHeightGenerator::drawChannel()
{
    const uint64_t r = rng_();
    const uint64_t i = ((r >> 32) * table_.size()) >> 32;
    const Column c = table_[i];
    return static_cast<int>(static_cast<uint32_t>(r) < c.keep ? static_cast<uint32_t>(i) : c.alias);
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
    if (count <= 0)
        return;
    const size_t start = events.size();
    events.resize(start + static_cast<size_t>(count));
    uint16_t *out = events.data() + start;
    const uint64_t n = table_.size();
    const Column *table = table_.data();
    // Below the lowest processed channel nothing is recorded: the draws of
    // all pulses thinned to the processed ones are the processed pulses'
    // own Poisson process.
    const uint32_t lowest = static_cast<uint32_t>(std::max(lowestProcessed_, 1));
    const uint32_t highest =
        highestProcessed_ < 0 ? UINT32_MAX : static_cast<uint32_t>(highestProcessed_);
    for (int64_t k = 0; k < count; ++k) {
        const uint64_t r = rng_();
        const uint64_t i = ((r >> 32) * n) >> 32;
        const Column c = table[i];
        const uint32_t ch = static_cast<uint32_t>(r) < c.keep ? static_cast<uint32_t>(i) : c.alias;
        *out = static_cast<uint16_t>(ch);
        out += ch >= lowest && ch <= highest; // column 0: lost by the converter
    }
    events.resize(static_cast<size_t>(out - events.data()));
}

int64_t PulseHeightGenerator::takeDeadMs()
{
    const int64_t whole = static_cast<int64_t>(deadAccumMs_);
    deadAccumMs_ -= static_cast<double>(whole);
    return whole;
}

} // namespace drv::sim
