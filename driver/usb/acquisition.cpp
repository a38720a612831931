// Start and stop, time presets, dwell and sweep set-up, and clearing of a
// USB port's instrument and spectrum.
#include <algorithm>
#include <chrono>
#include <thread>

#include "driver/driver.h"
#include "driver/usb/usb.h"

namespace drv::usb {

int adcOnOff(Driver &d, DrvPortRecord &p, UsbPort &u, int on)
{
    DrvSpecRecord *s = p.Spectrum;
    if (s && s->AcqMode == 26 && s->SubMode == 1 &&
        int64_t(u.regs.prs[8]) == int64_t(s->SubCount) * (int64_t(u.repeatsDone) + 1))
        return 0;
    u.threadDisabled = 1;
    for (int i = 0; i < kBusyWaitLimitMs && u.transferBusy.load(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    command(d, p, u, on ? Cmd::Start : Cmd::Stop);
    for (int i = 0; i < 24; ++i) {
        pauseMs(1);
        if (!command(d, p, u, Cmd::GetSrs))
            break;
        if ((u.regs.srs[4] & 1) == on)
            break;
    }
    p.Running = u.regs.srs[4] & 1;
    if (!u.unplugged && !u.endpointStalled)
        u.threadDisabled = 0;
    return p.Running;
}

// Sends the prs block after a preset, dwell or sweep change. The block
// holds the instrument's own times and counters beside the presets; the
// image of the last block can be older than the instrument (a clear or a
// stretch of the run since), and writing it back would set the times back:
// a cleared instrument would find its old run time again and end at once on
// the next start. So the instrument's words are read first and only the
// preset words (dwell, real and live time, sweep) are the host's, unless
// the times themselves are to be written (withTimes).
void sendPrs(Driver &d, DrvPortRecord &p, UsbPort &u, bool withTimes)
{
    u.threadDisabled = 1;
    for (int i = 0; i < kBusyWaitLimitMs && u.transferBusy.load(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (!withTimes) {
        const auto wanted = u.regs.prs;
        if (command(d, p, u, Cmd::GetPrs))
            std::copy_n(wanted.begin(), kHostPrsWords, u.regs.prs.begin());
        else
            u.regs.prs = wanted;
    }
    command(d, p, u, Cmd::SetPrs);
    if (!u.unplugged && !u.endpointStalled)
        u.threadDisabled = 0;
}

namespace {

void clearTimePresets(Driver &d, DrvPortRecord &p, UsbPort &u)
{
    p.PresetKind = 0;
    p.PresetActive = 0;
    u.regs.prs[1] = u.regs.prs[2] = 0;
    sendPrs(d, p, u);
}

} // namespace

void setTimePreset(Driver &d, DrvPortRecord &p, UsbPort &u, int kind, int64_t us)
{
    if (us <= 0) {
        clearTimePresets(d, p, u);
        return;
    }
    p.PresetKind = 0;
    p.PresetActive = 0;
    u.regs.prs[1] = u.regs.prs[2] = 0;
    p.PresetKind = kind;
    if (p.Spectrum)
        u.repeatCount = p.Spectrum->RepeatsLeft;
    u.regs.prs[kind == 1 ? 1 : 2] =
        static_cast<uint32_t>(std::clamp<int64_t>(us / 1000 / 10, 0, UINT32_MAX));
    p.PresetActive = 1;
    p.PresetReached = 0;
    sendPrs(d, p, u);
}

void zeroSpectrum(DrvSpecRecord &s, UsbPort &u, bool withCounts)
{
    auto zero = [](std::vector<uint32_t> &v) { std::fill(v.begin(), v.end(), 0); };
    if (withCounts) {
        const size_t n = std::min<size_t>(std::max(s.Capacity, 0), s.counts().size());
        std::fill_n(s.counts().begin(), n, 0);
    }
    zero(s.previous);
    zero(s.latest);
    zero(s.difference);
    if (withCounts) {
        s.RealTimeMs = s.LiveTimeMs = s.DeadTimeMs = 0;
    }
    (void)u;
}

void clearPort(Driver &d, DrvPortRecord &p, UsbPort &u, DrvSpecRecord &s)
{
    held(u, [&] {
        command(d, p, u, Cmd::Clear);
        pauseMs(1);
        // The instrument starts its times and counters from zero: so does
        // the image of its block, and the thread's last readings with it.
        std::fill(u.regs.prs.begin() + kHostPrsWords, u.regs.prs.begin() + 9, 0u);
        u.lastRealMs = u.lastLiveMs = 0;
        zeroSpectrum(s, u, true);
        u.stabWeighted = u.stabGross = u.stabLeftBg = u.stabRightBg = 0;
        if (p.PresetActive) {
            p.PresetReached = 0;
            if (s.RepeatsLeft == 0)
                s.RepeatsLeft = u.repeatCount;
        }
        if (s.AcqMode == 3 || s.AcqMode == 26) {
            s.RepeatsLeft = u.repeatCount;
            u.repeatsDone = 0;
            s.CurrentSub = 0;
        }
    });
}

void setDwell(Driver &d, DrvPortRecord &p, UsbPort &u, int64_t us, int32_t r, bool sweep)
{
    DrvSpecRecord &s = *p.Spectrum;
    const int word = sweep ? 3 : 0;
    if (us > 0) {
        p.PresetActive = 1;
        p.PresetReached = 0;
        if (!sweep)
            s.AcqMode = 3;
        s.DwellTime = us;
        u.repeatsDone = 0;
        if (r != 0)
            s.RepeatsLeft = u.repeatCount = r;
        else if (editionHas(d, EndlessRepeats))
            s.RepeatsLeft = u.repeatCount = -1;
        u.regs.prs[word] = static_cast<uint32_t>(std::clamp<int64_t>(us / 10000, 0, UINT32_MAX));
    } else {
        if (!sweep) {
            d.disconnectAuxSpectrum(p);
            s.AcqMode = 1;
        }
        p.PresetActive = 0;
        p.PresetReached = 1;
        u.regs.prs[word] = 0;
        s.DwellTime = 0;
        s.RepeatsLeft = 0;
    }
    sendPrs(d, p, u);
    clearPort(d, p, u, s);
}

// Adds the sub-spectra of s into spectrum number dest (counted from 1),
// which becomes one spectrum of the sub-spectrum length; the destination's
// number, or 0 when s has no sub-spectra or dest is not another spectrum.
int32_t sumSubSpectra(Driver &d, DrvSpecRecord &s, int64_t dest)
{
    if (s.SubMode != 1 || dest < 1 || dest > d.specCount())
        return 0;
    DrvSpecRecord *t = d.spectrum(static_cast<int>(dest));
    // Summing into the source itself would clear the sub-spectra first.
    if (!t || t == &s)
        return 0;
    const int32_t len = s.SubLength;
    if (t->Length != len || t->SubMode == 1) {
        t->SubMode = 0;
        resizeSpectrum(*t, 0, 0, len);
        t->SubLength = t->Length;
        t->SubCount = 1;
    }
    const int64_t n = std::min<int64_t>({len, t->Length, t->countWords()});
    std::fill_n(t->buffer.begin(), n, 0u);
    const int32_t subs = std::max(s.SubCount, 1);
    for (int32_t k = 0; k < subs; ++k) {
        const int64_t base = int64_t(k) * len;
        if (base + n > s.countWords())
            break;
        for (int64_t i = 0; i < n; ++i)
            t->buffer[size_t(i)] += s.buffer[size_t(base + i)];
    }
    return t->SpecNumber;
}

} // namespace drv::usb
