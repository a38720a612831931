#include "print/plot.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFontMetricsF>
#include <QPainter>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/cp1252.h"
#include "base/datetime.h"
#include "base/numtext.h"
#include "base/rounding.h"
#include "include/Qumaint32.h"
#include "include/qumalimits.h"
#include "platform/clock.h"
#include "platform/registry.h"
#include "platform/trace.h"
#include "print/ticks.h"
#include "ui/wincolor.h"

namespace prn {

namespace {

bool gridAtY = false;
bool gridAtChannels = false;

int nint(double v) { return base::roundToInt32(v); }

// How long a plot waits for the core library's channel data.
constexpr int kDataWaitMs = 5000;

// The core library's pointer, asked for again (with the host's events
// processed in between) until it comes or the wait ends.
const int32_t *waitForPointer(int32_t *(*get)(int32_t), int spec)
{
    QElapsedTimer timer;
    timer.start();
    for (;;) {
        if (const int32_t *p = get(spec))
            return p;
        if (timer.elapsed() > kDataWaitMs)
            return nullptr;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
}

// Values of the main program's spectrum-window settings: the overlay list,
// colour and scaling of a window or spectrum number.
class OverlaySettings {
public:
    OverlaySettings()
        : reg(platform::Registry::Hive::CurrentUser),
          key("Software\\Vandrel\\winQUMA32\\" + platform::installationSection())
    {
    }
    std::string text(int n, const char *suffix) const
    {
        return reg.readString(key, name(n, suffix)).value_or(std::string());
    }
    int integer(int n, const char *suffix, int fallback) const
    {
        const std::string value = name(n, suffix);
        if (auto d = reg.readDword(key, value))
            return static_cast<int>(*d);
        if (auto s = reg.readString(key, value)) {
            int32_t v = 0;
            if (base::parseInt32(*s, v))
                return v;
            if (*s == "True" || *s == "true")
                return 1;
            if (*s == "False" || *s == "false")
                return 0;
        }
        return fallback;
    }

private:
    static std::string name(int n, const char *suffix)
    {
        return "SpecForm\\Spec" + std::to_string(n) + suffix;
    }
    platform::Registry reg;
    std::string key;
};

// The overlay list "3,7," taken from its end: 7, then 3. Entries that are no
// spectrum number are left out.
std::vector<int> overlayNumbers(std::string list)
{
    std::vector<int> out;
    while (!list.empty() && out.size() < limits::kSpectra) {
        while (!list.empty() && list.back() == ',')
            list.pop_back();
        if (list.empty())
            break;
        const size_t comma = list.rfind(',');
        const std::string item = comma == std::string::npos ? list : list.substr(comma + 1);
        list.erase(comma == std::string::npos ? 0 : comma);
        int32_t n = 0;
        if (base::parseInt32(item, n) && limits::isSpectrum(n))
            out.push_back(n);
    }
    return out;
}

std::string coreText(void (*get)(int32_t, char *), int spec)
{
    char buffer[300] = {};
    get(spec, buffer);
    buffer[sizeof buffer - 1] = 0;
    return buffer;
}

class Plotter {
public:
    Plotter(const Canvas &canvas, const PlotRequest &request)
        : c(canvas), p(*canvas.painter), req(request)
    {
    }
    bool run();

private:
    void layout();
    void readMargins(bool defaultLast);
    double value(int mode, int64_t channel) const;
    void curve(int mode, unsigned colour, const int32_t *channels, int length);
    void functionPoints(double xs, double k);
    void xAxis();
    void yAxis();
    void texts(const std::vector<int> &overlays, const OverlaySettings &settings);
    void roiTexts();
    std::optional<double> labelPlace(double peakX, QSizeF size, double top, double gap,
                                     const std::vector<QRectF> &placed) const;
    void text(double x, double y, const QString &s);
    double textWidth(const QString &s) const
    {
        return QFontMetricsF(p.font(), p.device()).horizontalAdvance(s);
    }
    double textHeight() const { return QFontMetricsF(p.font(), p.device()).height(); }
    void tickLine(double x1, double y1, double x2, double y2);
    void gridLine(double x1, double y1, double x2, double y2);
    // Thousands are set apart by a blank, as the spectrum window writes
    // them: a comma would read as the decimal comma of German, French and
    // Italian ("1,000" for one).
    QString number(double v, int decimals) const
    {
        return QString::fromStdString(
            base::floatToStrF(v, base::FloatFormat::Number, 15, decimals));
    }

    const Canvas &c;
    QPainter &p;
    PlotRequest req;
    int spec = 1;
    int areaLeft = 0, areaTop = 0, AW = 0, AH = 0;
    int L = 0, R = 0, T = 0, B = 0, PW = 0, PH = 0, F = 1;
    int first = 0, last = 0;
    double ymin = 0, ymax = 0;
    bool autoRange = false;
    int yMode = 0;
    const int32_t *data = nullptr;
    int dataLength = 0;
    const int32_t *roi = nullptr;
    int roiLength = 0;
    double k = 1, step = 0;
    struct Point {
        double channel = 0, y = 0, error = 0;
    };
    std::vector<Point> points;
    double coeff[6] = {};
    // The highest row drawn in each column of the plot (relative to the
    // area's top; B where nothing was drawn): where the ROI texts must not go.
    std::vector<int> columnTop;
    QColor lastPen = Qt::black;
    QString xUnit, yUnit, title, comment;
};

void Plotter::readMargins(bool defaultLast)
{
    int32_t a = 0, b = 0;
    double lo = 0, hi = 0;
    GetWindowMargins(req.window, &a, &b, &lo, &hi);
    first = a;
    last = b;
    ymin = lo;
    ymax = hi;
    if (defaultLast && last == 0)
        last = GetSpectrumLength(0, spec);
}

void Plotter::layout()
{
    int width = req.width, height = req.height, left = req.left, top = req.top;
    if (height == 0) {
        height = (c.preview || c.landscape) ? 80 : 30;
        top = 5;
    }
    if (width == 0) {
        width = 80;
        left = 5;
    }
    AW = nint(c.pageWidth * 0.01 * width);
    AH = nint(c.pageHeight * 0.01 * height);
    areaTop = nint(c.pageHeight * 0.01 * top);
    areaLeft = nint(c.pageWidth * 0.01 * left);
    const int u = nint(0.05 * AW);
    L = nint(3.0 * u);
    const int v = 2 * nint(0.05 * AH) + 5;
    F = std::max(1, nint(v / 2.5));
    T = nint(1.5 * v);
    R = AW;
    B = AH - 2 * v + 5;
    PW = R - L - 1;
    PH = B - T - 1;
}

// Value of a channel: its count, or for the function modes 1 and -1 the
// window's function at the channel's energy.
double Plotter::value(int mode, int64_t channel) const
{
    if (std::abs(mode) == 1) {
        const double e = ChannelToEnergy(spec, static_cast<double>(channel));
        if (!(e > 0))
            return 0;
        double r = 0;
        if (mode == -1) {
            double x = 0, pow = 1;
            for (double k : coeff) {
                x += k / pow;
                pow *= e;
            }
            r = 1000.0 * std::pow(10.0, x);
        } else {
            double pow = 1;
            for (double k : coeff) {
                r += k * pow;
                pow *= e;
            }
        }
        return std::isfinite(r) ? r : 0;
    }
    if (channel < 0 || channel >= dataLength || !data)
        return 0;
    // A port may be counting into these words while its plot is printed:
    // each is read whole.
    return std::atomic_ref<int32_t>(const_cast<int32_t &>(data[channel]))
        .load(std::memory_order_relaxed);
}

double displayValue(int yMode, double v)
{
    if (yMode == 1)
        return v > 0 ? 100.0 * std::log10(v) : 0;
    if (yMode == 2)
        return v > 0 ? 100.0 * std::sqrt(v) : 0;
    return v;
}

void Plotter::curve(int mode, unsigned colour, const int32_t *channels, int length)
{
    data = channels;
    dataLength = length;
    yMode = GetYDisplay(req.window);
    step = R - L != 0 ? static_cast<double>(last - first) / (R - L) : 0;
    if (std::abs(mode) == 1)
        GetWindowFunctionCoeff(req.window, &coeff[0], &coeff[1], &coeff[2], &coeff[3], &coeff[4],
                               &coeff[5]);
    const bool function = std::abs(mode) == 1;

    if (autoRange) {
        ymin = value(mode, first);
        ymax = ymin + 3;
        for (int64_t ch = first; ch < last; ++ch) {
            const double v = value(mode, ch);
            ymax = std::max(ymax, v);
            ymin = std::min(ymin, v);
        }
    }
    points.assign(limits::kLastFunctionPoint, Point{});
    const double eFirst = ChannelToEnergy(spec, first), eLast = ChannelToEnergy(spec, last);
    for (int i = 0; i < limits::kLastFunctionPoint; ++i) {
        double x = 0, y = 0, rel = 0;
        GetWindowFunctionPoints(req.window, i, &x, &y, &rel);
        const double ch = EnergyToChannel(spec, x);
        if (ch != -1 && std::isfinite(ch) && std::isfinite(y) && std::isfinite(rel))
            points[i] = {ch, y, y * rel};
        if (autoRange && x >= eFirst && x <= eLast) {
            ymax = std::max(ymax, static_cast<double>(nint(points[i].y + points[i].error)));
            ymin = std::min(ymin, static_cast<double>(nint(points[i].y - points[i].error)));
        }
    }
    if (autoRange) {
        // The range was found in counts; the curve is drawn in display units.
        ymin = displayValue(yMode, ymin);
        ymax = displayValue(yMode, ymax);
        ymax = ymax <= 2e8 ? nint(1.05 * ymax) : 2e8;
    }
    const double perPixel = (ymax - ymin) / (B - T);
    k = perPixel != 0 && std::isfinite(perPixel) ? 1.0 / perPixel : 1;

    QPen pen(Qt::black);
    pen.setWidth(1);
    for (int j = 0; j <= PW; ++j) {
        const int64_t c0 = first + base::truncToInt64(j * step);
        const int64_t c1 = first + base::truncToInt64((j + 1) * step);
        if (c1 < c0)
            continue;
        double largest = -INFINITY, smallest = INFINITY;
        unsigned roiColour = 0;
        bool filled = false;
        for (int64_t ch = c0; ch <= c1; ++ch) {
            const double v = value(mode, ch);
            largest = std::max(largest, v);
            smallest = std::min(smallest, v);
            if (!function && roi && ch >= 0 && ch < roiLength) {
                const auto word = static_cast<uint32_t>(roi[ch]);
                roiColour |= word & 0xFFFFFF;
                filled = filled || (word & 0x80000000u);
            }
        }
        largest = displayValue(yMode, largest);
        smallest = displayValue(yMode, smallest);
        lastPen = rgbColour(colour != 0 ? colour : roiColour);
        if (filled)
            smallest = 0;
        const double yTop = std::clamp(B - (largest - ymin) * k - 1, double(T), double(B - 1));
        const double yBottom = std::clamp(B - (smallest - ymin) * k, double(T), double(B - 1));
        pen.setColor(lastPen);
        p.setPen(pen);
        if (j < static_cast<int>(columnTop.size()))
            columnTop[j] = std::min(columnTop[j], nint(yTop));
        const int x = areaLeft + L + j;
        p.drawLine(x, areaTop + nint(yTop), x, areaTop + nint(yBottom + 1));
    }
    functionPoints(step != 0 ? 1.0 / step : 1, k);
}

void Plotter::functionPoints(double xs, double scale)
{
    const int l = F / 4;
    const QBrush previous = p.brush();
    p.setPen(QPen(lastPen, 1));
    p.setBrush(Qt::black);
    for (const Point &pt : points) {
        if (pt.channel == 0)
            continue;
        const double px = (pt.channel - first) * xs + L;
        const double py = B - scale * (pt.y - ymin);
        const double e = scale * pt.error;
        if (!(T < py - l && py + l < B && L < px - l && px + l < R))
            continue;
        const int ox = areaLeft, oy = areaTop;
        p.drawEllipse(QRect(QPoint(ox + nint(px - l), oy + nint(py - l)),
                            QPoint(ox + nint(px + l), oy + nint(py + l))));
        const double lowEnd = std::min(py + e, double(B)), highEnd = std::max(py - e, double(T));
        const int x = ox + nint(px);
        p.drawLine(x, oy + nint(lowEnd - 1), x, oy + nint(py + l - 2));
        p.drawLine(x, oy + nint(highEnd + 1), x, oy + nint(py - l + 1));
        const int capLeft = ox + nint(std::max(px - 2 * l, double(L)));
        const int capRight = ox + nint(std::min(px + 2 * l, double(R)));
        p.drawLine(capLeft, oy + nint(lowEnd), capRight, oy + nint(lowEnd));
        p.drawLine(capLeft, oy + nint(highEnd), capRight, oy + nint(highEnd));
    }
    p.setBrush(previous);
}

void Plotter::text(double x, double y, const QString &s)
{
    p.drawText(QPointF(x, y + QFontMetricsF(p.font(), p.device()).ascent()), s);
}

void Plotter::tickLine(double x1, double y1, double x2, double y2)
{
    p.drawLine(QPointF(x1, y1), QPointF(x2, y2));
}

void Plotter::gridLine(double x1, double y1, double x2, double y2)
{
    const QPen saved = p.pen();
    QPen dashed(Qt::gray);
    dashed.setStyle(Qt::DashLine);
    p.setPen(dashed);
    p.drawLine(QPointF(x1, y1), QPointF(x2, y2));
    p.setPen(saved);
}

void Plotter::xAxis()
{
    p.setPen(QPen(Qt::blue, 1));
    const int major = AH / 33, minor = AH / 66;
    const double ox = areaLeft + L, oy = areaTop;
    // Channels along the top edge.
    if (first < last) {
        const TickStep ts = tickStep(last - first);
        for (const Tick &t : ticks(first, last, ts)) {
            const double x = ox + (t.value - first) * PW / (last - first);
            tickLine(x, oy + T - 2 - (t.major ? major : minor), x, oy + T - 2);
            if (!t.major)
                continue;
            const QString label = number(t.value, 0);
            text(x - int(textWidth(label)) / 2, oy + T - major - textHeight() - 4, label);
            if (gridAtY && gridAtChannels)
                gridLine(x, oy + B, x, oy + T - 1);
        }
    }
    // Energies (or times) along the bottom edge.
    const double e0 = ChannelToEnergy(spec, first), e1 = ChannelToEnergy(spec, last);
    const double c0 = EnergyToChannel(spec, e0), c1 = EnergyToChannel(spec, e1);
    if (!(e0 < e1) || c1 == c0)
        return;
    const std::string unit = xUnit.toUpper().toStdString();
    const bool timeAxis = unit == "H" || unit == "D";
    for (const Tick &t : ticks(e0, e1, tickStep(e1 - e0))) {
        const double x = ox + (EnergyToChannel(spec, t.value) - c0) * PW / (c1 - c0);
        tickLine(x, oy + B + 2, x, oy + B + 2 + (t.major ? major : minor));
        if (!t.major)
            continue;
        QString label;
        if (timeAxis && unit == "H") {
            label = QString::fromStdString(base::timeToStr(t.value));
        } else if (timeAxis) {
            label = QString::fromStdString(base::dateToStr(t.value));
            label.remove(6, 2); // "dd.mm.yyyy" becomes "dd.mm.yy"
        } else {
            label = number(t.value, 2);
        }
        text(x - int(textWidth(label)) / 2, oy + B + major + 4, label);
        if (gridAtY && !gridAtChannels)
            gridLine(x, oy + B, x, oy + T - 1);
    }
}

void Plotter::yAxis()
{
    p.setPen(QPen(Qt::blue, 1));
    const int major = AW / 44, minor = AW / 77;
    const double ox = areaLeft, oy = areaTop;
    const double tickEnd = ox + L - 2;
    const double labelRight = ox + L - major - 6;
    auto tick = [&](double pos, double length) {
        tickLine(tickEnd - length, oy + B - pos, tickEnd, oy + B - pos);
    };
    auto label = [&](double pos, const QString &s) {
        text(labelRight - textWidth(s), oy + B - pos - textHeight() / 2, s);
    };
    auto grid = [&](double pos) {
        // Grid lines on the frame's own edges are left out.
        if (gridAtY && nint(pos) > 0 && nint(pos) < PH)
            gridLine(ox + L, oy + B - pos, ox + R, oy + B - pos);
    };
    if (!(ymin < ymax))
        return;
    if (yMode == 1) {
        const double a = ymin / 100, b = ymax / 100;
        if (b - a > 60)
            return;
        const double d = PH / (b - a);
        const int span = static_cast<int>(std::trunc(b) - std::trunc(a));
        const double range = ymax - ymin;
        const int decimals = range >= 100 ? 0 : range >= 10 ? 1 : 2;
        const double lo = std::pow(10.0, a), hi = std::pow(10.0, b);
        bool labelled = false;
        for (int e = static_cast<int>(std::trunc(a)); e <= static_cast<int>(std::trunc(b)); ++e) {
            for (int i = 1; i <= 9; ++i) {
                const double t = std::pow(10.0, e) * i;
                if (t < lo || t > hi)
                    continue;
                const double pos = (std::log10(t) - a) * d;
                if (i == 1) {
                    tick(pos, major);
                    label(pos, number(t, decimals));
                    labelled = true;
                    grid(pos);
                    continue;
                }
                tick(pos, i == 5 ? minor : minor / 2.0);
                if (span < (i == 5 ? 6 : 4))
                    grid(pos);
                if (span < 2 && !labelled) {
                    label(pos, number(t, decimals));
                    labelled = true;
                }
            }
        }
        return;
    }
    double a = ymin, b = ymax;
    if (yMode == 2) {
        a = (ymin / 100) * (ymin / 100);
        b = (ymax / 100) * (ymax / 100);
        if (!(a < b))
            return;
    }
    for (const Tick &t : ticks(a, b, tickStep(b - a))) {
        const double pos = yMode == 2 ? (std::sqrt(std::max(t.value, 0.0)) - std::sqrt(a)) * PH /
                                            (std::sqrt(b) - std::sqrt(a))
                                      : (t.value - a) * PH / (b - a);
        tick(pos, t.major ? major : minor);
        if (t.major) {
            label(pos, number(t.value, 0));
            grid(pos);
        }
    }
}

void Plotter::texts(const std::vector<int> &overlays, const OverlaySettings &settings)
{
    const double x0 = nint(areaLeft + 0.01 * AW);
    const double bottomTop = nint(areaTop + AH - 1.3 * F);
    p.setPen(Qt::blue);
    text(areaLeft + AW - textWidth(xUnit), bottomTop, xUnit);
    text(areaLeft, areaTop + T - AH / 33 - textHeight() - 4, yUnit);
    QString line = title;
    if (req.dateFlag) {
        const double now = platform::clock().now();
        line += QString(7, ' ') + QString::fromStdString(base::dateToStr(now)) + QString(3, ' ') +
                QString::fromStdString(base::timeToStr(now));
    }
    if (!req.titleEnd.isEmpty())
        line += QString(7, ' ') + req.titleEnd;
    text(x0, nint(areaTop + 0.1 * F), line);
    const QFont axisFont = p.font();
    setFontHeight(p, p.font().family(), nint(1.3 * F));
    p.setPen(Qt::black);
    text(x0, bottomTop, comment);
    p.setFont(axisFont);

    if (c.preview || overlays.empty())
        return;
    std::map<int, QString> entries;
    const int ownLength = GetSpectrumLength(0, spec);
    for (int n : overlays) {
        if (GetSpectrumLength(0, n) != ownLength)
            continue;
        std::string name = coreText(GetSpectrumName, n);
        if (name.empty())
            name = "   ";
        const std::string entry = std::to_string(n) + ": " + name;
        platform::SendDebugMessage("inserting: " + entry);
        entries[n] = base::fromCp1252(entry);
    }
    entries[req.window] = title;
    double y = nint(bottomTop + 1.3 * F);
    for (const auto &[n, entry] : entries) {
        if (!limits::isSpectrum(n))
            continue;
        y += nint(1.1 * F);
        const QColor colour = n == req.window ? QColor(Qt::black)
                                              : rgbColour(settings.integer(n, "OverlayColor", 255));
        p.setPen(QPen(colour, std::max(1, nint(F / 2.0))));
        p.drawLine(QPointF(x0, y), QPointF(x0 + F, y));
        p.setPen(Qt::blue);
        text(nint(areaLeft + 0.01 * AW + F + 1.3 * F), nint(y - F / 2.0), entry);
    }
}

// The texts of the spectrum's ROIs (the names the integration gave their
// peaks) as the spectrum window shows them: upwards in blue, starting just
// below the plot's top edge, over the ROI's peak (the fitted centroid, else
// the ROI's middle). A text that would run into the curve there (a peak that
// reaches up into it) moves sideways to the nearest place beside the peak
// where the curve stays below it, and never onto a text placed before; a
// text with no such place near its peak, or too near the plot's sides, is
// left out.
void Plotter::roiTexts()
{
    if (!(step > 0))
        return;
    const int maxRoi = std::min(GetMaxROI(), 128);
    p.setPen(Qt::blue);
    const QFontMetricsF fm(p.font(), p.device());
    const double thickness = fm.height();
    // Between a text and the curve or another text.
    const double gap = std::max(2.0, thickness / 4);
    std::vector<QRectF> placed;
    for (int r = 0; r <= maxRoi; ++r) {
        int32_t left = 0, right = 0, colour = 0;
        GetRoiInfo(spec, r, &left, &right, &colour);
        if (left == right)
            continue;
        if (left > right)
            std::swap(left, right);
        char buffer[300] = {};
        GetROIText(spec, r, buffer);
        buffer[sizeof buffer - 1] = 0;
        const QString label = base::fromCp1252(buffer);
        if (label.isEmpty())
            continue;
        int32_t kind = 0;
        double height = 0, centroid = 0, sigma = 0, a = 0, b = 0, d = 0;
        GetRoiGaussParameter(spec, r, &kind, &height, &centroid, &sigma, &a, &b, &d);
        const double at =
            height > 0 && centroid >= left && centroid <= right ? centroid : (left + right) / 2.0;
        const double peakX = L + (at - first) / step;
        const double top = T + F / 4.0;
        const double length = fm.horizontalAdvance(label);
        if (!(peakX - thickness / 2 > L && peakX + thickness / 2 < R))
            continue;
        const std::optional<double> x = labelPlace(peakX, QSizeF(thickness, length), top, gap,
                                                   placed);
        if (!x)
            continue;
        placed.push_back(QRectF(*x - thickness / 2, top, thickness, length));
        p.save();
        p.translate(areaLeft + *x - thickness / 2 + fm.ascent(), areaTop + top + length);
        p.rotate(-90);
        p.drawText(QPointF(0, 0), label);
        p.restore();
    }
}

// The middle of an upright text of the given size (thickness across, length
// down from top) nearest to peakX whose box, widened by gap, lies between
// the plot's sides, above the curve drawn in every column it covers, and
// clear of the boxes placed before; searched no farther from the peak than
// a few text thicknesses, so that the text still names its peak.
std::optional<double> Plotter::labelPlace(double peakX, QSizeF size, double top, double gap,
                                          const std::vector<QRectF> &placed) const
{
    const double half = size.width() / 2;
    const double bottom = top + size.height();
    const auto fits = [&](double x) {
        if (!(x - half > L && x + half < R))
            return false;
        const int from = std::max(0, static_cast<int>(std::floor(x - half - gap)) - L);
        const int to = std::min(static_cast<int>(columnTop.size()) - 1,
                                static_cast<int>(std::ceil(x + half + gap)) - L);
        for (int j = from; j <= to; ++j)
            if (columnTop[j] < bottom + gap)
                return false;
        const QRectF box(x - half - gap, top, size.width() + 2 * gap, size.height() + gap);
        for (const QRectF &other : placed)
            if (box.intersects(other))
                return false;
        return true;
    };
    const int reach = static_cast<int>(std::ceil(4 * size.width()));
    for (int d = 0; d <= reach; ++d) {
        if (fits(peakX + d))
            return peakX + d;
        if (d > 0 && fits(peakX - d))
            return peakX - d;
    }
    return std::nullopt;
}

bool Plotter::run()
{
    const QFont savedFont = p.font();
    const QPen savedPen = p.pen();
    const QBrush savedBrush = p.brush();
    spec = GetWindowSpectrumNumber(req.window);
    readMargins(true);
    const int32_t *own = waitForPointer(GetSpectrumAddress, spec);
    roi = own ? waitForPointer(GetROISpectrumAddress, spec) : nullptr;
    if (!own || !roi) {
        platform::SendDebugMessage("Qumaprn32: no spectrum data for window " +
                                   std::to_string(req.window));
        return false;
    }
    const int ownLength = std::max(0, GetSpectrumLength(0, spec));
    roiLength = ownLength;
    autoRange = ymax == 0;
    layout();
    columnTop.assign(std::max(0, PW + 1), B);

    p.setPen(QPen(Qt::black, std::max(1, nint(0.0018 * c.pageWidth))));
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRect(QPoint(areaLeft + L - 1, areaTop + T - 1),
                     QPoint(areaLeft + R + 1, areaTop + B + 2)));

    const int flag = GetWindowFunctionFlag(req.window);
    auto drawCurves = [&](unsigned colour, const int32_t *channels, int length) {
        if (flag == 0 || flag == 2 || flag == -2)
            curve(0, colour, channels, length);
        if (flag != 0)
            curve(flag, colour, channels, length);
    };
    drawCurves(0, own, ownLength);

    const OverlaySettings settings;
    const std::vector<int> overlays = overlayNumbers(settings.text(req.window, "OverlayedSpectra"));
    const bool equalScale = settings.integer(req.window, "EqualScale", 0) != 0;
    for (int n : overlays) {
        const int32_t *channels = waitForPointer(GetSpectrumAddress, n);
        if (!channels)
            continue;
        if (!equalScale) {
            int32_t a = 0, b = 0;
            GetWindowMargins(n, &a, &b, &ymin, &ymax);
        }
        const unsigned colour = static_cast<unsigned>(settings.integer(n, "OverlayColor", 255));
        drawCurves(colour, channels, std::max(0, GetSpectrumLength(0, n)));
    }

    readMargins(false);
    comment = base::fromCp1252(coreText(GetSpectrumComment, spec));
    xUnit = base::fromCp1252(coreText(GetXUnit, spec));
    yUnit = base::fromCp1252(coreText(GetYUnit, spec));
    title = base::fromCp1252(coreText(GetSpectrumName, spec)).toUpper();

    setFontHeight(p, "Arial", F);
    // The step of the window's own spectrum (the overlays drawn after it
    // share its channels).
    step = R - L != 0 ? static_cast<double>(last - first) / (R - L) : 0;
    roiTexts();
    xAxis();
    yAxis();
    texts(overlays, settings);
    p.setFont(savedFont);
    p.setPen(savedPen);
    p.setBrush(savedBrush);
    return true;
}

} // namespace

QColor rgbColour(unsigned value) { return ui::winColor(value); }

void applyGridMode(int mode)
{
    switch (mode) {
    case 0:
        gridAtY = gridAtChannels = false;
        break;
    case 1:
        gridAtY = gridAtChannels = true;
        break;
    case 2:
        gridAtY = true;
        gridAtChannels = false;
        break;
    default:
        break;
    }
}

bool drawPlot(const Canvas &canvas, const PlotRequest &request)
{
    if (!canvas.painter || !limits::isSpectrumWindow(request.window))
        return false;
    return Plotter(canvas, request).run();
}

} // namespace prn
