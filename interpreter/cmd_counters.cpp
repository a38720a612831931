// Goto, the counter commands (Incpar, FloatingMeanValue), values kept in
// procedure files (Wpbt, Rpbt) and the date commands AddSecondsToDate and
// GetWeekNumber.
#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <string>

#include "base/datetime.h"
#include "base/numtext.h"
#include "include/Qumaint32.h"
#include "interpreter/cmd_counters.h"
#include "interpreter/engine.h"
#include "interpreter/filepaths.h"
#include "interpreter/handler.h"
#include "interpreter/recordfile.h"
#include "interpreter/text.h"
#include "platform/clock.h"

namespace kordel {
namespace counters {

// Goto label: continues after the line ":label" of the procedure.
void doGoto(KordelTask &task, const std::string &args, bool &handled, int, int)
{
    handled = true;
    const std::string key = ":" + std::string(text::trimmed(args));
    std::string line;
    const int32_t found = task.Lines.searchLine(task.BatchHandle, key, line);
    if (found == records::kNotFound) {
        setTaskError(task, 30, key);
        return;
    }
    task.LineNumber = found;
    nextLine(task);
}

// Incpar name increment
void doIncpar(KordelTask &task, const std::string &args, bool &handled, int, int)
{
    handled = true;
    ArgumentReader arg(args);
    const std::string name = arg.checkString();
    const double increment = arg.checkNumber();
    const std::string var = insertDollar(name);
    std::string stored;
    const int32_t kind = searchAndReadValue(task, var, stored);
    if (kind == KindNotFound) {
        setTaskError(task, 2, var);
        return;
    }
    if (std::abs(kind) != KindFloat && std::abs(kind) != KindInteger) {
        setTaskError(task, 23, var);
        return;
    }
    double value = 0;
    if (!text::isFloat(text::trimmed(stored), &value)) {
        setTaskError(task, 31, "0");
        return;
    }
    if (searchAndWriteValue(task, base::floatToStr(value + increment), var) == records::kNotFound) {
        setTaskError(task, 2, var);
        return;
    }
    task.ErrorCode = 0;
    nextLine(task);
}

// The moving-average buffers, shared by all tasks (handlers run on the
// host's main thread only).
struct MeanBuffer {
    int length = 0;                 // 0: not initialised, else 3..20
    std::array<double, 21> slots{}; // slots 1..20
};
std::array<MeanBuffer, 11> &meanBuffers() // buffers 1..10
{
    static std::array<MeanBuffer, 11> buffers;
    return buffers;
}

// FloatingMeanValue name buffer value [length]
void doFloatingMeanValue(KordelTask &task, const std::string &args, bool &handled, int, int)
{
    handled = true;
    ArgumentReader arg(args);
    const std::string name = arg.checkString();
    const int32_t number = arg.checkInteger();
    const double value = arg.checkNumber();
    const int32_t length = arg.optInteger();
    const int given = arg.given();
    if (number < 1 || number > 10) {
        setTaskError(task, 31, "ArrayNumber: " + std::to_string(number));
        return;
    }
    MeanBuffer &b = meanBuffers()[static_cast<size_t>(number)];
    double mean = value;
    if (given >= 4) {
        if (length < 3 || length > 20) {
            setTaskError(task, 31, "Init: " + std::to_string(length));
            return;
        }
        b.length = length;
        for (int k = 1; k <= length; ++k)
            b.slots[static_cast<size_t>(k)] = value;
    } else {
        if (b.length == 0) {
            setTaskError(task, 31, "FloatingMeanValue: Buffer=0!");
            return;
        }
        double sum = 0;
        for (int k = 2; k <= b.length; ++k) {
            sum += b.slots[static_cast<size_t>(k)];
            b.slots[static_cast<size_t>(k - 1)] = b.slots[static_cast<size_t>(k)];
        }
        b.slots[static_cast<size_t>(b.length)] = value;
        mean = (sum + value) / b.length;
    }
    const std::string text = base::floatToStr(mean);
    if (!std::isfinite(mean)) {
        setTaskError(task, 31, "Mean: " + text);
        return;
    }
    if (!writeResult(task, name, text))
        return;
    task.ErrorCode = 0;
    nextLine(task);
}

// A procedure file opened by Wpbt/Rpbt: the task's own file, or another one
// of the configuration directory, closed when the object goes.
class ProcedureFile {
public:
    ProcedureFile(const KordelTask &task, const std::string &procedure)
    {
        std::string base = procedure.substr(0, procedure.find('.'));
        if (text::iequals(base, task.BatchName) && task.BatchHandle >= 0) {
            fd = task.BatchHandle;
            return;
        }
        const auto file = batchFileName(base);
        fileName = file ? *file : refusedFileName(procedure);
        if (file) {
            fd = ::open(file->c_str(), O_RDWR | O_CLOEXEC);
            owned = fd >= 0;
        }
    }
    ~ProcedureFile()
    {
        if (owned)
            ::close(fd);
    }
    ProcedureFile(const ProcedureFile &) = delete;
    ProcedureFile &operator=(const ProcedureFile &) = delete;

