#pragma once
// Calibration and descriptive metadata of the spectrum records: energy and
// FWHM calibration (points and cubic polynomials), efficiency values, name,
// comment, units and folder, the multichannel-scaling channel counter, and
// the start and stop date-times of network instruments.
//
// The polynomial exports pass the coefficients highest power first (A, B, C,
// D: A x^3 + B x^2 + C x + D); the records keep them lowest power first
// (EnergyCoeff[0] = D). On a network port the text and calibration exports
// also read from or write to the instrument through the gate.
//
// A spectrum number outside 0..64 is refused by every export: setters do
// nothing, getters answer 0 or leave their outputs untouched.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/acquisition.h"

namespace core::cal {

// Sorts four (channel, energy) pairs by channel, largest first: neighbour
// swaps from the last pair towards the first, restarting after each swap;
// equal channels keep their order, empty points (channel 0) end up last.
void sortCalibPoints(double channels[4], double energies[4]);

// The folder SetSpectrumPath stores: "./rest" (or ".\rest") and any relative
// path lie below programDir; an absolute path (or a drive-letter path of an
// older file) is kept. Backslashes become slashes.
std::string spectrumPathFor(std::string_view programDir, std::string_view path);

// Network date-time texts. Instruments speak UTC: "hh:nn:ss dd.mm.yyyy"
// when they report, "hh:nn:ss:zzz dd.mm.yyyy" when they are told. The
// conversions use the process's time zone (TZ) at that date.
std::optional<double> parseNetworkTime(std::string_view text); // local date-time
std::string formatNetworkTime(double localDateTime);
double utcToLocal(double utcDateTime);
double localToUtc(double localDateTime);

// Fetches the start (or stop) date-time of a network instrument into the
// spectrum record. False, with the record unchanged and a trace, when the
// port is no network port or the instrument's text cannot be read.
bool FetchNetworkTimes(int spec, bool start);
// Sends a start (or stop) date-time (local) to a network instrument.
void SendNetworkTime(int spec, bool start, double value);

// Text getters with the caller's capacity (bytes with the terminator);
// answer the number of characters copied.
size_t spectrumName(int spec, char *dest, size_t capacity);
size_t spectrumComment(int spec, char *dest, size_t capacity);
size_t xUnit(int spec, char *dest, size_t capacity);
size_t yUnit(int spec, char *dest, size_t capacity);
size_t spectrumPath(int spec, char *dest, size_t capacity);

// Longest comment that SetSpectrumComment stores.
inline constexpr size_t kCommentMax = 80;

} // namespace core::cal

QUMA_EXPORT void GetEnergyCalibration(int32_t Spec, double *A, double *B, double *C, double *D);
QUMA_EXPORT void SetEnergyCalibration(int32_t Spec, double A, double B, double C, double D);
QUMA_EXPORT void SetFWHMCalibration(int32_t Spec, double A, double B, double C, double D);
QUMA_EXPORT double GetFWHMFromCalibration(int32_t Spec, double Channel);
QUMA_EXPORT void GetCalibPoints(int32_t Spec, double *Ch1, double *Ch2, double *Ch3, double *Ch4,
                                double *En1, double *En2, double *En3, double *En4);
QUMA_EXPORT void SetCalibPoints(int32_t Spec, double Ch1, double Ch2, double Ch3, double Ch4,
                                double En1, double En2, double En3, double En4);
// Open arrays cross as (address of the first element, index of the last).
QUMA_EXPORT void SetCalibPointsEx(int32_t Spec, const double *Channels, int32_t ChannelsHigh,
                                  const double *Energies, int32_t EnergiesHigh);
QUMA_EXPORT void GetCalibPointsEx(int32_t Spec, double *Channels, int32_t ChannelsHigh,
                                  double *Energies, int32_t EnergiesHigh);
QUMA_EXPORT void SetFWHMCalibPointsEx(int32_t Spec, const double *Channels, int32_t ChannelsHigh,
                                      const double *Widths, int32_t WidthsHigh);
QUMA_EXPORT void GetFWHMCalibPointsEx(int32_t Spec, double *Channels, int32_t ChannelsHigh,
                                      double *Widths, int32_t WidthsHigh);
QUMA_EXPORT void GetEfficiencyParameters(int32_t Spec, double *First, double *Second);
QUMA_EXPORT void SetEfficiencyParameters(int32_t Spec, const double *First, const double *Second);

// Text exports; Dest holds at least 256 bytes.
QUMA_EXPORT void GetSpectrumName(int32_t Spec, char *Dest);
QUMA_EXPORT void SetSpectrumName(int32_t Spec, const char *Name);
QUMA_EXPORT void GetSpectrumComment(int32_t Spec, char *Dest);
QUMA_EXPORT void SetSpectrumComment(int32_t Spec, const char *Text);
QUMA_EXPORT void GetXUnit(int32_t Spec, char *Dest);
QUMA_EXPORT void SetXUnit(int32_t Spec, const char *Text);
QUMA_EXPORT void GetYUnit(int32_t Spec, char *Dest);
QUMA_EXPORT void SetYUnit(int32_t Spec, const char *Text);
QUMA_EXPORT void GetSpectrumPath(int32_t Spec, char *Dest);
QUMA_EXPORT void SetSpectrumPath(int32_t Spec, const char *Path);

QUMA_EXPORT int32_t GetMCSChannelNumber(int32_t Spec);
QUMA_EXPORT void SetMCSChannelNumber(int32_t Spec, int32_t Channel);
QUMA_EXPORT void WriteMCSChannel(int32_t Spec, int32_t Value, bool Mark);
QUMA_EXPORT void SetMCSWindow(int32_t Spec, int32_t Mode);
QUMA_EXPORT void UpdateSpectrumInfo(int32_t Spec);
