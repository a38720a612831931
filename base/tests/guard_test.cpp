// The export guard: the failure answer for any exception, and one reported
// line that names the entry and the exception's text.
#include "base/guard.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

struct GuardTestNotAStandardException {};

// Stand-ins for exported entries (at file scope, as the exports are): each
// answers through the guard.
static int32_t FaultyEntry(int which)
{
    return base::guarded<int32_t>(-1, [&]() -> int32_t {
        switch (which) {
        case 0:
            return 7;
        case 1:
            throw std::runtime_error("channel 4194304 beyond the memory");
        case 2:
            throw std::bad_alloc();
        case 3:
            throw GuardTestNotAStandardException{};
        default:
            throw 42;
        }
    });
}

static void VoidEntry(bool fail, int &done)
{
    base::guarded([&] {
        if (fail)
            throw std::out_of_range("spectrum 9");
        done = 1;
    });
}

// An entry that calls another guarded entry, as the core's exports call each other.
static double OuterEntry()
{
    return base::guarded<double>(0.5, [] { return FaultyEntry(1) * 2.0; });
}

namespace {

std::vector<std::string> reported;
void keepLine(std::string_view line) { reported.emplace_back(line); }

// Installs the test's reporter for one test and puts the previous one back.
struct GuardTest : ::testing::Test {
    base::GuardReporter previous = base::setGuardReporter(&keepLine);
    GuardTest() { reported.clear(); }
    ~GuardTest() override { base::setGuardReporter(previous); }
};

TEST_F(GuardTest, AnExceptionGivesTheFallbackAndOneLineNamingTheEntry)
{
    struct Case {
        int which;
        int32_t answer;
        const char *line; // nullptr: nothing reported
    } cases[] = {
        {.which = 0, .answer = 7, .line = nullptr},
        {.which = 1,
         .answer = -1,
         .line = "Exception in FaultyEntry: channel 4194304 beyond the memory"},
        {.which = 2, .answer = -1, .line = "Exception in FaultyEntry: std::bad_alloc"},
        {.which = 3, .answer = -1, .line = "Exception in FaultyEntry: unknown exception"},
        {.which = 4, .answer = -1, .line = "Exception in FaultyEntry: unknown exception"},
    };
    for (const Case &c : cases) {
        reported.clear();
        EXPECT_EQ(FaultyEntry(c.which), c.answer) << c.which;
        const std::vector<std::string> expected =
            c.line ? std::vector<std::string>{c.line} : std::vector<std::string>{};
        EXPECT_EQ(reported, expected) << c.which;
    }
}

TEST_F(GuardTest, AnEntryWithoutResultEndsTheCallAndReports)
{
    int done = 0;
    VoidEntry(false, done);
    EXPECT_EQ(done, 1);
    EXPECT_TRUE(reported.empty());
    done = 0;
    VoidEntry(true, done);
    EXPECT_EQ(done, 0);
    EXPECT_EQ(reported, std::vector<std::string>{"Exception in VoidEntry: spectrum 9"});
}

TEST_F(GuardTest, AnExceptionCaughtByAnInnerEntryIsReportedOnlyThere)
{
    EXPECT_EQ(OuterEntry(), -2.0);
    EXPECT_EQ(reported, std::vector<std::string>{
                            "Exception in FaultyEntry: channel 4194304 beyond the memory"});
}

TEST_F(GuardTest, WithoutReporterOrWithAFailingOneTheEntryStillAnswers)
{
    base::setGuardReporter(nullptr);
    EXPECT_EQ(FaultyEntry(1), -1);
    EXPECT_TRUE(reported.empty());

    base::setGuardReporter([](std::string_view) { throw std::runtime_error("reporter broke"); });
    EXPECT_EQ(FaultyEntry(2), -1);
}

TEST(GuardLine, NamesTheEntryFromItsSignature)
{
    struct Case {
        const char *where;
        const char *line;
    } cases[] = {
        {.where = "int32_t StartPort(int32_t)", .line = "Exception in StartPort: boom"},
        {.where = "const char* core::{anonymous}::S::m(int)",
         .line = "Exception in core::{anonymous}::S::m: boom"},
        {.where = "main()::<lambda()>", .line = "Exception in main: boom"},
        {.where = "", .line = "Exception in : boom"},
    };
    for (const Case &c : cases) {
        try {
            throw std::logic_error("boom");
        } catch (...) {
            EXPECT_EQ(base::guardedExceptionLine(c.where), c.line);
        }
    }
    // Outside a catch handler there is no exception to describe.
    EXPECT_EQ(base::guardedExceptionLine("void f()"), "Exception in f: unknown exception");
}

} // namespace
