#include "app/instrument/setup.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QTimer>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDoubleSpinBox>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSlider>
#include <QtWidgets/QSpinBox>
#include <QtWidgets/QTabBar>
#include <QtWidgets/QTabWidget>
#include <QtWidgets/QVBoxLayout>

#include "ui/colorbutton.h"
#include "ui/potentiometer.h"
#include "ui/ratemeter.h"
#include "ui/screenplace.h"
#include "ui/wincolor.h"
#include "app/instrument/hvthread.h"
#include "app/instrument/setupchooser.h"
#include "app/instrument/setupwidgets.h"
#include "app/shell/formplace.h"
#include "app/shell/formhost.h"
#include "base/cp1252.h"
#include "base/rounding.h"
#include "include/Qumaint32.h"
#include "platform/clock.h"
#include "platform/module.h"
#include "platform/trace.h"
#include "platform/ui.h"
#include "ui/windowfocus.h"

#include <cctype>
#include <cstdio>
#include <cstring>

namespace instrument {

int TSetup::CoarseGainSign = 1;

namespace {

QPointer<TSetup> theSetupForm;

const QColor kGreen(0, 128, 0);
const QColor kLime(0, 255, 0);
const QColor kGrey(128, 128, 128);

QString fmt(const char *format, int a, int b)
{
    char line[256];
    std::snprintf(line, sizeof line, format, a, b);
    return QString::fromLatin1(line);
}

// A box's caption: the text padded with one blank on each side.
QString padded(const QString &text) { return " " + text + " "; }

QSpinBox *intEdit(QWidget *parent, const char *name, const QString &suffix = {})
{
    auto *e = new QSpinBox(parent);
    e->setObjectName(name);
    e->setButtonSymbols(QAbstractSpinBox::NoButtons);
    e->setAlignment(Qt::AlignCenter);
    e->setSuffix(suffix);
    e->setKeyboardTracking(true);
    return e;
}

// A slider shows a value of one decimal in tenths.
void setSliderValue(QSlider *s, double v)
{
    const QSignalBlocker block(s);
    s->setValue(static_cast<int>(base::roundHalfEven(v * 10)));
}

void setDialColours(ui::Potentiometer *dial, bool normal)
{
    if (normal) {
        dial->setButtonColor(ui::winColor(771797));
        dial->setButtonLightColor(ui::winColor(8454143));
        dial->setPointerColor(Qt::black);
    } else {
        dial->setButtonColor(ui::winColor(8421504));
        dial->setButtonLightColor(ui::winColor(8421504));
        dial->setPointerColor(kGrey);
    }
}

} // namespace

// -------------------------------------------------------------------------------------------------
// Creation, show and close.

TSetup::TSetup(QWidget *owner) : QWidget(owner, Qt::Tool | Qt::WindowStaysOnTopHint)
{
    setObjectName("Setup");
    setAttribute(Qt::WA_DeleteOnClose);
    waitSeconds = [](double seconds) {
        platform::Clock &clock = platform::clock();
        const int64_t end = clock.monotonicMs() + static_cast<int64_t>(seconds * 1000);
        while (clock.monotonicMs() < end) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            clock.sleepMs(1);
        }
    };

    SetupCanClose = false;
    GainEditing = false;
    ClearArmed = true;

    auto *top = new QVBoxLayout(this);
    PageControl = new QTabWidget(this);
    PageControl->setObjectName("PageControl");
    // Every page's caption is shown whole: the dialog is as wide as its tabs
    // (no scrolled or shortened tab captions).
    PageControl->tabBar()->setUsesScrollButtons(false);
    PageControl->tabBar()->setElideMode(Qt::ElideNone);
    top->addWidget(PageControl);
    for (int i = 0; i < kSetupPages; ++i) {
        pages[i] = new QWidget(PageControl);
        PageControl->addTab(pages[i], QString());
    }
    static const char *const names[kSetupPages] = {
        "HVTabSheet",       "ULDTabSheet",     "COMTabSheet",           "ZEMX1TabSheet",
        "ZEMX2TabSheet",    "GainTabSheet",    "StabilisationTabSheet", "CoincTabSheet",
        "ZEMXPlusTabSheet", "BatteryTabSheet", "PantrixTabSheet"};
    for (int i = 0; i < kSetupPages; ++i)
        pages[i]->setObjectName(names[i]);
    buildHVPage();
    buildULDPage();
    buildCOMPage();
    buildPoleZeroPage();
    buildShapingPage();
    buildGainPage();
    buildStabilisationPage();
    buildCoincidencePage();
    buildMonitorPage();
    buildBatteryPage();
    buildNetworkPage();

    auto *bottom = new QHBoxLayout;
    ClearButton = new QPushButton(this);
    ClearButton->setObjectName("ClearButton");
    ExitButton = new QPushButton(this);
    ExitButton->setObjectName("ExitButton");
    ClearButton->setAutoDefault(false);
    ExitButton->setAutoDefault(false);
    bottom->addWidget(ClearButton);
    bottom->addStretch();
    bottom->addWidget(ExitButton);
    top->addLayout(bottom);
    connect(ClearButton, &QPushButton::clicked, this, [this] { clearSpectrumClick(); });
    connect(ExitButton, &QPushButton::clicked, this, [this] {
        // Exit closes only when it has the focus: Enter elsewhere never closes.
        if (QApplication::focusWidget() == ExitButton)
            close();
    });
    connect(PageControl, &QTabWidget::currentChanged, this, [this](int i) { pageChanged(i); });

    setCaptions();
    SetupCanClose = true;
    PageControl->setCurrentIndex(PageHV);
    PageControl->setTabText(PageNetwork, "Pantrix");

    if (shell::FormHost *main = shell::formHost())
        if (platform::Module *pelkaro = main->pelkaroBoxLibrary())
            PelkaroSaveLoadEntry =
                pelkaro->function<void (*)(const char *, int32_t, int32_t)>("winQUMA_SaveLoadFile");

    DBLClickTimer.setInterval(1000);
    connect(&DBLClickTimer, &QTimer::timeout, this, [this] { pollTick(); });
    SerialLinkTimer.setInterval(500);
    SerialLinkTimer.setSingleShot(true);
    connect(&SerialLinkTimer, &QTimer::timeout, this, [this] { serialLinkTimerFired(); });

    busTarget = platform::bus().registerTarget(
        "TSetup", "Hardware Setup",
        platform::Handler([this](const platform::Message &m) { return wndProc(m); }));
    qApp->installEventFilter(this);

    InitializeSetup();
    top->setSizeConstraint(QLayout::SetFixedSize);
}

TSetup::~TSetup()
{
    qApp->removeEventFilter(this);
    if (busTarget)
        platform::bus().unregisterTarget(busTarget);
    // The close guard keeps the dialog while a ramp runs; should the owner
    // go first, the ramp ends without touching the dialog.
    if (HVRampThread) {
        THVThread *t = HVRampThread;
        t->abort();
        t->requestInterruption();
        disconnect(t, nullptr, this, nullptr);
        while (!t->wait(5))
            QCoreApplication::processEvents();
        delete t;
    }
}

void TSetup::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (event->spontaneous())
        return;
    // Before the first show: the place is checked again once the frame is
    // known (ui/screenplace.h).
    shell::restorePlace(this, "Hardset");
    SetupCanClose = true;
    DBLClickTimer.start();
    applyControlBackground();
}

