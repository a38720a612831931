#pragma once
// Command services that belong to no single instrument family: starting and
// stopping ports, presets, times, clearing, ROI labels and sums.
#include <cstdint>

#include "driver/records.h"

namespace drv {

class Driver;

void startPort(Driver &d, DrvPortRecord &p);
// A run of the port begins (startPort): its number counts up and what it
// took and lost starts from nothing (see DrvPortRecord::runNumber).
void beginRun(DrvPortRecord &p);
// The real time (ms) of the port's run so far, or of its last run.
int64_t runRealMs(const DrvPortRecord &p);
void stopPort(Driver &d, DrvPortRecord &p);
void startAllPorts(Driver &d);
void stopAllPorts(Driver &d);
// Issues a port command (1 start, 2 stop, 3 mode change, 4 start dwell).
void setAcquisitionMode(Driver &d, int command, DrvPortRecord &p);
// Refreshes and returns the port's running state.
int refreshRunning(Driver &d, DrvPortRecord &p);

// Presets. Durations in microseconds; the spectrum keeps ticks of 1 ms.
void realService32(Driver &d, int64_t us, int64_t repeats, DrvSpecRecord &s);
void liveTimePreset(Driver &d, int64_t us, int64_t repeats, DrvSpecRecord &s);
void countPreset(Driver &d, int64_t value, int64_t argument, int kind, DrvSpecRecord &s);
void clearPreset(Driver &d, DrvSpecRecord &s);
void sweepPreset(Driver &d, DrvPortRecord &p, int64_t sweeps, int64_t argument);
// Service status: PresetReached, with the repeat count lowered when set.
int32_t serviceStatus(Driver &d, DrvPortRecord &p);

void clearTimes(DrvSpecRecord &s);
void clearSpectrum(Driver &d, DrvSpecRecord &s);
void clearSubSpectrum(Driver &d, DrvSpecRecord &s, int64_t sub, bool withTimes);
void eraseAllSpectra(Driver &d);
void clearLabels(DrvSpecRecord &s);
void clearAllLabels(Driver &d);
// Sets the labels of channels first..last (clipped to the spectrum) to v.
void labelRange(DrvSpecRecord &s, int64_t first, int64_t last, uint32_t v, int64_t sub);

// Sum of channels first..last (both included) of the counts, or of
// sub-spectrum sub in sub-spectrum mode; -1 when the range or block lies
// outside the spectrum.
int64_t channelSum(DrvSpecRecord &s, int64_t first, int64_t last, int64_t sub, bool useSub);

// ROI figures over the current block: label word n marks ROI n.
int64_t roiGross(DrvSpecRecord &s, uint32_t n);
int64_t roiChannels(DrvSpecRecord &s, uint32_t n);
double roiNet(DrvSpecRecord &s, uint32_t n, uint32_t background);
int64_t roiNetRate(DrvSpecRecord &s, uint32_t n, uint32_t background, int64_t timeMs);
int64_t totalCounts(DrvSpecRecord &s);
// The sum of n counts in vectors of at most vectorBits bits that the
// processor has: 512 (AVX-512), 256 (AVX2), else (and for 128 or less) the
// portable 128-bit loop (tests run each).
uint64_t sumOfCounts(const uint32_t *data, size_t n, int vectorBits = 512);

// Counts and labels of the block that reads refer to.
uint32_t *currentBlock(DrvSpecRecord &s);
uint32_t *currentLabels(DrvSpecRecord &s);
int32_t blockLength(const DrvSpecRecord &s);

// Periodic refresh of instrument-driven serial ports (function 255.0).
void serialRefresh(Driver &d);

} // namespace drv
