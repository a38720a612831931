// A JScript loop of model calls through the script host as ExecuteScript
// runs it (runScript: the engine made, the text run, the end report), beside
// the same loop in VBScript. Each step writes one property and reads one:
// two calls of the object model that reach no instrument, so the figure is
// what a call costs between the language and the model.
//
//   script_modelcalls_bench --benchmark_repetitions=5
#include <QtCore/QCoreApplication>

#include <benchmark/benchmark.h>

#include "script/host.h"
#include "testsupport/benchmachine.h"

namespace {

void runLoop(benchmark::State &state, int language, const char *text)
{
    const QString script = QString::fromLatin1(text).arg(state.range(0));
    for (auto _ : state) {
        const script::ScriptEnd end = script::runScript(script, language);
        if (end.result != 0)
            state.SkipWithError(end.errorText.toStdString().c_str());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0) * 2);
}

void BM_JScriptModelCalls(benchmark::State &state)
{
    runLoop(state, script::kJScript,
            "var d = winQUMA.Device, x = 0;\n"
            "for (var i = 0; i < %1; i++) { d.Number = 1 + i % 64; x += d.Number; }\n"
            "if (%1 > 0 && x === 0) throw new Error('no calls');\n");
}
BENCHMARK(BM_JScriptModelCalls)->Arg(0)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_VBScriptModelCalls(benchmark::State &state)
{
    runLoop(state, 1,
            "Set d = winQUMA.Device : x = 0\n"
            "For i = 0 To %1 - 1 : d.Number = 1 + i Mod 64 : x = x + d.Number : Next\n");
}
BENCHMARK(BM_VBScriptModelCalls)->Arg(0)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    return quma::bench::runBenchmarks(argc, argv);
}
