// The automatic set-up of a Zemx sub-board: pole-zero constants fitted to
// the traces the card makes in its trace modes, the two-decay measurement
// and the measurement behind the automatic baseline length.
//
// A measurement switches the card into a trace mode, makes the spectrum one
// of 2048 channels and writes its trace settings. Whatever happens next (a
// fit, no fit, a refused card step, an exception), the port ends with the
// saved spectrum layout, trace words, acquisition mode and parameter block;
// only the fitted constant changes, and only when the fit found one.
#include <algorithm>
#include <array>
#include <cmath>

#include "driver/autosetup.h"
#include "driver/driver.h"
#include "driver/functable.h"
#include "driver/zemx/zemx.h"
#include "platform/clock.h"

namespace drv::zemx {

namespace {

constexpr int kTraceLength = 2048;
constexpr int64_t kMeasureMs = 1000;
constexpr int kReadPauseMs = 10;
constexpr int kAttempts = 3;

uint32_t triggerLevel(const ZemxPort &z)
{
    return z.HwImage[hw::GAIN_TAB_IND] == 1 ? 15000 : 60000;
}

// Rise time in the units of the rise-time setting: the window size becomes
// value / time base, and the flat top (MOV_AVG - WIN_SIZE) is kept.
void setRiseTime(ZemxPort &z, double value)
{
    const double t = z.TimeBase > 0 ? z.TimeBase : 800;
    const int64_t r = static_cast<int64_t>(value / t);
    const int64_t gap = static_cast<int64_t>(z.HwImage[hw::MOV_AVG]) -
                        static_cast<int64_t>(z.HwImage[hw::WIN_SIZE]);
    z.HwImage[hw::MOV_AVG] = static_cast<uint32_t>(r + (gap > 1 ? gap : 2));
    z.HwImage[hw::WIN_SIZE] = static_cast<uint32_t>(r);
}

bool readPWord(ZemxPort &z, uint32_t address, uint32_t &value)
{
    CardLock lock(*z.card);
    return lock && hi::readLocalWord(*z.card, 'P', address, value);
}

bool writePWord(ZemxPort &z, uint32_t address, uint32_t value)
{
    CardLock lock(*z.card);
    return lock && hi::writeLocalWord(*z.card, 'P', address, value);
}

// One measurement's hold on the port: what it saves first and puts back on
// every way out.
class SetupRun {
public:
    SetupRun(Driver &d, DrvPortRecord &p, ZemxPort &z, DrvSpecRecord &s)
        : d_(d), p_(p), z_(z), s_(s)
    {
        saved_ = z.HwImage;
        length_ = s.Length;
        subLength_ = s.SubLength;
        subCount_ = s.SubCount;
        subMode_ = s.SubMode;
        currentSub_ = s.CurrentSub;
        mode_ = s.AcqMode;
        haveWords_ = readPWord(z, 3523, words_[0]) && readPWord(z, 3536, words_[1]) &&
                     readPWord(z, 3538, words_[2]);
    }
    ~SetupRun()
    {
        try {
            restore();
        } catch (...) {
        }
    }
    SetupRun(const SetupRun &) = delete;
    SetupRun &operator=(const SetupRun &) = delete;

    const std::array<uint32_t, 64> &saved() const { return saved_; }
    // The value a word ends with instead of its saved one.
    void keep(int index, uint32_t value)
    {
        fitted_[static_cast<size_t>(index)] = value, hasFit_[static_cast<size_t>(index)] = true;
    }

    // One spectrum of n channels, also as the card's highest trace channel.
    bool singleSpectrum(int32_t n)
    {
        s_.SubMode = 0;
        if (!resizeSpectrum(s_, 0, 0, n))
            return false;
        s_.SubLength = s_.Length;
        s_.SubCount = 1;
        s_.CurrentSub = 0;
        return writePWord(z_, 3538, static_cast<uint32_t>(s_.Length - 1));
    }

