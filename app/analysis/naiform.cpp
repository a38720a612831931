#include "app/analysis/naiform.h"

#include <QtCore/QDir>
#include <QtCore/QTimer>
#include <QtGui/QCloseEvent>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDateEdit>
#include <QtWidgets/QDoubleSpinBox>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QStyledItemDelegate>
#include <QtWidgets/QTableWidget>
#include <QtWidgets/QTimeEdit>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "app/analysis/naifit.h"
#include "app/analysis/naitrace.h"
#include "app/shell/formplace.h"
#include "app/shell/messages.h"
#include "base/cp1252.h"
#include "include/Qumaint32.h"
#include "include/Qumaprn32.h"
#include "include/qumalimits.h"
#include "include/qumamessages.h"
#include "platform/bus.h"
#include "platform/ui.h"

namespace analysis {

namespace {

NaiForm *g_form = nullptr;

constexpr const char *kVersion = "1.32";
constexpr int kColumns = 5;

QString text(int index, const char *fallback) { return shell::langText(index, fallback); }

std::string coreText(void (*get)(int32_t, char *), int spec)
{
    char buffer[1024] = {0};
    get(spec, buffer);
    return buffer;
}

QString activityText(double v) { return QString::asprintf("%.5E", v); }
QString percentText(double v) { return QString::asprintf("%.1f", v); }

// A number as the grid's cells hold it; nothing for an empty cell or text
// that does not convert.
std::optional<double> cellNumber(const QString &t)
{
    bool ok = false;
    const double v = QString(t).remove(' ').toDouble(&ok);
    return ok ? std::optional<double>(v) : std::nullopt;
}

// The editors of the source grid: activity (exponent form), uncertainty in
// percent, reference date and time. The name comes from the nuclide list.
class SourceDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &,
                          const QModelIndex &index) const override
    {
        switch (index.column()) {
        case 1: {
            auto *e = new QLineEdit(parent);
            e->setObjectName("NumEdit");
            return e;
        }
        case 2: {
            auto *e = new QDoubleSpinBox(parent);
            e->setObjectName("PercentEdit");
            e->setDecimals(1);
            e->setRange(0, 999.9);
            return e;
        }
        case 3: {
            auto *e = new QDateEdit(parent);
            e->setObjectName("DateEdit");
            e->setDisplayFormat("dd.MM.yyyy");
            e->setCalendarPopup(true);
            return e;
        }
        case 4: {
            auto *e = new QTimeEdit(parent);
            e->setObjectName("TimeEdit");
            e->setDisplayFormat("hh:mm:ss");
            return e;
        }
        default:
            return nullptr;
        }
    }
    void setEditorData(QWidget *editor, const QModelIndex &index) const override
    {
        const QString t = index.data().toString();
        if (auto *e = qobject_cast<QLineEdit *>(editor))
            e->setText(t.isEmpty() ? activityText(1000) : t);
        else if (auto *e = qobject_cast<QDoubleSpinBox *>(editor))
            e->setValue(cellNumber(t).value_or(5));
        else if (auto *e = qobject_cast<QDateEdit *>(editor)) {
            const QDate d = QDate::fromString(t, "dd.MM.yyyy");
            e->setDate(d.isValid() ? d : QDate::currentDate());
        } else if (auto *e = qobject_cast<QTimeEdit *>(editor)) {
            const QTime tm = QTime::fromString(t, "hh:mm:ss");
            e->setTime(tm.isValid() ? tm : QTime::currentTime());
        }
    }
    // A number of 0 or one that does not convert empties the cell.
    void setModelData(QWidget *editor, QAbstractItemModel *model,
                      const QModelIndex &index) const override
    {
        QString value;
        if (auto *e = qobject_cast<QLineEdit *>(editor)) {
            const std::optional<double> v = cellNumber(e->text());
            value = v && *v != 0 ? QString::asprintf("%.4E", *v) : QString();
        } else if (auto *e = qobject_cast<QDoubleSpinBox *>(editor)) {
            value = e->value() != 0 ? percentText(e->value()) : QString();
        } else if (auto *e = qobject_cast<QDateEdit *>(editor)) {
            value = e->date().toString("dd.MM.yyyy");
        } else if (auto *e = qobject_cast<QTimeEdit *>(editor)) {
            value = e->time().toString("hh:mm:ss");
        }
        model->setData(index, value);
    }
};

} // namespace

