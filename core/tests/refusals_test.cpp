// A refused load changes nothing: every refusal of every reader (".spc",
// ".CHN", N42, the older binary file, INF records) leaves the spectrum's
// record byte for byte (texts, times, calibration, ROIs), the counts of
// every sub-spectrum and its size as they were, and says why.
#include <algorithm>
#include <array>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include <unistd.h>

#include "base/shortstring.h"
#include "core/records.h"
#include "fake_spectra.h"
#include "include/Qumaint32.h"
#include "include/qumaxmlutils32.h"
#include "platform/clock.h"
#include "platform/ui.h"
#include "testsupport/instance.h"
#include "testsupport/readcases.h"

namespace {

QUMA_TEST_ENVIRONMENT(coretest::NoDriverModules);

constexpr int kLoaded = 1;
constexpr size_t kSubRoom = 65536;

std::string refusalFolder()
{
    const std::string d = quma::test::instance().root + "/refusals";
    std::filesystem::create_directories(d);
    return d;
}

// A ".spc" block of `length` counts a sub-spectrum (count k reads k % 997,
// every third one negative) with the field at `at` replaced by `field`.
std::string spcText(int length, int subs = 1, int at = -1, const std::string &field = "")
{
    std::string text = "SpectrumName          : From the file\r\n"
                       "Length                : " +
                       std::to_string(length) +
                       "\r\n"
                       "SubSpcNum             : " +
                       std::to_string(subs) +
                       "\r\n"
                       "StartSubSpc           : 0\r\n"
                       "StopSubSpc            : " +
                       std::to_string(subs - 1) +
                       "\r\n"
                       "RealTime              : 12.000\r\n"
                       "CalibCoeff            : a=0 b=0 c=3 d=1\r\n"
                       "ROI 02                :      5     9        FF    FROM FILE\r\n";
    for (int k = 0; k < length * subs; ++k) {
        text += k == at ? field : std::to_string(k % 3 == 0 ? -(k % 997) : k % 997);
        text += k % 8 == 7 ? "\r\n" : ",";
    }
    return text;
}

std::string put32(uint32_t v)
{
    return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
}

// A ".CHN" file of `channels` counts (header only as far as the reader
// looks) and the counts the header names, `present` of them.
std::string chnBytes(int channels, int present)
{
    std::string b(32, '\0');
    b[0] = b[1] = '\xFF';
    b[30] = char(channels);
    b[31] = char(channels >> 8);
    for (int c = 0; c < present; ++c)
        b += put32(uint32_t(c));
    return b;
}

// An older binary file of N channels (all present) with an optional
// parameter block, its month field set to `month` (BCD).
std::string oldBytes(int n, bool block = false, char month = 0x03)
{
    std::string b(512, '\0');
    b[266] = char(n);
    b[267] = char(n >> 8);
    for (int c = 0; c < std::min(n, 20000); ++c)
        b += put32(uint32_t(c % 50));
    if (block) {
        b += "OSTROVAPARAMETER";
        std::string p(284, '\0');
        p[10] = 0x05;
        p[11] = month;
        p[8] = 0x24;
        p[19] = 0x03;
        p[18] = 0x05;
        p[16] = 0x24;
        b += p;
    }
    return b;
}

// An N42 document with one foreground gamma spectrum whose channel data
// reads `data`.
std::string n42Text(const std::string &data)
{
    return "<?xml version=\"1.0\"?>\r\n"
           "<RadInstrumentData xmlns=\"http://physics.nist.gov/N42/2011/N42\">\r\n"
           "<RadMeasurement id=\"M1\"><MeasurementClassCode>Foreground</MeasurementClassCode>\r\n"
           "<StartDateTime>2024-03-05T10:00:00</StartDateTime>"
           "<RealTimeDuration>PT10S</RealTimeDuration>\r\n"
           "<Spectrum id=\"S1\"><LiveTimeDuration>PT9S</LiveTimeDuration>\r\n"
           "<ChannelData>" +
           data + "</ChannelData></Spectrum></RadMeasurement>\r\n</RadInstrumentData>\r\n";
}

std::string n42Counts(int channels)
{
    std::string data;
    for (int c = 0; c < channels; ++c)
        data += std::to_string(c % 13) + " ";
    return data;
}

enum class Reader { Spc, Chn, Old, N42, InfRead, InfWrite };

struct Refusal {
    const char *what;
    Reader reader;
    std::string bytes = {}; // the file (none when missing)
    int32_t result = 0;
    std::string reason = {}; // a part of what the refusal says, when it says why
    bool missing = false;
    bool refuseLength = false; // the spectrum does not take a new length
    bool refuseSubs = false;   // nor a new number of sub-spectra
    int64_t sparseSize = 0;    // a file of this size holding nothing
    std::string sparseHead = {}; // but these bytes at its start
};

// Spectrum 1 of a port of type A (8,192 channels at most): 512 channels in
// two sub-spectra that a resize empties, as a driver's new channel memory
// is empty.
class Refusals : public ::testing::Test {
protected:
    Refusals() : fake('A') {}
    void SetUp() override
    {
        for (auto &s : subs)
            s.assign(kSubRoom, 0);
        fake.driver.on(284, [this](coretest::Swi &r) { r.dx = subCount; });
        fake.driver.on(283, [this](coretest::Swi &r) {
            if (!refuseSubs)
                subCount = static_cast<int>(r.cx);
        });
        fake.driver.on(27, [this](coretest::Swi &r) {
            if (refuseLength)
                return;
            fake.length[kLoaded] = static_cast<int>(r.bx);
            for (auto &s : subs)
                std::fill(s.begin(), s.end(), 0);
        });
        fake.driver.on(
            263, [this](coretest::Swi &r) { r.cx = reinterpret_cast<intptr_t>(subs[0].data()); });
        fake.driver.on(264, [this](coretest::Swi &r) {
            r.cx = r.bx >= 0 && r.bx < 3 ? reinterpret_cast<intptr_t>(subs[r.bx].data()) : 0;
        });
        fake.driver.on(281, [this](coretest::Swi &r) {
            if (r.bx >= 0 && r.bx < 3)
                coretest::FakeSpectra::copyOut(subs[r.bx].data(), fake.length[kLoaded], r);
        });
        fake.length[kLoaded] = 512;
        core::TSpectrumRecord *rec = core::spectrumRecord(kLoaded);
        rec->Length = 512;
        rec->SubSpectra = 2;
        for (int sub = 0; sub < 2; ++sub)
            for (int c = 0; c < 512; ++c)
                subs[sub][c] = 1000 * (sub + 1) + c;
        base::putShortString(rec->SpectrumName, "Kept.spc");
        base::putShortString(rec->XUnit, "keV");
        base::putShortString(rec->Comment, "kept comment");
        base::putShortString(rec->SpecText, "kept text");
        rec->StartDateTime = 45000.25;
        rec->StopDateTime = 45000.5;
        rec->RealTime = 100.5;
        rec->LiveTime = 99.25;
        fake.micros[kLoaded] = {100500000, 99250000, 0};
        SetEnergyCalibration(kLoaded, 1e-9, 2e-6, 0.5, -1.5);
        SetFWHMCalibration(kLoaded, 0, 0, 0.002, 1.25);
        DeleteAllRois(kLoaded);
        ASSERT_TRUE(DefineROI(kLoaded, 1, 10, 20, 0xFF));
        ASSERT_TRUE(DefineROI(kLoaded, 3, 30, 40, int32_t(0x8000FF00)));
        SetROIText(kLoaded, 1, "KEPT ROI");
        platform::headlessUi().clearLog();
    }

