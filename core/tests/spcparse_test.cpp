// The ".spc" text of core/spc: the writer's byte-exact blocks and header
// lines, and the reader's rules for headers, counts, blocks and damage.
#include "core/fuzz/countlines_check.h"
#include "core/spc/countlines.h"
#include "core/spc/format.h"
#include "core/spc/parse.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <random>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

#include "base/datetime.h"
#include "base/numtext.h"
#include "base/shortstring.h"
#include "fake_spectra.h"

namespace {

QUMA_TEST_ENVIRONMENT(coretest::NoDriverModules);

using core::spc::SpcBlock;

TEST(SpcFormat, CountsRunEightToALineAndEndBehindTheLastValue)
{
    auto rec = std::make_unique<core::TSpectrumRecord>();
    std::vector<int32_t> counts(1001, 7);
    SpcBlock b;
    b.rec = rec.get();
    b.counts = [&](int32_t) { return counts.data(); };
    std::string out;

    b.length = 1000;
    core::spc::formatCounts(b, out);
    EXPECT_EQ(out.size(), 125u * std::string("7,7,7,7,7,7,7,7\r\n").size());
    EXPECT_EQ(out.substr(out.size() - 17), "7,7,7,7,7,7,7,7\r\n");

    out.clear();
    b.length = 1001;
    core::spc::formatCounts(b, out);
    EXPECT_EQ(out.substr(out.size() - 4), "\r\n7,");

    // Three sub-spectra of ten channels: the line count runs on across them.
    std::vector<int32_t> subs[3];
    for (int s = 0; s < 3; ++s)
        for (int c = 0; c < 10; ++c)
            subs[s].push_back(s * 100 + c);
    b.length = 10;
    b.first = 0;
    b.last = 2;
    b.counts = [&](int32_t s) { return subs[s].data(); };
    out.clear();
    core::spc::formatCounts(b, out);
    EXPECT_EQ(out, "0,1,2,3,4,5,6,7\r\n8,9,100,101,102,103,104,105\r\n"
                   "106,107,108,109,200,201,202,203\r\n204,205,206,207,208,209,");
}

// Every count is written in full, at each change of its number of digits
// and with a sign, in whole lines as in the line left over at the end.
TEST(SpcFormat, CountsKeepEveryDigitAndSign)
{
    auto rec = std::make_unique<core::TSpectrumRecord>();
    const std::vector<int32_t> counts = {
        0,     9,     10, 99,    100,   999,   1000,       9999,
        10000, 99999, -1, -9999, 12345, 54321, 2147483647, -2147483647 - 1,
        7};
    std::string expected;
    for (size_t i = 0; i < counts.size(); ++i)
        expected += std::to_string(counts[i]) + ((i + 1) % 8 == 0 ? "\r\n" : ",");
    SpcBlock b;
    b.rec = rec.get();
    b.length = static_cast<int32_t>(counts.size());
    b.counts = [&](int32_t) { return counts.data(); };
    std::string out;
    core::spc::formatCounts(b, out);
    EXPECT_EQ(out, expected);
}

TEST(SpcFormat, HeaderLinesHaveTheirFixedColumns)
{
    auto rec = std::make_unique<core::TSpectrumRecord>();
    rec->EnergyCoeff[1] = 2.5;
    rec->EnergyCoeff[0] = 10;
    rec->CalibChannel[9] = 1;
    rec->CalibEnergy[9] = 2;
    rec->ROI[2].Left = 10;
    rec->ROI[2].Right = 20;
    rec->ROI[2].Colour = 0xFF00;
    rec->ROI[2].Marked = 1;
    base::putShortString(rec->ROI[2].Text, "PEAK");
    rec->ROI[128].Left = 1;
    rec->ROI[128].Right = 2;
    rec->ROI[128].Colour = INT32_MIN;
    rec->EfficiencyEnergy[0] = 100;
    rec->EfficiencyValue[0] = 0.5;
    SpcBlock b;
    b.rec = rec.get();
    b.now = base::encodeDateTime(2024, 3, 5, 6, 7, 8);
    const std::string h = core::spc::formatHeader(b);
    for (const char *line : {
             "CalibCoeff            : a=0.0000000000E+000 b=0.0000000000E+000 "
             "c=2.5000000000E+000 d=1.0000000000E+001\r\n",
             "CalibPoint10           : 1.0000 2.0000\r\n",
             "EffCoeff               : 1.0000000000E+002 5.0000000000E-001\r\n",
             "ROI 02                :     10    20      FF00 H  PEAK\r\n",
             "ROI 128               :      1     2  80000000    \r\n",
             "StartTime             : 05.03.2024 06:07:08\r\n",
         })
        EXPECT_NE(h.find(line), std::string::npos) << line;
}

// The time lines and the FastChannel line write their values as the fixed
// conversion does: whole thousandths (units) as they come from the driver's
// milliseconds (sums of counts) up to and beyond 2^43 of them, values between
// thousandths and halves of them, negatives, zeros of either sign, and
// values that are no number; then random values of each kind.
TEST(SpcFormat, TimesAndTheFastChannelAreWrittenAsTheFixedConversion)
{
    auto rec = std::make_unique<core::TSpectrumRecord>();
    SpcBlock b;
    b.rec = rec.get();
    std::vector<double> values = {0.0,
                                  -0.0,
                                  0.001,
                                  0.0005,
                                  0.0015,
                                  100.5,
                                  99.25,
                                  1.0 / 3,
                                  0.1,
                                  123456.789,
                                  8796093022.207,
                                  8796093022.208,
                                  8796093022.2085,
                                  1e13,
                                  4503599627370495.0,
                                  9007199254740993.0,
                                  1e300,
                                  -1.5,
                                  -0.0004,
                                  std::numeric_limits<double>::denorm_min(),
                                  std::numeric_limits<double>::infinity(),
                                  std::numeric_limits<double>::quiet_NaN()};
    std::mt19937_64 random(7);
    for (int k = 0; k < 2000; ++k) {
        values.push_back(static_cast<double>(random() % 100000000000) / 1000);
        values.push_back(static_cast<double>(random() % (uint64_t(1) << 53)));
        values.push_back(std::ldexp(static_cast<double>(random() >> 11), int(random() % 80) - 60));
    }
    auto line = [](const std::string &h, const std::string &key) {
        const size_t at = h.find(key);
        return at == std::string::npos ? std::string("(none)")
                                       : h.substr(at, h.find("\r\n", at) - at);
    };
    for (const double v : values) {
        rec->RealTime = v;
        rec->LiveTime = v / 2;
        b.fastChannel = v;
        const std::string h = core::spc::formatHeader(b);
        ASSERT_EQ(line(h, "RealTime "), "RealTime              : " + base::formatFixed(v, 3)) << v;
        ASSERT_EQ(line(h, "LiveTime "), "LiveTime              : " + base::formatFixed(v / 2, 3))
            << v;
        ASSERT_EQ(line(h, "FastChannel "),
                  v > 0 ? "FastChannel           : " + base::formatFixed(v, 0) : "(none)")
            << v;
    }
}

// The start and stop lines carry the date and time as the general pattern
// reader writes them, at the ends of the range of dates, before 1900, on
// either side of midnight, and for times that hold no date.
TEST(SpcFormat, TimeLinesMatchTheDatePattern)
{
    auto rec = std::make_unique<core::TSpectrumRecord>();
    SpcBlock b;
    b.rec = rec.get();
    const double cases[] = {
        base::encodeDateTime(2024, 3, 5, 6, 7, 8),
        base::encodeDateTime(1, 1, 1, 0, 0, 0),
        base::encodeDateTime(9999, 12, 31, 23, 59, 59),
        base::encodeDateTime(1899, 12, 29, 6, 0, 0),
        -1.25,
        45000.999999999,   // rounds to the next day's midnight
        45000.9999,        // 23:59:51.360: the milliseconds are not shown
        3e6,               // beyond 9999: no date
        -1e7,
        std::nan(""),
    };
    for (const double when : cases) {
        rec->StartDateTime = when;
        rec->StopDateTime = when;
        const std::string h = core::spc::formatHeader(b);
        const std::string text = base::formatDateTime("dd.mm.yyyy hh:nn:ss", when);
        EXPECT_NE(h.find("StartTime             : " + text + "\r\n"), std::string::npos)
            << when << ": " << h;
        EXPECT_NE(h.find("StopTime              : " + text + "\r\n"), std::string::npos)
            << when;
    }
}

// A start or stop time of 0 is written as the clock's time, asked once for
// the block; a header whose times are both set does not ask it.
TEST(SpcFormat, AZeroTimeTakesTheClock)
{
    static int asked = 0;
    asked = 0;
    auto rec = std::make_unique<core::TSpectrumRecord>();
    SpcBlock b;
    b.rec = rec.get();
    b.now = base::encodeDateTime(2001, 1, 1, 0, 0, 0);
    b.clock = [] {
        ++asked;
        return base::encodeDateTime(2024, 3, 5, 6, 7, 8);
    };
    rec->StopDateTime = base::encodeDateTime(2024, 3, 5, 7, 0, 0);
    std::string h = core::spc::formatHeader(b);
    EXPECT_EQ(asked, 1);
    EXPECT_NE(h.find("StartTime             : 05.03.2024 06:07:08\r\n"), std::string::npos) << h;
    EXPECT_NE(h.find("StopTime              : 05.03.2024 07:00:00\r\n"), std::string::npos) << h;

    rec->StartDateTime = base::encodeDateTime(2024, 3, 5, 6, 30, 0);
    h = core::spc::formatHeader(b);
    EXPECT_EQ(asked, 1);
    EXPECT_NE(h.find("StartTime             : 05.03.2024 06:30:00\r\n"), std::string::npos) << h;
}

// The time lines follow every change from one header to the next: start and
// stop the same or not, swapped, back to earlier values, a second apart, and
// times whose texts agree to the second.
TEST(SpcFormat, TimeLinesFollowEachChange)
{
    auto rec = std::make_unique<core::TSpectrumRecord>();
    SpcBlock b;
    b.rec = rec.get();
    const double a = base::encodeDateTime(2024, 3, 5, 6, 7, 8);
    const double c = base::encodeDateTime(1999, 12, 31, 23, 59, 59);
    const double d = base::encodeDateTime(2031, 7, 1, 12, 0, 1);
    const double aLater = a + 0.25 / 86400; // the same second's text
    const double next = a + 1.0 / 86400, before = a - 1.0 / 86400;
    const double pairs[][2] = {{a, a},    {a, c},         {c, a},      {d, c},      {a, d},
                               {c, c},    {a, a},         {aLater, a}, {d, aLater}, {a, next},
                               {next, a}, {before, next}, {a, before}, {c, d},      {a, c}};
    const auto text = [](double t) { return base::formatDateTime("dd.mm.yyyy hh:nn:ss", t); };
    for (size_t i = 0; i < std::size(pairs); ++i) {
        rec->StartDateTime = pairs[i][0];
        rec->StopDateTime = pairs[i][1];
        const std::string h = core::spc::formatHeader(b);
        EXPECT_NE(h.find("StartTime             : " + text(pairs[i][0]) +
                         "\r\nStopTime              : " + text(pairs[i][1]) + "\r\n"),
                  std::string::npos)
            << "pair " << i << ": " << h;
    }
}

// The coefficient texts follow every change of the calibrations from one
// header to the next, also back to earlier values and between the two lines.
TEST(SpcFormat, CoefficientLinesFollowEachChange)
{
    auto rec = std::make_unique<core::TSpectrumRecord>();
    SpcBlock b;
    b.rec = rec.get();
    auto expected = [](const double c[6]) {
        return "a=" + base::formatExp(c[3], 10) + " b=" + base::formatExp(c[2], 10) +
               " c=" + base::formatExp(c[1], 10) + " d=" + base::formatExp(c[0], 10) + "\r\n";
    };
    const double sets[][4] = {{2, 0.5, 0, 0}, {2, 0.5, 1e-7, 0}, {0, 0, 0, 0},
                              {2, 0.5, 0, 0}, {-0.0, 0, 0, 0},   {3, 0.25, 0, 0}};
    for (size_t i = 0; i < std::size(sets); ++i) {
        std::copy(std::begin(sets[i]), std::end(sets[i]), rec->EnergyCoeff);
        // The width line takes the set before this one (the first: the last).
        const auto &other = sets[(i + std::size(sets) - 1) % std::size(sets)];
        std::copy(std::begin(other), std::end(other), rec->FWHMCoeff);
        const std::string h = core::spc::formatHeader(b);
        EXPECT_NE(h.find("CalibCoeff            : " + expected(rec->EnergyCoeff)),
                  std::string::npos)
            << "set " << i << ": " << h;
        EXPECT_NE(h.find("FWHMCCoeff            : " + expected(rec->FWHMCoeff)),
                  std::string::npos)
            << "set " << i << ": " << h;
    }
}

// --- Reading ---------------------------------------------------------------------

core::spc::SpcContent parse(const std::string &text, int32_t currentLength = 4)
{
    std::istringstream in(text);
    auto start = std::make_unique<core::TSpectrumRecord>();
    core::spc::SpcContext ctx{.currentLength = currentLength,
                              .maxLength = 65536,
                              .fileSize = text.size(),
                              .now = [] { return 1.0; },
                              .fileBaseName = "f.spc",
                              .accept = {},
                              .countsTo = {}};
    return core::spc::parseSpc(in, *start, ctx);
}

// Numbers of the header (here the coefficients, which are stored as read)
// come out bit for bit as the general number reader reads them, whatever
// their form: the writer's, more digits than a double holds, powers of ten
// beyond the exact ones, the smallest and largest values, signs, zeros and
// texts that are no number (0).
TEST(SpcRead, HeaderNumbersReadAsTheGeneralReaderReadsThem)
{
    const char *const texts[] = {"5.0000000000E-001",
                                 "2.0000000000E+000",
                                 "0.0000000000E+000",
                                 "-0.0000000000E+000",
                                 "1.2345678901E+022",
                                 "1.2345678901E-022",
                                 "100.500",
                                 "0.1",
                                 "0.30000000000000004",
                                 "9007199254740992",
                                 "9007199254740993",
                                 "123456789012345678",
                                 "1234567890123456789",
                                 "123456789012345.678",
                                 "1e22",
                                 "1e23",
                                 "1e-22",
                                 "1e-23",
                                 "4.9406564584124654E-324",
                                 "2.2250738585072014E-308",
                                 "1.7976931348623157E+308",
                                 "1E+309",
                                 "+7.5",
                                 "-.5",
                                 "5.",
                                 "1e",
                                 ".",
                                 "$FF",
                                 "e5",
                                 "1.5E+0000001",
                                 "1.5E+1234567",
                                 "0000000000000000000001.25",
                                 "3.3",
                                 "2.675",
                                 "1.005",
                                 "8.0000000001E-003"};
    for (const char *t : texts) {
        SCOPED_TRACE(t);
        const auto c =
            parse(std::string("CalibCoeff            : a=") + t + " b=0 c=0 d=0\r\n1,\r\n");
        double expected = 0;
        if (!base::parseDouble(t, expected))
            expected = 0;
        const double got = c.record->EnergyCoeff[3];
        EXPECT_EQ(std::memcmp(&got, &expected, sizeof got), 0) << got << " " << expected;
    }
}

TEST(SpcRead, HeaderLinesOfEveryKind)
{
    const auto c = parse("SpectrumName          : Mixed Case\r\n"
                         "Length                : 4\r\n"
                         "Comment               : " +
                         std::string(300, 'x') +
                         "\r\n"
                         "CalibPoint50           : 1.5 2.5\r\n"
                         "CalibPoint0           : 3 4\r\n"
                         "CalibCoeff            : a=1 b=2 c=3\r\n"
                         "RealTime              : 12,5\r\n"
                         "LiveTime\r\n"
                         "FWHMCCoeff            : a=B=2 c=3 d=4 a=9\r\n"
                         "ROI 05                :      1     3        FF    HOT SPOT\r\n"
                         "roi 06                :      2     3       0FF H  x\r\n"
                         "ROI 200               :      2     3       0FF H  x\r\n"
                         "EffCoeff               : 1 2 3\r\n"
                         "SpectrumText          : 7 two words\r\n"
                         "1,2,3,4\r\n");
    ASSERT_EQ(c.result, 0);
    const core::TSpectrumRecord &r = *c.record;
    EXPECT_EQ(base::getShortString(r.SpectrumName), "Mixed Case");
    EXPECT_EQ(base::getShortString(r.Comment), std::string(80, 'x'));
    EXPECT_EQ(r.CalibChannel[49], 1.5);
    EXPECT_EQ(r.CalibEnergy[49], 2.5);
    EXPECT_EQ(r.CalibChannel[0], 0);
    // Three coefficients: quadratic, linear, constant.
    EXPECT_EQ(r.EnergyCoeff[3], 0);
    EXPECT_EQ(r.EnergyCoeff[2], 1);
    EXPECT_EQ(r.EnergyCoeff[1], 2);
    EXPECT_EQ(r.EnergyCoeff[0], 3);
    EXPECT_EQ(r.RealTime, 12.5);
    // A keyword without its colon and value: no time.
    EXPECT_EQ(r.LiveTime, 0);
    // Each tag where it first appears, a tag inside another's value too.
    EXPECT_EQ(r.FWHMCoeff[3], 0);
    EXPECT_EQ(r.FWHMCoeff[2], 2);
    EXPECT_EQ(r.FWHMCoeff[1], 3);
    EXPECT_EQ(r.FWHMCoeff[0], 4);
    // A blank marker and a text that begins with "H": unmarked, full text.
    EXPECT_EQ(r.ROI[5].Marked, 0);
    EXPECT_EQ(r.ROI[5].Colour, 0xFF);
    EXPECT_EQ(base::getShortString(r.ROI[5].Text), "HOT SPOT");
    EXPECT_EQ(r.ROI[6].Marked, 1);
    EXPECT_EQ(base::getShortString(r.ROI[6].Text), "X");
    // A lone efficiency value ends the line.
    EXPECT_EQ(r.EfficiencyEnergy[0], 1);
    EXPECT_EQ(r.EfficiencyValue[0], 2);
    EXPECT_EQ(r.EfficiencyEnergy[1], 3);
    EXPECT_EQ(r.SpecTextWindow, 7);
    EXPECT_EQ(base::getShortString(r.SpecText), "two words");
    ASSERT_EQ(c.runs.size(), 1u);
    EXPECT_EQ(c.runs[0].values, (std::vector<int32_t>{1, 2, 3, 4}));
}

// Keywords match in any letter case; only ASCII letters change case (ROI
// texts are kept in upper case), every other byte stays as it is: the
// neighbours of the letters, and UTF-8 sequences at every place of a run of
// eight bytes.
TEST(SpcRead, HeaderKeywordsInAnyCaseAndTextsByteForByte)
{
    const std::string utf8 = "\xC3\xA9\xE2\x82\xAC";
    const auto c = parse("sPECTRUMnAME          : ab" + utf8 + "@[`{z\r\n"
                         "length                : 9\r\n"
                         "liveTIME              : 7.5\r\n"
                         "Calibcoeff            : a=1 b=2 c=3 d=4\r\n"
                         "rOi 3                 :      0     1        ff h  x@[`{" +
                         utf8 + "az\r\n"
                         "Lengthy               : 2\r\n"
                         "1,2\r\n");
    ASSERT_EQ(c.result, 0);
    const core::TSpectrumRecord &r = *c.record;
    EXPECT_EQ(base::getShortString(r.SpectrumName), "ab" + utf8 + "@[`{z");
    EXPECT_EQ(r.LiveTime, 7.5);
    EXPECT_EQ(r.EnergyCoeff[3], 1);
    EXPECT_EQ(r.EnergyCoeff[0], 4);
    EXPECT_EQ(r.ROI[3].Colour, 0xFF);
    EXPECT_EQ(r.ROI[3].Marked, 1);
    EXPECT_EQ(base::getShortString(r.ROI[3].Text), "X@[`{" + utf8 + "AZ");
    // "Lengthy" begins with a keyword: it is read as one.
    EXPECT_EQ(c.length, 2);
}

TEST(SpcRead, ResultsOfFilesThatCannotBeTaken)
{
    struct Case {
        const char *name;
        std::string text;
        int32_t result;
    };
    const Case cases[] = {
        {"header only", "SpectrumName          : a\r\nLength                : 4\r\n", 2},
        {"too long", "Length                : 70000\r\n1,2\r\n", 1},
        {"64-bit length", "Length                : 4294967300\r\n1,2\r\n", 1},
        {"compressed beyond the file",
         "Length                : 4\r\nCompressedLength      : 99\r\n\x7F", -1},
        {"negative compressed length",
         "Length                : 4\r\nCompressedLength      : -4\r\n", -1},
    };
    for (const Case &c : cases) {
        const auto content = parse(c.text);
        EXPECT_EQ(content.result, c.result) << c.name;
        EXPECT_TRUE(content.runs.empty()) << c.name;
        EXPECT_TRUE(content.compressed.empty()) << c.name;
    }
}

TEST(SpcRead, CountsOfSeveralBlocksAndOfTheOlderAppendedForm)
{
    const std::string block1 = "Length                : 4\r\nSubSpcNum             : 2\r\n"
                               "StartSubSpc           : 0\r\nStopSubSpc            : 0\r\n"
                               "1,-2,3,";
    const std::string block2 = "SpectrumName          : second\r\nLength                : 4\r\n"
                               "SubSpcNum             : 2\r\nStartSubSpc           : 1\r\n"
                               "StopSubSpc            : 1\r\n5,6,7,8\r\n";
    // Written the old way: the second block's first line continues the last
    // count line; and the new way, on a line of its own.
    for (const std::string &text : {block1 + "4," + block2, block1 + "4,\r\n" + block2}) {
        const auto c = parse(text);
        ASSERT_EQ(c.result, 0);
        ASSERT_EQ(c.runs.size(), 2u);
        EXPECT_EQ(c.runs[0].values, (std::vector<int32_t>{1, -2, 3, 4}));
        EXPECT_EQ(c.runs[1].sub, 1);
        EXPECT_EQ(c.runs[1].values, (std::vector<int32_t>{5, 6, 7, 8}));
        EXPECT_EQ(base::getShortString(c.record->SpectrumName), "second");
    }
    // A count beyond 32 bits, and a header that breaks into a block before
    // its last count, are refused where they stand.
    const auto beyond = parse(block1 + "9999999999,");
    EXPECT_EQ(beyond.result, -1);
    EXPECT_EQ(beyond.reason, "line 5: count 3 of sub-spectrum 0 reads \"9999999999\", beyond what "
                             "a count holds (-2147483648 to 2147483647)");
    const auto early = parse(block1 + block2);
    EXPECT_EQ(early.result, -1);
    EXPECT_EQ(early.reason.rfind("line 5: count 3 of sub-spectrum 0 reads \"SpectrumName", 0), 0u)
        << early.reason;
}

// Long spectra cross the reader's chunks anywhere in a line: every count of
// a block of 65,536 channels in three sub-spectra comes back.
TEST(SpcRead, LongBlocksReadBackExactly)
{
    auto rec = std::make_unique<core::TSpectrumRecord>();
    std::vector<int32_t> counts(65536 * 3);
    uint32_t x = 12345;
    for (auto &c : counts) {
        x = x * 1103515245u + 12345u;
        c = static_cast<int32_t>(x) >> (x % 31);
    }
    SpcBlock b;
    b.rec = rec.get();
    b.length = 65536;
    b.subSpectra = 3;
    b.first = 0;
    b.last = 2;
    b.counts = [&](int32_t sub) { return counts.data() + size_t(sub) * 65536; };
    const std::string text = core::spc::formatBlock(b);
    const auto c = parse(text);
    ASSERT_EQ(c.result, 0);
    ASSERT_EQ(c.runs.size(), 3u);
    for (int sub = 0; sub < 3; ++sub)
        EXPECT_TRUE(std::equal(c.runs[sub].values.begin(), c.runs[sub].values.end(),
                               counts.begin() + sub * 65536, counts.begin() + (sub + 1) * 65536))
            << sub;
}

// A stream that hands out its bytes a few at a time, so that the reader's
// buffer ends anywhere in a line.
class DripBuffer : public std::streambuf {
public:
    explicit DripBuffer(std::string text) : text(std::move(text)) {}

protected:
    std::streamsize xsgetn(char *out, std::streamsize n) override
    {
        const size_t k = std::min<size_t>({size_t(n), text.size() - pos, 1 + pos % 7});
        std::memcpy(out, text.data() + pos, k);
        pos += k;
        return static_cast<std::streamsize>(k);
    }
    int_type underflow() override { return traits_type::eof(); }

private:
    std::string text;
    size_t pos = 0;
};

// Count lines of every form a file may hold read the same whether the
// stream gives them whole or a few bytes at a time: line ends with and
// without CR, empty lines, trailing commas, signs, leading zeros, blanks
// around a value. A field that is no whole number a count holds refuses the
// file with its line and the field, whichever reader meets it.
TEST(SpcRead, CountLinesOfEveryForm)
{
    struct Case {
        const char *name;
        std::string counts;
        std::vector<int32_t> values = {};
        std::string refused = {}; // the reason, when the file is refused
    };
    const int32_t lo = INT32_MIN, hi = INT32_MAX;
    const std::string line3 = "line 3: count ";
    const Case cases[] = {
        {.name = "CR LF", .counts = "1,2,3,4,5,6,7,8\r\n", .values = {1, 2, 3, 4, 5, 6, 7, 8}},
        {.name = "LF", .counts = "1,2,3,4\n5,6,7,8\n", .values = {1, 2, 3, 4, 5, 6, 7, 8}},
        {.name = "empty lines",
         .counts = "1,2,3,4\r\n\r\n\n5,6,7,8\r\n",
         .values = {1, 2, 3, 4, 5, 6, 7, 8}},
        {.name = "trailing commas",
         .counts = "1,2,3,4,\r\n5,6,7,8,\r\n",
         .values = {1, 2, 3, 4, 5, 6, 7, 8}},
        {.name = "signs and widths",
         .counts = "-1,123456789,-2147483648,2147483647\r\n0,00000000012,7,80000000\r\n",
         .values = {-1, 123456789, lo, hi, 0, 12, 7, 80000000}},
        {.name = "one to eight digits",
         .counts = "12345678,87654321,1,22,333,4444,55555,666666\r\n",
         .values = {12345678, 87654321, 1, 22, 333, 4444, 55555, 666666}},
        {.name = "nine digits",
         .counts = "123456789,987654321,3,4,5,6,7,8\r\n",
         .values = {123456789, 987654321, 3, 4, 5, 6, 7, 8}},
        {.name = "blanks and plus",
         .counts = "5,+6, 7,8 \r\n1,2,\t3\t,4\r\n",
         .values = {5, 6, 7, 8, 1, 2, 3, 4}},
        {.name = "eight digits last",
         .counts = "1,2,3,4,5,6,7,87654321\n",
         .values = {1, 2, 3, 4, 5, 6, 7, 87654321}},
        {.name = "nine digits last",
         .counts = "1,2,3,4,5,6,7,123456789\r\n",
         .values = {1, 2, 3, 4, 5, 6, 7, 123456789}},
        {.name = "long line",
         .counts =
             "1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,29,30\r\n",
         .values = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15,
                    16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30}},
        {.name = "beyond 32 bits",
         .counts = "3,2147483648,3,4,5,6,7,8\r\n",
         .refused = line3 + "9 of sub-spectrum 0 reads \"2147483648\", beyond what a count "
                            "holds (-2147483648 to 2147483647)"},
        {.name = "below 32 bits",
         .counts = "-2147483649,2,3,4,5,6,7,8\r\n",
         .refused = line3 + "8 of sub-spectrum 0 reads \"-2147483649\", beyond what a count "
                            "holds (-2147483648 to 2147483647)"},
        {.name = "eleven digits",
         .counts = "1,2,99999999999,4,5,6,7,8\r\n",
         .refused = line3 + "10 of sub-spectrum 0 reads \"99999999999\", beyond what a count "
                            "holds (-2147483648 to 2147483647)"},
        {.name = "empty value",
         .counts = "1,,3,4,5,6,7,8\r\n",
         .refused = line3 + "9 of sub-spectrum 0 reads \"\", an empty field where a count is due"},
        {.name = "blank value",
         .counts = "1, ,3,4,5,6,7,8\r\n",
         .refused = line3 + "9 of sub-spectrum 0 reads \" \", an empty field where a count is due"},
        {.name = "stray CR",
         .counts = "1,2\r3,4,5,6,7,8\r\n",
         .refused = line3 + "9 of sub-spectrum 0 reads \"2?3\", which is no count (a whole "
                            "number)"},
        {.name = "letters",
         .counts = "1,2,abc,4,5,6,7,8\r\n",
         .refused = line3 + "10 of sub-spectrum 0 reads \"abc\", which is no count (a whole "
                            "number)"},
        {.name = "fraction",
         .counts = "1,2,2.5,4,5,6,7,8\r\n",
         .refused = line3 + "10 of sub-spectrum 0 reads \"2.5\", which is no count (a whole "
                            "number)"},
        {.name = "exponent",
         .counts = "1,2,3E+09,4,5,6,7,8\r\n",
         .refused = line3 + "10 of sub-spectrum 0 reads \"3E+09\", which is no count (a whole "
                            "number)"},
        {.name = "digits then letters",
         .counts = "1,2,12abc,4,5,6,7,8\r\n",
         .refused = line3 + "10 of sub-spectrum 0 reads \"12abc\", which is no count (a whole "
                            "number)"},
        {.name = "two signs",
         .counts = "1,2,+-3,4,5,6,7,8\r\n",
         .refused = line3 + "10 of sub-spectrum 0 reads \"+-3\", which is no count (a whole "
                            "number)"},
        {.name = "a line of letters",
         .counts = "abc,2,3,4,5,6,7,8\r\n",
         .refused = line3 + "8 of sub-spectrum 0 reads \"abc\", which is no count (a whole "
                            "number)"},
    };
    // Each form between plain lines (the first count line is read with the
    // header, the later ones as the writer writes them are read in bulk).
    const std::string header = "Length                : 72\r\n7,7,7,7,7,7,7,7\r\n";
    std::string filler;
    for (int line = 0; line < 7; ++line)
        filler += "9,9,9,9,9,9,9,9\r\n";
    for (const Case &c : cases) {
        const std::string text = header + c.counts + filler;
        std::vector<int32_t> values(8, 7);
        values.insert(values.end(), c.values.begin(), c.values.end());
        values.resize(std::min<size_t>(values.size() + 56, 72), 9);
        for (const bool drip : {false, true})
            for (const int wide : {512, 256, 128}) {
                const int before = core::spc::limitVectorBits(wide);
                DripBuffer buffer(text);
                std::istringstream whole(text);
                std::istream dripping(&buffer);
                auto start = std::make_unique<core::TSpectrumRecord>();
                core::spc::SpcContext ctx{.currentLength = 72,
                                          .maxLength = 65536,
                                          .fileSize = text.size(),
                                          .now = [] { return 1.0; },
                                          .fileBaseName = "f.spc",
                                          .accept = {},
                                          .countsTo = {}};
                const auto content = core::spc::parseSpc(
                    drip ? dripping : static_cast<std::istream &>(whole), *start, ctx);
                core::spc::limitVectorBits(before);
                const std::string what =
                    std::string(c.name) + (drip ? " dripping " : " ") + std::to_string(wide);
                if (!c.refused.empty()) {
                    EXPECT_EQ(content.result, -1) << what;
                    // A stream that cannot be read again names the byte
                    // instead of the line.
                    EXPECT_EQ(content.reason, drip ? "byte 45" + c.refused.substr(6) : c.refused)
                        << what;
                    continue;
                }
                ASSERT_EQ(content.result, 0) << what << ": " << content.reason;
                ASSERT_FALSE(content.runs.empty()) << what;
                EXPECT_EQ(content.runs[0].values, values) << what;
            }
    }
}

