#pragma once
// The plot of one spectrum window: frame, curve with ROI colours, overlays,
// function curve and points, channel and energy (or time) axes, y axis in
// the window's display mode, unit texts, title, comment and overlay legend.
// Everything it draws comes from the core library for the window number.
#include "print/printer.h"

namespace prn {

struct PlotRequest {
    int window = 1;
    // Place of the plot in % of the page; 0 gives the default area.
    int width = 0;
    int height = 0;
    int left = 0;
    int top = 0;
    // The current date and time follow the title.
    bool dateFlag = false;
    // Ends the title line (after the date), such as the page's number.
    QString titleEnd;
};

// Sets the module's grid flags from a grid mode (0 none, 1 channels,
// 2 energies; other values keep the flags).
void applyGridMode(int mode);

// Draws the plot on the canvas. False when the spectrum's data did not
// become available (nothing is drawn then).
bool drawPlot(const Canvas &canvas, const PlotRequest &request);

// Colour of a Windows colour value (red in the low byte, or a system colour).
QColor rgbColour(unsigned value);

} // namespace prn
