#include "app/analysis/intresult.h"

#include <QtCore/QFile>
#include <QtCore/QPointer>
#include <QtGui/QCloseEvent>
#include <QtGui/QFontDatabase>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QStatusBar>
#include <QtWidgets/QStyle>
#include <QtWidgets/QTabWidget>
#include <QtWidgets/QToolBar>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>

#include <unistd.h>

#include "app/display/fitlibrary.h"
#include "app/shell/formhost.h"
#include "app/shell/formplace.h"
#include "app/shell/printoffer.h"
#include "base/cp1252.h"
#include "base/datetime.h"
#include "base/numtext.h"
#include "base/paths.h"
#include "base/rounding.h"
#include "base/savetarget.h"
#include "base/strings.h"
#include "include/Qumaint32.h"
#include "include/Qumaprn32.h"
#include "include/qumalimits.h"
#include "nucdb/nuclidetable.h"
#include "platform/clock.h"
#include "platform/ui.h"
#include "ui/messagebox.h"
#include "ui/windowfocus.h"

namespace analysis {

namespace {

constexpr int kWidth = 228, kHeight = 345; // client area
constexpr int kHelpContext = 860;
constexpr int kPathMax = 200;
constexpr int kTextMax = 50;
// Full width at a tenth over full width at half maximum of a Gaussian:
// sqrt(ln 10 / ln 2).
constexpr double kTenthOverHalfWidth = 1.8226346549662422;

std::array<QPointer<TIntResult>, limits::kWindows + 1> &openWindows()
{
    static std::array<QPointer<TIntResult>, limits::kWindows + 1> s;
    return s;
}

std::string cut(std::string s, size_t n)
{
    if (s.size() > n)
        s.resize(n);
    return s;
}

using base::upper;

QString dropFirst(const QString &s) { return s.mid(1); }

QString firstAmpersandRemoved(QString s)
{
    if (const auto at = s.indexOf('&'); at >= 0)
        s.remove(at, 1);
    return s;
}

template <typename Read>
std::string coreText(Read read)
{
    char buffer[1024] = {};
    read(buffer);
    buffer[sizeof buffer - 1] = 0;
    return buffer;
}

// Fixed notation: `decimals` digits behind the point, at most `precision`
// significant digits (larger values fall back to the general notation).
QString fixed(double v, int precision, int decimals)
{
    return QString::fromStdString(
        base::floatToStrF(v, base::FloatFormat::Fixed, precision, decimals));
}

std::string cp(const QString &s) { return base::toCp1252(s); }

// The spectrum window shows what an evaluation or the closing changed in the
// ROI entries at the main window's next refresh, at full pace.
void wakeMainWindow()
{
    if (shell::FormHost *main = shell::formHost())
        main->wakeTimers();
}

} // namespace

const nucdb::NuclideLine *likelyNuclide(const std::vector<nucdb::NuclideLine> &lines, double energy)
{
    const nucdb::NuclideLine *best = nullptr;
    double bestScore = 0;
    for (const nucdb::NuclideLine &line : lines) {
        if (!line.test)
            continue;
        const double score = line.decayProbability / (std::fabs(line.peakEnergy - energy) + 0.1);
        if (score > bestScore) {
            bestScore = score;
            best = &line;
        }
    }
    return best;
}

std::string reportFileName(const std::string &spectrumName)
{
    std::string name = cut(spectrumName, 100);
    if (const size_t dot = name.find('.'); dot != std::string::npos)
        name.erase(dot);
    return cut(name + ".INT", 100);
}

std::string reportBlock(const ReportContent &c)
{
    std::vector<std::string> lines;
    lines.push_back(cut(cut(c.spectrumText, kTextMax) + ": " +
                            cut(upper(c.spectrumName), kTextMax) + "  " +
                            cut(c.dateText, kTextMax) + ": " + cut(c.dateTime, kTextMax),
                        255));
    lines.push_back(std::string(lines[0].size() + 1, '_'));
    lines.emplace_back();
    for (const ReportContent::Line *l : {&c.centroid, &c.fwhm, &c.fwtm, &c.region}) {
        if (c.withUnit)
            lines.push_back(base::safeFormat("%-14s: %-16s [%s %s]",
                                             {cut(l->label, kTextMax), cut(l->value, kTextMax),
                                              cut(l->unitValue, kTextMax), c.unitCaption}));
        else
            lines.push_back(base::safeFormat("%-14s: %-16s",
                                             {cut(l->label, kTextMax), cut(l->value, kTextMax)}));
    }
    for (const ReportContent::Line *l : {&c.net, &c.background, &c.gross})
        lines.push_back(base::safeFormat(
            "%-14s: %-16s %s", {cut(l->label, kTextMax), cut(l->value, kTextMax), c.countsText}));
    lines.push_back(base::safeFormat("%-14s: %-16s %s", {cut(c.countRateText, kTextMax),
                                                         cut(c.countRate, kTextMax), c.cpsText}));
    if (c.withUnit) {
        lines.push_back(base::safeFormat(
            "%-14s: %-16s", {cut(c.nuclideLabel, kTextMax), cut(c.nuclide, kTextMax)}));
        lines.push_back(base::safeFormat("%-14s: %-16s %s", {cut(c.activityText, kTextMax),
                                                             cut(c.activity, kTextMax), c.bqText}));
    }
    lines.emplace_back();
    lines.emplace_back();
    std::string out;
    for (const std::string &l : lines)
        out += l + "\r\n";
    return out;
}

// --- The window ----------------------------------------------------------------

TIntResult::TIntResult(int windowNumber, QWidget *owner)
    : QWidget(owner, Qt::Tool | Qt::WindowStaysOnTopHint | Qt::MSWindowsFixedSizeDialogHint |
                         Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      window(windowNumber)
{
    setObjectName("IntResult");
    setAttribute(Qt::WA_DeleteOnClose);
    buildWidgets();
    timer1.setInterval(1000);
    connect(&timer1, &QTimer::timeout, this, [this] { timer1Timer(); });
}

TIntResult::~TIntResult()
{
    if (limits::isSpectrumWindow(window) && openWindows()[window] == this)
        openWindows()[window] = nullptr;
}

void TIntResult::buildWidgets()
{
    setFixedSize(kWidth, kHeight);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);

    auto *bar = new QToolBar(this);
    bar->setObjectName("ToolBar1");
    bar->setIconSize(QSize(16, 16));
    bar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    bar->setMovable(false);
    bar->setFloatable(false);
    bar->setContentsMargins(0, 0, 0, 0);
    bar->layout()->setSpacing(0);
    // The five captions share the narrow window with their pictures.
    QFont barFont = bar->font();
    barFont.setPointSizeF(barFont.pointSizeF() * 0.85);
    bar->setFont(barFont);
    const auto button = [&](const char *name, QStyle::StandardPixmap icon, auto click) {
        auto *b = new QToolButton(bar);
        b->setObjectName(name);
        b->setIcon(style()->standardIcon(icon));
        b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        b->setAutoRaise(true);
        b->setFont(barFont);
        b->setFocusPolicy(Qt::StrongFocus);
        connect(b, &QToolButton::clicked, this, click);
        bar->addWidget(b);
        return b;
    };
    printButton =
        button("PrintButton", QStyle::SP_FileDialogDetailedView, [this] { printButtonClick(); });
    saveButton = button("SaveButton", QStyle::SP_DialogSaveButton, [this] { saveButtonClick(); });
    bar->addSeparator()->setObjectName("ToolButton3");
    repeatButton =
        button("RepeatButton", QStyle::SP_BrowserReload, [this] { repeatButtonClick(); });
    autoButton = button("AutoButton", QStyle::SP_MediaPlay, [this] { autoButtonClick(); });
    bar->addSeparator()->setObjectName("ToolButton6");
    okButton = button("OKButton", QStyle::SP_DialogOkButton, [this] { okButtonClick(); });
    layout->addWidget(bar);

    const QFont fixedFont = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    const auto value = [&](QWidget *parent, const char *name) {
        auto *e = new QLineEdit(parent);
        e->setObjectName(name);
        e->setReadOnly(true);
        e->setAlignment(Qt::AlignCenter);
        e->setFont(fixedFont);
        return e;
    };
    const auto label = [&](QWidget *parent, const char *name) {
        auto *l = new QLabel(parent);
        l->setObjectName(name);
        labels.push_back(l);
        return l;
    };
    const auto rows = [&](QGroupBox *group, std::initializer_list<const char *> labelNames,
                          std::initializer_list<QLineEdit **> edits,
                          std::initializer_list<const char *> editNames) {
        auto *grid = new QGridLayout(group);
        grid->setContentsMargins(6, 4, 6, 4);
        grid->setVerticalSpacing(2);
        int row = 0;
        auto name = editNames.begin();
        auto edit = edits.begin();
        for (const char *l : labelNames) {
            grid->addWidget(label(group, l), row, 0);
            **edit = value(group, *name);
            grid->addWidget(**edit, row, 1);
            ++row, ++name, ++edit;
        }
        grid->setColumnStretch(1, 1);
    };

    pages = new QTabWidget(this);
    pages->setObjectName("IntresPageControl");
    peakSheet = new QWidget;
    peakSheet->setObjectName("PeakSheet");
    countRateSheet = new QWidget;
    countRateSheet->setObjectName("CountRateSheet");
    pages->addTab(peakSheet, QString());
    pages->addTab(countRateSheet, QString());
    layout->addWidget(pages, 1);

    auto *peakLayout = new QVBoxLayout(peakSheet);
    peakLayout->setContentsMargins(3, 3, 3, 3);
    channelGroup = new QGroupBox(peakSheet);
    channelGroup->setObjectName("ChannelGroupBox");
    rows(channelGroup, {"CentroidLabel", "FWHMLabel", "FWTMLabel", "RegionLabel"},
         {&centroidC, &fwhmC, &fwtmC, &regionC}, {"CentroidC", "FWHMC", "FWTMC", "RegionC"});
    unitGroup = new QGroupBox(peakSheet);
    unitGroup->setObjectName("UnitGroupBox");
    rows(unitGroup, {"Centroid2Label", "FWHM2Label", "FWTM2Label", "Region2Label"},
         {&centroidEn, &fwhmEn, &fwtmEn, &regionEn},
         {"CentroidEn", "FWHMEn", "FWTMEn", "RegionEn"});
    // Notes below the fields that stay empty until something is set first.
    const auto note = [](QWidget *parent, const char *name) {
        auto *l = new QLabel(parent);
        l->setObjectName(name);
        l->setWordWrap(true);
        l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        l->setStyleSheet("color: #800000;");
        l->hide();
        return l;
    };
    peakLayout->addWidget(channelGroup);
    peakLayout->addWidget(unitGroup);
    peakNote = note(peakSheet, "PeakNote");
    peakLayout->addWidget(peakNote);
    peakLayout->addStretch(1);

    auto *rateLayout = new QVBoxLayout(countRateSheet);
    rateLayout->setContentsMargins(3, 3, 3, 3);
    countRateGroup = new QGroupBox(countRateSheet);
    countRateGroup->setObjectName("CountRateGroupBox");
    rows(
        countRateGroup,
        {"NetLabel", "BGLabel", "GrosLabel", "CPSLabel", "NuclidLabel", "BqLabel", "DatabaseLabel"},
        {&netCounts, &backCounts, &grosCounts, &cpsBevel, &nuclidBevel, &bqBevel, &nuclideDB},
        {"NetCounts", "BackCounts", "GrosCounts", "CPSBevel", "NuclidBevel", "BqBevel",
         "NuclideDBLabel"});
    rateLayout->addWidget(countRateGroup);
    countRateNote = note(countRateSheet, "CountRateNote");
    rateLayout->addWidget(countRateNote);
    rateLayout->addStretch(1);

    auto *status = new QStatusBar(this);
    status->setObjectName("FitStatusBar");
    status->setSizeGripEnabled(false);
    fitStatus = new QLabel(status);
    fitStatus->setObjectName("FitStatusText");
    status->addWidget(fitStatus, 1);
    layout->addWidget(status);
}

void TIntResult::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!shown) {
        shown = true;
        formShow();
    }
}

