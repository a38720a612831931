#include "script/host.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QRegularExpression>
#include <QtCore/QThread>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

#include "base/cp1252.h"
#include "platform/clock.h"
#include "platform/registry.h"
#include "platform/threadwake.h"
#include "platform/ui.h"
#include "script/boxes.h"
#include "script/context.h"
#include "script/engines.h"
#include "script/model.h"

namespace script {

namespace {

// Room for deep recursion of scripts (the interpreter limits it itself).
constexpr uint32_t kScriptStackBytes = 64u << 20;

// The memory a script's strings and arrays may take together: the
// machine-wide setting "MemoryLimitMB" of the key below, 512 MB without it.
constexpr const char *kScriptKey = "Software\\Vandrel\\winQUMA32\\Script";
constexpr uint32_t kDefaultMemoryLimitMB = 512;

int64_t memoryLimit()
{
    const platform::Registry machine(platform::Registry::Hive::LocalMachine);
    const uint32_t mb =
        machine.readDword(kScriptKey, "MemoryLimitMB").value_or(kDefaultMemoryLimitMB);
    return int64_t(std::max<uint32_t>(mb, 1)) << 20;
}

// A script while its engine runs: the watchdog stops it at its deadline.
struct Running {
    int64_t deadline = 0;
    bool timedOut = false;
    std::function<void()> interrupt;
};

// The running scripts, their threads and the watchdog of their time-outs;
// one per library. Its end (the library unloading) stops every script.
class Registry {
public:
    ~Registry() { stopAll(); }

    void add(Running *r)
    {
        std::lock_guard lock(mutex);
        running.push_back(r);
        if (stopping)
            r->interrupt();
        if (!watchdogOn) {
            if (watchdog.joinable())
                watchdog.join();
            watchdogOn = true;
            watchdog = std::thread([this] { watch(); });
        }
    }

    void remove(Running *r)
    {
        std::lock_guard lock(mutex);
        running.remove(r);
    }

    void addThread(QThread *t)
    {
        std::lock_guard lock(mutex);
        // Threads whose script has ended are let go here.
        for (auto it = threads.begin(); it != threads.end();) {
            if ((*it)->isFinished()) {
                (*it)->wait();
                delete *it;
                it = threads.erase(it);
            } else {
                ++it;
            }
        }
        threads.push_back(t);
    }

    bool isStopping()
    {
        std::lock_guard lock(mutex);
        return stopping;
    }

    void stopAll()
    {
        std::vector<QThread *> waiting;
        {
            std::lock_guard lock(mutex);
            stopping = true;
            for (Running *r : running)
                r->interrupt();
            waiting.swap(threads);
        }
        for (QThread *t : waiting) {
            t->wait();
            delete t;
        }
        std::thread w;
        {
            std::lock_guard lock(mutex);
            w.swap(watchdog);
            stopping = false;
        }
        if (w.joinable())
            w.join();
    }

