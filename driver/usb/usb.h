#pragma once
// The USB spectrometer family (card type 'l'). This header is private to the
// family (and its tests): the per-port context with the instrument's
// register blocks, the edition table, the command set on the bulk pipes, the
// start/stop and preset services, the spectrum thread and the re-plug of
// instruments that stop answering.
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "driver/records.h"
#include "driver/swiregs.h"

namespace drv {
class Driver;
}

namespace drv::usb {

constexpr int kMaxChannels = 1024;
// A command waits at most this long for a block transfer under way; the
// thread gives the command lock back between blocks, so this is a guard.
constexpr int kBusyWaitLimitMs = 2000;

// The instrument's register groups: 2 prefix bytes, srs (5 bytes), hws (15
// words), prs (14 words); words in host order.
struct RegisterImage {
    std::array<uint8_t, 2> prefix{};
    std::array<uint8_t, 5> srs{};
    std::array<uint32_t, 15> hws{};
    std::array<uint32_t, 14> prs{};
};

// Per-port state of a USB spectrometer. Fields without atomics are touched
// only under the driver's command lock (commands, the tick, and the spectrum
// thread while it commits a block).
struct UsbPort final : PortContext {
    ~UsbPort() override;

    std::string deviceName; // "ostusb-NN"
    int64_t handle = 0;     // 0 or -1: closed
    RegisterImage regs;     // as last committed
    RegisterImage shadow;   // as cut from the last block

    std::atomic<uint8_t> stopRequest{0};
    std::atomic<uint8_t> transferBusy{0};
    std::atomic<uint8_t> threadDisabled{0};
    std::atomic<uint8_t> unplugged{0};
    std::atomic<uint8_t> endpointStalled{0};
    uint8_t repeatLatch = 0;
    int32_t repeatCount = 0;
    uint32_t repeatsDone = 0;
    uint8_t reconnectCountdown = 0;
    int32_t lastCommandPipe = 1;
    int32_t lastSpectrumPipe = 0;
    uint32_t firmwareRevision = 0;
    double gainValue = 32768;
    uint32_t stabTick = 0;
    uint32_t stabCounterSeen = 0;
    bool absent = false; // incompatible firmware: never used
    bool rebase = false; // next block only sets the snapshots

    int64_t lastRealMs = 0, lastLiveMs = 0;
    int32_t stabSetPoint = 0, stabLow = 0, stabHigh = 0, stabMinCounts = 0, stabCentroid = 0;
    int64_t stabWeighted = 0, stabGross = 0, stabLeftBg = 0, stabRightBg = 0;
    int32_t stabGain = 0;
    bool auxTurn = false; // dwell with an auxiliary spectrum: 3 and 2 alternate