std::string parameterPath(const std::string &fileName)
{
    const QDir dir(QString::fromStdString(nucdb::dataDir()));
    const QString wanted = QString::fromStdString(fileName);
    for (const QString &entry : dir.entryList(QDir::Files))
        if (entry.compare(wanted, Qt::CaseInsensitive) == 0)
            return dir.filePath(entry).toStdString();
    return dir.filePath(wanted).toStdString();
}

NaiForm *NaiForm::instance() { return g_form; }

NaiForm *NaiForm::create(const NaiSettings &settings)
{
    if (g_form)
        return nullptr;
    return new NaiForm(settings);
}

NaiForm::NaiForm(const NaiSettings &settings)
{
    g_form = this;
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName("NAJCForm");
    current = prepareRun(settings);
    timer = new QTimer(this);
    timer->setSingleShot(true);
    timer->setInterval(100);
    connect(timer, &QTimer::timeout, this, &NaiForm::timerTick);
    if (settings.runMode == NaiMode::Normal) {
        if (!openTable(current)) {
            showNajcError(137, settings.tableName);
            QTimer::singleShot(0, this, &QWidget::close);
            return;
        }
        calcPeaks(current);
    } else if (settings.runMode == NaiMode::QualityCheck) {
        // Without its table or its source list the check writes no result,
        // and the caller finds no "NAJQRES.TXT".
        if (!openTable(current)) {
            showNajcError(137, settings.tableName);
            QTimer::singleShot(0, this, &QWidget::close);
            return;
        }
        std::vector<NaiSource> sources;
        if (!readParameterFile(parameterPath(settings.parameterFile), sources)) {
            showNajcError(137, settings.parameterFile);
            QTimer::singleShot(0, this, &QWidget::close);
            return;
        }
        qualityCheck(current, sources);
    } else {
        buildWindow();
        formReady = true;
    }
    timer->start();
}

NaiForm::~NaiForm()
{
    if (g_form == this)
        g_form = nullptr;
}

