#include "outside/netsim/instrument.h"

#include "driver/sim/frontend.h"

#include "base/strings.h"
#include "include/qumalimits.h"

#include <algorithm>
#include <bit>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <ctime>

namespace netsim {

namespace {

constexpr int64_t kMaxLength = 65536;
constexpr char kCardType = 'N';

// The analogue stage of the instrument's card type: the detector's high
// voltage in DAC steps of 5 V (starting at the working voltage), the gain
// table whose codes 0..3 select 10, 15, 20 or 25, and four 16-bit levels
// (lower discriminator, conversion gain, upper discriminator, noise level;
// the discriminators in 256ths of the converter's range, starting open).
constexpr int64_t kVoltsPerHvStep = 5;
constexpr int64_t kHvModuleLimit = 1275;
constexpr int64_t kGains[] = {10, 15, 20, 25};
constexpr int kLowerLevel = 0, kUpperLevel = 2;

using base::upper;

} // namespace

struct Instrument::Port {
    int index = 0;
    int64_t length = 0;
    std::vector<int32_t> counts;
    std::unique_ptr<drv::sim::PulseHeightGenerator> generator;
    // The detector's own settings and the front-end gain the generator was
    // made for (negative: not made yet).
    drv::sim::GeneratorSettings detector;
    double generatorGain = -1;
    int64_t hvCode = static_cast<int64_t>(drv::sim::kWorkingVolts) / kVoltsPerHvStep;
    int64_t hvLimit = 0, hvModuleLimit = kHvModuleLimit;
    int64_t gainCode = 0;
    int64_t levels[4] = {0, 0, 255, 0};
    std::vector<uint16_t> events;
    bool running = false;
    int64_t lastMs = 0;
    // Wall-clock moments (ms since 1970, UTC) of the last start and stop; 0
    // while there is none.
    int64_t startWallMs = 0, stopWallMs = 0;
    int64_t realUs = 0, deadUs = 0, total = 0;
    int64_t presetRealUs = 0, presetLiveUs = 0, presetCounts = 0;
    int64_t acqMode = 0, serviceMode = 0, serviceDone = 0;
    int64_t dwell = 0, linearization[2] = {0, 0}, external[2] = {0, 0};
    std::vector<uint8_t> record;

    int64_t liveUs() const { return std::max<int64_t>(realUs - deadUs, 0); }
    // The detector's photomultiplier at the voltage set, times the
    // amplifier's gain relative to the first of the table.
    double frontEndGain() const
    {
        return drv::sim::photomultiplierGain(static_cast<double>(hvCode * kVoltsPerHvStep)) *
               static_cast<double>(kGains[std::clamp<int64_t>(gainCode, 0, 3)]) /
               static_cast<double>(kGains[0]);
    }
};

Instrument::Instrument(InstrumentSettings settings) : cfg(std::move(settings))
{
    cfg.ports = std::clamp(cfg.ports, 1, limits::kPorts);
    cfg.length = static_cast<int>(std::clamp<int64_t>(cfg.length, 32, kMaxLength));
    for (int i = 1; i <= cfg.ports; ++i) {
        auto port = std::make_unique<Port>();
        port->index = i;
        ports.push_back(std::move(port));
    }
    for (auto &port : ports) {
        // Each port starts empty at the configured length.
        port->length = 0;
        Frame resize;
        resize.reg[0] = 27;
        resize.reg[1] = cfg.length;
        command(*port, resize);
    }
}

Instrument::~Instrument() = default;

std::string Instrument::hardwareAddress() const
{
    // A locally administered address made from the name.
    uint32_t h = 2166136261u;
    for (unsigned char c : cfg.name)
        h = (h ^ c) * 16777619u;
    char text[32];
    std::snprintf(text, sizeof text, "02-00-%02X-%02X-%02X-%02X", h >> 24, (h >> 16) & 0xFF,
                  (h >> 8) & 0xFF, h & 0xFF);
    return text;
}

int64_t Instrument::now() const { return cfg.clockMs ? cfg.clockMs() : nowMs(); }

namespace {

// The wall-clock moment (ms since 1970) of the instrument's clock reading
// momentMs, taken `now` on that clock.
int64_t wallMsOf(int64_t momentMs, int64_t nowOnClock)
{
    const int64_t wall = std::chrono::duration_cast<std::chrono::milliseconds>(
                             std::chrono::system_clock::now().time_since_epoch())
                             .count();
    return wall - (nowOnClock - momentMs);
}

// "hh:nn:ss:zzz dd.mm.yyyy" of a wall-clock moment, in UTC, as the
// instrument tells its start and stop; empty for none.
std::string utcText(int64_t wallMs)
{
    if (wallMs <= 0)
        return {};
    const time_t seconds = static_cast<time_t>(wallMs / 1000);
    tm t{};
    gmtime_r(&seconds, &t);
    char text[40];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d:%03d %02d.%02d.%04d", t.tm_hour, t.tm_min,
                  t.tm_sec, static_cast<int>(wallMs % 1000), t.tm_mday, t.tm_mon + 1,
                  t.tm_year + 1900);
    return text;
}

} // namespace

