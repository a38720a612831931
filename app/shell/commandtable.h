#pragma once
// The command keywords of the menu and button definition files: one table
// with a row per command (its words, its daily-log word, its handler and the
// rule that enables its entries). The keyword vocabulary of the definition
// files, the binding of entries and the shell's test of the default files all
// read this table; a new command is one new row.
#include <span>
#include <string_view>

namespace shell {

class QumaWin;
struct MenuCommand;

// Every handler has this shape: the main window and the command's own row
// (its log word and argument).
using MenuCommandHandler = void (*)(QumaWin &win, const MenuCommand &row);
// Whether the command's entries are enabled on this window; checked when an
// entry is bound to the command.
using MenuCommandRule = bool (*)(const QumaWin &win);

// When the row's log word is written to the daily log (subject "winQUMA32").
enum class LogWhen : unsigned char {
    First,     // before the handler runs
    ByHandler, // by the handler itself: with a number, after a question or only on success
};

struct MenuCommand {
    const char *keyword;          // menu spelling, upper case
    const char *button = nullptr; // the button's spelling where it differs
    const char *log = "";         // log word; "": the command writes no log line of its own here
    LogWhen when = LogWhen::ByHandler;
    // nullptr: the command is not part of the program yet; its entries are
    // shown disabled.
    MenuCommandHandler run = nullptr;
    MenuCommandRule enabled = nullptr; // nullptr: enabled whenever the command is built
    int arg = 0;                       // the argument of a handler shared by several rows
};

// Every row in table order (the order in which command texts are compared).
std::span<const MenuCommand> menuCommands();

// The row of a keyword in its menu spelling (exact, upper case); null when
// there is none.
const MenuCommand *findMenuCommand(std::string_view keyword);

// Writes the row's log word when it comes first, then runs the handler.
void runMenuCommand(QumaWin &win, const MenuCommand &row);

} // namespace shell