    struct State {
        std::vector<unsigned char> record;
        std::vector<std::vector<int32_t>> counts;
        std::array<int64_t, 3> driverTimes{}; // real, live and dead time the driver keeps
        int length = 0, subCount = 0;
    };
    State state() const
    {
        State s;
        const auto *rec = reinterpret_cast<const unsigned char *>(core::spectrumRecord(kLoaded));
        s.record.assign(rec, rec + sizeof(core::TSpectrumRecord));
        for (const auto &sub : subs)
            s.counts.push_back(sub);
        s.driverTimes = fake.micros[kLoaded];
        s.length = fake.length[kLoaded];
        s.subCount = subCount;
        return s;
    }

    coretest::FakeSpectra fake;
    std::vector<int32_t> subs[3];
    int subCount = 2;
    bool refuseLength = false, refuseSubs = false;
};

// The first byte where two records differ, for the message.
std::string firstDifference(const std::vector<unsigned char> &a,
                            const std::vector<unsigned char> &b)
{
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
        if (a[i] != b[i])
            return "the record differs from byte " + std::to_string(i);
    return "";
}

TEST_F(Refusals, EveryRefusalOfEveryReaderLeavesTheSpectrumAsItWas)
{
    // 64 MiB and a byte: more than the N42 reader reads.
    constexpr int64_t kN42TooLarge = (int64_t(64) << 20) + 1;
    const std::string count100 = "line 21: count 100 of sub-spectrum 0 reads ";
    const Refusal cases[] = {
        {.what = ".spc missing", .reader = Reader::Spc, .result = -1, .missing = true},
        {.what = ".spc header only",
         .reader = Reader::Spc,
         .bytes = "SpectrumName          : x\r\nLength                : 4\r\n",
         .result = 2},
        {.what = ".spc of another format",
         .reader = Reader::Spc,
         .bytes = "Channel,Counts\r\n0,5\r\n1,7\r\n",
         .result = 2},
        {.what = ".spc longer than any spectrum",
         .reader = Reader::Spc,
         .bytes = spcText(4).replace(spcText(4).find(": 4\r"), 4, ": 99999999\r"),
         .result = 1},
        {.what = ".spc longer than the port takes",
         .reader = Reader::Spc,
         .bytes = spcText(16384),
         .result = 1},
        {.what = ".spc compressed block beyond the file",
         .reader = Reader::Spc,
         .bytes = "Length                : 4096\r\nCompressedLength      : 100000\r\n" +
                  std::string(1000, '\x7F'),
         .result = -1,
         .reason = "compressed block of 100000 bytes"},
        {.what = ".spc letters",
         .reader = Reader::Spc,
         .bytes = spcText(1024, 1, 100, "abc"),
         .result = -1,
         .reason = count100 + "\"abc\", which is no count"},
        {.what = ".spc fraction",
         .reader = Reader::Spc,
         .bytes = spcText(1024, 1, 100, "2.5"),
         .result = -1,
         .reason = count100 + "\"2.5\", which is no count"},
        {.what = ".spc exponent",
         .reader = Reader::Spc,
         .bytes = spcText(1024, 1, 100, "3E+09"),
         .result = -1,
         .reason = count100 + "\"3E+09\", which is no count"},
        {.what = ".spc digits and letters",
         .reader = Reader::Spc,
         .bytes = spcText(1024, 1, 100, "12abc"),
         .result = -1,
         .reason = count100 + "\"12abc\", which is no count"},
        {.what = ".spc empty field",
         .reader = Reader::Spc,
         .bytes = spcText(1024, 1, 100, ""),
         .result = -1,
         .reason = count100 + "\"\", an empty field"},
        {.what = ".spc 2^31",
         .reader = Reader::Spc,
         .bytes = spcText(1024, 1, 100, "2147483648"),
         .result = -1,
         .reason = count100 + "\"2147483648\", beyond what a count holds"},
        {.what = ".spc bad count in the second sub-spectrum",
         .reader = Reader::Spc,
         .bytes = spcText(512, 2, 700, "x"),
         .result = -1,
         .reason = "line 96: count 188 of sub-spectrum 1 reads \"x\""},
        {.what = ".spc new length not taken",
         .reader = Reader::Spc,
         .bytes = spcText(1024),
         .result = 1,
         .refuseLength = true},
        {.what = ".spc new sub-spectra not taken",
         .reader = Reader::Spc,
         .bytes = spcText(1024, 3),
         .result = 1,
         .refuseSubs = true},
        {.what = ".CHN missing", .reader = Reader::Chn, .result = -1, .missing = true},
        {.what = ".spc cut inside its counts",
         .reader = Reader::Spc,
         .bytes = spcText(1024).substr(0, spcText(1024).size() - 1000),
         .result = -1,
         .reason = "counts of sub-spectrum 0: it holds fewer counts than its header names"},
        {.what = ".spc cut inside its last count",
         .reader = Reader::Spc,
         .bytes = spcText(1024).substr(0, spcText(1024).size() - 3),
         .result = -1,
         .reason = "ends the file without ',' or a line end behind it (cut short)"},
        {.what = ".CHN of another format",
         .reader = Reader::Chn,
         .bytes = std::string(600, '1'),
         .result = -1,
         .reason = "no channel file header"},
        {.what = ".CHN cut inside its header",
         .reader = Reader::Chn,
         .bytes = chnBytes(100, 0).substr(0, 20),
         .result = -1,
         .reason = "the file ends inside its 32 bytes header"},
        {.what = ".CHN counts cut",
         .reader = Reader::Chn,
         .bytes = chnBytes(100, 99),
         .result = -1,
         .reason = "the file holds fewer counts than its header names"},
        {.what = ".CHN cut inside its calibration",
         .reader = Reader::Chn,
         .bytes = chnBytes(100, 100) + "\x9A\xFF\0\0" + std::string(6, '\0'),
         .result = -1,
         .reason = "the file ends inside its trailer (calibration and descriptions)"},
        {.what = ".CHN of 100 MB whose header names 65,535 channels",
         .reader = Reader::Chn,
         .result = -1,
         .reason = "the file is larger than its header says",
         .sparseSize = 100ll << 20,
         .sparseHead = chnBytes(65535, 0)},
        {.what = ".CHN of 65,535 channels",
         .reader = Reader::Chn,
         .bytes = chnBytes(65535, 65535) + std::string(512, '\0'),
         .result = 1},
        {.what = ".CHN new length not taken",
         .reader = Reader::Chn,
         .bytes = chnBytes(1024, 1024),
         .result = 1,
         .refuseLength = true},
        {.what = "older file missing", .reader = Reader::Old, .result = -1, .missing = true},
        {.what = "older file of 3 channels",
         .reader = Reader::Old,
         .bytes = oldBytes(3),
         .result = 2},
        {.what = "older file of 20,000 channels",
         .reader = Reader::Old,
         .bytes = oldBytes(20000),
         .result = 2},
        {.what = "older file of another format",
         .reader = Reader::Old,
         .bytes = std::string(2000, 'x'),
         .result = 2},
        {.what = "older file with a block that does not convert",
         .reader = Reader::Old,
         .bytes = oldBytes(16, true, 0x13),
         .result = -1},
        {.what = "older file, new length not taken",
         .reader = Reader::Old,
         .bytes = oldBytes(1024),
         .result = 1,
         .refuseLength = true},
        {.what = "N42 missing", .reader = Reader::N42, .result = 3, .missing = true},
        {.what = "N42 of another format",
         .reader = Reader::N42,
         .bytes = "<?xml version=\"1.0\"?><Other/>",
         .result = 4,
         .reason = "no N42.42-2011 document"},
        {.what = "N42 without channel data",
         .reader = Reader::N42,
         .bytes = n42Text("").replace(n42Text("").find("<ChannelData>"), 27, ""),
         .result = 2},
        {.what = "N42 count that is no count",
         .reader = Reader::N42,
         .bytes = n42Text("1 2 abc 4"),
         .result = 4,
         .reason = "line 6: ChannelData holds 'abc'"},
        {.what = "N42 beyond 65,536 channels",
         .reader = Reader::N42,
         .bytes = n42Text(n42Counts(70000)),
         .result = 1},
        {.what = "N42 longer than the port takes",
         .reader = Reader::N42,
         .bytes = n42Text(n42Counts(10000)),
         .result = 1},
        {.what = "N42 new length not taken",
         .reader = Reader::N42,
         .bytes = n42Text(n42Counts(1024)),
         .result = 1,
         .refuseLength = true},
        {.what = "N42 too large", .reader = Reader::N42, .result = 5, .sparseSize = kN42TooLarge},
        {.what = "INF record read, key missing",
         .reader = Reader::InfRead,
         .bytes = std::string("$NAME %S \"x\"") + std::string(114, ' ') + "\r\n",
         .result = 21},
        {.what = "INF record written, key missing",
         .reader = Reader::InfWrite,
         .bytes = std::string("$NAME %S \"x\"") + std::string(114, ' ') + "\r\n",
         .result = 21},
    };
    platform::ScopedFakeClock clock; // the waits for a size not taken
    for (const Refusal &c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        const std::string path = refusalFolder() + "/refused.dat";
        std::filesystem::remove(path);
        if (c.sparseSize > 0) {
            if (c.sparseHead.empty())
                std::ofstream(path, std::ios::binary).put('<');
            else
                std::ofstream(path, std::ios::binary) << c.sparseHead;
            std::filesystem::resize_file(path, static_cast<uintmax_t>(c.sparseSize));
        } else if (!c.missing) {
            std::ofstream(path, std::ios::binary) << c.bytes;
        }
        refuseLength = c.refuseLength;
        refuseSubs = c.refuseSubs;
        const State before = state();
        int32_t result = 0;
        std::string said;
        switch (c.reader) {
        case Reader::Spc:
            result = LoadSpectrum(kLoaded, path.c_str());
            if (!platform::headlessUi().log().empty())
                said = platform::headlessUi().log().back();
            break;
        case Reader::Chn:
            result = LoadDRAVIKSpectrum(kLoaded, path.c_str());
            if (!platform::headlessUi().log().empty())
                said = platform::headlessUi().log().back();
            break;
        case Reader::Old:
            result = LoadQUMASpectrum(kLoaded, path.c_str());
            break;
        case Reader::N42: {
            result = ReadN4242DataFile(path.c_str(), kLoaded);
            char reason[512] = {};
            GetN4242ReadError(reason, sizeof reason);
            said = reason;
            break;
        }
        case Reader::InfRead:
        case Reader::InfWrite: {
            unsigned char key[256], value[256] = {}, format[256] = {};
            base::putShortString(key, "OTHER");
            int32_t fd = ::open(path.c_str(), O_RDWR);
            ASSERT_GE(fd, 0);
            if (c.reader == Reader::InfRead) {
                result = ReadINFLine(key, value, 255, &fd, format, 255);
            } else {
                base::putShortString(value, "new");
                result = WriteINFLine(key, value, fd);
            }
            ::close(fd);
            std::ifstream in(path, std::ios::binary);
            EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), c.bytes);
            break;
        }
        }
        EXPECT_EQ(result, c.result);
        const State after = state();
        EXPECT_EQ(firstDifference(before.record, after.record), "");
        for (size_t sub = 0; sub < before.counts.size(); ++sub)
            EXPECT_TRUE(before.counts[sub] == after.counts[sub]) << "sub-spectrum " << sub;
        EXPECT_EQ(after.driverTimes, before.driverTimes);
        EXPECT_EQ(after.length, before.length);
        EXPECT_EQ(after.subCount, before.subCount);
        if (!c.reason.empty()) {
            EXPECT_NE(said.find(c.reason), std::string::npos) << said;
        }
    }
    std::filesystem::remove(refusalFolder() + "/refused.dat");
}

