#pragma once
// Function rows of a Zemx port that speak in physical units: gains,
// discriminators, filter times, coincidence settings, temperature, program
// version, the host copies of the parameter banks, the real-time correction
// word, single processor words and the register-block transfer.
#include <cstdint>

#include "driver/swiregs.h"

namespace drv::zemx {

// Answers functions 0.1, 11, 12, 15, 16, 19, 20, 27, 90, 96, 97, 101, 102,
// 130, 200, 201.0, 202 and 250 for Zemx ports; false lets the general row run.
bool conversionRow(Call &call);

// Version numbers of the program word of the motherboard: its lower-case
// hexadecimal digits, read as three decimal numbers.
struct ZemxVersion {
    int major = 0, minor = 0, build = 0;
};
ZemxVersion parseZemxVersion(uint32_t word);

// Amplifier gain that a GAIN word selects in the first or the second gain
// table of the card (0 for a word that selects none).
int coarseGainOfIndex(uint32_t index, bool secondTable);

} // namespace drv::zemx
