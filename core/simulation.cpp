// Spectrum simulation of device-less ports.
#include "core/simulation.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <random>
#include <thread>

#include "base/cp1252.h"
#include "base/numtext.h"
#include "base/paths.h"
#include "base/readtarget.h"
#include "base/shortstring.h"
#include "base/strings.h"
#include "core/acquisition.h"
#include "core/gate.h"
#include "core/records.h"
#include "core/roi.h"
#include "include/cardtraits.h"
#include "include/swiwords.h"
#include "platform/clock.h"

namespace core::sim {
namespace {

using base::startsWith;
using base::trim;
using base::upper;

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The time of a "REALTIME" or "LIVETIME" line: the text after the first ':'
// and the character behind it.
double timeValue(const std::string &line, double fallback)
{
    const size_t colon = line.find(':');
    const std::string text = colon + 2 <= line.size() ? trim(line.substr(colon + 2)) : "";
    double value = 0;
    return base::parseDouble(text, value) ? value : fallback;
}

} // namespace

std::optional<Template> parseTemplate(std::istream &in, std::string *reason)
{
    auto fail = [&](const char *why) -> std::optional<Template> {
        if (reason)
            *reason = why;
        return std::nullopt;
    };
    Template t;
    std::string raw;
    while (std::getline(in, raw)) {
        const std::string line = upper(raw);
        if (!line.empty() && isDigit(line[0]))
            break;
        const size_t colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        if (line.find("LENGTH") != std::string::npos) {
            int64_t length = 0;
            if (!base::parseInt(trim(line.substr(colon + 1)), length))
                length = 0;
            t.length = static_cast<int>(std::clamp<int64_t>(length, INT32_MIN, INT32_MAX));
        }
        if (startsWith(line, "REALTIME"))
            t.realTime = timeValue(line, 25.0);
        if (startsWith(line, "LIVETIME") || startsWith(line, "LIFETIME"))
            t.liveTime = timeValue(line, 0.0);
    }
    if (t.length <= 0)
        return fail("no positive LENGTH");
    // A template may describe any spectrum the library can hold.
    if (t.length > 65536)
        return fail("LENGTH beyond 65536");

    in.clear();
    in.seekg(0);
    const size_t wanted = static_cast<size_t>(t.length) + 1;
    bool inCounts = false;
    while (t.values.size() < wanted && std::getline(in, raw)) {
        const std::string line = trim(raw);
        if (!inCounts) {
            if (line.empty() || !(line[0] == ',' || isDigit(line[0])))
                continue;
            inCounts = true;
        } else if (line.empty()) {
            break;
        }
        size_t at = 0;
        while (at < line.size() && t.values.size() < wanted) {
            size_t comma = line.find(',', at);
            const std::string piece =
                trim(line.substr(at, comma == std::string::npos ? std::string::npos : comma - at));
            double value = 0;
            if (!base::parseDouble(piece, value) || !std::isfinite(value))
                return fail("a count that is no number");
            t.values.push_back(std::max(0.0, value));
            t.sum += std::max(0.0, value);
            if (comma == std::string::npos)
                break;
            at = comma + 1;
        }
    }
    t.values.resize(wanted, 0.0);
    return t;
}

CountTree::CountTree(const std::vector<double> &v) : n(v.size()), values(v), tree(v.size() + 1, 0)
{
    while (topBit * 2 <= n)
        topBit *= 2;
    for (size_t i = 1; i <= n; ++i) {
        tree[i] += values[i - 1];
        sum += values[i - 1];
        const size_t parent = i + (i & (~i + 1));
        if (parent <= n)
            tree[parent] += tree[i];
    }
}

void CountTree::add(size_t i, double delta)
{
    values[i] += delta;
    sum += delta;
    for (size_t k = i + 1; k <= n; k += k & (~k + 1))
        tree[k] += delta;
}

size_t CountTree::find(double r) const
{
    if (n == 0)
        return 0;
    // The largest position whose prefix sum stays below r; the answer is the
    // index after it.
    size_t pos = 0;
    double remaining = r;
    for (size_t step = topBit; step != 0; step >>= 1) {
        if (pos + step <= n && tree[pos + step] < remaining) {
            pos += step;
            remaining -= tree[pos];
        }
    }
    return std::min(pos, n - 1);
}

TemplateDraw::TemplateDraw(const std::vector<double> &values, uint64_t seed)
    : left_(values), rng(seed)
{
    for (double &v : left_) {
        if (!(v > 0))
            v = 0;
        nonzero += v > 0;
    }
    if (nonzero)
        build();
}

void TemplateDraw::build()
{
    const size_t n = left_.size();
    atBuild = left_;
    builtSum = 0;
    for (double v : atBuild)
        builtSum += v;
    used = 0;
    prob.assign(n, 0.0);
    alias.resize(n);
    std::vector<uint32_t> small, large;
    small.reserve(n);
    large.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        prob[i] = atBuild[i] * static_cast<double>(n) / builtSum;
        alias[i] = static_cast<uint32_t>(i);
        (prob[i] < 1.0 ? small : large).push_back(static_cast<uint32_t>(i));
    }
    while (!small.empty() && !large.empty()) {
        const uint32_t s = small.back(), l = large.back();
        small.pop_back();
        alias[s] = l;
        prob[l] -= 1.0 - prob[s];
        if (prob[l] < 1.0) {
            large.pop_back();
            small.push_back(l);
        }
    }
    // What rounding leaves over keeps its own channel.
    for (uint32_t i : large)
        prob[i] = 1.0;
    for (uint32_t i : small)
        prob[i] = atBuild[i] > 0 ? 1.0 : 0.0;
}

