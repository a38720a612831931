#pragma once
// The driver: its device model, the command entries and the periodic tick.
// One instance serves the process that loaded the library; tests build their
// own instances with a fake clock and drive them tick by tick.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "driver/qumainit.h"
#include "driver/records.h"
#include "driver/swiregs.h"

namespace drv {

class Family;

// Settings read once at start-up.
struct DriverSettings {
    int deviceOemType = 1;
    int timerPeriodMs = 100;
    int timerMode = 2;
    bool forceReset = false;
    bool hvWatchdog = false;
    int deadTimeCpsHigh = 100;
    int deadTimeCpsLow = 80;
};

// Splits a dead time in ticks into the two 24-bit words that a card keeps
// (high = ticks / 0xFFFFFF, low = the remainder) and rebuilds it.
struct DeadTimeWords {
    uint32_t low = 0;
    uint32_t high = 0;
};
DeadTimeWords splitDeadTime(int64_t ticks);
int64_t joinDeadTime(DeadTimeWords words);

class Driver {
public:
    struct Options {
        bool startTimer = true; // run the periodic timer thread
    };

    Driver();
    explicit Driver(Options options);
    ~Driver();
    Driver(const Driver &) = delete;
    Driver &operator=(const Driver &) = delete;

    // Start-up: reads QUMAINIT.TXT and the profile, builds the records,
    // prepares every port and starts the timer. Ends with the driver ready.
    void start();
    // Shutdown: refuses further commands, stops the timer, releases devices.
    void shutdown();
    bool ready() const { return ready_.load(); }

    // The command entries.
    void swi(const SwiRegs &regs);
    void swi32(const Swi32Regs &regs);

    // One periodic tick: serves the port at the tick cursor (false: the
    // driver was busy and nothing was served).
    bool serveNextPort();

    // While no port runs, the timer thread slows down: after enough quiet
    // ticks it serves a whole round of the ring at once, every port count
    // times the period, so that each port is served as often as before with
    // one wake-up in place of one per port. A port command (start, stop,
    // mode, dwell timer) brings the full rate back at once.
    static constexpr int kQuietTicksBeforeSlow = 20;
    // Between the ticks, the counters of the ports that need it
    // (Family::sampleIntervalMs) are read at their interval; the timer
    // thread calls it, tests call it between ticks. Returns the shortest
    // interval asked for (0: none; nothing was read when the driver was busy).
    int sampleCounters();
    // The interval the ports asked for at the last look (0: none). A port
    // command that makes a port ask for it where none did has the timer read
    // the counters at once, not from its next tick on.
    int sampleIntervalMs() const { return sampleInterval_.load(); }
    // Waits ms within a command on port `busy` (an instrument that settles
    // before it converts), serving meanwhile the ports that are read at
    // every tick or between the ticks, as the timer would have: a command on
    // one port never costs another port its time or its events.
    void waitServingOthers(const DrvPortRecord &busy, int ms);
    void wakeTimer();
    bool timerSlowedDown() const;

    // Records.
    QumaStructure head;
    DrvPortRecord sparePort;
    DrvSpecRecord spareSpec;
    InitConfig init;
    DriverSettings settings;
    std::string configMessage; // text of the configuration message

    int portCount() const { return head.portCount; }
    int specCount() const { return head.specCount; }
    // Port n (1..portCount) and spectrum n (1..specCount) in table order.
    DrvPortRecord *port(int n) const;
    DrvSpecRecord *spectrum(int n) const;
    Family &family(const DrvPortRecord &p) const;

    // Creates the records (part of start-up, public for tests).
    void coldStart(int cardLimit, int extraPorts, int minTotal, int serialPorts);
    void setDefPar(DrvPortRecord &p);
    // Adds a port while the driver runs (an instrument plugged in after
    // start-up): record number portCount() + 1, in the ring after `after`,
    // with the spectrum of the same number as its own, defaults from the
    // definition at that position. nullptr when all positions are taken.
    DrvPortRecord *addPort(DrvPortRecord &after);
    void swiInit();
    // Puts the USB spectrometers into their port slots by serial number,
    // highest first, so that the same devices always take the same ports.
    void orderUsbPorts();
    // Runs the port's pending Command through its routines.
    void com2handler(DrvPortRecord &p);
    // Connects spectrum s as the port's auxiliary spectrum (0 when refused).
    int connectAuxSpectrum(DrvPortRecord &p, int s, int limit);
    void disconnectAuxSpectrum(DrvPortRecord &p);

    // Message box of the driver ("qumadrv32wdm" unless a caption is given).
    int showMessageBox(const std::string &text, unsigned style,
                       const std::string &caption = "qumadrv32wdm");

    // Tick cursor (for tests of the tick).
    DrvPortRecord *tickCursor() const { return tickCursor_; }
    DrvPortRecord *pollCursor = nullptr;

    // Serial refresh state (function 255.0).
    int refreshCounter = 0;
    DrvPortRecord *refreshCursor = nullptr;

private:
    friend struct SwiEntry;
    void readSettings();
    void startTimer();
    void stopTimer();
    void timerLoop();
    bool timerTick(bool round);
    // The shortest interval the ports ask their counters read at (the
    // caller holds the lock), and the timer's reading of them at once.
    int askedSampleInterval();
    void wakeSampler();

    std::vector<std::unique_ptr<DrvPortRecord>> ports_;
    std::vector<std::unique_ptr<DrvSpecRecord>> specs_;
    std::vector<DrvPortRecord *> portSlots_; // index 0 unused
    std::vector<DrvSpecRecord *> specSlots_;

    Options options_;
    std::atomic<bool> ready_{false};
    bool started_ = false;

public:
    // Command state shared by the two entries and the tick. The mutex keeps
    // a command and a tick apart; a nested command (from a dialog on the
    // same thread) takes it again.
    std::recursive_timed_mutex callLock;
    int nestingCount = 0;
    // Set for the whole of a command (also while a detached function shows
    // its dialog), so that a tick on the caller's own thread serves nothing.
    bool commandInProgress = false;
    bool threadsStarted = false;
    bool selectionLocked = false;
    DrvPortRecord *lockedPort = nullptr;
    DrvSpecRecord *lockedSpec = nullptr;
    bool selectionLocked32 = false;
    DrvPortRecord *lockedPort32 = nullptr;
    DrvSpecRecord *lockedSpec32 = nullptr;
    bool swi32Busy = false;
    int64_t diagnosticSwitch = 0;

private:
    DrvPortRecord *tickCursor_ = nullptr;
    struct EventTimer;
    std::unique_ptr<EventTimer> eventTimer_; // timer mode 1 in a host with an event loop
    std::thread timerThread_;
    mutable std::mutex timerMutex_;
    std::condition_variable timerWake_;
    bool timerStop_ = false;
    // Guarded by timerMutex_.
    bool timerSlow_ = false;
    bool timerWoken_ = false;
    bool timerSampleNow_ = false;
    std::atomic<int> sampleInterval_{0};
    int timerQuietTicks_ = 0;
};

// The driver of this process (the library's instance), or nullptr.
Driver *processDriver();
void setProcessDriver(Driver *driver);

} // namespace drv
