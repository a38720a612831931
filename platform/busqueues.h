#pragma once
// The per-thread queues of the message bus. Every thread that owns targets or
// waits in a send has a mailbox: sends and posts for its targets queue there
// and run on that thread, either from its Qt event loop (woken through the
// thread's ThreadWaker) or inside processMessages() and the wait of a
// send. A send waiting for its answer is a PendingCall, completed once by
// whichever comes first: the answer, a failure or the end of the thread.
#include "platform/bus.h"

#include "platform/threadwake.h"

#include <QtCore/QThread>

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace platform::detail {

struct Task {
    std::function<void()> run;
    std::function<void()> cancel; // when the task can no longer run
};

// The queue of a thread that owns targets or waits in a send.
struct Mailbox {
    std::mutex m;
    std::condition_variable cv;
    std::deque<Task> sends;
    std::deque<Task> posts;
    bool closed = false;
    // Set when the thread runs a Qt event loop: queued work wakes the loop
    // through `waker`, made on that thread and ended there.
    QThread *qthread = nullptr;
    std::unique_ptr<ThreadWaker> waker;
    bool wakePending = false;
};

// The waker of the calling thread's event loop for its mailbox (null when no
// eventfd could be made).
std::unique_ptr<ThreadWaker> makeWaker(const std::shared_ptr<Mailbox> &mb);

// Called with mb.m held: wakes the thread (its wait or its event loop).
void wakeLocked(const std::shared_ptr<Mailbox> &mb);

// Queues a task (false when the thread has ended).
bool pushTask(const std::shared_ptr<Mailbox> &mb, Task task, bool isSend);

bool hasEventLoop(const std::shared_ptr<Mailbox> &mb);

// Runs up to `limit` queued tasks (sends before posts); returns how many ran.
int runQueued(const std::shared_ptr<Mailbox> &mb, size_t limit, bool withPosts);

// A send waiting for its answer.
struct PendingCall {
    std::shared_ptr<Mailbox> waiter;
    bool done = false; // guarded by waiter->m
    bool ok = false;
    Reply reply;
};

void completeCall(const std::shared_ptr<PendingCall> &call, bool ok, Reply reply);

// The calling thread's mailbox (made on first use; bus.cpp).
std::shared_ptr<Mailbox> currentMailbox();

} // namespace platform::detail
