#pragma once
// The scheduler of the interpreter: the port table, the command-line queue
// and its options, task creation and ending, the tick, cancel requests,
// pending error messages and the loop tasks. Everything here runs on the
// host's main thread (CallTimer); the loop timer thread only asks for turns.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "include/qumalimits.h"
#include "interpreter/task.h"

namespace kordel {

using limits::kFirstLoopPort;
using limits::kLastLoopPort;
using limits::kLastProcedurePort;
inline constexpr int kPorts = kLastLoopPort + 1; // task slots 0..98
inline constexpr int kMaxTasksForQueue = 65; // no queue line is taken at this count
inline constexpr size_t kQueueLimit = 1024;  // lines waiting in the queue
inline constexpr int kMaxLevel = 32;         // nesting depth on one port
inline constexpr size_t kPendingErrors = 4;  // error texts waiting for display

// --- Queue -----------------------------------------------------------------------

// Queues a command line (the export's quote rule applied, 255 characters at most).
void appendCommandLine(std::string_view textLine);
// Queues a direct command from the DDE command server. The command text is
// kept apart from the queue lines, so no quote or option word in it is read
// as part of a queue line.
void queueDdeCommand(std::string command);
// Takes one line off the queue and starts, resumes or refuses what it asks.
void processCommandQueue();
// The lines waiting in the queue, first first.
std::vector<std::string> queuedLines();

// Finds an option ("-p=" or a flag such as "-e") as a whole word at the start
// of the line or behind a blank, outside double quotes. Returns its value
// (for "x=" options the text behind it, a double-quoted value without its
// quotes) and removes option, value and one blank from the line; nullopt
// when absent.
std::optional<std::string> getOption(std::string &line, std::string_view option);

// --- Tasks -----------------------------------------------------------------------

KordelTask *innermostTask(int port);
KordelTask *outermostTask(int port);
KordelTask *directTask();
bool resumeTask(int port);
void schedulerTick();
// One step of a task; true when it must finish (ErrorCode not 0).
bool stepTask(KordelTask &task);
void finishTask(int port, KordelTask &task);
void endTask(int port, int code);
void terminateTasks();

// The export CallTimer: a loop turn when one is due, then one tick (unless
// one runs already, the interpreter is terminated or stopped).
void callTimer();
// The internal timer of the worksheet commands: while it is on, CallTimer
// runs no tick (loop turns go on) and the monitor's 10 ms timer calls
// internalTick instead. The end of a tick that finds no task holding a
// worksheet switches it off. Only a host with the monitor has the timer:
// without a switch set, activateInternalTimer does nothing and says false.
void setInternalTimerSwitch(void (*turn)(bool on));
bool activateInternalTimer();
bool internalTimerActive();
void internalTick();
// True when a tick would find nothing to do: no task on any port, no direct
// task, nothing queued, no error text waiting or shown, no cancel or
// terminate request, no loop task and no message window open.
bool idle();
// The host's handler that hears of new work for the tick (a queued line or
// DDE command, an error text, a cancel or terminate request, a loop task).
// It is called on the thread that brought the work; null removes it.
void setWakeHandler(void (*handler)());
void wakeHost();

// --- Requests and counters -------------------------------------------------------

void setCancelRequest(int port, int request);
int takeCancelRequest(int port);
// The port's cancel request without clearing it (0 for ports outside the table).
int cancelRequest(int port);
void requestTerminateAll();
// The monitor's "Cancel all": every task and every loop task ends (a loop
// task left in the list would start again at its next cycle); while the
// scheduler is stopped no tick would carry the request out, so the tasks end
// at once.
void cancelAllTasks();
bool terminatePending();
int numberOfTasks();
void terminateKordel();
bool terminated();
// A host that creates the monitor again after TerminateKordel (a later main
// window of the same process) gets a running interpreter: the terminated and
// stopped switches, the terminate-all request and the cancel requests of the
// ended run are cleared.
void restartAfterTerminate();
void setMonitorWanted(bool visible);
bool monitorWanted();
// The monitor's Stop: ticks from CallTimer are skipped (loop tasks go on).
void setStopped(bool stopped);
bool isStopped();
// The monitor's Single step: one tick when none is running.
void singleTick();
// Called at the end of every tick (the monitor shows, hides and refreshes).
void setTickObserver(void (*observer)());
int64_t executedLines();
void countExecutedLine();

// --- Messages, log, trace ---------------------------------------------------------

// Queues an error text for display (at most kPendingErrors; an overflow is
// logged, not lost silently).
void queueErrorMessage(std::string textLine);
std::vector<std::string> pendingErrorMessages();
void showPendingMessages();

// Daily log line under a subject ("KORDEL", "KORD"), in code page 1252 (a
// name of the file system in the event is converted).
void writeLog(std::string_view subject, std::string_view event);
// Debug trace text.
void trace(std::string_view textLine);
// Trace settings of "SetKordelDebug": mode 0 none, 1 all, 2 one procedure.
void setTrace(int mode, std::string_view procedure, int port);
bool traced(const KordelTask &task);

// The DDE command server's items, written by direct commands from DDE.
struct DdeItems {
    std::string result;
    std::string status;
};
DdeItems &ddeItems();

// --- Files ------------------------------------------------------------------------

// Configuration directory without trailing '/' (read once).
const std::string &configDirectory();
const std::string &programDirectory();
// Procedure file of a name (".KDB" appended when missing); nullopt when the
// name would lead outside the configuration directory.
std::optional<std::string> batchFileName(std::string_view name);
std::string portInfFileName(int port);
std::string tmpInfFileName(int port, int level);

// --- Loop tasks -------------------------------------------------------------------

struct LoopTaskEntry {
    std::string Name;
    std::string Arguments;
    int32_t LoopPort = 0;
    double Cycle = 0;      // days
    double FirstStart = 0; // date-times, for display and log
    double NextStart = 0;
    int32_t Repetitions = 0;
    int64_t cycleMs = 0; // the schedule itself runs on the monotonic clock
    int64_t nextStartMs = 0;
};

// Adds an entry; false when the port is not 1..33 or the same name runs on
// that port already. `firstStart` is a date-time.
bool addLoopTask(std::string_view name, int port, std::string_view arguments, double cycleSeconds,
                 double firstStart);
bool deleteLoopTask(std::string_view name, int port);
void deleteAllLoopTasks();
void requestDeleteAllLoopTasks();
const std::vector<LoopTaskEntry> &loopTasks();
// One turn of the loop timer (main thread).
void loopTimerStep();
void loopTaskTick();
// Called after every turn of the loop timer (the monitor's loop grid).
void setLoopObserver(void (*observer)());
// No loop task is defined.
bool loopTasksIdle();
// The loop timer thread: started by CreateKordelMonitor, ended by TerminateKordel.
void startLoopThread();
void stopLoopThread();
// Interval of the thread: 20 ms, 5 ms while loop tasks exist.
int loopInterval();
// Runs a loop turn when the thread asked for one (CallTimer does this).
void serveLoopTurn();

namespace detail {
// Step 2 of the tick for the loop ports 66..98.
void serveLoopPorts();
// Deletes a loop-task entry; cancelRun sets cancel request 2 on its port.
bool deleteLoopTaskEntry(std::string_view name, int port, bool cancelRun);
} // namespace detail

// --- Library life -----------------------------------------------------------------

// Called once when the library loads; registers the handlers and the queue.
void initialise();
// Ends every task and clears every list, as after loading (tests).
void resetForTests();

} // namespace kordel
