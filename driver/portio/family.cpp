#include "driver/portio/family.h"

#include "driver/analog.h"
#include "driver/cardtypes.h"
#include "driver/driver.h"
#include "driver/functable.h"
#include "driver/histogram.h"
#include "driver/host.h"
#include "driver/portio/cards.h"
#include "driver/swiregs.h"
#include "driver/timekeeping.h"
#include "driver/transport/portio.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace drv::portio {

namespace {

bool analogue(Call &c) { return analog::analogRow(c); }

constexpr FamilyRow kRows[] = {
    {11, analogue}, {12, analogue}, {13, analogue}, {14, analogue}, {19, analogue},
    {20, analogue}, {21, analogue}, {22, analogue}, {23, analogue}, {24, analogue},
};

} // namespace

Timing &timing()
{
    static Timing t;
    return t;
}

bool isPortIoCard(char t) { return hasQuirk(t, PortIoCard); }
bool noCard(const DrvPortRecord &p) { return p.PresenceMark == 'v'; }
bool secondKind(const DrvPortRecord &p) { return p.IoBase == kSecondBase; }

void selectCard(const DrvPortRecord &p) { outByte(kSelect, static_cast<uint8_t>(p.PhysIndex)); }

ControlCodes readControlCodes()
{
    if (inByte(kStatus) & 1)
        return {0x04, 0x06, 0x07};
    return {0x05, 0x07, 0x06};
}

// The card answers when its counter 0, loaded with 0x7F00, reads lower at
// every one of 50 readings.
bool detectCard(uint8_t select)
{
    outByte(kSelect, select);
    outByte(kTimerControl, 0x30);
    outByte(kTimerControl, 0x70);
    outByte(kCounter0, 0x00);
    outByte(kCounter0, 0x7F);
    uint32_t previous = 0x7F00;
    bool present = true;
    for (int i = 0; i < 50; ++i) {
        outByte(kSelect, select);
        outByte(kSelect, select);
        outByte(kTimerControl, 0);
        outByte(kTimerControl, 0);
        const uint32_t low = inByte(kCounter0);
        const uint32_t reading = low | static_cast<uint32_t>(inByte(kCounter0)) << 8;
        if (reading >= previous)
            present = false;
        previous = reading;
    }
    outByte(kTimerControl, 0x30);
    outByte(kTimerControl, 0x70);
    return present;
}

bool secondKindAnswers(const DrvPortRecord &p)
{
    const uint8_t index = static_cast<uint8_t>(p.PhysIndex);
    outByte(kSelectSecond, index);
    outByte(kControl, 0xE8);
    outByte(kData, 0xAA);
    outByte(kSelectSecond, index);
    if (inByte(kData) != 0xAA)
        return false;
    outByte(kData, 0x55);
    outByte(kSelectSecond, index);
    if (inByte(kData) != 0x55)
        return false;
    outByte(kData, 0);
    outByte(kControl, 0x80);
    return true;
}

void initialiseCard(DrvPortRecord &p)
{
    if (noCard(p))
        return;
    p.IoBase = 0x300;
    if (secondKindAnswers(p)) {
        p.IoBase = kSecondBase;
        p.StartRoutine = secondStart;
        p.StopRoutine = secondStop;
        const uint8_t index = static_cast<uint8_t>(p.PhysIndex);
        const uint8_t run = p.PhysIndex == 1 ? 0x82 : 0x80;
        outByte(kSelectSecond, index);
        outByte(kControl, run);
        outByte(kTimerControl, 0xB4);
        outByte(kCounter2, 0);
        outByte(kCounter2, 0);
        outByte(kTimerControl, 0x70);
        outByte(kControl, 0xF0);
        outByte(kData, 0xF8);
        outByte(kControl, run);
        return;
    }
    selectCard(p);
    outByte(kModeReg, 0x82);
    const ControlCodes codes = readControlCodes();
    outByte(kControl, codes.b);
    outByte(kControl, codes.a);
    outByte(kControl, codes.b);
    outByte(kTimerControl, 0xB4);
    outByte(kCounter2, 0);
    outByte(kCounter2, 0);
    outByte(kTimerControl, 0x74);
}

void programClock(DrvPortRecord &p)
{
    selectCard(p);
    outByte(kTimerControl, 0x34);
    outByte(kTimerControl, 0x74);
    outByte(kCounter0, static_cast<uint8_t>(timing().halfPeriod));
    outByte(kCounter0, static_cast<uint8_t>(timing().halfPeriod >> 8));
    if (secondKind(p)) {
        outByte(kCounter1, 4);
        outByte(kCounter1, 0);
        outByte(kControl, static_cast<uint8_t>(inByte(kControl) | 0x82));
    }
}

