// The ".spc" file: byte-exact blocks, the reader's rules, a golden file that
// survives save, load and save again, and files that must not change the
// spectrum.
#include "core/files/atomicsave.h"
#include "core/files/filepaths.h"
#include "core/files/readbuf.h"
#include "core/spc/countlines.h"
#include "core/spc/exports.h"
#include "core/spc/format.h"
#include "core/spc/parse.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <dlfcn.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "base/datetime.h"
#include "base/numtext.h"
#include "base/shortstring.h"
#include "core/acquisition.h"
#include "core/calibration.h"
#include "core/oldspectrum.h"
#include "core/roi.h"
#include "fake_spectra.h"
#include "include/swiwords.h"
#include "platform/clock.h"
#include "platform/ui.h"
#include "testsupport/instance.h"

namespace {

QUMA_TEST_ENVIRONMENT(coretest::NoDriverModules);

using core::spc::SpcBlock;

std::string readFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeFile(const std::string &path, const std::string &bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string dir()
{
    const std::string d = quma::test::instance().root + "/spc";
    std::filesystem::create_directories(d);
    return d;
}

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
                ASSERT_EQ(content.result, 0) << what;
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
// spectrum's length can use it; a file that ends early gives short runs and
// empty ones for the sub-spectra it did not reach.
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
        const auto c = parse(header + "1,2,3,4,5,6");
        ASSERT_EQ(c.result, 0);
        ASSERT_EQ(c.runs.size(), 3u);
        EXPECT_EQ(c.runs[0].values, (std::vector<int32_t>{1, 2, 3, 4}));
        EXPECT_EQ(c.runs[1].values, (std::vector<int32_t>{5, 6}));
        EXPECT_EQ(c.runs[2].sub, 2);
        EXPECT_TRUE(c.runs[2].values.empty());
    }
    {
        // A damaged header that names sub-spectra far beyond those of the
        // spectrum: the ones it has are still due, the others are not.
        const auto c = parse("Length                : 4\r\nSubSpcNum             : 3\r\n"
                             "StartSubSpc           : -1\r\nStopSubSpc            : 2147483647\r\n"
                             "1,2,3,4,5,6,7,8\r\n9,10,");
        ASSERT_EQ(c.result, 0);
        ASSERT_EQ(c.runs.size(), 3u);
        EXPECT_EQ(c.runs[0].values, (std::vector<int32_t>{5, 6, 7, 8}));
        EXPECT_EQ(c.runs[1].values, (std::vector<int32_t>{9, 10}));
        EXPECT_EQ(c.runs[2].sub, 2);
        EXPECT_TRUE(c.runs[2].values.empty());
    }
}

// --- Names and dialogs ---------------------------------------------------------------

TEST(SpcNames, IncrementedNames)
{
    const std::pair<const char *, const char *> cases[] = {
        {"Sample.spc", "Sample.000.spc"}, {"Sample.000.spc", "Sample.001.spc"},
        {"Run.999", "Run.1000"},          {"Run.9999", "Run.0000"},
        {"Data.txt", "Data.000"},         {"", "Noname.000.spc"},
        {"dir.x/Name", "dir.x/Name.000"}, {"A.SPC", "A.000.SPC"},
    };
    for (const auto &[in, out] : cases)
        EXPECT_EQ(core::spc::incrementName(in), out) << in;
}

TEST(SpcNames, DialogFolders)
{
    EXPECT_EQ(core::spc::selectInitialDir(3, "", "/spectra", "/prog"), "/spectra");
    EXPECT_EQ(core::spc::selectInitialDir(0, "", "/spectra", "/prog"), "/prog");
    EXPECT_EQ(core::spc::selectInitialDir(3, "nucdata", "/spectra", "/prog"), "/prog/nucdata");
    EXPECT_EQ(core::spc::selectInitialDir(3, "/else", "/spectra", "/prog"), "/else");
    EXPECT_EQ(core::spc::saveInitialDir("", "/prog"), "/prog/config");

    platform::headlessUi().queueFileName("/data/run/x.spc");
    char name[256] = "old", folder[256] = "";
    EXPECT_EQ(SelectSpectrumFile(0, "Open", "Spectra", "*.spc", name, folder, true), 1);
    EXPECT_STREQ(name, "x.spc");
    EXPECT_STREQ(folder, "/data/run/");
    EXPECT_EQ(SaveFileAs("Save", "Spectra", "*.spc", name, folder), 0); // cancelled
    EXPECT_STREQ(name, "");
}

// --- Through the exports ---------------------------------------------------------

constexpr int kSpec = 1;

class SpcFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (auto &s : subs)
            s.assign(64, 0);
        fake.driver.on(284, [this](coretest::Swi &r) { r.dx = subCount; });
        fake.driver.on(283, [this](coretest::Swi &r) { subCount = static_cast<int>(r.cx); });
        fake.driver.on(
            263, [this](coretest::Swi &r) { r.cx = reinterpret_cast<intptr_t>(subs[0].data()); });
        fake.driver.on(264, [this](coretest::Swi &r) {
            r.cx = r.bx >= 0 && r.bx < 3 ? reinterpret_cast<intptr_t>(subs[r.bx].data()) : 0;
        });
        fake.driver.on(281, [this](coretest::Swi &r) {
            if (r.bx >= 0 && r.bx < 3)
                coretest::FakeSpectra::copyOut(subs[r.bx].data(), int(subs[r.bx].size()), r);
        });
        fake.length[kSpec] = 10;
        core::spectrumRecord(kSpec)->Length = 10;
        platform::headlessUi().clearLog();
    }
    coretest::FakeSpectra fake;
    std::vector<int32_t> subs[3];
    int subCount = 3;
};

