#pragma once
// The tokenisers behind the editor's highlighters: pure functions from one
// line of text to its tokens, without any window. Every line is scanned on its
// own; only a JScript block comment carries over to the next line.
#include <QtCore/QHash>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <vector>

namespace editor {

enum class TokenKind : unsigned char {
    Space,
    Comment,        // '#' to the end of a procedure line; script comments
    Number,
    Float,
    Value,          // a '$' variable of a procedure
    Identifier,     // a word that is no keyword
    Symbol,         // any other character (drawn as an identifier)
    Keyword,        // a procedure command, a menu key, a script keyword
    String,
    Label,          // ':' to the end of a procedure line
    VariablesIdent, // the word "Variables" of a procedure
    InternalCommand // a command word of a menu definition
};

struct Token {
    int start = 0;
    int length = 0;
    TokenKind kind = TokenKind::Space;
    bool operator==(const Token &) const = default;
};

// Procedure files. Keywords are the commands of the command list; a word's
// letters and '_' before its first digit are compared with them without
// regard to case, so "START2" is a keyword when START is one, and a command
// containing a digit never matches.
class ProcedureScanner {
public:
    void setKeywords(const QStringList &keywords);
    std::vector<Token> scan(QStringView line) const;

private:
    QHash<QString, bool> keywords; // upper case
};

// Menu and button definition files: the vocabulary is searched in its order
// and the first entry equal to a word (letters and '_', without regard to
// case) decides: an entry containing "_S" is a menu key (Keyword), any other
// a command word (InternalCommand).
class MenuScanner {
public:
    explicit MenuScanner(const QStringList &vocabulary);
    std::vector<Token> scan(QStringView line) const;

private:
    QHash<QString, TokenKind> words; // upper case, the first entry of each
};

// VBScript: ' and Rem comments, "" inside strings, &H numbers.
std::vector<Token> scanVBScript(QStringView line);
// JScript: // and /* */ comments, strings in either quote with backslash
// escapes. `inComment` says whether the line starts inside a block comment
// and on return whether the next one does.
std::vector<Token> scanJScript(QStringView line, bool &inComment);

} // namespace editor
