#pragma once
// NaI nuclide identification: a library of 73 named nuclides with one
// 1,024-channel reference spectrum each, the operator's selection of entries
// (machine settings), the identification that scores the selected references
// against a spectrum and decomposes it into the best-matching ones, and the
// "User Nuclide Library" check-box dialog.
#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace drv::nai {

constexpr int kEntries = 73;
constexpr int kReferences = 74;
constexpr int kChannels = 1024;
constexpr int kBins = 512;
constexpr int kFlags = 100;
constexpr int kLines = 100;
constexpr int kLineBytes = 64;

// The 11-character entry names.
const std::array<const char *, kEntries> &entryNames();
// Reference spectrum k (0..73) as 1,024 counts.
std::span<const uint32_t, kChannels> reference(int k);

// Operator selection: flag k (0..72) selects entry k.
struct UserLibrary {
    std::array<int32_t, kFlags> flags{};
    std::vector<int> enabled; // indexes of the set flags among 0..72
};
UserLibrary &userLibrary();
// Back to the built-in default (flags 19 to 59 set).
void resetUserLibrary();
int loadUserLibrary();
void saveUserLibrary();

// The result lines (100 lines of 64 bytes, zero-terminated).
char *resultLine(int index);
std::vector<std::string> resultLines(int count);

// Identifies the nuclides of the 1,024 channels of counts with a mode of the
// mode table; halve = the spectrum-kind byte is 1. Returns the number of
// result lines, or -2 when the spectrum gives no bins.
int identifyNuclides(std::span<uint32_t> counts, int mode, bool halve);

// Identification of row (0 = the spectrum as it is, 1..n = reference of
// enabled entry n copied in first, 999 = self-test of every enabled entry),
// writing CONFIG/RESULT.TXT below resultDir; message receives the message
// text. Returns the line count (999: the enabled count), 777 when the file
// cannot be created, -2 when the spectrum gives no bins.
int runIdentification(std::span<uint32_t> counts, uint8_t specKind, int row, int mode,
                      const std::string &resultDir, std::string *message);

// Spectral figure of a spectrum (function 120); 0 when the spectrum gives
// nothing to compare.
double spectralFigure(std::span<const uint32_t> counts);

// The "User Nuclide Library" dialog as the host shows it.
struct CheckBox {
    int id = 0;
    std::string text;
    bool visible = false;
    bool checked = false;
};
struct LibsDialog {
    int resource = 4007;
    std::string caption = "User Nuclide Library";
    int width = 319, height = 239; // dialog units
    std::string font = "MS Sans Serif";
    int fontSize = 8;
    std::vector<CheckBox> boxes; // 100 boxes bound in order to the flags
};
// Builds the dialog from the flags (loading them first).
LibsDialog buildLibsDialog(int resource = 4007);
// The host's dialog: shows it modally, edits the boxes, returns IDOK (1) or
// IDCANCEL (2). Without one, the host's list of check boxes shows the
// visible boxes (a host without such a list cancels).
using LibsDialogHandler = std::function<int(LibsDialog &)>;
void installLibsDialog(LibsDialogHandler handler);
// Function 111.0: shows the dialog, takes the boxes on OK, saves the flags.
int showUserLibrary();

} // namespace drv::nai