TEST_F(SpcFiles, GoldenFileSurvivesSaveLoadSave)
{
    core::TSpectrumRecord *rec = core::spectrumRecord(kSpec);
    base::putShortString(rec->SpectrumName, "Golden.spc");
    base::putShortString(rec->XUnit, "keV");
    base::putShortString(rec->YUnit, "Counts");
    base::putShortString(rec->Comment, "Test \xFC");
    rec->StartDateTime = base::encodeDateTime(2024, 3, 5, 10, 20, 30);
    rec->StopDateTime = base::encodeDateTime(2024, 3, 5, 11, 20, 30);
    fake.micros[kSpec] = {100500000, 99250000, 0};
    SetEnergyCalibration(kSpec, 0, 0, 2.5, 10);
    SetFWHMCalibration(kSpec, 0, 0, 0.001, 1.5);
    SetCalibPoints(kSpec, 200, 100, 0, 0, 510, 260, 0, 0);
    const double eff[6] = {100, 662}, val[6] = {0.25, 0.125};
    SetEfficiencyParameters(kSpec, eff, val);
    rec->SpecTextWindow = 3;
    base::putShortString(rec->SpecText, "Hello");
    DeleteAllRois(kSpec);
    ASSERT_TRUE(DefineROI(kSpec, 1, 2, 4, 0xFF));
    ASSERT_TRUE(DefineROI(kSpec, 2, 5, 6, 0xFF0000));
    ASSERT_TRUE(DefineROI(kSpec, 3, 7, 9, int32_t(0x8000FF00)));
    SetROIText(kSpec, 1, "PEAK A");
    DeleteROI(kSpec, 2);
    base::putShortString(core::portRecord(kSpec)->SerialText, "SN123");
    for (int c = 0; c < 10; ++c) {
        subs[0][c] = c;
        subs[1][c] = 100 + c;
        subs[2][c] = 200 + c;
    }
    subs[2][0] = -5;
    auto info = std::make_unique<core::THandheldInfoRecord>();
    info->NeutronValid = 1;
    base::putShortString(info->NeutronCounts, "42");
    base::putShortString(info->NuclideID[0], "Cs-137");
    base::putShortString(info->IDLibrary, "0");

    auto save = [&](const std::string &path) {
        char dest[256] = "";
        ASSERT_EQ(SaveWinQUMASpectrum(kSpec, path.c_str(), 0, 1, 1, 0, dest, info.get()), 0);
        ASSERT_EQ(SaveWinQUMASpectrum(kSpec, path.c_str(), 2, 2, 1, 1, dest, info.get()), 0);
    };
    const std::string first = dir() + "/golden.spc", second = dir() + "/again.spc";
    save(first);
    const std::string header = "SpectrumName          : Golden.spc\r\n"
                               "XUnit                 : keV\r\n"
                               "YUnit                 : Counts\r\n"
                               "Length                : 10\r\n"
                               "SubSpcNum             : 3\r\n";
    const std::string rest =
        "Comment               : Test \xFC\r\n"
        "RealTime              : 100.500\r\n"
        "LiveTime              : 99.250\r\n"
        "DeadTime              : 0.000\r\n"
        "StartTime             : 05.03.2024 10:20:30\r\n"
        "StopTime              : 05.03.2024 11:20:30\r\n"
        "CalibPoint1           : 200.0000 510.0000\r\n"
        "CalibPoint2           : 100.0000 260.0000\r\n"
        "CalibCoeff            : a=0.0000000000E+000 b=0.0000000000E+000 c=2.5000000000E+000 "
        "d=1.0000000000E+001\r\n"
        "FWHMCCoeff            : a=0.0000000000E+000 b=0.0000000000E+000 c=1.0000000000E-003 "
        "d=1.5000000000E+000\r\n"
        "EffCoeff               : 1.0000000000E+002 2.5000000000E-001 6.6200000000E+002 "
        "1.2500000000E-001\r\n"
        "SpectrumText          : 3 Hello\r\n"
        "ROI 01                :      2     4        FF    PEAK A\r\n"
        "ROI 03                :      7     9  8000FF00 H  \r\n"
        "SerialNumber          : SN123\r\n"
        "NeutronCounts         : 42\r\n"
        "NuclideID1            : Cs-137\r\n";
    const std::string golden =
        header + "StartSubSpc           : 0\r\nStopSubSpc            : 1\r\n" + rest +
        "0,1,2,3,4,5,6,7\r\n8,9,100,101,102,103,104,105\r\n106,107,108,109,"
        "\r\n" +
        header + "StartSubSpc           : 2\r\nStopSubSpc            : 2\r\n" + rest +
        "-5,201,202,203,204,205,206,207\r\n208,209,";
    EXPECT_EQ(readFile(first), golden);

    // Load into a spectrum that looks different, then save again.
    base::putShortString(rec->SpectrumName, "Other");
    SetEnergyCalibration(kSpec, 0, 0, 1, 0);
    DeleteAllRois(kSpec);
    for (auto &s : subs)
        std::fill(s.begin(), s.end(), 0);
    ASSERT_EQ(LoadSpectrum(kSpec, first.c_str()), 0);
    EXPECT_EQ(subs[1][9], 109);
    EXPECT_EQ(subs[2][0], -5);
    EXPECT_EQ(rec->Loading, 0);
    save(second);
    EXPECT_EQ(readFile(second), golden);
}

TEST_F(SpcFiles, BadFilesLeaveTheSpectrumAsItWas)
{
    core::TSpectrumRecord *rec = core::spectrumRecord(kSpec);
    base::putShortString(rec->SpectrumName, "Kept");
    SetEnergyCalibration(kSpec, 0, 0, 1.5, 2);
    subs[0][3] = 33;
    const std::string headerOnly = dir() + "/header.spc";
    writeFile(headerOnly, "SpectrumName          : Other\r\nLength                : 10\r\n");
    EXPECT_EQ(LoadSpectrum(kSpec, headerOnly.c_str()), 2);
    const std::string big = dir() + "/big.spc";
    writeFile(big, "SpectrumName          : Other\r\nLength                : 99999999\r\n1,\r\n");
    EXPECT_EQ(LoadSpectrum(kSpec, big.c_str()), 1);
    EXPECT_EQ(LoadSpectrum(kSpec, (dir() + "/missing.spc").c_str()), -1);
    EXPECT_EQ(base::getShortString(rec->SpectrumName), "Kept");
    EXPECT_EQ(rec->EnergyCoeff[1], 1.5);
    EXPECT_EQ(subs[0][3], 33);
    EXPECT_EQ(fake.length[kSpec], 10);
    EXPECT_EQ(rec->Loading, 0);
    EXPECT_EQ(LoadSpectrum(65, big.c_str()), -1);
}

