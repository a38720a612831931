// Per-process window state: one-shot getters, field order of the multi-value
// exports, and refusal of window numbers out of range.
#include "core/windowstate.h"

#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>
#include <string>

#include "core/records.h"
#include "core/startup.h"
#include "recording_driver.h"

namespace {

QUMA_TEST_ENVIRONMENT(coretest::NoDriverModules);

TEST(WindowState, OneShotGettersAnswerOnce)
{
    SetWindowInfo(3, 1.5, 2.5, 300, 400);
    double a = 0, b = 0, c = 0, d = 0;
    EXPECT_TRUE(GetWindowInfo(3, &a, &b, &c, &d));
    EXPECT_EQ(a, 1.5);
    EXPECT_EQ(d, 400);
    a = b = c = d = 0;
    EXPECT_FALSE(GetWindowInfo(3, &a, &b, &c, &d));
    EXPECT_EQ(b, 2.5);
    EXPECT_EQ(c, 300);
    UpdateWindowInfo(3, 5, 6, 7, 8);
    EXPECT_FALSE(GetWindowInfo(3, &a, &b, &c, &d));
    EXPECT_EQ(a, 5);

    SetWindowShowRequest(4);
    EXPECT_EQ(GetWindowRequest(4), 1);
    EXPECT_EQ(GetWindowRequest(4), 0);
    SetWindowHideRequest(4);
    EXPECT_EQ(GetWindowRequest(4), -1);

    SetDBLClickInfo(9);
    EXPECT_TRUE(GetDBLClickInfo(9));
    EXPECT_FALSE(GetDBLClickInfo(9));
}

TEST(WindowState, WindowNumbersOutOfRangeAreRefused)
{
    for (int32_t w : {65, -1, 1000}) {
        SCOPED_TRACE(w);
        SetWindowSpectrumNumber(w, 9);
        SetWindowInfo(w, 1, 2, 3, 4);
        SetWindowRequest(w, 1);
        SetWindowVisible(w, true);
        SetWindowRefreshActive(w, true);
        SetWindowRefreshPermitted(w, true);
        SetWindowFunctionPoints(w, 1, 1, 2, 3);
        SetProgramName(w, "p");
        SetCursorPosition(w, 5);
        SetDBLClickInfo(w);
        SetYDisplay(w, 3);
        SetGrid(w, 3);
        EXPECT_EQ(GetWindowSpectrumNumber(w), 1);
        EXPECT_FALSE(GetWindowShowActualSubspectrum(w));
        EXPECT_FALSE(GetWindowRefreshActive(w));
        EXPECT_FALSE(GetWindowRefreshPermitted(w));
        EXPECT_FALSE(GetWindowVisible(w));
        EXPECT_FALSE(GetWindow3dVisible(w));
        EXPECT_EQ(GetWindowRequest(w), 0);
        EXPECT_EQ(GetWindowFunctionFlag(w), 0);
        EXPECT_EQ(GetYDisplay(w), 0);
        EXPECT_EQ(GetGrid(w), 0);
        EXPECT_EQ(GetCursorPosition(w), 0.0);
        EXPECT_FALSE(GetDBLClickInfo(w));
        double a = -1;
        EXPECT_FALSE(GetWindowInfo(w, &a, &a, &a, &a));
        EXPECT_EQ(a, -1);
        int32_t i = -1;
        GetWindowMargins(w, &i, &i, &a, &a);
        EXPECT_EQ(i, -1);
        char name[256] = "unchanged";
        GetProgramName(w, name);
        EXPECT_STREQ(name, "unchanged");
    }
    EXPECT_EQ(GetWindowSpectrumNumber(64), 64) << "the last window keeps its own spectrum";
}

TEST(WindowState, MultiValueExportsKeepTheirOrder)
{
    SetWindowMargins(2, 1, 2, 3.5, 4.5);
    const core::TWindowRecord *rec = core::windowRecord(2);
    EXPECT_EQ(rec->MarginC, 3.5);
    EXPECT_EQ(rec->MarginD, 4.5);
    int32_t a = 0, b = 0;
    double c = 0, d = 0;
    GetWindowMargins(2, &a, &b, &c, &d);
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 2);
    EXPECT_EQ(c, 3.5);
    EXPECT_EQ(d, 4.5);

    SetWindowFunctionCoeff(2, 0, 1, 2, 3, 4, 5);
    double k[6] = {};
    GetWindowFunctionCoeff(2, &k[0], &k[1], &k[2], &k[3], &k[4], &k[5]);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(k[i], i);

    SetWindowFunctionPoints(2, 64, 1, 2, 3);
    SetWindowFunctionPoints(2, 65, 9, 9, 9);
    SetWindowFunctionPoints(2, -1, 9, 9, 9);
    double x = 0, y = 0, z = 0;
    GetWindowFunctionPoints(2, 64, &x, &y, &z);
    EXPECT_EQ(z, 3);
    x = -1;
    GetWindowFunctionPoints(2, 65, &x, &y, &z);
    EXPECT_EQ(x, -1);

    // The integration results come out in the order of the export.
    core::TWindowRecord *w = core::windowRecord(2);
    for (int i = 0; i < 14; ++i)
        w->Integration[i] = i + 1; // Gross 1, Net 2, ..., BackgroundVariance 14
    double r[14] = {};
    GetIntegResult(2, &r[0], &r[1], &r[2], &r[3], &r[4], &r[5], &r[6], &r[7], &r[8], &r[9], &r[10],
                   &r[11], &r[12], &r[13]);
    const double expected[14] = {12, 13, 2, 1, 3, 4, 6, 5, 7, 8, 9, 10, 11, 14};
    for (int i = 0; i < 14; ++i)
        EXPECT_EQ(r[i], expected[i]) << "position " << i;
}

TEST(WindowState, FlagsTextsAndProcessSettings)
{
    SetWindowShowActualSubspectrum(5, 7);
    EXPECT_TRUE(GetWindowShowActualSubspectrum(5));
    SetWindow3DVisible(5, true);
    EXPECT_TRUE(GetWindow3dVisible(5));
    SetWindowBGColor(5, 0xABCDEF);
    EXPECT_EQ(GetWindowBGColor(5), 0xABCDEF);
    SetWindowDisplayMode(5, 2);
    EXPECT_EQ(GetWindowDisplayMode(5), 2);

    const std::string longName(300, 'n');
    SetProgramName(5, longName.c_str());
    char name[300] = {};
    GetProgramName(5, name);
    EXPECT_EQ(std::string(name), longName.substr(0, 255));

    SetCreateWindow(3);
    SetRefreshRate(250);
    EXPECT_EQ(GetCreateWindow(), 3);
    EXPECT_EQ(GetRefreshRate(), 250);

    char dir[256] = {};
    GetQUMADirectory(dir);
    EXPECT_EQ(std::string(dir), core::programDir());
    GetCONFIGDirectory(dir);
    EXPECT_EQ(std::string(dir), core::configDir());
    GetSETUPDirectory(dir);
    EXPECT_EQ(std::string(dir), core::setupDir());
}

} // namespace
