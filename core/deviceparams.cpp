// Device-parameter exports: the wrappers generated from QUMA_DEVICE_WRAPPERS
// and the hand-written ones whose behaviour is more than one command.
#include "core/deviceparams.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "base/numtext.h"
#include "core/acquisition.h"
#include "include/swiwords.h"

namespace core::devparams {

int64_t scaledToRegister(double value, double factor)
{
    const double scaled = value * factor;
    if (std::isnan(scaled))
        return 0;
    // 2^63 is exactly representable; anything at or beyond it saturates.
    constexpr double limit = 9223372036854775808.0;
    if (scaled >= limit)
        return std::numeric_limits<int64_t>::max();
    if (scaled <= -limit)
        return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(std::nearbyint(scaled));
}

namespace {

// printf-style piece of the Velkrin text, cut to 20 characters as the
// instrument's text builder does for every stage.
template <typename... Args>
std::string stage(const char *format, Args... args)
{
    char buffer[64];
    base::cSnprintf(buffer, sizeof buffer, format, args...);
    std::string text(buffer);
    if (text.size() > 20)
        text.resize(20);
    return text;
}

} // namespace

std::string velkrinDateText(int64_t yearCX, int64_t monthDX, int64_t dayCX, int64_t hourCX,
                            int64_t minuteDX, int64_t secondCX)
{
    // The registers carry 32-bit values on the instrument side.
    auto i = [](int64_t v) { return static_cast<int>(static_cast<int32_t>(v)); };
    std::string text = stage("%.2d", i(dayCX));
    text = stage("%s.%.2d.%d ", text.c_str(), i(monthDX), i(yearCX));
    text = stage("%s%.2d:%.2d:", text.c_str(), i(hourCX), i(minuteDX));
    text = stage("%s%.2d", text.c_str(), i(secondCX));
    return text;
}

} // namespace core::devparams

using core::acq::guarded;
namespace gate = core::acq;
using core::devparams::scaledToRegister;

// One definition per row kind. Every export catches everything and answers
// the neutral value of its kind.
#define QUMA_DEFINE_WRAPPER_Get64(name, cmd, fbx)                                                  \
    QUMA_EXPORT int64_t name(int32_t Port, int32_t Spec)                                           \
    {                                                                                              \
        return guarded<int64_t>(0, [&] { return gate::getValue(cmd, Spec, Port); });               \
    }
#define QUMA_DEFINE_WRAPPER_Get32(name, cmd, fbx)                                                  \
    QUMA_EXPORT int32_t name(int32_t Port, int32_t Spec)                                           \
    {                                                                                              \
        return guarded<int32_t>(                                                                   \
            0, [&] { return static_cast<int32_t>(gate::getValue(cmd, Spec, Port)); });             \
    }
#define QUMA_DEFINE_WRAPPER_GetScaled(name, cmd, divisor)                                          \
    QUMA_EXPORT double name(int32_t Port, int32_t Spec)                                            \
    {                                                                                              \
        return guarded<double>(                                                                    \
            0.0, [&] { return static_cast<double>(gate::getValue(cmd, Spec, Port)) / divisor; });  \
    }
#define QUMA_DEFINE_WRAPPER_GetMilli(name, cmd, fbx)                                               \
    QUMA_DEFINE_WRAPPER_GetScaled(name, cmd, 1000.0)
#define QUMA_DEFINE_WRAPPER_GetTenth(name, cmd, fbx) QUMA_DEFINE_WRAPPER_GetScaled(name, cmd, 10.0)
#define QUMA_DEFINE_WRAPPER_GetMicro(name, cmd, fbx) QUMA_DEFINE_WRAPPER_GetScaled(name, cmd, 1e6)
#define QUMA_DEFINE_WRAPPER_Triple64(name, cmd, fbx)                                               \
    QUMA_EXPORT int64_t name(int32_t Port, int32_t Spec)                                           \
    {                                                                                              \
        return guarded<int64_t>(0, [&] {                                                           \
            int64_t bx = fbx, cx = 0, dx = 0;                                                      \
            gate::getTriple(bx, cx, dx, Port, Spec, cmd);                                          \
            return cx;                                                                             \
        });                                                                                        \
    }
