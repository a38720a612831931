#include "app/instrument/alarmform.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>

#include "app/shell/formplace.h"
#include "base/cp1252.h"
#include "base/shortstring.h"
#include "include/Qumaint32.h"
#include "include/qumalimits.h"
#include "ui/windowfocus.h"

namespace instrument {

namespace {

int nextWindow = 0;
bool formOpen = false;
QString unitText; // as last read from a window record; the rate unit before

QString configFolder()
{
    char dir[256] = {};
    GetCONFIGDirectory(dir);
    dir[255] = 0;
    return base::fromCp1252(dir);
}

// The file names (without folder) in the configuration folder that match the
// pattern, in any case, sorted as the operator reads them.
QStringList configFiles(const QString &pattern)
{
    QDir dir(configFolder());
    QStringList names = dir.entryList({pattern}, QDir::Files);
    names.sort(Qt::CaseInsensitive);
    return names;
}

QComboBox *fileBox(QWidget *parent, const char *name, const QStringList &items)
{
    auto *box = new QComboBox(parent);
    box->setObjectName(QString::fromLatin1(name));
    box->setEditable(true);
    box->setInsertPolicy(QComboBox::NoInsert);
    box->addItems(items);
    box->setCurrentIndex(-1);
    box->setEditText(QString());
    box->lineEdit()->setMaxLength(255);
    return box;
}

std::string shortText(const QString &s) { return base::toCp1252(s).substr(0, 255); }

// A check box over its group box's title, in the room its blanks leave.
QCheckBox *titleCheckBox(QGroupBox *group, const char *name)
{
    auto *box = new QCheckBox(group);
    box->setObjectName(QString::fromLatin1(name));
    box->move(10, 0);
    box->raise();
    return box;
}

} // namespace

void SetAlarmWindowNumber(int Window) { nextWindow = Window; }

bool AlarmFormOpen() { return formOpen; }

TAlarmForm::TAlarmForm(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowStaysOnTopHint), Window(nextWindow)
{
    formOpen = true;
    setObjectName(QStringLiteral("AlarmForm"));
    setAttribute(Qt::WA_DeleteOnClose);
    setAttribute(Qt::WA_QuitOnClose, false);
    if (unitText.isEmpty())
        unitText = shell::langText(218, "CPS");
    UnitText = unitText;

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(4, 4, 4, 4);
    SpectrumNumberGroupBox = new QGroupBox(this);
    SpectrumNumberGroupBox->setObjectName(QStringLiteral("SpectrumNumberGroupBox"));
    outer->addWidget(SpectrumNumberGroupBox);
    auto *inner = new QVBoxLayout(SpectrumNumberGroupBox);

    // Alarm and threshold.
    AlarmGroupBox = new QGroupBox(SpectrumNumberGroupBox);
    AlarmGroupBox->setObjectName(QStringLiteral("AlarmGroupBox"));
    AlarmCheckBox = titleCheckBox(AlarmGroupBox, "AlarmCheckBox");
    auto *alarm = new QGridLayout(AlarmGroupBox);
    UnitPanel = new QLabel(AlarmGroupBox);
    UnitPanel->setObjectName(QStringLiteral("UnitPanel"));
    AlarmValueEdit = new QDoubleSpinBox(AlarmGroupBox);
    AlarmValueEdit->setObjectName(QStringLiteral("AlarmValueEdit"));
    AlarmValueEdit->setDecimals(0);
    AlarmValueEdit->setRange(0, 10000000);
    AlarmValueEdit->setButtonSymbols(QAbstractSpinBox::NoButtons);
    AlarmValueEdit->setAlignment(Qt::AlignRight);
    UnitPanel->setBuddy(AlarmValueEdit);
    auto *spin = new QVBoxLayout;
    spin->setSpacing(0);
    SpinUp = new QToolButton(AlarmGroupBox);
    SpinUp->setObjectName(QStringLiteral("SpinUp"));
    SpinUp->setArrowType(Qt::UpArrow);
    SpinDown = new QToolButton(AlarmGroupBox);
    SpinDown->setObjectName(QStringLiteral("SpinDown"));
    SpinDown->setArrowType(Qt::DownArrow);
    for (QToolButton *b : {SpinUp, SpinDown}) {
        b->setFixedSize(16, 11);
        b->setFocusPolicy(Qt::NoFocus); // the edit's arrow keys do the same
        spin->addWidget(b);
    }
    connect(SpinUp, &QToolButton::clicked, this, [this] { SpinUpDownUpClick(); });
    connect(SpinDown, &QToolButton::clicked, this, [this] { SpinUpDownDownClick(); });
    alarm->setContentsMargins(8, 22, 8, 8);
    alarm->addWidget(UnitPanel, 0, 0);
    auto *value = new QHBoxLayout;
    value->setSpacing(1);
    value->addWidget(AlarmValueEdit, 1);
    value->addLayout(spin);
    alarm->addLayout(value, 1, 0);
    inner->addWidget(AlarmGroupBox);

    // Sound.
    SoundGroupBox = new QGroupBox(SpectrumNumberGroupBox);
    SoundGroupBox->setObjectName(QStringLiteral("SoundGroupBox"));
    SoundCheckBox = titleCheckBox(SoundGroupBox, "SoundCheckBox");
    auto *sound = new QVBoxLayout(SoundGroupBox);
    sound->setContentsMargins(8, 22, 8, 8);
    AudioPanel = new QLabel(SoundGroupBox);
    AudioPanel->setObjectName(QStringLiteral("AudioPanel"));
    SoundFileEdit = fileBox(SoundGroupBox, "SoundFileEdit", configFiles(QStringLiteral("*.WAV")));
    AudioPanel->setBuddy(SoundFileEdit);
    sound->addWidget(AudioPanel);
    sound->addWidget(SoundFileEdit);
    inner->addWidget(SoundGroupBox);

    // Procedures.
    BatchGroupBox = new QGroupBox(SpectrumNumberGroupBox);
    BatchGroupBox->setObjectName(QStringLiteral("BatchGroupBox"));
    cbAlarmBatch = titleCheckBox(BatchGroupBox, "cbAlarmBatch");
    auto *batch = new QVBoxLayout(BatchGroupBox);
    batch->setContentsMargins(8, 22, 8, 8);
    const QStringList procedures = configFiles(QStringLiteral("*.KDB"));
    AlarmOnPanel = new QLabel(BatchGroupBox);
    AlarmOnPanel->setObjectName(QStringLiteral("AlarmOnPanel"));
    AlarmOnEdit = fileBox(BatchGroupBox, "AlarmOnEdit", procedures);
    AlarmOffPanel = new QLabel(BatchGroupBox);
    AlarmOffPanel->setObjectName(QStringLiteral("AlarmOffPanel"));
    AlarmOffEdit = fileBox(BatchGroupBox, "AlarmOffEdit", procedures);
    AlarmOnPanel->setBuddy(AlarmOnEdit);
    AlarmOffPanel->setBuddy(AlarmOffEdit);
    batch->addWidget(AlarmOnPanel);
    batch->addWidget(AlarmOnEdit);
    batch->addWidget(AlarmOffPanel);
    batch->addWidget(AlarmOffEdit);
    inner->addWidget(BatchGroupBox);

    AlarmExit = new QPushButton(this);
    AlarmExit->setObjectName(QStringLiteral("AlarmExit"));
    AlarmExit->setDefault(true);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(AlarmExit);
    buttons->addStretch(1);
    outer->addLayout(buttons);

    connect(AlarmCheckBox, &QCheckBox::clicked, this, [this] { CheckAlarmButton(); });
    connect(SoundCheckBox, &QCheckBox::clicked, this, [this] { CheckSoundButton(); });
    connect(cbAlarmBatch, &QCheckBox::clicked, this, [this] { CheckBatchButton(); });
    connect(AlarmExit, &QPushButton::clicked, this, [this] { AlarmExitClick(); });

    // Texts.
    using shell::lang2Text;
    using shell::langText;
    SpectrumNumberGroupBox->setTitle(' ' + lang2Text(21, "Window") + ": " +
                                     QString::number(Window) + ' ');
    setWindowTitle(langText(230, "Alarm function"));
    const QString blanks(7, ' ');
    AlarmGroupBox->setTitle(blanks + langText(231, "Alarm") + ' ');
    SoundGroupBox->setTitle(blanks + langText(233, "Sound") + ' ');
    BatchGroupBox->setTitle(blanks + langText(140, "Batch") + ' ');
    AudioPanel->setText(langText(234, "Soundfile"));
    AlarmOnPanel->setText(lang2Text(150, "above limit value"));
    AlarmOffPanel->setText(lang2Text(151, "below limit value"));
    AlarmExit->setText(langText(7, "&Exit"));
    UnitPanel->setText(langText(232, "Threshold") + '(' + UnitText + ')');

    CheckSoundButton();
    CheckBatchButton();
    setMinimumWidth(300);
}

TAlarmForm::~TAlarmForm() { formOpen = false; }

void TAlarmForm::formShow()
{
    shell::restorePlace(this, "Alarm");
    uint8_t on = 0, sound = 0;
    double threshold = 0;
    unsigned char unit[256] = {}, wave[256] = {};
    GetAlarmParameter(Window, &on, &sound, &threshold, unit, 255, wave, 255);
    unsigned char onFile[256] = {}, offFile[256] = {};
    GetAlarmBatchFiles(Window, onFile, 255, offFile, 255);
    unitText = UnitText = base::fromCp1252(base::getShortString(unit));
    const QString onName = base::fromCp1252(base::getShortString(onFile));
    const QString offName = base::fromCp1252(base::getShortString(offFile));
    if (!onName.isEmpty() || !offName.isEmpty()) {
        cbAlarmBatch->setChecked(true);
        AlarmOnEdit->setEditText(onName);
        AlarmOffEdit->setEditText(offName);
        CheckBatchButton();
    }
    AlarmCheckBox->setChecked(on != 0);
    AlarmValueEdit->setValue(std::isfinite(threshold) ? std::nearbyint(threshold) : 0);
    CheckAlarmButton();
    if (sound != 0 && on != 0) {
        SoundCheckBox->setChecked(true);
        SoundFileEdit->setEditText(base::fromCp1252(base::getShortString(wave)));
    } else {
        SoundCheckBox->setChecked(false);
    }
    CheckSoundButton();
}

void TAlarmForm::CheckAlarmButton()
{
    const bool on = AlarmCheckBox->isChecked();
    AlarmValueEdit->setEnabled(on);
    SpinUp->setEnabled(on);
    SpinDown->setEnabled(on);
    UnitPanel->setEnabled(on);
    SoundGroupBox->setEnabled(on);
    SoundCheckBox->setEnabled(on);
    if (!on) {
        SoundFileEdit->setEnabled(false);
        SoundCheckBox->setChecked(false);
        cbAlarmBatch->setChecked(false);
        CheckSoundButton();
        CheckBatchButton();
    }
}

void TAlarmForm::CheckSoundButton()
{
    const bool on = SoundCheckBox->isChecked();
    SoundFileEdit->setEnabled(on);
    AudioPanel->setEnabled(on);
}

void TAlarmForm::CheckBatchButton()
{
    const bool on = cbAlarmBatch->isChecked();
    for (QWidget *w :
         std::initializer_list<QWidget *>{AlarmOnEdit, AlarmOffEdit, AlarmOnPanel, AlarmOffPanel})
        w->setEnabled(on);
    if (!on) {
        AlarmOnEdit->setEditText(QString());
        AlarmOffEdit->setEditText(QString());
    }
}

void TAlarmForm::SpinUpDownUpClick() { AlarmValueEdit->setValue(AlarmValueEdit->value() + 1); }

void TAlarmForm::SpinUpDownDownClick()
{
    if (AlarmValueEdit->value() > 0)
        AlarmValueEdit->setValue(AlarmValueEdit->value() - 1);
}

void TAlarmForm::AlarmExitClick()
{
    unsigned char unit[256], wave[256], onFile[256], offFile[256];
    base::putShortString(unit, shortText(UnitText));
    base::putShortString(wave, shortText(SoundFileEdit->currentText()));
    SetAlarmParameter(Window, AlarmCheckBox->isChecked(), SoundCheckBox->isChecked(),
                      AlarmValueEdit->value(), unit, wave);
    base::putShortString(onFile, shortText(AlarmOnEdit->currentText()));
    base::putShortString(offFile, shortText(AlarmOffEdit->currentText()));
    SetAlarmBatchFiles(Window, onFile, offFile);
    close();
}

void TAlarmForm::reject() { AlarmExitClick(); }

void TAlarmForm::showEvent(QShowEvent *event)
{
    if (!Shown) {
        Shown = true;
        formShow();
    }
    QDialog::showEvent(event);
}

void TAlarmForm::closeEvent(QCloseEvent *event)
{
    shell::storePlace(this, "Alarm");
    formOpen = false;
    event->accept();
}

TAlarmForm *showAlarmForm(int window)
{
    if (AlarmFormOpen() || !limits::isSpectrumWindow(window))
        return nullptr;
    SetAlarmWindowNumber(window);
    auto *form = new TAlarmForm;
    ui::showActive(form);
    return form;
}

} // namespace instrument
