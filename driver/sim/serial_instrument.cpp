#include "driver/sim/serial_instrument.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/eventfd.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>

#include "base/numtext.h"
#include "base/paths.h"
#include "base/readtarget.h"
#include "base/strings.h"
#include "driver/analog.h"
#include "driver/cardtypes.h"
#include "driver/driver.h"
#include "driver/finegain.h"
#include "driver/host.h"
#include "driver/serial/serial.h"
#include "driver/sim/frontend.h"
#include "driver/sim/simswitch.h"
#include "driver/timekeeping.h"
#include "platform/clock.h"
#include "platform/serialdevice.h"
#include "include/cardtraits.h"

namespace drv::sim {

namespace {

int64_t nowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

uint8_t bcd(int v) { return static_cast<uint8_t>(((v / 10) % 10) * 16 + v % 10); }

// The instrument's own delta coder (kept apart from the driver's, so that
// the two check each other).
std::vector<uint8_t> encode(const std::vector<uint32_t> &counts)
{
    std::vector<uint8_t> out;
    uint32_t prev = 0;
    for (uint32_t c : counts) {
        c &= 0xFFFFFF;
        const uint32_t d = (prev + 127 - c) & 0xFFFFFF;
        if (d < 255) {
            out.push_back(static_cast<uint8_t>(d));
        } else {
            out.push_back(0xFF);
            out.push_back(d & 0xFF);
            out.push_back((d >> 8) & 0xFF);
            out.push_back((d >> 16) & 0xFF);
        }
        prev = c;
    }
    return out;
}

bool isHexParameter(const std::string &name, char type)
{
    static const char *kHex[] = {"ll", "cg", "ul", "tl", "os", "wr", "fg", "ec", "cs", "ns", "ac"};
    for (const char *h : kHex)
        if (name == h)
            return true;
    return (name == "hv" || name == "ga") && type != 'E';
}

bool isBlock(const std::string &name)
{
    static const char *kBlocks[] = {"hp",    "rp",    "mb",    "mdro", "mdri",
                                    "calid", "calfi", "eprom", "mr"};
    for (const char *b : kBlocks)
        if (name == b)
            return true;
    return false;
}

std::string hex(int64_t v)
{
    char b[32];
    std::snprintf(b, sizeof b, "%llX", static_cast<unsigned long long>(static_cast<uint32_t>(v)));
    return b;
}

} // namespace

SerialInstrument::SerialInstrument(char type, GeneratorSettings settings)
    : type_(type), gen_(settings), detector_(std::move(settings))
{
    // An instrument that sets its detector's high voltage through its DAC
    // holds it at the working voltage (800 V) when it is switched on.
    const HvScale hv = hvScale(type);
    if (hv.num > 0 && type != 'E') {
        workingHvCode_ = std::clamp(static_cast<int>(kWorkingVolts * hv.den / hv.num), 1, 255);
        values_["hv"] = workingHvCode_;
    }
    // The instruments with DAC words start with their discriminators open:
    // the lower at the first step, the upper at the last. A Jostrel keeps
    // its discriminators in channels (hardware parameters 59 and 60) and
    // starts at the coarse gain a Zemx card starts with.
    if (hasQuirk(type, DacSettings)) {
        values_["ll"] = 0;
        values_["ul"] = 255;
    } else if (type == 'E') {
        blocks_["hp"][kJostrelUld] = detector_.channels - 1;
        values_["ga"] = kJostrelStartGain;
    }
    char name[256] = {};
    if (openpty(&master_, &slave_, name, nullptr, nullptr) != 0) {
        master_ = slave_ = -1;
        return;
    }
    // The slave stays open here so that the terminal keeps its settings
    // between the driver's openings.
    termios t{};
    tcgetattr(slave_, &t);
    cfmakeraw(&t);
    tcsetattr(slave_, TCSANOW, &t);
    slavePath_ = name;
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
    actual_.assign(static_cast<size_t>(gen_.settings().channels), 0);
    values_["sl"] = gen_.settings().channels;
    blocks_["mb"][62] = 0x1234;
    // A Jostrel's gain word starts at fine gain 1 over its whole spectrum.
    blocks_["hp"][31] = (type == 'E' ? gen_.settings().channels : 2048) * 64;
    lastMs_ = nowMs();
    wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    thread_ = std::thread([this] { run(); });
}

SerialInstrument::~SerialInstrument()
{
    stop_ = true;
    if (wake_ >= 0) {
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(wake_, &one, sizeof one);
    }
    if (thread_.joinable())
        thread_.join();
    saveSettings();
    if (wake_ >= 0)
        ::close(wake_);
    if (master_ >= 0)
        ::close(master_);
    if (slave_ >= 0)
        ::close(slave_);
}

std::vector<std::string> SerialInstrument::commands()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return commands_;
}

void SerialInstrument::clearCommands()
{
    std::lock_guard<std::mutex> lock(mutex_);
    commands_.clear();
}

bool SerialInstrument::waitForCommand(const std::string &line, int timeoutMs)
{
    std::unique_lock<std::mutex> lock(mutex_);
    return commandRead_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
        return std::find(commands_.begin(), commands_.end(), line) != commands_.end();
    });
}

void SerialInstrument::setSilent(bool silent)
{
    std::lock_guard<std::mutex> lock(mutex_);
    silent_ = silent;
}

void SerialInstrument::setCorruptChecksum(bool corrupt)
{
    std::lock_guard<std::mutex> lock(mutex_);
    corrupt_ = corrupt;
}

void SerialInstrument::addStored(StoredSpectrum s)
{
    std::lock_guard<std::mutex> lock(mutex_);
    sentInfo_.erase(static_cast<int64_t>(stored_.size()));
    stored_.push_back(std::move(s));
}

size_t SerialInstrument::storedCount()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return stored_.size();
}

std::vector<uint32_t> SerialInstrument::actualSpectrum()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return actual_;
}

void SerialInstrument::setActualSpectrum(std::vector<uint32_t> counts, int64_t realSeconds,
                                         int64_t liveSeconds)
{
    std::lock_guard<std::mutex> lock(mutex_);
    actual_ = std::move(counts);
    realSeconds_ = static_cast<double>(realSeconds);
    liveSeconds_ = static_cast<double>(liveSeconds);
}

namespace {
// The settings of the parameter codes that an instrument keeps while it is
// switched off: levels, conversion gain, offset, high voltage, fine gain and
// coarse gain.
constexpr const char *kKeptSettings[] = {"ll", "cg", "ul", "tl", "os", "hv", "fg", "ga"};
} // namespace

