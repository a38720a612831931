#include "app/display/surface3d.h"

#include "app/display/plotmath.h"

#include <QPainter>
#include <QPolygonF>
#include <algorithm>
#include <cmath>

#include "base/rounding.h"

namespace display {

// ---- Bins --------------------------------------------------------------------

int binCount(int width)
{
    if (width < 1)
        return 1;
    if (width <= kMaxBins)
        return width;
    const int n =
        static_cast<int>(base::roundHalfEven(static_cast<double>(width) / (width / kMaxBins + 1)));
    return std::clamp(n, 1, kMaxBins);
}

Binning binning(int left, int right)
{
    Binning b;
    b.left = left;
    b.dim = binCount(right - left);
    // A range of one index has no width to divide: its bin is one index wide.
    b.factor = right > left ? static_cast<double>(right - left) / b.dim : 1.0;
    return b;
}

int binOf(int index, const Binning &b)
{
    const double q = (index - b.left) / b.factor;
    if (!(q >= 0))
        return 1;
    return std::clamp(static_cast<int>(std::min(q, 1e6)) + 1, 1, b.dim);
}

// ---- The grid ------------------------------------------------------------------

void SurfaceGrid::clear()
{
    for (auto &row : value)
        row.fill(0);
    cursorCount = 0;
    maximum = 0;
}

bool fillGrid(SurfaceGrid &grid, int xl, int xr, int zl, int zr,
              const std::function<SubSpectrumData(int sub)> &subSpectrum, int cursorChannel,
              int cursorSub, bool logLift)
{
    grid.x = binning(xl, xr);
    // The depth counts sub-spectra, not the width between the ends: four
    // sub-spectra are four bins (the last one is not laid into the bin of
    // the one before, and the depth scale names all four).
    grid.z = binning(zl, zr + 1);
    grid.clear();
    bool complete = true;
    std::array<bool, kMaxBins + 1> filled{};
    int previousZ = -1;
    for (int z = zl; z <= zr; ++z) {
        const int zi = binOf(z, grid.z);
        if (zi != previousZ) {
            filled.fill(false);
            previousZ = zi;
        }
        const SubSpectrumData data = subSpectrum(z);
        if (!data.counts) {
            complete = false;
            break;
        }
        const int last = std::min(xr, data.length - 1);
        for (int c = std::max(xl, 0); c <= last; ++c) {
            const int xi = binOf(c, grid.x);
            const double v = display::liveCount(data.counts, c);
            if (c == cursorChannel && z == cursorSub)
                grid.cursorCount = v;
            double &cell = grid.value[xi][zi];
            if (!filled[xi] || v > cell)
                cell = v;
            filled[xi] = true;
        }
    }
    for (int i = 0; i <= grid.x.dim; ++i)
        for (int k = 0; k <= grid.z.dim; ++k) {
            double &v = grid.value[i][k];
            if (logLift && v < 1)
                v = 1;
            grid.maximum = std::max(grid.maximum, v);
        }
    return complete;
}

// ---- Range buttons -----------------------------------------------------------

int rangeStep(int span, bool shift, int normalDiv, int shiftDiv)
{
    return std::max(1, span / (shift ? shiftDiv : normalDiv));
}

RangeLimits updateXRange(int &xl, int &xr, int xmin, int xmax, const RangeButtons &held, bool shift)
{
    RangeLimits off;
    const int step = rangeStep(xr - xl, shift, 50, 5);
    if (held.leftUp)
        xl += step;
    if (held.leftDown)
        xl -= step;
    if (held.rightUp)
        xr += step;
    if (held.rightDown)
        xr -= step;
    if (xl <= xmin) {
        xl = xmin;
        off.leftDownOff = true;
    }
    if (xr - 4 < xl) {
        if (xl <= xmin + 4)
            xr = xl + 4;
        else
            xl = xr - 4;
        off.leftUpOff = true;
        off.rightDownOff = true;
    }
    if (xr >= xmax) {
        xr = xmax;
        off.rightUpOff = true;
    }
    xl = std::clamp(xl, xmin, std::max(xmin, xr));
    return off;
}

RangeLimits updateZRange(int &zl, int &zr, int zmin, int zmax, int lastZdim,
                         const RangeButtons &held, bool shift)
{
    RangeLimits off;
    const int step = rangeStep(zr - zl, shift, 150, 15);
    if (held.leftUp)
        zl += step;
    if (held.leftDown)
        zl -= step;
    if (held.rightUp)
        zr += step;
    if (held.rightDown)
        zr -= step;
    if (zl <= zmin) {
        zl = zmin;
        off.leftDownOff = true;
    }
    // The span shrinks by at most one bin per update; it never becomes negative.
    const int least = std::max(0, lastZdim - 1);
    if (zr - zl < least) {
        if (zl > zmin + least)
            zl = zr - least;
        else
            zr = zl + least;
        off.leftUpOff = true;
        off.rightDownOff = true;
    }
    if (zr >= zmax) {
        zr = zmax;
        off.rightUpOff = true;
    }
    zr = std::max(zr, zmin);
    zl = std::clamp(zl, zmin, zr);
    return off;
}

// ---- Palette and projection ---------------------------------------------------

QColor paletteColour(double fraction)
{
    if (!(fraction > 0))
        fraction = 0;
    const int step = std::min(99, static_cast<int>(fraction * 100));
    // Hue from blue (240) down to red (0) in 100 steps.
    const int hue = static_cast<int>(std::lround(240.0 * (99 - step) / 99.0));
    return QColor::fromHsv(hue, 255, 225 + step * 30 / 99);
}

namespace {
constexpr double kPi = 3.14159265358979323846;
constexpr double kBoxHeight = 1.3; // height of the box in widths of half the box
} // namespace

Projection::Projection(const View3D &view, const QRect &area)
{
    const double r = view.rotation * kPi / 180.0;
    const double t = (360.0 - view.elevation) * kPi / 180.0;
    cr = std::cos(r);
    sr = std::sin(r);
    ce = std::cos(t);
    se = std::sin(t);
    focal = 100.0 / std::max(1.0, view.perspective);
    depth = std::clamp(view.depth, 10.0, 200.0) / 100.0;
    // Fit the eight corners of the box into the area.
    double minX = 1e300, maxX = -1e300, minY = 1e300, maxY = -1e300;
    for (int c = 0; c < 8; ++c) {
        double sx = 0, sy = 0, d = 0;
        raw(c & 1, (c >> 1) & 1, (c >> 2) & 1, sx, sy, d);
        minX = std::min(minX, sx);
        maxX = std::max(maxX, sx);
        minY = std::min(minY, sy);
        maxY = std::max(maxY, sy);
    }
    const double fill = 0.5 + std::clamp(view.zoom, 10.0, 100.0) / 200.0;
    const double w = std::max(1e-9, maxX - minX), h = std::max(1e-9, maxY - minY);
    scale = std::min(area.width() * fill / w, area.height() * fill / h);
    ox = area.left() + area.width() / 2.0 - (minX + maxX) / 2.0 * scale;
    oy = area.top() + area.height() / 2.0 + (minY + maxY) / 2.0 * scale;
}

// Box coordinates: X across the channels, Z back along the sub-spectra, Y up;
// the box is turned about Y by the rotation, then tilted by the elevation so
// that the viewer looks down on the floor, then seen in perspective.
void Projection::raw(double x, double y, double z, double &sx, double &sy, double &d) const
{
    const double X = (x - 0.5) * 2.0, Y = (y - 0.5) * kBoxHeight, Z = (z - 0.5) * 2.0 * depth;
    const double x1 = X * cr - Z * sr;
    const double z1 = X * sr + Z * cr;
    const double y2 = Y * ce + z1 * se;
    d = z1 * ce - Y * se;
    const double k = focal / (focal + d);
    sx = x1 * k;
    sy = y2 * k;
}

QPointF Projection::map(double x, double y, double z) const
{
    double sx = 0, sy = 0, d = 0;
    raw(x, y, z, sx, sy, d);
    return {ox + sx * scale, oy - sy * scale};
}

double Projection::distance(double x, double y, double z) const
{
    double sx = 0, sy = 0, d = 0;
    raw(x, y, z, sx, sy, d);
    return d;
}

double heightFraction(double value, double low, double high, bool logarithmic)
{
    if (logarithmic) {
        value = std::log10(std::max(value, 1.0));
        low = std::log10(std::max(low, 1.0));
        high = std::log10(std::max(high, 1.0));
    }
    if (!(high > low))
        return 0;
    return std::clamp((value - low) / (high - low), 0.0, 1.0);
}

void drawSurface(QPainter &p, const Projection &proj, const SurfaceGrid &grid, double low,
                 double high, bool logarithmic)
{
    const int nx = grid.x.dim, nz = grid.z.dim;
    struct Quad {
        double distance;
        int i, k;
    };
    std::vector<Quad> quads;
    quads.reserve(static_cast<size_t>(nx) * nz);
    std::array<std::array<double, kMaxBins + 1>, kMaxBins + 1> h{};
    for (int i = 0; i <= nx; ++i)
        for (int k = 0; k <= nz; ++k)
            h[i][k] = heightFraction(grid.value[i][k], low, high, logarithmic);
    for (int i = 0; i < nx; ++i)
        for (int k = 0; k < nz; ++k) {
            const double y = (h[i][k] + h[i + 1][k] + h[i][k + 1] + h[i + 1][k + 1]) / 4;
            quads.push_back({proj.distance((i + 0.5) / nx, y, (k + 0.5) / nz), i, k});
        }
    std::stable_sort(quads.begin(), quads.end(),
                     [](const Quad &a, const Quad &b) { return a.distance > b.distance; });
    p.save();
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(Qt::NoPen);
    for (const Quad &q : quads) {
        const int i = q.i, k = q.k;
        const double x0 = double(i) / nx, x1 = double(i + 1) / nx, z0 = double(k) / nz,
                     z1 = double(k + 1) / nz;
        const QPolygonF poly({proj.map(x0, h[i][k], z0), proj.map(x1, h[i + 1][k], z0),
                              proj.map(x1, h[i + 1][k + 1], z1), proj.map(x0, h[i][k + 1], z1)});
        const double mean = (h[i][k] + h[i + 1][k] + h[i][k + 1] + h[i + 1][k + 1]) / 4;
        p.setBrush(paletteColour(mean));
        p.drawPolygon(poly);
    }
    p.restore();
}

} // namespace display
