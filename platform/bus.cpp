// The message bus as its users see it (bus.h): the targets of this process,
// sends and posts to them and to the targets of other processes, look-ups,
// broadcasts and registered message names. The endpoint and its I/O thread,
// the connections, the peers and the frames have sources of their own
// (busimpl.h lists them).
#include "platform/bus.h"

#include "base/strings.h"
#include "platform/busimpl.h"
#include "platform/internal.h"

#include <QtCore/QAbstractEventDispatcher>
#include <QtCore/QCoreApplication>
#include <QtCore/QObject>
#include <QtCore/QThread>
#include <QtCore/QtGlobal>

#include <algorithm>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace platform {

using namespace detail;

std::shared_ptr<Target> Bus::Impl::findTarget(TargetId id)
{
    std::lock_guard lk(mu);
    auto it = targets.find(id);
    return it == targets.end() ? nullptr : it->second;
}

std::vector<std::shared_ptr<Target>> Bus::Impl::localTargets()
{
    std::lock_guard lk(mu);
    std::vector<std::shared_ptr<Target>> r;
    for (auto &[id, t] : targets)
        r.push_back(t);
    return r;
}

// Calls a target's handler on this thread; false when it is gone.
bool Bus::Impl::invoke(const std::shared_ptr<Target> &t, const Message &m, Reply &r)
{
    const auto self = std::this_thread::get_id();
    {
        std::lock_guard lk(mu);
        if (t->removed)
            return false;
        t->running.insert(self);
    }
    try {
        r.result = t->handler(m, r);
    } catch (const std::exception &e) {
        qWarning("bus: handler of %s failed: %s", t->className.c_str(), e.what());
        r = Reply{};
    } catch (...) {
        qWarning("bus: handler of %s failed", t->className.c_str());
        r = Reply{};
    }
    {
        std::lock_guard lk(mu);
        t->running.erase(t->running.find(self));
    }
    idle.notify_all();
    return true;
}

bool Bus::Impl::postLocal(const std::shared_ptr<Target> &t, const Message &m)
{
    if (t->affinity == Affinity::AnyThread) {
        Reply r;
        return invoke(t, m, r);
    }
    Task task;
    task.run = [this, t, m] {
        Reply r;
        invoke(t, m, r);
    };
    return pushTask(t->owner, std::move(task), false);
}

TargetId Bus::Impl::add(const std::string &cls, const std::string &title, ReplyHandler handler,
                        Affinity affinity)
{
    if (!ensureEndpoint())
        return 0;
    auto mb = currentMailbox();
    {
        // A thread with a Qt event loop gets its queued work through that
        // loop; other threads call processMessages().
        std::lock_guard lk(mb->m);
        if (!mb->waker && QCoreApplication::instance() && QAbstractEventDispatcher::instance()) {
            mb->qthread = QThread::currentThread();
            mb->waker = makeWaker(mb);
        }
    }
    auto t = std::make_shared<Target>();
    t->className = cls;
    t->title = title;
    t->handler = std::move(handler);
    t->affinity = affinity;
    t->owner = mb;
    {
        std::lock_guard lk(mu);
        t->id = (TargetId(pid) << 32) | nextLocal++;
        targets.emplace(t->id, t);
    }
    writeTargetsFile();
    return t->id;
}

void Bus::Impl::remove(TargetId id)
{
    std::shared_ptr<Target> t;
    {
        std::lock_guard lk(mu);
        auto it = targets.find(id);
        if (it == targets.end())
            return;
        t = it->second;
        t->removed = true;
        targets.erase(it);
    }
    writeTargetsFile();
    // Calls already running on other threads end before the target's
    // owner may free what the handler uses.
    const auto self = std::this_thread::get_id();
    std::unique_lock lk(mu);
    idle.wait(lk, [&] {
        return std::all_of(t->running.begin(), t->running.end(),
                           [&](auto id) { return id == self; });
    });
}

