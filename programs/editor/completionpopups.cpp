// The editor window's completion: the command popup and parameter hint of
// procedure files (fed by the command list) and the script member popup
// (fed by the main program's answers).
#include "programs/editor/batchedit.h"

#include "programs/editor/codeedit.h"
#include "programs/editor/completion.h"

#include "base/paths.h"

#include <QtCore/QCoreApplication>
#include <QtGui/QPainter>
#include <QtGui/QStandardItemModel>
#include <QtGui/QTextBlock>
#include <QtWidgets/QAbstractItemView>
#include <QtWidgets/QApplication>
#include <QtWidgets/QCompleter>
#include <QtWidgets/QLabel>
#include <QtWidgets/QStyledItemDelegate>
#include <QtWidgets/QToolTip>

#include <algorithm>

namespace editor {

namespace {

const QString kColumn = QStringLiteral("\\column{}");
constexpr int kDisplayRole = Qt::UserRole + 1;

// Draws a completion entry's "\column{}" columns: the first (or, with a kind
// column in front, the second) bold, the others italic, each column at the
// width its hint gives.
class ColumnDelegate : public QStyledItemDelegate {
public:
    ColumnDelegate(QObject *parent, int boldColumn) : QStyledItemDelegate(parent), bold(boldColumn)
    {
    }
    QStringList hints;

