#pragma once
// Register sequences of the port-I/O cards and the routines that the
// acquisition modes install (shared by the files of the family).
#include <cstdint>

#include "driver/records.h"

namespace drv {
class Driver;
}

namespace drv::portio {

constexpr int kData = 0x300;
constexpr int kControl = 0x304;
constexpr int kStatus = 0x305;
constexpr int kModeReg = 0x307;
constexpr int kCounter0 = 0x308;
constexpr int kCounter1 = 0x309;
constexpr int kCounter2 = 0x30A;
constexpr int kTimerControl = 0x30B;
constexpr int kSelectSecond = 0x30C;
constexpr int kSelect = 0x30E;
constexpr int kSecondBase = 0x30C;
// Events the card's FIFO holds.
constexpr int kFifoWords = 32768;

// Port-I/O timing constants set at start-up: the clock's half-period, the
// clock unit (counts of one millisecond) and the all-ports increment.
struct Timing {
    int32_t halfPeriod = 500;
    int32_t clock = 1000;
    int64_t allPorts = 1000;
};
Timing &timing();

// Start, stop and data codes of a card's control register.
struct ControlCodes {
    uint8_t a, b, c;
};

bool isPortIoCard(char t);
bool noCard(const DrvPortRecord &p);
bool secondKind(const DrvPortRecord &p);

void selectCard(const DrvPortRecord &p);
ControlCodes readControlCodes();
// Card detection at a position through its interval timer.
bool detectCard(uint8_t select);
bool secondKindAnswers(const DrvPortRecord &p);
void initialiseCard(DrvPortRecord &p);
void programClock(DrvPortRecord &p);
// Latches counter 2 and reads it (low, high).
uint16_t readCounter2();

// Routines of the acquisition modes.
void portioStart(Driver &d, DrvPortRecord &p);
void portioStop(Driver &d, DrvPortRecord &p);
void secondStart(Driver &d, DrvPortRecord &p);
void secondStop(Driver &d, DrvPortRecord &p);
void secondStabilisedStart(Driver &d, DrvPortRecord &p);
void portioStabilisedStart(Driver &d, DrvPortRecord &p);
void portioStabilisedStop(Driver &d, DrvPortRecord &p);
void sweepStart(Driver &d, DrvPortRecord &p);
void sweepStop(Driver &d, DrvPortRecord &p);
void roiRateStart(Driver &d, DrvPortRecord &p);
void dwellMcsStart(Driver &d, DrvPortRecord &p);
void secondDwellMcsStart(Driver &d, DrvPortRecord &p);
void timerMcsStart(Driver &d, DrvPortRecord &p);
void gatedSweepStart(Driver &d, DrvPortRecord &p);
void pairStart(Driver &d, DrvPortRecord &p);
void pairStop(Driver &d, DrvPortRecord &p);

void fastSweep(Driver &d, DrvPortRecord &p);
void portioSweep(Driver &d, DrvPortRecord &p);
void gatedSweep(Driver &d, DrvPortRecord &p);
void timerMcs(Driver &d, DrvPortRecord &p);
void dwellMcs(Driver &d, DrvPortRecord &p);
void roiRateScaling(Driver &d, DrvPortRecord &p);
void coincidencePair(Driver &d, DrvPortRecord &p);

// Port command 3 for port-I/O cards.
void selectModes(Driver &d, DrvPortRecord &p);
// Port commands 4 and 5.
void startDwell(Driver &d, DrvPortRecord &p);
void stopDwell(Driver &d, DrvPortRecord &p);

} // namespace drv::portio
