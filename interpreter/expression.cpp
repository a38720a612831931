// Arithmetic and conditions of the procedure language: two small
// recursive-descent readers over the text of one line. Errors are thrown
// inside as ProcError and returned from the entry points.
#include "interpreter/expression.h"

#include "base/numtext.h"
#include "base/strings.h"

#include <cmath>
#include <numbers>

namespace kordel {
namespace {

// Deeper nesting than a line of 255 characters can hold; guards the readers'
// recursion against longer texts.
constexpr int kMaxDepth = 512;

using base::upper;

[[noreturn]] void fail(int code, std::string detail) { throw ProcError{code, std::move(detail)}; }

double finiteOrZero(double v) { return std::isfinite(v) ? v : 0.0; }

// ---------------------------------------------------------------- expressions

enum class Tok { End, Open, Close, Op, Operand };

struct Token {
    Tok kind = Tok::End;
    std::string_view text;
};

// Splits an expression into tokens. Blanks separate tokens and never belong
// to one; inside an operand an 'E' followed by a sign keeps the sign, so that
// "1.5E-3" stays one number.
class ExprLexer {
public:
    explicit ExprLexer(std::string_view s) : s_(s) {}

    Token peek()
    {
        if (!peeked_) {
            next_ = scan();
            peeked_ = true;
        }
        return next_;
    }

    Token take()
    {
        Token t = peek();
        peeked_ = false;
        return t;
    }

private:
    static bool isOp(char c) { return c == '+' || c == '-' || c == '*' || c == '/' || c == '^'; }

    Token scan()
    {
        while (pos_ < s_.size() && (s_[pos_] == ' ' || s_[pos_] == '\t'))
            ++pos_;
        if (pos_ >= s_.size())
            return {Tok::End, {}};
        const char c = s_[pos_];
        if (c == '(' || c == ')' || isOp(c)) {
            ++pos_;
            return {c == '(' ? Tok::Open : c == ')' ? Tok::Close : Tok::Op, s_.substr(pos_ - 1, 1)};
        }
        const std::size_t start = pos_;
        while (pos_ < s_.size()) {
            const char d = s_[pos_];
            if ((d == 'E' || d == 'e') && pos_ + 1 < s_.size() &&
                (s_[pos_ + 1] == '+' || s_[pos_ + 1] == '-')) {
                pos_ += 2;
                continue;
            }
            if (d == '(' || d == ')' || isOp(d) || d == ' ' || d == '\t')
                break;
            ++pos_;
        }
        return {Tok::Operand, s_.substr(start, pos_ - start)};
    }

    std::string_view s_;
    std::size_t pos_ = 0;
    Token next_;
    bool peeked_ = false;
};

enum class Func { None, Sin, Cos, Tan, Exp, Ln, Log, Sqrt, Trunc, Abs };

Func functionNamed(std::string_view name)
{
    static constexpr struct {
        const char *name;
        Func f;
    } kFunctions[] = {
        {"SIN", Func::Sin},   {"COS", Func::Cos},     {"TAN", Func::Tan},
        {"EXP", Func::Exp},   {"LN", Func::Ln},       {"LOG", Func::Log},
        {"SQRT", Func::Sqrt}, {"TRUNC", Func::Trunc}, {"ABS", Func::Abs},
    };
    for (const auto &f : kFunctions)
        if (base::equalsNoCase(name, f.name))
            return f.f;
    return Func::None;
}

double applyFunction(Func f, double x)
{
    double r = 0.0;
    switch (f) {
    case Func::Sin:
        r = std::sin(x);
        break;
    case Func::Cos:
        r = std::cos(x);
        break;
    case Func::Tan:
        r = std::cos(x) == 0.0 ? x : std::sin(x) / std::cos(x);
        break;
    case Func::Exp:
        r = std::exp(x);
        break;
    case Func::Ln:
        r = x > 0.0 ? std::log(x) : x;
        break;
    case Func::Log:
        r = x > 0.0 ? std::log10(x) : x;
        break;
    case Func::Sqrt:
        r = x >= 0.0 ? std::sqrt(x) : x;
        break;
    case Func::Trunc:
        r = std::trunc(x);
        break;
    case Func::Abs:
        r = std::fabs(x);
        break;
    case Func::None:
        r = x;
        break;
    }
    // A function whose computation fails yields 0. The result travels on as
    // its number text, so it carries 15 significant digits.
    double carried = 0.0;
    if (!std::isfinite(r) || !readNumber(numberText(r), carried))
        return 0.0;
    return carried;
}

class ExprReader {
public:
    explicit ExprReader(std::string_view text) : lex_(text) {}

    double whole()
    {
        if (lex_.peek().kind == Tok::End)
            return 0.0;
        const double v = expression();
        const Token t = lex_.peek();
        if (t.kind != Tok::End)
            fail(31, std::string(t.text));
        return v;
    }

private:
    struct Depth {
        explicit Depth(ExprReader &r) : r_(r)
        {
            if (++r_.depth_ > kMaxDepth)
                fail(31, "(");
        }
        ~Depth() { --r_.depth_; }
        ExprReader &r_;
    };

