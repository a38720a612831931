#include "app/display/ratealarm.h"

#include <algorithm>
#include <filesystem>

#include "base/numtext.h"
#include "base/paths.h"
#include "base/strings.h"

namespace display {

std::optional<std::string> RateAlarm::soundFile(const std::string &name) const
{
    // A name below the configuration directory: no absolute path, no "..".
    const std::string rel = base::toSlashes(name);
    if (rel.empty() || rel.front() == '/')
        return std::nullopt;
    for (const auto &part : std::filesystem::path(rel))
        if (part == "..")
            return std::nullopt;
    const auto found = base::findCaseInsensitive(base::joinPath(configDir_, rel));
    if (!found || !std::filesystem::is_regular_file(*found))
        return std::nullopt;
    return found;
}

RateAlarm::RateAlarm(int window, std::string configDir, ProcedureQueue &queue, AlarmSound &sound)
    : window_(window), configDir_(std::move(configDir)), queue_(queue), sound_(sound)
{
}

std::optional<std::string> RateAlarm::procedureFile(const std::string &name) const
{
    if (name.empty() || name.size() > 200 || name.front() == '-' || name.front() == '@' ||
        name.front() == '.')
        return std::nullopt;
    for (unsigned char c : name)
        if (c <= ' ' || c == '/' || c == '\\' || c == '"' || c == '\'' || c == ':' || c == 0x7F)
            return std::nullopt;
    if (!base::endsWithNoCase(name, ".KDB"))
        return std::nullopt;
    const auto found = base::findCaseInsensitive(base::joinPath(configDir_, name));
    if (!found || !std::filesystem::is_regular_file(*found))
        return std::nullopt;
    return found;
}

void RateAlarm::queueProcedure(const std::string &name, double rate)
{
    if (!procedureFile(name))
        return;
    queue_.append(name + " -p=63 " + std::to_string(window_) + " " +
                  base::formatFloat("0.000E+00", rate));
}

void RateAlarm::update(double rate, const AlarmSettings &s,
                       const std::function<AlarmFiles()> &files)
{
    if (!s.alarmOn) {
        led_ = Led::Off;
        sound_.stop();
        return;
    }
    if (rate >= s.threshold) {
        lowRateCount_ = 0;
        if (!active_) {
            active_ = true;
            queueProcedure(files().onFile, rate);
        }
        led_ = Led::Red;
        if (s.soundOn) {
            if (!sound_.loopPlaying())
                if (const auto wav = soundFile(s.waveFile))
                    sound_.playLoop(*wav, 2.0);
        } else {
            sound_.stop();
        }
        return;
    }
    if (rate < 1 && ++lowRateCount_ <= 4)
        return;
    if (active_) {
        active_ = false;
        lowRateCount_ = 0;
        queueProcedure(files().offFile, rate);
    }
    led_ = Led::Green;
    if (s.soundOn)
        sound_.stop();
}

} // namespace display
