// The 3-D view's arithmetic: bins, the grid of bin maxima, range steps and
// the projection.
#include "app/display/surface3d.h"

#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>
#include <numeric>
#include <vector>

namespace {

using namespace display;

TEST(Surface3DBins, CountAndWidthByRange)
{
    struct Case {
        int left, right;
        int bins;
        double factor;
    };
    const Case cases[] = {
        {.left = 0, .right = 128, .bins = 43, .factor = 128.0 / 43}, // about 2.977
        {.left = 0, .right = 639, .bins = 64, .factor = 639.0 / 64}, // a 640-channel spectrum
        {.left = 0, .right = 64, .bins = 64, .factor = 1},
        {.left = 100, .right = 104, .bins = 4, .factor = 1}, // the narrowest X range
        {.left = 0, .right = 4095, .bins = 64, .factor = 4095.0 / 64},
        {.left = 0, .right = 65, .bins = 32, .factor = 65.0 / 32}, // 32.5 rounds to even
        {.left = 3, .right = 3, .bins = 1, .factor = 1},           // one sub-spectrum
        {.left = 0, .right = 1, .bins = 1, .factor = 1},
        {.left = 0, .right = 4194303, .bins = 64, .factor = 4194303.0 / 64},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.left << ".." << c.right);
        const Binning b = binning(c.left, c.right);
        EXPECT_EQ(b.dim, c.bins);
        EXPECT_NEAR(b.factor, c.factor, 1e-9);
        // Every index of the range has a bin; the ends fall in the first and last.
        EXPECT_EQ(binOf(c.left, b), 1);
        EXPECT_EQ(binOf(c.right, b), c.bins);
        int previous = 1;
        for (int i = c.left; i <= std::min(c.right, c.left + 5000); ++i) {
            const int bin = binOf(i, b);
            ASSERT_GE(bin, previous);
            ASSERT_LE(bin, c.bins);
            previous = bin;
        }
    }
    EXPECT_NEAR(binning(0, 128).factor, 2.977, 0.001);
}

// Four sub-spectra of 129 channels with one peak each; the grid holds the
// largest count of each bin, the cursor's count and, with a logarithmic
// axis, 1 for every empty point.
TEST(Surface3DBins, GridHoldsTheMaximumOfEachBin)
{
    std::vector<std::vector<int32_t>> subs(4, std::vector<int32_t>(129, 2));
    subs[1][50] = 700;
    subs[3][128] = 900; // the last channel
    const auto source = [&](int z) { return SubSpectrumData{subs[z].data(), 129}; };
    SurfaceGrid grid;
    ASSERT_TRUE(fillGrid(grid, 0, 128, 0, 3, source, 50, 1, false));
    EXPECT_EQ(grid.x.dim, 43);
    EXPECT_EQ(grid.z.dim, 4); // a bin of depth for each sub-spectrum
    EXPECT_EQ(grid.cursorCount, 700);
    EXPECT_EQ(grid.value[binOf(50, grid.x)][binOf(1, grid.z)], 700);
    EXPECT_EQ(grid.value[43][4], 900); // last channel, last sub-spectrum: last bin
    for (int z = 0; z < 4; ++z)
        EXPECT_EQ(binOf(z, grid.z), z + 1) << "sub-spectrum " << z;
    EXPECT_EQ(grid.value[1][1], 2);
    EXPECT_EQ(grid.value[0][0], 0); // point 0 stays empty
    EXPECT_EQ(grid.maximum, 900);

    // One sub-spectrum is one bin of depth: no division by a zero width.
    ASSERT_TRUE(fillGrid(grid, 0, 128, 2, 2, source, 0, 0, true));
    EXPECT_EQ(grid.z.dim, 1);
    EXPECT_EQ(grid.value[1][1], 2);
    EXPECT_EQ(grid.value[0][0], 1); // logarithmic: empty points lift to 1

    // A range reaching past the data reads only the channels there are; a
    // sub-spectrum that cannot be had stops the fill.
    ASSERT_TRUE(fillGrid(grid, 0, 500, 0, 0, source, 0, 0, false));
    EXPECT_EQ(grid.value[binOf(128, grid.x)][1], 2);
    const auto missing = [&](int z) { return z < 2 ? source(z) : SubSpectrumData{}; };
    EXPECT_FALSE(fillGrid(grid, 0, 128, 0, 3, missing, 0, 0, false));
    EXPECT_EQ(grid.value[binOf(50, grid.x)][binOf(1, grid.z)], 700);
}

