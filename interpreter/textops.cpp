// Text and channel-statistics rules of the file and string commands.
#include "interpreter/textops.h"

#include "base/colournames.h"
#include "base/numtext.h"

#include <algorithm>
#include <cstdio>
#include <utility>

namespace kordel {

ProcError overwriteString(std::string_view text, std::string_view overlay, char side,
                          std::string &out)
{
    if (overlay.size() >= text.size())
        return {31, std::string(overlay)};
    std::string r(text);
    const std::size_t at = (side == 'R' || side == 'r') ? r.size() - overlay.size() : 0;
    r.replace(at, overlay.size(), overlay);
    out = std::move(r);
    return {};
}

int32_t strToColor(std::string_view text)
{
    std::string u(text);
    for (char &c : u)
        c = (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c;
    if (u.find("0X") != std::string::npos) {
        const std::string_view digits = std::string_view(u).substr(2);
        if (digits.empty() || digits.size() > 8)
            return -1;
        uint32_t v = 0;
        for (char c : digits) {
            const int d = (c >= '0' && c <= '9')   ? c - '0'
                          : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                                   : -1;
            if (d < 0)
                return -1;
            v = v * 16 + static_cast<uint32_t>(d);
        }
        return static_cast<int32_t>(v);
    }
    // A colour name of the platform, plain or system colour.
    if (const std::optional<uint32_t> named = base::colourByName(u))
        return static_cast<int32_t>(*named);
    return -1;
}

std::string fineGainText(int64_t reg)
{
    char buf[32];
    base::cSnprintf(buf, sizeof buf, "%.4f", static_cast<uint16_t>(reg) / 32768.0);
    return buf;
}

std::string stripExtension(std::string_view name)
{
    return std::string(name.substr(0, name.find('.')));
}

std::vector<std::string> splitPieces(std::string_view text, std::string_view separator,
                                     PieceTrim trim)
{
    std::vector<std::string> result;
    if (separator.empty()) {
        if (!text.empty())
            result.emplace_back(text);
        return result;
    }
    std::string_view s = text;
    while (!s.empty()) {
        const std::size_t at = s.find(separator);
        if (at == std::string_view::npos) {
            result.emplace_back(s);
            break;
        }
        result.emplace_back(s.substr(0, at));
        s = s.substr(at + separator.size());
        while (!s.empty() && s.front() == ' ')
            s.remove_prefix(1);
        if (trim == PieceTrim::BothEnds)
            while (!s.empty() && s.back() == ' ')
                s.remove_suffix(1);
    }
    return result;
}

ProcError splitTrovenikAnswer(std::string_view text, std::string_view separator,
                              std::vector<std::string> &pieces)
{
    if (separator.empty())
        return {21, std::string(text)};
    std::string rest(text);
    std::replace(rest.begin(), rest.end(), '\t', ' ');
    pieces = splitPieces(rest, separator, PieceTrim::BothEnds);
    return {};
}

ChannelStatistics channelStatistics(int first, int last, double factor, double offset,
                                    double threshold, double slope,
                                    const std::function<double(int)> &counts)
{
    double minimum = 1000000.0, maximum = 0.0, sum = 0.0;
    long long count = 0;
    for (long long ch = first; ch <= last; ++ch) {
        const double v = counts(int(ch));
        if (count == 0) {
            minimum = v;
            maximum = v;
        } else {
            minimum = std::min(minimum, v);
            maximum = std::max(maximum, v);
        }
        sum += v;
        ++count;
    }
    if (count == 0)
        count = 1;
    // A single channel reports a mean of 0, as procedures have always seen it.
    double mean = last > first ? sum / double(count) : 0.0;

    ChannelStatistics s{minimum * factor, maximum * factor, mean * factor};
    for (double *v : {&s.mean, &s.minimum, &s.maximum}) {
        if (slope > 0.0 && *v > threshold)
            *v = *v * ((*v - threshold) * slope);
        *v = std::max(0.0, *v - offset);
    }
    return s;
}

bool isDoseSpike(uint32_t latest, uint32_t before) { return latest > 60000 && before < 58000; }

MergedTimes mergedTimes(double realSum, double liveSum, int sources)
{
    if (sources <= 0)
        return {};
    MergedTimes t{realSum / sources, liveSum / sources, 0.0};
    t.dead = t.real >= t.live ? t.real - t.live : 0.0;
    return t;
}

} // namespace kordel
