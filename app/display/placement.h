#pragma once
// Where a spectrum window of a window number stands in the main window's
// area: the core keeps left, top, width and height in percent of the area's
// client size, the height less the main window's panels. The 2-D window and
// the 3-D view use this one rule, so a window keeps its place when the
// operator switches between them.
#include <QRect>
#include <QSize>

namespace display {

struct PlacementPercent {
    double x = 0, y = 0, w = 0, h = 0;
};

// Bounds for percentages: left and top rounded, width and height truncated.
// Empty when the area is empty or a width or height percentage is 0.
QRect placementRect(QSize area, int panelsHeight, const PlacementPercent &p);

// Percentages of bounds; a window hanging out to the left (top) with more
// than 101 % in all is given only the excess over 101 % less width (height).
PlacementPercent placementPercent(QSize area, int panelsHeight, const QRect &bounds);

// Bounds moved into the area as far as they reach past its right or bottom
// edge (or lie left of or above it), their size kept: a window coming back
// to a kept place that the area no longer holds whole (kept on a larger
// main window, or where the area put it when it first opened) would show
// its plot cut and its read-out row missing. Bounds larger than the area
// start at its left (top) edge.
QRect insideArea(const QRect &bounds, QSize area);

} // namespace display