void TSetup::closeEvent(QCloseEvent *event)
{
    DBLClickTimer.stop();
    SerialLinkTimer.stop();
    if (!SetupCanClose) {
        event->ignore();
        return;
    }
    shell::storePlace(this, "Hardset");
    event->accept();
}

// Escape closes the setup as Cancel closes a dialog (every change is already
// applied when its edit is left); a busy setup stays, as its close does.
void TSetup::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

void TSetup::applyControlBackground()
{
    for (QLineEdit *e : findChildren<QLineEdit *>())
        if (e->isReadOnly())
            e->setStyleSheet("QLineEdit { background: white; }");
}

// -------------------------------------------------------------------------------------------------
// Helpers.

void TSetup::log(const std::string &event) const { shell::logEvent("HARDWARESETUP", event); }

void TSetup::logStab(const std::string &event) const { shell::logEvent("Stabilization", event); }

void TSetup::trace(const std::string &text) const { platform::SendDebugMessage(text); }

void TSetup::waitForCard(double seconds)
{
    if (cardHas(cards::SetupWaits) && waitSeconds)
        waitSeconds(seconds);
}

int TSetup::message(const QString &caption, const QString &text, uint32_t flags)
{
    if (shell::FormHost *main = shell::formHost())
        return main->messageDialog(base::toCp1252(caption), base::toCp1252(text), flags);
    return platform::IDCANCEL;
}

bool TSetup::pageShown(SetupPage p) const { return PageControl->isTabVisible(p); }

void TSetup::setGroup(Group g, const std::function<void()> &on, const std::function<void()> &off)
{
    if (g == Group::On)
        on();
    else if (g == Group::Off)
        off();
}

void TSetup::focusClear() { ClearButton->setFocus(Qt::OtherFocusReason); }

// -------------------------------------------------------------------------------------------------
// Captions.

void TSetup::setCaptions()
{
    using shell::lang2Text;
    using shell::langText;
    using shell::noAmpersand;
    // The page captions are whole words, not cut ones ending in "...": the
    // high voltage without its unit, the two discriminators, the serial port.
    QString hv = langText(50, "High Voltage [kV]");
    if (const qsizetype unit = hv.lastIndexOf('['); unit > 0)
        hv.truncate(unit);
    PageControl->setTabText(PageHV, hv.trimmed());
    PageControl->setTabText(PageULD, langText(58, "ULD") + "/" + langText(59, "LLD"));
    PageControl->setTabText(PageCOM, "COM");
    PageControl->setTabText(PagePoleZero, lang2Text(28, "Pole zero"));
    PageControl->setTabText(PageShaping, lang2Text(29, "Shaping"));
    PageControl->setTabText(PageGain, " " + lang2Text(34, "Gain") + " ");
    PageControl->setTabText(PageStabilisation, langText(39, "Stabilisation"));
    PageControl->setTabText(PageCoincidence, lang2Text(47, "Coincidence"));
    PageControl->setTabText(PageMonitor, lang2Text(77, "Monitor"));
    PageControl->setTabText(PageBattery, lang2Text(97, "Battery supply"));
    PageControl->setTabText(PageNetwork, "Pantrix");

    HVGroup->setTitle(padded(langText(50, "High Voltage [kV]")));
    CoarseGainGroup->setTitle(padded(langText(51, "Coarse Gain")));
    valueBoxes[0].box->setTitle(padded(langText(58, "ULD")));
    valueBoxes[1].box->setTitle(padded(langText(59, "LLD")));
    valueBoxes[2].box->setTitle(padded(langText(60, "Conv. Gain")));
    valueBoxes[3].box->setTitle(padded(langText(61, "Noise")));
    PreampGroup->setTitle(padded(langText(52, "Preamp Power")));
    PolarityGroup->setTitle(padded(langText(53, "Polarity")));
    FineGainGroup->setTitle(padded(langText(40, "Fine Gain")));
    OffsetGroup->setTitle(padded(langText(41, "Offset")));
    LatentGroup->setTitle(padded(langText(215, "Latent")));
    PeakGroup->setTitle(padded(langText(176, "Peak")));
    ActualHVGroup->setTitle(padded(lang2Text(70, "Actual HV")));
    LimitGroup->setTitle(padded(lang2Text(74, "Detectorlimit")));
    RegisterGroup->setTitle(padded(lang2Text(75, "ZEMX Registerset")));
    TransferGroup->setTitle(padded(lang2Text(94, "Spectrum transfer")));
    PowerDownGroup->setTitle(padded(lang2Text(98, "Automatic power down")));
    SerialNumberGroup->setTitle(padded(lang2Text(39, "Serial number")));
    CoincGroup->setTitle(padded(lang2Text(48, "Trigger polarity")));
    ShapingGroups[0]->setTitle(lang2Text(30, "Shaping time"));
    ShapingGroups[1]->setTitle(lang2Text(31, "Flat top"));
    ShapingGroups[2]->setTitle(lang2Text(32, "Baseline"));
    ShapingGroups[3]->setTitle(lang2Text(33, "Pulser"));
    PZInternalGroup->setTitle(lang2Text(22, "PZ internal (PZ1)"));
    PZExternalGroup->setTitle(lang2Text(23, "PZ external (PZ2)"));
    CompGroup->setTitle(lang2Text(24, "Compensation (PZ3)"));
    PZAutoGroup->setTitle(" PZ " + lang2Text(71, "Estimation") + " ");
    StabGroup->setTitle("       " + langText(39, "Stabilisation") + " ");
    ShutdownGroup->setTitle("      " + lang2Text(89, "HV Shutdown") + " ");
    StartStopGroup->setTitle(" " + lang2Text(142, "External start") + "/" +
                             lang2Text(143, "External stop") + " ");

    ExitButton->setText(langText(7, "&Exit"));
    ClearButton->setText(langText(62, "&Clear Spectrum"));
    SetHVButton->setText(noAmpersand(langText(46, "Set")));
    AutoButton->setText(langText(47, "&Auto"));
    SetStabButton->setText(langText(46, "&Set"));
    stabLabels[0]->setText(langText(42, "Left Margin"));
    stabLabels[1]->setText(langText(43, "Right Margin"));
    stabLabels[2]->setText(langText(44, "Centroid"));
    stabLabels[3]->setText(langText(45, "Gros"));
    for (LedSwitch *s : {PZOn[0], PZOn[1], PulserSwitch})
        s->setText(langText(119, "On"));
    ExternalStart->setText(langText(223, "Run"));
    ExternalStop->setText(langText(221, "Stop"));
    MinimumTimeLabel->setText(lang2Text(146, "Minimal update time") + " [s]");
    const QString registerTexts[7] = {noAmpersand(langText(106, "Load")),
                                      noAmpersand(langText(108, "Save")),
                                      lang2Text(86, "Reset"),
                                      lang2Text(84, "Load all"),
                                      lang2Text(85, "Save all"),
                                      lang2Text(87, "Load from file"),
                                      lang2Text(88, "Save to file")};
    for (int i = 0; i < 7; ++i)
        registerLabels[i]->setText(registerTexts[i]);
    TransferLabel->setText(lang2Text(93, "Automatic"));
    CurrentMeter->setCaption(lang2Text(79, "Current"));
    ActualHVMeter->setCaption(lang2Text(80, "HV"));
}

// -------------------------------------------------------------------------------------------------
// Initialisation and page layout.

