#pragma once
// The general family: ports without instrument I/O ('M', 'U') and every
// letter whose family is not (yet) part of the driver. It uses the neutral
// hooks throughout.
#include "driver/family.h"

namespace drv {

class GeneralFamily final : public Family {
public:
    std::string_view name() const override { return "general"; }
    bool serves(char) const override { return true; }
};

} // namespace drv
