#include "app/shell/app.h"

#include "app/shell/desktop.h"
#include "app/shell/endpoint.h"
#include "app/shell/formplace.h"
#include "app/shell/headless.h"
#include "app/shell/messages.h"
#include "app/shell/msgbox.h"
#include "app/shell/qumawin.h"
#include "app/shell/singleinstance.h"
#include "base/cp1252.h"
#include "base/numtext.h"
#include "base/paths.h"
#include "base/savetarget.h"
#include "include/qumalimits.h"
#include "platform/endsignals.h"
#include "platform/holderlock.h"
#include "platform/process.h"
#include "platform/sharedmap.h"

#include <QtGui/QFont>
#include <QtGui/QFontDatabase>
#include <QtWidgets/QApplication>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string_view>

namespace shell {

namespace {

// The session's end arrives as SIGHUP: the program ends at once, as at a
// log-off. SIGTERM and SIGINT end it in order (settings written) within a
// bound, as a close from outside does. Only the first signal counts.
void watchSessionEnd(QumaWin &window)
{
    platform::watchEndSignals(&window, [&window, ending = false](int signal) mutable {
        if (ending)
            return;
        ending = true;
        if (signal == SIGHUP)
            window.wndProc(platform::Message{WM_QUERYENDSESSION, 0, 0, {}, {}});
        else
            window.endOnSignal();
    });
}

// A display, or a platform chosen on purpose (QT_QPA_PLATFORM), runs the
// program as usual; without either it makes its offscreen run.
bool haveDisplay()
{
    const char *platform = std::getenv("QT_QPA_PLATFORM");
    if (platform && *platform)
        return true;
    return std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY");
}

// Qt's notes about what a platform plugin cannot do (the offscreen platform
// has no window manager to pass size hints to) tell the operator nothing and
// stay out of the output; every other message goes to Qt's own handler.
QtMessageHandler g_qtHandler = nullptr;

void withoutPlatformNotes(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    const bool platformNote =
        text.startsWith(QLatin1String("This plugin does not support")) ||
        (context.category && std::string_view(context.category).starts_with("qt.qpa"));
    if (type == QtFatalMsg || type == QtCriticalMsg || !platformNote)
        g_qtHandler(type, context, text);
}

} // namespace

int runMain(int argc, char **argv)
{
    QStringList arguments;
    bool headless = false;
    HeadlessRun run;
    for (int i = 1; i < argc; ++i) {
        const QString a = QString::fromLocal8Bit(argv[i]);
        if (a == "--headless") {
            headless = true;
        } else if (a == "--seconds" && i + 1 < argc) {
            double s = 0;
            if (base::parseDouble(argv[++i], s) && s > 0 && s <= 3600)
                run.seconds = s;
        } else if (a == "--ports" && i + 1 < argc) {
            int32_t n = 0;
            if (base::parseInt32(argv[++i], n) && limits::isPort(n))
                run.ports = n;
        } else {
            arguments << a;
        }
    }
    if (!headless && !haveDisplay())
        headless = true;
    // Locks and bus endpoints live in the user's runtime folder: without it
    // the program cannot run (nor find a running one), so it says why and
    // ends with a failure.
    if (const std::string problem = platform::runtimeDirProblem(); !problem.empty()) {
        std::fprintf(stderr, "winQUMA32: cannot start: %s\n", problem.c_str());
        if (!headless) {
            QApplication app(argc, argv);
            // No language module is loaded yet: the box speaks English.
            showMessageBox(nullptr, "winQUMA32", "winQUMA32 cannot start: " + problem + ".",
                           platform::MB_ICONERROR, ButtonTexts{"OK", "", "", ""});
        }
        return 1;
    }

    InstanceLock lock;
    // The same lock inside the installation: a start under another runtime
    // folder (a shell without the desktop's XDG_RUNTIME_DIR) or through
    // another mount of the installation's folder finds it held too.
    const std::string installation = base::programDir();
    const platform::HolderLock installationLock(installation + "winQUMA32.lock", installation);
    if (lock.first() && !installationLock.held() && !installationLock.unusable()) {
        const std::optional<int> pid = platform::HolderLock::holder(installationLock.path());
        const std::string who =
            pid && *pid > 0 ? " (pid " + std::to_string(*pid) + ")" : std::string();
        const std::string text = "the program already runs on this installation" + who +
                                 " under another runtime folder or another path of its folder (" +
                                 installation + ")";
        std::fprintf(stderr, "winQUMA32: %s; this start ends\n", text.c_str());
        if (!headless) {
            QApplication app(argc, argv);
            // No language module is loaded yet: the box speaks English.
            showMessageBox(nullptr, "winQUMA32", "winQUMA32: " + text + ".", platform::MB_ICONERROR,
                           ButtonTexts{"OK", "", "", ""});
        }
        return 1;
    }
    if (!lock.first() && headless) {
        // An offscreen run beside a running program would acquire nothing
        // and save nothing: it says so and ends with a failure.
        const std::optional<int> pid = platform::SharedMap::firstHolder("Spectrumdatamap");
        const bool named = pid && *pid > 0 && platform::processName(*pid) == "winQUMA32";
        const std::string who = named ? " (pid " + std::to_string(*pid) + ")" : "";
        std::fprintf(stderr,
                     "winQUMA32: the program already runs on this installation%s (%s); the "
                     "offscreen run does not start\n",
                     who.c_str(), base::programDir().c_str());
        return 1;
    }
    if (!lock.first()) {
        switch (handOverArguments(arguments, 5000)) {
        case HandOver::Done:
        case HandOver::NoWindow:
            return 0;
        case HandOver::NoAnswer:
            std::fprintf(
                stderr,
                "winQUMA32: the running program does not answer; nothing was handed over\n");
            return 1;
        }
    }

    // A tool started before drives the instruments: an offscreen run would
    // acquire nothing and write empty spectra over the files.
    if (headless) {
        if (const std::string holder = platform::instrumentsHolderText(); !holder.empty()) {
            std::fprintf(stderr,
                         "winQUMA32: %s drives the instruments of this installation; the "
                         "offscreen run does not start\n",
                         holder.c_str());
            return 1;
        }
    }

    // The offscreen screen is as large as a common desktop (its default is
    // 800 x 800), so that the main window and its picture get their full size.
    // Written only by a run that goes on to read it, which removes it.
    const std::string screenConfig = (std::filesystem::temp_directory_path() /
                                      ("winquma32-screen-" + std::to_string(::getpid()) + ".json"))
                                         .string();
    if (headless) {
        // Its name is known in advance in a folder others write to: what
        // stands there that is no regular file of this user is left alone,
        // and the run takes the default screen.
        std::string why;
        if (base::replaceSaveTarget(
                screenConfig,
                R"({"screens":[{"name":"OFFSCREEN","x":0,"y":0,"width":1280,"height":800,)"
                R"("logicalDpi":96,"logicalBaseDpi":96,"dpr":1}]})",
                why))
            ::setenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + screenConfig).c_str(), 1);
        else
            std::fprintf(stderr, "winQUMA32: the screen's size is not set: %s\n", why.c_str());
    }

    g_qtHandler = qInstallMessageHandler(withoutPlatformNotes);
    QApplication app(argc, argv);
    if (headless) {
        std::error_code ec;
        std::filesystem::remove(screenConfig, ec); // read once by the platform
    }
    QApplication::setApplicationName("winQUMA32");
    QFont font("DejaVu Sans");
    font.setPointSize(9);
    QApplication::setFont(font);
    MainEndpoint::instance();

    // Nobody answers the boxes of an offscreen run: their texts go to the
    // error output and the run goes on as their default answer says.
    ui::setUnattended(headless);
    StartOptions options;
    options.arguments = arguments;
    QumaWin window(options);
    watchSessionEnd(window);
    if (std::string problem;
        !headless && !installDesktopIntegration(userDesktopFolders(),
                                                QApplication::applicationFilePath().toStdString(),
                                                base::moduleDir() + "winQUMAEdit", &problem) &&
        !problem.empty())
        logEvent("winQUMA32", "desktop integration not written: " + base::systemName(problem));
    window.show();
    if (headless)
        startHeadlessRun(window, run);
    const int result = app.exec();
    return headlessRunFailed() ? 1 : result;
}

} // namespace shell
