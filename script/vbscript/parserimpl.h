#pragma once
// The parser, shared by its two files: parser.cpp reads the script's
// structure (procedures, classes, statements), expressions.cpp its
// expressions. It builds the tree with names unresolved and declares the
// names it meets (names.h); the resolver (resolver.h) binds them afterwards.
// Each parse function carries its grammar rule as a comment: [x] is
// optional, {x} repeats, a | b is a choice, words in capitals are keywords.
#include <memory>
#include <optional>
#include <vector>

#include "script/vbscript/errors.h"
#include "script/vbscript/lexer.h"
#include "script/vbscript/names.h"
#include "script/vbscript/parser.h"
#include "script/vbscript/stack.h"

namespace vb {

// Bounds of a script's shape. A statement beyond them is not built: it
// becomes the run-time error "Out of stack space" in its place, which On
// Error can handle like any other.
constexpr int kMaxNesting = 200;       // expressions inside expressions
constexpr int kMaxHeight = 2000;       // levels of one expression's tree
constexpr int kMaxBlockNesting = 1000; // blocks inside blocks
// Statements (or skipped lines) read between two looks at a stop of the
// script: a long text is read inside the script's time-out.
constexpr uint32_t kCheckEvery = 4096;

// Thrown where a bound is passed; the statement around it is skipped.
struct TooDeep {};

class Parser {
public:
    Parser(const String &source, const std::vector<String> &named);
    // More text for a program that runs already.
    Parser(const String &source, Program &program);

    // The whole script, its names not yet resolved.
    std::unique_ptr<Program> run();
    // Eval's expression or Execute's statements, not yet resolved. Procedures
    // and classes they define join the program.
    Fragment fragment(bool expression);

private:
    // ---- Tokens (parser.cpp) ----

    const Token &cur() const { return toks.list[pos]; }
    const Token &peek(size_t n = 1) const
    {
        return toks.list[std::min(pos + n, toks.list.size() - 1)];
    }
    // A name token's name as written, and in lower case.
    const String &text(const Token &t) const { return toks.names[t.index].text; }
    const String &lowerName(const Token &t) const { return toks.names[t.index].lower; }
    // A literal token's value.
    const Variant &value(const Token &t) const { return toks.values[t.index]; }
    // A Name token of this lower-case name.
    bool isName(const Token &t, std::u16string_view l) const
    {
        return t.kind == Tok::Name && lowerName(t) == l;
    }
    bool is(Tok k) const { return cur().kind == k; }
    bool isKw(Kw k) const { return cur().kind == Tok::Keyword && cur().kw == k; }
    bool peekKw(size_t n, Kw k) const { return peek(n).kind == Tok::Keyword && peek(n).kw == k; }
    int line() const { return cur().line; }
    void next()
    {
        if (pos + 1 < toks.list.size())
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
    void skipSeparators()
    {
        while (is(Tok::NewLine) || is(Tok::Colon))
            next();
    }
    bool atStatementEnd() const;
    void endStatement();
    String identifier();

    // ---- Declarations (parser.cpp) ----

    Scope &scope();
    void declare(const String &name, Decl d);
    int declareVar(const String &name);

    // ---- Structure (parser.cpp) ----

    void parseTopLevel();
    void parseProc();
    void parseParams();
    bool atBlockEnd() const;
    template <typename Stop>
    Block block(Stop stop, int missing);
    StmtPtr boundedStatement();
    void skipStatement();
    int blockEffect(bool &wholeLine) const;
    void parseClass();
    int classMember(const String &name, bool isPublic);
    void parseClassFields(bool isPublic);
    void parseMethod(bool isPublic, bool isDefault);

    // Blocks inside blocks, bounded.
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

    // ---- Statements (parser.cpp), one parse function per first word ----

    StmtPtr statement();
    StmtPtr parseDim(int l);
    StmtPtr parseReDim(int l);
    StmtPtr parseConst(int l);
    StmtPtr parseSet(int l);
    StmtPtr parseAssignOrCall(int l);
    bool parenBeginsArgument() const;
    void argumentList(Args &args);
    StmtPtr parseCall(int l);
    StmtPtr parseIf(int l);
    Block lineStatements();
    StmtPtr parseSelect(int l);
    void nextClause();
    StmtPtr parseFor(int l);
    StmtPtr parseForEach(int l);
    StmtPtr parseDo(int l);
    StmtPtr parseWhile(int l);
    StmtPtr parseExit(int l);
    StmtPtr parseOnError(int l);
    StmtPtr parseErase(int l);
    StmtPtr parseWith(int l);
    StmtPtr parseStop(int l);

    // ---- Expressions (expressions.cpp) ----

    // Expressions inside expressions, bounded.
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

    bool fold(const ExprPtr &e, Variant &out);
    static Args *lastArgs(Expr &e);
    static bool lastParens(const Expr &e);
    static void clearParens(Expr &e);
    ExprPtr expression();
    ExprPtr binaryNode(Op op, int l, ExprPtr a, ExprPtr b);
    std::optional<Op> keywordOp(std::initializer_list<std::pair<Kw, Op>> kws) const;
    std::optional<Op> tokenOp(std::initializer_list<std::pair<Tok, Op>> ops) const;
    template <typename Operand, typename At>
    ExprPtr leftAssoc(Operand operand, At at);
    ExprPtr imp();
    ExprPtr eqv();
    ExprPtr xorExpr();
    ExprPtr orExpr();
    ExprPtr andExpr();
    ExprPtr notExpr();
    ExprPtr comparison();
    ExprPtr concat();
    ExprPtr additive();
    ExprPtr modulo();
    ExprPtr intDiv();
    ExprPtr multiplicative();
    ExprPtr unary();
    ExprPtr signedOperand();
    ExprPtr negated(int l, ExprPtr e);
    ExprPtr primary();
    static bool calledName(const Expr &e);
    Args parenArgs();
    ExprPtr parenthesised(int l, ExprPtr inner, bool spaced);
    ExprPtr chain();
    ExprPtr chainTail(ExprPtr e, bool leadingDot);

    Tokens toks;
    size_t pos = 0;
    std::shared_ptr<CompileState> state;
    std::unique_ptr<Program> owned; // the program being read, until run() hands it over
    Program *prog;
    Scope &globals = state->globals;
    std::vector<Scope> &procScopes = state->procScopes;
    std::vector<Scope> &classScopes = state->classScopes;
    std::unordered_map<String, int> &classIndex = state->classIndex;
    bool fragmentMode = false; // text compiled while the program runs
    Proc *proc = nullptr;      // the procedure being read
    int procIndex = -1;
    bool inSub = false, inFunction = false, inProperty = false;
    ClassDef *cls = nullptr; // the class being read
    int clsIdx = -1;
    std::vector<String> withNames; // hidden variables of the open With blocks
    int forDepth = 0, doDepth = 0;
    int singleLineIf = 0;
    int nesting = 0;
    int blockNesting = 0;
    const char *floor;
    uint32_t statements = 0; // read so far, for the looks at a stop
    ExprPtr pending; // the next primary, already read (see parseAssignOrCall)
};

} // namespace vb
