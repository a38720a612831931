// A VBScript loop of 10^6 steps with arithmetic and a string append, beside
// the same loop in JScript (QJSEngine) and in plain C++, in one run. The
// engines are made outside the timed intervals; each timed run compiles and
// runs the loop as a caller of the engine does.
//
//   script_loop_bench --benchmark_repetitions=5
#include <QtCore/QCoreApplication>
#include <QtQml/QJSEngine>

#include <benchmark/benchmark.h>

#include <string>

#include "script/tests/vbhost.h"
#include "script/vbscript/interp.h"
#include "testsupport/benchmachine.h"

namespace {

constexpr int kSteps = 1000000;

const char16_t *const kVBLoop = u"Dim i, x, s\n"
                                u"x = 0 : s = \"\"\n"
                                u"For i = 1 To 1000000\n"
                                u"  x = x + i * 2\n"
                                u"  s = s & \"a\"\n"
                                u"Next\n";

const char *const kJSLoop = "var x = 0, s = '';\n"
                            "for (var i = 1; i <= 1000000; i++) {\n"
                            "  x = x + i * 2;\n"
                            "  s = s + 'a';\n"
                            "}\n"
                            "s.length;\n";

void BM_VBScriptLoop(benchmark::State &state)
{
    vbtest::QuietHost host;
    for (auto _ : state) {
        state.PauseTiming();
        auto in = std::make_unique<vb::Interpreter>(host, std::vector<std::pair<vb::String, vb::Variant>>{});
        state.ResumeTiming();
        const vb::Outcome o = in->run(kVBLoop);
        state.PauseTiming();
        if (!o.ok)
            state.SkipWithError("the loop failed");
        in.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_VBScriptLoop)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_JScriptLoop(benchmark::State &state)
{
    QJSEngine engine;
    const QString text = QString::fromLatin1(kJSLoop);
    for (auto _ : state) {
        const QJSValue r = engine.evaluate(text);
        if (r.toInt() != kSteps)
            state.SkipWithError("the loop failed");
    }
}
BENCHMARK(BM_JScriptLoop)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same work written plainly: the baseline of both.
void BM_PlainLoop(benchmark::State &state)
{
    for (auto _ : state) {
        double x = 0;
        std::u16string s;
        for (int i = 1; i <= kSteps; ++i) {
            x = x + i * 2;
            s += u'a';
        }
        benchmark::DoNotOptimize(x);
        benchmark::DoNotOptimize(s.data());
    }
}
BENCHMARK(BM_PlainLoop)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    return quma::bench::runBenchmarks(argc, argv);
}
