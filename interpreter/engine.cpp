// The port table, the command-line queue, task creation and ending, the tick,
// cancel requests and the pending error messages.
#include "interpreter/engine.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <deque>

#include "base/datetime.h"
#include "base/numtext.h"
#include "base/paths.h"
#include "base/savetarget.h"
#include "base/shortstring.h"
#include "include/Qumaint32.h"
#include "include/qumalimits.h"
#include "interpreter/datainput.h"
#include "interpreter/executor.h"
#include "interpreter/filepaths.h"
#include "interpreter/handler.h"
#include "interpreter/recordfile.h"
#include "interpreter/text.h"
#include "platform/clock.h"
#include "platform/process.h"
#include "platform/trace.h"

namespace kordel {

std::string flagLetters(uint32_t flags)
{
    static const char kLetters[] = "RPSTWEMC";
    std::string out;
    for (int bit = 0; bit < 8; ++bit)
        if (flags & (1u << bit))
            out += kLetters[bit];
    return out;
}

namespace {

struct State {
    std::array<KordelTask *, kPorts> slots{};
    KordelTask *direct = nullptr;
    std::array<int, kPorts> cancel{};
    std::deque<std::string> queue;
    std::deque<std::string> ddeCommands; // direct commands from the DDE command server
    std::deque<std::string> errors;
    int taskCounter = 1;
    int tasksCounted = 0;
    int64_t executed = 0;
    bool terminateAll = false;
    bool tickBusy = false;
    bool terminatedSwitch = false;
    bool stopped = false;
    bool monitorWanted = false;
    void (*tickObserver)() = nullptr;
    void (*internalSwitch)(bool on) = nullptr;
    bool internalTimer = false;
    bool errorWindowShowing = false;
    const KordelTask *stepping = nullptr;
    int traceMode = 0;
    std::string traceName;
    int tracePort = -1;
    DdeItems dde;
    std::optional<std::string> configDir, programDir;
    std::array<std::string, kPorts> procNames; // what the core library was told last
};

State &st()
{
    static State s;
    return s;
}

std::atomic<void (*)()> g_wakeHandler{nullptr};

void closeFd(int &fd)
{
    if (fd >= 0) {
        records::forget(fd);
        ::close(fd);
    }
    fd = -1;
}

// Closes the data-input dialog and collects its result (the task that
// opened it ends, or every task does).
void releaseInputDialog()
{
    if (!datainput::inputBusy())
        return;
    datainput::closeInputDialog();
    std::string text;
    datainput::getInputResult(text);
}

bool fileExists(const std::string &path) { return ::access(path.c_str(), F_OK) == 0; }

// True while any task holds a worksheet: every task of every port's chain
// and the direct command (a nested, loop or direct task that opened one
// keeps the internal timer on as well, or its open would switch it on again
// on every tick and never run).
bool anyWorksheetOpen()
{
    const State &s = st();
    for (const KordelTask *first : s.slots)
        for (const KordelTask *t = first; t; t = t->Child)
            if (t->ExcelObject)
                return true;
    return s.direct && s.direct->ExcelObject;
}

void switchInternalTimer(bool on)
{
    State &s = st();
    s.internalTimer = on;
    trace(on ? "Internal timer activated" : "Internal timer deactivated");
    if (s.internalSwitch)
        s.internalSwitch(on);
}

// The completion callback of a port ("KORDEL @ -p=n" run at the preset) is
// removed when the port's last task ends.
void removeCompletionCallback(int port)
{
    if (!limits::isPort(port))
        return;
    if (GetService(port, 5) != 1)
        return;
    char name[256] = {};
    GetProgramName(port, name);
    if (text::istartsWith(name, "KORDEL @")) {
        SetService(port, 5, 0);
        SetProgramName(port, "");
    }
}

// The core library keeps the procedure name of each port; it is told only
// when the name changes.
void tellProcName(int port, const std::string &name)
{
    std::string &told = st().procNames[port];
    if (told == name)
        return;
    told = name;
    SetProcName(port, name.c_str());
}

// Frees a task that no longer belongs to any chain.
void freeTask(KordelTask *t)
{
    closeFd(t->BatchHandle);
    if (t->Sink == VariableSink::File)
        closeFd(t->InfHandle);
    delete t;
}

void queueStopBatch(const KordelTask &t, int port)
{
    if (!t.StopBatch.empty() && !st().terminateAll)
        st().queue.push_back(t.StopBatch + " -p=" + std::to_string(port) + " -l");
}

// The end of a task in the daily log: a normal end (code 1) reads "Task
// ended", an error end or a cancel "Task killed" with the error number, so
// that the log tells the two apart at a glance.
void logTaskEnd(const KordelTask &t, int port, int code)
{
    if (port > kLastProcedurePort)
        return;
    const std::string where =
        t.BatchName + " Port=" + std::to_string(port) + " Level=" + std::to_string(t.Level);
    if (code == 1)
        writeLog("KORDEL", "Task ended: " + where + " ID=" + std::to_string(t.TaskId));
    else
        writeLog("KORDEL", "Task killed: " + where + " Error=" + std::to_string(code) +
                               " ID=" + std::to_string(t.TaskId));
}

// Deletes the loop-task entry of a run that ends with an error; the run
// itself is ending already, so its port gets no cancel request (which would
// end the stop procedure queued for that port).
void forgetLoopTask(const std::string &name, int port);

// Sets a cancel error on a task: cancels never go to an Except line.
void raiseCancel(KordelTask &t, int code)
{
    t.ErrorCode = code;
    t.ErrorText = taskErrorText(t, code, "");
}

// Step 2 of the tick for one port (procedure ports and loop ports alike).
// Returns the number of tasks in the port's chain.
int servePort(int port, bool count)
{
    State &s = st();
    KordelTask *outer = s.slots[port];
    if (!outer) {
        s.cancel[port] = 0;
        return 0;
    }
    int n = 0;
    if (count)
        for (KordelTask *c = outer; c; c = c->Child)
            ++n;
    KordelTask *inner = innermostTask(port);
    tellProcName(port, inner->BatchName);
    const int request = s.cancel[port];
    s.cancel[port] = 0;
    if (request <= 0) {
        bool finished = false;
        if (inner->test(FlagR) && !inner->any(FlagP | FlagE)) {
            // Once per tick, before a line is read: a procedure file
            // changed since is read again.
            if (!inner->any(FlagW | FlagM))
                inner->Lines.refresh(inner->BatchHandle);
            if (stepTask(*inner)) {
                finishTask(port, *inner);
                finished = true;
            }
        }
        if (!finished && inner->test(FlagR | FlagE) && inner->ProcessHandle > 0) {
            if (platform::waitProcess(inner->ProcessHandle, 0).has_value()) {
                inner->Flags &= ~FlagE;
                if (count)
                    trace("Closing Handle for process");
                inner->ProcessHandle = 0;
            }
        }
    } else {
        raiseCancel(*inner, request == 1 ? 4 : 48);
        finishTask(port, *inner);
    }
    return n;
}

} // namespace

// --- Files -----------------------------------------------------------------------------

const std::string &configDirectory()
{
    State &s = st();
    if (!s.configDir) {
        std::string d = base::configDir();
        while (d.size() > 1 && d.back() == '/')
            d.pop_back();
        s.configDir = d;
    }
    return *s.configDir;
}

const std::string &programDirectory()
{
    State &s = st();
    if (!s.programDir) {
        std::string d = base::programDir();
        while (d.size() > 1 && d.back() == '/')
            d.pop_back();
        s.programDir = d;
    }
    return *s.programDir;
}

std::optional<std::string> batchFileName(std::string_view name)
{
    std::string n = base::toSlashes(name);
    if (n.empty() || n.front() == '/')
        return std::nullopt;
    // A procedure name never leads out of the configuration directory.
    size_t start = 0;
    while (start <= n.size()) {
        const size_t slash = n.find('/', start);
        const std::string_view part = std::string_view(n).substr(
            start, slash == std::string::npos ? std::string::npos : slash - start);
        if (part == "..")
            return std::nullopt;
        if (slash == std::string::npos)
            break;
        start = slash + 1;
    }
    if (text::upper(n).find(".KDB") == std::string::npos)
        n += ".KDB";
    return base::resolvePath(configDirectory() + "/" + n);
}

std::string portInfFileName(int port)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "/PORT_%.02d.INF", port);
    return configDirectory() + buf;
}