void TSetup::setTitle()
{
    setWindowTitle(shell::langText(63, "Hardware Setup") + " " + shell::langText(48, "Port") +
                   ": " + QString::number(SetupPort) + "(" + QString::fromStdString(ModelName) +
                   ")");
}

// A language switch while the setup is open gives it the new texts.
void TSetup::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange) {
        const QString network = PageControl->tabText(PageNetwork); // the model's name
        setCaptions();
        PageControl->setTabText(PageNetwork, network);
        setTitle();
    }
    QWidget::changeEvent(event);
}

void TSetup::InitializeSetup()
{
    trace("Initialize");
    SetupPort = GetActualPort();
    SetupWindow = GetActualWindow();
    SetupSpectrum = static_cast<int>(GetSpectrumNumber(SetupPort, 0));
    SetupCardType = GetCardType(SetupPort, 0);
    SetupCardFlavor = GetCardFlavor(SetupPort, 0);
    SetupHVType = GetHVType(SetupPort, 0);
    DiscriminatorMaximum = GetSpectrumLength(SetupPort, 0);
    GainTableMessageShown = false;

    ApplyCardPages();

    setTitle();

    AcquisitionMode = GetAcquisitionMode(SetupPort, 0);
    if (AcquisitionMode == 13 || cardHas(cards::Stabiliser)) {
        enableStabilisationGroup(true);
        EnableFineGain(true);
        ShowFineGainAndEye();
        ReadStabilisation();
        applyStabilisationCheck(false);
    } else {
        EnableFineGain(false);
        clearStabFields();
        {
            const QSignalBlocker block(StabilisationCheck);
            StabilisationCheck->setChecked(false);
        }
        enableStabilisationGroup(false);
        applyStabilisationCheck(false);
    }
}

void TSetup::ApplyCardPages()
{
    trace(std::string("Cardtype=") + SetupCardType);
    StabEditable = false;
    HVMaximum = static_cast<int>(GetHVModuleLimit(SetupPort, 0));
    // Four decimals unless the card's row says otherwise.
    FineGainEdit->setDecimals(CardLayout{}.fineGainDecimals);

    const CardLayout c =
        cardLayout(SetupCardType, SetupCardFlavor, SetupHVType, GetAcquisitionMode(SetupPort, 0));
    if (!c.known)
        return; // a letter without a row leaves everything as it was
    layout = c;
    ModelName = c.modelName;
    FineGainEdit->setDecimals(c.fineGainDecimals);
    layingOut = true;
    for (int i = 0; i < kSetupPages; ++i)
        PageControl->setTabVisible(i, c.pages[i]);
    layingOut = false;
    PageControl->setTabEnabled(PageCOM, c.comPageEnabled);
    PageControl->setTabText(PageNetwork, c.networkPageNamedByModel
                                             ? QString::fromStdString(ModelName)
                                             : QString("Pantrix"));

    // A card whose instrument needs defaults before its values mean anything.
    if (cardHas(cards::DefaultLevels) && GetULD(SetupPort, 0) == 0 && GetLLD(SetupPort, 0) == 0 &&
        GetConversionGain(SetupPort, 0) == 0 && GetNoiseLevel(SetupPort, 0) == 0) {
        SetULD(SetupPort, 0, 255);
        SetLLD(SetupPort, 0, 1);
        SetNoiseLevel(SetupPort, 0, 50);
    }

    setGroup(
        c.discriminators, [this] { enableValueBox(ValueBox::ULD); },
        [this] { disableValueBox(ValueBox::ULD); });
    setGroup(
        c.discriminators, [this] { enableValueBox(ValueBox::LLD); },
        [this] { disableValueBox(ValueBox::LLD); });
    setGroup(
        c.conversionGain, [this] { enableValueBox(ValueBox::ConversionGain); },
        [this] { disableValueBox(ValueBox::ConversionGain); });
    setGroup(
        c.noise, [this] { enableValueBox(ValueBox::Noise); },
        [this] { disableValueBox(ValueBox::Noise); });
    setGroup(
        c.preamp,
        [this] {
            PreampGroup->setEnabled(true);
            showPreampPower();
        },
        [this] {
            PreampGroup->setEnabled(false);
            PreampSwitch->setLit(false);
        });
    setGroup(
        c.polarity, [this] { EnablePolarity(true); }, [this] { EnablePolarity(false); });
    setGroup(
        c.coarseGain, [this] { EnableCoarseGain(); }, [this] { DisableCoarseGain(); });

    if (c.hv) {
        if (c.hvFixedMaximum >= 0)
            HVMaximum = c.hvFixedMaximum;
        EnableHV(HVMaximum);
        if (HVMaximum == 0 && c.hvDefault > 0)
            HVMaximum = c.hvDefault;
    } else {
        DisableHV();
        if (c.hvFixedMaximum == 0)
            HVMaximum = 0;
    }

    enableSerialLink(c.serialLink);
    EnableCompensation(c.poleZeroAuto);
    PZAutoGroup->setEnabled(c.poleZeroAuto);
    PZAutoSwitch->setEnabled(c.poleZeroAuto);
    EnablePZInternal(c.pzInternal);
    EnablePZExternal(c.pzExternal);
    setGroup(
        c.shaping, [this] { EnableShaping(true); }, [this] { EnableShaping(false); });
    EnableCoincidence(c.coincidence);
    enableRegisterSets(c.registerSets, c.registerSetsReadOnly);
    enableHVShutdown(c.hvShutdown);
    enableSpectrumTransfer(c.spectrumTransfer);
    if (c.battery == Group::On)
        enableBattery(true, false);
    else if (c.battery == Group::Off)
        enableBattery(false, false);
    else if (c.powerDownTimeOnly)
        enableBattery(true, true);
    if (c.stabEditable)
        StabEditable = true;
    showSerialNumber(c.serialNumber);
    enableNetwork(c.externalStartStop, c.dwellExternal);
}

void TSetup::pageChanged(int index)
{
    // Hiding the current page while the pages are laid out moves to another
    // one; that is no change of the operator's.
    if (layingOut)
        return;
    ApplyCardPages();
    if (index == PageGain)
        focusClear();
}

// -------------------------------------------------------------------------------------------------
// Value boxes.

void TSetup::buildULDPage()
{
    auto *grid = new QGridLayout(pages[PageULD]);
    static const char *const names[4] = {"ULDVal", "LLDVal", "ConGainVal", "NoiseVal"};
    for (int i = 0; i < 4; ++i) {
        ValueBoxUi &b = valueBoxes[i];
        b.box = new QGroupBox(pages[PageULD]);
        auto *row = new QHBoxLayout(b.box);
        b.edit = intEdit(b.box, names[i]);
        b.down = new RepeatButton(Qt::DownArrow, 50, b.box);
        b.up = new RepeatButton(Qt::UpArrow, 50, b.box);
        row->addWidget(b.down);
        row->addWidget(b.edit);
        row->addWidget(b.up);
        grid->addWidget(b.box, i / 2, i % 2);
        const auto which = static_cast<ValueBox>(i);
        connect(b.up, &RepeatButton::step, this, [&b] { b.edit->stepBy(1); });
        connect(b.down, &RepeatButton::step, this, [&b] { b.edit->stepBy(-1); });
        connect(b.up, &RepeatButton::finished, this, [this, which] { writeValueBox(which); });
        connect(b.down, &RepeatButton::finished, this, [this, which] { writeValueBox(which); });
    }
}

