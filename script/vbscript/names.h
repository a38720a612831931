#pragma once
// The names a program declares, by scope: the script's, each procedure's and
// each class's. The parser declares them while it reads (Dim, Const,
// procedures, parameters, class members); the resolver then binds every
// name of the tree to them. They are kept with the program (Program::names),
// so that Eval and Execute can compile more text against it.
#include <unordered_map>
#include <vector>

#include "script/vbscript/ast.h"

namespace vb {

struct Decl {
    enum class K { Var, Const, Proc, Field, Member } kind = K::Var;
    int slot = 0;
    bool byref = false;
    bool implicit = false; // a procedure's variable made by its first use
    Variant value; // Const
    int proc = -1; // Proc; the member index of a Member
};
using Scope = std::unordered_map<String, Decl>;

struct CompileState {
    std::vector<String> namedObjects;
    Scope globals;
    std::vector<Scope> procScopes;
    std::vector<Scope> classScopes;             // per class: its members
    std::unordered_map<String, int> classIndex; // lower-case class name -> class
    int withCount = 0;

    struct Found {
        const Decl *decl = nullptr;
        bool local = false; // the procedure's own
    };
    // The declaration a lower-case name refers to, searched from the
    // innermost scope: the procedure `proc` (-1: none), the class `cls`
    // (-1: none), the script.
    Found lookup(const String &lowerName, int proc, int cls) const
    {
        if (proc >= 0) {
            const Scope &s = procScopes[size_t(proc)];
            if (auto it = s.find(lowerName); it != s.end())
                return {&it->second, true};
        }
        if (cls >= 0) {
            const Scope &s = classScopes[size_t(cls)];
            if (auto it = s.find(lowerName); it != s.end())
                return {&it->second, false};
        }
        auto it = globals.find(lowerName);
        return {it == globals.end() ? nullptr : &it->second, false};
    }
};

inline CompileState &compileState(const Program &program)
{
    return *std::static_pointer_cast<CompileState>(program.names);
}

} // namespace vb
