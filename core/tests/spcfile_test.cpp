// The ".spc" file through the exports: a golden file that survives save,
// load and save again, files that must not change the spectrum, names and
// dialogs, and the writer's failures.
#include "core/spc/exports.h"

#include <algorithm>
#include <bit>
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

#include <unistd.h>

#include "base/datetime.h"
#include "base/shortstring.h"
#include "core/acquisition.h"
#include "core/calibration.h"
#include "core/oldspectrum.h"
#include "core/roi.h"
#include "fake_spectra.h"
#include "include/swiwords.h"
#include "platform/clock.h"
#include "platform/ui.h"
#include "spcfiles.h"
#include "testsupport/instance.h"

namespace {

QUMA_TEST_ENVIRONMENT(coretest::NoDriverModules);

using spcfiles::dir;
using spcfiles::readFile;
using spcfiles::writeFile;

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

// A file cut anywhere inside its counts (inside a count, at a separator, at
// a line end, a line or a sub-spectrum short, in its first or its appended
// block) is refused with its line and why: the spectrum keeps its counts,
// length and name. The whole file loads.
TEST_F(SpcFiles, FilesCutInsideTheirCountsAreRefusedAndLeaveTheSpectrum)
{
    core::TSpectrumRecord *rec = core::spectrumRecord(kSpec);
    for (int sub = 0; sub < 3; ++sub)
        for (int ch = 0; ch < 10; ++ch)
            subs[sub][ch] = 143 + 1000 * sub + 37 * ch;
    const std::vector<int32_t> saved[3] = {subs[0], subs[1], subs[2]};
    base::putShortString(rec->SpectrumName, "Whole");
    const std::string first = dir() + "/first.spc", second = dir() + "/second.spc";
    ASSERT_EQ(SaveSpectrum(kSpec, first.c_str(), 0, 1), 0);
    ASSERT_EQ(SaveSpectrum(kSpec, second.c_str(), 2, 2), 0);
    // Two blocks: sub-spectra 0 and 1, then 2.
    const std::string whole = readFile(first) + readFile(second);
    const size_t counts = whole.find("\r\n143,") + 2;
    const size_t secondCounts = whole.find("\r\n2143,") + 2;
    ASSERT_NE(counts, std::string::npos + 2);
    ASSERT_NE(secondCounts, std::string::npos + 2);

    const std::string path = dir() + "/cut.spc";
    auto load = [&](const std::string &bytes) {
        writeFile(path, bytes);
        for (auto &sub : subs)
            std::fill(sub.begin(), sub.end(), 7);
        base::putShortString(rec->SpectrumName, "Kept");
        platform::headlessUi().clearLog();
        return LoadSpectrum(kSpec, path.c_str());
    };
    ASSERT_EQ(load(whole), 0);
    for (int sub = 0; sub < 3; ++sub)
        EXPECT_TRUE(std::equal(saved[sub].begin(), saved[sub].begin() + 10, subs[sub].begin()))
            << sub;

    const std::vector<int32_t> untouched(64, 7);
    for (const size_t from : {counts, secondCounts}) {
        const size_t to = from == counts ? whole.find("SpectrumName", counts) : whole.size();
        for (size_t cut = from + 1; cut < to; ++cut) {
            const std::string bytes = whole.substr(0, cut);
            SCOPED_TRACE("cut after \"" + bytes.substr(cut - std::min<size_t>(cut, 12)) + "\"");
            ASSERT_EQ(load(bytes), -1);
            for (int sub = 0; sub < 3; ++sub)
                EXPECT_EQ(subs[sub], untouched) << sub;
            EXPECT_EQ(base::getShortString(rec->SpectrumName), "Kept");
            EXPECT_EQ(fake.length[kSpec], 10);
            const auto log = platform::headlessUi().log();
            ASSERT_FALSE(log.empty());
            EXPECT_NE(log.back().find(path + ": line "), std::string::npos) << log.back();
            EXPECT_NE(log.back().find("(cut short)"), std::string::npos) << log.back();
        }
    }
    // Where a file stops short says how far it came.
    ASSERT_EQ(load(whole.substr(0, counts + 4)), -1);
    EXPECT_NE(platform::headlessUi().log().back().find(
                  "the file ends after 1 of the 10 counts of sub-spectrum 0: it holds fewer "
                  "counts than its header names"),
              std::string::npos)
        << platform::headlessUi().log().back();
    ASSERT_EQ(load(whole.substr(0, whole.size() - 1)), -1);
    EXPECT_NE(platform::headlessUi().log().back().find("the last count \"2476\" ends the file"),
              std::string::npos)
        << platform::headlessUi().log().back();
}

// A text of the header with a line break in it (a name a procedure set)
// stays on its line: the break is written as a blank, and the file loads
// back with every line as written.
TEST_F(SpcFiles, LineBreaksInTextsStayOnTheirLine)
{
    core::TSpectrumRecord *rec = core::spectrumRecord(kSpec);
    base::putShortString(rec->SpectrumName, "x\nLength                : 3");
    base::putShortString(rec->Comment, "first\r\nsecond");
    base::putShortString(rec->XUnit, "k\reV");
    for (int ch = 0; ch < 10; ++ch)
        subs[0][ch] = ch + 1;
    const std::string path = dir() + "/breaks.spc";
    ASSERT_EQ(SaveSpectrum(kSpec, path.c_str(), 0, 0), 0);
    const std::string text = readFile(path);
    EXPECT_EQ(text.find("SpectrumName          : x Length                : 3\r\n"), 0u) << text;
    EXPECT_NE(text.find("Comment               : first  second\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("XUnit                 : k eV\r\n"), std::string::npos) << text;
    base::putShortString(rec->SpectrumName, "Other");
    std::fill(subs[0].begin(), subs[0].end(), 0);
    ASSERT_EQ(LoadSpectrum(kSpec, path.c_str()), 0);
    EXPECT_EQ(base::getShortString(rec->SpectrumName), "x Length                : 3");
    EXPECT_EQ(fake.length[kSpec], 10);
    EXPECT_EQ(subs[0][9], 10);
}

// The loader opens a name as spelled, else the spelling on disk (letter case
// of the name and of its folders, '\' for '/'); a bare name is looked for in
// the spectrum's folder. Only a regular file loads: a folder or a FIFO is
// refused with what it is, a name found nowhere is "File not found", and the
// spectrum stays unchanged.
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
        std::string told = {}; // what the refusal says, " File not found: " and the name by default
    };
    const Case cases[] = {
        {folder + "/Data.spc", 0},
        {"Data.spc", 0},
        {"data.SPC", 0},
        {dir() + "/spelled/DATA.spc", 0},
        {dir() + "\\Spelled\\Data.spc", 0},
        {folder + "/Sub.spc", -1, folder + "/Sub.spc is a folder, not a regular file"},
        {folder + "/Pipe.spc", -1, folder + "/Pipe.spc is a FIFO, not a regular file"},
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
            const std::string told = c.told.empty() ? " File not found: " + c.name : c.told;
            EXPECT_NE(log.back().find(told), std::string::npos) << log.back();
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

// Every entry the file does not name ends cleared, whichever one field held
// something (a sign bit alone included); the fit results stay.
TEST_F(SpcFiles, EntriesTheFileDoesNotNameEndClearedWhateverFieldHeldSomething)
{
    struct Field {
        const char *what;
        void (*set)(core::TROIEntry &);
    };
    const Field fields[] = {
        {"left", [](core::TROIEntry &e) { e.Left = 3; }},
        {"right", [](core::TROIEntry &e) { e.Right = 9; }},
        {"colour", [](core::TROIEntry &e) { e.Colour = 0xFF; }},
        {"marked", [](core::TROIEntry &e) { e.Marked = 1; }},
        {"first Gauss parameter", [](core::TROIEntry &e) { e.GaussParams[0] = 1.5; }},
        {"last Gauss parameter", [](core::TROIEntry &e) { e.GaussParams[2] = -2.0; }},
        {"a Gauss parameter of -0", [](core::TROIEntry &e) { e.GaussParams[1] = -0.0; }},
        {"text", [](core::TROIEntry &e) { base::putShortString(e.Text, "left over"); }},
    };
    const std::string path = dir() + "/plain.spc";
    writeFile(path, "Length                : 4\r\n1,2,3,4,\r\n");
    core::TSpectrumRecord *rec = core::spectrumRecord(kSpec);
    for (const Field &f : fields) {
        SCOPED_TRACE(f.what);
        DeleteAllRois(kSpec);
        for (const int entry : {0, 1, 64, 128}) {
            f.set(rec->ROI[entry]);
            rec->ROI[entry].FitKind = 2;
            rec->ROI[entry].FitParams[0] = 4.5;
        }
        ASSERT_EQ(LoadSpectrum(kSpec, path.c_str()), 0);
        for (const int entry : {0, 1, 64, 128}) {
            const core::TROIEntry &e = rec->ROI[entry];
            EXPECT_EQ(e.Left, 0) << entry;
            EXPECT_EQ(e.Right, 0) << entry;
            EXPECT_EQ(e.Colour, 0) << entry;
            EXPECT_EQ(e.Marked, 0) << entry;
            for (const double g : e.GaussParams)
                EXPECT_EQ(std::bit_cast<uint64_t>(g), 0u) << entry;
            EXPECT_EQ(e.Text[0], 0) << entry;
            EXPECT_EQ(e.FitKind, 2) << entry;
            EXPECT_EQ(e.FitParams[0], 4.5) << entry;
        }
    }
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
        writeFile(path,
                  std::string("Length                : 8\r\n") + l.lines + "1,2,3,4,5,6,7,8\r\n");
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

// Names with a drive letter cannot be made here: the save fails as not
// creatable instead of making a folder named after the drive.
// A load started while another one waits for the spectrum's memory (a
// message processed in the meantime loads a file too) reads its own file;
// the waiting load then puts in the counts of its file, not those of the
// other.
TEST_F(SpcFiles, ALoadWithinAnotherReadsItsOwnFile)
{
    const std::string outer = dir() + "/outer.spc", inner = dir() + "/inner.spc";
    writeFile(outer, "Length                : 10\r\n1,2,3,4,5,6,7,8,9,10\r\n");
    writeFile(inner, "Length                : 10\r\n101,102,103,104,105,106,107,108,109,110\r\n");
    int32_t innerResult = 99;
    std::vector<int32_t> afterInner;
    bool nested = false;
    fake.driver.on(264, [&](coretest::Swi &r) {
        if (!nested) {
            nested = true;
            innerResult = LoadSpectrum(kSpec, inner.c_str());
            afterInner = subs[0];
        }
        r.cx = r.bx >= 0 && r.bx < 3 ? reinterpret_cast<intptr_t>(subs[r.bx].data()) : 0;
    });
    ASSERT_EQ(LoadSpectrum(kSpec, outer.c_str()), 0);
    ASSERT_TRUE(nested) << "the load never asked for the spectrum's memory";
    EXPECT_EQ(innerResult, 0);
    ASSERT_GE(afterInner.size(), 10u);
    EXPECT_EQ(std::vector<int32_t>(afterInner.begin(), afterInner.begin() + 10),
              (std::vector<int32_t>{101, 102, 103, 104, 105, 106, 107, 108, 109, 110}));
    EXPECT_EQ(std::vector<int32_t>(subs[0].begin(), subs[0].begin() + 10),
              (std::vector<int32_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    EXPECT_EQ(core::spectrumRecord(kSpec)->Loading, 0);
}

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

// A save into a folder named in another letter case writes into the folder
// as it is spelled on disk, without a second folder; a folder that is not
// there in any spelling is made.
TEST_F(SpcFiles, SavesGoToTheirFolderAsSpelledOnDiskOrMakeIt)
{
    const std::string folder = dir() + "/Saved/Sub";
    std::filesystem::create_directories(folder);
    EXPECT_EQ(SaveSpectrum(kSpec, (dir() + "/SAVED/sub/x.spc").c_str(), 0, 0), 0);
    EXPECT_TRUE(std::filesystem::is_regular_file(folder + "/x.spc"));
    EXPECT_FALSE(std::filesystem::exists(dir() + "/SAVED"));
    const std::string made = dir() + "/Made/Deeper";
    EXPECT_EQ(SaveSpectrum(kSpec, (made + "/y.spc").c_str(), 0, 0), 0);
    EXPECT_TRUE(std::filesystem::is_regular_file(made + "/y.spc"));
}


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
