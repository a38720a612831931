#pragma once
// Real, live and dead time of running ports, the start and stop clocks, and
// the port poll that tests presets.
#include <cstdint>

#include "driver/records.h"

namespace drv {

class Driver;

// Converter time of one streamed event, in tenths of a microsecond (16.6 us):
// the time update of event streams books it as dead time, and the simulated
// stream instruments lose that time per recorded event.
constexpr int kStreamEventDeadTenthsUs = 166;

// Tick count in ms as the driver keeps it (32-bit, wrapping).
uint32_t tickCount();

// The wall clock as a start or stop stamp.
ClockStamp wallStamp();

void startTiming(Driver &d, DrvPortRecord &p);
void takeStopClock(Driver &d, DrvPortRecord &p);
// Brings the times of the port's spectrum up to date; nowMs is the tick
// count of the call (host::tickMs), read once by a caller that needs it for
// more than the times.
void updateTimes(Driver &d, DrvPortRecord &p);
void updateTimes(Driver &d, DrvPortRecord &p, int64_t nowMs);
// The same for a port that histograms the events of the same interval: when
// the interval passes the port's real-time or live-time preset, the card's
// converter stopped at the preset, so the times are booked up to it alone
// (the preset's time equals the preset, the other times take their share of
// the interval). Returns the share of the interval's events that came before
// the stop (1 when no preset was passed).
double updateTimesUpToPreset(Driver &d, DrvPortRecord &p, int64_t nowMs);
// Time update of event streams with dead-time weighting (E, N).
void eventStreamUpdate(Driver &d, DrvPortRecord &p);
void eventStreamUpdate(Driver &d, DrvPortRecord &p, int64_t nowMs);
// At the stop of an event stream with timer marks, after its last service:
// books the events that the stream lost after its last mark, estimated.
void bookStreamTail(DrvPortRecord &p);
// Time update from the card's interval timer (port-I/O cards, software ports).
void timerUpdate(Driver &d, DrvPortRecord &p, int64_t nowMs);
// Port poll of one port: gate, presets, then its service routine.
void pollPort(Driver &d, DrvPortRecord &p);
// Advances the poll cursor and polls the next port.
void pollNextPort(Driver &d);

// Five-bit reversed index used to spread the dead-time weights.
int ditherEntry(int i);

} // namespace drv
