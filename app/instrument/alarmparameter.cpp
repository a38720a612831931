#include "app/instrument/alarmparameter.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <cmath>

#include "include/qumalimits.h"
#include "ui/ratemeter.h"
#include "ui/soundplayer.h"
#include "app/instrument/alarmmonitor.h"
#include "app/shell/formplace.h"
#include "include/Qumaint32.h"

namespace instrument {

namespace {

const QColor kWhite(255, 255, 255);
const QColor kSilver(192, 192, 192);

// An edit that is on: enabled, white and editable; off: disabled, silver
// and read-only.
template <typename Edit>
void switchEdit(Edit *edit, bool on)
{
    edit->setEnabled(on);
    edit->setReadOnly(!on);
    QPalette p = edit->palette();
    p.setColor(QPalette::Base, on ? kWhite : kSilver);
    edit->setPalette(p);
}

QDoubleSpinBox *numberEdit(QWidget *parent, const char *name)
{
    auto *e = new QDoubleSpinBox(parent);
    e->setObjectName(QString::fromLatin1(name));
    e->setDecimals(0);
    e->setRange(-1e12, 1e12);
    e->setButtonSymbols(QAbstractSpinBox::NoButtons);
    e->setAlignment(Qt::AlignRight);
    return e;
}

QLabel *sectionLabel(QWidget *parent)
{
    auto *l = new QLabel(parent);
    QFont f = l->font();
    f.setBold(true);
    l->setFont(f);
    return l;
}

// A section's heading: its label, then a line from 6 pixels right of the
// label to the right edge less 6 pixels.
QHBoxLayout *sectionRow(QLabel *label)
{
    auto *row = new QHBoxLayout;
    row->setSpacing(6);
    row->addWidget(label);
    auto *line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    row->addWidget(line, 1);
    row->addSpacing(0);
    return row;
}

QString defaultChooseWave(QWidget *parent, const QString &folder)
{
    return QFileDialog::getOpenFileName(parent, QString(), folder,
                                        QStringLiteral("Wave (*.wav *.WAV);;* (*)"));
}

} // namespace

std::function<QString(QWidget *, const QString &)> TAlarmParameterForm::chooseWaveFile =
    defaultChooseWave;

TAlarmParameterForm::TAlarmParameterForm(TAlarmMonitorForm *monitor, TAlarmRatemeter *panel)
    : QDialog(nullptr, Qt::Dialog | Qt::WindowStaysOnTopHint), Monitor(monitor), Panel(panel)
{
    setObjectName(QStringLiteral("AlarmParameterForm"));
    setAttribute(Qt::WA_DeleteOnClose);
    setAttribute(Qt::WA_QuitOnClose, false);

    auto *main = new QVBoxLayout(this);
    main->setContentsMargins(6, 6, 6, 6);
    ValueName = new QLabel(this);
    ValueName->setObjectName(QStringLiteral("ValueName"));
    ValueName->setStyleSheet(QStringLiteral(
        "QLabel { color: white; font-weight: bold; padding: 3px; background: "
        "qlineargradient(x1:0, y1:0, x2:1, y2:0, stop:0 #000080, stop:1 #1084d0); }"));
    main->addWidget(ValueName);

    // Spectrum
    SpectrumSection = sectionLabel(this);
    main->addLayout(sectionRow(SpectrumSection));
    auto *spectrum = new QGridLayout;
    SpectrumNumberLabel = new QLabel(this);
    ROINumberLabel = new QLabel(this);
    RegionLabel = new QLabel(this);
    SpectrumNumberEdit = new QSpinBox(this);
    SpectrumNumberEdit->setObjectName(QStringLiteral("SpectrumNumberEdit"));
    SpectrumNumberEdit->setRange(1, limits::kSpectra);
    ROINumberEdit = new QSpinBox(this);
    ROINumberEdit->setObjectName(QStringLiteral("ROINumberEdit"));
    ROINumberEdit->setRange(1, 128);
    for (QSpinBox *s : {SpectrumNumberEdit, ROINumberEdit}) {
        if (auto *text = s->findChild<QLineEdit *>())
            text->setReadOnly(true); // arrows and keys only, no typing
        connect(s, &QSpinBox::valueChanged, this,
                [this] { DisplayROIRange(SpectrumNumberEdit->value(), ROINumberEdit->value()); });
    }
    RegionEdit = new QLineEdit(this);
    RegionEdit->setObjectName(QStringLiteral("RegionEdit"));
    RegionEdit->setReadOnly(true);
    RegionEdit->setFocusPolicy(Qt::NoFocus);
    spectrum->addWidget(SpectrumNumberLabel, 0, 0);
    spectrum->addWidget(SpectrumNumberEdit, 1, 0);
    spectrum->addWidget(ROINumberLabel, 0, 1);
    spectrum->addWidget(ROINumberEdit, 1, 1);
    spectrum->addWidget(RegionLabel, 0, 2);
    spectrum->addWidget(RegionEdit, 1, 2);
    main->addLayout(spectrum);

    // Ratemeter range
    RangeSection = sectionLabel(this);
    main->addLayout(sectionRow(RangeSection));
    auto *range = new QGridLayout;
    MinLabel = new QLabel(this);
    MaxLabel = new QLabel(this);
    MinValueEdit = numberEdit(this, "MinValueEdit");
    MaxValueEdit = numberEdit(this, "MaxValueEdit");
    range->addWidget(MinLabel, 0, 0);
    range->addWidget(MinValueEdit, 1, 0);
    range->addWidget(MaxLabel, 0, 1);
    range->addWidget(MaxValueEdit, 1, 1);
    main->addLayout(range);

    // Alarm level
    LevelSection = sectionLabel(this);
    main->addLayout(sectionRow(LevelSection));
    auto *levels = new QGridLayout;
    const auto level = [&](int row, const char *box, const char *edit, QCheckBox *&check,
                           QLabel *&label, QDoubleSpinBox *&value) {
        check = new QCheckBox(this);
        check->setObjectName(QString::fromLatin1(box));
        label = new QLabel(this);
        value = numberEdit(this, edit);
        levels->addWidget(check, row, 0);
        levels->addWidget(label, row, 1, Qt::AlignRight);
        levels->addWidget(value, row, 2);
    };
    level(0, "LowAlarmCheckBox", "LowAlarmEdit", LowAlarmCheckBox, LowLevelLabel, LowAlarmEdit);
    level(1, "MediumAlarmCheckBox", "MediumAlarmEdit", MediumAlarmCheckBox, MediumLevelLabel,
          MediumAlarmEdit);
    level(2, "HighAlarmCheckBox", "HighAlarmEdit", HighAlarmCheckBox, HighLevelLabel,
          HighAlarmEdit);
    connect(LowAlarmCheckBox, &QCheckBox::clicked, this, [this](bool on) { EnableLowAlarm(on); });
    connect(MediumAlarmCheckBox, &QCheckBox::clicked, this,
            [this](bool on) { EnableMediumAlarm(on); });
    connect(HighAlarmCheckBox, &QCheckBox::clicked, this, [this](bool on) { EnableHighAlarm(on); });
    main->addLayout(levels);

    // Alarm function
    FunctionSection = sectionLabel(this);
    main->addLayout(sectionRow(FunctionSection));
    auto *function = new QGridLayout;
    PCSpeakerCheckBox = new QCheckBox(this);
    PCSpeakerCheckBox->setObjectName(QStringLiteral("PCSpeakerCheckBox"));
    connect(PCSpeakerCheckBox, &QCheckBox::clicked, this,
            [this](bool on) { EnablePCAlarmSound(on); });
    function->addWidget(PCSpeakerCheckBox, 0, 0, 1, 2);
    const auto sound = [&](int row, const char *name, QLabel *&label, QLineEdit *&edit) {
        label = new QLabel(this);
        edit = new QLineEdit(this);
        edit->setObjectName(QString::fromLatin1(name));
        edit->setMinimumWidth(180);
        edit->installEventFilter(this);
        function->addWidget(label, row, 0);
        function->addWidget(edit, row, 1);
    };
    sound(1, "LowAlarmSoundEdit", LowSoundLabel, LowAlarmSoundEdit);
    sound(2, "MediumAlarmSoundEdit", MediumSoundLabel, MediumAlarmSoundEdit);
    sound(3, "HighAlarmSoundEdit", HighSoundLabel, HighAlarmSoundEdit);
    main->addLayout(function);

    PopupMenu = new QMenu(this);
    QAction *test = PopupMenu->addAction(QStringLiteral("Test"));
    test->setObjectName(QStringLiteral("TestSoundMenu"));
    connect(test, &QAction::triggered, this, [this] { TestSoundMenuClick(); });
    for (QWidget *w : std::initializer_list<QWidget *>{PCSpeakerCheckBox, LowAlarmSoundEdit,
                                                       MediumAlarmSoundEdit, HighAlarmSoundEdit}) {
        w->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(w, &QWidget::customContextMenuRequested, this, [this, w](const QPoint &at) {
            w->setFocus(Qt::PopupFocusReason);
            PopupMenu->popup(w->mapToGlobal(at));
        });
    }

    auto *buttons = new QHBoxLayout;
    DeleteButton = new QPushButton(this);
    DeleteButton->setObjectName(QStringLiteral("DeleteButton"));
    SetButton = new QPushButton(this);
    SetButton->setObjectName(QStringLiteral("SetButton"));
    QuitButton = new QPushButton(this);
    QuitButton->setObjectName(QStringLiteral("QuitButton"));
    for (QPushButton *b : {DeleteButton, SetButton, QuitButton})
        b->setAutoDefault(false);
    buttons->addWidget(DeleteButton);
    buttons->addStretch(1);
    buttons->addWidget(SetButton);
    buttons->addWidget(QuitButton);
    main->addSpacing(6);
    main->addLayout(buttons);
    connect(DeleteButton, &QPushButton::clicked, this, [this] { DeleteButtonClick(); });
    connect(SetButton, &QPushButton::clicked, this, [this] { SetButtonClick(); });
    connect(QuitButton, &QPushButton::clicked, this, [this] { QuitButtonClick(); });

    WavePlayer = std::make_unique<ui::SoundPlayer>(nullptr, Monitor->makeSoundBackend());
    setTexts();
    loadPanel();
}

TAlarmParameterForm::~TAlarmParameterForm() = default;

void TAlarmParameterForm::EnableLowAlarm(bool Flag)
{
    LowAlarmCheckBox->setChecked(Flag);
    switchEdit(LowAlarmEdit, Flag);
}

void TAlarmParameterForm::EnableMediumAlarm(bool Flag)
{
    MediumAlarmCheckBox->setChecked(Flag);
    switchEdit(MediumAlarmEdit, Flag);
}

void TAlarmParameterForm::EnableHighAlarm(bool Flag)
{
    HighAlarmCheckBox->setChecked(Flag);
    switchEdit(HighAlarmEdit, Flag);
}

void TAlarmParameterForm::EnablePCAlarmSound(bool Flag)
{
    PCSpeakerCheckBox->setChecked(Flag);
    for (QLineEdit *e : {LowAlarmSoundEdit, MediumAlarmSoundEdit, HighAlarmSoundEdit})
        switchEdit(e, !Flag);
}

void TAlarmParameterForm::DisplayROIRange(int Spectrum, int ROI)
{
    int32_t left = 0, right = 0, colour = 0;
    GetRoiInfo(Spectrum, ROI, &left, &right, &colour);
    RegionEdit->setText(left >= right ? QStringLiteral("???")
                                      : QStringLiteral("%1 - %2").arg(left).arg(right));
}

void TAlarmParameterForm::loadPanel()
{
    if (!Panel)
        return;
    ValueName->setText(shell::lang2Text(77, "Monitor") + ' ' +
                       QString::number(Panel->number() + 1));
    const ui::RateMeter *m = Panel->Ratemeter;
    EnableLowAlarm(m->enableLowAlarm());
    EnableMediumAlarm(m->enableMediumAlarm());
    EnableHighAlarm(m->enableHighAlarm());
    LowAlarmEdit->setValue(m->lowAlarm());
    MediumAlarmEdit->setValue(m->mediumAlarm());
    HighAlarmEdit->setValue(m->highAlarm());
    MinValueEdit->setValue(m->minValue());
    MaxValueEdit->setValue(m->maxValue());
    {
        const QSignalBlocker a(SpectrumNumberEdit), b(ROINumberEdit);
        SpectrumNumberEdit->setValue(Panel->Spectrum);
        ROINumberEdit->setValue(Panel->ROI);
    }
    EnablePCAlarmSound(Panel->PCSpeakerAlarm);
    LowFile = Panel->LowAlarmWavFile;
    MediumFile = Panel->MediumAlarmWavFile;
    HighFile = Panel->HighAlarmWavFile;
    LowAlarmSoundEdit->setText(QFileInfo(LowFile).fileName());
    MediumAlarmSoundEdit->setText(QFileInfo(MediumFile).fileName());
    HighAlarmSoundEdit->setText(QFileInfo(HighFile).fileName());
    DisplayROIRange(Panel->Spectrum, Panel->ROI);
}

// A language switch while the form is open gives it the new texts.
void TAlarmParameterForm::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange)
        setTexts();
    QDialog::changeEvent(event);
}

