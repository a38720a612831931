// GPS texts: the fixed zero texts, degrees and minutes, and the UTM and
// Gauss-Krueger texts through Gemlov checked against the proj command-line
// tools (an independent computation with the same datum).
#include "core/gps.h"

#include <cmath>
#include <cstdio>
#include <gtest/gtest.h>
#include <sstream>
#include <string>

#include "include/Qumaint32.h"

namespace {

std::string text(double lat, double lon, char ns = 'N', char ew = 'E',
                 const std::string &before = "before")
{
    unsigned char dest[256];
    dest[0] = static_cast<unsigned char>(before.size());
    before.copy(reinterpret_cast<char *>(dest + 1), before.size());
    GetGPSText(dest, lat, lon, ns, ew);
    return std::string(reinterpret_cast<const char *>(dest + 1), dest[0]);
}

// Runs a proj tool on one line of input; the numbers of its answer.
std::vector<double> proj(const std::string &command, const std::string &input)
{
    const std::string line = "echo '" + input + "' | " + command;
    FILE *pipe = ::popen(line.c_str(), "r");
    std::vector<double> values;
    if (!pipe)
        return values;
    char buffer[512] = {};
    std::string out;
    while (std::fgets(buffer, sizeof buffer, pipe))
        out += buffer;
    ::pclose(pipe);
    std::istringstream in(out);
    double v;
    while (in >> v)
        values.push_back(v);
    return values;
}

// The degrees that the texts are computed from (degrees x 100 + minutes).
double degrees(double value)
{
    const double whole = std::trunc(value / 100.0);
    return whole + (value / 100.0 - whole) * 1.6666666;
}

TEST(GpsText, ZeroPositionTexts)
{
    struct Case {
        int mode;
        std::string expected;
    } cases[] = {
        {0, "0\xB0"
            "00.000\xB4 0\xB0"
            "00.000\xB4"},
        {1, "0000000 0000000"},
        {2, "000000000000000"},
        {3, "before"}, // left as it was
    };
    for (const Case &c : cases) {
        core::setGpsMode(c.mode);
        EXPECT_EQ(text(0, 1134.5), c.expected) << c.mode;
        EXPECT_EQ(text(4808.0, 0), c.expected) << c.mode;
    }
}

TEST(GpsText, DegreesAndMinutes)
{
    core::setGpsMode(0);
    EXPECT_EQ(text(4812.345, 1134.567), "N 48\xB0"
                                        "12.345\xB4  E 11\xB0"
                                        "34.567\xB4");
    EXPECT_EQ(text(805.5, 12.25, 'S', 'W'), "S 8\xB0"
                                            "5.500\xB4  W 0\xB0"
                                            "12.250\xB4");
}

TEST(GpsText, UtmAndGaussKruegerAgreeWithProj)
{
    if (!core::geodesyLoaded())
        GTEST_SKIP() << "Gemlov not built";
    struct Point {
        double lat, lon;
    } points[] = {{4808.0, 1134.0}, {5231.1, 1323.4}, {4746.0, 737.5}, {5400.25, 1005.75}};
    const std::string pipeline =
        "cct -d 4 +proj=pipeline +step +proj=cart +ellps=WGS84 "
        "+step +proj=helmert +x=-582.128 +y=-104.618 +z=-413.777 +rx=-1.03904 +ry=-0.35222 "
        "+rz=3.07888 +s=-8.31 +convention=coordinate_frame "
        "+step +inv +proj=cart +ellps=bessel "
        "+step +proj=tmerc +lon_0=9 +k=1 +x_0=3500000 +ellps=bessel";
    for (const Point &p : points) {
        const double lat = degrees(p.lat), lon = degrees(p.lon);
        char input[128];
        std::snprintf(input, sizeof input, "%.10f %.10f 0 0", lon, lat);

        core::setGpsMode(1);
        std::istringstream gk(text(p.lat, p.lon));
        double easting = 0, northing = 0;
        gk >> easting >> northing;
        const auto reference = proj(pipeline, input);
        ASSERT_GE(reference.size(), 2u) << "cct gave no answer";
        EXPECT_NEAR(easting, reference[0], 1.0) << input;
        EXPECT_NEAR(northing, reference[1], 1.0) << input;
        EXPECT_EQ(text(p.lat, p.lon), [&] {
            core::setGpsMode(7);
            return text(p.lat, p.lon);
        }());

        core::setGpsMode(2);
        const std::string ref = text(p.lat, p.lon);
        ASSERT_EQ(ref.size(), 15u) << ref;
        const int zone = static_cast<int>(std::floor((lon + 180) / 6)) + 1;
        const auto utm = proj("cs2cs -f %.3f +proj=longlat +datum=WGS84 +to +proj=utm +zone=" +
                                  std::to_string(zone) + " +datum=WGS84",
                              input);
        ASSERT_GE(utm.size(), 2u);
        EXPECT_EQ(std::stoi(ref.substr(0, 2)), zone) << ref;
        EXPECT_NEAR(std::stod(ref.substr(5, 5)), std::fmod(utm[0], 100000.0), 1.0) << ref;
        EXPECT_NEAR(std::stod(ref.substr(10, 5)), std::fmod(utm[1], 100000.0), 1.0) << ref;
    }
    // A known square: the first point (Munich) lies in 32U PU.
    core::setGpsMode(2);
    EXPECT_EQ(text(4808.0, 1134.0).substr(0, 5), "32UPU");
}

} // namespace
