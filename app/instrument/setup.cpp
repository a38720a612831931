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
#include <QtGui/QAction>
#include <QtWidgets/QTabWidget>
#include <QtWidgets/QVBoxLayout>

#include "ui/actiontable.h"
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
#include "app/shell/msgbox.h"
#include "base/cp1252.h"
#include "base/rounding.h"
#include "platform/trace.h"
#include "platform/ui.h"
#include "ui/windowfocus.h"

#include <span>

namespace instrument {

namespace {

QPointer<TSetup> theSetupForm;

const QColor kGreen(0, 128, 0);
const QColor kLime(0, 255, 0);
const QColor kGrey(128, 128, 128);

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

// A text of the language module named in a row.
QString rowText(const ui::TextId &id)
{
    QString text;
    switch (id.table) {
    case ui::TextId::Table::Main:
        text = shell::langText(id.number, id.fallback);
        break;
    case ui::TextId::Table::Second:
        text = shell::lang2Text(id.number, id.fallback);
        break;
    case ui::TextId::Table::Third:
        text = shell::lang3Text(id.number, id.fallback);
        break;
    case ui::TextId::Table::None:
        text = QString::fromUtf8(id.fallback);
        break;
    }
    return text + QString::fromUtf8(id.after);
}

// The register-set buttons of the COM page, top to bottom: the operation,
// its command, and whether a card whose register sets are only read, saved
// and reset has it.
struct RegisterRow {
    RegisterSet op;
    TSetup::Command command;
    bool onReadOnlyCards;
};
constexpr RegisterRow kRegisterRows[] = {
    {RegisterSet::Read, TSetup::ReadRegisterSet, true},
    {RegisterSet::Save, TSetup::SaveRegisterSet, true},
    {RegisterSet::Reset, TSetup::ResetRegisterSet, true},
    {RegisterSet::LoadAll, TSetup::LoadAllRegisterSets, false},
    {RegisterSet::SaveAll, TSetup::SaveAllRegisterSets, false},
    {RegisterSet::LoadFromFile, TSetup::LoadRegisterSetFile, false},
    {RegisterSet::SaveToFile, TSetup::SaveRegisterSetFile, false},
};

// The rows in the order of the operations, each operation once.
constexpr bool registerRowsSound()
{
    for (size_t i = 0; i < std::size(kRegisterRows); ++i)
        if (static_cast<size_t>(kRegisterRows[i].op) != i)
            return false;
    return std::size(kRegisterRows) == 7;
}
static_assert(registerRowsSound(), "one register-set row per operation, in their order");

} // namespace

// The dialog's commands: the action of each button, its caption and what it
// runs. The buttons keep their own object names; their captions (and the
// register-set labels) are the actions' texts.
struct TSetup::Commands {
    using Row = ui::ActionRow<TSetup>;
    static constexpr auto Cmd = Row::Kind::Command;
    static constexpr Row rows[] = {
        {.kind = Cmd, .command = ClearSpectrumCommand, .name = "ClearSpectrumAction",
         .caption = ui::mainText(62, "&Clear Spectrum"),
         .run = [](TSetup &s) { s.clearSpectrumClick(); }},
        {.kind = Cmd, .command = ExitCommand, .name = "ExitAction",
         .caption = ui::mainText(7, "&Exit"), .run = [](TSetup &s) { s.exitClick(); }},
        {.kind = Cmd, .command = ReadRegisterSet, .name = "ReadRegisterSetAction",
         .caption = ui::mainText(106, "Load"),
         .run = [](TSetup &s) { s.registerSetOperation(RegisterSet::Read); }},
        {.kind = Cmd, .command = SaveRegisterSet, .name = "SaveRegisterSetAction",
         .caption = ui::mainText(108, "Save"),
         .run = [](TSetup &s) { s.registerSetOperation(RegisterSet::Save); }},
        {.kind = Cmd, .command = ResetRegisterSet, .name = "ResetRegisterSetAction",
         .caption = ui::secondText(86, "Reset"),
         .run = [](TSetup &s) { s.registerSetOperation(RegisterSet::Reset); }},
        {.kind = Cmd, .command = LoadAllRegisterSets, .name = "LoadAllRegisterSetsAction",
         .caption = ui::secondText(84, "Load all"),
         .run = [](TSetup &s) { s.registerSetOperation(RegisterSet::LoadAll); }},
        {.kind = Cmd, .command = SaveAllRegisterSets, .name = "SaveAllRegisterSetsAction",
         .caption = ui::secondText(85, "Save all"),
         .run = [](TSetup &s) { s.registerSetOperation(RegisterSet::SaveAll); }},
        {.kind = Cmd, .command = LoadRegisterSetFile, .name = "LoadRegisterSetFileAction",
         .caption = ui::secondText(87, "Load from file"),
         .run = [](TSetup &s) { s.registerSetOperation(RegisterSet::LoadFromFile); }},
        {.kind = Cmd, .command = SaveRegisterSetFile, .name = "SaveRegisterSetFileAction",
         .caption = ui::secondText(88, "Save to file"),
         .run = [](TSetup &s) { s.registerSetOperation(RegisterSet::SaveToFile); }},
        {.kind = Cmd, .command = SpectrumTransferCommand, .name = "SpectrumTransferAction",
         .caption = ui::secondText(93, "Automatic"),
         .run = [](TSetup &s) { s.spectrumTransferClick(); }},
        {.kind = Cmd, .command = FindPeakCommand, .name = "FindPeakAction",
         .caption = ui::mainText(47, "&Auto"), .run = [](TSetup &s) { s.FindStabilisationPeak(); }},
        {.kind = Cmd, .command = SetStabiliserCommand, .name = "SetStabiliserAction",
         .caption = ui::mainText(46, "&Set"), .run = [](TSetup &s) { s.ApplyStabilisation(); }},
    };
};

// -------------------------------------------------------------------------------------------------
// Creation, show and close.

TSetup::TSetup(QWidget *owner) : QWidget(owner, Qt::Tool | Qt::WindowStaysOnTopHint)
{
    setObjectName("Setup");
    setAttribute(Qt::WA_DeleteOnClose);

    SetupCanClose = false;
    GainEditing = false;
    ClearArmed = true;
    buildCommands();

    auto *top = new QVBoxLayout(this);
    PageControl = new QTabWidget(this);
    PageControl->setObjectName("PageControl");
    // Every page's caption is shown whole: the dialog is as wide as its tabs
    // (no scrolled or shortened tab captions).
    PageControl->tabBar()->setUsesScrollButtons(false);
    PageControl->tabBar()->setElideMode(Qt::ElideNone);
    top->addWidget(PageControl);
    for (const PageRow &row : kPageRows) {
        pages[row.page] = new QWidget(PageControl);
        pages[row.page]->setObjectName(row.name);
        PageControl->addTab(pages[row.page], QString());
    }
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
    takeTypedRanges();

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
    connect(ClearButton, &QPushButton::clicked, command(ClearSpectrumCommand), &QAction::trigger);
    connect(ExitButton, &QPushButton::clicked, command(ExitCommand), &QAction::trigger);
    connect(PageControl, &QTabWidget::currentChanged, this, [this](int i) { pageChanged(i); });

    setCaptions();
    SetupCanClose = true;
    PageControl->setCurrentIndex(PageHV);
    PageControl->setTabText(PageNetwork, "Pantrix");

    DBLClickTimer.setInterval(1000);
    connect(&DBLClickTimer, &QTimer::timeout, this, [this] { pollTick(); });
    SerialLinkTimer.setInterval(500);
    SerialLinkTimer.setSingleShot(true);
    connect(&SerialLinkTimer, &QTimer::timeout, this, [this] { serialLinkTimerFired(); });
    WaitTimer.setSingleShot(true);
    WaitTimer.setTimerType(Qt::PreciseTimer);
    connect(&WaitTimer, &QTimer::timeout, this, [this] { runDueWaits(); });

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
    // go first, the ramp ends without another step.
    delete HVRampThread;
}

void TSetup::buildCommands()
{
    static_assert(ui::commandsNumbered(std::span<const Commands::Row>(Commands::rows), CommandCount));
    commands = std::make_unique<ui::ActionTable>(*this, std::span<const Commands::Row>(Commands::rows),
                                                 nullptr, nullptr);
}

QAction *TSetup::command(Command c) const { return commands->action(c); }

// Exit closes only when it has the focus: Enter elsewhere never closes.
void TSetup::exitClick()
{
    if (QApplication::focusWidget() == ExitButton)
        close();
}

void TSetup::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (event->spontaneous())
        return;
    // Before the first show: the place is checked again once the frame is
    // known (ui/screenplace.h).
    shell::restoreWholePlace(this, "Hardset");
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

// What follows the session's waits whose time has come; the timer is set
// for the next one.
void TSetup::runDueWaits()
{
    // What follows may queue a wait of its own that is due at once.
    for (std::vector<Wait> due = dialogue.due(); !due.empty(); due = dialogue.due())
        for (const Wait &w : due)
            afterWait(w);
    if (const std::optional<int64_t> next = dialogue.nextDue())
        WaitTimer.start(static_cast<int>(std::clamp<int64_t>(*next - dialogue.nowMs(), 0, 60000)));
    else
        WaitTimer.stop();
}

void TSetup::afterWait(const Wait &w)
{
    switch (w.what) {
    case AfterWait::PreampShown:
        showPreampPower();
        showActualHv(dialogue.hv());
        break;
    case AfterWait::ShutdownShown:
        ShowHVShutdown();
        break;
    case AfterWait::RegisterSetDone:
        registerSetEnded(static_cast<RegisterSet>(w.detail));
        break;
    case AfterWait::PolarityReadBack:
        dialogue.readBackPolarity();
        break;
    case AfterWait::PolarityShown:
        ShowPolarity();
        break;
    case AfterWait::LatentShown:
        LatentSwitch->setLit(dialogue.latent());
        break;
    case AfterWait::PoleZeroEstimated:
        poleZeroEstimated(w.detail);
        break;
    case AfterWait::ShapingReadBack:
        showShaping(w.detail, dialogue.shapingValue(w.detail));
        break;
    case AfterWait::PulserShown:
        PulserSwitch->setLit(dialogue.pulserOn());
        break;
    }
}

// The setup's boxes are its own: they open over it, not under it beside the
// main window (the setup stays on top of the main window and its boxes).
int TSetup::message(const QString &caption, const QString &text, uint32_t flags)
{
    return shell::showMessageBox(this, caption, text, flags, shell::languageButtonTexts());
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

    for (const Commands::Row &row : Commands::rows)
        command(static_cast<Command>(row.command))->setText(rowText(row.caption));
    ExitButton->setText(command(ExitCommand)->text());
    ClearButton->setText(command(ClearSpectrumCommand)->text());
    SetHVButton->setText(noAmpersand(langText(46, "Set")));
    AutoButton->setText(command(FindPeakCommand)->text());
    SetStabButton->setText(command(SetStabiliserCommand)->text());
    stabLabels[0]->setText(langText(42, "Left Margin"));
    stabLabels[1]->setText(langText(43, "Right Margin"));
    stabLabels[2]->setText(langText(44, "Centroid"));
    stabLabels[3]->setText(langText(45, "Gros"));
    for (LedSwitch *s : {PZOn[0], PZOn[1], PulserSwitch})
        s->setText(langText(119, "On"));
    ExternalStart->setText(langText(223, "Run"));
    ExternalStop->setText(langText(221, "Stop"));
    MinimumTimeLabel->setText(lang2Text(146, "Minimal update time") + " [s]");
    // The labels of read and save are main texts without their key letter.
    for (const RegisterRow &row : kRegisterRows) {
        const QString text = command(row.command)->text();
        const bool mainText = row.op == RegisterSet::Read || row.op == RegisterSet::Save;
        registerLabels[static_cast<size_t>(row.op)]->setText(mainText ? noAmpersand(text) : text);
    }
    TransferLabel->setText(command(SpectrumTransferCommand)->text());
    CurrentMeter->setCaption(lang2Text(79, "Current"));
    ActualHVMeter->setCaption(lang2Text(80, "HV"));
}

// -------------------------------------------------------------------------------------------------
// Initialisation and page layout.

void TSetup::setTitle()
{
    setWindowTitle(shell::langText(63, "Hardware Setup") + " " + shell::langText(48, "Port") +
                   ": " + QString::number(dialogue.port()) + "(" +
                   QString::fromStdString(dialogue.modelName()) + ")");
}

// A language switch while the setup is open gives it the new texts.
void TSetup::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange) {
        const QString network = PageControl->tabText(PageNetwork); // the model's name
        setCaptions();
        PageControl->setTabText(PageNetwork, network);
        showLevelsWithoutEffect(levelsWithoutEffect);
        setTitle();
    }
    QWidget::changeEvent(event);
}