void TAlarmParameterForm::setTexts()
{
    using shell::lang2Text;
    using shell::langText;
    using shell::noAmpersand;
    setWindowTitle(lang2Text(114, "Alarm parameter"));
    SpectrumSection->setText(langText(29, "Spectrum"));
    SpectrumNumberLabel->setText(lang2Text(115, "Spectrum number"));
    ROINumberLabel->setText(lang2Text(116, "ROI number"));
    RegionLabel->setText(langText(80, "Region"));
    RangeSection->setText(lang2Text(117, "Ratemeter range"));
    MinLabel->setText(langText(56, "Min"));
    MaxLabel->setText(langText(57, "Max"));
    LevelSection->setText(lang2Text(126, "Alarm level"));
    LowAlarmCheckBox->setText(lang2Text(118, "Enable low alarm"));
    MediumAlarmCheckBox->setText(lang2Text(119, "Enable medium alarm"));
    HighAlarmCheckBox->setText(lang2Text(120, "Enable high alarm"));
    for (QLabel *l : {LowLevelLabel, MediumLevelLabel, HighLevelLabel})
        l->setText(langText(232, "Threshold"));
    FunctionSection->setText(langText(230, "Alarm function"));
    PCSpeakerCheckBox->setText(lang2Text(121, "PC speaker"));
    LowSoundLabel->setText(lang2Text(122, "Low alarm sound"));
    MediumSoundLabel->setText(lang2Text(123, "Medium alarm sound"));
    HighSoundLabel->setText(lang2Text(124, "High alarm sound"));
    DeleteButton->setText(noAmpersand(langText(109, "&Delete")));
    SetButton->setText(noAmpersand(langText(46, "&Set")));
    QuitButton->setText(noAmpersand(langText(157, "&Quit")));
}

