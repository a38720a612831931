// Calibration and spectrum metadata: coefficient order, point sorting, text
// cuts, folder rules, the MCS channel writer and the network date-times.
#include "core/calibration.h"

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "base/datetime.h"
#include "core/records.h"
#include "core/startup.h"
#include "platform/bus.h"
#include "recording_driver.h"

#include "include/Qumaint32.h"

namespace {

QUMA_TEST_ENVIRONMENT(coretest::NoDriverModules);

class Calibration : public ::testing::Test {
protected:
    void SetUp() override { coretest::mapPorts(2); }
    core::TSpectrumRecord &rec(int spec = 1) { return *core::spectrumRecord(spec); }
};

TEST_F(Calibration, EnergyCoefficientsHighestPowerFirst)
{
    SetEnergyCalibration(1, 0, 0, 2.5, 10);
    EXPECT_DOUBLE_EQ(ChannelToEnergy(1, 100), 260);
    SetEnergyCalibration(1, 4, 3, 2, 1);
    EXPECT_EQ(rec().EnergyCoeff[0], 1);
    EXPECT_EQ(rec().EnergyCoeff[3], 4);
    double a = 0, b = 0, c = 0, d = 0;
    GetEnergyCalibration(1, &a, &b, &c, &d);
    EXPECT_EQ(a, 4);
    EXPECT_EQ(b, 3);
    EXPECT_EQ(c, 2);
    EXPECT_EQ(d, 1);
    SetEnergyCalibration(65, 9, 9, 9, 9);
    a = -1;
    GetEnergyCalibration(65, &a, &b, &c, &d);
    EXPECT_EQ(a, -1);
}

TEST_F(Calibration, FwhmCalibrationRefusesSpectraOutOfRange)
{
    SetFWHMCalibration(2, 0.001, 0, 0.5, 2);
    EXPECT_DOUBLE_EQ(GetFWHMFromCalibration(2, 10), 0.001 * 1000 + 0.5 * 10 + 2);
    EXPECT_EQ(rec(2).FWHMCoeff[3], 0.001);
    for (int32_t spec : {65, -1, 100000}) {
        SetFWHMCalibration(spec, 1, 1, 1, 1);
        EXPECT_EQ(GetFWHMFromCalibration(spec, 10), 0.0);
    }
}

TEST_F(Calibration, CalibrationPointsSortByChannelDescending)
{
    struct Case {
        const char *name;
        double ch[4], en[4];
        double sortedCh[4], sortedEn[4];
    } cases[] = {
        {"mixed", {100, 0, 300, 200}, {1, 2, 3, 4}, {300, 200, 100, 0}, {3, 4, 1, 2}},
        {"equal channels keep their order", {5, 5, 0, 7}, {1, 2, 3, 4}, {7, 5, 5, 0}, {4, 1, 2, 3}},
        {"already sorted", {4, 3, 2, 1}, {1, 2, 3, 4}, {4, 3, 2, 1}, {1, 2, 3, 4}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        rec().CalibChannel[4] = 42;
        SetCalibPoints(1, c.ch[0], c.ch[1], c.ch[2], c.ch[3], c.en[0], c.en[1], c.en[2], c.en[3]);
        double ch[4], en[4];
        GetCalibPoints(1, &ch[0], &ch[1], &ch[2], &ch[3], &en[0], &en[1], &en[2], &en[3]);
        for (int k = 0; k < 4; ++k) {
            EXPECT_EQ(ch[k], c.sortedCh[k]) << k;
            EXPECT_EQ(en[k], c.sortedEn[k]) << k;
        }
        EXPECT_EQ(rec().CalibChannel[4], 42) << "point 5 is left alone";
    }
}

TEST_F(Calibration, OpenArrayPointsStoreTheShorterLength)
{
    rec().CalibChannel[3] = 99;
    const double channels[3] = {10, 20, 30};
    const double energies[5] = {1, 2, 3, 4, 5};
    SetCalibPointsEx(1, channels, 2, energies, 4);
    EXPECT_EQ(rec().CalibChannel[2], 30);
    EXPECT_EQ(rec().CalibEnergy[2], 3);
    EXPECT_EQ(rec().CalibChannel[3], 99);

    std::vector<double> many(60, 7.0);
    SetFWHMCalibPointsEx(1, many.data(), 59, many.data(), 59);
    EXPECT_EQ(rec().FWHMChannel[49], 7.0);
    EXPECT_NE(rec().FWHMChannel[50], 7.0) << "at most 50 points";
    double back[2] = {};
    double widths[2] = {};
    GetFWHMCalibPointsEx(1, back, 1, widths, 1);
    EXPECT_EQ(back[1], 7.0);
    SetCalibPointsEx(1, channels, -1, energies, 4); // empty array: nothing
    EXPECT_EQ(rec().CalibChannel[0], 10);
}

TEST_F(Calibration, TextsAreCutToTheirFields)
{
    const std::string hundred(100, 'c');
    SetSpectrumComment(1, hundred.c_str());
    char text[300] = {};
    GetSpectrumComment(1, text);
    EXPECT_EQ(std::string(text), hundred.substr(0, 80));

    const std::string longName(300, 'n');
    SetSpectrumName(1, longName.c_str());
    GetSpectrumName(1, text);
    EXPECT_EQ(std::string(text), longName.substr(0, 255));

    SetXUnit(1, "keV");
    SetYUnit(1, "counts");
    GetXUnit(1, text);
    EXPECT_STREQ(text, "keV");
    GetYUnit(1, text);
    EXPECT_STREQ(text, "counts");
    GetXUnit(65, text);
    EXPECT_STREQ(text, "");

    char small[4] = {};
    EXPECT_EQ(core::cal::spectrumName(1, small, sizeof small), 3u);
    EXPECT_STREQ(small, "nnn");
}

TEST_F(Calibration, SpectrumPathRules)
{
    const std::string home = core::programDir();
    struct Case {
        const char *given;
        std::string stored;
    } cases[] = {
        {"./Data", home + "/Data"}, {".\\Data2", home + "/Data2"},
        {"Data3", home + "/Data3"}, {"C:\\SPEC", "C:/SPEC"},
        {"/tmp", "/tmp"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.given);
        rec().Changed = 0;
        SetSpectrumPath(1, c.given);
        char path[256] = {};
        GetSpectrumPath(1, path);
        EXPECT_EQ(std::string(path), c.stored);
        EXPECT_TRUE(rec().Changed);
    }
    EXPECT_TRUE(std::filesystem::is_directory(home + "/Data3")) << "the last folder is created";

    // The record holds 255 characters of the folder, counted below the
    // program folder: a longer one is refused, the record left as it was
    // and nothing made.
    for (const size_t length : {254, 255, 256, 4000}) {
        SCOPED_TRACE(length);
        const std::string given(length - home.size() - 1, 'l');
        SetSpectrumPath(1, "/tmp");
        rec().Changed = 0;
        SetSpectrumPath(1, given.c_str());
        char path[256] = {};
        GetSpectrumPath(1, path);
        const bool taken = length <= 255;
        EXPECT_EQ(std::string(path), taken ? home + "/" + given : "/tmp");
        EXPECT_EQ(rec().Changed != 0, taken);
        std::error_code ec;
        EXPECT_EQ(std::filesystem::is_directory(home + "/" + given, ec), taken);
    }

    rec().SpectrumPath[0] = 0;
    char path[256] = {};
    GetSpectrumPath(1, path);
    EXPECT_EQ(std::string(path), home + "/SPECTRUM");
}

TEST_F(Calibration, McsChannelsFillTheSpectrumUpToItsEnd)
{
    rec().Length = 10;
    rec().SubSpectra = 1;
    int32_t *data = GetSpectrumAddress(1);
    int32_t *overlay = GetROISpectrumAddress(1);
    ASSERT_NE(data, nullptr);
    ASSERT_NE(overlay, nullptr);
    data[8] = data[9] = 0;
    overlay[8] = overlay[9] = 0;

    SetMCSChannelNumber(1, 8);
    WriteMCSChannel(1, 111, false);
    WriteMCSChannel(1, 222, true);
    EXPECT_EQ(data[8], 111);
    EXPECT_EQ(overlay[8], 0);
    EXPECT_EQ(data[9], 222);
    EXPECT_EQ(static_cast<uint32_t>(overlay[9]), 0x80000000u);
    EXPECT_EQ(GetMCSChannelNumber(1), 10);
    WriteMCSChannel(1, 333, true); // past the end: nothing
    EXPECT_EQ(GetMCSChannelNumber(1), 10);

    SetMCSChannelNumber(1, -3);
    WriteMCSChannel(1, 444, true);
    EXPECT_EQ(GetMCSChannelNumber(1), -3);
    EXPECT_EQ(GetMCSChannelNumber(65), 0);
}

TEST_F(Calibration, McsWindowModeZeroShowsTheWholeSpectrum)
{
    struct Seen {
        uint32_t msg;
        int64_t w, l;
    };
    static std::vector<Seen> seen;
    seen.clear();
    platform::Bus &bus = platform::bus();
    const platform::TargetId host =
        bus.registerTarget("TQUMAWin", "host", [](const platform::Message &m) {
            seen.push_back({m.msg, m.wParam, m.lParam});
            return int64_t{0};
        });
    ASSERT_NE(host, 0);
    core::setHostWindow(host);
    rec(2).Length = 2048;
    SetMCSWindow(2, 0);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].msg, 0xF007u);
    EXPECT_EQ(seen[0].w, 2);
    EXPECT_EQ(seen[0].l, 0);
    EXPECT_EQ(seen[1].msg, 0xF008u);
    EXPECT_EQ(seen[1].l, rec(2).Length - 1);
    SetMCSWindow(2, 1);
    EXPECT_EQ(seen.size(), 2u);
    EXPECT_EQ(rec(2).MCSWindow, 1);
    core::setHostWindow(0);
    bus.unregisterTarget(host);
}

