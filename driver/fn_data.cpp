// Function table: spectrum data, sub-spectra, ROI labels and sums.
#include <algorithm>
#include <cstring>

#include "driver/driver.h"
#include "driver/functable.h"
#include "driver/services.h"
#include "include/qumalimits.h"

namespace drv {

namespace {

// Largest number of channels a spectrum may take (all sub-spectra together).

int64_t positiveMod(int64_t v, int64_t n) { return n > 0 ? ((v % n) + n) % n : 0; }

int64_t address(const void *p) { return static_cast<int64_t>(reinterpret_cast<intptr_t>(p)); }

// The counts of block b: sub-spectrum b in sub-spectrum mode, else the
// spectrum. nullptr when b names no block.
uint32_t *blockOrCounts(DrvSpecRecord &s, int64_t b, int32_t &length)
{
    if (s.SubMode == 1) {
        if (b < 0 || b >= s.SubCount)
            return nullptr;
        length = s.SubLength;
        return s.block(static_cast<int>(b));
    }
    length = s.Length;
    return s.Data;
}

// Caller memory of a copy: the address and its capacity in 32-bit words,
// which the caller passes in Data. A copy never moves more words than the
// caller said it has room for; without a capacity it is refused.
struct CallerBuffer {
    uint32_t *words = nullptr;
    int64_t capacity = 0;
};

CallerBuffer callerBuffer(Call &c, bool slotItself)
{
    CallerBuffer b;
    b.capacity = c.data64();
    if (b.capacity <= 0)
        return {};
    b.words = slotItself ? reinterpret_cast<uint32_t *>(c.r.CX)
                         : reinterpret_cast<uint32_t *>(static_cast<intptr_t>(c.cx64()));
    if (!b.words)
        return {};
    return b;
}

void copyOut(const uint32_t *from, int32_t length, CallerBuffer to)
{
    if (!to.words || !from || length <= 0)
        return;
    std::memcpy(to.words, from, static_cast<size_t>(std::min<int64_t>(length, to.capacity)) * 4);
}

void copyIn(uint32_t *to, int32_t length, CallerBuffer from)
{
    if (!from.words || !to || length <= 0)
        return;
    std::memcpy(to, from.words, static_cast<size_t>(std::min<int64_t>(length, from.capacity)) * 4);
}

// 7: addresses of the counts and labels of the current block.
void fnSpectrumAddress(Call &c)
{
    if (c.sub > 3)
        return;
    DrvSpecRecord &s = *c.spec;
    *c.r.BX = 1;
    *c.r.CX = address(c.sub == 2 ? currentLabels(s) : currentBlock(s));
    *c.r.DX = 0;
}

// 8: address of sub-spectrum BX (8.2: of its labels).
void fnSubAddress(Call &c)
{
    if (c.sub > 2)
        return;
    DrvSpecRecord &s = *c.spec;
    uint32_t *block =
        s.SubMode == 1 ? s.block(static_cast<int>(positiveMod(c.bx(), s.SubCount))) : s.Data;
    if (c.sub == 2)
        block += s.Length;
    *c.r.CX = address(block);
    *c.r.DX = 0;
}

// 25: copies between the spectrum and caller memory, header bytes and sums.
void fnCopy(Call &c)
{
    DrvSpecRecord &s = *c.spec;
    int sub = c.sub;
    const bool slotItself = sub >= 12 && sub <= 18;
    if (slotItself)
        sub = (sub == 12)   ? 0
              : (sub == 13) ? 1
              : (sub == 14) ? 2
              : (sub == 15) ? 3
              : (sub == 17) ? 9
                            : 8;
    int32_t length = 0;
    switch (sub) {
    case 0:
        copyOut(s.Data, s.Length, callerBuffer(c, slotItself));
        break;
    case 1:
        if (uint32_t *b = blockOrCounts(s, c.bx(), length))
            copyOut(b, length, callerBuffer(c, slotItself));
        break;
    case 2:
        if (uint32_t *b = blockOrCounts(s, c.bx(), length))
            copyIn(b, length, callerBuffer(c, slotItself));
        break;
    case 3:
        copyIn(s.Data, s.Length, callerBuffer(c, slotItself));
        break;
    case 5:
        if (c.bx() >= 0 && c.bx() < static_cast<int64_t>(s.header.size()))
            *c.r.CX = static_cast<int8_t>(s.header[c.bx()]);
        break;
    case 6:
        if (c.bx() >= 0 && c.bx() < static_cast<int64_t>(s.header.size()))
            s.header[c.bx()] = static_cast<uint8_t>(*c.r.CX);
        break;
    case 7:
        *c.r.CX = heldSpecKind(s);
        break;
    case 8: {
        CallerBuffer to = callerBuffer(c, slotItself);
        if (!to.words)
            break;
        copyOut(s.Data, s.Length, to);
        clearSpectrum(c.drv, s);
        break;
    }
    case 9: {
        CallerBuffer to = callerBuffer(c, slotItself);
        uint32_t *b = blockOrCounts(s, c.bx(), length);
        if (!to.words || !b)
            break;
        copyOut(b, length, to);
        if (s.SubMode == 1) {
            if (c.sub != 17)
                clearSubSpectrum(c.drv, s, c.bx(), true);
        } else {
            clearSpectrum(c.drv, s);
        }
        break;
    }
    case 10:
        *c.r.Data = channelSum(s, c.bx(), c.cx(), 0, false);
        break;
    case 11:
        *c.r.Data = channelSum(s, c.bx(), c.cx(), c.dx(), s.SubMode == 1);
        break;
    default:
        break;
    }
}

// 26: read (26.0) or write (26.1) channel BX of block DX. Channels outside
// the block are refused.
void fnChannel(Call &c)
{
    DrvSpecRecord &s = *c.spec;
    uint32_t *block = s.Data;
    int32_t length = s.Length;
    if (s.SubMode == 1) {
        block = s.block(static_cast<int>(positiveMod(c.dx(), s.SubCount)));
        length = s.SubLength;
    }
    const int64_t ch = c.bx();
    if (!block || ch < 0 || ch >= length)
        return;
    if (c.sub == 0)
        *c.r.CX = Call::unsigned32(block[ch]);
    else if (c.sub == 1)
        block[ch] = static_cast<uint32_t>(*c.r.CX);
}

void lengthAnswer(Call &c, int sub)
{
    DrvSpecRecord &s = *c.spec;
    *c.r.BX = Call::word(s.Allocated);
    switch (sub) {
    case 0:
        *c.r.CX = s.Length;
        *c.r.DX = 1;
        break;
    case 1:
        *c.r.CX = s.SubLength;
        *c.r.DX = std::max(s.SubCount, 1);
        break;
    case 2:
        *c.r.CX = c.port->maxLength;
        break;
    default:
        break;
    }
}

// 27: spectrum length BX and number of sub-spectra by CX; answers as 28.
void fnSetLength(Call &c)
{
    DrvSpecRecord &s = *c.spec;
    const int64_t channels = c.bx();
    int64_t subs = c.cx64();
    if (subs <= 0) {
        subs = s.SubCount >= 2 ? s.SubCount : 1;
        if (s.SubCount >= 2)
            *c.r.CX = subs;
    }
    if (channels <= 0 || channels * subs > limits::kChannelMemory) {
        lengthAnswer(c, subs >= 2 ? 1 : 0); // refused: the layout stays
        return;
    }
    if (subs >= 2) {
        s.SubMode = 1;
        resizeSpectrum(s, static_cast<int32_t>(channels), static_cast<int32_t>(subs),
                       static_cast<int32_t>(channels));
        s.CurrentSub = std::min(std::max(s.CurrentSub, 0), s.SubCount - 1);
        lengthAnswer(c, 1);
    } else {
        s.SubMode = 0;
        resizeSpectrum(s, 0, 0, static_cast<int32_t>(channels));
        s.SubLength = s.Length;
        s.SubCount = 1;
        s.CurrentSub = 0;
        lengthAnswer(c, 0);
    }
}

void fnLength(Call &c) { lengthAnswer(c, c.sub); }

// 29: ROI label of channels BX to CX.
void fnLabelRange(Call &c)
{
    labelRange(*c.spec, c.bx(), c.cx(), static_cast<uint32_t>(c.dx()), Call::low32(*c.r.Buffer));
}

// 30: clearing.
void fnClear(Call &c)
{
    switch (c.sub) {
    case 0:
        clearSpectrum(c.drv, *c.spec);
        break;
    case 1:
        eraseAllSpectra(c.drv);
        break;
    case 2:
        clearSubSpectrum(c.drv, *c.spec, c.bx(), true);
        break;
    case 3:
        clearSubSpectrum(c.drv, *c.spec, c.bx(), false);
        break;
    default:
        break;
    }
}

// 31: clearing of ROI labels.
void fnClearLabels(Call &c)
{
    if (c.sub == 0)
        clearLabels(*c.spec);
    else if (c.sub == 1)
        clearAllLabels(c.drv);
}

// 47: read offset and current sub-spectrum.
void fnReadOffset(Call &c)
{
    if (c.sub == 0)
        *c.r.CX = c.spec->readOffset;
    else if (c.sub == 1)
        *c.r.CX = c.spec->CurrentSub;
}

// 48: set the read offset (48.0) or the current sub-spectrum (48.1).
void fnSetReadOffset(Call &c)
{
    if (c.sub == 0) {
        c.spec->readOffset = static_cast<int32_t>(c.bx());
        *c.r.CX = c.spec->readOffset;
    } else if (c.sub == 1) {
        c.spec->CurrentSub = static_cast<int32_t>(c.bx());
        *c.r.CX = c.spec->CurrentSub;
    }
}

// 50: ROI integration and rates.
void fnRoi(Call &c)
{
    DrvSpecRecord &s = *c.spec;
    const uint32_t n = static_cast<uint32_t>(c.bx());
    const uint32_t m = static_cast<uint32_t>(c.cx());
    switch (c.sub) {
    case 0:
        *c.r.CX = roiGross(s, n);
        break;
    case 1:
        *c.r.CX = Call::int32(roiChannels(s, n));
        break;
    case 2:
        *c.r.CX = static_cast<int64_t>(roiNet(s, n, m));
        break;
    case 3:
        *c.r.CX = roiNetRate(s, n, m, s.LiveTimeMs);
        break;
    case 4:
        *c.r.CX = roiNetRate(s, n, m, s.RealTimeMs);
        break;
    case 5:
    case 6:
        *c.r.CX = totalCounts(s);
        break;
    default:
        break;
    }
}

// 67, 68: the spectrum's selector word.
void fnSetSelector(Call &c) { c.spec->selector = static_cast<int32_t>(c.bx()); }
void fnSelector(Call &c) { *c.r.CX = c.spec->selector; }

// 227: auxiliary spectrum of the port.
void fnAuxSpectrum(Call &c)
{
    DrvPortRecord &p = *c.port;
    switch (c.sub) {
    case 0:
        *c.r.CX = c.drv.connectAuxSpectrum(
            p, static_cast<int>(std::clamp<int64_t>(c.bx(), -1, 1 << 20)), c.drv.specCount());
        break;
    case 1:
        c.drv.disconnectAuxSpectrum(p);
        break;
    case 2:
        *c.r.CX = p.AuxSpectrum ? p.AuxSpectrum->SpecNumber : 0;
        break;
    case 3:
        *c.r.CX = p.AuxSpectrum ? address(p.AuxSpectrum->Data) : 0;
        break;
    default:
        break;
    }
}

} // namespace

void registerDataFunctions(std::array<Row, 256> &t)
{
    t[7] = {fnSpectrumAddress, 0};
    t[8] = {fnSubAddress, 0};
    t[25] = {fnCopy, 0};
    t[26] = {fnChannel, 0};
    t[27] = {fnSetLength, 0};
    t[28] = {fnLength, 0};
    t[29] = {fnLabelRange, 0};
    t[30] = {fnClear, 0};
    t[31] = {fnClearLabels, 0};
    t[47] = {fnReadOffset, 0};
    t[48] = {fnSetReadOffset, 0};
    t[50] = {fnRoi, 0};
    t[67] = {fnSetSelector, FallThrough};
    t[68] = {fnSelector, 0};
    t[227] = {fnAuxSpectrum, 0};
}

} // namespace drv
