#include "programs/editor/completion.h"

namespace editor {

namespace {

const QString kColumn = QStringLiteral("\\column{}");

// The text without its leading blanks and control characters.
QString trimLeft(const QString &s, int *removed = nullptr)
{
    qsizetype i = 0;
    while (i < s.size() && s[i].unicode() <= ' ')
        ++i;
    if (removed)
        *removed = int(i);
    return s.mid(i);
}

QStringList entries(QString text)
{
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    QStringList list = text.split(QLatin1Char('\n'));
    if (!list.isEmpty() && list.last().isEmpty())
        list.removeLast();
    return list;
}

} // namespace

int getNumberOfParams(QString text)
{
    text = trimLeft(text);
    int count = 0;
    while (!text.isEmpty()) {
        const qsizetype quote = text.indexOf(QLatin1Char('"'));
        const qsizetype blank = text.indexOf(QLatin1Char(' '));
        if (quote >= 0 && blank >= 0 && quote < blank) {
            text.remove(0, quote + 1);
            if (!text.contains(QLatin1Char('"')))
                break;
            ++count;
            // The text after the quote then loses blank + 1 characters (the
            // first blank's position before the quote was taken): for
            // "a b" c that drops the phrase, which counts once.
            text.remove(0, blank + 1);
            text = trimLeft(text);
        } else {
            if (blank < 0)
                break;
            ++count;
            text.remove(0, blank + 1);
        }
    }
    return count;
}

int checkForVariablesString(const QStringList &lines)
{
    for (int i = 0; i < lines.size(); ++i)
        if (lines[i].compare(QLatin1String("Variables"), Qt::CaseInsensitive) == 0)
            return i + 1;
    return 0;
}

CompletionDecision decideCompletion(const CaretPlace &caret, const QStringList &insert,
                                    const QStringList &display)
{
    CompletionDecision d;
    int lead = 0;
    const QString trimmed = trimLeft(caret.line, &lead);
    const int n = getNumberOfParams(trimmed.left(std::max(0, caret.column - lead)));
    const qsizetype blank = trimmed.indexOf(QLatin1Char(' '));
    const QString word = blank < 0 ? trimmed : trimmed.left(blank);
    int i = -1;
    for (int k = 0; k < insert.size() && i < 0; ++k)
        if (insert[k].compare(word, Qt::CaseInsensitive) == 0)
            i = k;

    const bool aboveVariables = caret.variablesLine == 0 || caret.lineNumber < caret.variablesLine;
    if (word.size() >= 3 && i == -1 && aboveVariables && n == 0) {
        const bool marked = word.startsWith(QLatin1Char('#')) || word.startsWith(QLatin1Char(':'));
        d.command = marked ? CompletionDecision::Popup::Keep : CompletionDecision::Popup::Open;
    }

    if (i >= 0 && i < display.size() && n >= 1 && lead + word.size() < caret.column) {
        const QString &entry = display[i];
        const qsizetype column = entry.indexOf(kColumn);
        if (column >= 0) {
            QString description = entry.mid(column + kColumn.size());
            if (description.startsWith(QLatin1Char(' ')))
                description.remove(0, 1);
            const int m = getNumberOfParams(description) + 1;
            const int k = std::max(0, n - 1);
            if (k < m) {
                d.showParameters = true;
                d.parameters = description;
                d.currentParameter = k;
            }
        }
    }
    return d;
}

std::optional<QString> scriptObjectName(const QString &line, QStringList *names)
{
    QString s = trimLeft(line).toUpper();
    const qsizetype root = s.lastIndexOf(QLatin1String("WINQUMA"));
    bool rootFound = root >= 0;
    if (rootFound)
        s = s.mid(root);
    QString current;
    bool first = true;
    while (!s.isEmpty()) {
        const qsizetype dot = s.indexOf(QLatin1Char('.'));
        current.clear();
        if (dot >= 1) {
            current = s.left(dot);
            s.remove(0, dot + 1);
            if (names)
                *names << current;
            if (first && current.compare(QLatin1String("winquma"), Qt::CaseInsensitive) == 0)
                rootFound = true;
        }
        first = false;
        if (!rootFound || dot < 1)
            return std::nullopt;
    }
    if (!rootFound)
        return std::nullopt;
    return current;
}

std::optional<MemberLists> parseMemberReply(const QString &message)
{
    if (!message.startsWith(QLatin1String("OBJECTITEMS=")))
        return std::nullopt;
    const QString rest = message.mid(12);
    const qsizetype insert = rest.indexOf(QLatin1String("OBJECTINSERT="));
    if (insert < 0)
        return std::nullopt;
    return MemberLists{entries(rest.left(std::max<qsizetype>(0, insert - 1))),
                       entries(rest.mid(insert + 13))};
}

QString objectPropertyParameter(const QString &displayEntry)
{
    const qsizetype first = displayEntry.indexOf(kColumn);
    const qsizetype second = first < 0 ? -1 : displayEntry.indexOf(kColumn, first + 1);
    if (second < 0)
        return {};
    return trimLeft(displayEntry.mid(second + kColumn.size()));
}

} // namespace editor
