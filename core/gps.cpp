// GPS position and its text forms.
#include "core/gps.h"

#include "base/numtext.h"
#include "base/shortstring.h"
#include "core/internal.h"
#include "include/Gemlov.h"
#include "platform/module.h"

#include <cmath>
#include <memory>
#include <mutex>

namespace core {
namespace {

struct Geodesy {
    std::unique_ptr<platform::Module> module;
    decltype(&::utmini) utmini = nullptr;
    decltype(&::lbhxyz) lbhxyz = nullptr;
    decltype(&::seterp) seterp = nullptr;
    decltype(&::datumt) datumt = nullptr;
    decltype(&::xyzlbh) xyzlbh = nullptr;
    decltype(&::gkcnv) gkcnv = nullptr;
    decltype(&::utmzn) utmzn = nullptr;
    decltype(&::utmcnv) utmcnv = nullptr;
    decltype(&::utmrf1) utmrf1 = nullptr;

    bool complete() const
    {
        return utmini && lbhxyz && seterp && datumt && xyzlbh && gkcnv && utmzn && utmcnv && utmrf1;
    }
};

// Loaded once per process, on first use, and kept.
Geodesy &geodesy()
{
    static Geodesy g;
    static std::once_flag once;
    std::call_once(once, [] {
        g.module = platform::Module::load("Gemlov");
        if (!g.module)
            return;
        const platform::Module &m = *g.module;
        g.utmini = m.function<decltype(g.utmini)>("utmini");
        g.lbhxyz = m.function<decltype(g.lbhxyz)>("lbhxyz");
        g.seterp = m.function<decltype(g.seterp)>("seterp");
        g.datumt = m.function<decltype(g.datumt)>("datumt");
        g.xyzlbh = m.function<decltype(g.xyzlbh)>("xyzlbh");
        g.gkcnv = m.function<decltype(g.gkcnv)>("gkcnv");
        g.utmzn = m.function<decltype(g.utmzn)>("utmzn");
        g.utmcnv = m.function<decltype(g.utmcnv)>("utmcnv");
        g.utmrf1 = m.function<decltype(g.utmrf1)>("utmrf1");
    });
    return g;
}

struct GpsState {
    std::mutex mutex; // the serial library's threads set the fix
    GpsFix fix;
    int32_t mode = 0;
};

GpsState &gps()
{
    static GpsState s;
    return s;
}

constexpr double kPi = 3.14159265358979323846;
constexpr double kBesselA = 6377397.155;
constexpr double kBesselInvF = 299.15281285;
const char kDegree = '\xB0'; // CP1252 degree sign
const char kMinute = '\xB4'; // CP1252 acute accent, used as the minute mark

// "%d°%.3f´": whole degrees and minutes of a degrees x 100 + minutes value.
std::string degreesMinutes(double value)
{
    const double whole = std::trunc(value / 100.0);
    const double minutes = value - 100.0 * whole;
    return std::to_string(static_cast<long long>(whole)) + kDegree + base::formatFixed(minutes, 3) +
           kMinute;
}

// Degrees x 100 + minutes to radians, with the factor the position texts use.
double toRadians(double value)
{
    const double whole = std::trunc(value / 100.0);
    const double degrees = whole + (value / 100.0 - whole) * 1.6666666;
    return degrees * kPi / 180.0;
}

} // namespace

void setGpsFix(const GpsFix &fix)
{
    std::lock_guard lock(gps().mutex);
    gps().fix = fix;
}

GpsFix gpsFix()
{
    std::lock_guard lock(gps().mutex);
    return gps().fix;
}

void setGpsMode(int32_t mode)
{
    std::lock_guard lock(gps().mutex);
    gps().mode = mode;
}

int32_t gpsMode()
{
    std::lock_guard lock(gps().mutex);
    return gps().mode;
}

bool geodesyLoaded() { return geodesy().complete(); }

std::string gpsText(double latitude, double longitude, char northSouth, char eastWest,
                    const std::string &current)
{
    const int32_t mode = gpsMode();
    if (latitude == 0 || longitude == 0) {
        switch (mode) {
        case 0:
            return std::string("0") + kDegree + "00.000" + kMinute + " 0" + kDegree + "00.000" +
                   kMinute;
        case 1:
            return "0000000 0000000";
        case 2:
            return "000000000000000";
        default:
            return current;
        }
    }
    Geodesy &g = geodesy();
    if (mode == 0 || !g.complete())
        return std::string(1, northSouth) + " " + degreesMinutes(latitude) + "  " +
               std::string(1, eastWest) + " " + degreesMinutes(longitude);

    double lon = toRadians(longitude), lat = toRadians(latitude), height = 0;
    double x = 0, y = 0, z = 0;
    double one = 1, two = 2, a = kBesselA, invf = kBesselInvF;
    g.utmini(&one);
    g.lbhxyz(&lon, &lat, &height, &x, &y, &z);

    if (mode == 2) {
        double params[7] = {0, 0, 0, 1.0, 0, 0, 0};
        double x1 = 0, y1 = 0, z1 = 0, l1 = 0, b1 = 0, h1 = 0;
        g.seterp(&a, &invf);
        g.utmini(&one);
        g.datumt(&x, &y, &z, params, &x1, &y1, &z1);
        g.xyzlbh(&x1, &y1, &z1, &l1, &b1, &h1);
        double lDeg = l1 * 180.0 / kPi, bDeg = b1 * 180.0 / kPi;
        double zn = 0, za = 0, zb = 0, e = 0, n = 0;
        g.utmzn(&lDeg, &bDeg, &zn, &za, &zb);
        g.utmcnv(&l1, &b1, &zb, &e, &n);
        char ref[64] = {};
        g.utmrf1(&e, &n, &zn, &za, ref);
        ref[15] = 0;
        return ref;
    }

    const double arcSecond = kPi / 180.0 / 3600.0;
    double params[7] = {-582.128,
                        -104.618,
                        -413.777,
                        0.99999169,
                        -1.03904 * arcSecond,
                        -0.35222 * arcSecond,
                        3.07888 * arcSecond};
    double x2 = 0, y2 = 0, z2 = 0, l2 = 0, b2 = 0, h2 = 0, northing = 0, easting = 0;
    float meridian = 9.0f;
    g.seterp(&a, &invf);
    g.utmini(&two);
    g.datumt(&x, &y, &z, params, &x2, &y2, &z2);
    g.xyzlbh(&x2, &y2, &z2, &l2, &b2, &h2);
    g.gkcnv(&l2, &b2, &meridian, &northing, &easting);
    // The strip's number in front of the easting: always that of 9 degrees.
    easting += 9.0 / 3 * 1000000;
    return base::formatFixed(easting, 0) + " " + base::formatFixed(northing, 0);
}

} // namespace core

