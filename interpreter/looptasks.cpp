// Loop tasks: procedures started again and again at a fixed cycle on the
// loop ports 66..98, and the thread that asks the main thread for their turns.
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "base/datetime.h"
#include "base/numtext.h"
#include "include/qumalimits.h"
#include "interpreter/engine.h"
#include "interpreter/text.h"
#include "platform/clock.h"

namespace kordel {
namespace {

constexpr int kIdleIntervalMs = 20;
constexpr int kBusyIntervalMs = 5;

struct LoopState {
    std::vector<LoopTaskEntry> entries;
    bool deleteAllRequest = false;
    bool tickBusy = false;
    void (*observer)() = nullptr;
    // The thread and its hand-over to the main thread.
    std::mutex mutex;
    std::condition_variable cv;
    std::thread thread;
    bool stop = false;
    bool turnRequested = false;
    std::atomic<int> interval{kIdleIntervalMs};
};

LoopState &ls()
{
    static LoopState s;
    return s;
}

std::string clockText(double dateTime) { return base::formatDateTime("hh:nn:ss:zzz", dateTime); }

void logDeleted(const LoopTaskEntry &e)
{
    writeLog("KORDEL", "Loop task deleted: " + text::upper(e.Name) +
                           " Port=" + std::to_string(limits::loopTaskNumber(e.LoopPort)) +
                           " Cycle=" + base::formatFixed(e.Cycle * 86400.0, 1) +
                           " Start=" + clockText(e.FirstStart) +
                           " Repetitions=" + std::to_string(e.Repetitions));
}

// The thread's interval follows the task list; a thread waiting for the
// first task is woken.
void updateInterval()
{
    LoopState &s = ls();
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        s.interval = s.entries.empty() ? kIdleIntervalMs : kBusyIntervalMs;
    }
    s.cv.notify_all();
}

} // namespace

bool addLoopTask(std::string_view name, int port, std::string_view arguments, double cycleSeconds,
                 double firstStart)
{
    // Loop task `port` runs on its loop port, which must lie within 66..98.
    if (port < 1 || limits::loopTaskPort(port) > kLastLoopPort || name.empty() ||
        !(cycleSeconds >= 0))
        return false;
    const int loopPort = limits::loopTaskPort(port);
    LoopState &s = ls();
    for (const LoopTaskEntry &e : s.entries)
        if (e.LoopPort == loopPort && text::iequals(e.Name, name))
            return false;
    platform::Clock &clock = platform::clock();
    LoopTaskEntry e;
    e.Name = std::string(name);
    e.Arguments = std::string(arguments);
    e.LoopPort = loopPort;
    e.Cycle = cycleSeconds / 86400.0;
    e.FirstStart = firstStart;
    e.NextStart = firstStart;
    e.cycleMs = static_cast<int64_t>(cycleSeconds * 1000.0 + 0.5);
    // The schedule runs on the monotonic clock from the wall time of the first start.
    e.nextStartMs =
        clock.monotonicMs() + static_cast<int64_t>((firstStart - clock.now()) * 86400000.0);
    writeLog("KORDEL", "Loop task added: " + text::upper(name) + " Port=" + std::to_string(port) +
                           " Cycle=" + base::formatFixed(cycleSeconds, 1) +
                           " Start=" + clockText(firstStart));
    s.entries.push_back(std::move(e));
    updateInterval();
    wakeHost();
    return true;
}

bool detail::deleteLoopTaskEntry(std::string_view name, int port, bool cancelRun)
{
    // Numbers up to the last procedure port count as loop task numbers, higher
    // ones as the loop port itself.
    const int loopPort =
        port >= 1 && port <= kLastProcedurePort ? limits::loopTaskPort(port) : port;
    LoopState &s = ls();
    for (auto it = s.entries.begin(); it != s.entries.end(); ++it) {
        if (it->LoopPort != loopPort || !text::iequals(it->Name, name))
            continue;
        logDeleted(*it);
        s.entries.erase(it);
        if (cancelRun)
            setCancelRequest(loopPort, 2);
        updateInterval();
        return true;
    }
    return false;
}

