#pragma once
// Decay fits of the automatic pole-zero set-up and the spectrum tools that
// go with them. A trace is a spectrum read as signed samples; a decay is
// the ratio r of a signal to itself one sample later, reported as K = 1 - r.
// Every index is checked against the trace: a window that leaves it gives
// no fit. The measurements that read traces from an instrument live with
// their family (driver/zemx/autosetup.cpp, driver/serial/autosetup.cpp).
#include <array>
#include <cstdint>
#include <span>

namespace drv {

struct Call;
struct DrvSpecRecord;

// K of one window pair; ratioOut receives floor(r x 1000).
double oneExpRatio(std::span<const int32_t> trace, int64_t a, int64_t i, double baseline,
                   int64_t *ratioOut = nullptr);
// K averaged over n windows from i; 0 when the slope is no clean exponential.
double slidingKFromTrace(std::span<const int32_t> trace, int64_t n, int64_t i, double baseline,
                         int64_t *ratioOut = nullptr);

struct TwoExp {
    bool ok = false;
    double r1 = 1, r2 = 1;
};
// Two exponentials by Prony's method with step a at position i.
TwoExp twoExpFit(std::span<const int32_t> trace, int64_t a, int64_t i);
// Mean K1, K2 over n positions from s (each x 1e6).
void fitTwoDecays(std::span<const int32_t> trace, int64_t n, int64_t s, int64_t &k1, int64_t &k2);
// Mean K1, K2 over n positions from s; both 0 when a position strays more
// than 0.0009 in r from the fit in the middle of the range.
struct TwoK {
    double k1 = 0, k2 = 0;
};
TwoK fitTwoDecaysStable(std::span<const int32_t> trace, int64_t n, int64_t s);
// Pole-zero register value of a K (K x 2^23, truncated).
int64_t poleZeroCode(double k);

// Automatic baseline length: the normalised centroid z of the difference
// counts v of n channels gives p = (1 - z) x 100, limited to 20 ... 100.
int baselinePercent(std::span<const int32_t> difference, int64_t n);

// Smoothing filter of the first (at most 1024) channels in place: quadratic
// re-binning, 11-point smoothing, `passes` passes of the recursive filter
// y[k+1] = a x[k] - b y[k] - c y[k-1] forward and backward, smoothing and
// the inverse re-binning. a, b and c are thousandths.
void filterSpectrum(DrvSpecRecord &spectrum, int64_t a, int64_t b, int64_t c, int64_t passes);

// The traces of a spectrum record: its counts as signed samples.
std::span<const int32_t> traceOf(const DrvSpecRecord &spectrum);

// General rows of the set-up tools (functions 115, 124, 125 on the port's
// own spectrum; 126-129 answer 0 for ports without a set-up).
void fnFilterSpectrum(Call &c);
void fnFitTwoDecays(Call &c);
void fnSlidingK(Call &c);
// Answer of 125 with the port's baseline value.
void answerSlidingK(Call &c, double baseline);
void fnNoSetup(Call &c);

} // namespace drv