std::string tmpInfFileName(int port, int level)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "/TMPINF%.02d.%.03d", port, level);
    return configDirectory() + buf;
}

// --- Messages, log, trace -----------------------------------------------------------

void writeLog(std::string_view subject, std::string_view event)
{
    // The log is in code page 1252; a name in the event may be the file
    // system's (UTF-8), as errorText takes it. The log's record holds 255
    // characters: a longer event keeps its start and its end (where a file
    // name ends and an error's line number stands).
    unsigned char s[256], e[256];
    base::putShortString(s, subject);
    base::putShortString(e, base::keepingBothEnds(systemText(event)));
    WriteLogFile(s, e);
}

void trace(std::string_view textLine) { platform::SendDebugMessage(textLine); }

void setTrace(int mode, std::string_view procedure, int port)
{
    State &s = st();
    s.traceMode = mode;
    s.traceName = std::string(procedure);
    s.tracePort = port;
}

bool traced(const KordelTask &task)
{
    const State &s = st();
    if (s.traceMode == 0 || task.any(FlagW | FlagP | FlagM))
        return false;
    if (s.traceMode == 1)
        return true;
    return s.traceMode == 2 && text::iequals(task.BatchName, s.traceName) &&
           (s.tracePort == -1 || s.tracePort == task.Port);
}

