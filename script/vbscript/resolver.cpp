#include "script/vbscript/resolver.h"

#include "script/vbscript/errors.h"
#include "script/vbscript/stack.h"

namespace vb {

Resolver::Resolver(Program &program)
    : state(compileState(program)), prog(program), floor(stackFloor())
{
}

// The script's own code first: a name it makes (by assigning it, without
// Dim) is the script's variable, also inside every procedure that neither
// declares it nor has it as a parameter, wherever in the text the
// procedure stands.
void Resolver::resolveAll()
{
    proc = nullptr;
    procIndex = -1;
    cls = nullptr;
    clsIdx = -1;
    resolveBlock(prog.main);
    for (size_t i = 0; i < prog.procs.size(); ++i)
        resolveProc(i);
}

void Resolver::resolveProc(size_t i)
{
    procIndex = int(i);
    proc = prog.procs[i].get();
    clsIdx = proc->cls;
    cls = clsIdx < 0 ? nullptr : prog.classes[size_t(clsIdx)].get();
    resolveBlock(proc->body);
}

void Resolver::resolveFragment(Fragment &fragment, const Proc *in)
{
    proc = nullptr;
    procIndex = -1;
    for (size_t i = 0; in && i < prog.procs.size(); ++i)
        if (prog.procs[i].get() == in) {
            proc = prog.procs[i].get();
            procIndex = int(i);
        }
    clsIdx = proc ? proc->cls : -1;
    cls = clsIdx < 0 ? nullptr : prog.classes[size_t(clsIdx)].get();
    newNamesGlobal = true;
    if (fragment.expr)
        resolveExpr(fragment.expr);
    else
        resolveBlock(fragment.block);
}

ExprPtr Resolver::fieldNode(int l, const Decl &d, const String &name)
{
    auto v = std::make_unique<VarExpr>(l, false, d.slot, false, name);
    v->field = true;
    return v;
}

// A bare name of a method or property inside its class: Me.name.
ExprPtr Resolver::memberOfMe(NameExpr &n)
{
    auto m = std::make_unique<MemberExpr>(n.line, std::make_unique<MeExpr>(n.line), n.name);
    resolveArgs(n.args);
    m->args = std::move(n.args);
    m->above(m->args);
    m->parens = n.parens;
    m->internal = true;
    return m;
}

void Resolver::resolveBlock(Block &b)
{
    if (!b.empty() && stackShort(floor))
        throw CompileError{err::OutOfStack, b.front()->line, errorText(err::OutOfStack)};
    for (StmtPtr &s : b)
        resolveStmt(s);
}

// One statement, by its kind (the kinds and their handlers: ast.h).
void Resolver::resolveStmt(StmtPtr &s)
{
    switch (s->kind) {
#define VB_RESOLVE(kind, node, name)                                                               \
    case SK::kind:                                                                                 \
        resolve##name(static_cast<node &>(*s), s);                                                 \
        return;
        VB_STATEMENTS(VB_RESOLVE)
#undef VB_RESOLVE
    }
}

void Resolver::resolveAssign(AssignStmt &a, StmtPtr &self)
{
    resolveTarget(a.target);
    resolveExpr(a.value);
    if (a.kind == SK::Assign)
        makeAppend(self);
}

// Made here from an Assign, after its names are bound.
void Resolver::resolveAppend(AppendStmt &, StmtPtr &) {}

void Resolver::resolveCall(CallStmt &c, StmtPtr &) { resolveCallee(c.call); }

void Resolver::resolveIf(IfStmt &f, StmtPtr &)
{
    for (ExprPtr &c : f.conditions)
        resolveExpr(c);
    for (Block &b : f.blocks)
        resolveBlock(b);
    resolveBlock(f.elseBlock);
}

void Resolver::resolveSelect(SelectStmt &sel, StmtPtr &)
{
    resolveExpr(sel.subject);
    for (auto &c : sel.cases) {
        for (ExprPtr &v : c.values)
            resolveExpr(v);
        resolveBlock(c.body);
    }
    resolveBlock(sel.elseBlock);
}

namespace {

// The counter of a loop: a variable, or a name Option Explicit left undeclared.
void checkCounter(const ExprPtr &counter, int line)
{
    if (counter->kind != EK::Var && counter->kind != EK::Undefined)
        throw CompileError{err::InvalidForVariable, line, errorText(err::InvalidForVariable)};
}

} // namespace

void Resolver::resolveFor(ForStmt &f, StmtPtr &)
{
    resolveTarget(f.counter);
    checkCounter(f.counter, f.line);
    resolveExpr(f.from);
    resolveExpr(f.to);
    if (f.step)
        resolveExpr(f.step);
    resolveBlock(f.body);
}

void Resolver::resolveForEach(ForEachStmt &f, StmtPtr &)
{
    resolveTarget(f.element);
    checkCounter(f.element, f.line);
    resolveExpr(f.group);
    resolveBlock(f.body);
}

void Resolver::resolveDo(DoStmt &d, StmtPtr &)
{
    if (d.condition)
        resolveExpr(d.condition);
    resolveBlock(d.body);
}

void Resolver::resolveExit(ExitStmt &, StmtPtr &) {}

void Resolver::resolveOnError(OnErrorStmt &, StmtPtr &) {}

void Resolver::resolveDim(DimStmt &d, StmtPtr &)
{
    for (auto &item : d.items) {
        resolveTarget(item.target);
        for (ExprPtr &e : item.dims)
            resolveExpr(e);
    }
}

void Resolver::resolveErase(EraseStmt &e, StmtPtr &)
{
    for (ExprPtr &t : e.targets)
        resolveTarget(t);
}

void Resolver::resolveNop(NopStmt &, StmtPtr &) {}

void Resolver::resolveWith(WithStmt &w, StmtPtr &)
{
    resolveTarget(w.target);
    resolveExpr(w.object);
    resolveBlock(w.body);
}

// v = v & a & b: appended in place. A part that may run a procedure of the
// script (a call, an element of what may be an object) may change v
// meanwhile: the statement then keeps v's value from before (execAppend).
void Resolver::makeAppend(StmtPtr &s)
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
    bool runsScript = false;
    for (Expr *p : parts)
        runsScript = runsScript || mayRunScript(*p);
    // Take the parts out of the tree, leftmost first.
    std::vector<ExprPtr> taken;
    Expr *node = a.value.get();
    while (node->kind == EK::Binary && static_cast<BinaryExpr *>(node)->op == Op::Concat) {
        auto *b = static_cast<BinaryExpr *>(node);
        taken.insert(taken.begin(), std::move(b->right));
        node = b->left.get();
    }
    auto append = std::make_unique<AppendStmt>(s->line, std::move(a.target), std::move(taken));
    append->mayRunScript = runsScript;
    s = std::move(append);
}