#define QUMA_DEFINE_WRAPPER_Set(name, cmd, fbx)                                                    \
    QUMA_EXPORT void name(int32_t Port, int32_t Spec, int32_t Value)                               \
    {                                                                                              \
        guarded<int>(0, [&] {                                                                      \
            gate::setValue(Value, cmd, Spec, Port);                                                \
            return 0;                                                                              \
        });                                                                                        \
    }
#define QUMA_DEFINE_WRAPPER_Set16(name, cmd, fbx)                                                  \
    QUMA_EXPORT void name(int32_t Port, int32_t Spec, int32_t Value)                               \
    {                                                                                              \
        guarded<int>(0, [&] {                                                                      \
            gate::setValue(Value & 0xFFFF, cmd, Spec, Port);                                       \
            return 0;                                                                              \
        });                                                                                        \
    }
#define QUMA_DEFINE_WRAPPER_Set64(name, cmd, fbx)                                                  \
    QUMA_EXPORT void name(int32_t Port, int32_t Spec, int64_t Value)                               \
    {                                                                                              \
        guarded<int>(0, [&] {                                                                      \
            gate::setValue(Value, cmd, Spec, Port);                                                \
            return 0;                                                                              \
        });                                                                                        \
    }
#define QUMA_DEFINE_WRAPPER_SetFixed(name, cmd, fbx)                                               \
    QUMA_EXPORT void name(int32_t Port, int32_t Spec)                                              \
    {                                                                                              \
        guarded<int>(0, [&] {                                                                      \
            gate::setValue(fbx, cmd, Spec, Port);                                                  \
            return 0;                                                                              \
        });                                                                                        \
    }
#define QUMA_DEFINE_WRAPPER_SetScaled(name, cmd, factor)                                           \
    QUMA_EXPORT void name(int32_t Port, int32_t Spec, double Value)                                \
    {                                                                                              \
        guarded<int>(0, [&] {                                                                      \
            gate::setValue(scaledToRegister(Value, factor), cmd, Spec, Port);                      \
            return 0;                                                                              \
        });                                                                                        \
    }
#define QUMA_DEFINE_WRAPPER_SetMilli(name, cmd, fbx)                                               \
    QUMA_DEFINE_WRAPPER_SetScaled(name, cmd, 1000.0)
#define QUMA_DEFINE_WRAPPER_SetMicro(name, cmd, fbx) QUMA_DEFINE_WRAPPER_SetScaled(name, cmd, 1e6)
#define QUMA_DEFINE_WRAPPER_Cmd19(name, cmd, fbx)                                                  \
    QUMA_EXPORT void name(int32_t Port, int32_t Spec, int32_t Value)                               \
    {                                                                                              \
        guarded<int>(0, [&] {                                                                      \
            gate::cmd19(Value, fbx, Spec, Port);                                                   \
            return 0;                                                                              \
        });                                                                                        \
    }
#define QUMA_DEFINE_WRAPPER_TripleArg(name, cmd, fbx)                                              \
    QUMA_EXPORT int64_t name(int32_t Port, int32_t Spec, int32_t Value)                            \
    {                                                                                              \
        return guarded<int64_t>(0, [&] {                                                           \
            int64_t bx = Value, cx = 0, dx = 0;                                                    \
            gate::getTriple(bx, cx, dx, Port, Spec, cmd);                                          \
            return cx;                                                                             \
        });                                                                                        \
    }
