// Start and end of the library: built into the shared library only (not
// into the objects that tests link), so that loading it starts the driver.
#include <cstdlib>

#include "driver/driver.h"

namespace {

drv::Driver *gDriver = nullptr;

void stopDriver()
{
    try {
        drv::setProcessDriver(nullptr);
        if (gDriver)
            gDriver->shutdown();
        delete gDriver;
        gDriver = nullptr;
    } catch (...) {
    }
}

// This file is linked last, so its constructor runs after every static
// object of the library exists. The exit handler it registers therefore
// runs before their destructors when the process ends with the library
// still loaded: the timer thread is stopped before the families and the
// simulated instruments it serves go away.
__attribute__((constructor)) void libraryLoaded()
{
    try {
        gDriver = new drv::Driver();
        drv::setProcessDriver(gDriver);
        gDriver->start();
        std::atexit(stopDriver);
    } catch (...) {
    }
}

__attribute__((destructor)) void libraryUnloaded() { stopDriver(); }

} // namespace