void TSetup::disableValueBox(ValueBox which)
{
    ValueBoxUi &b = valueBoxes[static_cast<int>(which)];
    b.box->setEnabled(false);
    b.edit->setValue(0);
    b.value = 0;
}

void TSetup::enableValueBox(ValueBox which)
{
    ValueBoxUi &b = valueBoxes[static_cast<int>(which)];
    const ValueBoxAccess a = valueBoxAccess(which, SetupCardType);
    b.box->setEnabled(true);
    b.edit->setRange(0, a.lengthMaximum ? DiscriminatorMaximum : 255);
    int64_t v = 0;
    switch (which) {
    case ValueBox::ULD:
        v = a.digitalRead ? GetZEMXULD(SetupPort, 0) : GetULD(SetupPort, 0);
        break;
    case ValueBox::LLD:
        v = a.digitalRead ? GetZEMXLLD(SetupPort, 0) : GetLLD(SetupPort, 0);
        break;
    case ValueBox::ConversionGain:
        v = a.digitalRead ? GetZEMXConversionGain(SetupPort, 0) : GetConversionGain(SetupPort, 0);
        break;
    case ValueBox::Noise:
        v = a.digitalRead ? GetZEMXNoiseLevel(SetupPort, 0) : GetNoiseLevel(SetupPort, 0);
        break;
    }
    b.value = static_cast<int>(v);
    b.edit->setValue(b.value);
}

void TSetup::writeValueBox(ValueBox which)
{
    ValueBoxUi &b = valueBoxes[static_cast<int>(which)];
    b.edit->interpretText();
    const int v = b.edit->value();
    b.value = v;
    const bool digital = valueBoxAccess(which, SetupCardType).digitalWrite;
    const char *format = "";
    switch (which) {
    case ValueBox::ULD:
        digital ? SetZEMXULD(SetupPort, 0, v) : SetULD(SetupPort, 0, v);
        format = "Port %d ULD %d";
        break;
    case ValueBox::LLD:
        digital ? SetZEMXLLD(SetupPort, 0, v) : SetLLD(SetupPort, 0, v);
        format = "Port %d LLD %d";
        break;
    case ValueBox::ConversionGain:
        digital ? SetZEMXConversionGain(SetupPort, 0, v) : SetConversionGain(SetupPort, 0, v);
        format = "Port %d ConGain %d";
        break;
    case ValueBox::Noise:
        digital ? SetZEMXNoiseLevel(SetupPort, 0, v) : SetNoiseLevel(SetupPort, 0, v);
        format = "Port %d Noise %d";
        break;
    }
    log(fmt(format, SetupPort, v).toStdString());
}

// -------------------------------------------------------------------------------------------------
// HV page.

void TSetup::buildHVPage()
{
    QWidget *p = pages[PageHV];
    auto *grid = new QGridLayout(p);
    HVGroup = new QGroupBox(p);
    auto *hv = new QGridLayout(HVGroup);
    HVSet = new ui::Potentiometer(HVGroup);
    HVSet->setObjectName("HVSet");
    // As large as its scale labels need on this screen, at least 130 x 130.
    HVSet->setBaseSize(130, 130);
    HVSet->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    HVVal = intEdit(HVGroup, "HVVal", " V");
    HVDown = new RepeatButton(Qt::DownArrow, 333, HVGroup);
    HVUp = new RepeatButton(Qt::UpArrow, 333, HVGroup);
    HVDown->setObjectName("HVDown");
    HVUp->setObjectName("HVUp");
    SetHVButton = new LedSwitch(QString(), HVGroup);
    SetHVButton->setObjectName("SetHVButton");
    SetHVButton->setLedColor(QColor(255, 0, 0));
    hv->addWidget(HVSet, 0, 0, 1, 3, Qt::AlignCenter);
    hv->addWidget(HVDown, 1, 0);
    hv->addWidget(HVVal, 1, 1);
    hv->addWidget(HVUp, 1, 2);
    hv->addWidget(SetHVButton, 2, 0, 1, 3);
    grid->addWidget(HVGroup, 0, 0, 3, 1);

    ActualHVGroup = new QGroupBox(p);
    auto *actual = new QVBoxLayout(ActualHVGroup);
    ActualHVVal = new QLineEdit(ActualHVGroup);
    ActualHVVal->setObjectName("ActualHVVal");
    ActualHVVal->setReadOnly(true);
    ActualHVVal->setAlignment(Qt::AlignCenter);
    ActualHVVal->setFocusPolicy(Qt::NoFocus);
    QPalette red = ActualHVVal->palette();
    red.setColor(QPalette::Text, Qt::red);
    ActualHVVal->setPalette(red);
    actual->addWidget(ActualHVVal);
    grid->addWidget(ActualHVGroup, 0, 1);

    LimitGroup = new QGroupBox(p);
    auto *limit = new QVBoxLayout(LimitGroup);
    HVLimitVal = new QLineEdit(LimitGroup);
    HVLimitVal->setObjectName("HVLimitVal");
    HVLimitVal->setAlignment(Qt::AlignCenter);
    HVLimitVal->setValidator(new QIntValidator(0, 99999, HVLimitVal));
    limit->addWidget(HVLimitVal);
    grid->addWidget(LimitGroup, 1, 1);

    PreampGroup = new QGroupBox(p);
    auto *preamp = new QVBoxLayout(PreampGroup);
    PreampSwitch = new LedSwitch(shell::langText(119, "On"), PreampGroup);
    PreampSwitch->setObjectName("PreampSwitch");
    preamp->addWidget(PreampSwitch);
    grid->addWidget(PreampGroup, 2, 1);

    ShutdownGroup = new QGroupBox(p);
    auto *shutdown = new QHBoxLayout(ShutdownGroup);
    ShutdownCheck = new QCheckBox(ShutdownGroup);
    ShutdownCheck->setObjectName("ShutdownCheck");
    ShutdownPolarity = new LedSwitch("pos", ShutdownGroup);
    ShutdownPolarity->setObjectName("ShutdownPolarity");
    ShutdownStatus = new LedSwitch(QString(), ShutdownGroup);
    ShutdownStatus->setObjectName("ShutdownStatus");
    ShutdownStatus->setFocusPolicy(Qt::NoFocus);
    shutdown->addWidget(ShutdownCheck);
    shutdown->addWidget(ShutdownPolarity);
    shutdown->addWidget(ShutdownStatus);
    grid->addWidget(ShutdownGroup, 3, 0, 1, 2);

    connect(HVSet, &ui::Potentiometer::valueChanging, this, [this] { hvDialMoved(); });
    connect(HVSet, &ui::Potentiometer::valueChanged, this, [this] { hvDialReleased(); });
    connect(HVVal, &QSpinBox::textChanged, this, [this] {
        if (HVVal->hasFocus())
            SetHVButton->setEnabled(true);
    });
    connect(HVUp, &RepeatButton::step, this, [this] { hvStep(1); });
    connect(HVDown, &RepeatButton::step, this, [this] { hvStep(-1); });
    connect(SetHVButton, &LedSwitch::clicked, this, [this] { SetHVButtonClick(); });
    connect(PreampSwitch, &LedSwitch::clicked, this, [this] { preampPowerClick(); });
    connect(ShutdownCheck, &QCheckBox::clicked, this, [this] { hvShutdownClick(); });
    connect(ShutdownPolarity, &LedSwitch::clicked, this, [this] { hvShutdownPolarityClick(); });
}