    // Puts everything back (once): the parameter block with the saved words
    // and the fitted ones, the spectrum layout, the mode and the trace words.
    // The card is read back afterwards, and the whole restore runs again
    // when the card refused or lost a step.
    void restore()
    {
        if (restored_)
            return;
        restored_ = true;
        std::array<uint32_t, 64> want = saved_;
        for (size_t k = 0; k < want.size(); ++k)
            if (hasFit_[k])
                want[k] = fitted_[k];
        s_.SubMode = subMode_;
        if (subMode_ == 1)
            resizeSpectrum(s_, subLength_, subCount_, subLength_);
        else
            resizeSpectrum(s_, 0, 0, length_);
        s_.SubLength = subLength_;
        s_.SubCount = subCount_;
        s_.CurrentSub = std::clamp(currentSub_, 0, std::max(0, subCount_ - 1));
        for (int a = 0; a < kAttempts; ++a) {
            z_.HwImage = want;
            TransferHWPara(d_, p_, false);
            // A repeated restore sets the mode again even when the host
            // record already shows it.
            if (a > 0 && s_.AcqMode == mode_)
                s_.AcqMode = -1;
            SetZEMXACQmode(d_, p_, mode_);
            if (haveWords_)
                writePWord(z_, 3538, words_[2]);
            if (restoredOnCard(want))
                break;
            platform::clock().sleepMs(kReadPauseMs);
        }
        z_.HwImage = want;
    }

private:
    Driver &d_;
    DrvPortRecord &p_;
    ZemxPort &z_;
    DrvSpecRecord &s_;
    std::array<uint32_t, 64> saved_{}, fitted_{};
    std::array<bool, 64> hasFit_{};
    int32_t length_ = 0, subLength_ = 0, subCount_ = 1, subMode_ = 0, currentSub_ = 0, mode_ = 1;
    std::array<uint32_t, 3> words_{}; // P:3523, P:3536, P:3538
    bool haveWords_ = false;
    bool restored_ = false;