// Binds the window to its spectrum window and the spectrum shown there, sets
// the language texts, opens the nuclide table and evaluates once.
void TIntResult::formShow()
{
    timer1.stop();
    spec = GetWindowSpectrumNumber(window);
    roiCount = GetMaxROI();

    showUnit();

    autoMode = false;
    repeatButton->setEnabled(true);

    using shell::lang2Text;
    using shell::langText;
    setWindowTitle(langText(77) + " " + lang2Text(21) + ":" + QString::number(window));
    // The caption is long for a narrow window: the window is widened so
    // that its title bar shows it whole.
    setMinimumWidth(std::max(minimumSizeHint().width(), ui::captionWidth(windowTitle(), font())));
    channelGroup->setTitle(" " + langText(32) + " ");
    const std::array<QString, 15> labelTexts = {
        langText(44), langText(78),  langText(79),  langText(80), langText(44),
        langText(78), langText(79),  langText(80),  langText(81), langText(82),
        langText(45), langText(218), langText(174), "Bq",         langText(182)};
    for (size_t i = 0; i < labels.size() && i < labelTexts.size(); ++i)
        labels[i]->setText(labelTexts[i]);
    pages->setTabText(0, langText(176));
    pages->setTabText(1, langText(3));
    countRateGroup->setTitle(langText(3));
    okButton->setText(dropFirst(langText(20)));
    autoButton->setText(dropFirst(langText(47)));
    saveButton->setText(dropFirst(langText(108)));
    printButton->setText(dropFirst(langText(105)));
    repeatButton->setText(langText(83));
    printButton->setToolTip(firstAmpersandRemoved(langText(105)));
    saveButton->setToolTip(firstAmpersandRemoved(langText(108)));
    repeatButton->setToolTip(firstAmpersandRemoved(langText(83)));
    autoButton->setToolTip(firstAmpersandRemoved(lang2Text(93)));
    okButton->setToolTip(firstAmpersandRemoved(langText(157)));

    const std::string tableName = coreText([](char *d) { GetNuclideDatabaseName(d); });
    nuclideDB->setText(base::fromCp1252(upper(tableName)));
    pages->setCurrentWidget(peakSheet);
    // A table that cannot be opened leaves the nuclide lookup out.
    if (!nuclides) {
        try {
            nuclides = nucdb::NuclideTable::open(tableName, base::nucdataDir(), true);
        } catch (...) {
            nuclides.reset();
        }
    }

    shell::restorePlace(this, "Intres" + std::to_string(window));
    for (QLabel *l : labels) {
        l->setAutoFillBackground(true);
        QPalette p = l->palette();
        p.setColor(QPalette::Window, Qt::white);
        l->setPalette(p);
    }
    evaluate();
}

