#include "app/instrument/alarmmonitor.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QStandardPaths>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <system_error>

#include "ui/ledpanel.h"
#include "ui/ratemeter.h"
#include "ui/soundplayer.h"
#include "app/display/fitlibrary.h"
#include "app/instrument/alarmparameter.h"
#include "app/shell/formplace.h"
#include "app/shell/settings.h"
#include "base/cp1252.h"
#include "base/numtext.h"
#include "base/savetarget.h"
#include "include/Qumaint32.h"
#include "platform/registry.h"
#include "ui/screenplace.h"

namespace instrument {

namespace {

constexpr int kCommandPanelWidth = 88;
const QColor kRateGreen(0, 128, 0);
const QColor kRateRed(255, 0, 0);
const QColor kUpRed(255, 0, 0);
const QColor kUpYellow(255, 255, 0);

QFont monoFont(int points, bool bold = false)
{
    QFont f;
    f.setFamilies({QStringLiteral("Monospace 821 BT"), QStringLiteral("DejaVu Sans Mono")});
    f.setPointSize(points);
    f.setBold(bold);
    return f;
}

QFont titleFont()
{
    QFont f;
    f.setFamilies({QStringLiteral("Zurich BT"), QStringLiteral("Liberation Sans")});
    f.setPointSize(10);
    f.setBold(true);
    return f;
}

QLabel *panelLabel(QWidget *parent, const char *name, int x, int y, const QFont &font)
{
    auto *l = new QLabel(parent);
    l->setObjectName(QString::fromLatin1(name));
    l->setFont(font);
    l->move(x, y);
    return l;
}

void setLabel(QLabel *label, const QString &text)
{
    label->setText(text);
    label->adjustSize();
}

void setLabelColour(QLabel *label, const QColor &c)
{
    QPalette p = label->palette();
    if (p.color(QPalette::WindowText) == c)
        return;
    p.setColor(QPalette::WindowText, c);
    label->setPalette(p);
}

platform::Registry &userSettings()
{
    static platform::Registry r(platform::Registry::Hive::CurrentUser);
    return r;
}

std::string numberText(double v) { return base::formatFixed(v, 4); }

double readNumber(const std::string &key, const char *name, double fallback)
{
    const auto s = userSettings().readString(key, name);
    double v = 0;
    return s && base::parseDouble(*s, v) && std::isfinite(v) ? v : fallback;
}

int readInt(const std::string &key, const char *name, int fallback)
{
    const auto s = userSettings().readString(key, name);
    int32_t v = 0;
    return s && base::parseInt32(*s, v) ? v : fallback;
}

bool readFlag(const std::string &key, const char *name) { return readInt(key, name, 0) != 0; }

QString readText(const std::string &key, const char *name)
{
    const auto s = userSettings().readString(key, name);
    return s ? base::fromCp1252(*s) : QString();
}

// The ROI's bounds (0, 0 for an undefined entry).
void roiBounds(int spectrum, int roi, int &left, int &right)
{
    int32_t l = 0, r = 0, colour = 0;
    GetRoiInfo(spectrum, roi, &l, &r, &colour); // the result is the entry's peak mark
    left = l;
    right = r;
}

std::string roiText(int spectrum, int roi)
{
    char text[256] = {};
    GetROIText(spectrum, roi, text);
    text[255] = 0;
    return text;
}

// A 16-bit mono PCM wave of the three speaker tones.
QByteArray speakerTones()
{
    constexpr int rate = 22050;
    const int freqs[] = {1047, 1109, 1175};
    QByteArray pcm;
    for (int f : freqs)
        for (int i = 0; i < rate / 10; ++i) {
            const double v = std::sin(2 * M_PI * f * i / rate) * 12000;
            const auto s = static_cast<int16_t>(std::lround(v));
            pcm.append(static_cast<char>(s & 0xFF));
            pcm.append(static_cast<char>((s >> 8) & 0xFF));
        }
    QByteArray wav;
    const auto u32 = [&wav](uint32_t v) {
        for (int i = 0; i < 4; ++i)
            wav.append(static_cast<char>((v >> (8 * i)) & 0xFF));
    };
    const auto u16 = [&wav](uint16_t v) {
        wav.append(static_cast<char>(v & 0xFF));
        wav.append(static_cast<char>(v >> 8));
    };
    wav.append("RIFF");
    u32(36 + static_cast<uint32_t>(pcm.size()));
    wav.append("WAVEfmt ");
    u32(16);
    u16(1); // PCM
    u16(1); // mono
    u32(rate);
    u32(rate * 2);
    u16(2);
    u16(16);
    wav.append("data");
    u32(static_cast<uint32_t>(pcm.size()));
    wav.append(pcm);
    return wav;
}

} // namespace

// --- Panel -----------------------------------------------------------------

TAlarmRatemeter::TAlarmRatemeter(TAlarmMonitorForm *owner, QWidget *parent)
    : QFrame(parent), monitor(owner)
{
    setFrameStyle(QFrame::Panel | QFrame::Raised);
    setLineWidth(2);
    setFixedSize(kWidth, kHeight);
    setAutoFillBackground(true);
    setFocusPolicy(Qt::StrongFocus);

    Ratemeter = new ui::RateMeter(this);
    Ratemeter->setObjectName(QStringLiteral("Ratemeter"));
    Ratemeter->setGeometry(kWidth - 250, 2, 200, 70);
    Ratemeter->setBevel(false);
    Ratemeter->setFrameWidth(0);
    Ratemeter->setEnableScaleAutoSize(false);
    Ratemeter->setDamping(10);
    Ratemeter->setCaption(shell::langText(218, "CPS"));
    Ratemeter->setCaptionFont(monoFont(9));
    Ratemeter->setScaleFont(monoFont(12));

    const auto led = [this](const char *name, ui::LedPanel::Style style, int top) {
        auto *l = new ui::LedPanel(this);
        l->setObjectName(QString::fromLatin1(name));
        l->setGeometry(kWidth - 40, top, 30, 30);
        l->setStyle(style);
        l->setBevelInner(ui::LedPanel::Bevel::None);
        l->setBevelOuter(ui::LedPanel::Bevel::None);
        l->setFrameWidth(1);
        l->setSunken(true);
        l->setChecked(false);
        l->setFlashing(true);
        return l;
    };
    AlarmUpLed = led("AlarmUpLed", ui::LedPanel::Style::ArrowUp, 8);
    AlarmDownLed = led("AlarmDownLed", ui::LedPanel::Style::ArrowDown, 48);

    MainLabel = panelLabel(this, "MainLabel", 10, 8, titleFont());
    SpectrumLabel = panelLabel(this, "SpectrumLabel", 25, 25, monoFont(9));
    ROILabel = panelLabel(this, "ROILabel", 25, 39, monoFont(9));
    ROITextLabel = panelLabel(this, "ROITextLabel", 25, 53, monoFont(9));
    CPSLabel = panelLabel(this, "CPSLabel", Ratemeter->x() + 7, 70, monoFont(10, true));
    setLabelColour(CPSLabel, kRateGreen);

    for (QWidget *w :
         std::initializer_list<QWidget *>{Ratemeter, AlarmUpLed, AlarmDownLed, MainLabel,
                                          SpectrumLabel, ROILabel, ROITextLabel, CPSLabel})
        w->installEventFilter(this);

    QObject::connect(Ratemeter, &ui::RateMeter::lowAlarmSwitched, this,
                     [this](bool on) { lowAlarm(on); });
    QObject::connect(Ratemeter, &ui::RateMeter::mediumAlarmSwitched, this,
                     [this](bool on) { mediumAlarm(on); });
    QObject::connect(Ratemeter, &ui::RateMeter::highAlarmSwitched, this,
                     [this](bool on) { highAlarm(on); });
    QObject::connect(Ratemeter, &ui::RateMeter::alarmsReset, this, [this] { resetAlarm(); });
}

TAlarmRatemeter::~TAlarmRatemeter() = default;

void TAlarmRatemeter::lowAlarm(bool on) { AlarmDownLed->setChecked(on); }

void TAlarmRatemeter::mediumAlarm(bool on)
{
    if (on) {
        if (!Ratemeter->highAlarmSet())
            AlarmUpLed->setColorOn(kUpYellow);
        AlarmUpLed->setChecked(true);
    } else {
        AlarmUpLed->setChecked(false);
        AlarmUpLed->setColorOn(kUpRed);
    }
}

void TAlarmRatemeter::highAlarm(bool on)
{
    if (on) {
        AlarmUpLed->setColorOn(kUpRed);
        AlarmUpLed->setChecked(true);
    } else if (Ratemeter->mediumAlarmSet()) {
        AlarmUpLed->setColorOn(kUpYellow);
        AlarmUpLed->setChecked(true);
    } else {
        AlarmUpLed->setChecked(false);
    }
}

void TAlarmRatemeter::resetAlarm()
{
    AlarmUpLed->setColorOn(kUpRed);
    AlarmUpLed->setChecked(false);
    AlarmDownLed->setChecked(false);
}

void TAlarmRatemeter::mouseDoubleClickEvent(QMouseEvent *event)
{
    event->accept();
    monitor->AlarmPanelDblClick(this);
}

void TAlarmRatemeter::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        event->accept();
        monitor->AlarmPanelDblClick(this);
        return;
    }
    QFrame::keyPressEvent(event);
}

