#pragma once
// The main program's settings: the current user's key
// "Software\Vandrel\winQUMA32" with the installation's section below it.
#include <cstdint>
#include <string>

#include "platform/registry.h"

namespace shell {

class Settings {
public:
    explicit Settings(std::string section);
    const std::string &key() const { return path; }

    std::string readString(const std::string &name, const std::string &fallback) const;
    // Integers and Booleans are DWORDs; a number written as text is read too.
    int64_t readInteger(const std::string &name, int64_t fallback) const;
    bool readBool(const std::string &name, bool fallback) const;
    // A number stored as text, with a decimal point or comma; an unreadable
    // text gives the fallback.
    double readNumber(const std::string &name, double fallback) const;

    bool writeString(const std::string &name, const std::string &value);
    bool writeInteger(const std::string &name, int64_t value);
    bool writeBool(const std::string &name, bool value);
    bool createKey();

private:
    platform::Registry registry;
    std::string path;
};

// The name of a per-window value: "SpecForm\Spec" + window number + suffix.
std::string windowValue(int window, const char *suffix);

} // namespace shell
