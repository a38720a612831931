#include "driver/sim/usbsim.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <utility>

#include "driver/host.h"
#include "driver/sim/frontend.h"
#include "driver/sim/simswitch.h"

namespace drv::sim {

namespace {

constexpr int kChannels = 1024;

// The high-voltage register counts 3.2776... a volt; the detector's working
// voltage is the register the driver writes for it.
uint32_t workingHvRegister()
{
    return static_cast<uint32_t>(std::ceil(kWorkingVolts * 3.2776138970829236));
}

// Pulse-height factor of the detector and amplifier at the instrument's
// registers, relative to where a new instrument starts: the photomultiplier
// at the high-voltage register (hws 1), the amplifier's fine gain as the
// fine-gain register (hws 4) sets it, 1.3 / (f / 4096 + 0.8), against its
// start value 2047.
double frontEndGain(const std::array<uint32_t, 15> &hws)
{
    constexpr double kStartFineGain = 2047;
    const double fine = (kStartFineGain / 4096 + 0.8) / (std::min<uint32_t>(hws[4], 4095) / 4096.0 + 0.8);
    return photomultiplierGain(std::min<uint32_t>(hws[1], 4095), workingHvRegister()) * fine;
}
constexpr uint32_t kStatusNotResponding = 0xC0000011;

void putBe(uint8_t *dst, uint32_t v)
{
    dst[0] = static_cast<uint8_t>(v >> 24);
    dst[1] = static_cast<uint8_t>(v >> 16);
    dst[2] = static_cast<uint8_t>(v >> 8);
    dst[3] = static_cast<uint8_t>(v);
}

uint32_t getBe(const uint8_t *src)
{
    return uint32_t(src[0]) << 24 | uint32_t(src[1]) << 16 | uint32_t(src[2]) << 8 |
           uint32_t(src[3]);
}

int pipeOf(std::span<const uint8_t> in)
{
    if (in.size() < 4)
        return -1;
    int32_t v;
    std::memcpy(&v, in.data(), 4);
    return v;
}

} // namespace

struct SimUsbBus::Device {
    explicit Device(GeneratorSettings g) : detector(g), gen(std::move(g)) {}
    GeneratorSettings detector; // the detector's own energy scale
    PulseHeightGenerator gen;
    double genGain = 1; // front-end gain the generator was made for
    int number = 0;
    bool attached = true;
    int64_t handle = 0; // 0 when not open
    std::array<uint8_t, 5> srs{};
    std::array<uint32_t, 15> hws{};
    std::array<uint32_t, 14> prs{};
    std::array<uint8_t, 2> prefix{0x5A, 0xA5};
    std::vector<uint32_t> counts = std::vector<uint32_t>(kChannels, 0);
    int64_t realMs = 0, liveMs = 0;
    int64_t dwellStartMs = 0; // real time at the last start
    int64_t lastMs = 0;
    std::vector<uint8_t> pending; // bytes waiting on an IN pipe
    int pendingPipe = -1;
    bool stallNext = false;
    uint32_t lastStatus = 0;
    std::array<int, 4> resets{};
    bool cpuHeld = false;
    int cpuResets = 0;
    int spectrumRequests = 0;
    std::vector<uint8_t> commands;
    std::vector<uint16_t> events;