void TSetup::EnableHV(int maximum)
{
    setDialColours(HVSet, true);
    HVSet->setEnabled(true);
    HVSet->setRange(maximum / 1000.0, 0);
    // The edit takes any value the operator types; Set refuses one above the
    // limit instead of the edit cutting it to another number.
    HVVal->setRange(0, kTypedHvMax);
    const int64_t hv = GetHV(SetupPort, 0);
    {
        const QSignalBlocker block(HVSet);
        HVSet->setValue(static_cast<double>(hv) / 1000.0);
    }
    HVVal->setValue(static_cast<int>(hv));
    ActualHVVal->setText(QString("%1 V").arg(hv));
    HVVal->setEnabled(true);
    HVUp->setEnabled(true);
    HVDown->setEnabled(true);
    LimitGroup->setEnabled(true);
    const int64_t limit = GetHVLimit(SetupPort, 0);
    DetectorLimit = limit == 0 ? maximum : static_cast<int>(std::min<int64_t>(limit, maximum));
    HVLimitVal->setText(QString("%1 V").arg(DetectorLimit));
    ActualHVMeter->setMaxValue(std::max(1, maximum));
    ActualHVMeter->setMinValue(0);
    ActualHVMeter->setMediumAlarm(0.96 * maximum);
    SetHVButton->setEnabled(false);
    ActualHVGroup->setEnabled(true);
    ActualHVVal->setEnabled(true);
    CurrentMeter->setMinValue(0);
    if (SetupHVType != 0) {
        CurrentMeter->setEnabled(true);
        CurrentMeter->setMaxValue(SetupHVType == 1 ? 15 : 10);
        CurrentMeter->setMediumAlarm(SetupHVType == 1 ? 11 : 8);
        CurrentMeter->setTitle(SetupHVType == 1 ? QString::fromUtf8("µA") : QString("mA"));
    } else {
        CurrentMeter->setEnabled(false);
    }
    ActualHVMeter->setEnabled(true);
}

void TSetup::DisableHV()
{
    setDialColours(HVSet, false);
    {
        const QSignalBlocker block(HVSet);
        HVSet->setRange(1, 0);
        HVSet->setValue(0);
    }
    HVSet->setEnabled(false);
    HVVal->setValue(0);
    HVVal->setEnabled(false);
    ActualHVVal->setText(QString());
    ActualHVVal->setEnabled(false);
    HVUp->setEnabled(false);
    HVDown->setEnabled(false);
    HVLimitVal->setText(QString());
    LimitGroup->setEnabled(false);
    DetectorLimit = 0;
    SetHVButton->setEnabled(false);
    CurrentMeter->setValue(0);
    ActualHVMeter->setValue(0);
    CurrentMeter->setEnabled(false);
    ActualHVMeter->setEnabled(false);
}

void TSetup::hvDialMoved()
{
    const QSignalBlocker block(HVVal);
    HVVal->setValue(static_cast<int>(base::roundHalfEven(HVSet->value() * 1000)));
}

void TSetup::hvDialReleased()
{
    hvDialMoved();
    SetHVButton->setEnabled(true);
}

void TSetup::hvStep(int direction)
{
    const double step = HVMaximum / 255.0 / 1000.0;
    double v = HVSet->value() + direction * step;
    v = direction > 0 ? std::min(v, HVMaximum / 1000.0) : std::max(v, 0.0);
    {
        const QSignalBlocker block(HVSet);
        HVSet->setValue(v);
    }
    hvDialReleased();
}

// A value above the detector's limit (or the module's, without one) is
// refused with the limit named: nothing is written, and neither the edit nor
// the dial turns what was typed into another value.
bool TSetup::refuseHvAboveLimit(int volts)
{
    const int limit = DetectorLimit != 0 ? DetectorLimit : HVMaximum;
    if (limit <= 0 || volts <= limit)
        return false;
    QString text = shell::lang2Text(200, "Port %s: %s V is above the detector limit of %s V. "
                                         "The high voltage was not changed.");
    for (const int v : {SetupPort, volts, limit})
        if (const int at = text.indexOf("%s"); at >= 0)
            text.replace(at, 2, QString::number(v));
    message(shell::lang2Text(9, "Warning"), text, platform::MB_OK | platform::MB_ICONWARNING);
    return true;
}

void TSetup::SetHVButtonClick()
{
    HVVal->interpretText();
    const int endValue = HVVal->value();
    if (refuseHvAboveLimit(endValue))
        return;
    if (cardHas(cards::HvSetDirectly)) {
        SetHV(SetupPort, 0, endValue);
        focusClear();
        return;
    }
    if (HVRampThread) {
        HVRampThread->abort();
        SetHVButton->setText(shell::noAmpersand(shell::langText(46, "Set")));
        SetHVButton->setEnabled(false);
        SetHVButton->setLit(false);
        return;
    }
    startRamp(endValue);
}

void TSetup::enableRampSensitive(bool on)
{
    if (!cardHas(cards::RampLocksHvSwitches))
        return;
    ShutdownGroup->setEnabled(on && layout.hvShutdown);
    ShutdownPolarity->setEnabled(on && ShutdownCheck->isChecked());
    PreampSwitch->setEnabled(on);
}

void TSetup::startRamp(int endValue)
{
    bool ok = false;
    const int current = QString(ActualHVVal->text()).remove(" V").trimmed().toInt(&ok);
    auto *thread = new THVThread(
        SetupPort, ok ? current : 0, endValue, rampPeriodMs,
        [this](int port, int value, bool first) { return RampStep(port, value, first); }, this);
    HVRampThread = thread;
    if (endValue < HVSet->value() * 1000) {
        const QSignalBlocker block(HVSet);
        HVSet->setValue(endValue / 1000.0);
    }
    if (HVVal->value() > endValue)
        HVVal->setValue(endValue);
    HVSet->setCursor(Qt::WaitCursor);
    setCursor(Qt::WaitCursor);
    SetHVButton->setText(shell::langText(221, "Stop"));
    SetHVButton->setLit(true);
    SetHVButton->setEnabled(true);
    enableRampSensitive(false);
    connect(thread, &QThread::finished, this, [this] { HVThreadTerminated(); });
    thread->start();
    ExitButton->setEnabled(false);
    SetupCanClose = false;
    PageControl->tabBar()->setEnabled(false);
    focusClear();
}

bool TSetup::RampStep(int port, int value, bool firstStep)
{
    SetHV(port, 0, value);
    ActualHVVal->setText(QString("%1 V").arg(value));
    if (firstStep && GetHV(port, 0) == 0)
        return false;
    return true;
}

void TSetup::HVThreadTerminated()
{
    THVThread *done = HVRampThread;
    HVRampThread = nullptr;
    if (done) {
        done->wait();
        done->deleteLater();
    }
    const int64_t hv = GetHV(SetupPort, 0);
    {
        const QSignalBlocker block(HVSet);
        HVSet->setValue(static_cast<double>(hv) / 1000.0);
    }
    HVVal->setValue(static_cast<int>(hv));
    ActualHVVal->setText(QString("%1 V").arg(hv));
    HVSet->unsetCursor();
    unsetCursor();
    SetHVButton->setText(shell::noAmpersand(shell::langText(46, "Set")));
    SetHVButton->setEnabled(false);
    SetHVButton->setLit(false);
    ExitButton->setEnabled(true);
    SetupCanClose = true;
    PageControl->tabBar()->setEnabled(true);
    enableRampSensitive(true);
    if (cardHas(cards::UldAfterRamp))
        SetZEMXULD(SetupPort, 0, valueBoxes[0].edit->value());
    log(fmt("Port %d HV %d V", SetupPort,
            static_cast<int>(base::roundHalfEven(HVSet->value() * 1000)))
            .toStdString());
}

