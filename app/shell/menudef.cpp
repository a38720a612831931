#include "app/shell/menudef.h"

#include "app/shell/commandtable.h"

#include "base/cp1252.h"
#include "base/paths.h"
#include "base/strings.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <QtGui/QIcon>
#include <QtGui/QImage>
#include <QtGui/QPixmap>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMenuBar>
#include <QtWidgets/QToolButton>

#include <algorithm>
#include <array>
#include <cctype>

namespace shell {

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }

using base::upper;

void skipBlanks(const std::string &s, std::size_t &i)
{
    while (i < s.size() && isBlank(s[i]))
        ++i;
}

// A token enclosed in double quotes or ended by the next blank.
std::string token(const std::string &s, std::size_t &i)
{
    skipBlanks(s, i);
    if (i >= s.size())
        return {};
    if (s[i] == '"') {
        const std::size_t end = s.find('"', i + 1);
        const std::size_t stop = end == std::string::npos ? s.size() : end;
        std::string t = s.substr(i + 1, stop - i - 1);
        i = end == std::string::npos ? s.size() : end + 1;
        return t;
    }
    std::size_t j = i;
    while (j < s.size() && !isBlank(s[j]))
        ++j;
    std::string t = s.substr(i, j - i);
    i = j;
    return t;
}

// A decimal number; anything else counts as 0.
int number(const std::string &s)
{
    if (s.empty() || s.size() > 9 ||
        !std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return 0;
    return std::stoi(s);
}

std::string stripCr(const std::string &line) { return std::string(base::trimmedRight(line, "\r\n")); }

// The lines of a definition file; false when it cannot be read or is larger
// than a definition file can be (then tooLarge is set and nothing is read).
bool fileLines(const QString &path, std::vector<std::string> &lines, bool &tooLarge)
{
    QFile f(path);
    tooLarge = false;
    if (!f.open(QIODevice::ReadOnly))
        return false;
    if (f.size() > kMaxDefinitionFile) {
        tooLarge = true;
        return false;
    }
    const QByteArray all = f.read(kMaxDefinitionFile);
    std::string text(all.constData(), static_cast<std::size_t>(all.size()));
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        lines.push_back(stripCr(text.substr(start, end - start)));
        start = end + 1;
    }
    return true;
}

} // namespace

std::optional<MenuLine> parseMenuLine(const std::string &raw)
{
    const std::string line = stripCr(raw);
    const std::size_t blank = line.find(' ');
    if (blank == std::string::npos)
        return std::nullopt;
    const std::string position = line.substr(0, std::min<std::size_t>(blank, 80));
    MenuLine m;
    int *parts[3] = {&m.a, &m.b, &m.c};
    std::size_t start = 0;
    for (int k = 0; k < 3 && start <= position.size(); ++k) {
        std::size_t dot = position.find('.', start);
        if (dot == std::string::npos)
            dot = position.size();
        *parts[k] = number(position.substr(start, dot - start));
        start = dot + 1;
    }
    if (m.a <= 0)
        return std::nullopt;
    std::size_t i = blank;
    m.caption = token(line, i);
    m.command = token(line, i);
    return m;
}

std::optional<ButtonLine> parseButtonLine(const std::string &raw)
{
    const std::string line = stripCr(raw);
    const std::size_t blank = line.find(' ');
    if (blank == std::string::npos)
        return std::nullopt;
    ButtonLine b;
    b.number = number(line.substr(0, blank));
    if (b.number < 1 || b.number > 12)
        return std::nullopt;
    const std::size_t open = line.find('"', blank);
    if (open == std::string::npos)
        return std::nullopt;
    const std::size_t close = line.find('"', open + 1);
    if (close == std::string::npos)
        return std::nullopt;
    b.bitmap = line.substr(open + 1, close - open - 1);
    std::size_t i = close + 1;
    skipBlanks(line, i);
    if (i < line.size() && line[i] == '"') {
        // A quote ends the command only when a blank or the line's end follows it.
        std::size_t end = i + 1;
        for (;; ++end) {
            end = line.find('"', end);
            if (end == std::string::npos || end + 1 >= line.size() || isBlank(line[end + 1]))
                break;
        }
        if (end == std::string::npos) {
            b.command = line.substr(i + 1);
            i = line.size();
        } else {
            b.command = line.substr(i + 1, end - i - 1);
            i = end + 1;
        }
    } else {
        std::size_t j = i;
        while (j < line.size() && !isBlank(line[j]))
            ++j;
        b.command = line.substr(i, j - i);
        i = j;
    }
    skipBlanks(line, i);
    b.hint = line.substr(std::min(i, line.size()));
    while (!b.hint.empty() && isBlank(b.hint.back()))
        b.hint.pop_back();
    return b;
}

