#include "programs/nuclidedb/dbform.h"

#include "programs/nuclidedb/glyphs.h"
#include "programs/nuclidedb/impform.h"
#include "programs/nuclidedb/isotabel.h"
#include "programs/nuclidedb/paradox.h"
#include "programs/nuclidedb/report.h"
#include "programs/nuclidedb/searchform.h"

#include "base/numtext.h"
#include "ui/messagebox.h"
#include "ui/screenplace.h"
#include "base/paths.h"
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
constexpr int kRepeatMs = 250;
constexpr double kSearchWindow = 5.0;
constexpr int kReportedProblems = 20;

QString energyText(double e)
{
    return QString::fromStdString(base::floatToStrF(e, base::FloatFormat::General, 10, 0));
}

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

// The grid: Enter posts a line being entered, Escape drops it, Space turns
// the selection flag of a line, a click on the half-life title changes the
// unit.
class LineGrid : public QTableView {
public:
    explicit LineGrid(DBForm *form) : QTableView(form), form(form) {}

protected:
    void keyPressEvent(QKeyEvent *e) override
    {
        auto *m = form->lines();
        if (state() != EditingState) {
            const int row = currentIndex().row();
            switch (e->key()) {
            case Qt::Key_Return:
            case Qt::Key_Enter:
                if (m->editingNewLine())
                    form->saveClick();
                e->accept();
                return;
            case Qt::Key_Escape:
                if (m->editingNewLine()) {
                    m->cancelNewLine();
                    e->accept();
                    return;
                }
                break;
            case Qt::Key_Space:
                if (currentIndex().column() == LineModel::CheckColumn && !m->rangeShown()) {
                    m->toggleTest(row);
                    e->accept();
                    return;
                }
                break;
            default:
                break;
            }
        }
        QTableView::keyPressEvent(e);
    }
    // Enter in a cell of the line being entered stores it.
    void closeEditor(QWidget *editor, QAbstractItemDelegate::EndEditHint hint) override
    {
        QTableView::closeEditor(editor, hint);
        auto *m = form->lines();
        if (hint == QAbstractItemDelegate::SubmitModelCache && m->editingNewLine() &&
            currentIndex().row() == m->newLineRow())
            form->saveClick();
    }

private:
    DBForm *form;
};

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

