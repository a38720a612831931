#include "app/display/spectrum3dform.h"

#include <QColorDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QToolButton>
#include <algorithm>
#include <cmath>
#include <vector>

#include "app/display/displayhost.h"
#include "app/display/placement.h"
#include "app/display/plotmath.h"
#include "app/display/windowsettings.h"
#include "base/cp1252.h"
#include "base/numtext.h"
#include "base/rounding.h"
#include "base/shortstring.h"
#include "base/strings.h"
#include "include/Qumaint32.h"
#include "include/Qumaprn32.h"
#include "include/qumalimits.h"
#include "platform/spectrumlayout.h"
#include "platform/trace.h"
#include "ui/wincolor.h"

namespace display {

namespace {

constexpr int kBar = 26;
constexpr double kYLimit = 2e9;

QColor winColour(uint32_t c) { return ui::winColor(c); }

std::string coreText(void (*get)(int32_t, char *), int spec)
{
    char buf[1024] = {};
    get(spec, buf);
    buf[sizeof buf - 1] = 0;
    return buf;
}

using base::upper;

QWidget *frameOf(QWidget *w)
{
    if (auto *sub = qobject_cast<QMdiSubWindow *>(w->parentWidget()))
        return sub;
    return w;
}

void trace(const std::string &text) { platform::SendDebugMessage(text); }

// The chart: shows the form's cached picture.
class ChartView : public QWidget {
public:
    ChartView(const QImage &image, QWidget *parent) : QWidget(parent), picture(image)
    {
        setObjectName("Spectrum3DChart");
        setAttribute(Qt::WA_OpaquePaintEvent);
        setMouseTracking(true);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), Qt::white);
        p.drawImage(0, 0, picture);
    }

private:
    const QImage &picture;
};

} // namespace

// ---------------------------------------------------------------------------
// Creation

TSpectrum3DForm::TSpectrum3DForm(int window, QWidget *parent)
    : QWidget(parent), WindowNumber(window)
{
    setObjectName("Spectrum3DForm");
    setWindowTitle("Spectrum3d");
    setFocusPolicy(Qt::StrongFocus);
    resize(578, 433);
    buildControls();
    Timer1.setInterval(2000);
    AxisTimer.setInterval(100);
    connect(&Timer1, &QTimer::timeout, this, [this] { Timer1Timer(); });
    connect(&AxisTimer, &QTimer::timeout, this, [this] { AxisTimerTimer(); });
}

TSpectrum3DForm::~TSpectrum3DForm()
{
    Timer1.stop();
    AxisTimer.stop();
}

void TSpectrum3DForm::buildControls()
{
    XRange = new QWidget(this);
    XRange->setObjectName("XRange");
    YRange = new QWidget(this);
    YRange->setObjectName("YRange");
    ZRange = new QWidget(this);
    ZRange->setObjectName("ZRange");
    for (QWidget *bar : {XRange, YRange, ZRange})
        bar->setAutoFillBackground(true);
    Chart = new ChartView(ChartImage, this);
    Chart->installEventFilter(this);

    static const struct {
        Button id;
        const char *name;
        Qt::ArrowType arrow;
        int bar; // 0 X, 1 Y, 2 Z
    } buttons[] = {
        {XLBLeft, "XLBLeft", Qt::RightArrow, 0}, {XLBRight, "XLBRight", Qt::LeftArrow, 0},
        {XRBLeft, "XRBLeft", Qt::RightArrow, 0}, {XRBRight, "XRBRight", Qt::LeftArrow, 0},
        {YUBUp, "YUBUp", Qt::UpArrow, 1},        {YUBDown, "YUBDown", Qt::DownArrow, 1},
        {YDBUp, "YDBUp", Qt::UpArrow, 1},        {YDBDown, "YDBDown", Qt::DownArrow, 1},
        {ZLBLeft, "ZLBLeft", Qt::UpArrow, 2},    {ZLBRight, "ZLBRight", Qt::DownArrow, 2},
        {ZRBLeft, "ZRBLeft", Qt::UpArrow, 2},    {ZRBRight, "ZRBRight", Qt::DownArrow, 2},
    };
    QWidget *bars[] = {XRange, YRange, ZRange};
    for (const auto &b : buttons) {
        auto *t = new QToolButton(bars[b.bar]);
        t->setObjectName(b.name);
        t->setArrowType(b.arrow);
        t->setAutoRaise(true);
        t->setFocusPolicy(Qt::TabFocus);
        t->setFixedSize(18, 18);
        const Button id = b.id;
        connect(t, &QToolButton::pressed, this, [this, id] { buttonPressed(id); });
        connect(t, &QToolButton::released, this, [this, id] { buttonReleased(id); });
        Buttons[id] = t;
    }
    auto textButton = [](QWidget *bar, const char *name, const QString &text) {
        auto *t = new QToolButton(bar);
        t->setObjectName(name);
        t->setText(text);
        t->setAutoRaise(true);
        t->setFocusPolicy(Qt::TabFocus);
        t->setFixedSize(22, 18);
        return t;
    };
    XLBAutoleft = textButton(XRange, "XLBAutoleft", "A");
    XRBAutoRight = textButton(XRange, "XRBAutoRight", "A");
    YRangeAutomax = textButton(YRange, "YRangeAutomax", "A");
    ZRangeAutomax = textButton(ZRange, "ZRangeAutomax", "A");
    YLinLogButton = textButton(YRange, "YLinLogButton", "log");
    for (QToolButton *t : {XLBAutoleft, XRBAutoRight})
        connect(t, &QToolButton::clicked, this, [this] {
            XL = XMin;
            XR = XMax;
            trace(base::safeFormat("1 LC=%d", {XL}));
            AxisTimerTimer();
        });
    connect(ZRangeAutomax, &QToolButton::clicked, this, [this] {
        ZL = ZMin;
        ZR = ZMax;
        AxisTimerTimer();
    });
    connect(YRangeAutomax, &QToolButton::clicked, this, [this] {
        YAutoMax = YAutoMin = true;
        AxisTimerTimer();
    });
    connect(YLinLogButton, &QToolButton::clicked, this, [this] {
        SetYDisplay(WindowNumber, (std::max(YMode, 0) + 1) % 2);
        AxisTimerTimer();
    });

    XLabel = new QLabel("X: 0", XRange);
    XLabel->setObjectName("XLabel");
    YLabel = new QLabel("Y: 0", XRange);
    YLabel->setObjectName("YLabel");
    ValueLabel = new QLabel("Z: 0", XRange);
    ValueLabel->setObjectName("ValueLabel");
    AcqStatePanel = new QLabel(Chart);
    AcqStatePanel->setObjectName("AcqStatePanel");
    AcqStatePanel->setGeometry(2, 2, 20, 10);
    AcqStatePanel->setAutoFillBackground(true);
    AcqStatePanel->setFrameShape(QFrame::Panel);
    AcqStatePanel->hide();
}

