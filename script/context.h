#pragma once
// What the object model needs of the script that calls it: each script
// thread installs its context (thread-local) for as long as its script runs.
// The context reports the model's errors to the script's engine, tells when
// the script must stop, and serialises the core calls of all scripts.
#include <QtCore/QString>

#include <atomic>
#include <cstdint>
#include <mutex>

namespace script {

class ScriptContext {
public:
    ScriptContext();
    virtual ~ScriptContext();
    ScriptContext(const ScriptContext &) = delete;
    ScriptContext &operator=(const ScriptContext &) = delete;

    // The context of the calling thread's script; nullptr outside scripts
    // (the completion tree is never driven).
    static ScriptContext *current();

    // Raises a run-time error in the script with this description; the
    // model's member returns at once after it.
    virtual void raise(const QString &description) = 0;

    // Ends the script at its next step (time-out, the library unloading);
    // callable from any thread.
    virtual void halt() { stop = true; }

    // Set once the script must end; the engines and the model's waits look
    // at it.
    std::atomic<bool> stop{false};
    // The script's time-out by the platform's monotonic clock.
    int64_t deadline = INT64_MAX;

private:
    ScriptContext *previous;
};

// Raises a model error in the calling thread's script (does nothing
// outside scripts).
void raiseError(const QString &description);

// True once the calling thread's script must end (halted, or past its
// deadline: then it is halted here).
bool stopRequested();

// Held around every core call of the object model: script threads call the
// core from outside the main thread, one at a time.
std::unique_lock<std::recursive_mutex> lockCore();

// Sends a window message to every target of this installation's message bus
// and waits until each has handled it (or its time-out passed).
void broadcast(uint32_t msg, int64_t wParam, int64_t lParam);

// Lets the thread's messages be handled, then sleeps `ms` by the platform
// clock, in steps of at most 100 ms; the script's halt or deadline ends it
// early.
void pause(int ms);

} // namespace script
