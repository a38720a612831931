#pragma once
// Scope resolution: binds every name of a parsed tree once, to a slot of
// its procedure or of the script, a constant's value, a procedure, a
// built-in, a member of the class or one of the host's named objects (see
// ast.h). Without Option Explicit an unknown name declares a variable where
// it is first used. Statements are bound by kind, in resolve<Name> (the
// kinds: ast.h).
#include "script/vbscript/builtins.h"
#include "script/vbscript/names.h"
#include "script/vbscript/parser.h"

namespace vb {

class Resolver {
public:
    explicit Resolver(Program &program);

    // The script's procedures and its own code.
    void resolveAll();
    // The procedure of that index.
    void resolveProc(size_t index);
    // Eval's expression or Execute's statements in the scope of `in` (a
    // procedure of the program, or null for the script level). Names they
    // make are the script's: a procedure's variables are fixed when it is read.
    void resolveFragment(Fragment &fragment, const Proc *in);

private:
    void resolveBlock(Block &b);
    void resolveStmt(StmtPtr &s);
    // The handlers of the kinds of statement; `self` is the statement's
    // place in its block, for one that becomes another kind.
    void resolveAssign(AssignStmt &s, StmtPtr &self);
    void resolveAppend(AppendStmt &s, StmtPtr &self);
    void resolveCall(CallStmt &s, StmtPtr &self);
    void resolveIf(IfStmt &s, StmtPtr &self);
    void resolveSelect(SelectStmt &s, StmtPtr &self);
    void resolveFor(ForStmt &s, StmtPtr &self);
    void resolveForEach(ForEachStmt &s, StmtPtr &self);
    void resolveDo(DoStmt &s, StmtPtr &self);
    void resolveExit(ExitStmt &s, StmtPtr &self);
    void resolveOnError(OnErrorStmt &s, StmtPtr &self);
    void resolveDim(DimStmt &s, StmtPtr &self);
    void resolveErase(EraseStmt &s, StmtPtr &self);
    void resolveNop(NopStmt &s, StmtPtr &self);
    void resolveWith(WithStmt &s, StmtPtr &self);

    void makeAppend(StmtPtr &s);
    static bool mayRunScript(const Expr &e);
    CompileState::Found lookup(const String &l) const;
    int namedObject(const String &l) const;
    static ExprPtr varNode(int l, const Decl &d, bool local, const String &name);
    static ExprPtr fieldNode(int l, const Decl &d, const String &name);
    ExprPtr memberOfMe(NameExpr &n);
    ExprPtr implicitVar(const NameExpr &n);
    void resolveArgs(Args &args);
    ExprPtr withIndex(ExprPtr base, NameExpr &n);
    ExprPtr builtinCall(NameExpr &n, const Builtin *b);
    ExprPtr procCall(NameExpr &n, int index);
    ExprPtr resolveName(NameExpr &n, bool callStatement);
    void resolveExpr(ExprPtr &e);
    void resolveCallee(ExprPtr &e);
    void resolveTarget(ExprPtr &e);

    CompileState &state;
    Program &prog;
    Proc *proc = nullptr; // the procedure being resolved
    int procIndex = -1;
    ClassDef *cls = nullptr; // its class
    int clsIdx = -1;
    bool newNamesGlobal = false; // a fragment inside a procedure: new names are the script's
    const char *floor;
};

} // namespace vb
