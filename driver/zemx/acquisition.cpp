// Measurement services of a Zemx port: parameter blocks, spectra, clears,
// start and stop, acquisition modes and the tick that reads the spectra (the
// presets and times are in times.cpp). Every service takes the card lock for
// its transfers and refuses (leaving the images as they are) when another
// user holds it.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>

#include "driver/counts.h"
#include "driver/driver.h"
#include "driver/zemx/rtblock.h"
#include "driver/zemx/zemx.h"
#include "platform/clock.h"

namespace drv::zemx {

std::atomic<bool> ZemxRestartBlocked{false};

namespace {

// The card's channel words hold 24 significant bits.
constexpr uint32_t kCardWordMask = 0xFFFFFF;

// Words of one block of the short-sub-spectrum ring read.
constexpr int64_t kBlockWords = 16384;
// Port whose Zemx-pro card the clock watchdog watches.
constexpr int kWatchdogPort = 29;

bool isTraceMode(int mode) { return mode == 3 || mode == 21 || mode == 24 || mode == 25; }
bool isMultiMode(int mode) { return mode == 5 || mode == 26; }

int currentSubIndex(const DrvSpecRecord &s)
{
    return s.SubCount > 0 ? ((s.CurrentSub % s.SubCount) + s.SubCount) % s.SubCount : 0;
}

uint32_t spectrumAddress(ZemxPort &z, const DrvSpecRecord &s, int sub)
{
    const int64_t ring = std::max(1, z.RingCount);
    const int64_t i = ((sub % ring) + ring) % ring;
    return static_cast<uint32_t>(z.SpecBase + static_cast<int64_t>(z.SpecPitch) * z.SubBoard +
                                 static_cast<int64_t>(s.Length) * i);
}

// Every port of type P on the same card, this one included.
template <typename F>
void forCardPorts(Driver &d, ZemxPort &z, F f)
{
    for (int n = 1; n <= d.portCount(); ++n) {
        DrvPortRecord *q = d.port(n);
        ZemxPort *zq = q ? zemxPort(*q) : nullptr;
        if (zq && zq->card == z.card)
            f(*q, *zq);
    }
}

void restartCompanions(DrvSpecRecord &s, const uint32_t *block);
void forgetTracking(DrvSpecRecord *s);

bool writeSpectrumToCard(ZemxPort &z, DrvSpecRecord &s)
{
    uint32_t *block = workingBlock(s);
    if (!block || s.Length <= 0)
        return false;
    const int64_t from = block - s.Data;
    const uint32_t n = static_cast<uint32_t>(std::min<int64_t>(s.Length, s.countWords() - from));
    if (!hi::writeXBlock(*z.card, spectrumAddress(z, s, 0), block, n)) {
        forgetTracking(&s);
        return false;
    }
    // The card holds the host's counts now (as far as its 24-bit words
    // take them): what it counts from here on is added to them.
    if (static_cast<int64_t>(n) == s.Length)
        restartCompanions(s, block);
    else
        forgetTracking(&s);
    return true;
}

// The companions of the stabiliser start from the counts of the host block
// that the working spectrum now holds, so that the next read's difference is
// what the card counted since.
void restartCompanions(DrvSpecRecord &s, const uint32_t *block)
{
    ensureCompanions(s);
    const size_t n = static_cast<size_t>(std::max<int32_t>(0, s.Length));
    s.latest.assign(block, block + n);
    s.previous = s.latest;
    s.difference.assign(n, 0u);
    s.trackedBlock = block;
    s.trackedSub = 0;
    s.trackedLength = static_cast<int64_t>(n);
}

// The card's spectrum memory changed other than by counting: the next read
// copies the card into the host.
void forgetTracking(DrvSpecRecord *s)
{
    if (s)
        s->trackedBlock = nullptr;
}

// Zeroes n words of spectrum memory (the caller holds the card lock).
void clearCardBlockLocked(ZemxPort &z, DrvPortRecord &p, uint32_t address, uint32_t n)
{
    if (n == 0)
        return;
    forgetTracking(p.Spectrum);
    if (z.Revision4 && isZemxStandard(p)) {
        hi::clearXBlock(*z.card, address, n);
        return;
    }
    std::vector<uint32_t> zeros(n, 0);
    hi::writeXBlock(*z.card, address, zeros.data(), n);
}

} // namespace

// Outside the multi-spectrum and trace programs the card counts into one
// working spectrum, the first of its ring; in sub-spectrum mode it belongs to
// the current sub-spectrum, and selecting another one hands it over.
bool countsIntoCurrentSub(const DrvSpecRecord &s)
{
    return s.SubMode == 1 && s.SubCount > 1 && !isMultiMode(s.AcqMode) && !isTraceMode(s.AcqMode);
}

uint32_t *workingBlock(DrvSpecRecord &s)
{
    if (!s.Data)
        return nullptr;
    return countsIntoCurrentSub(s) ? s.block(currentSubIndex(s)) : s.Data;
}

ZemxPort::~ZemxPort()
{
    StopRequest = true;
    if (ThreadHandle.joinable())
        ThreadHandle.join();
}

ZemxPort *zemxPort(DrvPortRecord &p)
{
    if (p.CardType != 'P')
        return nullptr;
    auto *z = dynamic_cast<ZemxPort *>(p.context.get());
    return z && z->card ? z : nullptr;
}

bool isZemx(const DrvPortRecord &p) { return p.CardType == 'P'; }
bool isZemxPro(const DrvPortRecord &p) { return p.CardType == 'P' && p.CardModel == 'P'; }
bool isZemxStandard(const DrvPortRecord &p) { return p.CardType == 'P' && p.CardModel == 'S'; }

// Counters are kept on the card as high x 0xFFFFFF + low, both 24-bit; the
// host splits and rebuilds them by that one rule, in 64 bits.
void splitCounter(int64_t value, uint32_t &low, uint32_t &high)
{
    if (value < 0)
        value = 0;
    low = static_cast<uint32_t>(value % kCounterBase);
    high = static_cast<uint32_t>((value / kCounterBase) & 0xFFFFFF);
}

int64_t joinCounter(uint32_t low, uint32_t high)
{
    return static_cast<int64_t>(high & 0xFFFFFF) * kCounterBase + (low & 0xFFFFFF);
}

bool TransferMotherBoardpara(Driver &d, DrvPortRecord &p, bool read)
{
    ZemxPort *z = zemxPort(p);
    if (!z)
        return false;
    bool ok;
    {
        CardLock lock(*z->card);
        if (!lock)
            return false;
        ok = hi::transferBlock(*z->card, read, 'P', kMbBlock, 64, z->MbImage.data());
        if (ok && read) {
            const auto &m = z->MbImage;
            z->SpecBase = static_cast<int32_t>(m[2] & 0xFFFFFF);
            z->SpecPitch = static_cast<int32_t>(m[15] & 0xFFFFFF);
            z->HvModuleType = static_cast<int32_t>(m[24] & 3);
            z->RamType = static_cast<int32_t>(m[20] & 1);
            switch (m[25] & 7) {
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
            z->Revision4 = static_cast<int32_t>(m[26] & 1);
            if (isZemxPro(p)) {
                uint32_t w = 0;
                hi::transferBlock(*z->card, true, 'P', 4078, 1, &w);
                z->ExtraProgram = w == m[0] ? 0 : 1;
                applyHvDefaults(*z);
                p.HvModuleLimit = z->HvModuleType == 2 ? 1500 : 5000;
            }
        }
    }
    if (ok && !read)
        RestartZemxMotherboard(d, p);
    return ok;
}

bool TransferHWPara(Driver &d, DrvPortRecord &p, bool read)
{
    ZemxPort *z = zemxPort(p);
    if (!z || z->SubBoard < 0 || z->SubBoard > 3)
        return false;
    bool ok;
    {
        CardLock lock(*z->card);
        if (!lock)
            return false;
        // Parameters 61-63 are the board's own and never written.
        ok = hi::transferBlock(*z->card, read, 'P', kHwBlock[z->SubBoard], read ? 64 : 61,
                               z->HwImage.data());
    }
    if (ok && !read)
        RestartZemxMotherboard(d, p);
    return ok;
}

bool TransferRegisterpara(Driver &, DrvPortRecord &p, bool read)
{
    ZemxPort *z = zemxPort(p);
    if (!z)
        return false;
    CardLock lock(*z->card);
    if (!lock)
        return false;
    Card &c = *z->card;
    if (read) {
        if (!hi::writeDspRegister(c, 0, 0, kRegHcvr, 217))
            return false;
        platform::clock().sleepMs(10);
        return hi::transferBlock(c, true, 'X', 1024, 64, z->RegImage.data());
    }
    if (!hi::transferBlock(c, false, 'X', 1024, 64, z->RegImage.data()) ||
        !hi::writeDspRegister(c, 0, 0, kRegHcvr, 215))
        return false;
    platform::clock().sleepMs(10);
    uint32_t w0 = z->RegImage[0];
    return hi::transferBlock(c, false, 'X', 8192, 1, &w0);
}

bool TransferRTPara(Driver &, DrvPortRecord &p, bool read)
{
    ZemxPort *z = zemxPort(p);
    if (!z)
        return false;
    CardLock lock(*z->card);
    if (!lock)
        return false;
    return read ? rtRead(*z) : rtWrite(*z);
}

// Recovers the times from a card that may have kept acquiring while no
// program ran.
bool InitRTpara(Driver &, DrvPortRecord &p)
{
    ZemxPort *z = zemxPort(p);
    DrvSpecRecord *s = p.Spectrum;
    if (!z || !s)
        return false;
    {
        CardLock lock(*z->card);
        if (!lock || !rtRead(*z))
            return false;
    }
    p.Running = A(*z, 4) == 0;
    if (p.Running)
        z->FreshClear = 0;
    z->SlowCount = joinCounter(A(*z, 9), B(*z, 9));
    z->FastCount = joinCounter(A(*z, 8), B(*z, 8));
    const int64_t a5 = signed24(A(*z, 5));
    const int64_t b5 = B(*z, 5) & 0xFFFFFF;
    const int64_t unit = timeUnit(*z);
    int64_t real = 0;
    if (!(z->FreshClear && !p.Running)) {
        if (b5 != a5)
            real = (b5 - a5) * unit;
        else if (a5 == kNoPreset || B(*z, 4) != A(*z, 4))
            real = 0;
        else
            real = b5 * unit;
    }
    z->PrevSlowCount = z->SlowCount;
    z->PrevFastCount = z->FastCount;
    z->prevRealMs = real;
    uint32_t b10 = B(*z, 10) & 0xFFFFFF, b11 = B(*z, 11) & 0xFFFFFF;
    if (b10 >= 0x800000)
        b10 = 0;
    if (b11 >= 0x800000)
        b11 = 0;
    const int64_t dead = joinCounter(b10, b11);
    s->RealTimeMs = real;
    s->DeadTimeMs = dead;
    s->LiveTimeMs = real - dead;
    if (p.PresetKind == 2 && p.PresetActive && p.PresetReached) {
        s->LiveTimeMs = z->LivePresetMs;
        s->RealTimeMs = s->LiveTimeMs + dead;
    }
    if (B(*z, 4) == 0 || p.PresetActive == 0) {
        p.PresetKind = 0;
        p.PresetActive = 0;
        z->PresetUnits = kNoPreset;
        return true;
    }
    z->PresetUnits = b5;
    if (s->RealTimeMs >= b5 * unit)
        p.PresetReached = 1;
    p.PresetActive = static_cast<uint8_t>(B(*z, 4) & 1);
    return true;
}

// A program restart loses the card's spectrum memory and counters: every
// port of the card saves its blocks first and writes its host spectrum and
// real-time block back afterwards.
void RestartZemxMotherboard(Driver &d, DrvPortRecord &p)
{
    ZemxPort *z = zemxPort(p);
    if (!z || ZemxRestartBlocked)
        return;
    forCardPorts(d, *z, [&](DrvPortRecord &q, ZemxPort &) {
        TransferRegisterpara(d, q, true);
        TransferRTPara(d, q, true);
    });
    {
        CardLock lock(*z->card);
        if (!lock)
            return;
        hi::restartDspProgram(*z->card, p.CardModel);
    }
    forCardPorts(d, *z, [&](DrvPortRecord &q, ZemxPort &zq) {
        CardLock lock(*zq.card);
        if (!lock || !q.Spectrum)
            return;
        writeSpectrumToCard(zq, *q.Spectrum);
        rtWrite(zq);
    });
}

int ResetZEMXBoard(Driver &d, DrvPortRecord &p)
{
    ZemxPort *z = zemxPort(p);
    if (!z)
        return 0;
    {
        CardLock lock(*z->card);
        if (!lock)
            return 0;
        hi::writeDspRegister(*z->card, 0, 0, kRegHcvr, 0x800B);
        platform::clock().sleepMs(700);
        hi::releaseBusyFlag(*z->card);
    }
    RestartZemxMotherboard(d, p);
    int result = 1;
    if (z->HvModuleType == 2) {
        TransferHWPara(d, p, true);
        z->HwImage[hw::AS] = 0;
        z->HwImage[hw::AK] = 0x700000;
        z->HwImage[hw::AR] = 0x900000;
        z->HwImage[hw::AT] = 0;
        result = TransferHWPara(d, p, false) ? 1 : 0;
    }
    if (p.Spectrum)
        z->ConvRange =
            z->HvModuleType == 2 && p.Spectrum->Length >= 2048 ? 2048 : p.Spectrum->Length;
    fineGainCode(d, p);
    AdaptZemxSpectrumLength(d, p);
    return result;
}

int ReadRunningState(Driver &d, DrvPortRecord &p)
{
    ZemxPort *z = zemxPort(p);
    if (!z)
        return p.Running;
    bool stoppedNow = false;
    {
        CardLock lock(*z->card);
        if (!lock)
            return p.Running;
        uint32_t a4 = 0;
        if (!hi::readXWord(*z->card, aAddress(*z, 4), a4))
            return p.Running;
        hi::waitHostReady(*z->card, 100);
        const bool running = a4 == 0;
        stoppedNow = p.Running && !running;
        if (stoppedNow)
            p.PresetReached = 1;
        p.Running = running;
        A(*z, 4) = a4;
    }
    // The card stopped itself (its preset ran out) since the last time
    // update: the times it stopped at are read now, so that nobody sees the
    // times of the last update before the stop.
    if (stoppedNow)
        UpdateZemxTimes(d, p);
    return p.Running;
}

namespace {

void restoreRunningState(Driver &d, DrvPortRecord &p, int state)
{
    ZemxPort *z = zemxPort(p);
    if (!z || ReadRunningState(d, p) == state)
        return;
    CardLock lock(*z->card);
    if (!lock)
        return;
    hi::waitHostReady(*z->card, 100);
    hi::writeXWord(*z->card, aAddress(*z, 4), state ? 0 : 1);
    hi::waitHostReady(*z->card, 100);
    if (p.Running && !state)
        p.PresetReached = 1;
    p.Running = static_cast<uint8_t>(state);
}

// The four halt words of the trace modes, one per sub-board.
bool writeHaltWords(Card &c, const uint32_t (&words)[4])
{
    hi::waitHostReady(c, 1000);
    if (!hi::writeRegister(c, kRegData, 3524) || !hi::writeRegister(c, kRegData, 3) ||
        !hi::writeRegister(c, kRegHcvr, 119))
        return false;
    if (!hi::syncHcvrNot1(c, 100))
        return false;
    bool ok = hi::writeBlock(c, words, 4);
    hi::waitHostReady(c, 1000);
    return ok;
}

void setMulphaLocked(ZemxPort &z, DrvSpecRecord &s, uint32_t start, uint32_t sweeps,
                     uint32_t control)
{
    if (!rtRead(z))
        return;
    A(z, 6) = B(z, 7) = start;
    B(z, 1) = static_cast<uint32_t>(s.SubLength);
    A(z, 7) = B(z, 6) = sweeps;
    rtWrite(z);
    hi::transferBlock(*z.card, false, 'P', kMbBlock + 27, 1, &control);
}

void setMulpha(DrvPortRecord &p, uint32_t start, uint32_t sweeps, uint32_t control)
{
    ZemxPort *z = zemxPort(p);
    if (!z || !p.Spectrum)
        return;
    CardLock lock(*z->card);
    if (lock)
        setMulphaLocked(*z, *p.Spectrum, start, sweeps, control);
}

void mulphaRule(DrvPortRecord &p, int from, int mode)
{
    DrvSpecRecord *s = p.Spectrum;
    if (!s)
        return;
    if (mode == 5)
        setMulpha(p, 0x7FFFFF, s->SubMode == 1 ? static_cast<uint32_t>(s->SubCount) : 0x7FFFFF, 1);
    else if (mode == 1 && isMultiMode(from))
        setMulpha(p, 0, 0xFFFFFF, 0);
}

} // namespace

void zemxpcistartstop(Driver &d, DrvPortRecord &p, bool start)
{
    ZemxPort *z = zemxPort(p);
    if (!z || !p.Spectrum)
        return;
    if (ReadRunningState(d, p) == static_cast<int>(start))
        return;
    {
        CardLock lock(*z->card);
        if (!lock)
            return;
        Card &c = *z->card;
        const uint32_t halt = start ? 0 : 1;
        if (isTraceMode(p.Spectrum->AcqMode)) {
            uint32_t words[4] = {1, 1, 1, 1};
            words[z->SubBoard & 3] = halt;
            if (!writeHaltWords(c, words))
                return;
            hi::restartDspProgram(c, p.CardModel);
            forCardPorts(d, *z, [&](DrvPortRecord &, ZemxPort &zq) {
                hi::writeXWord(c, aAddress(zq, 4), 1);
            });
        }
        hi::writeXWord(c, aAddress(*z, 4), halt);
        hi::waitHostReady(c, 100);
        p.Running = start ? 1 : 0;
        A(*z, 4) = halt;
        if (start) {
            z->FreshClear = 0;
            z->countedAtUpdate = true;
        }
    }
    // Stopped: the times up to the stop and the last counts are taken now,
    // before anybody sees the port stopped.
    if (!start)
        UpdateZemxTimes(d, p);
}

// The acquisition mode is one setting of the card: the program restarts and
// every sub-board takes the mode, keeping its running state.
int SetZEMXACQmode(Driver &d, DrvPortRecord &p, int mode)
{
    ZemxPort *z = zemxPort(p);
    DrvSpecRecord *s = p.Spectrum;
    if (!z || !s)
        return s ? s->AcqMode : 0;
    if (s->AcqMode == mode || z->card->busy)
        return s->AcqMode;
    const int r = ReadRunningState(d, p);
    {
        CardLock lock(*z->card);
        if (!lock)
            return s->AcqMode;
        Card &c = *z->card;
        const uint32_t last = static_cast<uint32_t>(std::max(0, s->Length - 1));
        uint32_t trace = 0;
        if (mode == 3 || mode == 24) {
            hi::writeLocalWord(c, 'P', 3536, 15);
            hi::writeLocalWord(c, 'P', 3538, last);
            trace = 1;
        } else if (mode == 25) {
            hi::writeLocalWord(c, 'P', 3536, 0);
            hi::writeLocalWord(c, 'P', 3538, last);
            trace = 1;
        } else {
            hi::writeLocalWord(c, 'P', 3536, 0);
        }
        if (mode == 26 || mode == 5)
            hi::writeLocalWord(c, 'P', 3538, last);
        hi::writeLocalWord(c, 'P', 3523, trace);
        uint32_t words[4] = {trace, trace, trace, trace};
        words[z->SubBoard & 3] = 0;
        writeHaltWords(c, words);
        if (!ZemxRestartBlocked)
            hi::restartDspProgram(c, p.CardModel);
    }
    const int from = s->AcqMode;
    forCardPorts(d, *z, [&](DrvPortRecord &q, ZemxPort &) {
        q.Running = 0;
        mulphaRule(q, from, mode);
        if (q.Spectrum)
            q.Spectrum->AcqMode = mode;
        if (&q != &p)
            restoreRunningState(d, q, r);
    });
    restoreRunningState(d, p, r);
    return s->AcqMode;
}

// Reads count channels of sub-spectrum sub from the card. Outside the trace
// modes the difference to the previous read feeds the peak stabiliser.
int64_t ReadSpectrumContent(Driver &d, DrvPortRecord &p, uint32_t *buffer, int sub, int64_t count)
{
    ZemxPort *z = zemxPort(p);
    DrvSpecRecord *s = p.Spectrum;
    if (!z || !s || !buffer || count <= 0)
        return 0;
    const uint32_t n =
        static_cast<uint32_t>(std::min<int64_t>(count, std::max<int64_t>(0, s->countWords())));
    if (n == 0)
        return 0;
    std::vector<uint32_t> difference;
    {
        CardLock lock(*z->card);
        if (!lock)
            return 0;
        Card &c = *z->card;
        uint32_t hcvr = 0;
        if (!hi::readRegister(c, kRegHcvr, hcvr) || (hcvr & 1))
            return 0;
        if (isTraceMode(s->AcqMode)) {
            uint32_t ready = 0;
            if (!hi::readXWord(c, 31, ready) || ready != 7)
                return 0;
            if (p.Running) {
                forgetTracking(s);
                if (!hi::transferBlock(c, true, 'X', spectrumAddress(*z, *s, sub), n, buffer))
                    return 0;
                hi::writeXWord(c, 31, 15);
                for (uint32_t k = 0; k < n; ++k)
                    if (buffer[k] & 0x800000)
                        buffer[k] |= 0xFF000000u;
            }
            return n;
        }
        std::vector<uint32_t> card(n);
        if (!hi::transferBlock(c, true, 'X', spectrumAddress(*z, *s, sub), n, card.data()))
            return 0;
        const size_t len = static_cast<size_t>(std::min<int64_t>(s->Length, n));
        ensureCompanions(*s);
        auto &latest = s->latest;
        auto &previous = s->previous;
        // The card's channel words hold 24 bits and wrap on the card. A host
        // block that holds the counts of the card's last reading (or of
        // what was last written to it) gains what the card counted since,
        // modulo 2^24, held at the top of the count range: so a count the
        // card cannot hold (a loaded spectrum, a long run) goes on from
        // where it was instead of wrapping. Any other block takes the card's
        // words as they are.
        bool tracked = s->trackedBlock == buffer && s->trackedSub == sub &&
                       s->trackedLength == static_cast<int64_t>(len);
        if (latest.size() < len) {
            latest.assign(len, 0);
            previous.assign(len, 0);
            tracked = false;
        }
        std::swap(latest, previous);
        latest.resize(std::max(latest.size(), len));
        difference.resize(len);
        // The window reads these words while the tick writes them: each is
        // stored whole (relaxed), as the ring copy stores its words.
        for (size_t k = 0; k < len; ++k) {
            latest[k] = card[k];
            uint32_t word;
            if (tracked) {
                difference[k] = (card[k] - previous[k]) & kCardWordMask;
                word = addCounts(buffer[k], difference[k]);
            } else {
                difference[k] = card[k] - previous[k];
                word = card[k];
            }
            std::atomic_ref(buffer[k]).store(word, std::memory_order_relaxed);
        }
        for (size_t k = len; k < n; ++k)
            std::atomic_ref(buffer[k]).store(card[k], std::memory_order_relaxed);
        // Only the spectrum's own memory is tracked: a caller's buffer may
        // be gone by the next read.
        if (s->Data && buffer >= s->Data && buffer + len <= s->Data + s->countWords()) {
            s->trackedBlock = buffer;
            s->trackedSub = sub;
            s->trackedLength = static_cast<int64_t>(len);
        } else {
            forgetTracking(s);
        }
    }
    RunStabiliser(d, p, difference);
    return n;
}

namespace {

// Sub-spectra of the ring on the card: the port's count, bounded so that the
// ring stays inside the sub-board's spectrum memory.
int64_t ringEntries(const ZemxPort &z, const DrvSpecRecord &s)
{
    if (s.SubLength <= 0)
        return 0;
    int64_t n = std::max(1, z.RingCount);
    if (z.SubMemoryWords > 0)
        n = std::min<int64_t>(n, std::max<int64_t>(1, z.SubMemoryWords / s.SubLength));
    return n;
}

uint32_t ringStart(const ZemxPort &z)
{
    return static_cast<uint32_t>(z.SpecBase + static_cast<int64_t>(z.SpecPitch) * z.SubBoard);
}

// Copies count sub-spectra of the ring image, from ring entry first on, into
// host sub-spectra from host on; only sub-spectra that the host buffer holds
// are written.
void copyRingToHost(DrvSpecRecord &s, const std::vector<uint32_t> &ring, int64_t first,
                    int64_t host, int64_t count)
{
    const int64_t L = s.SubLength;
    if (!s.Data || L <= 0)
        return;
    const int64_t words = s.countWords();
    forgetTracking(&s);
    for (int64_t k = 0; k < count; ++k) {
        const int64_t from = (first + k) * L, to = (host + k) * L;
        if (host + k < 0 || host + k >= s.SubCount || to + L > words || from < 0 ||
            from + L > static_cast<int64_t>(ring.size()))
            continue;
        // Live channel memory, read by the windows meanwhile: whole words.
        for (int64_t i = 0; i < L; ++i)
            std::atomic_ref(s.Data[to + i]).store(ring[from + i], std::memory_order_relaxed);
    }
}

} // namespace

bool ReadSpectrumRange(Driver &, DrvPortRecord &p, uint32_t address, uint32_t count,
                       uint32_t *buffer)
{
    ZemxPort *z = zemxPort(p);
    if (!z || !buffer || count == 0)
        return false;
    CardLock lock(*z->card);
    return lock && hi::transferBlock(*z->card, true, 'X', address, count, buffer);
}

bool ClearCardBlock(Driver &, DrvPortRecord &p, uint32_t address, uint32_t count)
{
    ZemxPort *z = zemxPort(p);
    if (!z)
        return false;
    CardLock lock(*z->card);
    if (!lock)
        return false;
    clearCardBlockLocked(*z, p, address, count);
    return true;
}

// The sub-spectrum the card's fill pointer is in, from the real-time block
// last read: its distance from the ring's start in whole sub-spectra.
static int subByPointer(ZemxPort &z, const DrvSpecRecord &s)
{
    if (s.SubLength <= 0)
        return 0;
    const int64_t offset =
        static_cast<int64_t>(A(z, 2) & 0xFFFFFF) - static_cast<int64_t>(B(z, 0) & 0xFFFFFF);
    return static_cast<int>(std::max<int64_t>(0, offset) / s.SubLength);
}

int CurrentSubByPointer(Driver &d, DrvPortRecord &p)
{
    ZemxPort *z = zemxPort(p);
    DrvSpecRecord *s = p.Spectrum;
    if (!z || !s)
        return 0;
    TransferRTPara(d, p, true);
    return subByPointer(*z, *s);
}

int CurrentSubOnCard(Driver &d, DrvPortRecord &p)
{
    ZemxPort *z = zemxPort(p);
    DrvSpecRecord *s = p.Spectrum;
    if (!z || !s || s->SubCount <= 1)
        return 0;
    TransferRTPara(d, p, true);
    if (s->SubLength <= 0)
        return 0;
    if (z->Revision4 && isZemxStandard(p))
        return static_cast<int>(
            std::max<int64_t>(0, static_cast<int64_t>(B(*z, 6) & 0xFFFFFF) -
                                     static_cast<int64_t>(A(*z, 7) & 0xFFFFFF)));
    return subByPointer(*z, *s);
}

// Multi-spectrum modes with long sub-spectra: the whole ring is read at once,
// the sub-spectra the card has completed since the last read go to the host
// from its cursor on and are zeroed on the card.
int ReadSpectrumMultiSub(Driver &d, DrvPortRecord &p)
{
    ZemxPort *z = zemxPort(p);
    DrvSpecRecord *s = p.Spectrum;
    if (!z || !s || s->SubLength <= 0)
        return 0;
    const int64_t N = ringEntries(*z, *s), L = s->SubLength;
    const int64_t cursor = s->CurrentSub;
    const int64_t a = CurrentSubOnCard(d, p);
    const int64_t b = std::min<int64_t>(CurrentSubByPointer(d, p), N - 1);
    if (s->SubCount < cursor || cursor < 0)
        return 0;
    const int64_t c = cursor % N;
    std::vector<uint32_t> ring(static_cast<size_t>(N * L));
    if (!ReadSpectrumRange(d, p, ringStart(*z), static_cast<uint32_t>(ring.size()), ring.data()))
        return 0;
    auto take = [&](int64_t first, int64_t host, int64_t count) {
        copyRingToHost(*s, ring, first, host, count);
        ClearCardBlock(d, p, ringStart(*z) + static_cast<uint32_t>(first * L),
                       static_cast<uint32_t>(count * L));
    };
    if (a == cursor) {
        copyRingToHost(*s, ring, b, cursor, 1);
    } else if (c < b) {
        take(c, cursor, b - c);
    } else {
        take(c, cursor, N - c);
        if (b > 0)
            take(0, N + cursor - c, b);
    }
    s->CurrentSub = static_cast<int32_t>(a);
    return 0;
}

// Multi-spectrum modes with short sub-spectra: the ring is read in blocks of
// up to 16 384 words, k sub-spectra each. The block the
// card fills is refreshed until the card moves on; then the block it has
// completed goes to the host and the one before that is zeroed on the card.
// A block completed while the host was not looking is read also when the
// card has stopped meanwhile (a sweep preset that ran out at a block end).
int ReadSpectrum16kBlocks(Driver &d, DrvPortRecord &p)
{
    ZemxPort *z = zemxPort(p);
    DrvSpecRecord *s = p.Spectrum;
    if (!z || !s || s->SubLength <= 0)
        return 0;
    const int64_t L = s->SubLength;
    // k sub-spectra per block: as many as 16 384 words hold, lowered until
    // the blocks divide the ring, so that every entry of the ring lies in
    // one block and the host's index keeps step with the card's across the
    // ring's end.
    const int64_t ring = ringEntries(*z, *s);
    int64_t k = std::max<int64_t>(1, kBlockWords / L);
    while (k > 1 && ring % k != 0)
        --k;
    const int64_t blocks = std::max<int64_t>(1, ring / k);
    const int64_t a = CurrentSubOnCard(d, p);
    if (s->CurrentSub >= s->SubCount)
        return 1;
    const int64_t cardBlock = std::min<int64_t>(CurrentSubByPointer(d, p) / k, blocks - 1);
    std::vector<uint32_t> block(static_cast<size_t>(k * L));
    auto readBlock = [&](int64_t index) {
        return ReadSpectrumRange(d, p, ringStart(*z) + static_cast<uint32_t>(index * k * L),
                                 static_cast<uint32_t>(block.size()), block.data());
    };
    if (cardBlock != z->LastBlock) {
        const int64_t previous = cardBlock == 0 ? blocks - 1 : cardBlock - 1;
        if (!readBlock(previous))
            return 0;
        const int64_t host = std::max<int64_t>(0, k * ((a - k) / k));
        copyRingToHost(*s, block, 0, host, k);
        s->CurrentSub = static_cast<int32_t>(host + k);
        const int64_t stale = previous == 0 ? blocks - 1 : previous - 1;
        if (stale != previous && stale != cardBlock)
            ClearCardBlock(d, p, ringStart(*z) + static_cast<uint32_t>(stale * k * L),
                           static_cast<uint32_t>(k * L));
        z->LastBlock = static_cast<int32_t>(cardBlock);
        if (p.Running)
            return 1;
    }
    if (!readBlock(cardBlock))
        return 0;
    copyRingToHost(*s, block, 0, k * (a / k), k);
    s->CurrentSub = static_cast<int32_t>(a);
    return 1;
}

// The host spectrum back into the card's spectrum memory.
bool RewriteSpectrumOnly(Driver &, DrvPortRecord &p)
{
    ZemxPort *z = zemxPort(p);
    if (!z || !p.Spectrum)
        return false;
    CardLock lock(*z->card);
    return lock && writeSpectrumToCard(*z, *p.Spectrum);
}

bool RewriteSpectrum(Driver &, DrvPortRecord &p)
{
    ZemxPort *z = zemxPort(p);
    if (!z || !p.Spectrum)
        return false;
    CardLock lock(*z->card);
    if (!lock)
        return false;
    writeSpectrumToCard(*z, *p.Spectrum);
    return rtWrite(*z);
}

// Host sub-spectrum i (Length words) to the start of the sub-board's
// spectrum memory.
bool WriteSubToCard(Driver &, DrvPortRecord &p, int sub)
{
    ZemxPort *z = zemxPort(p);
    DrvSpecRecord *s = p.Spectrum;
    if (!z || !s || !s->Data || s->Length <= 0 || sub < 0)
        return false;
    const int64_t from = s->SubMode == 1 ? static_cast<int64_t>(sub) * s->SubLength : 0;
    if ((s->SubMode == 1 && sub >= s->SubCount) || (s->SubMode != 1 && sub != 0) ||
        from + s->Length > s->countWords())
        return false;
    CardLock lock(*z->card);
    forgetTracking(s);
    return lock && hi::writeXBlock(*z->card, ringStart(*z), s->Data + from,
                                   static_cast<uint32_t>(s->Length));
}

bool SelectZemxSubSpectrum(Driver &d, DrvPortRecord &p, int sub)
{
    ZemxPort *z = zemxPort(p);
    DrvSpecRecord *s = p.Spectrum;
    if (!z || !s)
        return false;
    if (!countsIntoCurrentSub(*s) || !s->Data || s->SubLength <= 0) {
        s->CurrentSub = sub;
        return true;
    }
    const int from = currentSubIndex(*s);
    const int to = ((sub % s->SubCount) + s->SubCount) % s->SubCount;
    if (from == to) {
        s->CurrentSub = sub;
        return true;
    }
    // What the card counted since the last read belongs to the old one.
    if (ReadSpectrumContent(d, p, s->block(from), 0, s->SubLength) == 0)
        return false;
    CardLock lock(*z->card);
    if (!lock || !hi::writeXBlock(*z->card, spectrumAddress(*z, *s, 0), s->block(to),
                                  static_cast<uint32_t>(s->SubLength)))
        return false;
    s->CurrentSub = sub;
    restartCompanions(*s, s->block(to));
    return true;
}

// After the host has set the spectrum's times: the real-time counter and
// the counters on the card follow them, so that the next time update gives
// the times back.
bool RestoreZemxTimes(Driver &, DrvPortRecord &p)
{
    ZemxPort *z = zemxPort(p);
    DrvSpecRecord *s = p.Spectrum;
    if (!z || !s)
        return false;
    CardLock lock(*z->card);
    if (!lock || !rtRead(*z))
        return false;
    const int64_t b12 = B(*z, 12) & 0xFFFFFF;
    if (b12 > 1) {
        const int64_t b5 = B(*z, 5) & 0xFFFFFF;
        A(*z, 5) = static_cast<uint32_t>((b5 - s->RealTimeMs / (b12 + 1)) & 0xFFFFFF);
        if (s->RealTimeMs != 0)
            z->FreshClear = 0;
    }
    const double step =
        static_cast<double>(z->HwImage[hw::MOV_AVG] & 0xFFFFFF) * z->TimeBase * 2e-6;
    if (step > 0) {
        z->SlowCount =
            std::llround(static_cast<double>(std::max<int64_t>(0, s->DeadTimeMs)) / step);
        z->FastCount = z->SlowCount;
        uint32_t low = 0, high = 0;
        splitCounter(z->SlowCount, low, high);
        A(*z, 9) = A(*z, 8) = low;
        B(*z, 9) = B(*z, 8) = high;
        z->PrevSlowCount = z->SlowCount;
        z->PrevFastCount = z->FastCount;
    }
    z->prevRealMs = s->RealTimeMs;
    return rtWrite(*z);
}

// Peak stabiliser: accumulates the counts around the set-point channel and
// corrects the fine gain once the peak holds enough counts.
void RunStabiliser(Driver &d, DrvPortRecord &p, const std::vector<uint32_t> &difference)
{
    ZemxPort *z = zemxPort(p);
    DrvSpecRecord *s = p.Spectrum;
    if (!z || !s)
        return;
    const int64_t c = z->StabCentroid;
    const int64_t length = std::min<int64_t>(s->Length, static_cast<int64_t>(difference.size()));
    if (c < 70 || c > length - 70)
        return;
    const int64_t w = 2 * static_cast<int64_t>(std::sqrt(static_cast<double>(c)));
    z->StabLeft = std::max<int64_t>(0, c - w);
    z->StabRight = std::min<int64_t>(c + w, length - 1);
    z->StabMinGross = 300;
    const int64_t h = (z->StabRight - z->StabLeft) / 2;
    auto diff = [&](int64_t k) {
        return static_cast<int64_t>(static_cast<int32_t>(difference[static_cast<size_t>(k)]));
    };
    // The background windows stay inside the spectrum.
    for (int64_t k = std::max<int64_t>(0, z->StabLeft - h); k < z->StabLeft; ++k)
        z->StabLeftBackground += diff(k);
    for (int64_t k = z->StabRight + 1; k <= std::min(z->StabRight + h, length - 1); ++k)
        z->StabRightBackground += diff(k);
    for (int64_t k = z->StabLeft; k <= z->StabRight; ++k) {
        z->StabWeighted += k * diff(k);
        z->StabGross += diff(k);
    }
    if (z->StabMinGross <= 0 || z->StabGross < z->StabMinGross)
        return;
    const int64_t net = z->StabGross - (z->StabLeftBackground + z->StabRightBackground);
    if (16 * z->StabGross < std::abs(net) * net && z->StabWeighted > 0) {
        z->StabMeasured = z->StabWeighted / z->StabGross;
        int64_t g = fineGainCode(d, p);
        g = g + (c * z->StabGross - z->StabWeighted) * g / z->StabWeighted;
        g = std::clamp<int64_t>(g, 2048, 65536);
        setFineGainCode(d, p, g);
        z->StabGainCode = g;
        z->StabLastTick = platform::clock().monotonicMs();
    }
    z->StabWeighted = z->StabGross = z->StabLeftBackground = z->StabRightBackground = 0;
}

namespace {

void resetCountersLocked(ZemxPort &z, DrvPortRecord &p)
{
    if (z.PresetUnits == 0)
        z.PresetUnits = kNoPreset;
    B(z, 4) = p.PresetActive;
    B(z, 5) = A(z, 5) = static_cast<uint32_t>(z.PresetUnits & 0xFFFFFF);
    A(z, 8) = A(z, 9) = B(z, 8) = B(z, 9) = B(z, 10) = B(z, 11) = 0;
    z.SlowCount = z.FastCount = z.PrevSlowCount = z.PrevFastCount = 0;
    z.prevRealMs = 0;
    z.ratioMode = false;
    z.deadFraction = 0;
    p.PresetReached = 0;
    z.FreshClear = 1;
}

void multiModeReset(ZemxPort &z, DrvSpecRecord &s)
{
    if (!isMultiMode(s.AcqMode))
        return;
    A(z, 6) = B(z, 7);
    A(z, 7) = B(z, 6);
    B(z, 1) = static_cast<uint32_t>(s.SubLength);
    A(z, 2) = B(z, 0);
    hi::writeXWord(*z.card, aAddress(z, 2), B(z, 0));
    s.CurrentSub = 0;
}

} // namespace

int ClearZemxSpectrumAndRealTime(Driver &, DrvPortRecord &p)
{
    ZemxPort *z = zemxPort(p);
    DrvSpecRecord *s = p.Spectrum;
    if (!s)
        return 0;
    const int result = std::min(s->Length, s->Capacity);
    if (!z)
        return result;
    CardLock lock(*z->card);
    if (!lock || !rtRead(*z))
        return result;
    if (s->SubCount < 2) {
        if (z->Revision4 && isZemxStandard(p))
            hi::clearXBlock(*z->card, spectrumAddress(*z, *s, 0), static_cast<uint32_t>(s->Length));
        else
            writeSpectrumToCard(*z, *s);
    } else {
        clearCardBlockLocked(*z, p, spectrumAddress(*z, *s, 0),
                             static_cast<uint32_t>(ringEntries(*z, *s) * s->SubLength));
    }
    resetCountersLocked(*z, p);
    s->RealTimeMs = s->LiveTimeMs = s->DeadTimeMs = 0;
    multiModeReset(*z, *s);
    if (s->Data)
        std::fill_n(s->Data, std::min<int64_t>(result, s->countWords()), 0u);
    std::fill(s->latest.begin(), s->latest.end(), 0u);
    std::fill(s->previous.begin(), s->previous.end(), 0u);
    std::fill(s->difference.begin(), s->difference.end(), 0u);
    forgetTracking(s);
    z->LastBlock = 0;
    rtWrite(*z);
    return result;
}

namespace {

void clearSub(DrvPortRecord &p, int sub, bool withTimes)
{
    ZemxPort *z = zemxPort(p);
    DrvSpecRecord *s = p.Spectrum;
    if (!z || !s)
        return;
    CardLock lock(*z->card);
    if (!lock)
        return;
    if (withTimes && !rtRead(*z))
        return;
    // Where the card counts into the current sub-spectrum, the first entry
    // of its ring is the working spectrum, which holds the current
    // sub-spectrum's counts whatever its number: it is cleared with the
    // current sub-spectrum and never with another one (sub-spectrum 0 when
    // it is not current lives in the host buffer alone).
    const bool working = countsIntoCurrentSub(*s);
    const bool current = working && sub == currentSubIndex(*s);
    if (sub >= 0 && sub < ringEntries(*z, *s) && s->SubLength > 0 &&
        (!working || sub != 0 || current))
        clearCardBlockLocked(
            *z, p,
            static_cast<uint32_t>(z->SpecBase + static_cast<int64_t>(z->SpecPitch) * z->SubBoard +
                                  static_cast<int64_t>(s->SubLength) * sub),
            static_cast<uint32_t>(s->SubLength));
    if (current && sub != 0)
        clearCardBlockLocked(*z, p, spectrumAddress(*z, *s, 0),
                             static_cast<uint32_t>(s->SubLength));
    if (!working || current) {
        std::fill(s->latest.begin(), s->latest.end(), 0u);
        std::fill(s->previous.begin(), s->previous.end(), 0u);
    }
    if (s->SubMode == 1 && sub >= 0 && sub < s->SubCount && s->Data)
        std::fill_n(s->block(sub),
                    std::min<int64_t>(s->SubLength,
                                      s->countWords() - static_cast<int64_t>(sub) * s->SubLength),
                    0u);
    if (!withTimes)
        return;
    const uint8_t keepB4 = static_cast<uint8_t>(B(*z, 4));
    resetCountersLocked(*z, p);
    B(*z, 4) = keepB4;
    multiModeReset(*z, *s);
    z->LastBlock = 0;
    rtWrite(*z);
}

} // namespace

void ClearZemxSubSpectrumAndRealTime(Driver &, DrvPortRecord &p, int sub)
{
    clearSub(p, sub, true);
}
void ClearZemxSubSpectrum(Driver &, DrvPortRecord &p, int sub) { clearSub(p, sub, false); }

// The Zemx part of a tick: times from the counters, then the spectrum.
void TimerTimerTimer_HandleZEMX(Driver &d, DrvPortRecord &p)
{
    ZemxPort *z = zemxPort(p);
    DrvSpecRecord *s = p.Spectrum;
    if (!z || !s || z->card->busy)
        return;
    if (isZemxPro(p) && std::atomic_ref<uint8_t>(p.WorkerIdle).load() == 0)
        return;
    UpdateZemxTimes(d, p);
    if (!p.Running && d.settings.forceReset)
        return;
    ReadZemxSpectra(d, p);
    if (d.settings.hvWatchdog && p.PortNumber == kWatchdogPort && isZemxPro(p))
        CheckZemxClock(d, p);
}

void ReadZemxSpectra(Driver &d, DrvPortRecord &p)
{
    DrvSpecRecord *s = p.Spectrum;
    if (!s)
        return;
    if (s->SubMode == 1 && s->SubCount > 0 && isMultiMode(s->AcqMode)) {
        if (s->SubLength > kBlockWords)
            ReadSpectrumMultiSub(d, p);
        else
            ReadSpectrum16kBlocks(d, p);
    } else if (s->SubMode == 1 && s->SubCount > 0) {
        // Outside the multi-spectrum programs the card fills one spectrum,
        // the first of its ring (the one a clear resets and WriteSubToCard
        // writes): it belongs to the host's current sub-spectrum.
        const int sub = ((s->CurrentSub % s->SubCount) + s->SubCount) % s->SubCount;
        ReadSpectrumContent(d, p, s->block(sub), 0, s->SubLength);
    } else if (s->SubMode != 1) {
        ReadSpectrumContent(d, p, s->Data, 0, s->Length);
    }
}

} // namespace drv::zemx