void TSetup::setHVLimitFromEdit()
{
    const int entered = QString(HVLimitVal->text()).remove("V").trimmed().toInt();
    DetectorLimit = std::min(HVMaximum, entered);
    SetHVLimit(SetupPort, 0, DetectorLimit);
    HVLimitVal->setText(QString("%1 V").arg(DetectorLimit));
}

void TSetup::showPreampPower() { PreampSwitch->setLit(GetPreampPower(SetupPort, 0) == 1); }

void TSetup::preampPowerClick()
{
    const bool wasOn = PreampSwitch->isLit();
    PreampPower(SetupPort, 0, wasOn ? 0 : 1);
    log(wasOn ? "PreampPower off" : "PreampPower on");
    waitForCard(2.5);
    showPreampPower();
    const int64_t hv = GetHV(SetupPort, 0);
    ActualHVVal->setText(QString("%1 V").arg(hv));
}

void TSetup::enableHVShutdown(bool on)
{
    ShutdownGroup->setEnabled(on);
    if (on) {
        ShutdownCheck->setEnabled(true);
        ShutdownPolarity->setEnabled(true);
        ShowHVShutdown();
    } else {
        ShutdownStatus->setVisible(false);
    }
}

void TSetup::ShowHVShutdown()
{
    const QSignalBlocker block(ShutdownCheck);
    if (GetHVShutdown(SetupPort, 0) != 0) {
        ShutdownCheck->setChecked(true);
        ShutdownPolarity->setEnabled(true);
        ShutdownStatus->setEnabled(true);
        ShutdownStatus->setVisible(true);
        ShutdownStatus->setLit(true);
        refreshHVShutdownStatus();
        const bool negative = GetHVShutdownPolarity(SetupPort, 0) < 0;
        ShutdownPolarity->setText(negative ? shell::langText(55, "neg")
                                           : shell::langText(54, "pos"));
        ShutdownPolarity->setLedColor(negative ? QColor(255, 0, 0) : kLime);
        ShutdownPolarity->setLit(true);
    } else {
        ShutdownCheck->setChecked(false);
        ShutdownStatus->setLit(false);
        ShutdownStatus->setEnabled(false);
        ShutdownStatus->setVisible(false);
        ShutdownPolarity->setEnabled(false);
        ShutdownPolarity->setLit(false);
        ShutdownPolarity->setLedColor(kLime);
        ShutdownPolarity->setText(shell::langText(54, "pos"));
    }
}

void TSetup::refreshHVShutdownStatus()
{
    if (GetHVShutdownStatus(SetupPort, 0) != 0) {
        ShutdownStatus->setLedColor(QColor(255, 0, 0));
        ShutdownStatus->setText(shell::lang2Text(90, "warm"));
        if (HVSet->value() > 0)
            ActualHVVal->setText(QString("%1 V").arg(GetHV(SetupPort, 0)));
    } else {
        ShutdownStatus->setLedColor(QColor(0, 0, 255));
        ShutdownStatus->setText(shell::lang2Text(91, "cold"));
    }
}

void TSetup::hvShutdownClick()
{
    SetHVShutdown(SetupPort, 0, ShutdownCheck->isChecked() ? 1 : 0);
    waitForCard(2.5);
    ShowHVShutdown();
}

void TSetup::hvShutdownPolarityClick()
{
    const bool lime = ShutdownPolarity->ledColor() == kLime;
    SetHVShutdownPolarity(SetupPort, 0, lime ? -1 : 1);
    waitForCard(2.5);
    ShowHVShutdown();
}

// -------------------------------------------------------------------------------------------------
// COM page.

void TSetup::buildCOMPage()
{
    QWidget *p = pages[PageCOM];
    auto *grid = new QGridLayout(p);
    SerialGroup = new QGroupBox("COM", p);
    auto *serial = new QHBoxLayout(SerialGroup);
    ComSelector = new QComboBox(SerialGroup);
    ComSelector->setObjectName("ComSelector");
    ComSelector->addItem("Auto", 0);
    for (int i = 1; i <= 9; ++i)
        ComSelector->addItem(QString::number(i), i);
    BaudSelector = new QComboBox(SerialGroup);
    BaudSelector->setObjectName("BaudSelector");
    BaudSelector->addItem("Auto", 0);
    for (int b : {1200, 2400, 4800, 9600, 14400, 19200, 38400, 57600, 115200})
        BaudSelector->addItem(QString::number(b), b);
    serial->addWidget(ComSelector);
    serial->addWidget(BaudSelector);
    grid->addWidget(SerialGroup, 0, 0);

    RegisterGroup = new QGroupBox(p);
    auto *regs = new QGridLayout(RegisterGroup);
    for (int i = 0; i < 7; ++i) {
        registerButtons[i] = new ui::ColorSpeedButton(RegisterGroup);
        registerButtons[i]->setObjectName(QString("RegisterButton%1").arg(i));
        registerButtons[i]->setFixedSize(30, 17);
        registerButtons[i]->setBgColor(kGreen);
        registerLabels[i] = new QLabel(RegisterGroup);
        regs->addWidget(registerButtons[i], i, 0);
        regs->addWidget(registerLabels[i], i, 1);
        connect(registerButtons[i], &ui::ColorSpeedButton::clicked, this,
                [this, i] { registerSetOperation(i); });
    }
    grid->addWidget(RegisterGroup, 0, 1, 3, 1);

    TransferGroup = new QGroupBox(p);
    auto *transfer = new QHBoxLayout(TransferGroup);
    TransferButton = new ui::ColorSpeedButton(TransferGroup);
    TransferButton->setObjectName("TransferButton");
    TransferButton->setFixedSize(30, 17);
    TransferLabel = new QLabel(TransferGroup);
    transfer->addWidget(TransferButton);
    transfer->addWidget(TransferLabel);
    grid->addWidget(TransferGroup, 1, 0);
    connect(TransferButton, &ui::ColorSpeedButton::clicked, this,
            [this] { spectrumTransferClick(); });

    SerialNumberGroup = new QGroupBox(p);
    auto *sn = new QHBoxLayout(SerialNumberGroup);
    SerialNumberText = new QLabel(SerialNumberGroup);
    SerialNumberText->setObjectName("SerialNumberText");
    sn->addWidget(SerialNumberText);
    grid->addWidget(SerialNumberGroup, 2, 0);

    const auto changed = [this] {
        if (ComSelector->signalsBlocked())
            return;
        serialLinkChanged();
    };
    connect(ComSelector, &QComboBox::activated, this, changed);
    connect(BaudSelector, &QComboBox::activated, this, changed);
}

void TSetup::enableSerialLink(bool on)
{
    SerialGroup->setEnabled(true);
    ComSelector->setEnabled(!on ? false : true);
    BaudSelector->setEnabled(on);
    if (!on)
        return;
    int32_t com = 0, baud = 0;
    GetCOMPortParameter(SetupPort, 0, &com, &baud);
    const QSignalBlocker a(ComSelector), b(BaudSelector);
    const int ci = ComSelector->findData(std::abs(com));
    ComSelector->setCurrentIndex(ci >= 0 ? ci : 0);
    QPalette pal = ComSelector->palette();
    pal.setColor(QPalette::ButtonText, com > 0 ? Qt::black : Qt::red);
    pal.setColor(QPalette::Text, com > 0 ? Qt::black : Qt::red);
    ComSelector->setPalette(pal);
    const int bi = BaudSelector->findData(baud);
    BaudSelector->setCurrentIndex(bi >= 0 ? bi : 0);
}

