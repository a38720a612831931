#include "serial/ports.h"

#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include <QCoreApplication>
#include <QThread>

#include "base/shortstring.h"
#include "include/Qumaint32.h"
#include "platform/bus.h"
#include "platform/clock.h"
#include "platform/registry.h"
#include "platform/serialdevice.h"
#include "platform/trace.h"
#include "serial/frames.h"
#include "serial/receive.h"

namespace comm {

namespace {

// The ten bytes that switch a GPS receiver to the sentences the library reads.
constexpr char kGpsInit[] = {0x10, 0x3D, 0x0B, 0x0B, 0x07, 0x07, 0x05, 0x00, 0x10, 0x03};

struct Port {
    std::mutex lock;
    PortData data;
    std::unique_ptr<platform::SerialDevice> device;
    platform::LineSettings line;
    std::thread reader;
    std::atomic<bool> stopReader{false};
};

struct Library {
    std::mutex lock; // guards the device paths
    Port ports[kPorts + 1];
    std::map<int, std::string> paths;
    std::atomic<bool> stopping{false};
    std::atomic<bool> gpsFirstData{true};

    // Counts the reads of all readers, so that waits wake when bytes came.
    std::mutex arrivedLock;
    std::condition_variable arrived;
    uint64_t arrivals = 0;

