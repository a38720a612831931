// The editions of the USB spectrometer.
#include "driver/driver.h"
#include "driver/usb/usb.h"

namespace drv::usb {

namespace {

constexpr Edition kEditions[] = {
    {.oemType = 1, .name = "Marnoq", .model = " M a r n o q ", .quirks = 0},
    {.oemType = 2,
     .name = "Demalor",
     .model = " D e m a l o r       ",
     .quirks = EndlessRepeats | RepeatCountInCx | SubInCommandWord},
    {.oemType = 3, .name = "Fintaro", .model = " F i n t a r o ", .quirks = 0},
};

} // namespace

const Edition &edition(int oemType)
{
    for (const Edition &e : kEditions)
        if (e.oemType == oemType)
            return e;
    return kEditions[0];
}

bool editionHas(const Driver &d, EditionQuirk quirk)
{
    return (edition(d.settings.deviceOemType).quirks & quirk) != 0;
}

} // namespace drv::usb
