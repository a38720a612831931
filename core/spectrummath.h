#pragma once
// Numerical toolbox over channel data: arithmetic between spectra, region
// integration, the energy of a channel, the local-polynomial derivative
// filter and the square-root-domain smoothing filter.
//
// The routines in core::math work on plain arrays (channel counts as int32_t,
// working arrays of doubles whose last entry is not a channel) so that they
// can be tested without shared memory; the exports in spectrummath.cpp fetch
// the channel arrays from the records and call them.
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace core::math {

// A double becomes a count: nearest integer, halves to the even neighbour;
// NaN gives 0 and values beyond 32 bits give the nearest limit.
int32_t roundCount(double v);

// Sends a text to the debug viewer (and to the test hook when set).
void debugTrace(std::string_view text);
// Tests install a hook that sees every trace of this library; nullptr removes it.
void setTraceHook(std::function<void(std::string_view)> hook);

// c0 + c1 x + c2 x^2 + c3 x^3 with the first four entries of coeff.
double channelToEnergy(std::span<const double> coeff, double channel);

// Channel-wise combination of Source into Dest (the CombineSpectra rule):
// multiply (same spectrum, no divide): |Factor s| rounded; divide: Factor d / s
// when s > 0, else 0; add: d + Factor s, negatives become 0. Only the channels
// both arrays hold are touched (for the multiply case, all of dest).
void combineChannels(std::span<const int32_t> source, std::span<int32_t> dest, bool divide,
                     double factor, bool multiplyCase);

// The 14 integration results in the order of the window record.
struct IntegrationResult {
    double gross = 0, net = 0, background = 0, fwhm = 0, fwtm = 0, fwhmEnergy = 0,
           fwtmEnergy = 0, left = 0, leftEnergy = 0, right = 0, rightEnergy = 0, centroid = 0,
           centroidEnergy = 0, backgroundVariance = 0;
    std::array<double, 14> asArray() const;
};

struct IntegrationInput {
    std::span<const int32_t> counts{};   // the (sub-)spectrum
    std::span<const int32_t> background{}; // empty: no background spectrum
    double ratio = 0.0;                  // live time of the spectrum / of the background
    int left = 0, right = 0;
    int sideChannels = 5;                // BGIntegrationChannels
    std::span<const double> energyCoeff{}; // for the energies (4 entries)
};

// Integrates Left..Right with a linear background from the side means.
// Left = Right gives nothing; the bounds are exchanged when Left > Right and
// kept inside the spectrum.
std::optional<IntegrationResult> integrate(const IntegrationInput &in);

// Local polynomial derivative filter over v (highest index v.size()-1, which
// keeps its value): Mode 1 first, Mode 2 second derivative at each centre of
// a window of w points fitted by an m-coefficient polynomial (m 3 or 4).
void localPolynomialDerivative(std::span<double> v, int mode, bool weighted, int ncoeff,
                               int window);

// Square-root-domain 23-point smoothing of values[0..n-1], n = highest index;
// values[n] is neither read nor changed.
void smoothArray(std::span<double> values);

} // namespace core::math