void TIntResult::showUnit()
{
    unitText = coreText([this](char *d) { GetXUnit(spec, d); });
    const QString unitCaption = " " + base::fromCp1252(unitText) + " ";
    unitGroup->setTitle(unitCaption);
    unitGroup->setVisible(unitCaption != "  ");
}

void TIntResult::showNotes()
{
    double c[4] = {};
    GetEnergyCalibration(spec, &c[0], &c[1], &c[2], &c[3]);
    const bool calibrated = c[0] != 0 || c[1] != 0 || c[2] != 0 || c[3] != 0;
    QString energies, nuclide;
    if (unitText.empty()) {
        // No unit: no energies; the unit (keV) comes with the energy
        // calibration, or a spectrum without one needs that first.
        energies = calibrated ? shell::lang2Text(242, "No X unit: the energies, the nuclide and "
                                                      "its activity are shown once the unit keV "
                                                      "is set in the energy calibration.")
                              : shell::langText(169, "No energy calibration!");
        nuclide = energies;
    } else if (unitGroup->title().toUpper() != " KEV ") {
        nuclide = shell::lang2Text(243, "The nuclide and its activity are looked up for the X "
                                        "unit keV only.");
    } else if (!nuclides) {
        nuclide =
            shell::lang2Filled(244, "Nuclide data base %s cannot be opened.", {nuclideDB->text()});
    }
    peakNote->setText(energies);
    peakNote->setVisible(!energies.isEmpty());
    countRateNote->setText(nuclide);
    countRateNote->setVisible(!nuclide.isEmpty());
}