std::vector<ExclusionRule> parseExclusions(const std::string &text)
{
    std::vector<ExclusionRule> rules;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = stripCr(text.substr(start, end - start));
        start = end + 1;
        const std::size_t blank = line.find(' ');
        if (blank == std::string::npos)
            continue;
        rules.push_back({line.substr(0, blank), line.substr(blank + 1)});
    }
    return rules;
}

int buttonLeft(int n) { return 32 * n + 16 * ((n - 1) / 4) - 30; }

const std::vector<std::string> &commandKeywords()
{
    static const std::vector<std::string> words = [] {
        std::vector<std::string> w;
        for (const MenuCommand &c : menuCommands())
            w.emplace_back(c.keyword);
        return w;
    }();
    return words;
}

std::string commandKeyword(const std::string &command, EntryKind kind)
{
    const std::string u = upper(command);
    for (const MenuCommand &c : menuCommands())
        if (u == (kind == EntryKind::Button && c.button ? c.button : c.keyword))
            return c.keyword;
    return {};
}

std::vector<std::string> programArguments(const std::string &command)
{
    std::vector<std::string> args;
    for (const QString &a : QProcess::splitCommand(base::fromCp1252(command)))
        args.push_back(base::toCp1252(a));
    return args;
}

std::string programFile(const std::string &program)
{
    if (program.empty() || program.find_first_of("/\\") != std::string::npos)
        return program;
    std::string name = program;
    if (name.size() > 4 && upper(name.substr(name.size() - 4)) == ".EXE")
        name.resize(name.size() - 4);
    return base::findCaseInsensitive(base::moduleDir() + name).value_or(program);
}

// --- Builder -----------------------------------------------------------------

MenuDefinitions::MenuDefinitions(QMenuBar *menuBar, int fixedEntries, QWidget *buttonPanel,
                                 MenuServices services, QObject *parent)
    : QObject(parent), bar(menuBar), fixed(fixedEntries), panel(buttonPanel),
      svc(std::move(services))
{
    if (!svc.startProgram)
        svc.startProgram = [](const std::vector<std::string> &args) {
            if (args.empty())
                return false;
            QStringList rest;
            for (std::size_t k = 1; k < args.size(); ++k)
                rest << base::fromCp1252(args[k]);
            return QProcess::startDetached(base::fromCp1252(programFile(args[0])), rest);
        };
}

MenuDefinitions::~MenuDefinitions() = default;

std::string MenuDefinitions::caption(const std::string &key) const
{
    return svc.caption ? svc.caption(key) : key;
}

void MenuDefinitions::log(const std::string &event) const
{
    if (svc.log)
        svc.log(event);
}

QAction *MenuDefinitions::topItem(int a) const
{
    return a >= 1 && a <= kTop ? top[a].data() : nullptr;
}
QAction *MenuDefinitions::subItem(int a, int b) const
{
    return a >= 1 && a <= kTop && b >= 1 && b <= kSub ? sub[a][b].data() : nullptr;
}
QAction *MenuDefinitions::thirdItem(int g, int c) const
{
    return g >= 1 && g <= kThirdGroups && c >= 1 && c <= kThird ? third[g][c].data() : nullptr;
}
QToolButton *MenuDefinitions::button(int n) const
{
    return n >= 1 && n <= kButtons ? buttons[n].data() : nullptr;
}