namespace {

// The window's commands: menus, tool bar and keys.
enum Place { Top = 0, MainMenu = 1, HelpMenu = 2 };
using Row = ui::ActionRow<DBForm>;
using C = DBForm::Command;
constexpr auto Cmd = Row::Kind::Command;
constexpr int key(QKeyCombination k) { return k.toCombined(); }

constexpr Row kCommands[] = {
    {.kind = Row::Kind::Submenu, .place = Top, .opens = MainMenu, .name = "Main",
     .caption = text::DataBase},
    {.kind = Cmd, .command = C::Open, .place = MainMenu, .name = "OpenItem", .caption = text::Open,
     .hint = text::Open, .standardKey = QKeySequence::Open, .tools = 101, .icon = int(Glyph::Open),
     .run = [](DBForm &f) { f.openClick(); }},
    {.kind = Cmd, .command = C::New, .place = MainMenu, .name = "NewItem", .caption = text::New,
     .hint = text::New, .standardKey = QKeySequence::New, .tools = 102, .icon = int(Glyph::New),
     .run = [](DBForm &f) { f.newClick(); }},
    {.kind = Cmd, .command = C::Copy, .place = MainMenu, .name = "ImportItem",
     .caption = text::Import, .hint = text::Import, .tools = 208, .icon = int(Glyph::Copy),
     .run = [](DBForm &f) { f.copyClick(); }},
    {.kind = Cmd, .command = C::Paradox, .place = MainMenu, .name = "ParadoxItem",
     .caption = text::ImportParadox, .hint = text::ImportParadoxHint,
     .run = [](DBForm &f) { f.importParadoxClick(); }},
    {.kind = Row::Kind::Separator, .place = MainMenu},
    {.kind = Cmd, .command = C::Exit, .place = MainMenu, .name = "ExitClick", .caption = text::Exit,
     .key = key(Qt::CTRL | Qt::Key_Q), .run = [](DBForm &f) { f.close(); }},
    {.kind = Row::Kind::Submenu, .place = Top, .opens = HelpMenu, .name = "HelpMenu",
     .caption = ui::fixedText("&?")},
    {.kind = Cmd, .command = C::About, .place = HelpMenu, .name = "AboutMenu",
     .caption = text::About, .run = [](DBForm &f) { f.aboutClick(); }},
    {.kind = Cmd, .command = C::Previous, .name = "PrevDataItem", .hint = text::Back,
     .key = key(Qt::CTRL | Qt::Key_PageUp), .tools = 201, .icon = int(Glyph::Previous),
     .run = [](DBForm &f) { f.step(-1); }},
    {.kind = Cmd, .command = C::Next, .name = "NextDataItem", .hint = text::Forth,
     .key = key(Qt::CTRL | Qt::Key_PageDown), .tools = 202, .icon = int(Glyph::Next),
     .run = [](DBForm &f) { f.step(+1); }},
    {.kind = Cmd, .command = C::DeleteNuclide, .name = "DeleteDataItem", .hint = text::Delete,
     .key = key(Qt::CTRL | Qt::SHIFT | Qt::Key_Delete), .tools = 203,
     .icon = int(Glyph::DeleteNuclide), .run = [](DBForm &f) { f.deleteNuclideClick(); }},
    {.kind = Cmd, .command = C::Save, .name = "SaveItem", .hint = text::Save,
     .standardKey = QKeySequence::Save, .tools = 204, .icon = int(Glyph::Save),
     .run = [](DBForm &f) { f.saveClick(); }},
    {.kind = Cmd, .command = C::NewLine, .name = "NewPeakItem", .hint = text::NewPeak,
     .key = key(Qt::CTRL | Qt::Key_Insert), .tools = 205, .icon = int(Glyph::NewLine),
     .run = [](DBForm &f) { f.newLineClick(); }},
    {.kind = Cmd, .command = C::DeleteLine, .name = "DeletePeakItem", .hint = text::DeletePeak,
     .key = key(Qt::CTRL | Qt::Key_Delete), .tools = 206, .icon = int(Glyph::DeleteLine),
     .run = [](DBForm &f) { f.deleteLineClick(); }},
    {.kind = Cmd, .command = C::Search, .name = "SearchDataItem", .hint = text::Search,
     .standardKey = QKeySequence::Find, .tools = 207, .icon = int(Glyph::Search),
     .run = [](DBForm &f) { f.searchClick(); }},
    {.kind = Cmd, .command = C::Print, .name = "PrintItem", .hint = text::Print,
     .standardKey = QKeySequence::Print, .tools = 209, .icon = int(Glyph::Print),
     .run = [](DBForm &f) { f.printClick(); }},
    {.kind = Cmd, .command = C::SelectAll, .name = "SetAllTestItem", .hint = text::SelectAll,
     .key = key(Qt::CTRL | Qt::SHIFT | Qt::Key_A), .tools = 301, .icon = int(Glyph::SelectAll),
     .run = [](DBForm &f) { f.setAllTest(true); }},
    {.kind = Cmd, .command = C::DeselectAll, .name = "ClearAllTestItem", .hint = text::DeselectAll,
     .key = key(Qt::CTRL | Qt::SHIFT | Qt::Key_D), .tools = 302, .icon = int(Glyph::DeselectAll),
     .run = [](DBForm &f) { f.setAllTest(false); }},
    {.kind = Cmd, .command = C::Unit, .name = "UnitItem", .hint = text::HalfLife,
     .key = key(Qt::CTRL | Qt::Key_U), .run = [](DBForm &f) { f.nextUnit(); }},
};
static_assert(ui::commandsNumbered(std::span<const Row>(kCommands), C::CommandCount));

QIcon commandIcon(int g) { return glyph(static_cast<Glyph>(g)); }

} // namespace

