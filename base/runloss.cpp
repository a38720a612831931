#include "base/runloss.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "base/numtext.h"

namespace base {

bool lostAnything(const RunLoss &r) { return r.lost > 0 || r.finds > 0 || r.estimatedDeadTime > 0; }

bool lossEstimated(const RunLoss &r) { return r.lost > 0 && r.estimatedLost > 0; }

std::string lostShareText(const RunLoss &r)
{
    const double all = static_cast<double>(std::max<int64_t>(0, r.lost)) +
                       static_cast<double>(std::max<int64_t>(0, r.taken));
    if (r.lost <= 0 || all <= 0)
        return "0";
    const double share = 100.0 * static_cast<double>(r.lost) / all;
    // Two significant digits at least, one decimal at least, six at most.
    const int decimals = std::clamp(1 - static_cast<int>(std::floor(std::log10(share))), 1, 6);
    return formatFixed(share, decimals);
}

std::string estimatedDeadText(const RunLoss &r)
{
    return formatFixed(std::max(0.0, r.estimatedDeadTime), 3);
}

std::string runLossLine(int port, const RunLoss &r)
{
    const std::string head = "Port " + std::to_string(port) + ": ";
    if (r.lost > 0)
        return head + std::to_string(r.lost) + " events lost in the run (" + lostShareText(r) +
               (lossEstimated(r) ? " %, estimated), " : " %), ") + estimatedDeadText(r) +
               " s of dead time estimated.";
    if (r.finds > 0)
        return head + "events lost in the run, how many is not known (buffer found full " +
               std::to_string(r.finds) + " times), " + estimatedDeadText(r) +
               " s of dead time estimated.";
    return head + estimatedDeadText(r) + " s of the run's dead time estimated, not measured.";
}

CountsAtTop countsAtTop(std::span<const int32_t> counts)
{
    CountsAtTop t;
    for (size_t c = 0; c < counts.size(); ++c)
        if (counts[c] == INT32_MAX) {
            if (t.first < 0)
                t.first = static_cast<int64_t>(c);
            ++t.channels;
        }
    return t;
}

std::string countsAtTopLine(int port, const CountsAtTop &t)
{
    return "Port " + std::to_string(port) + ": channel " + std::to_string(t.first) +
           " at the top count 2147483647 (" + std::to_string(t.channels) +
           " channels); their further counts are lost.";
}

} // namespace base
