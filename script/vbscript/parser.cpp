#include "script/vbscript/parser.h"

#include <cmath>
#include <optional>
#include <string>
#include <tuple>
#include <unordered_map>

#include "script/vbscript/builtins.h"
#include "script/vbscript/errors.h"
#include "script/vbscript/lexer.h"
#include "script/vbscript/stack.h"

namespace vb {

namespace {

// Bounds of a script's shape. A statement beyond them is not built: it
// becomes the run-time error "Out of stack space" in its place, which On
// Error can handle like any other.
constexpr int kMaxNesting = 200;       // expressions inside expressions
constexpr int kMaxHeight = 2000;       // levels of one expression's tree
constexpr int kMaxBlockNesting = 1000; // blocks inside blocks

// Thrown where a bound is passed; the statement around it is skipped.
struct TooDeep {};

struct Decl {
    enum class K { Var, Const, Proc, Field, Member } kind = K::Var;
    int slot = 0;
    bool byref = false;
    Variant value; // Const
    int proc = -1; // Proc; the member index of a Member
};
using Scope = std::unordered_map<String, Decl>;

// The names of a program, kept after it is read so that Execute and Eval
// can compile more text against it.
struct CompileState {
    std::vector<String> namedObjects;
    Scope globals;
    std::vector<Scope> procScopes;
    std::vector<Scope> classScopes;             // per class: its members
    std::unordered_map<String, int> classIndex; // lower-case class name -> class
    int withCount = 0;
};

class Parser {
public:
    Parser(const String &source, const std::vector<String> &named)
        : toks(tokenize(source)), state(std::make_shared<CompileState>()),
          owned(std::make_unique<Program>()), prog(owned.get()), floor(stackFloor())
    {
        state->namedObjects = named;
        prog->names = state;
        splitLines(source);
    }

    // More text for a program that runs already.
    Parser(const String &source, Program &program)
        : toks(tokenize(source)), state(std::static_pointer_cast<CompileState>(program.names)),
          prog(&program), fragmentMode(true), floor(stackFloor())
    {
    }

    std::unique_ptr<Program> run()
    {
        parseTopLevel();
        resolveAll();
        return std::move(owned);
    }

    // Eval's expression or Execute's statements, with the names of `in`
    // (a procedure of the program, or null for the script level). Names they
    // make are the script's: a procedure's variables are fixed when it is read.
    Fragment fragment(const Proc *in, bool expression)
    {
        Fragment out;
        const size_t firstProc = prog->procs.size();
        skipSeparators();
        if (expression) {
            out.expr = this->expression();
            skipSeparators();
            if (!is(Tok::End))
                fail(err::ExpectedEndOfStatement);
        } else {
            // The script's own statements run meanwhile: their block is set
            // aside, not changed.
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
        }
        for (size_t i = firstProc; i < prog->procs.size(); ++i)
            resolveProc(i);
        proc = nullptr;
        procIndex = -1;
        for (size_t i = 0; in && i < prog->procs.size(); ++i)
            if (prog->procs[i].get() == in) {
                proc = prog->procs[i].get();
                procIndex = int(i);
            }
        clsIdx = proc ? proc->cls : -1;
        cls = clsIdx < 0 ? nullptr : prog->classes[size_t(clsIdx)].get();
        newNamesGlobal = true;
        if (out.expr)
            resolveExpr(out.expr);
        else
            resolveBlock(out.block);
        return out;
    }

private:
    // ---- Tokens ----

    const Token &cur() const { return toks[pos]; }
    const Token &peek(size_t n = 1) const { return toks[std::min(pos + n, toks.size() - 1)]; }
    bool is(Tok k) const { return cur().kind == k; }
    bool isKw(Kw k) const { return cur().kind == Tok::Keyword && cur().kw == k; }
    bool peekKw(size_t n, Kw k) const { return peek(n).kind == Tok::Keyword && peek(n).kw == k; }
    int line() const { return cur().line; }
    void next()
    {
        if (pos + 1 < toks.size())
            ++pos;
    }
    [[noreturn]] void fail(int number) const
    {
        throw CompileError{number, line(), errorText(number)};
    }
    [[noreturn]] static void tooDeep() { throw TooDeep{}; }
    // An expression node, refused when its tree has grown too high.
    ExprPtr bounded(ExprPtr e)
    {
        if (e->height > kMaxHeight)
            tooDeep();
        return e;
    }
    void expectKw(Kw k, int number)
    {
        if (!isKw(k))
            fail(number);
        next();
    }
    void expect(Tok k, int number)
    {
        if (!is(k))
            fail(number);
        next();
    }
    // A statement ends at a line end or ':', and also right before the End
    // Sub / End Function of a procedure (x = 1 End Sub) and the Else or End
    // If of a one-line If.
    bool atStatementEnd() const
    {
        if (is(Tok::NewLine) || is(Tok::Colon) || is(Tok::End))
            return true;
        if (isKw(Kw::End))
            return (proc && (peekKw(1, Kw::Sub) || peekKw(1, Kw::Function))) ||
                   (singleLineIf > 0 && peekKw(1, Kw::If));
        return singleLineIf > 0 && isKw(Kw::Else);
    }
    void endStatement()
    {
        if (!atStatementEnd())
            fail(err::ExpectedEndOfStatement);
    }
    void skipSeparators()
    {
        while (is(Tok::NewLine) || is(Tok::Colon))
            next();
    }
    String identifier()
    {
        if (!is(Tok::Name))
            fail(err::ExpectedIdentifier);
        String n = cur().text;
        next();
        return n;
    }

