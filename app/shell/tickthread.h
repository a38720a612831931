#pragma once
// The interpreter's tick: a thread that, every few milliseconds, has the main
// thread run one turn (the interpreter's tick) and counts the turns done. The
// thread only sleeps and queues the next turn once the main thread has served
// the last one; its sleep can be interrupted, so stopping it is cooperative
// and never blocks the main thread for longer than one interval.
#include <QtCore/QObject>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace shell {

class KordelTickThread {
public:
    // context: an object of the main thread; counter: incremented after
    // every turn (also while onTick is empty).
    KordelTickThread(QObject *context, std::function<void()> onTick,
                     std::shared_ptr<std::atomic<int64_t>> counter, int intervalMs = 5);
    // Stops the thread and waits for it (at most about one interval).
    ~KordelTickThread();
    KordelTickThread(const KordelTickThread &) = delete;
    KordelTickThread &operator=(const KordelTickThread &) = delete;

    // Main thread only: a turn started after this call runs the new tick.
    void setOnTick(std::function<void()> onTick);
    // Asks the thread to end; no turn starts after this call.
    void requestStop();

private:
    struct Shared {
        std::mutex mutex;
        std::condition_variable wake;
        bool stop = false;
        bool turnDone = true;
        std::function<void()> onTick; // touched on the main thread only
        std::shared_ptr<std::atomic<int64_t>> counter;
    };
    void run(int intervalMs);

    QObject *context;
    std::shared_ptr<Shared> shared;
    std::thread thread;
};

} // namespace shell
