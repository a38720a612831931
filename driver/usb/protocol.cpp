// The USB instruments' protocol: bulk transfers on the pipes, the command
// set with its register blocks, bring-up, and what happens when an
// instrument stops answering.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "driver/driver.h"
#include "driver/host.h"
#include "driver/usb/usb.h"
#include "driver/usb/usbbus.h"
#include "platform/clock.h"

namespace drv::usb {

void pauseMs(int ms) { platform::clock().sleepMs(ms); }

void storeFlag(uint8_t &f, uint8_t v) { std::atomic_ref<uint8_t>(f).store(v); }

bool bulk(UsbPort &u, uint32_t code, int pipe, std::span<uint8_t> data, size_t &got)
{
    UsbBus *b = bus();
    if (!b)
        return false;
    int32_t p = static_cast<int8_t>(pipe);
    uint8_t in[4];
    std::memcpy(in, &p, 4);
    return b->control(u.handle, code, in, data, got);
}

bool bulkOut(UsbPort &u, int pipe, std::vector<uint8_t> bytes)
{
    size_t got = 0;
    return bulk(u, kBulkOut, pipe, bytes, got);
}

bool bulkInExact(UsbPort &u, int pipe, std::span<uint8_t> buf)
{
    size_t got = 0;
    return bulk(u, kBulkIn, pipe, buf, got) && got == buf.size();
}

namespace {

void putBe(std::vector<uint8_t> &v, uint32_t w)
{
    v.push_back(uint8_t(w >> 24));
    v.push_back(uint8_t(w >> 16));
    v.push_back(uint8_t(w >> 8));
    v.push_back(uint8_t(w));
}

} // namespace

uint32_t getBe(const uint8_t *s)
{
    return uint32_t(s[0]) << 24 | uint32_t(s[1]) << 16 | uint32_t(s[2]) << 8 | uint32_t(s[3]);
}

void showNotResponding(Driver &d, UsbPort &u, bool fromWorker)
{
    if (host::readDword("", "Silent USB disconnect").value_or(0) != 0)
        return;
    const int32_t s = static_cast<int32_t>(u.regs.hws[9]);
    const int32_t a = s / 1000000;
    const int32_t b = s - a * 1000000 - 120000;
    char serial[32];
    std::snprintf(serial, sizeof serial, "%02dL%04d", a, b);
    const char *name = edition(d.settings.deviceOemType).name;
    if (!fromWorker && d.nestingCount > 0)
        --d.nestingCount;
    d.showMessageBox(std::string(name) + "\tS/N " + serial + " not responding!",
                     host::MB_SERVICE_NOTIFICATION);
}

namespace {

// The instrument stopped answering: end its thread, close the device and
// wait for the re-plug check. On the spectrum thread itself only the flags
// are set; the thread closes the device when it leaves its loop.
void unpluggedProcedure(Driver &d, DrvPortRecord &p, UsbPort &u)
{
    u.threadDisabled = 1;
    u.stopRequest = 1;
    if (onOwnThread(u))
        return;
    stopThread(u);
    u.reconnectCountdown = 10;
    u.unplugged = 1;
    if (u.handle > 0 && bus())
        bus()->close(u.handle);
    u.handle = -1;
    (void)p;
    showNotResponding(d, u, false);
}

} // namespace

// The command executor: one instrument command on the command pipes.
bool command(Driver &d, DrvPortRecord &p, UsbPort &u, Cmd c)
{
    if (u.handle == 0)
        return false;
    std::vector<uint8_t> out;
    std::span<uint8_t> readInto;
    std::array<uint8_t, 60> words{};
    auto header = [&](uint8_t a, uint8_t b) { out = {a, b}; };
    switch (c) {
    case Cmd::Nop:
        header(0, 0);
        break;
    case Cmd::Stop:
        header(1, 0);
        break;
    case Cmd::Start:
        header(5, 0);
        break;
    case Cmd::Clear:
        header(6, 0);
        break;
    case Cmd::GetPrs:
        header(7, 0);
        readInto = {words.data(), 56};
        break;
    case Cmd::SetPrs:
        header(8, 0);
        for (uint32_t w : u.regs.prs)
            putBe(out, w);
        break;
    case Cmd::GetHws:
        header(9, 0);
        readInto = {words.data(), 60};
        break;
    case Cmd::SetHws:
        header(10, 0);
        for (uint32_t w : u.regs.hws)
            putBe(out, w);
        break;
    case Cmd::GetSrs:
        header(12, 0);
        readInto = {words.data(), 5};
        break;
    case Cmd::SetSrs:
        header(13, 0);
        out.insert(out.end(), u.regs.srs.begin(), u.regs.srs.end());
        break;
    case Cmd::SetSerial:
        header(10, 2);
        for (uint32_t w : u.regs.hws)
            putBe(out, w);
        break;
    case Cmd::SetFineGain:
        header(10, 3);
        for (uint32_t w : u.regs.hws)
            putBe(out, w);
        break;
    }
    u.lastCommandPipe = kPipeCommand;
    bool ok = bulkOut(u, kPipeCommand, out);
    // A command that changes the instrument gives a spectrum thread that
    // sleeps while the instrument is idle something to read.
    if (c != Cmd::Nop && c != Cmd::GetPrs && c != Cmd::GetHws && c != Cmd::GetSrs)
        wakeThread(u);
    if (ok && !readInto.empty()) {
        u.lastCommandPipe = kPipeRegisterRead;
        ok = bulkInExact(u, kPipeRegisterRead, readInto);
        if (ok) {
            if (c == Cmd::GetPrs)
                for (size_t i = 0; i < 14; ++i)
                    u.regs.prs[i] = getBe(words.data() + 4 * i);
            else if (c == Cmd::GetHws)
                for (size_t i = 0; i < 15; ++i)
                    u.regs.hws[i] = getBe(words.data() + 4 * i);
            else
                std::copy_n(words.begin(), 5, u.regs.srs.begin());
        }
    }
    if (ok)
        return true;
    // Which failure: a stalled endpoint holds the transfers until the next
    // re-plug check resets the pipes; anything else is an unplugged device.
    uint8_t status[4]{};
    size_t got = 0;
    uint32_t st = 0;
    const bool read = bus() && bus()->control(u.handle, kLastStatus, {}, status, got) && got == 4;
    if (read)
        std::memcpy(&st, status, 4);
    if (read && st == kStatusEndpointHalted) {
        u.endpointStalled = 1;
        u.threadDisabled = 1;
    } else {
        unpluggedProcedure(d, p, u);
    }
    return false;
}

void sendLevels(Driver &d, DrvPortRecord &p, UsbPort &u)
{
    held(u, [&] {
        if (command(d, p, u, Cmd::SetHws))
            command(d, p, u, Cmd::GetHws);
    });
}

namespace {

// Range check of the registers read from the instrument.
bool verifyRegisters(UsbPort &u, bool force)
{
    auto &h = u.regs.hws;
    bool changed = force;
    if (h[10] >= 4096) {
        h[10] = 0;
        changed = true;
    }
    if (force)
        h[1] = h[10];
    if (h[1] > 4095) {
        h[1] = h[10];
        changed = true;
    }
    if (h[14] > 1024) {
        h[14] = 1024;
        changed = true;
    }
    if (h[3] > 1023) {
        h[3] = 1023;
        changed = true;
    }
    if (h[2] > 1023) {
        h[2] = 0;
        changed = true;
    }
    if (h[0] > 4095) {
        h[0] = 4080;
        changed = true;
    }
    return changed;
}

} // namespace

void setStabPoint(DrvPortRecord &p, UsbPort &u, int32_t sp, int32_t length)
{
    u.stabSetPoint = sp;
    if (sp != 0) {
        u.stabLow = std::max(sp - 32, 0);
        u.stabHigh = std::min(sp + 32, length);
        u.stabMinCounts = 256;
    } else {
        u.stabLow = u.stabHigh = u.stabMinCounts = 0;
    }
    p.FreeRun = 0;
}

// Bring-up of one port: true when the instrument is usable. An unknown
// firmware state is reported and the port left out; the process goes on.
bool initBlock(Driver &d, DrvPortRecord &p, UsbPort &u)
{
    if (!command(d, p, u, Cmd::GetSrs))
        return false;
    const uint8_t state = u.regs.srs[1];
    bool changed = false;
    if (state == 27 || state == 127) {
        if (!command(d, p, u, Cmd::GetHws))
            return false;
        changed = verifyRegisters(u, state == 27);
        u.firmwareRevision = 27;
    } else {
        d.showMessageBox("INCOMPATIBLE Marnoq USB driver", host::MB_SERVICE_NOTIFICATION,
                         "M a r n o q ");
        u.absent = true;
        return false;
    }
    if (changed)
        sendLevels(d, p, u);
    const uint8_t flags = u.regs.srs[4];
    if ((flags & 0x20) && p.Spectrum)
        p.Spectrum->AcqMode = 3;
    if (flags & 0x40) {
        held(u, [&] {
            if (command(d, p, u, Cmd::GetPrs)) {
                u.regs.prs[3] = 0;
                command(d, p, u, Cmd::SetPrs);
            }
        });
    }
    if (flags & 0x80)
        setStabPoint(p, u, static_cast<int32_t>(u.regs.hws[5]),
                     static_cast<int32_t>(u.regs.hws[14]));
    return true;
}

void closeHandle(UsbPort &u)
{
    if (u.handle > 0 && bus())
        bus()->close(u.handle);
    u.handle = -1;
}

// Leaves the port out of all transfers (no usable instrument behind it).
void markAbsent(DrvPortRecord &p, UsbPort &u)
{
    closeHandle(u);
    u.handle = 0;
    u.threadDisabled = 1;
    p.PresenceMark = 'v';
}

void setWorkerIdle(DrvPortRecord &p, uint8_t v) { storeFlag(p.WorkerIdle, v); }

// Writes the instrument processor's control register (vendor request 0xA0
// at 0x7F92): 1 holds the processor, 0 lets it run.
bool cpuControl(UsbPort &u, uint8_t hold)
{
    UsbBus *b = bus();
    if (!b)
        return false;
    const uint8_t block[10] = {0xA0, 0, 0x92, 0x7F, 0, 0, 1, 0, 0, hold};
    size_t got = 0;
    return b->control(u.handle, kVendorRequest, block, {}, got);
}

void resetPipe(UsbPort &u, int pipe)
{
    UsbBus *b = bus();
    if (!b)
        return;
    const int32_t v = pipe;
    uint8_t in[4];
    std::memcpy(in, &v, 4);
    size_t got = 0;
    b->control(u.handle, kResetPipe, in, {}, got);
}

// The serial number (hws 9) of the instrument behind an open handle, read
// with plain transfers so that no port changes and a silent instrument
// starts no unplugged procedure; nullopt when it does not answer.
std::optional<uint32_t> probeSerial(int64_t h)
{
    UsbPort probe;
    probe.handle = h;
    std::array<uint8_t, 60> words{};
    const bool ok =
        bulkOut(probe, kPipeCommand, {9, 0}) && bulkInExact(probe, kPipeRegisterRead, words);
    probe.handle = 0; // the caller keeps the handle
    if (!ok)
        return std::nullopt;
    return getBe(words.data() + 4 * 9);
}

} // namespace drv::usb
