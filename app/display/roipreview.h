#pragma once
// The preview strip of the ROI table editor, free of widgets: the spectrum's
// channels as decimal logarithms drawn as joined vertical lines, and the
// ROIs as coloured pixel columns behind them, overlapping ROIs in the mixed
// colour of the two.
#include <QColor>
#include <QImage>
#include <cstdint>
#include <span>
#include <vector>

namespace display {

// log10 of each count of at least 1, else 0, and one extra 0 at the end
// (length + 1 values). Empty counts (no data) give zeros.
std::vector<double> previewValues(const int32_t *counts, int length);

// The mixed colour of two ROIs: the mean of their hues in whole degrees
// (taken without wrapping at 360), at full saturation and half lightness.
// Red (0) over blue (240) gives 120.
QColor mixColours(const QColor &a, const QColor &b);

struct PreviewRoi {
    int left = 0, right = 0;
    QColor colour;
};

// Colour of each pixel column 0..width (invalid where no ROI covers it): a
// row covers the columns round(left x p) .. round(right x p) with p = width /
// length; rows with left >= right cover nothing.
std::vector<QColor> roiColumns(int width, int length, std::span<const PreviewRoi> rois);

// Draws the strip into the image: white, the ROI columns as one-pixel bands,
// then the spectrum in black between the lowest and highest value of each
// column's channels (neighbouring columns joined), grey at both ends. A
// spectrum without a count of 1 or more leaves the image white.
void drawPreview(QImage &image, std::span<const double> values, std::span<const QColor> columns);

} // namespace display