// Files of other formats given to either load entry: each is refused with
// result 2 and leaves the spectrum's counts, length and name as they were;
// the loader's own format still loads exactly. The foreign files are written
// here: an exchange-format text with "$" keys, an XML spectrum, a table of
// comma-separated numbers, a plain note, and a text whose bytes 266..267
// read as a channel count in range.
TEST_F(SpcFiles, ForeignFilesAreRefusedByBothLoadersBeforeAnyCountChanges)
{
    std::string exchange = "$SPEC_ID:\r\nSample 7\r\n$DATE_MEA:\r\n03/05/2024 10:20:30\r\n"
                           "$MEAS_TIM:\r\n100 102\r\n$DATA:\r\n0 9\r\n";
    for (int c = 0; c < 10; ++c)
        exchange += "       " + std::to_string(10 * c + 3) + "\r\n";
    exchange += "$ENER_FIT:\r\n0.000000 2.500000\r\n";
    const std::string xml =
        "<?xml version=\"1.0\"?>\r\n<N42InstrumentData>\r\n<Measurement>\r\n<Spectrum>\r\n"
        "<RealTime>PT100S</RealTime>\r\n<ChannelData>\r\n1 2 3 4 5 6 7 8\r\n9 10\r\n"
        "</ChannelData>\r\n</Spectrum>\r\n</Measurement>\r\n</N42InstrumentData>\r\n";
    const std::string table = "Channel,Counts\r\n0,5\r\n1,7\r\n2,9\r\n";
    const std::string note = "Notes of the 5th of March\r\n12 samples, 3 of them twice\r\n";
    // 12,847 channels: the two characters "/2" at bytes 266 and 267.
    std::string counted(266, 'x');
    counted += "/2";
    counted += std::string(60000, 'y');

    // The two formats of the loaders, each with counts 0, 10, .., 90.
    for (int c = 0; c < 10; ++c)
        subs[0][c] = 10 * c;
    const std::string spc = dir() + "/own.spc";
    ASSERT_EQ(SaveSpectrum(kSpec, spc.c_str(), 0, 0), 0);
    std::string older(512 + 40, '\0');
    older[266] = 10;
    for (int c = 0; c < 10; ++c)
        older[512 + 4 * c] = static_cast<char>(10 * c);

    struct Case {
        const char *name;
        std::string bytes;
        int32_t spcResult; // LoadSpectrum
        int32_t oldResult; // LoadQUMASpectrum
    };
    const Case cases[] = {
        {"exchange text", exchange, 2, 2},
        {"XML spectrum", xml, 2, 2},
        {"comma table", table, 2, 2},
        {"note", note, 2, 2},
        {"text with a count in range", counted, 2, 2},
        {"own text format", readFile(spc), 0, 2},
        {"older binary format", older, 2, 0},
    };
    core::TSpectrumRecord *rec = core::spectrumRecord(kSpec);
    for (const Case &c : cases) {
        const std::string path = dir() + "/foreign.dat";
        writeFile(path, c.bytes);
        for (const bool ownFormat : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (ownFormat ? ", LoadSpectrum" : ", older loader"));
            for (int ch = 0; ch < 10; ++ch)
                subs[0][ch] = 1000 + ch;
            base::putShortString(rec->SpectrumName, "Kept");
            const std::vector<int32_t> before = subs[0];
            const int32_t result = ownFormat ? LoadSpectrum(kSpec, path.c_str())
                                             : LoadQUMASpectrum(kSpec, path.c_str());
            EXPECT_EQ(result, ownFormat ? c.spcResult : c.oldResult);
            EXPECT_EQ(fake.length[kSpec], 10);
            EXPECT_EQ(rec->Length, 10);
            if (result != 0) {
                EXPECT_EQ(subs[0], before);
                EXPECT_EQ(base::getShortString(rec->SpectrumName), "Kept");
                continue;
            }
            for (int ch = 0; ch < 10; ++ch)
                EXPECT_EQ(subs[0][ch], 10 * ch) << ch;
        }
    }
}

// A save while the port acquires writes the counts as the driver copies them
// under its command lock (one snapshot), not the channel memory, which its
// tick keeps changing meanwhile.
TEST_F(SpcFiles, ASaveWritesTheDriversLockedCopyOfTheCounts)
{
    for (int c = 0; c < 10; ++c)
        subs[0][c] = 1000 + c; // the memory, mid-update
    fake.driver.on(281, [](coretest::Swi &r) {
        const int32_t locked[10] = {0, 3, 6, 9, 12, 15, 18, 21, 24, 27};
        coretest::FakeSpectra::copyOut(locked, 10, r);
    });
    const std::string path = dir() + "/snapshot.spc";
    ASSERT_EQ(SaveSpectrum(kSpec, path.c_str(), 0, 0), 0);
    const std::string text = readFile(path);
    EXPECT_NE(text.find("\r\n0,3,6,9,12,15,18,21\r\n24,27,"), std::string::npos) << text;
    EXPECT_EQ(text.find("1000"), std::string::npos);
}

// A spectrum whose counts no driver copies (no device port) is written from
// its channel memory, read under the counts lock: a save waits while the
// lock is held (as the simulation holds it while it adds counts) and writes
// the counts as they are when it is let go.
TEST_F(SpcFiles, ASaveWithoutDevicePortReadsTheCountsUnderTheCountsLock)
{
    core::TPortRecord *port = core::portRecord(kSpec);
    ASSERT_NE(port, nullptr);
    const int32_t physical = port->PhysicalPort;
    port->PhysicalPort = -1;
    fake.driver.on(281, [](coretest::Swi &) { ADD_FAILURE() << "the driver was asked to copy"; });
    for (int c = 0; c < 10; ++c)
        subs[0][c] = 1000 + c;
    const std::string path = dir() + "/inplace.spc";
    std::unique_lock held(core::acq::countsLock(kSpec));
    std::atomic<int32_t> result{-1};
    std::thread save([&] { result = SaveSpectrum(kSpec, path.c_str(), 0, 0); });
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    // Still waiting: the memory changes before the save reads it.
    EXPECT_EQ(result.load(), -1);
    for (int c = 0; c < 10; ++c)
        subs[0][c] = 5 * c;
    held.unlock();
    save.join();
    port->PhysicalPort = physical;
    ASSERT_EQ(result.load(), 0);
    const std::string text = readFile(path);
    EXPECT_NE(text.find("\r\n0,5,10,15,20,25,30,35\r\n40,45,"), std::string::npos) << text;
    EXPECT_EQ(text.find("1000"), std::string::npos);
}

TEST_F(SpcFiles, CompressedBlockAndResize)
{
    // A delta-coded block with 3-byte escapes: 0, 100, 400, 400.
    const std::string path = dir() + "/compressed.spc";
    const std::string data = "\x7F\x1B\xFF\x53\xFF\xFF\x7F";
    writeFile(
        path,
        "Length                : 4\r\nSubSpcNum             : 1\r\nCompressedLength      : 7\r\n" +
            data);
    subCount = 1;
    ASSERT_EQ(LoadSpectrum(kSpec, path.c_str()), 0);
    EXPECT_EQ(fake.length[kSpec], 4);
    EXPECT_EQ(std::vector<int32_t>(subs[0].begin(), subs[0].begin() + 4),
              (std::vector<int32_t>{0, 100, 400, 400}));
}

