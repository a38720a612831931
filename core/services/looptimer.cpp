#include "core/services/looptimer.h"

#include "core/internal.h"
#include "include/Korddll32.h"

#include <dlfcn.h>

namespace core {
namespace {

struct LoopTimer {
    bool armed = false;
    int32_t period = 0, counter = 0;
    CommandLineSink sink;
};

LoopTimer &loop()
{
    static LoopTimer state;
    return state;
}

// Hands a command line to the interpreter's queue.
void appendCommandLine(const std::string &line)
{
    if (loop().sink) {
        loop().sink(line);
        return;
    }
    using Append = decltype(&::AppendCommandLine);
    if (auto fn = reinterpret_cast<Append>(::dlsym(RTLD_DEFAULT, "AppendCommandLine")))
        fn(line.c_str());
}

} // namespace

void tickLoopTimer()
{
    LoopTimer &st = loop();
    if (st.armed && ++st.counter == st.period) {
        appendCommandLine("Loop -p=0");
        st.counter = 0;
    }
}

void setCommandLineSink(CommandLineSink sink) { loop().sink = std::move(sink); }

void startLoopTimer(int32_t ticks)
{
    loop().armed = true;
    loop().counter = 0;
    loop().period = ticks;
}

bool loopTimerArmed() { return loop().armed; }

void stopLoopTimer()
{
    loop().armed = false;
    loop().counter = loop().period = 0;
}

} // namespace core

using namespace core;

// The interpreter registers its command-line queue here when it loads.
QUMA_EXPORT void RegisterAppendCommandLine(void (*append)(const char *line))
{
    core::guarded([&] {
        if (append)
            setCommandLineSink([append](const std::string &line) { append(line.c_str()); });
        else
            setCommandLineSink({});
    });
}

QUMA_EXPORT void StartLoopTimer(int32_t ticks) { startLoopTimer(ticks); }
QUMA_EXPORT bool CheckLoopTimer() { return loopTimerArmed(); }
QUMA_EXPORT void StopLoopTimer() { stopLoopTimer(); }
