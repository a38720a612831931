#include "app/analysis/compform.h"

#include <QtCore/QLocale>
#include <QtCore/QSaveFile>
#include <QtGui/QFocusEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDoubleSpinBox>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTabWidget>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "app/analysis/linsolve.h"
#include "app/display/fitlibrary.h"
#include "app/shell/formplace.h"
#include "app/shell/settings.h"
#include "base/cp1252.h"
#include "base/numtext.h"
#include "base/paths.h"
#include "base/savetarget.h"
#include "include/Qumaint32.h"
#include "include/qumalimits.h"
#include "platform/registry.h"
#include "platform/trace.h"
#include "ui/windowfocus.h"

namespace analysis {

namespace {

constexpr double kEditLimit = 1e12;

// The coefficients as their settings keep them: decimal text with '.'.
std::string numberText(double v) { return base::floatToStr(v); }

// A value that rounds to zero is written without a sign.
QString fmt(const char *format, double v)
{
    char text[64];
    base::cSnprintf(text, sizeof text, format, v);
    QString t = QString::fromLatin1(text);
    if (t.startsWith('-') && t.count('0') == t.size() - 2)
        t.remove(0, 1);
    return t;
}

} // namespace

TCompForm::TCompForm(QWidget *parent) : QDialog(parent)
{
    setObjectName("CompForm");
    setWindowFlags(Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::WindowCloseButtonHint);
    setAttribute(Qt::WA_DeleteOnClose);

    auto page = [](const char *name) {
        auto *w = new QWidget;
        w->setObjectName(name);
        return w;
    };
    auto group = [](const char *name) {
        auto *g = new QGroupBox;
        g->setObjectName(name);
        return g;
    };
    auto label = [](const char *name) {
        auto *l = new QLabel;
        l->setObjectName(name);
        return l;
    };

    // Add, subtract: one spectrum selector each.
    auto selectorPage = [&](const char *pageName, const char *groupName, const char *labelName,
                            const char *selectName, QWidget *&pageOut, QGroupBox *&groupOut,
                            QLabel *&labelOut, QComboBox *&selectOut) {
        pageOut = page(pageName);
        groupOut = group(groupName);
        labelOut = label(labelName);
        selectOut = spectrumSelect(selectName);
        labelOut->setBuddy(selectOut);
        auto *gl = new QGridLayout(groupOut);
        gl->addWidget(labelOut, 0, 0);
        gl->addWidget(selectOut, 0, 1);
        gl->setColumnStretch(2, 1);
        gl->setRowStretch(1, 1);
        (new QVBoxLayout(pageOut))->addWidget(groupOut);
    };
    selectorPage("AddTabSheet", "AddGroupBox", "AddSpecLabel", "AddSpecSelect", addPage, addGroup,
                 addLabel, addSelect);
    selectorPage("SubtractTabSheet", "SubtractGroupBox", "SubtractSpecLabel", "SubtractSpecSelect",
                 subtractPage, subtractGroup, subtractLabel, subtractSelect);

    // Multiply: a factor with its spin buttons.
    multiplyPage = page("MultiplyTabSheet");
    multiplyGroup = group("MultiplyGroupBox");
    factorLabel = label("FactorLabel");
    multiplyEdit = numberEdit("MultiplyEdit", 4, 1);
    factorLabel->setBuddy(multiplyEdit);
    QToolButton *mulUp = spinButton("MulFactorUp", Qt::UpArrow);
    QToolButton *mulDown = spinButton("MulFactorDown", Qt::DownArrow);
    connect(mulUp, &QToolButton::clicked, this,
            [this] { multiplyEdit->setValue(multiplyEdit->value() + 1); });
    connect(mulDown, &QToolButton::clicked, this,
            [this] { multiplyEdit->setValue(multiplyEdit->value() - 1); });
    {
        auto *gl = new QGridLayout(multiplyGroup);
        gl->addWidget(factorLabel, 0, 0);
        gl->addWidget(multiplyEdit, 0, 1);
        auto *spin = new QVBoxLayout;
        spin->setSpacing(0);
        spin->addWidget(mulUp);
        spin->addWidget(mulDown);
        gl->addLayout(spin, 0, 2);
        gl->setColumnStretch(3, 1);
        gl->setRowStretch(1, 1);
        (new QVBoxLayout(multiplyPage))->addWidget(multiplyGroup);
    }

    // Divide: a spectrum and a result factor.
    dividePage = page("DivideTabSheet");
    divideGroup = group("DivideGroupBox");
    divideLabel = label("DivideSpecLabel");
    divideSelect = spectrumSelect("DivideSpecSelect");
    divideLabel->setBuddy(divideSelect);
    divideFactorLabel = label("DivideFactorLabel");
    divideEdit = numberEdit("DivideEdit", 4, 1);
    divideFactorLabel->setBuddy(divideEdit);
    QToolButton *divUp = spinButton("DivideFactorUp", Qt::UpArrow);
    QToolButton *divDown = spinButton("DivideFactorDown", Qt::DownArrow);
    connect(divUp, &QToolButton::clicked, this,
            [this] { divideEdit->setValue(divideEdit->value() + 1); });
    connect(divDown, &QToolButton::clicked, this,
            [this] { divideEdit->setValue(divideEdit->value() - 1); });
    {
        auto *gl = new QGridLayout(divideGroup);
        gl->addWidget(divideLabel, 0, 0);
        gl->addWidget(divideSelect, 0, 1);
        gl->addWidget(divideFactorLabel, 1, 0);
        gl->addWidget(divideEdit, 1, 1);
        auto *spin = new QVBoxLayout;
        spin->setSpacing(0);
        spin->addWidget(divUp);
        spin->addWidget(divDown);
        gl->addLayout(spin, 1, 2);
        gl->setColumnStretch(3, 1);
        gl->setRowStretch(2, 1);
        (new QVBoxLayout(dividePage))->addWidget(divideGroup);
    }

    // Rescale: the coefficient group and, in its place, the channel group.
    rescalePage = page("RescaleTabSheet");
    rescaleGroup = group("RescaleGroupBox");
    rescaleA = numberEdit("RescaleAEdit", 6, 0);
    rescaleB = numberEdit("RescaleBEdit", 6, 1);
    rescaleC = numberEdit("RescaleCEdit", 6, 0);
    QToolButton *rsUp = spinButton("RescaleFactorUp", Qt::UpArrow);
    QToolButton *rsDown = spinButton("RescaleFactorDown", Qt::DownArrow);
    connect(rsUp, &QToolButton::clicked, this,
            [this] { coefficientEdit()->setValue(coefficientEdit()->value() + 1); });
    connect(rsDown, &QToolButton::clicked, this,
            [this] { coefficientEdit()->setValue(coefficientEdit()->value() - 1); });
    functionLabel = label("FunctionLabel");
    inverseBox = new QCheckBox;
    inverseBox->setObjectName("InverseCheckBox");
    connect(inverseBox, &QCheckBox::toggled, this, [this] { inverseChanged(); });
    {
        auto *gl = new QGridLayout(rescaleGroup);
        const char *names[3] = {"ALabel", "BLabel", "CLabel"};
        const char *letters[3] = {"A", "B", "C"};
        QDoubleSpinBox *edits[3] = {rescaleA, rescaleB, rescaleC};
        for (int i = 0; i < 3; ++i) {
            QLabel *l = label(names[i]);
            l->setText(QString(letters[i]) + " =");
            l->setBuddy(edits[i]);
            gl->addWidget(l, i, 0);
            gl->addWidget(edits[i], i, 1);
        }
        auto *spin = new QVBoxLayout;
        spin->setSpacing(0);
        spin->addWidget(rsUp);
        spin->addWidget(rsDown);
        gl->addLayout(spin, 0, 2, 3, 1);
        gl->addWidget(functionLabel, 3, 0, 1, 4);
        gl->addWidget(inverseBox, 4, 0, 1, 4);
        gl->setColumnStretch(3, 1);
    }
    channelGroup = group("RescaleChannelGroupBox");
    {
        auto *gl = new QGridLayout(channelGroup);
        const char *oldNames[3] = {"K1Edit", "K2Edit", "K3Edit"};
        const char *newNames[3] = {"K1NEdit", "K2NEdit", "K3NEdit"};
        const char *oldLabels[3] = {"K1Label", "K2Label", "K3Label"};
        const char *newLabels[3] = {"K1NLabel", "K2NLabel", "K3NLabel"};
        for (int i = 0; i < 3; ++i) {
            oldChannel[i] = numberEdit(oldNames[i], 4, 0);
            newChannel[i] = numberEdit(newNames[i], 4, 0);
            channelLabels[i] = label(oldLabels[i]);
            channelLabels[3 + i] = label(newLabels[i]);
            channelLabels[i]->setBuddy(oldChannel[i]);
            channelLabels[3 + i]->setBuddy(newChannel[i]);
            gl->addWidget(channelLabels[i], i, 0);
            gl->addWidget(oldChannel[i], i, 1);
            gl->addWidget(channelLabels[3 + i], i, 2);
            gl->addWidget(newChannel[i], i, 3);
        }
        gl->setRowStretch(3, 1);
    }
    byChannelsBox = new QCheckBox;
    byChannelsBox->setObjectName("RescaleByChannelsBox");
    connect(byChannelsBox, &QCheckBox::toggled, this, [this] { byChannelsChanged(); });
    destinationLabel = label("DestinationSpectrumLabel");
    rescaleSelect = spectrumSelect("RescaleSpecSelect");
    destinationLabel->setBuddy(rescaleSelect);
    previewButton = new QPushButton;
    previewButton->setObjectName("PreviewButton");
    previewButton->setAutoDefault(false);
    connect(previewButton, &QPushButton::clicked, this, [this] { PreviewButtonClick(); });
    {
        auto *v = new QVBoxLayout(rescalePage);
        v->addWidget(rescaleGroup);
        v->addWidget(channelGroup);
        v->addStretch();
        auto *row = new QHBoxLayout;
        row->addWidget(byChannelsBox);
        row->addStretch();
        row->addWidget(destinationLabel);
        row->addWidget(rescaleSelect);
        row->addWidget(previewButton);
        v->addLayout(row);
    }

    pages = new QTabWidget;
    pages->setObjectName("PageControl");
    // Every page's tab stays in sight: the dialog is at least as wide as the
    // five captions need in the chosen language (the German and French ones
    // are longer), instead of hiding the last behind scroll arrows.
    pages->setUsesScrollButtons(false);
    pages->addTab(addPage, QString());
    pages->addTab(subtractPage, QString());
    pages->addTab(multiplyPage, QString());
    pages->addTab(dividePage, QString());
    pages->addTab(rescalePage, QString());
    connect(pages, &QTabWidget::currentChanged, this, [this] {
        if (pages->currentWidget() == rescalePage && oldChannel[0]->isVisible())
            oldChannel[0]->setFocus();
    });

    executeButton = new QPushButton;
    executeButton->setObjectName("CompExecute");
    executeButton->setDefault(true);
    quitButton = new QPushButton;
    quitButton->setObjectName("CompQuit");
    quitButton->setAutoDefault(false);
    connect(executeButton, &QPushButton::clicked, this, [this] { OkClick(); });
    connect(quitButton, &QPushButton::clicked, this, [this] { CompQuitClick(); });
    for (QPushButton *b : {executeButton, quitButton})
        b->setMinimumWidth(b->fontMetrics().horizontalAdvance(QStringLiteral("Execute___")) + 24);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(executeButton);
    buttons->addWidget(quitButton);
    auto *top = new QVBoxLayout(this);
    top->addWidget(pages);
    top->addLayout(buttons);

    setTabOrder(oldChannel[0], newChannel[0]);
    setTabOrder(newChannel[0], oldChannel[1]);
    setTabOrder(oldChannel[1], newChannel[1]);
    setTabOrder(newChannel[1], oldChannel[2]);
    setTabOrder(oldChannel[2], newChannel[2]);
    setTabOrder(newChannel[2], byChannelsBox);

    timer1.setInterval(500);
    connect(&timer1, &QTimer::timeout, this, [this] { Timer1Timer(); });
    resize(480, 300);
}

TCompForm::~TCompForm() = default;

QDoubleSpinBox *TCompForm::numberEdit(const char *name, int decimals, double start)
{
    auto *e = new QDoubleSpinBox;
    e->setObjectName(name);
    e->setLocale(QLocale::c());
    e->setButtonSymbols(QAbstractSpinBox::NoButtons);
    e->setDecimals(decimals);
    e->setRange(-kEditLimit, kEditLimit);
    e->setValue(start);
    e->setAlignment(Qt::AlignRight);
    e->setMinimumWidth(110);
    e->installEventFilter(this);
    return e;
}

QToolButton *TCompForm::spinButton(const char *name, Qt::ArrowType arrow)
{
    auto *b = new QToolButton;
    b->setObjectName(name);
    b->setArrowType(arrow);
    b->setAutoRepeat(true);
    b->setAutoRepeatInterval(50);
    b->setFocusPolicy(Qt::NoFocus);
    b->setFixedSize(18, 12);
    return b;
}

QComboBox *TCompForm::spectrumSelect(const char *name)
{
    auto *box = new QComboBox;
    box->setObjectName(name);
    for (int i = 1; i <= limits::kSpectra; ++i)
        box->addItem(QString::number(i));
    box->setMaxVisibleItems(16);
    return box;
}

void TCompForm::SetFactor(int k) { kind = k; }

// A language switch while the form is open gives it the new texts.
void TCompForm::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange)
        setTexts();
    QDialog::changeEvent(event);
}