Instrument::Port *Instrument::portFor(const Frame &request)
{
    int index = request.port;
    if (!request.payload.empty()) {
        // An instrument name "<name>-<port>" picks the port.
        const std::string name = upper(request.text());
        const std::string prefix = upper(cfg.name) + "-";
        if (name.rfind(prefix, 0) != 0)
            return nullptr;
        try {
            index = std::stoi(name.substr(prefix.size()));
        } catch (...) {
            return nullptr;
        }
    }
    if (index < 1 || index > static_cast<int>(ports.size()))
        return nullptr;
    Port *port = ports[static_cast<size_t>(index - 1)].get();
    advance(*port, now());
    return port;
}

void Instrument::advance(Port &port, int64_t nowMs)
{
    if (!port.running) {
        port.lastMs = nowMs;
        return;
    }
    int64_t dt = nowMs - port.lastMs;
    if (dt <= 0)
        return;
    if (port.presetRealUs > 0)
        dt = std::min(dt, std::max<int64_t>((port.presetRealUs - port.realUs + 999) / 1000, 0));
    const int64_t fromMs = port.lastMs;
    port.lastMs = nowMs;
    port.events.clear();
    // The pulse heights follow the analogue stage; far below the detector's
    // working voltage no pulse reaches the converter, and the converter
    // counts only what lies between the discriminators.
    const double gain = port.frontEndGain();
    if (drv::sim::pulsesPass(gain)) {
        if (gain != port.generatorGain) {
            port.generator = std::make_unique<drv::sim::PulseHeightGenerator>(
                drv::sim::throughFrontEnd(port.detector, gain));
            port.generatorGain = gain;
        }
        port.generator->generate(dt, port.events);
        port.deadUs += port.generator->takeDeadMs() * 1000;
    }
    const drv::sim::ChannelWindow window = drv::sim::levelWindow(
        port.levels[kLowerLevel], port.levels[kUpperLevel], static_cast<int>(port.length));
    for (uint16_t ch : port.events) {
        if (ch < port.length && window.passes(ch)) {
            ++port.counts[ch];
            ++port.total;
        }
    }
    port.realUs += dt * 1000;
    port.deadUs = std::min(port.deadUs, port.realUs);
    const bool done = (port.presetRealUs > 0 && port.realUs >= port.presetRealUs) ||
                      (port.presetLiveUs > 0 && port.liveUs() >= port.presetLiveUs) ||
                      (port.presetCounts > 0 && port.total >= port.presetCounts);
    if (done) {
        port.running = false;
        port.serviceDone = 1;
        // The preset ended at the end of the time counted, not at this look.
        port.stopWallMs = wallMsOf(fromMs + dt, nowMs);
    }
}

