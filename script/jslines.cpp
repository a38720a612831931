#include "script/jslines.h"

#include <QtQml/QJSEngine>

#include <vector>

namespace script {

namespace {

enum class Tok { None, Name, Number, String, Template, Regex, Punct };

// A level of braces: a block (statements, marks after ';'), a switch's
// braces (marks after ';', none after its '{'), anything else (object
// literal, class body: no marks), or the expression of a template's "${".
struct Frame {
    enum Kind { Block, Switch, Other, TemplateExpr } kind = Block;
    enum Paren : char { Plain, OfSwitch, OfFunction };
    std::vector<Paren> parens; // '(' or '[' open here
    int doBodies = 0;          // do statements here whose while is still due
};

bool nameStart(QChar c)
{
    return c.isLetter() || c == u'_' || c == u'$' || c == u'\\' || c.unicode() > 0x7F;
}

bool namePart(QChar c) { return nameStart(c) || c.isDigit(); }

bool isLineEnd(QChar c)
{
    return c == u'\n' || c == u'\r' || c.unicode() == 0x2028 || c.unicode() == 0x2029;
}

// Names after which a '/' begins a regular expression, not a division.
bool beforeExpression(QStringView name)
{
    for (const char16_t *k : {u"return", u"typeof", u"instanceof", u"in", u"of", u"new", u"delete",
                              u"void", u"throw", u"case", u"do", u"else", u"yield", u"await"})
        if (name == QStringView(k))
            return true;
    return false;
}

class Marker {
public:
    explicit Marker(const QString &t) : text(t) { out.reserve(t.size() + t.size() / 4); }

    // The marked text, or the text as it is where its braces or brackets do
    // not pair up (a reading that lost its place marks nothing).
    QString run()
    {
        frames.push_back({});
        pending = 0;
        marking = true;
        while (at < text.size()) {
            if (!step())
                return text;
        }
        if (frames.size() != 1 || !frames.back().parens.empty())
            return text;
        out += QStringView(text).mid(copied);
        return out;
    }

private:
    QChar peek(qsizetype ahead = 0) const
    {
        return at + ahead < text.size() ? text[at + ahead] : QChar();
    }

    // Moves past one character, counting lines (CR LF once).
    void advance()
    {
        const QChar c = text[at++];
        if (c == u'\r' && peek() == u'\n')
            return;
        if (isLineEnd(c))
            ++line;
    }

    // A token begins on `startLine`: a pending mark goes in front
    // of it unless the token must not follow a statement of its own.
    void token(Tok kind, int startLine, QStringView t = {})
    {
        if (marking) {
            marking = false;
            const bool mark =
                (afterBrace ? kind == Tok::Name || kind == Tok::Number
                            : kind != Tok::String && kind != Tok::Template) &&
                !(kind == Tok::Name && (t == u"else" || t == u"catch" || t == u"finally" ||
                                        t == u"in" || t == u"instanceof" || t == u"of" ||
                                        (t == u"while" && frames.back().doBodies > 0))) &&
                !(kind == Tok::Punct && t == u"}");
            if (mark) {
                out += QStringView(text).mid(copied, pending - copied);
                // A function's marks write through a local name of the
                // marks' array: a global's name costs a look-up each time.
                if (functionBody)
                    out += QLatin1String("var ") + QLatin1String(kMarkName) + u'=' +
                           QLatin1String(kLineVariable) + u';';
                out += QLatin1String(kMarkName) + QLatin1String("[0]=") +
                       QString::number(startLine) + u';';
                copied = pending;
            }
            functionBody = false;
        }
        if (kind == Tok::Name && t == u"function")
            functionNext = true;
        // The while of a do-while ends the do's body.
        if (kind == Tok::Name && t == u"do")
            ++frames.back().doBodies;
        else if (kind == Tok::Name && t == u"while" && frames.back().doBodies > 0)
            --frames.back().doBodies;
        prev = kind;
        prevText = t;
    }

    // A mark is due in front of the next token; behind a block's '}' only
    // in front of a name or a number (what follows a function expression's
    // body may continue its expression).
    void markNext(bool behindBrace = false)
    {
        marking = true;
        afterBrace = behindBrace;
        pending = at;
        functionBody = false;
    }

    bool regexAllowed() const
    {
        switch (prev) {
        case Tok::None:
            return true;
        case Tok::Name:
            return beforeExpression(prevText);
        case Tok::Punct:
            if (prevText == u")" || prevText == u"]" || prevText == u"++" || prevText == u"--")
                return false;
            if (prevText == u"}")
                return closedBlock;
            return true;
        default:
            return false;
        }
    }

    // Scans a template's text from `at` (behind '`' or behind the '}' of a
    // "${"): to its closing '`', or into a "${" (a frame of its own).
    void templateText()
    {
        while (at < text.size()) {
            const QChar c = peek();
            if (c == u'\\') {
                advance();
                if (at < text.size())
                    advance();
                continue;
            }
            if (c == u'`') {
                advance();
                prev = Tok::Template;
                prevText = {};
                return;
            }
            if (c == u'$' && peek(1) == u'{') {
                advance();
                advance();
                frames.push_back({Frame::TemplateExpr, {}, 0});
                prev = Tok::Punct;
                prevText = u"${";
                return;
            }
            advance();
        }
    }

