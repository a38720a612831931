#include "script/boxes.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QThread>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

#include "base/cp1252.h"
#include "platform/threadwake.h"
#include "platform/ui.h"
#include "script/context.h"

namespace script {

namespace {

// Runs fn on the application's main thread and waits for its answer; the
// wait ends with `cancelled` when the script must stop meanwhile.
template <typename T>
T onMainThread(std::function<T()> fn, T cancelled)
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app || QThread::currentThread() == app->thread())
        return fn();
    struct State {
        std::mutex mutex;
        std::condition_variable done;
        bool ready = false;
        T value;
    };
    auto state = std::make_shared<State>();
    state->value = cancelled;
    const bool handed = platform::runOnMainThread([state, fn] {
        T v = fn();
        std::lock_guard lock(state->mutex);
        state->value = std::move(v);
        state->ready = true;
        state->done.notify_all();
    });
    if (!handed)
        return cancelled; // the application is going
    std::unique_lock lock(state->mutex);
    while (!state->ready) {
        if (stopRequested())
            return cancelled;
        state->done.wait_for(lock, std::chrono::milliseconds(50));
    }
    return state->value;
}

QString boxText(const QString &text) { return text.left(kMaxBoxText); }

} // namespace

QString boxCaption()
{
    const QString name =
        QCoreApplication::instance() ? QCoreApplication::applicationName() : QString();
    return name.isEmpty() ? QStringLiteral("winQUMA32") : name;
}

int messageBox(const QString &text, const QString &caption, uint32_t flags)
{
    const std::string t = base::toCp1252(boxText(text)), c = base::toCp1252(boxText(caption));
    return onMainThread<int>([t, c, flags] { return platform::ui().messageBox(t, c, flags); },
                             platform::IDCANCEL);
}

std::optional<QString> inputBox(const QString &prompt, const QString &caption, const QString &value)
{
    const std::string p = base::toCp1252(boxText(prompt)), c = base::toCp1252(boxText(caption)),
                      v = base::toCp1252(value);
    const std::optional<std::string> answer = onMainThread<std::optional<std::string>>(
        [p, c, v] { return platform::ui().question(c, p, v); }, std::nullopt);
    if (!answer)
        return std::nullopt;
    return base::fromCp1252(*answer);
}

} // namespace script
