#pragma once
// The display model of a spectrum window: everything one drawing of its
// picture is made from. The window's refresh pass fills it from the core
// (window and spectrum records, ROIs and fits, calibration, window function)
// and from its layout step; SpectrumRenderer draws it without the window or
// the core, so a model can be drawn and probed on its own.
#include <QColor>
#include <QSize>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/display/plotmath.h"
#include "ui/wincolor.h"

namespace display {

// The model's colours are Windows colour values (0x00BBGGRR, or a system
// colour): as a colour and as a pixel value of the picture.
inline QColor winColour(uint32_t c) { return ui::winColor(c); }
inline QRgb winRgb(uint32_t c)
{
    return ui::isSystemColour(c) ? ui::winColor(c).rgb()
                                 : qRgb(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
}

// Where the plot and the survey band lie in the client area, the tick
// lengths and the canvas font (the layout step's results).
struct PlotLayout {
    int PlotLeft = 0, PlotRight = 1, PlotTop = 0, PlotBottom = 1, PlotWidth = 1, PlotHeight = 1;
    int SurveyTop = 0, SurveyBottom = 0, SurveyHeight = 0;
    int MajorTickX = 1, MinorTickX = 1, MajorTickY = 1, MinorTickY = 1;
    int CanvasFontSize = 8, MarkerRadius = 3;
    bool operator==(const PlotLayout &) const = default;
};

// An ROI as the plot shows it: its bounds, its text and its last fit.
struct RoiDraw {
    int32_t left = 0, right = 0;
    std::string text;     // CP1252
    bool withFit = false; // a fit model is chosen in the fit library
    PeakFit fit;
};

// A spectrum drawn over the window's own, on its own Y range (lo .. hi in
// display units) and in its overlay colour.
struct OverlayColumns {
    Decimation columns;
    double lo = 0, hi = 0;
    QColor colour;
};

// A point of the window function: its channel, value and value x relative
// error (the half length of its error bar).
struct FunctionPoint {
    double channel = 0, value = 0, error = 0;
};

struct SpectrumModel {
    QSize size;         // of the picture: the window's client area
    int BGColor = 0;    // background, a Windows RGB value
    QColor SeriesColor; // black, or white on a black background
    PlotLayout layout;
    bool ScrollBars = true; // the range bars take their room
    bool ShowSurvey = false;
    int MeterWidth = 0;         // of the meter panel at the left while it is shown
    int YUnitTop = 0;           // the Y unit text's top (below the acquisition-state panel)
    int NuclideLabelHeight = 0; // vertical ROI texts start below the nuclide label

    // View and scales.
    int SpectrumLength = 0;
    int FirstChannel = 0, LastChannel = 0;
    double YMin = 0, YMax = 10; // display units
    int YDisplayMode = YLinear;
    bool GridOn = false, GridOnChannels = true;
    int FunctionFlag = 0;
    double ChannelsPerColumn = 1; // of the view
    // The energy calibration (cubic, quadratic, linear, offset) and the
    // conversions of the X axis; no energy axis with FunctionFlag +-3.
    double Calibration[4] = {};
    std::function<double(double)> channelToEnergy, energyToChannel;

    // Columns: the own spectrum, overlays (drawn under it) and the survey band.
    bool haveOwn = false;
    Decimation own;
    std::vector<OverlayColumns> overlays;
    bool haveSurvey = false;
    Decimation survey;
    double SurveyYMin = 0, SurveyYMax = 10;

    // The window function's curve per column (display units) and its points.
    std::vector<double> FunctionColumn;
    std::vector<FunctionPoint> points;

    // ROIs with texts and fits, over the own spectrum's channels.
    std::vector<RoiDraw> rois;
    ChannelSnapshot data;

    // Texts (CP1252): the unit texts, the comment line, the status texts on
    // the plot (real and live time; minimum, maximum and average).
    std::string XUnit, YUnit, Comment;
    std::string timeText;
    bool ShowMinMaxAvr = false;
    std::string minMaxText;
    double AvrValue = 0; // counts: the dashed average line
};

} // namespace display