void queueErrorMessage(std::string textLine)
{
    State &s = st();
    if (s.errors.size() >= kPendingErrors) {
        writeLog("KORDEL", "Error message not shown (" + std::to_string(kPendingErrors) +
                               " waiting): " + textLine);
        return;
    }
    s.errors.push_back(std::move(textLine));
    wakeHost();
}

std::vector<std::string> pendingErrorMessages() { return {st().errors.begin(), st().errors.end()}; }

void showPendingMessages()
{
    State &s = st();
    if (s.terminateAll)
        return;
    if (!s.errorWindowShowing) {
        if (s.tasksCounted == 0 && GetShowBusy() != 0)
            ReturnMsgResult();
        if (!s.errors.empty() && GetShowBusy() == 0) {
            // Shown whole (the window breaks a long file name into lines):
            // cut, the name's end and the line number would be lost.
            std::string t = s.errors.front();
            s.errors.pop_front();
            s.errorWindowShowing = true;
            ShowError(t.c_str());
        }
    } else if (ReturnMsgResult() != -1) {
        s.errorWindowShowing = false;
    }
}

DdeItems &ddeItems() { return st().dde; }

// --- Requests ---------------------------------------------------------------------------

void setCancelRequest(int port, int request)
{
    if (port >= 0 && port < kPorts) {
        st().cancel[port] = request;
        if (request != 0)
            wakeHost();
    }
}

int takeCancelRequest(int port)
{
    if (port < 0 || port >= kPorts)
        return 0;
    const int r = st().cancel[port];
    st().cancel[port] = 0;
    return r;
}

int cancelRequest(int port) { return port >= 0 && port < kPorts ? st().cancel[port] : 0; }

void requestTerminateAll()
{
    st().terminateAll = true;
    wakeHost();
}
bool terminatePending() { return st().terminateAll; }

void cancelAllTasks()
{
    requestDeleteAllLoopTasks();
    requestTerminateAll();
    State &s = st();
    if (s.stopped && !s.tickBusy && !s.terminatedSwitch) {
        terminateTasks();
        if (s.tickObserver)
            s.tickObserver();
    }
}
int numberOfTasks() { return st().tasksCounted; }
bool terminated() { return st().terminatedSwitch; }
void setMonitorWanted(bool visible) { st().monitorWanted = visible; }
bool monitorWanted() { return st().monitorWanted; }
void setStopped(bool stopped) { st().stopped = stopped; }
bool isStopped() { return st().stopped; }

void singleTick()
{
    State &s = st();
    if (!s.tickBusy && !s.terminatedSwitch)
        schedulerTick();
}

void setTickObserver(void (*observer)()) { st().tickObserver = observer; }
int64_t executedLines() { return st().executed; }
void countExecutedLine() { ++st().executed; }

// --- Queue ------------------------------------------------------------------------------

void appendCommandLine(std::string_view textLine)
{
    std::string line(textLine.substr(0, 255));
    if (!line.empty() && line.front() == '"') {
        line.erase(0, 1);
        if (!line.empty() && line.back() == '"')
            line.pop_back();
    }
    State &s = st();
    if (s.queue.size() >= kQueueLimit) {
        writeLog("KORDEL", "Command queue full, line dropped: " + line);
        queueErrorMessage(errorText(13, line));
        return;
    }
    s.queue.push_back(std::move(line));
    wakeHost();
}

std::vector<std::string> queuedLines() { return {st().queue.begin(), st().queue.end()}; }

