#pragma once
// The .spc exports of the library (SaveWinQUMASpectrum, SaveSpectrum,
// LoadSpectrum, IncrementSpectrumName, SelectSpectrumFile, SaveFileAs) and
// the rules they follow: which sub-spectra a save writes, the numbered names,
// the folders the file dialogs open in. A save takes the counts under the
// spectrum's lock and writes the formatter's text through the atomic save; a
// load sizes the spectrum from the first header, parses the counts straight
// into its channel memory and then tells devices, network instruments and the
// windows what changed.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/spc/format.h"

namespace core::spc {

// The next numbered name: "Sample.spc" -> "Sample.000.spc" -> "Sample.001.spc",
// "Run.999" -> "Run.1000", "Data.txt" -> "Data.000"; "" counts as "Noname.spc".
std::string incrementName(std::string_view name);

// Initial folder of SelectSpectrumFile: the spectrum folder (destDir empty,
// spec non-zero), the program directory (destDir empty, spec 0), the program
// directory's NUCDATA, SPECTRUM or CONFIG (destDir one of these, any case),
// else destDir itself. Folders in and out are the system's names (code page
// 1252), in their spelling on the file system.
std::string selectInitialDir(int spec, std::string_view destDir, std::string_view spectrumPath,
                             std::string_view programDir);
// Initial folder of SaveFileAs: destDir, or the program directory's "config".
std::string saveInitialDir(std::string_view destDir, std::string_view programDir);

// Writes a block of spectrum spec to path (see SaveWinQUMASpectrum).
int32_t saveSpectrum(int32_t spec, std::string_view fileName, int32_t first, int32_t last,
                     int32_t report, bool append, char *dest, size_t destCapacity,
                     const THandheldInfoRecord *info);
// Loads a ".spc" file into spectrum spec (see LoadSpectrum).
int32_t loadSpectrum(int32_t spec, std::string_view fileName);

} // namespace core::spc
