// The ".CHN" export: field positions and sizes, rounding of the times, the
// date field, cut texts and the 16-bit channel limit; and the reader that
// takes such a file (or another writer's, without trailer) back.
#include "core/chnfile.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <span>
#include <vector>

#include "base/datetime.h"
#include "base/shortstring.h"
#include "fake_spectra.h"
#include "testsupport/instance.h"

namespace {

QUMA_TEST_ENVIRONMENT(coretest::NoDriverModules);

int32_t i32(const std::vector<uint8_t> &b, size_t at)
{
    int32_t v;
    std::memcpy(&v, &b[at], 4);
    return v;
}

std::string text(const std::vector<uint8_t> &b, size_t at, size_t n)
{
    return std::string(b.begin() + static_cast<long>(at), b.begin() + static_cast<long>(at + n));
}

TEST(Chn, LayoutOfA1024ChannelSpectrum)
{
    std::vector<int32_t> counts(1024);
    for (int i = 0; i < 1024; ++i)
        counts[size_t(i)] = i * 3;
    core::chn::ChnInput in;
    in.counts = counts;
    in.realTime = 10.25;
    in.liveTime = 10.75;
    in.startDateTime = base::encodeDateTime(2024, 3, 5, 14, 7, 9);
    in.energyCoeff[0] = 10;
    in.energyCoeff[1] = 2.5;
    in.xUnit = "keV";
    in.detector = core::chn::detectorText('P');
    in.comment = std::string(80, 'c');
    const auto b = core::chn::chnBytes(in);
    ASSERT_EQ(b.size(), 4640u);
    EXPECT_EQ(i32(b, 0) & 0xFFFF, 0xFFFF);
    EXPECT_EQ(text(b, 6, 2), "09");
    EXPECT_EQ(i32(b, 8), 512); // 512.5 to even
    EXPECT_EQ(i32(b, 12), 538);
    EXPECT_EQ(text(b, 16, 8), "05MAR241");
    EXPECT_EQ(text(b, 24, 4), "1407");
    EXPECT_EQ(b[30] | b[31] << 8, 1024);
    EXPECT_EQ(i32(b, 32 + 4 * 1023), 3069);
    EXPECT_EQ(b[4128], 0x9A);
    EXPECT_EQ(b[4129], 0xFF);
    float f;
    std::memcpy(&f, &b[4128 + 8], 4);
    EXPECT_EQ(f, 2.5f);
    EXPECT_EQ(text(b, 4128 + 28, 4), std::string("keV\0", 4));
    EXPECT_EQ(b[4128 + 256], 4);
    EXPECT_EQ(text(b, 4128 + 257, 4), "Zemx");
    EXPECT_EQ(b[4128 + 320], 63);
    EXPECT_EQ(b[4128 + 320 + 64], 0);
}

TEST(Chn, DatesAndLimits)
{
    std::vector<int32_t> counts(4);
    core::chn::ChnInput in;
    in.counts = counts;
    // The eighth character tells the century: '*' for 19xx, '1' for 20xx (2000 included).
    const struct {
        int year, month, day;
        const char *text;
    } dates[] = {
        {1999, 3, 5, "05MAR99*"}, {2000, 1, 1, "01JAN001"}, {2000, 12, 31, "31DEC001"},
        {2001, 7, 9, "09JUL011"}, {1900, 2, 3, "03FEB00*"},
    };
    for (const auto &d : dates) {
        in.startDateTime = base::encodeDate(d.year, d.month, d.day);
        EXPECT_EQ(text(core::chn::chnBytes(in), 16, 8), d.text) << d.year;
    }
    in.startDateTime = 0;
    EXPECT_EQ(text(core::chn::chnBytes(in), 16, 12), std::string(12, '\0'));
    // Without a detector text of its own the X unit stands in, cut to its field.
    in.xUnit = std::string(300, 'u');
    const auto b = core::chn::chnBytes(in);
    EXPECT_EQ(b.size(), 32u + 16 + 512);
    EXPECT_EQ(b[48 + 256], 63);
    std::vector<int32_t> huge(65536);
    in.counts = huge;
    EXPECT_TRUE(core::chn::chnBytes(in).empty());
    EXPECT_EQ(core::chn::chnFileName("a/b.c/run.spc"), "a/b.c/run.CHN");
    EXPECT_EQ(core::chn::chnFileName("a.b/run"), "a.b/run.CHN");
}

TEST(Chn, ExportWritesTheSpectrumAndRefusesTooManyChannels)
{
    coretest::FakeSpectra fake;
    fake.set(1, {5, 6, 7, 8});
    core::TSpectrumRecord *rec = core::spectrumRecord(1);
    rec->StartDateTime = base::encodeDateTime(2024, 3, 5, 14, 7, 9);
    rec->EnergyCoeff[0] = -2.5;
    rec->EnergyCoeff[1] = 0.25;
    base::putShortString(rec->XUnit, "keV");
    base::putShortString(rec->Comment, "Sample");
    const std::string dir = quma::test::instance().root + "/chn";
    std::filesystem::create_directories(dir);
    SaveDRAVIKSpectrum(1, (dir + "/out.spc").c_str());
    std::ifstream file(dir + "/out.CHN", std::ios::binary);
    const std::vector<uint8_t> b{std::istreambuf_iterator<char>(file), {}};
    ASSERT_EQ(b.size(), 32u + 16 + 512);
    EXPECT_EQ(i32(b, 32 + 12), 8);
    // The save writes the bytes the layout gives for the spectrum as saved.
    const std::vector<int32_t> counts = {5, 6, 7, 8};
    core::chn::ChnInput in;
    in.counts = counts;
    in.realTime = rec->RealTime;
    in.liveTime = rec->LiveTime;
    in.startDateTime = rec->StartDateTime;
    std::copy(rec->EnergyCoeff, rec->EnergyCoeff + 3, in.energyCoeff);
    in.xUnit = "keV";
    in.detector = core::chn::detectorText('P');
    in.comment = "Sample";
    EXPECT_EQ(b, core::chn::chnBytes(in));

    fake.length[1] = 65536;
    SaveDRAVIKSpectrum(1, (dir + "/big.spc").c_str());
    EXPECT_FALSE(std::filesystem::exists(dir + "/big.CHN"));
}

// Files are byte for byte what this writer has always written: fingerprints
// (FNV-1a, 64 bits) of the earlier writer's output for a table of spectra.
TEST(Chn, FilesKeepTheirBytes)
{
    auto fingerprint = [](const std::vector<uint8_t> &bytes) {
        uint64_t h = 0xcbf29ce484222325ull;
        for (const uint8_t c : bytes)
            h = (h ^ c) * 0x100000001b3ull;
        return h;
    };
    std::vector<int32_t> longCounts(65535);
    for (size_t i = 0; i < longCounts.size(); ++i)
        longCounts[i] = static_cast<int32_t>(((i * 2654435761u) >> 20) % 5000) +
                        (i % 4096 == 7 ? 1234567 : 0) - (i % 9999 == 3 ? 70000 : 0);
    const std::vector<int32_t> edges = {0, 1, -1, 255, 256, 65535, 65536, INT32_MAX, INT32_MIN};
    const struct {
        const char *name;
        std::span<const int32_t> counts;
        double start;
        uint64_t fingerprint;
    } cases[] = {
        {"edges", edges, base::encodeDateTime(1999, 12, 31, 23, 59, 58), 0x2fdddde6fc45e8aull},
        {"none", {}, 0, 0x29f7ea926b35be3dull},
        {"long", longCounts, base::encodeDateTime(2024, 3, 5, 14, 7, 9), 0x9fa770c479e242d1ull},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        core::chn::ChnInput in;
        in.counts = c.counts;
        in.realTime = 100.25;
        in.liveTime = 99.5;
        in.startDateTime = c.start;
        in.energyCoeff[0] = -2.5;
        in.energyCoeff[1] = 0.25;
        in.energyCoeff[2] = 1e-7;
        in.xUnit = "keV";
        in.detector = core::chn::detectorText('P');
        in.comment = "Sample";
        const auto b = core::chn::chnBytes(in);
        ASSERT_EQ(b.size(), 32 + 4 * c.counts.size() + 512);
        EXPECT_EQ(fingerprint(b), c.fingerprint);
        // Appended to what a buffer holds, the same bytes follow it.
        std::vector<uint8_t> out = {1, 2, 3};
        ASSERT_TRUE(core::chn::appendChnBytes(in, out));
        EXPECT_TRUE(std::equal(b.begin(), b.end(), out.begin() + 3, out.end()));
    }
}

// What the writer writes reads back: counts, times to the 20 ms the file
// keeps, the start to the second, the calibration as 32-bit floats. Bytes
// that are no such file, or are cut, name their reason and give no counts.
TEST(Chn, ReaderTakesBackWhatTheWriterWrites)
{
    const std::vector<int32_t> counts = {0, 1, -1, 65536, INT32_MAX, INT32_MIN, 42};
    core::chn::ChnInput in;
    in.counts = counts;
    in.realTime = 100.25;
    in.liveTime = 99.5;
    in.startDateTime = base::encodeDateTime(2024, 3, 5, 14, 7, 9);
    in.energyCoeff[0] = -2.5;
    in.energyCoeff[1] = 0.25;
    in.energyCoeff[2] = 1e-7;
    const auto b = core::chn::chnBytes(in);
    const core::chn::ChnFile f = core::chn::parseChn(b);
    ASSERT_EQ(f.reason, "");
    EXPECT_EQ(f.counts, counts);
    EXPECT_DOUBLE_EQ(f.realTime, 100.24); // 5012 steps of 20 ms (half to even)
    EXPECT_DOUBLE_EQ(f.liveTime, 99.5);
    EXPECT_NEAR(f.startDateTime, in.startDateTime, 1e-9);
    EXPECT_DOUBLE_EQ(f.energyCoeff[0], -2.5);
    EXPECT_DOUBLE_EQ(f.energyCoeff[1], 0.25);
    EXPECT_FLOAT_EQ(static_cast<float>(f.energyCoeff[2]), 1e-7f);

    // A file of another writer that ends after its counts, without a date.
    std::vector<uint8_t> bare(b.begin(), b.begin() + 32 + 4 * 7);
    std::fill(bare.begin() + 16, bare.begin() + 28, uint8_t(0));
    const core::chn::ChnFile g = core::chn::parseChn(bare);
    ASSERT_EQ(g.reason, "");
    EXPECT_EQ(g.counts, counts);
    EXPECT_EQ(g.startDateTime, 0);
    EXPECT_EQ(g.energyCoeff[1], 0);

    // Each cut and each size the header does not describe says why.
    const size_t trailer = 32 + 4 * 7;
    const struct {
        const char *what;
        std::vector<uint8_t> bytes;
        const char *reason;
    } refused[] = {
        {"empty", {}, "no channel file header"},
        {"text", std::vector<uint8_t>(b.size(), uint8_t('1')), "no channel file header"},
        {"cut inside the header", std::vector<uint8_t>(b.begin(), b.begin() + 20),
         "the file ends inside its 32 bytes header (it has 20 bytes): it is cut short"},
        {"cut inside the counts", std::vector<uint8_t>(b.begin(), b.begin() + 32 + 4 * 6 + 3),
         "the file holds fewer counts than its header names: its header names 7 channels (60 "
         "bytes with the counts, 572 bytes with the trailer); the file has 59 bytes"},
        {"cut inside the calibration", std::vector<uint8_t>(b.begin(), b.begin() + trailer + 4 + 6),
         "the file ends inside its trailer (calibration and descriptions)"},
        {"cut inside the descriptions", std::vector<uint8_t>(b.begin(), b.end() - 1),
         "the file ends inside its trailer"},
        {"a byte more",
         [&] {
             auto more = b;
             more.push_back(0);
             return more;
         }(),
         "the file is larger than its header says: its header names 7 channels"},
        {"no channels",
         [&] {
             auto z = b;
             z[30] = z[31] = 0;
             return z;
         }(),
         "its header names no channels"},
    };
    for (const auto &r : refused) {
        SCOPED_TRACE(r.what);
        const core::chn::ChnFile e = core::chn::parseChn(r.bytes);
        EXPECT_EQ(e.reason.rfind(r.reason, 0), 0u) << e.reason;
        EXPECT_TRUE(e.counts.empty());
    }
}

// Headers as other writers write them: the month's name in any letter case
// ("Mar", "mar"), a start channel other than 0 (the counts belong from there
// on), an empty date; a date that is none, or channels beyond the last one a
// spectrum may have, are refused with the reason.
TEST(Chn, HeadersOfOtherWritersAreReadAsTheyStand)
{
    // Header (32 bytes) and counts, without trailer.
    auto file = [](const char *date, const char *time, const char *seconds, int start,
                   const std::vector<int32_t> &counts) {
        std::vector<uint8_t> b(32 + 4 * counts.size(), 0);
        b[0] = b[1] = 0xFF;
        b[2] = b[4] = 1;
        std::memcpy(&b[6], seconds, 2);
        const int32_t real = 500, live = 450; // 10 s and 9 s in steps of 20 ms
        std::memcpy(&b[8], &real, 4);
        std::memcpy(&b[12], &live, 4);
        std::memcpy(&b[16], date, std::strlen(date));
        std::memcpy(&b[24], time, std::strlen(time));
        b[28] = uint8_t(start & 0xFF);
        b[29] = uint8_t((start >> 8) & 0xFF);
        b[30] = uint8_t(counts.size() & 0xFF);
        b[31] = uint8_t(counts.size() >> 8);
        std::memcpy(&b[32], counts.data(), 4 * counts.size());
        return b;
    };
    const std::vector<int32_t> counts = {7, 0, 9, 11};
    const double march17 = base::encodeDateTime(2025, 3, 17, 9, 30, 12);
    const struct {
        const char *what;
        const char *date, *time;
        int start;
        double started;      // 0: none
        const char *refused; // the reason's start, nullptr when read
    } cases[] = {
        {"upper case", "17MAR251", "0930", 0, march17, nullptr},
        {"month as most writers spell it", "17Mar251", "0930", 0, march17, nullptr},
        {"lower case", "17mar251", "0930", 0, march17, nullptr},
        {"a start channel", "17Mar251", "0930", 100, march17, nullptr},
        {"no date", "        ", "    ", 0, 0, nullptr},
        {"a date that is none", "17Xyz251", "0930", 0, 0,
         "its header's start \"17Xyz2510930\" is no date"},
        {"channels beyond the last", "17Mar251", "0930", 65533, 0,
         "its header names the start channel 65533 for 4 channels"},
        {"the last start channel", "17Mar251", "0930", 0xFFFF, 0,
         "its header names the start channel 65535 for 4 channels"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const core::chn::ChnFile f = core::chn::parseChn(file(c.date, c.time, "12", c.start, counts));
        if (c.refused) {
            EXPECT_EQ(f.reason.rfind(c.refused, 0), 0u) << f.reason;
            EXPECT_TRUE(f.counts.empty());
            continue;
        }
        ASSERT_EQ(f.reason, "");
        ASSERT_EQ(f.counts.size(), size_t(c.start) + counts.size());
        EXPECT_TRUE(std::all_of(f.counts.begin(), f.counts.begin() + c.start,
                                [](int32_t n) { return n == 0; }));
        EXPECT_EQ(std::vector<int32_t>(f.counts.begin() + c.start, f.counts.end()), counts);
        EXPECT_NEAR(f.startDateTime, c.started, 1e-9);
        EXPECT_DOUBLE_EQ(f.realTime, 10);
        EXPECT_DOUBLE_EQ(f.liveTime, 9);
    }
}

} // namespace