void TIntResult::evaluate()
{
    wakeMainWindow();
    showUnit();
    showNotes();
    int32_t l = -1, r = -1, roi = 0;
    if (!CursorInROI(window, &l, &r, &roi, 0)) {
        l = GetMarker(window, 0);
        r = GetMarker(window, 1);
    }
    left = l;
    right = r;
    // The integrated region is marked in the spectrum window.
    if (l != -1 && r != -1)
        DefineROI(spec, 0, l, r, 0);
    if (l == r || l == -1 || r == -1) {
        showNoBorders();
        return;
    }

    IntegrateSpectrum(spec, window, l, r, 0, -1);
    double v[14] = {};
    GetIntegResult(window, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &v[7], &v[8], &v[9],
                   &v[10], &v[11], &v[12], &v[13]);
    results = {.centroid = v[0],
               .centroidUnit = v[1],
               .net = v[2],
               .gross = v[3],
               .background = v[4],
               .fwhm = v[5],
               .fwhmUnit = v[6],
               .fwtm = v[7],
               .fwtmUnit = v[8],
               .left = v[9],
               .leftUnit = v[10],
               .right = v[11],
               .rightUnit = v[12]};

    display::FitLibrary &fits = display::fitLibrary();
    const bool pearson = fits.pearsonFlag();
    const auto fit = fits.gaussFit(spec, l, r, results.centroid, results.fwhm / 2.355);
    // The ROI (1..127) holding the centroid keeps the fit; none: the marker region.
    int32_t fl = 0, fr = 0, found = 0;
    const int at = base::roundToInt32(fit ? fit->centroid : results.centroid);
    usedRoi = CursorInROI(window, &fl, &fr, &found, at) ? found : 0;
    const QString fitText = firstAmpersandRemoved(shell::langText(189));
    if (fit) {
        fitStatus->setText(fitText + (pearson ? ": Pearson" : ": Gauss"));
        if (usedRoi > 0) {
            const int32_t control = base::roundToInt32(fit->control);
            if (pearson) {
                const display::PearsonBlock block = fits.pearsonParameters();
                SetRoiPearsonParameter(spec, usedRoi, control, block.data(), fit->background0,
                                       fit->background1, fit->gross);
            } else {
                SetRoiGaussParameter(spec, usedRoi, control, fit->height, fit->centroid, fit->sigma,
                                     fit->background0, fit->background1, fit->gross);
            }
        }
        results.centroid = fit->centroid;
        results.centroidUnit = fit->centroidEnergy;
        results.fwhm = 2.355 * fit->sigma;
        results.fwhmUnit = 2.355 * fit->sigmaEnergy;
        // Both widths from the one fitted Gaussian: the walk to a tenth of
        // the maximum stops early on a noisy peak.
        results.fwtm = kTenthOverHalfWidth * results.fwhm;
        results.fwtmUnit = kTenthOverHalfWidth * results.fwhmUnit;
        // A region narrower than its peak: the fitted area reaches beyond
        // the counts of the region, and gross - area would be a negative
        // background. The region's own areas from the integration stay.
        if (fit->area <= fit->gross) {
            results.net = fit->area;
            results.gross = fit->gross;
            results.background = fit->gross - fit->area;
        }
    } else {
        if (usedRoi > 0) {
            const display::PearsonBlock zero{};
            SetRoiGaussParameter(spec, usedRoi, 0, 0, results.centroid, 0, 0, 0, 0);
            SetRoiPearsonParameter(spec, usedRoi, 0, zero.data(), 0, 0, 0);
        }
        fitStatus->setText(fitText + ": ---");
    }
    showResults(pearson);
}