bool deleteLoopTask(std::string_view name, int port)
{
    return detail::deleteLoopTaskEntry(name, port, true);
}

void deleteAllLoopTasks()
{
    LoopState &s = ls();
    for (const LoopTaskEntry &e : s.entries) {
        logDeleted(e);
        setCancelRequest(e.LoopPort, 2);
    }
    s.entries.clear();
    updateInterval();
}

void requestDeleteAllLoopTasks()
{
    ls().deleteAllRequest = true;
    wakeHost();
}

bool loopTasksIdle() { return ls().entries.empty(); }

const std::vector<LoopTaskEntry> &loopTasks() { return ls().entries; }

int loopInterval() { return ls().interval; }

void loopTimerStep()
{
    if (terminated())
        return;
    LoopState &s = ls();
    if (s.deleteAllRequest) {
        deleteAllLoopTasks();
        s.deleteAllRequest = false;
    }
    platform::Clock &clock = platform::clock();
    for (size_t i = 0; i < s.entries.size(); ++i) {
        LoopTaskEntry &e = s.entries[i];
        const int64_t now = clock.monotonicMs();
        if (now < e.nextStartMs || (e.cycleMs == 0 && e.Repetitions != 0))
            continue;
        const KordelTask *outer = outermostTask(e.LoopPort);
        if (outer && text::iequals(outer->BatchName, e.Name)) {
            // The previous run still goes on: the start waits, and is given
            // up for this cycle only after half a cycle of delay.
            if (now - e.nextStartMs >= e.cycleMs / 2) {
                e.nextStartMs += e.cycleMs;
                e.NextStart += e.Cycle;
            }
            continue;
        }
        e.nextStartMs += e.cycleMs;
        e.NextStart += e.Cycle;
        const std::string name = e.Name;
        const int loopPort = e.LoopPort;
        std::string line = name + " -p=" + std::to_string(loopPort) + " -l";
        if (!e.Arguments.empty())
            line += " " + e.Arguments;
        appendCommandLine(line);
        processCommandQueue();
        // The start may have failed and removed the entry.
        for (LoopTaskEntry &again : s.entries)
            if (again.LoopPort == loopPort && text::iequals(again.Name, name)) {
                ++again.Repetitions;
                break;
            }
    }
    if (s.observer)
        s.observer();
    if (!s.tickBusy)
        loopTaskTick();
}

void setLoopObserver(void (*observer)()) { ls().observer = observer; }

void loopTaskTick()
{
    LoopState &s = ls();
    if (s.tickBusy)
        return;
    s.tickBusy = true;
    detail::serveLoopPorts();
    s.tickBusy = false;
}

void serveLoopTurn()
{
    LoopState &s = ls();
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        if (!s.turnRequested)
            return;
    }
    loopTimerStep();
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        s.turnRequested = false;
    }
    s.cv.notify_all();
}

void startLoopThread()
{
    LoopState &s = ls();
    if (s.thread.joinable())
        return;
    s.stop = false;
    s.thread = std::thread([&s] {
        trace("Thread execute");
        std::unique_lock<std::mutex> lock(s.mutex);
        while (!s.stop) {
            // Sleeps its interval on the steady clock, then hands the turn to
            // the main thread (CallTimer) and waits until it was done. Without
            // a loop task a turn has nothing to start: the thread sleeps until
            // one is added.
            if (s.interval.load() == kIdleIntervalMs)
                s.cv.wait(lock, [&s] { return s.stop || s.interval.load() != kIdleIntervalMs; });
            else
                s.cv.wait_for(lock, std::chrono::milliseconds(s.interval.load()),
                              [&s] { return s.stop; });
            if (s.stop)
                break;
            s.turnRequested = true;
            s.cv.wait(lock, [&s] { return s.stop || !s.turnRequested; });
        }
        trace("Thread terminated");
    });
}

void stopLoopThread()
{
    LoopState &s = ls();
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        s.stop = true;
        s.turnRequested = false;
    }
    s.cv.notify_all();
    if (s.thread.joinable())
        s.thread.join();
}

} // namespace kordel
