#pragma once
// The interpreter's tick: a thread that, every few milliseconds, has the main
// thread run one turn (the interpreter's tick) and counts the turns done. The
// thread only sleeps and queues the next turn once the main thread has served
// the last one; its sleep can be interrupted, so stopping it is cooperative
// and never blocks the main thread for longer than one interval.
//
// When the turns keep finding nothing to do (the idle test, asked on the main
// thread after each turn), the thread slows down to one turn per idle
// interval, which keeps the turn counter moving for the watchdog; wake()
// brings it back to the full rate at once when work arrives.
#include <QtCore/QObject>
#include <QtCore/QPointer>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace shell {

class KordelTickThread {
public:
    // Consecutive idle turns after which the thread slows down.
    static constexpr int kIdleTurnsBeforeSlow = 20;
    static constexpr int kIdleIntervalMs = 1000;

    // context: an object of the main thread; counter: incremented after
    // every turn (also while onTick is empty); idle: asked after every turn
    // (null: never idle).
    KordelTickThread(QObject *context, std::function<void()> onTick,
                     std::shared_ptr<std::atomic<int64_t>> counter, int intervalMs = 5,
                     std::function<bool()> idle = nullptr, int idleIntervalMs = kIdleIntervalMs);
    // Stops the thread and waits for it (at most about one interval).
    ~KordelTickThread();
    KordelTickThread(const KordelTickThread &) = delete;
    KordelTickThread &operator=(const KordelTickThread &) = delete;

    // Main thread only: a turn started after this call runs the new tick.
    void setOnTick(std::function<void()> onTick);
    // Asks the thread to end; no turn starts after this call.
    void requestStop();
    // Any thread: work has arrived; a slowed-down thread runs a turn at once
    // and goes back to the full rate.
    void wake();
    // Wakes every tick thread alive (a plain function for the interpreter's
    // wake-up handler).
    static void wakeAll();
    // True while the thread runs at the idle interval.
    bool slowedDown() const;

private:
    struct Shared {
        mutable std::mutex mutex;
        std::condition_variable wake;
        bool stop = false;
        bool turnDone = true;
        bool woken = false;
        int idleTurns = 0;
        uint64_t wakeCount = 0;       // wake-ups so far; a turn that saw one is not idle
        std::function<void()> onTick; // touched on the main thread only
        std::function<bool()> idle;   // main thread only
        QPointer<QObject> context;    // main thread only
        std::shared_ptr<std::atomic<int64_t>> counter;
    };
    void run(int intervalMs, int idleIntervalMs);
    // One turn, on the main thread.
    static void turn(Shared &s);

    std::shared_ptr<Shared> shared;
    std::thread thread;
};

} // namespace shell
