// The count-rate alarm: its procedure and LED sequence, and which procedure
// names it accepts.
#include "app/display/ratealarm.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "base/paths.h"

namespace {

using namespace display;

struct RecordingQueue : ProcedureQueue {
    void append(const std::string &line) override { lines.push_back(line); }
    std::vector<std::string> lines;
};

struct RecordingSound : AlarmSound {
    void playLoop(const std::string &file, double delay) override
    {
        playing = true;
        played.push_back(file);
        repeatDelay = delay;
    }
    void stop() override { playing = false; }
    bool loopPlaying() const override { return playing; }
    bool playing = false;
    double repeatDelay = 0;
    std::vector<std::string> played;
};

class DisplayAlarm : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = base::programDir() + "alarmtest";
        std::filesystem::create_directories(dir);
        for (const char *f : {"ON.KDB", "OFF.KDB", "bell.wav"})
            std::ofstream(dir + "/" + f) << "x";
    }
    AlarmFiles files() const { return {"ON.KDB", "OFF.KDB"}; }
    std::string dir;
    RecordingQueue queue;
    RecordingSound sound;
};

TEST_F(DisplayAlarm, RisingAndFallingRateQueueEachProcedureOnce)
{
    RateAlarm alarm(3, dir, queue, sound);
    AlarmSettings s{.alarmOn = true, .soundOn = true, .threshold = 100, .waveFile = "bell.wav"};
    int asked = 0;
    auto f = [&] {
        ++asked;
        return files();
    };
    alarm.update(150, s, f);
    EXPECT_EQ(alarm.led(), RateAlarm::Led::Red);
    EXPECT_TRUE(sound.playing);
    alarm.update(150, s, f);
    ASSERT_EQ(queue.lines.size(), 1u);
    EXPECT_EQ(queue.lines[0], "ON.KDB -p=63 3 1.500E+02");
    EXPECT_EQ(sound.played.size(), 1u); // keeps looping, not restarted
    EXPECT_EQ(sound.repeatDelay, 2.0);
    alarm.update(50, s, f);
    ASSERT_EQ(queue.lines.size(), 2u);
    EXPECT_EQ(queue.lines[1], "OFF.KDB -p=63 3 5.000E+01");
    EXPECT_EQ(alarm.led(), RateAlarm::Led::Green);
    EXPECT_FALSE(sound.playing);
    EXPECT_EQ(asked, 2);
}

TEST_F(DisplayAlarm, RatesBelowOneEndTheAlarmOnlyAtTheFifth)
{
    RateAlarm alarm(7, dir, queue, sound);
    AlarmSettings s{.alarmOn = true, .soundOn = false, .threshold = 100, .waveFile = ""};
    alarm.update(150, s, [&] { return files(); });
    for (int i = 1; i <= 4; ++i) {
        alarm.update(0, s, [&] { return files(); });
        EXPECT_EQ(queue.lines.size(), 1u) << i;
        EXPECT_TRUE(alarm.active());
    }
    alarm.update(0, s, [&] { return files(); });
    ASSERT_EQ(queue.lines.size(), 2u);
    EXPECT_EQ(queue.lines[1], "OFF.KDB -p=63 7 0.000E+00");
    EXPECT_FALSE(alarm.active());
    // Switched off: LEDs off, sound stopped, nothing queued.
    sound.playing = true;
    alarm.update(500, AlarmSettings{}, [&] { return files(); });
    EXPECT_EQ(alarm.led(), RateAlarm::Led::Off);
    EXPECT_FALSE(sound.playing);
    EXPECT_EQ(queue.lines.size(), 2u);
}

TEST_F(DisplayAlarm, OnlyBareNamesOfExistingProcedureFilesAreQueued)
{
    RateAlarm alarm(3, dir, queue, sound);
    struct Case {
        const char *name;
        bool taken;
    } cases[] = {
        {"ON.KDB", true},
        {"on.kdb", true},
        {"missing.kdb", false},
        {"../ON.KDB", false},
        {"sub/ON.KDB", false},
        {"..\\ON.KDB", false},
        {"ON.KDB -p=1", false},
        {"-p=2 ON.KDB", false},
        {"@list.kdb", false},
        {"bell.wav", false},
        {"", false},
        {"ON.KDB\r\nX", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(alarm.procedureFile(c.name).has_value(), c.taken) << c.name;
    EXPECT_TRUE(alarm.soundFile("bell.wav").has_value());
    EXPECT_FALSE(alarm.soundFile("../alarmtest/bell.wav").has_value());
    EXPECT_FALSE(alarm.soundFile((dir + "/bell.wav").c_str()).has_value());

    // An unusable name starts nothing, but the LED still follows the rate.
    AlarmSettings s{.alarmOn = true, .soundOn = true, .threshold = 10, .waveFile = "../x.wav"};
    alarm.update(20, s, [] { return AlarmFiles{"../ON.KDB", "OFF.KDB"}; });
    EXPECT_TRUE(queue.lines.empty());
    EXPECT_EQ(alarm.led(), RateAlarm::Led::Red);
    EXPECT_FALSE(sound.playing);
}

} // namespace