// The analogue settings of the instrument's card type (function + 256 x
// sub-function below the network-only commands at 0x8000); each set answers
// as its read does. False for any other command.
bool Instrument::analogue(Port &port, int64_t ax, int64_t bx, int64_t cx, int64_t &outCx)
{
    if (ax < 0 || ax >= 0x8000)
        return false;
    const int64_t fn = ax & 0xFF, sub = ax >> 8;
    switch (fn) {
    case 11: // coarse gain: 11.0 its code, 11.1 and up by value (a value
             // outside the table changes nothing)
        if (sub == 0) {
            port.gainCode = std::clamp<int64_t>(bx & 0xFFFF, 0, 3);
        } else if (const auto *at = std::find(std::begin(kGains), std::end(kGains), bx);
                   at != std::end(kGains)) {
            port.gainCode = at - std::begin(kGains);
        }
        [[fallthrough]];
    case 12:
        outCx = sub == 0 ? port.gainCode : kGains[port.gainCode];
        return true;
    case 13: // high voltage: 13.0 its DAC code, 13.1 in volts, 13.8 and 13.9
             // the module's and the operator's limits
        if (sub == 0)
            port.hvCode = bx & 0xFF;
        else if (sub == 1)
            port.hvCode = std::clamp<int64_t>((bx & 0xFFFF) / kVoltsPerHvStep, 0, 255);
        else if (sub == 8)
            port.hvModuleLimit = bx;
        else if (sub == 9)
            port.hvLimit = bx;
        [[fallthrough]];
    case 14:
        outCx = sub == 0                ? port.hvCode
                : sub == 1 || sub == 10 ? port.hvCode * kVoltsPerHvStep
                : sub == 8              ? port.hvModuleLimit
                : sub == 9              ? port.hvLimit
                                        : 0;
        return true;
    case 19: // levels: BX which, CX the 16-bit value
        port.levels[bx & 3] = cx & 0xFFFF;
        [[fallthrough]];
    case 20:
        outCx = port.levels[bx & 3];
        return true;
    default:
        return false;
    }
}

void Instrument::command(Port &port, Frame &reply)
{
    const int64_t ax = reply.reg[0];
    const int64_t bx = reply.reg[1];
    const int64_t cx = reply.reg[2];
    int64_t outBx = 0, outCx = 0, outDx = 0;
    if (analogue(port, ax, bx, cx, outCx)) {
        reply.reg[1] = bx;
        reply.reg[2] = outCx;
        reply.reg[3] = 0;
        return;
    }
    switch (ax) {
    case 0:
        outBx = 100;
        break;
    case 2:
        outBx = static_cast<int64_t>(ports.size());
        break;
    case 9:
        if (bx == 1 && !port.running) {
            port.startWallMs = wallMsOf(now(), now());
            port.stopWallMs = 0;
        } else if (bx != 1 && port.running) {
            port.stopWallMs = wallMsOf(now(), now());
        }
        port.running = bx == 1;
        port.lastMs = now();
        break;
    case 10:
        outCx = port.running ? 1 : 0;
        break;
    case 26:
        if (bx >= 0 && bx < port.length)
            outCx = port.counts[static_cast<size_t>(bx)];
        break;
    case 27:
        if (bx >= 1 && bx <= kMaxLength) {
            port.length = bx;
            port.counts.assign(static_cast<size_t>(bx), 0);
            port.total = 0;
            drv::sim::GeneratorSettings g;
            g.channels = static_cast<int>(bx);
            g.keVPerChannel = 3000.0 / static_cast<double>(bx);
            g.fwhmAt662KeV = 40;
            g.rateCps = cfg.rateCps;
            g.lines = drv::sim::parseNuclides(cfg.nuclides);
            g.seed = static_cast<uint64_t>(port.index);
            port.detector = g;
            port.generator = std::make_unique<drv::sim::PulseHeightGenerator>(g);
            port.generatorGain = 1;
        }
        break;
    case 28:
        outCx = port.length;
        break;
    case 30:
        std::fill(port.counts.begin(), port.counts.end(), 0);
        port.realUs = port.deadUs = port.total = 0;
        port.lastMs = now();
        break;
    case 33:
        port.acqMode = bx;
        break;
    case 36:
        outCx = kCardType;
        break;
    case 39:
        outCx = port.realUs;
        break;
    case 40:
        outCx = port.liveUs();
        break;
    case 41:
        outCx = port.deadUs;
        break;
    case 44:
        port.presetCounts = bx;
        break;
    case 45:
        outCx = port.presetRealUs > 0 ? port.presetRealUs : port.presetLiveUs;
        break;
    case 46:
        outCx = port.presetCounts;
        break;
    case 288:
        outCx = port.acqMode;
        break;
    case 295:
        port.realUs = std::max<int64_t>(bx, 0);
        break;
    case 296:
        port.deadUs = std::clamp<int64_t>(port.realUs - bx, 0, port.realUs);
        break;
    case 297:
        port.deadUs = std::clamp<int64_t>(bx, 0, port.realUs);
        break;
    case 302:
        outCx = port.serviceDone;
        port.serviceDone = 0;
        break;
    case 558:
        outCx = port.serviceMode;
        break;
    case 810:
        port.presetRealUs = std::max<int64_t>(bx, 0);
        port.presetLiveUs = 0;
        port.serviceMode = 1;
        break;
    case 811:
        port.presetLiveUs = std::max<int64_t>(bx, 0);
        port.presetRealUs = 0;
        port.serviceMode = 2;
        break;
    case 814:
        port.serviceMode = bx;
        break;
    case 1586:
        outCx = port.total;
        break;
    case 32781:
        reply.setText(cfg.name + "-" + std::to_string(port.index));
        break;
    case 32779:
        reply.setText(utcText(port.startWallMs));
        break;
    case 32780:
        // While it acquires, its stop is now.
        reply.setText(utcText(port.running ? wallMsOf(now(), now()) : port.stopWallMs));
        break;
    case 32786:
        port.external[bx & 1] = cx;
        break;
    case 32787:
        outCx = port.external[bx & 1];
        break;
    case 32789:
        outCx = std::bit_cast<int64_t>(23.5);
        break;
    case 32792:
        port.dwell = bx;
        break;
    case 32793:
        outCx = port.dwell;
        break;
    case 32794:
        port.linearization[0] = bx;
        port.linearization[1] = cx;
        break;
    default:
        break; // commands the instrument does not know answer zeros
    }
    reply.reg[1] = outBx;
    reply.reg[2] = outCx;
    reply.reg[3] = outDx;
}

