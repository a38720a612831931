#include "app/display/spectrumform.h"

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QColorDialog>
#include <QDateTime>
#include <QFileInfo>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPainter>
#include <QScreen>
#include <QToolButton>
#include <QToolTip>
#include <QUrl>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <set>

#include "app/display/alarmsound.h"
#include "app/display/displayhost.h"
#include "app/display/fitlibrary.h"
#include "app/display/interpreterqueue.h"
#include "app/display/meterpanel.h"
#include "app/display/nuclidelookup.h"
#include "app/display/overlaychooser.h"
#include "app/display/placement.h"
#include "app/display/spectruminput.h"
#include "app/display/spectrummenu.h"
#include "app/display/windowsettings.h"
#include "base/cp1252.h"
#include "base/datetime.h"
#include "base/numtext.h"
#include "base/paths.h"
#include "base/rounding.h"
#include "base/shortstring.h"
#include "base/strings.h"
#include "include/Qumaint32.h"
#include "platform/bus.h"

namespace display {

namespace {

constexpr int kXBarHeight = 26;
constexpr int kYBarWidth = 25;
constexpr int kMaxChannel = 4194303; // last channel of the largest spectrum
constexpr double kYHighLimit = 2e9;

std::string coreBytes(void (*get)(int32_t, char *), int spec)
{
    char buf[1024] = {};
    get(spec, buf);
    buf[sizeof buf - 1] = 0;
    return buf;
}

int trunc32(double v) { return base::clampToInt32(v); }
int round32(double v) { return base::roundToInt32(v); }

QWidget *frameOf(QWidget *w)
{
    if (auto *sub = qobject_cast<QMdiSubWindow *>(w->parentWidget()))
        return sub;
    return w;
}

} // namespace

// ---------------------------------------------------------------------------
// Creation

TSpectrumForm::TSpectrumForm(int window, QWidget *parent) : QWidget(parent), WindowNumber(window)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    setAcceptDrops(true);
    setMinimumSize(330, 185);

    TextWindow = new QLabel(this);
    TextWindow->setObjectName("TextWindow");
    TextWindow->setFrameStyle(QFrame::Panel | QFrame::Raised);
    TextWindow->setAlignment(Qt::AlignCenter);
    TextWindow->setWordWrap(true);
    TextWindow->setAutoFillBackground(true);
    TextWindow->hide();

    AcqStatePanel = new QLabel(this);
    AcqStatePanel->setFrameStyle(QFrame::Panel | QFrame::Raised);
    AcqStatePanel->setAutoFillBackground(true);
    AcqStatePanel->setFixedSize(16, 16);
    AcqStatePanel->hide();

    NuclideBevel = new QLabel(this);
    NuclideBevel->setObjectName("NuclideBevel");
    NuclideBevel->setAutoFillBackground(true);
    NuclideBevel->hide();

