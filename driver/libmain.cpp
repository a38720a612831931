// Start and end of the library: built into the shared library only (not
// into the objects that tests link), so that loading it starts the driver.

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

// Stops the driver when it is destroyed.
struct StopAtExit {
    ~StopAtExit() { stopDriver(); }
};

// This file is linked last, so its constructor runs after every static
// object of the library exists. The exit handler it makes therefore runs
// before their destructors when the process ends with the library still
// loaded: the timer thread is stopped before the families and the simulated
// instruments it serves go away. The handler is a static object of this
// library rather than a plain atexit() function: its destructor is
// registered with the library's own handle, so unloading the library takes
// it out of the exit list and the process never calls into unmapped code at
// exit.
__attribute__((constructor)) void libraryLoaded()
{
    try {
        gDriver = new drv::Driver();
        drv::setProcessDriver(gDriver);
        gDriver->start();
        static StopAtExit stopAtExit;
    } catch (...) {
    }
}

__attribute__((destructor)) void libraryUnloaded() { stopDriver(); }

} // namespace