void NaiForm::buildWindow()
{
    const int spec = current.settings.spectrumNumber;
    setWindowTitle(text(188, "NAI Efficiency Calculation") + " " + kVersion);
    setWindowFlag(Qt::Window);
    spectrumName = coreText(GetSpectrumName, spec);
    spectrumComment = coreText(GetSpectrumComment, spec);
    DeleteAllRois(spec);
    int32_t first = 0, last = 0;
    double low = 0, high = 0;
    GetWindowMargins(current.windowNumber, &first, &last, &low, &high);
    firstChannel = first;

    spectrumBox = new QGroupBox(" " + text(29, "Spectrum") + " " + QString::number(spec) + "   " +
                                base::fromCp1252(spectrumName).toUpper() + " ");
    spectrumBox->setObjectName("SpectrumGroupBox");
    tableBox = new QComboBox;
    tableBox->setObjectName("NuclidDBBox");
    parameterBox = new QComboBox;
    parameterBox->setObjectName("ParaFileBox");
    parameterBox->setEditable(true);
    selectButton = new QPushButton(shell::noAmpersand(text(180, "Select")));
    selectButton->setObjectName("SelectButton");
    auto *files = new QHBoxLayout;
    files->addWidget(tableBox, 2);
    files->addWidget(parameterBox, 2);
    files->addWidget(selectButton, 1);

    grid = new QTableWidget(1, kColumns);
    grid->setObjectName("NuclidGrid");
    grid->setHorizontalHeaderLabels({text(174, "Nuclide"), text(197, "Activity") + "[Bq]",
                                     text(137, "Error") + "[%]", text(170, "Date") + "[dd.mm.yyyy]",
                                     text(171, "Time") + "[hh:mm:ss]"});
    // The stored widths, widened where the language's header needs more.
    const int widths[kColumns] = {60, 95, 65, 130, 130};
    int gridWidth = 0;
    for (int c = 0; c < kColumns; ++c) {
        const int header =
            grid->fontMetrics().horizontalAdvance(grid->horizontalHeaderItem(c)->text()) + 16;
        grid->setColumnWidth(c, std::max(widths[c], header));
        gridWidth += grid->columnWidth(c);
    }
    grid->verticalHeader()->setDefaultSectionSize(grid->fontMetrics().height() + 8);
    grid->setItemDelegate(new SourceDelegate(grid));
    grid->setSelectionMode(QAbstractItemView::SingleSelection);
    grid->setEnabled(false);
    grid->installEventFilter(this);
    setEditing(false);

    nuclideList = new QListWidget(grid);
    nuclideList->setObjectName("NuclidListBox");
    nuclideList->hide();
    nuclideList->installEventFilter(this);
    connect(nuclideList, &QListWidget::itemDoubleClicked, this, [this] { chooseListEntry(); });

    auto button = [this](int index, const char *fallback, const char *name) {
        auto *b = new QPushButton(text(index, fallback));
        b->setObjectName(name);
        b->setToolTip(shell::noAmpersand(b->text()));
        b->setProperty("caption", b->text());
        b->installEventFilter(this);
        return b;
    };
    addButton = button(107, "&Add", "AddButton");
    deleteButton = button(109, "&Delete", "DeleteButton");
    fitButton = button(189, "&Fit", "ContinueButton");
    fitButton->setToolTip({});
    printButton = button(105, "&Print", "PrintButton");
    acceptButton = button(198, "&Accept", "AcceptButton");
    exitButton = button(157, "&Quit", "ExitButton");
    for (QPushButton *b : {addButton, deleteButton, fitButton, printButton, acceptButton})
        b->setEnabled(false);
    auto *buttons = new QHBoxLayout;
    for (QPushButton *b :
         {addButton, deleteButton, fitButton, printButton, acceptButton, exitButton})
        buttons->addWidget(b);

    auto *inner = new QVBoxLayout(spectrumBox);
    inner->addLayout(files);
    inner->addWidget(grid, 1);
    auto *top = new QVBoxLayout(this);
    top->addWidget(spectrumBox, 1);
    top->addLayout(buttons);

    connect(selectButton, &QPushButton::clicked, this, &NaiForm::selectSources);
    connect(addButton, &QPushButton::clicked, this, &NaiForm::addSource);
    connect(deleteButton, &QPushButton::clicked, this, &NaiForm::deleteSource);
    connect(fitButton, &QPushButton::clicked, this, &NaiForm::fitSources);
    connect(acceptButton, &QPushButton::clicked, this, &NaiForm::acceptFit);
    connect(printButton, &QPushButton::clicked, this, &NaiForm::printReport);
    connect(exitButton, &QPushButton::clicked, this, [this] {
        for (int i = 0; i < limits::kLastFunctionPoint; ++i)
            SetWindowFunctionPoints(current.windowNumber, i, 0, 0, 0);
        SetWindowFunctionFlag(current.windowNumber, 0);
        close();
    });
    connect(grid, &QTableWidget::cellChanged, this, [this] {
        if (hasData)
            fitButton->setEnabled(true);
    });

    // Tables and source files of the nuclide folder.
    const QDir dir(QString::fromStdString(nucdb::dataDir()));
    QStringList tables = dir.entryList({"*.db"}, QDir::Files, QDir::Name);
    tableBox->addItems(tables);
    const QString wantedTable = QString::fromStdString(current.settings.tableName) + ".DB";
    for (int i = 0; i < tables.size(); ++i)
        if (!current.settings.tableName.empty() &&
            tables[i].compare(wantedTable, Qt::CaseInsensitive) == 0)
            tableBox->setCurrentIndex(i);
    const QStringList parameters = dir.entryList({"*.par"}, QDir::Files, QDir::Name);
    const QString stem = tableBox->currentText().section('.', 0, 0);
    if (!parameters.isEmpty()) {
        parameterBox->addItems(parameters);
        parameterBox->setCurrentIndex(0);
        for (int i = 0; i < parameters.size(); ++i)
            if (parameters[i].compare(stem + ".PAR", Qt::CaseInsensitive) == 0)
                parameterBox->setCurrentIndex(i);
    } else {
        parameterBox->setEditText(stem + ".PAR");
    }
    resize(gridWidth + 90, 360);
    shell::restorePlace(this, "NAJCForm", 100);
    selectButton->setDefault(true);
    selectButton->setFocus();
}

