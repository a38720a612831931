#include "driver/sim/install.h"

#include <memory>

#include "driver/sim/portiocard.h"
#include "driver/sim/serial_instrument.h"
#include "driver/sim/simswitch.h"
#include "driver/sim/usbsim.h"
#include "driver/sim/zemxcard.h"
#include "driver/transport/portio.h"
#include "driver/zemx/zemxbus.h"

namespace drv::sim {

void installSimulatedBuses(const InitConfig &init)
{
    if (simulated("portio"))
        portio::setOwnDevice(portIoCardsFromSettings(init));
    else
        portio::setOwnDevice(nullptr);
    installSimulatedUsb();
    if (!zemx::hasBus()) {
        if (simulated("zemx"))
            zemx::setOwnBus(std::make_unique<SimZemxBus>(zemxCardsFromSettings()));
        else
            zemx::setOwnBus(nullptr);
    }
}

void startSimulatedInstruments(Driver &d) { startSerialInstruments(d); }

void stopSimulatedInstruments(Driver &d) { stopSerialInstruments(d); }

} // namespace drv::sim
