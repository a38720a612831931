// libFuzzer target over the VBScript interpreter: the input is a script
// (bytes as Latin-1 characters) that the lexer, the parser with its
// resolver and the evaluator run, as the script host runs one, with the
// host's bounds: a time budget (the abort flag, set by a watchdog after
// 250 ms) and a memory budget of 64 MiB for strings and arrays. Message
// boxes answer OK, input boxes are cancelled, the clock stands still.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>

#include "script/tests/vbhost.h"
#include "script/vbscript/interp.h"
#include "script/vbscript/memory.h"

namespace {

using Clock = std::chrono::steady_clock;

std::atomic<bool> stop{false};
std::atomic<int64_t> startedAt{0}; // 0: no run

// Sets the abort flag of a run that has lasted longer than its budget.
void watch()
{
    for (;;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        const int64_t started = startedAt.load();
        const int64_t now = Clock::now().time_since_epoch().count();
        if (started &&
            now - started > std::chrono::nanoseconds(std::chrono::milliseconds(250)).count())
            stop = true;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const bool watching = [] {
        std::thread(watch).detach();
        return true;
    }();
    (void)watching;
    vb::String text(size, u'\0');
    for (size_t i = 0; i < size; ++i)
        text[i] = char16_t(data[i]);
    const vb::MemoryLimit limit(64 << 20);
    vbtest::QuietHost host(45000.5); // a clock that stands still
    stop = false;
    startedAt = Clock::now().time_since_epoch().count();
    {
        vb::Interpreter in(host, {}, &stop);
        in.run(text);
    }
    startedAt = 0;
    return 0;
}