    // Scale watchdog: -9999 when no weight frame came for 5 s.
    std::mutex watchLock;
    std::condition_variable watchWake;
    std::thread watchdog;
    bool watchStop = false;
    int64_t lastWeightMs = 0;
};

Library &lib()
{
    static Library l;
    return l;
}

bool valid(int port) { return port >= 1 && port <= kPorts; }

bool readsOnArrival(int type) { return type >= kGps && type <= kFhz621 && type != kFh40g; }

void applyEffects(const ReceiveEffects &fx)
{
    for (const ReceiveEffects::Log &l : fx.logs)
        logLine(l.subject, l.text);
    if (fx.gps)
        SetGPSCoordinates(fx.gps->latitude, fx.gps->longitude, fx.gps->quality, fx.gps->northSouth,
                          fx.gps->eastWest);
    if (fx.gpsUnreadable)
        platform::SendDebugMessage("Exception");
    if (fx.weight) {
        {
            std::lock_guard<std::mutex> g(lib().watchLock);
            lib().lastWeightMs = nowMs();
        }
        SetWeight(*fx.weight);
    }
}

std::unique_ptr<platform::SerialDevice> openConfigured(int port, int deviceType,
                                                       const platform::LineSettings &line)
{
    auto dev = platform::SerialDevice::open(devicePath(port));
    // A device that does not take the line (its speed above all) is not
    // opened at another one: the open fails.
    if (!dev || !dev->configure(line))
        return nullptr;
    dev->setDtr(false);
    if (deviceType == kFh40g) {
        dev->setRts(false);
        dev->setDtr(true);
    } else if (deviceType == kBcl40) {
        dev->setRts(false);
    }
    return dev;
}

void markFailed(Port &p)
{
    std::lock_guard<std::mutex> g(p.lock);
    p.data.failed = true;
}

// The reset that a receive handler asked for, done by the reader itself
// (it cannot join its own thread): the device is closed and opened again.
bool reopenFromReader(Port &p, int port)
{
    std::lock_guard<std::mutex> g(p.lock);
    p.device.reset();
    p.device = openConfigured(port, p.data.deviceType, p.line);
    if (!p.device)
        p.data.failed = true;
    return p.device != nullptr;
}

// One per open port: waits for input and takes it into the port's tables;
// a device that hangs up or fails marks the port and ends the thread.
void readLoop(Port &p, int port)
{
    uint8_t buf[256];
    while (!p.stopReader.load()) {
        platform::SerialDevice *dev;
        int type;
        {
            std::lock_guard<std::mutex> g(p.lock);
            dev = p.device.get();
            type = p.data.deviceType;
        }
        if (dev == nullptr)
            return;
        if (!readsOnArrival(type) || lib().stopping.load()) {
            // Nothing is read: the bytes wait for a command (FH 40 G) or
            // nobody wants them; a device that goes is still noticed.
            if (dev->lost()) {
                markFailed(p);
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            continue;
        }
        const int r = dev->waitReadable(50);
        if (r < 0) {
            markFailed(p);
            return;
        }
        if (r == 0)
            continue;
        const int n = dev->read(buf, sizeof buf);
        if (n <= 0) {
            markFailed(p); // readable but nothing to read: the device went away
            return;
        }
        ReceiveEffects fx;
        bool reset = false;
        {
            std::lock_guard<std::mutex> g(p.lock);
            if (type == kGps && lib().gpsFirstData.exchange(false)) {
                // The first data of a GPS port after Start: drop what waits
                // (up to 1000 bytes) and tell the receiver what to send.
                int dropped = n;
                while (dropped < 1000) {
                    const int more = dev->read(buf, std::min<int>(sizeof buf, 1000 - dropped));
                    if (more <= 0)
                        break;
                    dropped += more;
                }
                if (!dev->write(reinterpret_cast<const uint8_t *>(kGpsInit), sizeof kGpsInit))
                    p.data.failed = true;
                p.data.line.clear();
                continue;
            }
            receiveBytes(p.data, std::string_view(reinterpret_cast<const char *>(buf), size_t(n)),
                         fx);
            if (!p.data.reply.empty()) {
                if (!dev->write(reinterpret_cast<const uint8_t *>(p.data.reply.data()),
                                int(p.data.reply.size())))
                    p.data.failed = true;
                p.data.reply.clear();
            }
            reset = std::exchange(p.data.resetWanted, false);
        }
        applyEffects(fx);
        {
            std::lock_guard<std::mutex> g(lib().arrivedLock);
            ++lib().arrivals;
        }
        lib().arrived.notify_all();
        if (reset && !reopenFromReader(p, port))
            return;
    }
}

// Stops the reader and closes the device; the port's lock is not held.
void closeDevice(Port &p)
{
    p.stopReader = true;
    if (p.reader.joinable())
        p.reader.join();
    std::lock_guard<std::mutex> g(p.lock);
    p.device.reset();
    p.stopReader = false;
}

bool openDevice(Port &p, int port)
{
    int type;
    platform::LineSettings line;
    {
        std::lock_guard<std::mutex> g(p.lock);
        type = p.data.deviceType;
        line = p.line;
    }
    auto dev = openConfigured(port, type, line);
    if (!dev)
        return false;
    {
        std::lock_guard<std::mutex> g(p.lock);
        p.device = std::move(dev);
        p.data.failed = false;
    }
    p.reader = std::thread(readLoop, std::ref(p), port);
    return true;
}

void watchScale()
{
    Library &l = lib();
    std::unique_lock<std::mutex> g(l.watchLock);
    l.lastWeightMs = nowMs();
    while (!l.watchStop) {
        l.watchWake.wait_for(g, std::chrono::milliseconds(100));
        if (l.watchStop)
            break;
        if (nowMs() - l.lastWeightMs >= 5000) {
            l.lastWeightMs = nowMs();
            g.unlock();
            SetWeight(-9999.0);
            g.lock();
        }
    }
}

void startWatchdog()
{
    Library &l = lib();
    std::lock_guard<std::mutex> g(l.watchLock);
    if (l.watchdog.joinable())
        return;
    l.watchStop = false;
    l.watchdog = std::thread(watchScale);
}

void stopWatchdog()
{
    Library &l = lib();
    {
        std::lock_guard<std::mutex> g(l.watchLock);
        l.watchStop = true;
    }
    l.watchWake.notify_all();
    if (l.watchdog.joinable())
        l.watchdog.join();
}

} // namespace

void setDevicePath(int port, const std::string &path)
{
    std::lock_guard<std::mutex> g(lib().lock);
    if (path.empty())
        lib().paths.erase(port);
    else
        lib().paths[port] = path;
}

std::string devicePath(int port)
{
    {
        std::lock_guard<std::mutex> g(lib().lock);
        auto it = lib().paths.find(port);
        if (it != lib().paths.end())
            return it->second;
    }
    platform::Registry machine(platform::Registry::Hive::LocalMachine);
    const std::string name = "COM" + std::to_string(port);
    if (auto set = machine.readString("SOFTWARE\\ostrova\\Qumacomm32\\Serial", name);
        set && !set->empty())
        return *set;
    return "/dev/ttyS" + std::to_string(port - 1);
}

void start()
{
    for (int i = 0; i <= kPorts; ++i) {
        Port &p = lib().ports[i];
        closeDevice(p);
        std::lock_guard<std::mutex> g(p.lock);
        p.data = PortData{};
    }
    lib().gpsFirstData = true;
    lib().stopping = false;
}

void stop()
{
    lib().stopping = true;
    for (int i = 1; i <= kPorts; ++i)
        closeDevice(lib().ports[i]);
    stopWatchdog();
}

namespace {

// The rates a port opens at are those of the open request's codes, each set
// exactly (28800 too); any other value leaves the line's default of 9600.
int lineRate(int baud)
{
    for (int code = 1; code <= kBaudCodes; ++code)
        if (baudOfCode(code) == baud)
            return baud;
    return 9600;
}

} // namespace

int openPort(int port, int baud, char parity, int dataBits, int stopBits, int deviceType)
{
    if (!valid(port))
        return 0;
    Port &p = lib().ports[port];
    {
        std::lock_guard<std::mutex> g(p.lock);
        if (p.device) {
            p.data.state = 0;
            lib().stopping = false;
            return 0;
        }
    }
    // A reader that ended on a lost device is joined before the port opens again.
    closeDevice(p);
    platform::SendDebugMessage("Num=" + std::to_string(port) + " Baud=" + std::to_string(baud) +
                               " Bytes=" + std::to_string(dataBits) + " Stop=" +
                               std::to_string(stopBits) + " par=" + std::string(1, parity));
    {
        std::lock_guard<std::mutex> g(p.lock);
        p.data.deviceType = deviceType;
        const char par =
            static_cast<char>(parity >= 'a' && parity <= 'z' ? parity - 'a' + 'A' : parity);
        p.line = {lineRate(baud), (par == 'E' || par == 'O') ? par : 'N', dataBits == 7 ? 7 : 8,
                  stopBits == 2 ? 2 : 1};
    }
    const int result = openDevice(p, port) ? 1 : 0;
    if (result == 1 && deviceType == kScale)
        startWatchdog();
    {
        std::lock_guard<std::mutex> g(p.lock);
        p.data.state = result;
    }
    lib().stopping = false;
    return result;
}

void closePort(int port)
{
    if (valid(port))
        closeDevice(lib().ports[port]);
}

void resetPort(int port)
{
    if (!valid(port))
        return;
    Port &p = lib().ports[port];
    {
        std::lock_guard<std::mutex> g(p.lock);
        if (!p.device)
            return;
    }
    closeDevice(p);
    if (!openDevice(p, port))
        markFailed(p);
}

bool withPort(int port, const std::function<void(PortData &)> &f)
{
    if (!valid(port))
        return false;
    Port &p = lib().ports[port];
    std::lock_guard<std::mutex> g(p.lock);
    f(p.data);
    return true;
}

int portState(int port)
{
    int state = 0;
    withPort(port, [&](PortData &d) { state = d.state; });
    return state;
}

int portError(int port)
{
    int error = 0;
    withPort(port, [&](PortData &d) { error = d.failed ? 1 : 0; });
    return error;
}

int writeBytes(int port, std::string_view bytes)
{
    if (!valid(port))
        return 0;
    Port &p = lib().ports[port];
    std::lock_guard<std::mutex> g(p.lock);
    if (p.data.state == -1 || !p.device || bytes.empty())
        return 0;
    if (!p.device->write(reinterpret_cast<const uint8_t *>(bytes.data()),
                         static_cast<int>(bytes.size()))) {
        p.data.failed = true;
        return 0;
    }
    return static_cast<int>(bytes.size());
}

void purge(int port)
{
    if (!valid(port))
        return;
    Port &p = lib().ports[port];
    std::lock_guard<std::mutex> g(p.lock);
    if (p.device && !p.device->purge())
        platform::SendDebugMessage("PurgeComm: Comm" + std::to_string(port));
}

std::string readWaiting(int port)
{
    if (!valid(port))
        return {};
    Port &p = lib().ports[port];
    std::lock_guard<std::mutex> g(p.lock);
    std::string got;
    if (!p.device)
        return got;
    uint8_t buf[256];
    for (;;) {
        const int n = p.device->read(buf, sizeof buf);
        if (n <= 0)
            break;
        got.append(reinterpret_cast<const char *>(buf), size_t(n));
    }
    return got;
}

void setOutputLine(int port, int line)
{
    if (!valid(port))
        return;
    Port &p = lib().ports[port];
    std::lock_guard<std::mutex> g(p.lock);
    if (!p.device)
        return;
    switch (line) {
    case 3:
        p.device->setRts(true);
        break;
    case 4:
        p.device->setRts(false);
        break;
    case 5:
        p.device->setDtr(true);
        break;
    case 6:
        p.device->setDtr(false);
        break;
    default:
        break;
    }
}

int64_t openRequest(uint32_t wParam, uint32_t lParam)
{
    const OpenRequest r = decodeOpen(wParam, lParam);
    withPort(r.port, [](PortData &d) { d.state = -1; });
    return openPort(r.port, baudOfCode(r.baudCode), r.parity, r.dataBits, r.stopBits, r.deviceType);
}

int64_t nowMs() { return platform::clock().monotonicMs(); }

void pumpEvents()
{
    // The sends wait on the caller's thread; on the host's main thread its
    // events go on (windows, timers, the interpreter's tick, whose P flag
    // keeps the waiting task from being stepped again).
    platform::bus().processMessages(0);
    if (QCoreApplication *app = QCoreApplication::instance();
        app && app->thread() == QThread::currentThread())
        QCoreApplication::processEvents();
}

int64_t secondsSince(int64_t startMs)
{
    // Whole seconds, rounded as the time counter's difference is.
    return (nowMs() - startMs + 500) / 1000;
}

bool waitFor(const std::function<bool()> &done, int64_t ms)
{
    // On the real clock a step ends early when a reader took bytes. On a
    // test's fake clock each step moves it by 50 ms after a real wait for the
    // instrument (25 ms in the first second of the wait, when an answer comes
    // if it comes at all, then 1 ms), so time-outs pass quickly and answers
    // still come on a loaded machine.
    platform::Clock &clock = platform::clock();
    const bool fake = dynamic_cast<platform::FakeClock *>(&clock) != nullptr;
    const int64_t start = nowMs();
    const int64_t deadline = start + ms;
    while (!done()) {
        if (nowMs() >= deadline)
            return done();
        pumpEvents();
        {
            std::unique_lock<std::mutex> g(lib().arrivedLock);
            const uint64_t seen = lib().arrivals;
            const int realMs = !fake ? 20 : nowMs() - start < 1000 ? 25 : 1;
            lib().arrived.wait_for(g, std::chrono::milliseconds(realMs),
                                   [&] { return lib().arrivals != seen; });
        }
        if (fake)
            clock.sleepMs(50);
    }
    return true;
}

void logLine(std::string_view subject, std::string_view text)
{
    base::ShortString s(subject), t(text.substr(0, base::kShortStringMax));
    WriteLogFile(s.bytes, t.bytes);
}

} // namespace comm
