// The spectrum window's renderer on its own: display models drawn into the
// picture and probed pixel by pixel (columns and their colours, overlays,
// axes and labels, grid, frame, range indicator, status text, drawing in
// place), without a window or the core.
#include "app/display/spectrumrenderer.h"

#include <QImage>
#include <cmath>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

#include "testsupport/qtapplication.h"

namespace {

using display::Column;
using display::SpectrumModel;
using display::SpectrumRenderer;

const auto *const g_app =
    ::testing::AddGlobalTestEnvironment(new quma::test::QtApplication("renderer_test"));

constexpr QRgb kWhite = 0xFFFFFFFF, kBlack = 0xFF000000;

// A 400 x 300 picture with a white background, the plot from (60, 40) to
// (380, 250): a column per channel of 0..320, Y from 0 to 100 counts.
SpectrumModel model()
{
    SpectrumModel m;
    m.size = QSize(400, 300);
    m.BGColor = 0xFFFFFF;
    m.SeriesColor = Qt::black;
    display::PlotLayout &l = m.layout;
    l.PlotLeft = 60;
    l.PlotRight = 380;
    l.PlotTop = 40;
    l.PlotBottom = 250;
    l.PlotWidth = l.PlotRight - l.PlotLeft;
    l.PlotHeight = l.PlotBottom - l.PlotTop - 1;
    l.MajorTickX = 9;
    l.MinorTickX = 4;
    l.MajorTickY = 9;
    l.MinorTickY = 5;
    l.CanvasFontSize = 8;
    m.ScrollBars = false;
    m.SpectrumLength = 321;
    m.FirstChannel = 0;
    m.LastChannel = 320;
    m.ChannelsPerColumn = 1;
    m.YMin = 0;
    m.YMax = 100;
    m.haveOwn = true;
    m.own.columns.assign(l.PlotWidth + 1, Column{0, 0, 0});
    m.own.empty = false;
    m.own.max = 100;
    return m;
}

// Row of a count in the model's plot (rows grow downwards).
int rowOf(const SpectrumModel &m, double v)
{
    const double vpp = (m.YMax - m.YMin) / (m.layout.PlotBottom - m.layout.PlotTop);
    return m.layout.PlotBottom - static_cast<int>(v / vpp);
}

QImage drawn(const SpectrumModel &m)
{
    SpectrumRenderer r;
    r.draw(m, true);
    r.draw(m, false);
    return r.image();
}

// A column covers the rows from its minimum up to its maximum, in its mark
// colour; a colour equal to the background gives the series colour, and a
// peak mark fills the column from the plot's bottom.
TEST(DisplaySpectrumRenderer, ColumnsTakeTheirMarkColourAndPeaksFillFromTheBottom)
{
    struct Case {
        const char *name;
        uint32_t marks;
        QRgb colour;         // of the column's middle
        bool filledToBottom; // also below its minimum
    };
    const Case cases[] = {
        {"plain", 0x000000, kBlack, false},
        {"ROI in red", 0x0000FF, qRgb(255, 0, 0), false},
        {"ROI in the background colour", 0xFFFFFF, kBlack, false},
        {"marked peak", 0x80000000u, kBlack, true},
        {"marked peak in an ROI", 0x8000FF00u, qRgb(0, 255, 0), true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SpectrumModel m = model();
        m.own.columns[100] = Column{40, 80, c.marks};
        const QImage image = drawn(m);
        const int x = m.layout.PlotLeft + 100;
        EXPECT_EQ(image.pixel(x, rowOf(m, 60)), c.colour);
        EXPECT_EQ(image.pixel(x, rowOf(m, 90)), kWhite); // above the maximum
        EXPECT_EQ(image.pixel(x, rowOf(m, 20)), c.filledToBottom ? c.colour : kWhite);
        EXPECT_EQ(image.pixel(x + 5, rowOf(m, 60)), kWhite); // a neighbour at 0
    }
}

// Overlays are drawn first, in their colour and on their own Y range; the
// own spectrum lies on top of them.
TEST(DisplaySpectrumRenderer, OverlaysLieUnderTheOwnSpectrumOnTheirOwnScale)
{
    SpectrumModel m = model();
    m.own.columns[50] = Column{0, 50, 0};
    display::OverlayColumns o;
    o.columns.columns.assign(m.layout.PlotWidth + 1, Column{0, 0, 0});
    o.columns.empty = false;
    o.columns.columns[50] = Column{0, 40, 0}; // 40 of 50: four fifths of the plot
    o.lo = 0;
    o.hi = 50;
    o.colour = QColor(200, 0, 200);
    m.overlays.push_back(o);
    const QImage image = drawn(m);
    const int x = m.layout.PlotLeft + 50;
    EXPECT_EQ(image.pixel(x, rowOf(m, 45)), kBlack);            // own over the overlay
    EXPECT_EQ(image.pixel(x, rowOf(m, 70)), qRgb(200, 0, 200)); // overlay above the own
    EXPECT_EQ(image.pixel(x, rowOf(m, 85)), kWhite);
}

bool blueIn(const QImage &image, const QRect &r)
{
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            if (image.valid(x, y) && qBlue(image.pixel(x, y)) > 200 &&
                qRed(image.pixel(x, y)) < 100)
                return true;
    return false;
}

// The channel axis runs along the top edge with labels above it, the energy
// axis along the bottom edge with labels below (none over an uncalibrated
// axis, flag 3), the Y axis at the left; a grid line lies at each major tick.
TEST(DisplaySpectrumRenderer, AxesLabelsAndGridFollowTheModel)
{
    SpectrumModel m = model();
    m.FirstChannel = 100;
    m.LastChannel = 300;
    m.channelToEnergy = [](double c) { return 2 * c; };
    m.energyToChannel = [](double e) { return e / 2; };
    m.GridOn = true;
    m.GridOnChannels = true;
    SpectrumRenderer r;
    r.draw(m, true);
    const display::PlotLayout &l = m.layout;
    EXPECT_DOUBLE_EQ(r.pixelsPerChannel(), l.PlotWidth / 200.0);
    // Channel 200 is a major tick: its label above the plot, its tick on the
    // top edge and its grid line (silver on white) inside.
    const int x200 = l.PlotLeft + l.PlotWidth / 2;
    EXPECT_TRUE(blueIn(r.image(), QRect(x200 - 10, 0, 20, l.PlotTop - l.MajorTickX - 1)));
    EXPECT_EQ(r.image().pixel(x200, l.PlotTop - 3), kBlack);
    EXPECT_EQ(r.image().pixel(x200, l.PlotTop + 50), qRgb(192, 192, 192));
    EXPECT_EQ(r.image().pixel(x200 + 7, l.PlotTop + 50), kWhite);
    // Energies 200..600: labels below the plot, where the energy hint lies.
    const QRect band = r.energyLabelBand();
    EXPECT_FALSE(band.isEmpty());
    EXPECT_GT(band.top(), l.PlotBottom);
    EXPECT_TRUE(blueIn(r.image(), band));
    EXPECT_DOUBLE_EQ(r.nuclideSearchWidth(), std::sqrt(400.0) / 3);
    // Y labels left of the plot.
    EXPECT_TRUE(blueIn(r.image(), QRect(0, l.PlotTop, l.PlotLeft - l.MajorTickY - 2, 200)));

    m.FunctionFlag = 3; // the function over an uncalibrated axis: no energy axis
    m.GridOn = false;
    SpectrumRenderer u;
    u.draw(m, true);
    EXPECT_TRUE(u.energyLabelBand().isEmpty());
    EXPECT_FALSE(blueIn(u.image(), QRect(l.PlotLeft, l.PlotBottom + 3, 340, 40)));
}

// The frame is two pixels of the series colour around the plot; the red
// range indicator above it shows the view within the spectrum and is never
// narrower than 6 pixels.
TEST(DisplaySpectrumRenderer, FrameAndRangeIndicator)
{
    struct Case {
        int first, last;
        int left, right; // of the indicator
    };
    const Case cases[] = {
        {0, 320, 60, 380},    // the whole spectrum
        {0, 160, 60, 220},    // its first half
        {300, 301, 360, 366}, // two channels: widened to 6 pixels
        {319, 320, 374, 380}, // at the right end: widened to the left
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.first << ".." << c.last);
        SpectrumModel m = model();
        m.FirstChannel = c.first;
        m.LastChannel = c.last;
        const QImage image = drawn(m);
        const display::PlotLayout &l = m.layout;
        for (int x : {l.PlotLeft - 2, l.PlotLeft - 1, l.PlotRight - 2, l.PlotRight - 1})
            EXPECT_EQ(image.pixel(x, l.PlotTop + 60), kBlack) << x;
        EXPECT_EQ(image.pixel(l.PlotLeft + 60, l.PlotBottom + 1), kBlack);
        // At its middle row the bar spans left .. right (its outline one
        // pixel more to the right).
        for (int x = l.PlotLeft; x <= l.PlotRight + 1; ++x)
            EXPECT_EQ(image.pixel(x, 7) == qRgb(255, 0, 0), x >= c.left && x <= c.right + 1) << x;
    }
}

// A model drawn again unchanged is not drawn; changed columns and a changed
// time text are drawn in place, and after each drawing the picture is the
// same as a new renderer's and what changed lies in the damage; a new Y
// range draws everything again. In a low plot the text's box reaches the
// frame's top edge.
TEST(DisplaySpectrumRenderer, DrawingInPlaceGivesTheSamePicture)
{
    struct Step {
        int column;
        Column value;
        const char *time;
        double yMax;
        bool inPlace;
    };
    const Step steps[] = {
        {10, {0, 99, 0}, "Real: 1.0 ", 100, true},              // a column under the text
        {200, {0, 30, 0x0000FF}, "Real: 2.0 ", 100, true},      // the text changes
        {10, {0, 5, 0}, "Real: 2.0 ", 100, true},               // the column goes down again
        {150, {20, 60, 0}, "Real: 3.0 ", 200, false},           // a new Y range
        {151, {0, 95, 0}, "Real: 13.0 ", 200, true},            //
        {300, {50, 90, 0x80000000u}, "Real: 13.0 ", 200, true}, // a peak down to the frame
        {300, {50, 90, 0}, "Real: 13.0 ", 200, true},           // and gone again
        {319, {0, 150, 0x0000FF}, "Real: 13.0 ", 200, true},    // over the right frame
        {12, {0, 2, 0}, "Real: 14.0 ", 200, true},
    };
    for (int plotBottom : {250, 90}) {
        SCOPED_TRACE(plotBottom);
        SpectrumModel m = model();
        m.layout.PlotBottom = plotBottom;
        m.layout.PlotHeight = plotBottom - m.layout.PlotTop - 1;
        m.timeText = "Real: 1.0 ";
        SpectrumRenderer r;
        ASSERT_TRUE(r.draw(m, true));
        r.draw(m, false);
        EXPECT_FALSE(r.draw(m, false));
        for (const Step &s : steps) {
            SCOPED_TRACE(s.column);
            m.own.columns[s.column] = s.value;
            m.timeText = s.time;
            m.YMax = s.yMax;
            const QImage before = r.image().copy();
            ASSERT_TRUE(r.draw(m, false));
            EXPECT_EQ(r.lastPassInPlace(), s.inPlace);
            EXPECT_EQ(r.image(), drawn(m));
            int outside = 0;
            for (int y = 0; y < before.height(); ++y)
                for (int x = 0; x < before.width(); ++x)
                    outside += before.pixel(x, y) != r.image().pixel(x, y) &&
                               !r.damage().contains(QPoint(x, y));
            EXPECT_EQ(outside, 0);
        }
    }
}

// Pixels that differ between two pictures and lie outside a damage region.
int changedOutside(const QImage &before, const QImage &after, const QRegion &damage)
{
    int outside = 0;
    for (int y = 0; y < before.height(); ++y)
        for (int x = 0; x < before.width(); ++x)
            outside += before.pixel(x, y) != after.pixel(x, y) && !damage.contains(QPoint(x, y));
    return outside;
}

// What a drawing keeps from the last one (the rows of each column, the
// picture under the Y axis) is dropped where it no longer holds: a few
// columns change, the Y range grows and shrinks (labels wider and narrower
// than before, with and without changed columns, with the time text
// changing), the spectrum's length changes. After each step the picture is
// a new renderer's and every changed pixel lies in the damage; a change of
// the Y range alone draws only the axis and the changed columns.
TEST(DisplaySpectrumRenderer, KeptColumnsAndAxisFollowColumnsScaleAndLength)
{
    struct Step {
        const char *name;
        std::vector<std::pair<int, Column>> columns;
        double yMin, yMax;
        int length; // channels 0 .. length - 1 over the plot
        const char *time;
        bool inPlace, rescaled;
    };
    const Step steps[] = {
        {"a few columns", {{5, {0, 40, 0}}, {6, {10, 41, 0}}, {300, {0, 99, 0}}}, 0, 100, 321,
         "Real: 1.0 ", true, false},
        {"a wider range", {{7, {0, 70, 0}}}, 0, 100000, 321, "Real: 1.0 ", false, true},
        {"the same columns, a narrower range", {}, 0, 80, 321, "Real: 1.0 ", false, true},
        {"a raised bottom and a new text", {{8, {30, 60, 0x0000FF}}}, 25, 80, 321,
         "Real: 2.0 ", false, true},
        {"in place on the new range", {{9, {40, 79, 0}}}, 25, 80, 321, "Real: 2.0 ", true, false},
        {"a shorter spectrum", {{10, {0, 50, 0}}}, 25, 80, 161, "Real: 2.0 ", false, false},
        {"a range after the new length", {{11, {0, 20, 0}}}, 0, 1000, 161, "Real: 3.0 ", false,
         true},
        {"a column over the old runs", {{300, {0, 3, 0}}}, 0, 1000, 161, "Real: 3.0 ", true,
         false},
    };
    SpectrumModel m = model();
    m.timeText = "Real: 1.0 ";
    SpectrumRenderer r;
    r.draw(m, true);
    r.draw(m, false);
    for (const Step &s : steps) {
        SCOPED_TRACE(s.name);
        for (const auto &[column, value] : s.columns)
            m.own.columns[static_cast<size_t>(column)] = value;
        m.YMin = s.yMin;
        m.YMax = s.yMax;
        m.SpectrumLength = s.length;
        m.LastChannel = s.length - 1;
        m.ChannelsPerColumn = (s.length - 1.0) / m.layout.PlotWidth;
        m.timeText = s.time;
        const QImage before = r.image().copy();
        ASSERT_TRUE(r.draw(m, false));
        EXPECT_EQ(r.lastPassInPlace(), s.inPlace);
        EXPECT_EQ(r.lastPassRescaled(), s.rescaled);
        EXPECT_EQ(r.image(), drawn(m));
        EXPECT_EQ(changedOutside(before, r.image(), r.damage()), 0);
    }
}

// A drawing in place damages the pixels that changed and next to nothing
// else: the rows between a column's old and new ends, the old and the new
// run where its colour changed; a model that draws nothing damages nothing.
TEST(DisplaySpectrumRenderer, DrawingInPlaceDamagesOnlyTheChangedPixels)
{
    struct Step {
        const char *name;
        std::vector<std::pair<int, Column>> columns;
    };
    const Step steps[] = {
        {"tops rise", {{100, {0, 50, 0}}, {101, {0, 60, 0}}, {102, {0, 60, 0}}}},
        {"tops fall", {{100, {0, 20, 0}}, {101, {0, 20, 0}}}},
        {"a new colour", {{250, {10, 20, 0x0000FF}}}},
        {"the bottom rises", {{100, {15, 20, 0}}}},
        {"both ends move", {{101, {30, 70, 0}}}},
    };
    SpectrumModel m = model();
    SpectrumRenderer r;
    r.draw(m, true);
    r.draw(m, false);
    for (const Step &s : steps) {
        SCOPED_TRACE(s.name);
        const QImage before = r.image().copy();
        for (const auto &[column, value] : s.columns)
            m.own.columns[static_cast<size_t>(column)] = value;
        ASSERT_TRUE(r.draw(m, false));
        ASSERT_TRUE(r.lastPassInPlace());
        QRegion changed;
        for (int x = 0; x < before.width(); ++x)
            for (int y = 0; y < before.height(); ++y)
                if (before.pixel(x, y) != r.image().pixel(x, y))
                    changed += QRect(x, y, 1, 1);
        EXPECT_FALSE(changed.isEmpty());
        EXPECT_EQ(r.damage(), changed);
    }
    EXPECT_FALSE(r.draw(m, false));
    EXPECT_TRUE(r.damage().isEmpty());
}

// A noisy continuum with two lines over the plot's columns, as an acquiring
// spectrum shows it: counts up to about 90 of the model's 0 .. 100, times
// scale; each column from 90 % of its maximum to the maximum.
void fillProfile(SpectrumModel &m, double scale)
{
    for (size_t i = 0; i < m.own.columns.size(); ++i) {
        const double x = static_cast<double>(i);
        double v = 30 * std::exp(-x / 150) + 6 + 3 * std::sin(x * 1.7) + 2 * std::sin(x * 0.37);
        v += 55 * std::exp(-std::pow((x - 80) / 4, 2)) + 40 * std::exp(-std::pow((x - 230) / 6, 2));
        m.own.columns[i] = Column{std::floor(0.9 * v * scale), std::floor(v * scale), 0};
    }
}

int64_t areaOf(const QRegion &r)
{
    int64_t area = 0;
    for (const QRect &rect : r)
        area += static_cast<int64_t>(rect.width()) * rect.height();
    return area;
}

// When most columns move a little (a new Y range, or counts added all over
// the spectrum), the damage is the rows that moved and the Y axis, a few
// dozen rectangles, not the whole plot; the picture is a new renderer's and
// every changed pixel lies in the damage.
TEST(DisplaySpectrumRenderer, ManyMovedColumnsDamageAFewRectanglesNotThePlot)
{
    struct Step {
        const char *name;
        double yMax, scale;
        bool rescaled;
    };
    const Step steps[] = {
        {"the Y range grows by 1 %", 101, 1, true},
        {"and by 1 % more with the columns", 102, 1.01, true},
        {"the columns grow in place", 102, 1.02, false},
        {"the Y range shrinks", 99, 1.02, true},
    };
    SpectrumModel m = model();
    fillProfile(m, 1);
    m.timeText = "Real: 1.0 ";
    SpectrumRenderer r;
    r.draw(m, true);
    r.draw(m, false);
    const display::PlotLayout &l = m.layout;
    const QRect plot(QPoint(l.PlotLeft, l.PlotTop), QPoint(l.PlotRight, l.PlotBottom));
    const int64_t plotArea = static_cast<int64_t>(plot.width()) * plot.height();
    for (const Step &s : steps) {
        SCOPED_TRACE(s.name);
        fillProfile(m, s.scale);
        m.YMax = s.yMax;
        const QImage before = r.image().copy();
        ASSERT_TRUE(r.draw(m, false));
        EXPECT_EQ(r.lastPassRescaled(), s.rescaled);
        EXPECT_EQ(r.lastPassInPlace(), !s.rescaled);
        EXPECT_EQ(r.image(), drawn(m));
        EXPECT_EQ(changedOutside(before, r.image(), r.damage()), 0);
        EXPECT_LT(areaOf(r.damage() & plot), plotArea / 3);
        EXPECT_LE(r.damage().rectCount(), 64);
    }
}

// The time text is drawn again when it changed or when changed rows reach
// its box: a column under it that changes far below the text leaves the
// text and its box alone.
TEST(DisplaySpectrumRenderer, TheTimeTextIsDrawnAgainOnlyWhereChangedRowsReachIt)
{
    SpectrumModel m = model();
    m.timeText = "Real: 1.0 ";
    // The text's pixels: the picture with the text against one without.
    const QImage with = drawn(m), without = drawn(model());
    QRect text;
    for (int y = 0; y < with.height(); ++y)
        for (int x = 0; x < with.width(); ++x)
            if (with.pixel(x, y) != without.pixel(x, y))
                text |= QRect(x, y, 1, 1);
    ASSERT_FALSE(text.isEmpty());
    const size_t under = static_cast<size_t>(text.center().x() - m.layout.PlotLeft);
    struct Step {
        const char *name;
        Column value;
        const char *time;
        bool textDrawn;
    };
    const Step steps[] = {
        {"a column under the text rises far below it", {0, 20, 0}, "Real: 1.0 ", false},
        {"and into it", {0, 99, 0}, "Real: 1.0 ", true},
        {"and falls back below it", {0, 10, 0}, "Real: 1.0 ", true},
        {"the text changes", {0, 10, 0}, "Real: 2.0 ", true},
        {"a column under the new text moves below it", {0, 12, 0}, "Real: 2.0 ", false},
    };
    SpectrumRenderer r;
    r.draw(m, true);
    r.draw(m, false);
    for (const Step &s : steps) {
        SCOPED_TRACE(s.name);
        m.own.columns[under] = s.value;
        m.timeText = s.time;
        const QImage before = r.image().copy();
        ASSERT_TRUE(r.draw(m, false));
        EXPECT_TRUE(r.lastPassInPlace());
        EXPECT_EQ(r.image(), drawn(m));
        EXPECT_EQ(changedOutside(before, r.image(), r.damage()), 0);
        EXPECT_EQ(r.damage().intersects(text), s.textDrawn);
    }
}

// An acquiring spectrum in each Y mode: every drawing adds counts in
// proportion to the spectrum's shape, the Y range follows the highest column
// (so it changes on most drawings, now and then by a large step that moves
// every tick and label), the lower end now and then too, and the time text
// changes. After every drawing the picture is a new renderer's, and every
// pixel that changed lies in the damage.
TEST(DisplaySpectrumRenderer, AcquiringDrawingsWithNewYRangesGiveANewRenderersPicture)
{
    for (const int mode : {display::YLinear, display::YLog, display::YSqrt}) {
        SCOPED_TRACE(mode);
        SpectrumModel m = model();
        m.YDisplayMode = mode;
        std::vector<double> counts(m.own.columns.size()), shape(counts.size());
        for (size_t i = 0; i < counts.size(); ++i) {
            const double x = static_cast<double>(i);
            shape[i] = 40 * std::exp(-x / 120) + 2 + 60 * std::exp(-std::pow((x - 150) / 5, 2));
            counts[i] = std::floor(shape[i] * 20);
        }
        std::mt19937 rng(5);
        double lowEnd = 0;
        auto update = [&](int step) {
            double top = 0;
            for (size_t i = 0; i < counts.size(); ++i) {
                std::poisson_distribution<int> gain(shape[i] / 62 * (step % 17 == 0 ? 40 : 1));
                counts[i] += gain(rng);
                const double v = display::toDisplay(counts[i], mode);
                m.own.columns[i] = Column{display::toDisplay(std::floor(0.95 * counts[i]), mode), v,
                                          i >= 40 && i < 48 ? 0x0000FFu : 0u};
                top = std::max(top, v);
            }
            if (step % 23 == 0)
                lowEnd = lowEnd == 0 ? display::toDisplay(50, mode) : 0;
            m.YMin = lowEnd;
            m.YMax = top + 0.05 * (top - lowEnd);
            m.timeText = "Real: " + std::to_string(step / 20) + ".0 ";
        };
        update(1);
        SpectrumRenderer r;
        r.draw(m, true);
        r.draw(m, false);
        int rescaled = 0;
        for (int step = 2; step <= 120; ++step) {
            SCOPED_TRACE(step);
            update(step);
            const QImage before = r.image().copy();
            r.draw(m, false);
            rescaled += r.lastPassRescaled();
            ASSERT_EQ(r.image(), drawn(m));
            ASSERT_EQ(changedOutside(before, r.image(), r.damage()), 0);
        }
        EXPECT_GT(rescaled, 60);
    }
}

// The Y labels follow the layout's font size: after a new size, a new Y
// range places and draws them as a new renderer does.
TEST(DisplaySpectrumRenderer, LabelsOfANewYRangeFollowTheFontSize)
{
    struct Step {
        int fontSize;
        double yMax;
    };
    const Step steps[] = {{8, 100}, {8, 1500}, {14, 1500}, {14, 100}, {6, 100}, {6, 1500}};
    SpectrumModel m = model();
    m.layout.CanvasFontSize = 0; // the first step's size is new
    SpectrumRenderer r;
    for (const Step &s : steps) {
        SCOPED_TRACE(testing::Message() << s.fontSize << " " << s.yMax);
        const bool newFont = s.fontSize != m.layout.CanvasFontSize;
        m.layout.CanvasFontSize = s.fontSize;
        m.YMax = s.yMax;
        if (newFont) {
            ASSERT_TRUE(r.draw(m, true)); // a new layout draws everything
        } else {
            ASSERT_TRUE(r.draw(m, false));
            EXPECT_TRUE(r.lastPassRescaled());
        }
        EXPECT_EQ(r.image(), drawn(m));
    }
}

} // namespace
