// The setter commands as procedure lines, on the real core library, with a
// window of this process standing in for the host's main window.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <utility>

#include "base/numtext.h"
#include "base/paths.h"
#include "include/Qumaint32.h"
#include "interpreter/cmd_setters.h"
#include "interpreter/engine.h"
#include "interpreter/host.h"
#include "interpreter/setters.h"
#include "interpreter/tests/kordelrun.h"
#include "interpreter/textops.h"
#include "platform/bus.h"
#include "testsupport/instance.h"

namespace {

using kordeltest::logEvents;

struct HostMessage {
    uint32_t msg;
    int64_t wParam;
    int64_t lParam;
    bool operator==(const HostMessage &) const = default;
};

class KordelSetterCommands : public kordeltest::KordelRunTest {
protected:
    void SetUp() override
    {
        KordelRunTest::SetUp();
        host = platform::bus().registerTarget("TQUMAWin", "setters host",
                                              [this](const platform::Message &m) {
                                                  messages.push_back({m.msg, m.wParam, m.lParam});
                                                  return int64_t(1);
                                              });
        ASSERT_NE(host, 0);
        kordel::setHostWindow(host);
        SetSpectrumLength(-1, 1, 2048);
        SetNumberOfSubSpectra(0, 1, 2);
    }
    void TearDown() override
    {
        kordel::setHostWindow(0);
        platform::bus().unregisterTarget(host);
        KordelRunTest::TearDown();
    }
    void run(const std::vector<std::string> &lines)
    {
        messages.clear();
        KordelRunTest::run(lines, {"R %s \"old\""});
    }
    platform::TargetId host = 0;
    std::vector<HostMessage> messages;
};

TEST_F(KordelSetterCommands, HostWindowMessages)
{
    struct Case {
        const char *line;
        HostMessage sent;
    };
    const Case cases[] = {
        {"SetSpectrumBGColor 1 Red", {0xF005, 1, 255}},
        {"SetSpectrumBGColor 2 0XFF00", {0xF005, 2, 65280}},
        {"SetSpectrumBGColor 3 BtnFace", {0xF005, 3, int32_t(0x8000000F)}},
        {"SetSpectrumLeftMargin 3 100", {0xF007, 3, 100}},
        {"SetSpectrumRightMargin 3 900", {0xF008, 3, 900}},
        {"SetSpectrumTopMargin 4 5000", {0xF03F, 4, 5000}},
        {"SetSpectrumBottomMargin 4 0", {0xF040, 4, 0}},
        {"ShowMinMax 2 1", {0xF03A, 2, 1}},
        {"ShowRealTime 5 0", {0xF041, 5, 0}},
        {"EnableMenuBar portmenu 0", {0xF037, 1, 0}},
        {"EnableMenuBar WindowListMenu 1", {0xF037, 7, 1}},
    };
    for (const auto &c : cases) {
        run({c.line});
        EXPECT_EQ(endError(), -1) << c.line;
        EXPECT_EQ(messages, std::vector<HostMessage>{c.sent}) << c.line;
    }
}

TEST_F(KordelSetterCommands, ChannelsAndSpectrumTexts)
{
    run({"SetChannel 1 0 100 5 6 7", "SetChannel 1 1 10 9", "SetSpectrumName 1 \"Soil sample\"",
         "SetXUnit 1 keV", "SetAcquisitionMode 1 mulpha1", "SetAcquisitionMode 1 XYZ"});
    EXPECT_EQ(endError(), -1);
    EXPECT_EQ(GetSubSpectraChannel(0, 1, 99, 0), 0);
    EXPECT_EQ(GetSubSpectraChannel(0, 1, 100, 0), 5);
    EXPECT_EQ(GetSubSpectraChannel(0, 1, 101, 0), 6);
    EXPECT_EQ(GetSubSpectraChannel(0, 1, 102, 0), 7);
    EXPECT_EQ(GetSubSpectraChannel(0, 1, 103, 0), 0);
    EXPECT_EQ(GetSubSpectraChannel(0, 1, 10, 1), 9);
    char name[256] = {};
    GetSpectrumName(1, name);
    EXPECT_STREQ(name, "Soil sample");
    GetXUnit(1, name);
    EXPECT_STREQ(name, "keV");
}

TEST_F(KordelSetterCommands, SpectrumLengthIsReadBack)
{
    run({"SetSpectrumLength 1 1024", "Print done"});
    kordeltest::tickUntilIdle(50);
    EXPECT_EQ(endError(), -1);
    EXPECT_EQ(printed(), std::vector<std::string>{"done"});
    EXPECT_EQ(GetSpectrumLength(0, 1), 1024);
}

// A time given to the system is kept to the nearest millisecond, whichever
// way it comes: the exports, the procedure commands and a .spc file's header
// (587.2399 s is 587.240 s, not 587.239 s). Time presets likewise.
TEST_F(KordelSetterCommands, TimesAreKeptToTheNearestMillisecond)
{
    struct Time {
        const char *given;
        double kept;
    };
    const Time times[] = {{"587.2399", 587.24}, {"99.25049", 99.25}, {"0.0006", 0.001},
                          {"1.9994", 1.999},    {"3.99951", 4.0},    {"86400.0004", 86400.0}};
    const std::string file = quma::test::instance().root + "/times.spc";
    using Set = std::function<void(const std::string &)>;
    const std::pair<const char *, Set> paths[] = {
        {"exports",
         [](const std::string &t) {
             const double v = base::cStrtod(t.c_str(), nullptr);
             SetRealTime(0, 1, v);
             SetLiveTime(0, 1, v);
             SetDeadTime(0, 1, v);
             PresetRealTime(1, 0, v, 0);
         }},
        {"procedure commands",
         [&](const std::string &t) {
             run({"SetRealTime 1 " + t, "SetLiveTime 1 " + t, "SetDeadTime 1 " + t,
                  "PresetRealtime 1 " + t});
             EXPECT_EQ(endError(), -1);
         }},
        {".spc file",
         [&](const std::string &t) {
             std::ofstream(file, std::ios::binary)
                 << "Length                : 8\r\nRealTime              : " << t
                 << "\r\nLiveTime              : " << t << "\r\nDeadTime              : " << t
                 << "\r\n1,2,3,4,5,6,7,8\r\n";
             ASSERT_EQ(LoadSpectrum(1, file.c_str()), 0);
             PresetRealTime(1, 0, base::cStrtod(t.c_str(), nullptr), 0);
         }},
    };
    for (const auto &[name, set] : paths)
        for (const Time &t : times) {
            set(t.given);
            EXPECT_DOUBLE_EQ(GetRealTime(0, 1), t.kept) << name << " " << t.given;
            EXPECT_DOUBLE_EQ(GetLiveTime(0, 1), t.kept) << name << " " << t.given;
            EXPECT_DOUBLE_EQ(GetDeadTime(0, 1), t.kept) << name << " " << t.given;
            EXPECT_DOUBLE_EQ(GetPresetTime(1, 0), t.kept) << name << " " << t.given;
        }
    PresetRealTime(1, 0, 0, 0);
}

TEST_F(KordelSetterCommands, FailuresRaiseTheirErrors)
{
    struct Case {
        const char *line;
        int error;
        const char *text;
    };
    const Case cases[] = {
        {.line = "SetHV 1", .error = 21, .text = "Wrong parameter(s): 1"},
        {.line = "SetFineGain 2 2.0", .error = 31, .text = "Illegal value: 2 2.0"},
        {.line = "SetFineGain 2 -0.1", .error = 31, .text = "Illegal value: 2 -0.1"},
        {.line = "SetFineGain 2", .error = 21, .text = "Wrong parameter(s): 2"},
        {.line = "SetHV 65 1000", .error = 31, .text = "Illegal value: 65"},
        {.line = "SetExclusiveFlag 99 1", .error = 31, .text = "Illegal value: 99"},
        {.line = "SetExclusiveFlag -1 1", .error = 31, .text = "Illegal value: -1"},
        {.line = "SetSpectrumBGColor 1 Purplish", .error = 31, .text = "Illegal value: Purplish"},
        {.line = "SetSpectrumLeftMargin 1 abc", .error = 21, .text = "Wrong parameter(s): 1 abc"},
        {.line = "SetSpectrumLeftMargin 1 -1", .error = 21, .text = "Wrong parameter(s): 1 -1"},
        {.line = "ConfigCOM 1 9600 N 8", .error = 21, .text = "Wrong parameter(s): 1 9600 N 8"},
        {.line = "ConfigGPSCom 34 4800", .error = 31, .text = "Illegal value: 34"},
        {.line = "SetYDisplay 1 LN", .error = 31, .text = "Illegal value: LN"},
        {.line = "SaveXMLSpectrum 3", .error = 21, .text = "Wrong parameter(s): 3"},
        {.line = "SetChannel 1 0 100", .error = 21, .text = "Wrong parameter(s): 1 0 100"},
        {.line = "ReadEfficiencyFile 1 NOEFF", .error = 9, .text = "NOEFF.FIT"},
        {.line = "SendVelkrinFile 2 0 nosuchfile.txt", .error = 27, .text = "Error file access:"},
        {.line = "ReceiveVELKRINString 2 NOPE", .error = 2, .text = "Keyword not found: $NOPE"},
    };
    for (const auto &c : cases) {
        run({c.line, "Print never"});
        EXPECT_TRUE(printed().empty()) << c.line;
        EXPECT_EQ(endError(), c.error) << c.line;
        EXPECT_FALSE(logEvents(c.text).empty()) << c.line << " / " << c.text;
    }
}

// The commands on a spectrum refuse a number outside 1..64 with error 31
// naming it, before anything is loaded, set or written.
TEST_F(KordelSetterCommands, SpectrumNumbersOutsideTheTablesAreRefused)
{
    const std::string dir = kordeltest::configDir() + "/";
    kordeltest::writeFile(dir + "IN.SPC", "not read");
    const char *commands[] = {
        "LoadSpectrum %d IN.SPC",
        "SaveSpectrum %d OUT.SPC",
        "SaveSpectrumAppended %d OUT.SPC",
        "SaveDRAVIKSpectrum %d OUT.CHN",
        "SaveXMLSpectrum %d OUT.XML",
        "SetSpectrumName %d name",
        "SetSpectrumComment %d comment",
        "SetSpectrumPath %d somewhere",
        "SetXUnit %d keV",
        "SetYUnit %d counts",
    };
    for (const char *command : commands)
        for (const int n : {0, -1, 65, 99}) {
            char line[128];
            std::snprintf(line, sizeof line, command, n);
            run({line, "Print never"});
            EXPECT_TRUE(printed().empty()) << line;
            EXPECT_EQ(endError(), 31) << line;
            EXPECT_FALSE(logEvents("Illegal value: " + std::to_string(n) + " [").empty()) << line;
        }
    for (const char *name : {"OUT.SPC", "OUT.CHN", "OUT.XML"}) {
        EXPECT_FALSE(kordeltest::exists(dir + name)) << name;
        EXPECT_FALSE(kordeltest::exists(base::spectrumDir() + name)) << name;
    }
}

// The spectrum's record holds a folder of at most 255 characters, a relative
// name counted below the program folder: a longer one is refused with error
// 10 naming it, and the record keeps the folder it had (stored cut, later
// saves would go to another folder).
TEST_F(KordelSetterCommands, ASpectrumFolderLongerThanTheRecordHoldsIsRefused)
{
    std::string home = base::programDir();
    home.pop_back(); // its '/'
    const std::string kept = quma::test::instance().root + "/kept";
    for (const size_t length : {254, 255, 256}) {
        SCOPED_TRACE(length);
        SetSpectrumPath(1, kept.c_str());
        const std::string name(length - home.size() - 1, 'f');
        kordel::KordelTask task;
        bool handled = false;
        kordel::setters::doSetProgramNameGroup(
            task, "1 " + name, handled, int(kordel::setters::SetProgramNameMode::SetSpectrumPath),
            0);
        char path[256] = {};
        GetSpectrumPath(1, path);
        const bool taken = length <= 255;
        EXPECT_EQ(task.ErrorCode, taken ? 0 : 10);
        EXPECT_EQ(task.ErrorText.find(home + "/" + name) != std::string::npos, !taken)
            << task.ErrorText;
        EXPECT_EQ(path, taken ? home + "/" + name : kept);
    }
}

TEST_F(KordelSetterCommands, ExclusiveFlagOfAPortWithoutTaskDoesNothing)
{
    run({"SetExclusiveFlag 5 1", "SetExclusiveFlag 1 1", "Print done"});
    EXPECT_EQ(endError(), -1);
    EXPECT_EQ(printed(), std::vector<std::string>{"done"});
}

TEST_F(KordelSetterCommands, EfficiencyFileFillsItsCoefficients)
{
    kordeltest::writeFile(base::nucdataDir() + "EFF.FIT",
                          "1.5\r\n2.5\r\n0.5\r\n0.25\r\n3\r\n4\r\n");
    run({"ReadEfficiencyFile 1 EFF", "Print done"});
    EXPECT_EQ(endError(), -1);
    double a[6] = {}, b[6] = {};
    GetEfficiencyParameters(1, a, b);
    EXPECT_EQ((std::vector<double>(a, a + 6)), (std::vector<double>{0.5, 1.5, 3, 0, 0, 0}));
    EXPECT_EQ((std::vector<double>(b, b + 6)), (std::vector<double>{0.25, 2.5, 4, 0, 0, 0}));
}

TEST(KordelSetterRules, EncodingsOfTheSetters)
{
    EXPECT_EQ(kordel::fineGainRegister(0.5), 16384);
    EXPECT_EQ(kordel::fineGainRegister(1.99996), 65535);
    EXPECT_EQ(kordel::fineGainRegister(2.0), std::nullopt);
    EXPECT_EQ(kordel::fineGainRegister(-0.0001), std::nullopt);
    EXPECT_EQ(kordel::velkrinLineBytes("ABC"), (std::vector<uint8_t>{65, 66, 67, 10, 13}));
    EXPECT_EQ(kordel::acquisitionModeCode("mulpha1"), 26);
    EXPECT_EQ(kordel::acquisitionModeCode("XYZ"), -1);
    EXPECT_EQ(kordel::strToColor("Red"), 255);
    EXPECT_EQ(kordel::strToColor("0x10"), 16);
    EXPECT_EQ(kordel::strToColor("16"), -1);
    using kordel::SerialRequest;
    using M = kordel::setters::SetSpectrumBGColorMode;
    EXPECT_EQ(kordel::serialRequestFor(M::ConfigGPSCom, std::nullopt, 0, 0),
              (SerialRequest{1, 'O', 8, 1}));
    EXPECT_EQ(kordel::serialRequestFor(M::ConfigGPSCom, 'N', 0, 0), (SerialRequest{1, 'N', 8, 1}));
    EXPECT_EQ(kordel::serialRequestFor(M::ConfigSIGCom, std::nullopt, 0, 0),
              (SerialRequest{4, 'E', 7, 1}));
    EXPECT_EQ(kordel::serialRequestFor(M::ConfigCOM, 'E', 7, 2), (SerialRequest{2, 'E', 7, 2}));
    EXPECT_EQ(kordel::serialRequestFor(M::ConfigFHZ621COM, std::nullopt, 0, 0),
              (SerialRequest{11, 'E', 7, 2}));
}

} // namespace