    void paint(QPainter *p, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override
    {
        QStyleOptionViewItem o = option;
        initStyleOption(&o, index);
        o.text.clear();
        QStyle *style = o.widget ? o.widget->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &o, p, o.widget);
        const QStringList columns = index.data(kDisplayRole).toString().split(kColumn);
        int x = option.rect.left() + 4;
        p->save();
        p->setPen(option.state & QStyle::State_Selected
                      ? option.palette.color(QPalette::HighlightedText)
                      : option.palette.color(QPalette::Text));
        for (int c = 0; c < columns.size(); ++c) {
            QFont f = option.font;
            if (c == bold)
                f.setBold(true);
            else if (c > bold)
                f.setItalic(true);
            p->setFont(f);
            const QString textOf = columns[c].trimmed();
            const QFontMetrics m(f);
            const int width = c < hints.size()
                                  ? m.horizontalAdvance(hints[c]) + 8
                                  : m.horizontalAdvance(textOf) + 8;
            p->drawText(QRect(x, option.rect.top(), option.rect.right() - x, option.rect.height()),
                        Qt::AlignVCenter | Qt::AlignLeft, textOf);
            x += width;
        }
        p->restore();
    }

private:
    int bold;
};

void fillModel(QStandardItemModel *model, const QStringList &insert, const QStringList &display)
{
    model->clear();
    for (int i = 0; i < insert.size(); ++i) {
        auto *item = new QStandardItem(insert[i]);
        item->setData(i < display.size() ? display[i] : insert[i], kDisplayRole);
        model->appendRow(item);
    }
}

} // namespace

void BatchEdit::setUpCompletion(const QFont &hintFont)
{
    // The command popup of procedure files and the script member popup.
    commands->setModel(commandModel);
    commands->setWidget(edit);
    commands->setCaseSensitivity(Qt::CaseInsensitive);
    commands->setCompletionMode(QCompleter::PopupCompletion);
    commands->setMaxVisibleItems(12);
    commands->popup()->setObjectName(QStringLiteral("CompletionProposal"));
    commands->popup()->setItemDelegate(new ColumnDelegate(commands->popup(), 0));
    connect(commands, qOverload<const QString &>(&QCompleter::activated), this,
            &BatchEdit::takeCommand);
    scripts->setModel(scriptModel);
    scripts->setWidget(edit);
    scripts->setCaseSensitivity(Qt::CaseInsensitive);
    scripts->setCompletionMode(QCompleter::PopupCompletion);
    scripts->setMaxVisibleItems(12);
    scripts->popup()->setObjectName(QStringLiteral("ScriptCompletionProposal"));
    auto *scriptDelegate = new ColumnDelegate(scripts->popup(), 1);
    scriptDelegate->hints = {QStringLiteral("PROCEDURE"), QStringLiteral("CONSTRUCTOR"),
                             QStringLiteral("CONSTRUCTORCONSTRUCTORCONSTRUCTOR")};
    scripts->popup()->setItemDelegate(scriptDelegate);
    scripts->popup()->setMinimumWidth(360);
    connect(scripts, qOverload<const QString &>(&QCompleter::activated), this,
            &BatchEdit::takeScriptMember);

    // The parameter hint: the command's parameters with the current one
    // marked. It is drawn inside the editor's window (not as a window of its
    // own above every program), so it goes with the window: minimised,
    // hidden or closed together.
    hint->setParent(this);
    hint->setObjectName(QStringLiteral("ParamCompletionProposal"));
    hint->setFont(hintFont);
    hint->setAutoFillBackground(true);
    hint->setPalette(QToolTip::palette());
    hint->setMargin(3);
    hint->setFrameShape(QFrame::Box);

}

void BatchEdit::readCommandList()
{
    const QString path = QString::fromStdString(base::configDir()) + QStringLiteral("Cmdlist.txt");
    if (editor::readCommandList(path, commandLists)) {
        highlighter->setKeywords(commandLists.keywords);
        fillModel(commandModel, commandLists.insert, commandLists.display);
        if (auto *d = dynamic_cast<ColumnDelegate *>(commands->popup()->itemDelegate()))
            d->hints = {commandLists.widthHint};
    } else {
        // The lists keep what they had; the popup shows the commands it knew.
        fillModel(commandModel, commandLists.insert, commandLists.display);
    }
}

void BatchEdit::evaluateCompletion()
{
    if (mode() != Mode::Batch)
        return;
    CaretPlace caret;
    caret.line = edit->textCursor().block().text();
    caret.column = edit->caretColumn();
    caret.lineNumber = edit->caretLine();
    QStringList lines;
    for (QTextBlock b = edit->document()->begin(); b.isValid(); b = b.next())
        lines << b.text();
    caret.variablesLine = checkForVariablesString(lines);
    const CompletionDecision d = decideCompletion(caret, commandLists.insert, commandLists.display);

    const QString trimmed = caret.line.trimmed();
    const QString word = trimmed.section(QLatin1Char(' '), 0, 0);
    if (d.command == CompletionDecision::Popup::Open) {
        hint->hide();
        commands->setCompletionPrefix(word);
        if (commands->completionCount() > 0) {
            QRect r = edit->cursorRect();
            r.setWidth(std::max(300, commands->popup()->sizeHintForColumn(0) + 40));
            commands->complete(r);
            commands->popup()->setCurrentIndex(commands->completionModel()->index(0, 0));
        } else {
            commands->popup()->hide();
        }
    } else if (d.command == CompletionDecision::Popup::Close) {
        commands->popup()->hide();
    }

    if (d.showParameters) {
        const QStringList words = d.parameters.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        QStringList shown;
        for (int i = 0; i < words.size(); ++i)
            shown << (i == d.currentParameter ? QStringLiteral("<b>%1</b>").arg(words[i].toHtmlEscaped())
                                              : words[i].toHtmlEscaped());
        hint->setProperty("currentParameter", d.currentParameter);
        hint->setText(shown.join(QLatin1Char(' ')));
        hint->adjustSize();
        // Below the caret, kept inside the window.
        QPoint at = edit->viewport()->mapTo(this, edit->cursorRect().bottomLeft() + QPoint(0, 4));
        at.setX(std::clamp(at.x(), 0, std::max(0, width() - hint->width())));
        at.setY(std::clamp(at.y(), 0, std::max(0, height() - hint->height())));
        hint->move(at);
        hint->show();
        hint->raise();
    } else {
        hint->hide();
    }
}

void BatchEdit::takeCommand(const QString &insert)
{
    QTextCursor c = edit->textCursor();
    c.movePosition(QTextCursor::StartOfBlock);
    const QString line = c.block().text();
    qsizetype lead = 0;
    while (lead < line.size() && line[lead].unicode() <= ' ')
        ++lead;
    qsizetype end = line.indexOf(QLatin1Char(' '), lead);
    if (end < 0)
        end = line.size();
    c.setPosition(c.block().position() + int(lead));
    c.setPosition(c.block().position() + int(end), QTextCursor::KeepAnchor);
    c.insertText(insert);
    edit->setTextCursor(c);
}

void BatchEdit::openScriptCompletion()
{
    const std::optional<QString> name = scriptObjectName(edit->textCursor().block().text());
    scriptModel->clear();
    if (!name || !link.available())
        return;
    // Keys typed while the answer is awaited may ask for another object; only
    // the newest request fills the popup.
    const uint64_t request = ++scriptRequests;
    const std::optional<MemberLists> members = link.requestMembers(
        *name, [] { QCoreApplication::processEvents(QEventLoop::AllEvents, 10); },
        scriptMembersWaitMs);
    if (!members || request != scriptRequests)
        return;
    fillModel(scriptModel, members->insert, members->display);
    // The popup is wide enough for the longest name and parameter text.
    QString longestInsert, longestParameter;
    for (const QString &s : members->insert)
        if (s.size() > longestInsert.size())
            longestInsert = s;
    for (const QString &d : members->display) {
        const QString parameter = objectPropertyParameter(d);
        if (parameter.size() > longestParameter.size())
            longestParameter = parameter;
    }
    if (auto *d = dynamic_cast<ColumnDelegate *>(scripts->popup()->itemDelegate()))
        d->hints = {QStringLiteral("procedure"), longestInsert + QLatin1Char(' ')};
    const QFontMetrics m(scripts->popup()->font());
    const int width = m.horizontalAdvance(QStringLiteral("procedure  ") + longestInsert +
                                          QLatin1Char(' ')) +
                      m.horizontalAdvance(longestParameter + QLatin1Char(' ')) + 30;
    scripts->setCompletionPrefix(QString());
    updateScriptPrefix();
    QRect r = edit->cursorRect();
    r.setWidth(std::max(360, width));
    scripts->complete(r);
    scripts->popup()->setCurrentIndex(scripts->completionModel()->index(0, 0));
}

void BatchEdit::updateScriptPrefix()
{
    if (!scripts->popup()->isVisible() && scriptModel->rowCount() == 0)
        return;
    const QString line = edit->textCursor().block().text().left(edit->caretColumn() - 1);
    qsizetype start = line.size();
    while (start > 0 && !QStringLiteral("()[]. ").contains(line[start - 1]))
        --start;
    const QString prefix = line.mid(start);
    if (prefix != scripts->completionPrefix()) {
        scripts->setCompletionPrefix(prefix);
        if (scripts->popup()->isVisible())
            scripts->popup()->setCurrentIndex(scripts->completionModel()->index(0, 0));
    }
}

void BatchEdit::takeScriptMember(const QString &insert)
{
    QTextCursor c = edit->textCursor();
    const QString line = c.block().text().left(c.positionInBlock());
    qsizetype start = line.size();
    while (start > 0 && !QStringLiteral("()[]. ").contains(line[start - 1]))
        --start;
    c.setPosition(c.block().position() + int(start), QTextCursor::KeepAnchor);
    c.insertText(insert);
    edit->setTextCursor(c);
    scriptModel->clear();
}

} // namespace editor