    void splitLines(const String &s)
    {
        String l;
        for (size_t i = 0; i < s.size(); ++i) {
            if (s[i] == u'\r' || s[i] == u'\n') {
                if (s[i] == u'\r' && i + 1 < s.size() && s[i + 1] == u'\n')
                    ++i;
                prog->lines.push_back(l);
                l.clear();
            } else {
                l.push_back(s[i]);
            }
        }
        prog->lines.push_back(l);
    }

    // ---- Declarations ----

    Scope &scope() { return proc ? procScopes[size_t(procIndex)] : globals; }

    void declare(const String &name, Decl d)
    {
        const String l = lower(name);
        Scope &s = scope();
        if (s.count(l) || (proc && l == proc->lower))
            fail(err::NameRedefined);
        s.emplace(l, std::move(d));
    }

    int declareVar(const String &name)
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

    // ---- Top level and procedures ----

    void parseTopLevel()
    {
        skipSeparators();
        while (isKw(Kw::Option)) {
            next();
            if (!is(Tok::Name) || cur().lower != u"explicit")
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

    void parseProc()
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
        if (is(Tok::LParen)) {
            next();
            while (!is(Tok::RParen)) {
                Param prm;
                if (isKw(Kw::ByVal)) {
                    prm.byref = false;
                    next();
                } else if (isKw(Kw::ByRef)) {
                    next();
                }
                prm.name = identifier();
                if (is(Tok::LParen)) { // an array parameter: a(...)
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

    bool atBlockEnd() const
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

    // Statements until `stop` holds at the start of one; the end of the text
    // or the end of another block fails with `missing`.
    template <typename Stop>
    Block block(Stop stop, int missing)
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

    struct Nest {
        explicit Nest(Parser &p) : p(p)
        {
            if (++p.blockNesting > kMaxBlockNesting || stackShort(p.floor)) {
                --p.blockNesting;
                tooDeep();
            }
        }
        ~Nest() { --p.blockNesting; }
        Parser &p;
    };

    // A statement; one that passes a bound of the script's shape is skipped
    // with the blocks it opens and runs as the error "Out of stack space".
    StmtPtr boundedStatement()
    {
        const size_t start = pos;
        const int l = line();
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
    void skipStatement()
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
            skipSeparators();
        }
    }

    // +1 when the statement at the current token opens a block, -1 when it
    // closes one; `wholeLine` when it runs to the end of its line (a
    // one-line If).
    int blockEffect(bool &wholeLine) const
    {
        const Token &t = cur();
        if (t.kind == Tok::Name)
            return t.lower == u"property" && peek().kind == Tok::Name ? 1 : 0;
        if (t.kind != Tok::Keyword)
            return 0;
        switch (t.kw) {
        case Kw::If:
            for (size_t j = pos;
                 j < toks.size() && toks[j].kind != Tok::NewLine && toks[j].kind != Tok::End; ++j)
                if (toks[j].kind == Tok::Keyword && toks[j].kw == Kw::Then) {
                    const Tok after = toks[std::min(j + 1, toks.size() - 1)].kind;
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
            if (peek(j).kind == Tok::Name && peek(j).lower == u"default")
                ++j;
            const Token &u = peek(j);
            return (u.kind == Tok::Keyword && (u.kw == Kw::Sub || u.kw == Kw::Function)) ||
                           (u.kind == Tok::Name && u.lower == u"property")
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
            return u.kind == Tok::Name && u.lower == u"property" ? -1 : 0;
        }
        default:
            return 0;
        }
    }

    // ---- Statements ----

    StmtPtr statement()
    {
        const int l = line();
        if (cur().kind == Tok::Keyword) {
            switch (cur().kw) {
            case Kw::Dim:
                next();
                return dim(l);
            case Kw::Public:
            case Kw::Private:
                if (proc)
                    fail(err::ExpectedStatement);
                next();
                if (isKw(Kw::Const)) {
                    next();
                    constants();
                    return std::make_unique<NopStmt>(l);
                }
                return dim(l);
            case Kw::ReDim:
                next();
                return redim(l);
            case Kw::Const:
                next();
                constants();
                return std::make_unique<NopStmt>(l);
            case Kw::Set:
                next();
                return assignment(l, true);
            case Kw::If:
                next();
                return ifStatement(l);
            case Kw::Select:
                next();
                return selectStatement(l);
            case Kw::For:
                next();
                return isKw(Kw::Each) ? forEach(l) : forStatement(l);
            case Kw::Do:
                next();
                return doStatement(l);
            case Kw::While:
                next();
                return whileStatement(l);
            case Kw::Exit:
                next();
                return exitStatement(l);
            case Kw::On:
                next();
                return onError(l);
            case Kw::Call:
                next();
                return callKeyword(l);
            case Kw::Erase:
                next();
                return erase(l);
            case Kw::With:
                next();
                return withStatement(l);
            case Kw::Option:
                fail(err::ExpectedStatement);
            default:
                fail(isKw(Kw::Next)   ? err::UnexpectedNext
                     : isKw(Kw::Loop) ? err::ExpectedStatement
                                      : err::Syntax);
            }
        }
        if (is(Tok::Name) && cur().lower == u"stop" &&
            (peek().kind == Tok::NewLine || peek().kind == Tok::Colon || peek().kind == Tok::End)) {
            next(); // no debugger here: Stop goes on
            return std::make_unique<NopStmt>(l);
        }
        if (is(Tok::Name) || (is(Tok::Dot) && !withNames.empty()))
            return assignOrCall(l);
        fail(err::ExpectedStatement);
    }

    StmtPtr dim(int l)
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

    StmtPtr redim(int l)
    {
        auto s = std::make_unique<DimStmt>(SK::ReDim, l);
        if (isKw(Kw::Preserve)) {
            s->preserve = true;
            next();
        }
        for (;;) {
            const int nl = line();
            const String name = identifier();
            if (!lookup(lower(name)).decl)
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

    void constants()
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
    }

    // The value of a constant expression: literals, named constants and
    // operators over them.
    bool fold(const ExprPtr &e, Variant &out)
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
            for (Scope *s : {&scope(), &globals}) {
                auto it = s->find(n.lower);
                if (it != s->end()) {
                    if (it->second.kind != Decl::K::Const)
                        return false;
                    out = it->second.value;
                    return true;
                }
            }
            return findConstant(n.lower, out);
        }
        default:
            return false;
        }
    }

    StmtPtr assignment(int l, bool set)
    {
        ExprPtr target = chain();
        expect(Tok::Eq, err::ExpectedEquals);
        ExprPtr value = expression();
        endStatement();
        return std::make_unique<AssignStmt>(set ? SK::SetAssign : SK::Assign, l, std::move(target),
                                            std::move(value));
    }

    // A statement that begins with a name: an assignment, or a call with
    // its arguments written without parentheses.
    StmtPtr assignOrCall(int l)
    {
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

    static Args *lastArgs(Expr &e)
    {
        if (e.kind == EK::Member)
            return &static_cast<MemberExpr &>(e).args;
        if (e.kind == EK::Index)
            return &static_cast<IndexExpr &>(e).args;
        return &static_cast<NameExpr &>(e).args;
    }
    static bool lastParens(const Expr &e)
    {
        if (e.kind == EK::Member)
            return static_cast<const MemberExpr &>(e).parens;
        if (e.kind == EK::Index)
            return true;
        return static_cast<const NameExpr &>(e).parens;
    }
    static void clearParens(Expr &e)
    {
        if (e.kind == EK::Member)
            static_cast<MemberExpr &>(e).parens = false;
        else if (e.kind == EK::Name)
            static_cast<NameExpr &>(e).parens = false;
    }

    // Arguments without parentheses: a, , c
    void argumentList(Args &args)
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

    StmtPtr callKeyword(int l)
    {
        ExprPtr target;
        if (is(Tok::LParen)) { // Call (f)(x)
            next();
            target = chain();
            expect(Tok::RParen, err::ExpectedCloseParen);
            if (!calledName(*target))
                fail(err::ExpectedEndOfStatement);
            auto &n = static_cast<NameExpr &>(*target);
            if (is(Tok::LParen)) {
                n.args = parenArgs();
                n.parens = true;
                n.above(n.args);
            }
        } else {
            target = chain();
        }
        endStatement();
        return std::make_unique<CallStmt>(l, std::move(target));
    }

    StmtPtr ifStatement(int l)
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

    // Statements of a one-line If, up to Else or the end of the line.
    Block lineStatements()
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

    StmtPtr selectStatement(int l)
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

    void nextClause()
    {
        expectKw(Kw::Next, err::ExpectedNext);
        if (is(Tok::Name))
            next(); // Next i: the name is not checked, as in the language
        endStatement();
    }

    StmtPtr forStatement(int l)
    {
        auto s = std::make_unique<ForStmt>(l);
        const int nl = line();
        s->counter = std::make_unique<NameExpr>(nl, identifier());
        expect(Tok::Eq, err::ExpectedEquals);
        s->from = expression();
        expectKw(Kw::To, err::ExpectedTo);
        s->to = expression();
        if (is(Tok::Name) && cur().lower == u"step") { // not reserved: Dim step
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

    StmtPtr forEach(int l)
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

    StmtPtr doStatement(int l)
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

    StmtPtr whileStatement(int l)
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

    StmtPtr exitStatement(int l)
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
        else if (is(Tok::Name) && cur().lower == u"property" && inProperty)
            what = ExitStmt::What::Sub;
        else
            fail(err::InvalidExit);
        next();
        endStatement();
        return std::make_unique<ExitStmt>(l, what);
    }

    StmtPtr onError(int l)
    {
        if (!is(Tok::Name) || cur().lower != u"error")
            fail(err::Syntax);
        next();
        bool resume;
        if (is(Tok::Name) && cur().lower == u"resume") {
            next();
            expectKw(Kw::Next, err::Syntax);
            resume = true;
        } else if (is(Tok::Name) && cur().lower == u"goto") {
            next();
            if (!is(Tok::Number) || toDouble(cur().value) != 0)
                fail(err::Syntax);
            next();
            resume = false;
        } else {
            fail(err::Syntax);
        }
        endStatement();
        return std::make_unique<OnErrorStmt>(l, resume);
    }

    StmtPtr erase(int l)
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

    // ---- Expressions ----

    struct Depth {
        explicit Depth(Parser &p) : p(p)
        {
            if (++p.nesting > kMaxNesting || stackShort(p.floor)) {
                --p.nesting;
                tooDeep();
            }
        }
        ~Depth() { --p.nesting; }
        Parser &p;
    };

    ExprPtr expression()
    {
        Depth d(*this);
        return imp();
    }

    ExprPtr binaryNode(Op op, int l, ExprPtr a, ExprPtr b)
    {
        const bool cmp = op == Op::Eq || op == Op::Ne || op == Op::Lt || op == Op::Gt ||
                         op == Op::Le || op == Op::Ge;
        return bounded(std::make_unique<BinaryExpr>(cmp ? EK::Compare : EK::Binary, l, op,
                                                    std::move(a), std::move(b)));
    }

    // The operator a keyword stands for at this level, if the current token is one.
    std::optional<Op> keywordOp(std::initializer_list<std::pair<Kw, Op>> kws) const
    {
        for (const auto &[kw, op] : kws)
            if (isKw(kw))
                return op;
        return std::nullopt;
    }
    std::optional<Op> tokenOp(std::initializer_list<std::pair<Tok, Op>> ops) const
    {
        for (const auto &[tok, op] : ops)
            if (is(tok))
                return op;
        return std::nullopt;
    }

    // operand {operator operand}, left-associative; `at` names the operator
    // of the current token, if any.
    template <typename Operand, typename At>
    ExprPtr leftAssoc(Operand operand, At at)
    {
        ExprPtr e = (this->*operand)();
        while (const std::optional<Op> op = at()) {
            const int l = line();
            next();
            e = binaryNode(*op, l, std::move(e), (this->*operand)());
        }
        return e;
    }

    ExprPtr imp()
    {
        return leftAssoc(&Parser::eqv, [this] { return keywordOp({{Kw::Imp, Op::Imp}}); });
    }
    ExprPtr eqv()
    {
        return leftAssoc(&Parser::xorExpr, [this] { return keywordOp({{Kw::Eqv, Op::Eqv}}); });
    }
    ExprPtr xorExpr()
    {
        return leftAssoc(&Parser::orExpr, [this] { return keywordOp({{Kw::Xor, Op::Xor}}); });
    }
    ExprPtr orExpr()
    {
        return leftAssoc(&Parser::andExpr, [this] { return keywordOp({{Kw::Or, Op::Or}}); });
    }
    ExprPtr andExpr()
    {
        return leftAssoc(&Parser::notExpr, [this] { return keywordOp({{Kw::And, Op::And}}); });
    }

    ExprPtr notExpr()
    {
        if (!pending && isKw(Kw::Not)) {
            Depth d(*this);
            const int l = line();
            next();
            return bounded(std::make_unique<UnaryExpr>(EK::Not, l, notExpr()));
        }
        return comparison();
    }

    ExprPtr comparison()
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

    ExprPtr concat()
    {
        return leftAssoc(&Parser::additive, [this] { return tokenOp({{Tok::Amp, Op::Concat}}); });
    }
    ExprPtr additive()
    {
        return leftAssoc(&Parser::modulo, [this] {
            return tokenOp({{Tok::Plus, Op::Add}, {Tok::Minus, Op::Sub}});
        });
    }
    ExprPtr modulo()
    {
        return leftAssoc(&Parser::intDiv, [this] { return keywordOp({{Kw::Mod, Op::Mod}}); });
    }
    ExprPtr intDiv()
    {
        return leftAssoc(&Parser::multiplicative, [this] {
            return tokenOp({{Tok::Backslash, Op::IntDiv}});
        });
    }
    ExprPtr multiplicative()
    {
        return leftAssoc(&Parser::unary, [this] {
            return tokenOp({{Tok::Star, Op::Mul}, {Tok::Slash, Op::Div}});
        });
    }

    // a ^ b ^ c over signed operands: the sign binds more tightly than ^,
    // as in the language (-3 ^ 2 is 9).
    ExprPtr unary()
    {
        ExprPtr e = signedOperand();
        while (is(Tok::Caret)) {
            const int l = line();
            next();
            e = binaryNode(Op::Pow, l, std::move(e), signedOperand());
        }
        return e;
    }

    ExprPtr signedOperand()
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
    ExprPtr negated(int l, ExprPtr e)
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

    ExprPtr primary()
    {
        if (pending)
            return std::move(pending);
        const int l = line();
        switch (cur().kind) {
        case Tok::Number:
            if (cur().value.type() == VT::Double && !std::isfinite(cur().value.asDouble())) {
                // A literal beyond Double's range fails where it is used.
                next();
                return std::make_unique<BadCallExpr>(l, err::Overflow, String());
            }
            [[fallthrough]];
        case Tok::Text:
        case Tok::DateLit: {
            auto e = std::make_unique<LiteralExpr>(l, cur().value);
            next();
            return e;
        }
        case Tok::LParen: {
            next();
            ExprPtr inner = expression();
            expect(Tok::RParen, err::ExpectedCloseParen);
            // (f)(x): a name in parentheses called with arguments is f(x).
            if (calledName(*inner) && is(Tok::LParen) && !cur().spaceBefore) {
                auto &n = static_cast<NameExpr &>(*inner);
                n.args = parenArgs();
                n.parens = true;
                n.above(n.args);
                return bounded(std::move(inner));
            }
            return bounded(std::make_unique<ParenExpr>(l, std::move(inner)));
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

    static bool calledName(const Expr &e)
    {
        return e.kind == EK::Name && !static_cast<const NameExpr &>(e).parens;
    }

    // Arguments in parentheses; the '(' is the current token.
    Args parenArgs()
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

    // name[(args)] {.name[(args)] | (args)}
    ExprPtr chain()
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
        ExprPtr e = bounded(std::move(head));
        for (;;) {
            // Inside With, " .name" after a name begins an argument: MsgBox .Count
            if (is(Tok::Dot) && (leadingDot || !(cur().spaceBefore && !withNames.empty()))) {
                leadingDot = false;
                next();
                const int ml = line();
                if (!is(Tok::Name) && !is(Tok::Keyword))
                    fail(err::ExpectedIdentifier);
                auto m = std::make_unique<MemberExpr>(ml, std::move(e), cur().text);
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

    // ---- Classes and With ----

    // Class Name ... End Class: variables, Subs, Functions and Properties.
    void parseClass()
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
            if (isPublic && is(Tok::Name) && cur().lower == u"default") {
                isDefault = true;
                next();
            }
            if (isKw(Kw::Sub) || isKw(Kw::Function) || (is(Tok::Name) && cur().lower == u"property")) {
                parseMethod(isPublic, isDefault);
                continue;
            }
            if (isDefault)
                fail(err::ExpectedStatement);
            if (isKw(Kw::Dim) && !access)
                next();
            else if (!access)
                fail(err::ExpectedStatement);
            classFields(isPublic);
        }
        next();
        next(); // End Class
        endStatement();
        cls = nullptr;
        clsIdx = -1;
    }

    // The member of the class being read with that name, made when new.
    int classMember(const String &name, bool isPublic)
    {
        const String l = lower(name);
        auto it = cls->byName.find(l);
        if (it != cls->byName.end())
            return it->second;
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

    void classFields(bool isPublic)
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

    // Sub, Function, Property Get / Let / Set of a class.
    void parseMethod(bool isPublic, bool isDefault)
    {
        enum { Sub, Function, Get, Let, Set } kind;
        if (isKw(Kw::Sub) || isKw(Kw::Function)) {
            kind = isKw(Kw::Sub) ? Sub : Function;
        } else {
            next(); // Property
            const String k = is(Tok::Name) || is(Tok::Keyword) ? cur().lower : String();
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
        if (is(Tok::LParen)) {
            next();
            while (!is(Tok::RParen)) {
                Param prm;
                if (isKw(Kw::ByVal) || isKw(Kw::ByRef)) {
                    prm.byref = isKw(Kw::ByRef);
                    next();
                }
                prm.name = identifier();
                if (is(Tok::LParen)) {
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
        if ((kind == Let || kind == Set) && proc->params.empty())
            fail(err::Syntax); // the assigned value is the last parameter
        endStatement();
        inSub = kind == Sub;
        inFunction = kind == Function;
        inProperty = isProperty;
        proc->body = block([this] { return isKw(Kw::End); }, err::ExpectedEnd);
        expectKw(Kw::End, err::ExpectedEnd);
        if (isProperty) {
            if (!is(Tok::Name) || cur().lower != u"property")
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

    // With object ... End With
    StmtPtr withStatement(int l)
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

    static ExprPtr fieldNode(int l, const Decl &d, const String &name)
    {
        auto v = std::make_unique<VarExpr>(l, false, d.slot, false, name);
        v->field = true;
        return v;
    }

    // A bare name of a method or property inside its class: Me.name.
    ExprPtr memberOfMe(NameExpr &n)
    {
        auto m = std::make_unique<MemberExpr>(n.line, std::make_unique<MeExpr>(n.line), n.name);
        resolveArgs(n.args);
        m->args = std::move(n.args);
        m->above(m->args);
        m->parens = n.parens;
        m->internal = true;
        return m;
    }

    // ---- Resolution ----

    void resolveAll()
    {
        for (size_t i = 0; i < prog->procs.size(); ++i)
            resolveProc(i);
        proc = nullptr;
        procIndex = -1;
        cls = nullptr;
        clsIdx = -1;
        resolveBlock(prog->main);
    }

    void resolveProc(size_t i)
    {
        procIndex = int(i);
        proc = prog->procs[i].get();
        clsIdx = proc->cls;
        cls = clsIdx < 0 ? nullptr : prog->classes[size_t(clsIdx)].get();
        resolveBlock(proc->body);
    }

    void resolveBlock(Block &b)
    {
        if (!b.empty() && stackShort(floor))
            throw CompileError{err::OutOfStack, b.front()->line, errorText(err::OutOfStack)};
        for (StmtPtr &s : b)
            resolveStmt(s);
    }

    void resolveStmt(StmtPtr &s)
    {
        switch (s->kind) {
        case SK::Assign:
        case SK::SetAssign: {
            auto &a = static_cast<AssignStmt &>(*s);
            resolveTarget(a.target);
            resolveExpr(a.value);
            if (s->kind == SK::Assign)
                makeAppend(s);
            break;
        }
        case SK::Call: {
            auto &c = static_cast<CallStmt &>(*s);
            resolveCall(c.call);
            break;
        }
        case SK::If: {
            auto &f = static_cast<IfStmt &>(*s);
            for (ExprPtr &c : f.conditions)
                resolveExpr(c);
            for (Block &b : f.blocks)
                resolveBlock(b);
            resolveBlock(f.elseBlock);
            break;
        }
        case SK::Select: {
            auto &sel = static_cast<SelectStmt &>(*s);
            resolveExpr(sel.subject);
            for (auto &c : sel.cases) {
                for (ExprPtr &v : c.values)
                    resolveExpr(v);
                resolveBlock(c.body);
            }
            resolveBlock(sel.elseBlock);
            break;
        }
        case SK::For: {
            auto &f = static_cast<ForStmt &>(*s);
            resolveTarget(f.counter);
            if (f.counter->kind != EK::Var && f.counter->kind != EK::Undefined)
                throw CompileError{err::InvalidForVariable, s->line,
                                   errorText(err::InvalidForVariable)};
            resolveExpr(f.from);
            resolveExpr(f.to);
            if (f.step)
                resolveExpr(f.step);
            resolveBlock(f.body);
            break;
        }
        case SK::ForEach: {
            auto &f = static_cast<ForEachStmt &>(*s);
            resolveTarget(f.element);
            if (f.element->kind != EK::Var && f.element->kind != EK::Undefined)
                throw CompileError{err::InvalidForVariable, s->line,
                                   errorText(err::InvalidForVariable)};
            resolveExpr(f.group);
            resolveBlock(f.body);
            break;
        }
        case SK::Do: {
            auto &d = static_cast<DoStmt &>(*s);
            if (d.condition)
                resolveExpr(d.condition);
            resolveBlock(d.body);
            break;
        }
        case SK::Dim:
        case SK::ReDim: {
            auto &d = static_cast<DimStmt &>(*s);
            for (auto &item : d.items) {
                resolveTarget(item.target);
                for (ExprPtr &e : item.dims)
                    resolveExpr(e);
            }
            break;
        }
        case SK::Erase: {
            auto &e = static_cast<EraseStmt &>(*s);
            for (ExprPtr &t : e.targets)
                resolveTarget(t);
            break;
        }
        case SK::With: {
            auto &w = static_cast<WithStmt &>(*s);
            resolveTarget(w.target);
            resolveExpr(w.object);
            resolveBlock(w.body);
            break;
        }
        default:
            break;
        }
    }

    // v = v & a & b: appended in place when nothing on the right can run a
    // procedure of the script (which might change v meanwhile).
    void makeAppend(StmtPtr &s)
    {
        auto &a = static_cast<AssignStmt &>(*s);
        if (a.target->kind != EK::Var)
            return;
        const auto &target = static_cast<const VarExpr &>(*a.target);
        std::vector<Expr *> parts;
        Expr *e = a.value.get();
        while (e->kind == EK::Binary && static_cast<BinaryExpr *>(e)->op == Op::Concat) {
            parts.push_back(static_cast<BinaryExpr *>(e)->right.get());
            e = static_cast<BinaryExpr *>(e)->left.get();
        }
        if (parts.empty() || e->kind != EK::Var)
            return;
        const auto &head = static_cast<const VarExpr &>(*e);
        if (head.global != target.global || head.field != target.field || head.slot != target.slot)
            return;
        for (Expr *p : parts)
            if (mayRunScript(*p))
                return;
        // Take the parts out of the tree, leftmost first.
        std::vector<ExprPtr> taken;
        Expr *node = a.value.get();
        while (node->kind == EK::Binary && static_cast<BinaryExpr *>(node)->op == Op::Concat) {
            auto *b = static_cast<BinaryExpr *>(node);
            taken.insert(taken.begin(), std::move(b->right));
            node = b->left.get();
        }
        s = std::make_unique<AppendStmt>(s->line, std::move(a.target), std::move(taken));
    }

    static bool mayRunScript(const Expr &e)
    {
        switch (e.kind) {
        case EK::CallProc:
            return true;
        case EK::Neg:
        case EK::Not:
            return mayRunScript(*static_cast<const UnaryExpr &>(e).operand);
        case EK::Binary:
        case EK::Compare:
        case EK::Is: {
            const auto &b = static_cast<const BinaryExpr &>(e);
            return mayRunScript(*b.left) || mayRunScript(*b.right);
        }
        case EK::Paren:
            return mayRunScript(*static_cast<const ParenExpr &>(e).inner);
        case EK::CallBuiltin:
            for (const ExprPtr &a : static_cast<const CallBuiltinExpr &>(e).args)
                if (a && mayRunScript(*a))
                    return true;
            return false;
        case EK::Literal:
        case EK::Var:
            return false;
        default:
            return true;
        }
    }

    // The declaration a name refers to, searched from the innermost scope.
    struct Found {
        const Decl *decl = nullptr;
        bool local = false;
    };
    Found lookup(const String &l) const
    {
        if (proc) {
            auto it = procScopes[size_t(procIndex)].find(l);
            if (it != procScopes[size_t(procIndex)].end())
                return {&it->second, true};
        }
        if (clsIdx >= 0) {
            auto it = classScopes[size_t(clsIdx)].find(l);
            if (it != classScopes[size_t(clsIdx)].end())
                return {&it->second, false};
        }
        auto it = globals.find(l);
        return {it == globals.end() ? nullptr : &it->second, false};
    }

    int namedObject(const String &l) const
    {
        if (l == u"err")
            return 0;
        for (size_t i = 0; i < namedObjects.size(); ++i)
            if (namedObjects[i] == l)
                return int(i) + 1;
        return -1;
    }

    static ExprPtr varNode(int l, const Decl &d, bool local, const String &name)
    {
        return std::make_unique<VarExpr>(l, !local, d.slot, d.byref, name);
    }

    ExprPtr implicitVar(const NameExpr &n)
    {
        if (prog->optionExplicit)
            return std::make_unique<UndefinedExpr>(n.line, n.name);
        const bool local = proc && !newNamesGlobal;
        Decl d;
        d.slot = local ? proc->slotCount++ : prog->globals++;
        (local ? scope() : globals).emplace(n.lower, d);
        return varNode(n.line, d, local, n.name);
    }

    void resolveArgs(Args &args)
    {
        for (ExprPtr &a : args)
            if (a)
                resolveExpr(a);
    }

    ExprPtr withIndex(ExprPtr base, NameExpr &n)
    {
        if (!n.parens)
            return base;
        resolveArgs(n.args);
        return std::make_unique<IndexExpr>(n.line, std::move(base), std::move(n.args), n.name);
    }

    ExprPtr builtinCall(NameExpr &n, const Builtin *b)
    {
        resolveArgs(n.args);
        const int count = int(n.args.size());
        if (count < b->minArgs || count > b->maxArgs) {
            auto bad = std::make_unique<BadCallExpr>(n.line, err::WrongArguments, n.name);
            bad->args = std::move(n.args);
            return bad;
        }
        return std::make_unique<CallBuiltinExpr>(n.line, b, std::move(n.args));
    }

    ExprPtr procCall(NameExpr &n, int index)
    {
        resolveArgs(n.args);
        const Proc &p = *prog->procs[size_t(index)];
        for (const ExprPtr &a : n.args)
            if (!a) {
                auto bad = std::make_unique<BadCallExpr>(n.line, err::WrongArguments, n.name);
                bad->args = std::move(n.args);
                return bad;
            }
        if (n.args.size() != p.params.size()) {
            auto bad = std::make_unique<BadCallExpr>(n.line, err::WrongArguments, n.name);
            bad->args = std::move(n.args);
            return bad;
        }
        return std::make_unique<CallProcExpr>(n.line, index, std::move(n.args));
    }

    // A name read as a value (or called for its value).
    ExprPtr resolveName(NameExpr &n, bool callStatement)
    {
        const int l = n.line;
        if (proc && proc->isFunction && n.lower == proc->lower && !n.parens && n.args.empty() &&
            !callStatement)
            return std::make_unique<VarExpr>(l, false, 0, false, n.name);
        if (cls && n.lower == u"me" && !lookup(n.lower).decl) {
            if (n.parens)
                return withIndex(std::make_unique<MeExpr>(l), n);
            return std::make_unique<MeExpr>(l);
        }
        if (const Found f = lookup(n.lower); f.decl) {
            const Decl *d = f.decl;
            switch (d->kind) {
            case Decl::K::Field:
                return withIndex(fieldNode(l, *d, n.name), n);
            case Decl::K::Member:
                return memberOfMe(n);
            case Decl::K::Var:
                return withIndex(varNode(l, *d, f.local, n.name), n);
            case Decl::K::Const:
                if (n.parens) {
                    auto bad = std::make_unique<BadCallExpr>(l, err::TypeMismatch, n.name);
                    resolveArgs(n.args);
                    bad->args = std::move(n.args);
                    return bad;
                }
                return std::make_unique<LiteralExpr>(l, d->value);
            case Decl::K::Proc:
                return procCall(n, d->proc);
            }
        }
        Variant constant;
        if (!n.parens && findConstant(n.lower, constant))
            return std::make_unique<LiteralExpr>(l, constant);
        if (const int obj = namedObject(n.lower); obj >= 0)
            return withIndex(std::make_unique<NamedObjectExpr>(l, obj), n);
        if (const Builtin *b = findBuiltin(n.lower))
            return builtinCall(n, b);
        if (callStatement || n.parens) {
            // A call of a procedure that does not exist (yet).
            resolveArgs(n.args);
            auto bad = std::make_unique<BadCallExpr>(
                l, prog->optionExplicit ? err::Undefined : err::TypeMismatch, n.name);
            bad->args = std::move(n.args);
            bad->late = true;
            return bad;
        }
        if (prog->optionExplicit) {
            resolveArgs(n.args);
            return std::make_unique<UndefinedExpr>(l, n.name);
        }
        return implicitVar(n);
    }

    void resolveExpr(ExprPtr &e)
    {
        switch (e->kind) {
        case EK::Name:
            e = resolveName(static_cast<NameExpr &>(*e), false);
            return;
        case EK::Neg:
        case EK::Not:
            resolveExpr(static_cast<UnaryExpr &>(*e).operand);
            return;
        case EK::Binary:
        case EK::Compare:
        case EK::Is: {
            auto &b = static_cast<BinaryExpr &>(*e);
            resolveExpr(b.left);
            resolveExpr(b.right);
            return;
        }
        case EK::Paren:
            resolveExpr(static_cast<ParenExpr &>(*e).inner);
            return;
        case EK::Member: {
            auto &m = static_cast<MemberExpr &>(*e);
            resolveExpr(m.object);
            resolveArgs(m.args);
            if (m.object->kind == EK::Me)
                m.internal = true;
            return;
        }
        case EK::New: {
            auto &n = static_cast<NewExpr &>(*e);
            auto it = classIndex.find(n.lower);
            if (it != classIndex.end())
                n.cls = it->second;
            return;
        }
        case EK::Index: {
            auto &i = static_cast<IndexExpr &>(*e);
            resolveExpr(i.base);
            resolveArgs(i.args);
            return;
        }
        default:
            return;
        }
    }

    void resolveCall(ExprPtr &e)
    {
        if (e->kind == EK::Name)
            e = resolveName(static_cast<NameExpr &>(*e), true);
        else
            resolveExpr(e);
    }

    // A name that receives a value.
    void resolveTarget(ExprPtr &e)
    {
        if (e->kind != EK::Name) {
            resolveExpr(e);
            return;
        }
        auto &n = static_cast<NameExpr &>(*e);
        const int l = n.line;
        if (proc && proc->isFunction && n.lower == proc->lower && !n.parens) {
            e = std::make_unique<VarExpr>(l, false, 0, false, n.name);
            return;
        }
        if (const Found f = lookup(n.lower); f.decl) {
            if (f.decl->kind == Decl::K::Var) {
                e = withIndex(varNode(l, *f.decl, f.local, n.name), n);
                return;
            }
            if (f.decl->kind == Decl::K::Field) {
                e = withIndex(fieldNode(l, *f.decl, n.name), n);
                return;
            }
            if (f.decl->kind == Decl::K::Member) {
                e = memberOfMe(n);
                return;
            }
            e = std::make_unique<BadCallExpr>(l, err::IllegalAssignment, n.name);
            return;
        }
        Variant constant;
        if (findConstant(n.lower, constant) || namedObject(n.lower) >= 0 || findBuiltin(n.lower)) {
            e = std::make_unique<BadCallExpr>(l, err::IllegalAssignment, n.name);
            return;
        }
        ExprPtr v = implicitVar(n);
        e = v->kind == EK::Var ? withIndex(std::move(v), n) : std::move(v);
    }

    std::vector<Token> toks;
    size_t pos = 0;
    std::shared_ptr<CompileState> state;
    std::unique_ptr<Program> owned; // the program being read, until run() hands it over
    Program *prog;
    const std::vector<String> &namedObjects = state->namedObjects;
    Scope &globals = state->globals;
    std::vector<Scope> &procScopes = state->procScopes;
    std::vector<Scope> &classScopes = state->classScopes;
    std::unordered_map<String, int> &classIndex = state->classIndex;
    bool fragmentMode = false;   // text compiled while the program runs
    bool newNamesGlobal = false; // a fragment inside a procedure: new names are the script's
    Proc *proc = nullptr;
    int procIndex = -1;
    bool inSub = false, inFunction = false, inProperty = false;
    ClassDef *cls = nullptr;                       // the class being read or resolved
    int clsIdx = -1;
    std::vector<String> withNames;                 // hidden variables of the open With blocks
    int forDepth = 0, doDepth = 0;
    int singleLineIf = 0;
    int nesting = 0;
    int blockNesting = 0;
    const char *floor;
    ExprPtr pending; // the next primary, already read (see assignOrCall)
};

} // namespace

std::unique_ptr<Program> parse(const String &source, const std::vector<String> &namedObjects)
{
    try {
        return Parser(source, namedObjects).run();
    } catch (const TooDeep &) {
        // Only where the stack runs short outside every statement.
        throw CompileError{err::OutOfStack, 0, errorText(err::OutOfStack)};
    }
}

Fragment parseFragment(Program &program, const String &source, const Proc *in, bool expression)
{
    try {
        return Parser(source, program).fragment(in, expression);
    } catch (const TooDeep &) {
        throw CompileError{err::OutOfStack, 0, errorText(err::OutOfStack)};
    }
}

int lateClass(const Program &program, const String &lowerName)
{
    const auto &state = *std::static_pointer_cast<CompileState>(program.names);
    auto it = state.classIndex.find(lowerName);
    return it == state.classIndex.end() ? -1 : it->second;
}

LateName lateName(const Program &program, const String &lowerName)
{
    const auto &state = *std::static_pointer_cast<CompileState>(program.names);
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