std::optional<Reply> Bus::Impl::waitFor(const std::shared_ptr<Mailbox> &me,
                                        const std::shared_ptr<PendingCall> &call, int timeoutMs)
{
    const auto deadline = SteadyClock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
    std::unique_lock lk(me->m);
    while (!call->done) {
        // Serve the sends that arrive for this thread's own targets.
        if (!me->sends.empty()) {
            Task task = std::move(me->sends.front());
            me->sends.pop_front();
            lk.unlock();
            task.run();
            lk.lock();
            continue;
        }
        if (timeoutMs < 0)
            me->cv.wait(lk);
        else if (me->cv.wait_until(lk, deadline) == std::cv_status::timeout && !call->done &&
                 me->sends.empty())
            break;
    }
    if (!call->done || !call->ok)
        return std::nullopt;
    return std::move(call->reply);
}

std::optional<Reply> Bus::Impl::send(TargetId target, const Message &m, int timeoutMs)
{
    if (target <= 0)
        return std::nullopt;
    const auto me = currentMailbox();
    const auto call = std::make_shared<PendingCall>();
    call->waiter = me;
    if (pidOf(target) == pid) {
        const auto t = findTarget(target);
        if (!t)
            return std::nullopt;
        if (t->affinity == Affinity::AnyThread || t->owner == me || !hasEventLoop(t->owner)) {
            Reply r;
            if (!invoke(t, m, r))
                return std::nullopt;
            return r;
        }
        Task task;
        task.run = [this, t, m, call] {
            Reply r;
            const bool ok = invoke(t, m, r);
            completeCall(call, ok, std::move(r));
        };
        task.cancel = [call] { completeCall(call, false, {}); };
        if (!pushTask(t->owner, std::move(task), true))
            return std::nullopt;
        return waitFor(me, call, timeoutMs);
    }
    if (!processAlive(pidOf(target)) || !ensureIo())
        return std::nullopt;
    Frame f = frameOf(Kind::Send, target, m);
    {
        std::lock_guard lk(mu);
        f.call = nextCall++;
        calls.emplace(f.call, call);
    }
    const uint64_t id = f.call;
    ioPost([this, peer = pidOf(target), data = encode(f), id] { sendTo(peer, data, id); });
    auto r = waitFor(me, call, timeoutMs);
    if (!r) {
        std::lock_guard lk(mu);
        calls.erase(id);
    }
    return r;
}

bool Bus::Impl::post(TargetId target, const Message &m)
{
    if (target <= 0)
        return false;
    if (pidOf(target) == pid) {
        const auto t = findTarget(target);
        return t && postLocal(t, m);
    }
    if (!processAlive(pidOf(target)) || !ensureIo())
        return false;
    ioPost([this, peer = pidOf(target), data = encode(frameOf(Kind::Post, target, m))] {
        sendTo(peer, data, 0);
    });
    return true;
}

// When a thread ends, its queued work is refused and its targets go.
void Bus::Impl::threadEnded(const std::shared_ptr<Mailbox> &mb)
{
    std::deque<Task> dropped;
    std::unique_ptr<ThreadWaker> waker;
    {
        std::lock_guard lk(mb->m);
        mb->closed = true;
        for (auto &t : mb->sends)
            dropped.push_back(std::move(t));
        mb->sends.clear();
        mb->posts.clear();
        waker = std::move(mb->waker);
    }
    for (auto &t : dropped)
        if (t.cancel)
            t.cancel();
    std::vector<TargetId> owned;
    {
        std::lock_guard lk(mu);
        for (auto &[id, t] : targets)
            if (t->owner == mb)
                owned.push_back(id);
    }
    for (TargetId id : owned)
        remove(id);
    waker.reset();
}

