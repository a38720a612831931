#pragma once
// Software histogramming: the start, stop and service routines that the
// acquisition modes install in a port, and the event drain.
#include <cstdint>
#include <vector>

#include "driver/records.h"

namespace drv {

class Driver;

void idleRoutine(Driver &d, DrvPortRecord &p);
void standardStart(Driver &d, DrvPortRecord &p);
void standardStop(Driver &d, DrvPortRecord &p);
void histogramming(Driver &d, DrvPortRecord &p);
void timingStart(Driver &d, DrvPortRecord &p);
void timingStop(Driver &d, DrvPortRecord &p);
// Port command 3: installs the routines of the spectrum's acquisition mode.
void selectModeRoutines(Driver &d, DrvPortRecord &p);
// Collects the port's waiting events; returns how many.
int drainEvents(Driver &d, DrvPortRecord &p, std::vector<uint16_t> &events);

} // namespace drv