// A name that stands for no regular file (a FIFO, a link to one, a folder,
// a device) is refused by every loader at once, with the name and what it
// is; the spectrum stays as it was and a FIFO is never opened.
TEST_F(Refusals, WhatIsNoRegularFileIsRefusedByEveryLoader)
{
    namespace qt = quma::test;
    const struct {
        const char *name;
        Reader reader;
        int32_t result;
    } loaders[] = {
        {"LoadSpectrum", Reader::Spc, -1},
        {"LoadDRAVIKSpectrum", Reader::Chn, -1},
        {"LoadQUMASpectrum", Reader::Old, -1},
        {"ReadN4242DataFile", Reader::N42, 3},
    };
    int n = 0;
    for (const auto &loader : loaders)
        for (const qt::ReadCase c : qt::kReadCases) {
            SCOPED_TRACE(std::string(loader.name) + ", " + qt::readCaseName(c));
            SetUp();
            const std::string folder = refusalFolder() + "/nodes" + std::to_string(++n);
            std::filesystem::create_directories(folder);
            const qt::ReadCaseNode node(c, folder + "/x.spc");
            ASSERT_TRUE(node.made());
            const State before = state();
            int32_t result = 0;
            std::string said;
            if (loader.reader == Reader::N42) {
                result = ReadN4242DataFile(node.path().c_str(), kLoaded);
                char reason[512] = {};
                GetN4242ReadError(reason, sizeof reason);
                said = reason;
            } else {
                result = loader.reader == Reader::Spc   ? LoadSpectrum(kLoaded, node.path().c_str())
                         : loader.reader == Reader::Chn ? LoadDRAVIKSpectrum(kLoaded, node.path().c_str())
                                                        : LoadQUMASpectrum(kLoaded, node.path().c_str());
                if (!platform::headlessUi().log().empty())
                    said = platform::headlessUi().log().back();
            }
            EXPECT_EQ(result, loader.result);
            EXPECT_NE(said.find(node.path() + " " + node.reason()), std::string::npos) << said;
            const State after = state();
            EXPECT_EQ(firstDifference(before.record, after.record), "");
            EXPECT_TRUE(before.counts == after.counts);
            EXPECT_EQ(after.length, before.length);
            EXPECT_FALSE(node.opened()) << "the FIFO was opened";
        }
}

