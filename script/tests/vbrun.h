#pragma once
// Runs a small VBScript in the interpreter for table tests: the MsgBox texts
// it showed, joined by '|', and then "error N" when it ended with error N.
// The interpreter is gone before the texts are read, so that boxes of
// Class_Terminate at the end of the run count too.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "script/tests/vbhost.h"

namespace vbtest {

inline std::string run(const std::string &code)
{
    Boxes host;
    vb::Outcome o;
    {
        vb::Interpreter in(host, {});
        o = in.run(vb::fromUtf8(code));
    }
    std::string out = host.shown;
    if (!o.ok)
        out += (out.empty() ? "" : "|") + std::string("error ") + std::to_string(o.number);
    return out;
}

struct Case {
    const char *script;
    const char *expected;
};

inline void check(const std::vector<Case> &cases)
{
    for (const Case &c : cases)
        EXPECT_EQ(run(c.script), c.expected) << c.script;
}

} // namespace vbtest
