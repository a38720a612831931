// The spectrum thread of a USB port: it reads the instrument's whole state
// (channel contents and register blocks) in one block, commits the
// registers, turns the cumulative contents into counts and keeps the times,
// dwell repetitions, sweep ends and, for older firmware, the gain.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <vector>

#include "driver/counts.h"
#include "driver/driver.h"
#include "driver/host.h"
#include "driver/usb/usb.h"
#include "driver/usb/usbbus.h"

namespace drv::usb {

// Commits the registers that came with a block (the shadow image).
bool copyPortReg(Driver &d, DrvPortRecord &p, UsbPort &u, uint32_t channel0)
{
    DrvSpecRecord &s = *p.Spectrum;
    if (u.threadDisabled)
        return false;
    if (int64_t(u.shadow.hws[14]) != s.Length)
        return false;
    u.regs = u.shadow;
    int64_t R = int64_t(u.regs.prs[4]) * 10;
    int64_t V = int64_t(u.regs.prs[5]) * 10;
    u.gainValue = 1.3 / (u.regs.hws[4] / 4096.0 + 0.8) * 32769;
    p.Running = u.regs.srs[4] & 1;
    p.PresetReached = (u.regs.srs[4] >> 1) & 1;
    if (u.regs.hws[5] != 0) {
        if (u.regs.hws[12] < u.stabCounterSeen)
            u.stabTick = static_cast<uint32_t>(host::tickMs());
        u.stabCounterSeen = u.regs.hws[12];
    }
    if (s.AcqMode == 26 && s.SubMode == 1 && p.Running &&
        int64_t(channel0) == int64_t(s.SubCount) * (int64_t(u.repeatsDone) + 1)) {
        if (s.RepeatsLeft < 2) {
            command(d, p, u, Cmd::Stop);
            p.Running = 0;
        } else {
            --s.RepeatsLeft;
            ++u.repeatsDone;
        }
    }
    if (s.AcqMode == 3 && p.PresetReached) {
        if (s.RepeatsLeft > 1 && u.repeatLatch == 0) {
            --s.RepeatsLeft;
            u.repeatLatch = 1;
        } else if (s.RepeatsLeft == -1 && editionHas(d, EndlessRepeats)) {
            u.repeatLatch = 1;
        }
        if (u.repeatLatch) {
            ++u.repeatsDone;
            p.PresetReached = 0;
            p.Running = 1;
            u.regs.srs[4] = 0;
            command(d, p, u, Cmd::SetSrs);
            command(d, p, u, Cmd::Start);
            u.repeatLatch = 0;
        } else {
            u.regs.srs[4] = 0;
            command(d, p, u, Cmd::SetSrs);
            s.RepeatsLeft = 0;
        }
    }
    // Times: a smaller reading than last time means the instrument's timer
    // restarted; that adds nothing and restarts the difference from zero.
    int64_t dR = R - u.lastRealMs;
    if (dR < 0) {
        R = 0;
        dR = 0;
    }
    int64_t dV = V - u.lastLiveMs;
    if (dV < 0) {
        V = 0;
        dV = 0;
    }
    s.RealTimeMs += dR;
    s.LiveTimeMs += dV;
    s.DeadTimeMs = s.RealTimeMs - s.LiveTimeMs;
    u.lastRealMs = R;
    u.lastLiveMs = V;
    const int64_t real = int64_t(u.regs.prs[1]) * 10, live = int64_t(u.regs.prs[2]) * 10;
    if (live != 0) {
        p.PresetKind = 2;
        s.PresetValue = live;
    }
    if (real != 0) {
        p.PresetKind = 1;
        s.PresetValue = real;
    }
    return true;
}

namespace {

// Adds the counts of one block to the chosen spectrum. The instrument's
// contents are cumulative; a channel that reads lower than last time was
// cleared (or the instrument restarted), so only what it holds now is new.
void addBlock(DrvPortRecord &p, UsbPort &u, DrvSpecRecord &s, const uint32_t *block, int n,
              bool spectrumCmd)
{
    // The sweeps keep one snapshot per sub-spectrum, as the instrument's
    // passes do. Otherwise the instrument's contents are one running sum:
    // its differences go to the current sub-spectrum (the one the operator
    // selected), so that a run counts only there and a sub-spectrum selected
    // later gets nothing that was counted before.
    int k = 0, target = 0;
    if (s.AcqMode == 26 && s.SubMode == 1) {
        if (!p.Running)
            return;
        int64_t c = int64_t(block[0]) - int64_t(u.repeatsDone) * s.SubCount;
        k = static_cast<int>(std::clamp<int64_t>(c, 0, std::max(s.SubCount - 1, 0)));
        s.CurrentSub = k;
        target = k;
    } else if (s.SubMode == 1 && s.SubCount > 0) {
        target = ((s.CurrentSub % s.SubCount) + s.SubCount) % s.SubCount;
    }
    const int64_t area = s.SubMode == 1 ? s.SubLength : s.Length;
    const int64_t base = int64_t(k) * area;
    const int64_t words = s.countWords();
    ensureCompanions(s);
    if (n > area || base + n > words || int64_t(target) * area + n > words ||
        base + n > int64_t(s.latest.size()) || base + n > int64_t(s.previous.size()) ||
        base + n > int64_t(s.difference.size()))
        return;
    std::swap(s.previous, s.latest);
    uint32_t *ch = s.buffer.data() + int64_t(target) * area;
    for (int i = 0; i < n; ++i) {
        const uint32_t prev = s.previous[base + i];
        const uint32_t cur = block[i];
        const uint32_t delta = u.rebase ? 0 : (cur >= prev ? cur - prev : cur);
        s.latest[base + i] = cur;
        s.difference[base + i] = delta;
        storeWord(ch[i], addCounts(ch[i], delta));
    }
    u.rebase = false;
    if (spectrumCmd)
        storeWord(ch[0], 0);
}

void stabilise(Driver &d, DrvPortRecord &p, UsbPort &u, DrvSpecRecord &s)
{
    const int32_t T = u.stabSetPoint, L = s.Length;
    if (T > L - 70 || T < 70)
        return;
    ensureCompanions(s);
    const uint32_t *D = s.difference.data();
    const int32_t n = static_cast<int32_t>(std::min<int64_t>(L, s.difference.size()));
    const int32_t w = 2 * static_cast<int32_t>(std::sqrt(double(T)));
    u.stabLow = std::max(T - w, 0);
    u.stabHigh = std::min(T + w, L);
    u.stabMinCounts = 300;
    const int32_t h = (u.stabHigh - u.stabLow) / 2;
    for (int32_t i = std::max(u.stabLow - h, 0); i < u.stabLow; ++i)
        u.stabLeftBg += D[i];
    for (int32_t i = u.stabHigh + 1; i <= std::min(u.stabHigh + h, n - 1); ++i)
        u.stabRightBg += D[i];
    for (int32_t i = u.stabLow; i <= std::min(u.stabHigh, n - 1); ++i) {
        u.stabWeighted += int64_t(i) * D[i];
        u.stabGross += D[i];
    }
    if (u.stabMinCounts <= 0 || u.stabGross < u.stabMinCounts)
        return;
    const int64_t net = u.stabGross - u.stabRightBg - u.stabLeftBg;
    if (net > 0 && net * net > 16 * u.stabGross && u.stabWeighted > 0) {
        u.stabCentroid = static_cast<int32_t>(u.stabWeighted / u.stabGross);
        const int64_t g = static_cast<int64_t>(u.gainValue);
        int64_t v = g + (int64_t(T) * u.stabGross - u.stabWeighted) * g / u.stabWeighted;
        v = std::clamp<int64_t>(v, 2048, 65536);
        u.gainValue = double(v);
        const double c = std::clamp(1.3 / (double(v) / 32768) - 0.8, 0.0, 1.0);
        u.regs.hws[4] = static_cast<uint32_t>(4095 * c);
        if (command(d, p, u, Cmd::SetFineGain)) {
            pauseMs(1);
            command(d, p, u, Cmd::GetHws);
        }
        u.stabGain = static_cast<int32_t>(v);
        u.stabTick = static_cast<uint32_t>(host::tickMs());
    }
    u.stabWeighted = u.stabGross = u.stabLeftBg = u.stabRightBg = 0;
}

// One block: request, transfer, commit. Runs under the command lock.
// Returns false when a transfer failed.
bool readBlock(Driver &d, DrvPortRecord &p, UsbPort &u)
{
    DrvSpecRecord *own = p.Spectrum;
    if (!own || u.handle == 0)
        return true;
    DrvSpecRecord *target = own;
    uint8_t cmd = 2;
    if (own->AcqMode == 3) {
        cmd = 3;
        if (p.AuxSpectrum) {
            cmd = u.auxTurn ? 2 : 3;
            u.auxTurn = !u.auxTurn;
            if (cmd == 3)
                target = p.AuxSpectrum;
        }
    }
    const int n = std::clamp(own->Length, 0, kMaxChannels);
    u.lastSpectrumPipe = kPipeSpectrumRequest;
    if (!bulkOut(u, kPipeSpectrumRequest, {cmd, 0}))
        return false;
    u.lastSpectrumPipe = kPipeSpectrumBlock;
    std::vector<uint8_t> block(size_t(4 * n + 256));
    size_t have = 0;
    while (block.size() - have > 1) {
        size_t got = 0;
        std::span<uint8_t> chunk(block.data() + have, std::min<size_t>(16384, block.size() - have));
        if (!bulk(u, kBulkIn, kPipeSpectrumBlock, chunk, got) || got == 0)
            return false;
        have += got;
    }
    const uint8_t *b = block.data() + 4 * n;
    for (int i = 0; i < 14; ++i)
        u.shadow.prs[i] = getBe(b + 4 * i);
    std::copy_n(b + 64, 5, u.shadow.srs.begin());
    for (int i = 0; i < 15; ++i)
        u.shadow.hws[i] = getBe(b + 128 + 4 * i);
    std::copy_n(b + 192, 2, u.shadow.prefix.begin());
    std::vector<uint32_t> channels(static_cast<size_t>(n), 0u);
    if (n > 0)
        std::memcpy(channels.data(), block.data(), size_t(4 * n)); // little-endian host
    const uint32_t ch0 = n > 0 ? channels[0] : 0;
    if (copyPortReg(d, p, u, ch0) && target->Length >= n) {
        addBlock(p, u, *target, channels.data(), std::min(n, target->Length), cmd == 2);
        if (cmd == 2 && !stabilisesItself(u.firmwareRevision))
            stabilise(d, p, u, *own);
    }
    return true;
}

// The thread pauses after every block. While the instrument does not
// acquire, nothing it sends changes by itself: the thread then sleeps after
// the pause until something may have changed (wakeThread: a command to the
// instrument, the end of a stall, the transport's notice of a change, a
// caller waiting for cycles) or the stop request comes, and at the latest
// after kIdleReadMs, for transports that cannot tell of changes and
// instruments started by hand.
constexpr int kBlockPauseMs = 5;
constexpr int kIdleReadMs = 1000;

void threadMain(Driver *d, DrvPortRecord *p, UsbPort *u)
{
    UsbBus *const watched = bus();
    const int64_t watchedHandle = u->handle;
    if (watched && watchedHandle > 0)
        watched->watch(watchedHandle, [u] { wakeThread(*u); });
    bool failed = false;
    while (!u->stopRequest) {
        uint64_t seen;
        {
            std::lock_guard w(u->wakeMutex);
            seen = u->wakes;
        }
        bool acquiring = true;
        if (!u->threadDisabled && !u->endpointStalled) {
            // Plain try_lock in 1 ms steps (at most 20, or until the lock is
            // had for the one read of a manual refresh) rather than a timed
            // lock: it leaves the stop request looked at between tries.
            std::unique_lock lock(d->callLock, std::defer_lock);
            for (int i = 0; (i < 20 || u->manualRefresh) && !u->stopRequest && !lock.try_lock();
                 ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            if (lock.owns_lock()) {
                if (!u->threadDisabled && !u->endpointStalled && !u->stopRequest &&
                    !u->transferBusy.exchange(1)) {
                    if (!readBlock(*d, *p, *u)) {
                        failed = true;
                        u->stopRequest = 1;
                        u->threadDisabled = 1;
                        u->reconnectCountdown = 10;
                        u->unplugged = 1;
                        closeHandle(*u);
                    } else {
                        acquiring = (u->shadow.srs[4] & 1) != 0 || p->Running != 0;
                    }
                    u->transferBusy = 0;
                }
            }
        }
        if (u->manualRefresh)
            u->stopRequest = 1;
        std::unique_lock w(u->wakeMutex);
        u->cycles.fetch_add(1);
        u->wake.notify_all();
        const auto stopping = [&] { return u->stopRequest.load() != 0; };
        u->wake.wait_for(w, std::chrono::milliseconds(kBlockPauseMs), stopping);
        // Only a block that was read tells that the instrument is idle; a
        // cycle that was held or found the lock taken tries again soon.
        if (!acquiring) {
            // The time to the next read without a wake is the host's, as
            // every time of the driver (a test's clock stands still).
            const auto woken = [&] {
                return stopping() || u->wakes != seen || u->cycleWaiters > 0;
            };
            const int64_t since = host::tickMs();
            u->sleepingIdle = true;
            while (!u->wake.wait_for(w, std::chrono::milliseconds(kIdleReadMs), woken) &&
                   host::tickMs() - since < kIdleReadMs) {
            }
            u->sleepingIdle = false;
        }
    }
    if (watched && watchedHandle > 0 && bus() == watched)
        watched->unwatch(watchedHandle);
    if (failed) {
        // The message is shown outside the command lock, so that a caller
        // that ends the thread meanwhile is not held up by the box.
        showNotResponding(*d, *u, true);
    }
    setWorkerIdle(*p, 1);
    std::lock_guard w(u->wakeMutex);
    u->threadRunning = false;
    u->cycles.fetch_add(1);
    u->wake.notify_all();
}

} // namespace

void wakeThread(UsbPort &u)
{
    {
        std::lock_guard w(u.wakeMutex);
        ++u.wakes;
    }
    u.wake.notify_all();
}

void stopThread(UsbPort &u)
{
    u.stopRequest = 1;
    wakeThread(u);
    if (u.thread.joinable() && !onOwnThread(u))
        u.thread.join();
}

bool onOwnThread(const UsbPort &u) { return u.thread.get_id() == std::this_thread::get_id(); }

bool startThread(Driver &d, DrvPortRecord &p, UsbPort &u)
{
    if (u.absent)
        return false;
    stopThread(u);
    command(d, p, u, Cmd::GetHws);
    u.shadow = u.regs;
    copyPortReg(d, p, u, 0);
    u.stopRequest = 0;
    u.manualRefresh = d.head.manualRefresh != 0;
    u.threadRunning = true;
    try {
        u.thread = std::thread(threadMain, &d, &p, &u);
    } catch (...) {
        u.threadRunning = false;
        return false;
    }
    setWorkerIdle(p, 0);
    return true;
}

UsbPort::~UsbPort()
{
    stopRequest = 1;
    wakeThread(*this);
    if (thread.joinable())
        thread.join();
}

bool waitCycles(UsbPort &u, int n, int timeoutMs)
{
    std::unique_lock w(u.wakeMutex);
    const uint64_t target = u.cycles.load() + uint64_t(n);
    // An idle thread runs its cycles while someone waits for them.
    ++u.cycleWaiters;
    u.wake.notify_all();
    const bool reached = u.wake.wait_for(w, std::chrono::milliseconds(timeoutMs), [&] {
        return u.cycles.load() >= target || !u.threadRunning.load();
    }) && u.cycles.load() >= target;
    --u.cycleWaiters;
    return reached;
}

} // namespace drv::usb