// A file that ends before its length leaves the rest of every sub-spectrum
// of its block empty, never holding the counts of the spectrum before.
TEST_F(SpcFiles, ShortFileClearsTheChannelsItDoesNotReach)
{
    using Counts = std::vector<int32_t>;
    const Counts kept(10, 7), empty(10, 0);
    struct Case {
        const char *what;
        const char *block; // sub-spectra of the file's block
        const char *counts;
        Counts sub0, sub1, sub2;
    } cases[] = {
        {.what = "ends inside its last sub-spectrum",
         .block = "StartSubSpc           : 0\r\nStopSubSpc            : 1\r\n",
         .counts = "1,2,3,4,5,6,7,8\r\n9,10,11,12,",
         .sub0 = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10},
         .sub1 = {11, 12, 0, 0, 0, 0, 0, 0, 0, 0},
         // A sub-spectrum outside the file's block keeps its counts.
         .sub2 = kept},
        {.what = "ends before the sub-spectra still due",
         .block = "StartSubSpc           : 0\r\nStopSubSpc            : 2\r\n",
         .counts = "1,2,3,",
         .sub0 = {1, 2, 3, 0, 0, 0, 0, 0, 0, 0},
         .sub1 = empty,
         .sub2 = empty},
    };
    for (const Case &c : cases) {
        for (auto &sub : subs)
            std::fill(sub.begin(), sub.end(), 7);
        const std::string path = dir() + "/short.spc";
        writeFile(path, std::string("Length                : 10\r\nSubSpcNum             : 3\r\n") +
                            c.block + c.counts);
        ASSERT_EQ(LoadSpectrum(kSpec, path.c_str()), 0) << c.what;
        EXPECT_EQ(Counts(subs[0].begin(), subs[0].begin() + 10), c.sub0) << c.what;
        EXPECT_EQ(Counts(subs[1].begin(), subs[1].begin() + 10), c.sub1) << c.what;
        EXPECT_EQ(Counts(subs[2].begin(), subs[2].begin() + 10), c.sub2) << c.what;
    }
}

