#include "core/services/mcsfollow.h"

#include "base/rounding.h"
#include "core/internal.h"
#include "core/records.h"
#include "core/startup.h"
#include "include/qumamessages.h"
#include "platform/bus.h"

#include <algorithm>
#include <array>

namespace core {
namespace {

constexpr int kHostSendTimeoutMs = 5000;

void sendToHost(uint32_t msg, int64_t wParam, int64_t lParam)
{
    const int64_t host = hostWindow();
    if (!host)
        return;
    platform::Message m;
    m.msg = msg;
    m.wParam = wParam;
    m.lParam = lParam;
    platform::bus().sendMessage(host, m, kHostSendTimeoutMs);
}

} // namespace

void followMcsWindows()
{
    // The channel last seen belongs to the spectrum: of two windows on one
    // spectrum only the lower-numbered one moves.
    static std::array<int32_t, kRecordCount> lastMcsChannel{};
    for (int window = 1; window <= kMaxPort; ++window) {
        const TWindowRecord *w = windowRecord(window);
        if (!w || !w->Visible || !validPort(w->Spectrum))
            continue;
        const int spec = w->Spectrum;
        const TSpectrumRecord *r = spectrumRecord(spec);
        if (!r || r->MCSChannel == lastMcsChannel[spec])
            continue;
        lastMcsChannel[spec] = r->MCSChannel;
        const int32_t width = r->MCSWindow;
        if (width <= 0)
            continue;
        const int64_t left =
            std::max<int64_t>(0, int64_t(r->MCSChannel) - base::roundHalfEven(0.9 * width));
        const int64_t right = left + width;
        if (right < knownLength(spec)) {
            sendToHost(QM_SET_XMIN, window, left);
            sendToHost(QM_SET_XMAX, window, right);
        }
    }
}

} // namespace core
