#include "app/analysis/energycal.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFile>
#include <QtCore/QPointer>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QAbstractItemDelegate>
#include <QtWidgets/QApplication>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QFrame>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSpinBox>
#include <QtWidgets/QTreeWidget>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "ui/datagrid.h"
#include "app/display/fitlibrary.h"
#include "app/shell/formplace.h"
#include "base/cp1252.h"
#include "base/numtext.h"
#include "base/strings.h"
#include "include/Qumaint32.h"
#include "nucdb/nuclidetable.h"
#include "platform/trace.h"
#include "ui/windowfocus.h"

namespace analysis {

namespace {

constexpr int kGridRows = 52;     // header, 50 points and a spare
constexpr int kStoredPoints = 50; // points kept with the spectrum
constexpr int kOverlayPoints = 65;

QPointer<TEnergyCalibrationForm> g_form;

void trace(const std::string &text) { platform::SendDebugMessage(text); }

QString fixed2(double v) { return QString::fromStdString(base::formatFixed(v, 2)); }

// A cell's number; a decimal comma reads as a point. False for a cell that
// is no number.
bool cellNumber(const QString &text, double &out)
{
    QString t = text.trimmed();
    t.replace(',', '.');
    return base::parseDouble(t.toStdString(), out);
}

QString coreText(void (*get)(int32_t, char *), int spec)
{
    char buffer[1024] = {0};
    get(spec, buffer);
    return base::fromCp1252(buffer);
}

} // namespace

TEnergyCalibrationForm::TEnergyCalibrationForm(QWidget *parent) : QDialog(parent)
{
    setObjectName("EnergyCalibrationForm");
    setWindowFlags(Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::WindowCloseButtonHint);
    setAttribute(Qt::WA_DeleteOnClose);
    buildForm();
    timer1.setInterval(500);
    timer2.setInterval(500);
    connect(&timer1, &QTimer::timeout, this, [this] { Timer1Timer(); });
    connect(&timer2, &QTimer::timeout, this, [this] { Timer2Timer(); });
}

TEnergyCalibrationForm::~TEnergyCalibrationForm() { qApp->removeEventFilter(this); }

void TEnergyCalibrationForm::buildForm()
{
    title = new QLabel;
    title->setObjectName("Title");
    title->setAutoFillBackground(true);
    title->setStyleSheet("QLabel { color: white; font-weight: bold; padding: 3px 6px;"
                         " background: qlineargradient(x1:0, y1:0, x2:1, y2:0,"
                         " stop:0 #000080, stop:1 #1084d0); }");

    grid = new ui::DataGrid;
    grid->setObjectName("CalibrationGrid");
    grid->setColCount(3);
    grid->setRowCount(kGridRows);
    grid->setOptions(ui::DataGrid::AppendRow);
    grid->column(2).setReadOnly(true);
    for (int i = 0; i < 3; ++i)
        grid->column(i).setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    grid->setColWidth(0, 90);
    grid->setColWidth(1, 90);
    grid->setColWidth(2, 80);
    grid->setMinimumWidth(290);
    connect(grid, &ui::DataGrid::selectCell, this,
            [this](int col, int row, bool *canSelect) { gridSelectCell(col, row, canSelect); });
    connect(grid, &ui::DataGrid::getEditMask, this, [this](int col, int, QString *) {
        if (col == 1)
            fitButton->setEnabled(true);
    });

    nuclideLabel = new QLabel;
    nuclideLabel->setObjectName("NuclideLabel");
    tree = new QTreeWidget;
    tree->setObjectName("NuclideView");
    tree->setHeaderHidden(true);
    tree->setColumnCount(1);
    tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tree->setContextMenuPolicy(Qt::CustomContextMenu);
    treeMenu = new QMenu(this);
    loadAllAction = treeMenu->addAction(QString());
    loadAllAction->setObjectName("LoadAllNuclidesMenu");
    connect(loadAllAction, &QAction::triggered, this, [this] { LoadAllNuclidesMenuClick(); });
    connect(tree, &QWidget::customContextMenuRequested, this, [this](const QPoint &p) {
        if (loadAllAction->isVisible())
            treeMenu->popup(tree->viewport()->mapToGlobal(p));
    });
    connect(tree, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem *item) {
        if (item && item->parent())
            SelectEnergyValue();
    });
    nuclideHint = new QLabel;
    nuclideHint->setObjectName("NuclideHint");
    nuclideHint->setWordWrap(true);
    nuclideHint->setStyleSheet("color: #800000;");

