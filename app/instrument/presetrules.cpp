#include "app/instrument/presetrules.h"

#include <cmath>
#include <cstdio>

#include "app/shell/formplace.h"
#include "base/numtext.h"
#include "base/rounding.h"
#include "include/Qumaint32.h"
#include "include/cardtraits.h"

namespace instrument {

namespace {

void log(int port, const std::string &what)
{
    shell::logEvent("winQUMA32", "PRESET: Port" + std::to_string(port) + what);
}

} // namespace

std::string presetModelName(char letter, char flavour)
{
    const char *name = cards::name(letter, cards::Preset, flavour);
    return name ? name : std::string();
}

bool isMcsMode(int mode) { return mode == 2 || mode == 3 || mode == 5 || mode == 10 || mode == 26; }

bool presetPositionAllowed(char letter, int acquisitionMode, int position)
{
    if (position < 0 || position >= PresetKinds)
        return false;
    if (cards::has(letter, cards::PresetsUpToLiveTime) && position > LiveTime)
        return false;
    if (cards::has(letter, cards::NoMaxChannelPreset) && position == MaxChannel)
        return false;
    if (acquisitionMode == 10)
        return position == NoService || position == NextChannel;
    return position != NextChannel;
}

int presetPositionOfMode(int serviceMode)
{
    switch (serviceMode) {
    case 0:
        return NoService;
    case 1:
        return RealTime;
    case 2:
        return LiveTime;
    case 3:
        return Counts;
    case 5:
        return MaxChannel;
    case 6:
        return NextChannel;
    default:
        return -1;
    }
}

std::vector<int> parsePresetGroup(const std::string &text, int entries)
{
    std::vector<int> out;
    if (text.empty())
        return out;
    size_t from = 0;
    while (from <= text.size()) {
        const size_t comma = text.find(',', from);
        const std::string piece =
            text.substr(from, comma == std::string::npos ? std::string::npos : comma - from);
        int32_t k = 0;
        if (!base::parseInt32(piece, k) || k < 1)
            break;
        if (k <= entries)
            out.push_back(k);
        if (comma == std::string::npos)
            break;
        from = comma + 1;
    }
    return out;
}

std::string portGroupEntry(int port, const std::string &model, bool network,
                           const std::string &addressOrSerial)
{
    char head[160];
    std::snprintf(head, sizeof head, "%-2d-%12s", port, model.c_str());
    return head + std::string(network ? " IP:" : " SN:") + addressOrSerial;
}

void applyPresetSettings(int port, const PresetSettings &s)
{
    const int repeatCount = base::roundToInt32(s.repeatCount);
    // Counts go to the core as whole counts, cut towards zero.
    const int64_t counts = base::truncToInt64(s.value);
    switch (s.kind) {
    case NoService:
        ResetService(port, 0);
        log(port, " Reset Service");
        break;
    case RealTime:
        PresetRealTime(0, port, s.value, repeatCount);
        log(port, " Preset real time:" + base::floatToStr(s.value));
        break;
    case LiveTime:
        PresetLiveTime(0, port, s.value, repeatCount);
        log(port, " Preset live time:" + base::floatToStr(s.value));
        break;
    case Counts:
        PresetCounts(0, port, counts, repeatCount);
        log(port, " Preset counts:" + std::to_string(counts));
        break;
    case MaxChannel:
        PresetMaxCounts(0, port, counts, repeatCount);
        log(port, " Preset maximum count:" + std::to_string(counts));
        break;
    case NextChannel:
        SetServiceMode(0, port, 6);
        log(port, " Next channel");
        break;
    default:
        break;
    }
    if (s.mcs) {
        const int32_t sweeps = base::roundToInt32(s.sweeps);
        PresetSweeps(0, port, sweeps, repeatCount);
        PresetDwellTime(0, port, s.dwellTime);
        log(port,
            " Sweeps:" + std::to_string(sweeps) + " Dwelltime:" + base::floatToStr(s.dwellTime));
    }
    SetService(port, 0, s.save);
    if (s.save == 1)
        log(port, " Save set");
    SetService(port, 1, s.repeatState);
    if (s.repeatState == 1)
        log(port, " Repeat set repetitions:" + std::to_string(repeatCount));
    else if (s.repeatState == 2)
        log(port, " Repeat set infinite");
    SetService(port, 2, s.clear);
    if (s.clear == 1)
        log(port, " Clear set");
    SetService(port, 3, repeatCount);
    SetService(port, 4, repeatCount);
    SetService(port, 5, s.program);
    if (s.program == 1)
        log(port, " Program set:" + s.programName);
    SetProgramName(port, s.programName.c_str());
}

} // namespace instrument