QAction *DBForm::act(Command c) const { return commands->action(c); }

void DBForm::makeActions()
{
    menuBarTools = addToolBar("MenuBar");
    menuBarTools->setObjectName("MenuBar");
    menuBarTools->setMovable(false);
    menuBarTools->setIconSize(QSize(22, 22));
    commands = std::make_unique<ui::ActionTable>(*this, std::span<const Row>(kCommands),
                                                 menuBar(), menuBarTools, commandIcon);
    // Previous and next repeat every 250 ms while held.
    for (Command c : {Previous, Next})
        if (auto *b = qobject_cast<QToolButton *>(menuBarTools->widgetForAction(act(c)))) {
            b->setAutoRepeat(true);
            b->setAutoRepeatDelay(kRepeatMs);
            b->setAutoRepeatInterval(kRepeatMs);
        }
}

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

void DBForm::openClick()
{
    if (!postPending())
        return;
    const QString title = noAmpersands(language.text(text::Open));
    QFileDialog dialog(this, title, QString::fromStdString(dataDirectory()));
    dialog.setObjectName("OpenDBase");
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setNameFilter(noAmpersands(language.text(text::DataBase)) +
                         " (*.db *.DB)");
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    const QFileInfo chosenFile(dialog.selectedFiles().first());
    openTable(chosenFile.absolutePath().toStdString(), chosenFile.fileName().toStdString());
}

void DBForm::newClick()
{
    if (!postPending())
        return;
    const QString title = noAmpersands(language.text(text::New));
    QFileDialog dialog(this, title, QString::fromStdString(dataDirectory()));
    dialog.setObjectName("NewDBase");
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    // The overwrite question is the editor's own.
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setDefaultSuffix("db");
    dialog.setNameFilter(noAmpersands(language.text(text::DataBase)) +
                         " (*.db *.DB)");
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    newTable(dialog.selectedFiles().first().toStdString());
}

void DBForm::copyClick()
{
    if (!store.table() || !postPending())
        return;
    const QString title = noAmpersands(language.text(text::Import));
    QFileDialog dialog(this, title, QString::fromStdString(dataDirectory()));
    dialog.setObjectName("ImportDBase");
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setNameFilter(noAmpersands(language.text(text::DataBase)) +
                         " (*.db *.DB)");
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    copyFrom(dialog.selectedFiles().first().toStdString());
}

bool DBForm::copyFrom(const std::string &file)
{
    if (!store.table())
        return false;
    bool same = false;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    auto from = store.openSource(file, same);
    QApplication::restoreOverrideCursor();
    // The open table itself is no source.
    if (same)
        return false;
    if (!from) {
        message(QString::fromStdString(store.error()));
        return false;
    }
    const QString current = nuclidBox->currentText();
    {
        ImpForm copy(this, *from);
        copy.exec();
    }
    fillNuclideBox();
    if (!current.isEmpty())
        chooseNuclide(current);
    return true;
}

void DBForm::importParadoxClick()
{
    if (!postPending())
        return;
    const QString title = noAmpersands(language.text(text::Import));
    QFileDialog dialog(this, title + " Paradox", QString::fromStdString(dataDirectory()));
    dialog.setObjectName("ParadoxDBase");
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setNameFilter("Paradox (*.db *.DB)");
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    const TableStore::Import plan = store.planImport(dialog.selectedFiles().first().toStdString());
    if (!plan.paradox) {
        message(QString::fromStdString(plan.source) + ": Paradox?");
        return;
    }
    if (plan.replaces &&
        !question(language.text(text::OverwriteExisting) + " " + QString::fromStdString(plan.name)))
        return;
    // The table being replaced is closed first.
    if (plan.replacesOpen)
        closeTable();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const ImportResult r = store.import(plan);
    QApplication::restoreOverrideCursor();
    showImportReport(r);
    if (r.ok)
        openTable(store.dataFolder(), fs::path(r.table).filename().string());
}

