// TSpectrumForm's refresh pass: the window's state read from the core
// (Y mode, grid, text window, geometry, port state and caption), the
// layout, the columns of the spectra and the display model that the
// renderer draws.
#include "app/display/spectrumform.h"
#include "ui/framepanel.h"

#include <QDateTime>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

#include "app/display/displayhost.h"
#include "app/display/fitlibrary.h"
#include "app/display/meterpanel.h"
#include "app/display/placement.h"
#include "app/display/windowsettings.h"
#include "base/cp1252.h"
#include "base/numtext.h"
#include "base/paths.h"
#include "base/rounding.h"
#include "base/shortstring.h"
#include "base/strings.h"
#include "include/Qumaint32.h"
#include "include/qumalimits.h"
#include "platform/spectrumlayout.h"

namespace display {

namespace {

int trunc32(double v) { return base::clampToInt32(v); }
int round32(double v) { return base::roundToInt32(v); }

} // namespace

// ---------------------------------------------------------------------------
// The refresh pass

bool TSpectrumForm::Refr(int)
{
    SpectrumNumber = GetWindowSpectrumNumber(WindowNumber);
    if (GetWindowRefreshActive(WindowNumber) || Closing || host().terminalOpen)
        return true;
    SetWindowRefreshActive(WindowNumber, true);

    const int ym = GetYDisplay(WindowNumber);
    if (ym != YDisplayMode)
        adoptYMode(ym);
    const int grid = GetGrid(WindowNumber);
    if (grid != GridMode) {
        GridMode = grid;
        GridOn = grid != 0;
        GridOnChannels = grid != 2;
        ResizePending = true;
    }
    ShowActualSubSpectrum = GetWindowShowActualSubspectrum(WindowNumber);
    readTextWindow();
    checkBars();
    const int zoom = GetSpecWindowZoom(WindowNumber);
    if (zoom != WindowZoom) {
        WindowZoom = zoom;
        QWidget *outer = frame();
        if (outer != this || host().area) {
            if (zoom == 1)
                outer->showMinimized();
            else if (zoom == 2)
                outer->showMaximized();
            else
                outer->showNormal();
        }
        ResizePending = true;
    }
    applyGeometry(false);

    const double cursor = GetCursorPosition(WindowNumber);
    if (cursor != CursorChannel)
        CursorChannel = cursor;
    Marker0 = GetMarker(WindowNumber, 0);
    Marker1 = GetMarker(WindowNumber, 1);

    const int tz = GetSpecTextZoom(WindowNumber);
    if (tz != TextZoom && TextWindow->isVisible()) {
        TextZoom = tz;
        ResizePending = true;
    }
    if (MeterMode != 0 && GetMeterWidth(WindowNumber) != AppliedMeterWidth)
        ResizePending = true;

    const int length = std::max(0, GetSpectrumLength(0, SpectrumNumber));
    if (length != SpectrumLength) {
        SpectrumLength = length;
        ChannelMarks.assign(static_cast<size_t>(length) + 1, 0);
        LastChannel = std::max(0, length - 1);
        if (FirstChannel >= LastChannel)
            FirstChannel = 0;
        ResizePending = true;
    }
    // The cursor stays on the spectrum: after a shorter spectrum came into
    // the window (or a procedure put it past the end) it stands on the last
    // channel, in the window and in the core.
    if (SpectrumLength > 0 && CursorChannel > SpectrumLength - 1) {
        CursorChannel = SpectrumLength - 1;
        SetCursorPosition(WindowNumber, CursorChannel);
        ResizePending = true;
    }

    if (ResizePending) {
        ResizeDone = false;
        ResizeSpec();
        SetWindowMargins(WindowNumber, FirstChannel, LastChannel, YMin, YMax);
    } else {
        // Texts: a change shows on the next pass's full redraw.
        const std::string comment = coreText(GetSpectrumComment, SpectrumNumber);
        const std::string xunit = coreText(GetXUnit, SpectrumNumber);
        const std::string yunit = coreText(GetYUnit, SpectrumNumber);
        if (comment != Comment || xunit != XUnit || yunit != YUnit) {
            if (xunit != XUnit && xunit.empty())
                LabelChannel = true;
            Comment = comment;
            XUnit = xunit;
            YUnit = yunit;
            shownComment = Comment;
            ResizePending = true;
        }
        const std::string name = base::upperCp1252(coreText(GetSpectrumName, SpectrumNumber));
        if (name != SpectrumName && !SpectrumName.empty())
            NuclideLabelHeldAt = CursorChannel;
        SpectrumName = name;
        readPortState();
        updateCaption();
        readServerAnalysis();
        if (SpectrumLength - 1 != FullLast) {
            FullLast = SpectrumLength - 1;
            LastChannel = static_cast<int>(FullLast);
        }
        if (!Closing) {
            Alternate = !Alternate;
            const qint64 now = QDateTime::currentMSecsSinceEpoch();
            RefreshPeriod = 0.1 * (now - LastPassMs) / 1000.0 + 0.9 * RefreshPeriod;
            LastPassMs = now;
        }
        drawPicture(false);
        SetWindowMargins(WindowNumber, FirstChannel, LastChannel, YMin, YMax);
        XLRBUpdate();
        XUDBUpdate();
        // The cursor and the markers are painted over the picture: the
        // screen is painted again where the picture or they changed.
        QRegion dirty = PictureChanged ? Renderer.damage() : QRegion();
        const Overlay overlay = overlayNow();
        if (overlay != PaintedOverlay) {
            dirty += overlayRegion(PaintedOverlay) + overlayRegion(overlay);
            PaintedOverlay = overlay;
        }
        if (!dirty.isEmpty())
            update(dirty);
        ResizeDone = false;
        if (FontCheck)
            CheckFontSize();
    }
    refitFontToYRange();
    ResizeRunning = false;
    SetWindowRefreshActive(WindowNumber, false);
    return true;
}

void TSpectrumForm::adoptYMode(int mode)
{
    YDisplayMode = mode;
    switch (mode) {
    case YLog:
        YLowLimit = 1.0;
        YMinSpan = 50;
        YModeButton->setText("log");
        YModeButton->setToolTip("->sqr");
        break;
    case YSqrt:
        YLowLimit = 0.0;
        YMinSpan = 200;
        YModeButton->setText("sqr");
        YModeButton->setToolTip("->lin");
        break;
    default:
        YLowLimit = -2e9;
        YMinSpan = 3;
        YModeButton->setText("lin");
        YModeButton->setToolTip("->log");
        break;
    }
    AutoMax = AutoMin = true;
}

void TSpectrumForm::readTextWindow()
{
    int32_t value = 0;
    char buf[1024] = {};
    bool changed = GetSpecTextWindow(WindowNumber, &value, buf);
    buf[sizeof buf - 1] = 0;
    const std::string text = buf;
    if (FirstPass) {
        UpdatePanelMeter();
        Timer2.start();
        changed = changed || !text.empty();
    }
    if (changed) {
        TextWindowMode = 0;
        const std::string up = base::upper(text);
        std::string shown = text;
        if (const auto at = up.find("[MCSVALUE]"); at != std::string::npos) {
            // The marker is replaced by the value as text; the operator's
            // text is never used as a format.
            TextWindowMode = 1;
            TextFormat = text;
            TextFormat.replace(at, 10, std::string(1, '\x01'));
        } else if (const auto gps = up.find("[GPS"); gps != std::string::npos) {
            TextWindowMode = 2;
            const std::string rest = text.substr(gps + 4);
            const auto comma = rest.find(',');
            const auto close = rest.find(']');
            int32_t a = 0, b = 0;
            if (comma != std::string::npos && close != std::string::npos && comma < close) {
                if (!base::parseInt32(rest.substr(0, comma), a))
                    a = 0;
                if (!base::parseInt32(rest.substr(comma + 1, close - comma - 1), b))
                    b = 0;
            }
            GpsSpec1 = a;
            GpsSpec2 = b;
            GpsRest = close != std::string::npos ? rest.substr(close + 1) : std::string();
        }
        if (!text.empty() && TextWindow->isHidden()) {
            TextWindow->show();
            ResizePending = true;
        }
        if (value != TextColourValue) {
            TextColourValue = value;
            TextWindow->setColor(value == 1   ? QColor(255, 0, 0)
                                 : value == 2 ? QColor(192, 192, 192)
                                 : value == 3 ? QColor(255, 255, 0)
                                              : QColor(0, 255, 0));
        }
        if (TextWindowMode == 0)
            TextWindow->setText(base::fromCp1252(text));
    } else if (text.empty() && TextWindow->isVisible() && TextWindowMode == 0) {
        TextWindow->hide();
        ResizePending = true;
    }
    if (TextWindowMode == 1) {
        const int index = GetIndex(WindowNumber, WindowNumber) - 1;
        std::string valueText;
        if (index < 0) {
            valueText = "??";
            SetMCSChannelNumber(WindowNumber, 0);
        } else {
            const int len = GetSpectrumLength(0, SpectrumNumber);
            const int ch = std::min(index, std::max(0, len - 1));
            valueText =
                std::to_string(GetSubSpectraChannel(0, SpectrumNumber, ch, SubSpectrumNumber));
        }
        std::string shown = TextFormat;
        if (const auto at = shown.find('\x01'); at != std::string::npos)
            shown.replace(at, 1, valueText);
        const QString q = base::fromCp1252(shown);
        if (TextWindow->isVisible() && TextWindow->text() != q)
            TextWindow->setText(q);
    }
}

void TSpectrumForm::checkBars()
{
    XRange->setVisible(ScrollBars);
    YRange->setVisible(ScrollBars);
    setMinimumSize(ScrollBars ? QSize(330, 185) : QSize(290, 140));
}

QSize TSpectrumForm::hostClientSize() const
{
    QWidget *area = host().area;
    if (!area) {
        QWidget *outer = frame();
        if (outer != this)
            area = outer->parentWidget();
    }
    return area ? area->size() : QSize();
}

void TSpectrumForm::applyGeometry(bool)
{
    double x = 0, y = 0, w = 0, h = 0;
    const bool requested = GetWindowInfo(WindowNumber, &x, &y, &w, &h);
    const QSize hostSize = hostClientSize();
    QWidget *outer = frame();
    if (hostSize.isEmpty()) {
        // A window without a host area keeps the size it is given.
        FirstPass = false;
        return;
    }
    if (outer->pos() != LastSeenPos && !FirstPass && !Closing && !requested) {
        LastSeenPos = outer->pos();
        UpdatePercValues();
        GetWindowInfo(WindowNumber, &x, &y, &w, &h);
    }
    if ((requested || FirstPass || MoveEnded) && w != 0 && h != 0) {
        const QRect bounds = placementRect(hostSize, host().mainPanelsHeight, {x, y, w, h});
        // A window coming to its kept place is shown whole in the area.
        RequestedBounds = FirstPass ? insideArea(bounds, hostSize) : bounds;
        FirstPass = false;
        MoveEnded = false;
        ResizePending = true;
    } else if (FirstPass) {
        FirstPass = false;
    }
}

void TSpectrumForm::UpdatePercValues()
{
    const QSize hostSize = hostClientSize();
    if (hostSize.isEmpty())
        return;
    const PlacementPercent p =
        placementPercent(hostSize, host().mainPanelsHeight, frame()->geometry());
    UpdateWindowInfo(WindowNumber, p.x, p.y, p.w, p.h);
}

void TSpectrumForm::readPortState()
{
    const int spec = SpectrumNumber;
    uint8_t kind = 0;
    Networked = GetTCPConnected(spec, &kind);
    char sim[1024] = {};
    GetSimulateSpectrumName(sim, spec);
    sim[sizeof sim - 1] = 0;
    SimulationFile = std::filesystem::path(base::toSlashes(sim)).filename().string();
    if (Alternate) {
        PresetMode = GetServiceMode(spec, 0);
        Service4 = GetService(spec, 4);
        Service3 = GetService(spec, 3);
        PresetTime = GetPresetTime(spec, 0);
    } else {
        PresetCount = GetPresetCountValue(spec, 0);
        Service1 = GetService(spec, 1);
        AcqMode = GetAcquisitionMode(spec, 0);
        SubSpectrumNumber = subSpectrumShown(
            ShowActualSubSpectrum, GetActualSubSpectrumNumber(0, spec),
            static_cast<int>(GetSubSpectrumNumber(0, spec)), GetNumberOfSubSpectra(0, spec));
    }
    const bool acquiring = limits::isSpectrum(spec) && host().portAcquiring[spec];
    // The panel repaints only when its colour changes.
    AcqStatePanel->setColor(AcqMode != 0 && acquiring ? QColor(255, 255, 0)
                                                      : palette().color(QPalette::Button));
    // The hint follows a running acquisition once a second.
    if (AcqMode != 0 && acquiring) {
        if (!InfoWindowTimer.isActive())
            InfoWindowTimer.start();
    } else {
        InfoWindowTimer.stop();
    }
    AcqStatePanel->setVisible(AcqMode != 0);
}

void TSpectrumForm::updateCaption()
{
    CaptionParts p;
    p.mode = AcqMode;
    p.spectrumText = base::toCp1252(langText(29));
    p.window = WindowNumber;
    p.spectrum = SpectrumNumber;
    p.sub = SubSpectrumNumber;
    p.name = SpectrumName;
    p.presetMode = PresetMode;
    p.presetTime = PresetTime;
    p.presetCount = PresetCount;
    p.service1 = Service1;
    p.service3 = Service3;
    p.service4 = Service4;
    p.networked = Networked;
    if (Networked) {
        int32_t index = 0;
        unsigned char address[256] = {};
        GetPortTCPInfo(SpectrumNumber, &index, address, 255);
        p.netAddress = base::getShortString(address);
        p.netIndex = index;
        // The instrument server's three texts, in the order the core keeps
        // them: the first names the instrument (an instrument-server port
        // has one), the second the channel shown after the address, the
        // third its group.
        unsigned char first[256] = {}, second[256] = {}, third[256] = {};
        GetPortTCPOrbaltInfo(SpectrumNumber, first, 255, second, 255, third, 255);
        p.server = base::getShortString(first);
        p.instrument = base::getShortString(second);
        p.third = base::getShortString(third);
    }
    AnalysisAddress = p.server.empty() ? std::string() : p.netAddress;
    AnalysisServer = p.server;
    p.simulationFile = SimulationFile;
    if (host().spectrumMark)
        p.mark = host().spectrumMark(SpectrumNumber);
    const std::string caption = captionText(p);
    if (caption == LastCaptionKey)
        return;
    if (!LastCaptionKey.empty() && host().updateWindowListEntry)
        host().updateWindowListEntry(WindowNumber);
    LastCaptionKey = caption;
    const QString q = base::fromCp1252(caption);
    if (windowTitle() != q)
        setWindowTitle(q);
}

// The instrument server's analysis of a networked port with a server name
// takes the comment line's place while the server answers; otherwise the
// spectrum's comment is shown. A change is drawn with the next full redraw.
void TSpectrumForm::readServerAnalysis()
{
    std::string shown = Comment;
    if (Networked && !AnalysisServer.empty()) {
        unsigned char address[256], server[256];
        base::putShortString(address, AnalysisAddress);
        base::putShortString(server, AnalysisServer);
        double value = 0;
        char text[256] = {};
        if (GetOrbaltAnalysisText(address, server, &value, text, sizeof text) != 0)
            shown = base::safeFormat("ID (%.2f) : %s", {value, std::string(text)});
    }
    if (shown != shownComment) {
        shownComment = shown;
        ResizePending = true;
    }
}

// ---------------------------------------------------------------------------
// Resize, layout and fonts

void TSpectrumForm::ResizeSpec()
{
    if (!ResizeDone && !Closing) {
        ResizeRunning = true;
        QWidget *outer = frame();
        const QSize hostSize = hostClientSize();
        if (!hostSize.isEmpty() && !outer->isMaximized() && !outer->isMinimized()) {
            if (RequestedBounds.width() <= 0 || RequestedBounds.height() <= 0)
                RequestedBounds = outer->geometry();
            if (RequestedBounds.width() > hostSize.width() &&
                host().mainPanelsHeight + RequestedBounds.height() > hostSize.height() && !Moving) {
                outer->showMaximized();
            } else {
                outer->setGeometry(round32(RequestedBounds.left()), round32(RequestedBounds.top()),
                                   trunc32(RequestedBounds.width()),
                                   trunc32(RequestedBounds.height()));
                LastSeenPos = outer->pos();
                UpdatePercValues();
            }
            RequestedBounds = QRectF();
        }
        drawPicture(true);
        update();
        ResizePending = false;
        TextZoomRequested = false;
    }
    ResizeDone = true;
    FontCheck = false;
    MoveEnded = false;
}

void TSpectrumForm::layout()
{
    const int cw = std::max(1, width()), ch = std::max(1, height());
    const int a = round32(0.05 * cw);
    int meterW = 0;
    if (Meter->isVisible() || (MeterMode != 0 && !Meter->isHidden()))
        meterW = CheckMeterWidth();
    const int leftBand = (ScrollBars ? kYBarWidth : 0) + meterW;
    PlotLeft = 3 * a + leftBand;
    PlotRight = std::max(PlotLeft + 2, cw - a);
    PlotWidth = PlotRight - PlotLeft;
    const int h5 = round32(0.05 * ch);
    const int t0 = 2 * h5 + 5;
    PlotTop = t0 + 12;
    const int b0 = round32(ch - 1.8 * t0 + 5);
    PlotBottom = ScrollBars ? b0 - kXBarHeight : round32(0.97 * b0);
    if (ShowSurvey) {
        PlotTop += 4 * h5;
        SurveyTop = h5 + 5;
        SurveyBottom = 4 * h5;
        SurveyHeight = SurveyBottom - SurveyTop - 1;
    }
    PlotBottom = std::max(PlotBottom, PlotTop + 3);
    PlotHeight = PlotBottom - PlotTop - 1;
    MajorTickX = ch / 33;
    MinorTickX = ch / 66;
    MajorTickY = cw / 44;
    MinorTickY = cw / 77;

    // Child controls, placed again when what places them changed.
    const std::array<int, 9> placing{cw,       ch,      int(ScrollBars), meterW,    TextZoom,
                                     PlotLeft, PlotTop, PlotWidth,       PlotBottom};
    if (placing != PlacedFor) {
        PlacedFor = placing;
        placeChildren(meterW);
    }
    if (ResizePending || FontCheck)
        CheckFontSize();
    MarkerRadius = round32(CanvasFontSize / 2.5);
}

// The range bars with their buttons and read-outs, the meter, the text
// window, the acquisition-state panel and the nuclide label, for the layout.
void TSpectrumForm::placeChildren(int meterW)
{
    const int cw = std::max(1, width()), ch = std::max(1, height());
    const int leftBand = (ScrollBars ? kYBarWidth : 0) + meterW;
    if (ScrollBars) {
        XRange->setGeometry(0, ch - kXBarHeight, cw, kXBarHeight);
        YRange->setGeometry(0, 0, kYBarWidth, ch - kXBarHeight);
        const int bw = cw;
        if (auto *b = XRange->findChild<QToolButton *>("XRBLeft"))
            b->move(bw - 77, 3);
        if (auto *b = XRange->findChild<QToolButton *>("XRBAutoRight"))
            b->move(bw - 57, 3);
        if (auto *b = XRange->findChild<QToolButton *>("XRBRight"))
            b->move(bw - 37, 3);
        const int bh = ch - kXBarHeight;
        if (auto *b = YRange->findChild<QToolButton *>("XDBUp"))
            b->move(2, bh - 44);
        if (auto *b = YRange->findChild<QToolButton *>("XDBDown"))
            b->move(2, bh - 25);
        const int mid = (bh - 19) / 2 - 10;
        if (auto *b = YRange->findChild<QToolButton *>("YAuto"))
            b->move(2, mid);
        YModeButton->move(2, mid + 20);
        XLabel->adjustSize();
        YLabel->move(XLabel->x() + XLabel->width() + 10, 5);
        YLabel->adjustSize();
        YValueEdit->move(YLabel->x() + YLabel->width() + 1, 2);
    }
    if (meterW > 0)
        Meter->setGeometry(ScrollBars ? kYBarWidth : 0, 0, meterW,
                           ch - (ScrollBars ? kXBarHeight : 0));
    const int areaLeft = leftBand;
    const int areaW = cw - leftBand;
    const int areaH = ch - (ScrollBars ? kXBarHeight : 0);
    if (TextZoom) {
        TextWindow->setGeometry(areaLeft, 0, areaW, areaH);
    } else {
        const int tw = round32(0.45 * areaW), th = round32(0.26 * areaH);
        TextWindow->setGeometry(PlotLeft + PlotWidth - tw - 1, PlotTop + 1, tw, th);
    }
    AcqStatePanel->move(leftBand + 10, 3);
    NuclideBevel->move(NuclideBevel->x(), PlotTop + 1);
}

void TSpectrumForm::CheckFontSize()
{
    FontFittedTo = widestYLabel();
    const int size = fittingFontSize(FontFittedTo);
    if (size != CanvasFontSize) {
        CanvasFontSize = size;
        MarkerRadius = round32(size / 2.5);
    }
}

// The Y label the font is fitted to: the larger absolute Y limit in counts.
QString TSpectrumForm::widestYLabel() const
{
    const double limit =
        std::max(std::fabs(toCounts(YMin, YDisplayMode)), std::fabs(toCounts(YMax, YDisplayMode)));
    return QString::fromStdString(base::safeFormat("%.0f ", {limit}));
}

int TSpectrumForm::fittingFontSize(const QString &widest) const
{
    const int cap = std::max(5, std::min(round32(PlotWidth / 42.0), round32(PlotHeight / 15.0)));
    const int room = PlotLeft - MajorTickY - 20 - (ScrollBars ? kYBarWidth : 0);
    QFont f("Arial");
    f.setPointSize(10);
    const int w = QFontMetrics(f).horizontalAdvance(widest);
    int size = CanvasFontSize;
    if (w > 0 && w != room)
        size = round32(room * 10.0 / w);
    return std::clamp(size, 4, cap);
}

// The font was fitted to the Y range the layout knew, which is the range of
// the previous pass (none yet in a new window): counts that grew or fell by
// decades since make the labels wider than the room left of the plot, or
// needlessly small. When the range this pass found asks for another size,
// the next pass draws the whole picture again with it.
void TSpectrumForm::refitFontToYRange()
{
    if (Closing)
        return;
    const QString widest = widestYLabel();
    if (widest == FontFittedTo)
        return;
    FontFittedTo = widest;
    if (fittingFontSize(widest) != CanvasFontSize)
        ResizePending = true;
}

// ---------------------------------------------------------------------------
// Channels and columns

bool TSpectrumForm::readInLayout(int spec,
                                 const std::function<void(const ChannelSnapshot &)> &use)
{
    // The length and the addresses are asked in one round, and use() reads
    // the channels where they lie while no resize can come: the driver may
    // give the spectrum another layout at any moment (a shorter one keeps
    // its ROI labels where the counts were, and the words past it belong to
    // nobody). Nothing is copied: a pass reads each channel once, as its
    // columns need it.
    const int sub = spec == SpectrumNumber ? SubSpectrumNumber : 0;
    ChannelSnapshot s;
    const platform::LayoutWrite read = platform::writeInLayout(
        [&] {
            s.length = std::min(GetSpectrumLength(0, spec), kMaxChannel + 1);
            s.counts = GetSubSpectrumAddress(spec, sub);
            // A port without ROI labels (a network instrument's) still has
            // counts to draw; only the ROI colours are missing.
            s.roiWords = reinterpret_cast<const uint32_t *>(GetROISpectrumAddress(spec));
            return s.counts && s.length > 0;
        },
        [&] { use(s); });
    return read == platform::LayoutWrite::Written;
}

ChannelSnapshot TSpectrumForm::snapshot(int spec, int32_t from, int32_t to)
{
    // A copy of the counts of channels from..to (kept inside the spectrum),
    // made in one layout, for work done after the pass's reading: the
    // painting of fits, the clipboard. A layout that kept changing gives no
    // data.
    ChannelSnapshot s;
    auto copy = std::make_shared<std::vector<int32_t>>();
    const bool read = readInLayout(spec, [&](const ChannelSnapshot &live) {
        const int32_t a = std::clamp(from, 0, live.length - 1);
        const int32_t b = std::clamp(to, a, live.length - 1);
        copy->resize(size_t(b - a + 1));
        // Relaxed loads: an acquisition adds counts meanwhile.
        for (int32_t k = a; k <= b; ++k)
            (*copy)[size_t(k - a)] = live.at(k);
        s.length = live.length;
        s.first = a;
        s.held = b - a + 1;
    });
    if (!read || copy->empty())
        return ChannelSnapshot{};
    s.counts = copy->data();
    s.kept = std::move(copy);
    return s;
}

double TSpectrumForm::functionValue(double c) const
{
    double e = Calibrated ? ((CalCubic * c + CalQuadratic) * c + CalLinear) * c + CalOffset : c;
    if (!(e > 0))
        return 0;
    const double *a = FunctionCoeff;
    if (FunctionFlag >= 0)
        return a[0] + e * (a[1] + e * (a[2] + e * (a[3] + e * (a[4] + e * a[5]))));
    const double x = 1 / e;
    const double v =
        1000 * std::pow(10.0, a[0] + x * (a[1] + x * (a[2] + x * (a[3] + x * (a[4] + x * a[5])))));
    return std::isfinite(v) ? v : 0;
}

bool TSpectrumForm::prepareSpectrum(int spec, int overlay, bool survey, Decimation &out,
                                    bool &lengthChanged)
{
    const bool own = overlay == 0;
    const int first = survey ? 0 : FirstChannel;
    const int last = survey ? SpectrumLength - 1 : LastChannel;
    ChannelsPerColumn = PlotWidth > 0 ? static_cast<double>(last - first) / PlotWidth : 1;
    if (own && !survey) {
        const int flag = GetWindowFunctionFlag(WindowNumber);
        if (flag != FunctionFlag) {
            FunctionFlag = flag;
            ResizePending = true;
        }
    }
    // The channels are read where they lie, in the layout in place, and
    // reduced to the columns (and the minimum, maximum and average) while
    // no resize can come; nothing in here calls the driver.
    const int f = std::abs(FunctionFlag);
    const std::span<const uint32_t> marks =
        TempMarks ? std::span<const uint32_t>(ChannelMarks) : std::span<const uint32_t>();
    const bool minMaxAvr = own && !survey && ShowMinMaxAvr;
    const int mcsChannels = minMaxAvr ? GetMCSChannelNumber(WindowNumber) : 0;
    int32_t length = 0;
    const bool read = readInLayout(spec, [&](const ChannelSnapshot &data) {
        length = data.length;
        if (length != SpectrumLength)
            return;
        if (own && !survey && f != 1 && f != 3)
            decimate(data, marks, first, last, PlotWidth, YDisplayMode, out);
        else if (!own)
            decimate(data, {}, first, last, PlotWidth, YDisplayMode, out);
        else if (survey)
            decimate(data, marks, first, last, PlotWidth, YDisplayMode, out);
        else
            out = Decimation{};
        if (minMaxAvr)
            CalcMinMaxAvrValues(data, mcsChannels);
    });
    if (!read)
        return false;
    if (length != SpectrumLength) {
        if (own)
            lengthChanged = true;
        return false;
    }

    // Function curve (own window only).
    double lo = out.min, hi = out.max;
    bool haveLimits = !out.empty;
    if (own && !survey && FunctionFlag != 0) {
        GetWindowFunctionCoeff(WindowNumber, &FunctionCoeff[0], &FunctionCoeff[1],
                               &FunctionCoeff[2], &FunctionCoeff[3], &FunctionCoeff[4],
                               &FunctionCoeff[5]);
        FunctionColumn.assign(PlotWidth + 1, 0);
        double fmin = functionValue(FirstChannel), fmax = fmin + 2;
        for (int i = 0; i <= PlotWidth; ++i) {
            const double v = functionValue(i * ChannelsPerColumn + FirstChannel);
            FunctionColumn[i] = toDisplay(v, YDisplayMode);
            fmin = std::min(fmin, v);
            fmax = std::max(fmax, v);
        }
        if (f == 1 || f == 3) {
            lo = toDisplay(fmin, YDisplayMode);
            hi = fmax < 1 && YDisplayMode != YLinear ? 400 : toDisplay(fmax, YDisplayMode);
            haveLimits = true;
        }
    }
    if (!haveLimits)
        return true;

    if (YDisplayMode == YLog && lo <= 1)
        lo = 1.0;
    if (YDisplayMode == YSqrt && lo < 0)
        lo = 0;
    const double span = hi - lo;
    auto autoMin = [&](double m) {
        double v = m != 0 ? m - 0.05 * span : m;
        if (m > 0 && v < 0)
            v = 0;
        return v;
    };
    if (survey) {
        SurveyYMax = hi > 2e10 ? 2e10 : hi + 0.05 * span;
        SurveyYMin = autoMin(lo);
    } else if (own) {
        if (AutoMax)
            YMax = hi > 2e10 ? 2e10 : (TextWindow->isVisible() ? hi * 2 : hi + 0.05 * span);
        if (AutoMin)
            YMin = autoMin(lo);
        clampYRange();
    }
    return true;
}

void TSpectrumForm::CalcMinMaxAvrValues(const ChannelSnapshot &data, int mcsChannels)
{
    int n = mcsChannels;
    if (n == 0)
        n = SpectrumLength - 1;
    n = std::clamp(n, 0, data.length);
    double mn = 1000000, mx = 0, sum = 0;
    int count = 0;
    for (int c = 0; c < n; ++c) {
        const int32_t v = data.at(c);
        if (v <= 0)
            continue;
        mn = std::min<double>(mn, v);
        mx = std::max<double>(mx, v);
        sum += v;
        ++count;
    }
    MinValue = mn;
    MaxValue = mx;
    AvrValue = count ? sum / count : 0;
}

// ---------------------------------------------------------------------------
// The display model of a pass, drawn by the renderer

PlotLayout TSpectrumForm::plotLayout() const
{
    PlotLayout l;
    l.PlotLeft = PlotLeft;
    l.PlotRight = PlotRight;
    l.PlotTop = PlotTop;
    l.PlotBottom = PlotBottom;
    l.PlotWidth = PlotWidth;
    l.PlotHeight = PlotHeight;
    l.SurveyTop = SurveyTop;
    l.SurveyBottom = SurveyBottom;
    l.SurveyHeight = SurveyHeight;
    l.MajorTickX = MajorTickX;
    l.MinorTickX = MinorTickX;
    l.MajorTickY = MajorTickY;
    l.MinorTickY = MinorTickY;
    l.CanvasFontSize = CanvasFontSize;
    l.MarkerRadius = MarkerRadius;
    return l;
}

// The layout, the columns of the own spectrum, the overlays and the survey
// band (which settle the Y range), and everything else the picture shows,
// read into the display model; the renderer draws it.
void TSpectrumForm::drawPicture(bool resize)
{
    layout();

    // Calibration (identity over an uncalibrated X axis).
    if (std::abs(FunctionFlag) == 3) {
        CalCubic = CalQuadratic = CalOffset = 0;
        CalLinear = 1;
        Calibrated = false;
    } else {
        GetEnergyCalibration(SpectrumNumber, &CalCubic, &CalQuadratic, &CalLinear, &CalOffset);
        Calibrated = CalQuadratic != 0 || CalLinear != 0 || CalOffset != 0;
    }

    const int f = std::abs(FunctionFlag);
    const bool drawSpectrum = f == 0 || f == 2;
    bool lengthChanged = false;
    SpectrumModel m;
    // The own spectrum first: it settles the Y range. Overlays are drawn under it.
    m.haveOwn = prepareSpectrum(SpectrumNumber, 0, false, m.own, lengthChanged);
    if (lengthChanged) {
        SetWindowRefreshActive(WindowNumber, false);
        return;
    }
    for (int n : OverlayList) {
        if (!limits::isSpectrum(n) || n == SpectrumNumber)
            continue;
        OverlayColumns o;
        if (!prepareSpectrum(n, n, false, o.columns, lengthChanged))
            continue;
        o.lo = YMin;
        o.hi = YMax;
        if (!EqualScale) {
            int32_t a = 0, b = 0;
            GetWindowMargins(n, &a, &b, &o.lo, &o.hi);
            if (!(o.hi > o.lo)) {
                o.lo = o.columns.min;
                o.hi = o.columns.max + 0.05 * (o.columns.max - o.columns.min);
            }
        }
        o.colour = winColour(static_cast<uint32_t>(readSpecFormInt(n, "OverlayColor", 255)));
        m.overlays.push_back(std::move(o));
    }
    m.haveSurvey = ShowSurvey && prepareSpectrum(SpectrumNumber, 0, true, m.survey, lengthChanged);
    ChannelsPerColumn =
        PlotWidth > 0 ? static_cast<double>(LastChannel - FirstChannel) / PlotWidth : 1;

    m.size = size();
    m.BGColor = BGColor;
    m.SeriesColor = SeriesColor;
    m.layout = plotLayout();
    m.ScrollBars = ScrollBars;
    m.ShowSurvey = ShowSurvey;
    m.MeterWidth = Meter->isVisible() ? Meter->width() : 0;
    m.YUnitTop = AcqStatePanel->geometry().bottom() + 2;
    m.NuclideLabelHeight = NuclideBevel->height();
    m.SpectrumLength = SpectrumLength;
    m.FirstChannel = FirstChannel;
    m.LastChannel = LastChannel;
    m.YMin = YMin;
    m.YMax = YMax;
    m.YDisplayMode = YDisplayMode;
    m.GridOn = GridOn;
    m.GridOnChannels = GridOnChannels;
    m.FunctionFlag = FunctionFlag;
    m.ChannelsPerColumn = ChannelsPerColumn;
    m.Calibration[0] = CalCubic;
    m.Calibration[1] = CalQuadratic;
    m.Calibration[2] = CalLinear;
    m.Calibration[3] = CalOffset;
    const int spec = SpectrumNumber;
    m.channelToEnergy = [spec](double c) { return ChannelToEnergy(spec, c); };
    m.energyToChannel = [spec](double e) { return EnergyToChannel(spec, e); };
    m.SurveyYMin = SurveyYMin;
    m.SurveyYMax = SurveyYMax;
    if (FunctionFlag != 0) {
        m.FunctionColumn = FunctionColumn;
        m.points = functionPoints();
    }
    if (drawSpectrum)
        m.rois = gatherRois();
    // The counts under the fitted curves, copied for the painting.
    int fitFrom = INT32_MAX, fitTo = INT32_MIN;
    for (const RoiDraw &d : m.rois)
        if (d.withFit && d.fit.drawn()) {
            fitFrom = std::min(fitFrom, d.left);
            fitTo = std::max(fitTo, d.right);
        }
    if (m.haveOwn && fitFrom <= fitTo)
        m.data = snapshot(SpectrumNumber, fitFrom, fitTo);
    m.XUnit = XUnit;
    m.YUnit = YUnit;
    m.Comment = shownComment;
    m.timeText = realTimeText();
    readTimesIfDue();
    m.ShowMinMaxAvr = ShowMinMaxAvr;
    if (ShowMinMaxAvr) {
        m.minMaxText = minMaxText();
        m.AvrValue = AvrValue;
    }

    PictureChanged = Renderer.draw(m, resize);
    if (m.haveOwn)
        OwnColumns = std::move(m.own);
    updateReadouts();
}

// The ROIs of the window's spectrum with bounds, text and last fit, as the
// plot shows them.
std::vector<RoiDraw> TSpectrumForm::gatherRois()
{
    std::vector<RoiDraw> out;
    const bool gauss = fitLibrary().gaussFlag();
    const bool pearson = fitLibrary().pearsonFlag();
    const int maxRoi = std::min(GetMaxROI(), 128);
    for (int r = 0; r <= maxRoi; ++r) {
        RoiDraw d;
        int32_t colour = 0;
        // GetRoiInfo answers the entry's peak-marker flag; an entry is drawn
        // for its bounds.
        GetRoiInfo(SpectrumNumber, r, &d.left, &d.right, &colour);
        if (d.left == d.right)
            continue;
        if (d.left > d.right)
            std::swap(d.left, d.right);
        PeakFit &fit = d.fit;
        if (gauss) {
            int32_t kind = 0;
            GetRoiGaussParameter(SpectrumNumber, r, &kind, &fit.height, &fit.centroid, &fit.sigma,
                                 &fit.a, &fit.b, &fit.d);
            fit.kind = kind;
        } else if (pearson) {
            // Five 80-bit values as the core stores them.
            unsigned char block[50] = {};
            int32_t kind = 0;
            GetRoiPearsonParameter(SpectrumNumber, r, &kind, block, &fit.a, &fit.b, &fit.d);
            fit.pearson = true;
            fit.kind = kind;
            for (int i = 0; i < 5; ++i) {
                long double v = 0;
                std::memcpy(&v, block + 10 * i, 10);
                fit.p[i] = std::isfinite(static_cast<double>(v)) ? static_cast<double>(v) : 0.0;
            }
        }
        d.withFit = gauss || pearson;
        char text[1024] = {};
        GetROIText(SpectrumNumber, r, text);
        text[sizeof text - 1] = 0;
        d.text = text;
        out.push_back(std::move(d));
    }
    return out;
}

// The window function's points as the core holds them (energy, value,
// relative error), up to the first at (0, 0) or the first whose energy has
// no channel; with the flag +-3 the energy is the channel.
std::vector<FunctionPoint> TSpectrumForm::functionPoints() const
{
    std::vector<FunctionPoint> points;
    for (int j = 0; j < limits::kLastFunctionPoint; ++j) {
        double x = 0, y = 0, rel = 0;
        GetWindowFunctionPoints(WindowNumber, j, &x, &y, &rel);
        if (x == 0 && y == 0)
            break;
        const double channel = std::abs(FunctionFlag) == 3 ? x : EnergyToChannel(SpectrumNumber, x);
        if (channel == -1 || !std::isfinite(channel))
            break;
        points.push_back({channel, y, y * rel});
    }
    return points;
}

// The real- and live-time text as drawn on this pass (the values last read).
std::string TSpectrumForm::realTimeText() const
{
    std::string text;
    if (ShowRealTime)
        text += base::toCp1252(langText(14)) + base::safeFormat(": %.1f ", {ShownRealTime});
    if (ShowLiveTime)
        text += base::toCp1252(langText(13)) + base::safeFormat(": %.1f ", {ShownLiveTime});
    return text;
}

std::string TSpectrumForm::minMaxText() const
{
    return base::safeFormat("%s: %.0f  %s: %.0f  %s: %.2f",
                            {base::toCp1252(langText(56)), MinValue, base::toCp1252(langText(57)),
                             MaxValue, "Avr", AvrValue});
}

// Real and live time are read at most once a second, while they are shown.
void TSpectrumForm::readTimesIfDue()
{
    if (!ShowRealTime && !ShowLiveTime)
        return;
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    if (now > NextTimeReadMs) {
        ShownRealTime = GetRealTime(SpectrumNumber, 0);
        ShownLiveTime = GetLiveTime(0, SpectrumNumber);
        NextTimeReadMs = now + 1000;
    }
}

} // namespace display
