#include "app/instrument/presetservice.h"

#include <QtCore/QDateTime>
#include <QtCore/QPointer>
#include <QtCore/QRegularExpression>
#include <QtGui/QCloseEvent>
#include <QtGui/QFontDatabase>
#include <QtGui/QKeySequence>
#include <QtGui/QMouseEvent>
#include <QtGui/QRegularExpressionValidator>
#include <QtGui/QShortcut>
#include <QtWidgets/QApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QDateEdit>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSlider>
#include <QtWidgets/QStyle>
#include <QtWidgets/QTabBar>
#include <QtWidgets/QTabWidget>
#include <QtWidgets/QTimeEdit>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

#include "app/shell/formplace.h"
#include "app/shell/settings.h"
#include "base/cp1252.h"
#include "base/numtext.h"
#include "base/shortstring.h"
#include "include/Qumaint32.h"
#include "include/cardtraits.h"
#include "include/qumalimits.h"
#include "platform/registry.h"
#include "platform/trace.h"
#include "ui/windowfocus.h"

namespace instrument {

namespace {

constexpr double kTop = 2147483647.0;
constexpr int kWidth = 450, kHeight = 360; // the window at the least
constexpr const char *kNoStart = "00.00.0000 00:00:00";

// When a spin button steps its edit and when it is switched off, by value.
struct SpinRule {
    bool (*downSteps)(double);
    bool (*downOff)(double);
    bool (*upSteps)(double);
    bool (*upOff)(double);
};

constexpr SpinRule kPresetSpin{[](double v) { return v >= 1; }, [](double v) { return v < 1; },
                               [](double v) { return v < kTop; },
                               [](double v) { return v >= kTop; }};
constexpr SpinRule kSweepSpin{[](double v) { return v > 1; }, [](double v) { return v == 0; },
                              [](double v) { return v < kTop; },
                              [](double v) { return v == kTop; }};
constexpr SpinRule kDwellSpin{[](double v) { return v >= 1; }, [](double v) { return v < 1; },
                              [](double v) { return v < kTop; }, [](double v) { return v > kTop; }};
constexpr SpinRule kRepeatSpin{[](double v) { return v > 1; }, [](double v) { return v == 1; },
                               [](double v) { return v < kTop; },
                               [](double v) { return v == kTop; }};

QColor buttonFace() { return QApplication::palette().color(QPalette::Button); }

// Font colour of a control, in its enabled and its inactive look.
void setFontColour(QWidget *w, const QColor &colour)
{
    QPalette p = w->palette();
    for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive}) {
        p.setColor(g, QPalette::Text, colour);
        p.setColor(g, QPalette::WindowText, colour);
        p.setColor(g, QPalette::ButtonText, colour);
    }
    w->setPalette(p);
}

void setBackground(QWidget *w, const QColor &colour)
{
    QPalette p = w->palette();
    for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        p.setColor(g, QPalette::Base, colour);
    w->setPalette(p);
}

QToolButton *spinButton(Qt::ArrowType arrow, const char *name)
{
    auto *b = new QToolButton;
    b->setObjectName(name);
    b->setArrowType(arrow);
    b->setAutoRepeat(true);
    b->setAutoRepeatInterval(50);
    b->setFixedSize(22, 13);
    b->setFocusPolicy(Qt::NoFocus); // the edit takes the arrow keys
    return b;
}

// An edit with its up and down buttons stacked at its right.
QWidget *withSpins(QLineEdit *edit, QToolButton *up, QToolButton *down)
{
    auto *row = new QWidget;
    auto *h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(2);
    h->addWidget(edit, 1);
    auto *v = new QVBoxLayout;
    v->setSpacing(0);
    v->addWidget(up);
    v->addWidget(down);
    h->addLayout(v);
    return row;
}

std::string coreText(void (*get)(int32_t, char *), int port)
{
    char buffer[1024] = {0};
    get(port, buffer);
    return buffer;
}

QPointer<TPresetService> &formSlot()
{
    static QPointer<TPresetService> form;
    return form;
}

} // namespace

// ---------------------------------------------------------------------------
// NumericEdit

NumericEdit::NumericEdit(QWidget *parent) : QLineEdit(parent)
{
    setValidator(
        new QRegularExpressionValidator(QRegularExpression(R"(\d{0,15}(\.\d{0,6})?)"), this));
    setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    connect(this, &QLineEdit::textEdited, this, [this](const QString &t) {
        double v = 0;
        number = base::parseDouble(t.toStdString(), v) ? v : 0;
    });
    display();
}

void NumericEdit::setValue(double v)
{
    number = v;
    display();
}

void NumericEdit::setDecimals(int d)
{
    places = d;
    display();
}

void NumericEdit::display() { setText(QString::fromStdString(base::formatFixed(number, places))); }

// ---------------------------------------------------------------------------
// The window

