#include "driver/driver.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>

#include <QCoreApplication>
#include <QThread>
#include <QTimer>

#include "driver/cardtypes.h"
#include "driver/family.h"
#include "driver/histogram.h"
#include "driver/host.h"
#include "driver/services.h"
#include "driver/sim/install.h"
#include "driver/timekeeping.h"
#include "platform/clock.h"

namespace drv {

namespace {

Driver *gProcessDriver = nullptr;

int profileInt(const std::string &section, const std::string &name, int def)
{
    std::optional<uint32_t> v = host::readDword(section, name);
    return v ? static_cast<int32_t>(*v) : def;
}

} // namespace

Driver *processDriver() { return gProcessDriver; }
void setProcessDriver(Driver *driver) { gProcessDriver = driver; }

DeadTimeWords splitDeadTime(int64_t ticks)
{
    if (ticks < 0)
        ticks = 0;
    return {.low = static_cast<uint32_t>(ticks % 0xFFFFFF),
            .high = static_cast<uint32_t>((ticks / 0xFFFFFF) & 0xFFFFFF)};
}

int64_t joinDeadTime(DeadTimeWords words)
{
    return static_cast<int64_t>(words.high & 0xFFFFFF) * 0xFFFFFF + (words.low & 0xFFFFFF);
}

Driver::Driver() : Driver(Options{}) {}

Driver::Driver(Options options) : options_(options)
{
    sparePort.PortNumber = 0;
    spareSpec.SpecNumber = 0;
}

Driver::~Driver() { shutdown(); }

DrvPortRecord *Driver::port(int n) const
{
    if (n < 1 || n >= static_cast<int>(portSlots_.size()))
        return nullptr;
    return portSlots_[n];
}

DrvSpecRecord *Driver::spectrum(int n) const
{
    if (n < 1 || n >= static_cast<int>(specSlots_.size()))
        return nullptr;
    return specSlots_[n];
}

Family &Driver::family(const DrvPortRecord &p) const { return familyFor(p.CardType); }

int Driver::showMessageBox(const std::string &text, unsigned style, const std::string &caption)
{
    return host::messageBox(text, caption, style | host::MB_SERVICE_NOTIFICATION);
}

// Reads the machine-wide profile. A value that cannot be read keeps its
// documented default, so a missing or unreadable settings file still gives
// a working driver with its timer running.
void Driver::readSettings()
{
    int oem = profileInt("", "DeviceOEMType", 0);
    int dravik = profileInt("", "IsDravik", 0);
    settings.deviceOemType = oem != 0 ? oem : (dravik == 1 ? 3 : 1);
    settings.forceReset = profileInt("Kremp", "ForceReset", 0) == 1;
    settings.hvWatchdog = profileInt("Kremp", "HV_WD_NEW", 0) == 1;
    if (settings.forceReset || settings.hvWatchdog) {
        settings.timerPeriodMs = 25;
    } else {
        settings.timerPeriodMs = std::max(25, profileInt("", "TimerFrequency", 100));
    }
    settings.timerMode = profileInt("", "TimerMode", 2);
    settings.deadTimeCpsHigh = profileInt("", "zemxDeadTimeCPSHigh", 100);
    settings.deadTimeCpsLow = profileInt("", "zenxDeadTimeCPSLow", 80);
}

// Start-up of the library.
void Driver::start()
{
    if (started_)
        return;
    started_ = true;
    readSettings();

    // Port definitions: CONFIG\QUMAINIT.TXT below the program folder, else
    // QUMAINIT.TXT in it; names are matched without regard to case.
    std::vector<std::string> lines;
    for (const char *name : {"CONFIG/QUMAINIT.TXT", "QUMAINIT.TXT"}) {
        if (std::optional<std::string> path = host::findFile(name)) {
            if (auto read = readTxtArray(*path)) {
                lines = std::move(*read);
                if (!lines.empty())
                    break;
            }
        }
    }
    interpretInitLines(lines, init);

    sim::installSimulatedBuses(init);
    int detected = 0;
    for (Family *f : families())
        detected += f->detect(*this, init);
    if (init.lines == 0 && detected == 0)
        interpretInitLines({settings.deviceOemType == 3 ? "p=1,F,1,96" : "p=1,F,0"}, init);

    coldStart(init.probeCards, init.extraPorts, init.minPorts, init.serialPorts + detected);

    head.ticksPerSecond = 1000;
    head.status = 1;
    tickCursor_ = head.firstPort;
    pollCursor = head.firstPort;
    refreshCursor = head.firstPort;

    swiInit();
    for (Family *f : families())
        f->openLinks(*this);
    startTimer();
    ready_ = true;
}

// Creates the port and spectrum records, the spare port and spectrum, and
// shows the configuration message.
void Driver::coldStart(int cardLimit, int extraPorts, int minTotal, int serialPorts)
{
    std::array<bool, kMaxPorts + 1> answered{};
    int found = 0;
    if (cardLimit != 0) {
        int answering = 0;
        for (int n = 1; n <= kMaxPorts; ++n) {
            for (Family *f : families()) {
                if (f->probePosition(*this, n)) {
                    answered[n] = true;
                    ++answering;
                    break;
                }
            }
        }
        found = std::min(cardLimit, answering);
    }
    int count = found + extraPorts + serialPorts;
    // At least one port, so that every selection finds one.
    int total = std::clamp(std::max(minTotal, count), 1, kMaxPorts);

    configMessage = "      Q U M A  configuration \n\n";
    DrvPortRecord *prevPort = nullptr;
    DrvSpecRecord *prevSpec = nullptr;
    auto newSpec = [&](DrvPortRecord *owner, int32_t capacity) {
        auto s = std::make_unique<DrvSpecRecord>();
        s->Owner = owner;
        if (owner)
            owner->Spectrum = s.get();
        s->SpecNumber = prevSpec ? prevSpec->SpecNumber + 1 : 1;
        s->Capacity = capacity;
        if (prevSpec) {
            s->Prev = prevSpec;
            s->Next = prevSpec->Next;
            prevSpec->Next->Prev = s.get();
            prevSpec->Next = s.get();
        } else {
            head.firstSpec = s.get();
        }
        prevSpec = s.get();
        specs_.push_back(std::move(s));
        ++head.specCount;
    };
    for (int n = 1; n <= total; ++n) {
        auto p = std::make_unique<DrvPortRecord>();
        p->PortNumber = n;
        p->PhysIndex = init.ports[n].phys != 0 ? init.ports[n].phys : n;
        if (prevPort) {
            p->Prev = prevPort;
            p->Next = prevPort->Next;
            prevPort->Next->Prev = p.get();
            prevPort->Next = p.get();
        } else {
            head.firstPort = p.get();
        }
        prevPort = p.get();
        ++head.portCount;
        DrvPortRecord &port = *p;
        ports_.push_back(std::move(p));
        newSpec(&port, 64);
        setDefPar(port);
        if (!answered[n])
            port.PresenceMark = 'v';
        family(port).initCard(*this, port);

        char line[160];
        std::snprintf(line, sizeof line, " Port number %d is", n);
        configMessage += line;
        std::string own = family(port).configLine(*this, port);
        if (!own.empty()) {
            configMessage += own;
        } else if (answered[n]) {
            configMessage += "not installed \n";
        } else {
            std::snprintf(line, sizeof line, " a COM:%d device, model %s\n", port.ComPort,
                          modelText(port).c_str());
            configMessage += line;
        }
    }
    for (int n = total; n < kMaxPorts; ++n)
        newSpec(nullptr, 32);

    // The spare port and spectrum stand for "no record"; they are not counted.
    sparePort.PortNumber = 0;
    sparePort.Spectrum = &spareSpec;
    spareSpec.Owner = &sparePort;
    spareSpec.SpecNumber = 0;
    spareSpec.Capacity = 64;
    setDefPar(sparePort);
    sparePort.PresenceMark = 'v';

    configMessage += "\n\nShow this message always at program start";
    if (settings.deviceOemType == 1 && profileInt("Startmessage", "inhibit", 0) == 0) {
        int answer = host::messageBox(configMessage, "quma32wdm",
                                      host::MB_YESNO | host::MB_SERVICE_NOTIFICATION);
        if (answer == host::IDNO)
            host::writeDword("Startmessage", "inhibit", 1);
    }
}

// Port defaults.
void Driver::setDefPar(DrvPortRecord &p)
{
    if (DrvSpecRecord *s = p.Spectrum) {
        s->DwellTime = 1;
        s->AcqMode = 1;
        s->InstrumentHistogram = 0;
        s->RealTimeMs = s->LiveTimeMs = s->DeadTimeMs = 0;
        s->PresetValue = 0;
        s->RepeatsLeft = 0;
        s->sweepNumber = 0;
        s->sweepLimit = 1;
        s->sweepRepeat = 0;
    }
    p.IoBase = 0x300;
    p.Command = 0;
    p.CommandDone = p.Running = p.PresetActive = 0;
    p.PresetKind = 0;
    p.timerLast = 0;
    p.timerRemainder = 0;
    p.FillPointer = -1;
    p.ExternalGate = 0;
    p.PresetReached = 0;
    p.PollRoutine = idleRoutine;
    p.StartRoutine = standardStart;
    p.StopRoutine = standardStop;
    const int pos = p.PortNumber;
    const PortDefinition &def = (pos >= 1 && pos <= kMaxPorts) ? init.ports[pos] : PortDefinition{};
    p.CardType = def.letter ? def.letter : ' ';
    p.initByte = def.initByte;
    p.ComPort = def.phys;
    p.BaudCode = def.baud;
    p.IrLink = def.field5 == 'H' ? 1 : 0;
    p.ComHandle = -1;
    p.ErrorFlag = 0;
    p.WorkerIdle = 1;
    p.startTick = tickCount();
    family(p).setDefaults(*this, p);
}

DrvPortRecord *Driver::addPort(DrvPortRecord &after)
{
    const int k = head.portCount + 1;
    if (k > kMaxPorts || k >= static_cast<int>(specSlots_.size()) ||
        portSlots_.size() != static_cast<size_t>(k))
        return nullptr;
    DrvSpecRecord *s = specSlots_[k];
    // A spectrum without a port may serve another port as its auxiliary one.
    if (s->Owner && s->Owner->AuxSpectrum == s)
        s->Owner->AuxSpectrum = nullptr;
    auto record = std::make_unique<DrvPortRecord>();
    DrvPortRecord &p = *record;
    p.PortNumber = k;
    p.PhysIndex = init.ports[k].phys != 0 ? init.ports[k].phys : k;
    p.Prev = &after;
    p.Next = after.Next;
    after.Next->Prev = &p;
    after.Next = &p;
    p.Spectrum = s;
    s->Owner = &p;
    ports_.push_back(std::move(record));
    portSlots_.push_back(&p);
    ++head.portCount;
    setDefPar(p);
    return &p;
}

// Binds the device table, gives every owned spectrum its default size and
// lets each family prepare its ports.
void Driver::swiInit()
{
    portSlots_.assign(1, nullptr);
    specSlots_.assign(1, nullptr);
    head.ticksPerSecond = 1000;
    DrvPortRecord *p = head.firstPort;
    for (int i = 0; p && i < head.portCount; ++i, p = p->Next) {
        if (cards::has(p->CardType, cards::Unasked))
            p->CardType = p->IoBase == 0x30C ? 'T' : 'A';
        portSlots_.push_back(p);
    }
    sim::startSimulatedInstruments(*this);
    DrvSpecRecord *s = head.firstSpec;
    for (int i = 0; s && i < head.specCount; ++i, s = s->Next)
        specSlots_.push_back(s);
    head.selectedPort = head.firstPort;
    head.selectedSpec = head.firstSpec;

    int32_t previous = 4096;
    for (size_t i = 1; i < specSlots_.size(); ++i) {
        DrvSpecRecord &spec = *specSlots_[i];
        if (!spec.Owner) {
            // Spectra without a port still get their small buffer, so that a
            // command that selects one never finds no channels.
            resizeSpectrum(spec, 0, 0, spec.Capacity);
            continue;
        }
        DrvPortRecord &port = *spec.Owner;
        int32_t channels = defaultChannels(port.CardType);
        if (int32_t hv = defaultHvModuleLimit(port.CardType))
            port.HvModuleLimit = hv;
        if (int32_t own = family(port).prepareSpectrum(*this, port))
            channels = own;
        if (channels <= 0)
            channels = previous;
        previous = channels;
        if (!hasQuirk(port, SpectraOnCard))
            port.maxLength = channels;
        resizeSpectrum(spec, 0, 0, channels);
        spec.SubLength = spec.Length;
        spec.SubCount = 1;
    }
    resizeSpectrum(spareSpec, 0, 0, 8192);
    spareSpec.SubLength = spareSpec.Length;
    spareSpec.SubCount = 1;
    sparePort.CardType = 'A';
    sparePort.maxLength = 8192;

    for (size_t i = 1; i < specSlots_.size(); ++i)
        if (DrvPortRecord *owner = specSlots_[i]->Owner)
            family(*owner).afterAllocation(*this, *owner);
    orderUsbPorts();
}

void Driver::orderUsbPorts()
{
    std::vector<int> slotNumbers;
    std::vector<DrvPortRecord *> usb;
    for (int i = 1; i <= head.portCount; ++i) {
        if (hasQuirk(*portSlots_[i], UsbInstrument)) {
            slotNumbers.push_back(i);
            usb.push_back(portSlots_[i]);
        }
    }
    if (usb.size() < 2)
        return;
    std::stable_sort(usb.begin(), usb.end(), [](const DrvPortRecord *a, const DrvPortRecord *b) {
        return static_cast<int64_t>(a->SerialNumber) > static_cast<int64_t>(b->SerialNumber);
    });
    for (size_t k = 0; k < usb.size(); ++k) {
        const int slot = slotNumbers[k];
        DrvPortRecord *p = usb[k];
        DrvSpecRecord *s = specSlots_[slot];
        portSlots_[slot] = p;
        p->PortNumber = slot;
        p->Spectrum = s;
        s->Owner = p;
    }
    // The ring follows the table, so that the tick serves the ports in order.
    for (int i = 1; i <= head.portCount; ++i) {
        portSlots_[i]->Next = portSlots_[i == head.portCount ? 1 : i + 1];
        portSlots_[i]->Prev = portSlots_[i == 1 ? head.portCount : i - 1];
    }
    head.firstPort = portSlots_[1];
    head.selectedPort = head.firstPort;
    tickCursor_ = pollCursor = refreshCursor = head.firstPort;
}

void Driver::com2handler(DrvPortRecord &p)
{
    // A port command is work for the periodic tick.
    wakeTimer();
    if (hasQuirk(p, OwnPortCommands))
        return;
    switch (p.Command) {
    case 1:
        if (p.StartRoutine)
            p.StartRoutine(*this, p);
        break;
    case 2:
        if (p.StopRoutine)
            p.StopRoutine(*this, p);
        break;
    case 3:
        selectModeRoutines(*this, p);
        break;
    case 4:
    case 5:
        family(p).dwellCommand(*this, p, p.Command == 4);
        break;
    default:
        break;
    }
    p.Command = 0;
    p.CommandDone = 1;
    // A port that now wants its counters read between the ticks (a started
    // card whose dead-time counter turns over within a tick) has them read
    // from now on: the next tick may come too late for the first reading.
    const int asked = askedSampleInterval();
    if (sampleInterval_.exchange(asked) == 0 && asked > 0)
        wakeSampler();
}

int Driver::connectAuxSpectrum(DrvPortRecord &p, int s, int limit)
{
    DrvSpecRecord *spec = spectrum(s);
    if (s > limit || !spec || spec->Owner || !p.Spectrum)
        return 0;
    spec->SubMode = 0;
    resizeSpectrum(*spec, 0, 0, p.Spectrum->Length);
    spec->SubLength = spec->Length;
    spec->SubCount = 1;
    p.AuxSpectrum = spec;
    spec->Owner = &p;
    return s;
}

void Driver::disconnectAuxSpectrum(DrvPortRecord &p)
{
    if (p.AuxSpectrum)
        p.AuxSpectrum->Owner = nullptr;
    p.AuxSpectrum = nullptr;
}

// One periodic tick. The tick never waits for a command: when one holds
// the lock, or a command is nested, the tick serves nothing and the cursor
// stays on the same port for the next tick.
bool Driver::serveNextPort()
{
    if (!ready_)
        return false;
    std::unique_lock<std::recursive_timed_mutex> lock(callLock, std::try_to_lock);
    if (!lock.owns_lock() || commandInProgress)
        return false;
    DrvPortRecord *p = tickCursor_;
    if (!p)
        return false;
    family(*p).tickCheck(*this, *p);
    if (nestingCount != 0)
        return false;
    family(*p).tick(*this, *p);
    for (DrvPortRecord *q = p->Next; q && q != p; q = q->Next)
        family(*q).tickDue(*this, *q);
    // Every tick runs one step of the port poll, so that presets and times
    // of ports without their own service advance whatever instruments the
    // machine has.
    pollNextPort(*this);
    tickCursor_ = p->Next;
    return true;
}

int Driver::askedSampleInterval()
{
    int shortest = 0;
    for (int i = 1; i <= head.portCount; ++i) {
        const DrvPortRecord &p = *portSlots_[i];
        const int interval = family(p).sampleIntervalMs(p);
        if (interval > 0)
            shortest = shortest == 0 ? interval : std::min(shortest, interval);
    }
    return shortest;
}

// A driver busy with a command reads nothing now; the interval asked for
// last keeps the readings going, so that a command does not stop them until
// the next tick.
int Driver::sampleCounters()
{
    if (!ready_)
        return 0;
    std::unique_lock<std::recursive_timed_mutex> lock(callLock, std::try_to_lock);
    if (!lock.owns_lock() || commandInProgress)
        return sampleInterval_.load();
    int shortest = 0;
    for (int i = 1; i <= head.portCount; ++i) {
        DrvPortRecord &p = *portSlots_[i];
        Family &f = family(p);
        const int interval = f.sampleIntervalMs(p);
        if (interval <= 0)
            continue;
        f.sampleCounters(*this, p);
        shortest = shortest == 0 ? interval : std::min(shortest, interval);
    }
    sampleInterval_.store(shortest);
    return shortest;
}

void Driver::waitServingOthers(const DrvPortRecord &busy, int ms)
{
    const auto serve = [&] {
        for (int i = 1; i <= head.portCount; ++i) {
            DrvPortRecord &q = *portSlots_[i];
            if (&q == &busy)
                continue;
            Family &f = family(q);
            if (f.pollEveryTick(q))
                pollPort(*this, q);
            else if (f.sampleIntervalMs(q) > 0)
                f.sampleCounters(*this, q);
        }
    };
    for (int left = ms; left > 0;) {
        const int asked = askedSampleInterval();
        const int step = asked > 0 ? std::min(asked, left) : left;
        platform::clock().sleepMs(step);
        left -= step;
        serve();
    }
}

// Timer mode 1 in a host that runs an event loop: a timer of the host's
// main thread. The tick reaches the driver only while it is alive.
struct Driver::EventTimer {
    std::shared_ptr<std::atomic<Driver *>> target;
    QTimer *timer = nullptr;
    QTimer *sampler = nullptr;
    std::function<void()> sample;
};

// Under the timer's mutex, which the timer's stop takes to end the event
// loop's timers: a command may wake the sampler while the driver shuts down.
void Driver::wakeSampler()
{
    std::lock_guard<std::mutex> lock(timerMutex_);
    if (eventTimer_) {
        if (eventTimer_->sampler)
            QMetaObject::invokeMethod(eventTimer_->sampler, eventTimer_->sample,
                                      Qt::QueuedConnection);
        return;
    }
    timerSampleNow_ = true;
    timerWake_.notify_all();
}

void Driver::startTimer()
{
    if (!options_.startTimer || (settings.timerMode != 1 && settings.timerMode != 2))
        return;
    QCoreApplication *app = QCoreApplication::instance();
    if (settings.timerMode == 1 && app) {
        eventTimer_ = std::make_unique<EventTimer>();
        eventTimer_->target = std::make_shared<std::atomic<Driver *>>(this);
        auto *timer = new QTimer();
        timer->setTimerType(Qt::PreciseTimer);
        timer->setInterval(settings.timerPeriodMs);
        timer->moveToThread(app->thread());
        eventTimer_->timer = timer;
        auto target = eventTimer_->target;
        // Counters that a port wants read between the ticks (a card's
        // dead-time counter, which turns over within a few ticks' dead time)
        // are read by a second timer, at the interval their last reading
        // asked for, as the timer thread does in mode 2.
        auto *sampler = new QTimer(timer);
        sampler->setTimerType(Qt::PreciseTimer);
        const auto sample = [target, sampler] {
            Driver *d = target->load();
            const int interval = d ? d->sampleCounters() : 0;
            if (interval <= 0)
                sampler->stop();
            else if (!sampler->isActive() || sampler->interval() != interval)
                sampler->start(interval);
        };
        QObject::connect(timer, &QTimer::timeout, timer, [target, sample] {
            if (Driver *d = target->load()) {
                d->serveNextPort();
                sample();
            }
        });
        QObject::connect(sampler, &QTimer::timeout, sampler, sample);
        eventTimer_->sampler = sampler;
        eventTimer_->sample = sample;
        QMetaObject::invokeMethod(timer, [timer] { timer->start(); });
        return;
    }
    // Mode 2, and mode 1 in a host without an event loop: the timer thread.
    timerStop_ = false;
    timerThread_ = std::thread([this] { timerLoop(); });
}

// The periodic timer thread: it ticks at the set period on the monotonic
// clock, concurrently with the callers of the command entries.
void Driver::timerLoop()
{
    using clock = std::chrono::steady_clock;
    const auto period = std::chrono::milliseconds(settings.timerPeriodMs);
    auto next = clock::now() + period;
    // Counters read between the ticks: the interval the ports asked for at
    // the last reading (0: none).
    std::chrono::milliseconds sampling{0};
    auto nextSample = next;
    std::unique_lock<std::mutex> lock(timerMutex_);
    while (!timerStop_) {
        const bool sampleFirst = sampling.count() > 0 && nextSample < next;
        timerWake_.wait_until(lock, sampleFirst ? nextSample : next,
                              [this] { return timerStop_ || timerWoken_ || timerSampleNow_; });
        if (timerStop_)
            break;
        // A port asked for its counters read where none did: from now on.
        if (timerSampleNow_ && !timerWoken_) {
            timerSampleNow_ = false;
            lock.unlock();
            sampling = std::chrono::milliseconds(sampleCounters());
            lock.lock();
            nextSample = clock::now() + sampling;
            continue;
        }
        timerSampleNow_ = false;
        if (sampleFirst && !timerWoken_ && clock::now() < next) {
            lock.unlock();
            sampling = std::chrono::milliseconds(sampleCounters());
            lock.lock();
            nextSample = std::max(nextSample + sampling, clock::now());
            continue;
        }
        const bool woken = timerWoken_;
        timerWoken_ = false;
        const bool round = timerSlow_ && !woken;
        lock.unlock();
        const bool quiet = timerTick(round);
        sampling = std::chrono::milliseconds(sampleCounters());
        lock.lock();
        nextSample = clock::now() + sampling;
        timerQuietTicks_ = quiet && !timerWoken_ ? timerQuietTicks_ + 1 : 0;
        timerSlow_ = timerQuietTicks_ >= kQuietTicksBeforeSlow;
        const auto step = timerSlow_ ? period * std::max(1, head.portCount) : period;
        next += step;
        auto now = clock::now();
        if (next < now || woken)
            next = now + step; // a late tick does not make up the lost ones
    }
}

// One tick of the timer thread: the port at the tick cursor, or the whole
// ring while slowed down. True when no port runs afterwards.
bool Driver::timerTick(bool round)
{
    const int ticks = round ? std::max(1, head.portCount) : 1;
    for (int i = 0; i < ticks; ++i)
        if (!serveNextPort())
            return false; // a command holds the driver: the round goes on next time
    std::unique_lock<std::recursive_timed_mutex> lock(callLock, std::try_to_lock);
    if (!lock.owns_lock())
        return false;
    for (int i = 1; i <= head.portCount; ++i)
        if (portSlots_[i]->Running)
            return false;
    return true;
}

void Driver::wakeTimer()
{
    std::lock_guard<std::mutex> lock(timerMutex_);
    timerQuietTicks_ = 0;
    if (timerSlow_) {
        timerSlow_ = false;
        timerWoken_ = true;
        timerWake_.notify_all();
    }
}

bool Driver::timerSlowedDown() const
{
    std::lock_guard<std::mutex> lock(timerMutex_);
    return timerSlow_;
}

void Driver::stopTimer()
{
    std::unique_ptr<EventTimer> eventTimer;
    {
        std::lock_guard<std::mutex> lock(timerMutex_);
        eventTimer = std::move(eventTimer_);
    }
    if (eventTimer) {
        eventTimer->target->store(nullptr);
        QTimer *timer = eventTimer->timer;
        QCoreApplication *app = QCoreApplication::instance();
        if (app && QThread::currentThread() == timer->thread())
            delete timer;
        else if (app)
            QMetaObject::invokeMethod(timer, [timer] {
                timer->stop();
                timer->deleteLater();
            });
        // Without the application the timer no longer fires; it is left as is.
    }
    {
        std::lock_guard<std::mutex> lock(timerMutex_);
        timerStop_ = true;
    }
    timerWake_.notify_all();
    if (timerThread_.joinable())
        timerThread_.join();
}

// Shutdown: refuses further commands first, then stops the timer and
// releases every port's device.
void Driver::shutdown()
{
    if (!started_)
        return;
    ready_ = false;
    stopTimer();
    std::lock_guard<std::recursive_timed_mutex> lock(callLock);
    for (size_t i = 1; i < portSlots_.size(); ++i)
        family(*portSlots_[i]).shutdownPort(*this, *portSlots_[i]);
    sim::stopSimulatedInstruments(*this);
    started_ = false;
}

} // namespace drv
