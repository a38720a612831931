#include "programs/isotabel/dbform.h"

#include "programs/isotabel/glyphs.h"
#include "programs/isotabel/linegrid.h"
#include "programs/isotabel/impform.h"
#include "programs/isotabel/isotabel.h"
#include "programs/isotabel/paradox.h"
#include "programs/isotabel/report.h"
#include "programs/isotabel/searchform.h"

#include "base/numtext.h"
#include "ui/messagebox.h"
#include "ui/screenplace.h"
#include "base/paths.h"
#include "base/readtarget.h"
#include "platform/registry.h"

#include <QtCore/QFileInfo>
#include <QtCore/QSysInfo>
#include <QtCore/QTimer>
#include <QtGui/QCloseEvent>
#include <QtGui/QGuiApplication>
#include <QtGui/QKeyEvent>
#include <QtGui/QScreen>
#include <QtPrintSupport/QPrinterInfo>
#include <QtWidgets/QApplication>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMenuBar>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTableView>
#include <QtWidgets/QToolBar>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

#include <filesystem>
#include <functional>

namespace isotabel {

namespace {

namespace fs = std::filesystem;

constexpr int kWidth = 638;
constexpr int kHeight = 389;
// Text of a setting as the main program writes them (decimal integers).
std::optional<int> settingNumber(const platform::Registry &r, const char *name)
{
    const auto s = r.readString(settingsKey(), name);
    if (!s)
        return std::nullopt;
    bool ok = false;
    const int v = QString::fromStdString(*s).trimmed().toInt(&ok);
    return ok ? std::optional(v) : std::nullopt;
}

} // namespace

QString energyText(double e)
{
    return QString::fromStdString(base::floatToStrF(e, base::FloatFormat::General, 10, 0));
}

DBForm::DBForm(QWidget *parent) : QMainWindow(parent)
{
    setObjectName("DBForm");
    setWindowTitle("Nucliddatabase Editor");
    resize(kWidth, kHeight);

    model = new LineModel(this);
    auto *central = new QWidget(this);
    nuclidPanel = new QLabel(central);
    nuclidPanel->setObjectName("NuclidPanel");
    nuclidPanel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    nuclidPanel->setMinimumWidth(110);
    nuclidBox = new QComboBox(central);
    nuclidBox->setObjectName("NuclidBox");
    nuclidBox->setEditable(true);
    nuclidBox->setInsertPolicy(QComboBox::NoInsert);
    nuclidBox->setMinimumWidth(160);
    nuclidPanel->setBuddy(nuclidBox);

    peakGrid = new LineGrid(this);
    peakGrid->setParent(central);
    peakGrid->setObjectName("PeakGrid");
    peakGrid->setModel(model);
    peakGrid->setMinimumSize(561, 165);
    peakGrid->setSelectionBehavior(QAbstractItemView::SelectItems);
    peakGrid->setSelectionMode(QAbstractItemView::SingleSelection);
    peakGrid->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                              QAbstractItemView::AnyKeyPressed);
    peakGrid->setTabKeyNavigation(true);
    peakGrid->horizontalHeader()->setSectionsClickable(true);
    peakGrid->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    peakGrid->horizontalHeader()->setStretchLastSection(true);
    peakGrid->verticalHeader()->setDefaultSectionSize(20);
    peakGrid->verticalHeader()->setFixedWidth(16);
    QFont gridFont("DejaVu Sans");
    gridFont.setPixelSize(13);
    peakGrid->setFont(gridFont);
    QFont titleFont = gridFont;
    titleFont.setBold(true);
    peakGrid->horizontalHeader()->setFont(titleFont);
    peakGrid->setColumnHidden(LineModel::NameColumn, true);
    peakGrid->setColumnHidden(LineModel::LimitColumn, true);
    peakGrid->setVisible(false);

    auto *top = new QHBoxLayout;
    top->addWidget(nuclidPanel);
    top->addWidget(nuclidBox);
    top->addStretch(1);
    auto *layout = new QVBoxLayout(central);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addLayout(top);
    layout->addWidget(peakGrid, 1);
    setCentralWidget(central);

    makeActions();

