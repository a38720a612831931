// The 16-bit command entry. It knows a subset of the functions and answers
// them through the rows of the general table (functable.h): each of its rows
// converts the 16-bit registers into a general call (32-bit values split over
// two registers, times as seconds plus milliseconds, the sub-function or port
// the general row expects), runs the general row and converts the results
// back. Rows of its own remain where the 16-bit command does something else:
// the version, ROI labels in the top byte of each count word (the general rows
// keep separate label words), and a few services named at their rows.
// Addresses do not fit its registers: the functions that handed out or took
// raw addresses answer 0 and copy nothing.
#include <algorithm>
#include <cctype>
#include <climits>
#include <utility>

#include "base/strings.h"
#include "base/trylock.h"
#include "driver/cardtypes.h"
#include "driver/driver.h"
#include "driver/family.h"
#include "driver/functable.h"
#include "driver/services.h"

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

// One command of the 16-bit entry as its rows see it. A row may move the
// selection (functions 3 and 5).
struct Call32 {
    Driver &d;
    const Swi32Regs &r;
    int fn, sub;
    DrvPortRecord *&port;
    DrvSpecRecord *&spec;
};

// A register a general row may leave: set before the row, it tells whether
// the row answered (no answer of those rows can take this value).
constexpr int64_t kNoAnswer = INT64_MIN;

// The general call of a 16-bit one: 64-bit copies of its registers,
// zero-extended (a row may widen them otherwise before running), the same
// selection and the caller's BufferSize byte.
struct General {
    Call32 &x;
    int64_t P = *x.r.P, S = *x.r.S, Buffer = *x.r.Buffer, Data = *x.r.Data;
    int64_t DX = *x.r.DX, CX = *x.r.CX, BX = *x.r.BX, AX = *x.r.AX;
    int64_t unused = 0;
    SwiRegs regs{&unused, &P,  &S,  &Buffer, &Data,   &DX,
                 &CX,     &BX, &AX, &unused, &unused, x.r.BufferSize};
    Call call{x.d, regs, x.fn, x.sub, x.port, x.spec};

    explicit General(Call32 &c) : x(c) {}

    // Runs the general row fn as sub-function sub; a selection the row moved
    // becomes the 16-bit call's.
    General &run(int fn, int sub)
    {
        call.sub = sub;
        runGeneral(call, fn);
        x.port = call.port;
        x.spec = call.spec;
        return *this;
    }

    // Runs function fn as the general entry's table does: the selected
    // port's family row when it takes the call, else the general row (no
    // pre-dispatch and no fall-through).
    General &runRow(int fn, int sub)
    {
        call.sub = sub;
        call.fn = fn;
        bool done = false;
        for (const FamilyRow &row : x.d.family(*call.port).rows())
            if (row.fn == fn && (done = row.handler(call)))
                break;
        if (!done)
            runGeneral(call, fn);
        x.port = call.port;
        x.spec = call.spec;
        return *this;
    }
};

// The 16-bit entry locks its selection apart from the general entry: the
// general lock rows run with its lock in the place of the general one.
class OwnLock {
public:
    explicit OwnLock(Driver &d) : d_(d) { swap(); }
    ~OwnLock() { swap(); }
    OwnLock(const OwnLock &) = delete;
    OwnLock &operator=(const OwnLock &) = delete;

private:
    void swap()
    {
        std::swap(d_.selectionLocked, d_.selectionLocked32);
        std::swap(d_.lockedPort, d_.lockedPort32);
        std::swap(d_.lockedSpec, d_.lockedSpec32);
    }
    Driver &d_;
};

// A general row that answers in CX alone, run as sub-function Sub (-1: the
// call's own).
template <int Sub>
void cxRow32(Call32 &x)
{
    General g(x);
    g.run(x.fn, Sub < 0 ? x.sub : Sub);
    *x.r.CX = lo(g.CX);
}

// A set row and the get row after it, each through the family rows, the
// get's answer in CX. Sub: the sub-function of both (-1: the call's own).
template <int Sub>
void setGet32(Call32 &x)
{
    General g(x);
    const int sub = Sub < 0 ? x.sub : Sub;
    const int get = x.fn % 2 == 1 ? x.fn + 1 : x.fn;
    if (get != x.fn)
        g.runRow(x.fn, sub);
    g.runRow(get, sub);
    *x.r.CX = lo(g.CX);
}