void TSpectrum3DForm::Initialize(int window, int spectrum)
{
    PrintRequest = false;
    Pressed.fill(false);
    MovingCursor = Rotating = RightDown = false;
    Closing = false;
    WindowNumber = window;
    SpectrumNumber = spectrum;
    SetWindow3DVisible(window, true);
    Channels = std::max(1, GetSpectrumLength(0, spectrum));
    SubSpectra = std::max(1, GetNumberOfSubSpectra(0, spectrum));
    XL = XMin = 0;
    XR = XMax = Channels - 1;
    ZL = ZMin = 0;
    ZR = ZMax = SubSpectra - 1;
    YMode = -1;
    CursorChannel = CursorSub = 0;
    BGColour = GetWindowBGColor(window);
    if (host().postToMain)
        host().postToMain(QM_WINDOW_ACTIVATED, window, 0);
    SetWindowSpectrumNumber(window, spectrum);
    layoutBars();
    Timer1Timer();
    AxisTimerTimer();
    // Ticks go on every 2 s even when the first one was not permitted.
    if (!Timer1.isActive())
        Timer1.start();
}

void TSpectrum3DForm::setScrollBars(bool on)
{
    ScrollBars = on;
    CheckBars();
}

QString TSpectrum3DForm::langText(int index) const
{
    unsigned char buf[256] = {};
    SetLangString(buf, static_cast<uint8_t>(index));
    return base::fromCp1252(base::getShortString(buf));
}

QString TSpectrum3DForm::lang2Text(int index) const
{
    unsigned char buf[256] = {};
    SetLang2String(buf, static_cast<uint8_t>(index));
    return base::fromCp1252(base::getShortString(buf));
}

// ---------------------------------------------------------------------------
// Layout and placement

void TSpectrum3DForm::layoutBars()
{
    const int w = width(), h = height();
    const int bars = ScrollBars ? kBar : 0;
    XRange->setGeometry(0, h - kBar, w, kBar);
    YRange->setGeometry(0, 0, kBar, h - bars);
    ZRange->setGeometry(w - kBar, 0, kBar, h - bars);
    Chart->setGeometry(bars, 0, std::max(1, w - 2 * bars), std::max(1, h - bars));
    // Along the bottom: left end buttons, the cursor labels, right end buttons.
    Buttons[XLBLeft]->move(2, 4);
    XLBAutoleft->move(22, 4);
    Buttons[XLBRight]->move(46, 4);
    XLabel->setGeometry(70, 4, 90, 18);
    YLabel->setGeometry(160, 4, 70, 18);
    ValueLabel->setGeometry(230, 4, std::max(60, w - 77 - 232), 18);
    Buttons[XRBLeft]->move(w - 77, 4);
    XRBAutoRight->move(w - 57, 4);
    Buttons[XRBRight]->move(w - 33, 4);
    // Left side: maximum at the top, minimum at the bottom.
    const int yh = YRange->height();
    Buttons[YUBUp]->move(4, 2);
    Buttons[YUBDown]->move(4, 22);
    YRangeAutomax->move(2, yh / 2 - 10 - 18);
    YLinLogButton->move(2, yh / 2 + 10);
    Buttons[YDBUp]->move(4, yh - 44);
    Buttons[YDBDown]->move(4, yh - 25);
    // Right side: the far end of the depth range at the top.
    const int zh = ZRange->height();
    Buttons[ZRBRight]->move(4, 2);
    Buttons[ZRBLeft]->move(4, 22);
    ZRangeAutomax->move(2, zh / 2 - 10 - 18);
    Buttons[ZLBRight]->move(4, zh - 44);
    Buttons[ZLBLeft]->move(4, zh - 25);
    AcqStatePanel->move(Chart->width() - 22, 2);
}

void TSpectrum3DForm::CheckBars()
{
    for (QWidget *bar : {XRange, YRange, ZRange})
        bar->setVisible(ScrollBars);
    setMinimumSize(ScrollBars ? QSize(330, 185) : QSize(290, 140));
    layoutBars();
    render();
}

