#pragma once
// The syntax tree of a script. The parser builds it with names unresolved
// (Expr::Name); the resolver then binds every name once: variables to slots
// of their procedure or of the script, constants to literals, procedures,
// built-ins and the host's named objects to their entries. The evaluator
// never looks a name up while it runs, except a member name of an object,
// which each call site keeps for the last type of object it saw.
#include <memory>
#include <unordered_map>
#include <vector>

#include "script/vbscript/variant.h"

namespace vb {

struct Builtin;

enum class EK : uint8_t {
    Name, // unresolved (parser output only)
    Literal,
    Var,
    Undefined,   // a name that Option Explicit leaves undeclared
    NamedObject, // an object the host (or the language: Err) provides
    Neg,
    Not,
    Binary,
    Compare,
    Is,
    Paren,
    CallProc,
    CallBuiltin,
    Index,
    Member,
    BadCall, // a call that fails when it runs (wrong argument count, ...)
    Me,      // the object whose method runs
    New,     // New C, New RegExp
};

// The nodes of the tree count against the script's memory budget while
// they live (a script of many megabytes is refused with "Out of memory"
// where its tree would pass it). The tree lives and dies on its script's
// thread, whose budget it is.
struct Counted {
    static void *operator new(size_t bytes);
    static void operator delete(void *p, size_t bytes) noexcept;
};

struct Expr;
using ExprPtr = std::unique_ptr<Expr>;
using Args = std::vector<ExprPtr>; // a null entry is an argument left out

struct Expr : Counted {
    explicit Expr(EK k, int l) : kind(k), line(l) {}
    virtual ~Expr() = default;
    EK kind;
    // The levels of the tree from this node down (1 for a leaf). The parser
    // bounds it, so that every walk over a tree (resolving, evaluating,
    // freeing) has a bounded depth.
    uint16_t height = 1;
    int line;

