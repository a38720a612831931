#pragma once
// A fake driver for the export tests: installed as the gate's SWI entry, it
// records every command that reaches it and answers from a script keyed by
// command word. An unscripted command changes no register, as the real
// driver does with a function it does not know.
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/gate.h"
#include "core/records.h"
#include "testsupport/environment.h"
#include "testsupport/instance.h"

namespace coretest {

struct Command {
    int64_t ax, bx, cx, dx, p, s;
    uint8_t bufferSize;
};

// Registers of one call as the driver sees and answers them.
struct Swi {
    int64_t &ax, &bx, &cx, &dx, &p, &s;
    void *buffer;
    void *data;
    int64_t &commandId;
};

class RecordingDriver {
public:
    using Answer = std::function<void(Swi &)>;

    RecordingDriver()
    {
        current() = this;
        previous = core::setSwiEntry(&entry);
    }
    ~RecordingDriver()
    {
        core::setSwiEntry(previous);
        current() = nullptr;
    }

    // Scripts the answer to a command word.
    void on(int64_t ax, Answer answer) { answers[ax] = std::move(answer); }
    // Answers a command with CX (and optionally BX, DX).
    void answerCx(int64_t ax, int64_t cx)
    {
        on(ax, [cx](Swi &r) { r.cx = cx; });
    }
    // The driver stays busy for this command.
    void busy(int64_t ax)
    {
        on(ax, [](Swi &r) { r.ax = -1; });
    }

    std::vector<Command> calls;
    // The command words received, in order.
    std::vector<int64_t> words() const
    {
        std::vector<int64_t> w;
        for (const Command &c : calls)
            w.push_back(c.ax);
        return w;
    }
    // The calls with one command word.
    std::vector<Command> callsOf(int64_t ax) const
    {
        std::vector<Command> out;
        for (const Command &c : calls)
            if (c.ax == ax)
                out.push_back(c);
        return out;
    }

private:
    static RecordingDriver *&current()
    {
        static RecordingDriver *driver = nullptr;
        return driver;
    }

    static int32_t entry(int64_t *, int64_t *p, int64_t *s, void *buffer, void *data, int64_t *dx,
                         int64_t *cx, int64_t *bx, int64_t *ax, int64_t *, int64_t *commandId,
                         uint8_t *bufferSize)
    {
        RecordingDriver *d = current();
        d->calls.push_back({*ax, *bx, *cx, *dx, *p, *s, bufferSize ? *bufferSize : uint8_t(0)});
        auto it = d->answers.find(*ax);
        if (it != d->answers.end()) {
            Swi r{*ax, *bx, *cx, *dx, *p, *s, buffer, data, *commandId};
            it->second(r);
        }
        return 0;
    }

    std::map<int64_t, Answer> answers;
    core::SwiEntry previous = nullptr;
};

// Maps logical ports 1..count to device ports 1..count; the rest have none.
inline void mapPorts(int count)
{
    for (int i = 1; i <= core::kMaxPort; ++i) {
        core::TPortRecord *p = core::portRecord(i);
        p->PhysicalPort = i <= count ? i : -1;
        p->CardType = ' ';
        p->IsNetworkPort = 0;
    }
}

// A start-up without the real driver: an empty module folder, so that the
// gate starts on its no-driver entry whatever is built beside the tests.
class NoDriverModules : public ::testing::Environment {
public:
    void SetUp() override
    {
        const std::string dir = quma::test::instance().root + "/nomodules";
        std::filesystem::create_directories(dir);
        ::setenv("QUMA_MODULE_DIR", dir.c_str(), 1);
    }
};

} // namespace coretest