void TSpectrum3DForm::resizeEvent(QResizeEvent *e)
{
    QWidget::resizeEvent(e);
    layoutBars();
    render();
}

QSize TSpectrum3DForm::hostClientSize() const
{
    QWidget *area = host().area;
    if (!area) {
        QWidget *frame = frameOf(const_cast<TSpectrum3DForm *>(this));
        if (frame != this)
            area = frame->parentWidget();
    }
    return area ? area->size() : QSize();
}

void TSpectrum3DForm::UpdatePercValues()
{
    const QSize area = hostClientSize();
    if (area.isEmpty())
        return;
    const PlacementPercent p =
        placementPercent(area, host().mainPanelsHeight, frameOf(this)->geometry());
    UpdateWindowInfo(WindowNumber, p.x, p.y, p.w, p.h);
}

// The same rule as the 2-D window: moved by the operator -> new percentages;
// set from outside, a new area size or the first placement -> new bounds.
void TSpectrum3DForm::placement()
{
    double x = 0, y = 0, w = 0, h = 0;
    const bool outside = GetWindowInfo(WindowNumber, &x, &y, &w, &h);
    const QSize area = hostClientSize();
    QWidget *frame = frameOf(this);
    if (area.isEmpty()) {
        FirstPlacement = false;
        return;
    }
    if (frame->pos() != RememberedPos && !outside && !FirstPlacement) {
        RememberedPos = frame->pos();
        UpdatePercValues();
    }
    if (outside || area != RememberedClient || FirstPlacement) {
        QRect r = placementRect(area, host().mainPanelsHeight, {x, y, w, h});
        // A view coming to its kept place is shown whole in the area.
        if (FirstPlacement)
            r = insideArea(r, area);
        if (!r.isEmpty()) {
            frame->setGeometry(r);
            RememberedPos = frame->pos();
            RememberedClient = area;
        }
        if (FirstPlacement)
            trace(base::safeFormat("Setbounds L=%d T=%d W=%d H=%d",
                                   {r.left(), r.top(), r.width(), r.height()}));
        FirstPlacement = false;
    }
}

// ---------------------------------------------------------------------------
// Refresh

void TSpectrum3DForm::Timer1Timer()
{
    if (Closing || MovingCursor || Rotating || RightDown ||
        !GetWindowRefreshPermitted(WindowNumber))
        return;
    Timer1.stop();
    SetWindowRefreshActive(WindowNumber, true);
    if (PrintRequest) {
        PrintRequest = false;
        printChart();
        SetWindowRefreshActive(WindowNumber, false);
        Timer1.start();
        return;
    }
    placement();
    CheckBars();
    applyYMode();
    readTexts();
    updateCaption();
    trace("Before Filldata");
    FillDataMatrix();
    trace("After Filldata");
    render();
    if (!Closing)
        Timer1.start();
    SetWindowRefreshActive(WindowNumber, false);
}

void TSpectrum3DForm::applyYMode()
{
    const int mode = GetYDisplay(WindowNumber) == 1 ? 1 : 0;
    if (mode == YMode)
        return;
    if (mode == 1) {
        if (YAxisMin < 0) {
            YAxisMin = 0;
            YAutoMin = false;
        }
        YLinLogButton->setText("log");
        YLinLogButton->setToolTip("->lin");
    } else {
        YLinLogButton->setText("lin");
        YLinLogButton->setToolTip("->log");
    }
    YMode = mode;
}

void TSpectrum3DForm::readTexts()
{
    const std::string comment = coreText(GetSpectrumComment, SpectrumNumber).substr(0, 255);
    if (comment != Comment)
        Comment = comment;
    XUnit = coreText(GetXUnit, SpectrumNumber).substr(0, 255);
    YUnit = coreText(GetYUnit, SpectrumNumber).substr(0, 255);
    const std::string name = base::upperCp1252(coreText(GetSpectrumName, SpectrumNumber)).substr(0, 255);
    if (name != SpectrumName) {
        SpectrumName = name;
        if (host().updateWindowListEntry)
            host().updateWindowListEntry(WindowNumber);
    }
    const int acqMode = GetAcquisitionMode(SpectrumNumber, 0);
    if (acqMode != 0) {
        const bool acquiring =
            limits::isSpectrum(SpectrumNumber) && host().portAcquiring[SpectrumNumber];
        QPalette pal = AcqStatePanel->palette();
        pal.setColor(QPalette::Window,
                     acquiring ? QColor(Qt::yellow) : palette().color(QPalette::Button));
        AcqStatePanel->setPalette(pal);
    }
}

void TSpectrum3DForm::updateCaption()
{
    const int spec = SpectrumNumber;
    CaptionParts p;
    const int mode = GetAcquisitionMode(spec, 0);
    // A mode without a name keeps the mode text in front of the caption.
    const std::string name = mode == 0 ? base::toCp1252(langText(29)) : modeName(mode);
    if (!name.empty() || ModeText.empty())
        ModeText = name;
    p.mode = 0;
    p.spectrumText = ModeText + (mode != 0 ? " SPC" : "");
    AcqStatePanel->setVisible(mode != 0);
    p.window = WindowNumber;
    p.spectrum = spec;
    // The sub-spectrum the window number shows, as its 2-D window names it.
    p.sub = subSpectrumShown(
        GetWindowShowActualSubspectrum(WindowNumber), GetActualSubSpectrumNumber(0, spec),
        static_cast<int>(GetSubSpectrumNumber(0, spec)), GetNumberOfSubSpectra(0, spec));
    p.name = SpectrumName;
    p.presetMode = GetServiceMode(spec, 0);
    p.presetTime = GetPresetTime(spec, 0);
    p.presetCount = GetPresetCountValue(spec, 0);
    p.service1 = GetService(spec, 1);
    p.service3 = GetService(spec, 3);
    p.service4 = GetService(spec, 4);
    uint8_t kind = 0;
    p.networked = GetTCPConnected(spec, &kind);
    if (p.networked) {
        int32_t index = 0;
        unsigned char address[256] = {};
        GetPortTCPInfo(spec, &index, address, 255);
        p.netAddress = base::getShortString(address);
        p.netIndex = index;
    }
    const std::string caption = captionText(p);
    if (caption == CaptionKey)
        return;
    CaptionKey = caption;
    setWindowTitle(base::fromCp1252(caption));
}

