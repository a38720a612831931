// The line executor, variable expansion, procedure errors and the helpers
// that every command uses.
#include "interpreter/executor.h"
#include "interpreter/filepaths.h"

#include <algorithm>
#include <array>
#include <optional>

#include "base/paths.h"
#include "include/Qumaint32.h"
#include "interpreter/beside.h"
#include "interpreter/commandtable.h"
#include "interpreter/engine.h"
#include "interpreter/handler.h"
#include "interpreter/recordfile.h"
#include "interpreter/text.h"
#include "platform/clock.h"
#include "platform/process.h"

namespace kordel {
namespace {

// English texts of the procedure errors; the language module's text wins
// when it has one.
struct ErrorRow {
    int n;
    const char *text;
};
constexpr ErrorRow kErrorTexts[] = {
    {0, " Error, aborted"},
    {1, " ..done"},
    {2, " Keyword not found:"},
    {3, " Not during acquisition"},
    {4, " cancelled"},
    {5, " No valid command:"},
    {6, " Port not existent"},
    {7, " Spectrum not existent:"},
    {8, " Window not existent"},
    {9, " File not found:"},
    {10, " Directory not found"},
    {11, " Batch not found"},
    {12, " No port connected"},
    {13, " Not enough memory"},
    {14, " No card installed"},
    {15, " process not executable"},
    {16, " Wrong version:"},
    {17, " Command not found:"},
    {18, " Spectrum too small"},
    {19, " No printer installed"},
    {20, " Printer not ready"},
    {21, " Wrong parameter(s):"},
    {22, " File cannot be created:"},
    {25, " No value found:"},
    {26, " Error writing file:"},
    {27, " Error file access:"},
    {28, " No valid condition:"},
    {29, " Line not found:"},
    {30, " Label not found:"},
    {31, " Illegal value:"},
    {32, " No ROI at channel"},
    {33, " Error during copy:"},
    {34, " Wrong file type:"},
    {35, " No energy calibration"},
    {36, "Line"},
    {37, " No peaks found"},
    {38, " Peak(s) do not fit"},
    {39, " Wrong gain"},
    {40, " Statistic too bad"},
    {41, " Not in STABIL mode"},
    {42, " Batch is active"},
    {43, " Timeout COM-port"},
    {44, " Not in FOR-loop"},
    {45, " No DDE connection"},
    {46, " DDE macro error"},
    {47, " DDE connection already established"},
    {49, " No IPC connection"},
    {50, " IPC macro error"},
    {51, " IPC connection already established"},
};

constexpr std::string_view kDelimiters = " !()*+,-./<=>[]^";

bool isDelimiter(char c) { return kDelimiters.find(c) != std::string_view::npos; }

bool isCancel(int n) { return n == 4 || n == 48; }

} // namespace

std::string procText(int n)
{
    char buf[256] = {};
    SetProcString(n, buf);
    if (buf[0])
        return buf;
    for (const ErrorRow &r : kErrorTexts)
        if (r.n == n)
            return r.text;
    return {};
}

std::string errorText(int n, std::string_view detail)
{
    if (n == 48)
        return {};
    std::string t = procText(n);
    t += ' ';
    // The detail is the procedure's own text (code page 1252, as the
    // messages are) or a name found on or made for the file system (UTF-8):
    // such a name is shown in the messages' code page, not byte by byte.
    t += systemText(detail);
    return t;
}

std::string taskErrorText(const KordelTask &task, int n, std::string_view detail)
{
    // Whole: a long file name in the detail reaches the operator with its
    // end and the line number behind it (only the log's record is cut).
    return task.shownName() + ": " + errorText(n, detail) + " [" + procText(36) + ": " +
           std::to_string(task.LineNumber) + "]";
}

void setTaskError(KordelTask &task, int n, std::string_view detail)
{
    if (terminatePending())
        return;
    if (!isCancel(n) && task.ExceptLine != kNoTryLine && task.EndTryLine != kNoTryLine &&
        !task.InExcept) {
        std::string message = errorText(n, detail);
        message.erase(std::remove(message.begin(), message.end(), '$'), message.end());
        task.ExceptionMessage = message;
        task.InExcept = true;
        task.LineNumber = task.ExceptLine;
        // The line that failed may have been waiting: the Except part starts
        // from the flags before its wait, with no wait or suspension pending.
        task.Flags = task.SavedFlags;
        task.WaitUntil = 0;
        task.WaitDeadlineMs = 0;
        task.LineSuffix = 0;
        return;
    }
    task.ErrorCode = n;
    task.ErrorText = taskErrorText(task, n, detail);
}

void raiseError(int n, std::string_view detail) { throw ProcError{n, std::string(detail)}; }

void raiseNotBuilt(KordelTask &task)
{
    const std::string_view line = text::trimLeft(task.CommandText);
    setTaskError(task, 5, line.substr(0, line.find(' ')));
}

void nextLine(KordelTask &task)
{
    ++task.LineNumber;
    countExecutedLine();
    if (task.LineSuffix == kSuffixSuspend) {
        task.Flags &= ~FlagR;
        task.set(FlagS);
        task.LineSuffix = 0;
    }
}

// --- Waits ---------------------------------------------------------------------------

void beginWait(KordelTask &task, double seconds, bool message)
{
    task.SavedFlags = task.Flags;
    task.set(message ? FlagM : FlagW);
    platform::Clock &clock = platform::clock();
    if (seconds >= 0) {
        task.WaitUntil = clock.now() + seconds / 86400.0;
        task.WaitDeadlineMs = clock.monotonicMs() + static_cast<int64_t>(seconds * 1000.0 + 0.5);
    } else {
        task.WaitUntil = 0;
        task.WaitDeadlineMs = 0;
    }
}

bool waitExpired(const KordelTask &task)
{
    return task.WaitDeadlineMs != 0 && platform::clock().monotonicMs() >= task.WaitDeadlineMs;
}

double waitSecondsLeft(const KordelTask &task)
{
    if (task.WaitDeadlineMs == 0)
        return 0;
    const int64_t left = task.WaitDeadlineMs - platform::clock().monotonicMs();
    return left > 0 ? left / 1000.0 : 0;
}

void endWait(KordelTask &task)
{
    task.Flags = task.SavedFlags;
    task.ErrorCode = 0;
    task.WaitUntil = 0;
    task.WaitDeadlineMs = 0;
    nextLine(task);
}

BlockingCall::BlockingCall(KordelTask &t) : task(t), saved(t.Flags & FlagP) { task.set(FlagP); }

BlockingCall::~BlockingCall()
{
    if (!saved)
        task.Flags &= ~FlagP;
}

// --- Variables -----------------------------------------------------------------------

int32_t searchAndReadValue(const KordelTask &task, std::string_view name, std::string &value)
{
    value.clear();
    if (task.Sink != VariableSink::File)
        return KindNotFound;
    return records::searchAndReadValue(task.InfHandle, name, value);
}

int32_t searchAndWriteValue(KordelTask &task, std::string_view value, std::string_view name)
{
    switch (task.Sink) {
    case VariableSink::ProcMessages: {
        const std::string m = std::string(name) + "=" + std::string(value);
        SetProcMessage(m.c_str(), 2);
        return 1;
    }
    case VariableSink::DdeResult: {
        std::string &r = ddeItems().result;
        if (!r.empty())
            r += ' ';
        r += value;
        return 1;
    }
    case VariableSink::File:
        break;
    }
    return records::searchAndWriteValue(task.InfHandle, value, name);
}

int32_t addSearchAndWriteValue(KordelTask &task, std::string_view value, std::string_view format,
                               std::string_view name)
{
    if (task.Sink != VariableSink::File)
        return searchAndWriteValue(task, value, name);
    return records::addSearchAndWriteValue(task.InfHandle, value, format, name);
}

bool writeResult(KordelTask &task, std::string_view name, std::string_view value)
{
    const std::string var = insertDollar(name);
    if (searchAndWriteValue(task, value, var) != records::kNotFound)
        return true;
    // Tell a value too long for its record from a missing variable.
    std::string line;
    if (task.Sink == VariableSink::File &&
        records::searchAndReadLine(task.InfHandle, var, line) != records::kNotFound) {
        setTaskError(task, 31, var + ": value longer than a record");
        return false;
    }
    setTaskError(task, 2, var);
    return false;
}

// --- Lines ---------------------------------------------------------------------------

std::string expandAliases(std::string_view input)
{
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 4> kAliases{
        {{"TRUE", "1"}, {"FALSE", "0"}, {"ON", "1"}, {"OFF", "0"}}};
    const std::string_view line = input.substr(0, 128);
    std::string out;
    out.reserve(line.size());
    size_t i = 0;
    while (i < line.size()) {
        size_t j = i;
        const bool delim = isDelimiter(line[i]);
        while (j < line.size() && isDelimiter(line[j]) == delim)
            ++j;
        const std::string_view run = line.substr(i, j - i);
        bool replaced = false;
        if (!delim)
            for (const auto &[word, value] : kAliases)
                if (text::iequals(run, word)) {
                    out += value;
                    replaced = true;
                    break;
                }
        if (!replaced)
            out += run;
        i = j;
    }
    if (out.size() > 128)
        out.resize(128);
    return out;
}

namespace {

// Value of a built-in variable; false when the name is none.
bool builtIn(const KordelTask &task, std::string_view name, std::string &value)
{
    auto quoted = [](const std::string &v) { return "\"" + v + "\""; };
    if (text::iequals(name, "$ActualSpectrum"))
        value = std::to_string(task.StartSpectrum);
    else if (text::iequals(name, "$KordelPort"))
        value = std::to_string(task.Port);
    else if (text::iequals(name, "$Winqumadir"))
        value = quoted(programDirectory());
    else if (text::iequals(name, "$Configdir"))
        value = quoted(configDirectory());
    else if (text::iequals(name, "$ExceptionMessage"))
        value = quoted(task.ExceptionMessage);
    else
        return false;
    return true;
}

// A line that expands past what a procedure line holds is never cut: cut, a
// file name could name another file.
void lineTooLong(KordelTask &task)
{
    setTaskError(task, 31,
                 "line longer than " + std::to_string(kMaxLineLength) +
                     " characters after expansion");
}

// True when value holds the reference `name` as a whole name.
bool holdsReference(std::string_view value, std::string_view name)
{
    for (size_t at = text::ifind(value, name); at != std::string_view::npos;
         at = text::ifind(value, name, at + 1)) {
        const size_t end = at + name.size();
        if (end == value.size() || isDelimiter(value[end]))
            return true;
    }
    return false;
}

} // namespace

bool expandVariables(KordelTask &task, std::string &line, size_t room)
{
    auto tooLong = [&task] {
        lineTooLong(task);
        return false;
    };
    constexpr char kEscaped = 0x04;
    for (size_t p = line.find("\\$"); p != std::string::npos; p = line.find("\\$", p + 1))
        line.replace(p, 2, 1, kEscaped);
    int rounds = 0;
    for (size_t at = line.find('$'); at != std::string::npos; at = line.find('$')) {
        size_t end = at + 1;
        while (end < line.size() && !isDelimiter(line[end]))
            ++end;
        const std::string name = line.substr(at, end - at);
        if (++rounds > kExpansionRounds) {
            setTaskError(task, 25,
                         name + " (expanded more than " + std::to_string(kExpansionRounds) +
                             " times)");
            return false;
        }
        std::string value;
        if (builtIn(task, name, value)) {
            // A folder name may hold a '$': it is text, never a reference.
            std::replace(value.begin(), value.end(), '$', kEscaped);
        } else {
            const int32_t kind = searchAndReadValue(task, name, value);
            if (kind == KindNotFound || kind < 0) {
                setTaskError(task, 25, name);
                return false;
            }
            // A value that holds its own reference would be expanded without end.
            if (holdsReference(value, name)) {
                setTaskError(task, 25, name + " (refers to itself)");
                return false;
            }
            if (kind == KindString)
                value = "\"" + value + "\"";
        }
        line.replace(at, end - at, value);
        // A later value may be shorter than its name, so the line is measured
        // at the end; this bound only keeps the rounds small.
        if (line.size() > 4 * kMaxLineLength)
            return tooLong();
    }
    std::replace(line.begin(), line.end(), kEscaped, '$');
    if (line.size() > room)
        return tooLong();
    return true;
}

bool doBlockStatement(KordelTask &task, const std::string &line)
{
    const size_t blank = line.find(' ');
    const std::string word = blank == std::string::npos ? line : line.substr(0, blank);
    const std::string args =
        blank == std::string::npos
            ? std::string()
            : std::string(text::trimLeft(std::string_view(line).substr(blank)));
    return runBlockStatement(task, word, args);
}

std::vector<std::string> splitProgramLine(std::string_view line)
{
    std::vector<std::string> words;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && line[i] == ' ')
            ++i;
        if (i >= line.size())
            break;
        std::string w;
        while (i < line.size() && line[i] != ' ') {
            const char c = line[i];
            if (c == '"' || c == '\'') {
                const size_t close = line.find(c, i + 1);
                const size_t stop = close == std::string_view::npos ? line.size() : close;
                w.append(line.substr(i + 1, stop - i - 1));
                i = close == std::string_view::npos ? line.size() : close + 1;
            } else {
                w += c;
                ++i;
            }
        }
        words.push_back(std::move(w));
    }
    return words;
}