    connect(nuclidBox, &QComboBox::currentTextChanged, this, [this] { nuclideChange(); });
    connect(peakGrid->horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int section) {
        if (section == LineModel::HalfLifeColumn)
            nextUnit();
    });
    connect(peakGrid->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex &current, const QModelIndex &previous) {
                if (previous.isValid() && current.row() == previous.row() &&
                    current.column() != previous.column())
                    currentColumnChanged(current.row(), current.column(), previous.column());
                if (previous.isValid() && current.row() != previous.row())
                    currentRowChanged(current.row(), previous.row());
                updateCommands();
            });
    connect(peakGrid, &QAbstractItemView::doubleClicked, this,
            [this](const QModelIndex &index) { gridDoubleClicked(index); });
    // Messages wait until the grid has finished the edit that raised them.
    connect(model, &LineModel::refused, this,
            [this](int column, const QString &text) { refused(column, text); },
            Qt::QueuedConnection);
    connect(model, &LineModel::shifted, this,
            [this](double typed, double stored, const QString &owner) {
                shifted(typed, stored, owner);
            },
            Qt::QueuedConnection);
    connect(model, &LineModel::failed, this, [this](const QString &m) { message(m); },
            Qt::QueuedConnection);
    connect(model, &LineModel::posted, this, [this] { afterPost(); });
    connect(model, &QAbstractItemModel::rowsInserted, this, [this] { updateCommands(); });
    connect(model, &QAbstractItemModel::rowsRemoved, this, [this] { updateCommands(); });
    connect(model, &QAbstractItemModel::modelReset, this, [this] { updateCommands(); });
    // Leaving the grid posts a line being entered.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget *old, QWidget *now) {
        if (!old || !now || !model->editingNewLine())
            return;
        const auto inGrid = [this](QWidget *w) { return w == peakGrid || peakGrid->isAncestorOf(w); };
        if (inGrid(old) && !inGrid(now) && now->window() == this)
            QTimer::singleShot(0, this, [this] { postPending(); });
    });

    qApp->installEventFilter(this);
    loadTexts();
    updateCommands();
}

DBForm::~DBForm() = default;

QTableView *DBForm::grid() const { return peakGrid; }

void DBForm::loadTexts()
{
    language.load();
    commands->setTexts(language);
    const auto t = [this](const ui::TextId &id) { return language.text(id); };
    nuclidPanel->setText("    " + t(text::Nuclide));
    // The Test values: the yes and no texts without their first character
    // (the accelerator mark).
    const QString yes = t(text::Yes).mid(1);
    const QString no = t(text::No).mid(1);
    model->setTexts(t(text::Nuclide), t(text::Peak), t(text::HalfLife), t(text::DecayProbability),
                    t(text::Efficiency), t(text::Check), t(text::ActivityLimit), yes, no);
    updateCaption();
    fitColumns();
}

// Each column as wide as its title (the values are never wider).
void DBForm::fitColumns()
{
    QHeaderView *header = peakGrid->horizontalHeader();
    for (int c = 0; c < LineModel::ColumnCount; ++c)
        peakGrid->setColumnWidth(c, std::max(header->sectionSizeHint(c), 60) + 8);
}

// The width at which every column shows whole.
int DBForm::fittingWidth() const
{
    int w = peakGrid->verticalHeader()->width() + 2 * peakGrid->frameWidth() + 64;
    for (int c = LineModel::PeakColumn; c < LineModel::ColumnCount; ++c)
        w += std::max(peakGrid->horizontalHeader()->sectionSizeHint(c), 60) + 8;
    return std::max(kWidth, w);
}

std::string DBForm::dataDirectory() { return TableStore::defaultDataFolder(); }

void DBForm::start(const std::optional<std::string> &tableArgument)
{
    restorePlace();
    model->setUnit(1);
    if (tableArgument)
        openTable(dataDirectory(), *tableArgument);
    updateCommands();
}

void DBForm::updateCaption()
{
    const QString base = language.text(text::EditorCaption);
    if (!store.table()) {
        setWindowTitle(base);
        return;
    }
    // The store is SQLite, version 3 of its file format.
    setWindowTitle(base + "  " + QFileInfo(QString::fromStdString(store.path())).fileName().toUpper() +
                   "  (SQLite 3)");
}

