// The main window's part of the menu and button definition files: the
// builder's services (language captions, keyword handlers, log, interpreter)
// and the readers called at the first show and at each reload.
#include "app/shell/commands.h"
#include "app/shell/formplace.h"
#include "app/shell/headless.h"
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
#include "ui/actiontable.h"

#include <QtCore/QTimer>
#include <QtWidgets/QMenuBar>
#include <QtWidgets/QProxyStyle>
#include <QtWidgets/QStyleOptionMenuItem>
#include <QtWidgets/QToolBar>

#include <vector>

namespace shell {

namespace {

// The text with its "%s" replaced by the values in their order.
std::string filledIn(std::string t, const std::vector<std::string> &values)
{
    std::size_t at = 0;
    for (const std::string &v : values) {
        at = t.find("%s", at);
        if (at == std::string::npos)
            break;
        t.replace(at, 2, v);
        at += v.size();
    }
    return t;
}

// The style of the main window's menu bar: a title that marks no letter is
// drawn with the letter underlined by which Alt opens it
// (QumaWin::barMenuLetterAt), without making that letter a shortcut of the
// bar.
class MenuBarLetters : public QProxyStyle {
public:
    explicit MenuBarLetters(QumaWin *window) : window(window) { setParent(window->menuBar()); }
    void drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                     const QWidget *widget) const override
    {
        const auto *item = qstyleoption_cast<const QStyleOptionMenuItem *>(option);
        if (element != CE_MenuBarItem || !item || item->text.contains('&'))
            return QProxyStyle::drawControl(element, option, painter, widget);
        QStyleOptionMenuItem marked = *item;
        for (QAction *a : window->menuBar()->actions())
            if (a->text() == item->text) {
                if (const qsizetype at = window->barMenuLetterAt(a); at >= 0)
                    marked.text.insert(at, '&');
                break;
            }
        QProxyStyle::drawControl(element, &marked, painter, widget);
    }

private:
    QumaWin *window;
};

} // namespace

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

// What the operator is told of a refused definition file: its name, the
// line and the number of entries, or its size limit.
std::string QumaWin::definitionRefusalText(bool buttons) const
{
    const MenuDefinitions::Refusal &r =
        buttons ? menuDefs->lastButtonRefusal() : menuDefs->lastMenuRefusal();
    const bool entries = r.kind == MenuDefinitions::Refusal::TooManyEntries;
    std::string t = text2(entries ? 232 : 233);
    if (t.empty())
        t = entries ? "%s, line %s: the menu file makes more than %s menu entries and was not read."
                    : "%s is larger than %s bytes and was not read.";
    std::vector<std::string> values{r.file};
    if (entries)
        values.push_back(std::to_string(r.line));
    values.push_back(std::to_string(r.bound));
    return filledIn(t, values);
}

// What the operator is told of a menu file that was built otherwise than
// its lines say: one line naming the file, then per kind the count of the
// entries left out or replaced and the line of the first; empty when the
// file was built as written.
std::string QumaWin::menuOmissionText(const std::string &fileName) const
{
    const MenuDefinitions::Omissions &o = menuDefs->lastMenuOmissions();
    struct Kind {
        const MenuDefinitions::Omissions::Count &count;
        int text;
        const char *english;
    } kinds[] = {
        {o.beyondPlaces, 247,
         "entries beyond the places of their menu (32 menus of 32 entries, 16 groups of 16) "
         "were left out: %s, the first at line %s"},
        {o.longCommands, 248,
         "entries whose command is longer than 255 characters were left out: %s, the first at "
         "line %s"},
        {o.placesAgain, 249,
         "places written again, the later line replacing the entry: %s, the first at line %s"},
    };
    std::string said;
    for (const Kind &k : kinds) {
        if (k.count.count == 0)
            continue;
        std::string t = text2(k.text);
        if (t.empty())
            t = k.english;
        said += (said.empty() ? fileName + ": " : "; ") +
                filledIn(t, {std::to_string(k.count.count), std::to_string(k.count.firstLine)});
    }
    return said.empty() ? said : said + ".";
}

int QumaWin::readMenuFile(const std::string &fileName)
{
    // Before a log-on names the user's file there is none to read.
    if (fileName.empty())
        return 1;
    menuDefs->setConfigDirectory(st.configDirectory);
    const int result = menuDefs->readMenuFile(fileName);
    if (result == 1 || result == 2)
        log("Menu file " + fileName + (result == 1 ? " not found" : ": menu index error"));
    // Entries left out or replaced are said once, in one box (too long for
    // the status line, which at the start tells what the start found on the
    // ports), and in the log, which names the first lines one by one. The
    // start-up's box comes once the main window stands.
    if (result == 0 || result == 2)
        if (const std::string said = menuOmissionText(fileName); !said.empty()) {
            log(said);
            if (started)
                QTimer::singleShot(0, this, [this, said] {
                    messageDialog(text2(9), said, platform::MB_ICONWARNING);
                });
            else
                startupMenuNote = said;
        }
    // A refused file leaves the menus as they were; the start-up says why it
    // ends, any later reading (a log-on, a reload) says it on the status line.
    if (result == 3 && started)
        showStatusMessage([this] { return base::fromCp1252(definitionRefusalText()); }, 10);
    menuDefs->applyMenuExclusions(GetCardType(st.actualPort, 0));
    // The definition files mark no letters: each menu's entries get one, so
    // that the open menu shows them underlined and takes them. The bar's
    // titles stay unmarked (a marked title would take its Alt letter from
    // the main window's tool windows too); Alt with a title's letter opens
    // it, and that letter is drawn underlined (MenuBarLetters).
    for (QAction *top : menuBar()->actions())
        ui::markMnemonics(top->menu());
    if (!menuBar()->findChild<MenuBarLetters *>())
        menuBar()->setStyle(new MenuBarLetters(this));
    return result;
}

int QumaWin::readButtonFile(const std::string &fileName)
{
    if (fileName.empty())
        return 1;
    menuDefs->setConfigDirectory(st.configDirectory);
    const int result = menuDefs->readButtonFile(fileName);
    if (result == 1)
        log("Button file " + fileName + " not found");
    else if (result == 3)
        showStatusMessage([this] { return base::fromCp1252(definitionRefusalText(true)); }, 10);
    return result;
}

void QumaWin::reportMenuFileFailure(int result)
{
    startupMenuNote.clear(); // the program ends
    if (result == 1)
        messageDialog(text2(9), text(10), platform::MB_ICONERROR);
    else if (result == 3)
        messageDialog(text(137), definitionRefusalText(), platform::MB_ICONERROR);
    else
        messageDialog(text(137), text(11), platform::MB_ICONERROR);
    // The program cannot be used without its menus: it ends without the
    // close question, with a failure code.
    failHeadlessRun();
    st.confirmClose = false;
    QTimer::singleShot(0, this, [this] { wndProc(platform::Message{WM_CLOSE, 0, 0, {}, {}}); });
}

} // namespace shell