    unitLabel = new QLabel;
    unitLabel->setObjectName("UnitLabel");
    unitBox = new QComboBox;
    unitBox->setObjectName("XUnitName");
    unitBox->setEditable(true);
    unitBox->setInsertPolicy(QComboBox::NoInsert);
    connect(unitBox, &QComboBox::editTextChanged, this, [this] { setButton->setEnabled(true); });
    unitLabel->setBuddy(unitBox);

    auto *panel = new QFrame;
    panel->setObjectName("pnlPolynom");
    panel->setFrameShape(QFrame::StyledPanel);
    panel->setAutoFillBackground(true);
    QPalette white = panel->palette();
    white.setColor(QPalette::Window, Qt::white);
    panel->setPalette(white);
    polynomialLabel = new QLabel;
    polynomialLabel->setObjectName("PolynomalFunctionLabel");
    degreeLabel = new QLabel;
    degreeLabel->setObjectName("DegreeLabel");
    degreeEdit = new QSpinBox;
    degreeEdit->setObjectName("DegreeEdit");
    degreeEdit->setRange(1, 3);
    degreeEdit->setValue(1);
    degreeLabel->setBuddy(degreeEdit);
    connect(degreeEdit, &QSpinBox::valueChanged, this, [this] { degreeChanged(); });
    polyLabel = new QLabel;
    polyLabel->setObjectName("PolyLabel");
    QFont bold = polyLabel->font();
    bold.setBold(true);
    polyLabel->setFont(bold);
    const char *names[4] = {"ALabel", "BLabel", "CLabel", "DLabel"};
    auto *pl = new QGridLayout(panel);
    pl->addWidget(polynomialLabel, 0, 0, 1, 2);
    pl->addWidget(degreeLabel, 1, 0);
    pl->addWidget(degreeEdit, 1, 1);
    pl->addWidget(polyLabel, 2, 0, 1, 2);
    for (int i = 0; i < 4; ++i) {
        coefficientLabels[i] = new QLabel;
        coefficientLabels[i]->setObjectName(names[i]);
        coefficientLabels[i]->setTextInteractionFlags(Qt::TextSelectableByMouse);
        pl->addWidget(coefficientLabels[i], 3 + i, 0, 1, 2);
    }
    pl->setRowStretch(7, 1);

    fitButton = new QPushButton;
    fitButton->setObjectName("FitButton");
    setButton = new QPushButton;
    setButton->setObjectName("SetButton");
    clearButton = new QPushButton;
    clearButton->setObjectName("ClearButton");
    quitButton = new QPushButton;
    quitButton->setObjectName("QuitButton");
    for (QPushButton *button : {fitButton, setButton, clearButton, quitButton})
        button->setAutoDefault(false);
    fitButton->setEnabled(false);
    setButton->setEnabled(false);
    connect(fitButton, &QPushButton::clicked, this, [this] { FitButtonClick(); });
    connect(setButton, &QPushButton::clicked, this, [this] { SetButtonClick(); });
    connect(clearButton, &QPushButton::clicked, this, [this] { ClearButtonClick(); });
    connect(quitButton, &QPushButton::clicked, this, [this] { QuitButtonClick(); });

    auto *right = new QVBoxLayout;
    right->addWidget(nuclideLabel);
    right->addWidget(tree, 1);
    right->addWidget(nuclideHint);
    right->addWidget(unitLabel);
    right->addWidget(unitBox);
    auto *middle = new QVBoxLayout;
    middle->addWidget(panel, 1);
    auto *columns = new QHBoxLayout;
    columns->addWidget(grid, 3);
    columns->addLayout(middle, 2);
    columns->addLayout(right, 2);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(fitButton);
    buttons->addWidget(setButton);
    buttons->addWidget(clearButton);
    buttons->addStretch();
    buttons->addWidget(quitButton);
    auto *top = new QVBoxLayout(this);
    top->addWidget(title);
    top->addLayout(columns, 1);
    top->addLayout(buttons);
    resize(760, 420);

