#pragma once
// Device-parameter exports of Qumaint32 and the thin acquisition wrappers.
//
// Almost every one of these exports sends one command word through the gate
// and scales the answer. They are generated from one table,
// QUMA_DEVICE_WRAPPERS, whose rows name the export, the shape of its
// arguments and result (the row kind), the command word and a fixed BX value
// where the kind uses one. Exports whose behaviour is more than one command
// are written by hand (deviceparams.cpp, acquisition.cpp).
//
// Every export takes (Port, Spec) first unless stated otherwise; a busy
// driver makes getters answer 0 and setters do nothing visible.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "base/export.h"

// Row kinds. Each kind fixes the C signature of the generated export:
//   Get64      int64_t f(Port, Spec)            CX of command, 0 when busy
//   Get32      int32_t f(Port, Spec)            as Get64, low 32 bits
//   GetMilli   double  f(Port, Spec)            CX / 1,000
//   GetTenth   double  f(Port, Spec)            CX / 10
//   GetMicro   double  f(Port, Spec)            CX / 1,000,000 (seconds)
//   Triple64   int64_t f(Port, Spec)            CX of a triple, BX = fixed
//   Set        void    f(Port, Spec, int32 V)   BX = V
//   Set16      void    f(Port, Spec, int32 V)   BX = low 16 bits of V
//   Set64      void    f(Port, Spec, int64 V)   BX = V
//   SetFixed   void    f(Port, Spec)            BX = fixed
//   SetMilli   void    f(Port, Spec, double V)  BX = V x 1,000 rounded
//   SetMicro   void    f(Port, Spec, double V)  BX = V x 1,000,000 rounded
//   Cmd19      void    f(Port, Spec, int32 V)   command 19, CX = V, BX = fixed
//   TripleArg  int64_t f(Port, Spec, int32 V)   triple, BX = V, answer CX
//   TripleAB   int64_t f(Port, Spec, int32 A, int32 B)   triple, BX = A, CX = B
//   PackedArg  void    f(Port, Spec, int64 V, int32 X)   packed, BX = V, CX = X
//   PackedInt  void    f(Port, Spec, int32 V, int32 X)   packed, BX = V, CX = X
//
// X(name, kind, command, fixedBX)
#define QUMA_DEVICE_WRAPPERS(X)                                                                    \
    /* high voltage, gains, pre-amplifier, serial parameters */                                    \
    X(GetHV, Get64, 270, 0)                                                                        \
    X(SetHV, Set, 269, 0)                                                                          \
    X(GetHVCurrent, Get64, 2830, 0)                                                                \
    X(GetHVRealValue, Get64, 2574, 0)                                                              \
    X(GetHVModuleLimit, Get64, 2062, 0)                                                            \
    X(GetHVLimit, Get64, 2318, 0)                                                                  \
    X(SetHVLimit, Set, 2317, 0)                                                                    \
    X(GetHVShutdown, Get64, 3086, 0)                                                               \
    X(SetHVShutdown, Set, 3085, 0)                                                                 \
    X(GetHVShutdownPolarity, Get64, 3342, 0)                                                       \
    X(SetHVShutdownPolarity, Set, 3341, 0)                                                         \
    X(GetHVShutdownStatus, Get64, 3598, 0)                                                         \
    X(GetCoarseGain, Get64, 268, 0)                                                                \
    X(SetCoarseGain, Set, 267, 0)                                                                  \
    X(GetFineGain, Get64, 16, 0)                                                                   \
    X(SetFineGain, Set16, 15, 0)                                                                   \
    X(GetOffset, Get64, 272, 0)                                                                    \
    X(SetOffset, Set, 271, 0)                                                                      \
    X(PreampPower, Set, 23, 0)                                                                     \
    X(GetPreampPower, Get64, 24, 0)                                                                \
    X(SetPileUpRejection, Set, 8449, 0)                                                            \
    X(GetVelkrinStatus, Get64, 327, 0)                                                             \
    X(GetMarnoqVersion, Get64, 766, 0)                                                             \
    X(SetTolvaneSerialNumber, Set, 510, 0)                                                         \
    /* Zemx digital cards */                                                                       \
    X(GetPZExternal, GetMilli, 353, 0)                                                             \
    X(SetPZExternal, SetMilli, 352, 0)                                                             \
    X(GetPZInternal, GetMilli, 97, 0)                                                              \
    X(SetPZInternal, SetMilli, 96, 0)                                                              \
    X(GetPZStatusInternal, Get64, 3425, 0)                                                         \
    X(SetPZStatusInternal, Set, 3424, 0)                                                           \
    X(GetPZStatusExternal, Get64, 3681, 0)                                                         \
    X(SetPZStatusExternal, Set, 3680, 0)                                                           \
    X(GetCompensationDecay, GetMilli, 609, 0)                                                      \
    X(SetCompensationDecay, SetMilli, 608, 0)                                                      \
    X(GetCompensationAmplitude, GetMilli, 865, 0)                                                  \
    X(SetCompensationAmplitude, SetMilli, 864, 0)                                                  \
    X(GetShapingTime, GetMilli, 1121, 0)                                                           \
    X(SetShapingTime, SetMilli, 1120, 0)                                                           \
    X(GetTopLength, GetMilli, 1377, 0)                                                             \
    X(SetTopLength, SetMilli, 1376, 0)                                                             \
    X(GetBaseLineLength, GetMilli, 1633, 0)                                                        \
    X(SetBaseLineLength, SetMilli, 1632, 0)                                                        \
    X(GetPulserState, Get64, 1889, 0)                                                              \
    X(SetPulserState, Set, 1888, 0)                                                                \
    X(GetZEMXTimebase, Get64, 2145, 0)                                                             \
    X(GetZEMXTemperature, GetTenth, 4961, 0)                                                       \
    X(SetCoincTriggerPolarity, Set, 2912, 0)                                                       \
    X(GetCoincTriggerPolarity, Get64, 2913, 0)                                                     \
    X(SetCoincTriggerMode, Set, 3168, 0)                                                           \
    X(GetCoincTriggerMode, Get64, 3169, 0)                                                         \
    X(SetCoincTriggerDelay, SetMilli, 2400, 0)                                                     \
    X(GetCoincTriggerDelay, GetMilli, 2401, 0)                                                     \
    X(SetCoincTriggerWidth, SetMilli, 2656, 0)                                                     \
    X(GetCoincTriggerWidth, GetMilli, 2657, 0)                                                     \
    X(ResetZEMXRegisterSet, SetFixed, 606, 0)                                                      \
    X(SetZEMXLLD, Set, 102, 0)                                                                     \
    X(GetZEMXLLD, Get64, 101, 0)                                                                   \
    X(SetZEMXULD, Set, 614, 0)                                                                     \
    X(GetZEMXULD, Get64, 613, 0)                                                                   \
    X(SetZEMXConversionGain, Set, 358, 0)                                                          \
    X(GetZEMXConversionGain, Get64, 357, 0)                                                        \
    X(SetZEMXNoiseLevel, Set, 870, 0)                                                              \
    X(GetZEMXNoiseLevel, Get64, 869, 0)                                                            \
    X(ArdimexNuclideSelection, SetFixed, 111, 0)                                                   \
    /* discriminator levels of the analogue cards */                                               \
    X(SetLLD, Cmd19, 19, 0)                                                                        \
    X(SetConversionGain, Cmd19, 19, 1)                                                             \
    X(SetULD, Cmd19, 19, 2)                                                                        \
    X(SetNoiseLevel, Cmd19, 19, 3)                                                                 \
    X(GetLLD, Triple64, 20, 0)                                                                     \
    X(GetConversionGain, Triple64, 20, 1)                                                          \
    X(GetULD, Triple64, 20, 2)                                                                     \
    X(GetNoiseLevel, Triple64, 20, 3)                                                              \
    /* gain stabiliser */                                                                          \
    X(SetLeftMargin, Set, 527, 0)                                                                  \
    X(GetLeftMargin, Get64, 528, 0)                                                                \
    X(SetRightMargin, Set, 783, 0)                                                                 \
    X(GetRightMargin, Get64, 784, 0)                                                               \
    X(SetCentroid, Set, 1039, 0)                                                                   \
    X(GetCentroid, Get64, 1040, 0)                                                                 \
    X(SetGrosSchedule, Set64, 1295, 0)                                                             \
    X(GetGrosSchedule, Get64, 1296, 0)                                                             \
    X(SetMinimumStabilisationTime, Set64, 2831, 0)                                                 \
    X(GetMinimumStabilisationTime, Triple64, 2832, 0)                                              \
    X(SetBGStabilisation, Set, 2319, 0)                                                            \
    X(GetBGStabilisation, Get64, 2320, 0)                                                          \
    X(GetTimeSinceLastStabilisation, Triple64, 2576, 0)                                            \
    /* Velkrin runs and power */                                                                   \
    X(GetVelkrinNumberOfRuns, Triple64, 66, 0)                                                     \
    X(SetAutoTransfer, Set, 203, 0)                                                                \
    X(GetAutoTransfer, Get64, 459, 0)                                                              \
    X(SetAutoBaseline, Set, 202, 0)                                                                \
    X(GetAutoBaseline, Get64, 458, 0)                                                              \
    X(GetPowerOffTimerStatus, Get64, 4449, 0)                                                      \
    X(SetPowerOffTimerStatus, Set, 4448, 0)                                                        \
    X(GetPowerOffTimerTimeLeft, Get64, 4705, 0)                                                    \
    /* thin acquisition wrappers */                                                                \
    X(GetSpectrumNumber, Get64, 4, 0)                                                              \
    X(RestoreSpectrum, SetFixed, 775, 0)                                                           \
    X(ForceVospa, SetFixed, 34, 0)                                                                 \
    X(ForceIsa, SetFixed, 35, 0)                                                                   \
    X(ConnectMCSAuxSpectrum, Set, 227, 0)                                                          \
    X(DisconnectMCSAuxSpectrum, SetFixed, 483, 0)                                                  \
    X(GetMCSAuxSpectrum, Get64, 739, 0)                                                            \
    X(GetSubSpectrumNumber, Get64, 303, 0)                                                         \
    X(PresetMaxCounts, PackedArg, 298, 0)                                                          \
    X(PresetSweeps, PackedInt, 300, 0)                                                             \
    X(PresetDwellTime, SetMicro, 556, 0)                                                           \
    X(GetSweeps, Triple64, 1068, 0)                                                                \
    X(GetDwellTime, GetMicro, 812, 0)                                                              \
    X(GrosSingle, TripleArg, 50, 0)                                                                \
    X(NetLifeCPS, TripleAB, 818, 0)                                                                \
    X(NetLiveCPS, TripleAB, 818, 0)                                                                \
    X(NetRealCPS, TripleAB, 1074, 0)