    // expression := term { ('+' | '-') term }
    double expression()
    {
        Depth guard(*this);
        double v = term();
        for (;;) {
            const Token t = lex_.peek();
            if (t.kind != Tok::Op || (t.text[0] != '+' && t.text[0] != '-'))
                return v;
            lex_.take();
            const double r = term();
            v = finiteOrZero(t.text[0] == '+' ? v + r : v - r);
        }
    }

    // term := operand { '/' operand } [ ('*' | '^') term ]
    // The right side of '*' and '^' is the whole rest of the term; '/' takes
    // a single operand. The procedures rely on this grouping.
    double term()
    {
        Depth guard(*this);
        double v = operand();
        for (;;) {
            const Token t = lex_.peek();
            if (t.kind != Tok::Op)
                return v;
            const char op = t.text[0];
            if (op == '/') {
                lex_.take();
                const double r = operand();
                v = r == 0.0 ? 0.0 : finiteOrZero(v / r);
            } else if (op == '*' || op == '^') {
                lex_.take();
                const double r = term();
                if (op == '*')
                    return finiteOrZero(v * r);
                return v > 0.0 ? finiteOrZero(std::pow(v, r)) : 0.0;
            } else {
                return v;
            }
        }
    }

    // operand := ['+' | '-'] operand | number | function '(' expression ')'
    //          | '(' expression ')'
    double operand()
    {
        Depth guard(*this);
        const Token t = lex_.take();
        switch (t.kind) {
        case Tok::Op:
            if (t.text[0] == '-')
                return -operand();
            if (t.text[0] == '+')
                return operand();
            fail(31, std::string(t.text));
        case Tok::Open:
            return parenthesised();
        case Tok::Operand: {
            double v = 0.0;
            if (readNumber(t.text, v))
                return v;
            const Func f = functionNamed(t.text);
            if (f == Func::None || lex_.peek().kind != Tok::Open)
                fail(31, std::string(t.text));
            lex_.take();
            return applyFunction(f, parenthesised());
        }
        case Tok::Close:
            fail(31, ")");
        case Tok::End:
            break;
        }
        fail(31, "");
    }

    // After '(': the expression and its ')'. A missing ')' at the end of the
    // text closes it.
    double parenthesised()
    {
        const double v = expression();
        const Token t = lex_.take();
        if (t.kind != Tok::Close && t.kind != Tok::End)
            fail(31, std::string(t.text));
        return v;
    }

    ExprLexer lex_;
    int depth_ = 0;
};

// ----------------------------------------------------------------- conditions

bool isCondOp(char c) { return c == '!' || c == '<' || c == '=' || c == '>'; }

class CondLexer {
public:
    explicit CondLexer(std::string_view s) : s_(s) {}

    Token peek()
    {
        if (!peeked_) {
            next_ = scan();
            peeked_ = true;
        }
        return next_;
    }

    Token take()
    {
        Token t = peek();
        peeked_ = false;
        return t;
    }

private:
    Token scan()
    {
        if (pos_ >= s_.size())
            return {Tok::End, {}};
        const std::size_t start = pos_;
        const char c = s_[pos_];
        if (c == '(' || c == ')') {
            ++pos_;
            return {c == '(' ? Tok::Open : Tok::Close, s_.substr(start, 1)};
        }
        if (isCondOp(c)) {
            ++pos_;
            if (pos_ < s_.size() && isCondOp(s_[pos_]))
                ++pos_;
            return {Tok::Op, s_.substr(start, pos_ - start)};
        }
        while (pos_ < s_.size() && s_[pos_] != '(' && s_[pos_] != ')' && !isCondOp(s_[pos_]))
            ++pos_;
        return {Tok::Operand, s_.substr(start, pos_ - start)};
    }

    std::string_view s_;
    std::size_t pos_ = 0;
    Token next_;
    bool peeked_ = false;
};

// The truth of an operand of AND, OR, XOR and '!': a number other than 0.
bool truthOf(const std::string &v)
{
    double d = 0.0;
    if (!readNumber(v, d))
        fail(31, v);
    return d != 0.0;
}

std::string flag(bool b) { return b ? "1" : "0"; }

class CondReader {
public:
    explicit CondReader(std::string_view text) : lex_(text) {}

    std::string whole() { return condition(); }

private:
    struct Depth {
        explicit Depth(CondReader &r) : r_(r)
        {
            if (++r_.depth_ > kMaxDepth)
                fail(31, "(");
        }
        ~Depth() { --r_.depth_; }
        CondReader &r_;
    };

    // condition := relation { operator relation } [ ')' ], compared left to
    // right, until the text ends or a ')' closes it.
    std::string condition()
    {
        Depth guard(*this);
        std::string v = relation();
        while (!closed_) {
            const Token t = lex_.peek();
            if (t.kind == Tok::End)
                break;
            if (t.kind == Tok::Close) {
                close();
                break;
            }
            lex_.take();
            const std::string r = relation();
            v = compare(v, r, t.text);
        }
        closed_ = false;
        return v;
    }

