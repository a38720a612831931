#pragma once
// The driver's view of the published card-type table (include/cardtraits.h):
// model texts, default spectrum sizes and the quirk flags through which the
// driver core tells card types apart. Code tests a flag, never a letter.
#include <cstdint>
#include <string>

#include "driver/records.h"
#include "include/cardtraits.h"

namespace drv {

using CardQuirk = cards::Quirk;
using enum cards::Quirk;
using cards::HvScale;

// Whether the letter's card type has the quirk.
bool hasQuirk(char cardType, CardQuirk quirk);
// Whether the port's card has it, by its type and model.
bool hasQuirk(const DrvPortRecord &p, CardQuirk quirk);

// Volts per high-voltage DAC code of the letter's card type.
HvScale hvScale(char cardType);

// Model text of a port as the configuration message shows it.
std::string modelText(const DrvPortRecord &p);
// Default channel count of a port's spectrum by letter; 0 when the letter
// has none of its own.
int32_t defaultChannels(char cardType);
// Default limit of the high-voltage module by letter (0 when none).
int32_t defaultHvModuleLimit(char cardType);

} // namespace drv
