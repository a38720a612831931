// The monitor window offscreen: running tasks in the task grid, the chosen
// task's command, the buttons, the window message of other programs, the
// kept position and size, the internal timer of the worksheet commands and
// the sound player of the sound commands.
#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QLabel>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ui/ratemeter.h"
#include "ui/soundplayer.h"
#include "base/paths.h"
#include "include/Korddll32.h"
#include "interpreter/engine.h"
#include "interpreter/monitor.h"
#include "interpreter/tests/kordeltest.h"
#include "platform/bus.h"
#include "platform/clock.h"
#include "platform/registry.h"
#include "testsupport/instance.h"
#include "testsupport/qtapplication.h"

namespace {

using kordel::monitor::MonitorWindow;
using kordel::monitor::monitorWindow;
using kordeltest::procedure;

auto *const g_env = ::testing::AddGlobalTestEnvironment(new quma::test::QtApplication("monitor"));

// A short wave file (mono, 8 kHz, 16 bit, 0.1 s of a 440 Hz tone).
void writeWave(const std::string &path)
{
    const uint32_t rate = 8000, samples = 800;
    std::string b;
    auto u32 = [&b](uint32_t v) {
        for (int i = 0; i < 4; ++i)
            b += static_cast<char>((v >> (8 * i)) & 0xFF);
    };
    auto u16 = [&b](uint16_t v) {
        b += static_cast<char>(v & 0xFF);
        b += static_cast<char>(v >> 8);
    };
    b += "RIFF";
    u32(36 + samples * 2);
    b += "WAVEfmt ";
    u32(16);
    u16(1);
    u16(1);
    u32(rate);
    u32(rate * 2);
    u16(2);
    u16(16);
    b += "data";
    u32(samples * 2);
    for (uint32_t i = 0; i < samples; ++i)
        u16(static_cast<uint16_t>(
            static_cast<int16_t>(8000 * std::sin(2 * M_PI * 440 * i / rate))));
    kordeltest::writeFile(path, b);
}

class KordelMonitor : public kordeltest::KordelTest {
protected:
    void SetUp() override
    {
        KordelTest::SetUp();
        kordel::monitor::createMonitor("MonitorTest");
        ASSERT_NE(monitorWindow(), nullptr);
    }
    void TearDown() override
    {
        kordel::monitor::destroyMonitor();
        KordelTest::TearDown();
    }
    static void tick(int n = 1)
    {
        for (int i = 0; i < n; ++i) {
            kordel::schedulerTick();
            QApplication::processEvents();
        }
    }
    static QString cell(int row, int column)
    {
        const QTableWidgetItem *item = monitorWindow()->taskGrid()->item(row, column);
        return item ? item->text() : QString();
    }
};

TEST_F(KordelMonitor, RunningTaskShownUntilItEnds)
{
    MonitorWindow *m = monitorWindow();
    ShowKordelMonitor();
    procedure("LONG", {"Wait 0", "Wait 100", "VARIABLES"});
    kordel::appendCommandLine("LONG -p=3 -s=AFTER -e");
    tick(4);
    ASSERT_TRUE(m->isVisible());
    EXPECT_TRUE(QTest::qWaitForWindowExposed(m));
    // Port, level, id, procedure, line, state, command, seconds, exclusive, stop procedure.
    EXPECT_EQ(cell(0, 0), "3");
    EXPECT_EQ(cell(0, 1), "1");
    EXPECT_EQ(cell(0, 3), "LONG");
    EXPECT_EQ(cell(0, 4), "2");
    EXPECT_EQ(cell(0, 5), "RW");
    EXPECT_EQ(cell(0, 6), "Wait 100");
    EXPECT_EQ(cell(0, 7), "100");
    EXPECT_EQ(cell(0, 8), "X");
    EXPECT_EQ(cell(0, 9), "AFTER");
    EXPECT_EQ(m->taskGrid()->rowCount(), 1);

    // The command of the task chosen in column 6.
    const QRect r = m->taskGrid()->visualItemRect(m->taskGrid()->item(0, 6));
    QTest::mouseClick(m->taskGrid()->viewport(), Qt::LeftButton, {}, r.center());
    EXPECT_EQ(m->selectedTask(), cell(0, 2).toInt());
    EXPECT_EQ(m->commandPanel()->text(), "Wait 100");

    // A picture for the eye: into $QUMA_SHOTS when set.
    if (const char *dir = std::getenv("QUMA_SHOTS"))
        m->grab().save(QString(dir) + "/interp_monitor.png");

    // Another program cancels the task by the window message.
    const platform::TargetId target = platform::bus().findWindow(kordel::monitor::kClassName, "");
    ASSERT_NE(target, 0);
    platform::Message msg;
    msg.msg = QM_TASK_CONTROL;
    msg.wParam = 3;
    msg.lParam = 4;
    platform::bus().sendMessage(target, msg, 2000);
    tick(2);
    EXPECT_EQ(kordel::outermostTask(3), nullptr);
    EXPECT_EQ(cell(0, 2), "");
    EXPECT_EQ(m->taskGrid()->rowCount(), 1);
    EXPECT_EQ(m->commandPanel()->text(), "");
}

TEST_F(KordelMonitor, StopSingleRunAndHide)
{
    MonitorWindow *m = monitorWindow();
    ShowKordelMonitor();
    tick();
    ASSERT_TRUE(m->isVisible());
    EXPECT_FALSE(m->singleButton()->isEnabled());
    QTest::mouseClick(m->stopButton(), Qt::LeftButton);
    EXPECT_FALSE(m->stopButton()->isEnabled());
    EXPECT_TRUE(m->runButton()->isEnabled());

    procedure("STEP", {"Wait 0", "Wait 0", "Wait 0", "Wait 100", "VARIABLES"});
    kordel::appendCommandLine("STEP -p=2");
    for (int i = 0; i < 5; ++i)
        CallTimer(); // stopped: no tick runs
    EXPECT_EQ(kordel::outermostTask(2), nullptr);
    QTest::mouseClick(m->singleButton(), Qt::LeftButton); // takes the queue line
    QTest::mouseClick(m->singleButton(), Qt::LeftButton); // runs line 1
    ASSERT_NE(kordel::outermostTask(2), nullptr);
    EXPECT_EQ(kordel::outermostTask(2)->LineNumber, 2);

    // Hidden, the grid is left as it is.
    QTest::mouseClick(m->hideButton(), Qt::LeftButton);
    tick();
    EXPECT_FALSE(m->isVisible());
    EXPECT_TRUE(m->stopButton()->isEnabled());
    const QString before = cell(0, 4);
    tick(2);
    EXPECT_EQ(cell(0, 4), before);
    EXPECT_NE(kordel::outermostTask(2)->LineNumber, 2) << "Hide runs the scheduler again";
}

TEST_F(KordelMonitor, PositionAndSizeKept)
{
    MonitorWindow *m = monitorWindow();
    ShowKordelMonitor();
    tick();
    m->setGeometry(120, 90, 700, 480);
    m->close();
    platform::Registry user(platform::Registry::Hive::CurrentUser);
    EXPECT_EQ(user.readDword("winQUMA\\MonitorTest", "KordelMonitorDX"), 700u);
    EXPECT_EQ(user.readDword("winQUMA\\MonitorTest", "KordelMonitorDY"), 480u);
    EXPECT_TRUE(user.readDword("winQUMA\\MonitorTest", "KordelMonitorX").has_value());

    kordel::monitor::createMonitor("MonitorTest");
    EXPECT_EQ(monitorWindow()->width(), 700);
    EXPECT_EQ(monitorWindow()->height(), 480);
}

// The window opens whole on the screen: on a first start in the middle, a
// size kept from a larger screen cut to this one, a place kept near the
// bottom moved up until the bottom edge shows; closing and opening again
// keeps place and size (the kept place used to creep down by the title bar
// at every opening, the bottom edge below the screen).
TEST_F(KordelMonitor, OpensWholeOnTheScreenAndKeepsItsPlace)
{
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    platform::Registry user(platform::Registry::Hive::CurrentUser);
    const std::string key = "winQUMA\\MonitorTest";
    struct Case {
        const char *what;
        bool kept;
        int x, y, dx, dy;
    } cases[] = {
        {"first start", false, 0, 0, 0, 0},
        {"kept near the bottom", true, 30, area.bottom() - 60, 640, 420},
        {"kept from a larger screen", true, 10, 10, area.width() + 500, area.height() + 400},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        for (const auto &[name, v] : {std::pair{"KordelMonitorX", c.x},
                                      {"KordelMonitorY", c.y},
                                      {"KordelMonitorDX", c.dx},
                                      {"KordelMonitorDY", c.dy}})
            if (c.kept)
                user.writeDword(key, name, static_cast<uint32_t>(v));
            else
                user.deleteValue(key, name);
        kordel::monitor::destroyMonitor();
        kordel::monitor::createMonitor("MonitorTest");
        ShowKordelMonitor();
        tick(3);
        MonitorWindow *m = monitorWindow();
        ASSERT_TRUE(m->isVisible());
        EXPECT_TRUE(area.contains(m->frameGeometry()))
            << m->frameGeometry().x() << "," << m->frameGeometry().y() << " "
            << m->frameGeometry().width() << "x" << m->frameGeometry().height();
        // Closed and opened again: where and as large as it was.
        const QRect was = m->geometry();
        m->close();
        kordel::monitor::destroyMonitor();
        kordel::monitor::createMonitor("MonitorTest");
        ShowKordelMonitor();
        tick(3);
        EXPECT_EQ(monitorWindow()->geometry(), was);
        monitorWindow()->close();
    }
}

// A worksheet task runs on the monitor's internal timer: the first run of
// OpenExcelWorksheet only switches it on, CallTimer then runs no tick, and
// the tick after the last worksheet closed switches it off again. A direct
// command that opens a worksheet runs on it as well.
TEST_F(KordelMonitor, WorksheetsTickFromTheInternalTimer)
{
    MonitorWindow *m = monitorWindow();
    procedure("BOOK", {"OpenExcelWorksheet BOOK.XLSX Data 0", "InsertItemInExcelWorksheet A1 5",
                       "CloseExcelWorksheet", "Wait 0", "Wait 100", "VARIABLES"});
    kordel::appendCommandLine("BOOK -p=4");
    CallTimer(); // takes the queue line
    CallTimer(); // the first run of OpenExcelWorksheet
    const kordel::KordelTask *t = kordel::outermostTask(4);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->LineNumber, 1);
    EXPECT_TRUE(kordel::internalTimerActive());
    EXPECT_TRUE(m->internalTimer()->isActive());
    EXPECT_EQ(m->internalTimer()->interval(), 10);
    for (int i = 0; i < 3; ++i)
        CallTimer();
    EXPECT_EQ(t->LineNumber, 1) << "CallTimer runs no tick while the internal timer is on";