    // Tab order: the grid, the tree, the unit, the degree, the buttons.
    setTabOrder(grid, tree);
    setTabOrder(tree, unitBox);
    setTabOrder(unitBox, degreeEdit);
    setTabOrder(degreeEdit, fitButton);
    setTabOrder(fitButton, setButton);
    setTabOrder(setButton, clearButton);
    setTabOrder(clearButton, quitButton);
}

// A language switch while the form is open gives it the new texts.
void TEnergyCalibrationForm::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange)
        setTexts();
    QDialog::changeEvent(event);
}

void TEnergyCalibrationForm::setTexts()
{
    using shell::lang2Text;
    using shell::langText;
    setWindowTitle(shell::noAmpersand(langText(35, "Energy Calibration")));
    title->setText(langText(29, "Spectrum") + " " + QString::number(spectrum));
    grid->setCell(0, 0, langText(32, "Channel"));
    grid->setCell(1, 0, langText(33, "Value"));
    grid->setCell(2, 0, "Diff.");
    nuclideLabel->setText(langText(174, "Nuclide"));
    loadAllAction->setText(lang2Text(84, "Load all"));
    unitLabel->setText(langText(36, "Unit"));
    unitBox->lineEdit()->setPlaceholderText(lang2Text(246, "no unit (keV?)"));
    showNuclideHint();
    polynomialLabel->setText(lang2Text(95, "Polynomial function"));
    degreeLabel->setText(lang2Text(96, "Degree"));
    fitButton->setText(langText(189, "&Fit"));
    setButton->setText(langText(46, "&Set"));
    clearButton->setText(langText(95, "Clear"));
    quitButton->setText(langText(157, "&Quit"));
}

void TEnergyCalibrationForm::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (event->spontaneous())
        return;
    shell::restorePlace(this, "Enercal");
    InitializeParameters();
    openTablePending = true;
    moveGridCursor(0, 1);
    loadUnits();
    SortEntries();
    // Enter anywhere in the dialog fits, even inside the grid's editor.
    qApp->installEventFilter(this);
    timer1.start();
}

void TEnergyCalibrationForm::loadUnits()
{
    QStringList units = {"keV", "MeV", "eV", "h", "ms", "s"};
    char dir[1024] = {0};
    GetCONFIGDirectory(dir);
    QFile file(base::fromCp1252(dir) + "XUnit.txt");
    if (file.open(QIODevice::ReadOnly)) {
        QStringList lines;
        for (const QByteArray &line : file.readAll().split('\n')) {
            const QString t = base::fromCp1252(line.trimmed().toStdString());
            if (!t.isEmpty())
                lines << t;
        }
        units = lines;
    }
    const QString current = unitBox->currentText();
    const QSignalBlocker block(unitBox);
    unitBox->clear();
    unitBox->addItems(units);
    unitBox->setEditText(current);
}

void TEnergyCalibrationForm::InitializeParameters()
{
    window = GetActualWindow();
    spectrum = GetWindowSpectrumNumber(window);
    setTexts();
    GetDBLClickInfo(window);
    {
        const QSignalBlocker block(unitBox);
        unitBox->setEditText(coreText(GetXUnit, spectrum));
    }
    fitButton->setEnabled(false);
    savedFunctionFlag = GetWindowFunctionFlag(window);
    grid->setRowCount(kGridRows);
    double channels[kStoredPoints] = {}, values[kStoredPoints] = {};
    GetCalibPointsEx(spectrum, channels, kStoredPoints - 1, values, kStoredPoints - 1);
    int row = 1;
    for (int i = 0; i < kStoredPoints; ++i) {
        if (channels[i] == 0 || values[i] == 0)
            continue;
        grid->setCell(0, row, fixed2(channels[i]));
        grid->setCell(1, row, fixed2(values[i]));
        grid->setCell(2, row, QString());
        ++row;
    }
    for (; row < grid->rowCount(); ++row)
        emptyRow(row);
    GetEnergyCalibration(spectrum, &a, &b, &c, &d);
    GetNumberOfEntries();
    showFormula();
}

bool TEnergyCalibrationForm::rowEmpty(int row) const
{
    return grid->cell(0, row).trimmed().isEmpty() && grid->cell(1, row).trimmed().isEmpty();
}