void TSetup::InitializeSetup()
{
    dialogue.initialize();

    ApplyCardPages();

    setTitle();

    dialogue.readAcquisitionMode();
    if (dialogue.stabiliserLive()) {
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
    const bool known = dialogue.layOut();
    // Four decimals unless the card's row says otherwise.
    FineGainEdit->setDecimals(CardLayout{}.fineGainDecimals);
    if (!known)
        return; // a card without a layout leaves everything as it was
    const CardLayout &c = dialogue.layout();
    FineGainEdit->setDecimals(c.fineGainDecimals);
    layingOut = true;
    for (const PageRow &row : kPageRows)
        PageControl->setTabVisible(row.page, c.pages[row.page]);
    layingOut = false;
    PageControl->setTabEnabled(PageCOM, c.comPageEnabled);
    PageControl->setTabText(PageNetwork, c.networkPageNamedByModel
                                             ? QString::fromStdString(dialogue.modelName())
                                             : QString("Pantrix"));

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
    showLevelsWithoutEffect(c.levelsWithoutEffect);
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

    if (c.hv)
        EnableHV(dialogue.enableHv());
    else
        DisableHV();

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
    showSerialNumber(c.serialNumber);
    enableNetwork(c.externalStartStop, c.dwellExternal);
    runDueWaits();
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
        b.edit->setRange(0, 65536); // as wide as the longest spectrum of a card needs
        b.down = new RepeatButton(Qt::DownArrow, 50, b.box);
        b.up = new RepeatButton(Qt::UpArrow, 50, b.box);
        row->addWidget(b.down);
        row->addWidget(b.edit);
        row->addWidget(b.up);
        grid->addWidget(b.box, i / 2, i % 2);
        const auto which = static_cast<ValueBox>(i);
        connect(b.up, &RepeatButton::step, this, [&b] { stepWithinRange(b.edit, 1); });
        connect(b.down, &RepeatButton::step, this, [&b] { stepWithinRange(b.edit, -1); });
        connect(b.up, &RepeatButton::finished, this, [this, which] { writeValueBox(which); });
        connect(b.down, &RepeatButton::finished, this, [this, which] { writeValueBox(which); });
    }
    LevelsNote = new QLabel(pages[PageULD]);
    LevelsNote->setObjectName("LevelsNote");
    LevelsNote->setWordWrap(true);
    LevelsNote->setVisible(false);
    grid->addWidget(LevelsNote, 2, 0, 1, 2);
}

