#include "core/services/scheduledstarts.h"

#include "base/datetime.h"
#include "core/acquisition.h"
#include "core/gate.h"
#include "core/internal.h"
#include "core/records.h"
#include "core/services/args.h"
#include "core/services/dates.h"
#include "core/services/ports.h"
#include "include/swiwords.h"
#include "platform/clock.h"

#include <array>
#include <cstring>

namespace core {
namespace {

struct Scheduled {
    bool pending = false;
    double start = 0;
};

std::array<Scheduled, kRecordCount> &scheduled()
{
    static std::array<Scheduled, kRecordCount> state;
    return state;
}

} // namespace

void startScheduledAcquisitions()
{
    const double t = platform::clock().now();
    for (int port = 1; port <= kMaxPort; ++port) {
        Scheduled &s = scheduled()[port];
        const TPortRecord *r = portRecord(port);
        if (r && r->PhysicalPort > 0 && s.pending && t >= s.start) {
            s.pending = false;
            StartStopAcquisition(port, 0, 1);
        }
    }
}

void setAcquisitionDate(int port, std::string_view text)
{
    if (!validPort(port))
        return;
    Scheduled &s = scheduled()[port];
    double value = 0;
    if (text == "00.00.0000 00:00:00") {
        s = {};
    } else if (base::parseDateTime(text, value)) {
        s.start = value;
        s.pending = value > 0;
    } else {
        s = {};
    }
    if (networkLibraryBound() && isNetworkPort(port)) {
        int64_t bits = 0;
        std::memcpy(&bits, &s.start, sizeof bits);
        GenIntSetValue(bits, swi::NetSetAcquisitionDate, port, port);
    }
}

bool acquisitionDate(int port, std::string &text)
{
    text = "00.00.0000 00:00:00";
    if (!validPort(port))
        return false;
    Scheduled &s = scheduled()[port];
    if (networkLibraryBound() && isNetworkPort(port)) {
        int64_t bx = 0, cx = 0, dx = 0;
        GenIntGetTriple(bx, cx, dx, port, port, swi::NetAcquisitionDate);
        std::memcpy(&s.start, &cx, sizeof cx);
        s.pending = platform::clock().now() < s.start;
    }
    if (s.pending)
        text = dateTimeText(s.start);
    return s.pending;
}

} // namespace core

using namespace core;

QUMA_EXPORT void SetAcquisitionDate(int32_t port, const char *text)
{
    core::guarded([&] { setAcquisitionDate(port, args::text(text)); });
}

QUMA_EXPORT bool GetAcquisitionDate(int32_t port, char *dest)
{
    return core::guarded<bool>(false, [&]() -> bool {
        std::string text;
        const bool pending = acquisitionDate(port, text);
        args::copyOut(dest, text);
        return pending;
    });
}