QString importProblemText(const ImportProblem &p, const Texts &texts)
{
    const QString invalid = texts.text(text::NoValidValue);
    const QString peak = texts.text(text::Peak) + " [keV]";
    const QString name = QString::fromStdString(p.name);
    QString line = "#" + QString::number(p.record) + " ";
    switch (p.kind) {
    case ImportProblem::NoName:
    case ImportProblem::LongName:
        return line + texts.text(text::Nuclide) + ": " + invalid + ": \"" + name + "\"";
    case ImportProblem::NoEnergy:
        return line + name + " " + peak + ": " + invalid;
    case ImportProblem::Shifted:
        return line + name + " " + peak + ": " + energyText(p.energy) + " -> " +
               energyText(p.stored);
    case ImportProblem::NotStored:
        break;
    }
    return line + name + " " + peak + " " + energyText(p.energy) + ": " + invalid;
}

void DBForm::showImportReport(const ImportResult &r)
{
    const QString title = noAmpersands(language.text(text::Import));
    if (!r.ok) {
        message(title + ": " + QString::fromStdString(r.error));
        return;
    }
    const QString peak = language.text(text::Peak);
    QString text = title + ": " + QString::fromStdString(r.table) + "\n" + peak + ": " +
                   QString::number(r.taken) + "/" + QString::number(r.records);
    if (!r.backup.empty())
        text += "\nParadox: " + QString::fromStdString(r.backup);
    QStringList lines;
    for (const ImportProblem &p : r.problems)
        lines << importProblemText(p, language);
    for (int i = 0; i < lines.size() && i < kReportedProblems; ++i)
        text += "\n" + lines[i];
    if (lines.size() > kReportedProblems)
        text += "\n...";
    QMessageBox box(r.problems.empty() ? QMessageBox::Information : QMessageBox::Warning, title,
                    text, QMessageBox::Ok, this);
    box.setObjectName("ImportReport");
    if (lines.size() > kReportedProblems)
        box.setDetailedText(lines.join("\n"));
    ui::widenForCaption(box);
    box.exec();
}

void DBForm::aboutClick()
{
    // As the other programs' about windows: name, description, version and
    // the operating system.
    QDialog about(this);
    about.setObjectName("AboutForm");
    about.setWindowTitle(language.text(text::InfoAbout) + " Isotabel");
    auto *layout = new QVBoxLayout(&about);
    auto *description = new QLabel("Nuclide database editor", &about);
    description->setObjectName("DescriptionText");
    QFont big = description->font();
    big.setPixelSize(18);
    description->setFont(big);
    auto *version = new QLabel(language.text(text::Version) + ": " +
                                   QString::fromLatin1(kVersion), &about);
    version->setObjectName("VersionText");
    auto *system = new QLabel(" " + QSysInfo::prettyProductName(), &about);
    system->setObjectName("WindowsText");
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok, &about);
    buttons->button(QDialogButtonBox::Ok)->setText(language.text(text::Ok));
    connect(buttons, &QDialogButtonBox::accepted, &about, &QDialog::accept);
    for (QWidget *w : {static_cast<QWidget *>(description), static_cast<QWidget *>(version),
                       static_cast<QWidget *>(system), static_cast<QWidget *>(buttons)})
        layout->addWidget(w);
    about.setMinimumWidth(ui::captionWidth(about.windowTitle(), about.font()));
    about.exec();
}

