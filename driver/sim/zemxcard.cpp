#include "driver/sim/zemxcard.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "base/paths.h"
#include "base/savetarget.h"
#include "driver/finegain.h"
#include "driver/host.h"
#include "driver/sim/frontend.h"
#include "driver/sim/simswitch.h"
#include "driver/zemx/conversions.h"
#include "driver/zemx/paramwords.h"
#include "platform/clock.h"

namespace drv::sim {

namespace {

constexpr uint32_t kSerialAddress[4] = {0xD03F18, 0xD03F0C, 0xD03F24, 0xD03F30};
constexpr uint32_t kMotherSerial = 0xD03F00;
constexpr uint32_t kNoPreset = 0x7FFFFF;
constexpr uint32_t kXSize = SimZemxCard::kSpecBase + 4 * SimZemxCard::kSpecPitch;
constexpr uint32_t kCardTick = 13;    // X: time tick of the card program
constexpr uint32_t kTraceReady = 31;  // X: 7 when a trace is ready
constexpr uint32_t kTraceFlag = 3523; // P: 1 in the trace modes
constexpr uint32_t kHaltWords = 3524; // P: halt word per sub-board (trace modes)
constexpr uint32_t kTraceLast = 3538; // P: last channel of a trace

// Power control word of the register block: the preamplifier supply (bits 16
// and 20) and the module's output (bit 17).
constexpr uint32_t kHvPowerBits = (1u << 16) | (1u << 17) | (1u << 20);

// Calibration of the module types as the card's own module reports it.
struct HvCal {
    double dacMult, dacOffset, adcMult, adcOffset;
};
HvCal hvCal(int module)
{
    return module == 2 ? HvCal{0.455, -2.275, 0.457, 0} : HvCal{1.5175, -15.692, 1.5457, -5.5072};
}

uint32_t a(int s, int k) { return static_cast<uint32_t>(16 * s + k); }
uint32_t b(int s, int k) { return static_cast<uint32_t>(16 * s + 64 + k); }

} // namespace

SimZemxCard::SimZemxCard(SimZemxCardConfig config, uint64_t seed)
    : config_(std::move(config)), seed_(seed), p_(4096, 0), x_(kXSize)
{
    programRunning_ = !config_.needsReset;
    shaped_.fill(config_.decayTraces);
    lastMs_ = platform::clock().monotonicMs();
    uint32_t modelCode = config_.model == 'P' ? 2 : config_.model == 'E' ? 1 : 0;
    p_[zemx::kMbBlock + 0] = 0x210315;
    p_[zemx::kMbBlock + 2] = kSpecBase;
    p_[zemx::kMbBlock + 14] = static_cast<uint32_t>(config_.defaultLength);
    p_[zemx::kMbBlock + 15] = kSpecPitch;
    p_[zemx::kMbBlock + 24] =
        config_.model == 'P' ? static_cast<uint32_t>(config_.hvModule & 3) : 0;
    p_[zemx::kMbBlock + 25] = modelCode;
    p_[zemx::kMbBlock + 26] = config_.revision4 ? 1 : 0;
    p_[4078] = p_[zemx::kMbBlock + 0];
    for (int s = 0; s < 4; ++s) {
        p_[0xFF0 + s] = fitted(s) ? 0 : 1;
        if (!fitted(s))
            continue;
        x_[a(s, 10)] = 1;
        x_[a(s, 4)] = 1;
        x_[a(s, 5)] = kNoPreset;
        x_[b(s, 5)] = kNoPreset;
        x_[b(s, 12)] = static_cast<uint32_t>(config_.timeUnitWords);
        x_[b(s, 0)] = x_[a(s, 2)] = ringBase(s);
        uint64_t serial = config_.serials[s]
                              ? config_.serials[s]
                              : ((seed_ & 0xFFFF) << 24) + 0x5A0000 + static_cast<uint64_t>(s);
        config_.serials[s] = serial;
        for (int k = 0; k < 6; ++k)
            xHigh_[kSerialAddress[s] + k] =
                static_cast<uint32_t>((serial >> (8 * k)) & 0xFF) | 0x3300;
        uint32_t *hw = &p_[zemx::kHwBlock[s]];
        hw[0] = 0xA7FF;
        hw[zemx::hw::GAIN] = kInitialGainIndex;
        hw[6] = 0xFF800000;
        hw[17] = 8000;
        hw[30] = 640;
        hw[31] = static_cast<uint32_t>(config_.defaultLength * 64);
        hw[34] = static_cast<uint32_t>(config_.defaultLength);
        hw[41] = 8;
        hw[57] = 12;
        hw[58] = 40;
        hw[59] = 20;
        hw[60] = static_cast<uint32_t>(config_.defaultLength - 1);
        hw[62] = static_cast<uint32_t>(s);
        std::copy(hw, hw + 64, subs_[s].flash.begin());
    }
    uint64_t mserial = config_.motherSerial ? config_.motherSerial : (seed_ << 24) + 0xB0A4D;
    for (int k = 0; k < 6; ++k)
        xHigh_[kMotherSerial + k] = static_cast<uint32_t>((mserial >> (8 * k)) & 0xFF);
    const std::optional<KeptHv> kept = loadMemory();
    if (config_.model == 'P' && (kept || config_.hvStartVolts > 0)) {
        // The module stays as the last run left it (the card is powered with
        // the computer, not with the program); a card without that record
        // stands at its start voltage.
        const HvCal cal = hvCal(config_.hvModule);
        hvPower_ = kept ? kept->power : true;
        hvEnable_ = kept ? kept->enabled : true;
        hvDac_ = hvRequestedDac_ =
            kept ? kept->dac : (config_.hvStartVolts - cal.dacOffset) / cal.dacMult;
        hvPeak_ = std::max(0.0, hvDac_ * cal.dacMult + cal.dacOffset);
        x_[zemx::kRegBlock] &= ~kHvPowerBits;
        if (hvPower_)
            x_[zemx::kRegBlock] |= (1u << 16) | (1u << 20);
        if (hvEnable_)
            x_[zemx::kRegBlock] |= 1u << 17;
        x_[8192] = x_[zemx::kRegBlock];
        x_[zemx::kRegBlock + 30] = static_cast<uint32_t>(std::lround(hvDac_));
        refreshHvWords();
    }
}

SimZemxCard::~SimZemxCard() { saveMemory(); }

// The parameter words of the fitted sub-boards as the last run left them:
// one line "<sub-board> <word> <value>" each, and for a Zemx-pro the line
// "hv <DAC value> <preamplifier power> <output enabled>" of its high-voltage
// module. A missing or unreadable file leaves the card as it starts; a line
// out of range is skipped.
std::optional<SimZemxCard::KeptHv> SimZemxCard::loadMemory()
{
    std::optional<KeptHv> hv;
    if (config_.memoryFile.empty())
        return hv;
    // Only a regular file is read: a FIFO would hold the card.
    std::error_code ec;
    if (!std::filesystem::is_regular_file(config_.memoryFile, ec))
        return hv;
    std::ifstream in(config_.memoryFile);
    std::string line;
    for (int lines = 0; lines < 4 * 64 + 1 && std::getline(in, line); ++lines) {
        std::istringstream fields(line);
        if (line.rfind("hv ", 0) == 0) {
            std::string tag;
            KeptHv k;
            uint32_t dac = 0;
            if (fields >> tag >> dac >> k.power >> k.enabled && dac <= 0xFFFFFF) {
                k.dac = dac;
                hv = k;
            }
            continue;
        }
        int s = 0, word = 0;
        uint32_t value = 0;
        if (fields >> s >> word >> value && s >= 0 && s < 4 && fitted(s) && word >= 0 &&
            word < zemx::hw::kWritable)
            p_[zemx::kHwBlock[s] + static_cast<uint32_t>(word)] = value & 0xFFFFFF;
    }
    return hv;
}

void SimZemxCard::saveMemory() const
{
    if (config_.memoryFile.empty())
        return;
    std::string text;
    for (int s = 0; s < 4; ++s) {
        if (!fitted(s))
            continue;
        for (int word = 0; word < zemx::hw::kWritable; ++word)
            text += std::to_string(s) + " " + std::to_string(word) + " " +
                    std::to_string(p_[zemx::kHwBlock[s] + static_cast<uint32_t>(word)] & 0xFFFFFF) +
                    "\n";
    }
    if (config_.model == 'P')
        text += "hv " + std::to_string(std::lround(hvRequestedDac_)) + " " +
                std::to_string(hvPower_ ? 1 : 0) + " " + std::to_string(hvEnable_ ? 1 : 0) + "\n";
    // As a whole, only over a regular file the user may write.
    std::string why;
    base::replaceSaveTarget(config_.memoryFile, text, why);
}

// Fine gain of a sub-board (1 = the generator's own energy scale): per
// sub-board in the motherboard block in gain mode 1, else the conversion
// word over the conversion range the parameters were made for.
double SimZemxCard::fineGain(int s) const
{
    double g = 1;
    uint32_t range = p_[zemx::kHwBlock[s] + zemx::hw::SPEC_LEN_CPY] & 0xFFFFFF;
    if (range == 0)
        range = static_cast<uint32_t>(config_.defaultLength);
    if (p_[zemx::kMbBlock + 32] == 1)
        g = p_[zemx::kMbBlock + 33 + static_cast<uint32_t>(s)] / kFineGainWordScale;
    else if (range > 0)
        g = p_[zemx::kHwBlock[s] + zemx::hw::CONV_FIN_GAIN] / (static_cast<double>(range) * 64.0);
    return g > 0 && std::isfinite(g) ? g : 1.0;
}

// Coarse gain of a sub-board relative to the one it starts with: the
// amplifier gain that its GAIN word selects (first or second gain table).
double SimZemxCard::coarseGainFactor(int s) const
{
    const uint32_t *hw = &p_[zemx::kHwBlock[s]];
    const double gain = zemx::coarseGainOfIndex(hw[zemx::hw::GAIN],
                                                hw[zemx::hw::GAIN_TAB_IND] == 11);
    const double initial = zemx::coarseGainOfIndex(kInitialGainIndex, false);
    return gain > 0 && initial > 0 ? gain / initial : 1.0;
}

bool SimZemxCard::fitted(int s) const
{
    return std::find(config_.subBoards.begin(), config_.subBoards.end(), s) !=
           config_.subBoards.end();
}

uint32_t SimZemxCard::read(char space, uint32_t address)
{
    switch (space) {
    case 'P':
        return address < p_.size() ? p_[address] : 0;
    case 'Y': {
        auto it = y_.find(address);
        return it == y_.end() ? 0 : it->second;
    }
    default:
        break;
    }
    if (address >= 4096 && address < 4128) {
        const int s = static_cast<int>((address - 4096) / 8);
        SubDsp &d = subs_[s];
        switch ((address - 4096) % 8) {
        case 2: // HSTR of processor 2: bit 0 when a word waits, bit 1 always
            return (d.out.empty() ? 0u : 1u) | 2u;
        case 5: {
            if (d.out.empty())
                return 0;
            uint32_t v = d.out.front();
            d.out.pop_front();
            return v;
        }
        default:
            return 0;
        }
    }
    if (address < x_.size())
        return x_[address];
    auto it = xHigh_.find(address);
    return it == xHigh_.end() ? 0 : it->second;
}

void SimZemxCard::write(char space, uint32_t address, uint32_t value)
{
    switch (space) {
    case 'P':
        if (address < p_.size())
            p_[address] = value;
        return;
    case 'Y':
        y_[address] = value;
        return;
    default:
        break;
    }
    if (address >= 4096 && address < 4128) {
        const int s = static_cast<int>((address - 4096) / 8);
        switch ((address - 4096) % 8) {
        case 1:
            subCommand(s, value);
            break;
        case 5:
            subs_[s].data = value;
            break;
        default:
            break;
        }
        return;
    }
    if (address < x_.size())
        x_[address] = value;
    else
        xHigh_[address] = value;
}

// Commands of a sub-board's second processor.
void SimZemxCard::subCommand(int s, uint32_t word)
{
    SubDsp &d = subs_[s];
    switch (word) {
    case 206: // store the parameter block to flash
        std::copy_n(&p_[zemx::kHwBlock[s]], 64, d.flash.begin());
        break;
    case 195: // load it back
        std::copy_n(d.flash.begin(), 64, &p_[zemx::kHwBlock[s]]);
        break;
    case 237:
        d.out.push_back(d.flash[(d.data / 4) & 63]);
        break;
    case 217:
        d.out.push_back(d.proc1[6]);
        break;
    case 220:
        d.out.push_back(d.proc1[5] | 3);
        break;
    case 222:
        d.out.push_back(d.proc1[8]);
        break;
    case 218:
        d.proc1[4] = d.data;
        break;
    case 219:
        d.proc1[6] = d.data;
        break;
    case 221:
        d.proc1[8] = d.data;
        break;
    default:
        break;
    }
}

uint32_t SimZemxCard::pop()
{
    if (in_.empty())
        return 0;
    uint32_t v = in_.front();
    in_.pop_front();
    return v;
}

void SimZemxCard::writeData(uint32_t value)
{
    if (pending_.remaining > 0) {
        write(pending_.space, pending_.address++, value);
        --pending_.remaining;
        return;
    }
    in_.push_back(value);
}

// One host command on the motherboard processor.
void SimZemxCard::command(uint32_t word)
{
    if (!programRunning_ && word != 0x800B)
        return;
    auto spaceOf = [](uint32_t w) { return w <= 121 ? 'P' : w <= 125 ? 'X' : 'Y'; };
    switch (word) {
    case 119:
    case 123:
    case 127: {
        pending_.space = spaceOf(word);
        pending_.address = pop();
        pending_.remaining = (pop() & 0xFFFFFF) + 1;
        while (!in_.empty() && pending_.remaining > 0)
            writeData(pop());
        break;
    }
    case 121:
    case 125:
    case 129: {
        const char space = spaceOf(word);
        uint32_t address = pop();
        uint32_t count = (pop() & 0xFFFFFF) + 1;
        for (uint32_t k = 0; k < count; ++k)
            out_.push_back(read(space, address + k));
        break;
    }
    case 131: {
        uint32_t address = pop();
        write('X', address, pop());
        break;
    }
    case 133:
        out_.push_back(read('X', pop()));
        break;
    case 165: {
        uint32_t address = pop();
        uint32_t count = (pop() & 0xFFFFFF) + 1;
        for (uint32_t k = 0; k < count; ++k)
            write('X', address + k, 0);
        break;
    }
    case 185:
        restartProgram();
        break;
    case 197: {
        uint32_t address = pop();
        pop();
        write('X', address, pop());
        break;
    }
    case 199: {
        uint32_t address = pop();
        pop();
        out_.push_back(read('X', address));
        break;
    }
    case 215:
        takeHvWords();
        break;
    case 217:
        refreshHvWords();
        break;
    case 0x800B:
        resetCard();
        break;
    default:
        break;
    }
    in_.clear();
}

// A program restart loses the spectrum memory and the counters; the
// sub-boards come up halted without preset.
void SimZemxCard::restartProgram()
{
    for (int s = 0; s < 4; ++s) {
        if (!fitted(s))
            continue;
        std::fill_n(x_.begin() + kSpecBase + kSpecPitch * s, kSpecPitch, 0u);
        for (int k : {5, 6, 7, 8, 9})
            x_[a(s, k)] = 0;
        for (int k : {1, 4, 6, 7, 8, 9, 10, 11})
            x_[b(s, k)] = 0;
        x_[b(s, 0)] = x_[a(s, 2)] = ringBase(s);
        x_[a(s, 4)] = 1;
        x_[a(s, 5)] = x_[b(s, 5)] = kNoPreset;
        subs_[s].fast = subs_[s].slow = subs_[s].deadMs = 0;
        subs_[s].remainderMs = 0;
        subs_[s].dwellLeftMs = 0;
    }
    busyReads_ = 2;
    xHigh_[0xFFFFC5] |= 8;
}

void SimZemxCard::resetCard()
{
    ++resets_;
    programRunning_ = true;
    hung_ = false;
    restartProgram();
    out_.clear();
    pending_ = {};
}

uint32_t SimZemxCard::readRegister(uint32_t index)
{
    switch (index) {
    case zemx::kRegControl:
        return control_;
    case zemx::kRegHstr: {
        if (!programRunning_)
            return 2; // accepts host words, but no program runs
        uint32_t v = 3;
        if (busyReads_ > 0) {
            --busyReads_;
            v |= 8;
        }
        return v;
    }
    case zemx::kRegHcvr:
        return stuck_ ? 1 : 0;
    case zemx::kRegData: {
        if (out_.empty())
            return 0;
        uint32_t v = out_.front();
        out_.pop_front();
        return v;
    }
    default:
        return 0;
    }
}

void SimZemxCard::writeRegister(uint32_t index, uint32_t value)
{
    switch (index) {
    case zemx::kRegControl:
        control_ = value;
        break;
    case zemx::kRegHcvr:
        if (stuck_)
            break;
        hostCommands_.push_back(value);
        if (hostCommands_.size() > 4096)
            hostCommands_.pop_front();
        command(value);
        break;
    case zemx::kRegData:
        writeData(value);
        break;
    default:
        break;
    }
}

void SimZemxCard::storeCounter(int s, int lowWord, int highWord, uint64_t value)
{
    x_[a(s, lowWord)] = static_cast<uint32_t>(value % 0xFFFFFF);
    x_[b(s, highWord)] = static_cast<uint32_t>((value / 0xFFFFFF) & 0xFFFFFF);
}

// Acquisition of one sub-board over ms milliseconds: the real-time counter
// counts down in units of B12 + 1 ms, a preset (B4) stops the sub-board when
// it runs out, and the generator's events land in the spectrum memory.
void SimZemxCard::advanceSub(int s, int64_t ms)
{
    SubDsp &d = subs_[s];
    if (x_[a(s, 4)] != 0) {
        d.remainderMs = 0;
        return;
    }
    const int64_t unit = static_cast<int64_t>(x_[b(s, 12)] & 0xFFFFFF) + 1;
    int64_t total = d.remainderMs + ms;
    int64_t units = total / unit;
    int64_t runMs = ms;
    int64_t counter = static_cast<int64_t>(x_[a(s, 5)] & 0xFFFFFF);
    if (x_[b(s, 4)] == 1 && units >= counter) {
        runMs = std::max<int64_t>(0, counter * unit - d.remainderMs);
        units = counter;
        total = 0;
        x_[a(s, 4)] = 1;
    }
    d.remainderMs = total - units * unit;
    x_[a(s, 5)] = static_cast<uint32_t>((counter - units) & 0xFFFFFF);

    if (p_[kTraceFlag] == 1) {
        // Trace modes record the signal, not a pulse-height spectrum.
        if (shaped_[static_cast<size_t>(s)])
            advanceTrace(s, runMs);
        else
            fillTrace(s);
        return;
    }
    const bool multi = (p_[zemx::kMbBlock + 27] & 1) != 0 && x_[b(s, 1)] > 0;
    uint32_t length =
        multi ? x_[b(s, 1)] & 0xFFFFFF : p_[zemx::kHwBlock[s] + zemx::hw::SPEC_LEN_CPY];
    if (length == 0 || length > memoryWords())
        length = static_cast<uint32_t>(config_.defaultLength);
    // Pulse heights follow the amplifier: the coarse gain the GAIN word
    // selects, relative to the gain the card starts with, times the fine gain.
    // On the Zemx-pro the detector's photomultiplier follows the module's
    // voltage; far below its working voltage no pulse reaches the converter.
    double gain = fineGain(s) * coarseGainFactor(s);
    if (config_.model == 'P')
        gain *= photomultiplierGain(moduleVolts());
    const bool pulses = pulsesPass(gain);
    if (!d.gen || d.gen->settings().channels != static_cast<int>(length) || d.genGain != gain) {
        d.gen = std::make_unique<PulseHeightGenerator>(throughFrontEnd(
            generatorSettings(static_cast<int>(length), seed_ * 131 + static_cast<uint64_t>(s) + 1),
            gain));
        d.genGain = gain;
    }
    // Below the LLD no pulse is processed (it costs no time); every other
    // pulse passes the slow filter and is counted by the slow counter, and
    // the ULD rejects the higher ones only after that, so they cost their
    // filter time but are not binned.
    const uint32_t *hw = &p_[zemx::kHwBlock[s]];
    const uint32_t lld = hw[zemx::hw::LLD] & 0xFFFFFF, uld = hw[zemx::hw::ULD] & 0xFFFFFF;
    d.gen->setLowestProcessed(static_cast<int>(std::min<uint32_t>(lld, length)));
    std::vector<uint16_t> events;
    auto fill = [&](uint32_t start, int64_t chunkMs) {
        const size_t first = events.size();
        d.gen->generate(chunkMs, events);
        if (!pulses)
            events.resize(first);
        for (size_t i = first; i < events.size(); ++i)
            if (events[i] < length && events[i] <= uld && start + events[i] < x_.size())
                x_[start + events[i]] = (x_[start + events[i]] + 1) & 0xFFFFFF;
    };
    if (!multi) {
        fill(ringBase(s), runMs);
    } else {
        // Multi-spectrum program: the events go to the sub-spectrum at A2;
        // after every dwell (A6 + 1 ms) the card moves to the next one of
        // the ring and counts down the sweep counter A7.
        int64_t left = runMs;
        while (left > 0) {
            if (d.dwellLeftMs <= 0)
                d.dwellLeftMs = static_cast<int64_t>(x_[a(s, 6)] & 0xFFFFFF) + 1;
            const int64_t chunk = std::min(left, d.dwellLeftMs);
            fill(x_[a(s, 2)] & 0xFFFFFF, chunk);
            left -= chunk;
            d.dwellLeftMs -= chunk;
            if (d.dwellLeftMs == 0 && stepRing(s, length))
                break;
        }
    }
    // The counters go on from what the card memory holds: the host clears
    // them and writes them back after setting times.
    auto joined = [&](uint32_t low, uint32_t high) {
        return static_cast<uint64_t>(high & 0xFFFFFF) * 0xFFFFFF + (low & 0xFFFFFF);
    };
    // The slow counter counts the processed pulses, the fast one every pulse
    // the processing saw arrive (the recorded ones stand for 1 / live).
    d.slow = joined(x_[a(s, 9)], x_[b(s, 9)]) + events.size();
    const double live = d.gen->liveFraction();
    d.fast =
        joined(x_[a(s, 8)], x_[b(s, 8)]) +
        (live > 0 ? static_cast<uint64_t>(std::llround(static_cast<double>(events.size()) / live))
                  : events.size());
    d.deadMs = joined(x_[b(s, 10)], x_[b(s, 11)]) + static_cast<uint64_t>(d.gen->takeDeadMs());
    storeCounter(s, 8, 8, d.fast);
    storeCounter(s, 9, 9, d.slow);
    x_[b(s, 10)] = static_cast<uint32_t>(d.deadMs % 0xFFFFFF);
    x_[b(s, 11)] = static_cast<uint32_t>(d.deadMs / 0xFFFFFF);
}

uint32_t SimZemxCard::memoryWords() const { return config_.model == 'E' ? 0x10000u : kSpecPitch; }

uint32_t SimZemxCard::ringBase(int s) const
{
    return kSpecBase + kSpecPitch * static_cast<uint32_t>(s);
}

// Next sub-spectrum of the ring; true when the sweep counter has run out
// and the sub-board has halted.
bool SimZemxCard::stepRing(int s, uint32_t length)
{
    const uint32_t base = ringBase(s);
    const uint32_t entries = std::max<uint32_t>(1, memoryWords() / length);
    uint32_t next = (x_[a(s, 2)] & 0xFFFFFF) + length;
    if (next < base || next >= base + entries * length)
        next = base;
    x_[a(s, 2)] = next;
    const uint32_t sweeps = x_[a(s, 7)] & 0xFFFFFF;
    if (sweeps == 0 || sweeps >= kNoPreset)
        return false;
    x_[a(s, 7)] = sweeps - 1;
    if (sweeps - 1 != 0)
        return false;
    x_[a(s, 4)] = 1;
    return true;
}

// A digitised pulse: a short baseline slightly below zero, then a step that
// decays exponentially with the configured constant. The trace is ready (X:31
// = 7) until the host has read it and written 15.
void SimZemxCard::fillTrace(int s)
{
    if (p_[kHaltWords + static_cast<uint32_t>(s)] != 0 || x_[kTraceReady] == 7)
        return;
    const uint32_t n = std::min(p_[kTraceLast] + 1, memoryWords());
    const uint32_t start = n / 8;
    const double tau = std::max(1.0, config_.traceDecaySamples);
    uint32_t *trace = &x_[ringBase(s)];
    for (uint32_t k = 0; k < n; ++k) {
        ++traceNoise_;
        const int noise = static_cast<int>((traceNoise_ * 2654435761u) >> 29) - 4;
        double v = -12 + noise;
        if (k >= start)
            v += config_.traceAmplitude * std::exp(-static_cast<double>(k - start) / tau);
        trace[k] = static_cast<uint32_t>(static_cast<int32_t>(std::lround(v))) & 0xFFFFFF;
    }
    x_[kTraceReady] = 7;
}

void SimZemxCard::advance()
{
    const int64_t now = platform::clock().monotonicMs();
    const int64_t ms = now - lastMs_;
    lastMs_ = now;
    if (ms <= 0)
        return;
    if (programRunning_ && !hung_)
        x_[kCardTick] =
            static_cast<uint32_t>((x_[kCardTick] + static_cast<uint64_t>(ms)) & 0xFFFFFF);
    for (int s : config_.subBoards)
        if (s >= 0 && s < 4)
            advanceSub(s, ms);
    // The module output follows its DAC at the slew rate.
    if (config_.model == 'P') {
        const HvCal cal = hvCal(config_.hvModule);
        const double target = hvPower_ && hvEnable_ ? hvRequestedDac_ : 0;
        const double step =
            config_.hvSlewVoltsPerSecond / cal.dacMult * static_cast<double>(ms) / 1000.0;
        if (hvDac_ < target)
            hvDac_ = std::min(target, hvDac_ + step);
        else
            hvDac_ = std::max(target, hvDac_ - step);
        const double volts = hvDac_ * cal.dacMult + cal.dacOffset;
        hvPeak_ = std::max(hvPeak_, volts);
        if (hvObserver_)
            hvObserver_(volts);
    }
}

void SimZemxCard::takeHvWords()
{
    const uint32_t power = x_[zemx::kRegBlock];
    hvPower_ = (power >> 16) & 1;
    hvEnable_ = (power >> 17) & 1;
    hvRequestedDac_ = x_[zemx::kRegBlock + 33] & 0xFFFFFF;
    x_[8192] = power;
}

void SimZemxCard::refreshHvWords()
{
    const HvCal cal = hvCal(config_.hvModule);
    const double volts = std::max(0.0, hvDac_ * cal.dacMult + cal.dacOffset);
    x_[zemx::kRegBlock + 33] = static_cast<uint32_t>(std::lround(hvDac_));
    x_[zemx::kRegBlock + 28] =
        static_cast<uint32_t>(std::max(0.0, (volts - cal.adcOffset) / cal.adcMult));
    x_[zemx::kRegBlock + 29] = static_cast<uint32_t>(volts * 0.344 + 5);
    x_[zemx::kRegBlock + 22] = 256;
}

bool SimZemxCard::control(uint32_t code, const void *in, size_t inBytes, void *out, size_t outBytes)
{
    std::lock_guard<std::mutex> lock(mutex_);
    advance();
    if (faulted())
        return false;
    auto word = [&](size_t i) {
        uint32_t v = 0;
        std::memcpy(&v, static_cast<const char *>(in) + 4 * i, 4);
        return v;
    };
    switch (code) {
    case zemx::kIoctlInit:
        return !config_.failInit && inBytes == 2;
    case zemx::kIoctlReadRegister: {
        if (inBytes < 4 || outBytes < 4)
            return false;
        uint32_t v = readRegister(word(0));
        std::memcpy(out, &v, 4);
        return true;
    }
    case zemx::kIoctlWriteRegister:
        if (inBytes < 8)
            return false;
        writeRegister(word(0), word(1));
        return true;
    case zemx::kIoctlReadBlock: {
        // The host's buffer may be channel memory that windows read while
        // the transfer runs: aligned words are stored whole, as relaxed
        // atomics.
        char *to = static_cast<char *>(out);
        const bool aligned = reinterpret_cast<uintptr_t>(to) % alignof(uint32_t) == 0;
        for (size_t i = 0; i + 4 <= outBytes; i += 4) {
            uint32_t v = readRegister(zemx::kRegData);
            if (aligned)
                std::atomic_ref(*reinterpret_cast<uint32_t *>(to + i))
                    .store(v, std::memory_order_relaxed);
            else
                std::memcpy(to + i, &v, 4);
        }
        return true;
    }
    case zemx::kIoctlWriteBlock:
        for (size_t i = 0; i + 4 <= inBytes; i += 4)
            writeData(word(i / 4));
        return true;
    default:
        return false;
    }
}

uint32_t SimZemxCard::peek(char space, uint32_t address)
{
    std::lock_guard<std::mutex> lock(mutex_);
    advance();
    return read(space, address);
}

void SimZemxCard::poke(char space, uint32_t address, uint32_t value)
{
    std::lock_guard<std::mutex> lock(mutex_);
    advance();
    write(space, address, value);
}

std::array<uint32_t, 64> SimZemxCard::flash(int subBoard)
{
    std::lock_guard<std::mutex> lock(mutex_);
    return subs_.at(static_cast<size_t>(subBoard)).flash;
}

double SimZemxCard::moduleVolts() const
{
    const HvCal cal = hvCal(config_.hvModule);
    return std::max(0.0, hvDac_ * cal.dacMult + cal.dacOffset);
}

double SimZemxCard::hvVolts()
{
    std::lock_guard<std::mutex> lock(mutex_);
    advance();
    return moduleVolts();
}

double SimZemxCard::hvPeakVolts()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return hvPeak_;
}

