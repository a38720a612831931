// The per-thread queues of the message bus: queuing work for a thread, waking
// it (through its Qt event loop where it has one) and running what is queued.
#include "platform/busqueues.h"

#include <QtCore/QAbstractEventDispatcher>
#include <QtCore/QCoreApplication>

namespace platform::detail {

namespace {
void drainFromEventLoop(const std::weak_ptr<Mailbox> &weak);
} // namespace

void wakeLocked(const std::shared_ptr<Mailbox> &mb)
{
    mb->cv.notify_all();
    if (mb->wakePending || !mb->waker || !QCoreApplication::instance())
        return;
    if (!QAbstractEventDispatcher::instance(mb->qthread))
        return;
    mb->wakePending = true;
    mb->waker->wake();
}

std::unique_ptr<ThreadWaker> makeWaker(const std::shared_ptr<Mailbox> &mb)
{
    auto waker = std::make_unique<ThreadWaker>(
        [weak = std::weak_ptr<Mailbox>(mb)] { drainFromEventLoop(weak); });
    if (!waker->usable())
        return nullptr;
    return waker;
}

bool pushTask(const std::shared_ptr<Mailbox> &mb, Task task, bool isSend)
{
    std::lock_guard lk(mb->m);
    if (mb->closed)
        return false;
    (isSend ? mb->sends : mb->posts).push_back(std::move(task));
    wakeLocked(mb);
    return true;
}

bool hasEventLoop(const std::shared_ptr<Mailbox> &mb)
{
    std::lock_guard lk(mb->m);
    return !mb->closed && mb->waker && QCoreApplication::instance() &&
           QAbstractEventDispatcher::instance(mb->qthread);
}

int runQueued(const std::shared_ptr<Mailbox> &mb, size_t limit, bool withPosts)
{
    int ran = 0;
    while (size_t(ran) < limit) {
        Task task;
        {
            std::lock_guard lk(mb->m);
            if (!mb->sends.empty()) {
                task = std::move(mb->sends.front());
                mb->sends.pop_front();
            } else if (withPosts && !mb->posts.empty()) {
                task = std::move(mb->posts.front());
                mb->posts.pop_front();
            } else {
                break;
            }
        }
        task.run();
        ++ran;
    }
    return ran;
}

namespace {

void drainFromEventLoop(const std::weak_ptr<Mailbox> &weak)
{
    const auto mb = weak.lock();
    if (!mb)
        return;
    size_t queued;
    {
        std::lock_guard lk(mb->m);
        mb->wakePending = false;
        queued = mb->sends.size() + mb->posts.size();
    }
    runQueued(mb, queued, true);
}

} // namespace

void completeCall(const std::shared_ptr<PendingCall> &call, bool ok, Reply reply)
{
    std::lock_guard lk(call->waiter->m);
    if (call->done)
        return;
    call->done = true;
    call->ok = ok;
    call->reply = std::move(reply);
    call->waiter->cv.notify_all();
}

} // namespace platform::detail
