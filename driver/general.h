#pragma once
// The general family: ports without instrument I/O ('M', 'U') and every
// letter that names no family in the card-type table. It uses the neutral
// hooks throughout.
#include "driver/family.h"

namespace drv {

class GeneralFamily final : public Family {
public:
    std::string_view name() const override { return "general"; }
    bool serves(char cardType) const override { return cards::family(cardType).empty(); }
};

} // namespace drv