void TCompForm::setTexts()
{
    using shell::lang2Text;
    using shell::langText;
    setWindowTitle(langText(30, "Spectrum Manipulation"));
    executeButton->setText(lang2Text(35, "Execute"));
    quitButton->setText(langText(157, "&Quit"));
    pages->setTabText(0, langText(26, "Add to"));
    pages->setTabText(1, langText(27, "Subtract from"));
    pages->setTabText(2, langText(28, "Multiply"));
    pages->setTabText(3, langText(199, "Divide"));
    pages->setTabText(4, lang2Text(61, "Rescaling X-Axis"));
    const QString caption = " " + langText(29, "Spectrum") + " " + QString::number(spectrum) + " ";
    for (QGroupBox *g : {addGroup, subtractGroup, multiplyGroup, rescaleGroup, channelGroup})
        g->setTitle(caption);
    divideGroup->setTitle(caption + langText(201, "by") + " ");
    for (QLabel *l : {addLabel, subtractLabel, divideLabel})
        l->setText(langText(29, "Spectrum"));
    factorLabel->setText(langText(31, "Factor"));
    divideFactorLabel->setText(langText(200, "Resultfactor"));
    previewButton->setText(lang2Text(105, "Preview"));
    previewButton->setToolTip(lang2Text(154, "Preview of rescaling function"));
    inverseBox->setText(lang2Text(62, "Inverted"));
    const QString channel = langText(32, "Channel");
    const QString letter = channel.isEmpty() ? QString("K") : channel.left(1);
    for (int i = 0; i < 3; ++i) {
        channelLabels[i]->setText(letter + QString::number(i + 1));
        channelLabels[3 + i]->setText(letter + QString::number(i + 1) + "'");
    }
    byChannelsBox->setText(channel);
    destinationLabel->setText(lang2Text(66, "Destination spectrum"));
}