// A run of count lines is read in large blocks where the processor allows:
// whatever breaks the plain form, wherever it falls in a block or across two,
// reads as the narrowest reading reads it (which the table above pins down).
TEST(SpcRead, DamageAnywhereInALongRunOfLines)
{
    std::string lines;
    uint32_t x = 7;
    for (int value = 0; value < 400; ++value) {
        x = x * 1103515245u + 12345u;
        lines += std::to_string((x >> 8) % (1u << (x % 27)));
        lines += value % 8 == 7 ? "\r\n" : ",";
    }
    const std::string header = "Length                : 400\r\n";
    const std::pair<const char *, std::string> damages[] = {
        {"sign", "-"},
        {"stray CR", "\r"},
        {"LF", "\n"},
        {"empty line", "\r\n\r\n"},
        {"doubled comma", ","},
        {"ninth digit", "12345678"},
        {"ten digits", "1234567890"},
        {"blank", " "},
        {"letter", "x"},
        {"zero byte", std::string(1, '\0')},
        {"header line", "\r\nComment               : c\r\n"},
    };
    auto read = [&](const std::string &text, int bits) {
        const int before = core::spc::limitVectorBits(bits);
        auto content = parse(text, 400);
        core::spc::limitVectorBits(before);
        return content;
    };
    // From the second line on (the first is read with the header), across
    // three blocks of 64 bytes.
    const size_t from = lines.find('\n') + 1;
    for (const auto &[name, piece] : damages)
        for (size_t at = from; at < from + 200; ++at) {
            std::string damaged = lines;
            damaged.insert(at, piece);
            const auto narrow = read(header + damaged, 128);
            for (const int bits : {256, 512}) {
                const auto wide = read(header + damaged, bits);
                ASSERT_EQ(wide.result, narrow.result) << name << at << bits;
                EXPECT_EQ(wide.reason, narrow.reason) << name << at << bits;
                ASSERT_EQ(wide.runs.size(), narrow.runs.size()) << name << at << bits;
                // (A refused file's runs hold nothing to compare.)
                if (narrow.result == 0 && !narrow.runs.empty()) {
                    EXPECT_EQ(wide.runs[0].values, narrow.runs[0].values) << name << at << bits;
                }
            }
        }
}

