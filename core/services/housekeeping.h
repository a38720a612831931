#pragma once
// The one-second housekeeping that the main program calls (UpdateChronometer):
// stopwatches, loop timer, scheduled starts, MCS follow and the driver's
// periodic service call, in that order.

namespace core {

void updateChronometer();

// Driver service flag (command 255 in updateChronometer); on at start.
void setDriverServiceFlag(bool on);

} // namespace core
