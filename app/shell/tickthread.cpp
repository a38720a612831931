#include "app/shell/tickthread.h"

#include "platform/trace.h"

#include <QtCore/QMetaObject>
#include <QtCore/QPointer>

#include <chrono>
#include <exception>

namespace shell {

KordelTickThread::KordelTickThread(QObject *context, std::function<void()> onTick,
                                   std::shared_ptr<std::atomic<int64_t>> counter, int intervalMs)
    : context(context), shared(std::make_shared<Shared>())
{
    shared->onTick = std::move(onTick);
    shared->counter = std::move(counter);
    thread = std::thread([this, intervalMs] { run(intervalMs); });
}

KordelTickThread::~KordelTickThread()
{
    requestStop();
    if (thread.joinable())
        thread.join();
}

void KordelTickThread::setOnTick(std::function<void()> onTick)
{
    shared->onTick = std::move(onTick);
}

void KordelTickThread::requestStop()
{
    std::lock_guard lock(shared->mutex);
    shared->stop = true;
    shared->wake.notify_all();
}

void KordelTickThread::run(int intervalMs)
{
    std::shared_ptr<Shared> s = shared;
    QPointer<QObject> target = context;
    for (;;) {
        {
            std::unique_lock lock(s->mutex);
            s->wake.wait_for(lock, std::chrono::milliseconds(intervalMs), [&] { return s->stop; });
            if (s->stop)
                return;
            // One turn at a time: while the main thread has not served the
            // last one, no further turn is queued.
            if (!s->turnDone)
                continue;
            s->turnDone = false;
        }
        // The turn runs on the main thread; a turn that arrives after the
        // thread was stopped does nothing.
        const bool posted =
            target && QMetaObject::invokeMethod(
                          target,
                          [s] {
                              {
                                  std::lock_guard lock(s->mutex);
                                  if (s->stop)
                                      return;
                              }
                              try {
                                  if (s->onTick)
                                      s->onTick();
                              } catch (const std::exception &e) {
                                  platform::SendDebugMessage(std::string("Exception: ") + e.what());
                              } catch (...) {
                                  platform::SendDebugMessage("Exception: tick");
                              }
                              s->counter->fetch_add(1);
                              std::lock_guard lock(s->mutex);
                              s->turnDone = true;
                          },
                          Qt::QueuedConnection);
        if (!posted) {
            std::lock_guard lock(s->mutex);
            s->turnDone = true;
        }
    }
}

} // namespace shell