void SerialInstrument::keepSettingsIn(std::string file)
{
    std::lock_guard<std::mutex> lock(mutex_);
    settingsFile_ = std::move(file);
    // One line "<code> <value>" each; unknown codes and lines that are no
    // number are skipped. Only a regular file of a few kilobytes is read,
    // never waiting (a FIFO would hold every start).
    std::string bytes, why;
    if (!base::readReadTarget(settingsFile_, 64 * 1024, bytes, why))
        bytes.clear();
    std::istringstream in(bytes);
    std::string name, text;
    for (int lines = 0; lines < 64 && in >> name >> text; ++lines) {
        const auto kept = std::find_if(std::begin(kKeptSettings), std::end(kKeptSettings),
                                       [&](const char *k) { return name == k; });
        int64_t v = 0;
        const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
        if (kept != std::end(kKeptSettings) && ec == std::errc() &&
            end == text.data() + text.size())
            word(name) = v;
    }
}

void SerialInstrument::saveSettings()
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (settingsFile_.empty())
        return;
    std::string text;
    for (const char *k : kKeptSettings)
        text += std::string(k) + " " + std::to_string(word(k)) + "\n";
    const std::string temporary = settingsFile_ + ".new";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << text;
        if (!out.flush())
            return;
    }
    std::rename(temporary.c_str(), settingsFile_.c_str());
}

int64_t SerialInstrument::value(const std::string &name)
{
    std::lock_guard<std::mutex> lock(mutex_);
    return word(name);
}

void SerialInstrument::setValue(const std::string &name, int64_t v)
{
    std::lock_guard<std::mutex> lock(mutex_);
    word(name) = v;
}

int64_t SerialInstrument::blockValue(const std::string &block, int index)
{
    std::lock_guard<std::mutex> lock(mutex_);
    return blocks_[block][static_cast<size_t>(index & 63)];
}

void SerialInstrument::setBlockValue(const std::string &block, int index, int64_t v)
{
    std::lock_guard<std::mutex> lock(mutex_);
    blocks_[block][static_cast<size_t>(index & 63)] = v;
}

bool SerialInstrument::acquiring()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return acquiring_;
}

std::array<uint8_t, 64> SerialInstrument::receivedHeader()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return rxHeader_;
}

std::vector<uint32_t> SerialInstrument::receivedSpectrum()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return rxSpectrum_;
}

void SerialInstrument::setDoseLog(std::vector<std::string> records)
{
    std::lock_guard<std::mutex> lock(mutex_);
    doseLog_ = std::move(records);
}

void SerialInstrument::setAlarmLog(std::vector<std::string> lines)
{
    std::lock_guard<std::mutex> lock(mutex_);
    alarmLog_ = std::move(lines);
}

int64_t SerialInstrument::doseLogTimer()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return doseTimer_;
}

void SerialInstrument::setStatusBlock(std::vector<uint8_t> block)
{
    std::lock_guard<std::mutex> lock(mutex_);
    statusBlock_ = std::move(block);
}

void SerialInstrument::send(const std::string &text)
{
    sendBytes(std::vector<uint8_t>(text.begin(), text.end()));
}

void SerialInstrument::sendBytes(const std::vector<uint8_t> &bytes)
{
    size_t done = 0;
    while (done < bytes.size() && !stop_) {
        ssize_t n = ::write(master_, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
        } else {
            pollfd p{master_, POLLOUT, 0};
            ::poll(&p, 1, 5);
        }
    }
}

// An answer: the echo and the body on one line, further lines, then the
// prompt on a line of its own.
void SerialInstrument::reply(const std::string &echo, const std::string &body)
{
    std::string out = echo;
    if (!body.empty())
        out += " " + body;
    out += "\r\n OK:  ";
    send(out);
}

double SerialInstrument::hvGain()
{
    if (workingHvCode_ <= 0)
        return 1.0;
    return photomultiplierGain(static_cast<double>(std::clamp<int64_t>(values_["hv"], 0, 255)),
                               workingHvCode_);
}

// The amplifier's gain relative to the one the instrument starts with (code
// 0): the value that the gain code "ga" selects, from the four-step table of
// the Velkrin and the Trovenik or the Quelta's table of the I card (whose
// sign is the input polarity). A code beyond the table holds its end.
double SerialInstrument::coarseGain()
{
    const int64_t code = values_["ga"];
    if (hasQuirk(type_, FourGains))
        return analog::serialGainOfCode(static_cast<int>(std::clamp<int64_t>(code, 0, 3))) /
               static_cast<double>(analog::serialGainOfCode(0));
    if (hasQuirk(type_, IsaAnalogue))
        return std::abs(analog::isaGainOfCode(static_cast<int>(std::clamp<int64_t>(code, -16, 15)))) /
               static_cast<double>(std::abs(analog::isaGainOfCode(0)));
    if (type_ == 'E')
        return static_cast<double>(std::abs(code)) / kJostrelStartGain;
    return 1.0;
}

// A Jostrel's fine gain, which also carries its conversion gain: in the
// older form the gain word hp 31 is the conversion range times the fine gain
// times 64, so that pulses land at fine gain x conversion range / spectrum
// length of where they land at fine gain 1 over the whole spectrum; in the
// newer form (mb 32 = 1) mb 33 holds the fine gain x 2^22. Other
// instruments have no fine gain of their own.
double SerialInstrument::fineGain()
{
    if (type_ != 'E')
        return 1.0;
    const auto &mb = blocks_["mb"];
    if (mb[32] == 1)
        return static_cast<double>(std::max<int64_t>(mb[33], 0)) / kFineGainWordScale;
    const int64_t length = std::clamp<int64_t>(values_["sl"], 16, 65536);
    return static_cast<double>(std::max<int64_t>(blocks_["hp"][31], 0)) /
           (64.0 * static_cast<double>(length));
}

// The channels the discriminators pass: level words of 0..255 on the
// instruments with DAC words, channels on a Jostrel, all elsewhere.
ChannelWindow SerialInstrument::discriminators()
{
    if (hasQuirk(type_, DacSettings))
        return levelWindow(values_["ll"], values_["ul"], detector_.channels);
    if (type_ == 'E') {
        const auto &hp = blocks_["hp"];
        return {static_cast<int>(std::clamp<int64_t>(hp[kJostrelLld], 0, 65535)),
                static_cast<int>(std::clamp<int64_t>(hp[kJostrelUld], 0, 65535))};
    }
    return {0, detector_.channels - 1};
}

