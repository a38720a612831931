#pragma once
// The language's built-in functions and named constants. One table holds
// every function with its argument counts; the parser binds a call to its
// entry once.
#include <vector>

#include "script/vbscript/variant.h"

namespace vb {

class Interpreter;

// Arguments arrive evaluated; one left out inside the list is a missing
// Variant, one left out at the end is not in the vector.
using BuiltinFn = Variant (*)(Interpreter &in, std::vector<Variant> &args);

struct Builtin {
    const char16_t *name;
    int minArgs;
    int maxArgs;
    BuiltinFn fn;
    enum class Use : uint8_t {
        Any,
        // A conversion whose result a call statement cannot take: Call
        // CInt(1) raises "Variable uses an Automation type not supported in
        // VBScript" (458).
        ValueOnly,
        // A statement that gives no value: x = Randomize(0) is a Type
        // mismatch.
        StatementOnly,
    } use = Use::Any;
};

// nullptr when `lower` names no built-in function.
const Builtin *findBuiltin(const String &lower);
// The value of a named constant (vbCrLf, vbYesNo, ...); false when none.
bool findConstant(const String &lower, Variant &out);

} // namespace vb
