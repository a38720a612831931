// The serial family's hooks and function rows.
#include "driver/serial/family.h"

#include <cstring>

#include "driver/analog.h"
#include "driver/driver.h"
#include "driver/functable.h"
#include "driver/serial/halvexor.h"
#include "driver/serial/jostrel.h"
#include "driver/serial/serial.h"
#include "driver/services.h"
#include "driver/swiregs.h"

namespace drv::serial {

namespace {

bool streams(char t) { return t == 'N' || t == 'i'; }

// The refresh of instruments that keep the spectrum themselves: presets
// (Velkrin and Trovenik), acquisition state and the actual spectrum.
void instrumentRefresh(Driver &d, DrvPortRecord &p)
{
    DrvSpecRecord *s = p.Spectrum;
    if (!s || !linkOpen(p))
        return;
    if (p.CardType == 'N' || p.CardType == 'F') {
        const int64_t live = queryNumber("?pl", p);
        if (p.ErrorFlag)
            return;
        const int64_t real = queryNumber("?pr", p);
        if (p.ErrorFlag)
            return;
        if (live <= 0 && real <= 0) {
            s->PresetValue = 0;
            p.PresetActive = 0;
            p.PresetKind = 0;
        }
        if (live > 0) {
            s->PresetValue = live * 1000;
            p.PresetActive = 1;
            p.PresetKind = 2;
        }
        if (real > 0) {
            s->PresetValue = real * 1000;
            p.PresetActive = 1;
            p.PresetKind = 1;
        }
    }
    const int64_t state = getVelkrinDac(12, p);
    getSpectrum(d, *s, 'a', p);
    if (p.ErrorFlag)
        return;
    if (state < p.Running)
        p.PresetReached = 1;
    p.Running = state != 0 ? 1 : 0;
}

int loadWithRetries(Driver &d, DrvSpecRecord &s, char kind, DrvPortRecord &p)
{
    int r = -1;
    for (int attempt = 0; attempt < 3; ++attempt) {
        // The header of the stored spectrum was read just before by its own
        // command; the actual spectrum comes with its header.
        r = getSpectrum(d, s, kind, p, kind == 'a');
        if (r == 0 || p.ErrorFlag)
            break;
    }
    return r;
}

void dateAnswer(Call &c, const InstrumentClock &k, int item)
{
    switch (item) {
    case 0:
        *c.r.CX = Call::word(k.year);
        *c.r.DX = Call::byte(k.month);
        break;
    case 1:
        *c.r.CX = k.day;
        *c.r.DX = 0;
        break;
    case 2:
        *c.r.CX = k.hour;
        *c.r.DX = k.minute;
        break;
    case 3:
        *c.r.CX = k.second;
        *c.r.DX = 0;
        break;
    default:
        break;
    }
}

const char *clockQuery(int group) { return group == 0 ? "?ms" : group == 1 ? "?md" : "?st"; }
const char *clockSet(int group) { return group == 0 ? "!ms" : group == 1 ? "!md" : "!st"; }

// Function 60: the byte channel and the block transfers.
void serialChannel(Call &c)
{
    DrvPortRecord &p = *c.port;
    DrvSpecRecord &s = *c.spec;
    Driver &d = c.drv;
    switch (c.sub) {
    case 0: {
        const char *text = reinterpret_cast<const char *>(static_cast<intptr_t>(c.bx64()));
        if (text)
            serialWriteRaw(std::string_view(text, strnlen(text, 4096)), p);
        break;
    }
    case 1:
        serialWaitPrompt(p);
        break;
    case 2:
        *c.r.CX = getSpectrum(d, s, 'a', p);
        break;
    case 3: {
        pumpComInput(p);
        Channel &ch = *channelOf(p);
        int v;
        if (ch.echo) {
            v = ch.echo & 0xFF;
            ch.echo = 0;
        } else {
            v = ch.bytes.pop();
            if (v >= 0)
                v &= 0xFF;
        }
        *c.r.CX = v;
        break;
    }
    case 4:
        writeCom(static_cast<uint8_t>(c.bx()), p);
        break;
    case 5: {
        Channel &ch = *channelOf(p);
        do {
            pumpComInput(p);
        } while (ch.link && ch.link->available() > 0);
        break;
    }
    case 6:
        *c.r.CX = getHeader(d, s, 'a', p);
        break;
    case 7:
        *c.r.CX = getSpectrum(d, s, 's', p);
        break;
    case 8:
        *c.r.CX = getHeader(d, s, 's', p);
        break;
    case 9:
        *c.r.CX = Call::int32(getVelkrinDac(11, p));
        break;
    case 10:
        *c.r.CX = p.CardType == 'F' ? 0 : serialCommand("spr", p);
        break;
    case 11:
        pumpComInput(p);
        *c.r.CX = bytesWaiting(p);
        break;
    case 12:
        *c.r.CX = serialCommand("spc", p);
        break;
    case 13:
        *c.r.CX = putHeader(s, p);
        break;
    case 14:
        putSpectrum(s, p);
        *c.r.CX = 1;
        break;
    case 15:
        *c.r.CX = Call::word(loadWithRetries(d, s, 'a', p));
        break;
    case 16:
        *c.r.CX = Call::word(loadWithRetries(d, s, 's', p));
        break;
    default:
        break;
    }
}

bool serialRow(Call &c)
{
    DrvPortRecord &p = *c.port;
    const char t = p.CardType;
    if (t == 'E' && jostrelRow(c))
        return true;
    switch (c.fn) {
    case 6:
        runGeneral(c, 6);
        if (c.sub == 0 && t == 'F') {
            int64_t high = 0, low = 0;
            *c.r.Buffer =
                serialNumberQuery(p, high, low) == 1 ? (high << 24) | (low & 0xFFFFFF) : 0;
            p.ErrorFlag = 0;
        }
        return true;
    case 11:
    case 12:
    case 13:
    case 14:
    case 19:
    case 20:
    case 21:
    case 22:
    case 23:
    case 24:
        return analog::analogRow(c);
    case 25:
        if (c.sub != 4)
            return false;
        getSpectrum(c.drv, *c.spec, 'a', p);
        return true;
    case 27:
        runGeneral(c, 27);
        if (t == 'N' && c.spec->SubMode == 0)
            serialSetInt("!sl", c.bx(), p);
        return true;
    case 28:
        runGeneral(c, 28);
        if (c.sub == 0 && t == 'F')
            *c.r.DX = c.spec->selector;
        return true;
    case 51:
        *c.r.CX = Call::int32(hexQuery(p, "?oc"));
        return true;
    case 60:
        if (linkOpen(p))
            serialChannel(c);
        return true;
    case 61:
        setPadded("!pr", c.bx(), p);
        return true;
    case 62:
        *c.r.CX = Call::unsigned32(queryNumber("?pr", p));
        return true;
    case 63:
        setPadded("!pl", c.bx(), p);
        return true;
    case 64:
        *c.r.CX = Call::unsigned32(queryNumber("?pl", p));
        return true;
    case 65:
        setPadded("!nr", c.bx(), p);
        return true;
    case 66:
        *c.r.CX = Call::unsigned32(queryNumber("?nr", p));
        return true;
    case 70:
        reopenComPort(c.drv, static_cast<int>(c.bx()), p.BaudCode, p);
        return true;
    case 72:
        reopenComPort(c.drv, p.ComPort, static_cast<int>(c.bx()), p);
        return true;
    case 71:
        if (c.sub == 1) {
            *c.r.CX = linkOpen(p) && ctx(p).answering ? 1 : 0;
            return true;
        }
        return false;
    case 74:
        closeComPort(p);
        *c.r.CX = linkOpen(p) ? 0 : 1;
        return true;
    case 80: {
        InstrumentClock k;
        if (c.sub < 12 && getInstrumentDateTime(clockQuery(c.sub / 4), p, k))
            dateAnswer(c, k, c.sub % 4);
        return true;
    }
    case 81: {
        InstrumentClock k;
        if (c.sub >= 12 || !getInstrumentDateTime(clockQuery(c.sub / 4), p, k))
            return true;
        switch (c.sub % 4) {
        case 0:
            k.year = static_cast<uint16_t>(c.cx());
            k.month = static_cast<uint8_t>(c.dx());
            break;
        case 1:
            k.day = static_cast<uint8_t>(c.cx());
            break;
        case 2:
            k.hour = static_cast<uint8_t>(c.cx());
            k.minute = static_cast<uint8_t>(c.dx());
            break;
        case 3:
            k.second = static_cast<uint8_t>(c.cx());
            break;
        default:
            break;
        }
        setInstrumentDateTime(clockSet(c.sub / 4), p, k);
        return true;
    }
    case 82:
        syncInstrumentClock(p);
        return true;
    case 203:
        if (c.sub == 0 && (t == 'N' || t == 'E' || t == 'F' || t == 'R')) {
            DrvSpecRecord &s = *c.spec;
            const bool wasRunning = p.Running != 0;
            if (s.AcqMode == 18) {
                s.AcqMode = s.SavedAcqMode;
            } else {
                s.SavedAcqMode = s.AcqMode;
                s.AcqMode = 18;
            }
            if (wasRunning)
                stopPort(c.drv, p);
            setAcquisitionMode(c.drv, 3, p);
            if (wasRunning)
                startPort(c.drv, p);
            *c.r.CX = Call::word(s.InstrumentHistogram);
            return true;
        }
        return false;
    default:
        return false;
    }
}

#define ROW(n)                                                                                     \
    FamilyRow { n, serialRow }
constexpr FamilyRow kRows[] = {
    ROW(6),   ROW(10),  ROW(11),  ROW(12),  ROW(13),  ROW(14),  ROW(15), ROW(16),  ROW(19),
    ROW(20),  ROW(21),  ROW(22),  ROW(23),  ROW(24),  ROW(25),  ROW(27), ROW(28),  ROW(51),
    ROW(60),  ROW(61),  ROW(62),  ROW(63),  ROW(64),  ROW(65),  ROW(66), ROW(70),  ROW(71),
    ROW(72),  ROW(74),  ROW(80),  ROW(81),  ROW(82),  ROW(90),  ROW(94), ROW(96),  ROW(97),
    ROW(101), ROW(102), ROW(103), ROW(202), ROW(203), ROW(254), ROW(98), ROW(127), ROW(128),
};
#undef ROW

// The parameter commands through which the shared analogue settings reach
// the serial instruments.
class SerialParameters final : public analog::InstrumentParameters {
public:
    int64_t getDac(int index, DrvPortRecord &p) override { return getVelkrinDac(index, p); }
    void setDac(int index, int64_t value, DrvPortRecord &p) override
    {
        setVelkrinDac(index, value, p);
    }
    int64_t queryInt(std::string_view text, DrvPortRecord &p) override
    {
        return serialQueryInt(text, p);
    }
    int64_t setInt(std::string_view text, int64_t value, DrvPortRecord &p) override
    {
        return serialSetInt(text, value, p);
    }
};

SerialParameters gParameters;

} // namespace

SerialFamily::SerialFamily() { analog::setInstrumentParameters(&gParameters); }

SerialFamily &serialFamily()
{
    static SerialFamily family;
    return family;
}

bool SerialFamily::serves(char t) const
{
    return t == 'E' || t == 'F' || t == 'N' || t == 'i' || t == 'R' || t == 'S';
}

int32_t SerialFamily::prepareSpectrum(Driver &d, DrvPortRecord &p)
{
    if (p.CardType == 'E') {
        ctx(p).unitAddressing = 0;
        if (openComPortForType(d, p.ComPort, p.BaudCode, p) == 0)
            jostrelInit(d, p);
        return 64000;
    }
    if (p.CardType == 'S') {
        halvexorInitConnection(d, p);
        return 1024;
    }
    return 0;
}

void SerialFamily::afterAllocation(Driver &d, DrvPortRecord &p)
{
    if (p.CardType == 'E')
        jostrelAfterAllocation(d, p);
}

void SerialFamily::openLinks(Driver &d)
{
    openSerialPorts(d, d.init.comPort, d.init.comBaud, d.init.shareCom);
}

void SerialFamily::shutdownPort(Driver &, DrvPortRecord &p)
{
    if (linkOpen(p) || (p.context && channelOf(p)->link))
        closeComPort(p);
}

bool SerialFamily::preDispatch(Call &c)
{
    if (c.port->CardType != 'S')
        return false;
    probeCommandHandler(c);
    return true;
}

void SerialFamily::pumpInput(Driver &, DrvPortRecord &p)
{
    if (linkOpen(p))
        pumpComInput(p);
}

std::span<const FamilyRow> SerialFamily::rows() const { return kRows; }

void SerialFamily::converterOn(Driver &d, DrvPortRecord &p)
{
    switch (p.CardType) {
    case 'N':
    case 'i':
        adcOn(d, p);
        waitMilliseconds(1000);
        break;
    case 'E':
    case 'F':
        adcOn(d, p);
        break;
    default:
        break;
    }
}

// A new run starts without the events of the last one.
void SerialFamily::startInstrument(Driver &, DrvPortRecord &p)
{
    if (streams(p.CardType))
        resetEventRing(p);
}

void SerialFamily::stopInstrument(Driver &, DrvPortRecord &p)
{
    const char t = p.CardType;
    if (t == 'N' || t == 'i' || t == 'F' || t == 'E')
        adcOff(p);
}

void SerialFamily::refreshRunning(Driver &d, DrvPortRecord &p)
{
    DrvSpecRecord *s = p.Spectrum;
    if (s && s->InstrumentHistogram &&
        (p.CardType == 'N' || p.CardType == 'F' || p.CardType == 'E' || p.CardType == 'S')) {
        instrumentRefresh(d, p);
        return;
    }
    if (p.CardType == 'E' && linkOpen(p))
        jostrelAcquisitionState(p);
}

void SerialFamily::tellTimePreset(Driver &, DrvPortRecord &p, int kind, int64_t seconds)
{
    DrvSpecRecord *s = p.Spectrum;
    const char t = p.CardType;
    if ((s && s->InstrumentHistogram) || t == 'F' || t == 'E' || t == 'S')
        setPadded(kind == 2 ? "!pl" : "!pr", seconds, p);
}

void SerialFamily::clearInstrument(Driver &, DrvPortRecord &p, DrvSpecRecord &s)
{
    const char t = p.CardType;
    if ((t == 'N' && s.InstrumentHistogram) || t == 'F' || t == 'E' || t == 'R' || t == 'S')
        serialCommand("spc", p);
}

bool SerialFamily::modeChange(Driver &, DrvPortRecord &p)
{
    DrvSpecRecord *s = p.Spectrum;
    if (!s)
        return false;
    if (p.CardType == 'N' && s->AcqMode == 3) {
        s->InstrumentHistogram = 1;
        stopWithReset(p);
        s->DwellTime = queryNumber("?dw", p) * 1000000;
        return true;
    }
    if (p.CardType == 'E')
        setJostrelAcqMode(p, s->AcqMode);
    return false;
}

void SerialFamily::tellDwell(Driver &, DrvPortRecord &p)
{
    if (DrvSpecRecord *s = p.Spectrum)
        setPadded("!dw", s->DwellTime / 1000000, p);
}

void SerialFamily::tick(Driver &d, DrvPortRecord &p)
{
    if (!linkOpen(p))
        return;
    pumpComInput(p);
    if (p.CardType == 'E') {
        checkBatteries(d, p);
        p.ErrorFlag = 0;
    }
}

bool SerialFamily::drainEvents(Driver &, DrvPortRecord &p, std::vector<uint16_t> &events)
{
    if (!streams(p.CardType))
        return false;
    if (!linkOpen(p))
        return true;
    pumpComInput(p);
    Ring &ring = channelOf(p)->events;
    for (int32_t e; (e = ring.pop()) >= 0;)
        events.push_back(static_cast<uint16_t>(e & 0x7FFF));
    return true;
}

} // namespace drv::serial