    // The object on the application's main thread that runs the host's
    // calls there (end reports, message boxes).
private:
    // Every 10 ms: a script past its deadline (by the platform's clock) is
    // stopped. The watchdog ends when no script runs.
    void watch()
    {
        for (;;) {
            {
                std::lock_guard lock(mutex);
                if (running.empty()) {
                    watchdogOn = false;
                    return;
                }
                const int64_t now = platform::clock().monotonicMs();
                for (Running *r : running)
                    if (!r->timedOut && now >= r->deadline) {
                        r->timedOut = true;
                        r->interrupt();
                    }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

    std::mutex mutex;
    std::list<Running *> running;
    std::vector<QThread *> threads;
    std::thread watchdog;
    bool watchdogOn = false;
    bool stopping = false;
};

Registry &registry()
{
    static Registry r;
    return r;
}

void showEndReport(const ScriptEnd &end)
{
    const std::string caption = base::toCp1252(boxCaption());
    if (end.result != 0)
        platform::ui().messageBox(base::toCp1252(end.errorText), caption,
                                  platform::MB_OK | platform::MB_ICONERROR);
    else
        platform::ui().messageBox(kScriptDone, caption,
                                  platform::MB_OK | platform::MB_ICONINFORMATION);
}

// The failing line as the report shows it: at most 200 characters, so that
// the box of a generated script's megabyte line stays a box.
QString reportedLine(const QString &line)
{
    constexpr qsizetype kMax = 200;
    return line.size() <= kMax ? line : line.left(kMax) + QStringLiteral("...");
}

QString errorText(const EngineResult &r, int timeoutMs)
{
    QString text = QStringLiteral("Error in script: ");
    if (r.line > 0)
        text += QStringLiteral("Line %1: %2: ").arg(r.line).arg(reportedLine(r.lineText));
    if (r.timedOut)
        text += QStringLiteral("The script was stopped after its time-out of %1 s")
                    .arg(double(timeoutMs) / 1000.0);
    else
        text += r.description.size() <= kMaxBoxText
                    ? r.description
                    : r.description.left(kMaxBoxText) + QStringLiteral("...");
    return text;
}

} // namespace

QString sourceLine(const QString &text, int line)
{
    if (line < 1)
        return {};
    const QStringList lines = text.split(QRegularExpression(QStringLiteral("\r\n|\r|\n")));
    return line <= lines.size() ? lines[line - 1].trimmed() : QString();
}

QVariant callMethod(QObject *o, const QMetaMethod &method, std::vector<QVariant> &args)
{
    // The call goes through the meta-object with pointers to the data of
    // the values (to a QVariant itself where the type is QVariant).
    const int returned = method.returnMetaType().id();
    QVariant result;
    if (returned != QMetaType::Void && returned != QMetaType::QVariant)
        result = QVariant(method.returnMetaType());
    void *argv[11] = {returned == QMetaType::Void       ? nullptr
                      : returned == QMetaType::QVariant ? static_cast<void *>(&result)
                                                        : result.data()};
    for (size_t i = 0; i < args.size() && i < 10; ++i)
        argv[i + 1] = method.parameterMetaType(int(i)).id() == QMetaType::QVariant
                          ? static_cast<void *>(&args[i])
                          : args[i].data();
    QMetaObject::metacall(o, QMetaObject::InvokeMetaMethod, method.methodIndex(), argv);
    return result;
}

ScriptEnd runScript(const QString &text, int language, int timeoutMs)
{
    TwinQUMA root;
    Running running;
    running.deadline = platform::clock().monotonicMs() + timeoutMs;
    EngineHooks hooks;
    hooks.deadline = running.deadline;
    hooks.memoryLimit = memoryLimit();
    hooks.started = [&running](std::function<void()> interrupt) {
        running.interrupt = std::move(interrupt);
        registry().add(&running);
    };
    hooks.finished = [&running] { registry().remove(&running); };
    const EngineResult r =
        language == kJScript ? runJScript(text, root, hooks) : runVBScript(text, root, hooks);
    ScriptEnd end;
    if (!r.ok) {
        end.result = 1;
        end.errorText = errorText(r, timeoutMs);
    }
    return end;
}

void startScript(const QString &text, int language, int timeoutMs, EndReport report)
{
    Registry &reg = registry();
    // Under an application the end is reported on its main thread.
    const bool toMainThread = QCoreApplication::instance() != nullptr;
    QThread *thread = QThread::create([text, language, timeoutMs, report, toMainThread] {
        const ScriptEnd end = runScript(text, language, timeoutMs);
        if (registry().isStopping())
            return; // the host is going: nothing is shown
        auto deliver = [end, report] {
            if (report)
                report(end);
            else
                showEndReport(end);
        };
        if (toMainThread)
            platform::runOnMainThread(deliver); // nothing is shown once it has gone
        else
            deliver();
    });
    thread->setStackSize(kScriptStackBytes);
    reg.addThread(thread);
    thread->start();
}

void stopAllScripts() { registry().stopAll(); }

} // namespace script