QToolButton *MenuDefinitions::lastButtonOf(const std::string &keyword) const
{
    for (auto it = bound.rbegin(); it != bound.rend(); ++it)
        if (it->first == keyword)
            if (auto *b = qobject_cast<QToolButton *>(it->second.data()))
                return b;
    return nullptr;
}

std::vector<QObject *> MenuDefinitions::entriesOf(const std::string &keyword) const
{
    std::vector<QObject *> out;
    for (const auto &[k, e] : bound)
        if (k == keyword && e)
            out.push_back(e);
    return out;
}

namespace {

// A shown menu bar lays itself out again for every menu added or removed,
// which makes a file of thousands of top menus take time growing with the
// square of their number. The bar is hidden while its menus change and laid
// out once when it is shown again.
class HiddenWhileChanged {
public:
    explicit HiddenWhileChanged(QMenuBar *bar) : bar(bar), shown(bar && bar->isVisible())
    {
        if (shown)
            bar->hide();
    }
    ~HiddenWhileChanged()
    {
        if (shown)
            bar->show();
    }
    HiddenWhileChanged(const HiddenWhileChanged &) = delete;
    HiddenWhileChanged &operator=(const HiddenWhileChanged &) = delete;

private:
    QMenuBar *bar;
    bool shown;
};

} // namespace

void MenuDefinitions::clearMenuEntries()
{
    const HiddenWhileChanged hidden(bar);
    const QList<QAction *> actions = bar->actions();
    for (int k = fixed; k < actions.size(); ++k) {
        bar->removeAction(actions[k]);
        if (QMenu *m = actions[k]->menu())
            m->deleteLater();
    }
    for (auto &t : top)
        t = nullptr;
    for (auto &row : sub)
        for (auto &s : row) {
            delete s.data();
            s = nullptr;
        }
    for (auto &row : third)
        for (auto &s : row) {
            delete s.data();
            s = nullptr;
        }
    bound.erase(std::remove_if(bound.begin(), bound.end(),
                               [](const auto &p) {
                                   return !p.second || qobject_cast<QAction *>(p.second.data());
                               }),
                bound.end());
}

void MenuDefinitions::clearButtons()
{
    for (auto &b : buttons) {
        delete b.data();
        b = nullptr;
    }
    for (auto &c : buttonCommands)
        c.clear();
    bound.erase(std::remove_if(bound.begin(), bound.end(),
                               [](const auto &p) {
                                   return !p.second || qobject_cast<QToolButton *>(p.second.data());
                               }),
                bound.end());
}

void MenuDefinitions::bind(QObject *entry, QAction *action, const std::string &command,
                           EntryKind kind)
{
    const std::string keyword = commandKeyword(command, kind);
    auto *button = qobject_cast<QToolButton *>(entry);
    if (keyword.empty()) {
        if (action) {
            connect(action, &QAction::triggered, this,
                    [this, command] { executeMenuCommand(command); });
        } else if (button) {
            const int n = button->property("tag").toInt();
            connect(button, &QToolButton::clicked, this, [this, n] { executeButtonCommand(n); });
        }
        return;
    }
    entry->setObjectName(QString::fromLatin1(command.c_str()) +
                         (kind == EntryKind::Menu ? "M" : "B"));
    bound.emplace_back(keyword, entry);
    std::function<void()> handler = svc.handler ? svc.handler(keyword) : std::function<void()>{};
    if (!handler) {
        // The command's form is not part of this program yet.
        if (action)
            action->setEnabled(false);
        if (button)
            button->setEnabled(false);
        return;
    }
    if (action)
        connect(action, &QAction::triggered, this, [handler] { handler(); });
    if (button)
        connect(button, &QToolButton::clicked, this, [handler] { handler(); });
}

// A definition file named in another case than it is spelt on the disk (a
// user record keeps "MENU.DEF" for "Menu.def") is the same file.
QString MenuDefinitions::definitionPath(const std::string &fileName) const
{
    const std::string named = base::fileSystemName(configDir + fileName);
    const std::string found = base::findCaseInsensitive(named).value_or(named);
    return QString::fromUtf8(found.data(), qsizetype(found.size()));
}

