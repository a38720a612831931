// The expressions of the language, by precedence from the loosest (Imp)
// to the tightest (^ and the sign); every level is left-associative.
#include <cmath>

#include "script/vbscript/builtins.h"
#include "script/vbscript/parserimpl.h"

namespace vb {

// The value of a constant expression: literals, named constants and
// operators over them.
bool Parser::fold(const ExprPtr &e, Variant &out)
{
    switch (e->kind) {
    case EK::Literal:
        out = static_cast<LiteralExpr &>(*e).value;
        return true;
    case EK::Paren:
        return fold(static_cast<ParenExpr &>(*e).inner, out);
    case EK::Neg:
    case EK::Not: {
        Variant v;
        if (!fold(static_cast<UnaryExpr &>(*e).operand, v))
            return false;
        try {
            out = e->kind == EK::Neg ? negate(v) : logicalNot(v);
        } catch (const VbError &) {
            return false;
        }
        return true;
    }
    case EK::Binary:
    case EK::Compare: {
        auto &b = static_cast<BinaryExpr &>(*e);
        Variant x, y;
        if (!fold(b.left, x) || !fold(b.right, y))
            return false;
        try {
            out = binary(b.op, x, y);
        } catch (const VbError &) {
            return false;
        }
        return true;
    }
    case EK::Name: {
        auto &n = static_cast<NameExpr &>(*e);
        if (n.parens || !n.args.empty())
            return false;
        if (const Decl *d = state->lookup(n.lower, proc ? procIndex : -1, clsIdx).decl) {
            if (d->kind != Decl::K::Const)
                return false;
            out = d->value;
            return true;
        }
        return findConstant(n.lower, out);
    }
    default:
        return false;
    }
}

Args *Parser::lastArgs(Expr &e)
{
    if (e.kind == EK::Member)
        return &static_cast<MemberExpr &>(e).args;
    if (e.kind == EK::Index)
        return &static_cast<IndexExpr &>(e).args;
    return &static_cast<NameExpr &>(e).args;
}

bool Parser::lastParens(const Expr &e)
{
    if (e.kind == EK::Member)
        return static_cast<const MemberExpr &>(e).parens;
    if (e.kind == EK::Index)
        return true;
    return static_cast<const NameExpr &>(e).parens;
}

void Parser::clearParens(Expr &e)
{
    if (e.kind == EK::Member)
        static_cast<MemberExpr &>(e).parens = false;
    else if (e.kind == EK::Name)
        static_cast<NameExpr &>(e).parens = false;
}

// expression: imp
ExprPtr Parser::expression()
{
    Depth d(*this);
    return imp();
}

ExprPtr Parser::binaryNode(Op op, int l, ExprPtr a, ExprPtr b)
{
    const bool cmp = op == Op::Eq || op == Op::Ne || op == Op::Lt || op == Op::Gt || op == Op::Le ||
                     op == Op::Ge;
    return bounded(std::make_unique<BinaryExpr>(cmp ? EK::Compare : EK::Binary, l, op, std::move(a),
                                                std::move(b)));
}

// The operator a keyword stands for at this level, if the current token is one.
std::optional<Op> Parser::keywordOp(std::initializer_list<std::pair<Kw, Op>> kws) const
{
    for (const auto &[kw, op] : kws)
        if (isKw(kw))
            return op;
    return std::nullopt;
}

std::optional<Op> Parser::tokenOp(std::initializer_list<std::pair<Tok, Op>> ops) const
{
    for (const auto &[tok, op] : ops)
        if (is(tok))
            return op;
    return std::nullopt;
}

template <typename Operand, typename At>
ExprPtr Parser::leftAssoc(Operand operand, At at)
{
    ExprPtr e = (this->*operand)();
    while (const std::optional<Op> op = at()) {
        const int l = line();
        next();
        e = binaryNode(*op, l, std::move(e), (this->*operand)());
    }
    return e;
}

// imp: eqv {Imp eqv}
ExprPtr Parser::imp()
{
    return leftAssoc(&Parser::eqv, [this] { return keywordOp({{Kw::Imp, Op::Imp}}); });
}

// eqv: xor {Eqv xor}
ExprPtr Parser::eqv()
{
    return leftAssoc(&Parser::xorExpr, [this] { return keywordOp({{Kw::Eqv, Op::Eqv}}); });
}

// xor: or {Xor or}
ExprPtr Parser::xorExpr()
{
    return leftAssoc(&Parser::orExpr, [this] { return keywordOp({{Kw::Xor, Op::Xor}}); });
}

// or: and {Or and}
ExprPtr Parser::orExpr()
{
    return leftAssoc(&Parser::andExpr, [this] { return keywordOp({{Kw::Or, Op::Or}}); });
}

// and: not {And not}
ExprPtr Parser::andExpr()
{
    return leftAssoc(&Parser::notExpr, [this] { return keywordOp({{Kw::And, Op::And}}); });
}

// not: Not not | comparison
ExprPtr Parser::notExpr()
{
    if (!pending && isKw(Kw::Not)) {
        Depth d(*this);
        const int l = line();
        next();
        return bounded(std::make_unique<UnaryExpr>(EK::Not, l, notExpr()));
    }
    return comparison();
}

// comparison: concat {(= | <> | < | > | <= | >= | Is) concat}
ExprPtr Parser::comparison()
{
    ExprPtr e = concat();
    for (;;) {
        const int l = line();
        Op op;
        switch (cur().kind) {
        case Tok::Eq:
            op = Op::Eq;
            break;
        case Tok::Ne:
            op = Op::Ne;
            break;
        case Tok::Lt:
            op = Op::Lt;
            break;
        case Tok::Gt:
            op = Op::Gt;
            break;
        case Tok::Le:
            op = Op::Le;
            break;
        case Tok::Ge:
            op = Op::Ge;
            break;
        default:
            if (isKw(Kw::Is)) {
                next();
                e = bounded(
                    std::make_unique<BinaryExpr>(EK::Is, l, Op::Eq, std::move(e), concat()));
                continue;
            }
            return e;
        }
        next();
        e = binaryNode(op, l, std::move(e), concat());
    }
}

// concat: additive {& additive}
ExprPtr Parser::concat()
{
    return leftAssoc(&Parser::additive, [this] { return tokenOp({{Tok::Amp, Op::Concat}}); });
}

// additive: modulo {(+ | -) modulo}
ExprPtr Parser::additive()
{
    return leftAssoc(&Parser::modulo, [this] {
        return tokenOp({{Tok::Plus, Op::Add}, {Tok::Minus, Op::Sub}});
    });
}

// modulo: intDiv {Mod intDiv}
ExprPtr Parser::modulo()
{
    return leftAssoc(&Parser::intDiv, [this] { return keywordOp({{Kw::Mod, Op::Mod}}); });
}

// intDiv: multiplicative {\ multiplicative}
ExprPtr Parser::intDiv()
{
    return leftAssoc(&Parser::multiplicative, [this] {
        return tokenOp({{Tok::Backslash, Op::IntDiv}});
    });
}

// multiplicative: unary {(* | /) unary}
ExprPtr Parser::multiplicative()
{
    return leftAssoc(&Parser::unary, [this] {
        return tokenOp({{Tok::Star, Op::Mul}, {Tok::Slash, Op::Div}});
    });
}

// unary: signed {^ signed}
// a ^ b ^ c over signed operands: the sign binds more tightly than ^,
// as in the language (-3 ^ 2 is 9).
ExprPtr Parser::unary()
{
    ExprPtr e = signedOperand();
    while (is(Tok::Caret)) {
        const int l = line();
        next();
        e = binaryNode(Op::Pow, l, std::move(e), signedOperand());
    }
    return e;
}

// signed: (- | +) signed | primary
ExprPtr Parser::signedOperand()
{
    if (!pending && (is(Tok::Minus) || is(Tok::Plus))) {
        Depth d(*this);
        const bool minus = is(Tok::Minus);
        const int l = line();
        next();
        ExprPtr e = signedOperand();
        return minus ? negated(l, std::move(e)) : std::move(e);
    }
    return primary();
}

// -literal is a literal itself (it stays hard-typed in comparisons).
ExprPtr Parser::negated(int l, ExprPtr e)
{
    if (e->kind == EK::Literal) {
        auto &lit = static_cast<LiteralExpr &>(*e);
        if (lit.value.isNumeric()) {
            try {
                lit.value = negate(lit.value);
                return e;
            } catch (const VbError &) {
            }
        }
    }
    return bounded(std::make_unique<UnaryExpr>(EK::Neg, l, std::move(e)));
}

// primary: literal | (expression) [(arguments)] | chain | New name | True | Nothing | ...
ExprPtr Parser::primary()
{
    if (pending)
        return std::move(pending);
    const int l = line();
    switch (cur().kind) {
    case Tok::Number:
        if (value(cur()).type() == VT::Double && !std::isfinite(value(cur()).asDouble())) {
            // A literal beyond Double's range fails where it is used.
            next();
            return std::make_unique<BadCallExpr>(l, err::Overflow, String());
        }
        [[fallthrough]];
    case Tok::Text:
    case Tok::DateLit: {
        auto e = std::make_unique<LiteralExpr>(l, value(cur()));
        next();
        return e;
    }
    case Tok::LParen: {
        next();
        ExprPtr inner = expression();
        expect(Tok::RParen, err::ExpectedCloseParen);
        return parenthesised(l, std::move(inner), false);
    }
    case Tok::Name:
        return chain();
    case Tok::Dot:
        if (withNames.empty())
            break;
        return chain();
    case Tok::Keyword:
        switch (cur().kw) {
        case Kw::New: {
            next();
            auto e = std::make_unique<NewExpr>(l, identifier());
            return e;
        }
        case Kw::True:
        case Kw::False: {
            auto e = std::make_unique<LiteralExpr>(l, Variant::boolean(isKw(Kw::True)));
            next();
            return e;
        }
        case Kw::Empty:
            next();
            return std::make_unique<LiteralExpr>(l, Variant());
        case Kw::Null:
            next();
            return std::make_unique<LiteralExpr>(l, Variant::null());
        case Kw::Nothing:
            next();
            return std::make_unique<LiteralExpr>(l, Variant::object(nullptr));
        default:
            break;
        }
        break;
    default:
        break;
    }
    fail(err::ExpectedExpression);
}

bool Parser::calledName(const Expr &e)
{
    return e.kind == EK::Name && !static_cast<const NameExpr &>(e).parens;
}

// (arguments): ( [[expression] {, [expression]}] )
Args Parser::parenArgs()
{
    Args args;
    next();
    if (is(Tok::RParen)) {
        next();
        return args;
    }
    for (;;) {
        if (is(Tok::Comma) || is(Tok::RParen))
            args.push_back(nullptr);
        else
            args.push_back(expression());
        if (is(Tok::Comma)) {
            next();
            continue;
        }
        break;
    }
    expect(Tok::RParen, err::ExpectedCloseParen);
    return args;
}

// What follows an expression in parentheses: (f)(x) and ((f))(x) call f
// with x, as f(x) does; (object).member and (New C).p go on as a chain. In
// Call (`spaced`) a name in parentheses is the procedure called, and its
// arguments may follow after a blank: Call ((f)) (x).
ExprPtr Parser::parenthesised(int l, ExprPtr inner, bool spaced)
{
    ExprPtr *core = &inner; // inside the parentheses around it
    while ((*core)->kind == EK::Paren)
        core = &static_cast<ParenExpr &>(**core).inner;
    if (calledName(**core) && (spaced || (is(Tok::LParen) && !cur().spaceBefore))) {
        ExprPtr name = std::move(*core);
        auto &n = static_cast<NameExpr &>(*name);
        if (is(Tok::LParen)) {
            n.args = parenArgs();
            n.parens = true;
            n.above(n.args);
        }
        return chainTail(bounded(std::move(name)), false);
    }
    ExprPtr e = bounded(std::make_unique<ParenExpr>(l, std::move(inner)));
    if (is(Tok::Dot) && !(cur().spaceBefore && !withNames.empty()))
        return chainTail(std::move(e), false);
    return e;
}

// chain: (name [(arguments)] | .name) {.name [(arguments)] | (arguments)}
ExprPtr Parser::chain()
{
    const int l = line();
    std::unique_ptr<NameExpr> head;
    bool leadingDot = false;
    if (is(Tok::Dot) && !withNames.empty()) {
        leadingDot = true;
        head = std::make_unique<NameExpr>(l, withNames.back()); // .member inside With
    } else {
        head = std::make_unique<NameExpr>(l, identifier());
        if (is(Tok::LParen)) {
            head->args = parenArgs();
            head->parens = true;
            head->above(head->args);
        }
    }
    return chainTail(bounded(std::move(head)), leadingDot);
}

// The members and argument lists after the start of a chain.
ExprPtr Parser::chainTail(ExprPtr e, bool leadingDot)
{
    for (;;) {
        // Inside With, " .name" after a name begins an argument: MsgBox .Count
        if (is(Tok::Dot) && (leadingDot || !(cur().spaceBefore && !withNames.empty()))) {
            leadingDot = false;
            next();
            const int ml = line();
            if (!is(Tok::Name) && !is(Tok::Keyword))
                fail(err::ExpectedIdentifier);
            auto m = std::make_unique<MemberExpr>(ml, std::move(e), text(cur()));
            next();
            if (is(Tok::LParen)) {
                m->args = parenArgs();
                m->parens = true;
                m->above(m->args);
            }
            e = bounded(std::move(m));
        } else if (is(Tok::LParen) && !cur().spaceBefore && lastParens(*e)) {
            const int il = line();
            Args a = parenArgs();
            e = bounded(std::make_unique<IndexExpr>(il, std::move(e), std::move(a), String()));
        } else {
            return e;
        }
    }
}

} // namespace vb