uint16_t readCounter2()
{
    outByte(kTimerControl, 0x84);
    const uint16_t low = inByte(kCounter2);
    return static_cast<uint16_t>(low | inByte(kCounter2) << 8);
}

bool PortIoFamily::probePosition(Driver &d, int position)
{
    if (position < 1 || position > kMaxPorts)
        return false;
    const PortDefinition &def = d.init.ports[static_cast<size_t>(position)];
    if (hasQuirk(def.letter, NotProbed))
        return false;
    // Without a device every read gives 0 and no card answers.
    if (!device())
        return false;
    return detectCard(def.initByte != 0 ? def.initByte : static_cast<uint8_t>(position));
}

void PortIoFamily::setDefaults(Driver &, DrvPortRecord &p)
{
    p.StartRoutine = portioStart;
    p.StopRoutine = portioStop;
}

void PortIoFamily::initCard(Driver &, DrvPortRecord &p) { initialiseCard(p); }

// Start-up: the timing constants, and the clock of card 1 when it answered.
void PortIoFamily::openLinks(Driver &d)
{
    timing().halfPeriod = 500000 / 1000;
    timing().clock = 2 * timing().halfPeriod;
    timing().allPorts = static_cast<int64_t>(d.portCount()) * 1000;
    DrvPortRecord *first = d.port(1);
    if (first && isPortIoCard(first->CardType) && !noCard(*first))
        programClock(*first);
}

std::span<const FamilyRow> PortIoFamily::rows() const { return kRows; }

bool PortIoFamily::modeChange(Driver &d, DrvPortRecord &p)
{
    selectModes(d, p);
    p.Command = 0;
    p.CommandDone = 1;
    return true;
}

void PortIoFamily::dwellCommand(Driver &d, DrvPortRecord &p, bool start)
{
    if (start)
        startDwell(d, p);
    else
        stopDwell(d, p);
}

namespace {

// Counter 2 counts the converter's busy time, one clock unit a millisecond
// (four units on the second kind), in 16 bits: it holds 65.5 ms of dead
// time, 16.4 ms on the second kind. Dead time never outgrows the real time,
// so readings that follow each other within that time see every unit; the
// counter is read at every tick and, while a port histograms, between the
// ticks as well (sampleCounters).
int64_t deadUnitsPerMs(const DrvPortRecord &p)
{
    return static_cast<int64_t>(timing().clock) * (secondKind(p) ? 4 : 1);
}

// Within this real time the counter cannot wrap, with a margin for the
// reading's own moment.
int64_t counterSafeMs(const DrvPortRecord &p)
{
    const int64_t unit = deadUnitsPerMs(p);
    return unit > 0 ? 0x10000 / unit - 1 : 0;
}

// Reads counter 2 of the selected card into the port's remainder. A reading
// that comes later than the counter's range (the driver was held by a
// command, the timer thread was late) may have missed whole turns of it:
// their number is taken from the port's recent share of dead time, and the
// dead time so booked is kept as estimated.
void takeDeadCounter(DrvPortRecord &p, int64_t nowMs)
{
    const uint16_t reading = readCounter2();
    int64_t units = static_cast<uint16_t>(p.timerLast - reading);
    p.timerLast = reading;
    const int64_t unit = deadUnitsPerMs(p);
    const int64_t elapsed = p.counterReadMs >= 0 ? nowMs - p.counterReadMs : 0;
    p.counterReadMs = nowMs;
    if (elapsed > 0 && unit > 0) {
        if (elapsed > counterSafeMs(p)) {
            const double expected = p.recentDeadShare * static_cast<double>(elapsed * unit);
            const int64_t turns = std::max<int64_t>(
                0, std::llround((expected - static_cast<double>(units)) / 0x10000));
            units += turns * 0x10000;
            // The debugger output says so at the first estimate of a run.
            if (turns > 0 && p.deadTimeEstimatedMs == 0)
                host::debugPrint("Port " + std::to_string(p.PortNumber) +
                                 ": the dead-time counter was read " + std::to_string(elapsed) +
                                 " ms after the reading before and may have turned over; " +
                                 std::to_string(turns * 0x10000 / unit) +
                                 " ms of dead time estimated from the recent dead-time share");
            p.deadTimeEstimatedMs += turns * 0x10000 / unit;
        } else {
            // The share follows the last 200 ms or so of readings.
            const double share = static_cast<double>(units) / static_cast<double>(elapsed * unit);
            const double weight = p.recentDeadShare > 0
                                      ? std::min(1.0, static_cast<double>(elapsed) / 200.0)
                                      : 1.0;
            p.recentDeadShare += (share - p.recentDeadShare) * weight;
        }
    }
    p.timerRemainder += units;
}

} // namespace

