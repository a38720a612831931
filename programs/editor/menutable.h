#pragma once
// A window's commands from one table of rows, turned into actions and menus
// by one builder. A row is a menu (its rows follow, up to its End row), a
// separator, or an action; an action outside every menu belongs to the
// window only (tool bar, keys, popup menus). Each row has its object name,
// the caption it has before the language texts are set, and the language
// text that replaces it (or a function that composes the caption). Nothing
// here is one program's own: the row type takes the window's class.
#include <QtCore/QString>
#include <QtGui/QAction>
#include <QtGui/QKeySequence>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMenuBar>
#include <QtWidgets/QStyle>
#include <QtWidgets/QToolBar>
#include <QtWidgets/QWidget>

#include <span>
#include <string_view>
#include <vector>

namespace editor {

// Which table of the language module a caption comes from.
enum class TextTable : unsigned char { None, Main, Second };

template <class Window>
struct MenuRow {
    enum class Kind : unsigned char { Menu, End, Action, Separator };
    Kind kind;
    const char *name = "";    // object name of the action or menu
    const char *builtin = ""; // caption before the language texts are set
    TextTable table = TextTable::None;
    int number = 0;              // the text's number in its table
    const char *english = "";    // the text when the module has none
    QString (*compose)(const Window &) = nullptr; // a caption of several texts
    QKeyCombination key = {};
    QStyle::StandardPixmap icon = QStyle::SP_CustomBase; // SP_CustomBase: none
    void (*run)(Window &) = nullptr;
};

// Menus open and close in pairs, never more than two deep (a submenu in a
// menu); actions outside every menu come after the last menu.
template <class Window>
constexpr bool menusNest(std::span<const MenuRow<Window>> rows)
{
    using K = typename MenuRow<Window>::Kind;
    int depth = 0;
    bool menusOver = false;
    for (const MenuRow<Window> &r : rows) {
        if (r.kind == K::Menu) {
            if (menusOver || ++depth > 2)
                return false;
        } else if (r.kind == K::End) {
            if (--depth < 0)
                return false;
        } else if (depth == 0) {
            if (r.kind == K::Separator)
                return false;
            menusOver = true;
        }
    }
    return depth == 0;
}

// Every action and menu has a name of its own.
template <class Window>
constexpr bool namesAreUnique(std::span<const MenuRow<Window>> rows)
{
    using K = typename MenuRow<Window>::Kind;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (rows[i].kind == K::End || rows[i].kind == K::Separator)
            continue;
        if (std::string_view(rows[i].name).empty())
            return false;
        for (std::size_t j = 0; j < i; ++j)
            if (std::string_view(rows[j].name) == std::string_view(rows[i].name))
                return false;
    }
    return true;
}

// Every name of a list (a tool bar: null marks a divider) is an action of
// the rows.
template <class Window>
constexpr bool namesAreActions(std::span<const char *const> names,
                               std::span<const MenuRow<Window>> rows)
{
    for (const char *name : names) {
        if (!name)
            continue;
        bool found = false;
        for (const MenuRow<Window> &r : rows)
            found |= r.kind == MenuRow<Window>::Kind::Action &&
                     std::string_view(r.name) == std::string_view(name);
        if (!found)
            return false;
    }
    return true;
}

// Makes the rows' actions (children of the window, found by name) and puts
// the menus on the bar, each with the font given.
template <class Window>
void buildMenus(Window &window, QMenuBar *bar, std::span<const MenuRow<Window>> rows,
                const QFont &menuFont)
{
    using K = typename MenuRow<Window>::Kind;
    std::vector<QMenu *> open;
    for (const MenuRow<Window> &r : rows) {
        switch (r.kind) {
        case K::Menu: {
            QMenu *menu = open.empty() ? bar->addMenu(QString::fromUtf8(r.builtin))
                                       : open.back()->addMenu(QString::fromUtf8(r.builtin));
            menu->setObjectName(QString::fromLatin1(r.name));
            menu->setFont(menuFont);
            open.push_back(menu);
            break;
        }
        case K::End:
            open.pop_back();
            break;
        case K::Separator:
            open.back()->addSeparator();
            break;
        case K::Action: {
            auto *action = new QAction(QString::fromUtf8(r.builtin), &window);
            action->setObjectName(QString::fromLatin1(r.name));
            if (r.key != QKeyCombination())
                action->setShortcut(QKeySequence(r.key));
            if (r.icon != QStyle::SP_CustomBase)
                action->setIcon(window.style()->standardIcon(r.icon));
            if (r.run) {
                void (*run)(Window &) = r.run;
                QObject::connect(action, &QAction::triggered, &window,
                                 [&window, run] { run(window); });
            }
            if (!open.empty())
                open.back()->addAction(action);
            break;
        }
        }
    }
}

// Puts the named actions on the tool bar, a divider for each null.
template <class Window>
void fillToolBar(Window &window, QToolBar *bar, std::span<const char *const> names)
{
    for (const char *name : names) {
        if (!name)
            bar->addSeparator();
        else if (auto *a = window.template findChild<QAction *>(QString::fromLatin1(name)))
            bar->addAction(a);
    }
}

// Sets the captions from the language texts: `text` gives a text of a table
// by number (with the English text when the module has none). Actions take
// the caption without its first '&' as their hint.
template <class Window, class TextOf>
void setCaptions(Window &window, std::span<const MenuRow<Window>> rows, const TextOf &text)
{
    using K = typename MenuRow<Window>::Kind;
    for (const MenuRow<Window> &r : rows) {
        if (r.kind == K::End || r.kind == K::Separator)
            continue;
        if (!r.compose && r.table == TextTable::None)
            continue;
        const QString caption = r.compose ? r.compose(window)
                                          : text(r.table, r.number, r.english);
        const QString name = QString::fromLatin1(r.name);
        if (r.kind == K::Menu) {
            if (auto *m = window.template findChild<QMenu *>(name))
                m->setTitle(caption);
        } else if (auto *a = window.template findChild<QAction *>(name)) {
            a->setText(caption);
            QString hint = caption;
            if (const qsizetype at = hint.indexOf(QLatin1Char('&')); at >= 0)
                hint.remove(at, 1);
            a->setToolTip(hint);
        }
    }
}

} // namespace editor
