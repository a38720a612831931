#pragma once
// The two engines behind one shape: each runs a script text against the
// object tree of its thread and answers how it ended. They run on the script
// thread; the caller owns the tree and the stop flag's context.
#include <QtCore/QMetaMethod>
#include <QtCore/QString>
#include <QtCore/QVariant>

#include <cstdint>
#include <functional>
#include <vector>

namespace script {

class TwinQUMA;

struct EngineResult {
    bool ok = true;
    bool timedOut = false;
    int line = 0;        // of the error, 0 when unknown
    QString lineText;    // the source line, trimmed
    QString description; // the engine's description of the error
};

// Hooks of a running script: `started` hands over a function that stops the
// script from another thread (the time-out); `finished` runs before the
// engine goes, after which that function must not be called any more.
struct EngineHooks {
    int64_t deadline = INT64_MAX;    // by the platform's monotonic clock
    int64_t memoryLimit = INT64_MAX; // bytes of a script's strings and arrays
    std::function<void(std::function<void()> interrupt)> started;
    std::function<void()> finished;
};

// Calls the finished hook when the engine's scope ends.
class EngineScope {
public:
    explicit EngineScope(const EngineHooks &h) : hooks(h) {}
    ~EngineScope()
    {
        if (hooks.finished)
            hooks.finished();
    }
    EngineScope(const EngineScope &) = delete;
    EngineScope &operator=(const EngineScope &) = delete;

private:
    const EngineHooks &hooks;
};

EngineResult runVBScript(const QString &text, TwinQUMA &root, const EngineHooks &hooks);
EngineResult runJScript(const QString &text, TwinQUMA &root, const EngineHooks &hooks);

// The trimmed text of line `line` (1-based) of a script, empty when none.
QString sourceLine(const QString &text, int line);

// Runs a method of o through its meta-object, the arguments already of its
// parameter types (one each); what it returned, invalid for void.
QVariant callMethod(QObject *o, const QMetaMethod &method, std::vector<QVariant> &args);

} // namespace script
