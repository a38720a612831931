#pragma once
// The general family: ports without instrument I/O ('M', 'U') and every
// letter whose family is not (yet) part of the driver. It uses the neutral
// hooks throughout; the simulated instruments of ports that have one are
// attached by driver/sim.
#include "driver/family.h"

namespace drv {

class GeneralFamily final : public Family {
public:
    std::string_view name() const override { return "general"; }
    bool serves(char) const override { return true; }
    bool probePosition(Driver &d, int position) override;
};

} // namespace drv