bool TEnergyCalibrationForm::rowComplete(int row) const
{
    return !grid->cell(0, row).trimmed().isEmpty() && !grid->cell(1, row).trimmed().isEmpty();
}

void TEnergyCalibrationForm::emptyRow(int row)
{
    for (int col = 0; col < 3; ++col)
        grid->setCell(col, row, QString());
}

int TEnergyCalibrationForm::GetNumberOfEntries()
{
    int count = 0;
    bool emptyLeft = false;
    for (int row = 1; row < grid->rowCount(); ++row) {
        if (rowComplete(row)) {
            ++count;
            for (int col = 0; col < 2; ++col)
                if (grid->cell(col, row).contains(','))
                    grid->setCell(col, row, grid->cell(col, row).replace(',', '.'));
        } else {
            emptyRow(row);
            emptyLeft = true;
        }
    }
    if (count == 0) {
        fitButton->setEnabled(false);
        return 0;
    }
    fitButton->setEnabled(true);
    degreeEdit->setMaximum(std::min(count, 3));
    if (!emptyLeft)
        grid->setRowCount(grid->rowCount() + 1);
    return count;
}

void TEnergyCalibrationForm::SortEntries()
{
    const int rows = grid->rowCount();
    auto swapRows = [this](int i, int j) {
        for (int col = 0; col < 2; ++col) {
            const QString t = grid->cell(col, i);
            grid->setCell(col, i, grid->cell(col, j));
            grid->setCell(col, j, t);
        }
    };
    // A row whose channel or value is no number is emptied.
    auto readable = [this](int row, double &channel) {
        double value = 0;
        channel = 0;
        const QString ch = grid->cell(0, row), val = grid->cell(1, row);
        if ((!ch.trimmed().isEmpty() && !cellNumber(ch, channel)) ||
            (!val.trimmed().isEmpty() && !cellNumber(val, value))) {
            emptyRow(row);
            channel = 0;
            return false;
        }
        return true;
    };
    int i = 1;
    while (i < rows - 1) {
        grid->setCell(2, i, QString());
        double here = 0, next = 0;
        if (!readable(i, here) || !readable(i + 1, next)) {
            i = 1;
            continue;
        }
        const bool emptyHere = rowEmpty(i), emptyNext = rowEmpty(i + 1);
        if ((emptyHere && !emptyNext) || (!emptyHere && !emptyNext && here > next)) {
            swapRows(i, i + 1);
            i = 1;
            continue;
        }
        ++i;
    }
    int filled = 0;
    for (int row = 1; row < rows; ++row)
        if (!rowEmpty(row))
            ++filled;
    moveGridCursor(0, std::min(filled + 1, rows - 1));
}

// The grid's cursor to a cell without the recount that selecting column 0
// runs.
void TEnergyCalibrationForm::moveGridCursor(int col, int row)
{
    suspendRecount = true;
    grid->setCurrentCell(col, row);
    suspendRecount = false;
    if (grid->row() == row && grid->col() == col) {
        selectedRow = row;
        selectedCol = col;
    }
}

void TEnergyCalibrationForm::gridSelectCell(int col, int row, bool *canSelect)
{
    if (col == 2) {
        *canSelect = false;
        return;
    }
    selectedRow = row;
    selectedCol = col;
    if (col == 0 && !suspendRecount)
        GetNumberOfEntries();
}

void TEnergyCalibrationForm::gridEnter()
{
    grid->setFocus();
    moveGridCursor(selectedCol, selectedRow);
}

// The editor of the grid, when one is open, hands its text to the cell.
QWidget *TEnergyCalibrationForm::gridEditor() const
{
    if (!grid->editorMode())
        return nullptr;
    for (QLineEdit *editor : grid->findChildren<QLineEdit *>())
        if (editor->isVisible())
            return editor;
    return nullptr;
}

void TEnergyCalibrationForm::commitGridEditor()
{
    if (QWidget *editor = gridEditor()) {
        emit grid->itemDelegate()->commitData(editor);
        emit grid->itemDelegate()->closeEditor(editor, QAbstractItemDelegate::NoHint);
    }
}