// Reads the sub-spectra of the ranges into the grid. The counts are read
// straight from the core's shared memory, in the layout whose length and
// sub-spectrum addresses were asked in the same round: the driver may give
// the spectrum another layout at any moment (a shorter one keeps its ROI
// labels where the counts were), and none can come while the grid is
// filled, which calls nothing else.
void TSpectrum3DForm::FillDataMatrix()
{
    const int spec = SpectrumNumber;
    std::vector<const int32_t *> addresses;
    bool ok = false;
    const platform::LayoutWrite read = platform::writeInLayout(
        [&] {
            Channels = std::max(1, GetSpectrumLength(0, spec));
            SubSpectra = std::max(1, GetNumberOfSubSpectra(0, spec));
            XMax = Channels - 1;
            ZMax = SubSpectra - 1;
            XR = std::min(XR, XMax);
            ZR = std::min(ZR, ZMax);
            XL = std::clamp(XL, XMin, XR);
            ZL = std::clamp(ZL, ZMin, ZR);
            addresses.clear();
            for (int z = ZL; z <= ZR; ++z)
                addresses.push_back(GetSubSpectrumAddress(spec, z));
            return true;
        },
        [&] {
            const int length = Channels;
            const int first = ZL;
            ok = fillGrid(
                Grid, XL, XR, ZL, ZR,
                [&addresses, length, first](int z) {
                    return SubSpectrumData{addresses[size_t(z - first)], length};
                },
                CursorChannel, CursorSub, YMode == 1);
        });
    ok = ok && read == platform::LayoutWrite::Written;
    trace(base::safeFormat("XDIM=%d ZDIM=%d XF=%f ZF=%f",
                           {Grid.x.dim, Grid.z.dim, Grid.x.factor, Grid.z.factor}));
    if (!ok)
        trace("Exception in Fillmatrix");
    if (YAutoMax)
        YAxisMax = std::max(YMode == 1 ? 10.0 : 1.0, Grid.maximum);
    if (YAutoMin)
        YAxisMin = YMode == 1 ? 1 : 0;
}

double TSpectrum3DForm::axisLow() const { return YMode == 1 ? std::max(1.0, YAxisMin) : YAxisMin; }
double TSpectrum3DForm::axisHigh() const { return std::max(axisLow() + 1e-9, YAxisMax); }

// ---------------------------------------------------------------------------
// Drawing

void TSpectrum3DForm::render()
{
    const QSize size = Chart->size();
    if (ChartImage.size() != size)
        ChartImage = QImage(size, QImage::Format_RGB32);
    QPainter p(&ChartImage);
    renderTo(p, ChartImage.rect(), false);
    p.end();
    Chart->update();
}

QPointF TSpectrum3DForm::chartPoint(int channel, int sub, double count) const
{
    const Projection proj(View, ChartImage.rect());
    const double x = double(binOf(channel, Grid.x)) / Grid.x.dim;
    const double z = double(binOf(sub, Grid.z)) / Grid.z.dim;
    return proj.map(x, heightFraction(count, axisLow(), axisHigh(), YMode == 1), z);
}

void TSpectrum3DForm::renderTo(QPainter &p, const QRect &area, bool printing)
{
    p.fillRect(area, printing ? QColor(Qt::white) : winColour(static_cast<uint32_t>(BGColour)));
    QRect plot = area;
    if (ShowTitle) {
        // The printed title: the comment, then the spectrum name.
        QFont f("Liberation Sans");
        f.setPixelSize(std::max(8, area.height() / 30));
        p.setFont(f);
        p.setPen(Qt::black);
        const QString title = base::fromCp1252(Comment) + "\n" + base::fromCp1252(SpectrumName);
        const int h = p.fontMetrics().height() * 2 + 8;
        p.drawText(QRect(area.left(), area.top(), area.width(), h), Qt::AlignHCenter | Qt::AlignTop,
                   title);
        plot.setTop(area.top() + h);
    }
    const Projection proj(View, plot);
    drawWalls(p, proj);
    drawSurface(p, proj, Grid, axisLow(), axisHigh(), YMode == 1);
    if (!FirstPlacement || printing)
        drawAnnotation(p, proj, plot, printing);
}

