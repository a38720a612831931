// The amplifier and spectroscopy settings of the hardware setup: coarse gain
// from the gain tables, polarity, fine gain and offset, the stabiliser with
// its automatic peak window, pole zero, shaping, coincidence, and the
// monitor, battery and networked-instrument pages.
#include "app/instrument/setup.h"

#include <QtGui/QAction>
#include <QtGui/QFocusEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QDoubleSpinBox>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSlider>
#include <QtWidgets/QSpinBox>
#include <QtWidgets/QTabWidget>
#include <QtWidgets/QVBoxLayout>

#include "ui/colorbutton.h"
#include "ui/potentiometer.h"
#include "ui/ratemeter.h"
#include "ui/wincolor.h"
#include "app/instrument/setupwidgets.h"
#include "app/shell/formplace.h"
#include "app/shell/formhost.h"
#include "base/cp1252.h"
#include "base/rounding.h"
#include "platform/trace.h"
#include "platform/ui.h"

#include <cmath>

namespace instrument {

namespace {

const QColor kSetGreen(0, 128, 0);
const QColor kSetLime(0, 255, 0);

QDoubleSpinBox *numberEdit(QWidget *parent, const char *name, int decimals, double lo, double hi)
{
    auto *e = new QDoubleSpinBox(parent);
    e->setObjectName(name);
    e->setButtonSymbols(QAbstractSpinBox::NoButtons);
    e->setAlignment(Qt::AlignCenter);
    e->setDecimals(decimals);
    e->setRange(lo, hi);
    e->setLocale(QLocale::c());
    return e;
}

QLineEdit *stabEdit(QWidget *parent, const char *name)
{
    auto *e = new QLineEdit(parent);
    e->setObjectName(name);
    e->setAlignment(Qt::AlignCenter);
    e->setMaximumWidth(80);
    return e;
}

QSlider *tenthsSlider(QWidget *parent, const char *name, double lo, double hi)
{
    auto *s = new QSlider(Qt::Horizontal, parent);
    s->setObjectName(name);
    s->setRange(static_cast<int>(lo * 10), static_cast<int>(hi * 10));
    s->setMinimumWidth(160);
    return s;
}

double tenths(const QSlider *s) { return s->value() / 10.0; }

void setTenths(QSlider *s, double v)
{
    const QSignalBlocker block(s);
    s->setValue(static_cast<int>(base::roundHalfEven(v * 10)));
}

void sliderActive(QSlider *s, bool on)
{
    s->setEnabled(on);
    s->setStyleSheet(on ? QString() : QString("QSlider { background: silver; }"));
}

void dialColours(ui::Potentiometer *dial, bool normal)
{
    dial->setButtonColor(ui::winColor(normal ? 771797 : 8421504));
    dial->setButtonLightColor(ui::winColor(normal ? 8454143 : 8421504));
    dial->setPointerColor(normal ? QColor(Qt::black) : QColor(128, 128, 128));
}

void setDial(ui::Potentiometer *dial, double v)
{
    const QSignalBlocker block(dial);
    dial->setValue(v);
}

std::optional<int64_t> integerOf(const QLineEdit *e)
{
    bool ok = false;
    const qlonglong v = e->text().trimmed().toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    return static_cast<int64_t>(v);
}

} // namespace

// -------------------------------------------------------------------------------------------------
// Gain page: coarse gain, polarity, fine gain and offset.

void TSetup::buildGainPage()
{
    QWidget *p = pages[PageGain];
    auto *grid = new QGridLayout(p);
    CoarseGainGroup = new QGroupBox(p);
    auto *coarse = new QGridLayout(CoarseGainGroup);
    GainSelector = new QSlider(Qt::Horizontal, CoarseGainGroup);
    GainSelector->setObjectName("GainSelector");
    GainSelector->setTickPosition(QSlider::TicksBelow);
    GainSelector->setPageStep(1);
    GainSelector->setMinimumWidth(180);
    GainValueLabel = new QLabel(CoarseGainGroup);
    GainValueLabel->setObjectName("GainValueLabel");
    GainValueLabel->setAlignment(Qt::AlignCenter);
    GainDown = new RepeatButton(Qt::DownArrow, 1000, CoarseGainGroup);
    GainUp = new RepeatButton(Qt::UpArrow, 1000, CoarseGainGroup);
    GainDown->setObjectName("GainDown");
    GainUp->setObjectName("GainUp");
    GainFactorButton = new QPushButton(CoarseGainGroup);
    GainFactorButton->setObjectName("GainFactorButton");
    GainFactorButton->setAutoDefault(false);
    coarse->addWidget(GainSelector, 0, 0, 1, 3);
    coarse->addWidget(GainDown, 1, 0);
    coarse->addWidget(GainValueLabel, 1, 1);
    coarse->addWidget(GainUp, 1, 2);
    coarse->addWidget(GainFactorButton, 2, 1);
    grid->addWidget(CoarseGainGroup, 0, 0);

    PolarityGroup = new QGroupBox(p);
    auto *pol = new QVBoxLayout(PolarityGroup);
    PolaritySwitch = new LedSwitch("pos", PolarityGroup);
    PolaritySwitch->setObjectName("PolaritySwitch");
    pol->addWidget(PolaritySwitch);
    grid->addWidget(PolarityGroup, 1, 0);

    FineGainGroup = new QGroupBox(p);
    auto *fine = new QGridLayout(FineGainGroup);
    FineGainSet = new ui::Potentiometer(FineGainGroup);
    FineGainSet->setObjectName("FineGainSet");
    // Wider than high: the scale labels left and right of the knob need the
    // room; larger where the screen draws the labels larger.
    FineGainSet->setBaseSize(150, 120);
    FineGainSet->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    FineGainSet->setRange(2, 0);
    FineGainEdit = numberEdit(FineGainGroup, "FineGainEdit", 4, 0, 2);
    FineGainDown = new RepeatButton(Qt::DownArrow, 50, FineGainGroup);
    FineGainUp = new RepeatButton(Qt::UpArrow, 50, FineGainGroup);
    fine->addWidget(FineGainSet, 0, 0, 1, 3, Qt::AlignCenter);
    fine->addWidget(FineGainDown, 1, 0);
    fine->addWidget(FineGainEdit, 1, 1);
    fine->addWidget(FineGainUp, 1, 2);
    grid->addWidget(FineGainGroup, 0, 1);

    OffsetGroup = new QGroupBox(p);
    auto *off = new QHBoxLayout(OffsetGroup);
    OffsetEdit = new QSpinBox(OffsetGroup);
    OffsetEdit->setObjectName("OffsetEdit");
    OffsetEdit->setButtonSymbols(QAbstractSpinBox::NoButtons);
    OffsetEdit->setAlignment(Qt::AlignCenter);
    OffsetEdit->setRange(-65535, 65535);
    OffsetDown = new RepeatButton(Qt::DownArrow, 50, OffsetGroup);
    OffsetUp = new RepeatButton(Qt::UpArrow, 50, OffsetGroup);
    off->addWidget(OffsetDown);
    off->addWidget(OffsetEdit);
    off->addWidget(OffsetUp);
    grid->addWidget(OffsetGroup, 1, 1);

    connect(GainSelector, &QSlider::valueChanged, this, [this](int pos) {
        if (!GainSelector->signalsBlocked())
            gainSelectorMoved(pos);
    });
    connect(GainUp, &RepeatButton::step, this,
            [this] { GainSelector->setValue(GainSelector->value() + 1); });
    connect(GainDown, &RepeatButton::step, this,
            [this] { GainSelector->setValue(std::max(0, GainSelector->value() - 1)); });
    connect(GainFactorButton, &QPushButton::clicked, this, [this] { GainFactorClick(); });
    connect(PolaritySwitch, &LedSwitch::clicked, this, [this] { PolPosClick(); });
    connect(FineGainSet, &ui::Potentiometer::valueChanging, this, [this] {
        GainEditing = true;
        FineGainEdit->setValue(FineGainSet->value());
    });
    connect(FineGainSet, &ui::Potentiometer::valueChanged, this, [this] { writeFineGain(); });
    connect(FineGainUp, &RepeatButton::step, this, [this] { fineGainStep(1); });
    connect(FineGainDown, &RepeatButton::step, this, [this] { fineGainStep(-1); });
    connect(FineGainUp, &RepeatButton::finished, this, [this] { writeFineGain(); });
    connect(FineGainDown, &RepeatButton::finished, this, [this] { writeFineGain(); });
    connect(OffsetUp, &RepeatButton::step, this, [this] { offsetStep(1); });
    connect(OffsetDown, &RepeatButton::step, this, [this] { offsetStep(-1); });
    connect(OffsetUp, &RepeatButton::finished, this, [this] { writeOffset(); });
    connect(OffsetDown, &RepeatButton::finished, this, [this] { writeOffset(); });
}

// The missing-gain-table message, when the session has one to tell.
void TSetup::tellMissingGainTable()
{
    if (const std::optional<std::string> text = dialogue.takeMissingTable())
        message(shell::langText(137, "Error"), base::fromCp1252(*text), platform::MB_ICONERROR);
}

void TSetup::EnableCoarseGain()
{
    if (!dialogue.startCoarseGain()) {
        tellMissingGainTable();
        return;
    }
    GainFactorButton->setEnabled(dialogue.gainTableCount() >= 2);
    CoarseGainGroup->setEnabled(true);
    GainSelector->setEnabled(true);
    GainFactorButton->setText(QString());
    GainUp->setEnabled(true);
    GainDown->setEnabled(true);
    SelectGainTable(0);
    // The polarity is shown once the card had its time.
    dialogue.settleCoarseGain();
}

void TSetup::DisableCoarseGain()
{
    const QSignalBlocker block(GainSelector);
    GainSelector->setEnabled(false);
    GainSelector->setRange(0, 1);
    GainSelector->setValue(0);
    GainValueLabel->setText(QString());
    GainFactorButton->setEnabled(false);
    GainUp->setEnabled(false);
    GainDown->setEnabled(false);
}



void TSetup::SelectGainTable(int start)
{
    bool loaded = false;
    const int position = dialogue.selectGainTable(start, GainSelector->value(), loaded);
    tellMissingGainTable();
    {
        const QSignalBlocker block(GainSelector);
        if (loaded) {
            const GainTable &t = dialogue.gainTable();
            GainSelector->setRange(0, std::max<int>(0, static_cast<int>(t.positions.size()) - 1));
            GainFactorButton->setText(QString::fromStdString(t.factorCaption));
        }
        GainSelector->setValue(position);
    }
    if (const std::optional<std::string> text = dialogue.showPosition(GainSelector->value()))
        GainValueLabel->setText(QString::fromStdString(*text));
}

void TSetup::gainSelectorMoved(int position)
{
    if (const std::optional<std::string> text = dialogue.moveCoarseGain(position))
        GainValueLabel->setText(QString::fromStdString(*text));
}

void TSetup::GainFactorClick()
{
    SelectGainTable(dialogue.nextGainTable());
    const int pos = GainSelector->value();
    const GainTable &t = dialogue.gainTable();
    dialogue.writeCoarseGain(pos >= 0 && pos < static_cast<int>(t.positions.size())
                                 ? t.positions[pos]
                                 : std::string());
}

void TSetup::ShowPolarity()
{
    PolaritySwitch->setLit(true);
    if (SetupSession::coarseGainSign() > 0) {
        PolaritySwitch->setLedColor(ui::winColor(65280));
        PolaritySwitch->setText(shell::langText(54, "pos"));
    } else {
        PolaritySwitch->setLedColor(ui::winColor(255));
        PolaritySwitch->setText(shell::langText(55, "neg"));
    }
}

void TSetup::EnablePolarity(bool on)
{
    PolarityGroup->setEnabled(on);
    PolaritySwitch->setEnabled(on);
    if (on)
        ShowPolarity();
    else
        PolaritySwitch->setLit(false);
}

// The sign is read back and shown once the card had its time.
void TSetup::PolPosClick()
{
    dialogue.flipPolarity();
    runDueWaits();
}

void TSetup::EnableFineGain(bool on)
{
    FineGainGroup->setEnabled(on);
    OffsetGroup->setEnabled(on);
    dialColours(FineGainSet, on);
    Eye->setEnabled(on);
    if (!on) {
        setDial(FineGainSet, 0);
        FineGainEdit->setValue(0);
        OffsetEdit->setValue(0);
    }
}

void TSetup::fineGainStep(int direction)
{
    GainEditing = true;
    const double step = dialogue.fineGainStep();
    const double v = FineGainSet->value();
    if ((direction > 0 && v < FineGainSet->maxValue()) ||
        (direction < 0 && v > FineGainSet->minValue()))
        setDial(FineGainSet,
                std::clamp(v + direction * step, FineGainSet->minValue(), FineGainSet->maxValue()));
    FineGainEdit->setValue(FineGainSet->value());
}

// Fine gain reaches the device in units of 1/32768, at most 65535.
void TSetup::writeFineGain()
{
    FineGainEdit->interpretText();
    dialogue.writeFineGain(FineGainEdit->value());
    GainEditing = false;
    ReadStabilisation();
}

void TSetup::offsetStep(int direction)
{
    GainEditing = true;
    stepWithinRange(OffsetEdit, direction);
    writeOffset();
}

void TSetup::writeOffset()
{
    OffsetEdit->interpretText();
    dialogue.writeOffset(OffsetEdit->value());
}

// -------------------------------------------------------------------------------------------------
// Stabilisation page.

void TSetup::buildStabilisationPage()
{
    QWidget *p = pages[PageStabilisation];
    auto *grid = new QGridLayout(p);
    StabGroup = new QGroupBox(p);
    auto *g = new QGridLayout(StabGroup);
    StabilisationCheck = new QCheckBox(StabGroup);
    StabilisationCheck->setObjectName("StabilisationCheck");
    g->addWidget(StabilisationCheck, 0, 0);
    LeftEdit = stabEdit(StabGroup, "LeftEdit");
    RightEdit = stabEdit(StabGroup, "RightEdit");
    CentroidEdit = stabEdit(StabGroup, "CentroidEdit");
    GrosEdit = stabEdit(StabGroup, "GrosEdit");
    QLineEdit *edits[4] = {LeftEdit, RightEdit, CentroidEdit, GrosEdit};
    for (int i = 0; i < 4; ++i) {
        stabLabels[i] = new QLabel(StabGroup);
        stabLabels[i]->setBuddy(edits[i]);
        g->addWidget(stabLabels[i], i + 1, 0);
        g->addWidget(edits[i], i + 1, 1);
    }
    MinimumTimeLabel = new QLabel(StabGroup);
    MinimumTimeEdit = stabEdit(StabGroup, "MinimumTimeEdit");
    MinimumTimeLabel->setBuddy(MinimumTimeEdit);
    g->addWidget(MinimumTimeLabel, 5, 0);
    g->addWidget(MinimumTimeEdit, 5, 1);
    AutoButton = new QPushButton(StabGroup);
    AutoButton->setObjectName("AutoButton");
    SetStabButton = new QPushButton(StabGroup);
    SetStabButton->setObjectName("SetStabButton");
    AutoButton->setAutoDefault(false);
    SetStabButton->setAutoDefault(false);
    g->addWidget(AutoButton, 6, 0);
    g->addWidget(SetStabButton, 6, 1);
    grid->addWidget(StabGroup, 0, 0, 2, 1);

    LatentGroup = new QGroupBox(p);
    auto *latent = new QVBoxLayout(LatentGroup);
    LatentSwitch = new LedSwitch(shell::langText(119, "On"), LatentGroup);
    LatentSwitch->setObjectName("LatentSwitch");
    latent->addWidget(LatentSwitch);
    grid->addWidget(LatentGroup, 0, 1);

    PeakGroup = new QGroupBox(p);
    auto *peak = new QVBoxLayout(PeakGroup);
    Eye = new StabEye(PeakGroup);
    Eye->setObjectName("Eye");
    Eye->setMinimumSize(140, 40);
    peak->addWidget(Eye);
    grid->addWidget(PeakGroup, 1, 1);

    connect(StabilisationCheck, &QCheckBox::clicked, this,
            [this] { applyStabilisationCheck(true); });
    connect(AutoButton, &QPushButton::clicked, command(FindPeakCommand), &QAction::trigger);
    connect(SetStabButton, &QPushButton::clicked, command(SetStabiliserCommand), &QAction::trigger);
    connect(LatentSwitch, &LedSwitch::clicked, this, [this] { BGStabSetClick(); });
}

void TSetup::markEntered(QLineEdit *edit, bool entered)
{
    edit->setProperty("entered", entered);
    QPalette pal = edit->palette();
    pal.setColor(QPalette::Text, entered ? Qt::red : Qt::black);
    edit->setPalette(pal);
}

void TSetup::enableStabilisationGroup(bool on)
{
    StabilisationCheck->setEnabled(on);
    StabGroup->setEnabled(true);
}

void TSetup::setEyeWindow(int left, int right, int centroid)
{
    if (left != 0 && right != 0)
        Eye->setRange(centroid - (centroid - left) / 2.0, (right - centroid) / 2.0 + centroid);
}

void TSetup::ReadStabilisation()
{
    if (GainEditing)
        return;
    showFineGain();
    const int offset = static_cast<int>(dialogue.offset());
    if (OffsetEdit->value() != offset)
        OffsetEdit->setValue(offset);
    const SetupSession::Stabiliser st = dialogue.readStabiliser();
    const auto show = [](QLineEdit *e, int64_t v) {
        if (e->text() != QString::number(v))
            e->setText(QString::number(v));
    };
    show(LeftEdit, st.left);
    show(RightEdit, st.right);
    show(CentroidEdit, st.centroid);
    show(GrosEdit, st.gros);
    {
        const QSignalBlocker block(StabilisationCheck);
        StabilisationCheck->setChecked(st.gros != 0);
    }
    Eye->setVisible(st.gros != 0);
    applyStabilisationCheck(false);
    setEyeWindow(static_cast<int>(st.left), static_cast<int>(st.right),
                 static_cast<int>(st.centroid));
    if (dialogue.latent())
        LatentSwitch->setLit(true);
    MinimumTimeEdit->setText(QString::number(st.minimumTime));
}

// The device's fine gain in the dial and the edit, when it differs.
void TSetup::showFineGain()
{
    const double fine = dialogue.fineGain();
    if (std::abs(FineGainEdit->value() - fine) > 1e-9) {
        setDial(FineGainSet, fine);
        FineGainEdit->setValue(fine);
    }
}

void TSetup::ShowFineGainAndEye()
{
    if (GainEditing)
        return;
    showFineGain();
    if (dialogue.grosSchedule() == 0) {
        Eye->setVisible(false);
        return;
    }
    Eye->setVisible(true);
    const int left = LeftEdit->text().toInt(), right = RightEdit->text().toInt();
    const int centroid = CentroidEdit->text().toInt();
    if (left < right)
        Eye->setPositions(centroid, static_cast<double>(dialogue.actualCentroid()));
    else
        setEyeWindow(left, right, centroid);
}

void TSetup::enableStabFields()
{
    for (QLabel *l : stabLabels)
        l->setEnabled(true);
    CentroidEdit->setEnabled(true);
    MinimumTimeEdit->setEnabled(true);
    MinimumTimeLabel->setEnabled(true);
    if (dialogue.latent())
        LatentSwitch->setLit(true);
    const bool editable = dialogue.stabEditable();
    for (QLineEdit *e : {LeftEdit, RightEdit, GrosEdit}) {
        e->setEnabled(editable);
        e->setReadOnly(!editable);
    }
    if (cardHas(cards::NoLatentStabilisation)) {
        const bool minimumTime = cardHas(cards::StabilisationMinimumTime);
        LatentSwitch->setEnabled(false);
        LatentGroup->setEnabled(false);
        MinimumTimeEdit->setVisible(minimumTime);
        MinimumTimeLabel->setVisible(minimumTime);
    } else {
        LatentSwitch->setEnabled(true);
        LatentGroup->setEnabled(true);
        MinimumTimeEdit->setVisible(false);
        MinimumTimeLabel->setVisible(false);
    }
}

void TSetup::clearStabFields()
{
    for (QLineEdit *e : {LeftEdit, RightEdit, CentroidEdit, GrosEdit}) {
        e->setText("0");
        e->setEnabled(false);
    }
    for (QLabel *l : stabLabels)
        l->setEnabled(false);
    LatentSwitch->setEnabled(false);
    LatentSwitch->setLit(false);
    LatentGroup->setEnabled(false);
    MinimumTimeEdit->setEnabled(false);
    MinimumTimeLabel->setEnabled(false);
}

void TSetup::applyStabilisationCheck(bool byOperator)
{
    if (StabilisationCheck->isChecked()) {
        enableStabFields();
        AutoButton->setEnabled(true);
        SetStabButton->setEnabled(true);
        if (integerOf(GrosEdit).value_or(0) == 0)
            GrosEdit->setText("300");
        else
            Eye->setVisible(true);
        if (PageControl->currentIndex() == PageStabilisation && byOperator)
            LeftEdit->setFocus();
    } else {
        clearStabFields();
        GrosEdit->setText("0");
        AutoButton->setEnabled(false);
        SetStabButton->setEnabled(false);
        Eye->setVisible(false);
        if (byOperator)
            WriteStabilisation();
    }
}

// Writes the fields in their order; a field without a whole number ends the
// write there.
bool TSetup::WriteStabilisation()
{
    return dialogue.writeStabiliser({integerOf(LeftEdit), integerOf(RightEdit),
                                     integerOf(CentroidEdit), integerOf(GrosEdit),
                                     integerOf(MinimumTimeEdit)});
}

void TSetup::ApplyStabilisation()
{
    // The log line tells what the device received: a field that ended the
    // write unwritten is not reported as set.
    if (!WriteStabilisation())
        return;
    const int left = LeftEdit->text().toInt(), right = RightEdit->text().toInt(),
              centroid = CentroidEdit->text().toInt(), gros = GrosEdit->text().toInt();
    dialogue.logStabiliser(left, right, centroid, gros);
    setEyeWindow(left, right, centroid);
}

// The window is only proposed: nothing reaches the device until Set.
void TSetup::FindStabilisationPeak()
{
    const std::optional<SetupSession::PeakWindow> peak = dialogue.findPeakWindow();
    if (!peak)
        return;
    CentroidEdit->setText(QString::number(peak->centroid));
    LeftEdit->setText(QString::number(peak->left));
    RightEdit->setText(QString::number(peak->right));
}

// The switch shows what the device reads back after its pause.
void TSetup::BGStabSetClick()
{
    dialogue.setLatent(!LatentSwitch->isLit());
    runDueWaits();
}

// -------------------------------------------------------------------------------------------------
// Pole-zero page.

void TSetup::buildPoleZeroPage()
{
    QWidget *p = pages[PagePoleZero];
    auto *grid = new QGridLayout(p);
    PZInternalGroup = new QGroupBox(p);
    PZExternalGroup = new QGroupBox(p);
    QGroupBox *groups[2] = {PZInternalGroup, PZExternalGroup};
    for (int i = 0; i < 2; ++i) {
        auto *g = new QGridLayout(groups[i]);
        PZDial[i] = new ui::Potentiometer(groups[i]);
        PZDial[i]->setObjectName(i ? "PZExternalSet" : "PZInternalSet");
        PZDial[i]->setBaseSize(110, 110);
        PZDial[i]->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        PZDial[i]->setRange(i ? 2 : 1, 0);
        PZEdit[i] = numberEdit(groups[i], i ? "PZExternalEdit" : "PZInternalEdit", i ? 3 : 2, 0,
                               i ? 2000 : 1000);
        PZDown[i] = new RepeatButton(Qt::DownArrow, 50, groups[i]);
        PZUp[i] = new RepeatButton(Qt::UpArrow, 50, groups[i]);
        PZOn[i] = new LedSwitch(QString(), groups[i]);
        PZOn[i]->setObjectName(i ? "PZExternalOn" : "PZInternalOn");
        g->addWidget(PZDial[i], 0, 0, 1, 3, Qt::AlignCenter);
        g->addWidget(PZDown[i], 1, 0);
        g->addWidget(PZEdit[i], 1, 1);
        g->addWidget(PZUp[i], 1, 2);
        g->addWidget(PZOn[i], 2, 0, 1, 3);
        grid->addWidget(groups[i], 0, i);
        const bool external = i == 1;
        connect(PZDial[i], &ui::Potentiometer::valueChanging, this,
                [this, external] { PZEdit[external]->setValue(PZDial[external]->value() * 1000); });
        connect(PZDial[i], &ui::Potentiometer::valueChanged, this,
                [this, external] { writePZ(external); });
        connect(PZUp[i], &RepeatButton::step, this, [this, external] { pzStep(external, 1); });
        connect(PZDown[i], &RepeatButton::step, this, [this, external] { pzStep(external, -1); });
        connect(PZUp[i], &RepeatButton::finished, this, [this, external] { writePZ(external); });
        connect(PZDown[i], &RepeatButton::finished, this, [this, external] { writePZ(external); });
        connect(PZOn[i], &LedSwitch::clicked, this, [this, external] { pzOnClick(external); });
    }

    CompGroup = new QGroupBox(p);
    auto *comp = new QGridLayout(CompGroup);
    DecaySlider = new QSlider(Qt::Horizontal, CompGroup);
    DecaySlider->setObjectName("DecaySlider");
    DecaySlider->setRange(1, 100);
    AmplitudeSlider = new QSlider(Qt::Horizontal, CompGroup);
    AmplitudeSlider->setObjectName("AmplitudeSlider");
    AmplitudeSlider->setRange(-1000, 1000);
    DecayEdit = numberEdit(CompGroup, "DecayEdit", 0, 1, 100);
    AmplitudeEdit = numberEdit(CompGroup, "AmplitudeEdit", 1, -100, 100);
    comp->addWidget(new QLabel(shell::lang2Text(25, "Decay constant"), CompGroup), 0, 0);
    comp->addWidget(DecaySlider, 0, 1);
    comp->addWidget(DecayEdit, 0, 2);
    comp->addWidget(new QLabel(shell::lang2Text(26, "Amplitude"), CompGroup), 1, 0);
    comp->addWidget(AmplitudeSlider, 1, 1);
    comp->addWidget(AmplitudeEdit, 1, 2);
    grid->addWidget(CompGroup, 1, 0, 1, 2);
    connect(DecaySlider, &QSlider::valueChanged, this, [this](int v) { DecayEdit->setValue(v); });
    connect(AmplitudeSlider, &QSlider::valueChanged, this,
            [this](int v) { AmplitudeEdit->setValue(v / 10.0); });
    connect(DecaySlider, &QSlider::sliderReleased, this, [this] {
        DecayEdit->setValue(DecaySlider->value());
        dialogue.setCompensationDecay(DecaySlider->value());
    });
    connect(AmplitudeSlider, &QSlider::sliderReleased, this, [this] {
        AmplitudeEdit->setValue(AmplitudeSlider->value() / 10.0);
        dialogue.setCompensationAmplitude(AmplitudeSlider->value() / 10.0);
    });

    PZAutoGroup = new QGroupBox(p);
    auto *autoBox = new QHBoxLayout(PZAutoGroup);
    PZAutoSwitch = new LedSwitch(shell::lang2Text(27, "PZ Auto"), PZAutoGroup);
    PZAutoSwitch->setObjectName("PZAutoSwitch");
    PZAutoMessage = new QLabel(PZAutoGroup);
    PZAutoMessage->setObjectName("PZAutoMessage");
    autoBox->addWidget(PZAutoSwitch);
    autoBox->addWidget(PZAutoMessage, 1);
    grid->addWidget(PZAutoGroup, 2, 0, 1, 2);
    connect(PZAutoSwitch, &LedSwitch::clicked, this, [this] { SetZEMXParameterAuto(); });
}

void TSetup::pzFollowSwitch(bool external)
{
    const bool on = PZOn[external]->isLit() && PZOn[external]->isEnabled();
    PZDial[external]->setEnabled(on);
    dialColours(PZDial[external], on);
    PZEdit[external]->setEnabled(on);
    PZUp[external]->setEnabled(on);
    PZDown[external]->setEnabled(on);
}

void TSetup::EnablePZInternal(bool on) { enablePZ(false, on); }

void TSetup::EnablePZExternal(bool on) { enablePZ(true, on); }

void TSetup::enablePZ(bool external, bool on)
{
    (external ? PZExternalGroup : PZInternalGroup)->setEnabled(on);
    PZOn[external]->setEnabled(on);
    if (on) {
        setDial(PZDial[external], dialogue.poleZero(external) / 1000.0);
        PZEdit[external]->setValue(PZDial[external]->value() * 1000);
        PZOn[external]->setLit(cardHas(cards::PoleZeroStatus) ? dialogue.poleZeroOn(external)
                                                              : PZDial[external]->value() > 0);
    } else {
        PZOn[external]->setLit(false);
    }
    pzFollowSwitch(external);
}

void TSetup::pzStep(bool external, int direction)
{
    ui::Potentiometer *dial = PZDial[external];
    setDial(dial,
            std::clamp(dial->value() + direction * 0.00001, dial->minValue(), dial->maxValue()));
    PZEdit[external]->setValue(dial->value() * 1000);
}

void TSetup::writePZ(bool external)
{
    if (!external && PZDial[0]->value() < 0.001) {
        setDial(PZDial[0], 0.001);
        PZEdit[0]->setValue(1);
    }
    PZEdit[external]->interpretText();
    dialogue.writePoleZero(external, PZEdit[external]->value());
}

// The On switch: a card whose pole zero follows the status command switches it
// there and keeps the value; the other cards write the value, or -1 for off.
void TSetup::pzOnClick(bool external)
{
    const bool lit = !PZOn[external]->isLit();
    PZOn[external]->setLit(lit);
    const double v = dialogue.switchPoleZero(external, lit, PZEdit[external]->value());
    if (lit) {
        setDial(PZDial[external], v / 1000.0);
        PZEdit[external]->setValue(v);
    }
    pzFollowSwitch(external);
}

void TSetup::EnableCompensation(bool on)
{
    CompGroup->setEnabled(on);
    sliderActive(DecaySlider, on);
    sliderActive(AmplitudeSlider, on);
    DecayEdit->setEnabled(on);
    AmplitudeEdit->setEnabled(on);
    if (!on)
        return;
    const auto [decay, amplitude] = dialogue.compensation();
    {
        const QSignalBlocker a(DecaySlider), b(AmplitudeSlider);
        DecaySlider->setValue(static_cast<int>(base::roundHalfEven(decay)));
        AmplitudeSlider->setValue(static_cast<int>(base::roundHalfEven(amplitude * 10)));
    }
    DecayEdit->setValue(decay);
    AmplitudeEdit->setValue(amplitude);
}

// The LED stays lit and the cursor waits until the card had its time.
void TSetup::SetZEMXParameterAuto()
{
    PZAutoMessage->clear();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    PZAutoSwitch->setLit(true);
    dialogue.estimatePoleZero(PZOn[0]->isLit(), PZOn[1]->isLit());
    runDueWaits();
}

// The estimation's result: the message and the values of the estimated sides.
void TSetup::poleZeroEstimated(int sides)
{
    PZAutoMessage->setText(dialogue.estimateDone() ? shell::lang2Text(72, "Done")
                                                   : shell::langText(137, "Error"));
    if (sides != 0) {
        PZEdit[1]->setValue(dialogue.poleZero(true));
        if (sides == 2)
            PZEdit[0]->setValue(dialogue.poleZero(false));
    } else {
        PZEdit[0]->setValue(dialogue.poleZero(false));
    }
    PZAutoSwitch->setLit(false);
    QApplication::restoreOverrideCursor();
}

// -------------------------------------------------------------------------------------------------
// Shaping page.

void TSetup::buildShapingPage()
{
    QWidget *p = pages[PageShaping];
    auto *grid = new QGridLayout(p);
    static const char *const sliders[3] = {"ShapingSlider", "TopSlider", "BaseLineSlider"};
    static const char *const edits[3] = {"ShapingEdit", "TopEdit", "BaseLineEdit"};
    const double lo[3] = {0, 0, 1}, hi[3] = {50, 25, 200};
    for (int i = 0; i < 4; ++i) {
        ShapingGroups[i] = new QGroupBox(p);
        grid->addWidget(ShapingGroups[i], i, 0);
    }
    for (int i = 0; i < 3; ++i) {
        auto *row = new QHBoxLayout(ShapingGroups[i]);
        ShapingSlider[i] = tenthsSlider(ShapingGroups[i], sliders[i], lo[i], hi[i]);
        ShapingEdit[i] = numberEdit(ShapingGroups[i], edits[i], 1, lo[i], hi[i]);
        row->addWidget(ShapingSlider[i], 1);
        row->addWidget(ShapingEdit[i]);
        connect(ShapingSlider[i], &QSlider::valueChanged, this, [this, i] {
            ShapingEdit[i]->setValue(i == 2 ? std::round(tenths(ShapingSlider[i]))
                                            : tenths(ShapingSlider[i]));
        });
        connect(ShapingSlider[i], &QSlider::sliderReleased, this, [this, i] {
            ShapingEdit[i]->setValue(tenths(ShapingSlider[i]));
            shapingReleased(i);
        });
    }
    BaselineAutoButton = new ui::ColorSpeedButton(ShapingGroups[2]);
    BaselineAutoButton->setObjectName("BaselineAutoButton");
    BaselineAutoButton->setFixedSize(30, 17);
    ShapingGroups[2]->layout()->addWidget(BaselineAutoButton);
    ShapingGroups[2]->layout()->addWidget(new QLabel(shell::lang2Text(93, "Automatic"), p));
    auto *pulser = new QHBoxLayout(ShapingGroups[3]);
    PulserSwitch = new LedSwitch(QString(), ShapingGroups[3]);
    PulserSwitch->setObjectName("PulserSwitch");
    pulser->addWidget(PulserSwitch);
    connect(BaselineAutoButton, &ui::ColorSpeedButton::clicked, this,
            [this] { baselineAutomaticClick(); });
    connect(PulserSwitch, &LedSwitch::clicked, this, [this] { pulserClick(); });
}

void TSetup::EnableShaping(bool on)
{
    for (QGroupBox *g : ShapingGroups)
        g->setEnabled(on);
    for (int i = 0; i < 3; ++i) {
        sliderActive(ShapingSlider[i], on);
        ShapingEdit[i]->setEnabled(on);
    }
    PulserSwitch->setEnabled(on);
    BaselineAutoButton->setEnabled(on);
    if (!on)
        return;
    const SetupSession::Shaping sh = dialogue.shaping();
    sliderActive(ShapingSlider[2], !sh.autoBaseline);
    ShapingEdit[2]->setEnabled(!sh.autoBaseline);
    BaselineAutoButton->setBgColor(sh.autoBaseline ? kSetLime : kSetGreen);
    for (int i = 0; i < 3; ++i)
        showShaping(i, sh.values[i]);
    PulserSwitch->setLit(sh.pulser);
}

// The value is read back once the card had its time.
void TSetup::shapingReleased(int which)
{
    dialogue.setShaping(which, which == 0 ? ShapingEdit[0]->value() : tenths(ShapingSlider[which]));
    runDueWaits();
}

void TSetup::showShaping(int which, double value)
{
    setTenths(ShapingSlider[which], value);
    ShapingEdit[which]->setValue(value);
}

void TSetup::baselineAutomaticClick()
{
    if (BaselineAutoButton->bgColor() == kSetLime) {
        sliderActive(ShapingSlider[2], true);
        BaselineAutoButton->setBgColor(kSetGreen);
        showShaping(2, dialogue.shapingValue(2));
        ShapingEdit[2]->setEnabled(true);
        dialogue.setAutoBaseline(false);
    } else {
        sliderActive(ShapingSlider[2], false);
        BaselineAutoButton->setBgColor(kSetLime);
        ShapingEdit[2]->setEnabled(false);
        dialogue.setAutoBaseline(true);
    }
}

// The switch shows the state read back after the pulser's pause.
void TSetup::pulserClick()
{
    dialogue.setPulser(!PulserSwitch->isLit());
    runDueWaits();
}

// -------------------------------------------------------------------------------------------------
// Coincidence page.

void TSetup::buildCoincidencePage()
{
    QWidget *p = pages[PageCoincidence];
    auto *grid = new QGridLayout(p);
    CoincGroup = new QGroupBox(p);
    auto *g = new QGridLayout(CoincGroup);
    TriggerPolaritySwitch = new LedSwitch("pos", CoincGroup);
    TriggerPolaritySwitch->setObjectName("TriggerPolaritySwitch");
    TriggerModeSwitch = new LedSwitch("coinc", CoincGroup);
    TriggerModeSwitch->setObjectName("TriggerModeSwitch");
    g->addWidget(TriggerPolaritySwitch, 0, 0);
    g->addWidget(new QLabel(shell::lang2Text(49, "Mode"), CoincGroup), 0, 1);
    g->addWidget(TriggerModeSwitch, 0, 2);
    grid->addWidget(CoincGroup, 0, 0);
    auto *delayBox = new QGroupBox(" " + shell::lang2Text(50, "Delay") + " ", p);
    auto *gateBox = new QGroupBox(" " + shell::lang2Text(51, "Gate") + " ", p);
    DelaySlider = tenthsSlider(delayBox, "DelaySlider", -256, 256);
    GateSlider = tenthsSlider(gateBox, "GateSlider", 0, 256);
    DelayEdit = numberEdit(delayBox, "DelayEdit", 1, -256, 256);
    GateEdit = numberEdit(gateBox, "GateEdit", 1, 0, 256);
    auto *d = new QHBoxLayout(delayBox);
    d->addWidget(DelaySlider, 1);
    d->addWidget(DelayEdit);
    auto *ga = new QHBoxLayout(gateBox);
    ga->addWidget(GateSlider, 1);
    ga->addWidget(GateEdit);
    grid->addWidget(delayBox, 1, 0);
    grid->addWidget(gateBox, 2, 0);
    connect(TriggerModeSwitch, &LedSwitch::clicked, this, [this] { coincSwitchClick(true); });
    connect(TriggerPolaritySwitch, &LedSwitch::clicked, this, [this] { coincSwitchClick(false); });
    connect(DelaySlider, &QSlider::valueChanged, this,
            [this] { DelayEdit->setValue(tenths(DelaySlider)); });
    connect(GateSlider, &QSlider::valueChanged, this,
            [this] { GateEdit->setValue(tenths(GateSlider)); });
    connect(DelaySlider, &QSlider::sliderReleased, this, [this] { coincSliderReleased(true); });
    connect(GateSlider, &QSlider::sliderReleased, this, [this] { coincSliderReleased(false); });
}

void TSetup::showCoincMode()
{
    TriggerModeSwitch->setLedColor(ui::winColor(CoincMode ? 65280 : 255));
    TriggerModeSwitch->setText(CoincMode ? "coinc" : "anticoinc");
}

void TSetup::showCoincPolarity()
{
    TriggerPolaritySwitch->setLedColor(ui::winColor(CoincPolarity ? 255 : 65280));
    TriggerPolaritySwitch->setText(CoincPolarity ? shell::langText(55, "neg")
                                                 : shell::langText(54, "pos"));
}

void TSetup::EnableCoincidence(bool on)
{
    CoincGroup->setEnabled(on);
    for (QWidget *w :
         {static_cast<QWidget *>(TriggerModeSwitch), static_cast<QWidget *>(TriggerPolaritySwitch),
          static_cast<QWidget *>(DelayEdit), static_cast<QWidget *>(GateEdit),
          DelayEdit->parentWidget(), GateEdit->parentWidget()})
        w->setEnabled(on);
    sliderActive(DelaySlider, on);
    sliderActive(GateSlider, on);
    TriggerModeSwitch->setLit(on);
    TriggerPolaritySwitch->setLit(on);
    if (!on)
        return;
    const SetupSession::Coincidence co = dialogue.coincidence();
    CoincMode = co.mode;
    CoincPolarity = co.polarity;
    const double delay = co.delay, gate = co.gate;
    setTenths(DelaySlider, delay);
    setTenths(GateSlider, gate);
    DelayEdit->setValue(delay);
    GateEdit->setValue(gate);
    showCoincMode();
    showCoincPolarity();
}

void TSetup::coincSwitchClick(bool mode)
{
    if (mode) {
        CoincMode = !CoincMode;
        showCoincMode();
        CoincMode = dialogue.setCoincidenceMode(CoincMode);
        showCoincMode();
    } else {
        CoincPolarity = !CoincPolarity;
        showCoincPolarity();
        CoincPolarity = dialogue.setCoincidencePolarity(CoincPolarity);
        showCoincPolarity();
    }
}

void TSetup::coincSliderReleased(bool delay)
{
    if (delay)
        dialogue.setCoincidenceDelay(tenths(DelaySlider));
    else
        dialogue.setCoincidenceGate(tenths(GateSlider));
}

// -------------------------------------------------------------------------------------------------
// Monitor, battery and networked-instrument pages.

void TSetup::buildMonitorPage()
{
    QWidget *p = pages[PageMonitor];
    auto *row = new QHBoxLayout(p);
    CurrentMeter = new ui::RateMeter(p);
    CurrentMeter->setObjectName("CurrentMeter");
    ActualHVMeter = new ui::RateMeter(p);
    ActualHVMeter->setObjectName("ActualHVMeter");
    for (ui::RateMeter *m : {CurrentMeter, ActualHVMeter}) {
        m->setMinimumSize(180, 110);
        m->setMinValue(0);
        row->addWidget(m);
    }
}

void TSetup::buildBatteryPage()
{
    QWidget *p = pages[PageBattery];
    auto *grid = new QGridLayout(p);
    MainBattery = new ui::RateMeter(p);
    MainBattery->setObjectName("MainBattery");
    BackupBattery = new ui::RateMeter(p);
    BackupBattery->setObjectName("BackupBattery");
    for (ui::RateMeter *m : {MainBattery, BackupBattery}) {
        m->setMinimumSize(160, 100);
        m->setMinValue(5);
        m->setMaxValue(9);
        m->setLowAlarm(5.9);
        m->setHighAlarm(8.4);
        m->setEnableLowAlarm(true);
        m->setEnableHighAlarm(true);
        m->setCaption(shell::lang2Text(100, "Voltage"));
    }
    grid->addWidget(MainBattery, 0, 0);
    grid->addWidget(BackupBattery, 0, 1);
    PowerDownGroup = new QGroupBox(p);
    auto *g = new QGridLayout(PowerDownGroup);
    PowerDownEdit = new QSpinBox(PowerDownGroup);
    PowerDownEdit->setObjectName("PowerDownEdit");
    PowerDownEdit->setButtonSymbols(QAbstractSpinBox::NoButtons);
    PowerDownEdit->setAlignment(Qt::AlignCenter);
    PowerDownEdit->setRange(0, 4320);
    PowerDownEdit->setSuffix(" min");
    PowerDownDown = new RepeatButton(Qt::DownArrow, 50, PowerDownGroup);
    PowerDownUp = new RepeatButton(Qt::UpArrow, 50, PowerDownGroup);
    PowerDownDown->setObjectName("PowerDownDown");
    PowerDownUp->setObjectName("PowerDownUp");
    RemainingEdit = new QLineEdit(PowerDownGroup);
    RemainingEdit->setObjectName("RemainingEdit");
    RemainingEdit->setReadOnly(true);
    RemainingEdit->setFocusPolicy(Qt::NoFocus);
    g->addWidget(PowerDownDown, 0, 0);
    g->addWidget(PowerDownEdit, 0, 1);
    g->addWidget(PowerDownUp, 0, 2);
    g->addWidget(new QLabel(shell::lang2Text(99, "Remaining time"), PowerDownGroup), 1, 0, 1, 2);
    g->addWidget(RemainingEdit, 1, 2);
    grid->addWidget(PowerDownGroup, 1, 0, 1, 2);
    connect(PowerDownUp, &RepeatButton::step, this, [this] { stepWithinRange(PowerDownEdit, 1); });
    connect(PowerDownDown, &RepeatButton::step, this,
            [this] { stepWithinRange(PowerDownEdit, -1); });
    connect(PowerDownUp, &RepeatButton::finished, this, [this] { writePowerDown(); });
    connect(PowerDownDown, &RepeatButton::finished, this, [this] { writePowerDown(); });
}

void TSetup::enableBattery(bool on, bool timeOnly)
{
    MainBattery->setEnabled(on && !timeOnly);
    BackupBattery->setEnabled(on && !timeOnly);
    PowerDownGroup->setEnabled(on);
    if (on) {
        const QSignalBlocker block(PowerDownEdit);
        PowerDownEdit->setValue(static_cast<int>(dialogue.powerDownMinutes()));
    }
}

void TSetup::writePowerDown()
{
    PowerDownEdit->interpretText();
    dialogue.setPowerDownMinutes(PowerDownEdit->value());
}

void TSetup::buildNetworkPage()
{
    QWidget *p = pages[PageNetwork];
    auto *grid = new QGridLayout(p);
    StartStopGroup = new QGroupBox(p);
    auto *g = new QHBoxLayout(StartStopGroup);
    ExternalStart = new LedSwitch(QString(), StartStopGroup);
    ExternalStart->setObjectName("ExternalStart");
    ExternalStop = new LedSwitch(QString(), StartStopGroup);
    ExternalStop->setObjectName("ExternalStop");
    DwellSwitch = new LedSwitch("Dwell", StartStopGroup);
    DwellSwitch->setObjectName("DwellSwitch");
    g->addWidget(ExternalStart);
    g->addWidget(ExternalStop);
    g->addWidget(DwellSwitch);
    grid->addWidget(StartStopGroup, 0, 0);
    auto *tempBox = new QGroupBox(" " + shell::lang2Text(147, "Temperature") + " ", p);
    auto *t = new QVBoxLayout(tempBox);
    TemperatureMeter = new ui::RateMeter(tempBox);
    TemperatureMeter->setObjectName("TemperatureMeter");
    TemperatureMeter->setMinimumSize(180, 100);
    TemperatureMeter->setCaption(QString::fromUtf8("T(°C)"));
    TemperatureMeter->setMinValue(0);
    TemperatureMeter->setMaxValue(80);
    TemperatureMeter->setHighAlarm(60);
    TemperatureMeter->setEnableHighAlarm(true);
    t->addWidget(TemperatureMeter);
    grid->addWidget(tempBox, 1, 0);
    connect(ExternalStart, &LedSwitch::clicked, this, [this] {
        ExternalStart->setLit(!ExternalStart->isLit());
        dialogue.setExternal(true, ExternalStart->isLit());
    });
    connect(ExternalStop, &LedSwitch::clicked, this, [this] {
        ExternalStop->setLit(!ExternalStop->isLit());
        dialogue.setExternal(false, ExternalStop->isLit());
    });
    connect(DwellSwitch, &LedSwitch::clicked, this, [this] {
        DwellSwitch->setLit(!DwellSwitch->isLit());
        dialogue.setDwell(DwellSwitch->isLit());
    });
}

void TSetup::enableNetwork(bool startStop, bool dwell)
{
    ExternalStart->setEnabled(startStop);
    ExternalStop->setEnabled(startStop);
    DwellSwitch->setEnabled(dwell);
    StartStopGroup->setEnabled(startStop || dwell);
    if (startStop || dwell)
        pollNetwork();
}

void TSetup::pollNetwork()
{
    const SetupSession::Network n = dialogue.network();
    ExternalStart->setLit(n.start);
    ExternalStop->setLit(n.stop);
    DwellSwitch->setLit(n.dwell);
    TemperatureMeter->setValue(n.temperature);
}

} // namespace instrument
