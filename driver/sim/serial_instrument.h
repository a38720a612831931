#pragma once
// Simulated serial instruments on pseudo-terminals: Velkrin (N), Trovenik
// handheld (F), Quelta (i), Pelkaro (R), Jostrel (E) and the Halvexor probe
// (S). Each runs a thread on the master side of a pseudo-terminal and
// speaks its family's text protocol; the driver opens the slave side as it
// opens a COM device.
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "driver/records.h"
#include "driver/sim/decaytrace.h"
#include "driver/sim/frontend.h"
#include "driver/sim/phagen.h"

namespace drv {
class Driver;
}

namespace drv::sim {

// A spectrum kept in the instrument.
struct StoredSpectrum {
    std::array<char, 12> name{}; // instrument's file name ("FIELD012.SPC")
    std::vector<uint32_t> counts;
    int64_t realSeconds = 0, liveSeconds = 0;
    ClockStamp start, stop;
    std::vector<std::string> info; // "sif" lines ("#2 01020300")
    std::vector<std::string> nuclides;
    std::string library;
    std::string neutrons;
    // The spectrum kind the header sends with the counts: 0 for a spectrum
    // of full bins, 1 for one with halved bins.
    uint8_t kind = 0;
};

class SerialInstrument {
public:
    // type: the card type letter whose protocol the instrument speaks.
    SerialInstrument(char type, GeneratorSettings settings);
    ~SerialInstrument();
    SerialInstrument(const SerialInstrument &) = delete;
    SerialInstrument &operator=(const SerialInstrument &) = delete;

    bool ok() const { return master_ >= 0; }
    // Keeps the instrument's settings (high voltage, gains, offset and the
    // levels of its parameter codes) in `file` from one run of the program to
    // the next, as the instrument keeps them itself: read now, written when
    // the instrument goes. A missing or unreadable file leaves the settings
    // the instrument starts with.
    void keepSettingsIn(std::string file);
    const std::string &devicePath() const { return slavePath_; }
    char type() const { return type_; }

    // Command lines received, in order (for checks of the exact strings).
    std::vector<std::string> commands();
    void clearCommands();
    // Waits (up to timeoutMs of real time) until the instrument has read the
    // command line, answered or not; false when it did not come.
    bool waitForCommand(const std::string &line, int timeoutMs);
    // A silent instrument answers nothing; a corrupting one sends a wrong
    // checksum after block transfers.
    void setSilent(bool silent);
    void setCorruptChecksum(bool corrupt);

