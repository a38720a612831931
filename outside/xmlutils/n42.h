#pragma once
// N42.42 documents of one spectrum with the information a handheld
// identifier gave about it.
#include <cstddef>
#include <cstdint>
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

// Escapes text (CP1252) for XML character data and attribute values, as UTF-8.
std::string xmlText(const std::string &cp1252);

// The whole document.
std::string formatN42(const Spectrum &spectrum, const HandheldInfo &info);

// Writes the document through a temporary file and a rename; false on any
// failure (nothing is left behind then).
bool writeN42(const std::string &path, const Spectrum &spectrum, const HandheldInfo &info);

} // namespace xmlu
