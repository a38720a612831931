// The Halvexor probe: link set-up, status block, pixel parameters, active
// pixel, start and stop, and its command handler.
#include "driver/serial/halvexor.h"

#include <cstdio>
#include <cstring>

#include "driver/driver.h"
#include "driver/host.h"
#include "driver/serial/serial.h"
#include "driver/services.h"
#include "driver/swiregs.h"

namespace drv::serial {

namespace {

constexpr const char *kWriteKinds[] = {"!mdro", "!mdri",  "!calid", "!calfi",
                                       nullptr, "!eprom", "!mr"};
constexpr const char *kReadKinds[] = {"?mdro", "?mdri", "?calid", "?calfi", "?rp", "?eprom", "?mr"};

int64_t gNextProbeHandle = 1000000;

} // namespace

int halvexorInitConnection(Driver &d, DrvPortRecord &p)
{
    SerialPort &s = ctx(p);
    p.HvModuleLimit = 1500;
    p.HvLimit = 1500;
    s.activePixel = 0;
    const char *noLink = "Halvexor_InitConnection: No connection to Halvexor!\n\nPlease connect "
                         "and power up Halvexor\nbefore starting WINQUMA";
    if (p.ComPort == 0) {
        d.showMessageBox(noLink, host::MB_OK);
        return 0;
    }
    Channel &c = *s.channel;
    c.bytes.allocate();
    c.events.allocate();
    c.bytes.clear();
    c.events.clear();
    if (c.link)
        closeComPort(p);
    c.busy = true;
    c.link = openLink(probeDevicePath(p.ComPort));
    if (!c.link || !c.link->configure(p.BaudCode * 100)) {
        c.link.reset();
        c.busy = false;
        p.ComHandle = -1;
        d.showMessageBox(noLink, host::MB_OK);
        return 0;
    }
    c.link->setDtr(false);
    c.link->setRts(false);
    c.handle = gNextProbeHandle++;
    p.ComHandle = c.handle;
    c.busy = false;

    serialFlushInput(p);
    serialWriteRaw("^sw\r", p);
    static constexpr char kPrompt[] = {'O', 'K', ':', ' ', ' '};
    bool connected = false;
    for (int attempt = 0; attempt < 20 && !connected && !p.ErrorFlag; ++attempt) {
        int matched = 0;
        for (; matched < 5; ++matched) {
            int b = serialReadByte(p);
            if (b < 0 || b != kPrompt[matched])
                break;
        }
        connected = matched == 5;
    }
    p.ErrorFlag = 0;
    if (!connected) {
        d.showMessageBox("CheckDevices: No connection to Halvexor!\n\nPlease connect and power up "
                         "Halvexor\nbefore starting WINQUMA",
                         host::MB_OK);
        closeComPort(p);
        return 0;
    }
    return 1;
}

uint32_t probeStatusChecksum(const uint8_t *block)
{
    uint32_t sum = 0;
    for (int i = 0; i < 92; ++i)
        sum += block[i];
    return sum & 0xFFFF;
}

int readProbeStatus(DrvPortRecord &p)
{
    SerialPort &s = ctx(p);
    s.eventMask = 0;
    // The mask comes back on every path, time-outs included.
    struct Restore {
        SerialPort &s;
        ~Restore() { s.eventMask = 128; }
    } restore{s};
    serialSendLine("?sx", p);
    if (!p.IrLink) {
        if (serialReadByte(p) < 0)
            return -1;
        serialReadByte(p);
        serialReadByte(p);
    }
    uint8_t block[96];
    for (uint8_t &b : block) {
        int v = serialReadByte(p);
        if (v < 0)
            return -1;
        b = static_cast<uint8_t>(v);
    }
    serialWaitPrompt(p);
    if (p.ErrorFlag)
        return -1;
    s.eventMask = 128;
    const uint32_t received =
        block[92] | (block[93] << 8) | (block[94] << 16) | (static_cast<uint32_t>(block[95]) << 24);
    s.probeStatus[23] = received;
    if (probeStatusChecksum(block) != received)
        return -2;
    for (int i = 0; i < 23; ++i)
        s.probeStatus[i] = block[4 * i] | (block[4 * i + 1] << 8) | (block[4 * i + 2] << 16) |
                           (static_cast<uint32_t>(block[4 * i + 3]) << 24);
    return 1;
}

int64_t probeQueryHex(DrvPortRecord &p, const char *kind, int64_t index)
{
    char line[40];
    std::snprintf(line, sizeof line, "%s %d", kind, static_cast<int>(index));
    serialSendLine(line, p);
    std::string text;
    ReplyEnd end = readReply([&p] { return serialReadByte(p); }, 60, text);
    if (end == ReplyEnd::TooLong) {
        serialFlushInput(p);
        return -1;
    }
    if (end != ReplyEnd::Colon)
        return -1;
    if (text.size() < 2 || text.compare(text.size() - 2, 2, "OK") != 0)
        return -1;
    return parseHexAt(text, std::strlen(line)).value_or(-1);
}

int probeWrite(DrvPortRecord &p, const char *kind, int64_t index, int64_t value)
{
    char line[48];
    std::snprintf(line, sizeof line, "%s %d %06x", kind, static_cast<int>(index),
                  static_cast<unsigned>(value) & 0xFFFFFFu);
    serialSendLine(line, p);
    serialWaitPrompt(p);
    return p.ErrorFlag ? -1 : 1;
}

int64_t getActivePixel(DrvPortRecord &p)
{
    int64_t v = serialQueryInt("?ssp", p);
    if (v >= 0)
        ctx(p).activePixel = static_cast<int32_t>(v);
    return v;
}

int64_t setActivePixel(DrvPortRecord &p, int64_t value)
{
    serialSetInt("!ssp", value, p);
    if (p.ErrorFlag)
        return -1;
    ctx(p).activePixel = static_cast<int32_t>(value);
    return value;
}

void probeStart(Driver &d, DrvPortRecord &p)
{
    adcOn(d, p);
    DrvSpecRecord *s = p.Spectrum;
    if (s && s->PresetValue != 0 && s->RealTimeMs >= s->PresetValue)
        return;
    setAcquisitionMode(d, 1, p);
}

void probeStop(Driver &d, DrvPortRecord &p)
{
    adcOff(p);
    setAcquisitionMode(d, 2, p);
}

bool probeCommandHandler(Call &c)
{
    DrvPortRecord &p = *c.port;
    DrvSpecRecord &spec = *c.spec;
    auto done = [&] {
        *c.r.AX = 0;
        return true;
    };
    switch (c.fn) {
    case 6:
        *c.r.CX = p.PortNumber;
        *c.r.DX = 'S';
        return done();
    case 9:
        if (c.bx64() == 1)
            probeStart(c.drv, p);
        else
            probeStop(c.drv, p);
        return done();
    case 50:
        if (c.sub == 6)
            *c.r.CX = spec.extraValue;
        return done();
    case 203:
        if (c.sub == 0) {
            const bool wasRunning = p.Running != 0;
            if (spec.AcqMode == 18) {
                spec.AcqMode = spec.SavedAcqMode;
            } else {
                spec.SavedAcqMode = spec.AcqMode;
                spec.AcqMode = 18;
            }
            if (wasRunning)
                probeStop(c.drv, p);
            setAcquisitionMode(c.drv, 3, p);
            if (wasRunning)
                probeStart(c.drv, p);
            *c.r.CX = Call::word(spec.InstrumentHistogram);
        } else if (c.sub == 1) {
            *c.r.CX = Call::word(spec.InstrumentHistogram);
        } else {
            *c.r.CX = 0;
        }
        return done();
    case 246:
        if (c.sub == 4)
            *c.r.CX = 1;
        else if (c.sub <= 6)
            *c.r.CX = probeWrite(p, kWriteKinds[c.sub], c.bx(), c.cx());
        return done();
    case 247:
        if (c.sub <= 6)
            *c.r.CX = probeQueryHex(p, kReadKinds[c.sub], c.bx());
        return done();
    case 249:
        if (readProbeStatus(p) == 1) {
            SerialPort &s = ctx(p);
            *c.r.BX = s.probeStatus[2];
            *c.r.CX = s.probeStatus[4];
            *c.r.DX = s.probeStatus[3];
        }
        return done();
    case 251:
        *c.r.CX = halvexorInitConnection(c.drv, p);
        return done();
    default:
        return false;
    }
}

} // namespace drv::serial