QUMA_EXPORT void SetGPSCoordinates(double latitude, double longitude, int32_t fix, char northSouth,
                                   char eastWest)
{
    core::guarded([&] { core::setGpsFix({latitude, longitude, fix, northSouth, eastWest}); });
}

QUMA_EXPORT void GetGPSCoordinates(double *latitude, double *longitude, int32_t *fix,
                                   char *northSouth, char *eastWest)
{
    core::guarded([&] {
        const core::GpsFix f = core::gpsFix();
        if (latitude)
            *latitude = f.latitude;
        if (longitude)
            *longitude = f.longitude;
        if (fix)
            *fix = f.fix;
        if (northSouth)
            *northSouth = f.northSouth;
        if (eastWest)
            *eastWest = f.eastWest;
    });
}

QUMA_EXPORT void SetGPSMode(int32_t mode)
{
    core::guarded([&] { core::setGpsMode(mode); });
}

QUMA_EXPORT int32_t GetGPSMode()
{
    return core::guarded<int32_t>(0, [&]() -> int32_t { return core::gpsMode(); });
}

QUMA_EXPORT void GetGPSText(unsigned char *dest, double latitude, double longitude, char northSouth,
                            char eastWest)
{
    if (!dest)
        return;
    core::guarded([&] {
        const std::string current = base::getShortString(dest);
        base::putShortString(dest,
                             core::gpsText(latitude, longitude, northSouth, eastWest, current));
    });
}
