// Conversions between the physical units of the command interface and the
// words of a Zemx sub-board's hardware parameter block, the motherboard
// block and the register block; the spectrum-length adaptation; the program
// version; the host copies of the banks and a few single-word services.
//
// Every setting reads the block, changes the image and writes it back;
// every reading reads the block first. A busy card skips the transfers and
// the conversion works on the unchanged image. The card keeps 24-bit words:
// a value whose conversion does not fit one (or that is negative where the
// word is a length or a time) is refused, leaving image and card as they
// are, instead of being cut into a wrong word.
#include "driver/zemx/conversions.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "driver/driver.h"
#include "driver/finegain.h"
#include "driver/functable.h"
#include "driver/services.h"
#include "driver/zemx/zemx.h"

namespace drv::zemx {

namespace {

constexpr double kWordMax = 0xFFFFFF;
constexpr double kPoleZeroFactor = 6713400000.0;

using namespace hw;

constexpr uint32_t kNegativeInput = 0x7FFFFF;
constexpr uint32_t kPositiveInput = 0xFF800000;

struct GainEntry {
    int gain, index;
};
constexpr GainEntry kGainSet1[] = {{10, 54}, {14, 53}, {20, 51},  {30, 30}, {40, 29},
                                   {54, 27}, {80, 46}, {107, 45}, {157, 43}};
constexpr GainEntry kGainSet2[] = {{5, 15},   {7, 11},  {10, 7},  {14, 3},  {20, 14}, {30, 10},
                                   {40, 6},   {54, 2},  {80, 13}, {107, 9}, {157, 5}, {226, 1},
                                   {320, 12}, {450, 8}, {640, 4}, {910, 0}};

// Gain value of each GAIN index of the first table (0: no gain).
constexpr std::array<int, 64> gainRead1()
{
    struct IndexGain {
        int index, gain;
    };
    constexpr IndexGain e[] = {{9, 104},  {10, 90},  {11, 119}, {12, 58}, {13, 84},  {14, 60},
                               {17, 26},  {18, 23},  {19, 30},  {20, 18}, {21, 22},  {22, 16},
                               {25, 35},  {26, 35},  {27, 54},  {28, 24}, {29, 40},  {30, 30},
                               {33, 78},  {34, 67},  {35, 90},  {36, 54}, {37, 63},  {38, 45},
                               {41, 137}, {42, 118}, {43, 157}, {44, 95}, {45, 107}, {46, 80},
                               {49, 17},  {50, 15},  {51, 20},  {52, 12}, {53, 14},  {54, 10}};
    std::array<int, 64> t{};
    for (IndexGain g : e)
        t[static_cast<size_t>(g.index)] = g.gain;
    return t;
}
constexpr std::array<int, 64> kGainRead1 = gainRead1();
constexpr int kGainRead2[16] = {910, 226, 54, 14, 640, 157, 40, 10,
                                450, 107, 30, 7,  320, 80,  20, 5};

bool secondGainTable(const ZemxPort &z) { return z.HwImage[GAIN_TAB_IND] == 11; }

} // namespace

int coarseGainOfIndex(uint32_t index, bool secondTable)
{
    return secondTable ? kGainRead2[index & 15] : kGainRead1[index & 63];
}

namespace {

bool fits(double v) { return v >= 0 && v <= kWordMax; }
bool fits(int64_t v) { return v >= 0 && v <= 0xFFFFFF; }

int64_t signed24(uint32_t v)
{
    v &= 0xFFFFFF;
    return v >= 0x800000 ? static_cast<int64_t>(v) - 0x1000000 : static_cast<int64_t>(v);
}

int64_t lengthOf(const DrvPortRecord &p) { return p.Spectrum ? p.Spectrum->Length : 0; }

// A channel limited to the spectrum.
uint32_t channel(const DrvPortRecord &p, int64_t v)
{
    return static_cast<uint32_t>(std::clamp<int64_t>(v, 0, std::max<int64_t>(0, lengthOf(p) - 1)));
}

bool gainModeOne(Driver &d, DrvPortRecord &p)
{
    uint32_t mode = 0;
    ReadMbWord(d, p, 32, mode);
    return mode == 1;
}

// The conversion-gain word for a conversion range (gain mode 1 keeps the
// fine gain in the motherboard block).
double convFinGain(const ZemxPort &z, bool modeOne, double convRange)
{
    return modeOne ? convRange * 80 : convRange * z.FineGain * 64;
}

// Noise level <-> trigger level: 32 steps per level on an 8192-channel scale.
double noiseFactor(const DrvPortRecord &p)
{
    const int64_t length = lengthOf(p);
    return length > 0 ? 8192.0 / static_cast<double>(length) : 1.0;
}

std::optional<uint32_t> noiseWord(const DrvPortRecord &p, int64_t level)
{
    const double w = static_cast<double>(level) * noiseFactor(p) * 32;
    if (!fits(w))
        return std::nullopt;
    return static_cast<uint32_t>(w);
}

int64_t noiseLevel(const ZemxPort &z, const DrvPortRecord &p)
{
    return static_cast<int64_t>(static_cast<double>(z.HwImage[TRIGGER_LEVEL] & 0xFFFFFF) / 32 /
                                noiseFactor(p));
}

// Sets the conversion range; false when the resulting word does not fit.
bool setConvRange(Driver &d, DrvPortRecord &p, ZemxPort &z, int64_t value)
{
    if (value <= 0)
        return false;
    double range = static_cast<double>(value);
    if (z.HvModuleType == 2)
        range = std::min(range, 2048.0);
    const double w = convFinGain(z, gainModeOne(d, p), range);
    if (!fits(w))
        return false;
    z.ConvRange = range;
    z.HwImage[CONV_FIN_GAIN] = static_cast<uint32_t>(w);
    return true;
}

int64_t convRange(Driver &d, DrvPortRecord &p, ZemxPort &z)
{
    const double w = z.HwImage[CONV_FIN_GAIN] & 0xFFFFFF;
    if (gainModeOne(d, p))
        z.ConvRange = w / 80;
    else if (z.FineGain != 0)
        z.ConvRange = w / (z.FineGain * 64);
    return static_cast<int64_t>(z.ConvRange);
}

// Coarse gain by value: the sign chooses the input polarity, the magnitude
// the gain index of the board's table; a magnitude that is in neither table
// changes only the polarity words of the image and writes nothing.
void setCoarseGain(Driver &d, DrvPortRecord &p, ZemxPort &z, int64_t gain)
{
    TransferHWPara(d, p, true);
    if (gain < 0) {
        z.HwImage[DAC_CML] = 0x5800;
        z.HwImage[POLARITY] = kNegativeInput;
    } else {
        z.HwImage[DAC_CML] = 0xA7FF;
        z.HwImage[POLARITY] = kPositiveInput;
    }
    const int64_t magnitude = gain < 0 ? -gain : gain;
    auto find = [&](auto &table) -> std::optional<int> {
        for (GainEntry e : table)
            if (e.gain == magnitude)
                return e.index;
        return std::nullopt;
    };
    const std::optional<int> index = secondGainTable(z) ? find(kGainSet2) : find(kGainSet1);
    if (!index)
        return;
    z.HwImage[GAIN] = static_cast<uint32_t>(*index);
    TransferHWPara(d, p, false);
}

int64_t coarseGain(Driver &d, DrvPortRecord &p, ZemxPort &z)
{
    TransferHWPara(d, p, true);
    const uint32_t g = z.HwImage[GAIN];
    const int64_t value = coarseGainOfIndex(g, secondGainTable(z));
    return z.HwImage[POLARITY] == kNegativeInput ? -value : value;
}

// Fine gain code (1.0 = 65536); refused when the card word cannot hold it.
bool setFineGain(Driver &d, DrvPortRecord &p, ZemxPort &z, int64_t code)
{
    if (code < 0)
        return false;
    const double gain = static_cast<double>(code) / 65536.0;
    const double w = gainModeOne(d, p) ? gain * kFineGainWordScale : z.ConvRange * gain * 64;
    if (!fits(w))
        return false;
    setFineGainCode(d, p, code);
    return true;
}

// The offset is a signed 16-bit value kept as a 24-bit word.
void setOffset(Driver &d, DrvPortRecord &p, ZemxPort &z, int64_t value)
{
    TransferHWPara(d, p, true);
    z.HwImage[OFFSET] = static_cast<uint32_t>(static_cast<int16_t>(value)) & 0xFFFFFF;
    TransferHWPara(d, p, false);
}

int64_t offset(Driver &d, DrvPortRecord &p, ZemxPort &z)
{
    TransferHWPara(d, p, true);
    return signed24(z.HwImage[OFFSET]);
}

// Analogue levels (functions 19 and 20): 0 lower discriminator, 1 the
// conversion gain word, 2 upper discriminator relative to 256 channels below
// the spectrum end, 3 noise level.
void setLevel(Driver &d, DrvPortRecord &p, ZemxPort &z, int64_t which, int64_t value)
{
    TransferHWPara(d, p, true);
    auto &hw = z.HwImage;
    switch (which) {
    case 0:
        hw[LLD] = channel(p, value);
        break;
    case 1: {
        const int64_t w = (value & 0xFFFFFF) * 2048;
        if (!fits(w))
            return;
        hw[CONV_FIN_GAIN] = static_cast<uint32_t>(w);
        break;
    }
    case 2:
        hw[ULD] = channel(p, lengthOf(p) + value - 256);
        break;
    case 3: {
        const auto w = value < 0 ? std::nullopt : noiseWord(p, value);
        if (!w)
            return;
        hw[TRIGGER_LEVEL] = *w;
        break;
    }
    default:
        return;
    }
    TransferHWPara(d, p, false);
}

std::optional<int64_t> level(Driver &d, DrvPortRecord &p, ZemxPort &z, int64_t which)
{
    TransferHWPara(d, p, true);
    auto &hw = z.HwImage;
    const int64_t length = lengthOf(p);
    switch (which) {
    case 0:
        return hw[LLD];
    case 1:
        return (hw[CONV_FIN_GAIN] & 0xFFFFFF) / 2048;
    case 2: {
        const int64_t uld = hw[ULD];
        if (uld >= length || uld < length - 256)
            hw[ULD] = channel(p, length - 1);
        return static_cast<int64_t>(hw[ULD]) - length + 256;
    }
    case 3:
        return noiseLevel(z, p);
    default:
        return std::nullopt;
    }
}

constexpr int kPoleZeroWord[3] = {PZ_INTERNAL, PZ_EXTERNAL, COMP_DECAY};

// Processing parameters (function 96): false when the value is refused.
bool setProcessing(Driver &d, DrvPortRecord &p, ZemxPort &z, int sub, int64_t v)
{
    auto &hw = z.HwImage;
    const double t = z.TimeBase;
    const int64_t whole = static_cast<int64_t>(std::floor(t));
    auto store = [&](int k, double w) {
        if (!fits(w))
            return false;
        hw[static_cast<size_t>(k)] = static_cast<uint32_t>(w);
        return true;
    };
    switch (sub) {
    case 0:
    case 1:
    case 2: {
        const int k = kPoleZeroWord[sub];
        if (v < 0)
            hw[static_cast<size_t>(k)] = 0;
        else if (v > 0)
            return store(k, 800.0 / t * kPoleZeroFactor / static_cast<double>(v));
        return true;
    }
    case 3: {
        if (v >= 0)
            return store(COMP_MAGNITUDE,
                         static_cast<double>(std::min<int64_t>(v, 100000)) / 100000.0 * 0x7FFFFF);
        if (v < -100000)
            return false;
        const auto w = static_cast<int64_t>(static_cast<double>(v) / 100000.0 * 0x800000);
        hw[COMP_MAGNITUDE] = static_cast<uint32_t>(w) & 0xFFFFFF;
        return true;
    }
    case 4: {
        if (v < 0)
            return false;
        const double r = static_cast<double>(v) / t;
        const int64_t kept = static_cast<int64_t>(hw[MOV_AVG]) - static_cast<int64_t>(hw[WIN_SIZE]);
        const double mov = std::trunc(r) + static_cast<double>(kept > 1 ? kept : 2);
        if (!fits(mov) || !fits(r))
            return false;
        hw[MOV_AVG] = static_cast<uint32_t>(mov);
        hw[WIN_SIZE] = static_cast<uint32_t>(r);
        return true;
    }
    case 5:
        if (v < 0)
            return false;
        return store(MOV_AVG, static_cast<double>(hw[WIN_SIZE]) +
                                  std::trunc(static_cast<double>(v) / t) + 2);
    case 6:
        if (v < 0)
            return false;
        return store(BASE_AVG, static_cast<double>(v) / t);
    case 7:
        return store(PULSE_ON, static_cast<double>(v));
    case 8:
        // Every filter time is divided by the time base, some by its whole part.
        if (v < 1)
            return false;
        z.TimeBase = static_cast<float>(v);
        return true;
    case 9:
        if (v < 0 || whole < 1)
            return false;
        return store(DELAY_WIDTH, static_cast<double>(
                                      (v / whole + static_cast<int64_t>(hw[MOV_AVG]) + 205) * 32));
    case 10:
        if (v < 0)
            return false;
        return store(GATE_WIDTH, static_cast<double>(v) * 32 / t);
    case 11:
        hw[TRIGGER_POL] = v == 0 ? 1 : 0;
        return true;
    case 12:
        return store(COINC_ANTIC, static_cast<double>(v));
    case 20: {
        if (!fits(v))
            return false;
        TransferMotherBoardpara(d, p, true);
        z.MbImage[27] = static_cast<uint32_t>(v);
        TransferMotherBoardpara(d, p, false);
        return true;
    }
    default:
        return false;
    }
}

std::optional<int64_t> processing(Driver &d, DrvPortRecord &p, ZemxPort &z, int sub)
{
    const auto &hw = z.HwImage;
    const double t = z.TimeBase;
    const int64_t whole = static_cast<int64_t>(std::floor(t));
    auto word = [&](int k) { return static_cast<int64_t>(hw[static_cast<size_t>(k)] & 0xFFFFFF); };
    switch (sub) {
    case 0:
    case 1:
    case 2: {
        const int64_t w = word(kPoleZeroWord[sub]);
        if (w == 0)
            return -1;
        return static_cast<int64_t>(t * kPoleZeroFactor / 800.0 / static_cast<double>(w));
    }
    case 3: {
        const int64_t x = word(COMP_MAGNITUDE);
        if (x <= 0x7FFFFF)
            return static_cast<int64_t>(static_cast<double>(x) * 100000.0 / 0x7FFFFF);
        return static_cast<int64_t>(-static_cast<double>(0xFFFFFF - x) * 100000.0 / 0x800000);
    }
    case 4:
        return static_cast<int64_t>(static_cast<double>(word(WIN_SIZE)) * t);
    case 5:
        return static_cast<int64_t>(static_cast<double>(word(MOV_AVG) - word(WIN_SIZE) - 2) * t);
    case 6:
        return static_cast<int64_t>(static_cast<double>(word(BASE_AVG)) * t);
    case 7:
        return word(PULSE_ON);
    case 8:
        return static_cast<int64_t>(t);
    case 9:
        return (word(DELAY_WIDTH) / 32 - word(MOV_AVG) - 205) * whole;
    case 10:
        return word(GATE_WIDTH) / 32 * whole;
    case 11:
        return word(TRIGGER_POL) == 0 ? 1 : 0;
    case 12:
        return word(COINC_ANTIC);
    case 19: {
        // Board temperature in tenths of a degree (the standard card has no sensor).
        if (isZemxStandard(p))
            return 0;
        TransferRegisterpara(d, p, true);
        const double r = z.RegImage[22] & 0xFFFFFF;
        return static_cast<int64_t>((4 * r - 424) / 6.25 * 10);
    }
    case 20: {
        uint32_t w = 0;
        ReadMbWord(d, p, 27, w);
        return w;
    }
    default:
        return std::nullopt;
    }
}

// Discriminators (function 102): false when the value is refused.
bool setDiscriminator(Driver &d, DrvPortRecord &p, ZemxPort &z, int sub, int64_t v)
{
    auto &hw = z.HwImage;
    switch (sub) {
    case 0:
        hw[LLD] = channel(p, v);
        return true;
    case 1:
        return setConvRange(d, p, z, v);
    case 2:
        hw[ULD] = channel(p, v);
        return true;
    case 3: {
        const auto w = v < 0 ? std::nullopt : noiseWord(p, v);
        if (!w)
            return false;
        hw[TRIGGER_LEVEL] = *w;
        return true;
    }
    case 4:
        hw[ULD] = channel(p, lengthOf(p) - v);
        return true;
    default:
        return false;
    }
}

std::optional<int64_t> discriminator(Driver &d, DrvPortRecord &p, ZemxPort &z, int sub)
{
    const auto &hw = z.HwImage;
    switch (sub) {
    case 0:
        return hw[LLD];
    case 1:
        return convRange(d, p, z);
    case 2:
        return hw[ULD];
    case 3:
        return noiseLevel(z, p);
    case 4: {
        const int64_t length = lengthOf(p);
        return hw[ULD] == length - 1 ? 0 : length - hw[ULD];
    }
    default:
        return std::nullopt;
    }
}

// Host copy of a bank for function 90 (the real-time bank has 32 words).
uint32_t *bankWord(ZemxPort &z, char bank, int index)
{
    switch (bank) {
    case 'm':
        return &z.MbImage[static_cast<size_t>(index)];
    case 'p':
        return &z.HwImage[static_cast<size_t>(index)];
    case 'r':
        return &z.RegImage[static_cast<size_t>(index)];
    case 's':
        return index < static_cast<int>(z.RtImage.size()) ? &z.RtImage[static_cast<size_t>(index)]
                                                          : nullptr;
    default:
        return nullptr;
    }
}

bool isBank(char bank) { return bank == 'm' || bank == 'p' || bank == 'r' || bank == 's'; }

// One word of a card block and the port's image of it: a read refreshes the
// image when the card answers and gives the image's value in any case; a
// write sets the image first, so the value is kept for the next restart.
using Image = std::array<uint32_t, 64> ZemxPort::*;

bool readImageWord(DrvPortRecord &p, Image image, char space, uint32_t base, int index,
                   uint32_t &value)
{
    ZemxPort *z = zemxPort(p);
    if (!z || index < 0 || index >= 64)
        return false;
    bool ok = false;
    {
        CardLock lock(*z->card);
        uint32_t w = 0;
        if (lock &&
            hi::transferBlock(*z->card, true, space, base + static_cast<uint32_t>(index), 1, &w)) {
            (z->*image)[static_cast<size_t>(index)] = w;
            ok = true;
        }
    }
    value = (z->*image)[static_cast<size_t>(index)];
    return ok;
}

bool writeImageWord(DrvPortRecord &p, Image image, char space, uint32_t base, int index,
                    uint32_t value)
{
    ZemxPort *z = zemxPort(p);
    if (!z || index < 0 || index >= 64)
        return false;
    (z->*image)[static_cast<size_t>(index)] = value;
    CardLock lock(*z->card);
    return lock && hi::transferBlock(*z->card, false, space, base + static_cast<uint32_t>(index), 1,
                                     &value);
}

} // namespace

ZemxVersion parseZemxVersion(uint32_t word)
{
    char hex[16];
    std::snprintf(hex, sizeof hex, "%x", word);
    std::string digits = hex;
    // Major number of one digit below six digits, of two from six on; a
    // shorter word has leading zeros.
    if (digits.size() < 5)
        digits.insert(0, 5 - digits.size(), '0');
    const size_t majorDigits = digits.size() < 6 ? 1 : 2;
    auto number = [&](size_t pos, size_t n) {
        return std::atoi(digits.substr(pos, n).c_str()); // leading decimal digits
    };
    return {number(0, majorDigits), number(majorDigits, 2), number(digits.size() - 2, 2)};
}

bool ReadMbWord(Driver &, DrvPortRecord &p, int index, uint32_t &value)
{
    return readImageWord(p, &ZemxPort::MbImage, 'P', kMbBlock, index, value);
}

bool WriteMbWord(Driver &, DrvPortRecord &p, int index, uint32_t value)
{
    return writeImageWord(p, &ZemxPort::MbImage, 'P', kMbBlock, index, value);
}

bool ReadRegWord(Driver &, DrvPortRecord &p, int index, uint32_t &value)
{
    return readImageWord(p, &ZemxPort::RegImage, 'X', kRegBlock, index, value);
}

bool WriteRegWord(Driver &, DrvPortRecord &p, int index, uint32_t value)
{
    return writeImageWord(p, &ZemxPort::RegImage, 'X', kRegBlock, index, value);
}

void SetHWPara(DrvPortRecord &p, int index, uint32_t value)
{
    if (ZemxPort *z = zemxPort(p); z && index >= 0 && index < 64)
        z->HwImage[static_cast<size_t>(index)] = value;
}

uint32_t GetHWPara(DrvPortRecord &p, int index)
{
    ZemxPort *z = zemxPort(p);
    return z && index >= 0 && index < 64 ? z->HwImage[static_cast<size_t>(index)] : 0;
}

// The parameters follow a new spectrum length: the discriminators keep
// their place on the scale, the conversion range becomes the length, the
// sub-spectrum ring is recounted, and the card's highest-channel words are
// raised to the new end; the spectrum is cleared.
void AdaptZemxSpectrumLength(Driver &d, DrvPortRecord &p)
{
    ZemxPort *z = zemxPort(p);
    DrvSpecRecord *s = p.Spectrum;
    if (!z || !s || s->Length <= 0)
        return;
    const int64_t length = s->Length;
    const int64_t used = p.maxLength > 0 ? std::min<int64_t>(length, p.maxLength) : length;
    uint32_t top = 0;
    bool haveTop = false;
    {
        CardLock lock(*z->card);
        if (lock)
            haveTop = hi::transferBlock(*z->card, true, 'P', 3534, 1, &top);
    }
    TransferHWPara(d, p, true);
    auto &hw = z->HwImage;
    const int64_t old = hw[SPEC_LEN_CPY] & 0xFFFFFF;
    if (old != 0) {
        const int64_t uld = hw[ULD] & 0xFFFFFF, lld = hw[LLD] & 0xFFFFFF;
        hw[ULD] = static_cast<uint32_t>(uld == old - 1 ? length - 1
                                                       : std::min(uld * length / old, length - 1));
        hw[LLD] = static_cast<uint32_t>(std::min(lld * length / old, length - 1));
    } else {
        hw[ULD] = static_cast<uint32_t>(length - 1);
    }
    z->ConvRange = static_cast<double>(z->HvModuleType == 2 ? std::min<int64_t>(used, 2048) : used);
    // A fine gain above unity can leave the word's range at the longest
    // spectra: the word then holds its largest value.
    hw[CONV_FIN_GAIN] =
        static_cast<uint32_t>(std::min(convFinGain(*z, gainModeOne(d, p), z->ConvRange), kWordMax));
    z->RingCount = std::max<int32_t>(1, static_cast<int32_t>(z->SubMemoryWords / used));
    hw[SPEC_LEN_CPY] = static_cast<uint32_t>(used);
    TransferHWPara(d, p, false);

    uint32_t end = static_cast<uint32_t>(length - 1);
    uint32_t traceTop = 0;
    bool haveTraceTop = false;
    {
        CardLock lock(*z->card);
        if (lock) {
            if (haveTop && top < end)
                hi::transferBlock(*z->card, false, 'P', 3534, 1, &end);
            haveTraceTop = hi::transferBlock(*z->card, true, 'P', 3538, 1, &traceTop);
        }
    }
    clearSpectrum(d, *s);
    if (haveTraceTop && traceTop < end) {
        CardLock lock(*z->card);
        if (lock)
            hi::transferBlock(*z->card, false, 'P', 3538, 1, &end);
    }
}

int64_t SetBaseLengthFromPercent(Driver &d, DrvPortRecord &p, double percent)
{
    ZemxPort *z = zemxPort(p);
    if (!z)
        return 0;
    TransferHWPara(d, p, true);
    const double w = std::floor(percent * 1000) / static_cast<double>(z->TimeBase);
    if (fits(w)) {
        z->HwImage[BASE_AVG] = static_cast<uint32_t>(w);
        TransferHWPara(d, p, false);
    }
    return static_cast<int64_t>(z->HwImage[BASE_AVG] & 0xFFFFFF) *
           static_cast<int64_t>(std::floor(z->TimeBase));
}

int64_t SetAutoBaseLength(Driver &d, DrvPortRecord &p)
{
    if (!zemxPort(p))
        return 0;
    return SetBaseLengthFromPercent(d, p, MeasureBaselinePercent(d, p));
}

bool conversionRow(Call &c)
{
    DrvPortRecord &p = *c.port;
    ZemxPort *zp = zemxPort(p);
    if (!zp)
        return false;
    ZemxPort &z = *zp;
    Driver &d = c.drv;
    switch (c.fn) {
    case 0: {
        if (c.sub != 1)
            return false;
        uint32_t w = 0;
        ReadMbWord(d, p, 0, w);
        const ZemxVersion v = parseZemxVersion(w);
        *c.r.BX = v.major;
        *c.r.CX = v.minor;
        *c.r.DX = v.build;
        return true;
    }
    case 11:
        if (c.sub == 0)
            return false;
        setCoarseGain(d, p, z, c.bx());
        return true;
    case 12:
        if (c.sub == 0)
            return false;
        *c.r.CX = coarseGain(d, p, z);
        return true;
    case 15:
        if (c.sub == 0)
            setFineGain(d, p, z, c.bx64());
        else if (c.sub == 1)
            setOffset(d, p, z, c.bx());
        else
            return false;
        p.stabGross = 0;
        p.stabWindowSum = 0;
        return true;
    case 16:
        if (c.sub == 0)
            *c.r.CX = fineGainCode(d, p);
        else if (c.sub == 1)
            *c.r.CX = offset(d, p, z);
        else
            return false;
        return true;
    case 19:
        setLevel(d, p, z, c.bx(), c.cx());
        return true;
    case 20:
        if (const auto v = level(d, p, z, c.bx()))
            *c.r.CX = Call::int32(*v);
        return true;
    case 27: {
        const int64_t channels = c.bx(); // the general row answers in BX
        runGeneral(c, 27);
        // One spectrum or sub-spectra, the card follows the new length (of
        // each sub-spectrum); a refused request leaves it alone.
        if (p.Spectrum && p.Spectrum == c.spec && c.spec->Length == channels)
            AdaptZemxSpectrumLength(d, p);
        return true;
    }
    case 90: {
        const int index = static_cast<int>(c.bx() & 63);
        *c.r.BX = index;
        const char bank = static_cast<char>(*c.r.BufferSize);
        if (!isBank(bank) || c.sub > 1)
            return true;
        uint32_t *w = bankWord(z, bank, index);
        if (c.sub == 0) {
            if (w)
                *w = static_cast<uint32_t>(c.cx());
        } else {
            *c.r.CX = w ? (*w & 0xFFFFFF) : 0;
        }
        return true;
    }
    case 96: {
        if (c.sub > 12 && c.sub != 20)
            return false;
        const int64_t v = c.bx64();
        TransferHWPara(d, p, true);
        if (setProcessing(d, p, z, c.sub, v))
            TransferHWPara(d, p, false);
        *c.r.CX = v;
        return true;
    }
    case 97: {
        if (c.sub > 12 && c.sub != 19 && c.sub != 20)
            return false;
        TransferHWPara(d, p, true);
        if (const auto v = processing(d, p, z, c.sub))
            *c.r.CX = *v;
        return true;
    }
    case 101: {
        TransferHWPara(d, p, true);
        if (const auto v = discriminator(d, p, z, c.sub))
            *c.r.CX = c.sub == 1 ? *v : Call::int32(*v);
        return true;
    }
    case 102:
        TransferHWPara(d, p, true);
        if (setDiscriminator(d, p, z, c.sub, c.bx()))
            TransferHWPara(d, p, false);
        return true;
    case 130: {
        // Real-time correction word: read (the value is not used), then written.
        CardLock lock(*z.card);
        uint32_t old = 0;
        const bool ok = lock && hi::readXWord(*z.card, 0xFFFF85, old) &&
                        hi::writeXWord(*z.card, 0xFFFF85, static_cast<uint32_t>(c.bx()));
        *c.r.CX = ok ? 1 : 0;
        return true;
    }
    case 200: {
        CardLock lock(*z.card);
        uint32_t w = 0;
        if (lock && hi::readDspWord(*z.card, c.sub, static_cast<char>(c.bx()),
                                    static_cast<uint32_t>(c.cx()), w))
            *c.r.DX = Call::int32(w);
        return true;
    }
    case 201:
        if (c.sub != 0)
            return false;
        *c.r.CX = SetAutoBaseLength(d, p);
        return true;
    case 202:
        // Automatic baseline on start: kept in the port for the start path.
        if (c.sub == 0)
            p.autoBaseline = c.bx() == 1 ? 1 : 0;
        else if (c.sub != 1)
            return false;
        *c.r.CX = p.autoBaseline;
        return true;
    case 250:
        if (z.card->busy) {
            *c.r.Data = -1;
            return true;
        }
        *c.r.CX = TransferRegisterpara(d, p, c.sub == 1) ? 1 : 0;
        *c.r.Data = 0;
        return true;
    default:
        return false;
    }
}

int64_t fineGainCode(Driver &, DrvPortRecord &p)
{
    ZemxPort *z = zemxPort(p);
    if (!z)
        return 0;
    uint32_t mode = 0, word = 0;
    bool haveWord = false;
    {
        CardLock lock(*z->card);
        if (lock) {
            hi::transferBlock(*z->card, true, 'P', kMbBlock + 32, 1, &mode);
            if (mode == 1)
                haveWord =
                    hi::transferBlock(*z->card, true, 'P',
                                      kMbBlock + 33 + static_cast<uint32_t>(z->SubBoard), 1, &word);
        }
    }
    if (mode == 1) {
        if (haveWord)
            z->FineGain = word / kFineGainWordScale;
    } else if (z->ConvRange != 0) {
        z->FineGain = z->HwImage[hw::CONV_FIN_GAIN] / (z->ConvRange * 64);
    }
    return static_cast<int64_t>(z->FineGain * 65536);
}

void setFineGainCode(Driver &d, DrvPortRecord &p, int64_t code)
{
    ZemxPort *z = zemxPort(p);
    if (!z)
        return;
    z->FineGain = static_cast<double>(code) / 65536.0;
    uint32_t mode = 0;
    {
        CardLock lock(*z->card);
        if (!lock)
            return;
        hi::transferBlock(*z->card, true, 'P', kMbBlock + 32, 1, &mode);
        if (mode == 1) {
            uint32_t word = static_cast<uint32_t>(z->FineGain * kFineGainWordScale);
            hi::transferBlock(*z->card, false, 'P',
                              kMbBlock + 33 + static_cast<uint32_t>(z->SubBoard), 1, &word);
            return;
        }
    }
    TransferHWPara(d, p, true);
    z->HwImage[hw::CONV_FIN_GAIN] = static_cast<uint32_t>(z->ConvRange * z->FineGain * 64);
    TransferHWPara(d, p, false);
}

} // namespace drv::zemx