void DBForm::deleteNuclideClick()
{
    if (!store.table() || model->storedRows() == 0)
        return;
    model->cancelNewLine();
    const QString name = capitalised(nuclidBox->currentText());
    const QString del = noAmpersands(language.text(text::Delete));
    if (!question(del + " " + name + "?"))
        return;
    if (store.table()->removeNuclide(name.toStdString()) < 0) {
        message(del + " " + name + ": " + QString::fromStdString(store.path()));
        return;
    }
    // The entry at the same place becomes chosen (the last when it was last).
    const int at = chosen;
    {
        const QSignalBlocker block(nuclidBox);
        if (at >= 0)
            nuclidBox->removeItem(at);
        const int count = nuclidBox->count();
        if (count == 0) {
            nuclidBox->setCurrentIndex(-1);
            nuclidBox->setEditText({});
        } else {
            nuclidBox->setCurrentIndex(at < 0 || at >= count ? count - 1 : at);
        }
    }
    previousText.clear();
    nuclideChange();
}

void DBForm::saveClick()
{
    if (!model->editingNewLine())
        return;
    if (!postPending())
        return;
    model->showNuclide(capitalised(nuclidBox->currentText()));
    updateCommands();
}

void DBForm::afterPost()
{
    const QString name = capitalised(nuclidBox->currentText());
    if (nuclidBox->findText(name, Qt::MatchFixedString | Qt::MatchCaseSensitive) < 0) {
        addNuclideName(name);
        const QSignalBlocker block(nuclidBox);
        nuclidBox->setCurrentIndex(nuclidBox->findText(name, Qt::MatchFixedString | Qt::MatchCaseSensitive));
        previousText = nuclidBox->currentText();
    }
    chosen = nuclidBox->findText(nuclidBox->currentText(), Qt::MatchFixedString | Qt::MatchCaseSensitive);
    updateCommands();
}

void DBForm::newLineClick()
{
    if (!store.table() || model->rangeShown() || !postPending())
        return;
    const QString name = capitalised(nuclidBox->currentText());
    if (name.size() <= 2)
        return;
    const int row = model->beginNewLine(name);
    updateCommands();
    peakGrid->setFocus();
    peakGrid->setCurrentIndex(model->index(row, LineModel::PeakColumn));
}

void DBForm::deleteLineClick()
{
    const int row = peakGrid->currentIndex().row();
    if (row < 0 || model->rangeShown())
        return;
    if (row == model->newLineRow()) {
        model->cancelNewLine();
        return;
    }
    const auto line = model->lineAt(row);
    if (!line)
        return;
    const QString del = language.text(text::DeletePeak);
    if (!question(del + " " + QString::fromStdString(line->nuclideName) + " " +
                  energyText(line->peakEnergy) + " keV?"))
        return;
    if (!model->removeLine(row)) {
        message(del + " " + energyText(line->peakEnergy) + ": " + QString::fromStdString(store.path()));
        return;
    }
    if (model->storedRows() == 0 && !model->editingNewLine()) {
        // The nuclide has no line left: its name goes.
        const QSignalBlocker block(nuclidBox);
        const int i = nuclidBox->findText(nuclidBox->currentText(), Qt::MatchFixedString | Qt::MatchCaseSensitive);
        const QString text = nuclidBox->currentText();
        if (i >= 0)
            nuclidBox->removeItem(i);
        nuclidBox->setCurrentIndex(-1);
        nuclidBox->setEditText(text);
        previousText.clear();
        nuclideChange();
    }
    updateCommands();
}

void DBForm::searchClick()
{
    if (!store.table() || !postPending())
        return;
    if (!search)
        search = new SearchForm(this);
    search->show();
    search->raise();
    search->activateWindow();
}

void DBForm::showSearch(double energy)
{
    if (!store.table() || !postPending())
        return;
    {
        const QSignalBlocker block(nuclidBox);
        nuclidBox->setCurrentIndex(-1);
        nuclidBox->setEditText({});
    }
    chosen = -1;
    previousText.clear();
    peakGrid->setColumnHidden(LineModel::NameColumn, false);
    model->showRange(energy - kSearchWindow, energy + kSearchWindow);
    updateCommands();
}

void DBForm::endSearch(int rememberedIndex)
{
    if (!model->rangeShown())
        return;
    peakGrid->setColumnHidden(LineModel::NameColumn, true);
    if (rememberedIndex >= 0 && rememberedIndex < nuclidBox->count() && chosen < 0) {
        const QSignalBlocker block(nuclidBox);
        nuclidBox->setCurrentIndex(rememberedIndex);
    }
    previousText.clear();
    nuclideChange();
}

