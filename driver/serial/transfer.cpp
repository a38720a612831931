// Header and spectrum block transfers of the serial instruments: the
// 64-byte header, the delta code of the counts and the checksum check.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "driver/driver.h"
#include "driver/serial/serial.h"

namespace drv::serial {

namespace {

constexpr uint32_t kMask24 = 0xFFFFFF;
// Largest channel count that a header may announce; a header beyond it is
// refused rather than allocated.
constexpr int32_t kMaxHeaderChannels = 65536;

uint8_t toBcd(int v) { return static_cast<uint8_t>(((v / 10) % 10) * 16 + v % 10); }
int fromBcd(uint8_t b) { return (b >> 4) * 10 + (b & 0x0F); }

uint32_t get24(const uint8_t *b) { return b[0] | (b[1] << 8) | (b[2] << 16); }
void put24(uint8_t *b, uint32_t v)
{
    b[0] = static_cast<uint8_t>(v);
    b[1] = static_cast<uint8_t>(v >> 8);
    b[2] = static_cast<uint8_t>(v >> 16);
}

} // namespace

std::vector<uint8_t> deltaEncode(std::span<const uint32_t> counts)
{
    std::vector<uint8_t> out;
    out.reserve(counts.size() + 16);
    uint32_t previous = 0;
    for (uint32_t raw : counts) {
        const uint32_t count = raw & kMask24;
        const uint32_t d = (previous - count + 127) & kMask24;
        if (d <= 254) {
            out.push_back(static_cast<uint8_t>(d));
        } else {
            out.push_back(0xFF);
            out.push_back(static_cast<uint8_t>(d));
            out.push_back(static_cast<uint8_t>(d >> 8));
            out.push_back(static_cast<uint8_t>(d >> 16));
        }
        previous = count;
    }
    return out;
}

size_t deltaDecode(const std::function<int()> &next, std::span<uint32_t> counts)
{
    uint32_t previous = 0;
    for (size_t i = 0; i < counts.size(); ++i) {
        int b = next();
        if (b < 0)
            return i;
        uint32_t d = static_cast<uint32_t>(b);
        if (b == 0xFF) {
            int b0 = next(), b1 = b0 < 0 ? -1 : next(), b2 = b1 < 0 ? -1 : next();
            if (b2 < 0)
                return i;
            d = static_cast<uint32_t>(b0 | (b1 << 8) | (b2 << 16));
        }
        previous = (previous - (d - 127)) & kMask24;
        counts[i] = previous;
    }
    return counts.size();
}

ClockStamp decodeBcdClock(const uint8_t *b)
{
    ClockStamp c;
    const int yy = fromBcd(b[0]);
    c.year = yy <= 90 ? 2000 + yy : 1900 + yy;
    c.month = static_cast<uint8_t>(fromBcd(b[1]));
    c.day = static_cast<uint8_t>(fromBcd(b[2]));
    c.hour = static_cast<uint8_t>(fromBcd(b[4]));
    c.minute = static_cast<uint8_t>(fromBcd(b[5]));
    c.second = static_cast<uint8_t>(fromBcd(b[6]));
    return c;
}

void encodeBcdClock(const ClockStamp &c, uint8_t *b)
{
    int yy = c.year - 2000;
    if (c.year <= 2000)
        yy += 100;
    b[0] = toBcd(yy);
    b[1] = toBcd(c.month);
    b[2] = toBcd(c.day);
    b[3] = 0;
    b[4] = toBcd(c.hour);
    b[5] = toBcd(c.minute);
    b[6] = toBcd(c.second);
    b[7] = 0;
}

HeaderBlock parseHeader(std::span<const uint8_t, 64> b, char cardType)
{
    HeaderBlock h;
    uint32_t field = b[6] | (b[7] << 8);
    if (hasTrait(cardType, WideLengthField))
        field |= static_cast<uint32_t>(b[5]) << 16;
    h.length = static_cast<int32_t>(field / 4);
    const int64_t unit = hasTrait(cardType, TimesInTenths) ? 100 : 1000;
    h.realMs = get24(&b[24]) * unit;
    h.liveMs = get24(&b[27]) * unit;
    h.extraValue = static_cast<int32_t>(b[32] | (b[33] << 8) | (b[34] << 16) |
                                        (static_cast<uint32_t>(b[35]) << 24));
    h.kind = b[5];
    std::memcpy(h.name.data(), &b[38], 12);
    h.start = decodeBcdClock(&b[8]);
    h.stop = decodeBcdClock(&b[16]);
    return h;
}

std::array<uint8_t, 64> buildHeader(const DrvSpecRecord &s)
{
    std::array<uint8_t, 64> b{};
    b[5] = 1;
    const uint32_t field = static_cast<uint32_t>(s.Length) * 4;
    b[6] = static_cast<uint8_t>(field);
    b[7] = static_cast<uint8_t>(field >> 8);
    encodeBcdClock(s.startClock, &b[8]);
    encodeBcdClock(s.stopClock, &b[16]);
    put24(&b[24], static_cast<uint32_t>(s.RealTimeMs / 1000) & kMask24);
    put24(&b[27], static_cast<uint32_t>(s.LiveTimeMs / 1000) & kMask24);
    return b;
}

namespace {

// Starts a block read: flushes, stops the event stream, resets the
// instrument's checksum and sends the request; reads the echo on ordinary
// links. False on a time-out; an instrument that did not answer the
// checksum reset is not sent the request (its block would arrive late, in
// the middle of the next command's answer).
bool requestBlock(DrvPortRecord &p, const char *request)
{
    SerialPort &s = ctx(p);
    serialFlushInput(p);
    s.eventMask = 0;
    serialFlushInput(p);
    setVelkrinDac(10, 0, p);
    if (p.ErrorFlag)
        return false;
    serialWriteRaw(request, p);
    if (!p.IrLink) {
        if (serialReadByte(p) < 0)
            return false;
        serialReadByte(p);
        serialReadByte(p);
    }
    return !p.ErrorFlag;
}

// Puts the event mark mask back when a transfer ends, on every path
// (time-outs and refused blocks included), so that a failed read never
// leaves the event stream switched off.
struct MaskRestore {
    SerialPort &port;
    bool active;
    ~MaskRestore()
    {
        if (active)
            port.eventMask = 128;
    }
};

} // namespace

int getHeader(Driver &d, DrvSpecRecord &spec, char kind, DrvPortRecord &p)
{
    if (p.ErrorFlag)
        return -1;
    SerialPort &s = ctx(p);
    MaskRestore restore{s, true};
    char request[8];
    std::snprintf(request, sizeof request, "s%ch\r", kind);
    if (!requestBlock(p, request))
        return -1;
    library().checksum = 0;
    s.eventMask = 0;
    std::array<uint8_t, 64> bytes{};
    for (uint8_t &b : bytes) {
        int v = serialReadByte(p);
        if (v < 0)
            return -1;
        b = static_cast<uint8_t>(v);
    }
    const int own = library().checksum;
    serialWaitPrompt(p);
    const int64_t instrument = getVelkrinDac(10, p);
    const int64_t difference = own - instrument;
    s.eventMask = 128;
    serialFlushInput(p);
    if (p.ErrorFlag)
        return -1;
    if (difference != 0) {
        d.head.status = 7;
        return static_cast<int>(difference);
    }
    const HeaderBlock h = parseHeader(bytes, p.CardType);
    if (h.length < 10 || h.length > kMaxHeaderChannels)
        return -1;
    if (h.length != spec.Length) {
        spec.SubMode = 0;
        resizeSpectrum(spec, 0, 0, h.length);
        spec.SubLength = spec.Length;
        spec.SubCount = 1;
    }
    spec.RealTimeMs = h.realMs;
    spec.LiveTimeMs = h.liveMs;
    spec.DeadTimeMs = h.realMs - h.liveMs;
    if (hasTrait(p, HeaderExtraValue))
        spec.extraValue = h.extraValue;
    if (hasTrait(p, HeaderSpectrumKind))
        spec.specKind = h.kind;
    spec.header = h.name;
    spec.startClock = h.start;
    spec.stopClock = h.stop;
    return 0;
}

int getSpectrum(Driver &d, DrvSpecRecord &spec, char kind, DrvPortRecord &p, bool withHeader)
{
    if (withHeader && getHeader(d, spec, kind, p) != 0)
        return -1;
    if (p.ErrorFlag || !spec.Data)
        return -1;
    SerialPort &s = ctx(p);
    MaskRestore restore{s, hasTrait(p, ResumesEvents)};
    uint32_t *dest = spec.Data;
    if (spec.SubMode == 1 && spec.SubCount > 0)
        dest = spec.block(((spec.readOffset % spec.SubCount) + spec.SubCount) % spec.SubCount);
    const int32_t length = spec.SubMode == 1 ? std::min(spec.Length, spec.SubLength) : spec.Length;
    char request[8];
    std::snprintf(request, sizeof request, "s%cs\r", kind);
    if (!requestBlock(p, request))
        return -1;
    s.eventMask = 0;
    library().checksum = 0;
    std::vector<uint32_t> values(static_cast<size_t>(std::max(length, 0)));
    deltaDecode([&p] { return serialReadByte(p); }, values);
    const int own = library().checksum;
    p.ErrorFlag = 0; // a short block shows in the checksum
    serialWaitPrompt(p);
    const int64_t instrument = getVelkrinDac(10, p);
    serialFlushInput(p);
    if (hasTrait(p, ResumesEvents))
        s.eventMask = 128;
    const int64_t difference = instrument - own;
    if (difference == 0 && !p.ErrorFlag) {
        for (int32_t i = 0; i < length; ++i)
            dest[i] = (dest[i] & 0xFF000000u) | (values[static_cast<size_t>(i)] & kMask24);
        // The kind of the last header describes these counts now.
        if (hasTrait(p, HeaderSpectrumKind))
            keepSpecKind(spec, spec.specKind);
    } else {
        d.head.status = 7;
    }
    return static_cast<int>(difference);
}

int putHeader(DrvSpecRecord &s, DrvPortRecord &p)
{
    const std::array<uint8_t, 64> b = buildHeader(s);
    serialWriteRaw("\rrah\r", p);
    return sendBytes(b.data(), 64, p) ? 1 : 0;
}

int putSpectrum(DrvSpecRecord &s, DrvPortRecord &p)
{
    if (!s.Data)
        return 0;
    std::vector<uint8_t> code =
        deltaEncode(std::span<const uint32_t>(s.Data, static_cast<size_t>(s.Length)));
    serialWriteRaw("ras\r", p);
    return sendBytes(code.data(), static_cast<int>(code.size()), p) ? 1 : 0;
}

} // namespace drv::serial