void SimZemxCard::setHvObserver(std::function<void(double)> observer)
{
    std::lock_guard<std::mutex> lock(mutex_);
    hvObserver_ = std::move(observer);
}

void SimZemxCard::setProgramHung(bool hung)
{
    std::lock_guard<std::mutex> lock(mutex_);
    advance();
    hung_ = hung;
}

void SimZemxCard::setCommandStuck(bool stuck)
{
    std::lock_guard<std::mutex> lock(mutex_);
    stuck_ = stuck;
}

// A sub-board given a decay shape makes its traces here: every 20 ms a new trace replaces the one read (the host acknowledges a
// trace by writing 15 to X:31): P:3538 + 1 samples of 24 bits. With the
// trigger setting 15 (raw data) the trace holds both decays, otherwise the
// window of the pulser's or the detector's decay, as PULSE_ON says.
void SimZemxCard::advanceTrace(int s, int64_t ms)
{
    if (p_[zemx::kMbBlock + 4 + static_cast<uint32_t>(s)] != 0)
        return;
    traceMs_[static_cast<size_t>(s)] += ms;
    if (!tracesEnabled_ || x_[31] == 7 || traceMs_[static_cast<size_t>(s)] < 20)
        return;
    traceMs_[static_cast<size_t>(s)] = 0;
    const uint32_t *hw = &p_[zemx::kHwBlock[s]];
    const int64_t length =
        std::min<int64_t>(static_cast<int64_t>(p_[3538] & 0xFFFFFF) + 1, memoryWords());
    const double baseline = static_cast<double>(hw[32] & 0xFFFFFF);
    const DecayShape &shape = decay_[static_cast<size_t>(s)];
    if (traceSeed_ == 0)
        traceSeed_ = seed_ * 7919 + 17;
    const std::vector<int32_t> t =
        p_[3536] == 15 ? rawTrace(shape, length, baseline, traceSeed_)
                       : windowTrace(shape, length, hw[8] != 0, hw[hw[8] != 0 ? 17 : 21], baseline,
                                     traceSeed_);
    uint32_t *spec = &x_[ringBase(s)];
    for (size_t k = 0; k < t.size(); ++k)
        spec[k] = static_cast<uint32_t>(t[k]) & 0xFFFFFF;
    x_[31] = 7;
}