namespace core::devparams {

enum class Kind {
    Get64,
    Get32,
    GetMilli,
    GetTenth,
    GetMicro,
    Triple64,
    Set,
    Set16,
    Set64,
    SetFixed,
    SetMilli,
    SetMicro,
    Cmd19,
    TripleArg,
    TripleAB,
    PackedArg,
    PackedInt,
};

// One row of the wrapper table, as data: tests and tools walk it.
struct Row {
    std::string_view name;
    Kind kind;
    int64_t command;
    int64_t fixedBX;
    void *entry; // the generated export; its type follows from kind
};

// Every generated export, in table order.
std::span<const Row> rows();

// Seconds (or any Double value) scaled to an Int64 register, rounded to the
// nearest integer; NaN gives 0 and values beyond the Int64 range the limits.
int64_t scaledToRegister(double value, double factor);

// The date-time text of the Velkrin clock getters from the four answers
// (sub-functions 0..3: year and month, day, hours and minutes, seconds):
// "dd.mm.y hh:nn:ss" as the instrument reports it.
std::string velkrinDateText(int64_t yearCX, int64_t monthDX, int64_t dayCX, int64_t hourCX,
                            int64_t minuteDX, int64_t secondCX);

} // namespace core::devparams

// The exports of the table, declared for the library's own callers.
#define QUMA_DECLARE_WRAPPER_Get64(name) QUMA_EXPORT int64_t name(int32_t Port, int32_t Spec);
#define QUMA_DECLARE_WRAPPER_Get32(name) QUMA_EXPORT int32_t name(int32_t Port, int32_t Spec);
#define QUMA_DECLARE_WRAPPER_GetMilli(name) QUMA_EXPORT double name(int32_t Port, int32_t Spec);
#define QUMA_DECLARE_WRAPPER_GetTenth(name) QUMA_EXPORT double name(int32_t Port, int32_t Spec);
#define QUMA_DECLARE_WRAPPER_GetMicro(name) QUMA_EXPORT double name(int32_t Port, int32_t Spec);
#define QUMA_DECLARE_WRAPPER_Triple64(name) QUMA_EXPORT int64_t name(int32_t Port, int32_t Spec);
#define QUMA_DECLARE_WRAPPER_Set(name)                                                             \
    QUMA_EXPORT void name(int32_t Port, int32_t Spec, int32_t Value);
