#pragma once
// Software histogramming: the start, stop and service routines that the
// acquisition modes install in a port, and the event drain.
#include <cstdint>
#include <span>
#include <vector>

#include "driver/records.h"

namespace drv {

class Driver;

void idleRoutine(Driver &d, DrvPortRecord &p);
void standardStart(Driver &d, DrvPortRecord &p);
void standardStop(Driver &d, DrvPortRecord &p);
void histogramming(Driver &d, DrvPortRecord &p);
// The batch passes of histogramming use the widest vectors the processor
// has: level 2 512-bit (AVX-512BW), 1 256-bit (AVX2), 0 the x86-64 base.
// widestVectors answers the processor's level; limitVectors holds the passes
// to at most `level` (the tests run every level the processor has).
int widestVectors();
void limitVectors(int level);
void timingStart(Driver &d, DrvPortRecord &p);
void timingStop(Driver &d, DrvPortRecord &p);
// Stabilised pulse-height analysis (mode 13): the events are stretched by
// the gain word and shifted by the offset of the port's stored stabiliser
// values, and every evaluation of the window corrects the gain towards the
// aim centroid.
void stabilisedStart(Driver &d, DrvPortRecord &p);
void stabilisedStop(Driver &d, DrvPortRecord &p);
void stabilisedHistogramming(Driver &d, DrvPortRecord &p);
// Channel of event x with gain word f (0x10000 = 1.0) and offset d; phase
// is the dither phase, advanced by the call.
int64_t stabilisedChannel(uint32_t x, uint32_t f, uint32_t d, uint32_t &phase);
// Stops the acquisition of the port without changing its start and stop
// routines (sweep counters and service routine back to rest).
void resetPort(DrvPortRecord &p);
// Port command 3: installs the routines of the spectrum's acquisition mode.
void selectModeRoutines(Driver &d, DrvPortRecord &p);
// Collects the port's waiting events; returns how many.
int drainEvents(Driver &d, DrvPortRecord &p, std::vector<uint16_t> &events);
// The port's waiting events without a copy: those of the family, collected
// in events, or those its event source keeps (valid until the source's next
// call).
std::span<const uint16_t> takeEvents(Driver &d, DrvPortRecord &p, std::vector<uint16_t> &events);
// The same with the tick count of the call (host::tickMs) read by the caller.
std::span<const uint16_t> takeEvents(Driver &d, DrvPortRecord &p, std::vector<uint16_t> &events,
                                     int64_t nowMs);

} // namespace drv