// A card without discriminators of its own shows the four boxes disabled,
// and the page and each box say why.
void TSetup::showLevelsWithoutEffect(bool withoutEffect)
{
    levelsWithoutEffect = withoutEffect;
    const QString why = withoutEffect ? levelsNoteText() : QString();
    LevelsNote->setText(why);
    LevelsNote->setVisible(withoutEffect);
    for (ValueBoxUi &b : valueBoxes)
        b.box->setToolTip(why);
}

QString TSetup::levelsNoteText()
{
    return shell::lang3Text(20, "This card has no discriminators of its own: ULD, LLD, conversion "
                                "gain and noise level do not reach it and leave the spectrum as "
                                "it is.");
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
    b.box->setEnabled(true);
    setTypedRange(b.edit, 0, dialogue.valueMaximum(which));
    b.value = dialogue.readValue(which);
    b.edit->setValue(b.value);
}

void TSetup::writeValueBox(ValueBox which)
{
    ValueBoxUi &b = valueBoxes[static_cast<int>(which)];
    b.edit->interpretText();
    b.value = b.edit->value();
    dialogue.writeValue(which, b.value);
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
    const int64_t hv = dialogue.hv();
    {
        const QSignalBlocker block(HVSet);
        HVSet->setValue(static_cast<double>(hv) / 1000.0);
    }
    HVVal->setValue(static_cast<int>(hv));
    showActualHv(hv);
    HVVal->setEnabled(true);
    HVUp->setEnabled(true);
    HVDown->setEnabled(true);
    LimitGroup->setEnabled(true);
    HVLimitVal->setText(QString("%1 V").arg(dialogue.detectorLimit()));
    ActualHVMeter->setMaxValue(std::max(1, maximum));
    ActualHVMeter->setMinValue(0);
    ActualHVMeter->setMediumAlarm(0.96 * maximum);
    SetHVButton->setEnabled(false);
    ActualHVGroup->setEnabled(true);
    ActualHVVal->setEnabled(true);
    CurrentMeter->setMinValue(0);
    if (const int type = dialogue.hvType(); type != 0) {
        CurrentMeter->setEnabled(true);
        CurrentMeter->setMaxValue(type == 1 ? 15 : 10);
        CurrentMeter->setMediumAlarm(type == 1 ? 11 : 8);
        CurrentMeter->setTitle(type == 1 ? QString::fromUtf8("µA") : QString("mA"));
    } else {
        CurrentMeter->setEnabled(false);
    }
    ActualHVMeter->setEnabled(true);
}