std::optional<std::string> getOption(std::string &line, std::string_view option)
{
    const bool takesValue = !option.empty() && option.back() == '=';
    bool quoted = false;
    for (size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '"') {
            quoted = !quoted;
            continue;
        }
        if (quoted || (i > 0 && line[i - 1] != ' '))
            continue;
        if (!text::iequals(std::string_view(line).substr(i, option.size()), option))
            continue;
        const size_t valueStart = i + option.size();
        if (!takesValue && valueStart < line.size() && line[valueStart] != ' ')
            continue; // a flag counts only as a whole word ("-l" is not "-level")
        size_t valueEnd = valueStart;
        std::string value;
        if (takesValue && valueStart < line.size() && line[valueStart] == '"') {
            // Runs to the closing quote that ends the line or stands before a
            // blank; quotes inside count in pairs.
            int quotes = 1;
            size_t close = std::string::npos;
            for (size_t k = valueStart + 1; k < line.size(); ++k) {
                if (line[k] != '"')
                    continue;
                ++quotes;
                if (quotes % 2 == 0 && (k + 1 == line.size() || line[k + 1] == ' ')) {
                    close = k;
                    break;
                }
            }
            if (close == std::string::npos) {
                value = line.substr(valueStart + 1);
                valueEnd = line.size();
            } else {
                value = line.substr(valueStart + 1, close - valueStart - 1);
                valueEnd = close + 1;
            }
        } else {
            valueEnd = line.find(' ', valueStart);
            if (valueEnd == std::string::npos)
                valueEnd = line.size();
            value = line.substr(valueStart, valueEnd - valueStart);
        }
        if (valueEnd < line.size() && line[valueEnd] == ' ')
            ++valueEnd;
        line.erase(i, valueEnd - i);
        return value;
    }
    return std::nullopt;
}

namespace {

KordelTask *addTask(int port, const std::string &name, const std::string &stop,
                    const std::string &display, const std::string &args, bool loop, bool dde,
                    bool exclusive);

} // namespace

void queueDdeCommand(std::string command)
{
    State &s = st();
    if (s.queue.size() + s.ddeCommands.size() >= kQueueLimit) {
        writeLog("KORDEL", "Command queue full, DDE command dropped: " + command);
        s.dde.status = "ERROR";
        wakeHost();
        return;
    }
    s.ddeCommands.push_back(std::move(command));
    wakeHost();
}

void processCommandQueue()
{
    State &s = st();
    if (s.terminateAll || s.tasksCounted >= kMaxTasksForQueue)
        return;
    if (!s.ddeCommands.empty()) {
        std::string command = std::move(s.ddeCommands.front());
        s.ddeCommands.pop_front();
        if (KordelTask *t = addTask(kDirectPort, "", "", "", "", false, true, true)) {
            t->CommandText = std::move(command);
            t->Flags = FlagR;
        }
        return;
    }
    if (s.queue.empty())
        return;
    std::string line = s.queue.front();
    s.queue.pop_front();
    if (line.size() > 128)
        line.resize(128);

    // The command of "-c=" is taken out first: nothing inside it is an option.
    if (auto command = getOption(line, "-c=")) {
        if (getOption(line, "-v"))
            return;
        const bool dde = getOption(line, "-d").has_value();
        if (KordelTask *t = addTask(kDirectPort, "", "", "", "", false, dde, true)) {
            t->CommandText = *command;
            t->Flags = FlagR;
        }
        return;
    }
    if (getOption(line, "-v"))
        return;

    const size_t blank = line.find(' ');
    if (line.empty() || blank == 0 || blank == std::string::npos) {
        queueErrorMessage(errorText(21, line));
        return;
    }
    const std::string name = line.substr(0, blank);
    std::string rest = line.substr(blank + 1);
    const std::optional<std::string> portText = getOption(rest, "-p=");
    const std::optional<std::string> stop = getOption(rest, "-s=");
    const bool exclusive = getOption(rest, "-e").has_value();
    const bool loop = getOption(rest, "-l").has_value();
    const std::optional<std::string> display = getOption(rest, "-n=");
    int32_t port = 0;
    if (!portText || !base::parseInt32(*portText, port)) {
        queueErrorMessage(errorText(21, name + " " + line.substr(blank + 1)));
        return;
    }
    if (name == "@") {
        if (!resumeTask(port))
            queueErrorMessage(errorText(11, name + " " + line.substr(blank + 1)));
        return;
    }
    if (port == 0 && text::iequals(name, "LOOP")) {
        for (KordelTask *t = s.slots[0]; t; t = t->Child)
            if (text::iequals(t->BatchName, "LOOP"))
                return;
    }
    addTask(port, name, stop.value_or(""), display.value_or(""), std::string(text::trimmed(rest)),
            loop, false, exclusive);
}