    struct Step {
        int line;    // line after the tick
        bool active; // the internal timer after the tick
    };
    const Step steps[] = {{2, true}, {3, true}, {4, false}};
    for (const Step &step : steps) {
        m->internalTimerExpired();
        EXPECT_EQ(t->LineNumber, step.line);
        EXPECT_EQ(kordel::internalTimerActive(), step.active) << step.line;
        EXPECT_EQ(m->internalTimer()->isActive(), step.active) << step.line;
    }
    EXPECT_TRUE(std::filesystem::exists(base::programDir() + "BOOK.XLSX"));
    m->internalTimerExpired(); // off: the expiry of a stopped timer does nothing
    EXPECT_EQ(t->LineNumber, 4);
    CallTimer();
    EXPECT_EQ(t->LineNumber, 5) << "CallTimer ticks again";

    // A direct command: its second run, from the internal timer, opens the
    // worksheet, and the end of the command closes it.
    kordel::appendCommandLine("-d -c=\"OpenExcelWorksheet DIRECT.XLSX Data 0\"");
    for (int i = 0; i < 3 && !kordel::internalTimerActive(); ++i)
        CallTimer();
    ASSERT_TRUE(kordel::internalTimerActive());
    for (int i = 0; i < 5 && kordel::internalTimerActive(); ++i)
        m->internalTimerExpired();
    EXPECT_FALSE(kordel::internalTimerActive());
    EXPECT_EQ(kordel::directTask(), nullptr);
    EXPECT_TRUE(std::filesystem::exists(base::programDir() + "DIRECT.XLSX"));
}