// A Jostrel's level words "ll" and "ul" are its hardware parameters 59 and
// 60; the other instruments keep them as words of their own.
int64_t &SerialInstrument::word(const std::string &name)
{
    if (type_ == 'E' && (name == "ll" || name == "ul"))
        return blocks_["hp"][name == "ll" ? kJostrelLld : kJostrelUld];
    return values_[name];
}

int64_t SerialInstrument::clockMs()
{
    return processClock_ ? platform::clock().monotonicMs() : nowMs();
}

void SerialInstrument::advance()
{
    const int64_t now = clockMs();
    advanceTo(now);
    workedTo_ = std::max(workedTo_, now);
    advanced_.notify_all();
}

void SerialInstrument::advanceTo(int64_t now)
{
    int64_t dt = now - lastMs_;
    lastMs_ = now;
    if (!acquiring_ || dt <= 0 || now <= settledMs_)
        return;
    // A converter just switched on converts nothing until it has settled.
    dt = std::min(dt, now - settledMs_);
    // The instrument stops at its real-time preset, not at the end of the
    // step that passes it.
    const int64_t pr = values_["pr"], pl = values_["pl"];
    if (pr > 0)
        dt = std::clamp<int64_t>(
            std::llround((static_cast<double>(pr) - realSeconds_) * 1000), 1, dt);
    // The pulse heights follow the photomultiplier's gain and the
    // amplifier's; far below the detector's working voltage no pulse passes
    // the converter's threshold.
    const double gain = hvGain() * coarseGain() * fineGain();
    if (gain != genGain_) {
        gen_ = PulseHeightGenerator(throughFrontEnd(detector_, gain));
        genGain_ = gain;
    }
    // Nothing below the lower discriminator is converted (nor costs time);
    // what lies above the upper one is converted and then dropped.
    const ChannelWindow window = discriminators();
    gen_.setLowestProcessed(window.lowest);
    // The Velkrin's level DACs gate its converter: a pulse outside its
    // window, or beyond its range, starts no conversion. So every conversion
    // lands in the spectrum (or is lost on the line), each is counted for
    // the timer marks and costs the converter time the driver books for it.
    if (type_ == 'N')
        gen_.setHighestProcessed(window.highest);
    std::vector<uint16_t> events;
    gen_.generate(dt, events);
    if (!pulsesPass(gain))
        events.clear();
    else
        std::erase_if(events, [&](uint16_t ch) { return !window.passes(ch); });
    realSeconds_ += dt / 1000.0;
    liveSeconds_ += dt / 1000.0 * gen_.liveFraction();
    const bool stream = (type_ == 'N' || type_ == 'i') && adcMode_ == 'd';
    if (stream) {
        stream_.liveSeconds += dt / 1000.0 * gen_.liveFraction();
        std::vector<uint8_t> bytes;
        if (type_ == 'N')
            bytes = streamBytes(events, dt);
        else
            bytes = queltaStreamBytes(events, dt, gen_.liveFraction());
        stream_.bytes += static_cast<int64_t>(bytes.size());
        // Events go out without the lock: the driver may be waiting.
        mutex_.unlock();
        sendBytes(bytes);
        mutex_.lock();
    } else {
        for (uint16_t ch : events)
            if (ch < actual_.size())
                ++actual_[ch];
    }
    // Reached within the rounding of the summed steps.
    constexpr double kSecondsRounding = 1e-6;
    if ((pr > 0 && realSeconds_ >= static_cast<double>(pr) - kSecondsRounding) ||
        (pl > 0 && liveSeconds_ >= static_cast<double>(pl) - kSecondsRounding)) {
        acquiring_ = false;
        actualStop_ = wallStamp();
    }
}

// The Velkrin sends each event in two bytes, ten bits each on the line
// (8 data bits, start and stop bit), at the speed the driver set. The events
// of a step come evenly spread over it into the output buffer, which the
// line empties as fast as its speed lets it; an event that finds the buffer
// full is lost in the instrument. After every 2048 converted events the next
// event it sends carries the timer mark (bit 5 of its second byte): from the
// marks the driver learns how many events the stream did not carry.
std::vector<uint8_t> SerialInstrument::streamBytes(const std::vector<uint16_t> &events, int64_t dt)
{
    constexpr int64_t kEventsPerMark = 2048;
    constexpr double kOutputBufferBytes = 64;
    int baud = platform::terminalSpeed(slave_);
    if (baud <= 0)
        baud = 38400;
    const double lineBytes = static_cast<double>(dt) * baud / 10.0 / 1000.0;
    std::vector<uint8_t> bytes;
    if (events.empty()) {
        queuedBytes_ = std::max(0.0, queuedBytes_ - lineBytes);
        return bytes;
    }
    const double perEvent = lineBytes / static_cast<double>(events.size());
    for (uint16_t ch : events) {
        queuedBytes_ = std::max(0.0, queuedBytes_ - perEvent);
        if (++stream_.converted % kEventsPerMark == 0)
            markPending_ = true;
        if (queuedBytes_ + 2 > kOutputBufferBytes) {
            ++stream_.lost;
            continue;
        }
        queuedBytes_ += 2;
        ++stream_.sent;
        bytes.push_back(static_cast<uint8_t>(0x80 | (ch & 0x3F)));
        bytes.push_back(static_cast<uint8_t>(0xC0 | (markPending_ ? 0x20 : 0) | ((ch >> 6) & 0x1F)));
        markPending_ = false;
    }
    return bytes;
}

