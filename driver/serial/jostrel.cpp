// The Jostrel command set over the text protocol.
#include "driver/serial/jostrel.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "base/numtext.h"
#include "driver/driver.h"
#include "driver/finegain.h"
#include "driver/functable.h"
#include "driver/host.h"
#include "driver/serial/autosetup.h"
#include "driver/serial/serial.h"
#include "driver/swiregs.h"

namespace drv::serial {

namespace {

constexpr int64_t kPresetOff = 8388607; // 2^23 - 1

int64_t trunc64(double v) { return std::isfinite(v) ? static_cast<int64_t>(v) : 0; }

} // namespace

void setJostrelPara(std::string_view command, int index, int64_t value, DrvPortRecord &p)
{
    char line[64];
    std::snprintf(line, sizeof line, "%.*s %d %X", static_cast<int>(command.size()), command.data(),
                  index, static_cast<unsigned>(value));
    serialSendLine(line, p);
    serialWaitPrompt(p);
}

int64_t getJostrelPara(std::string_view query, int index, DrvPortRecord &p)
{
    char line[64];
    std::snprintf(line, sizeof line, "%.*s %d", static_cast<int>(query.size()), query.data(),
                  index);
    return queryHex(line, p);
}

// The instrument counts overflows of a 24-bit counter, so each overflow is
// worth 2^24 counts.
int64_t joinCounter(int64_t low, int64_t overflow)
{
    return (low & 0xFFFFFF) + overflow * (int64_t{1} << 24);
}

void setJostrelNewFineGain(int64_t v, DrvPortRecord &p)
{
    SerialPort &s = ctx(p);
    s.fineGain = static_cast<double>(v) / 65536.0;
    if (getMb(32, p) == 1)
        setMb(trunc64(s.fineGain * kFineGainWordScale), 33, p);
    else
        setHp(trunc64(s.convRange * s.fineGain * 64.0), 31, p);
}

int64_t getJostrelNewFineGain(DrvPortRecord &p)
{
    SerialPort &s = ctx(p);
    if (getMb(32, p) == 1) {
        int64_t v = getMb(33, p);
        if (v >= 0)
            s.fineGain = static_cast<double>(v) / kFineGainWordScale;
    } else if (s.convRange != 0) {
        int64_t v = getHp(31, p);
        if (v >= 0)
            s.fineGain = static_cast<double>(v) / (s.convRange * 64.0);
    }
    return trunc64(s.fineGain * 65536.0);
}

void setJostrelNewConversionRange(int64_t v, DrvPortRecord &p)
{
    SerialPort &s = ctx(p);
    s.convRange = static_cast<double>(v);
    if (s.hvModuleType == 2 && s.convRange > 2048)
        s.convRange = 2048;
    if (getMb(32, p) == 1)
        setHp(trunc64(s.convRange * 80.0), 31, p);
    else
        setHp(trunc64(s.convRange * s.fineGain * 64.0), 31, p);
}

int64_t getJostrelNewConversionRange(DrvPortRecord &p)
{
    SerialPort &s = ctx(p);
    int64_t hp31 = getHp(31, p);
    if (hp31 >= 0) {
        if (getMb(32, p) == 1)
            s.convRange = static_cast<double>(hp31) / 80.0;
        else if (s.fineGain != 0)
            s.convRange = static_cast<double>(hp31) / (s.fineGain * 64.0);
    }
    return trunc64(s.convRange);
}

void setJostrelSpectrumLength(DrvPortRecord &p)
{
    DrvSpecRecord *spec = p.Spectrum;
    if (!spec)
        return;
    char line[32];
    std::snprintf(line, sizeof line, "!sl %d", spec->Length);
    serialCommand(line, p);
    setHp(spec->Length - 1, 60, p);
    setJostrelNewConversionRange(spec->Length, p);
    waitMilliseconds(300);
}

int setJostrelAcqMode(DrvPortRecord &p, int mode)
{
    const char *text = mode == 1 ? "pha" : mode == 24 ? "raw" : mode == 25 ? "!amod 0" : nullptr;
    if (text) {
        serialSendLine(text, p);
        waitMilliseconds(300);
        serialWaitPrompt(p);
    }
    return 1;
}

int jostrelAcquisitionState(DrvPortRecord &p)
{
    int64_t state = getVelkrinDac(12, p);
    if (p.ErrorFlag)
        state = 0;
    const uint8_t running = state != 0 ? 1 : 0;
    if (p.Running && running != p.Running)
        p.PresetReached = 1;
    p.Running = running;
    return running;
}

// The battery check runs every 600 ticks of the port (the first one on the
// 100th); while a warning box is open no further check starts.
void checkBatteries(Driver &d, DrvPortRecord &p)
{
    SerialPort &s = ctx(p);
    LibraryState &lib = library();
    ++s.batteryCounter;
    if (s.batteryCounter < 600 || lib.batteryBoxOpen)
        return;
    s.batteryCounter = 0;
    const bool hide = host::readDword("", "Hide Battery State Msg Box").value_or(0) == 1;
    struct Check {
        const char *query;
        const char *warning;
    };
    for (Check c : {Check{"?mbl", "Jostrel: Main battery low !"},
                    Check{"?bbl", "Jostrel: Backup battery low !"}}) {
        std::optional<std::string> reply = serialQueryText(c.query, p);
        p.ErrorFlag = 0;
        if (!reply)
            continue;
        // The voltage is the four characters after the echo.
        std::string digits = reply->substr(0, std::min<size_t>(reply->size(), 5));
        char *end = nullptr;
        const double volts = base::cStrtod(digits.c_str(), &end);
        if (end == digits.c_str())
            continue;
        if (volts < 6.5 && !hide) {
            lib.batteryBoxOpen = true;
            d.showMessageBox(c.warning, host::MB_OK);
            lib.batteryBoxOpen = false;
        }
    }
}

// Reads the instrument's set-up once its link is open.
void jostrelInit(Driver &, DrvPortRecord &p)
{
    SerialPort &s = ctx(p);
    DrvSpecRecord *spec = p.Spectrum;
    int64_t sl = serialQueryInt("?sl", p);
    if (sl > 0)
        s.convRange = static_cast<double>(sl);
    const int64_t mb2 = getMb(2, p), mb15 = getMb(15, p);
    (void)mb2;
    (void)mb15;
    int64_t mb24 = getMb(24, p);
    if (mb24 >= 0) {
        s.hvModuleType = static_cast<int32_t>(mb24 & 3);
        switch (s.hvModuleType) {
        case 0:
            s.hvDacMult = s.hvDacOffset = s.hvAdcMult = s.hvAdcOffset = s.curAdcMult =
                s.curAdcOffset = 0;
            p.HvModuleLimit = 5000;
            break;
        case 1:
            s.hvDacMult = 1.4648, s.hvDacOffset = 0, s.hvAdcMult = 1.4925, s.hvAdcOffset = -10.0,
            s.curAdcMult = 0.1, s.curAdcOffset = 0;
            p.HvModuleLimit = 5000;
            s.curHvCoeff = 0.052;
            break;
        case 2:
            s.hvDacMult = 0.43944, s.hvDacOffset = 0, s.hvAdcMult = 0.44775, s.hvAdcOffset = 0,
            s.curAdcMult = 0.1, s.curAdcOffset = 0;
            p.HvModuleLimit = 1500;
            s.curHvCoeff = 0;
            break;
        default:
            break;
        }
    }
    int64_t mb25 = getMb(25, p);
    if (mb25 >= 0) {
        switch (mb25 & 7) {
        case 0:
            p.CardModel = 'S';
            break;
        case 1:
            p.CardModel = 'E';
            break;
        case 2:
            p.CardModel = 'P';
            break;
        default:
            break;
        }
    }
    // Counters and times, read once.
    const int64_t rp4 = getRp(4, p);
    p.Running = rp4 == 0 ? 1 : 0;
    s.slowCount = joinCounter(getRp(9, p), getRp(25, p));
    s.fastCount = joinCounter(getRp(8, p), getRp(24, p));
    int64_t rp5 = getRp(5, p);
    if (rp5 > kPresetOff) {
        rp5 |= 0xFF000000;
        setRp(rp5, 5, p);
    }
    const int64_t rp20 = getRp(20, p), rp21 = getRp(21, p), rp28 = getRp(28, p);
    if (s.presetStart == 0)
        s.presetStart = static_cast<int32_t>(rp21);
    int64_t real = (rp4 == rp20 && rp4 != 0 && s.slowCount != 0 && rp5 == rp21) ? rp5 : rp21 - rp5;
    real *= rp28 + 1;
    const int64_t hp57 = std::max<int64_t>(getHp(57, p), 0);
    const double dead = static_cast<double>(s.slowCount) * static_cast<double>(hp57) * 800.0 * 2e-6;
    if (spec && !p.ErrorFlag) {
        spec->RealTimeMs = std::max<int64_t>(real, 0);
        spec->DeadTimeMs = trunc64(dead);
        spec->LiveTimeMs = spec->RealTimeMs - spec->DeadTimeMs;
    }
    if (rp20 > 0 && p.PresetActive) {
        s.presetUnits = rp21;
        p.PresetActive = static_cast<uint8_t>(rp20);
    } else {
        p.PresetKind = 0;
        p.PresetActive = 0;
        s.presetUnits = kPresetOff;
        setRp(kPresetOff, 21, p);
        setRp(s.presetUnits, 5, p);
        setRp(0, 20, p);
    }
    getJostrelNewFineGain(p);
    p.ErrorFlag = 0;
}

void jostrelAfterAllocation(Driver &, DrvPortRecord &p)
{
    SerialPort &s = ctx(p);
    DrvSpecRecord *spec = p.Spectrum;
    if (!spec || !linkOpen(p))
        return;
    if (s.hvModuleType == 2 || p.acqKind == 2) {
        p.maxLength = 2048;
        resizeSpectrum(*spec, 0, 0, 2048);
        setJostrelSpectrumLength(p);
        setHp(0, 26, p);
        setHp(0x700000, 27, p);
        setHp(0x900000, 28, p);
        setHp(0, 29, p);
    } else {
        int64_t sl = serialQueryInt("?sl", p);
        p.ErrorFlag = 0;
        resizeSpectrum(*spec, 0, 0,
                       sl > 0 ? static_cast<int32_t>(std::min<int64_t>(sl, 64000)) : 8192);
        setJostrelSpectrumLength(p);
    }
    spec->SubLength = spec->Length;
    spec->SubCount = 1;
    p.ErrorFlag = 0;
}

namespace {

void hvShutdown(DrvPortRecord &p, SerialPort &s)
{
    if (s.hvEnable != 0) {
        if (s.hvPolarity == 0)
            s.hvPolarity = 1;
        if (s.hvPolarity == 1)
            serialCommand("!hvsd pos", p);
        else if (s.hvPolarity == -1)
            serialCommand("!hvsd neg", p);
    } else {
        serialCommand("!hvsd off", p);
    }
}

// "?hvsd": "pos" 1, "neg" -1, "off" or no valid answer 0.
int hvShutdownState(DrvPortRecord &p)
{
    std::optional<std::string> r = serialQueryText("?hvsd", p);
    if (!r)
        return 0;
    if (r->find("pos") != std::string::npos)
        return 1;
    if (r->find("neg") != std::string::npos)
        return -1;
    return 0;
}

struct Code {
    int sub;
    const char *text;
};

constexpr Code kSetProcessing[] = {{0, "!pzi"},   {1, "!pze"},   {2, "!cdy"},  {3, "!cmg"},
                                   {4, "!stm"},   {5, "!ftp"},   {6, "!bll"},  {7, "!pls"},
                                   {9, "!dly"},   {10, "!gat"},  {11, "!trp"}, {12, "!com"},
                                   {13, "!pzsw"}, {14, "!pzes"}, {17, "!pot"}};
constexpr Code kGetProcessing[] = {
    {0, "?pzi"},   {1, "?pze"},   {2, "?cdy"},  {3, "?cmg"},  {4, "?stm"},  {5, "?ftp"},
    {6, "?bll"},   {7, "?pls"},   {9, "?dly"},  {10, "?gat"}, {11, "?trp"}, {12, "?com"},
    {13, "?pzsw"}, {14, "?pzes"}, {17, "?pot"}, {18, "?ttg"}, {19, "?btem"}};
constexpr Code kSetStabiliser[] = {{2, "!slm"}, {3, "!srm"}, {4, "!ssc"}, {5, "!sbc"}, {9, "!sbg"}};
constexpr Code kGetStabiliser[] = {{2, "?slm"}, {3, "?srm"}, {4, "?ssc"}, {5, "?sbc"}, {6, "?sws"},
                                   {7, "?sgr"}, {8, "?scc"}, {9, "?sbg"}, {10, "?sti"}};

const char *find(std::span<const Code> table, int sub)
{
    for (const Code &c : table)
        if (c.sub == sub)
            return c.text;
    return nullptr;
}

} // namespace

// The rows that a Jostrel port answers itself.
bool jostrelRow(Call &c)
{
    DrvPortRecord &p = *c.port;
    SerialPort &s = ctx(p);
    switch (c.fn) {
    case 6:
        runGeneral(c, 6);
        if (c.sub == 0) {
            int64_t sn = getMb(62, p);
            p.SerialNumber = static_cast<uint64_t>(sn);
            *c.r.Buffer = sn;
        }
        return true;
    case 10:
        if (c.sub == 0 || c.sub == 1)
            *c.r.CX = jostrelAcquisitionState(p);
        return true;
    case 13:
        if (c.sub == 12) {
            s.hvEnable = static_cast<int32_t>(c.bx());
            hvShutdown(p, s);
            return true;
        }
        if (c.sub == 13) {
            s.hvPolarity = static_cast<int32_t>(c.bx());
            serialCommand(c.bx64() < 0 ? "!hvsd neg" : "!hvsd pos", p);
            return true;
        }
        return false;
    case 14:
        switch (c.sub) {
        case 12:
            *c.r.CX = hvShutdownState(p) != 0 ? 1 : 0;
            return true;
        case 13:
            *c.r.CX = hvShutdownState(p);
            return true;
        case 14:
            *c.r.CX = Call::int32(serialQueryInt("hvst", p));
            return true;
        case 15:
            *c.r.CX = 1;
            return true;
        case 16:
            *c.r.CX = 0;
            return true;
        default:
            return false;
        }
    case 15:
        if (c.sub == 0)
            setJostrelNewFineGain(c.bx(), p);
        else if (c.sub == 1)
            setHp(static_cast<int16_t>(c.bx()), 32, p);
        else if (const char *cmd = find(kSetStabiliser, c.sub))
            serialSetInt(cmd, c.sub == 9 ? std::min<int64_t>(c.bx(), 1) : c.bx(), p);
        else
            return true;
        if (c.sub <= 5) {
            p.stabGross = 0;
            p.stabWindowSum = 0;
        }
        return true;
    case 16:
        if (c.sub == 0)
            *c.r.CX = getJostrelNewFineGain(p);
        else if (c.sub == 1)
            *c.r.CX = Call::int32(getHp(32, p));
        else if (const char *q = find(kGetStabiliser, c.sub))
            *c.r.CX = Call::int32(serialQueryInt(q, p));
        return true;
    case 27:
        runGeneral(c, 27);
        if (c.spec->SubMode == 0 && c.spec->Owner == &p)
            setJostrelSpectrumLength(p);
        return true;
    case 90: {
        const int index = static_cast<int>(c.bx() & 63);
        *c.r.BX = index;
        const char bank = static_cast<char>(*c.r.BufferSize);
        const char *set = bank == 'm' ? "!mb" : bank == 'p' ? "!hp" : bank == 's' ? "!rp" : nullptr;
        const char *get = bank == 'm' ? "?mb" : bank == 'p' ? "?hp" : bank == 's' ? "?rp" : nullptr;
        if (!set)
            return true;
        if (c.sub == 0)
            setJostrelPara(set, index, c.cx(), p);
        else if (c.sub == 1)
            *c.r.CX = getJostrelPara(get, index, p);
        return true;
    }
    case 94:
        if (c.sub == 0)
            serialCommand("!sup", p);
        else if (c.sub == 1)
            serialCommand("!lup", p);
        else if (c.sub == 2)
            serialCommand("reset", p);
        return true;
    case 96: {
        const int64_t v = c.bx64();
        if (const char *cmd = find(kSetProcessing, c.sub)) {
            if (c.sub != 17 || (v >= 0 && v <= 4320))
                serialSetInt(cmd, v, p);
        }
        *c.r.CX = v;
        return true;
    }
    case 97:
        if (c.sub == 8) {
            *c.r.CX = 800;
        } else if (c.sub == 15 || c.sub == 16) {
            std::optional<std::string> r = serialQueryText(c.sub == 15 ? "?mbl" : "?bbl", p);
            double v = 0;
            if (r) {
                char *end = nullptr;
                v = base::cStrtod(r->c_str(), &end);
            }
            *c.r.CX = trunc64(v * 1000.0);
        } else if (const char *q = find(kGetProcessing, c.sub)) {
            *c.r.CX = serialQueryInt(q, p);
        }
        return true;
    case 98:
    case 127:
    case 128:
        return jostrelSetupRow(c);
    case 101:
        switch (c.sub) {
        case 0:
            *c.r.CX = Call::int32(getHp(59, p));
            break;
        case 1:
            *c.r.CX = getJostrelNewConversionRange(p);
            break;
        case 2:
            *c.r.CX = Call::int32(getHp(60, p));
            break;
        case 3: {
            int64_t v = getHp(30, p);
            *c.r.CX = v < 0 ? v : v / 32;
            break;
        }
        default:
            break;
        }
        return true;
    case 102:
        switch (c.sub) {
        case 0:
            setHp(c.bx(), 59, p);
            break;
        case 1:
            setJostrelNewConversionRange(c.bx(), p);
            break;
        case 2:
            setHp(c.bx(), 60, p);
            break;
        case 3:
            setHp(c.bx() * 32, 30, p);
            break;
        default:
            break;
        }
        return true;
    case 103:
        if (c.sub == 0) {
            s.slowCount = joinCounter(getRp(9, p), getRp(25, p));
            *c.r.CX = s.slowCount;
        } else if (c.sub == 1) {
            s.fastCount = joinCounter(getRp(8, p), getRp(24, p));
            *c.r.CX = s.fastCount;
        }
        return true;
    case 202:
        if (c.sub == 0)
            serialSetInt("!abl", c.bx(), p);
        s.autoBaseline = serialQueryInt("?abl", p) == 1 ? 1 : 0;
        *c.r.CX = s.autoBaseline;
        return true;
    case 254: {
        int64_t sn = getMb(62, p);
        p.SerialNumber = static_cast<uint64_t>(sn);
        *c.r.CX = sn;
        return true;
    }
    default:
        return false;
    }
}

} // namespace drv::serial