    // State.
    void addStored(StoredSpectrum s);
    size_t storedCount();
    std::vector<uint32_t> actualSpectrum();
    void setActualSpectrum(std::vector<uint32_t> counts, int64_t realSeconds, int64_t liveSeconds);
    // Named values of "?xx" / "!xx" commands (decimal) and parameter blocks.
    int64_t value(const std::string &name);
    void setValue(const std::string &name, int64_t v);
    int64_t blockValue(const std::string &block, int index);
    void setBlockValue(const std::string &block, int index, int64_t v);
    bool acquiring();
    // What the event stream did since the converter was last switched on:
    // events converted (within the discriminators), sent on the line, and
    // lost because the line could not carry them. The Velkrin loses events
    // it converted; the Quelta's converter waits while its output buffer is
    // full, so its lost events are pulses that came in that time, which its
    // dead-time counter counts.
    struct StreamCounts {
        int64_t converted = 0;
        int64_t sent = 0;
        int64_t lost = 0;
        int64_t bytes = 0; // on the line, events and anything else
        double liveSeconds = 0; // the converter's live time while it streamed
    };
    StreamCounts streamCounts();
    // The instrument's time follows the process clock (a test's fake clock)
    // instead of the steady clock, so that a test moves both sides of the
    // line together.
    void followProcessClock();
    // Waits (up to timeoutMs of real time) until the instrument has worked
    // through its time `ms` and sent what it converted up to then (at once
    // while it does not acquire); false when it did not get there.
    bool waitForTime(int64_t ms, int timeoutMs);
    // The last header and spectrum received by "rah" and "ras".
    std::array<uint8_t, 64> receivedHeader();
    std::vector<uint32_t> receivedSpectrum();
    // Status block bytes for "?sx" (96 bytes, checksum included).
    void setStatusBlock(std::vector<uint8_t> block);
    // Jostrel trace modes ("raw", "!amod 0"; "pha" ends them): while the
    // instrument acquires, the actual spectrum is a trace with these decays.
    void setDecayShape(DecayShape shape);
    // After `lines` more command lines the instrument ignores the next
    // `count` lines (an instrument that drops out for a moment).
    void muteAfter(int lines, int count);
    // The Trovenik's dose-rate log (record 1, the newest, first) and alarm
    // log, read with "dlog count", "dlog list high low", "dlog all" and
    // "alg"; "dlog timer [seconds]" asks or sets the log's interval.
    void setDoseLog(std::vector<std::string> records);
    void setAlarmLog(std::vector<std::string> lines);
    int64_t doseLogTimer();

private:
    void run();
    void handleLine(const std::string &line);
    bool handleTrovenikLog(const std::string &line);
    void handleBinary();
    void send(const std::string &text);
    void sendBytes(const std::vector<uint8_t> &bytes);
    void reply(const std::string &echo, const std::string &body);
    void advance();
    void advanceTo(int64_t now);
    std::vector<uint8_t> streamBytes(const std::vector<uint16_t> &events, int64_t dt);
    std::vector<uint8_t> queltaStreamBytes(const std::vector<uint16_t> &events, int64_t dt,
                                           double liveFraction);
    int64_t clockMs();
    std::vector<uint32_t> traceCounts();
    bool muted();
    // The 64-byte header; real and live time in seconds.
    std::vector<uint8_t> headerBytes(const std::vector<uint32_t> &counts, double real,
                                     double live, const ClockStamp &start, const ClockStamp &stop,
                                     const std::array<char, 12> &name, uint8_t kind);

    void saveSettings();

    char type_;
    std::string settingsFile_;
    int master_ = -1;
    int slave_ = -1;
    std::string slavePath_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    int wake_ = -1; // eventfd that ends the thread's wait for input

