#include "app/shell/speclength.h"

#include <QtWidgets/QComboBox>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

#include "app/shell/formhost.h"
#include "app/shell/formplace.h"
#include "app/shell/msgbox.h"
#include "base/cp1252.h"
#include "include/Qumaint32.h"
#include "include/qumalimits.h"
#include "platform/ui.h"

#include <algorithm>

namespace shell {

SpecLengthDialog::SpecLengthDialog(QWidget *parent) : QDialog(parent)
{
    setObjectName("SetSpecLength");
    setWindowTitle(langText(131, "Set Spectrum Length"));
    spec = GetWindowSpectrumNumber(GetActualWindow());
    lengthBox = new QComboBox;
    lengthBox->setObjectName("LengthComboBox");
    lengthBox->setEditable(true);
    lengthBox->setInsertPolicy(QComboBox::NoInsert);
    subSpectraBox = new QComboBox;
    subSpectraBox->setObjectName("SubSpectraComboBox");
    subSpectraBox->setEditable(true);
    subSpectraBox->setInsertPolicy(QComboBox::NoInsert);
    // A typed number stays as typed: the boxes complete nothing from their lists.
    lengthBox->setCompleter(nullptr);
    subSpectraBox->setCompleter(nullptr);
    auto *lengthLabel = new QLabel(langText(132, "Length"));
    lengthLabel->setBuddy(lengthBox);
    auto *subLabel = new QLabel(lang2Text(20, "Number of subspectra"));
    subLabel->setBuddy(subSpectraBox);
    auto *group = new QGroupBox(" " + langText(29, "Spectrum") + " " + QString::number(spec) + " ");
    group->setObjectName("LengthGroupBox");
    auto *grid = new QGridLayout(group);
    grid->addWidget(lengthLabel, 0, 0);
    grid->addWidget(lengthBox, 0, 1);
    grid->addWidget(subLabel, 1, 0);
    grid->addWidget(subSpectraBox, 1, 1);
    auto *ok = new QPushButton(langText(20, "&Ok"));
    ok->setObjectName("LengthOk");
    ok->setDefault(true);
    auto *cancel = new QPushButton(langText(19, "&Cancel"));
    cancel->setObjectName("LengthCancel");
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    auto *top = new QVBoxLayout(this);
    top->addWidget(group);
    top->addLayout(buttons);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

    widenForTitle(this);

    oldLength = GetSpectrumLength(0, spec);
    const int max = GetMaximumSpectrumLength(0, spec);
    for (int64_t n = 512; n <= max; n *= 2)
        lengthBox->addItem(QString::number(n));
    if (lengthBox->count() > 0) {
        int at = lengthBox->findText(QString::number(oldLength));
        if (at < 0) {
            lengthBox->insertItem(0, QString::number(oldLength));
            at = 0;
        }
        lengthBox->setCurrentIndex(at);
    }
    lengthBox->setEditText(QString::number(oldLength));
    oldCount = std::max(GetNumberOfSubSpectra(0, spec), 1);
    // Numbers of sub-spectra, 1, 2, 4, ..., as many as the channel memory
    // holds at the spectrum's length.
    for (int64_t n = 1; n <= 1024 && n * std::max(oldLength, 1) <= limits::kChannelMemory; n *= 2)
        subSpectraBox->addItem(QString::number(n));
    subSpectraBox->setCurrentIndex(-1);
    subSpectraBox->setEditText(QString::number(oldCount));
    connect(lengthBox->lineEdit(), &QLineEdit::textEdited, this,
            [this] { checkNumber(lengthBox, oldLength); });
    connect(subSpectraBox->lineEdit(), &QLineEdit::textEdited, this,
            [this] { checkNumber(subSpectraBox, oldCount); });
}

void SpecLengthDialog::error(const QString &text)
{
    showMessageBox(this, base::toCp1252(langText(137, "Error")), base::toCp1252(text), 16,
                   languageButtonTexts());
    raise();
    activateWindow();
}

// A text that is no whole number is refused at once and the old value put back.
void SpecLengthDialog::checkNumber(QComboBox *box, int oldValue)
{
    const QString text = box->currentText();
    bool ok = false;
    text.toInt(&ok);
    if (ok || text.isEmpty())
        return;
    error(langText(185, "No valid value") + ": " + text);
    box->setEditText(QString::number(oldValue));
    setFocus();
}

void SpecLengthDialog::accept()
{
    bool okLength = false, okCount = false;
    const int length = lengthBox->currentText().toInt(&okLength);
    const int count = std::max(subSpectraBox->currentText().toInt(&okCount), 1);
    const int max = GetMaximumSpectrumLength(0, spec);
    if (!okLength || length < 1 || length > max) {
        error(langText(185, "No valid value") + ": " + lengthBox->currentText());
        lengthBox->setEditText(QString::number(oldLength));
        return;
    }
    if (int64_t(length) * count > limits::kChannelMemory) {
        error(langText(185, "No valid value") + ": " + QString::number(length) + " x " +
              QString::number(count));
        return;
    }
    // A new length or number of sub-spectra erases the spectrum's counts and
    // ROIs: the operator is asked first when there is anything to lose.
    if ((length != oldLength || count != oldCount) && holdsCountsOrRois(spec) &&
        showMessageBox(this, base::toCp1252(lang2Text(9, "Warning")),
                       base::toCp1252(question(lang2Text(7, "Clear actual spectrum"))),
                       platform::MB_OKCANCEL | platform::MB_ICONQUESTION,
                       languageButtonTexts()) != platform::IDOK)
        return;
    if (length != oldLength)
        SetSpectrumLength(0, spec, length);
    if (count != oldCount)
        SetNumberOfSubSpectra(0, spec, count);
    // The counts are gone, and with them the measurement a file name stood for.
    if (length != oldLength || count != oldCount)
        if (FormHost *host = formHost())
            host->countsErased(spec);
    QDialog::accept();
}

void SpecLengthDialog::showEvent(QShowEvent *event)
{
    if (!placed) {
        restorePlace(this, "SelLength");
        placed = true;
    }
    QDialog::showEvent(event);
}

void SpecLengthDialog::hideEvent(QHideEvent *event)
{
    storePlace(this, "SelLength");
    QDialog::hideEvent(event);
}

} // namespace shell
