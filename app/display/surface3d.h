#pragma once
// The arithmetic of the 3-D sub-spectrum view, free of widgets: how a channel
// range and a sub-spectrum range are reduced to at most 64 x 64 bins, the
// grid of bin maxima filled from the sub-spectra, the steps of the range
// buttons, and the perspective projection with the surface drawn back to
// front (painter's algorithm) into any QPainter.
#include <QColor>
#include <QPointF>
#include <QRect>
#include <array>
#include <cstdint>
#include <functional>
#include <vector>

class QPainter;

namespace display {

// ---- Bins --------------------------------------------------------------------

inline constexpr int kMaxBins = 64;

// Bins for a range of width n = right end - left end: n when n <= 64, else
// round(n / (trunc(n / 64) + 1)) with halves to even. A width below one
// (a single channel or sub-spectrum) is one bin.
int binCount(int width);

struct Binning {
    int left = 0;
    int dim = 1;       // bins 1..dim
    double factor = 1; // channels (or sub-spectra) per bin, never 0
};
Binning binning(int left, int right);
// Bin 1..dim of an index of the range; the right end falls in the last bin.
int binOf(int index, const Binning &b);

// ---- The grid ------------------------------------------------------------------

// Grid points 0..64 in each direction; point 0 of each direction stays 0, a
// bin's point holds the largest count of its channels and sub-spectra.
struct SurfaceGrid {
    Binning x, z;
    std::array<std::array<double, kMaxBins + 1>, kMaxBins + 1> value{}; // [x][z]
    double cursorCount = 0;
    double maximum = 0; // over the points of the grid
    void clear();
};

// The counts of one sub-spectrum and how many channels they hold; counts
// null when the sub-spectrum cannot be had.
struct SubSpectrumData {
    const int32_t *counts = nullptr;
    int length = 0;
};

// Fills the grid from channels xl..xr of sub-spectra zl..zr; every read is
// bounded by the length that comes with the counts. The count at the cursor
// (channel, sub-spectrum) is remembered. With logLift every point below 1
// becomes 1 (the logarithmic height axis). Returns false when a sub-spectrum
// could not be had (the grid keeps what was filled before it). Runs no
// event loop: nothing else can run while it reads.
bool fillGrid(SurfaceGrid &grid, int xl, int xr, int zl, int zr,
              const std::function<SubSpectrumData(int sub)> &subSpectrum, int cursorChannel,
              int cursorSub, bool logLift);

// ---- Range buttons -----------------------------------------------------------

// Step of a range button: span div (shift ? shiftDiv : normalDiv), at least 1.
int rangeStep(int span, bool shift, int normalDiv, int shiftDiv);

// Which of the four buttons of an axis is held; the X axis uses them as
// XLBLeft (left end up), XLBRight (left end down), XRBLeft (right end up),
// XRBRight (right end down), the Z axis likewise.
struct RangeButtons {
    bool leftUp = false, leftDown = false, rightUp = false, rightDown = false;
};
// The buttons that end up disabled after an update.
struct RangeLimits {
    bool leftDownOff = false, leftUpOff = false, rightUpOff = false, rightDownOff = false;
};

// X range update: moves the ends by the step (span div 50, div 5 with
// Shift), keeps them within min..max and never narrower than 4 channels.
RangeLimits updateXRange(int &xl, int &xr, int xmin, int xmax, const RangeButtons &held,
                         bool shift);
// Z range update: step span div 150 (div 15 with Shift); the span is not let
// fall below lastZdim - 1 in one update, and never below 0.
RangeLimits updateZRange(int &zl, int &zr, int zmin, int zmax, int lastZdim,
                         const RangeButtons &held, bool shift);

// ---- Palette and projection ---------------------------------------------------

// The surface palette of 100 steps from the lowest to the highest value:
// dark blue over cyan, green and yellow to red.
QColor paletteColour(double fraction);

struct View3D {
    double rotation = 312;   // degrees about the vertical axis, 270..360
    double elevation = 345;  // degrees of tilt, 270..360
    double perspective = 13; // percent
    double zoom = 65;        // percent
    double depth = 85;       // depth of the box in percent of its width
};

// Projects points of the unit box (x, z in 0..1 along channels and
// sub-spectra, y in 0..1 up) into a rectangle of the output.
class Projection {
public:
    Projection(const View3D &view, const QRect &area);
    QPointF map(double x, double y, double z) const;
    // Distance from the viewer, larger is farther.
    double distance(double x, double y, double z) const;

private:
    void raw(double x, double y, double z, double &sx, double &sy, double &d) const;
    double cr = 1, sr = 0, ce = 1, se = 0, focal = 1, depth = 0.85;
    double scale = 1, ox = 0, oy = 0;
};

// The height fraction 0..1 of a value between the axis limits (in display
// units of the axis: counts, or log10 of counts when logarithmic).
double heightFraction(double value, double low, double high, bool logarithmic);

// Draws the grid's surface: one quad per pair of neighbouring grid points,
// filled in the palette colour of its mean height, without outline, farthest
// first.
void drawSurface(QPainter &p, const Projection &proj, const SurfaceGrid &grid, double low,
                 double high, bool logarithmic);

} // namespace display
