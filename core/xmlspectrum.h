#pragma once
// A small XML spectrum document for other programs: instrument, start date,
// times, the counts of the spectrum's current channel array and its energy
// calibration. Lines end in CR LF (none behind the last) and are indented by
// tabs. Texts are escaped (base::xmlEscaped) and written as UTF-8, the
// declared encoding.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "base/export.h"
#include "include/Qumaint32.h"

namespace core::xml {

struct XmlInput {
    bool instrument = false;                // write the instrument and measured-item parts
    std::string type, maker, model, serial; // CP1252
    double startDateTime = 0;
    std::string comment;               // CP1252
    double liveTime = 0, realTime = 0; // seconds
    std::span<const int32_t> counts;
    double energyCoeff[4] = {}; // constant, linear, quadratic, cubic
};

// The document.
std::string xmlDocument(const XmlInput &input);

struct Instrument {
    std::string type, maker, model;
};
// Type, maker and model of a card-type letter and flavour; all empty for a
// letter without an entry.
Instrument instrumentOf(char cardType, char flavour);

// The file name an XML export takes: any extension but ".XML" replaced.
std::string xmlFileName(std::string_view name);

// Writes spectrum spec: 0 written; 10 folder missing (not created); 22 the
// file could not be written whole. Report as for the ".spc" writer.
int32_t saveXml(int32_t spec, std::string_view fileName, int32_t report, char *dest,
                size_t capacity);

} // namespace core::xml