#define QUMA_DEFINE_WRAPPER_TripleAB(name, cmd, fbx)                                               \
    QUMA_EXPORT int64_t name(int32_t Port, int32_t Spec, int32_t A, int32_t B)                     \
    {                                                                                              \
        return guarded<int64_t>(0, [&] {                                                           \
            int64_t bx = A, cx = B, dx = 0;                                                        \
            gate::getTriple(bx, cx, dx, Port, Spec, cmd);                                          \
            return cx;                                                                             \
        });                                                                                        \
    }
#define QUMA_DEFINE_WRAPPER_PackedArg(name, cmd, fbx)                                              \
    QUMA_EXPORT void name(int32_t Port, int32_t Spec, int64_t Value, int32_t Extra)                \
    {                                                                                              \
        guarded<int>(0, [&] {                                                                      \
            gate::packed(0, Extra, Value, cmd, Spec, Port);                                        \
            return 0;                                                                              \
        });                                                                                        \
    }
#define QUMA_DEFINE_WRAPPER_PackedInt(name, cmd, fbx)                                              \
    QUMA_EXPORT void name(int32_t Port, int32_t Spec, int32_t Value, int32_t Extra)                \
    {                                                                                              \
        guarded<int>(0, [&] {                                                                      \
            gate::packed(0, Extra, Value, cmd, Spec, Port);                                        \
            return 0;                                                                              \
        });                                                                                        \
    }
#define QUMA_DEFINE_WRAPPER(name, kind, cmd, fbx) QUMA_DEFINE_WRAPPER_##kind(name, cmd, fbx)

QUMA_DEVICE_WRAPPERS(QUMA_DEFINE_WRAPPER)

