#pragma once
// The USB spectrometer family (card type 'l'): detection of the instruments
// behind the USB bulk interface, their register blocks and command set, the
// pre-dispatch of commands, one spectrum thread per port, and the re-plug
// of instruments that stop answering.
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "driver/family.h"
#include "driver/records.h"

namespace drv::usb {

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
    std::atomic<uint64_t> cycles{0}; // completed cycles (tests wait on it)
};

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

// The firmware revision from which the instrument stabilises its peak
// itself and reports the stabiliser's words in its register block.
constexpr uint32_t kStabilisingFirmware = 27;
inline bool stabilisesItself(uint32_t firmwareRevision)
{
    return firmwareRevision >= kStabilisingFirmware;
}

class UsbFamily final : public Family {
public:
    std::string_view name() const override { return "usb"; }
    bool serves(char c) const override { return c == 'l'; }
    int detect(Driver &, InitConfig &) override;
    void setDefaults(Driver &, DrvPortRecord &) override;
    std::string configLine(const Driver &, const DrvPortRecord &) const override;
    int32_t prepareSpectrum(Driver &, DrvPortRecord &) override;
    void openLinks(Driver &) override;
    void firstCommand(Driver &) override;
    void shutdownPort(Driver &, DrvPortRecord &) override;
    bool preDispatch(Call &) override;
    void startInstrument(Driver &, DrvPortRecord &) override;
    void stopInstrument(Driver &, DrvPortRecord &) override;
    bool armTimePreset(Driver &, DrvPortRecord &, int kind, int64_t ticks) override;
    void clearInstrument(Driver &, DrvPortRecord &, DrvSpecRecord &) override;
    void tickCheck(Driver &, DrvPortRecord &) override;
    bool updateTimes(Driver &, DrvPortRecord &p) override { return serves(p.CardType); }
};

UsbFamily &usbFamily();

// The USB state of a port, or nullptr when it is not a USB port.
UsbPort *usbPort(DrvPortRecord &p);
// Waits (real time, at most timeoutMs) until the port's spectrum thread has
// completed n more cycles; false on time-out or when no thread runs.
bool waitCycles(UsbPort &u, int n, int timeoutMs = 5000);

} // namespace drv::usb