    // Takes a child's height into account.
    void above(const Expr *child)
    {
        if (child && child->height >= height)
            height = child->height == UINT16_MAX ? UINT16_MAX : uint16_t(child->height + 1);
    }
    void above(const Args &args)
    {
        for (const ExprPtr &a : args)
            above(a.get());
    }
};

struct NameExpr : Expr {
    NameExpr(int l, String n) : Expr(EK::Name, l), name(std::move(n)), lower(vb::lower(name)) {}
    String name, lower;
    Args args;
    bool parens = false; // written with an argument list in parentheses
};

struct LiteralExpr : Expr {
    LiteralExpr(int l, Variant v) : Expr(EK::Literal, l), value(std::move(v)) {}
    Variant value;
};

struct VarExpr : Expr {
    VarExpr(int l, bool g, int s, bool r, String n)
        : Expr(EK::Var, l), global(g), slot(s), byref(r), name(std::move(n))
    {
    }
    bool global;
    int slot;
    bool byref; // a parameter slot that may hold a reference
    String name;
    bool field = false; // a member variable of Me (slot in its fields)
    // A procedure's variable made by its first use: the script's variable
    // of that name once there is one (ExecuteGlobal may make it while the
    // script runs), else the procedure's own slot.
    bool late = false;
    mutable int lateGlobal = -1;    // the script's slot, once found
    mutable size_t lateChecked = 0; // the number of the script's slots when last looked for
};

struct UndefinedExpr : Expr {
    UndefinedExpr(int l, String n) : Expr(EK::Undefined, l), name(std::move(n)) {}
    String name;
};

struct NamedObjectExpr : Expr {
    NamedObjectExpr(int l, int i) : Expr(EK::NamedObject, l), index(i) {}
    int index;
};

struct UnaryExpr : Expr {
    UnaryExpr(EK k, int l, ExprPtr o) : Expr(k, l), operand(std::move(o)) { above(operand.get()); }
    ExprPtr operand;
};

struct BinaryExpr : Expr {
    BinaryExpr(EK k, int l, Op o, ExprPtr a, ExprPtr b)
        : Expr(k, l), op(o), left(std::move(a)), right(std::move(b))
    {
        above(left.get());
        above(right.get());
    }
    Op op;
    ExprPtr left, right;
};

struct ParenExpr : Expr {
    ParenExpr(int l, ExprPtr e) : Expr(EK::Paren, l), inner(std::move(e)) { above(inner.get()); }
    ExprPtr inner;
};

struct CallProcExpr : Expr {
    CallProcExpr(int l, int p, Args a) : Expr(EK::CallProc, l), proc(p), args(std::move(a))
    {
        above(args);
    }
    int proc;
    Args args;
};

struct CallBuiltinExpr : Expr {
    CallBuiltinExpr(int l, const Builtin *b, Args a)
        : Expr(EK::CallBuiltin, l), fn(b), args(std::move(a))
    {
        above(args);
    }
    const Builtin *fn;
    Args args;
};

// base(args): an array element, or the default member of an object.
struct IndexExpr : Expr {
    IndexExpr(int l, ExprPtr b, Args a, String n)
        : Expr(EK::Index, l), base(std::move(b)), args(std::move(a)), name(std::move(n))
    {
        above(base.get());
        above(args);
    }
    ExprPtr base;
    Args args;
    String name; // for messages
};

struct MemberExpr : Expr {
    MemberExpr(int l, ExprPtr o, String n)
        : Expr(EK::Member, l), object(std::move(o)), name(std::move(n)), lower(vb::lower(name))
    {
        above(object.get());
    }
    ExprPtr object;
    String name, lower;
    Args args;
    bool parens = false;
    // Call-site cache: the member id for the last type of object seen.
    const void *cacheKey = nullptr;
    int cacheId = -1;
    bool internal = false; // inside the object's class: private members too
};

struct MeExpr : Expr {
    explicit MeExpr(int l) : Expr(EK::Me, l) {}
};

struct NewExpr : Expr {
    NewExpr(int l, String n) : Expr(EK::New, l), name(std::move(n)), lower(vb::lower(name)) {}
    String name, lower;
    int cls = -1; // the script's class; -1: a class of the language (RegExp) or none
};

struct BadCallExpr : Expr {
    BadCallExpr(int l, int n, String d) : Expr(EK::BadCall, l), number(n), detail(std::move(d)) {}
    int number;
    String detail;
    Args args; // still evaluated first, as the call would
    bool late = false; // a procedure that ExecuteGlobal may define before the call runs
};

// ---- Statements ----

// Every kind of statement: the node that holds it and the name its handlers
// carry. The resolver binds a statement's names in resolve<Name> and the
// interpreter runs it in exec<Name>; both switches over the kinds are made
// from this list, so a kind without its two handlers does not compile. The
// parser reads each in parse<Name> too, chosen by the statement's first word
// in Parser::statement(); Append has no reader of its own (the resolver makes
// it from an Assign), Nop stands for Const and Stop, which leave nothing to run.
#define VB_STATEMENTS(X)                                                                           \
    X(Assign, AssignStmt, Assign)                                                                  \
    X(SetAssign, AssignStmt, Assign)                                                               \
    X(Append, AppendStmt, Append) /* v = v & a & b ...: appended in place */                       \
    X(Call, CallStmt, Call)                                                                        \
    X(If, IfStmt, If)                                                                              \
    X(Select, SelectStmt, Select)                                                                  \
    X(For, ForStmt, For)                                                                           \
    X(ForEach, ForEachStmt, ForEach)                                                               \
    X(Do, DoStmt, Do) /* Do ... Loop and While ... Wend */                                         \
    X(Exit, ExitStmt, Exit)                                                                        \
    X(OnError, OnErrorStmt, OnError)                                                               \
    X(Dim, DimStmt, Dim)                                                                           \
    X(ReDim, DimStmt, Dim)                                                                         \
    X(Erase, EraseStmt, Erase)                                                                     \
    X(Nop, NopStmt, Nop)                                                                           \
    X(With, WithStmt, With)

enum class SK : uint8_t {
#define VB_STATEMENT_KIND(kind, node, name) kind,
    VB_STATEMENTS(VB_STATEMENT_KIND)
#undef VB_STATEMENT_KIND
};

struct Stmt : Counted {
    explicit Stmt(SK k, int l) : kind(k), line(l) {}
    virtual ~Stmt() = default;
    SK kind;
    int line;
};
using StmtPtr = std::unique_ptr<Stmt>;
using Block = std::vector<StmtPtr>;

struct AssignStmt : Stmt {
    AssignStmt(SK k, int l, ExprPtr t, ExprPtr v)
        : Stmt(k, l), target(std::move(t)), value(std::move(v))
    {
    }
    ExprPtr target, value;
};

struct AppendStmt : Stmt {
    AppendStmt(int l, ExprPtr t, std::vector<ExprPtr> p)
        : Stmt(SK::Append, l), target(std::move(t)), parts(std::move(p))
    {
    }
    ExprPtr target; // a VarExpr
    std::vector<ExprPtr> parts;
    bool mayRunScript = false; // a part may run a procedure of the script
};

struct CallStmt : Stmt {
    CallStmt(int l, ExprPtr e) : Stmt(SK::Call, l), call(std::move(e)) {}
    ExprPtr call;
};

struct IfStmt : Stmt {
    explicit IfStmt(int l) : Stmt(SK::If, l) {}
    std::vector<ExprPtr> conditions;
    std::vector<Block> blocks; // one per condition
    Block elseBlock;
};

struct SelectStmt : Stmt {
    explicit SelectStmt(int l) : Stmt(SK::Select, l) {}
    ExprPtr subject;
    struct Case {
        std::vector<ExprPtr> values;
        Block body;
        int line = 0;
    };
    std::vector<Case> cases;
    Block elseBlock;
    bool hasElse = false;
};

struct ForStmt : Stmt {
    explicit ForStmt(int l) : Stmt(SK::For, l) {}
    ExprPtr counter; // a variable
    ExprPtr from, to, step;
    Block body;
};

struct ForEachStmt : Stmt {
    explicit ForEachStmt(int l) : Stmt(SK::ForEach, l) {}
    ExprPtr element;
    ExprPtr group;
    Block body;
};

struct DoStmt : Stmt {
    enum class Test : uint8_t { None, PreWhile, PreUntil, PostWhile, PostUntil };
    explicit DoStmt(int l) : Stmt(SK::Do, l) {}
    Test test = Test::None;
    bool wend = false; // While ... Wend: Exit Do passes through it
    ExprPtr condition;
    Block body;
};

struct ExitStmt : Stmt {
    enum class What : uint8_t { For, Do, Sub, Function };
    ExitStmt(int l, What w) : Stmt(SK::Exit, l), what(w) {}
    What what;
};

struct OnErrorStmt : Stmt {
    OnErrorStmt(int l, bool r) : Stmt(SK::OnError, l), resumeNext(r) {}
    bool resumeNext;
};

struct DimStmt : Stmt {
    DimStmt(SK k, int l) : Stmt(k, l) {}
    struct Item {
        ExprPtr target;            // the variable
        std::vector<ExprPtr> dims; // upper bounds; empty: a plain variable
        bool dynamic = false;      // Dim a(): an array without elements yet
    };
    std::vector<Item> items;
    bool preserve = false; // ReDim Preserve
};

struct EraseStmt : Stmt {
    explicit EraseStmt(int l) : Stmt(SK::Erase, l) {}
    std::vector<ExprPtr> targets;
};

struct NopStmt : Stmt {
    explicit NopStmt(int l) : Stmt(SK::Nop, l) {}
};

// With object ... End With: the object is kept in a hidden variable that
// the .member references of the block read.
struct WithStmt : Stmt {
    explicit WithStmt(int l) : Stmt(SK::With, l) {}
    ExprPtr target; // the hidden variable
    ExprPtr object;
    Block body;
};

// ---- Procedures and the program ----

struct Param {
    String name;
    bool byref = true;
};

struct Proc {
    String name, lower;
    bool isFunction = false;
    int line = 0;
    std::vector<Param> params;
    Block body;
    // Slots: 0 the result, 1..params the parameters, then the locals.
    int slotCount = 1;
    int cls = -1; // the class whose method it is
};

// A class of the script. Members are its variables, methods and properties;
// a member's id is its place in `members`.
struct ClassDef {
    String name, lower;
    struct Member {
        String name;
        bool isPublic = true;
        int field = -1;  // a variable: its slot in the object's fields
        int method = -1; // Sub or Function (procedure index)
        int get = -1, let = -1, set = -1; // Property Get / Let / Set
    };
    std::vector<Member> members;
    std::unordered_map<String, int> byName; // lower-case name -> member
    int fields = 0;
    struct ArrayField {
        int slot;
        std::vector<int32_t> upper; // empty: Dim a() (no elements yet)
    };
    std::vector<ArrayField> arrays;
    int initialize = -1, terminate = -1; // Class_Initialize / Class_Terminate
    int defaultMember = -1;
};

struct Program {
    std::vector<std::unique_ptr<Proc>> procs;
    std::vector<std::unique_ptr<ClassDef>> classes;
    Block main;
    int globals = 0;
    bool optionExplicit = false;
    std::shared_ptr<void> names; // the parser's names, for Execute and Eval
};

} // namespace vb