// Nothing to integrate: zeros, empty regions, saving and printing off.
void TIntResult::showNoBorders()
{
    for (QLineEdit *e : {centroidC, fwhmC, fwtmC})
        e->setText("0");
    if (!unitGroup->isHidden())
        for (QLineEdit *e : {centroidEn, fwhmEn, fwtmEn})
            e->setText("0");
    regionC->clear();
    regionEn->clear();
    nuclidBevel->clear();
    for (QLineEdit *e : {bqBevel, cpsBevel, netCounts, backCounts, grosCounts})
        e->setText("0");
    saveButton->setEnabled(false);
    printButton->setEnabled(false);
}

void TIntResult::showResults(bool pearson)
{
    const IntegrationValues &v = results;
    centroidC->setText(fixed(v.centroid, 8, 2));
    saveButton->setEnabled(true);
    printButton->setEnabled(true);
    // A width in per cent of a zero centroid is taken against 1.
    const auto width = [](double w, double centroid) {
        return fixed(w, 8, 2) + "(" + fixed(100 * w / (centroid == 0 ? 1 : centroid), 5, 1) + "%)";
    };
    if (!unitGroup->isHidden()) {
        centroidEn->setText(fixed(v.centroidUnit, 8, 2));
        fwhmEn->setText(width(v.fwhmUnit, v.centroidUnit));
        fwtmEn->setText(width(v.fwtmUnit, v.centroidUnit));
        regionEn->setText(fixed(v.leftUnit, 8, 0) + "-" + fixed(v.rightUnit, 8, 0));
    }
    fwhmC->setText(width(v.fwhm, v.centroid));
    fwtmC->setText(width(v.fwtm, v.centroid));
    regionC->setText(fixed(v.left, 5, 0) + "-" + fixed(v.right, 5, 0));

    if (pearson) {
        for (QLineEdit *e : {netCounts, backCounts, grosCounts, cpsBevel})
            e->clear();
    } else {
        netCounts->setText(fixed(v.net, 10, 0));
        backCounts->setText(fixed(v.background, 10, 0));
        grosCounts->setText(fixed(v.gross, 10, 0));
        liveTime = GetLifeTime(0, spec);
        cpsBevel->setText(liveTime == 0 ? QString() : fixed(v.net / liveTime, 10, 2));
    }
    if (nuclides && unitGroup->title().toUpper() == " KEV ")
        lookUpNuclide();
}