QString &TAlarmParameterForm::fileOf(QLineEdit *edit)
{
    return edit == LowAlarmSoundEdit      ? LowFile
           : edit == MediumAlarmSoundEdit ? MediumFile
                                          : HighFile;
}

void TAlarmParameterForm::AlarmSoundEditDblClick(QLineEdit *edit)
{
    QString &file = fileOf(edit);
    const QString chosen = chooseWaveFile(this, QFileInfo(file).absolutePath());
    if (chosen.isEmpty())
        return;
    file = QFileInfo(chosen).absoluteFilePath();
    edit->setText(QFileInfo(chosen).fileName());
}

void TAlarmParameterForm::TestSoundMenuClick()
{
    QWidget *focused = focusWidget();
    if (focused == PCSpeakerCheckBox) {
        Monitor->Timer1Timer();
        return;
    }
    for (QLineEdit *e : {LowAlarmSoundEdit, MediumAlarmSoundEdit, HighAlarmSoundEdit})
        if (focused == e) {
            const QString &file = fileOf(e);
            if (!file.isEmpty() && QFileInfo(file).isFile()) {
                WavePlayer->setWaveFile(file);
                WavePlayer->setPlayState(ui::SoundPlayer::PlayState::StartExit);
            }
        }
}

void TAlarmParameterForm::SetButtonClick()
{
    if (!Panel)
        return;
    Monitor->SetAlarmRatemeter(
        Panel->number(), SpectrumNumberEdit->value(), ROINumberEdit->value(), MinValueEdit->value(),
        MaxValueEdit->value(), LowAlarmCheckBox->isChecked(), MediumAlarmCheckBox->isChecked(),
        HighAlarmCheckBox->isChecked(), LowAlarmEdit->value(), MediumAlarmEdit->value(),
        HighAlarmEdit->value(), PCSpeakerCheckBox->isChecked(), LowFile, MediumFile, HighFile);
}

