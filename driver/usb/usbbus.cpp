#include "driver/usb/usbbus.h"

#include <atomic>
#include <cstdio>

namespace drv::usb {

namespace {
std::atomic<UsbBus *> g_bus{nullptr};
}

UsbBus *bus() { return g_bus.load(); }
void setBus(UsbBus *b) { g_bus.store(b); }

std::string deviceName(int n)
{
    char text[16];
    std::snprintf(text, sizeof text, "ostusb-%02d", n % 100);
    return text;
}

} // namespace drv::usb
