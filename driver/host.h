#pragma once
// What the driver takes from its host process: time, the machine-wide
// settings, message boxes and the program folder. One file maps these onto
// the platform layer, so the rest of the driver has a single seam to it.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace drv::host {

// Monotonic milliseconds (the driver's tick count).
int64_t tickMs();
// Wall-clock date-time, split into its parts.
struct WallTime {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};
WallTime wallTime();

// Machine-wide driver profile: key "SOFTWARE\ostrova\qumadrv32wdm\<section>".
std::optional<uint32_t> readDword(const std::string &section, const std::string &name);
std::optional<std::string> readString(const std::string &section, const std::string &name);
bool writeDword(const std::string &section, const std::string &name, uint32_t value);
bool writeString(const std::string &section, const std::string &name, const std::string &value);
bool deleteValue(const std::string &section, const std::string &name);

// Message box through the host's dialogs; flags and result as MB_* / ID*.
int messageBox(const std::string &text, const std::string &caption, unsigned flags);
// The host's list of check boxes: the ticks after OK, nullopt when cancelled
// (or when the host has no such dialog).
std::optional<std::vector<bool>> checkList(const std::string &caption,
                                           const std::vector<std::pair<std::string, bool>> &items,
                                           const std::string &cancelText);

// The debugger output: one line of at most 255 characters, ended by a line
// feed, on standard error.
void debugPrint(const std::string &line);

// Program folder and case-insensitive lookup of a path below it.
std::string programDir();
std::optional<std::string> findFile(const std::string &relative);

constexpr unsigned MB_OK = 0x0;
constexpr unsigned MB_YESNO = 0x4;
constexpr unsigned MB_SERVICE_NOTIFICATION = 0x00200000;
constexpr int IDOK = 1;
constexpr int IDYES = 6;
constexpr int IDNO = 7;

} // namespace drv::host
