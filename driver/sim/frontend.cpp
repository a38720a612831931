#include "driver/sim/frontend.h"

#include <algorithm>
#include <cmath>

namespace drv::sim {

namespace {

constexpr double kHvGainPower = 7;

} // namespace

double photomultiplierGain(double volts, double workingVolts)
{
    if (!(workingVolts > 0))
        return 1.0;
    return std::pow(std::max(volts, 0.0) / workingVolts, kHvGainPower);
}

GeneratorSettings throughFrontEnd(GeneratorSettings detector, double gain)
{
    detector.keVPerChannel /= std::max(gain, 1e-6);
    return detector;
}

ChannelWindow levelWindow(int64_t lowerLevel, int64_t upperLevel, int channels)
{
    const int64_t lower = std::clamp<int64_t>(lowerLevel, 0, 255);
    const int64_t upper = std::clamp<int64_t>(upperLevel, 0, 255);
    return {static_cast<int>(lower * channels / 256),
            static_cast<int>((upper + 1) * channels / 256 - 1)};
}

} // namespace drv::sim