void TSpectrum3DForm::drawWalls(QPainter &p, const Projection &proj)
{
    p.save();
    p.setPen(QPen(QColor(128, 128, 128), 1));
    // Floor, left wall and back wall of the box, farthest first.
    const QColor wall(236, 236, 236), floor(224, 224, 224);
    p.setBrush(wall);
    p.drawPolygon(
        QPolygonF({proj.map(0, 0, 1), proj.map(1, 0, 1), proj.map(1, 1, 1), proj.map(0, 1, 1)}));
    p.drawPolygon(
        QPolygonF({proj.map(0, 0, 0), proj.map(0, 0, 1), proj.map(0, 1, 1), proj.map(0, 1, 0)}));
    p.setBrush(floor);
    p.drawPolygon(
        QPolygonF({proj.map(0, 0, 0), proj.map(1, 0, 0), proj.map(1, 0, 1), proj.map(0, 0, 1)}));
    // Bands of one colour pair along the depth axis on both walls.
    const int zdim = Grid.z.dim;
    const TickStep step = niceTickStep(std::max(1.0, double(zdim)));
    const int band = std::max(1, static_cast<int>(step.major));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(246, 246, 230));
    for (int k = 0; k < zdim; k += 2 * band) {
        const double z0 = double(k) / zdim, z1 = std::min(1.0, double(k + band) / zdim);
        p.drawPolygon(QPolygonF(
            {proj.map(0, 0, z0), proj.map(0, 0, z1), proj.map(0, 1, z1), proj.map(0, 1, z0)}));
    }
    p.restore();
}

// Scales along the four edges, in blue: channels along the front edge,
// energies along the back edge, counts up the left edge and sub-spectra
// along the right edge; then the cursor as two red lines on the floor.
void TSpectrum3DForm::drawAnnotation(QPainter &p, const Projection &proj, const QRect &area,
                                     bool printing)
{
    const int size =
        printing
            ? std::max(
                  5, base::roundToInt32(std::min(area.height() / 180.0, area.width() / 480.0)) * 4)
            : std::max(5, base::roundToInt32(std::min(area.height() / 30.0, area.width() / 80.0)));
    QFont font("Liberation Sans");
    font.setPixelSize(size + 3);
    p.save();
    p.setFont(font);
    p.setRenderHint(QPainter::Antialiasing, false);
    // Blue labels and black ticks, lighter on a dark background.
    const bool dark = !printing && winColour(static_cast<uint32_t>(BGColour)).lightness() < 100;
    const QColor ink = dark ? QColor(Qt::white) : QColor(Qt::black);
    const QColor labelColour = dark ? QColor(120, 170, 255) : QColor(Qt::blue);
    const QPen axisPen(ink, 1), tickPen(ink, 1);
    p.setPen(axisPen);
    p.drawLine(proj.map(0, 0, 0), proj.map(1, 0, 0));
    p.drawLine(proj.map(1, 0, 0), proj.map(1, 0, 1));
    const double tickLen = size * 0.6;

    // One scale: values low..high, position of a value as 0..1 along the
    // edge from a to b, ticks pointing away by `out` (screen direction).
    auto scale = [&](double low, double high, auto position,
                     QPointF (*edge)(const Projection &, double), QPointF out, auto label,
                     int labelFlags) {
        if (!(high > low) || !std::isfinite(low) || !std::isfinite(high))
            return;
        const TickStep step = niceTickStep(high - low);
        for (double t : tickValues(low, high, step.minor, 400)) {
            const double f = position(t);
            if (!(f >= 0 && f <= 1.0001))
                continue;
            const bool major = isMajorTick(t, step.major);
            const QPointF at = edge(proj, std::min(f, 1.0));
            p.setPen(tickPen);
            p.drawLine(at, at + out * (major ? tickLen : tickLen / 2));
            if (major) {
                p.setPen(labelColour);
                const QPointF c = at + out * (tickLen + size);
                QRectF box(c.x() - 60, c.y() - size, 120, 2 * size);
                if (labelFlags & Qt::AlignRight)
                    box = QRectF(c.x() - 120, c.y() - size, 120, 2 * size);
                else if (labelFlags & Qt::AlignLeft)
                    box = QRectF(c.x(), c.y() - size, 120, 2 * size);
                // Not clipped to the box: on a printer page the labels are
                // wider than the screen's 120 pixels.
                p.drawText(box, labelFlags | Qt::AlignVCenter | Qt::TextDontClip, label(t));
            }
        }
    };
    const Binning &bx = Grid.x, &bz = Grid.z;
    const double xEnd = XL + bx.dim * bx.factor, zEnd = ZL + bz.dim * bz.factor;
    // Channels along the front edge.
    scale(
        XL, xEnd, [&](double t) { return ((t - XL) / bx.factor + 1) / bx.dim; },
        [](const Projection &pr, double f) { return pr.map(f, 0, 0); }, QPointF(-0.3, 1),
        [](double t) { return QString::number(base::roundHalfEven(t)); }, Qt::AlignHCenter);
    // Energies along the back edge, when the spectrum is calibrated.
    const double e0 = ChannelToEnergy(SpectrumNumber, XL + 1),
                 e1 = ChannelToEnergy(SpectrumNumber, xEnd);
    if (e1 > e0) {
        scale(
            e0, e1,
            [&](double t) {
                return ((EnergyToChannel(SpectrumNumber, t) - XL) / bx.factor + 1) / bx.dim;
            },
            [](const Projection &pr, double f) { return pr.map(f, 0, 1); }, QPointF(0.3, -1),
            [](double t) { return QString::fromStdString(base::formatFixed(t, 1)); },
            Qt::AlignHCenter);
        if (!XUnit.empty()) {
            // After the last tick, beyond the place of its label.
            p.setPen(labelColour);
            const QPointF at = proj.map(1, 0, 1) + QPointF(0.3, -1) * (tickLen + size) +
                               QPointF(3.5 * size, 0.5 * size);
            p.drawText(at, base::fromCp1252(XUnit));
        }
    }
    // Counts up the left edge.
    const bool logAxis = YMode == 1;
    const double lo = logAxis ? std::log10(axisLow()) : axisLow(),
                 hi = logAxis ? std::log10(axisHigh()) : axisHigh();
    scale(
        lo, hi, [&](double t) { return (t - lo) / (hi - lo); },
        [](const Projection &pr, double f) { return pr.map(0, f, 0); }, QPointF(-1, 0),
        [logAxis](double t) {
            return QString::fromStdString(
                base::formatFixed(logAxis ? std::pow(10.0, t) : t, logAxis ? 0 : 1));
        },
        Qt::AlignRight);
    // Sub-spectra along the right edge.
    scale(
        ZL, zEnd, [&](double t) { return ((t - ZL) / bz.factor + 1) / bz.dim; },
        [](const Projection &pr, double f) { return pr.map(1, 0, f); }, QPointF(1, 0.2),
        [](double t) { return QString::number(base::roundHalfEven(t)); }, Qt::AlignLeft);

    // What each scale counts, beyond its labels: channels below the front
    // edge, counts (or the spectrum's Y unit) above the height edge,
    // sub-spectra right of the depth edge; the energy scale ends in its unit.
    p.setPen(labelColour);
    auto orDefault = [](QString text, const char *fallback) {
        text.remove('&');
        return text.isEmpty() ? QString(fallback) : text;
    };
    const QString channelTitle = orDefault(langText(32), "Channel");
    const QString countTitle =
        YUnit.empty() ? orDefault(langText(90), "Counts") : base::fromCp1252(YUnit);
    const QString subTitle = orDefault(lang2Text(235), "Subspectrum");
    const QPointF front = proj.map(0.5, 0, 0) + QPointF(-0.3, 1) * (tickLen + 4.5 * size);
    p.drawText(QRectF(front.x() - 150, front.y() - size, 300, 2 * size),
               Qt::AlignCenter | Qt::TextDontClip, channelTitle);
    const QPointF topEnd = proj.map(0, 1, 0) + QPointF(0, -1.5 * size);
    p.drawText(QRectF(topEnd.x() - 150, topEnd.y() - size, 300, 2 * size),
               Qt::AlignCenter | Qt::TextDontClip, countTitle);
    const QPointF side =
        proj.map(1, 0, 0.5) + QPointF(1, 0.2) * (tickLen + size) + QPointF(4 * size, 0);
    p.drawText(QRectF(side.x(), side.y() - size, 300, 2 * size),
               Qt::AlignLeft | Qt::AlignVCenter | Qt::TextDontClip, subTitle);

    // Cursor.
    CursorChannel = std::clamp(CursorChannel, XL, XR);
    CursorSub = std::clamp(CursorSub, ZL, ZR);
    XLabel->setText("X: " + QString::number(CursorChannel));
    YLabel->setText("Y: " + QString::number(CursorSub));
    ValueLabel->setText("Z: " + QString::number(Grid.cursorCount, 'f', 0));
    const double cx = double(binOf(CursorChannel, bx)) / bx.dim,
                 cz = double(binOf(CursorSub, bz)) / bz.dim;
    p.setPen(QPen(Qt::red, 2));
    p.drawLine(proj.map(0, 0, cz), proj.map(1, 0, cz));
    p.drawLine(proj.map(cx, 0, 0), proj.map(cx, 0, 1));
    p.restore();
    trace("Font.Size=" + std::to_string(size));
}