size_t TemplateDraw::draw()
{
    const uint64_t n = left_.size();
    for (;;) {
        const uint64_t r = rng();
        size_t i = static_cast<size_t>(((r >> 32) * n) >> 32);
        if (static_cast<double>(r & 0xFFFFFFFFu) * 0x1.0p-32 >= prob[i])
            i = alias[i];
        const double l = left_[i];
        if (!(l > 0) || (l < atBuild[i] && rng.uniform() * atBuild[i] >= l))
            continue;
        const double take = std::min(1.0, l);
        left_[i] = l - take;
        if (!(left_[i] > 0)) {
            left_[i] = 0;
            --nonzero;
        }
        used += take;
        if (2 * used >= builtSum && nonzero)
            build();
        return i;
    }
}

// ---------------------------------------------------------------------------
// The simulation thread

namespace {

struct Runner {
    std::mutex control; // start, stop and join, one at a time
    std::mutex mutex;   // the end of a run
    std::condition_variable ended;
    std::thread thread;
    std::atomic<bool> active{false};
    std::atomic<bool> stopRequest{false};
    std::atomic<bool> restartRequest{false};
    std::atomic<int> port{0};

    ~Runner() { stop(); }

    bool stopping() const { return stopRequest.load() || closeRequested(); }

    void stop()
    {
        std::lock_guard lock(control);
        stopRequest = true;
        if (thread.joinable())
            thread.join();
        stopRequest = false;
    }
};

Runner &runner()
{
    static Runner r;
    return r;
}

struct Run {
    Template templ;
    int port = 0;
};

void setTimes(int port, double elapsed, double liveRatio, double rt0, double lt0)
{
    const double live = elapsed * liveRatio;
    SetRealTime(port, port, elapsed + rt0);
    SetLiveTime(port, port, live + lt0);
    SetDeadTime(port, port, elapsed - live);
}

// The thread's work; the counts go into the channels that GetSpectrumAddress
// gives, up to the length of the layout they belong to.
void simulate(Run run)
{
    Runner &r = runner();
    platform::Clock &clock = platform::clock();
    const int port = run.port;
    int64_t startUs = clock.monotonicUs();

    while (!GetSpectrumAddress(port)) {
        if (r.stopping())
            return;
        clock.sleepMs(10);
    }

    const Template &t = run.templ;
    TemplateDraw counts(t.values,
                        std::random_device{}() ^ (uint64_t(std::random_device{}()) << 32));
    const double intervalUs = t.realTime / (t.sum + 1) * 1e6;
    const double liveRatio = t.liveTime != 0 && t.realTime != 0 ? t.liveTime / t.realTime : 1.0;

    double preset = GetPresetTime(port, port);
    double rt0 = GetRealTime(port, port);
    double lt0 = GetLiveTime(port, port);
    double runTime = t.realTime;
    if (preset != 0) {
        const int mode = GetServiceMode(port, 0);
        if (mode == 2)
            preset /= liveRatio;
        runTime = preset - rt0;
        if (runTime > t.realTime) {
            runTime = t.realTime;
            if (mode == 2)
                PresetLiveTime(port, port, runTime, 0);
            else
                PresetRealTime(port, port, runTime, 0);
        }
    }

    int64_t now = clock.monotonicUs();
    const double endUs = static_cast<double>(now) + runTime * 1e6;
    int64_t nextUpdate = now + 100000;
    double nextCount = static_cast<double>(now) + intervalUs;

    // The counts drawn since the last update, added to the shared channels
    // at each update and at the end, under the spectrum's counts lock, so
    // that a snapshot sees whole batches. The channels and their length are
    // asked for each time and written with no resize in between (the driver
    // may give the spectrum another layout on its own thread, and a shorter
    // one has its ROI cells where the counts were); counts that found no
    // channels wait for the next update. The thread handles no messages
    // here: the memory is asked for once, not waited for.
    std::vector<int32_t> drawn(t.values.size(), 0);
    auto merge = [&] {
        std::lock_guard lock(acq::countsLock(port));
        int32_t *channels = nullptr;
        int32_t length = 0;
        const bool merged = roi::writeInPlace(
            [&] {
                channels = GetSpectrumAddress(port);
                length = static_cast<int32_t>(acq::getValue(swi::SpectrumLength, port, 0));
                return channels != nullptr;
            },
            [&] {
                // A count stops at the top of its range (2^31 - 1), as the
                // driver's counts do, rather than wrap into the sign.
                const size_t n = std::min(drawn.size(), static_cast<size_t>(std::max(length, 0)));
                for (size_t k = 0; k < n; ++k)
                    if (drawn[k] != 0) {
                        std::atomic_ref<int32_t> word(channels[k]);
                        const int64_t sum =
                            int64_t{word.load(std::memory_order_relaxed)} + drawn[k];
                        word.store(static_cast<int32_t>(std::min<int64_t>(sum, INT32_MAX)),
                                   std::memory_order_relaxed);
                    }
            });
        if (merged)
            std::fill(drawn.begin(), drawn.end(), 0);
    };

    while (!counts.empty()) {
        now = clock.monotonicUs();
        if (now > nextUpdate) {
            nextUpdate = now + 100000;
            if (r.restartRequest.exchange(false)) {
                startUs = now;
                rt0 = lt0 = 0;
            }
            merge();
            setTimes(port, (now - startUs) / 1e6, liveRatio, rt0, lt0);
            if (AcquisitionStatus(port, port) == 0 || r.stopping()) {
                acq::trace("Break in sim");
                break;
            }
        }
        if (r.stopping())
            break;
        // Every count that is due by now.
        if (static_cast<double>(now) < endUs) {
            while (nextCount <= static_cast<double>(now) && !counts.empty()) {
                nextCount += intervalUs;
                ++drawn[counts.draw()];
            }
        }
        if (static_cast<double>(now) >= endUs)
            break;
        // Sleep until the next count, update or end; at most 100 ms, so that
        // a stop request is seen in time.
        const double next = std::min({nextCount, static_cast<double>(nextUpdate + 1), endUs});
        const double waitMs = std::ceil((next - static_cast<double>(now)) / 1000.0);
        clock.sleepMs(static_cast<int>(std::clamp(waitMs, 1.0, 100.0)));
    }
    if (!r.stopping())
        merge();

    if (!r.stopping() && AcquisitionStatus(port, port) == 1) {
        StartStopAcquisition(port, port, 0);
        if (TPortRecord *p = portRecord(port))
            std::atomic_ref<uint8_t>(p->SimulationDone).store(1);
    }
}

} // namespace