// The loader opens a name as spelled, else the spelling on disk (letter case
// of the name and of its folders, '\' for '/'); a bare name is looked for in
// the spectrum's folder. Only a regular file loads: a folder, or a name found
// nowhere, is "File not found" with the spectrum unchanged.
TEST_F(SpcFiles, NamesAreFoundInTheirSpellingAndOnlyFilesLoad)
{
    const std::string folder = dir() + "/Spelled";
    std::filesystem::create_directories(folder + "/Sub.spc");
    // A pipe by a spectrum's name is refused without waiting for a writer.
    ASSERT_EQ(::mkfifo((folder + "/Pipe.spc").c_str(), 0644), 0);
    const std::string file =
        "Length                : 3\r\nSpectrumName          : Found\r\n5,6,7,\r\n";
    writeFile(folder + "/Data.spc", file);
    core::TSpectrumRecord *rec = core::spectrumRecord(kSpec);
    base::putShortString(rec->SpectrumPath, folder);
    struct Case {
        std::string name;
        int32_t result;
    };
    const Case cases[] = {
        {folder + "/Data.spc", 0},
        {"Data.spc", 0},
        {"data.SPC", 0},
        {dir() + "/spelled/DATA.spc", 0},
        {dir() + "\\Spelled\\Data.spc", 0},
        {folder + "/Sub.spc", -1},
        {folder + "/Pipe.spc", -1},
        {folder + "/Missing.spc", -1},
        {"Missing.spc", -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        base::putShortString(rec->SpectrumName, "Before");
        std::fill(subs[0].begin(), subs[0].end(), 1);
        platform::headlessUi().clearLog();
        EXPECT_EQ(LoadSpectrum(kSpec, c.name.c_str()), c.result);
        if (c.result == 0) {
            EXPECT_EQ(base::getShortString(rec->SpectrumName), "Found");
            EXPECT_EQ(std::vector<int32_t>(subs[0].begin(), subs[0].begin() + 3),
                      (std::vector<int32_t>{5, 6, 7}));
        } else {
            EXPECT_EQ(base::getShortString(rec->SpectrumName), "Before");
            EXPECT_EQ(subs[0][0], 1);
            const auto log = platform::headlessUi().log();
            ASSERT_FALSE(log.empty());
            EXPECT_NE(log.back().find(" File not found: " + c.name), std::string::npos)
                << log.back();
        }
    }
}

// A load replaces what its file describes and leaves the spectrum's own
// settings (MCS state, linearisation, simulation, folder) as they were.
TEST_F(SpcFiles, ALoadKeepsTheSettingsAFileDoesNotHold)
{
    const std::string path = dir() + "/settings.spc";
    writeFile(path, "Length                : 3\r\nSpectrumName          : Loaded\r\n1,2,3,\r\n");
    core::TSpectrumRecord *rec = core::spectrumRecord(kSpec);
    base::putShortString(rec->Comment, "from before");
    rec->MCSChannel = 17;
    rec->MCSWindow = 4;
    rec->Linearization[2][3] = 0.125;
    rec->TransitionChannels[1] = 900;
    base::putShortString(rec->SimulateName, "SIM.SPC");
    base::putShortString(rec->SpectrumPath, dir());
    ASSERT_EQ(LoadSpectrum(kSpec, path.c_str()), 0);
    EXPECT_EQ(base::getShortString(rec->SpectrumName), "Loaded");
    EXPECT_EQ(base::getShortString(rec->Comment), "");
    EXPECT_EQ(rec->Length, 3);
    EXPECT_EQ(rec->MCSChannel, 17);
    EXPECT_EQ(rec->MCSWindow, 4);
    EXPECT_EQ(rec->Linearization[2][3], 0.125);
    EXPECT_EQ(rec->TransitionChannels[1], 900);
    EXPECT_EQ(base::getShortString(rec->SimulateName), "SIM.SPC");
    EXPECT_EQ(base::getShortString(rec->SpectrumPath), dir());
    EXPECT_EQ(rec->Loading, 0);
    EXPECT_EQ(rec->Changed, 1);
}

// A second load replaces everything the first file set, also what the
// second file does not hold; the fit results of the ROIs stay.
TEST_F(SpcFiles, ASecondLoadReplacesWhatTheFirstFileSet)
{
    const std::string first = dir() + "/first.spc", second = dir() + "/second.spc";
    writeFile(first, "SpectrumName          : First\r\n"
                     "Length                : 3\r\n"
                     "XUnit                 : keV\r\n"
                     "Comment               : a long comment of the first file\r\n"
                     "CalibPoint1           : 10 20\r\n"
                     "FWHMCCoeff            : A=1 B=2 C=3 D=4\r\n"
                     "EffCoeff              : 100 0.5\r\n"
                     "ROI 05                :      1     2        FF H  first text here\r\n"
                     "ROI 06                :      0     1       0FF    long text of six\r\n"
                     "SpectrumText          : 3 words of the first\r\n"
                     "1,2,3,\r\n");
    writeFile(second, "Length                : 3\r\n"
                      "ROI 06                :      1     2        F0    six\r\n"
                      "SpectrumText          : 3 words of the first\r\n"
                      "4,5,6,\r\n");
    core::TSpectrumRecord *rec = core::spectrumRecord(kSpec);
    ASSERT_EQ(LoadSpectrum(kSpec, first.c_str()), 0);
    EXPECT_EQ(base::getShortString(rec->ROI[5].Text), "FIRST TEXT HERE");
    EXPECT_EQ(rec->SpecTextChanged, 1);
    rec->SpecTextChanged = 0;
    rec->ROI[5].FitKind = 2;
    rec->ROI[5].FitParams[1] = 7.5;
    rec->ROI[5].GaussParams[0] = 1.25;

    ASSERT_EQ(LoadSpectrum(kSpec, second.c_str()), 0);
    EXPECT_EQ(base::getShortString(rec->SpectrumName), "second.spc");
    EXPECT_EQ(base::getShortString(rec->XUnit), "");
    EXPECT_EQ(base::getShortString(rec->Comment), "");
    EXPECT_EQ(rec->CalibChannel[0], 0);
    EXPECT_EQ(rec->FWHMCoeff[0], 0);
    EXPECT_EQ(rec->EfficiencyEnergy[0], 0);
    const core::TROIEntry &five = rec->ROI[5];
    EXPECT_EQ(five.Left, 0);
    EXPECT_EQ(five.Right, 0);
    EXPECT_EQ(five.Colour, 0);
    EXPECT_EQ(five.Marked, 0);
    EXPECT_EQ(five.GaussParams[0], 0);
    EXPECT_EQ(base::getShortString(five.Text), "");
    EXPECT_EQ(five.FitKind, 2);
    EXPECT_EQ(five.FitParams[1], 7.5);
    const core::TROIEntry &six = rec->ROI[6];
    EXPECT_EQ(six.Left, 1);
    EXPECT_EQ(six.Right, 2);
    EXPECT_EQ(six.Colour, 0xF0);
    EXPECT_EQ(base::getShortString(six.Text), "SIX");
    // The same spectrum text as before is no change.
    EXPECT_EQ(base::getShortString(rec->SpecText), "words of the first");
    EXPECT_EQ(rec->SpecTextWindow, 3);
    EXPECT_EQ(rec->SpecTextChanged, 0);
}

// A ROI line fills its entry as a cleared entry takes it: nothing of what
// an earlier load or an earlier line of another entry left there stays
// (text, marker, fields the line lacks); a second line of the same entry in
// one file keeps the text of the first when the second has none.
TEST_F(SpcFiles, RoiLinesStartFromAClearedEntry)
{
    struct Load {
        const char *what;
        const char *lines; // ROI lines of the file
        int entry;
        int32_t left, right;
        uint32_t colour; // as the entry holds it once defined again (bit 31: marked)
        uint8_t marked;
        const char *text;
    };
    const Load loads[] = {
        {"all fields", "ROI 06                :      1     2        FF H  text of six\r\n", 6, 1, 2,
         0x800000FF, 1, "TEXT OF SIX"},
        {"no marker, no text", "ROI 06                :      3     4        F0\r\n", 6, 3, 4, 0xF0,
         0, ""},
        {"text again", "ROI 06                :      1     5        FF H  again\r\n", 6, 1, 5,
         0x800000FF, 1, "AGAIN"},
        {"left only", "ROI 06                :      5\r\n", 6, 5, 0, 0, 0, ""},
        {"two lines of one entry",
         "ROI 07                :      1     2        FF H  first\r\n"
         "ROI 07                :      3     4        F0\r\n",
         7, 3, 4, 0xF0, 0, "FIRST"},
        {"another entry", "ROI 08                :      1     2        FF\r\n", 7, 0, 0, 0, 0, ""},
    };
    core::TSpectrumRecord *rec = core::spectrumRecord(kSpec);
    const std::string path = dir() + "/rois.spc";
    for (const Load &l : loads) {
        SCOPED_TRACE(l.what);
        writeFile(path, std::string("Length                : 8\r\n") + l.lines + "1,2,3,\r\n");
        ASSERT_EQ(LoadSpectrum(kSpec, path.c_str()), 0);
        const core::TROIEntry &e = rec->ROI[l.entry];
        EXPECT_EQ(e.Left, l.left);
        EXPECT_EQ(e.Right, l.right);
        EXPECT_EQ(static_cast<uint32_t>(e.Colour), l.colour);
        EXPECT_EQ(e.Marked, l.marked);
        EXPECT_EQ(base::getShortString(e.Text), l.text);
    }
}

// The ROIs of a loaded file are defined again in entry order, each with the
// overlap colour rule against the others as they stand, and the overlay
// shows them all: as DefineROI one after the other leaves them.
TEST_F(SpcFiles, LoadedRoisEndAsDefiningThemOneByOneLeavesThem)
{
    std::vector<int32_t> overlay(64, 0);
    fake.driver.on(swi::RoiSpectrumAddress,
                   [&](coretest::Swi &r) { r.cx = reinterpret_cast<intptr_t>(overlay.data()); });
    fake.driver.on(swi::ClearRoiLabels,
                   [&](coretest::Swi &) { std::fill(overlay.begin(), overlay.end(), 0); });
    struct Roi {
        int entry, left, right;
        uint32_t colour; // bit 31: marked
    };
    const Roi rois[] = {{1, 1, 4, 0xFF},        {2, 3, 6, 0xFF}, {3, 5, 8, 0xFF},
                        {5, 8, 9, 0x8000FF00u}, {7, 6, 6, 0xFF}, // an empty range is refused
                        {9, 0, 1, 0x80FF0000u}};
    std::string file = "Length                : 10\r\n";
    for (const Roi &r : rois) {
        char line[128];
        std::snprintf(line, sizeof line, "ROI %02d                : %6d%6d%10X%s\r\n", r.entry,
                      r.left, r.right, r.colour & 0x7FFFFFFFu, r.colour >> 31 ? " H  " : "    ");
        file += line;
    }
    const std::string path = dir() + "/rois.spc";
    writeFile(path, file + "1,2,3,4,5,6,7,8,9,10,\r\n");
    core::TSpectrumRecord *rec = core::spectrumRecord(kSpec);
    DeleteAllRois(kSpec);
    ASSERT_EQ(LoadSpectrum(kSpec, path.c_str()), 0);
    const std::vector<int32_t> loadedOverlay(overlay.begin(), overlay.begin() + 10);
    std::vector<core::TROIEntry> loaded(std::begin(rec->ROI), std::end(rec->ROI));

    // The same entries set as the file sets them, then defined one by one.
    DeleteAllRois(kSpec);
    std::fill(overlay.begin(), overlay.end(), 0);
    for (const Roi &r : rois) {
        core::TROIEntry &e = rec->ROI[r.entry];
        e.Left = r.left;
        e.Right = r.right;
        e.Colour = static_cast<int32_t>(r.colour & 0x7FFFFFFFu);
        e.Marked = r.colour >> 31;
    }
    for (const Roi &r : rois)
        DefineROI(kSpec, r.entry, r.left, r.right, static_cast<int32_t>(r.colour));
    for (const Roi &r : rois) {
        const core::TROIEntry &a = loaded[r.entry], &b = rec->ROI[r.entry];
        EXPECT_EQ(a.Left, b.Left) << r.entry;
        EXPECT_EQ(a.Right, b.Right) << r.entry;
        EXPECT_EQ(a.Colour, b.Colour) << r.entry;
        EXPECT_EQ(a.Marked, b.Marked) << r.entry;
    }
    EXPECT_EQ(loadedOverlay, std::vector<int32_t>(overlay.begin(), overlay.begin() + 10));
    // The rule at work: each overlapping ROI takes the colour after its
    // neighbour's, as that one stands when it is defined.
    EXPECT_EQ(loaded[1].Colour, 0x00FF00);
    EXPECT_EQ(loaded[2].Colour, 0xFF0000);
    EXPECT_EQ(loaded[3].Colour, 0x808000);
    EXPECT_EQ(loadedOverlay[2], 0x00FF00);
}

// The loader's file reader: single characters, bulk reads straight into the
// caller's buffer and seeks all see the same bytes; reading ends at the size
// the file had when it was opened.
TEST(SpcFileRead, BulkReadsSingleCharactersAndSeeksAgree)
{
    std::string bytes;
    for (int i = 0; i < 5000; ++i)
        bytes += static_cast<char>('a' + i % 26 + (i % 7 == 0 ? -32 : 0));
    const std::string path = dir() + "/reader.bin";
    writeFile(path, bytes);
    core::files::FileReadBuf file;
    ASSERT_TRUE(file.open(path));
    EXPECT_EQ(file.size(), bytes.size());
    std::istream in(&file);
    EXPECT_EQ(in.get(), bytes[0]);
    std::string part(1000, '\0');
    EXPECT_EQ(in.rdbuf()->sgetn(part.data(), 1000), 1000);
    EXPECT_EQ(part, bytes.substr(1, 1000));
    in.seekg(4000);
    EXPECT_EQ(in.get(), bytes[4000]);
    in.seekg(-2, std::ios::cur);
    EXPECT_EQ(in.tellg(), 3999);
    in.read(part.data(), 1000);
    EXPECT_EQ(part, bytes.substr(3999, 1000));
    // The file grows behind the reader: the rest is read up to the old size.
    std::ofstream(path, std::ios::binary | std::ios::app) << "TAIL";
    std::string rest(100, '\0');
    EXPECT_EQ(in.rdbuf()->sgetn(rest.data(), 100), 1);
    EXPECT_EQ(rest[0], bytes[4999]);
    in.seekg(-3, std::ios::end);
    in.read(rest.data(), 100);
    EXPECT_EQ(in.gcount(), 3);
    EXPECT_TRUE(in.eof());

    EXPECT_FALSE(file.open(dir()));
    EXPECT_FALSE(file.isOpen());
    EXPECT_FALSE(file.open(dir() + "/no-such-file"));
}

// Names with a drive letter cannot be made here: the save fails as not
// creatable instead of making a folder named after the drive.
TEST_F(SpcFiles, DriveLetterNamesAreRefused)
{
    const std::string folder = dir() + "/drives";
    std::filesystem::create_directories(folder);
    const std::string before = std::filesystem::current_path();
    std::filesystem::current_path(folder);
    for (const char *name : {"C:\\temp\\x.spc", "c:/temp/x.spc", "D:x.spc"}) {
        char dest[256] = "";
        EXPECT_EQ(SaveWinQUMASpectrum(kSpec, name, 0, 0, 1, 0, dest, nullptr), 22) << name;
        EXPECT_NE(std::string(dest).find("x.spc"), std::string::npos) << name;
    }
    std::filesystem::current_path(before);
    EXPECT_TRUE(std::filesystem::is_empty(folder));
}

TEST_F(SpcFiles, WriterFailuresAreReportedNotSucceeded)
{
    char dest[256] = "";
    const std::string longName = dir() + "/" + std::string(260, 'n') + ".spc";
    EXPECT_EQ(SaveWinQUMASpectrum(kSpec, longName.c_str(), 0, 0, 1, 0, dest, nullptr), 22);
    EXPECT_FALSE(std::filesystem::exists(longName.substr(0, 255)));
    EXPECT_EQ(std::string(dest), longName.substr(0, 255));

    const std::string blocker = dir() + "/afile";
    writeFile(blocker, "x");
    EXPECT_EQ(
        SaveWinQUMASpectrum(kSpec, (blocker + "/sub/x.spc").c_str(), 0, 0, 1, 0, dest, nullptr),
        10);
    EXPECT_EQ(std::string(dest), blocker + "/sub");

    // Report 0 shows the failure in the error window.
    EXPECT_EQ(SaveSpectrum(kSpec, (blocker + "/sub/x.spc").c_str(), 0, 0), 10);
    const auto log = platform::headlessUi().log();
    ASSERT_FALSE(log.empty());
    EXPECT_NE(log.back().find(" Directory not found " + blocker + "/sub"), std::string::npos);
    EXPECT_EQ(SaveSpectrum(65, "x.spc", 0, 0), 22);
}

} // namespace