// --- Tasks ------------------------------------------------------------------------------

KordelTask *outermostTask(int port)
{
    if (port == kDirectPort)
        return st().direct;
    return port >= 0 && port < kPorts ? st().slots[port] : nullptr;
}

KordelTask *innermostTask(int port)
{
    KordelTask *t = outermostTask(port);
    while (t && t->Child)
        t = t->Child;
    return t;
}

KordelTask *directTask() { return st().direct; }

bool resumeTask(int port)
{
    KordelTask *t = innermostTask(port);
    if (!t || port == kDirectPort)
        return false;
    t->Flags &= ~FlagS;
    t->set(FlagR);
    return true;
}

namespace {

KordelTask *addTask(int port, const std::string &name, const std::string &stop,
                    const std::string &display, const std::string &args, bool loop, bool dde,
                    bool exclusive)
{
    State &s = st();
    const int previousCounter = s.taskCounter;
    s.taskCounter = s.taskCounter >= 9999 ? 1 : s.taskCounter + 1;
    auto *task = new KordelTask;
    auto refuse = [&]() -> KordelTask * {
        writeLog("KORDEL", "Exception adding task " + text::upper(name));
        freeTask(task);
        s.taskCounter = previousCounter;
        return nullptr;
    };

    if (port != kDirectPort) {
        if (port < 0 || port > kLastLoopPort || (port > kLastProcedurePort && !loop))
            return refuse();
        const std::optional<std::string> file = batchFileName(name);
        if (file) {
            task->BatchHandle = ::open(file->c_str(), O_RDWR | O_CLOEXEC);
            if (task->BatchHandle < 0)
                task->BatchHandle = ::open(file->c_str(), O_RDONLY | O_CLOEXEC);
        }
        if (task->BatchHandle < 0) {
            queueErrorMessage(errorText(9, file.value_or(name)));
            forgetLoopTask(name, port);
            return refuse();
        }
    }
    task->BatchName = text::upper(name);
    task->StopBatch = text::upper(stop);
    task->DisplayName = display;
    task->Port = port;
    task->Exclusive = exclusive;
    task->Flags = FlagS;
    task->TaskId = s.taskCounter;
    task->FromDde = dde;
    task->LoopTask = loop;
    const int32_t window = GetActualWindow();
    task->StartWindow = static_cast<uint8_t>(window);
    task->StartSpectrum = static_cast<uint8_t>(GetWindowSpectrumNumber(window));

    if (port == kDirectPort) {
        if (s.direct) {
            queueErrorMessage(errorText(42, ""));
            return refuse();
        }
        task->Level = 1;
        task->InfHandle = dde ? -2 : -1;
        task->Sink = dde ? VariableSink::DdeResult : VariableSink::ProcMessages;
        s.direct = task;
        return task;
    }

    KordelTask *caller = innermostTask(port);
    const std::string portInf = portInfFileName(port);
    if (caller) {
        task->Level = caller->Level + 1;
        if (caller->Exclusive) {
            queueErrorMessage(errorText(42, caller->shownName()));
            return refuse();
        }
        if (task->Level > kMaxLevel) {
            writeLog("KORDEL", "Nesting deeper than " + std::to_string(kMaxLevel) +
                                   " levels on port " + std::to_string(port) + ": " +
                                   task->BatchName);
            queueErrorMessage(errorText(13, task->BatchName));
            return refuse();
        }
    }

    // The variable file is only ever a regular file: a name that stands for
    // anything else (a FIFO, a device) is neither written into nor moved.
    if (std::string why; !base::saveTarget(portInf, why)) {
        writeLog("KORDEL", "Error creating " + portInf + ": " + why);
        queueErrorMessage(errorText(22, portInf));
        return refuse();
    }

    // The caller's variable file waits under its TMPINF name while the new
    // task runs; when it cannot be put aside the new task is refused, so the
    // caller's variables are never overwritten.
    auto restoreCaller = [&](const std::string &tmp) {
        if (::rename(tmp.c_str(), portInf.c_str()) != 0)
            writeLog("KORDEL", "Error renaming " + tmp);
        caller->InfHandle = ::open(portInf.c_str(), O_RDWR | O_CLOEXEC);
        if (caller->InfHandle < 0)
            writeLog("KORDEL", "Error opening " + portInf);
        records::keepInMemory(caller->InfHandle);
    };
    std::string callerTmp;
    if (caller) {
        callerTmp = tmpInfFileName(port, task->Level - 1);
        if (fileExists(callerTmp) && ::unlink(callerTmp.c_str()) != 0)
            writeLog("KORDEL", "Error deleting " + callerTmp);
        if (caller->InfHandle >= 0) {
            records::forget(caller->InfHandle);
            if (::close(caller->InfHandle) != 0)
                writeLog("KORDEL", "Error closing INFFile");
        }
        caller->InfHandle = -1;
        if (::rename(portInf.c_str(), callerTmp.c_str()) != 0) {
            writeLog("KORDEL", "Error renaming " + portInf);
            caller->InfHandle = ::open(portInf.c_str(), O_RDWR | O_CLOEXEC);
            records::keepInMemory(caller->InfHandle);
            queueErrorMessage(errorText(22, callerTmp));
            return refuse();
        }
    }

    // The variables may hold what operators typed (data input): the file is
    // the user's own, also when an older file had wider permissions.
    task->InfHandle = ::open(portInf.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (task->InfHandle >= 0 && ::fchmod(task->InfHandle, 0600) != 0)
        writeLog("KORDEL", "Error protecting " + portInf);
    records::keepInMemory(task->InfHandle);
    if (task->InfHandle < 0 ||
        !records::copyBatchVariables(task->BatchHandle, task->InfHandle, args)) {
        writeLog("KORDEL", "Error creating " + portInf);
        queueErrorMessage(errorText(22, portInf));
        if (task->InfHandle >= 0) {
            closeFd(task->InfHandle);
            ::unlink(portInf.c_str());
        }
        if (caller)
            restoreCaller(callerTmp);
        return refuse();
    }

    if (caller) {
        if (caller->test(FlagM)) {
            HideStatus();
            ReturnMsgResult();
            caller->Flags = caller->SavedFlags;
            caller->StatusShown = false;
            nextLine(*caller);
        }
        caller->set(FlagC);
        caller->Child = task;
        task->Parent = caller;
    } else {
        task->Level = 1;
        s.slots[port] = task;
    }
    SetKordelLevel(port, task->Level);
    tellProcName(port, task->BatchName);
    task->Flags = FlagR;
    task->SavedFlags = FlagR;
    if (port <= kLastProcedurePort)
        writeLog("KORDEL", "Task added: " + task->BatchName + " Port=" + std::to_string(port) +
                               " Level=" + std::to_string(task->Level) +
                               " ID=" + std::to_string(task->TaskId));
    return task;
}

} // namespace

bool stepTask(KordelTask &task)
{
    State &s = st();
    s.stepping = &task;
    if (task.Port == kDirectPort) {
        if (traced(task))
            writeLog("KORDEL", "Batch=" + task.BatchName +
                                   " Line:" + std::to_string(task.LineNumber) +
                                   " [Port:" + std::to_string(limits::loopTaskNumber(task.Port)) +
                                   "] Command=" + task.CommandText);
        executeLine(task, task.CommandText);
        s.stepping = nullptr;
        return task.ErrorCode != 0;
    }
    // A line that runs again while it waits is not read again.
    if (task.any(FlagW | FlagM) && task.Prepared.lineNumber == task.LineNumber) {
        executeLine(task, task.Prepared.text);
        s.stepping = nullptr;
        return task.ErrorCode != 0;
    }
    std::string line;
    if (!task.Lines.line(task.BatchHandle, task.LineNumber - 1, line)) {
        task.ErrorCode = 27;
        // Execution ran past the last line: the procedure file lacks the
        // VARIABLES line that closes its executable part. That is a fault of
        // the file's content, told as such; only a record that cannot be
        // read is a file access error.
        if (task.LineNumber - 1 >= records::recordCount(task.BatchHandle))
            task.ErrorText = taskErrorText(task, 29, "VARIABLES");
        else
            task.ErrorText =
                errorText(27, task.DisplayName.empty() ? "GetNextCommand: " + task.BatchName
                                                       : task.DisplayName);
        s.stepping = nullptr;
        return true;
    }
    if (traced(task)) {
        if (task.Port > kLastProcedurePort)
            writeLog("KORDEL",
                     "Loop batch=" + task.BatchName + " Line:" + std::to_string(task.LineNumber) +
                         " [Port:" + std::to_string(limits::loopTaskNumber(task.Port)) + "] Command=" + line);
        else
            writeLog("KORDEL", "Batch=" + task.BatchName +
                                   " Line:" + std::to_string(task.LineNumber) +
                                   " [Port:" + std::to_string(task.Port) + "] Command=" + line);
    }
    task.CommandText = line;
    if (line.empty())
        nextLine(task);
    else
        executeLine(task, line);
    s.stepping = nullptr;
    return task.ErrorCode != 0;
}

void finishTask(int port, KordelTask &task)
{
    if (task.StatusShown)
        HideStatus();
    if (task.ErrorCode > 1) {
        if (task.test(FlagM) && GetShowBusy() != 0)
            HideStatus();
        task.Flags &= ~(FlagS | FlagP);
        task.set(FlagR | FlagT);
        if (!task.FromDde && task.ErrorCode != 48)
            queueErrorMessage(task.ErrorText);
        writeLog("KORDEL", task.ErrorText);
    }
    endTask(port, task.ErrorCode);
}

void endTask(int port, int code)
{
    State &s = st();
    if (port == kDirectPort) {
        KordelTask *t = s.direct;
        if (!t)
            return;
        if (t->InputDialogOwner)
            releaseInputDialog();
        t->set(FlagR | FlagT);
        if (t->FromDde)
            s.dde.status = code == 1 ? "OK" : "ERROR";
        s.direct = nullptr;
        freeTask(t);
        return;
    }
    KordelTask *t = innermostTask(port);
    if (!t)
        return;
    if (t->InputDialogOwner)
        releaseInputDialog();
    t->InExcept = false;
    t->ExceptLine = kNoTryLine;
    t->EndTryLine = kNoTryLine;
    const bool errorEnd = code >= 2;
    if (errorEnd)
        queueStopBatch(*t, port);
    t->set(FlagR | FlagT);
    logTaskEnd(*t, port, code);
    if (errorEnd)
        forgetLoopTask(t->BatchName, port);
    t->ExcelObject.reset();
    closeFd(t->BatchHandle);
    closeFd(t->InfHandle);
    const std::string portInf = portInfFileName(port);
    ::unlink(portInf.c_str());

    KordelTask *caller = t->Parent;
    if (!caller) {
        const std::string tmp = tmpInfFileName(port, t->Level);
        if (fileExists(tmp))
            ::unlink(tmp.c_str());
        t->Search.reset();
        s.slots[port] = nullptr;
        SetKordelLevel(port, 0);
        tellProcName(port, "");
        removeCompletionCallback(port);
        freeTask(t);
        return;
    }
    if (!errorEnd) {
        caller->Child = nullptr;
        const std::string tmp = tmpInfFileName(port, caller->Level);
        if (::rename(tmp.c_str(), portInf.c_str()) != 0)
            writeLog("KORDEL", "Error renaming " + tmp);
        freeTask(t);
        caller->InfHandle = ::open(portInf.c_str(), O_RDWR | O_CLOEXEC);
        if (caller->InfHandle < 0)
            writeLog("KORDEL", "Error opening " + portInf);
        records::keepInMemory(caller->InfHandle);
        caller->Flags &= ~FlagC;
        SetKordelLevel(port, caller->Level);
        tellProcName(port, caller->BatchName);
        return;
    }
    // An error end takes every caller on the port with it, innermost first.
    freeTask(t);
    for (KordelTask *c = caller; c;) {
        KordelTask *up = c->Parent;
        queueStopBatch(*c, port);
        logTaskEnd(*c, port, code);
        closeFd(c->InfHandle);
        const std::string tmp = tmpInfFileName(port, c->Level);
        if (fileExists(tmp) && ::unlink(tmp.c_str()) != 0)
            writeLog("KORDEL", "Error deleting " + tmp);
        c->Search.reset();
        c->ExcelObject.reset();
        if (c->StatusShown)
            HideStatus();
        freeTask(c);
        c = up;
    }
    s.slots[port] = nullptr;
    SetKordelLevel(port, 0);
    tellProcName(port, "");
    removeCompletionCallback(port);
}

void terminateTasks()
{
    releaseInputDialog();
    if (GetShowBusy() != 0) {
        HideStatus();
        ReturnMsgResult();
    }
    State &s = st();
    for (int port = 0; port < kPorts; ++port)
        while (s.slots[port])
            endTask(port, 4);
    if (s.direct)
        endTask(kDirectPort, 1);
    s.terminateAll = false;
}

void schedulerTick()
{
    State &s = st();
    s.tickBusy = true;
    int count = 0;
    for (int port = 0; port <= kLastProcedurePort; ++port)
        count += servePort(port, true);
    if (KordelTask *d = s.direct) {
        ++count;
        if (!d->test(FlagC) && stepTask(*d))
            finishTask(kDirectPort, *d);
    }
    // The count of this tick: a message window that a task opened in this
    // very tick is the task's, and its answer is not collected as a
    // stranded window's.
    s.tasksCounted = count;
    if (s.terminateAll)
        terminateTasks();
    if (s.internalTimer && !anyWorksheetOpen())
        switchInternalTimer(false);
    processCommandQueue();
    showPendingMessages();
    if (s.tickObserver)
        s.tickObserver();
    s.tickBusy = false;
}

void detail::serveLoopPorts()
{
    for (int port = kFirstLoopPort; port <= kLastLoopPort; ++port)
        servePort(port, false);
}

namespace {

// One tick unless the interpreter is stopped or terminated; a tick that is
// still running (a command inside it processes window messages) is not
// entered again.
void tickUnlessBusy()
{
    State &s = st();
    if (s.stopped || s.terminatedSwitch)
        return;
    if (s.tickBusy) {
        if (s.stepping && !s.stepping->ExcelObject)
            writeLog("KORDEL", "Pending Command=" + s.stepping->CommandText);
        return;
    }
    schedulerTick();
}

} // namespace

void callTimer()
{
    serveLoopTurn();
    if (!st().internalTimer)
        tickUnlessBusy();
}

void setInternalTimerSwitch(void (*turn)(bool on))
{
    State &s = st();
    s.internalSwitch = turn;
    // Without the timer the host's CallTimer ticks again.
    if (!turn)
        s.internalTimer = false;
}

bool activateInternalTimer()
{
    State &s = st();
    if (!s.internalSwitch)
        return false;
    if (!s.internalTimer)
        switchInternalTimer(true);
    return true;
}

bool internalTimerActive() { return st().internalTimer; }

void internalTick()
{
    if (st().internalTimer)
        tickUnlessBusy();
}

bool idle()
{
    const State &s = st();
    if (s.terminatedSwitch)
        return true;
    if (s.direct || s.terminateAll || s.errorWindowShowing || !s.queue.empty() ||
        !s.ddeCommands.empty() || !s.errors.empty())
        return false;
    for (int port = 0; port < kPorts; ++port)
        if (s.slots[port] || s.cancel[port] != 0)
            return false;
    return loopTasksIdle() && GetShowBusy() == 0;
}

void setWakeHandler(void (*handler)()) { g_wakeHandler = handler; }

void wakeHost()
{
    if (void (*handler)() = g_wakeHandler.load())
        handler();
}

void terminateKordel()
{
    State &s = st();
    stopLoopThread();
    s.terminatedSwitch = true;
    s.queue.clear();
    s.ddeCommands.clear();
    s.errors.clear();
    deleteAllLoopTasks();
}

void restartAfterTerminate()
{
    State &s = st();
    if (!s.terminatedSwitch)
        return;
    s.terminatedSwitch = false;
    s.stopped = false;
    // The shutdown's terminate-all request, which no tick served: the old
    // run's tasks end now, not in the new run.
    if (s.terminateAll)
        terminateTasks();
    s.cancel.fill(0);
}

void resetForTests()
{
    State &s = st();
    s.terminateAll = true;
    terminateTasks();
    deleteAllLoopTasks();
    s.queue.clear();
    s.errors.clear();
    s.cancel.fill(0);
    s.taskCounter = 1;
    s.tasksCounted = 0;
    s.terminatedSwitch = false;
    s.stopped = false;
    s.errorWindowShowing = false;
    s.traceMode = 0;
    s.tracePort = -1;
    s.dde = {};
    s.configDir.reset();
    s.programDir.reset();
}

namespace {
void forgetLoopTask(const std::string &name, int port)
{
    detail::deleteLoopTaskEntry(name, port, false);
}
} // namespace

} // namespace kordel
