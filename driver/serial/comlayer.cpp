// The COM layer: opening ports (infrared adapters, baud probing, COM scan),
// the receive pump and decoder, and byte reads and writes with time-outs.
#include <algorithm>
#include <chrono>
#include <cstdio>

#include "driver/driver.h"
#include "driver/host.h"
#include "driver/serial/serial.h"
#include "platform/clock.h"

namespace drv::serial {

namespace {

int64_t gNextHandle = 1;

} // namespace

void Ring::allocate()
{
    if (entries.empty())
        entries.assign(kSize, 0);
    size = kSize;
}

int Ring::push(int32_t v)
{
    if (count >= size)
        return 0;
    entries[writeIndex] = v;
    ++count;
    if (++writeIndex >= size)
        writeIndex = 0;
    return 1;
}

int32_t Ring::pop()
{
    if (count <= 0)
        return -1;
    int32_t v = entries[readIndex];
    --count;
    if (++readIndex >= size)
        readIndex = 0;
    return v;
}

SerialPort &ctx(DrvPortRecord &p)
{
    auto *s = dynamic_cast<SerialPort *>(p.context.get());
    if (!s) {
        auto fresh = std::make_unique<SerialPort>();
        s = fresh.get();
        p.context = std::move(fresh);
    }
    if (!s->channel)
        s->channel = std::make_shared<Channel>();
    return *s;
}

Channel *channelOf(DrvPortRecord &p) { return ctx(p).channel.get(); }

LibraryState &library()
{
    static LibraryState state;
    return state;
}

bool linkOpen(const DrvPortRecord &p) { return p.ComHandle != 0 && p.ComHandle != -1; }

void waitMilliseconds(int ms) { platform::clock().sleepMs(std::max(ms, 2)); }

void closeComPort(DrvPortRecord &p)
{
    SerialPort &s = ctx(p);
    Channel &c = *s.channel;
    if (c.link && p.IrLink)
        c.link->setRts(false);
    // Other ports that share the channel see the closed link through it.
    c.link.reset();
    c.handle = -1;
    c.echo = 0;
    p.ComHandle = -1;
    s.answering = 0;
}

// Opens and configures the port's COM device. The byte and event rings are
// attached and emptied; on an infrared link the adapter is woken through
// the modem lines and must answer on CTS.
int initComIo(Driver &d, int com, int baud, DrvPortRecord &p)
{
    if (com == 0)
        return -1;
    SerialPort &s = ctx(p);
    if (linkOpen(p) || s.channel->link)
        closeComPort(p);
    Channel &c = *s.channel;
    c.busy = true;
    if (hasTrait(p, IrLink) && p.IrLink && !s.irExpected)
        p.IrLink = 0;
    p.ComPort = com;
    p.BaudCode = baud;
    c.bytes.allocate();
    c.events.allocate();
    c.bytes.clear();
    c.events.clear();

    auto fail = [&](const char *text) {
        if (text)
            d.showMessageBox(text, host::MB_OK);
        c.link.reset();
        c.busy = false;
        return -1;
    };
    c.link = openLink(comDevicePath(com));
    if (!c.link) {
        c.busy = false;
        return -1;
    }
    if (!c.link->configure(baud * 100))
        return fail("Init_com_io: Invalid CommState Setting");
    if (host::readDword("Startmessage", "IsBlueTooth").value_or(0) != 1 &&
        !c.link->setQueues(16384, 128))
        return fail("Init_com_io: SetupComm Failed");
    c.handle = gNextHandle++;
    p.ComHandle = c.handle;

    int result = 0;
    if ((p.IrLink || s.irExpected) && !(c.link->setDtr(false) && c.link->setRts(false))) {
        // A device without modem lines (a pseudo-terminal) cannot wake an
        // adapter: no adapter, without waiting for one.
        s.irFound = 0;
        result = 1;
    } else if (p.IrLink || s.irExpected) {
        c.link->configure(9600);
        waitMilliseconds(20);
        c.link->setDtr(false);
        c.link->setRts(true);
        waitMilliseconds(20);
        c.link->setRts(false);
        waitMilliseconds(20);
        const bool before = c.link->cts();
        c.link->setRts(true);
        waitMilliseconds(20);
        if (c.link->cts() && !before) {
            waitMilliseconds(500);
            c.link->setDtr(true);
            waitMilliseconds(500);
            c.link->setDtr(false);
            waitMilliseconds(50);
            const uint8_t v = 'V';
            c.link->write(&v, 1);
            s.irStart = host::tickMs();
            s.irSettle = 10000;
            s.irFound = 1;
            if (!s.irAnnounced)
                host::debugPrint(" MCA Port-" + std::to_string(p.PortNumber) +
                                 ": IR adapter connected to COM" + std::to_string(com));
            s.irAnnounced = 1;
        } else {
            s.irFound = 0;
            result = 1;
        }
    } else {
        c.link->setDtr(false);
        c.link->setRts(hasTrait(p, RtsOn));
    }
    c.busy = false;
    return result;
}

// The instrument answers a carriage return with its prompt "OK:  ".
bool handshake(Driver &, DrvPortRecord &p)
{
    SerialPort &s = ctx(p);
    if (s.irFound) {
        s.answering = 1;
        return true;
    }
    serialFlushInput(p);
    writeCom('\r', p);
    static constexpr char kPrompt[] = {'O', 'K', ':', ' ', ' '};
    for (int attempt = 0; attempt < 20; ++attempt) {
        int matched = 0;
        for (; matched < 5; ++matched) {
            int b = serialReadByte(p);
            if (b < 0) {
                p.ErrorFlag = 0;
                return false;
            }
            if (b != kPrompt[matched])
                break;
        }
        if (matched == 5) {
            s.answering = 1;
            if (hasTrait(p, LogsHandshake))
                host::debugPrint(" MCA Port-" + std::to_string(p.PortNumber) +
                                 ": Trovenik connected to COM" + std::to_string(p.ComPort));
            return true;
        }
    }
    return false;
}

namespace {

int tryOpen(Driver &d, int com, int baud, DrvPortRecord &p)
{
    if (initComIo(d, com, baud, p) != 0)
        return -1;
    if (handshake(d, p)) {
        library().timeoutSetting = 10;
        return 0;
    }
    closeComPort(p);
    return -1;
}

int probeBauds(Driver &d, DrvPortRecord &p)
{
    library().timeoutSetting = 3;
    for (int b : {384, 96, 48, 192}) {
        if (tryOpen(d, p.ComPort, b, p) == 0)
            return 0;
    }
    library().timeoutSetting = 10;
    return -1;
}

int checkForArdimexSpeed(Driver &d, DrvPortRecord &p)
{
    host::debugPrint("CheckForArdimexSpeed");
    const int64_t start = host::tickMs();
    int result = -1;
    if (initComIo(d, p.ComPort, 384, p) == 0) {
        library().timeoutSetting = 1;
        if (handshake(d, p))
            result = 0;
        else
            closeComPort(p);
    }
    library().timeoutSetting = 10;
    host::debugPrint("CheckForArdimexSpeed: On COM " + std::to_string(p.ComPort) + " returned " +
                     std::to_string(result) + " in " + std::to_string(host::tickMs() - start) +
                     " Ticks");
    return result;
}

// Looks for the instrument on COM0 to COM256. A port where none answered
// keeps the COM number it had.
int comScan(Driver &d, DrvPortRecord &p)
{
    const int32_t before = p.ComPort;
    for (int n = 0; n <= 256; ++n) {
        p.ComPort = n;
        host::debugPrint("Scanning COM" + std::to_string(n));
        if (n == 0)
            continue; // COM0 never opens
        if (!openLink(comDevicePath(n)))
            continue; // an absent device is skipped before any probing
        int r = hasTrait(p, OneSpeed) ? checkForArdimexSpeed(d, p) : probeBauds(d, p);
        if (r == 0)
            return 0;
    }
    p.ComPort = before;
    return -1;
}

} // namespace

int openComPortForType(Driver &d, int com, int baud, DrvPortRecord &p)
{
    SerialPort &s = ctx(p);
    s.connected = 0;
    int result = -1;
    if (com == 0) {
        result = comScan(d, p);
    } else if (baud != 0) {
        p.ComPort = com;
        if (hasTrait(p, IrLink) && baud == 96) {
            s.irExpected = 1;
            int r = initComIo(d, com, baud, p);
            if (r != 0) {
                s.irExpected = 0;
                r = initComIo(d, com, baud, p);
            }
            if (r == 0) {
                if (handshake(d, p)) {
                    library().timeoutSetting = 10;
                    result = 0;
                } else {
                    closeComPort(p);
                }
            }
        } else {
            result = tryOpen(d, com, baud, p);
        }
    } else {
        p.ComPort = com;
        if (hasTrait(p, ProbesSpeed))
            result = hasTrait(p, OneSpeed) ? checkForArdimexSpeed(d, p) : probeBauds(d, p);
    }
    if (result != 0) {
        const char *model = instrumentName(p.CardType);
        char text[300];
        if (com != 0)
            std::snprintf(text, sizeof text,
                          "No %s connected to COM%d!\n\nPlease connect and power up %s\nbefore "
                          "starting WINQUMA",
                          model, com, model);
        else
            std::snprintf(
                text, sizeof text,
                "No %s connected!\n\nPlease connect and power up %s\nbefore starting WINQUMA",
                model, model);
        d.showMessageBox(text, host::MB_OK);
    }
    s.connected = result == 0 ? 1 : 0;
    return result;
}

// Opens every serial port once at start-up. With the S line all serial
// instruments share the C line's COM port and are told apart by unit
// addresses (unless only one instrument is there).
void openSerialPorts(Driver &d, int cCom, int cBaud, int share)
{
    if (share == 0) {
        for (int n = 1; n <= d.portCount(); ++n) {
            DrvPortRecord &p = *d.port(n);
            if (!hasTrait(p, SharesLink))
                continue;
            ctx(p).unitAddressing = 0;
            openComPortForType(d, p.ComPort, p.BaudCode, p);
        }
        return;
    }
    DrvPortRecord *last = nullptr;
    int count = 0;
    for (int n = 1; n <= d.portCount(); ++n) {
        if (hasTrait(*d.port(n), SharesLink)) {
            last = d.port(n);
            ++count;
        }
    }
    if (!last)
        return;
    SerialPort &ls = ctx(*last);
    ls.unitAddressing = count > 1 ? share : 0;
    openComPortForType(d, cCom, cBaud, *last);
    for (int n = 1; n <= d.portCount(); ++n) {
        DrvPortRecord &p = *d.port(n);
        if (!hasTrait(p, SharesLink) || &p == last)
            continue;
        SerialPort &s = ctx(p);
        s.channel = ls.channel;
        s.unitAddressing = ls.unitAddressing;
        s.connected = ls.connected;
        p.ComHandle = last->ComHandle;
        p.ComPort = last->ComPort;
        p.BaudCode = last->BaudCode;
    }
}

int reopenComPort(Driver &d, int com, int baud, DrvPortRecord &p)
{
    if (linkOpen(p) && p.ComPort == com && p.BaudCode == baud)
        return 0;
    closeComPort(p);
    if (com <= 0 || baud <= 0)
        openComPortForType(d, com, baud, p);
    else
        initComIo(d, com, baud, p);
    return 0;
}

// Moves every byte that waits on the link through the decoder. Nothing
// happens while the channel is busy (re-entry) or the link is closed.
void pumpComInput(DrvPortRecord &p)
{
    SerialPort &s = ctx(p);
    Channel &c = *s.channel;
    if (c.busy || !c.link || !linkOpen(p))
        return;
    c.busy = true;
    uint8_t buffer[16384];
    int n = std::min<int>(c.link->available(), sizeof buffer);
    if (n > 0) {
        n = c.link->read(buffer, n);
        for (int i = 0; i < n; ++i)
            decodeByte(p, buffer[i]);
    }
    c.busy = false;
}

// Splits received bytes into the byte stream and the event stream.
void decodeByte(DrvPortRecord &p, uint8_t b)
{
    SerialPort &s = ctx(p);
    Channel &c = *s.channel;
    s.answering = 1;
    if (hasTrait(p, BytesOnly)) {
        c.bytes.push(b);
        return;
    }
    if (hasTrait(p, TickedEvents)) {
        if (s.eventMask && (b & 0x80)) {
            if (b & 0x40) {
                // Dead-time tick: a 6-bit counter that counts down.
                const int v = b & 0x3F;
                if (s.queltaLast >= 0) {
                    int step = ((s.queltaLast - v) % 64 + 64) % 64;
                    if (step > 56)
                        step = 0;
                    s.queltaStep = step;
                    // Every 201 steps are 1 ms of dead time; the steps
                    // beyond them count towards the next, so that a tick
                    // of many steps loses none. The time update books the
                    // dead time with the real time it came in.
                    s.queltaSum += step;
                    while (s.queltaSum > 200) {
                        s.queltaSum -= 201;
                        ++s.queltaDeadMs;
                    }
                }
                s.queltaLast = v;
                return;
            }
            s.partialEvent = (b & 0x7F) << 7;
            s.eventPending = s.eventMask;
            return;
        }
        if (s.eventPending) {
            c.events.push(s.partialEvent | (b & 0x7F));
            s.eventPending = 0;
            return;
        }
        c.bytes.push(b);
        return;
    }
    if (s.eventMask && (b & 0x80)) {
        if (!(b & 0x40)) {
            s.partialEvent = b & 0x3F;
        } else {
            int32_t e = s.partialEvent | ((b & 0x1F) << 6);
            if (b & 0x20)
                e |= 0x4000;
            c.events.push(e);
            s.partialEvent = 0;
        }
        return;
    }
    c.bytes.push(b);
}

// One byte of the byte stream, waiting in 5 ms steps up to the time-out
// setting. A time-out sets ErrorFlag, which blocks every further read of
// the port until the next command clears it.
int serialReadByte(DrvPortRecord &p)
{
    SerialPort &s = ctx(p);
    Channel &c = *s.channel;
    if (!c.link || !linkOpen(p) || p.ErrorFlag)
        return -1;
    pumpComInput(p);
    const int limit = library().timeoutSetting * 100;
    const auto start = std::chrono::steady_clock::now();
    int waited = 0;
    while (c.bytes.count == 0) {
        c.link->waitReadable(5);
        pumpComInput(p);
        waited += 5;
        const auto real = std::chrono::duration_cast<std::chrono::milliseconds>(
                              std::chrono::steady_clock::now() - start)
                              .count();
        if (c.bytes.count == 0 && (waited > limit || real > limit)) {
            p.ErrorFlag = 1;
            s.answering = 0;
            return -1;
        }
        if (!c.link)
            return -1;
    }
    int v = c.bytes.pop() & 0xFF;
    library().checksum = static_cast<uint8_t>(library().checksum + v);
    c.echo = 0;
    return v;
}

int readByteOrEcho(DrvPortRecord &p)
{
    Channel &c = *channelOf(p);
    if (c.echo) {
        int v = c.echo & 0xFF;
        c.echo = 0;
        return v;
    }
    return serialReadByte(p);
}

int bytesWaiting(DrvPortRecord &p)
{
    if (!linkOpen(p))
        return 0;
    Channel &c = *channelOf(p);
    if (c.echo)
        return 1;
    return c.bytes.count;
}

void serialFlushInput(DrvPortRecord &p)
{
    Channel &c = *channelOf(p);
    do {
        pumpComInput(p);
        c.bytes.clear();
    } while (c.link && linkOpen(p) && c.link->available() > 0);
}

void resetEventRing(DrvPortRecord &p) { channelOf(p)->events.clear(); }

namespace {

void settleInfrared(SerialPort &s)
{
    if (s.irSettle > 0) {
        while (host::tickMs() - s.irStart < s.irSettle)
            waitMilliseconds(5);
        s.irSettle = 0;
    }
}

} // namespace

bool serialWriteRaw(std::string_view text, DrvPortRecord &p)
{
    SerialPort &s = ctx(p);
    settleInfrared(s);
    Channel &c = *s.channel;
    if (!c.link || !linkOpen(p))
        return false;
    bool ok = c.link->write(reinterpret_cast<const uint8_t *>(text.data()),
                            static_cast<int>(text.size()));
    pumpComInput(p);
    return ok;
}

bool writeCom(uint8_t byte, DrvPortRecord &p)
{
    SerialPort &s = ctx(p);
    settleInfrared(s);
    Channel &c = *s.channel;
    if (!c.link || !linkOpen(p))
        return false;
    bool ok = c.link->write(&byte, 1);
    pumpComInput(p);
    if (ok && p.IrLink && byte != '\r') {
        // The infrared link echoes every byte; keep the echo aside.
        int e = serialReadByte(p);
        c.echo = e >= 0 ? (e | 0x100) : 0;
    }
    return ok;
}

bool sendBytes(const uint8_t *bytes, int n, DrvPortRecord &p)
{
    for (int i = 0; i < n; ++i) {
        if (!writeCom(bytes[i], p))
            return false;
        waitMilliseconds(1);
    }
    return true;
}

} // namespace drv::serial
