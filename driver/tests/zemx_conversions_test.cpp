// Parameter conversions of a Zemx port through the command entry against a
// simulated card: each setting lands in the card's parameter words, reads
// back in physical units, and values that no card word can hold are refused
// instead of being cut.
#include <algorithm>
#include <string>

#include "driver/tests/zemxtest.h"
#include "driver/zemx/conversions.h"

using namespace zemxtest;
using drvtest::Regs;
using drvtest::word;

namespace {

constexpr uint32_t kHwBlock0 = 0xE40; // hardware parameter block of sub-board 0
constexpr uint32_t kMb = 3520;

class ZemxConversions : public ZemxTest {
protected:
    void startStandard() { startCards({card('S', {0})}); }
    uint32_t hw(int k, int cardIndex = 0)
    {
        return simCard(cardIndex).peek('P', kHwBlock0 + static_cast<uint32_t>(k));
    }
    void setHw(int k, uint32_t v) { simCard().poke('P', kHwBlock0 + static_cast<uint32_t>(k), v); }

    Regs bank(int sub, char letter, int64_t bx, int64_t cx = 0)
    {
        Regs r;
        r.ax = word(90, sub);
        r.P = 1;
        r.bx = bx;
        r.cx = cx;
        r.bufferSize = static_cast<uint8_t>(letter);
        driver->swi(r.block());
        return r;
    }
};

struct GainCase {
    uint32_t table; // GAIN_TAB_IND
    int64_t request;
    uint32_t index;    // GAIN word
    uint32_t polarity; // POLARITY word
    uint32_t dac;      // DAC_CML word
};

TEST_F(ZemxConversions, CoarseGainByTableAndSign)
{
    startStandard();
    const GainCase cases[] = {
        {0, -30, 30, 0x7FFFFF, 0x5800},  {0, 157, 43, 0xFF800000, 0xA7FF},
        {0, 10, 54, 0xFF800000, 0xA7FF}, {11, 910, 0, 0xFF800000, 0xA7FF},
        {11, -5, 15, 0x7FFFFF, 0x5800},  {11, 320, 12, 0xFF800000, 0xA7FF},
    };
    for (const GainCase &g : cases) {
        SCOPED_TRACE(g.request);
        setHw(61, g.table);
        EXPECT_EQ(call(word(11, 1), 1, 0, g.request).cx, g.request);
        EXPECT_EQ(hw(5), g.index);
        EXPECT_EQ(hw(6), g.polarity);
        EXPECT_EQ(hw(0), g.dac);
    }
    // A gain in neither table writes nothing: the card keeps the negative
    // polarity and the gain index, and the reading stays -30.
    setHw(61, 0);
    call(word(11, 1), 1, 0, -30);
    EXPECT_EQ(call(word(11, 1), 1, 0, 25).cx, -30);
    EXPECT_EQ(hw(5), 30u);
    EXPECT_EQ(hw(0), 0x5800u);
    EXPECT_EQ(hw(6), 0x7FFFFFu);
}

TEST_F(ZemxConversions, FineGainAndOffset)
{
    startStandard();
    // Outside gain mode 1 the fine gain lives in CONV_FIN_GAIN with the range.
    EXPECT_EQ(call(word(15, 0), 1, 0, 49152).cx, 49152);
    EXPECT_DOUBLE_EQ(zport(1).FineGain, 0.75);
    EXPECT_EQ(hw(31), 196608u);
    // Codes whose word would not fit 24 bits are refused.
    for (int64_t code : {int64_t{-1}, int64_t{65536} * 64}) {
        EXPECT_EQ(call(word(15, 0), 1, 0, code).cx, 49152);
        EXPECT_EQ(hw(31), 196608u);
    }
    // Gain mode 1: the fine gain of the sub-board is motherboard word 33 + s.
    simCard().poke('P', kMb + 32, 1);
    EXPECT_EQ(call(word(15, 0), 1, 0, 32768).cx, 32768);
    EXPECT_EQ(simCard().peek('P', kMb + 33), 2097152u);
    EXPECT_EQ(hw(31), 196608u);
    EXPECT_EQ(call(word(15, 0), 1, 0, 65536 * 4).cx, 32768);

    // The offset is signed and reads back with its sign.
    for (int64_t offset : {int64_t{-5}, int64_t{300}}) {
        EXPECT_EQ(call(word(15, 1), 1, 0, offset).cx, offset);
        EXPECT_EQ(hw(32), static_cast<uint32_t>(offset) & 0xFFFFFF);
    }
    // Setting a fine gain clears the stabiliser's stored sums.
    port(1).stabGross = 10;
    port(1).stabWindowSum = 10;
    call(word(15, 0), 1, 0, 32768);
    EXPECT_EQ(port(1).stabGross, 0);
    EXPECT_EQ(port(1).stabWindowSum, 0);
}

struct ProcessingCase {
    int sub;
    int64_t value;
    int wordIndex; // -1: motherboard word 27
    uint32_t word;
    int64_t readBack;
};

// With the time base of 800 and the card's defaults (rise 8, MOV_AVG 12),
// in order: each row builds on the words the rows above left.
TEST_F(ZemxConversions, ProcessingParametersRoundTrip)
{
    startStandard();
    const ProcessingCase cases[] = {
        {0, 671340, 17, 10000, 671340},
        {1, 6713400, 21, 1000, 6713400},
        {2, 67134, 24, 100000, 67134},
        {3, 50000, 25, 4194303, 49999},
        {3, -50000, 25, 0xC00000, -49999},
        {3, 150000, 25, 0x7FFFFF, 100000},
        {4, 8000, 41, 10, 8000},
        {5, 1600, 57, 14, 1600},
        {6, 32000, 58, 40, 32000},
        {7, 1, 8, 1, 1},
        {9, 1600, 49, (2 + 14 + 205) * 32, 1600},
        {10, 1600, 48, 64, 1600},
        {11, 0, 50, 1, 0},
        {11, 3, 50, 0, 1},
        {12, 2, 51, 2, 2},
        {20, 7, -1, 7, 7},
    };
    for (const ProcessingCase &pc : cases) {
        SCOPED_TRACE(testing::Message() << "96." << pc.sub << " " << pc.value);
        EXPECT_EQ(call(word(96, pc.sub), 1, 0, pc.value).cx, pc.value);
        EXPECT_EQ(pc.wordIndex < 0 ? simCard().peek('P', kMb + 27) : hw(pc.wordIndex), pc.word);
        EXPECT_EQ(call(word(97, pc.sub), 1, 0).cx, pc.readBack);
    }
    // The rise time keeps the flat top: MOV_AVG moves with WIN_SIZE.
    call(word(96, 4), 1, 0, 16000);
    EXPECT_EQ(hw(41), 20u);
    EXPECT_EQ(hw(57), 24u);
    EXPECT_EQ(call(word(97, 5), 1, 0).cx, 1600);

    // A pole-zero of 0 leaves the word, a negative one clears it, which
    // then reads as -1.
    call(word(96, 0), 1, 0, 0);
    EXPECT_EQ(hw(17), 10000u);
    call(word(96, 0), 1, 0, -1);
    EXPECT_EQ(hw(17), 0u);
    EXPECT_EQ(call(word(97, 0), 1, 0).cx, -1);

    // A new time base scales every filter time read back.
    call(word(96, 8), 1, 0, 400);
    EXPECT_EQ(call(word(97, 8), 1, 0).cx, 400);
    EXPECT_EQ(call(word(97, 4), 1, 0).cx, 20 * 400);
}

struct RefusalCase {
    int sub;
    int64_t value;
    int wordIndex;
};

TEST_F(ZemxConversions, ValuesNoWordCanHoldAreRefused)
{
    startStandard();
    const RefusalCase cases[] = {
        {0, 1, 17},       // 6.7e9 steps
        {3, -150000, 25}, // below -100 %
        {4, -800, 41},    // negative rise time
        {5, -1600, 57},   {6, int64_t{1} << 40, 58},  {7, -1, 8},
        {9, -1, 49},      {10, int64_t{1} << 40, 48}, {12, 0x1000000, 51},
    };
    for (const RefusalCase &rc : cases) {
        SCOPED_TRACE(testing::Message() << "96." << rc.sub << " " << rc.value);
        const uint32_t before = hw(rc.wordIndex);
        EXPECT_EQ(call(word(96, rc.sub), 1, 0, rc.value).cx, rc.value);
        EXPECT_EQ(hw(rc.wordIndex), before);
        EXPECT_EQ(zport(1).HwImage[static_cast<size_t>(rc.wordIndex)], before);
    }
    // A time base below one step would divide by zero.
    for (int64_t t : {0, -800}) {
        call(word(96, 8), 1, 0, t);
        EXPECT_EQ(call(word(97, 8), 1, 0).cx, 800);
    }
}

TEST_F(ZemxConversions, BoardTemperature)
{
    startCards({card('S', {0}), card('P', {0})});
    ASSERT_EQ(port(2).CardModel, 'P');
    // Register word 22 = 256: ((1024 - 424) / 6.25) x 10.
    EXPECT_EQ(call(word(97, 19), 2, 0).cx, 960);
    EXPECT_EQ(call(word(97, 19), 1, 0).cx, 0);
}

TEST_F(ZemxConversions, DiscriminatorsAndLevels)
{
    startStandard();
    struct Case {
        int sub;
        int64_t value;
        int wordIndex;
        uint32_t word;
        int64_t readBack;
    };
    const Case cases[] = {
        {0, 100, 59, 100, 100},      {0, -5, 59, 0, 0}, // clamped to the spectrum
        {0, 5000, 59, 4095, 4095},   {2, 4000, 60, 4000, 4000},
        {3, 20, 30, 1280, 20},                            // 20 x (8192 / 4096) x 32
        {4, 96, 60, 4000, 96},       {4, 1, 60, 4095, 0}, // at the last channel
        {1, 2048, 31, 131072, 2048},
    };
    for (const Case &dc : cases) {
        SCOPED_TRACE(testing::Message() << "102." << dc.sub << " " << dc.value);
        call(word(102, dc.sub), 1, 0, dc.value);
        EXPECT_EQ(hw(dc.wordIndex), dc.word);
        EXPECT_EQ(call(word(101, dc.sub), 1, 0).cx, dc.readBack);
    }
    // Conversion ranges whose word does not fit are refused.
    for (int64_t range : {0, -1, 300000}) {
        call(word(102, 1), 1, 0, range);
        EXPECT_EQ(hw(31), 131072u);
        EXPECT_EQ(call(word(101, 1), 1, 0).cx, 2048);
    }

    // Levels 19 / 20: which in BX, value in CX; the ULD counts from 256
    // channels below the end.
    EXPECT_EQ(call(word(19, 0), 1, 0, 2, 200).cx, 200);
    EXPECT_EQ(hw(60), 4040u);
    EXPECT_EQ(call(word(19, 0), 1, 0, 1, 64).cx, 64);
    EXPECT_EQ(hw(31), 131072u);
    EXPECT_EQ(call(word(19, 0), 1, 0, 1, 10000).cx, 64); // refused
    EXPECT_EQ(call(word(19, 0), 1, 0, 3, 20).cx, 20);
    EXPECT_EQ(call(word(19, 0), 1, 0, 0, 7).cx, 7);
    // An ULD far below the end reads as the last channel.
    setHw(60, 100);
    EXPECT_EQ(call(word(20, 0), 1, 0, 2).cx, 255);
}

TEST_F(ZemxConversions, VersionNumbers)
{
    struct Case {
        uint32_t word;
        int major, minor, build;
    };
    for (Case vc : {Case{0x210315, 21, 3, 15}, Case{0x10203, 1, 2, 3}, Case{0x203, 0, 2, 3},
                    Case{0x12345678, 12, 34, 78}, Case{0, 0, 0, 0}}) {
        const drv::zemx::ZemxVersion v = drv::zemx::parseZemxVersion(vc.word);
        EXPECT_EQ(v.major, vc.major) << std::hex << vc.word;
        EXPECT_EQ(v.minor, vc.minor) << std::hex << vc.word;
        EXPECT_EQ(v.build, vc.build) << std::hex << vc.word;
    }
    startStandard();
    Regs r = call(word(0, 1), 1, 0);
    EXPECT_EQ(r.bx, 21);
    EXPECT_EQ(r.cx, 3);
    EXPECT_EQ(r.dx, 15);
    r = call(word(0, 0), 1, 0);
    EXPECT_EQ(r.bx, 3);
    EXPECT_EQ(r.cx, 30);
    EXPECT_EQ(r.dx, 1);
}

TEST_F(ZemxConversions, SpectrumLengthAdaptation)
{
    struct Case {
        int64_t length;
        uint32_t lld, uld; // before, for 4096 channels
        uint32_t newLld, newUld;
    };
    for (Case lc : {Case{8192, 100, 4095, 200, 8191}, Case{2048, 100, 3000, 50, 1500},
                    Case{1024, 4000, 4095, 1000, 1023}}) {
        SCOPED_TRACE(lc.length);
        startStandard();
        setHw(59, lc.lld);
        setHw(60, lc.uld);
        port(1).Spectrum->Data[5] = 9;
        Regs r = call(word(27, 0), 1, 0, lc.length, 1);
        EXPECT_EQ(r.cx, lc.length);
        EXPECT_EQ(hw(59), lc.newLld);
        EXPECT_EQ(hw(60), lc.newUld);
        EXPECT_EQ(hw(34), static_cast<uint32_t>(lc.length));
        EXPECT_EQ(hw(31), static_cast<uint32_t>(lc.length * 64));
        EXPECT_EQ(zport(1).ConvRange, static_cast<double>(lc.length));
        EXPECT_EQ(zport(1).RingCount, static_cast<int32_t>(SimZemxCard::kSpecPitch / lc.length));
        // Motherboard word 14 (4096 on a new card) is only ever raised.
        EXPECT_EQ(simCard().peek('P', 3534),
                  std::max<uint32_t>(4096, static_cast<uint32_t>(lc.length - 1)));
        EXPECT_EQ(simCard().peek('P', 3538), static_cast<uint32_t>(lc.length - 1));
        EXPECT_EQ(port(1).Spectrum->Data[5], 0u);
        TearDown();
        SetUp();
    }
    // Sub-spectra: the card follows the length of each; the ring holds as
    // many as its memory takes.
    startStandard();
    Regs r = call(word(27, 0), 1, 0, 1024, 16);
    EXPECT_EQ(r.cx, 1024);
    EXPECT_EQ(r.dx, 16);
    EXPECT_EQ(hw(34), 1024u);
    EXPECT_EQ(hw(60), 1023u);
    EXPECT_EQ(zport(1).RingCount, static_cast<int32_t>(SimZemxCard::kSpecPitch / 1024));
    TearDown();
    SetUp();

    // A 1500 V module keeps the conversion range at 2048.
    SimZemxCardConfig pro = card('P', {0});
    pro.hvModule = 2;
    startCards({pro});
    call(word(27, 0), 1, 0, 8192, 1);
    EXPECT_EQ(zport(1).ConvRange, 2048.0);
    EXPECT_EQ(hw(31), 2048u * 64);
    EXPECT_EQ(hw(60), 8191u);
    // The highest-channel words are only ever raised.
    call(word(27, 0), 1, 0, 1024, 1);
    EXPECT_EQ(simCard().peek('P', 3534), 8191u);
    EXPECT_EQ(hw(60), 1023u);
}

// The board reset and the parameter load from the registry end with the
// same adaptation to the spectrum's length.
TEST_F(ZemxConversions, ResetAndRegistryLoadFollowTheLength)
{
    startStandard();
    setHw(59, 100);
    call(word(94, 0), 1, 0); // saved for 4096 channels
    call(word(27, 0), 1, 0, 8192, 1);
    ASSERT_EQ(hw(59), 200u);
    call(word(94, 1), 1, 0); // back to the saved set and length
    EXPECT_EQ(port(1).Spectrum->Length, 4096);
    EXPECT_EQ(hw(34), 4096u);
    EXPECT_EQ(hw(59), 100u);
    EXPECT_EQ(hw(60), 4095u);
    EXPECT_EQ(zport(1).RingCount, static_cast<int32_t>(SimZemxCard::kSpecPitch / 4096));

    // Parameters made for 2048 channels follow the 4096 of the spectrum.
    setHw(34, 2048);
    setHw(59, 100);
    setHw(60, 2047);
    call(word(94, 2), 1, 0);
    EXPECT_EQ(hw(34), 4096u);
    EXPECT_EQ(hw(59), 200u);
    EXPECT_EQ(hw(60), 4095u);
}

// The automatic baseline length: a measured percentage p (20 to 100) gives
// BASE_AVG = p x 1000 / time base; the answer is BASE_AVG x time base.
TEST_F(ZemxConversions, AutomaticBaselineLength)
{
    startStandard();
    setHw(58, 7);
    const int64_t answer = call(word(201, 0), 1, 0).cx;
    EXPECT_GE(hw(58), 20u * 1000 / 800);
    EXPECT_LE(hw(58), 100u * 1000 / 800);
    EXPECT_EQ(answer, static_cast<int64_t>(hw(58)) * 800);
    EXPECT_EQ(port(1).Running, 1);

    // With the switch on, a start runs the same step.
    call(word(9, 0), 1, 0, 0);
    setHw(58, 7);
    call(word(202, 0), 1, 0, 1);
    call(word(9, 0), 1, 0, 1);
    EXPECT_EQ(port(1).Running, 1);
    EXPECT_GE(hw(58), 25u);
    EXPECT_LE(hw(58), 125u);
}

TEST_F(ZemxConversions, BankCopiesAndSingleWords)
{
    startStandard();
    // 90: host copies only; the index is cut to 0..63 and handed back.
    Regs r = bank(0, 'p', 70, 0x1234567);
    EXPECT_EQ(r.bx, 6);
    EXPECT_EQ(zport(1).HwImage[6], 0x1234567u);
    EXPECT_EQ(bank(1, 'p', 6).cx, 0x234567);
    EXPECT_EQ(hw(6), 0xFF800000u);
    bank(0, 'm', 27, 5);
    EXPECT_EQ(zport(1).MbImage[27], 5u);
    // The real-time bank holds 32 words: higher indexes touch nothing.
    const auto rt = zport(1).RtImage;
    const auto mb = zport(1).MbImage;
    bank(0, 's', 40, 77);
    EXPECT_EQ(zport(1).RtImage, rt);
    EXPECT_EQ(zport(1).MbImage, mb);
    EXPECT_EQ(bank(1, 's', 40, 99).cx, 0);
    bank(0, 's', 31, 12);
    EXPECT_EQ(bank(1, 's', 31).cx, 12);

    // 130: the real-time correction word.
    EXPECT_EQ(call(word(130, 0), 1, 0, 5).cx, 1);
    EXPECT_EQ(simCard().peek('X', 0xFFFF85), 5u);

    // 200: one word of a processor's memory, space letter in BX.
    simCard().poke('Y', 0x40, 0x123);
    EXPECT_EQ(call(word(200, 0), 1, 0, 'Y', 0x40).dx, 0x123);
    EXPECT_EQ(call(word(200, 0), 1, 0, 'P', kMb).dx, 0x210315);

    // 202: the automatic baseline switch is kept in the port.
    EXPECT_EQ(call(word(202, 0), 1, 0, 1).cx, 1);
    EXPECT_EQ(port(1).autoBaseline, 1);
    EXPECT_EQ(call(word(202, 0), 1, 0, 2).cx, 0);
    EXPECT_EQ(call(word(202, 1), 1, 0).cx, 0);

    // 250: the register block, as 91 with bank "r".
    simCard().poke('X', 1024 + 40, 321);
    r = call(word(250, 1), 1, 0);
    EXPECT_EQ(r.cx, 1);
    EXPECT_EQ(r.data, 0);
    EXPECT_EQ(zport(1).RegImage[40], 321u);
}

// A busy card refuses the transfers: settings change nothing on the card,
// readings answer from the image, and the card's own services answer so.
TEST_F(ZemxConversions, BusyCardKeepsTheCardWords)
{
    startStandard();
    zport(1).card->busy = true;
    call(word(102, 0), 1, 0, 300);
    EXPECT_EQ(hw(59), 20u);
    EXPECT_EQ(call(word(101, 0), 1, 0).cx, 300);
    Regs r = call(word(250, 1), 1, 0);
    EXPECT_EQ(r.data, -1);
    EXPECT_EQ(call(word(130, 0), 1, 0, 5).cx, 0);
    EXPECT_EQ(simCard().peek('X', 0xFFFF85), 0u);
    // The flash load says that it did not happen.
    zport(1).HwImage[59] = 1234;
    EXPECT_EQ(call(word(93, 0), 1, 0).cx, 0);
    EXPECT_EQ(zport(1).HwImage[59], 1234u);
    zport(1).card->busy = false;
}

} // namespace