void TSetup::DisableHV()
{
    dialogue.disableHv();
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
    const int maximum = dialogue.hvMaximum();
    const double step = maximum / 255.0 / 1000.0;
    double v = HVSet->value() + direction * step;
    v = direction > 0 ? std::min(v, maximum / 1000.0) : std::max(v, 0.0);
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
    const int limit = dialogue.hvRefusalLimit(volts);
    if (limit == 0)
        return false;
    QString text = shell::lang2Text(200, "Port %s: %s V is above the detector limit of %s V. "
                                         "The high voltage was not changed.");
    for (const int v : {dialogue.port(), volts, limit})
        if (const int at = text.indexOf("%s"); at >= 0)
            text.replace(at, 2, QString::number(v));
    dialogue.logHvRefused(volts, "above the detector limit of " + std::to_string(limit) + " V");
    message(shell::lang2Text(9, "Warning"), text, platform::MB_OK | platform::MB_ICONWARNING);
    return true;
}

bool TSetup::refuseCardRamp(int volts)
{
    QString text;
    std::string reason;
    if (!dialogue.preampOn()) {
        reason = "the preamplifier power is off";
        text = shell::lang2Text(218, "Port %s: the preamplifier power is off, so the card takes no "
                                     "high voltage. Switch the preamplifier on first; the high "
                                     "voltage was not changed.");
    } else if (volts > 0 && dialogue.cardDetectorLimit() <= 0) {
        reason = "the detector limit is 0 V";
        text = shell::lang2Text(217, "Port %s: the detector limit is 0 V, so the card takes no "
                                     "high voltage. Set the detector limit first; the high voltage "
                                     "was not changed.");
    }
    if (text.isEmpty())
        return false;
    text.replace("%s", QString::number(dialogue.port()));
    dialogue.logHvRefused(volts, reason);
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
        if (cardHas(cards::RampLocksHvSwitches) && refuseCardRamp(endValue))
            return;
        dialogue.setHvDirectly(endValue);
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
    ShutdownGroup->setEnabled(on && dialogue.layout().hvShutdown);
    ShutdownPolarity->setEnabled(on && ShutdownCheck->isChecked());
    PreampSwitch->setEnabled(on);
}

void TSetup::startRamp(int endValue)
{
    bool ok = false;
    const int current = QString(ActualHVVal->text()).remove(" V").trimmed().toInt(&ok);
    auto *thread = new THVThread(
        dialogue.port(), ok ? current : 0, endValue, rampPeriodMs,
        [this](int, int value, bool first) { return RampStep(value, first); }, this);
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
    connect(thread, &THVThread::rampEnded, this, [this] { HVThreadTerminated(); });
    thread->start();
    ExitButton->setEnabled(false);
    SetupCanClose = false;
    PageControl->tabBar()->setEnabled(false);
    focusClear();
}

bool TSetup::RampStep(int value, bool firstStep)
{
    const bool goOn = dialogue.rampStep(value, firstStep);
    showActualHv(value);
    return goOn;
}

