// The queue, task creation and ending, nesting with its variable files, the
// completion chain, cancel requests and the limits of the scheduler.
#include <sys/stat.h>

#include <atomic>
#include <functional>

#include <gtest/gtest.h>

#include "base/paths.h"
#include "include/Korddll32.h"
#include "include/Qumaint32.h"
#include "interpreter/cmd_files.h"
#include "interpreter/commandtable.h"
#include "interpreter/engine.h"
#include "interpreter/executor.h"
#include "interpreter/handler.h"
#include "interpreter/recordfile.h"
#include "interpreter/tests/kordeltest.h"
#include "platform/clock.h"
#include "platform/ui.h"

namespace {

using namespace kordel;
using kordeltest::configDir;
using kordeltest::logEvents;
using kordeltest::procedure;
using kordeltest::readFile;

class Engine : public kordeltest::KordelTest {};

void queue(const std::string &line)
{
    appendCommandLine(line);
    processCommandQueue();
}

bool fileHolds(const std::string &path, const std::string &part)
{
    return readFile(path).find(part) != std::string::npos;
}

bool pendingHas(const std::string &part)
{
    for (const std::string &e : pendingErrorMessages())
        if (e.find(part) != std::string::npos)
            return true;
    return false;
}

TEST_F(Engine, NestedTaskPutsTheCallersVariablesAsideAndGivesThemBack)
{
    platform::ScopedFakeClock clock;
    procedure("A", {"Wait 100", "VARIABLES", "X %d 1"});
    procedure("B", {"Wait 1", "VARIABLES", "Y %d 2"});
    const std::string portInf = configDir() + "/PORT_01.INF";
    const std::string tmpInf = configDir() + "/TMPINF01.001";

    queue("a -p=1");
    ASSERT_NE(innermostTask(1), nullptr);
    EXPECT_EQ(innermostTask(1)->TaskId, 2) << "the first task after loading";
    kordeltest::ticks(1); // A waits
    queue("B -p=1");
    KordelTask *b = innermostTask(1);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->BatchName, "B");
    EXPECT_EQ(b->Level, 2);
    EXPECT_TRUE(outermostTask(1)->test(FlagC));
    EXPECT_TRUE(fileHolds(portInf, "$Y %d 2"));
    EXPECT_TRUE(fileHolds(tmpInf, "$X %d 1"));
    EXPECT_EQ(GetINFHandleOfActualBatch(1), b->InfHandle);

    kordeltest::ticks(1); // B starts its wait
    clock->advanceMs(1500);
    kordeltest::ticks(1); // B's wait ends
    kordeltest::ticks(1); // B reaches VARIABLES
    KordelTask *a = innermostTask(1);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->BatchName, "A");
    EXPECT_FALSE(a->test(FlagC));
    EXPECT_TRUE(fileHolds(portInf, "$X %d 1"));
    EXPECT_FALSE(kordeltest::exists(tmpInf));

    setCancelRequest(1, 2);
    kordeltest::ticks(1);
    EXPECT_EQ(outermostTask(1), nullptr);
    EXPECT_FALSE(kordeltest::exists(portInf));
    const std::vector<std::string> expected = {
        "Task added: A Port=1 Level=1 ID=2", "Task added: B Port=1 Level=2 ID=3",
        "Task ended: B Port=1 Level=2 ID=3", "Task killed: A Port=1 Level=1 Error=48 ID=2"};
    std::vector<std::string> seen = logEvents("Task ");
    EXPECT_EQ(seen, expected);
}

