#include "programs/editor/highlighter.h"

#include "programs/editor/vocabulary.h"

namespace editor {

QTextCharFormat tokenFormat(Mode mode, TokenKind kind)
{
    QTextCharFormat f;
    auto bold = [&f] { f.setFontWeight(QFont::Bold); };
    const bool script = mode == Mode::VBScript || mode == Mode::JScript;
    switch (kind) {
    case TokenKind::Comment:
        f.setFontItalic(true);
        f.setForeground(script ? QColor(0, 128, 0) : QColor(128, 128, 128));
        break;
    case TokenKind::Number:
        f.setForeground(script ? QColor(255, 0, 0) : QColor(0, 0, 255));
        break;
    case TokenKind::Float:
        f.setForeground(QColor(255, 0, 0));
        break;
    case TokenKind::Value:
        f.setForeground(QColor(0, 128, 0));
        break;
    case TokenKind::Keyword:
        bold();
        break;
    case TokenKind::String:
        f.setForeground(QColor(0, 0, 255));
        break;
    case TokenKind::Label:
        bold();
        f.setForeground(QColor(128, 0, 0));
        break;
    case TokenKind::VariablesIdent:
        bold();
        f.setBackground(QColor(192, 192, 192));
        break;
    case TokenKind::InternalCommand:
        f.setForeground(QColor(255, 0, 0));
        break;
    case TokenKind::Space:
    case TokenKind::Identifier:
    case TokenKind::Symbol:
        break;
    }
    return f;
}

Highlighter::Highlighter(QTextDocument *document)
    : QSyntaxHighlighter(document), menu(menuVocabulary())
{
}

void Highlighter::setMode(Mode m)
{
    mode = m;
    rehighlight();
}

void Highlighter::setKeywords(const QStringList &keywords)
{
    procedure.setKeywords(keywords);
    if (mode == Mode::Batch)
        rehighlight();
}

void Highlighter::highlightBlock(const QString &text)
{
    std::vector<Token> tokens;
    switch (mode) {
    case Mode::Batch:
        tokens = procedure.scan(text);
        break;
    case Mode::Menu:
        tokens = menu.scan(text);
        break;
    case Mode::VBScript:
        tokens = scanVBScript(text);
        break;
    case Mode::JScript: {
        bool inComment = previousBlockState() == 1;
        tokens = scanJScript(text, inComment);
        setCurrentBlockState(inComment ? 1 : 0);
        break;
    }
    case Mode::Text:
        return;
    }
    for (const Token &t : tokens)
        if (t.kind != TokenKind::Space && t.kind != TokenKind::Identifier &&
            t.kind != TokenKind::Symbol)
            setFormat(t.start, t.length, tokenFormat(mode, t.kind));
}

} // namespace editor