    int fd = -1;
    std::string fileName;

    // The 0-based record of the variable `key` in the VARIABLES section (the
    // code lines above it are never taken for a variable), -1 when none.
    int64_t variableRecord(const std::string &key) const
    {
        const int32_t section = records::findLabelLine(fd, 0, "VARIABLES");
        if (section == records::kNotFound)
            return -1;
        const int64_t count = records::recordCount(fd);
        std::string line;
        for (int64_t i = section; i < count; ++i) {
            if (!records::readRecord(fd, i, line))
                continue;
            std::string rest = line, word;
            if (getNextToken(rest, word) && text::iequals(word, key))
                return i;
        }
        return -1;
    }

private:
    bool owned = false;
};

// Wpbt procedure key value / Rpbt procedure key name
void doProcedureValue(KordelTask &task, const std::string &args, bool &handled, bool write)
{
    handled = true;
    ArgumentReader arg(args);
    const std::string procedure = arg.checkString();
    const std::string key = arg.checkString();
    const std::string third = arg.checkString();
    ProcedureFile file(task, procedure);
    if (file.fd < 0) {
        setTaskError(task, 27, file.fileName);
        return;
    }
    const int64_t record = file.variableRecord(key);
    if (record < 0) {
        setTaskError(task, 2, key);
        return;
    }
    std::string line;
    records::readRecord(file.fd, record, line);
    std::string rest = line, word, format, value;
    getNextToken(rest, word);
    getNextToken(rest, format);
    if (write) {
        // The record keeps its name and format; a text value gets its quotes.
        std::string v = third;
        if (text::iequals(format, "%S") && (v.empty() || v.front() != '"'))
            v = "\"" + v + "\"";
        const std::string text = word + " " + format + " " + v;
        if (format.empty()) {
            setTaskError(task, 2, key);
            return;
        }
        if (text.size() > records::kRecordText) {
            setTaskError(task, 31, key + ": value longer than a record");
            return;
        }
        if (!records::writeRecord(file.fd, record, text)) {
            setTaskError(task, 26, file.fileName);
            return;
        }
    } else {
        getNextToken(rest, value);
        if (searchAndWriteValue(task, value, insertDollar(third)) == records::kNotFound) {
            setTaskError(task, 2, insertDollar(third));
            return;
        }
    }
    task.ErrorCode = 0;
    nextLine(task);
}

void doWpbt(KordelTask &task, const std::string &args, bool &handled, int, int)
{
    doProcedureValue(task, args, handled, true);
}

void doRpbt(KordelTask &task, const std::string &args, bool &handled, int, int)
{
    doProcedureValue(task, args, handled, false);
}

// AddSecondsToDate name "dd.mm.yyyy hh:nn:ss" seconds
void doAddSecondsToDate(KordelTask &task, const std::string &args, bool &handled, int, int)
{
    handled = true;
    ArgumentReader arg(args);
    const std::string name = arg.checkString();
    const std::string date = arg.checkString();
    const int32_t seconds = arg.checkInteger();
    std::array<char, 256> buffer{};
    date.copy(buffer.data(), buffer.size() - 1);
    AddSecondsToDate(seconds, buffer.data());
    if (!writeResult(task, name, buffer.data()))
        return;
    nextLine(task);
}

// GetWeekNumber name: the ISO 8601 week of today.
void doGetWeekNumber(KordelTask &task, const std::string &args, bool &handled, int, int)
{
    handled = true;
    ArgumentReader arg(args);
    const std::string name = arg.checkString();
    const int week = base::isoWeek(base::datePart(platform::clock().now()));
    if (!writeResult(task, name, std::to_string(week)))
        return;
    nextLine(task);
}

} // namespace counters

} // namespace kordel
