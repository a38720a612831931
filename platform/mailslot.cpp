#include "platform/mailslot.h"

#include "base/strings.h"
#include "platform/internal.h"

#include <QtCore/QtGlobal>

#include <algorithm>
#include <chrono>

namespace platform {

namespace {

constexpr const char *kMailslotClass = "#Mailslot";
constexpr uint32_t kMailslotWrite = 0x0001;

} // namespace

std::unique_ptr<Mailslot> Mailslot::create(const std::string &name, size_t maxMessageSize)
{
    const std::string title = base::lower(name);
    if (title.empty() || bus().findWindow(kMailslotClass, title))
        return nullptr;
    std::unique_ptr<Mailslot> slot(new Mailslot);
    slot->name_ = name;
    slot->maxSize_ = maxMessageSize ? std::min(maxMessageSize, kDefaultMaxMessageSize)
                                    : kDefaultMaxMessageSize;
    Mailslot *raw = slot.get();
    // Messages go straight into the queue on the delivering thread, so the
    // owner reads them by polling, without pumping messages.
    slot->target_ = bus().registerTarget(
        kMailslotClass, title, Handler([raw](const Message &m) { return raw->receive(m); }),
        Affinity::AnyThread);
    if (!slot->target_)
        return nullptr;
    return slot;
}

Mailslot::~Mailslot()
{
    if (target_)
        bus().unregisterTarget(target_);
}

int64_t Mailslot::receive(const Message &m)
{
    if (m.msg != kMailslotWrite)
        return 0;
    if (m.bytes.size() > maxSize_) {
        qWarning("mailslot %s: refused a message of %zu bytes (limit %zu)", name_.c_str(),
                 m.bytes.size(), maxSize_);
        return 0;
    }
    {
        std::lock_guard lk(mutex_);
        if (queue_.size() >= kMaxQueuedMessages ||
            queuedBytes_ + m.bytes.size() > kMaxQueuedBytes) {
            qWarning("mailslot %s: dropped a message of %zu bytes (%zu messages, %zu bytes "
                     "unread)",
                     name_.c_str(), m.bytes.size(), queue_.size(), queuedBytes_);
            return 0;
        }
        queue_.push_back(m.bytes);
        queuedBytes_ += m.bytes.size();
    }
    arrived_.notify_all();
    return 1;
}

size_t Mailslot::count() const
{
    std::lock_guard lk(mutex_);
    return queue_.size();
}

std::optional<size_t> Mailslot::nextSize() const
{
    std::lock_guard lk(mutex_);
    if (queue_.empty())
        return std::nullopt;
    return queue_.front().size();
}

std::optional<std::vector<uint8_t>> Mailslot::read(int timeoutMs)
{
    std::unique_lock lk(mutex_);
    if (queue_.empty() && timeoutMs > 0)
        arrived_.wait_for(lk, std::chrono::milliseconds(timeoutMs),
                          [&] { return !queue_.empty(); });
    if (queue_.empty())
        return std::nullopt;
    auto m = std::move(queue_.front());
    queue_.pop_front();
    queuedBytes_ -= m.size();
    return m;
}

std::optional<std::string> Mailslot::readText(int timeoutMs)
{
    auto m = read(timeoutMs);
    if (!m)
        return std::nullopt;
    return std::string(m->begin(), m->end());
}

bool Mailslot::write(const std::string &name, std::span<const uint8_t> data, int timeoutMs)
{
    const TargetId slot = bus().findWindow(kMailslotClass, base::lower(name));
    if (!slot)
        return false;
    Message m;
    m.msg = kMailslotWrite;
    m.bytes.assign(data.begin(), data.end());
    const auto r = bus().sendMessage(slot, m, timeoutMs);
    return r && *r == 1;
}

bool Mailslot::write(const std::string &name, std::string_view text, int timeoutMs)
{
    return write(
        name, std::span<const uint8_t>(reinterpret_cast<const uint8_t *>(text.data()), text.size()),
        timeoutMs);
}

bool Mailslot::exists(const std::string &name)
{
    return bus().findWindow(kMailslotClass, base::lower(name)) != 0;
}

} // namespace platform
