#include "app/shell/selectvalue.h"

#include <QtWidgets/QGridLayout>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSpinBox>
#include <QtWidgets/QVBoxLayout>

#include "include/cardtraits.h"
#include "ui/colorbutton.h"
#include "app/shell/formplace.h"
#include "app/shell/msgbox.h"
#include "base/cp1252.h"
#include "include/Qumaint32.h"

namespace shell {

namespace {

// A spin box that steps through the entries' texts.
class TextSpin : public QSpinBox {
public:
    explicit TextSpin(const std::vector<std::pair<QString, int>> *entries) : entries(entries) {}

protected:
    QString textFromValue(int v) const override
    {
        return v >= 0 && v < static_cast<int>(entries->size()) ? (*entries)[v].first : QString();
    }
    int valueFromText(const QString &text) const override
    {
        for (std::size_t i = 0; i < entries->size(); ++i)
            if ((*entries)[i].first == text.trimmed()) {
                typed.clear();
                return static_cast<int>(i);
            }
        typed = text.trimmed();
        return value();
    }
    QValidator::State validate(QString &, int &) const override { return QValidator::Acceptable; }

public:
    // The text last typed when it is none of the entries (the box then shows
    // the entry before again), else empty.
    QString unlisted() const { return typed; }
    void clearUnlisted() { typed.clear(); }

private:
    const std::vector<std::pair<QString, int>> *entries;
    mutable QString typed;
};

constexpr int kFineGainForMode13 = 0xBFFF;

} // namespace

SelectValueDialog::SelectValueDialog(std::function<int()> actualPort, QWidget *parent)
    : QDialog(parent), port(std::move(actualPort))
{
    setObjectName("SelectValue");
    setWindowTitle(langText(180, "Select"));
    title = new QLabel;
    title->setObjectName("ValueName");
    title->setAlignment(Qt::AlignCenter);
    title->setAutoFillBackground(true);
    QPalette pal = title->palette();
    pal.setColor(QPalette::Window, QColor(0, 0, 128));
    pal.setColor(QPalette::WindowText, Qt::white);
    title->setPalette(pal);
    QFont f = title->font();
    f.setBold(true);
    title->setFont(f);
    title->setMinimumHeight(28);
    spin = new TextSpin(&items);
    spin->setObjectName("ValueSpin");
    spin->setWrapping(false);
    spin->setMinimumWidth(160);
    transferLabel = new QLabel(lang2Text(94, "Spectrum transfer"));
    transferLabel->setObjectName("SpectrumTransferLabel");
    autoLabel = new QLabel(lang2Text(93, "Automatic"));
    autoLabel->setObjectName("SpectrumTransferAutoLabel");
    transferSwitch = new ui::ColorSpeedButton;
    transferSwitch->setObjectName("SpectrumTransferAutoCheck");
    transferSwitch->setFixedSize(30, 17);
    okButton = new QPushButton(langText(20, "&Ok"));
    okButton->setObjectName("ValueOK");
    okButton->setDefault(true);
    secondButton = new QPushButton(langText(19, "&Cancel"));
    secondButton->setObjectName("ValueCancel");
    auto *transfer = new QGridLayout;
    transfer->addWidget(transferLabel, 0, 0, 1, 2);
    transfer->addWidget(autoLabel, 1, 0);
    transfer->addWidget(transferSwitch, 1, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(okButton);
    buttons->addWidget(secondButton);
    auto *top = new QVBoxLayout(this);
    top->addWidget(title);
    top->addWidget(spin);
    top->addLayout(transfer);
    top->addLayout(buttons);
    connect(okButton, &QPushButton::clicked, this, &QDialog::accept);
    connect(secondButton, &QPushButton::clicked, this, [this] { valueCancelClick(); });
    connect(transferSwitch, &ui::ColorSpeedButton::clicked, this,
            [this] { autoTransferClick(); });
}

void SelectValueDialog::setParameter(const std::vector<std::string> &entries, int value,
                                     const QString &caption, bool acquisitionMode)
{
    title->setText(" " + caption + " ");
    items.clear();
    for (const std::string &e : entries) {
        const std::size_t bar = e.find('|');
        const QString text = base::fromCp1252(e.substr(0, bar));
        int v = 0;
        if (bar != std::string::npos)
            v = QString::fromStdString(e.substr(bar + 1)).trimmed().toInt();
        items.emplace_back(text, v);
    }
    spin->setRange(0, std::max(static_cast<int>(items.size()) - 1, 0));
    int at = 0;
    for (int i = static_cast<int>(items.size()) - 1; i >= 0; --i)
        if (items[i].second == value) {
            at = i;
            break;
        }
    spin->setValue(at);
    result = value;
    acquisition = acquisitionMode;
    enableSpectrumAutoTransfer(acquisitionMode);
    secondButton->setText(acquisition ? langText(46, "&Set") : langText(19, "&Cancel"));
}

int SelectValueDialog::chosen() const
{
    const int i = spin->value();
    return i >= 0 && i < static_cast<int>(items.size()) ? items[i].second : 0;
}

QString SelectValueDialog::chosenText() const
{
    const int i = spin->value();
    return i >= 0 && i < static_cast<int>(items.size()) ? items[i].first : QString();
}

void SelectValueDialog::enableSpectrumAutoTransfer(bool enable)
{
    const bool show = enable && cards::has(GetCardType(port(), 0), cards::SpectrumAutoTransfer);
    for (QWidget *w : std::initializer_list<QWidget *>{transferLabel, autoLabel, transferSwitch})
        w->setVisible(show);
    if (show)
        colorSwitch();
}

void SelectValueDialog::colorSwitch()
{
    transferSwitch->setBgColor(GetAutoTransfer(port(), 0) == 1 ? QColor(0, 255, 0)
                                                               : QColor(0, 128, 0));
}

void SelectValueDialog::autoTransferClick()
{
    const bool off = transferSwitch->bgColor() != QColor(0, 255, 0);
    SetAutoTransfer(port(), 0, off ? 1 : 0);
    colorSwitch();
}

void SelectValueDialog::valueCancelClick()
{
    if (!acquisition) {
        reject();
        return;
    }
    applyMode();
    colorSwitch();
}

// The chosen acquisition mode to the actual port, when it has another one.
void SelectValueDialog::applyMode()
{
    const int p = port();
    const int mode = chosen();
    if (GetAcquisitionMode(p, 0) != mode) {
        ChangeAcquisitionMode(p, 0, mode);
        if (mode == 13 && GetFineGain(p, 0) == 0) {
            SetFineGain(p, 0, kFineGainForMode13);
            if (fineGainSet)
                fineGainSet(p, kFineGainForMode13);
        }
    }
}

// A value typed into the box is taken when it is one of the entries; any
// other text would silently leave the entry shown before, so the box says
// which values there are and the dialog stays open.
void SelectValueDialog::done(int r)
{
    if (r == QDialog::Accepted) {
        // The box reads its text as it is typed and again when it loses the
        // focus, before the text falls back to the entry shown.
        auto *box = static_cast<TextSpin *>(spin);
        if (!box->unlisted().isEmpty() && !items.empty()) {
            box->clearUnlisted();
            const QString range = items.front().first + " .. " + items.back().first;
            showMessageBox(this, base::toCp1252(langText(137, "Error")),
                           base::toCp1252(langText(185, "No valid value") + ": " + range), 16,
                           languageButtonTexts());
            spin->selectAll();
            spin->setFocus();
            return;
        }
        result = chosen();
        // Ok applies the mode as Set does, then closes: the caller logs
        // the mode the port now has.
        if (acquisition)
            applyMode();
    }
    QDialog::done(r);
}

} // namespace shell