// The Quelta sends an event in two bytes (bits 7-12 of its channel with
// the mark bit, then bits 0-6) and its dead time in ticks: a byte with bits
// 7 and 6 set and the 6-bit dead-time counter, which counts down by one for
// every 1/201 ms of dead time. The driver takes the steps between two ticks
// modulo 64 and ignores a step above 56, so a tick goes out whenever the
// counter has moved by kTickSteps, and at the end of each step with what it
// moved since; what is left below a step is carried to the next. The bytes
// go through a 64-byte output buffer that the line empties at the speed the
// driver set (ten bits a byte). While the buffer has no room for an event
// the converter waits: the pulses that come in that time are lost and the
// time is dead time. In the rest of the time the converter is dead for its
// conversions, the generator's share. The pulses of a step come at random
// times within it.
std::vector<uint8_t> SerialInstrument::queltaStreamBytes(const std::vector<uint16_t> &events,
                                                         int64_t dt, double liveFraction)
{
    constexpr double kStepsPerMs = 201;
    constexpr int kTickSteps = 56;
    constexpr double kOutputBufferBytes = 64;
    int baud = platform::terminalSpeed(slave_);
    if (baud <= 0)
        baud = 38400;
    const double bytesPerMs = baud / 10.0 / 1000.0;
    std::vector<uint8_t> bytes;
    const auto tick = [&](int steps) {
        deadTick_ = ((deadTick_ - steps) % 64 + 64) % 64;
        bytes.push_back(static_cast<uint8_t>(0xC0 | deadTick_));
        queuedBytes_ += 1;
    };
    // `ms` pass: the line empties the buffer, and the time counts as dead
    // while the buffer has no room for an event, else by the converter's
    // dead share. A tick goes out at the moment the counter has moved by
    // kTickSteps, in the middle of the time as it comes.
    const auto pass = [&](double ms) {
        while (ms > 0) {
            const double full =
                std::clamp((queuedBytes_ - (kOutputBufferBytes - 2)) / bytesPerMs, 0.0, ms);
            const double deadShare = full > 0 ? 1.0 : 1.0 - liveFraction;
            double piece = full > 0 ? full : ms;
            if (deadShare > 0)
                piece = std::min(piece, (kTickSteps - deadSteps_) / (deadShare * kStepsPerMs));
            queuedBytes_ = std::max(0.0, queuedBytes_ - piece * bytesPerMs);
            deadSteps_ += piece * deadShare * kStepsPerMs;
            ms -= piece;
            if (deadSteps_ >= kTickSteps - 1e-9) {
                deadSteps_ = std::max(0.0, deadSteps_ - kTickSteps);
                tick(kTickSteps);
            }
        }
    };
    std::vector<double> at(events.size());
    std::uniform_real_distribution<double> within(0.0, static_cast<double>(dt));
    for (double &t : at)
        t = within(arrivals_);
    std::sort(at.begin(), at.end());
    double t = 0;
    for (size_t k = 0; k < events.size(); ++k) {
        pass(at[k] - t);
        t = at[k];
        if (queuedBytes_ + 2 > kOutputBufferBytes) {
            ++stream_.lost;
            continue;
        }
        queuedBytes_ += 2;
        ++stream_.converted;
        ++stream_.sent;
        bytes.push_back(static_cast<uint8_t>(0x80 | ((events[k] >> 7) & 0x3F)));
        bytes.push_back(static_cast<uint8_t>(events[k] & 0x7F));
    }
    pass(static_cast<double>(dt) - t);
    // The counter as it stands at the end of the step, so that the driver
    // has the dead time up to here.
    if (const int steps = static_cast<int>(deadSteps_); steps > 0) {
        deadSteps_ -= steps;
        tick(steps);
    }
    return bytes;
}

SerialInstrument::StreamCounts SerialInstrument::streamCounts()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return stream_;
}

void SerialInstrument::followProcessClock()
{
    std::lock_guard<std::mutex> lock(mutex_);
    processClock_ = true;
    lastMs_ = workedTo_ = clockMs();
}

bool SerialInstrument::waitForTime(int64_t ms, int timeoutMs)
{
    std::unique_lock<std::mutex> lock(mutex_);
    return advanced_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                              [&] { return !acquiring_ || workedTo_ >= ms; });
}

std::vector<uint8_t> SerialInstrument::headerBytes(const std::vector<uint32_t> &counts,
                                                   double real, double live,
                                                   const ClockStamp &start, const ClockStamp &stop,
                                                   const std::array<char, 12> &name, uint8_t kind)
{
    std::vector<uint8_t> h(64, 0);
    const uint32_t field = static_cast<uint32_t>(counts.size()) * 4;
    h[5] = type_ == 'E' ? static_cast<uint8_t>(field >> 16) : kind;
    h[6] = field & 0xFF;
    h[7] = (field >> 8) & 0xFF;
    auto clock = [&](const ClockStamp &c, int at) {
        h[at] = bcd(c.year % 100);
        h[at + 1] = bcd(c.month);
        h[at + 2] = bcd(c.day);
        h[at + 4] = bcd(c.hour);
        h[at + 5] = bcd(c.minute);
        h[at + 6] = bcd(c.second);
    };
    clock(start, 8);
    clock(stop, 16);
    // Tenths of seconds or whole seconds, as far as they have passed.
    const double scale = (type_ == 'E' || type_ == 'R' || type_ == 'S') ? 10 : 1;
    const auto units = [&](double seconds) {
        return static_cast<int64_t>(std::floor(seconds * scale + 1e-6));
    };
    for (int i = 0; i < 3; ++i) {
        h[24 + i] = static_cast<uint8_t>(units(real) >> (8 * i));
        h[27 + i] = static_cast<uint8_t>(units(live) >> (8 * i));
    }
    std::memcpy(&h[38], name.data(), 12);
    return h;
}

void SerialInstrument::run()
{
    std::vector<uint8_t> buffer(4096);
    bool acquiring = false;
    while (!stop_) {
        // While acquiring, the counts advance every 10 ms; otherwise the
        // instrument only waits for input (or for the end).
        pollfd p[2] = {{master_, POLLIN, 0}, {wake_, POLLIN, 0}};
        ::poll(p, wake_ >= 0 ? 2 : 1, acquiring || wake_ < 0 ? 10 : -1);
        std::unique_lock<std::mutex> lock(mutex_);
        advance();
        ssize_t n = ::read(master_, buffer.data(), buffer.size());
        for (ssize_t i = 0; i < n; ++i) {
            const uint8_t b = buffer[static_cast<size_t>(i)];
            if (binary_ != Binary::None) {
                binaryIn_.push_back(b);
                handleBinary();
                continue;
            }
            if (b == '\n')
                continue;
            if (b == '\r') {
                std::string line = lineIn_;
                lineIn_.clear();
                commands_.push_back(line);
                commandRead_.notify_all();
                if (!silent_ && !muted())
                    handleLine(line);
                continue;
            }
            lineIn_.push_back(static_cast<char>(b));
        }
        acquiring = acquiring_;
    }
}

