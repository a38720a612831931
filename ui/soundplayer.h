#pragma once
// SoundPlayer: plays a wave file once (waiting for its end or not),
// repeatedly with a pause between plays, or in an endless loop, and stops it
// (the system's TPlaySound; the spectrum window's alarm sound, the procedure
// monitor's player).
//
// - setPlayState(StartWait) plays the file and returns when it has ended;
//   StartExit starts it and returns at once; both leave playState() at
//   Stopped. Continuous plays it every repDelay() seconds (measured from the
//   start of one play to the start of the next) until the state is set to
//   Stopped, or loops it without pause when repDelay() is 0. Stopped stops
//   the repeats and the sound. Setting the current state again does nothing.
// - repDelay() is 2 s at first; a value other than 0 is kept within
//   0.3 .. 120 s (0.1 -> 0.3, 500 -> 120, -5 -> 0.3); non-finite values are
//   refused.
// - The sound goes through a SoundBackend: QtMultimedia by default, a fake
//   in tests. A machine without a sound device plays nothing and logs a
//   notice (category "controls"); it is never a failure.
#include <QObject>
#include <QString>
#include <QTimer>
#include <memory>

namespace ui {

// Where the sound goes. Implementations never throw and never fail loudly.
class SoundBackend {
public:
    virtual ~SoundBackend() = default;
    // Starts the file and returns at once; loop plays it endlessly.
    virtual void play(const QString &file, bool loop) = 0;
    // Plays the file and returns when it has ended (or could not play).
    virtual void playAndWait(const QString &file) = 0;
    // Stops whatever this back end plays.
    virtual void stop() = 0;
};

// The QtMultimedia back end.
std::unique_ptr<SoundBackend> makeSystemSoundBackend();

class SoundPlayer : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString waveFile READ waveFile WRITE setWaveFile)
    Q_PROPERTY(PlayState playState READ playState WRITE setPlayState)
    Q_PROPERTY(double repDelay READ repDelay WRITE setRepDelay)
public:
    // psStopped, psStartWait, psStartExit, psContinous.
    enum class PlayState { Stopped, StartWait, StartExit, Continuous };
    Q_ENUM(PlayState)

    // Without a back end the player uses the system's.
    explicit SoundPlayer(QObject *parent = nullptr,
                         std::unique_ptr<SoundBackend> backend = nullptr);
    ~SoundPlayer() override;

    QString waveFile() const { return file; }
    void setWaveFile(const QString &f) { file = f; }
    PlayState playState() const { return state; }
    void setPlayState(PlayState s);
    double repDelay() const { return delay; }
    // False (nothing changes) for a value that is not finite.
    bool setRepDelay(double seconds);

    // The pause timer between two plays of Continuous.
    const QTimer &repeatTimer() const { return timer; }
    // The pause is over: play again and, while still Continuous, wait again.
    // The timer calls it; tests call it directly.
    void repeatTimerExpired();

private:
    std::unique_ptr<SoundBackend> sound;
    QString file;
    PlayState state = PlayState::Stopped;
    double delay = 2;
    QTimer timer;
};

} // namespace ui
