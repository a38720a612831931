// JScript as the script host runs it (in qumajs, with its line marks and its
// regular expressions that look again where the engine may give up) beside
// the bare Qt JS engine in this process, on the same work in one run:
// - a replace of every ";" in a text of 12 million characters (the pattern
//   repeats no group, so the engine's own replace runs);
// - a loop of 3,000,000 steps inside a function, and the same loop at the
//   script's top level.
// Each script times its work itself (Date.now() around it, the text made
// before): starting qumajs, making the text and ending the process are the
// set-up, outside the timed intervals. The host's scripts report the time in
// a message box, the bare engine's as their value.
//
//   script_jscript_bench --benchmark_repetitions=3
#include <QtCore/QCoreApplication>
#include <QtQml/QJSEngine>

#include <benchmark/benchmark.h>

#include <string>

#include "platform/ui.h"
#include "script/host.h"
#include "testsupport/benchmachine.h"

namespace {

const char *const kReplace = "var s = Array(3000001).join('abc;');\n"
                             "var t0 = Date.now();\n"
                             "var r = s.replace(/;/g, ',');\n"
                             "var ms = Date.now() - t0;\n"
                             "if (r.length !== s.length || r.indexOf(';') >= 0) throw new Error('replace');\n";
const char *const kFunctionLoop = "function f() {\n"
                                  "  var x = 0;\n"
                                  "  for (var i = 0; i < 3000000; i++) {\n"
                                  "    x = x + i * 2;\n"
                                  "  }\n"
                                  "  return x;\n"
                                  "}\n"
                                  "var t0 = Date.now();\n"
                                  "if (f() <= 0) throw new Error('loop');\n"
                                  "var ms = Date.now() - t0;\n";
const char *const kTopLoop = "var t0 = Date.now();\n"
                             "var x = 0;\n"
                             "for (var i = 0; i < 3000000; i++) {\n"
                             "  x = x + i * 2;\n"
                             "}\n"
                             "var ms = Date.now() - t0;\n"
                             "if (x <= 0) throw new Error('loop');\n";

platform::HeadlessUi &boxes()
{
    static platform::HeadlessUi ui;
    return ui;
}

void inHost(benchmark::State &state, const char *text)
{
    const QString script = QString::fromLatin1(text) + QStringLiteral("MsgBox('ms=' + ms);\n");
    for (auto _ : state) {
        boxes().clearLog();
        const script::ScriptEnd end = script::runScript(script, script::kJScript);
        const std::vector<std::string> log = boxes().log();
        const size_t at = log.empty() ? std::string::npos : log.back().find("ms=");
        if (end.result != 0 || at == std::string::npos) {
            state.SkipWithError(end.errorText.isEmpty() ? "no time reported"
                                                        : end.errorText.toStdString().c_str());
            break;
        }
        state.SetIterationTime(std::stod(log.back().substr(at + 3)) / 1000.0);
    }
}

void bare(benchmark::State &state, const char *text)
{
    const QString script = QString::fromLatin1(text) + QStringLiteral("ms;\n");
    for (auto _ : state) {
        QJSEngine engine;
        const QJSValue r = engine.evaluate(script);
        if (r.isError()) {
            state.SkipWithError(r.toString().toStdString().c_str());
            break;
        }
        state.SetIterationTime(r.toNumber() / 1000.0);
    }
}

void BM_HostReplace12M(benchmark::State &state) { inHost(state, kReplace); }
void BM_BareReplace12M(benchmark::State &state) { bare(state, kReplace); }
void BM_HostFunctionLoop(benchmark::State &state) { inHost(state, kFunctionLoop); }
void BM_BareFunctionLoop(benchmark::State &state) { bare(state, kFunctionLoop); }
void BM_HostTopLoop(benchmark::State &state) { inHost(state, kTopLoop); }
void BM_BareTopLoop(benchmark::State &state) { bare(state, kTopLoop); }
BENCHMARK(BM_HostReplace12M)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
BENCHMARK(BM_BareReplace12M)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
BENCHMARK(BM_HostFunctionLoop)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);
BENCHMARK(BM_BareFunctionLoop)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);
BENCHMARK(BM_HostTopLoop)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
BENCHMARK(BM_BareTopLoop)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    platform::installUi(&boxes());
    return quma::bench::runBenchmarks(argc, argv);
}
