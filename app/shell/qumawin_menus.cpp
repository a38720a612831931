// The main window's part of the menu and button definition files: the
// builder's services (language captions, keyword handlers, log, interpreter)
// and the readers called at the first show and at each reload.
#include "app/shell/commands.h"
#include "app/shell/formplace.h"
#include "app/shell/menudef.h"
#include "app/shell/qumawin.h"

#include "app/shell/messages.h"
#include "base/cp1252.h"
#include "base/shortstring.h"
#include "include/Korddll32.h"
#include "include/Qumaint32.h"
#include "include/Qumascript32.h"
#include "platform/module.h"
#include "platform/ui.h"

#include <QtCore/QTimer>
#include <QtWidgets/QMenuBar>
#include <QtWidgets/QToolBar>

namespace shell {

void QumaWin::buildDefinedMenus()
{
    auto *panel = new QWidget(buttonCoolBar);
    panel->setFixedSize(buttonLeft(MenuDefinitions::kButtons) + 33, 40);
    panel->setObjectName("ButtonPanel");
    buttonCoolBar->addWidget(panel);
    // The button bar takes a row of its own, wide enough for its twelve places.
    insertToolBarBreak(buttonCoolBar);
    MenuServices services;
    services.caption = [](const std::string &key) { return base::toCp1252(menuCaption(key)); };
    services.handler = [this](const std::string &keyword) {
        return MainCommands(this).handler(keyword);
    };
    services.log = [this](const std::string &event) { log(event); };
    services.appendCommandLine = [](const std::string &line) { AppendCommandLine(line.c_str()); };
    // The script host is loaded at the first show.
    services.executeScript = [this](const std::string &text, int language) {
        if (const auto execute = scriptModule ? QUMA_ENTRY(*scriptModule, ExecuteScript) : nullptr)
            execute(text.c_str(), language);
        else
            log("ExecuteScript not assigned");
    };
    services.failed = [this](int procMessage, const std::string &what) {
        char line[256] = {0};
        SetProcString(procMessage, line);
        std::string reason = line;
        reason.erase(0, reason.find_first_not_of(' '));
        messageDialog(text(137), reason + " " + what, platform::MB_ICONERROR);
    };
    menuDefs = new MenuDefinitions(menuBar(), 2, panel, services, this);
}

int QumaWin::readMenuFile(const std::string &fileName)
{
    menuDefs->setConfigDirectory(st.configDirectory);
    const int result = menuDefs->readMenuFile(fileName);
    if (result != 0)
        log("Menu file " + fileName + (result == 1 ? " not found" : ": menu index error"));
    menuDefs->applyMenuExclusions(GetCardType(st.actualPort, 0));
    return result;
}

int QumaWin::readButtonFile(const std::string &fileName)
{
    menuDefs->setConfigDirectory(st.configDirectory);
    const int result = menuDefs->readButtonFile(fileName);
    if (result != 0)
        log("Button file " + fileName + " not found");
    return result;
}

void QumaWin::reportMenuFileFailure(int result)
{
    if (result == 1)
        messageDialog(text2(9), text(10), platform::MB_ICONERROR);
    else
        messageDialog(text(137), text(11), platform::MB_ICONERROR);
    // The program cannot be used without its menus: it ends without the
    // close question.
    st.confirmClose = false;
    QTimer::singleShot(0, this, [this] { wndProc(platform::Message{WM_CLOSE, 0, 0, {}, {}}); });
}

} // namespace shell
