// The Jostrel's automatic pole-zero set-up. Settings go out as "!stm" and
// "!hp" commands and are read with "?stm" and "?hp"; the traces come with
// the actual-spectrum transfer. Every setting the run changes is saved
// first and put back on every way out (a time-out included), then read back
// and sent again when the instrument lost it; only the fitted constant
// changes, and only when the fit found one.
#include "driver/serial/autosetup.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <vector>

#include "driver/autosetup.h"
#include "driver/driver.h"
#include "driver/serial/jostrel.h"
#include "driver/serial/serial.h"
#include "driver/swiregs.h"
#include "platform/clock.h"

namespace drv::serial {

namespace {

constexpr int64_t kMeasureMs = 15000;
constexpr int kReadPauseMs = 1000;
constexpr int kTraceLength = 1024;
constexpr int kAttempts = 3;
constexpr int kRiseTime = 35200;

// Parameters the run changes: pulser, the two pole-zero words, noise level,
// gain word, offset and the upper level (which the length change sets).
constexpr std::array<int, 7> kSaved = {8, 17, 21, 30, 31, 32, 60};

enum class PoleZero { Internal, External };

// The spectrum's counts as signed 24-bit samples (the top byte holds the
// channel's ROI number).
std::vector<int32_t> traceSamples(const DrvSpecRecord &s)
{
    const int64_t n = std::min<int64_t>(s.Length, s.countWords());
    std::vector<int32_t> t(static_cast<size_t>(std::max<int64_t>(n, 0)));
    for (size_t k = 0; k < t.size(); ++k) {
        const uint32_t v = s.Data[k] & 0xFFFFFF;
        t[k] = static_cast<int32_t>(v & 0x800000 ? v | 0xFF000000u : v);
    }
    return t;
}

bool setRiseTime(int64_t value, DrvPortRecord &p)
{
    char line[32];
    std::snprintf(line, sizeof line, "!stm %lld", static_cast<long long>(value));
    return serialCommand(line, p) == 0;
}

class JostrelRun {
public:
    JostrelRun(Driver &, DrvPortRecord &p, DrvSpecRecord &s) : p_(p), s_(s)
    {
        length_ = s.Length;
        subLength_ = s.SubLength;
        subCount_ = s.SubCount;
        subMode_ = s.SubMode;
        currentSub_ = s.CurrentSub;
        mode_ = s.AcqMode;
        convRange_ = ctx(p).convRange;
        riseTime_ = serialQueryInt("?stm", p);
        ok_ = riseTime_ >= 0 && !p.ErrorFlag;
        for (size_t k = 0; k < kSaved.size() && ok_; ++k) {
            words_[k] = getHp(kSaved[k], p);
            ok_ = words_[k] >= 0 && !p.ErrorFlag;
        }
    }
    ~JostrelRun()
    {
        try {
            restore();
        } catch (...) {
        }
    }
    JostrelRun(const JostrelRun &) = delete;
    JostrelRun &operator=(const JostrelRun &) = delete;

    // Whether every setting could be read (else nothing was changed).
    bool saved() const { return ok_; }
    void keep(int index, int64_t value)
    {
        for (size_t k = 0; k < kSaved.size(); ++k)
            if (kSaved[k] == index)
                words_[k] = value;
    }

    // Mode back (18 as 1), the words and the rise time, then the spectrum
    // layout with its length on the instrument, and the words that the
    // length change sets once more. Repeated while the read-back differs.
    void restore()
    {
        if (restored_ || !ok_)
            return;
        restored_ = true;
        DrvSpecRecord &s = s_;
        s.SubMode = subMode_;
        if (subMode_ == 1)
            resizeSpectrum(s, subLength_, subCount_, subLength_);
        else
            resizeSpectrum(s, 0, 0, length_);
        s.SubLength = subLength_;
        s.SubCount = subCount_;
        s.CurrentSub = std::clamp(currentSub_, 0, std::max(0, subCount_ - 1));
        s.AcqMode = mode_;
        for (int a = 0; a < kAttempts; ++a) {
            // A time-out of the run must not silence the restore.
            p_.ErrorFlag = 0;
            setJostrelAcqMode(p_, mode_ == 18 ? 1 : mode_);
            setRiseTime(riseTime_, p_);
            setJostrelSpectrumLength(p_);
            for (size_t k = 0; k < kSaved.size(); ++k)
                setHp(words_[k], kSaved[k], p_);
            ctx(p_).convRange = convRange_;
            if (restoredOnInstrument())
                return;
            waitMilliseconds(kReadPauseMs);
        }
        // Still not back: the time-out (if any) stays for the caller to see.
    }

private:
    bool restoredOnInstrument()
    {
        p_.ErrorFlag = 0;
        if (serialQueryInt("?stm", p_) != riseTime_)
            return false;
        for (size_t k = 0; k < kSaved.size(); ++k)
            if (getHp(kSaved[k], p_) != words_[k])
                return false;
        return !p_.ErrorFlag;
    }