    bool restoredOnCard(const std::array<uint32_t, 64> &want)
    {
        if (s_.AcqMode != mode_ || !TransferHWPara(d_, p_, true) ||
            !std::equal(want.begin(), want.begin() + hw::kWritable, z_.HwImage.begin()))
            return false;
        constexpr uint32_t kWords[3] = {3523, 3536, 3538};
        for (size_t k = 0; k < 3 && haveWords_; ++k) {
            uint32_t v = 0;
            if (!readPWord(z_, kWords[k], v) || v != words_[k])
                return false;
        }
        return true;
    }
};

// Trace mode, acquisition started and the trace settings written; false
// when the card refused a step (the run is then aborted).
bool enterTraceMode(Driver &d, DrvPortRecord &p, SetupRun &run, int mode)
{
    if (!run.singleSpectrum(kTraceLength))
        return false;
    if (SetZEMXACQmode(d, p, mode) != mode)
        return false;
    zemxpcistartstop(d, p, true);
    return p.Running != 0;
}

// Reads traces for a second; f(trace) is called for every trace read.
template <typename F>
void forOneSecondOfTraces(Driver &d, DrvPortRecord &p, F f)
{
    platform::Clock &clock = platform::clock();
    const int64_t start = clock.monotonicMs();
    while (static_cast<uint64_t>(clock.monotonicMs() - start) < static_cast<uint64_t>(kMeasureMs)) {
        DrvSpecRecord *s = p.Spectrum;
        if (s && s->Data && ReadSpectrumContent(d, p, s->Data, 0, s->Length) > 0)
            f(traceOf(*s));
        clock.sleepMs(kReadPauseMs);
    }
}

enum class PoleZero { Internal, External };

double calculatePoleZero(Driver &d, DrvPortRecord &p, PoleZero which, int64_t *ratio)
{
    ZemxPort *z = zemxPort(p);
    DrvSpecRecord *s = p.Spectrum;
    if (!z || !s || !TransferHWPara(d, p, true))
        return 0;
    SetupRun run(d, p, *z, *s);
    if (!enterTraceMode(d, p, run, 25))
        return 0;
    auto &image = z->HwImage;
    if (which == PoleZero::Internal) {
        setRiseTime(*z, 35200);
        image[hw::PULSE_ON] = 1;
        image[hw::PZ_INTERNAL] = 0;
    } else {
        image[hw::WIN_SIZE] = 44;
        image[hw::MOV_AVG] = 46;
        image[hw::PULSE_ON] = 0;
    }
    image[hw::TRIGGER_LEVEL] = triggerLevel(*z);
    image[hw::OFFSET] = 3000;
    image[hw::PZ_EXTERNAL] = 0;
    image[hw::CONV_FIN_GAIN] = 204800;
    if (!TransferHWPara(d, p, false))
        return 0;
    const double k = SlidingKMeasured(d, p, 11, 1026, 3000, ratio);
    const int64_t code = poleZeroCode(k);
    if (code > 10)
        run.keep(which == PoleZero::Internal ? hw::PZ_INTERNAL : hw::PZ_EXTERNAL,
                 static_cast<uint32_t>(code));
    run.restore();
    return k;
}

int64_t micro(double k) { return std::isfinite(k) ? static_cast<int64_t>(k * 1e6) : 0; }

double baselineOf(DrvPortRecord &p)
{
    ZemxPort *z = zemxPort(p);
    return z ? static_cast<double>(z->HwImage[hw::OFFSET]) : 0;
}

} // namespace

double SlidingKMeasured(Driver &d, DrvPortRecord &p, int64_t n, int64_t i, double baseline,
                        int64_t *ratio)
{
    double sum = 0;
    int counted = 0;
    forOneSecondOfTraces(d, p, [&](std::span<const int32_t> t) {
        const double k = slidingKFromTrace(t, n, i, baseline, ratio);
        if (k > 0) {
            sum += k;
            ++counted;
        }
    });
    return counted ? sum / counted : 0;
}

TwoK SlidingKTwoMeasured(Driver &d, DrvPortRecord &p, int64_t n, int64_t s)
{
    TwoK sum;
    int counted = 0;
    forOneSecondOfTraces(d, p, [&](std::span<const int32_t> t) {
        const TwoK k = fitTwoDecaysStable(t, n, s);
        if (k.k1 > 0 && k.k2 > 0) {
            sum.k1 += k.k1;
            sum.k2 += k.k2;
            ++counted;
        }
    });
    if (counted)
        return {sum.k1 / counted, sum.k2 / counted};
    return {};
}

double CalculatePZX(Driver &d, DrvPortRecord &p, int64_t *ratio)
{
    return calculatePoleZero(d, p, PoleZero::Internal, ratio);
}

double CalculatePZY(Driver &d, DrvPortRecord &p, int64_t *ratio)
{
    return calculatePoleZero(d, p, PoleZero::External, ratio);
}

TwoK MeasureTwoDecays(Driver &d, DrvPortRecord &p)
{
    ZemxPort *z = zemxPort(p);
    DrvSpecRecord *s = p.Spectrum;
    if (!z || !s || !TransferHWPara(d, p, true))
        return {};
    SetupRun run(d, p, *z, *s);
    if (!run.singleSpectrum(kTraceLength))
        return {};
    auto &image = z->HwImage;
    image[hw::PULSE_ON] = 0;
    image[hw::TRIGGER_LEVEL] = triggerLevel(*z);
    image[hw::CONV_FIN_GAIN] = 819200;
    if (!TransferHWPara(d, p, false))
        return {};
    if (SetZEMXACQmode(d, p, 24) != 24)
        return {};
    zemxpcistartstop(d, p, true);
    if (!p.Running)
        return {};
    const TwoK k = SlidingKTwoMeasured(d, p, 35, 1026);
    const int64_t h = poleZeroCode(k.k1);
    if (h > 1000) {
        run.keep(hw::PZ_EXTERNAL, static_cast<uint32_t>(poleZeroCode(k.k2)));
        run.keep(hw::PZ_INTERNAL, static_cast<uint32_t>(h));
    }
    run.restore();
    return k;
}

int MeasureBaselinePercent(Driver &d, DrvPortRecord &p)
{
    DrvSpecRecord *s = p.Spectrum;
    if (!zemxPort(p) || !s || !s->Data)
        return 20;
    const int64_t n = std::min<int64_t>({s->Length, 16384, s->countWords()});
    zemxpcistartstop(d, p, true);
    platform::clock().sleepMs(200);
    if (ReadSpectrumContent(d, p, s->Data, 0, n) <= 0)
        return baselinePercent({}, n);
    // The read kept the latest snapshot and the one before.
    ensureCompanions(*s);
    const size_t m = static_cast<size_t>(std::min<int64_t>(
        {n, static_cast<int64_t>(s->latest.size()), static_cast<int64_t>(s->previous.size())}));
    std::vector<int32_t> difference(m);
    for (size_t k = 0; k < m; ++k)
        difference[k] = static_cast<int32_t>(s->latest[k] - s->previous[k]);
    return baselinePercent(difference, n);
}

// Function rows of the set-up on Zemx ports.
bool rowPoleZero(Call &c)
{
    if (!zemxPort(*c.port))
        return false;
    int64_t ratio = 1000;
    const bool internal = c.fn == 127 || (c.fn == 98 && c.sub == 0);
    if (c.fn == 98 && c.sub > 2) {
        *c.r.CX = 0;
        return true;
    }
    const double k =
        internal ? CalculatePZX(c.drv, *c.port, &ratio) : CalculatePZY(c.drv, *c.port, &ratio);
    if (c.fn == 98) {
        *c.r.CX = poleZeroCode(k);
    } else {
        *c.r.DX = micro(k);
        *c.r.Data = ratio;
    }
    return true;
}

bool rowSlidingK(Call &c)
{
    if (!zemxPort(*c.port))
        return false;
    answerSlidingK(c, baselineOf(*c.port));
    return true;
}

bool rowSlidingKMeasured(Call &c)
{
    if (!zemxPort(*c.port))
        return false;
    int64_t ratio = 1000;
    const double k = SlidingKMeasured(c.drv, *c.port, c.bx(), c.cx(), baselineOf(*c.port), &ratio);
    *c.r.DX = micro(k);
    *c.r.Data = ratio;
    return true;
}

bool rowTwoDecays(Call &c)
{
    if (!zemxPort(*c.port))
        return false;
    const TwoK k = MeasureTwoDecays(c.drv, *c.port);
    *c.r.CX = micro(k.k1);
    *c.r.DX = micro(k.k2);
    return true;
}

} // namespace drv::zemx
