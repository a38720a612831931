#pragma once
// Handing work from one thread to the Qt event loop of another.
//
// Work never travels inside Qt's own event queue here: it waits in our
// structures under a standard mutex, and the receiving thread's event loop is
// only woken, through an eventfd that a socket notifier of that thread
// watches. The receiving side reads the eventfd and takes the mutex before it
// looks at the work, so every hand-over is ordered by calls that a thread
// checker sees (Qt's event queue locks with futexes that it does not see).
#include <functional>
#include <memory>

class QSocketNotifier;

namespace platform {

// Wakes the event loop of the thread that made it and calls `onWake` there.
// Wake-ups that arrive before the loop comes round are served by one call,
// so onWake looks at everything that waits.
class ThreadWaker {
public:
    // Made on the thread to wake, which has a Qt event dispatcher.
    explicit ThreadWaker(std::function<void()> onWake);
    // On the thread that made it, once no other thread calls wake() any more.
    ~ThreadWaker();
    ThreadWaker(const ThreadWaker &) = delete;
    ThreadWaker &operator=(const ThreadWaker &) = delete;

    // False when no eventfd could be made: wake() then does nothing.
    bool usable() const { return fd >= 0; }
    // Any thread.
    void wake();

private:
    void serve();

    int fd = -1;
    std::function<void()> onWake;
    std::unique_ptr<QSocketNotifier> notifier;
};

// Runs fn on the application's main thread, from its event loop, after the
// functions handed over before it. False, with fn not kept, when no
// application object exists (or it is going); functions still waiting when
// the application object ends are destroyed unrun, on the main thread.
bool runOnMainThread(std::function<void()> fn);

} // namespace platform