TPresetService::TPresetService(QWidget *owner) : QWidget(owner, Qt::Tool | Qt::WindowStaysOnTopHint)
{
    setObjectName("PresetService");
    setAttribute(Qt::WA_DeleteOnClose);

    PageControl = new QTabWidget;
    PageControl->setObjectName("PageControl");
    PresetModeSheet = new QWidget;
    PresetModeSheet->setObjectName("PresetModeSheet");
    MCSParSheet = new QWidget;
    MCSParSheet->setObjectName("MCSParSheet");
    ServiceSheet = new QWidget;
    ServiceSheet->setObjectName("ServiceSheet");
    PortGroupSheet = new QWidget;
    PortGroupSheet->setObjectName("PortGroupSheet");
    buildPresetModeSheet(PresetModeSheet);
    buildMcsSheet(MCSParSheet);
    buildServiceSheet(ServiceSheet);
    buildPortGroupSheet(PortGroupSheet);
    PageControl->addTab(PresetModeSheet, QString());
    PageControl->addTab(MCSParSheet, QString());
    PageControl->addTab(ServiceSheet, QString());
    PageControl->addTab(PortGroupSheet, QString());

    PresetOk = new QPushButton;
    PresetOk->setObjectName("PresetOk");
    PresetExit = new QPushButton;
    PresetExit->setObjectName("PresetExit");
    connect(PresetOk, &QPushButton::clicked, this, [this] { PresetOkClick(); });
    connect(PresetExit, &QPushButton::clicked, this, [this] { PresetExitClick(); });
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(PresetOk);
    buttons->addWidget(PresetExit);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(PageControl);
    layout->addLayout(buttons);
    setFixedSize(kWidth, kHeight);

    auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(escape, &QShortcut::activated, this, [this] { PresetExitClick(); });

    Timer1.setInterval(1000);
    connect(&Timer1, &QTimer::timeout, this, [this] { Timer1Timer(); });

    // FormCreate: the stored place.
    shell::restorePlace(this, "Preset");
}

TPresetService::~TPresetService() { Timer1.stop(); }

void TPresetService::buildPresetModeSheet(QWidget *sheet)
{
    PresetGroupBox = new QGroupBox;
    PresetGroupBox->setObjectName("PresetGroupBox");
    PresetSelector = new QSlider(Qt::Vertical);
    PresetSelector->setObjectName("PresetSelector");
    PresetSelector->setRange(0, PresetKinds - 1);
    PresetSelector->setPageStep(1);
    PresetSelector->setTickPosition(QSlider::TicksRight);
    PresetSelector->setTickInterval(1);
    // Position 0 at the top, the down arrow moving down the list.
    PresetSelector->setInvertedAppearance(true);
    PresetSelector->setInvertedControls(true);
    PresetSelector->setTracking(false);
    connect(PresetSelector, &QSlider::valueChanged, this, [this] {
        if (Loading)
            return;
        PresetSelectorChanging();
        PresetSelectorChanged();
    });
    // One text per position, each beside the handle's place: the handle's
    // centre moves from half its length to the slider's end less half.
    constexpr int row = 26;
    const int handle =
        PresetSelector->style()->pixelMetric(QStyle::PM_SliderLength, nullptr, PresetSelector);
    PresetSelector->setFixedHeight((PresetKinds - 1) * row + handle);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(0);
    texts->setContentsMargins(0, std::max(0, handle / 2 - row / 2), 0, 0);
    for (int k = 0; k < PresetKinds; ++k) {
        SelectorLabels[k] = new QLabel;
        SelectorLabels[k]->setFixedHeight(row);
        SelectorLabels[k]->setObjectName(QString("SelectorLabel%1").arg(k));
        // A click on a text moves the selector there, as a click on the slider's place does.
        SelectorLabels[k]->installEventFilter(this);
        texts->addWidget(SelectorLabels[k]);
    }
    texts->addStretch(1);
    auto *slide = new QVBoxLayout;
    slide->setContentsMargins(0, std::max(0, row / 2 - handle / 2), 0, 0);
    slide->addWidget(PresetSelector);
    slide->addStretch(1);
    auto *g = new QHBoxLayout(PresetGroupBox);
    g->addLayout(slide);
    g->addLayout(texts, 1);

    ValueGroupBox = new QGroupBox;
    ValueGroupBox->setObjectName("ValueGroupBox");
    PresetValue = new NumericEdit;
    PresetValue->setObjectName("PresetValue");
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setBold(true);
    PresetValue->setFont(mono);
    PresetValue->installEventFilter(this);
    PresetSpinUpButton = spinButton(Qt::UpArrow, "PresetSpinUpButton");
    PresetSpinDownButton = spinButton(Qt::DownArrow, "PresetSpinDownButton");
    connect(PresetSpinUpButton, &QToolButton::clicked, this,
            [this] { spinStep(PresetValue, true); });
    connect(PresetSpinDownButton, &QToolButton::clicked, this,
            [this] { spinStep(PresetValue, false); });
    auto *v = new QVBoxLayout(ValueGroupBox);
    v->addWidget(withSpins(PresetValue, PresetSpinUpButton, PresetSpinDownButton));

    StartTimeGroupBox = new QGroupBox;
    StartTimeGroupBox->setObjectName("StartTimeGroupBox");
    StartTimeCheck = new QCheckBox;
    StartTimeCheck->setObjectName("StartTimeCheck");
    connect(StartTimeCheck, &QCheckBox::clicked, this, [this] { StartTimeCheckClick(); });
    StartTimeDateEdit = new QDateEdit;
    StartTimeDateEdit->setObjectName("StartTimeDateEdit");
    StartTimeDateEdit->setDisplayFormat("dd.MM.yyyy");
    StartTimeDateEdit->installEventFilter(this);
    if (QLineEdit *inner = StartTimeDateEdit->findChild<QLineEdit *>())
        inner->installEventFilter(this);
    StartTimeTimeEdit = new QTimeEdit;
    StartTimeTimeEdit->setObjectName("StartTimeTimeEdit");
    StartTimeTimeEdit->setDisplayFormat("HH:mm:ss");
    StartTimeTimeEdit->installEventFilter(this);
    if (QLineEdit *inner = StartTimeTimeEdit->findChild<QLineEdit *>())
        inner->installEventFilter(this);
    auto *s = new QVBoxLayout(StartTimeGroupBox);
    s->addWidget(StartTimeCheck);
    s->addWidget(StartTimeDateEdit);
    s->addWidget(StartTimeTimeEdit);

    auto *right = new QVBoxLayout;
    right->addWidget(ValueGroupBox);
    right->addWidget(StartTimeGroupBox);
    right->addStretch(1);
    auto *h = new QHBoxLayout(sheet);
    h->addWidget(PresetGroupBox, 1);
    h->addLayout(right, 1);
}