#define QUMA_DECLARE_WRAPPER_Set16(name)                                                           \
    QUMA_EXPORT void name(int32_t Port, int32_t Spec, int32_t Value);
#define QUMA_DECLARE_WRAPPER_Set64(name)                                                           \
    QUMA_EXPORT void name(int32_t Port, int32_t Spec, int64_t Value);
#define QUMA_DECLARE_WRAPPER_SetFixed(name) QUMA_EXPORT void name(int32_t Port, int32_t Spec);
#define QUMA_DECLARE_WRAPPER_SetMilli(name)                                                        \
    QUMA_EXPORT void name(int32_t Port, int32_t Spec, double Value);
#define QUMA_DECLARE_WRAPPER_SetMicro(name)                                                        \
    QUMA_EXPORT void name(int32_t Port, int32_t Spec, double Value);
#define QUMA_DECLARE_WRAPPER_Cmd19(name)                                                           \
    QUMA_EXPORT void name(int32_t Port, int32_t Spec, int32_t Value);
#define QUMA_DECLARE_WRAPPER_TripleArg(name)                                                       \
    QUMA_EXPORT int64_t name(int32_t Port, int32_t Spec, int32_t Value);
#define QUMA_DECLARE_WRAPPER_TripleAB(name)                                                        \
    QUMA_EXPORT                                                                                    \
    int64_t name(int32_t Port, int32_t Spec, int32_t A, int32_t B);