namespace core::devparams {

std::span<const Row> rows()
{
#define QUMA_WRAPPER_ROW(name, kind, cmd, fbx)                                                     \
    Row{#name, Kind::kind, cmd, fbx, reinterpret_cast<void *>(&::name)},
    static const Row table[] = {QUMA_DEVICE_WRAPPERS(QUMA_WRAPPER_ROW)};
#undef QUMA_WRAPPER_ROW
    return table;
}

} // namespace core::devparams

// ---------------------------------------------------------------------------
// Hand-written exports

QUMA_EXPORT int64_t GetPoleZero(int32_t Port, int32_t Spec, int32_t Channel)
{
    return guarded<int64_t>(
        0, [&] { return gate::getValue(swi::word(swi::fn::KrempBatch, Channel), Spec, Port); });
}

QUMA_EXPORT void SetPoleZero(int32_t Port, int32_t Spec, int32_t Channel, int32_t Value)
{
    guarded<int>(0, [&] {
        gate::setValue(Value, swi::word(swi::fn::ZemxRegisterSet, Channel), Spec, Port);
        return 0;
    });
}

QUMA_EXPORT double CalcPoleZero(int32_t Port, int32_t Channel)
{
    return guarded<double>(0.0, [&] {
        return static_cast<double>(
                   gate::getValue(swi::word(swi::fn::PoleZeroSearch, Channel), 0, Port)) /
               1000.0;
    });
}

QUMA_EXPORT int32_t GetCOMPortParameter(int32_t Port, int32_t Spec, int32_t *Port1, int32_t *Baud)
{
    return guarded<int32_t>(0, [&] {
        const auto port1 = static_cast<int32_t>(gate::getValue(swi::ComPort, Spec, Port));
        const auto baud = static_cast<int32_t>(gate::getValue(swi::ComSpeed, Spec, Port) * 100);
        if (Port1)
            *Port1 = port1;
        if (Baud)
            *Baud = baud;
        return baud;
    });
}

QUMA_EXPORT void SetCOMPortParameter(int32_t Port, int32_t Spec, int32_t Port1, int32_t Baud)
{
    guarded<int>(0, [&] {
        gate::setValue(Port1, swi::ChangeComPort, Spec, Port);
        gate::setValue(Baud / 100, swi::ChangeComSpeed, Spec, Port);
        return 0;
    });
}

// Function 94 sub-functions: 4 loads and 3 saves the register sets of every
// Zemx port, 1 and 0 those of this port only.
QUMA_EXPORT void LoadZEMXRegisterSet(int32_t Port, int32_t Spec, int32_t Flag)
{
    guarded<int>(0, [&] {
        gate::setValue(0, Flag != 0 ? swi::ZemxLoadRegistersAll : swi::ZemxLoadRegisters, Spec,
                       Port);
        return 0;
    });
}

QUMA_EXPORT void SaveZEMXRegisterSet(int32_t Port, int32_t Spec, int32_t Flag)
{
    guarded<int>(0, [&] {
        gate::setValue(0, Flag != 0 ? swi::ZemxSaveRegistersAll : swi::ZemxSaveRegisters, Spec,
                       Port);
        return 0;
    });
}

// Parameter access of a Zemx card is allowed only after the card
// acknowledges command 347 with CX = 1.
QUMA_EXPORT void WriteZEMXParameter(int32_t Port, int32_t Spec, int32_t A, int32_t B, int32_t Size)
{
    guarded<int>(0, [&] {
        const auto size = static_cast<uint8_t>(Size);
        auto ack =
            gate::send({.ax = swi::ZemxReadBank, .s = Spec, .p = Port}, nullptr, nullptr, size);
        if (ack.ax == -1 || ack.cx != 1)
            return 0;
        gate::send({.ax = swi::ZemxWriteParameter, .bx = A, .cx = B, .s = Spec, .p = Port}, nullptr,
                   nullptr, size);
        gate::send({.ax = swi::ZemxWriteBank, .s = Spec, .p = Port}, nullptr, nullptr, size);
        return 0;
    });
}

QUMA_EXPORT int32_t ReadZEMXParameter(int32_t Port, int32_t Spec, int32_t A, int32_t, int32_t Size)
{
    return guarded<int32_t>(-1, [&] {
        const auto size = static_cast<uint8_t>(Size);
        auto ack =
            gate::send({.ax = swi::ZemxReadBank, .s = Spec, .p = Port}, nullptr, nullptr, size);
        if (ack.ax == -1 || ack.cx != 1)
            return -1;
        auto answer = gate::send({.ax = swi::ZemxReadParameter, .bx = A, .s = Spec, .p = Port},
                                 nullptr, nullptr, size);
        if (answer.ax == -1)
            return 0;
        return static_cast<int32_t>(answer.cx);
    });
}

// Mode 1 selects sub-function 1 of function 110; every other mode runs
// sub-function 0 (a negative mode would otherwise form a foreign command).
QUMA_EXPORT void ArdimexSpectrumCalculation(int32_t Port, int32_t Spec, int32_t Value, int32_t Mode)
{
    guarded<int>(0, [&] {
        const int64_t mode = Mode == 1 ? 1 : 0;
        gate::packed(0, Value, 0, swi::word(swi::fn::Identification, mode), Spec, Port);
        return 0;
    });
}

QUMA_EXPORT int64_t GetDACParameter(int64_t Port, int64_t Spec, int64_t Which)
{
    return guarded<int64_t>(0, [&] {
        int64_t bx = Which, cx = 0, dx = 0;
        gate::getTriple(bx, cx, dx, Port, Spec, swi::AnalogLevel);
        return cx;
    });
}

QUMA_EXPORT int64_t GetActualCentroid(int32_t Port, int32_t Spec)
{
    return guarded<int64_t>(0, [&] {
        int64_t bx = 0, sum = 0, dx = 0;
        gate::getTriple(bx, sum, dx, Port, Spec, swi::StabiliserSum);
        int64_t bx2 = 0, count = 0, dx2 = 0;
        gate::getTriple(bx2, count, dx2, Port, Spec, swi::StabiliserCount);
        if (count == 0)
            return int64_t{0};
        return scaledToRegister(static_cast<double>(sum) / static_cast<double>(count), 1.0);
    });
}

namespace {

// The three clock texts of a Velkrin spectrometer: function 80 with four
// consecutive sub-functions starting at firstSub.
void velkrinText(unsigned char *dest, int32_t port, int firstSub)
{
    int64_t r[4][3] = {};
    for (int k = 0; k < 4; ++k) {
        const int64_t command = swi::word(swi::fn::VelkrinClock, firstSub + k);
        gate::getTriple(r[k][0], r[k][1], r[k][2], port, port, command);
    }
    const std::string text =
        core::devparams::velkrinDateText(r[0][1], r[0][2], r[1][1], r[2][1], r[2][2], r[3][1]);
    core::acq::putShort(dest, text);
}

void setVelkrinClock(int32_t port, int32_t spec, int firstSub, int64_t year, int64_t month,
                     int64_t day, int64_t hour, int64_t minute, int64_t second)
{
    auto command = [&](int k) { return swi::word(swi::fn::SetVelkrinClock, firstSub + k); };
    gate::packed(month, year, 0, command(0), spec, port);
    gate::packed(0, day, 0, command(1), spec, port);
    gate::packed(minute, hour, 0, command(2), spec, port);
    gate::packed(0, second, 0, command(3), spec, port);
}

} // namespace

QUMA_EXPORT void GetVelkrinMeasurementStart(unsigned char *Dest, int32_t, int32_t Port)
{
    guarded<int>(0, [&] {
        velkrinText(Dest, Port, 0);
        return 0;
    });
}

QUMA_EXPORT void GetVelkrinDailyMeasurementStart(unsigned char *Dest, int32_t, int32_t Port)
{
    guarded<int>(0, [&] {
        velkrinText(Dest, Port, 4);
        return 0;
    });
}

QUMA_EXPORT void GetVelkrinSystemTime(unsigned char *Dest, int32_t, int32_t Port)
{
    guarded<int>(0, [&] {
        velkrinText(Dest, Port, 8);
        return 0;
    });
}

QUMA_EXPORT void SetVelkrinMeasurementStart(int32_t Port, int32_t Spec, int32_t Year, int32_t Month,
                                            int32_t Day, int32_t Hour, int32_t Minute,
                                            int32_t Second)
{
    guarded<int>(0, [&] {
        setVelkrinClock(Port, Spec, 0, Year, Month, Day, Hour, Minute, Second);
        return 0;
    });
}

QUMA_EXPORT void SetVelkrinDailyMeasurementStart(int32_t Port, int32_t Spec, int32_t Year,
                                                 int32_t Month, int32_t Day, int32_t Hour,
                                                 int32_t Minute, int32_t Second)
{
    guarded<int>(0, [&] {
        auto w = [](int32_t v) { return int64_t(v & 0xFFFF); };
        setVelkrinClock(Port, Spec, 4, w(Year), w(Month), w(Day), w(Hour), w(Minute), w(Second));
        return 0;
    });
}

QUMA_EXPORT void SetVelkrinSystemTime(int32_t Port, int32_t Spec, int32_t Year, int32_t Month,
                                      int32_t Day, int32_t Hour, int32_t Minute, int32_t Second)
{
    guarded<int>(0, [&] {
        setVelkrinClock(Port, Spec, 8, Year, Month, Day, Hour, Minute, Second);
        return 0;
    });
}

QUMA_EXPORT void SetVelkrinNumberOfRuns(int32_t Port, int32_t Spec, int32_t Runs)
{
    guarded<int>(0, [&] {
        gate::packed(0, 0, Runs, swi::SetVelkrinRuns, Spec, Port);
        return 0;
    });
}

QUMA_EXPORT double GetBatteryPower(int32_t Port, int32_t Spec, int32_t Which)
{
    return guarded<double>(0.0, [&] {
        return static_cast<double>(gate::getValue(
                   swi::word(swi::fn::ProcessingParameter, 15 + int64_t(Which)), Spec, Port)) /
               1000.0;
    });
}

// ---------------------------------------------------------------------------
// Kremp customer commands. A file name travels as the address of its
// zero-terminated text in BX (0 for an empty name); Data points to an Int64 1.

namespace {

int64_t textAddress(const char *text)
{
    return (text && *text) ? static_cast<int64_t>(reinterpret_cast<intptr_t>(text)) : 0;
}

core::acq::Regs krempSend(core::acq::Regs regs, void *buffer = nullptr)
{
    int64_t one = 1;
    return gate::send(regs, &one, buffer, 32);
}

int32_t krempTest(int64_t command, const char *text1, int32_t a, const char *text2)
{
    const char *second = text2;
    void *buffer = (text2 && *text2) ? static_cast<void *>(&second) : nullptr;
    auto answer =
        krempSend({.ax = command, .bx = textAddress(text1), .dx = a, .s = 0, .p = 1}, buffer);
    if (answer.ax == -1)
        return -1;
    return static_cast<int32_t>(answer.cx);
}

} // namespace

QUMA_EXPORT void KrempXMLExport(int32_t Port, const char *FileName)
{
    guarded<int>(0, [&] {
        krempSend({.ax = swi::KrempExport, .bx = textAddress(FileName), .s = 0, .p = Port});
        return 0;
    });
}

QUMA_EXPORT void KrempXMLExportAll(const char *FileName)
{
    guarded<int>(0, [&] {
        krempSend({.ax = swi::KrempExportAll, .bx = textAddress(FileName), .s = 0, .p = 1});
        return 0;
    });
}

QUMA_EXPORT void KrempXMLImport(int32_t Port, const char *FileName)
{
    guarded<int>(0, [&] {
        if (FileName && *FileName)
            core::acq::trace(std::string("File=") + FileName);
        krempSend({.ax = swi::KrempImport, .bx = textAddress(FileName), .s = 0, .p = Port});
        return 0;
    });
}

QUMA_EXPORT void KrempXMLImportAll(const char *FileName)
{
    guarded<int>(0, [&] {
        krempSend({.ax = swi::KrempImportAll, .bx = textAddress(FileName), .s = 0, .p = 1});
        return 0;
    });
}

QUMA_EXPORT void KrempInitialize(const char *FileName, int32_t A, int32_t B)
{
    guarded<int>(0, [&] {
        krempSend({.ax = swi::KrempInitialize,
                   .bx = textAddress(FileName),
                   .cx = A,
                   .dx = B,
                   .s = 0,
                   .p = 1});
        return 0;
    });
}

QUMA_EXPORT double KrempAutoAdjustFineGain(int32_t Port, int32_t A, int32_t B)
{
    return guarded<double>(0.0, [&] {
        int64_t bx = A, cx = B, dx = 0;
        gate::getTriple(bx, cx, dx, Port, 0, swi::KrempFineGain);
        return static_cast<double>(dx) / 32768.0;
    });
}

QUMA_EXPORT void KrempStartStopAllDataAcquisitionPorts(int32_t Start)
{
    guarded<int>(0, [&] {
        gate::setValue(Start, swi::KrempStartStopAll, 0, 1);
        return 0;
    });
}

QUMA_EXPORT int64_t KrempGetMinSubSpectrumNumber()
{
    return guarded<int64_t>(0, [&] { return gate::getValue(swi::KrempLeastSubSpectrum, 0, 1); });
}

QUMA_EXPORT int32_t KrempDetailTestAll(const char *Text1, int32_t A, const char *Text2)
{
    return guarded<int32_t>(-1,
                            [&] { return krempTest(swi::KrempDetailTestAll, Text1, A, Text2); });
}

QUMA_EXPORT int32_t KrempShortTestAll(const char *Text1, int32_t A, const char *Text2)
{
    return guarded<int32_t>(-1, [&] { return krempTest(swi::KrempShortTestAll, Text1, A, Text2); });
}