namespace {

std::atomic<Bus::Impl *> g_impl{nullptr};

struct ThreadMailbox {
    std::shared_ptr<Mailbox> mb;
    ~ThreadMailbox()
    {
        if (!mb)
            return;
        if (Bus::Impl *impl = g_impl.load(); impl && impl->pid == ::getpid()) {
            impl->threadEnded(mb);
        } else {
            std::lock_guard lk(mb->m);
            mb->closed = true;
        }
    }
};

thread_local ThreadMailbox t_mailbox;

void shutdownAtExit()
{
    if (Bus::Impl *impl = g_impl.load(); impl && impl->pid == ::getpid())
        impl->shutdown();
}

uint32_t hashMessageName(std::string_view lower)
{
    uint32_t h = 2166136261u;
    for (unsigned char c : lower) {
        h ^= c;
        h *= 16777619u;
    }
    return kFirstRegisteredMessage + h % 0x4000;
}

} // namespace

std::shared_ptr<Mailbox> detail::currentMailbox()
{
    if (!t_mailbox.mb)
        t_mailbox.mb = std::make_shared<Mailbox>();
    return t_mailbox.mb;
}

Bus::Bus(Impl *impl) : d(impl) {}

Bus::~Bus()
{
    d->shutdown();
    delete d;
}

TargetId Bus::registerTarget(const std::string &className, const std::string &title,
                             Handler handler, Affinity affinity)
{
    if (!handler)
        return 0;
    return registerTarget(
        className, title,
        ReplyHandler([h = std::move(handler)](const Message &m, Reply &) { return h(m); }),
        affinity);
}

TargetId Bus::registerTarget(const std::string &className, const std::string &title,
                             ReplyHandler handler, Affinity affinity)
{
    if (!handler)
        return 0;
    return d->add(className, title, std::move(handler), affinity);
}

void Bus::unregisterTarget(TargetId id) { d->remove(id); }

bool Bus::setTitle(TargetId id, const std::string &title)
{
    {
        std::lock_guard lk(d->mu);
        auto it = d->targets.find(id);
        if (it == d->targets.end())
            return false;
        it->second->title = title;
    }
    d->writeTargetsFile();
    return true;
}

TargetId Bus::findWindow(std::string_view className, std::string_view title)
{
    auto matches = [&](std::string_view cls, std::string_view name) {
        return (className.empty() || base::equalsNoCase(cls, className)) &&
               (title.empty() || base::equalsNoCase(name, title));
    };
    {
        // Own targets first, in registration order.
        std::lock_guard lk(d->mu);
        for (const auto &[id, t] : d->targets)
            if (matches(t->className, t->title))
                return id;
    }
    // The table lives as long as this pointer: another thread may replace
    // the shared one while the loop walks it.
    const auto others = d->peers();
    for (const auto &[p, list] : *others)
        for (const auto &t : list)
            if (matches(t.className, t.title))
                return t.id;
    return 0;
}

std::vector<TargetInfo> Bus::enumTargets()
{
    std::vector<TargetInfo> all = d->ownTargets();
    const auto others = d->peers(); // keeps the table alive for the loop
    for (const auto &[p, list] : *others)
        all.insert(all.end(), list.begin(), list.end());
    return all;
}

bool Bus::isTarget(TargetId id)
{
    if (id <= 0)
        return false;
    if (pidOf(id) == d->pid)
        return d->findTarget(id) != nullptr;
    const auto all = d->peers();
    auto it = all->find(pidOf(id));
    return it != all->end() && std::any_of(it->second.begin(), it->second.end(),
                                           [&](const TargetInfo &t) { return t.id == id; });
}

std::optional<int64_t> Bus::sendMessage(TargetId target, const Message &message, int timeoutMs)
{
    auto r = d->send(target, message, timeoutMs);
    if (!r)
        return std::nullopt;
    return r->result;
}

std::optional<Reply> Bus::sendMessageReply(TargetId target, const Message &message, int timeoutMs)
{
    return d->send(target, message, timeoutMs);
}

bool Bus::postMessage(TargetId target, const Message &message) { return d->post(target, message); }