namespace {

// The built library offers every file export by name.
TEST(SpcExports, FileEntriesByName)
{
    const std::string file = std::string(QUMA_BIN_DIR) + "/libQumaint32.so";
    void *lib = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << ::dlerror();
    for (const char *name :
         {"SaveWinQUMASpectrum", "SaveSpectrum", "LoadSpectrum", "IncrementSpectrumName",
          "SelectSpectrumFile", "SaveFileAs", "SaveDRAVIKSpectrum", "SaveXMLSpectrum",
          "LoadQUMASpectrum", "ReadINFLine", "WriteINFLine", "CompressSpectrum",
          "DecompressSpectrum"})
        EXPECT_NE(::dlsym(lib, name), nullptr) << name;
    EXPECT_EQ(
        ::dlsym(lib, "_ZN4core3spc13incrementNameESt17basic_string_viewIcSt11char_traitsIcEE"),
        nullptr);
    ::dlclose(lib);
}

} // namespace

namespace {

// A save that fails half-way leaves the old file as it was and no
// temporary file behind; an append copies the old content first.
TEST(SpcAtomicWrite, FailedWriteKeepsTheOldFile)
{
    const std::string folder = dir() + "/atomic";
    std::filesystem::create_directories(folder);
    const std::string path = folder + "/keep.spc";
    writeFile(path, "old,");
    EXPECT_FALSE(
        core::files::writeAtomically(path, false, [](core::files::SaveOutput &f, std::string_view) {
            f.write("partial");
            return false;
        }));
    EXPECT_EQ(readFile(path), "old,");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder),
                            std::filesystem::directory_iterator()),
              1);
    std::string seen;
    EXPECT_TRUE(core::files::writeAtomically(
        path, true, [&](core::files::SaveOutput &f, std::string_view before) {
            seen = before;
            return f.write("\r\nnew");
        }));
    EXPECT_EQ(seen, "d,");
    EXPECT_EQ(readFile(path), "old,\r\nnew");
}

} // namespace

