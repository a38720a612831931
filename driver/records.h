#pragma once
// The driver's device model: one record per port and per spectrum, kept in
// two rings, and the head record that holds the counts. Everything here lives
// in the process that loaded the driver; nothing is shared or stored.
#include <array>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <span>
#include <utility>
#include <vector>

#include "include/qumalimits.h"

namespace drv {

class Driver;
struct DrvPortRecord;
struct DrvSpecRecord;

// A service routine of a port (start, stop or the periodic poll).
using Routine = void (*)(Driver &, DrvPortRecord &);

// Private per-port state of an instrument family; each family derives its own.
struct PortContext {
    virtual ~PortContext() = default;
};

// Date and time stamp of a spectrum's start or stop.
struct ClockStamp {
    uint8_t minute = 0, hour = 0, spare = 0, second = 0;
    int32_t year = 0;
    uint8_t day = 0, month = 0;
};

// Supplies pulse-height events to a port in place of an instrument
// (simulated instruments). take() hands over the events of the time since
// the last call, takeDeadMs() the dead time that accrued meanwhile.
class EventSource {
public:
    virtual ~EventSource() = default;
    virtual void start(int64_t nowMs) = 0;
    // The channel numbers of the events recorded up to nowMs, where the
    // source keeps them (no copy): they stay valid and unchanged until the
    // source's next call.
    virtual std::span<const uint16_t> take(int64_t nowMs) = 0;
    // Dead time in whole milliseconds accrued up to nowMs since the last call.
    virtual int64_t takeDeadMs(int64_t nowMs) = 0;
};

// The count and label words of one spectrum. The driver hands their address
// to the core, the windows, procedures and tools, which read and write
// through it on their own threads, while the driver's tick may resize the
// spectrum at any time (a serial instrument's refresh gives it the
// instrument's length, a card its own). So the words never move and their
// memory is never given back while the record lives: they lie in a region
// mapped once, and a resize clears them in place (handing their pages back
// to the system, which gives fresh zero pages when they are written again).
// The region holds three words for each channel of the largest layout it was
// made for (whose counts and labels take two): an address handed out under
// one layout (counts or labels, of any sub-spectrum), used over the length of
// another, stays inside it. A layout larger than the region takes a new
// region; the old one stays mapped, emptied, until the record goes. Pages
// cost nothing until written, and the memory the system charges (against a
// limit on the process's data, or under strict overcommit) is the writable
// start of the region: three words for each channel of the largest layout
// the region held so far, never the whole region.
class SpectrumWords {
public:
    // The channels a region is made for at least: what one spectrum may
    // hold over all its sub-spectra.
    static constexpr size_t kRegionChannels = limits::kChannelMemory;

    SpectrumWords() = default;
    ~SpectrumWords();
    // Moving hands the regions over whole; no assignment, which would drop
    // the regions of the words assigned to.
    SpectrumWords(SpectrumWords &&other) noexcept
        : words(std::exchange(other.words, nullptr)), count(std::exchange(other.count, 0)),
          capacity(std::exchange(other.capacity, 0)), regions(std::move(other.regions))
    {
        other.regions.clear();
    }
    SpectrumWords &operator=(SpectrumWords &&) = delete;

    // n zero words (2 per channel: counts, then labels), at the address the
    // words had where they fit the region. False when a new region was needed
    // and could not be had, or the memory for the layout could not be
    // charged: the words then stay as they were.
    bool assign(size_t n);
    // No words (the region stays, cleared).
    void clear() { assign(0); }

    // nullptr while there are no words.
    uint32_t *data() { return count ? words : nullptr; }
    const uint32_t *data() const { return count ? words : nullptr; }
    size_t size() const { return count; }
    bool empty() const { return count == 0; }
    uint32_t *begin() { return data(); }
    uint32_t *end() { return data() + count; }
    uint32_t &operator[](size_t i) { return words[i]; }
    const uint32_t &operator[](size_t i) const { return words[i]; }

private:
    struct Region {
        uint32_t *words = nullptr;
        size_t bytes = 0; // reserved
        size_t open = 0;  // the writable start
    };
    static bool map(Region &r, size_t bytes);
    static bool open(Region &r, size_t bytes);
    static void empty(const Region &r);

