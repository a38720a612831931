#pragma once
// The automatic pole-zero set-up of a Jostrel (card type E): the same
// measurement as on a Zemx sub-board, driven with the Jostrel's text
// commands and read through its spectrum transfers.
#include <cstdint>

#include "driver/records.h"

namespace drv {
class Driver;
struct Call;
} // namespace drv

namespace drv::serial {

// K averaged over 15 s of trace reads; ratio receives the last window
// ratio x 1000.
double slidingKMeasuredJostrel(Driver &d, DrvPortRecord &p, int64_t n, int64_t i, double baseline,
                               int64_t *ratio = nullptr);
// Internal (pulser on, hp 17) and external (hp 21) pole-zero constants.
double calculatePZXJostrel(Driver &d, DrvPortRecord &p, int64_t *ratio = nullptr);
double calculatePZYJostrel(Driver &d, DrvPortRecord &p, int64_t *ratio = nullptr);
// Functions 98, 127 and 128 of a Jostrel port; true when handled.
bool jostrelSetupRow(Call &c);

} // namespace drv::serial