void TCompForm::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (event->spontaneous())
        return;
    showing = true;
    shell::restorePlace(this, "CompSpec");
    const shell::Settings settings(platform::installationSection());
    rescaleA->setValue(settings.readNumber("CompSpecScaleA", 0));
    rescaleB->setValue(settings.readNumber("CompSpecScaleB", 1));
    rescaleC->setValue(settings.readNumber("CompSpecScaleC", 0));
    inverseBox->setChecked(settings.readBool("CompSpecScaleInv", false));
    inverse = inverseBox->isChecked();
    inverseChanged();
    byChannelsBox->setChecked(settings.readBool("CompSpecScaleRescaleByChannels", false));
    byChannelsChanged();

    window = GetActualWindow();
    spectrum = GetWindowSpectrumNumber(window);
    setTexts();
    const int other = spectrum == 1 ? 1 : 0; // list position of spectrum 2 or 1
    for (QComboBox *box : {addSelect, subtractSelect, divideSelect})
        box->setCurrentIndex(other);
    rescaleSelect->setCurrentIndex(
        std::clamp<int>(static_cast<int>(settings.readInteger("RescaleSpec", 1)), 0, 63));

    GetDBLClickInfo(window);
    GetDBLClickInfo(GetDestinationWindow());
    openPage();
    showing = false;
}