void MenuDefinitions::setConfigDirectory(const std::string &dir)
{
    configDir = base::systemName(dir);
}

namespace {

// The menu a file describes, worked out before any menu entry is made: each
// entry with the line it came from, each parent with its entries in their
// order. Every place of the tables holds one entry: a line that writes a
// place again replaces the entry there, which goes with its own entries, so
// the bar holds at most its 32 menus and a menu its places. Placing an
// entry costs a step per entry of its parent (at most 32, or 256 in a
// second-level menu), no widget is touched, so the whole file takes time
// linear in its lines.
struct PlannedEntry {
    int line = 0;  // 1-based line of the file
    int level = 1; // 1 top, 2 second, 3 third
    std::string caption, command;
    int a = 0, b = 0, g = 0, c = 0; // the table slot it takes
    int parent = -1;                // index into the plan; -1 for the bar
    bool replaced = false;          // its place (or its parent's) was written again
    std::vector<int> children;      // indices into the plan, in menu order
};

} // namespace

int MenuDefinitions::readMenuFile(const std::string &fileName)
{
    menuRefusal = {};
    menuOmissions = {};
    const QString path = definitionPath(fileName);
    if (!QFileInfo(path).isFile())
        return 1;
    std::vector<std::string> lines;
    bool tooLarge = false;
    if (!fileLines(path, lines, tooLarge)) {
        if (!tooLarge)
            return 1;
        log(fileName + ": larger than " + std::to_string(kMaxDefinitionFile) + " bytes, not read");
        menuRefusal = {Refusal::TooLarge, fileName, 0, kMaxDefinitionFile};
        return 3;
    }

    std::vector<PlannedEntry> plan;
    std::vector<int> topOrder;
    std::array<int, kTop + 1> topSlot;
    std::array<std::array<int, kSub + 1>, kTop + 1> subSlot;
    std::array<std::array<int, kThird + 1>, kThirdGroups + 1> thirdSlot;
    topSlot.fill(-1);
    for (auto &row : subSlot)
        row.fill(-1);
    for (auto &row : thirdSlot)
        row.fill(-1);
    int skippedLogged = 0, skippedMore = 0;
    auto skipped = [&](const std::string &why, const std::string &raw) {
        // A file of many such lines writes a bounded number of log lines.
        if (skippedLogged < kMaxLoggedSkips) {
            ++skippedLogged;
            log(fileName + ": " + why + " skipped: " + raw.substr(0, 80));
        } else {
            ++skippedMore;
        }
    };
    auto siblingsOf = [&](int parent) -> std::vector<int> & {
        return parent < 0 ? topOrder : plan[parent].children;
    };
    // The entries beside which one at `slot` (-1: none yet) would be placed
    // in parent, once that entry has gone.
    auto placesBeside = [&](int parent, int slot) {
        const std::size_t n = siblingsOf(parent).size();
        const bool there = slot >= 0 && !plan[slot].replaced && plan[slot].parent == parent;
        return static_cast<int>(there ? n - 1 : n);
    };
    // Takes the entry at `slot` out of its parent; it and its own entries
    // are not built.
    auto replace = [&](int slot) {
        if (slot < 0 || plan[slot].replaced)
            return;
        std::vector<int> &siblings = siblingsOf(plan[slot].parent);
        siblings.erase(std::find(siblings.begin(), siblings.end(), slot));
        std::vector<int> gone{slot};
        while (!gone.empty()) {
            const int id = gone.back();
            gone.pop_back();
            plan[id].replaced = true;
            gone.insert(gone.end(), plan[id].children.begin(), plan[id].children.end());
        }
    };
    // Adds an entry at its index among the children of parent (-1: the
    // top menus); the parent is found after the plan has grown.
    auto place = [&](int parent, int index, PlannedEntry e) {
        e.parent = parent;
        plan.push_back(std::move(e));
        const int id = static_cast<int>(plan.size() - 1);
        std::vector<int> &siblings = siblingsOf(parent);
        siblings.insert(siblings.begin() + index, id);
        return id;
    };
    // Kept only when the file is built.
    Omissions omissions;
    // A line that writes a taken place again replaces the entry there.
    auto placeAgain = [&](int slot, int line) {
        if (slot >= 0 && !plan[slot].replaced)
            omissions.placesAgain.add(line);
        replace(slot);
    };
    int result = 0;
    int g = 0;
    for (std::size_t n = 0; n < lines.size() && result == 0; ++n) {
        const std::string &raw = lines[n];
        const auto m = parseMenuLine(raw);
        if (!m || m->caption.empty())
            continue;
        const int lineNumber = static_cast<int>(n + 1);
        if (m->command.size() > kMaxCommandText) {
            skipped("command longer than 255 characters", raw);
            omissions.longCommands.add(lineNumber);
            continue;
        }
        if (m->a > kTop || m->b > kSub || m->c > kThird) {
            skipped("entry beyond the menu's capacity", raw);
            omissions.beyondPlaces.add(lineNumber);
            continue;
        }
        const bool makesEntry =
            (m->b == 0 && m->c == 0) || (m->c == 0 && topSlot[m->a] >= 0) ||
            (m->c != 0 && !m->command.empty() && m->b != 0 && subSlot[m->a][m->b] >= 0);
        if (makesEntry && plan.size() >= static_cast<std::size_t>(kMaxMenuEntries)) {
            // More entries than the menu can hold: the file is refused
            // whole and the menus stay as they were.
            log(fileName + ", line " + std::to_string(n + 1) + ": more than " +
                std::to_string(kMaxMenuEntries) + " menu entries, not read");
            menuRefusal = {Refusal::TooManyEntries, fileName, static_cast<int>(n + 1),
                           kMaxMenuEntries};
            return 3;
        }
        PlannedEntry e;
        e.line = static_cast<int>(n + 1);
        e.caption = m->caption;
        e.command = m->command;
        if (m->b == 0 && m->c == 0) {
            const int index = m->a - 1;
            if (index > placesBeside(-1, topSlot[m->a])) {
                result = 2;
                break;
            }
            // The menu at this place goes, with its entries.
            placeAgain(topSlot[m->a], lineNumber);
            subSlot[m->a].fill(-1);
            e.level = 1;
            e.a = m->a;
            topSlot[m->a] = place(-1, index, std::move(e));
        } else if (m->c == 0) {
            const int parent = topSlot[m->a];
            if (parent < 0)
                continue;
            if (m->b - 1 > placesBeside(parent, subSlot[m->a][m->b])) {
                result = 2;
                break;
            }
            placeAgain(subSlot[m->a][m->b], lineNumber);
            e.level = 2;
            e.a = m->a;
            e.b = m->b;
            subSlot[m->a][m->b] = place(parent, m->b - 1, std::move(e));
        } else {
            if (m->command.empty() || m->b == 0 || subSlot[m->a][m->b] < 0)
                continue;
            if (m->c == 1)
                ++g;
            if (g < 1 || g > kThirdGroups) {
                skipped("entry beyond the menu's capacity", raw);
                omissions.beyondPlaces.add(lineNumber);
                continue;
            }
            const int parent = subSlot[m->a][m->b];
            if (m->c - 1 > placesBeside(parent, thirdSlot[g][m->c])) {
                result = 2;
                break;
            }
            placeAgain(thirdSlot[g][m->c], lineNumber);
            e.level = 3;
            e.g = g;
            e.c = m->c;
            thirdSlot[g][m->c] = place(parent, m->c - 1, std::move(e));
        }
    }
    if (skippedMore > 0)
        log(fileName + ": " + std::to_string(skippedMore) + " more lines skipped");
    menuOmissions = omissions;

    // The plan is built in menu order: every menu gets its entries appended,
    // and the top menus are appended to the bar, none inserted before
    // another. The tables and the bindings then follow the file's order;
    // replaced entries are not built.
    const HiddenWhileChanged hidden(bar);
    clearMenuEntries();
    std::vector<QAction *> made(plan.size(), nullptr);
    for (const int t : topOrder) {
        const PlannedEntry &te = plan[t];
        auto *menu = new QMenu(base::fromCp1252(caption(te.caption)), bar);
        made[t] = menu->menuAction();
        for (const int si : te.children) {
            const PlannedEntry &se = plan[si];
            auto *action = new QAction(base::fromCp1252(caption(se.caption)), menu);
            made[si] = action;
            if (!se.children.empty()) {
                auto *subMenu = new QMenu(action->text(), menu);
                action->setMenu(subMenu);
                for (const int ti : se.children) {
                    made[ti] = new QAction(base::fromCp1252(caption(plan[ti].caption)), subMenu);
                    subMenu->addAction(made[ti]);
                }
            }
            menu->addAction(action);
        }
        bar->addMenu(menu);
    }
    for (std::size_t i = 0; i < plan.size(); ++i) {
        const PlannedEntry &e = plan[i];
        QAction *action = made[i];
        if (!action)
            continue;
        if (e.level == 1) {
            top[e.a] = action;
            continue;
        }
        if (e.level == 2)
            sub[e.a][e.b] = action;
        else
            third[e.g][e.c] = action;
        if (!e.command.empty())
            bind(action, action, e.command, EntryKind::Menu);
    }
    return result;
}

