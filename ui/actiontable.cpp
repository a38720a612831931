#include "ui/actiontable.h"

#include <QtWidgets/QMenu>
#include <QtWidgets/QMenuBar>
#include <QtWidgets/QToolBar>

#include <algorithm>
#include <stdexcept>
#include <string>

namespace ui {

ActionTable::~ActionTable() = default;

void ActionTable::add(const Row &row, std::function<void()> run, QWidget *owner)
{
    rows.push_back(row);
    if (row.kind != Row::Kind::Command)
        return;
    if (row.command != int(actions.size()))
        throw std::logic_error(std::string("action table: command out of order at ") + row.name);
    auto *a = new QAction(owner);
    a->setObjectName(row.name);
    if (row.standardKey != QKeySequence::UnknownKey)
        a->setShortcut(row.standardKey);
    else if (row.key != 0)
        a->setShortcut(QKeySequence(row.key));
    if (run)
        QObject::connect(a, &QAction::triggered, owner, std::move(run));
    // A command in no menu and not on the tool bar is reached by its key.
    if (row.place == kNoMenu && row.tools == 0)
        owner->addAction(a);
    actions.push_back(a);
}

MenuPlaces::MenuPlaces(QWidget *top)
    : bar(qobject_cast<QMenuBar *>(top)), popup(qobject_cast<QMenu *>(top))
{
}

QMenu *MenuPlaces::menu(int place) const
{
    for (const auto &[p, m] : menus)
        if (p == place)
            return m;
    return nullptr;
}

namespace {

[[noreturn]] void noPlace(int place)
{
    throw std::logic_error("menu table: no menu opens place " + std::to_string(place));
}

} // namespace

QMenu *MenuPlaces::submenu(int place, int opens, const QString &title, const char *name)
{
    QMenu *sub = nullptr;
    if (place == 0 && bar)
        sub = bar->addMenu(title);
    else if (QMenu *in = place == 0 ? popup : menu(place))
        sub = in->addMenu(title);
    else
        noPlace(place);
    sub->setObjectName(name);
    menus.emplace_back(opens, sub);
    return sub;
}

void MenuPlaces::add(int place, QAction *action)
{
    if (place == 0 && bar)
        bar->addAction(action);
    else if (QMenu *in = place == 0 ? popup : menu(place))
        in->addAction(action);
    else
        noPlace(place);
}

QAction *MenuPlaces::add(int place, const QString &text)
{
    QWidget *in = place == 0 && bar ? static_cast<QWidget *>(bar)
                                    : static_cast<QWidget *>(place == 0 ? popup : menu(place));
    if (!in)
        noPlace(place);
    auto *a = new QAction(text, in);
    add(place, a);
    return a;
}

void MenuPlaces::separator(int place)
{
    if (place == 0 && bar)
        bar->addSeparator();
    else if (QMenu *in = place == 0 ? popup : menu(place))
        in->addSeparator();
    else
        noPlace(place);
}

void ActionTable::finish(QWidget *top, QToolBar *tools)
{
    // The menus, in the rows' order.
    if (qobject_cast<QMenuBar *>(top) || qobject_cast<QMenu *>(top)) {
        places = std::make_unique<MenuPlaces>(top);
        for (const Row &r : rows) {
            if (r.place == kNoMenu)
                continue;
            switch (r.kind) {
            case Row::Kind::Submenu:
                places->submenu(r.place, r.opens, QString(), r.name);
                break;
            case Row::Kind::Command:
                places->add(r.place, actions[size_t(r.command)]);
                break;
            case Row::Kind::Separator:
                places->separator(r.place);
                break;
            }
        }
    }
    // The tool bar: its commands by their place, the groups apart.
    if (tools) {
        std::vector<const Row *> onBar;
        for (const Row &r : rows)
            if (r.kind == Row::Kind::Command && r.tools > 0)
                onBar.push_back(&r);
        std::stable_sort(onBar.begin(), onBar.end(),
                         [](const Row *a, const Row *b) { return a->tools < b->tools; });
        for (size_t i = 0; i < onBar.size(); ++i) {
            if (i > 0 && onBar[i]->tools / 100 != onBar[i - 1]->tools / 100)
                tools->addSeparator();
            tools->addAction(actions[size_t(onBar[i]->command)]);
        }
    }
}

QMenu *ActionTable::menu(int place) const { return places ? places->menu(place) : nullptr; }

void ActionTable::setTexts(const LanguageTexts &texts)
{
    const auto plain = [](QString s) { return s.remove(QLatin1Char('&')); };
    for (const Row &r : rows) {
        if (r.kind == Row::Kind::Submenu) {
            if (QMenu *m = menu(r.opens))
                m->setTitle(texts.text(r.caption));
            continue;
        }
        if (r.kind != Row::Kind::Command)
            continue;
        QAction *a = actions[size_t(r.command)];
        const bool captioned =
            r.caption.table != TextId::Table::None || (r.caption.fallback && *r.caption.fallback);
        const bool hinted =
            r.hint.table != TextId::Table::None || (r.hint.fallback && *r.hint.fallback);
        const QString hint = hinted ? plain(texts.text(r.hint)) : QString();
        a->setText(captioned ? texts.text(r.caption) : hint);
        a->setToolTip(hint.isEmpty() ? plain(a->text()) : hint);
        a->setStatusTip(hint);
    }
}

namespace {

// The position of the letter a caption marks ("&File" gives 1), or -1.
qsizetype markedAt(const QString &text)
{
    for (qsizetype i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != '&')
            continue;
        if (text[i + 1] != '&')
            return i + 1;
        ++i; // "&&" is a literal ampersand
    }
    return -1;
}

void markLevel(const QList<QAction *> &entries)
{
    QStringList captions;
    for (const QAction *a : entries)
        captions << (a->isSeparator() ? QString() : a->text());
    const std::vector<qsizetype> at = mnemonicPositions(captions);
    for (qsizetype k = 0; k < entries.size(); ++k) {
        QAction *a = entries[k];
        const size_t i = static_cast<size_t>(k);
        if (at[i] >= 0 && markedAt(captions[k]) < 0) {
            QString marked = captions[k];
            marked.insert(at[i], '&');
            a->setText(marked);
        }
        if (a->menu())
            markLevel(a->menu()->actions());
    }
}

} // namespace