void start(const std::string &templateFile, int port)
{
    if (!validPort(port))
        return;
    if (!cards::has(GetCardType(port, port), cards::SimulationTemplate))
        return;
    Runner &r = runner();
    std::lock_guard lock(r.control);
    if (r.active.load())
        return;
    // Only a regular file is read (base/readtarget.h).
    const std::string file = base::resolvePath(base::fileSystemName(templateFile));
    if (std::string why; !base::isReadTarget(file, why)) {
        acq::trace("Simulation template not read: " + base::systemName(why));
        return;
    }
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return;
    std::string reason;
    std::optional<Template> t = parseTemplate(in, &reason);
    if (!t) {
        acq::trace("Simulation template not usable: " + reason);
        return;
    }
    if (GetSpectrumLength(port, port) != t->length)
        SetSpectrumLength(port, port, t->length);
    if (r.thread.joinable())
        r.thread.join();
    r.active = true;
    r.port = port;
    r.restartRequest = false;
    r.thread = std::thread([run = Run{std::move(*t), port}]() mutable {
        Runner &self = runner();
        try {
            simulate(std::move(run));
        } catch (...) {
        }
        std::lock_guard done(self.mutex);
        self.port = 0;
        self.active = false;
        self.ended.notify_all();
    });
}

void restartClock(int port, int spec)
{
    Runner &r = runner();
    const int simPort = r.port.load();
    if (r.active.load() && simPort != 0 && (port == simPort || spec == simPort))
        r.restartRequest.store(true);
}

