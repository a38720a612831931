#include "app/display/spectrumrenderer.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPolygon>
#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/cp1252.h"
#include "base/datetime.h"
#include "base/numtext.h"
#include "base/rounding.h"
#include "base/strings.h"

namespace display {

namespace {

int trunc32(double v) { return base::clampToInt32(v); }
int round32(double v) { return base::roundToInt32(v); }

// A 64-bit FNV-1a hash over what a drawing is made from.
class PassHash {
public:
    // Whole 64-bit words are mixed in one step each (the column tables of a
    // pass are thousands of words).
    void add(const void *data, size_t n)
    {
        const auto *b = static_cast<const unsigned char *>(data);
        for (; n >= 8; n -= 8, b += 8) {
            uint64_t w;
            std::memcpy(&w, b, 8);
            mix(w);
        }
        uint64_t tail = n;
        for (size_t i = 0; i < n; ++i)
            tail = tail << 8 | b[i];
        mix(tail);
    }
    void add(uint64_t v) { mix(v); }
    void add(int v) { mix(static_cast<uint64_t>(static_cast<uint32_t>(v))); }
    void add(double v)
    {
        uint64_t w;
        std::memcpy(&w, &v, 8);
        mix(w);
    }
    void add(const std::string &s)
    {
        add(static_cast<uint64_t>(s.size()));
        add(s.data(), s.size());
    }
    void add(const Decimation &d)
    {
        add(static_cast<uint64_t>(d.columns.size()) << 1 | d.empty);
        for (const Column &c : d.columns) {
            add(c.min);
            add(c.max);
            add(static_cast<uint64_t>(c.marks));
        }
    }
    // Never 0, which stands for "draw again".
    uint64_t value() const { return h ? h : 1; }

private:
    void mix(uint64_t w)
    {
        h = (h ^ w) * 0x9E3779B97F4A7C15ull;
        h ^= h >> 32;
    }
    uint64_t h = 14695981039346656037ull;
};

// A damage region of rectangles within area: up to kExactRects of them as
// they are; more are gathered into cells of kCellWidth x kCellHeight pixels
// of area, and the marked cells of each band of rows joined. A region of
// hundreds of rectangles of different heights costs far more to build, to
// hand on and to paint than the few pixels more that the cells take in.
QRegion damageRegion(const std::vector<QRect> &rects, const QRect &area)
{
    constexpr size_t kExactRects = 8;
    constexpr int kCellWidth = 16, kCellHeight = 16;
    if (rects.size() <= kExactRects) {
        QRegion damage;
        for (const QRect &r : rects)
            damage += r & area;
        return damage;
    }
    const int across = (area.width() + kCellWidth - 1) / kCellWidth;
    const int down = (area.height() + kCellHeight - 1) / kCellHeight;
    std::vector<uint8_t> cells(static_cast<size_t>(across) * static_cast<size_t>(down), 0);
    auto cell = [&](int cx, int cy) -> uint8_t & {
        return cells[static_cast<size_t>(cy) * static_cast<size_t>(across) +
                     static_cast<size_t>(cx)];
    };
    for (const QRect &rect : rects) {
        const QRect r = rect & area;
        if (r.isEmpty())
            continue;
        for (int cy = (r.top() - area.top()) / kCellHeight;
             cy <= (r.bottom() - area.top()) / kCellHeight; ++cy)
            for (int cx = (r.left() - area.left()) / kCellWidth;
                 cx <= (r.right() - area.left()) / kCellWidth; ++cx)
                cell(cx, cy) = 1;
    }
    // Rectangles as a region holds them: sorted by rows, then columns, one
    // height per band, none touching its neighbour in the band; a band with
    // the same columns as the band above it extends that band instead.
    std::vector<QRect> bands;
    size_t previousStart = 0, previousCount = 0;
    for (int cy = 0; cy < down; ++cy) {
        const size_t bandStart = bands.size();
        const int top = area.top() + cy * kCellHeight;
        const int bottom = std::min(area.bottom(), top + kCellHeight - 1);
        for (int cx = 0; cx < across; ++cx) {
            if (!cell(cx, cy))
                continue;
            int end = cx;
            while (end + 1 < across && cell(end + 1, cy))
                ++end;
            const int left = area.left() + cx * kCellWidth;
            const int right = std::min(area.right(), area.left() + (end + 1) * kCellWidth - 1);
            bands.emplace_back(QPoint(left, top), QPoint(right, bottom));
            cx = end;
        }
        const size_t count = bands.size() - bandStart;
        bool same = count > 0 && count == previousCount && bands[previousStart].bottom() + 1 == top;
        for (size_t k = 0; same && k < count; ++k)
            same = bands[previousStart + k].left() == bands[bandStart + k].left() &&
                   bands[previousStart + k].right() == bands[bandStart + k].right();
        if (same) {
            for (size_t k = 0; k < count; ++k)
                bands[previousStart + k].setBottom(bottom);
            bands.resize(bandStart);
        } else {
            previousStart = bandStart;
            previousCount = count;
        }
    }
    QRegion damage;
    damage.setRects(bands.data(), static_cast<int>(bands.size()));
    return damage;
}

// The damage of the changed rows of columns (column, its rows; columns in
// ascending order): neighbouring columns with the same rows make one
// rectangle.
using ColumnRows = std::pair<int, std::array<std::pair<int, int>, 2>>;

QRegion columnDamage(const std::vector<ColumnRows> &columns, const QRect &area)
{
    std::vector<QRect> rects;
    for (size_t i = 0; i < columns.size(); ++i) {
        const auto &[x, rows] = columns[i];
        size_t j = i;
        while (j + 1 < columns.size() && columns[j + 1].first == columns[j].first + 1 &&
               columns[j + 1].second == rows)
            ++j;
        for (const auto &[top, bottom] : rows)
            if (top <= bottom)
                rects.emplace_back(QPoint(x, top), QPoint(columns[j].first, bottom));
        i = j;
    }
    return damageRegion(rects, area);
}

} // namespace

void SpectrumRenderer::clear(QSize size, int background)
{
    if (Image.size() != size)
        Image = QImage(size.expandedTo(QSize(1, 1)), QImage::Format_RGB32);
    Image.fill(winColour(static_cast<uint32_t>(background)));
    PictureSignature = 0;
    InsideSimple = false;
    AxisBase = QImage();
    Damage = QRegion(Image.rect());
}

// Everything outside the plot (axes, labels, unit texts, range bar) is drawn
// from these: while they stay the same, only the plot's inside is drawn
// again.
SpectrumRenderer::FrameInputs SpectrumRenderer::frameInputs(const SpectrumModel &m)
{
    FrameInputs f;
    f.size = m.size;
    f.layout = m.layout;
    f.FirstChannel = m.FirstChannel;
    f.LastChannel = m.LastChannel;
    f.SpectrumLength = m.SpectrumLength;
    f.YMin = m.YMin;
    f.YMax = m.YMax;
    f.YDisplayMode = m.YDisplayMode;
    f.GridOn = m.GridOn;
    f.GridOnChannels = m.GridOnChannels;
    f.FunctionFlag = m.FunctionFlag;
    f.ScrollBars = m.ScrollBars;
    f.ShowSurvey = m.ShowSurvey;
    f.MeterWidth = m.MeterWidth;
    f.YUnitTop = m.YUnitTop;
    f.BGColor = m.BGColor;
    f.series = m.SeriesColor.rgb();
    std::copy(std::begin(m.Calibration), std::end(m.Calibration), f.Calibration.begin());
    f.XUnit = m.XUnit;
    f.YUnit = m.YUnit;
    f.Comment = m.Comment;
    return f;
}

// Everything the plot's inside is drawn from (besides the frame's inputs).
uint64_t SpectrumRenderer::signature(const SpectrumModel &m)
{
    PassHash h;
    h.add(m.own);
    for (const OverlayColumns &o : m.overlays) {
        h.add(o.columns);
        h.add(o.lo);
        h.add(o.hi);
        h.add(static_cast<uint64_t>(o.colour.rgba()));
    }
    for (const RoiDraw &d : m.rois) {
        h.add(static_cast<uint64_t>(static_cast<uint32_t>(d.left)) << 32 |
              static_cast<uint32_t>(d.right));
        h.add(d.text);
        h.add(static_cast<uint64_t>(d.withFit) << 1 | d.fit.pearson);
        h.add(static_cast<uint64_t>(static_cast<uint32_t>(d.fit.kind)));
        for (double v : {d.fit.height, d.fit.centroid, d.fit.sigma, d.fit.a, d.fit.b, d.fit.d,
                         d.fit.p[0], d.fit.p[1], d.fit.p[2], d.fit.p[3], d.fit.p[4]})
            h.add(v);
    }
    h.add(m.timeText);
    const int f = std::abs(m.FunctionFlag);
    h.add(static_cast<uint64_t>(m.ShowMinMaxAvr) << 8 | static_cast<uint64_t>(m.haveOwn) << 16 |
          static_cast<uint64_t>(f == 0 || f == 2));
    if (m.ShowMinMaxAvr) {
        h.add(m.minMaxText);
        h.add(m.AvrValue);
    }
    h.add(m.NuclideLabelHeight);
    return h.value();
}

bool SpectrumRenderer::draw(const SpectrumModel &m, bool resize)
{
    const QSize size = m.size.expandedTo(QSize(1, 1));
    if (Image.size() != size) {
        Image = QImage(size, QImage::Format_RGB32);
        InsideSimple = false;
        AxisBase = QImage();
    }
    const PlotLayout &l = m.layout;
    const int f = std::abs(m.FunctionFlag);
    const bool drawSpectrum = f == 0 || f == 2;

    FrameInputs frame = frameInputs(m);
    const bool plotOnly = !resize && !m.ShowSurvey && HaveFrame && frame == LastFrame;
    // Only the Y range differs from the last drawing's frame.
    bool rescaledFrame = false;
    if (!resize && !m.ShowSurvey && HaveFrame && !plotOnly) {
        FrameInputs same = frame;
        same.YMin = LastFrame.YMin;
        same.YMax = LastFrame.YMax;
        rescaledFrame = same == LastFrame;
    }
    LastFrame = std::move(frame);
    HaveFrame = true;

    const QRgb background = winColour(static_cast<uint32_t>(m.BGColor)).rgb();
    const QRect inside = QRect(QPoint(l.PlotLeft, l.PlotTop), QPoint(l.PlotRight, l.PlotBottom + 1))
                             .intersected(Image.rect());
    // The inside holds only the own columns and the time text (no grid,
    // function, overlays, min/max line, ROI texts or fits) now and at the
    // last drawing: then only what changed is drawn again.
    bool simpleNow = m.FunctionFlag == 0 && m.overlays.empty() && !m.ShowMinMaxAvr &&
                     drawSpectrum && m.haveOwn && GridColumns.empty() && GridRows.empty();
    for (const RoiDraw &d : m.rois)
        simpleNow = simpleNow && d.text.empty() && !(d.withFit && d.fit.drawn());
    LastPassInPlace = plotOnly && simpleNow && InsideSimple;
    LastPassRescaled = false;
    if (LastPassInPlace) {
        const bool drawn = drawInPlace(m, background, inside, false);
        if (drawn)
            PictureSignature = 0;
        return drawn;
    }
    // A new Y range over a plot that holds only the own columns and the time
    // text: the Y axis is drawn again over the picture outside the plot as
    // it was before the axis was drawn, and the columns whose rows changed
    // are written again in place.
    if (rescaledFrame && simpleNow && InsideSimple && !m.GridOn && !AxisBase.isNull() &&
        !m.own.empty && l.PlotBottom - l.PlotTop >= 2 && l.PlotRight - l.PlotLeft > 8) {
        LastPassRescaled = true;
        PictureSignature = 0;
        drawRescaled(m, background, inside);
        return true;
    }

    // While everything the plot's inside is drawn from stays as it was at
    // the last drawing, the picture is already right: an idle window is
    // neither drawn nor repainted again.
    const uint64_t sig = signature(m);
    const bool unchanged =
        plotOnly && m.FunctionFlag == 0 && PictureSignature != 0 && sig == PictureSignature;
    // A resize pass leaves out the min/max/average line: the next pass draws again.
    PictureSignature = resize ? 0 : sig;
    if (unchanged) {
        Damage = QRegion();
        return false;
    }

    const QRect cleared = plotOnly ? inside : Image.rect(); // ClearCanvas
    fillPixels(Image.bits(), Image.bytesPerLine(), cleared.left(), cleared.top(), cleared.width(),
               cleared.height(), background);
    InsideSimple = false;
    OwnRuns.clear();
    OwnColumns.clear();
    InsideTexts.clear();
    // The plot's scale, also when only the window function is drawn: its
    // curve, its points and the read-outs use it.
    if (m.haveOwn && l.PlotBottom - l.PlotTop >= 2) {
        const double vpp = (m.YMax - m.YMin) / (l.PlotBottom - l.PlotTop);
        ValuePerPixel = vpp > 0 && std::isfinite(vpp) ? vpp : 1;
    }
    if (drawSpectrum) {
        for (const OverlayColumns &o : m.overlays)
            drawColumns(m, o.columns, false, o.colour, o.lo, o.hi, l.PlotTop, l.PlotBottom);
        if (m.haveOwn)
            drawColumns(m, m.own, true, m.SeriesColor, m.YMin, m.YMax, l.PlotTop, l.PlotBottom);
    }
    if (m.haveSurvey && !plotOnly)
        drawColumns(m, m.survey, true, m.SeriesColor, m.SurveyYMin, m.SurveyYMax, l.SurveyTop,
                    l.SurveyBottom);

    QPainter p(&Image);
    p.setFont(canvasFont(l));
    if (m.FunctionFlag != 0)
        drawFunction(m, p);
    if (!plotOnly) {
        computeYTicks(m);
        computeXTicks(m);
    }
    drawGrid(m, p);
    if (!plotOnly) {
        drawXAxes(m, p);
        drawTexts(m, p);
        // Left of the plot's frame, what lies under the Y axis.
        AxisBase = Image.copy(axisStrip(l));
        drawYAxis(m, p);
        DrawScale(m, p);
    }
    TextCursorX = l.PlotLeft;
    DrawRealTime(m, p);
    if (!resize)
        DrawMinMaxAvr(m, p);
    if (drawSpectrum)
        drawRoiTexts(m, p);
    drawFrame(m, p);
    InsideSimple = simpleNow && !OwnRuns.empty();
    DrawnTimeText = m.timeText;
    if (plotOnly) {
        // The plot with its frame, and texts that reach out of it.
        Damage = QRegion(plotArea(l));
        for (const QRect &t : InsideTexts)
            Damage += t.intersected(Image.rect());
    } else {
        Damage = QRegion(Image.rect());
    }
    return true;
}

// The strip left of the plot's frame, all rows: the Y axis's ticks and
// labels lie in it (the frame's left edge from its column PlotLeft - 2 on).
QRect SpectrumRenderer::axisStrip(const PlotLayout &l) const
{
    return QRect(0, 0, std::max(0, l.PlotLeft - 1), Image.height()).intersected(Image.rect());
}

// A drawing after a change of the Y range alone (see draw()).
void SpectrumRenderer::drawRescaled(const SpectrumModel &m, QRgb background, const QRect &inside)
{
    const PlotLayout &l = m.layout;
    const double vpp = (m.YMax - m.YMin) / (l.PlotBottom - l.PlotTop);
    ValuePerPixel = vpp > 0 && std::isfinite(vpp) ? vpp : 1;
    drawInPlace(m, background, inside, true);
    // The old axis's ticks and labels that the new one does not draw at the
    // same place are wiped (what lay under them put back) and the new ones
    // drawn. A tick or label that stays is drawn again only where a wiped
    // box reaches it: a text is blended into what lies under it, so it is
    // never drawn over itself.
    computeYTicks(m);
    const std::vector<std::pair<int, int>> &oldTicks = PreviousYTicks;
    const std::vector<Label> &oldLabels = PreviousYLabels;
    // Mostly a new range moves no tick and no label by a pixel.
    if (oldTicks == YTicks && oldLabels.size() == YLabels.size() &&
        std::equal(oldLabels.begin(), oldLabels.end(), YLabels.begin(),
                   [](const Label &a, const Label &b) {
                       return a.x == b.x && a.y == b.y && a.text == b.text;
                   }))
        return;
    canvasFont(l);
    auto tickBox = [&](const std::pair<int, int> &t) {
        return QRect(QPoint(l.PlotLeft - t.second - 2, l.PlotBottom - t.first),
                     QPoint(l.PlotLeft - 2, l.PlotBottom - t.first))
            .adjusted(-1, -1, 1, 1);
    };
    auto labelBox = [&](const Label &a) {
        return labelText(a.text).bounds.translated(a.x, a.y).adjusted(-2, -2, 2, 2);
    };
    // A label stays when the new one of its number is the same text at the same place.
    auto labelStays = [&](size_t i) {
        return i < oldLabels.size() && i < YLabels.size() && oldLabels[i].x == YLabels[i].x &&
               oldLabels[i].y == YLabels[i].y && oldLabels[i].text == YLabels[i].text;
    };
    std::vector<QRect> wiped;
    std::vector<std::pair<int, int>> sortedNew = YTicks, sortedOld = oldTicks;
    std::sort(sortedNew.begin(), sortedNew.end());
    std::sort(sortedOld.begin(), sortedOld.end());
    for (const auto &t : oldTicks)
        if (!std::binary_search(sortedNew.begin(), sortedNew.end(), t))
            wiped.push_back(tickBox(t));
    std::vector<uint8_t> drawTick(YTicks.size(), 0), drawLabel(YLabels.size(), 0);
    for (size_t i = 0; i < YTicks.size(); ++i)
        if (!std::binary_search(sortedOld.begin(), sortedOld.end(), YTicks[i])) {
            wiped.push_back(tickBox(YTicks[i]));
            drawTick[i] = 1;
        }
    for (size_t i = 0; i < oldLabels.size(); ++i)
        if (!labelStays(i))
            wiped.push_back(labelBox(oldLabels[i]));
    for (size_t i = 0; i < YLabels.size(); ++i)
        if (!labelStays(i)) {
            wiped.push_back(labelBox(YLabels[i]));
            drawLabel[i] = 1;
        }
    auto reached = [&](const QRect &box) {
        return std::any_of(wiped.begin(), wiped.end(),
                           [&](const QRect &w) { return w.intersects(box); });
    };
    // At most 65 labels: each round draws one more or ends.
    for (bool more = true; more;) {
        more = false;
        for (size_t i = 0; i < YLabels.size(); ++i)
            if (!drawLabel[i] && reached(labelBox(YLabels[i]))) {
                wiped.push_back(labelBox(YLabels[i]));
                drawLabel[i] = 1;
                more = true;
            }
    }
    for (size_t i = 0; i < YTicks.size(); ++i)
        drawTick[i] = drawTick[i] || reached(tickBox(YTicks[i]));

    const QRect strip = axisStrip(l);
    uchar *bits = Image.bits();
    const qsizetype stride = Image.bytesPerLine();
    for (QRect &w : wiped) {
        w &= strip;
        const size_t bytes = static_cast<size_t>(w.width()) * 4;
        for (int y = w.top(); y <= w.bottom() && !w.isEmpty(); ++y)
            std::memcpy(bits + y * stride + w.left() * 4,
                        AxisBase.constScanLine(y - strip.top()) + (w.left() - strip.left()) * 4,
                        bytes);
    }
    if (std::find(drawTick.begin(), drawTick.end(), 1) != drawTick.end() ||
        std::find(drawLabel.begin(), drawLabel.end(), 1) != drawLabel.end()) {
        QPainter p(&Image);
        p.setFont(canvasFont(l));
        drawYAxis(m, p, &drawTick, &drawLabel);
    }
    // The frame's left edge where a wiped box reached it (the strip holds
    // its outer column).
    const QRect edge = QRect(QPoint(l.PlotLeft - 2, l.PlotTop - 1),
                             QPoint(l.PlotLeft - 1, l.PlotBottom + 2))
                           .intersected(Image.rect());
    for (const QRect &w : wiped) {
        const QRect e = w & edge;
        if (!e.isEmpty())
            fillPixels(bits, stride, e.left(), e.top(), e.width(), e.height(),
                       m.SeriesColor.rgb());
    }
    Damage += damageRegion(wiped, strip);
}

const QFont &SpectrumRenderer::canvasFont(const PlotLayout &l)
{
    const int size = std::max(6, l.CanvasFontSize + l.CanvasFontSize / 3);
    if (CanvasFont.pixelSize() != size) {
        CanvasFont = QFont("Arial");
        CanvasFont.setPixelSize(size);
        CanvasFontHeight = QFontMetrics(CanvasFont).height();
        LabelTexts.clear();
    }
    return CanvasFont;
}

const SpectrumRenderer::LabelText &SpectrumRenderer::labelText(const QString &text)
{
    auto it = LabelTexts.find(text);
    if (it != LabelTexts.end())
        return it.value();
    if (LabelTexts.size() >= 512)
        LabelTexts.clear();
    const QFontMetrics fm(CanvasFont);
    LabelText t;
    t.text = QStaticText(text);
    t.text.setTextFormat(Qt::PlainText);
    t.text.prepare(QTransform(), CanvasFont);
    t.advance = fm.horizontalAdvance(text);
    t.bounds = fm.boundingRect(text).translated(0, fm.ascent());
    return LabelTexts.insert(text, std::move(t)).value();
}

// The plot with its frame: what a drawing of the plot's inside can change.
QRect SpectrumRenderer::plotArea(const PlotLayout &l) const
{
    return QRect(QPoint(l.PlotLeft - 2, l.PlotTop - 1), QPoint(l.PlotRight, l.PlotBottom + 2))
        .intersected(Image.rect());
}

// The rows each column of a band covers and its colour: from the row of its
// maximum (exclusive) down to the row of its minimum, or to the band's
// bottom for a marked peak; a flat column is one pixel high. Own spectra
// take the column's mark colour (the series colour where it is the
// background's), overlays their own colour. Columns 0 .. min(columns,
// PlotWidth); a column outside the picture has no rows.
SpectrumRenderer::RunScale SpectrumRenderer::runScale(const SpectrumModel &m, const Decimation &d,
                                                      bool own, QRgb colour, double yMinBand,
                                                      double yMaxBand, int top, int bottom) const
{
    RunScale s;
    s.yMin = yMinBand;
    s.vpp = (yMaxBand - yMinBand) / (bottom - top);
    if (!(s.vpp > 0) || !std::isfinite(s.vpp))
        s.vpp = 1;
    s.top = top;
    s.bottom = bottom;
    s.lastRow = std::min(bottom, Image.height() - 1);
    s.n = std::min<int>(static_cast<int>(d.columns.size()) - 1, m.layout.PlotWidth);
    s.own = own;
    s.colour = colour;
    s.series = m.SeriesColor.rgb();
    s.background = winRgb(static_cast<uint32_t>(m.BGColor));
    // Columns 0 .. n that lie in the picture.
    s.from = std::max(0, -m.layout.PlotLeft);
    s.to = std::min(s.n, Image.width() - 1 - m.layout.PlotLeft);
    return s;
}

SpectrumRenderer::ColumnRun SpectrumRenderer::runOf(const RunScale &s, const Column &c, int i)
{
    const int minRow = valueRow(c.min, s.yMin, s.vpp, s.top, s.bottom, 0);
    const int maxRow =
        valueRow(i > 0 && i < s.n ? c.max + 1e-11 : c.max, s.yMin, s.vpp, s.top, s.bottom, 1);
    QRgb rgb = s.colour;
    int low = minRow;
    if (s.own) {
        const uint32_t mark = c.marks & 0xFFFFFFu;
        rgb = winRgb(mark) == s.background ? s.series : winRgb(mark);
        if (c.marks & 0x80000000u)
            low = s.bottom;
    }
    return {std::max(maxRow + 1, 0), std::min(low, s.lastRow), rgb};
}

void SpectrumRenderer::columnRuns(const SpectrumModel &m, const Decimation &d, bool own,
                                  QRgb colour, double yMinBand, double yMaxBand, int top,
                                  int bottom, std::vector<ColumnRun> &runs) const
{
    const RunScale s = runScale(m, d, own, colour, yMinBand, yMaxBand, top, bottom);
    runs.assign(static_cast<size_t>(std::max(0, s.n + 1)), ColumnRun{});
    for (int i = s.from; i <= s.to; ++i)
        runs[static_cast<size_t>(i)] = runOf(s, d.columns[static_cast<size_t>(i)], i);
}

void SpectrumRenderer::fillColumn(int x, int y0, int y1, QRgb colour)
{
    uchar *bits = Image.bits();
    const qsizetype stride = Image.bytesPerLine();
    for (int y = y0; y <= y1; ++y)
        reinterpret_cast<QRgb *>(bits + y * stride)[x] = colour;
}

// Columns are written straight into the image: one vertical run of pixels
// each, clipped to the image.
void SpectrumRenderer::drawColumns(const SpectrumModel &m, const Decimation &d, bool own,
                                   const QColor &overlayColor, double yMinBand, double yMaxBand,
                                   int top, int bottom)
{
    if (d.empty || bottom - top < 2)
        return;
    std::vector<ColumnRun> runs;
    columnRuns(m, d, own, overlayColor.rgb(), yMinBand, yMaxBand, top, bottom, runs);
    for (size_t i = 0; i < runs.size(); ++i) {
        const int x = m.layout.PlotLeft + static_cast<int>(i);
        if (x >= 0 && x < Image.width())
            fillColumn(x, runs[i].y0, runs[i].y1, runs[i].colour);
    }
    // The own spectrum's columns in the plot are kept for the next drawing.
    if (own && top == m.layout.PlotTop) {
        OwnRuns = std::move(runs);
        OwnColumns = d.columns;
    }
}

// The rows of a column that differ between its old and its new run: where
// the run's ends moved in the same colour (the runs overlap), the rows
// between the old and the new ends; else the old and the new run.
SpectrumRenderer::RowSpans SpectrumRenderer::changedRows(const ColumnRun &was,
                                                         const ColumnRun &now)
{
    constexpr std::pair<int, int> none{0, -1};
    const bool wasEmpty = was.y0 > was.y1, nowEmpty = now.y0 > now.y1;
    if (!wasEmpty && !nowEmpty && was.colour == now.colour &&
        std::max(was.y0, now.y0) <= std::min(was.y1, now.y1)) {
        RowSpans rows{none, none};
        if (was.y0 != now.y0)
            rows[0] = {std::min(was.y0, now.y0), std::max(was.y0, now.y0) - 1};
        if (was.y1 != now.y1)
            rows[1] = {std::min(was.y1, now.y1) + 1, std::max(was.y1, now.y1)};
        return rows;
    }
    return RowSpans{wasEmpty ? none : std::pair(was.y0, was.y1),
                    nowEmpty ? none : std::pair(now.y0, now.y1)};
}

// One column from its old run to its new one, writing only the rows that
// differ: the background where the old run no longer reaches (within the
// plot's inside), the new colour where the new run reaches anew.
void SpectrumRenderer::writeColumn(int x, const ColumnRun &was, const ColumnRun &now,
                                   QRgb background, const QRect &inside)
{
    const bool wasEmpty = was.y0 > was.y1, nowEmpty = now.y0 > now.y1;
    const bool overlap = std::max(was.y0, now.y0) <= std::min(was.y1, now.y1);
    if (wasEmpty || nowEmpty || was.colour != now.colour || !overlap) {
        fillColumn(x, std::max(was.y0, inside.top()), std::min(was.y1, inside.bottom()),
                   background);
        fillColumn(x, now.y0, now.y1, now.colour);
        return;
    }
    if (now.y0 < was.y0)
        fillColumn(x, now.y0, was.y0 - 1, now.colour);
    else
        fillColumn(x, std::max(was.y0, inside.top()), now.y0 - 1, background);
    if (now.y1 > was.y1)
        fillColumn(x, was.y1 + 1, now.y1, now.colour);
    else
        fillColumn(x, now.y1 + 1, std::min(was.y1, inside.bottom()), background);
}


// A drawing of the plot's inside that holds only the own spectrum's columns
// and the time text, as the last drawing's did: a column is written again
// only where its rows changed; the time text only when it changed or a
// column changed rows under it (its box cleared, the columns under it
// written again within the box, the text drawn). The frame is put back
// where a column or a text touched it. rescaled: the Y range changed, no
// run is kept. Returns whether anything was drawn.
bool SpectrumRenderer::drawInPlace(const SpectrumModel &m, QRgb background, const QRect &inside,
                                   bool rescaled)
{
    const PlotLayout &l = m.layout;
    Damage = QRegion();
    if (m.own.empty || l.PlotBottom - l.PlotTop < 2)
        return false;
    // The columns within the inside whose rows changed, with those rows,
    // written as they are found.
    std::vector<ColumnRows> &changed = Changed;
    changed.clear();
    const RunScale scale =
        runScale(m, m.own, true, m.SeriesColor.rgb(), m.YMin, m.YMax, l.PlotTop, l.PlotBottom);
    const int first = std::max(scale.from, inside.left() - l.PlotLeft);
    const int last = std::min(scale.to, inside.right() - l.PlotLeft);
    if (OwnColumns.size() == m.own.columns.size() &&
        OwnRuns.size() == static_cast<size_t>(std::max(0, scale.n + 1))) {
        // The columns and runs of the last drawing, brought up to date
        // where they changed: on the same scale, a column whose values
        // stayed keeps its run.
        for (int i = first; i <= last; ++i) {
            const Column &c = m.own.columns[static_cast<size_t>(i)];
            Column &k = OwnColumns[static_cast<size_t>(i)];
            const bool same = k.min == c.min && k.max == c.max && k.marks == c.marks;
            if (same && !rescaled)
                continue;
            k = c;
            const ColumnRun now = runOf(scale, c, i);
            ColumnRun &was = OwnRuns[static_cast<size_t>(i)];
            if (now != was) {
                const int x = l.PlotLeft + i;
                changed.emplace_back(x, changedRows(was, now));
                writeColumn(x, was, now, background, inside);
                was = now;
            }
        }
    } else {
        std::vector<ColumnRun> &runs = NewRuns;
        columnRuns(m, m.own, true, m.SeriesColor.rgb(), m.YMin, m.YMax, l.PlotTop, l.PlotBottom,
                   runs);
        const size_t count = std::max(runs.size(), OwnRuns.size());
        auto runAt = [](const std::vector<ColumnRun> &v, size_t i) {
            return i < v.size() ? v[i] : ColumnRun{};
        };
        const size_t from = static_cast<size_t>(std::max(0, inside.left() - l.PlotLeft));
        const size_t to = static_cast<size_t>(std::max(-1, inside.right() - l.PlotLeft)) + 1;
        for (size_t i = from; i < std::min(count, to); ++i) {
            const ColumnRun was = runAt(OwnRuns, i), now = runAt(runs, i);
            if (was != now) {
                const int x = l.PlotLeft + static_cast<int>(i);
                changed.emplace_back(x, changedRows(was, now));
                writeColumn(x, was, now, background, inside);
            }
        }
        std::swap(OwnRuns, runs);
        OwnColumns = m.own.columns;
    }
    // The text is drawn again when it changed or changed rows lie in its box.
    bool textDirty = m.timeText != DrawnTimeText;
    for (const QRect &box : InsideTexts) {
        const QRect t = box & inside;
        for (auto it = std::lower_bound(changed.begin(), changed.end(), t.left(),
                                        [](const ColumnRows &c, int x) { return c.first < x; });
             !textDirty && !t.isEmpty() && it != changed.end() && it->first <= t.right(); ++it)
            for (const auto &[top, bottom] : it->second)
                textDirty = textDirty || (top <= bottom && top <= t.bottom() && bottom >= t.top());
    }
    InsideSimple = !OwnRuns.empty();
    if (changed.empty() && !textDirty)
        return false;

    Damage = columnDamage(changed, plotArea(l));
    // Columns whose frame pixels are put back.
    std::vector<int> touched;
    touched.reserve(changed.size());
    for (const auto &c : changed)
        touched.push_back(c.first);
    if (textDirty) {
        // The old texts' boxes hold the columns alone again, then the texts
        // are drawn over them.
        for (const QRect &box : InsideTexts) {
            const QRect t = box & inside;
            if (t.isEmpty())
                continue;
            fillPixels(Image.bits(), Image.bytesPerLine(), t.left(), t.top(), t.width(), t.height(),
                       background);
            for (int x = t.left(); x <= t.right(); ++x) {
                const size_t i = static_cast<size_t>(x - l.PlotLeft);
                const ColumnRun now = i < OwnRuns.size() ? OwnRuns[i] : ColumnRun{};
                fillColumn(x, std::max(now.y0, t.top()), std::min(now.y1, t.bottom()), now.colour);
                touched.push_back(x);
            }
            Damage += box & Image.rect();
        }
        InsideTexts.clear();
        QPainter p(&Image);
        p.setFont(canvasFont(l));
        TextCursorX = l.PlotLeft;
        DrawRealTime(m, p);
        for (const QRect &box : InsideTexts) {
            Damage += box & Image.rect();
            const QRect t = box & plotArea(l);
            for (int x = t.left(); x <= t.right() && !t.isEmpty(); ++x)
                touched.push_back(x);
        }
    }
    // The frame where the columns and texts were written.
    const QRgb series = m.SeriesColor.rgb();
    const QRect area = plotArea(l);
    for (int x : touched) {
        if (x < area.left() || x > l.PlotRight - 1)
            continue;
        for (int y : {l.PlotTop - 1, l.PlotTop, l.PlotBottom, l.PlotBottom + 1})
            if (y >= area.top() && y <= area.bottom())
                fillColumn(x, y, y, series);
        if (x >= l.PlotRight - 2)
            fillColumn(x, area.top(), area.bottom(), series);
    }
    DrawnTimeText = m.timeText;
    return true;
}

void SpectrumRenderer::drawGrid(const SpectrumModel &m, QPainter &p)
{
    const PlotLayout &l = m.layout;
    if (GridColumns.empty() && GridRows.empty())
        return;
    p.save();
    p.setCompositionMode(QPainter::RasterOp_NotSourceXorDestination);
    p.setPen(QColor(192, 192, 192));
    for (int col : GridColumns)
        p.drawLine(l.PlotLeft + col, l.PlotTop, l.PlotLeft + col, l.PlotBottom);
    for (int row : GridRows)
        p.drawLine(l.PlotLeft, l.PlotBottom - row, l.PlotRight, l.PlotBottom - row);
    p.restore();
}

void SpectrumRenderer::computeXTicks(const SpectrumModel &m)
{
    const PlotLayout &l = m.layout;
    ChannelTicks.clear();
    EnergyTicks.clear();
    ChannelLabels.clear();
    EnergyLabels.clear();
    GridColumns.clear();
    const double low = m.FirstChannel, high = m.LastChannel;
    if (!(low < high) || l.PlotWidth <= 0)
        return;
    PixelsPerChannel = l.PlotWidth / (high - low);
    const QFontMetrics fm(canvasFont(l));
    const TickStep step = niceTickStep(high - low);
    for (double t : tickValues(low, high, step.minor, 4 * l.PlotWidth)) {
        const int col = round32((t - low) * PixelsPerChannel);
        const bool major = isMajorTick(t, step.major);
        ChannelTicks.emplace_back(col, major ? l.MajorTickX : l.MinorTickX);
        if (major && m.GridOn && m.GridOnChannels)
            GridColumns.push_back(col);
        if (major && ChannelLabels.size() < 64) {
            const QString text =
                QString::fromStdString(base::floatToStrF(t, base::FloatFormat::Number, 10, 0))
                    .left(40);
            ChannelLabels.push_back({l.PlotLeft + col - fm.horizontalAdvance(text) / 2,
                                     l.PlotTop - l.MajorTickX - fm.height() - 4, text});
        }
    }
    if (std::abs(m.FunctionFlag) == 3 || !m.channelToEnergy || !m.energyToChannel)
        return;
    const double el = m.channelToEnergy(low), eh = m.channelToEnergy(high);
    if (!std::isfinite(el) || !std::isfinite(eh) || !(eh > el))
        return;
    NuclideSearchWidth = std::max(1.0, std::sqrt(eh - el) / 3);
    const double c0 = m.energyToChannel(el);
    const TickStep es = niceTickStep(eh - el);
    const std::string unit = base::upper(m.XUnit);
    for (double t : tickValues(el, eh, es.minor, 4 * l.PlotWidth)) {
        const double c = m.energyToChannel(t);
        if (c < 0 || !std::isfinite(c))
            continue;
        const int col = round32((c - c0) * PixelsPerChannel);
        if (col < 0 || col > l.PlotWidth)
            continue;
        const bool major = isMajorTick(t, es.major);
        EnergyTicks.emplace_back(col, major ? l.MajorTickX : l.MinorTickX);
        if (major && m.GridOn && !m.GridOnChannels)
            GridColumns.push_back(col);
        if (major && EnergyLabels.size() < 30) {
            QString text;
            if (unit == "H") {
                text = QString::fromStdString(base::formatDateTime("hh:nn:ss", t));
            } else if (unit == "D") {
                std::string d = base::formatDateTime("dd.mm.yyyy", t);
                if (d.size() >= 8)
                    d.erase(6, 2);
                text = QString::fromStdString(d);
            } else {
                text =
                    QString::fromStdString(base::floatToStrF(t, base::FloatFormat::Number, 10, 2));
            }
            text = text.left(40);
            EnergyLabels.push_back({l.PlotLeft + col - fm.horizontalAdvance(text) / 2,
                                    l.PlotBottom + l.MajorTickX + 4, text});
        }
    }
}

void SpectrumRenderer::computeYTicks(const SpectrumModel &m)
{
    const PlotLayout &l = m.layout;
    // The last ticks and labels are kept: a new Y range mostly shows the
    // same values again, whose texts and widths are taken over.
    std::swap(YTicks, PreviousYTicks);
    std::swap(YLabels, PreviousYLabels);
    YTicks.clear();
    YLabels.clear();
    GridRows.clear();
    const int fontSize = canvasFont(l).pixelSize();
    const bool sameFont = fontSize == YLabelsFontSize;
    YLabelsFontSize = fontSize;
    if (!(m.YMax > m.YMin) || l.PlotHeight <= 0)
        return;
    const double span = m.YMax - m.YMin;
    const int decimals = span >= 100 ? 0 : span >= 10 ? 1 : 2;
    // Labels come in ascending values, as the last ones did.
    size_t known = 0;
    auto label = [&](double value, int row) {
        if (YLabels.size() >= 65)
            return;
        while (known < PreviousYLabels.size() && PreviousYLabels[known].value < value)
            ++known;
        Label a;
        a.value = value;
        a.decimals = decimals;
        if (known < PreviousYLabels.size() && PreviousYLabels[known].value == value &&
            PreviousYLabels[known].decimals == decimals) {
            a.text = PreviousYLabels[known].text;
            a.advance = sameFont ? PreviousYLabels[known].advance : labelText(a.text).advance;
        } else {
            a.text = QString::fromStdString(
                         base::floatToStrF(value, base::FloatFormat::Number, 15, decimals))
                         .left(40);
            a.advance = labelText(a.text).advance;
        }
        a.x = l.PlotLeft - l.MajorTickY - 6 - a.advance;
        a.y = l.PlotBottom - row - CanvasFontHeight / 2;
        YLabels.push_back(std::move(a));
    };
    if (m.YDisplayMode == YLog) {
        for (const LogTick &t : logTicks(m.YMin, m.YMax, l.PlotHeight)) {
            if (t.row > l.PlotHeight)
                continue;
            const int len = t.k == 1 ? l.MajorTickY : t.k == 5 ? l.MinorTickY : l.MinorTickY / 2;
            YTicks.emplace_back(t.row, len);
            if (t.grid && m.GridOn)
                GridRows.push_back(t.row);
            if (t.label)
                label(t.value, t.row);
        }
        return;
    }
    if (m.YDisplayMode == YSqrt) {
        const double lo = (m.YMin / 100) * (m.YMin / 100), hi = (m.YMax / 100) * (m.YMax / 100);
        const TickStep step = niceTickStep(hi - lo);
        const double root = hi > lo ? std::sqrt(hi - lo) : 1;
        for (double t : tickValues(lo, hi, step.minor, 4 * l.PlotHeight)) {
            const int row = t > lo ? round32(std::sqrt(t - lo) / root * l.PlotHeight) : 0;
            const bool major = isMajorTick(t, step.major);
            YTicks.emplace_back(row, major ? l.MajorTickY : l.MinorTickY);
            if (major) {
                if (m.GridOn)
                    GridRows.push_back(row);
                label(t, row);
            }
        }
        return;
    }
    const TickStep step = niceTickStep(span);
    for (double t : tickValues(m.YMin, m.YMax, step.minor, 4 * l.PlotHeight)) {
        const int row = round32((t - m.YMin) * l.PlotHeight / span);
        const bool major = isMajorTick(t, step.major);
        YTicks.emplace_back(row, major ? l.MajorTickY : l.MinorTickY);
        if (major) {
            if (m.GridOn)
                GridRows.push_back(row);
            label(t, row);
        }
    }
}

void SpectrumRenderer::drawXAxes(const SpectrumModel &m, QPainter &p)
{
    const PlotLayout &l = m.layout;
    p.setPen(QPen(m.SeriesColor, 1));
    for (const auto &[col, len] : ChannelTicks)
        p.drawLine(l.PlotLeft + col, l.PlotTop - len - 1, l.PlotLeft + col, l.PlotTop - 1);
    if (std::abs(m.FunctionFlag) != 3)
        for (const auto &[col, len] : EnergyTicks)
            p.drawLine(l.PlotLeft + col, l.PlotBottom + 2, l.PlotLeft + col,
                       l.PlotBottom + len + 2);
    p.setPen(Qt::blue);
    const QFontMetrics fm = p.fontMetrics();
    for (const Label &a : ChannelLabels)
        if (a.x != 0)
            p.drawText(a.x, a.y + fm.ascent(), a.text);
    EnergyLabelBand = QRect();
    if (std::abs(m.FunctionFlag) != 3) {
        QString previous;
        bool firstLabel = true;
        const bool dates = base::upper(m.XUnit) == "D";
        for (const Label &a : EnergyLabels) {
            if (a.x == 0)
                continue;
            if (!firstLabel && dates && a.text == previous)
                continue;
            p.drawText(a.x, a.y + fm.ascent(), a.text);
            if (firstLabel)
                EnergyLabelBand =
                    QRect(QPoint(l.PlotLeft, a.y), QPoint(l.PlotRight, a.y + fm.height()));
            firstLabel = false;
            previous = a.text;
        }
    }
    p.setPen(m.SeriesColor);
}

void SpectrumRenderer::drawTexts(const SpectrumModel &m, QPainter &p)
{
    const int cw = m.size.width(), ch = m.size.height();
    const QFontMetrics fm = p.fontMetrics();
    if (std::abs(m.FunctionFlag) != 3 && !m.XUnit.empty()) {
        p.setPen(Qt::blue);
        const QString text = base::fromCp1252(m.XUnit);
        const int top = round32(ch - 1.3 * p.font().pixelSize()) - (m.ScrollBars ? 32 : 3);
        p.drawText(round32(0.98 * cw) - fm.horizontalAdvance(text), top + fm.ascent(), text);
    }
    if (!m.YUnit.empty()) {
        p.setPen(Qt::blue);
        const int x = round32(0.005 * cw) + (m.ScrollBars ? 28 : 0) + m.MeterWidth;
        p.drawText(x, m.YUnitTop + fm.ascent(), base::fromCp1252(m.YUnit.substr(0, 9)));
    }
    if (!m.Comment.empty()) {
        p.save();
        QFont f = p.font();
        f.setPixelSize(round32(f.pixelSize() * 1.1));
        p.setFont(f);
        p.setPen(m.SeriesColor);
        const int x = round32(0.01 * cw) + (m.ScrollBars ? 30 : 0) + m.MeterWidth;
        const int top = round32(ch - 1.3 * f.pixelSize()) - (m.ScrollBars ? 30 : 0) - 5;
        p.drawText(x, top + p.fontMetrics().ascent(), base::fromCp1252(m.Comment));
        p.restore();
    }
    p.setPen(m.SeriesColor);
}

void SpectrumRenderer::drawYAxis(const SpectrumModel &m, QPainter &p,
                                 const std::vector<uint8_t> *ticks,
                                 const std::vector<uint8_t> *labels)
{
    const PlotLayout &l = m.layout;
    p.setPen(QPen(m.SeriesColor, 1));
    for (size_t i = 0; i < YTicks.size(); ++i)
        if (!ticks || (*ticks)[i]) {
            const auto &[row, len] = YTicks[i];
            p.drawLine(l.PlotLeft - len - 2, l.PlotBottom - row, l.PlotLeft - 2, l.PlotBottom - row);
        }
    p.setPen(Qt::blue);
    canvasFont(l);
    for (size_t i = 0; i < YLabels.size() && i < 64; ++i)
        if (YLabels[i].x != 0 && (!labels || (*labels)[i]))
            p.drawStaticText(YLabels[i].x, YLabels[i].y, labelText(YLabels[i].text).text);
    p.setPen(m.SeriesColor);
}

void SpectrumRenderer::DrawRealTime(const SpectrumModel &m, QPainter &p)
{
    if (m.timeText.empty())
        return;
    const PlotLayout &l = m.layout;
    p.save();
    QFont f = p.font();
    f.setPixelSize(std::max(6, round32(0.8 * f.pixelSize())));
    p.setFont(f);
    p.setPen(Qt::blue);
    const QString q = base::fromCp1252(m.timeText);
    const int x = TextCursorX + round32(0.01 * l.PlotWidth);
    const int baseline = l.PlotTop + round32(0.015 * l.PlotHeight) + p.fontMetrics().ascent();
    p.drawText(x, baseline, q);
    InsideTexts.push_back(
        p.fontMetrics().boundingRect(q).translated(x, baseline).adjusted(-2, -2, 2, 2));
    TextCursorX = x + p.fontMetrics().horizontalAdvance(q);
    p.restore();
}

void SpectrumRenderer::DrawMinMaxAvr(const SpectrumModel &m, QPainter &p)
{
    if (!m.ShowMinMaxAvr)
        return;
    const PlotLayout &l = m.layout;
    p.save();
    QFont f = p.font();
    f.setPixelSize(std::max(6, round32(0.8 * f.pixelSize())));
    p.setFont(f);
    p.setPen(Qt::blue);
    const QString q = base::fromCp1252(m.minMaxText);
    const int x = TextCursorX + round32(0.01 * l.PlotWidth);
    const int baseline = l.PlotTop + round32(0.015 * l.PlotHeight) + p.fontMetrics().ascent();
    p.drawText(x, baseline, q);
    InsideTexts.push_back(
        p.fontMetrics().boundingRect(q).translated(x, baseline).adjusted(-2, -2, 2, 2));
    TextCursorX = x + p.fontMetrics().horizontalAdvance(q);
    // The average as a dashed silver line.
    const double avr = toDisplay(m.AvrValue, m.YDisplayMode);
    if (ValuePerPixel > 0) {
        const int row = valueRow(avr, m.YMin, ValuePerPixel, l.PlotTop, l.PlotBottom, 0);
        if (row > l.PlotTop && row < l.PlotBottom - 1) {
            p.setPen(QPen(QColor(192, 192, 192), 1, Qt::DashLine));
            p.drawLine(l.PlotLeft, row, l.PlotRight, row);
        }
    }
    p.restore();
}

void SpectrumRenderer::DrawScale(const SpectrumModel &m, QPainter &p)
{
    const PlotLayout &l = m.layout;
    p.setPen(QPen(m.SeriesColor, 1));
    p.drawLine(l.PlotLeft, 7, l.PlotRight, 7);
    const double per =
        m.SpectrumLength > 1 ? (m.SpectrumLength - 1.0) / std::max(1, l.PlotRight - l.PlotLeft) : 1;
    RangeBarLeft = round32(m.FirstChannel / per + l.PlotLeft);
    RangeBarRight = round32(m.LastChannel / per + l.PlotLeft);
    if (RangeBarRight - RangeBarLeft < 6) {
        if (RangeBarLeft + 6 > l.PlotRight)
            RangeBarLeft = RangeBarRight - 6;
        else
            RangeBarRight = RangeBarLeft + 6;
    }
    p.save();
    p.setPen(Qt::red);
    p.setBrush(Qt::red);
    p.drawRoundedRect(QRect(QPoint(RangeBarLeft, 5), QPoint(RangeBarRight, 9)), 3, 3);
    p.restore();
}

void SpectrumRenderer::drawFunction(const SpectrumModel &m, QPainter &p)
{
    const PlotLayout &l = m.layout;
    if (m.FunctionColumn.empty() || !(ValuePerPixel > 0))
        return;
    p.save();
    p.setCompositionMode(QPainter::RasterOp_NotSourceXorDestination);
    p.setPen(m.SeriesColor);
    QPolygon line;
    const int n = std::min<int>(static_cast<int>(m.FunctionColumn.size()) - 1, l.PlotWidth);
    for (int i = 0; i <= n; ++i) {
        const double r = l.PlotBottom - (m.FunctionColumn[i] - m.YMin) / ValuePerPixel + 1;
        line << QPoint(l.PlotLeft + i, std::clamp(trunc32(std::isfinite(r) ? r : l.PlotBottom - 1),
                                                  l.PlotTop, l.PlotBottom - 1));
    }
    p.drawPolyline(line);
    // Points with their error bars.
    p.setBrush(m.SeriesColor);
    const QRectF plot(QRect(QPoint(l.PlotLeft, l.PlotTop), QPoint(l.PlotRight, l.PlotBottom)));
    for (const FunctionPoint &pt : m.points) {
        const double cx = (pt.channel - m.FirstChannel) * PixelsPerChannel + l.PlotLeft;
        const double cy =
            l.PlotBottom - (toDisplay(pt.value, m.YDisplayMode) - m.YMin) / ValuePerPixel;
        const double r = l.MarkerRadius;
        const QRectF circle(cx - r, cy - r, 2 * r, 2 * r);
        if (!plot.contains(circle))
            continue;
        p.drawEllipse(circle);
        const double err = pt.error / ValuePerPixel;
        const double top = std::max<double>(l.PlotTop, cy - err),
                     bottom = std::min<double>(l.PlotBottom, cy + err);
        p.drawLine(QPointF(cx, cy - r), QPointF(cx, top));
        p.drawLine(QPointF(cx, cy + r), QPointF(cx, bottom));
        const double left = std::max<double>(l.PlotLeft, cx - 2 * r),
                     right = std::min<double>(l.PlotRight, cx + 2 * r);
        p.drawLine(QPointF(left, top), QPointF(right, top));
        p.drawLine(QPointF(left, bottom), QPointF(right, bottom));
    }
    p.restore();
}

void SpectrumRenderer::drawRoiTexts(const SpectrumModel &m, QPainter &p)
{
    const PlotLayout &l = m.layout;
    if (!(m.ChannelsPerColumn > 0) || !(ValuePerPixel > 0))
        return;
    p.save();
    p.setClipRect(QRect(QPoint(l.PlotLeft, l.PlotTop), QPoint(l.PlotRight, l.PlotBottom)));
    for (const RoiDraw &d : m.rois) {
        const PeakFit &fit = d.fit;
        if (!d.text.empty()) {
            const double at = fit.center() != 0 ? fit.center() : d.left + (d.right - d.left) / 2.0;
            const int col = round32((at - m.FirstChannel) / m.ChannelsPerColumn + l.PlotLeft);
            const QString t = base::fromCp1252(d.text);
            QFont f("Arial");
            f.setPixelSize(std::max(6, l.CanvasFontSize));
            const QFontMetrics fm(f);
            if (col - fm.height() / 2 > l.PlotLeft && col + fm.height() / 2 < l.PlotRight) {
                p.save();
                p.setFont(f);
                p.setPen(Qt::blue);
                p.translate(col - fm.height() / 2 + fm.ascent(),
                            l.PlotTop + fm.horizontalAdvance(t) + m.NuclideLabelHeight);
                p.rotate(-90);
                p.drawText(0, 0, t);
                p.restore();
            }
        }
        if (!d.withFit || !fit.drawn() || !m.data.valid())
            continue;
        drawPeakFit(m, p, fit, d.left, d.right);
    }
    p.restore();
}

// The fitted curve with its background line, the half-height line and the
// residual trace of one ROI, in gray.
void SpectrumRenderer::drawPeakFit(const SpectrumModel &m, QPainter &p, const PeakFit &fit,
                                   int left, int right)
{
    const PlotLayout &l = m.layout;
    const ChannelSnapshot &data = m.data;
    // The window copies the channels of the fitted regions alone.
    const int held = data.first + data.heldCount() - 1;
    const int lo = std::clamp(left, data.first, held), hi = std::clamp(right, data.first, held);
    if (hi < lo)
        return;
    const Background bg = fitBackground(fit);
    auto column = [&](double channel) {
        return round32((channel - m.FirstChannel) / m.ChannelsPerColumn + l.PlotLeft);
    };
    auto row = [&](double counts) {
        const double r =
            l.PlotBottom - (toDisplay(counts, m.YDisplayMode) - m.YMin) / ValuePerPixel;
        return round32(std::clamp(r, -1e6, 1e6));
    };
    std::vector<double> background(hi - lo + 1);
    double sum = 0;
    for (int i = lo; i <= hi; ++i) {
        sum += data.at(i);
        background[i - lo] = bg.cumulative ? bg.t + bg.u * sum : i * bg.t + bg.u;
    }
    QPolygon curve, base;
    for (int i = lo; i <= hi; ++i) {
        const double v = peakValue(fit, i - fit.center()) + background[i - lo];
        curve << QPoint(column(i), row(v));
        const int bcol =
            std::clamp(round32((i - m.FirstChannel - 1) / m.ChannelsPerColumn + l.PlotLeft),
                       l.PlotLeft - 1, l.PlotRight);
        base << QPoint(bcol, std::clamp(row(background[i - lo]), l.PlotTop - 1, l.PlotBottom));
    }
    QPen pen(Qt::gray);
    p.setPen(pen);
    p.drawPolyline(curve);
    p.drawPolyline(base);

    // Half-height line over the middle half of the ROI.
    const double level = bg.t + fit.amplitude() / 2;
    const int levelRow = row(level);
    const int quarter = (right - left) / 4;
    pen.setStyle(Qt::DotLine);
    p.setPen(pen);
    p.drawLine(column(left + quarter), levelRow, column(right - quarter), levelRow);
    pen.setStyle(Qt::SolidLine);
    p.setPen(pen);

    // Residual trace (fit - data per channel pair) as a staircase around the
    // half-height line.
    const std::vector<double> residuals = fitResiduals(fit, data, left, right);
    QPolygon trace;
    for (size_t k = 0; k < residuals.size(); ++k) {
        const int x = column(left + static_cast<double>(k) + quarter);
        const int y = row(level + residuals[k]);
        if (!trace.isEmpty())
            trace << QPoint(trace.last().x(), y);
        trace << QPoint(x, y);
    }
    if (!trace.isEmpty()) {
        trace << QPoint(trace.last().x(), levelRow);
        p.drawPolyline(trace);
    }
}

void SpectrumRenderer::drawFrame(const SpectrumModel &m, QPainter &p)
{
    const PlotLayout &l = m.layout;
    // The frame: two pixels wide through (PlotLeft - 1, PlotTop), (PlotLeft -
    // 1, PlotBottom + 1), (PlotRight - 1, PlotBottom + 1), (PlotRight - 1, PlotTop).
    auto frame = [&](int top, int bottom) {
        p.fillRect(QRect(QPoint(l.PlotLeft - 2, top - 1), QPoint(l.PlotLeft - 1, bottom + 2)),
                   m.SeriesColor);
        p.fillRect(QRect(QPoint(l.PlotRight - 2, top - 1), QPoint(l.PlotRight - 1, bottom + 2)),
                   m.SeriesColor);
        p.fillRect(QRect(QPoint(l.PlotLeft - 2, top - 1), QPoint(l.PlotRight - 1, top)),
                   m.SeriesColor);
        p.fillRect(QRect(QPoint(l.PlotLeft - 2, bottom), QPoint(l.PlotRight - 1, bottom + 1)),
                   m.SeriesColor);
    };
    frame(l.PlotTop, l.PlotBottom);
    if (m.ShowSurvey)
        frame(l.SurveyTop, l.SurveyBottom);
    p.setPen(QPen(m.SeriesColor, 1));
}

} // namespace display
