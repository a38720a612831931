#pragma once
// Runs a small VBScript in the interpreter for table tests: the MsgBox texts
// it showed, joined by '|', and then "error N" when it ended with error N.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/datetime.h"
#include "script/vbscript/interp.h"

namespace vbtest {

class Boxes : public vb::Host {
public:
    int msgBox(const vb::String &prompt, int, const vb::String &) override
    {
        shown.push_back(vb::toUtf8(prompt));
        return 1;
    }
    bool inputBox(const vb::String &, const vb::String &, const vb::String &value,
                  vb::String &out) override
    {
        out = value + u"!";
        return true;
    }
    double now() override { return base::encodeDateTime(2024, 3, 15, 12, 30, 45); }
    std::vector<std::string> shown;
};

inline std::string run(const std::string &code)
{
    Boxes host;
    std::string out;
    vb::Outcome o;
    {
        vb::Interpreter in(host, {});
        o = in.run(vb::fromUtf8(code));
    }
    for (size_t i = 0; i < host.shown.size(); ++i)
        out += (i ? "|" : "") + host.shown[i];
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