// ---------------------------------------------------------------------------
// Printing

// The chart on the printer of the printer set-up (or its file choice), as
// every printed document of the program, with the comment and the spectrum
// name as its title; without a printer the operator is told so.
void TSpectrum3DForm::printChart()
{
    const auto draw = [](void *context, void *painter, int32_t width, int32_t height) {
        auto *form = static_cast<TSpectrum3DForm *>(context);
        form->renderTo(*static_cast<QPainter *>(painter), QRect(0, 0, width, height), true);
    };
    ShowTitle = true;
    const int32_t status = PrintDrawing(base::toCp1252(windowTitle()).c_str(), 1, draw, this);
    ShowTitle = false;
    if (status == QUMAPRN_NO_PRINTER) {
        char text[256] = {};
        SetProcString(19, text);
        text[sizeof text - 1] = 0;
        trace(text);
        QMessageBox::warning(this, windowTitle(), base::fromCp1252(text).trimmed());
    }
}

// ---------------------------------------------------------------------------
// Range buttons

void TSpectrum3DForm::buttonPressed(Button b)
{
    Timer1.stop();
    Pressed[b] = true;
    AxisTimerTimer();
    AxisTimer.start();
}

void TSpectrum3DForm::buttonReleased(Button b)
{
    Pressed[b] = false;
    if (std::none_of(Pressed.begin(), Pressed.end(), [](bool f) { return f; }))
        AxisTimer.stop();
    if (!Closing)
        Timer1.start();
}

void TSpectrum3DForm::AxisTimerTimer()
{
    if (Closing)
        return;
    XLRBUpdate();
    YLRBUpdate();
    ZLRBUpdate();
    FillDataMatrix();
    render();
}

