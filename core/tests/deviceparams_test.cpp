// Device-parameter exports against a recording fake driver: the words and
// scaling of the generated wrappers, the hand-written ones, and the exports
// in the built library.
#include "core/deviceparams.h"

#include <cstdlib>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <limits>
#include <string>

#include "base/shortstring.h"
#include "include/swiwords.h"
#include "platform/clock.h"
#include "platform/module.h"
#include "recording_driver.h"

using core::devparams::Kind;
using coretest::Command;
using coretest::RecordingDriver;
using coretest::Swi;

namespace {

QUMA_TEST_ENVIRONMENT(coretest::NoDriverModules);

class DeviceParams : public ::testing::Test {
protected:
    void SetUp() override { coretest::mapPorts(4); }
    RecordingDriver driver;
};

// Calls a generated export with fixed arguments by its kind and answers
// what the caller got back (as a double) and the value it passed.
struct Probe {
    double result = 0;
    int64_t expectBX = 0;
    int64_t expectCX = 0;
    int64_t answerCX = 0;
    double expectResult = 0;
};

// answer: where the driver's CX answer is put before the export runs.
Probe call(const core::devparams::Row &row, int64_t &answer)
{
    Probe p;
    void *f = row.entry;
    constexpr int32_t P = 2, S = 2;
    auto invoke = [&](auto &&run) {
        answer = p.answerCX;
        run();
    };
    switch (row.kind) {
    case Kind::Get64:
        p.answerCX = p.expectResult = 123456789012;
        invoke(
            [&] { p.result = double(reinterpret_cast<int64_t (*)(int32_t, int32_t)>(f)(P, S)); });
        break;
    case Kind::Get32:
        p.answerCX = p.expectResult = 4321;
        invoke([&] { p.result = reinterpret_cast<int32_t (*)(int32_t, int32_t)>(f)(P, S); });
        break;
    case Kind::GetMilli:
        p.answerCX = 2500, p.expectResult = 2.5;
        invoke([&] { p.result = reinterpret_cast<double (*)(int32_t, int32_t)>(f)(P, S); });
        break;
    case Kind::GetTenth:
        p.answerCX = 255, p.expectResult = 25.5;
        invoke([&] { p.result = reinterpret_cast<double (*)(int32_t, int32_t)>(f)(P, S); });
        break;
    case Kind::GetMicro:
        p.answerCX = 1500000, p.expectResult = 1.5;
        invoke([&] { p.result = reinterpret_cast<double (*)(int32_t, int32_t)>(f)(P, S); });
        break;
    case Kind::Triple64:
        p.answerCX = p.expectResult = 77;
        p.expectBX = row.fixedBX;
        invoke(
            [&] { p.result = double(reinterpret_cast<int64_t (*)(int32_t, int32_t)>(f)(P, S)); });
        break;
    case Kind::Set:
        p.expectBX = 1234;
        invoke([&] { reinterpret_cast<void (*)(int32_t, int32_t, int32_t)>(f)(P, S, 1234); });
        break;
    case Kind::Set16:
        p.expectBX = 70000 & 0xFFFF;
        invoke([&] { reinterpret_cast<void (*)(int32_t, int32_t, int32_t)>(f)(P, S, 70000); });
        break;
    case Kind::Set64:
        p.expectBX = int64_t{1} << 40;
        invoke([&] {
            reinterpret_cast<void (*)(int32_t, int32_t, int64_t)>(f)(P, S, int64_t{1} << 40);
        });
        break;
    case Kind::SetFixed:
        p.expectBX = row.fixedBX;
        invoke([&] { reinterpret_cast<void (*)(int32_t, int32_t)>(f)(P, S); });
        break;
    case Kind::SetMilli:
        p.expectBX = 2346; // 2.3455 x 1,000 rounded
        invoke([&] { reinterpret_cast<void (*)(int32_t, int32_t, double)>(f)(P, S, 2.3455); });
        break;
    case Kind::SetMicro:
        p.expectBX = 250000;
        invoke([&] { reinterpret_cast<void (*)(int32_t, int32_t, double)>(f)(P, S, 0.25); });
        break;
    case Kind::Cmd19:
        p.expectBX = row.fixedBX, p.expectCX = 321;
        invoke([&] { reinterpret_cast<void (*)(int32_t, int32_t, int32_t)>(f)(P, S, 321); });
        break;
    case Kind::TripleArg:
        p.expectBX = 55, p.answerCX = p.expectResult = 99;
        invoke([&] {
            p.result =
                double(reinterpret_cast<int64_t (*)(int32_t, int32_t, int32_t)>(f)(P, S, 55));
        });
        break;
    case Kind::TripleAB:
        p.expectBX = 5, p.expectCX = 6, p.answerCX = p.expectResult = 11;
        invoke([&] {
            p.result = double(
                reinterpret_cast<int64_t (*)(int32_t, int32_t, int32_t, int32_t)>(f)(P, S, 5, 6));
        });
        break;
    case Kind::PackedArg:
        p.expectBX = int64_t{3} << 33, p.expectCX = 9;
        invoke([&] {
            reinterpret_cast<void (*)(int32_t, int32_t, int64_t, int32_t)>(f)(P, S,
                                                                              int64_t{3} << 33, 9);
        });
        break;
    case Kind::PackedInt:
        p.expectBX = 300, p.expectCX = 9;
        invoke([&] {
            reinterpret_cast<void (*)(int32_t, int32_t, int32_t, int32_t)>(f)(P, S, 300, 9);
        });
        break;
    }
    return p;
}

// Every generated export sends exactly its one command to the addressed
// port, with the value in the register and scale its kind promises, and
// scales the answer back.
TEST_F(DeviceParams, EveryGeneratedWrapperSendsOneScaledCommand)
{
    for (const core::devparams::Row &row : core::devparams::rows()) {
        SCOPED_TRACE(std::string(row.name));
        driver.calls.clear();
        int64_t answer = 0;
        driver.on(row.command, [&](Swi &r) {
            if (answer != 0)
                r.cx = answer;
        });
        const Probe got = call(row, answer);
        ASSERT_EQ(driver.calls.size(), 1u);
        const Command &c = driver.calls[0];
        EXPECT_EQ(c.ax, row.command);
        EXPECT_EQ(c.p, 2);
        EXPECT_EQ(c.s, 2);
        EXPECT_EQ(c.bx, got.expectBX);
        EXPECT_EQ(c.cx, got.expectCX);
        EXPECT_DOUBLE_EQ(got.result, got.expectResult);
    }
}

// Words taken from the command list, independent of the table.
TEST_F(DeviceParams, CommandWordsOfSelectedExports)
{
    struct Case {
        const char *name;
        std::function<void()> call;
        int64_t ax, bx, cx;
    } cases[] = {
        {"SetFineGain 70000 keeps the low 16 bits", [] { SetFineGain(1, 1, 70000); }, 15, 4464, 0},
        {"SetHV", [] { SetHV(1, 1, 1200); }, swi::word(13, 1), 1200, 0},
        {"SetShapingTime x1000", [] { SetShapingTime(1, 1, 4.8); }, swi::word(96, 4), 4800, 0},
        {"SetCoincTriggerWidth x1000", [] { SetCoincTriggerWidth(1, 1, 0.05); }, swi::word(96, 10),
         50, 0},
        {"SetULD is command 19 level 2", [] { SetULD(1, 1, 900); }, 19, 2, 900},
        {"GetNoiseLevel is triple 20 level 3", [] { GetNoiseLevel(1, 1); }, 20, 3, 0},
        {"GetPoleZero of channel 2", [] { GetPoleZero(1, 1, 2); }, swi::word(95, 2), 0, 0},
        {"SetPoleZero of channel 1", [] { SetPoleZero(1, 1, 1, 7); }, swi::word(94, 1), 7, 0},
        {"LoadZEMXRegisterSet all ports", [] { LoadZEMXRegisterSet(1, 1, 1); }, swi::word(94, 4), 0,
         0},
        {"LoadZEMXRegisterSet this port", [] { LoadZEMXRegisterSet(1, 1, 0); }, swi::word(94, 1), 0,
         0},
        {"SaveZEMXRegisterSet all ports", [] { SaveZEMXRegisterSet(1, 1, 5); }, swi::word(94, 3), 0,
         0},
        {"SaveZEMXRegisterSet this port", [] { SaveZEMXRegisterSet(1, 1, 0); }, 94, 0, 0},
        {"ArdimexSpectrumCalculation mode 1", [] { ArdimexSpectrumCalculation(1, 1, 8, 1); },
         swi::word(110, 1), 0, 8},
        {"ArdimexSpectrumCalculation mode 2 counts as 0",
         [] { ArdimexSpectrumCalculation(1, 1, 8, 2); }, 110, 0, 8},
        {"ArdimexSpectrumCalculation negative mode",
         [] { ArdimexSpectrumCalculation(1, 1, 8, -3); }, 110, 0, 8},
        {"GetBatteryPower of source 1", [] { GetBatteryPower(1, 1, 1); }, 256 + 3937, 0, 0},
        {"SetVelkrinNumberOfRuns", [] { SetVelkrinNumberOfRuns(1, 1, 12); }, 65, 12, 0},
        {"PresetSweeps", [] { PresetSweeps(1, 1, 40, 2); }, swi::word(44, 1), 40, 2},
        {"PresetDwellTime in microseconds", [] { PresetDwellTime(1, 1, 0.002); }, swi::word(44, 2),
         2000, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        driver.calls.clear();
        c.call();
        ASSERT_EQ(driver.calls.size(), 1u);
        EXPECT_EQ(driver.calls[0].ax, c.ax);
        EXPECT_EQ(driver.calls[0].bx, c.bx);
        EXPECT_EQ(driver.calls[0].cx, c.cx);
    }
}

TEST_F(DeviceParams, ComPortParametersTravelInHundredsOfBaud)
{
    SetCOMPortParameter(1, 1, 3, 9600);
    ASSERT_EQ(driver.words(), (std::vector<int64_t>{70, 72}));
    EXPECT_EQ(driver.calls[0].bx, 3);
    EXPECT_EQ(driver.calls[1].bx, 96);

    driver.answerCx(71, 4);
    driver.answerCx(73, 192);
    int32_t port = 0, baud = 0;
    EXPECT_EQ(GetCOMPortParameter(1, 1, &port, &baud), 19200);
    EXPECT_EQ(port, 4);
    EXPECT_EQ(baud, 19200);
}

TEST_F(DeviceParams, ZemxParameterAccessNeedsTheAcknowledge)
{
    // Without the acknowledge: -1 and nothing but 347.
    driver.answerCx(347, 0);
    EXPECT_EQ(ReadZEMXParameter(1, 1, 12, 0, 4), -1);
    WriteZEMXParameter(1, 1, 12, 34, 4);
    EXPECT_EQ(driver.words(), (std::vector<int64_t>{347, 347}));
    EXPECT_EQ(driver.calls[0].bufferSize, 4);

    driver.calls.clear();
    driver.answerCx(347, 1);
    driver.answerCx(346, 0x12345);
    EXPECT_EQ(ReadZEMXParameter(1, 1, 12, 0, 4), 0x12345);
    EXPECT_EQ(driver.callsOf(346).at(0).bx, 12);
    driver.calls.clear();
    WriteZEMXParameter(1, 1, 12, 34, 4);
    ASSERT_EQ(driver.words(), (std::vector<int64_t>{347, 90, 91}));
    EXPECT_EQ(driver.calls[1].bx, 12);
    EXPECT_EQ(driver.calls[1].cx, 34);
    EXPECT_EQ(driver.calls[2].bx, 0);
}

TEST_F(DeviceParams, ActualCentroidIsTheRoundedMeanAndZeroWithoutCounts)
{
    driver.answerCx(1552, 1005);
    driver.answerCx(1808, 0);
    EXPECT_EQ(GetActualCentroid(1, 1), 0);
    driver.answerCx(1808, 2); // 502.5 -> 502 (halves to even)
    EXPECT_EQ(GetActualCentroid(1, 1), 502);
    driver.answerCx(1552, 1007); // 503.5 -> 504
    EXPECT_EQ(GetActualCentroid(1, 1), 504);
}

TEST_F(DeviceParams, VelkrinClockTexts)
{
    // Sub-function 0: year (CX) and month (DX); 1: day; 2: hours, minutes; 3: seconds.
    auto script = [&](int first) {
        driver.on(80 + 256 * first, [](Swi &r) { r.cx = 2024, r.dx = 3; });
        driver.on(80 + 256 * (first + 1), [](Swi &r) { r.cx = 7; });
        driver.on(80 + 256 * (first + 2), [](Swi &r) { r.cx = 9, r.dx = 5; });
        driver.on(80 + 256 * (first + 3), [](Swi &r) { r.cx = 4; });
    };
    unsigned char dest[256] = {};
    script(0);
    GetVelkrinMeasurementStart(dest, 0, 3);
    EXPECT_EQ(base::getShortString(dest), "07.03.2024 09:05:04");
    EXPECT_EQ(driver.calls[0].p, 3);
    script(8);
    GetVelkrinSystemTime(dest, 0, 3);
    EXPECT_EQ(base::getShortString(dest), "07.03.2024 09:05:04");

    // A driver that stays busy leaves zeros in every position.
    platform::ScopedFakeClock clock;
    for (int sub = 4; sub < 8; ++sub)
        driver.busy(80 + 256 * sub);
    GetVelkrinDailyMeasurementStart(dest, 0, 3);
    EXPECT_EQ(base::getShortString(dest), "00.00.0 00:00:00");
}

TEST_F(DeviceParams, VelkrinClockSetters)
{
    SetVelkrinMeasurementStart(1, 1, 2024, 3, 7, 9, 5, 4);
    ASSERT_EQ(driver.words(), (std::vector<int64_t>{81, 337, 593, 849}));
    EXPECT_EQ(driver.calls[0].cx, 2024);
    EXPECT_EQ(driver.calls[0].dx, 3);
    EXPECT_EQ(driver.calls[1].cx, 7);
    EXPECT_EQ(driver.calls[2].cx, 9);
    EXPECT_EQ(driver.calls[2].dx, 5);
    EXPECT_EQ(driver.calls[3].cx, 4);

    driver.calls.clear();
    SetVelkrinDailyMeasurementStart(1, 1, 0x12024, 3, 7, 9, 5, 4);
    ASSERT_EQ(driver.words(), (std::vector<int64_t>{1105, 1361, 1617, 1873}));
    EXPECT_EQ(driver.calls[0].cx, 0x2024);
}

TEST_F(DeviceParams, KrempFileNamesTravelByAddress)
{
    std::string seen;
    int64_t data = 0;
    driver.on(2398, [&](Swi &r) {
        seen = reinterpret_cast<const char *>(r.bx);
        data = *static_cast<int64_t *>(r.data);
    });
    KrempXMLImport(2, "setup.xml");
    EXPECT_EQ(seen, "setup.xml");
    EXPECT_EQ(data, 1);
    EXPECT_EQ(driver.calls.at(0).p, 2);

    driver.calls.clear();
    KrempXMLExportAll("");
    EXPECT_EQ(driver.calls.at(0).ax, 1374);
    EXPECT_EQ(driver.calls.at(0).bx, 0);

    std::string second;
    driver.on(2654, [&](Swi &r) {
        second = *static_cast<const char *const *>(r.buffer);
        r.cx = 5;
    });
    EXPECT_EQ(KrempDetailTestAll("a.txt", 3, "b.txt"), 5);
    EXPECT_EQ(second, "b.txt");
    EXPECT_EQ(driver.callsOf(2654).at(0).dx, 3);

    driver.on(3087, [](Swi &r) { r.dx = 16384; });
    EXPECT_DOUBLE_EQ(KrempAutoAdjustFineGain(1, 2, 3), 0.5);
}

TEST(DeviceParamsScaling, RegisterValuesClampInsteadOfOverflowing)
{
    using core::devparams::scaledToRegister;
    EXPECT_EQ(scaledToRegister(std::numeric_limits<double>::quiet_NaN(), 1000), 0);
    EXPECT_EQ(scaledToRegister(std::numeric_limits<double>::infinity(), 1000), INT64_MAX);
    EXPECT_EQ(scaledToRegister(-std::numeric_limits<double>::infinity(), 1e6), INT64_MIN);
    EXPECT_EQ(scaledToRegister(1e300, 1e6), INT64_MAX);
    EXPECT_EQ(scaledToRegister(-0.0025, 1000), -2);
}

// The built library exports every generated wrapper under its own name.
TEST(DeviceParamsLibrary, EveryWrapperIsExported)
{
    const std::string saved = std::getenv("QUMA_MODULE_DIR");
    ::setenv("QUMA_MODULE_DIR", quma::test::instance().moduleDir.c_str(), 1);
    auto module = platform::Module::load("Qumaint32");
    ::setenv("QUMA_MODULE_DIR", saved.c_str(), 1);
    ASSERT_TRUE(module) << platform::Module::lastError();
    for (const core::devparams::Row &row : core::devparams::rows())
        EXPECT_NE(module->symbol(std::string(row.name).c_str()), nullptr) << row.name;
    for (const char *name : {"GetPoleZero", "GetCOMPortParameter", "ReadZEMXParameter",
                             "GetVelkrinSystemTime", "KrempShortTestAll", "GetDACParameter"})
        EXPECT_NE(module->symbol(name), nullptr) << name;
    // Internal helpers stay hidden.
    EXPECT_EQ(module->symbol("_ZN4core9devparams4rowsEv"), nullptr);
}

} // namespace
