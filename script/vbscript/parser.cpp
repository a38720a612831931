#include "script/vbscript/parser.h"

#include <string>
#include <tuple>

#include "script/vbscript/parserimpl.h"
#include "script/vbscript/resolver.h"

namespace vb {

Parser::Parser(const String &source, const std::vector<String> &named)
    : toks(tokenize(source)), state(std::make_shared<CompileState>()),
      owned(std::make_unique<Program>()), prog(owned.get()), floor(stackFloor())
{
    state->namedObjects = named;
    prog->names = state;
}

Parser::Parser(const String &source, Program &program)
    : toks(tokenize(source)), state(std::static_pointer_cast<CompileState>(program.names)),
      prog(&program), fragmentMode(true), floor(stackFloor())
{
}

std::unique_ptr<Program> Parser::run()
{
    parseTopLevel();
    return std::move(owned);
}

// fragment: expression | script
Fragment Parser::fragment(bool expression)
{
    Fragment out;
    skipSeparators();
    if (expression) {
        out.expr = this->expression();
        skipSeparators();
        if (!is(Tok::End))
            fail(err::ExpectedEndOfStatement);
        return out;
    }
    // The script's own statements run meanwhile: their block is set aside,
    // not changed.
    struct SetAside {
        Program &p;
        Block running;
        bool explicitBefore;
        explicit SetAside(Program &p) : p(p), explicitBefore(p.optionExplicit)
        {
            running.swap(p.main);
        }
        ~SetAside()
        {
            p.main.swap(running);
            p.optionExplicit = explicitBefore;
        }
    } aside(*prog);
    parseTopLevel();
    out.block.swap(prog->main);
    return out;
}

// ---- Tokens and declarations ----

// A statement ends at a line end or ':', and also right before the End
// Sub / End Function / End Property of a procedure (x = 1 End Sub), the End
// Class of a class (Public x End Class) and the Else or End If of a
// one-line If.
bool Parser::atStatementEnd() const
{
    if (is(Tok::NewLine) || is(Tok::Colon) || is(Tok::End))
        return true;
    if (isKw(Kw::End)) {
        const Token &after = peek(1);
        return (proc && (peekKw(1, Kw::Sub) || peekKw(1, Kw::Function))) ||
               (proc && inProperty && isName(after, u"property")) ||
               (cls && peekKw(1, Kw::Class)) || (singleLineIf > 0 && peekKw(1, Kw::If));
    }
    return singleLineIf > 0 && isKw(Kw::Else);
}

void Parser::endStatement()
{
    if (!atStatementEnd())
        fail(err::ExpectedEndOfStatement);
}

String Parser::identifier()
{
    if (!is(Tok::Name))
        fail(err::ExpectedIdentifier);
    String n = text(cur());
    next();
    return n;
}

// Where a declaration goes: the procedure being read, else the class (its
// constants), else the script.
Scope &Parser::scope()
{
    if (proc)
        return procScopes[size_t(procIndex)];
    return cls ? classScopes[size_t(clsIdx)] : globals;
}

void Parser::declare(const String &name, Decl d)
{
    const String l = lower(name);
    Scope &s = scope();
    if (s.count(l) || (proc && l == proc->lower))
        fail(err::NameRedefined);
    s.emplace(l, std::move(d));
}

int Parser::declareVar(const String &name)
{
    if (fragmentMode && !proc) {
        // Text run by ExecuteGlobal may declare a name the script used already.
        auto it = globals.find(lower(name));
        if (it != globals.end() && it->second.kind == Decl::K::Var)
            return it->second.slot;
    }
    Decl d;
    d.slot = proc ? proc->slotCount++ : prog->globals++;
    const int slot = d.slot;
    declare(name, std::move(d));
    return slot;
}

// ---- Top level, procedures and blocks ----

// script: [Option Explicit] {Class ... | [Public | Private] (Sub | Function) ... | statement}
void Parser::parseTopLevel()
{
    skipSeparators();
    while (isKw(Kw::Option)) {
        next();
        if (!isName(cur(), u"explicit"))
            fail(err::ExpectedIdentifier);
        next();
        prog->optionExplicit = true;
        endStatement();
        skipSeparators();
    }
    while (!is(Tok::End)) {
        skipSeparators();
        if (is(Tok::End))
            break;
        if (isKw(Kw::Class)) {
            parseClass();
            continue;
        }
        const bool access = isKw(Kw::Public) || isKw(Kw::Private);
        const size_t at = access ? 1 : 0;
        if (peekKw(at, Kw::Sub) || peekKw(at, Kw::Function)) {
            if (access)
                next();
            parseProc();
            continue;
        }
        if (StmtPtr s = boundedStatement())
            prog->main.push_back(std::move(s));
    }
}

// procedure: (Sub | Function) name parameters block End (Sub | Function)
void Parser::parseProc()
{
    const bool isFunction = isKw(Kw::Function);
    auto p = std::make_unique<Proc>();
    p->line = line();
    next();
    p->name = identifier();
    p->lower = lower(p->name);
    p->isFunction = isFunction;
    Decl d;
    d.kind = Decl::K::Proc;
    d.proc = int(prog->procs.size());
    if (auto it = globals.find(p->lower); it != globals.end()) {
        // A procedure defined again: the last definition counts.
        if (it->second.kind != Decl::K::Proc)
            fail(err::NameRedefined);
        it->second = d;
    } else {
        globals.emplace(p->lower, d);
    }
    procScopes.emplace_back();
    procIndex = int(prog->procs.size());
    proc = p.get();
    prog->procs.push_back(std::move(p));
    parseParams();
    // The body may begin on the same line: Sub S() x = 1 End Sub
    inSub = !isFunction;
    inFunction = isFunction;
    const int outerFor = forDepth, outerDo = doDepth;
    forDepth = doDepth = 0;
    proc->body = block([this] { return isKw(Kw::End); }, err::ExpectedEnd);
    forDepth = outerFor;
    doDepth = outerDo;
    expectKw(Kw::End, err::ExpectedEnd);
    expectKw(isFunction ? Kw::Function : Kw::Sub,
             isFunction ? err::ExpectedFunction : err::ExpectedSub);
    endStatement();
    inSub = inFunction = false;
    proc = nullptr;
    procIndex = -1;
}

// parameters: [( [ByVal | ByRef] name [()] {, [ByVal | ByRef] name [()]} )]
void Parser::parseParams()
{
    if (!is(Tok::LParen))
        return;
    next();
    while (!is(Tok::RParen)) {
        Param prm;
        if (isKw(Kw::ByVal) || isKw(Kw::ByRef)) {
            prm.byref = isKw(Kw::ByRef);
            next();
        }
        prm.name = identifier();
        if (is(Tok::LParen)) { // an array parameter: a()
            next();
            expect(Tok::RParen, err::ExpectedCloseParen);
        }
        Decl pd;
        pd.slot = proc->slotCount++;
        pd.byref = prm.byref;
        declare(prm.name, pd);
        proc->params.push_back(std::move(prm));
        if (!is(Tok::Comma))
            break;
        next();
    }
    expect(Tok::RParen, err::ExpectedCloseParen);
}

bool Parser::atBlockEnd() const
{
    if (cur().kind != Tok::Keyword)
        return false;
    switch (cur().kw) {
    case Kw::End:
    case Kw::Next:
    case Kw::Loop:
    case Kw::Wend:
    case Kw::Else:
    case Kw::ElseIf:
    case Kw::Case:
        return true;
    default:
        return false;
    }
}

// block: {statement}, up to the word that ends it
template <typename Stop>
Block Parser::block(Stop stop, int missing)
{
    Nest nest(*this);
    Block b;
    for (;;) {
        skipSeparators();
        if (stop())
            return b;
        if (is(Tok::End) || atBlockEnd())
            fail(missing);
        if ((isKw(Kw::Sub) || isKw(Kw::Function)) ||
            ((isKw(Kw::Public) || isKw(Kw::Private)) &&
             (peekKw(1, Kw::Sub) || peekKw(1, Kw::Function)))) {
            // A procedure inside a block of the script's own code is
            // defined like one outside it; inside a procedure it is not.
            if (proc)
                fail(err::ExpectedEnd);
            if (!isKw(Kw::Sub) && !isKw(Kw::Function))
                next();
            parseProc();
            continue;
        }
        if (StmtPtr s = boundedStatement())
            b.push_back(std::move(s));
    }
}

// A statement; one that passes a bound of the script's shape is skipped
// with the blocks it opens and runs as the error "Out of stack space".
StmtPtr Parser::boundedStatement()
{
    const size_t start = pos;
    const int l = line();
    if (++statements % kCheckEvery == 0 && abortRequested()) // inside the script's time-out
        throw VbAbort{l};
    const auto saved =
        std::make_tuple(proc, procIndex, inSub, inFunction, forDepth, doDepth, singleLineIf);
    try {
        return statement();
    } catch (const TooDeep &) {
        std::tie(proc, procIndex, inSub, inFunction, forDepth, doDepth, singleLineIf) = saved;
        pending.reset();
        pos = start;
        skipStatement();
        return std::make_unique<CallStmt>(
            l, std::make_unique<BadCallExpr>(l, err::OutOfStack, String()));
    }
}

// Skips the statement at the current token together with the blocks it
// opens, by the tokens alone (a loop: its depth may be any).
void Parser::skipStatement()
{
    int open = 0;
    for (;;) {
        while (isKw(Kw::Else))
            next();
        bool wholeLine = false;
        open += blockEffect(wholeLine);
        while (!is(Tok::End) && !is(Tok::NewLine) && (wholeLine || !is(Tok::Colon)))
            next();
        if (open <= 0 || is(Tok::End))
            return;
        if (++statements % kCheckEvery == 0 && abortRequested())
            throw VbAbort{line()};
        skipSeparators();
    }
}

// +1 when the statement at the current token opens a block, -1 when it
// closes one; `wholeLine` when it runs to the end of its line (a
// one-line If).
int Parser::blockEffect(bool &wholeLine) const
{
    const Token &t = cur();
    if (t.kind == Tok::Name)
        return isName(t, u"property") && peek().kind == Tok::Name ? 1 : 0;
    if (t.kind != Tok::Keyword)
        return 0;
    switch (t.kw) {
    case Kw::If:
        for (size_t j = pos; j < toks.list.size() && toks.list[j].kind != Tok::NewLine &&
                             toks.list[j].kind != Tok::End;
             ++j)
            if (toks.list[j].kind == Tok::Keyword && toks.list[j].kw == Kw::Then) {
                const Tok after = peek(j + 1 - pos).kind;
                if (after == Tok::NewLine || after == Tok::End)
                    return 1;
                break;
            }
        wholeLine = true;
        return 0;
    case Kw::For:
    case Kw::Do:
    case Kw::While:
    case Kw::Select:
    case Kw::With:
    case Kw::Class:
    case Kw::Sub:
    case Kw::Function:
        return 1;
    case Kw::Public:
    case Kw::Private: {
        size_t j = 1;
        if (isName(peek(j), u"default"))
            ++j;
        const Token &u = peek(j);
        return (u.kind == Tok::Keyword && (u.kw == Kw::Sub || u.kw == Kw::Function)) ||
                       isName(u, u"property")
                   ? 1
                   : 0;
    }
    case Kw::Next:
    case Kw::Loop:
    case Kw::Wend:
        return -1;
    case Kw::End: {
        const Token &u = peek();
        if (u.kind == Tok::Keyword &&
            (u.kw == Kw::If || u.kw == Kw::Select || u.kw == Kw::With || u.kw == Kw::Class ||
             u.kw == Kw::Sub || u.kw == Kw::Function))
            return -1;
        return isName(u, u"property") ? -1 : 0;
    }
    default:
        return 0;
    }
}

// ---- Statements ----

// statement: its first word chooses the parse function (the kinds of
// statement: ast.h); a name begins an assignment or a call.
StmtPtr Parser::statement()
{
    const int l = line();
    if (cur().kind == Tok::Keyword) {
        switch (cur().kw) {
        case Kw::Dim:
            next();
            return parseDim(l);
        case Kw::Public:
        case Kw::Private:
            if (proc)
                fail(err::ExpectedStatement);
            next();
            if (isKw(Kw::Const)) {
                next();
                return parseConst(l);
            }
            return parseDim(l);
        case Kw::ReDim:
            next();
            return parseReDim(l);
        case Kw::Const:
            next();
            return parseConst(l);
        case Kw::Set:
            next();
            return parseSet(l);
        case Kw::If:
            next();
            return parseIf(l);
        case Kw::Select:
            next();
            return parseSelect(l);
        case Kw::For:
            next();
            return isKw(Kw::Each) ? parseForEach(l) : parseFor(l);
        case Kw::Do:
            next();
            return parseDo(l);
        case Kw::While:
            next();
            return parseWhile(l);
        case Kw::Exit:
            next();
            return parseExit(l);
        case Kw::On:
            next();
            return parseOnError(l);
        case Kw::Call:
            next();
            return parseCall(l);
        case Kw::Erase:
            next();
            return parseErase(l);
        case Kw::With:
            next();
            return parseWith(l);
        case Kw::Option:
            fail(err::ExpectedStatement);
        default:
            fail(isKw(Kw::Next)   ? err::UnexpectedNext
                 : isKw(Kw::Loop) ? err::ExpectedStatement
                                  : err::Syntax);
        }
    }
    if (isName(cur(), u"stop") &&
        (peek().kind == Tok::NewLine || peek().kind == Tok::Colon || peek().kind == Tok::End)) {
        next();
        return parseStop(l);
    }
    if (is(Tok::Name) || (is(Tok::Dot) && !withNames.empty()))
        return parseAssignOrCall(l);
    fail(err::ExpectedStatement);
}

// Stop (no debugger here: the script goes on)
StmtPtr Parser::parseStop(int l)
{
    endStatement();
    return std::make_unique<NopStmt>(l);
}

// Dim name [( [bound {, bound}] )] {, name [( [bound {, bound}] )]}
StmtPtr Parser::parseDim(int l)
{
    auto s = std::make_unique<DimStmt>(SK::Dim, l);
    for (;;) {
        const int nl = line();
        const String name = identifier();
        DimStmt::Item item;
        if (is(Tok::LParen)) {
            next();
            if (is(Tok::RParen)) {
                item.dynamic = true;
            } else {
                for (;;) {
                    ExprPtr e = expression();
                    Variant v;
                    if (!fold(e, v) || !v.isNumeric())
                        fail(err::ExpectedLiteral);
                    item.dims.push_back(std::make_unique<LiteralExpr>(nl, v));
                    if (!is(Tok::Comma))
                        break;
                    next();
                }
            }
            expect(Tok::RParen, err::ExpectedCloseParen);
        }
        declareVar(name);
        item.target = std::make_unique<NameExpr>(nl, name);
        s->items.push_back(std::move(item));
        if (!is(Tok::Comma))
            break;
        next();
    }
    endStatement();
    return s;
}

// ReDim [Preserve] name (expression {, expression}) {, name (expression {, expression})}
StmtPtr Parser::parseReDim(int l)
{
    auto s = std::make_unique<DimStmt>(SK::ReDim, l);
    if (isKw(Kw::Preserve)) {
        s->preserve = true;
        next();
    }
    for (;;) {
        const int nl = line();
        const String name = identifier();
        if (!state->lookup(lower(name), proc ? procIndex : -1, clsIdx).decl)
            declareVar(name); // ReDim declares a dynamic array
        DimStmt::Item item;
        expect(Tok::LParen, err::ExpectedOpenParen);
        for (;;) {
            item.dims.push_back(expression());
            if (!is(Tok::Comma))
                break;
            next();
        }
        expect(Tok::RParen, err::ExpectedCloseParen);
        item.target = std::make_unique<NameExpr>(nl, name);
        s->items.push_back(std::move(item));
        if (!is(Tok::Comma))
            break;
        next();
    }
    endStatement();
    return s;
}

// Const name = constant {, name = constant}
StmtPtr Parser::parseConst(int l)
{
    for (;;) {
        const String name = identifier();
        expect(Tok::Eq, err::ExpectedEquals);
        ExprPtr e = expression();
        Decl d;
        d.kind = Decl::K::Const;
        if (!fold(e, d.value))
            fail(err::ExpectedLiteral);
        declare(name, std::move(d));
        if (!is(Tok::Comma))
            break;
        next();
    }
    endStatement();
    return std::make_unique<NopStmt>(l); // nothing to run: its uses became its value
}

// Set target = expression
StmtPtr Parser::parseSet(int l)
{
    ExprPtr target = chain();
    expect(Tok::Eq, err::ExpectedEquals);
    ExprPtr value = expression();
    endStatement();
    return std::make_unique<AssignStmt>(SK::SetAssign, l, std::move(target), std::move(value));
}

// target = expression | callee [argument {, argument}]
// A statement that begins with a name: an assignment, or a call with
// its arguments written without parentheses.
// Foo (a).b, x: after a blank the parentheses begin the first argument
// (the member of a value in parentheses), not Foo's argument list; an
// assignment (Foo (1).b = 2) keeps them as the list.
bool Parser::parenBeginsArgument() const
{
    if (!is(Tok::Name) || peek().kind != Tok::LParen || !peek().spaceBefore)
        return false;
    const std::vector<Token> &t = toks.list;
    int depth = 0;
    size_t j = pos + 1;
    for (; j < t.size() && t[j].kind != Tok::NewLine && t[j].kind != Tok::End; ++j) {
        if (t[j].kind == Tok::LParen)
            ++depth;
        else if (t[j].kind == Tok::RParen && --depth == 0)
            break;
    }
    if (j + 1 >= t.size() || t[j].kind != Tok::RParen || t[j + 1].kind != Tok::Dot)
        return false;
    for (depth = 0; j < t.size() && t[j].kind != Tok::NewLine && t[j].kind != Tok::Colon &&
                    t[j].kind != Tok::End;
         ++j) {
        if (t[j].kind == Tok::LParen)
            ++depth;
        else if (t[j].kind == Tok::RParen)
            --depth;
        else if (t[j].kind == Tok::Eq && depth == 0)
            return false;
    }
    return true;
}

StmtPtr Parser::parseAssignOrCall(int l)
{
    if (parenBeginsArgument()) {
        auto target = std::make_unique<NameExpr>(l, identifier());
        argumentList(target->args);
        target->above(target->args);
        endStatement();
        return std::make_unique<CallStmt>(l, bounded(std::move(target)));
    }
    ExprPtr target = chain();
    if (is(Tok::Eq)) {
        next();
        ExprPtr value = expression();
        endStatement();
        return std::make_unique<AssignStmt>(SK::Assign, l, std::move(target), std::move(value));
    }
    Args *last = lastArgs(*target);
    const bool parens = lastParens(*target);
    if (atStatementEnd()) {
        if (parens && last->size() > 1)
            fail(err::ParenthesesInSubCall);
        // Foo(x) passes x as a value in parentheses.
        if (parens && last->size() == 1 && (*last)[0])
            (*last)[0] = std::make_unique<ParenExpr>(l, std::move((*last)[0]));
        return std::make_unique<CallStmt>(l, std::move(target));
    }
    Args args;
    if (parens) {
        // Foo (a) + 1, b: the parentheses began the first argument.
        if (last->size() != 1 || !(*last)[0])
            fail(err::ExpectedEndOfStatement);
        pending = std::make_unique<ParenExpr>(l, std::move((*last)[0]));
        last->clear();
        clearParens(*target);
        args.push_back(expression());
        if (is(Tok::Comma)) {
            next();
            argumentList(args);
        }
    } else {
        argumentList(args);
    }
    endStatement();
    *last = std::move(args);
    return std::make_unique<CallStmt>(l, std::move(target));
}

// arguments: [expression] {, [expression]}
void Parser::argumentList(Args &args)
{
    for (;;) {
        if (is(Tok::Comma)) {
            args.push_back(nullptr);
            next();
            continue;
        }
        if (atStatementEnd()) {
            args.push_back(nullptr);
            return;
        }
        args.push_back(expression());
        if (!is(Tok::Comma))
            return;
        next();
        if (atStatementEnd())
            fail(err::ExpectedExpression);
    }
}

// Call callee | Call (name) [(arguments)]
StmtPtr Parser::parseCall(int l)
{
    ExprPtr target;
    if (is(Tok::LParen)) { // Call (f)(x), Call ((f)) (x), Call (New C).s()
        const int pl = line();
        next();
        ExprPtr inner = expression();
        expect(Tok::RParen, err::ExpectedCloseParen);
        target = parenthesised(pl, std::move(inner), true);
        if (target->kind != EK::Name && target->kind != EK::Member && target->kind != EK::Index)
            fail(err::ExpectedEndOfStatement);
    } else {
        target = chain();
    }
    endStatement();
    return std::make_unique<CallStmt>(l, std::move(target));
}

// If condition Then (block {ElseIf condition Then block} [Else block] End If | line [Else line])
StmtPtr Parser::parseIf(int l)
{
    auto s = std::make_unique<IfStmt>(l);
    s->conditions.push_back(expression());
    expectKw(Kw::Then, err::ExpectedThen);
    if (!is(Tok::NewLine) && !is(Tok::End)) {
        // One line: If c Then a : b Else c : d
        ++singleLineIf;
        s->blocks.push_back(lineStatements());
        if (isKw(Kw::Else)) {
            next();
            s->elseBlock = lineStatements();
        }
        --singleLineIf;
        if (isKw(Kw::End) && peekKw(1, Kw::If)) { // tolerated: If c Then x End If
            next();
            next();
        }
        endStatement();
        return s;
    }
    auto stop = [this] {
        return isKw(Kw::ElseIf) || isKw(Kw::Else) || (isKw(Kw::End) && peekKw(1, Kw::If));
    };
    s->blocks.push_back(block(stop, err::ExpectedEnd));
    while (isKw(Kw::ElseIf)) {
        next();
        s->conditions.push_back(expression());
        expectKw(Kw::Then, err::ExpectedThen);
        s->blocks.push_back(block(stop, err::ExpectedEnd));
    }
    if (isKw(Kw::Else)) {
        next();
        s->elseBlock =
            block([this] { return isKw(Kw::End) && peekKw(1, Kw::If); }, err::ExpectedEnd);
    }
    expectKw(Kw::End, err::ExpectedEnd);
    expectKw(Kw::If, err::ExpectedIf);
    endStatement();
    return s;
}

// line: statement {: statement}
// Statements of a one-line If, up to Else or the end of the line.
Block Parser::lineStatements()
{
    Nest nest(*this);
    Block b;
    for (;;) {
        while (is(Tok::Colon))
            next();
        if (is(Tok::NewLine) || is(Tok::End) || isKw(Kw::Else) ||
            (isKw(Kw::End) && peekKw(1, Kw::If)))
            return b;
        if (StmtPtr s = statement())
            b.push_back(std::move(s));
    }
}

// Select Case expression {Case expression {, expression} block} [Case Else block] End Select
StmtPtr Parser::parseSelect(int l)
{
    expectKw(Kw::Case, err::ExpectedCase);
    auto s = std::make_unique<SelectStmt>(l);
    s->subject = expression();
    endStatement();
    skipSeparators();
    auto stop = [this] { return isKw(Kw::Case) || (isKw(Kw::End) && peekKw(1, Kw::Select)); };
    while (isKw(Kw::Case)) {
        const int cl = line();
        next();
        if (isKw(Kw::Else)) {
            next();
            s->hasElse = true;
            s->elseBlock = block(stop, err::ExpectedEnd);
            break;
        }
        SelectStmt::Case c;
        c.line = cl;
        for (;;) {
            c.values.push_back(expression());
            if (!is(Tok::Comma))
                break;
            next();
        }
        c.body = block(stop, err::ExpectedEnd);
        s->cases.push_back(std::move(c));
    }
    skipSeparators();
    expectKw(Kw::End, err::ExpectedEnd);
    expectKw(Kw::Select, err::ExpectedSelect);
    endStatement();
    return s;
}

// Next [name]
void Parser::nextClause()
{
    expectKw(Kw::Next, err::ExpectedNext);
    if (is(Tok::Name))
        next(); // Next i: the name is not checked, as in the language
    endStatement();
}

// For name = expression To expression [Step expression] block Next [name]
StmtPtr Parser::parseFor(int l)
{
    auto s = std::make_unique<ForStmt>(l);
    const int nl = line();
    s->counter = std::make_unique<NameExpr>(nl, identifier());
    expect(Tok::Eq, err::ExpectedEquals);
    s->from = expression();
    expectKw(Kw::To, err::ExpectedTo);
    s->to = expression();
    if (isName(cur(), u"step")) { // not reserved: Dim step
        next();
        s->step = expression();
    }
    endStatement();
    ++forDepth;
    s->body = block([this] { return isKw(Kw::Next); }, err::ExpectedNext);
    --forDepth;
    nextClause();
    return s;
}

// For Each name In expression block Next [name]
StmtPtr Parser::parseForEach(int l)
{
    next(); // Each
    auto s = std::make_unique<ForEachStmt>(l);
    const int nl = line();
    s->element = std::make_unique<NameExpr>(nl, identifier());
    expectKw(Kw::In, err::ExpectedIn);
    s->group = expression();
    endStatement();
    ++forDepth;
    s->body = block([this] { return isKw(Kw::Next); }, err::ExpectedNext);
    --forDepth;
    nextClause();
    return s;
}

// Do [(While | Until) condition] block Loop [(While | Until) condition]
StmtPtr Parser::parseDo(int l)
{
    auto s = std::make_unique<DoStmt>(l);
    if (isKw(Kw::While) || isKw(Kw::Until)) {
        s->test = isKw(Kw::While) ? DoStmt::Test::PreWhile : DoStmt::Test::PreUntil;
        next();
        s->condition = expression();
    }
    endStatement();
    ++doDepth;
    s->body = block([this] { return isKw(Kw::Loop); }, err::ExpectedLoop);
    --doDepth;
    expectKw(Kw::Loop, err::ExpectedLoop);
    if (isKw(Kw::While) || isKw(Kw::Until)) {
        if (s->test != DoStmt::Test::None)
            fail(err::ExpectedEndOfStatement);
        s->test = isKw(Kw::While) ? DoStmt::Test::PostWhile : DoStmt::Test::PostUntil;
        next();
        s->condition = expression();
    }
    endStatement();
    return s;
}

// While condition block Wend
StmtPtr Parser::parseWhile(int l)
{
    auto s = std::make_unique<DoStmt>(l);
    s->test = DoStmt::Test::PreWhile;
    s->condition = expression();
    s->wend = true;
    endStatement();
    s->body = block([this] { return isKw(Kw::Wend); }, err::ExpectedWend);
    expectKw(Kw::Wend, err::ExpectedWend);
    endStatement();
    return s;
}

// Exit (For | Do | Sub | Function | Property)
StmtPtr Parser::parseExit(int l)
{
    ExitStmt::What what;
    if (isKw(Kw::For) && forDepth > 0)
        what = ExitStmt::What::For;
    else if (isKw(Kw::Do) && doDepth > 0)
        what = ExitStmt::What::Do;
    else if (isKw(Kw::Sub) && inSub)
        what = ExitStmt::What::Sub;
    else if (isKw(Kw::Function) && inFunction)
        what = ExitStmt::What::Function;
    else if (isName(cur(), u"property") && inProperty)
        what = ExitStmt::What::Sub;
    else
        fail(err::InvalidExit);
    next();
    endStatement();
    return std::make_unique<ExitStmt>(l, what);
}

// On Error (Resume Next | GoTo 0)
StmtPtr Parser::parseOnError(int l)
{
    if (!isName(cur(), u"error"))
        fail(err::Syntax);
    next();
    bool resume;
    if (isName(cur(), u"resume")) {
        next();
        expectKw(Kw::Next, err::Syntax);
        resume = true;
    } else if (isName(cur(), u"goto")) {
        next();
        if (!is(Tok::Number) || toDouble(value(cur())) != 0)
            fail(err::Syntax);
        next();
        resume = false;
    } else {
        fail(err::Syntax);
    }
    endStatement();
    return std::make_unique<OnErrorStmt>(l, resume);
}

// Erase name {, name}
StmtPtr Parser::parseErase(int l)
{
    auto s = std::make_unique<EraseStmt>(l);
    for (;;) {
        const int nl = line();
        s->targets.push_back(std::make_unique<NameExpr>(nl, identifier()));
        if (!is(Tok::Comma))
            break;
        next();
    }
    endStatement();
    return s;
}

// With expression block End With
StmtPtr Parser::parseWith(int l)
{
    auto s = std::make_unique<WithStmt>(l);
    s->object = expression();
    endStatement();
    String hidden = u" with";
    for (char c : std::to_string(state->withCount++))
        hidden.push_back(char16_t(c));
    declareVar(hidden);
    s->target = std::make_unique<NameExpr>(l, hidden);
    withNames.push_back(hidden);
    s->body = block([this] { return isKw(Kw::End) && peekKw(1, Kw::With); }, err::ExpectedEnd);
    withNames.pop_back();
    expectKw(Kw::End, err::ExpectedEnd);
    next(); // With
    endStatement();
    return s;
}

// ---- Classes ----

// Class name {member} End Class
void Parser::parseClass()
{
    next(); // Class
    auto c = std::make_unique<ClassDef>();
    c->name = identifier();
    c->lower = lower(c->name);
    if (classIndex.count(c->lower))
        fail(err::NameRedefined);
    endStatement();
    clsIdx = int(prog->classes.size());
    classIndex.emplace(c->lower, clsIdx);
    cls = c.get();
    prog->classes.push_back(std::move(c));
    classScopes.emplace_back();
    for (;;) {
        skipSeparators();
        if (isKw(Kw::End) && peekKw(1, Kw::Class))
            break;
        if (is(Tok::End))
            fail(err::ExpectedEnd);
        bool isPublic = true, access = false, isDefault = false;
        if (isKw(Kw::Public) || isKw(Kw::Private)) {
            isPublic = isKw(Kw::Public);
            access = true;
            next();
        }
        if (isPublic && isName(cur(), u"default")) {
            isDefault = true;
            next();
        }
        if (isKw(Kw::Sub) || isKw(Kw::Function) || (isName(cur(), u"property"))) {
            parseMethod(isPublic, isDefault);
            continue;
        }
        if (isDefault)
            fail(err::ExpectedStatement);
        if (isKw(Kw::Const)) { // the class's own: its methods see it, objects do not show it
            next();
            parseConst(line());
            continue;
        }
        if (isKw(Kw::Dim) && !access)
            next();
        else if (!access)
            fail(err::ExpectedStatement);
        parseClassFields(isPublic);
    }
    next();
    next(); // End Class
    endStatement();
    cls = nullptr;
    clsIdx = -1;
}

// The member of the class being read with that name, made when new.
int Parser::classMember(const String &name, bool isPublic)
{
    const String l = lower(name);
    auto it = cls->byName.find(l);
    if (it != cls->byName.end())
        return it->second;
    if (classScopes[size_t(clsIdx)].count(l))
        fail(err::NameRedefined); // a constant of the class
    ClassDef::Member m;
    m.name = name;
    m.isPublic = isPublic;
    cls->members.push_back(std::move(m));
    const int id = int(cls->members.size()) - 1;
    cls->byName.emplace(l, id);
    Decl d;
    d.kind = Decl::K::Member;
    d.proc = id;
    classScopes[size_t(clsIdx)].emplace(l, d);
    return id;
}

// [Public | Private | Dim] name [(bound {, bound})] {, name [(bound {, bound})]}
void Parser::parseClassFields(bool isPublic)
{
    for (;;) {
        const String name = identifier();
        if (cls->byName.count(lower(name)))
            fail(err::NameRedefined);
        const int slot = cls->fields++;
        if (is(Tok::LParen)) {
            next();
            ClassDef::ArrayField a{slot, {}};
            while (!is(Tok::RParen)) {
                ExprPtr e = expression();
                Variant v;
                if (!fold(e, v) || !v.isNumeric())
                    fail(err::ExpectedLiteral);
                a.upper.push_back(toLong(v));
                if (!is(Tok::Comma))
                    break;
                next();
            }
            expect(Tok::RParen, err::ExpectedCloseParen);
            cls->arrays.push_back(std::move(a));
        }
        const int id = classMember(name, isPublic);
        cls->members[size_t(id)].field = slot;
        Decl &d = classScopes[size_t(clsIdx)][lower(name)];
        d.kind = Decl::K::Field;
        d.slot = slot;
        if (!is(Tok::Comma))
            break;
        next();
    }
    endStatement();
}

// [Public | Private] [Default] (Sub | Function | Property (Get | Let | Set)) name parameters block End
void Parser::parseMethod(bool isPublic, bool isDefault)
{
    enum { Sub, Function, Get, Let, Set } kind;
    if (isKw(Kw::Sub) || isKw(Kw::Function)) {
        kind = isKw(Kw::Sub) ? Sub : Function;
    } else {
        next(); // Property
        const String k = is(Tok::Name) || is(Tok::Keyword) ? lowerName(cur()) : String();
        if (k == u"get")
            kind = Get;
        else if (k == u"let")
            kind = Let;
        else if (k == u"set")
            kind = Set;
        else
            fail(err::Syntax);
    }
    next();
    auto p = std::make_unique<Proc>();
    p->line = line();
    p->name = identifier();
    p->lower = lower(p->name);
    p->isFunction = kind == Function || kind == Get;
    p->cls = clsIdx;
    const int index = int(prog->procs.size());
    const int id = classMember(p->name, isPublic);
    ClassDef::Member &m = cls->members[size_t(id)];
    const bool isProperty = kind == Get || kind == Let || kind == Set;
    int &entry = kind == Get ? m.get : kind == Let ? m.let : kind == Set ? m.set : m.method;
    if (m.field >= 0 || entry >= 0 || (isProperty && m.method >= 0) ||
        (!isProperty && (m.get >= 0 || m.let >= 0 || m.set >= 0)))
        fail(err::NameRedefined);
    entry = index;
    if (kind == Get || !isProperty)
        m.isPublic = isPublic;
    if (isDefault) {
        if (kind == Let || kind == Set || cls->defaultMember >= 0)
            fail(err::Syntax);
        cls->defaultMember = id;
    }
    if (kind == Sub && p->lower == u"class_initialize")
        cls->initialize = index;
    if (kind == Sub && p->lower == u"class_terminate")
        cls->terminate = index;
    procScopes.emplace_back();
    procIndex = index;
    proc = p.get();
    prog->procs.push_back(std::move(p));
    parseParams();
    if ((kind == Let || kind == Set) && proc->params.empty())
        fail(err::Syntax); // the assigned value is the last parameter
    endStatement();
    inSub = kind == Sub;
    inFunction = kind == Function;
    inProperty = isProperty;
    proc->body = block([this] { return isKw(Kw::End); }, err::ExpectedEnd);
    expectKw(Kw::End, err::ExpectedEnd);
    if (isProperty) {
        if (!isName(cur(), u"property"))
            fail(err::Syntax);
        next();
    } else {
        expectKw(kind == Function ? Kw::Function : Kw::Sub,
                 kind == Function ? err::ExpectedFunction : err::ExpectedSub);
    }
    endStatement();
    inSub = inFunction = inProperty = false;
    proc = nullptr;
    procIndex = -1;
}

std::unique_ptr<Program> parse(const String &source, const std::vector<String> &namedObjects)
{
    try {
        std::unique_ptr<Program> program = Parser(source, namedObjects).run();
        Resolver(*program).resolveAll();
        return program;
    } catch (const TooDeep &) {
        // Only where the stack runs short outside every statement.
        throw CompileError{err::OutOfStack, 0, errorText(err::OutOfStack)};
    }
}

Fragment parseFragment(Program &program, const String &source, const Proc *in, bool expression)
{
    try {
        const size_t firstProc = program.procs.size();
        Fragment out = Parser(source, program).fragment(expression);
        Resolver resolver(program);
        for (size_t i = firstProc; i < program.procs.size(); ++i)
            resolver.resolveProc(i);
        resolver.resolveFragment(out, in);
        return out;
    } catch (const TooDeep &) {
        throw CompileError{err::OutOfStack, 0, errorText(err::OutOfStack)};
    }
}

int lateClass(const Program &program, const String &lowerName)
{
    const CompileState &state = compileState(program);
    auto it = state.classIndex.find(lowerName);
    return it == state.classIndex.end() ? -1 : it->second;
}

LateName lateName(const Program &program, const String &lowerName)
{
    const CompileState &state = compileState(program);
    LateName out;
    auto it = state.globals.find(lowerName);
    if (it == state.globals.end())
        return out;
    if (it->second.kind == Decl::K::Var) {
        out.kind = LateName::Var;
        out.index = it->second.slot;
    } else if (it->second.kind == Decl::K::Proc) {
        out.kind = LateName::Proc;
        out.index = it->second.proc;
    } else if (it->second.kind == Decl::K::Const) {
        out.kind = LateName::Const;
        out.value = it->second.value;
    }
    return out;
}

} // namespace vb
