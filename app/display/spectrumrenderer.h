#pragma once
// SpectrumRenderer: draws a spectrum window's display model into the
// window's cached picture, in the order of a refresh pass: overlays and the
// own spectrum's columns, the survey band, the window function, ticks,
// labels and grid, the unit texts and comment, the status texts, the range
// indicator, ROI texts and fitted peaks, and the frame. It reads nothing but
// the model, so it runs without a window or the core.
//
// Work is saved where the picture allows it: a model drawn before in the
// same way is not drawn again; with the scales, layout and texts unchanged
// (the axes and labels outside the plot stay in the picture as they are)
// only the plot's inside is drawn; and while the inside holds only the own
// spectrum's columns and the time text, only the rows of the columns that
// changed are written again (also after a new Y range, with the Y axis),
// and the text only when it changed or changed rows lie under it.
// damage() says which part of the picture a drawing changed, so that only
// that part is painted on the screen.
#include <QFont>
#include <QHash>
#include <QImage>
#include <QRect>
#include <QRegion>
#include <QStaticText>
#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "app/display/spectrummodel.h"

class QPainter;

namespace display {

class SpectrumRenderer {
public:
    // Draws the model; resize: everything anew (after a new size or layout),
    // and without the minimum/maximum/average line. Returns whether the
    // picture was drawn (false: it showed this model already).
    bool draw(const SpectrumModel &m, bool resize);
    // The next drawing draws everything: the picture was cleared to the
    // background (a new size).
    void clear(QSize size, int background);
    // The part of the picture that the last drawing (or clearing) changed;
    // empty when it drew nothing.
    const QRegion &damage() const { return Damage; }

    const QImage &image() const { return Image; }
    // The last drawing cleared only what the previous one had put inside the
    // plot (the spectrum's columns and texts), not the whole inside.
    bool lastPassInPlace() const { return LastPassInPlace; }
    // The last drawing followed a change of the Y range alone: it drew the Y
    // axis again and, in place, the columns whose rows changed.
    bool lastPassRescaled() const { return LastPassRescaled; }
    // Set by the channel axis: pixels per channel of the view.
    double pixelsPerChannel() const { return PixelsPerChannel; }
    // Set by the energy axis: the half width in which the cursor's nuclide
    // label looks for lines (energy units).
    double nuclideSearchWidth() const { return NuclideSearchWidth; }
    // The band of the first energy label (empty without one): the energy hint's place.
    QRect energyLabelBand() const { return EnergyLabelBand; }

private:
    struct Label {
        int x = 0, y = 0;
        QString text;
        // Y labels: the value, its decimals and the text's width in the canvas font.
        double value = 0;
        int decimals = 0, advance = 0;
    };
    // The rows a column of the own spectrum covers inside the plot.
    struct ColumnRun {
        int y0 = 0, y1 = -1; // rows written
        QRgb colour = 0;
        bool operator==(const ColumnRun &) const = default;
    };

    // What the picture outside the plot is drawn from.
    struct FrameInputs {
        QSize size;
        PlotLayout layout;
        int FirstChannel = 0, LastChannel = 0, SpectrumLength = 0;
        double YMin = 0, YMax = 0;
        int YDisplayMode = 0;
        bool GridOn = false, GridOnChannels = false;
        int FunctionFlag = 0;
        bool ScrollBars = false, ShowSurvey = false;
        int MeterWidth = 0, YUnitTop = 0, BGColor = 0;
        QRgb series = 0;
        std::array<double, 4> Calibration{};
        std::string XUnit, YUnit, Comment;
        bool operator==(const FrameInputs &) const = default;
    };