TEnergyCalibrationForm::Peak TEnergyCalibrationForm::FitPeak(double x)
{
    Peak peak;
    peak.centroid = x;
    trace("FITPEAK");
    int32_t left = 0, right = 0, roi = 0;
    if (!CursorInROI(window, &left, &right, &roi, static_cast<int32_t>(std::lround(x))))
        return peak;
    IntegrateSpectrum(spectrum, window, left, right, 0, GetActualSubSpectrumNumber(0, spectrum));
    double centroid = 0, centroidEnergy = 0, net = 0, gross = 0, background = 0, fwhm = 0,
           fwhmUnits = 0, fwtm = 0, fwtmUnits = 0, l = 0, le = 0, r = 0, re = 0, variance = 0;
    GetIntegResult(window, &centroid, &centroidEnergy, &net, &gross, &background, &fwhm, &fwhmUnits,
                   &fwtm, &fwtmUnits, &l, &le, &r, &re, &variance);
    if (const auto fit =
            display::fitLibrary().gaussFit(spectrum, left, right, centroid, fwhm / 2.355)) {
        centroid = fit->centroid;
        net = fit->area;
        fwhm = 2.355 * fit->sigma;
        fwhmUnits = 2.355 * fit->sigmaEnergy;
    }
    peak.centroid = centroid;
    peak.fwhm = fwhm;
    peak.fwhmUnits = fwhmUnits;
    if (net > 0)
        peak.uncertainty = fwhm / std::sqrt(net);
    return peak;
}

void TEnergyCalibrationForm::showFormula()
{
    static const char *formulas[] = {"Y=AX+B", "Y=AX^2+BX+C", "Y=AX^3+BX^2+CX+D"};
    polyLabel->setText(formulas[std::clamp(degreeEdit->value(), 1, 3) - 1]);
}

void TEnergyCalibrationForm::degreeChanged()
{
    ResetFitDisplay();
    setButton->setEnabled(false);
    showFormula();
}

void TEnergyCalibrationForm::setCoefficientLabels(const QStringList &texts)
{
    for (int i = 0; i < 4; ++i)
        coefficientLabels[i]->setText(i < texts.size() ? texts[i] : QString());
}

void TEnergyCalibrationForm::ResetFitDisplay()
{
    if (window > 0) {
        for (int i = 0; i < kOverlayPoints; ++i)
            SetWindowFunctionPoints(window, i, 0, 0, 0);
        SetWindowFunctionFlag(window, savedFunctionFlag);
    }
    setCoefficientLabels({});
    trace("ResetFitDisplay, CalibrationFlag=FALSE");
}

void TEnergyCalibrationForm::FitButtonClick()
{
    commitGridEditor();
    ResetFitDisplay();
    trace("CalibrationFlag=TRUE");
    // Incomplete rows go first, so that the sort closes their gaps.
    GetNumberOfEntries();
    SortEntries();
    const int n = GetNumberOfEntries();
    const int m = degreeEdit->value() + 1;
    std::vector<double> x, y, sigma;
    for (int row = 1; row < grid->rowCount(); ++row) {
        if (!rowComplete(row))
            continue;
        double cx = 0, cy = 0;
        cellNumber(grid->cell(0, row), cx);
        cellNumber(grid->cell(1, row), cy);
        const int i = static_cast<int>(x.size());
        x.push_back(cx);
        y.push_back(cy);
        sigma.push_back(FitPeak(cx).uncertainty);
        trace("X[" + std::to_string(i) + "]: " + base::floatToStr(cx));
        trace("DY[" + std::to_string(i) + "]: " + base::floatToStr(sigma.back()));
    }
    // Too few points for the degree: the origin joins them.
    if (n < m) {
        x.push_back(0);
        y.push_back(0);
        sigma.push_back(1.0);
    }
    double coeff[5] = {};
    const int count = static_cast<int>(x.size());
    FitPolynominal(x.data(), count - 1, y.data(), count - 1, sigma.data(), count - 1, coeff, 4,
                   count, m);
    if (std::all_of(coeff, coeff + m, [](double v) { return v == 0; }))
        return;
    a = coeff[3];
    b = coeff[2];
    c = coeff[1];
    d = coeff[0];
    trace("A: " + base::floatToStr(a));
    trace("B: " + base::floatToStr(b));
    trace("C: " + base::floatToStr(c));
    trace("D: " + base::floatToStr(d));
    SetWindowFunctionCoeff(window, d, c, b, a, 0, 0);
    int row = 1;
    for (size_t j = 0; j < x.size(); ++j) {
        if (x[j] == 0 || y[j] == 0)
            continue;
        const double dev = ((a * x[j] + b) * x[j] + c) * x[j] + d - y[j];
        if (j < static_cast<size_t>(kOverlayPoints))
            SetWindowFunctionPoints(window, static_cast<int>(j), x[j], y[j], 0);
        char text[160];
        base::cSnprintf(text, sizeof text, "X=%f Y=%f Dev=%f", x[j], y[j], dev);
        trace(text);
        grid->setCell(2, row, fixed2(dev) + (sigma[j] != 1.0 ? " *" : ""));
        ++row;
    }
    auto e = [](const char *name, double v) {
        return QString(name) + QString::fromStdString(base::formatFloat("0.00000E+00", v));
    };
    switch (degreeEdit->value()) {
    case 1:
        setCoefficientLabels({e("A=", c), e("B=", d)});
        break;
    case 2:
        setCoefficientLabels({e("A=", b), e("B=", c), e("C=", d)});
        break;
    default:
        setCoefficientLabels({e("A=", a), e("B=", b), e("C=", c), e("D=", d)});
        break;
    }
    SetWindowFunctionFlag(window, 3);
    setButton->setEnabled(true);
}