void NaiForm::timerTick()
{
    if (formReady) {
        show();
        raise();
        activateWindow();
    } else {
        close();
    }
}

void NaiForm::setEditing(bool on)
{
    grid->setEditTriggers(on ? QAbstractItemView::DoubleClicked |
                                   QAbstractItemView::EditKeyPressed |
                                   QAbstractItemView::AnyKeyPressed
                             : QAbstractItemView::NoEditTriggers);
}

void NaiForm::selectSources()
{
    selectButton->setEnabled(false);
    nuclideList->clear();
    addButton->setEnabled(true);
    tableBox->setEnabled(false);
    parameterBox->setEnabled(false);
    current.settings.tableName = tableBox->currentText().section('.', 0, 0).toStdString();
    if (!openTable(current)) {
        // The choice comes back instead of ending the program.
        showNajcError(137, tableBox->currentText().toStdString());
        selectButton->setEnabled(true);
        tableBox->setEnabled(true);
        parameterBox->setEnabled(true);
        addButton->setEnabled(false);
        return;
    }
    std::string previous;
    for (const nucdb::NuclideLine &l : current.lines) {
        const std::string name = l.nuclideName.substr(0, 20);
        if (name != previous)
            nuclideList->addItem(QString::fromStdString(name));
        previous = name;
    }
    parameterBox->setEditText(parameterBox->currentText().toUpper());
    std::vector<NaiSource> sources;
    if (readParameterFile(parameterPath(parameterBox->currentText().toStdString()), sources))
        loadSourceRows(sources);
    grid->setEnabled(true);
    grid->setCurrentCell(std::max(grid->currentRow(), 0), 1);
    grid->setFocus();
}

void NaiForm::loadSourceRows(const std::vector<NaiSource> &sources)
{
    QSignalBlocker block(grid);
    for (size_t i = 0; i < sources.size(); ++i) {
        const NaiSource &s = sources[i];
        const int row = int(i);
        if (grid->rowCount() <= row)
            grid->setRowCount(row + 1);
        const QString cells[kColumns] = {QString::fromStdString(s.name), activityText(s.activity),
                                         percentText(s.uncertainty),
                                         QString::fromStdString(formatDate(s.reference)),
                                         QString::fromStdString(formatTime(s.reference))};
        for (int c = 0; c < kColumns; ++c)
            grid->setItem(row, c, new QTableWidgetItem(cells[c]));
        grid->item(row, 0)->setFlags(grid->item(row, 0)->flags() & ~Qt::ItemIsEditable);
        deleteButton->setEnabled(true);
        setEditing(true);
        hasData = true;
        fitButton->setEnabled(true);
    }
}

void NaiForm::addSource()
{
    nuclideList->setGeometry(grid->viewport()->geometry().adjusted(0, 0, 0, 0));
    nuclideList->setCurrentRow(0);
    nuclideList->show();
    nuclideList->raise();
    nuclideList->setFocus();
    addButton->setEnabled(false);
    deleteButton->setEnabled(false);
    setEditing(false);
}

void NaiForm::chooseListEntry()
{
    QListWidgetItem *item = nuclideList->currentItem();
    if (!item)
        return;
    const QString name = item->text();
    for (int r = 0; r < grid->rowCount(); ++r)
        if (grid->item(r, 0) && grid->item(r, 0)->text() == name)
            return;
    int row = std::max(grid->currentRow(), 0);
    if (hasData) {
        row = grid->rowCount();
        grid->setRowCount(row + 1);
    }
    auto *cell = new QTableWidgetItem(name);
    cell->setFlags(cell->flags() & ~Qt::ItemIsEditable);
    grid->setItem(row, 0, cell);
    hasData = true;
    closeList();
    grid->setCurrentCell(row, 1);
    grid->setFocus();
}