void TAlarmRatemeter::focusInEvent(QFocusEvent *event)
{
    setFrameShadow(QFrame::Sunken);
    QFrame::focusInEvent(event);
}

void TAlarmRatemeter::focusOutEvent(QFocusEvent *event)
{
    setFrameShadow(QFrame::Raised);
    QFrame::focusOutEvent(event);
}

bool TAlarmRatemeter::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::MouseButtonDblClick) {
        monitor->AlarmPanelDblClick(this);
        return true;
    }
    return QFrame::eventFilter(watched, event);
}

// --- Monitor ---------------------------------------------------------------

TAlarmMonitorForm::TAlarmMonitorForm(bool runTimer, QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("AlarmMonitorForm"));
    setAttribute(Qt::WA_QuitOnClose, false);
    CommandPanel = new QWidget(this);
    CommandPanel->setObjectName(QStringLiteral("CommandPanel"));
    CommandPanel->setGeometry(0, 0, kCommandPanelWidth, TAlarmRatemeter::kHeight);
    auto *buttons = new QVBoxLayout(CommandPanel);
    buttons->setContentsMargins(6, 6, 6, 6);
    buttons->setSpacing(4);
    const auto button = [&](const char *name) {
        auto *b = new QPushButton(CommandPanel);
        b->setObjectName(QString::fromLatin1(name));
        buttons->addWidget(b);
        return b;
    };
    AddButton = button("AddButton");
    DeleteButton = button("DeleteButton");
    CloseButton = button("CloseButton");
    buttons->addStretch(1);
    connect(AddButton, &QPushButton::clicked, this, [this] { AddButtonClick(); });
    connect(DeleteButton, &QPushButton::clicked, this, [this] { DeleteButtonClick(); });
    connect(CloseButton, &QPushButton::clicked, this, [this] { CloseButtonClick(); });
    setTexts();

    MainTimer.setInterval(2000);
    MainTimer.setTimerType(Qt::VeryCoarseTimer);
    connect(&MainTimer, &QTimer::timeout, this, [this] { MainTimerTimer(); });

    WavePlayer = std::make_unique<ui::SoundPlayer>();

    // Place and panels as kept.
    userSettings().createKey("Software\\Vandrel\\winQUMA32");
    if (userSettings().keyExists(markerKey()))
        LoadSettingsFromRegistry();
    RearrangeAlarmRatemeter();
    placeFirstTime();
    if (runTimer)
        MainTimer.start();
}