void TPresetService::buildMcsSheet(QWidget *sheet)
{
    SweepsGroupBox = new QGroupBox;
    SweepsGroupBox->setObjectName("SweepsGroupBox");
    SweepValue = new NumericEdit;
    SweepValue->setObjectName("SweepValue");
    SweepValue->installEventFilter(this);
    SweepSpinUpButton = spinButton(Qt::UpArrow, "SweepSpinUpButton");
    SweepSpinDownButton = spinButton(Qt::DownArrow, "SweepSpinDownButton");
    connect(SweepSpinUpButton, &QToolButton::clicked, this, [this] { spinStep(SweepValue, true); });
    connect(SweepSpinDownButton, &QToolButton::clicked, this,
            [this] { spinStep(SweepValue, false); });
    auto *a = new QVBoxLayout(SweepsGroupBox);
    a->addWidget(withSpins(SweepValue, SweepSpinUpButton, SweepSpinDownButton));

    DwellTimeGroupBox = new QGroupBox;
    DwellTimeGroupBox->setObjectName("DwellTimeGroupBox");
    DwellTimeValue = new NumericEdit;
    DwellTimeValue->setObjectName("DwellTimeValue");
    DwellTimeValue->setDecimals(4);
    DwellTimeValue->installEventFilter(this);
    DwellSpinUpButton = spinButton(Qt::UpArrow, "DwellSpinUpButton");
    DwellSpinDownButton = spinButton(Qt::DownArrow, "DwellSpinDownButton");
    connect(DwellSpinUpButton, &QToolButton::clicked, this,
            [this] { spinStep(DwellTimeValue, true); });
    connect(DwellSpinDownButton, &QToolButton::clicked, this,
            [this] { spinStep(DwellTimeValue, false); });
    auto *b = new QVBoxLayout(DwellTimeGroupBox);
    b->addWidget(withSpins(DwellTimeValue, DwellSpinUpButton, DwellSpinDownButton));

    auto *v = new QVBoxLayout(sheet);
    v->addWidget(SweepsGroupBox);
    v->addWidget(DwellTimeGroupBox);
    v->addStretch(1);
}

