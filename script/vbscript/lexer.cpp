#include "script/vbscript/lexer.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>
#include <unordered_map>
#include <utility>

#include "base/datetime.h"
#include "script/vbscript/errors.h"
#include "script/vbscript/memory.h"

namespace vb {

namespace {

const std::unordered_map<String, Kw> &keywords()
{
    static const std::unordered_map<String, Kw> table = {
        {u"and", Kw::And},
        {u"byref", Kw::ByRef},
        {u"byval", Kw::ByVal},
        {u"call", Kw::Call},
        {u"case", Kw::Case},
        {u"class", Kw::Class},
        {u"const", Kw::Const},
        {u"dim", Kw::Dim},
        {u"do", Kw::Do},
        {u"each", Kw::Each},
        {u"else", Kw::Else},
        {u"elseif", Kw::ElseIf},
        {u"empty", Kw::Empty},
        {u"end", Kw::End},
        {u"eqv", Kw::Eqv},
        {u"erase", Kw::Erase},
        {u"exit", Kw::Exit},
        {u"false", Kw::False},
        {u"for", Kw::For},
        {u"function", Kw::Function},
        {u"if", Kw::If},
        {u"imp", Kw::Imp},
        {u"in", Kw::In},
        {u"is", Kw::Is},
        {u"loop", Kw::Loop},
        {u"mod", Kw::Mod},
        {u"new", Kw::New},
        {u"next", Kw::Next},
        {u"not", Kw::Not},
        {u"nothing", Kw::Nothing},
        {u"null", Kw::Null},
        {u"on", Kw::On},
        {u"option", Kw::Option},
        {u"or", Kw::Or},
        {u"preserve", Kw::Preserve},
        {u"private", Kw::Private},
        {u"public", Kw::Public},
        {u"redim", Kw::ReDim},
        {u"select", Kw::Select},
        {u"set", Kw::Set},
        {u"sub", Kw::Sub},
        {u"then", Kw::Then},
        {u"to", Kw::To},
        {u"true", Kw::True},
        {u"until", Kw::Until},
        {u"wend", Kw::Wend},
        {u"while", Kw::While},
        {u"with", Kw::With},
        {u"xor", Kw::Xor},
    };
    return table;
}

bool isLetter(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }
bool isDigit(char16_t c) { return c >= u'0' && c <= u'9'; }
bool isBlank(char16_t c) { return c == u' ' || c == u'\t' || c == 0xA0; }

[[noreturn]] void fail(int number, int line)
{
    throw CompileError{number, line, errorText(number)};
}

// An integer literal's type: Integer up to 32767, Long up to 2147483647,
// Double beyond.
Variant integerLiteral(double v)
{
    if (v <= 32767)
        return Variant::integer(int16_t(v));
    if (v <= 2147483647.0)
        return Variant::lng(int32_t(v));
    return Variant::dbl(v);
}

class Lexer {
public:
    explicit Lexer(const String &s) : src(s) {}