int PortIoFamily::sampleIntervalMs(const DrvPortRecord &p) const
{
    if (!pollEveryTick(p))
        return 0;
    return static_cast<int>(std::max<int64_t>(1, counterSafeMs(p) * 2 / 3));
}

void PortIoFamily::sampleCounters(Driver &, DrvPortRecord &p)
{
    if (noCard(p))
        return;
    selectCard(p);
    takeDeadCounter(p, host::tickMs());
}

// Real time from the tick count; dead time from counter 2.
bool PortIoFamily::updateTimes(Driver &, DrvPortRecord &p)
{
    if (noCard(p) || !p.Spectrum)
        return false;
    DrvSpecRecord &s = *p.Spectrum;
    const uint32_t now = tickCount();
    s.RealTimeMs += static_cast<uint32_t>(now - p.tickStamp);
    p.tickStamp = now;
    p.ditherIndex = (p.ditherIndex + 1) % 32;
    p.eventWeight = 1;
    selectCard(p);
    takeDeadCounter(p, host::tickMs());
    const int64_t unit = deadUnitsPerMs(p);
    if (unit > 0) {
        const int64_t ms = p.timerRemainder / unit;
        p.timerRemainder -= ms * unit;
        s.DeadTimeMs += ms;
    }
    s.LiveTimeMs = s.RealTimeMs - s.DeadTimeMs;
    return true;
}

// A histogramming card is read at every tick. Its dead-time counter holds
// 65,536 units (65.5 ms of dead time, 16.4 ms on the second kind) and its
// FIFO 32,768 events: with many ports the turn of one comes only every port
// count x tick (1.1 s with 11 ports), after which both would have wrapped or
// overflowed at a few thousand counts per second. The sweep and scaling
// modes keep their own clock by the turn and are polled on it.
bool PortIoFamily::pollEveryTick(const DrvPortRecord &p) const
{
    return p.Running && !noCard(p) && p.Spectrum && !p.Spectrum->InstrumentHistogram &&
           (p.PollRoutine == histogramming || p.PollRoutine == stabilisedHistogramming);
}

// The FIFO is read until it is empty. When a whole FIFO's worth came
// without an empty word, the card was full and dropped what its converter
// made meanwhile: the drain is counted, and the events lost are estimated
// from the port's recent rate over the time since the last drain. The card
// has no count of its own.
bool PortIoFamily::drainEvents(Driver &, DrvPortRecord &p, std::vector<uint16_t> &events)
{
    if (noCard(p))
        return true;
    selectCard(p);
    const size_t before = events.size();
    bool emptied = false;
    for (int i = 0; i < kFifoWords; ++i) {
        const uint16_t w = inWord(kData);
        if (w & 0x8000) {
            emptied = true;
            break;
        }
        events.push_back(w);
    }
    const int64_t now = host::tickMs();
    const int64_t drained = static_cast<int64_t>(events.size() - before);
    const int64_t elapsed = p.drainMs >= 0 ? now - p.drainMs : 0;
    p.drainMs = now;
    if (!emptied) {
        const int64_t lost =
            std::max<int64_t>(0, std::llround(p.recentEventRate * static_cast<double>(elapsed)) -
                                     drained);
        if (p.lossFinds == 0)
            host::debugPrint(
                "Port " + std::to_string(p.PortNumber) + ": the card's event FIFO was full; " +
                (p.recentEventRate > 0 ? "about " + std::to_string(lost) + " events lost"
                                       : "events lost, how many is not known (no rate yet)"));
        ++p.lossFinds;
        p.lostEvents += lost;
        p.lostEventsEstimated += lost;
    } else if (elapsed > 0) {
        const double rate = static_cast<double>(drained) / static_cast<double>(elapsed);
        // The rate follows the last half second or so of drains.
        const double weight =
            p.recentEventRate > 0 ? std::min(1.0, static_cast<double>(elapsed) / 500.0) : 1.0;
        p.recentEventRate += (rate - p.recentEventRate) * weight;
    }
    return true;
}

PortIoFamily &portIoFamily()
{
    static PortIoFamily f;
    return f;
}

} // namespace drv::portio