void TPresetService::buildServiceSheet(QWidget *sheet)
{
    ServiceGroupBox = new QGroupBox;
    ServiceGroupBox->setObjectName("ServiceGroupBox");
    ClearCheck = new QCheckBox;
    ClearCheck->setObjectName("ClearCheck");
    SaveCheck = new QCheckBox;
    SaveCheck->setObjectName("SaveCheck");
    RepeatCheck = new QCheckBox;
    RepeatCheck->setObjectName("RepeatCheck");
    ProgramCheck = new QCheckBox;
    ProgramCheck->setObjectName("ProgramCheck");
    connect(ClearCheck, &QCheckBox::clicked, this, [this] { ClearCheckClick(); });
    connect(SaveCheck, &QCheckBox::clicked, this, [this] { SaveCheckClick(); });
    connect(RepeatCheck, &QCheckBox::clicked, this, [this] { RepeatCheckClick(); });
    connect(ProgramCheck, &QCheckBox::clicked, this, [this] { ProgramCheckClick(); });

    RepeatVal = new NumericEdit;
    RepeatVal->setObjectName("RepeatVal");
    connect(RepeatVal, &QLineEdit::textEdited, this,
            [this] { RepeatCount = static_cast<int>(std::min(RepeatVal->value(), kTop)); });
    RepeatLabel = new QLabel("x");
    RepeatLabel->setObjectName("RepeatLabel");
    RepeatSpinUpButton = spinButton(Qt::UpArrow, "RepeatSpinUpButton");
    RepeatSpinDownButton = spinButton(Qt::DownArrow, "RepeatSpinDownButton");
    connect(RepeatSpinUpButton, &QToolButton::clicked, this, [this] { spinStep(RepeatVal, true); });
    connect(RepeatSpinDownButton, &QToolButton::clicked, this,
            [this] { spinStep(RepeatVal, false); });
    InfinityButton = new QPushButton(QString::fromUtf8("\u221E"));
    InfinityButton->setObjectName("InfinityButton");
    InfinityButton->setFixedWidth(36);
    InfinityButton->setCheckable(true); // shown pressed while repeating without end
    connect(InfinityButton, &QPushButton::clicked, this, [this] { InfinityButtonClick(); });
    ProgramLabel = new QLineEdit;
    ProgramLabel->setObjectName("ProgramLabel");
    ProgramLabel->setMaxLength(255);

    auto *repeatRow = new QHBoxLayout;
    repeatRow->addWidget(RepeatCheck);
    repeatRow->addWidget(withSpins(RepeatVal, RepeatSpinUpButton, RepeatSpinDownButton), 1);
    repeatRow->addWidget(RepeatLabel);
    repeatRow->addWidget(InfinityButton);
    auto *v = new QVBoxLayout(ServiceGroupBox);
    v->addWidget(ClearCheck);
    v->addWidget(SaveCheck);
    v->addLayout(repeatRow);
    v->addWidget(ProgramCheck);
    v->addWidget(ProgramLabel);
    v->addStretch(1);
    auto *outer = new QVBoxLayout(sheet);
    outer->addWidget(ServiceGroupBox);
}

void TPresetService::buildPortGroupSheet(QWidget *sheet)
{
    PortGroupListBox = new QListWidget;
    PortGroupListBox->setObjectName("PortGroupListBox");
    PortGroupListBox->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    UsePortGroupCheckBox = new QCheckBox;
    UsePortGroupCheckBox->setObjectName("UsePortGroupCheckBox");
    connect(UsePortGroupCheckBox, &QCheckBox::clicked, this,
            [this] { UsePortGroupCheckBoxClick(); });
    auto *v = new QVBoxLayout(sheet);
    v->addWidget(PortGroupListBox, 1);
    v->addWidget(UsePortGroupCheckBox);
}

// The captions in the loaded language.
void TPresetService::setCaptions()
{
    using shell::lang2Text;
    using shell::langText;
    PageControl->setTabText(0, langText(85));
    PageControl->setTabText(1, langText(86));
    SweepsGroupBox->setTitle(" " + langText(87) + " ");
    DwellTimeGroupBox->setTitle(" " + langText(88) + " [s] ");
    PresetGroupBox->setTitle(" " + lang2Text(18) + " ");
    ValueGroupBox->setTitle(langText(33) + " [s]");
    PageControl->setTabText(2, langText(94));
    ServiceGroupBox->setTitle(" " + langText(94) + " ");
    ClearCheck->setText(langText(95));
    SaveCheck->setText(langText(96));
    RepeatCheck->setText(langText(83));
    ProgramCheck->setText(langText(97));
    PresetOk->setText(langText(46));
    PresetExit->setText(langText(157));
    PageControl->setTabText(3, lang2Text(144));
    UsePortGroupCheckBox->setText(lang2Text(145));
    StartTimeGroupBox->setTitle("      " + langText(194) + " ");
    const int selectorTexts[PresetKinds] = {93, 92, 91, 90, 89, 193};
    for (int k = 0; k < PresetKinds; ++k)
        SelectorLabels[k]->setText(shell::noAmpersand(langText(selectorTexts[k])));
    // The window is as wide as its four tabs side by side need in the
    // chosen language (never narrower than its own width).
    const QMargins m = layout()->contentsMargins();
    const int tabs = PageControl->tabBar()->sizeHint().width() + m.left() + m.right() + 8;
    setFixedSize(std::max(kWidth, tabs), kHeight);
}