    Tokens run()
    {
        // Most scripts have about one token in four characters: room for that
        // many at once, inside the budget.
        needMemory((src.size() / 4 + 16) * sizeof(Token));
        out.reserve(src.size() / 4 + 16);
        tokens.account();
        bool space = false;
        size_t nextCheck = kCheckEvery;
        while (i < src.size()) {
            if (i >= nextCheck) { // a long text is read inside the script's time-out
                nextCheck = i + kCheckEvery;
                if (abortRequested())
                    throw VbAbort{line};
            }
            const char16_t c = src[i];
            if (isBlank(c)) {
                ++i;
                space = true;
                continue;
            }
            if (c == u'_' && continuation()) {
                space = true;
                continue;
            }
            if (c == u'\'') {
                skipComment();
                continue;
            }
            Token t;
            t.line = line;
            t.spaceBefore = space;
            space = false;
            if (c == u'\r' || c == u'\n') {
                if (c == u'\r' && i + 1 < src.size() && src[i + 1] == u'\n')
                    ++i;
                ++i;
                t.kind = Tok::NewLine;
                if (out.size() == out.capacity())
                    reserveMore();
                out.push_back(t);
                ++line;
                continue;
            }
            if (isLetter(c) || c == u'[') {
                name(t);
                if (t.kind == Tok::Name && tokens.names[t.index].lower == u"rem") {
                    skipComment();
                    continue;
                }
            } else if (isDigit(c) || (c == u'.' && i + 1 < src.size() && isDigit(src[i + 1]) &&
                                      !afterOperand())) {
                number(t);
            } else if (c == u'"') {
                text(t);
            } else if (c == u'#') {
                dateLiteral(t);
            } else if (c == u'&' && i + 1 < src.size() &&
                       (src[i + 1] == u'h' || src[i + 1] == u'H' || src[i + 1] == u'o' ||
                        src[i + 1] == u'O') &&
                       i + 2 < src.size() && isRadixDigit(src[i + 2], src[i + 1])) {
                radixNumber(t);
            } else {
                punctuation(t);
            }
            if (out.size() == out.capacity())
                reserveMore();
            out.push_back(std::move(t));
        }
        Token end;
        end.kind = Tok::End;
        end.line = line;
        if (out.size() == out.capacity())
            reserveMore();
        out.push_back(std::move(end));
        tokens.account();
        return std::move(tokens);
    }

private:
    static constexpr size_t kCheckEvery = 1u << 16; // characters between two looks at a stop

    // Room for more tokens, counted against the budget before it is taken.
    void reserveMore()
    {
        const size_t more = std::max<size_t>(out.capacity(), 1024);
        needMemory((out.capacity() + more) * sizeof(Token));
        out.reserve(out.capacity() + more);
        tokens.account();
    }

    // The entry of a literal's value.
    uint32_t literal(Variant v)
    {
        if (tokens.values.size() == tokens.values.capacity()) {
            needMemory((tokens.values.capacity() * 2 + 16) * sizeof(Variant));
            tokens.values.reserve(tokens.values.capacity() * 2 + 16);
            tokens.account();
        }
        tokens.values.push_back(std::move(v));
        return uint32_t(tokens.values.size() - 1);
    }

    // The entry of a name (src[b, e)) in the names table, made when new.
    uint32_t nameEntry(size_t b, size_t e)
    {
        key.clear();
        bool ascii = true;
        for (size_t k = b; k < e; ++k) {
            const char16_t c = src[k];
            ascii = ascii && c < 0x80;
            key.push_back(c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c);
        }
        if (!ascii)
            key = lower(src.substr(b, e - b));
        auto it = nameIndex.find(key);
        if (it != nameIndex.end())
            return it->second;
        const auto entry = uint32_t(tokens.names.size());
        needMemory((e - b + key.size()) * sizeof(char16_t) * 2 + 64);
        nameIndex.emplace(key, entry);
        tokens.names.push_back({src.substr(b, e - b), key});
        return entry;
    }

    // " _" at the end of a line joins it with the next.
    bool continuation()
    {
        size_t j = i + 1;
        while (j < src.size() && isBlank(src[j]))
            ++j;
        if (j < src.size() && src[j] != u'\r' && src[j] != u'\n')
            return false;
        // After a name character the '_' belongs to the name.
        if (i > 0 && (isLetter(src[i - 1]) || isDigit(src[i - 1]) || src[i - 1] == u'_' ||
                      src[i - 1] == u']'))
            return false;
        if (j < src.size() && src[j] == u'\r' && j + 1 < src.size() && src[j + 1] == u'\n')
            ++j;
        i = j + 1;
        ++line;
        return true;
    }

    void skipComment()
    {
        while (i < src.size() && src[i] != u'\r' && src[i] != u'\n')
            ++i;
    }

    bool afterOperand() const
    {
        if (out.empty())
            return false;
        const Token &p = out.back();
        return p.kind == Tok::Name || p.kind == Tok::RParen;
    }

