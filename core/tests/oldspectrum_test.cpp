// The older binary spectrum file: channel count limits, ROI marks, BCD
// times, units and a parameter block that does not convert.
#include "core/oldspectrum.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <vector>

#include "base/datetime.h"
#include "base/shortstring.h"
#include "fake_spectra.h"
#include "testsupport/instance.h"

namespace {

QUMA_TEST_ENVIRONMENT(coretest::NoDriverModules);

void put32(std::vector<uint8_t> &b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + size_t(i)] = static_cast<uint8_t>(v >> (8 * i));
}

// A file of n channels with the given words, optionally with a parameter block.
std::vector<uint8_t> oldFile(int n, const std::vector<uint32_t> &words, bool block = false,
                             uint8_t startYear = 0x24)
{
    std::vector<uint8_t> b(512 + 4 * size_t(n));
    b[266] = static_cast<uint8_t>(n);
    b[267] = static_cast<uint8_t>(n >> 8);
    for (size_t i = 0; i < words.size(); ++i)
        put32(b, 512 + 4 * i, words[i]);
    if (block) {
        const std::string key = "OstrovaParameter";
        b.insert(b.end(), key.begin(), key.end());
        std::vector<uint8_t> p(284);
        const uint8_t start[] = {0x30, 0x12, 0, 0x45, startYear, 0, 0x05, 0x03};
        const uint8_t stop[] = {0x31, 0x12, 0, 0x00, 0x71, 0, 0x31, 0x12};
        std::memcpy(&p[4], start, 8);
        std::memcpy(&p[12], stop, 8);
        put32(p, 42, 1000);
        put32(p, 46, 900);
        put32(p, 50, 100);
        const float c1 = 2.5f;
        std::memcpy(&p[94], &c1, 4);
        std::memcpy(&p[160], "keVxyz", 6); // five characters at most
        std::memcpy(&p[175], "cts", 3);
        std::memcpy(&p[180], "comment", 7);
        p[282] = 10;
        b.insert(b.end(), p.begin(), p.end());
    }
    return b;
}

TEST(OldFile, ChannelCountsOutsideTheRangeAnswer2)
{
    for (int n : {3, 20000, 0})
        EXPECT_EQ(core::old::parseOld(oldFile(n % 65536, {})).result, 2) << n;
    EXPECT_EQ(core::old::parseOld(std::vector<uint8_t>(100)).result, 2);
}

TEST(OldFile, MarksBecomeRoisAndCountsKeepTheirLow24Bits)
{
    const auto s = core::old::parseOld(
        oldFile(6, {0x00000001, 0x05000002, 0x05FFFFFF, 0x00000004, 0x07000000, 0x07000000}));
    ASSERT_EQ(s.result, 0);
    EXPECT_EQ(s.counts, (std::vector<int32_t>{1, 2, 0xFFFFFF, 4, 0, 0}));
    ASSERT_EQ(s.rois.size(), 2u);
    EXPECT_EQ(s.rois[0].left, 1);
    EXPECT_EQ(s.rois[0].right, 3);
    EXPECT_EQ(s.rois[1].left, 4);
    EXPECT_EQ(s.rois[1].right, 5); // still open at the end: N - 1
    // A file cut inside the channels keeps what it holds.
    auto cut = oldFile(6, {1, 2, 3});
    cut.resize(512 + 9);
    EXPECT_EQ(core::old::parseOld(cut).counts, (std::vector<int32_t>{1, 2}));
}

// Times in ticks of the file's own rate are kept to the nearest millisecond.
TEST(OldFile, TimesAreKeptToTheNearestMillisecond)
{
    struct Case {
        uint32_t ticks;
        uint16_t perSecond;
        double seconds;
    };
    const Case cases[] = {
        {4110679, 7000, 587.24}, {1999, 1000, 1.999}, {19996, 10000, 2.0}, {1, 3, 0.333}};
    for (const Case &c : cases) {
        auto file = oldFile(4, {}, true);
        const size_t block = 512 + 4 * 4 + 16;
        for (const size_t at : {42, 46, 50})
            put32(file, block + at, c.ticks);
        file[block + 282] = static_cast<uint8_t>(c.perSecond);
        file[block + 283] = static_cast<uint8_t>(c.perSecond >> 8);
        const auto s = core::old::parseOld(file);
        ASSERT_TRUE(s.parameters) << c.ticks;
        EXPECT_DOUBLE_EQ(s.parameters->realTime, c.seconds) << c.ticks;
        EXPECT_DOUBLE_EQ(s.parameters->liveTime, c.seconds) << c.ticks;
        EXPECT_DOUBLE_EQ(s.parameters->deadTime, c.seconds) << c.ticks;
    }
}

TEST(OldFile, ParameterBlock)
{
    const auto s = core::old::parseOld(oldFile(4, {}, true, 0x70));
    ASSERT_EQ(s.result, 0);
    ASSERT_TRUE(s.parameters);
    const auto &p = *s.parameters;
    EXPECT_EQ(base::dateTimeToStr(p.start), "05.03.2070 12:30:45");
    EXPECT_EQ(base::dateTimeToStr(p.stop), "31.12.1971 12:31:00");
    EXPECT_EQ(p.realTime, 100);
    EXPECT_EQ(p.liveTime, 90);
    EXPECT_EQ(p.deadTime, 10);
    EXPECT_EQ(p.energyCoeff[1], 2.5);
    EXPECT_EQ(p.xUnit, "keVxy");
    EXPECT_EQ(p.yUnit, "cts");
    EXPECT_EQ(p.comment, "comment");
    // Month 0x13 and a nibble above 9 do not convert.
    auto bad = oldFile(4, {}, true);
    bad[512 + 16 + 16 + 11] = 0x13;
    EXPECT_EQ(core::old::parseOld(bad).result, -1);
    EXPECT_EQ(core::old::bcd(0x1A), std::nullopt);
    // A block cut short does not convert either.
    auto shortBlock = oldFile(4, {}, true);
    shortBlock.resize(shortBlock.size() - 1);
    EXPECT_EQ(core::old::parseOld(shortBlock).result, -1);
}

TEST(OldFile, LoadIntoASpectrum)
{
    coretest::FakeSpectra fake;
    const std::string path = quma::test::instance().root + "/old.dat";
    {
        const auto bytes = oldFile(4, {0x7, 0x05000008, 0x05000009, 0xA}, true);
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char *>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
    }
    ASSERT_EQ(LoadQUMASpectrum(1, path.c_str()), 0);
    EXPECT_EQ(fake.get(1), (std::vector<int32_t>{7, 8, 9, 10}));
    const core::TSpectrumRecord *rec = core::spectrumRecord(1);
    EXPECT_EQ(rec->ROI[0].Left, 1);
    EXPECT_EQ(rec->ROI[0].Right, 3);
    EXPECT_EQ(base::getShortString(rec->XUnit), "keVxy");
    EXPECT_EQ(rec->EnergyCoeff[1], 2.5);
    EXPECT_EQ(LoadQUMASpectrum(65, path.c_str()), -1);
    EXPECT_EQ(LoadQUMASpectrum(1, (path + ".missing").c_str()), -1);
}

} // namespace