int MenuDefinitions::readButtonFile(const std::string &fileName)
{
    buttonRefusal = {};
    const QString path = definitionPath(fileName);
    if (!QFileInfo(path).isFile())
        return 1;
    std::vector<std::string> lines;
    bool tooLarge = false;
    if (!fileLines(path, lines, tooLarge)) {
        if (!tooLarge)
            return 1;
        log(fileName + ": larger than " + std::to_string(kMaxDefinitionFile) + " bytes, not read");
        buttonRefusal = {Refusal::TooLarge, fileName, 0, kMaxDefinitionFile};
        return 3;
    }
    clearButtons();
    if (panel)
        panel->setFixedSize(buttonLeft(kButtons) + 31 + 2, 40);
    for (const std::string &raw : lines) {
        const auto b = parseButtonLine(raw);
        if (!b)
            continue;
        const QString bitmap = base::fromCp1252(configDir + b->bitmap);
        if (!QFileInfo(bitmap).isFile())
            continue;
        if (b->command.size() > kMaxCommandText) {
            log(fileName +
                ": button command longer than 255 characters skipped: " + raw.substr(0, 80));
            continue;
        }
        auto *btn = new QToolButton(panel);
        btn->setGeometry(buttonLeft(b->number), 4, 31, 32);
        btn->setProperty("tag", b->number);
        btn->setAutoRaise(true);
        // The bitmap holds three pictures side by side: normal, disabled, down.
        const QImage image(bitmap);
        QIcon icon;
        const int w = image.width() / 3;
        if (w > 0) {
            icon.addPixmap(QPixmap::fromImage(image.copy(0, 0, w, image.height())), QIcon::Normal);
            icon.addPixmap(QPixmap::fromImage(image.copy(w, 0, w, image.height())),
                           QIcon::Disabled);
            icon.addPixmap(QPixmap::fromImage(image.copy(2 * w, 0, w, image.height())),
                           QIcon::Selected);
        } else {
            icon.addPixmap(QPixmap::fromImage(image));
        }
        const QFileInfo info(bitmap);
        const QString hot = info.path() + "/" + info.completeBaseName() + "HT." + info.suffix();
        if (QFileInfo(hot).isFile()) {
            const QImage h(hot);
            icon.addPixmap(
                QPixmap::fromImage(w > 0 && h.width() >= 3 * w ? h.copy(0, 0, w, h.height()) : h),
                QIcon::Active);
        }
        btn->setIcon(icon);
        btn->setIconSize(QSize(std::max(1, w > 0 ? w : image.width()), image.height()));
        if (!b->hint.empty())
            btn->setToolTip(base::fromCp1252(caption(b->hint)));
        buttons[b->number] = btn;
        buttonCommands[b->number] = b->command;
        bind(btn, nullptr, b->command, EntryKind::Button);
        btn->show();
    }
    return 0;
}