// Line after line of one shape (the same number of digits in each of the
// eight values, the same line end) is read at a fixed stride where the
// processor allows. Every line that departs from the shape, wherever it
// falls in the run (a byte changed, one more or one less, a comma moved
// within the same length, the line end changed), reads as the narrowest
// reading reads it; so do runs that end with the counts, with the file, or
// near the end of the bytes read.
TEST(SpcRead, RunsOfLinesOfOneShape)
{
    struct Shape {
        const char *name;
        std::vector<int> digits; // of the eight values of each line
        const char *lineEnd;
    };
    const Shape shapes[] = {
        {"one digit each", {1, 1, 1, 1, 1, 1, 1, 1}, "\r\n"},
        {"mixed widths", {1, 7, 2, 6, 3, 5, 4, 4}, "\r\n"},
        {"64 bytes a line", {7, 7, 7, 7, 7, 7, 7, 6}, "\r\n"},
        {"line feeds only", {3, 3, 3, 3, 3, 3, 3, 3}, "\n"},
        {"65 bytes a line", {7, 7, 7, 7, 7, 7, 7, 7}, "\r\n"},
        {"an eight-digit value", {3, 3, 3, 8, 3, 3, 3, 3}, "\r\n"},
        {"leading zeros", {0, 0, 0, 0, 0, 0, 0, 0}, "\r\n"}, // "007" and the like
    };
    constexpr int kLines = 40;
    uint32_t x = 99;
    auto next = [&] { return x = x * 1103515245u + 12345u; };
    auto read = [](const std::string &text, int32_t length, int bits) {
        const int before = core::spc::limitVectorBits(bits);
        auto content = parse(text, length);
        core::spc::limitVectorBits(before);
        return content;
    };
    auto sameAsNarrowest = [&](const std::string &text, int32_t length, const std::string &what) {
        const auto narrow = read(text, length, 128);
        for (const int bits : {256, 512}) {
            const auto wide = read(text, length, bits);
            ASSERT_EQ(wide.result, narrow.result) << what << bits;
            ASSERT_EQ(wide.reason, narrow.reason) << what << bits;
            ASSERT_EQ(wide.runs.size(), narrow.runs.size()) << what << bits;
            if (narrow.result == 0 && !narrow.runs.empty()) {
                ASSERT_EQ(wide.runs[0].values, narrow.runs[0].values) << what << bits;
            }
        }
    };
    for (const Shape &shape : shapes) {
        std::string lines;
        std::vector<int32_t> values;
        for (int line = 0; line < kLines; ++line)
            for (int i = 0; i < 8; ++i) {
                const int digits = shape.digits[size_t(i)];
                std::string text;
                if (digits == 0) {
                    text = "00" + std::to_string(next() % 10);
                } else {
                    for (int d = 0; d < digits; ++d)
                        text += char('0' + (d == 0 && digits > 1 ? 1 + next() % 9 : next() % 10));
                }
                values.push_back(std::stoi(text));
                lines += text + (i == 7 ? shape.lineEnd : ",");
            }
        const std::string header = "Length                : " + std::to_string(8 * kLines) + "\r\n";
        // Read whole, as the count bound cuts it, and one line short.
        const auto whole = read(header + lines, 8 * kLines, 512);
        ASSERT_EQ(whole.result, 0) << shape.name;
        EXPECT_EQ(whole.runs[0].values, values) << shape.name;
        for (const int32_t length : {8 * kLines, 8 * kLines - 13, 8 * kLines + 8})
            sameAsNarrowest(header + lines, length,
                            std::string(shape.name) + " length " + std::to_string(length));
        // Damage in the first lines of the run and in its last ones.
        const size_t lineLength = lines.find('\n') + 1;
        std::vector<size_t> places;
        for (size_t at = lineLength; at < 4 * lineLength; ++at)
            places.push_back(at);
        for (size_t at = lines.size() - 3 * lineLength; at < lines.size(); ++at)
            places.push_back(at);
        for (const size_t at : places) {
            const std::string where = std::string(shape.name) + " at " + std::to_string(at);
            auto damaged = [&](auto change) {
                std::string text = lines;
                change(text);
                return header + text;
            };
            const char byte = lines[at];
            const bool digit = byte >= '0' && byte <= '9';
            if (digit) {
                sameAsNarrowest(damaged([&](std::string &t) { t[at] = 'x'; }), 8 * kLines,
                                where + " letter");
                sameAsNarrowest(damaged([&](std::string &t) { t[at] = '-'; }), 8 * kLines,
                                where + " sign");
                sameAsNarrowest(damaged([&](std::string &t) { t[at] = ' '; }), 8 * kLines,
                                where + " blank");
                sameAsNarrowest(damaged([&](std::string &t) { t[at] = ','; }), 8 * kLines,
                                where + " comma for a digit");
            } else {
                sameAsNarrowest(damaged([&](std::string &t) { t[at] = '7'; }), 8 * kLines,
                                where + " digit for a separator");
                sameAsNarrowest(damaged([&](std::string &t) { t[at] = char(0xB5); }), 8 * kLines,
                                where + " byte above 127");
            }
            if (byte == ',' && lines[at - 1] >= '0' && lines[at - 1] <= '9')
                sameAsNarrowest(damaged([&](std::string &t) { std::swap(t[at - 1], t[at]); }),
                                8 * kLines, where + " comma moved");
            sameAsNarrowest(damaged([&](std::string &t) { t.erase(at, 1); }), 8 * kLines,
                            where + " byte less");
            sameAsNarrowest(damaged([&](std::string &t) { t.insert(at, 1, '5'); }), 8 * kLines,
                            where + " digit more");
            sameAsNarrowest(damaged([&](std::string &t) { t.insert(at, "\r\n"); }), 8 * kLines,
                            where + " line end more");
        }
    }
}

