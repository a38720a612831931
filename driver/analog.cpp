// Analogue settings: high voltage, coarse gain, levels and preamplifier.
#include "driver/analog.h"

#include <algorithm>
#include <array>

#include "driver/cardtypes.h"
#include "driver/functable.h"
#include "driver/swiregs.h"
#include "driver/transport/portio.h"
#include "platform/clock.h"

namespace drv::analog {

namespace {

InstrumentParameters *gParameters = nullptr;

int64_t getVelkrinDac(int index, DrvPortRecord &p)
{
    return gParameters ? gParameters->getDac(index, p) : 0;
}

void setVelkrinDac(int index, int64_t value, DrvPortRecord &p)
{
    if (gParameters)
        gParameters->setDac(index, value, p);
}

int64_t serialQueryInt(std::string_view text, DrvPortRecord &p)
{
    return gParameters ? gParameters->queryInt(text, p) : 0;
}

int64_t serialSetInt(std::string_view text, int64_t value, DrvPortRecord &p)
{
    return gParameters ? gParameters->setInt(text, value, p) : 0;
}

// Waits ms milliseconds on the driver's clock (at least 2).
void waitMilliseconds(int ms) { platform::clock().sleepMs(std::max(ms, 2)); }

constexpr int kCardSelect = 0x30C;
constexpr int kControl = 0x304;
constexpr int kData = 0x300;

constexpr int kSerialGain[] = {10, 15, 20, 25};
constexpr int kIGain[] = {-225, -200, -175, -150, -125, -100, -75, -50, -45, -40, -35,
                          -30,  -25,  -20,  -15,  -10,  10,   15,  20,  25,  30,  35,
                          40,   45,   50,   75,   100,  125,  150, 175, 200, 225};

// The analogue stage of a port, from its card type's quirk flags.
bool dacSettings(const DrvPortRecord &p) { return hasQuirk(p, DacSettings); }
bool textSettings(const DrvPortRecord &p) { return hasQuirk(p, TextSettings); }
bool isaStage(const DrvPortRecord &p) { return hasQuirk(p, IsaAnalogue); }
bool fourGains(const DrvPortRecord &p) { return hasQuirk(p, FourGains); }
bool vospaGain(const DrvPortRecord &p) { return hasQuirk(p, VospaGain); }
// The ISA stage behind an instrument's DAC words (Quelta).
bool isaDacStage(const DrvPortRecord &p) { return isaStage(p) && dacSettings(p); }
bool noCard(const DrvPortRecord &p) { return p.PresenceMark == 'v'; }

uint8_t reverseBits(uint8_t v)
{
    uint8_t r = 0;
    for (int i = 0; i < 8; ++i)
        if (v & (1 << i))
            r |= static_cast<uint8_t>(0x80 >> i);
    return r;
}

void select(int k, DrvPortRecord &p, uint8_t &saved)
{
    portio::outByte(kCardSelect, static_cast<uint8_t>(p.PhysIndex));
    saved = portio::inByte(kControl);
    portio::outByte(kControl, static_cast<uint8_t>((15 - k) * 8 + (saved & 0x87)));
}

} // namespace

void setInstrumentParameters(InstrumentParameters *parameters) { gParameters = parameters; }

uint8_t readRegister(int k, DrvPortRecord &p)
{
    if (noCard(p))
        return 0;
    uint8_t c;
    select(k, p, c);
    uint8_t v = portio::inByte(kData);
    portio::outByte(kControl, c);
    return v;
}

void writeRegisterMasked(int k, uint8_t value, uint8_t mask, DrvPortRecord &p)
{
    if (noCard(p))
        return;
    uint8_t c;
    select(k, p, c);
    uint8_t v = portio::inByte(kData);
    portio::outByte(kData, static_cast<uint8_t>((v & ~mask) | (value & mask)));
    portio::outByte(kControl, c);
}

void writeRegister(int k, uint8_t value, DrvPortRecord &p)
{
    if (noCard(p))
        return;
    uint8_t c;
    select(k, p, c);
    portio::outByte(kData, value);
    portio::outByte(kControl, c);
}

int hvCodeRead(DrvPortRecord &p)
{
    if (dacSettings(p))
        return static_cast<int>(getVelkrinDac(5, p) & 0xFF);
    if (textSettings(p))
        return static_cast<int>(serialQueryInt("?hv", p) & 0xFF);
    uint8_t r = readRegister(0, p);
    return isaStage(p) ? r : reverseBits(r);
}

void hvCodeWrite(int code, DrvPortRecord &p)
{
    code = std::clamp(code, 0, 255);
    if (dacSettings(p)) {
        setVelkrinDac(5, code, p);
    } else if (textSettings(p)) {
        serialSetInt("!hv", code, p);
    } else {
        const uint8_t v = static_cast<uint8_t>(code);
        writeRegister(0, isaStage(p) ? v : reverseBits(v), p);
    }
}

// Steps the DAC code to the aim: downwards at once, upwards 100 ms a step.
void hvRamp(int aim, DrvPortRecord &p)
{
    aim = std::clamp(aim, 0, 255);
    int c = hvCodeRead(p);
    if (p.ErrorFlag || c == aim)
        return;
    if (c > aim) {
        for (int k = c; k >= aim && !p.ErrorFlag; --k)
            hvCodeWrite(k, p);
    } else {
        for (int k = c; k <= aim && !p.ErrorFlag; ++k) {
            hvCodeWrite(k, p);
            waitMilliseconds(100);
        }
    }
}

bool setHv(int64_t volts, DrvPortRecord &p)
{
    int64_t limit = p.HvModuleLimit > 0 ? p.HvModuleLimit : INT32_MAX;
    if (p.HvLimit > 0)
        limit = std::min<int64_t>(limit, p.HvLimit);
    if (volts < 0 || volts > limit)
        return false;
    if (textSettings(p)) {
        serialSetInt("!hv", volts, p);
        return true;
    }
    const HvScale s = hvScale(p.CardType);
    if (s.num == 0)
        return false;
    const int64_t code = volts * s.den / s.num;
    if (code > 255)
        return false;
    hvRamp(static_cast<int>(code), p);
    if (isaStage(p))
        p.analogHvSet = static_cast<int32_t>(volts);
    return true;
}

int64_t hvVolts(DrvPortRecord &p)
{
    if (textSettings(p))
        return serialQueryInt("?hv", p);
    const HvScale s = hvScale(p.CardType);
    if (s.num == 0)
        return 0;
    int64_t v = static_cast<int64_t>(hvCodeRead(p)) * s.num / s.den;
    if (isaStage(p)) {
        const int32_t kept = p.analogHvSet;
        if (std::abs(v - kept) <= 16)
            v = kept;
    }
    return v;
}

int64_t measuredHv(DrvPortRecord &p)
{
    if (textSettings(p))
        return serialQueryInt("?hvm", p);
    const HvScale s = hvScale(p.CardType);
    if (s.num == 0)
        return 0;
    return static_cast<int64_t>(hvCodeRead(p)) * s.num / s.den;
}

int64_t hvCurrent(DrvPortRecord &p)
{
    if (hasQuirk(p, HvCurrentReadback))
        return serialQueryInt("?icm", p);
    return 0;
}

uint8_t gainCodeBits(int code)
{
    return code >= 0 ? static_cast<uint8_t>(0x10 + (code & 0x0F))
                     : static_cast<uint8_t>(~code & 0x0F);
}

int serialGainOfCode(int code) { return code >= 0 && code <= 3 ? kSerialGain[code] : 0; }

int isaGainOfCode(int code) { return code >= -16 && code <= 15 ? kIGain[code + 16] : 0; }

int gainCodeOfRegister(uint8_t reg)
{
    int b = reg & 0x2F;
    if (b > 15)
        b = (reg & 0x0F) + 0x10;
    return (reg & 0x10) ? (b & 0x0F) : ~(b & 0x0F);
}

uint8_t tGainBits(int value, uint8_t reg)
{
    uint8_t r = reg & 0x07;
    r |= static_cast<uint8_t>((~value & 0x0F) << 4);
    if (!(value & 0x10))
        r |= 0x08;
    return r;
}

int tGainValue(uint8_t reg)
{
    int v = (~reg >> 4) & 0x0F;
    if (!(reg & 0x08))
        v |= 0x10;
    return v;
}

void gainCodeWrite(int code, DrvPortRecord &p)
{
    if (isaDacStage(p))
        setVelkrinDac(8, code, p);
    else
        writeRegisterMasked(1, gainCodeBits(code), 0x3F, p);
}

int gainCodeRead(DrvPortRecord &p)
{
    if (isaDacStage(p))
        return static_cast<int>(getVelkrinDac(8, p));
    return gainCodeOfRegister(readRegister(1, p));
}

int64_t setGainValue(int64_t value, DrvPortRecord &p)
{
    if (textSettings(p)) {
        serialSetInt("!ga", value, p);
        return serialQueryInt("?ga", p);
    }
    if (fourGains(p)) {
        for (int i = 0; i < 4; ++i)
            if (kSerialGain[i] == value) {
                setVelkrinDac(8, i, p);
                return i + 1;
            }
        return 0;
    }
    if (isaStage(p)) {
        for (int i = 0; i < 32; ++i)
            if (kIGain[i] == value) {
                gainCodeWrite(i - 16, p);
                return i + 1;
            }
        return 0;
    }
    if (vospaGain(p)) {
        writeRegister(1, tGainBits(static_cast<int>(value), readRegister(1, p)), p);
        return value;
    }
    return 0;
}

int64_t gainValue(DrvPortRecord &p)
{
    if (textSettings(p))
        return serialQueryInt("?ga", p);
    if (fourGains(p)) {
        const int64_t code = getVelkrinDac(8, p);
        return code >= 0 && code < 4 ? serialGainOfCode(static_cast<int>(code)) : 0;
    }
    if (isaStage(p)) {
        return isaGainOfCode(gainCodeRead(p));
    }
    if (vospaGain(p))
        return tGainValue(readRegister(1, p));
    return 0;
}

void setLevel(int which, int64_t value, DrvPortRecord &p)
{
    if (textSettings(p)) {
        int64_t v = value;
        if (which == 2 && p.Spectrum)
            v = p.Spectrum->Length + value - 256;
        setVelkrinDac(which & 15, v, p);
        return;
    }
    p.analogLevels[which & 7] = static_cast<uint8_t>(value);
}

int64_t level(int which, DrvPortRecord &p)
{
    if (textSettings(p)) {
        int64_t v = getVelkrinDac(which & 15, p);
        if (which == 2 && p.Spectrum)
            v = v - p.Spectrum->Length + 256;
        return v;
    }
    return p.analogLevels[which & 7];
}

void preampOnOff(int on, DrvPortRecord &p)
{
    if (textSettings(p)) {
        setVelkrinDac(9, on, p);
        return;
    }
    if (!isaStage(p))
        return;
    if (!on)
        hvCodeWrite(0, p);
    if (isaDacStage(p)) {
        setVelkrinDac(9, on, p);
        return;
    }
    writeRegisterMasked(2, on ? 0x80 : 0, 0x80, p);
    if (on) {
        waitMilliseconds(3000);
        std::array<uint8_t, 8> &levels = p.analogLevels;
        if (levels[3] == 0) {
            levels[0] = 0;
            levels[1] = 0;
            levels[2] = 255;
            levels[3] = 35;
        }
    }
}

int preampState(DrvPortRecord &p)
{
    if (textSettings(p))
        return static_cast<int>(getVelkrinDac(9, p));
    if (isaDacStage(p))
        return getVelkrinDac(9, p) != 0 ? 1 : 0;
    if (isaStage(p))
        return (readRegister(2, p) & 0x80) ? 1 : 0;
    return 0;
}

void switchBit(int which, int on, DrvPortRecord &p)
{
    writeRegisterMasked(which == 0 ? 1 : 2, on ? 0x40 : 0, 0x40, p);
}

int switchState(int which, DrvPortRecord &p)
{
    return (readRegister(which == 0 ? 1 : 2, p) & 0x40) ? 1 : 0;
}

// Functions 11 to 14 and 19 to 24.
bool analogRow(Call &c)
{
    DrvPortRecord &p = *c.port;
    if (hasQuirk(p, OwnAnalogue))
        return false;
    switch (c.fn) {
    case 11:
        if (c.sub == 0 && !textSettings(p)) {
            if (fourGains(p))
                setVelkrinDac(8, Call::word(c.bx()), p);
            else if (isaStage(p))
                gainCodeWrite(static_cast<int>(c.bx()), p);
            else if (vospaGain(p))
                writeRegister(1, tGainBits(static_cast<int>(c.bx()), readRegister(1, p)), p);
        } else {
            setGainValue(c.bx(), p);
        }
        return true;
    case 12:
        if (c.sub == 0 && !textSettings(p)) {
            if (fourGains(p))
                *c.r.CX = Call::int32(getVelkrinDac(8, p));
            else if (isaStage(p))
                *c.r.CX = gainCodeRead(p);
            else if (vospaGain(p))
                *c.r.CX = tGainValue(readRegister(1, p));
            else
                *c.r.CX = 0;
        } else {
            *c.r.CX = Call::int32(gainValue(p));
        }
        return true;
    case 13:
        switch (c.sub) {
        case 0:
            // The DAC takes 8-bit codes; a larger code is refused, not cut.
            if (c.bx() >= 0 && c.bx() <= 255)
                hvRamp(static_cast<int>(c.bx()), p);
            return true;
        case 1:
            setHv(Call::word(c.bx()), p);
            return true;
        case 8:
            p.HvModuleLimit = static_cast<int32_t>(c.bx());
            return true;
        case 9:
            p.HvLimit = static_cast<int32_t>(c.bx());
            return true;
        default:
            return !textSettings(p); // a Jostrel answers 13.12 and 13.13 itself
        }
    case 14:
        switch (c.sub) {
        case 0:
            *c.r.CX = Call::byte(hvCodeRead(p));
            return true;
        case 1:
            *c.r.CX = Call::int32(hvVolts(p));
            return true;
        case 8:
            *c.r.CX = p.HvModuleLimit;
            return true;
        case 9:
            *c.r.CX = p.HvLimit;
            return true;
        case 10:
            *c.r.CX = Call::int32(measuredHv(p));
            return true;
        case 11:
            *c.r.CX = Call::int32(hvCurrent(p));
            return true;
        default:
            return false;
        }
    case 19: {
        const int which = static_cast<int>(c.bx());
        if (isaStage(p) && preampState(p) == 0)
            preampOnOff(1, p);
        if (isaStage(p) && !dacSettings(p))
            p.analogLevels[which & 3] = static_cast<uint8_t>(c.cx());
        else if (dacSettings(p))
            setVelkrinDac(which & 15, Call::word(c.cx()), p);
        else
            setLevel(which, c.cx(), p);
        return true;
    }
    case 20: {
        const int which = static_cast<int>(c.bx());
        if (dacSettings(p))
            *c.r.CX = Call::word(getVelkrinDac(which & 15, p));
        else if (textSettings(p))
            *c.r.CX = Call::int32(level(which, p));
        else
            *c.r.CX = p.analogLevels[which & 7];
        return true;
    }
    case 21:
        if (c.sub == 0 || c.sub == 1)
            switchBit(c.sub, c.bx() != 0, p);
        return true;
    case 22:
        if (c.sub == 0 || c.sub == 1)
            *c.r.CX = switchState(c.sub, p);
        return true;
    case 23:
        preampOnOff(c.bx() != 0 ? 1 : 0, p);
        return true;
    case 24:
        *c.r.CX = preampState(p);
        return true;
    default:
        return false;
    }
}

} // namespace drv::analog
