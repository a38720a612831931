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
// only the plot's inside is drawn; and while the inside holds only the own
// spectrum's columns and the status texts, only the columns that changed
// (and those under a text) are written again.
#include <QImage>
#include <QRect>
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

    const QImage &image() const { return Image; }
    // The last drawing cleared only what the previous one had put inside the
    // plot (the spectrum's columns and texts), not the whole inside.
    bool lastPassInPlace() const { return LastPassInPlace; }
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
    };
    // The rows a column of the own spectrum covers inside the plot.
    struct ColumnRun {
        int y0 = 0, y1 = -1; // rows written
        QRgb colour = 0;
        bool operator==(const ColumnRun &) const = default;
    };

    std::string frameKey(const SpectrumModel &m) const;
    uint64_t signature(const SpectrumModel &m, const std::string &key) const;
    void drawColumns(const SpectrumModel &m, const Decimation &d, bool own,
                     const QColor &overlayColor, double yMinBand, double yMaxBand, int top,
                     int bottom);
    void computeXTicks(const SpectrumModel &m);
    void computeYTicks(const SpectrumModel &m);
    void drawGrid(const SpectrumModel &m, QPainter &p);
    void drawXAxes(const SpectrumModel &m, QPainter &p);
    void drawTexts(const SpectrumModel &m, QPainter &p);
    void drawYAxis(const SpectrumModel &m, QPainter &p);
    void DrawRealTime(const SpectrumModel &m, QPainter &p);
    void DrawMinMaxAvr(const SpectrumModel &m, QPainter &p);
    void DrawScale(const SpectrumModel &m, QPainter &p);
    void drawFunction(const SpectrumModel &m, QPainter &p);
    void drawRoiTexts(const SpectrumModel &m, QPainter &p);
    void drawPeakFit(const SpectrumModel &m, QPainter &p, const PeakFit &fit, int left, int right);
    void drawFrame(const SpectrumModel &m, QPainter &p);

    QImage Image;
    std::string FrameKey;          // what the picture outside the plot was drawn from
    uint64_t PictureSignature = 0; // of everything the picture was drawn from (0: draw again)
    bool LastPassInPlace = false;

    double PixelsPerChannel = 1, ValuePerPixel = 1, NuclideSearchWidth = 1;
    int TextCursorX = 0;
    int RangeBarLeft = 0, RangeBarRight = 0;
    QRect EnergyLabelBand;
    std::vector<std::pair<int, int>> ChannelTicks, EnergyTicks; // column, length
    std::vector<std::pair<int, int>> YTicks;                    // row, length
    std::vector<int> GridColumns, GridRows;
    std::vector<Label> ChannelLabels, EnergyLabels, YLabels;

    // What the plot's inside held after the last drawing, when it held only
    // the own spectrum's columns (OwnRuns: the rows written in each column)
    // and texts (InsideTexts: their boxes); then the next drawing can put
    // back the background under just those instead of over the whole inside.
    bool InsideSimple = false;
    std::vector<ColumnRun> OwnRuns;
    std::vector<QRect> InsideTexts;
    // While a drawing in place runs: the previous columns and those whose
    // pixels were cleared under the previous texts.
    const std::vector<ColumnRun> *PreviousRuns = nullptr;
    const std::vector<uint8_t> *ClearedColumns = nullptr;
    QRect InPlaceInside;
    QRgb InPlaceBackground = 0;
};

} // namespace display