bool SimZemxCard::faulted()
{
    ++requests_;
    if (faultCount_ <= 0 || requests_ <= faultAt_)
        return false;
    if (--faultCount_ == 0) {
        in_.clear();
        out_.clear();
        pending_ = {};
    }
    return true;
}

void SimZemxCard::setDecayShape(int subBoard, DecayShape shape)
{
    std::lock_guard<std::mutex> lock(mutex_);
    decay_.at(static_cast<size_t>(subBoard)) = shape;
    shaped_.at(static_cast<size_t>(subBoard)) = true;
}

void SimZemxCard::setTracesEnabled(bool on)
{
    std::lock_guard<std::mutex> lock(mutex_);
    tracesEnabled_ = on;
}

uint64_t SimZemxCard::requests()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
}

std::vector<uint32_t> SimZemxCard::hostCommands()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return {hostCommands_.begin(), hostCommands_.end()};
}

void SimZemxCard::scheduleFault(uint64_t after, int count)
{
    std::lock_guard<std::mutex> lock(mutex_);
    faultAt_ = requests_ + after;
    faultCount_ = count;
}

SimZemxBus::SimZemxBus(std::vector<SimZemxCardConfig> cards, uint64_t seed)
{
    uint64_t n = seed;
    for (SimZemxCardConfig &c : cards)
        cards_.push_back(std::make_unique<SimZemxCard>(std::move(c), n++));
}

