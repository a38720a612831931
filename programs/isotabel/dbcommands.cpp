// DBForm's commands: their table (menus, tool bar, keys) and what each one
// does; the window itself, its table and its grid are in dbform.cpp.
#include "programs/isotabel/dbform.h"

#include "programs/isotabel/glyphs.h"
#include "programs/isotabel/impform.h"
#include "programs/isotabel/isotabel.h"
#include "programs/isotabel/linegrid.h"
#include "programs/isotabel/paradox.h"
#include "programs/isotabel/report.h"
#include "programs/isotabel/searchform.h"

#include "base/readtarget.h"
#include "ui/messagebox.h"

#include <QtCore/QFileInfo>
#include <QtCore/QSysInfo>
#include <QtCore/QTimer>
#include <QtPrintSupport/QPrinterInfo>
#include <QtWidgets/QApplication>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenuBar>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QToolBar>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

#include <filesystem>

namespace isotabel {

namespace {

namespace fs = std::filesystem;

constexpr int kRepeatMs = 250;
constexpr double kSearchWindow = 5.0;
constexpr int kReportedProblems = 20;

} // namespace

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

// The file dialog of the table commands in the data folder: the file
// chosen, or "" when the operator cancels. A dialog for saving lets a new
// name be typed (the overwrite question is the editor's own).
QString DBForm::chooseTable(const QString &title, const char *name, const QString &filter,
                            bool forSaving)
{
    QFileDialog dialog(this, title, QString::fromStdString(dataDirectory()));
    dialog.setObjectName(name);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    if (forSaving) {
        dialog.setOption(QFileDialog::DontConfirmOverwrite);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        dialog.setDefaultSuffix("db");
    } else {
        dialog.setFileMode(QFileDialog::ExistingFile);
    }
    dialog.setNameFilter(filter);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().first();
}

QString DBForm::tableFilter() const
{
    return noAmpersands(language.text(text::DataBase)) + " (*.db *.DB)";
}

void DBForm::openClick()
{
    if (!postPending())
        return;
    const QString file =
        chooseTable(noAmpersands(language.text(text::Open)), "OpenDBase", tableFilter(), false);
    if (file.isEmpty())
        return;
    const QFileInfo chosenFile(file);
    openTable(chosenFile.absolutePath().toStdString(), chosenFile.fileName().toStdString());
}

void DBForm::newClick()
{
    if (!postPending())
        return;
    const QString file =
        chooseTable(noAmpersands(language.text(text::New)), "NewDBase", tableFilter(), true);
    if (!file.isEmpty())
        newTable(file.toStdString());
}

void DBForm::copyClick()
{
    if (!store.table() || !postPending())
        return;
    const QString file =
        chooseTable(noAmpersands(language.text(text::Import)), "ImportDBase", tableFilter(), false);
    if (!file.isEmpty())
        copyFrom(file.toStdString());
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
    const QString source = chooseTable(noAmpersands(language.text(text::Import)) + " Paradox",
                                       "ParadoxDBase", "Paradox (*.db *.DB)", false);
    if (source.isEmpty())
        return;
    if (std::string why; !base::isReadTarget(source.toStdString(), why)) {
        message(QString::fromStdString(why));
        return;
    }
    const TableStore::Import plan = store.planImport(source.toStdString());
    if (!plan.paradox) {
        message(QString::fromStdString(plan.source) + ": Paradox?");
        return;
    }
    if (!plan.refused.empty()) {
        message(QString::fromStdString(plan.refused));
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

bool DBForm::writeReport(const QString &pdfFile, QString *why)
{
    if (!store.table() || model->storedRows() == 0)
        return false;
    return writeReportPdf(pdfFile, reportData(), why);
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
    QString why;
    if (!writeReportPdf(dialog.selectedFiles().first(), data, &why))
        message(print + ": " + (why.isEmpty() ? dialog.selectedFiles().first() : why));
}

} // namespace isotabel