QString DBForm::capitalised(const QString &name) const
{
    if (name.isEmpty())
        return name;
    return name.left(1).toUpper() + name.mid(1);
}

void DBForm::closeTable()
{
    if (search)
        search->close();
    model->cancelNewLine();
    model->attach(nullptr, nullptr);
    store.close();
    {
        const QSignalBlocker block(nuclidBox);
        nuclidBox->clear();
        nuclidBox->setEditText({});
    }
    chosen = -1;
    previousText.clear();
    peakGrid->setVisible(false);
    updateCaption();
    updateCommands();
}

bool DBForm::openTable(const std::string &folder, const std::string &file)
{
    // A name that stands for no regular file (a FIFO would hold the window)
    // is refused with its reason, and the open table stays open.
    if (const auto named = file.empty() ? std::nullopt
                                        : base::findCaseInsensitive(base::joinPath(folder, file))) {
        if (std::string why; !base::isReadTarget(*named, why)) {
            message(QString::fromStdString(why));
            return false;
        }
    }
    closeTable();
    if (const auto paradox = store.paradoxTable(folder, file)) {
        // A table of an existing installation: taken over into the store.
        if (!question(noAmpersands(language.text(text::Import)) + " " +
                      QString::fromStdString(file).toUpper() + " (Paradox)?"))
            return false;
        const ImportResult r = store.takeOver(*paradox, folder);
        showImportReport(r);
        if (!r.ok)
            return false;
    }
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const bool opened = store.open(folder, file);
    QApplication::restoreOverrideCursor();
    if (!opened) {
        message(QString::fromStdString(store.error()));
        return false;
    }
    showTable();
    return true;
}

// The window on the table the store has just opened.
void DBForm::showTable()
{
    model->attach(store.table(), &store.fit());
    peakGrid->setColumnHidden(LineModel::NameColumn, true);
    peakGrid->setColumnHidden(LineModel::LimitColumn, !store.table()->hasActivityLimit());
    updateCaption();
    fillNuclideBox();
    peakGrid->setVisible(true);
    updateCommands();
}

bool DBForm::newTable(const std::string &file)
{
    const TableStore::NewTable plan = TableStore::planNew(file);
    if (!plan.valid) {
        message(QString::fromStdString(plan.full));
        return false;
    }
    // A name that may not be written is refused before anything is asked,
    // and the open table stays open.
    if (!plan.refused.empty()) {
        message(QString::fromStdString(plan.refused));
        return false;
    }
    if (plan.existing &&
        !question(language.text(text::OverwriteExisting) + " " + QString::fromStdString(plan.name)))
        return false;
    closeTable();
    if (!store.create(plan)) {
        message(QString::fromStdString(store.error()));
        return false;
    }
    showTable();
    {
        const QSignalBlocker block(nuclidBox);
        nuclidBox->setEditText({});
    }
    nuclideChange();
    return true;
}

void DBForm::fillNuclideBox()
{
    QStringList names;
    if (store.table())
        for (const std::string &n : store.table()->nuclideNames())
            names << QString::fromStdString(n);
    names.sort(Qt::CaseInsensitive);
    {
        const QSignalBlocker block(nuclidBox);
        nuclidBox->clear();
        nuclidBox->addItems(names);
        nuclidBox->setCurrentIndex(names.isEmpty() ? -1 : 0);
        if (names.isEmpty())
            nuclidBox->setEditText({});
    }
    previousText.clear();
    nuclideChange();
}

QStringList DBForm::nuclideNames() const
{
    QStringList out;
    for (int i = 0; i < nuclidBox->count(); ++i)
        out << nuclidBox->itemText(i);
    return out;
}

void DBForm::addNuclideName(const QString &name)
{
    if (name.isEmpty() || nuclidBox->findText(name, Qt::MatchFixedString | Qt::MatchCaseSensitive) >= 0)
        return;
    int at = 0;
    while (at < nuclidBox->count() &&
           QString::compare(nuclidBox->itemText(at), name, Qt::CaseInsensitive) < 0)
        ++at;
    const QSignalBlocker block(nuclidBox);
    const QString text = nuclidBox->currentText();
    nuclidBox->insertItem(at, name);
    nuclidBox->setCurrentIndex(nuclidBox->findText(text, Qt::MatchFixedString | Qt::MatchCaseSensitive));
    nuclidBox->setEditText(text);
}