void MenuDefinitions::applyMenuExclusions(char cardType)
{
    QFile f(base::fromCp1252(configDir + "MenuExclusions.txt"));
    if (!f.open(QIODevice::ReadOnly))
        return;
    const QByteArray all = f.readAll();
    for (auto &t : top)
        if (t)
            t->setVisible(true);
    for (auto &row : sub)
        for (auto &s : row)
            if (s)
                s->setVisible(true);
    for (auto &row : third)
        for (auto &s : row)
            if (s)
                s->setVisible(true);
    const char letter = base::upper(cardType);
    for (const ExclusionRule &rule :
         parseExclusions(std::string(all.constData(), static_cast<std::size_t>(all.size())))) {
        if (rule.letters.find(letter) == std::string::npos)
            continue;
        const QString name = base::fromCp1252(rule.name);
        const QString componentName = name + "M";
        for (auto &t : top)
            if (t) {
                QString title = t->text();
                const int amp = title.indexOf('&');
                if (amp >= 0)
                    title.remove(amp, 1);
                if (title.compare(name, Qt::CaseInsensitive) == 0)
                    t->setVisible(false);
            }
        auto hide = [&](QAction *s) {
            if (s && s->objectName().compare(componentName, Qt::CaseInsensitive) == 0)
                s->setVisible(false);
        };
        for (auto &row : sub)
            for (auto &s : row)
                hide(s);
        for (auto &row : third)
            for (auto &s : row)
                hide(s);
    }
}

