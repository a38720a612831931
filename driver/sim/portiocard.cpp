#include "driver/sim/portiocard.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "driver/analog.h"
#include "driver/cardtypes.h"
#include "driver/host.h"
#include "driver/qumainit.h"
#include "driver/sim/frontend.h"
#include "driver/sim/simswitch.h"

namespace drv::sim {

namespace {

constexpr int kData = 0x300;
constexpr int kControl = 0x304;
constexpr int kStatus = 0x305;
constexpr int kMode = 0x307;
constexpr int kCounter0 = 0x308;
constexpr int kTimerControl = 0x30B;
constexpr int kSelectSecond = 0x30C;
constexpr int kSelect = 0x30E;

} // namespace

void SimPortIoCard::Counter::tick(int64_t n)
{
    if (n <= 0)
        return;
    if (mode == 2 || mode == 3) {
        const int64_t r = reload;
        count -= n % r;
        while (count <= 0)
            count += r;
    } else {
        count = ((count - n) % 0x10000 + 0x10000) % 0x10000;
    }
}

uint8_t SimPortIoCard::Counter::readByte()
{
    const uint16_t v = latch ? *latch : static_cast<uint16_t>(count & 0xFFFF);
    uint8_t b;
    if (access == 1) {
        b = static_cast<uint8_t>(v);
        latch.reset();
    } else if (access == 2) {
        b = static_cast<uint8_t>(v >> 8);
        latch.reset();
    } else if (!readHigh) {
        b = static_cast<uint8_t>(v);
        readHigh = true;
    } else {
        b = static_cast<uint8_t>(v >> 8);
        readHigh = false;
        latch.reset();
    }
    return b;
}

void SimPortIoCard::Counter::writeByte(uint8_t v)
{
    auto load = [this](uint32_t value) {
        reload = value == 0 ? 0x10000 : value;
        count = reload;
    };
    if (access == 1) {
        load(v);
    } else if (access == 2) {
        load(static_cast<uint32_t>(v) << 8);
    } else if (!writeHigh) {
        lowWritten = v;
        writeHigh = true;
    } else {
        load(lowWritten | static_cast<uint32_t>(v) << 8);
        writeHigh = false;
    }
}

SimPortIoCard::SimPortIoCard(int index, char letter, GeneratorSettings settings)
    : index_(index), letter_(letter), detector_(settings), gen_(std::move(settings))
{
    // The card with the analogue stage holds its detector at the working
    // voltage when the program starts (its HV module keeps the last setting).
    if (hasAnalogueStage())
        analogue_[kHvRegister] = hvRegisterOf(workingHvCode());
}

// The second kind's HV register holds the DAC code bit-reversed.
uint8_t SimPortIoCard::hvRegisterOf(int code) const
{
    uint8_t v = static_cast<uint8_t>(std::clamp(code, 0, 255));
    if (!secondKind())
        return v;
    uint8_t r = 0;
    for (int i = 0; i < 8; ++i)
        if (v & (1 << i))
            r |= static_cast<uint8_t>(0x80 >> i);
    return r;
}

int SimPortIoCard::hvCode() const
{
    const uint8_t v = analogue_[kHvRegister];
    int code = 0;
    for (int i = 0; i < 8; ++i)
        if (hvRegisterOf(1 << i) & v)
            code |= 1 << i;
    return code;
}

int SimPortIoCard::workingHvCode() const
{
    const cards::HvScale hv = hvScale(letter_);
    if (hv.num <= 0)
        return 0;
    return std::clamp(static_cast<int>(std::lround(kWorkingVolts * hv.den / hv.num)), 0, 255);
}

// The analogue stage: the high voltage (register 0) sets the
// photomultiplier's gain, the gain in register 1 the amplifier's, both
// relative to where the card starts: on the I card its gain code, on the
// second kind its gain value 0..31 (the driver starts it at 0), each 16
// steps adding the start's pulse heights once more.
// The card at 0x300 has no analogue stage and keeps its pulse heights.
double SimPortIoCard::frontEndGain() const
{
    if (!hasAnalogueStage())
        return 1.0;
    const double hv = photomultiplierGain(hvCode(), workingHvCode());
    double coarse = 1.0;
    if (secondKind()) {
        coarse = (analog::tGainValue(analogue_[1]) + 16) / 16.0;
    } else {
        const int amplifier =
            std::abs(analog::isaGainOfCode(analog::gainCodeOfRegister(analogue_[1])));
        const int initial = std::abs(analog::isaGainOfCode(analog::gainCodeOfRegister(0)));
        coarse = amplifier > 0 && initial > 0 ? double(amplifier) / initial : 1.0;
    }
    return hv * coarse;
}

bool SimPortIoCard::converterOn() const
{
    // The card with analogue registers converts all the time (control code
    // B empties its FIFO); the others convert while they were started.
    return secondKind() || startsByControlCodes() ? running_ : true;
}

void SimPortIoCard::setRate(double cps)
{
    detector_.rateCps = cps;
    GeneratorSettings s = gen_.settings();
    s.rateCps = cps;
    gen_ = PulseHeightGenerator(s);
}

void SimPortIoCard::queueEvents(const std::vector<uint16_t> &events)
{
    for (uint16_t e : events)
        if (fifo_.size() < kFifoCapacity)
            fifo_.push_back(static_cast<uint16_t>(e & 0x7FFF));
}

void SimPortIoCard::queueWords(const std::vector<uint16_t> &words)
{
    words_.insert(words_.end(), words.begin(), words.end());
}

uint16_t SimPortIoCard::counter(int n) const
{
    return static_cast<uint16_t>(counters_[static_cast<size_t>(n % 3)].count & 0xFFFF);
}

void SimPortIoCard::clearFifo() { fifo_.clear(); }

// Brings the card to the bus time: counters 0 and 1 on the bus clock, the
// generator's events of the elapsed milliseconds into the FIFO, their dead
// time into counter 2.
void SimPortIoCard::advance(int64_t busUs, int64_t nowMs)
{
    const int64_t dUs = busUs - lastBusUs_;
    lastBusUs_ = busUs;
    counters_[0].tick(dUs);
    counters_[1].tick(dUs);
    if (lastMs_ < 0)
        lastMs_ = nowMs;
    const int64_t dMs = nowMs - lastMs_;
    if (dMs <= 0)
        return;
    lastMs_ = nowMs;
    if (!converterOn())
        return;
    const double gain = frontEndGain();
    if (!pulsesPass(gain))
        return;
    if (gain != genGain_) {
        gen_ = PulseHeightGenerator(throughFrontEnd(detector_, gain));
        genGain_ = gain;
    }
    std::vector<uint16_t> events;
    gen_.generate(dMs, events);
    gen_.takeDeadMs();
    deadUs_ += static_cast<double>(dMs) * 1000.0 * (1.0 - gen_.liveFraction());
    const int64_t whole = static_cast<int64_t>(deadUs_);
    deadUs_ -= static_cast<double>(whole);
    deadUsTotal_ += whole;
    counters_[2].tick(whole * (secondKind() ? 4 : 1));
    for (uint16_t e : events) {
        if (fifo_.size() < kFifoCapacity)
            fifo_.push_back(e);
        else
            ++eventsDropped_;
    }
}

uint32_t SimPortIoCard::read(int address, int width, int64_t busUs, int64_t nowMs)
{
    advance(busUs, nowMs);
    switch (address) {
    case kData:
        if (width == 1)
            return hasAnalogue() ? analogue_[static_cast<size_t>(15 - ((control_ >> 3) & 15))]
                                 : 0xFF;
        if (!words_.empty()) {
            const uint16_t w = words_.front();
            words_.pop_front();
            return w;
        }
        if (fifo_.empty())
            return 0x8000;
        {
            const uint16_t e = fifo_.front();
            fifo_.pop_front();
            return e;
        }
    case kControl:
        return control_;
    case kStatus:
        return static_cast<uint32_t>(codeSet_ | (gate_ ? 0x10 : 0));
    case kMode:
        return mode_;
    case kCounter0:
    case kCounter0 + 1:
    case kCounter0 + 2:
        return counters_[static_cast<size_t>(address - kCounter0)].readByte();
    default:
        return 0xFF;
    }
}

void SimPortIoCard::write(int address, int width, uint32_t value, int64_t busUs, int64_t nowMs)
{
    advance(busUs, nowMs);
    const uint8_t v = static_cast<uint8_t>(value);
    switch (address) {
    case kData:
        if (width != 1 || !hasAnalogue())
            return;
        if (!secondKind() && (control_ & 0x80))
            return; // no pattern mode on the first kind
        {
            const int k = 15 - ((control_ >> 3) & 15);
            // The switch register of the first kind keeps bits 6 and 7 only.
            const uint8_t mask = !secondKind() && k == 2 ? 0xC0 : 0xFF;
            analogue_[static_cast<size_t>(k)] = static_cast<uint8_t>(v & mask);
        }
        return;
    case kControl:
        control_ = v;
        if (secondKind()) {
            const bool run = (v & 5) == 5;
            if (!run && running_)
                clearFifo();
            if (run && !running_)
                lastMs_ = nowMs;
            running_ = run;
        } else if ((v & 7) == codeB()) {
            clearFifo();
            running_ = false;
        } else if ((v & 7) == codeC() && startsByControlCodes()) {
            if (!running_)
                lastMs_ = nowMs;
            running_ = true;
        }
        return;
    case kMode:
        mode_ = v;
        return;
    case kCounter0:
    case kCounter0 + 1:
    case kCounter0 + 2:
        counters_[static_cast<size_t>(address - kCounter0)].writeByte(v);
        return;
    case kTimerControl: {
        const int sel = v >> 6;
        if (sel == 3)
            return;
        Counter &c = counters_[static_cast<size_t>(sel)];
        const int access = (v >> 4) & 3;
        if (access == 0) {
            if (!c.latch)
                c.latch = static_cast<uint16_t>(c.count & 0xFFFF);
            return;
        }
        c.access = access;
        c.mode = (v >> 1) & 7;
        c.readHigh = c.writeHigh = false;
        c.latch.reset();
        return;
    }
    default:
        return;
    }
}

SimPortIoCard &SimPortIoBus::addCard(int index, char letter, GeneratorSettings settings)
{
    cards_.push_back(std::make_unique<SimPortIoCard>(index, letter, std::move(settings)));
    return *cards_.back();
}

SimPortIoCard *SimPortIoBus::card(int index)
{
    for (auto &c : cards_)
        if (c->index() == index)
            return c.get();
    return nullptr;
}

uint32_t SimPortIoBus::access(uint32_t code, int address, uint32_t value)
{
    accesses_.fetch_add(1, std::memory_order_relaxed);
    busUs_ = std::max(busUs_ + 1, host::tickMs() * 1000);
    const int64_t nowMs = busUs_ / 1000;
    const bool read =
        code == portio::kReadByte || code == portio::kReadWord || code == portio::kReadDword;
    const int width = code == portio::kReadByte || code == portio::kWriteByte ? 1
                      : code == portio::kReadDword                            ? 4
                                                                              : 2;
    if (!read && (address == kSelect || address == kSelectSecond)) {
        // The second kind's select register also answers at 0x30C.
        selected_ = static_cast<int>(value & 0xFF);
        return value;
    }
    SimPortIoCard *c = card(selected_);
    if (!c) {
        // Nothing drives the bus: reads float high.
        return width == 1 ? 0xFF : width == 2 ? 0xFFFF : 0xFFFFFFFF;
    }
    if (read)
        return c->read(address, width, busUs_, nowMs);
    c->write(address, width, value, busUs_, nowMs);
    return value;
}

bool SimPortIoBus::control(uint32_t code, std::span<uint8_t> buffer)
{
    if (code != portio::kCommandListCode ||
        buffer.size() < static_cast<size_t>(portio::kHeaderSize))
        return false;
    if (failures_ > 0) {
        --failures_;
        return false;
    }
    const uint32_t used = portio::getU32(buffer, portio::kHdrUsed);
    const uint32_t allotted = portio::getU32(buffer, portio::kHdrAllotted);
    if (used > allotted ||
        buffer.size() < portio::kHeaderSize + static_cast<size_t>(allotted) * portio::kEntrySize)
        return false;
    for (uint32_t i = 0; i < used; ++i) {
        const size_t e = portio::kHeaderSize + static_cast<size_t>(i) * portio::kEntrySize;
        const uint32_t entryCode = portio::getU32(buffer, e + portio::kEntCode);
        const int address = static_cast<int>(portio::getU32(buffer, e + portio::kEntPort)) + 0x300;
        const uint32_t v =
            access(entryCode, address, portio::getU32(buffer, e + portio::kEntValue));
        portio::putU32(buffer, e + portio::kEntValue, v);
    }
    return true;
}

std::unique_ptr<SimPortIoBus> portIoCardsFromSettings(const InitConfig &init)
{
    auto bus = std::make_unique<SimPortIoBus>();
    for (int n = 1; n <= kMaxPorts; ++n) {
        const PortDefinition &def = init.ports[static_cast<size_t>(n)];
        if (def.letter != 'A' && def.letter != 'I' && def.letter != 'T')
            continue;
        const int index = def.initByte != 0 ? def.initByte : n;
        if (bus->card(index))
            continue;
        bus->addCard(index, def.letter,
                     generatorSettings(def.letter == 'T' ? 2048 : 8192,
                                       static_cast<uint64_t>(n) * 7919u + 1));
    }
    return bus;
}

} // namespace drv::sim
