#include "app/display/roipreview.h"

#include <QPainter>
#include <algorithm>
#include <cmath>

#include "base/rounding.h"

namespace display {

namespace {
int round32(double v) { return base::roundToInt32(v); }
} // namespace

std::vector<double> previewValues(const int32_t *counts, int length)
{
    std::vector<double> v(static_cast<size_t>(std::max(length, 0)) + 1, 0.0);
    if (!counts)
        return v;
    for (int i = 0; i < length; ++i)
        v[i] = counts[i] >= 1 ? std::log10(static_cast<double>(counts[i])) : 0.0;
    return v;
}

QColor mixColours(const QColor &a, const QColor &b)
{
    const double h1 = std::max(0.0, double(a.hslHueF())), h2 = std::max(0.0, double(b.hslHueF()));
    const double hue = base::roundHalfEven((360 * h1 + 360 * h2) / 2) / 360.0;
    return QColor::fromHslF(static_cast<float>(std::fmod(hue, 1.0)), 1.0f, 0.5f);
}

std::vector<QColor> roiColumns(int width, int length, std::span<const PreviewRoi> rois)
{
    std::vector<QColor> columns(static_cast<size_t>(std::max(width, 0)) + 1);
    if (width <= 0 || length <= 0)
        return columns;
    const double p = static_cast<double>(width) / length;
    for (const PreviewRoi &r : rois) {
        if (r.left >= r.right)
            continue;
        const int from = std::clamp(round32(r.left * p), 0, width),
                  to = std::clamp(round32(r.right * p), 0, width);
        for (int x = from; x <= to; ++x)
            columns[x] = columns[x].isValid() ? mixColours(columns[x], r.colour) : r.colour;
    }
    return columns;
}

void drawPreview(QImage &image, std::span<const double> values, std::span<const QColor> columns)
{
    image.fill(Qt::white);
    const int W = image.width(), H = image.height();
    if (values.empty() || W <= 0 || H <= 0)
        return;
    const int N = static_cast<int>(values.size()) - 1;
    const double max = *std::max_element(values.begin(), values.end());
    const double s = static_cast<double>(N) / W;
    const double v = max * 1.05 / H;
    if (v == 0)
        return;
    std::vector<int> yLo(W), yHi(W);
    for (int x = 0; x < W; ++x) {
        const int first = std::clamp(round32(x * s), 0, N);
        double lo = values[first], hi = values[first];
        const int steps = round32(s - 1);
        for (int k = 0; k <= steps; ++k) {
            const int i = round32(x * s + k);
            if (i >= 0 && i <= N) {
                lo = std::min(lo, values[i]);
                hi = std::max(hi, values[i]);
            }
        }
        yLo[x] = round32(H - lo / v);
        yHi[x] = round32(H - hi / v);
    }
    QPainter p(&image);
    p.setPen(QColor(0x80, 0x80, 0x80));
    QPoint pen(0, H);
    for (int x = 0; x < W; ++x) {
        if (x < static_cast<int>(columns.size()) && columns[x].isValid()) {
            p.setPen(columns[x]);
            p.drawLine(x, 1, x, H - 2);
        }
        p.setPen(Qt::black);
        if (x > 0) {
            yLo[x] = std::min(yLo[x], yHi[x - 1]);
            yHi[x] = std::max(yHi[x], yLo[x - 1]);
        }
        if (yHi[x] == yLo[x])
            yHi[x] = yLo[x] + 1;
        p.drawLine(x, yLo[x], x, yHi[x]);
        pen = QPoint(x, yHi[x]);
    }
    p.setPen(QColor(0x80, 0x80, 0x80));
    p.drawLine(pen, QPoint(W - 1, H));
}

} // namespace display