void MenuDefinitions::executeMenuCommand(const std::string &command)
{
    std::size_t i = 0;
    skipBlanks(command, i);
    const std::string text = command.substr(i);
    if (text.empty())
        return;
    const std::string u = upper(text);
    int language = 0;
    std::size_t prefix = 0;
    if (u.rfind("EXECUTEVBSCRIPT ", 0) == 0) {
        language = 1;
        prefix = 16;
    } else if (u.rfind("EXECUTEJSCRIPT ", 0) == 0) {
        language = 2;
        prefix = 15;
    }
    if (language) {
        std::size_t j = prefix;
        skipBlanks(text, j);
        std::string file = text.substr(j);
        if (file.empty())
            return;
        if (file.find('/') == std::string::npos && file.find('\\') == std::string::npos)
            file = configDir + file;
        if (!svc.executeScript)
            return;
        QFile f(base::fromCp1252(file));
        if (!f.open(QIODevice::ReadOnly)) {
            log("MENUCOMMAND " + file + " cannot be read");
            if (svc.failed)
                svc.failed(9, file);
            return;
        }
        const QByteArray all = f.readAll();
        if (all.isEmpty())
            return;
        log("MENUCOMMAND " + file);
        // A script saved as UTF-8 or UTF-16 with its mark reaches the host
        // in the system's code page, as the scripts without one.
        svc.executeScript(base::toCp1252(base::fromFileText(
                              std::string_view(all.constData(), static_cast<std::size_t>(all.size())))),
                          language);
        return;
    }
    if (u.rfind("KORDEL ", 0) == 0) {
        if (svc.appendCommandLine)
            svc.appendCommandLine(text.substr(7));
        return;
    }
    const bool started = svc.startProgram(programArguments(text));
    // Values above 31 mean started, 2 that the program was not found.
    log("MENUCOMMAND " + text + "  Result=" + (started ? "33" : "2"));
    if (!started && svc.failed)
        svc.failed(15, text);
}

void MenuDefinitions::executeButtonCommand(int n)
{
    if (n < 1 || n > kButtons)
        return;
    const std::string &command = buttonCommands[n];
    if (command.empty())
        return;
    if (command.size() > kMaxButtonCommand) {
        log("BUTTONCOMMAND refused, longer than 120 characters: " + command.substr(0, 40) + "...");
        return;
    }
    log("BUTTONCOMMAND " + command);
    if (!svc.startProgram(programArguments(command)) && svc.failed)
        svc.failed(15, command);
}

} // namespace shell