    bool running() const { return srs[4] & 1; }
};

SimUsbBus::SimUsbBus(GeneratorSettings generator) : generator_(std::move(generator))
{
    generator_.channels = kChannels;
    if (generator_.lines.empty())
        generator_.lines = parseNuclides("Cs137");
}

SimUsbBus::~SimUsbBus() = default;

void SimUsbBus::addDevice(int n, uint32_t serial, uint8_t firmwareState)
{
    std::lock_guard lock(mutex_);
    GeneratorSettings g = generator_;
    g.seed = generator_.seed * 1000003u + serial;
    auto d = std::make_unique<Device>(g);
    d->number = n;
    d->srs[1] = firmwareState;
    d->hws[0] = 4096 - 16 * 10; // noise threshold of 10 steps
    d->hws[1] = d->hws[10] = workingHvRegister();
    d->hws[2] = 10;
    d->hws[3] = 1023;
    d->hws[4] = 2047;
    d->hws[9] = serial;
    d->hws[14] = kChannels;
    d->lastMs = host::tickMs();
    devices_[n] = std::move(d);
}

SimUsbBus::Device *SimUsbBus::find(int n)
{
    auto it = devices_.find(n);
    return it == devices_.end() ? nullptr : it->second.get();
}

SimUsbBus::Device *SimUsbBus::byHandle(int64_t handle)
{
    if (handle <= 0)
        return nullptr;
    for (auto &[n, d] : devices_)
        if (d->handle == handle)
            return d.get();
    return nullptr;
}

void SimUsbBus::unplug(int n)
{
    std::lock_guard lock(mutex_);
    if (Device *d = find(n)) {
        advance(*d);
        d->attached = false;
        changed(*d);
    }
}

void SimUsbBus::plug(int n, int to)
{
    std::lock_guard lock(mutex_);
    auto it = devices_.find(n);
    if (it == devices_.end() || (to && to != n && devices_.count(to)))
        return;
    std::unique_ptr<Device> d = std::move(it->second);
    devices_.erase(it);
    // A power cycle: the instrument starts stopped and empty, with the
    // stored high voltage, and the old handle is gone.
    d->attached = true;
    d->handle = 0;
    restart(*d);
    d->number = to ? to : n;
    devices_[d->number] = std::move(d);
}

// The firmware starts again: stopped and empty, with the stored high
// voltage and its times at zero.
void SimUsbBus::restart(Device &d)
{
    d.srs[4] = 0;
    d.hws[1] = d.hws[10];
    std::fill(d.counts.begin(), d.counts.end(), 0);
    std::fill(d.prs.begin() + 4, d.prs.begin() + 9, 0);
    d.realMs = d.liveMs = d.dwellStartMs = 0;
    d.pending.clear();
    d.lastMs = host::tickMs();
}

void SimUsbBus::stallNext(int n)
{
    std::lock_guard lock(mutex_);
    if (Device *d = find(n))
        d->stallNext = true;
}

#define SIM_GET(expr, def)                                                                         \
    std::lock_guard lock(mutex_);                                                                  \
    Device *d = find(n);                                                                           \
    if (!d)                                                                                        \
        return def;                                                                                \
    advance(*d);                                                                                   \
    return expr;

bool SimUsbBus::isRunning(int n){SIM_GET(d->running(), false)} uint32_t SimUsbBus::hws(int n,
                                                                                       int w){
    SIM_GET(d->hws.at(w), 0u)} uint32_t SimUsbBus::prs(int n, int w){
    SIM_GET(d->prs.at(w), 0u)} uint8_t SimUsbBus::srs(int n, int b){
    SIM_GET(d->srs.at(b), uint8_t(0))} uint32_t SimUsbBus::channel(int n, int ch)
{
    SIM_GET(d->counts.at(ch), 0u)
}
int SimUsbBus::resets(int n, int pipe) { SIM_GET(d->resets.at(pipe), 0) }
int SimUsbBus::cpuResets(int n) { SIM_GET(d->cpuResets, 0) }
int SimUsbBus::spectrumRequests(int n) { SIM_GET(d->spectrumRequests, 0) }

#undef SIM_GET

void SimUsbBus::setSrs(int n, int b, uint8_t v)
{
    std::lock_guard lock(mutex_);
    if (Device *d = find(n)) {
        d->srs.at(b) = v;
        changed(*d);
    }
}
void SimUsbBus::setHws(int n, int w, uint32_t v)
{
    std::lock_guard lock(mutex_);
    if (Device *d = find(n)) {
        d->hws.at(w) = v;
        changed(*d);
    }
}
void SimUsbBus::setPrs(int n, int w, uint32_t v)
{
    std::lock_guard lock(mutex_);
    if (Device *d = find(n)) {
        d->prs.at(w) = v;
        if (w == 4) {
            d->realMs = int64_t(v) * 10;
            d->dwellStartMs = std::min(d->dwellStartMs, d->realMs);
        }
        if (w == 5)
            d->liveMs = int64_t(v) * 10;
        changed(*d);
    }
}
void SimUsbBus::setChannel(int n, int ch, uint32_t v)
{
    std::lock_guard lock(mutex_);
    if (Device *d = find(n)) {
        d->counts.at(ch) = v;
        changed(*d);
    }
}

int64_t SimUsbBus::countsTotal(int n)
{
    std::lock_guard lock(mutex_);
    Device *d = find(n);
    if (!d)
        return 0;
    advance(*d);
    int64_t sum = 0;
    for (uint32_t c : d->counts)
        sum += c;
    return sum;
}

std::vector<uint8_t> SimUsbBus::takeCommands(int n)
{
    std::lock_guard lock(mutex_);
    Device *d = find(n);
    return d ? std::exchange(d->commands, {}) : std::vector<uint8_t>{};
}

// Runs the instrument up to now: events while it runs, times in 10 ms
// units, and the end of a time preset or dwell.
void SimUsbBus::advance(Device &d)
{
    const int64_t now = host::tickMs();
    int64_t dt = now - d.lastMs;
    d.lastMs = now;
    // A dwell time puts the instrument in dwell mode.
    d.srs[4] = static_cast<uint8_t>(d.prs[0] ? d.srs[4] | 0x20 : d.srs[4] & ~0x20);
    if (!d.attached || !d.running() || dt <= 0)
        return;
    // A preset or the dwell ends the run exactly at its time; every start
    // begins a new dwell.
    int64_t limit = INT64_MAX;
    if (d.prs[1])
        limit = std::min(limit, int64_t(d.prs[1]) * 10 - d.realMs);
    if (d.prs[0])
        limit = std::min(limit, int64_t(d.prs[0]) * 10 - (d.realMs - d.dwellStartMs));
    bool ends = false;
    if (dt >= limit) {
        dt = std::max<int64_t>(limit, 0);
        ends = true;
    }
    d.events.clear();
    const double gain = frontEndGain(d.hws);
    if (pulsesPass(gain)) {
        if (gain != d.genGain) {
            d.gen = PulseHeightGenerator(throughFrontEnd(d.detector, gain));
            d.genGain = gain;
        }
        // Below the LLD (hws 2) no pulse is converted, nor costs time.
        d.gen.setLowestProcessed(static_cast<int>(std::min<uint32_t>(d.hws[2], kChannels)));
        d.gen.generate(dt, d.events);
    }
    // The discriminators (hws 2 and 3) pass the channels from the LLD to
    // the ULD: above the ULD a converted pulse is dropped.
    const int64_t length = std::min<int64_t>(d.hws[14], kChannels);
    for (uint16_t ch : d.events)
        if (ch < length && ch >= d.hws[2] && ch <= d.hws[3])
            ++d.counts[ch];
    int64_t dead = std::min(d.gen.takeDeadMs(), dt);
    // Sweeps: every sweep time completes a pass, counted in prs word 8
    // and in channel 0.
    if (d.prs[3]) {
        const int64_t period = int64_t(d.prs[3]) * 10;
        const auto passes = static_cast<uint32_t>((d.realMs + dt) / period - d.realMs / period);
        d.counts[0] += passes;
        d.prs[8] += passes;
    }
    d.realMs += dt;
    d.liveMs += dt - dead;
    if (d.prs[2] && d.liveMs >= int64_t(d.prs[2]) * 10) {
        d.liveMs = int64_t(d.prs[2]) * 10;
        ends = true;
    }
    d.prs[4] = static_cast<uint32_t>(d.realMs / 10);
    d.prs[5] = static_cast<uint32_t>(d.liveMs / 10);
    if (ends) {
        d.srs[4] = static_cast<uint8_t>((d.srs[4] & ~1) | 2);
    }
}

int64_t SimUsbBus::open(const std::string &name)
{
    std::lock_guard lock(mutex_);
    if (name.size() != 9 || name.compare(0, 7, "ostusb-") != 0)
        return -1;
    int n = (name[7] - '0') * 10 + (name[8] - '0');
    Device *d = find(n);
    if (!d || !d->attached || d->handle != 0)
        return -1;
    d->handle = nextHandle_++;
    return d->handle;
}

void SimUsbBus::close(int64_t handle)
{
    std::lock_guard lock(mutex_);
    if (Device *d = byHandle(handle))
        d->handle = 0;
    watchers_.erase(handle);
}

// The watcher is called under the bus lock, so that unwatch and close
// return only when no call is under way.
void SimUsbBus::changed(Device &d)
{
    if (auto it = watchers_.find(d.handle); d.handle != 0 && it != watchers_.end())
        it->second();
}

bool SimUsbBus::watch(int64_t handle, std::function<void()> watcher)
{
    std::lock_guard lock(mutex_);
    if (!byHandle(handle))
        return false;
    watchers_[handle] = std::move(watcher);
    return true;
}

void SimUsbBus::unwatch(int64_t handle)
{
    std::lock_guard lock(mutex_);
    watchers_.erase(handle);
}

bool SimUsbBus::commandOut(Device &d, std::span<const uint8_t> b)
{
    if (b.size() < 2)
        return false;
    d.commands.push_back(b[0]);
    auto words = [&](auto &block) {
        if (b.size() < 2 + 4 * block.size())
            return false;
        for (size_t i = 0; i < block.size(); ++i)
            block[i] = getBe(b.data() + 2 + 4 * i);
        return true;
    };
    auto readBack = [&](const auto &block) {
        d.pending.resize(4 * block.size());
        for (size_t i = 0; i < block.size(); ++i)
            putBe(d.pending.data() + 4 * i, block[i]);
        d.pendingPipe = usb::kPipeRegisterRead;
        return true;
    };
    switch (b[0]) {
    case 0:
        return true;
    case 1:
        d.srs[4] &= ~1;
        return true;
    case 5:
        d.srs[4] = static_cast<uint8_t>((d.srs[4] | 1) & ~2);
        d.dwellStartMs = d.realMs;
        return true;
    case 6:
        // The contents and the elapsed times (with the counters cleared
        // with them) start again from zero.
        std::fill(d.counts.begin(), d.counts.end(), 0);
        std::fill(d.prs.begin() + 4, d.prs.begin() + 9, 0);
        d.realMs = d.liveMs = d.dwellStartMs = 0;
        return true;
    case 7:
        return readBack(d.prs);
    case 8: {
        std::array<uint32_t, 14> p{};
        if (!words(p))
            return false;
        d.prs = p;
        d.realMs = int64_t(p[4]) * 10;
        d.liveMs = int64_t(p[5]) * 10;
        d.dwellStartMs = std::min(d.dwellStartMs, d.realMs);
        return true;
    }
    case 9:
        return readBack(d.hws);
    case 10: {
        std::array<uint32_t, 15> h{};
        if (!words(h))
            return false;
        const uint32_t serial = d.hws[9];
        if (b[1] == 3) {
            d.hws[4] = h[4] & 0xFFF; // fine gain only
        } else {
            const uint32_t counter = d.hws[12], offset = d.hws[13];
            d.hws = h;
            if (b[1] != 2)
                d.hws[9] = serial; // the serial changes only by its own write
            d.hws[12] = counter;
            d.hws[13] = offset;
            d.hws[14] = std::min<uint32_t>(h[14], kChannels);
            for (int i : {0, 1, 4, 10})
                d.hws[i] &= 0xFFF;
        }
        return true;
    }
    case 12:
        d.pending.assign(d.srs.begin(), d.srs.end());
        d.pendingPipe = usb::kPipeRegisterRead;
        return true;
    case 13:
        if (b.size() < 7)
            return false;
        std::copy(b.begin() + 2, b.begin() + 7, d.srs.begin());
        return true;
    default:
        return false;
    }
}

bool SimUsbBus::spectrumRequest(Device &d, std::span<const uint8_t> b)
{
    if (b.size() < 2 || (b[0] != 2 && b[0] != 3))
        return false;
    ++d.spectrumRequests;
    const size_t n = std::min<uint32_t>(d.hws[14], kChannels);
    d.pending.assign(4 * n + 256, 0);
    uint8_t *p = d.pending.data();
    for (size_t i = 0; i < n; ++i) {
        uint32_t v = d.counts[i];
        std::memcpy(p + 4 * i, &v, 4); // little-endian host
    }
    for (size_t i = 0; i < 14; ++i)
        putBe(p + 4 * n + 4 * i, d.prs[i]);
    std::copy(d.srs.begin(), d.srs.end(), p + 4 * n + 64);
    for (size_t i = 0; i < 15; ++i)
        putBe(p + 4 * n + 128 + 4 * i, d.hws[i]);
    p[4 * n + 192] = d.prefix[0];
    p[4 * n + 193] = d.prefix[1];
    d.pendingPipe = usb::kPipeSpectrumBlock;
    return true;
}

bool SimUsbBus::control(int64_t handle, uint32_t code, std::span<const uint8_t> in,
                        std::span<uint8_t> out, size_t &returned)
{
    std::lock_guard lock(mutex_);
    returned = 0;
    Device *d = byHandle(handle);
    if (!d || !d->attached)
        return false; // no device behind the handle: even the status read fails
    advance(*d);
    if (code == usb::kLastStatus) {
        if (out.size() < 4)
            return false;
        std::memcpy(out.data(), &d->lastStatus, 4);
        returned = 4;
        return true;
    }
    if (d->stallNext && code != usb::kResetPipe) {
        d->stallNext = false;
        d->lastStatus = usb::kStatusEndpointHalted;
        return false;
    }
    const int pipe = pipeOf(in);
    bool ok = false;
    switch (code) {
    case usb::kBulkOut:
        if (pipe == usb::kPipeCommand)
            ok = commandOut(*d, out);
        else if (pipe == usb::kPipeSpectrumRequest)
            ok = spectrumRequest(*d, out);
        break;
    case usb::kBulkIn:
        if (pipe == d->pendingPipe && !d->pending.empty()) {
            size_t n = std::min(out.size(), d->pending.size());
            std::memcpy(out.data(), d->pending.data(), n);
            d->pending.erase(d->pending.begin(),
                             d->pending.begin() + static_cast<std::ptrdiff_t>(n));
            returned = n;
            ok = true;
        }
        break;
    case usb::kResetPipe:
        if (pipe >= 0 && pipe < 4) {
            ++d->resets[pipe];
            ok = true;
        }
        break;
    case usb::kVendorRequest:
        // The processor's control register: 1 holds it, 0 lets it run; a
        // processor let run after a hold starts its firmware again.
        ok = in.size() >= 10;
        if (ok && in[0] == 0xA0 && (in[2] | in[3] << 8) == 0x7F92) {
            if (in[9] == 1) {
                d->cpuHeld = true;
            } else if (in[9] == 0 && d->cpuHeld) {
                d->cpuHeld = false;
                ++d->cpuResets;
                restart(*d);
            }
        }
        break;
    default:
        break;
    }
    if (!ok)
        d->lastStatus = kStatusNotResponding;
    return ok;
}

void installSimulatedUsb()
{
    if (usb::bus() || !simulated("usb"))
        return;
    static SimUsbBus simBus(generatorSettings(kChannels, 7));
    const int count = static_cast<int>(
        std::clamp<uint32_t>(host::readDword("Simulation", "UsbDevices").value_or(1), 0, 63));
    std::vector<uint32_t> serials;
    std::string list = host::readString("Simulation", "UsbSerials").value_or("");
    uint32_t v = 0;
    bool any = false;
    for (char c : list + ",") {
        if (c >= '0' && c <= '9') {
            v = v * 10 + uint32_t(c - '0');
            any = true;
        } else if (c == ',') {
            if (any)
                serials.push_back(v);
            v = 0;
            any = false;
        }
    }
    for (int i = 0; i < count; ++i)
        simBus.addDevice(i + 1, i < int(serials.size()) ? serials[i] : 12120345u + uint32_t(i));
    usb::setBus(&simBus);
}

} // namespace drv::sim
