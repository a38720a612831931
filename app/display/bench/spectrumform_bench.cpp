// Figures of the spectrum window, each beside its baseline in the same run.
// What is timed is what the operator waits for: the refresh pass and the
// paint that puts its picture on the screen (the update request that the
// event loop delivers after the pass); the set-up of each iteration (the
// spectrum's change) lies outside the timed intervals.
//  - Redraw: a window 1,000 pixels wide over 16,384, 1,048,576 and 4,194,304 channels
//    while the spectrum grows (drawn again each pass), and, right after it
//    on the same data, a plain QPainter polyline through every channel into
//    an image of the window's size: ratio = polyline time / window time
//    (means), best_ratio = fastest polyline / fastest window pass (other
//    processes only ever make a call slower, so the fastest calls repeat
//    from run to run on a loaded machine), cpu_ratio = the same as ratio in
//    the thread's CPU time (which other processes disturb less; the paint
//    runs on this thread).
//  - IdleWindowPass: the same pass over a spectrum that stays as it is, and
//    its share of one core at one pass per 25 ms rotation.
//  - Rotation: the main window's 25 ms rotation over 64 open windows while
//    their spectra grow: the time of one pass (the next window's) with its
//    paint as a share of the 25 ms period, that is of one core.
//
// Run: build with -DQUMA_BUILD_BENCH=ON, then build/bin/display_spectrumform_bench
// (README.md in this folder has the figures).
#include <QApplication>
#include <QImage>
#include <QPainter>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "app/display/spectrumform.h"
#include "include/Qumaint32.h"
#include "testsupport/benchmachine.h"
#include "testsupport/instance.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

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
    QCoreApplication::processEvents();
    return f;
}

// One refresh pass and the paint it asks for, as the event loop delivers it.
void passAndPaint(display::TSpectrumForm &form)
{
    form.Refr();
    QCoreApplication::sendPostedEvents();
}

// What a plain drawing does: a point per channel, scaled to the image.
void polyline(const int32_t *c, int32_t length, QImage &image)
{
    int32_t top = 1;
    for (int32_t i = 0; i < length; ++i)
        top = std::max(top, c[i]);
    QPolygonF line(length);
    const double sx = image.width() / static_cast<double>(length);
    const double sy = (image.height() - 20.0) / top;
    for (int32_t i = 0; i < length; ++i)
        line[i] = QPointF(i * sx, image.height() - 10 - c[i] * sy);
    QPainter p(&image);
    p.fillRect(image.rect(), Qt::black);
    p.setPen(Qt::white);
    p.drawPolyline(line);
}

// What changes in the spectrum before each pass (not timed).
enum Workload {
    // 5,000 counts come and go in one channel, a different one each pass, so
    // a column's maximum moves and the picture is drawn again.
    OneChannel = 0,
    // An acquiring detector: each channel gains Poisson counts in proportion
    // to the spectrum's shape, the highest channel about one a pass (some
    // 1,100 counts a pass at 16,384 channels), so the automatic Y range
    // changes on most passes.
    Acquiring = 1,
    // As Uniform, and the highest channel gains 50 counts, so the automatic
    // Y scale changes on every pass.
    ScaleChange = 2,
    // 1,250 counts spread uniformly at random over all channels (50,000
    // counts per second at the 25 ms rotation): the Y range seldom changes.
    Uniform = 3,
};

// Counts that follow a spectrum's shape: every channel i gains Poisson counts
// of mean shape[i] / max(shape). Drawn as a Poisson total over the spectrum,
// each count then put in a channel chosen in proportion to the shape (the
// same distribution as a Poisson draw per channel).
class ShapedCounts {
public:
    ShapedCounts(const int32_t *shape, int32_t length, uint64_t seed) : Rng(seed)
    {
        double top = 1;
        for (int32_t i = 0; i < length; ++i)
            top = std::max(top, static_cast<double>(shape[i]));
        Cumulative.resize(static_cast<size_t>(std::max(length, 1)));
        double sum = 0;
        for (int32_t i = 0; i < length; ++i)
            Cumulative[static_cast<size_t>(i)] = sum += std::max(0, shape[i]) / top;
        Total = std::poisson_distribution<int32_t>(std::max(sum, 1e-9));
        Pick = std::uniform_real_distribution<double>(0, sum);
    }
    void addPass(int32_t *c)
    {
        for (int32_t n = Total(Rng); n > 0; --n) {
            const auto at = std::upper_bound(Cumulative.begin(), Cumulative.end(), Pick(Rng));
            ++c[std::min<ptrdiff_t>(at - Cumulative.begin(),
                                    static_cast<ptrdiff_t>(Cumulative.size()) - 1)];
        }
    }

private:
    std::mt19937_64 Rng;
    std::vector<double> Cumulative;
    std::poisson_distribution<int32_t> Total;
    std::uniform_real_distribution<double> Pick;
};