void TPresetService::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (event->spontaneous())
        return;
    // FormShow
    PageControl->setCurrentIndex(0);
    setCaptions();
    InitializeParameters();
    const shell::Settings settings(platform::installationSection());
    UsePortGroupCheckBox->setChecked(settings.readBool("PresetGroupEnabled", false));
    UsePortGroupCheckBoxClick();
    PresetSelector->setFocus();
    Timer1.start();
}

// Loads everything for the actual port.
void TPresetService::InitializeParameters()
{
    Loading = true;
    ActualPort = std::clamp(GetActualPort(), 1, limits::kPorts);
    CardType = GetCardType(ActualPort, 0);
    CardFlavor = GetCardFlavor(ActualPort, 0);
    ModelName = presetModelName(CardType, CardFlavor);
    MarnoqDwell = cards::has(CardType, cards::DwellSweeps) && GetDwellTime(ActualPort, 0) > 0;
    setWindowTitle(shell::noAmpersand(shell::langText(84)) + " " +
                   shell::noAmpersand(shell::langText(48)) + ": " + QString::number(ActualPort) +
                   "(" + base::fromCp1252(ModelName) + ")");

    // The planned start.
    {
        char text[256] = {0};
        StartTimeFlag = GetAcquisitionDate(ActualPort, text);
        LastStartTimeFlag = StartTimeFlag;
        StartTimeCheck->setChecked(StartTimeFlag);
        const QDateTime now = QDateTime::currentDateTime();
        StartTimeDateEdit->setDate(now.date());
        StartTimeTimeEdit->setTime(now.time());
        UpdateStartTime();
    }

    AcquisitionMode = GetAcquisitionMode(ActualPort, 0);
    if (isMcsMode(AcquisitionMode) || MarnoqDwell)
        EnableMCS();
    else
        DisableMCS();

    SaveFlag = GetService(ActualPort, 0);
    RepeatState = GetService(ActualPort, 1);
    ClearFlag = GetService(ActualPort, 2);
    RepeatCount = GetService(ActualPort, 3);
    ProgramFlag = GetService(ActualPort, 5);
    ProgramLabel->setText(base::fromCp1252(coreText(GetProgramName, ActualPort)));
    RepeatVal->setValue(RepeatCount);
    SaveCheck->setChecked(SaveFlag == 1);
    RepeatCheck->setChecked(RepeatState != 0);
    ClearCheck->setChecked(ClearFlag == 1);
    ProgramCheck->setChecked(ProgramFlag == 1);

    const int mode = GetServiceMode(ActualPort, ActualPort);
    RepeatCheckClick();
    PresetSelector->setEnabled(!cards::has(CardType, cards::FixedPresets));
    showServiceMode(mode);
    PresetSelectorChanging();
    ProgramCheckClick();
    rebuildPortGroupList();
    Loading = false;
}

// Moves the selector to a service mode read from the core and loads its value.
void TPresetService::showServiceMode(int mode)
{
    const int position = presetPositionOfMode(mode);
    if (position < 0)
        return; // the selector stays where it was
    setPresetSelector(position);
    if (position == RealTime || position == LiveTime)
        PresetValue->setValue(GetPresetTime(0, ActualPort));
    else if (position == Counts || position == MaxChannel)
        PresetValue->setValue(static_cast<double>(GetPresetCountValue(0, ActualPort)));
    if (position == NoService || position == NextChannel) {
        PresetValue->setValue(0);
        PresetSpinUpButton->setEnabled(false);
        PresetSpinDownButton->setEnabled(false);
    } else {
        PresetSpinUpButton->setEnabled(true);
        PresetSpinDownButton->setEnabled(PresetValue->value() >= 1);
    }
}

void TPresetService::setPresetSelector(int position)
{
    const bool was = Loading;
    Loading = true;
    PresetSelector->setValue(position);
    Loading = was;
}

// Shapes the value box for the selector's position.
void TPresetService::PresetSelectorChanging()
{
    const int position = PresetSelector->value();
    const QString value = shell::langText(33);
    if (position >= RealTime && position <= MaxChannel) {
        const bool time = position == RealTime || position == LiveTime;
        ValueGroupBox->setTitle(" " + value + (time ? " [s] " : " [Counts] "));
        PresetValue->setEnabled(true);
        PresetValue->setDecimals(time ? 3 : 0);
        setFontColour(PresetValue, Qt::red);
        PresetSpinUpButton->setEnabled(true);
        PresetSpinDownButton->setEnabled(PresetValue->value() >= 1);
    } else {
        ValueGroupBox->setTitle(" " + value + " ");
        PresetValue->setEnabled(false);
        PresetValue->setDecimals(0);
        setFontColour(PresetValue, Qt::gray);
        PresetValue->setValue(0);
        PresetSpinUpButton->setEnabled(false);
        PresetSpinDownButton->setEnabled(false);
    }
    if (position == NoService)
        DisableChecks();
    else
        EnableChecks();
    SelectedPresetKind = position;
}

