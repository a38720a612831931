// The USB family's hooks and its pre-dispatch of commands.
#include "driver/usb/family.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <vector>

#include "driver/driver.h"
#include "driver/host.h"
#include "driver/usb/usb.h"
#include "driver/usb/usbbus.h"

namespace drv::usb {

namespace {

std::mutex g_stateMutex;
std::map<const Driver *, DriverUsb> g_state;

} // namespace

DriverUsb &state(const Driver &d)
{
    std::lock_guard lock(g_stateMutex);
    return g_state[&d];
}

UsbPort *usbPort(DrvPortRecord &p)
{
    return p.CardType == 'l' ? dynamic_cast<UsbPort *>(p.context.get()) : nullptr;
}

namespace {

// Registers a found instrument at the next free position after the last
// one filled.
void registerNext(Driver &d, DriverUsb &st, const std::string &name, int number, int64_t handle)
{
    // Positions up to the last but one are filled; after them the search
    // stands past the last position.
    for (int pos = st.lastFilled + 1; pos < kMaxPorts; ++pos) {
        PortDefinition &def = d.init.ports[pos];
        if (def.letter == 0) {
            def.letter = 'l';
            def.phys = number;
            st.entries[pos] = {handle, name};
            st.lastFilled = pos;
            return;
        }
    }
    st.lastFilled = kMaxPorts;
}

} // namespace

std::string UsbFamily::configLine(const Driver &d, const DrvPortRecord &) const
{
    return std::string(" a  U S B  device, model ") + edition(d.settings.deviceOemType).model +
           "\n";
}

UsbFamily &usbFamily()
{
    static UsbFamily f;
    return f;
}

int UsbFamily::detect(Driver &d, InitConfig &cfg)
{
    (void)cfg;
    // A new driver may live where an earlier one did: start afresh.
    DriverUsb &st = state(d);
    st = DriverUsb{};
    st.detected = true;
    UsbBus *b = bus();
    if (!b)
        return 0;
    for (int nn = 1; nn <= 63; ++nn) {
        const std::string name = deviceName(nn);
        int64_t h = b->open(name);
        if (h <= 0)
            continue;
        ++st.found;
        registerNext(d, st, name, st.found, h);
    }
    d.head.usbDeviceCount = st.found;
    if (st.found > 0)
        d.head.manualRefresh = host::readDword("Marnoq", "ManualRefresh").value_or(0) == 1;
    return st.found;
}

void UsbFamily::setDefaults(Driver &d, DrvPortRecord &p)
{
    if (p.CardType != 'l')
        return;
    auto u = std::make_unique<UsbPort>();
    DriverUsb &st = state(d);
    auto it = st.entries.find(p.PortNumber);
    if (it != st.entries.end()) {
        u->handle = it->second.first;
        u->deviceName = it->second.second;
        st.entries.erase(it);
    }
    u->stabTick = static_cast<uint32_t>(host::tickMs());
    storeFlag(p.WorkerIdle, 1);
    p.context = std::move(u);
}

int32_t UsbFamily::prepareSpectrum(Driver &, DrvPortRecord &p)
{
    p.HvModuleLimit = p.HvLimit = 1500;
    p.acqKind = 2;
    if (p.Spectrum)
        p.Spectrum->Capacity = kMaxChannels;
    return kMaxChannels;
}

// Orders the USB ports by serial number (highest first), then brings every
// instrument up.
void UsbFamily::openLinks(Driver &d)
{
    std::vector<DrvPortRecord *> ports;
    std::vector<std::unique_ptr<PortContext>> contexts;
    for (int n = 1; n <= d.portCount(); ++n) {
        DrvPortRecord *p = d.port(n);
        if (p && usbPort(*p)) {
            UsbPort &u = *usbPort(*p);
            if (!command(d, *p, u, Cmd::GetHws))
                u.regs.hws[9] = 0;
            ports.push_back(p);
            contexts.push_back(std::move(p->context));
        }
    }
    std::stable_sort(contexts.begin(), contexts.end(), [](const auto &a, const auto &b) {
        return static_cast<UsbPort &>(*a).regs.hws[9] > static_cast<UsbPort &>(*b).regs.hws[9];
    });
    for (size_t i = 0; i < ports.size(); ++i) {
        DrvPortRecord &p = *ports[i];
        p.context = std::move(contexts[i]);
        UsbPort &u = *usbPort(p);
        if (!initBlock(d, p, u))
            markAbsent(p, u);
        p.SerialNumber = u.regs.hws[9];
        if (p.Spectrum)
            p.Spectrum->Capacity = kMaxChannels;
        p.maxLength = kMaxChannels;
    }
}

void UsbFamily::firstCommand(Driver &d)
{
    if (d.head.manualRefresh)
        return;
    for (int n = 1; n <= d.portCount(); ++n)
        if (DrvPortRecord *p = d.port(n))
            if (UsbPort *u = usbPort(*p); u && !u->threadRunning)
                startThread(d, *p, *u);
}

void UsbFamily::shutdownPort(Driver &d, DrvPortRecord &p)
{
    if (UsbPort *u = usbPort(p)) {
        stopThread(*u);
        closeHandle(*u);
    }
    if (&p == d.port(d.portCount())) {
        std::lock_guard lock(g_stateMutex);
        g_state.erase(&d);
    }
}

void UsbFamily::startInstrument(Driver &d, DrvPortRecord &p)
{
    if (UsbPort *u = usbPort(p); u && !u->unplugged && !u->absent)
        adcOnOff(d, p, *u, 1);
}

void UsbFamily::stopInstrument(Driver &d, DrvPortRecord &p)
{
    if (UsbPort *u = usbPort(p); u && !u->unplugged && !u->absent)
        adcOnOff(d, p, *u, 0);
}

bool UsbFamily::armTimePreset(Driver &d, DrvPortRecord &p, int kind, int64_t ticks)
{
    UsbPort *u = usbPort(p);
    if (!u)
        return false;
    setTimePreset(d, p, *u, kind, ticks * 1000);
    return true;
}

void UsbFamily::clearInstrument(Driver &d, DrvPortRecord &p, DrvSpecRecord &s)
{
    if (UsbPort *u = usbPort(p); u && &s == p.Spectrum)
        clearPort(d, p, *u, s);
}

bool UsbFamily::updateTimes(Driver &, DrvPortRecord &p) { return serves(p.CardType); }

void UsbFamily::tickCheck(Driver &d, DrvPortRecord &p)
{
    if (UsbPort *u = usbPort(p))
        checkReconnect(d, p, *u, true);
}

// Pre-dispatch of every command on a USB port: the plug state and, while
// the instrument answers, the family's rows (rows.cpp); other function numbers pass
// on to the general table.
bool UsbFamily::preDispatch(Call &c)
{
    DrvPortRecord &p = *c.port;
    UsbPort *up = usbPort(p);
    if (!up)
        return false;
    UsbPort &u = *up;
    DrvSpecRecord &s = *p.Spectrum;
    const int fn = c.fn, sub = c.sub;
    const SwiRegs &r = c.r;

    if (fn == 255 && sub == 1) {
        *r.CX = Call::int32(u.unplugged ? -1 : 1);
        return true;
    }
    if (u.threadDisabled || u.endpointStalled || u.absent) {
        // Held, stalled or unplugged: nothing is sent.
        if (u.unplugged)
            *r.CX = Call::int32(-1);
        if (*r.AX < 511)
            *r.AX = 0;
        return true;
    }

    UsbCall k{.c = c,
              .p = p,
              .u = u,
              .s = s,
              .len = std::clamp(s.Length, 1, kMaxChannels),
              .fineToGain = 1.3 / (u.regs.hws[4] / 4095.0 + 0.8) * 32768};
    return runRow(k);
}

} // namespace drv::usb
