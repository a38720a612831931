// Value getters: a device, spectrum or window value of the core library read
// into a variable (DoGetSpectrumNameGroup, DoGetActualWindowGroup), the
// print preview's double-clicked line, and the handheld spectrometer's clock
// setters. Port and spectrum numbers are range-checked before they reach
// the core (error 31); counts are stored whole, never cut to 24 bits.
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>

#include "base/shortstring.h"
#include "include/Qumacomm32.h"
#include "include/Qumaint32.h"
#include "include/Qumaprn32.h"
#include "interpreter/areas.h"
#include "interpreter/engine.h"
#include "interpreter/handler.h"
#include "interpreter/textops.h"
#include "platform/module.h"

namespace kordel {
namespace {

constexpr int kLastPort = 64;

std::string fmt(const char *format, double v)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, format, v);
    return buf;
}

// 64-bit integer answers of the core are stored from their low 32 bits.
std::string low32(int64_t v) { return std::to_string(static_cast<int32_t>(v)); }

std::string dateTimeText(void (*get)(int32_t, uint16_t *, uint16_t *, uint16_t *, uint16_t *,
                                     uint16_t *, uint16_t *),
                         int32_t spec)
{
    uint16_t d = 0, mo = 0, y = 0, h = 0, mi = 0, s = 0;
    get(spec, &d, &mo, &y, &h, &mi, &s);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.2d.%.2d.%.4d %.2d:%.2d:%.2d", d, mo, y, h, mi, s);
    return buf;
}

std::string textOf(void (*get)(int32_t, char *), int32_t n)
{
    char buf[512] = {};
    get(n, buf);
    buf[sizeof buf - 1] = 0;
    return buf;
}

std::string velkrinText(void (*get)(unsigned char *, int32_t, int32_t), int32_t port)
{
    unsigned char buf[256] = {};
    get(buf, port, port);
    return base::getShortString(buf);
}

bool zemxCard(int32_t port, bool withL)
{
    const char c = GetCardType(port, 0);
    return c == 'E' || c == 'P' || (withL && c == 'L');
}

// What the number of a getter stands for, and so which range it must lie in.
enum class Arg { Port, Spectrum, Window, Task, Index };

struct Getter {
    int mode;
    Arg arg;
    std::string (*value)(int32_t n);
};

// A count of a channel: the whole 32-bit value.
std::string actualMcsValue(int32_t n)
{
    const int32_t k = GetIndex(0, n) & 0xFFFF;
    if (k == 0)
        return "0";
    return std::to_string(static_cast<uint32_t>(GetChannel(0, n, k - 1)));
}

std::string chronometerText(int32_t n)
{
    uint16_t h = 0, m = 0, s = 0;
    GetChronometerTime(n, &h, &m, &s);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.2d:%.2d:%.2d", h, m, s);
    return buf;
}

std::string batchActive(int32_t n) { return innermostTask(n) ? "1" : "0"; }

