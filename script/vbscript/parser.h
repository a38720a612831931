#pragma once
// Reads a script into a resolved syntax tree (ast.h). Compilation errors
// (syntax, names redefined, ...) throw CompileError with the line.
#include <memory>
#include <vector>

#include "script/vbscript/ast.h"

namespace vb {

// `namedObjects` are the lower-case names of the host's objects ("winquma");
// a name resolves to index i + 1 of that list (index 0 is the Err object).
std::unique_ptr<Program> parse(const String &source, const std::vector<String> &namedObjects);

// Text compiled while the program runs: Eval's expression or the statements
// of Execute and ExecuteGlobal (which may define procedures and classes).
struct Fragment {
    ExprPtr expr;
    Block block;
};
// `in` is the procedure whose names the text sees (null: the script level).
Fragment parseFragment(Program &program, const String &source, const Proc *in, bool expression);

// What a script-level name stands for now: names that ExecuteGlobal added
// after the code that uses them was read.
struct LateName {
    enum Kind { None, Var, Const, Proc } kind = None;
    int index = -1; // the global's slot, the procedure
    Variant value;  // Const
};
LateName lateName(const Program &program, const String &lowerName);
// The class of that name now, or -1.
int lateClass(const Program &program, const String &lowerName);

} // namespace vb
