#include "platform/endsignals.h"

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace platform {

namespace {

int g_pipe[2] = {-1, -1};
QPointer<QSocketNotifier> g_notifier;

// Async-signal-safe: one write that never blocks (a full socket drops the
// byte, and an end already waits there).
void onEndSignal(int signal)
{
    const int saved = errno;
    const char c = static_cast<char>(signal);
    [[maybe_unused]] auto n = ::write(g_pipe[1], &c, 1);
    errno = saved;
}

} // namespace

bool watchEndSignals(QObject *context, std::function<void(int signal)> onSignal)
{
    if (!context)
        return false;
    if (g_pipe[0] < 0 &&
        ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, g_pipe) != 0) {
        g_pipe[0] = g_pipe[1] = -1;
        return false;
    }
    delete g_notifier.data();
    auto *notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, context);
    g_notifier = notifier;
    QObject::connect(notifier, &QSocketNotifier::activated, context,
                     [onSignal = std::move(onSignal), self = QPointer(notifier)] {
                         // Everything waiting is taken first: onSignal may
                         // run an event loop of its own, in which this
                         // notifier must not fire again for the same bytes.
                         std::string arrived;
                         char c = 0;
                         while (::read(g_pipe[0], &c, 1) == 1)
                             arrived += c;
                         // A function that ended its context ends the rest.
                         for (const char s : arrived)
                             if (self)
                                 onSignal(static_cast<unsigned char>(s));
                     });
    struct sigaction sa {};
    sa.sa_handler = onEndSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (const int signal : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(signal, &sa, nullptr);
    return true;
}

} // namespace platform
