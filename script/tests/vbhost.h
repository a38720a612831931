#pragma once
// A host for VBScript tests: MsgBox texts joined by '|' in `shown` (every box
// answers OK), InputBox cancelled, the clock at 0.
#include <string>

#include "script/vbscript/interp.h"

namespace vbtest {

class Boxes : public vb::Host {
public:
    int msgBox(const vb::String &prompt, int, const vb::String &) override
    {
        shown += (shown.empty() ? "" : "|") + vb::toUtf8(prompt);
        return 1;
    }
    bool inputBox(const vb::String &, const vb::String &, const vb::String &, vb::String &) override
    {
        return false;
    }
    double now() override { return 0; }
    std::string shown;
};

} // namespace vbtest
