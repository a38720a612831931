#include "app/shell/commands.h"

#include "app/shell/menudef.h"
#include "app/shell/qumawin.h"
#include "base/shortstring.h"
#include "include/Qumaint32.h"

#include <QtWidgets/QMdiArea>
#include <QtWidgets/QToolButton>

namespace shell {

void MainCommands::log(const std::string &event) const
{
    unsigned char subject[256], line[256];
    base::putShortString(subject, "winQUMA32");
    base::putShortString(line, event);
    WriteLogFile(subject, line);
}

void MainCommands::startClick()
{
    const int port = win->state().actualPort;
    log("START " + std::to_string(port));
    StartStopAcquisition(port, 0, 1);
    if (MenuDefinitions *d = win->menuDefinitions()) {
        if (QToolButton *b = d->stopButton())
            b->setEnabled(true);
        if (QToolButton *b = d->startButton())
            b->setEnabled(false);
    }
}

void MainCommands::stopClick()
{
    const int port = win->state().actualPort;
    log("STOP " + std::to_string(port));
    StartStopAcquisition(port, 0, 0);
    if (MenuDefinitions *d = win->menuDefinitions()) {
        if (QToolButton *b = d->stopButton())
            b->setEnabled(false);
        if (QToolButton *b = d->startButton())
            b->setEnabled(true);
    }
}

std::function<void()> MainCommands::handler(const std::string &keyword)
{
    if (keyword == "START")
        return [this] { startClick(); };
    if (keyword == "STOP")
        return [this] { stopClick(); };
    if (keyword == "STARTALL")
        return [this] {
            log("START ALL");
            StartStopAllAcquisition(1);
        };
    if (keyword == "STOPALL")
        return [this] {
            log("STOP ALL");
            StartStopAllAcquisition(0);
        };
    if (keyword == "LIN" || keyword == "LOG" || keyword == "SQR") {
        const int mode = keyword == "LIN" ? 0 : keyword == "LOG" ? 1 : 2;
        return [this, mode] { SetYDisplay(win->state().actualWindow, mode); };
    }
    if (keyword == "TILE")
        return [this] {
            log("WINDOWTILE");
            win->mdiArea()->tileSubWindows();
        };
    if (keyword == "CASCADE")
        return [this] {
            log("WINDOWCASCADE");
            win->mdiArea()->cascadeSubWindows();
        };
    if (keyword == "CLOSEALLWINDOWS")
        return [this] {
            log("CLOSE ALL WINDOWS");
            win->closeAllSpectrumWindows();
        };
    return {};
}

} // namespace shell
