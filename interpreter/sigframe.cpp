#include "interpreter/sigframe.h"

#include <cstdint>
#include <cstdio>
#include <optional>
#include <vector>

#include "base/numtext.h"
#include "base/strings.h"
#include "platform/trace.h"

namespace kordel {

namespace {

enum class Params { Axis, AxisValue, AxisSignal, AxisWord, Current, Output, None };

struct Word {
    const char *name;
    uint16_t value;
};

struct SigCommand {
    const char *word;
    uint16_t code;
    Params params;
    std::vector<Word> words; // the words of AxisWord and Current
};

const std::vector<SigCommand> &commands()
{
    static const std::vector<SigCommand> table = {
        {"INITDRIVE", 0x0004, Params::Axis, {}},
        {"CLRERROR", 0x001B, Params::Axis, {}},
        {"CONT", 0x001C, Params::Axis, {}},
        {"STOP_AXIS", 0x000C, Params::Axis, {}},
        {"GETSTATE", 0x0052, Params::Axis, {}},
        {"GETSIG", 0x0055, Params::Axis, {}},
        {"MOVE", 0x000A, Params::AxisValue, {}},
        {"POS", 0x0009, Params::AxisValue, {}},
        {"VEL", 0x000B, Params::AxisValue, {}},
        {"SETPOS", 0x0005, Params::AxisValue, {}},
        {"SETVEL_START", 0x000F, Params::AxisValue, {}},
        {"RAMP_LIN", 0x0018, Params::AxisValue, {}},
        {"RAMP_EXP", 0x0019, Params::AxisValue, {}},
        {"RAMP_SIN", 0x001A, Params::AxisValue, {}},
        {"REFPOS_LIMP", 0x0006, Params::AxisValue, {}},
        {"REFPOS_LIMN", 0x0007, Params::AxisValue, {}},
        {"REFPOS_REF", 0x0008, Params::AxisValue, {}},
        {"CLRSIG_SR", 0x001D, Params::AxisSignal, {}},
        {"ENSIG", 0x001E, Params::AxisSignal, {}},
        {"SETSIG_ACTIV_H",
         0x0017,
         Params::AxisWord,
         {{"LIMP", 1}, {"LIMN", 2}, {"REF", 4}, {"TRIG", 0x10}, {"ALL", 0x17}}},
        {"SETHARDWARE",
         0x0026,
         Params::AxisWord,
         {{"PULSON", 1},
          {"PULSOFF", 2},
          {"AMPON", 3},
          {"AMPOFF", 4},
          {"DIRINVERT", 5},
          {"DIRNORMAL", 6}}},
        {"SETMODE", 0x0010, Params::AxisWord, {{"PTP", 1}, {"VELOCITY", 2}, {"POS_DRAG", 3}}},
        {"GETPOS", 0x0050, Params::AxisWord, {{"ACTUAL", 0x1000}, {"TARGET", 0x2000}}},
        {"SETCURRENT", 0x000D, Params::Current, {{"STAND", 8}, {"ACCEL", 1}, {"CONSTANT", 2}}},
        {"GETERROR", 0x005F, Params::None, {}},
        {"WRITE_OUTPUT", 0x001F, Params::Output, {}},
    };
    return table;
}

// Signal names in the order they are tried; the first contained wins.
constexpr Word kSignals[] = {
    {"SWLIMP", 0x0020}, {"SWLIMN", 0x0040},  {"SWSTOP", 0x0080}, {"MOTORTEMP", 0x1000},
    {"LIMP", 0x0001},   {"LIMN", 0x0002},    {"REF", 0x0004},    {"STOP", 0x0008},
    {"TRIG", 0x0010},   {"DRAGERR", 0x0100}, {"ENCERR", 0x0200}, {"AMPNOTREADY", 0x0400},
    {"TEMP", 0x0800},   {"ALL", 0xFFFF},
};

using base::upper;

std::vector<std::string> words(const std::string &s)
{
    std::vector<std::string> w;
    size_t at = 0;
    while (at < s.size()) {
        while (at < s.size() && s[at] == ' ')
            ++at;
        const size_t end = std::min(s.find(' ', at), s.size());
        if (end > at)
            w.push_back(s.substr(at, end - at));
        at = end;
    }
    return w;
}

// X (any case) and the axis number 1..10.
std::optional<int> axis(const std::string &item)
{
    int32_t n = 0;
    if (item.size() < 2 || (item[0] != 'X' && item[0] != 'x'))
        return std::nullopt;
    for (size_t i = 1; i < item.size(); ++i)
        if (item[i] < '0' || item[i] > '9')
            return std::nullopt;
    if (!base::parseInt32(std::string_view(item).substr(1), n) || n < 1 || n > 10)
        return std::nullopt;
    return n;
}

std::optional<int64_t> number(const std::string &item, int64_t lo, int64_t hi)
{
    int64_t v = 0;
    if (!base::parseInt(item, v) || v < lo || v > hi)
        return std::nullopt;
    return v;
}

std::optional<uint16_t> wordOf(const std::vector<Word> &list, const std::string &item)
{
    const std::string u = upper(item);
    for (const Word &w : list)
        if (u == w.name)
            return w.value;
    return std::nullopt;
}

std::optional<uint16_t> signalOf(const std::string &item)
{
    const std::string u = upper(item.substr(0, 80));
    for (const Word &w : kSignals)
        if (u.find(w.name) != std::string::npos)
            return w.value;
    return std::nullopt;
}

std::string frame(uint16_t code, int axisNo, const std::string &data)
{
    char head[32];
    std::snprintf(head, sizeof head, "%04X780%1d", code, axisNo - 1);
    return head + data;
}

std::string hex(uint64_t v, int width) { return base::hexUpper(v, width); }

std::optional<std::string> build(const SigCommand &c, const std::vector<std::string> &p)
{
    constexpr int64_t kI32Min = INT32_MIN, kI32Max = INT32_MAX;
    switch (c.params) {
    case Params::None:
        return std::string("005F000000000000");
    case Params::Axis: {
        if (p.size() != 1)
            return std::nullopt;
        const auto a = axis(p[0]);
        if (!a)
            return std::nullopt;
        return frame(c.code, *a, "00000000");
    }
    case Params::AxisValue: {
        if (p.size() < 2)
            return std::nullopt;
        const auto a = axis(p[0]);
        const auto v = number(p[1], kI32Min, kI32Max);
        if (!a || !v)
            return std::nullopt;
        return frame(c.code, *a, hex(static_cast<uint32_t>(static_cast<int32_t>(*v)), 8));
    }
    case Params::AxisSignal:
    case Params::AxisWord: {
        if (p.size() < 2)
            return std::nullopt;
        const auto a = axis(p[0]);
        const auto w = c.params == Params::AxisSignal ? signalOf(p[1]) : wordOf(c.words, p[1]);
        if (!a || !w)
            return std::nullopt;
        return frame(c.code, *a, hex(*w, 4) + "0000");
    }
    case Params::Current: {
        if (p.size() < 3)
            return std::nullopt;
        const auto a = axis(p[0]);
        const auto current = number(p[1], 0, 0xFFFF);
        const auto w = wordOf(c.words, p[2]);
        if (!a || !current || !w)
            return std::nullopt;
        return frame(c.code, *a, hex(uint64_t(*current), 4) + hex(*w, 4));
    }
    case Params::Output: {
        if (p.size() < 4)
            return std::nullopt;
        const auto a = number(p[0], 0, 1);
        const auto b = number(p[1], 0, 0xFF);
        const auto d = number(p[3], 0, 0xFFFF);
        if (!a || !b || !d)
            return std::nullopt;
        return "001F" + hex(uint64_t(*a), 4) + hex(uint64_t(*b), 2) +
               (upper(p[2]) == "BOOL" ? "00" : "02") + hex(uint64_t(*d), 4);
    }
    }
    return std::nullopt;
}

} // namespace

bool buildSIGFrame(std::string &text, size_t maxLen)
{
    std::vector<std::string> w = words(text);
    if (w.empty())
        return false;
    const std::string command = w[0];
    std::string param = w.size() > 1 ? w[1] : std::string();
    for (char &c : param)
        if (c == ',')
            c = ' ';
    text = command;
    platform::SendDebugMessage("Cmd=" + command + " Par=" + param);
    const std::string u = upper(command);
    for (const SigCommand &c : commands()) {
        if (u != c.word)
            continue;
        const std::optional<std::string> f = build(c, words(param));
        if (c.params == Params::Axis && std::string_view(c.word) == "INITDRIVE")
            platform::SendDebugMessage(std::string("Res=") + (f ? "1" : "0"));
        if (!f)
            return false;
        text = f->substr(0, maxLen);
        return true;
    }
    return !command.empty() && command[0] == '#';
}

} // namespace kordel
