// The one list of instrument families. A family joins the driver by adding
// its instance here, before the general family, which serves what no other
// family takes.
#include "driver/family.h"
#include "driver/general.h"
#include "driver/portio/family.h"
#include "driver/serial/family.h"
#include "driver/usb/family.h"
#include "driver/zemx/family.h"

namespace drv {

namespace {

GeneralFamily generalFamily;
zemx::ZemxFamily zemxFamily;

Family *const kFamilies[] = {
    &zemxFamily,    &usb::usbFamily(), &serial::serialFamily(), &portio::portIoFamily(),
    &generalFamily,
};

} // namespace

std::span<Family *const> families() { return kFamilies; }

Family &familyFor(char cardType)
{
    for (Family *f : kFamilies)
        if (f->serves(cardType))
            return *f;
    return generalFamily;
}

} // namespace drv