    // Range bars: X at the bottom with the read-outs, Y at the left.
    XRange = new QWidget(this);
    YRange = new QWidget(this);
    for (QWidget *bar : {XRange, YRange}) {
        bar->setAutoFillBackground(true);
        bar->setBackgroundRole(QPalette::Button);
    }
    auto rangeButton = [this](QWidget *bar, const QString &text, bool *flag, int kind) {
        auto *b = new QToolButton(bar);
        b->setText(text);
        b->setFixedSize(20, 19);
        b->setFocusPolicy(Qt::NoFocus);
        connect(b, &QToolButton::pressed, this, [this, flag, kind] {
            *flag = true;
            if (kind == 1)
                AutoMax = false;
            else if (kind == 2)
                AutoMin = false;
            XAxisTimerTimer();
        });
        connect(b, &QToolButton::released, this, [this, flag] {
            *flag = false;
            XAxisTimer.stop();
        });
        return b;
    };
    auto autoButton = [this](QWidget *bar, std::function<void()> f) {
        auto *b = new QToolButton(bar);
        b->setText("A");
        b->setFixedSize(20, 19);
        b->setFocusPolicy(Qt::NoFocus);
        connect(b, &QToolButton::clicked, this, [this, f] {
            f();
            Refr();
        });
        return b;
    };
    // X bar: left group (narrow-left, widen-left, automatic), right group.
    auto *xlbLeft = rangeButton(XRange, ">", &XLBLeft, 0);
    auto *xlbRight = rangeButton(XRange, "<", &XLBRight, 0);
    auto *xlbAuto = autoButton(XRange, [this] { fullRange(); });
    xlbLeft->move(2, 3);
    xlbRight->move(22, 3);
    xlbAuto->move(42, 3);
    xlbLeft->setObjectName("XLBLeft");
    xlbRight->setObjectName("XLBRight");
    xlbAuto->setObjectName("XLBAuto");
    XLabel = new QLabel("X: 0", XRange);
    XLabel->move(70, 5);
    YLabel = new QLabel("Y:", XRange);
    YValueEdit = new QLineEdit(XRange);
    YValueEdit->setReadOnly(true);
    YValueEdit->setFixedWidth(90);
    connect(YValueEdit, &QLineEdit::returnPressed, this, [this] {
        if (!EditMode)
            return;
        int64_t v = 0;
        if (base::parseInt(YValueEdit->text().trimmed().toStdString(), v))
            SetChannel(0, SpectrumNumber, trunc32(CursorChannel),
                       static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)));
    });
    auto *xrbLeft = rangeButton(XRange, ">", &XRBLeft, 0);
    auto *xrbAuto = autoButton(XRange, [this] { fullRange(); });
    auto *xrbRight = rangeButton(XRange, "<", &XRBRight, 0);
    xrbLeft->setObjectName("XRBLeft");
    xrbAuto->setObjectName("XRBAutoRight");
    xrbRight->setObjectName("XRBRight");
    // Y bar: top group, automatic, mode, bottom group.
    auto *xubUp = rangeButton(YRange, "v", &XUBUp, 1);
    auto *xubDown = rangeButton(YRange, "^", &XUBDown, 1);
    xubUp->move(2, 2);
    xubDown->move(2, 22);
    xubUp->setObjectName("XUBUp");
    xubDown->setObjectName("XUBDown");
    auto *yAuto = autoButton(YRange, [this] { AutoMax = AutoMin = true; });
    yAuto->setObjectName("YAuto");
    YModeButton = new QToolButton(YRange);
    YModeButton->setFixedSize(20, 19);
    YModeButton->setFocusPolicy(Qt::NoFocus);
    YModeButton->setText("lin");
    connect(YModeButton, &QToolButton::clicked, this, [this] {
        SetYDisplay(WindowNumber, (std::max(0, YDisplayMode) + 1) % 3);
        Refr();
    });
    auto *xdbUp = rangeButton(YRange, "v", &XDBUp, 2);
    auto *xdbDown = rangeButton(YRange, "^", &XDBDown, 2);
    xdbUp->setObjectName("XDBUp");
    xdbDown->setObjectName("XDBDown");

    AcqStatePanel->installEventFilter(this);
    TextWindow->installEventFilter(this);
    XLabel->installEventFilter(this);

    Meter = new MeterPanel(this);
    Meter->hide();
    Meter->onDoubleClick = [this] {
        if (MeterMode == 1 && host().postToMain)
            host().postToMain(QM_SHOW_ALARM_FORM, WindowNumber, 0);
    };

    Timer2.setInterval(2000);
    // On whole seconds, so that the windows' timers share their wake-ups.
    Timer2.setTimerType(Qt::VeryCoarseTimer);
    connect(&Timer2, &QTimer::timeout, this, [this] { Timer2Timer(); });
    XAxisTimer.setInterval(200);
    XAxisTimer.setSingleShot(true);
    connect(&XAxisTimer, &QTimer::timeout, this, [this] { XAxisTimerTimer(); });
    InfoWindowTimer.setInterval(1000);
    connect(&InfoWindowTimer, &QTimer::timeout, this, [this] {
        if (QToolTip::isVisible()) {
            const QString t = hintTextAt(MouseX, MouseY);
            if (!t.isEmpty())
                QToolTip::showText(mapToGlobal(QPoint(MouseX + 10, MouseY)), t, this);
        }
    });

    Nuclides = makeNuclideLookup();
    Sound = host().makeSound ? host().makeSound() : makePlayerSound();
    Alarm = std::make_unique<RateAlarm>(WindowNumber, base::configDir(), *procedureQueue(), *Sound);
}

TSpectrumForm::~TSpectrumForm()
{
    if (OverlayChooser)
        delete OverlayChooser;
}

void TSpectrumForm::Initialize(int window, int spectrum)
{
    WindowNumber = window;
    SpectrumNumber = spectrum;
    LastPassMs = QDateTime::currentMSecsSinceEpoch();
    SeriesColor = Qt::black;
    YDisplayMode = -1;
    SetWindowSpectrumNumber(WindowNumber, SpectrumNumber);
    if (host().postToMain)
        host().postToMain(QM_WINDOW_ACTIVATED, WindowNumber, 0);
    WindowZoom = GetSpecWindowZoom(WindowNumber);
    SpectrumLength = std::max(0, GetSpectrumLength(0, SpectrumNumber));
    ChannelMarks.assign(static_cast<size_t>(SpectrumLength) + 1, 0);
    int32_t first = 0, last = 0;
    double ymin = 0, ymax = 0;
    GetWindowMargins(WindowNumber, &first, &last, &ymin, &ymax);
    if (first == last || last >= SpectrumLength || first < 0 || first > last) {
        first = 0;
        last = std::max(0, SpectrumLength - 1);
    }
    FirstChannel = first;
    LastChannel = last;
    YMin = 0;
    AutoMax = AutoMin = true;
    EqualScale = false;
    FullFirst = 0;
    FullLast = std::max(0, SpectrumLength - 1);
    YLowLimit = -2e9;
    QFont f("Arial");
    f.setPixelSize(12);
    setFont(f);
    CursorChannel = FirstChannel;
    YCursorMode = 0;
    TextWindow->setStyleSheet("background: lime");
    TextWindow->hide();
    SetLanguageStrings();
    FunctionFlag = GetWindowFunctionFlag(WindowNumber);
    YMinSpan = 3;
    const std::string nucName = coreBytes([](int32_t, char *d) { GetNuclideDatabaseName(d); }, 0);
    if (!Nuclides->isOpen() && Nuclides->open(base::nucdataDir(), nucName))
        NuclideTableName = nucName;
    MeterMode = GetMeterMode(WindowNumber);
    setBackgroundColour(GetWindowBGColor(WindowNumber));

    // Saved per-window settings.
    ShowRealTime = readSpecFormBool(WindowNumber, "RealTime", false);
    ShowLiveTime = readSpecFormBool(WindowNumber, "LiveTime", false);
    ShowMinMaxAvr = false; // read, but every window opens with it off
    LabelChannel = readSpecFormBool(WindowNumber, "LabelChannel", true);
    YCursorMode = std::clamp(readSpecFormInt(WindowNumber, "YMode", 0), 0, 2);
    EqualScale = readSpecFormBool(WindowNumber, "EqualScale", false);

    SetWindowVisible(WindowNumber, true);
    UpdateCardHint();
    OverlayList.clear();
    FirstPass = true;
    ResizePending = true;
}