    std::mutex mutex_;
    std::condition_variable commandRead_;
    std::vector<std::string> commands_;
    bool silent_ = false;
    bool corrupt_ = false;
    std::map<std::string, int64_t> values_;
    std::map<std::string, std::array<int64_t, 64>> blocks_;
    std::vector<StoredSpectrum> stored_;
    std::map<int64_t, StoredSpectrum> sentInfo_; // sent spectra by number, without counts
    std::vector<uint32_t> actual_;
    double realSeconds_ = 0, liveSeconds_ = 0;
    ClockStamp actualStart_, actualStop_; // of the actual spectrum; zero while none ran
    bool acquiring_ = false;
    char adcMode_ = 's'; // 'd' events, 's' spectrum, 'm' scaling
    int64_t lastMs_ = 0;
    // The process clock (followProcessClock) or the steady clock; the time
    // the instrument has worked through; when its converter is settled
    // after being switched on.
    bool processClock_ = false;
    int64_t workedTo_ = 0;
    std::condition_variable advanced_;
    int64_t settledMs_ = 0;
    // The streaming instrument's line: the bytes waiting in its output
    // buffer, whether the Velkrin's next event sent carries a timer mark,
    // and what the stream did.
    double queuedBytes_ = 0;
    bool markPending_ = false;
    StreamCounts stream_;
    uint8_t lastChecksum_ = 0;
    bool pendingPop_ = false; // a stored spectrum was just sent
    std::vector<uint8_t> statusBlock_;
    std::array<uint8_t, 64> rxHeader_{};
    std::vector<uint32_t> rxSpectrum_;
    // Binary input after "rah" / "ras".
    enum class Binary { None, Header, Spectrum } binary_ = Binary::None;
    std::vector<uint8_t> binaryIn_;
    std::string lineIn_;
    PulseHeightGenerator gen_;
    // The detector behind the instrument's high voltage: its own settings,
    // the DAC code of its working voltage (0: the instrument sets none) and
    // the gain the generator was last made for.
    GeneratorSettings detector_;
    int workingHvCode_ = 0;
    double genGain_ = 1.0;
    // The photomultiplier's gain at the HV code now set, relative to the
    // working voltage (1 without an HV setting).
    double hvGain();
    double coarseGain();
    double fineGain();
    ChannelWindow discriminators();
    int64_t &word(const std::string &name);
    static constexpr int kJostrelLld = 59, kJostrelUld = 60;
    static constexpr int64_t kJostrelStartGain = 30;
    // The Quelta's dead-time counter (6 bits, counting down), the steps of
    // dead time it has not counted yet, and the source of its pulses'
    // arrival times within a step.
    int deadTick_ = 63;
    double deadSteps_ = 0;
    std::mt19937_64 arrivals_{0x5175656c7461};
    int traceMode_ = 1; // 1 spectrum, 24 raw data, 25 window
    DecayShape decay_;
    uint64_t traceSeed_ = 77;
    int muteFrom_ = 0, muteCount_ = 0;
    std::vector<std::string> doseLog_;
    std::vector<std::string> alarmLog_;
    int64_t doseTimer_ = 60;
};

// A stored spectrum of a simulated handheld: number index of the instrument's
// memory, measured for (10 + 5 x index) s with the generator's settings, its
// information lines, identification results and neutron counts. With
// `sources` (nuclide names as the settings give them, "Cs137"), the spectrum
// is a measurement of source index mod their number alone, as an operator
// measures one source after another in the field, and the instrument's own
// identification names it; without, of all the settings' lines.
StoredSpectrum simulatedStoredSpectrum(int index, const GeneratorSettings &settings,
                                       const std::vector<std::string> &sources = {});

// A handheld's dose-rate log of `count` records, one a minute up to
// 31.01.2024 12:00:00, newest first: "<number, 5 wide> dd.mm.yyyy hh:mm:ss
// <dose rate in uSv/h> <neutron cps>".
std::vector<std::string> simulatedDoseLog(int count);
// An alarm log of `count` alarms of that day.
std::vector<std::string> simulatedAlarmLog(int count);

// Generator settings of the simulated instrument of card type `type` with
// `channels` channels: those of the machine settings (generatorSettings),
// except that a handheld whose transfers take their energy slope from its
// energy range measures on the scale of range 0, which its transfers report.
// An instrument that streams its events loses the converter time per event
// that the driver's time update books for it.
GeneratorSettings instrumentSettings(char type, int channels, uint64_t seed);

// The channels of the simulated instrument of card type `type`. The handheld
// identifier measures 1,024 channels (1.5 keV each on its energy range 0, up
// to 1,536 keV), the spectrum its nuclide identification reads.
int instrumentChannels(char type);

// Starts the simulated instruments that the machine settings ask for (one
// per serial port of the driver, at its COM number) and points the COM
// numbers at them. Does nothing when the settings select no simulation or
// the instruments of this driver already run. A simulated Trovenik (Velkrin)
// starts with the number of stored spectra that "TrovenikStored"
// ("VelkrinStored") of section "Simulation" gives (none without it); a
// Trovenik's dose log and alarm log hold "TrovenikDoseLog" records and
// "TrovenikAlarms" alarms (empty without them).
void startSerialInstruments(Driver &d);
void stopSerialInstruments(Driver &d);
// The simulated instrument behind a device name ("COM3", "WCEUSBSH005").
SerialInstrument *serialInstrument(const std::string &deviceName);
// Starts one instrument for a device name (tests).
SerialInstrument &addSerialInstrument(const std::string &deviceName, char type,
                                      GeneratorSettings settings);
void removeSerialInstruments();

} // namespace drv::sim
