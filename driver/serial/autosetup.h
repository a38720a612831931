#pragma once
// Decay fits of the automatic pole-zero set-up: traces of signed samples,
// the ratio r of a signal to itself one sample later, reported as K = 1 - r.
// Every index is checked against the trace; a window that leaves it gives
// no fit.
#include <cstdint>
#include <span>

namespace drv::serial {

// K of one window pair; ratioOut receives floor(r x 1000).
double oneExpRatio(std::span<const int32_t> trace, int64_t a, int64_t i, double baseline, int64_t *ratioOut = nullptr);
// K averaged over n windows from i; 0 when the slope is no clean exponential.
double slidingKFromTrace(std::span<const int32_t> trace, int64_t n, int64_t i, double baseline, int64_t *ratioOut = nullptr);

struct TwoExp {
    bool ok = false;
    double r1 = 1, r2 = 1;
};
// Two exponentials by Prony's method with step a at position i.
TwoExp twoExpFit(std::span<const int32_t> trace, int64_t a, int64_t i);
// Mean K1, K2 over n positions from s (each x 1e6).
void fitTwoDecays(std::span<const int32_t> trace, int64_t n, int64_t s, int64_t &k1, int64_t &k2);
// Pole-zero register value of a K (K x 2^23, truncated).
int64_t poleZeroCode(double k);

} // namespace drv::serial