// 11, 12: the gain. x.0 is the raw code of the cards that have one; an
// instrument of text settings has none here (the general x.0 gives it the
// gain value).
void gain32(Call32 &x)
{
    if (x.sub == 0 && hasQuirk(*x.port, TextSettings))
        return;
    setGet32<-1>(x);
}

// 13, 14: x.0 the DAC code, every other sub-function the volts (the general
// rows keep limits and shutdown under further sub-functions).
void hv32(Call32 &x)
{
    if (x.sub == 0)
        setGet32<0>(x);
    else
        setGet32<1>(x);
}

// 49: a date or time item in CX, the second in DX.
void dates32(Call32 &x)
{
    General g(x);
    g.runRow(49, x.sub);
    *x.r.CX = lo(g.CX);
    *x.r.DX = lo(g.DX);
}

// 51: the "?oc" value split, high word in BX.
void ocWord32(Call32 &x)
{
    General g(x);
    g.CX = kNoAnswer;
    g.runRow(51, x.sub);
    if (g.CX == kNoAnswer)
        return;
    *x.r.BX = hi(g.CX);
    *x.r.CX = lo(g.CX);
}

// 70, 72, 81, 82: the family row with the 16-bit registers (81 takes the
// year from CX and the other items from the low bytes); the link switches end
// as every other 16-bit command (no detached nesting count).
void serialRow32(Call32 &x)
{
    General g(x);
    g.runRow(x.fn, x.sub);
}

// 80: the instrument's date or time items as 49, the general answer's CX and
// DX (left as they were when the port has no such instrument).
void clock32(Call32 &x)
{
    General g(x);
    g.CX = kNoAnswer;
    g.DX = kNoAnswer;
    g.runRow(80, x.sub);
    if (g.CX != kNoAnswer)
        *x.r.CX = lo(g.CX);
    if (g.DX != kNoAnswer)
        *x.r.DX = lo(g.DX);
}

// 60: the serial channel as the general row for 60.1, 60.2 and 60.4 to
// 60.12; 60.3 reads the byte ring alone (no echo cache, open link or not),
// -1 when it is empty; 60.0 takes an address and stays unanswered.
void channel60_32(Call32 &x)
{
    if (x.sub == 3) {
        int byte = -1;
        if (x.d.family(*x.port).ringByte16(x.d, *x.port, byte))
            *x.r.CX = static_cast<uint16_t>(byte);
        return;
    }
    if (x.sub < 1 || x.sub > 12)
        return;
    General g(x);
    g.CX = kNoAnswer;
    g.runRow(60, x.sub);
    if (g.CX != kNoAnswer)
        *x.r.CX = lo(g.CX);
}

bool zemxCard(Call32 &x) { return x.d.family(*x.port).name() == "zemx"; }

// 90: its own row. Word BX AND 0x3F of the host copy of the bank the
// BufferSize byte names, 32-bit over DX:CX; the masked index goes back to BX.
// Only a Zemx card keeps host copies: on other ports (an instrument with
// banks of its own included) and for another bank letter nothing is read or
// written.
void bankWord32(Call32 &x)
{
    const uint16_t index = *x.r.BX & 0x3F;
    *x.r.BX = index;
    const char bank = static_cast<char>(*x.r.BufferSize);
    if (!zemxCard(x) || x.sub > 1 || (bank != 'm' && bank != 'p' && bank != 'r' && bank != 's'))
        return;
    General g(x);
    g.BX = index;
    g.CX = g.DX * 65536 + g.CX;
    g.runRow(90, x.sub);
    if (x.sub == 0 || g.CX == kNoAnswer)
        return;
    *x.r.CX = lo(g.CX);
    *x.r.DX = hi(g.CX);
}

// 91: the bank transfer as the general row; an unknown bank letter answers
// 0 (the general row 999) and a busy card leaves the registers.
void bankTransfer32(Call32 &x)
{
    General g(x);
    g.CX = kNoAnswer;
    g.runRow(91, x.sub);
    if (g.CX == kNoAnswer)
        return;
    *x.r.CX = g.CX == 999 ? 0 : lo(g.CX);
}

// 92, 93: the flash commands of the card's family (a Zemx card: through its
// motherboard processor, no answer); every other port answers 0 as the
// general row.
void flash32(Call32 &x)
{
    if (x.d.family(*x.port).flashCommand16(x.d, *x.port, x.fn))
        return;
    cxRow32<-1>(x);
}