void TCompForm::openPage()
{
    switch (kind) {
    case Subtract:
        pages->setCurrentWidget(subtractPage);
        break;
    case Multiply:
        pages->setCurrentWidget(multiplyPage);
        break;
    case Add:
        pages->setCurrentWidget(addPage);
        break;
    case Divide:
        pages->setCurrentWidget(dividePage);
        break;
    default:
        pages->setCurrentWidget(rescalePage);
        break;
    }
}

void TCompForm::inverseChanged()
{
    inverse = inverseBox->isChecked();
    functionLabel->setText(inverse ? QString::fromUtf8("A * K\u00b4\u00b2 + B * K\u00b4 + C = K")
                                   : QString::fromUtf8("K\u00b4 = A * K\u00b2 + B * K + C"));
}

void TCompForm::byChannelsChanged()
{
    const bool channels = byChannelsBox->isChecked();
    channelGroup->setVisible(channels);
    previewButton->setVisible(channels);
    rescaleGroup->setVisible(!channels);
    if (channels) {
        timer1.start();
        if (!showing)
            oldChannel[0]->setFocus();
    } else {
        timer1.stop();
        if (!showing)
            rescaleB->setFocus();
    }
}

QDoubleSpinBox *TCompForm::coefficientEdit() const
{
    return spinTarget == 1 ? rescaleA : spinTarget == 3 ? rescaleC : rescaleB;
}

