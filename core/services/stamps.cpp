// The start and stop stamps of the spectra: set to now or to a given
// date-time, and read as their parts (a network port's stamps come from its
// instrument first; a stamp of 0 reads as now).
#include "base/datetime.h"
#include "core/calibration.h"
#include "core/gate.h"
#include "core/internal.h"
#include "core/records.h"
#include "core/services/dates.h"
#include "core/services/ports.h"
#include "platform/clock.h"

namespace core {
namespace {

void stamp(int32_t spec, double TSpectrumRecord::*field, double value)
{
    TSpectrumRecord *r = validPort(spec) ? spectrumRecord(spec) : nullptr;
    if (!r)
        return;
    r->*field = value;
    r->Changed = 1;
}

// The parts of a stamp, or of now when it is 0.
void stampParts(double stamp, uint16_t *d, uint16_t *mo, uint16_t *y, uint16_t *h, uint16_t *mi,
                uint16_t *s)
{
    const double value = stamp == 0 || !validDateTime(stamp) ? platform::clock().now() : stamp;
    const base::DateParts date = base::decodeDate(value);
    const base::TimeParts time = base::decodeTime(value);
    if (d)
        *d = static_cast<uint16_t>(date.day);
    if (mo)
        *mo = static_cast<uint16_t>(date.month);
    if (y)
        *y = static_cast<uint16_t>(date.year);
    if (h)
        *h = static_cast<uint16_t>(time.hour);
    if (mi)
        *mi = static_cast<uint16_t>(time.minute);
    if (s)
        *s = static_cast<uint16_t>(time.second);
}

void stampOut(int32_t spec, bool start, uint16_t *d, uint16_t *mo, uint16_t *y, uint16_t *h,
              uint16_t *mi, uint16_t *s)
{
    TSpectrumRecord *r = validPort(spec) ? spectrumRecord(spec) : nullptr;
    if (!r)
        return;
    if (netDeviceLibrary().bound && isNetworkPort(spec))
        cal::FetchNetworkTimes(spec, start);
    stampParts(start ? r->StartDateTime : r->StopDateTime, d, mo, y, h, mi, s);
}

double now() { return platform::clock().now(); }

} // namespace
} // namespace core

using namespace core;

QUMA_EXPORT void SetStartDateTime(int32_t spec)
{
    core::guarded([&] { stamp(spec, &TSpectrumRecord::StartDateTime, now()); });
}

QUMA_EXPORT void SetStopDateTime(int32_t spec)
{
    core::guarded([&] { stamp(spec, &TSpectrumRecord::StopDateTime, now()); });
}

QUMA_EXPORT void SpecifyStartDateTime(int32_t spec, double value)
{
    core::guarded([&] { stamp(spec, &TSpectrumRecord::StartDateTime, value); });
}

QUMA_EXPORT void SpecifyStopDateTime(int32_t spec, double value)
{
    core::guarded([&] { stamp(spec, &TSpectrumRecord::StopDateTime, value); });
}

QUMA_EXPORT void GetStartDateTime(int32_t spec, uint16_t *day, uint16_t *month, uint16_t *year,
                                  uint16_t *hour, uint16_t *minute, uint16_t *second)
{
    core::guarded([&] { stampOut(spec, true, day, month, year, hour, minute, second); });
}

QUMA_EXPORT void GetStopDateTime(int32_t spec, uint16_t *day, uint16_t *month, uint16_t *year,
                                 uint16_t *hour, uint16_t *minute, uint16_t *second)
{
    core::guarded([&] { stampOut(spec, false, day, month, year, hour, minute, second); });
}