// The most likely line of the nuclide table near the centroid energy names
// the peak (also as the text of the ROI in use) and gives its activity.
void TIntResult::lookUpNuclide()
{
    nuclidBevel->clear();
    const double w = GetSpectrumLength(0, spec) > 2048 ? 4.0 : 10.0;
    const double e = results.centroidUnit;
    if (!(e > w))
        return;
    try {
        const std::vector<nucdb::NuclideLine> lines = nuclides->linesInRange(e - w, e + w);
        double probability = 0, efficiency = 0;
        if (const nucdb::NuclideLine *line = likelyNuclide(lines, e)) {
            const std::string text = line->nuclideName + "?";
            nuclidBevel->setText(base::fromCp1252(text));
            SetROIText(spec, usedRoi, text.c_str());
            probability = line->decayProbability;
            efficiency = line->detectorEfficiency;
        }
        // Both table values are in per cent.
        const double divisor = efficiency * probability * liveTime;
        bqBevel->setText(divisor == 0 ? QString() : fixed(results.net * 10000 / divisor, 10, 2));
    } catch (...) {
        nuclidBevel->clear();
        bqBevel->setText("0");
    }
}

void TIntResult::repeatButtonClick() { evaluate(); }

void TIntResult::autoButtonClick()
{
    autoMode = !autoMode;
    if (autoMode) {
        repeatButton->setEnabled(false);
        autoButton->setToolTip(shell::langText(221));
        autoButton->setIcon(style()->standardIcon(QStyle::SP_MediaStop));
        timer1.start();
    } else {
        repeatButton->setEnabled(true);
        autoButton->setToolTip(dropFirst(shell::langText(47)));
        autoButton->setIcon(style()->standardIcon(QStyle::SP_MediaPlay));
        timer1.stop();
    }
}

void TIntResult::timer1Timer()
{
    timer1.stop();
    evaluate();
    timer1.start();
}

void TIntResult::okButtonClick()
{
    timer1.stop();
    close();
}

ReportContent TIntResult::reportContent() const
{
    ReportContent c;
    c.spectrumText = cp(shell::langText(29));
    c.dateText = cp(shell::langText(170));
    c.spectrumName = coreText([this](char *d) { GetSpectrumName(spec, d); });
    c.dateTime = base::formatDateTime("ddddd tt", platform::clock().now());
    c.withUnit = !unitGroup->isHidden();
    c.unitCaption = cp(unitGroup->title());
    const auto line = [](const QLabel *label, const QLineEdit *value, const QLineEdit *unit) {
        return ReportContent::Line{cp(label->text()), cp(value->text()),
                                   unit ? cp(unit->text()) : std::string()};
    };
    c.centroid = line(labels[0], centroidC, centroidEn);
    c.fwhm = line(labels[1], fwhmC, fwhmEn);
    c.fwtm = line(labels[2], fwtmC, fwtmEn);
    c.region = line(labels[3], regionC, regionEn);
    c.net = line(labels[8], netCounts, nullptr);
    c.background = line(labels[9], backCounts, nullptr);
    c.gross = line(labels[10], grosCounts, nullptr);
    c.countsText = cp(shell::langText(90));
    c.countRateText = cp(shell::langText(3));
    c.countRate = cp(cpsBevel->text());
    c.cpsText = cp(labels[11]->text());
    c.nuclideLabel = cp(labels[12]->text());
    c.nuclide = cp(nuclidBevel->text());
    c.activityText = cp(shell::langText(197));
    c.activity = cp(bqBevel->text());
    c.bqText = cp(labels[13]->text());
    return c;
}