void TSetup::serialLinkChanged()
{
    SerialLinkTimer.start();
    QApplication::setOverrideCursor(Qt::WaitCursor);
}

void TSetup::serialLinkTimerFired()
{
    SerialLinkTimer.stop();
    SetCOMPortParameter(SetupPort, 0, ComSelector->currentData().toInt(),
                        BaudSelector->currentData().toInt());
    ApplyCardPages();
    QApplication::restoreOverrideCursor();
}

void TSetup::enableRegisterSets(bool on, bool readOnly)
{
    RegisterGroup->setEnabled(on);
    for (int i = 0; i < 7; ++i) {
        const bool basic = i < 3; // read, save, reset
        registerButtons[i]->setEnabled(on && (basic || !readOnly));
        registerLabels[i]->setEnabled(on && (basic || !readOnly));
    }
}

// Reading a stored register set gives the card its stored spectrum length
// and sets the spectrum up anew, which erases its counts (of every card of
// the kind for "load all"; the ROIs stay): when there are counts to lose, the
// operator is asked first, as before a change of length. True to go on.
bool TSetup::askBeforeReadingRegisterSets(bool all)
{
    bool holds = false;
    if (all) {
        for (int p = 1; p <= GetNumberOfLocalPorts() && !holds; ++p)
            holds = GetCardType(p, 0) == SetupCardType && shell::holdsCounts(p);
    } else {
        holds = shell::holdsCounts(SetupSpectrum);
    }
    return !holds || askToErase(all);
}

// "Clear actual spectrum?" (or "Clear all spectra?"): true on OK.
bool TSetup::askToErase(bool all)
{
    return message(shell::lang2Text(9, "Warning"),
                   shell::lang2Text(all ? 138 : 7, all ? "Clear all spectra" : "Clear actual spectrum") +
                       "?",
                   platform::MB_OKCANCEL | platform::MB_ICONQUESTION) == platform::IDOK;
}

// Read, save, reset, load all, save all, load from file, save to file.
void TSetup::registerSetOperation(int which)
{
    ui::ColorSpeedButton *b = registerButtons[which];
    b->setBgColor(kLime);
    switch (which) {
    case 0:
        if (!askBeforeReadingRegisterSets(false))
            break;
        LoadZEMXRegisterSet(SetupPort, SetupSpectrum, 0);
        waitSeconds(1);
        break;
    case 1:
        if (message(shell::lang2Text(9, "Warning"), shell::lang2Text(52, "Overwrite old values?"),
                    platform::MB_OKCANCEL | platform::MB_ICONERROR) == platform::IDOK) {
            SaveZEMXRegisterSet(SetupPort, SetupSpectrum, 0);
            waitSeconds(1);
        }
        break;
    case 2:
        ResetZEMXRegisterSet(SetupPort, SetupSpectrum);
        waitSeconds(1);
        break;
    case 3:
        if (!askBeforeReadingRegisterSets(true))
            break;
        LoadZEMXRegisterSet(SetupPort, SetupSpectrum, 1);
        waitSeconds(1);
        break;
    case 4:
        SaveZEMXRegisterSet(SetupPort, SetupSpectrum, 1);
        waitSeconds(1);
        break;
    case 5:
        ZEMXLoadFromFileCheckClick();
        break;
    case 6:
        ZEMXSaveToFileCheckClick();
        break;
    }
    b->setBgColor(kGreen);
    ApplyCardPages();
}

namespace {

using SaveLoadEntry = void (*)(const char *, int32_t, int32_t);

// The card setup library's entry, loaded once by name.
SaveLoadEntry cardSetupEntry()
{
    static const std::unique_ptr<platform::Module> library = platform::Module::load("zemxbox32");
    return library ? library->function<SaveLoadEntry>("winQUMA_SaveLoadFile") : nullptr;
}

std::string setupDirectory()
{
    if (shell::FormHost *main = shell::formHost())
        return main->setupDirectory();
    char dir[256] = {};
    GetSETUPDirectory(dir);
    return dir;
}

int actualPort()
{
    if (shell::FormHost *main = shell::formHost())
        return main->actualPort();
    return GetActualPort();
}

} // namespace

void TSetup::ZEMXLoadFromFileCheckClick()
{
    if (ZemxChooserOpen)
        return;
    ZemxChooserOpen = true;
    TZEMXSetupForm chooser(true, setupDirectory(), actualPort(), parentWidget());
    const int result = chooser.exec();
    const std::string file = chooser.chosenFile();
    if (result == QDialog::Accepted && !file.empty()) {
        const SaveLoadEntry entry = cardHas(cards::PelkaroRegisterFiles) ? PelkaroSaveLoadEntry : cardSetupEntry();
        // Without the library's entry there is nothing that could load the file.
        if (entry)
            entry(file.c_str(), SetupPort, 0);
    }
    ZemxChooserOpen = false;
}

void TSetup::ZEMXSaveToFileCheckClick()
{
    if (ZemxChooserOpen)
        return;
    ZemxChooserOpen = true;
    TZEMXSetupForm chooser(false, setupDirectory(), actualPort(), parentWidget());
    const int result = chooser.exec();
    const std::string file = chooser.chosenFile();
    if (result == QDialog::Accepted && !file.empty())
        if (const SaveLoadEntry entry = cardSetupEntry())
            entry(file.c_str(), SetupPort, 1);
    ZemxChooserOpen = false;
}

void TSetup::enableSpectrumTransfer(bool on)
{
    TransferGroup->setEnabled(on);
    TransferButton->setEnabled(on);
    if (on)
        TransferButton->setBgColor(GetAutoTransfer(SetupPort, 0) != 0 ? kLime : kGreen);
    else
        TransferButton->setBgColor(kGrey);
}

void TSetup::spectrumTransferClick()
{
    const bool wasGreen = TransferButton->bgColor() == kGreen;
    SetAutoTransfer(SetupPort, 0, wasGreen ? 1 : 0);
    ApplyCardPages();
}

void TSetup::showSerialNumber(bool on)
{
    SerialNumberGroup->setVisible(on);
    if (!on)
        return;
    char text[256] = {};
    GetSerialNumber(SetupPort, 0, text);
    text[255] = 0;
    SerialNumberText->setText(base::fromCp1252(text));
}

// -------------------------------------------------------------------------------------------------
// Clear Spectrum, Enter, the poll and the window message.

