#pragma once
// The count-rate alarm of a spectrum window: on each meter update the rate of
// the window's ROIs is compared with the window's threshold; the first rate
// at or above it queues the alarm-on procedure in the interpreter, lights the
// red LED and loops the alarm sound; a rate at or above 1 but below the
// threshold, or the fifth update in a row below 1, queues the alarm-off
// procedure, lights the green LED and stops the sound.
//
// Procedure files come from the core's window record and are outside text:
// only a bare file name ending in ".kdb" that exists in the configuration
// directory is queued, and the window number and rate are appended by this
// code, never taken from the name.
#include <functional>
#include <optional>
#include <string>

namespace display {

// Where the alarm sends its procedures (the interpreter's command queue).
class ProcedureQueue {
public:
    virtual ~ProcedureQueue() = default;
    virtual void append(const std::string &commandLine) = 0;
};

// The sound the alarm loops (the shared controls' sound player).
class AlarmSound {
public:
    virtual ~AlarmSound() = default;
    virtual void playLoop(const std::string &file, double repeatDelaySeconds) = 0;
    virtual void stop() = 0;
    virtual bool loopPlaying() const = 0;
};

struct AlarmSettings {
    bool alarmOn = false;
    bool soundOn = false;
    double threshold = 0;
    std::string waveFile; // relative to the configuration directory
};

struct AlarmFiles {
    std::string onFile, offFile;
};

class RateAlarm {
public:
    enum class Led { Off, Red, Green };

    // configDir: the configuration directory (with or without a trailing '/').
    RateAlarm(int window, std::string configDir, ProcedureQueue &queue, AlarmSound &sound);

    // One meter update with rate r (counts per second). files is asked only
    // when a procedure is due, as the window reads them fresh each time.
    void update(double rate, const AlarmSettings &settings,
                const std::function<AlarmFiles()> &files);

    bool active() const { return active_; }
    Led led() const { return led_; }

    // The file in the configuration directory that a procedure name stands
    // for, or nothing when the name is not a bare ".kdb" name of an existing file.
    std::optional<std::string> procedureFile(const std::string &name) const;

    // The WAV file of a sound name below the configuration directory, or
    // nothing for a missing file or a name that leaves the directory.
    std::optional<std::string> soundFile(const std::string &name) const;

private:
    void queueProcedure(const std::string &name, double rate);

    int window_;
    std::string configDir_;
    ProcedureQueue &queue_;
    AlarmSound &sound_;
    bool active_ = false;
    int lowRateCount_ = 0;
    Led led_ = Led::Off;
};

} // namespace display
