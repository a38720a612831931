// A VBScript that parses a text line by line with InStr and Mid, as report
// scripts do (each line "channel;counts"), for 10,000, 100,000 and 1,000,000
// lines, beside the same parse written plainly in C++ in the same run. The
// time per line stays the same as the text grows: the built-ins look at the
// text where it is instead of copying it on each call.
//
//   script_lineparse_bench --benchmark_repetitions=3
#include <benchmark/benchmark.h>

#include <string>

#include "script/tests/vbhost.h"
#include "script/vbscript/interp.h"

namespace {

// The text is built by the script itself (outside the parse it measures
// only through the same Join for every size); the parse walks it with InStr
// from the last line end and cuts each line and its two fields with Mid.
vb::String parseScript(int lines)
{
    const std::string n = std::to_string(lines);
    const std::string text =
        "Dim a(" + std::to_string(lines - 1) +
        ")\nFor i = 0 To " + std::to_string(lines - 1) +
        " : a(i) = i & \";\" & (i * 7 Mod 1000) : Next\n"
        "t = Join(a, vbLf) & vbLf\n"
        "total = 0 : count = 0 : at = 1\n"
        "Do\n"
        "  e = InStr(at, t, vbLf)\n"
        "  If e = 0 Then Exit Do\n"
        "  line = Mid(t, at, e - at)\n"
        "  k = InStr(line, \";\")\n"
        "  total = total + CLng(Mid(line, k + 1))\n"
        "  count = count + 1\n"
        "  at = e + 1\n"
        "Loop\n"
        "If count <> " + n + " Then Err.Raise 1000\n";
    return vb::fromUtf8(text);
}

void BM_VBScriptLineParse(benchmark::State &state)
{
    const int lines = int(state.range(0));
    const vb::String text = parseScript(lines);
    vbtest::QuietHost host;
    for (auto _ : state) {
        vb::Interpreter in(host, {});
        const vb::Outcome o = in.run(text);
        if (!o.ok)
            state.SkipWithError("the parse failed");
    }
    state.counters["ns_per_line"] = benchmark::Counter(
        double(lines), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_VBScriptLineParse)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The same work written plainly: build the text, find each line end, cut
// the line and its second field, add the numbers.
void BM_PlainLineParse(benchmark::State &state)
{
    const int lines = int(state.range(0));
    for (auto _ : state) {
        std::u16string t;
        for (int i = 0; i < lines; ++i) {
            const std::string l = std::to_string(i) + ";" + std::to_string(i * 7 % 1000) + "\n";
            t.append(l.begin(), l.end());
        }
        long long total = 0;
        int count = 0;
        size_t at = 0;
        for (;;) {
            const size_t e = t.find(u'\n', at);
            if (e == std::u16string::npos)
                break;
            const std::u16string line = t.substr(at, e - at);
            const size_t k = line.find(u';');
            long long v = 0;
            for (size_t j = k + 1; j < line.size(); ++j)
                v = v * 10 + (line[j] - u'0');
            total += v;
            ++count;
            at = e + 1;
        }
        benchmark::DoNotOptimize(total);
        if (count != lines)
            state.SkipWithError("the parse failed");
    }
    state.counters["ns_per_line"] = benchmark::Counter(
        double(lines), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_PlainLineParse)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace

BENCHMARK_MAIN();
