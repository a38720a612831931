#pragma once
// The text control's highlighter: the tokens of the mode's tokeniser
// (tokens.h) drawn with the styles of their kind. Text files get none.
#include "programs/editor/tokens.h"

#include <QtGui/QSyntaxHighlighter>
#include <QtGui/QTextCharFormat>

#include <optional>

namespace editor {

// The five kinds of file, which decide highlighter, completion and commands.
enum class Mode { Batch = 0, Menu = 1, Text = 2, VBScript = 3, JScript = 4 };

// The style of a token kind in a mode (its colour, weight, slant, background).
QTextCharFormat tokenFormat(Mode mode, TokenKind kind);

class Highlighter : public QSyntaxHighlighter {
    Q_OBJECT
public:
    explicit Highlighter(QTextDocument *document);
    // Switches the tokeniser; the whole text is coloured again.
    void setMode(Mode mode);
    void setKeywords(const QStringList &keywords);

protected:
    void highlightBlock(const QString &text) override;

private:
    Mode mode = Mode::Text;
    ProcedureScanner procedure;
    MenuScanner menu;
};

} // namespace editor
