#pragma once
// N42.42 documents of one spectrum with the information a handheld
// identifier gave about it.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "base/export.h"

namespace xmlu {

#pragma pack(push, 1)
// The handheld information record as the core library hands it over
// (18,720 bytes; short strings are a length byte and 255 CP1252 characters).
struct HandheldInfo {
    uint8_t InfoValid;
    unsigned char InfoText[32][256];
    uint8_t NeutronValid;
    unsigned char NeutronCounts[256];
    unsigned char NuclideID[4][256];
    unsigned char IDLibrary[256];
    unsigned char ReachbackAddress[256];
    unsigned char ReachbackAccount[256];
    unsigned char SerialText[256];
    uint8_t BackgroundValid;
    uint8_t pad10499[5];
    double BackgroundRealTime;
    double BackgroundTime2;
    int32_t BackgroundChannels[2048];
    int32_t BackgroundLength;
    uint8_t reserved18716[4];
};
#pragma pack(pop)
static_assert(sizeof(HandheldInfo) == 18720);
static_assert(offsetof(HandheldInfo, NeutronValid) == 8193);
static_assert(offsetof(HandheldInfo, NuclideID) == 8450);
static_assert(offsetof(HandheldInfo, SerialText) == 10242);
static_assert(offsetof(HandheldInfo, BackgroundValid) == 10498);
static_assert(offsetof(HandheldInfo, BackgroundRealTime) == 10504);
static_assert(offsetof(HandheldInfo, BackgroundChannels) == 10520);
static_assert(offsetof(HandheldInfo, BackgroundLength) == 18712);

// The spectrum part of a document.
struct Spectrum {
    std::string name;               // CP1252
    double realTime = 0, liveTime = 0;   // seconds
    double startDateTime = 0;            // days since 30.12.1899, 0 = unknown
    double energyCoeff[3] = {0, 0, 0};   // keV = c0 + c1 x + c2 x^2
    std::vector<int32_t> counts;
};

// Escapes text (CP1252) for XML character data and attribute values, as UTF-8.
std::string xmlText(const std::string &cp1252);

// The whole document.
std::string formatN42(const Spectrum &spectrum, const HandheldInfo &info);

// Writes the document through a temporary file and a rename; false on any
// failure (nothing is left behind then).
bool writeN42(const std::string &path, const Spectrum &spectrum, const HandheldInfo &info);

} // namespace xmlu

// Writes the N42 file of spectrum Spec of the core library. 0 written,
// 1 the spectrum could not be read, 22 the file could not be written.
QUMA_EXPORT int32_t WriteN4242DataFile(const char *FileName, int32_t Spec, const void *Info);
