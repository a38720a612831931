// Geodesy library Gemlov over PROJ.
#include "include/Gemlov.h"

#include "base/export.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <proj.h>
#include <string>

namespace gemlov {
namespace {

constexpr double kWgs84A = 6378137.0;
constexpr double kWgs84InvF = 298.257223563;
constexpr double kPi = 3.14159265358979323846;

struct State {
    std::mutex mutex;
    double a = kWgs84A;
    double invf = kWgs84InvF;
    int mode = 1;
};

State &state()
{
    static State s;
    return s;
}

// Shortest exact text of a number, independent of the process locale.
std::string num(double v)
{
    char text[64];
    const auto r = std::to_chars(text, text + sizeof text, v);
    return std::string(text, r.ptr);
}

std::string ellipsoid(const State &s) { return "+a=" + num(s.a) + " +rf=" + num(s.invf); }

// Runs one PROJ operation forward (or inverse) on four coordinates.
bool transform(const std::string &definition, PJ_COORD &c, bool inverse = false)
{
    PJ_CONTEXT *ctx = proj_context_create();
    proj_log_level(ctx, PJ_LOG_NONE);
    PJ *p = proj_create(ctx, definition.c_str());
    bool ok = false;
    if (p) {
        PJ_COORD out = proj_trans(p, inverse ? PJ_INV : PJ_FWD, c);
        ok = proj_errno(p) == 0 && std::isfinite(out.v[0]);
        if (ok)
            c = out;
        proj_destroy(p);
    }
    proj_context_destroy(ctx);
    return ok;
}

char bandLetter(double latitude)
{
    static const char bands[] = "CDEFGHJKLMNPQRSTUVWX";
    if (latitude < -80)
        return 'C';
    const int index = static_cast<int>(std::floor((latitude + 80) / 8));
    return bands[index < 0 ? 0 : index > 19 ? 19 : index];
}

} // namespace
} // namespace gemlov

using namespace gemlov;

QUMA_EXPORT void utmini(double *mode)
{
    State &s = state();
    std::lock_guard lock(s.mutex);
    s.mode = mode && *mode == 2 ? 2 : 1;
    if (s.mode == 1) {
        s.a = kWgs84A;
        s.invf = kWgs84InvF;
    }
}

QUMA_EXPORT void seterp(double *a, double *invf)
{
    if (!a || !invf || !(*a > 0) || !(*invf > 0))
        return;
    State &s = state();
    std::lock_guard lock(s.mutex);
    s.a = *a;
    s.invf = *invf;
}

QUMA_EXPORT void lbhxyz(double *l, double *b, double *h, double *x, double *y, double *z)
{
    if (!l || !b || !h || !x || !y || !z)
        return;
    std::string def;
    {
        std::lock_guard lock(state().mutex);
        def = "+proj=cart " + ellipsoid(state());
    }
    PJ_COORD c = proj_coord(*l, *b, *h, 0);
    if (!transform(def, c))
        return;
    *x = c.xyz.x;
    *y = c.xyz.y;
    *z = c.xyz.z;
}

QUMA_EXPORT void xyzlbh(double *x, double *y, double *z, double *l, double *b, double *h)
{
    if (!l || !b || !h || !x || !y || !z)
        return;
    std::string def;
    {
        std::lock_guard lock(state().mutex);
        def = "+proj=cart " + ellipsoid(state());
    }
    PJ_COORD c = proj_coord(*x, *y, *z, 0);
    if (!transform(def, c, true))
        return;
    *l = c.lpz.lam;
    *b = c.lpz.phi;
    *h = c.lpz.z;
}

