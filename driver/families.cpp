// The one list of instrument families. A family joins the driver by adding
// its instance here, before the general family, which serves what no other
// family takes.
#include "driver/family.h"

#include <array>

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
    // Which family serves a card type follows from the type alone: each
    // type is looked up once, as every service routine asks on every tick.
    static const std::array<Family *, 256> byType = [] {
        std::array<Family *, 256> t{};
        for (size_t c = 0; c < t.size(); ++c) {
            t[c] = &generalFamily;
            for (Family *f : kFamilies) {
                if (f->serves(static_cast<char>(c))) {
                    t[c] = f;
                    break;
                }
            }
        }
        return t;
    }();
    return *byType[static_cast<unsigned char>(cardType)];
}

} // namespace drv
