// General function table rows on ports without instrument I/O.
#include "driver/services.h"
#include "drvtest.h"

#include <algorithm>
#include <vector>

using namespace drvtest;

namespace {

class FunctionsTest : public DriverTest {
protected:
    void SetUp() override
    {
        DriverTest::SetUp();
        startDriver("P=1,M\r\nP=2,U\r\nT=2\r\n");
        spec = driver->port(1)->Spectrum;
    }
    drv::DrvSpecRecord *spec = nullptr;
};

TEST_F(FunctionsTest, LengthAndSubSpectra)
{
    Regs r = call(word(27, 0), 1, 0, 4096, 16);
    EXPECT_EQ(r.cx, 4096);
    EXPECT_EQ(r.dx, 16);
    EXPECT_EQ(r.bx, 1);
    r = call(word(27, 3), 1, 0, 2048, 0); // CX 0 keeps the 16 sub-spectra
    EXPECT_EQ(r.cx, 2048);
    EXPECT_EQ(r.dx, 16);
    EXPECT_EQ(spec->SubMode, 1);
    r = call(word(27, 0), 1, 0, 1000, 1);
    EXPECT_EQ(r.cx, 1000);
    EXPECT_EQ(r.dx, 1);
    EXPECT_EQ(spec->SubMode, 0);
    EXPECT_EQ(call(word(28, 0), 1, 0).cx, 1000);
    EXPECT_EQ(call(word(28, 2), 1, 0).cx, 8192); // the port's maximum
    // Lengths that name no spectrum are refused and the layout stays.
    for (int64_t bad : {int64_t{0}, int64_t{-5}, int64_t{1} << 30}) {
        call(word(27, 0), 1, 0, bad, 1);
        EXPECT_EQ(spec->Length, 1000) << bad;
    }
}

TEST_F(FunctionsTest, ChannelSums)
{
    call(word(27, 0), 1, 0, 16, 1);
    for (int i = 0; i < 16; ++i)
        spec->Data[i] = 0x80000000u + i; // sums beyond 32 bits
    struct Case {
        int sub;
        int64_t first, last, block;
        int64_t expected;
    };
    const Case cases[] = {
        {.sub = 10, .first = 5, .last = 6, .block = 0, .expected = 0x100000000ll + 11},
        {.sub = 10, .first = 5, .last = 5, .block = 0, .expected = 0x80000005ll}, // one channel
        {.sub = 10, .first = 6, .last = 5, .block = 0, .expected = -1},
        {.sub = 10, .first = -1, .last = 5, .block = 0, .expected = -1},
        {.sub = 10, .first = 0, .last = 16, .block = 0, .expected = -1},
        {.sub = 11,
         .first = 0,
         .last = 1,
         .block = 9,
         .expected = 0x100000001ll}, // single mode: block unused
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.sub << ": " << c.first << ".." << c.last);
        Regs r = call(word(25, c.sub), 1, 0, c.first, c.last, c.block);
        EXPECT_EQ(r.data, c.expected);
    }
    call(word(27, 0), 1, 0, 8, 3);
    for (int b = 0; b < 3; ++b)
        for (int i = 0; i < 8; ++i)
            spec->block(b)[i] = static_cast<uint32_t>(b * 100 + i);
    EXPECT_EQ(call(word(25, 11), 1, 0, 0, 7, 2).data, 200 * 8 + 28);
    EXPECT_EQ(call(word(25, 11), 1, 0, 0, 7, 3).data, -1); // block = SubCount
    EXPECT_EQ(call(word(25, 11), 1, 0, 0, 7, -1).data, -1);
    EXPECT_EQ(call(word(25, 11), 1, 0, 0, 8, 0).data, -1); // beyond the sub-spectrum
}

