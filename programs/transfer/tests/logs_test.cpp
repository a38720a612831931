// The handheld's logs as the transfer program reads them: the rules for
// pages, counts, dates and names, the line dialogue, and whole log transfers
// against a scripted instrument on a fake clock.
#include "programs/transfer/dialogue.h"
#include "programs/transfer/logs.h"

#include "base/datetime.h"
#include "platform/clock.h"
#include "testsupport/folderfiles.h"
#include "testsupport/instance.h"

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace transfer;

namespace {

std::vector<std::string> pagesOf(int64_t records)
{
    DoseLogPages pages(records);
    std::vector<std::string> out;
    std::string command;
    while (pages.next(command))
        out.push_back(command);
    EXPECT_EQ(static_cast<int64_t>(out.size()), pages.count()) << records << " records";
    return out;
}

TEST(DoseLogRules, PagesOfAHundredRecordsFromTheTopDown)
{
    using V = std::vector<std::string>;
    EXPECT_EQ(pagesOf(250), (V{"dlog list 250 150", "dlog list 149 50", "dlog list 49 0"}));
    EXPECT_EQ(pagesOf(100), (V{"dlog list 100 0"}));
    EXPECT_EQ(pagesOf(101), (V{"dlog list 101 1", "dlog list 0 0"}));
    EXPECT_EQ(pagesOf(200), (V{"dlog list 200 100", "dlog list 99 0"}));
    EXPECT_EQ(pagesOf(99), (V{"dlog all"}));
    EXPECT_EQ(pagesOf(40), (V{"dlog all"}));
    EXPECT_EQ(pagesOf(0), (V{"dlog all"}));
    EXPECT_EQ(pagesOf(-5), (V{"dlog all"}));
    // A huge count from a garbled line is counted, not listed in advance.
    EXPECT_EQ(DoseLogPages(4'000'000'000'000).count(), 40'000'000'000);
}

TEST(DoseLogRules, CountLine)
{
    struct Case {
        const char *line;
        std::optional<int64_t> count;
    };
    const Case cases[] = {
        {.line = "dlog count 250", .count = 250},
        {.line = "dlog count  7 ", .count = 7},
        {.line = "dlog count x", .count = 0},
        {.line = "dlog count -3", .count = 0},
        {.line = "dlog count", .count = std::nullopt},
        {.line = "ERROR: unknown command", .count = std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(doseLogCount(c.line), c.count) << c.line;
}

TEST(DoseLogRules, RecordDatesAndTimes)
{
    struct Case {
        const char *line;
        const char *rewritten;
    };
    const Case cases[] = {
        {.line = "  250 31.01.2024 07:51:00   0.105     1",
         .rewritten = "  250 2024-01-31 07:51:00   0.105     1"},
        {.line = "    1  1.02.2024 12:00:00 0.1", .rewritten = "    1 2024-02-01 12:00:00 0.1"},
        // Already rewritten, no date there, an impossible date, too short.
        {.line = "  250 2024-01-31 07:51:00", .rewritten = "  250 2024-01-31 07:51:00"},
        {.line = "dlog list 250 150", .rewritten = "dlog list 250 150"},
        {.line = "  250 31.02.2024 07:51:00", .rewritten = "  250 31.02.2024 07:51:00"},
        {.line = "  250 31.01.2024", .rewritten = "  250 31.01.2024"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(rewriteRecordDate(c.line), c.rewritten) << c.line;

    EXPECT_EQ(recordDateTime("  250 2024-01-31 07:51:00   0.105"),
              base::encodeDateTime(2024, 1, 31, 7, 51, 0));
    EXPECT_EQ(recordDateTime("  250 31.01.2024 07:51:00"), std::nullopt);
    EXPECT_EQ(recordDateTime("  250 2024-13-31 07:51:00"), std::nullopt);
    EXPECT_EQ(recordDateTime("short"), std::nullopt);
}

TEST(DoseLogRules, TimerSerialAndFileNames)
{
    EXPECT_EQ(timerRestoreCommand("dlog timer 60 s"), "dlog timer 60");
    EXPECT_EQ(timerRestoreCommand("dlog timer 5"), "dlog timer 5");
    struct Case {
        const char *serial;
        const char *file;
    };
    const Case cases[] = {
        {.serial = "12-3456", .file = "12-3456"},
        {.serial = "???", .file = "0"},
        {.serial = "", .file = "0"},
        // Whatever the instrument sends, no folder part and no other character.
        {.serial = "../../etc/x", .file = "etcx"},
        {.serial = "A/B\\C:D*E", .file = "ABCDE"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(fileSerial(c.serial), c.file) << c.serial;
    const double t = base::encodeDateTime(2024, 1, 31, 12, 0, 5);
    EXPECT_EQ(logFileName("12-3456", LogKind::Dose, t),
              "trovenik12-3456_Dose_Log_2024-01-31_12-00-05.txt");
    EXPECT_EQ(logFileName("../x", LogKind::Alarm, t),
              "trovenikx_Alarm_Log_2024-01-31_12-00-05.txt");
}

// --- A scripted instrument on the byte channel ----------------------------------

// Answers each command line (ended by CR) with the text its script gives;
// the prompt follows every answer. Records the commands it received. The
// answer's bytes come as over a serial line, one a millisecond of the
// (fake) clock, after those of earlier answers.
class ScriptedHandheld : public ByteChannel {
public:
    std::function<std::string(const std::string &)> answer;
    std::vector<std::string> commands;
    std::deque<std::pair<int64_t, uint8_t>> out; // due time (us), byte
    std::string in;
    int64_t lastDue = 0;

    void queue(const std::string &text)
    {
        int64_t due = std::max(lastDue, platform::clock().monotonicUs());
        for (char c : text) {
            due += 1000;
            out.emplace_back(due, static_cast<uint8_t>(c));
        }
        lastDue = due;
    }

    void send(uint8_t b) override
    {
        if (b != '\r') {
            in += static_cast<char>(b);
            return;
        }
        commands.push_back(in);
        std::string text = answer ? answer(in) : in;
        in.clear();
        if (text == "<silent>")
            return;
        queue(text + "\r\n OK:  ");
    }
    bool receive(uint8_t &b) override
    {
        if (out.empty() || out.front().first > platform::clock().monotonicUs())
            return false;
        b = out.front().second;
        out.pop_front();
        return true;
    }
};

// A Trovenik with a dose log of n records (record 1 the newest, at
// 31.01.2024 12:00:00, a minute apart) and the given alarm lines.
struct Handheld {
    int records = 250;
    int timer = 60;
    std::vector<std::string> alarms{"31.01.2024 08:00:00 Gamma Level 1"};
    bool knowsDoseLog = true;

    std::string record(int k) const
    {
        const double t = base::encodeDateTime(2024, 1, 31, 12, 0, 0) - (k - 1) / 1440.0;
        char text[80];
        std::snprintf(text, sizeof text, "%5d %s   0.100     0", k,
                      base::formatDateTime("dd.mm.yyyy hh:nn:ss", t).c_str());
        return text;
    }
    std::string list(int high, int low) const
    {
        std::string s;
        for (int k = std::min(high, records); k >= std::max(low, 1); --k)
            s += "\r\n" + record(k);
        return s;
    }
    std::string operator()(const std::string &c)
    {
        int high = 0, low = 0;
        if (c.rfind("dlog", 0) == 0 && !knowsDoseLog)
            return c + "\r\nERROR: unknown command";
        if (c == "dlog timer")
            return "dlog timer " + std::to_string(timer) + " s";
        if (std::sscanf(c.c_str(), "dlog timer %d", &timer) == 1)
            return c;
        if (c == "dlog count")
            return "dlog count " + std::to_string(records);
        if (c == "dlog all")
            return c + list(records, 1);
        if (std::sscanf(c.c_str(), "dlog list %d %d", &high, &low) == 2)
            return c + list(high, low);
        if (c == "alg") {
            std::string s = c;
            for (const std::string &a : alarms)
                s += "\r\n" + a;
            return s;
        }
        return c + "\r\nERROR: unknown command";
    }
};

std::vector<std::string> fileLines(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::vector<std::string> lines;
    std::string l;
    while (std::getline(in, l)) {
        EXPECT_FALSE(l.empty() || l.back() != '\r') << "line without CR LF in " << path;
        if (!l.empty() && l.back() == '\r')
            l.pop_back();
        lines.push_back(l);
    }
    return lines;
}

class LogTransfer : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder = quma::test::instance().root + "/logs-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::create_directories(folder);
        channel.answer = [this](const std::string &c) { return handheld(c); };
        clock->setNow(base::encodeDateTime(2024, 2, 1, 9, 30, 0));
        hooks.confirm = [this](int64_t n) {
            asked.push_back(n);
            return confirmAnswer;
        };
        hooks.started = [this](int64_t pages) { shownPages = pages; };
        hooks.page = [this](int64_t page) {
            lastPage = page;
            if (onPage)
                onPage(page);
        };
        hooks.finished = [this] { ++finishedCalls; };
    }

    std::vector<std::string> files() const { return quma::test::fileNames(folder); }

    platform::ScopedFakeClock clock;
    std::string folder;
    Handheld handheld;
    ScriptedHandheld channel;
    CancelFlags flags;
    Dialogue dialogue{channel, flags, nullptr};
    LogHooks hooks;
    std::vector<int64_t> asked;
    bool confirmAnswer = true;
    int64_t shownPages = 0, lastPage = 0;
    int finishedCalls = 0;
    std::function<void(int64_t)> onPage;
};

TEST_F(LogTransfer, TwoHundredFiftyRecordsInThreePagesWithTheTimerPutBack)
{
    const LogsResult r = transferLogs(dialogue, folder, "12-3456", hooks);
    EXPECT_EQ(channel.commands, (std::vector<std::string>{
                                    "dlog timer", "dlog timer 0", "dlog count", "dlog list 250 150",
                                    "dlog list 149 50", "dlog list 49 0", "alg", "dlog timer 60"}));
    EXPECT_EQ(asked, std::vector<int64_t>{250});
    EXPECT_EQ(shownPages, 3);
    EXPECT_EQ(lastPage, 3);
    EXPECT_EQ(r.dose.records, 250);
    // Named after its last (newest) record; the header first, then every
    // record with its date as yyyy-mm-dd.
    const std::vector<std::string> names = files();
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(names[0].substr(0, 36), "trovenik12-3456_Alarm_Log_2024-02-01");
    EXPECT_EQ(names[1], "trovenik12-3456_Dose_Log_2024-01-31_12-00-00.txt");
    const std::vector<std::string> dose = fileLines(r.dose.file);
    ASSERT_EQ(dose.size(), 251u);
    EXPECT_EQ(dose[0], "#     yyyy-mm-dd hh:mm:ss \xB5Sv/h n-cps");
    EXPECT_EQ(dose[1], "  250 2024-01-31 07:51:00   0.100     0");
    EXPECT_EQ(dose[250], "    1 2024-01-31 12:00:00   0.100     0");
    EXPECT_EQ(fileLines(r.alarm.file),
              std::vector<std::string>{"31.01.2024 08:00:00 Gamma Level 1"});
    EXPECT_EQ(handheld.timer, 60);
    EXPECT_EQ(finishedCalls, 2);
}

TEST_F(LogTransfer, SmallAndEmptyLogs)
{
    struct Case {
        int records;
        std::vector<int64_t> asked;
        const char *page;
        bool saved; // one record alone is not saved
    };
    const Case cases[] = {
        {.records = 40, .asked = {40}, .page = "dlog all", .saved = true},
        {.records = 1, .asked = {1}, .page = "dlog all", .saved = false},
        {.records = 0, .asked = {}, .page = "dlog all", .saved = false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.records);
        handheld.records = c.records;
        channel.commands.clear();
        asked.clear();
        const LogResult r = transferDoseLog(dialogue, folder, "7", hooks);
        EXPECT_EQ(asked, c.asked);
        EXPECT_EQ(channel.commands, (std::vector<std::string>{"dlog count", c.page}));
        EXPECT_EQ(r.records, c.records);
        EXPECT_EQ(!r.file.empty(), c.saved);
        if (!r.file.empty())
            fs::remove(r.file);
    }
}

TEST_F(LogTransfer, NoToTheQuestionReadsNothingButPutsTheTimerBack)
{
    confirmAnswer = false;
    const LogsResult r = transferLogs(dialogue, folder, "1", hooks);
    EXPECT_EQ(channel.commands, (std::vector<std::string>{"dlog timer", "dlog timer 0",
                                                          "dlog count", "alg", "dlog timer 60"}));
    EXPECT_TRUE(r.dose.file.empty());
    EXPECT_FALSE(r.alarm.file.empty());
}

TEST_F(LogTransfer, CancelDuringAPageSavesNoDoseLogAndLeavesTheDialogueClean)
{
    // The cancel button is pressed while page 2 is read.
    int seen = 0;
    dialogue.lineRead = [&] {
        if (lastPage == 2 && ++seen == 10)
            flags.logCancel = true;
    };
    const LogsResult r = transferLogs(dialogue, folder, "1", hooks);
    EXPECT_EQ(channel.commands, (std::vector<std::string>{
                                    "dlog timer", "dlog timer 0", "dlog count", "dlog list 250 150",
                                    "dlog list 149 50", "alg", "dlog timer 60"}));
    EXPECT_TRUE(r.dose.file.empty());
    // The rest of page 2 did not run into the alarm log.
    EXPECT_EQ(fileLines(r.alarm.file), handheld.alarms);
    EXPECT_FALSE(flags.logCancel);
}

TEST_F(LogTransfer, QuitDuringATransferStillPutsTheTimerBack)
{
    onPage = [&](int64_t page) {
        if (page == 2)
            flags.cancel = true;
    };
    const LogsResult r = transferLogs(dialogue, folder, "1", hooks);
    EXPECT_EQ(channel.commands,
              (std::vector<std::string>{"dlog timer", "dlog timer 0", "dlog count",
                                        "dlog list 250 150", "dlog timer 60"}));
    EXPECT_TRUE(r.dose.file.empty());
    EXPECT_TRUE(r.alarm.file.empty());
    EXPECT_TRUE(files().empty());
}

TEST_F(LogTransfer, AlarmLogs)
{
    struct Case {
        const char *name;
        std::vector<std::string> lines;
        bool saved;
    };
    const Case cases[] = {
        {.name = "alarms", .lines = {"a 1", "b 2"}, .saved = true},
        {.name = "empty log", .lines = {"====="}, .saved = false},
        {.name = "ends with its end line", .lines = {"a 1", "== ===== =="}, .saved = false},
        {.name = "nothing", .lines = {}, .saved = false},
        {.name = "error", .lines = {"a 1", "ERROR: unknown command"}, .saved = false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        handheld.alarms = c.lines;
        const LogResult r = transferAlarmLog(dialogue, folder, "1", hooks);
        EXPECT_EQ(!r.file.empty(), c.saved);
        if (c.saved) {
            EXPECT_EQ(fileLines(r.file), c.lines);
        }
        if (!r.file.empty())
            fs::remove(r.file);
        // The next command's answer is read whole.
        dialogue.send("dlog timer");
        std::string line;
        bool error = false;
        EXPECT_EQ(dialogue.readLine(line, error), Dialogue::Read::Line);
        EXPECT_EQ(line, "dlog timer 60 s");
        EXPECT_TRUE(dialogue.readToEnd());
    }
}

TEST_F(LogTransfer, InstrumentWithoutDoseLogGivesItsAlarmLog)
{
    handheld.knowsDoseLog = false;
    const LogsResult r = transferLogs(dialogue, folder, "1", hooks);
    EXPECT_EQ(channel.commands, (std::vector<std::string>{"dlog timer", "alg"}));
    EXPECT_TRUE(r.dose.file.empty());
    EXPECT_FALSE(r.alarm.file.empty());
}

// A second dose log read in the same run rewrites its dates as the first
// did (reading the first changes nothing the second depends on).
TEST_F(LogTransfer, SecondTransferOfTheRunRewritesDatesToo)
{
    handheld.records = 3;
    const LogResult first = transferDoseLog(dialogue, folder, "1", hooks);
    clock->advanceMs(1000);
    fs::rename(first.file, first.file + ".first");
    const LogResult second = transferDoseLog(dialogue, folder, "1", hooks);
    EXPECT_EQ(fileLines(first.file + ".first"), fileLines(second.file));
    EXPECT_EQ(fileLines(second.file)[1], "    3 2024-01-31 11:58:00   0.100     0");
}

TEST_F(LogTransfer, SilentInstrumentEndsEachReadAfterThreeSeconds)
{
    channel.answer = [](const std::string &) { return std::string("<silent>"); };
    const int64_t start = clock->monotonicMs();
    const LogsResult r = transferLogs(dialogue, folder, "1", hooks);
    // "dlog timer" times out (no error: the dose log is tried), "dlog timer 0",
    // "dlog count", "dlog all", then "alg" each wait out 3 s (plus the two
    // 500 ms pauses).
    EXPECT_EQ(channel.commands, (std::vector<std::string>{"dlog timer", "dlog timer 0",
                                                          "dlog count", "dlog all", "alg"}));
    EXPECT_EQ(clock->monotonicMs() - start, 5 * 3000 + 2 * 500);
    EXPECT_TRUE(files().empty());
    EXPECT_EQ(r.dose.records, 0);
}

// --- The line dialogue ------------------------------------------------------------------

TEST(TransferDialogue, LinesPromptErrorsAndCancel)
{
    platform::ScopedFakeClock clock;
    ScriptedHandheld channel;
    CancelFlags flags;
    Dialogue d(channel, flags, nullptr);
    const auto feed = [&](const std::string &bytes) { channel.queue(bytes); };
    std::string line = "before";
    bool error = false;

    // The prompt alone: the answer is complete with the caller's line kept.
    feed(" OK:  ");
    EXPECT_EQ(d.readLine(line, error), Dialogue::Read::Complete);
    EXPECT_EQ(line, "before");
    line.clear();
    feed(" OK:  ");
    EXPECT_EQ(d.readLine(line, error), Dialogue::Read::Complete);
    EXPECT_EQ(line, "");

    // Blanks stay, empty lines are skipped, LF is ignored.
    feed("\r\n\r\n  250 x \n\r OK:  ");
    EXPECT_EQ(d.readLine(line, error), Dialogue::Read::Line);
    EXPECT_EQ(line, "  250 x ");
    EXPECT_EQ(d.readLine(line, error), Dialogue::Read::Complete);
    EXPECT_FALSE(error);

    // An error line ends the answer; its prompt is read with it.
    feed("xyz\r\nERROR: unknown command\r\n OK:  dlog count 3\r");
    EXPECT_EQ(d.readLine(line, error), Dialogue::Read::Line);
    EXPECT_EQ(d.readLine(line, error), Dialogue::Read::Complete);
    EXPECT_TRUE(error);
    error = false;
    EXPECT_EQ(d.readLine(line, error), Dialogue::Read::Line);
    EXPECT_EQ(line, "dlog count 3");

    // Nothing for 3 s ends the answer.
    int64_t t0 = clock->monotonicMs();
    EXPECT_EQ(d.readLine(line, error), Dialogue::Read::Complete);
    EXPECT_EQ(clock->monotonicMs() - t0, 3000);
    // Every byte moves the deadline: a line that trickles in over 5 s is read.
    channel.lastDue = clock->monotonicUs();
    for (char c : std::string("slow\r"))
        channel.out.emplace_back(channel.lastDue += 1'000'000, static_cast<uint8_t>(c));
    t0 = clock->monotonicMs();
    EXPECT_EQ(d.readLine(line, error), Dialogue::Read::Line);
    EXPECT_EQ(line, "slow");
    EXPECT_EQ(clock->monotonicMs() - t0, 5000);

    // The cancel flag stops reading and sending.
    flags.cancel = true;
    feed("line\r\n");
    EXPECT_EQ(d.readLine(line, error), Dialogue::Read::Complete);
    d.send("dlog all");
    d.sendAlways("dlog timer 60");
    EXPECT_EQ(channel.commands, std::vector<std::string>{"dlog timer 60"});
}

} // namespace
