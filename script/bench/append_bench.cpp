// A VBScript that builds a text line by line, as report scripts do, with the
// line taken from an array element (s = s & a(i) & vbLf), from a function of
// the script (s = s & Item(i) & vbLf) and from a variable (x = a(i) : s = s &
// x & vbLf), for 1,000 to 1,000,000 lines, beside the same build written
// plainly in C++ in the same run. The time per line stays the same as the
// text grows: the text is appended to in place in all three forms.
//
//   script_append_bench --benchmark_repetitions=3
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "script/tests/vbhost.h"
#include "script/vbscript/interp.h"

namespace {

enum Form { Element, Call, Variable };

// The lines are made before the loop that is measured with them; each line
// is "channel;counts".
vb::String buildScript(int lines, Form form)
{
    const std::string last = std::to_string(lines - 1);
    std::string append;
    switch (form) {
    case Element:
        append = "s = s & a(i) & vbLf";
        break;
    case Call:
        append = "s = s & Item(i) & vbLf";
        break;
    case Variable:
        append = "x = a(i) : s = s & x & vbLf";
        break;
    }
    return vb::fromUtf8("Dim a(" + last + ")\nFor i = 0 To " + last +
                        " : a(i) = i & \";\" & (i * 7 Mod 1000) : Next\n"
                        "Function Item(k)\nItem = a(k)\nEnd Function\n"
                        "s = \"\"\nFor i = 0 To " + last + " : " + append + " : Next\n"
                        "If Len(s) < " + std::to_string(lines * 4) + " Then Err.Raise 1000\n");
}

void run(benchmark::State &state, Form form)
{
    const int lines = int(state.range(0));
    const vb::String text = buildScript(lines, form);
    vbtest::QuietHost host;
    for (auto _ : state) {
        vb::Interpreter in(host, {});
        const vb::Outcome o = in.run(text);
        if (!o.ok)
            state.SkipWithError("the script failed");
    }
    state.counters["ns_per_line"] = benchmark::Counter(
        double(lines), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_VBScriptAppendElement(benchmark::State &state) { run(state, Element); }
void BM_VBScriptAppendCall(benchmark::State &state) { run(state, Call); }
void BM_VBScriptAppendVariable(benchmark::State &state) { run(state, Variable); }
BENCHMARK(BM_VBScriptAppendElement)->RangeMultiplier(10)->Range(1000, 1000000)
    ->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_VBScriptAppendCall)->RangeMultiplier(10)->Range(1000, 1000000)
    ->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_VBScriptAppendVariable)->RangeMultiplier(10)->Range(1000, 1000000)
    ->Unit(benchmark::kMillisecond)->UseRealTime();

// The same work written plainly: make the lines, then append each with its
// line end.
void BM_PlainAppend(benchmark::State &state)
{
    const int lines = int(state.range(0));
    for (auto _ : state) {
        std::vector<std::u16string> a(static_cast<size_t>(lines));
        for (int i = 0; i < lines; ++i) {
            const std::string l = std::to_string(i) + ";" + std::to_string(i * 7 % 1000);
            a[size_t(i)].assign(l.begin(), l.end());
        }
        std::u16string s;
        for (int i = 0; i < lines; ++i) {
            s += a[size_t(i)];
            s += u'\n';
        }
        benchmark::DoNotOptimize(s.data());
    }
    state.counters["ns_per_line"] = benchmark::Counter(
        double(lines), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_PlainAppend)->RangeMultiplier(10)->Range(1000, 1000000)->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace

BENCHMARK_MAIN();
