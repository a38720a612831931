// The sound player against a fake back end, and the system back end on a
// machine that may have no sound device.
#include "ui/soundplayer.h"
#include "ui/tests/guiapp.h"

#include "testsupport/instance.h"

#include <QFile>
#include <QtEndian>
#include <gtest/gtest.h>
#include <limits>
#include <memory>
#include <vector>

using namespace ui;

namespace {

struct Call {
    std::string what;
    QString file;
    bool operator==(const Call &) const = default;
};

// Records what the player asks of it.
class FakeSound : public SoundBackend {
public:
    explicit FakeSound(std::vector<Call> *log) : log(log) {}
    void play(const QString &file, bool loop) override
    {
        log->push_back({loop ? "loop" : "play", file});
    }
    void playAndWait(const QString &file) override { log->push_back({"wait", file}); }
    void stop() override { log->push_back({"stop", {}}); }

private:
    std::vector<Call> *log;
};

class Sound : public ui::test::WidgetTest {
protected:
    void SetUp() override { ui::test::app(); }
    std::vector<Call> calls;
    SoundPlayer player{nullptr, std::make_unique<FakeSound>(&calls)};
};

// A short silent wave file (8 kHz, 8 bit, mono, 40 ms).
QString writeWave()
{
    const QString path =
        QString::fromStdString(quma::test::instance().root) + QStringLiteral("/beep.wav");
    const int samples = 320;
    QByteArray data;
    auto u32 = [&](quint32 v) {
        char b[4];
        qToLittleEndian(v, b);
        data.append(b, 4);
    };
    auto u16 = [&](quint16 v) {
        char b[2];
        qToLittleEndian(v, b);
        data.append(b, 2);
    };
    data.append("RIFF");
    u32(36 + samples);
    data.append("WAVEfmt ");
    u32(16);
    u16(1);
    u16(1);
    u32(8000);
    u32(8000);
    u16(1);
    u16(8);
    data.append("data");
    u32(samples);
    data.append(QByteArray(samples, char(0x80)));
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(data);
    return path;
}

} // namespace

TEST_F(Sound, RepDelayLimits)
{
    struct Case {
        double set, stored;
    };
    const Case cases[] = {
        {.set = 0.1, .stored = 0.3}, {.set = 500, .stored = 120}, {.set = -5, .stored = 0.3},
        {.set = 2.5, .stored = 2.5}, {.set = 0, .stored = 0},     {.set = 120, .stored = 120},
    };
    EXPECT_EQ(player.repDelay(), 2);
    for (const Case &c : cases) {
        EXPECT_TRUE(player.setRepDelay(c.set));
        EXPECT_DOUBLE_EQ(player.repDelay(), c.stored) << c.set;
    }
    EXPECT_FALSE(player.setRepDelay(std::numeric_limits<double>::quiet_NaN()));
    EXPECT_FALSE(player.setRepDelay(std::numeric_limits<double>::infinity()));
    EXPECT_DOUBLE_EQ(player.repDelay(), 120);
}

TEST_F(Sound, OneShotStatesEndStopped)
{
    player.setWaveFile(QStringLiteral("/alarm.wav"));
    player.setPlayState(SoundPlayer::PlayState::StartWait);
    EXPECT_EQ(player.playState(), SoundPlayer::PlayState::Stopped);
    player.setPlayState(SoundPlayer::PlayState::StartExit);
    EXPECT_EQ(player.playState(), SoundPlayer::PlayState::Stopped);
    player.setPlayState(SoundPlayer::PlayState::Stopped); // same state: nothing
    const std::vector<Call> expected = {{"wait", "/alarm.wav"}, {"play", "/alarm.wav"}};
    EXPECT_EQ(calls, expected);
    EXPECT_FALSE(player.repeatTimer().isActive());
}

TEST_F(Sound, ContinuousRepeatsUntilStopped)
{
    player.setWaveFile(QStringLiteral("/alarm.wav"));
    player.setPlayState(SoundPlayer::PlayState::Continuous);
    EXPECT_TRUE(player.repeatTimer().isActive());
    EXPECT_EQ(player.repeatTimer().interval(), 2000);
    player.repeatTimerExpired();
    player.setRepDelay(0.5); // the next pause takes the new delay
    player.repeatTimerExpired();
    EXPECT_EQ(player.repeatTimer().interval(), 500);
    player.setPlayState(SoundPlayer::PlayState::Stopped);
    EXPECT_FALSE(player.repeatTimer().isActive());
    const std::vector<Call> expected = {
        {"play", "/alarm.wav"}, {"play", "/alarm.wav"}, {"play", "/alarm.wav"}, {"stop", {}}};
    EXPECT_EQ(calls, expected);
}

TEST_F(Sound, ContinuousWithoutDelayLoops)
{
    player.setWaveFile(QStringLiteral("/a.wav"));
    player.setRepDelay(0);
    player.setPlayState(SoundPlayer::PlayState::Continuous);
    EXPECT_FALSE(player.repeatTimer().isActive());
    const std::vector<Call> expected = {{"loop", "/a.wav"}};
    EXPECT_EQ(calls, expected);
}

TEST_F(Sound, SystemBackEndNeverFails)
{
    // With or without a sound device: no failure, and a waiting play returns.
    SoundPlayer real;
    real.setWaveFile(writeWave());
    real.setPlayState(SoundPlayer::PlayState::StartWait);
    EXPECT_EQ(real.playState(), SoundPlayer::PlayState::Stopped);
    real.setPlayState(SoundPlayer::PlayState::Continuous);
    real.setPlayState(SoundPlayer::PlayState::Stopped);
    real.setWaveFile(QStringLiteral("/no/such/file.wav"));
    real.setPlayState(SoundPlayer::PlayState::StartWait);
    EXPECT_EQ(real.playState(), SoundPlayer::PlayState::Stopped);
}
