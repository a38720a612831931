#include "programs/editor/tokens.h"

#include <QtCore/QSet>

namespace editor {

namespace {

bool isLetter(QChar c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool isDigit(QChar c) { return c >= '0' && c <= '9'; }
bool isWordStart(QChar c) { return isLetter(c) || c == '_'; }
bool isBlank(QChar c) { return c.unicode() >= 1 && c.unicode() <= 32; }

// Scans a line token by token; the first character of each token chooses a
// rule of the caller, which returns the token's end.
template <typename Rule>
std::vector<Token> scanWith(QStringView line, Rule rule)
{
    std::vector<Token> tokens;
    int i = 0;
    const int n = int(line.size());
    while (i < n && line[i] != QChar(0)) {
        Token t{.start = i};
        int end = i + 1;
        if (isBlank(line[i])) {
            while (end < n && isBlank(line[end]))
                ++end;
            t.kind = TokenKind::Space;
        } else {
            end = rule(i, t.kind);
        }
        t.length = end - i;
        tokens.push_back(t);
        i = end;
    }
    return tokens;
}

// A double-quoted string up to and including the next quote, or to the end
// of the line.
int stringEnd(QStringView line, int i)
{
    const qsizetype close = line.indexOf(QLatin1Char('"'), i + 1);
    return close < 0 ? int(line.size()) : int(close) + 1;
}

// The procedure language's number: digits; a '.' (unless another follows)
// or an exponent letter make it a float; a sign only right after the
// exponent letter of a float.
int procedureNumberEnd(QStringView line, int i, TokenKind &kind)
{
    kind = TokenKind::Number;
    const int n = int(line.size());
    int j = i + 1;
    while (j < n) {
        const QChar c = line[j];
        if (isDigit(c)) {
            ++j;
        } else if (c == '.') {
            if (j + 1 < n && line[j + 1] == '.')
                break;
            kind = TokenKind::Float;
            ++j;
        } else if (c == 'E' || c == 'e') {
            kind = TokenKind::Float;
            ++j;
        } else if ((c == '+' || c == '-') && kind == TokenKind::Float &&
                   (line[j - 1] == 'E' || line[j - 1] == 'e')) {
            ++j;
        } else {
            break;
        }
    }
    return j;
}

// A script language's number: decimal digits with a fraction and an
// exponent, or the language's hex form.
int scriptNumberEnd(QStringView line, int i)
{
    const int n = int(line.size());
    int j = i;
    auto digits = [&] {
        while (j < n && isDigit(line[j]))
            ++j;
    };
    digits();
    if (j < n && line[j] == '.') {
        ++j;
        digits();
    }
    if (j > i && j < n && (line[j] == 'E' || line[j] == 'e')) {
        int k = j + 1;
        if (k < n && (line[k] == '+' || line[k] == '-'))
            ++k;
        if (k < n && isDigit(line[k])) {
            j = k;
            digits();
        }
    }
    return std::max(j, i + 1);
}

int hexEnd(QStringView line, int j)
{
    while (j < line.size() && (isDigit(line[j]) || (line[j] >= 'A' && line[j] <= 'F') ||
                               (line[j] >= 'a' && line[j] <= 'f')))
        ++j;
    return j;
}

const QSet<QString> &vbKeywords()
{
    static const QSet<QString> words = [] {
        QSet<QString> s;
        for (const char *w :
             {"AND",     "AS",       "BOOLEAN", "BYREF",   "BYTE",     "BYVAL",    "CALL",
              "CASE",    "CLASS",    "CONST",   "CURRENCY", "DIM",     "DO",       "DOUBLE",
              "EACH",    "ELSE",     "ELSEIF",  "EMPTY",   "END",      "EQV",      "ERASE",
              "ERROR",   "EXIT",     "EXPLICIT", "FALSE",  "FOR",      "FUNCTION", "GET",
              "GOTO",    "IF",       "IMP",     "IN",      "INTEGER",  "IS",       "LET",
              "LIKE",    "LONG",     "LOOP",    "ME",      "MOD",      "NEW",      "NEXT",
              "NOT",     "NOTHING",  "NULL",    "ON",      "OPTION",   "OR",       "PRESERVE",
              "PRIVATE", "PROPERTY", "PUBLIC",  "REDIM",   "RESUME",   "SELECT",   "SET",
              "SINGLE",  "STATIC",   "STEP",    "STOP",    "STRING",   "SUB",      "THEN",
              "TO",      "TRUE",     "UNTIL",   "VARIANT", "WEND",     "WHILE",    "WITH",
              "XOR"})
            s.insert(QString::fromLatin1(w));
        return s;
    }();
    return words;
}

const QSet<QString> &jsKeywords()
{
    static const QSet<QString> words = [] {
        QSet<QString> s;
        for (const char *w :
             {"break",  "case",     "catch",  "class",      "const",  "continue", "debugger",
              "default", "delete",  "do",     "else",       "enum",   "export",   "extends",
              "false",  "finally",  "for",    "function",   "if",     "import",   "in",
              "instanceof", "let",  "new",    "null",       "return", "super",    "switch",
              "this",   "throw",    "true",   "try",        "typeof", "undefined", "var",
              "void",   "while",    "with",   "yield"})
            s.insert(QString::fromLatin1(w));
        return s;
    }();
    return words;
}

} // namespace

void ProcedureScanner::setKeywords(const QStringList &list)
{
    keywords.clear();
    for (const QString &k : list)
        if (!k.isEmpty())
            keywords.insert(k.toUpper(), true);
}

std::vector<Token> ProcedureScanner::scan(QStringView line) const
{
    const int n = int(line.size());
    return scanWith(line, [&](int i, TokenKind &kind) -> int {
        const QChar c = line[i];
        if (c == '"') {
            kind = TokenKind::String;
            return stringEnd(line, i);
        }
        if (c == '#' || c == ':') {
            kind = c == '#' ? TokenKind::Comment : TokenKind::Label;
            return n;
        }
        if (c == '$') {
            int j = i + 1;
            while (j < n && (isLetter(line[j]) || isDigit(line[j]) || line[j] == '_'))
                ++j;
            kind = TokenKind::Value;
            return j;
        }
        if (isDigit(c))
            return procedureNumberEnd(line, i, kind);
        if (isWordStart(c)) {
            int compared = i;
            while (compared < n && isWordStart(line[compared]))
                ++compared;
            int j = compared;
            while (j < n && (isWordStart(line[j]) || isDigit(line[j])))
                ++j;
            const QString word = line.mid(i, compared - i).toString().toUpper();
            if (word == QLatin1String("VARIABLES"))
                kind = TokenKind::VariablesIdent;
            else
                kind = keywords.contains(word) ? TokenKind::Keyword : TokenKind::Identifier;
            return j;
        }
        kind = TokenKind::Symbol;
        return i + 1;
    });
}

MenuScanner::MenuScanner(const QStringList &vocabulary)
{
    for (const QString &entry : vocabulary) {
        const QString key = entry.toUpper();
        if (!words.contains(key))
            words.insert(key, key.contains(QLatin1String("_S")) ? TokenKind::Keyword
                                                                : TokenKind::InternalCommand);
    }
}

std::vector<Token> MenuScanner::scan(QStringView line) const
{
    const int n = int(line.size());
    return scanWith(line, [&](int i, TokenKind &kind) -> int {
        const QChar c = line[i];
        if (c == '"') {
            kind = TokenKind::String;
            return stringEnd(line, i);
        }
        if (isWordStart(c)) {
            int j = i;
            while (j < n && isWordStart(line[j]))
                ++j;
            kind = words.value(line.mid(i, j - i).toString().toUpper(), TokenKind::Identifier);
            return j;
        }
        kind = TokenKind::Symbol;
        return i + 1;
    });
}

std::vector<Token> scanVBScript(QStringView line)
{
    const int n = int(line.size());
    return scanWith(line, [&](int i, TokenKind &kind) -> int {
        const QChar c = line[i];
        if (c == '\'') {
            kind = TokenKind::Comment;
            return n;
        }
        if (c == '"') {
            // "" stands for one quote inside the string.
            kind = TokenKind::String;
            int j = i + 1;
            while (j < n) {
                if (line[j] == '"') {
                    if (j + 1 < n && line[j + 1] == '"') {
                        j += 2;
                        continue;
                    }
                    return j + 1;
                }
                ++j;
            }
            return n;
        }
        if (isDigit(c) || (c == '.' && i + 1 < n && isDigit(line[i + 1]))) {
            kind = TokenKind::Number;
            return scriptNumberEnd(line, i);
        }
        if (c == '&' && i + 1 < n && (line[i + 1] == 'H' || line[i + 1] == 'h')) {
            kind = TokenKind::Number;
            int j = hexEnd(line, i + 2);
            return j < n && line[j] == '&' ? j + 1 : j;
        }
        if (isWordStart(c)) {
            int j = i;
            while (j < n && (isWordStart(line[j]) || isDigit(line[j])))
                ++j;
            const QString word = line.mid(i, j - i).toString().toUpper();
            if (word == QLatin1String("REM")) {
                kind = TokenKind::Comment;
                return n;
            }
            kind = vbKeywords().contains(word) ? TokenKind::Keyword : TokenKind::Identifier;
            return j;
        }
        kind = TokenKind::Symbol;
        return i + 1;
    });
}

std::vector<Token> scanJScript(QStringView line, bool &inComment)
{
    const int n = int(line.size());
    bool comment = inComment;
    auto blockEnd = [&](int from) -> int {
        const qsizetype close = line.indexOf(QLatin1String("*/"), from);
        comment = close < 0;
        return close < 0 ? n : int(close) + 2;
    };
    std::vector<Token> tokens;
    int start = 0;
    if (comment) {
        start = blockEnd(0);
        tokens.push_back(Token{.start = 0, .length = start, .kind = TokenKind::Comment});
    }
    const std::vector<Token> rest = scanWith(line.mid(start), [&](int i, TokenKind &kind) -> int {
        const QStringView l = line.mid(start);
        const int m = int(l.size());
        const QChar c = l[i];
        if (c == '/' && i + 1 < m && (l[i + 1] == '/' || l[i + 1] == '*')) {
            kind = TokenKind::Comment;
            return l[i + 1] == '/' ? m : blockEnd(start + i + 2) - start;
        }
        if (c == '"' || c == '\'') {
            kind = TokenKind::String;
            int j = i + 1;
            while (j < m && l[j] != c)
                j += l[j] == '\\' ? 2 : 1;
            return std::min(j + 1, m);
        }
        if (c == '0' && i + 1 < m && (l[i + 1] == 'x' || l[i + 1] == 'X')) {
            kind = TokenKind::Number;
            return hexEnd(l, i + 2);
        }
        if (isDigit(c) || (c == '.' && i + 1 < m && isDigit(l[i + 1]))) {
            kind = TokenKind::Number;
            return scriptNumberEnd(l, i);
        }
        if (isWordStart(c) || c == '$') {
            int j = i;
            while (j < m && (isWordStart(l[j]) || isDigit(l[j]) || l[j] == '$'))
                ++j;
            kind = jsKeywords().contains(l.mid(i, j - i).toString()) ? TokenKind::Keyword
                                                                      : TokenKind::Identifier;
            return j;
        }
        kind = TokenKind::Symbol;
        return i + 1;
    });
    for (Token t : rest) {
        t.start += start;
        tokens.push_back(t);
    }
    inComment = comment;
    return tokens;
}

} // namespace editor
