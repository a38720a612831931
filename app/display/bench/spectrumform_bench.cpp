// Figures of the spectrum window, each beside its baseline in the same run:
//  - one refresh pass of a window 1,000 pixels wide over 16,384 and over
//    1,048,576 channels while the spectrum grows (drawn again each pass),
//    against a plain QPainter polyline through every channel into an image
//    of the same size; the same pass over an unchanged spectrum beside it;
//  - the main window's 25 ms rotation over 64 open windows while their
//    spectra grow: the time of one pass (the next window's) as a share of
//    the 25 ms period, that is of one core.
//
// Run: build with -DQUMA_BUILD_BENCH=ON, then build/bin/display_spectrumform_bench
#include <QApplication>
#include <QImage>
#include <QPainter>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "app/display/spectrumform.h"
#include "include/Qumaint32.h"
#include "testsupport/instance.h"

namespace {

// A spectrum of a gamma detector: a falling continuum, a few lines, noise.
void fillSpectrum(int spec, int32_t length, uint64_t seed)
{
    SetSpectrumLength(0, spec, length);
    int32_t *c = GetSubSpectrumAddress(spec, 0);
    if (!c || GetSpectrumLength(0, spec) != length)
        return;
    std::mt19937_64 rng(seed);
    std::poisson_distribution<int> noise(4);
    for (int32_t i = 0; i < length; ++i) {
        const double x = static_cast<double>(i) / length;
        double v = 2000 * std::exp(-4 * x) + noise(rng);
        for (double line : {0.2, 0.41, 0.73})
            v += 8000 * std::exp(-std::pow((x - line) * length / (0.002 * length + 2), 2));
        c[i] = static_cast<int32_t>(v);
    }
}

std::unique_ptr<display::TSpectrumForm> openWindow(int n, QSize size)
{
    auto f = std::make_unique<display::TSpectrumForm>(n);
    f->resize(size);
    f->Initialize(n, n);
    f->show();
    QCoreApplication::processEvents();
    for (int i = 0; i < 3; ++i)
        f->Refr();
    return f;
}

// One pass while the spectrum changes (5,000 counts come and go in one
// channel, a different one each pass, so a column's maximum moves and the
// picture is drawn again every pass), or over a spectrum that stays as it
// is (the scan runs, the picture is kept).
void windowPass(benchmark::State &state, bool changing)
{
    const int32_t length = static_cast<int32_t>(state.range(0));
    fillSpectrum(9, length, 1);
    SetWindowMargins(9, 0, 0, 0, 0); // no stored view: the whole spectrum
    auto form = openWindow(9, QSize(1000, 600));
    int32_t *c = GetSubSpectrumAddress(9, 0);
    int32_t k = 0;
    int64_t drawn = 0, inPlace = 0;
    bool up = true;
    for (auto _ : state) {
        if (changing && c) {
            if (up) {
                k = (k + 7919) % length;
                c[k] += 5000;
            } else {
                c[k] -= 5000;
            }
            up = !up;
        }
        form->Refr();
        drawn += form->pictureDrawn();
        inPlace += form->pictureDrawn() && form->lastPassInPlace();
        benchmark::DoNotOptimize(form->image().constBits());
    }
    state.counters["plot_columns"] = form->plotRect().width();
    state.counters["channels"] = GetSpectrumLength(0, 9);
    const double passes = static_cast<double>(std::max<int64_t>(1, state.iterations()));
    state.counters["drawn_pct"] = 100.0 * static_cast<double>(drawn) / passes;
    state.counters["in_place_pct"] = 100.0 * static_cast<double>(inPlace) / passes;
}

void WindowPass(benchmark::State &state) { windowPass(state, true); }
void IdleWindowPass(benchmark::State &state) { windowPass(state, false); }

void PolylineBaseline(benchmark::State &state)
{
    const int32_t length = static_cast<int32_t>(state.range(0));
    fillSpectrum(9, length, 1);
    const int32_t *c = GetSubSpectrumAddress(9, 0);
    QImage image(1000, 600, QImage::Format_RGB32);
    for (auto _ : state) {
        // What a plain drawing does: a point per channel, scaled to the image.
        int32_t top = 1;
        for (int32_t i = 0; i < length; ++i)
            top = std::max(top, c[i]);
        QPolygonF line(length);
        const double sx = 1000.0 / length, sy = 580.0 / top;
        for (int32_t i = 0; i < length; ++i)
            line[i] = QPointF(i * sx, 590 - c[i] * sy);
        QPainter p(&image);
        p.fillRect(image.rect(), Qt::black);
        p.setPen(Qt::white);
        p.drawPolyline(line);
        benchmark::DoNotOptimize(image.constBits());
    }
}

// 64 windows of 8,192 channels each (480 x 320 pixels, as cascaded in the
// main window); each pass first adds the counts of 25 ms of acquisition at
// 50,000 counts per second to the window's spectrum.
void Rotation(benchmark::State &state)
{
    constexpr int kWindows = 64;
    std::vector<std::unique_ptr<display::TSpectrumForm>> windows;
    for (int n = 1; n <= kWindows; ++n) {
        fillSpectrum(n, 8192, n);
        windows.push_back(openWindow(n, QSize(480, 320)));
    }
    std::mt19937_64 rng(7);
    std::uniform_int_distribution<int> channel(0, 8191);
    int next = 0;
    std::chrono::steady_clock::duration busy{};
    for (auto _ : state) {
        const int n = next + 1;
        state.PauseTiming();
        int32_t *c = GetSubSpectrumAddress(n, 0);
        for (int k = 0; k < 1250 && c; ++k)
            ++c[channel(rng)];
        state.ResumeTiming();
        const auto t0 = std::chrono::steady_clock::now();
        windows[next]->Refr();
        busy += std::chrono::steady_clock::now() - t0;
        next = (next + 1) % kWindows;
    }
    // One pass per 25 ms tick: the busy share of the period is the share of one core.
    state.counters["share_of_core_pct"] = 100.0 * std::chrono::duration<double>(busy).count() /
                                          (0.025 * static_cast<double>(state.iterations()));
}

BENCHMARK(WindowPass)->Arg(16384)->Arg(1048576)->Unit(benchmark::kMicrosecond);
BENCHMARK(IdleWindowPass)->Arg(16384)->Arg(1048576)->Unit(benchmark::kMicrosecond);
BENCHMARK(PolylineBaseline)->Arg(16384)->Arg(1048576)->Unit(benchmark::kMicrosecond);
BENCHMARK(Rotation)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

} // namespace

int main(int argc, char **argv)
{
    quma::test::setUpInstance();
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    quma::test::tearDownInstance();
    return 0;
}
namespace {
// The column reduction alone (every channel read), 776 columns as in the window above.
void Decimate(benchmark::State &state)
{
    std::vector<int32_t> counts(static_cast<size_t>(state.range(0)));
    std::vector<uint32_t> roi(counts.size());
    for (size_t i = 0; i < counts.size(); ++i)
        counts[i] = static_cast<int32_t>((i * 7919) % 5000);
    display::ChannelSnapshot data{counts.data(), roi.data(), static_cast<int32_t>(counts.size())};
    display::Decimation d;
    for (auto _ : state) {
        display::decimate(data, {}, 0, data.length - 1, 776, 0, d);
        benchmark::DoNotOptimize(d.max);
    }
}
BENCHMARK(Decimate)->Arg(16384)->Arg(1048576)->Unit(benchmark::kMicrosecond);
} // namespace
