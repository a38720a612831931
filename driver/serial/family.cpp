// The serial family's hooks and function rows.
#include "driver/serial/family.h"

#include <cstring>

#include "driver/analog.h"
#include "driver/cardtypes.h"
#include "driver/driver.h"
#include "driver/functable.h"
#include "driver/serial/halvexor.h"
#include "driver/serial/jostrel.h"
#include "driver/serial/serial.h"
#include "driver/services.h"
#include "driver/swiregs.h"

namespace drv::serial {

namespace {

// The flag of an event that carries the timer mark, and the instrument's
// conversions from one mark to the next.
constexpr int32_t kTimerMark = 0x4000;
constexpr int64_t kEventsPerMark = 2048;

// The refresh of instruments that keep the spectrum themselves: presets
// (Velkrin and Trovenik), acquisition state and the actual spectrum.
void instrumentRefresh(Driver &d, DrvPortRecord &p)
{
    DrvSpecRecord *s = p.Spectrum;
    if (!s || !linkOpen(p))
        return;
    if (hasTrait(p, PresetsOnInstrument)) {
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
        *c.r.CX = hasTrait(p, NoTopSpectrumDelete) ? 0 : serialCommand("spr", p);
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

// The Jostrel answers its own rows first on its ports.
bool jostrelFirst(Call &c) { return protocol(*c.port) == Protocol::Jostrel && jostrelRow(c); }

template <bool (*Row)(Call &)>
bool withJostrel(Call &c)
{
    return jostrelFirst(c) || Row(c);
}

// 6: the general identity; a Trovenik adds its serial number.
bool rowIdentity(Call &c)
{
    DrvPortRecord &p = *c.port;
    runGeneral(c, 6);
    if (c.sub == 0 && hasTrait(p, SerialNumbered)) {
        int64_t high = 0, low = 0;
        *c.r.Buffer = serialNumberQuery(p, high, low) == 1 ? (high << 24) | (low & 0xFFFFFF) : 0;
        p.ErrorFlag = 0;
    }
    return true;
}

// 25.4: the spectrum from the instrument.
bool rowCopy(Call &c)
{
    DrvPortRecord &p = *c.port;
    if (c.sub != 4)
        return false;
    getSpectrum(c.drv, *c.spec, 'a', p);
    return true;
}

// 27: the general length; a Velkrin without sub-spectra is told it.
bool rowSetLength(Call &c)
{
    DrvPortRecord &p = *c.port;
    runGeneral(c, 27);
    if (hasTrait(p, ToldLength) && c.spec->SubMode == 0)
        serialSetInt("!sl", c.bx(), p);
    return true;
}

// 28: the general length; a Trovenik adds its selector.
bool rowLength(Call &c)
{
    runGeneral(c, 28);
    if (c.sub == 0 && hasTrait(*c.port, SelectorInLength))
        *c.r.DX = c.spec->selector;
    return true;
}

// 51: the instrument's "?oc" word.
bool rowOcWord(Call &c)
{
    DrvPortRecord &p = *c.port;
    *c.r.CX = Call::int32(hexQuery(p, "?oc"));
    return true;
}

// 60: the serial channel of the port.
bool rowChannel(Call &c)
{
    DrvPortRecord &p = *c.port;
    if (linkOpen(p))
        serialChannel(c);
    return true;
}

// 61: real-time preset ("!pr").
bool rowSetRealPreset(Call &c)
{
    DrvPortRecord &p = *c.port;
    setPadded("!pr", c.bx(), p);
    return true;
}

// 62: real-time preset ("?pr").
bool rowRealPreset(Call &c)
{
    DrvPortRecord &p = *c.port;
    *c.r.CX = Call::unsigned32(queryNumber("?pr", p));
    return true;
}

// 63: live-time preset ("!pl").
bool rowSetLivePreset(Call &c)
{
    DrvPortRecord &p = *c.port;
    setPadded("!pl", c.bx(), p);
    return true;
}

// 64: live-time preset ("?pl").
bool rowLivePreset(Call &c)
{
    DrvPortRecord &p = *c.port;
    *c.r.CX = Call::unsigned32(queryNumber("?pl", p));
    return true;
}

// 65: "!nr".
bool rowSetNr(Call &c)
{
    DrvPortRecord &p = *c.port;
    setPadded("!nr", c.bx(), p);
    return true;
}

// 66: "?nr".
bool rowNr(Call &c)
{
    DrvPortRecord &p = *c.port;
    *c.r.CX = Call::unsigned32(queryNumber("?nr", p));
    return true;
}

// 70: the port's COM number (the link is opened again).
bool rowSetComPort(Call &c)
{
    DrvPortRecord &p = *c.port;
    reopenComPort(c.drv, static_cast<int>(c.bx()), p.BaudCode, p);
    return true;
}

// 72: the port's speed (the link is opened again).
bool rowSetComSpeed(Call &c)
{
    DrvPortRecord &p = *c.port;
    reopenComPort(c.drv, p.ComPort, static_cast<int>(c.bx()), p);
    return true;
}

// 71.1: whether the instrument answers on an open link.
bool rowComPort(Call &c)
{
    DrvPortRecord &p = *c.port;
    if (c.sub == 1) {
        *c.r.CX = linkOpen(p) && ctx(p).answering ? 1 : 0;
        return true;
    }
    return false;
}

// 74: closes the link.
bool rowCloseLink(Call &c)
{
    DrvPortRecord &p = *c.port;
    closeComPort(p);
    *c.r.CX = linkOpen(p) ? 0 : 1;
    return true;
}

// 80: the instrument's clocks.
bool rowClock(Call &c)
{
    DrvPortRecord &p = *c.port;
    InstrumentClock k;
    if (c.sub < 12 && getInstrumentDateTime(clockQuery(c.sub / 4), p, k))
        dateAnswer(c, k, c.sub % 4);
    return true;
}

// 81: sets an item of one of the instrument's clocks.
bool rowSetClock(Call &c)
{
    DrvPortRecord &p = *c.port;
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

// 82: sets the instrument's clock from the computer's.
bool rowSyncClock(Call &c)
{
    DrvPortRecord &p = *c.port;
    syncInstrumentClock(p);
    return true;
}

// 203.0: switches the instrument's own histogram on and off.
bool rowAutoTransfer(Call &c)
{
    DrvPortRecord &p = *c.port;
    if (c.sub == 0 && hasTrait(p, HistogramSwitch)) {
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
}

constexpr FamilyRow kRows[] = {
    {6, withJostrel<rowIdentity>},
    {10, jostrelFirst},
    {11, withJostrel<analog::analogRow>},
    {12, withJostrel<analog::analogRow>},
    {13, withJostrel<analog::analogRow>},
    {14, withJostrel<analog::analogRow>},
    {15, jostrelFirst},
    {16, jostrelFirst},
    {19, withJostrel<analog::analogRow>},
    {20, withJostrel<analog::analogRow>},
    {21, withJostrel<analog::analogRow>},
    {22, withJostrel<analog::analogRow>},
    {23, withJostrel<analog::analogRow>},
    {24, withJostrel<analog::analogRow>},
    {25, withJostrel<rowCopy>},
    {27, withJostrel<rowSetLength>},
    {28, withJostrel<rowLength>},
    {51, withJostrel<rowOcWord>},
    {60, withJostrel<rowChannel>},
    {61, withJostrel<rowSetRealPreset>},
    {62, withJostrel<rowRealPreset>},
    {63, withJostrel<rowSetLivePreset>},
    {64, withJostrel<rowLivePreset>},
    {65, withJostrel<rowSetNr>},
    {66, withJostrel<rowNr>},
    {70, withJostrel<rowSetComPort>},
    {71, withJostrel<rowComPort>},
    {72, withJostrel<rowSetComSpeed>},
    {74, withJostrel<rowCloseLink>},
    {80, withJostrel<rowClock>},
    {81, withJostrel<rowSetClock>},
    {82, withJostrel<rowSyncClock>},
    {90, jostrelFirst},
    {94, jostrelFirst},
    {96, jostrelFirst},
    {97, jostrelFirst},
    {101, jostrelFirst},
    {102, jostrelFirst},
    {103, jostrelFirst},
    {202, jostrelFirst},
    {203, withJostrel<rowAutoTransfer>},
    {254, jostrelFirst},
    {98, jostrelFirst},
    {127, jostrelFirst},
    {128, jostrelFirst},
};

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

int32_t SerialFamily::prepareSpectrum(Driver &d, DrvPortRecord &p)
{
    if (protocol(p) == Protocol::Jostrel) {
        ctx(p).unitAddressing = 0;
        if (openComPortForType(d, p.ComPort, p.BaudCode, p) == 0)
            jostrelInit(d, p);
        return 64000;
    }
    if (protocol(p) == Protocol::Halvexor) {
        halvexorInitConnection(d, p);
        return 1024;
    }
    return 0;
}

void SerialFamily::afterAllocation(Driver &d, DrvPortRecord &p)
{
    if (protocol(p) == Protocol::Jostrel)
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
    if (protocol(*c.port) != Protocol::Halvexor)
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
    if (!hasTrait(p, SwitchesConverter))
        return;
    // The instrument counts its conversions (and sets its timer marks) from
    // here: the ring is emptied before, not after the converter's wait, so
    // that no event of the new run is thrown away (it would count as lost).
    if (hasTrait(p, StreamsEvents))
        resetEventRing(p);
    // The Quelta's dead time of the new run counts from its next tick.
    if (hasTrait(p, TickedEvents)) {
        SerialPort &s = ctx(p);
        s.queltaDeadMs = 0;
        s.queltaSum = 0;
    }
    adcOn(d, p);
    if (hasTrait(p, SlowConverter))
        d.waitServingOthers(p, 1000);
}

// A new run starts without the events of the last one (an instrument that
// switches its converter had its ring emptied when it was switched on).
void SerialFamily::startInstrument(Driver &, DrvPortRecord &p)
{
    if (hasTrait(p, StreamsEvents) && !hasTrait(p, SwitchesConverter))
        resetEventRing(p);
}

void SerialFamily::stopInstrument(Driver &, DrvPortRecord &p)
{
    if (hasTrait(p, SwitchesConverter))
        adcOff(p);
}

void SerialFamily::refreshRunning(Driver &d, DrvPortRecord &p)
{
    DrvSpecRecord *s = p.Spectrum;
    if (s && s->InstrumentHistogram && hasTrait(p, RefreshedWhileHistogramming)) {
        instrumentRefresh(d, p);
        return;
    }
    if (protocol(p) == Protocol::Jostrel && linkOpen(p))
        jostrelAcquisitionState(p);
}

void SerialFamily::tellTimePreset(Driver &, DrvPortRecord &p, int kind, int64_t seconds)
{
    DrvSpecRecord *s = p.Spectrum;
    if ((s && s->InstrumentHistogram) || hasTrait(p, ToldTimePresets))
        setPadded(kind == 2 ? "!pl" : "!pr", seconds, p);
}

void SerialFamily::clearInstrument(Driver &, DrvPortRecord &p, DrvSpecRecord &s)
{
    if ((hasTrait(p, HistogramModes) && s.InstrumentHistogram) || hasTrait(p, ClearedOnInstrument))
        serialCommand("spc", p);
}

bool SerialFamily::modeChange(Driver &, DrvPortRecord &p)
{
    DrvSpecRecord *s = p.Spectrum;
    if (!s)
        return false;
    if (hasTrait(p, HistogramModes) && s->AcqMode == 3) {
        s->InstrumentHistogram = 1;
        stopWithReset(p);
        s->DwellTime = queryNumber("?dw", p) * 1000000;
        return true;
    }
    if (protocol(p) == Protocol::Jostrel)
        setJostrelAcqMode(p, s->AcqMode);
    return false;
}

void SerialFamily::tellDwell(Driver &, DrvPortRecord &p)
{
    if (DrvSpecRecord *s = p.Spectrum)
        setPadded("!dw", s->DwellTime / 1000000, p);
}

// The Quelta's dead time comes with its events: the time update first takes
// what has arrived (the events to the ring, the ticks to the dead time
// counted) and books that dead time with the real time of the same interval,
// so that a preset passed within the interval takes the same share of both;
// the timer update then books the real time, live time = real - dead.
bool SerialFamily::updateTimes(Driver &, DrvPortRecord &p)
{
    if (!hasTrait(p, TickedEvents))
        return false;
    if (linkOpen(p))
        pumpComInput(p);
    SerialPort &s = ctx(p);
    if (p.Spectrum)
        p.Spectrum->DeadTimeMs += s.queltaDeadMs;
    s.queltaDeadMs = 0;
    return false;
}

void SerialFamily::tick(Driver &d, DrvPortRecord &p)
{
    if (!linkOpen(p))
        return;
    pumpComInput(p);
    if (protocol(p) == Protocol::Jostrel) {
        checkBatteries(d, p);
        p.ErrorFlag = 0;
    }
}

namespace {

// The run's first timer mark: the events up to it (those of earlier calls,
// weighted 1 as no ratio was known, and `inThisCall` of this call, which the
// mark's ratio weights) stood for the mark's conversions. The events of the
// earlier calls owe the rest of their weight: spread over their channels
// evenly, the counts that bring the group to its share of the mark.
void owedBeforeFirstMark(DrvPortRecord &p, int64_t inThisCall)
{
    std::vector<uint16_t> &before = p.beforeFirstMark;
    const auto earlier = static_cast<int64_t>(before.size());
    const int64_t group = earlier + inThisCall;
    if (earlier > 0 && group > 0 && group < kEventsPerMark && hasQuirk(p, WeightedEvents)) {
        const int64_t owed = earlier * (kEventsPerMark - group) / group;
        std::vector<uint16_t> &topUp = p.firstMarkTopUp;
        topUp.reserve(topUp.size() + static_cast<size_t>(owed));
        for (int64_t i = 0; i < earlier; ++i) {
            const int64_t n = (i + 1) * owed / earlier - i * owed / earlier;
            topUp.insert(topUp.end(), static_cast<size_t>(n), before[static_cast<size_t>(i)]);
        }
    }
    before.clear();
}

} // namespace

// The events of the ring. An event that carries the timer mark (0x4000) is
// an event like any other (its channel in the low 14 bits); the mark says
// that the instrument converted 2048 events since the event that carried
// the previous one. The time update weights the events by the ratio of the
// converted events to those that arrived; the run counts what did not
// arrive as lost.
bool SerialFamily::drainEvents(Driver &, DrvPortRecord &p, std::vector<uint16_t> &events)
{
    if (!hasTrait(p, StreamsEvents))
        return false;
    if (!linkOpen(p))
        return true;
    pumpComInput(p);
    Ring &ring = channelOf(p)->events;
    const size_t first = events.size();
    for (int32_t e; (e = ring.pop()) >= 0;) {
        if ((e & kTimerMark) && p.runMarkedEvents == 0)
            owedBeforeFirstMark(p, static_cast<int64_t>(events.size() - first) + 1);
        if (e & kTimerMark) {
            p.markCount += kEventsPerMark;
            p.eventsBetweenMarks += p.eventsSinceMark;
            p.eventsSinceMark = 0;
            p.markFlag = 1;
            // Converted up to the marked event, against the events the run
            // took up to it (this one with them).
            p.runMarkedEvents += kEventsPerMark;
            const int64_t taken = p.runEvents + static_cast<int64_t>(events.size() - first) + 1;
            if (p.runMarkedEvents - taken > p.lostEvents) {
                p.lostEvents = p.runMarkedEvents - taken;
                ++p.lossFinds;
            }
        }
        ++p.eventsSinceMark;
        events.push_back(static_cast<uint16_t>(e & 0x3FFF));
    }
    // Until the run's first mark its events are kept (a mark's worth at most:
    // no more arrive than the instrument converted).
    constexpr auto kKept = static_cast<size_t>(kEventsPerMark);
    if (std::vector<uint16_t> &before = p.beforeFirstMark;
        p.runMarkedEvents == 0 && before.size() < kKept) {
        const size_t n = std::min(events.size() - first, kKept - before.size());
        before.insert(before.end(), events.begin() + static_cast<std::ptrdiff_t>(first),
                      events.begin() + static_cast<std::ptrdiff_t>(first + n));
    }
    return true;
}

bool SerialFamily::ringByte16(Driver &, DrvPortRecord &p, int &byte)
{
    Channel *ch = channelOf(p);
    if (!ch)
        return false;
    byte = ch->bytes.pop();
    if (byte >= 0)
        byte &= 0xFF;
    return true;
}

} // namespace drv::serial