void TEnergyCalibrationForm::SetButtonClick()
{
    commitGridEditor();
    SetEnergyCalibration(spectrum, a, b, c, d);
    double channels[kStoredPoints] = {}, values[kStoredPoints] = {};
    int stored = 0;
    for (int row = 1; row < grid->rowCount() && stored < kStoredPoints; ++row) {
        if (!rowComplete(row))
            continue;
        cellNumber(grid->cell(0, row), channels[stored]);
        cellNumber(grid->cell(1, row), values[stored]);
        ++stored;
    }
    SetCalibPointsEx(spectrum, channels, kStoredPoints - 1, values, kStoredPoints - 1);
    SetXUnit(spectrum, base::toCp1252(unitBox->currentText()).c_str());
    ResetFitDisplay();
    setButton->setEnabled(false);
}

void TEnergyCalibrationForm::ClearButtonClick()
{
    a = b = c = d = 0;
    unitBox->setEditText(QString());
    for (int row = 1; row < grid->rowCount(); ++row) {
        grid->setCell(0, row, QString());
        grid->setCell(1, row, QString());
    }
    ResetFitDisplay();
    setButton->setEnabled(true);
}

void TEnergyCalibrationForm::QuitButtonClick()
{
    ResetFitDisplay();
    close();
}

void TEnergyCalibrationForm::closeEvent(QCloseEvent *event)
{
    finish();
    QDialog::closeEvent(event);
}

// Escape ends the dialog like closing it.
void TEnergyCalibrationForm::done(int result)
{
    finish();
    QDialog::done(result);
}

void TEnergyCalibrationForm::finish()
{
    if (finished)
        return;
    finished = true;
    timer1.stop();
    timer2.stop();
    qApp->removeEventFilter(this);
    if (window > 0) {
        for (int i = 0; i < kOverlayPoints; ++i)
            SetWindowFunctionPoints(window, i, 0, 0, 0);
        SetWindowFunctionFlag(window, savedFunctionFlag);
    }
    shell::storePlace(this, "Enercal");
    if (g_form == this)
        g_form = nullptr;
}

void TEnergyCalibrationForm::Timer1Timer()
{
    if (openTablePending) {
        openTablePending = false;
        char name[256] = {0};
        GetNuclideDatabaseName(name);
        // A table that does not open leaves the tree empty; values can
        // still be typed.
        table = nucdb::NuclideTable::open(name, nucdb::dataDir(), true);
        tableTried = true;
        showNuclideHint();
        return;
    }
    if (GetActualWindow() != window) {
        ResetFitDisplay();
        InitializeParameters();
        return;
    }
    if (!GetDBLClickInfo(window))
        return;
    const Peak peak = FitPeak(GetCursorPosition(window));
    if (selectedRow > 0 && selectedCol == 0) {
        grid->setCell(0, selectedRow, fixed2(peak.centroid));
        moveGridCursor(1, selectedRow);
        tree->setFocus();
    }
}