// What the refusals are measured against: the same readers take good files
// of the same shapes (negative counts in the ".spc" file included), so that
// each refusal above is one of the file, not of the reader.
TEST_F(Refusals, TheSameShapesLoadWhenTheyAreWhole)
{
    platform::ScopedFakeClock clock;
    const std::string path = refusalFolder() + "/whole.dat";
    struct Whole {
        const char *what;
        Reader reader;
        std::string bytes;
        int length;
    };
    const Whole files[] = {
        {".spc of 1,024 channels", Reader::Spc, spcText(1024), 1024},
        {".spc of two sub-spectra", Reader::Spc, spcText(512, 2), 512},
        {".CHN of 1,024 channels", Reader::Chn, chnBytes(1024, 1024), 1024},
        {"older file of 1,024 channels", Reader::Old, oldBytes(1024), 1024},
        {"N42 of 1,024 channels", Reader::N42, n42Text(n42Counts(1024)), 1024},
    };
    for (const Whole &w : files) {
        SCOPED_TRACE(w.what);
        SetUp();
        std::ofstream(path, std::ios::binary) << w.bytes;
        int32_t result = -9;
        switch (w.reader) {
        case Reader::Spc:
            result = LoadSpectrum(kLoaded, path.c_str());
            break;
        case Reader::Chn:
            result = LoadDRAVIKSpectrum(kLoaded, path.c_str());
            break;
        case Reader::Old:
            result = LoadQUMASpectrum(kLoaded, path.c_str());
            break;
        default:
            result = ReadN4242DataFile(path.c_str(), kLoaded);
            break;
        }
        ASSERT_EQ(result, 0);
        EXPECT_EQ(fake.length[kLoaded], w.length);
        if (w.reader == Reader::Spc) {
            EXPECT_EQ(subs[0][3], -3);
            EXPECT_EQ(subs[0][100], 100);
            EXPECT_EQ(w.length == 1024 ? subs[0][999] : subs[1][0], w.length == 1024 ? -2 : 512);
            EXPECT_EQ(base::getShortString(core::spectrumRecord(kLoaded)->ROI[2].Text),
                      "FROM FILE");
        }
    }
    std::filesystem::remove(path);
}

} // namespace
