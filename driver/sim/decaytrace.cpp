#include "driver/sim/decaytrace.h"

#include <algorithm>
#include <cmath>

namespace drv::sim {

namespace {

int noiseSample(uint64_t &seed, int noise)
{
    if (noise <= 0)
        return 0;
    seed ^= seed << 13;
    seed ^= seed >> 7;
    seed ^= seed << 17;
    return static_cast<int>(seed % static_cast<uint64_t>(2 * noise + 1)) - noise;
}

std::vector<int32_t> trace(int64_t length, double baseline, const double (&k)[2],
                           const double (&amplitude)[2], int noise, uint64_t &seed)
{
    length = std::clamp<int64_t>(length, 0, 1 << 20);
    if (seed == 0)
        seed = 0x9E3779B97F4A7C15ull;
    std::vector<int32_t> t(static_cast<size_t>(length));
    const int64_t start = pulseStart(length);
    for (int64_t c = 0; c < length; ++c) {
        double v = baseline;
        if (c >= start)
            for (int j = 0; j < 2; ++j)
                v += amplitude[j] * std::pow(1 - k[j], static_cast<double>(c - start));
        t[static_cast<size_t>(c)] = static_cast<int32_t>(std::lround(v)) + noiseSample(seed, noise);
    }
    return t;
}

} // namespace

int64_t pulseStart(int64_t length) { return length * 1000 / 2048; }

std::vector<int32_t> windowTrace(const DecayShape &shape, int64_t length, bool pulser,
                                 int64_t poleZero, double baseline, uint64_t &seed)
{
    // A compensated or over-compensated path shows no decay.
    const double k = std::max(0.0, (pulser ? shape.pulserK : shape.detectorK) -
                                       static_cast<double>(poleZero) / 8388608.0);
    return trace(length, baseline, {k, 0}, {shape.amplitude, 0}, shape.noise, seed);
}

std::vector<int32_t> rawTrace(const DecayShape &shape, int64_t length, double baseline,
                              uint64_t &seed)
{
    return trace(length, baseline, {shape.pulserK, shape.detectorK},
                 {shape.amplitude / 2, shape.amplitude / 2}, shape.noise, seed);
}

} // namespace drv::sim