// The kept place; without one the bottom right corner of the screen: the
// window stays on top of the others, and at the screen's top left it would
// cover the main window's menu bar.
void TAlarmMonitorForm::placeFirstTime()
{
    const shell::Settings settings(platform::installationSection());
    constexpr int64_t kNone = INT32_MIN;
    if (settings.readInteger("AlarmMonitorX", kNone) != kNone ||
        settings.readInteger("AlarmMonitorY", kNone) != kNone) {
        shell::restorePlace(this, "AlarmMonitor");
        return;
    }
    const QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    // The frame, not known before the first show, takes a title bar more.
    constexpr int kFrameRoom = 40;
    const QSize client = size().expandedTo(sizeHint());
    ui::moveOnScreen(this, {area.right() + 1 - client.width() - kFrameRoom / 4,
                            area.bottom() + 1 - client.height() - kFrameRoom});
}

TAlarmMonitorForm::~TAlarmMonitorForm()
{
    // At program end the panels are kept as at a close of the window, so
    // that panels set up while the window stayed open are not lost.
    formClose();
    if (Editor)
        delete Editor.data();
}

// A language switch while the form is open gives it the new texts.
void TAlarmMonitorForm::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange)
        setTexts();
    QWidget::changeEvent(event);
}

void TAlarmMonitorForm::setTexts()
{
    AddButton->setText(shell::noAmpersand(shell::langText(107, "&Add")));
    DeleteButton->setText(shell::noAmpersand(shell::langText(109, "&Delete")));
    CloseButton->setText(shell::noAmpersand(shell::langText(224, "Hide")));
    setWindowTitle(shell::lang2Text(125, "Alarm monitor"));
}