    // relation := part [ operator relation | ')' | (AND|OR|XOR) part ]
    std::string relation()
    {
        Depth guard(*this);
        const std::string first = part();
        const Token t = lex_.peek();
        switch (t.kind) {
        case Tok::Op: {
            lex_.take();
            const std::string right = relation();
            return compare(first, right, t.text);
        }
        case Tok::Close:
            close();
            return first;
        case Tok::Open:
            fail(31, "(");
        case Tok::Operand: {
            const std::string word = upper(t.text);
            if (word != "AND" && word != "OR" && word != "XOR")
                return first; // the condition's loop takes it as operator
            lex_.take();
            const bool a = truthOf(first);
            const bool b = truthOf(part());
            if (word == "AND")
                return flag(a && b);
            if (word == "OR")
                return flag(a || b);
            return flag(a != b);
        }
        case Tok::End:
            break;
        }
        return first;
    }

    // Takes a ')', which ends the innermost open parenthesis. One that
    // closes nothing is an error rather than the silent end of the text.
    void close()
    {
        lex_.take();
        if (open_ == 0)
            fail(31, ")");
        --open_;
        closed_ = true;
    }

    // part := operand | '(' condition | '!' part
    std::string part()
    {
        Depth guard(*this);
        const Token t = lex_.take();
        switch (t.kind) {
        case Tok::Operand:
            return std::string(t.text);
        case Tok::Open: {
            ++open_;
            const int level = open_;
            const std::string v = condition();
            if (open_ == level)
                --open_; // the text ended before its ')'
            return flag(v != "0");
        }
        case Tok::Op:
            if (t.text == "!")
                return flag(!truthOf(part()));
            fail(31, std::string(t.text));
        case Tok::Close:
            fail(31, ")");
        case Tok::End:
            break;
        }
        fail(31, "");
    }

    static std::string compare(const std::string &l, const std::string &r, std::string_view op)
    {
        const ConditionResult c = compareValues(l, r, op);
        if (c.error)
            throw c.error;
        return flag(c.value);
    }

    CondLexer lex_;
    bool closed_ = false;
    int open_ = 0; // parentheses opened and not yet closed
    int depth_ = 0;
};

} // namespace

std::string numberText(double v) { return base::floatToStr(v); }

bool readNumber(std::string_view text, double &out)
{
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
        ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        ++i;
    if (i < text.size() && text[i] == '$')
        return false; // hexadecimal is no number here
    return base::parseDouble(text, out);
}

ExpressionResult evaluateExpression(std::string_view text)
{
    ExpressionResult r;
    try {
        r.value = ExprReader(text).whole();
    } catch (ProcError &e) {
        r.value = 0.0;
        r.error = std::move(e);
    }
    return r;
}

ConditionResult compareValues(std::string_view left, std::string_view right, std::string_view op)
{
    enum { Gt, Ge, Lt, Le, Eq, Ne } kind;
    if (op == ">")
        kind = Gt;
    else if (op == ">=")
        kind = Ge;
    else if (op == "<")
        kind = Lt;
    else if (op == "<=")
        kind = Le;
    else if (op == "=")
        kind = Eq;
    else if (op == "<>" || op == "!=")
        kind = Ne;
    else
        return {false, {28, std::string(left) + std::string(op) + std::string(right)}};

    int order = 0;
    double a = 0.0, b = 0.0;
    if (readNumber(left, a) && readNumber(right, b)) {
        order = a < b ? -1 : (a > b ? 1 : 0);
    } else {
        const std::string l = upper(left), r = upper(right);
        order = l.compare(r) < 0 ? -1 : (l == r ? 0 : 1);
    }
    bool v = false;
    switch (kind) {
    case Gt:
        v = order > 0;
        break;
    case Ge:
        v = order >= 0;
        break;
    case Lt:
        v = order < 0;
        break;
    case Le:
        v = order <= 0;
        break;
    case Eq:
        v = order == 0;
        break;
    case Ne:
        v = order != 0;
        break;
    }
    return {v, {}};
}

std::string stripCondition(std::string_view condition)
{
    std::string r;
    r.reserve(condition.size());
    for (char c : condition)
        if (c != '_' && c != ' ')
            r += c;
    return r;
}

ConditionResult evaluateCondition(std::string_view text)
{
    ConditionResult r;
    try {
        r.value = CondReader(text).whole() != "0";
    } catch (ProcError &e) {
        r.value = false;
        r.error = std::move(e);
    }
    return r;
}

bool halfLifeCorrectedActivity(double a0, double t, double halfLife, double &out)
{
    if (halfLife == 0.0)
        return false;
    const double a = a0 * std::exp(-std::numbers::ln2 * t / halfLife);
    if (!std::isfinite(a))
        return false;
    out = a;
    return true;
}

bool decayTime(double a0, double a1, double halfLife, double &out)
{
    if (a1 == 0.0)
        return false;
    const double ratio = a0 / a1;
    if (!(ratio > 0.0))
        return false;
    const double t = halfLife * std::log(ratio) / std::numbers::ln2;
    if (!std::isfinite(t))
        return false;
    out = t;
    return true;
}

} // namespace kordel