void SerialInstrument::handleBinary()
{
    if (binary_ == Binary::Header && binaryIn_.size() == 64) {
        std::copy(binaryIn_.begin(), binaryIn_.end(), rxHeader_.begin());
        binary_ = Binary::None;
        binaryIn_.clear();
        return;
    }
    if (binary_ == Binary::Spectrum) {
        const size_t length = (rxHeader_[6] | (rxHeader_[7] << 8)) / 4;
        // Decode what has arrived; done when every channel is there.
        std::vector<uint32_t> out;
        uint32_t prev = 0;
        size_t i = 0;
        while (out.size() < length && i < binaryIn_.size()) {
            uint32_t d = binaryIn_[i];
            if (d == 0xFF) {
                if (i + 3 >= binaryIn_.size())
                    break;
                d = binaryIn_[i + 1] | (binaryIn_[i + 2] << 8) | (binaryIn_[i + 3] << 16);
                i += 4;
            } else {
                ++i;
            }
            prev = (prev - (d - 127)) & 0xFFFFFF;
            out.push_back(prev);
        }
        if (out.size() >= length) {
            rxSpectrum_ = std::move(out);
            binary_ = Binary::None;
            binaryIn_.clear();
        }
    }
}

void SerialInstrument::handleLine(const std::string &line)
{
    if (line.empty()) {
        send("\r\n OK:  ");
        return;
    }
    auto number = [](const std::string &s, size_t at, int base = 10) -> int64_t {
        if (at >= s.size())
            return 0;
        return std::strtoll(s.c_str() + at, nullptr, base);
    };
    // Block transfers.
    if (line == "sah" || line == "ssh" || line == "sas" || line == "sss") {
        const bool stored = line[1] == 's';
        std::vector<uint8_t> data;
        if (stored && stored_.empty()) {
            data.assign(line[2] == 'h' ? 64 : 0, 0);
        } else if (stored) {
            const StoredSpectrum &s = stored_.back();
            data = line[2] == 'h' ? headerBytes(s.counts, static_cast<double>(s.realSeconds),
                                                static_cast<double>(s.liveSeconds), s.start,
                                                s.stop, s.name, s.kind)
                                  : encode(s.counts);
        } else {
            // A running measurement has its stop clock at now.
            const ClockStamp stop = acquiring_ ? wallStamp() : actualStop_;
            std::array<char, 12> name{};
            std::memcpy(name.data(), "ACTUAL.SPC", 10);
            const std::vector<uint32_t> counts =
                traceMode_ != 1 && acquiring_ ? traceCounts() : actual_;
            data = line[2] == 'h' ? headerBytes(counts, realSeconds_, liveSeconds_, actualStart_,
                                                stop, name, 0)
                                  : encode(counts);
        }
        uint8_t sum = 0;
        for (uint8_t b : data)
            sum = static_cast<uint8_t>(sum + b);
        lastChecksum_ = sum;
        pendingPop_ = stored && line[2] == 's' && type_ == 'F' && !stored_.empty();
        std::vector<uint8_t> out(line.begin(), line.end());
        out.insert(out.end(), data.begin(), data.end());
        for (char c : std::string("\r\n OK:  "))
            out.push_back(static_cast<uint8_t>(c));
        mutex_.unlock();
        sendBytes(out);
        mutex_.lock();
        return;
    }
    if (line == "rah" || line == "ras") {
        binary_ = line == "rah" ? Binary::Header : Binary::Spectrum;
        binaryIn_.clear();
        return;
    }
    if (line == "?sx") {
        std::vector<uint8_t> out(line.begin(), line.end());
        std::vector<uint8_t> block = statusBlock_;
        block.resize(96, 0);
        out.insert(out.end(), block.begin(), block.end());
        for (char c : std::string("\r\n OK:  "))
            out.push_back(static_cast<uint8_t>(c));
        sendBytes(out);
        return;
    }
    if (line == "pha" || line == "raw" || line == "!amod 0")
        traceMode_ = line == "pha" ? 1 : line == "raw" ? 24 : 25;
    if (line == "^sw" || line == "!ou0" || line == "!ou1" || line[0] == '#' || line == "pha" ||
        line == "raw" || line == "reset" || line == "!sup" || line == "!lup" || line == "bsl") {
        reply(line, "");
        return;
    }
    if (line.rfind("adc", 0) == 0) {
        const std::string what = line.substr(3);
        if (what == "on") {
            const int64_t now = clockMs();
            if (!acquiring_) {
                if (realSeconds_ == 0)
                    actualStart_ = wallStamp();
                // A new run of the converter: the Velkrin's and the
                // Quelta's settle for a second (the driver waits for it),
                // and the stream counts its events from nothing.
                settledMs_ = now + (type_ == 'N' || type_ == 'i' ? 1000 : 0);
                stream_ = {};
                deadSteps_ = 0;
                markPending_ = false;
                queuedBytes_ = 0;
            }
            acquiring_ = true;
            lastMs_ = now;
        } else if (what == "off") {
            if (acquiring_)
                actualStop_ = wallStamp();
            acquiring_ = false;
        } else if (what == "d" || what == "s" || what == "m") {
            adcMode_ = what[0];
        }
        reply(line, "");
        return;
    }
    if (line == "spc") {
        std::fill(actual_.begin(), actual_.end(), 0u);
        realSeconds_ = liveSeconds_ = 0;
        actualStart_ = actualStop_ = ClockStamp{};
        reply(line, "");
        return;
    }
    if (line == "spr") {
        if (!stored_.empty())
            stored_.pop_back();
        reply(line, "");
        return;
    }
    if (line == "ser") {
        reply(line, "12-3456");
        return;
    }
    if (line == "hvst") {
        reply(line, std::to_string(values_["hvst"]));
        return;
    }
    if (type_ == 'F' && handleTrovenikLog(line))
        return;
    // Handheld information commands: "sif n", "ssa n", "ssn n", "snc n", "sub".
    if (line.size() >= 3 &&
        (line.rfind("sif", 0) == 0 || line.rfind("ssa", 0) == 0 || line.rfind("ssn", 0) == 0 ||
         line.rfind("snc", 0) == 0 || line.rfind("sub", 0) == 0)) {
        const std::string cmd = line.substr(0, 3);
        if (cmd == "sub") {
            if (line.size() > 3)
                values_["sub"] = number(line, 4);
            reply(line, line.size() > 3 ? "" : std::to_string(values_["sub"]));
            return;
        }
        const int64_t n = number(line, 4);
        const StoredSpectrum *found = nullptr;
        if (n >= 0 && n < static_cast<int64_t>(stored_.size()))
            found = &stored_[static_cast<size_t>(n)];
        else if (auto it = sentInfo_.find(n); it != sentInfo_.end())
            found = &it->second;
        if (!found) {
            send(line + "\r\nERROR: unknown command\r\n OK:  ");
            return;
        }
        const StoredSpectrum &s = *found;
        std::string out;
        if (cmd == "sif" || cmd == "ssa") {
            out = line + "\r\n";
            for (const std::string &l : cmd == "sif" ? s.info : s.nuclides)
                out += l + "\r\n";
        } else if (cmd == "ssn") {
            out = line + " Library " + s.library + "\r\n";
        } else {
            out = line + " " + s.neutrons + "\r\n";
        }
        send(out + " OK:  ");
        return;
    }
    // Clock: "?st", "?ms", "?md" and their settings.
    if (line == "?st" || line == "?ms" || line == "?md") {
        const std::string key = line.substr(1);
        auto it = values_.find("clock" + key);
        char text[40];
        const int64_t packed = it == values_.end() ? 0 : it->second;
        std::snprintf(text, sizeof text, "%02d:%02d:%02d:00:%02d:%02d:%02d:00",
                      static_cast<int>(packed / 10000000000LL % 100),
                      static_cast<int>(packed / 100000000 % 100),
                      static_cast<int>(packed / 1000000 % 100),
                      static_cast<int>(packed / 10000 % 100), static_cast<int>(packed / 100 % 100),
                      static_cast<int>(packed % 100));
        reply(line, text);
        return;
    }
    if (line.size() > 3 &&
        (line.rfind("!st", 0) == 0 || line.rfind("!ms", 0) == 0 || line.rfind("!md", 0) == 0)) {
        int y = 0, mo = 0, d = 0, x = 0, h = 0, mi = 0, s = 0, hs = 0;
        if (std::sscanf(line.c_str() + 3, "%d:%d:%d:%d:%d:%d:%d:%d", &y, &mo, &d, &x, &h, &mi, &s,
                        &hs) == 8)
            values_["clock" + line.substr(1, 2)] =
                ((((static_cast<int64_t>(y) * 100 + mo) * 100 + d) * 100 + h) * 100 + mi) * 100 + s;
        reply(line, "");
        return;
    }
    if (line == "?oc") {
        char text[32];
        std::snprintf(text, sizeof text, "%012llX", static_cast<unsigned long long>(values_["oc"]));
        reply(line, text);
        return;
    }
    if (line == "?sr") {
        reply(line, hex(values_["sr"]));
        return;
    }
    if (line[0] != '?' && line[0] != '!') {
        send(line + "\r\nERROR: unknown command\r\n OK:  ");
        return;
    }
    // "?name [index]" and "!name value" / "!name index value".
    size_t end = 1;
    while (end < line.size() && std::isalpha(static_cast<unsigned char>(line[end])))
        ++end;
    const std::string name = line.substr(1, end - 1);
    const bool query = line[0] == '?';
    if (isBlock(name)) {
        const int index = static_cast<int>(number(line, end)) & 63;
        auto &block = blocks_[name];
        if (query) {
            reply(line, hex(block[static_cast<size_t>(index)]));
        } else {
            size_t at = line.find(' ', end + 1);
            block[static_cast<size_t>(index)] =
                at == std::string::npos ? 0 : number(line, at + 1, 16);
            reply(line, "");
        }
        return;
    }
    if (query) {
        int64_t v = word(name);
        if (name == "ns")
            v = static_cast<int64_t>(stored_.size());
        else if (name == "ac")
            v = acquiring_ ? 1 : 0;
        else if (name == "cs") {
            v = corrupt_ ? static_cast<uint8_t>(lastChecksum_ + 1) : lastChecksum_;
            if (pendingPop_ && !corrupt_) {
                // A Trovenik lets go of a stored spectrum once it was sent
                // whole; what it reported about it stays readable by its
                // number until another spectrum is stored there.
                StoredSpectrum &top = stored_.back();
                top.counts.clear();
                sentInfo_[static_cast<int64_t>(stored_.size()) - 1] = std::move(top);
                stored_.pop_back();
            }
            pendingPop_ = false;
        } else if (name == "hvsd") {
            reply(line, v > 0 ? "pos" : v < 0 ? "neg" : "off");
            return;
        } else if (name == "mbl" || name == "bbl") {
            char text[16];
            base::cSnprintf(text, sizeof text, "%.2f", v == 0 ? 7.2 : v / 100.0);
            reply(line, text);
            return;
        }
        reply(line, isHexParameter(name, type_) ? hex(v) : std::to_string(v));
        return;
    }
    std::string arg = line.substr(end);
    while (!arg.empty() && arg.front() == ' ')
        arg.erase(arg.begin());
    if (name == "hvsd")
        values_[name] = arg == "pos" ? 1 : arg == "neg" ? -1 : 0;
    else if (name == "cs")
        lastChecksum_ = 0;
    else
        word(name) = std::strtoll(arg.c_str(), nullptr, 10);
    reply(line, "");
}

