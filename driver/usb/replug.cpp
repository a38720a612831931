// The re-plug of USB instruments: a port whose instrument stopped answering
// waits for it under its device name (or any other), and instruments plugged
// in after start-up become new ports.
#include <algorithm>

#include "driver/driver.h"
#include "driver/usb/usb.h"
#include "driver/usb/usbbus.h"

namespace drv::usb {

namespace {

// The unplugged USB port whose instrument has this serial number, looked
// for along the ring from p on. A port that is still attached is never
// taken: two instruments may share a serial number (new instruments with
// unset parameters do), and a working port must not lose its device.
DrvPortRecord *waitingPortOf(DrvPortRecord &p, uint32_t serial)
{
    DrvPortRecord *q = &p;
    do {
        if (UsbPort *qu = usbPort(*q); qu && qu->unplugged && qu->regs.hws[9] == serial)
            return q;
        q = q->Next;
    } while (q != &p);
    return nullptr;
}

// Attaches port P again to its instrument, now open as h under P's device
// name. The measurement goes on: counts and times already taken stay, and
// the restarted instrument's contents only set the new baseline.
int reattach(Driver &d, DrvPortRecord &P, UsbPort &pu, int64_t h)
{
    if (pu.handle > 0 && pu.handle != h)
        closeHandle(pu);
    pu.unplugged = 0;
    pu.handle = h;
    pu.regs.hws[1] = pu.regs.hws[10];
    sendLevels(d, P, pu);
    for (int i = 4; i <= 8; ++i)
        pu.regs.prs[i] = 0;
    DrvSpecRecord &s = *P.Spectrum;
    zeroSpectrum(s, pu, false);
    pu.rebase = true;
    pu.lastRealMs = pu.lastLiveMs = 0;
    pu.stabWeighted = pu.stabGross = pu.stabLeftBg = pu.stabRightBg = 0;
    held(pu, [&] { command(d, P, pu, Cmd::SetPrs); });
    pu.threadDisabled = 0;
    if (!d.head.manualRefresh && !startThread(d, P, pu))
        return 0;
    if (s.AcqMode == 3)
        setDwell(d, P, pu, s.DwellTime, pu.repeatCount, false);
    if (P.Running)
        adcOnOff(d, P, pu, 1);
    pu.threadDisabled = 0;
    return P.PortNumber;
}

// A new port for an instrument found while the driver runs: the next port
// number K, in the ring after `after`, its definition written at position
// K (so that the port defaults find it), brought up like the instruments of
// start-up. nullptr when no position is left; the handle is then closed.
DrvPortRecord *addNewDev(Driver &d, DrvPortRecord &after, int number, const std::string &name,
                         int64_t h)
{
    DriverUsb &st = state(d);
    const int k = d.portCount() + 1;
    DrvPortRecord *p = nullptr;
    if (k <= 63) {
        PortDefinition &def = d.init.ports[k];
        def = PortDefinition{};
        def.letter = 'l';
        def.phys = number;
        st.entries[k] = {h, name};
        st.lastFilled = std::max(st.lastFilled, k);
        p = d.addPort(after);
        st.entries.erase(k);
    }
    UsbPort *u = p ? usbPort(*p) : nullptr;
    if (!u) {
        if (UsbBus *b = bus())
            b->close(h);
        return nullptr;
    }
    p->PresenceMark = 'v';
    p->HvModuleLimit = p->HvLimit = 1500;
    p->acqKind = 2;
    p->maxLength = kMaxChannels;
    DrvSpecRecord &s = *p->Spectrum;
    s.SubMode = 0;
    resizeSpectrum(s, 0, 0, kMaxChannels);
    s.SubLength = s.Length;
    s.SubCount = 1;
    s.Capacity = kMaxChannels;
    if (!initBlock(d, *p, *u))
        markAbsent(*p, *u);
    p->SerialNumber = u->regs.hws[9];
    if (!d.head.manualRefresh && !u->absent)
        startThread(d, *p, *u);
    return p;
}

} // namespace

// Scan for instruments plugged in since start-up: device numbers after
// those found at start-up. Devices already open do not open again. An
// instrument whose port waits unplugged (it came back in another socket)
// goes back to that port; any other becomes a new port.
int findNewDef(Driver &d, DrvPortRecord &p)
{
    UsbBus *b = bus();
    if (!b)
        return 0;
    const int first = state(d).found + 1;
    int changed = 0;
    for (int nn = first; nn <= 63; ++nn) {
        const std::string name = deviceName(nn);
        const int64_t h = b->open(name);
        if (h <= 0)
            continue;
        const std::optional<uint32_t> serial = probeSerial(h);
        if (DrvPortRecord *P = serial ? waitingPortOf(p, *serial) : nullptr) {
            UsbPort &pu = *usbPort(*P);
            pu.deviceName = name;
            if (reattach(d, *P, pu, h))
                ++changed;
            continue;
        }
        if (addNewDev(d, p, nn, name, h))
            ++changed;
    }
    return changed;
}

// Re-plug check of one port; the port number of the re-attached port or 0.
// The periodic form counts down before it tries the device name, and runs
// the scan for new instruments every 101st call on an attached port.
int checkReconnect(Driver &d, DrvPortRecord &p, UsbPort &u, bool periodic)
{
    if (u.endpointStalled) {
        u.endpointStalled = 0;
        u.threadDisabled = 0;
        resetPipe(u, u.lastCommandPipe);
        resetPipe(u, u.lastSpectrumPipe);
        wakeThread(u);
    }
    if (!u.unplugged) {
        if (periodic) {
            DriverUsb &st = state(d);
            if (st.scanTicks >= 100) {
                st.scanTicks = 0;
                findNewDef(d, p);
            } else {
                ++st.scanTicks;
            }
        }
        return 0;
    }
    if (periodic && u.reconnectCountdown >= 2) {
        --u.reconnectCountdown;
        return 0;
    }
    UsbBus *b = bus();
    if (!b)
        return 0;
    const int64_t h = b->open(u.deviceName);
    if (h <= 0)
        return 0;
    const std::optional<uint32_t> serial = probeSerial(h);
    if (!serial) {
        b->close(h);
        return 0;
    }
    if (DrvPortRecord *P = waitingPortOf(p, *serial)) {
        // The instrument came back, under this name or another: its port
        // takes the name just opened.
        UsbPort &pu = *usbPort(*P);
        std::swap(pu.deviceName, u.deviceName);
        return reattach(d, *P, pu, h);
    }
    // Another instrument under this name: it becomes a new port, and this
    // port waits under the new port's number.
    const int k = d.portCount() + 1;
    const std::string name = u.deviceName;
    u.deviceName = deviceName(k);
    addNewDev(d, p, k, name, h);
    return 0;
}

} // namespace drv::usb