void Instrument::commandAll(int64_t ax, int64_t bx)
{
    for (auto &port : ports) {
        advance(*port, now());
        Frame f;
        f.reg[0] = ax == 265 ? 9 : 30;
        f.reg[1] = bx;
        command(*port, f);
    }
}

Frame Instrument::handle(const Frame &request)
{
    std::lock_guard<std::mutex> guard(lock);
    Frame reply;
    reply.op = request.op;
    reply.port = request.port;
    auto fail = [&] {
        Frame error;
        error.op = OpError;
        error.port = request.port;
        return error;
    };
    switch (request.op) {
    case OpHello:
        reply.reg[0] = static_cast<int64_t>(ports.size());
        reply.setText(cfg.name);
        return reply;
    case OpCommand: {
        const int64_t ax = request.reg[0];
        if (request.port == 0 && request.payload.empty() && (ax == 265 || ax == 286)) {
            commandAll(ax, request.reg[1]);
            reply.reg[0] = ax;
            return reply;
        }
        Port *port = portFor(request);
        if (!port)
            return fail();
        std::copy(std::begin(request.reg), std::end(request.reg), std::begin(reply.reg));
        command(*port, reply);
        return reply;
    }
    case OpChannels: {
        Port *port = portFor(request);
        if (!port)
            return fail();
        reply.reg[0] = port->length;
        const int64_t first = std::clamp<int64_t>(request.reg[0], 0, port->length);
        const int64_t count = std::clamp<int64_t>(request.reg[1], 0, port->length - first);
        reply.payload.reserve(static_cast<size_t>(count) * 4);
        for (int64_t i = 0; i < count; ++i)
            putInt32(reply.payload, port->counts[static_cast<size_t>(first + i)]);
        return reply;
    }
    case OpPortInfo: {
        Port *port = portFor(request);
        if (!port)
            return fail();
        PortInfo info;
        info.realTime = port->realUs;
        info.liveTime = port->liveUs();
        info.deadTime = port->deadUs;
        info.acqMode = port->acqMode;
        info.presetTime = port->presetRealUs > 0 ? port->presetRealUs : port->presetLiveUs;
        info.presetCounts = port->presetCounts;
        info.status = port->running ? 1 : 0;
        info.serviceMode = port->serviceMode;
        info.integral[0] = port->serviceDone;
        reply.reg[0] = port->length;
        reply.payload = encodePortInfo(info);
        return reply;
    }
    case OpStoreRecord: {
        Frame byIndex;
        byIndex.port = request.port; // the payload is the record, not a name
        Port *port = portFor(byIndex);
        if (!port)
            return fail();
        port->record = request.payload;
        return reply;
    }
    case OpFetchRecord: {
        Port *port = portFor(request);
        if (!port)
            return fail();
        reply.payload = port->record;
        return reply;
    }
    case OpAddress:
        reply.setText(cfg.address + " " + hardwareAddress());
        return reply;
    case OpServerList:
        reply.setText(cfg.name + " " + cfg.address + " " + std::to_string(ports.size()));
        return reply;
    case OpText:
        reply.reg[0] = 0;
        reply.setText(cfg.name);
        return reply;
    case OpRegister:
    case OpDeregister:
        return registration(request);
    case OpInstruments: {
        const std::string filter = upper(request.text());
        std::string list;
        for (size_t i = 1; i <= ports.size(); ++i) {
            const std::string name = cfg.name + "-" + std::to_string(i);
            if (!filter.empty() && upper(name).find(filter) == std::string::npos)
                continue;
            list += (list.empty() ? "" : ",") + name;
        }
        reply.setText(list);
        return reply;
    }
    case OpEntry: {
        const int64_t index = request.reg[0];
        if (index < 0 || index >= static_cast<int64_t>(ports.size())) {
            reply.reg[0] = 0;
            return reply;
        }
        const std::string name = cfg.name + "-" + std::to_string(index + 1);
        reply.reg[0] = 1;
        reply.reg[1] = registered.count(upper(name)) ? 1 : 0;
        reply.payload = joinTexts({name, cfg.channels, groupOf(static_cast<int>(index + 1))});
        return reply;
    }
    case OpAnalysis: {
        const auto t = splitTexts(request.payload, 2);
        Frame byName;
        byName.setText(t[0]);
        Port *port = t[0].empty() ? nullptr : portFor(byName);
        if (port && upper(t[1]) == "IDENTIFICATION") {
            // The instrument's nuclides, once it has counts, with a
            // confidence that grows with the counts (1 from 10,000 on).
            reply.reg[0] = port->total > 0 ? 1 : 0;
            if (port->total > 0) {
                reply.reg[1] = std::min<int64_t>(port->total, 10000) * 100;
                std::string names = cfg.nuclides;
                for (size_t at = names.find(','); at != std::string::npos;
                     at = names.find(',', at + 2))
                    names.replace(at, 1, ", ");
                reply.setText(names);
            }
            return reply;
        }
        if (!port || upper(t[1]) != "COUNTS") {
            reply.reg[0] = -1;
            return reply;
        }
        const int64_t first = std::clamp<int64_t>(request.reg[0], 0, port->length - 1);
        const int64_t last = std::clamp<int64_t>(request.reg[1], first, port->length - 1);
        int64_t sum = 0;
        for (int64_t i = first; i <= last; ++i)
            sum += port->counts[static_cast<size_t>(i)];
        reply.reg[0] = std::min<int64_t>(sum, INT32_MAX);
        return reply;
    }
    default:
        return fail();
    }
}

