#pragma once
// Numerical toolbox over channel data: arithmetic between spectra, region
// integration, the energy of a channel, the local-polynomial derivative
// filter and the square-root-domain smoothing filter.
//
// The routines in core::math work on plain arrays (channel counts as int32_t,
// working arrays of doubles whose last entry is not a channel) so that they
// can be tested without shared memory; the exports in spectrummath.cpp fetch
// the channel arrays from the records and call them.
#include "base/export.h"
#include "include/Qumaint32.h"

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
    double gross = 0, net = 0, background = 0, fwhm = 0, fwtm = 0, fwhmEnergy = 0, fwtmEnergy = 0,
           left = 0, leftEnergy = 0, right = 0, rightEnergy = 0, centroid = 0, centroidEnergy = 0,
           backgroundVariance = 0;
    std::array<double, 14> asArray() const;
};

struct IntegrationInput {
    std::span<const int32_t> counts{};     // the (sub-)spectrum, or the part of it from `first`
    std::span<const int32_t> background{}; // empty: no background spectrum; else as counts
    double ratio = 0.0;                    // live time of the spectrum / of the background
    int left = 0, right = 0;
    int sideChannels = 5;                  // BGIntegrationChannels
    std::span<const double> energyCoeff{}; // for the energies (4 entries)
    // The channel counts[0] holds and the spectrum's length, when counts hold
    // only the channels around the region (integrationReach); a length of -1
    // means counts are the whole spectrum.
    int first = 0;
    int length = -1;
};

// The channels integrate() reads for left..right on a spectrum of `length`
// channels: the region with its side channels (clamped to the spectrum).
// A region with no count above its background line also reads from channel
// 0 (its width walks start there): integrate() answers nullopt with
// fromStart set when `first` lies past channel 0 then.
struct ChannelReach {
    int first = 0, last = -1;
};
ChannelReach integrationReach(int64_t left, int64_t right, int sideChannels, int length);

// Integrates Left..Right with a linear background from the side means.
// Left = Right gives nothing; the bounds are exchanged when Left > Right and
// kept inside the spectrum.
std::optional<IntegrationResult> integrate(const IntegrationInput &in, bool *fromStart = nullptr);

// Local polynomial derivative filter over v (highest index v.size()-1, which
// keeps its value): Mode 1 first, Mode 2 second derivative at each centre of
// a window of w points fitted by an m-coefficient polynomial (m 3 or 4).
void localPolynomialDerivative(std::span<double> v, int mode, bool weighted, int ncoeff,
                               int window);

// Square-root-domain 23-point smoothing of values[0..n-1], n = highest index;
// values[n] is neither read nor changed.
void smoothArray(std::span<double> values);

// --- Access to the library's spectra ---------------------------------------
// The exports reach channel data through the acquisition exports
// (GetSpectrumAddress and friends). A channel pointer that is not there yet
// is asked for again while the thread's pending messages are handled, for at
// most a few seconds; then the span is empty and the routine does nothing.

// The channel count of a spectrum (GetSpectrumLength with port 0, else the
// record's Length); 0 outside 1..64.
int spectrumLength(int spec);
// The channels of the actual sub-spectrum, of one sub-spectrum, and the ROI
// overlay (one colour cell per channel); empty when not available. The
// length is the one the driver answers now and a resize may follow at once:
// counts are read or written through them only within a round of
// roi::writeInPlace (writeChannels, channelsInLayout).
std::span<int32_t> spectrumChannels(int spec);
std::span<int32_t> subSpectrumChannels(int spec, int sub);
std::span<int32_t> overlayCells(int spec);
// Writes channels of sub-spectrum sub, or of the actual one without sub:
// write gets them with the length of the layout they belong to and runs
// while no resize can come between (roi::writeInPlace), so that no count
// lands in the ROI cells of a layout shortened meanwhile. False when there
// are no channels or the layout kept changing; write must not call the
// driver.
bool writeChannels(int spec, std::optional<int> sub,
                   const std::function<void(std::span<int32_t>)> &write);
// A copy of the channels of sub-spectrum sub, or of the actual one without
// sub, as the layout in place holds them, for a routine that computes counts
// from them or hands them out: the memory, the length and the copy are taken
// with no resize in between (roi::writeInPlace), so that no ROI label of a
// layout shortened meanwhile is read as a count. Empty when there are no
// channels or the layout kept changing.
std::vector<int32_t> channelsInLayout(int spec, std::optional<int> sub = std::nullopt);
// The same copy of the ROI overlay (one cell per channel of the layout in
// place), never of counts that a longer layout keeps where its cells were.
std::vector<int32_t> overlayInLayout(int spec);
// Hands changed channel content to the driver (RestoreSpectrum, port 0).
void restoreSpectrum(int spec);
// Copies of the channels into an array of length + 1 entries and back
// (values rounded half to even, clamped to 32 bits).
std::vector<double> channelsToArray(std::span<const int32_t> channels);
void arrayToChannels(std::span<const double> values, std::span<int32_t> channels);
// Integrates like IntegrateSpectrum and stores the results in the window
// record; the results, or nullopt when nothing was integrated (Left = Right
// leaves the record as it was; a region without two channels of the
// spectrum leaves it zeroed).
std::optional<IntegrationResult> integrateSpectrum(int spec, int window, int left, int right,
                                                   int backgroundSpec, int subSpectrum);
// The same on counts the caller has read in the layout in place already (a
// search that integrates many regions of one copy).
std::optional<IntegrationResult> integrateCounts(int spec, int window,
                                                 std::span<const int32_t> counts, int left,
                                                 int right, int backgroundSpec);

} // namespace core::math
