// Gemlov on its own: geocentric round trip, zone numbers and grid references.
#include "include/Gemlov.h"

#include <cmath>
#include <gtest/gtest.h>
#include <string>

namespace {

constexpr double kDeg = 3.14159265358979323846 / 180.0;

TEST(Gemlov, GeocentricRoundTripOnEachEllipsoid)
{
    for (double mode : {1.0, 2.0}) {
        double a = 6377397.155, invf = 299.15281285;
        utmini(&mode);
        if (mode == 2)
            seterp(&a, &invf);
        double l = 11.5 * kDeg, b = 48.1 * kDeg, h = 512.0, x, y, z, l2, b2, h2;
        lbhxyz(&l, &b, &h, &x, &y, &z);
        xyzlbh(&x, &y, &z, &l2, &b2, &h2);
        EXPECT_NEAR(l2, l, 1e-12);
        EXPECT_NEAR(b2, b, 1e-12);
        EXPECT_NEAR(h2, h, 1e-4);
    }
    // utmini(1) selects WGS 84 again: the equator radius is 6378137 m.
    double one = 1, l = 0, b = 0, h = 0, x, y, z;
    utmini(&one);
    lbhxyz(&l, &b, &h, &x, &y, &z);
    EXPECT_NEAR(x, 6378137.0, 1e-6);
}

TEST(Gemlov, ZonesAndReferences)
{
    struct Case {
        double lon, lat;
        int zone;
        char band;
    } cases[] = {
        {11.5, 48.1, 32, 'U'},  {5.0, 60.0, 32, 'V'}, // Norway: zone 32 widened
        {10.0, 78.0, 33, 'X'},                        // Svalbard
        {-74.0, 40.7, 18, 'T'}, {151.2, -33.9, 56, 'H'},
    };
    for (const Case &c : cases) {
        double lon = c.lon, lat = c.lat, zone = 0, za = 0, zb = 0, e = 0, n = 0;
        utmzn(&lon, &lat, &zone, &za, &zb);
        EXPECT_EQ(zone, c.zone) << c.lon << " " << c.lat;
        double l = c.lon * kDeg, b = c.lat * kDeg;
        utmcnv(&l, &b, &zb, &e, &n);
        EXPECT_GT(e, 160000);
        EXPECT_LT(e, 840000);
        char ref[32] = {};
        utmrf1(&e, &n, &zone, &za, ref);
        ASSERT_EQ(std::string(ref).size(), 15u) << ref;
        EXPECT_EQ(ref[2], c.band) << ref;
        EXPECT_EQ(std::stoi(std::string(ref, 2)), c.zone);
        EXPECT_EQ(std::stoi(std::string(ref + 5, 5)), static_cast<int>(std::floor(e)) % 100000);
    }
    // Southern hemisphere: the false northing keeps N positive.
    double l = 151.2 * kDeg, b = -33.9 * kDeg, zb = 153, e = 0, n = 0;
    utmcnv(&l, &b, &zb, &e, &n);
    EXPECT_GT(n, 6000000);
}

} // namespace
