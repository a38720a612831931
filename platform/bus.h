#pragma once
// The message bus: this system's stand-in for top-level windows and window
// messages between processes of one user.
//
// Each process opens one endpoint (a local socket in a per-user runtime
// folder of mode 0700; peers running under another uid are refused) as soon
// as it registers its first target. A target stands for a top-level window:
// it has a class name, a title and a handler. Other processes find it by
// class and title and send (synchronously, with a time-out, answered by the
// handler's result) or post (queued, in order) messages to it. Texts and
// bytes travel with the message in place of global atoms and WM_COPYDATA.
//
// Threads. The bus runs its own I/O thread, so no Qt event loop is needed to
// use it. A target's handler runs on the thread that registered the target:
// either from that thread's Qt event loop (when it has one) or inside
// processMessages() on that thread. A thread that waits in sendMessage()
// serves the sends arriving for its own targets meanwhile (not the posts), so
// two processes that send to each other do not dead-lock. Within one process
// a send from the owner thread itself, or to a target of a thread without an
// event loop, calls the handler directly on the sending thread; a send to a
// target of another thread's event loop waits for that loop (as a window's
// handler must run on its thread). Only threads of a QCoreApplication count
// as having an event loop. When a thread ends, its targets go with it.
//
// Environment: $QUMA_RUNTIME_DIR names the runtime folder (else
// $XDG_RUNTIME_DIR/quma, else /tmp/quma-<uid>); $QUMA_INSTANCE separates
// independent installations or test runs sharing that folder (default: one
// name per installation, as for shared maps).
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Identifies a target anywhere on the bus (the window handle); 0 = none.
using TargetId = int64_t;

struct Message {
    uint32_t msg = 0;
    int64_t wParam = 0;
    int64_t lParam = 0;
    std::string text;           // stands for a global atom's name
    std::vector<uint8_t> bytes; // stands for a WM_COPYDATA block
};

// What a send returns besides the handler's result: a handler may fill the
// text and bytes of its reply (used by DDE requests).
struct Reply {
    int64_t result = 0;
    std::string text;
    std::vector<uint8_t> bytes;
};

struct TargetInfo {
    TargetId id = 0;
    std::string className;
    std::string title;
};

// Where a target's handler runs.
enum class Affinity {
    OwnerThread, // on the registering thread (event loop or processMessages)
    AnyThread,   // on whichever thread delivers it (the bus's I/O thread for
                 // messages from other processes); the handler must be
                 // thread-safe and must not block
};

using Handler = std::function<int64_t(const Message &)>;
using ReplyHandler = std::function<int64_t(const Message &, Reply &reply)>;

// First number handed out by registerWindowMessage (as on Windows).
constexpr uint32_t kFirstRegisteredMessage = 0xC000;

class Bus {
public:
    // Registers a target owned by the calling thread. Returns 0 when the
    // endpoint cannot be opened (runtime folder unusable).
    TargetId registerTarget(const std::string &className, const std::string &title, Handler handler,
                            Affinity affinity = Affinity::OwnerThread);
    TargetId registerTarget(const std::string &className, const std::string &title,
                            ReplyHandler handler, Affinity affinity = Affinity::OwnerThread);
    // Removes a target; waits for calls of it running on other threads.
    void unregisterTarget(TargetId id);
    // Changes a target's title (SetWindowText).
    bool setTitle(TargetId id, const std::string &title);

    // FindWindow: the first target whose class and title equal the given
    // ones without regard to case; an empty class or title matches any.
    TargetId findWindow(std::string_view className, std::string_view title);
    // EnumWindows: every live target of the bus, this process's first, then
    // the other processes by process id, each in registration order.
    std::vector<TargetInfo> enumTargets();
    // IsWindow: the target exists (its process is alive and still has it).
    bool isTarget(TargetId id);

    // SendMessage: delivers the message and waits up to timeoutMs (negative:
    // no time-out) for the handler's result. nullopt when the target does not
    // exist, its process is gone or the time ran out. While waiting, the
    // calling thread serves sends arriving for its own targets.
    std::optional<int64_t> sendMessage(TargetId target, const Message &message, int timeoutMs);
    // Same, with the handler's whole reply (text and bytes).
    std::optional<Reply> sendMessageReply(TargetId target, const Message &message, int timeoutMs);
    // PostMessage: queues the message and returns at once; messages posted
    // by one thread to one target arrive in order. False when the target is
    // known not to exist.
    bool postMessage(TargetId target, const Message &message);
    // Posts the message to every target of the bus (HWND_BROADCAST); returns
    // the number of targets it was queued for. Targets whose class begins
    // with '#' belong to the bus's own services (DDE, mailslots) and get no
    // broadcasts.
    int broadcast(const Message &message);
    // Sends the message to every target ('#' classes excepted) in turn, each
    // with its own time-out; returns the number of targets that answered.
    int broadcastSend(const Message &message, int timeoutMs);

    // RegisterWindowMessage: the same name (compared without regard to case)
    // gives the same number, 0xC000..0xFFFF, in every process of the bus.
    uint32_t registerWindowMessage(std::string_view name);

    // Handles the messages queued for the calling thread's targets; when none
    // is queued, waits up to maxMs for one. Returns how many were handled.
    int processMessages(int maxMs = 0);

    // The runtime folder and the instance name in use.
    std::string runtimeDir() const;
    std::string instanceName() const;

    struct Impl;
    explicit Bus(Impl *impl);
    ~Bus();
    Bus(const Bus &) = delete;
    Bus &operator=(const Bus &) = delete;

private:
    friend Bus &bus();
    Impl *d;
};

// The process's bus (created on first use).
Bus &bus();

} // namespace platform
