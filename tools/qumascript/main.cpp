// qumascript: a headless host of the script host for development and tests.
// It runs one script file with the object model "winQUMA" on an installation
// folder, in a script thread as the main program does, prints each message
// box of the script and the end report on standard output and ends.
//
//   qumascript [--home DIR] [--timeout S] FILE.vbs|FILE.js
//
// A file ending in ".js" is JScript, any other VBScript. --home defaults to
// $QUMA_HOME, else the folder ./run uses (build/home, made from config/ when
// missing); --timeout to the script host's 100 s. Exit code 0 when the
// script ended normally, 1 when it failed, 2 on bad arguments or a file that
// cannot be read. The file is read by its byte-order mark (UTF-8, UTF-16),
// as code page 1252 without one.
#include <QtCore/QCoreApplication>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "base/cp1252.h"
#include "base/numtext.h"
#include "include/Qumaint32.h"
#include "platform/ui.h"
#include "script/host.h"
#include "tools/devhome.h"
#include "tools/keeper.h"
#include "ui/termination.h"

namespace fs = std::filesystem;

namespace {

// Message boxes of the script: printed, answered with their default button.
class PrintingUi : public platform::HeadlessUi {
public:
    int messageBox(const std::string &text, const std::string &caption, uint32_t flags) override
    {
        std::printf("MsgBox: %s\n", base::cp1252ToUtf8(text).c_str());
        std::fflush(stdout);
        return platform::HeadlessUi::messageBox(text, caption, flags);
    }
};

int usage()
{
    std::fprintf(stderr, "usage: qumascript [--home DIR] [--timeout S] FILE.vbs|FILE.js\n");
    return 2;
}

} // namespace

int main(int argc, char **argv)
{
    std::string home, file;
    double timeout = script::kDefaultTimeoutMs / 1000.0;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--home" && i + 1 < argc) {
            home = argv[++i];
        } else if (a == "--timeout" && i + 1 < argc) {
            if (!base::parseDouble(argv[++i], timeout) || !(timeout > 0) || timeout > 2e6)
                return usage();
        } else if (a.rfind("--", 0) == 0 || !file.empty()) {
            return usage();
        } else {
            file = a;
        }
    }
    if (file.empty())
        return usage();
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "qumascript: cannot read %s\n", file.c_str());
        return 2;
    }
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!home.empty())
        ::setenv("QUMA_HOME", home.c_str(), 1);
    else if (!std::getenv("QUMA_HOME"))
        ::setenv("QUMA_HOME", tools::developerHome(QUMA_DEFAULT_INSTALLATION).c_str(), 1);

    QCoreApplication app(argc, argv);
    ui::endOnTerminationSignals();
    // The ports of the installation, as the main program finds them at its
    // start (unless it runs and has done so).
    if (CheckFirstInstance(0)) {
        uint16_t count = 0;
        GetPortPointer(1, 0, &count);
        EvaluatePortMapping();
    } else {
        std::fprintf(stderr,
                     "qumascript: %s keeps the ports of this installation; the script reads "
                     "them and does not drive the instruments\n",
                     tools::installationKeeperName().c_str());
    }
    PrintingUi ui;
    platform::installUi(&ui);
    const std::string ext = fs::path(file).extension().string();
    const int language = (ext == ".js" || ext == ".JS") ? script::kJScript : 1;
    bool ended = false;
    int result = 0;
    script::startScript(base::fromFileText(bytes), language, int(timeout * 1000),
                        [&result, &ended](const script::ScriptEnd &end) {
                            result = end.result;
                            ended = true;
                            // In UTF-8, as the message boxes are printed.
                            std::printf("%s\n", end.result ? end.errorText.toUtf8().constData()
                                                           : script::kScriptDone);
                            std::fflush(stdout);
                            QCoreApplication::quit();
                        });
    app.exec();
    // A signal ended the run before the script did.
    if (!ended) {
        std::printf("qumascript: ended by a signal before the script\n");
        result = 1;
    }
    script::stopAllScripts();
    platform::installUi(nullptr);
    return result;
}