ProcedureQueue *TSpectrumForm::procedureQueue()
{
    if (host().procedures)
        return host().procedures;
    return &interpreterQueue();
}

// ---------------------------------------------------------------------------
// Texts

QString TSpectrumForm::langText(int index) const
{
    unsigned char buf[256] = {};
    SetLangString(buf, static_cast<uint8_t>(index));
    return base::fromCp1252(base::getShortString(buf));
}

QString TSpectrumForm::lang2Text(int index) const
{
    unsigned char buf[256] = {};
    SetLang2String(buf, static_cast<uint8_t>(index));
    return base::fromCp1252(base::getShortString(buf));
}

void TSpectrumForm::logCommand(const std::string &event)
{
    unsigned char subject[256], text[256];
    base::putShortString(subject, "winQUMA32");
    base::putShortString(text, event);
    WriteLogFile(subject, text);
}

void TSpectrumForm::SetLanguageStrings()
{
    // Hints of the range buttons from the second text table.
    const struct {
        QWidget *bar;
        const char *name;
        int text;
    } hints[] = {
        {YRange, "XUBUp", 0},   {YRange, "XUBDown", 0},      {YRange, "XDBUp", 1},
        {YRange, "XDBDown", 1}, {YRange, "YAuto", 3},        {XRange, "XLBLeft", 4},
        {XRange, "XRBLeft", 4}, {XRange, "XLBRight", 5},     {XRange, "XRBRight", 5},
        {XRange, "XLBAuto", 2}, {XRange, "XRBAutoRight", 2},
    };
    for (const auto &h : hints)
        if (auto *b = h.bar->findChild<QToolButton *>(h.name))
            b->setToolTip(lang2Text(h.text));
    LastCaptionKey.clear();
    updateCaption();
}

QString TSpectrumForm::cardHint() const { return CardHintText; }

void TSpectrumForm::UpdateCardHint()
{
    if (Closing)
        return;
    const int spec = SpectrumNumber;
    if (CheckPortAvailable(spec)) {
        char serial[1024] = {};
        GetSerialNumber(spec, 0, serial);
        serial[sizeof serial - 1] = 0;
        CardHintText = base::fromCp1252(
            display::cardHint(GetCardType(spec, 0), GetCardFlavor(spec, 0), serial));
    } else {
        CardHintText.clear();
    }
    AcqStatePanel->setToolTip(CardHintText);
}

void TSpectrumForm::setBackgroundColour(int colour)
{
    BGColor = colour;
    SeriesColor = colour == 0 ? QColor(Qt::white) : QColor(Qt::black);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, winColour(colour));
    NuclideBevel->setPalette(pal);
    Meter->setPalette(pal);
    SetWindowBGColor(WindowNumber, colour);
    ResizePending = true;
}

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
        QWidget *frame = frameOf(this);
        if (frame != this || host().area) {
            if (zoom == 1)
                frame->showMinimized();
            else if (zoom == 2)
                frame->showMaximized();
            else
                frame->showNormal();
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

    if (ResizePending) {
        ResizeDone = false;
        ResizeSpec();
        SetWindowMargins(WindowNumber, FirstChannel, LastChannel, YMin, YMax);
    } else {
        // Texts: a change shows on the next pass's full redraw.
        const std::string comment = coreBytes(GetSpectrumComment, SpectrumNumber);
        const std::string xunit = coreBytes(GetXUnit, SpectrumNumber);
        const std::string yunit = coreBytes(GetYUnit, SpectrumNumber);
        if (comment != Comment || xunit != XUnit || yunit != YUnit) {
            if (xunit != XUnit && xunit.empty())
                LabelChannel = true;
            Comment = comment;
            XUnit = xunit;
            YUnit = yunit;
            shownComment = Comment;
            ResizePending = true;
        }
        SpectrumName = base::upper(coreBytes(GetSpectrumName, SpectrumNumber));
        readPortState();
        updateCaption();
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
        // The cursor and the markers are painted over the picture.
        const std::array<double, 6> overlay{
            CursorChannel,      Marker0,         Marker1, double(FirstChannel),
            pixelsPerChannel(), double(CtrlDown)};
        if (PictureChanged || overlay != PaintedOverlay) {
            PaintedOverlay = overlay;
            update();
        }
        ResizeDone = false;
        if (FontCheck)
            CheckFontSize();
    }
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
            TextWindow->setStyleSheet(value == 1   ? "background: red"
                                      : value == 2 ? "background: silver"
                                      : value == 3 ? "background: yellow"
                                                   : "background: lime");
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
        QWidget *frame = frameOf(const_cast<TSpectrumForm *>(this));
        if (frame != this)
            area = frame->parentWidget();
    }
    return area ? area->size() : QSize();
}