bool Resolver::mayRunScript(const Expr &e)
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

CompileState::Found Resolver::lookup(const String &l) const
{
    return state.lookup(l, proc ? procIndex : -1, clsIdx);
}

int Resolver::namedObject(const String &l) const
{
    if (l == u"err")
        return 0;
    for (size_t i = 0; i < state.namedObjects.size(); ++i)
        if (state.namedObjects[i] == l)
            return int(i) + 1;
    return -1;
}

ExprPtr Resolver::varNode(int l, const Decl &d, bool local, const String &name)
{
    auto v = std::make_unique<VarExpr>(l, !local, d.slot, d.byref, name);
    v->late = local && d.implicit;
    return v;
}

ExprPtr Resolver::implicitVar(const NameExpr &n)
{
    if (prog.optionExplicit)
        return std::make_unique<UndefinedExpr>(n.line, n.name);
    const bool local = proc && !newNamesGlobal;
    Decl d;
    d.slot = local ? proc->slotCount++ : prog.globals++;
    d.implicit = local;
    (local ? state.procScopes[size_t(procIndex)] : state.globals).emplace(n.lower, d);
    return varNode(n.line, d, local, n.name);
}

void Resolver::resolveArgs(Args &args)
{
    for (ExprPtr &a : args)
        if (a)
            resolveExpr(a);
}

ExprPtr Resolver::withIndex(ExprPtr base, NameExpr &n)
{
    // A call statement without parentheses (f 1, 2) hands its arguments to
    // the value's default member as f(1, 2) does.
    if (!n.parens && n.args.empty())
        return base;
    resolveArgs(n.args);
    return std::make_unique<IndexExpr>(n.line, std::move(base), std::move(n.args), n.name);
}

ExprPtr Resolver::builtinCall(NameExpr &n, const Builtin *b)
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

ExprPtr Resolver::procCall(NameExpr &n, int index)
{
    resolveArgs(n.args);
    const Proc &p = *prog.procs[size_t(index)];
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
ExprPtr Resolver::resolveName(NameExpr &n, bool callStatement)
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
    if (const CompileState::Found f = lookup(n.lower); f.decl) {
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
            l, prog.optionExplicit ? err::Undefined : err::TypeMismatch, n.name);
        bad->args = std::move(n.args);
        bad->late = true;
        return bad;
    }
    if (prog.optionExplicit) {
        resolveArgs(n.args);
        return std::make_unique<UndefinedExpr>(l, n.name);
    }
    return implicitVar(n);
}

void Resolver::resolveExpr(ExprPtr &e)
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
        auto it = state.classIndex.find(n.lower);
        if (it != state.classIndex.end())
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

void Resolver::resolveCallee(ExprPtr &e)
{
    if (e->kind == EK::Name)
        e = resolveName(static_cast<NameExpr &>(*e), true);
    else
        resolveExpr(e);
}

// A name that receives a value.
void Resolver::resolveTarget(ExprPtr &e)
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
    if (const CompileState::Found f = lookup(n.lower); f.decl) {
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

} // namespace vb
