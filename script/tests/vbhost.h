#pragma once
// Hosts for VBScript tests, benchmarks and the fuzz target: nobody answers
// their boxes. QuietHost answers every MsgBox with OK, cancels every
// InputBox, and its clock stands at the day count it was given; Boxes keeps
// the MsgBox texts besides, joined by '|' in `shown`.
#include <string>

#include "script/vbscript/interp.h"

namespace vbtest {

class QuietHost : public vb::Host {
public:
    explicit QuietHost(double clock = 0) : clock(clock) {}
    int msgBox(const vb::String &, int, const vb::String &) override { return 1; }
    bool inputBox(const vb::String &, const vb::String &, const vb::String &, vb::String &) override
    {
        return false;
    }
    double now() override { return clock; }

private:
    double clock;
};

class Boxes : public QuietHost {
public:
    int msgBox(const vb::String &prompt, int, const vb::String &) override
    {
        shown += (shown.empty() ? "" : "|") + vb::toUtf8(prompt);
        return 1;
    }
    std::string shown;
};

} // namespace vbtest
