#include "ui/actiontable.h"

#include <QtWidgets/QMenu>
#include <QtWidgets/QMenuBar>
#include <QtWidgets/QToolBar>

#include <algorithm>
#include <stdexcept>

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

void ActionTable::finish(QWidget *top, QToolBar *tools)
{
    // The menus, in the rows' order.
    auto *bar = qobject_cast<QMenuBar *>(top);
    auto *popup = qobject_cast<QMenu *>(top);
    if (bar || popup) {
        const auto in = [this](int place) -> QMenu * { return menu(place); };
        for (const Row &r : rows) {
            if (r.place == kNoMenu)
                continue;
            QMenu *m = r.place == 0 ? popup : in(r.place);
            if (r.place == 0 && bar) {
                if (r.kind == Row::Kind::Submenu) {
                    QMenu *sub = bar->addMenu(QString());
                    sub->setObjectName(r.name);
                    menus.emplace_back(r.opens, sub);
                } else if (r.kind == Row::Kind::Command) {
                    bar->addAction(actions[size_t(r.command)]);
                } else {
                    bar->addSeparator();
                }
                continue;
            }
            if (!m)
                throw std::logic_error(std::string("action table: no menu for ") + r.name);
            switch (r.kind) {
            case Row::Kind::Submenu: {
                QMenu *sub = m->addMenu(QString());
                sub->setObjectName(r.name);
                menus.emplace_back(r.opens, sub);
                break;
            }
            case Row::Kind::Command:
                m->addAction(actions[size_t(r.command)]);
                break;
            case Row::Kind::Separator:
                m->addSeparator();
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

QMenu *ActionTable::menu(int place) const
{
    for (const auto &[p, m] : menus)
        if (p == place)
            return m;
    return nullptr;
}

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

} // namespace ui
