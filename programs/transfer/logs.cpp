#include "programs/transfer/logs.h"

#include "base/datetime.h"
#include "base/numtext.h"
#include "base/paths.h"
#include "base/savetarget.h"
#include "base/strings.h"
#include "platform/clock.h"

#include <cctype>

namespace transfer {

namespace {

constexpr int kPageRecords = 100;
constexpr int kAnswerPauseMs = 500;
constexpr const char *kAlarmLogEnd = "=====";

bool contains(std::string_view text, std::string_view part)
{
    return text.find(part) != std::string_view::npos;
}

// Calls the hooks' finished() and clears the log-cancel flag however a
// transfer ends.
struct TransferEnd {
    Dialogue &d;
    const LogHooks &hooks;
    ~TransferEnd()
    {
        if (hooks.finished)
            hooks.finished();
        d.cancelFlags().logCancel = false;
    }
};

int number(std::string_view text, size_t at, size_t length)
{
    int v = 0;
    for (size_t i = at; i < at + length; ++i) {
        if (i >= text.size() || !std::isdigit(static_cast<unsigned char>(text[i])))
            return -1;
        v = v * 10 + (text[i] - '0');
    }
    return v;
}

std::string saveLog(const std::string &folder, const std::string &serial, LogKind kind,
                    double stamp, const std::vector<std::string> &lines, LogResult &result)
{
    const std::string path = base::joinPath(folder, logFileName(serial, kind, stamp));
    if (saveLines(path, lines, &result.why))
        return path;
    result.failed = true;
    return {};
}

} // namespace

DoseLogPages::DoseLogPages(int64_t n) : records(n < 0 ? 0 : n)
{
    total =
        records < kPageRecords ? 1 : 1 + (records - kPageRecords + kPageRecords - 1) / kPageRecords;
}

bool DoseLogPages::next(std::string &command)
{
    if (records < kPageRecords) {
        if (started)
            return false;
        started = true;
        command = "dlog all";
        return true;
    }
    if (!started) {
        started = true;
        high = records;
        low = records - kPageRecords;
    } else {
        if (low == 0)
            return false;
        high = low - 1;
        low = std::max<int64_t>(0, low - kPageRecords);
    }
    command = "dlog list " + std::to_string(high) + " " + std::to_string(low);
    return true;
}

std::optional<int64_t> doseLogCount(std::string_view line)
{
    const std::string_view key = "dlog count ";
    const size_t at = line.find(key);
    if (at == std::string_view::npos)
        return std::nullopt;
    int64_t n = 0;
    if (!base::parseInt(base::trim(line.substr(at + key.size())), n) || n < 0)
        return 0;
    return n;
}

std::string rewriteRecordDate(std::string line)
{
    if (line.size() <= 16)
        return line;
    const std::string_view date = std::string_view(line).substr(6, 10);
    if (contains(date, "-"))
        return line;
    base::DateTime value = 0;
    if (!base::parseDate(date, value))
        return line;
    return line.replace(6, 10, base::formatDateTime("yyyy-mm-dd", value));
}

std::optional<double> recordDateTime(std::string_view line)
{
    // "yyyy-mm-dd hh:mm:ss" from the seventh character on.
    if (line.size() < 25 || line[10] != '-' || line[13] != '-' || line[16] != ' ' ||
        line[19] != ':' || line[22] != ':')
        return std::nullopt;
    const int year = number(line, 6, 4), month = number(line, 11, 2), day = number(line, 14, 2);
    const int hour = number(line, 17, 2), minute = number(line, 20, 2),
              second = number(line, 23, 2);
    base::DateTime date = 0, time = 0;
    if (!base::tryEncodeDate(year, month, day, date) ||
        !base::tryEncodeTime(hour, minute, second, 0, time))
        return std::nullopt;
    return date + time;
}

std::string timerRestoreCommand(std::string_view timerLine)
{
    std::string command = base::trim(timerLine);
    if (const size_t unit = command.rfind(" s"); unit != std::string::npos)
        command.erase(unit, 2);
    return base::trim(command);
}

std::string fileSerial(std::string_view serial)
{
    std::string out;
    for (char c : serial)
        if (std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_')
            out += c;
    return out.empty() || serial == "???" ? "0" : out;
}

std::string logFileName(std::string_view serial, LogKind kind, double dateTime)
{
    return "trovenik" + fileSerial(serial) +
           (kind == LogKind::Dose ? "_Dose_Log_" : "_Alarm_Log_") +
           base::formatDateTime("yyyy-mm-dd_hh-nn-ss", dateTime) + ".txt";
}

bool saveLines(const std::string &path, const std::vector<std::string> &lines, std::string *why)
{
    std::string bytes;
    for (const std::string &l : lines)
        bytes += l + "\r\n";
    // Saved as every file: a link followed, what is no regular file its
    // user may write left as it is.
    std::string refused;
    if (base::replaceSaveTarget(path, bytes, refused))
        return true;
    if (why)
        *why = refused;
    return false;
}

LogResult transferDoseLog(Dialogue &d, const std::string &folder, const std::string &serial,
                          const LogHooks &hooks)
{
    LogResult result;
    CancelFlags &flags = d.cancelFlags();
    d.send("dlog count");
    std::string line;
    bool error = false;
    int64_t records = 0;
    const bool counted = d.readLine(line, error) == Dialogue::Read::Line;
    if (counted)
        records = doseLogCount(line).value_or(0);
    if (records > 0 && hooks.confirm && !hooks.confirm(records)) {
        d.readToEnd();
        flags.logCancel = false;
        return result;
    }
    const TransferEnd end{d, hooks};
    if (counted)
        d.readToEnd();

    DoseLogPages pages(records);
    if (hooks.started)
        hooks.started(pages.count());
    std::vector<std::string> lines{kDoseLogHeader};
    std::string command;
    bool answerOpen = false;
    bool stopped = false;
    for (int64_t page = 1; !stopped && !flags.cancel && !flags.logCancel && pages.next(command);
         ++page) {
        if (hooks.page)
            hooks.page(page);
        d.send(command);
        answerOpen = true;
        d.wait(kAnswerPauseMs);
        for (;;) {
            error = false;
            if (d.readLine(line, error) == Dialogue::Read::Complete) {
                answerOpen = false;
                stopped = error;
                break;
            }
            if (flags.logCancel)
                break;
            if (!contains(line, "dlog")) {
                ++result.records;
                lines.push_back(rewriteRecordDate(line));
            }
        }
    }
    // A page left unread on a cancel would run into the next command's answer.
    if (answerOpen && !flags.cancel)
        d.readToEnd();
    if (!flags.cancel && !flags.logCancel && result.records > 1) {
        const double stamp = recordDateTime(lines.back()).value_or(platform::clock().now());
        result.file = saveLog(folder, serial, LogKind::Dose, stamp, lines, result);
    }
    return result;
}

LogResult transferAlarmLog(Dialogue &d, const std::string &folder, const std::string &serial,
                           const LogHooks &hooks)
{
    LogResult result;
    CancelFlags &flags = d.cancelFlags();
    if (flags.cancel)
        return result;
    const TransferEnd end{d, hooks};
    if (hooks.alarmLogStarted)
        hooks.alarmLogStarted();
    d.discardWaiting();
    d.send("alg");
    d.wait(kAnswerPauseMs);
    std::vector<std::string> lines;
    std::string line;
    bool error = false;
    for (;;) {
        if (d.readLine(line, error) == Dialogue::Read::Complete) {
            if (error || flags.cancel)
                return result;
            break;
        }
        if (flags.logCancel) {
            d.readToEnd();
            return result;
        }
        if (!contains(line, "alg")) {
            lines.push_back(line);
            ++result.records;
        }
    }
    if (!lines.empty() && !contains(lines.back(), kAlarmLogEnd))
        result.file =
            saveLog(folder, serial, LogKind::Alarm, platform::clock().now(), lines, result);
    return result;
}

LogsResult transferLogs(Dialogue &d, const std::string &folder, const std::string &serial,
                        const LogHooks &hooks)
{
    LogsResult result;
    d.send("dlog timer");
    std::string line, timerLine;
    bool error = false;
    while (d.readLine(line, error) == Dialogue::Read::Line)
        if (contains(line, "dlog timer"))
            timerLine = line;
    bool timerStopped = false;
    if (!error && !d.cancelled()) {
        d.send("dlog timer 0");
        d.readToEnd();
        timerStopped = true;
        result.dose = transferDoseLog(d, folder, serial, hooks);
    }
    result.alarm = transferAlarmLog(d, folder, serial, hooks);
    // The instrument logs again as before, also after a Quit during the
    // transfer.
    if (timerStopped && !timerLine.empty()) {
        d.sendAlways(timerRestoreCommand(timerLine));
        d.readToEnd();
    }
    return result;
}

} // namespace transfer
