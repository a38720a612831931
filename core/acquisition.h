#pragma once
// Acquisition exports of Qumaint32: spectrum size, channels and memory,
// start and stop, times and presets, services and modes, device identity.
//
// Most exports send one or a few commands through the gate (core/gate.h) and
// scale the answer. A port whose card type has no instrument of its own
// (include/cardtraits.h) is simulated: its times, presets, status and
// service mode live in the shared records and never reach a device. Times cross the gate as Int64
// microseconds and come back as seconds.
//
// The namespace core::acq below also holds the small helpers that the other
// export families of this library (device parameters, ROIs, window state,
// calibration) share: the register block of one command and the network-port
// test.
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/export.h"
#include "core/internal.h"
#include "include/Qumaint32.h"

namespace core::acq {

// Registers of one gate command, in the order the designated initialisers
// of a call name them.
struct Regs {
    int64_t ax = 0;
    int64_t bx = 0;
    int64_t cx = 0;
    int64_t dx = 0;
    int64_t s = 0;
    int64_t p = 0;
};

// One command through GenInt with the given Data, Buffer and BufferSize;
// answers the registers as the gate left them (ax == -1: no answer).
// commandId, when given, receives the CommandId register afterwards.
Regs send(Regs regs, void *data = nullptr, void *buffer = nullptr, uint8_t bufferSize = 32,
          int64_t *commandId = nullptr);

// The wrappers of the gate, under short names.
int64_t getValue(int64_t ax, int64_t s, int64_t p);
int64_t getValueOr1(int64_t ax, int64_t s, int64_t p);
void setValue(int64_t bx, int64_t ax, int64_t s, int64_t p);
void packed(int64_t dx, int64_t cx, int64_t bx, int64_t ax, int64_t s, int64_t p);
void getTriple(int64_t &bx, int64_t &cx, int64_t &dx, int64_t p, int64_t s, int64_t ax);
void cmd19(int64_t cx, int64_t bx, int64_t s, int64_t p);

// The shared internals (core/internal.h) under the names this namespace's
// callers use.
using core::getShort;
using core::guarded;
using core::port;
using core::putShort;
using core::spectrum;
using core::trace;

// "0 stands for the other": the pair rule of the device exports.
inline int64_t orOther(int64_t value, int64_t other) { return value != 0 ? value : other; }

// True when the network device library is bound and port n is one of its
// network ports (the condition of the network-only commands).
bool netDevicePort(int64_t n);
// True when port n is a network port while the network device library or the
// Orbalt library is bound (ROI, text and calibration exports).
bool networkPort(int64_t n);

// True when the card-type letter of port n is 'U' or 'u'.
bool simulatedPort(int64_t n);

// Seconds to Int64 microseconds, rounded; NaN gives 0, infinities and huge
// values the Int64 limits.
int64_t secondsToMicros(double seconds);

// Waits in steps of stepMs, letting this thread's messages be processed,
// while done() is false and less than limitMs have passed (monotonic clock);
// gives up early when the library is closing. Returns done()'s last answer.
bool pumpWhile(const std::function<bool()> &done, int stepMs, int limitMs);

// Forbids display refreshes of every window that shows spec and waits,
// stepMs at a time, until none of them is still drawing: limitMs as the
// displays expect, then up to kRefreshHardLimitMs more for a display that is
// slow to finish. ready() tells whether all of them finished; a resize must
// not happen otherwise. The destructor permits refreshing again. While a
// hold lives, resizeLock() is held, so that displays of other threads cannot
// start a refresh (SetWindowRefreshActive takes the lock).
inline constexpr int kRefreshHardLimitMs = 30000;
class RefreshHold {
public:
    RefreshHold(int spec, int stepMs, int limitMs);
    ~RefreshHold();
    RefreshHold(const RefreshHold &) = delete;
    RefreshHold &operator=(const RefreshHold &) = delete;
    bool ready() const { return isReady; }

private:
    int spec;
    bool locked = false;
    bool isReady = false;
};

// Per-process lock a display holds while it reads the channel memory of a
// spectrum; the length and sub-spectra setters hold it while they resize.
std::recursive_timed_mutex &resizeLock();

// The busy flag of the library's message window (1 while one is open).
std::atomic<int> &showBusy();

// Hooks of the spectrum simulation, installed by the simulation module of
// this library at start: start a run of a template on a port, and restart
// the clock of a running run when its port is cleared.
struct SimulationHooks {
    void (*start)(const std::string &templateFile, int port) = nullptr;
    void (*restartClock)(int port, int spec) = nullptr;
};
SimulationHooks &simulationHooks();

// The channel of an energy on a cubic calibration c0 + c1 x + c2 x^2 + c3 x^3
// of a spectrum with `length` channels; -1 when there is no solution.
double energyToChannel(const double coeff[4], int length, double energy);

// The serial-number text of a device: kind is the low byte of DX of command 6
// ('L' and 'F' have their own forms), second the BX answer.
std::string serialNumberText(uint64_t serial, int64_t second, char kind);

// The channel counts of one sub-spectrum into buffer, which has room for
// capacity Integers; the driver copies at most that many.
void CopySubSpectrum(int spec, int sub, int32_t *buffer, int64_t capacity);

// The lock of a spectrum's counts for the writers of this library: the
// simulation adds its counts under it, and a snapshot copies them under it.
std::mutex &countsLock(int spec);

// One consistent snapshot of the first `length` counts of sub-spectrum sub,
// read while the spectrum may be acquiring: on a local device port the
// driver copies them under its command lock (under which its tick adds
// counts and it resizes the spectrum); the simulation of this library is
// held off by countsLock. The counts come from one layout, read in the round
// its length was asked in (platform::writeInLayout): channels past that
// layout's length read 0, never its ROI labels. inLayout (when given) gets
// that length, or -1 when the layout kept changing (nullptr then). Waits (processing messages) for the channel memory; nullptr
// when there is none. The counts stay in `into` until the next call.
const int32_t *snapshotCounts(int spec, int sub, int32_t length, std::vector<int32_t> &into,
                              int32_t *inLayout = nullptr);

// A spectrum's counts held to be read in place: countsLock(spec) and the
// layout lock, with the channel memory and the length of the layout it
// belongs to, asked in one round. No resize comes while it is held; the
// holder must not call the driver nor wait for anything else.
struct CountsInPlace {
    const int32_t *memory = nullptr;
    int32_t length = 0;
    std::unique_lock<std::mutex> counts;
    std::unique_lock<std::recursive_mutex> layout;
};
// The counts of sub-spectrum sub held in `hold` where countsLock is what
// keeps them still (no driver copies the counts of a local device port).
// nullptr (and nothing held) where the counts must be taken with
// snapshotCounts, or when there is no memory. Waits for the memory as
// snapshotCounts does, before it takes any lock.
const int32_t *lockCountsInPlace(int spec, int sub, CountsInPlace &hold);

// The same snapshot of the sub-spectrum being acquired, the one whose channel
// memory GetSpectrumAddress gives.
const int32_t *snapshotCurrentCounts(int spec, int32_t length, std::vector<int32_t> &into);
// The same into the caller's room for `length` counts (a file's image, a
// caller's array), without a copy in between; inLayout as snapshotCounts.
const int32_t *snapshotCurrentCountsInto(int spec, int32_t length, int32_t *into,
                                         int32_t *inLayout = nullptr);

// Writes counts of sub-spectrum sub (-1: the one being acquired, whose memory
// GetSpectrumAddress gives) in place: write gets the channel memory with the
// length of the layout it belongs to, and runs only while no resize has
// happened since both were asked for (roi::writeInPlace), so that counts
// never land in the ROI cells of a shorter layout. Waits for the memory as
// snapshotCounts does. False when there is no memory or the layout kept
// changing; write must not call the driver.
bool writeCountsInPlace(int spec, int sub, const std::function<void(std::span<int32_t>)> &write);

} // namespace core::acq
