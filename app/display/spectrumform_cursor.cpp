// TSpectrumForm's cursor, markers and ROI commands, the range rules of the
// range buttons and keys, the read-outs and the hint, and the mouse.
#include "app/display/spectrumform.h"
#include "include/qumalimits.h"
#include "ui/framepanel.h"

#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QToolTip>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <optional>

#include "app/display/displayhost.h"
#include "app/display/fitlibrary.h"
#include "app/display/nuclidelookup.h"
#include "base/cp1252.h"
#include "base/datetime.h"
#include "base/numtext.h"
#include "base/rounding.h"
#include "base/shortstring.h"
#include "base/strings.h"
#include "include/Qumaint32.h"

namespace display {

namespace {

int trunc32(double v) { return base::clampToInt32(v); }
int round32(double v) { return base::roundToInt32(v); }

} // namespace

// ---------------------------------------------------------------------------
// Read-outs and the cursor painted over the picture

// Read-outs of the cursor channel (widgets over the picture).
void TSpectrumForm::updateReadouts()
{
    int x = trunc32((CursorChannel - FirstChannel) * pixelsPerChannel() + PlotLeft);
    if (x == PlotLeft)
        x = PlotLeft + 1;
    if (x == PlotRight - 2)
        x = PlotRight - 3;
    CursorMark = 0;
    QColor font = SeriesColor;
    if (x > PlotLeft && x < PlotRight - 1 && std::abs(FunctionFlag) != 3) {
        const int i = x - PlotLeft;
        if (i >= 0 && i < static_cast<int>(OwnColumns.columns.size()))
            CursorMark = OwnColumns.columns[i].marks;
        font = winColour(CursorMark & 0xFFFFFF);
    }
    if (!Closing) {
        const int c = std::min(trunc32(CursorChannel), kMaxChannel);
        QString caption;
        double value = 0;
        bool function = false;
        if (YCursorMode == 1) {
            caption = langText(45).remove('&') + ": ";
            value = static_cast<double>(
                GrosSingle(0, SpectrumNumber, static_cast<int32_t>(CursorMark)));
        } else if (YCursorMode == 2) {
            caption = langText(126).remove('&') + ": ";
            value = NetLiveCPS(0, SpectrumNumber, static_cast<int32_t>(CursorMark), 0) / 1000.0;
        } else {
            caption = YUnit.empty() ? QString("Y:") : "Y(" + base::fromCp1252(YUnit) + "): ";
            const int f = std::abs(FunctionFlag);
            if (f == 1 || f == 3) {
                value = functionValue(c);
                function = true;
            } else if (c >= 0 && c < SpectrumLength) {
                value = GetSubSpectraChannel(0, SpectrumNumber, c, SubSpectrumNumber);
            }
        }
        const QString valueText = function
                                      ? QString::fromStdString(base::safeFormat("%.2f", {value}))
                                      : QString::number(base::roundHalfEven(value));
        if (!(EditMode && CursorChannel == LastShownCursor) && YValueEdit->text() != valueText)
            YValueEdit->setText(valueText);
        if (YValueEdit->palette().color(QPalette::Text) != font) {
            QPalette pal = YValueEdit->palette();
            pal.setColor(QPalette::Text, font);
            YValueEdit->setPalette(pal);
        }
        LastShownCursor = CursorChannel;
        if (TextWindowMode == 2 && GpsSpec1 != 0 && GpsSpec2 != 0 && c >= 0) {
            const double lat = GetSubSpectraChannel(0, GpsSpec1, c, 0) / 100.0;
            const double lon = GetSubSpectraChannel(0, GpsSpec2, c, 0) / 100.0;
            unsigned char gps[256] = {};
            GetGPSText(gps, lat, lon, ' ', ' ');
            const QString t = base::fromCp1252(base::getShortString(gps) + GpsRest);
            if (TextWindow->text() != t)
                TextWindow->setText(t);
        }
        const QString xText = readoutText();
        if (XLabel->text() != xText || YLabel->text() != caption) {
            XLabel->setText(xText);
            YLabel->setText(caption);
            XLabel->adjustSize();
            YLabel->move(XLabel->x() + XLabel->width() + 10, 5);
            YLabel->adjustSize();
            YValueEdit->move(YLabel->x() + YLabel->width() + 1, 2);
        }
    }
    updateNuclideLabel(x);
}

QString TSpectrumForm::readoutText() const
{
    if (LabelChannel || XUnit.empty())
        return "X(Ch):" + QString::number(trunc32(CursorChannel));
    const double e = ChannelToEnergy(SpectrumNumber, CursorChannel);
    const std::string unit = base::upper(XUnit);
    if (unit == "H" || unit == "D") {
        if (XLabelAsDate)
            return "X(D):" + QString::fromStdString(base::formatDateTime("dd.mm.yyyy", e));
        return "X(H):" + QString::fromStdString(base::formatDateTime("hh:nn:ss", e));
    }
    return "X(" + base::fromCp1252(XUnit) +
           "):" + QString::fromStdString(base::floatToStrF(e, base::FloatFormat::Fixed, 10, 1));
}

void TSpectrumForm::updateNuclideLabel(int cursorX)
{
    if (NuclideLabelHeldAt && *NuclideLabelHeldAt != CursorChannel)
        NuclideLabelHeldAt.reset();
    if (NuclideLabelHeldAt || !Nuclides->isOpen() || base::upper(XUnit) != "KEV") {
        NuclideBevel->hide();
        return;
    }
    const double e = ChannelToEnergy(SpectrumNumber, CursorChannel);
    std::optional<std::string> name;
    if (e > Renderer.nuclideSearchWidth() && cursorX > PlotLeft)
        name = Nuclides->nuclideAt(e, Renderer.nuclideSearchWidth());
    if (!name) {
        NuclideBevel->hide();
        return;
    }
    NuclideBevel->setText(QString::fromStdString(*name));
    NuclideBevel->adjustSize();
    int left = cursorX + 5;
    if (left + NuclideBevel->width() >= PlotRight)
        left = cursorX - 5 - NuclideBevel->width();
    NuclideBevel->move(left, PlotTop + 1);
    NuclideBevel->setVisible(left + NuclideBevel->width() < PlotRight);
}

int TSpectrumForm::channelColumn(double channel) const
{
    return trunc32((channel - FirstChannel) * pixelsPerChannel() + PlotLeft);
}

// What is painted over the picture, as the window stands now.
TSpectrumForm::Overlay TSpectrumForm::overlayNow() const
{
    return {CursorChannel,      Marker0,         Marker1, double(FirstChannel),
            pixelsPerChannel(), double(CtrlDown)};
}

// The columns of the lines painted over the picture: the two markers
// (strictly inside the plot) and the cursor (right of the plot's left edge,
// at most 4 pixels left of its right edge); -1 where a line is not drawn.
std::array<int, 3> TSpectrumForm::overlayColumns(const Overlay &o) const
{
    std::array<int, 3> columns{-1, -1, -1};
    const double first = o[3], ppc = o[4];
    for (int k = 0; k < 2; ++k) {
        const double m = o[1 + k];
        if (!(m > 0))
            continue;
        const int col = round32((m - std::trunc(first)) * ppc + PlotLeft);
        if (col > PlotLeft && col < PlotRight)
            columns[k] = col;
    }
    int x = trunc32((o[0] - first) * ppc + PlotLeft);
    if (x == PlotLeft)
        x = PlotLeft + 1;
    x = std::min(x, PlotRight - 4);
    if (x > PlotLeft)
        columns[2] = x;
    return columns;
}

QRegion TSpectrumForm::overlayRegion(const Overlay &o) const
{
    QRegion region;
    for (int col : overlayColumns(o))
        if (col >= 0)
            region += QRect(col, PlotTop, 1, PlotBottom - PlotTop + 1);
    return region;
}

// The picture where the screen is painted again, then the markers, the
// middle-button selection and the cursor over it.
void TSpectrumForm::paintEvent(QPaintEvent *e)
{
    QPainter p(this);
    if (image().isNull()) {
        p.fillRect(rect(), winColour(BGColor));
    } else {
        // In bands of at most 64 rows: Qt hands a taller copy to its pool
        // of painting threads, and on a busy machine waiting for them takes
        // far longer than the copy itself.
        for (const QRect &r : e->region())
            for (int top = r.top(); top <= r.bottom(); top += 64) {
                const QRect band(QPoint(r.left(), top),
                                 QPoint(r.right(), std::min(r.bottom(), top + 63)));
                p.drawImage(band.topLeft(), image(), band);
            }
    }
    // The keyboard's focus on the plot: a dotted frame just outside it.
    if (hasFocus()) {
        p.setPen(QPen(palette().color(QPalette::Highlight), 1, Qt::DotLine));
        p.drawRect(QRect(QPoint(PlotLeft - 2, PlotTop - 2), QPoint(PlotRight + 1, PlotBottom + 2)));
    }
    // The markers, the middle-button band and the cursor over the plot,
    // where the painted part reaches them (the paint is clipped to it).
    const QRect plot(QPoint(PlotLeft, PlotTop), QPoint(PlotRight - 1, PlotBottom));
    const QRect painted = e->rect() & plot;
    if (painted.isEmpty())
        return;
    std::array<int, 3> lines = overlayColumns(overlayNow());
    for (int &x : lines)
        if (x >= 0 && !e->region().intersects(QRect(x, painted.top(), 1, painted.height())))
            x = -1;
    const bool band = MiddleDragging && ZoomStartChannel != ZoomEndChannel;
    if (!band && lines[0] < 0 && lines[1] < 0 && lines[2] < 0)
        return;
    p.setClipRect(plot);
    p.setPen(Qt::blue);
    for (int k = 0; k < 2; ++k)
        if (lines[k] >= 0)
            p.drawLine(lines[k], PlotTop, lines[k], PlotBottom);
    if (band) {
        const int a = std::min(ZoomStartX, ZoomEndX), b = std::max(ZoomStartX, ZoomEndX);
        p.fillRect(QRect(QPoint(a, PlotTop), QPoint(b, PlotBottom + 1)), QColor(0, 0, 255, 90));
    }
    if (lines[2] >= 0) {
        p.setPen(CtrlDown ? QColor(0, 255, 0) : QColor(255, 0, 0));
        p.drawLine(lines[2], PlotTop, lines[2], PlotBottom);
    }
}

// ---------------------------------------------------------------------------
// Range rules

void TSpectrumForm::setView(int first, int last)
{
    const int end = std::max(0, SpectrumLength - 1);
    first = std::clamp(first, 0, end);
    last = std::clamp(last, first, end);
    FirstChannel = first;
    LastChannel = last;
}

void TSpectrumForm::fullRange()
{
    FirstChannel = static_cast<int>(FullFirst);
    LastChannel = static_cast<int>(FullLast);
}

void TSpectrumForm::XLRBUpdate()
{
    int first = FirstChannel, last = LastChannel;
    int step = (last - first) / (ShiftDown ? 15 : 150);
    step = std::max(step, 1);
    bool narrowStopped = false;
    if (XLBLeft) {
        if ((last - first) - step < 10)
            narrowStopped = true;
        else
            first += step;
    }
    if (!narrowStopped) {
        if (XLBRight)
            first -= step;
        if (XRBLeft)
            last += step;
        if (XRBRight) {
            if (last - first - step < 10)
                narrowStopped = true;
            else
                last -= step;
        }
    }
    if (!narrowStopped) {
        if (first <= FullFirst)
            first = static_cast<int>(FullFirst);
        if (!(first < last - 10)) {
            if (first - FullFirst <= 10)
                last = first + 10;
            else
                first = last - 10;
        }
        if (last >= FullLast)
            last = static_cast<int>(FullLast);
    }
    FirstChannel = std::max(0, first);
    LastChannel = std::max(FirstChannel, last);
}

void TSpectrumForm::XUDBUpdate()
{
    const double span = YMax - YMin;
    if (XUBUp || XUBDown || XDBUp || XDBDown) {
        // One step per pass while a Y range button or key is held.
        double small, large;
        if (YDisplayMode == YLog) {
            large = std::max(span / 10, 50.0);
            small = span / 20;
        } else {
            small = span / 200;
            if (small == 0)
                small = 1;
            large = std::max<double>(base::roundHalfEven(span / 2.5), 5);
        }
        const double step = ShiftDown ? large : small;
        if (XUBUp)
            YMax -= step;
        if (XUBDown)
            YMax += step;
        if (XDBUp)
            YMin -= step;
        if (XDBDown)
            YMin += step;
    }
    clampYRange();
}

// The limits of the Y range in every mode: not below the mode's low limit,
// at least the mode's minimum span, not above 2 x 10^9 counts.
void TSpectrumForm::clampYRange()
{
    if (!std::isfinite(YMin))
        YMin = std::max(0.0, YLowLimit);
    if (!std::isfinite(YMax))
        YMax = YMin + YMinSpan;
    YMin = std::max(YMin, YLowLimit);
    YMax = std::max(YMax, YLowLimit);
    if (YMin + YMinSpan >= YMax) {
        if (YMin <= YMinSpan + YLowLimit)
            YMax = YMinSpan + YLowLimit;
        else
            YMin = YMax - YMinSpan;
    }
    if (YMin <= YLowLimit)
        YMin = YLowLimit;
    const double limit = YDisplayMode == YLog    ? std::round(100 * std::log10(kYHighLimit))
                         : YDisplayMode == YSqrt ? std::round(100 * std::sqrt(kYHighLimit))
                                                 : kYHighLimit;
    if (YMax >= limit)
        YMax = limit;
}

void TSpectrumForm::KeyCursorUpdate()
{
    if (CursorStepDirection == 0)
        return;
    const double step =
        ShiftDown ? CursorStepDirection * (LastChannel - FirstChannel) / 20.0 : CursorStepDirection;
    const double next = GetCursorPosition(WindowNumber) + step;
    if ((CursorStepDirection < 0 && std::trunc(next) > FirstChannel) ||
        (CursorStepDirection > 0 && base::roundHalfEven(next) < LastChannel))
        setCursor(next);
}

void TSpectrumForm::XAxisTimerTimer()
{
    XAxisTimer.stop();
    KeyCursorUpdate();
    if (XLBLeft || XLBRight || XRBLeft || XRBRight || XUBUp || XUBDown || XDBUp || XDBDown ||
        CursorStepDirection)
        XAxisTimer.start();
    Refr();
}

// ---------------------------------------------------------------------------
// Cursor, markers and ROIs

void TSpectrumForm::setCursor(double channel, bool store)
{
    channel = std::clamp(channel, 0.0, static_cast<double>(kMaxChannel));
    CursorChannel = channel;
    if (store)
        SetCursorPosition(WindowNumber, channel);
    update();
}

void TSpectrumForm::SetSpectrumCursor(int x, int y)
{
    ClickRow = y;
    PreviousCursor = CursorChannel;
    const double ppc = pixelsPerChannel() > 0 ? pixelsPerChannel() : 1;
    double c = (x - PlotLeft) / ppc + FirstChannel;
    if (!(c < LastChannel + 1))
        c = LastChannel + 0.9;
    if (!(c < SpectrumLength))
        c = SpectrumLength - 0.1;
    c = std::min(c, static_cast<double>(kMaxChannel));
    c = std::max(c, static_cast<double>(FirstChannel));
    PendingCursor = c;
    setCursor(c);
}

void TSpectrumForm::setMarker()
{
    const double c = CursorChannel;
    if (Marker0 < 0) {
        Marker0 = c;
    } else if (Marker1 >= 0) {
        Marker0 = c;
        Marker1 = -1;
    } else {
        Marker1 = c;
    }
    if (Marker0 >= 0 && Marker1 >= 0 && Marker1 < Marker0)
        std::swap(Marker0, Marker1);
    SetMarker(WindowNumber, 0, Marker0 < 0 ? -1 : round32(Marker0));
    SetMarker(WindowNumber, 1, Marker1 < 0 ? -1 : round32(Marker1));
    update();
}

void TSpectrumForm::clearMarkers()
{
    Marker0 = Marker1 = -1;
    SetMarker(WindowNumber, 0, -1);
    SetMarker(WindowNumber, 1, -1);
    update();
}

void TSpectrumForm::MarkTempROI(int from, int to)
{
    std::fill(ChannelMarks.begin(), ChannelMarks.end(), 0u);
    TempMarks = from != to;
    if (from > to)
        std::swap(from, to);
    if (from < to) {
        const int end = static_cast<int>(ChannelMarks.size()) - 1;
        for (int c = std::max(0, from); c <= std::min(to, end); ++c)
            ChannelMarks[c] = 0x80000000u | 255u;
    }
}

void TSpectrumForm::setRoi()
{
    int left, right;
    int32_t l = 0, r = 0, roi = 0;
    if (PeakUnderCursor) {
        if (CursorInROI(WindowNumber, &l, &r, &roi, 0) && roi > 0)
            DeleteROI(SpectrumNumber, roi);
        left = PeakLeft;
        right = PeakRight;
    } else {
        if (Marker0 < 0 || Marker1 < 0)
            return;
        left = round32(std::min(Marker0, Marker1));
        right = round32(std::max(Marker0, Marker1));
        if (CheckRoiOverlap(SpectrumNumber, left, right, 0))
            return;
    }
    const int n = GetFreeROI(SpectrumNumber);
    if (n < 0)
        return;
    DefineROI(SpectrumNumber, n, left, right, 255);
    if (!PeakUnderCursor) {
        SetMarker(WindowNumber, 0, -1);
        SetMarker(WindowNumber, 1, -1);
        Marker0 = Marker1 = -1;
    }
}

void TSpectrumForm::deleteRoiUnderCursor()
{
    int32_t l = 0, r = 0, roi = 0;
    if (!CursorInROI(WindowNumber, &l, &r, &roi, 0) || roi <= 0)
        return;
    if (spectrumHoldsData() && !askFirst(langText(123).remove('&') + QString(" %1?").arg(roi)))
        return;
    DeleteROI(SpectrumNumber, roi);
}

void TSpectrumForm::zoomRoi(int left, int right)
{
    if (left > 2)
        left -= 3;
    if (SpectrumLength >= right + 3)
        right += 3;
    setView(left, std::min(right, SpectrumLength - 1));
}

bool TSpectrumForm::hasNextRoi() const
{
    const int n = GetNextROI(SpectrumNumber, CurrentRoi);
    return n != -1 && n != CurrentRoi;
}

void TSpectrumForm::nextRoi()
{
    const int n = GetNextROI(SpectrumNumber, CurrentRoi);
    if (n == -1 || n == CurrentRoi)
        return;
    int32_t l = 0, r = 0, colour = 0;
    GetRoiInfo(SpectrumNumber, n, &l, &r, &colour); // its answer is the peak-marker flag
    zoomRoi(l, r);
    const double c = std::trunc(FirstChannel + (LastChannel - FirstChannel) / 2.0);
    setCursor(c);
    CurrentRoi = n;
}

// ---------------------------------------------------------------------------
// Hint

QString TSpectrumForm::hintTextAt(int x, int y)
{
    if (Renderer.energyLabelBand().contains(x, y)) {
        return base::fromCp1252(energyHintText(CalCubic, CalQuadratic, CalLinear, CalOffset));
    }
    if (!plotRect().contains(x, y) || !(pixelsPerChannel() > 0))
        return {};
    const int channel = round32((x - PlotLeft) / pixelsPerChannel() + FirstChannel);
    int32_t left = 0, right = 0, roi = 0;
    if (!CursorInROI(WindowNumber, &left, &right, &roi, channel) || roi <= 0)
        return {};
    // The core integrates the ROI; a Gauss fit refines centroid, area and width.
    IntegrateSpectrum(SpectrumNumber, WindowNumber, left, right, 0, -1);
    double v[14] = {};
    GetIntegResult(WindowNumber, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &v[7], &v[8],
                   &v[9], &v[10], &v[11], &v[12], &v[13]);
    double centroid = Calibrated ? v[1] : v[0];
    double area = v[2];
    double fwhm = Calibrated ? v[6] : v[5];
    if (const auto fit = fitLibrary().gaussFit(SpectrumNumber, left, right, v[0], v[5] / 2.355)) {
        centroid = Calibrated ? fit->centroidEnergy : fit->centroid;
        area = fit->area;
        fwhm = Calibrated ? fit->sigmaEnergy * 2.355 : fit->sigma * 2.355;
    }
    const std::string unit = XUnit;
    // The lines of the hint, separated by CR.
    std::string text =
        base::safeFormat("%s %d : %d - %d", {base::toCp1252(langText(112)), roi, left, right});
    auto line = [&text](const std::string &s) {
        text += '\r';
        text += s;
    };
    if (Calibrated)
        line(base::safeFormat("(%.2f-%.2f %s)", {ChannelToEnergy(SpectrumNumber, left),
                                                 ChannelToEnergy(SpectrumNumber, right), unit}));
    line(base::safeFormat("%s: %.2f %s", {base::toCp1252(langText(44)), centroid, unit}));
    line(base::safeFormat(
        "%s: %.2f (%.1f %%) %s",
        {base::toCp1252(langText(78)), fwhm, centroid > 0 ? 100 * fwhm / centroid : 0.0, unit}));
    line(base::safeFormat("%s: %.2f %s",
                          {base::toCp1252(langText(81)), area, base::toCp1252(langText(90))}));
    const double live = GetLiveTime(0, SpectrumNumber);
    if (live > 0)
        line(base::safeFormat("%s: %.2f %s", {base::toCp1252(langText(3)), area / live,
                                              base::toCp1252(langText(218))}));
    return base::fromCp1252(text);
}

// ---------------------------------------------------------------------------
// Mouse

void TSpectrumForm::mousePressEvent(QMouseEvent *e)
{
    const int x = e->position().toPoint().x(), y = e->position().toPoint().y();
    ClickRow = y;
    const bool inPlot = x >= PlotLeft && x <= PlotRight && y > PlotTop && y < PlotBottom;
    const double ppc = pixelsPerChannel() > 0 ? pixelsPerChannel() : 1;
    if (inPlot && e->button() == Qt::LeftButton) {
        LeftDragging = true;
        if (CtrlDown) {
            MarkStart = MarkEnd = round32(CursorChannel);
        } else {
            SetSpectrumCursor(x, y);
            // A click inside the plot takes the position at once.
            JustActivated = false;
        }
    } else if (inPlot && e->button() == Qt::MiddleButton) {
        ZoomStartChannel = round32((x - PlotLeft) / ppc + std::trunc(FirstChannel));
        ZoomEndChannel = ZoomStartChannel;
        MiddleDragging = true;
        ZoomStartX = ZoomEndX = x;
    } else if (e->button() == Qt::LeftButton && x > PlotLeft && x < PlotRight && y >= 1 &&
               y < PlotTop) {
        setCursor(CursorChannel, false);
        QWidget::setCursor(Qt::SizeHorCursor);
        Panning = true;
        PanX = x;
    }
    QWidget::mousePressEvent(e);
}

void TSpectrumForm::mouseMoveEvent(QMouseEvent *e)
{
    const int x = e->position().toPoint().x(), y = e->position().toPoint().y();
    if (!LeftDragging && !MiddleDragging) {
        const QString hint = hintTextAt(x, y);
        if (!hint.isEmpty() && host().showIntegrationHintWindow && host().applicationActive)
            QToolTip::showText(e->globalPosition().toPoint() + QPoint(10, 0),
                               QString(hint).replace('\r', '\n'), this);
        else
            QToolTip::hideText();
    }
    MouseX = x;
    MouseY = y;
    const bool outside =
        x < PlotLeft - 10 || x >= PlotRight + 10 || y <= PlotTop || y >= PlotBottom;
    if (outside) {
        if (Panning && y < PlotTop && (FirstChannel != FullFirst || LastChannel != FullLast)) {
            const int span = std::max(1, PlotRight - PlotLeft);
            const int shift =
                round32(std::trunc(static_cast<double>(PanX - x)) * SpectrumLength / span);
            PanX = x;
            const int width = LastChannel - FirstChannel;
            int first = std::max(0, FirstChannel - shift);
            first = std::min(first, SpectrumLength - 1 - width);
            if (first != FirstChannel) {
                FirstChannel = first;
                LastChannel = first + width;
                Refr();
            }
        } else if (!Panning) {
            QWidget::unsetCursor();
            LeftDragging = MiddleDragging = false;
        }
        return;
    }
    if (LeftDragging || MiddleDragging) {
        ZoomEndX = x;
        QToolTip::hideText();
        if (MiddleDragging) {
            const double ppc = pixelsPerChannel() > 0 ? pixelsPerChannel() : 1;
            ZoomEndChannel = round32((x - PlotLeft) / ppc + std::trunc(FirstChannel));
            update();
        } else {
            SetSpectrumCursor(x, y);
            if (CtrlDown) {
                MarkEnd = round32(CursorChannel);
                if (FirstChannel < MarkStart && MarkEnd < LastChannel) {
                    MarkTempROI(MarkStart, MarkEnd);
                    Refr();
                }
            }
        }
    }
}

void TSpectrumForm::mouseReleaseEvent(QMouseEvent *e)
{
    SetWindowRefreshPermitted(WindowNumber, true);
    const int x = e->position().toPoint().x();
    if (e->button() == Qt::MiddleButton && MiddleDragging) {
        const double ppc = pixelsPerChannel() > 0 ? pixelsPerChannel() : 1;
        ZoomEndChannel = round32((x - PlotLeft) / ppc + std::trunc(FirstChannel));
        if (std::abs(ZoomEndChannel - ZoomStartChannel) > 4)
            setView(std::min(ZoomStartChannel, ZoomEndChannel),
                    std::max(ZoomStartChannel, ZoomEndChannel));
        ZoomStartChannel = ZoomEndChannel;
    }
    if (e->button() == Qt::LeftButton && LeftDragging && !CtrlDown && ClickRow > PlotTop &&
        ClickRow < PlotBottom) {
        // Click: the pending position becomes the cursor.
        PreviousCursor = CursorChannel;
        double c = std::min(PendingCursor, SpectrumLength - 1.0);
        c = std::min(c, double(limits::kChannelMemory));
        setCursor(c);
    }
    if (MarkStart < MarkEnd)
        MarkTempROI(0, 0);
    LeftDragging = MiddleDragging = Panning = false;
    QWidget::unsetCursor();
    Refr();
}

void TSpectrumForm::mouseDoubleClickEvent(QMouseEvent *e)
{
    LeftDragging = MiddleDragging = Panning = false;
    if (GetActualWindow() != WindowNumber || JustActivated) {
        JustActivated = false;
        return;
    }
    const int y = e->position().toPoint().y();
    if (!(y > PlotTop && y < PlotBottom))
        return;
    if (std::fabs(PreviousCursor - PendingCursor) > 10) {
        const int a = round32(std::min(PreviousCursor, CursorChannel));
        const int b = round32(std::max(PreviousCursor, CursorChannel));
        setView(a, b);
        ResizeDone = false;
        ResizeSpec();
    } else {
        SetDBLClickInfo(WindowNumber);
    }
}

void TSpectrumForm::wheelEvent(QWheelEvent *e)
{
    const int delta = e->angleDelta().y();
    if (SpectrumLength < 32 || std::abs(delta) < 10)
        return;
    const double cursor = CursorChannel;
    double left = cursor - FirstChannel, right = LastChannel - cursor;
    if (delta > 0) {
        left *= 0.6;
        right *= 0.6;
    } else {
        left /= 0.6;
        right /= 0.6;
    }
    left = std::max<double>(base::roundHalfEven(left), 10);
    right = std::max<double>(base::roundHalfEven(right), 10);
    int first = std::max(0, round32(cursor - left));
    int last = std::max(first + 10, round32(cursor + right));
    if (last >= SpectrumLength) {
        last = SpectrumLength - 1;
        if (last - first < 10)
            first = std::max(0, SpectrumLength - 11);
    }
    FirstChannel = first;
    LastChannel = last;
    Refr();
}

} // namespace display