// The Trovenik's log commands and its erase command. A list answers its
// echo, the records from high down to low (those that exist), then the
// prompt; an empty alarm log answers its end line "=====" alone.
bool SerialInstrument::handleTrovenikLog(const std::string &line)
{
    if (line == "!es") {
        stored_.clear();
        sentInfo_.clear();
        reply(line, "");
        return true;
    }
    if (line == "alg") {
        std::string out = line + "\r\n";
        for (const std::string &l : alarmLog_)
            out += l + "\r\n";
        if (alarmLog_.empty())
            out += "=====\r\n";
        send(out + " OK:  ");
        return true;
    }
    if (line.rfind("dlog", 0) != 0)
        return false;
    const int64_t count = static_cast<int64_t>(doseLog_.size());
    long long high = 0, low = 0, seconds = 0;
    char rest = 0;
    std::string records;
    auto list = [&](int64_t from, int64_t to) {
        for (int64_t k = std::min(from, count); k >= std::max<int64_t>(to, 1); --k)
            records += doseLog_[static_cast<size_t>(k - 1)] + "\r\n";
    };
    if (line == "dlog timer") {
        reply(line, std::to_string(doseTimer_) + " s");
    } else if (std::sscanf(line.c_str(), "dlog timer %lld%c", &seconds, &rest) == 1) {
        doseTimer_ = seconds;
        reply(line, "");
    } else if (line == "dlog count") {
        reply(line, std::to_string(count));
    } else if (line == "dlog all") {
        list(count, 1);
        send(line + "\r\n" + records + " OK:  ");
    } else if (std::sscanf(line.c_str(), "dlog list %lld %lld%c", &high, &low, &rest) == 2) {
        list(high, low);
        send(line + "\r\n" + records + " OK:  ");
    } else {
        send(line + "\r\nERROR: unknown command\r\n OK:  ");
    }
    return true;
}

