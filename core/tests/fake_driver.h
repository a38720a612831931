#pragma once
// Test helpers: start the library without the real driver (an empty module
// folder) and record the commands that reach the driver entry.
#include "core/gate.h"
#include "testsupport/environment.h"
#include "testsupport/instance.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <vector>

namespace coretest {

class NoModules : public ::testing::Environment {
public:
    void SetUp() override
    {
        const std::string dir = quma::test::instance().root + "/nomodules";
        std::filesystem::create_directories(dir);
        ::setenv("QUMA_MODULE_DIR", dir.c_str(), 1);
    }
};

struct Command {
    int64_t p, s, ax, bx, cx, dx;
};

// Installs itself as the driver entry while it lives.
class RecordingDriver {
public:
    RecordingDriver() : previous(core::setSwiEntry(&entry)) { current() = this; }
    ~RecordingDriver()
    {
        core::setSwiEntry(previous);
        current() = nullptr;
    }
    std::vector<Command> commands;
    int64_t answerCx = 0;

    std::vector<Command> withAx(int64_t ax) const
    {
        std::vector<Command> v;
        for (const Command &c : commands)
            if (c.ax == ax)
                v.push_back(c);
        return v;
    }

private:
    static RecordingDriver *&current()
    {
        static RecordingDriver *d = nullptr;
        return d;
    }
    static int32_t entry(int64_t *, int64_t *p, int64_t *s, void *, void *, int64_t *dx,
                         int64_t *cx, int64_t *bx, int64_t *ax, int64_t *, int64_t *, uint8_t *)
    {
        if (RecordingDriver *d = current()) {
            d->commands.push_back({*p, *s, *ax, *bx, *cx, *dx});
            *cx = d->answerCx;
        }
        return 0;
    }
    core::SwiEntry previous;
};

} // namespace coretest