bool TCompForm::isNumberEdit(QWidget *w) const
{
    return w && w->window() == this && qobject_cast<QDoubleSpinBox *>(w) != nullptr;
}

// A numeric edit of the rescale page was entered: the preview goes, the
// edit is remembered (it takes a picked channel) and shows its text in red.
void TCompForm::editEntered(QDoubleSpinBox *edit)
{
    if (edit == rescaleA)
        spinTarget = 1;
    else if (edit == rescaleB)
        spinTarget = 2;
    else if (edit == rescaleC)
        spinTarget = 3;
    if (!rescalePage->isAncestorOf(edit))
        return;
    if (window > 0)
        SetWindowFunctionFlag(window, 0);
    lastEdit = edit;
    for (QDoubleSpinBox *e : rescalePage->findChildren<QDoubleSpinBox *>()) {
        QPalette p = e->palette();
        p.setColor(QPalette::Text, e == edit ? Qt::red : Qt::black);
        e->setPalette(p);
    }
}

bool TCompForm::eventFilter(QObject *watched, QEvent *event)
{
    if (auto *edit = qobject_cast<QDoubleSpinBox *>(watched)) {
        if (event->type() == QEvent::FocusIn) {
            editEntered(edit);
        } else if (event->type() == QEvent::FocusOut) {
            QPalette p = edit->palette();
            p.setColor(QPalette::Text, Qt::black);
            edit->setPalette(p);
        }
    }
    return QDialog::eventFilter(watched, event);
}

int TCompForm::GetDestinationWindow() const
{
    const int dest = rescaleSelect->currentIndex() + 1;
    for (int w = 1; w <= limits::kWindows; ++w)
        if (GetWindowVisible(w) && GetWindowSpectrumNumber(w) == dest)
            return w;
    return window;
}