// The trace of the trace modes (raw data: both decays; window: the
// pulser's or the detector's decay less its pole-zero word), of the length
// "!sl" set, on the offset hp 32, as 24-bit words.
std::vector<uint32_t> SerialInstrument::traceCounts()
{
    const auto &hp = blocks_["hp"];
    const int64_t length = std::clamp<int64_t>(values_["sl"], 16, 65536);
    const double baseline = static_cast<double>(hp[32]);
    const bool pulser = hp[8] != 0;
    const std::vector<int32_t> t =
        traceMode_ == 24
            ? rawTrace(decay_, length, baseline, traceSeed_)
            : windowTrace(decay_, length, pulser, hp[pulser ? 17 : 21], baseline, traceSeed_);
    std::vector<uint32_t> counts(t.size());
    for (size_t k = 0; k < t.size(); ++k)
        counts[k] = static_cast<uint32_t>(t[k]) & 0xFFFFFF;
    return counts;
}

void SerialInstrument::muteAfter(int lines, int count)
{
    std::lock_guard<std::mutex> lock(mutex_);
    muteFrom_ = lines;
    muteCount_ = count;
}

// Counts a received line; true while a scheduled silence swallows it.
bool SerialInstrument::muted()
{
    if (muteCount_ <= 0)
        return false;
    if (muteFrom_ > 0) {
        --muteFrom_;
        return false;
    }
    --muteCount_;
    return true;
}

void SerialInstrument::setDecayShape(DecayShape shape)
{
    std::lock_guard<std::mutex> lock(mutex_);
    decay_ = shape;
}

namespace {

ClockStamp clockAt(int year, int month, int day, int64_t secondOfDay)
{
    ClockStamp c;
    c.year = year;
    c.month = static_cast<uint8_t>(month);
    c.day = static_cast<uint8_t>(day);
    c.hour = static_cast<uint8_t>(secondOfDay / 3600 % 24);
    c.minute = static_cast<uint8_t>(secondOfDay / 60 % 60);
    c.second = static_cast<uint8_t>(secondOfDay % 60);
    return c;
}

// The instrument's identification line for a source ("Cs137" gives
// "Cs-137 Industrial"): the element, a hyphen, the mass number and the
// category of the instrument's library.
std::string identificationLine(const std::string &source)
{
    std::string element, mass;
    for (char c : source)
        if (std::isdigit(static_cast<unsigned char>(c)))
            mass += c;
        else if (std::isalpha(static_cast<unsigned char>(c)))
            element += element.empty() ? base::upper(c) : base::lower(c);
    const std::string name = element + "-" + mass;
    if (name == "K-40" || name == "Ra-226" || name == "Th-232")
        return name + " NORM";
    if (name == "I-131" || name == "Tc-99")
        return name + " Medical";
    return name + " Industrial";
}

std::string hexLine(int id, uint32_t value)
{
    char text[32];
    std::snprintf(text, sizeof text, "#%d %X", id, value);
    return text;
}

} // namespace

StoredSpectrum simulatedStoredSpectrum(int index, const GeneratorSettings &settings,
                                       const std::vector<std::string> &sources)
{
    StoredSpectrum s;
    GeneratorSettings g = settings;
    g.seed = settings.seed * 31u + static_cast<uint64_t>(index) + 1u;
    const std::string source =
        sources.empty() ? std::string() : sources[static_cast<size_t>(index) % sources.size()];
    if (!source.empty())
        g.lines = nuclideLines(source);
    PulseHeightGenerator gen(g);
    s.realSeconds = 10 + 5 * index;
    s.liveSeconds = static_cast<int64_t>(static_cast<double>(s.realSeconds) * gen.liveFraction());
    std::vector<uint16_t> events;
    gen.generate(s.realSeconds * 1000, events);
    s.counts.assign(static_cast<size_t>(g.channels), 0);
    for (uint16_t ch : events)
        if (ch < s.counts.size())
            ++s.counts[ch];
    // Measured on consecutive days at 9:00 and some minutes.
    const int day = 10 + index % 18;
    const int64_t begin = 9 * 3600 + 60 * index;
    s.start = clockAt(2024, 3, day, begin);
    s.stop = clockAt(2024, 3, day, begin + s.realSeconds);
    // The instrument names its files FIELD and a number; a renamed one
    // keeps a name of its own.
    char name[16];
    std::snprintf(name, sizeof name, index == 1 ? "SURVEY%02d.SPC" : "FIELD%03d.SPC", index);
    std::memcpy(s.name.data(), name, 12);
    const uint32_t date = static_cast<uint32_t>(bcd(day) << 16 | 0x03 << 8 | 0x24);
    s.info = {hexLine(2, 0x01020300), hexLine(3, 0x02000000),
              hexLine(17, 1),         hexLine(18, 51),
              hexLine(19, 51),        hexLine(20, 0),
              hexLine(21, 5),         hexLine(22, 1),
              hexLine(23, 1),         hexLine(50, date),
              hexLine(51, 0x083000),  hexLine(53, 1000),
              hexLine(60, date),      hexLine(61, 0x084500),
              hexLine(62, 0),         hexLine(63, 2000),
              hexLine(67, 710),       hexLine(68, 300150),
              hexLine(70, 1),         hexLine(71, 0),
              hexLine(77, 1000),      hexLine(97, 301000),
              hexLine(106, 8150),     hexLine(107, 3600 + 60 * static_cast<uint32_t>(index)),
              hexLine(113, 95),       hexLine(114, 120)};
    if (!source.empty())
        s.nuclides = {identificationLine(source)};
    else
        s.nuclides = index % 2 == 0 ? std::vector<std::string>{"Cs-137 Industrial"}
                                    : std::vector<std::string>{"K-40 NORM", "Ra-226 NORM"};
    s.library = "Standard";
    s.neutrons = std::to_string(index % 3);
    return s;
}