    void name(Token &t)
    {
        if (src[i] == u'[') {
            const size_t close = src.find(u']', i);
            if (close == String::npos)
                fail(err::InvalidCharacter, line);
            t.index = nameEntry(i + 1, close);
            i = close + 1;
            t.kind = Tok::Name;
            return;
        }
        const size_t b = i;
        while (i < src.size() && (isLetter(src[i]) || isDigit(src[i]) || src[i] == u'_'))
            ++i;
        t.index = nameEntry(b, i);
        const auto &kw = keywords();
        // A name right after '.' is a member name even when it is a keyword.
        const bool member = !out.empty() && out.back().kind == Tok::Dot;
        auto it = kw.find(tokens.names[t.index].lower);
        if (it != kw.end() && !member) {
            t.kind = Tok::Keyword;
            t.kw = it->second;
        } else {
            t.kind = Tok::Name;
        }
    }

    void number(Token &t)
    {
        const size_t b = i;
        bool real = false;
        while (i < src.size() && isDigit(src[i]))
            ++i;
        if (i < src.size() && src[i] == u'.') {
            real = true;
            ++i;
            while (i < src.size() && isDigit(src[i]))
                ++i;
        }
        if (i < src.size() && (src[i] == u'e' || src[i] == u'E')) {
            size_t j = i + 1;
            if (j < src.size() && (src[j] == u'+' || src[j] == u'-'))
                ++j;
            if (j < src.size() && isDigit(src[j])) {
                real = true;
                i = j;
                while (i < src.size() && isDigit(src[i]))
                    ++i;
            }
        }
        std::string ascii;
        for (size_t k = b; k < i; ++k)
            ascii.push_back(char(src[k]));
        double v = 0;
        const auto r = std::from_chars(ascii.data(), ascii.data() + ascii.size(), v);
        if (r.ec == std::errc::result_out_of_range)
            // Beyond Double: 0 below its range, and above it a value that
            // fails with Overflow where the script uses it.
            v = ascii.find("e-") != std::string::npos || ascii.find("E-") != std::string::npos
                    ? 0.0
                    : HUGE_VAL;
        else if (r.ec != std::errc())
            fail(err::Syntax, line);
        t.kind = Tok::Number;
        t.index = literal(real ? Variant::dbl(v) : integerLiteral(v));
    }

    static bool isRadixDigit(char16_t c, char16_t radix)
    {
        if (radix == u'o' || radix == u'O')
            return c >= u'0' && c <= u'7';
        return isDigit(c) || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
    }

    // &H and &O literals: up to four hex digits are an Integer (&HFFFF is
    // -1), more a Long. With the mark '&' the digits are read as 32 bits
    // (&HFFFF& is 65535, &HFFFFFFFF& is -1), and the value is an Integer
    // where one holds it (&H10& and &HFFFFFFFF& are Integers), else a Long.
    void radixNumber(Token &t)
    {
        const char16_t radix = src[i + 1];
        const size_t b = i;
        i += 2;
        while (i < src.size() && isRadixDigit(src[i], radix))
            ++i;
        const bool longMark = i < src.size() && src[i] == u'&';
        if (longMark)
            ++i;
        double v;
        String digits = src.substr(b + 2, i - b - 2);
        if (longMark) {
            digits.pop_back();
            uint64_t bits = 0;
            const unsigned shift = radix == u'o' || radix == u'O' ? 3 : 4;
            for (char16_t c : digits) {
                const unsigned d =
                    isDigit(c) ? unsigned(c - u'0') : unsigned((c | 0x20) - u'a' + 10);
                bits = (bits << shift) | d;
                if (bits > 0xFFFFFFFFu)
                    fail(err::Syntax, line);
            }
            t.kind = Tok::Number;
            const auto value = int32_t(uint32_t(bits));
            t.index = literal(value >= INT16_MIN && value <= INT16_MAX
                                  ? Variant::integer(int16_t(value))
                                  : Variant::lng(value));
            return;
        }
        String written(1, u'&');
        written.push_back(radix);
        written += digits;
        if (!parseNumber(written, v))
            fail(err::Syntax, line);
        t.kind = Tok::Number;
        t.index = literal(
            (v >= -32768 && v <= 32767 && (radix == u'o' || radix == u'O' || digits.size() <= 4))
                ? Variant::integer(int16_t(v))
                : Variant::lng(int32_t(v)));
    }