    static FrameInputs frameInputs(const SpectrumModel &m);
    static uint64_t signature(const SpectrumModel &m);
    QRect plotArea(const PlotLayout &l) const;
    // What the runs of a band's columns are computed from.
    struct RunScale {
        double yMin = 0, vpp = 1;
        int top = 0, bottom = 0, lastRow = 0;
        int n = -1;            // the last column
        int from = 0, to = -1; // the columns that lie in the picture
        bool own = false;
        QRgb colour = 0, series = 0;
        QRgb background = 0; // the background as drawn
    };
    RunScale runScale(const SpectrumModel &m, const Decimation &d, bool own, QRgb colour,
                      double yMinBand, double yMaxBand, int top, int bottom) const;
    static ColumnRun runOf(const RunScale &s, const Column &c, int i);
    void columnRuns(const SpectrumModel &m, const Decimation &d, bool own, QRgb colour,
                    double yMinBand, double yMaxBand, int top, int bottom,
                    std::vector<ColumnRun> &runs) const;
    void fillColumn(int x, int y0, int y1, QRgb colour);
    // Rows of a column: up to two spans (first > second: none).
    using RowSpans = std::array<std::pair<int, int>, 2>;
    static RowSpans changedRows(const ColumnRun &was, const ColumnRun &now);
    void writeColumn(int x, const ColumnRun &was, const ColumnRun &now, QRgb background,
                     const QRect &inside);
    void drawColumns(const SpectrumModel &m, const Decimation &d, bool own,
                     const QColor &overlayColor, double yMinBand, double yMaxBand, int top,
                     int bottom);
    // rescaled: the Y range changed since the last drawing (no run is kept).
    bool drawInPlace(const SpectrumModel &m, QRgb background, const QRect &inside, bool rescaled);
    void drawRescaled(const SpectrumModel &m, QRgb background, const QRect &inside);
    QRect axisStrip(const PlotLayout &l) const;
    // The canvas font (Arial at the layout's size).
    const QFont &canvasFont(const PlotLayout &l);
    // A Y label's text laid out in the canvas font (canvasFont() settles
    // it): a new Y range mostly shows the texts of the last one again.
    struct LabelText {
        QStaticText text;
        int advance = 0;
        QRect bounds; // of the text drawn with its top left at (0, 0)
    };
    const LabelText &labelText(const QString &text);
    void computeXTicks(const SpectrumModel &m);
    void computeYTicks(const SpectrumModel &m);
    void drawGrid(const SpectrumModel &m, QPainter &p);
    void drawXAxes(const SpectrumModel &m, QPainter &p);
    void drawTexts(const SpectrumModel &m, QPainter &p);
    // ticks, labels: which of them are drawn (null: all).
    void drawYAxis(const SpectrumModel &m, QPainter &p, const std::vector<uint8_t> *ticks = nullptr,
                   const std::vector<uint8_t> *labels = nullptr);
    void DrawRealTime(const SpectrumModel &m, QPainter &p);
    void DrawMinMaxAvr(const SpectrumModel &m, QPainter &p);
    void DrawScale(const SpectrumModel &m, QPainter &p);
    void drawFunction(const SpectrumModel &m, QPainter &p);
    void drawRoiTexts(const SpectrumModel &m, QPainter &p);
    void drawPeakFit(const SpectrumModel &m, QPainter &p, const PeakFit &fit, int left, int right);
    void drawFrame(const SpectrumModel &m, QPainter &p);

    QImage Image;
    QFont CanvasFont;
    int CanvasFontHeight = 0;
    QHash<QString, LabelText> LabelTexts; // in CanvasFont, at most 512
    FrameInputs LastFrame; // what the picture outside the plot was drawn from
    bool HaveFrame = false;
    uint64_t PictureSignature = 0; // of everything the picture was drawn from (0: draw again)
    bool LastPassInPlace = false;
    bool LastPassRescaled = false;
    // The axis strip as it was before the Y axis was drawn over it (null:
    // not known, the next new Y range draws everything).
    QImage AxisBase;
    QRegion Damage;
    std::string DrawnTimeText;

    double PixelsPerChannel = 1, ValuePerPixel = 1, NuclideSearchWidth = 1;
    int TextCursorX = 0;
    int RangeBarLeft = 0, RangeBarRight = 0;
    QRect EnergyLabelBand;
    std::vector<std::pair<int, int>> ChannelTicks, EnergyTicks; // column, length
    std::vector<std::pair<int, int>> YTicks;                    // row, length
    std::vector<int> GridColumns, GridRows;
    std::vector<Label> ChannelLabels, EnergyLabels, YLabels;
    // The Y ticks and labels before the last computeYTicks, and the font
    // size the labels were measured in.
    std::vector<std::pair<int, int>> PreviousYTicks;
    std::vector<Label> PreviousYLabels;
    int YLabelsFontSize = 0;

    // What the plot's inside held after the last drawing, when it held only
    // the own spectrum's columns (OwnRuns: the rows written in each column)
    // and the time text (InsideTexts: the boxes of the texts on the plot);
    // then the next drawing can put back the background under just those
    // instead of over the whole inside.
    bool InsideSimple = false;
    std::vector<ColumnRun> OwnRuns;
    std::vector<ColumnRun> NewRuns; // a drawing's new runs (kept for their memory)
    // A drawing in place: the columns whose rows changed, with those rows.
    std::vector<std::pair<int, std::array<std::pair<int, int>, 2>>> Changed;
    std::vector<Column> OwnColumns; // what OwnRuns were made from
    std::vector<QRect> InsideTexts;
};

} // namespace display
