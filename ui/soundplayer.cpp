// The sound player and its QtMultimedia back end.
#include "ui/soundplayer.h"

#include <QAudioDevice>
#include <QEventLoop>
#include <QLoggingCategory>
#include <QMediaDevices>
#include <QSoundEffect>
#include <QUrl>
#include <algorithm>
#include <cmath>

Q_LOGGING_CATEGORY(lcControls, "controls")

namespace ui {

namespace {

// The longest a waiting play may take: the longest pause the player knows.
constexpr int kLongestWaitMs = 120000;

class SystemSoundBackend : public SoundBackend {
public:
    void play(const QString &file, bool loop) override
    {
        if (!ready(file))
            return;
        effect->setLoopCount(loop ? QSoundEffect::Infinite : 1);
        effect->play();
    }

    void playAndWait(const QString &file) override
    {
        if (!ready(file))
            return;
        effect->setLoopCount(1);
        QEventLoop loop;
        QTimer guard;
        guard.setSingleShot(true);
        QObject::connect(&guard, &QTimer::timeout, &loop, &QEventLoop::quit);
        QObject::connect(effect.get(), &QSoundEffect::playingChanged, &loop, [&] {
            if (!effect->isPlaying())
                loop.quit();
        });
        QObject::connect(effect.get(), &QSoundEffect::statusChanged, &loop, [&] {
            if (effect->status() == QSoundEffect::Error) {
                qCInfo(lcControls, "sound: %s cannot be played", qUtf8Printable(file));
                loop.quit();
            }
        });
        effect->play();
        guard.start(kLongestWaitMs);
        loop.exec();
        effect->stop();
    }

    void stop() override
    {
        if (effect)
            effect->stop();
    }

private:
    // A device and the file's effect, or false with a notice.
    bool ready(const QString &file)
    {
        if (QMediaDevices::audioOutputs().isEmpty()) {
            if (!noticeGiven)
                qCInfo(lcControls, "sound: no sound device, %s is not played",
                       qUtf8Printable(file));
            noticeGiven = true;
            return false;
        }
        if (!effect)
            effect = std::make_unique<QSoundEffect>();
        const QUrl url = QUrl::fromLocalFile(file);
        if (effect->source() != url)
            effect->setSource(url);
        return true;
    }

    std::unique_ptr<QSoundEffect> effect;
    bool noticeGiven = false;
};

} // namespace

std::unique_ptr<SoundBackend> makeSystemSoundBackend()
{
    return std::make_unique<SystemSoundBackend>();
}

SoundPlayer::SoundPlayer(QObject *parent, std::unique_ptr<SoundBackend> backend)
    : QObject(parent), sound(backend ? std::move(backend) : makeSystemSoundBackend())
{
    timer.setSingleShot(true);
    connect(&timer, &QTimer::timeout, this, &SoundPlayer::repeatTimerExpired);
}

SoundPlayer::~SoundPlayer() { timer.stop(); }

bool SoundPlayer::setRepDelay(double seconds)
{
    if (!std::isfinite(seconds))
        return false;
    if (seconds == 0) {
        delay = 0;
        timer.stop();
        return true;
    }
    delay = std::clamp(seconds, 0.3, 120.0);
    return true;
}

void SoundPlayer::setPlayState(PlayState s)
{
    if (s == state)
        return;
    state = s;
    const QString name = file;
    switch (s) {
    case PlayState::StartWait:
        timer.stop();
        sound->playAndWait(name);
        state = PlayState::Stopped;
        break;
    case PlayState::StartExit:
        timer.stop();
        sound->play(name, false);
        state = PlayState::Stopped;
        break;
    case PlayState::Continuous:
        if (delay != 0) {
            sound->play(name, false);
            timer.start(int(std::lround(delay * 1000)));
        } else {
            timer.stop();
            sound->play(name, true);
        }
        break;
    case PlayState::Stopped:
        timer.stop();
        sound->stop();
        break;
    }
}

void SoundPlayer::repeatTimerExpired()
{
    sound->play(file, false);
    if (state == PlayState::Continuous && delay != 0)
        timer.start(int(std::lround(delay * 1000)));
}

} // namespace ui