bool DBForm::chooseNuclide(const QString &name)
{
    const int i = nuclidBox->findText(name, Qt::MatchFixedString | Qt::MatchCaseSensitive);
    if (i < 0)
        return false;
    nuclidBox->setCurrentIndex(i);
    if (nuclidBox->currentText() != previousText)
        nuclideChange();
    return true;
}

int DBForm::nuclideIndex() const { return chosen; }

bool DBForm::postPending()
{
    if (!model->editingNewLine() || posting)
        return true;
    posting = true;
    const LineModel::Post r = model->post();
    posting = false;
    return r == LineModel::Post::Stored || r == LineModel::Post::Nothing;
}

void DBForm::nuclideChange()
{
    const QString text = nuclidBox->currentText();
    if (model->editingNewLine() && text != previousText && !postPending()) {
        // The new line cannot be stored as it stands: the operator stays on it.
        const QSignalBlocker block(nuclidBox);
        const int i = nuclidBox->findText(previousText, Qt::MatchFixedString | Qt::MatchCaseSensitive);
        nuclidBox->setCurrentIndex(i);
        nuclidBox->setEditText(previousText);
        return;
    }
    previousText = text;
    chosen = nuclidBox->findText(text, Qt::MatchFixedString | Qt::MatchCaseSensitive);
    if (store.table()) {
        peakGrid->setColumnHidden(LineModel::NameColumn, true);
        model->showNuclide(capitalised(text));
        // The first line is current, so that the line commands reach it.
        if (model->rowCount() > 0)
            peakGrid->setCurrentIndex(model->index(0, LineModel::PeakColumn));
    }
    updateCommands();
}

void DBForm::updateCommands()
{
    const bool open = store.table() != nullptr;
    const bool searching = model->rangeShown();
    const bool ready = open && !searching;
    const QString text = nuclidBox->currentText();
    const bool named = text.size() > 2;
    const int rows = model->storedRows();
    const bool pending = model->editingNewLine();
    const int count = nuclidBox->count();

    for (Command c : {Open, New, Paradox})
        act(c)->setEnabled(!searching);
    act(Copy)->setEnabled(ready);
    act(Search)->setEnabled(ready);
    nuclidBox->setEnabled(ready);
    act(Previous)->setEnabled(ready && chosen > 0);
    act(Next)->setEnabled(ready && chosen >= 0 && chosen < count - 1);
    act(NewLine)->setEnabled(ready && named && !pending);
    act(DeleteLine)->setEnabled(ready && (rows > 0 || pending) && peakGrid->currentIndex().isValid());
    act(DeleteNuclide)->setEnabled(ready && rows > 0);
    act(Print)->setEnabled(ready && rows > 0);
    act(SelectAll)->setEnabled(ready && rows > 0);
    act(DeselectAll)->setEnabled(ready && rows > 0);
    act(Save)->setEnabled(ready && pending);
    act(Unit)->setEnabled(open);
    menuBarTools->setEnabled(!searching);
    peakGrid->setEnabled(open && (searching || (named && (rows > 0 || pending))));
}

void DBForm::step(int direction)
{
    const int count = nuclidBox->count();
    if (count == 0 || chosen < 0)
        return;
    const int to = std::clamp(chosen + direction, 0, count - 1);
    if (to != chosen)
        nuclidBox->setCurrentIndex(to);
}

void DBForm::currentRowChanged(int row, int previous)
{
    if (previous != model->newLineRow() || posting)
        return;
    model->columnLeft(previous);
    if (!model->editingNewLine())
        return;
    if (!postPending()) {
        // The line being entered keeps the focus until it is complete.
        const int column = std::max(peakGrid->currentIndex().column(), int(LineModel::PeakColumn));
        QTimer::singleShot(0, this, [this, previous, column] {
            if (model->editingNewLine() && previous == model->newLineRow())
                peakGrid->setCurrentIndex(model->index(previous, column));
        });
    }
    (void)row;
}

