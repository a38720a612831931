#include "platform/threadwake.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QSocketNotifier>
#include <QtCore/QThread>

#include <cstdint>
#include <deque>
#include <mutex>

#include <sys/eventfd.h>
#include <unistd.h>

namespace platform {

ThreadWaker::ThreadWaker(std::function<void()> onWake)
    : onWake(std::move(onWake))
{
    fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (fd < 0)
        return;
    notifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    QObject::connect(notifier.get(), &QSocketNotifier::activated, notifier.get(),
                     [this] { serve(); });
}

ThreadWaker::~ThreadWaker()
{
    notifier.reset();
    if (fd >= 0)
        ::close(fd);
}

void ThreadWaker::wake()
{
    if (fd < 0)
        return;
    // The counter only adds up; it cannot fill before the reader comes.
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(fd, &one, sizeof one);
}

void ThreadWaker::serve()
{
    // Read before serving: a wake-up that comes while onWake runs calls it
    // once more.
    uint64_t count = 0;
    [[maybe_unused]] const ssize_t n = ::read(fd, &count, sizeof count);
    if (onWake)
        onWake();
}

namespace {

// The main thread's queue of functions handed over. Made once and never
// destroyed: other threads may hand over until the process ends.
struct MainQueue {
    std::mutex mutex;
    std::deque<std::function<void()>> calls;
    ThreadWaker *waker = nullptr; // while an application object exists
};

MainQueue &mainQueue()
{
    static MainQueue *queue = new MainQueue;
    return *queue;
}

// Runs what waited when the loop came round; a function handed over
// meanwhile (also by one of these) runs on a later turn of the loop.
void serveMainQueue()
{
    MainQueue &q = mainQueue();
    size_t waiting;
    {
        std::lock_guard lock(q.mutex);
        waiting = q.calls.size();
    }
    for (; waiting > 0; --waiting) {
        std::function<void()> fn;
        {
            std::lock_guard lock(q.mutex);
            if (q.calls.empty())
                return;
            fn = std::move(q.calls.front());
            q.calls.pop_front();
        }
        fn();
    }
}

// A child of the application object: the queue serves while it lives.
class MainQueueKeeper : public QObject {
public:
    explicit MainQueueKeeper(QObject *app) : QObject(app), waker(serveMainQueue)
    {
        MainQueue &q = mainQueue();
        std::lock_guard lock(q.mutex);
        if (waker.usable())
            q.waker = &waker;
    }
    ~MainQueueKeeper() override
    {
        MainQueue &q = mainQueue();
        std::deque<std::function<void()>> dropped;
        {
            std::lock_guard lock(q.mutex);
            if (q.waker == &waker)
                q.waker = nullptr;
            dropped.swap(q.calls);
        }
        // (dropped ends here, outside the lock: its functions may hold
        // objects whose end hands over again.)
    }

private:
    ThreadWaker waker;
};

// Called on the main thread whenever an application object is made.
void installMainQueue()
{
    QCoreApplication *app = QCoreApplication::instance();
    if (app && app->thread() == QThread::currentThread())
        new MainQueueKeeper(app);
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(installMainQueue)

bool runOnMainThread(std::function<void()> fn)
{
    MainQueue &q = mainQueue();
    std::lock_guard lock(q.mutex);
    if (!q.waker)
        return false;
    q.calls.push_back(std::move(fn));
    // Under the lock: the keeper cannot end while its waker is used.
    q.waker->wake();
    return true;
}

} // namespace platform
