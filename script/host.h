#pragma once
// The script host: one thread per script with its own object tree and
// engine, the 100 s time-out, and the end report handed to the host's main
// thread ("Script done" or "Error in script: ...").
#include <QtCore/QString>

#include <functional>

namespace script {

inline constexpr int kJScript = 2; // any other language number is VBScript
inline constexpr int kDefaultTimeoutMs = 100000;
inline constexpr const char *kScriptDone = "Script done";

// How a script ended: result 0 success, 1 failure with its text.
struct ScriptEnd {
    int result = 0;
    QString errorText; // "Error in script: Line n: <line>: <description>"
};

using EndReport = std::function<void(const ScriptEnd &)>;

// Starts a thread for a copy of the script and returns at once. When the
// script has ended, `report` runs on the main thread of the application
// (on the script thread when there is no application); without one, the end
// report shows "Script done" or the error in a message box.
void startScript(const QString &text, int language, int timeoutMs = kDefaultTimeoutMs,
                 EndReport report = nullptr);

// Runs a script on the calling thread with its own object tree.
ScriptEnd runScript(const QString &text, int language, int timeoutMs = kDefaultTimeoutMs);

// Asks every running script to stop and waits until their threads ended.
void stopAllScripts();

} // namespace script
