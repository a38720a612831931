#pragma once
// The one place where simulated instruments are put in place of real ones,
// as the machine settings ask (section "Simulation", see simswitch.h). The
// driver calls it at start-up and shutdown; the families never install
// simulated instruments themselves. A device or bus that a test installed
// beforehand is kept.
#include "driver/qumainit.h"

namespace drv {
class Driver;
}

namespace drv::sim {

// Before detection: the simulated port-I/O cards (replaced at every
// start-up), the USB spectrometers and the Zemx cards (each once, until a
// test installs its own bus).
void installSimulatedBuses(const InitConfig &init);
// Once the ports exist, before the families prepare them: the simulated
// serial instruments and Halvexor probes behind the ports' COM links.
void startSimulatedInstruments(Driver &d);
// After every port has been shut down.
void stopSimulatedInstruments(Driver &d);

} // namespace drv::sim
