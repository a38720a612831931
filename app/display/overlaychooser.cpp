#include "app/display/overlaychooser.h"

#include <QCloseEvent>
#include <QColorDialog>
#include <QKeyEvent>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>

#include "app/display/windowsettings.h"
#include "base/cp1252.h"
#include "base/numtext.h"
#include "base/shortstring.h"
#include "include/Qumaint32.h"
#include "include/qumalimits.h"
#include "ui/screenplace.h"
#include "ui/wincolor.h"

namespace display {

namespace {

QString langText2(int index)
{
    unsigned char buf[256] = {};
    SetLang2String(buf, static_cast<uint8_t>(index));
    return base::fromCp1252(base::getShortString(buf));
}

QString langText(int index)
{
    unsigned char buf[256] = {};
    SetLangString(buf, static_cast<uint8_t>(index));
    return base::fromCp1252(base::getShortString(buf));
}

QString spectrumName(int n)
{
    char buf[1024] = {};
    GetSpectrumName(n, buf);
    buf[sizeof buf - 1] = 0;
    return base::fromCp1252(buf);
}

int winValue(const QColor &c) { return c.red() | (c.green() << 8) | (c.blue() << 16); }

// Second-table text n with its "%s" filled in order by the values; the
// English text without a language module (or for a text that does not take
// the values).
QString filledText(int index, const char *fallback, const std::vector<base::FormatArg> &values)
{
    const std::string text = base::safeFormat(base::toCp1252(langText2(index)), values);
    return text.empty() ? QString::fromStdString(base::safeFormat(fallback, values))
                        : base::fromCp1252(text);
}

} // namespace

QColor TOverlaySelectForm::defaultColour(int n)
{
    static const QColor table[16] = {
        {128, 0, 0},   {0, 128, 0},   {128, 128, 0},   {0, 0, 128},
        {128, 0, 128}, {0, 128, 128}, {128, 128, 128}, {192, 192, 192},
        {255, 0, 0},   {0, 255, 0},   {255, 255, 0},   {0, 0, 255},
        {255, 0, 255}, {0, 255, 255}, {166, 202, 240}, {192, 220, 192}};
    return table[(n - 1) % 16];
}

TOverlaySelectForm::TOverlaySelectForm(QWidget *owner, bool *openFlag, int window, int spectrum,
                                       std::vector<int> *overlayList)
    : QWidget(owner, Qt::Tool | Qt::WindowStaysOnTopHint), OpenFlag(openFlag), OwnNumber(window),
      OwnSpectrum(spectrum), OverlayList(overlayList)
{
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName("OverlaySelectForm");
    resize(321, 259);
    SpectrumOverlayBox = new QListWidget(this);
    SpectrumOverlayBox->setGeometry(8, 8, 305, 209);
    QFont mono("Monospace");
    mono.setStyleHint(QFont::TypeWriter);
    mono.setPixelSize(11);
    SpectrumOverlayBox->setFont(mono);
    SpectrumOverlayBox->viewport()->installEventFilter(this);
    ClearAllButton = new QPushButton(this);
    ClearAllButton->setGeometry(8, 225, 120, 26);
    AcceptButton = new QPushButton(this);
    AcceptButton->setGeometry(193, 225, 120, 26);
    connect(ClearAllButton, &QPushButton::clicked, this, [this] { ClearAllButtonClick(); });
    connect(AcceptButton, &QPushButton::clicked, this, [this] { AcceptButtonClick(); });

    const int ownLength = GetSpectrumLength(0, OwnSpectrum);
    for (int n = 1; n <= limits::kSpectra; ++n) {
        auto *item = new QListWidgetItem(entryText(n), SpectrumOverlayBox);
        item->setSizeHint(QSize(300, 16));
        Qt::ItemFlags flags = Qt::ItemIsUserCheckable;
        const int length = GetSpectrumLength(0, n);
        if (length == ownLength && n != OwnSpectrum)
            flags |= Qt::ItemIsEnabled;
        item->setFlags(flags);
        item->setToolTip(unavailableReason(n, length, ownLength));
        item->setCheckState(Qt::Unchecked);
        Colors[n - 1] = winColour(readSpecFormInt(n, "OverlayColor", winValue(defaultColour(n))));
        if (n == OwnNumber) {
            item->setBackground(QColor(255, 255, 0));
            QFont bold = mono;
            bold.setBold(true);
            item->setFont(bold);
        }
    }
    if (OverlayList)
        for (int n : *OverlayList)
            if (limits::isSpectrum(n))
                SpectrumOverlayBox->item(n - 1)->setCheckState(Qt::Checked);
    for (int n = 1; n <= limits::kSpectra; ++n)
        paintItem(n);
    connect(SpectrumOverlayBox, &QListWidget::itemChanged, this,
            [this](QListWidgetItem *item) { paintItem(SpectrumOverlayBox->row(item) + 1); });
    if (OpenFlag)
        *OpenFlag = true;
    NameRefresh.setInterval(1000);
    connect(&NameRefresh, &QTimer::timeout, this, [this] { tmSPCNameRefreshTimer(); });
    NameRefresh.start();
}

TOverlaySelectForm::~TOverlaySelectForm()
{
    if (OpenFlag)
        *OpenFlag = false;
}

// Why spectrum n cannot be laid over the window's spectrum (empty when it
// can): a greyed entry says it as its hint.
QString TOverlaySelectForm::unavailableReason(int n, int length, int ownLength) const
{
    const std::string number = std::to_string(n);
    if (n == OwnSpectrum)
        return filledText(229, "Spectrum %s is the spectrum this window shows.", {number});
    if (length <= 0)
        return filledText(240, "Spectrum %s has no channels.", {number});
    if (length != ownLength)
        return filledText(237,
                          "Spectrum %s has %s channels, the spectrum of this window %s: only "
                          "spectra of the same length can be laid over it.",
                          {number, std::to_string(length), std::to_string(ownLength)});
    return {};
}

QColor TOverlaySelectForm::winColour(int v) { return ui::winColor(static_cast<uint32_t>(v)); }

QString TOverlaySelectForm::entryText(int n) const
{
    return QString::fromStdString(
        base::safeFormat("%-2d - %s", {n, base::toCp1252(spectrumName(n))}));
}

void TOverlaySelectForm::paintItem(int n)
{
    QListWidgetItem *item = SpectrumOverlayBox->item(n - 1);
    QPixmap swatch(24, 16);
    swatch.fill(Qt::transparent);
    if (item->checkState() == Qt::Checked) {
        QPainter p(&swatch);
        p.setPen(QPen(Colors[n - 1], 5));
        p.drawLine(2, 7, 22, 7);
    }
    const QSignalBlocker block(SpectrumOverlayBox);
    item->setIcon(QIcon(swatch));
}

void TOverlaySelectForm::setTicked(int n, bool on)
{
    SpectrumOverlayBox->item(n - 1)->setCheckState(on ? Qt::Checked : Qt::Unchecked);
    paintItem(n);
}

bool TOverlaySelectForm::isTicked(int n) const
{
    return SpectrumOverlayBox->item(n - 1)->checkState() == Qt::Checked;
}

bool TOverlaySelectForm::isEnabled(int n) const
{
    return SpectrumOverlayBox->item(n - 1)->flags() & Qt::ItemIsEnabled;
}

void TOverlaySelectForm::setColour(int n, const QColor &c)
{
    Colors[n - 1] = c;
    paintItem(n);
}

void TOverlaySelectForm::showEvent(QShowEvent *e)
{
    int32_t x = 0, y = 0;
    if (const auto s = readSection("OverlayX"))
        base::parseInt32(*s, x);
    if (const auto s = readSection("OverlayY"))
        base::parseInt32(*s, y);
    ui::moveOnScreen(this, {x, y});
    setWindowTitle(langText2(12) + " - " + langText2(21) + ": " + QString::number(OwnNumber));
    AcceptButton->setText(langText(198).remove('&'));
    ClearAllButton->setText(langText2(136));
    QWidget::showEvent(e);
}

void TOverlaySelectForm::AcceptButtonClick()
{
    std::string text;
    if (OverlayList)
        OverlayList->clear();
    for (int n = 1; n <= limits::kSpectra; ++n) {
        if (isTicked(n)) {
            if (OverlayList)
                OverlayList->push_back(n);
            text += std::to_string(n) + ",";
        }
        writeSpecForm(n, "OverlayColor", std::to_string(winValue(Colors[n - 1])));
    }
    writeSpecForm(OwnNumber, "OverlayedSpectra", text);
}

void TOverlaySelectForm::ClearAllButtonClick()
{
    for (int n = 1; n <= limits::kSpectra; ++n)
        setTicked(n, false);
    writeSpecForm(OwnNumber, "OverlayedSpectra", "");
}

void TOverlaySelectForm::tmSPCNameRefreshTimer()
{
    for (int n = 1; n <= limits::kSpectra; ++n) {
        if (spectrumName(n).isEmpty())
            continue;
        const QString t = entryText(n);
        QListWidgetItem *item = SpectrumOverlayBox->item(n - 1);
        if (item->text() != t) {
            const QSignalBlocker block(SpectrumOverlayBox);
            item->setText(t);
        }
    }
}

bool TOverlaySelectForm::eventFilter(QObject *watched, QEvent *e)
{
    if (watched == SpectrumOverlayBox->viewport() && e->type() == QEvent::MouseButtonPress) {
        auto *m = static_cast<QMouseEvent *>(e);
        if (m->button() == Qt::RightButton) {
            QListWidgetItem *item = SpectrumOverlayBox->itemAt(m->position().toPoint());
            if (item && item->checkState() == Qt::Checked) {
                const int n = SpectrumOverlayBox->row(item) + 1;
                const QColor c = QColorDialog::getColor(Colors[n - 1], this);
                if (c.isValid())
                    setColour(n, c);
            }
            return true;
        }
    }
    return QWidget::eventFilter(watched, e);
}

// Escape closes the chooser without accepting, as Cancel would.
void TOverlaySelectForm::keyPressEvent(QKeyEvent *e)
{
    if (e->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QWidget::keyPressEvent(e);
}

void TOverlaySelectForm::closeEvent(QCloseEvent *e)
{
    writeSection("OverlayX", std::to_string(x()));
    writeSection("OverlayY", std::to_string(y()));
    if (OpenFlag)
        *OpenFlag = false;
    OpenFlag = nullptr;
    QWidget::closeEvent(e);
}

} // namespace display
