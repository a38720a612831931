#pragma once
// Fixture of the alarm windows' tests: the main window on the real core with
// the default installation's simulated instruments, its alarm monitor with a
// sound back end that records what it was asked to play, spectra with a
// known peak, and pixel probes.
#include "shellfixture.h"

#include <QtGui/QImage>
#include <QtWidgets/QWidget>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <vector>

#include "ui/soundplayer.h"
#include "app/instrument/alarmmonitor.h"
#include "include/Qumaint32.h"

namespace alarmtest {

struct Heard {
    std::string how; // "play", "loop" or "wait"
    QString file;
};

class RecordingSound : public ui::SoundBackend {
public:
    explicit RecordingSound(std::shared_ptr<std::vector<Heard>> log) : log(std::move(log)) {}
    void play(const QString &file, bool loop) override
    {
        log->push_back({loop ? "loop" : "play", file});
    }
    void playAndWait(const QString &file) override { log->push_back({"wait", file}); }
    void stop() override {}

private:
    std::shared_ptr<std::vector<Heard>> log;
};

class AlarmTest : public shelltest::ShellTest {
protected:
    // The main window after its start-up, with the monitor it made.
    shell::QumaWin &startMain()
    {
        shell::QumaWin &w = start();
        w.show();
        shelltest::pump(50);
        monitor = w.alarmMonitorForm();
        EXPECT_NE(monitor, nullptr);
        if (monitor)
            monitor->setSoundBackendFactory(
                [log = heard] { return std::make_unique<RecordingSound>(log); });
        return w;
    }

    // A spectrum (of at least 1024 channels) with a flat floor and a
    // Gaussian peak, measured for the given live time; returns the peak's
    // counts above the floor.
    static double fillPeak(int spec, double height, double centre, double sigma, double floor,
                           double live)
    {
        if (GetSpectrumLength(0, spec) < 1024)
            SetSpectrumLength(0, spec, 1024);
        std::vector<double> values(1025, 0.0);
        double peak = 0;
        for (int c = 0; c < 1024; ++c) {
            const double g = height * std::exp(-0.5 * std::pow((c - centre) / sigma, 2));
            values[c] = std::round(floor + g);
            peak += values[c] - floor;
        }
        CopyArrayToSpectrum(spec, values.data(), 1024);
        SetLiveTime(0, spec, live);
        return peak;
    }

    // A file that exists and reads as a wave file by its name.
    static QString writeWave(const std::string &name)
    {
        const std::string path = shelltest::configDir() + name;
        static const char header[] = "RIFF\0\0\0\0WAVEfmt ";
        std::ofstream(path, std::ios::binary).write(header, sizeof header - 1);
        return QString::fromStdString(path);
    }

    // The picture of a window for a person to look at (QUMA_SHOTS folder).
    static void savePicture(QWidget *w, const char *name)
    {
        if (const char *dir = std::getenv("QUMA_SHOTS"))
            w->grab().toImage().save(QString::fromUtf8(dir) + '/' + name + ".png");
    }

    // Pixels of exactly that colour in a rectangle of the widget's picture.
    static int pixelsOf(QWidget *w, const QRect &area, QRgb colour)
    {
        const QImage image = w->grab().toImage().convertToFormat(QImage::Format_RGB32);
        int n = 0;
        for (int y = std::max(0, area.top()); y <= std::min(image.height() - 1, area.bottom()); ++y)
            for (int x = std::max(0, area.left()); x <= std::min(image.width() - 1, area.right());
                 ++x)
                if ((image.pixel(x, y) & 0xFFFFFF) == (colour & 0xFFFFFF))
                    ++n;
        return n;
    }

    // The files the monitor's or the editor's player was asked to play.
    std::vector<QString> played() const
    {
        std::vector<QString> out;
        for (const Heard &h : *heard)
            out.push_back(h.file);
        return out;
    }

    instrument::TAlarmMonitorForm *monitor = nullptr;
    std::shared_ptr<std::vector<Heard>> heard = std::make_shared<std::vector<Heard>>();
};

} // namespace alarmtest