    void text(Token &t)
    {
        ++i;
        String s;
        for (;;) {
            if (i >= src.size() || src[i] == u'\r' || src[i] == u'\n')
                fail(err::UnterminatedString, line);
            if (src[i] == u'"') {
                if (i + 1 < src.size() && src[i + 1] == u'"') {
                    s.push_back(u'"');
                    i += 2;
                    continue;
                }
                ++i;
                break;
            }
            s.push_back(src[i++]);
        }
        t.kind = Tok::Text;
        t.index = literal(Variant::str(std::move(s)));
    }

    // #m/d/yyyy#, #yyyy-mm-dd#, #January 2, 2000#, each with an optional
    // time "hh:mm[:ss]" and AM/PM, or a time alone: the texts CDate reads.
    void dateLiteral(Token &t)
    {
        const size_t close = src.find(u'#', i + 1);
        if (close == String::npos)
            fail(err::Syntax, line);
        const String body = src.substr(i + 1, close - i - 1);
        for (char16_t c : body)
            if (c == u'\r' || c == u'\n')
                fail(err::Syntax, line);
        i = close + 1;
        double v;
        if (!parseDate(body, v))
            fail(err::Syntax, line);
        t.kind = Tok::DateLit;
        t.index = literal(Variant::date(v));
    }

    void punctuation(Token &t)
    {
        const char16_t c = src[i++];
        const char16_t n = i < src.size() ? src[i] : 0;
        switch (c) {
        case u':':
            t.kind = Tok::Colon;
            break;
        case u'(':
            t.kind = Tok::LParen;
            break;
        case u')':
            t.kind = Tok::RParen;
            break;
        case u',':
            t.kind = Tok::Comma;
            break;
        case u'.':
            t.kind = Tok::Dot;
            break;
        case u'&':
            t.kind = Tok::Amp;
            break;
        case u'+':
            t.kind = Tok::Plus;
            break;
        case u'-':
            t.kind = Tok::Minus;
            break;
        case u'*':
            t.kind = Tok::Star;
            break;
        case u'/':
            t.kind = Tok::Slash;
            break;
        case u'\\':
            t.kind = Tok::Backslash;
            break;
        case u'^':
            t.kind = Tok::Caret;
            break;
        case u'=': // => and =< are spellings of >= and <=
            if (n == u'>') {
                ++i;
                t.kind = Tok::Ge;
            } else if (n == u'<') {
                ++i;
                t.kind = Tok::Le;
            } else {
                t.kind = Tok::Eq;
            }
            break;
        case u'<':
            if (n == u'>') {
                ++i;
                t.kind = Tok::Ne;
            } else if (n == u'=') {
                ++i;
                t.kind = Tok::Le;
            } else {
                t.kind = Tok::Lt;
            }
            break;
        case u'>':
            if (n == u'=') {
                ++i;
                t.kind = Tok::Ge;
            } else if (n == u'<') { // >< is a spelling of <>
                ++i;
                t.kind = Tok::Ne;
            } else {
                t.kind = Tok::Gt;
            }
            break;
        default:
            fail(err::InvalidCharacter, line);
        }
    }

    const String &src;
    size_t i = 0;
    int line = 1;
    Tokens tokens;
    std::vector<Token> &out = tokens.list;
    std::unordered_map<String, uint32_t> nameIndex; // by lower-case name
    String key;                                      // a name in lower case, while it is looked up
};

} // namespace

Tokens::~Tokens() { chargeMemory(-charged); }

Tokens::Tokens(Tokens &&o) noexcept
    : list(std::move(o.list)), names(std::move(o.names)), values(std::move(o.values)),
      charged(std::exchange(o.charged, 0))
{
}

void Tokens::account()
{
    int64_t bytes = int64_t(list.capacity() * sizeof(Token) + names.capacity() * sizeof(Name) +
                            values.capacity() * sizeof(Variant));
    for (const Name &n : names)
        bytes += int64_t((n.text.capacity() + n.lower.capacity()) * sizeof(char16_t));
    chargeMemory(bytes - charged);
    charged = bytes;
}

Tokens tokenize(const String &source) { return Lexer(source).run(); }

} // namespace vb