void TSpectrum3DForm::XLRBUpdate()
{
    const RangeLimits off = updateXRange(
        XL, XR, XMin, XMax,
        {Pressed[XLBLeft], Pressed[XLBRight], Pressed[XRBLeft], Pressed[XRBRight]}, ShiftDown);
    Buttons[XLBRight]->setEnabled(!off.leftDownOff);
    Buttons[XLBLeft]->setEnabled(!off.leftUpOff);
    Buttons[XRBRight]->setEnabled(!off.rightDownOff);
    Buttons[XRBLeft]->setEnabled(!off.rightUpOff);
    trace(base::safeFormat("XL=%d XR=%d", {XL, XR}));
}

void TSpectrum3DForm::ZLRBUpdate()
{
    const RangeLimits off = updateZRange(
        ZL, ZR, ZMin, ZMax, Grid.z.dim,
        {Pressed[ZLBLeft], Pressed[ZLBRight], Pressed[ZRBLeft], Pressed[ZRBRight]}, ShiftDown);
    Buttons[ZLBRight]->setEnabled(!off.leftDownOff);
    Buttons[ZLBLeft]->setEnabled(!off.leftUpOff);
    Buttons[ZRBRight]->setEnabled(!off.rightDownOff);
    Buttons[ZRBLeft]->setEnabled(!off.rightUpOff);
}

// Held Y buttons turn the automatic limit off and move it by a 150th of the
// axis span (a 15th with Shift); the axis keeps more than 4 units.
void TSpectrum3DForm::YLRBUpdate()
{
    const bool top = Pressed[YUBUp] || Pressed[YUBDown],
               bottom = Pressed[YDBUp] || Pressed[YDBDown];
    if (!top && !bottom)
        return;
    if (top)
        YAutoMax = false;
    if (bottom)
        YAutoMin = false;
    double max = YAxisMax, min = YAxisMin;
    double step = (max - min) / (ShiftDown ? 15 : 150);
    if (step == 0)
        step = 1;
    if (Pressed[YUBUp])
        max -= step;
    if (Pressed[YUBDown])
        max += step;
    if (Pressed[YDBUp])
        min -= step;
    if (Pressed[YDBDown])
        min += step;
    max = std::min(max, kYLimit);
    min = std::max(min, -kYLimit);
    if (YMode == 1)
        min = std::max(min, 0.0);
    if (max - min > 4) {
        YAxisMax = max;
        YAxisMin = min;
    }
}

void TSpectrum3DForm::resetRanges()
{
    XL = XMin;
    XR = XMax;
    ZL = ZMin;
    ZR = ZMax;
    YAutoMax = YAutoMin = true;
    trace(base::safeFormat("2 LC=%d", {XL}));
    AxisTimerTimer();
}

// ---------------------------------------------------------------------------
// Keys, mouse and menu

void TSpectrum3DForm::keyPressEvent(QKeyEvent *e)
{
    if (Closing)
        return;
    switch (e->key()) {
    case Qt::Key_Shift:
        ShiftDown = true;
        e->ignore(); // the main window sees it too
        return;
    case Qt::Key_Home:
        resetRanges();
        return;
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down:
        // The arrows move the cursor as the mouse does: a bin a key, ten
        // with Shift; Up goes to the higher sub-spectra, as the mouse does.
        moveCursorByKey(e->key(), (e->modifiers() & Qt::ShiftModifier) || ShiftDown);
        return;
    default:
        // Number keys and function keys are the main window's.
        e->ignore();
        return;
    }
}

void TSpectrum3DForm::moveCursorByKey(int key, bool shift)
{
    const int bins = shift ? 10 : 1;
    const int stepX = std::max(1, static_cast<int>(std::ceil(Grid.x.factor))) * bins;
    const int stepZ = std::max(1, static_cast<int>(std::ceil(Grid.z.factor))) * bins;
    const int dx = key == Qt::Key_Right ? stepX : key == Qt::Key_Left ? -stepX : 0;
    const int dz = key == Qt::Key_Up ? stepZ : key == Qt::Key_Down ? -stepZ : 0;
    // Every channel and sub-spectrum of the ranges can be reached.
    CursorChannel = std::clamp(CursorChannel + dx, XL, std::max(XL, XR));
    CursorSub = std::clamp(CursorSub + dz, ZL, std::max(ZL, ZR));
    FillDataMatrix();
    render();
}

void TSpectrum3DForm::keyReleaseEvent(QKeyEvent *e)
{
    if (e->key() == Qt::Key_Shift)
        ShiftDown = false;
    e->ignore();
}

void TSpectrum3DForm::setCursorPosition(int channel, int sub)
{
    CursorChannel = std::clamp(channel, XL, XR);
    CursorSub = std::clamp(sub, ZL, ZR);
    FillDataMatrix();
    render();
}