void TCompForm::OkClick()
{
    QWidget *page = pages->currentWidget();
    if (page == addPage)
        AddSpectrum(addSelect->currentIndex() + 1, spectrum);
    else if (page == subtractPage)
        SubtractSpectrum(subtractSelect->currentIndex() + 1, spectrum);
    else if (page == multiplyPage)
        MultiplySpectrum(spectrum, multiplyEdit->value());
    else if (page == dividePage)
        DivideSpectrum(divideSelect->currentIndex() + 1, spectrum, divideEdit->value());
    else
        CalcRescaleParameter(false);
}

bool TCompForm::CalcRescaleParameter(bool preview)
{
    const int dest = rescaleSelect->currentIndex() + 1;
    if (!byChannelsBox->isChecked()) {
        if (preview)
            return false;
        // The quadratic map as the core's cubic one; the inverse form gathers.
        RescaleSpectrumXAxis(spectrum, dest, 0, rescaleA->value(), rescaleB->value(),
                             rescaleC->value(), inverse ? 1 : 0);
        SetWindowFunctionFlag(window, 0);
        return true;
    }
    auto used = [this](int k) {
        return oldChannel[k]->value() != 0 || newChannel[k]->value() != 0;
    };
    int count = used(0) + used(1) + used(2);
    // One pair other than the first: a pair at twice its values makes the
    // map proportional through channel 0.
    if (count == 1 && !used(0)) {
        const int k = used(1) ? 1 : 2;
        const int empty = used(2) ? 1 : 2;
        oldChannel[empty]->setValue(2 * oldChannel[k]->value());
        newChannel[empty]->setValue(2 * newChannel[k]->value());
        count = 2;
    }
    // No pair: nothing to map.
    if (count == 0)
        return false;
    if (count == 1) {
        const double c = oldChannel[0]->value() - newChannel[0]->value();
        rescaleC->setValue(c);
        if (preview) {
            SetWindowFunctionCoeff(window, c, 1, 0, 0, 0, 0);
            SetWindowFunctionFlag(window, 3);
            return true;
        }
        RescaleSpectrumXAxis(spectrum, dest, 0, 0, 1, c, 1);
        rescaleA->setValue(0);
        rescaleB->setValue(1);
        inverseBox->setChecked(true);
        SetWindowFunctionFlag(window, 0);
        return true;
    }
    // n pairs: K = c0 + c1 K' (+ c2 K'^2) through the pairs in use.
    const int n = count;
    std::vector<double> matrix, rhs;
    for (int k = 0; k < 3; ++k) {
        if (!used(k))
            continue;
        double power = 1;
        for (int j = 0; j < n; ++j, power *= newChannel[k]->value())
            matrix.push_back(power);
        rhs.push_back(oldChannel[k]->value());
    }
    if (!SolveLinearSystem(matrix, n, rhs, 1))
        return false;
    const double c0 = rhs[0], c1 = rhs[1], c2 = n > 2 ? rhs[2] : 0;
    for (int j = 0; j < n; ++j) {
        char text[64];
        base::cSnprintf(text, sizeof text, "B(%d)=%.6f", j, rhs[j]);
        platform::SendDebugMessage(text);
    }
    if (preview) {
        SetWindowFunctionCoeff(window, c0, c1, c2, 0, 0, 0);
        SetWindowFunctionFlag(window, 3);
        return true;
    }
    SaveParametersToFile(dest, c2, c1, c0);
    RescaleSpectrumXAxis(spectrum, dest, 0, c2, c1, c0, 1);
    rescaleA->setValue(c2);
    rescaleB->setValue(c1);
    rescaleC->setValue(c0);
    inverseBox->setChecked(true);
    SetWindowFunctionFlag(window, 0);
    return true;
}

void TCompForm::PreviewButtonClick() { CalcRescaleParameter(true); }

