#pragma once
// The Halvexor CZT probe (card type S) on its USB serial link.
#include <cstdint>

#include "driver/records.h"

namespace drv {
class Driver;
struct Call;
} // namespace drv

namespace drv::serial {

// Opens the probe's link and checks that the probe answers: 1 connected.
int halvexorInitConnection(Driver &d, DrvPortRecord &p);
// Status block "?sx": 1 taken, -1 time-out or error, -2 checksum error.
int readProbeStatus(DrvPortRecord &p);
// Checksum of a status block: bytes 0..91 summed modulo 65536.
uint32_t probeStatusChecksum(const uint8_t *block96);
int64_t probeQueryHex(DrvPortRecord &p, const char *kind, int64_t index);
int probeWrite(DrvPortRecord &p, const char *kind, int64_t index, int64_t value);
int64_t getActivePixel(DrvPortRecord &p);
int64_t setActivePixel(DrvPortRecord &p, int64_t value);
void probeStart(Driver &d, DrvPortRecord &p);
void probeStop(Driver &d, DrvPortRecord &p);
// The probe's command handler; true when it handled the call (AX = 0).
bool probeCommandHandler(Call &c);

} // namespace drv::serial