std::string TAlarmMonitorForm::panelKey(int number)
{
    return "Software\\Vandrel\\winQUMA32" + platform::installationSection() +
           "\\AlarmMonitorSettings\\Monitor" + std::to_string(number);
}

std::string TAlarmMonitorForm::markerKey()
{
    return "Software\\Vandrel\\winQUMA32\\" + platform::installationSection() +
           "\\AlarmMonitorSettings";
}

TAlarmRatemeter *TAlarmMonitorForm::panelNumber(int number) const
{
    for (TAlarmRatemeter *p : Panels)
        if (p->number() == number)
            return p;
    return nullptr;
}

void TAlarmMonitorForm::showRoiBounds(TAlarmRatemeter *panel, int left, int right)
{
    panel->LastLeft = left;
    panel->LastRight = right;
    setLabel(panel->ROILabel, shell::langText(112, "ROI") + ' ' + QString::number(panel->ROI) +
                                  ": " + QString::asprintf("%4d - %-4d", left, right));
}

void TAlarmMonitorForm::SetAlarmRatemeter(int Index, int Spectrum, int ROI, double MinValue,
                                          double MaxValue, bool EnableLowAlarm,
                                          bool EnableMediumAlarm, bool EnableHighAlarm,
                                          double LowAlarm, double MediumAlarm, double HighAlarm,
                                          bool PCSpeakerAlarm, const QString &LowAlarmWavFile,
                                          const QString &MediumAlarmWavFile,
                                          const QString &HighAlarmWavFile)
{
    int number = Index;
    TAlarmRatemeter *panel = nullptr;
    if (Index == -1) {
        number = 0;
        for (TAlarmRatemeter *p : Panels)
            number = std::max(number, p->number() + 1);
    } else {
        panel = panelNumber(Index);
    }
    if (!panel) {
        panel = new TAlarmRatemeter(this, this);
        panel->setObjectName(QStringLiteral("Monitor%1").arg(number));
        panel->Tag = number;
        setLabel(panel->MainLabel,
                 shell::lang2Text(77, "Monitor") + ' ' + QString::number(number + 1));
        panel->move(CommandPanel->width() + 1, 0);
        Panels.push_back(panel);
        panel->show();
        RearrangeAlarmRatemeter();
    }
    panel->Spectrum = Spectrum;
    panel->ROI = ROI;
    setLabel(panel->SpectrumLabel,
             shell::langText(29, "Spectrum") + ' ' + QString::number(Spectrum));
    int left = 0, right = 0;
    roiBounds(Spectrum, ROI, left, right);
    showRoiBounds(panel, left, right);

    ui::RateMeter *m = panel->Ratemeter;
    m->setMinValue(MinValue);
    m->setMaxValue(MaxValue);
    m->setLowAlarm(LowAlarm);
    m->setHighAlarm(HighAlarm);
    m->setMediumAlarm(MediumAlarm);
    // The meter draws its new scale before the alarms are enabled (not while
    // the program starts, when the panels are loaded).
    if (isVisible())
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    m->setEnableLowAlarm(EnableLowAlarm);
    m->setEnableMediumAlarm(EnableMediumAlarm);
    m->setEnableHighAlarm(EnableHighAlarm);
    m->setDisplayAlarmBar(EnableLowAlarm || EnableHighAlarm);

    panel->PCSpeakerAlarm = PCSpeakerAlarm;
    panel->LowAlarmWavFile = LowAlarmWavFile;
    panel->MediumAlarmWavFile = MediumAlarmWavFile;
    panel->HighAlarmWavFile = HighAlarmWavFile;
}

