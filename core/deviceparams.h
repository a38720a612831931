#pragma once
// Device-parameter exports of Qumaint32 and the thin acquisition wrappers.
//
// Almost every one of these exports sends one command word through the gate
// and scales the answer. They are generated from one table,
// QUMA_DEVICE_WRAPPERS, whose rows name the export, the shape of its
// arguments and result (the row kind), the command word (function and
// sub-function, include/swiwords.h) and a fixed BX value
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
#include "include/Qumaint32.h"
#include "include/swiwords.h"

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
    X(GetHV, Get64, swi::word(14, 1), 0)                                                           \
    X(SetHV, Set, swi::word(13, 1), 0)                                                             \
    X(GetHVCurrent, Get64, swi::word(14, 11), 0)                                                   \
    X(GetHVRealValue, Get64, swi::word(14, 10), 0)                                                 \
    X(GetHVModuleLimit, Get64, swi::word(14, 8), 0)                                                \
    X(GetHVLimit, Get64, swi::word(14, 9), 0)                                                      \
    X(SetHVLimit, Set, swi::word(13, 9), 0)                                                        \
    X(GetHVShutdown, Get64, swi::word(14, 12), 0)                                                  \
    X(SetHVShutdown, Set, swi::word(13, 12), 0)                                                    \
    X(GetHVShutdownPolarity, Get64, swi::word(14, 13), 0)                                          \
    X(SetHVShutdownPolarity, Set, swi::word(13, 13), 0)                                            \
    X(GetHVShutdownStatus, Get64, swi::word(14, 14), 0)                                            \
    X(GetCoarseGain, Get64, swi::word(12, 1), 0)                                                   \
    X(SetCoarseGain, Set, swi::word(11, 1), 0)                                                     \
    X(GetFineGain, Get64, swi::word(16), 0)                                                        \
    X(SetFineGain, Set16, swi::word(15), 0)                                                        \
    X(GetOffset, Get64, swi::word(16, 1), 0)                                                       \
    X(SetOffset, Set, swi::word(15, 1), 0)                                                         \
    X(PreampPower, Set, swi::word(23), 0)                                                          \
    X(GetPreampPower, Get64, swi::word(24), 0)                                                     \
    X(SetPileUpRejection, Set, swi::word(1, 33), 0)                                                \
    X(GetVelkrinStatus, Get64, swi::word(71, 1), 0)                                                \
    X(GetMarnoqVersion, Get64, swi::word(254, 2), 0)                                               \
    X(SetTolvaneSerialNumber, Set, swi::word(254, 1), 0)                                           \
    /* Zemx digital cards */                                                                       \
    X(GetPZExternal, GetMilli, swi::word(97, 1), 0)                                                \
    X(SetPZExternal, SetMilli, swi::word(96, 1), 0)                                                \
    X(GetPZInternal, GetMilli, swi::word(97), 0)                                                   \
    X(SetPZInternal, SetMilli, swi::word(96), 0)                                                   \
    X(GetPZStatusInternal, Get64, swi::word(97, 13), 0)                                            \
    X(SetPZStatusInternal, Set, swi::word(96, 13), 0)                                              \
    X(GetPZStatusExternal, Get64, swi::word(97, 14), 0)                                            \
    X(SetPZStatusExternal, Set, swi::word(96, 14), 0)                                              \
    X(GetCompensationDecay, GetMilli, swi::word(97, 2), 0)                                         \
    X(SetCompensationDecay, SetMilli, swi::word(96, 2), 0)                                         \
    X(GetCompensationAmplitude, GetMilli, swi::word(97, 3), 0)                                     \
    X(SetCompensationAmplitude, SetMilli, swi::word(96, 3), 0)                                     \
    X(GetShapingTime, GetMilli, swi::word(97, 4), 0)                                               \
    X(SetShapingTime, SetMilli, swi::word(96, 4), 0)                                               \
    X(GetTopLength, GetMilli, swi::word(97, 5), 0)                                                 \
    X(SetTopLength, SetMilli, swi::word(96, 5), 0)                                                 \
    X(GetBaseLineLength, GetMilli, swi::word(97, 6), 0)                                            \
    X(SetBaseLineLength, SetMilli, swi::word(96, 6), 0)                                            \
    X(GetPulserState, Get64, swi::word(97, 7), 0)                                                  \
    X(SetPulserState, Set, swi::word(96, 7), 0)                                                    \
    X(GetZEMXTimebase, Get64, swi::word(97, 8), 0)                                                 \
    X(GetZEMXTemperature, GetTenth, swi::word(97, 19), 0)                                          \
    X(SetCoincTriggerPolarity, Set, swi::word(96, 11), 0)                                          \
    X(GetCoincTriggerPolarity, Get64, swi::word(97, 11), 0)                                        \
    X(SetCoincTriggerMode, Set, swi::word(96, 12), 0)                                              \
    X(GetCoincTriggerMode, Get64, swi::word(97, 12), 0)                                            \
    X(SetCoincTriggerDelay, SetMilli, swi::word(96, 9), 0)                                         \
    X(GetCoincTriggerDelay, GetMilli, swi::word(97, 9), 0)                                         \
    X(SetCoincTriggerWidth, SetMilli, swi::word(96, 10), 0)                                        \
    X(GetCoincTriggerWidth, GetMilli, swi::word(97, 10), 0)                                        \
    X(ResetZEMXRegisterSet, SetFixed, swi::word(94, 2), 0)                                         \
    X(SetZEMXLLD, Set, swi::word(102), 0)                                                          \
    X(GetZEMXLLD, Get64, swi::word(101), 0)                                                        \
    X(SetZEMXULD, Set, swi::word(102, 2), 0)                                                       \
    X(GetZEMXULD, Get64, swi::word(101, 2), 0)                                                     \
    X(SetZEMXConversionGain, Set, swi::word(102, 1), 0)                                            \
    X(GetZEMXConversionGain, Get64, swi::word(101, 1), 0)                                          \
    X(SetZEMXNoiseLevel, Set, swi::word(102, 3), 0)                                                \
    X(GetZEMXNoiseLevel, Get64, swi::word(101, 3), 0)                                              \
    X(ArdimexNuclideSelection, SetFixed, swi::word(111), 0)                                        \
    /* discriminator levels of the analogue cards */                                               \
    X(SetLLD, Cmd19, swi::word(19), 0)                                                             \
    X(SetConversionGain, Cmd19, swi::word(19), 1)                                                  \
    X(SetULD, Cmd19, swi::word(19), 2)                                                             \
    X(SetNoiseLevel, Cmd19, swi::word(19), 3)                                                      \
    X(GetLLD, Triple64, swi::word(20), 0)                                                          \
    X(GetConversionGain, Triple64, swi::word(20), 1)                                               \
    X(GetULD, Triple64, swi::word(20), 2)                                                          \
    X(GetNoiseLevel, Triple64, swi::word(20), 3)                                                   \
    /* gain stabiliser */                                                                          \
    X(SetLeftMargin, Set, swi::word(15, 2), 0)                                                     \
    X(GetLeftMargin, Get64, swi::word(16, 2), 0)                                                   \
    X(SetRightMargin, Set, swi::word(15, 3), 0)                                                    \
    X(GetRightMargin, Get64, swi::word(16, 3), 0)                                                  \
    X(SetCentroid, Set, swi::word(15, 4), 0)                                                       \
    X(GetCentroid, Get64, swi::word(16, 4), 0)                                                     \
    X(SetGrosSchedule, Set64, swi::word(15, 5), 0)                                                 \
    X(GetGrosSchedule, Get64, swi::word(16, 5), 0)                                                 \
    X(SetMinimumStabilisationTime, Set64, swi::word(15, 11), 0)                                    \
    X(GetMinimumStabilisationTime, Triple64, swi::word(16, 11), 0)                                 \
    X(SetBGStabilisation, Set, swi::word(15, 9), 0)                                                \
    X(GetBGStabilisation, Get64, swi::word(16, 9), 0)                                              \
    X(GetTimeSinceLastStabilisation, Triple64, swi::word(16, 10), 0)                               \
    /* Velkrin runs and power */                                                                   \
    X(GetVelkrinNumberOfRuns, Triple64, swi::word(66), 0)                                          \
    X(SetAutoTransfer, Set, swi::word(203), 0)                                                     \
    X(GetAutoTransfer, Get64, swi::word(203, 1), 0)                                                \
    X(SetAutoBaseline, Set, swi::word(202), 0)                                                     \
    X(GetAutoBaseline, Get64, swi::word(202, 1), 0)                                                \
    X(GetPowerOffTimerStatus, Get64, swi::word(97, 17), 0)                                         \
    X(SetPowerOffTimerStatus, Set, swi::word(96, 17), 0)                                           \
    X(GetPowerOffTimerTimeLeft, Get64, swi::word(97, 18), 0)                                       \
    /* thin acquisition wrappers */                                                                \
    X(GetSpectrumNumber, Get64, swi::word(4), 0)                                                   \
    X(RestoreSpectrum, SetFixed, swi::word(7, 3), 0)                                               \
    X(ForceVospa, SetFixed, swi::word(34), 0)                                                      \
    X(ForceIsa, SetFixed, swi::word(35), 0)                                                        \
    X(ConnectMCSAuxSpectrum, Set, swi::word(227), 0)                                               \
    X(DisconnectMCSAuxSpectrum, SetFixed, swi::word(227, 1), 0)                                    \
    X(GetMCSAuxSpectrum, Get64, swi::word(227, 2), 0)                                              \
    X(GetSubSpectrumNumber, Get64, swi::word(47, 1), 0)                                            \
    X(PresetMaxCounts, PackedArg, swi::word(42, 1), 0)                                             \
    X(PresetSweeps, PackedInt, swi::word(44, 1), 0)                                                \
    X(PresetDwellTime, SetMicro, swi::word(44, 2), 0)                                              \
    X(GetSweeps, Triple64, swi::word(44, 4), 0)                                                    \
    X(GetDwellTime, GetMicro, swi::word(44, 3), 0)                                                 \
    X(GrosSingle, TripleArg, swi::word(50), 0)                                                     \
    X(NetLifeCPS, TripleAB, swi::word(50, 3), 0)                                                   \
    X(NetLiveCPS, TripleAB, swi::word(50, 3), 0)                                                   \
    X(NetRealCPS, TripleAB, swi::word(50, 4), 0)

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
