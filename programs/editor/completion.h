#pragma once
// The rules of the editor's completion, without any window: when the command
// popup and the parameter hint of a procedure line open and close, which
// script object the script popup asks the main program about, and how the
// main program's answer reads.
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <optional>

namespace editor {

// The number of words of a command line that a blank already ends, the
// command word included (a word still being typed does not count). A quoted
// phrase counts once; an unclosed quote ends the counting.
int getNumberOfParams(QString text);

// The 1-based number of the first line equal to "Variables" (without regard
// to case), 0 when there is none. No command is offered from that line on.
int checkForVariablesString(const QStringList &lines);

// Where the caret stands in a procedure file.
struct CaretPlace {
    QString line;          // the caret's whole line
    int column = 1;        // caret column, 1 = before the first character
    int lineNumber = 1;    // 1-based
    int variablesLine = 0; // checkForVariablesString of the text
};

// What the popups of a procedure file should do after a change.
struct CompletionDecision {
    enum class Popup { Keep, Open, Close };
    Popup command = Popup::Close;
    bool showParameters = false;
    QString parameters;   // the command's parameter words
    int currentParameter = 0;
};

// The popups for the caret place, with the command popup's lists (insert
// texts and "\column{}" display entries of the command list).
CompletionDecision decideCompletion(const CaretPlace &caret, const QStringList &insert,
                                    const QStringList &display);

// The object of a script line whose members the main program is asked for:
// from the line's last "WINQUMA" on, a chain of names each followed by '.',
// and the last of them (upper case). Nothing when the line is no such chain.
// `names` receives each name as it is taken.
std::optional<QString> scriptObjectName(const QString &line, QStringList *names = nullptr);

// The main program's answer to a member request: "OBJECTITEMS=" + display
// lines + " OBJECTINSERT=" + insert lines. Nothing for another message or
// an answer without "OBJECTINSERT=".
struct MemberLists {
    QStringList display;
    QStringList insert;
};
std::optional<MemberLists> parseMemberReply(const QString &message);

// The parameter text of a member's display entry: what follows its second
// "\column{}", without leading blanks (empty when it has fewer than two).
QString objectPropertyParameter(const QString &displayEntry);

} // namespace editor