void TSetup::HVThreadTerminated()
{
    if (THVThread *done = std::exchange(HVRampThread, nullptr))
        done->deleteLater();
    const int64_t hv = dialogue.hv();
    {
        const QSignalBlocker block(HVSet);
        HVSet->setValue(static_cast<double>(hv) / 1000.0);
    }
    HVVal->setValue(static_cast<int>(hv));
    showActualHv(hv);
    HVSet->unsetCursor();
    unsetCursor();
    SetHVButton->setText(shell::noAmpersand(shell::langText(46, "Set")));
    SetHVButton->setEnabled(false);
    SetHVButton->setLit(false);
    ExitButton->setEnabled(true);
    SetupCanClose = true;
    PageControl->tabBar()->setEnabled(true);
    enableRampSensitive(true);
    dialogue.rampEnded(valueBoxes[0].edit->value(),
                       static_cast<int>(base::roundHalfEven(HVSet->value() * 1000)));
}

void TSetup::showActualHv(int64_t volts) { ActualHVVal->setText(QString("%1 V").arg(volts)); }

void TSetup::setHVLimitFromEdit()
{
    const int entered = QString(HVLimitVal->text()).remove("V").trimmed().toInt();
    HVLimitVal->setText(QString("%1 V").arg(dialogue.setDetectorLimit(entered)));
}

void TSetup::showPreampPower() { PreampSwitch->setLit(dialogue.preampOn()); }

