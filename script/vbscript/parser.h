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

} // namespace vb