    uint32_t *words = nullptr;
    size_t count = 0;
    size_t capacity = 0;         // words of the region
    std::vector<Region> regions; // the current one last
};

struct DrvPortRecord {
    DrvPortRecord *Next = this;
    DrvPortRecord *Prev = this;
    int32_t IoBase = 0x300;
    int32_t PortNumber = 0;
    int32_t PhysIndex = 0;
    int64_t FillPointer = -1; // channel index filled next (-1 none)
    int32_t Command = 0;
    uint8_t CommandDone = 0;
    uint8_t Running = 0;
    uint8_t PresetActive = 0;
    int32_t PresetKind = 0;
    int64_t countSum = 0;   // events towards a count preset
    uint8_t presetNear = 0; // the channel preset's counts came near it (histogramming)
    // What the histogramming knows of the room below the count top in the
    // block it counts into (see histogram.cpp): the block and length it
    // scanned, when, the events since and the room left.
    struct CountRoom {
        const uint32_t *block = nullptr;
        uint32_t length = 0;
        int64_t scannedMs = 0;
        uint64_t events = 0;
        uint64_t room = 0;
    } countRoom;
    uint16_t timerLast = 0; // last 16-bit hardware timer reading
    int64_t timerRemainder = 0;
    // Port-I/O cards: when counter 2 was read last (tick ms, -1: not since
    // the start), the share of the real time its readings showed as dead
    // lately, when the FIFO was drained last (tick ms) and the events per ms
    // of the last drains.
    int64_t counterReadMs = -1;
    double recentDeadShare = 0;
    int64_t drainMs = -1;
    double recentEventRate = 0;
    // What the port's run lost, for the operator; the same for every family
    // (startPort begins a run, takeEvents counts its events, a family that
    // finds a loss books it here):
    // - runNumber: counts up at every start of the port, so that a reader
    //   tells a new run from the last one;
    // - runRealStartMs: the spectrum's real time (ms) when the run began;
    // - runEvents: events the run took into the spectrum;
    // - lostEvents: events the instrument had and the spectrum never got
    //   (dropped by a full buffer, a stream that fell behind), counted where
    //   the instrument counts them, else estimated by the recent rate;
    // - lostEventsEstimated: the part of lostEvents booked by estimate (a
    //   full buffer's loss by the recent rate, a stream's tail after its
    //   last timer mark), which the operator is told is estimated;
    // - lossFinds: how often a loss was found (full drains, gaps);
    // - deadTimeEstimatedMs: dead time booked by estimate where the
    //   instrument's counter could not be read in time (it is part of the
    //   spectrum's dead time, but not measured).
    uint32_t runNumber = 0;
    int64_t runRealStartMs = 0;
    int64_t runEvents = 0;
    int64_t lostEvents = 0;
    int64_t lostEventsEstimated = 0;
    int64_t lossFinds = 0;
    int64_t deadTimeEstimatedMs = 0;
    // Event streams with timer marks: the instrument's conversions up to the
    // run's last mark (2048 a mark), from which its lost events follow.
    int64_t runMarkedEvents = 0;
    int32_t ExternalGate = 0;
    int32_t PresetReached = 0;
    int32_t PresetCounter = 0;
    DrvSpecRecord *AuxSpectrum = nullptr;
    DrvSpecRecord *Spectrum = nullptr;
    std::array<uint32_t, 32> roiSums{};
    Routine PollRoutine = nullptr;
    Routine StartRoutine = nullptr;
    Routine StopRoutine = nullptr;
    char CardType = ' ';
    int32_t CardModel = 0;
    char PresenceMark = 0; // 'v': no port-I/O card at this position
    uint8_t FreeRun = 0;
    uint8_t initByte = 0; // third QUMAINIT field as a byte
    uint64_t SerialNumber = 0;
    uint32_t startTick = 0;
    int32_t ComPort = 0;
    int64_t ComHandle = -1;
    int32_t BaudCode = 0;
    int32_t IrLink = 0;
    uint8_t WorkerIdle = 1;
    int32_t ErrorFlag = 0;
    int32_t maxLength = 0; // largest spectrum length of the port
    int32_t HvModuleLimit = 0;
    int32_t HvLimit = 0;
    int32_t acqKind = 0;      // instrument kind reported by 6.0
    uint8_t autoBaseline = 0; // set by 202.0, used by a card's start