// 0: its own row. The 16-bit entry has a version of its own (AX 97, BX 3),
// and the address of the driver record does not fit DX:CX.
void version32(Call32 &x)
{
    *x.r.DX = 0;
    *x.r.CX = 0;
    *x.r.AX = 97;
    *x.r.BX = 3;
}

// 1, 2: the number of spectra or ports in BX, whatever the sub-function (the
// general 2.1 to 2.3 count Zemx cards); the records' addresses do not fit
// DX:CX.
void count32(Call32 &x)
{
    General g(x);
    g.run(x.fn, 0);
    *x.r.BX = lo(g.BX);
    *x.r.CX = *x.r.DX = 0;
}

// 3: lock on the spectrum at position BX (3.0) or release (3.1); then as 4.
void lockSpectrum32(Call32 &x)
{
    General g(x);
    {
        OwnLock own(x.d);
        g.run(3, x.sub);
    }
    g.run(4, 0);
    *x.r.CX = lo(g.CX);
}

// 6: port number in CX and the card type letter in upper case in DX, whatever
// the sub-function (the general 6.x for x > 0 is the driver version).
void identity32(Call32 &x)
{
    General g(x);
    g.run(6, 0);
    *x.r.CX = lo(g.CX);
    *x.r.DX = lo(static_cast<unsigned char>(base::upper(static_cast<char>(g.DX))));
}

// 5: lock on the port at position BX; then as 6.
void lockPort32(Call32 &x)
{
    {
        General g(x);
        OwnLock own(x.d);
        g.run(5, x.sub);
    }
    identity32(x);
}

// 7: its own row. No address fits: BX answers 1, or the allocated length
// for 7.1.
void spectrumAddress32(Call32 &x)
{
    *x.r.BX = x.sub == 1 ? static_cast<uint16_t>(x.spec->Allocated) : 1;
    *x.r.CX = *x.r.DX = 0;
}

// 9: start or stop; then the running state as 10.
void startStop32(Call32 &x)
{
    General g(x);
    g.run(9, x.sub).run(10, 0);
    *x.r.CX = lo(g.CX);
}

// 16: the stored stabiliser values as words; the window sum (16.6), the gross
// counts (16.7) and the time since the last stabilisation (16.10) are 32-bit:
// low word in BX, high word in CX.
void stabiliser32(Call32 &x)
{
    General g(x);
    g.run(16, x.sub);
    if (x.sub == 6 || x.sub == 7 || x.sub == 10) {
        *x.r.BX = lo(g.CX);
        *x.r.CX = hi(g.CX);
    } else {
        *x.r.CX = lo(g.CX);
    }
}

// 15: BX is a signed word. Unlike the general row, every sub-function clears
// the stored gross counts. Then as 16.
void setStabiliser32(Call32 &x)
{
    General g(x);
    g.BX = static_cast<int16_t>(*x.r.BX);
    g.run(15, x.sub);
    x.port->stabGross = 0;
    stabiliser32(x);
}

// 18: the stored offset (the general 16.1; the general 18 is not supported).
void offset32(Call32 &x)
{
    General g(x);
    g.run(16, 1);
    *x.r.CX = lo(g.CX);
}

// 17: its own row. The stored offset takes BX (a signed word) and, unlike
// the general 15.1, leaves the window sum and the gross counts; the general
// 17 is not supported. Then as 18.
void setOffset32(Call32 &x)
{
    x.port->stabValues[1] = static_cast<int16_t>(*x.r.BX);
    offset32(x);
}

// 25: the header bytes only (25.5 answers byte BX unsigned, 25.6 writes the
// low byte of CX). The copies take caller addresses, which do not fit DX:CX:
// they are refused.
void copy32(Call32 &x)
{
    if (x.sub != 5 && x.sub != 6)
        return;
    General g(x);
    if (x.sub == 5)
        g.CX = kNoAnswer;
    g.run(25, x.sub);
    if (x.sub == 5 && g.CX != kNoAnswer)
        *x.r.CX = static_cast<uint8_t>(g.CX);
}

// 26: channel BX of the counts at Data (the general 26.0 on block 0), low word
// in CX and high word in DX; it never writes.
void channel32(Call32 &x)
{
    General g(x);
    g.DX = 0;
    g.CX = kNoAnswer;
    g.run(26, 0);
    if (g.CX == kNoAnswer)
        return;
    *x.r.CX = lo(g.CX);
    *x.r.DX = hi(g.CX);
}