// PlayWaveFile repeats the wave file with the player's pause of 2 s until
// StopWaveFile; the player's state is checked, not the sound (the test
// machine may have no sound device).
TEST_F(KordelMonitor, WaveFilePlaysUntilStopped)
{
    ui::SoundPlayer *player = monitorWindow()->soundPlayer();
    ASSERT_EQ(player, kordel::monitor::wavePlayer());
    EXPECT_EQ(player->playState(), ui::SoundPlayer::PlayState::Stopped);
    const std::string dir = base::programDir() + "SOUNDS";
    std::filesystem::create_directories(dir);
    writeWave(dir + "/ALARM.WAV");
    writeWave(base::programDir() + "BEEP.WAV");

    struct Case {
        std::string file;   // as the procedure names it
        std::string played; // the player's wave file
    };
    const Case cases[] = {
        {dir + "/ALARM.WAV", dir + "/ALARM.WAV"},
        {"BEEP.WAV", base::programDir() + "BEEP.WAV"},
    };
    for (const Case &c : cases) {
        procedure("SOUND",
                  {"PlayWaveFile " + c.file, "Wait 0", "StopWaveFile", "Wait 100", "VARIABLES"});
        kordel::appendCommandLine("SOUND -p=5");
        tick(2);
        const kordel::KordelTask *t = kordel::outermostTask(5);
        ASSERT_NE(t, nullptr) << c.file;
        EXPECT_EQ(t->LineNumber, 2) << c.file;
        EXPECT_EQ(player->waveFile().toStdString(), c.played);
        EXPECT_EQ(player->playState(), ui::SoundPlayer::PlayState::Continuous) << c.file;
        EXPECT_TRUE(player->repeatTimer().isActive()) << c.file;
        EXPECT_EQ(player->repeatTimer().interval(), 2000) << c.file;
        tick(2);
        EXPECT_EQ(t->LineNumber, 4) << c.file;
        EXPECT_EQ(player->playState(), ui::SoundPlayer::PlayState::Stopped) << c.file;
        EXPECT_FALSE(player->repeatTimer().isActive()) << c.file;
        kordel::setCancelRequest(5, 2);
        tick();
        ASSERT_EQ(kordel::outermostTask(5), nullptr) << c.file;
    }
}

