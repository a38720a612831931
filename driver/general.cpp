#include "driver/general.h"

#include "driver/driver.h"
#include "driver/sim/simswitch.h"

namespace drv {

// A position answers as a port-I/O card only when the machine settings put
// a simulated card there; without a port-I/O device no real card answers.
bool GeneralFamily::probePosition(Driver &d, int position)
{
    return sim::simulatedCardAt(d, position);
}

} // namespace drv
