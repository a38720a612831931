#pragma once
// N42.42 documents (ANSI N42.42-2011) of one spectrum with the information a
// handheld identifier gave about it, and the reader of such documents from
// this system and from other writers.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "include/qumaxmlutils32.h"

namespace xmlu {

// The handheld information record as the core library hands it over
// (18,720 bytes; short strings are a length byte and 255 CP1252 characters).
using HandheldInfo = ::THandheldInfoRecord;

// The spectrum part of a document.
struct Spectrum {
    std::string name;                     // CP1252
    double realTime = 0, liveTime = 0;    // seconds
    double startDateTime = 0;             // days since 30.12.1899, 0 = unknown
    double stopDateTime = 0;              // 0 = unknown
    double writtenDateTime = 0;           // when the document is written: the start
                                          // of a measurement whose own start is unknown
    double energyCoeff[4] = {0, 0, 0, 0}; // keV = c0 + c1 x + c2 x^2 + c3 x^3
    std::vector<int32_t> counts;
};

// One identification line of a handheld split into its parts: a leading
// confidence number ("5 Ind. Cs-137"), the nuclide's name and the category
// around it ("Ind.", "Industrial", "NORM"). Parts the line does not have
// are empty; a line without a recognisable nuclide keeps the whole text as
// the name.
struct NuclideText {
    std::string name, category, confidence;
};
NuclideText splitNuclideText(const std::string &line);

// A text for the standard's non-blank text elements (see n42.cpp).
std::string nonBlankText(const std::string &cp1252);

// How an energy calibration (keV = c0 + c1 C + c2 C^2 + c3 C^3 at channel
// position C, channel k spanning k .. k + 1) is written. The standard's
// coefficient list holds exactly three terms, so:
// - without a cubic term: the three coefficients;
// - with one: the energy of each channel's lower edge and of the last
//   channel's upper edge (channels + 1 values), when these are all
//   non-negative and rising, as the standard wants them;
// - otherwise (a curve below 0 keV at its low end): the quadratic nearest
//   to the cubic over the spectrum as the coefficients (off by at most
//   |c3| N^3 / 32 keV on N channels), and what remains of the cubic as
//   deviation pairs at channel edges whose predicted energy is non-negative
//   and rising, closer together towards both ends, as many (from 64 on) as
//   the readers of such pairs need to give the cubic within 0.005 keV at
//   every channel edge above 0 keV: straight between the pairs as a
//   function of the predicted energy, or a natural cubic spline through
//   them (the reading as a function of the corrected energy agrees as well
//   where the deviations are small against their change, as for the cubic
//   terms of real detectors). The pairs lie on the cubic exactly. When
//   that quadratic turns within the spectrum, the three lower terms are the
//   base and the cubic term the pairs; when neither gives four pairs on a
//   rising base, the nearest quadratic is written alone.
struct CalibrationForm {
    enum Kind { Coefficients, Boundaries, Deviations };
    Kind kind = Coefficients;
    double coefficients[3] = {0, 0, 0};
    std::vector<double> boundaries;
    std::vector<double> energies, deviations; // paired, for Deviations
};
CalibrationForm calibrationForm(const double energyCoeff[4], size_t channels);

// The remark of a measurement whose StartDateTime is only the time the
// document was written (the standard wants a start for every measurement);
// the reader takes such a measurement as one without a start.
inline constexpr const char *kUnknownStart =
    "Start time not known: StartDateTime is when this document was written";

// The whole document. A spectrum without a real time and without start and
// stop dates has no measurement duration to state: the document is then
// empty (the standard wants a positive duration, and none is invented).
std::string formatN42(const Spectrum &spectrum, const HandheldInfo &info);
// The same document appended to out; false (out unchanged) when it is empty.
bool appendN42(std::string &out, const Spectrum &spectrum, const HandheldInfo &info);

// Writes the document through a temporary file and a rename: 0 written,
// kNoDuration when the spectrum has no measurement duration,
// kNegativeCount when a channel holds a negative count, which no reader of
// the format takes for a count (nothing is written either way), kNotWritten
// on any other failure (nothing is left behind then).
inline constexpr int32_t kNoDuration = 2, kNegativeCount = 3, kNotWritten = 22;
int32_t writeN42(const std::string &path, const Spectrum &spectrum, const HandheldInfo &info);

// --- Reading ----------------------------------------------------------------

// What a document gives for one spectrum. The calibration is the cubic that
// the system keeps: the coefficients as written, or the least-squares cubic
// through the channel edges, or through more than four deviation pairs
// when they lie on one cubic, or else to the corrected curve over every
// channel edge; calibrationResidual is the largest distance between that
// curve and the cubic kept, residualChannels the same distance in channels
// of the spectrum's mean width under the cubic kept.
struct ReadSpectrum {
    std::vector<int32_t> counts;       // as written (whole numbers, 0 .. 2^31 - 1)
    double realTime = 0, liveTime = 0; // seconds, to the nearest millisecond
    double startDateTime = 0;          // local date-time, 0 = not stated
    double energyCoeff[4] = {0, 0, 0, 0};
    bool calibrated = false;
    double calibrationResidual = 0; // keV
    double residualChannels = 0;    // infinite when the cubic kept is flat
};

// Why a document gave no spectrum.
enum class ReadStatus {
    Ok = 0,
    TooManyChannels = 1, // the chosen spectrum is longer than kMaxChannels
    NoValues = 2,        // no gamma spectrum with channel data
    Unreadable = 3,      // the file cannot be opened or read
    NotN42 = 4,          // not an N42 document, or a damaged one
    TooLarge = 5,        // the file is larger than kMaxFileBytes
};

inline constexpr long long kMaxFileBytes = 64ll << 20;
inline constexpr size_t kMaxChannels = 65536;
// Values a list of the document may hold: channel data (counted zeroes
// expand it to at most kMaxChannels channels), coefficients. A list with
// more is refused as soon as the reading reaches the value past the bound.
inline constexpr size_t kMaxListValues = size_t(1) << 20;
inline constexpr size_t kMaxCoefficients = 16;
// Elements nest no deeper in a document that is read.
inline constexpr int kMaxDepth = 64;

struct ReadError {
    ReadStatus status = ReadStatus::Ok;
    std::string reason; // what failed and where ("line 12: ...")
};

// Reads a document: the first gamma spectrum of a foreground measurement
// (or of a measurement that states no class), or, when the document has
// none, its first gamma spectrum. A spectrum is gamma unless its detector
// says otherwise. Its measurement gives the real time and start; its energy
// calibration is the one it references. Channel data may be counted-zeroes
// compressed. Nothing is read past kMaxChannels channels. A document with a
// document type declaration, or with elements nested deeper than kMaxDepth,
// is refused before anything is taken from it.
std::optional<ReadSpectrum> parseN42(const std::string &document, ReadError &error);
std::optional<ReadSpectrum> readN42(const std::string &path, ReadError &error);

} // namespace xmlu