// ---------------------------------------------------------------------------
// Network date-times: instruments speak UTC in both directions.

class NetworkTimes : public Calibration {
protected:
    void SetUp() override
    {
        // The zone is set before the core starts: its start-up thread reads
        // the environment, and setenv beside a getenv of another thread is
        // not safe.
        const char *tz = std::getenv("TZ");
        savedTz = tz ? tz : "";
        hadTz = tz != nullptr;
        ::setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
        ::tzset();
        Calibration::SetUp();
    }
    void TearDown() override
    {
        if (hadTz)
            ::setenv("TZ", savedTz.c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }
    std::string savedTz;
    bool hadTz = false;
};

TEST_F(NetworkTimes, ReportedUtcBecomesLocalTime)
{
    struct Case {
        const char *text;
        double local;
    } cases[] = {
        {"10:00:00 15.01.2024", base::encodeDateTime(2024, 1, 15, 11, 0, 0)},
        {"10:00:00 15.07.2024", base::encodeDateTime(2024, 7, 15, 12, 0, 0)},
        {"23:30:00 31.12.2023", base::encodeDateTime(2024, 1, 1, 0, 30, 0)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        const auto local = core::cal::parseNetworkTime(c.text);
        ASSERT_TRUE(local);
        EXPECT_NEAR(*local, c.local, 1e-8);
        // What is sent back is the same instant in the same zone.
        const std::string sent = core::cal::formatNetworkTime(*local);
        EXPECT_EQ(sent.substr(0, 8), std::string(c.text).substr(0, 8));
        EXPECT_EQ(sent.substr(13), std::string(c.text).substr(9));
    }
    for (const char *bad : {"", "garbage", "10:00:00", "25:00:00 15.01.2024", "10:00:00 32.13.2024",
                            "1:0 15.01.2024", "10:00:00 tomorrow"})
        EXPECT_FALSE(core::cal::parseNetworkTime(bad)) << bad;
}

TEST_F(NetworkTimes, FetchKeepsTheRecordWhenTheTextIsUnreadable)
{
    static std::string answer;
    static std::vector<std::string> sent;
    sent.clear();
    core::NetDeviceLibrary &lib = core::netDeviceLibrary();
    const core::NetDeviceLibrary saved = lib;
    lib.bound = true;
    lib.SWINet = [](int64_t *, int64_t *, int64_t *, int64_t *cx, int64_t *bx, int64_t *ax,
                    uint8_t *) -> int32_t {
        if (*ax == 0x800B || *ax == 0x800C)
            std::strcpy(reinterpret_cast<char *>(*cx), answer.c_str());
        if (*ax == 0x8016 || *ax == 0x8017)
            sent.push_back(reinterpret_cast<const char *>(*bx));
        return 0;
    };
    core::portRecord(2)->IsNetworkPort = 1;
    rec(2).StartDateTime = 5.0;

    answer = "not a time";
    EXPECT_FALSE(core::cal::FetchNetworkTimes(2, true));
    EXPECT_EQ(rec(2).StartDateTime, 5.0);
    answer = "08:15:30 01.03.2024";
    EXPECT_TRUE(core::cal::FetchNetworkTimes(2, true));
    EXPECT_NEAR(rec(2).StartDateTime, base::encodeDateTime(2024, 3, 1, 9, 15, 30), 1e-8);
    EXPECT_FALSE(core::cal::FetchNetworkTimes(1, true)) << "a local port has no network times";

    core::cal::SendNetworkTime(2, false, base::encodeDateTime(2024, 3, 1, 9, 15, 30, 250));
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0], "08:15:30:250 01.03.2024");

    core::portRecord(2)->IsNetworkPort = 0;
    lib = saved;
}

} // namespace