void NaiForm::closeList()
{
    nuclideList->hide();
    addButton->setEnabled(true);
    if (hasData) {
        deleteButton->setEnabled(true);
        setEditing(true);
        fitButton->setEnabled(true);
    }
}

void NaiForm::deleteSource()
{
    const int row = grid->currentRow();
    if (row < 0)
        return;
    if (grid->rowCount() == 1) {
        for (int c = 0; c < kColumns; ++c)
            delete grid->takeItem(0, c);
        hasData = false;
        setEditing(false);
        deleteButton->setEnabled(false);
        fitButton->setEnabled(false);
        return;
    }
    grid->removeRow(row);
}

bool NaiForm::gridSources(std::vector<NaiSource> &sources)
{
    sources.clear();
    auto cell = [this](int r, int c) { return grid->item(r, c) ? grid->item(r, c)->text() : ""; };
    for (int r = 0; r < grid->rowCount(); ++r) {
        NaiSource s;
        s.name = cell(r, 0).left(20).toStdString();
        int bad = -1;
        const std::optional<double> activity = cellNumber(cell(r, 1));
        const std::optional<double> error = cellNumber(cell(r, 2));
        if (!activity)
            bad = 1;
        else if (!error)
            bad = 2;
        else if (!parseDateTime(cell(r, 3).toStdString(), cell(r, 4).toStdString(), s.reference))
            bad = cell(r, 3).isEmpty() || !QDate::fromString(cell(r, 3), "dd.MM.yyyy").isValid()
                      ? 3
                      : 4;
        if (bad >= 0 || s.name.empty()) {
            if (bad < 0)
                bad = 0;
            // The column, the message and the cell's text, as the operator
            // needs them to correct the cell.
            QMessageBox box(QMessageBox::NoIcon, "",
                            grid->horizontalHeaderItem(bad)->text() + ": " +
                                text(185, "No valid value") + ": \"" + cell(r, bad) + "\"",
                            QMessageBox::Ok, this);
            box.exec();
            grid->setCurrentCell(r, bad);
            setEditing(true);
            return false;
        }
        s.activity = *activity;
        s.uncertainty = *error;
        sources.push_back(s);
    }
    return true;
}

void NaiForm::fitSources()
{
    if (!hasData)
        return;
    fitButton->setEnabled(false);
    std::vector<NaiSource> sources;
    if (!gridSources(sources)) {
        fitButton->setEnabled(true);
        return;
    }
    const std::string parameterFile = parameterBox->currentText().toStdString();
    if (!writeParameterFile(parameterPath(parameterFile), sources)) {
        platform::ui().messageBox(base::toCp1252(text(151, "Error creating")) + " " + parameterFile,
                                  "", platform::MB_OK | platform::MB_ICONERROR);
        fitButton->setEnabled(true);
        return;
    }
    QApplication::setOverrideCursor(Qt::WaitCursor);
    DeleteAllRois(current.settings.spectrumNumber);
    fitPoints = calibrationPoints(current, sources, true);
    QApplication::restoreOverrideCursor();
    if (fitPoints.size() < 2) {
        fitButton->setEnabled(true);
        return;
    }
    int model = 1, degree = 1;
    modelForPoints(int(fitPoints.size()), model, degree);
    std::vector<double> x, y, sigma;
    for (const CalibrationPoint &p : fitPoints) {
        x.push_back(p.energy);
        y.push_back(p.efficiency);
        sigma.push_back(p.efficiencyError);
    }
    const EfficiencyFit fit = fitEfficiency(model, degree, x, y, sigma);
    if (!fit.ok) {
        naiTrace("Error in Matrix");
        fitButton->setEnabled(true);
        return;
    }
    fitted = fit.model;
    for (int k = 0; k <= fitted.degree; ++k)
        naiTrace("A(%d)=%s Delta=%s", k, formatTraceExponent(fitted.a[size_t(k)], 6).c_str(),
                 formatTraceExponent(fitted.s[size_t(k)] / 3, 6).c_str());
    showFit();
    printButton->setEnabled(true);
    acceptButton->setEnabled(true);
    fitButton->setEnabled(true);
}