std::vector<qsizetype> mnemonicPositions(const QStringList &captions)
{
    std::vector<qsizetype> at(static_cast<size_t>(captions.size()), -1);
    // The letters the captions mark themselves are taken first.
    QString taken;
    for (qsizetype k = 0; k < captions.size(); ++k)
        if (const qsizetype i = markedAt(captions[k]); i >= 0) {
            at[static_cast<size_t>(k)] = i;
            taken += captions[k][i].toLower();
        }
    for (qsizetype k = 0; k < captions.size(); ++k) {
        const QString &text = captions[k];
        qsizetype &pos = at[static_cast<size_t>(k)];
        if (pos >= 0)
            continue;
        const auto free = [&](qsizetype i) {
            return text[i].isLetterOrNumber() && !taken.contains(text[i].toLower()) &&
                   (i == 0 || text[i - 1] != '&');
        };
        // The first free letter that starts a word, else any free one.
        for (qsizetype i = 0; i < text.size() && pos < 0; ++i)
            if ((i == 0 || !text[i - 1].isLetterOrNumber()) && free(i))
                pos = i;
        for (qsizetype i = 0; i < text.size() && pos < 0; ++i)
            if (free(i))
                pos = i;
        if (pos >= 0)
            taken += text[pos].toLower();
    }
    return at;
}

void markMnemonics(QMenu *menu)
{
    if (menu)
        markLevel(menu->actions());
}

} // namespace ui
