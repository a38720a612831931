#include "ui/termination.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QSocketNotifier>
#include <QtWidgets/QApplication>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace ui {

namespace {

int g_pipe[2] = {-1, -1};

void onSignal(int)
{
    const char c = 1;
    [[maybe_unused]] auto n = ::write(g_pipe[1], &c, 1);
}

} // namespace

void endOnTerminationSignals(int limitS)
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app || g_pipe[0] >= 0 ||
        ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_pipe) != 0)
        return;
    auto *notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, app);
    QObject::connect(notifier, &QSocketNotifier::activated, app, [app, notifier, limitS] {
        char c;
        [[maybe_unused]] auto n = ::read(g_pipe[0], &c, 1);
        notifier->setEnabled(false);
        // A close that hangs (a question nobody answers) must not keep the
        // program alive.
        std::thread([limitS] {
            std::this_thread::sleep_for(std::chrono::seconds(limitS));
            std::_Exit(1);
        }).detach();
        if (qobject_cast<QApplication *>(app))
            QApplication::closeAllWindows();
        QCoreApplication::exit(0);
    });
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &sa, nullptr);
    ::sigaction(SIGINT, &sa, nullptr);
}

} // namespace ui