bool TSetup::eventFilter(QObject *watched, QEvent *event)
{
    // Entering and leaving an edit; a change of the active window is neither.
    if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut) {
        const auto reason = static_cast<QFocusEvent *>(event)->reason();
        if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason) {
            const bool in = event->type() == QEvent::FocusIn;
            if (watched == FineGainEdit || watched == OffsetEdit)
                GainEditing = in;
            for (QLineEdit *e : {LeftEdit, RightEdit, CentroidEdit, MinimumTimeEdit})
                if (watched == e)
                    markEntered(e, in);
        }
    }
    if (watched == ClearButton &&
        (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::KeyPress))
        ClearArmed = true;
    if (event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        auto *w = qobject_cast<QWidget *>(watched);
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && w &&
            w->window() == this && (w == QApplication::focusWidget() || w == this)) {
            if (handleEnter())
                return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Counts are erased only after the operator said so, as by the main window's
// Clear and the change of length; an empty spectrum is cleared at once.
void TSetup::clearSpectrumClick()
{
    if (!ClearArmed)
        return;
    if (shell::holdsCounts(SetupSpectrum) && !askToErase(false))
        return;
    ClearSpectrum(SetupPort, 0);
    log(fmt("SpectrumClear %d ", SetupPort, 0).toStdString());
}

// Enter applies the value of the focused edit and hands the focus to Clear
// Spectrum; Enter on Clear Spectrum clears.
bool TSetup::handleEnter()
{
    ClearArmed = true;
    QWidget *f = QApplication::focusWidget();
    if (f == ClearButton) {
        clearSpectrumClick();
        return true;
    }
    const auto owns = [f](QWidget *edit) {
        return edit && f && (f == edit || edit->isAncestorOf(f));
    };
    bool done = true;
    if (owns(HVVal)) {
        trace("SetHV");
        HVVal->interpretText();
        if (refuseHvAboveLimit(HVVal->value()))
            return true;
        {
            const QSignalBlocker block(HVSet);
            HVSet->setValue(HVVal->value() / 1000.0);
        }
        hvDialReleased();
        SetHVButtonClick();
    } else if (owns(valueBoxes[0].edit)) {
        trace("SetULD");
        writeValueBox(ValueBox::ULD);
    } else if (owns(valueBoxes[1].edit)) {
        trace("SetLLD");
        writeValueBox(ValueBox::LLD);
    } else if (owns(valueBoxes[2].edit)) {
        trace("SetConGain");
        writeValueBox(ValueBox::ConversionGain);
    } else if (owns(valueBoxes[3].edit)) {
        trace("SetNoise");
        writeValueBox(ValueBox::Noise);
    } else if (owns(PZEdit[0]) || owns(PZEdit[1])) {
        const bool external = owns(PZEdit[1]);
        PZEdit[external]->interpretText();
        {
            const QSignalBlocker block(PZDial[external]);
            PZDial[external]->setValue(PZEdit[external]->value() / 1000.0);
        }
        writePZ(external);
    } else if (owns(DecayEdit) || owns(AmplitudeEdit)) {
        QDoubleSpinBox *e = owns(DecayEdit) ? DecayEdit : AmplitudeEdit;
        QSlider *s = owns(DecayEdit) ? DecaySlider : AmplitudeSlider;
        e->interpretText();
        const QSignalBlocker block(s);
        s->setValue(
            static_cast<int>(base::roundHalfEven(e == DecayEdit ? e->value() : e->value() * 10)));
        if (e == DecayEdit)
            SetCompensationDecay(SetupPort, 0, s->value());
        else
            SetCompensationAmplitude(SetupPort, 0, s->value() / 10.0);
    } else if (owns(ShapingEdit[0]) || owns(ShapingEdit[1]) || owns(ShapingEdit[2])) {
        const int i = owns(ShapingEdit[0]) ? 0 : owns(ShapingEdit[1]) ? 1 : 2;
        ShapingEdit[i]->interpretText();
        setSliderValue(ShapingSlider[i], ShapingEdit[i]->value());
        shapingReleased(i);
    } else if (owns(FineGainEdit)) {
        trace("SetFine");
        FineGainEdit->interpretText();
        {
            const QSignalBlocker block(FineGainSet);
            FineGainSet->setValue(FineGainEdit->value());
        }
        FineGainEdit->setValue(FineGainSet->value());
        writeFineGain();
    } else if (owns(OffsetEdit)) {
        trace("SetOffset");
        writeOffset();
    } else if (owns(DelayEdit) || owns(GateEdit)) {
        const bool delay = owns(DelayEdit);
        QDoubleSpinBox *e = delay ? DelayEdit : GateEdit;
        e->interpretText();
        setSliderValue(delay ? DelaySlider : GateSlider, e->value());
        coincSliderReleased(delay);
    } else if (owns(HVLimitVal)) {
        setHVLimitFromEdit();
    } else if (owns(PowerDownEdit)) {
        writePowerDown();
    } else {
        done = false;
    }
    if (!done)
        return false;
    ClearArmed = false;
    focusClear();
    return true;
}

void TSetup::pollTick()
{
    if (GetActualPort() != SetupPort && !HVRampThread) {
        InitializeSetup();
        return;
    }
    const int current = PageControl->currentIndex();
    if (current == PageGain) {
        if (!GainEditing && (((AcquisitionMode == 13 || StabilisationCheck->isChecked()) &&
                              GetGrosSchedule(SetupPort, 0) != 0) ||
                             cardHas(cards::GainPagePollsFineGain))) {
            ShowFineGainAndEye();
            ReadStabilisation();
        }
    } else if (current == PageStabilisation) {
        if (GetDBLClickInfo(SetupWindow)) {
            const QString channel =
                QString::number(base::roundHalfEven(GetCursorPosition(SetupWindow)));
            const auto red = [](QLineEdit *e) { return e->property("entered").toBool(); };
            if (red(LeftEdit)) {
                LeftEdit->setText(channel);
                markEntered(LeftEdit, false);
                markEntered(RightEdit, true);
                return;
            }
            if (red(RightEdit)) {
                RightEdit->setText(channel);
                markEntered(RightEdit, false);
                markEntered(CentroidEdit, true);
                return;
            }
            CentroidEdit->setText(channel);
        }
    } else if (current == PageHV) {
        if (!HVRampThread) {
            if (layout.hvShutdown)
                ShowHVShutdown();
            ActualHVVal->setText(QString("%1 V").arg(GetHV(SetupPort, 0)));
        }
    } else if (current == PagePoleZero) {
        if (!PZOn[1]->isEnabled())
            EnablePZExternal(layout.pzExternal);
    } else if (current == PageMonitor) {
        if (SetupHVType == 1 || SetupHVType == 2) {
            const double divisor = SetupHVType == 1 ? 1000.0 : 1000000.0;
            CurrentMeter->setValue(static_cast<double>(GetHVCurrent(SetupPort, 0)) / divisor);
            ActualHVMeter->setValue(static_cast<double>(GetHVRealValue(SetupPort, 0)));
        }
    } else if (current == PageBattery) {
        RemainingEdit->setText(QString("%1 min").arg(GetPowerOffTimerTimeLeft(SetupPort, 0)));
        MainBattery->setValue(GetBatteryPower(SetupPort, 0, 0));
        BackupBattery->setValue(GetBatteryPower(SetupPort, 0, 1));
    } else if (current == PageNetwork) {
        pollNetwork();
    }
}

int64_t TSetup::wndProc(const platform::Message &message)
{
    if (message.msg == QM_SETUP_REINIT)
        InitializeSetup();
    return 0;
}

// -------------------------------------------------------------------------------------------------
// The main window's setup command.

TSetup *openSetupForm(QWidget *owner)
{
    shell::logEvent("winQUMA32", "HARDWARESETUP");
    if (!theSetupForm)
        theSetupForm = new TSetup(owner);
    ui::showActive(theSetupForm);
    return theSetupForm;
}

TSetup *setupForm() { return theSetupForm; }

} // namespace instrument
