#include "driver/qumainit.h"

#include <cctype>
#include <cstdio>
#include <sstream>

#include "base/readtarget.h"
#include "base/strings.h"

namespace drv {

std::optional<std::vector<std::string>> readTxtArray(const std::string &path, int maxLines)
{
    // Only a regular file of a bounded size, never waiting (a FIFO would
    // hold the driver).
    std::string bytes, why;
    if (!base::readReadTarget(path, 1 << 20, bytes, why))
        return std::nullopt;
    std::istringstream in(bytes);
    std::vector<std::string> lines;
    std::string line;
    while (static_cast<int>(lines.size()) < maxLines && std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.size() > 79)
            line.resize(79);
        if (line.size() > 39)
            line.resize(39);
        lines.push_back(line);
        if (line.size() < 2)
            break;
    }
    return lines;
}

namespace {

// A decimal number at the start of text; anything else counts as 0.
int32_t leadingNumber(const std::string &text, size_t pos)
{
    while (pos < text.size() && text[pos] == ' ')
        ++pos;
    bool negative = false;
    if (pos < text.size() && (text[pos] == '-' || text[pos] == '+'))
        negative = text[pos++] == '-';
    int64_t value = 0;
    while (pos < text.size() && std::isdigit(static_cast<unsigned char>(text[pos]))) {
        value = value * 10 + (text[pos++] - '0');
        if (value > 0x7fffffff)
            value = 0x7fffffff;
    }
    return static_cast<int32_t>(negative ? -value : value);
}

struct Fields {
    int32_t f1 = 0, f2 = 384, f3 = 0, f4 = 0;
    char f5 = 0;
    char typeLetter = 0; // the character right after the first comma
    bool hasValue = false;
};

Fields splitFields(const std::string &line)
{
    Fields f;
    size_t eq = line.find_first_of("=:");
    if (eq == std::string::npos)
        return f;
    f.hasValue = true;
    f.f1 = leadingNumber(line, eq + 1);
    size_t c1 = line.find(',', eq + 1);
    if (c1 == std::string::npos)
        return f;
    if (c1 + 1 < line.size())
        f.typeLetter = line[c1 + 1];
    f.f2 = leadingNumber(line, c1 + 1);
    size_t c2 = line.find(',', c1 + 1);
    if (c2 == std::string::npos)
        return f;
    f.f3 = leadingNumber(line, c2 + 1);
    size_t c3 = line.find(',', c2 + 1);
    if (c3 == std::string::npos)
        return f;
    f.f4 = leadingNumber(line, c3 + 1);
    size_t c4 = line.find(',', c3 + 1);
    if (c4 == std::string::npos)
        return f;
    if (c4 + 1 < line.size())
        f.f5 = line[c4 + 1];
    return f;
}

} // namespace

void interpretInitLines(const std::vector<std::string> &lines, InitConfig &cfg)
{
    cfg.lines = static_cast<int>(lines.size());
    for (const std::string &line : lines) {
        if (line.size() < 2)
            continue;
        Fields f = splitFields(line);
        switch (base::upper(line[0])) {
        case 'C':
            cfg.comPort = f.f1;
            cfg.comBaud = f.f2;
            break;
        case 'I':
            break; // timer rate: always 1000 ticks per second
        case 'P': {
            // Only the low five bits of the port number count.
            int n = f.f1 & 0x1f;
            if (!f.hasValue || n == 0)
                break;
            PortDefinition &d = cfg.ports[n];
            d.letter = f.typeLetter == ' ' ? 0 : f.typeLetter;
            d.phys = f.f3;
            d.baud = f.f4;
            d.field5 = f.f5;
            d.initByte = static_cast<uint8_t>(f.f3);
            if (f.f3 != 0 && f.f4 != 0)
                ++cfg.serialPorts;
            break;
        }
        case 'R':
            cfg.probeCards = f.f1;
            break;
        case 'S':
            cfg.shareCom = f.f1;
            break;
        case 'T':
            cfg.minPorts = f.f1;
            break;
        case 'V':
            cfg.extraPorts = f.f1;
            break;
        default:
            break;
        }
    }
}

} // namespace drv
