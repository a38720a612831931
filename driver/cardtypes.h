#pragma once
// The card type letters: model texts and default spectrum sizes.
#include <cstdint>
#include <string>

#include "driver/records.h"

namespace drv {

// Model text of a port as the configuration message shows it.
std::string modelText(const DrvPortRecord &p, int deviceOemType);
// Whether the letter names a serial instrument whose failures answer AX = -1.
bool reportsSerialErrors(char cardType);
// Default channel count of a port's spectrum by letter; 0 when the letter
// has none of its own.
int32_t defaultChannels(char cardType);
// Default limit of the high-voltage module by letter (0 when none).
int32_t defaultHvModuleLimit(char cardType);

} // namespace drv
