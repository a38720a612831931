// Start and end of the library: built into the shared library only (not
// into the objects that tests link), so that loading it starts the driver.
#include "driver/driver.h"

namespace {

drv::Driver *gDriver = nullptr;

__attribute__((constructor)) void libraryLoaded()
{
    try {
        gDriver = new drv::Driver();
        drv::setProcessDriver(gDriver);
        gDriver->start();
    } catch (...) {
    }
}

__attribute__((destructor)) void libraryUnloaded()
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

} // namespace
