// Handheld identifier link: information texts, energy slopes and file names,
// and the line dialogue and transfers against a scripted instrument behind a
// fake driver.
#include "core/handheld.h"

#include <algorithm>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <vector>

#include "base/datetime.h"
#include "base/shortstring.h"
#include "core/calibration.h"
#include "core/records.h"
#include "include/swiwords.h"
#include "outside/xmlutils/tests/n42check.h"
#include "platform/clock.h"
#include "platform/spectrumlayout.h"
#include "fake_spectra.h"
#include "recording_driver.h"
#include "testsupport/instance.h"

using coretest::RecordingDriver;
using coretest::Swi;
namespace hh = core::handheld;

namespace {

QUMA_TEST_ENVIRONMENT(coretest::NoDriverModules);

TEST(HandheldInfo, InformationLinesGiveTheirTexts)
{
    struct Case {
        const char *line;
        int element;
        std::string text;
    };
    const Case cases[] = {
        {"#71 A", 25, "PWS Error, Calibration Error"},
        {"#71 3", 25, "HV Error, PWS Error"},
        {"#71 0", 25, "OK"},
        {"#71 10", 25, ""},
        {"#2 01020300", 0, "1.2.3"},
        {"#3 0A0B0C0D", 1, "a.b.c"},
        {"#50 150309", 15, "15.03.2009"},
        {"#51 235959", 16, "23:59:59"},
        {"#68 493E0", 23,
         "27.0 \xB0"
         "C"},
        {"#28 1F4", 13, "0.500 cm\xB3"},
        {"#17 10", 2, "NaI with tungsten shielding"},
        {"#17 5", 2, "Unknown"},
        {"#25 7B", 10, "12.3 mm"},
        {"#106 1F40", 28, "8.00 V"},
        {"#67 1F4", 22, "5.0 %"},
        {"#27 9", 12, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        const auto parsed = hh::parseInfoLine(c.line);
        ASSERT_TRUE(parsed);
        const auto field = hh::infoField(parsed->first, parsed->second);
        ASSERT_TRUE(field);
        EXPECT_EQ(field->element, c.element);
        EXPECT_EQ(field->text, c.text);
    }
    for (const char *bad : {"71 A", "#71", "#x 1", "#71 G"})
        EXPECT_FALSE(hh::parseInfoLine(bad)) << bad;
    EXPECT_FALSE(hh::infoField(77, 5));
    EXPECT_FALSE(hh::infoField(999, 5));
}

TEST(HandheldInfo, EnergySlopeByRangeAndLength)
{
    EXPECT_EQ(hh::energySlope(1, 1024), 3.0);
    EXPECT_EQ(hh::energySlope(1, 2048), 1.5);
    EXPECT_EQ(hh::energySlope(0, 2047), 1.5);
    EXPECT_EQ(hh::energySlope(0, 4096), 0.75);
    EXPECT_EQ(hh::energySlope(2, 1024), 1.5);
}

TEST(HandheldInfo, FileNamesUseOnlySafeCharacters)
{
    const double stamp = base::encodeDateTime(2009, 3, 15, 10, 20, 30);
    EXPECT_EQ(hh::transferName("???", stamp, "BG.spc"), "trovenik0_2009-03-15_10-20-30-BG.spc");
    EXPECT_EQ(hh::transferName("A1/../x\\y", stamp, "001.spc"),
              "trovenikA1xy_2009-03-15_10-20-30-001.spc");
    EXPECT_EQ(hh::storedSuffix(std::string("FIELD012.SPC"), 5), "012.SPC");
    EXPECT_EQ(hh::storedSuffix(std::string("field077.spc"), 5), "077.spc");
    EXPECT_EQ(hh::storedSuffix(std::string("MEAS1\0\0\0\0\0\0\0", 12), 5), "004.spc");
    // A FIELD name without three digits, or with unsafe characters, is not used.
    EXPECT_EQ(hh::storedSuffix(std::string("FIELDab.SPC"), 3), "002.spc");
    EXPECT_EQ(hh::storedSuffix(std::string("FIELD012/../x"), 3), "002.spc");

    const std::string folder = quma::test::instance().root + "/names";
    std::filesystem::create_directories(folder);
    EXPECT_EQ(hh::uniqueName(folder, "a.spc"), "a.spc");
    std::ofstream(folder + "/a.spc") << "x";
    std::ofstream(folder + "/a_1.N42") << "x";
    EXPECT_EQ(hh::uniqueName(folder, "a.spc"), "a_2.spc");
}

// A handheld behind the byte commands of function 60: it collects a command
// line up to CR and queues its scripted answer.
class ScriptedHandheld {
public:
    explicit ScriptedHandheld(RecordingDriver &driver)
    {
        driver.on(1084, [this](Swi &r) {
            const char c = static_cast<char>(r.bx);
            if (c == '\r') {
                sent.push_back(line);
                auto it = answers.find(line);
                if (it != answers.end())
                    for (char a : it->second)
                        out.push_back(a);
                line.clear();
            } else if (c != '\n') {
                line += c;
            }
        });
        driver.on(2876, [this](Swi &r) { r.cx = out.empty() ? 0 : 1; });
        driver.on(828, [this](Swi &r) {
            if (out.empty()) {
                r.cx = -1;
                return;
            }
            r.cx = static_cast<unsigned char>(out.front());
            out.pop_front();
        });
    }
    std::map<std::string, std::string> answers;
    std::vector<std::string> sent;

private:
    std::string line;
    std::deque<char> out;
};

class HandheldDialogue : public ::testing::Test {
protected:
    void SetUp() override
    {
        coretest::mapPorts(2);
        driver.answerCx(71, 4); // the handheld's serial link is open, on COM4
    }
    // Scripts a transfer of `stored` spectra from an instrument of the given
    // letter whose loads all succeed; returns the folder the files go to.
    std::string scriptTransfer(int stored, char letter)
    {
        const std::string folder =
            quma::test::instance().root + "/transfer" + std::to_string(stored) + letter;
        std::filesystem::create_directories(folder);
        SetSpectrumPath(1, folder.c_str());
        driver.answerCx(2364, stored);
        driver.answerCx(36, letter);
        driver.answerCx(28, 1024);
        for (int64_t w : {7, 263})
            driver.on(w, [this](Swi &r) {
                r.bx = 1;
                r.cx = reinterpret_cast<intptr_t>(counts.data());
            });
        // 25.1: the counts as the driver copies them for a save.
        driver.on(281, [this](Swi &r) {
            coretest::FakeSpectra::copyOut(counts.data(), int(counts.size()), r);
        });
        for (int64_t w : {1596, 3900, 2108, 4156})
            driver.answerCx(w, 0);
        for (const char *c : {"sub", "adcoff", "bsl", "spc"})
            device.answers[c] = std::string(c) + (c[1] == 'u' ? " 0" : "") + "\r\n OK:  ";
        // The N42 file of a stored spectrum needs its duration.
        scriptStartAndStop();
        return folder;
    }
    // The instrument's start 15.03.2009 10:20:30 and stop 15.03.2009
    // 10:25:00 (normal order).
    void scriptStartAndStop()
    {
        driver.on(49, [](Swi &r) {
            r.cx = 2009;
            r.dx = 3;
        });
        driver.on(49 + 256, [](Swi &r) { r.cx = 15; });
        driver.on(49 + 512, [](Swi &r) {
            r.cx = 10;
            r.dx = 20;
        });
        driver.on(49 + 768, [](Swi &r) { r.cx = 30; });
        driver.on(49 + 1024, [](Swi &r) {
            r.cx = 2009;
            r.dx = 3;
        });
        driver.on(49 + 1280, [](Swi &r) { r.cx = 15; });
        driver.on(49 + 1536, [](Swi &r) {
            r.cx = 10;
            r.dx = 25;
        });
        driver.on(49 + 1792, [](Swi &r) { r.cx = 0; });
    }
    std::vector<int32_t> counts = std::vector<int32_t>(1024, 3);
    platform::ScopedFakeClock clock;
    RecordingDriver driver;
    ScriptedHandheld device{driver};
};

TEST_F(HandheldDialogue, InformationBlockAndFollowingCommands)
{
    device.answers["sif 2"] =
        "sif 2\r\n#71 A\r\n#53 3E8\r\n#63 7D0\r\n#77 64\r\n#2 01020300\r\n OK:  ";
    device.answers["ssa 2"] = "ssa 2\r\nCs-137\r\nK-40\r\n OK:  ";
    device.answers["ssn 2"] = "ssn 2 lib Standard Library\r\n OK:  ";
    device.answers["snc 2"] = "snc 2 17\r\n OK:  ";
    auto info = std::make_unique<core::THandheldInfoRecord>();
    hh::clearHandheldInfo(*info);
    EXPECT_TRUE(hh::readHandheldInfo(1, 2, *info));
    hh::readNeutronCounts(1, 2, *info);
    EXPECT_EQ(info->InfoValid, 1);
    EXPECT_EQ(base::getShortString(info->InfoText[25]), "PWS Error, Calibration Error");
    EXPECT_EQ(base::getShortString(info->InfoText[0]), "1.2.3");
    EXPECT_EQ(base::getShortString(info->InfoText[17]), "10.0000");
    EXPECT_EQ(base::getShortString(info->InfoText[21]), "20.0000");
    EXPECT_EQ(base::getShortString(info->NuclideID[0]), "Cs-137");
    EXPECT_EQ(base::getShortString(info->NuclideID[1]), "K-40");
    EXPECT_EQ(base::getShortString(info->NuclideID[2]), "");
    EXPECT_EQ(base::getShortString(info->IDLibrary), "Standard Library");
    EXPECT_EQ(base::getShortString(info->NeutronCounts), "17");
    EXPECT_EQ(info->NeutronValid, 1);
    EXPECT_EQ(device.sent, (std::vector<std::string>{"sif 2", "ssa 2", "ssn 2", "snc 2"}));
}

TEST_F(HandheldDialogue, MissingDivisorUnknownCommandAndSilence)
{
    device.answers["sif 0"] = "sif 0\r\n#53 3E8\r\n OK:  ";
    device.answers["ssa 0"] = "ERROR: unknown command\r\n";
    auto info = std::make_unique<core::THandheldInfoRecord>();
    hh::clearHandheldInfo(*info);
    const int64_t before = clock->monotonicMs();
    EXPECT_TRUE(hh::readHandheldInfo(1, 0, *info));
    EXPECT_EQ(info->InfoText[17][0], 0);
    EXPECT_EQ(info->NuclideID[0][0], 0);
    // "ssn 0" gets no answer: one 3 s time-out.
    EXPECT_GE(clock->monotonicMs() - before, 3000);
    EXPECT_LT(clock->monotonicMs() - before, 3500);

    device.answers["sub"] = "sub 1\r\n OK:  ";
    EXPECT_TRUE(hh::queryBackgroundSubtraction(1));
    device.answers["sub"] = "sub x\r\n OK:  ";
    EXPECT_FALSE(hh::queryBackgroundSubtraction(1));
}

TEST_F(HandheldDialogue, ByteAndSpectrumCommands)
{
    int32_t value = 5;
    EXPECT_EQ(ReceiveVelkrin(1, 1, &value), 0);
    EXPECT_EQ(value, 5);
    EXPECT_EQ(ReceiveVelkrin(70, 1, &value), 0);

    driver.answerCx(3388, 1);
    driver.answerCx(3644, 0);
    EXPECT_EQ(SendVelkrinActualSpectrum(1, 1), 1);
    driver.answerCx(3388, 0);
    driver.calls.clear();
    EXPECT_EQ(SendVelkrinActualSpectrum(1, 1), 1);
    EXPECT_TRUE(driver.callsOf(3644).empty());
}

// Without an open serial link the driver leaves function 60's registers as
// they were, which would read as a successful transfer. Each transfer then
// answers 1, sends nothing to the instrument and leaves the spectrum alone.
TEST_F(HandheldDialogue, TransfersWithoutAnOpenLinkFailAndKeepTheSpectrum)
{
    struct Transfer {
        const char *name;
        std::function<int64_t()> call;
    };
    const Transfer transfers[] = {
        {"LoadVelkrinActSpec", [] { return LoadVelkrinActSpec(1, 1); }},
        {"LoadVelkrinTopSpec", [] { return LoadVelkrinTopSpec(1, 1); }},
        {"RemoveVelkrinTopSpec", [] { return RemoveVelkrinTopSpec(1, 1); }},
        {"RemoveVelkrinTopSpec through the spectrum", [] { return RemoveVelkrinTopSpec(0, 1); }},
        {"RemoveVelkrinActSpec", [] { return RemoveVelkrinActSpec(1, 1); }},
        {"SendVelkrinActualSpectrum", [] { return SendVelkrinActualSpectrum(1, 1); }},
    };
    SetSpectrumName(1, "KEEP.SPC");
    // No serial port at all (a card), and a handheld whose link is closed.
    for (const int64_t comPort : {0, -4}) {
        driver.answerCx(71, comPort);
        for (const Transfer &t : transfers) {
            SCOPED_TRACE(std::string(t.name) + ", COM answer " + std::to_string(comPort));
            driver.calls.clear();
            EXPECT_EQ(t.call(), 1);
            for (const coretest::Command &c : driver.calls)
                EXPECT_NE(swi::functionOf(c.ax), 60) << c.ax;
            char name[256] = {};
            GetSpectrumName(1, name);
            EXPECT_STREQ(name, "KEEP.SPC");
        }
    }
    // With the link open the same loads go to the instrument.
    driver.answerCx(71, 4);
    for (int64_t w : {1596, 3900})
        driver.answerCx(w, 0);
    EXPECT_EQ(LoadVelkrinActSpec(1, 1), 0);
    EXPECT_EQ(driver.callsOf(3900).size(), 1u);
}

TEST_F(HandheldDialogue, NoStoredSpectrumMeansNoTransfer)
{
    driver.answerCx(2364, 0);
    EXPECT_EQ(LoadVelkrinAllSpecs(1, 1), -1);
    EXPECT_EQ(driver.words(), std::vector<int64_t>{2364});
}

TEST_F(HandheldDialogue, SecondTransferWhileOneRunsIsRefused)
{
    // A transfer started from the messages that the running one handles
    // (here: while it asks for the count) returns 1 and sends nothing.
    int32_t nested = 0;
    size_t callsBefore = 0, callsAfter = 0;
    driver.on(2364, [&](Swi &r) {
        callsBefore = driver.calls.size();
        nested = LoadVelkrinAllSpecs(1, 1);
        callsAfter = driver.calls.size();
        r.cx = 0;
    });
    EXPECT_EQ(LoadVelkrinAllSpecs(1, 1), -1);
    EXPECT_EQ(nested, 1);
    EXPECT_EQ(callsAfter, callsBefore);
    // Once it ended, a transfer can start again.
    driver.answerCx(2364, 0);
    EXPECT_EQ(LoadVelkrinAllSpecs(1, 1), -1);
}

TEST_F(HandheldDialogue, StoredSpectrumLeavesTheInstrumentOnlyOnceBothFilesAreWritten)
{
    namespace fs = std::filesystem;
    const std::string folder = scriptTransfer(1, 'N'); // a Velkrin: no information commands
    std::vector<std::string> present;
    driver.on(2620, [&](Swi &r) {
        for (const auto &e : fs::directory_iterator(folder))
            present.push_back(e.path().extension().string());
        r.cx = 0;
    });
    EXPECT_EQ(LoadVelkrinAllSpecs(1, 1), 0);
    // Removed once, for the stored spectrum (not after the actual one), and
    // only when its .spc and N42 files were there beside the background.
    EXPECT_EQ(driver.callsOf(2620).size(), 1u);
    std::sort(present.begin(), present.end());
    EXPECT_EQ(present, (std::vector<std::string>{".N42", ".spc", ".spc"}));
    for (const auto &e : fs::directory_iterator(folder)) {
        if (e.path().extension() == ".N42") {
            EXPECT_EQ(xmlcheck::n42FileErrors(e.path().string()), "") << e.path();
        }
    }
}

TEST_F(HandheldDialogue, FailedSaveIsReportedAndKeepsTheSpectrum)
{
    // An empty background (no file) and a folder that cannot be (a file is
    // in its place): the stored spectrum's save fails, the transfer says so,
    // and the spectrum stays in the instrument (its header is read once more
    // at the end).
    scriptTransfer(1, 'N');
    std::fill(counts.begin(), counts.end(), 0);
    const std::string blocked = quma::test::instance().root + "/blocked";
    std::ofstream(blocked) << "a file";
    SetSpectrumPath(1, blocked.c_str());
    EXPECT_EQ(LoadVelkrinAllSpecs(1, 1), 1);
    EXPECT_TRUE(driver.callsOf(2620).empty());
    EXPECT_EQ(driver.callsOf(2108).size(), 2u);
    EXPECT_TRUE(std::filesystem::is_regular_file(blocked));
}

TEST_F(HandheldDialogue, HandheldWithoutInformationIsNotAskedAgain)
{
    // The first "sif" is not answered at all (not even its echo): later
    // spectra get no "sif", but their neutron counts are still asked for.
    scriptTransfer(2, 'F');
    device.answers["snc 1"] = "snc 1 4\r\n OK:  ";
    device.answers["snc 0"] = "snc 0 2\r\n OK:  ";
    EXPECT_EQ(LoadVelkrinAllSpecs(1, 1), 0);
    std::vector<std::string> asked;
    for (const std::string &line : device.sent)
        if (line.rfind("sif", 0) == 0 || line.rfind("snc", 0) == 0)
            asked.push_back(line);
    EXPECT_EQ(asked, (std::vector<std::string>{"sif 1", "snc 1", "snc 0"}));
}

TEST_F(HandheldDialogue, LoadCompletesNameTimesAndSlope)
{
    driver.answerCx(2108, 0);
    driver.answerCx(4156, 0);
    const std::string name = "FIELD012.SPC";
    driver.on(1305, [name](Swi &r) { r.cx = name[static_cast<size_t>(r.bx)]; });
    scriptStartAndStop();
    driver.answerCx(36, 'F');
    driver.answerCx(68, 1);
    driver.answerCx(28, 1024);
    // An ROI of the spectrum before, its peak fitted and named by the
    // integration: the ROI stays for the new counts, what was found in it
    // does not.
    core::TSpectrumRecord *before = core::spectrumRecord(1);
    before->ROI[3].Left = 970;
    before->ROI[3].Right = 990;
    before->ROI[3].Colour = 0xFF;
    before->ROI[3].GaussParams[0] = 4711;
    SetROIText(1, 3, "K-40?");
    EXPECT_EQ(LoadVelkrinTopSpec(1, 1), 0);
    const core::TSpectrumRecord *rec = core::spectrumRecord(1);
    EXPECT_EQ(rec->ROI[3].Left, 970);
    EXPECT_EQ(rec->ROI[3].Right, 990);
    EXPECT_EQ(rec->ROI[3].GaussParams[0], 0);
    char text[256] = "unchanged";
    GetROIText(1, 3, text);
    EXPECT_STREQ(text, "") << "the name of a peak of the spectrum before";
    EXPECT_EQ(base::getShortString(rec->SpectrumName), name);
    EXPECT_DOUBLE_EQ(rec->StartDateTime, base::encodeDateTime(2009, 3, 15, 10, 20, 30));
    EXPECT_DOUBLE_EQ(rec->StopDateTime, base::encodeDateTime(2009, 3, 15, 10, 25, 0));
    EXPECT_EQ(rec->EnergyCoeff[1], 3.0);
    EXPECT_EQ(base::getShortString(rec->XUnit), "keV");

    // A data command that never answers 0: ten tries, its answer is the result.
    driver.answerCx(4156, 7);
    driver.calls.clear();
    EXPECT_EQ(LoadVelkrinTopSpec(1, 1), 7);
    EXPECT_EQ(driver.callsOf(4156).size(), 10u);
}

// The background that goes into the N42 file is read in the layout in
// place: when the driver gives the spectrum a shorter layout right after it
// answered the length (an instrument's refresh on its own thread), the read
// is made again in the new layout and never takes its ROI labels as counts.
TEST_F(HandheldDialogue, TheBackgroundIsReadInTheLayoutInPlace)
{
    namespace fs = std::filesystem;
    const std::string folder = scriptTransfer(1, 'N');
    for (const auto &e : fs::directory_iterator(folder))
        fs::remove(e.path()); // files of an earlier test
    constexpr int32_t kLabel = 0x3C3C3C3C; // 1010580540: in the ROI cells only
    int32_t length = 1024;
    bool armed = false, resized = false;
    // The real time of the actual spectrum is asked right before its counts
    // are taken as the background.
    driver.on(swi::RealTime, [&](Swi &r) {
        r.cx = 120'000'000; // 120 s, in microseconds
        armed = true;
    });
    driver.on(swi::SpectrumLength, [&](Swi &r) {
        r.cx = length;
        if (!armed || resized)
            return;
        std::lock_guard hold(platform::layoutLock());
        platform::countLayoutChange();
        length = 512;
        std::fill(counts.begin() + length, counts.end(), kLabel);
        platform::countLayoutChange();
        resized = true;
    });
    EXPECT_EQ(LoadVelkrinAllSpecs(1, 1), 0);
    ASSERT_TRUE(resized) << "the length was never asked after the real time";
    int files = 0;
    for (const auto &e : fs::directory_iterator(folder)) {
        if (e.path().extension() != ".N42")
            continue;
        ++files;
        std::ifstream in(e.path(), std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(in)), {});
        EXPECT_EQ(text.find(std::to_string(kLabel)), std::string::npos)
            << "a ROI label taken as a count of the background";
        EXPECT_NE(text.find("Background"), std::string::npos) << "no background in the file";
        EXPECT_EQ(xmlcheck::n42FileErrors(e.path().string()), "") << e.path();
    }
    EXPECT_EQ(files, 1);
}

} // namespace