void Redraw(benchmark::State &state)
{
    const int32_t length = static_cast<int32_t>(state.range(0));
    const auto workload = static_cast<Workload>(state.range(1));
    fillSpectrum(9, length, 1);
    SetWindowMargins(9, 0, 0, 0, 0); // no stored view: the whole spectrum
    auto form = openWindow(9, QSize(1000, 600));
    int32_t *c = GetSubSpectrumAddress(9, 0);
    QImage image(form->size(), QImage::Format_RGB32);
    int32_t k = 0, top = 0;
    for (int32_t i = 0; c && i < length; ++i)
        top = c[i] > c[top] ? i : top;
    bool up = true;
    ShapedCounts shaped(c, c ? length : 0, 11);
    std::mt19937_64 rng(11);
    std::uniform_int_distribution<int32_t> channel(0, std::max(0, length - 1));
    int64_t drawn = 0, inPlace = 0, rescaled = 0;
    Clock::duration windowTime{}, plainTime{}, passTime{};
    Clock::duration windowBest = Clock::duration::max(), plainBest = Clock::duration::max();
    double windowCpu = 0, plainCpu = 0;
    for (auto _ : state) {
        if (c && workload == OneChannel) {
            if (up) {
                k = (k + 7919) % length;
                c[k] += 5000;
            } else {
                c[k] -= 5000;
            }
            up = !up;
        } else if (c && workload == Acquiring) {
            shaped.addPass(c);
        } else if (c) {
            for (int i = 0; i < 1250; ++i)
                ++c[channel(rng)];
            if (workload == ScaleChange)
                c[top] += 50;
        }
        const double c0 = quma::bench::threadCpuSeconds();
        const auto t0 = Clock::now();
        form->Refr();
        const auto tPass = Clock::now();
        QCoreApplication::sendPostedEvents();
        const auto t1 = Clock::now();
        const double c1 = quma::bench::threadCpuSeconds();
        polyline(c, length, image);
        const auto t2 = Clock::now();
        const double c2 = quma::bench::threadCpuSeconds();
        windowCpu += c1 - c0;
        plainCpu += c2 - c1;
        benchmark::DoNotOptimize(image.constBits());
        drawn += form->pictureDrawn();
        inPlace += form->pictureDrawn() && form->lastPassInPlace();
        rescaled += form->pictureDrawn() && form->lastPassRescaled();
        windowTime += t1 - t0;
        passTime += tPass - t0;
        plainTime += t2 - t1;
        windowBest = std::min(windowBest, t1 - t0);
        plainBest = std::min(plainBest, t2 - t1);
        state.SetIterationTime(seconds(t1 - t0));
    }
    const double passes = static_cast<double>(std::max<int64_t>(1, state.iterations()));
    state.counters["window_us"] = 1e6 * seconds(windowTime) / passes;
    state.counters["pass_us"] = 1e6 * seconds(passTime) / passes;
    state.counters["paint_us"] = 1e6 * seconds(windowTime - passTime) / passes;
    state.counters["polyline_us"] = 1e6 * seconds(plainTime) / passes;
    if (windowTime.count() > 0)
        state.counters["ratio"] = seconds(plainTime) / seconds(windowTime);
    state.counters["window_cpu_us"] = 1e6 * windowCpu / passes;
    state.counters["polyline_cpu_us"] = 1e6 * plainCpu / passes;
    if (windowCpu > 0)
        state.counters["cpu_ratio"] = plainCpu / windowCpu;
    if (windowBest.count() > 0 && state.iterations() > 0)
        state.counters["best_ratio"] = seconds(plainBest) / seconds(windowBest);
    state.counters["drawn_pct"] = 100.0 * static_cast<double>(drawn) / passes;
    state.counters["in_place_pct"] = 100.0 * static_cast<double>(inPlace) / passes;
    state.counters["rescaled_pct"] = 100.0 * static_cast<double>(rescaled) / passes;
    state.counters["plot_columns"] = form->plotRect().width();
}

void IdleWindowPass(benchmark::State &state)
{
    const int32_t length = static_cast<int32_t>(state.range(0));
    fillSpectrum(9, length, 1);
    SetWindowMargins(9, 0, 0, 0, 0);
    auto form = openWindow(9, QSize(1000, 600));
    Clock::duration busy{};
    for (auto _ : state) {
        const auto t0 = Clock::now();
        passAndPaint(*form);
        const auto t1 = Clock::now();
        busy += t1 - t0;
        state.SetIterationTime(seconds(t1 - t0));
    }
    // The main window refreshes an open window once per 25 ms rotation at
    // most: the pass's share of that period is its share of one core.
    state.counters["share_of_core_pct"] =
        100.0 * seconds(busy) / (0.025 * static_cast<double>(std::max<int64_t>(1, state.iterations())));
}

// 64 windows of 8,192 channels each (480 x 320 pixels, as cascaded in the
// main window); before each pass the window's spectrum gets the counts of
// 25 ms of acquisition at 50,000 counts per second.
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
    Clock::duration busy{};
    for (auto _ : state) {
        const int n = next + 1;
        int32_t *c = GetSubSpectrumAddress(n, 0);
        for (int k = 0; k < 1250 && c; ++k)
            ++c[channel(rng)];
        const auto t0 = Clock::now();
        passAndPaint(*windows[next]);
        const auto t1 = Clock::now();
        busy += t1 - t0;
        state.SetIterationTime(seconds(t1 - t0));
        next = (next + 1) % kWindows;
    }
    // One pass per 25 ms tick: the busy share of the period is the share of one core.
    state.counters["share_of_core_pct"] =
        100.0 * seconds(busy) / (0.025 * static_cast<double>(state.iterations()));
}

BENCHMARK(Redraw)
    ->ArgNames({"channels", "workload"})
    ->ArgsProduct({{16384, 1048576, 4194304}, {OneChannel, Acquiring, ScaleChange, Uniform}})
    ->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(IdleWindowPass)
    ->Arg(16384)
    ->Arg(1048576)
    ->Arg(4194304)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(Rotation)->UseManualTime()->Unit(benchmark::kMicrosecond)->MinTime(2.0);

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

int main(int argc, char **argv)
{
    quma::test::setUpInstance();
    QApplication app(argc, argv);
    const int rc = quma::bench::runBenchmarks(argc, argv);
    quma::test::tearDownInstance();
    return rc;
}