// After the operator moved the selector: a position the port does not allow
// springs back to "no service".
void TPresetService::PresetSelectorChanged()
{
    if (presetPositionAllowed(CardType, AcquisitionMode, PresetSelector->value()))
        return;
    setPresetSelector(NoService);
    PresetSelectorChanging();
}

// Stores a changed planned start (for the group when it is in use) and
// shows what the core holds.
void TPresetService::UpdateStartTime()
{
    if (StartTimeCheck->isChecked() != StartTimeFlag) {
        StartTimeFlag = StartTimeCheck->isChecked();
        const std::string text =
            StartTimeFlag ? StartTimeDateEdit->date().toString("dd.MM.yyyy").toStdString() + " " +
                                StartTimeTimeEdit->time().toString("HH:mm:ss").toStdString()
                          : kNoStart;
        if (UsePortGroupCheckBox->isChecked()) {
            for (int entry : checkedGroupEntries())
                SetAcquisitionDate(entry, text.c_str());
        } else {
            SetAcquisitionDate(ActualPort, text.c_str());
        }
    }
    char text[256] = {0};
    const bool flag = GetAcquisitionDate(ActualPort, text);
    if (flag != LastStartTimeFlag) {
        StartTimeFlag = LastStartTimeFlag = flag;
        StartTimeCheck->setChecked(flag);
    }
    if (flag) {
        const QDateTime when =
            QDateTime::fromString(QString::fromLatin1(text), "dd.MM.yyyy HH:mm:ss");
        if (when.isValid()) {
            StartTimeDateEdit->setDate(when.date());
            StartTimeTimeEdit->setTime(when.time());
        }
    } else {
        const QDateTime now = QDateTime::currentDateTime();
        StartTimeDateEdit->setDate(now.date());
        StartTimeTimeEdit->setTime(now.time());
    }
    const QColor back = StartTimeCheck->isChecked() ? QColor(Qt::white) : buttonFace();
    setBackground(StartTimeDateEdit, back);
    setBackground(StartTimeTimeEdit, back);
}

void TPresetService::StartTimeCheckClick()
{
    platform::SendDebugMessage("CLICK");
    UpdateStartTime();
}

// A picker takes the focus: the planned start is switched off (and cleared in
// the core), and the timer rests while the operator edits.
void TPresetService::StartTimeEditEnter()
{
    if (StartTimeCheck->isChecked()) {
        StartTimeCheck->setChecked(false);
        StartTimeCheckClick();
    }
    StartTimeFlag = false;
    setFontColour(StartTimeDateEdit, Qt::gray);
    setFontColour(StartTimeTimeEdit, Qt::gray);
    Timer1.stop();
}

void TPresetService::StartTimeEditExit() { Timer1.start(); }

void TPresetService::RepeatCheckClick()
{
    if (!RepeatCheck->isChecked()) {
        DisableRepVal();
        InfinityButton->setEnabled(false);
        setFontColour(InfinityButton, Qt::gray);
        InfinityButton->setChecked(false);
        RepeatState = 0;
        return;
    }
    if (RepeatState == 0)
        RepeatState = 1;
    if (RepeatState == 2) {
        DisableRepVal();
        EnableInfButton();
    } else {
        EnableRepVal();
        DisableInfButton();
    }
    // Repeating clears the spectrum before each run, except in the MCS
    // modes 2 and 3, which add the sweeps up.
    if (!ClearCheck->isChecked() && AcquisitionMode != 2 && AcquisitionMode != 3) {
        ClearCheck->setChecked(true);
        ClearFlag = 1;
    }
}

void TPresetService::InfinityButtonClick()
{
    RepeatState = RepeatState == 1 ? 2 : RepeatState == 2 ? 1 : RepeatState;
    RepeatCheckClick();
}

void TPresetService::ClearCheckClick()
{
    if (ClearCheck->isChecked()) {
        ClearFlag = 1;
        return;
    }
    ClearFlag = 0;
    RepeatCheck->setChecked(false);
    RepeatState = 0;
    RepeatCheckClick();
}

void TPresetService::SaveCheckClick() { SaveFlag = SaveCheck->isChecked() ? 1 : 0; }

void TPresetService::ProgramCheckClick()
{
    if (ProgramCheck->isChecked()) {
        ProgramFlag = 1;
        ProgramLabel->setEnabled(true);
        setFontColour(ProgramLabel, Qt::red);
        setBackground(ProgramLabel, Qt::white);
    } else {
        ProgramFlag = 0;
        ProgramLabel->clear();
        ProgramLabel->setEnabled(false);
        setFontColour(ProgramLabel, Qt::gray);
        setBackground(ProgramLabel, buttonFace());
    }
}

void TPresetService::EnableChecks()
{
    for (QCheckBox *c : {ClearCheck, SaveCheck, RepeatCheck, ProgramCheck}) {
        setFontColour(c, Qt::black);
        c->setEnabled(true);
    }
    ProgramLabel->setEnabled(ProgramCheck->isChecked());
    setBackground(ProgramLabel, Qt::white);
}

