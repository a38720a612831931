#pragma once
// The menu and button definition files of the main window ("Menu.def",
// "Button.def", CP1252 text) and the exclusion rules of
// "MenuExclusions.txt": line readers, the command keyword vocabulary and the
// builder that turns the files into menu actions and bar buttons.
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtGui/QAction>
#include <QtWidgets/QToolButton>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class QAction;
class QMenu;
class QMenuBar;
class QToolButton;
class QWidget;

namespace shell {

// --- Line readers (no Qt objects) -------------------------------------------

// One line of a menu definition file. Position a, a.b or a.b.c (missing
// parts 0); caption key and command as written (quotes removed).
struct MenuLine {
    int a = 0, b = 0, c = 0;
    std::string caption;
    std::string command;
};
// Empty for lines that create nothing (no blank, first number 0 or not a number).
std::optional<MenuLine> parseMenuLine(const std::string &line);

// One line of a button definition file.
struct ButtonLine {
    int number = 0;     // 1..12
    std::string bitmap; // relative to the configuration directory
    std::string command;
    std::string hint; // key, empty: no hint
};
// Empty for lines with a number outside 1..12, without a blank or without a
// quoted bitmap name.
std::optional<ButtonLine> parseButtonLine(const std::string &line);

// One rule of the exclusion file: entry name and card-type letters.
struct ExclusionRule {
    std::string name;
    std::string letters;
};
std::vector<ExclusionRule> parseExclusions(const std::string &text);

// Left edge of bar button n (groups of four with a 16-pixel gap).
int buttonLeft(int n);

// The command keywords, from the command table (commandtable.h). Menu entries
// and buttons share the words except where a row has a button spelling of
// its own (KORDELMONITOR, SHOWCONFIG), which is then not a menu word, and its
// menu word not a button word. Returns the keyword's canonical word (the
// menu spelling), or "" when the text is a generic command.
enum class EntryKind { Menu, Button };
std::string commandKeyword(const std::string &command, EntryKind kind);
// Every keyword, menu spelling, in table order.
const std::vector<std::string> &commandKeywords();

// The program and its arguments of a program-start command (quotes group
// words); empty for an empty command. The command is never given to a shell.
std::vector<std::string> programArguments(const std::string &command);
// The file a program-start command names: a program without a folder is
// looked for in the program folder first (the companion programs lie there),
// a ".exe" of Windows menu files left off ("ISOTABEL.EXE"); otherwise the
// name as given, for the search path.
std::string programFile(const std::string &program);

// Longest command a button starts; longer ones are refused, not cut.
constexpr std::size_t kMaxButtonCommand = 120;
// Longest command text an entry holds; lines with longer ones are skipped.
constexpr std::size_t kMaxCommandText = 255;
// Largest menu or button definition file that is read (a full menu of long
// lines is a few hundred kilobytes); a larger file is refused unread.
constexpr std::int64_t kMaxDefinitionFile = 1 << 20;
// Most menu entries a menu file makes (a full menu of the tables' places is
// about 1,300; a place written again makes another entry). A file that would
// make more is refused whole, before anything is built.
constexpr int kMaxMenuEntries = 10000;
// Lines skipped for their length or place are logged one by one up to this
// number, then counted.
constexpr int kMaxLoggedSkips = 20;

// --- Builder -----------------------------------------------------------------

// What the builder needs from the program; every member may stay empty.
struct MenuServices {
    // Caption of a key (the language module; the key itself when unknown).
    std::function<std::string(const std::string &key)> caption;
    // Handler of a keyword (canonical word); an empty function means the
    // command's form is not available and the entry is shown disabled.
    std::function<std::function<void()>(const std::string &keyword)> handler;
    // Log line of the program's daily log.
    std::function<void(const std::string &event)> log;
    // Generic commands: a procedure line for the interpreter, a script file
    // with its language (1 VBScript, 2 JScript) and a program to start.
    std::function<void(const std::string &line)> appendCommandLine;
    std::function<void(const std::string &text, int language)> executeScript;
    std::function<bool(const std::vector<std::string> &arguments)> startProgram;
    // A generic command that could not run: told to the operator with the
    // procedure message of that number (9 file not found, 15 process not
    // executable) and what it concerns.
    std::function<void(int procMessage, const std::string &what)> failed;
};

class MenuDefinitions : public QObject {
    Q_OBJECT
public:
    static constexpr int kTop = 32, kSub = 32, kThirdGroups = 16, kThird = 16, kButtons = 12;