// The speed meter: executed lines per second, updated at most every 5 s and
// only while the monitor is visible.
TEST_F(KordelMonitor, SpeedMeterShowsLinesPerSecondWhileVisible)
{
    platform::ScopedFakeClock clock;
    kordel::monitor::createMonitor("MonitorTest"); // the meter starts on the fake clock
    MonitorWindow *m = monitorWindow();
    const int64_t start = kordel::executedLines();
    std::vector<std::string> lines(40, "Eval 1+1 X");
    lines.push_back("Wait 100");
    lines.push_back("VARIABLES");
    lines.push_back("X %f 0");
    procedure("BUSY", lines);
    kordel::appendCommandLine("BUSY -p=7");
    tick(10);
    clock->advanceMs(5000);
    tick();
    EXPECT_FALSE(m->isVisible());
    EXPECT_EQ(m->speedMeter()->rawValue(), 0) << "a hidden monitor's meter does not move";

    ShowKordelMonitor();
    tick(); // shown, and its first refresh after 5 s sets the meter
    ASSERT_TRUE(m->isVisible());
    const double expected = static_cast<double>(kordel::executedLines() - start) / 5.0;
    EXPECT_GT(expected, 0);
    EXPECT_DOUBLE_EQ(m->speedMeter()->rawValue(), expected);
    tick(5);
    clock->advanceMs(4999);
    tick();
    EXPECT_DOUBLE_EQ(m->speedMeter()->rawValue(), expected) << "not before 5 s have passed";
}

// QM_TASK_CONTROL from another program: 2 resumes a suspended task and
// leaves any other alone, 4 asks the port to cancel; ports outside 0..98
// are ignored.
TEST_F(KordelMonitor, TaskControlMessage)
{
    procedure("HOLD", {"Wait 100", "VARIABLES"});
    kordel::appendCommandLine("HOLD -p=6");
    tick(2);
    kordel::KordelTask *t = kordel::innermostTask(6);
    ASSERT_NE(t, nullptr);
    const platform::TargetId target = platform::bus().findWindow(kordel::monitor::kClassName, "");
    ASSERT_NE(target, 0);
    auto send = [&](int64_t port, int64_t request) {
        platform::Message msg;
        msg.msg = QM_TASK_CONTROL;
        msg.wParam = port;
        msg.lParam = request;
        platform::bus().sendMessage(target, msg, 2000);
    };
    const uint32_t running = t->Flags;
    ASSERT_FALSE(t->test(kordel::FlagS));
    send(6, 2);
    EXPECT_EQ(t->Flags, running) << "a task that is not suspended is left alone";

    t->Flags = (running & ~kordel::FlagR) | kordel::FlagS;
    send(6, 2);
    EXPECT_TRUE(t->test(kordel::FlagR));
    EXPECT_FALSE(t->test(kordel::FlagS));

    for (int64_t port : {-1, 99, 1000})
        send(port, 4);
    EXPECT_EQ(kordel::cancelRequest(6), 0);
    send(6, 4);
    EXPECT_EQ(kordel::cancelRequest(6), 1);
}

} // namespace