void TAlarmMonitorForm::AddButtonClick()
{
    SetAlarmRatemeter(-1, 1, 1, 0, 10000, false, false, true, 0, 0, 9000, false, {}, {}, {});
}

void TAlarmMonitorForm::DeleteAlarmRatemeter(int Index)
{
    if (Index < 0 || Index >= static_cast<int>(Panels.size()))
        return;
    TAlarmRatemeter *panel = Panels[Index];
    Panels.erase(Panels.begin() + Index);
    delete panel;
    RearrangeAlarmRatemeter();
}

void TAlarmMonitorForm::DeleteButtonClick() { DeleteAlarmRatemeter(0); }

void TAlarmMonitorForm::AlarmPanelDblClick(TAlarmRatemeter *Panel)
{
    if (Editor)
        return;
    Editor = new TAlarmParameterForm(this, Panel);
    Editor->setWindowModality(Qt::ApplicationModal);
    Editor->show();
}

TAlarmParameterForm *TAlarmMonitorForm::parameterEditor() const { return Editor.data(); }

void TAlarmMonitorForm::RearrangeAlarmRatemeter()
{
    const int count = static_cast<int>(Panels.size());
    const int height = std::max(TAlarmRatemeter::kHeight * count, TAlarmRatemeter::kHeight);
    for (int i = 0; i < count; ++i)
        Panels[i]->move(CommandPanel->width() + 1, TAlarmRatemeter::kHeight * i);
    CommandPanel->resize(CommandPanel->width(), height);
    setFixedSize(CommandPanel->width() + 1 + TAlarmRatemeter::kWidth + 7, height);
}

double TAlarmMonitorForm::GetCountrate(int Spectrum, int ROI, double &LastLiveTime,
                                       double &LastArea)
{
    int left = 0, right = 0;
    roiBounds(Spectrum, ROI, left, right);
    if (left >= right)
        return 0;
    IntegrateSpectrum(Spectrum, Spectrum, left, right, 0, -1);
    double centroid = 0, centroidEnergy = 0, net = 0, gross = 0, background = 0, fwhm = 0,
           fwhmEnergy = 0, fwtm = 0, fwtmEnergy = 0, l = 0, le = 0, r = 0, re = 0, variance = 0;
    GetIntegResult(Spectrum, &centroid, &centroidEnergy, &net, &gross, &background, &fwhm,
                   &fwhmEnergy, &fwtm, &fwtmEnergy, &l, &le, &r, &re, &variance);
    double area = net;
    if (const auto fit =
            display::fitLibrary().gaussFit(Spectrum, left, right, centroid, fwhm / 2.355))
        if (std::isfinite(fit->area))
            area = fit->area;
    const double live = GetLiveTime(0, Spectrum);
    const double dt = live - LastLiveTime;
    const double da = area - LastArea;
    LastLiveTime = live;
    LastArea = area;
    const double rate = dt > 0 ? da / dt : 0;
    return rate > 0 && std::isfinite(rate) ? rate : 0;
}