TEST_F(Engine, VariableFileIsReadableByItsUserOnly)
{
    // Also a file left behind with wider permissions is narrowed.
    const std::string inf = portInfFileName(2);
    kordeltest::writeFile(inf, "old");
    ::chmod(inf.c_str(), 0644);
    procedure("V", {"Wait 100", "VARIABLES", "$PIN %s \"1234\""});
    queue("V -p=2");
    kordeltest::ticks(3);
    ASSERT_NE(outermostTask(2), nullptr);
    struct stat st {};
    ASSERT_EQ(::stat(inf.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// The log tells a normal end ("Task ended") from an error end ("Task
// killed" with its number); a procedure file whose lines run out before its
// VARIABLES line ends with error 27, told as the missing line, not as a file
// that could not be accessed.
TEST_F(Engine, TheLogTellsANormalEndFromAnErrorAndAMissingVariablesLineIsNamed)
{
    struct Case {
        const char *name;
        std::vector<std::string> lines;
        const char *end;
        const char *shown; // the error text shown and logged, "" for none
    } cases[] = {
        {.name = "WELL",
         .lines = {"Wait 0", "VARIABLES", "$A %d 1"},
         .end = "Task ended: WELL Port=1 Level=1 ID=",
         .shown = ""},
        {.name = "NOEND",
         .lines = {"Wait 0", "Wait 0"},
         .end = "Task killed: NOEND Port=1 Level=1 Error=27 ID=",
         .shown = "NOEND:  Line not found: VARIABLES [Line: 3]"},
        {.name = "EMPTY",
         .lines = {},
         .end = "Task killed: EMPTY Port=1 Level=1 Error=27 ID=",
         .shown = "EMPTY:  Line not found: VARIABLES [Line: 1]"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        resetForTests();
        kordeltest::removeLogs();
        procedure(c.name, c.lines);
        queue(std::string(c.name) + " -p=1");
        kordeltest::tickUntilIdle(20);
        EXPECT_EQ(outermostTask(1), nullptr);
        const auto ends = kordeltest::taskEnds();
        ASSERT_EQ(ends.size(), 1u);
        EXPECT_EQ(ends[0].rfind(c.end, 0), 0u) << ends[0];
        if (*c.shown) {
            EXPECT_FALSE(logEvents(c.shown).empty());
        }
        EXPECT_TRUE(logEvents("Error file access").empty());
    }
}

TEST_F(Engine, TaskIdentifiersWrapFrom9999To1)
{
    // Direct commands take identifiers like procedures and need no files.
    for (int id = 2; id <= 9999; ++id) {
        queue("-c=Wait 0");
        ASSERT_NE(directTask(), nullptr);
        ASSERT_EQ(directTask()->TaskId, id);
        endTask(kDirectPort, 1);
    }
    queue("-c=Wait 0");
    ASSERT_NE(directTask(), nullptr);
    EXPECT_EQ(directTask()->TaskId, 1);
    // A refused creation gives its identifier back.
    queue("-c=Wait 0");
    EXPECT_TRUE(pendingHas(" Batch is active"));
    endTask(kDirectPort, 1);
    queue("-c=Wait 0");
    EXPECT_EQ(directTask()->TaskId, 2);
}

TEST_F(Engine, ErrorInANestedTaskEndsEveryCallerAndQueuesTheirStopProcedures)
{
    procedure("A", {"Wait 100", "VARIABLES"});
    procedure("B", {"Gotox", "VARIABLES"});
    queue("A -p=2 -s=astop");
    kordeltest::ticks(1);
    queue("B -p=2 -s=BSTOP");
    kordeltest::ticks(1); // B: error 5; the tick's queue turn takes BSTOP (missing file)
    EXPECT_EQ(outermostTask(2), nullptr);
    EXPECT_EQ(queuedLines(), std::vector<std::string>{"ASTOP -p=2 -l"});
    const auto killed = logEvents("Task killed");
    ASSERT_EQ(killed.size(), 2u);
    EXPECT_EQ(killed[0], "Task killed: B Port=2 Level=2 Error=5 ID=3");
    EXPECT_EQ(killed[1], "Task killed: A Port=2 Level=1 Error=5 ID=2");
    EXPECT_FALSE(kordeltest::exists(configDir() + "/TMPINF02.001"));
    EXPECT_FALSE(logEvents("B:  No valid command: Gotox [Line: 1]").empty());
}

TEST_F(Engine, QueueLinesThatCannotStartAreReported)
{
    procedure("P", {"Wait 100", "VARIABLES"});
    struct Case {
        const char *line;
        const char *error; // part of the queued error text, "" for none
        int port;          // port that must hold a P task afterwards, -1 none
    } cases[] = {
        {.line = "P -p=x", .error = " Wrong parameter(s): P -p=x", .port = -1},
        {.line = "P -p=", .error = " Wrong parameter(s): P -p=", .port = -1},
        {.line = "P", .error = " Wrong parameter(s): P", .port = -1},
        {.line = "P -n=shown", .error = " Wrong parameter(s): P -n=shown", .port = -1},
        {.line = "@ -p=5", .error = " Batch not found @ -p=5", .port = -1},
        {.line = "NOFILE -p=3", .error = " File not found:", .port = -1},
        {.line = "P -p=70", .error = "", .port = -1},
        {.line = "P -p=99", .error = "", .port = -1},
        {.line = "P -p=-1", .error = "", .port = -1},
        {.line = "P -p=71 -l", .error = "", .port = 71},
        {.line = "P -p=4 -v", .error = "", .port = -1},
        {.line = "..\\..\\P -p=6", .error = " File not found:", .port = -1},
    };
    for (const Case &c : cases) {
        resetForTests();
        queue(c.line);
        if (*c.error)
            EXPECT_TRUE(pendingHas(c.error)) << c.line;
        else
            EXPECT_TRUE(pendingErrorMessages().empty()) << c.line;
        for (int p = 0; p < kPorts; ++p)
            EXPECT_EQ(outermostTask(p) != nullptr, p == c.port) << c.line << " port " << p;
    }
}

TEST_F(Engine, OptionsAreWholeWordsAndTheDirectCommandIsTakenOutFirst)
{
    procedure("P", {"Wait 100", "VARIABLES"});
    queue("P -p=1 -level -value -evil -s=x-l");
    KordelTask *t = outermostTask(1);
    ASSERT_NE(t, nullptr);
    EXPECT_FALSE(t->LoopTask);
    EXPECT_FALSE(t->Exclusive);
    EXPECT_EQ(t->StopBatch, "X-L");
    std::string v;
    EXPECT_EQ(searchAndReadValue(*t, "$%1", v), KindString);
    EXPECT_EQ(v, "-level");
    EXPECT_EQ(searchAndReadValue(*t, "$%3", v), KindString);
    EXPECT_EQ(v, "-evil");

    queue("kordel -c=\"Wait -l -v\" -d");
    ASSERT_NE(directTask(), nullptr);
    EXPECT_EQ(directTask()->CommandText, "Wait -l -v");
    EXPECT_TRUE(directTask()->FromDde);
    EXPECT_EQ(directTask()->InfHandle, -2);
}

TEST_F(Engine, GetOptionCases)
{
    struct Case {
        const char *line;
        const char *option;
        bool found;
        const char *value;
        const char *rest;
    } cases[] = {
        {.line = "-p=3 x", .option = "-p=", .found = true, .value = "3", .rest = "x"},
        {.line = "a -P=12", .option = "-p=", .found = true, .value = "12", .rest = "a "},
        {.line = "a-p=3", .option = "-p=", .found = false, .value = "", .rest = "a-p=3"},
        {.line = "a -level -l", .option = "-l", .found = true, .value = "", .rest = "a -level "},
        {.line = "a -lx", .option = "-l", .found = false, .value = "", .rest = "a -lx"},
        {.line = "a \"quoted -l\" b",
         .option = "-l",
         .found = false,
         .value = "",
         .rest = "a \"quoted -l\" b"},
        {.line = "-c=\"x \"\"y\"\" z\" -d",
         .option = "-c=",
         .found = true,
         .value = "x \"\"y\"\" z",
         .rest = "-d"},
        {.line = "-n=\"two words\"",
         .option = "-n=",
         .found = true,
         .value = "two words",
         .rest = ""},
    };
    for (const Case &c : cases) {
        std::string line = c.line;
        const auto v = getOption(line, c.option);
        EXPECT_EQ(v.has_value(), c.found) << c.line;
        EXPECT_EQ(v.value_or(""), c.value) << c.line;
        EXPECT_EQ(line, c.rest) << c.line;
    }
}

TEST_F(Engine, ExclusiveTaskRefusesACallAndLoopIsNotStartedTwice)
{
    procedure("A", {"Wait 100", "VARIABLES"});
    procedure("LOOP", {"Wait 100", "VARIABLES"});
    queue("A -p=1 -e -n=Shown");
    queue("A -p=1");
    EXPECT_TRUE(pendingHas(" Batch is active Shown"));
    EXPECT_EQ(innermostTask(1)->Level, 1);

    queue("loop -p=0");
    queue("LOOP -p=0");
    EXPECT_EQ(outermostTask(0)->Child, nullptr);
    queue("LOOP -p=4");
    queue("LOOP -p=4");
    ASSERT_NE(outermostTask(4)->Child, nullptr) << "only port 0 keeps one LOOP";
}

TEST_F(Engine, AmpersandSuspendsUntilTheResumeLineAndTheEndRemovesTheCallback)
{
    procedure("ACQ", {"Wait 0 &", "Wait 0", "VARIABLES"});
    SetService(3, 5, 1);
    SetProgramName(3, "KORDEL @ -p=3");
    queue("ACQ -p=3");
    kordeltest::ticks(3);
    KordelTask *t = innermostTask(3);
    ASSERT_NE(t, nullptr);
    EXPECT_TRUE(t->test(FlagS));
    EXPECT_FALSE(t->test(FlagR));
    EXPECT_EQ(t->LineNumber, 2);
    appendCommandLine("\"@ -p=3\"");
    kordeltest::tickUntilIdle(10);
    EXPECT_EQ(outermostTask(3), nullptr);
    EXPECT_EQ(GetService(3, 5), 0);
    char name[256] = "x";
    GetProgramName(3, name);
    EXPECT_STREQ(name, "");
    EXPECT_EQ(logEvents("Task ").back(), "Task ended: ACQ Port=3 Level=1 ID=2");
}

TEST_F(Engine, CancelRequestsEndTheInnermostTask)
{
    procedure("W", {"Try", "Wait 100", "Except", "Wait 0", "EndTry", "VARIABLES"});
    struct Case {
        int request;
        int error;
        bool shown;
    } cases[] = {{.request = 1, .error = 4, .shown = true},
                 {.request = 2, .error = 48, .shown = false}};
    for (const Case &c : cases) {
        resetForTests();
        kordeltest::removeLogs();
        queue("W -p=5 -s=stop");
        kordeltest::ticks(2); // inside Try, waiting
        SetKordelCancelRequest(5, c.request);
        kordeltest::ticks(1);
        EXPECT_EQ(outermostTask(5), nullptr) << "a cancel bypasses Try";
        EXPECT_EQ(logEvents("Task killed").back(),
                  "Task killed: W Port=5 Level=1 Error=" + std::to_string(c.error) + " ID=2");
        EXPECT_EQ(queuedLines(), std::vector<std::string>{})
            << "the stop procedure was taken by the queue";
        EXPECT_FALSE(logEvents("Exception adding task STOP").empty())
            << "STOP was queued and tried";
        bool cancelledShown = false;
        for (const std::string &l : platform::headlessUi().log())
            cancelledShown |= l.find("W:  cancelled") != std::string::npos;
        EXPECT_EQ(cancelledShown, c.shown);
        platform::headlessUi().clearLog();
    }
    EXPECT_EQ(takeCancelRequest(99), 0);
}

TEST_F(Engine, TryRedirectsAnErrorAndASecondErrorEndsTheTask)
{
    procedure("T", {"Try", "Gotox 1", "Except", "Goto2", "EndTry", "VARIABLES"});
    queue("T -p=1");
    kordeltest::ticks(2);
    KordelTask *t = innermostTask(1);
    ASSERT_NE(t, nullptr);
    EXPECT_TRUE(t->InExcept);
    EXPECT_EQ(t->LineNumber, 3);
    EXPECT_EQ(t->ExceptionMessage, " No valid command: Gotox");
    kordeltest::ticks(2);
    EXPECT_EQ(outermostTask(1), nullptr);
    EXPECT_EQ(logEvents("Task killed").back(), "Task killed: T Port=1 Level=1 Error=5 ID=2");
}

TEST_F(Engine, TryRedirectRestoresTheFlagsOfAWaitingLine)
{
    KordelTask t;
    t.Flags = FlagR;
    t.ExceptLine = 7;
    t.EndTryLine = 9;
    t.LineSuffix = kSuffixSuspend;
    beginWait(t, 30);
    ASSERT_TRUE(t.test(FlagR | FlagW));
    setTaskError(t, 43, "3");
    EXPECT_EQ(t.Flags, FlagR);
    EXPECT_EQ(t.WaitUntil, 0);
    EXPECT_EQ(t.LineNumber, 7);
    EXPECT_EQ(t.LineSuffix, 0);
    EXPECT_EQ(t.ErrorCode, 0);
}

TEST_F(Engine, UnknownWordsAndKeywordsWithoutHandlerRaiseNoValidCommand)
{
    std::string unbuilt;
    for (const CommandRow &e : commandTable())
        if (!e.handler) {
            unbuilt = e.keyword;
            break;
        }
    std::vector<std::string> words = {"Gotox", "Got", "Wait:", "for2"};
    if (!unbuilt.empty())
        words.push_back(unbuilt);
    for (const std::string &w : words) {
        resetForTests();
        procedure("U", {w + " 1", "VARIABLES"});
        queue("U -p=1");
        kordeltest::ticks(1);
        EXPECT_EQ(outermostTask(1), nullptr) << w;
        EXPECT_FALSE(logEvents("U:  No valid command: " + w + " [Line: 1]").empty()) << w;
    }
}

TEST_F(Engine, AVariableFileThatCannotBeMadeRefusesTheTask)
{
    procedure("P", {"Wait 100", "VARIABLES"});
    std::filesystem::create_directories(configDir() + "/PORT_07.INF");
    queue("P -p=7");
    EXPECT_EQ(outermostTask(7), nullptr);
    EXPECT_TRUE(pendingHas(" File cannot be created:"));
    EXPECT_FALSE(logEvents("Error creating").empty());
    std::filesystem::remove(configDir() + "/PORT_07.INF");
}

TEST_F(Engine, ACallWhoseCallerFileCannotBePutAsideIsRefusedAndTheCallerKeepsItsVariables)
{
    procedure("A", {"Wait 100", "VARIABLES", "X %d 1"});
    procedure("B", {"Wait 100", "VARIABLES", "Y %d 2"});
    // A folder with content in place of TMPINF08.001: it can be neither deleted nor replaced.
    std::filesystem::create_directories(configDir() + "/TMPINF08.001/inside");
    queue("A -p=8");
    queue("B -p=8");
    KordelTask *a = innermostTask(8);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->BatchName, "A");
    EXPECT_FALSE(a->test(FlagC));
    EXPECT_TRUE(pendingHas(" File cannot be created:"));
    EXPECT_FALSE(logEvents("Error deleting").empty());
    EXPECT_FALSE(logEvents("Error renaming").empty());
    std::string v;
    EXPECT_EQ(searchAndReadValue(*a, "$X", v), KindInteger);
    EXPECT_EQ(v, "1");
    std::filesystem::remove_all(configDir() + "/TMPINF08.001");
}

TEST_F(Engine, LimitsAreReportedNotSilent)
{
    procedure("P", {"Wait 100", "VARIABLES"});
    for (int i = 0; i < kMaxLevel; ++i)
        queue("P -p=9");
    EXPECT_EQ(innermostTask(9)->Level, kMaxLevel);
    queue("P -p=9");
    EXPECT_EQ(innermostTask(9)->Level, kMaxLevel);
    EXPECT_TRUE(pendingHas(" Not enough memory P"));
    EXPECT_FALSE(logEvents("Nesting deeper than").empty());

    resetForTests();
    for (size_t i = 0; i <= kQueueLimit; ++i)
        appendCommandLine("X -p=1");
    EXPECT_EQ(queuedLines().size(), kQueueLimit);
    EXPECT_FALSE(logEvents("Command queue full").empty());

    resetForTests();
    for (int i = 0; i < 6; ++i)
        queueErrorMessage("error " + std::to_string(i));
    EXPECT_EQ(pendingErrorMessages().size(), kPendingErrors);
    EXPECT_EQ(logEvents("Error message not shown").size(), 2u);
}

// An error that names a long file reaches the operator whole: the task's
// error text and the error window hold the name to its end and the line
// number. The log, whose record holds 255 characters, keeps the start and
// the end (the name's end and the line number) around "...".
TEST_F(Engine, AnErrorNamingALongFileReachesTheOperatorWhole)
{
    static const std::string name =
        configDir() + "/" + std::string(240, 'n') + "/the-end-of-the-name.spc";
    substituteHandler("ReadVar",
                      [](KordelTask &task, const std::string &, bool &handled, int, int) {
                          handled = true;
                          setTaskError(task, 9, name);
                      });
    resetForTests();
    kordeltest::removeLogs();
    platform::headlessUi().clearLog();
    procedure("LONGNAME", {"ReadVar x", "VARIABLES"});
    queue("LONGNAME -p=1");
    kordeltest::tickUntilIdle(20);
    substituteHandler("ReadVar", files::doReadVar);
    const std::string whole =
        "LONGNAME: " + procText(9) + " " + name + " [" + procText(36) + ": 1]";
    int shown = 0;
    for (const std::string &l : platform::headlessUi().log())
        shown += l.find(whole) != std::string::npos;
    EXPECT_EQ(shown, 1) << "the error window shows the text whole";
    const std::vector<std::string> logged = logEvents("LONGNAME: ");
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].size(), 255u) << logged[0];
    EXPECT_EQ(logged[0], whole.substr(0, 80) + "..." + whole.substr(whole.size() - 172));
}

TEST_F(Engine, DirectCommandWritesGoToItsSinkNeverToAFile)
{
    KordelTask proc;
    proc.Sink = VariableSink::ProcMessages;
    proc.InfHandle = -1;
    char message[256];
    while (GetProcMessage(message) != 0)
        ;
    EXPECT_EQ(searchAndWriteValue(proc, "5", "$A"), 1);
    EXPECT_EQ(GetProcMessage(message), 2);
    EXPECT_STREQ(message, "$A=5");

    KordelTask dde;
    dde.Sink = VariableSink::DdeResult;
    dde.InfHandle = -2;
    ddeItems().result.clear();
    searchAndWriteValue(dde, "1", "$A");
    searchAndWriteValue(dde, "2", "$B");
    EXPECT_EQ(ddeItems().result, "1 2");

    // A file task whose file is gone fails its writes: they never reach a sink.
    KordelTask file;
    file.InfHandle = -1;
    EXPECT_EQ(searchAndWriteValue(file, "5", "$A"), -10);
}

// The host hears of every kind of new work, and the interpreter is idle
// exactly when a tick would have nothing to do.
std::atomic<int> g_wakes{0};
void countWake() { ++g_wakes; }

TEST_F(Engine, IdleUntilWorkArrivesAndTheHostIsWokenForIt)
{
    procedure("SHORT", {"Wait 0", "VARIABLES"});
    SetKordelWakeHandler(countWake);
    struct Case {
        const char *what;
        std::function<void()> bring;
    } cases[] = {
        {"a queued line", [] { AppendCommandLine("SHORT -p=5"); }},
        {"a DDE command", [] { queueDdeCommand("Wait 0"); }},
        {"a cancel request on a free port", [] { SetKordelCancelRequest(7, 1); }},
        {"a terminate request", [] { TerminateAllTasks(); }},
        {"an error text", [] { queueErrorMessage("failed"); }},
        {"a loop task", [] { addLoopTask("SHORT", 2, "", 10, platform::clock().now()); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        resetForTests();
        EXPECT_EQ(GetKordelIdle(), 1);
        g_wakes = 0;
        c.bring();
        EXPECT_GE(g_wakes.load(), 1);
        EXPECT_EQ(GetKordelIdle(), 0);
        deleteAllLoopTasks();
        for (int i = 0; i < 200 && GetKordelIdle() == 0; ++i) {
            kordeltest::ticks(1);
            loopTaskTick(); // the loop ports' turn
            if (GetShowBusy() != 0)
                ReturnMsgResult(); // the error window is answered
        }
        EXPECT_EQ(GetKordelIdle(), 1);
    }
    // A task waiting on a port keeps the interpreter busy.
    resetForTests();
    procedure("LONG", {"Wait 100", "VARIABLES"});
    AppendCommandLine("LONG -p=4");
    kordeltest::ticks(3);
    EXPECT_NE(outermostTask(4), nullptr);
    EXPECT_EQ(GetKordelIdle(), 0);
    SetKordelWakeHandler(nullptr);
    g_wakes = 0;
    AppendCommandLine("SHORT -p=6");
    EXPECT_EQ(g_wakes.load(), 0) << "a removed handler is not called";
}

} // namespace