TEST_F(FunctionsTest, CopiesKeepToTheCallersCapacity)
{
    call(word(27, 0), 1, 0, 8, 1);
    for (int i = 0; i < 8; ++i)
        spec->Data[i] = 10 + i;
    std::vector<uint32_t> out(6, 0xEEEEEEEE);
    Regs r;
    r.ax = word(25, 0);
    r.P = 1;
    r.cx = reinterpret_cast<intptr_t>(out.data());
    r.data = 4; // room for four words
    driver->swi(r.block());
    EXPECT_EQ(out, (std::vector<uint32_t>{10, 11, 12, 13, 0xEEEEEEEE, 0xEEEEEEEE}));
    // Without a capacity nothing is copied.
    std::fill(out.begin(), out.end(), 0);
    r.data = 0;
    r.ax = word(25, 0);
    driver->swi(r.block());
    EXPECT_EQ(out, std::vector<uint32_t>(6, 0));
    // Copy in, then 25.8: copy out and clear.
    std::vector<uint32_t> in = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    r.ax = word(25, 3);
    r.cx = reinterpret_cast<intptr_t>(in.data());
    r.data = 9;
    driver->swi(r.block());
    EXPECT_EQ(spec->Data[7], 8u);
    std::vector<uint32_t> all(8, 0);
    r.ax = word(25, 8);
    r.cx = reinterpret_cast<intptr_t>(all.data());
    r.data = 8;
    driver->swi(r.block());
    EXPECT_EQ(all, (std::vector<uint32_t>{1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(spec->Data[3], 0u);
}

TEST_F(FunctionsTest, ChannelReadAndWriteStayInsideTheBlock)
{
    call(word(27, 0), 1, 0, 8, 1);
    call(word(26, 1), 1, 0, 3, 0xFFFFFFFF);
    EXPECT_EQ(call(word(26, 0), 1, 0, 3).cx, 0xFFFFFFFFll); // unsigned
    for (int64_t ch : {int64_t{-1}, int64_t{8}, int64_t{100000}}) {
        Regs r = call(word(26, 1), 1, 0, ch, 5);
        EXPECT_EQ(call(word(26, 0), 1, 0, ch, 0).cx, 0) << ch;
        EXPECT_EQ(r.ax, word(26, 1));
    }
    EXPECT_EQ(spec->labels()[0], 0u); // nothing written behind the counts
}

TEST_F(FunctionsTest, LabelsAndRoiFigures)
{
    call(word(27, 0), 1, 0, 40, 1);
    call(word(29, 0), 1, 0, 0, 9, 1);   // ROI 1: channels 0..9
    call(word(29, 0), 1, 0, 10, 29, 2); // ROI 2: channels 10..29
    for (int i = 0; i < 10; ++i)
        spec->Data[i] = 100;
    for (int i = 10; i < 30; ++i)
        spec->Data[i] = 20;
    EXPECT_EQ(call(word(50, 0), 1, 0, 1).cx, 1000);
    EXPECT_EQ(call(word(50, 1), 1, 0, 2).cx, 20);
    EXPECT_EQ(call(word(50, 2), 1, 0, 1, 2).cx, 800);
    EXPECT_EQ(call(word(50, 2), 1, 0, 1, 0).cx, 1000);
    EXPECT_EQ(call(word(50, 2), 1, 0, 3, 2).cx, 0);
    EXPECT_EQ(call(word(50, 3), 1, 0, 1, 2).cx, 0); // live time 0
    spec->RealTimeMs = 4000;
    EXPECT_EQ(call(word(50, 4), 1, 0, 1, 2).cx, 200000); // 200 counts per second x 1000
    EXPECT_EQ(call(word(50, 5), 1, 0).cx, 1400);
    // A reversed range writes nothing; ranges are clipped to the spectrum.
    call(word(29, 0), 1, 0, 35, 33, 7);
    EXPECT_EQ(call(word(50, 1), 1, 0, 7).cx, 0);
    call(word(27, 0), 1, 0, 4, 1);
    call(word(29, 0), 1, 0, -10, 2, 9);
    std::vector<uint32_t> labels(spec->Data + 4, spec->Data + 8);
    EXPECT_EQ(labels, (std::vector<uint32_t>{9, 9, 9, 0}));
}

// The core, the windows and procedures keep the addresses the driver gave
// them and read and write through them on their own threads, while the
// driver may resize the spectrum between two of their commands (a serial
// instrument's refresh gives it the instrument's length). Every address
// handed out under an earlier layout stays readable and writable, over its
// own length and over the length asked for right after it; the resize still
// starts the counts and labels of the new layout at zero.
TEST_F(FunctionsTest, AddressesHandedOutStayUsableAcrossResizes)
{
    struct Layout {
        int64_t length, subs;
    };
    const Layout layouts[] = {{1024, 1},   {16384, 1}, {4096, 16},
                              {65536, 64}, {100, 1},   {int64_t{1} << 22, 1},
                              {8, 1},      {2048, 4}};
    struct Handed {
        uint32_t *words;
        int64_t length;
    };
    std::vector<Handed> handed;
    const auto touch = [](uint32_t *p, int64_t n) {
        for (int64_t i : {int64_t{0}, n - 1}) {
            volatile uint32_t *w = p + i;
            *w = 0xA5A5A5A5u;
            ASSERT_EQ(*w, 0xA5A5A5A5u);
        }
    };
    for (const Layout &l : layouts) {
        SCOPED_TRACE(testing::Message() << l.length << " x " << l.subs);
        ASSERT_EQ(call(word(27, 0), 1, 0, l.length, l.subs).cx, l.length);
        const int64_t length = call(word(28, 0), 1, 0).cx;
        const int64_t words = 2 * l.length * l.subs;
        ASSERT_EQ(spec->buffer.size(), static_cast<size_t>(words));
        EXPECT_EQ(std::count(spec->Data, spec->Data + words, 0u), words);
        for (const Handed &h : handed) {
            touch(h.words, h.length);
            touch(h.words, length);
        }
        const auto at = [](const Regs &r) { return reinterpret_cast<uint32_t *>(r.cx); };
        handed.push_back({at(call(word(7, 0), 1, 0)), length});
        handed.push_back({at(call(word(7, 2), 1, 0)), length});
        handed.push_back({at(call(word(8, 0), 1, 0, l.subs - 1)), length});
        handed.push_back({at(call(word(8, 2), 1, 0, l.subs - 1)), length});
    }
}

// The sum of all counts (the fast-channel counts) over every length around
// the eight counts the sum takes a step, with counts of all 32 bits whose sum
// passes 2^32.
TEST_F(FunctionsTest, SumOfAllCountsTakesEveryChannelOnce)
{
    for (int64_t length : {1, 7, 8, 9, 15, 16, 17, 31, 33, 40}) {
        call(word(27, 0), 1, 0, length, 1);
        int64_t want = 0;
        for (int64_t i = 0; i < length; ++i) {
            spec->Data[i] = i % 3 == 0 ? 0xFFFFFFFFu : static_cast<uint32_t>(i + 1);
            want += spec->Data[i];
        }
        EXPECT_EQ(call(word(50, 5), 1, 0).cx, want) << length;
        EXPECT_EQ(call(word(50, 6), 1, 0).cx, want) << length;
        // Every way of adding the processor has, over the same counts.
        for (const int bits : {0, 256, 512})
            EXPECT_EQ(drv::sumOfCounts(spec->Data, static_cast<size_t>(length), bits),
                      static_cast<uint64_t>(want))
                << length << " " << bits;
    }
    // More counts than the vector sums add before a lane could carry, every
    // one of them at the top of the range.
    const std::vector<uint32_t> full((size_t(1) << 20) + 40, 0xFFFFFFFFu);
    for (const size_t length : {size_t(1) << 20, full.size()})
        for (const int bits : {0, 256, 512})
            EXPECT_EQ(drv::sumOfCounts(full.data(), length, bits), uint64_t(0xFFFFFFFFu) * length)
                << length << " " << bits;
}

TEST_F(FunctionsTest, ClearingSubSpectraKeepsTheLabels)
{
    call(word(27, 0), 1, 0, 4, 3);
    std::fill(spec->Data, spec->Data + 24, 5u);
    spec->RealTimeMs = 1234;
    call(word(30, 0), 1, 0);
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(spec->Data[i], 0u) << i;
    for (int i = 12; i < 24; ++i)
        EXPECT_EQ(spec->Data[i], 5u) << i;
    EXPECT_EQ(spec->RealTimeMs, 0);
}

TEST_F(FunctionsTest, TimesCrossTheInterfaceInMicroseconds)
{
    call(word(39, 1), 1, 0, 90500000);
    EXPECT_EQ(spec->RealTimeMs, 90500);
    EXPECT_EQ(call(word(39, 0), 1, 0).cx, 90500000);
    call(word(40, 2), 1, 0, 1999); // the nearest tick
    EXPECT_EQ(call(word(40, 0), 1, 0).cx, 2000);
    call(word(42, 0), 1, 0, 60000000, 0);
    EXPECT_EQ(spec->PresetValue, 60000);
    EXPECT_EQ(driver->port(1)->PresetKind, 1);
    EXPECT_EQ(call(word(45, 0), 1, 0).cx, 60000000);
    Regs r = call(word(46, 0), 1, 0);
    EXPECT_EQ(r.cx, 60000);
    EXPECT_EQ(r.dx, 0);
    call(word(38, 0), 1, 0);
    EXPECT_EQ(spec->PresetValue, 0);
    EXPECT_EQ(call(word(46, 2), 1, 0).cx, 0);
}

// Clearing the labels leaves none, wherever they lie: in the first or last
// label of a block the clear reads at a time, or in the labels behind the
// last whole block.
TEST_F(FunctionsTest, ClearingTheLabelsLeavesNone)
{
    for (const int length : {40, 256, 1000}) {
        call(word(27, 0), 1, 0, length, 1);
        for (const int at : {0, 255, 256, 511, 512, 767, 768, 999}) {
            if (at >= length)
                continue;
            std::fill(spec->Data + length, spec->Data + 2 * length, 0u);
            spec->Data[length + at] = 7;
            spec->Data[at] = 3; // a count, which stays
            call(word(31, 0), 1, 0);
            EXPECT_EQ(std::count(spec->Data + length, spec->Data + 2 * length, 0u), length)
                << length << " " << at;
            EXPECT_EQ(spec->Data[at], 3u) << length << " " << at;
        }
    }
}

// Times and time presets given in microseconds are kept to the nearest
// millisecond tick (halves away from zero), over the whole range.
TEST_F(FunctionsTest, TimesAndTimePresetsKeepTheNearestTick)
{
    struct Case {
        int64_t us, ms;
    };
    const Case cases[] = {
        {587239900, 587240},
        {587239499, 587239},
        {587239500, 587240},
        {499, 0},
        {500, 1},
        {-499, 0},
        {-500, -1},
        {-1500, -2},
        {INT64_MAX, INT64_MAX / 1000 + 1},
        {INT64_MIN, INT64_MIN / 1000 - 1},
    };
    for (const Case &c : cases) {
        call(word(39, 1), 1, 0, c.us);
        EXPECT_EQ(spec->RealTimeMs, c.ms) << c.us;
        call(word(40, 1), 1, 0, c.us);
        EXPECT_EQ(spec->LiveTimeMs, c.ms) << c.us;
        call(word(41, 1), 1, 0, c.us);
        EXPECT_EQ(spec->DeadTimeMs, c.ms) << c.us;
    }
    for (const Case &c : {cases[0], cases[1], cases[2], cases[4]}) {
        call(word(42, 0), 1, 0, c.us, 0);
        EXPECT_EQ(spec->PresetValue, c.ms) << c.us;
        call(word(38, 0), 1, 0);
    }
}

// Times and time presets read back in microseconds over the whole range:
// beyond about 292 years of milliseconds the reading is the end of the range
// of its sign, never a number of the other sign.
TEST_F(FunctionsTest, TimesAndTimePresetsReadBackOverTheWholeRange)
{
    struct Case {
        int64_t us, back;
    };
    const Case cases[] = {
        {587239900, 587240000},
        {int64_t(1e16), int64_t(1e16)},
        {-int64_t(1e16), -int64_t(1e16)},
        {INT64_MAX, INT64_MAX},
        {INT64_MIN, INT64_MIN},
    };
    for (const Case &c : cases) {
        call(word(39, 1), 1, 0, c.us);
        EXPECT_EQ(call(word(39, 0), 1, 0).cx, c.back) << c.us;
        call(word(41, 1), 1, 0, c.us);
        EXPECT_EQ(call(word(41, 0), 1, 0).cx, c.back) << c.us;
    }
    for (const Case &c : {cases[0], cases[1], cases[3]}) {
        call(word(42, 0), 1, 0, c.us, 0);
        EXPECT_EQ(call(word(45, 0), 1, 0).cx, c.back) << c.us;
        call(word(38, 0), 1, 0);
    }
}

TEST_F(FunctionsTest, DriverIdentity)
{
    Regs r = call(word(0, 0), 0, 0);
    EXPECT_EQ(r.bx, 3);
    EXPECT_EQ(r.cx, 30);
    EXPECT_EQ(r.dx, 1);
    r = call(word(6, 0), 2, 0);
    EXPECT_EQ(r.cx, 2);
    EXPECT_EQ(r.dx, 'U');
    EXPECT_EQ(call(word(36, 0), 1, 0).cx, 'M');
    EXPECT_EQ(call(word(35, 0), 1, 0).cx, 'I'); // falls through into 36
    EXPECT_EQ(call(word(37, 0), 1, 0).cx, 1);
    EXPECT_EQ(call(word(253, 0), 1, 0).cx, 1234);
}

TEST_F(FunctionsTest, AuxiliarySpectrum)
{
    EXPECT_EQ(call(word(227, 0), 1, 0, 2).cx, 0);  // owned by port 2
    EXPECT_EQ(call(word(227, 0), 1, 0, 65).cx, 0); // beyond the spectra
    EXPECT_EQ(call(word(227, 0), 1, 0, 10).cx, 10);
    EXPECT_EQ(call(word(227, 2), 1, 0).cx, 10);
    EXPECT_EQ(driver->spectrum(10)->Length, spec->Length);
    EXPECT_EQ(call(word(227, 0), 2, 0, 10).cx, 0); // already taken
    call(word(227, 1), 1, 0);
    EXPECT_EQ(call(word(227, 2), 1, 0).cx, 0);
    EXPECT_EQ(driver->spectrum(10)->Owner, nullptr);
}

// Sizing a spectrum gives it only its counts and labels; the companion
// buffers of the instruments that read whole spectra come zeroed on first
// use, at the spectrum's size, and never for spectra kept on the card.
TEST(SpectrumSizing, CompanionBuffersComeOnFirstUse)
{
    struct Case {
        int64_t channels;
        bool mainOnly;
        size_t companionWords;
    };
    const Case cases[] = {
        {1024, false, 2048}, {1024, true, 0}, {0, false, 0}, {3, false, 6}, {65536, false, 131072}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.channels << (c.mainOnly ? " on card" : ""));
        drv::DrvSpecRecord s;
        ASSERT_TRUE(drv::allocSpecSpace(s, c.channels, c.mainOnly));
        EXPECT_EQ(s.buffer.size(), static_cast<size_t>(2 * c.channels));
        EXPECT_EQ(std::count(s.buffer.begin(), s.buffer.end(), 0u), 2 * c.channels);
        EXPECT_TRUE(s.latest.empty() && s.previous.empty() && s.difference.empty());
        ASSERT_TRUE(drv::ensureCompanions(s));
        for (const auto *v : {&s.latest, &s.previous, &s.difference}) {
            EXPECT_EQ(v->size(), c.companionWords);
            EXPECT_EQ(std::count(v->begin(), v->end(), 0u), static_cast<long>(v->size()));
        }
        // A second call keeps what the buffers hold.
        if (c.companionWords > 0) {
            s.latest[1] = 7;
            ASSERT_TRUE(drv::ensureCompanions(s));
            EXPECT_EQ(s.latest[1], 7u);
        }
        // Sizing again drops them until they are used again, and the new
        // counts start at zero whatever the old ones held.
        std::fill(s.buffer.begin(), s.buffer.end(), 5u);
        ASSERT_TRUE(drv::allocSpecSpace(s, 2 * c.channels, c.mainOnly));
        EXPECT_EQ(std::count(s.buffer.begin(), s.buffer.end(), 0u), 4 * c.channels);
        EXPECT_TRUE(s.latest.empty() && s.previous.empty() && s.difference.empty());
        ASSERT_TRUE(drv::ensureCompanions(s));
        EXPECT_EQ(s.difference.size(), 2 * c.companionWords);
    }
}

// A layout larger than the spectrum's region moves its words to a new region;
// the words handed out before stay where they were, usable, and the new
// layout starts at zero.
TEST(SpectrumSizing, LayoutBeyondTheRegionKeepsTheOldWords)
{
    constexpr int32_t kBeyond = static_cast<int32_t>(drv::SpectrumWords::kRegionChannels) + 1;
    drv::DrvSpecRecord s;
    ASSERT_TRUE(drv::resizeSpectrum(s, 0, 0, 4096));
    uint32_t *before = s.Data;
    ASSERT_TRUE(drv::resizeSpectrum(s, 0, 0, kBeyond));
    EXPECT_EQ(s.buffer.size(), 2 * static_cast<size_t>(kBeyond));
    EXPECT_EQ(s.Data[2 * int64_t{kBeyond} - 1], 0u);
    for (int64_t i : {int64_t{0}, int64_t{8191}}) {
        volatile uint32_t *w = before + i;
        *w = 9;
        EXPECT_EQ(*w, 9u);
    }
    ASSERT_TRUE(drv::resizeSpectrum(s, 0, 0, 16));
    EXPECT_EQ(std::count(s.Data, s.Data + 32, 0u), 32);
}

} // namespace