std::vector<std::string> simulatedDoseLog(int count)
{
    std::vector<std::string> records;
    // 31.01.2024 12:00:00 as seconds of a 31-day January, going back a
    // minute a record.
    const int64_t newest = 30 * 86400 + 12 * 3600;
    for (int k = 1; k <= count; ++k) {
        int64_t t = newest - 60 * static_cast<int64_t>(k - 1);
        if (t < 0)
            t = 0;
        const int day = static_cast<int>(t / 86400) + 1;
        const ClockStamp c = clockAt(2024, 1, day, t % 86400);
        char text[80];
        base::cSnprintf(text, sizeof text, "%5d %02d.%02d.%04d %02d:%02d:%02d %7.3f %5d", k, c.day,
                        c.month, c.year, c.hour, c.minute, c.second, 0.080 + 0.005 * (k % 7),
                        k % 3);
        records.push_back(text);
    }
    return records;
}

std::vector<std::string> simulatedAlarmLog(int count)
{
    std::vector<std::string> lines;
    for (int k = 0; k < count; ++k) {
        char text[80];
        base::cSnprintf(text, sizeof text, "31.01.2024 %02d:%02d:00 Gamma   Level %d %7.3f uSv/h",
                        8 + k, 5 * k, 1 + k % 3, 0.5 + 0.25 * k);
        lines.push_back(text);
    }
    return lines;
}

namespace {

std::mutex gInstrumentsMutex;
std::map<std::string, std::unique_ptr<SerialInstrument>> gInstruments;
Driver *gOwner = nullptr;

char simulatedKind(char t) { return t; }

} // namespace

SerialInstrument &addSerialInstrument(const std::string &deviceName, char type,
                                      GeneratorSettings settings)
{
    auto inst = std::make_unique<SerialInstrument>(type, std::move(settings));
    SerialInstrument &ref = *inst;
    serial::registerDevicePath(deviceName, inst->devicePath());
    std::lock_guard<std::mutex> lock(gInstrumentsMutex);
    gInstruments[deviceName] = std::move(inst);
    return ref;
}

SerialInstrument *serialInstrument(const std::string &deviceName)
{
    std::lock_guard<std::mutex> lock(gInstrumentsMutex);
    auto it = gInstruments.find(deviceName);
    return it == gInstruments.end() ? nullptr : it->second.get();
}

void removeSerialInstruments()
{
    std::map<std::string, std::unique_ptr<SerialInstrument>> old;
    {
        std::lock_guard<std::mutex> lock(gInstrumentsMutex);
        old.swap(gInstruments);
        gOwner = nullptr;
    }
    for (auto &[name, inst] : old)
        serial::registerDevicePath(name, "");
}

GeneratorSettings instrumentSettings(char type, int channels, uint64_t seed)
{
    GeneratorSettings g = generatorSettings(channels, seed);
    if (cards::has(type, cards::HandheldEnergyRange)) {
        // The driver starts every spectrum on energy range 0, and a
        // transfer labels the handheld's counts with that range's slope: it
        // measures on that scale, whatever the installation's converter does.
        g.keVPerChannel = cards::handheldEnergySlope(0, channels);
        g.offsetKeV = 0;
    }
    // The driver books the dead time of a stream by its events: the
    // instrument's converter takes the same time per event.
    if (hasQuirk(type, EventStream))
        g.deadTimeUs = kStreamEventDeadTenthsUs / 10.0;
    return g;
}

int instrumentChannels(char type)
{
    switch (type) {
    case 'S':
    case 'F':
        return 1024;
    case 'E':
    case 'i':
        return 8192;
    default:
        return 2048;
    }
}

void startSerialInstruments(Driver &d)
{
    {
        std::lock_guard<std::mutex> lock(gInstrumentsMutex);
        if (gOwner == &d)
            return;
    }
    const bool serialSim = simulated("serial");
    const bool probeSim = simulated("halvexor");
    if (!serialSim && !probeSim)
        return;
    removeSerialInstruments();
    {
        std::lock_guard<std::mutex> lock(gInstrumentsMutex);
        gOwner = &d;
    }
    for (int n = 1; n <= d.portCount(); ++n) {
        DrvPortRecord &p = *d.port(n);
        const char t = p.CardType;
        std::string name;
        if (t == 'S' && probeSim) {
            char text[32];
            std::snprintf(text, sizeof text, "WCEUSBSH%.3d", p.ComPort);
            name = text;
        } else if (serialSim && (t == 'E' || t == 'F' || t == 'N' || t == 'i' || t == 'R')) {
            const int com = d.init.shareCom ? d.init.comPort : p.ComPort;
            if (com <= 0)
                continue;
            name = "COM" + std::to_string(com);
        } else {
            continue;
        }
        if (serialInstrument(name))
            continue;
        const GeneratorSettings settings =
            instrumentSettings(t, instrumentChannels(t), static_cast<uint64_t>(n) * 104729u + 7);
        SerialInstrument &inst = addSerialInstrument(name, simulatedKind(t), settings);
        // The instrument is a device of its own: what the operator set in it
        // is there again at the next start of the program.
        inst.keepSettingsIn(base::configDir() + "SimSerial" + name + ".txt");
        if (t == 'F' || t == 'N') {
            // The top of the memory is the last spectrum measured. The
            // handheld identifier measured the simulated sources one by one.
            const char *key = t == 'F' ? "TrovenikStored" : "VelkrinStored";
            const int stored = static_cast<int>(
                std::min<uint32_t>(host::readDword("Simulation", key).value_or(0), 100));
            const std::vector<std::string> sources =
                t == 'F' ? simulatedNuclides() : std::vector<std::string>{};
            for (int k = 0; k < stored; ++k)
                inst.addStored(simulatedStoredSpectrum(k, settings, sources));
        }
        if (t == 'F') {
            const auto setting = [](const char *key, uint32_t limit) {
                return static_cast<int>(
                    std::min<uint32_t>(host::readDword("Simulation", key).value_or(0), limit));
            };
            inst.setDoseLog(simulatedDoseLog(setting("TrovenikDoseLog", 10000)));
            inst.setAlarmLog(simulatedAlarmLog(setting("TrovenikAlarms", 100)));
        }
    }
}

void stopSerialInstruments(Driver &d)
{
    {
        std::lock_guard<std::mutex> lock(gInstrumentsMutex);
        if (gOwner != &d)
            return;
    }
    removeSerialInstruments();
}

} // namespace drv::sim