void TAlarmParameterForm::DeleteButtonClick()
{
    const auto &list = Monitor->panels();
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i] == Panel) {
            Panel = nullptr;
            Monitor->DeleteAlarmRatemeter(static_cast<int>(i));
            break;
        }
    close();
}

void TAlarmParameterForm::QuitButtonClick() { close(); }

void TAlarmParameterForm::reject() { close(); }

void TAlarmParameterForm::showEvent(QShowEvent *event)
{
    if (!Loaded) {
        Loaded = true;
        shell::restorePlace(this, "AlarmParameter");
    }
    QDialog::showEvent(event);
}

void TAlarmParameterForm::closeEvent(QCloseEvent *event)
{
    shell::storePlace(this, "AlarmParameter");
    event->accept();
}

bool TAlarmParameterForm::eventFilter(QObject *watched, QEvent *event)
{
    const bool open =
        event->type() == QEvent::MouseButtonDblClick ||
        (event->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->key() == Qt::Key_F4);
    if (open)
        for (QLineEdit *e : {LowAlarmSoundEdit, MediumAlarmSoundEdit, HighAlarmSoundEdit})
            if (watched == e && e->isEnabled()) {
                AlarmSoundEditDblClick(e);
                return true;
            }
    return QDialog::eventFilter(watched, event);
}

} // namespace instrument
