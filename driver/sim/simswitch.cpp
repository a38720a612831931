#include "driver/sim/simswitch.h"

#include <algorithm>
#include <charconv>
#include <sstream>
#include <string>

#include "driver/host.h"

namespace drv::sim {

namespace {

constexpr const char *kSection = "Simulation";

double number(const char *name, double def)
{
    std::optional<std::string> text = host::readString(kSection, name);
    double v = 0;
    if (!text)
        return def;
    const char *b = text->data();
    const char *e = b + text->size();
    while (b < e && *b == ' ')
        ++b;
    auto [end, ec] = std::from_chars(b, e, v);
    return ec == std::errc() && end != b ? v : def;
}

} // namespace

bool simulated(std::string_view key)
{
    if (key.empty())
        return false;
    return host::readDword(kSection, std::string(key)).value_or(0) == 1;
}

GeneratorSettings generatorSettings(int channels, uint64_t seed)
{
    GeneratorSettings g;
    g.channels = channels;
    g.seed = seed;
    g.keVPerChannel = number("KeVPerChannel", g.keVPerChannel);
    g.offsetKeV = number("OffsetKeV", g.offsetKeV);
    g.fwhmAt662KeV = number("Resolution", g.fwhmAt662KeV);
    g.rateCps = number("Rate", g.rateCps);
    g.peakFraction = number("PeakFraction", g.peakFraction);
    g.backgroundFraction = number("Background", g.backgroundFraction);
    g.deadTimeUs = number("DeadTimeUs", g.deadTimeUs);
    g.lines = parseNuclides(simulatedNuclideList());
    return g;
}

std::string simulatedNuclideList()
{
    return host::readString(kSection, "Nuclides").value_or("Cs137");
}

std::vector<std::string> simulatedNuclides()
{
    std::vector<std::string> names;
    std::stringstream in(simulatedNuclideList());
    for (std::string item; std::getline(in, item, ',');)
        if (!nuclideLines(item).empty())
            names.push_back(item);
    return names;
}

void SimulatedSource::start(int64_t nowMs)
{
    last_ = nowMs;
    pending_.clear();
    gen_.takeDeadMs();
}

void SimulatedSource::advance(int64_t nowMs)
{
    gen_.generate(nowMs - last_, pending_);
    last_ = std::max(last_, nowMs);
}

std::span<const uint16_t> SimulatedSource::take(int64_t nowMs)
{
    advance(nowMs);
    // The pending events change hands; the buffer handed over last time
    // collects the next ones.
    handed_.swap(pending_);
    pending_.clear();
    return handed_;
}

int64_t SimulatedSource::takeDeadMs(int64_t nowMs)
{
    advance(nowMs);
    return gen_.takeDeadMs();
}

} // namespace drv::sim
