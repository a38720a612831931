#pragma once
// Mailslots on the message bus: named one-way message queues.
//
// The read side (the mailslot's owner) creates the slot by name; any process
// of the bus may write whole messages to it, and the owner reads them one at
// a time in the order they arrived. Names such as
// "\\.\mailslot\ScriptEditorInput" are compared without regard to case. A
// slot lives until its owner destroys it; a write to a name that no process
// holds fails.
//
// Bounds: every slot has a maximum message size (the default below unless
// its creator gives a smaller one) and a bound on what it holds unread (a
// number of messages and their bytes together). A message beyond either is
// refused to its writer and the slot's owner logs one line for it, so that a
// writer that floods a slot nobody empties costs a bounded amount of memory.
#include "platform/bus.h"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

class Mailslot {
public:
    // The largest message of a slot created without a limit of its own.
    static constexpr size_t kDefaultMaxMessageSize = size_t(4) << 20;
    // What a slot holds unread at most.
    static constexpr size_t kMaxQueuedMessages = 256;
    static constexpr size_t kMaxQueuedBytes = size_t(16) << 20;

    // Creates the read side. maxMessageSize 0 means the default limit;
    // larger messages are refused to the writer. nullptr when a slot of that
    // name already exists or the bus endpoint cannot be opened.
    static std::unique_ptr<Mailslot> create(const std::string &name, size_t maxMessageSize = 0);
    ~Mailslot();
    Mailslot(const Mailslot &) = delete;
    Mailslot &operator=(const Mailslot &) = delete;

    // Number of waiting messages and the size of the next one (GetMailslotInfo).
    size_t count() const;
    std::optional<size_t> nextSize() const;
    // Takes the next message, waiting up to timeoutMs for one (0: no wait).
    std::optional<std::vector<uint8_t>> read(int timeoutMs = 0);
    std::optional<std::string> readText(int timeoutMs = 0);

    const std::string &name() const { return name_; }

    // Writes one message to the slot of that name. False when no slot of
    // that name exists, it refused the message or did not take it within
    // timeoutMs.
    static bool write(const std::string &name, std::span<const uint8_t> data, int timeoutMs = 5000);
    static bool write(const std::string &name, std::string_view text, int timeoutMs = 5000);
    // A slot of that name exists (opening the write side, existing only).
    static bool exists(const std::string &name);

private:
    Mailslot() = default;
    int64_t receive(const Message &m);

    std::string name_;
    size_t maxSize_ = 0;
    TargetId target_ = 0;
    mutable std::mutex mutex_;
    std::condition_variable arrived_;
    std::deque<std::vector<uint8_t>> queue_;
    size_t queuedBytes_ = 0; // guarded by mutex_
};

} // namespace platform
