#pragma once
// The handheld's dose-rate log and alarm log: the commands that read them,
// the rules for their lines and the files they are saved as
// ("trovenik<serial>_Dose_Log_<yyyy-mm-dd_hh-mm-ss>.txt", likewise
// "_Alarm_Log_"; CP1252 text with CR LF line ends).
#include "programs/transfer/dialogue.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace transfer {

// --- Rules ------------------------------------------------------------------

// The pages in which a dose log of `records` records is read: below 100
// records one page "dlog all"; else "dlog list <high> <low>" from the top
// record down, 100 below high on the first page and 100 records a page after
// it, until record 0 has been read (250 records: "dlog list 250 150",
// "dlog list 149 50", "dlog list 49 0").
class DoseLogPages {
public:
    explicit DoseLogPages(int64_t records);
    int64_t count() const { return total; }
    // The next page's command; false after the last page.
    bool next(std::string &command);

private:
    int64_t records;
    int64_t high = -1, low = -1;
    int64_t total;
    bool started = false;
};

// The record count of the answer line to "dlog count" ("dlog count 250"):
// the number after "dlog count "; 0 when the line lacks it or the text is
// no number (or negative); nullopt when the line is no count line.
std::optional<int64_t> doseLogCount(std::string_view line);

// A dose-log record with its date (characters 7 to 16, "31.01.2024") in
// the form "2024-01-31"; other lines unchanged.
std::string rewriteRecordDate(std::string line);

// The date and time of a record after the rewrite ("yyyy-mm-dd hh:mm:ss"
// after its first 6 characters); nullopt when it has none.
std::optional<double> recordDateTime(std::string_view line);

// The command that puts the dose-log timer back: its answer line
// ("dlog timer 60 s") without " s".
std::string timerRestoreCommand(std::string_view timerLine);

// The serial number as it goes into file names: "???" and an empty text
// become "0"; only letters, digits, '-' and '_' are kept.
std::string fileSerial(std::string_view serial);

enum class LogKind { Dose, Alarm };
// "trovenik<serial>_Dose_Log_2024-01-31_12-00-00.txt" (or "_Alarm_Log_").
std::string logFileName(std::string_view serial, LogKind kind, double dateTime);

// The first line of a dose-log file.
inline constexpr const char *kDoseLogHeader = "#     yyyy-mm-dd hh:mm:ss \xB5Sv/h n-cps";

// Writes the lines (CP1252) with CR LF through a temporary file; false when
// the file could not be written (nothing is left behind then).
bool saveLines(const std::string &path, const std::vector<std::string> &lines,
               std::string *why = nullptr);

// --- Transfers ----------------------------------------------------------------

// What a log transfer asks of the window.
struct LogHooks {
    // Yes to reading a dose log of that many records.
    std::function<bool(int64_t records)> confirm;
    // The transfer of `pages` pages begins (the cancel button and the
    // progress show); page(n) after n pages were asked for; finished() at
    // the end, however it ended.
    std::function<void(int64_t pages)> started;
    std::function<void(int64_t page)> page;
    std::function<void()> finished;
    // The alarm log is being read (progress without a known end).
    std::function<void()> alarmLogStarted;
};

struct LogResult {
    int64_t records = 0; // lines counted
    std::string file;    // full name of the saved file; empty when none
    bool failed = false; // the file could not be written
    std::string why;     // why not, where its name stands for no file to write
};

// Reads the dose log ("dlog count", then its pages) and saves it in folder
// when more than one record came and the transfer was not cancelled.
LogResult transferDoseLog(Dialogue &d, const std::string &folder, const std::string &serial,
                          const LogHooks &hooks);

// Reads the alarm log ("alg") and saves it in folder unless it ended with
// an error or a cancel, or its last line holds "=====" (the log is empty).
LogResult transferAlarmLog(Dialogue &d, const std::string &folder, const std::string &serial,
                           const LogHooks &hooks);

// Both logs as one reading of the instrument does it: the dose-log timer is
// stopped while the dose log is read and put back afterwards (also when the
// reading was cancelled), then the alarm log is read.
struct LogsResult {
    LogResult dose, alarm;
};
LogsResult transferLogs(Dialogue &d, const std::string &folder, const std::string &serial,
                        const LogHooks &hooks);

} // namespace transfer
