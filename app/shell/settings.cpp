#include "app/shell/settings.h"

#include "base/numtext.h"

namespace shell {

Settings::Settings(std::string section)
    : registry(platform::Registry::Hive::CurrentUser),
      path("Software\\Vandrel\\winQUMA32\\" + section)
{
}

std::string Settings::readString(const std::string &name, const std::string &fallback) const
{
    if (auto s = registry.readString(path, name))
        return *s;
    if (auto d = registry.readDword(path, name))
        return std::to_string(static_cast<int32_t>(*d));
    return fallback;
}

int64_t Settings::readInteger(const std::string &name, int64_t fallback) const
{
    if (auto d = registry.readDword(path, name))
        return static_cast<int32_t>(*d);
    if (auto s = registry.readString(path, name)) {
        int64_t v = 0;
        if (base::parseInt(*s, v))
            return v;
    }
    return fallback;
}

bool Settings::readBool(const std::string &name, bool fallback) const
{
    return readInteger(name, fallback ? 1 : 0) != 0;
}

double Settings::readNumber(const std::string &name, double fallback) const
{
    auto s = registry.readString(path, name);
    if (!s) {
        if (auto d = registry.readDword(path, name))
            return static_cast<int32_t>(*d);
        return fallback;
    }
    std::string text = *s;
    for (char &c : text)
        if (c == ',')
            c = '.';
    double v = 0;
    return base::parseDouble(text, v) ? v : fallback;
}

bool Settings::writeString(const std::string &name, const std::string &value)
{
    return registry.writeString(path, name, value);
}

bool Settings::writeInteger(const std::string &name, int64_t value)
{
    return registry.writeDword(path, name, static_cast<uint32_t>(value));
}

bool Settings::writeBool(const std::string &name, bool value)
{
    return writeInteger(name, value ? 1 : 0);
}

bool Settings::createKey() { return registry.createKey(path); }

std::string windowValue(int window, const char *suffix)
{
    return "SpecForm\\Spec" + std::to_string(window) + suffix;
}

} // namespace shell