namespace {

// Saves of the same target from several threads (each its own lock, as
// processes have) take turns: every append that succeeded is in the file.
TEST(SpcAtomicWrite, ConcurrentAppendsLoseNothing)
{
    const std::string folder = dir() + "/appends";
    std::filesystem::create_directories(folder);
    const std::string path = folder + "/shared.spc";
    constexpr int kThreads = 6, kBlocks = 20;
    std::atomic<int> succeeded{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int b = 0; b < kBlocks; ++b) {
                const std::string line =
                    "block " + std::to_string(t) + "." + std::to_string(b) + "\r\n";
                if (core::files::writeAtomically(path, true,
                                                 [&](core::files::SaveOutput &f, std::string_view) {
                                                     return f.write(line);
                                                 }))
                    ++succeeded;
            }
        });
    for (auto &t : threads)
        t.join();
    const std::string text = readFile(path);
    int lines = 0;
    for (size_t at = text.find("block "); at != std::string::npos; at = text.find("block ", at + 1))
        ++lines;
    EXPECT_EQ(succeeded.load(), kThreads * kBlocks);
    EXPECT_EQ(lines, succeeded.load());
}

// Temporary files left by saves that were killed are removed by the next
// save of the same target; those of other targets stay.
TEST(SpcAtomicWrite, StaleTemporariesOfTheTargetAreRemoved)
{
    const std::string folder = dir() + "/stale";
    std::filesystem::create_directories(folder);
    for (const char *name :
         {".run.spc.a1B2c3", ".run.spc.ZZZZZZ", ".other.spc.a1B2c3", ".run.spc.toolong7"})
        writeFile(folder + "/" + name, "partial");
    EXPECT_TRUE(core::files::writeAtomically(
        folder + "/run.spc", false,
        [](core::files::SaveOutput &f, std::string_view) { return f.write("new"); }));
    std::vector<std::string> left;
    for (const auto &e : std::filesystem::directory_iterator(folder))
        left.push_back(e.path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left,
              (std::vector<std::string>{".other.spc.a1B2c3", ".run.spc.toolong7", "run.spc"}));
}