// A channel is offered when the channel list holds "|<channel>:".
bool Instrument::offers(const std::string &channel) const
{
    return !channel.empty() && cfg.channels.find("|" + channel + ":") != std::string::npos;
}

std::string Instrument::groupOf(int index) const { return cfg.group + " " + std::to_string(index); }

// Registers a channel of an instrument for a host port (payload server,
// instrument, channel; reg[0] the host port), or deregisters the instrument
// from that port. An instrument delivers to one host port: registering it for
// another port moves it there. Unknown instruments and channels are refused.
Frame Instrument::registration(const Frame &request)
{
    Frame reply;
    reply.op = request.op;
    reply.port = request.port;
    reply.reg[0] = 1;
    const auto t = splitTexts(request.payload, 3);
    Frame byName;
    byName.setText(t[1]);
    const Port *port = t[1].empty() ? nullptr : portFor(byName);
    if (!port)
        return reply;
    const int32_t hostPort = static_cast<int32_t>(request.reg[0]);
    const std::string key = upper(t[1]);
    if (request.op == OpDeregister) {
        const auto it = registered.find(key);
        if (it != registered.end() && it->second.port == hostPort) {
            registered.erase(it);
            reply.reg[0] = 0;
            reply.reg[1] = port->index;
        }
        return reply;
    }
    if (!offers(t[2]))
        return reply;
    Registration &r = registered[key];
    if (r.port != hostPort || r.server != t[0])
        r = Registration{t[0], {}, hostPort};
    if (std::find(r.channels.begin(), r.channels.end(), t[2]) == r.channels.end())
        r.channels.push_back(t[2]);
    reply.reg[0] = 0;
    reply.reg[1] = port->index;
    reply.setText(groupOf(port->index));
    return reply;
}

} // namespace netsim