#define QUMA_DECLARE_WRAPPER_PackedArg(name)                                                       \
    QUMA_EXPORT                                                                                    \
    void name(int32_t Port, int32_t Spec, int64_t Value, int32_t Extra);
#define QUMA_DECLARE_WRAPPER_PackedInt(name)                                                       \
    QUMA_EXPORT void name(int32_t Port, int32_t Spec, int32_t Value, int32_t Extra);
#define QUMA_DECLARE_WRAPPER(name, kind, command, fixedBX) QUMA_DECLARE_WRAPPER_##kind(name)

QUMA_DEVICE_WRAPPERS(QUMA_DECLARE_WRAPPER)

// Hand-written device-parameter exports.
QUMA_EXPORT int64_t GetPoleZero(int32_t Port, int32_t Spec, int32_t Channel);
QUMA_EXPORT void SetPoleZero(int32_t Port, int32_t Spec, int32_t Channel, int32_t Value);
QUMA_EXPORT double CalcPoleZero(int32_t Port, int32_t Channel);
QUMA_EXPORT int32_t GetCOMPortParameter(int32_t Port, int32_t Spec, int32_t *Port1, int32_t *Baud);
QUMA_EXPORT void SetCOMPortParameter(int32_t Port, int32_t Spec, int32_t Port1, int32_t Baud);
QUMA_EXPORT void LoadZEMXRegisterSet(int32_t Port, int32_t Spec, int32_t Flag);
QUMA_EXPORT void SaveZEMXRegisterSet(int32_t Port, int32_t Spec, int32_t Flag);
QUMA_EXPORT void WriteZEMXParameter(int32_t Port, int32_t Spec, int32_t A, int32_t B, int32_t Size);
QUMA_EXPORT int32_t ReadZEMXParameter(int32_t Port, int32_t Spec, int32_t A, int32_t Ignored,
                                      int32_t Size);
