// JScript as the script host runs it (in qumajs, with its line marks and its
// regular expressions that look again where the engine may give up) beside
// the bare Qt JS engine in this process, on the same texts in one run:
// - a replace of every ";" in a text of 12 million characters (the pattern
//   repeats no group, so the engine's own replace runs), and the text made
//   without the replace, which is what both pay besides it;
// - a loop of 3,000,000 steps inside a function and the same loop at the
//   script's top level.
// The host's figures include starting qumajs, which an empty script shows.
//
//   script_jscript_bench --benchmark_repetitions=3
#include <QtCore/QCoreApplication>
#include <QtQml/QJSEngine>

#include <benchmark/benchmark.h>

#include "script/host.h"

namespace {

const char *const kMake = "var s = Array(3000001).join('abc;');\n";
const char *const kReplace = "var s = Array(3000001).join('abc;');\n"
                             "var r = s.replace(/;/g, ',');\n"
                             "if (r.length !== s.length || r.indexOf(';') >= 0) throw new Error('replace');\n";
const char *const kFunctionLoop = "function f() {\n"
                                  "  var x = 0;\n"
                                  "  for (var i = 0; i < 3000000; i++) {\n"
                                  "    x = x + i * 2;\n"
                                  "  }\n"
                                  "  return x;\n"
                                  "}\n"
                                  "if (f() <= 0) throw new Error('loop');\n";
const char *const kTopLoop = "var x = 0;\n"
                             "for (var i = 0; i < 3000000; i++) {\n"
                             "  x = x + i * 2;\n"
                             "}\n"
                             "if (x <= 0) throw new Error('loop');\n";

void inHost(benchmark::State &state, const char *text)
{
    const QString script = QString::fromLatin1(text);
    for (auto _ : state) {
        const script::ScriptEnd end = script::runScript(script, script::kJScript);
        if (end.result != 0)
            state.SkipWithError(end.errorText.toStdString().c_str());
    }
}

void bare(benchmark::State &state, const char *text)
{
    const QString script = QString::fromLatin1(text);
    for (auto _ : state) {
        state.PauseTiming();
        auto engine = std::make_unique<QJSEngine>();
        state.ResumeTiming();
        const QJSValue r = engine->evaluate(script);
        if (r.isError())
            state.SkipWithError(r.toString().toStdString().c_str());
        state.PauseTiming();
        engine.reset();
        state.ResumeTiming();
    }
}

void BM_HostEmpty(benchmark::State &state) { inHost(state, "var x = 1;\n"); }
void BM_HostMake12M(benchmark::State &state) { inHost(state, kMake); }
void BM_BareMake12M(benchmark::State &state) { bare(state, kMake); }
void BM_HostReplace12M(benchmark::State &state) { inHost(state, kReplace); }
void BM_BareReplace12M(benchmark::State &state) { bare(state, kReplace); }
void BM_HostFunctionLoop(benchmark::State &state) { inHost(state, kFunctionLoop); }
void BM_BareFunctionLoop(benchmark::State &state) { bare(state, kFunctionLoop); }
void BM_HostTopLoop(benchmark::State &state) { inHost(state, kTopLoop); }
void BM_BareTopLoop(benchmark::State &state) { bare(state, kTopLoop); }
BENCHMARK(BM_HostEmpty)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_HostMake12M)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BareMake12M)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_HostReplace12M)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BareReplace12M)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_HostFunctionLoop)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BareFunctionLoop)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_HostTopLoop)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BareTopLoop)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
