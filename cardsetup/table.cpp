#include "cardsetup/table.h"

#include <cstdio>

namespace cardsetup {

State &state()
{
    static State s;
    return s;
}

void clearValues()
{
    for (TParamRecType &p : state().ParamTable)
        p.Values.fill("0");
}

std::optional<int64_t> parseHex(const std::string &text)
{
    if (text.empty() || text.size() > 16)
        return std::nullopt;
    uint64_t v = 0;
    for (const char c : text) {
        int d;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        else if (c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else
            return std::nullopt;
        v = v * 16 + static_cast<uint64_t>(d);
    }
    return static_cast<int64_t>(v);
}

std::string formatHex(int64_t value, int width)
{
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "%0*llX", width < 0 ? 0 : (width > 30 ? 30 : width),
                  static_cast<unsigned long long>(value));
    return buffer;
}

const SetInfo &setInfo(char letter)
{
    static const SetInfo sets[] = {
        {'p', "Change to SETUP Parameter", "ZEMX Parameter Setup", "DefaultPort.txt", true},
        {'s', "Change to RUNTIME Parameters", "RUNTIME Parameter Setup", "DefaultSpec.txt", false},
        {'m', "Change to BOARD Parameter", "BOARD Parameter Setup", "DefaultBoard.txt", false},
        {'r', "Change to REGISTER Parameter ", "REGISTER Parameter Setup", "DefaultRegister.txt",
         false},
    };
    for (const SetInfo &s : sets)
        if (s.letter == letter)
            return s;
    return sets[0];
}

} // namespace cardsetup