void TSpectrumForm::applyGeometry(bool)
{
    double x = 0, y = 0, w = 0, h = 0;
    const bool requested = GetWindowInfo(WindowNumber, &x, &y, &w, &h);
    const QSize hostSize = hostClientSize();
    QWidget *frame = frameOf(this);
    if (hostSize.isEmpty()) {
        // A window without a host area keeps the size it is given.
        FirstPass = false;
        return;
    }
    if (frame->pos() != LastSeenPos && !FirstPass && !Closing && !requested) {
        LastSeenPos = frame->pos();
        UpdatePercValues();
        GetWindowInfo(WindowNumber, &x, &y, &w, &h);
    }
    if ((requested || FirstPass || MoveEnded) && w != 0 && h != 0) {
        RequestedBounds = placementRect(hostSize, host().mainPanelsHeight, {x, y, w, h});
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
        placementPercent(hostSize, host().mainPanelsHeight, frameOf(this)->geometry());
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
        SubSpectrumNumber = ShowActualSubSpectrum ? GetActualSubSpectrumNumber(0, spec)
                                                  : static_cast<int>(GetSubSpectrumNumber(0, spec));
        SubSpectrumNumber = std::max(0, SubSpectrumNumber);
    }
    const bool acquiring = spec >= 1 && spec <= 64 && host().portAcquiring[spec];
    // Only a change touches the panel: a style sheet set again restyles it.
    const QString style = AcqMode != 0 && acquiring ? "background: yellow" : "";
    if (AcqStatePanel->styleSheet() != style)
        AcqStatePanel->setStyleSheet(style);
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
    p.simulationFile = SimulationFile;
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

// ---------------------------------------------------------------------------
// Resize, layout and fonts

void TSpectrumForm::ResizeSpec()
{
    if (!ResizeDone && !Closing) {
        ResizeRunning = true;
        QWidget *frame = frameOf(this);
        const QSize hostSize = hostClientSize();
        if (!hostSize.isEmpty() && !frame->isMaximized() && !frame->isMinimized()) {
            if (RequestedBounds.width() <= 0 || RequestedBounds.height() <= 0)
                RequestedBounds = frame->geometry();
            if (RequestedBounds.width() > hostSize.width() &&
                host().mainPanelsHeight + RequestedBounds.height() > hostSize.height() && !Moving) {
                frame->showMaximized();
            } else {
                frame->setGeometry(round32(RequestedBounds.left()), round32(RequestedBounds.top()),
                                   trunc32(RequestedBounds.width()),
                                   trunc32(RequestedBounds.height()));
                LastSeenPos = frame->pos();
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

int TSpectrumForm::CheckMeterWidth()
{
    const int cw = std::max(1, width());
    const int percent = GetMeterWidth(WindowNumber);
    int w = round32(percent * cw / 100.0);
    const int most = cw - 160 - (ScrollBars ? kYBarWidth : 0);
    w = std::max(w, cw / 6);
    w = std::min(w, std::max(cw / 6, most));
    const int stored = round32(w * 100.0 / cw);
    if (stored != percent)
        SetMeterWidth(WindowNumber, stored);
    AppliedMeterWidth = GetMeterWidth(WindowNumber);
    return round32(stored * cw / 100.0);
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

    // Child controls.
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
    if (ResizePending || FontCheck)
        CheckFontSize();
    MarkerRadius = round32(CanvasFontSize / 2.5);
}

void TSpectrumForm::CheckFontSize()
{
    const int cap = std::max(5, std::min(round32(PlotWidth / 42.0), round32(PlotHeight / 15.0)));
    const int room = PlotLeft - MajorTickY - 20 - (ScrollBars ? kYBarWidth : 0);
    const double limit =
        std::max(std::fabs(toCounts(YMin, YDisplayMode)), std::fabs(toCounts(YMax, YDisplayMode)));
    QFont f("Arial");
    f.setPointSize(10);
    const int w = QFontMetrics(f).horizontalAdvance(
        QString::fromStdString(base::safeFormat("%.0f ", {limit})));
    int size = CanvasFontSize;
    if (w > 0 && w != room)
        size = round32(room * 10.0 / w);
    size = std::clamp(size, 4, cap);
    if (size != CanvasFontSize) {
        CanvasFontSize = size;
        MarkerRadius = round32(size / 2.5);
    }
}

// ---------------------------------------------------------------------------
// Channels and columns

ChannelSnapshot TSpectrumForm::snapshot(int spec)
{
    // Pointer and length are read together: a length that changes between
    // the two reads gives no data for this pass.
    ChannelSnapshot s;
    const int32_t before = GetSpectrumLength(0, spec);
    const int sub = spec == SpectrumNumber ? SubSpectrumNumber : 0;
    int32_t *counts = GetSubSpectrumAddress(spec, sub);
    int32_t *roi = GetROISpectrumAddress(spec);
    const int32_t after = GetSpectrumLength(0, spec);
    if (!counts || !roi || before != after || before <= 0)
        return s;
    s.counts = counts;
    s.roiWords = reinterpret_cast<const uint32_t *>(roi);
    s.length = std::min(before, kMaxChannel + 1);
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
                                    bool &lengthChanged, ChannelSnapshot *dataOut)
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
    const ChannelSnapshot data = snapshot(spec);
    if (dataOut)
        *dataOut = data;
    if (!data.valid())
        return false;
    if (!own && data.length != SpectrumLength)
        return false;
    if (own && data.length != SpectrumLength) {
        lengthChanged = true;
        return false;
    }
    const int f = std::abs(FunctionFlag);
    if (own && !survey && f != 1 && f != 3) {
        decimate(data,
                 TempMarks ? std::span<const uint32_t>(ChannelMarks) : std::span<const uint32_t>(),
                 first, last, PlotWidth, YDisplayMode, out);
    } else if (!own) {
        decimate(data, {}, first, last, PlotWidth, YDisplayMode, out);
    } else if (survey) {
        decimate(data,
                 TempMarks ? std::span<const uint32_t>(ChannelMarks) : std::span<const uint32_t>(),
                 first, last, PlotWidth, YDisplayMode, out);
    } else {
        out = Decimation{};
    }
    if (own && !survey && ShowMinMaxAvr)
        CalcMinMaxAvrValues(data);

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

void TSpectrumForm::CalcMinMaxAvrValues(const ChannelSnapshot &data)
{
    int n = GetMCSChannelNumber(WindowNumber);
    if (n == 0)
        n = SpectrumLength - 1;
    n = std::clamp(n, 0, data.length);
    double mn = 1000000, mx = 0, sum = 0;
    int count = 0;
    for (int c = 0; c < n; ++c) {
        const int32_t v = data.counts[c];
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
    m.haveOwn = prepareSpectrum(SpectrumNumber, 0, false, m.own, lengthChanged, &m.data);
    if (lengthChanged) {
        SetWindowRefreshActive(WindowNumber, false);
        return;
    }
    for (int n : OverlayList) {
        if (n < 1 || n > 64 || n == SpectrumNumber)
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
    for (int j = 0; j < 64; ++j) {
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
    if (!Nuclides->isOpen() || base::upper(XUnit) != "KEV") {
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

void TSpectrumForm::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    if (image().isNull())
        p.fillRect(rect(), winColour(BGColor));
    else
        p.drawImage(0, 0, image());
    // Markers, cursor and the middle-button selection lie over the picture.
    p.setClipRect(QRect(QPoint(PlotLeft, PlotTop), QPoint(PlotRight - 1, PlotBottom)));
    p.setPen(Qt::blue);
    for (double m : {Marker0, Marker1}) {
        if (!(m > 0))
            continue;
        const int col = round32((m - std::trunc(FirstChannel)) * pixelsPerChannel() + PlotLeft);
        if (col > PlotLeft && col < PlotRight)
            p.drawLine(col, PlotTop, col, PlotBottom);
    }
    if (MiddleDragging && ZoomStartChannel != ZoomEndChannel) {
        const int a = std::min(ZoomStartX, ZoomEndX), b = std::max(ZoomStartX, ZoomEndX);
        p.fillRect(QRect(QPoint(a, PlotTop), QPoint(b, PlotBottom + 1)), QColor(0, 0, 255, 90));
    }
    int x = channelColumn(CursorChannel);
    if (x == PlotLeft)
        x = PlotLeft + 1;
    x = std::min(x, PlotRight - 4);
    if (x > PlotLeft) {
        p.setPen(CtrlDown ? QColor(0, 255, 0) : QColor(255, 0, 0));
        p.drawLine(x, PlotTop, x, PlotBottom);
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

bool TSpectrumForm::askFirst(const QString &text)
{
    if (host().ask)
        return host().ask(this, text);
    return QMessageBox::question(this, windowTitle(), text) == QMessageBox::Yes;
}

bool TSpectrumForm::spectrumHoldsData()
{
    if (AcquisitionStatus(SpectrumNumber, 0) == 1)
        return true;
    const ChannelSnapshot s = snapshot(SpectrumNumber);
    for (int32_t c = 0; c < s.length; ++c)
        if (s.counts[c] != 0)
            return true;
    return false;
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
    std::string text =
        base::safeFormat("%s %d : %d - %d", {base::toCp1252(langText(112)), roi, left, right});
    if (Calibrated)
        text += "\r" +
                base::safeFormat("(%.2f-%.2f %s)", {ChannelToEnergy(SpectrumNumber, left),
                                                    ChannelToEnergy(SpectrumNumber, right), unit});
    text += "\r" + base::safeFormat("%s: %.2f %s", {base::toCp1252(langText(44)), centroid, unit});
    text += "\r" + base::safeFormat("%s: %.2f (%.1f %%) %s",
                                    {base::toCp1252(langText(78)), fwhm,
                                     centroid > 0 ? 100 * fwhm / centroid : 0.0, unit});
    text += "\r" + base::safeFormat("%s: %.2f %s", {base::toCp1252(langText(81)), area,
                                                    base::toCp1252(langText(90))});
    const double live = GetLiveTime(0, SpectrumNumber);
    if (live > 0)
        text += "\r" + base::safeFormat("%s: %.2f %s", {base::toCp1252(langText(3)), area / live,
                                                        base::toCp1252(langText(218))});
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
        c = std::min(c, 4194304.0);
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

// ---------------------------------------------------------------------------
// Keys

void TSpectrumForm::keyPressEvent(QKeyEvent *e)
{
    if (!SpectrumInput(*this).keyDown(*e))
        QWidget::keyPressEvent(e);
}

void TSpectrumForm::keyReleaseEvent(QKeyEvent *e)
{
    if (!SpectrumInput(*this).keyUp(*e))
        QWidget::keyReleaseEvent(e);
}

bool TSpectrumForm::eventFilter(QObject *watched, QEvent *e)
{
    if (e->type() != QEvent::MouseButtonPress)
        return QWidget::eventFilter(watched, e);
    if (watched == AcqStatePanel) {
        // Idle (button face): start; acquiring (yellow): stop.
        const bool acquiring =
            SpectrumNumber >= 1 && SpectrumNumber <= 64 && host().portAcquiring[SpectrumNumber];
        logCommand((acquiring ? "STOP " : "START ") + std::to_string(SpectrumNumber));
        StartStopAcquisition(SpectrumNumber, 0, acquiring ? 0 : 1);
        return true;
    }
    if (watched == TextWindow) {
        if (!TextZoomRequested) {
            SetSpecTextZoom(WindowNumber, TextZoom ? 0 : 1);
            TextZoomRequested = true;
        }
        return true;
    }
    if (watched == XLabel) {
        const std::string unit = base::upper(XUnit);
        if (unit == "H" || unit == "D")
            XLabelAsDate = !XLabelAsDate;
        return true;
    }
    return QWidget::eventFilter(watched, e);
}

bool TSpectrumForm::event(QEvent *e)
{
    // Tab drives "Next Roi", not the focus chain.
    if (e->type() == QEvent::KeyPress || e->type() == QEvent::KeyRelease) {
        auto *k = static_cast<QKeyEvent *>(e);
        if (k->key() == Qt::Key_Tab) {
            if (e->type() == QEvent::KeyRelease)
                keyReleaseEvent(k);
            return true;
        }
    }
    return QWidget::event(e);
}

void TSpectrumForm::focusInEvent(QFocusEvent *e)
{
    Active = true;
    JustActivated = true;
    if (WindowNumber != 0 && host().postToMain)
        host().postToMain(QM_WINDOW_ACTIVATED, WindowNumber, 0);
    QWidget::focusInEvent(e);
}

void TSpectrumForm::focusOutEvent(QFocusEvent *e)
{
    Active = false;
    QToolTip::hideText();
    CtrlDown = false;
    update();
    QWidget::focusOutEvent(e);
}

// ---------------------------------------------------------------------------
// Window messages

bool TSpectrumForm::handleMessage(uint32_t msg, int64_t wParam, int64_t lParam)
{
    return SpectrumInput(*this).message(msg, wParam, lParam);
}

void TSpectrumForm::setScrollBars(bool on)
{
    if (on != ScrollBars) {
        ScrollBars = on;
        ResizePending = true;
    }
}

// The main window turns the range bars on or off ("WINQUMA32" with
// QM_SCROLLBAR_ON or QM_SCROLLBAR_OFF); without one the window does it.
void TSpectrumForm::toggleScrollBars()
{
    const int64_t l = ScrollBars ? QM_SCROLLBAR_OFF : QM_SCROLLBAR_ON;
    if (host().sendToMain)
        host().sendToMain(scrollBarToggleMessage(), WindowNumber, l);
    else
        handleMessage(scrollBarToggleMessage(), WindowNumber, l);
}

void TSpectrumForm::requestTextZoom(int zoom)
{
    if (TextZoom != zoom) {
        SetSpecTextZoom(WindowNumber, zoom);
        TextZoomRequested = true;
    }
}

// Minimised (1) or maximised (2) on the next pass.
void TSpectrumForm::requestWindowZoom(int zoom)
{
    if (WindowZoom != zoom) {
        SetSpecWindowZoom(WindowNumber, zoom);
        TextZoomRequested = true;
    }
}

// ---------------------------------------------------------------------------
// Clipboard and dropped files

void TSpectrumForm::ChannelsToClipBoard()
{
    int32_t left = 0, right = 0, roi = 0;
    const ChannelSnapshot s = snapshot(SpectrumNumber);
    if (!s.valid())
        return;
    if (!CursorInROI(WindowNumber, &left, &right, &roi, 0) || roi <= 0) {
        left = 0;
        right = s.length - 1;
    }
    left = std::clamp(left, 0, s.length - 1);
    right = std::clamp(right, left, s.length - 1);
    QString text;
    text.reserve((right - left + 1) * 8);
    for (int32_t c = left; c <= right; ++c) {
        text += QString::number(s.counts[c]);
        text += "\r\n";
    }
    QGuiApplication::clipboard()->setText(text);
}

void TSpectrumForm::ClipBoardToChannels()
{
    const QString text = QGuiApplication::clipboard()->text();
    if (text.isEmpty())
        return;
    int channel = std::max(0, trunc32(CursorChannel));
    const int length = GetSpectrumLength(0, SpectrumNumber);
    const QStringList lines = text.split('\n');
    for (const QString &raw : lines) {
        const QString line = raw.trimmed();
        int64_t v = 0;
        if (!base::parseInt(line.toStdString(), v) || channel >= length)
            break;
        SetChannel(0, SpectrumNumber, channel++,
                   static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)));
    }
    Refr();
}

void TSpectrumForm::dragEnterEvent(QDragEnterEvent *e)
{
    if (e->mimeData()->hasUrls())
        e->acceptProposedAction();
}

void TSpectrumForm::dropEvent(QDropEvent *e)
{
    QStringList files;
    for (const QUrl &u : e->mimeData()->urls())
        files << u.toLocalFile();
    e->acceptProposedAction();
    dropFiles(files);
}

void TSpectrumForm::dropFiles(const QStringList &files)
{
    // Only the first file counts, and only a ".spc" file.
    if (files.isEmpty() || QFileInfo(files.front()).suffix().toUpper() != "SPC")
        return;
    const QString file = files.front();
    if (spectrumHoldsData() && !askFirst(QFileInfo(file).fileName() + "?"))
        return;
    LoadSpectrum(SpectrumNumber, base::toCp1252(file).c_str());
    Refr();
}

// ---------------------------------------------------------------------------
// Popup menu

QMenu *TSpectrumForm::SpectrumMenuPopup()
{
    QToolTip::hideText();
    return SpectrumMenu(*this).build();
}

bool TSpectrumForm::countsShown() const
{
    const int f = std::abs(FunctionFlag);
    return f != 1 && f != 3;
}

bool TSpectrumForm::fullView() const
{
    return FirstChannel == FullFirst && LastChannel == FullLast;
}

QWidget *TSpectrumForm::frame() { return frameOf(this); }

void TSpectrumForm::toggleMeterMode(int mode)
{
    SetMeterMode(WindowNumber, MeterMode == mode ? 0 : mode);
    Timer2.stop();
    UpdatePanelMeter();
    Timer2.start();
}

// The channel-contents editor: only for counts in the Y read-out and a
// spectrum that is drawn.
void TSpectrumForm::toggleEditMode()
{
    const bool on = !EditMode && YCursorMode == 0 && countsShown();
    EditMode = on;
    YValueEdit->setReadOnly(!on);
    YValueEdit->setStyleSheet(on ? "background: white" : "");
}

void TSpectrumForm::contextMenuEvent(QContextMenuEvent *e)
{
    if (!host().spectrumPopupMenus)
        return;
    SpectrumMenuPopup()->popup(e->globalPos());
}

// ---------------------------------------------------------------------------
// Meter and alarm

double TSpectrumForm::countRate()
{
    // Every colour of the spectrum's ROIs is summed once.
    std::set<int32_t> colours;
    for (int n = 1; n <= 128; ++n) {
        int32_t l = 0, r = 0, colour = 0;
        GetRoiInfo(SpectrumNumber, n, &l, &r, &colour); // answers the peak-marker flag
        if (l < r && (colour & 0xFFFFFF) != 0)
            colours.insert(colour & 0xFFFFFF);
    }
    const double t = GetLiveTime(0, SpectrumNumber);
    const double dt = t - LastLiveTime;
    LastLiveTime = t;
    GrossSum = 0;
    for (int32_t c : colours)
        GrossSum += static_cast<double>(GrosSingle(0, SpectrumNumber, c));
    double dn = GrossSum - LastGrossSum;
    if (dn < 0)
        dn = 0;
    LastGrossSum = GrossSum;
    return dt > 0 ? dn / dt : 0;
}

void TSpectrumForm::UpdatePanelMeter()
{
    MeterMode = GetMeterMode(WindowNumber);
    if (MeterMode == 0) {
        if (Meter->isVisible()) {
            Meter->hide();
            ResizePending = true;
        }
        return;
    }
    if (Meter->isHidden()) {
        Meter->show();
        ResizePending = true;
    }
    uint8_t on = 0, sound = 0;
    double threshold = 0;
    unsigned char unit[256] = {}, wave[256] = {};
    GetAlarmParameter(WindowNumber, &on, &sound, &threshold, unit, 255, wave, 255);
    if (MeterMode == 1) {
        const QString cps = langText(218);
        if (base::fromCp1252(base::getShortString(unit)) != cps) {
            unsigned char u[256];
            base::putShortString(u, base::toCp1252(cps));
            SetAlarmParameter(WindowNumber, on, sound, threshold, u, wave);
        }
        Meter->setName(langText(3));
        const double rate = countRate();
        LastRate = rate;
        AlarmSettings s;
        s.alarmOn = on != 0;
        s.soundOn = sound != 0;
        s.threshold = threshold;
        s.waveFile = base::getShortString(wave);
        Alarm->update(rate, s, [this] {
            unsigned char a[256] = {}, b[256] = {};
            GetAlarmBatchFiles(WindowNumber, a, 255, b, 255);
            return AlarmFiles{base::getShortString(a), base::getShortString(b)};
        });
        Meter->setLeds(Alarm->led() == RateAlarm::Led::Red, Alarm->led() == RateAlarm::Led::Green);
        double shown = rate, factor = 1;
        QString caption = cps;
        if (rate > 800000) {
            factor = 1e6;
            caption = "M" + cps;
        } else if (rate > 800) {
            factor = 1e3;
            caption = "k" + cps;
        }
        shown = rate / factor;
        Meter->setCaption(caption.left(40));
        const double end = shown > 80 ? 1000 : shown > 8 ? 100 : 10;
        Meter->setScaleEnd(end);
        Meter->setValue(shown == 0 ? 0.0001 : shown);
        const double mark = threshold / factor;
        Meter->setMiddleMark(on && mark < end ? mark : end);
    } else {
        Meter->setName(langText(116));
        Meter->setCaption("Hz");
        Meter->setScaleEnd(100);
        if (RefreshPeriod > 0)
            Meter->setValue(1 / RefreshPeriod);
        Meter->setMiddleMark(100);
    }
}

void TSpectrumForm::Timer2Timer()
{
    Timer2.stop();
    UpdatePanelMeter();
    const std::string name = coreBytes([](int32_t, char *d) { GetNuclideDatabaseName(d); }, 0);
    if (QString::fromStdString(name).compare(QString::fromStdString(NuclideTableName),
                                             Qt::CaseInsensitive) != 0) {
        Nuclides->close();
        Nuclides->open(base::nucdataDir(), name);
        NuclideTableName = name;
    }
    Timer2.start();
}

// ---------------------------------------------------------------------------
// Geometry events and closing

void TSpectrumForm::resizeEvent(QResizeEvent *e)
{
    Renderer.clear(size(), BGColor);
    FontCheck = true;
    if (!ResizeRunning) {
        ResizePending = true;
        ResizeDone = false;
    }
    QWidget::resizeEvent(e);
}

void TSpectrumForm::moveEvent(QMoveEvent *e) { QWidget::moveEvent(e); }

void TSpectrumForm::saveSettings()
{
    ClosingValues v;
    v.visible = host().programClosing;
    GetWindowInfo(WindowNumber, &v.x, &v.y, &v.w, &v.h);
    v.length = SpectrumLength;
    v.scrollBar = ScrollBars;
    v.path = coreBytes(GetSpectrumPath, SpectrumNumber);
    v.bgColor = GetWindowBGColor(WindowNumber);
    v.realTime = ShowRealTime;
    v.liveTime = ShowLiveTime;
    v.minMaxAvr = ShowMinMaxAvr;
    v.labelChannel = LabelChannel;
    v.yMode = YCursorMode;
    v.wsState = GetSpecWindowZoom(WindowNumber);
    writeClosingValues(WindowNumber, v);
}

void TSpectrumForm::closeEvent(QCloseEvent *e)
{
    Closing = true;
    SetWindowRefreshPermitted(WindowNumber, false);
    saveSettings();
    Timer2.stop();
    XAxisTimer.stop();
    InfoWindowTimer.stop();
    Nuclides->close();
    SetWindowVisible(WindowNumber, false);
    SetWindowRefreshActive(WindowNumber, false);
    if (host().removeWindowListEntry)
        host().removeWindowListEntry(WindowNumber);
    if (GetWindowDisplayMode(WindowNumber) == 1 && !host().programClosing)
        SetWindowRequest(WindowNumber, 1);
    if (host().postToMain)
        host().postToMain(QM_CONFIG_CHANGED, 0, 0);
    if (OverlayChooser)
        OverlayChooser->close();
    e->accept();
}

// ---------------------------------------------------------------------------
// Host

DisplayHost &host()
{
    static DisplayHost h;
    return h;
}

uint32_t scrollBarToggleMessage()
{
    static const uint32_t n = platform::bus().registerWindowMessage("WINQUMA32");
    return n;
}

} // namespace display