QString TAlarmMonitorForm::speakerTonesFile()
{
    // Written once for the temporary folder of the moment (the folder the
    // environment names may change while the program runs). The program's
    // one tones file goes when a new one is written and at its end, so that
    // no run leaves one in the temporary folder.
    struct TonesFile {
        QString path;
        void remove()
        {
            if (!path.isEmpty()) {
                std::error_code ec;
                std::filesystem::remove(QFile::encodeName(path).toStdString(), ec);
            }
            path.clear();
        }
        ~TonesFile() { remove(); }
    };
    static TonesFile written;
    QString &file = written.path;
    static std::string loggedRefusal;
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::TempLocation);
    const QString name =
        dir + QStringLiteral("/winQUMA32-alarmtones-%1.wav").arg(QCoreApplication::applicationPid());
    if (file != name || !QFileInfo(file).isFile()) {
        if (file != name)
            written.remove();
        file.clear();
        // The name is known in advance in a folder others write to: what
        // stands there that is no regular file of this user (a FIFO, which
        // would hold the window, a link to one) is not written; the refusal
        // is logged and no tone is played.
        std::string why;
        const QByteArray tones = speakerTones();
        if (!base::replaceSaveTarget(QFile::encodeName(name).toStdString(),
                                     {tones.constData(), static_cast<size_t>(tones.size())},
                                     why)) {
            // Once for each reason: the alarm asks for its tone again and again.
            if (why != loggedRefusal)
                shell::logEvent("Alarm monitor", "tones not written: " + base::systemName(why));
            loggedRefusal = why;
            return {};
        }
        // A refusal after this one is told again.
        loggedRefusal.clear();
        file = name;
    }
    return file;
}

void TAlarmMonitorForm::setSoundBackendFactory(
    std::function<std::unique_ptr<ui::SoundBackend>()> f)
{
    soundFactory = std::move(f);
    WavePlayer = std::make_unique<ui::SoundPlayer>(nullptr, makeSoundBackend());
}

std::unique_ptr<ui::SoundBackend> TAlarmMonitorForm::makeSoundBackend() const
{
    return soundFactory ? soundFactory() : nullptr;
}

void TAlarmMonitorForm::playFile(const QString &file)
{
    WavePlayer->setWaveFile(file);
    WavePlayer->setPlayState(ui::SoundPlayer::PlayState::StartWait);
}

void TAlarmMonitorForm::Timer1Timer()
{
    if (const QString tones = speakerTonesFile(); !tones.isEmpty())
        playFile(tones);
}

void TAlarmMonitorForm::measure(TAlarmRatemeter *panel)
{
    const double rate =
        GetCountrate(panel->Spectrum, panel->ROI, panel->LastLiveTime, panel->LastArea);
    panel->Ratemeter->setValue(rate);
    setLabel(panel->CPSLabel, QString::fromStdString(base::formatFixed(rate, 1)) + ' ' +
                                  shell::langText(218, "CPS"));
    const std::string text = roiText(panel->Spectrum, panel->ROI);
    if (text != panel->LastROIText) {
        panel->LastROIText = text;
        setLabel(panel->ROITextLabel, base::fromCp1252(text));
    }
    int left = 0, right = 0;
    roiBounds(panel->Spectrum, panel->ROI, left, right);
    if (left != panel->LastLeft || right != panel->LastRight)
        showRoiBounds(panel, left, right);
}

void TAlarmMonitorForm::MainTimerTimer()
{
    const bool measurePhase = MeasurePhase;
    MeasurePhase = !MeasurePhase;
    // The list can change while a sound plays (the player waits with the
    // window's messages running): work on a copy and skip panels gone since.
    const std::vector<QPointer<TAlarmRatemeter>> list(Panels.begin(), Panels.end());
    for (const QPointer<TAlarmRatemeter> &panel : list) {
        if (!panel)
            continue;
        if (measurePhase) {
            measure(panel);
            continue;
        }
        const ui::RateMeter *m = panel->Ratemeter;
        const bool alarmSet = m->lowAlarmSet() || m->mediumAlarmSet() || m->highAlarmSet();
        if (!alarmSet || AcquisitionStatus(panel->Spectrum, panel->Spectrum) != 1) {
            setLabelColour(panel->CPSLabel, kRateGreen);
            continue;
        }
        setLabelColour(panel->CPSLabel, kRateRed);
        if (isHidden()) {
            // Shown by the alarm without taking the keyboard from the operator's window.
            setAttribute(Qt::WA_ShowWithoutActivating, true);
            show();
            setAttribute(Qt::WA_ShowWithoutActivating, false);
        }
        if (panel->PCSpeakerAlarm) {
            Timer1Timer();
            continue;
        }
        const QString file = m->highAlarmSet()     ? panel->HighAlarmWavFile
                             : m->mediumAlarmSet() ? panel->MediumAlarmWavFile
                                                   : panel->LowAlarmWavFile;
        if (!file.isEmpty() && QFileInfo(file).isFile())
            playFile(file);
    }
}

