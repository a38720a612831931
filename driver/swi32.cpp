// The 16-bit command entry. It knows a subset of the functions; 32-bit
// values travel split over two registers, times as seconds plus
// milliseconds, and ROI labels sit in the top byte of each count word.
// Addresses do not fit its registers: the functions that handed out or
// took raw addresses answer 0 and copy nothing.
#include <algorithm>

#include "base/trylock.h"
#include "driver/cardtypes.h"
#include "driver/driver.h"
#include "driver/family.h"
#include "driver/services.h"
#include "driver/timekeeping.h"

namespace drv {

namespace {

struct Regs32 {
    uint16_t scratch[8] = {};
    uint8_t size = 0;
    Swi32Regs r;

    explicit Regs32(const Swi32Regs &in) : r(in)
    {
        uint16_t **slots[] = {&r.P, &r.S, &r.Buffer, &r.Data, &r.DX, &r.CX, &r.BX, &r.AX};
        for (int i = 0; i < 8; ++i)
            if (!*slots[i])
                *slots[i] = &scratch[i];
        if (!r.BufferSize)
            r.BufferSize = &size;
    }
};

uint16_t lo(int64_t v) { return static_cast<uint16_t>(v & 0xFFFF); }
uint16_t hi(int64_t v) { return static_cast<uint16_t>((v >> 16) & 0xFFFF); }

// Seconds (low word to CX, high word to BX) and milliseconds (DX) of a tick
// count, from its low 32 bits.
void writeTime(const Swi32Regs &r, int64_t ticks)
{
    const uint32_t t = static_cast<uint32_t>(ticks);
    const uint32_t seconds = t / 1000;
    *r.CX = lo(seconds);
    *r.BX = hi(seconds);
    *r.DX = static_cast<uint16_t>(t % 1000);
}

// Net counts over label bytes in integer arithmetic.
int64_t net32(DrvSpecRecord &s, uint32_t n, uint32_t m)
{
    int64_t gn = 0, cn = 0, gm = 0, cm = 0;
    const uint32_t *d = s.Data;
    for (int32_t i = 0; d && i < s.Length; ++i) {
        const uint32_t label = d[i] >> 24;
        if (label == n) {
            gn += d[i] & 0xFFFFFF;
            ++cn;
        }
        if (label == m) {
            gm += d[i] & 0xFFFFFF;
            ++cm;
        }
    }
    if (cn == 0)
        return 0;
    if (cm == 0)
        return gn;
    if (gn > 999999 || gm > 999999)
        return gn - cn * (gm / cm);
    return (gn * cm - cn * gm) / cm;
}

int64_t rate32(int64_t net, int64_t ticks)
{
    const int64_t t = std::max<int64_t>(ticks * 10 / 1000, 1);
    return net > 99999 ? net / t * 10000 : net * 10000 / t;
}

// One command of the 16-bit entry as its handlers see it. The handlers may
// move the selection (functions 3 and 5).
struct Call32 {
    Driver &d;
    const Swi32Regs &r;
    int fn, sub;
    DrvPortRecord *&port;
    DrvSpecRecord *&spec;
};

void version32(Call32 &x);
void specCount32(Call32 &x);
void portCount32(Call32 &x);
void lockSpectrum32(Call32 &x);
void specNumber32(Call32 &x);
void lockPort32(Call32 &x);
void identity32(Call32 &x);
void spectrumAddress32(Call32 &x);
void startStop32(Call32 &x);
void status32(Call32 &x);
void setStabiliser32(Call32 &x);
void stabiliser32(Call32 &x);
void setStabiliserLevel32(Call32 &x);
void stabiliserLevel32(Call32 &x);
void copy32(Call32 &x);
void channel32(Call32 &x);
void setLength32(Call32 &x);
void length32(Call32 &x);
void labelRange32(Call32 &x);
void clear32(Call32 &x);
void mode32(Call32 &x);
void changeMode32(Call32 &x);
void forceVospa32(Call32 &x);
void forceIsa32(Call32 &x);
void cardType32(Call32 &x);
void firstIsIsa32(Call32 &x);
void times32(Call32 &x);
void timePresets32(Call32 &x);
void presets32(Call32 &x);
void presetValue32(Call32 &x);
void service32(Call32 &x);
void readOffset32(Call32 &x);
void setReadOffset32(Call32 &x);
void roi32(Call32 &x);
void comPort32(Call32 &x);
void comSpeed32(Call32 &x);
void periodic32(Call32 &x);

// 0.
void version32(Call32 &x)
{
    const Swi32Regs &r = x.r;
    *r.DX = 0;
    *r.CX = 0;
    *r.AX = 97;
    *r.BX = 3;
}

// 1.
void specCount32(Call32 &x)
{
    Driver &d = x.d;
    const Swi32Regs &r = x.r;
    *r.DX = *r.CX = 0;
    *r.BX = static_cast<uint16_t>(d.specCount());
}

// 2.
void portCount32(Call32 &x)
{
    Driver &d = x.d;
    const Swi32Regs &r = x.r;
    *r.DX = *r.CX = 0;
    *r.BX = static_cast<uint16_t>(d.portCount());
}

// 3.
void lockSpectrum32(Call32 &x)
{
    Driver &d = x.d;
    const Swi32Regs &r = x.r;
    const int sub = x.sub;
    DrvPortRecord *&port = x.port;
    DrvSpecRecord *&spec = x.spec;
    const int64_t bx = *x.r.BX;
    if (sub == 0) {
        DrvSpecRecord *locked = d.spectrum(1 + static_cast<int>(bx % d.specCount()));
        d.lockedSpec32 = locked;
        d.lockedPort32 = locked->Owner ? locked->Owner : &d.sparePort;
        d.selectionLocked32 = true;
        spec = locked;
        port = d.lockedPort32;
    } else if (sub == 1) {
        d.selectionLocked32 = false;
    }
    *r.CX = static_cast<uint16_t>(spec->SpecNumber);
}

// 4.
void specNumber32(Call32 &x)
{
    const Swi32Regs &r = x.r;
    DrvSpecRecord &s = *x.spec;
    *r.CX = static_cast<uint16_t>(s.SpecNumber);
}

// 5.
void lockPort32(Call32 &x)
{
    Driver &d = x.d;
    DrvPortRecord *&port = x.port;
    DrvSpecRecord *&spec = x.spec;
    const int64_t bx = *x.r.BX;
    if (bx < d.portCount()) {
        d.lockedPort32 = d.port(static_cast<int>(bx) + 1);
        if (!d.lockedSpec32)
            d.lockedSpec32 = spec;
        d.selectionLocked32 = true;
        port = d.lockedPort32;
    }
    identity32(x);
}

// 6.
void identity32(Call32 &x)
{
    const Swi32Regs &r = x.r;
    DrvPortRecord &p = *x.port;
    *r.CX = static_cast<uint16_t>(p.PortNumber);
    *r.DX = static_cast<uint16_t>(std::toupper(static_cast<unsigned char>(p.CardType)));
}

// 7.
void spectrumAddress32(Call32 &x)
{
    const Swi32Regs &r = x.r;
    const int sub = x.sub;
    DrvSpecRecord &s = *x.spec;
    *r.BX = sub == 1 ? static_cast<uint16_t>(s.Allocated) : 1;
    *r.CX = *r.DX = 0;
}

// 9.
void startStop32(Call32 &x)
{
    Driver &d = x.d;
    const Swi32Regs &r = x.r;
    const int sub = x.sub;
    DrvPortRecord &p = *x.port;
    const int64_t bx = *x.r.BX;
    if (sub == 0)
        bx == 1 ? startPort(d, p) : stopPort(d, p);
    else if (sub == 1)
        bx == 1 ? startAllPorts(d) : stopAllPorts(d);
    *r.CX = static_cast<uint16_t>(refreshRunning(d, p));
}

// 10.
void status32(Call32 &x)
{
    Driver &d = x.d;
    const Swi32Regs &r = x.r;
    DrvPortRecord &p = *x.port;
    *r.CX = static_cast<uint16_t>(refreshRunning(d, p));
}

// 15.
void setStabiliser32(Call32 &x)
{
    const int sub = x.sub;
    DrvPortRecord &p = *x.port;
    const int64_t bx = *x.r.BX;
    if (sub <= 5) {
        p.stabValues[sub] = static_cast<int16_t>(bx);
        if (sub == 5 && bx == 0)
            p.stabCentroid = 0;
        p.stabWindowSum = 0;
    } else if (sub == 9) {
        p.FreeRun = bx != 0;
    }
    p.stabGross = 0;
    stabiliser32(x);
}

// 16.
void stabiliser32(Call32 &x)
{
    const Swi32Regs &r = x.r;
    const int sub = x.sub;
    DrvPortRecord &p = *x.port;
    if (sub <= 5)
        *r.CX = lo(p.stabValues[sub]);
    else if (sub == 6 || sub == 7) {
        const int64_t v = sub == 6 ? p.stabWindowSum : p.stabGross;
        *r.BX = lo(v);
        *r.CX = hi(v);
    } else if (sub == 8)
        *r.CX = lo(p.stabCentroid);
    else if (sub == 9)
        *r.CX = p.FreeRun;
    else if (sub == 10) {
        const uint32_t ms = tickCount() - p.startTick;
        *r.BX = lo(ms);
        *r.CX = hi(ms);
    }
}

// 17.
void setStabiliserLevel32(Call32 &x)
{
    DrvPortRecord &p = *x.port;
    const int64_t bx = *x.r.BX;
    p.stabValues[1] = static_cast<int16_t>(bx);
    stabiliserLevel32(x);
}

// 18.
void stabiliserLevel32(Call32 &x)
{
    const Swi32Regs &r = x.r;
    DrvPortRecord &p = *x.port;
    *r.CX = lo(p.stabValues[1]);
}

// 25.
void copy32(Call32 &x)
{
    const Swi32Regs &r = x.r;
    const int sub = x.sub;
    DrvSpecRecord &s = *x.spec;
    const int64_t bx = *x.r.BX;
    const int64_t cx = *x.r.CX;
    // Copies to and from DX:CX addresses are refused; header bytes work.
    if (sub == 5 && bx < static_cast<int64_t>(s.header.size()))
        *r.CX = s.header[bx];
    else if (sub == 6 && bx < static_cast<int64_t>(s.header.size()))
        s.header[bx] = static_cast<uint8_t>(cx);
}

// 26.
void channel32(Call32 &x)
{
    const Swi32Regs &r = x.r;
    DrvSpecRecord &s = *x.spec;
    const int64_t bx = *x.r.BX;
    if (s.Data && bx < s.Length) {
        *r.CX = lo(s.Data[bx]);
        *r.DX = hi(s.Data[bx]);
    }
}

// 27.
void setLength32(Call32 &x)
{
    const int sub = x.sub;
    DrvSpecRecord &s = *x.spec;
    DrvPortRecord &p = *x.port;
    const int64_t bx = *x.r.BX;
    const int64_t cx = *x.r.CX;
    if (bx > 0) {
        if (sub == 1 && !hasQuirk(p, SpectraOnCard) && cx >= 1) {
            s.SubMode = 1;
            resizeSpectrum(s, static_cast<int32_t>(bx), static_cast<int32_t>(cx),
                           static_cast<int32_t>(bx));
        } else {
            s.SubMode = 0;
            resizeSpectrum(s, 0, 0, static_cast<int32_t>(bx));
            s.SubLength = s.Length;
            s.SubCount = 1;
        }
    }
    length32(x);
}

// 28.
void length32(Call32 &x)
{
    const Swi32Regs &r = x.r;
    const int sub = x.sub;
    DrvSpecRecord &s = *x.spec;
    *r.BX = static_cast<uint16_t>(s.Allocated);
    *r.CX = static_cast<uint16_t>(sub == 1 ? s.SubLength : s.Length);
    *r.DX = static_cast<uint16_t>(sub == 1 ? std::max(s.SubCount, 1) : 1);
}

// 29.
void labelRange32(Call32 &x)
{
    const Swi32Regs &r = x.r;
    DrvSpecRecord &s = *x.spec;
    const int64_t bx = *x.r.BX;
    const int64_t cx = *x.r.CX;
    const int64_t dx = *x.r.DX;
    if (!s.Data || s.Length <= 0)
        return;
    uint32_t *block = s.Data;
    if (s.SubMode == 1) {
        if (*r.Buffer >= s.SubCount)
            return;
        block = s.block(*r.Buffer);
    }
    const int64_t first = std::min<int64_t>(bx, s.Length - 1);
    const int64_t last = std::min<int64_t>(cx, s.Length - 1);
    for (int64_t i = first; i <= last; ++i)
        block[i] = (block[i] & 0x00FFFFFF) | (static_cast<uint32_t>(dx & 0xFF) << 24);
}

// 30 / 31.
void clear32(Call32 &x)
{
    Driver &d = x.d;
    const int fn = x.fn;
    const int sub = x.sub;
    DrvSpecRecord &s = *x.spec;
    auto clearOne = [&](DrvSpecRecord &one) {
        if (!one.Data)
            return;
        const int64_t n =
            std::min<int64_t>(one.SubMode == 1 ? int64_t{one.SubCount} * one.SubLength : one.Length,
                              one.countWords());
        const uint32_t keep = fn == 30 ? 0xFF000000u : 0x00FFFFFFu;
        for (int64_t i = 0; i < n; ++i)
            one.Data[i] &= keep;
        if (fn == 30) {
            if (one.SubMode != 1)
                one.readOffset = 0;
            clearTimes(one);
            if (one.Owner)
                d.family(*one.Owner).clearInstrument(d, *one.Owner, one);
        }
    };
    if (sub == 0)
        clearOne(s);
    else if (sub == 1)
        for (int i = 1; i <= d.specCount(); ++i)
            clearOne(*d.spectrum(i));
}

// 32.
void mode32(Call32 &x)
{
    Driver &d = x.d;
    const Swi32Regs &r = x.r;
    const int sub = x.sub;
    DrvSpecRecord &s = *x.spec;
    DrvPortRecord &p = *x.port;
    if (sub == 0) {
        s.AcqMode = 1;
        setAcquisitionMode(d, 3, p);
    }
    *r.CX = static_cast<uint16_t>(s.AcqMode);
}

// 33.
void changeMode32(Call32 &x)
{
    Driver &d = x.d;
    const Swi32Regs &r = x.r;
    const int sub = x.sub;
    DrvSpecRecord &s = *x.spec;
    DrvPortRecord &p = *x.port;
    s.AcqMode = sub == 0 ? 13 : sub;
    setAcquisitionMode(d, 3, p);
    if (sub != 0)
        *r.CX = static_cast<uint16_t>(s.AcqMode);
}

// 34.
void forceVospa32(Call32 &x)
{
    const Swi32Regs &r = x.r;
    DrvPortRecord &p = *x.port;
    p.CardType = 'T';
    *r.CX = 84;
}

// 35.
void forceIsa32(Call32 &x)
{
    DrvPortRecord &p = *x.port;
    p.CardType = 'I';
    cardType32(x);
}

// 36.
void cardType32(Call32 &x)
{
    const Swi32Regs &r = x.r;
    DrvPortRecord &p = *x.port;
    *r.CX = static_cast<uint16_t>(std::toupper(static_cast<unsigned char>(p.CardType)));
}

// 37.
void firstIsIsa32(Call32 &x)
{
    Driver &d = x.d;
    const Swi32Regs &r = x.r;
    *r.CX = d.port(1) && hasQuirk(*d.port(1), IsaCard) ? 1 : 0;
}

// 39 / 40 / 41.
void times32(Call32 &x)
{
    const Swi32Regs &r = x.r;
    const int fn = x.fn;
    const int sub = x.sub;
    DrvSpecRecord &s = *x.spec;
    const int64_t bx = *x.r.BX;
    const int64_t cx = *x.r.CX;
    const int64_t dx = *x.r.DX;
    int64_t DrvSpecRecord::*field = fn == 39   ? &DrvSpecRecord::RealTimeMs
                                    : fn == 40 ? &DrvSpecRecord::LiveTimeMs
                                               : &DrvSpecRecord::DeadTimeMs;
    if (sub == 0)
        writeTime(r, s.*field);
    else
        s.*field = (bx * 65536 + cx) * 1000 + dx;
}

// 42 / 43.
void timePresets32(Call32 &x)
{
    Driver &d = x.d;
    const Swi32Regs &r = x.r;
    const int fn = x.fn;
    const int sub = x.sub;
    DrvSpecRecord &s = *x.spec;
    const int64_t bx = *x.r.BX;
    const int64_t cx = *x.r.CX;
    const int64_t dx = *x.r.DX;
    const int kind = fn == 42 ? 5 : 3;
    if (sub == 0 || sub == 3) {
        const int64_t seconds = sub == 0 ? bx : int64_t{*r.Data} * 65536 + bx;
        const int64_t us = (seconds * 1000 + (sub == 0 ? dx : 0)) * 1000;
        fn == 42 ? realService32(d, us, cx, s) : liveTimePreset(d, us, cx, s);
    } else if (sub == 1) {
        countPreset(d, bx, cx, kind, s);
    } else if (sub == 2) {
        countPreset(d, int64_t{*r.Data} * 65536 + bx, cx, kind, s);
    }
}

// 44.
void presets32(Call32 &x)
{
    Driver &d = x.d;
    const Swi32Regs &r = x.r;
    const int sub = x.sub;
    DrvSpecRecord &s = *x.spec;
    DrvPortRecord &p = *x.port;
    const int64_t bx = *x.r.BX;
    const int64_t cx = *x.r.CX;
    const int64_t dx = *x.r.DX;
    if (sub == 0) {
        countPreset(d, bx, cx, 3, s);
    } else if (sub == 1) {
        sweepPreset(d, p, bx, cx);
    } else if (sub == 2) {
        s.DwellTime = (bx * 1000 + cx) * 1000 + dx;
        p.Command = 4;
        d.com2handler(p);
    } else if (sub == 3) {
        *r.BX = static_cast<uint16_t>(s.DwellTime / 1000000);
        *r.CX = static_cast<uint16_t>(s.DwellTime / 1000 % 1000);
        *r.DX = static_cast<uint16_t>(s.DwellTime % 1000);
    } else if (sub == 4) {
        *r.CX = lo(s.sweepLimit);
        *r.BX = static_cast<uint16_t>(s.RepeatsLeft);
    }
}

// 45.
void presetValue32(Call32 &x)
{
    const Swi32Regs &r = x.r;
    DrvSpecRecord &s = *x.spec;
    writeTime(r, s.PresetValue);
}

// 46.
void service32(Call32 &x)
{
    const Swi32Regs &r = x.r;
    const int sub = x.sub;
    DrvSpecRecord &s = *x.spec;
    DrvPortRecord &p = *x.port;
    const int64_t bx = *x.r.BX;
    if (sub == 0) {
        *r.CX = lo(s.PresetValue);
        *r.DX = static_cast<uint16_t>(p.PresetReached);
    } else if (sub == 1) {
        *r.CX = static_cast<uint16_t>(p.PresetReached);
        p.PresetReached = 0;
        *r.DX = static_cast<uint16_t>(s.RepeatsLeft);
    } else if (sub == 2) {
        *r.CX = static_cast<uint16_t>(p.PresetKind);
    } else if (sub == 3) {
        p.PresetKind = bx;
        *r.CX = static_cast<uint16_t>(p.PresetKind);
    }
}

// 47.
void readOffset32(Call32 &x)
{
    const Swi32Regs &r = x.r;
    const int sub = x.sub;
    DrvSpecRecord &s = *x.spec;
    if (sub <= 1)
        *r.CX = static_cast<uint16_t>(s.readOffset);
}

// 48.
void setReadOffset32(Call32 &x)
{
    const Swi32Regs &r = x.r;
    const int sub = x.sub;
    DrvSpecRecord &s = *x.spec;
    const int64_t bx = *x.r.BX;
    if (sub <= 1) {
        s.readOffset = bx;
        *r.CX = static_cast<uint16_t>(s.readOffset);
    }
}

// 50.
void roi32(Call32 &x)
{
    const Swi32Regs &r = x.r;
    const int sub = x.sub;
    DrvSpecRecord &s = *x.spec;
    const int64_t bx = *x.r.BX;
    const int64_t cx = *x.r.CX;
    int64_t v = 0;
    if (sub == 0 || sub == 1) {
        for (int32_t i = 0; s.Data && i < s.Length; ++i)
            if ((s.Data[i] >> 24) == bx)
                v += sub == 0 ? (s.Data[i] & 0xFFFFFF) : 1;
    } else if (sub == 2) {
        v = net32(s, static_cast<uint32_t>(bx), static_cast<uint32_t>(cx));
    } else if (sub == 3 || sub == 4) {
        v = rate32(net32(s, static_cast<uint32_t>(bx), static_cast<uint32_t>(cx)),
                   sub == 3 ? s.LiveTimeMs : s.RealTimeMs);
    } else {
        return;
    }
    *r.BX = hi(v);
    *r.CX = lo(v);
}

// 71.
void comPort32(Call32 &x)
{
    const Swi32Regs &r = x.r;
    DrvPortRecord &p = *x.port;
    *r.CX = static_cast<uint16_t>(p.ComHandle != 0 && p.ComHandle != -1 ? p.ComPort : -p.ComPort);
}

// 73.
void comSpeed32(Call32 &x)
{
    const Swi32Regs &r = x.r;
    DrvPortRecord &p = *x.port;
    *r.CX = static_cast<uint16_t>(p.BaudCode);
}

// 255.
void periodic32(Call32 &x)
{
    Driver &d = x.d;
    serialRefresh(d);
}

struct Row32 {
    int fn;
    void (*handler)(Call32 &);
};

// The functions the 16-bit entry knows; the others do nothing.
constexpr Row32 kRows32[] = {
    {0, version32},
    {1, specCount32},
    {2, portCount32},
    {3, lockSpectrum32},
    {4, specNumber32},
    {5, lockPort32},
    {6, identity32},
    {7, spectrumAddress32},
    {9, startStop32},
    {10, status32},
    {15, setStabiliser32},
    {16, stabiliser32},
    {17, setStabiliserLevel32},
    {18, stabiliserLevel32},
    {25, copy32},
    {26, channel32},
    {27, setLength32},
    {28, length32},
    {29, labelRange32},
    {30, clear32},
    {31, clear32},
    {32, mode32},
    {33, changeMode32},
    {34, forceVospa32},
    {35, forceIsa32},
    {36, cardType32},
    {37, firstIsIsa32},
    {39, times32},
    {40, times32},
    {41, times32},
    {42, timePresets32},
    {43, timePresets32},
    {44, presets32},
    {45, presetValue32},
    {46, service32},
    {47, readOffset32},
    {48, setReadOffset32},
    {50, roi32},
    {71, comPort32},
    {73, comSpeed32},
    {255, periodic32},
};

void dispatch32(Driver &d, const Swi32Regs &r, int fn, int sub, DrvPortRecord *&port,
                DrvSpecRecord *&spec)
{
    Call32 x{.d = d, .r = r, .fn = fn, .sub = sub, .port = port, .spec = spec};
    for (const Row32 &row : kRows32)
        if (row.fn == fn) {
            row.handler(x);
            return;
        }
}

} // namespace

void Driver::swi32(const Swi32Regs &in)
{
    Regs32 regs(in);
    const Swi32Regs &r = regs.r;
    const int fn = *r.AX & 0xFF;
    const int sub = *r.AX >> 8;
    if (!ready_)
        return;
    std::unique_lock<std::recursive_timed_mutex> lock(callLock, std::defer_lock);
    if (base::tryLockFor(callLock, std::chrono::milliseconds(10)))
        lock = std::unique_lock<std::recursive_timed_mutex>(callLock, std::adopt_lock);
    if (!lock.owns_lock() || swi32Busy) {
        *r.AX = 0xFFFF;
        return;
    }
    const bool outer = commandInProgress;
    commandInProgress = true;
    ++nestingCount;
    swi32Busy = true;
    const int P = *r.P, S = *r.S;
    DrvPortRecord *sel = nullptr;
    DrvSpecRecord *spec = nullptr;
    if (selectionLocked32) {
        sel = lockedPort32;
        spec = lockedSpec32;
    } else if (P == 0 && S == 0) {
        spec = head.selectedSpec;
        sel = spec ? spec->Owner : nullptr;
    } else {
        if (P != 0)
            sel = port(1 + (P - 1) % portCount());
        if (S != 0)
            spec = spectrum(1 + (S - 1) % specCount());
        if (P == 0)
            sel = spec ? spec->Owner : nullptr;
        if (S == 0)
            spec = sel ? sel->Spectrum : nullptr;
    }
    if (!sel)
        sel = port(1);
    if (!spec)
        spec = spectrum(1);
    sel->ErrorFlag = 0;
    family(*sel).pumpInput(*this, *sel);
    dispatch32(*this, r, fn, sub, sel, spec);
    if (nestingCount > 0)
        --nestingCount;
    swi32Busy = false;
    commandInProgress = outer;
}

} // namespace drv