QUMA_EXPORT void ArdimexSpectrumCalculation(int32_t Port, int32_t Spec, int32_t Value,
                                            int32_t Mode);
QUMA_EXPORT int64_t GetDACParameter(int64_t Port, int64_t Spec, int64_t Which);
QUMA_EXPORT int64_t GetActualCentroid(int32_t Port, int32_t Spec);
QUMA_EXPORT void GetVelkrinMeasurementStart(unsigned char *Dest, int32_t Ignored, int32_t Port);
QUMA_EXPORT void GetVelkrinDailyMeasurementStart(unsigned char *Dest, int32_t Ignored,
                                                 int32_t Port);
QUMA_EXPORT void GetVelkrinSystemTime(unsigned char *Dest, int32_t Ignored, int32_t Port);
QUMA_EXPORT void SetVelkrinMeasurementStart(int32_t Port, int32_t Spec, int32_t Year, int32_t Month,
                                            int32_t Day, int32_t Hour, int32_t Minute,
                                            int32_t Second);
QUMA_EXPORT void SetVelkrinDailyMeasurementStart(int32_t Port, int32_t Spec, int32_t Year,
                                                 int32_t Month, int32_t Day, int32_t Hour,
                                                 int32_t Minute, int32_t Second);
QUMA_EXPORT void SetVelkrinSystemTime(int32_t Port, int32_t Spec, int32_t Year, int32_t Month,
                                      int32_t Day, int32_t Hour, int32_t Minute, int32_t Second);
QUMA_EXPORT void SetVelkrinNumberOfRuns(int32_t Port, int32_t Spec, int32_t Runs);
QUMA_EXPORT double GetBatteryPower(int32_t Port, int32_t Spec, int32_t Which);

// Kremp customer commands: file names travel by address in BX.
QUMA_EXPORT void KrempXMLExport(int32_t Port, const char *FileName);
QUMA_EXPORT void KrempXMLExportAll(const char *FileName);
QUMA_EXPORT void KrempXMLImport(int32_t Port, const char *FileName);
QUMA_EXPORT void KrempXMLImportAll(const char *FileName);
QUMA_EXPORT void KrempInitialize(const char *FileName, int32_t A, int32_t B);
QUMA_EXPORT double KrempAutoAdjustFineGain(int32_t Port, int32_t A, int32_t B);
QUMA_EXPORT void KrempStartStopAllDataAcquisitionPorts(int32_t Start);
QUMA_EXPORT int64_t KrempGetMinSubSpectrumNumber();
// The self-tests answer the driver's result (0, 5 when the parameter file cannot be opened, or
// the initialisation's result); -1 when the driver could not be reached.
QUMA_EXPORT int32_t KrempDetailTestAll(const char *Text1, int32_t A, const char *Text2);
QUMA_EXPORT int32_t KrempShortTestAll(const char *Text1, int32_t A, const char *Text2);