TEST(Surface3DRange, ShiftMakesBiggerSteps)
{
    struct Case {
        bool shift;
        int xr, zr; // ranges 0..xr and 0..zr, the left ends raised once
        int xl, zl; // the new left ends
    };
    const Case cases[] = {
        {.shift = false, .xr = 1000, .zr = 300, .xl = 20, .zl = 2},  // a fiftieth, a 150th
        {.shift = true, .xr = 1000, .zr = 300, .xl = 200, .zl = 20}, // a fifth, a fifteenth
        {.shift = false, .xr = 40, .zr = 100, .xl = 1, .zl = 1},     // at least 1
    };
    for (const Case &c : cases) {
        int xl = 0, xr = c.xr, zl = 0, zr = c.zr;
        updateXRange(xl, xr, 0, c.xr, {.leftUp = true}, c.shift);
        updateZRange(zl, zr, 0, c.zr, 1, {.leftUp = true}, c.shift);
        EXPECT_EQ(xl, c.xl) << c.shift << " " << c.xr;
        EXPECT_EQ(zl, c.zl) << c.shift << " " << c.zr;
    }
}

TEST(Surface3DRange, LimitsOfTheRanges)
{
    // X: never narrower than 4 channels, never beyond the spectrum.
    int xl = 0, xr = 6;
    RangeLimits off = updateXRange(xl, xr, 0, 1023, {.leftUp = true, .rightDown = true}, true);
    EXPECT_EQ(xl, 1);
    EXPECT_EQ(xr, 5);
    for (int i = 0; i < 5; ++i)
        off = updateXRange(xl, xr, 0, 1023, {.leftUp = true}, false);
    EXPECT_EQ(xr - xl, 4);
    EXPECT_TRUE(off.leftUpOff);
    xl = 10, xr = 1000;
    off = updateXRange(xl, xr, 0, 1023, {.leftDown = true, .rightUp = true}, true);
    EXPECT_EQ(xl, 0);
    EXPECT_EQ(xr, 1023);
    EXPECT_TRUE(off.leftDownOff);
    EXPECT_TRUE(off.rightUpOff);

    // Z: the span shrinks a bin at a time and stops at one sub-spectrum.
    int zl = 0, zr = 3, zdim = 3;
    for (int i = 0; i < 10; ++i) {
        off = updateZRange(zl, zr, 0, 3, zdim, {.leftUp = true, .rightDown = true}, false);
        ASSERT_LE(zl, zr);
        zdim = binning(zl, zr).dim;
    }
    EXPECT_EQ(zl, zr);
    EXPECT_TRUE(off.leftUpOff);
    // One sub-spectrum in all.
    zl = 0, zr = 0;
    updateZRange(zl, zr, 0, 0, 1, {.leftUp = true, .rightUp = true}, false);
    EXPECT_EQ(zl, 0);
    EXPECT_EQ(zr, 0);
}

// A single high point is drawn over the lower surface in front of it: the
// pixel just below its projected top belongs to the surface, and the
// palette's top step is red, its bottom blue.
TEST(Surface3DDrawing, PeakStandsAboveTheFloor)
{
    EXPECT_EQ(paletteColour(1.0).hue(), 0);
    EXPECT_EQ(paletteColour(0.0).hue(), 240);
    std::vector<int32_t> flat(64, 1), peak(64, 1);
    peak[30] = 1000;
    const auto source = [&](int z) {
        return SubSpectrumData{z == 5 ? peak.data() : flat.data(), 64};
    };
    SurfaceGrid grid;
    ASSERT_TRUE(fillGrid(grid, 0, 63, 0, 9, source, 0, 0, false));
    QImage image(400, 300, QImage::Format_RGB32);
    image.fill(Qt::white);
    const Projection proj({}, image.rect());
    {
        QPainter p(&image);
        drawSurface(p, proj, grid, 0, grid.maximum, false);
    }
    const double x = double(binOf(30, grid.x)) / grid.x.dim,
                 z = double(binOf(5, grid.z)) / grid.z.dim;
    const QPoint top = proj.map(x, 1.0, z).toPoint(), half = proj.map(x, 0.5, z).toPoint();
    ASSERT_TRUE(image.rect().contains(top));
    EXPECT_EQ(image.pixel(half), paletteColour((1.0 + 3 * 0.001) / 4).rgb()); // a quad at the point
    EXPECT_EQ(image.pixel(top + QPoint(0, -4)), qRgb(255, 255, 255));
    // Far from the peak, at full height, there is no surface.
    const QPointF empty = proj.map(2.0 / grid.x.dim, 0.5, 2.0 / grid.z.dim);
    EXPECT_EQ(image.pixel(empty.toPoint()), qRgb(255, 255, 255));
    if (const char *dir = std::getenv("DISPLAY_PNG_DIR"))
        image.save(QString(dir) + "/surface.png");
}

} // namespace