int SimZemxBus::open(int index)
{
    if (index < 0 || index >= static_cast<int>(cards_.size()) ||
        cards_[static_cast<size_t>(index)]->config().failOpen)
        return -1;
    return index;
}

bool SimZemxBus::control(int handle, uint32_t code, const void *in, size_t inBytes, void *out,
                         size_t outBytes)
{
    if (handle < 0 || handle >= static_cast<int>(cards_.size()))
        return false;
    return cards_[static_cast<size_t>(handle)]->control(code, in, inBytes, out, outBytes);
}

std::vector<SimZemxCardConfig> parseZemxCards(const std::string &given)
{
    const std::string text = given.empty() ? std::string("S:0,2;P:0") : given;
    std::vector<SimZemxCardConfig> cards;
    size_t pos = 0;
    while (pos <= text.size()) {
        size_t end = text.find(';', pos);
        if (end == std::string::npos)
            end = text.size();
        std::string item = text.substr(pos, end - pos);
        pos = end + 1;
        item.erase(std::remove(item.begin(), item.end(), ' '), item.end());
        if (item.size() < 2 || item[1] != ':')
            continue;
        SimZemxCardConfig c;
        c.model = item[0] == 'P' || item[0] == 'p'   ? 'P'
                  : item[0] == 'E' || item[0] == 'e' ? 'E'
                                                     : 'S';
        c.subBoards.clear();
        for (size_t i = 2; i < item.size(); ++i)
            if (item[i] >= '0' && item[i] <= '3')
                c.subBoards.push_back(item[i] - '0');
        cards.push_back(c);
        if (end == text.size())
            break;
    }
    return cards;
}

std::vector<SimZemxCardConfig> zemxCardsFromSettings()
{
    std::vector<SimZemxCardConfig> cards =
        parseZemxCards(host::readString("Simulation", "ZemxCards").value_or(""));
    // The installed cards give the automatic set-up something to fit, and
    // keep their parameters from one run of the program to the next.
    for (size_t i = 0; i < cards.size(); ++i) {
        cards[i].decayTraces = true;
        cards[i].memoryFile = base::configDir() + "SimZemxCard" + std::to_string(i + 1) + ".txt";
        // The Zemx-pro's detector stands at its working voltage, as the
        // detectors of the other simulated instruments do.
        cards[i].hvStartVolts = kWorkingVolts;
    }
    return cards;
}

} // namespace drv::sim
