#include "driver/host.h"

#include <cstdio>

#include "base/datetime.h"
#include "base/paths.h"
#include "platform/clock.h"
#include "platform/registry.h"
#include "platform/ui.h"

namespace drv::host {

namespace {

std::string keyOf(const std::string &section)
{
    return "SOFTWARE\\ostrova\\qumadrv32wdm\\" + section;
}

platform::Registry &machine()
{
    // The settings file is re-read on change, so one object serves the
    // library's whole life.
    static platform::Registry reg(platform::Registry::Hive::LocalMachine);
    return reg;
}

} // namespace

int64_t tickMs() { return platform::clock().monotonicMs(); }

WallTime wallTime()
{
    const double now = platform::clock().now();
    const base::DateParts d = base::decodeDate(now);
    const base::TimeParts t = base::decodeTime(now);
    return {.year = d.year,
            .month = d.month,
            .day = d.day,
            .hour = t.hour,
            .minute = t.minute,
            .second = t.second};
}

std::optional<uint32_t> readDword(const std::string &section, const std::string &name)
{
    return machine().readDword(keyOf(section), name);
}

std::optional<std::string> readString(const std::string &section, const std::string &name)
{
    return machine().readString(keyOf(section), name);
}

bool writeDword(const std::string &section, const std::string &name, uint32_t value)
{
    return machine().writeDword(keyOf(section), name, value);
}

bool writeString(const std::string &section, const std::string &name, const std::string &value)
{
    return machine().writeString(keyOf(section), name, value, true);
}

bool deleteValue(const std::string &section, const std::string &name)
{
    return machine().deleteValue(keyOf(section), name);
}

int messageBox(const std::string &text, const std::string &caption, unsigned flags)
{
    return platform::ui().messageBox(text, caption, flags);
}

std::optional<std::vector<bool>> checkList(const std::string &caption,
                                           const std::vector<std::pair<std::string, bool>> &items,
                                           const std::string &cancelText)
{
    std::vector<platform::CheckItem> boxes;
    for (const auto &[text, checked] : items)
        boxes.push_back({text, checked});
    return platform::ui().checkList(caption, boxes, cancelText);
}

void debugPrint(const std::string &line)
{
    const std::string text = line.substr(0, 255) + "\n";
    std::fwrite(text.data(), 1, text.size(), stderr);
}

std::string programDir() { return base::programDir(); }

std::optional<std::string> findFile(const std::string &relative)
{
    return base::findCaseInsensitive(base::joinPath(base::programDir(), relative));
}

} // namespace drv::host