    // menuBar holds fixedEntries designed entries before the built ones;
    // buttons are placed on buttonPanel at absolute positions.
    MenuDefinitions(QMenuBar *menuBar, int fixedEntries, QWidget *buttonPanel,
                    MenuServices services, QObject *parent = nullptr);
    ~MenuDefinitions() override;

    // The folder as named on the file system (UTF-8); the definitions name
    // their files in code page 1252 and are placed in it in that name.
    void setConfigDirectory(const std::string &dir);

    // 0 read to the end, 1 file not found or not readable (nothing changed),
    // 2 an entry could not be inserted at its place (reading stopped there),
    // 3 refused as lastMenuRefusal() or lastButtonRefusal() says (nothing
    // changed).
    int readMenuFile(const std::string &fileName);
    int readButtonFile(const std::string &fileName);
    // Why the last reading of a menu file (of a button file) returned 3: a
    // file larger than kMaxDefinitionFile bytes, or one whose line `line`
    // would make more than kMaxMenuEntries entries (bound holds the limit).
    struct Refusal {
        enum Kind { None, TooLarge, TooManyEntries } kind = None;
        std::string file;
        int line = 0;
        std::int64_t bound = 0;
    };
    const Refusal &lastMenuRefusal() const { return menuRefusal; }
    // What the last reading of a menu file built otherwise than its lines
    // say: entries left out beyond the tables' places, entries left out for
    // a command longer than kMaxCommandText, and lines that wrote a place
    // again (the later entry replaces the earlier one); each with its count
    // and the line of its first case.
    struct Omissions {
        struct Count {
            int count = 0, firstLine = 0;
            void add(int line)
            {
                if (count++ == 0)
                    firstLine = line;
            }
        };
        Count beyondPlaces, longCommands, placesAgain;
        bool any() const
        {
            return beyondPlaces.count + longCommands.count + placesAgain.count > 0;
        }
    };
    const Omissions &lastMenuOmissions() const { return menuOmissions; }
    const Refusal &lastButtonRefusal() const { return buttonRefusal; }
    void clearMenuEntries();
    void clearButtons();

    // Shows every entry, then hides the entries the exclusion file names for
    // the card type letter.
    void applyMenuExclusions(char cardType);

    QAction *topItem(int a) const;
    QAction *subItem(int a, int b) const;
    QAction *thirdItem(int g, int c) const;
    QToolButton *button(int n) const;
    // The buttons bound last to START and STOP.
    QToolButton *startButton() const { return lastButtonOf("START"); }
    QToolButton *stopButton() const { return lastButtonOf("STOP"); }
    // Every entry bound to a keyword (canonical word), menus and buttons.
    std::vector<QObject *> entriesOf(const std::string &keyword) const;

    // Runs the generic command of a menu entry or of button n.
    void executeMenuCommand(const std::string &command);
    void executeButtonCommand(int n);

private:
    QString definitionPath(const std::string &fileName) const;
    void bind(QObject *entry, QAction *action, const std::string &command, EntryKind kind);
    std::string caption(const std::string &key) const;
    void log(const std::string &event) const;
    QToolButton *lastButtonOf(const std::string &keyword) const;

    QMenuBar *bar;
    int fixed;
    QPointer<QWidget> panel;
    MenuServices svc;
    std::string configDir;
    std::array<QPointer<QAction>, kTop + 1> top{};
    std::array<std::array<QPointer<QAction>, kSub + 1>, kTop + 1> sub{};
    std::array<std::array<QPointer<QAction>, kThird + 1>, kThirdGroups + 1> third{};
    std::array<QPointer<QToolButton>, kButtons + 1> buttons{};
    std::array<std::string, kButtons + 1> buttonCommands{};
    std::vector<std::pair<std::string, QPointer<QObject>>> bound;
    Refusal menuRefusal, buttonRefusal;
    Omissions menuOmissions;
};

} // namespace shell