    DrvPortRecord &p_;
    DrvSpecRecord &s_;
    int32_t length_ = 0, subLength_ = 0, subCount_ = 1, subMode_ = 0, currentSub_ = 0, mode_ = 1;
    double convRange_ = 0;
    int64_t riseTime_ = -1;
    std::array<int64_t, kSaved.size()> words_{};
    bool ok_ = false;
    bool restored_ = false;
};

double calculatePoleZero(Driver &d, DrvPortRecord &p, PoleZero which, int64_t *ratio)
{
    DrvSpecRecord *s = p.Spectrum;
    if (!s || !linkOpen(p))
        return 0;
    const int64_t gainTable = getHp(61, p);
    JostrelRun run(d, p, *s);
    if (!run.saved() || gainTable < 0)
        return 0;
    s->SubMode = 0;
    resizeSpectrum(*s, 0, 0, kTraceLength);
    s->SubLength = s->Length;
    s->SubCount = 1;
    s->CurrentSub = 0;
    setJostrelSpectrumLength(p);
    setRiseTime(kRiseTime, p);
    setHp(which == PoleZero::Internal ? 1 : 0, 8, p);
    setHp(gainTable == 1 ? 15000 : 60000, 30, p);
    setHp(3000, 32, p);
    if (which == PoleZero::Internal)
        setHp(0, 17, p);
    setHp(0, 21, p);
    setHp(204800, 31, p);
    setJostrelAcqMode(p, 25);
    s->AcqMode = 25;
    setJostrelSpectrumLength(p);
    adcOn(d, p);
    if (p.ErrorFlag)
        return 0;
    const double k = slidingKMeasuredJostrel(d, p, 11, 514, 3000, ratio);
    const int64_t code = poleZeroCode(k);
    if (code > 10)
        run.keep(which == PoleZero::Internal ? 17 : 21, code);
    run.restore();
    return k;
}

int64_t micro(double k) { return std::isfinite(k) ? static_cast<int64_t>(k * 1e6) : 0; }

} // namespace

double slidingKMeasuredJostrel(Driver &d, DrvPortRecord &p, int64_t n, int64_t i, double baseline,
                               int64_t *ratio)
{
    platform::Clock &clock = platform::clock();
    const int64_t start = clock.monotonicMs();
    double sum = 0;
    int counted = 0;
    while (static_cast<uint64_t>(clock.monotonicMs() - start) < static_cast<uint64_t>(kMeasureMs)) {
        DrvSpecRecord *s = p.Spectrum;
        // A refused read is skipped; the next one is tried afresh.
        p.ErrorFlag = 0;
        if (s && getSpectrum(d, *s, 'a', p) == 0) {
            const std::vector<int32_t> t = traceSamples(*s);
            const double k = slidingKFromTrace(t, n, i, baseline, ratio);
            if (k > 0) {
                sum += k;
                ++counted;
            }
        }
        waitMilliseconds(kReadPauseMs);
    }
    return counted ? sum / counted : 0;
}

double calculatePZXJostrel(Driver &d, DrvPortRecord &p, int64_t *ratio)
{
    return calculatePoleZero(d, p, PoleZero::Internal, ratio);
}

double calculatePZYJostrel(Driver &d, DrvPortRecord &p, int64_t *ratio)
{
    return calculatePoleZero(d, p, PoleZero::External, ratio);
}

bool jostrelSetupRow(Call &c)
{
    if (c.fn != 98 && c.fn != 127 && c.fn != 128)
        return false;
    if (c.fn == 98 && c.sub > 2) {
        *c.r.CX = 0;
        return true;
    }
    int64_t ratio = 1000;
    const bool internal = c.fn == 127 || (c.fn == 98 && c.sub == 0);
    const double k = internal ? calculatePZXJostrel(c.drv, *c.port, &ratio)
                              : calculatePZYJostrel(c.drv, *c.port, &ratio);
    if (c.fn == 98) {
        *c.r.CX = poleZeroCode(k);
    } else {
        *c.r.DX = micro(k);
        *c.r.Data = ratio;
    }
    return true;
}

} // namespace drv::serial
