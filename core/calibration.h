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
#include "include/Qumaint32.h"

namespace core::cal {

// Sorts four (channel, energy) pairs by channel, largest first: neighbour
// swaps from the last pair towards the first, restarting after each swap;
// equal channels keep their order, empty points (channel 0) end up last.
void sortCalibPoints(double channels[4], double energies[4]);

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
// The default folder of spectrum files (system name, code page 1252): the
// program folder's SPECTRUM, made when missing; empty when it cannot be made.
std::string defaultSpectrumFolder();
// What a record keeps of that folder: the whole folder, or none when it is
// longer than the record holds (stored cut, it would send saves to another
// folder).
std::string keptSpectrumFolder(const std::string &folder);
// The spectrum's folder: the record's, or when the record holds none the
// default, whole (the record keeps it when it fits). A bare name placed in
// a default too long for the record makes a name the writers refuse as too
// long, naming the folder, instead of a name in a cut folder.
std::string spectrumFolder(int spec);
// Sets the spectrum's name (passed on to a network instrument) without the
// notice to the configuration window that SetSpectrumName sends.
void setSpectrumName(int spec, const char *name);

// The spectrum's length and number of sub-spectra as the driver answers
// them now; the first process also puts them and the spectrum's times into
// its record (UpdateSpectrumInfo).
struct SpectrumSize {
    int32_t length = 0;
    int32_t subSpectra = 0;
};
SpectrumSize updateSpectrumInfo(int spec);

// Longest comment that SetSpectrumComment stores.
inline constexpr size_t kCommentMax = 80;

} // namespace core::cal