void TEnergyCalibrationForm::FillNuclideView(const QString &from, const QString &to, bool all)
{
    if (!table)
        return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    std::vector<nucdb::NuclideLine> lines = table->allLines();
    // Index order of the name index: by name, then by energy.
    std::stable_sort(lines.begin(), lines.end(), [](const auto &p, const auto &q) {
        return QString::fromStdString(p.nuclideName)
                   .compare(QString::fromStdString(q.nuclideName), Qt::CaseInsensitive) < 0;
    });
    const QString lo = from.toUpper(), hi = to.toUpper();
    QTreeWidgetItem *last = nullptr;
    QTreeWidgetItem *firstNew = nullptr;
    QString previous;
    bool skipping = false;
    for (const nucdb::NuclideLine &line : lines) {
        const QString name = base::fromCp1252(line.nuclideName);
        const QString key = name.toUpper();
        if (!all && (key < lo || key > hi))
            continue;
        if (name != previous) {
            previous = name;
            skipping = !tree->findItems(name, Qt::MatchExactly).isEmpty();
            if (skipping)
                continue;
            last = new QTreeWidgetItem(tree, QStringList(name));
            if (!firstNew)
                firstNew = last;
        } else if (skipping) {
            continue;
        } else if (!last || last->text(0) != name) {
            trace("Nuclide name error: " + line.nuclideName);
            continue;
        }
        new QTreeWidgetItem(last, QStringList(fixed2(line.peakEnergy)));
    }
    if (!all) {
        tree->sortItems(0, Qt::AscendingOrder);
        if (firstNew) {
            tree->setCurrentItem(firstNew);
            firstNew->setExpanded(false);
        }
    }
    QApplication::restoreOverrideCursor();
    showNuclideHint();
}

void TEnergyCalibrationForm::showNuclideHint()
{
    QString hint;
    if (!table && tableTried) {
        char name[256] = {0};
        GetNuclideDatabaseName(name);
        hint = shell::lang2Filled(244, "Nuclide data base %s cannot be opened.",
                                  {base::fromCp1252(base::upper(name))});
    } else if (tree->topLevelItemCount() == 0) {
        hint = shell::lang2Text(245, "Type the first letters of a nuclide here (CS for Cs-137), "
                                     "or choose Load all from the menu of this list.");
    }
    nuclideHint->setText(hint);
    nuclideHint->setVisible(!hint.isEmpty());
}

void TEnergyCalibrationForm::treeLetter(QChar letter)
{
    if (allLoaded)
        return;
    timer2.start();
    if (typedPrefix.size() < 2)
        typedPrefix += letter.toUpper();
}

void TEnergyCalibrationForm::Timer2Timer()
{
    timer2.stop();
    if (!typedPrefix.isEmpty() && !prefixes.contains(typedPrefix)) {
        if (typedPrefix.size() == 1)
            FillNuclideView(typedPrefix + "-", typedPrefix + "z", false);
        else
            FillNuclideView(typedPrefix + "-0", typedPrefix + "-9", false);
        prefixes << typedPrefix;
    }
    typedPrefix.clear();
}

void TEnergyCalibrationForm::LoadAllNuclidesMenuClick()
{
    if (allLoaded)
        return;
    tree->hide();
    FillNuclideView(QString(), QString(), true);
    tree->sortItems(0, Qt::AscendingOrder);
    allLoaded = true;
    tree->show();
    loadAllAction->setVisible(false);
}

void TEnergyCalibrationForm::SelectEnergyValue()
{
    QTreeWidgetItem *item = tree->currentItem();
    if (!item || !item->parent() || selectedRow <= 0 || selectedCol != 1)
        return;
    const int row = selectedRow;
    grid->setCell(1, row, item->text(0));
    if (unitBox->currentText() != "keV")
        unitBox->setEditText("keV");
    if (row + 1 < grid->rowCount()) {
        grid->setCurrentCell(0, row + 1);
    }
    SortEntries();
    grid->setFocus();
}