void TAlarmMonitorForm::CloseButtonClick() { close(); }

void TAlarmMonitorForm::LoadSettingsFromRegistry()
{
    for (int n = 0; n < kMaxLoadedPanels; ++n) {
        const std::string key = panelKey(n);
        if (!userSettings().keyExists(key))
            continue;
        SetAlarmRatemeter(n, readInt(key, "Spectrum", 1), readInt(key, "ROI", 1),
                          readNumber(key, "MinValue", 0), readNumber(key, "MaxValue", 1000),
                          readFlag(key, "EnableLowAlarm"), readFlag(key, "EnableMediumAlarm"),
                          readFlag(key, "EnableHighAlarm"), readNumber(key, "LowAlarm", 0),
                          readNumber(key, "MediumAlarm", 0), readNumber(key, "HighAlarm", 0),
                          readFlag(key, "PCSpeakerAlarm"), readText(key, "LowAlarmWavFile"),
                          readText(key, "MediumAlarmWavFile"), readText(key, "HighAlarmWavFile"));
    }
}

void TAlarmMonitorForm::ClearRegistrySettings()
{
    for (int n = 0; n < kMaxLoadedPanels; ++n)
        if (userSettings().keyExists(panelKey(n)))
            userSettings().deleteKey(panelKey(n));
}

void TAlarmMonitorForm::SaveSettingsToRegistry()
{
    platform::Registry &r = userSettings();
    const auto flag = [](bool on) { return on ? "1" : "0"; };
    for (const TAlarmRatemeter *p : Panels) {
        const std::string key = panelKey(p->number());
        const ui::RateMeter *m = p->Ratemeter;
        r.createKey(key);
        r.writeString(key, "Spectrum", std::to_string(p->Spectrum));
        r.writeString(key, "ROI", std::to_string(p->ROI));
        r.writeString(key, "MinValue", numberText(m->minValue()));
        r.writeString(key, "MaxValue", numberText(m->maxValue()));
        r.writeString(key, "LowAlarm", numberText(m->lowAlarm()));
        r.writeString(key, "MediumAlarm", numberText(m->mediumAlarm()));
        r.writeString(key, "HighAlarm", numberText(m->highAlarm()));
        r.writeString(key, "EnableLowAlarm", flag(m->enableLowAlarm()));
        r.writeString(key, "EnableMediumAlarm", flag(m->enableMediumAlarm()));
        r.writeString(key, "EnableHighAlarm", flag(m->enableHighAlarm()));
        r.writeString(key, "PCSpeakerAlarm", flag(p->PCSpeakerAlarm));
        r.writeString(key, "LowAlarmWavFile", base::toCp1252(p->LowAlarmWavFile));
        r.writeString(key, "MediumAlarmWavFile", base::toCp1252(p->MediumAlarmWavFile));
        r.writeString(key, "HighAlarmWavFile", base::toCp1252(p->HighAlarmWavFile));
    }
}

void TAlarmMonitorForm::formClose()
{
    shell::storePlace(this, "AlarmMonitor");
    if (!userSettings().keyExists(markerKey()))
        userSettings().createKey(markerKey());
    ClearRegistrySettings();
    SaveSettingsToRegistry();
}

void TAlarmMonitorForm::showEvent(QShowEvent *event)
{
    RearrangeAlarmRatemeter();
    setTexts();
    QWidget::showEvent(event);
}

// Escape hides the monitor as its close box does.
void TAlarmMonitorForm::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

void TAlarmMonitorForm::closeEvent(QCloseEvent *event)
{
    formClose();
    event->accept(); // hidden, never destroyed: the monitor lives for the whole run
}

} // namespace instrument