int startProgram(const std::vector<std::string> &argv)
{
    if (argv.empty() || argv.front().empty())
        return 0;
    std::string program = base::toSlashes(argv.front());
    if (program.find('/') != std::string::npos)
        program = base::resolvePath(program);
    const std::vector<std::string> args(argv.begin() + 1, argv.end());
    std::string joined;
    for (const std::string &a : args)
        joined += " " + a;
    trace("Name=" + program + " CMDLine=" + program + joined);
    const int pid = platform::startProcess(program, args);
    if (pid <= 0) {
        trace("Error create process=" + program);
        return 0;
    }
    return pid;
}

void executeLine(KordelTask &task, const std::string &rawLine)
{
    if (task.Port != kDirectPort && preparedFor(task, rawLine)) {
        runPrepared(task);
        return;
    }
    std::string line = expandAliases(rawLine);

    if (task.Port == kDirectPort) {
        if (task.LineNumber >= 2) {
            task.ErrorCode = 1;
            return;
        }
        if (doBlockStatement(task, line))
            return;
        const size_t blank = line.find(' ');
        const std::string word = blank == std::string::npos ? line : line.substr(0, blank);
        const std::string args =
            blank == std::string::npos
                ? std::string()
                : std::string(text::trimLeft(std::string_view(line).substr(blank)));
        if (traced(task))
            writeLog("KORDEL", "Batch=" + task.BatchName +
                                   " Line:" + std::to_string(task.LineNumber) +
                                   " [Port:" + std::to_string(task.Port) +
                                   "] Expanded command=" + word + " " + args);
        if (!dispatchCommand(word, task, args))
            setTaskError(task, 5, word);
        return;
    }

    if (text::iequals(text::trimmed(line), "VARIABLES")) {
        task.ErrorCode = 1;
        return;
    }

    int suffix = 0;
    if (!line.empty() && line.back() == '#' && line.front() != '#')
        suffix = kSuffixProcess;
    else if (!line.empty() && line.back() == '&')
        suffix = kSuffixSuspend;
    if (suffix != 0) {
        // LineSuffix is set only when the line has a suffix; NextLine clears it.
        task.LineSuffix = suffix;
        line.pop_back();
        while (!line.empty() && line.back() == ' ')
            line.pop_back();
    }

    if (suffix == kSuffixProcess) {
        task.set(FlagE);
        // Program and arguments are split before expansion, so a value can
        // never add a program or an argument.
        std::vector<std::string> argv = splitProgramLine(line);
        std::string expandedText;
        for (std::string &word : argv) {
            if (!expandVariables(task, word))
                return;
            word.erase(std::remove(word.begin(), word.end(), '"'), word.end());
            expandedText += (expandedText.empty() ? "" : " ") + word;
        }
        if (expandedText.size() > kMaxLineLength) {
            lineTooLong(task);
            return;
        }
        if (traced(task))
            writeLog("KORDEL", "Batch=" + task.BatchName +
                                   " Line:" + std::to_string(task.LineNumber) +
                                   " [Port:" + std::to_string(task.Port) +
                                   "] Expanded command=" + line + " " + expandedText);
        const int pid = startProgram(argv);
        writeLog("KORD", "TempID=" + std::to_string(pid));
        if (pid <= 0) {
            setTaskError(task, 2, line);
            return;
        }
        nextLine(task);
        task.ProcessHandle = pid;
        return;
    }

    if (!line.empty() && line.front() == ':') {
        nextLine(task);
        return;
    }
    if (text::iequals(line, "Cancel")) {
        task.set(FlagT);
        setTaskError(task, 4, "");
        return;
    }
    if (!line.empty() && line.front() == '#') {
        nextLine(task);
        if (task.any(FlagS | FlagE))
            task.Flags = FlagR;
        return;
    }
    if (doBlockStatement(task, line))
        return;

    // A command line: prepared once, then run (again on later ticks while it waits).
    KordelTask::PreparedLine &p = task.Prepared;
    p.lineNumber = task.LineNumber;
    p.text = rawLine;
    p.suffix = suffix;
    const size_t blank = line.find(' ');
    p.word = blank == std::string::npos ? line : line.substr(0, blank);
    p.args = blank == std::string::npos
                 ? std::string()
                 : std::string(text::trimLeft(std::string_view(line).substr(blank)));
    p.argsHaveDollar = p.args.find('$') != std::string::npos;
    p.handler = nullptr;
    p.mode = p.selector = -1;
    if (const CommandRow *row = findCommand(p.word)) {
        p.handler = handlerOf(*row);
        p.mode = row->mode;
        p.selector = row->selector;
    }
    runPrepared(task);
}

void runPrepared(KordelTask &task)
{
    const KordelTask::PreparedLine &p = task.Prepared;
    if (p.suffix != 0)
        task.LineSuffix = p.suffix;
    std::string args = p.args;
    // The command word, a blank and the arguments make the line.
    const size_t room = kMaxLineLength - std::min(kMaxLineLength, p.word.size() + 1);
    if (p.argsHaveDollar && !expandVariables(task, args, room))
        return;
    if (traced(task))
        writeLog("KORDEL", "Batch=" + task.BatchName + " Line:" + std::to_string(task.LineNumber) +
                               " [Port:" + std::to_string(task.Port) +
                               "] Expanded command=" + p.word + " " + args);
    if (!p.handler) {
        setTaskError(task, 5, p.word);
        return;
    }
    if (std::optional<std::string> refused = refusedBeside(p.word, args)) {
        setTaskError(task, kErrorBeside, *refused);
        return;
    }
    runHandler(p.handler, task, args, p.mode, p.selector);
}

bool preparedFor(const KordelTask &task, const std::string &rawLine)
{
    return task.Prepared.lineNumber == task.LineNumber && task.Prepared.text == rawLine;
}

} // namespace kordel