bool TSpectrum3DForm::eventFilter(QObject *watched, QEvent *e)
{
    if (watched != Chart)
        return QWidget::eventFilter(watched, e);
    switch (e->type()) {
    case QEvent::MouseButtonPress: {
        auto *m = static_cast<QMouseEvent *>(e);
        LastMouse = m->position().toPoint();
        if (m->button() == Qt::LeftButton)
            MovingCursor = true;
        else if (m->button() == Qt::MiddleButton)
            Rotating = true;
        else if (m->button() == Qt::RightButton)
            RightDown = true;
        return false;
    }
    case QEvent::MouseButtonRelease:
        MovingCursor = Rotating = RightDown = false;
        return false;
    case QEvent::MouseMove: {
        auto *m = static_cast<QMouseEvent *>(e);
        const QPoint pos = m->position().toPoint();
        const int dx = pos.x() - LastMouse.x(), dy = pos.y() - LastMouse.y();
        LastMouse = pos;
        if (MovingCursor) {
            const int sx = static_cast<int>(Grid.x.dim * Grid.x.factor + XL) - XL;
            const int sz = static_cast<int>(Grid.z.dim * Grid.z.factor + ZL) - ZL;
            const int div = ShiftDown ? 30 : 300;
            CursorChannel = std::clamp(CursorChannel + dx * sx / div, XL, XL + std::max(0, sx - 1));
            CursorSub = std::clamp(CursorSub - dy * sz / div, ZL, ZL + std::max(0, sz - 1));
            FillDataMatrix();
            render();
        } else if (Rotating) {
            View.rotation = std::clamp(
                View.rotation + std::round(90.0 * dx / std::max(1, Chart->width())), 270.0, 360.0);
            View.elevation =
                std::clamp(View.elevation + std::round(90.0 * dy / std::max(1, Chart->height())),
                           270.0, 360.0);
            render();
        }
        return false;
    }
    case QEvent::ContextMenu: {
        auto *c = static_cast<QContextMenuEvent *>(e);
        QMenu *menu = Spectrum3DMenuPopup();
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(c->globalPos());
        RightDown = false;
        return true;
    }
    default:
        return false;
    }
}

QMenu *TSpectrum3DForm::Spectrum3DMenuPopup()
{
    auto *menu = new QMenu(this);
    menu->setObjectName("Spectrum3DMenu");
    menu->addAction("2D", this,
                    [this] {
                        SetWindowDisplayMode(WindowNumber, 0);
                        frameOf(this)->close();
                    })
        ->setObjectName("ChangeDisplayMenu");
    menu->addAction(langText(ScrollBars ? 130 : 129).remove('&'), this,
                    [this] {
                        if (host().postToMain)
                            host().postToMain(ScrollBars ? QM_SCROLLBAR_OFF : QM_SCROLLBAR_ON,
                                              WindowNumber, 0);
                        else
                            setScrollBars(!ScrollBars);
                    })
        ->setObjectName("BarsMenu");
    menu->addAction(lang2Text(44), this, [this] { chooseBackground(); })
        ->setObjectName("ChangeColorMenu");
    return menu;
}

void TSpectrum3DForm::chooseBackground()
{
    const QColor c = QColorDialog::getColor(winColour(static_cast<uint32_t>(BGColour)), this);
    if (!c.isValid())
        return;
    BGColour = c.red() | (c.green() << 8) | (c.blue() << 16);
    SetWindowBGColor(WindowNumber, BGColour);
    render();
}

bool TSpectrum3DForm::handleMessage(uint32_t msg, int64_t wParam, int64_t)
{
    if (Closing)
        return false;
    if ((msg == QM_SCROLLBAR_ON || msg == QM_SCROLLBAR_OFF) && wParam == WindowNumber) {
        setScrollBars(msg == QM_SCROLLBAR_ON);
        return true;
    }
    return false;
}

void TSpectrum3DForm::focusInEvent(QFocusEvent *e)
{
    trace("Actwindow=" + std::to_string(WindowNumber));
    if (host().postToMain)
        host().postToMain(QM_WINDOW_ACTIVATED, WindowNumber, 0);
    QWidget::focusInEvent(e);
}

void TSpectrum3DForm::changeEvent(QEvent *e)
{
    if (e->type() == QEvent::ActivationChange && isActiveWindow() && host().postToMain)
        host().postToMain(QM_WINDOW_ACTIVATED, WindowNumber, 0);
    QWidget::changeEvent(e);
}

// ---------------------------------------------------------------------------
// Closing

void TSpectrum3DForm::closeEvent(QCloseEvent *e)
{
    Timer1.stop();
    AxisTimer.stop();
    SetWindowRefreshPermitted(WindowNumber, false);
    Closing = true;
    trace("In Close query");
    // The values the 2-D window keeps too, with its names and formats.
    double x = 0, y = 0, w = 0, h = 0;
    GetWindowInfo(WindowNumber, &x, &y, &w, &h);
    const auto percent = [](double v, double low, double high) {
        return base::formatFixed(std::clamp(std::isfinite(v) ? v : 0.0, low, high), 3);
    };
    writeSpecForm(WindowNumber, "Visible", host().programClosing ? "1" : "0");
    writeSpecForm(WindowNumber, "X", percent(x, 0, HUGE_VAL));
    writeSpecForm(WindowNumber, "Y", percent(y, 0, HUGE_VAL));
    writeSpecForm(WindowNumber, "XW", percent(w, -HUGE_VAL, 100));
    writeSpecForm(WindowNumber, "YW", percent(h, -HUGE_VAL, 100));
    // The start restores it to the spectrum of the window's number.
    writeSpecForm(WindowNumber, "Length", std::to_string(GetSpectrumLength(0, WindowNumber)));
    writeSpecForm(WindowNumber, "Scrollbar", ScrollBars ? "1" : "0");
    writeSpecForm(WindowNumber, "Path", coreText(GetSpectrumPath, SpectrumNumber));
    writeSpecForm(WindowNumber, "BGColor", std::to_string(GetWindowBGColor(WindowNumber)));

    SetWindow3DVisible(WindowNumber, false);
    SetWindowRefreshActive(WindowNumber, false);
    if (host().removeWindowListEntry)
        host().removeWindowListEntry(WindowNumber);
    if (GetWindowDisplayMode(WindowNumber) == 0 && !host().programClosing)
        SetWindowRequest(WindowNumber, 1);
    e->accept();
}

} // namespace display