QUMA_EXPORT void datumt(double *x, double *y, double *z, double *p, double *x1, double *y1,
                        double *z1)
{
    if (!x || !y || !z || !p || !x1 || !y1 || !z1)
        return;
    const double toSeconds = 180.0 / kPi * 3600.0;
    const std::string def = "+proj=helmert +x=" + num(p[0]) + " +y=" + num(p[1]) +
                            " +z=" + num(p[2]) + " +s=" + num((p[3] - 1.0) * 1e6) +
                            " +rx=" + num(p[4] * toSeconds) + " +ry=" + num(p[5] * toSeconds) +
                            " +rz=" + num(p[6] * toSeconds) + " +convention=coordinate_frame";
    PJ_COORD c = proj_coord(*x, *y, *z, 0);
    if (!transform(def, c))
        return;
    *x1 = c.xyz.x;
    *y1 = c.xyz.y;
    *z1 = c.xyz.z;
}

QUMA_EXPORT void utmzn(double *lDeg, double *bDeg, double *zone, double *za, double *zb)
{
    if (!lDeg || !bDeg || !zone || !za || !zb)
        return;
    double lon = std::fmod(*lDeg + 180.0, 360.0);
    if (lon < 0)
        lon += 360.0;
    lon -= 180.0;
    const double lat = *bDeg;
    int z = static_cast<int>(std::floor((lon + 180.0) / 6.0)) + 1;
    if (z > 60)
        z = 60;
    if (lat >= 56 && lat < 64 && lon >= 3 && lon < 12)
        z = 32;
    if (lat >= 72 && lat < 84) {
        if (lon >= 0 && lon < 9)
            z = 31;
        else if (lon >= 9 && lon < 21)
            z = 33;
        else if (lon >= 21 && lon < 33)
            z = 35;
        else if (lon >= 33 && lon < 42)
            z = 37;
    }
    *zone = z;
    *za = lat;
    *zb = z * 6.0 - 183.0;
}

QUMA_EXPORT void utmcnv(double *l, double *b, double *zb, double *e, double *n)
{
    if (!l || !b || !zb || !e || !n)
        return;
    std::string def;
    {
        std::lock_guard lock(state().mutex);
        def = "+proj=tmerc +k=0.9996 +x_0=500000 +y_0=" + std::string(*b < 0 ? "10000000" : "0") +
              " +lon_0=" + num(*zb) + " " + ellipsoid(state());
    }
    PJ_COORD c = proj_coord(*l, *b, 0, 0);
    if (!transform(def, c))
        return;
    *e = c.enu.e;
    *n = c.enu.n;
}

QUMA_EXPORT void utmrf1(double *e, double *n, double *zone, double *za, char *ref)
{
    if (!e || !n || !zone || !za || !ref)
        return;
    static const char rows[] = "ABCDEFGHJKLMNPQRSTUV";
    static const char *const columns[3] = {"STUVWXYZ", "ABCDEFGH", "JKLMNPQR"};
    const int z = static_cast<int>(*zone);
    if (z < 1 || z > 60 || !std::isfinite(*e) || !std::isfinite(*n) || *e < 0 || *n < 0) {
        ref[0] = 0;
        return;
    }
    const long long east = static_cast<long long>(std::floor(*e));
    const long long north = static_cast<long long>(std::floor(*n));
    const int column = static_cast<int>(east / 100000) - 1;
    const int row = static_cast<int>((north / 100000 + (z % 2 == 0 ? 5 : 0)) % 20);
    const char columnLetter = column >= 0 && column < 8 ? columns[z % 3][column] : '?';
    char text[32];
    std::snprintf(text, sizeof text, "%02d%c%c%c%05lld%05lld", z, bandLetter(*za), columnLetter,
                  rows[row], east % 100000, north % 100000);
    text[15] = 0;
    std::memcpy(ref, text, std::strlen(text) + 1);
}

QUMA_EXPORT void gkcnv(double *l, double *b, float *cm, double *n, double *e)
{
    if (!l || !b || !cm || !n || !e)
        return;
    std::string def;
    {
        std::lock_guard lock(state().mutex);
        def = "+proj=tmerc +k=1 +x_0=500000 +y_0=0 +lon_0=" + num(static_cast<double>(*cm)) + " " +
              ellipsoid(state());
    }
    PJ_COORD c = proj_coord(*l, *b, 0, 0);
    if (!transform(def, c))
        return;
    *n = c.enu.n;
    *e = c.enu.e;
}
