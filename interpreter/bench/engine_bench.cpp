// Cost of one procedure line (alias step, expansion, condition, dispatch), of
// one tick that runs a line (with the check of the procedure file that each
// tick makes) and of one scheduler tick with 65 waiting tasks, each beside
// its baseline in the same run: a plain copy of the same line, a read of one
// record of the procedure file, and a tick without tasks.
//
//   cmake -DQUMA_BUILD_BENCH=ON ..; ninja interp_engine_bench; bin/interp_engine_bench
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <benchmark/benchmark.h>

#include "base/paths.h"
#include "interpreter/engine.h"
#include "interpreter/executor.h"
#include "interpreter/handler.h"
#include "interpreter/recordfile.h"
#include "testsupport/benchmachine.h"

namespace {

using namespace kordel;

std::string records(const std::vector<std::string> &lines)
{
    std::string out;
    for (std::string l : lines) {
        l.resize(126, ' ');
        out += l + "\r\n";
    }
    return out;
}

std::string configDir()
{
    std::filesystem::create_directories(base::programDir() + "CONFIG");
    return base::programDir() + "CONFIG";
}

// A task started from the queue with a dozen variables, as procedures have
// them.
struct LineFixture {
    LineFixture()
    {
        resetForTests();
        std::vector<std::string> lines = {"If $COUNT > $LIMIT", "Wait 0", "VARIABLES"};
        for (int i = 0; i < 10; ++i)
            lines.push_back("V" + std::to_string(i) + " %f " + std::to_string(i));
        lines.push_back("COUNT %d 12");
        lines.push_back("LIMIT %f 7.5");
        std::ofstream(configDir() + "/BENCH.KDB", std::ios::binary) << records(lines);
        appendCommandLine("BENCH -p=1");
        processCommandQueue();
        task = innermostTask(1);
    }
    ~LineFixture() { resetForTests(); }
    KordelTask *task = nullptr;
};

const std::string kLine = "If $COUNT > $LIMIT";

void BM_LineCopyBaseline(benchmark::State &state)
{
    std::string copy;
    for (auto _ : state) {
        copy = kLine;
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_LineCopyBaseline);

// A read of one record of the procedure file, the system call that each step
// made before the lines were kept in memory.
void BM_RecordReadBaseline(benchmark::State &state)
{
    LineFixture f;
    std::string line;
    for (auto _ : state) {
        records::readRecord(f.task->BatchHandle, 0, line);
        benchmark::DoNotOptimize(line.data());
    }
}
BENCHMARK(BM_RecordReadBaseline);

// The check that each tick makes of a running procedure's file (its size and
// time), the system call that a tick with a running line still makes.
void BM_FileCheckBaseline(benchmark::State &state)
{
    LineFixture f;
    struct stat st {};
    for (auto _ : state) {
        ::fstat(f.task->BatchHandle, &st);
        benchmark::DoNotOptimize(st.st_size);
    }
}
BENCHMARK(BM_FileCheckBaseline);

// Runs line `line` of the fixture's procedure again and again, as one step
// of the task or as a whole tick; each run leaves the task on the next line.
void repeatLine(benchmark::State &state, int32_t line, bool wholeTick)
{
    LineFixture f;
    if (!f.task) {
        state.SkipWithError("no task");
        return;
    }
    for (auto _ : state) {
        f.task->LineNumber = line;
        if (wholeTick)
            schedulerTick();
        else
            stepTask(*f.task);
    }
    if (!innermostTask(1) || f.task->ErrorCode != 0 || f.task->LineNumber != line + 1)
        state.SkipWithError("the line did not run as expected");
}

// One step on "If $COUNT > $LIMIT": the line taken from the procedure's
// lines, the alias step, two variable reads, the condition, the block state
// and the next line.
void BM_LineCondition(benchmark::State &state) { repeatLine(state, 1, false); }
BENCHMARK(BM_LineCondition);

// One step on "Wait 0": the line taken, the argument expansion, the table
// lookup and the handler with its wait begin and end.
void BM_LineDispatch(benchmark::State &state) { repeatLine(state, 2, false); }
BENCHMARK(BM_LineDispatch);

// One tick that runs "If $COUNT > $LIMIT": the tick, the check of the
// procedure file's size and time, and the step.
void BM_TickOneLine(benchmark::State &state) { repeatLine(state, 1, true); }
BENCHMARK(BM_TickOneLine);

void BM_TickEmptyBaseline(benchmark::State &state)
{
    resetForTests();
    for (auto _ : state)
        schedulerTick();
}
BENCHMARK(BM_TickEmptyBaseline);

// 65 tasks on ports 0..64, each waiting in "Wait 1000": every tick runs the
// waiting line of each task again.
void BM_Tick65WaitingTasks(benchmark::State &state)
{
    resetForTests();
    std::ofstream(configDir() + "/WAITER.KDB", std::ios::binary)
        << records({"Wait 1000", "VARIABLES", "A %d 1", "B %s \"text\""});
    for (int port = 0; port < 65; ++port) {
        appendCommandLine("WAITER -p=" + std::to_string(port));
        processCommandQueue();
    }
    schedulerTick();
    for (int port = 0; port < 65; ++port)
        if (!innermostTask(port) || !innermostTask(port)->test(FlagW)) {
            state.SkipWithError("a task is not waiting");
            return;
        }
    for (auto _ : state)
        schedulerTick();
    state.counters["tasks"] = numberOfTasks();
    resetForTests();
}
BENCHMARK(BM_Tick65WaitingTasks);

} // namespace

int main(int argc, char **argv) { return quma::bench::runBenchmarksOnInstance(argc, argv); }