// Keys of the nuclide tree: letters search by name, Enter or blank take an
// energy (or open and close a nuclide), digits and '.' go to the grid.
bool TEnergyCalibrationForm::treeKeyPress(QKeyEvent *key)
{
    const QString text = key->text();
    const int k = key->key();
    if (k == Qt::Key_Return || k == Qt::Key_Enter || k == Qt::Key_Space) {
        trace("KeyPress=" + text.toStdString());
        if (QTreeWidgetItem *item = tree->currentItem()) {
            if (item->parent())
                SelectEnergyValue();
            else
                item->setExpanded(!item->isExpanded());
        }
        return true;
    }
    if (k >= Qt::Key_A && k <= Qt::Key_Z && !(key->modifiers() & ~Qt::ShiftModifier)) {
        treeLetter(QChar('A' + (k - Qt::Key_A)));
        return true;
    }
    if (text.size() == 1 && (text[0].isDigit() || text[0] == '.')) {
        trace("KeyPress=" + text.toStdString());
        gridEnter();
        if (selectedCol == 1) {
            // The first character opens the cell's editor, the next ones go
            // into it.
            QKeyEvent typed(QEvent::KeyPress, k, Qt::NoModifier, text);
            QWidget *editor = gridEditor();
            QCoreApplication::sendEvent(editor ? editor : static_cast<QWidget *>(grid), &typed);
        }
        return true;
    }
    return false;
}

bool TEnergyCalibrationForm::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::KeyPress)
        return QDialog::eventFilter(watched, event);
    auto *key = static_cast<QKeyEvent *>(event);
    auto *widget = qobject_cast<QWidget *>(watched);
    if (!widget || widget->window() != this)
        return false;
    // Escape closes the dialog wherever its focus is, also from a cell being
    // edited (whose editor would take the key and leave the dialog open).
    if (key->key() == Qt::Key_Escape && !(key->modifiers() & ~Qt::KeypadModifier)) {
        reject();
        return true;
    }
    if (watched == tree)
        return treeKeyPress(key);
    if (tree->isAncestorOf(widget))
        return false;
    // Letters are no numbers: typed in the grid they go to the tree's search.
    if ((widget == grid || grid->isAncestorOf(widget)) && key->key() >= Qt::Key_A &&
        key->key() <= Qt::Key_Z && !(key->modifiers() & ~Qt::ShiftModifier)) {
        commitGridEditor();
        tree->setFocus();
        treeLetter(QChar('A' + (key->key() - Qt::Key_A)));
        return true;
    }
    const bool enter = (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
                       !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier));
    // Enter in the table finishes the cell and moves on (channel, then value,
    // then the next row's channel); it never fits or closes the dialog.
    if (enter && (widget == grid || grid->isAncestorOf(widget))) {
        const bool editing = gridEditor() != nullptr;
        commitGridEditor();
        const int col = grid->col(), row = grid->row();
        if (col == 0)
            grid->setCurrentCell(1, row);
        else if (row + 1 < grid->rowCount())
            grid->setCurrentCell(0, row + 1);
        if (editing)
            grid->edit(grid->currentIndex());
        return true;
    }
    // Enter in the unit box takes the unit typed there and nothing else: the
    // calibration is stored by Set (or Enter elsewhere), not by naming its unit.
    if (enter && (widget == unitBox || unitBox->isAncestorOf(widget))) {
        if (unitBox->view()->isVisible())
            return false;
        const QString unit = unitBox->currentText().trimmed();
        if (unit != unitBox->currentText())
            unitBox->setEditText(unit);
        setButton->setEnabled(true);
        return true;
    }
    // Enter elsewhere fits; a fit that succeeded is set and the dialog closes.
    if (enter) {
        if (auto *box = qobject_cast<QComboBox *>(widget); box && box->view()->isVisible())
            return false;
        FitButtonClick();
        if (setButton->isEnabled()) {
            SetButtonClick();
            close();
        }
        return true;
    }
    return false;
}

TEnergyCalibrationForm *EnergyCalibrationClick(QWidget *owner, int actualWindow)
{
    if (g_form) {
        ui::showActive(g_form);
        return g_form;
    }
    shell::logEvent("winQUMA32", "ENERGYCALIBRATION " + std::to_string(actualWindow));
    g_form = new TEnergyCalibrationForm(owner);
    ui::showActive(g_form);
    return g_form;
}

TEnergyCalibrationForm *energyCalibrationForm() { return g_form; }

} // namespace analysis