void TPresetService::DisableChecks()
{
    for (QCheckBox *c : {ClearCheck, SaveCheck, RepeatCheck, ProgramCheck}) {
        c->setChecked(false);
        c->setEnabled(false);
        setFontColour(c, Qt::gray);
    }
    ClearFlag = SaveFlag = ProgramFlag = 0;
    RepeatState = 0;
    RepeatCheckClick();
    ProgramLabel->clear();
    ProgramLabel->setEnabled(false);
    setBackground(ProgramLabel, buttonFace());
}

void TPresetService::DisableRepVal()
{
    RepeatVal->setEnabled(false);
    setFontColour(RepeatVal, Qt::gray);
    setFontColour(RepeatLabel, Qt::gray);
    RepeatVal->setValue(0);
    RepeatSpinUpButton->setEnabled(false);
    RepeatSpinDownButton->setEnabled(false);
    setBackground(RepeatVal, buttonFace());
    RepeatCount = 1;
}

void TPresetService::EnableRepVal()
{
    RepeatVal->setEnabled(true);
    setFontColour(RepeatVal, Qt::red);
    setFontColour(RepeatLabel, Qt::red);
    if (RepeatCount == 0)
        RepeatCount = 1;
    RepeatVal->setValue(RepeatCount);
    RepeatSpinUpButton->setEnabled(true);
    RepeatSpinDownButton->setEnabled(RepeatCount != 1);
    setBackground(RepeatVal, Qt::white);
}

void TPresetService::EnableInfButton()
{
    InfinityButton->setEnabled(true);
    setFontColour(InfinityButton, Qt::red);
    InfinityButton->setChecked(true);
}

void TPresetService::DisableInfButton()
{
    InfinityButton->setEnabled(true);
    setFontColour(InfinityButton, Qt::black);
    InfinityButton->setChecked(false);
}

void TPresetService::EnableMCS()
{
    for (NumericEdit *e : {SweepValue, DwellTimeValue}) {
        e->setEnabled(true);
        setFontColour(e, Qt::black);
    }
    for (QToolButton *b :
         {SweepSpinUpButton, SweepSpinDownButton, DwellSpinUpButton, DwellSpinDownButton})
        b->setEnabled(true);
    SweepValue->setValue(static_cast<double>(GetSweeps(0, ActualPort)));
    DwellTimeValue->setValue(GetDwellTime(ActualPort, 0));
}

void TPresetService::DisableMCS()
{
    for (NumericEdit *e : {SweepValue, DwellTimeValue}) {
        e->setValue(0);
        setFontColour(e, Qt::gray);
        e->setEnabled(false);
    }
    for (QToolButton *b :
         {SweepSpinUpButton, SweepSpinDownButton, DwellSpinUpButton, DwellSpinDownButton})
        b->setEnabled(false);
}

// One step of a spin button, after the edit's rule; a step re-enables the
// opposite button.
void TPresetService::spinStep(NumericEdit *edit, bool up)
{
    const SpinRule &rule = edit == PresetValue      ? kPresetSpin
                           : edit == SweepValue     ? kSweepSpin
                           : edit == DwellTimeValue ? kDwellSpin
                                                    : kRepeatSpin;
    QToolButton *upButton = edit == PresetValue      ? PresetSpinUpButton
                            : edit == SweepValue     ? SweepSpinUpButton
                            : edit == DwellTimeValue ? DwellSpinUpButton
                                                     : RepeatSpinUpButton;
    QToolButton *downButton = edit == PresetValue      ? PresetSpinDownButton
                              : edit == SweepValue     ? SweepSpinDownButton
                              : edit == DwellTimeValue ? DwellSpinDownButton
                                                       : RepeatSpinDownButton;
    if (!edit->isEnabled())
        return;
    const double v = edit->value();
    if (up) {
        if (rule.upSteps(v)) {
            edit->setValue(v + 1);
            downButton->setEnabled(true);
        }
        if (rule.upOff(edit->value()))
            upButton->setEnabled(false);
    } else {
        if (rule.downSteps(v)) {
            edit->setValue(v - 1);
            upButton->setEnabled(true);
        }
        if (rule.downOff(edit->value()))
            downButton->setEnabled(false);
    }
    if (edit == RepeatVal)
        RepeatCount = static_cast<int>(RepeatVal->value());
}

