#include "app/display/spectrumform.h"
#include "ui/framepanel.h"
#include "ui/windowfocus.h"

#include <QClipboard>
#include <QCloseEvent>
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
#include <QToolButton>
#include <QToolTip>
#include <QUrl>
#include <algorithm>
#include <cmath>
#include <set>

#include "app/display/alarmsound.h"
#include "app/display/displayhost.h"
#include "app/display/interpreterqueue.h"
#include "app/display/meterpanel.h"
#include "app/display/nuclidelookup.h"
#include "app/display/overlaychooser.h"
#include "app/display/spectruminput.h"
#include "app/display/spectrummenu.h"
#include "app/display/windowsettings.h"
#include "base/cp1252.h"
#include "base/numtext.h"
#include "base/paths.h"
#include "base/rounding.h"
#include "base/shortstring.h"
#include "base/strings.h"
#include "include/Qumaint32.h"
#include "include/qumalimits.h"
#include "platform/bus.h"

namespace display {

namespace {

int trunc32(double v) { return base::clampToInt32(v); }
int round32(double v) { return base::roundToInt32(v); }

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

    // Framed panels: the text window's text is sized to fill the panel.
    TextWindow = new ui::FramePanel(this);
    TextWindow->setObjectName("TextWindow");
    TextWindow->setBevel(true);
    TextWindow->setColor(QColor(0, 255, 0));
    TextWindow->hide();

    AcqStatePanel = new ui::FramePanel(this);
    AcqStatePanel->setObjectName("AcqStatePanel");
    AcqStatePanel->setBevel(true);
    AcqStatePanel->setColor(palette().color(QPalette::Button));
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
        // Reached by Tab (Space presses it), never taken by a click: the
        // plot keeps the keys after a click on a button.
        b->setFocusPolicy(Qt::TabFocus);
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
        // Reached by Tab (Space presses it), never taken by a click: the
        // plot keeps the keys after a click on a button.
        b->setFocusPolicy(Qt::TabFocus);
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
    YModeButton->setFocusPolicy(Qt::TabFocus);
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
    TextWindow->setColor(QColor(0, 255, 0));
    TextWindow->hide();
    SetLanguageStrings();
    FunctionFlag = GetWindowFunctionFlag(WindowNumber);
    YMinSpan = 3;
    const std::string nucName = coreText([](int32_t, char *d) { GetNuclideDatabaseName(d); }, 0);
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

// A text the core writes into a buffer for a spectrum (comment, units, name, path).
std::string TSpectrumForm::coreText(void (*get)(int32_t, char *), int spec)
{
    char buf[1024] = {};
    get(spec, buf);
    buf[sizeof buf - 1] = 0;
    return buf;
}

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
    // A long event keeps its end (a file name's end) as every log line does.
    base::putShortString(text, base::keepingBothEnds(event));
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
    // White on a black background (a system colour counts by what it shows).
    SeriesColor = winColour(colour) == QColor(Qt::black) ? QColor(Qt::white) : QColor(Qt::black);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, winColour(colour));
    NuclideBevel->setPalette(pal);
    Meter->setPalette(pal);
    SetWindowBGColor(WindowNumber, colour);
    ResizePending = true;
}

// ---------------------------------------------------------------------------
// Keys, window messages and focus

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
            limits::isSpectrum(SpectrumNumber) && host().portAcquiring[SpectrumNumber];
        logCommand((acquiring ? "STOP " : "START ") + std::to_string(SpectrumNumber));
        if (host().startStop)
            host().startStop(SpectrumNumber, !acquiring);
        else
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
    // Tab on the plot drives "Next Roi" while there is a next ROI to go to;
    // otherwise, and with Shift, it goes on to the window's buttons and Y
    // field like in any window.
    if (e->type() == QEvent::KeyPress || e->type() == QEvent::KeyRelease) {
        auto *k = static_cast<QKeyEvent *>(e);
        if (k->key() == Qt::Key_Tab && !(k->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
            if (e->type() == QEvent::KeyPress)
                TabDrivesNextRoi = hasFocus() && hasNextRoi();
            if (TabDrivesNextRoi) {
                if (e->type() == QEvent::KeyRelease)
                    keyReleaseEvent(k);
                return true;
            }
        }
    }
    return QWidget::event(e);
}

void TSpectrumForm::focusInEvent(QFocusEvent *e)
{
    Active = true;
    JustActivated = true;
    update(); // the focus mark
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
// Popup menu and the commands it shares with the keys

QMenu *TSpectrumForm::SpectrumMenuPopup()
{
    QToolTip::hideText();
    return SpectrumMenu(*this).build();
}

void TSpectrumForm::contextMenuEvent(QContextMenuEvent *e)
{
    if (!host().spectrumPopupMenus)
        return;
    SpectrumMenuPopup()->popup(e->globalPos());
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

QWidget *TSpectrumForm::frame() const
{
    auto *self = const_cast<TSpectrumForm *>(this);
    if (auto *sub = qobject_cast<QMdiSubWindow *>(self->parentWidget()))
        return sub;
    return self;
}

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

// ---------------------------------------------------------------------------
// Clipboard and dropped files

bool TSpectrumForm::askFirst(const QString &text)
{
    if (host().ask)
        return host().ask(this, text);
    const ui::FocusReturn asked;
    return QMessageBox::question(this, windowTitle(), text) == QMessageBox::Yes;
}

bool TSpectrumForm::spectrumHoldsData()
{
    if (AcquisitionStatus(SpectrumNumber, 0) == 1)
        return true;
    bool held = false;
    readInLayout(SpectrumNumber, [&](const ChannelSnapshot &s) {
        for (int32_t c = 0; c < s.length && !held; ++c)
            held = s.at(c) != 0;
    });
    return held;
}

void TSpectrumForm::ChannelsToClipBoard()
{
    int32_t left = 0, right = 0, roi = 0;
    if (!CursorInROI(WindowNumber, &left, &right, &roi, 0) || roi <= 0) {
        left = 0;
        right = INT32_MAX;
    }
    // The channels of the ROI (or all), kept inside the spectrum.
    const ChannelSnapshot s = snapshot(SpectrumNumber, std::max(left, 0), right);
    if (!s.valid())
        return;
    left = s.first;
    right = s.first + s.heldCount() - 1;
    QString text;
    text.reserve((right - left + 1) * 8);
    for (int32_t c = left; c <= right; ++c) {
        text += QString::number(s.at(c));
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
// Meter and alarm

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
    const std::string name = coreText([](int32_t, char *d) { GetNuclideDatabaseName(d); }, 0);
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
    // The start restores the length under this window's number to the
    // spectrum of the same number, whichever spectrum the window shows now.
    v.length = GetSpectrumLength(0, WindowNumber);
    v.scrollBar = ScrollBars;
    v.path = coreText(GetSpectrumPath, SpectrumNumber);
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