bool TIntResult::writeReport(const std::string &fileName, bool append)
{
    const std::string folder =
        base::fileSystemName(coreText([](char *d) { GetCONFIGDirectory(d); }));
    const std::string path = cut(base::joinPath(folder, fileName), kPathMax);
    lastReport = path;
    // A report goes only into a regular file its user may write: a FIFO
    // would hold the window until something reads it, a device would take
    // the report. A report that cannot be written in full is not printed.
    const auto failed = [](const std::string &what) {
        platform::ui().messageBox("I/O error: " + what, "I/O error",
                                  platform::MB_OK | platform::MB_ICONERROR);
        return false;
    };
    std::string why;
    const int fd = base::openSaveTarget(base::fileSystemName(path), append, why);
    if (fd < 0)
        return failed(base::systemName(why));
    QFile file;
    if (!file.open(fd, QIODevice::WriteOnly | (append ? QIODevice::Append : QIODevice::NotOpen),
                   QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return failed(path);
    }
    const std::string block = reportBlock(reportContent());
    if (file.write(block.data(), static_cast<qint64>(block.size())) !=
            static_cast<qint64>(block.size()) ||
        !file.flush())
        return failed(path);
    return true;
}

void TIntResult::saveButtonClick()
{
    writeReport(reportFileName(coreText([this](char *d) { GetSpectrumName(spec, d); })), true);
}

void TIntResult::printButtonClick()
{
    if (!writeReport("TEMP.INT", false))
        return;
    shell::printOfferingPdf([this] {
        SetTextFileFont("MS LineDraw", 1.5);
        return PrintTextFile(lastReport.c_str(), "", "");
    });
}

// Closing clears the fit results of every entry of the spectrum (centroids
// stay), closes the table and keeps the window's place.
void TIntResult::closeEvent(QCloseEvent *event)
{
    timer1.stop();
    const display::PearsonBlock zero{};
    for (int r = 0; r < roiCount; ++r) {
        int32_t kind = 0;
        double g[6] = {};
        GetRoiGaussParameter(spec, r, &kind, &g[0], &g[1], &g[2], &g[3], &g[4], &g[5]);
        SetRoiGaussParameter(spec, r, 0, 0, g[1], 0, 0, 0, 0);
        SetRoiPearsonParameter(spec, r, 0, zero.data(), 0, 0, 0);
    }
    wakeMainWindow();
    nuclides.reset();
    shell::storePlace(this, "Intres" + std::to_string(window));
    if (limits::isSpectrumWindow(window) && openWindows()[window] == this)
        openWindows()[window] = nullptr;
    event->accept();
}

void TIntResult::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        okButtonClick();
        return;
    }
    if (event->key() == Qt::Key_F1) {
        if (shell::FormHost *main = shell::formHost())
            main->helpRequest(kHelpContext);
        return;
    }
    QWidget::keyPressEvent(event);
}

TIntResult *integrationWindow(int n)
{
    return limits::isSpectrumWindow(n) ? openWindows()[n].data() : nullptr;
}

bool integrateClick(QWidget *owner, int activeWindow)
{
    if (!limits::isSpectrumWindow(activeWindow))
        return false;
    if (TIntResult *open = openWindows()[activeWindow]) {
        ui::showActive(open);
        return true;
    }
    shell::logEvent("winQUMA32", "INTEGRATE");
    int32_t l = 0, r = 0, roi = 0;
    const bool inRoi = CursorInROI(activeWindow, &l, &r, &roi, 0);
    const bool markers = GetMarker(activeWindow, 0) != -1 && GetMarker(activeWindow, 1) != -1;
    if (!inRoi && !markers)
        return false;
    auto *w = new TIntResult(activeWindow, owner);
    openWindows()[activeWindow] = w;
    ui::showActive(w);
    return true;
}

} // namespace analysis
