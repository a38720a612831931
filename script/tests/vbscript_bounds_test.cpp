// Scripts of ordinary look but extreme shape (very long expressions, deep
// nesting, long chains, deep recursion): each ends with the run-time error
// "Out of stack space" (28) where its shape passes a bound, which On Error
// handles like any other error, and the process lives on. Shapes just inside
// the bounds still run. The scripts run on a thread with the script host's
// stack, and some on a small stack, where the stack itself is the bound.
#include <alloca.h>
#include <pthread.h>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>

#include "script/tests/vbhost.h"
#include "script/vbscript/interp.h"
#include "script/vbscript/memory.h"
#include "testsupport/peakgrowth.h"

namespace vbbounds {

using vbtest::Boxes;

// The stack of the script host's threads. The thread sanitizer records the
// stack of every allocation in a depot that takes at most 65,535 frames, and
// ends the process past that; its frames are small enough that the deepest
// shapes would pass it on 64 MiB before the stack's bound. Under it the
// scripts get 6 MiB, where they meet the same bounds (the counts, and the
// stack as the last one) well inside the depot's.
#ifdef __SANITIZE_THREAD__
constexpr uint32_t kHostStackBytes = 6u << 20;
#else
constexpr uint32_t kHostStackBytes = 64u << 20;
#endif

struct Ran {
    std::string shown;
    vb::Outcome outcome;
    int64_t budgetLeft = 0; // what the run still counted against the budget after it
};

// Runs code on a thread of its own with a stack of stackBytes, of which
// takenBytes at its top are in use before the script starts (as a thread's
// static storage may be). The thread is a POSIX thread joined here, so that
// what it leaves in the result is seen to happen before the join.
Ran runOnThread(const std::string &code, uint32_t stackBytes = kHostStackBytes,
                uint32_t takenBytes = 0, int64_t budgetBytes = INT64_MAX,
                const std::atomic<bool> *abort = nullptr)
{
    struct Job {
        const std::string &code;
        uint32_t takenBytes;
        int64_t budgetBytes;
        const std::atomic<bool> *abort;
        Ran r;
    } job{code, takenBytes, budgetBytes, abort, {}};
    const auto body = [](void *arg) -> void * {
        Job &j = *static_cast<Job *>(arg);
        char *taken = static_cast<char *>(alloca(j.takenBytes + 1));
        taken[0] = 1;
        asm volatile("" : : "r"(taken) : "memory");
        const vb::MemoryLimit limit(j.budgetBytes);
        Boxes host;
        {
            vb::Interpreter in(host, {}, j.abort);
            j.r.outcome = in.run(vb::fromUtf8(j.code));
        }
        j.r.shown = host.shown;
        j.r.budgetLeft = vb::memoryBudget().used;
        return nullptr;
    };
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    EXPECT_EQ(pthread_attr_setstacksize(&attr, stackBytes), 0) << "stack of " << stackBytes;
    pthread_t thread;
    const int started = pthread_create(&thread, &attr, body, &job);
    pthread_attr_destroy(&attr);
    EXPECT_EQ(started, 0) << "the script's thread did not start";
    if (started == 0)
        pthread_join(thread, nullptr);
    return job.r;
}

std::string repeat(const std::string &s, int n)
{
    std::string r;
    r.reserve(s.size() * size_t(n));
    for (int i = 0; i < n; ++i)
        r += s;
    return r;
}

// n nested blocks `open` ... `close` around `inner`, one a line.
std::string nested(const std::string &open, const std::string &close, int n,
                   const std::string &inner)
{
    return repeat(open + "\n", n) + inner + "\n" + repeat(close + "\n", n);
}

struct ShapeCase {
    const char *name;
    std::string code; // the shape, on the lines after the first
};

// Each shape runs after "On Error Resume Next" and reports Err.Number, then
// shows that the script went on.
std::vector<ShapeCase> tooDeep()
{
    return {
        {"300,000 terms", "x = 1" + repeat(" + 1", 300000)},
        {"200,000 nested Ifs", nested("If 1 Then", "End If", 200000, "x = 1")},
        {"20,000 nested For", nested("For i = 1 To 1", "Next", 20000, "x = 1")},
        {"20,000 nested Do", nested("Do", "Loop Until True", 20000, "x = 1")},
        {"20,000 nested Do While", nested("Do While True", "Exit Do\nLoop", 20000, "x = 1")},
        {"20,000 nested Select", nested("Select Case 1\nCase 1", "End Select", 20000, "x = 1")},
        {"20,000 one-line Ifs", repeat("If 1 Then ", 20000) + "x = 1"},
        {"20,000 And", "x = True" + repeat(" And True", 20000)},
        {"20,000 &", "x = y" + repeat(" & \"a\"", 20000)},
        {"20,000 comparisons", "x = 1" + repeat(" = 1", 20000)},
        {"20,000 ^", "x = 1" + repeat(" ^ 1", 20000)},
        {"20,000 parentheses", "x = " + repeat("(", 20000) + "1" + repeat(")", 20000)},
        {"20,000 minus signs", "x = " + repeat("- ", 20000) + "1"},
        {"20,000 Not", "x = " + repeat("Not ", 20000) + "1"},
        {"20,000 indexes", "x = a(0)" + repeat("(0)", 20000)},
        {"20,000 members", "x = Err" + repeat(".Number", 20000)},
        {"20,000 nested calls", "x = " + repeat("Abs(", 20000) + "1" + repeat(")", 20000)},
        {"a long line inside a deep If",
         nested("If 1 Then", "End If", 10, "x = 1" + repeat(" + 1", 20000))},
        {"deep recursion", "Function F(n)\nF = F(n + 1)\nEnd Function\nx = F(1)"},
        {"recursion of long expressions",
         "Function F(n)\nF = F(n + 1)" + repeat(" + n", 1500) + "\nEnd Function\nx = F(1)"},
    };
}

TEST(VbBounds, ExtremeShapesRaiseOutOfStackSpaceThatOnErrorHandles)
{
    for (const ShapeCase &c : tooDeep()) {
        const Ran r =
            runOnThread("On Error Resume Next\n" + c.code +
                        "\nMsgBox Err.Number & \" \" & Err.Description\nMsgBox \"after\"");
        EXPECT_TRUE(r.outcome.ok) << c.name << ": " << vb::toUtf8(r.outcome.description);
        EXPECT_EQ(r.shown, "28 Out of stack space|after") << c.name;
    }
}

TEST(VbBounds, WithoutOnErrorTheScriptEndsWithErrorTwentyEight)
{
    for (const ShapeCase &c : tooDeep()) {
        const Ran r = runOnThread("MsgBox \"before\"\n" + c.code + "\nMsgBox \"after\"");
        EXPECT_FALSE(r.outcome.ok) << c.name;
        EXPECT_FALSE(r.outcome.compileError) << c.name;
        EXPECT_EQ(r.outcome.number, 28) << c.name;
        EXPECT_EQ(vb::toUtf8(r.outcome.description), "Out of stack space") << c.name;
        EXPECT_EQ(r.shown, "before") << c.name;
    }
}

// The statement in error is the one that passes the bound: the blocks
// around it run, and so do the statements after it.
TEST(VbBounds, TheSkippedStatementKeepsItsPlace)
{
    const Ran r = runOnThread("On Error Resume Next\n" +
                              nested("If 1 Then", "End If", 200000, "MsgBox \"innermost\"") +
                              "MsgBox Err.Number\n"
                              "For i = 1 To 2\nFor j = 1 To 2\nFor k = 1 To 2\nn = n + 1\n"
                              "Next\nNext\nNext\nMsgBox n");
    EXPECT_TRUE(r.outcome.ok);
    EXPECT_EQ(r.shown, "28|8");
    // The error's line is the first line of the statement that was skipped.
    const Ran line = runOnThread("x = 1\n" + nested("If 1 Then", "End If", 1500, "x = 2"));
    EXPECT_EQ(line.outcome.number, 28);
    EXPECT_EQ(line.outcome.line, 1002);
}

TEST(VbBounds, ShapesInsideTheBoundsRun)
{
    struct Case {
        const char *name;
        std::string code;
        const char *shown;
    } cases[] = {
        {"1,999 terms", "MsgBox 1" + repeat(" + 1", 1998), "1999"},
        {"a 2,000-part append", "s = \"\"\ns = s" + repeat(" & \"a\"", 1999) + "\nMsgBox Len(s)",
         "1999"},
        {"900 nested Ifs", nested("If 1 Then", "End If", 900, "MsgBox \"in\""), "in"},
        {"150 parentheses", "MsgBox " + repeat("(", 150) + "7" + repeat(")", 150), "7"},
        {"900 levels of recursion",
         "Function F(n)\nIf n = 0 Then F = 0 Else F = F(n - 1) + 1\nEnd Function\nMsgBox F(900)",
         "900"},
    };
    for (const Case &c : cases) {
        const Ran r = runOnThread(c.code);
        EXPECT_TRUE(r.outcome.ok) << c.name << ": " << vb::toUtf8(r.outcome.description);
        EXPECT_EQ(r.shown, c.shown) << c.name;
    }
}

// On a small stack the counts are not reached: the stack is the bound.
TEST(VbBounds, ASmallStackIsABoundOfItsOwn)
{
    const std::string cases[] = {
        nested("If 1 Then", "End If", 900, "x = 1"),
        "Function F(n)\nF = F(n + 1)" + repeat(" + n", 500) + "\nEnd Function\nx = F(1)",
    };
    for (const std::string &code : cases) {
        const Ran r =
            runOnThread("On Error Resume Next\n" + code + "\nMsgBox Err.Number", 256u << 10);
        EXPECT_TRUE(r.outcome.ok);
        EXPECT_EQ(r.shown, "28");
    }
}

// The stack's bound counts from where the script's thread starts to use
// it: what lies above (its static storage, large in some builds) is no room
// for the script, and the bound still holds below it.
TEST(VbBounds, TheStackBoundCountsFromWhereTheThreadStartsToUseIt)
{
    const struct {
        std::string code;
        std::string shown;
    } cases[] = {
        {"x = 1 + 1\nMsgBox x", "2"},
        {"On Error Resume Next\nFunction F(n)\nF = F(n + 1)\nEnd Function\nx = F(1)\nMsgBox Err.Number",
         "28"},
    };
    for (const auto &c : cases) {
        const Ran r = runOnThread(c.code, 8u << 20, 6u << 20);
        EXPECT_TRUE(r.outcome.ok) << c.code << ": " << vb::toUtf8(r.outcome.description);
        EXPECT_EQ(r.shown, c.shown) << c.code;
    }
}

// Reading a script counts against the memory budget of strings and arrays:
// a million nested Ifs (19 MB of text, seven million tokens) are refused
// with "Out of memory" where their tokens would pass a budget of 64 MB,
// and the run takes no more than that budget beside the text; within the
// default budget they read and end with "Out of stack space" as a deep
// script does. The budget is whole again after either run.
TEST(VbBounds, AMillionNestedIfsAreReadInsideTheBudget)
{
    const std::string ifs = nested("If 1 Then", "End If", 1000000, "x = 1");
    const quma::test::PeakGrowth peak;
    const Ran refused = runOnThread(ifs, kHostStackBytes, 0, 64 << 20);
    EXPECT_EQ(refused.outcome.number, 7);
    EXPECT_EQ(vb::toUtf8(refused.outcome.description), "Out of memory");
    EXPECT_EQ(refused.budgetLeft, 0);
    // The text as UTF-8 and UTF-16 (57 MB), and the 64 MB of the budget.
    if (peak.measured) {
        EXPECT_LT(peak.kb(), 160 * 1024); // KiB
    }
    const Ran deep = runOnThread(ifs, kHostStackBytes, 0, 512 << 20);
    EXPECT_EQ(deep.outcome.number, 28);
    EXPECT_EQ(deep.outcome.line, 1001);
    EXPECT_EQ(deep.budgetLeft, 0);
}

// The host's stop (its time-out) reaches the reading of a long script: it
// ends as stopped, not read to its end first.
TEST(VbBounds, AStopEndsTheReadingOfALongScript)
{
    const std::atomic<bool> stop{true};
    for (const std::string &code :
         {nested("If 1 Then", "End If", 1000000, "x = 1"), repeat("x = 1\n", 1000000)}) {
        const Ran r = runOnThread(code, kHostStackBytes, 0, INT64_MAX, &stop);
        EXPECT_TRUE(r.outcome.aborted);
        EXPECT_FALSE(r.outcome.ok);
        EXPECT_EQ(r.shown, "");
    }
}

// Values that hold values (arrays in arrays) are freed in a loop: a chain
// of a million levels goes without a deep recursion.
TEST(VbBounds, ALongChainOfNestedArraysIsFreed)
{
    const Ran r = runOnThread("For i = 1 To 1000000\na = Array(a)\nNext\n"
                              "MsgBox UBound(a)\na = Empty\nMsgBox \"freed\"",
                              1u << 20);
    EXPECT_TRUE(r.outcome.ok) << vb::toUtf8(r.outcome.description);
    EXPECT_EQ(r.shown, "0|freed");
}

} // namespace vbbounds