void DBForm::gridDoubleClicked(const QModelIndex &index)
{
    if (!index.isValid())
        return;
    if (model->rangeShown()) {
        // A search hit: its nuclide becomes the chosen one.
        const auto line = model->lineAt(index.row());
        if (!line)
            return;
        const QString name = QString::fromStdString(line->nuclideName);
        peakGrid->setColumnHidden(LineModel::NameColumn, true);
        const QSignalBlocker block(nuclidBox);
        const int i = nuclidBox->findText(name, Qt::MatchFixedString);
        nuclidBox->setCurrentIndex(i);
        if (i < 0)
            nuclidBox->setEditText(name);
        previousText.clear();
        nuclideChange();
        return;
    }
    if (index.column() == LineModel::CheckColumn)
        model->toggleTest(index.row());
}

QString DBForm::halfLifeTitle() const { return model->title(LineModel::HalfLifeColumn).trimmed(); }

void DBForm::nextUnit()
{
    if (!store.table() || !postPending())
        return;
    model->setUnit(model->unit() % 4 + 1);
}

void DBForm::setAllTest(bool value)
{
    if (!store.table() || !postPending())
        return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const int changed = store.table()->setSelected("", value);
    QApplication::restoreOverrideCursor();
    if (changed < 0)
        message(QString::fromStdString(store.path()));
    model->refresh();
}

ReportData DBForm::reportData() const
{
    ReportData data;
    data.nuclide = capitalised(nuclidBox->currentText());
    data.energyTitle = model->title(LineModel::PeakColumn).trimmed();
    data.probabilityTitle = model->title(LineModel::ProbabilityColumn).trimmed();
    data.efficiencyTitle = model->title(LineModel::EfficiencyColumn).trimmed();
    data.halfLifeTitle = halfLifeTitle() + ":";
    for (int r = 0; r < model->storedRows(); ++r)
        if (const auto l = model->lineAt(r))
            data.lines.push_back(*l);
    if (!data.lines.empty())
        data.halfLifeShown = data.lines.front().hlt * unitFactor(model->unit());
    return data;
}

bool DBForm::writeReport(const QString &pdfFile)
{
    if (!store.table() || model->storedRows() == 0)
        return false;
    return writeReportPdf(pdfFile, reportData());
}

void DBForm::printClick()
{
    if (!store.table() || model->storedRows() == 0 || !postPending())
        return;
    const ReportData data = reportData();
    const QString print = noAmpersands(language.text(text::Print));
    QString error;
    if (!QPrinterInfo::defaultPrinter().isNull()) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        const bool printed = printReport(data, error);
        QApplication::restoreOverrideCursor();
        if (!printed)
            message(print + ": " + error);
        return;
    }
    // Without a printer the report can be kept as a PDF file.
    if (!question(print + ": " +
                  (language.text(text::NoPrinterPdf))))
        return;
    QFileDialog dialog(this, print + " (PDF)", QString::fromStdString(dataDirectory()));
    dialog.setObjectName("ReportFile");
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix("pdf");
    dialog.setNameFilter("PDF (*.pdf)");
    dialog.selectFile(data.nuclide + ".pdf");
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    if (!writeReportPdf(dialog.selectedFiles().first(), data))
        message(print + ": " + dialog.selectedFiles().first());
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
    QRect place(0, 0, w && *w >= kWidth / 2 ? *w : fittingWidth(),
                h && *h >= kHeight / 2 ? *h : kHeight);
    resize(place.size());
    if (x && y) {
        place.moveTo(*x, *y);
    } else if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        place.moveCenter(screen->availableGeometry().center());
    }
    // A place off the screens (another monitor, a smaller desktop) comes
    // back onto the screen.
    ui::moveOnScreen(this, place.topLeft());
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