const Getter kGetters[] = {
    {87, Arg::Port, [](int32_t n) { return low32(GetPulserState(n, 0)); }},
    {184, Arg::Spectrum, [](int32_t n) { return textOf(GetSpectrumName, n); }},
    {185, Arg::Spectrum, [](int32_t n) { return textOf(GetSpectrumComment, n); }},
    {186, Arg::Spectrum, [](int32_t n) { return fmt("%.3f", GetRealTime(0, n)); }},
    {187, Arg::Spectrum, [](int32_t n) { return fmt("%.3f", GetLiveTime(0, n)); }},
    {188, Arg::Spectrum, [](int32_t n) { return std::to_string(GetMCSChannelNumber(n)); }},
    {189, Arg::Spectrum, [](int32_t n) { return textOf(GetSpectrumPath, n); }},
    {190, Arg::Index, chronometerText},
    {191, Arg::Index, [](int32_t n) { return fmt("%.6f", GetDllFloat(n)); }},
    {192, Arg::Index, [](int32_t n) { return std::string(GetDllBoolean(n) ? "1" : "0"); }},
    {193, Arg::Index, [](int32_t n) { return textOf(GetDllString, n); }},
    {194, Arg::Spectrum, actualMcsValue},
    {195, Arg::Port, [](int32_t n) { return low32(GetActualCentroid(n, 0)); }},
    {196, Arg::Port, [](int32_t n) { return fineGainText(GetFineGain(n, 0)); }},
    {197, Arg::Index, [](int32_t n) { return fmt("%.6f", GetDllFloatMaxValue(n)); }},
    {198, Arg::Index, [](int32_t n) { return fmt("%.6f", GetDllFloatPercentageAlarm(n)); }},
    {199, Arg::Port, [](int32_t n) { return low32(GetTimeSinceLastStabilisation(n, 0) / 1000); }},
    {200, Arg::Task, batchActive},
    {201, Arg::Port, [](int32_t n) { return low32(GetHV(n, 0)); }},
    {202, Arg::Port, [](int32_t n) { return low32(GetCoarseGain(n, 0)); }},
    {203, Arg::Port,
     [](int32_t n) { return low32(zemxCard(n, true) ? GetZEMXULD(n, 0) : GetULD(n, 0)); }},
    {204, Arg::Port,
     [](int32_t n) { return low32(zemxCard(n, true) ? GetZEMXLLD(n, 0) : GetLLD(n, 0)); }},
    {205, Arg::Port,
     [](int32_t n) {
         return low32(zemxCard(n, false) ? GetZEMXConversionGain(n, 0) : GetConversionGain(n, 0));
     }},
    {206, Arg::Port,
     [](int32_t n) {
         return low32(zemxCard(n, true) ? GetZEMXNoiseLevel(n, 0) : GetNoiseLevel(n, 0));
     }},
    {207, Arg::Index, [](int32_t n) { return std::to_string(GetCOMError(n)); }},
    {208, Arg::Spectrum, [](int32_t n) { return low32(GetSubSpectrumNumber(0, n)); }},
    {209, Arg::Spectrum, [](int32_t n) { return fmt("%.3f", GetDeadTime(0, n)); }},
    {210, Arg::Port, [](int32_t n) { return std::to_string(AcquisitionStatus(n, n)); }},
    {211, Arg::Spectrum, [](int32_t n) { return std::to_string(GetSpectrumLength(0, n)); }},
    {212, Arg::Port, [](int32_t n) { return std::to_string(GetServiceMode(n, 0)); }},
    {213, Arg::Port, [](int32_t n) { return fmt("%.3f", GetPresetTime(n, 0)); }},
    {214, Arg::Port, [](int32_t n) { return std::to_string(GetAcquisitionMode(n, 0)); }},
    {215, Arg::Port, [](int32_t n) { return velkrinText(GetVelkrinMeasurementStart, n); }},
    {216, Arg::Port, [](int32_t n) { return velkrinText(GetVelkrinDailyMeasurementStart, n); }},
    {217, Arg::Port, [](int32_t n) { return velkrinText(GetVelkrinSystemTime, n); }},
    {218, Arg::Port, [](int32_t n) { return low32(GetVelkrinNumberOfRuns(n, 0)); }},
    {219, Arg::Spectrum, [](int32_t n) { return dateTimeText(GetStartDateTime, n); }},
    {220, Arg::Spectrum, [](int32_t n) { return dateTimeText(GetStopDateTime, n); }},
    {221, Arg::Window,
     [](int32_t n) {
         const double c = std::trunc(GetCursorPosition(n));
         return std::isfinite(c) && std::fabs(c) < 2e9 ? std::to_string(static_cast<int32_t>(c))
                                                       : std::string("0");
     }},
    {222, Arg::Port, [](int32_t n) { return fmt("%.4f", GetDwellTime(n, 0)); }},
    {223, Arg::Port, [](int32_t n) { return fmt("%.4f", GetShapingTime(n, 0)); }},
    {224, Arg::Port, [](int32_t n) { return fmt("%.4f", GetBaseLineLength(n, 0)); }},
    {225, Arg::Port, [](int32_t n) { return fmt("%.4f", GetTopLength(n, 0)); }},
    {226, Arg::Spectrum,
     [](int32_t n) { return std::to_string(GetActualSubSpectrumNumber(0, n)); }},
    {227, Arg::Port, [](int32_t n) { return fmt("%.4f", GetPZExternal(n, 0)); }},
    {228, Arg::Port, [](int32_t n) { return low32(GetMCSAuxSpectrum(n, n)); }},
    {229, Arg::Port, [](int32_t n) { return low32(GetMarnoqVersion(n, n)); }},
    {230, Arg::Port, [](int32_t n) { return fmt("%.1f", GetZEMXTemperature(n, n)); }},
    {231, Arg::Port, [](int32_t n) { return low32(GetHVRealValue(n, 0)); }},
    {232, Arg::Port, [](int32_t n) { return low32(GetOffset(n, 0)); }},
    {233, Arg::Port, [](int32_t n) { return fmt("%.4f", GetCompensationAmplitude(n, 0)); }},
    {234, Arg::Port, [](int32_t n) { return fmt("%.4f", GetCompensationDecay(n, 0)); }},
    {235, Arg::Port, [](int32_t n) { return low32(GetCoincTriggerPolarity(n, 0)); }},
    {236, Arg::Port, [](int32_t n) { return fmt("%.1f", GetDeviceTemperature(n)); }},
    {237, Arg::Port, [](int32_t n) { return low32(GetFastCounts(n)); }},
    {238, Arg::Port, [](int32_t n) { return low32(GetSlowCounts(n)); }},
    {239, Arg::Port,
     [](int32_t n) {
         const char c = GetCardType(n, 0);
         return std::string(1, c ? c : ' ');
     }},
    {267, Arg::Port, [](int32_t n) { return low32(GetSweeps(n, 0)); }},
};

bool inRange(Arg arg, int32_t n)
{
    switch (arg) {
    case Arg::Port:
        return n >= 0 && n <= kLastPort;
    case Arg::Spectrum:
        return n >= 1 && n <= kLastPort;
    case Arg::Window:
        return n >= 0 && n <= kLastPort;
    case Arg::Task:
        return n >= 0 && n < kPorts;
    case Arg::Index:
        return true; // the core checks its own tables
    }
    return false;
}