int Bus::broadcast(const Message &message)
{
    int n = 0;
    for (const auto &t : d->localTargets())
        if (!isInternal(t->className))
            n += d->postLocal(t, message) ? 1 : 0;
    const auto others = d->peers();
    if (others->empty() || !d->ensureIo())
        return n;
    const std::string data = encode(frameOf(Kind::Broadcast, 0, message));
    for (const auto &[p, list] : *others) {
        const auto windows = std::count_if(
            list.begin(), list.end(), [](const TargetInfo &t) { return !isInternal(t.className); });
        if (windows == 0)
            continue;
        d->ioPost([this, peer = p, data] { d->sendTo(peer, data, 0); });
        n += int(windows);
    }
    return n;
}

int Bus::broadcastSend(const Message &message, int timeoutMs)
{
    int n = 0;
    for (const auto &t : enumTargets())
        if (!isInternal(t.className))
            n += d->send(t.id, message, timeoutMs) ? 1 : 0;
    return n;
}

uint32_t Bus::registerWindowMessage(std::string_view name)
{
    if (name.empty())
        return 0;
    const std::string lower = base::lower(name);
    std::lock_guard lk(d->msgMu);
    if (auto it = d->messages.find(lower); it != d->messages.end())
        return it->second;
    uint32_t number = hashMessageName(lower);
    if (!d->dir.empty()) {
        // One table per instance, under a file lock: the first process to
        // register a name fixes its number; a name whose hashed number is
        // taken gets the next free one.
        const std::string path = d->dir + "/" + d->instance + ".messages";
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd >= 0) {
            while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
            }
            const std::string content = detail::readAll(fd);
            std::map<uint32_t, std::string> used;
            bool known = false;
            size_t pos = 0;
            while (pos < content.size()) {
                size_t end = content.find('\n', pos);
                if (end == std::string::npos)
                    end = content.size();
                const std::string line = content.substr(pos, end - pos);
                pos = end + 1;
                const size_t sp = line.find(' ');
                if (sp == std::string::npos)
                    continue;
                const uint32_t n = uint32_t(std::strtoul(line.c_str(), nullptr, 10));
                const std::string entry = line.substr(sp + 1);
                used[n] = entry;
                if (entry == lower) {
                    number = n;
                    known = true;
                }
            }
            if (!known) {
                for (int i = 0; i < 0x4000 && used.count(number); ++i)
                    number = number == 0xFFFF ? kFirstRegisteredMessage : number + 1;
                const std::string line = std::to_string(number) + " " + lower + "\n";
                ::lseek(fd, 0, SEEK_END);
                writeAll(fd, line);
            }
            ::flock(fd, LOCK_UN);
            ::close(fd);
        }
    }
    d->messages.emplace(lower, number);
    return number;
}

int Bus::processMessages(int maxMs)
{
    const auto mb = currentMailbox();
    {
        std::unique_lock lk(mb->m);
        if (mb->sends.empty() && mb->posts.empty() && maxMs > 0) {
            mb->cv.wait_for(lk, std::chrono::milliseconds(maxMs),
                            [&] { return !mb->sends.empty() || !mb->posts.empty(); });
        }
    }
    size_t queued;
    {
        std::lock_guard lk(mb->m);
        queued = mb->sends.size() + mb->posts.size();
    }
    return runQueued(mb, queued, true);
}

std::string Bus::runtimeDir() const { return d->dir; }

std::string Bus::instanceName() const { return d->instance; }

Bus &bus()
{
    static std::mutex m;
    static Bus *instance = nullptr;
    std::lock_guard lk(m);
    // A child made by fork() has none of its parent's threads: it starts a
    // bus of its own (the parent's stays untouched).
    if (!instance || instance->d->pid != currentPid()) {
        static bool registered = false;
        auto *impl = new Bus::Impl;
        instance = new Bus(impl);
        g_impl.store(impl);
        if (!registered) {
            std::atexit(shutdownAtExit);
            registered = true;
        }
    }
    return *instance;
}

} // namespace platform