    bool step()
    {
        const QChar c = peek();
        if (c.isSpace() || isLineEnd(c) || c.unicode() == 0xFEFF) {
            advance();
            return true;
        }
        const qsizetype start = at;
        const int startLine = line;
        // Comments.
        if (c == u'/' && peek(1) == u'/') {
            while (at < text.size() && !isLineEnd(peek()))
                advance();
            return true;
        }
        if (c == u'/' && peek(1) == u'*') {
            advance();
            advance();
            while (at < text.size() && !(peek() == u'*' && peek(1) == u'/'))
                advance();
            if (at < text.size()) {
                advance();
                advance();
            }
            return true;
        }
        if (c == u'"' || c == u'\'') {
            advance();
            while (at < text.size() && peek() != c) {
                if (peek() == u'\\')
                    advance();
                else if (isLineEnd(peek()))
                    break; // not closed on its line: the engine will say so
                if (at < text.size())
                    advance();
            }
            if (at < text.size() && peek() == c)
                advance();
            token(Tok::String, startLine);
            return true;
        }
        if (c == u'`') {
            token(Tok::Template, startLine);
            advance();
            templateText();
            return true;
        }
        if (c.isDigit() || (c == u'.' && peek(1).isDigit())) {
            while (at < text.size() && (namePart(peek()) || peek() == u'.'))
                advance();
            token(Tok::Number, startLine);
            return true;
        }
        if (nameStart(c)) {
            while (at < text.size() && namePart(peek()))
                advance();
            token(Tok::Name, startLine, QStringView(text).mid(start, at - start));
            return true;
        }
        if (c == u'/' && regexAllowed()) {
            advance();
            bool inClass = false;
            while (at < text.size() && !isLineEnd(peek())) {
                const QChar r = peek();
                if (r == u'\\') {
                    advance();
                    if (at < text.size() && !isLineEnd(peek()))
                        advance();
                    continue;
                }
                advance();
                if (r == u'[')
                    inClass = true;
                else if (r == u']')
                    inClass = false;
                else if (r == u'/' && !inClass)
                    break;
            }
            while (at < text.size() && namePart(peek())) // flags
                advance();
            token(Tok::Regex, startLine);
            return true;
        }
        // Punctuators: only those the marks depend on are told apart.
        const QStringView two = QStringView(text).mid(start, 2);
        if (two == u"=>" || two == u"++" || two == u"--") {
            token(Tok::Punct, startLine, two);
            advance();
            advance();
            return true;
        }
        const Tok before = prev; // the token in front of this one
        const QStringView beforeText = prevText;
        token(Tok::Punct, startLine, QStringView(text).mid(start, 1));
        advance();
        Frame &f = frames.back();
        switch (c.unicode()) {
        case u'(':
            f.parens.push_back(before == Tok::Name && beforeText == u"switch" ? Frame::OfSwitch
                               : functionNext                                 ? Frame::OfFunction
                                                                              : Frame::Plain);
            functionNext = false;
            break;
        case u'[':
            f.parens.push_back(Frame::Plain);
            break;
        case u')':
        case u']':
            if (f.parens.empty())
                return false;
            closedSwitch = f.parens.back() == Frame::OfSwitch;
            closedFunction = f.parens.back() == Frame::OfFunction;
            f.parens.pop_back();
            break;
        case u'{': {
            Frame::Kind kind = Frame::Other;
            if (before == Tok::None ||
                (before == Tok::Punct && (beforeText == u";" || beforeText == u"{" ||
                                          beforeText == u"}" || beforeText == u"=>")) ||
                (before == Tok::Name && (beforeText == u"else" || beforeText == u"do" ||
                                         beforeText == u"try" || beforeText == u"finally")))
                kind = Frame::Block;
            else if (before == Tok::Punct && beforeText == u")")
                kind = closedSwitch ? Frame::Switch : Frame::Block;
            // (A '{' inside parentheses or brackets opens an expression.)
            if (!f.parens.empty() && kind != Frame::Switch && beforeText != u")" &&
                beforeText != u"=>")
                kind = Frame::Other;
            frames.push_back({kind, {}, 0});
            if (kind == Frame::Block) {
                markNext();
                functionBody = (before == Tok::Punct && beforeText == u"=>") ||
                               (before == Tok::Punct && beforeText == u")" && closedFunction);
            }
            break;
        }
        case u'}': {
            if (frames.size() < 2 || !f.parens.empty())
                return false;
            const Frame::Kind kind = f.kind;
            frames.pop_back();
            closedBlock = kind == Frame::Block || kind == Frame::Switch;
            if (kind == Frame::TemplateExpr)
                templateText();
            else if (closedBlock && frames.back().kind != Frame::Other &&
                     frames.back().kind != Frame::TemplateExpr && frames.back().parens.empty())
                markNext(true);
            break;
        }
        case u';':
            if ((f.kind == Frame::Block || f.kind == Frame::Switch) && f.parens.empty())
                markNext();
            break;
        default:
            break;
        }
        return true;
    }

    const QString &text;
    QString out;
    qsizetype at = 0;
    qsizetype copied = 0;
    qsizetype pending = 0;
    bool marking = false;
    bool afterBrace = false;
    int line = 1;
    std::vector<Frame> frames;
    Tok prev = Tok::None;
    QStringView prevText;
    bool closedSwitch = false; // the last ')' closed a switch's '('
    bool closedFunction = false; // the last ')' closed a function's parameters
    bool functionNext = false;   // "function" read, its parameters not yet
    bool functionBody = false;   // the pending mark is the first of a function's body
    bool closedBlock = true;   // the last '}' closed a block
};

} // namespace

QString markLines(const QString &text) { return Marker(text).run(); }

void setUpLines(QJSEngine &engine)
{
    QJSValue lines = engine.newArray(1);
    lines.setProperty(0, 0);
    engine.globalObject().setProperty(QLatin1String(kLineVariable), lines);
    engine.globalObject().setProperty(QLatin1String(kMarkName), lines);
}

int lastLine(QJSEngine &engine)
{
    return engine.globalObject().property(QLatin1String(kLineVariable)).property(0).toInt();
}

} // namespace script
