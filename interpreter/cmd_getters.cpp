// Value getters: a device, spectrum or window value of the core library read
// into a variable (DoGetSpectrumNameGroup, DoGetActualWindowGroup), the
// print preview's double-clicked line, and the handheld spectrometer's clock
// setters. Port and spectrum numbers are range-checked before they reach
// the core (error 31); counts are stored whole, never cut to 24 bits.
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>

#include "base/numtext.h"
#include "base/shortstring.h"
#include "include/Qumacomm32.h"
#include "include/Qumaint32.h"
#include "include/Qumaprn32.h"
#include "include/cardtraits.h"
#include "include/qumalimits.h"
#include "interpreter/cmd_getters.h"
#include "interpreter/engine.h"
#include "interpreter/handler.h"
#include "interpreter/textops.h"
#include "platform/module.h"

namespace kordel {
namespace getters {


std::string fmt(const char *format, double v)
{
    char buf[64];
    base::cSnprintf(buf, sizeof buf, format, v);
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

// Whether the port's card type has the trait (the digital cards' levels).
bool cardHas(int32_t port, cards::Trait trait) { return cards::has(GetCardType(port, 0), trait); }

// What the number of a getter stands for, and so which range it must lie in.
enum class Arg { Port, Spectrum, Window, Task, Index };

using M = GetSpectrumNameMode;

struct Getter {
    GetSpectrumNameMode mode;
    Arg arg;
    std::string (*value)(int32_t n);
};

// A count of a channel: the whole signed 32-bit value.
std::string actualMcsValue(int32_t n)
{
    const int32_t k = GetIndex(0, n) & 0xFFFF;
    if (k == 0)
        return "0";
    return std::to_string(GetChannel(0, n, k - 1));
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
    {M::GetPulser, Arg::Port, [](int32_t n) { return low32(GetPulserState(n, 0)); }},
    {M::GetSpectrumName, Arg::Spectrum, [](int32_t n) { return textOf(GetSpectrumName, n); }},
    {M::GetSpectrumComment, Arg::Spectrum, [](int32_t n) { return textOf(GetSpectrumComment, n); }},
    {M::GetRealtime, Arg::Spectrum, [](int32_t n) { return fmt("%.3f", GetRealTime(0, n)); }},
    {M::GetLivetime, Arg::Spectrum, [](int32_t n) { return fmt("%.3f", GetLiveTime(0, n)); }},
    {M::GetMCSChannelNumber, Arg::Spectrum,
     [](int32_t n) { return std::to_string(GetMCSChannelNumber(n)); }},
    {M::GetSpectrumPath, Arg::Spectrum, [](int32_t n) { return textOf(GetSpectrumPath, n); }},
    {M::GetChronometerTime, Arg::Index, chronometerText},
    {M::GetDLLFloat, Arg::Index, [](int32_t n) { return fmt("%.6f", GetDllFloat(n)); }},
    {M::GetDLLBoolean, Arg::Index,
     [](int32_t n) { return std::string(GetDllBoolean(n) ? "1" : "0"); }},
    {M::GetDLLString, Arg::Index, [](int32_t n) { return textOf(GetDllString, n); }},
    {M::GetActualMCSValue, Arg::Spectrum, actualMcsValue},
    {M::CheckStabil, Arg::Port, [](int32_t n) { return low32(GetActualCentroid(n, 0)); }},
    {M::GetFineGain, Arg::Port, [](int32_t n) { return fineGainText(GetFineGain(n, 0)); }},
    {M::GetDllFloatMaxValue, Arg::Index,
     [](int32_t n) { return fmt("%.6f", GetDllFloatMaxValue(n)); }},
    {M::GetDllFloatPercentageAlarm, Arg::Index,
     [](int32_t n) { return fmt("%.6f", GetDllFloatPercentageAlarm(n)); }},
    {M::GetTimeSinceLastStabilisation, Arg::Port,
     [](int32_t n) { return low32(GetTimeSinceLastStabilisation(n, 0) / 1000); }},
    {M::CheckBatchActive, Arg::Task, batchActive},
    {M::GetHV, Arg::Port, [](int32_t n) { return low32(GetHV(n, 0)); }},
    {M::GetCoarseGain, Arg::Port, [](int32_t n) { return low32(GetCoarseGain(n, 0)); }},
    {M::GetULD, Arg::Port,
     [](int32_t n) {
         return low32(cardHas(n, cards::ZemxDiscriminators) ? GetZEMXULD(n, 0) : GetULD(n, 0));
     }},
    {M::GetLLD, Arg::Port,
     [](int32_t n) {
         return low32(cardHas(n, cards::ZemxDiscriminators) ? GetZEMXLLD(n, 0) : GetLLD(n, 0));
     }},
    {M::GetConversionGain, Arg::Port,
     [](int32_t n) {
         return low32(cardHas(n, cards::ZemxConversionGain) ? GetZEMXConversionGain(n, 0)
                                                            : GetConversionGain(n, 0));
     }},
    {M::GetNoiseLevel, Arg::Port,
     [](int32_t n) {
         return low32(cardHas(n, cards::ZemxDiscriminators) ? GetZEMXNoiseLevel(n, 0)
                                                            : GetNoiseLevel(n, 0));
     }},
    {M::GetCOMError, Arg::Index, [](int32_t n) { return std::to_string(GetCOMError(n)); }},
    {M::GetSubSpectrumNumber, Arg::Spectrum,
     [](int32_t n) { return low32(GetSubSpectrumNumber(0, n)); }},
    {M::GetDeadTime, Arg::Spectrum, [](int32_t n) { return fmt("%.3f", GetDeadTime(0, n)); }},
    {M::AcquisitionStatus, Arg::Port,
     [](int32_t n) { return std::to_string(AcquisitionStatus(n, n)); }},
    {M::GetSpectrumLength, Arg::Spectrum,
     [](int32_t n) { return std::to_string(GetSpectrumLength(0, n)); }},
    {M::GetServiceMode, Arg::Port, [](int32_t n) { return std::to_string(GetServiceMode(n, 0)); }},
    {M::GetPresetTime, Arg::Port, [](int32_t n) { return fmt("%.3f", GetPresetTime(n, 0)); }},
    {M::GetAcquisitionMode, Arg::Port,
     [](int32_t n) { return std::to_string(GetAcquisitionMode(n, 0)); }},
    {M::GetVelkrinMeasurementStart, Arg::Port,
     [](int32_t n) { return velkrinText(GetVelkrinMeasurementStart, n); }},
    {M::GetVelkrinDailyMeasurementStart, Arg::Port,
     [](int32_t n) { return velkrinText(GetVelkrinDailyMeasurementStart, n); }},
    {M::GetVelkrinSystemTime, Arg::Port,
     [](int32_t n) { return velkrinText(GetVelkrinSystemTime, n); }},
    {M::GetVelkrinNumberOfRuns, Arg::Port,
     [](int32_t n) { return low32(GetVelkrinNumberOfRuns(n, 0)); }},
    {M::GetStartDateTime, Arg::Spectrum,
     [](int32_t n) { return dateTimeText(GetStartDateTime, n); }},
    {M::GetStopDateTime, Arg::Spectrum, [](int32_t n) { return dateTimeText(GetStopDateTime, n); }},
    {M::GetCursorPosition, Arg::Window,
     [](int32_t n) {
         const double c = std::trunc(GetCursorPosition(n));
         return std::isfinite(c) && std::fabs(c) < 2e9 ? std::to_string(static_cast<int32_t>(c))
                                                       : std::string("0");
     }},
    {M::GetDwellTime, Arg::Port, [](int32_t n) { return fmt("%.4f", GetDwellTime(n, 0)); }},
    {M::GetShapingTime, Arg::Port, [](int32_t n) { return fmt("%.4f", GetShapingTime(n, 0)); }},
    {M::GetBaseLineLength, Arg::Port,
     [](int32_t n) { return fmt("%.4f", GetBaseLineLength(n, 0)); }},
    {M::GetTopLength, Arg::Port, [](int32_t n) { return fmt("%.4f", GetTopLength(n, 0)); }},
    {M::GetActualSubSpectrumNumber, Arg::Spectrum,
     [](int32_t n) { return std::to_string(GetActualSubSpectrumNumber(0, n)); }},
    {M::GetPZExternal, Arg::Port, [](int32_t n) { return fmt("%.4f", GetPZExternal(n, 0)); }},
    {M::GetMCSAuxSpectrum, Arg::Port, [](int32_t n) { return low32(GetMCSAuxSpectrum(n, n)); }},
    {M::GetMarnoqVersion, Arg::Port, [](int32_t n) { return low32(GetMarnoqVersion(n, n)); }},
    {M::GetZEMXTemperature, Arg::Port,
     [](int32_t n) { return fmt("%.1f", GetZEMXTemperature(n, n)); }},
    {M::GetHVRealValue, Arg::Port, [](int32_t n) { return low32(GetHVRealValue(n, 0)); }},
    {M::GetOffset, Arg::Port, [](int32_t n) { return low32(GetOffset(n, 0)); }},
    {M::GetCompensationAmplitude, Arg::Port,
     [](int32_t n) { return fmt("%.4f", GetCompensationAmplitude(n, 0)); }},
    {M::GetCompensationDecay, Arg::Port,
     [](int32_t n) { return fmt("%.4f", GetCompensationDecay(n, 0)); }},
    {M::GetTriggerPolarity, Arg::Port,
     [](int32_t n) { return low32(GetCoincTriggerPolarity(n, 0)); }},
    {M::GetPantrixTemperature, Arg::Port,
     [](int32_t n) { return fmt("%.1f", GetDeviceTemperature(n)); }},
    {M::GetFastCounts, Arg::Port, [](int32_t n) { return low32(GetFastCounts(n)); }},
    {M::GetSlowCounts, Arg::Port, [](int32_t n) { return low32(GetSlowCounts(n)); }},
    {M::GetDeviceType, Arg::Port,
     [](int32_t n) {
         const char c = GetCardType(n, 0);
         return std::string(1, c ? c : ' ');
     }},
    {M::GetSweeps, Arg::Port, [](int32_t n) { return low32(GetSweeps(n, 0)); }},
};

bool inRange(Arg arg, int32_t n)
{
    switch (arg) {
    case Arg::Port:
        return limits::isSlot(n);
    case Arg::Spectrum:
        return limits::isSpectrum(n);
    case Arg::Window:
        return limits::isWindow(n);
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
        if (g.mode == GetSpectrumNameMode(mode))
            getter = &g;
    if (!getter)
        return raiseNotBuilt(task);
    ArgumentReader arg(args);
    const std::string name = arg.checkString();
    const int32_t n = arg.checkInteger();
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
    ArgumentReader arg(args);
    const std::string name = arg.checkString();
    int32_t value = 0;
    switch (GetActualWindowMode(mode)) {
    case GetActualWindowMode::GetActualWindow:
        value = GetActualWindow();
        break;
    case GetActualWindowMode::GetGPSMode:
        value = GetGPSMode();
        break;
    case GetActualWindowMode::GetActualSpectrum:
        value = GetWindowSpectrumNumber(GetActualWindow());
        break;
    case GetActualWindowMode::GetActualPort:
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
    ArgumentReader arg(args);
    const std::string textName = arg.checkString();
    const std::string numberName = arg.checkString();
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
    ArgumentReader arg(args);
    const int32_t port = arg.checkInteger();
    const std::string date = arg.checkString();
    const std::string time = arg.checkString();
    if (date.size() != 10)
        return setTaskError(task, 21, date);
    if (time.size() != 8)
        return setTaskError(task, 21, time);
    if (!limits::isSlot(port))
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
    switch (SetVelkrinMeasurementStartMode(mode)) {
    case SetVelkrinMeasurementStartMode::SetVelkrinMeasurementStart:
        SetVelkrinMeasurementStart(port, 0, v[0], v[1], v[2], v[3], v[4], v[5]);
        break;
    case SetVelkrinMeasurementStartMode::SetVelkrinDailyMeasurementStart:
        SetVelkrinDailyMeasurementStart(port, 0, v[0], v[1], v[2], v[3], v[4], v[5]);
        break;
    case SetVelkrinMeasurementStartMode::SetVelkrinSystemTime:
        SetVelkrinSystemTime(port, 0, v[0], v[1], v[2], v[3], v[4], v[5]);
        break;
    default:
        return raiseNotBuilt(task);
    }
    nextLine(task);
}

} // namespace getters

} // namespace kordel