// The points and the curve over the spectrum: efficiencies in per mille.
void NaiForm::showFit()
{
    const int window = current.windowNumber;
    const int spec = current.settings.spectrumNumber;
    for (size_t i = 0; i < fitPoints.size(); ++i) {
        const CalibrationPoint &p = fitPoints[i];
        SetWindowFunctionPoints(window, int(i), p.energy, 1000 * p.efficiency,
                                p.efficiencyError / p.efficiency);
        naiTrace("Points: x=%.3f y=%.5f", p.energy, 1000 * p.efficiency);
    }
    SetSpectrumComment(
        spec, base::toCp1252(text(177, "Efficiency") + " (" + QChar(0x2030) + ")").c_str());
    const std::array<double, 6> &a = fitted.a;
    if (fitted.model == 1)
        // The straight line on the per-mille scale of its points.
        SetWindowFunctionCoeff(window, 1000 * a[0], 1000 * a[1], 0, 0, 0, 0);
    else
        SetWindowFunctionCoeff(window, a[0], a[1], a[2], a[3], a[4], a[5]);
    SetWindowFunctionFlag(window, fitted.model == 1 ? 1 : -1);
    const int channel80 = static_cast<int>(std::lrint(EnergyToChannel(spec, 80)));
    if (firstChannel < channel80 && GetWindowVisible(spec))
        if (const platform::TargetId main = platform::bus().findWindow(shell::kMainWindowClass, ""))
            platform::bus().postMessage(main,
                                        platform::Message{QM_SET_XMIN, spec, channel80, {}, {}});
}

void NaiForm::acceptFit()
{
    if (!current.table)
        return;
    for (const nucdb::NuclideLine &l : current.table->allLines())
        if (l.peakEnergy > 0)
            current.table->setDetectorEfficiency(
                l.peakEnergy, std::max(0.0, 100 * fitted.efficiency(l.peakEnergy)));
    const std::string path = fitFilePath(current.table->filePath());
    if (!writeFitFile(path, fitted)) {
        platform::ui().messageBox(base::toCp1252(text(151, "Error creating")) + path, "",
                                  platform::MB_OK | platform::MB_ICONERROR);
        return;
    }
    acceptButton->setEnabled(false);
}