// DoGetSpectrumNameGroup variable number
void doGetSpectrumNameGroup(KordelTask &task, const std::string &args, bool &handled, int mode, int)
{
    handled = true;
    const Getter *getter = nullptr;
    for (const Getter &g : kGetters)
        if (g.mode == mode)
            getter = &g;
    if (!getter)
        return raiseNotBuilt(task);
    std::string name;
    int32_t n = 0;
    if (scanArguments(args, "%s %d", {&name, &n}) < 2)
        return setTaskError(task, 21, args);
    if (!inRange(getter->arg, n))
        return setTaskError(task, 31, std::to_string(n));
    std::string value;
    {
        BlockingCall blocking(task);
        value = getter->value(n);
    }
    if (!writeResult(task, name, value))
        return;
    nextLine(task);
}

// DoGetActualWindowGroup variable
void doGetActualWindowGroup(KordelTask &task, const std::string &args, bool &handled, int mode, int)
{
    handled = true;
    std::string name;
    if (scanArguments(args, "%s", {&name}) < 1)
        return setTaskError(task, 21, args);
    int32_t value = 0;
    switch (mode) {
    case 170:
        value = GetActualWindow();
        break;
    case 171:
        value = GetGPSMode();
        break;
    case 172:
        value = GetWindowSpectrumNumber(GetActualWindow());
        break;
    case 173:
        value = GetActualPort();
        break;
    default:
        return raiseNotBuilt(task);
    }
    if (!writeResult(task, name, std::to_string(value)))
        return;
    nextLine(task);
}

// The print module links this library, so its entry is bound by name.
int32_t dblClickString(std::string &text)
{
    static const std::unique_ptr<platform::Module> module = platform::Module::load("Qumaprn32");
    const auto get = module ? QUMA_ENTRY(*module, GetDBLClickString) : nullptr;
    if (!get)
        return 0;
    char buf[512] = {};
    const int32_t r = get(buf);
    buf[sizeof buf - 1] = 0;
    text = buf;
    return r;
}

// GetDblClickString text number
void doGetDblClickString(KordelTask &task, const std::string &args, bool &handled, int, int)
{
    handled = true;
    std::string textName, numberName;
    if (scanArguments(args, "%s %s", {&textName, &numberName}) < 2)
        return setTaskError(task, 21, args);
    std::string text;
    const int32_t r = dblClickString(text);
    if (!writeResult(task, textName, text) || !writeResult(task, numberName, std::to_string(r)))
        return;
    nextLine(task);
}

// Two digits of a date or time text at a position, -1 when they are no number.
int part(const std::string &s, size_t at, size_t count)
{
    int v = 0;
    for (size_t i = at; i < at + count; ++i) {
        if (s[i] < '0' || s[i] > '9')
            return -1;
        v = v * 10 + (s[i] - '0');
    }
    return v;
}

// DoSetVelkrinMeasurementStartGroup port dd.mm.yyyy hh:mm:ss
void doSetVelkrinMeasurementStartGroup(KordelTask &task, const std::string &args, bool &handled,
                                       int mode, int)
{
    handled = true;
    int32_t port = 0;
    std::string date, time;
    if (scanArguments(args, "%d %s %s", {&port, &date, &time}) < 3)
        return setTaskError(task, 21, args);
    if (date.size() != 10)
        return setTaskError(task, 21, date);
    if (time.size() != 8)
        return setTaskError(task, 21, time);
    if (port < 0 || port > kLastPort)
        return setTaskError(task, 31, std::to_string(port));
    const int v[6] = {part(date, 6, 4), part(date, 3, 2), part(date, 0, 2),
                      part(time, 0, 2), part(time, 3, 2), part(time, 6, 2)};
    // A part that is no number would set the instrument's clock to all zeros:
    // refused instead.
    bool zero = true;
    for (int x : v) {
        if (x < 0)
            return setTaskError(task, 21, args);
        zero = zero && x == 0;
    }
    if (zero)
        return setTaskError(task, 21, args);
    switch (mode) {
    case 520:
        SetVelkrinMeasurementStart(port, 0, v[0], v[1], v[2], v[3], v[4], v[5]);
        break;
    case 521:
        SetVelkrinDailyMeasurementStart(port, 0, v[0], v[1], v[2], v[3], v[4], v[5]);
        break;
    case 522:
        SetVelkrinSystemTime(port, 0, v[0], v[1], v[2], v[3], v[4], v[5]);
        break;
    default:
        return raiseNotBuilt(task);
    }
    nextLine(task);
}

constexpr HandlerRow kGetterHandlers[] = {
    {"DoGetSpectrumNameGroup", doGetSpectrumNameGroup},
    {"DoGetActualWindowGroup", doGetActualWindowGroup},
    {"DoGetDblClickString", doGetDblClickString},
    {"DoSetVelkrinMeasurementStartGroup", doSetVelkrinMeasurementStartGroup},
};

} // namespace

void registerGetterCommands() { registerHandlers(kGetterHandlers); }

} // namespace kordel
