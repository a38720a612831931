#pragma once
// A window's commands from one table. Each row is a command (its action's
// object name, caption and hint as language texts, key, place in the menus
// and group on the tool bar, and what it runs), a submenu or a separator.
// ActionTable makes the actions, puts them into the menus and on the tool
// bar in the table's order, and sets every text again after a language
// change; the window then reaches a command by its number.
//
// Places: 0 is the top (the menu bar's titles, or the popup itself); a
// Submenu row standing in a place opens the place named by `opens`; kNoMenu
// keeps a command out of the menus (a tool-bar button or a key only).
// Commands are numbered 0, 1, ... in the order of their rows, so that an enum
// of the window's commands and its table cannot drift apart: check the
// table with commandsNumbered in a static_assert.
#include "ui/languagetexts.h"

#include <QtCore/QStringList>
#include <QtGui/QIcon>
#include <QtGui/QKeySequence>

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

class QAction;
class QString;
class QMenu;
class QMenuBar;
class QToolBar;
class QWidget;

namespace ui {

inline constexpr int kNoMenu = -1;

// The menus of a table, built row by row in the table's order: place 0 is
// the top (a menu bar's titles or the popup itself), every other place the
// submenu a row before it opened. The spectrum window's popup and every
// ActionTable are built through it.
class MenuPlaces {
public:
    // top: a QMenuBar or a QMenu.
    explicit MenuPlaces(QWidget *top);
    // A submenu standing in place, opening place opens.
    QMenu *submenu(int place, int opens, const QString &title = {}, const char *name = "");
    void add(int place, QAction *action);
    QAction *add(int place, const QString &text);
    void separator(int place);
    // The menu of a place opened by a submenu (null for the top and for a
    // place nothing opened).
    QMenu *menu(int place) const;

private:
    QMenuBar *bar;
    QMenu *popup;
    std::vector<std::pair<int, QMenu *>> menus;
};

template <class Owner>
struct ActionRow {
    enum class Kind : uint8_t { Command, Submenu, Separator };
    Kind kind = Kind::Command;
    int command = -1;        // a command: its number
    int place = kNoMenu;     // the menu the row stands in
    int opens = kNoMenu;     // a submenu: the place it opens
    const char *name = "";   // object name of the action or menu
    TextId caption{};        // menu text ('&' marks the key letter)
    TextId hint{};           // tool tip and status tip, shown without '&'
    QKeySequence::StandardKey standardKey = QKeySequence::UnknownKey;
    int key = 0;             // QKeyCombination::toCombined(), when no standard key
    int tools = 0;           // place on the tool bar: group * 100 + position (0: not there)
    int icon = -1;           // the owner's picture number (-1: none)
    void (*run)(Owner &) = nullptr;
};

// True when the commands of rows are numbered 0 .. count-1 in row order.
template <class Owner>
constexpr bool commandsNumbered(std::span<const ActionRow<Owner>> rows, int count)
{
    int next = 0;
    for (const ActionRow<Owner> &r : rows) {
        if (r.kind != ActionRow<Owner>::Kind::Command)
            continue;
        if (r.command != next)
            return false;
        ++next;
    }
    return next == count;
}

class ActionTable {
public:
    // Builds the rows' actions (children of owner, their keys working in the
    // whole window), menus under top (a QMenuBar or QMenu; none: no menus)
    // and buttons on tools (none: no tool bar): the tool bar holds its
    // commands by their place, a separator between groups. icon gives the
    // picture of a row's icon number.
    template <class Owner>
    ActionTable(Owner &owner, std::span<const ActionRow<Owner>> rows, QWidget *top,
                QToolBar *tools, QIcon (*icon)(int) = nullptr)
    {
        for (const ActionRow<Owner> &r : rows) {
            std::function<void()> run;
            if (r.run)
                run = [o = &owner, f = r.run] { f(*o); };
            add(Row{static_cast<Row::Kind>(r.kind), r.command, r.place, r.opens, r.name,
                    r.caption, r.hint, r.standardKey, r.key, r.tools},
                std::move(run), &owner);
            if (icon && r.icon >= 0 && r.kind == ActionRow<Owner>::Kind::Command)
                action(r.command)->setIcon(icon(r.icon));
        }
        finish(top, tools);
    }
    ~ActionTable();
    ActionTable(const ActionTable &) = delete;
    ActionTable &operator=(const ActionTable &) = delete;

    QAction *action(int command) const { return actions.at(size_t(command)); }
    // The menu a submenu row opens (null for a place without a menu).
    QMenu *menu(int place) const;
    int commands() const { return int(actions.size()); }

    // Captions, hints and menu titles in the texts' language. A command
    // without a caption is named by its hint (tool-bar buttons).
    void setTexts(const LanguageTexts &texts);

private:
    struct Row {
        enum class Kind : uint8_t { Command, Submenu, Separator } kind;
        int command, place, opens;
        const char *name;
        TextId caption, hint;
        QKeySequence::StandardKey standardKey;
        int key, tools;
    };
    void add(const Row &row, std::function<void()> run, QWidget *owner);
    void finish(QWidget *top, QToolBar *tools);

    std::vector<Row> rows;
    std::vector<QAction *> actions; // by command number
    std::unique_ptr<MenuPlaces> places;
};

// Marks a mnemonic letter in every caption of the menu and its submenus that
// marks none, as the menus of the definition files come without: in each
// menu the first letter of a word not yet taken there, else any free letter
// or digit of the caption; a caption whose letters are all taken stays
// unmarked. In the open menu the letter chooses the entry, and it is drawn
// underlined.
void markMnemonics(QMenu *menu);

// The mnemonic letter of each caption of one menu (or bar), chosen as
// markMnemonics chooses it: its position in the caption, the position of
// the letter the caption marks itself (behind its '&'), or -1 when every
// letter of the caption is taken.
std::vector<qsizetype> mnemonicPositions(const QStringList &captions);

} // namespace ui