// 28: 28.1 the sub-spectrum layout, every other sub-function the spectrum's
// (the general 28.2 is the port's longest spectrum).
void length32(Call32 &x)
{
    General g(x);
    g.run(28, x.sub == 1 ? 1 : 0);
    *x.r.BX = lo(g.BX);
    *x.r.CX = lo(g.CX);
    *x.r.DX = lo(g.DX);
}

// 27: the sub-function chooses the layout, where the general row goes by CX:
// 27.1 makes CX sub-spectra of BX channels (one spectrum on a card that
// keeps its spectra), every other sub-function one spectrum. Then as 28.
void setLength32(Call32 &x)
{
    General g(x);
    const bool subSpectra = x.sub == 1 && !hasQuirk(*x.port, SpectraOnCard);
    g.CX = subSpectra ? std::max<int64_t>(g.CX, 1) : 1;
    g.run(27, x.sub);
    length32(x);
}

// 29: its own row. Labels live in the top byte of each count word.
void labelRange32(Call32 &x)
{
    const Swi32Regs &r = x.r;
    DrvSpecRecord &s = *x.spec;
    const int64_t bx = *r.BX;
    const int64_t cx = *r.CX;
    const int64_t dx = *r.DX;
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

// 30 / 31: their own rows. Clearing keeps the label bytes (30) or the counts
// (31) of each count word; 30 also resets the read offset outside
// sub-spectrum mode.
void clear32(Call32 &x)
{
    Driver &d = x.d;
    const int fn = x.fn;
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
    if (x.sub == 0)
        clearOne(*x.spec);
    else if (x.sub == 1)
        for (int i = 1; i <= d.specCount(); ++i)
            clearOne(*d.spectrum(i));
}

// 32: the general row (32.0 returns to pulse-height analysis); CX answers the
// mode itself, also mode 18 of an instrument that histograms itself, for
// which the general row answers the mode it replaced.
void mode32(Call32 &x)
{
    General g(x);
    g.run(32, x.sub);
    *x.r.CX = lo(x.spec->AcqMode);
}

// 35: force the 'I' card; then as 36.
void forceIsa32(Call32 &x)
{
    General g(x);
    g.run(35, x.sub).run(36, 0);
    *x.r.CX = lo(g.CX);
}

// 39 to 41: a time as seconds (low word in CX, high word in BX) and
// milliseconds (DX) from the low 32 bits of the tick count; any other
// sub-function sets it to BX:CX seconds and DX milliseconds. The general rows
// take microseconds.
void times32(Call32 &x)
{
    General g(x);
    if (x.sub == 0) {
        g.run(x.fn, 0);
        writeTime(x.r, g.CX / 1000);
    } else {
        g.BX = ((g.BX * 65536 + g.CX) * 1000 + g.DX) * 1000;
        g.run(x.fn, x.sub);
    }
}

// 42, 43: time presets of BX seconds and DX milliseconds (x.0) or of Data:BX
// seconds (x.3), count presets of BX (x.1) or Data:BX (x.2); CX the
// repetitions or the argument.
void timePresets32(Call32 &x)
{
    General g(x);
    const int64_t wide = g.Data * 65536 + g.BX;
    switch (x.sub) {
    case 0:
        g.BX = (g.BX * 1000 + g.DX) * 1000;
        break;
    case 1:
        break;
    case 2:
        g.BX = wide;
        break;
    case 3:
        g.BX = wide * 1000000;
        break;
    default:
        return;
    }
    g.run(x.fn, x.sub);
}

// 44: count and sweep presets as the general row; the dwell time as BX
// seconds, CX milliseconds and DX microseconds. 44.2 is its own: it starts
// the dwell through port command 4 on every card type, where the general row
// lets an instrument that histograms itself take the dwell time instead.
void presets32(Call32 &x)
{
    General g(x);
    switch (x.sub) {
    case 2:
        x.spec->DwellTime = (g.BX * 1000 + g.CX) * 1000 + g.DX;
        x.port->Command = 4;
        x.d.com2handler(*x.port);
        break;
    case 3:
        g.run(44, 3);
        *x.r.BX = lo(g.CX / 1000000);
        *x.r.CX = lo(g.CX / 1000 % 1000);
        *x.r.DX = lo(g.CX % 1000);
        break;
    default:
        g.run(44, x.sub);
        *x.r.BX = lo(g.BX);
        *x.r.CX = lo(g.CX);
        break;
    }
}

// 45: the preset value as 39.0, whatever the sub-function.
void presetValue32(Call32 &x)
{
    General g(x);
    g.run(45, 0);
    writeTime(x.r, g.CX / 1000);
}

// 46: its own row. It reads the preset state without refreshing the running
// state first, and 46.1 leaves the repeat count where the general row lowers
// it.
void service32(Call32 &x)
{
    const Swi32Regs &r = x.r;
    DrvSpecRecord &s = *x.spec;
    DrvPortRecord &p = *x.port;
    if (x.sub == 0) {
        *r.CX = lo(s.PresetValue);
        *r.DX = static_cast<uint16_t>(p.PresetReached);
    } else if (x.sub == 1) {
        *r.CX = static_cast<uint16_t>(p.PresetReached);
        p.PresetReached = 0;
        *r.DX = static_cast<uint16_t>(s.RepeatsLeft);
    } else if (x.sub == 2) {
        *r.CX = static_cast<uint16_t>(p.PresetKind);
    } else if (x.sub == 3) {
        p.PresetKind = *r.BX;
        *r.CX = static_cast<uint16_t>(p.PresetKind);
    }
}

// 47, 48: the read offset for x.0 and x.1 (the general x.1 is the current
// sub-spectrum).
void readOffset32(Call32 &x)
{
    if (x.sub > 1)
        return;
    cxRow32<0>(x);
}

// 50: its own row. ROI figures over the label bytes, 32-bit in BX:CX.
void roi32(Call32 &x)
{
    const Swi32Regs &r = x.r;
    DrvSpecRecord &s = *x.spec;
    const int64_t bx = *r.BX;
    const int64_t cx = *r.CX;
    int64_t v = 0;
    if (x.sub == 0 || x.sub == 1) {
        for (int32_t i = 0; s.Data && i < s.Length; ++i)
            if ((s.Data[i] >> 24) == bx)
                v += x.sub == 0 ? (s.Data[i] & 0xFFFFFF) : 1;
    } else if (x.sub == 2) {
        v = net32(s, static_cast<uint32_t>(bx), static_cast<uint32_t>(cx));
    } else if (x.sub == 3 || x.sub == 4) {
        v = rate32(net32(s, static_cast<uint32_t>(bx), static_cast<uint32_t>(cx)),
                   x.sub == 3 ? s.LiveTimeMs : s.RealTimeMs);
    } else {
        return;
    }
    *r.BX = hi(v);
    *r.CX = lo(v);
}

// 255: its own row. The serial refresh alone, whatever the sub-function; the
// general 255.0 refreshes the selected port's running state first.
void periodic32(Call32 &x) { serialRefresh(x.d); }

struct Row32 {
    int fn;
    void (*handler)(Call32 &);
};

// The functions the 16-bit entry knows; the others do nothing.
constexpr Row32 kRows32[] = {
    {0, version32},      {1, count32},         {2, count32},          {3, lockSpectrum32},
    {4, cxRow32<0>},     {5, lockPort32},      {6, identity32},       {7, spectrumAddress32},
    {9, startStop32},    {10, cxRow32<0>},     {11, gain32},          {12, gain32},
    {13, hv32},          {14, hv32},           {15, setStabiliser32}, {16, stabiliser32},
    {17, setOffset32},   {18, offset32},       {19, setGet32<-1>},    {20, setGet32<-1>},
    {21, setGet32<-1>},  {22, setGet32<-1>},   {23, setGet32<-1>},    {24, setGet32<-1>},
    {25, copy32},        {26, channel32},      {27, setLength32},     {28, length32},
    {29, labelRange32},  {30, clear32},        {31, clear32},         {32, mode32},
    {33, cxRow32<-1>},   {34, cxRow32<-1>},    {35, forceIsa32},      {36, cxRow32<-1>},
    {37, cxRow32<-1>},   {39, times32},        {40, times32},         {41, times32},
    {42, timePresets32}, {43, timePresets32},  {44, presets32},       {45, presetValue32},
    {46, service32},     {47, readOffset32},   {48, readOffset32},    {49, dates32},
    {50, roi32},         {51, ocWord32},       {60, channel60_32},    {61, setGet32<-1>},
    {62, setGet32<-1>},  {63, setGet32<-1>},   {64, setGet32<-1>},    {65, setGet32<-1>},
    {66, setGet32<-1>},  {70, serialRow32},    {71, cxRow32<0>},      {72, serialRow32},
    {73, cxRow32<-1>},   {80, clock32},        {81, serialRow32},     {82, serialRow32},
    {90, bankWord32},    {91, bankTransfer32}, {92, flash32},         {93, flash32},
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
