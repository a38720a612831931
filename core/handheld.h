#pragma once
// The handheld identifier link: the byte channel of the serial spectrometers
// that keep spectra of their own (driver function 60), the line dialogue with
// the handheld identifier, the loads of its actual and stored spectra, and the
// bulk transfer that saves every spectrum as ".spc" and N42 files.
//
// Each byte costs one gate command in each direction. Reading a line waits up
// to 3 s (monotonic clock) after the last byte; the waits let the calling
// thread handle its messages.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/export.h"
#include "core/spc/format.h"
#include "include/Qumaint32.h"

namespace core::handheld {

// Driver's energy-range value of a spectrum (commands 67 and 68). The ".spc"
// reader sets 1 when a file's energy slope is 3.0, else 0.
void setVelkrinEnergyRange(int32_t port, int32_t spec, int64_t range);
int64_t getVelkrinEnergyRange(int32_t port, int32_t spec);

// The energy slope of the handheld by its range value and spectrum length.
double energySlope(int64_t range, int32_t length);

// --- The line dialogue ------------------------------------------------------

// Discards waiting bytes, sends text + LF CR, lets messages be handled and
// waits 10 ms.
void sendLine(int32_t port, std::string_view text);
// Reads one answer line. false: line holds one answer line; true: the answer
// has ended (prompt, "ERROR: unknown command" with error := true, or 3 s
// without a byte). line keeps its previous text when the prompt ends it.
bool readLine(int32_t port, std::string &line, bool &error);
// Sends a command and reads its answer to the end, discarding it.
void command(int32_t port, std::string_view text);

// --- Information lines --------------------------------------------------------

// The element of InfoText and its text for an information id and value;
// nullopt for ids that give no text of their own (53, 63, 77, unknown).
struct InfoField {
    int element;
    std::string text; // CP1252
};
std::optional<InfoField> infoField(int id, uint32_t value);
// "#<decimal id> <hexadecimal value>": the id and value, nullopt otherwise.
std::optional<std::pair<int, uint32_t>> parseInfoLine(std::string_view line);

bool readHandheldInfo(int32_t port, int n, THandheldInfoRecord &info);
void readNuclideIDs(int32_t port, int n, THandheldInfoRecord &info);
void readIDLibrary(int32_t port, int n, THandheldInfoRecord &info);
void readNeutronCounts(int32_t port, int n, THandheldInfoRecord &info);
bool queryBackgroundSubtraction(int32_t port);
void setBackgroundSubtraction(int32_t port, int on);
void clearHandheldInfo(THandheldInfoRecord &info);

// --- File names -----------------------------------------------------------------

// The serial text as it goes into file names: "???" becomes "0", and only
// letters, digits, '-' and '_' are kept.
std::string fileSerial(std::string_view serial);
// The ending of a stored spectrum's file name: the device name after "FIELD"
// when it goes on with three digits (kept to safe characters), else
// "<n - 1 in three digits>.spc".
std::string storedSuffix(std::string_view spectrumName, int storedCount);
// "trovenik<serial>_<yyyy-mm-dd_hh-nn-ss>-<ending>".
std::string transferName(std::string_view serial, double stamp, std::string_view ending);
// A name in folder that neither it nor its ".N42" twin exists under:
// name itself, else name with "_1", "_2", ... before the extension.
std::string uniqueName(const std::string &folder, const std::string &name);

} // namespace core::handheld
