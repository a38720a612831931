#include "app/display/windowsettings.h"

#include <algorithm>
#include <cmath>

#include "base/numtext.h"
#include "platform/registry.h"

namespace display {

namespace {

std::string sectionKey()
{
    return "Software\\Vandrel\\winQUMA32\\" + platform::installationSection();
}

platform::Registry &registry()
{
    static platform::Registry reg(platform::Registry::Hive::CurrentUser);
    return reg;
}

std::string percent(double v, double low, double high)
{
    if (!std::isfinite(v))
        v = 0;
    return base::formatFixed(std::clamp(v, low, high), 3);
}

} // namespace

SpecFormValue specFormValue(int window, std::string_view item)
{
    return {sectionKey(), "SpecForm\\Spec" + std::to_string(window) + std::string(item)};
}

std::optional<std::string> readSpecForm(int window, std::string_view item)
{
    const SpecFormValue v = specFormValue(window, item);
    if (auto s = registry().readString(v.key, v.name))
        return s;
    if (auto d = registry().readDword(v.key, v.name))
        return std::to_string(static_cast<int32_t>(*d));
    return std::nullopt;
}

bool writeSpecForm(int window, std::string_view item, const std::string &value)
{
    const SpecFormValue v = specFormValue(window, item);
    return registry().writeString(v.key, v.name, value);
}

int readSpecFormInt(int window, std::string_view item, int def)
{
    int32_t n = 0;
    const auto s = readSpecForm(window, item);
    return s && base::parseInt32(*s, n) ? n : def;
}

bool readSpecFormBool(int window, std::string_view item, bool def)
{
    const auto s = readSpecForm(window, item);
    if (!s)
        return def;
    if (*s == "1" || *s == "True" || *s == "TRUE" || *s == "true")
        return true;
    if (*s == "0" || *s == "False" || *s == "FALSE" || *s == "false")
        return false;
    return def;
}

std::optional<std::string> readSection(std::string_view name)
{
    return registry().readString(sectionKey(), name);
}

bool writeSection(std::string_view name, const std::string &value)
{
    return registry().writeString(sectionKey(), name, value);
}

void writeClosingValues(int n, const ClosingValues &v)
{
    const auto b = [](bool f) { return std::string(f ? "1" : "0"); };
    writeSpecForm(n, "Visible", b(v.visible));
    writeSpecForm(n, "X", percent(v.x, 0, HUGE_VAL));
    writeSpecForm(n, "Y", percent(v.y, 0, HUGE_VAL));
    writeSpecForm(n, "XW", percent(v.w, -HUGE_VAL, 100));
    writeSpecForm(n, "YW", percent(v.h, -HUGE_VAL, 100));
    writeSpecForm(n, "Length", std::to_string(v.length));
    writeSpecForm(n, "Scrollbar", v.scrollBar ? "1" : "0");
    writeSpecForm(n, "Path", v.path);
    writeSpecForm(n, "BGColor", std::to_string(v.bgColor));
    writeSpecForm(n, "RealTime", b(v.realTime));
    writeSpecForm(n, "LiveTime", b(v.liveTime));
    writeSpecForm(n, "MinMaxAvr", b(v.minMaxAvr));
    writeSpecForm(n, "LabelChannel", b(v.labelChannel));
    writeSpecForm(n, "YMode", std::to_string(v.yMode));
    writeSpecForm(n, "WSState", std::to_string(v.wsState));
}

} // namespace display