    // Time keeping of event streams and port-I/O timers.
    uint32_t tickStamp = 0;
    int32_t ditherIndex = 0;
    int32_t eventWeight = 1;
    int32_t weightWhole = 1;
    int32_t weightFraction = 0;
    int64_t liveFactor = 10000;
    int64_t liveAccumulator = 5000;
    int64_t realBase = 0;
    int64_t liveBase = 0; // live time at realBase
    uint8_t lastService = 0; // the stop runs the run's last service
    uint8_t rateInitialised = 0;
    uint8_t rateEvaluated = 0; // the event rate has been measured since the start
    int64_t eventsSinceEval = 0;
    int64_t eventRate = 0;
    int64_t markCount = 0;
    int64_t eventsBetweenMarks = 0;
    int64_t eventsSinceMark = 0;
    int64_t smoothedRatio = 0;
    // The smoothed ratio in 1024ths of a 32nd, the part of it below a 32nd
    // and that part's running sum (the weight's error diffusion).
    int64_t smoothedFine = 0;
    int32_t weightRest = 0;
    int32_t restCarry = 0;
    uint8_t markFlag = 0;
    int64_t tickEvents = 0; // events of the current tick
    int64_t totalEvents = 0;

    // Stabiliser values kept for ports whose instrument has none (15/16).
    std::array<int64_t, 6> stabValues{}; // fine gain, offset, margins, set point, schedule
    int64_t stabWindowSum = 0;
    int64_t stabGross = 0;
    int64_t stabCentroid = 0;
    // Running sums of one evaluation of the histogramming stabiliser (the
    // window events and their channel sum are stabGross and stabWindowSum).
    int64_t stabSteps = 0;
    int64_t stabBelow = 0;
    int64_t stabAbove = 0;
    int32_t stabLast = 0;
    uint32_t stabPhase = 0;

    // Analogue settings of the port-I/O and serial instruments that outlive
    // the family context: the level table and the kept HV set value.
    std::array<uint8_t, 8> analogLevels{};
    int32_t analogHvSet = 0;

    std::unique_ptr<PortContext> context; // family-private
    std::unique_ptr<EventSource> source;  // simulated instrument, if any
    // The events a poll routine drained, kept from call to call so that a
    // tick allocates nothing. Per port and not per thread: a thread-local
    // object with a destructor would keep the library from being unloaded
    // (the loader unloads no library whose thread-local objects still wait
    // for their threads to end), and with it the driver and its instruments
    // would outlive the core that let go of them.
    std::vector<uint16_t> drained;
    // A weighted event stream before its run's first timer mark: the
    // channels of the events taken so far (weighted 1, no ratio is known
    // yet), and, once the mark has given the ratio, the counts they still
    // owe, one channel entry a count, added by the next histogramming.
    std::vector<uint16_t> beforeFirstMark;
    std::vector<uint16_t> firstMarkTopUp;
};

struct DrvSpecRecord {
    DrvSpecRecord *Next = this;
    DrvSpecRecord *Prev = this;
    DrvPortRecord *Owner = nullptr;
    int32_t SpecNumber = 1;
    int32_t CurrentSub = 0;
    int32_t readOffset = 0;
    int32_t SubLength = 0;
    int32_t SubCount = 0;
    int32_t SubMode = 0;
    uint32_t *Data = nullptr; // channel 0 of the main buffer
    int32_t Length = 0;
    int32_t Capacity = 8;
    int16_t Allocated = 0;
    ClockStamp startClock, stopClock;
    int32_t sweepRepeat = 0;
    int32_t extraValue = 0;
    int64_t DwellTime = 0;
    int64_t RealTimeMs = 0;
    int64_t LiveTimeMs = 0;
    int64_t DeadTimeMs = 0;
    int64_t PresetValue = 0;
    int32_t AcqMode = 1;
    int32_t InstrumentHistogram = 0;
    int32_t SavedAcqMode = 1;
    std::array<uint8_t, 12> header{}; // instrument name / header bytes
    int64_t sweepNumber = 0;
    int64_t sweepLimit = 1;
    int32_t storedSweepLimit = 0;
    int32_t RepeatsLeft = 0;
    int32_t selector = 0;
    // The spectrum kind of a handheld's header, and the fingerprint of the
    // counts that came with it (see heldSpecKind).
    uint8_t specKind = 0;
    uint64_t specKindCounts = 0;