void DBForm::currentColumnChanged(int row, int column, int previousColumn)
{
    (void)column;
    (void)previousColumn;
    model->columnLeft(row);
}

void DBForm::refused(int column, const QString &text)
{
    const QString invalid = language.text(text::NoValidValue);
    // The cell that wants a value becomes the current one.
    const int row = model->editingNewLine() ? model->newLineRow() : peakGrid->currentIndex().row();
    if (row >= 0 && !peakGrid->isColumnHidden(column))
        peakGrid->setCurrentIndex(model->index(row, column));
    message(model->title(column).trimmed() + ": " + invalid + ": \"" + text + "\"");
}

void DBForm::shifted(double typed, double stored, const QString &owner)
{
    message(model->title(LineModel::PeakColumn).trimmed() + ": " + energyText(typed) +
            (owner.isEmpty() ? QString() : " (" + owner + ")") + " -> " + energyText(stored));
}

void DBForm::message(const QString &text)
{
    QMessageBox box(QMessageBox::Warning, windowTitle(), text, QMessageBox::Ok, this);
    box.setObjectName("Message");
    ui::widenForCaption(box);
    box.exec();
}

bool DBForm::question(const QString &text)
{
    QMessageBox box(QMessageBox::Question, windowTitle(), text, QMessageBox::NoButton, this);
    box.setObjectName("Question");
    QPushButton *yes = box.addButton(
        language.text(text::Yes), QMessageBox::YesRole);
    QPushButton *no = box.addButton(
        language.text(text::No), QMessageBox::NoRole);
    yes->setObjectName("YesButton");
    no->setObjectName("NoButton");
    box.setDefaultButton(no);
    box.setEscapeButton(no);
    ui::widenForCaption(box);
    box.exec();
    return box.clickedButton() == yes;
}

void DBForm::restorePlace()
{
    const platform::Registry registry(platform::Registry::Hive::CurrentUser);
    const auto x = settingNumber(registry, "DBFormX");
    const auto y = settingNumber(registry, "DBFormY");
    const auto w = settingNumber(registry, "DBFormWidth");
    const auto h = settingNumber(registry, "DBFormHeight");
    resize(w && *w >= kWidth / 2 ? *w : fittingWidth(), h && *h >= kHeight / 2 ? *h : kHeight);
    // A place off the screens (another monitor, a smaller desktop) comes
    // back onto the screen.
    if (x && y)
        ui::moveOnScreen(this, QPoint(*x, *y));
    else
        ui::centreOnScreen(this);
    placed = true;
}

void DBForm::storePlace()
{
    if (!placed)
        return;
    platform::Registry registry(platform::Registry::Hive::CurrentUser);
    const std::string key = settingsKey();
    registry.writeString(key, "DBFormX", std::to_string(x()));
    registry.writeString(key, "DBFormY", std::to_string(y()));
    registry.writeString(key, "DBFormWidth", std::to_string(width()));
    registry.writeString(key, "DBFormHeight", std::to_string(height()));
}

bool DBForm::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::KeyPress || !model->editingNewLine())
        return QMainWindow::eventFilter(watched, event);
    const int key = static_cast<QKeyEvent *>(event)->key();
    auto *w = qobject_cast<QWidget *>(watched);
    // The grid stores the line itself (also from an open cell editor);
    // message boxes and other windows keep their Enter.
    if ((key != Qt::Key_Return && key != Qt::Key_Enter) || !w || w->window() != this ||
        w == peakGrid || peakGrid->isAncestorOf(w))
        return QMainWindow::eventFilter(watched, event);
    // Taken here, so that it is not offered again to the parents.
    saveClick();
    return true;
}

void DBForm::closeEvent(QCloseEvent *event)
{
    // A complete new line is stored; an incomplete one is given up only when
    // the operator says so.
    if (model->editingNewLine() && (!model->newLineComplete() || !postPending())) {
        const QString leave = language.text(text::FileChanged);
        if (!question(leave)) {
            event->ignore();
            return;
        }
        model->cancelNewLine();
    }
    if (search)
        search->close();
    storePlace();
    event->accept();
}

} // namespace isotabel
