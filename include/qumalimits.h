#pragma once
// The numbering limits that every part of the system shares: ports, spectra
// and windows with the tables that hold them, the ROIs of a spectrum, and the
// task ports of the procedure interpreter.
#include <stdint.h>

#ifdef __cplusplus

namespace limits {

// Ports and spectra are numbered 1..kPorts and 1..kSpectra; their tables
// keep a slot 0 as well (kSlots entries: a port or spectrum of 0 stands for
// the other number of a pair).
inline constexpr int kPorts = 64;
inline constexpr int kSpectra = 64;
inline constexpr int kSlots = 65;

// Window numbers: spectrum windows 1..kWindows and the information window 0;
// kAllWindows in a message addresses every window.
inline constexpr int kWindows = 64;
inline constexpr int kInfoWindow = 0;
inline constexpr int kAllWindows = -1;

// Interpreter tasks: ordinary procedure tasks run on ports
// 0..kLastProcedurePort (the start-up and exit procedures on 0), loop tasks
// on kFirstLoopPort..kLastLoopPort, and single commands on kDirectPort.
inline constexpr int kLastProcedurePort = 65;
inline constexpr int kFirstLoopPort = 66;
inline constexpr int kLastLoopPort = 98;
inline constexpr int kDirectPort = 99;

// Channels that one spectrum may hold over all its sub-spectra (2^22): its
// length times its number of sub-spectra never exceeds it.
inline constexpr int32_t kChannelMemory = 4194304;

// ROIs of a spectrum are numbered 1..kRois; entry 0 is a window's marker
// region.
inline constexpr int kRois = 128;

// The shared variables: kSharedVariables floats, texts and flags each,
// numbered 1..kSharedVariables.
inline constexpr int kSharedVariables = 64;

// The points of a window's overlay function are numbered
// 0..kLastFunctionPoint; a fresh window and the function's users take the
// points below kLastFunctionPoint.
inline constexpr int kLastFunctionPoint = 64;

// The port of loop task n (n from 1), and the loop task number of a port.
constexpr int loopTaskPort(int n) { return kFirstLoopPort - 1 + n; }
constexpr int loopTaskNumber(int port) { return port - (kFirstLoopPort - 1); }

constexpr bool isPort(int64_t n) { return n >= 1 && n <= kPorts; }
constexpr bool isSpectrum(int64_t n) { return n >= 1 && n <= kSpectra; }
// A port or spectrum number or 0 (a table slot).
constexpr bool isSlot(int64_t n) { return n >= 0 && n < kSlots; }
constexpr bool isSpectrumWindow(int64_t n) { return n >= 1 && n <= kWindows; }
// A spectrum window or the information window.
constexpr bool isWindow(int64_t n) { return n >= kInfoWindow && n <= kWindows; }
constexpr bool isSharedVariable(int64_t n) { return n >= 1 && n <= kSharedVariables; }
constexpr bool isFunctionPoint(int64_t n) { return n >= 0 && n <= kLastFunctionPoint; }

} // namespace limits

#endif