bool running() { return runner().active.load(); }

int runningPort() { return runner().port.load(); }

void stop() { runner().stop(); }

bool waitForEnd(int timeoutMs)
{
    Runner &r = runner();
    {
        std::unique_lock lock(r.mutex);
        if (!r.ended.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                              [&] { return !r.active.load(); }))
            return false;
    }
    std::lock_guard lock(r.control);
    if (r.thread.joinable())
        r.thread.join();
    return true;
}

namespace {
// Installed at load: the acquisition exports start and restart runs here.
[[maybe_unused]] const bool hooksInstalled = [] {
    acq::simulationHooks().start = &start;
    acq::simulationHooks().restartClock = &restartClock;
    return true;
}();
} // namespace

} // namespace core::sim

using namespace core;

QUMA_EXPORT void SimulateSpectrumAcquisition(const char *TemplateFile, int32_t Spec)
{
    acq::guarded<int>(0, [&] {
        if (TSpectrumRecord *rec = acq::spectrum(Spec))
            acq::putShort(rec->SimulateName, TemplateFile ? TemplateFile : "");
        return 0;
    });
}

QUMA_EXPORT void GetSimulateSpectrumName(char *Dest, int32_t Spec)
{
    acq::guarded<int>(0, [&] {
        if (!Dest)
            return 0;
        const TSpectrumRecord *rec = validPort(Spec) ? acq::spectrum(Spec) : nullptr;
        base::copyZ(Dest, 256, rec ? acq::getShort(rec->SimulateName) : std::string());
        return 0;
    });
}

QUMA_EXPORT void StartSpectrumSimulation(const char *TemplateFile, int32_t Port)
{
    acq::guarded<int>(0, [&] {
        // The simulated ports run in the process that keeps the port table.
        if (!keepsPortTable()) {
            acq::trace("Simulation left to the first process");
            return 0;
        }
        sim::start(TemplateFile ? TemplateFile : "", Port);
        return 0;
    });
}
