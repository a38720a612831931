#pragma once
// The machine settings that put simulated instruments in place of real ones,
// per family (section "Simulation" of the driver profile: a DWORD per
// family key, 1 = simulated), and the generator settings they share.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "driver/records.h"
#include "driver/sim/phagen.h"

namespace drv::sim {

// Whether the settings select simulated instruments for the family key.
bool simulated(std::string_view key);
// Generator settings from the section, for a spectrum of the given length.
GeneratorSettings generatorSettings(int channels, uint64_t seed);
// The section's nuclide list ("Cs137,Co60"), and its names that the
// generator knows, in their order.
std::string simulatedNuclideList();
std::vector<std::string> simulatedNuclides();

// An event source over a pulse-height generator.
class SimulatedSource final : public EventSource {
public:
    explicit SimulatedSource(GeneratorSettings settings) : gen_(std::move(settings)) {}
    void start(int64_t nowMs) override;
    std::span<const uint16_t> take(int64_t nowMs) override;
    int64_t takeDeadMs(int64_t nowMs) override;
    const PulseHeightGenerator &generator() const { return gen_; }

private:
    // Draws the events of the time up to nowMs into the pending list.
    void advance(int64_t nowMs);

    PulseHeightGenerator gen_;
    std::vector<uint16_t> pending_;
    std::vector<uint16_t> handed_; // the events of the last take()
    int64_t last_ = 0;
};

} // namespace drv::sim