// The power and the HV are shown again once the card had its time.
void TSetup::preampPowerClick()
{
    dialogue.switchPreamp(PreampSwitch->isLit());
    runDueWaits();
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
    const SetupSession::Shutdown state = dialogue.shutdown();
    if (state.on) {
        ShutdownCheck->setChecked(true);
        ShutdownPolarity->setEnabled(true);
        ShutdownStatus->setEnabled(true);
        ShutdownStatus->setVisible(true);
        ShutdownStatus->setLit(true);
        refreshHVShutdownStatus();
        const bool negative = state.negative;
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
    if (dialogue.shutdownWarm()) {
        ShutdownStatus->setLedColor(QColor(255, 0, 0));
        ShutdownStatus->setText(shell::lang2Text(90, "warm"));
        if (HVSet->value() > 0)
            showActualHv(dialogue.hv());
    } else {
        ShutdownStatus->setLedColor(QColor(0, 0, 255));
        ShutdownStatus->setText(shell::lang2Text(91, "cold"));
    }
}

void TSetup::hvShutdownClick()
{
    dialogue.setShutdown(ShutdownCheck->isChecked());
    runDueWaits();
}

void TSetup::hvShutdownPolarityClick()
{
    dialogue.setShutdownPolarity(ShutdownPolarity->ledColor() == kLime);
    runDueWaits();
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
        connect(registerButtons[i], &ui::ColorSpeedButton::clicked, command(kRegisterRows[i].command),
                &QAction::trigger);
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
    connect(TransferButton, &ui::ColorSpeedButton::clicked, command(SpectrumTransferCommand),
            &QAction::trigger);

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
    const auto [com, baud] = dialogue.serialLink();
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
    dialogue.setSerialLink(ComSelector->currentData().toInt(), BaudSelector->currentData().toInt());
    ApplyCardPages();
    QApplication::restoreOverrideCursor();
}

void TSetup::enableRegisterSets(bool on, bool readOnly)
{
    RegisterGroup->setEnabled(on);
    for (const RegisterRow &row : kRegisterRows) {
        const bool live = on && (row.onReadOnlyCards || !readOnly);
        registerButtons[static_cast<size_t>(row.op)]->setEnabled(live);
        registerLabels[static_cast<size_t>(row.op)]->setEnabled(live);
    }
}

// "Clear actual spectrum?" (or "Clear all spectra?"): true on OK.
bool TSetup::askToErase(bool all)
{
    return message(shell::lang2Text(9, "Warning"),
                   shell::question(shell::lang2Text(all ? 138 : 7,
                                                    all ? "Clear all spectra" : "Clear actual spectrum")),
                   platform::MB_OKCANCEL | platform::MB_ICONQUESTION) == platform::IDOK;
}

// The button is lime while its operation runs (the card's pause after it
// included). Reading a stored register set gives the card its stored
// spectrum length and sets the spectrum up anew, which erases its counts (of
// every card of the kind for "load all"; the ROIs stay): when there are
// counts to lose, the operator is asked first, as before a change of length.
// Saving over the stored set asks too; saving to the card's flash does not.
void TSetup::registerSetOperation(RegisterSet op)
{
    registerButtons[static_cast<size_t>(op)]->setBgColor(kLime);
    switch (op) {
    case RegisterSet::Read:
    case RegisterSet::LoadAll:
        if (dialogue.readingErasesCounts(op) && !askToErase(op == RegisterSet::LoadAll))
            return registerSetEnded(op);
        break;
    case RegisterSet::Save:
        if (message(shell::lang2Text(9, "Warning"), shell::lang2Text(52, "Overwrite old values?"),
                    platform::MB_OKCANCEL | platform::MB_ICONERROR) != platform::IDOK)
            return registerSetEnded(op);
        break;
    case RegisterSet::Reset:
    case RegisterSet::SaveAll:
        break;
    case RegisterSet::LoadFromFile:
        ZEMXLoadFromFileCheckClick();
        return registerSetEnded(op);
    case RegisterSet::SaveToFile:
        ZEMXSaveToFileCheckClick();
        return registerSetEnded(op);
    }
    dialogue.runRegisterSet(op);
    runDueWaits();
}

// Green again, and the pages laid out anew.
void TSetup::registerSetEnded(RegisterSet op)
{
    registerButtons[static_cast<size_t>(op)]->setBgColor(kGreen);
    ApplyCardPages();
}

void TSetup::ZEMXLoadFromFileCheckClick()
{
    if (ZemxChooserOpen)
        return;
    ZemxChooserOpen = true;
    TZEMXSetupForm chooser(true, dialogue.setupDirectory(), dialogue.chooserPort(), this);
    const int result = chooser.exec();
    const std::string file = chooser.chosenFile();
    if (result == QDialog::Accepted && !file.empty())
        dialogue.loadRegisterFile(file);
    ZemxChooserOpen = false;
}

void TSetup::ZEMXSaveToFileCheckClick()
{
    if (ZemxChooserOpen)
        return;
    ZemxChooserOpen = true;
    TZEMXSetupForm chooser(false, dialogue.setupDirectory(), dialogue.chooserPort(), this);
    const int result = chooser.exec();
    const std::string file = chooser.chosenFile();
    if (result == QDialog::Accepted && !file.empty())
        dialogue.saveRegisterFile(file);
    ZemxChooserOpen = false;
}

void TSetup::enableSpectrumTransfer(bool on)
{
    TransferGroup->setEnabled(on);
    TransferButton->setEnabled(on);
    if (on)
        TransferButton->setBgColor(dialogue.autoTransfer() ? kLime : kGreen);
    else
        TransferButton->setBgColor(kGrey);
}

void TSetup::spectrumTransferClick()
{
    dialogue.setAutoTransfer(TransferButton->bgColor() == kGreen);
    ApplyCardPages();
}

void TSetup::showSerialNumber(bool on)
{
    SerialNumberGroup->setVisible(on);
    if (!on)
        return;
    SerialNumberText->setText(base::fromCp1252(dialogue.serialNumber()));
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
            // A value typed and left without Enter is sent as it is left:
            // what the edit shows is what runs (the HV edit keeps its Set
            // switch lit instead).
            if (QWidget *edit = typedEditOf(watched)) {
                if (in)
                    noteApplied(edit);
                else if (edit->isEnabled() && edit->property("entryText").isValid() &&
                         editText(edit) != edit->property("entryText").toString())
                    applyEdit(edit, true);
            }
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
    if (dialogue.holdsCounts() && !askToErase(false))
        return;
    dialogue.clearSpectrum();
}

// Enter applies the value of the focused edit and hands the focus to Clear
// Spectrum. Enter never runs Clear Spectrum: it erases counts, and is run
// only by its own click or Space. A refused value keeps the focus in its edit.
bool TSetup::handleEnter()
{
    ClearArmed = true;
    QWidget *f = QApplication::focusWidget();
    if (f == ClearButton) {
        ClearArmed = false;
        return true;
    }
    const EditOutcome outcome = applyEdit(typedEditOf(f), false);
    if (outcome == EditOutcome::NotAnEdit)
        return false;
    ClearArmed = false;
    if (outcome == EditOutcome::Applied)
        focusClear();
    return true;
}

QWidget *TSetup::typedEditOf(QObject *watched) const
{
    auto *w = qobject_cast<QWidget *>(watched);
    if (!w)
        return nullptr;
    for (QWidget *e : typedEdits())
        if (e && (w == e || e->isAncestorOf(w)))
            return e;
    return nullptr;
}

std::vector<QWidget *> TSetup::typedEdits() const
{
    return {HVVal,          valueBoxes[0].edit, valueBoxes[1].edit, valueBoxes[2].edit,
            valueBoxes[3].edit, PZEdit[0],      PZEdit[1],          DecayEdit,
            AmplitudeEdit,  ShapingEdit[0],     ShapingEdit[1],     ShapingEdit[2],
            FineGainEdit,   OffsetEdit,         DelayEdit,          GateEdit,
            HVLimitVal,     PowerDownEdit};
}

QString TSetup::editText(const QWidget *edit)
{
    if (const auto *line = qobject_cast<const QLineEdit *>(edit))
        return line->text();
    if (const auto *box = qobject_cast<const QAbstractSpinBox *>(edit))
        return box->text();
    return {};
}

void TSetup::noteApplied(QWidget *edit)
{
    if (!edit)
        return;
    edit->setProperty("entryText", editText(edit));
    if (const auto *i = qobject_cast<const QSpinBox *>(edit))
        edit->setProperty("entryValue", static_cast<double>(i->value()));
    else if (const auto *d = qobject_cast<const QDoubleSpinBox *>(edit))
        edit->setProperty("entryValue", d->value());
}

// Each spin box takes what is typed, whatever its range: the range it was
// built with (or is given when its card is laid out) is kept beside it and
// checked when the value is applied, so that no keystroke is dropped and no
// other number than the one typed reaches the instrument.
void TSetup::takeTypedRanges()
{
    // The names the log gives the settings.
    const std::pair<QWidget *, const char *> names[] = {
        {valueBoxes[0].edit, "ULD"},      {valueBoxes[1].edit, "LLD"},
        {valueBoxes[2].edit, "ConGain"},  {valueBoxes[3].edit, "Noise"},
        {PZEdit[0], "PZInternal"},        {PZEdit[1], "PZExternal"},
        {DecayEdit, "Decay"},             {AmplitudeEdit, "Amplitude"},
        {ShapingEdit[0], "ShapingTime"},  {ShapingEdit[1], "FlatTop"},
        {ShapingEdit[2], "Baseline"},     {FineGainEdit, "Finegain"},
        {OffsetEdit, "Offset"},           {DelayEdit, "TriggerDelay"},
        {GateEdit, "TriggerGate"},        {PowerDownEdit, "PowerDown"},
    };
    for (const auto &[edit, name] : names)
        edit->setProperty("settingName", QString(name));
    for (QWidget *e : typedEdits()) {
        if (e == HVVal)
            continue; // refused by the detector limit
        auto *box = qobject_cast<QAbstractSpinBox *>(e);
        if (!box)
            continue;
        // As wide as its own range needs, not as the typing range.
        box->setMaximumWidth(box->sizeHint().width());
        if (auto *i = qobject_cast<QSpinBox *>(box)) {
            setTypedRange(box, i->minimum(), i->maximum());
            i->setRange(-kTypedIntegerMax, kTypedIntegerMax);
        } else if (auto *d = qobject_cast<QDoubleSpinBox *>(box)) {
            setTypedRange(box, d->minimum(), d->maximum());
            d->setRange(-kTypedNumberMax, kTypedNumberMax);
        }
    }
}

std::pair<double, double> TSetup::typedRange(const QAbstractSpinBox *edit)
{
    return {edit->property("lowest").toDouble(), edit->property("highest").toDouble()};
}

// Up and down step a spin box within the range kept beside it.
void TSetup::stepWithinRange(QSpinBox *edit, int direction)
{
    const int lowest = static_cast<int>(edit->property("lowest").toDouble());
    const int highest = static_cast<int>(edit->property("highest").toDouble());
    edit->setValue(std::clamp(edit->value() + direction, lowest, std::max(lowest, highest)));
}

void TSetup::setTypedRange(QAbstractSpinBox *edit, double lowest, double highest)
{
    edit->setProperty("lowest", lowest);
    edit->setProperty("highest", highest);
}

// A value outside the edit's range: nothing is sent, the value in effect is
// shown again, and the operator is told the range (after the focus has
// moved on when the edit was left); the refusal is logged.
bool TSetup::refuseOutOfRange(QAbstractSpinBox *edit, bool leaving)
{
    const QVariant lowest = edit->property("lowest"), highest = edit->property("highest");
    if (!lowest.isValid() || !highest.isValid())
        return false;
    // The number as it was typed, before the edit writes it in its own form.
    QString typed = edit->text();
    const auto strip = [&typed](const QString &prefix, const QString &suffix) {
        if (!suffix.isEmpty() && typed.endsWith(suffix))
            typed.chop(suffix.size());
        if (!prefix.isEmpty() && typed.startsWith(prefix))
            typed.remove(0, prefix.size());
    };
    double value = 0;
    if (auto *i = qobject_cast<QSpinBox *>(edit)) {
        strip(i->prefix(), i->suffix());
        i->interpretText();
        value = i->value();
    } else if (auto *d = qobject_cast<QDoubleSpinBox *>(edit)) {
        strip(d->prefix(), d->suffix());
        d->interpretText();
        value = d->value();
    }
    typed = typed.trimmed();
    const double lo = lowest.toDouble(), hi = highest.toDouble();
    if (value >= lo - 1e-9 && value <= hi + 1e-9)
        return false;
    const QVariant before = edit->property("entryValue");
    if (auto *i = qobject_cast<QSpinBox *>(edit))
        i->setValue(before.isValid() ? static_cast<int>(before.toDouble())
                                     : static_cast<int>(std::clamp<double>(value, lo, hi)));
    else if (auto *d = qobject_cast<QDoubleSpinBox *>(edit))
        d->setValue(before.isValid() ? before.toDouble() : std::clamp(value, lo, hi));
    noteApplied(edit);
    const QString low = QString::number(lo, 'g', 10), high = QString::number(hi, 'g', 10);
    dialogue.logRefusal(edit->property("settingName").toString().toStdString(),
                        typed.toStdString(), low.toStdString(), high.toStdString());
    const QString text = shell::lang2Filled(
        227, "Port %s: %s is outside the range %s to %s; nothing was sent to the instrument.",
        {QString::number(dialogue.port()), typed, low, high});
    const auto tell = [this, text] {
        message(shell::lang2Text(9, "Warning"), text, platform::MB_OK | platform::MB_ICONWARNING);
    };
    if (leaving)
        QTimer::singleShot(0, this, tell);
    else
        tell();
    return true;
}

TSetup::EditOutcome TSetup::applyEdit(QWidget *f, bool leaving)
{
    if (!f)
        return EditOutcome::NotAnEdit;
    if (auto *box = qobject_cast<QAbstractSpinBox *>(f); box && refuseOutOfRange(box, leaving))
        return EditOutcome::Refused;
    if (f == HVVal) {
        // Left, the typed voltage waits for Set, whose switch is lit.
        if (leaving)
            return EditOutcome::NotAnEdit;
        platform::SendDebugMessage("SetHV");
        HVVal->interpretText();
        if (refuseHvAboveLimit(HVVal->value()))
            return EditOutcome::Refused;
        {
            const QSignalBlocker block(HVSet);
            HVSet->setValue(HVVal->value() / 1000.0);
        }
        hvDialReleased();
        SetHVButtonClick();
    } else if (f == valueBoxes[0].edit) {
        platform::SendDebugMessage("SetULD");
        writeValueBox(ValueBox::ULD);
    } else if (f == valueBoxes[1].edit) {
        platform::SendDebugMessage("SetLLD");
        writeValueBox(ValueBox::LLD);
    } else if (f == valueBoxes[2].edit) {
        platform::SendDebugMessage("SetConGain");
        writeValueBox(ValueBox::ConversionGain);
    } else if (f == valueBoxes[3].edit) {
        platform::SendDebugMessage("SetNoise");
        writeValueBox(ValueBox::Noise);
    } else if (f == PZEdit[0] || f == PZEdit[1]) {
        const bool external = f == PZEdit[1];
        PZEdit[external]->interpretText();
        {
            const QSignalBlocker block(PZDial[external]);
            PZDial[external]->setValue(PZEdit[external]->value() / 1000.0);
        }
        writePZ(external);
    } else if (f == DecayEdit || f == AmplitudeEdit) {
        auto *e = static_cast<QDoubleSpinBox *>(f);
        QSlider *slider = f == DecayEdit ? DecaySlider : AmplitudeSlider;
        e->interpretText();
        const QSignalBlocker block(slider);
        slider->setValue(
            static_cast<int>(base::roundHalfEven(e == DecayEdit ? e->value() : e->value() * 10)));
        if (e == DecayEdit)
            dialogue.setCompensationDecay(slider->value());
        else
            dialogue.setCompensationAmplitude(slider->value() / 10.0);
    } else if (f == ShapingEdit[0] || f == ShapingEdit[1] || f == ShapingEdit[2]) {
        const int i = f == ShapingEdit[0] ? 0 : f == ShapingEdit[1] ? 1 : 2;
        ShapingEdit[i]->interpretText();
        setSliderValue(ShapingSlider[i], ShapingEdit[i]->value());
        shapingReleased(i);
    } else if (f == FineGainEdit) {
        platform::SendDebugMessage("SetFine");
        FineGainEdit->interpretText();
        {
            const QSignalBlocker block(FineGainSet);
            FineGainSet->setValue(FineGainEdit->value());
        }
        writeFineGain();
    } else if (f == OffsetEdit) {
        platform::SendDebugMessage("SetOffset");
        writeOffset();
    } else if (f == DelayEdit || f == GateEdit) {
        const bool delay = f == DelayEdit;
        auto *e = static_cast<QDoubleSpinBox *>(f);
        e->interpretText();
        setSliderValue(delay ? DelaySlider : GateSlider, e->value());
        coincSliderReleased(delay);
    } else if (f == HVLimitVal) {
        setHVLimitFromEdit();
    } else if (f == PowerDownEdit) {
        writePowerDown();
    } else {
        return EditOutcome::NotAnEdit;
    }
    noteApplied(f);
    return EditOutcome::Applied;
}

void TSetup::pollTick()
{
    if (dialogue.portChanged() && !HVRampThread) {
        InitializeSetup();
        // The pages of another instrument: wholly on the screen again.
        if (isVisible())
            ui::moveOnScreen(this, frameGeometry().topLeft(), ui::Keep::WholeFrame);
        return;
    }
    // Another acquisition mode makes the fine gain and the stabiliser live or
    // not: the pages show what the card now runs with.
    if (dialogue.modeChanged() && !HVRampThread && !GainEditing) {
        InitializeSetup();
        return;
    }
    const int current = PageControl->currentIndex();
    if (current == PageGain) {
        if (!GainEditing &&
            (((dialogue.acquisitionMode() == kStabilisedMode || StabilisationCheck->isChecked()) &&
              dialogue.grosSchedule() != 0) ||
             cardHas(cards::GainPagePollsFineGain))) {
            ShowFineGainAndEye();
            ReadStabilisation();
        }
    } else if (current == PageStabilisation) {
        if (dialogue.doubleClicked()) {
            const QString channel = QString::number(dialogue.cursorChannel());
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
            if (dialogue.layout().hvShutdown)
                ShowHVShutdown();
            showActualHv(dialogue.hv());
        }
    } else if (current == PagePoleZero) {
        if (!PZOn[1]->isEnabled())
            EnablePZExternal(dialogue.layout().pzExternal);
    } else if (current == PageMonitor) {
        if (const int type = dialogue.hvType(); type == 1 || type == 2) {
            const double divisor = type == 1 ? 1000.0 : 1000000.0;
            CurrentMeter->setValue(static_cast<double>(dialogue.hvCurrent()) / divisor);
        }
        // Every card with a high voltage shows it, measured where the card
        // measures it.
        if (ActualHVMeter->isEnabled())
            ActualHVMeter->setValue(static_cast<double>(dialogue.monitoredHv()));
    } else if (current == PageBattery) {
        RemainingEdit->setText(QString("%1 min").arg(dialogue.powerDownLeft()));
        MainBattery->setValue(dialogue.battery(false));
        BackupBattery->setValue(dialogue.battery(true));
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
