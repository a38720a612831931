// tracelisten: a debug viewer for developers. It owns the bus target titled
// "Debug Window App" and prints every trace it receives, one line each, with
// the time of arrival, until it is interrupted.
//
//   tracelisten                        viewer of this installation's programs
//   QUMA_INSTANCE=<name> tracelisten   viewer of another instance
#include "platform/bus.h"
#include "platform/trace.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QTime>
#include <QtCore/QTimer>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstring>

namespace {

std::atomic<bool> g_stop{false};

void onSignal(int) { g_stop = true; }

} // namespace

int main(int argc, char **argv)
{
    if (argc > 1 && (std::strcmp(argv[1], "-h") == 0 || std::strcmp(argv[1], "--help") == 0)) {
        std::printf("usage: tracelisten\n"
                    "Prints the traces of every program of the same instance until interrupted.\n"
                    "The instance is $QUMA_INSTANCE, else derived from the program directory\n"
                    "($QUMA_HOME, else the folder of the executable): start the viewer with the\n"
                    "same settings as the programs. Only one viewer receives a trace: the one\n"
                    "started last.\n");
        return 0;
    }
    QCoreApplication app(argc, argv);
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);

    const uint32_t traceMessage = platform::debugMessageNumber();
    const platform::TargetId viewer = platform::bus().registerTarget(
        "TDebugWindow", platform::kDebugViewerTitle,
        platform::Handler([traceMessage](const platform::Message &m) -> int64_t {
            if (m.msg != traceMessage)
                return 0;
            const QByteArray time =
                QTime::currentTime().toString(QStringLiteral("hh:mm:ss.zzz")).toLatin1();
            std::printf("%s  %s\n", time.constData(), m.text.c_str());
            std::fflush(stdout);
            return 0;
        }));
    if (!viewer) {
        std::fprintf(stderr, "tracelisten: cannot open the message bus in %s\n",
                     platform::bus().runtimeDir().c_str());
        return 1;
    }
    std::fprintf(stderr, "tracelisten: listening (instance %s); Ctrl+C ends\n",
                 platform::bus().instanceName().c_str());

    QTimer stopCheck;
    QObject::connect(&stopCheck, &QTimer::timeout, &app, [] {
        if (g_stop)
            QCoreApplication::quit();
    });
    stopCheck.start(100);
    const int rc = app.exec();
    platform::bus().unregisterTarget(viewer);
    return rc;
}