    SpectrumWords buffer; // counts, then as many ROI label words
    // Companion buffers of the instruments that read whole spectra (the last
    // read, the one before and their difference). Created zeroed by
    // ensureCompanions() on first use: most spectra never need them.
    std::vector<uint32_t> latest, previous, difference;
    int64_t companionWords = 0; // their size once created; 0: none wanted
    // The host block whose card image `latest` holds (its first
    // trackedLength words, card sub-spectrum trackedSub), as last read from
    // the card or written to it; null when the card or the block changed
    // otherwise since. A Zemx read adds the card's gain since to a tracked
    // block (see zemx/acquisition.cpp) and copies the card into any other.
    const uint32_t *trackedBlock = nullptr;
    int32_t trackedSub = -1;
    int64_t trackedLength = 0;

    // Counts of sub-spectrum i (or of the spectrum in single mode).
    uint32_t *block(int i) { return Data + static_cast<int64_t>(i) * SubLength; }
    // Number of count words in the buffer.
    int64_t countWords() const { return static_cast<int64_t>(buffer.size()) / 2; }
    // Counts and labels as spans over the whole buffer.
    std::span<uint32_t> counts() { return {buffer.data(), static_cast<size_t>(countWords())}; }
    std::span<uint32_t> labels()
    {
        return {buffer.data() + countWords(), static_cast<size_t>(countWords())};
    }
};

// The head record.
struct QumaStructure {
    int32_t portCount = 0;
    int32_t specCount = 0;
    DrvSpecRecord *firstSpec = nullptr;
    DrvPortRecord *firstPort = nullptr;
    DrvSpecRecord *selectedSpec = nullptr;
    DrvPortRecord *selectedPort = nullptr;
    int32_t status = 0;
    int32_t ticksPerSecond = 1000;
    int32_t usbDeviceCount = 0;
    uint8_t manualRefresh = 0;
};

// Allocates a zeroed buffer of n counts plus n ROI labels (and, unless
// mainOnly, marks the three companion buffers of the same size as wanted).
// On failure shows the message and leaves the spectrum without buffer;
// returns false.
bool allocSpecSpace(DrvSpecRecord &spec, int64_t n, bool mainOnly = false);
// Creates the wanted companion buffers, zeroed, if they are not there yet.
// False (after the message) when the memory cannot be had: the buffers then
// stay empty.
bool ensureCompanions(DrvSpecRecord &spec);
void freeSpecSpace(DrvSpecRecord &spec);
// Re-allocates a spectrum: subCount > 0 with subLength > 0 gives sub-spectrum
// layout, otherwise one spectrum of length channels. The counts and labels
// start at zero, at the address they had (see SpectrumWords). A failed
// sub-spectrum allocation leaves a 4-channel spectrum; a failed single
// allocation leaves a 4-channel fallback buffer so that no access ever finds
// no buffer. The layout changes under the process's layout lock (see
// platform/spectrumlayout.h), which writers through the handed-out addresses
// hold only while they write.
bool resizeSpectrum(DrvSpecRecord &spec, int32_t subLength, int32_t subCount, int32_t length);
// ROI label block of sub-spectrum i (labels of the spectrum in single mode).
uint32_t *labelBlock(DrvSpecRecord &spec, int i);

// A fingerprint of the spectrum's length and counts (the low 24 bits of each
// channel word, so that the ROI numbers in the top byte do not count).
uint64_t countsFingerprint(const DrvSpecRecord &spec);
// Keeps the kind byte of the header that came with the counts the spectrum
// now holds (a handheld's spectrum just read).
void keepSpecKind(DrvSpecRecord &spec, uint8_t kind);
// The spectrum kind that describes the counts the spectrum holds: the kind
// its handheld sent with them, as long as the spectrum holds exactly those
// counts; 0 once they were cleared, loaded over, acquired into, resized or
// changed channel by channel, since the kind then describes counts that are
// no longer there.
uint8_t heldSpecKind(const DrvSpecRecord &spec);

} // namespace drv