    // The spectrum thread.
    std::thread thread;
    std::atomic<bool> threadRunning{false};
    std::atomic<bool> manualRefresh{false};
    std::mutex wakeMutex;
    std::condition_variable wake;
    std::atomic<uint64_t> cycles{0};       // completed cycles (tests wait on it)
    uint64_t wakes = 0;                    // under wakeMutex: wakeThread calls
    int cycleWaiters = 0;                  // under wakeMutex: callers of waitCycles
    std::atomic<bool> sleepingIdle{false}; // asleep while the instrument is idle
};

// The USB state of a port, or nullptr when it is not a USB port.
UsbPort *usbPort(DrvPortRecord &p);
// Waits (real time, at most timeoutMs) until the port's spectrum thread has
// completed n more cycles; false on time-out or when no thread runs.
bool waitCycles(UsbPort &u, int n, int timeoutMs = 5000);

// ----------------------------------------------------------------- editions

// The editions of the USB spectrometer, chosen by the machine's OEM type
// (the driver setting deviceOemType); what differs between them is data.
enum EditionQuirk : uint32_t {
    // A dwell with no repeat count repeats until stopped; the repeats done
    // are counted and answered in their place.
    EndlessRepeats = 1u << 0,
    // The dwell command takes its repeat count from CX.
    RepeatCountInCx = 1u << 1,
    // The sub-spectrum of a transfer comes from the high byte of the
    // command word.
    SubInCommandWord = 1u << 2,
};

struct Edition {
    int oemType;
    const char *name;  // in messages
    const char *model; // in the configuration message
    uint32_t quirks;
};

// The edition of an OEM type (the first edition for unknown types).
const Edition &edition(int oemType);
// Whether the edition of the driver's OEM type has the quirk.
bool editionHas(const Driver &d, EditionQuirk quirk);

// The firmware revision from which the instrument stabilises its peak
// itself and reports the stabiliser's words in its register block.
constexpr uint32_t kStabilisingFirmware = 27;
inline bool stabilisesItself(uint32_t firmwareRevision)
{
    return firmwareRevision >= kStabilisingFirmware;
}

// --------------------------------------------------------- driver-wide data

// Driver-wide USB data (one set per driver instance).
struct DriverUsb {
    int lastFilled = 0;
    int found = 0;
    bool detected = false;
    int scanTicks = 0;
    std::map<int, std::pair<int64_t, std::string>> entries; // position -> handle, name
};

DriverUsb &state(const Driver &d);

// ----------------------------------------------------------------- protocol

// Pauses of the command sequences (the host clock: tests move it).
void pauseMs(int ms);
void storeFlag(uint8_t &f, uint8_t v);
void setWorkerIdle(DrvPortRecord &p, uint8_t v);

// Bulk transfers on one pipe of the port's device.
bool bulk(UsbPort &u, uint32_t code, int pipe, std::span<uint8_t> data, size_t &got);
bool bulkOut(UsbPort &u, int pipe, std::vector<uint8_t> bytes);
bool bulkInExact(UsbPort &u, int pipe, std::span<uint8_t> buf);
uint32_t getBe(const uint8_t *s);

enum class Cmd {
    Nop,
    Stop,
    Start,
    Clear,
    GetPrs,
    SetPrs,
    GetHws,
    SetHws,
    GetSrs,
    SetSrs,
    SetSerial,
    SetFineGain
};

// The command executor: one instrument command on the command pipes. A
// failed transfer holds the port (stalled endpoint) or starts the unplugged
// procedure.
bool command(Driver &d, DrvPortRecord &p, UsbPort &u, Cmd c);

// Holds the spectrum transfers around a command sequence. The spectrum
// thread transfers only while it holds the driver's command lock, which
// every sender holds too, so the wait for a block under way is bounded and
// normally empty.
template <class F>
void held(UsbPort &u, F &&f)
{
    const uint8_t saved = u.threadDisabled.exchange(1);
    for (int i = 0; i < kBusyWaitLimitMs && u.transferBusy.load(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    f();
    u.threadDisabled = saved;
}

// Sends the hws block and reads it back.
void sendLevels(Driver &d, DrvPortRecord &p, UsbPort &u);
void setStabPoint(DrvPortRecord &p, UsbPort &u, int32_t sp, int32_t length);
// Bring-up of one port: true when the instrument is usable.
bool initBlock(Driver &d, DrvPortRecord &p, UsbPort &u);
void closeHandle(UsbPort &u);
// Leaves the port out of all transfers (no usable instrument behind it).
void markAbsent(DrvPortRecord &p, UsbPort &u);
void showNotResponding(Driver &d, UsbPort &u, bool fromWorker);
// Writes the instrument processor's control register: 1 holds, 0 runs.
bool cpuControl(UsbPort &u, uint8_t hold);
void resetPipe(UsbPort &u, int pipe);
// The serial number (hws 9) of the instrument behind an open handle, read
// without touching any port; nullopt when it does not answer.
std::optional<uint32_t> probeSerial(int64_t h);

// ------------------------------------------------------ start/stop, presets

int adcOnOff(Driver &d, DrvPortRecord &p, UsbPort &u, int on);
// The first prs words are the host's presets (dwell, real time, live
// time, sweep); the others are the instrument's times and counters.
constexpr int kHostPrsWords = 4;
// Sends the presets; the instrument keeps its times and counters unless
// withTimes writes those of the image too.
void sendPrs(Driver &d, DrvPortRecord &p, UsbPort &u, bool withTimes = false);
void setTimePreset(Driver &d, DrvPortRecord &p, UsbPort &u, int kind, int64_t us);
void zeroSpectrum(DrvSpecRecord &s, UsbPort &u, bool withCounts);
void clearPort(Driver &d, DrvPortRecord &p, UsbPort &u, DrvSpecRecord &s);
void setDwell(Driver &d, DrvPortRecord &p, UsbPort &u, int64_t us, int32_t r, bool sweep);
int32_t sumSubSpectra(Driver &d, DrvSpecRecord &s, int64_t dest);

// ------------------------------------------------------------------- thread

bool onOwnThread(const UsbPort &u);
// Commits the registers that came with a block (the shadow image).
bool copyPortReg(Driver &d, DrvPortRecord &p, UsbPort &u, uint32_t channel0);
bool startThread(Driver &d, DrvPortRecord &p, UsbPort &u);
void stopThread(UsbPort &u);
// Tells the port's thread that the instrument may have something new: a
// thread that sleeps while its instrument is idle reads a block again.
void wakeThread(UsbPort &u);

// ------------------------------------------------------------------ re-plug

// Scan for instruments plugged in since start-up.
int findNewDef(Driver &d, DrvPortRecord &p);
// Re-plug check of one port; the port number of the re-attached port or 0.
int checkReconnect(Driver &d, DrvPortRecord &p, UsbPort &u, bool periodic);

// --------------------------------------------------------------------- rows

// One command on a USB port, as the rows of the family's table see it: the
// call, the port with its USB context and spectrum, and what the rows read
// of them.
struct UsbCall {
    Call &c;
    DrvPortRecord &p;
    UsbPort &u;
    DrvSpecRecord &s;
    int len;
    double fineToGain;

    Driver &drv() const { return c.drv; }
    int fn() const { return c.fn; }
    int sub() const { return c.sub; }
    const SwiRegs &regs() const { return c.r; }
    int64_t bx() const { return c.bx(); }
    int64_t cx() const { return c.cx(); }
    // The instrument's register image of the last block.
    auto &hws() const { return u.regs.hws; }

    // The port's services with this call's driver, port and context.
    void sendLevels() const { usb::sendLevels(c.drv, p, u); }
    bool command(Cmd cmd) const { return usb::command(c.drv, p, u, cmd); }
    void clearPort() const { usb::clearPort(c.drv, p, u, s); }

    bool done()
    {
        *c.r.AX = 0;
        return true;
    }
    void setCx(int64_t v) { *c.r.CX = Call::int32(v); }
    int64_t thresholdGet() const;
};

// Runs the family's row for the call's function number. The result is the
// pre-dispatch's: true (also when no row answers), and the general table
// then runs only when AX was left non-zero.
bool runRow(UsbCall &k);

} // namespace drv::usb