// The list of local ports; the actual port is always part of the group.
void TPresetService::rebuildPortGroupList()
{
    PortGroupListBox->clear();
    const int count = GetNumberOfLocalPorts();
    for (int n = 1; n <= count; ++n) {
        const std::string model = presetModelName(GetCardType(n, 0), GetCardFlavor(n, 0));
        uint8_t kind = 0;
        const bool network = GetTCPConnected(n, &kind);
        std::string detail;
        if (network) {
            int32_t index = 0;
            unsigned char address[256] = {0};
            GetPortTCPInfo(n, &index, address, 255);
            detail = base::getShortString(address);
        } else {
            char serial[256] = {0};
            GetSerialNumber(n, 0, serial);
            detail = serial;
        }
        auto *item = new QListWidgetItem(
            base::fromCp1252(portGroupEntry(n, model, network, detail)), PortGroupListBox);
        item->setFlags(Qt::ItemIsUserCheckable | Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        item->setCheckState(Qt::Unchecked);
        if (n == ActualPort) {
            item->setCheckState(Qt::Checked);
            item->setFlags(item->flags() & ~(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable));
        }
    }
    const shell::Settings settings(platform::installationSection());
    for (int k : parsePresetGroup(settings.readString("PresetGroup", ""), count))
        PortGroupListBox->item(k - 1)->setCheckState(Qt::Checked);
}

std::vector<int> TPresetService::checkedGroupEntries() const
{
    std::vector<int> out;
    for (int k = 0; k < PortGroupListBox->count(); ++k)
        if (PortGroupListBox->item(k)->checkState() == Qt::Checked)
            out.push_back(k + 1);
    return out;
}

PresetSettings TPresetService::settingsToSend() const
{
    PresetSettings s;
    s.kind = SelectedPresetKind;
    s.value = PresetValue->value();
    s.mcs = isMcsMode(AcquisitionMode);
    s.sweeps = SweepValue->value();
    s.dwellTime = DwellTimeValue->value();
    s.save = SaveFlag;
    s.repeatState = RepeatState;
    s.clear = ClearFlag;
    s.repeatCount = RepeatVal->value();
    s.program = ProgramFlag;
    s.programName = base::toCp1252(ProgramLabel->text());
    return s;
}

// The set button: the settings go to the actual port, or to every checked
// port of the group in list order. The dialog stays open.
void TPresetService::PresetOkClick()
{
    const PresetSettings s = settingsToSend();
    if (UsePortGroupCheckBox->isChecked()) {
        for (int entry : checkedGroupEntries())
            applyPresetSettings(entry, s);
    } else {
        applyPresetSettings(ActualPort, s);
    }
}

void TPresetService::PresetExitClick() { close(); }

void TPresetService::UsePortGroupCheckBoxClick()
{
    PortGroupListBox->setEnabled(UsePortGroupCheckBox->isChecked());
}

// Every second: a new actual port reloads the dialog; otherwise a planned
// start follows what the core holds.
void TPresetService::Timer1Timer()
{
    if (GetActualPort() != ActualPort)
        InitializeParameters();
    else if (StartTimeCheck->isChecked())
        UpdateStartTime();
}

bool TPresetService::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::MouseButtonPress &&
        static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton)
        for (int k = 0; k < PresetKinds; ++k)
            if (watched == SelectorLabels[k]) {
                if (PresetSelector->isEnabled()) {
                    PresetSelector->setFocus(Qt::MouseFocusReason);
                    PresetSelector->setValue(k);
                }
                return true;
            }
    const bool in = event->type() == QEvent::FocusIn;
    const bool out = event->type() == QEvent::FocusOut;
    if (in || out) {
        if (watched == PresetValue || watched == SweepValue || watched == DwellTimeValue)
            setFontColour(static_cast<QWidget *>(watched), in ? Qt::red : Qt::black);
        const bool picker = watched == StartTimeDateEdit || watched == StartTimeTimeEdit ||
                            watched->parent() == StartTimeDateEdit ||
                            watched->parent() == StartTimeTimeEdit;
        if (picker) {
            if (in)
                StartTimeEditEnter();
            else
                StartTimeEditExit();
        }
    }
    return QWidget::eventFilter(watched, event);
}

void TPresetService::closeEvent(QCloseEvent *event)
{
    // FormCloseQuery: the place and the port group are kept.
    Timer1.stop();
    shell::Settings settings(platform::installationSection());
    settings.writeString("PresetX", std::to_string(x()));
    settings.writeString("PresetY", std::to_string(y()));
    settings.writeString("PresetGroupEnabled", UsePortGroupCheckBox->isChecked() ? "1" : "0");
    std::string group;
    for (int k : checkedGroupEntries())
        group += (group.empty() ? "" : ",") + std::to_string(k);
    settings.writeString("PresetGroup", group);
    event->accept();
}

TPresetService *presetServiceForm() { return formSlot(); }

TPresetService *presetServiceClick(QWidget *owner)
{
    QPointer<TPresetService> &form = formSlot();
    if (form) {
        ui::showActive(form);
        return form;
    }
    shell::logEvent("winQUMA32", "PRESETSERVICES");
    form = new TPresetService(owner);
    ui::showActive(form);
    return form;
}

} // namespace instrument