void NaiForm::printReport()
{
    printButton->setEnabled(false);
    const std::string title = base::toCp1252(text(188, "NAI Efficiency Calculation"));
    const std::string spectrum = base::toCp1252(text(29, "Spectrum"));
    const std::string name = base::toCp1252(base::fromCp1252(spectrumName).toUpper());
    PrintText(10, 5, 16, 1, 0,
              naiFormat("%s   %s %s  %s", title.c_str(), spectrum.c_str(), name.c_str(),
                        formatDate(nowDayNumber()).c_str())
                  .c_str());
    PrintText(10, 10, 16, 0, 0,
              naiFormat("%s: %s", base::toCp1252(text(220, "Geometry")).c_str(),
                        current.settings.tableName.c_str())
                  .c_str());
    SetTextFileFont("Monospace 821 BT", 10);
    const std::string nuclide = base::toCp1252(text(174, "Nuclide"));
    const std::string energy = base::toCp1252(text(125, "Energy"));
    const std::string activity = base::toCp1252(text(197, "Activity"));
    const std::string efficiency = base::toCp1252(text(177, "Efficiency"));
    PrintText(7, 13, 10, 0, 0,
              naiFormat("%12s  %10s %10s (c)  FWHM[keV]       CPS            %8s[Bq]       %12s "
                        "   %12s",
                        nuclide.c_str(), energy.c_str(), energy.c_str(), activity.c_str(),
                        (efficiency + "[%]").c_str(), (efficiency + "[%] (c)").c_str())
                  .c_str());
    double y = 16;
    for (const CalibrationPoint &p : fitPoints) {
        const double fittedEff = fitted.efficiency(p.energy);
        std::string line =
            naiFormat("%12s  %10.2f  %10.2f    %8.2f    %8s%-8s %12s%-8s  %6s%-8s", p.name.c_str(),
                      p.energy, p.centroid, p.fwhm, naiFormat("%.1f", p.rate).c_str(),
                      naiFormat("(%.1f%%)", p.rateError * 100).c_str(),
                      naiFormat("%.2f", p.activity).c_str(),
                      naiFormat("(%.1f%%)", p.sourceError * 100).c_str(),
                      naiFormat("%.2f", 100 * p.efficiency).c_str(),
                      naiFormat("(%.1f%%)", 100 * p.efficiencyError / p.efficiency).c_str()) +
            naiFormat(
                "  %6s%-8s", naiFormat("%.2f", 100 * fittedEff).c_str(),
                naiFormat("(%.1f%%)",
                          std::abs(100 * fitted.efficiencyError(p.energy, fittedEff) / fittedEff))
                    .c_str());
        PrintText(7, y, 10, 0, 0, line.substr(0, 200).c_str());
        y += 3;
    }
    y += 4;
    SetTextFileFont("Arial", 10);
    const std::array<double, 6> &a = fitted.a, &s = fitted.s;
    auto relative = [](double sk, double ak) { return ak != 0 ? std::abs(100 * sk / ak) : 0.0; };
    if (fitted.model == 1) {
        PrintText(10, y, 10, 0, 0,
                  naiFormat("Fit (Eff=a+B*%s):  a=%s (%3.2f%%)  b=%s (%3.2f%%)", energy.c_str(),
                            formatExponent(a[0], 5).c_str(), relative(s[0], a[0]),
                            formatExponent(a[1], 5).c_str(), relative(s[1], a[1]))
                      .c_str());
    } else {
        PrintText(10, y, 10, 0, 0, "Fit (log(Eff)=");
        SetTextFileFont("Symbol", 25);
        PrintText(17.5, y - 0.7, 25, 1, 0, "S");
        SetTextFileFont("Arial", 10);
        PrintText(18.2, y + 1.4, 8, 0, 0, "i");
        PrintText(19, y, 10, 0, 0, naiFormat(" a[i]*%s   ):  ", energy.c_str()).c_str());
        PrintText(26.1, y - 0.3, 8, 0, 0, "-i");
        std::string coefficients;
        for (int i = 0; i <= fitted.degree; ++i)
            coefficients +=
                naiFormat("a[%d]=%s (%3.2f%%)  ", i, formatExponent(a[size_t(i)], 5).c_str(),
                          relative(s[size_t(i)], a[size_t(i)]));
        PrintText(28.2, y, 10, 0, 0, coefficients.substr(0, 200).c_str());
    }
    y += 4;
    PrintSpectrumAppended(current.settings.spectrumNumber, 75, 30, 10,
                          static_cast<int>(std::lrint(y)), 0);
    CloseAppendedPrint();
}

bool NaiForm::eventFilter(QObject *watched, QEvent *event)
{
    // "&Add" and "&Accept" share their letter: a disabled button gives its
    // letter up, so that Alt+A reaches the one that can act.
    if (event->type() == QEvent::EnabledChange)
        if (auto *b = qobject_cast<QPushButton *>(watched); b && b->property("caption").isValid()) {
            const QString caption = b->property("caption").toString();
            b->setText(b->isEnabled() ? caption : shell::noAmpersand(caption));
        }
    if (event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (watched == nuclideList) {
            if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
                chooseListEntry();
                return true;
            }
            if (key->key() == Qt::Key_Escape) {
                closeList();
                grid->setFocus();
                return true;
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

void NaiForm::closeEvent(QCloseEvent *event)
{
    if (current.settings.runMode == NaiMode::Calibration && formReady) {
        const int spec = current.settings.spectrumNumber;
        SetWindowFunctionFlag(current.windowNumber, 0);
        SetSpectrumComment(spec, spectrumComment.c_str());
        DeleteAllRois(spec);
        if (GetWindowVisible(spec))
            if (const platform::TargetId main =
                    platform::bus().findWindow(shell::kMainWindowClass, ""))
                platform::bus().postMessage(
                    main, platform::Message{QM_SET_XMIN, spec, firstChannel, {}, {}});
        shell::storePlace(this, "NAJCForm");
    }
    current.table.reset();
    event->accept();
}

} // namespace analysis