// A save replaces the file the name finds in any letter case (the exact
// spelling first, else the first spelling in sorted order) and never adds a
// second spelling; the file keeps the mode of the one it replaces, a new file
// gets rw-r--r--; the temporaries swept are those of the file replaced.
TEST(SpcAtomicWrite, SavesReplaceTheSpellingOnDiskAndKeepItsMode)
{
    struct Case {
        const char *label;
        std::vector<std::string> existing; // made with mode 0640
        const char *saved;
        std::vector<std::string> after;
        const char *written;
        mode_t mode;
    };
    const std::vector<Case> cases = {
        {"new name", {}, "run.spc", {"run.spc"}, "run.spc", 0644},
        {"exact spelling", {"run.spc"}, "run.spc", {"run.spc"}, "run.spc", 0640},
        {"other case", {"Run.SPC"}, "run.spc", {"Run.SPC"}, "Run.SPC", 0640},
        {"exact among others",
         {"RUN.SPC", "run.spc"},
         "run.spc",
         {"RUN.SPC", "run.spc"},
         "run.spc",
         0640},
        {"first sorted of others",
         {"Run.spc", "RUN.spc"},
         "run.SPC",
         {"RUN.spc", "Run.spc"},
         "RUN.spc",
         0640},
        {"letters beyond ASCII",
         {"\xc3\x84pfel.spc"},
         "\xc3\xa4pfel.spc",
         {"\xc3\x84pfel.spc"},
         "\xc3\x84pfel.spc",
         0640},
        {"temporary of the spelling found",
         {"Run.SPC", ".Run.SPC.a1B2c3", ".run.spc.a1B2c3"},
         "run.spc",
         {".run.spc.a1B2c3", "Run.SPC"},
         "Run.SPC",
         0640},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        const std::string folder = dir() + "/spelling" + std::to_string(n++);
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        for (const std::string &name : c.existing) {
            writeFile(folder + "/" + name, "old");
            ::chmod((folder + "/" + name).c_str(), 0640);
        }
        ASSERT_TRUE(core::files::writeAtomically(
            folder + "/" + c.saved, false,
            [](core::files::SaveOutput &f, std::string_view) { return f.write("new"); }));
        std::vector<std::string> left;
        for (const auto &e : std::filesystem::directory_iterator(folder))
            left.push_back(e.path().filename().string());
        std::sort(left.begin(), left.end());
        EXPECT_EQ(left, c.after);
        const std::string written = folder + "/" + c.written;
        EXPECT_EQ(readFile(written), "new");
        struct stat st {};
        ASSERT_EQ(::stat(written.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, c.mode);
    }
}

// Each way a save's temporary file can take: unnamed and named once written
// (a new file in one step, a replaced one by a rename) and, as on file
// systems that make no unnamed files, named from the start. Either way a
// failed write leaves the folder as it was, with no temporary file; and a
// file another program makes under the target's name while the save writes
// is replaced.
TEST(SpcAtomicWrite, BothKindsOfTemporaryFileKeepTheGuarantees)
{
    struct Existing {
        const char *name;
        const char *bytes;
        mode_t mode;
    };
    enum Body { Writes, Fails, MakesTheNameMeanwhile };
    struct Case {
        const char *label;
        std::vector<Existing> existing;
        const char *saved;
        bool append;
        Body body;
        std::vector<std::string> after;
        const char *written; // nullptr: none
        const char *text;
        mode_t mode;
    };
    const std::vector<Case> cases = {
        {"new name", {}, "run.spc", false, Writes, {"run.spc"}, "run.spc", "new", 0644},
        {"replaced",
         {{"run.spc", "old", 0640}},
         "run.spc",
         false,
         Writes,
         {"run.spc"},
         "run.spc",
         "new",
         0640},
        {"other case",
         {{"Run.SPC", "old", 0600}},
         "run.spc",
         false,
         Writes,
         {"Run.SPC"},
         "Run.SPC",
         "new",
         0600},
        {"failed new name", {}, "run.spc", false, Fails, {}, nullptr, "", 0},
        {"failed replace",
         {{"run.spc", "old", 0640}},
         "run.spc",
         false,
         Fails,
         {"run.spc"},
         "run.spc",
         "old",
         0640},
        {"appended",
         {{"run.spc", "old,", 0640}},
         "run.spc",
         true,
         Writes,
         {"run.spc"},
         "run.spc",
         "old,new",
         0640},
        {"appended to nothing", {}, "run.spc", true, Writes, {"run.spc"}, "run.spc", "new", 0644},
        {"name made meanwhile",
         {},
         "run.spc",
         false,
         MakesTheNameMeanwhile,
         {"run.spc"},
         "run.spc",
         "new",
         0644},
    };
    struct Unnamed {
        Unnamed(bool allowed) { core::files::allowUnnamedTemporaries(allowed); }
        ~Unnamed() { core::files::allowUnnamedTemporaries(true); }
    };
    int n = 0;
    for (const bool unnamed : {true, false}) {
        const Unnamed allowed(unnamed);
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(c.label) + (unnamed ? ", unnamed" : ", named"));
            const std::string folder = dir() + "/kinds" + std::to_string(n++);
            std::filesystem::remove_all(folder);
            std::filesystem::create_directories(folder);
            for (const Existing &e : c.existing) {
                writeFile(folder + "/" + e.name, e.bytes);
                ::chmod((folder + "/" + e.name).c_str(), e.mode);
            }
            const bool ok = core::files::writeAtomically(
                folder + "/" + c.saved, c.append,
                [&](core::files::SaveOutput &f, std::string_view) {
                    if (c.body == MakesTheNameMeanwhile)
                        writeFile(folder + "/" + c.saved, "another program's");
                    return f.write("new") && c.body != Fails;
                });
            EXPECT_EQ(ok, c.body != Fails);
            std::vector<std::string> left;
            for (const auto &e : std::filesystem::directory_iterator(folder))
                left.push_back(e.path().filename().string());
            std::sort(left.begin(), left.end());
            EXPECT_EQ(left, c.after);
            if (!c.written)
                continue;
            const std::string written = folder + "/" + c.written;
            EXPECT_EQ(readFile(written), c.text);
            struct stat st {};
            ASSERT_EQ(::stat(written.c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 07777, c.mode);
        }
    }
}

// Under any creation mask a new file gets rw-r--r-- and a replaced file
// keeps its mode, read-only and set-user-ID ones too. The mask is read once
// per process, so each mask runs in a child of its own, set before its first
// save.
TEST(SpcAtomicWrite, ModesHoldUnderEveryCreationMask)
{
    struct Case {
        const char *name;
        mode_t before; // 0: no file there
        mode_t after;
    };
    const std::vector<Case> cases = {
        {"new.spc", 0, 0644},     {"group.spc", 0640, 0640},    {"readonly.spc", 0444, 0444},
        {"open.spc", 0666, 0666}, {"setuid.spc", 04750, 04750},
    };
    for (const mode_t mask : {mode_t(022), mode_t(077), mode_t(0), mode_t(0777)}) {
        SCOPED_TRACE(mask);
        const std::string folder = dir() + "/mask" + std::to_string(mask);
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        for (const Case &c : cases)
            if (c.before != 0) {
                writeFile(folder + "/" + c.name, "old");
                ::chmod((folder + "/" + c.name).c_str(), c.before);
            }
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::umask(mask);
            int failed = 0;
            for (const Case &c : cases)
                failed += !core::files::writeAtomically(
                    folder + "/" + c.name, false,
                    [](core::files::SaveOutput &f, std::string_view) { return f.write("new"); });
            ::_exit(failed);
        }
        int status = -1;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        for (const Case &c : cases) {
            const std::string path = folder + "/" + c.name;
            struct stat st {};
            ASSERT_EQ(::stat(path.c_str(), &st), 0) << c.name;
            EXPECT_EQ(st.st_mode & 07777, c.after) << c.name;
            EXPECT_EQ(readFile(path), "new") << c.name;
        }
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder),
                                std::filesystem::directory_iterator()),
                  static_cast<std::ptrdiff_t>(cases.size()));
    }
}

// A save's folder is taken in the spelling it has on disk; the name is left
// for the writer to look up.
TEST(SpcAtomicWrite, FoldersAreTakenInTheirSpellingOnDisk)
{
    const std::string folder = dir() + "/Folders";
    std::filesystem::create_directories(folder + "/Sub");
    struct Case {
        std::string given, expected;
        bool found;
    };
    for (const Case &c : std::vector<Case>{
             {folder + "/Sub/NEW.spc", folder + "/Sub/NEW.spc", true},
             {folder + "/SUB/new.spc", folder + "/Sub/new.spc", true},
             {dir() + "/folders/sub/x.spc", folder + "/Sub/x.spc", true},
             {folder + "/Missing/x.spc", folder + "/Missing/x.spc", false},
         }) {
        bool found = !c.found;
        EXPECT_EQ(core::files::withFolderSpelling(c.given, found), c.expected) << c.given;
        EXPECT_EQ(found, c.found) << c.given;
    }
}

} // namespace