void TCompForm::SaveParametersToFile(int spec, double a, double b, double c)
{
    char path[1024] = {0};
    GetSpectrumPath(spec, path);
    if (path[0] == 0)
        return;
    // The core's folder name is in code page 1252, the file system's UTF-8.
    const std::string file =
        base::joinPath(base::resolvePath(base::fileSystemName(path)), "Rescale.var");
    // The literal "%f" between key and value is part of the file's form.
    const QString text = "$A %f " + fmt("%.8f", a) + "\r\n" + "$B %f " + fmt("%.8f", b) + "\r\n" +
                         "$C %f " + fmt("%.8f", c) + "\r\n";
    QSaveFile out(QString::fromStdString(file));
    if (std::string why; base::saveTarget(file, why) && out.open(QIODevice::WriteOnly)) {
        out.write(text.toLatin1());
        out.commit();
    }
}

void TCompForm::Timer1Timer()
{
    timer1.stop();
    if (GetDBLClickInfo(window)) {
        auto *target = qobject_cast<QDoubleSpinBox *>(QApplication::focusWidget());
        if (!isNumberEdit(target))
            target = lastEdit;
        if (target) {
            double value = 0;
            int32_t left = 0, right = 0, roi = 0;
            const double cursor = GetCursorPosition(window);
            if (CursorInROI(window, &left, &right, &roi,
                            static_cast<int32_t>(std::lround(cursor)))) {
                IntegrateSpectrum(spectrum, window, left, right, 0,
                                  GetActualSubSpectrumNumber(0, spectrum));
                double centroid = 0, ce = 0, net = 0, gross = 0, bg = 0, fwhm = 0, fe = 0, fwtm = 0,
                       fwtme = 0, l = 0, le = 0, r = 0, re = 0, var = 0;
                GetIntegResult(window, &centroid, &ce, &net, &gross, &bg, &fwhm, &fe, &fwtm, &fwtme,
                               &l, &le, &r, &re, &var);
                if (const auto fit = display::fitLibrary().gaussFit(spectrum, left, right, centroid,
                                                                    fwhm / 2.355))
                    centroid = fit->centroid;
                value = centroid;
            } else {
                value = std::trunc(cursor);
            }
            target->setValue(value);
            // On to the next edit in tab order: K1, K1', K2, K2', K3, K3'.
            const QDoubleSpinBox *order[] = {oldChannel[0], newChannel[0], oldChannel[1],
                                             newChannel[1], oldChannel[2], newChannel[2]};
            for (int i = 0; i + 1 < 6; ++i)
                if (order[i] == target) {
                    auto *next = const_cast<QDoubleSpinBox *>(order[i + 1]);
                    next->setFocus();
                    editEntered(next);
                    break;
                }
        }
    }
    if (byChannelsBox->isChecked() && isVisible())
        timer1.start();
}

void TCompForm::CompQuitClick()
{
    if (window > 0)
        SetWindowFunctionFlag(window, 0);
    close();
}

void TCompForm::writeSettings()
{
    shell::storePlace(this, "CompSpec");
    shell::Settings settings(platform::installationSection());
    settings.writeString("CompSpecScaleA", numberText(rescaleA->value()));
    settings.writeString("CompSpecScaleB", numberText(rescaleB->value()));
    settings.writeString("CompSpecScaleC", numberText(rescaleC->value()));
    settings.writeBool("CompSpecScaleInv", inverseBox->isChecked());
    settings.writeBool("CompSpecScaleRescaleByChannels", byChannelsBox->isChecked());
    settings.writeInteger("RescaleSpec", rescaleSelect->currentIndex());
}

void TCompForm::closeEvent(QCloseEvent *event)
{
    finish();
    QDialog::closeEvent(event);
}

// Escape ends the dialog like closing it.
void TCompForm::done(int result)
{
    finish();
    QDialog::done(result);
}

void TCompForm::finish()
{
    if (finished)
        return;
    finished = true;
    timer1.stop();
    writeSettings();
}

TCompForm *CompSpecClick(QWidget *owner, int kind, const std::string &logWord)
{
    shell::logEvent("winQUMA32", logWord);
    auto *form = new TCompForm(owner);
    form->SetFactor(kind);
    ui::showActive(form);
    return form;
}

} // namespace analysis