// The spectrum is asked to take the file's size before any count is read; a
// refusal reads no counts. A compressed block is read only as far as the
// spectrum's length can use it; a file that ends before the counts due is
// refused.
TEST(SpcRead, SizeCheckFirstBoundedBlocksAndEarlyEnds)
{
    const std::string header = "Length                : 4\r\nSubSpcNum             : 3\r\n"
                               "StartSubSpc           : 0\r\nStopSubSpc            : 2\r\n";
    {
        std::istringstream in(header + "1,2,3,4,5,6,7,8\r\n9,10,11,12,");
        auto start = std::make_unique<core::TSpectrumRecord>();
        std::vector<std::pair<int32_t, int32_t>> asked;
        core::spc::SpcContext ctx{.currentLength = 4,
                                  .maxLength = 65536,
                                  .fileSize = 100,
                                  .now = [] { return 1.0; },
                                  .fileBaseName = "f.spc",
                                  .accept = {},
                                  .countsTo = {}};
        ctx.accept = [&](int32_t length, int32_t subs) {
            asked.emplace_back(length, subs);
            return false;
        };
        const auto c = core::spc::parseSpc(in, *start, ctx);
        EXPECT_EQ(c.result, 1);
        EXPECT_TRUE(c.runs.empty());
        EXPECT_EQ(asked, (std::vector<std::pair<int32_t, int32_t>>{{4, 3}}));
    }
    {
        const std::string big(100000, '\x7F');
        const auto c =
            parse("Length                : 4\r\nCompressedLength      : 100000\r\n" + big);
        EXPECT_EQ(c.result, 0);
        EXPECT_EQ(c.compressed.size(), 16u); // four channels, at most four bytes each
    }
    {
        // A file that ends before the counts its header names is refused:
        // no runs.
        const auto c = parse(header + "1,2,3,4,5,6");
        EXPECT_EQ(c.result, -1);
        EXPECT_TRUE(c.runs.empty());
        EXPECT_EQ(c.reason, "line 5: the file ends after 2 of the 4 counts of sub-spectrum 1: it "
                            "holds fewer counts than its header names (cut short)");
    }
    {
        // A damaged header that names sub-spectra far beyond those of the
        // spectrum: the ones it has are due, the others are not.
        const auto c = parse("Length                : 4\r\nSubSpcNum             : 3\r\n"
                             "StartSubSpc           : -1\r\nStopSubSpc            : 2147483647\r\n"
                             "1,2,3,4,5,6,7,8\r\n9,10,11,12,13,14,15,16\r\n17,18,");
        ASSERT_EQ(c.result, 0) << c.reason;
        ASSERT_EQ(c.runs.size(), 3u);
        EXPECT_EQ(c.runs[0].values, (std::vector<int32_t>{5, 6, 7, 8}));
        EXPECT_EQ(c.runs[1].values, (std::vector<int32_t>{9, 10, 11, 12}));
        EXPECT_EQ(c.runs[2].values, (std::vector<int32_t>{13, 14, 15, 16}));
        const auto cut =
            parse("Length                : 4\r\nSubSpcNum             : 3\r\n"
                  "StartSubSpc           : -1\r\nStopSubSpc            : 2147483647\r\n"
                  "1,2,3,4,5,6,7,8\r\n9,10,");
        EXPECT_EQ(cut.result, -1);
    }
}

// Inputs the count-line fuzz target found, run through its check again: the
// plain reading it compares with and the reader agree on each.
TEST(SpcRead, InputsTheCountLineFuzzerFound)
{
    struct Found {
        const char *what;
        std::vector<uint8_t> input;
    };
    const Found found[] = {
        // "Length : 1" then 5,528 lines of eight counts: one block of one
        // count, the lines after it surplus (no further block).
        {"a block of one count before 5,528 count lines",
         {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x55, 0xFF, 0xF7, 0xD2}},
    };
    for (const Found &f : found)
        EXPECT_EQ(countlinesfuzz::disagreement(f.input.data(), f.input.size()), "") << f.what;

    // The first of them as the reader reads it.
    std::string text = "Length                : 1\r\n";
    for (int line = 0; line < 5528; ++line)
        text += "1,2,3,4,5,6,7,89\r\n";
    const auto content = parse(text);
    ASSERT_EQ(content.result, 0) << content.reason;
    ASSERT_EQ(content.runs.size(), 1u);
    EXPECT_EQ(content.runs[0].values, (std::vector<int32_t>{1}));
}

} // namespace
